#include "pn/shell/wiring.hpp"

void wire_ui_commands(command_tables&) {}
