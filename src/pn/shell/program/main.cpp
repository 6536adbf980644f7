// The viewer program.
#include "pn/shell/app.hpp"
#include "resources/embedded.hpp"
#include "winsys/frame.hpp"

int main(int argc, char** argv) {
    resources::install_embedded_resources();
    app_install_callbacks();
    const int code = winsys::run_program(argc, argv);
    return code != 0 ? code : app_exit_code();
}
