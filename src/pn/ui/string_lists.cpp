/*
 * Sorts name lists in place, in byte order or by natural_cmp, where names that compare equal keep
 * their order.
 */
#include "pn/ui/string_lists.hpp"

#include <algorithm>

namespace pn {
void sort_strings(std::vector<std::string>& list) {
    std::sort(list.begin(), list.end());
}

void sort_strings_natural(std::vector<std::string>& list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const std::string& a, const std::string& b) { return natural_cmp(a, b) < 0; });
}

} // namespace pn
