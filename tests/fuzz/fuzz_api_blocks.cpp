// Fuzz target: any bytes as one request of the programming interface. The first byte is the
// function number, the next one tells whether the high half of the function word is set, and the rest is
// the argument block. Each input starts from the same small model: elements on a few levels, some of
// two objects, two display sets (one moved and coloured), three tags, every object holding a handle
// (8, 16, ...), so that blocks name live objects as often as forged ones.
//
// Every number runs here except those that wait for the user (4, 5, 6, 62), write files where the
// block says (19), draw into or change the view windows and the screen (1, 2, 14, 17, 18, 24 to 26,
// 36, 38, 40 to 43, 51, 61, 64 to 70) or end the program (37): the end-to-end fuzz sends those to a
// running viewer.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "fuzz_api_model.hpp"
#include "pn/api/api_interface.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        fuzz_api_start_in_process();
        return true;
    }();
    (void)ready;
    if (size < 2 || !fuzz_api_runs_here(data[0])) return 0;
    fuzz_api_build_model();
    const std::uint32_t function = data[0] | (data[1] & 1u ? 0x50000u : 0u);
    api_dispatch(function, std::span<const std::uint8_t>(data + 2, size - 2));
    return 0;
}
