/*
 * Opens ARC raster products by way of the description files named after the image, and then serves
 * tiles from the image file itself. Detection and open_read both classify the first 1,024 bytes
 * with cfl_is_arc, and open_read passes the name to cfl_open_adrg or cfl_open_asrp. These parse
 * the tile grid and tile index into an ArcSpecs owned by the handle, and finish_open then opens
 * the image, sets the handle's size and tiling and installs the slots. A tile read takes its tile
 * number from current_line, looks the tile up in the index and moves on by one when it succeeds.
 * The specs must therefore be complete before finish_open runs, and the slots work only on a
 * handle whose specs are an ArcSpecs.
 */
#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "CFL/ADRG/adrg.hpp"
#include "CFL/CORE/header.hpp"
#include "CFL/CORE/lines.hpp"
#include "CFL/CORE/tiles.hpp"

namespace cfl {
namespace {

// Passed to fail() with the line number, to tell which part of the driver reports an error.
constexpr std::string_view unit_adrg_open = "CFL/ADRE/adropen";
constexpr std::string_view unit_adrg_tiles = "CFL/ADRE/adrgetti";
constexpr std::string_view unit_adrg_info = "CFL/ADRE/adrinfo";
constexpr std::string_view unit_asrp_open = "CFL/asrp/asropen";
constexpr std::string_view unit_asrp_tiles = "CFL/asrp/asrgetti";
constexpr std::string_view unit_asrp_info = "CFL/asrp/asrinfo";

constexpr std::uint8_t field_terminator = 0x1E;
constexpr std::uint8_t unit_terminator = 0x1F;
constexpr std::uint32_t tile_side = 128;
// One colour plane of a 128 x 128 tile, 16,384 bytes. It is also the return value of a successful
// ADRG tile read.
constexpr std::int64_t plane_bytes = std::int64_t{tile_side} * tile_side;
// Description files are held whole in memory, so this bounds the allocation at 64 MiB.
constexpr std::int64_t largest_description = 64 << 20;
// A grid of two three-digit numbers has at most 999 x 999 = 998,001 tiles, which stays below this
// limit of 1,048,576.
constexpr std::int64_t largest_tile_count = 1 << 20;
constexpr std::int64_t asrp_default_record = 1 << 20;
constexpr std::int64_t asrp_header_offset = 4095;
constexpr std::int64_t asrp_uncoded_base = 8192;
constexpr std::int64_t adrg_base_colour = 2048;
constexpr std::int64_t adrg_base_grey = 512;
// The two pairs of kinds share the values 1 and 2, so a kind has meaning only within its own
// family: kind_adrg and kind_asrp compare equal.
constexpr int kind_adrg = 1, kind_adri = 2;
constexpr int kind_asrp = 1, kind_usrp = 2;

// ---- Names --------------------------------------------------------------------------------------

std::size_t last_component_start(std::string_view n) {
    // Both separators count. A name without one is a last component from its first character on.
    const std::size_t slash = n.find_last_of("/\\");
    return slash == std::string_view::npos ? 0 : slash + 1;
}

std::string lower(std::string s) {
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Where an extension occurs in the last component: upper case first, then lower.
struct Found {
    std::size_t at = 0;
    bool lower_case = false;
};
// The lower_case flag records how the image's extension is written, so that the names derived for
// its side files follow it. An extension in mixed case, such as ".Img", matches neither form and
// gives nullopt.
std::optional<Found> find_in_name(std::string_view n, std::string_view upper) {
    const std::size_t start = last_component_start(n);
    const std::string_view last = n.substr(start);
    if (const std::size_t at = last.find(upper); at != std::string_view::npos)
        return Found{start + at, false};
    const std::string low = lower(std::string(upper));
    if (const std::size_t at = last.find(low); at != std::string_view::npos) return Found{start + at, true};
    return std::nullopt;
}

// The name with its last `count` characters replaced; empty when they reach past the last component.
std::string replace_end(std::string_view n, std::size_t count, std::string_view by, bool lower_case) {
    // The first test keeps the subtraction from wrapping, the second keeps the cut out of the
    // folder part. "MAP02.IMG" with 6 characters replaced by "01.GEN" gives "MAP01.GEN", while
    // "d/a.IMG" is refused because the cut would start at the slash.
    if (n.size() < count || n.size() - count < last_component_start(n)) return {};
    return std::string(n.substr(0, n.size() - count)) +
           (lower_case ? lower(std::string(by)) : std::string(by));
}

// Whether the text occurs in the name's last component, ignoring case (a lower-case image name
// still matches the upper-case name its description gives).
bool occurs_in_name(std::string_view n, std::string_view text) {
    const std::string last = lower(std::string(n.substr(last_component_start(n))));
    std::string t = lower(std::string(text));
    // Names in the records can be padded with blanks, which the file name does not have.
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    // An empty text must not match: find() would report it at position 0, and the search through
    // the records would stop at the first one.
    return !t.empty() && last.find(t) != std::string::npos;
}

// The side file as derived, or else a file of the same folder whose name differs only in case.
std::string find_side_file(const std::string& name) {
    namespace fs = std::filesystem;
    // With an error code, a folder that cannot be opened gives an empty iteration instead of an
    // exception. The name then comes back unchanged, and the caller's attempt to open it reports
    // the failure.
    std::error_code ec;
    if (fs::is_regular_file(name, ec)) return name;
    const fs::path p(name);
    const fs::path folder = p.has_parent_path() ? p.parent_path() : fs::path(".");
    const std::string want = lower(p.filename().string());
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (lower(e.path().filename().string()) == want) return e.path().string();
    return name;
}

// Loads a side file into `out`, or records the failure on the handle and returns false. The
// cursors made later only point into this vector, so it has to outlive them and must not be
// resized while they are in use.
bool read_whole(CFILE& h, const std::string& name, std::vector<std::uint8_t>& out, std::string_view unit) {
    std::unique_ptr<Stream> s = cfl_use_stdio_io(find_side_file(name), FileMode::read);
    if (!s || s->io_seek(0, SeekFrom::end) != 0) {
        fail(h, status::read_failed, unit, __LINE__, "ARC description file");
        return false;
    }
    // The position after seeking to the end is the size. An empty file is refused here, so the
    // parsers start with at least one byte.
    const std::int64_t size = s->io_tell();
    if (size <= 0 || size > largest_description) {
        fail(h, status::read_failed, unit, __LINE__, "ARC description file size");
        return false;
    }
    out.resize(std::size_t(size));
    s->io_rewind();
    if (s->io_read(out.data(), 1, out.size()) != out.size()) {
        fail(h, status::read_failed, unit, __LINE__, "ARC description file");
        return false;
    }
    return true;
}

// ---- Interchange records --------------------------------------------------------------------------

// A read position in a description file held whole.
struct Cursor {
    // A view, not a copy: the bytes belong to the caller's vector.
    std::span<const std::uint8_t> b;
    std::size_t pos = 0;

    /// The decimal number of a fixed span (leading blanks allowed); -1 when the span is not whole in
    /// the data or holds no digit.
    std::int64_t number(std::size_t at, std::size_t n) const {
        // Written as a subtraction after the first test, so that a position far past the end
        // cannot overflow the sum.
        if (at > b.size() || n > b.size() - at) return -1;
        std::size_t i = at;
        while (i < at + n && b[i] == ' ')
            ++i;
        if (i == at + n || !std::isdigit(b[i])) return -1;
        std::int64_t v = 0;
        // Stops at the first character that is no digit, so "12 " reads as 12, just as " 12" does.
        // The longest span read in this driver is 11 characters, which fits easily in 64 bits.
        for (; i < at + n && std::isdigit(b[i]); ++i)
            v = v * 10 + (b[i] - '0');
        return v;
    }
    /// Up to `max` digits at the position; a non-digit ends the number and stays. -1 at the end.
    std::int64_t digits(std::size_t max) {
        // Unlike number(), this moves the position and skips no blanks. Standing on a character
        // that is no digit, it returns 0 without moving, and in a tile index 0 means an absent
        // tile.
        if (pos >= b.size()) return -1;
        std::int64_t v = 0;
        for (std::size_t k = 0; k < max && pos < b.size() && std::isdigit(b[pos]); ++k)
            v = v * 10 + (b[pos++] - '0');
        return v;
    }
    // A span that runs past the end comes back shorter, or empty, instead of failing. The
    // comparisons made with the result then simply do not match.
    std::string text(std::size_t at, std::size_t n) const {
        if (at > b.size()) return {};
        n = std::min(n, b.size() - at);
        return std::string(reinterpret_cast<const char*>(b.data()) + at, n);
    }
    /// The start of the field after the one holding p: past the first terminator and every
    /// terminator that follows it.
    static std::optional<std::size_t> next_field(std::span<const std::uint8_t> b, std::size_t p) {
        // Empty fields cannot be seen this way, because a run of terminators counts as one. In
        // "AB", 0x1E, 0x1F, "CD" a start at 0 gives 4, the position of the C. A start on a
        // terminator skips just the run it stands in.
        while (p < b.size() && b[p] != field_terminator && b[p] != unit_terminator)
            ++p;
        while (p < b.size() && (b[p] == field_terminator || b[p] == unit_terminator))
            ++p;
        if (p >= b.size()) return std::nullopt;
        return p;
    }
};

// The leader of the record starting at `start`: its length and field-area base. Every record must
// have a length beyond its leader and a base inside it, so that a walk always moves on.
bool leader_at(const Cursor& c, std::size_t start, std::int64_t& length, std::int64_t& base) {
    // The length is the first five characters of the leader and the base the five from offset 12.
    // number() gives -1 for a damaged one, which the range tests below refuse.
    length = c.number(start, 5);
    base = c.number(start + 12, 5);
    // The length is tested first, so it is positive by the time it is converted to an unsigned
    // size. A record may claim one byte more than the data holds.
    return length > 24 && base >= 24 && base < length && start + std::size_t(length) <= c.b.size() + 1;
}

// Skips k records from the position, then stands past the record identifier of the next one.
bool skip_records(CFILE& h, Cursor& c, int k, std::int64_t& length, std::int64_t& base,
                  std::string_view unit) {
    // Skipped records need just a positive length; the full test of the leader is made on the
    // record where the walk stops. With k = 0 the call reads the leader at the current position.
    for (int i = 0; i < k; ++i) {
        const std::int64_t len = c.number(c.pos, 5);
        if (len <= 0) return fail(h, status::read_failed, unit, __LINE__, "ARC record"), false;
        c.pos += std::size_t(len);
    }
    const std::size_t start = c.pos;
    if (!leader_at(c, start, length, base))
        return fail(h, status::read_failed, unit, __LINE__, "ARC record"), false;
    // Six bytes past the base. The search loops in cfl_open_adrg take the same base + 6 off again
    // to get back to the record's start, so the two must change together.
    c.pos = start + std::size_t(base) + 6;
    return true;
}

// The tile grid and index at the position: rows and columns, the index flag, then the entries.
bool read_tile_index(CFILE& h, Cursor& c, int data_type, std::int64_t& rows, std::int64_t& cols,
                     std::vector<std::int32_t>& index, std::string_view unit) {
    // Three characters each, so neither can exceed 999 and their product is safe to allocate
    // below.
    rows = c.number(c.pos, 3);
    cols = c.number(c.pos + 3, 3);
    if (rows <= 0 || cols <= 0) return fail(h, status::read_failed, unit, __LINE__, "ARC tile grid"), false;
    c.pos += 6 + 29;
    if (c.pos >= c.b.size()) return fail(h, status::read_failed, unit, __LINE__, "ARC tile grid"), false;
    const std::uint8_t flag = c.b[c.pos++];
    // Starts as all zeros. A flag that is neither Y nor N leaves it so, and every tile then counts
    // as absent.
    index.assign(std::size_t(rows * cols), 0);
    if (flag == 'Y') {
        // The gap before the entries depends on the product, which is why the data type must be
        // known before this call. The parameter hides the name data_type for plain use, but a name
        // in front of :: is looked up without regard to variables.
        c.pos += data_type == data_type::rgb_compressed ? 47 : 17;
        for (std::int32_t& e : index) {
            // Entries are five digits each with no separator between them.
            const std::int64_t v = c.digits(5);
            if (v < 0) return fail(h, status::read_failed, unit, __LINE__, "ARC tile index"), false;
            e = std::int32_t(v);
        }
    } else if (flag == 'N') {
        // Without a stored index the tiles lie in order, and entries count from 1 because 0 stands
        // for an absent tile.
        for (std::size_t i = 0; i < index.size(); ++i)
            index[i] = std::int32_t(i + 1);
    }
    return true;
}

// ---- The records on the handle ------------------------------------------------------------------

struct ArcSpecs : DriverSpecs {
    // Chooses between the two families wherever the slots are shared, such as the error texts and
    // the colour table fields.
    bool asrp = false;
    int data_type = data_type::bytes;
    std::int64_t tiles_across = 0, tiles_down = 0;
    std::uint32_t tile_width = tile_side, tile_height = tile_side;
    // One entry per tile number; 0 or less means the tile is absent. For ADRG and ADRI an entry is
    // the tile's place in the file counted from 1. For run-length coded ASRP and USRP it is a byte
    // position to which header_offset is added, and for uncoded ones it is multiplied by the
    // tile's size.
    std::vector<std::int32_t> index;
    // The highest colour index found plus one, not the number of records read; 0 means there is no
    // table.
    int colour_entries = 0;
    // ASRP and USRP.
    int product = 0;
    // The coding of the tiles: count_bits is 0 for uncoded tiles, else the width of a run's count,
    // 4 or 8; pixel_bits is 0 or 8.
    int count_bits = 0, pixel_bits = 8;
    std::int64_t header_offset = 0;
    std::string base_name;
};

// The cast is unchecked. Both open functions put an ArcSpecs on the handle before anything else,
// so the parsers and the slots can rely on it.
ArcSpecs& specs(CFILE& h) {
    return static_cast<ArcSpecs&>(*h.specs);
}

std::int64_t tile_count(const ArcSpecs& s) {
    return s.tiles_across * s.tiles_down;
}

// ---- Slots --------------------------------------------------------------------------------------

// The position is a line for line reads and a tile index for tile reads (the core's tile rows); both
// stay within the image.
int arc_seek(CFILE& h, int t) {
    ArcSpecs& s = specs(h);
    // The larger of the two limits applies, since the call cannot tell a line from a tile. An
    // image of 4 x 4 tiles is 512 lines high, so 511 passes here although there are 16 tiles; the
    // tile reads test their own, tighter range.
    if (t >= std::max<std::int64_t>(tile_count(s), h.height)) {
        fail(h, status::past_end, s.asrp ? unit_asrp_info : unit_adrg_info, __LINE__,
             s.asrp ? "CFL_asrp_seek" : "cdras_seek");
        return 1;
    }
    h.current_line = std::max(0, t); // each tile read positions the file itself
    return 0;
}

void arc_rewind(CFILE& h) {
    h.current_line = 0;
}

// Fills the given buffers of an absent tile with zeros.
void absent_tile(Bands bands, int n, std::size_t bytes, std::int32_t* present) {
    // `present` gets 0 for an absent tile, against -1 for a stored one. An absent tile is no
    // failure: the tile readers still return its full size.
    if (present) *present = 0;
    for (int p = 0; p < n && std::size_t(p) < bands.size(); ++p)
        if (bands[std::size_t(p)]) std::memset(bands[std::size_t(p)], 0, bytes);
}

// Reads the tile at current_line, one buffer per colour plane, and returns the bytes of a plane,
// or 0 on failure. A failed read leaves current_line where it was.
int adrg_gettile(CFILE& h, int n, Bands bands, std::int32_t* present) {
    ArcSpecs& s = specs(h);
    const int t = h.current_line;
    if (t < 0 || t >= tile_count(s)) {
        fail(h, status::past_end, unit_adrg_tiles, __LINE__, "Adre gettile");
        return 0;
    }
    if (n != 1 && n != 3) {
        fail(h, status::unsupported, unit_adrg_tiles, __LINE__, "Gettile");
        return 0;
    }
    const int planes = s.data_type == data_type::rgb_compressed ? 3 : 1;
    const std::int32_t e = s.index[std::size_t(t)];
    if (e <= 0) {
        absent_tile(bands, std::min(n, planes), std::size_t(plane_bytes), present);
    } else {
        // The tiles follow a header whose size depends on the product, and the three planes of a
        // colour tile lie one after the other.
        const std::int64_t base = planes == 3 ? adrg_base_colour : adrg_base_grey;
        // Entry 1 of a colour image lies at 2048, entry 2 at 2048 + 3 x 16,384 = 51,200. The sum
        // is made in 64 bits, as an entry of five digits can lie beyond 4 GB.
        const std::int64_t at = base + planes * std::int64_t(e - 1) * plane_bytes;
        if (!h.io_handle || h.io_handle->io_seek(at, SeekFrom::start) != 0) {
            fail(h, status::read_failed, unit_adrg_tiles, __LINE__, "ADRG tile");
            return 0;
        }
        for (int p = 0; p < planes; ++p) {
            // A plane that was not asked for, or has no buffer, is stepped over, so that the next
            // plane is still read from its own place.
            std::uint8_t* into = p < n && std::size_t(p) < bands.size() ? bands[std::size_t(p)] : nullptr;
            const bool ok =
                into ? h.io_handle->io_read(into, 1, std::size_t(plane_bytes)) == std::size_t(plane_bytes)
                     : h.io_handle->io_seek(plane_bytes, SeekFrom::current) == 0;
            if (!ok) {
                fail(h, status::read_failed, unit_adrg_tiles, __LINE__, "ADRG tile");
                return 0;
            }
        }
        if (present) *present = -1;
    }
    ++h.current_line;
    return int(plane_bytes);
}

// Expands runs into `out` until `pixels` are filled; false when the file ends first. The caller
// has already placed the file at the tile's first run.
bool decode_runs(CFILE& h, const ArcSpecs& s, std::uint8_t* out, std::size_t pixels) {
    const std::size_t row = s.tile_width;
    std::size_t filled = 0;
    const auto next = [&](int& v) {
        v = h.io_handle->io_getc();
        return v >= 0;
    };
    const auto put = [&](int count, int value, bool keep_in_row) {
        std::size_t n = std::size_t(count);
        // With 4-bit counts a run stops at the end of its row and the surplus is dropped. The
        // second limit holds for both codings and keeps a damaged count from writing past the
        // tile.
        if (keep_in_row) n = std::min(n, row - filled % row);
        n = std::min(n, pixels - filled);
        std::memset(out + filled, value, n);
        filled += n;
    };
    while (filled < pixels) {
        // Pairs of a count byte and a value byte; these runs may continue into the next row.
        if (s.count_bits == 8) {
            int c = 0, v = 0;
            if (!next(c) || !next(v)) return false;
            put(c, v, false);
            continue;
        }
        // Two runs are packed into three bytes: count, value, count, value with 4, 8, 4 and 8
        // bits. The bytes 3A B2 07 give three pixels of AB and then two of 07. The third byte is
        // read only when the second run is used.
        int b1 = 0, b2 = 0;
        if (!next(b1) || !next(b2)) return false;
        // Noted before the first run, because standing at the start of a row does not tell whether
        // that run has just completed one. A first count of 0 at a row's start leaves the row
        // number unchanged, so the second run still counts.
        const std::size_t row_before = filled / row;
        put(b1 >> 4, (b1 & 0xF) << 4 | b2 >> 4, true);
        const int second = b2 & 0xF;
        // A row completed by the first run drops the second count; a second count of 0 is none.
        if (filled >= pixels || (filled % row == 0 && filled / row != row_before) || second == 0) continue;
        int b3 = 0;
        if (!next(b3)) return false;
        put(second, b3, true);
    }
    return true;
}

// Reads the tile at current_line as colour indices into the first buffer and returns its pixel
// count, or 0 on failure. As with ADRG, current_line moves on only after success.
int asrp_gettile(CFILE& h, int n, Bands bands, std::int32_t* present) {
    ArcSpecs& s = specs(h);
    const int t = h.current_line;
    if (t < 0 || t >= tile_count(s)) {
        fail(h, status::past_end, unit_asrp_tiles, __LINE__, "Adre gettile");
        return 0;
    }
    if (bands.empty()) {
        fail(h, status::no_buffer, unit_asrp_tiles, __LINE__, "Gettile");
        return 0;
    }
    const std::size_t pixels = std::size_t(s.tile_width) * s.tile_height;
    // Assumed stored until the index says otherwise; absent_tile sets it back to 0.
    if (present) *present = -1;
    std::uint8_t* out = bands[0];
    const std::int32_t e = s.index[std::size_t(t)];
    if (e <= 0) {
        absent_tile(bands, 1, pixels, present);
    } else if (s.count_bits != 0) {
        // An entry of 1 in an ASRP file reads from byte 1 + 4095 = 4096; for USRP the offset is 0
        // and the entry is the position itself.
        if (!h.io_handle || h.io_handle->io_seek(e + s.header_offset, SeekFrom::start) != 0) {
            fail(h, status::read_failed, unit_asrp_tiles, __LINE__, "ASRP tile");
            return 0;
        }
        if (out) {
            // Cleared first, so that a tile whose pixel bits are 0 comes out as zeros; runs are
            // decoded only for 8-bit pixels.
            std::memset(out, 0, pixels);
            if (s.pixel_bits == 8 && !decode_runs(h, s, out, pixels)) {
                fail(h, status::read_failed, unit_asrp_tiles, __LINE__, "ASRP tile");
                return 0;
            }
        }
    } else {
        if (s.pixel_bits != 8) {
            fail(h, status::unsupported, unit_asrp_tiles, __LINE__, "ASRP pixel bits");
            return 0;
        }
        const std::int64_t at = std::int64_t(e) * std::int64_t(pixels) + asrp_uncoded_base;
        if (out && (!h.io_handle || h.io_handle->io_seek(at, SeekFrom::start) != 0 ||
                    h.io_handle->io_read(out, 1, pixels) != pixels)) {
            fail(h, status::read_failed, unit_asrp_tiles, __LINE__, "ASRP tile");
            return 0;
        }
    }
    // When a caller passes three buffers the indices are handed on for expansion into them. This
    // also happens for an absent tile, whose zeros are treated as index 0.
    if (out && n >= 3 && bands.size() >= 3 && bands[1] && bands[2])
        cfl_expand_line(h, out, bands[1], bands[2], int(pixels));
    ++h.current_line;
    return int(pixels);
}

// Answers the core's questions about header fields from the specs, as these products have no
// header of the library's own kind. Many fields have no counterpart here and get a fixed value.
int get_hdr_data(CFILE& h, int id, HdrValue& v) {
    ArcSpecs& s = specs(h);
    switch (id) {
    case field::matrix:
        v.doubles.assign(16, 0.0);
        return 0;
    case field::colour_table_type:
        v.integer = s.asrp && s.colour_entries > 0 ? 2 : 0;
        return 0;
    case field::colour_table_entries:
        v.integer = s.asrp ? s.colour_entries : 0;
        return 0;
    case field::packet_length:
    case field::header_value_a:
    case field::line_header_flag:
    case field::ratio:
    case field::overview_count:
    case field::overview_reduction:
    case field::spare_after_colour_table:
    case field::spare_after_packets:
    case field::particular_1:
        v.integer = 0;
        return 0;
    case field::header_value_b:
        v.integer = 4;
        return 0;
    case field::header_version:
        v.integer = 3;
        return 0;
    case field::tile_width:
        v.integer = h.tile_desc ? std::int32_t(h.tile_desc->tile_width) : 0;
        return 0;
    case field::tiles_across:
        v.integer = std::int32_t(s.tiles_across);
        return 0;
    case field::tiles_down:
        v.integer = std::int32_t(s.tiles_down);
        return 0;
    default:
        // An unknown field is no error: the value stays as the caller passed it.
        return 0;
    }
}

int get_stat(CFILE& h, cfl_stat& st) {
    ArcSpecs& s = specs(h);
    st.stat_width = h.width;
    st.stat_height = h.height;
    st.stat_data_type = s.data_type;
    st.stat_standard = h.standard;
    st.stat_bits = 8;
    st.stat_header_version = 4;
    st.header_value_b = 4;
    st.stat_tile_size = std::int32_t(s.tile_width);
    st.stat_tiles_across = std::int32_t(s.tiles_across);
    st.stat_tiles_down = std::int32_t(s.tiles_down);
    // For ADRG and ADRI the colour table members keep what the caller put there.
    if (s.asrp) {
        st.stat_vlt_type = 2;
        st.stat_vlt_entries = s.colour_entries;
    }
    return 0;
}

int asrp_get_vlt(CFILE& h, std::vector<cfl_vlt_entry>& out) {
    ArcSpecs& s = specs(h);
    if (s.colour_entries <= 0) {
        fail(h, status::no_colour_table, unit_asrp_info, __LINE__, "asrp getvlt");
        return 1;
    }
    // The caller gets 256 slots whatever the number of colours; those from colour_entries on stay
    // black.
    out.assign(256, {});
    for (std::size_t i = 0; i < 256; ++i) {
        out[i].slot = std::uint16_t(i);
        if (int(i) >= s.colour_entries || h.colour_table.size() < 768) continue;
        // The 8-bit components move into the high byte of 16 bits, so 255 becomes 65,280.
        out[i].red = std::uint16_t(h.colour_table[3 * i] << 8);
        out[i].green = std::uint16_t(h.colour_table[3 * i + 1] << 8);
        out[i].blue = std::uint16_t(h.colour_table[3 * i + 2] << 8);
    }
    return 0;
}

int get_format(CFILE& h) {
    return specs(h).data_type;
}

// Fills the slots in which this driver differs from the core, and takes the core's default
// routines for line reads. Get_vlt is set for ASRP and USRP alone, because the other products hold
// no colour table.
void install(CFILE& h, bool asrp) {
    FormatSlots& f = h.slots;
    f.Getline = getline_default;
    f.Getlinefromtile = getlinefromtile_default;
    f.Gettile = asrp ? asrp_gettile : adrg_gettile;
    f.Seek = arc_seek;
    f.Rewind = arc_rewind;
    f.Get_hdr_data = get_hdr_data;
    f.Get_stat = get_stat;
    f.Get_format = get_format;
    if (asrp) f.Get_vlt = asrp_get_vlt;
}

// The handle's description of the opened product.
bool finish_open(CFILE& h, const std::string& name, std::string_view unit) {
    ArcSpecs& s = specs(h);
    // Until here only the description files were parsed; this stream on the image itself stays
    // with the handle for the tile reads.
    h.io_handle = cfl_use_stdio_io(name, FileMode::read);
    if (!h.io_handle) {
        fail(h, status::read_failed, unit, __LINE__, "ARC image file");
        return false;
    }
    // Computed in 64 bits and compared before the conversion to the handle's 32-bit width and
    // height. An image's size is a whole number of tiles, so the padding of the last ones counts
    // as image.
    const std::int64_t w = s.tiles_across * s.tile_width, ht = s.tiles_down * s.tile_height;
    if (tile_count(s) <= 0 || tile_count(s) > largest_tile_count || w > 0x7FFFFFFF || ht > 0x7FFFFFFF) {
        fail(h, status::bad_image_size, unit, __LINE__, "ARC tile grid");
        return false;
    }
    h.width = std::int32_t(w);
    h.height = std::int32_t(ht);
    h.data_type = s.data_type;
    h.bands = s.data_type == data_type::bytes ? 1 : 3;
    h.bits = 8;
    h.current_line = 0;
    h.open_mode = open_mode::read;
    h.flags |= flag::tiled | flag::raw_file;
    h.compression = s.asrp ? 1 : 0;
    h.active_image = -1;
    h.active_overview = -1;
    // The tiling, the tile counts and the slots have to be in place before the rewind, which puts
    // a fully described handle at its start.
    if (cfl_set_tiling(h, s.tile_width, s.tile_height) != 0) return false;
    update_tile_counts(h);
    install(h, s.asrp);
    cfl_rewind(h);
    return true;
}

// ---- ADRG and ADRI ------------------------------------------------------------------------------

int product_kind(CFILE& h, const std::string& gen) {
    std::vector<std::uint8_t> b;
    if (!read_whole(h, gen, b, unit_adrg_open)) return 0;
    const Cursor c{b};
    const std::int64_t l = c.number(0, 5);
    if (l <= 0) return 0;
    const std::int64_t b1 = c.number(std::size_t(l) + 12, 5);
    if (b1 <= 0) return 0;
    // The start of the third record. The field area of the second is taken as 15 bytes without
    // reading that record's length: a first record of 500 bytes and a base of 50 give 565.
    const std::size_t p = std::size_t(l + b1 + 15);
    const std::int64_t b2 = c.number(p + 12, 5);
    if (b2 <= 0) return 0;
    // The product's name stands directly after the six-byte record identifier.
    const std::string type = c.text(p + std::size_t(b2) + 6, 4);
    return type == "ADRG" ? kind_adrg : type == "ADRI" ? kind_adri : 0;
}

// The extension decides which description file holds the grid and how far into it to go. Each
// branch leaves the rows, the columns and an index of rows x columns entries, which the common end
// passes to finish_open.
bool cfl_open_adrg(CFILE& h, const std::string& n) {
    auto s_owner = std::make_unique<ArcSpecs>();
    ArcSpecs& s = *s_owner;
    // Only the pointer moves, so the reference taken above stays valid while the handle owns the
    // specs.
    h.specs = std::move(s_owner);
    std::int64_t rows = 0, cols = 0, length = 0, base = 0;
    std::vector<std::uint8_t> b;
    // Sets the data type, on which the layout of the tile index depends, and then loads the file
    // into `b`. It has to run before a cursor is made on `b`.
    const auto kind_of = [&](const std::string& gen) {
        const int kind = product_kind(h, gen);
        if (kind == 0) {
            // Keeps the more exact error when product_kind has already reported one.
            if (h.status == 0) fail(h, status::bad_data, unit_adrg_open, __LINE__, "ARC product type");
            return false;
        }
        s.data_type = kind == kind_adrg ? data_type::rgb_compressed : data_type::bytes;
        return read_whole(h, gen, b, unit_adrg_open);
    };
    if (const auto ovr = find_in_name(n, ".OVR")) {
        // "MAP01.OVR" leads to "MAP01.GEN".
        const std::string gen = replace_end(n, 3, "GEN", ovr->lower_case);
        if (gen.empty() || !kind_of(gen)) return false;
        Cursor c{b};
        if (!skip_records(h, c, 2, length, base, unit_adrg_open)) return false;
        c.pos += 76;
        if (!read_tile_index(h, c, s.data_type, rows, cols, s.index, unit_adrg_open)) return false;
    } else if (const auto img = find_in_name(n, ".IMG")) {
        const std::string gen = replace_end(n, 6, "01.GEN", img->lower_case);
        if (gen.empty() || !kind_of(gen)) return false;
        Cursor c{b};
        if (!skip_records(h, c, 3, length, base, unit_adrg_open)) return false;
        // One general information file can describe several images, so the records are tried in
        // turn until one names this image. The leader test guarantees a length above 24, so every
        // round moves forward and the walk ends at the end of the data.
        for (;;) {
            // Undoes the step past the leader and identifier made by skip_records, because the
            // record's length counts from its start.
            const std::size_t start = c.pos - std::size_t(base) - 6;
            const std::string image = c.text(c.pos + 4, 9).substr(0, 8);
            c.pos += 13;
            if (occurs_in_name(n, image)) break;
            // The next record is reached from this one's start, whatever was read in it.
            // skip_records then needs to skip nothing and just reads the new leader.
            c.pos = start + std::size_t(length);
            if (c.pos >= b.size() || !skip_records(h, c, 0, length, base, unit_adrg_open)) {
                // Running off the end sets no error by itself, while a damaged leader has been
                // reported by skip_records already.
                if (h.status == 0 || c.pos >= b.size())
                    fail(h, status::read_failed, unit_adrg_open, __LINE__, "ADRG image record");
                return false;
            }
        }
        c.pos += 243;
        if (!read_tile_index(h, c, s.data_type, rows, cols, s.index, unit_adrg_open)) return false;
    } else if (find_in_name(n, ".CPH")) {
        // Colour patches need no description file: their grid is fixed at 4 x 4 tiles, a 512 x 512
        // image stored in order.
        s.data_type = data_type::rgb_compressed;
        rows = cols = 4;
        s.index.resize(16);
        for (std::size_t i = 0; i < 16; ++i)
            s.index[i] = std::int32_t(i + 1);
    } else if (const auto legend = find_in_name(n, ".L")) {
        s.data_type = data_type::rgb_compressed;
        // The two characters replaced below lie in front of the four-character extension, so six
        // must be there within the last component.
        if (n.size() < 6 || n.size() - 6 < last_component_start(n)) {
            fail(h, status::read_failed, unit_adrg_open, __LINE__, "ADRG legend name");
            return false;
        }
        std::string sou = n;
        // The legend's number is in its extension, while the source file carries it at the end of
        // its stem: "MAP01.L02" becomes "MAP02.L02" and then "MAP02.SOU".
        sou[sou.size() - 6] = n[n.size() - 2];
        sou[sou.size() - 5] = n[n.size() - 1];
        sou = replace_end(sou, 4, ".SOU", legend->lower_case);
        if (!read_whole(h, sou, b, unit_adrg_open)) return false;
        Cursor c{b};
        if (!skip_records(h, c, 2, length, base, unit_adrg_open)) return false;
        // The same walk as for the images above, but here the name starts right after the record
        // identifier.
        for (;;) {
            const std::size_t start = c.pos - std::size_t(base) - 6;
            const std::string image = c.text(c.pos, 8);
            c.pos += 8;
            if (occurs_in_name(n, image)) break;
            c.pos = start + std::size_t(length);
            if (c.pos >= b.size() || !skip_records(h, c, 0, length, base, unit_adrg_open)) {
                if (h.status == 0 || c.pos >= b.size())
                    fail(h, status::read_failed, unit_adrg_open, __LINE__, "ADRG legend record");
                return false;
            }
        }
        c.pos += 26;
        if (!read_tile_index(h, c, s.data_type, rows, cols, s.index, unit_adrg_open)) return false;
    } else {
        fail(h, status::read_failed, unit_adrg_open, __LINE__, "ARC name");
        return false;
    }
    s.tiles_across = cols;
    s.tiles_down = rows;
    // Covers ADRI as well; the two are told apart by the data type.
    h.standard = standard::adrg;
    return finish_open(h, n, unit_adrg_open);
}

// ---- ASRP and USRP ------------------------------------------------------------------------------

// The entry-map sizes of a record's leader.
struct EntryMap {
    int length = 0, position = 0, tag = 0;
};
// Takes single digits of the leader at offsets 20, 21 and 23. A missing character or one that is
// no digit gives -1, which matches none of the layouts tested for.
EntryMap entry_map(const Cursor& c, std::size_t start) {
    const auto digit = [&](std::size_t at) {
        return at < c.b.size() && std::isdigit(c.b[at]) ? c.b[at] - '0' : -1;
    };
    return {digit(start + 20), digit(start + 21), digit(start + 23)};
}

int ddr_kind(const Cursor& c) {
    // The product is recognised by the sizes in the descriptive record's leader, not by a name in
    // it. The two tests cannot both hold, as they want different position sizes.
    const EntryMap m = entry_map(c, 0);
    if (m.length == 4 && m.position == 4 && m.tag == 3) return kind_asrp;
    if (m.position == 3 && m.tag == 3) return kind_usrp;
    return 0;
}

// The image parameters at q: the grid, the tile's pixels and the coding.
bool read_image_parameters(CFILE& h, ArcSpecs& s, const Cursor& c, std::size_t q, bool lower_case,
                           bool& indexed) {
    const std::int64_t rows = c.number(q + 24, 3), cols = c.number(q + 27, 3);
    const std::int64_t ppc = c.number(q + 30, 3), ppr = c.number(q + 33, 3);
    // A tile side of 0 passes here and is refused in cfl_open_asrp with a status of its own.
    if (rows <= 0 || cols <= 0 || ppc < 0 || ppr < 0) {
        fail(h, status::read_failed, unit_asrp_open, __LINE__, "ASRP image parameters");
        return false;
    }
    const std::string coding = c.text(q + 39, 2);
    if (coding.size() < 2)
        return fail(h, status::read_failed, unit_asrp_open, __LINE__, "ASRP coding"), false;
    // The first character is the width of the counts and the second that of the pixels, so "48"
    // means 4-bit counts with 8-bit pixels and "08" uncoded 8-bit pixels.
    s.count_bits = coding[0] == '0' ? 0 : coding[0] == '4' ? 4 : coding[0] == '8' ? 8 : -1;
    s.pixel_bits = coding[1] == '0' ? 0 : coding[1] == '8' ? 8 : -1;
    if (s.count_bits < 0 || s.pixel_bits < 0)
        return fail(h, status::read_failed, unit_asrp_open, __LINE__, "ASRP coding"), false;
    s.base_name = c.text(q + 41, 12);
    if (lower_case) s.base_name = lower(s.base_name);
    indexed = c.text(q + 53, 1) == "Y";
    s.tiles_down = rows, s.tiles_across = cols;
    s.tile_width = std::uint32_t(ppc), s.tile_height = std::uint32_t(ppr);
    return true;
}

// The tile index from position p: entries of 11 characters, or tiles numbered in order.
bool read_asrp_index(CFILE& h, ArcSpecs& s, const Cursor& c, std::optional<std::size_t> p, bool indexed) {
    const std::int64_t n = s.tiles_across * s.tiles_down;
    // Tested before the index is allocated, and so ahead of the same test in finish_open.
    if (n <= 0 || n > largest_tile_count)
        return fail(h, status::read_failed, unit_asrp_open, __LINE__, "ASRP tile grid"), false;
    s.index.assign(std::size_t(n), 0);
    for (std::size_t i = 0; i < s.index.size(); ++i) {
        if (!indexed) {
            s.index[i] = std::int32_t(i + 1);
            continue;
        }
        // Entries follow each other without separators, so entry i starts 11 x i characters after
        // the first. An index that is announced but has no field gives -1 and fails like a damaged
        // entry.
        const std::int64_t v = p ? c.number(*p + 11 * i, 11) : -1;
        if (v < 0) return fail(h, status::read_failed, unit_asrp_open, __LINE__, "ASRP tile index"), false;
        // Eleven digits can exceed 32 bits; such an entry becomes the largest position instead of
        // wrapping to a negative one, which would read as absent.
        s.index[i] = std::int32_t(std::min<std::int64_t>(v, 0x7FFFFFFF));
    }
    return true;
}

bool parse_gen(CFILE& h, ArcSpecs& s, const Cursor& c, bool lower_case) {
    // Takes the line as an argument, so that the error names the test that failed and not this
    // lambda.
    const auto bad = [&](int line) {
        return fail(h, status::read_failed, unit_asrp_open, line, "ASRP general information"), false;
    };
    if (c.text(6, 1) != "D") return bad(__LINE__);
    const EntryMap m = entry_map(c, 0);
    // Two layouts are accepted, told apart by the leader's sizes; fixed distances further on
    // depend on which one it is.
    const bool a = m.length == 5 && m.position == 4 && m.tag == 3;
    const bool b = m.length >= 1 && m.length <= 9 && m.position == 3 && m.tag == 3;
    if (!a && !b) return bad(__LINE__);
    const std::int64_t base = c.number(12, 5);
    if (base <= 0) return bad(__LINE__);
    auto p = Cursor::next_field(c.b, std::size_t(base));
    if (!p) return bad(__LINE__);
    p = Cursor::next_field(c.b, *p);
    if (!p) return bad(__LINE__);
    p = Cursor::next_field(c.b, *p);
    if (!p) return bad(__LINE__);
    const std::size_t t = *p + (a ? 3 : 19);
    // Both layouts come to the same distance from the field's start: 3 + 71 + 20 and 19 + 55 + 20
    // are both 94. The search below then goes on to the field after that point, where the image
    // parameters begin.
    const std::size_t after = t + (a ? 71 : 55) + 20;
    const auto q = Cursor::next_field(c.b, after);
    if (!q) return bad(__LINE__);
    bool indexed = false;
    if (!read_image_parameters(h, s, c, *q, lower_case, indexed)) return false;
    // Offset 53 holds the index flag, the last parameter read, so the search goes on right behind
    // it.
    const auto r = Cursor::next_field(c.b, *q + 54);
    if (!r) return bad(__LINE__);
    return read_asrp_index(h, s, c, indexed ? Cursor::next_field(c.b, *r + 10) : std::nullopt, indexed);
}

// The source file's records from the second data record on, until the one of this image.
bool find_sou_record(CFILE& h, ArcSpecs& s, const Cursor& c, const std::string& n, bool lower_case) {
    const auto bad = [&](int line) {
        return fail(h, status::read_failed, unit_asrp_open, line, "ASRP source"), false;
    };
    std::size_t at = 0;
    bool first = true;
    bool indexed = false;
    // A placeholder that should not occur in a file name, so that the loop reads at least one
    // record before comparing.
    s.base_name = "F.O.O.B.A.Z";
    std::size_t q = 0;
    while (!occurs_in_name(n, s.base_name)) {
        if (!first) {
            // From the last parameter of the record just tried, two fields on is the start of the
            // next record's leader.
            auto p = Cursor::next_field(c.b, at);
            if (p) p = Cursor::next_field(c.b, *p);
            if (!p) return bad(__LINE__);
            at = *p;
        }
        first = false;
        if (c.text(at + 6, 1) != "D") return bad(__LINE__);
        const EntryMap m = entry_map(c, at);
        if (!(m.length == 4 && m.position == 4 && m.tag == 3)) return bad(__LINE__);
        const std::int64_t base = c.number(at + 12, 5);
        if (base <= 0) return bad(__LINE__);
        auto p = Cursor::next_field(c.b, at + std::size_t(base));
        if (p) p = Cursor::next_field(c.b, *p);
        if (p) p = Cursor::next_field(c.b, *p);
        if (!p) return bad(__LINE__);
        q = *p;
        // Overwrites the grid, the coding and the name in the specs for each record tried, so
        // after the loop they are those of the matching one.
        if (!read_image_parameters(h, s, c, q, lower_case, indexed)) return false;
        // Leaves the position inside the parameters, where the next round starts its search. It
        // grows with every round, so a name that is not found ends at the end of the data with an
        // error.
        at = q + 53;
    }
    return read_asrp_index(h, s, c, indexed ? Cursor::next_field(c.b, q + 53) : std::nullopt, indexed);
}

// The colour table of the quality file's data record.
bool read_colours(CFILE& h, ArcSpecs& s, const Cursor& c) {
    const auto bad = [&](int line) {
        return fail(h, status::read_failed, unit_asrp_open, line, "ASRP colours"), false;
    };
    if (c.text(6, 1) != "D") return bad(__LINE__);
    const EntryMap m = entry_map(c, 0);
    if (!((m.length == 4 || m.length == 3) && m.position == m.length && m.tag == 3)) return bad(__LINE__);
    const std::int64_t base = c.number(12, 5);
    if (base <= 0) return bad(__LINE__);
    std::optional<std::size_t> p = std::size_t(base);
    for (int k = 0; k < 5 && p; ++k)
        p = Cursor::next_field(c.b, *p);
    if (!p) return bad(__LINE__);
    // Three bytes for each of the 256 possible indices; those the file does not mention stay
    // black.
    h.colour_table.assign(768, 0);
    h.colour_table_bits = 8;
    // Each turn reads an index field and the field of three components after it. A later record
    // for the same index replaces the earlier one.
    for (p = Cursor::next_field(c.b, *p); p; p = Cursor::next_field(c.b, *p)) {
        const std::int64_t k = c.number(*p, 3);
        const auto rgb = Cursor::next_field(c.b, *p + 3);
        // A damaged entry ends the table without failing the open, and the colours read so far are
        // kept.
        if (k < 0 || k > 255 || !rgb) break;
        const std::int64_t r = c.number(*rgb, 3), g = c.number(*rgb + 3, 3), bl = c.number(*rgb + 6, 3);
        if (r < 0 || g < 0 || bl < 0) break;
        h.colour_table[std::size_t(3 * k)] = std::uint8_t(std::min<std::int64_t>(r, 255));
        h.colour_table[std::size_t(3 * k + 1)] = std::uint8_t(std::min<std::int64_t>(g, 255));
        h.colour_table[std::size_t(3 * k + 2)] = std::uint8_t(std::min<std::int64_t>(bl, 255));
        // Indices 0, 1 and 5 give 6 entries, with 2 to 4 left black.
        s.colour_entries = int(std::max<std::int64_t>(s.colour_entries, k + 1));
        // Behind the nine digits of the components, from where the loop header looks for the next
        // field.
        p = *rgb + 9;
    }
    return true;
}

// The descriptive record's kind and the data record after it (the n-th when skipping).
bool first_records(CFILE& h, const std::vector<std::uint8_t>& b, int& kind, std::size_t& data_start,
                   std::size_t& data_length) {
    const Cursor c{b};
    if (c.text(5, 5) != "2L   ")
        return fail(h, status::read_failed, unit_asrp_open, __LINE__, "ASRP leader"), false;
    kind = ddr_kind(c);
    const std::int64_t ddr = c.number(0, 5);
    // The ten bytes leave room for the start of the data record's leader, which is tested just
    // below.
    if (ddr <= 0 || std::size_t(ddr) + 10 > b.size())
        return fail(h, status::read_failed, unit_asrp_open, __LINE__, "ASRP leader"), false;
    data_start = std::size_t(ddr);
    if (c.text(data_start + 5, 5) != " D   ")
        return fail(h, status::read_failed, unit_asrp_open, __LINE__, "ASRP data record"), false;
    const std::int64_t len = c.number(data_start, 5);
    // A length of 0, or one that is not a number, takes the default of 1 MiB. The next line cuts
    // it to the file, so start + length does not pass the end and can be used for a subspan.
    data_length = std::size_t(len <= 0 ? asrp_default_record : len);
    data_length = std::min(data_length, b.size() - data_start);
    return true;
}

// An image takes its grid from the GEN file, a legend from the SOU file, and both take their
// colours from the QAL file. A missing colour file therefore fails the open.
bool cfl_open_asrp(CFILE& h, const std::string& n) {
    auto owner = std::make_unique<ArcSpecs>();
    ArcSpecs& s = *owner;
    h.specs = std::move(owner);
    s.asrp = true;
    s.data_type = data_type::bytes;
    int kind = 0;
    std::vector<std::uint8_t> b;
    std::size_t start = 0, length = 0;
    bool lower_case = false;
    if (const auto img = find_in_name(n, ".IMG")) {
        lower_case = img->lower_case;
        const std::string gen = replace_end(n, 6, "01.GEN", lower_case);
        if (gen.empty() || !read_whole(h, gen, b, unit_asrp_open) ||
            !first_records(h, b, kind, start, length))
            return false;
        // Covers the first data record alone, so offsets in parse_gen count from that record's
        // start and no field is sought beyond it.
        const Cursor record{std::span<const std::uint8_t>(b).subspan(start, length)};
        if (!parse_gen(h, s, record, lower_case)) return false;
    } else if (const auto legend = find_in_name(n, ".L")) {
        lower_case = legend->lower_case;
        const std::string sou = replace_end(n, 6, "01.SOU", lower_case);
        if (sou.empty() || !read_whole(h, sou, b, unit_asrp_open) ||
            !first_records(h, b, kind, start, length))
            return false;
        // The first data record is passed over; the search for the legend starts at the second and
        // may run to the end of the file.
        const std::size_t second = start + length;
        const Cursor c{b};
        if (c.text(second + 5, 5) != " D   ")
            return fail(h, status::read_failed, unit_asrp_open, __LINE__, "ASRP source record"), false;
        const Cursor rest{std::span<const std::uint8_t>(b).subspan(second)};
        if (!find_sou_record(h, s, rest, n, lower_case)) return false;
    } else {
        fail(h, status::read_failed, unit_asrp_open, __LINE__, "ARC name");
        return false;
    }
    if (kind == 0) {
        fail(h, status::bad_header, unit_asrp_open, __LINE__, "ASRP product kind");
        return false;
    }
    if (s.tile_width == 0 || s.tile_height == 0) {
        fail(h, status::bad_data, unit_asrp_open, __LINE__, "ASRP tile size");
        return false;
    }
    // The colours belong to the whole product, so the file is numbered 01 whatever the image's
    // number: "MAP02.IMG" uses "MAP01.QAL".
    const std::string qal = replace_end(n, 6, "01.QAL", lower_case);
    std::vector<std::uint8_t> q;
    if (qal.empty() || !read_whole(h, qal, q, unit_asrp_open)) return false;
    {
        int qal_kind = 0;
        if (!first_records(h, q, qal_kind, start, length)) return false;
        const Cursor record{
            std::span<const std::uint8_t>(q).subspan(start, std::max<std::size_t>(length, 1))};
        if (!read_colours(h, s, record)) return false;
    }
    s.product = kind;
    s.header_offset = kind == kind_asrp ? asrp_header_offset : 0;
    h.standard = kind == kind_asrp ? standard::asrp : standard::usrp;
    return finish_open(h, n, unit_asrp_open);
}

// ---- Detection ----------------------------------------------------------------------------------

Detect detect(const DetectInput& in) {
    if (in.name.empty()) return Detect::no;
    const auto& b = in.bytes;
    // A cheap test on bytes already at hand, so that files of other formats cost no further read.
    if (std::memcmp(b.data() + 5, "2L   ", 5) != 0) return Detect::no;
    std::vector<std::uint8_t> first(1024, 0);
    Stream* s = in.handle.io_handle.get();
    if (!s) return Detect::no;
    // The stream is shared with the caller, so its position is put back after the longer read.
    const std::int64_t kept = s->io_tell();
    s->io_rewind();
    const std::size_t got = s->io_read(first.data(), 1, first.size());
    s->io_seek(kept, SeekFrom::start);
    // Cut to what was read, because cfl_is_arc checks its offsets against the size and must not
    // take the zero padding for data.
    first.resize(got);
    return cfl_is_arc(in.name, first) > 0 ? Detect::yes : Detect::no;
}

bool open_read(CFILE& h, std::string_view name, bool) {
    const std::string n(name);
    std::vector<std::uint8_t> first(1024, 0);
    {
        // A stream of its own for classifying, closed at the end of this block; finish_open opens
        // the image again for the tile reads.
        std::unique_ptr<Stream> s = cfl_use_stdio_io(n, FileMode::read);
        if (!s) {
            fail(h, status::read_failed, unit_adrg_open, __LINE__, "ARC image file");
            return false;
        }
        first.resize(s->io_read(first.data(), 1, first.size()));
    }
    const int kind = cfl_is_arc(n, first);
    if (kind == 1 || kind == 2) return cfl_open_adrg(h, n);
    if (kind == 3) return cfl_open_asrp(h, n);
    fail(h, status::read_failed, unit_adrg_open, __LINE__, "ARC product");
    return false;
}

} // namespace

int cfl_is_arc(std::string_view name, std::span<const std::uint8_t> bytes) {
    if (name.empty() || bytes.size() < 24) return 0;
    const Cursor c{bytes};
    if (c.text(5, 5) != "2L   ") return 0;
    const std::int64_t l = c.number(0, 5);
    if (l < 0 || l > 1023) return 0;
    if (std::size_t(l) + 17 > bytes.size()) return 0;
    const std::int64_t b = c.number(std::size_t(l) + 12, 5);
    // The field must start within the first 1,024 bytes, as callers need not pass more than these.
    if (b < 0 || l + b >= 1024 || std::size_t(l + b) >= bytes.size()) return 0;
    const std::string field = c.text(std::size_t(l + b), 5);
    // The full "IMG01" has to be tested before the bare "IMG", or ADRG images would be taken for
    // ASRP. "IMG02", for one, falls through to 3.
    if (field == "IMG01") return 1;
    if (field.starts_with("LEG")) return 2;
    if (field.starts_with("IMG")) return 3;
    return 0;
}

// Built on the first call and kept until the program ends, so the reference can be stored. The
// standard given here is the family's entry; opening an ASRP or USRP file sets the handle's own.
const FormatDriver& arc_driver() {
    static const FormatDriver driver{
        .name = "ARC products",
        .standard = standard::adrg,
        .opens_by_name = true,
        .detect = detect,
        .open_read = open_read,
    };
    return driver;
}

} // namespace cfl
