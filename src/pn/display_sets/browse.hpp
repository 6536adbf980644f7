// Stepping through the found list in the position form: previous and next with the entry's number,
// accept and cancel, and for tags the tag number of the entry shown.
#pragma once

#include <cstdint>
#include <functional>

#include "winsys/events.hpp"

namespace forms {
struct FI_form;
}

/// Gadgets of the position form that the browse shows.
namespace browse_gadget {
inline constexpr int cancel = 74;
inline constexpr int accept = 75;
inline constexpr int buttons = 106; ///< group of cancel and accept
inline constexpr int previous = 108;
inline constexpr int next = 109;
inline constexpr int count = 110;
inline constexpr int number = 111;
inline constexpr int steps = 114; ///< group of the stepping gadgets
inline constexpr int tag_number = 115;
inline constexpr int tag_caption = 116;
inline constexpr int mode_button = 34; ///< the motion's, hidden while the browse runs
} // namespace browse_gadget

/// Events the browse waits for: keys, buttons, refreshes, closed and minimised windows, timers, form
/// notices and form commands (a gadget's entry started from the keyboard).
inline constexpr std::uint32_t browse_event_mask = winsys::EV_KEY | winsys::EV_BUTTON | winsys::EV_REPAINT |
                                                   winsys::EV_GONE | winsys::EV_ICONIC | winsys::EV_TIMER |
                                                   winsys::EV_NOTICE | winsys::EV_COMMAND;
/// The refresh of a view, which the forms leave to the browse.
inline constexpr std::uint32_t browse_refresh_event = winsys::EV_REPAINT;

/// What the browse needs of the program: the position form and its motion gadgets, the view refresh,
/// a tag's number. Unset: no form (the browse ends at once as accepted), no refresh, number 0.
struct found_browse_hooks {
    std::function<forms::FI_form*()> position_form;
    std::function<void()> lock_gadgets;
    std::function<void()> restore_gadgets; ///< the motion mode's gadgets and the readouts again
    std::function<void()> view_refresh;
    std::function<int(void* entry)> tag_number;
    /// Waits for one event of the mask and gives its kind; false when waiting failed.
    std::function<bool(std::uint32_t mask, std::uint32_t& kind)> wait;
};
void found_browse_set_hooks(found_browse_hooks hooks);

/// Steps through the found list, calling `show` for each entry shown after the first (the caller
/// showed that one). With `show_numbers` the tag number of the entry is shown. Returns 1 when the user
/// cancelled, else 0.
int found_list_browse(const std::function<void(void* entry)>& show, bool show_numbers);
/// One step, as the previous and next buttons make it.
/// Whether a browse waits for the user: the found list and its entries must stay as they are.
bool found_list_browsing();
void found_list_next();
void found_list_prev();
/// The browse's notification routine on the position form (tests drive it).
void found_browse_notify(int form_label, int gadget, double value, forms::FI_form* form);
