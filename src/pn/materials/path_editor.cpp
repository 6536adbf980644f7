/*
 * Runs a modal form that edits the directories held in one environment variable. path_edit_run
 * splits the variable into rows, fills the list and steps the form until a button or key settles
 * the outcome; an accepted list is joined again and stored. The rows exist twice, as host paths in
 * the shared state and as display text in the list field, at matching indexes, so a handler that
 * changes one must change the other. The directory field is the way in: browsing or selecting a
 * row fills it, and Add reads it. The functions for title, rows, join and ini text touch no form.
 */
#include "pn/materials/path_editor.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "base/atomic_file.hpp"
#include "base/format.hpp"
#include "base/host_names.hpp"
#include "forms/draw.hpp"
#include "forms/field.hpp"
#include "forms/form.hpp"
#include "forms/gadget.hpp"
#include "pn/materials/mat_text.hpp"
#include "pn/materials/search_paths.hpp"
#include "pn/ui/file_picker.hpp"
#include "pn/ui/form_helpers.hpp"
#include "pn/ui/message_fields.hpp"
#include "winsys/frame.hpp"
#include "winsys/pointers.hpp"

namespace {

using namespace forms;
namespace g = path_edit_gadget;

constexpr int form_width = 598, form_height = 400;
constexpr int background_colour = 4;
constexpr std::size_t title_kind_max = 79;
constexpr std::size_t row_text_max = 1023;
constexpr std::size_t row_directory_max = 511;
constexpr int accept_symbol = 11, cancel_symbol = 12;
/// The smaller size a row of button captions takes when one is wider than its button.
constexpr float caption_size_small = 12;
/// Pixels each side of a button that its bevel and a clear margin take from the caption.
constexpr int caption_inset = 3 + 1;
constexpr int key_ctrl_c = 3, key_return = 13, key_escape = 27, key_delete = 127;
/// The picker's options: shown as a save/restore form, choosing a directory.
constexpr std::uint32_t browse_flags = pn::PICK_SAVE_RESTORE | pn::PICK_DIRECTORY;

// path_edit_run returns the decided values through a plain cast, so 0 and 1 must stay equal to its
// documented results. The undecided value only keeps its loop turning.
enum class result : int { undecided = -1, cancelled = 0, accepted = 1 };

// Shared because on_key receives nothing but a key code and still has to reach the outcome.
struct editor_state {
    FI_form* form = nullptr;
    result outcome = result::undecided;
    // Outlives a run: path_edit_run resets the outcome and the rows but leaves this, so the next
    // picker opens where the last one ended.
    std::string last_browsed = ".";
    /// The host path of each row of the list, which shows it as text.
    std::vector<std::string> rows;
};

editor_state& state() {
    static editor_state s;
    return s;
}

struct gadget_spec {
    int kind, label, x1, y1, x2, y2;
    const char* text;
    const char* font;
    float size;
};

// False for an empty string. A trailing backslash counts, so such a path does not gain a '/' as
// well.
bool ends_in_separator(std::string_view s) {
    return !s.empty() && (s.back() == '/' || s.back() == '\\');
}

// Leaves the gadget unprepared, so that the caller can still set its effect, justification or
// field data before calling FIgad_prepare.
void add_gadget(FI_form* form, const gadget_spec& s) {
    FI_gadget_def def;
    def.x1 = std::uint16_t(s.x1), def.y1 = std::uint16_t(s.y1);
    def.x2 = std::uint16_t(s.x2), def.y2 = std::uint16_t(s.y2);
    def.attributes = s.text ? std::uint32_t(FI_ATTR_TEXT) : 0u;
    def.text = s.text;
    def.font_name = s.font;
    def.body_size = s.size;
    def.colour = FI_BLACK;
    def.on_colour = FI_YELLOW;
    FIgad_new(form, s.kind, s.label);
    FIgad_define(form, s.label, def);
}

/// Whether the gadget's caption fits inside its bevel in the font it has now.
bool caption_fits(FI_form* form, const gadget_spec& spec) {
    const FI_gadget* gadget = fi_find_gadget(form, spec.label);
    // A button from x 434 to 534 leaves 100 - 2 * 4 = 92 pixels for its caption.
    return !gadget || fi_text_width(gadget->font, spec.text) <= spec.x2 - spec.x1 - 2 * caption_inset;
}

/// A row of buttons whose captions do not all fit at the size asked for ("Move Down" in the bitmap
/// font) takes the smaller size together, so that no bevel cuts a caption's first and last letters.
void fit_captions(FI_form* form, std::span<const gadget_spec> row) {
    if (std::all_of(row.begin(), row.end(), [&](const gadget_spec& s) { return caption_fits(form, s); }))
        return;
    // These buttons were already prepared at the larger size, so each one is prepared again after
    // its font changes.
    for (const gadget_spec& spec : row) {
        FIgad_set_font(form, spec.label, spec.font, caption_size_small);
        FIgad_prepare(form, spec.label);
    }
}

void make_field(FI_form* form, int label, int x1, int y1, int x2, int y2, bool list) {
    add_gadget(form, {FI_KIND_FIELD, label, x1, y1, x2, y2, nullptr, "mono821b", 15});
    // The field part belongs to the gadget just added, so it can only be fetched after add_gadget,
    // and it must be filled in before the prepare below.
    FI_field_part& f = fi_field(*fi_find_gadget(form, label));
    f.data_type = FI_ALPHA;
    f.select_mode = list ? FI_SINGLE_SELECT : FI_INSERT;
    f.max_chars = 0;
    f.low = f.high = 0;
    f.mode = list ? (FM_VERTICAL | FM_SHOW_BAR) : FM_HORIZONTAL;
    FIgad_prepare(form, label);
}

int row_count(FI_form* form) {
    int n = 0;
    FIfield_get_row_count(form, g::list, n);
    return n;
}

std::string row_text(FI_form* form, int label, int row) {
    std::string text;
    int select = 0, position = 0;
    FIfield_get_text(form, label, row, 0, int(row_text_max), text, select, position);
    return text;
}

// Gives the lowest selected row, or -1 when none is selected; callers must test for that before
// indexing.
int first_selected(FI_form* form) {
    for (int row = 0, n = row_count(form); row < n; ++row) {
        int select = 0;
        FIfield_get_select(form, g::list, row, 0, select);
        if (select) return row;
    }
    return -1;
}

/// Shows a host path in the directory field.
void set_directory_text(FI_form* form, const std::string& host_path) {
    FIfield_set_text(form, g::directory, 0, 0, base::text_of_host_name(host_path), 0);
}

/// The host path that the directory field's text names: a row's or the last browsed directory
/// when it shows so, else the text as typed.
std::string directory_of_text(const std::string& text) {
    // Comparing the shown text gives back the stored host path itself instead of one rebuilt from
    // its display form. Rows are tried first, and the earliest match wins.
    const auto& s = state();
    for (const std::string& row : s.rows)
        if (base::text_of_host_name(row) == text) return row;
    if (base::text_of_host_name(s.last_browsed) == text) return s.last_browsed;
    return base::host_path_of_text(text);
}

// Row a is where the selected row goes and b is where it was: the texts are rewritten with a
// selected and b not. Moving row 3 up is therefore swap_rows(form, 2, 3), and moving it down is
// swap_rows(form, 4, 3).
void swap_rows(FI_form* form, int a, int b) {
    auto& rows = state().rows;
    if (std::size_t(std::max(a, b)) >= rows.size()) return;
    std::swap(rows[std::size_t(a)], rows[std::size_t(b)]);
    FIfield_set_text(form, g::list, a, 0, base::text_of_host_name(rows[std::size_t(a)]), 1);
    FIfield_set_text(form, g::list, b, 0, base::text_of_host_name(rows[std::size_t(b)]), 0);
    FIfield_set_active_row(form, g::list, a, 0);
}

void browse(FI_form* form) {
    auto& s = state();
    std::string chosen;
    const std::vector<std::string> filters{"All Files (*.*)"};
    pn::pick_files_cb("Browse", s.last_browsed, browse_flags, filters, &chosen, nullptr);
    // An empty choice leaves both the field and the remembered directory as they were.
    if (chosen.empty()) return;
    // Remembered before the text is shown, so that a later Add can find this exact host path
    // through directory_of_text.
    s.last_browsed = chosen;
    set_directory_text(form, chosen);
}

void remove_selected(FI_form* form) {
    const int row = first_selected(form);
    if (row < 0) return;
    FIfield_delete_rows(form, g::list, row, 1);
    auto& rows = state().rows;
    // Erased at the same index as the field's row, which keeps the later rows of both copies in
    // step.
    if (std::size_t(row) < rows.size()) rows.erase(rows.begin() + row);
    const int n = row_count(form);
    if (n == 0 || std::size_t(n) > rows.size()) return;
    // The row that moves up into the gap is selected next, or the new last row when the end was
    // deleted: of three rows, deleting row 1 selects row 1, deleting row 2 also selects row 1.
    const int next = row < n ? row : n - 1;
    FIfield_set_select(form, g::list, next, 0, 1);
    set_directory_text(form, rows[std::size_t(next)]);
}

// Accept and cancel only record the outcome. The form is destroyed by path_edit_run after its loop
// ends, never from inside this callback.
void notify(int, int gadget, double, FI_form* form) {
    auto& s = state();
    switch (gadget) {
    case g::accept:
        s.outcome = result::accepted;
        break;
    case g::cancel:
        s.outcome = result::cancelled;
        break;
    case g::browse:
        browse(form);
        break;
    case g::list:
        if (const int row = first_selected(form); row >= 0 && std::size_t(row) < s.rows.size())
            set_directory_text(form, s.rows[std::size_t(row)]);
        break;
    case g::add: {
        const std::string text = row_text(form, g::directory, 0);
        if (text.empty()) break;
        std::string path = directory_of_text(text);
        if (!ends_in_separator(path)) path += '/';
        // The old selection is cleared so that the added row becomes the only selected one, which
        // first_selected relies on to find it.
        for (int row = 0, n = row_count(form); row < n; ++row)
            FIfield_set_select(form, g::list, row, 0, 0);
        // The stored rows are brought to the field's count first, so that the new path gets the
        // index of the next free row: with three rows shown it becomes row 3 in both.
        s.rows.resize(std::size_t(row_count(form)));
        s.rows.push_back(path);
        FIfield_set_text(form, g::list, int(s.rows.size()) - 1, 0, base::text_of_host_name(path), 1);
        break;
    }
    case g::remove:
        remove_selected(form);
        break;
    case g::move_up:
        // Requiring at least 1 rules out the top row and the -1 of no selection together.
        if (const int row = first_selected(form); row >= 1) swap_rows(form, row - 1, row);
        break;
    case g::move_down:
        // The test for 0 is needed as well: with no selection, row + 1 is 0, which passes the
        // second test in any list that has rows.
        if (const int row = first_selected(form); row >= 0 && row + 1 < row_count(form))
            swap_rows(form, row + 1, row);
        break;
    default:
        break;
    }
}

FI_form* build_form(const std::string& kind) {
    FI_form* form = nullptr;
    const FI_status status = FIf_new(path_edit_form_label, "", notify, form);
    if (status != FI_ST_OK) {
        std::fprintf(stderr, "error in FIf_new = %d\n", int(status));
        return nullptr;
    }
    FIf_set_attributes(form, FI_FORM_SAVE_RESTORE | FI_FORM_FIXED_GADGETS | FI_FORM_WINDOW_PAIR);
    FIf_set_screen(form, 1);
    FIf_set_size(form, form_width, form_height);
    FIf_set_base_size(form, form_width - 1, form_height - 1);
    int sw = 0, sh = 0;
    pn::current_screen_size(sw, sh);
    // Centres the form: a screen of 1280 by 1024 gives the origin (341, 312).
    FIf_set_origin(form, (sw - form_width) / 2, (sh - form_height) / 2);
    FIf_set_background_color(form, background_colour);
    FIf_set_collapse_symbol(form, "collapse.icon", 0);
    // Kept in a named string because the table below holds a pointer into it, which must stay
    // valid while the gadgets are built.
    const std::string title = path_edit_title(kind);
    const gadget_spec specs[] = {
        {FI_KIND_BUTTON, g::accept, 563, 5, 593, 35, nullptr, "FIsym", 0},
        {FI_KIND_BUTTON, g::cancel, 533, 5, 563, 35, nullptr, "FIsym", 0},
        {FI_KIND_TEXT, g::title, 295, 15, 300, 37, title.c_str(), "swiss742b", 18},
        {FI_KIND_TEXT, g::directory_caption, 15, 45, 100, 63, "Directory", "mono821b", 15},
        {FI_KIND_BUTTON, g::browse, 520, 45, 580, 63, "browse", "swiss742b", 12},
        {FI_KIND_BUTTON, g::add, 104, 357, 204, 382, "Add", "swiss742b", 15},
        {FI_KIND_BUTTON, g::remove, 214, 357, 314, 382, "Delete", "swiss742b", 15},
        {FI_KIND_BUTTON, g::move_up, 324, 357, 424, 382, "Move Up", "swiss742b", 15},
        {FI_KIND_BUTTON, g::move_down, 434, 357, 534, 382, "Move Down", "swiss742b", 15},
    };
    for (const gadget_spec& spec : specs) {
        add_gadget(form, spec);
        if (spec.kind == FI_KIND_TEXT) {
            FIgad_set_effect(form, spec.label, FI_EFFECT_FLAT);
            FIgad_set_justification(form, spec.label, spec.label == g::title ? FI_CENTER : FI_LEFT);
            FIgad_set_back_color(form, spec.label, background_colour);
        }
        if (spec.kind == FI_KIND_BUTTON) FIgad_set_justification(form, spec.label, FI_CENTER);
        FIgad_prepare(form, spec.label);
        if (spec.label == g::title) {
            // A text's box fits its text from the left edge; the title is centred on its column.
            int width = 0, height = 0;
            // The width is known only once the gadget is prepared. The column's middle is (295 +
            // 300) / 2 = 297, so a title 200 pixels wide starts at 197.
            FIgad_get_size(form, spec.label, width, height);
            FIgad_set_origin(form, spec.label, (spec.x1 + spec.x2) / 2 - width / 2, spec.y1);
        }
    }
    // Indexes into the table above: entries 5 to 8 are Add, Delete, Move Up and Move Down. Adding
    // or moving an entry before them means changing these numbers.
    constexpr std::size_t button_row_first = 5, button_row_count = 4;
    fit_captions(form, std::span<const gadget_spec>(specs).subspan(button_row_first, button_row_count));
    FIgad_set_symbol(form, g::accept, accept_symbol);
    FIgad_set_symbol(form, g::cancel, cancel_symbol);
    FIgad_set_auto_release(form, g::accept);
    make_field(form, g::directory, 105, 45, 513, 63, false);
    make_field(form, g::list, 105, 75, 513, 345, true);
    FIf_set_start_gadget(form, 0);
    return form;
}

void on_key(int key) {
    auto& s = state();
    // Ctrl-C cancels like Escape: ending the program from a form would lose unsaved work.
    if (key == key_ctrl_c || key == key_escape || key == key_delete) s.outcome = result::cancelled;
    if (key == key_return) s.outcome = result::accepted;
}

} // namespace

std::string path_edit_title(std::string_view kind) {
    // A longer kind is cut to title_kind_max characters. The cast below is needed because toupper
    // is undefined for negative char values.
    std::string k(kind.substr(0, title_kind_max));
    if (!k.empty()) k[0] = char(std::toupper(static_cast<unsigned char>(k[0])));
    return "Edit " + k + " Search Path";
}

std::vector<std::string> path_edit_rows(std::string_view value) {
    if (value.size() > mat_search_path_max) value = value.substr(0, mat_search_path_max);
    std::vector<std::string> rows;
    for (std::string dir : mat_split_search_path(value)) {
        // An overlong directory is dropped whole, since a shortened one would name a different
        // place. The length is tested before the '/' is added.
        if (dir.size() > row_directory_max) continue;
        if (!ends_in_separator(dir)) dir += '/';
        rows.push_back(dir);
    }
    return rows;
}

std::string path_edit_join(const std::vector<std::string>& rows) {
    std::string joined;
    for (const std::string& row : rows) {
        const std::size_t added = row.size() + (joined.empty() ? 0 : 1);
        // Skips the row but goes on, so a shorter one later can still fit: at 4090 characters a
        // row of 10 would make 4101 and is left out, while a row of 3 makes 4094 and is kept.
        if (joined.size() + added >= path_edit_joined_limit) continue;
        if (!joined.empty()) joined += ';';
        joined += row;
    }
    return joined;
}

// Copies the text line by line and replaces the first matching key of the section, ignoring case
// in both names. Other lines keep their text and order. Setting B to 2 in "[Root]", "A=1", "[X]"
// puts "B=2" between "A=1" and "[X]".
std::string mat_ini_with_value(std::string_view text, std::string_view section, std::string_view key,
                               std::string_view value) {
    std::string out;
    bool in_section = false, found_section = false, done = false;
    auto lower = [](std::string_view s) {
        std::string l(s);
        for (char& c : l)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return l;
    };
    const std::string wanted_section = lower(section), wanted_key = lower(key);
    const std::string entry = std::string(key) + "=" + std::string(value) + "\n";
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        const std::string_view line = text.substr(pos, next - pos);
        const std::string_view trimmed = mat_trim(line);
        pos = next;
        if (!trimmed.empty() && trimmed.front() == '[') {
            // A new header ends the wanted section, so a key not yet found is written before it;
            // after it, the entry would belong to the next section.
            if (in_section && !done) out += entry, done = true;
            // For "[Root]" the bracket is at 5, so 4 characters from index 1 give the name.
            // Without a closing bracket the rest of the line is taken.
            const std::size_t close = trimmed.find(']');
            in_section =
                lower(trimmed.substr(1, close == std::string_view::npos ? trimmed.npos : close - 1)) ==
                wanted_section;
            found_section |= in_section;
        } else if (in_section && !done) {
            const std::size_t eq = trimmed.find('=');
            if (eq != std::string_view::npos && lower(mat_trim(trimmed.substr(0, eq))) == wanted_key) {
                out += entry;
                done = true;
                continue;
            }
        }
        out += line;
        // An unterminated last line is completed, so that an entry appended after it starts on its
        // own line.
        if (line.empty() || line.back() != '\n') out += '\n';
    }
    // If the section was found, it is the last one in the text, because any later header would
    // have written the entry already. Appending at the end is therefore right.
    if (!done) {
        if (!found_section) out += "[" + std::string(section) + "]\n";
        out += entry;
    }
    return out;
}

void path_edit_store(const std::string& variable, const std::string& value) {
    ::setenv(variable.c_str(), value.c_str(), 1);
    const std::string path = winsys::ini_file_path();
    bool exists = false;
    const std::optional<std::string> old = mat_read_file(path, &exists);
    // A file that is there but cannot be read would lose its other keys.
    if (exists && !old) throw base::WriteError(base::format("%s cannot be read; it was left as it is", path));
    // With no file yet, the old text counts as empty and the result is just the "[Root]" header
    // and the entry.
    const std::string text = mat_ini_with_value(old.value_or(""), "Root", variable, value);
    base::replace_file(path, [&](base::FileSink& sink) { sink.write(text); });
}

int path_edit_run(const std::string& variable, const std::string& kind) {
    auto& s = state();
    s.outcome = result::undecided;
    FI_form* form = build_form(kind);
    if (!form) return -1;
    s.form = form;
    const char* value = std::getenv(variable.c_str());
    // An unset variable gives an empty list, the same as an empty one.
    s.rows = path_edit_rows(value ? value : "");
    for (std::size_t i = 0; i < s.rows.size(); ++i)
        FIfield_set_text(form, g::list, int(i), 0, base::text_of_host_name(s.rows[i]), 0);
    FIf_show(form);
    int window = -1;
    if (FIf_get_window(form, window) == FI_ST_OK) winsys::Set_arrow_pointer(window);
    // A step that returns false counts as cancelling, so the loop cannot go on with an undecided
    // outcome.
    while (s.outcome == result::undecided)
        if (!pn::modal_form_step(form, pn::mask_modal_form, on_key)) s.outcome = result::cancelled;
    if (s.outcome == result::accepted) {
        // Only the stored rows are joined; text left in the directory field without Add is not
        // part of the path.
        const std::string joined = path_edit_join(s.rows);
        try {
            path_edit_store(variable, joined);
        } catch (const base::WriteError& e) {
            // The path is in force for this run all the same; only keeping it for later failed.
            std::fprintf(stderr, "%s\n", e.what());
        }
    }
    FIf_destroy(form);
    s.form = nullptr;
    return static_cast<int>(s.outcome);
}

void path_edit_reset() {
    // Replaces the whole state, including the rows and outcome, so it belongs between runs and not
    // while the form is up.
    state() = editor_state{};
}
