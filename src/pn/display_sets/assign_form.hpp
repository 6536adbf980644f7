// Choosing a display set's own material from a palette file, with the material editor's preview,
// in the display-set assign form ("dsassign.frm"). The manipulation form and the define form use it.
//
// The form works on the material editor's state: its palette directory, filter, palette and
// material names stay from one run to the next, and "Create/Edit Definition" opens the editor's
// definition form on the same material.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "pn/display_sets/manipulate.hpp"
#include "pn/display_sets/records.hpp"

namespace forms {
struct FI_form;
}

/// The form's label and file.
inline constexpr int dset_assign_form_label = 107;
inline constexpr const char* dset_assign_form_file = "dsassign.frm";

namespace dsassign_gadget {
inline constexpr int accept = 12;
inline constexpr int browse = 13;
inline constexpr int cancel = 14;
inline constexpr int set_name = 15;
inline constexpr int preview = 30; ///< the sphere's frame; the sphere is drawn 2 pixels inside it
inline constexpr int define = 37;
inline constexpr int palette = 40;
inline constexpr int undefined = 42;
inline constexpr int materials = 44;
} // namespace dsassign_gadget

/// What the form needs of the program. Unset: the editor is taken as it is, and the form runs in
/// the material forms' modal loop.
struct dset_assign_hooks {
    /// Initialises the material editor the first time (its directories, files and forms).
    std::function<void()> editor_open;
    /// Runs the shown form until done is set (tests script the user's presses here).
    std::function<void(forms::FI_form* form, const bool& done)> run_modal;
};
void dset_assign_set_hooks(dset_assign_hooks hooks);

/// Makes the form on first use. 1 when it exists, 0 when it could not be made (reported).
int dset_assign_form_create();

/// Runs the form for a set. On accept the set's material and colour are replaced and, for a set
/// that had no material, its colour flag is switched on; on cancel everything is left as it was.
/// Returns 0.
int dset_assign_material(std::string_view name, std::optional<dset_material>& material, std::uint32_t& colour,
                         bool& colour_flag);
/// The same for a set's record and for an edit copy of one.
int dset_assign_material(dset_record& request);
int dset_assign_material(dset_edit& request, std::string_view name);

/// The form while it exists, and its notification routine (tests drive it).
forms::FI_form* dset_assign_form();
void dset_assign_notify(int form_label, int gadget, double value, forms::FI_form* form);

/// Destroys the form (at exit).
void dset_assign_form_destroy();
