// The window layer, above base.
#include "base/bytes.hpp"
