// Ordering names so that numbered names sort by their numbers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/natural_order.hpp"

namespace pn {

using base::natural_casecmp;
using base::natural_cmp;

/// Sorts in byte order, and by natural_cmp.
void sort_strings(std::vector<std::string>& list);
void sort_strings_natural(std::vector<std::string>& list);

} // namespace pn
