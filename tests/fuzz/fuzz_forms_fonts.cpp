// Fuzz target: any bytes as a compiled form or a bitmap font; the first byte picks the reader.
#include <cstdint>
#include <span>

#include "forms/form.hpp"
#include "forms/form_file.hpp"
#include "forms/library.hpp"
#include "winsys/fonts.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The library's routines (character counts, symbol lookup) are set up once, as the program does.
    static const bool ready = forms::FIlib_init() == forms::FI_ST_OK;
    if (!ready || size == 0) return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        forms::FI_form form;
        forms::fi_make_root(&form);
        std::size_t consumed = 0;
        forms::fi_read_form_image(rest, form, &consumed);
    } else {
        winsys::BitmapFont font;
        winsys::parse_font(rest, font);
    }
    return 0;
}
