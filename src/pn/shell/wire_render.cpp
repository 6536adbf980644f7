/*
 * Connects the display-mode calls to the program around them. Wiring fills the shared hook table
 * with small callbacks into the view table, the message fields and the prompt, then gives the
 * display-mode key-in rows their handlers. The input poll stands apart from that wiring: it looks
 * at the waiting events and tells a drawing in progress whether to stop.
 */
#include "pn/motion/motion_engine.hpp"
#include "pn/render/display_modes.hpp"
#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"
#include "pn/shell/debug_keyins.hpp"
#include "pn/shell/wiring.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/view_input.hpp"
#include "winsys/events.hpp"
#include "winsys/message_strip.hpp"

namespace {

/// A key-in row that runs a display-mode call taking nothing.
keyin_handler run(void (*call)()) {
    // The handler holds the function pointer by value, ignores the key-in's int argument and
    // answers 1 whatever the call did.
    return [call](int) {
        call();
        return 1;
    };
}

} // namespace

int shell_render_poll_input() {
    std::uint32_t mask = 0;
    pn::input_inq(mask);
    // Typed characters decide alone: only Esc gives up the frame, and the other keys are used up.
    if (mask & winsys::EV_KEY) return escape_pressed();
    if (mask & (winsys::EV_BUTTON | winsys::EV_GONE)) return 1;
    std::int32_t command = 0;
    // The order of the tests matters: command is filled by the peek, so it is judged only after
    // the mask reported a command and the peek returned 0.
    if ((mask & winsys::EV_COMMAND) && winsys::Peek_command_event(command) == 0 && is_menu_command(command))
        return 1;
    return 0;
}

void wire_render_commands(command_tables& t) {
    display_mode_hooks& h = display_mode_hooks_table();
    h.debug_keyins_on = [] { return debug_keyins().debug_keyins_on ? 1 : 0; };
    h.update_main_view = [] {
        if (view_count() > 0) view_update(view_at(view_main));
    };
    h.msg_field_set = [](int field, const std::string& text) {
        pn::msg_field_set(field, winsys::justify_left, text);
    };
    h.get_view_input = [](const std::string& prompt, std::string& line) {
        const pn::view_input in = pn::get_view_input(prompt.c_str(), true);
        // A plain but empty answer counts as no answer, and line then keeps what the caller had in
        // it.
        if (!in.plain() || in.line.empty()) return false;
        line = in.line;
        return true;
    };

    set_keyin_handler(t, keyin_row::vhl, [](int) { return vhl_toggle(); });
    set_keyin_handler(t, keyin_row::stereo, run(stereo_on));
    set_keyin_handler(t, keyin_row::mono, run(stereo_off));
    set_keyin_handler(t, keyin_row::procs, run(procs_keyin));
    for (keyin_row row : {keyin_row::two_button, keyin_row::two_button_spaced})
        set_keyin_handler(t, row, run(mouse_2button));
    for (keyin_row row : {keyin_row::three_button, keyin_row::three_button_spaced})
        set_keyin_handler(t, row, run(mouse_3button));
    set_keyin_handler(t, keyin_row::vbform, run(vbform_keyin));
}
