#include "pn/shell/wiring.hpp"

void wire_view_commands(command_tables&) {}
