// The full-screen menu mode and its save-under pop-ups.
//
// While the mode is on, window 0 is the newest pop-up: its record replaces window 0's, and the
// replaced records wait on a stack. Each pop-up keeps the pixels it covers and puts them back when
// it closes, without repaint events for the windows under it.
#pragma once

#include <cstdint>
#include <vector>

#include "winsys/pen.hpp"
#include "winsys/windows.hpp"

namespace winsys {

struct MenuModeState {
    int menu_mode = 0;
    int saved_displayed_count = 0;
    bool closing_popup = false;
    struct Saved {
        WindowRecord record;
        PenSnapshot pen;                  ///< the replaced window 0's whole pen
        std::vector<std::uint32_t> under; ///< what the pop-up covered
        platform::Box box;                ///< canvas box of the pop-up
        int active = 0;                   ///< the screen window that was active before it
    };
    std::vector<Saved> chain; ///< oldest first
};
MenuModeState& menu_mode_state();

int Enter_menu_mode(int screen, int planes, int& window);
int Leave_menu_mode(int window);
int Open_save_under_popup(int window, int x1, int y1, int x2, int y2);
int Close_save_under_popup(int window);

} // namespace winsys
