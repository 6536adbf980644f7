/*
 * Reads bit-planed palette images described by a text header and stored in a second file.
 * cfl_open_mrg takes size, depth and colours from the header, then replaces the handle's stream
 * with the data file, so later calls find header fields in the copy kept in MrgSpecs. mrg_seek
 * turns a row-by-row tile number, held in current_line, into a byte offset, and mrg_get_tile
 * gathers the tile's bits plane by plane from there. Header requests are answered from the specs
 * and the handle without touching the stream.
 */
#include "CFL/MRG/mrg.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

#include "CFL/CORE/header.hpp"
#include "CFL/CORE/lines.hpp"
#include "CFL/CORE/tiles.hpp"

namespace cfl::mrg {
namespace {

constexpr std::string_view unit_open = "CFL/MRG/open";
constexpr std::string_view unit_tile = "CFL/MRG/gettile";
constexpr int tile = 256;
// One bit for each pixel of a tile: 256 x 256 / 8 = 8192 bytes.
constexpr std::size_t plane_bytes = 8192;
constexpr std::size_t entry_chars = 9;
constexpr double radians_per_degree = std::numbers::pi / 180;

// Field places of the two header kinds.
struct Layout {
    std::size_t size, scale, width, height, bits, bits_width, colours, colour_flag;
};
// The zero for colour_flag is not a position to read: cfl_open_mrg looks at that field for kind 2
// alone.
constexpr Layout kind1{218, 20, 200, 206, 213, 2, 216, 0};
constexpr Layout kind2{459, 220, 442, 448, 455, 1, 456, 458};

struct MrgSpecs : DriverSpecs {
    int kind = 2;
    std::vector<char> header;
    std::vector<std::uint8_t> plane = std::vector<std::uint8_t>(plane_bytes);
    // Colours stored in the file, 0 to 255. Palette index 0 is not among them, so the table in use
    // has colours + 1 entries.
    int colours = 0;
};

MrgSpecs& specs(CFILE& h) {
    return static_cast<MrgSpecs&>(*h.specs);
}

bool ends_with(std::string_view s, std::string_view e) {
    return s.size() >= e.size() && s.substr(s.size() - e.size()) == e;
}

int header_kind(std::string_view name) {
    if (name.size() < 6) return 0;
    for (std::string_view e : {"h.mrg", "p.mrg", "H.MRG", "P.MRG"})
        if (ends_with(name, e)) return 2;
    for (std::string_view e : {"241.mrg", "241.MRG"})
        if (ends_with(name, e)) return 1;
    return 0;
}

bool data_name(std::string_view name) {
    if (name.size() < 7) return false;
    for (std::string_view e : {"r.mrg", "R.MRG", "3.mrg", "3.MRG"})
        if (ends_with(name, e)) return true;
    return false;
}

// An integer field: optional sign and the leading digits of the field's characters.
std::int64_t integer_field(const MrgSpecs& s, std::size_t at, std::size_t width) {
    std::size_t i = at;
    const std::size_t end = std::min(at + width, s.header.size());
    while (i < end && s.header[i] == ' ')
        ++i;
    bool negative = false;
    if (i < end && (s.header[i] == '-' || s.header[i] == '+')) negative = s.header[i++] == '-';
    std::int64_t v = 0;
    // Saturates at INT32_MAX after each digit, so v * 10 + 9 stays far inside 64 bits however long
    // the field is. A field with no digits gives 0.
    for (; i < end && s.header[i] >= '0' && s.header[i] <= '9'; ++i)
        v = std::min<std::int64_t>(v * 10 + (s.header[i] - '0'), INT32_MAX);
    return negative ? -v : v;
}

double real_field(const MrgSpecs& s, std::size_t at, std::size_t width) {
    std::string text(s.header.begin() + static_cast<std::ptrdiff_t>(std::min(at, s.header.size())),
                     s.header.begin() + static_cast<std::ptrdiff_t>(std::min(at + width, s.header.size())));
    return std::strtod(text.c_str(), nullptr);
}

// Splits a packed DDDMMSS number. 1234530 gives d = 123, m = trunc(4530 x 0.01) = 45 and 30
// seconds left, so 123 + 45/60 + 30/3600 = 123.7583. Truncation goes towards zero, so a negative
// input has negative parts that add up correctly.
double degrees_of(double b) {
    const double d = std::trunc(b * 0.0001);
    const double m = std::trunc((b - 10000 * d) * 0.01);
    return d + m / 60 + (b - 10000 * d - 100 * m) / 3600;
}

// A fixed-width text field up to its first NUL.
std::string text_field(const MrgSpecs& s, std::size_t at, std::size_t width) {
    std::string out;
    for (std::size_t i = at; i < at + width && i < s.header.size() && s.header[i] != 0; ++i)
        out.push_back(static_cast<char>(s.header[i]));
    return out;
}

// A coordinate: a DDDMMSS.ss number (in hundredths for the short header) and a hemisphere letter,
// west and south negative; in degrees.
double coordinate_field(const MrgSpecs& s, std::size_t at, bool hundredths) {
    constexpr std::size_t width = 11;
    const std::string text = text_field(s, at, width);
    char* end = nullptr;
    // strtod leaves end at the hemisphere letter. A final 'E' is not taken as an exponent because
    // no digits follow it; the loop below then stops there with the value still positive.
    double v = std::strtod(text.c_str(), &end);
    if (hundredths) v *= 0.01;
    for (const char* c = end; c && *c; ++c)
        if (*c == 'W' || *c == 'S') {
            v = -v;
            break;
        } else if (*c != ' ') {
            break;
        }
    return degrees_of(v);
}

void geographic_description(const MrgSpecs& s, HdrValue& v) {
    const bool long_form = s.kind == 2;
    v.text.clear();
    v.text += text_field(s, long_form ? 189 : 0, long_form ? 31 : 19);
    v.text.push_back('\0');
    const std::string code_a = text_field(s, long_form ? 311 : 111, 3);
    for (std::size_t at :
         {long_form ? std::size_t(311) : std::size_t(111), long_form ? std::size_t(255) : std::size_t(55),
          long_form ? std::size_t(283) : std::size_t(83)}) {
        v.text += text_field(s, at, 3);
        v.text.push_back('\0');
    }
    v.doubles.assign(4, 0.0);
    std::int32_t zone = 0;
    if (long_form) {
        for (std::size_t i = 0; i < 4; ++i)
            v.doubles[i] = coordinate_field(s, 314 + 11 * i, false);
        // Zones are six degrees wide with centres at 3, 9, 15 and so on: a first value of 9 gives
        // trunc(6 / 6) + 31 = 32, and -3 gives 30.
        zone = static_cast<std::int32_t>(std::trunc((v.doubles[0] - 3) / 6)) + 31;
    } else {
        v.doubles[0] = coordinate_field(s, 114, true);
        // In this layout the second value is a plain number and is not converted to degrees; the
        // last two values keep their initial 0.
        if (code_a == "TC") {
            v.doubles[1] = real_field(s, 125, 11);
            zone = static_cast<std::int32_t>(std::trunc((v.doubles[0] - 3) * 0.16666666666666666)) + 31;
        } else {
            for (std::size_t i = 1; i < 4; ++i)
                v.doubles[i] = coordinate_field(s, 125 + 11 * (i - 1), true);
        }
    }
    const bool south = real_field(s, long_form ? 432 : 169, 10) < 0;
    v.words = {zone, south ? 's' : 'n'};
}

int mrg_seek(CFILE& h, int t) {
    const cfl_tile_desc& td = *h.tile_desc;
    if (t < 0 || t >= td.tiles_across * td.tiles_down) {
        fail(h, status::past_end, unit_tile, __LINE__, "MRG tile");
        return 1;
    }
    // A row of a tile takes 32 bytes per plane. The file runs down one column of tiles at a time,
    // and within a column the planes follow one another, each height x 32 bytes long. With height
    // 512, 8 bits and 3 tiles across, tile 4 is column 1, row 1: (1 x 512 x 8 + 1 x 256) x 32 =
    // 139264, the start of its lowest plane.
    const std::int64_t at =
        ((t % td.tiles_across) * std::int64_t(h.height) * h.bits + std::int64_t(t / td.tiles_across) * tile) *
        32;
    if (!h.io_handle || h.io_handle->io_seek(at, SeekFrom::start) != 0) {
        fail(h, status::read_failed, unit_tile, __LINE__, "MRG seek");
        return 1;
    }
    h.current_line = t;
    return 0;
}

// Reads the tile numbered by current_line and steps to the next one on success. The result is the
// byte count of one plane, not of pixels: 8192 for a full tile, and 0 on failure.
int mrg_get_tile(CFILE& h, int count, Bands bands, std::int32_t*) {
    MrgSpecs& s = specs(h);
    const cfl_tile_desc& td = *h.tile_desc;
    const int t = h.current_line;
    // The bottom row of tiles is stored cut to the image height. A height of 640 has two full
    // rows, and its third row holds 128 lines, so a plane there has 256 x 128 / 8 = 4096 bytes.
    const bool full_row = t < (h.height / tile) * td.tiles_across;
    const std::size_t per_plane =
        full_row ? plane_bytes : static_cast<std::size_t>(tile * (h.height % tile) / 8);
    std::uint8_t* out = bands.empty() ? nullptr : bands[0];
    if (!out) return 0;
    // The planes are combined by OR, so the buffer must start at zero. This also fills the part of
    // a bottom tile that the file does not hold.
    std::memset(out, 0, static_cast<std::int64_t>(tile) * tile);
    if (mrg_seek(h, t)) return 0;
    for (int p = 0; p < h.bits; ++p) {
        if (h.io_handle->io_read(s.plane.data(), 1, per_plane) != per_plane) {
            fail(h, status::read_failed, unit_tile, __LINE__, "MRG plane");
            return 0;
        }
        // Plane p supplies bit p of the palette index, and the top bit of a byte is its leftmost
        // pixel: 0x80 in the first byte of plane 2 adds 4 to pixel 0.
        const std::uint8_t v = static_cast<std::uint8_t>(1 << p);
        for (std::size_t i = 0; i < per_plane; ++i)
            for (int b = 0; b < 8; ++b)
                if ((s.plane[i] >> (7 - b)) & 1) out[i * 8 + static_cast<std::size_t>(b)] |= v;
        // Moves to the same rows in the next plane. A plane of the column is height x 32 bytes and
        // per_plane of them have just been read, so with height 512 the skip is 16384 - 8192 =
        // 8192.
        h.io_handle->io_seek(std::int64_t(h.height) * 32 - static_cast<std::int64_t>(per_plane),
                             SeekFrom::current);
    }
    h.current_line = t + 1;
    if (count >= 3 && bands.size() >= 3 && bands[1] && bands[2])
        cfl_expand_line(h, out, bands[1], bands[2], tile * tile);
    return static_cast<int>(per_plane);
}

int mrg_get_hdr_data(CFILE& h, int id, HdrValue& v) {
    MrgSpecs& s = specs(h);
    const Layout& l = s.kind == 1 ? kind1 : kind2;
    switch (id) {
    case field::data_type:
    case field::colour_table_type:
        v.integer = 2;
        return 0;
    case field::colour_table_entries:
        v.integer = s.colours + 1;
        return 0;
    case field::header_value_b:
        v.integer = 4;
        return 0;
    case field::ratio:
        v.doubles = {1.0};
        return 0;
    case field::tile_width:
    case field::tile_height:
        v.integer = tile;
        return 0;
    case field::tiles_across:
        v.integer = h.tile_desc->tiles_across;
        return 0;
    case field::tiles_down:
        v.integer = h.tile_desc->tiles_down;
        return 0;
    case field::standard:
        v.integer = standard::mrg;
        return 0;
    case field::particular_3:
        v.integer = 1;
        return 0;
    case field::matrix: {
        v.doubles.assign(16, 0.0);
        const double raw = real_field(s, l.scale, 11);
        // The field counts ten-thousandths: 25000 is a scale of 2.5. A blank field, or a value
        // below 1, stands for a scale of 1.
        const double scale = std::trunc(raw) != 0 ? raw * 0.0001 : 1.0;
        v.doubles[0] = v.doubles[5] = scale;
        v.doubles[10] = 1.0;
        if (s.kind == 2) {
            v.doubles[3] = degrees_of(real_field(s, 358, 11)) * radians_per_degree;
            v.doubles[7] = degrees_of(real_field(s, 369, 11)) * radians_per_degree;
            v.doubles[15] = 1.0;
        } else {
            // The short header has four angles, which fill the last row of the matrix, so element
            // 15 holds an angle here and not the 1.0 of the long form.
            const std::size_t at[4] = {158, 169, 179, 190};
            for (int i = 0; i < 4; ++i)
                v.doubles[12 + static_cast<std::size_t>(i)] =
                    degrees_of(real_field(s, at[i], 10)) * radians_per_degree;
        }
        return 0;
    }
    case geographic_field:
        geographic_description(s, v);
        return 0;
    case field::packet_length:
    case field::header_value_a:
    case field::application_type:
    case field::line_header_flag:
    case field::header_version:
    case field::overview_count:
    case field::overview_reduction:
    case field::spare_after_colour_table:
    case field::spare_after_packets:
    case field::particular_1:
    case field::jpeg_quality:
        v.integer = 0;
        return 0;
    default:
        fail(h, status::bad_field, unit_open, __LINE__, "MRG field");
        return 1;
    }
}

// Delivers 255 entries whatever the file holds; those past the last stored colour are black.
// Components move to the high byte of 16 bits, so 255 becomes 65280. A file without colours leaves
// the table empty and fails here.
int mrg_get_vlt(CFILE& h, std::vector<cfl_vlt_entry>& out) {
    MrgSpecs& s = specs(h);
    if (h.colour_table.size() < 768) {
        fail(h, status::no_colour_table, unit_open, __LINE__, "MRG colour table");
        return 1;
    }
    out.clear();
    for (int i = 0; i < 255; ++i) {
        cfl_vlt_entry e{static_cast<std::uint16_t>(i), 0, 0, 0};
        if (i <= s.colours) {
            e.red = static_cast<std::uint16_t>(h.colour_table[3 * static_cast<std::size_t>(i)] << 8);
            e.green = static_cast<std::uint16_t>(h.colour_table[3 * static_cast<std::size_t>(i) + 1] << 8);
            e.blue = static_cast<std::uint16_t>(h.colour_table[3 * static_cast<std::size_t>(i) + 2] << 8);
        }
        out.push_back(e);
    }
    return 0;
}

Detect detect(const DetectInput& in) {
    if (data_name(in.name)) return Detect::refuse;
    return header_kind(in.name) ? Detect::yes : Detect::no;
}

bool cfl_open_mrg(CFILE& h, std::string_view name, bool modify) {
    const int kind = header_kind(name);
    if (!kind) {
        fail(h, status::cannot_open, unit_open, __LINE__,
             "Error MRG Header filename should end \"h.mrg\", \"p.mrg\", \"241.mrg\"\n");
        return false;
    }
    auto owned = std::make_unique<MrgSpecs>();
    MrgSpecs& s = *owned;
    h.specs = std::move(owned);
    s.kind = kind;
    const Layout& l = kind == 1 ? kind1 : kind2;
    s.header.assign(l.size, '\0');
    if (h.io_handle->io_seek(0, SeekFrom::start) != 0 ||
        h.io_handle->io_read(s.header.data(), 1, l.size) != l.size) {
        fail(h, status::read_failed, unit_open, __LINE__, "MRG header");
        return false;
    }
    // Width is stored in tiles and height in units of 32 lines: 3 and 20 mean 768 x 640. The
    // products are formed in 64 bits and range-checked before they are narrowed.
    const std::int64_t w = integer_field(s, l.width, 6) * tile;
    const std::int64_t ht = integer_field(s, l.height, 7) * 32;
    const std::int64_t bits = integer_field(s, l.bits, l.bits_width);
    if (bits < 1 || bits > 8 || w <= 0 || ht <= 0 || w > INT32_MAX || ht > INT32_MAX) {
        fail(h, status::read_failed, unit_open, __LINE__, "MRG size");
        return false;
    }
    h.width = static_cast<std::int32_t>(w);
    h.height = static_cast<std::int32_t>(ht);
    h.bits = static_cast<std::int32_t>(bits);
    h.bands = 1;
    h.data_type = data_type::bytes;
    h.standard = standard::mrg;
    // The upper limit keeps index colours + 1 inside the 256 entries allocated below.
    s.colours = static_cast<int>(std::clamp<std::int64_t>(integer_field(s, l.colours, 2), 0, 255));
    const bool percent = kind == 2 && s.header[l.colour_flag] != '0';
    if (s.colours >= 1) {
        std::vector<char> raw(entry_chars * static_cast<std::size_t>(s.colours));
        if (h.io_handle->io_read(raw.data(), 1, raw.size()) != raw.size()) {
            fail(h, status::read_failed, unit_open, __LINE__, "MRG colours");
            return false;
        }
        // Index 0 is made white, and the stored colours start at index 1.
        h.colour_table.assign(768, 0);
        h.colour_table[0] = h.colour_table[1] = h.colour_table[2] = 255;
        for (int i = 0; i < s.colours; ++i)
            for (int c = 0; c < 3; ++c) {
                const std::string f(raw.begin() + std::int64_t{9} * i + std::int64_t{3} * c,
                                    raw.begin() + std::int64_t{9} * i + std::int64_t{3} * c + 3);
                long v = std::strtol(f.c_str(), nullptr, 10);
                if (percent) v = v * 255 / 100; // 100 % is 255
                h.colour_table[3 * static_cast<std::size_t>(i + 1) + static_cast<std::size_t>(c)] =
                    static_cast<std::uint8_t>(v);
            }
        h.colour_table_bits = 8;
    }
    // The pixels are in the data file beside the header: the handle's stream becomes that file.
    auto data = h.io_handle->io_open(data_file_name(name), modify ? "r+b" : "rb");
    if (!data) {
        fail(h, status::cannot_open, unit_open, __LINE__, data_file_name(name));
        return false;
    }
    // The header stream is closed after the data file has opened, so a missing data file leaves
    // the handle with a usable stream.
    h.io_handle->io_close();
    h.io_handle = std::move(data);
    if (cfl_set_tiling(h, tile, tile)) return false;
    h.flags |= flag::tiled;
    FormatSlots& t = h.slots;
    t.Getline = getline_default;
    t.Getlinefromtile = getlinefromtile_default;
    t.Gettile = mrg_get_tile;
    t.Seek = mrg_seek;
    // mrg_seek leaves current_line alone when it fails, so the line is reset here in either case.
    t.Rewind = [](CFILE& f) {
        mrg_seek(f, 0);
        f.current_line = 0;
    };
    t.Get_hdr_data = mrg_get_hdr_data;
    t.Get_vlt = mrg_get_vlt;
    t.Get_format = [](CFILE&) { return data_type::bytes; };
    t.Get_image_offset = [](CFILE&) { return std::int64_t(0); };
    t.Randomize = [](CFILE&) { return 0; };
    h.current_line = 0;
    return true;
}

const FormatDriver mrg_driver{
    .name = "MRG", .standard = standard::mrg, .detect = detect, .open_read = cfl_open_mrg};

} // namespace

std::string data_file_name(std::string_view name) {
    const int kind = header_kind(name);
    if (!kind) return {};
    std::string n(name);
    // header_kind has already required six characters, so the index is valid. "map241.mrg" becomes
    // "map243.mrg" and "maph.mrg" becomes "mapr.mrg".
    const std::size_t at = n.size() - 5; // the character before ".mrg"
    if (kind == 2)
        n[at] = (n[at] == 'H' || n[at] == 'P') ? 'R' : 'r';
    else
        n[at] = '3';
    return n;
}

const FormatDriver& driver() {
    return mrg_driver;
}

} // namespace cfl::mrg
