// Opens arbitrary bytes as an in-memory raster file with every format the library carries, then
// reads header fields and every line, as a viewer would.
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
            std::vector<std::uint8_t> r(static_cast<std::size_t>(w)), g(r.size()), b(r.size());
            for (std::int32_t y = 0; y < ht && y < 4096; ++y)
                if (cfl::cfl_read_rgb_line(h, r, g, b)) break;
        }
        cfl::cfl_close(h);
    }
    cfl::unregister_memfile(key);
    return 0;
}
