/*
 * Runs file selection forms, several of which may be open at once, each known to callers by a
 * number. Open pickers live in one shared record together with the directory history and the start
 * directory. A form event reaches picker_notify with the picker's id, which looks the picker up
 * and changes its directory, filter or selection. Typed paths go through resolve_path, and a
 * change of directory refills both lists. OK and Cancel end in finish, which removes the picker,
 * destroys its form and hands the result to the done routine. The pick_files calls wrap this in an
 * event loop that returns when the picker has ended.
 */
#include "pn/ui/file_picker.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

#include "base/bytes.hpp"
#include "base/format.hpp"
#include "base/host_names.hpp"
#include "base/words.hpp"
#include "forms/field.hpp"
#include "forms/library.hpp"
#include "pn/ui/dir_read.hpp"
#include "pn/ui/form_helpers.hpp"
#include "pn/ui/form_placement.hpp"
#include "pn/ui/idle_marking.hpp"
#include "pn/ui/list_fields.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/name_patterns.hpp"
#include "pn/ui/path_utils.hpp"
#include "winsys/events.hpp"
#include "winsys/pointers.hpp"
#include "winsys/streams.hpp"

namespace pn {

namespace {

constexpr std::string_view picker_form_file = "filepick.frm";
/// Picker forms are labelled from here on, one label per picker id.
constexpr int picker_form_label_base = 5000;

// Gadgets of the picker form.
constexpr int gadget_dir_list = 11;
constexpr int gadget_file_list = 12;
constexpr int gadget_name = 13;
constexpr int gadget_file_label = 15;
constexpr int gadget_title = 16;
constexpr int gadget_directory = 17;
constexpr int gadget_filter = 19;
constexpr int gadget_root = 21;
constexpr int gadget_ok = 30;
constexpr int gadget_cancel = 31;

/// Colour of the "File" label when the file side takes no selection.
constexpr int dimmed_label_colour = forms::FI_MED_GREY;
/// Extra pixels of a pop-up list beyond its rows.
constexpr int popup_list_margin = 5;
/// The one root this file system has, as the root field shows it.
constexpr std::string_view root_text = " /";

// One open picker. The form shows names as text, while the strings kept here are host names,
// except filter, which is the filter field's text. The object is heap-allocated and owned by
// picker_shared::open, so its address holds while other pickers come and go.
struct file_picker {
    int id = 0;
    forms::FI_form* form = nullptr;
    int state = picker_open_state;
    std::string filter;
    // False until the first change_dir has filled the lists. picker_open presets directory, so
    // without this flag a start in that same directory would look like no change and leave the
    // lists empty.
    bool listed = false;
    std::string directory; ///< ends in '/' once set
    // Counted by file_row_chosen under PICK_MULTI only; in a single-choice picker it stays 0 and
    // selection alone carries the choice.
    int selected_count = 0;
    // The last name clicked or typed: the bare name under PICK_NAMES_ONLY, else the directory with
    // the name appended.
    std::string selection; ///< empty: none
    std::uint32_t flags = 0;
    picker_done_routine done;
    /// The directory each row of the directory list stands for; the rows show indented names,
    /// so the real paths are kept here.
    std::vector<std::string> dir_targets;
    /// The host name of each row of the file list, which shows it as text.
    std::vector<std::string> file_names;
};

// State common to the pickers. The history and start directory outlive each picker, so the next
// one begins with them; reset_pickers clears everything.
struct picker_shared {
    std::vector<std::unique_ptr<file_picker>> open; ///< newest last
    int last_id = 0;
    std::vector<std::string> history;
    std::string start_dir;
    int row_height = 0;
};

picker_shared& shared() {
    static picker_shared s;
    return s;
}

// Gives nullptr once a picker has finished, which is how late events and calls with an old id are
// ignored.
file_picker* find_picker(int id) {
    for (auto& p : shared().open)
        if (p->id == id) return p.get();
    return nullptr;
}

// Asks for the current directory once and keeps the answer; afterwards only a successful
// PICK_CHDIR move or reset_pickers changes it.
const std::string& start_directory() {
    picker_shared& s = shared();
    if (s.start_dir.empty()) s.start_dir = get_cur_dir();
    return s.start_dir;
}

std::string with_slash(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

bool has_wildcard(std::string_view text) {
    return text.find_first_of("*?") != std::string_view::npos;
}

std::string field_text(forms::FI_form* form, int gadget, int row = 0) {
    std::string text;
    int select = 0, position = 0;
    forms::FIfield_get_text(form, gadget, row, 0, int(picker_name_limit) + 1, text, select, position);
    return text;
}

void set_field(forms::FI_form* form, int gadget, std::string_view text) {
    forms::FIfield_set_text(form, gadget, 0, 0, text, 0);
}

/// Everything the picker keeps is a host name; the form shows each as text.
void show_name(forms::FI_form* form, int gadget, std::string_view host) {
    set_field(form, gadget, base::text_of_host_name(host));
}

// Measured on the first form that needs it and reused for the rest; a value of 0 or less is not
// taken as known and is asked for again.
int name_row_height(forms::FI_form* form) {
    picker_shared& s = shared();
    if (s.row_height <= 0) forms::FIfield_get_row_height(form, gadget_name, s.row_height);
    return s.row_height;
}

/// Sets the field's pop-up list to the strings, sized to them; with keep_bottom its bottom edge
/// stays where it was.
void fill_popup(forms::FI_form* form, int gadget, std::span<const std::string> strings, bool keep_bottom) {
    forms::FIfield_set_list_row_count(form, gadget, 0, int(strings.size()));
    for (std::size_t row = 0; row < strings.size(); ++row)
        forms::FIfield_set_list_text(form, gadget, int(row), 0, strings[row], 0);
    int w = 0, h = 0, x = 0, y = 0;
    forms::FIfield_get_list_size(form, gadget, 0, w, h);
    forms::FIfield_get_list_origin(form, gadget, 0, x, y);
    // With rows 20 pixels high, two strings need 2 * 20 + 5 = 45. If the list was at y 100 and 85
    // high, keep_bottom moves it to 100 + 85 - 45 = 140, so the bottom stays at 185. The old size
    // and origin must therefore be read before the new size is set.
    const int height = name_row_height(form) * int(strings.size()) + popup_list_margin;
    forms::FIfield_set_list_size(form, gadget, 0, w, height);
    if (keep_bottom) forms::FIfield_set_list_origin(form, gadget, 0, x, y + h - height);
}

void fill_history_popups() {
    for (auto& p : shared().open)
        fill_popup(p->form, gadget_directory, base::texts_of_host_names(shared().history), false);
}

// An empty name just clears the selection. Any other name also puts the directory at the head of
// the history at once, without waiting for OK. The joined path relies on directory ending in '/'.
void set_selection(file_picker& p, std::string_view name) {
    p.selection.clear();
    if (name.empty()) return;
    p.selection = (p.flags & PICK_NAMES_ONLY) ? std::string(name) : p.directory + std::string(name);
    picker_history_add(p.directory);
}

// Refills the file list for the current directory and filter. The name field, selection and count
// are reset with it, because they refer to rows that are about to go; callers that want a name
// kept must set it after this call.
void list_files(file_picker& p) {
    set_field(p.form, gadget_name, "");
    list_clear(p.form, gadget_file_list);
    p.file_names.clear();
    p.selection.clear();
    p.selected_count = 0;
    if (p.directory.empty()) return;
    // The filter is stored as its whole label, and the patterns are taken out of it at each
    // listing.
    std::string patterns = filter_patterns(p.filter);
    // Without a filter every file is listed.
    if (patterns.empty()) patterns = "*";
    p.file_names = list_files_matching(p.directory, patterns);
    list_fill(p.form, gadget_file_list, 0, base::texts_of_host_names(p.file_names));
}

void set_filter(file_picker& p, std::string_view label) {
    p.filter = std::string(label);
    list_files(p);
}

/// The rows of the directory list and the directory each stands for: the path as a tree, then
/// the sub-directories.
void fill_dir_list(file_picker& p) {
    // rows and dir_targets must grow together, as dir_row_chosen uses the row number as an index
    // into dir_targets.
    std::vector<std::string> rows{"/"};
    p.dir_targets = {"/"};
    std::string so_far = "/";
    // Needs a directory that is not empty and starts with '/': substr(1) skips that slash, and
    // would throw on an empty string.
    std::string_view rest = std::string_view(p.directory).substr(1);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view component = rest.substr(0, slash);
        if (!component.empty()) {
            so_far += std::string(component) + "/";
            // The row count before the push is the depth. For "/usr/lib/" the rows are "/", "
            // usr/" and "  lib/", standing for "/", "/usr/" and "/usr/lib/"; sub-directories then
            // get an indent of three blanks.
            rows.push_back(std::string(rows.size(), ' ') + base::text_of_host_name(component) + "/");
            p.dir_targets.push_back(so_far);
        }
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    const std::string indent(rows.size(), ' ');
    std::vector<std::string> subdirs;
    // The result is not needed: when the directory cannot be read subdirs stays empty, and the
    // tree rows still offer a way back up.
    dir_read_dirs(p.directory, subdirs);
    for (const std::string& name : subdirs) {
        // The tree rows above already lead to each parent.
        if (name == "..") continue;
        rows.push_back(indent + base::text_of_host_name(name));
        p.dir_targets.push_back(p.directory + name + "/");
    }
    list_clear(p.form, gadget_dir_list);
    list_fill(p.form, gadget_dir_list, 0, rows);
}

// Moves the picker to a directory and refills both lists, which also drops the name and selection.
// Nothing is refilled when the picker is already listed there, so a selection survives entering
// the same directory again.
void change_dir(file_picker& p, std::string_view path_text) {
    std::string path = path_dos_normalize(path_text);
    // A relative path is taken from the start directory here, whereas resolve_path takes it from
    // the picker's own directory.
    if (!path_is_rooted(path)) path = path_dos_normalize(start_directory() + "/" + path);
    if (p.flags & PICK_CHDIR) {
        std::error_code error;
        std::filesystem::current_path(path, error);
        if (error) {
            std::fprintf(stderr, "chdir failed %s\n", error.message().c_str());
            picker_error(base::format("could not chdir (%s)\n", base::text_of_host_name(path)));
        } else {
            // Keeps the cached start directory in step with the process's current directory, which
            // has just moved.
            shared().start_dir = with_slash(path);
        }
    }
    path = with_slash(path);
    if (p.listed && path == p.directory) return;
    p.directory = path;
    show_name(p.form, gadget_directory, p.directory);
    fill_dir_list(p);
    list_files(p);
    p.listed = true;
}

/// Enters the longest leading part of the host path that is a directory; what remains (without its
/// leading '/'), or "" when nothing does.
std::string resolve_path(file_picker& p, std::string_view text, bool is_directory) {
    std::string path = path_dos_normalize(text);
    if (!path_is_rooted(path)) path = path_dos_normalize(p.directory + "/" + path);
    if (is_directory) path += '/';
    std::string found;
    // Tries the whole path, then cuts it at one '/' after another from the right. For
    // "/usr/lib/foo.dgn", where "/usr/lib" is a directory, cut goes from 16 to 8, found becomes
    // "/usr/lib" and "foo.dgn" is returned.
    std::size_t cut = path.size();
    while (true) {
        std::string candidate = path.substr(0, cut);
        // A cut at the leading '/' leaves nothing, which stands for the root. In that case found
        // is "/" and rest has no leading slash.
        if (candidate.empty() && path_is_rooted(path)) candidate = "/";
        if (!candidate.empty() && is_dir(candidate)) {
            found = candidate;
            break;
        }
        if (cut == 0) break;
        const std::size_t slash = path.rfind('/', cut - 1);
        if (slash == std::string::npos) break;
        cut = slash;
    }
    std::string rest = path.substr(found.size());
    // The search starts at 1 to pass over rest's own leading '/'. A message appears only if
    // something follows the next slash: for "/usr/nodir/a" with no such directory, rest is
    // "/nodir/a" and "/usr/nodir" is reported, while a lone missing last component is simply
    // returned.
    if (const std::size_t slash = rest.find('/', 1); slash != std::string::npos && slash + 1 < rest.size())
        picker_error(
            base::format("%s is not a directory.\n", base::text_of_host_name(found + rest.substr(0, slash))));
    if (!found.empty() && (with_slash(found) != p.directory || !p.listed)) change_dir(p, found);
    if (rest.empty() || rest == "/") return {};
    if (rest.front() == '/') rest.erase(0, 1);
    return rest;
}

/// Takes a host path as if typed into the name field.
void accept_name(file_picker& p, std::string_view path) {
    // Must come before the name is shown or selected: a change of directory inside resolve_path
    // goes through list_files, which clears both.
    const std::string rest = resolve_path(p, path, false);
    if (rest.empty()) {
        set_field(p.form, gadget_name, "");
        return;
    }
    show_name(p.form, gadget_name, rest);
    // When rest has no '/', rfind gives npos and npos + 1 wraps to 0, so last is the whole of
    // rest.
    const std::string_view last = std::string_view(rest).substr(rest.rfind('/') + 1);
    if (!has_wildcard(last)) {
        set_selection(p, rest);
        return;
    }
    const std::string filter = "(" + base::text_of_host_name(last) + ")";
    set_field(p.form, gadget_filter, filter);
    set_filter(p, filter);
}

/// The host directory that the directory field's text names: a history row shows its directory
/// exactly, so a chosen row gives it back whole; other text is read as typed.
std::string directory_of_text(const file_picker& p, std::string_view text) {
    // Compares the text form of each entry, since the field holds text and only the history still
    // has the host name behind it.
    for (const std::string& entry : shared().history)
        if (base::text_of_host_name(entry) == text) return entry;
    return base::host_path_of_text(text, p.directory);
}

void dir_row_chosen(file_picker& p, int row) {
    // Deselects the clicked row at once, so the list works as a set of buttons and keeps no row
    // marked.
    forms::FIfield_set_select(p.form, gadget_dir_list, row, 0, 0);
    if (row < 0 || std::size_t(row) >= p.dir_targets.size()) return;
    // A copy, because change_dir rebuilds dir_targets.
    const std::string target = p.dir_targets[std::size_t(row)];
    change_dir(p, target);
}

void file_row_chosen(file_picker& p, int row) {
    if (row < 0 || std::size_t(row) >= p.file_names.size()) return;
    std::string name = p.file_names[std::size_t(row)];
    int select = 0;
    forms::FIfield_get_select(p.form, gadget_file_list, row, 0, select);
    // In a multiple choice a click may also deselect. The count then drops and the name is
    // emptied, so the calls below clear both the selection and the name field, although other rows
    // may still be selected.
    if (p.flags & PICK_MULTI) {
        if (select) {
            ++p.selected_count;
        } else {
            --p.selected_count;
            name.clear();
        }
    }
    set_selection(p, name);
    show_name(p.form, gadget_name, name);
}

/// The names an OK gives: every selected file row, then the typed selection when room is left.
std::vector<std::string> chosen_names(file_picker& p) {
    // An upper limit, as the clicked row is usually counted twice. With rows a and b selected and
    // b clicked last, selected_count is 2 and count 3; the loop gives a and b, b matches the
    // selection and clears it, and two names result.
    std::size_t count = std::size_t(std::max(p.selected_count, 0)) + (p.selection.empty() ? 0 : 1);
    std::vector<std::string> names;
    if (count == 0) return names;
    const std::string prefix = (p.flags & PICK_NAMES_ONLY) ? std::string() : p.directory;
    const int rows = int(p.file_names.size());
    for (int row = 0; row < rows && names.size() < count; ++row) {
        int select = 0;
        forms::FIfield_get_select(p.form, gadget_file_list, row, 0, select);
        if (!select) continue;
        std::string name = prefix + p.file_names[std::size_t(row)];
        if (name.size() > picker_name_limit) name.resize(picker_name_limit);
        if (name == p.selection) p.selection.clear();
        names.push_back(std::move(name));
    }
    if (!p.selection.empty() && names.size() < count) names.push_back(p.selection);
    return names;
}

// Ends the picker according to its state. The picker object is destroyed on return, so callers
// must not use a pointer to it afterwards.
void finish(int id) {
    picker_shared& s = shared();
    auto it = std::find_if(s.open.begin(), s.open.end(), [id](const auto& p) { return p->id == id; });
    if (it == s.open.end()) return;
    // Taken out of the open list before anything else, so the id is already unknown when the done
    // routine runs, and that routine may open another picker without disturbing this one.
    std::unique_ptr<file_picker> p = std::move(*it);
    s.open.erase(it);
    picker_result result;
    if (p->state == picker_ok) {
        try {
            result.ok = true;
            // Reads the selected rows from the form, so it has to come before FIf_destroy.
            result.names = chosen_names(*p);
            result.directory = p->directory;
            result.filter = p->filter;
        } catch (const std::bad_alloc&) {
            // Without room for the names the picker still ends, as cancelled, so a waiting caller
            // is released.
            result = picker_result{};
        }
    }
    forms::FIf_destroy(p->form);
    p->form = nullptr;
    if (p->done) p->done(result);
}

// The single entry for form events, keys and picker_done. After the OK and Cancel cases p no
// longer points to a picker; only the pointer shape is restored after the switch.
void picker_notify(int id, int gadget, double value) {
    file_picker* p = find_picker(id);
    if (!p) return;
    winsys::Set_busy_pointer_all();
    switch (gadget) {
    case gadget_dir_list:
        dir_row_chosen(*p, int(value));
        break;
    case gadget_file_list:
        file_row_chosen(*p, int(value));
        break;
    case gadget_name: {
        const std::string text = field_text(p->form, gadget_name);
        // An empty name field stands for the current directory.
        accept_name(*p, text.empty() ? p->directory : base::host_path_of_text(text, p->directory));
        break;
    }
    case gadget_directory: {
        const std::string text = field_text(p->form, gadget_directory);
        const std::string path = text.empty() ? p->directory : directory_of_text(*p, text);
        const std::string rest = resolve_path(*p, path, true);
        if (!rest.empty()) show_name(p->form, gadget_directory, rest);
        break;
    }
    case gadget_filter:
        set_filter(*p, field_text(p->form, gadget_filter));
        break;
    case gadget_root:
        set_field(p->form, gadget_root, root_text);
        change_dir(*p, "/");
        break;
    case gadget_ok:
        // A directory pick leaves no file selection to record its directory, so OK does it here.
        if (p->flags & PICK_DIRECTORY) picker_history_add(p->directory);
        p->state = picker_ok;
        finish(id);
        break;
    case gadget_cancel:
        p->state = picker_cancel;
        finish(id);
        break;
    default:
        break;
    }
    winsys::Set_arrow_pointer_all();
}

/// Return presses OK, Escape Cancel of the picker.
void picker_key(int id, int key) {
    file_picker* p = find_picker(id);
    if (!p) return;
    const int gadget = key == key_return ? gadget_ok : key == key_escape ? gadget_cancel : 0;
    if (!gadget) return;
    // Sets the button on and off to show the press, while the form still exists; picker_notify
    // then destroys it.
    forms::FIgad_set_state(p->form, gadget, 1);
    forms::FIgad_set_state(p->form, gadget, 0);
    picker_notify(id, gadget, 0.0);
}

std::vector<std::string> filter_entries(std::span<const std::string> filters) {
    std::vector<std::string> entries;
    // The first filter is the default and is kept; later repeats of it are dropped, so {"B", "A",
    // "B"} gives {"B", "A"}. Repeats among the others stay.
    for (std::size_t i = 0; i < filters.size() && entries.size() < picker_filter_limit; ++i)
        if (i == 0 || filters[i] != filters[0]) entries.push_back(filters[i]);
    return entries;
}

} // namespace

// Opens a picker and returns at once with its id, which is 1 or more, or 0 when the form cannot be
// created; done is not called in that case. The form is filled completely before it is shown.
int picker_open(std::string_view title, std::string_view start_path, std::uint32_t flags,
                std::span<const std::string> filters, picker_done_routine done,
                const picker_setup_routine& setup) {
    picker_shared& s = shared();
    auto picker = std::make_unique<file_picker>();
    picker->id = ++s.last_id;
    picker->flags = flags;
    picker->done = std::move(done);
    const int id = picker->id;
    forms::FI_form* form = nullptr;
    const forms::FI_status status = forms::FIf_new(
        picker_form_label_base + id, picker_form_file,
        [id](int, int gadget, double value, forms::FI_form*) { picker_notify(id, gadget, value); }, form);
    if (status != forms::FI_ST_OK) {
        picker_error(base::format("FIf_new sts = %d\n", int(status)));
        return 0;
    }
    picker->form = form;
    forms::FIgad_set_text(form, gadget_title, title);
    if (setup) setup(form);
    if (flags & PICK_MULTI) forms::FIfield_set_select_mode(form, gadget_file_list, 0, forms::FI_MULTI_SELECT);
    // Comes after the PICK_MULTI step and so wins over it: with both flags the file list ends in
    // FI_REVIEW.
    if (flags & PICK_DIRECTORY) {
        forms::FIfield_set_select_mode(form, gadget_file_list, 0, forms::FI_REVIEW);
        forms::FIfield_set_select_mode(form, gadget_name, 0, forms::FI_REVIEW);
        forms::FIgad_set_color(form, gadget_file_label, dimmed_label_colour);
    }
    if (flags & PICK_SAVE_RESTORE) {
        std::uint32_t attributes = 0;
        // The present attributes are read first so that adding the save-restore bit keeps the
        // others.
        forms::FIf_get_attributes(form, attributes);
        forms::FIf_set_attributes(form, attributes | forms::FI_FORM_SAVE_RESTORE);
    }
    const std::string roots[] = {std::string(root_text)};
    fill_popup(form, gadget_root, roots, true);
    set_field(form, gadget_root, root_text);
    const std::vector<std::string> entries = filter_entries(filters);
    if (!entries.empty()) {
        fill_popup(form, gadget_filter, entries, true);
        forms::FIfield_set_list_select(form, gadget_filter, 0, 0, 1);
        set_field(form, gadget_filter, entries[0]);
        picker->filter = entries[0];
    }
    file_picker& p = *picker;
    // The push moves the unique_ptr, not the picker, so p stays valid. Registering it before
    // accept_name lets a history change made there reach this form as well.
    s.open.push_back(std::move(picker));
    // Set before accept_name, which reads a relative start path from here.
    p.directory = start_directory();
    accept_name(p, start_path);
    if (s.history.empty()) picker_read_history(std::string(picker_history_file));
    fill_popup(form, gadget_directory, base::texts_of_host_names(s.history), false);
    forms::FIf_show(form);
    p.state = picker_open_state;
    return id;
}

int picker_open_cb(std::string_view title, std::string_view start_path, std::uint32_t flags,
                   std::span<const std::string> filters, picker_done_routine done) {
    return picker_open(title, start_path, flags, filters, std::move(done), picker_place);
}

// Acts as a click on OK or Cancel, so the done routine has already run when this returns true.
bool picker_done(int id, bool ok) {
    file_picker* p = find_picker(id);
    if (!p) return false;
    picker_notify(id, ok ? gadget_ok : gadget_cancel, 0.0);
    return true;
}

std::vector<std::string> pick_files(std::string_view title, std::string_view start_path, std::uint32_t flags,
                                    std::span<const std::string> filters, std::string* directory,
                                    std::string* filter, const picker_setup_routine& setup) {
    bool finished = false;
    std::vector<std::string> names;
    // Holds references to this function's locals, so the picker has to end before the function
    // returns; the loop below leaves only when it has finished or by cancelling it.
    auto done = [&](const picker_result& r) {
        names = r.names;
        finished = true;
        if (directory) *directory = r.directory;
        if (filter) *filter = r.filter;
    };
    const int id = picker_open(title, start_path, flags, filters, done, setup);
    if (id == 0) {
        if (directory) directory->clear();
        if (filter) filter->clear();
        return {};
    }
    const FormKeptAbove kept(picker_form(id));
    while (!finished) {
        std::uint32_t kind = 0;
        // A failed wait, or one that gives no event, cancels the picker instead of waiting again.
        if (input_wait_for_user(mask_modal_picker, kind) != 0 || kind == 0) {
            picker_done(id, false);
            break;
        }
        // The forms see each event first, which keeps other displayed forms working; only what
        // they leave is treated as a key for this picker or discarded.
        if (forms::FIlib_process_event(kind)) continue;
        if (kind == winsys::EV_KEY) {
            std::uint8_t* buffer = nullptr;
            int size = 0, count = 0;
            winsys::Get_key_buffer(buffer, size);
            // Only the first byte counts, and picker_key ignores all but Return and Escape.
            if (input_get_keyboard(count) == 0 && buffer && count > 0) picker_key(id, buffer[0]);
            continue;
        }
        forms::FIlib_discard_event(kind);
    }
    return names;
}

std::vector<std::string> pick_files_cb(std::string_view title, std::string_view start_path,
                                       std::uint32_t flags, std::span<const std::string> filters,
                                       std::string* directory, std::string* filter) {
    return pick_files(title, start_path, flags, filters, directory, filter, picker_place);
}

std::vector<std::string> pick_files_simple(std::string_view title, std::string_view start_path,
                                           std::uint32_t flags, std::span<const std::string> filters) {
    return pick_files(title, start_path, flags, filters, nullptr, nullptr, picker_place);
}

void picker_place(forms::FI_form* form) {
    place_form_free(form, place_screen);
}

void picker_error(std::string_view text) {
    int screen = 0;
    winsys::Query_current_screen(screen);
    winsys::Show_message_box(screen, text, 2);
}

forms::FI_form* picker_form(int id) {
    file_picker* p = find_picker(id);
    return p ? p->form : nullptr;
}

std::string picker_directory(int id) {
    file_picker* p = find_picker(id);
    return p ? p->directory : std::string();
}

std::string picker_filter(int id) {
    file_picker* p = find_picker(id);
    return p ? p->filter : std::string();
}

const std::vector<std::string>& picker_history() {
    return shared().history;
}

const std::string& picker_start_dir() {
    return start_directory();
}

// Replaces the history with the start directory followed by the words of the file, up to
// picker_history_limit entries in all. An unreadable file leaves just the start directory. The
// list is thus not empty afterwards, and picker_open does not read the file again.
void picker_read_history(const std::string& file_name) {
    picker_shared& s = shared();
    s.history.clear();
    s.history.push_back(start_directory());
    std::vector<std::uint8_t> bytes;
    try {
        bytes = base::read_file(file_name);
    } catch (const std::exception&) {
        return;
    }
    std::string_view cursor(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    while (s.history.size() < picker_history_limit) {
        std::string_view word = base::next_word(cursor);
        if (word.empty()) break;
        s.history.emplace_back(word.substr(0, picker_name_limit));
    }
}

// Moves or inserts the directory at the front: adding b to a, b, c gives b, a, c. A full list
// loses its last entry to stay within the limit. The argument must not refer to an element of the
// history, which the erase would shift before the insert.
void picker_history_add(const std::string& directory) {
    auto& history = shared().history;
    std::erase(history, directory);
    if (history.size() >= picker_history_limit) history.resize(picker_history_limit - 1);
    history.insert(history.begin(), directory);
    fill_history_popups();
}

// Drops the open pickers without calling their done routines. The forms go first, while their
// pointers are still held; the fresh record then restarts ids at 1 and makes the next picker read
// the start directory and history anew.
void reset_pickers() {
    picker_shared& s = shared();
    for (auto& p : s.open)
        if (p->form) forms::FIf_destroy(p->form);
    s = picker_shared{};
}

} // namespace pn
