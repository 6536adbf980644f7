// The tag commands: placing a tag with or without a leader (two 3-D points, then the text edited in the
// text window from the seed text), editing, deleting, stepping through and selecting tags, the action
// comment, the display switches, rewriting the tag file and choosing the tag font.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "pn/tags/tag_file.hpp"

/// Longest line of the seed text file.
inline constexpr std::size_t tag_seed_line_max = 1027;

/// What the commands need of the shell's menu bar. Unset entries do nothing.
struct tag_command_hooks {
    /// Greys or enables the whole menu bar; or all of it but the Edit menu.
    std::function<void(bool enabled)> menu_bar;
    std::function<void(bool enabled)> menu_bar_except_edit;
};
void tag_commands_set_hooks(tag_command_hooks hooks);
/// Greys or enables the whole menu bar through the hook.
void tag_menu_bar(bool enabled);

void pntag_place(std::string_view mode);
/// Bytes of the seed file that are read: one more than a tag's text may hold, so that a longer seed is
/// refused when the tag is placed, and a huge file holds nothing up.
inline constexpr std::uint64_t tag_seed_read_max = std::uint64_t(tag_text_max) + 1;

/// The seed file's path: in PN_TAGSEED_DIR, else the home directory; empty when neither has one. Only
/// a regular file counts: a FIFO or a device there is passed over without waiting.
std::string pntag_seed_path();
/// The seed text into the text window's rows, read from the file pntag_seed_path names (at most
/// tag_seed_read_max bytes, each line cut to tag_seed_line_max characters).
void pntag_load_seed_text();
void pntag_select_by_text(std::string_view text);
/// Asks "filename>" and reads that tag file into tags (no key-in or menu row offers it).
void pntag_open_file_command();
/// The font path "set font" makes of a typed name (cut to tag_font_path_max characters), in the
/// host's UTF-8.
std::string tag_font_path_for(std::string_view typed);
/// The tag file a name typed at "filename>" names, in the host's UTF-8.
std::string tag_file_path_for(std::string_view typed);

int place_tag(int);
int place_tag2(int);
int next_tag(int);
int prev_tag(int);
int select_tag(int);
int activate_tag(int);
int delete_tag(int);
int edit_tag(int);
int show_action(int);
int tag_display(int);
int tags_on(int);
int tags_off(int);
int tags_one(int);
int tags_all(int);
int rewrite_tags(int);
int set_font(int);

// The Tags menu's rows: each does what its key-in does and answers 1.
int cmd_place_tag(double leader);
int cmd_edit_tag(double);
int cmd_delete_tag(double);
int cmd_next_tag(double);
int cmd_prev_tag(double);
int cmd_goto_tag(double);
int cmd_show_action(double);
int cmd_display_tags(double);
int cmd_active_tag_only(double);
