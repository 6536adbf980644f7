#include "pn/shell/wiring.hpp"

void wire_motion_commands(command_tables&) {}
