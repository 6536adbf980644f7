// Opens arbitrary bytes as an in-memory CALS file and reads its lines in order, out of order and as
// runs.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "CFL/cfl.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    cfl::cfl_memfile record;
    record.data = bytes.data();
    record.size = static_cast<std::int64_t>(bytes.size());
    const int key = cfl::register_memfile(record);
    if (cfl::CFILE* h = cfl::cfl_open_r(cfl::memfile_name(key))) {
        std::int32_t w = 0, ht = 0;
        cfl::cfl_get_int(h, cfl::field::width, w);
        cfl::cfl_get_int(h, cfl::field::height, ht);
        if (w > 0 && ht > 0 && w <= 1 << 16) {
            const std::size_t n = static_cast<std::size_t>(w);
            std::vector<std::uint8_t> line(n / 8 + 16), r(n), g(n), b(n);
            for (std::int32_t y = 0; y < ht && y < 512; ++y)
                if (cfl::cfl_get_line(h, line)) break;
            for (std::int32_t y = ht - 1, n = 0; y >= 0 && n < 32; y -= 1 + y / 4, ++n)
                if (cfl::cfl_seek(h, y) == 0) cfl::cfl_read_rgb_line(h, r, g, b);
            std::vector<std::uint16_t> runs(64);
            std::int32_t room = 128;
            cfl::cfl_seek(h, 0);
            cfl::cfl_get_rle_line(h, runs, room);
        }
        cfl::cfl_close(h);
    }
    cfl::unregister_memfile(key);
    return 0;
}
