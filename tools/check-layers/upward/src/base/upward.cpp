// A base source that names the window layer above it.
#include "winsys/pen.hpp"
