/*
 * Runs the forms that load, save and delete display sets, and merges loaded sets into the live
 * table. The three forms share one static state: callers fill the id lists, open_form shows them,
 * notifications set a result, and run_form loops until that result is not 0. Loading installs a
 * temporary table as the current one while its form is open, so reading and listing leave the live
 * sets alone; the live table is put back before the chosen sets are merged. Chosen ids are read
 * from the form's list, so that happens before the form is closed.
 */
#include "pn/display_sets/file_forms.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/format.hpp"
#include "base/host_names.hpp"
#include "base/natural_order.hpp"
#include "base/paths.hpp"
#include "forms/field.hpp"
#include "forms/form.hpp"
#include "forms/gadget.hpp"
#include "pn/display_sets/dset_ui.hpp"
#include "pn/display_sets/dst_file.hpp"
#include "pn/display_sets/evaluate.hpp"
#include "pn/display_sets/records.hpp"
#include "pn/model/file_table.hpp"
#include "pn/ui/boxes.hpp"
#include "pn/ui/file_picker.hpp"
#include "pn/ui/form_helpers.hpp"
#include "pn/ui/messages.hpp"
#include "pn/ui/start_picker.hpp"
#include "winsys/streams.hpp"

namespace {

namespace g = dsload_gadget;

/// The file name field holds at most this much.
constexpr int file_name_limit = 256;
/// Pixels the list part moves up when the file controls are left out.
constexpr int file_controls_height = 50;

// One state serves the three operations, so flags left by one would steer the next. `loading` is
// set from the title on each open, while `saving` is raised and lowered around the run of the save
// form.
struct form_state {
    dset_file_form_hooks hooks;
    forms::FI_form* form = nullptr;
    // 0 while the form runs, 1 after an accepted choice, -1 after a cancel or an ended event loop.
    int result = 0;
    bool loading = false;
    bool saving = false;
    bool directory_set = false;
    std::string directory; ///< the start of the file picker; may end in a file name
    // Ids of the table that was current when collect_sets ran; fill_list looks them up in the
    // table current at its own time.
    std::vector<int> by_id, by_name;
    // Owns the table that is current while the load form is open. It must be uninstalled before it
    // is released.
    std::unique_ptr<dset_table> load_table;
};

form_state& S() {
    static form_state s;
    return s;
}

// Leaves -1, -1 when no form is open, the same position other boxes pass when they have no place
// of their own.
void origin_plus_20(int& x, int& y) {
    x = y = -1;
    if (S().form && forms::FIf_get_origin(S().form, x, y) == forms::FI_ST_OK) {
        x += 20;
        y += 20;
    }
}

bool ask(const std::string& title, const std::string& a, const std::string& b, const std::string& c) {
    if (S().hooks.ask) return S().hooks.ask(title, a, b, c);
    int x = 0, y = 0;
    origin_plus_20(x, y);
    return pn::ask_yes_no(title, a, b, c, "Yes", "No", pn::answer_yes, false, x, y) == pn::answer_yes;
}

void report(const std::string& a, const std::string& b, const std::string& c) {
    if (S().hooks.report) {
        S().hooks.report(a, b, c);
        return;
    }
    int x = 0, y = 0;
    origin_plus_20(x, y);
    auto line = [](const std::string& t) { return t.empty() ? pn::box_text{} : pn::box_text{t}; };
    pn::error_box(line(a), line(b), line(c), pn::box_warning, x, y);
}

std::string tr(std::string_view text) {
    return std::string(pn::translate(text));
}

/// The sets of the current table, by id and by name.
void collect_sets() {
    auto& s = S();
    // The stable sort keeps sets whose names compare equal in the order dset_ids_in_use gave them.
    s.by_id = dset_ids_in_use();
    s.by_name = s.by_id;
    std::stable_sort(s.by_name.begin(), s.by_name.end(), [](int a, int b) {
        return base::natural_cmp(dset_get(a)->name, dset_get(b)->name) < 0;
    });
}

void fill_list() {
    auto& s = S();
    forms::FIfield_set_row_count(s.form, g::list, 0);
    int by_id = 0;
    forms::FIgad_get_state(s.form, g::sort_by_id, by_id);
    const std::vector<int>& ids = by_id ? s.by_id : s.by_name;
    int row = 0;
    for (int id : ids) {
        const dset_record* r = dset_get(id);
        // An id without a record takes no row, so rows stay consecutive: ids 2, 5, 9 with 5 gone
        // fill rows 0 and 1.
        if (!r) continue;
        forms::FIfield_set_value(s.form, g::list, row, 0, double(id), 0);
        forms::FIfield_set_text(s.form, g::list, row, 1, r->name, 0);
        ++row;
    }
}

// Reads the ids back from column 0 and not from the id lists, so the answer does not depend on the
// sort order shown.
std::vector<int> chosen_ids() {
    auto& s = S();
    std::vector<int> ids;
    int rows = 0;
    forms::FIfield_get_row_count(s.form, g::list, rows);
    for (int row = 0; row < rows; ++row) {
        int select = 0, position = 0;
        forms::FImcol_get_row_select(s.form, g::list, row, select);
        if (!select) continue;
        double value = 0;
        // This call writes `select` again; the row's selection has been tested by then.
        forms::FIfield_get_value(s.form, g::list, row, 0, value, select, position);
        ids.push_back(int(value));
    }
    return ids;
}

/// The host path the file field's text names; a name without a directory is looked up beside the
/// directory path.
std::string field_path() {
    std::string text;
    int select = 0, position = 0;
    forms::FIfield_get_text(S().form, g::file_name, 0, 0, file_name_limit, text, select, position);
    // Done before the test for a slash, so that `sets\a.dst` counts as a name with a directory.
    std::replace(text.begin(), text.end(), '\\', '/');
    const bool bare_name = text.find('/') == std::string::npos;
    return base::host_path_of_text(text,
                                   bare_name ? base::path_directory(S().directory) : std::string_view());
}

/// A name without a directory is taken from the directory path; any other non-empty name stands.
std::string resolve_path(const std::string& text) {
    const std::string& dir = S().directory;
    if (text.find('/') == std::string::npos) {
        // Whatever follows the last slash is replaced: with "/p/sets/old.dst" kept, "new.dst"
        // gives "/p/sets/new.dst". An empty text gives the directory part alone.
        const std::size_t slash = dir.rfind('/');
        return (slash == std::string::npos ? std::string() : dir.substr(0, slash + 1)) + text;
    }
    return text;
}

/// Shows a host path as the characters it holds, its end in view.
void show_path(const std::string& path) {
    forms::FI_form* f = S().form;
    const std::string shown = base::text_of_host_name(path);
    forms::FIfield_set_text(f, g::file_name, 0, 0, shown, 0);
    int visible = 0;
    forms::FIfield_get_visible_chars(f, g::file_name, 0, visible);
    // A text of 40 characters in a field showing 30 starts at character 10; a text that fits
    // starts at 0.
    forms::FIfield_set_left_char(f, g::file_name, 0, std::max(0, int(shown.size()) - visible));
}

// Works on whichever table is current, so the load table must be installed first; with the live
// table current this would drop the user's sets. Freeing does not clear the slot, hence the second
// step.
void empty_table() {
    for (int id : dset_ids_in_use()) {
        dset_free(id);
        dset_table_current().slots[std::size_t(id)] = nullptr;
    }
}

void read_load_file() {
    auto& s = S();
    // The save form has the same file field and browse button, but there the live table is current
    // and must not be emptied.
    if (!s.loading) return;
    const std::string text = field_path();
    // An empty field keeps the path used before, and that file is read again.
    if (!text.empty()) s.directory = resolve_path(text);
    show_path(s.directory);
    forms::FIfield_set_row_count(s.form, g::list, 0);
    empty_table();
    if (dset_file_read_definitions(s.directory)) {
        collect_sets();
        fill_list();
    } else {
        // A failed read may have put some sets in the table. They go together with the id lists,
        // so a later change of the sort order lists nothing.
        empty_table();
        s.by_id.clear();
        s.by_name.clear();
        report(tr("           Cannot read file."), tr(" Directory or file may not exist, have"),
               tr(" privileges, or be a display set file."));
    }
}

void browse() {
    auto& s = S();
    std::string dir, file;
    if (s.hooks.pick) {
        s.hooks.pick(dir, file);
    } else {
        const std::array<std::string, 2> filters{"Display Set (*.dst,*.*D)", "All Files (*)"};
        std::vector<std::string> files =
            pn::pick_files("Select Display Set Definition File", s.directory, 0, filters, &dir, nullptr, {});
        if (!files.empty()) file = files.front();
    }
    if (dir.empty() && file.empty()) return;
    if (!dir.empty()) s.directory = pn::nearest_existing_dir(dir);
    // A file that comes without a directory replaces the whole path. Otherwise it is joined with
    // one slash: "/p/sets" and "a.dst" give "/p/sets/a.dst", and so does "/p/sets/".
    if (!file.empty()) {
        if (dir.empty())
            s.directory = file;
        else
            s.directory += (s.directory.empty() || s.directory.back() == '/' ? "" : "/") + file;
    }
    // The field must hold the new path first, because read_load_file takes the name from the field
    // and not from `directory`.
    show_path(s.directory);
    read_load_file();
}

// Lists the sets in by_id and by_name, so the caller fills or clears these beforehand. On failure
// `form` is null and nothing needs closing.
bool open_form(const char* title, bool with_file_controls) {
    auto& s = S();
    // The starting directory is looked up once; afterwards the last path used is kept from form to
    // form until dset_file_form_reset.
    if (!s.directory_set) {
        s.directory_set = true;
        if (s.hooks.master_directory)
            s.directory = s.hooks.master_directory();
        else if (const file_entry* e = file_table_entry(0); e && e->directory)
            s.directory = *e->directory;
    }
    s.form = nullptr;
    const forms::FI_status status =
        forms::FIf_new(dset_load_form_label, dset_load_form_file, dset_file_form_notify, s.form);
    if (status != forms::FI_ST_OK || !s.form) {
        winsys::Note_printf("Error (%d): creating dsetloadform\n", int(status));
        s.form = nullptr;
        return false;
    }
    std::uint32_t attributes = 0;
    forms::FIf_get_attributes(s.form, attributes);
    forms::FIf_set_attributes(s.form, attributes | 1);
    forms::FIgad_set_text(s.form, g::title, tr(title));
    // run_form loops while this is 0, so an answer left from an earlier form would end the new one
    // at once.
    s.result = 0;
    // Tested on the untranslated title, so the language of the interface does not matter. A caller
    // that loads must pass a title beginning with "Load".
    s.loading = std::string_view(title).starts_with("Load");
    if (!with_file_controls) {
        for (int label : {g::file_name, g::file_caption, g::browse})
            forms::FIgad_hide(s.form, label);
        // The lower part moves up by the height of the hidden controls, and the form's base size
        // and present size both shrink by the same amount.
        int x = 0, y = 0;
        forms::FIgad_get_origin(s.form, g::lower_part, x, y);
        forms::FIgad_set_origin(s.form, g::lower_part, x, y - file_controls_height);
        int w = 0, h = 0;
        forms::FIf_get_size(s.form, w, h);
        forms::FIf_set_base_size(s.form, w, h - file_controls_height);
        forms::FIf_set_size(s.form, w, h - file_controls_height);
    }
    pn::center_form(s.form);
    fill_list();
    forms::FIf_show(s.form);
    return true;
}

// Comes back with a result of 1 or -1; a hook that returns without an answer counts as a cancel.
void run_form() {
    auto& s = S();
    if (s.hooks.run_modal) {
        s.hooks.run_modal(s.form, s.result);
        if (s.result == 0) s.result = -1;
        return;
    }
    const pn::FormKeptAbove kept(s.form);
    // A step that returns false ends the run as cancelled.
    while (s.result == 0)
        if (!pn::modal_form_step(s.form, pn::mask_modal_form, {})) s.result = -1;
}

// Destroys the list with its selections, so chosen_ids must be called before this. Calling it
// without a form does nothing.
void close_form() {
    auto& s = S();
    if (!s.form) return;
    forms::FIf_hide(s.form);
    forms::FIf_destroy(s.form);
    s.form = nullptr;
}

// Display lines refer to other sets. They are held as text while sets are deleted or replaced, and
// resolve_display_names then resolves them against the sets present afterwards.
void display_lines_to_text() {
    for (int id : dset_ids_in_use())
        for (dset_line& l : dset_get(id)->lines)
            dset_display_line_to_text(l);
}

void resolve_display_names() {
    for (int id : dset_ids_in_use())
        dset_resolve_display_lines(dset_get(id)->lines);
}

/// Clash questions about present sets, as the load form asks them.
bool ask_clash(const std::string& name, int id, const std::string& question) {
    return ask(tr("Load Display Set"), pn::centered_text(name, 40),
               base::format(tr("       Display Set (id %d) exists.").c_str(), id), tr(question));
}

void report_cannot_open() {
    report(tr("           Cannot open file."), tr("      Directory or file may not"),
           tr("      exist or have privileges."));
}

/// The save form's accept: the chosen sets written into the named file, or the form stays open.
void save_accept() {
    auto& s = S();
    const std::string text = field_path();
    if (text.empty()) {
        report("", tr("      You must specify a filename."), "");
        return;
    }
    const std::string path = resolve_path(text);
    const std::vector<int> ids = chosen_ids();
    if (ids.empty()) {
        report(tr("   No display sets selected.   "), "", "");
        return;
    }
    // With an error code the file system calls report failure by their answer and do not throw.
    std::error_code ec;
    // Taken before the trial opening, which creates a file that was not there. It decides below
    // whether a failed save removes the file.
    const bool existed = std::filesystem::exists(path, ec);
    // Only a regular file is written over; opening a FIFO to try it would wait for a reader.
    if (existed && !std::filesystem::is_regular_file(path, ec)) {
        report_cannot_open();
        return;
    }
    if (existed && !ask(tr("Save Display Sets"), tr("        Display Set file exists."),
                        tr("        Overwrite existing file?"), ""))
        return;
    // Opened for appending: the test of the name must not empty a file before it is replaced.
    std::FILE* f = std::fopen(path.c_str(), "a");
    bool ok = f != nullptr;
    if (f) std::fclose(f);
    if (ok) ok = dset_file_write_definitions(path, ids);
    if (!ok) {
        // Removes just the file this attempt created; one that stood there before stays.
        if (!existed) std::filesystem::remove(path, ec);
        report_cannot_open();
        return;
    }
    s.result = 1;
}

} // namespace

void dset_file_form_set_hooks(dset_file_form_hooks hooks) {
    S().hooks = std::move(hooks);
}

// Hands out the state's own string, so writing through it changes the path. Until a form has been
// opened, open_form may still replace that path with its starting directory.
std::string& dset_file_form_directory() {
    return S().directory;
}

// The hooks stay installed; the next form looks up its starting directory again.
void dset_file_form_reset() {
    close_form();
    auto& s = S();
    s.directory.clear();
    s.directory_set = false;
    s.load_table.reset();
    s.by_id.clear();
    s.by_name.clear();
}

void dset_file_form_notify(int, int gadget, double, forms::FI_form* form) {
    auto& s = S();
    // Notifications are taken from the open form alone; once close_form has cleared the pointer,
    // late ones of the old form are dropped.
    if (form != s.form) return;
    switch (gadget) {
    case g::select_all:
    case g::select_none: {
        int rows = 0;
        forms::FIfield_get_row_count(form, g::list, rows);
        for (int row = 0; row < rows; ++row)
            forms::FImcol_set_row_select(form, g::list, row, gadget == g::select_all ? 1 : 0);
        break;
    }
    case g::sort_by_id:
        fill_list();
        break;
    case g::browse:
        browse();
        break;
    case g::file_name:
        read_load_file();
        break;
    // Load and delete accept as soon as a row is selected, whereas a save ends the form only if
    // save_accept succeeds. An empty selection is reported and the form stays open.
    case g::accept:
        if (s.saving)
            save_accept();
        else if (chosen_ids().empty())
            report(tr("   No display sets selected.   "), "", "");
        else
            s.result = 1;
        break;
    case g::cancel:
        s.result = -1;
        break;
    default:
        break;
    }
}

// Goes in three passes: questions and copies while the live table is still whole, then the
// deletions, then the moves into the live slots. Questions and donors therefore see the table as
// it was before the merge, whatever the order of the chosen ids.
int dset_merge_loaded(dset_table& loaded, const std::vector<int>& chosen,
                      const dset_clash_question& ask_about) {
    struct accepted_set {
        int id;
        // A copy, because the set it comes from is freed before the copy is used.
        std::optional<dset_record> donor;
    };
    std::vector<int> deleted;
    std::vector<accepted_set> accepted;
    // Two chosen sets can hit the same live set. With live set 5 "A", loaded 5 "B" meets it by id
    // and loaded 9 "A" by name, yet 5 may be deleted once only.
    auto delete_once = [&](int id) {
        if (std::find(deleted.begin(), deleted.end(), id) == deleted.end()) deleted.push_back(id);
    };
    for (int id : chosen) {
        if (id < 1 || id > dset_id_max) continue;
        const dset_record* l = loaded.slots[std::size_t(id)];
        if (!l) continue;
        // Turns a negative answer into 0, which stands for no set of that name; usable ids start
        // at 1.
        const int same = std::max(0, dset_find_by_name(l->name));
        bool yes = true;
        // One question if name and id meet the same live set, otherwise up to two. Loaded 7
        // "PIPES" against live 3 "PIPES" and live 7 "STEEL" asks about 3 and, after a Yes, about
        // 7. One No leaves the loaded set out.
        if (same == id) {
            yes = ask_about(l->name, id, "       Update existing definition?");
        } else {
            if (same) yes = ask_about(l->name, same, "     Overwrite existing definition?");
            if (yes && dset_get(id))
                yes = ask_about(dset_get(id)->name, id, "     Overwrite existing definition?");
        }
        if (!yes) continue;
        accepted_set a{id, std::nullopt};
        if (same) {
            delete_once(same);
            a.donor = *dset_get(same);
        }
        // The set at the same id goes too, but it lends its values only if no set of the same name
        // did.
        if (dset_get(id) && id != same) {
            delete_once(id);
            if (!a.donor) a.donor = *dset_get(id);
        }
        accepted.push_back(std::move(a));
    }

    display_lines_to_text();
    int views = deleted.empty() ? 0 : dset_delete(deleted);
    // dset_delete has freed these records, so the slots must not keep pointing at them.
    for (int id : deleted)
        dset_table_current().slots[std::size_t(id)] = nullptr;

    std::vector<int> ids;
    for (accepted_set& a : accepted) {
        dset_record copy = *loaded.slots[std::size_t(a.id)];
        // Takes the set out of the loaded table, so that emptying that table later does not come
        // across it again.
        loaded.slots[std::size_t(a.id)] = nullptr;
        dset_record& r = dset_use_slot(a.id);
        r = std::move(copy);
        // The assignment replaced the whole record, its id included, so the id is set to agree
        // with the slot.
        r.id = std::int16_t(a.id);
        if (a.donor) {
            const dset_record& d = *a.donor;
            r.hide = d.hide;
            r.wire = d.wire;
            r.dim = d.dim;
            r.colour_flag = d.colour_flag;
            r.move = d.move;
            // Material and colour travel together; a loaded set with its own material keeps its
            // own colour.
            if (!r.material && d.material) {
                r.material = d.material;
                r.colour = d.colour;
            }
            if (!r.has_move && d.has_move) {
                r.has_move = true;
                r.dist_delta = d.dist_delta;
                r.ang_delta = d.ang_delta;
                r.dist_ref_pnt = d.dist_ref_pnt;
                r.ang_ref_pnt = d.ang_ref_pnt;
            }
        }
        // A colour needs a material.
        if (!r.material) r.colour_flag = false;
        ids.push_back(a.id);
    }
    // Waits until the accepted sets are all in their slots, since they may name one another.
    resolve_display_names();
    // Objects of files whose flag is set are evaluated too, because `skip_associated` is false.
    if (!ids.empty()) views |= dset_update(ids, false, nullptr);
    return views;
}

int dset_delete_chosen(const std::vector<int>& ids) {
    // Absent and repeated ids are dropped: {4, 4, 9} without a set 9 becomes {4}. If nothing
    // remains, the display lines are left untouched.
    std::vector<int> present;
    for (int id : ids)
        if (dset_get(id) && std::find(present.begin(), present.end(), id) == present.end())
            present.push_back(id);
    if (present.empty()) return 0;
    display_lines_to_text();
    const int views = dset_delete(present);
    for (int id : present)
        dset_table_current().slots[std::size_t(id)] = nullptr;
    resolve_display_names();
    return views;
}

int dset_load_sets() {
    auto& s = S();
    s.load_table = std::make_unique<dset_table>();
    // From here until a null table is installed, the dset functions work on the temporary table.
    dset_table_install(s.load_table.get());
    s.by_id.clear();
    s.by_name.clear();
    if (!open_form("Load Display Sets", true)) {
        // The live table must be current again before the temporary one is destroyed.
        dset_table_install(nullptr);
        s.load_table.reset();
        return 0;
    }
    run_form();
    const std::vector<int> chosen = s.result == 1 ? chosen_ids() : std::vector<int>{};
    int views = 0;
    if (!chosen.empty()) {
        dset_busy(true);
        // dset_merge_loaded needs the live table current; the loaded one is passed to it by
        // reference.
        dset_table_install(nullptr);
        views = dset_merge_loaded(*s.load_table, chosen, ask_clash);
        dset_busy(false);
    }
    // Freeing works on the current table, so the temporary one comes back briefly to release the
    // sets that were not taken.
    dset_table_install(s.load_table.get());
    empty_table();
    dset_table_install(nullptr);
    s.load_table.reset();
    close_form();
    return views;
}

void dset_save_sets() {
    auto& s = S();
    collect_sets();
    if (!open_form("Save Display Sets", true)) return;
    s.saving = true;
    run_form();
    // Left raised, it would send the accept button of a later load or delete form to save_accept.
    s.saving = false;
    close_form();
}

int dset_delete_sets() {
    auto& s = S();
    collect_sets();
    if (!open_form("Delete Display Sets", false)) return 0;
    run_form();
    // Read before the form and its list go; the deletion itself runs after the form is closed.
    const std::vector<int> ids = s.result == 1 ? chosen_ids() : std::vector<int>{};
    close_form();
    return ids.empty() ? 0 : dset_delete_chosen(ids);
}
