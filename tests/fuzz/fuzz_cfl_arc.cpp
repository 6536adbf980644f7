// Takes arbitrary bytes as the general-information file of an ARC product beside a small valid
// image file and opens and reads the image: the description parser must give a status or an
// image, never a hang or a read past its data.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CFL/cfl.hpp"

namespace {

const std::filesystem::path& folder() {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("fuzz_cfl_arc_" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        // The image: a descriptive record and a data record whose first field is "IMG01", then
        // zeros for a few tiles.
        std::string img = "000262L   0600024   4403d\x1e";
        std::string rec = "00046 D   0600040   4403";
        rec.resize(40, ' ');
        rec += "IMG01\x1e";
        img += rec;
        img.resize(2048 + 4 * 3 * 16384, '\0');
        std::ofstream(d / "ABCDEF01.IMG", std::ios::binary).write(img.data(), std::streamsize(img.size()));
        return d;
    }();
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& dir = folder();
    std::ofstream(dir / "ABCDEF01.GEN", std::ios::binary)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    if (cfl::CFILE* h = cfl::cfl_open_r((dir / "ABCDEF01.IMG").string())) {
        std::int32_t w = 0, ht = 0;
        cfl::cfl_get_int(h, cfl::field::width, w);
        cfl::cfl_get_int(h, cfl::field::height, ht);
        if (w > 0 && ht > 0 && w <= 1 << 14) {
            std::vector<std::uint8_t> r(static_cast<std::size_t>(w)), g(r), b(r);
            for (std::int32_t y = 0; y < ht && y < 300; y += 37)
                if (cfl::cfl_seek(h, y) == 0) cfl::cfl_get_line(h, r, g, b);
        }
        cfl::cfl_close(h);
    }
    return 0;
}
