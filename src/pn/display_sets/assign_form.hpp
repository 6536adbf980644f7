// Choosing a display set's own material from a palette file, with the material editor's preview,
// in the display-set assign form ("dsassign.frm"). The manipulation form and the define form use it.
#pragma once

#include "pn/display_sets/records.hpp"

/// The form's label and file.
inline constexpr int dset_assign_form_label = 107;
inline constexpr const char* dset_assign_form_file = "dsassign.frm";

/// Makes the form on first use. 1 when it exists, 0 when it could not be made (reported).
int dset_assign_form_create();

/// Runs the form for a request that carries a set's name, material, colour and colour flag. On
/// accept the request's material and colour are replaced and, for a set that had no material, its
/// colour flag is switched on; on cancel the request is left as it was. Returns 0.
int dset_assign_material(dset_record& request);

/// Destroys the form (at exit).
void dset_assign_form_destroy();
