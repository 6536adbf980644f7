#include "base/host_names.hpp"

#include <algorithm>
#include <cstdint>
#include <dirent.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace base {

namespace {

/// The character that starts at text[i] and its length in bytes, or nullopt when the bytes there
/// are no well-formed UTF-8 (overlong forms and surrogates included).
std::optional<std::pair<char32_t, std::size_t>> utf8_at(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(i);
    if (lead < 0x80) return std::pair<char32_t, std::size_t>{lead, 1};
    std::size_t length = 0;
    char32_t value = 0;
    char32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1Fu, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0Fu, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07u, least = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() - i < length) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
        const std::uint8_t next = byte(i + k);
        if ((next & 0xC0u) != 0x80u) return std::nullopt;
        value = (value << 6) | (next & 0x3Fu);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return std::pair<char32_t, std::size_t>{value, length};
}

bool drawable(char32_t c) {
    return (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF);
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string joined(std::string_view dir, std::string_view name) {
    std::string out(dir);
    if (!out.empty() && out.back() != '/') out += '/';
    out += name;
    return out;
}

/// The first entry of dir, in byte order, that shows as the text; nullopt when none does.
std::optional<std::string> entry_shown_as(const std::string& dir, std::string_view text) {
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.empty() ? "." : dir.c_str()), ::closedir);
    if (!d) return std::nullopt;
    std::optional<std::string> best;
    while (const dirent* entry = ::readdir(d.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (text_of_host_name(name) != text) continue;
        if (!best || name < *best) best = std::string(name);
    }
    return best;
}

} // namespace

std::size_t utf8_length_at(std::string_view host, std::size_t i) {
    const auto character = utf8_at(host, i);
    return character ? character->second : 1;
}

std::string utf8_from_latin1(std::string_view latin1) {
    std::string out;
    out.reserve(latin1.size());
    for (char c : latin1) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

std::string text_of_host_name(std::string_view host) {
    std::string out;
    out.reserve(host.size());
    std::size_t i = 0;
    while (i < host.size()) {
        const auto character = utf8_at(host, i);
        if (!character) {
            out += name_stand_in;
            ++i;
            continue;
        }
        out += drawable(character->first) ? static_cast<char>(character->first) : name_stand_in;
        i += character->second;
    }
    return out;
}

std::vector<std::string> texts_of_host_names(std::span<const std::string> hosts) {
    std::vector<std::string> texts;
    texts.reserve(hosts.size());
    for (const std::string& host : hosts)
        texts.push_back(text_of_host_name(host));
    return texts;
}

std::string host_path_of_text(std::string_view text, std::string_view base_dir) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '/') {
            out += '/';
            ++i;
            continue;
        }
        std::size_t end = text.find('/', i);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view component = text.substr(i, end - i);
        std::string spelling = utf8_from_latin1(component);
        if (component.find(name_stand_in) != std::string_view::npos) {
            // The directory so far, where the component is looked for.
            std::string dir = out;
            if (dir.empty() || dir.front() != '/') dir = base_dir.empty() ? dir : joined(base_dir, dir);
            if (!exists(joined(dir, spelling)))
                if (auto found = entry_shown_as(dir, component)) spelling = std::move(*found);
        }
        out += spelling;
        i = end;
    }
    return out;
}

} // namespace base
