// The export form: writes a view and animation file of the rendering product for the master design
// file, with a default view (the current main view or a saved one) and, optionally, the views of a
// main-view group as keyframes. The directory and file name last used are kept for the next use.
#pragma once

#include <string>

#include "forms/form.hpp"

/// What the export form keeps between uses.
struct export_form_state {
    bool used = false;     ///< the form was opened before in this run
    std::string directory; ///< ends in '/'
    std::string file_name;
};
export_form_state& export_form();
void export_form_reset();

/// Runs the export form: 1 exported, -1 cancelled, -2 the form could not be created.
int vw_rlw_form_open();
/// The form's routine (exposed for tests that drive the form); done is set when the form ends.
void vw_rlw_form_callback(forms::FI_form* form, int label, int& done);
/// Fills the form: engraved lines, the group lists, the file name.
void vw_rlw_form_show(forms::FI_form* form);
/// List 22 gets the view names of the group.
void vw_rlw_fill_views(forms::FI_form* form, int group_index);
