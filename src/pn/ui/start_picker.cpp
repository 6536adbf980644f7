/*
 * Runs the file picker as a start-up dialog with three option gadgets added below it.
 * pick_start_file copies the caller's options into one static state, and start_picker_init, handed
 * to the picker as its set-up routine, wraps the form's notify routine and shows that state in the
 * gadgets. Notifications change the state while the dialog runs, and the caller's options are
 * overwritten after the picker has returned a directory. The form's origin is kept in the same
 * state, so a later dialog opens where the last one was accepted.
 */
#include "pn/ui/start_picker.hpp"

#include <vector>

#include "forms/field.hpp"
#include "pn/ui/file_picker.hpp"
#include "pn/ui/form_helpers.hpp"
#include "pn/ui/path_utils.hpp"
#include "winsys/about.hpp"

namespace pn {

namespace {

constexpr int gadget_ok = 30;
constexpr int gadget_name = 13;
constexpr int gadget_builtin = 53;
constexpr int gadget_popups = 54;
constexpr int gadget_manipulations = 55;
constexpr int gadget_no_file = 56;
/// Characters of the name field the OK check reads.
constexpr int name_check_limit = 20;

struct start_picker_state {
    start_options options;
    // False until an origin has been computed or read back from a form; x and y mean nothing
    // before that.
    bool placed = false;
    int x = 0, y = 0;
};

start_picker_state& state() {
    static start_picker_state s;
    return s;
}

void remember_place(forms::FI_form* form) {
    forms::FIf_get_origin(form, state().x, state().y);
    state().placed = true;
}

} // namespace

void start_picker_init(forms::FI_form* form) {
    forms::FI_notify_routine own;
    forms::FIf_get_notify_routine(form, own);
    forms::FIf_set_notify_routine(form, [own](int form_label, int gadget, double value, forms::FI_form* f) {
        start_picker_state& s = state();
        // Each notification takes the message down; an OK with an empty name puts it back.
        forms::FIgad_hide(f, gadget_no_file);
        switch (gadget) {
        case gadget_ok: {
            remember_place(f);
            std::string name;
            int select = 0, position = 0;
            // The text is tested for emptiness and nothing else, so a short read is enough.
            forms::FIfield_get_text(f, gadget_name, 0, 0, name_check_limit + 1, name, select, position);
            if (name.empty()) {
                forms::FIgad_show(f, gadget_no_file);
                return;
            }
            // Unlike the option gadgets, which return, an accepted OK goes on to the picker's own
            // routine.
            break;
        }
        case gadget_builtin:
            forms::FIgad_get_state(f, gadget_builtin, s.options.builtin_settings);
            return;
        case gadget_popups:
            forms::FIgad_get_state(f, gadget_popups, s.options.no_info_popups);
            return;
        case gadget_manipulations:
            s.options.dset_manipulations = int(value);
            return;
        default:
            break;
        }
        // The picker may delete the form, and this routine with it: call a copy.
        const forms::FI_notify_routine routine = own;
        if (routine) routine(form_label, gadget, value, f);
    });
    int w = 0, h = 0;
    forms::FIf_get_size(form, w, h);
    // The form grows before it is centred: a picker 400 high becomes 490, and on a screen 1000
    // high it starts at 500 - 245 = 255.
    h += start_options_height;
    forms::FIf_set_size(form, w, h);
    start_picker_state& s = state();
    if (!s.placed) {
        int sw = 0, sh = 0;
        current_screen_size(sw, sh);
        s.x = sw / 2 - w / 2;
        s.y = sh / 2 - h / 2;
        s.placed = true;
    }
    forms::FIf_set_origin(form, s.x, s.y);
    forms::FIgad_set_state(form, gadget_builtin, s.options.builtin_settings);
    forms::FIgad_set_state(form, gadget_popups, s.options.no_info_popups);
    forms::FIgad_show(form, gadget_builtin);
    forms::FIgad_show(form, gadget_popups);
    forms::FIfield_set_active_row(form, gadget_manipulations, s.options.dset_manipulations, 0);
}

// Cuts the path at its last slash until a directory is left: for /a/b/c where just /a exists it
// tries /a/b/c, /a/b and /a, and returns "/a/".
std::string nearest_existing_dir(const std::string& path) {
    std::string candidate = path_normalize(path);
    while (!candidate.empty() && !is_dir(candidate)) {
        const std::size_t slash = candidate.find_last_of('/');
        if (slash == std::string::npos) return get_cur_dir();
        // A slash at position 0 leaves the root; an empty string would end the loop and give the
        // current directory instead.
        candidate = slash == 0 ? "/" : candidate.substr(0, slash);
    }
    if (candidate.empty()) return get_cur_dir();
    if (candidate.back() != '/') candidate += '/';
    return candidate;
}

std::optional<std::string> pick_start_file(start_options& options) {
    // The start-up billboard would cover the dialog, and its timer waits behind the dialog's loop.
    winsys::Close_billboard();
    // Must precede pick_files, whose set-up routine reads the options from the state.
    state().options = options;
    const std::vector<std::string> filters = {"PN Interface (*.pni,*.pvi)", "PN Interface (*.pni,*.pvi)",
                                              "Design Files (*.dgn,*.prp,*.dtm,*.pn,*.PN)", "All Files (*)"};
    std::string directory, filter;
    const std::vector<std::string> names =
        pick_files("Panoscope", get_cur_dir(), PICK_CHDIR | PICK_SAVE_RESTORE | PICK_NAMES_ONLY, filters,
                   &directory, &filter, start_picker_init);
    // An empty directory counts as cancelled and leaves the caller's options alone; a directory
    // without names still writes them back.
    if (directory.empty()) return std::nullopt;
    options = state().options;
    if (names.empty()) return std::nullopt;
    return nearest_existing_dir(directory) + names.front();
}

void reset_start_picker() {
    state() = start_picker_state{};
}

} // namespace pn
