// pn-formshot NAME OUT.ppm: opens the frame on the offscreen screen, shows the form NAME (an embedded
// form such as "yesno.frm", or a form file found on the forms search path) and writes the pixels of its
// window as a binary PPM file. Exits 0 when the picture was written, else 1 with the reason.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "forms/form.hpp"
#include "resources/embedded.hpp"
#include "winsys/about.hpp"
#include "winsys/frame.hpp"
#include "winsys/pump.hpp"
#include "winsys/windows.hpp"

namespace {

constexpr int screen_width = 1280;
constexpr int screen_height = 1024;

bool write_ppm(int window, const std::string& path) {
    int width = 0, height = 0;
    const auto pixels = winsys::window_pixels(window, width, height);
    if (width <= 0 || height <= 0) return false;
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    for (std::uint32_t p : pixels) {
        const char rgb[3] = {char(p & 0xFF), char(p >> 8 & 0xFF), char(p >> 16 & 0xFF)};
        out.write(rgb, 3);
    }
    return bool(out.flush());
}

int fail(const std::string& why) {
    std::fprintf(stderr, "pn-formshot: %s\n", why.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: pn-formshot NAME OUT.ppm\n", stderr);
        return 1;
    }
    // Drawing needs no display: the frame lives on the offscreen screen unless told otherwise.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    resources::install_embedded_resources();
    auto& frame = winsys::frame_state();
    frame.screen_width = screen_width;
    frame.screen_height = screen_height;
    if (winsys::Open_frame_window() != 0) return fail("the frame could not be opened");
    winsys::Close_billboard();
    winsys::connect_host_hooks();
    if (forms::FIlib_init() != forms::FI_ST_OK) return fail("the forms library could not start");

    forms::FI_form* form = nullptr;
    const int status = forms::FIf_new(1, argv[1], nullptr, form);
    if (status != forms::FI_ST_OK || !form)
        return fail(std::string(argv[1]) + ": form not read, status " + std::to_string(status));
    if (forms::FIf_show(form) != forms::FI_ST_OK) return fail(std::string(argv[1]) + ": form not shown");
    winsys::Pump_messages();
    if (!write_ppm(form->window, argv[2])) return fail(std::string(argv[2]) + ": picture not written");
    return 0;
}
