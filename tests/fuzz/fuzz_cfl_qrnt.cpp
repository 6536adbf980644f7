// Opens arbitrary bytes as a file of the library's own format (a valid header is put in front when
// the input is short of one), then reads lines in file order and by seeks, as runs, interleaved and
// as 16-bit samples, reads tiles and strips as runs, and walks the overviews and images.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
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
        if (w > 0 && ht > 0 && w <= 1 << 14) {
            std::vector<std::uint16_t> runs(static_cast<std::size_t>(w) * 8 + 64);
            std::int32_t bytes = static_cast<std::int32_t>(2 * runs.size());
            cfl::cfl_seek(h, 0);
            cfl::cfl_get_rle_line(h, runs, bytes);
            std::int32_t tiles = 0, overviews = 0;
            cfl::cfl_get_int(h, cfl::field::tiles_across, tiles);
            cfl::cfl_get_int(h, cfl::field::overview_count, overviews);
            std::vector<std::uint8_t> inlv(static_cast<std::size_t>(w) * 4);
            std::vector<std::uint16_t> wide(static_cast<std::size_t>(w));
            {
                std::scoped_lock guard(h->lock);
                h->status = 0;
                h->current_line = 0;
                if (h->flags & cfl::flag::tiled) {
                    std::vector<std::uint16_t> tile_runs(std::size_t(1) << 16);
                    h->run_buffer_size = static_cast<std::int32_t>(2 * tile_runs.size());
                    h->slots.Getrletile(*h, tile_runs.data(), nullptr);
                } else {
                    h->run_buffer_size = static_cast<std::int32_t>(2 * runs.size());
                    h->slots.Getrlestrip(*h, 1, runs.data());
                }
                h->status = 0;
                h->current_line = 0;
                h->slots.Getinlv(*h, inlv.data());
                std::uint16_t* one[1] = {wide.data()};
                h->status = 0;
                h->slots.Getline16(*h, 1, cfl::Bands16(one, 1));
            }
            for (int k = 0; k < overviews && k < 4; ++k) {
                if (cfl::cfl_set_overview(h, k) != 0) continue;
                std::int32_t ow = 0, oh = 0;
                cfl::cfl_get_int(h, cfl::field::width, ow);
                cfl::cfl_get_int(h, cfl::field::height, oh);
                if (ow <= 0 || oh <= 0 || ow > 1 << 14) continue;
                std::vector<std::uint8_t> line(static_cast<std::size_t>(ow) * 16);
                for (std::int32_t y : {oh - 1, 0})
                    if (cfl::cfl_seek(h, y) == 0) cfl::cfl_get_line(h, line);
            }
            cfl::cfl_set_overview(h, -1);
        }
        cfl::cfl_get_int(h, cfl::field::image_count, images);
        if (images > 1) cfl::cfl_set_image(h, 1);
        cfl::cfl_close(h);
    }
    cfl::unregister_memfile(key);
    return 0;
}
