// Fuzz target: any bytes as one request of the polled protocol. The first byte is the function
// number, the second the client's version word; the next 4080 bytes are the record's data part, and
// each further 4080 bytes are what the client leaves in the record when the viewer hands it over
// (for input batches, the next batch); when the input runs out, the client stops answering. Each
// input starts from the small model of the message protocol's target.
//
// Every number runs here except those that wait for the user (4, 5, 6), write files where the
// record says (19), draw into or change the view windows and the screen (1, 2, 14, 17, 18, 24 to 26,
// 36, 38, 40 to 43) or end the program (37): the end-to-end fuzz sends those to a running viewer.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "fuzz_api_model.hpp"
#include "pn/api/api_interface.hpp"
#include "pn/api/apiold_protocol.hpp"

namespace {

constexpr std::size_t data_bytes = apiold_record_bytes - apiold_at::data;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        fuzz_api_start_in_process();
        apiold_fill_function_table();
        return true;
    }();
    (void)ready;
    if (size < 2 || !fuzz_api_runs_here(data[0])) return 0;
    fuzz_api_build_model();
    std::array<std::uint8_t, apiold_record_bytes> record{};
    record[apiold_at::function] = data[0];
    record[apiold_at::version] = data[1];
    std::span<const std::uint8_t> rest(data + 2, size - 2);
    auto next_part = [&](bool whole) {
        const std::size_t n = std::min(rest.size(), data_bytes);
        std::copy_n(rest.begin(), n, record.begin() + apiold_at::data);
        if (whole)
            std::fill(record.begin() + std::ptrdiff_t(apiold_at::data + n), record.end(), std::uint8_t(0));
        rest = rest.subspan(n);
    };
    next_part(true);
    apiold_execute(record, [&](std::uint16_t) {
        if (rest.empty()) return false;
        next_part(false);
        return true;
    });
    return 0;
}
