/*
 * Answers questions about data type codes, records failures, and gives a new handle a working
 * table of format operations. The CFILE constructor installs the defaults, and a driver then
 * overwrites the slots its format supports. Most defaults go through unsupported and fail, which
 * sets the handle's status, while the interleaved line defaults do real work by calling whatever
 * Getline or Putline the slots hold at that moment. Failure results differ by slot: line and tile
 * slots return 0 for failure, whereas seeking, image selection and the two-handle operations
 * return 1.
 */
#include "CFL/CORE/cfile.hpp"

#include <new>
#include <vector>

#include "CFL/CORE/convert.hpp"
#include "CFL/CORE/lines.hpp"
#include "CFL/CORE/squetch.hpp"
#include "CFL/CORE/tiles.hpp"

namespace cfl {

bool is_bilevel_type(int t) {
    return t == data_type::bilevel || t == data_type::bilevel_runs || t == data_type::ccitt_g3 ||
           t == data_type::ccitt_g4;
}
bool is_three_band_type(int t) {
    return t == data_type::rgb_runs || t == data_type::rgb_compressed || t == data_type::rgb ||
           t == data_type::jpeg_rgb;
}
bool is_four_band_type(int t) {
    return t == data_type::jpeg_rgba || t == data_type::rgba_compressed || t == data_type::rgba;
}
// Relies on the three JPEG codes being consecutive, 30 to 32; a JPEG type added elsewhere would
// need its own test.
bool is_jpeg_type(int t) {
    return t >= data_type::jpeg_grey && t <= data_type::jpeg_rgba;
}
bool rewritable_type(int t) {
    return t < data_type::bilevel_runs || t == data_type::rgb || t == data_type::rgba;
}

// Gives the size of one band, so an RGB line needs this many bytes three times over. Types without
// a case of their own, the compressed ones included, count one byte per pixel.
std::int64_t line_bytes(const CFILE& h, std::int64_t w) {
    const int t = h.data_type;
    // Bilevel lines are made of whole 16-bit words, so the width is rounded up to a multiple of 16
    // pixels: 17 pixels give 32 / 16 = 2 words, or 4 bytes.
    if (is_bilevel_type(t)) return (w + 15) / 16 * 2;
    // Must come before the switch, whose default would give three-band types one byte per sample.
    // At 100 pixels a 16-bit RGB band takes 200 bytes.
    if (is_three_band_type(t) && (h.flags & flag::samples16)) return 2 * w;
    switch (t) {
    case data_type::samples16:
        return 2 * w;
    case data_type::samples32a:
    case data_type::samples32b:
        return 4 * w;
    case data_type::samples64a:
    case data_type::samples64b:
        return 8 * w;
    case data_type::samples128:
        return 16 * w;
    case data_type::grey_runs:
        return (h.flags & flag::samples16) ? 2 * w : w;
    default:
        return w;
    }
}

bool valid_handle(const CFILE* h) {
    return h != nullptr && h->magic == cfile_magic;
}

// The status is set whether or not debugging is on; only the report depends on the debug word. A
// later call overwrites the earlier code, so the last failure is the one a caller sees.
void fail(CFILE& h, cfl_status code, std::string_view unit, int line, std::string_view context) {
    h.status = code;
    if (cfl_debug() != 0) cfl_report_error(code, unit, line, context);
}

void fail_global(cfl_status code, std::string_view unit, int line, std::string_view context) {
    set_last_status(code);
    if (cfl_debug() != 0) cfl_report_error(code, unit, line, context);
}

namespace {

// The unsupported defaults. Line and tile slots report failure in their results: a slot that does
// nothing must not count as having delivered or stored a line.
void unsupported(CFILE& h, std::string_view name) {
    // The line number reported is this one for every default, so the name is what tells the
    // operations apart in a report.
    fail(h, status::unsupported, unit::dummy, __LINE__, name);
}

int d_getline(CFILE& h, int, Bands) {
    return unsupported(h, "Getline"), 0;
}
int d_get_line(CFILE& h, int, Bands) {
    return unsupported(h, "Get_line"), 0;
}
int d_getline16(CFILE& h, int, Bands16) {
    return unsupported(h, "Getline16"), 0;
}
int d_get_line16(CFILE& h, int, Bands16) {
    return unsupported(h, "Get_line16"), 0;
}
int d_getlinefromtile(CFILE& h, int, Bands) {
    return unsupported(h, "Getlinefromtile"), 0;
}
int d_getrleline(CFILE& h, int, std::uint16_t*) {
    return unsupported(h, "Getrleline"), 0;
}
int d_getrlestrip(CFILE& h, int, std::uint16_t*) {
    return unsupported(h, "Getrlestrip"), 0;
}
int d_putline(CFILE& h, int, Bands) {
    return unsupported(h, "Putline"), 0;
}
int d_put_line(CFILE& h, int, Bands) {
    return unsupported(h, "Put_line"), 0;
}
int d_putline16(CFILE& h, int, Bands16) {
    return unsupported(h, "Putline16"), 0;
}
int d_put_line16(CFILE& h, int, Bands16) {
    return unsupported(h, "Put_line16"), 0;
}
int d_putrleline(CFILE& h, int, const std::uint16_t*, int) {
    return unsupported(h, "Putrleline"), 0;
}
int d_putlinetotile(CFILE& h, int, Bands) {
    return unsupported(h, "Putlinetotile"), 0;
}
int d_gettile(CFILE& h, int, Bands, std::int32_t*) {
    return unsupported(h, "Gettile"), 0;
}
int d_puttile(CFILE& h, int, Bands, const std::uint32_t*) {
    return unsupported(h, "Puttile"), 0;
}
int d_gettile16(CFILE& h, std::uint16_t*, std::int32_t*) {
    return unsupported(h, "Gettile"), 0;
}
int d_puttile16(CFILE& h, int, Bands16) {
    return unsupported(h, "Puttile"), 0;
}
int d_getrletile(CFILE& h, std::uint16_t*, std::int32_t*) {
    return unsupported(h, "Getrletile"), 0;
}
// Header defaults answer 0 with the status set: callers look at the status.
int d_get_hdr(CFILE& h, int, HdrValue&) {
    return unsupported(h, "Get hdr data"), 0;
}
int d_set_hdr(CFILE& h, int, const HdrValue&) {
    return unsupported(h, "Set hdr data"), 0;
}
int d_get_stat(CFILE& h, cfl_stat&) {
    return unsupported(h, "Get_stat"), 0;
}
int d_set_stat(CFILE& h, const cfl_stat&) {
    return unsupported(h, "Set_stat"), 0;
}
int d_get_vlt(CFILE& h, std::vector<cfl_vlt_entry>&) {
    return unsupported(h, "Get_vlt"), 0;
}
int d_get_format(CFILE& h) {
    // The result is a valid type code even though the call fails, so only the status tells this
    // answer from a real one.
    return unsupported(h, "Get format"), data_type::bytes;
}
int d_get_packet(CFILE& h, std::vector<std::uint8_t>&) {
    return unsupported(h, "Get packet"), 0;
}
int d_put_packet(CFILE& h, std::span<const std::uint8_t>) {
    return unsupported(h, "Put Packet"), 0;
}
int two_handles(CFILE& h, CFILE& other, std::string_view name) {
    unsupported(h, name);
    // The second handle gets the status too, but only if it is valid, and without a second report.
    if (valid_handle(&other)) other.status = status::unsupported;
    return 1;
}
int d_copydata(CFILE& h, CFILE& o) {
    return two_handles(h, o, "copydata");
}
int d_init_std_hdr(CFILE& h, CFILE& o) {
    return two_handles(h, o, "init std hdr");
}
int d_init_ov(CFILE& h, CFILE& o) {
    return two_handles(h, o, "init ov");
}
int d_setactiveov(CFILE& h, int overview) {
    // A negative number means no overview, matching the initial active_overview of -1, so asking
    // for it succeeds even without overview support.
    if (overview < 0) return 0;
    return unsupported(h, "setactiveov"), 1;
}
int d_wrt_hdr(CFILE& h) {
    return unsupported(h, "Wrt_hdr"), 0;
}
// Works for tiled files only, where moving to a line just records it and no stream is touched.
// Untiled files need a driver's own Seek.
int d_seek(CFILE& h, int line) {
    if (h.flags & flag::tiled) {
        // While resampling, the requested line is first translated by squetch_seek. A negative
        // answer ends the call with 1 and leaves current_line as it was.
        if ((h.flags & flag::squetch) && h.squetch) {
            line = squetch_seek(h, line);
            if (line < 0) return 1;
        }
        h.current_line = line;
        h.status = 0;
        return 0;
    }
    return unsupported(h, "Seek"), 1;
}
int d_get_number_of_images(CFILE& h) {
    return h.status = 0, 1;
}
int d_set_number_of_images(CFILE& h, int count) {
    if (count == 1) return 0;
    return unsupported(h, "Set Number of Images"), 1;
}
int d_set_active_image(CFILE& h, int image) {
    if (image == 0) return 0;
    return unsupported(h, "Set Active Image"), 1;
}
int d_randomize(CFILE& h) {
    return unsupported(h, "Randomize"), 1;
}
void d_rewind(CFILE& h) {
    unsupported(h, "Rewind");
}
void d_ckjpeg(CFILE& h, std::uint32_t) {
    unsupported(h, "ckJPEG");
}
void d_close(CFILE& h) {
    unsupported(h, "Close");
}
void d_free_specs(CFILE& h) {
    unsupported(h, "Free specs");
}
std::int64_t d_get_image_offset(CFILE& h) {
    return unsupported(h, "Get Image Offset"), 0;
}

// Band count of the interleaved defaults: a one-band palette file gives red, green and blue.
int interleaved_bands(const CFILE& h) {
    // Lets interleaved calls treat a palette image as colour: one band with a colour table counts
    // as three, and without a table it stays one.
    return (h.has_colour_table() && h.bands == 1) ? 3 : h.bands;
}

} // namespace

int keep_one_image(CFILE&, int) {
    return 0;
}
int no_line_table(CFILE&) {
    return 0;
}

// Reads separate bands through the Getline slot and weaves them into one pixel-interleaved line.
// The caller's buffer must hold width times the stride chosen below.
int getinlv_default(CFILE& h, std::uint8_t* line) {
    const int n = interleaved_bands(h);
    // With one band, or samples that are not 8 bits, there is nothing to weave here, so the
    // caller's buffer goes straight to Getline as a single band.
    if (n == 1 || h.bits != 8) {
        std::uint8_t* one[1] = {line};
        return h.slots.Getline(h, 1, Bands(one, 1));
    }
    const std::size_t w = static_cast<std::size_t>(h.width);
    // Each band's buffer is rounded up to a multiple of 4 bytes, so a width of 10 takes 12 bytes;
    // only the first w bytes are copied out.
    const std::size_t padded = (w + 3) / 4 * 4;
    std::vector<std::uint8_t> store(padded * static_cast<std::size_t>(n));
    std::vector<std::uint8_t*> bands(static_cast<std::size_t>(n));
    for (int b = 0; b < n; ++b)
        bands[static_cast<std::size_t>(b)] = store.data() + padded * static_cast<std::size_t>(b);
    const int r = h.slots.Getline(h, n, bands);
    // With four_byte_pixels, pixel x starts at byte 4x even for three bands, and its fourth byte
    // is then left as the caller had it. Otherwise pixels are packed, so three bands put pixel 2
    // at byte 6.
    const std::size_t stride = (h.flags & flag::four_byte_pixels) ? 4 : static_cast<std::size_t>(n);
    for (std::size_t x = 0; x < w; ++x)
        for (int b = 0; b < n && b < static_cast<int>(stride); ++b)
            line[x * stride + static_cast<std::size_t>(b)] = bands[static_cast<std::size_t>(b)][x];
    // The copy above runs whatever Getline answered, so the result, not the buffer's contents,
    // tells whether a line was delivered.
    return r;
}

// The reverse of getinlv_default: splits the line into bands and hands them to the Putline slot,
// so a one-band palette file passes three bands to its driver.
int putinlv_default(CFILE& h, const std::uint8_t* line) {
    const int n = interleaved_bands(h);
    if (n == 1 || h.bits != 8) {
        // The const is cast away because Bands carries writable pointers. A Putline that changed
        // its buffers would alter the caller's line on this path, while the path below works on a
        // copy.
        std::uint8_t* one[1] = {const_cast<std::uint8_t*>(line)};
        return h.slots.Putline(h, 1, Bands(one, 1));
    }
    const std::size_t w = static_cast<std::size_t>(h.width);
    // Must match the stride used for reading; with three bands in four-byte pixels the fourth byte
    // is skipped.
    const std::size_t stride = (h.flags & flag::four_byte_pixels) ? 4 : static_cast<std::size_t>(n);
    std::vector<std::uint8_t> store(w * static_cast<std::size_t>(n));
    std::vector<std::uint8_t*> bands(static_cast<std::size_t>(n));
    for (int b = 0; b < n; ++b) {
        std::uint8_t* out = store.data() + w * static_cast<std::size_t>(b);
        bands[static_cast<std::size_t>(b)] = out;
        for (std::size_t x = 0; x < w; ++x)
            out[x] = line[x * stride + static_cast<std::size_t>(b)];
    }
    return h.slots.Putline(h, n, bands);
}

void cfl_set_default_methods(CFILE& h) {
    // Putrletile has no default, so its present value is saved and put back after the table is
    // reset. It stays null until a driver sets it, and callers must test it before use.
    auto putrletile = h.slots.Putrletile;
    FormatSlots& s = h.slots;
    s = FormatSlots{};
    s.Getline = d_getline;
    s.Get_line = d_get_line;
    s.Getline16 = d_getline16;
    s.Get_line16 = d_get_line16;
    s.Getlinefromtile = d_getlinefromtile;
    s.Getrleline = d_getrleline;
    s.Getrlestrip = d_getrlestrip;
    s.Getinlv = getinlv_default;
    s.Putline = d_putline;
    s.Put_line = d_put_line;
    s.Putline16 = d_putline16;
    s.Put_line16 = d_put_line16;
    s.Putrleline = d_putrleline;
    s.Putinlv = putinlv_default;
    s.Putlinetotile = d_putlinetotile;
    s.Gettile = d_gettile;
    s.Puttile = d_puttile;
    s.Gettile16 = d_gettile16;
    s.Puttile16 = d_puttile16;
    s.Getrletile = d_getrletile;
    s.Putrletile = putrletile;
    s.Get_hdr_data = d_get_hdr;
    s.Set_hdr_data = d_set_hdr;
    s.Get_stat = d_get_stat;
    s.Set_stat = d_set_stat;
    s.Get_vlt = d_get_vlt;
    s.Get_format = d_get_format;
    s.Get_packet = d_get_packet;
    s.Put_packet = d_put_packet;
    s.copydata = d_copydata;
    s.init_std_hdr = d_init_std_hdr;
    s.init_ov = d_init_ov;
    s.setactiveov = d_setactiveov;
    s.Wrt_hdr = d_wrt_hdr;
    s.Seek = d_seek;
    s.Get_number_of_images = d_get_number_of_images;
    s.Set_number_of_images = d_set_number_of_images;
    s.Set_active_image = d_set_active_image;
    s.Randomize = d_randomize;
    s.Rewind = d_rewind;
    s.ckJPEG = d_ckjpeg;
    s.Close = d_close;
    s.Free_specs = d_free_specs;
    s.Get_image_offset = d_get_image_offset;
}

// Must be called from inside a catch handler, as locked_call does: the bare throw rethrows the
// exception in flight, and with none in flight the program terminates.
void status_from_exception(CFILE& h) {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        h.status = status::no_memory;
    } catch (...) {
        // A status already set by the driver is more precise and is kept, whereas a failed
        // allocation replaces it.
        if (h.status == 0) h.status = status::read_failed;
    }
}

CFILE::CFILE() {
    cfl_set_default_methods(*this);
}
CFILE::~CFILE() {
    // Clears the mark that valid_handle tests, so a handle being destroyed no longer counts as
    // valid.
    magic = 0;
}

} // namespace cfl
