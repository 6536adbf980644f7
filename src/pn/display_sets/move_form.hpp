// Move and rotate values of one display set, edited in the position form's move panel: a move as a
// relative delta, as distance and bearing, or as a destination with its reference point, and a
// rotation by three angles about a reference point. Points are typed into the panel's fields or
// entered in the views; the copy goes back to the set only when it has move values.
#pragma once

#include "pn/display_sets/manipulate.hpp"

namespace forms {
struct FI_form;
}

/// Gadgets of the position form's move panel.
namespace move_panel_gadget {
inline constexpr int done = 74;
inline constexpr int accept = 75;
inline constexpr int name = 82;
inline constexpr int mode_delta = 83, mode_distance = 84, mode_destination = 85;
inline constexpr int rotate = 86;
inline constexpr int reference_point = 87;
inline constexpr int first = 88, second = 89, third = 90;
inline constexpr int caption_north = 91, caption_east = 92, caption_distance = 94, caption_bearing = 95;
inline constexpr int move_group = 96;
inline constexpr int panel = 97;
inline constexpr int plan = 98, front = 99, side = 100;
inline constexpr int rotate_group = 105;
inline constexpr int buttons = 106;
} // namespace move_panel_gadget

/// Entry modes: relative delta, distance and bearing, destination.
enum class move_entry_mode : char { delta = 'S', distance = 'T', destination = 'U' };
/// Which point the views are asked for.
enum class move_prompt : int { none = 0, destination = 1, reference = 2, rotation = 3 };

/// Edits the copy's move in the position form until the user ends it; true when the copy has move
/// values afterwards (then the caller takes it).
bool dset_move_edit(dset_edit& copy, const std::string& name);

/// The panel's notification routine while the edit runs (tests drive it), and the values shown.
void dset_move_panel_notify(int form_label, int gadget, double value, forms::FI_form* form);
void dset_move_panel_show();
move_prompt dset_move_prompt_state();
/// The copy being edited (tests).
dset_edit* dset_move_edit_copy();
void dset_move_form_reset();
