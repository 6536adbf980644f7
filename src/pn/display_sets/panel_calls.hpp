// The forms that the definition line editor and the define form hand over to: the volume and the
// picked-objects criteria, which take over the position form, and the choice of a set's material.
// Until those forms are part of the program the calls cancel: the criterion is not taken and the
// material stays as it was.
#pragma once

#include <string_view>

#include "pn/display_sets/lines.hpp"
#include "pn/display_sets/records.hpp"

/// The box of a volume criterion; 1 when accepted, -1 when cancelled.
int dset_run_volume_form(dset_line& line, std::string_view set_name);
/// The objects of a picked-objects criterion; 0 when accepted, -1 when cancelled.
int dset_run_pick_form(dset_line& line, std::string_view set_name);
/// The material of a request carrying a set's name, material, colour and colour flag; left as it
/// was when cancelled.
void dset_run_assign_material(dset_record& request);
