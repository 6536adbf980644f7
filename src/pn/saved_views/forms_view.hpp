// The saved-views form: choosing a group, recalling a view whole or in part, adding the current
// view, editing, copying, moving and deleting views, frame-number arithmetic, and creating,
// renaming, deleting and exporting groups.
//
// The form works on the groups loaded for it (vw_data) and writes the view file once, when it
// closes after a change; a write that fails is reported and the user may go back to the form, so
// that no edit is lost unseen.
#pragma once

#include <string>
#include <vector>

#include "forms/form.hpp"
#include "pn/saved_views/saved_views.hpp"

/// vw_form_done values.
enum : int { view_form_running = 0, view_form_closed = 1, view_form_recalled = 2 };

/// State of the saved-views form.
struct view_form_state {
    forms::FI_form* form = nullptr; ///< while the form runs
    int done = view_form_running;
    bool dirty = false;          ///< a group or view changed since the form opened
    bool write_pending = false;  ///< the form closed after a change
    std::string last_group_name; ///< the group shown when the form last closed
    int list_top_row = 0;
};
view_form_state& view_form();
void view_form_reset();

/// Runs the saved-views form; returns how it ended (view_form_closed, view_form_recalled), or -2
/// when it could not be created.
int view_operations();
/// The menu's entry: view_operations.
int cmd_view_operations(double);

/// The form's routine (exposed for tests that drive the form).
void vw_form_callback(forms::FI_form* form, int label);
/// Fills the form from vw_data: group field, title, group description and the list.
void vw_form_init(forms::FI_form* form);
/// Hides the list title, sets it for the view kind and shows it again.
void vw_form_title(forms::FI_form* form, int kind);
void vw_group_field_fill(forms::FI_form* form);
void vw_list_fill(forms::FI_form* form);
/// Mirrors the list's selection into bit 0 of the views' list_flags; remembers the top row.
void vw_list_read_selection(forms::FI_form* form);
/// Selects the rows of the views whose bit 0 is set and shows the description of a single one.
void vw_list_show_selection(forms::FI_form* form);
/// Keeps the selection across a change: read it, sort the group, refill, show it again.
void vw_list_resort(forms::FI_form* form);
/// The views of the selected rows, in list order.
std::vector<saved_view*> vw_list_selected_views(forms::FI_form* form);
