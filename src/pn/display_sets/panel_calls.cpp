#include "pn/display_sets/panel_calls.hpp"

// The volume, pick and material forms are not in this build: each call is a cancel.

int dset_run_volume_form(dset_line&, std::string_view) {
    return -1;
}

int dset_run_pick_form(dset_line&, std::string_view) {
    return -1;
}

void dset_run_assign_material(dset_record&) {}
