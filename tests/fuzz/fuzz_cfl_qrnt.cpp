// Opens arbitrary bytes as a file of the library's own format (a valid header is put in front when
// the input is short of one), then reads lines in file order and by seeks, and walks the images.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "CFL/cfl.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    if (bytes.size() < 4) bytes.resize(4, 0);
    bytes[0] = 8; // the header type and a two-block header, so the format's own paths are reached
    bytes[1] = 9;
    bytes[2] = 0xFE;
    bytes[3] = 0x01;
    cfl::cfl_memfile record;
    record.data = bytes.data();
    record.size = static_cast<std::int64_t>(bytes.size());
    const int key = cfl::register_memfile(record);
    if (cfl::CFILE* h = cfl::cfl_open_r(cfl::memfile_name(key))) {
        std::int32_t w = 0, ht = 0, images = 0;
        cfl::cfl_get_int(h, cfl::field::width, w);
        cfl::cfl_get_int(h, cfl::field::height, ht);
        if (w > 0 && ht > 0 && w <= 1 << 14) {
            std::vector<std::uint8_t> r(static_cast<std::size_t>(w) * 16), g(r.size()), b(r.size());
            for (std::int32_t y = 0; y < ht && y < 512; ++y)
                if (cfl::cfl_get_line(h, r, g, b)) break;
            for (std::int32_t y : {ht - 1, ht / 2, 1, ht - 2})
                if (y >= 0 && cfl::cfl_seek(h, y) == 0) cfl::cfl_get_line(h, r);
        }
        cfl::cfl_get_int(h, cfl::field::image_count, images);
        if (images > 1) cfl::cfl_set_image(h, 1);
        cfl::cfl_close(h);
    }
    cfl::unregister_memfile(key);
    return 0;
}
