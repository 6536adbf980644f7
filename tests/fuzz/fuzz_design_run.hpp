// The run that the design-file and DXF fuzz targets share: the bytes are written to a scratch file,
// the loader and the model start afresh and the file is loaded as the master with the model's own
// placement, so what the readers hand on reaches the builders of display objects and surfaces.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "pn/model/model_load.hpp"
#include "pn/model/model_store.hpp"
#include "rdzeps/zeps_load.hpp"

/// Loads the bytes as a master whose name ends in `extension` (".dgn", ".dxf"), both passes, into a
/// fresh model. The scratch file is named for the process, so parallel jobs do not meet.
inline void fuzz_load_master(const std::uint8_t* data, std::size_t size, const char* extension) {
    static const std::string path = "/tmp/fuzz_master_" + std::to_string(::getpid()) + extension;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    zeps_reset_loader();
    model_reset();
    model_load_file(path);
    std::remove(path.c_str());
}
