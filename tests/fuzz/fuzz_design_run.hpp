// The run that the design-file and DXF fuzz targets share: the bytes are written to a scratch file,
// the loader starts afresh and opens it as the master, and both passes and the range summary run
// over it. Placement slots only count what they are given, so the loader's own checks are what
// the run exercises.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "rdzeps/rdzeps_placement.hpp"
#include "rdzeps/zeps_load.hpp"

/// Values the slots were given; read so the calls are not optimised away.
inline std::size_t fuzz_placed = 0;

/// Fills every placement slot with one that counts the values it is handed.
inline void fuzz_install_counting_slots() {
    rdzeps_shape([](auto&, auto v, auto&) { fuzz_placed += v.size(); });
    rdzeps_cshape([](auto&, auto v, auto, auto&) { fuzz_placed += v.size(); });
    rdzeps_ellipse([](auto&, auto&, auto&) { ++fuzz_placed; });
    rdzeps_proj_arc([](auto&, auto&, auto&, auto&) { ++fuzz_placed; });
    rdzeps_rev_line([](auto&, auto&, auto&, auto&, auto&) { ++fuzz_placed; });
    rdzeps_rev_arc([](auto&, auto&, auto&, auto&) { ++fuzz_placed; });
    rdzeps_text([](auto&, auto& a, auto&) { fuzz_placed += a.characters.size(); });
    rdzeps_facet([](auto&, auto&, auto&) { ++fuzz_placed; });
    rdzeps_bsurf([](auto&, auto& a, auto&) { fuzz_placed += a.poles.size() + a.boundary.size(); });
    rdzeps_lstring([](auto&, auto v, auto&) { fuzz_placed += v.size(); });
    rdzeps_proj_lstring([](auto&, auto a, auto b, auto&) { fuzz_placed += a.size() + b.size(); });
}

/// Loads the bytes as a master whose name ends in `extension` (".dgn", ".dxf"): both passes and
/// the range summary. The scratch file is named for the process, so parallel jobs do not meet.
inline void fuzz_load_master(const std::uint8_t* data, std::size_t size, const char* extension) {
    static const std::string path = "/tmp/fuzz_master_" + std::to_string(::getpid()) + extension;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    zeps_reset_loader();
    if (zeps_file* master = zeps_open(path)) {
        zeps_pass1(*master);
        zeps_pass2(*master);
        base::Vec3 low, high;
        zeps_get_range(*master, low, high);
    }
    std::remove(path.c_str());
}
