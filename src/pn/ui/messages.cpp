#include "pn/ui/messages.hpp"

#include <filesystem>
#include <unordered_map>
#include <vector>

#include "base/bytes.hpp"
#include "base/host_names.hpp"
#include "base/resources.hpp"
#include "base/status.hpp"

namespace pn {
namespace {

constexpr std::string_view catalogue_file_name = "messages.dat";

struct CatalogueState {
    std::unordered_map<std::string, std::string> pairs;
};

CatalogueState& catalogue() {
    static CatalogueState state;
    return state;
}

/// Reads texts between double quotes out of the catalogue's characters.
class QuotedReader {
  public:
    explicit QuotedReader(std::string_view text) : text_(text) {}

    /// The next quoted text cut to the catalogue limit, or false at the end of the text.
    bool next(std::string& out) {
        std::size_t open = text_.find('"', pos_);
        if (open == std::string_view::npos) return end();
        std::size_t close = text_.find('"', open + 1);
        if (close == std::string_view::npos) return end();
        out.assign(text_.substr(open + 1, std::min(close - open - 1, catalogue_text_limit)));
        pos_ = close + 1;
        return true;
    }
    /// Passes everything up to and including the next '>'; false when there is none.
    bool skip_separator() {
        std::size_t sep = text_.find('>', pos_);
        if (sep == std::string_view::npos) return end();
        pos_ = sep + 1;
        return true;
    }

  private:
    bool end() {
        pos_ = text_.size();
        return false;
    }
    std::string_view text_;
    std::size_t pos_ = 0;
};

bool is_length_modifier(char c) {
    return c == 'h' || c == 'l' || c == 'L' || c == 'q' || c == 'j' || c == 'z' || c == 't';
}

/// The conversions of a format, one entry each: its '*' count and its conversion character, with
/// 'i' taken as 'd' since both read the same argument.
std::vector<std::string> conversions_of(std::string_view format) {
    std::vector<std::string> list;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        if (i + 1 < format.size() && format[i + 1] == '%') {
            ++i;
            continue;
        }
        std::string entry;
        std::size_t j = i + 1;
        while (j < format.size() &&
               std::string_view("-+ #0123456789.*").find(format[j]) != std::string_view::npos) {
            if (format[j] == '*') entry += '*';
            ++j;
        }
        while (j < format.size() && is_length_modifier(format[j]))
            ++j;
        char conversion = j < format.size() ? format[j] : '\0';
        entry += conversion == 'i' ? 'd' : conversion;
        list.push_back(entry);
        i = j;
    }
    return list;
}

} // namespace

std::uint32_t message_hash(std::string_view text) {
    static constexpr int shifts[3] = {0, 8, 16};
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes above 0x7f count as negative: stored hashes were made with signed characters.
        // NOLINTNEXTLINE(bugprone-signed-char-misuse): the sign extension is the hash's definition
        auto value = static_cast<std::int32_t>(static_cast<signed char>(text[i]));
        sum += static_cast<std::uint32_t>(value) << shifts[i % 3];
    }
    return sum;
}

bool same_conversions(std::string_view english, std::string_view translation) {
    return conversions_of(english) == conversions_of(translation);
}

std::size_t load_message_catalogue_text(std::string_view text) {
    CatalogueState& state = catalogue();
    state.pairs.clear();
    QuotedReader reader(text);
    std::string english, translation;
    while (reader.next(english) && reader.skip_separator() && reader.next(translation)) {
        if (!same_conversions(english, translation)) continue;
        state.pairs.emplace(english, translation);
    }
    return state.pairs.size();
}

void load_message_catalogue(std::string_view program_dir) {
    std::string path(program_dir);
    if (!path.empty() && path.back() != '/') path += '/';
    path += catalogue_file_name;
    try {
        std::vector<std::uint8_t> bytes = base::read_file(path, catalogue_file_max);
        load_message_catalogue_text(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        return;
    } catch (const std::exception&) {
        // Fall back to the copy built into the program.
    }
    if (auto resource = base::find_resource(catalogue_file_name)) {
        load_message_catalogue_text(
            std::string_view(reinterpret_cast<const char*>(resource->data()), resource->size()));
        return;
    }
    catalogue().pairs.clear();
    // A program without a catalogue simply speaks English; only a catalogue that is there but
    // cannot be read is worth a word.
    std::error_code ec;
    if (std::filesystem::exists(path, ec))
        base::print_status("failed to open file <%s>\n", base::text_of_host_name(path));
}

std::string_view translate(std::string_view text) {
    const CatalogueState& state = catalogue();
    if (state.pairs.empty() || text.size() > catalogue_text_limit) return text;
    auto found = state.pairs.find(std::string(text));
    return found == state.pairs.end() ? text : std::string_view(found->second);
}

void reset_message_catalogue() {
    catalogue().pairs.clear();
}

} // namespace pn
