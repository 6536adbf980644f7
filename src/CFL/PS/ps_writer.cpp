/*
 * Writes an image as PostScript text through the handle's write slots. Opening fills a 256-entry
 * colour table with a grey ramp and precomputes two hexadecimal digits for each entry. The header,
 * sent by its own slot or by the first ps_putline, may replace those colours from the handle's
 * map, then defines the procedure that reads the pixels and places the image. ps_putline then
 * looks digits up in the table, and ps_close adds the trailer if a header was written.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "CFL/COMMON/driver_common.hpp"
#include "CFL/CORE/lines.hpp"
#include "CFL/PS/ps.hpp"
#include "base/format.hpp"

namespace cfl::ps {
namespace {

constexpr std::string_view unit_open = "CFL/PS/psopen";
constexpr std::string_view unit_info = "CFL/PS/psinfo";

constexpr int table_entries = 256;
constexpr int pixels_per_text_line = 40;
constexpr char hex_digits[] = "0123456789ABCDEF";

struct ps_specs : DriverSpecs {
    std::array<std::uint8_t, std::int64_t{3} * table_entries> colours{}; ///< red, green, blue per entry
    std::array<std::array<char, 2>, table_entries> hex{};                ///< the grey digits of each entry
    int entries = table_entries;
    int width = 0, height = 0;
};

ps_specs& specs(CFILE& h) {
    return static_cast<ps_specs&>(*h.specs);
}

// Must run again after a change to colours, since ps_putline reads only hex. A grey of 167 is 0xA7
// and is stored as the characters A and 7.
void compute_hex(ps_specs& s) {
    for (int i = 0; i < table_entries; ++i) {
        const std::uint8_t* c = s.colours.data() + std::int64_t{3} * i;
        const std::uint8_t g = grey_of(c[0], c[1], c[2]);
        s.hex[std::size_t(i)] = {hex_digits[g >> 4], hex_digits[g & 15]};
    }
}

bool write_text(CFILE& h, const std::string& text, int line) {
    return write_all(h, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), unit_info,
                     line);
}

// Returns 0 on success and 1 on failure. The size is taken from the handle at this moment and
// governs the lines that follow.
int ps_write_header(CFILE& h) {
    ps_specs& s = specs(h);
    if (!h.may_write()) return fail(h, status::needs_write, unit_info, __LINE__), 1;
    s.width = h.width, s.height = h.height;
    // placement_line divides by both values, so a zero size must not get that far.
    if (s.width < 1 || s.height < 1)
        return fail(h, status::bad_image_size, unit_info, __LINE__, "ps size"), 1;
    if (!h.colour_map16.empty()) {
        // Entry i takes the colour of the map entry at the index that entry i's slot names; a slot
        // beyond the map leaves entry i as it is.
        for (std::size_t i = 0; i < std::size_t(table_entries) && i < h.colour_map16.size(); ++i) {
            const std::size_t slot = h.colour_map16[i].slot;
            if (slot >= h.colour_map16.size()) continue;
            const cfl_vlt_entry& e = h.colour_map16[slot];
            // Map entries have 16 bits per colour, and the high byte is kept: 0xFFFF becomes 255.
            s.colours[3 * i] = std::uint8_t(e.red >> 8);
            s.colours[3 * i + 1] = std::uint8_t(e.green >> 8);
            s.colours[3 * i + 2] = std::uint8_t(e.blue >> 8);
        }
        compute_hex(s);
    }
    std::string text = "%!PS-Adobe-2.0\n"
                       "%%BoundingBox: 36 36 540 720 \n"
                       "%%EndComments\n"
                       "currentscreen /proc exch def /angle exch def /frequency exch def\n"
                       "/angle 90 def /frequency 60 def\n"
                       "frequency angle /proc load setscreen\n";
    // picstr holds one byte per pixel of a row, so each readhexstring call in the screen procedure
    // takes in one image line.
    text += base::format("/picstr %d string def\n", s.width);
    // The matrix has a negative height and an offset of the height, which turns the rows over so
    // that the first line sent is the top of the picture.
    text +=
        base::format("/screen {%d %d 8 [%d 0 0 -%d 0 %d]\n", s.width, s.height, s.width, s.height, s.height);
    text += "   {currentfile picstr readhexstring pop} image} def\n";
    text += placement_line(s.width, s.height);
    if (!write_text(h, text, __LINE__)) return 1;
    // Set only after the text went out. It stops ps_putline from sending a second header and tells
    // ps_close that a trailer is due.
    h.flags |= flag::header_exists;
    return 0;
}

int ps_putline(CFILE& h, int band_count, Bands bands) {
    h.status = 0;
    ps_specs& s = specs(h);
    if (!h.may_write()) return fail(h, status::needs_write, unit_info, __LINE__), 0;
    // The first line brings the header with it if the caller has not written one.
    if (!(h.flags & flag::header_exists) && ps_write_header(h) != 0) return 0;
    if (h.current_line < 0 || h.current_line >= s.height)
        return fail(h, status::past_end, unit_info, __LINE__, "ps putline"), 0;
    const bool rgb = rgb_buffers(band_count, bands);
    if (!rgb && !(one_band_buffers(band_count, bands) && !bands.empty() && bands[0]))
        return fail(h, status::feature_runlength, unit_info, __LINE__, "ps bands"), 0;
    std::string text;
    // Two digits per pixel, a newline before each group of 40 and one at the end. For 100 pixels
    // that is 200 + 2 + 2 = 204 characters, exactly what the loop produces.
    text.reserve(std::size_t(s.width) * 2 + std::size_t(s.width) / pixels_per_text_line + 2);
    for (int x = 0; x < s.width; ++x) {
        // These breaks only keep text lines short; readhexstring skips characters that are not
        // hexadecimal digits.
        if (x % pixels_per_text_line == 0) text += '\n';
        const std::size_t i = std::size_t(x);
        // Three-band pixels are reduced to a grey that indexes the same table as one-band pixels.
        // With the default ramp, entry g holds the digits of g itself.
        const std::uint8_t entry = rgb ? grey_of(bands[0][i], bands[1][i], bands[2][i]) : bands[0][i];
        text.append(s.hex[entry].data(), 2);
    }
    text += '\n';
    return write_text(h, text, __LINE__) ? s.width : 0;
}

int ps_set_stat(CFILE& h, const cfl_stat& st) {
    ps_specs& s = specs(h);
    if (st.stat_vlt_type == 2 && st.stat_vlt_entries != 0)
        s.entries = std::clamp(st.stat_vlt_entries, 1, 256);
    s.width = st.stat_width, s.height = st.stat_height;
    return 0;
}

// Output only runs forward, so a seek reports success without moving anything.
int ps_seek(CFILE&, int) {
    return 0;
}
void ps_rewind(CFILE&) {}
int ps_get_stat(CFILE&, cfl_stat&) {
    return 0;
}
int ps_get_vlt(CFILE&, std::vector<cfl_vlt_entry>&) {
    return 0;
}
int ps_get_format(CFILE&) {
    return 0;
}
int ps_set_hdr_data(CFILE&, int, const HdrValue&) {
    return 0;
}

// The trailer ends the page; a page whose header never went out gets nothing.
void ps_close(CFILE& h) {
    if (!h.specs || !(h.flags & flag::header_exists) || !h.io_handle) return;
    // A trailer that was written puts back the status found on entry, so an earlier error still
    // reaches the caller. A failed write leaves the status as it stands.
    const cfl_status kept = h.status;
    if (write_text(h, "%%Trailer\nshowpage\n", __LINE__)) h.status = kept;
}

int cfl_open_ps_w(CFILE& h) {
    auto s = std::make_unique<ps_specs>();
    // Entry i becomes the colour (i, i, i), whose grey is i again, so without a colour map
    // one-band samples print as plain grey levels.
    for (int i = 0; i < table_entries; ++i)
        std::fill_n(s->colours.data() + std::int64_t{3} * i, 3, std::uint8_t(i));
    compute_hex(*s);
    h.specs = std::move(s);
    if (h.io_handle) h.io_handle->io_rewind();
    h.line_offsets.clear();
    h.aspect_ratio = 0.0;
    FormatSlots& f = h.slots;
    f.Putline = ps_putline;
    f.Wrt_hdr = ps_write_header;
    f.Set_stat = ps_set_stat;
    f.Seek = ps_seek;
    f.Rewind = ps_rewind;
    f.Get_stat = ps_get_stat;
    f.Get_vlt = ps_get_vlt;
    f.Get_format = ps_get_format;
    f.Set_hdr_data = ps_set_hdr_data;
    f.Close = ps_close;
    (void)unit_open;
    return 0;
}

} // namespace

std::uint8_t grey_of(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // The weights add up to 256, so white stays 255 and equal components keep their value. Pure
    // red gives 77 * 255 / 256 = 76.
    return std::uint8_t((77 * r + 150 * g + 29 * b) / 256);
}

std::string placement_line(int width, int height) {
    // The picture is turned by 90 degrees, so its width is fitted to 720 points along the page and
    // its height to 540 across it. The smaller factor keeps the proportions.
    const double scale = std::min(720.0 / width, 540.0 / height);
    const int w = int(std::floor(width * scale + 0.5));
    const int hh = int(std::floor(height * scale + 0.5));
    // Centres the turned picture on the point (306, 396). A 640 x 480 image has scale 1.125,
    // becomes 720 x 540 and gives "576 36 translate 90 rotate 720 540 scale screen".
    return base::format("%d %d translate 90 rotate %d %d scale screen\n", 306 + hh / 2, 396 - w / 2, w, hh);
}

} // namespace cfl::ps

namespace cfl {

const FormatDriver& ps_driver() {
    static const FormatDriver driver{
        .name = "PostScript", .standard = standard::postscript, .open_write = ps::cfl_open_ps_w};
    return driver;
}

} // namespace cfl
