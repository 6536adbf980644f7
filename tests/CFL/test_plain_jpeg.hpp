// Plain libjpeg as the oracle of JPEG streams: decodes a stream as any viewer would and keeps the
// quantiser tables it carries.
#pragma once

#include <array>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace cfl_test {

// Pixel rows run top to bottom without padding, width x components bytes each, with the components
// of one pixel side by side. Chrominance stays all zero when the stream defines no table in slot
// 1.
struct Decoded {
    int width = 0, height = 0, components = 0;
    std::vector<std::uint8_t> pixels;
    std::array<unsigned, 64> luminance{}, chrominance{};
};

namespace plain_jpeg_detail {
// The mgr member must stay first: libjpeg hands back only a pointer to it, and trap_exit casts
// that pointer to the whole Trap.
struct Trap {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};
// libjpeg requires that error_exit never returns, so this jumps back to the setjmp in
// plain_decode.
inline void trap_exit(j_common_ptr c) {
    std::longjmp(reinterpret_cast<Trap*>(c->err)->jump, 1);
}
inline void no_message(j_common_ptr) {}
} // namespace plain_jpeg_detail

// Plain libjpeg, as any viewer would read the stream.
inline bool plain_decode(const std::uint8_t* data, std::size_t size, Decoded& out) {
    plain_jpeg_detail::Trap trap;
    jpeg_decompress_struct c;
    c.err = jpeg_std_error(&trap.mgr);
    trap.mgr.error_exit = plain_jpeg_detail::trap_exit;
    trap.mgr.output_message = plain_jpeg_detail::no_message;
    // The direct call gives 0 and decoding goes on; after a jump from trap_exit it gives 1, and
    // the decoder is released.
    if (setjmp(trap.jump)) {
        jpeg_destroy_decompress(&c);
        return false;
    }
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, data, static_cast<unsigned long>(size));
    jpeg_read_header(&c, TRUE);
    for (int i = 0; i < 64; ++i) {
        // The tables exist only once the header has been read.
        out.luminance[std::size_t(i)] = c.quant_tbl_ptrs[0]->quantval[i];
        if (c.quant_tbl_ptrs[1]) out.chrominance[std::size_t(i)] = c.quant_tbl_ptrs[1]->quantval[i];
    }
    jpeg_start_decompress(&c);
    out.width = int(c.output_width);
    out.height = int(c.output_height);
    out.components = c.output_components;
    out.pixels.resize(std::size_t(out.width) * out.height * out.components);
    while (c.output_scanline < c.output_height) {
        JSAMPROW row = out.pixels.data() + std::size_t(c.output_scanline) * out.width * out.components;
        jpeg_read_scanlines(&c, &row, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    return true;
}

} // namespace cfl_test
