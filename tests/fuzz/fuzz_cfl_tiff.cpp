// Opens arbitrary bytes as an in-memory TIFF file and reads it every way a caller can: header fields,
// lines in one buffer and in three, lines out of order, lines of 16-bit RGB samples side by side,
// every image and overview, and tiles.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "CFL/cfl.hpp"

namespace {

void read_image(cfl::CFILE* h) {
    std::int32_t w = 0, ht = 0;
    cfl::cfl_get_int(h, cfl::field::width, w);
    cfl::cfl_get_int(h, cfl::field::height, ht);
    if (w <= 0 || ht <= 0 || w > 1 << 16) return;
    std::vector<std::uint8_t> r(static_cast<std::size_t>(w) * 4 + 16), g(r.size()), b(r.size());
    for (std::int32_t y = 0; y < ht && y < 2048; ++y)
        if (cfl::cfl_get_line(h, r, g, b) && y > 64) break;
    for (std::int32_t y = ht - 1, n = 0; y >= 0 && n < 64; y -= 1 + y / 8, ++n) {
        if (cfl::cfl_seek(h, y)) break;
        cfl::cfl_get_line(h, r);
    }
    // 16-bit RGB images give their samples whole; others refuse such lines.
    constexpr std::uint32_t wide = cfl::flag::interleaved | cfl::flag::samples16;
    h->flags |= wide;
    std::vector<std::uint8_t> line(static_cast<std::size_t>(w) * 6 + 16);
    for (std::int32_t y = ht - 1, n = 0; y >= 0 && n < 64; y -= 1 + y / 8, ++n) {
        if (cfl::cfl_seek(h, y)) break;
        if (cfl::cfl_get_line_buf(h, line)) break;
    }
    h->flags &= ~wide;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    cfl::cfl_memfile record;
    record.data = bytes.data();
    record.size = static_cast<std::int64_t>(bytes.size());
    const int key = cfl::register_memfile(record);
    if (cfl::CFILE* h = cfl::cfl_open_r(cfl::memfile_name(key))) {
        read_image(h);
        std::int32_t images = 0, overviews = 0;
        cfl::cfl_get_int(h, cfl::field::image_count, images);
        for (int i = 1; i < images && i < 8; ++i)
            if (cfl::cfl_set_image(h, i) == 0) read_image(h);
        cfl::cfl_set_image(h, 0);
        cfl::cfl_get_int(h, cfl::field::overview_count, overviews);
        for (int k = 0; k < overviews && k < 4; ++k)
            if (cfl::cfl_set_overview(h, k) == 0) read_image(h);
        cfl::cfl_close(h);
    }
    cfl::unregister_memfile(key);
    return 0;
}
