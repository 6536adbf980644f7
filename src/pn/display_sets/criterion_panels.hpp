// The two criteria whose values are not chosen from a list: a box entered on the position form by
// typed coordinates or points given in the views, and objects picked in the views. Both take over
// the position form while they run and give it back as it was.
#pragma once

#include <string_view>

#include "pn/display_sets/lines.hpp"

/// Takes the two corners of a volume criterion's box. name, when not empty, is shown as the set
/// being defined. 1 when accepted (the line's box set, low to high in each axis), -1 when cancelled.
int volume_form(dset_line& line, std::string_view name);

/// Collects picked objects for a picked-objects criterion: every object of each picked element, in
/// the order picked. name as for volume_form. 0 when accepted (the line's objects set), -1 when
/// cancelled.
int pick_objects_form(dset_line& line, std::string_view name);
