/*
 * Keeps a pointer shape and a shown flag in the window's record, moves text to and from the
 * clipboard, and answers many other window calls with fixed results. The pointer setters write the
 * record first and then let apply_pointer_shape read it back, so the record decides which cursor
 * appears. A shape set while the pointer is hidden or elsewhere waits there until a later call
 * applies it.
 */
#include "winsys/pointers.hpp"

#include <algorithm>

#include "platform/clipboard.hpp"
#include "platform/screen.hpp"
#include "winsys/buttons.hpp"
#include "winsys/frame.hpp"
#include "winsys/virtual_screen.hpp"
#include "winsys/windows.hpp"

namespace winsys {
namespace {

// Compares the window handle found under the pointer with the record's own, so a window covered at
// that point by another one does not count.
bool pointer_over(int window) {
    const WindowRecord* r = window_record(window);
    if (!r) return false;
    int x = 0, y = 0;
    platform::pointer_position(x, y);
    const int handle = platform::window_at(x, y);
    return handle == r->handle;
}

void report(std::string_view text) {
    if (app_callbacks().print_status) app_callbacks().print_status(text);
}

} // namespace

void apply_pointer_shape(int window) {
    const WindowRecord* r = window_record(window);
    if (!r) {
        platform::set_cursor(platform::Cursor::arrow);
        return;
    }
    // Hiding wins over the shape: a busy window with its pointer hidden shows no cursor, and the
    // stored shape comes back once it is shown again.
    if (!r->pointer_shown)
        platform::set_cursor(platform::Cursor::none);
    else
        platform::set_cursor(r->has_pointer_shape ? r->pointer_shape : platform::Cursor::arrow);
}

int Set_arrow_pointer(int window) {
    WindowRecord* r = window_record(window);
    if (!r) return 0;
    r->has_pointer_shape = false;
    r->pointer_shape = platform::Cursor::arrow;
    if (r->pointer_shown && pointer_over(window)) apply_pointer_shape(window);
    return 0;
}

int Set_busy_pointer(int window) {
    WindowRecord* r = window_record(window);
    if (!r) return 0;
    r->has_pointer_shape = true;
    r->pointer_shape = platform::Cursor::wait;
    if (r->pointer_shown && pointer_over(window)) apply_pointer_shape(window);
    return 0;
}

void Set_arrow_pointer_all() {
    for (int i = 0; i < window_limit; ++i)
        Set_arrow_pointer(i);
}

void Set_busy_pointer_all() {
    for (int i = 0; i < window_limit; ++i)
        Set_busy_pointer(i);
}

void Show_pointer(int window) {
    WindowRecord* r = window_record(window);
    // The flag is not a counter. One Show_pointer undoes several Hide_pointer calls, and a
    // repeated call does nothing.
    if (r && !r->pointer_shown) {
        r->pointer_shown = 1;
        if (pointer_over(window)) apply_pointer_shape(window);
    }
}

void Hide_pointer(int window) {
    WindowRecord* r = window_record(window);
    if (r && r->pointer_shown) {
        r->pointer_shown = 0;
        if (pointer_over(window)) apply_pointer_shape(window);
    }
}

void Warp_pointer(int x, int y) {
    // Takes virtual screen coordinates and subtracts the scroll offset: x = 500 with scroll_x =
    // 200 warps to 300.
    platform::warp_pointer(x - virtual_screen().scroll_x, y - virtual_screen().scroll_y);
}

int Define_pointer_shape(int, const void*, const void*, int, int) {
    return 0;
}

int Set_button_combine_mode(int window, int button, int mode) {
    if (window_exists(window) && button >= 0 && button <= 2)
        set_button_combine_mode(window & window_mask, button, mode);
    return 0;
}

int Query_button_combine_mode(int window, int button, int& mode) {
    // For an empty window or a button outside 0 to 2, mode keeps the caller's value although the
    // result is still 0.
    if (window_exists(window) && button >= 0 && button <= 2)
        mode = button_combine_mode(window & window_mask, button);
    return 0;
}

int Put_scrap(int, const char* text, int count) {
    if (!text || count <= 0) return -1;
    // The caller counts the terminating zero; the clipboard holds the text without it.
    std::string_view s(text, std::size_t(count));
    // Drops at most one trailing zero: "abc" with count 4 stores three characters, and with count
    // 3 the same three.
    if (!s.empty() && s.back() == '\0') s.remove_suffix(1);
    if (!platform::put_clipboard_text(s)) {
        report("Put_scrap: OpenClipboard: error = 1\n");
        return -1;
    }
    return 0;
}

// Meant to be called twice, first with a null buffer to learn the length, then with a buffer of at
// least that many bytes. No terminating zero is written or counted. Both outputs are cleared
// first, so a failed call leaves length at 0.
int Get_scrap(int, char* buffer, int& length, int& flag) {
    flag = 0;
    length = 0;
    if (!platform::clipboard_has_text()) return -1;
    const auto text = platform::clipboard_text();
    if (!text) {
        report("Get_scrap: OpenClipboard: error = 1\n");
        return -1;
    }
    int n = 0;
    for (char c : *text) {
        if (c == '\r') continue;
        if (buffer) buffer[n] = c;
        ++n;
    }
    length = n;
    // Text made up of carriage returns alone counts as empty and gives -1; "a\r\nb" gives length
    // 3.
    return n > 0 ? 0 : -1;
}

int Get_scrap_text(std::string& text) {
    text.clear();
    const auto t = platform::clipboard_text();
    if (!t) return -1;
    for (char c : *t)
        if (c != '\r') text.push_back(c);
    return text.empty() ? -1 : 0;
}

int Query_current_screen(int& screen) {
    screen = 0;
    return 0;
}

// No grab is ever held; a flag of 0 leaves the callers' grab and motion-mode switches without effect.
int Query_input_grab(int& flag) {
    flag = 0;
    return 1;
}

void Exchange_input_mode(int, int& old_mode) {
    old_mode = 0;
}

int Begin_update(int) {
    return 0;
}
int End_update(int) {
    return 0;
}
int Sync_window(int) {
    return 0;
}
int Set_wide_fill_pattern(int, const std::uint32_t*) {
    return 0;
}
int Set_window_icon_symbol(int, std::string_view, int, int, int) {
    return 0;
}
int Set_collapsed_icon_symbol(int, std::string_view, int) {
    return 0;
}
int Size_window_by_user(int) {
    return 0;
}
// Leaves both reference arguments untouched, so the caller must not read a window or code from
// them.
int Take_notice_noop(int&, int&) {
    return 0;
}
int Peek_notice_noop(int&, int&) {
    return 0;
}
int Default_button_action(int, int, int) {
    return 0;
}
int Read_frame_buffer(int, int, int, int, int, int, void*) {
    return 0;
}
int Set_window_feature(int, int) {
    return 0;
}
int Set_window_option(int, int, int) {
    return 0;
}
int Set_window_option2(int, int, int) {
    return 0;
}
int Commit_window_options(int) {
    return 0;
}
void Grab_input() {}
void Ungrab_input() {}
void Hold_screen() {}
void Release_screen() {}
void Prepare_screen_title(int, int, int) {}
void Set_window_input(int, int) {}
void Set_window_kind(int, int) {}
void Move_window_to_screen(int, int) {}
int Set_window_palette_use(int, int) {
    return 0;
}
// Answers -1, so a caller that checks the result learns that no screen was raised.
int Raise_front_screen() {
    return -1;
}
int Load_window_colours(int, const void*, int) {
    return -1;
}

} // namespace winsys
