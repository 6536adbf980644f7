// The manipulation form: the display sets with their five manipulation flags, switched per set or
// per column, the three defaults and the main-view-only setting, applied at once or cancelled.
//
// Editing works on edit copies; the live records change only when the user accepts. A set is
// coloured only when it has a material and moved only when it has move values (both come from the
// display-set file, the move panel or the programming interface).
#pragma once

#include <functional>
#include <string>

#include "pn/display_sets/manipulate.hpp"

namespace forms {
struct FI_form;
}

/// The form's label and file.
inline constexpr int dset_manip_form_label = 106;
inline constexpr const char* dset_manip_form_file = "dsmanip.frm";

namespace dsmanip_gadget {
inline constexpr int accept = 1;
inline constexpr int cancel = 4;
inline constexpr int list = 11;
inline constexpr int hide_all = 12, hide_clear = 13;
inline constexpr int wire_all = 14, wire_clear = 15;
inline constexpr int dim_all = 16, dim_clear = 17;
inline constexpr int colour_edit = 18, colour_clear = 19;
inline constexpr int move_edit = 20, move_clear = 21;
inline constexpr int main_view_only = 22;
inline constexpr int sort_by_id = 40;
inline constexpr int default_hide = 41, default_wire = 42, default_dim = 43;
} // namespace dsmanip_gadget

/// List columns.
namespace dsmanip_column {
inline constexpr int id = 0, name = 1, hide = 2, wire = 3, dim = 4, colour = 5, move = 6;
}

/// What the form needs around it: the modal loop and the redraw of a view. Unset: the program's
/// modal loop, no redraw.
struct dset_manip_form_hooks {
    std::function<void(forms::FI_form*, int& done)> run_modal;
    std::function<void(int view_number)> view_update;
    /// Edits a set's move values (the position form's move panel); true when it has them afterwards.
    std::function<bool(dset_edit& copy, const std::string& name)> edit_move;
    /// Chooses a set's material; unset: the display-set assign form.
    std::function<void(dset_edit& copy, const std::string& name)> edit_material;
};
void dset_manip_form_set_hooks(dset_manip_form_hooks hooks);

/// Runs the form; 1 when the user applied, 0 when cancelled or the form could not be made.
int manipulate_display_set();

/// The form while it runs, and its notification routine (tests drive it).
forms::FI_form* dset_manip_form();
void dset_manip_form_notify(int form_label, int gadget, double value, forms::FI_form* form);
void dset_manip_form_reset();
