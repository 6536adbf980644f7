// The define-display-set form, where a set's id, name, description, material and definition lines
// are written and saved, and the find-object form, whose lines are criteria that fill the found
// list. Both show their lines in the definition area of the line editor and keep them, with the
// area's scrolling, from one run to the next; the define form keeps its material too.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "pn/display_sets/line_flows.hpp"
#include "pn/display_sets/material.hpp"

namespace forms {
struct FI_form;
}

/// Both forms carry this label; their files.
inline constexpr int dset_define_form_label = 110;
inline constexpr const char* dset_define_form_file = "dsdef.frm";
inline constexpr const char* dset_search_form_file = "objsrch.frm";

namespace dsdef_gadget {
inline constexpr int accept = 1;
inline constexpr int execute = 2; ///< save and keep the form open
inline constexpr int cancel = 4;
inline constexpr int id = 19;
inline constexpr int name = 20;
inline constexpr int description = 21;
inline constexpr int set_material = 22;
inline constexpr int load = 23;
inline constexpr int delete_line = 34;
inline constexpr int clear_definition = 35;
inline constexpr int save = 36;
inline constexpr int delete_sets = 37;
inline constexpr int material_text = 38;
inline constexpr int clear_material = 40;
inline constexpr int clear_description = 42;
/// The search form's note that nothing matched.
inline constexpr int no_match = 38;
} // namespace dsdef_gadget

/// Widths of the centred texts: the set's name in a question, the material's name.
inline constexpr int dset_question_name_width = 40;
inline constexpr int dset_material_text_width = 38;
/// The longest name read from the name field.
inline constexpr int dset_name_field_limit = 2000;

/// What the forms need around them. Unset: the program's boxes, modal step and no redraw.
struct dset_define_hooks {
    /// A question titled "Define Display Set" with Yes and No at a frame position; true for Yes.
    std::function<bool(const std::string&, const std::string&, const std::string&, int x, int y)> ask;
    /// An error box of one line at a frame position.
    std::function<void(const std::string& text, int x, int y)> error;
    /// Redraws the views whose bits are set.
    std::function<void(int views)> redraw_views;
};
void dset_define_set_hooks(dset_define_hooks hooks);

/// Creates both forms at start-up with their groups of words and their routines, empty lines and
/// no material ("Undefined"). A form that cannot be created is reported and stays absent; its
/// command then does nothing.
void dset_create_define_forms();
/// Destroys them (at exit, and between tests).
void dset_destroy_define_forms();

/// Runs the define form until it is accepted or cancelled: 1 accepted, -1 cancelled, 0 without a
/// form.
int define_display_set();
/// Fills the define form with the set of that id: name, id, material, description and lines. 0 when
/// no set has the id.
int dset_define_show(forms::FI_form* form, int id);
/// Runs the search form: 1 when the found list holds the matches, -1 when cancelled or absent.
int object_search_form();

/// Replaces the destination by a copy of the source's material, or by none.
void dset_copy_material(const std::optional<dset_material>& source,
                        std::optional<dset_material>& destination);

/// The forms, their areas and the define form's material (tests drive them).
forms::FI_form* dset_define_form();
forms::FI_form* dset_search_form();
dset_line_view& dset_define_lines();
dset_line_view& dset_search_lines();
std::optional<dset_material>& dset_define_material();
/// The result code of the running form: 0 running, 1 accept, 2 execute, -1 cancel.
int& dset_define_result();
/// The notification routine of both forms.
void dset_define_notify(int form_label, int gadget, double value, forms::FI_form* form);
/// Saves what the define form holds, asking before a set is replaced; the views to redraw, or -1
/// when nothing was saved (reported, or a question answered No).
int dset_define_save();
/// The search form's accept: fills the found list from its lines; false (and the note shown) when
/// nothing matched.
bool dset_search_accept();
/// The id and name lists of the define form, filled again.
void dset_define_fill_lists();
/// As the define form opens: an id field that names a set other than the one the name field names
/// moves to the lowest free id, so that a new definition replaces nothing unasked.
void dset_define_offer_free_id();
