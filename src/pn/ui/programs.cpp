/*
 * Starts other programs and keeps their process handles, either from the run form or from entries
 * of the accessories file. Both ways end in spawn_program, which first drops the handles of
 * programs that have ended. The run form works on a copy of the remembered program and parameters,
 * and a notify handler sets the value that ends its modal loop. Accessory lines become entries in
 * one shared table, and an entry's index there, added to a base, is its menu id. Autostart and
 * menu building each clear and refill that table, so the menu has to be built after autostart for
 * its ids to match.
 */
#include "pn/ui/programs.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "base/format.hpp"
#include "base/host_names.hpp"
#include "base/status.hpp"
#include "base/text_lines.hpp"
#include "forms/field.hpp"
#include "forms/library.hpp"
#include "platform/dialogs.hpp"
#include "platform/host/process.hpp"
#include "platform/menus.hpp"
#include "pn/ui/boxes.hpp"
#include "pn/ui/file_picker.hpp"
#include "pn/ui/form_helpers.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/path_utils.hpp"
#include "winsys/message_strip.hpp"

namespace pn {

namespace {

constexpr std::string_view run_form_file = "runcmd.frm";
constexpr int run_form_label = 115;
constexpr int gadget_program = 12;
constexpr int gadget_active = 13;
constexpr int gadget_error = 14;
constexpr int gadget_vterm = 17;
constexpr int gadget_parameters = 18;
constexpr int gadget_browse = 19;
constexpr int gadget_vterm_stays = 20;
/// Where typing starts in the program field, counted in visible characters.
constexpr int program_visible_position = 39;
/// How far the picker opened from the run form sits from the form's origin.
constexpr int picker_offset = 20;

// The state shared by the run form, the menu and autostart. An index into table is what a menu id
// stands for, so removing or reordering entries while a menu is up would make its items run the
// wrong command.
struct programs_state {
    run_memory memory;
    std::vector<accessory_entry> table;
    // Handles of programs started and not yet found ended; spawn_program adds to it and reap_ended
    // removes from it.
    std::vector<platform::Process> started;
    // When empty, accessories_autostart falls back on the question box of ask_to_start.
    autostart_question ask;
};

programs_state& state() {
    static programs_state s;
    return s;
}

/// Reaps the started programs that have ended, so none lingers as a zombie.
void reap_ended() {
    // This runs at the start of each spawn_program, not on a timer, so a program that has ended
    // keeps its handle here until the next start.
    auto& started = state().started;
    std::erase_if(started, [](platform::Process& p) {
        int code = 0;
        return platform::process_finished(p, &code);
    });
}

std::string_view trimmed(std::string_view text) {
    return base::trim_blanks(text);
}

// Tests the first seven characters, in capitals, so text after the word does not matter.
bool starts_with_endmenu(std::string_view line) {
    return line.substr(0, 7) == "ENDMENU";
}

// The limit counts bytes, not visible characters.
std::string cut(std::string text, std::size_t limit) {
    if (text.size() > limit) text.resize(limit);
    return text;
}

// Asks for at most run_text_limit characters; the selection and cursor position that the call also
// reports are dropped.
std::string read_field(forms::FI_form* form, int gadget) {
    std::string text;
    int select = 0, position = 0;
    forms::FIfield_get_text(form, gadget, 0, 0, int(run_text_limit), text, select, position);
    return text;
}

/// The program field names a host path; the form shows host paths as text.
std::string read_program(forms::FI_form* form) {
    return base::host_path_of_text(read_field(form, gadget_program));
}

// Converts in the opposite direction to read_program. Code that touches the program field should
// go through this pair, so that checks and starts work on host paths while the form holds text.
void show_program(forms::FI_form* form, std::string_view host) {
    forms::FIfield_set_text(form, gadget_program, 0, 0, base::text_of_host_name(host), 0);
}

} // namespace

// ---- starting programs --------------------------------------------------------------------------

std::vector<std::string> split_command_line(std::string_view line) {
    // A quote toggles grouping wherever it stands and does not itself end a word. For example, a
    // "b c"d "" gives three words: a, then b cd, then an empty one. There is no escape for a
    // quote, and one left open groups up to the end of the line.
    std::vector<std::string> words;
    std::string word;
    bool in_word = false, quoted = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            // Marks a word as begun even if nothing follows inside the quotes, which is how ""
            // yields an empty argument instead of vanishing.
            in_word = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (in_word) words.push_back(std::move(word));
            // The string may have just been moved from, so it is cleared to a known state before
            // the next word is built in it.
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) words.push_back(std::move(word));
    return words;
}

// With a directory given, the change of directory is made in this process around the start and
// then undone, since start_process is given no directory. If the directory cannot be entered,
// nothing is started. True means the program was started, and says nothing of how it ends.
bool spawn_program(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& directory) {
    reap_ended();
    std::error_code error;
    std::filesystem::path kept;
    if (!directory.empty()) {
        kept = std::filesystem::current_path(error);
        if (error) return false;
        std::filesystem::current_path(directory, error);
        if (error) return false;
    }
    std::optional<platform::Process> process = platform::start_process(program, arguments);
    // The current directory belongs to the whole process, and accessories_find looks for a
    // relative name in it, so the change is undone whether or not the start succeeded, before the
    // result is looked at.
    if (!directory.empty()) std::filesystem::current_path(kept, error);
    if (!process) return false;
    state().started.push_back(*process);
    return true;
}

bool runprog_exists(const std::string& path) {
    return !path.empty() && is_plain_file(path);
}

// Takes the first directory, in PATH order, that holds a plain file of that name. The name is left
// as it was when nothing is found, so a caller can go on showing what was typed.
bool runprog_find_in_path(std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path || name.empty()) return false;
    std::string_view rest(path);
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        // Without a further colon the count is npos, which takes the whole remainder as the last
        // directory; rest then becomes empty and the loop ends.
        const std::string_view dir = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        // An empty element is skipped, not read as the current directory. With "/usr/bin::/bin"
        // the directories tried are /usr/bin and /bin.
        if (dir.empty()) continue;
        const std::string candidate = path_join_norm(name, dir);
        if (runprog_exists(candidate)) {
            name = candidate;
            return true;
        }
    }
    return false;
}

// ---- the run form -------------------------------------------------------------------------------

namespace {

/// Whether the program text names something that can be run; a program found in PATH is replaced
/// by its full path.
bool check_program(std::string& program) {
    if (program.empty()) return false;
    // The name as given is tried first, so a file reached from the current directory wins over one
    // of the same name in PATH, and the text is then left unchanged.
    return runprog_exists(program) || runprog_find_in_path(program);
}

// Lives on the stack of run_program_keyin for one showing of the form. The form's handler holds a
// reference to it, so it must outlast the form.
struct run_form {
    forms::FI_form* form = nullptr;
    // The result of the last check of the program field; accepting the form does nothing while it
    // is false.
    bool valid = false;
    int done = form_running;
};

void show_validity(run_form& r) {
    if (r.valid)
        forms::FIgad_hide(r.form, gadget_error);
    else
        forms::FIgad_show(r.form, gadget_error);
}

// Reads both fields afresh, so it must run while the form still exists; a hidden form will do.
// Parameters are split here, so quotes typed in the field group words as they do in an accessory
// line.
bool run_now(run_form& r) {
    const std::string program = read_program(r.form);
    // Typed parameters are text; the program gets them in the host's UTF-8, as it gets file names.
    std::vector<std::string> arguments = split_command_line(read_field(r.form, gadget_parameters));
    for (std::string& argument : arguments)
        argument = base::utf8_from_latin1(argument);
    // The program's own window decides how it appears; the "Program active" choice is remembered.
    return spawn_program(program, arguments);
}

void pick_program(run_form& r) {
    std::string start = read_program(r.form);
    const std::size_t slash = start.find_last_of("/\\");
    // Opens the picker in the directory of the current program: "/usr/bin/vi" has its last slash
    // at index 8 and gives "/usr/bin". A name with no slash, or whose last slash comes first,
    // gives ".". A backslash counts as a separator too.
    start = (slash == std::string::npos || slash == 0) ? std::string(".") : start.substr(0, slash);
    run_memory& memory = state().memory;
    const std::vector<std::string> filters = {memory.last_filter, "All Files (*)"};
    std::string filter;
    forms::FI_form* parent = r.form;
    const std::vector<std::string> names =
        pick_files("Select Program To Run", start, PICK_SAVE_RESTORE, filters, nullptr, &filter,
                   [parent](forms::FI_form* picker) {
                       int x = 0, y = 0;
                       forms::FIf_get_origin(parent, x, y);
                       forms::FIf_set_origin(picker, x + picker_offset, y + picker_offset);
                   });
    if (!filter.empty()) memory.last_filter = filter;
    // The first name picked is taken; with none, the field keeps its text.
    if (!names.empty()) show_program(r.form, names.front());
}

// Rechecks the field and, when the program was found through PATH, puts the full path in its
// place, so that the start that follows uses the very file that was checked.
void check_program_field(run_form& r) {
    std::string program = read_program(r.form);
    const std::string typed = program;
    r.valid = check_program(program);
    if (r.valid && program != typed) show_program(r.form, program);
    show_validity(r);
}

void run_form_notify(run_form& r, int gadget) {
    switch (gadget) {
    case forms::FI_LABEL_ACCEPT:
        if (!r.valid) return;
        // The form is hidden, not destroyed, because run_now and the later saving of the fields
        // still read it, and because it has to come back if the start fails.
        forms::FIf_hide(r.form);
        if (run_now(r)) {
            r.done = form_accepted;
        } else {
            forms::FIf_show(r.form);
            // The check had passed but the start did not. Clearing the flag makes further accepts
            // do nothing until the program field is checked again.
            r.valid = false;
            forms::FIgad_show(r.form, gadget_error);
        }
        return;
    case forms::FI_LABEL_CANCEL:
        r.done = form_cancelled;
        return;
    case gadget_browse:
        pick_program(r);
        // Needed because the picker may have put a new path in the field, and the flag would
        // otherwise still describe the old one.
        check_program_field(r);
        return;
    case gadget_program:
        check_program_field(r);
        return;
    default:
        return;
    }
}

/// The words of a "run" line after the command word: the program, then the rest as parameters.
void split_run_line(std::string_view line, std::string& program, std::string& parameters) {
    std::string_view rest = line;
    auto skip_word = [](std::string_view& t) {
        const std::size_t end = t.find_first_of(" \t");
        t = end == std::string_view::npos ? std::string_view() : t.substr(end);
        const std::size_t next = t.find_first_not_of(" \t");
        t = next == std::string_view::npos ? std::string_view() : t.substr(next);
    };
    // Leading blanks go first, then skip_word drops the command word. "run vi a.txt" gives program
    // "vi" and parameters "a.txt"; an empty line or a bare "run" gives two empty strings, which
    // the caller takes as "use what is remembered". Quotes have no effect here and stay in the
    // parameters for split_command_line.
    const std::size_t first = rest.find_first_not_of(" \t");
    rest = first == std::string_view::npos ? std::string_view() : rest.substr(first);
    skip_word(rest);
    const std::size_t end = rest.find_first_of(" \t");
    program = std::string(rest.substr(0, end));
    std::string_view after = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    const std::size_t next = after.find_first_not_of(" \t");
    parameters = next == std::string_view::npos ? std::string() : std::string(after.substr(next));
}

} // namespace

// Fills the form from the remembered values, overridden by what the line gives, runs it until the
// handler sets done, and saves the fields if it was accepted. The return value tells whether the
// form could be made, not whether a program was started.
int run_program_keyin(std::string_view line) {
    std::string program, parameters;
    split_run_line(line, program, parameters);
    run_form r;
    if (!create_app_form(
            run_form_label, run_form_file,
            [&r](int, int gadget, double, forms::FI_form*) { run_form_notify(r, gadget); }, r.form, true))
        return 0;
    forms::FIgad_hide(r.form, gadget_error);
    run_memory& memory = state().memory;
    // Stored before the form is shown, so a program or parameters given on the line stay
    // remembered even if the form is then cancelled.
    if (!program.empty()) memory.program = cut(program, run_text_limit);
    if (!parameters.empty()) memory.parameters = cut(parameters, run_text_limit);
    // The remembered program is text, as typed; the one found for it is a host path.
    std::string found = base::host_path_of_text(memory.program);
    const std::string typed = found;
    r.valid = check_program(found);
    // A program found through PATH is remembered by its full path; one that cannot be found keeps
    // the typed text, so the user can correct it.
    if (r.valid && found != typed) memory.program = base::text_of_host_name(found);
    show_validity(r);
    forms::FIfield_set_text(r.form, gadget_program, 0, 0, memory.program, 0);
    forms::FIfield_set_text(r.form, gadget_parameters, 0, 0, memory.parameters, 0);
    forms::FIgad_set_state(r.form, gadget_active, memory.program_active);
    forms::FIgad_hide(r.form, gadget_vterm_stays);
    forms::FIgad_hide(r.form, gadget_vterm);
    forms::FIgad_unhighlight(r.form, gadget_active);
    forms::FIf_show(r.form);
    const int end = int(memory.program.size());
    forms::FIfield_edit_at(r.form, gadget_program, 0, 0, 0, 0, end, program_visible_position);
    run_form_modal(r.form, r.done);
    // Edits made in the form are kept after a successful start and dropped on cancel. The fields
    // must be read before the form is destroyed.
    if (r.done == form_accepted) {
        memory.program = read_field(r.form, gadget_program);
        memory.parameters = read_field(r.form, gadget_parameters);
        forms::FIgad_get_state(r.form, gadget_vterm, memory.in_vterm);
        forms::FIgad_get_state(r.form, gadget_vterm_stays, memory.vterm_stays);
        forms::FIgad_get_state(r.form, gadget_active, memory.program_active);
    }
    forms::FIf_destroy(r.form);
    return 1;
}

int cmd_run_program() {
    run_program_keyin("");
    return 1;
}

const run_memory& run_program_memory() {
    return state().memory;
}

// ---- the accessories ----------------------------------------------------------------------------

std::optional<std::string> accessories_find(const std::string& program_dir) {
    std::vector<std::string> candidates = {std::string(accessories_file_name)};
    if (const char* home = std::getenv("HOME"); home && *home)
        candidates.push_back(base::format("%s/%s", home, accessories_file_name));
    // Joined without a separator, so program_dir has to end with one already.
    candidates.push_back(program_dir + std::string(accessories_file_name));
    for (const std::string& path : candidates)
        if (is_plain_file(path) && base::TextReader::open(path)) return path;
    return std::nullopt;
}

namespace {

/// Parses one "name=value" line; adds the entry (and, with rows, its item) and answers true.
bool parse_entry(std::string_view line, std::vector<accessory_row>* rows) {
    auto& table = state().table;
    const std::size_t equals = line.find('=');
    const std::string name(trimmed(line.substr(0, equals)));
    std::string_view value = trimmed(line.substr(equals + 1));
    std::string directory;
    if (!value.empty() && value.front() == '[') {
        const std::size_t close = value.find(']');
        if (close == std::string_view::npos) {
            base::print_status("Error missing close bracket: %s\n", std::string(line));
            return false;
        }
        directory = std::string(trimmed(value.substr(1, close - 1)));
        value = trimmed(value.substr(close + 1));
    }
    if (name.empty()) {
        base::print_status("Error bad line: %s\n", std::string(line));
        return false;
    }
    if (value.empty()) {
        base::print_status("Error missing execute string: %s\n", std::string(line));
        return false;
    }
    // Keeps ids below accessory_id_base + accessory_limit, the range accessories_handle_command
    // accepts. Further entries are dropped without a message.
    if (table.size() >= std::size_t(accessory_limit)) return false;
    // The id is taken from the table's size before the entry is added, so it equals the index the
    // entry is about to get. Swapping this with the push below would make each item run its
    // neighbour.
    if (rows && name.front() != '*')
        rows->push_back({accessory_row::item, accessory_id_base + int(table.size()), name, {}});
    table.push_back({std::string(value), directory, false});
    return true;
}

// Flattens the tree of rows into one list: a submenu becomes a popup row, its own rows by
// recursion, and a popup_end row. Without the closing row, the rows after the submenu would have
// nothing to mark them as outside it.
void append_rows(const std::vector<accessory_row>& rows, std::vector<platform::MenuEntry>& out) {
    for (const accessory_row& row : rows) {
        switch (row.kind) {
        case accessory_row::item:
            out.push_back({platform::MenuRow::item, row.id, row.text, "", false});
            break;
        case accessory_row::separator:
            out.push_back({platform::MenuRow::separator, 0, "", "", false});
            break;
        case accessory_row::submenu:
            out.push_back({platform::MenuRow::popup, 0, row.text, "", false});
            append_rows(row.rows, out);
            out.push_back({platform::MenuRow::popup_end, 0, "", "", false});
            break;
        }
    }
}

} // namespace

// Builds the tree of rows and refills the shared table as it reads. A separator takes a table slot
// as an item does, so ids can have gaps: an item, an empty line and another item give ids 0x2000
// and 0x2002. A submenu takes no slot, since it cannot be run.
std::vector<accessory_row> accessories_parse_menu(std::string_view text) {
    auto& table = state().table;
    table.clear();
    std::vector<accessory_row> top;
    // The open submenus, outermost first, as paths of indexes from the top.
    std::vector<std::vector<std::size_t>> open;
    // Walks from the top along the innermost open path and returns the list that new rows go into.
    // Use the reference at once and look it up again for the next line.
    auto current = [&]() -> std::vector<accessory_row>& {
        std::vector<accessory_row>* rows = &top;
        for (std::size_t index : open.empty() ? std::vector<std::size_t>{} : open.back())
            rows = &(*rows)[index].rows;
        return *rows;
    };
    bool seen_entry = false;
    base::TextReader reader = base::TextReader::from_text(std::string(text));
    while (std::optional<std::string> raw = reader.read_line(base::text_line_piece)) {
        const std::string_view line = trimmed(*raw);
        if (line.empty()) {
            // A separator goes to the Accessories menu itself, even inside a submenu.
            if (seen_entry && table.size() < std::size_t(accessory_limit)) {
                top.push_back({accessory_row::separator, 0, {}, {}});
                table.push_back({{}, {}, true});
            }
            continue;
        }
        if (line.front() == ';') continue;
        // Autostart entries are left to accessories_autostart and take no slot in the menu's
        // table.
        if (line.front() == '*' && line.find('=') != std::string_view::npos) continue;
        if (starts_with_endmenu(line)) {
            // An ENDMENU with no submenu open is ignored, and a submenu still open when the text
            // ends needs no closing.
            if (!open.empty()) open.pop_back();
            continue;
        }
        if (line.find('=') != std::string_view::npos) {
            if (parse_entry(line, &current())) seen_entry = true;
            continue;
        }
        if (const std::size_t gt = line.find('>'); gt != std::string_view::npos) {
            std::vector<accessory_row>& rows = current();
            rows.push_back({accessory_row::submenu, 0, std::string(trimmed(line.substr(0, gt))), {}});
            // The new submenu's path is its parent's path plus its own index in the parent's rows.
            // For the second row inside the first top-level row, that is 0 then 1.
            std::vector<std::size_t> path = open.empty() ? std::vector<std::size_t>{} : open.back();
            path.push_back(rows.size() - 1);
            open.push_back(std::move(path));
            seen_entry = true;
        }
    }
    // The menu's real last rows, not entry numbers, decide which separators trail.
    while (!top.empty() && top.back().kind == accessory_row::separator)
        top.pop_back();
    // Removes slots from the end alone, so the ids already handed to items stay right.
    while (!table.empty() && table.back().separator)
        table.pop_back();
    return top;
}

void accessories_build_menu(const std::string& program_dir) {
    // Cleared even when no file is found, so that ids from an earlier menu no longer reach a
    // command.
    state().table.clear();
    std::vector<accessory_row> rows;
    if (const std::optional<std::string> path = accessories_find(program_dir)) {
        msg_field_set(field_legend, winsys::justify_left,
                      base::format("Reading %s", base::text_of_host_name(*path)));
        std::string text;
        if (auto reader = base::TextReader::open(*path)) {
            // The line end is put back after each line because accessories_parse_menu splits the
            // text again, and empty lines must survive as separators.
            while (std::optional<std::string> line = reader->read_line(base::text_line_piece))
                text += *line + "\n";
        }
        rows = accessories_parse_menu(text);
        msg_field_set(field_legend, winsys::justify_left, " ");
    }
    std::vector<platform::MenuEntry> entries;
    append_rows(rows, entries);
    // Also reached with no entries, which replaces the rows of an earlier menu with an empty one.
    platform::rebuild_popup(accessories_popup_index, entries);
}

// The number may come straight from a menu id, so one outside the table, or one that names a
// separator, is answered with false and no box. The first word of the command is the program and
// the rest are its arguments. design_dir appears in the failure message and does not change where
// the program runs.
bool accessories_run(int entry, const std::string& design_dir) {
    const auto& table = state().table;
    if (entry < 0 || std::size_t(entry) >= table.size()) return false;
    const accessory_entry& e = table[std::size_t(entry)];
    if (e.separator) return false;
    const std::vector<std::string> words = split_command_line(e.command);
    if (!words.empty() &&
        spawn_program(words.front(), std::vector<std::string>(words.begin() + 1, words.end()), e.directory))
        return true;
    platform::message_box(
        platform::BoxKind::fatal, platform::BoxButtons::ok, "User Program",
        base::format("Failed to execute %s\nWorking Directory is %s", base::text_of_host_name(e.command),
                     base::text_of_host_name(e.directory.empty() ? design_dir : e.directory)));
    return false;
}

// Accepts ids 0x2000 to 0x23FF. True means the id belongs to the accessories, even if its program
// failed to start, so the caller need not offer it to another handler.
bool accessories_handle_command(int menu_id, const std::string& design_dir) {
    if (menu_id < accessory_id_base || menu_id >= accessory_id_base + accessory_limit) return false;
    accessories_run(menu_id - accessory_id_base, design_dir);
    return true;
}

void set_autostart_question(autostart_question ask) {
    state().ask = std::move(ask);
}

namespace {

/// Whether the file is the home or the program directory's, which the user put there.
bool trusted_location(const std::string& path, const std::string& program_dir) {
    std::error_code error;
    const auto file = std::filesystem::weakly_canonical(path, error);
    auto same_dir = [&](const std::string& dir) {
        // Without this test an empty directory joined with the file name would resolve to the
        // current directory's file, and the question would be skipped for it.
        if (dir.empty()) return false;
        std::error_code e;
        return std::filesystem::weakly_canonical(std::filesystem::path(dir) / accessories_file_name, e) ==
               file;
    };
    const char* home = std::getenv("HOME");
    return same_dir(home ? home : "") || same_dir(program_dir);
}

bool ask_to_start(const std::string& path, const std::vector<std::string>& commands) {
    std::string listed;
    for (const std::string& c : commands)
        listed += (listed.empty() ? "" : ", ") + c;
    // Any answer other than Yes starts nothing.
    return ask_yes_no("Autostart", base::format("Start %d program(s) listed in", int(commands.size())),
                      base::text_of_host_name(path), base::text_of_host_name(listed), "Yes", "No", answer_no,
                      false, -1, 0) == answer_yes;
}

} // namespace

// Collects the '*' entries first and starts them afterwards, so that the question can list them
// all and one refusal covers the whole file. The table is left holding these entries, not the
// menu's.
int accessories_autostart(const std::string& program_dir) {
    const std::optional<std::string> path = accessories_find(program_dir);
    if (!path) return 0;
    base::print_status("Reading %s for autostart.\n", base::text_of_host_name(*path));
    auto& table = state().table;
    table.clear();
    if (auto reader = base::TextReader::open(*path)) {
        while (std::optional<std::string> raw = reader->read_line(base::text_line_piece)) {
            const std::string_view line = trimmed(*raw);
            if (!line.empty() && line.front() == '*' && line.find('=') != std::string_view::npos)
                parse_entry(line, nullptr);
        }
    }
    if (table.empty()) {
        base::print_status("%d Programs started.\n", 0);
        return 0;
    }
    if (!trusted_location(*path, program_dir)) {
        std::vector<std::string> commands;
        commands.reserve(table.size());
        for (const accessory_entry& e : table)
            commands.push_back(e.command);
        const auto& ask = state().ask;
        if (!(ask ? ask(*path, commands) : ask_to_start(*path, commands))) {
            base::print_status("%d Programs started.\n", 0);
            return 0;
        }
    }
    int started = 0;
    // A program that fails shows its own box and is left out of the count; the loop goes on to the
    // next.
    for (int n = 0; n < int(table.size()); ++n)
        if (accessories_run(n)) ++started;
    base::print_status("%d Programs started.\n", started);
    return started;
}

const std::vector<accessory_entry>& accessory_table() {
    return state().table;
}

// The handles of started programs are deliberately not cleared here, so the next spawn_program can
// still reap them.
void reset_programs() {
    programs_state& s = state();
    s.table.clear();
    s.memory = run_memory{};
    s.ask = nullptr;
}

} // namespace pn
