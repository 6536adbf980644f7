// The functions of the polled protocol.

#include "pn/api/apiold_protocol.hpp"

void apiold_fill_functions() {}
