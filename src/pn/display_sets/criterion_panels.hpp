// The two criteria whose values are not chosen from a list: a box entered on the position form by
// typed coordinates or points given in the views, and objects picked in the views. Both take over
// the position form while they run and give it back as it was.
#pragma once

#include <string_view>

#include "pn/display_sets/lines.hpp"

namespace forms {
struct FI_form;
}

/// Gadgets of the position form that the two panels show.
namespace criterion_panel_gadget {
inline constexpr int cancel = 74;
inline constexpr int accept = 75;
inline constexpr int set_name = 82; ///< the display set being defined
inline constexpr int buttons = 106; ///< group of the panel frame and both buttons
inline constexpr int volume_operator = 117;
inline constexpr int first_north = 118, first_east = 119, first_elevation = 120;
inline constexpr int first_caption = 124;
inline constexpr int volume_group = 125;
inline constexpr int volume_criterion = 126;
inline constexpr int second_north = 127, second_east = 128, second_elevation = 129;
inline constexpr int second_caption = 133;
inline constexpr int pick_operator = 134;
inline constexpr int pick_criterion = 135;
inline constexpr int pick_count = 136;
inline constexpr int pick_group = 138;
} // namespace criterion_panel_gadget

/// Forms colours of the corner captions: the corner being entered, the other one while the first is
/// entered, the other one while the second is entered.
inline constexpr int corner_caption_active = 2, corner_caption_idle = 3, corner_caption_done = 6;

/// Which corner of the box the next point gives.
enum class volume_corner : int { first = 1, second = 2 };

/// Takes the two corners of a volume criterion's box. name, when not empty, is shown as the set
/// being defined. 1 when accepted (the line's box set, low to high in each axis), -1 when cancelled
/// or when there is no position form.
int volume_form(dset_line& line, std::string_view name);

/// Collects picked objects for a picked-objects criterion: every object of each picked element, in
/// the order picked. name as for volume_form. 0 when accepted (the line's objects set), -1 when
/// cancelled or when there is no position form.
int pick_objects_form(dset_line& line, std::string_view name);

/// The corner the next volume entry asks for first; it stays from one use to the next.
volume_corner dset_volume_prompt_state();
void dset_set_volume_prompt_state(volume_corner corner);

/// Asks for one corner of the box in the views (or typed in the panel's fields), then switches to
/// the other corner unless the panel ended the input. 1, or 0 for a prompt state that is no corner.
int prompt_dset_vol_form();

/// The panels' routine on the position form while one of them runs (tests drive it).
void dset_criterion_panel_notify(int form_label, int gadget, double value, forms::FI_form* form);

/// Adds every object of the located object's element to the found list, once per element; false
/// when the element was already there.
bool dset_pick_add_element(display_object& located);

/// Forgets the panels' state, the volume prompt state included (tests).
void dset_criterion_panels_reset();
