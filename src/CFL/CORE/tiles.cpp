/*
 * Moves image data between lines and tiles. Lines pass through one buffer in tile_desc that holds
 * a full row of tiles, plane after plane, with row_first_line naming its first image line. Reading
 * loads the row around current_line when it is not buffered and copies lines out; writing fills
 * the buffer and sends it to the format's slots when the row's last line arrives. In line calls
 * current_line is an image line, but in tile calls it is a tile index, so code crossing over goes
 * through slots.Seek and then restores the line. The public tile calls pass the caller's buffers
 * straight to the slots.
 */
#include "CFL/CORE/tiles.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "CFL/CORE/lines.hpp"

namespace cfl {
namespace {

// The factor from samples to bytes-per-pixel layout: planar data counts one band at a time, so it
// is 1. Interleaved data with three bands gives 3, or 4 when four_byte_pixels is set; max keeps a
// handle with no bands yet from yielding 0.
std::int64_t pixel_stride(const CFILE& h) {
    if (!(h.flags & flag::interleaved)) return 1;
    return (h.flags & flag::four_byte_pixels) ? 4 : std::max(1, h.bands);
}

// Band planes of a tile row: one for interleaved or one-band data, else one per band.
int plane_count(const CFILE& h) {
    if (h.flags & flag::interleaved) return 1;
    if (is_three_band_type(h.data_type)) return 3;
    if (is_four_band_type(h.data_type)) return 4;
    if (h.bands > 4) return h.bands;
    return 1;
}

// One operand is widened first, so the product of two int counts is formed in 64 bits.
std::int64_t tile_count(const cfl_tile_desc& t) {
    return std::int64_t(t.tiles_across) * t.tiles_down;
}

// Rounds up, so a partly filled last tile counts: 1000 pixels in tiles of 256 give (1000 + 255) /
// 256 = 4. A divisor of 0 gives 0 rather than a division by zero.
int ceil_div(std::int64_t a, std::int64_t b) {
    return b > 0 ? static_cast<int>((a + b - 1) / b) : 0;
}

// Prepares the codec for a run of tiles; mode is 2 from the reading side and 1 from the writing
// side. Other data types pass straight through as success. It pairs with jpeg_row_end, which takes
// keep_for_row away again.
bool jpeg_row_start(CFILE& h, int mode) {
    if (!is_jpeg_type(h.data_type)) return true;
    // keep_for_row holds the codec open between the tiles of this row. It is left unset when the
    // handle already keeps the codec open or asks for no keeping.
    if (!(h.jpeg_flags & (jpeg_flag::keep_open | jpeg_flag::no_row_keep)))
        h.jpeg_flags |= jpeg_flag::keep_for_row;
    if (h.jpeg_packet && !(h.jpeg_flags & jpeg_flag::tables_sent))
        return h.jpeg_packet->codec_ready(h, mode) == 0;
    return true;
}

void jpeg_row_end(CFILE& h) {
    if (!is_jpeg_type(h.data_type)) return;
    h.jpeg_flags &= ~jpeg_flag::keep_for_row;
    if ((h.jpeg_flags & jpeg_flag::opened) && !(h.jpeg_flags & jpeg_flag::keep_open)) {
        // The flags are cleared before the close, so the handle counts the codec as closed even if
        // codec_close reports an error.
        h.jpeg_flags &= ~(jpeg_flag::opened | jpeg_flag::tables_sent);
        if (h.jpeg_packet) {
            const int code = h.jpeg_packet->codec_close(h);
            if (code != 0) {
                h.jpeg_packet->print_codec_error(code);
                fail(h, status::jpeg_codec, unit::gettile, __LINE__);
            }
        }
    }
}

// Bytes of the open file, or -1 when the stream cannot tell.
std::int64_t stream_size(Stream& io) {
    // The size is found by seeking to the end, so the old position is put back afterwards; callers
    // rely on the stream standing where it was.
    const std::int64_t here = io.io_tell();
    if (here < 0 || io.io_seek(0, SeekFrom::end) != 0) return -1;
    const std::int64_t size = io.io_tell();
    io.io_seek(here, SeekFrom::start);
    return size;
}

// A tile row read from a file holds at most this many bytes for each byte of the file: uniform
// tiles and long white runs compress far, but no stored row expands beyond it.
constexpr std::int64_t max_expansion = 1024;
// The floor of 64 MiB keeps small files usable, and the ceiling of 16 GiB holds whatever the
// file's size. A 1000-byte file would give 1,024,000 bytes and is raised to the floor; a file of 1
// MiB allows 1 GiB.
constexpr std::int64_t min_row_limit = std::int64_t(1) << 26;
constexpr std::int64_t max_row_bytes = std::int64_t(1) << 34;

// The bytes of tile_height lines of line bytes in each plane, or 0 when that exceeds what the
// file can hold (a file being read) or what memory may hold.
std::int64_t checked_plane_bytes(CFILE& h, std::int64_t line) {
    const std::int64_t lines = h.tile_desc->tile_height;
    const std::int64_t planes = plane_count(h);
    // Compares by dividing the ceiling, so neither product can overflow before it has been
    // checked. Zero or negative sizes are turned down here too.
    if (line <= 0 || lines <= 0 || line > max_row_bytes / lines || line * lines > max_row_bytes / planes)
        return 0;
    std::int64_t limit = max_row_bytes;
    // The file's size bounds the row just for handles that cannot write; a file being written may
    // still be smaller than the row about to go into it.
    if (!h.may_write() && h.io_handle) {
        const std::int64_t size = stream_size(*h.io_handle);
        if (size >= 0) limit = std::min(limit, std::max(min_row_limit, size * max_expansion));
    }
    return line * lines * planes <= limit ? line * lines * planes : 0;
}

// Sizes the row buffer for the present width, sample size and planes. A buffer that already has
// the right size is left alone with its contents, which lets consecutive line reads share one
// loaded row.
bool ensure_row_buffer(CFILE& h) {
    cfl_tile_desc& t = *h.tile_desc;
    const std::int64_t bytes = checked_plane_bytes(h, tile_row_bytes(h));
    if (bytes == 0) {
        fail(h, status::bad_image_size, unit::gettile, __LINE__, "tile row");
        return false;
    }
    if (static_cast<std::int64_t>(t.row_buffer.size()) != bytes) {
        // A row of another sample size (16-bit lines of an 8-bit file) is loaded afresh.
        t.row_loaded = false;
        try {
            t.row_buffer.assign(static_cast<std::size_t>(bytes), 0);
        } catch (const std::bad_alloc&) {
            fail(h, status::no_memory, unit::gettile, __LINE__, "Malloc Failed");
            return false;
        }
    }
    return true;
}

// The start of band plane p in the row buffer; plane_size comes from the image's own width, which
// must be taken before a tile's cut width replaces it.
std::uint8_t* plane(cfl_tile_desc& t, std::int64_t plane_size, int p) {
    return t.row_buffer.data() + plane_size * p;
}

std::uint8_t* plane(CFILE& h, int p) {
    return plane(*h.tile_desc, tile_row_bytes(h) * h.tile_desc->tile_height, p);
}

// Reads the row of tiles whose first tile is current_line into the planes.
int cfl_read_tile_row(CFILE& h) {
    // Needs current_line to be the index of the row's first tile and the row buffer to be sized
    // already, as cfl_load_tile_row and ensure_row_buffer arrange. Returns the last tile's result,
    // or 0 on failure.
    gettile_error_check(h);
    if (h.status) return 0;
    cfl_tile_desc& t = *h.tile_desc;
    const int planes = plane_count(h);
    const std::int64_t tile_line = tile_line_bytes(h);
    const std::int64_t row_bytes = tile_row_bytes(h);
    const std::int64_t plane_size = row_bytes * t.tile_height;
    // The tile line is checked apart from the row line because a tile may be wider than the image:
    // a 100-pixel image in tiles of 4096 has a short row but needs large tile buffers. The second
    // test guards the copies below against a row buffer that is too small.
    if (checked_plane_bytes(h, tile_line) == 0 || t.row_buffer.size() < std::size_t(plane_size * planes)) {
        fail(h, status::bad_image_size, unit::gettile, __LINE__, "tile");
        return 0;
    }
    std::vector<std::vector<std::uint8_t>> tiles(static_cast<std::size_t>(planes));
    std::vector<std::uint8_t*> ptrs(static_cast<std::size_t>(planes));
    // Tiles are decoded into separate full-size buffers, one per plane, since a tile's lines are
    // contiguous there but lie row_bytes apart in the row buffer.
    for (int p = 0; p < planes; ++p) {
        tiles[std::size_t(p)].assign(static_cast<std::size_t>(tile_line * t.tile_height), 0);
        ptrs[std::size_t(p)] = tiles[std::size_t(p)].data();
    }
    if (!jpeg_row_start(h, 2)) return 0;
    const int row = h.current_line / std::max(1, t.tiles_across);
    // The bottom row may be cut: with height 600 and tile height 256, row 2 has 600 - 512 = 88
    // image lines, and just those are copied.
    const std::int64_t lines =
        std::min<std::int64_t>(t.tile_height, std::int64_t(h.height) - std::int64_t(row) * t.tile_height);
    int result = 0;
    for (int col = 0; col < t.tiles_across && h.status == 0; ++col) {
        std::int32_t info[4] = {0, 0, 0, 0};
        if (h.flags & flag::samples16)
            result = h.slots.Gettile16(h, reinterpret_cast<std::uint16_t*>(ptrs[0]), info);
        else
            result = h.slots.Gettile(h, planes, ptrs, info);
        // A slot that returns 0 without a status still counts as a failed read, so the error
        // cannot pass unnoticed.
        if (h.status || result == 0) {
            if (h.status == 0) h.status = status::read_failed;
            break;
        }
        const std::int64_t at = col * tile_line;
        // Cuts the last column to the row. With one byte per pixel, width 1000 and tiles of 256,
        // column 3 starts at byte 768 and gives min(256, 232) = 232 bytes; without the cut the
        // copy would run into the next line.
        const std::int64_t n = std::min(tile_line, row_bytes - at);
        if (n <= 0) continue;
        for (int p = 0; p < planes; ++p)
            for (std::int64_t y = 0; y < lines; ++y)
                std::memcpy(plane(t, plane_size, p) + y * row_bytes + at,
                            ptrs[std::size_t(p)] + y * tile_line, static_cast<std::size_t>(n));
    }
    jpeg_row_end(h);
    return h.status == 0 ? result : 0;
}

bool cfl_load_tile_row(CFILE& h) {
    cfl_tile_desc& t = *h.tile_desc;
    const int line = h.current_line;
    const int row = line / static_cast<int>(t.tile_height);
    const std::uint32_t saved_flags = h.flags;
    h.flags &= ~flag::squetch;
    // Cleared before the read begins, because a read that fails midway leaves the buffer with a
    // mixture of old and new tiles.
    t.row_loaded = false;
    const int seek = h.slots.Seek(h, row * t.tiles_across);
    const int got = seek == 0 && h.status == 0 ? cfl_read_tile_row(h) : 0;
    h.flags = saved_flags;
    h.current_line = line;
    if (got == 0) {
        if (h.status == 0) h.status = status::read_failed;
        return false;
    }
    t.row_first_line = row * static_cast<int>(t.tile_height);
    t.row_loaded = true;
    return true;
}

// Repeats the last column and the last line of a gathered tile over the part beyond the image.
void extend_edges(std::uint8_t* tile, std::int64_t line, std::int64_t width, std::int64_t lines,
                  std::int64_t height) {
    if (lines <= 0 || width <= 0) return;
    for (std::int64_t y = 0; y < lines; ++y)
        std::memset(tile + y * line + width, tile[y * line + width - 1],
                    static_cast<std::size_t>(line - width));
    for (std::int64_t y = std::max<std::int64_t>(lines, 1); y < height; ++y)
        std::memcpy(tile + y * line, tile + (lines - 1) * line, static_cast<std::size_t>(line));
}

// Writes the buffered tile row; planes hold tile_height lines of row_bytes each.
int cfl_put_tile_row(CFILE& h, int planes, std::int64_t row_bytes) {
    // Needs current_line at the row's first tile. It borrows h.width, h.height and current_line to
    // describe each tile to the slots, then restores the sizes and leaves current_line at the next
    // row's first tile. Returns the sum of the slots' results, or 0 on failure.
    puttile_error_check(h);
    if (h.status) return 0;
    cfl_tile_desc& t = *h.tile_desc;
    const std::int64_t plane_size = row_bytes * t.tile_height;
    const int first = h.current_line;
    const int row = first / std::max(1, t.tiles_across);
    const cfl_status kept = h.status;
    const std::int64_t data_start = h.slots.Get_image_offset(h);
    h.status = kept; // formats without the notion keep their data at the start
    // Moves forward past the tiles written so far, so a new row does not overwrite them. With
    // data_start 512 and 3000 bytes written, a position below 3512 is moved to 3512; one already
    // beyond it stays.
    if (h.io_handle && h.io_handle->io_tell() < data_start + t.tile_bytes_written)
        h.io_handle->io_seek(data_start + t.tile_bytes_written, SeekFrom::start);
    const bool jpeg = is_jpeg_type(h.data_type);
    // Gathered tiles are copied into contiguous, full-size buffers and written whole. Otherwise
    // the tile goes out line by line straight from the row buffer, with lines cut at the image's
    // edge.
    const bool gathered =
        jpeg || h.standard == standard::nitf || (h.flags & (flag::no_copy | flag::whole_tile_rows));
    const std::int64_t tile_line = tile_line_bytes(h);
    // Samples of one byte each can be extended past the image's edge, which codes better than zeros.
    const bool byte_samples = !(h.flags & flag::interleaved) && line_bytes(h, 1) == 1 &&
                              !is_bilevel_type(h.data_type) && !(h.flags & flag::samples16);
    std::vector<std::vector<std::uint8_t>> tiles;
    std::vector<std::uint8_t*> ptrs(static_cast<std::size_t>(planes));
    if (gathered) {
        tiles.resize(static_cast<std::size_t>(planes));
        for (int p = 0; p < planes; ++p)
            tiles[std::size_t(p)].resize(static_cast<std::size_t>(tile_line * t.tile_height));
        if (!jpeg_row_start(h, 1)) return 0;
    }
    const std::int32_t width = h.width, height = h.height;
    const std::int64_t row_lines =
        std::min<std::int64_t>(t.tile_height, std::int64_t(height) - std::int64_t(row) * t.tile_height);
    int sum = 0;
    for (int col = 0; col < t.tiles_across && h.status == 0; ++col) {
        const int index = row * t.tiles_across + col;
        const std::int64_t start = h.io_handle ? h.io_handle->io_tell() - data_start : 0;
        const std::int64_t at = col * tile_line;
        const std::int64_t n = std::min(tile_line, row_bytes - at);
        // The tile's own width, cut in the last column, replaces the image's. This is why
        // plane_size was computed beforehand: taking it from the handle now would place the planes
        // wrongly.
        h.width = static_cast<std::int32_t>(
            std::min<std::int64_t>(t.tile_width, std::int64_t(width) - std::int64_t(col) * t.tile_width));
        h.height = static_cast<std::int32_t>(row_lines);
        h.current_line = index;
        int r = 0;
        if (gathered) {
            // The status left by ckJPEG is discarded, so it cannot end the loop or be taken for a
            // failed write.
            if (jpeg) h.slots.ckJPEG(h, 0x80000000u), h.status = 0;
            for (int p = 0; p < planes; ++p) {
                std::uint8_t* dst = tiles[std::size_t(p)].data();
                // The buffers are reused from tile to tile, so clearing them keeps a neighbour's
                // pixels out of the padding of a cut tile.
                std::memset(dst, 0, tiles[std::size_t(p)].size());
                for (std::int64_t y = 0; y < row_lines && n > 0; ++y)
                    std::memcpy(dst + y * tile_line, plane(t, plane_size, p) + y * row_bytes + at,
                                static_cast<std::size_t>(n));
                if (byte_samples && n > 0) extend_edges(dst, tile_line, n, row_lines, t.tile_height);
                ptrs[std::size_t(p)] = dst;
            }
            // The gathered buffer is padded to the full tile, so the handle must now give the full
            // tile size and not the cut one set above.
            h.width = static_cast<std::int32_t>(t.tile_width);
            h.height = static_cast<std::int32_t>(t.tile_height);
            if (jpeg)
                r = h.jpeg_packet ? h.jpeg_packet->put_tile(h, ptrs)
                                  : (fail(h, status::no_memory, unit::puttile, __LINE__), 0);
            else
                r = h.slots.Puttile(h, planes, ptrs, nullptr);
        } else {
            // For the line slots current_line counts lines within this tile, from 0; the tile's
            // number is kept in index for the callback below.
            h.current_line = 0;
            for (std::int64_t y = 0; y < row_lines; ++y) {
                for (int p = 0; p < planes; ++p)
                    ptrs[std::size_t(p)] = plane(t, plane_size, p) + y * row_bytes + at;
                if (h.flags & flag::interleaved)
                    r = h.slots.Putinlv(h, ptrs[0]);
                else if (h.flags & flag::samples16) {
                    std::vector<std::uint16_t*> p16(ptrs.size());
                    for (std::size_t i = 0; i < ptrs.size(); ++i)
                        p16[i] = reinterpret_cast<std::uint16_t*>(ptrs[i]);
                    r = h.slots.Put_line16(h, planes, p16);
                } else
                    r = h.slots.Put_line(h, planes, ptrs);
                if (r == 0) break;
                ++h.current_line;
            }
        }
        if (r == 0 && h.status == 0) h.status = status::write_failed;
        if (h.status) break;
        sum += r;
        // Offsets are relative to data_start: a tile that begins at stream position 3512 with
        // data_start 512 has start 3000, and if the stream then stands at 4412 its size is 900.
        const std::int64_t size = h.io_handle ? h.io_handle->io_tell() - data_start - start : 0;
        if (t.tile_written) t.tile_written(h, index, start, size);
        if (h.io_handle && h.io_handle->io_flush() != 0)
            fail(h, status::write_failed, unit::puttile, __LINE__, "cfl_put_tile");
    }
    if (gathered) jpeg_row_end(h);
    // Records the end of the data as the place where the next row must begin, even when this row
    // stopped early.
    if (h.io_handle) t.tile_bytes_written = h.io_handle->io_tell() - data_start;
    h.flags |= flag::tiles_dirty;
    if (h.active_overview >= 0) h.flags |= flag::overview_tiles_dirty;
    h.width = width;
    h.height = height;
    h.current_line = (row + 1) * t.tiles_across;
    return h.status == 0 ? sum : 0;
}

// Turns the slots' convention, nonzero for success, into that of the public calls, 0 for success
// and 1 for failure.
int put_tile(CFILE& f, int count, Bands b, const std::uint32_t* fill) {
    puttile_error_check(f);
    if (f.status) return 1;
    return f.slots.Puttile(f, count, b, fill) != 0 ? 0 : 1;
}

// The bytes one band of a full tile takes. An untiled handle gives 0, so the callers' size test
// passes and puttile_error_check reports the missing tiling instead.
std::int64_t tile_bytes(const CFILE& h) {
    return h.tile_desc ? tile_line_bytes(h) * h.tile_desc->tile_height : 0;
}

} // namespace

// With whole_tile_rows the line is padded to complete tiles: at one byte per pixel, width 1000 in
// four tiles of 256 gives 1024 bytes instead of 1000.
std::int64_t tile_row_bytes(const CFILE& h) {
    const cfl_tile_desc* t = h.tile_desc.get();
    std::int64_t w = h.width;
    if (t && (h.flags & flag::whole_tile_rows)) w = std::int64_t(t->tiles_across) * t->tile_width;
    return line_bytes(h, w) * pixel_stride(h);
}

std::int64_t tile_line_bytes(const CFILE& h) {
    return h.tile_desc ? line_bytes(h, h.tile_desc->tile_width) * pixel_stride(h) : 0;
}

// Must run again whenever the image or tile size changes. An image of 1000 by 600 in tiles of 256
// by 256 has 4 across and 3 down; a dimension not yet set gives 0, which the line calls below take
// as a sign to recount.
void update_tile_counts(CFILE& h) {
    cfl_tile_desc* t = h.tile_desc.get();
    if (!t) return;
    t->tiles_across = h.width > 0 ? ceil_div(h.width, t->tile_width) : 0;
    t->tiles_down = h.height > 0 ? ceil_div(h.height, t->tile_height) : 0;
}

// Returns 0 on success and 1 when memory runs out. On an untiled handle a width of 0 changes
// nothing, whatever the height; on a tiled one, 0 for both removes the tiling. A width without a
// height makes square tiles, while a height alone keeps the present width.
int cfl_set_tiling(CFILE& h, std::uint32_t tile_width, std::uint32_t tile_height) {
    if (!h.tile_desc) {
        if (tile_width == 0) return 0;
        try {
            h.tile_desc = std::make_unique<cfl_tile_desc>();
        } catch (const std::bad_alloc&) {
            cfl_check_alloc(false, "Malloc Failed");
            h.status = status::no_memory;
            return 1;
        }
        h.flags |= flag::tiled;
        h.tile_desc->tile_width = tile_width;
        h.tile_desc->tile_height = tile_height ? tile_height : tile_width;
        update_tile_counts(h);
        return 0;
    }
    if (tile_width == 0 && tile_height == 0) {
        h.tile_desc.reset();
        h.flags &= ~flag::tiled;
        return 0;
    }
    cfl_tile_desc& t = *h.tile_desc;
    if (tile_width) {
        t.tile_width = tile_width;
        t.tile_height = tile_height ? tile_height : tile_width;
    } else {
        t.tile_height = tile_height;
    }
    if (t.tile_width == 0) t.tile_width = t.tile_height;
    if (t.tile_height == 0) t.tile_height = t.tile_width;
    update_tile_counts(h);
    // The buffered row was laid out for the old tile size, so it is dropped along with any lines
    // gathered in it. The empty buffer makes the next line call size it afresh.
    t.row_buffer.clear();
    t.row_loaded = false;
    return 0;
}

void puttile_error_check(CFILE& h) {
    if (!h.may_write()) return fail(h, status::needs_write, unit::puttile, __LINE__, "cfl_put_tile");
    if (!(h.flags & flag::tiled) || !h.tile_desc)
        return fail(h, status::untiled_file, unit::puttile, __LINE__, "cfl_put_tile");
    if (h.flags & flag::raw_file)
        return fail(h, status::bad_data, unit::puttile, __LINE__, "raw file cannot be tiled");
    // The first tile triggers the header, which has to be in place before tile data is put after
    // it. Wrt_hdr returns nonzero on failure.
    if (!(h.flags & flag::header_exists)) {
        if (h.slots.Wrt_hdr(h) != 0 && h.status == 0) h.status = status::write_failed;
        if (h.status) return;
    }
    // current_line is compared as a tile index here: 4 across and 3 down allow 0 to 11.
    if (h.current_line < 0 || h.current_line >= tile_count(*h.tile_desc))
        fail(h, status::past_end, unit::puttile, __LINE__, "cfl_put_tile");
}

void gettile_error_check(CFILE& h) {
    if (!(h.flags & flag::tiled) || !h.tile_desc)
        return fail(h, status::untiled_file, unit::gettile, __LINE__, "get tiles");
    if (!h.may_read()) return fail(h, status::needs_read, unit::gettile, __LINE__);
    if (h.current_line < 0 || h.current_line >= tile_count(*h.tile_desc))
        fail(h, status::past_end, unit::gettile, __LINE__, "get tiles");
}

int cfl_put_tile(CFILE* h, std::span<const std::uint8_t> red, std::span<const std::uint8_t> green,
                 std::span<const std::uint8_t> blue) {
    // A band that is given must hold a complete tile, even for one cut by the image's edge; an
    // empty span is passed on as null. The const_casts are there because Bands carries pointers to
    // non-const bytes.
    return locked_call(h, 1, [&](CFILE& f) {
        const std::int64_t need = tile_bytes(f);
        for (auto s : {red, green, blue})
            if (!s.empty() && static_cast<std::int64_t>(s.size()) < need)
                return fail(f, status::no_buffer, unit::puttile, __LINE__, "cfl_put_tile"), 1;
        std::uint8_t* b[3] = {const_cast<std::uint8_t*>(red.empty() ? nullptr : red.data()),
                              const_cast<std::uint8_t*>(green.empty() ? nullptr : green.data()),
                              const_cast<std::uint8_t*>(blue.empty() ? nullptr : blue.data())};
        return put_tile(f, 3, b, nullptr);
    });
}

int cfl_put_tile_bands(CFILE* h, std::span<const std::span<const std::uint8_t>> bands) {
    return locked_call(h, 1, [&](CFILE& f) {
        const std::int64_t need = tile_bytes(f);
        // Same rules as cfl_put_tile, but the number of spans sets the band count, and empty spans
        // keep their place in the list as null.
        std::vector<std::uint8_t*> b;
        for (auto s : bands) {
            if (!s.empty() && static_cast<std::int64_t>(s.size()) < need)
                return fail(f, status::no_buffer, unit::puttile, __LINE__, "cfl_put_tile"), 1;
            b.push_back(const_cast<std::uint8_t*>(s.empty() ? nullptr : s.data()));
        }
        return put_tile(f, static_cast<int>(b.size()), b, nullptr);
    });
}

int cfl_put_uniform_tile(CFILE* h, std::uint32_t rgb) {
    // No band data is passed, just the colour. The pointer refers to this call's own parameter, so
    // it must not be kept beyond the call.
    return locked_call(h, 1, [&](CFILE& f) { return put_tile(f, f.bands, {}, &rgb); });
}

int cfl_get_rle_tile(CFILE* h, std::uint16_t* runs, std::int32_t& size_bytes, std::int32_t* out_word) {
    return locked_call(h, 1, [&](CFILE& f) {
        // size_bytes works in both directions: it goes to the slot through run_buffer_size and
        // comes back with the value found there afterwards, on failure as well. out_word is preset
        // to -1 for a slot that leaves it untouched.
        if (out_word) *out_word = -1;
        f.run_buffer_size = size_bytes;
        const int r = f.slots.Getrletile(f, runs, out_word);
        size_bytes = f.run_buffer_size;
        return r != 0 ? 0 : 1;
    });
}

// Copies one image line out of the buffered tile row and steps current_line on; returns the width,
// or 0 on failure, in which case current_line is not advanced. Reading downwards therefore loads a
// tile row once and serves its other lines from memory.
int getlinefromtile_default(CFILE& h, int band_count, Bands bands) {
    if (!h.tile_desc || h.tile_desc->tile_height == 0 || h.tile_desc->tile_width == 0) {
        fail(h, status::untiled_file, unit::gettile, __LINE__, "get tiles");
        return 0;
    }
    if (h.tile_desc->tiles_across == 0) update_tile_counts(h);
    cfl_tile_desc& t = *h.tile_desc;
    if (!ensure_row_buffer(h)) return 0;
    const bool inside = t.row_loaded && h.current_line >= t.row_first_line &&
                        h.current_line < t.row_first_line + static_cast<int>(t.tile_height);
    if (!inside && !cfl_load_tile_row(h)) return 0;
    const std::int64_t row_bytes = tile_row_bytes(h);
    // The length copied to the caller follows the image's width, while row_bytes is the distance
    // between buffered lines and may include padding.
    const std::int64_t line_len = line_bytes(h, h.width) * pixel_stride(h);
    const std::int64_t y = h.current_line - t.row_first_line;
    const int planes = plane_count(h);
    if (planes == 1) {
        if (!bands.empty() && bands[0]) {
            std::memcpy(bands[0], plane(h, 0) + y * row_bytes, static_cast<std::size_t>(line_len));
            // A caller asking for three bands of one-plane data gets its line in bands[0] first;
            // cfl_expand_line then works on all three buffers. Interleaved and bilevel lines are
            // left as they are.
            if (!(h.flags & flag::interleaved) && !is_bilevel_type(h.data_type) && band_count == 3 &&
                bands.size() >= 3)
                cfl_expand_line(h, bands[0], bands[1], bands[2], h.width);
        }
    } else {
        for (int p = 0; p < planes && std::size_t(p) < bands.size(); ++p)
            if (bands[std::size_t(p)])
                std::memcpy(bands[std::size_t(p)], plane(h, p) + y * row_bytes,
                            static_cast<std::size_t>(line_len));
    }
    ++h.current_line;
    return h.width;
}

// Collects lines and writes a tile row when its last line comes in. Lines must fall within the
// buffered row, and lines skipped before that last one stay zero. Returns the width or 0, and
// leaves current_line as it was, unlike getlinefromtile_default.
int cfl_put_line_to_tile(CFILE& h, int, Bands bands) {
    if (!h.tile_desc || h.tile_desc->tile_height == 0) {
        fail(h, status::untiled_file, unit::puttile, __LINE__, "cfl_put_tile");
        return 0;
    }
    if (h.tile_desc->tiles_across == 0) update_tile_counts(h);
    cfl_tile_desc& t = *h.tile_desc;
    if (t.row_buffer.empty()) {
        t.row_first_line = 0;
        if (!ensure_row_buffer(h)) return 0;
    }
    if (h.current_line < t.row_first_line ||
        h.current_line >= t.row_first_line + static_cast<int>(t.tile_height)) {
        fail(h, status::lines_out_of_order, unit::puttile, __LINE__);
        return 0;
    }
    const std::int64_t row_bytes = tile_row_bytes(h);
    const std::int64_t line_len = line_bytes(h, h.width) * pixel_stride(h);
    const std::int64_t y = h.current_line - t.row_first_line;
    const int planes = plane_count(h);
    for (int p = 0; p < planes; ++p) {
        std::uint8_t* dst = plane(h, p) + y * row_bytes;
        // A band that is missing or null is stored as zeros.
        const std::uint8_t* src = std::size_t(p) < bands.size() ? bands[std::size_t(p)] : nullptr;
        if (src)
            std::memcpy(dst, src, static_cast<std::size_t>(line_len));
        else
            std::memset(dst, 0, static_cast<std::size_t>(line_len));
    }
    const bool row_done = y + 1 == t.tile_height || h.current_line + 1 == h.height;
    if (row_done) {
        const int line = h.current_line;
        const int row = t.row_first_line / static_cast<int>(t.tile_height);
        const int seek = h.slots.Seek(h, row * t.tiles_across);
        const int r = seek == 0 && h.status == 0 ? cfl_put_tile_row(h, planes, row_bytes) : 0;
        // Seek and cfl_put_tile_row work in tile indexes, so the image line is put back. The
        // buffer then moves on to the next row and is zeroed before the result is examined, so a
        // row that failed is not kept for another attempt.
        h.current_line = line;
        t.row_first_line = line + 1;
        std::fill(t.row_buffer.begin(), t.row_buffer.end(), std::uint8_t(0));
        if (r == 0) {
            if (h.status == 0) h.status = status::write_failed;
            return 0;
        }
    }
    return h.width;
}

} // namespace cfl
