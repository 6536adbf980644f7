#include "base/paths.hpp"

#include <algorithm>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/host_names.hpp"
#include "base/words.hpp"

namespace base {

namespace {

enum class Want { regular_file, directory };

bool is_kind(const std::string& path, Want want) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    return want == Want::regular_file ? S_ISREG(st.st_mode) : S_ISDIR(st.st_mode);
}

std::string join(std::string_view dir, std::string_view name) {
    if (dir.empty()) return std::string(name);
    std::string out(dir);
    if (out.back() != '/') out += '/';
    out += name;
    return out;
}

/// The name taken where the caller said: an absolute name stands alone, a relative one goes under
/// base_dir when one is given.
std::string anchored(std::string_view name, std::string_view base_dir) {
    if (!name.empty() && name.front() == '/') return std::string(name);
    return join(base_dir, name);
}

/// Entries of dir whose names equal name ignoring case, or its UTF-8 spelling when the name was
/// stored as Latin-1 text: the exact spelling first, then the name's own bytes before their UTF-8
/// spelling, each group sorted so that the choice does not depend on the order of the directory.
std::vector<std::string> case_blind_matches(const std::string& dir, std::string_view name) {
    std::vector<std::string> found;
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.empty() ? "." : dir.c_str()), ::closedir);
    if (!d) return found;
    const std::string utf8 = utf8_from_latin1(name);
    const bool has_utf8_spelling = utf8 != name;
    while (const dirent* entry = ::readdir(d.get())) {
        std::string_view entry_name = entry->d_name;
        if (equal_ignoring_case(entry_name, name) ||
            (has_utf8_spelling && equal_ignoring_case(entry_name, utf8)))
            found.emplace_back(entry_name);
    }
    const auto rank = [name](const std::string& entry) {
        if (entry == name) return 0;
        return equal_ignoring_case(entry, name) ? 1 : 2;
    };
    std::sort(found.begin(), found.end(), [&rank](const std::string& a, const std::string& b) {
        const int a_rank = rank(a), b_rank = rank(b);
        if (a_rank != b_rank) return a_rank < b_rank;
        return a < b;
    });
    return found;
}

/// Walks the components from index i on below dir, trying each case-blind spelling in turn.
std::optional<std::string> walk(const std::string& dir, const std::vector<std::string_view>& parts,
                                std::size_t i, Want want) {
    if (i == parts.size()) return std::nullopt;
    std::string_view part = parts[i];
    bool last = i + 1 == parts.size();
    if (part == "." || part == "..") {
        std::string next = join(dir.empty() ? std::string_view(".") : std::string_view(dir), part);
        if (last) return is_kind(next, want) ? std::optional<std::string>(next) : std::nullopt;
        return is_kind(next, Want::directory) ? walk(next, parts, i + 1, want) : std::nullopt;
    }
    for (const std::string& spelling : case_blind_matches(dir, part)) {
        std::string next = join(dir, spelling);
        if (last) {
            if (is_kind(next, want)) return next;
        } else if (is_kind(next, Want::directory)) {
            if (auto found = walk(next, parts, i + 1, want)) return found;
        }
    }
    return std::nullopt;
}

std::optional<std::string> resolve(std::string_view name, std::string_view base_dir, Want want) {
    if (name.empty()) return std::nullopt;
    std::string as_it_stands = anchored(name, base_dir);
    if (is_kind(as_it_stands, want)) return as_it_stands;

    // A name from another system: '\' separators, a drive prefix, a case-blind file system.
    std::string native(name);
    std::replace(native.begin(), native.end(), '\\', '/');
    std::string_view rest = native;
    if (rest.size() >= 2 && rest[1] == ':' &&
        ((rest[0] >= 'a' && rest[0] <= 'z') || (rest[0] >= 'A' && rest[0] <= 'Z')))
        rest.remove_prefix(2);
    if (rest.empty()) return std::nullopt;

    std::string start;
    if (rest.front() == '/')
        start = "/";
    else
        start = std::string(base_dir);
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < rest.size()) {
        std::size_t slash = rest.find('/', i);
        if (slash == std::string_view::npos) slash = rest.size();
        if (slash > i) parts.push_back(rest.substr(i, slash - i));
        i = slash + 1;
    }
    if (parts.empty()) return std::nullopt;
    return walk(start, parts, 0, want);
}

} // namespace

std::optional<std::string> resolve_path(std::string_view name, std::string_view base_dir) {
    return resolve(name, base_dir, Want::regular_file);
}

std::optional<std::string> resolve_directory(std::string_view name, std::string_view base_dir) {
    return resolve(name, base_dir, Want::directory);
}

std::string companion_file_name(std::string_view design_path, std::string_view extension) {
    std::string_view dir = path_directory(design_path);
    std::string_view base = path_base_name(design_path);
    std::size_t dot = base.rfind('.');
    if (dot != std::string_view::npos) base = base.substr(0, dot);
    // Characters, not bytes: a host name in UTF-8 is cut between its characters, as the Latin-1
    // name it was on another system was.
    constexpr std::size_t max_base_chars = 10;
    std::size_t end = 0;
    for (std::size_t chars = 0; end < base.size() && chars < max_base_chars; ++chars)
        end += utf8_length_at(base, end);
    base = base.substr(0, end);
    std::string out(dir);
    out += base;
    out += '.';
    out += extension;
    return out;
}

std::string_view path_directory(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

std::string_view path_base_name(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool file_access(std::string_view path, int access) {
    const std::string name(path);
    int how = F_OK;
    if (access & static_cast<int>(FileAccess::read)) how |= R_OK;
    if (access & static_cast<int>(FileAccess::write)) how |= W_OK;
    return ::access(name.c_str(), how) == 0;
}

} // namespace base
