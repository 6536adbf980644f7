/*
 * Keeps one shared strip state and pushes it to the platform's labels, key-in box and band. Calls
 * that set text or open a prompt create the strip on demand, while colour calls only store their
 * value until it exists. Layout computes the geometry from the canvas size, and prompts are later
 * placed from that stored geometry. A typed character goes through keyin_typed to
 * keyin_char_action, which either edits the box, posts a key, or copies the finished line to the
 * caller's buffer, closes the prompt and queues an event. The help calls share the same state
 * object.
 */
#include "winsys/message_strip.hpp"

#include <algorithm>
#include <cstring>

#include "base/resources.hpp"
#include "platform/dialogs.hpp"
#include "platform/screen.hpp"
#include "platform/strip.hpp"
#include "winsys/colours.hpp"
#include "winsys/events.hpp"
#include "winsys/windows.hpp"

namespace winsys {
namespace {

// Pixels added to the measured prompt text, so the key-in box does not touch its last letter.
constexpr int prompt_padding = 5;
constexpr unsigned char enter_alternative = 189;

// Fields are numbered from 1 for callers and from 0 in the arrays, hence the many "field - 1". The
// upper bound is the count set by Set_field_count, not the array size.
bool valid_field(int field) {
    return field >= 1 && field <= message_strip().field_count;
}
// Works as a range test because the three justifications are the consecutive values 1 to 3.
bool valid_justification(int j) {
    return j >= justify_centre && j <= justify_left;
}

// A plain cast, so platform::Align has to keep the same numbers as Justification.
platform::Align align_of(int justification) {
    return platform::Align(justification);
}

// Clamps again although the setters already do: the defaults in MessageStrip were never checked
// against the palette's size.
std::uint32_t colour_of(std::uint32_t index) {
    return palette_rgb(std::min(index, largest_index()));
}

// Indexed by character code, so the table must hold 256 entries. The ordinary class is filled in
// first and the special characters then overwrite their own places.
void fill_classes(std::uint16_t* classes) {
    std::fill_n(classes, 256, std::uint16_t(keyin_ordinary));
    classes[27] = keyin_to_program;
    classes[13] = keyin_enter;
    classes[enter_alternative] = keyin_enter;
    classes[1] = keyin_home;
    classes[5] = keyin_end;
}

void apply_colours() {
    auto& s = message_strip();
    for (int i = 0; i < message_fields; ++i)
        platform::label_set_colours(i, colour_of(s.field_colour[i]), colour_of(s.background));
    // The key-in box takes the colour of the field it sits in; with no prompt open it takes the
    // first field's.
    const int p = s.prompt_field > 0 ? s.prompt_field - 1 : 0;
    platform::keyin_set_colours(colour_of(s.field_colour[p]), colour_of(s.background));
    platform::strip_set_background(colour_of(s.background));
}

void ensure_strip() {
    if (!message_strip().created) create_message_fields();
}

} // namespace

// Built on first use and the only instance; every function here works on this reference, so a
// change made by one is seen at once by the others.
MessageStrip& message_strip() {
    static MessageStrip state;
    return state;
}

int strip_height() {
    return message_strip().strip_height;
}

// Two columns with a one-pixel margin and a two-pixel gap. For a width of 804, bottom 600 and h
// 16, each field is 400 wide at x 1 or 403, the rows start at 565 and 583, and the strip is 36
// high, from 564 to 599.
FieldGeometry strip_geometry(int client_width, int bottom, int h) {
    FieldGeometry g;
    g.width = (client_width - 4) / 2;
    g.height = h;
    g.x[0] = g.x[2] = 1;
    g.x[1] = g.x[3] = g.width + 3;
    g.y[0] = g.y[1] = bottom - 2 * h - 3;
    g.y[2] = g.y[3] = bottom - h - 1;
    g.strip_height = 2 * h + 4;
    return g;
}

void create_message_fields() {
    auto& s = message_strip();
    // Must be set before the layout call below, which returns at once for a strip that is not
    // created.
    s.created = true;
    fill_classes(s.classes);
    for (int i = 0; i < message_fields; ++i)
        platform::label_set_text(i, " ", align_of(s.justification[i]));
    s.hidden = true;
    Layout_message_fields();
}

// Leaves prompt_field set, so that the next layout knows to bring the key-in box back.
void hide_message_fields() {
    auto& s = message_strip();
    if (!s.created || s.hidden) return;
    s.hidden = true;
    for (int i = 0; i < message_fields; ++i)
        platform::label_show(i, false);
    if (s.prompt_field) {
        platform::keyin_show(false);
        s.keyin_shown = false;
    }
}

void Layout_message_fields() {
    auto& s = message_strip();
    if (!s.created) return;
    const int h = platform::strip_text_height();
    s.geometry = strip_geometry(platform::canvas_width(), platform::canvas_height(), h);
    s.strip_height = s.geometry.strip_height;
    // Everything is hidden while it moves. On creation this does nothing, because the strip is
    // already marked hidden.
    hide_message_fields();
    const FieldGeometry& g = s.geometry;
    for (int i = 0; i < message_fields; ++i) {
        // The label of a prompt field shrinks to the prompt's width; the rest of the field belongs
        // to the key-in box placed further down.
        const bool prompt = s.prompt_field == i + 1;
        platform::label_place(i, g.x[i], g.y[i], prompt ? s.prompt_width : g.width, g.height);
    }
    platform::strip_place_band(platform::canvas_height() - s.strip_height, s.strip_height);
    platform::set_bottom_reserve(s.strip_height);
    apply_colours();
    for (int i = 0; i < message_fields; ++i)
        platform::label_show(i, true);
    if (s.prompt_field) {
        const int i = s.prompt_field - 1;
        platform::keyin_place(g.x[i] + s.prompt_width, g.y[i], g.width - s.prompt_width, g.height);
        platform::keyin_show(true);
        s.keyin_shown = true;
        platform::keyin_focus();
    }
    s.hidden = false;
}

// The count only limits which field numbers callers may use; all four fields are still laid out
// and shown.
int Set_field_count(int count) {
    if (count < 1 || count > message_fields) return -1;
    message_strip().field_count = count;
    ensure_strip();
    return 0;
}

int Set_field_text(int field, int justification, std::string_view text) {
    if (!valid_field(field) || !valid_justification(justification)) return -1;
    ensure_strip();
    auto& s = message_strip();
    // Stored even while a prompt covers the field, since End_keyin_prompt aligns the label by it
    // afterwards.
    s.justification[field - 1] = justification;
    // The label holds the prompt at this moment, so the text goes into the key-in box and the
    // prompt stays readable.
    if (s.prompt_field == field && s.keyin_shown) {
        platform::keyin_show_message(text);
        return 0;
    }
    platform::label_set_text(field - 1, text, align_of(justification));
    // Long commands report progress here without pumping: let the screen show it now and then.
    platform::present_soon();
    return 0;
}

int Clear_field_text(int field) {
    if (!valid_field(field)) return -1;
    return Set_field_text(field, message_strip().justification[field - 1], "");
}

// Accepts all four fields whatever the field count is. Before the strip exists the value is just
// kept, and the layout at creation applies it.
int Set_field_colour(int, int field, std::uint32_t index) {
    if (field < 1 || field > message_fields) return -1;
    message_strip().field_colour[field - 1] = std::min(index, largest_index());
    if (message_strip().created) apply_colours();
    return 0;
}

void Set_strip_background(int, std::uint32_t index) {
    message_strip().background = std::min(index, largest_index());
    if (message_strip().created) apply_colours();
}

int Set_field_attribute(int, int, int) {
    return 0;
}

int Query_fields_present(int, int& value) {
    value = message_strip().created ? 2 : 0;
    return 0;
}

int Begin_keyin_prompt(int field, int justification, std::string_view prompt) {
    if (!valid_field(field) || !valid_justification(justification)) return -1;
    ensure_strip();
    auto& s = message_strip();
    // Only one prompt can be open. Moving to another field first gives the old field its full
    // width back; prompting again in the same field simply replaces the prompt.
    if (s.prompt_field && s.prompt_field != field) End_keyin_prompt();
    s.prompt_field = field;
    s.prompt_width = platform::strip_text_width(prompt) + prompt_padding;
    const int i = field - 1;
    const FieldGeometry& g = s.geometry;
    platform::label_set_text(i, prompt, platform::Align::left);
    platform::label_place(i, g.x[i], g.y[i], s.prompt_width, g.height);
    if (s.clear_on_prompt && s.keyin_buffer) {
        s.keyin_buffer[0] = 0;
        s.keyin_length = 0;
    } else {
        // The caller's text becomes the starting content. The search for its zero stops at
        // keyin_max, so an unterminated buffer is not read past its end.
        s.keyin_length = s.keyin_buffer ? int(strnlen(s.keyin_buffer, std::size_t(s.keyin_max))) : 0;
    }
    platform::keyin_set_text(s.keyin_buffer ? std::string_view(s.keyin_buffer, std::size_t(s.keyin_length))
                                            : std::string_view());
    s.keyin_justification = justification;
    platform::keyin_set_align(align_of(justification));
    apply_colours();
    s.keyin_shown = true;
    // The box takes what the prompt leaves: in a field 400 wide with a prompt width of 65 it
    // starts 65 pixels in and is 335 wide.
    platform::keyin_place(g.x[i] + s.prompt_width, g.y[i], g.width - s.prompt_width, g.height);
    platform::keyin_show(true);
    platform::keyin_focus();
    return 0;
}

int End_keyin_prompt() {
    auto& s = message_strip();
    if (!s.prompt_field) return 0;
    // Taken before prompt_field is cleared, because the label still has to be widened and blanked
    // below.
    const int i = s.prompt_field - 1;
    s.keyin_shown = false;
    s.prompt_field = 0;
    platform::keyin_show(false);
    platform::label_place(i, s.geometry.x[i], s.geometry.y[i], s.geometry.width, s.geometry.height);
    platform::label_set_text(i, "", align_of(s.justification[i]));
    return 0;
}

StripContents Save_strip_contents() {
    const auto& s = message_strip();
    StripContents c;
    for (int i = 0; i < message_fields; ++i) {
        c.justification[std::size_t(i)] = s.justification[i];
        // The label of a prompt field shows the prompt, not a field text, so it is saved
        // separately below.
        if (s.created && s.prompt_field != i + 1) c.text[std::size_t(i)] = platform::label_text(i);
    }
    if (s.created && s.prompt_field) {
        c.prompt_field = s.prompt_field;
        c.prompt = platform::label_text(s.prompt_field - 1);
        c.keyin_justification = s.keyin_justification;
        c.typed = platform::keyin_text();
        c.typed_message = platform::keyin_message_shown();
    }
    c.keyin_buffer = s.keyin_buffer;
    c.keyin_max = s.keyin_max;
    return c;
}

void Restore_strip_contents(const StripContents& c) {
    auto& s = message_strip();
    if (!s.created && !c.prompt_field) return;
    ensure_strip();
    // Has to come before the texts are put back, since closing a prompt blanks its field's label.
    End_keyin_prompt();
    for (int i = 0; i < message_fields; ++i) {
        s.justification[i] = c.justification[std::size_t(i)];
        if (c.prompt_field != i + 1)
            platform::label_set_text(i, c.text[std::size_t(i)], align_of(s.justification[i]));
    }
    // The buffer goes in before the prompt opens, because Begin_keyin_prompt reads or clears it.
    // The typed text is put back afterwards from the saved copy.
    if (c.keyin_buffer) Set_keyin_buffer(c.keyin_buffer, c.keyin_max);
    if (!c.prompt_field || Begin_keyin_prompt(c.prompt_field, c.keyin_justification, c.prompt) != 0) return;
    if (c.typed_message) {
        platform::keyin_show_message(c.typed);
    } else {
        platform::keyin_set_text(c.typed);
        s.keyin_length = int(c.typed.size());
    }
}

int Set_keyin_buffer(char* buffer, int size) {
    if (!buffer || size <= 0) return -1;
    message_strip().keyin_buffer = buffer;
    message_strip().keyin_max = size;
    return 0;
}

void Set_keyin_clear(int flag) {
    message_strip().clear_on_prompt = flag != 0;
}

// Decides and, for Enter, also carries the line out; for the other results keyin_typed does the
// work.
int keyin_char_action(int character, int& code) {
    auto& s = message_strip();
    code = character;
    // Guards the table lookup below, which has room for codes 0 to 255 only.
    if (character < 0 || character > 255) return keyin_post_key;
    if (!s.keyin_shown) return keyin_post_key;
    if (s.keyin_length >= s.keyin_max) return keyin_edit;
    switch (s.classes[character]) {
    case keyin_to_program:
        return keyin_post_key;
    case keyin_enter: {
        const std::string text = platform::keyin_text();
        // One place is kept for the terminating zero: with keyin_max 10 and 12 typed characters, 9
        // are copied and the zero lands at index 9.
        const std::size_t n = std::min(text.size(), std::size_t(std::max(0, s.keyin_max - 1)));
        if (s.keyin_buffer) {
            std::memcpy(s.keyin_buffer, text.data(), n);
            s.keyin_buffer[n] = 0;
        }
        s.keyin_length = int(n);
        // The prompt is closed before the event is queued, so the program finds the strip free for
        // its next prompt.
        End_keyin_prompt();
        queue_keyin_event(s.keyin_length);
        return keyin_line_done;
    }
    case keyin_home:
        code = 36;
        return keyin_cursor;
    case keyin_end:
        code = 35;
        return keyin_cursor;
    default:
        return keyin_edit;
    }
}

void keyin_typed(int character) {
    int code = 0;
    switch (keyin_char_action(character, code)) {
    case keyin_post_key: {
        const std::uint8_t bytes[2] = {std::uint8_t(character), 0};
        queue_key_event(1, bytes);
        break;
    }
    case keyin_edit:
        platform::keyin_insert(char(character));
        break;
    case keyin_cursor:
        if (code == 36)
            platform::keyin_home();
        else
            platform::keyin_end();
        break;
    // A finished line needs nothing more: keyin_char_action has already stored it and queued its
    // event.
    default:
        break;
    }
}

int Set_help_file(int mode, std::string_view directory, std::string_view file_name) {
    auto& s = message_strip();
    if (s.help_set) {
        // Close_help only closes the viewer while help_set is true, so it must run before the flag
        // is cleared. A mode other than 1 thus drops the current file and returns -1.
        Close_help();
        s.help_path.clear();
        s.help_set = false;
    }
    if (mode != 1) return -1;
    std::string path(directory);
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    path += file_name;
    s.help_path = std::move(path);
    s.help_set = true;
    return 0;
}

// Returns 0 when help was shown, 1 when neither the file nor an embedded resource could be shown,
// and -1 when no file is set.
static int open_help(bool search) {
    auto& s = message_strip();
    if (!s.help_set) return -1;
    s.help_open = true;
    if (platform::show_help(s.help_path, search)) return 0;
    // Without a file on disk the help compiled into the program serves, found by the file's name.
    const std::size_t slash = s.help_path.find_last_of("/\\");
    const std::string_view name = slash == std::string::npos
                                      ? std::string_view(s.help_path)
                                      : std::string_view(s.help_path).substr(slash + 1);
    const auto embedded = base::find_resource(name);
    if (!embedded || name.empty()) return 1;
    const std::string_view text(reinterpret_cast<const char*>(embedded->data()), embedded->size());
    return platform::show_help_text(text, search) ? 0 : 1;
}

int Show_help_contents() {
    return open_help(false);
}
int Show_help_index() {
    return open_help(false);
}
int Show_help_search() {
    return open_help(true);
}

void Close_help() {
    auto& s = message_strip();
    if (s.help_open && s.help_set) platform::close_help_viewer();
    s.help_open = false;
}

void reset_message_strip() {
    // Must come first: the fresh state says "not created", after which hiding would do nothing and
    // the labels would stay on screen.
    hide_message_fields();
    message_strip() = MessageStrip{};
}

} // namespace winsys
