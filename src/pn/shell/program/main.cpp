// The viewer program.
#include <clocale>

#include "pn/shell/app.hpp"
#include "resources/embedded.hpp"
#include "winsys/frame.hpp"

int main(int argc, char** argv) {
    // Numbers in files and on forms never follow the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    resources::install_embedded_resources();
    app_install_callbacks();
    const int code = winsys::run_program(argc, argv);
    return code != 0 ? code : app_exit_code();
}
