/*
 * Reads and writes CALS raster files: a text header of fixed records followed by one Group 4 image
 * (Type I), or a document page holding Group 4 code, plain bits or tiles (Type II). Both open
 * functions put a cals_specs on the handle and install one slot table, through which the core
 * reaches the line, tile, field and close functions. The shared current_line counts lines, or
 * tiles while tiles are moved. When writing, the header has to go out before any content, because
 * it settles the offsets that tiles and the closing step patch later.
 */
#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "CFL/CALS/cals.hpp"
#include "CFL/CALS/cals_oda.hpp"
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
// One less than a record, so read_text_header leaves the last byte of a record out of the value.
// cut() holds texts set by a caller to the same length.
constexpr std::size_t text_limit = 127;
constexpr std::string_view spec_version_text = "MIL-R-28002B, 1, 19930930";
constexpr int raster_type_1 = 1;
constexpr int raster_type_2 = 2;
constexpr int default_orientation = 4;
// Goes into the written header when no density was set. cals_specs::density itself stays 0, so the
// fields still report it as unset.
constexpr int written_density_when_unset = 300;
constexpr int version_default = 33;
constexpr int version_older = 32;
constexpr int ccitt_kind = 5;
constexpr int ccitt_group4_variant = 4;
constexpr std::uint8_t oda_profile_tag = 0xA0;
constexpr std::int64_t largest_document = 1 << 20;
constexpr std::int64_t largest_tile_start = 0xFFFFFFFF; // tile directory words are 32-bit

// Header fields the driver answers beyond the core's names.
namespace cals_field {
// Setting this id or cals_field::notes fills the same "notes" text.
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
// The position in this table is the orientation number that callers pass and read back, so
// reordering it would change what stored numbers mean. read_text_header searches it by the pair of
// angles; the header writer indexes it directly, which needs a number from 0 to 7.
constexpr std::array<Orientation, 8> orientations = {
    {{270, 90}, {270, 270}, {90, 270}, {90, 90}, {0, 270}, {180, 90}, {0, 90}, {180, 270}}};

// The keys of each layout, in the order they are written.
constexpr std::array<std::string_view, 11> keys_a = {"srcdocid", "dstdocid", "txtfilid", "figid",
                                                     "srcgph",   "doccls",   "rtype",    "rorient",
                                                     "rpelcnt",  "rdensty",  "notes"};
// Array order is record order in the file. Layout A fills 11 of the 16 records and layout B 13;
// the rest stay blank and are skipped on reading because they hold no colon. The first key of each
// layout must stay first, as cfl_open_cals tells the layouts apart by the start of the first
// record.
constexpr std::array<std::string_view, 13> keys_b = {
    "specversion", "srcdocid", "dstdocid", "datfilid", "moduleid",  "dtype", "rorient",
    "rpelcnt",     "rdensty",  "didid",    "doccls",   "fosipubid", "notes"};
// The blank at the end belongs to the preset. A value read back from a file loses it, since
// read_text_header strips blanks from the end.
constexpr std::string_view preset_a = "none ";
constexpr std::string_view preset_b = "NONE";

// State of one open file. Opening for reading fills it from the text header or the document; for
// writing, the field setters collect values here until cals_write_header puts them in the file.
struct cals_specs : DriverSpecs {
    // 'A' or 'B' for the two text layouts, or a blank for a document without a text header. Code
    // that tests for 'A' alone, such as text_key, handles the blank like layout B.
    char variant = 'B';
    int orientation = default_orientation;
    int width = 0, height = 0, density = 0;
    int raster_type = raster_type_1;
    // 0 means that no type was chosen yet; cals_write_header refuses to write in that state.
    int data_type = 0;
    // Counted from the start of the image, not of the underlying file; h.header_offset is the
    // difference. For Type II it moves on to the first byte after the page's descriptors.
    std::int64_t data_offset = std::int64_t(header_bytes);
    int version = version_default;
    int page_count = 1;
    double spacing_ratio = 1.0;
    int spacing_x = 0, spacing_y = 0, offset_x = 0, offset_y = 0;
    // The transparent comparator lets find() take a string_view key without building a string.
    std::map<std::string, std::string, std::less<>> texts; ///< by key, the layout's text records
    std::string document_reference, user_visible_name, user_readable_comments;
    // True from the first line put until the last one is stored. If a write fails in between it
    // stays true, and cals_close then reports an incomplete image.
    bool lines_started = false;
    // Type II: where the raster content lies, and the rows of a Group 4 page gathered for coding.
    std::int64_t raster_start = 0;
    // Coded bytes at raster_start, already cut to what the file holds, so it can be smaller than
    // the length stated in the content header.
    std::uint64_t raster_length = 0;
    std::vector<std::uint8_t> rows;
    // Tiled pages: the tile types (none: every tile Group 4), where each tile's content lies (found
    // at the open, then kept in the tile directory packet), the position of the first tile-type
    // byte of a page being written, and the tiles written.
    bool tiled = false;
    std::vector<std::uint8_t> tile_types;
    // A start of -1 marks a tile for which no content was found. The list lives only during the
    // open; cfl_open_cals copies it to the packet and empties it.
    std::vector<std::pair<std::int64_t, std::uint64_t>> tile_data;
    std::int64_t tile_types_at = 0;
    int tiles_written = 0;
};

constexpr int tile_side = oda_tile_size;
// Rows of a tile are addressed as 16-bit words further down, so the tile side has to be a multiple
// of 16. A side of 512 gives 64 bytes a row and 32768 bytes a tile.
constexpr std::size_t tile_row_bytes = tile_side / 8;
constexpr std::size_t tile_bytes = tile_row_bytes * tile_side;
// Tile types of a tiled page.
constexpr std::uint8_t tile_white = 0, tile_black = 1, tile_group4_plain = 2, tile_bits = 5, tile_group4 = 6;

// Gives 0 without a tile description, so the range checks built on it turn down every index. The
// counts must be up to date, which is why the opening and header code call update_tile_counts
// first.
int tile_count(const CFILE& h) {
    return h.tile_desc ? h.tile_desc->tiles_across * h.tile_desc->tiles_down : 0;
}

// The tile directory packet of a tiled file read: a 128-byte head (packet type 1, subtype 7, the
// words that follow, the data type, the tile size), then three 32-bit words per tile: the start of
// its content relative to the data offset and its coded bytes twice; 0 bytes for a tile with no
// content (blank and black tiles, and tiles the file does not hold). Little-endian.
constexpr std::size_t tile_packet_head = 128;
constexpr std::size_t tile_packet_entry = 12;
constexpr std::uint16_t tile_packet_type = 1, tile_packet_subtype = 7;
constexpr std::size_t tile_packet_words_at = 4, tile_packet_data_type_at = 18, tile_packet_size_at = 120;

void put16(std::uint8_t* at, std::uint32_t v) {
    at[0] = std::uint8_t(v), at[1] = std::uint8_t(v >> 8);
}
void put32(std::uint8_t* at, std::uint32_t v) {
    put16(at, v & 0xFFFF), put16(at + 2, v >> 16);
}
std::uint32_t get32(const std::uint8_t* at) {
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 |
           std::uint32_t(at[3]) << 24;
}

// The cast is unchecked. It holds because both open functions store a cals_specs before the slots
// are installed; h.specs must not be null, which cals_close tests before it comes here.
cals_specs& specs(CFILE& h) {
    return static_cast<cals_specs&>(*h.specs);
}

// Builds the tile directory packet on the tile description (nothing when it exists or the file is
// not tiled); 0, or 1 with the status set.
int cal_init_tile_pkt(CFILE& h) {
    if (!h.tile_desc) return cfl_check_alloc(false, "Init_tile_pkt: Tile struct Not Malloced");
    cfl_tile_desc& t = *h.tile_desc;
    if (!t.tile_directory.empty() || t.tile_width == 0) return 0;
    // The counts decide how large the packet becomes, so they are refreshed before the size is
    // worked out.
    update_tile_counts(h);
    const std::int64_t tiles = std::int64_t(t.tiles_across) * t.tiles_down;
    // Three words a tile, rounded up to an even number. With 3 tiles, 9 becomes 10, so the packet
    // takes 128 + 40 = 168 bytes, or 84 16-bit words. The stored count leaves out the first four
    // of these, the type, subtype and the count itself: 2 * 10 + 60 = 80.
    const std::int64_t n = 3 * tiles + ((3 * tiles) & 1);
    if (tiles <= 0 || 2 * n + 60 > INT32_MAX) {
        fail(h, status::bad_image_size, unit_open, __LINE__, "CALS tile directory");
        return 1;
    }
    // Zero filling matters: an entry that record_tile does not reach keeps length 0, which
    // tile_location takes as a tile without content.
    t.tile_directory.assign(tile_packet_head + 4 * std::size_t(n), 0);
    std::uint8_t* d = t.tile_directory.data();
    put16(d, tile_packet_type);
    put16(d + 2, tile_packet_subtype);
    put32(d + tile_packet_words_at, std::uint32_t(2 * n + 60));
    put16(d + 8, 1);
    put16(d + 10, 1);
    put16(d + 16, 1);
    // Takes the type from the handle, so h.data_type has to be set before the packet is built, as
    // cfl_open_cals does.
    put16(d + tile_packet_data_type_at, std::uint32_t(h.data_type));
    put32(d + tile_packet_size_at, t.tile_width);
    return 0;
}

// Records where the content of tile t lies in the packet.
void record_tile(CFILE& h, int t, std::uint32_t start, std::uint32_t length) {
    std::vector<std::uint8_t>& d = h.tile_desc->tile_directory;
    const std::size_t e = tile_packet_head + tile_packet_entry * std::size_t(t);
    // An index outside the packet is ignored. The test for a negative t comes first because e has
    // wrapped around in that case.
    if (t < 0 || e + tile_packet_entry > d.size()) return;
    put32(d.data() + e, start);
    put32(d.data() + e + 4, length);
    put32(d.data() + e + 8, length);
}

// Where the content of tile t lies, from the packet: false when the file holds none.
bool tile_location(CFILE& h, std::int64_t data_offset, int t, std::int64_t& at, std::uint64_t& length) {
    if (!h.tile_desc) return false;
    const std::vector<std::uint8_t>& d = h.tile_desc->tile_directory;
    const std::size_t e = tile_packet_head + tile_packet_entry * std::size_t(t);
    if (t < 0 || e + tile_packet_entry > d.size()) return false;
    // The packet holds starts relative to the data offset, so the caller must pass the same offset
    // that was subtracted when the entry was recorded.
    at = data_offset + std::int64_t(get32(d.data() + e));
    length = get32(d.data() + e + 4);
    return length > 0;
}

// The five keys left out hold numbers that have fields of their own in cals_specs; the other keys
// are kept as strings in texts.
bool is_text_key(std::string_view key) {
    return key != "rtype" && key != "dtype" && key != "rorient" && key != "rpelcnt" && key != "rdensty";
}

// Depends on s.variant and throws away the texts held so far. It therefore has to run after the
// layout is known and before any text is read or set.
void preset_texts(cals_specs& s) {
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
    // The bound stops at nine digits, so the result fits an int: "1234567890" gives 123456789.
    // Characters after the digits are ignored, which lets "1728,2200" give 1728.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && v < 100000000)
        v = v * 10 + (text[i++] - '0');
    return int(negative ? -v : v);
}

// The number after the first comma when that comma lies within the first `reach` characters.
int number_after_comma(std::string_view value, std::size_t reach) {
    // The comma must come early in the value. With a reach of 8, "  1728,  2200" has its comma at
    // position 6 and gives 2200; a comma at position 8 or later gives 0, which the caller sees as
    // a missing number.
    const std::size_t comma = value.find(',');
    if (comma == std::string_view::npos || comma >= reach) return 0;
    return leading_number(value.substr(comma + 1));
}

// Reads the sixteen records into s; 0, or 1 with the status set.
int read_text_header(CFILE& h, cals_specs& s, std::span<const std::uint8_t> header) {
    preset_texts(s);
    // Values that no record can give, so the check after the loop can tell which required records
    // were absent. Text keys have no such mark; an absent one keeps its preset.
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
        // Blank filler records end up here, as does any record without a key.
        if (colon == std::string_view::npos) continue;
        const std::string_view key = record.substr(0, colon);
        std::size_t start = colon + 1;
        // Drops the one blank that the writer puts after the colon. Further blanks stay in the
        // value, and leading_number steps over them for padded numbers.
        if (start < record.size() && record[start] == ' ') ++start;
        std::string_view value =
            start < text_limit ? record.substr(start, text_limit - start) : std::string_view{};
        while (!value.empty() && (value.back() == ' ' || value.back() == '\0'))
            value.remove_suffix(1);
        // A key is accepted only if it belongs to the layout found in the first record, so a
        // layout B key in a layout A header ends the open.
        if (!known(key)) {
            fail(h, status::bad_field, unit_open, __LINE__, "CALS header key");
            return 1;
        }
        if (key == "rtype" || key == "dtype") {
            const int t = leading_number(value);
            // No number, or 0, leaves the type unset and fails the final check; 2 means Type II,
            // and any other number is taken as Type I.
            s.raster_type = t == 0 ? 0 : t == raster_type_2 ? raster_type_2 : raster_type_1;
        } else if (key == "rorient") {
            // Both angles have to match one table row. "  0,270" has its comma at position 3,
            // within the reach of 5, and gives 0 and 270, which is index 4.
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
            // Density is optional: an empty, unreadable or negative value becomes 0, and the
            // header is still accepted.
            s.density = std::max(0, leading_number(value));
        } else if (key != "specversion") {
            s.texts[std::string(key)] = std::string(value);
        } else {
            s.texts["specversion"] = std::string(value);
        }
    }
    s.data_type = data_type::ccitt_g4;
    // The type, orientation and size records are required. For Type II the size and orientation
    // found here are later replaced by those of the document page, yet they must still be present.
    if (s.raster_type == 0 || s.orientation < 0 || s.width == 0 || s.height == 0) {
        fail(h, status::bad_header, unit_open, __LINE__, "This file does not follow the CALS standard");
        return 1;
    }
    return 0;
}

// ---- Lines --------------------------------------------------------------------------------------

// The header of a raster content element of n bytes: 0x04 and the length in its long form.
std::vector<std::uint8_t> content_header(std::uint64_t n) {
    // Collects the length bytes from the lowest up, each put in front of the others, which leaves
    // the highest first. For n = 300 (0x012C) the result is 04 82 01 2C; for n = 0 it is 04 81 00,
    // since at least one length byte is written.
    std::vector<std::uint8_t> be;
    for (std::uint64_t v = n; v; v >>= 8)
        be.insert(be.begin(), std::uint8_t(v));
    if (be.empty()) be.push_back(0);
    std::vector<std::uint8_t> out{0x04, std::uint8_t(0x80 + be.size())};
    out.insert(out.end(), be.begin(), be.end());
    return out;
}

// Chooses between byte output in three equal bands and packed words in one. A list of three with a
// null among them counts as one band.
bool three_buffers(Bands bands) {
    return bands.size() >= 3 && bands[0] && bands[1] && bands[2];
}

// Decodes (once) and fetches the current line as bilevel words.
bool fetch_line(CFILE& h, std::vector<std::uint16_t>& words) {
    cals_specs& s = specs(h);
    // One word more than the line needs, all cleared. The clearing matters because the bytes of an
    // uncoded line are merged in with an or.
    words.assign(std::size_t((h.width + 15) / 16) + 1, 0);
    if (s.data_type == data_type::bilevel) { // Type II bits: (width + 7) / 8 bytes a line
        const std::size_t n = (std::size_t(h.width) + 7) / 8;
        std::vector<std::uint8_t> row(n);
        // Uncoded lines have a fixed length, so each one is located from its number and lines can
        // be read in any order. A width of 1729 gives 217 bytes a line.
        if (seek_image(h, s.raster_start + std::int64_t(n) * h.current_line) != 0 ||
            h.io_handle->io_read(row.data(), 1, n) != n) {
            fail(h, status::read_failed, unit_get, __LINE__, "CALS line");
            return false;
        }
        // The first byte of a pair goes into the high half of the word, so the first pel is the
        // top bit whatever the byte order of the machine.
        for (std::size_t i = 0; i < n; ++i)
            words[i / 2] |= std::uint16_t(i % 2 == 0 ? row[i] << 8 : row[i]);
        return true;
    }
    if (!h.line_state && cfl_init_line_state(h) != 0) return false;
    const std::int64_t start = s.raster_type == raster_type_2 ? s.raster_start : s.data_offset;
    // The file has to stand at the start of the code only while decoding is still to be done.
    // After that lines come from the held runs, and the file position no longer matters.
    if (h.line_state->decoding_pending && seek_image(h, start) != 0) {
        fail(h, status::read_failed, unit_get, __LINE__, "CALS data");
        return false;
    }
    if (citg4_get_line(h, words.data()) == 0) {
        // Keeps a more exact status if the decoder has already set one.
        if (h.status == 0) fail(h, status::read_failed, unit_get, __LINE__, "CALS line");
        return false;
    }
    return true;
}

// Hands out the line at current_line and moves on only after success, so a failed call can be
// repeated for the same line. Returns the width, or 0 with the status set.
int cals_get_line(CFILE& h, int, Bands bands) {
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
        // Copies whole 16-bit words, so the caller's buffer must be rounded up: a width of 1729
        // needs 109 words, or 218 bytes.
        std::memcpy(bands[0], words.data(), std::size_t((h.width + 15) / 16) * 2);
    }
    ++h.current_line;
    return h.width;
}

// Gives the current line as run lengths. h.run_buffer_size carries the room available on entry
// and, when that is too small, the room needed on return; it is counted in bytes.
int cals_get_rle_line(CFILE& h, int, std::uint16_t* runs) {
    getline_error_check(h);
    if (h.status) return 0;
    if (h.flags & flag::squetch) {
        fail(h, status::unsupported, unit_runs, __LINE__, "CALS runs while resampling");
        return 0;
    }
    std::vector<std::uint16_t> words;
    if (specs(h).tiled) { // the line from the tile row, then back on it until the runs are taken
        words.assign(std::size_t((h.width + 15) / 16) + 1, 0);
        std::uint8_t* one[1] = {reinterpret_cast<std::uint8_t*>(words.data())};
        if (getlinefromtile_default(h, 1, bands_of(one)) == 0) return 0;
        // Fetching through the tile row has already moved on by one line. Stepping back keeps the
        // line current if the run buffer turns out too small; success moves on again at the end.
        --h.current_line;
    } else if (!fetch_line(h, words)) {
        return 0;
    }
    std::int32_t size = h.run_buffer_size;
    const int done = cfl_bits_to_runs_n(size, h.width, words.data(), runs);
    // Fewer pels covered than the width means that the runs did not fit. The line is then
    // converted again into a buffer large enough for a run per pel, just to learn the count;
    // current_line stays, so the caller can enlarge its buffer and ask again.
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

// Group 4 code of rows of packed bits (first pel in the top bit), bytes stored first bit first.
bool code_group4(CFILE& h, const std::vector<std::uint8_t>& rows, int width, int height,
                 std::vector<std::uint8_t>& out) {
    // rows must hold at least height rows of this many bytes, each starting on a byte boundary;
    // the loop below does not check it.
    const std::size_t row_bytes = (std::size_t(width) + 7) / 8;
    std::vector<std::uint16_t> words(std::size_t((width + 15) / 16) + 1), runs(std::size_t(width) + 4);
    std::unique_ptr<cit_encoder> coder;
    if (cit_enc_alloc(coder) != coder_status::ok)
        return fail(h, status::no_memory, unit_put, __LINE__), false;
    const std::size_t limit = rows.size() * 8 + (1u << 20);
    // The size of the code is not known beforehand, so coding starts with a small buffer and
    // begins again from the first row with twice the room when it fills up. For 32768 bytes of
    // rows the first try has 4096 bytes, and the last one allowed by the limit has 1048576.
    for (std::size_t size = std::max<std::size_t>(4096, rows.size() / 8) & ~std::size_t(3); size <= limit;
         size *= 2) {
        out.assign(size, 0);
        std::int32_t r = cit_g4_enc_init(*coder, width, height, out, false);
        for (int y = 0; y < height && r == coder_status::ok; ++y) {
            // The bytes are merged with an or, so bits of the row before would remain without
            // this.
            std::fill(words.begin(), words.end(), std::uint16_t(0));
            const std::uint8_t* row = rows.data() + std::size_t(y) * row_bytes;
            for (std::size_t i = 0; i < row_bytes; ++i)
                words[i / 2] |= std::uint16_t(i % 2 == 0 ? row[i] << 8 : row[i]);
            const int n = cfl_bits_to_runs(width, words.data(), runs.data());
            r = cit_enc_line_2d(*coder, std::span<const std::uint16_t>(runs.data(), std::size_t(n)));
        }
        std::int64_t coded_words = 0;
        if (r == coder_status::ok) r = cit_g4_enc_finish(*coder, coded_words);
        // A full buffer is the one result that is worth another try; any other failure leaves the
        // loop and is reported below.
        if (r == coder_status::output_full) continue;
        if (r != coder_status::ok) break;
        // The coder counts 16-bit words, hence the doubling. Every byte is then turned bit for bit
        // to the order the file uses; read_tile turns it back.
        out.resize(std::size_t(coded_words) * 2);
        const auto& reverse = bit_reverse_table();
        for (std::uint8_t& b : out)
            b = reverse[b];
        return true;
    }
    fail(h, status::write_failed, unit_put, __LINE__, "CALS Group 4 coding");
    return false;
}

// Puts one content element, header and data in a single write, at the end of the file. Seeking
// there first lets cals_put_tile patch a type byte earlier in the file without disturbing where
// the content lands.
bool write_content(CFILE& h, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> framed = content_header(data.size());
    framed.insert(framed.end(), data.begin(), data.end());
    if (!h.io_handle || h.io_handle->io_seek(0, SeekFrom::end) != 0 ||
        h.io_handle->io_write(framed.data(), 1, framed.size()) != framed.size()) {
        fail(h, status::write_failed, unit_put, __LINE__, "CALS raster content");
        return false;
    }
    return true;
}

// Codes the gathered rows of a Type II page with Group 4 and writes them as the raster content.
bool write_coded_page(CFILE& h, cals_specs& s) {
    std::vector<std::uint8_t> out;
    // Needs all h.height rows in s.rows; cals_put_line calls it with the last line, and
    // cals_write_header empties the rows before a page begins.
    return code_group4(h, s.rows, h.width, h.height, out) && write_content(h, out);
}

// One tile of a tiled page, from the core's tile buffer of bilevel words (or one colour): Group 4
// coded, or its bits when the data type says so or when the code would be larger and the page has
// a tile-type list to say so.
int cals_put_tile(CFILE& h, int, Bands bands, const std::uint32_t* fill) {
    cals_specs& s = specs(h);
    // For tiles current_line is the tile index, counted row by row. The content is appended to the
    // file without an index, and read_tile_index pairs contents with tiles by their order, so
    // tiles have to be put in ascending order.
    const int t = h.current_line;
    if (!s.tiled || t < 0 || t >= tile_count(h)) {
        fail(h, s.tiled ? status::past_end : status::feature_cals, unit_put, __LINE__, "CALS tile");
        return 0;
    }
    std::vector<std::uint8_t> rows(tile_bytes, 0);
    if (fill) {
        const std::uint32_t c = *fill;
        // Weights 3, 6 and 1 out of 10, from the highest colour byte to the lowest. 0xFF0000 gives
        // 765 / 10 = 76 and becomes black; 0x00FF00 gives 1530 / 10 = 153 and becomes white.
        const int luminance = int((c >> 16 & 0xFF) * 3 + (c >> 8 & 0xFF) * 6 + (c & 0xFF)) / 10;
        std::fill(rows.begin(), rows.end(),
                  std::uint8_t(luminance < 128 ? 0xFF : 0x00)); // a set bit is black
    } else if (!bands.empty() && bands[0]) {
        const auto* words = reinterpret_cast<const std::uint16_t*>(bands[0]);
        for (std::size_t i = 0; i < tile_bytes; ++i)
            rows[i] = std::uint8_t(i % 2 == 0 ? words[i / 2] >> 8 : words[i / 2]);
    } else {
        fail(h, status::no_buffer, unit_put, __LINE__, "CALS tile");
        return 0;
    }
    bool as_bits = s.data_type == data_type::bilevel;
    std::vector<std::uint8_t> coded;
    if (!as_bits) {
        if (!code_group4(h, rows, tile_side, tile_side, coded)) return 0;
        // A tile of mixed detail can take more room coded than as plain bits. Changing to bits
        // needs a tile-type list in the page, since a reader without one takes each tile as Group
        // 4; without the list the larger code is kept.
        if (coded.size() > tile_bytes && s.tile_types_at > 0) {
            as_bits = true;
            const std::uint8_t type = tile_bits;
            // Each entry of the type list takes three bytes, and tile_types_at points at the value
            // byte of the first, so the value for tile t lies 3 * t further on: tile 4 is 12 bytes
            // after tile 0.
            if (!h.io_handle || seek_image(h, s.tile_types_at + 3 * std::int64_t(t)) != 0 ||
                h.io_handle->io_write(&type, 1, 1) != 1) {
                fail(h, status::write_failed, unit_put, __LINE__, "CALS tile type");
                return 0;
            }
        }
    }
    if (!write_content(h, as_bits ? rows : coded)) return 0;
    // Counted apart from current_line, which a seek can move; cals_close compares this count with
    // the number of tiles in the page.
    ++s.tiles_written;
    ++h.current_line;
    return 1;
}

// The bits of tile t (the tile index) into a tile buffer of bilevel words.
bool read_tile(CFILE& h, cals_specs& s, int t, std::uint8_t* out) {
    // Indexing by t relies on read_tile_index having refused a type list shorter than the number
    // of tiles, and on the callers having checked t.
    const std::uint8_t type = s.tile_types.empty() ? tile_group4 : s.tile_types[std::size_t(t)];
    auto* words = reinterpret_cast<std::uint16_t*>(out);
    // Tiles of one colour are produced from their type alone and have no content in the file to
    // look up.
    if (type == tile_white || type == tile_black) {
        std::memset(out, type == tile_black ? 0xFF : 0x00, tile_bytes);
        return true;
    }
    std::int64_t at = 0;
    std::uint64_t length = 0;
    // Uncoded bits must fill the whole tile, since the loop below reads tile_bytes of them. The
    // upper bound of 64 MiB keeps a length taken from the file from asking for a huge buffer.
    if (!tile_location(h, s.data_offset, t, at, length) || (type == tile_bits && length < tile_bytes) ||
        length > (std::uint64_t(1) << 26)) {
        fail(h, status::read_failed, unit_get, __LINE__, "CALS tile");
        return false;
    }
    std::vector<std::uint8_t> data(static_cast<std::size_t>(length));
    if (seek_image(h, at) != 0 || h.io_handle->io_read(data.data(), 1, data.size()) != data.size()) {
        fail(h, status::read_failed, unit_get, __LINE__, "CALS tile");
        return false;
    }
    if (type == tile_bits) {
        for (std::size_t i = 0; i < tile_bytes; i += 2)
            words[i / 2] = std::uint16_t(data[i] << 8 | data[i + 1]);
        return true;
    }
    // The decoder wants the first bit of the code at the top of a byte. Type 2 is stored that way
    // already; the remaining Group 4 tiles are turned first.
    if (type != tile_group4_plain) {
        const auto& reverse = bit_reverse_table();
        for (std::uint8_t& b : data)
            b = reverse[b];
    }
    cit_run_sink sink;
    sink.width = tile_side;
    sink.lines = tile_side;
    cit_decoder_input in;
    in.width = tile_side;
    in.lines = tile_side;
    in.data = data;
    cit_g4_decode(in, sink, cfl_run_buffer_append);
    // A tile with fewer rows than its side fails as a whole, which also keeps the line_starts
    // lookups below within range.
    if (sink.line_starts.size() < std::size_t(tile_side)) {
        fail(h, status::read_failed, unit_get, __LINE__, "CALS tile code");
        return false;
    }
    for (int y = 0; y < tile_side; ++y) {
        const std::int64_t from = sink.line_starts[std::size_t(y)];
        // A row's runs end where those of the next row start; the last row has no successor and
        // ends at the count of stored runs.
        const std::int64_t to = y + 1 < tile_side ? sink.line_starts[std::size_t(y) + 1] : sink.runs_stored;
        cfl_runs_to_bits(tile_side,
                         std::span<const std::uint16_t>(sink.runs.data() + from, std::size_t(to - from)),
                         words + std::size_t(y) * (tile_row_bytes / 2));
    }
    return true;
}

// Reads the tile at current_line and moves on to the next. Without a buffer the tile is passed
// over without being read, and the call still counts as a success.
int cals_get_tile(CFILE& h, int, Bands bands, std::int32_t*) {
    cals_specs& s = specs(h);
    const int t = h.current_line;
    if (!s.tiled || t < 0 || t >= tile_count(h)) {
        fail(h, s.tiled ? status::past_end : status::feature_cals, unit_get, __LINE__, "CALS tile");
        return 0;
    }
    if (!bands.empty() && bands[0] && !read_tile(h, s, t, bands[0])) return 0;
    ++h.current_line;
    return tile_side * tile_side;
}

// A tile as run lines (each row an odd count), within the run buffer's size.
int cals_get_rle_tile(CFILE& h, std::uint16_t* runs, std::int32_t*) {
    cals_specs& s = specs(h);
    const int t = h.current_line;
    if (!s.tiled || t < 0 || t >= tile_count(h) || !runs) {
        fail(h, s.tiled ? status::past_end : status::feature_cals, unit_runs, __LINE__, "CALS run tile");
        return 0;
    }
    std::vector<std::uint8_t> tile(tile_bytes);
    if (!read_tile(h, s, t, tile.data())) return 0;
    std::vector<std::uint16_t> all, row(std::size_t(tile_side) + 4);
    const auto* words = reinterpret_cast<const std::uint16_t*>(tile.data());
    for (int y = 0; y < tile_side; ++y) {
        int n = cfl_bits_to_runs(tile_side, words + std::size_t(y) * (tile_row_bytes / 2), row.data());
        // A zero run evens out the count: a row with the runs 100 and 412 is stored as 100, 412,
        // 0, while a row with one run stays as it is.
        if (n % 2 == 0) row[std::size_t(n++)] = 0;
        all.insert(all.end(), row.begin(), row.begin() + n);
    }
    const std::int64_t bytes = std::int64_t(all.size()) * 2;
    // The whole tile is gathered first, so nothing reaches the caller's buffer unless everything
    // fits. If it does not, run_buffer_size tells the bytes needed and the same tile stays current
    // for another call.
    if (bytes > h.run_buffer_size) {
        h.run_buffer_size = std::int32_t(bytes);
        fail(h, status::run_buffer_small, unit_runs, __LINE__, "CALS run tile");
        return 0;
    }
    std::copy(all.begin(), all.end(), runs);
    h.run_buffer_size = std::int32_t(bytes);
    ++h.current_line;
    return int(all.size());
}

// Takes one line of packed words and sends it one of three ways: straight to the file for uncoded
// Type II bits, into s.rows for a Type II Group 4 page, or to the core's Group 4 writer for Type
// I. On the Type II paths it leaves current_line as it is, unlike cals_get_line.
int cals_put_line(CFILE& h, int, Bands bands) {
    cals_specs& s = specs(h);
    if (s.data_type != data_type::ccitt_g4 &&
        !(s.data_type == data_type::bilevel && s.raster_type == raster_type_2)) {
        fail(h, status::bad_data, unit_put, __LINE__, "CALS data type");
        return 0;
    }
    if (bands.empty() || !bands[0]) {
        fail(h, status::no_buffer, unit_put, __LINE__, "CALS line");
        return 0;
    }
    std::vector<std::uint16_t> words(std::size_t((h.width + 15) / 16));
    std::memcpy(words.data(), bands[0], words.size() * 2); // the caller's buffer stays as it is
    // Set before anything can fail, so an image that breaks off at any line is noticed at close.
    s.lines_started = true;
    if (s.raster_type == raster_type_2) {
        const std::size_t n = (std::size_t(h.width) + 7) / 8;
        std::vector<std::uint8_t> row(n);
        for (std::size_t i = 0; i < n; ++i)
            row[i] = std::uint8_t(i % 2 == 0 ? words[i / 2] >> 8 : words[i / 2]);
        // Completion is judged by the line number, not by counting lines, so lines have to be put
        // in order from first to last.
        const bool last = h.current_line + 1 == h.height;
        if (s.data_type == data_type::bilevel) {
            // Written at the current file position with no seek. The first line therefore follows
            // the content header that cals_write_header put at the end of the document, and
            // nothing may move the file between lines.
            if (!h.io_handle || h.io_handle->io_write(row.data(), 1, n) != n) {
                fail(h, status::write_failed, unit_put, __LINE__, "CALS line");
                return 0;
            }
        } else {
            s.rows.insert(s.rows.end(), row.begin(), row.end());
            // Group 4 code for the page is made in one go, because its length has to stand in
            // front of it in the file.
            if (last && !write_coded_page(h, s)) return 0;
        }
        if (last) s.lines_started = false;
        return h.width;
    }
    const int r = citg4_put_line(h, words.data());
    if (r == 0 && h.status == 0) fail(h, status::write_failed, unit_put, __LINE__, "CALS line");
    if (r != 0 && h.current_line + 1 == h.height) s.lines_started = false; // the image went out whole
    return r;
}

// Turns the runs into a line of bits and passes it through the core's line writer, so run lines
// take the same path as ordinary ones. A negative run count is treated as none.
int cals_put_rle_line(CFILE& h, int, const std::uint16_t* runs, int run_count) {
    if (h.flags & flag::tiled) {
        fail(h, status::feature_cals, unit_put, __LINE__, "CALS runs into tiles");
        return 0;
    }
    std::vector<std::uint16_t> words(std::size_t((h.width + 15) / 16) + 1);
    cfl_runs_to_bits(h.width, std::span<const std::uint16_t>(runs, std::size_t(std::max(0, run_count))),
                     words.data());
    std::uint8_t* one[1] = {reinterpret_cast<std::uint8_t*>(words.data())};
    return cfl_putline(h, 1, Bands(one, 1));
}

int cals_seek(CFILE& h, int line) {
    // While resampling, the line asked for is one of the output; squetch_seek turns it into the
    // source line that current_line has to hold.
    if ((h.flags & flag::squetch) && h.squetch) {
        const int source = squetch_seek(h, line);
        if (source < 0) return 1;
        h.current_line = source;
        return 0;
    }
    // Tiled pages are also moved by tile index (the core's tile rows).
    if (line < 0 || line >= std::max(h.height, specs(h).tiled ? tile_count(h) : 0)) {
        fail(h, status::past_end, unit_info, __LINE__, "CALS seek");
        return 1;
    }
    h.current_line = line; // lines come from the decoded runs, or tiles, by index
    return 0;
}

void cals_rewind(CFILE& h) {
    h.current_line = 0;
    // Moves the file back only while the code is still undecoded; once the lines are held,
    // resetting the number is enough. fetch_line seeks again by itself before it decodes.
    if (h.may_read() && h.line_state && h.line_state->decoding_pending) seek_image(h, specs(h).data_offset);
}

// ---- Header -------------------------------------------------------------------------------------

std::string number_text(int v, std::size_t width, bool left) {
    std::string t = std::to_string(v);
    // Pads with blanks and does not shorten, so a number wider than its place comes out whole: 270
    // in three places is "270", and 0 is "  0".
    if (t.size() < width) t.insert(left ? t.end() : t.begin(), width - t.size(), ' ');
    return t;
}

// Text of one header record. Orientation 4 gives "  0,270", and 1728 by 2200 gives "  1728,
// 2200", the forms read_text_header takes apart again. Density comes in as an argument because the
// header substitutes a value when none is set, and a key without a text gives an empty value.
std::string value_of(const cals_specs& s, std::string_view key, int density) {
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

// Writes the text header and, for Type II, the document up to its raster content. Lines and tiles
// depend on what it leaves in s: data_offset, tiled, tile_types_at and the emptied rows.
int cals_write_header(CFILE& h) {
    cals_specs& s = specs(h);
    if (s.raster_type == raster_type_1 && (h.flags & flag::tiled)) {
        fail(h, status::untiled_file, unit_header, __LINE__, "CALS Type I tiles");
        return 1;
    }
    // Type I holds one Group 4 coded image; a Type II page may also hold uncoded bits.
    if (s.data_type != data_type::ccitt_g4 &&
        !(s.data_type == data_type::bilevel && s.raster_type == raster_type_2)) {
        fail(h, status::bad_data, unit_header, __LINE__, "CALS data type");
        return 1;
    }
    // The size on the handle wins over one set through the header fields, so the header agrees
    // with the lines that will be put.
    s.width = h.width, s.height = h.height;
    const int density = s.density > 0 ? s.density : written_density_when_unset;
    std::vector<std::uint8_t> out(header_bytes, ' ');
    std::size_t r = 0;
    const auto put = [&](std::string_view key) {
        std::string record = std::string(key) + ": " + value_of(s, key, density);
        // Cuts a long value at the end of its record, so that it cannot run into the next one. The
        // blanks that out was filled with pad a short one.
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
    if (!h.io_handle || seek_image(h, 0) != 0 ||
        h.io_handle->io_write(out.data(), 1, out.size()) != out.size()) {
        fail(h, status::write_failed, unit_header, __LINE__, "CALS header");
        return 1;
    }
    s.data_offset = std::int64_t(header_bytes);
    if (s.page_count == 0) s.page_count = 1;
    if (s.raster_type == raster_type_2) {
        OdaPageOut page;
        page.width = s.width, page.height = s.height, page.density = density;
        page.pel_path = orientations[std::size_t(s.orientation)].pel_path;
        page.line_progression = orientations[std::size_t(s.orientation)].line_progression;
        page.data_type = s.data_type;
        page.spacing_x = s.spacing_x, page.spacing_y = s.spacing_y;
        page.offset_x = s.offset_x, page.offset_y = s.offset_y;
        page.version = s.version;
        page.page_count = s.page_count;
        page.document_reference = s.document_reference;
        page.user_visible_name = s.user_visible_name;
        page.user_readable_comments = s.user_readable_comments;
        page.notes = value_of(s, "notes", density);
        // A page counts as tiled when tiling was asked for and its width is the one tile size this
        // format takes. Otherwise s.tiled is false and cals_put_tile refuses tiles.
        s.tiled =
            (h.flags & flag::tiled) && h.tile_desc && h.tile_desc->tile_width == std::uint32_t(tile_side);
        if (s.tiled) {
            update_tile_counts(h);
            page.tiled = true;
            page.tiles = tile_count(h);
        }
        std::size_t types_at = 0;
        std::vector<std::uint8_t> document = oda_write_descriptors(page, types_at);
        // types_at counts from the start of the document and is moved here to count from the start
        // of the image. 0 means that the page has no type list, and cals_put_tile then keeps every
        // tile Group 4 coded.
        s.tile_types_at = types_at ? s.data_offset + std::int64_t(types_at) : 0;
        if (s.data_type == data_type::bilevel && !s.tiled) { // uncoded bits: the length is known now
            // The lines follow directly, so the content header must go out ahead of them with the
            // full length: 1729 by 2200 pels gives 217 * 2200 = 477400 bytes. Coded pages and
            // tiles get their headers later from write_content.
            const auto head = content_header(std::uint64_t((s.width + 7) / 8) * std::uint64_t(s.height));
            document.insert(document.end(), head.begin(), head.end());
        }
        if (h.io_handle->io_write(document.data(), 1, document.size()) != document.size()) {
            fail(h, status::write_failed, unit_header, __LINE__, "CALS document");
            return 1;
        }
        // Now the first byte after the descriptors. cals_close relies on this value to find the
        // four length bytes just before it and to measure the tiles.
        s.data_offset += std::int64_t(document.size());
        s.rows.clear();
    }
    h.flags |= flag::header_exists;
    return 0;
}

// ---- Header data --------------------------------------------------------------------------------

// The text key of a field id for the layout, or empty when the field is not a text of this layout.
std::string_view text_key(const cals_specs& s, int id, bool& other_layout) {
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
        // Sets the flag and returns an empty key in one statement. Callers must look at the flag
        // first, because an empty key alone means that the id is simply not a layout text.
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

// Returns the string itself, so the same lookup serves for reading and for setting; null means
// that the id is none of the three document texts.
std::string* document_text(cals_specs& s, int id) {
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

// Tries the layout texts, then the document texts, then the numeric fields. An id that none of
// them knows still returns 0, with the integer left at the 0 set on entry.
int cals_get_hdr_data(CFILE& h, int id, HdrValue& v) {
    cals_specs& s = specs(h);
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
    case cals_field::compression:
        v.integer = 0;
        return 0;
    case field::tile_width:
    case field::tile_height:
        v.integer = s.tiled && s.raster_type != raster_type_1 ? tile_side : 0;
        return 0;
    case field::tiles_across:
        v.integer = s.tiled && h.tile_desc ? h.tile_desc->tiles_across : 0;
        return 0;
    case field::tiles_down:
        v.integer = s.tiled && h.tile_desc ? h.tile_desc->tiles_down : 0;
        return 0;
    case field::header_value_a:
        // The negative sign marks a density, the form that set_resolution takes back unchanged.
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
        v.integer = static_cast<unsigned char>(s.variant);
        v.text = std::string(1, s.variant);
        return 0;
    case cals_field::raster_type:
        v.integer = s.raster_type;
        return 0;
    case cals_field::version:
        v.integer = s.version;
        // The version is held in tenths, so 33 is also reported as 3.3.
        v.doubles = {s.version * 0.1};
        return 0;
    default:
        return 0;
    }
}

int set_data_type(CFILE& h, cals_specs& s, int t) {
    // Group 4 data for both types; uncoded bits belong to Type II pages (checked at the header).
    if (t != data_type::ccitt_g4 && t != data_type::bilevel) {
        fail(h, status::bad_data, unit_info, __LINE__, "CALS data type");
        return 1;
    }
    // Kept in both places: the line and tile functions choose by s.data_type, while the core reads
    // the one on the handle.
    s.data_type = t;
    h.data_type = t;
    h.bands = 1, h.bits = 1;
    return 0;
}

// Zero or a negative number is a density with its sign turned, so -300 gives 300. A positive
// number is a spacing, divided into 25400 and cut to a whole number: 85 gives 298, and anything
// above 25400 gives 0, which counts as unset.
void set_resolution(cals_specs& s, std::int32_t v) {
    s.density = v <= 0 ? -v : 25400 / v;
}

int cals_set_hdr_data(CFILE& h, int id, const HdrValue& v) {
    cals_specs& s = specs(h);
    // True for a file opened for reading whose header is there. Size, data type, tiling and raster
    // type are then accepted without effect, so setting them neither fails nor puts the handle at
    // odds with the file.
    const bool fixed = h.may_read() && (h.flags & flag::header_exists);
    bool other = false;
    const std::string_view key = text_key(s, id, other);
    if (other) {
        fail(h, status::bad_field, unit_info, __LINE__, "CALS text of the other layout");
        return 1;
    }
    if (!key.empty()) {
        // A value for specversion is dropped without an error, because the header writer puts its
        // own fixed text in that record.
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
        // Zero or a missing value becomes 1.0, so the ratio held is never zero.
        s.spacing_ratio = !v.doubles.empty() && v.doubles[0] != 0.0 ? v.doubles[0] : 1.0;
        return 0;
    case cals_field::offsets:
        if (v.doubles.size() >= 2) s.offset_x = int(v.doubles[0]), s.offset_y = int(v.doubles[1]);
        return 0;
    case cals_field::spacings:
        if (v.doubles.size() >= 2) {
            // A spacing that cuts to 0 is raised to 1, so 0.5 is stored as 1; the offsets above
            // may be 0.
            s.spacing_x = int(v.doubles[0]) == 0 ? 1 : int(v.doubles[0]);
            s.spacing_y = int(v.doubles[1]) == 0 ? 1 : int(v.doubles[1]);
        }
        return 0;
    case field::tile_width:
    case field::tile_height:
        if (fixed || v.integer == 0) return 0;
        // Setting either dimension fixes both, as tiles are square and of one size. Another size
        // takes tiling off again before it is reported, so a refused call leaves an untiled page.
        if (v.integer == tile_side) {
            h.flags |= flag::whole_tile_rows;
            return cfl_set_tiling(h, tile_side, tile_side);
        }
        cfl_set_tiling(h, 0, 0);
        h.flags &= ~flag::tiled;
        fail(h, status::tile_size_needed, unit_info, __LINE__, "CALS tile size");
        return 1;
    case cals_field::variant: {
        const char c = !v.text.empty() ? v.text[0] : char(v.integer);
        if (c != 'A' && c != 'B') {
            fail(h, status::bad_field, unit_info, __LINE__, "CALS variant");
            return 1;
        }
        // A change of layout resets all texts to the presets of the new one, so the layout has to
        // be chosen before any text is set. Naming the current layout again keeps them.
        if (c != s.variant) {
            s.variant = c;
            preset_texts(s);
        }
        return 0;
    }
    case cals_field::raster_type:
        if (fixed) return 0;
        s.raster_type = v.integer == raster_type_1 ? raster_type_1 : raster_type_2;
        return 0;
    case cals_field::version: {
        // A decimal such as 3.2 is turned into tenths; the small addition keeps a product just
        // below 32 from being cut to 31. A plain integer is taken as tenths already. Any result
        // other than 32 becomes 33.
        const int ten = v.doubles.empty() ? v.integer : int(v.doubles[0] * 10.0 + 1e-9);
        s.version = ten == version_older ? version_older : version_default;
        return 0;
    }
    default:
        return 0;
    }
}

int cals_get_stat(CFILE& h, cfl_stat& st) {
    cals_specs& s = specs(h);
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

// Applies the geometry only when the file is not one being read, then checks tile size and page
// count. A failure in the later checks does not undo the size, type and density set before them.
int cals_set_stat(CFILE& h, const cfl_stat& st) {
    cals_specs& s = specs(h);
    if (!(h.may_read() && (h.flags & flag::header_exists))) {
        h.width = s.width = st.stat_width;
        h.height = s.height = st.stat_height;
        if (set_data_type(h, s, st.stat_data_type) != 0) return 1;
        set_resolution(s, st.header_value_a);
        if (st.header_value_b >= 0 && st.header_value_b < int(orientations.size()))
            s.orientation = st.header_value_b;
    }
    // Tiling cannot be requested here and goes through the tile width and height fields; both
    // statuses only tell the caller why the size was refused.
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

// Falls back on the handle's type while the driver has none, which is the case for a new file
// until Group 4 or bilevel is chosen.
int cals_get_format(CFILE& h) {
    return specs(h).data_type ? specs(h).data_type : h.data_type;
}

int cals_set_number_of_images(CFILE& h, int count) {
    if (count != 1) {
        fail(h, status::no_such_image, unit_info, __LINE__, "CALS pages");
        return 1;
    }
    return 0;
}

// Flushes before it answers, so content already written is handed on before a caller goes to the
// offset. The offset counts from the start of the image.
std::int64_t cals_get_image_offset(CFILE& h) {
    if (h.io_handle) h.io_handle->io_flush();
    return specs(h).data_offset;
}

// An image begun but not written to its last line never reaches the file: the Group 4 data goes
// out whole with the last line.
void cals_close(CFILE& h) {
    // Files opened only for reading need nothing here, and a handle without specs never got as far
    // as being set up.
    if (!h.specs || !h.may_write()) return;
    cals_specs& s = specs(h);
    // An incomplete page returns early, so neither the length nor the end marks below are written
    // for it.
    if (s.lines_started) {
        fail(h, status::write_failed, unit_put, __LINE__, "CALS image not complete");
        return;
    }
    if (s.tiled && s.tiles_written < tile_count(h)) {
        fail(h, status::write_failed, unit_put, __LINE__, "CALS tiles not complete");
        return;
    }
    if (s.tiled && h.io_handle &&
        h.io_handle->io_seek(0, SeekFrom::end) == 0) { // the length of the tiles' sequence
        // All bytes from data_offset to the end of the file belong to the tiles at this point,
        // which is why this comes before the two end bytes are appended. The length goes highest
        // byte first into the four bytes kept before data_offset: 70000 becomes 00 01 11 70.
        const std::uint64_t n = std::uint64_t(h.io_handle->io_tell() - h.header_offset - s.data_offset);
        const std::uint8_t length[4] = {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8),
                                        std::uint8_t(n)};
        if (seek_image(h, s.data_offset - 4) != 0 || h.io_handle->io_write(length, 1, 4) != 4)
            fail(h, status::write_failed, unit_put, __LINE__, "CALS tiles length");
    }
    if (s.raster_type == raster_type_2 && (h.flags & flag::header_exists) && h.io_handle) {
        const std::uint8_t end[2] = {0, 0}; // the end of the content portion of indefinite length
        if (h.io_handle->io_seek(0, SeekFrom::end) != 0 || h.io_handle->io_write(end, 1, 2) != 2)
            fail(h, status::write_failed, unit_put, __LINE__, "CALS document end");
    }
}

// Files read and files written share this table, so the functions must check the state of the
// handle themselves. Getline and Putline are the core's own; the similarly named Get_line and
// Put_line are this driver's raw line functions.
void install_slots(CFILE& h) {
    FormatSlots& f = h.slots;
    f.Gettile = cals_get_tile;
    f.Getrletile = cals_get_rle_tile;
    f.Puttile = cals_put_tile;
    f.Getline = getline_default;
    f.Get_line = cals_get_line;
    f.Getrleline = cals_get_rle_line;
    f.Putline = cfl_putline;
    f.Put_line = cals_put_line;
    f.Putrleline = cals_put_rle_line;
    f.Getlinefromtile = getlinefromtile_default;
    f.Get_hdr_data = cals_get_hdr_data;
    f.Set_hdr_data = cals_set_hdr_data;
    f.Get_stat = cals_get_stat;
    f.Set_stat = cals_set_stat;
    f.Get_format = cals_get_format;
    f.Wrt_hdr = cals_write_header;
    f.Seek = cals_seek;
    f.Set_number_of_images = cals_set_number_of_images;
    f.Randomize = no_line_table;
    f.Rewind = cals_rewind;
    f.Close = cals_close;
    f.Get_image_offset = cals_get_image_offset;
}

Detect detect(const DetectInput& in) {
    return cfl_is_cals(in.bytes) ? Detect::yes : Detect::no;
}

// The page description replaces what the text header gave for size, orientation and density. One
// page is reported whatever the document says; a larger count only sets the multi_image flag.
void take_page(CFILE& h, cals_specs& s, const OdaPageIn& page, std::int64_t start) {
    s.width = page.width, s.height = page.height;
    s.orientation = page.orientation;
    s.density = page.density;
    s.spacing_ratio = page.spacing_ratio;
    s.data_type = page.data_type;
    s.document_reference = page.document_reference;
    s.user_visible_name = page.user_visible_name;
    s.user_readable_comments = page.user_readable_comments;
    s.version = version_older;
    s.page_count = 1;
    if (page.page_count > 1) h.flags |= flag::multi_image;
    s.data_offset = start + std::int64_t(page.consumed);
}

// A tiled page: where each tile's content lies, found once by walking the tiles' headers (tiles
// of types 0 and 1 have none). A walk cut short leaves the later tiles unreadable.
bool read_tile_index(CFILE& h, cals_specs& s, const OdaPageIn& page, std::int64_t start, std::int64_t size) {
    take_page(h, s, page, start);
    s.tiled = true;
    const std::int64_t across = (s.width + tile_side - 1) / tile_side,
                       down = (s.height + tile_side - 1) / tile_side;
    const std::int64_t tiles = across * down;
    // Bounds the work and memory a stated page size can ask for, and makes sure that a type list,
    // if there is one, covers every tile.
    if (tiles > (1 << 20) || (!page.tile_types.empty() && std::int64_t(page.tile_types.size()) < tiles)) {
        fail(h, status::bad_header, unit_open, __LINE__, "CALS tile list");
        return false;
    }
    s.tile_types.assign(page.tile_types.begin(), page.tile_types.end());
    s.tile_data.assign(std::size_t(tiles), {-1, 0});
    std::int64_t at = s.data_offset;
    std::uint8_t head[16];
    const auto peek = [&](std::int64_t pos, std::size_t& got) {
        got = seek_image(h, pos) == 0 ? h.io_handle->io_read(head, 1, sizeof head) : 0;
        return got;
    };
    std::size_t got = 0;
    // The tiles may be wrapped in a sequence, whose header is stepped over. 30 84 and four length
    // bytes skip 2 + 4 = 6 bytes; 30 80, with no stated length, skips 2.
    if (peek(at, got) >= 2 && head[0] == 0x30) at += 2 + (head[1] & 0x80 ? head[1] & 0x7F : 0);
    for (std::int64_t t = 0; t < tiles; ++t) {
        const std::uint8_t type = s.tile_types.empty() ? tile_group4 : s.tile_types[std::size_t(t)];
        if (type == tile_white || type == tile_black) continue;
        std::size_t n = 0;
        std::uint64_t length = 0;
        // The start and length must lie within the file and fit the 32-bit words of the tile
        // packet. A tile's place is known only from the ones before it, so the first bad header
        // ends the walk, and the open still succeeds with the tiles found.
        if (peek(at, got) < 2 || !oda_content_header(std::span<const std::uint8_t>(head, got), n, length) ||
            length > std::uint64_t(size - at) || at + std::int64_t(n) - s.data_offset > largest_tile_start ||
            length > largest_tile_start)
            break;
        s.tile_data[std::size_t(t)] = {at + std::int64_t(n), length};
        at += std::int64_t(n) + std::int64_t(length);
    }
    return true;
}

// A page that does not give its number of lines: the code is decoded once, up to its end, and the
// lines found are the height.
bool count_lines(CFILE& h, cals_specs& s) {
    // Runs are held as 16-bit numbers, so a wider line could not be stored.
    if (s.width > 0xFFFF || !h.line_state) {
        fail(h, status::bad_header, unit_open, __LINE__, "CALS page size");
        return false;
    }
    const std::int32_t width = h.width, height = h.height;
    h.width = s.width;
    // The decoder needs some height to stop at, so the most lines the code could hold is used: 100
    // bytes allow 801. The cap of 1048576 bounds the work.
    h.height = std::int32_t(std::min<std::uint64_t>(s.raster_length * 8 + 1, 1 << 20)); // a line takes a bit
    const bool positioned = seek_image(h, s.raster_start) == 0;
    if (positioned) citg4_decode_strip(h); // a code that ends early keeps the lines before
    const std::size_t lines = h.line_state->sink.line_starts.size();
    // The handle gets its size back whatever happened, and the status is cleared because running
    // out of code before the assumed height is expected here.
    h.width = width, h.height = height;
    h.status = 0;
    if (!positioned || lines == 0) {
        fail(h, status::bad_header, unit_open, __LINE__, "CALS page without lines");
        return false;
    }
    s.height = int(lines);
    // Tells fetch_line not to seek and decode again; the lines found by counting are the ones it
    // will hand out.
    h.line_state->decoding_pending = false; // the lines are held
    return true;
}

// The document of a Type II file from `start`: the page's description, and where its raster
// content lies.
bool read_document(CFILE& h, cals_specs& s, std::int64_t start) {
    const std::int64_t size =
        h.io_handle->io_seek(0, SeekFrom::end) == 0 ? h.io_handle->io_tell() - h.header_offset : 0;
    // Reads at most 1 MiB, which has to contain the descriptors and, for an untiled page, the
    // header of the raster content. The raster itself may reach beyond it.
    const std::int64_t n = std::min<std::int64_t>(size - start, largest_document);
    std::vector<std::uint8_t> b(std::size_t(std::max<std::int64_t>(n, 0)));
    if (n <= 0 || seek_image(h, start) != 0 || h.io_handle->io_read(b.data(), 1, b.size()) != b.size()) {
        fail(h, status::read_failed, unit_open, __LINE__, "CALS document");
        return false;
    }
    OdaPageIn page;
    if (oda_read_descriptors(b, page) != 0) {
        fail(h, status::bad_header, unit_open, __LINE__, "CALS document");
        return false;
    }
    std::size_t head = 0;
    std::uint64_t length = 0;
    // Tiles have a content header each, so this branch comes before the search for a single one.
    if (page.tiled) {
        if (page.width <= 0 || page.height <= 0) {
            fail(h, status::bad_header, unit_open, __LINE__, "CALS tiled page");
            return false;
        }
        return read_tile_index(h, s, page, start, size);
    }
    if (page.width <= 0 || page.height <= 0 ||
        !oda_content_header(std::span<const std::uint8_t>(b).subspan(page.consumed), head, length)) {
        fail(h, status::bad_header, unit_open, __LINE__, "CALS raster content");
        return false;
    }
    take_page(h, s, page, start);
    s.raster_start = s.data_offset + std::int64_t(head);
    // A content longer than the file is cut to what is there. Group 4 code may go on with that,
    // while uncoded bits must be complete, as checked next.
    s.raster_length =
        std::min<std::uint64_t>(length, std::uint64_t(std::max<std::int64_t>(0, size - s.raster_start)));
    if (s.data_type == data_type::bilevel &&
        std::uint64_t((s.width + 7) / 8) * std::uint64_t(s.height) > s.raster_length) {
        fail(h, status::read_failed, unit_open, __LINE__, "CALS raster content");
        return false;
    }
    if (h.line_state)
        h.line_state->coded_data_end = h.header_offset + s.raster_start + std::int64_t(s.raster_length);
    if (!page.lines_given && s.data_type == data_type::ccitt_g4) return count_lines(h, s);
    return true;
}

// Finds the layout, reads the text header or the document, and copies the result to the handle
// only after the checks on the page have passed. Returns true on success, whereas the open for
// writing returns 0.
bool cfl_open_cals(CFILE& h, std::string_view, bool) {
    h.status = 0;
    h.specs = std::make_unique<cals_specs>();
    cals_specs& s = specs(h);
    // Must come before the document is read, since read_document and count_lines work on
    // h.line_state.
    if (cfl_init_line_state(h) != 0) return false;
    std::vector<std::uint8_t> header(header_bytes);
    if (!h.io_handle || seek_image(h, 0) != 0 ||
        h.io_handle->io_read(header.data(), 1, record_bytes) != record_bytes) {
        fail(h, status::read_failed, unit_open, __LINE__, "CALS header");
        return false;
    }
    const std::string_view first(reinterpret_cast<const char*>(header.data()), record_bytes);
    std::int64_t document_start = std::int64_t(header_bytes);
    if (first.starts_with("specversion:")) {
        s.variant = 'B';
    } else if (first.starts_with("srcdocid:")) {
        s.variant = 'A';
    } else if (header[0] == oda_profile_tag) {
        s.variant = ' '; // a bare document stream
        s.raster_type = raster_type_2;
        document_start = 0;
    } else {
        fail(h, status::read_failed, unit_open, __LINE__, "CALS header");
        return false;
    }
    if (s.variant != ' ') {
        if (h.io_handle->io_read(header.data() + record_bytes, 1, header_bytes - record_bytes) !=
            header_bytes - record_bytes) {
            fail(h, status::read_failed, unit_open, __LINE__, "CALS header");
            return false;
        }
        if (read_text_header(h, s, header) != 0) return false;
    }
    if (s.raster_type == raster_type_2 && !read_document(h, s, document_start)) return false;
    if (s.raster_type == raster_type_1) s.data_offset = std::int64_t(header_bytes);
    if (s.width > 0xFFFF) {
        fail(h, status::bad_image_size, unit_open, __LINE__, "CALS width");
        return false;
    }
    if (s.raster_type == raster_type_1) {
        s.data_type = data_type::ccitt_g4;
        s.version = version_default;
        s.page_count = 1;
    }
    h.width = s.width, h.height = s.height;
    h.bands = 1, h.bits = 1;
    h.data_type = s.data_type;
    h.standard = standard::cals;
    h.compression = ccitt_kind, h.compression_param = ccitt_group4_variant;
    h.colour_table_bits = 0;
    h.active_overview = -2;
    h.flags &= ~flag::lsb_first;
    if (s.tiled) {
        h.flags |= flag::tiled | flag::whole_tile_rows;
        // Order matters: the tiling and the data type are set, the counts follow from them, the
        // packet is sized by the counts, and only then can tile places be recorded in it.
        if (cfl_set_tiling(h, tile_side, tile_side) != 0) return false;
        update_tile_counts(h);
        if (cal_init_tile_pkt(h) != 0) return false;
        for (std::size_t t = 0; t < s.tile_data.size(); ++t)
            if (s.tile_data[t].first >= 0)
                record_tile(h, int(t), std::uint32_t(s.tile_data[t].first - s.data_offset),
                            std::uint32_t(s.tile_data[t].second));
        // From here on the packet is the one record of where tiles lie, and tile_location reads
        // from it.
        s.tile_data.clear();
        s.tile_data.shrink_to_fit();
    }
    install_slots(h);
    return true;
}

// Prepares a new layout B file with preset texts and writes nothing; the header goes out through
// the Wrt_hdr slot once the caller has set its fields.
int cfl_open_cals_w(CFILE& h) {
    h.status = 0;
    if (cfl_init_line_state(h) != 0) return 1;
    h.flags &= ~flag::lsb_first;
    h.specs = std::make_unique<cals_specs>();
    cals_specs& s = specs(h);
    s.variant = 'B';
    preset_texts(s);
    s.width = std::max(0, h.width), s.height = std::max(0, h.height);
    if (h.io_handle) h.io_handle->io_rewind();
    h.standard = standard::cals;
    h.active_overview = -1;
    // Any other type on the handle leaves s.data_type at 0, so the caller has to choose one before
    // the header can be written.
    if (h.data_type == data_type::ccitt_g4) s.data_type = h.data_type;
    install_slots(h);
    return 0;
}

} // namespace

// Accepts the same three beginnings as cfl_open_cals. Fewer bytes than a key cannot match it, and
// an empty span gives false.
bool cfl_is_cals(std::span<const std::uint8_t> first_bytes) {
    const std::string_view b(reinterpret_cast<const char*>(first_bytes.data()), first_bytes.size());
    return b.starts_with("srcdocid:") || b.starts_with("specversion:") ||
           (!b.empty() && std::uint8_t(b[0]) == oda_profile_tag);
}

const FormatDriver& cals_driver() {
    // Built on the first call and shared by all later ones, so the reference stays valid until the
    // program ends.
    static const FormatDriver driver{
        .name = "CALS",
        .standard = standard::cals,
        .detect = detect,
        .open_read = cfl_open_cals,
        .open_write = cfl_open_cals_w,
    };
    return driver;
}

} // namespace cfl
