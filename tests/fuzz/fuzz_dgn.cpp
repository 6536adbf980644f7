// Fuzz target: any bytes given to the design-file loader as a master file, both passes.
#include <cstdint>
#include <string_view>

#include "base/status.hpp"
#include "fuzz_design_run.hpp"
#include "rdzeps/zeps_attach.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        base::set_status_sink([](std::string_view) {});
        fuzz_install_counting_slots();
        zeps_load_hooks hooks;
        hooks.view_from_header = [](zeps_file&, const zeps_element& h) { zeps_header_view(h); };
        zeps_set_hooks(hooks);
        return true;
    }();
    (void)ready;
    fuzz_load_master(data, size, ".dgn");
    return 0;
}
