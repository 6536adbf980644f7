// Fuzz target: any bytes given to the DXF reader as a master file, both passes, placed into a model.
#include <cstdint>
#include <string_view>

#include "base/status.hpp"
#include "fuzz_design_run.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        base::set_status_sink([](std::string_view) {});
        return true;
    }();
    (void)ready;
    fuzz_load_master(data, size, ".dxf");
    return 0;
}
