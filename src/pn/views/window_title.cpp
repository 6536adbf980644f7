/*
 * Sets the frame title once the capable screens are prepared for it, and switches window input.
 * Both reach outside modules through one hook table, whose unset entries are skipped.
 */
#include "pn/views/window_title.hpp"

#include <array>

#include "pn/render/view_table.hpp"
#include "winsys/colours.hpp"
#include "winsys/pointers.hpp"
#include "winsys/windows.hpp"

namespace {

/// Arguments of the screen title preparation.
constexpr int title_rows = 10, title_columns = 5;
constexpr std::int32_t screen_table_end = -1;
/// Word of a screen record that holds its capability bits.
constexpr std::size_t screen_caps_word = 9;

window_title_hooks& hooks() {
    static window_title_hooks h;
    return h;
}

} // namespace

// Replaces the whole table: an entry left unset in h also clears the one set before.
void window_title_set_hooks(window_title_hooks h) {
    hooks() = std::move(h);
}

void main_window_title(std::string_view text) {
    std::array<winsys::ScreenRecord, winsys::screen_table_size> screens{};
    winsys::Query_screens(screens);
    for (int n = 0; n < int(screens.size()); ++n) {
        const auto& record = screens[std::size_t(n)];
        // Records from the end mark on are not looked at; without a mark the table size ends the
        // scan.
        if (record[0] == screen_table_end) break;
        if (record[screen_caps_word] & winsys::screen_cap_index)
            winsys::Prepare_screen_title(n, title_rows, title_columns);
    }
    winsys::Set_frame_title(text);
    // substr takes what there is: a 5-character title is passed whole, a 20-character one as its
    // first 11.
    if (hooks().motion_title) hooks().motion_title(std::string(text.substr(0, motion_title_chars)));
}

void view_windows_apply(int on) {
    for (int n = 0; n < view_count(); ++n)
        winsys::Set_window_input(view_at(n).window, on);
    if (hooks().other_windows)
        for (int window : hooks().other_windows())
            winsys::Set_window_input(window, on);
}
