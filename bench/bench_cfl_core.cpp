// Throughput of the raster core: red-green-blue lines written and read through a raw in-memory
// driver (the core's checks, locking, dispatch and stream), and tile writing against tile count.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "CFL/CORE/cfile.hpp"
#include "CFL/CORE/header.hpp"
#include "CFL/CORE/lines.hpp"
#include "CFL/CORE/open.hpp"
#include "CFL/CORE/tiles.hpp"

namespace {

using namespace cfl;

// Four bytes of signature and three 32-bit numbers; raw_offset reports this as the place where the
// pixels begin.
constexpr std::int64_t header_bytes = 16;

// A raw format: a 16-byte header ("BRAW", width, height, tile size), then three band planes a line,
// or the tiles in index order.
int raw_get_line(CFILE& h, int, Bands b) {
    const std::size_t n = static_cast<std::size_t>(h.width);
    for (int p = 0; p < 3; ++p)
        if (h.io_handle->io_read(b[std::size_t(p)], 1, n) != n) return h.status = status::read_failed, 0;
    ++h.current_line;
    return h.width;
}
// Writes at the stream's current position, in the plane order that raw_get_line expects. Unlike
// that function it does not touch current_line.
int raw_put_line(CFILE& h, int, Bands b) {
    const std::size_t n = static_cast<std::size_t>(h.width);
    for (int p = 0; p < 3; ++p)
        if (h.io_handle->io_write(b[std::size_t(p)], 1, n) != n) return h.status = status::write_failed, 0;
    return h.width;
}
// Writes one whole band of the tile after another, with the tile's index unused, so tiles land in
// the order they arrive. At one byte a pixel, a 64 x 64 tile is three runs of 4096 bytes.
int raw_put_tile(CFILE& h, int, Bands b, const std::uint32_t*) {
    const std::size_t n = static_cast<std::size_t>(tile_line_bytes(h) * h.tile_desc->tile_height);
    for (int p = 0; p < 3; ++p)
        if (h.io_handle->io_write(b[std::size_t(p)], 1, n) != n) return h.status = status::write_failed, 0;
    ++h.current_line;
    return 1;
}
// Seeking to the start and writing 16 bytes leaves the stream exactly where the first line or tile
// belongs. The numbers are copied in the machine's own byte order, which raw_open_read relies on.
// An image without a tile description stores a tile size of 0.
int raw_wrt_hdr(CFILE& h) {
    std::uint8_t head[header_bytes] = {'B', 'R', 'A', 'W'};
    const std::uint32_t v[3] = {std::uint32_t(h.width), std::uint32_t(h.height),
                                h.tile_desc ? h.tile_desc->tile_width : 0};
    std::memcpy(head + 4, v, sizeof v);
    h.io_handle->io_seek(0, SeekFrom::start);
    h.io_handle->io_write(head, 1, sizeof head);
    h.flags |= flag::header_exists;
    if (h.tile_desc) h.flags |= flag::whole_tile_rows;
    return 0;
}
int raw_format(CFILE&) {
    return data_type::rgb;
}
std::int64_t raw_offset(CFILE&) {
    return header_bytes;
}
void raw_close(CFILE&) {}
// Only the data type is taken over into the handle; every other field is accepted with the same 0
// and otherwise ignored.
int raw_set_hdr(CFILE& h, int id, const HdrValue& v) {
    if (id == field::data_type) h.data_type = v.integer;
    return 0;
}

// The slots needed in both directions. raw_open_write adds the writing ones on top, so a handle
// opened for reading gets none of those from this driver.
void common(CFILE& h) {
    h.slots.Getline = getline_default;
    h.slots.Get_line = raw_get_line;
    h.slots.Get_format = raw_format;
    h.slots.Get_image_offset = raw_offset;
    h.slots.Close = raw_close;
    h.slots.Set_hdr_data = raw_set_hdr;
}
Detect raw_detect(const DetectInput& in) {
    return std::memcmp(in.bytes.data(), "BRAW", 4) == 0 ? Detect::yes : Detect::no;
}
// Width and height come from bytes 4 to 11 of the header. The data type and the three bands are
// constants here because the header records neither. The read ends at byte 16, ready for the first
// raw_get_line.
bool raw_open_read(CFILE& h, std::string_view, bool) {
    std::uint8_t head[header_bytes];
    h.io_handle->io_seek(0, SeekFrom::start);
    h.io_handle->io_read(head, 1, sizeof head);
    std::uint32_t v[3];
    std::memcpy(v, head + 4, sizeof v);
    h.width = static_cast<std::int32_t>(v[0]);
    h.height = static_cast<std::int32_t>(v[1]);
    h.data_type = data_type::rgb;
    h.bands = 3;
    common(h);
    return true;
}
int raw_open_write(CFILE& h) {
    common(h);
    h.slots.Putline = cfl_putline;
    h.slots.Put_line = raw_put_line;
    h.slots.Puttile = raw_put_tile;
    h.slots.Wrt_hdr = raw_wrt_hdr;
    return 0;
}
const FormatDriver raw_table[] = {{.name = "bench raw",
                                   .standard = 0,
                                   .detect = raw_detect,
                                   .open_read = raw_open_read,
                                   .open_write = raw_open_write}};

// A picture buffer registered as a memory file for as long as the object lives. The record holds a
// plain pointer into the vector, so the vector must not be resized after construction. The
// destructor body unregisters the key before the members are destroyed.
struct Memory {
    std::vector<std::uint8_t> bytes;
    cfl_memfile record;
    int key;
    explicit Memory(std::size_t n) : bytes(n) {
        record.data = bytes.data();
        record.size = static_cast<std::int64_t>(n);
        key = register_memfile(record);
    }
    ~Memory() { unregister_memfile(key); }
};

constexpr int line_width = 4096;
constexpr int lines = 256;

// Puts the record back to position 0, so that every iteration overwrites the same buffer instead
// of running past its end. Type, size and bands are set before the caller's first line. The caller
// must close the handle.
CFILE* create(Memory& m, int w, int h) {
    m.record.position = 0;
    CFILE* f = cfl_open_new(memfile_name(m.key), false);
    cfl_set_int(f, field::data_type, data_type::rgb);
    cfl_set_int(f, field::width, w);
    cfl_set_int(f, field::height, h);
    cfl_set_int(f, field::bands, 3);
    return f;
}

void BM_WriteRgbLines(benchmark::State& state) {
    install_driver_table(raw_table);
    // Exactly the header and the lines: 16 + 4096 x 3 x 256 = 3,145,744 bytes. A larger picture
    // needs a larger buffer here.
    Memory m(header_bytes + std::size_t(line_width) * 3 * lines);
    std::vector<std::uint8_t> r(line_width, 1), g(line_width, 2), b(line_width, 3);
    // Opening, setting the fields and closing are inside the timed loop, spread over 256 lines.
    for (auto _ : state) {
        CFILE* f = create(m, line_width, lines);
        for (int y = 0; y < lines; ++y)
            cfl_put_line(f, r, g, b);
        cfl_close(f);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(line_width) * 3 * lines);
}
BENCHMARK(BM_WriteRgbLines);

void BM_ReadRgbLines(benchmark::State& state) {
    install_driver_table(raw_table);
    Memory m(header_bytes + std::size_t(line_width) * 3 * lines);
    std::vector<std::uint8_t> r(line_width, 1), g(line_width, 2), b(line_width, 3);
    // The picture is written once, untimed, and stays in the buffer for all the reading passes.
    CFILE* f = create(m, line_width, lines);
    for (int y = 0; y < lines; ++y)
        cfl_put_line(f, r, g, b);
    cfl_close(f);
    for (auto _ : state) {
        // Every pass opens the record from position 0, as create does for writing.
        m.record.position = 0;
        CFILE* in = cfl_open_existing(memfile_name(m.key), false);
        for (int y = 0; y < lines; ++y)
            cfl_get_line(in, r, g, b);
        cfl_close(in);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(line_width) * 3 * lines);
}
BENCHMARK(BM_ReadRgbLines);

// The same through a file on disk: the buffered file stream and the system's page cache.
std::string bench_file() {
    // The process id keeps simultaneous runs apart, while every call within one run gives the same
    // name, so creating, opening and removing all refer to one file.
    return "/tmp/bench_cfl_core_" + std::to_string(::getpid()) + ".raw";
}

CFILE* create_file(int w, int h) {
    CFILE* f = cfl_open_new(bench_file(), false);
    cfl_set_int(f, field::data_type, data_type::rgb);
    cfl_set_int(f, field::width, w);
    cfl_set_int(f, field::height, h);
    cfl_set_int(f, field::bands, 3);
    return f;
}

void BM_WriteRgbLinesToFile(benchmark::State& state) {
    install_driver_table(raw_table);
    std::vector<std::uint8_t> r(line_width, 1), g(line_width, 2), b(line_width, 3);
    for (auto _ : state) {
        CFILE* f = create_file(line_width, lines);
        for (int y = 0; y < lines; ++y)
            cfl_put_line(f, r, g, b);
        cfl_close(f);
    }
    // Each iteration wrote to the same name, so one removal after the loop is enough, and it is
    // not timed.
    std::remove(bench_file().c_str());
    state.SetBytesProcessed(state.iterations() * std::int64_t(line_width) * 3 * lines);
}
BENCHMARK(BM_WriteRgbLinesToFile);

void BM_ReadRgbLinesFromFile(benchmark::State& state) {
    install_driver_table(raw_table);
    std::vector<std::uint8_t> r(line_width, 1), g(line_width, 2), b(line_width, 3);
    CFILE* f = create_file(line_width, lines);
    for (int y = 0; y < lines; ++y)
        cfl_put_line(f, r, g, b);
    cfl_close(f);
    for (auto _ : state) {
        CFILE* in = cfl_open_existing(bench_file(), false);
        for (int y = 0; y < lines; ++y)
            cfl_get_line(in, r, g, b);
        cfl_close(in);
    }
    std::remove(bench_file().c_str());
    state.SetBytesProcessed(state.iterations() * std::int64_t(line_width) * 3 * lines);
}
BENCHMARK(BM_ReadRgbLinesFromFile);

// Lines written into 64 x 64 tiles, 16 tiles across and as many rows as the count needs: the work
// per tile must not grow with the number of tiles.
void BM_WriteTiles(benchmark::State& state) {
    install_driver_table(raw_table);
    const int tiles = static_cast<int>(state.range(0));
    // The registered counts 16, 64, 256, 1024 and 4096 are all multiples of 16, so the division is
    // exact. For 64 tiles there are 4 rows, and the picture is 1024 x 256.
    const int tile = 64, across = 16, down = tiles / across;
    Memory m(header_bytes + std::size_t(tiles) * tile * tile * 3 + 4096);
    std::vector<std::uint8_t> r(std::size_t(across) * tile, 1), g(r.size(), 2), b(r.size(), 3);
    for (auto _ : state) {
        CFILE* f = create(m, across * tile, down * tile);
        // Setting a tile width is what makes this picture tiled; the lines still go in through
        // cfl_put_line.
        cfl_set_int(f, field::tile_width, tile);
        for (int y = 0; y < down * tile; ++y)
            cfl_put_line(f, r, g, b);
        cfl_close(f);
    }
    // The linear fit is made on the time of a whole picture against its tile count, so a good fit
    // means a constant cost per tile.
    state.SetComplexityN(tiles);
    state.SetItemsProcessed(state.iterations() * tiles);
}
BENCHMARK(BM_WriteTiles)->RangeMultiplier(4)->Range(16, 4096)->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
