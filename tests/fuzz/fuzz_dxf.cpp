// Fuzz target: any bytes given to the DXF reader as a master file, both passes.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "base/status.hpp"
#include "rdzeps/dxf_reader.hpp"
#include "rdzeps/rdzeps_placement.hpp"
#include "rdzeps/zeps_load.hpp"

namespace {

std::size_t placed = 0;

void install_counting_slots() {
    rdzeps_shape([](auto&, auto v, auto&) { placed += v.size(); });
    rdzeps_cshape([](auto&, auto v, auto, auto&) { placed += v.size(); });
    rdzeps_proj_arc([](auto&, auto&, auto&, auto&) { ++placed; });
    rdzeps_text([](auto&, auto& a, auto&) { placed += a.characters.size(); });
    rdzeps_facet([](auto&, auto&, auto&) { ++placed; });
    rdzeps_bsurf([](auto&, auto& a, auto&) { placed += a.poles.size(); });
    rdzeps_lstring([](auto&, auto v, auto&) { placed += v.size(); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/fuzz_dxf_" + std::to_string(::getpid()) + ".dxf";
    static bool ready = [] {
        base::set_status_sink([](std::string_view) {});
        install_counting_slots();
        dxf_register_reader();
        return true;
    }();
    (void)ready;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    zeps_reset_loader();
    if (zeps_file* m = zeps_open(path)) {
        zeps_pass1(*m);
        zeps_pass2(*m);
        base::Vec3 lo, hi;
        zeps_get_range(*m, lo, hi);
    }
    std::remove(path.c_str());
    return 0;
}
