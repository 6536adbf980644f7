// Loading and decoding of one strip or tile of the active image.
#include <algorithm>

#include "CFL/CCITT/ccitt.hpp"
#include "CFL/CORE/open.hpp"
#include "CFL/TIFF/tiff_coding.hpp"
#include "CFL/TIFF/tiff_strips.hpp"

namespace cfl {
namespace {

bool read_coded(CFILE& h, const tif_specs& s, std::uint64_t offset, std::uint64_t count,
                std::vector<std::uint8_t>& coded) {
    const std::uint64_t size = static_cast<std::uint64_t>(std::max<std::int64_t>(0, s.file_size));
    if (offset >= size) {
        coded.clear();
        return true; // nothing stored: every row of the chunk fails when asked for
    }
    if (count == 0 || count > size - offset) count = size - offset;
    coded.resize(static_cast<std::size_t>(count));
    if (seek_image(h, std::int64_t(offset)) != 0 ||
        h.io_handle->io_read(coded.data(), 1, coded.size()) != coded.size()) {
        fail(h, status::read_failed, tiff_unit_lines, __LINE__, "strip data");
        return false;
    }
    return true;
}

void decode_ccitt(const TiffImage& im, std::span<const std::uint8_t> coded, const ChunkShape& shape,
                  tif_specs::Held& held) {
    cit_run_sink sink;
    sink.width = static_cast<std::int32_t>(shape.pixels);
    sink.lines = static_cast<std::int32_t>(shape.rows);
    cit_decoder_input in;
    in.width = sink.width;
    in.lines = sink.lines;
    in.data = coded;
    if (im.compression == tiff_compression::group4)
        cit_g4_decode(in, sink, cfl_run_buffer_append);
    else if (im.compression == tiff_compression::group3) {
        in.k = (im.t4_options & tiff_t4_two_dimensional) ? 0 : -1;
        cit_g3_decode(in, sink, cfl_run_buffer_append);
    } else {
        cit_g3_decode_2d(in, sink, cfl_run_buffer_append);
    }
    // Whatever the decoder's verdict, the rows it delivered are good; a strip that gave all its rows
    // needs no end code.
    held.valid_rows =
        std::min<std::uint32_t>(shape.rows, static_cast<std::uint32_t>(sink.line_starts.size()));
    held.line_starts = std::move(sink.line_starts);
    held.line_starts.resize(held.valid_rows);
    sink.runs.resize(static_cast<std::size_t>(sink.runs_stored));
    held.runs = std::move(sink.runs);
}

// The running sums of 8-bit samples along one row of n bytes, spp components to a pixel. Red, green
// and blue (and alpha) keep their sums in registers: a sum read back from the row it was just stored
// to would wait for that store at every byte.
void accumulate_bytes(std::uint8_t* row, std::size_t n, std::size_t spp) {
    const auto add = [](std::uint8_t& sum, std::uint8_t& sample) {
        sample = sum = static_cast<std::uint8_t>(sum + sample);
    };
    if (spp == 3 && n >= 3) {
        std::uint8_t r = row[0], g = row[1], b = row[2];
        for (std::size_t i = 3; i + 3 <= n; i += 3)
            add(r, row[i]), add(g, row[i + 1]), add(b, row[i + 2]);
        return;
    }
    if (spp == 4 && n >= 4) {
        std::uint8_t r = row[0], g = row[1], b = row[2], a = row[3];
        for (std::size_t i = 4; i + 4 <= n; i += 4)
            add(r, row[i]), add(g, row[i + 1]), add(b, row[i + 2]), add(a, row[i + 3]);
        return;
    }
    for (std::size_t i = spp; i < n; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + row[i - spp]);
}

// Undoes horizontal differencing on every decoded row: each sample is the running sum of its own
// component along the row, in units of the sample size.
void undo_predictor(const TiffImage& im, bool big_endian, const ChunkShape& shape, tif_specs::Held& held) {
    const std::size_t spp = std::size_t(im.samples_in_plane());
    const std::size_t n = std::size_t(shape.pixels) * spp;
    for (std::uint32_t y = 0; y < held.valid_rows; ++y) {
        std::uint8_t* row = held.bytes.data() + std::size_t(y) * shape.row_bytes;
        if (im.bits[0] == 8) {
            accumulate_bytes(row, n, spp);
            continue;
        }
        const auto get = [&](std::size_t i) {
            return big_endian ? unsigned(row[2 * i] << 8 | row[2 * i + 1])
                              : unsigned(row[2 * i + 1] << 8 | row[2 * i]);
        };
        for (std::size_t i = spp; i < n; ++i) {
            const unsigned v = (get(i) + get(i - spp)) & 0xFFFF;
            row[2 * i + (big_endian ? 0 : 1)] = static_cast<std::uint8_t>(v >> 8);
            row[2 * i + (big_endian ? 1 : 0)] = static_cast<std::uint8_t>(v);
        }
    }
}

} // namespace

ChunkShape chunk_shape(const TiffImage& im, std::uint32_t chunk_in_plane) {
    ChunkShape c;
    if (im.tiled()) {
        c.pixels = im.tile_width;
        c.rows = im.tile_length;
    } else {
        c.pixels = im.width;
        const std::uint64_t first = std::uint64_t(chunk_in_plane) * im.rows_per_strip;
        c.rows = static_cast<std::uint32_t>(std::min<std::uint64_t>(im.rows_per_strip, im.height - first));
    }
    c.row_bytes =
        (std::uint64_t(c.pixels) * std::uint64_t(im.samples_in_plane()) * std::uint64_t(im.bits[0]) + 7) / 8;
    return c;
}

bool load_chunk(CFILE& h, tif_specs& s, std::uint32_t chunk, tif_specs::Held& held) {
    if (held.chunk == std::int64_t(chunk)) return true;
    const TiffImage& im = s.image();
    held.chunk = -1;
    // The bytes held stay sized until the next chunk's decoding replaces them: a buffer of the same
    // size is then taken as it is, without being cleared first.
    held.runs.clear();
    held.line_starts.clear();
    held.valid_rows = 0;
    if (chunk >= im.offsets.size()) {
        fail(h, status::read_failed, tiff_unit_lines, __LINE__, "strip index");
        return false;
    }
    if (s.chunk_in_memory && s.chunk_in_memory(s, chunk, held)) {
        held.chunk = chunk;
        return true;
    }
    const ChunkShape shape = chunk_shape(im, chunk % im.chunks_per_plane());
    std::vector<std::uint8_t>& coded = s.scratch;
    if (!read_coded(h, s, im.offsets[chunk], im.byte_counts[chunk], coded)) return false;
    const bool ccitt = im.compression == tiff_compression::modified_huffman ||
                       im.compression == tiff_compression::group3 ||
                       im.compression == tiff_compression::group4;
    // The decoders want the first pixel in the most significant bit, the CCITT ones in the least.
    const bool reverse = ccitt ? im.fill_order != 2 : im.fill_order == 2;
    if (reverse) {
        const auto& table = bit_reverse_table();
        for (std::uint8_t& b : coded)
            b = table[b];
    }
    held.chunk = chunk;
    if (ccitt) {
        decode_ccitt(im, coded, shape, held);
        return true;
    }
    if (im.compression == tiff_compression::lzw || im.compression == tiff_compression::packbits) {
        decode_chunk(s, chunk, coded, held);
        return true;
    }
    // Uncoded rows are held as read; the buffer they leave takes the next chunk's bytes.
    held.bytes.swap(coded);
    held.bytes.resize(
        static_cast<std::size_t>(std::min<std::uint64_t>(shape.row_bytes * shape.rows, held.bytes.size())));
    held.valid_rows = shape.row_bytes ? static_cast<std::uint32_t>(held.bytes.size() / shape.row_bytes) : 0;
    return true;
}

void decode_chunk(const tif_specs& s, std::uint32_t chunk, std::span<const std::uint8_t> coded,
                  tif_specs::Held& held) {
    const TiffImage& im = s.image();
    const ChunkShape shape = chunk_shape(im, chunk % im.chunks_per_plane());
    const auto limit = static_cast<std::size_t>(shape.row_bytes * shape.rows);
    held.chunk = chunk;
    if (im.compression == tiff_compression::lzw) {
        tif_lzw_decode_replacing(coded, held.bytes, limit);
    } else {
        std::size_t used = 0;
        tif_packbits_decode_replacing(coded, held.bytes, limit, used);
    }
    held.valid_rows = shape.row_bytes ? static_cast<std::uint32_t>(held.bytes.size() / shape.row_bytes) : 0;
    if (im.predictor == tiff_horizontal_predictor && im.compression == tiff_compression::lzw)
        undo_predictor(im, s.big_endian, shape, held);
}

void tif_drop_held(tif_specs& s) {
    s.held.clear();
    s.scratch.clear();
    s.scratch.shrink_to_fit();
}

} // namespace cfl
