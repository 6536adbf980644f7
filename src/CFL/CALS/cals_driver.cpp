#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "CFL/CALS/cals.hpp"
#include "CFL/CCITT/ccitt.hpp"
#include "CFL/CORE/convert.hpp"
#include "CFL/CORE/header.hpp"
#include "CFL/CORE/lines.hpp"
#include "CFL/CORE/squetch.hpp"
#include "CFL/CORE/tiles.hpp"

namespace cfl {
namespace {

constexpr std::string_view unit_open = "calsopen";
constexpr std::string_view unit_info = "calsinfo";
constexpr std::string_view unit_header = "calwrthd";
constexpr std::string_view unit_get = "calgetli";
constexpr std::string_view unit_put = "calputli";
constexpr std::string_view unit_runs = "calgetrl";

constexpr std::size_t record_bytes = 128;
constexpr std::size_t record_count = 16;
constexpr std::size_t header_bytes = record_bytes * record_count;
constexpr std::size_t text_limit = 127;
constexpr std::string_view spec_version_text = "MIL-R-28002B, 1, 19930930";
constexpr int raster_type_1 = 1;
constexpr int raster_type_2 = 2;
constexpr int default_orientation = 4;
constexpr int written_density_when_unset = 300;
constexpr int version_default = 33;
constexpr int version_older = 32;
constexpr int ccitt_kind = 5;
constexpr int ccitt_group4_variant = 4;

// Header fields the driver answers beyond the core's names.
namespace cals_field {
constexpr int notes_text = 14;
constexpr int spacing_ratio = 26;
constexpr int offsets = 27;
constexpr int spacings = 28;
constexpr int compression = 501;
constexpr int srcdocid = 640;
constexpr int dstdocid = 641;
constexpr int doccls = 642;
constexpr int notes = 643;
constexpr int variant = 644;
constexpr int txtfilid = 645;
constexpr int figid = 646;
constexpr int srcgph = 647;
constexpr int specversion = 648;
constexpr int datfilid = 649;
constexpr int moduleid = 667;
constexpr int didid = 668;
constexpr int fosipubid = 669;
constexpr int raster_type = 670;
constexpr int version = 671;
constexpr int document_reference = 672;
constexpr int user_visible_name = 673;
constexpr int user_readable_comments = 674;
} // namespace cals_field

// Pel path and line progression of each orientation index; index 4 (0, 270) is the usual one.
struct Orientation {
    int pel_path, line_progression;
};
constexpr std::array<Orientation, 8> orientations = {
    {{270, 90}, {270, 270}, {90, 270}, {90, 90}, {0, 270}, {180, 90}, {0, 90}, {180, 270}}};

// The keys of each layout, in the order they are written.
constexpr std::array<std::string_view, 11> keys_a = {"srcdocid", "dstdocid", "txtfilid", "figid",
                                                     "srcgph",   "doccls",   "rtype",    "rorient",
                                                     "rpelcnt",  "rdensty",  "notes"};
constexpr std::array<std::string_view, 13> keys_b = {
    "specversion", "srcdocid", "dstdocid", "datfilid", "moduleid",  "dtype", "rorient",
    "rpelcnt",     "rdensty",  "didid",    "doccls",   "fosipubid", "notes"};
constexpr std::string_view preset_a = "none ";
constexpr std::string_view preset_b = "NONE";

struct CalsSpecs : DriverSpecs {
    char variant = 'B';
    int orientation = default_orientation;
    int width = 0, height = 0, density = 0;
    int raster_type = raster_type_1;
    int data_type = 0;
    std::int64_t data_offset = std::int64_t(header_bytes);
    int version = version_default;
    int page_count = 1;
    double spacing_ratio = 1.0;
    int spacing_x = 0, spacing_y = 0, offset_x = 0, offset_y = 0;
    std::map<std::string, std::string, std::less<>> texts; ///< by key, the layout's text records
    std::string document_reference, user_visible_name, user_readable_comments;
    bool lines_started = false;
};

CalsSpecs& specs(CFILE& h) {
    return static_cast<CalsSpecs&>(*h.specs);
}

bool is_text_key(std::string_view key) {
    return key != "rtype" && key != "dtype" && key != "rorient" && key != "rpelcnt" && key != "rdensty";
}

void preset_texts(CalsSpecs& s) {
    s.texts.clear();
    if (s.variant == 'A') {
        for (std::string_view k : keys_a)
            if (is_text_key(k)) s.texts[std::string(k)] = std::string(preset_a);
    } else {
        for (std::string_view k : keys_b)
            if (is_text_key(k) && k != "specversion") s.texts[std::string(k)] = std::string(preset_b);
        s.texts["specversion"] = std::string(spec_version_text);
    }
}

// A decimal number at the start of text (blanks first); 0 when there is none.
int leading_number(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    std::int64_t v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && v < 100000000)
        v = v * 10 + (text[i++] - '0');
    return int(negative ? -v : v);
}

// The number after the first comma when that comma lies within the first `reach` characters.
int number_after_comma(std::string_view value, std::size_t reach) {
    const std::size_t comma = value.find(',');
    if (comma == std::string_view::npos || comma >= reach) return 0;
    return leading_number(value.substr(comma + 1));
}

// Reads the sixteen records into s; 0, or 1 with the status set.
int read_text_header(CFILE& h, CalsSpecs& s, std::span<const std::uint8_t> header) {
    preset_texts(s);
    s.orientation = -1;
    s.width = s.height = s.density = s.raster_type = 0;
    const auto known = [&](std::string_view key) {
        if (s.variant == 'A') return std::find(keys_a.begin(), keys_a.end(), key) != keys_a.end();
        return std::find(keys_b.begin(), keys_b.end(), key) != keys_b.end();
    };
    for (std::size_t r = 0; r < record_count; ++r) {
        const std::string_view record(reinterpret_cast<const char*>(header.data()) + r * record_bytes,
                                      record_bytes);
        const std::size_t colon = record.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view key = record.substr(0, colon);
        std::size_t start = colon + 1;
        if (start < record.size() && record[start] == ' ') ++start;
        std::string_view value =
            start < text_limit ? record.substr(start, text_limit - start) : std::string_view{};
        while (!value.empty() && (value.back() == ' ' || value.back() == '\0'))
            value.remove_suffix(1);
        if (!known(key)) {
            fail(h, status::bad_field, unit_open, __LINE__, "CALS header key");
            return 1;
        }
        if (key == "rtype" || key == "dtype") {
            const int t = leading_number(value);
            s.raster_type = t == 0 ? 0 : t == raster_type_2 ? raster_type_2 : raster_type_1;
        } else if (key == "rorient") {
            const Orientation o{leading_number(value), number_after_comma(value, 5)};
            const auto it = std::find_if(orientations.begin(), orientations.end(), [&](const Orientation& e) {
                return e.pel_path == o.pel_path && e.line_progression == o.line_progression;
            });
            if (it == orientations.end()) {
                fail(h, status::bad_field_value, unit_open, __LINE__, "CALS rorient");
                return 1;
            }
            s.orientation = int(it - orientations.begin());
        } else if (key == "rpelcnt") {
            s.width = leading_number(value);
            s.height = number_after_comma(value, 8);
            if (s.width <= 0 || s.height <= 0) {
                fail(h, status::bad_field_value, unit_open, __LINE__, "CALS rpelcnt");
                return 1;
            }
        } else if (key == "rdensty") {
            s.density = std::max(0, leading_number(value));
        } else if (key != "specversion") {
            s.texts[std::string(key)] = std::string(value);
        } else {
            s.texts["specversion"] = std::string(value);
        }
    }
    s.data_type = data_type::ccitt_g4;
    if (s.raster_type == 0 || s.orientation < 0 || s.width == 0 || s.height == 0) {
        fail(h, status::bad_header, unit_open, __LINE__, "This file does not follow the CALS standard");
        return 1;
    }
    return 0;
}

// ---- Lines --------------------------------------------------------------------------------------

bool three_buffers(Bands bands) {
    return bands.size() >= 3 && bands[0] && bands[1] && bands[2];
}

// Decodes (once) and fetches the current line as bilevel words.
bool fetch_line(CFILE& h, std::vector<std::uint16_t>& words) {
    CalsSpecs& s = specs(h);
    words.assign(std::size_t((h.width + 15) / 16) + 1, 0);
    if (!h.line_state && cfl_init_line_state(h) != 0) return false;
    if (h.line_state->decoding_pending && seek_image(h, s.data_offset) != 0) {
        fail(h, status::read_failed, unit_get, __LINE__, "CALS data");
        return false;
    }
    if (citg4_get_line(h, words.data()) == 0) {
        if (h.status == 0) fail(h, status::read_failed, unit_get, __LINE__, "CALS line");
        return false;
    }
    return true;
}

int get_line(CFILE& h, int, Bands bands) {
    std::vector<std::uint16_t> words;
    if (bands.empty() || !bands[0]) {
        fail(h, status::no_buffer, unit_get, __LINE__, "CALS line");
        return 0;
    }
    if (!fetch_line(h, words)) return 0;
    if (three_buffers(bands)) { // a set bit is black
        cfl_bits_to_bytes(words.data(), bands[0], h.width, 255, 0);
        std::memcpy(bands[1], bands[0], std::size_t(h.width));
        std::memcpy(bands[2], bands[0], std::size_t(h.width));
    } else {
        std::memcpy(bands[0], words.data(), std::size_t((h.width + 15) / 16) * 2);
    }
    ++h.current_line;
    return h.width;
}

int get_rle_line(CFILE& h, int, std::uint16_t* runs) {
    getline_error_check(h);
    if (h.status) return 0;
    if (h.flags & flag::squetch) {
        fail(h, status::unsupported, unit_runs, __LINE__, "CALS runs while resampling");
        return 0;
    }
    std::vector<std::uint16_t> words;
    if (!fetch_line(h, words)) return 0;
    std::int32_t size = h.run_buffer_size;
    const int done = cfl_bits_to_runs_n(size, h.width, words.data(), runs);
    if (done < h.width) {
        std::vector<std::uint16_t> all(std::size_t(h.width) + 4);
        const int n = cfl_bits_to_runs(h.width, words.data(), all.data());
        h.run_buffer_size = 2 * (n + 2);
        fail(h, status::run_buffer_small, unit_runs, __LINE__, "CALS runs");
        return 0;
    }
    h.run_buffer_size = size;
    ++h.current_line;
    return h.width;
}

int put_line(CFILE& h, int, Bands bands) {
    CalsSpecs& s = specs(h);
    if (s.data_type != data_type::ccitt_g4) {
        fail(h, status::bad_data, unit_put, __LINE__, "CALS data type");
        return 0;
    }
    if (bands.empty() || !bands[0]) {
        fail(h, status::no_buffer, unit_put, __LINE__, "CALS line");
        return 0;
    }
    std::vector<std::uint16_t> words(std::size_t((h.width + 15) / 16));
    std::memcpy(words.data(), bands[0], words.size() * 2); // the caller's buffer stays as it is
    s.lines_started = true;
    const int r = citg4_put_line(h, words.data());
    if (r == 0 && h.status == 0) fail(h, status::write_failed, unit_put, __LINE__, "CALS line");
    if (r != 0 && h.current_line + 1 == h.height) s.lines_started = false; // the image went out whole
    return r;
}

int put_rle_line(CFILE& h, int, const std::uint16_t* runs, int run_count) {
    std::vector<std::uint16_t> words(std::size_t((h.width + 15) / 16) + 1);
    cfl_runs_to_bits(h.width, std::span<const std::uint16_t>(runs, std::size_t(std::max(0, run_count))),
                     words.data());
    std::uint8_t* one[1] = {reinterpret_cast<std::uint8_t*>(words.data())};
    return cfl_putline(h, 1, Bands(one, 1));
}

int seek(CFILE& h, int line) {
    if ((h.flags & flag::squetch) && h.squetch) {
        const int source = squetch_seek(h, line);
        if (source < 0) return 1;
        h.current_line = source;
        return 0;
    }
    if (line < 0 || line >= h.height) {
        fail(h, status::past_end, unit_info, __LINE__, "CALS seek");
        return 1;
    }
    h.current_line = line; // lines come from the decoded runs by index
    return 0;
}

void rewind(CFILE& h) {
    h.current_line = 0;
    if (h.may_read() && h.line_state && h.line_state->decoding_pending) seek_image(h, specs(h).data_offset);
}

// ---- Header -------------------------------------------------------------------------------------

std::string number_text(int v, std::size_t width, bool left) {
    std::string t = std::to_string(v);
    if (t.size() < width) t.insert(left ? t.end() : t.begin(), width - t.size(), ' ');
    return t;
}

std::string value_of(const CalsSpecs& s, std::string_view key, int density) {
    if (key == "rtype" || key == "dtype") return number_text(s.raster_type, 4, true);
    if (key == "rorient") {
        const Orientation o = orientations[std::size_t(s.orientation)];
        return number_text(o.pel_path, 3, false) + "," + number_text(o.line_progression, 3, false);
    }
    if (key == "rpelcnt") return number_text(s.width, 6, false) + "," + number_text(s.height, 6, false);
    if (key == "rdensty") return number_text(density, 4, false);
    if (key == "specversion") return std::string(spec_version_text);
    const auto it = s.texts.find(key);
    return it == s.texts.end() ? std::string() : it->second;
}

int write_header(CFILE& h) {
    CalsSpecs& s = specs(h);
    if (s.raster_type != raster_type_1) {
        fail(h, status::feature_cals, unit_header, __LINE__, "CALS Type II");
        return 1;
    }
    if (s.data_type != data_type::ccitt_g4) {
        fail(h, status::bad_data, unit_header, __LINE__, "CALS data type");
        return 1;
    }
    s.width = h.width, s.height = h.height;
    const int density = s.density > 0 ? s.density : written_density_when_unset;
    std::vector<std::uint8_t> out(header_bytes, ' ');
    std::size_t r = 0;
    const auto put = [&](std::string_view key) {
        std::string record = std::string(key) + ": " + value_of(s, key, density);
        record.resize(std::min(record.size(), record_bytes));
        std::copy(record.begin(), record.end(), out.begin() + std::ptrdiff_t(r * record_bytes));
        ++r;
    };
    if (s.variant == 'A')
        for (std::string_view k : keys_a)
            put(k);
    else
        for (std::string_view k : keys_b)
            put(k);
    if (!h.io || seek_image(h, 0) != 0 || h.io->write(out.data(), 1, out.size()) != out.size()) {
        fail(h, status::write_failed, unit_header, __LINE__, "CALS header");
        return 1;
    }
    s.data_offset = std::int64_t(header_bytes);
    if (s.page_count == 0) s.page_count = 1;
    h.flags |= flag::header_exists;
    return 0;
}

// ---- Header data --------------------------------------------------------------------------------

// The text key of a field id for the layout, or empty when the field is not a text of this layout.
std::string_view text_key(const CalsSpecs& s, int id, bool& other_layout) {
    other_layout = false;
    const bool a = s.variant == 'A';
    switch (id) {
    case cals_field::srcdocid:
        return "srcdocid";
    case cals_field::dstdocid:
        return "dstdocid";
    case cals_field::doccls:
        return "doccls";
    case cals_field::notes:
        return "notes";
    case cals_field::txtfilid:
    case cals_field::figid:
    case cals_field::srcgph:
        if (!a) return other_layout = true, std::string_view{};
        return id == cals_field::txtfilid ? "txtfilid" : id == cals_field::figid ? "figid" : "srcgph";
    case cals_field::specversion:
    case cals_field::datfilid:
    case cals_field::moduleid:
    case cals_field::didid:
    case cals_field::fosipubid:
        if (a) return other_layout = true, std::string_view{};
        return id == cals_field::specversion ? "specversion"
               : id == cals_field::datfilid  ? "datfilid"
               : id == cals_field::moduleid  ? "moduleid"
               : id == cals_field::didid     ? "didid"
                                             : "fosipubid";
    default:
        return {};
    }
}

std::string* document_text(CalsSpecs& s, int id) {
    switch (id) {
    case cals_field::document_reference:
        return &s.document_reference;
    case cals_field::user_visible_name:
        return &s.user_visible_name;
    case cals_field::user_readable_comments:
        return &s.user_readable_comments;
    default:
        return nullptr;
    }
}

std::string cut(const std::string& text) {
    return text.substr(0, std::min(text.size(), text_limit));
}

int get_hdr_data(CFILE& h, int id, HdrValue& v) {
    CalsSpecs& s = specs(h);
    v.integer = 0;
    bool other = false;
    const std::string_view key = text_key(s, id, other);
    if (other) {
        fail(h, status::bad_field, unit_info, __LINE__, "CALS text of the other layout");
        return 1;
    }
    if (!key.empty()) {
        const auto it = s.texts.find(key);
        v.text = it == s.texts.end() ? std::string() : it->second;
        return 0;
    }
    if (std::string* t = document_text(s, id)) {
        v.text = *t;
        return 0;
    }
    switch (id) {
    case field::matrix:
        v.doubles.assign(16, 0.0);
        return 0;
    case field::header_value_a:
        v.integer = -s.density;
        return 0;
    case field::header_value_b:
        v.integer = s.orientation;
        return 0;
    case cals_field::spacing_ratio:
        v.doubles = {s.raster_type == raster_type_2 ? s.spacing_ratio : 1.0};
        return 0;
    case cals_field::offsets:
        v.doubles = {double(s.offset_x), double(s.offset_y)};
        return 0;
    case cals_field::spacings:
        v.doubles = {double(s.spacing_x), double(s.spacing_y)};
        return 0;
    case cals_field::variant:
        v.integer = s.variant;
        v.text = std::string(1, s.variant);
        return 0;
    case cals_field::raster_type:
        v.integer = s.raster_type;
        return 0;
    case cals_field::version:
        v.integer = s.version;
        v.doubles = {s.version * 0.1};
        return 0;
    default:
        return 0;
    }
}

int set_data_type(CFILE& h, CalsSpecs& s, int t) {
    // Type I holds one Group 4 coded image; uncoded bits belong to Type II pages.
    if (t != data_type::ccitt_g4) {
        fail(h, status::bad_data, unit_info, __LINE__, "CALS data type");
        return 1;
    }
    s.data_type = t;
    h.data_type = t;
    h.bands = 1, h.bits = 1;
    return 0;
}

void set_resolution(CalsSpecs& s, std::int32_t v) {
    s.density = v <= 0 ? -v : 25400 / v;
}

int set_hdr_data(CFILE& h, int id, const HdrValue& v) {
    CalsSpecs& s = specs(h);
    const bool fixed = h.may_read() && (h.flags & flag::header_exists);
    bool other = false;
    const std::string_view key = text_key(s, id, other);
    if (other) {
        fail(h, status::bad_field, unit_info, __LINE__, "CALS text of the other layout");
        return 1;
    }
    if (!key.empty()) {
        if (id != cals_field::specversion) s.texts[std::string(key)] = cut(v.text);
        return 0;
    }
    if (std::string* t = document_text(s, id)) {
        *t = cut(v.text);
        return 0;
    }
    switch (id) {
    case field::width:
        if (!fixed) s.width = v.integer;
        return 0;
    case field::height:
        if (!fixed) s.height = v.integer;
        return 0;
    case field::data_type:
        return fixed ? 0 : set_data_type(h, s, v.integer);
    case field::header_value_a:
        set_resolution(s, v.integer);
        return 0;
    case field::header_value_b:
        if (v.integer < 0 || v.integer >= int(orientations.size())) {
            fail(h, status::bad_field_value, unit_info, __LINE__, "CALS orientation");
            return 1;
        }
        s.orientation = v.integer;
        return 0;
    case cals_field::notes_text:
        s.texts["notes"] = cut(v.text);
        return 0;
    case cals_field::spacing_ratio:
        s.spacing_ratio = !v.doubles.empty() && v.doubles[0] != 0.0 ? v.doubles[0] : 1.0;
        return 0;
    case cals_field::offsets:
        if (v.doubles.size() >= 2) s.offset_x = int(v.doubles[0]), s.offset_y = int(v.doubles[1]);
        return 0;
    case cals_field::spacings:
        if (v.doubles.size() >= 2) {
            s.spacing_x = int(v.doubles[0]) == 0 ? 1 : int(v.doubles[0]);
            s.spacing_y = int(v.doubles[1]) == 0 ? 1 : int(v.doubles[1]);
        }
        return 0;
    case field::tile_width:
    case field::tile_height:
        if (v.integer == 0) return 0;
        cfl_set_tiling(h, 0, 0);
        h.flags &= ~flag::tiled;
        if (v.integer == 512) {
            fail(h, status::feature_cals, unit_info, __LINE__, "CALS Type II tiles");
        } else {
            fail(h, status::tile_size_needed, unit_info, __LINE__, "CALS tile size");
        }
        return 1;
    case cals_field::variant: {
        const char c = !v.text.empty() ? v.text[0] : char(v.integer);
        if (c != 'A' && c != 'B') {
            fail(h, status::bad_field, unit_info, __LINE__, "CALS variant");
            return 1;
        }
        if (c != s.variant) {
            s.variant = c;
            preset_texts(s);
        }
        return 0;
    }
    case cals_field::raster_type:
        if (v.integer != raster_type_1) {
            fail(h, status::feature_cals, unit_info, __LINE__, "CALS Type II");
            return 1;
        }
        s.raster_type = raster_type_1;
        return 0;
    case cals_field::version: {
        const int ten = v.doubles.empty() ? v.integer : int(v.doubles[0] * 10.0 + 1e-9);
        s.version = ten == version_older ? version_older : version_default;
        return 0;
    }
    default:
        return 0;
    }
}

int get_stat(CFILE& h, cfl_stat& st) {
    CalsSpecs& s = specs(h);
    st.text.fill(0);
    st.stat_width = h.width;
    st.stat_height = h.height;
    st.stat_data_type = s.data_type;
    st.stat_header_type = standard::cals;
    st.stat_header_version = 1;
    st.header_value_a = -s.density;
    st.header_value_b = s.orientation;
    st.stat_tile_size = 0;
    st.image_count = s.page_count;
    st.overview_count = 0;
    st.raster_type = s.raster_type;
    st.ratio_value = s.spacing_ratio;
    return 0;
}

int set_stat(CFILE& h, const cfl_stat& st) {
    CalsSpecs& s = specs(h);
    if (!(h.may_read() && (h.flags & flag::header_exists))) {
        h.width = s.width = st.stat_width;
        h.height = s.height = st.stat_height;
        if (set_data_type(h, s, st.stat_data_type) != 0) return 1;
        set_resolution(s, st.header_value_a);
        if (st.header_value_b >= 0 && st.header_value_b < int(orientations.size()))
            s.orientation = st.header_value_b;
    }
    if (st.stat_tile_size != 0) {
        fail(h, st.stat_tile_size == 512 ? status::feature_cals : status::tile_size_needed, unit_info,
             __LINE__, "CALS tile size");
        return 1;
    }
    if (st.image_count > 1) {
        fail(h, status::no_such_image, unit_info, __LINE__, "CALS pages");
        return 1;
    }
    s.spacing_ratio = st.ratio_value != 0.0 ? st.ratio_value : 1.0;
    return 0;
}

int get_format(CFILE& h) {
    return specs(h).data_type ? specs(h).data_type : h.data_type;
}

int set_number_of_images(CFILE& h, int count) {
    if (count != 1) {
        fail(h, status::no_such_image, unit_info, __LINE__, "CALS pages");
        return 1;
    }
    return 0;
}

int randomize(CFILE&) {
    return 0;
}

std::int64_t image_offset(CFILE& h) {
    if (h.io) h.io->flush();
    return specs(h).data_offset;
}

// An image begun but not written to its last line never reaches the file: the Group 4 data goes
// out whole with the last line.
void close(CFILE& h) {
    if (!h.specs || !h.may_write()) return;
    if (specs(h).lines_started) fail(h, status::write_failed, unit_put, __LINE__, "CALS image not complete");
}

void install_slots(CFILE& h) {
    FormatSlots& f = h.slots;
    f.Getline = getline_default;
    f.Get_line = get_line;
    f.Getrleline = get_rle_line;
    f.Putline = cfl_putline;
    f.Put_line = put_line;
    f.Putrleline = put_rle_line;
    f.Getlinefromtile = getlinefromtile_default;
    f.Get_hdr_data = get_hdr_data;
    f.Set_hdr_data = set_hdr_data;
    f.Get_stat = get_stat;
    f.Set_stat = set_stat;
    f.Get_format = get_format;
    f.Wrt_hdr = write_header;
    f.Seek = seek;
    f.Set_number_of_images = set_number_of_images;
    f.Randomize = randomize;
    f.Rewind = rewind;
    f.Close = close;
    f.Get_image_offset = image_offset;
}

Detect detect(const DetectInput& in) {
    return cfl_is_cals(in.bytes) ? Detect::yes : Detect::no;
}

bool open_read(CFILE& h, std::string_view, bool) {
    h.status = 0;
    h.specs = std::make_unique<CalsSpecs>();
    CalsSpecs& s = specs(h);
    if (cfl_init_line_state(h) != 0) return false;
    std::vector<std::uint8_t> header(header_bytes);
    if (!h.io || seek_image(h, 0) != 0 || h.io->read(header.data(), 1, record_bytes) != record_bytes) {
        fail(h, status::read_failed, unit_open, __LINE__, "CALS header");
        return false;
    }
    const std::string_view first(reinterpret_cast<const char*>(header.data()), record_bytes);
    if (first.starts_with("specversion:"))
        s.variant = 'B';
    else if (first.starts_with("srcdocid:"))
        s.variant = 'A';
    else {
        fail(h, status::read_failed, unit_open, __LINE__, "CALS header");
        return false;
    }
    if (h.io->read(header.data() + record_bytes, 1, header_bytes - record_bytes) !=
        header_bytes - record_bytes) {
        fail(h, status::read_failed, unit_open, __LINE__, "CALS header");
        return false;
    }
    if (read_text_header(h, s, header) != 0) return false;
    if (s.raster_type == raster_type_2) {
        fail(h, status::feature_cals, unit_open, __LINE__, "CALS Type II");
        return false;
    }
    if (s.width > 0xFFFF) {
        fail(h, status::bad_image_size, unit_open, __LINE__, "CALS width");
        return false;
    }
    s.data_type = data_type::ccitt_g4;
    s.version = version_default;
    s.page_count = 1;
    s.data_offset = std::int64_t(header_bytes);
    h.width = s.width, h.height = s.height;
    h.bands = 1, h.bits = 1;
    h.data_type = s.data_type;
    h.standard = standard::cals;
    h.compression = ccitt_kind, h.compression_param = ccitt_group4_variant;
    h.colour_table_bits = 0;
    h.active_overview = -2;
    h.flags &= ~flag::lsb_first;
    install_slots(h);
    return true;
}

int open_write(CFILE& h) {
    h.status = 0;
    if (cfl_init_line_state(h) != 0) return 1;
    h.flags &= ~flag::lsb_first;
    h.specs = std::make_unique<CalsSpecs>();
    CalsSpecs& s = specs(h);
    s.variant = 'B';
    preset_texts(s);
    s.width = std::max(0, h.width), s.height = std::max(0, h.height);
    if (h.io) h.io->rewind();
    h.standard = standard::cals;
    h.active_overview = -1;
    if (h.data_type == data_type::ccitt_g4) s.data_type = h.data_type;
    install_slots(h);
    return 0;
}

} // namespace

bool cfl_is_cals(std::span<const std::uint8_t> first_bytes) {
    const std::string_view b(reinterpret_cast<const char*>(first_bytes.data()), first_bytes.size());
    return b.starts_with("srcdocid:") || b.starts_with("specversion:");
}

const FormatDriver& cals_driver() {
    static const FormatDriver driver{
        .name = "CALS",
        .standard = standard::cals,
        .detect = detect,
        .open_read = open_read,
        .open_write = open_write,
    };
    return driver;
}

} // namespace cfl
