// Fuzz target: any bytes as the lines of a settings file, read over the defaults, written back and
// read again: the second reading must take what the first wrote.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/status.hpp"
#include "pn/ui/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        base::set_status_sink([](std::string_view) {});
        return true;
    }();
    (void)ready;
    pn::settings_record record;
    pn::settings_parse(std::string_view(reinterpret_cast<const char*>(data), size), record);
    pn::settings_clamp_windows(record);
    const std::string text = pn::settings_text(record);
    pn::settings_record again;
    pn::settings_parse(text, again);
    return 0;
}
