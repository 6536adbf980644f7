// Message fields and input waits: the one place where the application names the window layer's
// message strip and event queues.
//
// Each call forwards to exactly one window-layer call and returns its result: 0 on success, -1 on
// failure; only the key-in line is this module's own: the box types into a line kept here, and the
// caller takes it as a string. Fields are 1 status, 2 prompts of the operation in progress, 3 button legends,
// 4 the key-in prompt; a field is cleared by writing " ". Waiting never removes an event: after a wait the
// caller takes or discards one event of the kind it got, or the next wait returns at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "winsys/events.hpp"
#include "winsys/message_strip.hpp"

namespace pn {

/// Message field numbers by use.
enum message_field : int { field_status = 1, field_prompt = 2, field_legend = 3, field_keyin = 4 };

/// Event masks the application waits with.
inline constexpr std::uint32_t mask_all_events = winsys::EV_EVERY_KIND;
/// Every kind but another process's wake: a wait nested in the main loop leaves that to the main
/// loop, which serves the wake's request.
inline constexpr std::uint32_t mask_all_but_external = mask_all_events & ~winsys::EV_EXTERNAL;
inline constexpr std::uint32_t mask_modal_form = winsys::EV_KEY | winsys::EV_BUTTON | winsys::EV_REPAINT |
                                                 winsys::EV_GONE | winsys::EV_ICONIC | winsys::EV_TIMER |
                                                 winsys::EV_NOTICE | winsys::EV_COMMAND;
inline constexpr std::uint32_t mask_modal_picker = mask_modal_form & ~winsys::EV_GONE;
inline constexpr std::uint32_t mask_select_by_pointer = winsys::EV_BUTTON | winsys::EV_COMMAND;
inline constexpr std::uint32_t mask_locate_point = winsys::EV_BUTTON;

/// Takes the oldest keyboard event into the registered keyboard buffer; -1 when none is queued.
int input_get_keyboard(int& count);
/// The longest line the key-in box hands on.
inline constexpr std::size_t keyin_line_limit = 79;
/// Opens the key-in box after the prompt in the field, emptied; the line typed there is kept for
/// input_take_keyin_line.
int keyin_prompt_open(int field, int justification, std::string_view prompt);
/// Takes the oldest key-in event and gives the line typed, at most keyin_line_limit characters;
/// nullopt when no key-in event is queued.
std::optional<std::string> input_take_keyin_line();
/// Puts a line taken by input_take_keyin_line back at the end of the key-in queue, for a later
/// taker: the line itself is kept with its event, so a prompt opened meanwhile, which empties the
/// key-in box's buffer, cannot lose it. At most requeued_line_limit lines wait so; a line whose
/// event was dropped unread is forgotten once that many newer ones came.
void input_requeue_keyin_line(std::string line);
inline constexpr std::size_t requeued_line_limit = 8;
/// Takes waiting host messages once, without waiting, and gives the kinds that have events.
int input_inq(std::uint32_t& mask);
/// Waits until a kind of mask has an event; gives every pending kind.
int input_wait(std::uint32_t mask, std::uint32_t& pending);
/// Waits likewise; gives the lowest kind of mask that has an event.
int input_wait_one(std::uint32_t mask, std::uint32_t& kind);

/// Sets a field's text and justification (winsys::Justification); -1 for a field or justification
/// out of range.
int msg_field_set(int field, int justification, std::string_view text);
/// Shows a prompt in the field and opens the key-in box after it.
int msg_field_prompt(int field, int justification, std::string_view prompt);
/// The field's text colour index (clamped to the screen's largest index).
int msg_field_colour(int screen, int field, std::uint32_t colour);
/// Hides the key-in box; 0 also when no prompt is open.
int keyin_end_prompt();
/// 2 when the message fields exist, else 0.
int msg_fields_inq(int screen, int& state);
/// The number of fields in use, 1 to 4.
int msg_fields_set_count(int count);
int msg_field_noop();
int msg_field_noop3(int a, int b, int c);

} // namespace pn
