// Fuzz target: any bytes as a palette file and as a material file. What either reader accepts is
// written out and read back, and the second writing must equal the first.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/status.hpp"
#include "pn/materials/mat_database.hpp"
#include "pn/materials/mat_messages.hpp"
#include "pn/materials/material_file.hpp"
#include "pn/materials/palette_file.hpp"

namespace {

void palette_round_trip(const std::string& text) {
    auto first = mat_palette_parse(text, "fuzz.pal");
    if (!first) return;
    const std::string written = mat_palette_text(*first);
    auto second = mat_palette_parse(written, "fuzz.pal");
    if (!second || mat_palette_text(*second) != written) std::abort();
}

void table_round_trip(const std::string& text) {
    auto first = mat_table_parse(text, "fuzz.mat");
    if (!first) return;
    const std::string written = mat_table_text(*first);
    auto second = mat_table_parse(written, "fuzz.mat");
    if (!second || mat_table_text(*second) != written) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        base::set_status_sink([](std::string_view) {});
        mat_ui_hooks quiet;
        quiet.note = [](const std::string&) {};
        mat_set_ui_hooks(quiet);
        return true;
    }();
    (void)ready;
    const std::string text(reinterpret_cast<const char*>(data), size);
    palette_round_trip(text);
    table_round_trip(text);
    mat_free_all();
    return 0;
}
