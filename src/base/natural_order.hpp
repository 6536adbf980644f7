// Ordering names so that numbered names sort by their numbers (view9 before view10).
#pragma once

#include <string_view>

namespace base {

/// Compares a and b character by character. Where they first differ inside digit runs, the longer
/// run is greater (so view9 < view10, and leading zeros count: a007 > a7); runs of equal length
/// compare by their first differing digit. A digit sorts after any other character there, so a < a1
/// and pipe1 < pipe1a < pipe2. Negative, 0 or positive.
int natural_cmp(std::string_view a, std::string_view b);

/// natural_cmp of the texts with ASCII letters lower-cased.
int natural_casecmp(std::string_view a, std::string_view b);

} // namespace base
