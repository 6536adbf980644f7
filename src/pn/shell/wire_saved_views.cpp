#include "pn/shell/wiring.hpp"

void wire_saved_view_commands(command_tables&) {}
