// Pixel-interleaved lines and 16-bit lines and tiles of the format. Interleaved pixels hold the
// bands side by side (four bytes a pixel with the four-byte layout); 16-bit buffers hold one sample
// a pixel in the machine's order. Both go through the band coders and decoders of the format.
#include <algorithm>
#include <cstring>

#include "CFL/CORE/header.hpp"
#include "CFL/CORE/lines.hpp"
#include "CFL/CORE/tiles.hpp"
#include "CFL/QRNT/qrnt.hpp"

namespace cfl::qrnt {
namespace {

constexpr std::string_view unit_inlv = "CFL/QRNT/interleaved";
constexpr std::string_view unit_16 = "CFL/QRNT/samples16";

// Bytes between pixels of an interleaved buffer.
std::size_t pixel_step(const CFILE& h, int bands) {
    // Without the flag the step is the band count, so three-band pixels start at bytes 0, 3, 6;
    // with it they start at 0, 4, 8. Both qrn_getinlv and qrn_putinlv step through the caller's
    // line with this value, except where they set a step of their own.
    return (h.flags & flag::four_byte_pixels) ? 4 : static_cast<std::size_t>(bands);
}

bool interleaved_read_type(int t) {
    return t == data_type::rgb_runs || t == data_type::rgb_compressed || t == data_type::rgb ||
           t == data_type::grey_compressed || is_jpeg_type(t) || t == data_type::rgba_compressed ||
           t == data_type::rgba;
}

bool interleaved_write_type(int t) {
    return t == data_type::rgb_runs || t == data_type::rgb_compressed || t == data_type::rgb ||
           t == data_type::jpeg_rgb || t == data_type::jpeg_rgba || t == data_type::rgba_compressed ||
           t == data_type::rgba;
}

// grey_runs counts as a 16-bit type here although its samples may also be 8 bits wide. WideSamples
// makes the handle take them as 16 bits for the length of a call.
bool sixteen_bit_type(int t) {
    return t == data_type::samples16 || t == data_type::grey_runs;
}

// While alive, the coders take the handle's samples as 16 bits.
class WideSamples {
  public:
    // Saves the old values before changing them. Only grey_runs needs its bits forced, since
    // bits_of_type gives 16 for it only when the handle already says 16, while samples16 is 16
    // bits wide by its type.
    explicit WideSamples(CFILE& h) : h_(h), bits_(h.bits), flags_(h.flags) {
        if (state(h).data_type == data_type::grey_runs) h.bits = 16;
        h.flags |= flag::samples16;
    }
    // Puts back the samples16 bit alone and keeps the rest of the flag word as it now stands.
    // Flags set by the coders in the meantime, such as tiles_dirty from tile_written, would be
    // lost if the whole saved word were restored.
    ~WideSamples() {
        h_.bits = bits_;
        h_.flags = (h_.flags & ~flag::samples16) | (flags_ & flag::samples16);
    }
    // A copy would restore the handle a second time when it is destroyed, possibly while the first
    // object still needs the wide setting.
    WideSamples(const WideSamples&) = delete;
    WideSamples& operator=(const WideSamples&) = delete;

  private:
    CFILE& h_;
    int bits_;
    std::uint32_t flags_;
};

// Stores the low byte first whatever the machine's order, so 0x1234 becomes 34 12. The output must
// have room for 2 * n bytes.
void to_bytes(const std::uint16_t* in, std::size_t n, std::uint8_t* out) {
    for (std::size_t i = 0; i < n; ++i) {
        out[2 * i] = static_cast<std::uint8_t>(in[i]);
        out[2 * i + 1] = static_cast<std::uint8_t>(in[i] >> 8);
    }
}

// Reverses to_bytes: the bytes 34 12 give 0x1234 on a machine of either byte order.
void from_bytes(const std::uint8_t* in, std::size_t n, std::uint16_t* out) {
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint16_t>(in[2 * i] | in[2 * i + 1] << 8);
}

// The checks of a line written at the current position; 0 when it may be written.
int write_checks(CFILE& h, std::string_view unit, std::string_view context) {
    h.status = 0;
    // An image followed by another one takes no more lines, as the next image lies behind its
    // data.
    if (get32(state(h), at::next_image) != 0) {
        fail(h, status::no_such_image, unit, __LINE__, "not the last image");
        return 1;
    }
    if (!h.may_write()) {
        fail(h, status::needs_write, unit, __LINE__, context);
        return 1;
    }
    // The first line written brings the header out with it. This has to come before the range
    // check below, because qrn_write_header sets current_line back to 0.
    if (!(h.flags & (flag::header_exists | flag::raw_file)) && cfl_write_header(&h) != 0) return 1;
    h.status = 0;
    if (h.current_line < 0 || h.current_line >= h.height) {
        fail(h, status::past_end, unit, __LINE__, context);
        return 1;
    }
    return 0;
}

// The line of a tiled file or of the stream into band buffers.
int band_line(CFILE& h, int count, Bands bands) {
    if (h.flags & flag::tiled) return getlinefromtile_default(h, count, bands);
    return qrn_read_line(h, count, bands);
}

} // namespace

int qrn_getinlv(CFILE& h, std::uint8_t* line) {
    h.status = 0;
    // A null buffer means skip: the position moves on one line, nothing is decoded, and the width
    // is returned as if the line had been read.
    if (!line) {
        if (qrn_seek(h, h.current_line + 1) != 0) return 0;
        return h.width;
    }
    const int type = state(h).data_type;
    if (!interleaved_read_type(type)) {
        fail(h, status::bad_data, unit_inlv, __LINE__, "interleaved lines of this data type");
        return 0;
    }
    const std::size_t w = static_cast<std::size_t>(h.width);
    const int bands = bands_of_type(type);
    // A one-band type goes into every third byte.
    const std::size_t step = bands == 1 ? 3 : pixel_step(h, bands);
    // One allocation holds the bands one after another. With a width of 100 and three bands, b
    // points at offsets 0, 100 and 200.
    std::vector<std::uint8_t> planes(w * static_cast<std::size_t>(bands));
    std::vector<std::uint8_t*> b(static_cast<std::size_t>(bands));
    for (int p = 0; p < bands; ++p)
        b[std::size_t(p)] = planes.data() + w * static_cast<std::size_t>(p);
    const std::uint32_t saved = h.flags;
    // With the flag cleared the reader delivers separate bands, which the loop below weaves into
    // pixels. The flags are put back before the result is tested, so a failed read leaves the
    // handle as interleaved as it was.
    h.flags &= ~flag::interleaved;
    const int got = band_line(h, bands, b);
    h.flags = saved;
    // Anything but a full line is a failure. The general status is set only when the reader left
    // none, so a more exact one survives.
    if (got != h.width) {
        if (h.status == 0) fail(h, status::read_failed, unit_inlv, __LINE__, "interleaved line");
        return 0;
    }
    for (std::size_t x = 0; x < w; ++x) {
        std::uint8_t* px = line + x * step;
        for (int p = 0; p < bands; ++p)
            px[p] = b[std::size_t(p)][x];
        // A three-band type has no value for the fourth byte of the four-byte layout, so it is
        // cleared rather than left with what the caller's buffer held.
        if (bands == 3 && step == 4) px[3] = 0;
    }
    return h.width;
}

int qrn_putinlv(CFILE& h, const std::uint8_t* line) {
    if (write_checks(h, unit_inlv, "Qrnt putinlv")) return 0;
    const int type = state(h).data_type;
    if (!interleaved_write_type(type) || !line) {
        fail(h, status::bad_data, unit_inlv, __LINE__, "interleaved lines of this data type");
        return 0;
    }
    const std::size_t w = static_cast<std::size_t>(h.width);
    const int bands = bands_of_type(type);
    // jpeg_rgba lines have four bytes a pixel whether or not the four-byte flag is set; the other
    // types follow the flag.
    const std::size_t step = type == data_type::jpeg_rgba ? 4 : pixel_step(h, bands);
    std::vector<std::uint8_t> planes(w * static_cast<std::size_t>(bands));
    std::vector<std::uint8_t*> b(static_cast<std::size_t>(bands));
    for (int p = 0; p < bands; ++p) {
        std::uint8_t* out = planes.data() + w * static_cast<std::size_t>(p);
        b[std::size_t(p)] = out;
        // Takes the pixels apart into bands. For band 1 with a step of 4, pixel 2 comes from
        // line[2 * 4 + 1], which is line[9].
        for (std::size_t x = 0; x < w; ++x)
            out[x] = line[x * step + static_cast<std::size_t>(p)];
    }
    const std::int64_t before = h.io_handle->io_tell();
    const std::uint32_t saved = h.flags;
    h.flags &= ~flag::interleaved;
    int r = 0;
    if (type == data_type::jpeg_rgba) {
        // Four-band JPEG lines are kept as pixels of four bytes.
        std::uint8_t* one[1] = {const_cast<std::uint8_t*>(line)};
        // The band array holds pointers to writable bytes, hence the cast. The line goes down as a
        // single buffer of whole pixels, not as bands.
        r = qrn_put_line(h, 1, bands_of(one));
    } else {
        r = qrn_put_line(h, bands, b);
    }
    h.flags = saved;
    if (r == 0) {
        if (h.status == 0) fail(h, status::write_failed, unit_inlv, __LINE__, "interleaved line");
        return 0;
    }
    // The bytes a line took are found from the file position before and after it. Tiled files are
    // left out because tile_written adds the size of each tile itself, and counting here too would
    // add it twice.
    if (h.active_overview >= 0 && !(h.flags & flag::tiled))
        add_overview_bytes(h, h.io_handle->io_tell() - before);
    return r;
}

// Does no write checks and ignores the count, so a caller has to make sure first that a line may
// be written, as qrn_putline16 does with write_checks. The samples are turned into low-byte-first
// bytes and passed on as one band of 2 * width bytes.
int qrn_put_line16(CFILE& h, int, Bands16 buffers) {
    const int type = state(h).data_type;
    if (!sixteen_bit_type(type) || buffers.empty() || !buffers[0]) {
        fail(h, status::bad_data, unit_16, __LINE__, "16-bit lines of this data type");
        return 0;
    }
    const std::size_t w = static_cast<std::size_t>(h.width);
    std::vector<std::uint8_t> bytes(2 * w);
    to_bytes(buffers[0], w, bytes.data());
    std::uint8_t* one[1] = {bytes.data()};
    WideSamples wide(h);
    const int r = qrn_put_line(h, 1, bands_of(one));
    if (r == 0 && h.status == 0) fail(h, status::write_failed, unit_16, __LINE__, "16-bit line");
    return r;
}

int qrn_putline16(CFILE& h, int count, Bands16 buffers) {
    if (count != 1) {
        fail(h, status::feature_qrnt, unit_16, __LINE__, "band count");
        return 0;
    }
    if (write_checks(h, unit_16, "Qrnt put_line16")) return 0;
    if (buffers.empty() || !buffers[0]) {
        fail(h, status::no_buffer, unit_16, __LINE__, "16-bit line");
        return 0;
    }
    if (h.flags & flag::tiled) {
        // The tile row holds the samples as given; its tiles come back through Put_line16.
        std::uint8_t* one[1] = {reinterpret_cast<std::uint8_t*>(buffers[0])};
        // Has to live until the call below has returned, since the handle's settings go back as
        // soon as it is destroyed.
        WideSamples wide(h);
        return cfl_put_line_to_tile(h, 1, bands_of(one));
    }
    const std::int64_t before = h.io_handle->io_tell();
    const int r = qrn_put_line16(h, 1, buffers);
    // Bytes are added for the active overview only after a successful write. The tiled branch
    // above returns before this point, its bytes being counted by tile_written.
    if (r && h.active_overview >= 0) add_overview_bytes(h, h.io_handle->io_tell() - before);
    return r;
}

int qrn_get_line16(CFILE& h, int count, Bands16 buffers) {
    if (count != 1) {
        fail(h, status::feature_qrnt, unit_16, __LINE__, "band count");
        return 0;
    }
    std::uint16_t* out = buffers.empty() ? nullptr : buffers[0];
    // No buffer, or a null one, skips the line by seeking and still returns the width.
    if (!out) {
        if (qrn_seek(h, h.current_line + 1) != 0) return 0;
        return h.width;
    }
    const int type = state(h).data_type;
    if (!sixteen_bit_type(type)) {
        fail(h, status::bad_data, unit_16, __LINE__, "16-bit lines of this data type");
        // The refused line counts as used up, so the next call is for the line after it.
        ++h.current_line;
        return 0;
    }
    const std::size_t w = static_cast<std::size_t>(h.width);
    std::vector<std::uint8_t> bytes(2 * w);
    std::uint8_t* one[1] = {bytes.data()};
    int got = 0;
    {
        // The inner block ends the wide setting as soon as the line is read, on failure as well as
        // success.
        WideSamples wide(h);
        got = qrn_read_line(h, 1, bands_of(one));
    }
    if (got == 0) return 0;
    from_bytes(bytes.data(), w, out);
    return got;
}

int qrn_getline16(CFILE& h, int count, Bands16 buffers) {
    if (count != 1) {
        fail(h, status::feature_qrnt, unit_16, __LINE__, "band count");
        return 0;
    }
    h.status = 0;
    getline_error_check(h);
    if (h.status) return 0;
    // Resampling is refused outright for 16-bit lines, before any data is read or the position
    // moves.
    if ((h.flags & flag::squetch) && h.squetch) {
        fail(h, status::unsupported, unit_16, __LINE__, "16-bit lines while resampling");
        return 0;
    }
    if (!sixteen_bit_type(state(h).data_type)) {
        fail(h, status::bad_data, unit_16, __LINE__, "16-bit lines of this data type");
        return 0;
    }
    if (h.flags & flag::tiled) {
        if (buffers.empty() || !buffers[0]) {
            fail(h, status::no_buffer, unit_16, __LINE__, "16-bit line");
            return 0;
        }
        // The caller's buffer is handed over directly, in the machine's order. Unlike the path
        // through qrn_get_line16, no byte conversion follows.
        std::uint8_t* one[1] = {reinterpret_cast<std::uint8_t*>(buffers[0])};
        WideSamples wide(h);
        return getlinefromtile_default(h, 1, bands_of(one));
    }
    return qrn_get_line16(h, count, buffers);
}

int qrn_gettile16(CFILE& h, std::uint16_t* tile, std::int32_t* fill_out) {
    h.status = 0;
    gettile_error_check(h);
    if (h.status) return 0;
    // -1 tells the caller that the tile has stored samples; it is replaced below when the tile is
    // just a fill value.
    if (fill_out) *fill_out = -1;
    if (!sixteen_bit_type(state(h).data_type)) {
        fail(h, status::bad_data, unit_16, __LINE__, "16-bit tiles of this data type");
        return 0;
    }
    // For tile calls current_line holds the tile's index, not a line number.
    const int index = h.current_line;
    const cfl_tile_desc& t = *h.tile_desc;
    // Each tile has a 12-byte entry behind the directory head, so tile 2 needs tile_dir_head + 36
    // bytes. Testing this first keeps the entry reads below inside the directory.
    if (index < 0 || tile_dir_head + 12 * (static_cast<std::size_t>(index) + 1) > t.tile_directory.size()) {
        fail(h, status::past_end, unit_16, __LINE__, "tile");
        return 0;
    }
    std::int32_t tw = 0, th = 0;
    tile_cut_size(h, index, tw, th);
    const std::size_t samples = static_cast<std::size_t>(t.tile_width) * t.tile_height;
    // A start of zero or less marks a tile without stored data, whose third word is its fill
    // value. A caller passing fill_out gets the value and its buffer stays untouched; otherwise
    // the whole buffer is filled. The position is moved on here because qrn_get_tile is not
    // reached.
    if (static_cast<std::int32_t>(tile_entry_word(t, index, 0)) <= 0) {
        const std::uint32_t fill = tile_entry_word(t, index, 2);
        ++h.current_line;
        if (fill_out) {
            *fill_out = static_cast<std::int32_t>(fill);
            return tw * th;
        }
        if (tile) std::fill(tile, tile + samples, static_cast<std::uint16_t>(fill));
        return tw * th;
    }
    if (!tile) {
        fail(h, status::no_buffer, unit_16, __LINE__, "16-bit tile");
        return 0;
    }
    // Sized for the full tile_width * tile_height, and so must the caller's buffer be, even where
    // the returned tw * th is smaller.
    std::vector<std::uint8_t> bytes(2 * samples);
    std::uint8_t* one[1] = {bytes.data()};
    int got = 0;
    {
        WideSamples wide(h);
        got = qrn_get_tile(h, 1, bands_of(one), nullptr);
    }
    if (got == 0) return 0;
    from_bytes(bytes.data(), samples, tile);
    return tw * th;
}

int qrn_puttile16(CFILE& h, int count, Bands16 buffers) {
    if (count != 1 || buffers.empty() || !buffers[0]) {
        fail(h, status::no_memory, unit_16, __LINE__, "16-bit tile");
        return 0;
    }
    if (!sixteen_bit_type(state(h).data_type)) {
        fail(h, status::bad_data, unit_16, __LINE__, "16-bit tiles of this data type");
        return 0;
    }
    puttile_error_check(h);
    if (h.status) return 0;
    const cfl_tile_desc& t = *h.tile_desc;
    // The caller has to supply a full tile of samples, also for tiles at the image's edge, since
    // all of them are converted.
    const std::size_t samples = static_cast<std::size_t>(t.tile_width) * t.tile_height;
    std::vector<std::uint8_t> bytes(2 * samples);
    to_bytes(buffers[0], samples, bytes.data());
    std::uint8_t* one[1] = {bytes.data()};
    WideSamples wide(h);
    return qrn_puttile(h, 1, bands_of(one), nullptr);
}

} // namespace cfl::qrnt
