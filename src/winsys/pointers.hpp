// Pointer shapes, the clipboard, and the calls of the windowing model that have nothing to do here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace winsys {

int Set_arrow_pointer(int window);
int Set_busy_pointer(int window);
void Set_arrow_pointer_all();
void Set_busy_pointer_all();
void Show_pointer(int window);
void Hide_pointer(int window);
void Warp_pointer(int x, int y);
int Define_pointer_shape(int window, const void* bitmap, const void* mask, int hot_x, int hot_y);
/// The shape the screen shows over a window (the pump calls it on pointer moves).
void apply_pointer_shape(int window);

int Set_button_combine_mode(int window, int button, int mode);
int Query_button_combine_mode(int window, int button, int& mode);

/// Puts `count` bytes of text (the caller counts the terminating zero) on the clipboard.
int Put_scrap(int window, const char* text, int count);
/// The clipboard's text without carriage returns. With a null buffer only counts. flag is 0.
int Get_scrap(int window, char* buffer, int& length, int& flag);
/// The whole text at once (no count-then-copy race).
int Get_scrap_text(std::string& text);

int Query_current_screen(int& screen);
int Query_input_grab(int& flag);
void Exchange_input_mode(int mode, int& old_mode);

int Begin_update(int window);
int End_update(int window);
int Sync_window(int window);
int Set_wide_fill_pattern(int window, const std::uint32_t rows[32]);
int Set_window_icon_symbol(int window, std::string_view symbol_file, int glyph, int a, int b);
int Set_collapsed_icon_symbol(int window, std::string_view symbol_file, int glyph);
int Size_window_by_user(int window);
int Take_notice_noop(int& window, int& code);
int Peek_notice_noop(int& window, int& code);
int Default_button_action(int window, int x, int y);
int Read_frame_buffer(int window, int x1, int y1, int x2, int y2, int plane_group, void* buffer);
int Set_window_feature(int window, int on);
int Set_window_option(int window, int option, int on);
int Set_window_option2(int window, int option, int on);
int Commit_window_options(int window);
void Grab_input();
void Ungrab_input();
void Hold_screen();
void Release_screen();
void Prepare_screen_title(int screen, int a, int b);
void Set_window_input(int window, int on);
void Set_window_kind(int window, int kind);
void Move_window_to_screen(int window, int screen);
int Set_window_palette_use(int window, int on);
int Raise_front_screen();
int Load_window_colours(int window, const void* cells, int count);

} // namespace winsys
