// Opens arbitrary bytes with the common image formats and reads them as the texture loader and the
// preview do: red, green and blue lines in sequence, lines after seeks out of order, and lines
// resampled to a small size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "CFL/cfl.hpp"

namespace {

void read_lines(cfl::CFILE* h, std::int32_t w, std::int32_t ht, const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> r(static_cast<std::size_t>(w) + 16), g(r.size()), b(r.size());
    for (std::int32_t y = 0; y < ht && y < 512; ++y)
        if (cfl::cfl_get_line(h, r, g, b)) break;
    for (std::size_t i = 0; i < 16 && i < size; ++i) {
        cfl::cfl_seek(h, static_cast<int>(data[i] % static_cast<unsigned>(ht)));
        cfl::cfl_get_line(h, r, g, b);
        cfl::cfl_get_line(h, r);
    }
}

} // namespace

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
            read_lines(h, w, ht, data, size);
            if (cfl::cfl_set_squetch_rgb(h, 7, 5) == 0) {
                cfl::cfl_rewind(*h);
                read_lines(h, 7, 5, data, size);
            }
        }
        cfl::cfl_close(h);
    }
    cfl::unregister_memfile(key);
    return 0;
}
