// The animation form: chooses the group of saved views to play, the frames from and to, looping,
// the time per frame and full or partial recall, and starts the keyframe animation. Its group and
// frame operations also serve the snapshot command's own form.
#pragma once

#include <string_view>

#include "forms/form.hpp"

/// Done values of the animation form: play, or close without playing.
enum : int { animation_form_play = 1, animation_form_closed = 255 };

/// Runs the animation form: 0 when it cannot be created, else animation_form_play (the animation
/// has been started) or animation_form_closed.
int frame_show_motion();
int cmd_display_animation(double);

/// The form's routine (exposed for tests that drive the form).
void framemot_callback(forms::FI_form* form, int label, int& done);
/// Loads the groups selecting the kept group, fills the group list and the frame fields; for the
/// animation form itself (other_form false) also the loop toggle and the update time.
void framemot_fill_groups(bool other_form, forms::FI_form* form, int group_gadget, int start_gadget,
                          int stop_gadget);
/// Selects the group named in the group field and shows its first and last keyframes.
void framemot_select_group(forms::FI_form* form, int group_gadget, int start_gadget, int stop_gadget);
/// Take the start or stop frame from a field, kept within the group's keyframes.
void framemot_set_first_frame(forms::FI_form* form, int gadget);
void framemot_set_last_frame(forms::FI_form* form, int gadget);
/// True when the start and stop frames are set; else the note " No keyframes".
bool framemot_no_keyframes();
/// Keeps the group field's text for the next opening.
void framemot_set_group_name(forms::FI_form* form, int gadget);
/// Index of the group of exactly this name, 0 when none has it.
int framemot_group_index(std::string_view name);
