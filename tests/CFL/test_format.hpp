// A small raster format used only by the tests, to drive the core's line, tile, resampling and
// header machinery through a real driver: a 32-byte header ("TRAS", width, height, data type,
// bands, tile width, tile height, directory offset; little-endian 32-bit), then the lines (band
// planes one after another per line), or the tiles in index order, each of the full tile size.
// JPEG tiles differ in size: a directory of (offset, size) pairs after them finds them.
#pragma once

#include <cstring>
#include <vector>

#include "CFL/CORE/cfile.hpp"
#include "CFL/CORE/header.hpp"
#include "CFL/CORE/lines.hpp"
#include "CFL/CORE/open.hpp"
#include "CFL/CORE/squetch.hpp"
#include "CFL/CORE/tiles.hpp"
#include "CFL/JPEG/jpeg_packet.hpp"

namespace cfl_test {

using namespace cfl;

inline constexpr int test_standard = 0;
// Pixel data starts here, and the tile starts kept in the JPEG directory are counted from this
// point.
inline constexpr std::int64_t test_header_bytes = 32;

// The plane count follows from the data type alone; h.bands is stored in the header but plays no
// part in the layout.
inline int planes_of(const CFILE& h) {
    if (is_three_band_type(h.data_type)) return 3;
    if (is_four_band_type(h.data_type)) return 4;
    return 1;
}
inline std::int64_t stored_line_bytes(const CFILE& h) {
    return line_bytes(h, h.width) * planes_of(h);
}
// Needs a tile_desc. Edge tiles count at full size, so the position of a tile is a plain product
// of its index.
inline std::int64_t stored_tile_bytes(const CFILE& h) {
    return tile_line_bytes(h) * h.tile_desc->tile_height * planes_of(h);
}

// The top byte is made unsigned before the shift, since shifting an int by 24 could run into its
// sign bit. Bytes 2C 01 00 00 give 300.
inline std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}

// Returns the width, or 0 with a status on failure. The position is worked out from current_line
// on each call, and current_line moves on only after a full read.
inline int tras_get_line(CFILE& h, int, Bands bands) {
    const std::int64_t n = line_bytes(h, h.width);
    seek_image(h, test_header_bytes + stored_line_bytes(h) * h.current_line);
    std::vector<std::uint8_t> line(static_cast<std::size_t>(stored_line_bytes(h)));
    if (h.io_handle->io_read(line.data(), 1, line.size()) != line.size()) {
        h.status = status::read_failed;
        return 0;
    }
    // A caller may pass fewer bands than there are planes, or null for those it doesn't want;
    // these are skipped.
    for (int p = 0; p < planes_of(h); ++p)
        if (std::size_t(p) < bands.size() && bands[std::size_t(p)])
            std::memcpy(bands[std::size_t(p)], line.data() + n * p, static_cast<std::size_t>(n));
    // A caller asking for three bands of a one-plane byte image gets them from cfl_expand_line,
    // which works from the line just copied into bands[0].
    if (planes_of(h) == 1 && h.data_type == data_type::bytes && bands.size() >= 3 && bands[0])
        cfl_expand_line(h, bands[0], bands[1], bands[2], h.width);
    ++h.current_line;
    return h.width;
}

// Unlike tras_get_line, this leaves current_line as it is, so advancing is up to the caller.
inline int tras_put_line(CFILE& h, int, Bands bands) {
    const std::int64_t n = line_bytes(h, h.width);
    // The zero fill matters: a plane whose band is absent or null is stored as zeros.
    std::vector<std::uint8_t> line(static_cast<std::size_t>(stored_line_bytes(h)), 0);
    for (int p = 0; p < planes_of(h); ++p)
        if (std::size_t(p) < bands.size() && bands[std::size_t(p)])
            std::memcpy(line.data() + n * p, bands[std::size_t(p)], static_cast<std::size_t>(n));
    seek_image(h, test_header_bytes + stored_line_bytes(h) * h.current_line);
    if (h.io_handle->io_write(line.data(), 1, line.size()) != line.size())
        return h.status = status::write_failed, 0;
    return h.width;
}

// Returns 0 on success and 1 on failure. In a tiled image the argument is a tile index, which is
// taken without a range check here.
inline int tras_seek(CFILE& h, int line) {
    h.status = 0;
    if (h.flags & flag::tiled) {
        h.current_line = line;
        return 0;
    }
    // With resampling on, the requested line is first turned into a stored one; a negative result
    // means that squetch_seek failed.
    if ((h.flags & flag::squetch) && h.squetch) {
        line = squetch_seek(h, line);
        if (line < 0) return 1;
    }
    // A line equal to the height is accepted as the position just past the end: with height 12, 12
    // passes and 13 gives past_end.
    if (line < 0 || line > h.height) return h.status = status::past_end, 1;
    h.current_line = line;
    return 0;
}

// State kept with an open handle, indexed by tile number. It is filled by the tile_written
// callback when writing and from the directory when reading.
struct TrasSpecs : DriverSpecs {
    std::vector<std::pair<std::int64_t, std::int64_t>> tiles; // JPEG tiles: start after the header, size
};
// Creates the record on first use. The cast is unchecked, so h.specs must hold nothing but a
// TrasSpecs on handles of this driver.
inline TrasSpecs& tras_specs(CFILE& h) {
    if (!h.specs) h.specs = std::make_unique<TrasSpecs>();
    return static_cast<TrasSpecs&>(*h.specs);
}

// Finds the tile through the directory, as coded tiles have no fixed size, and lets jp_get_tile
// decode it.
inline int tras_get_jpeg_tile(CFILE& h, int count, Bands bands) {
    const auto& tiles = tras_specs(h).tiles;
    if (static_cast<std::size_t>(h.current_line) >= tiles.size()) return h.status = status::past_end, 0;
    const auto [start, size] = tiles[static_cast<std::size_t>(h.current_line)];
    seek_image(h, test_header_bytes + start);
    h.tile_desc->tile_coded_size = size;
    // The handle takes on the size of one tile during decoding. The image size must come back
    // afterwards whatever the result, because line lengths and range checks depend on it.
    const std::int32_t w = h.width, ht = h.height;
    h.width = static_cast<std::int32_t>(h.tile_desc->tile_width);
    h.height = static_cast<std::int32_t>(h.tile_desc->tile_height);
    const int r = jp_get_tile(h, count, bands);
    h.width = w;
    h.height = ht;
    ++h.current_line;
    return r;
}

// Returns 0 with a status on failure; a raw tile read gives 1 and steps to the next tile.
inline int tras_get_tile(CFILE& h, int count, Bands bands, std::int32_t*) {
    gettile_error_check(h);
    if (h.status) return 0;
    if (is_jpeg_type(h.data_type)) return tras_get_jpeg_tile(h, count, bands);
    const std::int64_t plane = tile_line_bytes(h) * h.tile_desc->tile_height;
    seek_image(h, test_header_bytes + stored_tile_bytes(h) * h.current_line);
    // Planes are read straight into the caller's buffers, so each plane needs a band with room for
    // a full tile.
    for (int p = 0; p < planes_of(h); ++p)
        if (h.io_handle->io_read(bands[std::size_t(p)], 1, static_cast<std::size_t>(plane)) !=
            static_cast<std::size_t>(plane))
            return h.status = status::read_failed, 0;
    ++h.current_line;
    return 1;
}

// Stores one raw tile at the place given by current_line and then advances it. A band that is
// absent or null is written as zeros, unless a fill value is given, which takes precedence over
// the bands.
inline int tras_put_tile(CFILE& h, int, Bands bands, const std::uint32_t* fill) {
    const std::int64_t plane = tile_line_bytes(h) * h.tile_desc->tile_height;
    seek_image(h, test_header_bytes + stored_tile_bytes(h) * h.current_line);
    for (int p = 0; p < planes_of(h); ++p) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(plane));
        // The fill packs one byte per plane with the first highest: 0x102030 gives 0x10, 0x20 and
        // 0x30 to planes 0, 1 and 2.
        if (fill)
            std::memset(bytes.data(), static_cast<int>((*fill >> (16 - 8 * p)) & 0xFF), bytes.size());
        else if (std::size_t(p) < bands.size() && bands[std::size_t(p)])
            std::memcpy(bytes.data(), bands[std::size_t(p)], bytes.size());
        if (h.io_handle->io_write(bytes.data(), 1, bytes.size()) != bytes.size())
            return h.status = status::write_failed, 0;
    }
    ++h.current_line;
    return 1;
}

inline int tras_wrt_hdr(CFILE& h) {
    // The remaining bytes start as zero; the directory offset at 28 stays so until tras_close
    // fills it in.
    std::uint8_t head[test_header_bytes] = {'T', 'R', 'A', 'S'};
    // Zero tile sizes mark an image stored as lines, which is how tras_open_read tells the two
    // layouts apart.
    const std::uint32_t tw = h.tile_desc ? h.tile_desc->tile_width : 0,
                        th = h.tile_desc ? h.tile_desc->tile_height : 0;
    const std::uint32_t v[] = {std::uint32_t(h.width),
                               std::uint32_t(h.height),
                               std::uint32_t(h.data_type),
                               std::uint32_t(h.bands),
                               tw,
                               th};
    // Six values, low byte first, fill bytes 4 to 27; a width of 300 becomes 2C 01 00 00.
    for (int i = 0; i < 6; ++i)
        for (int b = 0; b < 4; ++b)
            head[4 + 4 * i + b] = static_cast<std::uint8_t>(v[i] >> (8 * b));
    seek_image(h, 0);
    if (h.io_handle->io_write(head, 1, sizeof head) != sizeof head) return h.status = status::write_failed, 1;
    h.flags |= flag::header_exists;
    if (h.tile_desc) {
        h.flags |= flag::whole_tile_rows;
        // Notes where each coded tile went. Growing the list to the tile number lets tiles arrive
        // in any order, with gaps left as (0, 0). The lambda captures nothing and reaches the list
        // through the handle it is given.
        h.tile_desc->tile_written = [](CFILE& f, int tile, std::int64_t start, std::int64_t size) {
            auto& tiles = tras_specs(f).tiles;
            if (tiles.size() <= static_cast<std::size_t>(tile))
                tiles.resize(static_cast<std::size_t>(tile) + 1);
            tiles[static_cast<std::size_t>(tile)] = {start, size};
        };
    }
    if (is_jpeg_type(h.data_type)) return jppkt_setup(h, 0);
    return 0;
}

inline int tras_get_format(CFILE& h) {
    return h.data_type;
}
inline std::int64_t tras_image_offset(CFILE&) {
    return test_header_bytes;
}
inline void tras_rewind(CFILE& h) {
    h.current_line = 0;
    seek_image(h, test_header_bytes);
}
// Writes the directory of JPEG tiles after them and points the header at it.
inline void tras_close(CFILE& h) {
    // Only a written JPEG image needs a directory; without specs no tile was recorded, so there is
    // nothing to store.
    if (!h.may_write() || !h.specs || !is_jpeg_type(h.data_type)) return;
    const auto& tiles = tras_specs(h).tiles;
    // After the last tile (a memory file's end is that of its buffer).
    const std::uint32_t at = static_cast<std::uint32_t>(test_header_bytes + h.tile_desc->tile_bytes_written);
    seek_image(h, at);
    for (const auto& [start, size] : tiles) {
        const std::uint32_t v[2] = {std::uint32_t(start), std::uint32_t(size)};
        h.io_handle->io_write(v, sizeof v, 1);
    }
    // Byte 28 follows the magic and six 4-byte values. The offset stored is counted from the image
    // start, unlike the tile starts in the directory.
    seek_image(h, 28);
    h.io_handle->io_write(&at, sizeof at, 1);
}
// The result is 0 on every path, so an unknown field shows only in h.status. Without tiling, v is
// left untouched.
inline int tras_get_hdr(CFILE& h, int id, HdrValue& v) {
    if (!h.tile_desc) return 0;
    if (id == field::tile_width)
        v.integer = static_cast<std::int32_t>(h.tile_desc->tile_width);
    else if (id == field::tile_height)
        v.integer = static_cast<std::int32_t>(h.tile_desc->tile_height);
    else if (id == field::tiles_across)
        v.integer = h.tile_desc->tiles_across;
    else if (id == field::tiles_down)
        v.integer = h.tile_desc->tiles_down;
    else
        return h.status = status::unsupported, 0;
    return 0;
}
// Only the data type is taken over; other fields are accepted without effect.
inline int tras_set_hdr(CFILE& h, int id, const HdrValue& v) {
    if (id == field::data_type) h.data_type = v.integer;
    return 0;
}

// Slots shared by both ways of opening; the openers add the writing slots that suit their mode.
inline void tras_common_slots(CFILE& h) {
    h.slots.Getline = getline_default;
    h.slots.Get_line = tras_get_line;
    h.slots.Getlinefromtile = getlinefromtile_default;
    h.slots.Gettile = tras_get_tile;
    h.slots.Get_format = tras_get_format;
    h.slots.Seek = tras_seek;
    h.slots.Get_image_offset = tras_image_offset;
    h.slots.Rewind = tras_rewind;
    h.slots.Close = tras_close;
    h.slots.Get_hdr_data = tras_get_hdr;
    h.slots.Set_hdr_data = tras_set_hdr;
}

// Compares the first four bytes, so the input must supply at least that many.
inline Detect tras_detect(const DetectInput& in) {
    return std::memcmp(in.bytes.data(), "TRAS", 4) == 0 ? Detect::yes : Detect::no;
}

// Returns false when the header, the directory or the JPEG setup fails. The tiling has to be set
// before the directory is read, because the number of entries comes from it.
inline bool tras_open_read(CFILE& h, std::string_view, bool modify) {
    std::uint8_t head[test_header_bytes];
    seek_image(h, 0);
    if (h.io_handle->io_read(head, 1, sizeof head) != sizeof head)
        return h.status = status::read_failed, false;
    h.width = static_cast<std::int32_t>(le32(head + 4));
    h.height = static_cast<std::int32_t>(le32(head + 8));
    h.data_type = static_cast<std::int32_t>(le32(head + 12));
    h.bands = static_cast<std::int32_t>(le32(head + 16));
    h.standard = test_standard;
    // Sides from 1 to 1048576 pass. A stored value with its top bit set turns negative in the cast
    // and is refused as well.
    if (h.width <= 0 || h.height <= 0 || h.width > 1 << 20 || h.height > 1 << 20)
        return h.status = status::bad_header, false;
    if (const std::uint32_t tw = le32(head + 20)) {
        cfl_set_tiling(h, tw, le32(head + 24));
        h.flags |= flag::whole_tile_rows;
    }
    tras_common_slots(h);
    // Modifying allows lines to be rewritten in place; the tile and header writers are not
    // installed in this mode.
    if (modify) {
        h.slots.Putline = cfl_putline;
        h.slots.Put_line = tras_put_line;
    }
    if (is_jpeg_type(h.data_type)) {
        auto& tiles = tras_specs(h).tiles;
        seek_image(h, le32(head + 28));
        // One pair per tile in index order; without a tile_desc the loop does not run and the list
        // stays empty.
        for (int t = 0; h.tile_desc && t < h.tile_desc->tiles_across * h.tile_desc->tiles_down; ++t) {
            std::uint32_t v[2];
            if (h.io_handle->io_read(v, sizeof v, 1) != 1) return h.status = status::read_failed, false;
            tiles.emplace_back(v[0], v[1]);
        }
        if (jppkt_setup(h, 0) != 0) return false;
    }
    seek_image(h, test_header_bytes);
    return true;
}

// Writes nothing yet: the header goes out later through the Wrt_hdr slot, once the size and type
// are known.
inline int tras_open_write(CFILE& h) {
    tras_common_slots(h);
    h.slots.Putline = cfl_putline;
    h.slots.Put_line = tras_put_line;
    h.slots.Puttile = tras_put_tile;
    h.slots.Wrt_hdr = tras_wrt_hdr;
    return 0;
}

inline const FormatDriver tras_driver{.name = "test raster",
                                      .standard = test_standard,
                                      .detect = tras_detect,
                                      .open_read = tras_open_read,
                                      .open_write = tras_open_write};

/// A detection that refuses every name ending in "refuse.me", to test refused names.
inline Detect refuse_detect(const DetectInput& in) {
    return in.name.ends_with("refuse.me") ? Detect::refuse : Detect::no;
}
// Its detection answers refuse or no, never yes; the reader is there to complete the entry.
inline const FormatDriver refusing_driver{
    .name = "refusing", .standard = -1, .detect = refuse_detect, .open_read = tras_open_read};

// The refusing driver stands first, so a walk from the front meets the refusal before the magic is
// looked at.
inline const FormatDriver test_table[] = {refusing_driver, tras_driver};

/// An in-memory file for the tests.
struct MemFile {
    // The record points into this buffer, so it must not be resized while the file is registered.
    std::vector<std::uint8_t> bytes;
    cfl_memfile record;
    int key = 0;
    explicit MemFile(std::size_t size) : bytes(size) {
        record.data = bytes.data();
        record.size = static_cast<std::int64_t>(size);
        key = register_memfile(record);
    }
    // Runs before the members are destroyed, so the key is withdrawn while the buffer still
    // exists.
    ~MemFile() { unregister_memfile(key); }
    std::string name() const { return memfile_name(key); }
    // Moves the position back to the start so that a test can read what it has just written.
    void rewind() { record.position = 0; }
};

} // namespace cfl_test
