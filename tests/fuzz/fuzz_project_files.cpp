// Fuzz target: any bytes as the project's text and binary side files: a control file, a
// plant-design interface file, a label file in its text and its binary form. The first byte picks
// the reader, so one corpus covers all four.
#include <cstdint>
#include <span>
#include <string_view>

#include "base/status.hpp"
#include "pn/model/control_file.hpp"
#include "pn/model/interface_file.hpp"
#include "pn/model/labels.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        base::set_status_sink([](std::string_view) {});
        return true;
    }();
    (void)ready;
    if (size == 0) return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
    switch (data[0] % 4) {
    case 0:
        if (auto record = ctl_read_text(text)) ctl_master_plan(*record);
        break;
    case 1:
        if (auto record = pvi_read_bytes(rest)) ctl_master_plan(*record);
        break;
    case 2:
        labels_reset();
        label_names_init();
        label_read_text(text);
        break;
    default:
        labels_reset();
        label_names_init();
        label_read_binary(rest);
        break;
    }
    return 0;
}
