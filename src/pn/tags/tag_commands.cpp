/*
 * Carries out the tag commands: questions go to the prompt field or a view input, text is edited
 * in the text window, and the answers are handed to the pntag_ functions. The handlers taking an
 * int do the work, and the menu rows taking a double pass on to them, except cmd_active_tag_only,
 * which flips its flag itself. They share tags_globals(), above all the current tag, the display
 * switch and the tag file. Each handler returns 1, also when the user cancels or there is nothing
 * to do. Placing and editing run the edit loop between textwin_begin_edit and textwin_end_edit,
 * with the menu bar greyed through a hook for that time.
 */
#include "pn/tags/tag_commands.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "base/format.hpp"
#include "base/host_names.hpp"
#include "base/number_text.hpp"
#include "base/regular_file.hpp"
#include "base/status.hpp"
#include "base/text_lines.hpp"
#include "pn/display_sets/manipulate.hpp"
#include "pn/model/labels.hpp"
#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"
#include "pn/tags/tag_draw.hpp"
#include "pn/tags/tag_font.hpp"
#include "pn/tags/tags.hpp"
#include "pn/ui/boxes.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/messages.hpp"
#include "pn/ui/text_window.hpp"
#include "pn/ui/view_input.hpp"
#include "pn/views/point_input.hpp"
#include "winsys/message_strip.hpp"

namespace {

// Built on first use, so the hooks can be set at any time, even from another static initialiser.
tag_command_hooks& hooks() {
    static tag_command_hooks h;
    return h;
}

// The test is needed because calling an empty std::function throws.
void menu_bar_except_edit(bool on) {
    if (hooks().menu_bar_except_edit) hooks().menu_bar_except_edit(on);
}

// Gives the translation a string of its own, from which callers such as ask_line can take a
// null-terminated pointer.
std::string tr(std::string_view text) {
    return std::string(pn::translate(text));
}

void prompt(std::string_view text) {
    pn::msg_field_set(pn::field_prompt, winsys::justify_left, text);
}

/// The rows of the text window joined by line feeds.
std::string text_window_rows() {
    std::string text;
    const int rows = pn::textwin_num_rows();
    // The line feed goes before every row but the first: rows "a", "" and "b" give "a\n\nb", and
    // no rows give an empty text.
    for (int r = 0; r < rows; ++r) {
        if (r) text.push_back('\n');
        text += pn::textwin_get_row_text(r);
    }
    return text;
}

/// Runs the edit loop; the accepted text (the rows as they stand when nothing was changed), or none
/// when cancelled.
std::optional<std::string> edit_text() {
    std::optional<std::string> text;
    bool cancelled = false;
    const int r = pn::textwin_edit_loop(text, &cancelled);
    if (r != 0 || cancelled) return std::nullopt;
    // Without this step pntag_place would take a seed text accepted as it stands for a cancel.
    if (!text) text = text_window_rows();
    return text;
}

/// The plant-design key of the element located at the tagged location: its first attribute's value.
std::array<std::uint16_t, 4> located_key(display_object* element) {
    std::array<std::uint16_t, 4> key{};
    if (!element || !element->group) return key;
    const label_entry* entry = label_entry_of(element->group);
    if (!entry) return key;
    const auto attributes = label_attributes_in_file_order(*entry);
    if (attributes.empty()) return key;
    // Up to four numbers; the key is kept only when the first one is there.
    std::string_view rest = attributes.front().second;
    // Read into a second array so that a value without a leading number returns the untouched
    // all-zero key. When only two numbers are found, the last two words stay 0.
    std::array<std::uint16_t, 4> read{};
    for (std::size_t i = 0; i < read.size(); ++i) {
        std::size_t used = 0;
        const std::optional<std::int64_t> n = base::parse_int_prefix(rest, &used);
        if (!n) {
            if (i == 0) return key;
            break;
        }
        // Keeps the low 16 bits, so -1 becomes 65535; tag_writer_tag writes that word as -1 again
        // and the reader restores the same bits.
        read[i] = std::uint16_t(*n);
        rest.remove_prefix(used);
    }
    return read;
}

// Only the start of the text has to be a number; what follows it is ignored.
std::optional<int> typed_number(std::string_view text) {
    const std::optional<std::int64_t> n = base::parse_int_prefix(text);
    if (!n) return std::nullopt;
    return int(*n);
}

std::optional<std::string> ask_line(std::string_view question) {
    // Held in a variable because the input is given a bare pointer into it.
    const std::string p = tr(question);
    const pn::view_input in = pn::get_view_input(p.c_str(), true);
    // An empty line counts as no answer, so callers have a single case to handle for cancelling.
    if (!in.plain() || in.line.empty()) return std::nullopt;
    return in.line;
}

/// The tag's action comment, or that it has none, under "Comment on tag N".
void show_action_text(const pntag_record& t) {
    const std::string title = base::format("Comment on tag %d", t.number);
    // The format itself is translated, so every translation has to keep its one %d.
    const std::string none = base::format(tr("Tag %d has no action comment."), t.number);
    pn::textwin_show_text(t.action ? &*t.action : &none, &title, 1);
}

} // namespace

// Replaces both hooks at once; one left empty in the new set is switched off.
void tag_commands_set_hooks(tag_command_hooks h) {
    hooks() = std::move(h);
}

void tag_menu_bar(bool enabled) {
    if (hooks().menu_bar) hooks().menu_bar(enabled);
}

namespace {

/// The places the seed file is looked for, in their order.
std::vector<std::string> seed_candidates() {
    std::vector<std::string> places;
    // An empty variable is treated like an unset one; an empty HOME would otherwise lead to
    // "/tagseed.txt" in the root directory.
    const char* dir = std::getenv("PN_TAGSEED_DIR");
    if (dir && *dir) places.push_back(base::format("%s%s/tagseed.txt", "", dir));
    const char* drive = std::getenv("HOMEDRIVE");
    const char* path = std::getenv("HOMEPATH");
    // Drive and path are joined without a separator: "C:" and "\Users\me" give
    // "C:\Users\me/tagseed.txt".
    if (drive && *drive && path && *path) places.push_back(base::format("%s%s/tagseed.txt", drive, path));
    if (const char* home = std::getenv("HOME"); home && *home)
        places.push_back(base::format("%s/tagseed.txt", home));
    return places;
}

/// The first candidate that opens as a regular file, opened once: nothing can stand in its place
/// between a look and the open.
base::RegularFile open_seed(std::string* path) {
    for (const std::string& place : seed_candidates()) {
        base::RegularFile file = base::RegularFile::open(place);
        if (!file.is_open()) continue;
        // Written only on success, which is why pntag_seed_path returns an empty string when no
        // candidate opens.
        if (path) *path = place;
        return file;
    }
    return {};
}

} // namespace

std::string pntag_seed_path() {
    std::string path;
    open_seed(&path);
    return path;
}

void pntag_load_seed_text() {
    const base::RegularFile file = open_seed(nullptr);
    // Without a seed file the text window is left just as the caller prepared it.
    if (!file.is_open()) return;
    pn::textwin_field_mode();
    // Lives outside the read loop, so a line split between two chunks is joined again.
    std::string line;
    int row = 0;
    auto end_line = [&] {
        // Drops the carriage return of a CR LF end, so both kinds of line end give the same rows.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        pn::textwin_set_row(line, row++);
        line.clear();
    };
    std::vector<std::uint8_t> chunk(std::size_t(1) << 16);
    for (std::uint64_t at = 0; at < tag_seed_read_max;) {
        // The last read is shortened so that the total never passes tag_seed_read_max.
        const std::size_t want = std::size_t(std::min<std::uint64_t>(chunk.size(), tag_seed_read_max - at));
        const std::size_t got = file.read_at(at, std::span(chunk.data(), want));
        if (got == 0) break;
        at += got;
        for (std::size_t i = 0; i < got; ++i) {
            const char c = char(chunk[i]);
            if (c == '\n')
                end_line();
            else if (line.size() < tag_seed_line_max)
                line.push_back(c);
        }
    }
    // A last line without a line feed still gets its row, while a final line feed adds none:
    // "a\nb" and "a\nb\n" both fill two rows.
    if (!line.empty()) end_line();
    pn::textwin_scroll(1);
    pn::textwin_show();
}

// Mode "2" asks for a tagged location and a display point, any other mode for the display point
// alone. Cancelling a point or the text leaves before pntag_new, so no tag is made.
void pntag_place(std::string_view mode) {
    tags_state& s = tags_globals();
    const bool leader = mode == "2";
    // This box and the next only warn; placing goes on after them.
    if (dset_settings().any_moved)
        pn::error_box(" Some Display Sets are currently        ", " displayed different than their design  ",
                      " file position", pn::box_warning, -1, -1);
    if (!s.display)
        pn::error_box(tr("Tag display is currently off"), std::nullopt, std::nullopt, pn::box_warning, -1,
                      -1);
    base::Vec3 location;
    display_object* element = nullptr;
    bool ok = true;
    if (leader) {
        prompt(tr("Enter point for tagged location"));
        const point_input in =
            point_input_3d(nullptr, point_flag::describe_in_text | point_flag::one_per_element);
        ok = in.ok();
        location = in.point;
        element = in.element;
    }
    base::Vec3 display;
    if (ok) {
        prompt(tr("Enter point to display tag"));
        const point_input in = point_input_3d(leader ? &location : nullptr, point_flag::describe_in_text);
        ok = in.ok();
        display = in.point;
        // Equal points are what tells pntag_draw to leave out the leader.
        if (!leader) location = display;
    }
    // Clears the question before the test below, so that it does not stay on screen after a
    // cancel.
    prompt(" ");
    if (!ok) return;
    pn::textwin_begin_edit();
    pn::textwin_set_title(base::format("Tag %d", s.last_number + 1));
    pn::textwin_clear();
    // The window is cleared first because the seed fills only as many rows as it has lines.
    pntag_load_seed_text();
    std::optional<std::string> text = edit_text();
    pn::textwin_end_edit();
    if (!text) {
        pn::textwin_set_title(" ");
        pn::textwin_clear();
        return;
    }
    // An accepted empty text is kept as one blank, as in edit_tag.
    if (text->empty()) *text = " ";
    // Only the tagged location yields an element; without a leader the key stays all zero, and
    // tag_writer_tag then writes no key block.
    const std::array<std::uint16_t, 4> key = leader ? located_key(element) : std::array<std::uint16_t, 4>{};
    pntag_say_not_placed(pntag_new(location, display, key, std::move(*text)));
}

// Returns before showing anything when there is no list, no leading number or no tag of that
// number.
void pntag_select_by_text(std::string_view text) {
    tags_state& s = tags_globals();
    if (!s.list) return;
    const std::optional<int> n = typed_number(text);
    if (!n || !pntag_find(*n)) return;
    pntag_show_current(tag_show_command);
}

void pntag_open_file_command() {
    if (const std::optional<std::string> line = ask_line("filename>"))
        pntag_open_file(tag_file_path_for(*line));
}

std::string tag_font_path_for(std::string_view typed) {
    std::string path = !typed.empty() && typed[0] == '/'
                           ? std::string(typed)
                           : std::string(tag_font_directory) + std::string(typed);
    // The cut is made on the joined path, directory included, and before the conversion to the
    // host's text.
    if (path.size() > tag_font_path_max) path.resize(tag_font_path_max);
    return base::host_path_of_text(path);
}

std::string tag_file_path_for(std::string_view typed) {
    return base::host_path_of_text(typed);
}

// The menu bar is switched back on here rather than in pntag_place, which has several early
// returns.
int place_tag(int) {
    menu_bar_except_edit(false);
    pntag_place(" ");
    menu_bar_except_edit(true);
    return 1;
}

int place_tag2(int) {
    menu_bar_except_edit(false);
    pntag_place("2");
    menu_bar_except_edit(true);
    return 1;
}

int cmd_place_tag(double leader) {
    return leader != 0 ? place_tag2(0) : place_tag(0);
}

int next_tag(int) {
    tags_state& s = tags_globals();
    if (!s.current) return 1;
    // The current tag has to move first, since pntag_show_current is not told which tag to show.
    s.current = s.current->next;
    pntag_show_current(tag_show_command);
    return 1;
}

int prev_tag(int) {
    tags_state& s = tags_globals();
    if (!s.current) return 1;
    s.current = s.current->prev;
    pntag_show_current(tag_show_command);
    return 1;
}

int select_tag(int) {
    if (const std::optional<std::string> line = ask_line("tag number>")) pntag_select_by_text(*line);
    return 1;
}

int activate_tag(int) {
    pntag_show_current(tag_show_command);
    return 1;
}

// Asks for a number instead of taking the current tag. Views are drawn again only after a
// completed deletion, and a deletion that could not be saved is reported.
int delete_tag(int) {
    const std::optional<std::string> line = ask_line("tag number>");
    if (!line) return 1;
    if (const std::optional<int> n = typed_number(*line)) {
        const tag_deleted result = pntag_delete(*n, 1);
        if (result == tag_deleted::done) pntag_redraw_views(view_main);
        if (result == tag_deleted::not_saved) pntag_say_not_deleted(*n);
    }
    return 1;
}

int edit_tag(int) {
    tags_state& s = tags_globals();
    pntag_record* t = s.current;
    if (!t) return 1;
    menu_bar_except_edit(false);
    pn::textwin_begin_edit();
    pntag_show_current(tag_show_command);
    std::optional<std::string> text = edit_text();
    pn::textwin_end_edit();
    // After a cancel the stored text is shown again in place of the half-edited rows.
    if (!text) {
        const std::string title = base::format("Tag %d", t->number);
        const std::string old = t->text.value_or(std::string());
        pn::textwin_show_text(&old, &title, 1);
    } else if (*text != t->text.value_or(std::string())) {
        if (text->empty()) *text = " ";
        // Reached only when the text differs from the stored one, so accepting it unchanged
        // replaces nothing.
        pntag_replace_text(*t, std::move(*text));
    }
    menu_bar_except_edit(true);
    return 1;
}

int show_action(int) {
    if (const pntag_record* t = tags_globals().current) show_action_text(*t);
    return 1;
}

int tags_on(int) {
    // The switch is set before the redraw, which reads it.
    tags_draw_enable(1);
    prompt(tr("Tag Display Set to ON"));
    pntag_redraw_views(view_main);
    return 1;
}

int tags_off(int) {
    tags_draw_enable(0);
    prompt(tr("Tag Display Set to OFF"));
    pntag_redraw_views(view_main);
    return 1;
}

int tag_display(int) {
    return tags_globals().display ? tags_off(0) : tags_on(0);
}

// Sets the flag without a redraw, unlike cmd_active_tag_only; tags_all does the same.
int tags_one(int) {
    tags_globals().all_flag = 0;
    return 1;
}

int tags_all(int) {
    tags_globals().all_flag = 1;
    return 1;
}

int cmd_edit_tag(double) {
    edit_tag(0);
    return 1;
}

int cmd_delete_tag(double) {
    delete_tag(0);
    return 1;
}

int cmd_next_tag(double) {
    next_tag(0);
    return 1;
}

int cmd_prev_tag(double) {
    prev_tag(0);
    return 1;
}

int cmd_goto_tag(double) {
    select_tag(0);
    return 1;
}

int cmd_show_action(double) {
    show_action(0);
    return 1;
}

int cmd_display_tags(double) {
    tag_display(0);
    return 1;
}

int cmd_active_tag_only(double) {
    tags_state& s = tags_globals();
    s.all_flag = s.all_flag ? 0 : 1;
    // With the display off the flag change alters nothing visible, so the redraw is spared.
    if (s.display) pntag_redraw_views(view_main);
    return 1;
}

int rewrite_tags(int) {
    tags_state& s = tags_globals();
    if (s.file_name.empty()) return 1;
    std::string error;
    // On failure the function leaves before the reset below, so the file stays open as it was.
    if (!pntag_rewrite_file(s.file_name, &error)) {
        pn::error_box(tr("     The Tag File could not be rewritten."), tr("     It is left as it was."),
                      error, pn::box_warning, -1, -1);
        return 1;
    }
    // The open stream and the block positions indexed from it belong to the old contents, so the
    // file is closed and scanned anew.
    s.file.reset();
    tag_open_status status = tag_open_status::failed;
    s.file = pntag_file_open(s.file_name, &status, s.hooks.origin ? s.hooks.origin() : base::Vec3{});
    if (!s.file) {
        // With the name emptied, a later rewrite_tags stops at its first test.
        s.file_name.clear();
        s.file_map.clear();
        return 1;
    }
    pntag_load_level_masks();
    return 1;
}

int set_font(int) {
    const std::optional<std::string> line = ask_line("filename>");
    if (!line) return 1;
    // Stored first, since pntag_draw takes the path from here for each number it draws.
    tag_font_path() = tag_font_path_for(*line);
    tag_font_reload(tag_font_path());
    return 1;
}
