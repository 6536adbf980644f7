#include <optional>
#include <string>

#include "pn/shell/wiring.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/programs.hpp"
#include "pn/views/display_settings.hpp"
#include "pn/views/stereo_gamma.hpp"
#include "winsys/events.hpp"
#include "winsys/message_strip.hpp"

namespace {

// Menu rows served here.
constexpr int row_run_program = 7;
constexpr int row_wireframe = 24;
constexpr int row_double_buffered = 25;
constexpr int row_display_first = 32;
constexpr int row_stereo_settings = 36;
constexpr int row_stereo_mode = 37;
constexpr int row_refresh_window = 51;
constexpr int row_full_screen = 60;
constexpr int row_textures = 61;
constexpr int row_gamma = 62;
constexpr int row_refresh_all = 64;

/// The line typed after a prompt in the key-in box; nullopt when a button press came first.
std::optional<std::string> typed_answer(const std::string& prompt) {
    pn::msg_field_prompt(pn::field_keyin, winsys::justify_left, prompt);
    std::optional<std::string> answer;
    for (;;) {
        std::uint32_t kind = 0;
        if (pn::input_wait_one(winsys::EV_KEYIN | winsys::EV_BUTTON, kind) != 0) break;
        if (kind == winsys::EV_BUTTON) {
            winsys::ButtonEvent press;
            winsys::Take_button_event(press);
            break;
        }
        int length = 0;
        if (pn::input_get_keyin(length) == 0) {
            const char* buffer = winsys::message_strip().keyin_buffer;
            answer = buffer ? std::string(buffer, std::size_t(std::max(length, 0))) : std::string();
            break;
        }
    }
    pn::keyin_end_prompt();
    return answer;
}

/// The key-in line being run: the key-in box's buffer holds it while its handler runs.
std::string current_keyin_line() {
    const auto& strip = winsys::message_strip();
    if (!strip.keyin_buffer || strip.keyin_max <= 0) return {};
    const std::string_view text(strip.keyin_buffer, std::size_t(strip.keyin_max));
    return std::string(text.substr(0, text.find('\0')));
}

} // namespace

void wire_ui_commands(command_tables& t) {
    display_settings_hooks hooks;
    hooks.get_text = typed_answer;
    set_display_settings_hooks(std::move(hooks));

    t.run_line = [](int) { return pn::run_program_keyin(current_keyin_line()); };
    set_menu_handler(t, row_run_program, [](double) { return pn::cmd_run_program(); });

    set_keyin_handler(t, "toggle shade", toggle_shade);
    set_keyin_handler(t, "ugly", ugly);
    set_keyin_handler(t, "ugly off", ugly_off);
    set_keyin_handler(t, "ambient", ambient);
    set_keyin_handler(t, "bright", bright);
    set_keyin_handler(t, "lightdir", lightdir);
    set_keyin_handler(t, "gamma", gamma_keyin);
    set_keyin_handler(t, "dbupdate", dbupdate);
    set_keyin_handler(t, "set display first", set_display_first);
    set_keyin_handler(t, "stereo distances", stereo_distances);
    set_keyin_handler(t, "stereo dist", stereo_distances);

    set_menu_handler(t, row_wireframe, cmd_wireframe);
    set_menu_handler(t, row_double_buffered, cmd_double_buffered);
    set_menu_handler(t, row_display_first, cmd_display_first);
    set_menu_handler(t, row_stereo_settings, cmd_stereo_settings);
    set_menu_handler(t, row_stereo_mode, cmd_stereo_mode);
    set_menu_handler(t, row_refresh_window, cmd_refresh_window);
    set_menu_handler(t, row_full_screen, cmd_full_screen);
    set_menu_handler(t, row_textures, cmd_textures);
    set_menu_handler(t, row_gamma, cmd_gamma);
    set_menu_handler(t, row_refresh_all, cmd_refresh_all);
}
