/*
 * Runs two modal forms, one that defines a display set and one that finds objects by criteria
 * lines, over a single shared state. Button presses reach dset_define_notify, which acts on fields
 * at once but for accept, execute and cancel just records a result code. The run loops call step,
 * look at that code after each pass and then do the saving or searching themselves. While the code
 * is 0 the form stays up; a refused save or a search without matches sets it back to 0. The forms
 * must be created before a run, and their lines stay in the two views between runs.
 */
#include "pn/display_sets/define_form.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "base/format.hpp"
#include "base/natural_order.hpp"
#include "forms/field.hpp"
#include "forms/form.hpp"
#include "forms/gadget.hpp"
#include "pn/display_sets/assign_form.hpp"
#include "pn/display_sets/dst_file.hpp"
#include "pn/display_sets/file_forms.hpp"
#include "pn/display_sets/records.hpp"
#include "pn/display_sets/search.hpp"
#include "pn/ui/boxes.hpp"
#include "pn/ui/form_helpers.hpp"
#include "pn/ui/form_hooks.hpp"
#include "pn/ui/form_points.hpp"
#include "pn/ui/list_fields.hpp"

namespace {

namespace g = dsdef_gadget;
namespace a = dset_area_gadget;

constexpr const char* title = "Define Display Set";
constexpr const char* undefined_material = "Undefined";
/// Where the boxes open against the form and its area.
constexpr int box_above_area = 30;

// Shared by the notification routine and the run loops, which talk to each other through result.
// The mode is common to both forms and goes back to insert at each start; the material belongs to
// the define form alone, while each form has its own line view.
struct define_state {
    dset_define_hooks hooks;
    forms::FI_form* define = nullptr;
    forms::FI_form* search = nullptr;
    dset_line_view define_view, search_view;
    std::optional<dset_material> material;
    int result = 0;
    int mode = a::insert_mode;
    bool no_match_shown = false;
};

// Built on first use, so hooks can be set before the forms are created.
define_state& S() {
    static define_state s;
    return s;
}

dset_line_view& view_of(forms::FI_form* form) {
    return form == S().search ? S().search_view : S().define_view;
}

void form_origin(forms::FI_form* form, int& x, int& y) {
    x = y = 0;
    forms::FIf_get_origin(form, x, y);
}

bool ask(const std::string& a1, const std::string& a2, const std::string& a3, int x, int y) {
    if (S().hooks.ask) return S().hooks.ask(a1, a2, a3, x, y);
    return pn::ask_yes_no(title, a1, a2, a3, "Yes", "No", pn::answer_yes, false, x, y) == pn::answer_yes;
}

void error(const std::string& text, int x, int y) {
    if (S().hooks.error) {
        S().hooks.error(text, x, y);
        return;
    }
    pn::error_box(text, pn::box_text{}, pn::box_text{}, pn::box_warning, x, y);
}

void redraw_views(int views) {
    // A mask of 0 or below names no view, so a cancelled run can pass its 0 here without a test of
    // its own.
    if (views > 0 && S().hooks.redraw_views) S().hooks.redraw_views(views);
}

/// The question about a present set: its name centred, its id, the question.
bool ask_about(int id, const std::string& question, int x, int y) {
    const dset_record* r = dset_get(id);
    const std::string name = r ? r->name : std::string();
    return ask(pn::centered_text(name, dset_question_name_width),
               base::format("       Display Set (id %d) exists.", id), question, x, y);
}

/// The lowest id whose set has exactly this name, 0 when none.
int id_of_name(const std::string& name) {
    // A negative answer becomes 0 as well, so callers need only test for 0, which is never an id
    // users may give.
    return std::max(0, dset_find_by_name(name));
}

std::string field_text(forms::FI_form* form, int gadget, int row, int limit) {
    std::string text;
    int select = 0, position = 0;
    forms::FIfield_get_text(form, gadget, row, 0, limit + 1, text, select, position);
    return text;
}

int field_id(forms::FI_form* form) {
    double value = 0;
    int select = 0, position = 0;
    forms::FIfield_get_value(form, g::id, 0, 0, value, select, position);
    // A fraction is cut off, so 12.7 gives id 12. The range is not checked here; callers compare
    // with 1 and dset_id_max.
    return int(value);
}

std::string typed_name(forms::FI_form* form) {
    return field_text(form, g::name, 0, dset_name_field_limit);
}

/// The description field's rows joined by newlines, none after the last.
std::string typed_description(forms::FI_form* form) {
    int rows = 0;
    forms::FIfield_get_row_count(form, g::description, rows);
    std::string text;
    for (int r = 0; r < rows; ++r) {
        // Empty rows in the middle survive: rows "a", "" and "b" give "a\n\nb", which
        // dset_define_show splits into the same three rows.
        if (r) text += '\n';
        text += field_text(form, g::description, r, int(dset_line_text_max));
    }
    return text;
}

// Pass only the define form: gadget 38 is the material text there but the no-match note on the
// search form.
void show_material_text(forms::FI_form* form) {
    const auto& m = S().material;
    const std::string text =
        m ? pn::centered_text(m->name, dset_material_text_width) : std::string(undefined_material);
    forms::FIfield_set_text(form, g::material_text, 0, 0, text, 0);
}

/// The mode and its toggle on; the one-shot buttons of the group are off again.
void set_mode(forms::FI_form* form, int mode) {
    S().mode = mode;
    int shown = 0;
    // start_run sets the mode before the form is displayed; the states are then only stored, and
    // the gadgets are drawn when the form comes up.
    forms::FIf_is_displayed(form, shown);
    for (int gadget : {a::insert_mode, a::edit_mode, g::delete_line, g::clear_definition}) {
        forms::FIgad_set_state(form, gadget, gadget == mode);
        if (shown) forms::FIgad_show(form, gadget);
    }
}

// Called on every notification and tracking answer of the search form, so the flag makes it do
// nothing unless the note is up.
void hide_no_match() {
    if (!S().no_match_shown || !S().search) return;
    forms::FIgad_hide(S().search, g::no_match);
    S().no_match_shown = false;
}

void show_form(forms::FI_form* form) {
    pn::display_form_front(form);
    dset_lines_redraw(view_of(form));
}

/// Hides the form while something else takes the screen, then shows it and its lines again.
template <typename Action> auto with_form_hidden(forms::FI_form* form, Action action) {
    pn::erase_form_front(form);
    // The answer is held while the form is put back, so an action must return a value; those with
    // nothing to report return 0.
    auto out = action();
    show_form(form);
    return out;
}

// ---- gadgets --------------------------------------------------------------------------------------

void scrolled(forms::FI_form* form, int gadget, double value) {
    // A bar moves one axis and the other keeps its present offset. This runs both from the bars'
    // notification and from their drag routine, so the lines follow the bar while it is dragged.
    dset_line_view& v = view_of(form);
    if (gadget == a::vertical_bar)
        dset_view_scroll_to(v, v.hscroll, int(value));
    else
        dset_view_scroll_to(v, int(value), v.vscroll);
    dset_lines_redraw(v);
}

void id_typed(forms::FI_form* form) {
    const int id = field_id(form);
    // Only an id that users may give and that a set already holds brings up the question. After a
    // No the typed id stays in the field, and dset_define_save asks again before that set is
    // replaced.
    if (id < 1 || id > dset_id_max || !dset_get(id)) return;
    int x = 0, y = 0;
    form_origin(form, x, y);
    if (ask_about(id, "        Load existing definition?", x + 10, y + view_of(form).top - box_above_area))
        dset_define_show(form, id);
}

void name_typed(forms::FI_form* form) {
    const int id = id_of_name(typed_name(form));
    if (id == 0) return;
    int x = 0, y = 0;
    form_origin(form, x, y);
    if (ask_about(id, "        Load existing definition?", x + 20, y + view_of(form).top - box_above_area))
        dset_define_show(form, id);
}

void material_pressed(forms::FI_form* form) {
    // The assign form works on a record, so a scratch one carries the name and material there and
    // back. It is not put in the table: the material reaches a set only through dset_define_save.
    // If the assign form cannot be created, the material comes back unchanged.
    dset_record request;
    request.name = typed_name(form);
    dset_copy_material(S().material, request.material);
    request.colour_flag = S().material.has_value();
    with_form_hidden(form, [&] {
        if (dset_assign_form_create()) dset_assign_material(request);
        return 0;
    });
    dset_copy_material(request.material, S().material);
    show_material_text(form);
}

/// Loading or deleting sets changes the table: the views are redrawn and the lists filled again.
void sets_changed(forms::FI_form* form, int button, int (*operation)()) {
    // The redraw is done inside the action, while the form is still hidden, so the form and its
    // lines come back over views that are already up to date.
    const int views = with_form_hidden(form, [&] {
        const int mask = operation();
        redraw_views(mask);
        return mask;
    });
    (void)views;
    forms::FIgad_set_off(form, button);
    dset_define_fill_lists();
}

void delete_line_pressed(forms::FI_form* form) {
    dset_line_view& v = view_of(form);
    // Waits for the pointer to choose a line; an answer of 0 or below deletes nothing. Either way
    // set_mode then puts the button off and shows the insert or edit mode that was on before,
    // since S().mode was not touched.
    const int answer = dset_lines_track(v, dset_track_delete, false);
    if (answer > 0) dset_lines_delete(v, answer);
    set_mode(form, S().mode);
}

void clear_definition_pressed(forms::FI_form* form) {
    int x = 0, y = 0;
    form_origin(form, x, y);
    const dset_line_view& v = view_of(form);
    // Yes empties the lines and goes back to insert mode, whichever mode was on; No leaves both as
    // they were and only puts the button off.
    if (ask("       Clear the entire definition?", {}, {}, x + v.left - 10, y + v.top - box_above_area)) {
        dset_lines_clear(view_of(form));
        set_mode(form, a::insert_mode);
    } else {
        set_mode(form, S().mode);
    }
}

void clear_description_pressed(forms::FI_form* form) {
    int x = 0, y = 0, fx = 0, fy = 0;
    form_origin(form, x, y);
    forms::FIgad_get_origin(form, g::description, fx, fy);
    if (ask("          Clear the description?", {}, {}, x + fx + 10, y + fy + 10)) {
        forms::FIfield_set_row_count(form, g::description, 0);
        forms::FIfield_set_text(form, g::description, 0, 0, "", 0);
    }
    forms::FIgad_set_off(form, g::clear_description);
}

// ---- the modal run --------------------------------------------------------------------------------

/// Follows the pointer over the area and acts on each press there until another event comes.
void track_area(forms::FI_form* form, const std::string& set_name) {
    // Mode decides which answers count. Inserting accepts dset_track_none and above, so a press
    // that meets no line can still add one; editing needs a positive answer. The test for another
    // event comes last, after the answer has been handled, and hands control back to step.
    dset_line_view& v = view_of(form);
    define_state& s = S();
    while (s.result == 0 && (s.mode == a::insert_mode || s.mode == a::edit_mode)) {
        const int answer = dset_lines_track(v, dset_track_choose, s.mode == a::edit_mode);
        if (form == s.search) hide_no_match();
        if (s.mode == a::insert_mode && answer >= dset_track_none)
            dset_lines_insert(v, answer, set_name);
        else if (s.mode == a::edit_mode && answer > 0)
            dset_lines_edit_word(v, answer, set_name);
        if (answer <= dset_track_other_event) break;
    }
}

/// One pass of a form's loop: the area, then one event for the forms.
void step(forms::FI_form* form) {
    // Above the views also while the pointer follows the definition area.
    const pn::FormKeptAbove kept(form);
    // A press of another button of the mode group takes the mode toggle's pressed look away once
    // its notification is done; the toggle shows the mode again.
    int state = 0;
    forms::FIgad_get_state(form, S().mode, state);
    if (!state) set_mode(form, S().mode);
    // Read afresh on each pass, so a name typed a moment ago is the one passed on to the line
    // flows. The search form defines no set and passes an empty name.
    const std::string name = form == S().define ? typed_name(form) : std::string();
    track_area(form, name);
    // Tracking may already have ended the run; a further modal step would then wait for an event
    // nobody needs to give.
    if (S().result != 0) return;
    // A modal step that reports failure ends the run as a cancel, so the loops cannot spin on a
    // form that takes no more input.
    if (!pn::modal_form_step(form, pn::mask_modal_form, {})) S().result = -1;
}

/// The lowest id users may give that no set holds, or 0 when every one is taken.
int first_free_id() {
    for (int id = 1; id <= dset_id_max; ++id)
        if (!dset_get(id)) return id;
    return 0;
}

void start_run(forms::FI_form* form) {
    define_state& s = S();
    // Must come before the first step: a code left by the last run would make step return at once,
    // and the loop would take it as a fresh accept or cancel.
    s.result = 0;
    // Centred on the screen as it is now: the frame may have been made smaller since start-up.
    pn::center_form(form);
    set_mode(form, a::insert_mode);
    forms::FIgroup_block_input(form, a::words);
    show_form(form);
}

} // namespace

void dset_define_set_hooks(dset_define_hooks hooks) {
    S().hooks = std::move(hooks);
}

forms::FI_form* dset_define_form() {
    return S().define;
}
forms::FI_form* dset_search_form() {
    return S().search;
}
dset_line_view& dset_define_lines() {
    return S().define_view;
}
dset_line_view& dset_search_lines() {
    return S().search_view;
}
std::optional<dset_material>& dset_define_material() {
    return S().material;
}
int& dset_define_result() {
    return S().result;
}

void dset_copy_material(const std::optional<dset_material>& source,
                        std::optional<dset_material>& destination) {
    // Without this test a copy onto itself would lose the material, because the reset below would
    // empty the source before it is read.
    if (&source == &destination) return;
    destination.reset();
    if (source) destination = *source;
}

void dset_create_define_forms() {
    define_state& s = S();
    // An existing form is kept with its lines, so a second call creates only what is absent. If
    // creation fails the pointer stays null, which the run functions test. The material is dropped
    // on each call all the same.
    auto make = [](const char* file, forms::FI_form*& form, dset_line_view& view) {
        if (form) return;
        if (!pn::create_app_form(dset_define_form_label, file, dset_define_notify, form, true)) return;
        dset_view_attach(view, form);
        // The definition lines are drawn by the line editor, not by the form itself, so they have
        // to be drawn again whenever the forms library repaints the area.
        forms::FIf_set_window_event_routine(form, [](int, int code, forms::FI_form* f) {
            if (code == forms::FI_EV_AREA_REDRAWN) dset_lines_redraw(view_of(f));
        });
        for (int bar : {a::vertical_bar, a::horizontal_bar})
            forms::FIgad_set_drag_routine(form, bar, [](int, int gadget, double value, forms::FI_form* f) {
                scrolled(f, gadget, value);
            });
        dset_lines_reset(view);
    };
    make(dset_define_form_file, s.define, s.define_view);
    make(dset_search_form_file, s.search, s.search_view);
    s.material.reset();
    if (s.define) show_material_text(s.define);
}

void dset_destroy_define_forms() {
    define_state& s = S();
    for (forms::FI_form* form : {s.define, s.search})
        if (form) forms::FIf_destroy(form);
    // The hooks are set separately from the forms, so they outlive them. Everything else starts
    // anew, which also clears the pointers to the destroyed forms, so that
    // dset_create_define_forms makes new ones.
    auto hooks = std::move(s.hooks);
    s = define_state{};
    s.hooks = std::move(hooks);
}

void dset_define_fill_lists() {
    forms::FI_form* form = S().define;
    if (!form) return;
    const std::vector<int> ids = dset_ids_in_use();
    std::vector<std::string> texts;
    texts.reserve(ids.size());
    for (int id : ids)
        texts.push_back(base::format("%4d", id));
    forms::FIfield_set_list_row_count(form, g::id, 0, 0);
    pn::popup_list_fill(form, g::id, 0, texts);
    std::vector<std::string> names;
    names.reserve(ids.size());
    // Relies on each id from dset_ids_in_use having a record; the pointer is not tested.
    for (int id : ids)
        names.push_back(dset_get(id)->name);
    // Names are sorted on their own, so a row of the name list does not match the same row of the
    // id list. A chosen name is turned back into an id by name_typed.
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& x, const std::string& y) { return base::natural_cmp(x, y) < 0; });
    forms::FIfield_set_list_row_count(form, g::name, 0, 0);
    pn::popup_list_fill(form, g::name, 0, names);
}

void dset_define_offer_free_id() {
    forms::FI_form* form = S().define;
    if (!form) return;
    const int id = field_id(form);
    const dset_record* r = dset_get(id);
    // The id stays when it is out of range, free, or held by the set whose name is in the name
    // field. With sets 1 to 3 in use, id 2 held by "steel" and the name field reading "pipes", the
    // id becomes 4.
    if (id < 1 || id > dset_id_max || !r || r->name == typed_name(form)) return;
    // When every id is taken the field stays as it is, and saving will ask before the set there is
    // overwritten.
    if (const int free = first_free_id()) forms::FIfield_set_value(form, g::id, 0, 0, double(free), 0);
}

int dset_define_show(forms::FI_form* form, int id) {
    const dset_record* r = dset_get(id);
    if (!r || !form) return 0;
    forms::FIfield_set_text(form, g::name, 0, 0, r->name, 0);
    forms::FIfield_set_value(form, g::id, 0, 0, double(id), 0);
    dset_copy_material(r->material, S().material);
    show_material_text(form);
    forms::FIfield_set_row_count(form, g::description, 0);
    std::size_t start = 0;
    int row = 0;
    // An empty description leaves the field without rows; the loop would write one empty row.
    if (!r->description.empty())
        while (true) {
            const std::size_t end = r->description.find('\n', start);
            // At the last row end is npos, and substr stops at the end of the text. "a\nb" gives
            // "a" from start 0 and end 1, then "b" from start 2.
            forms::FIfield_set_text(form, g::description, row++, 0, r->description.substr(start, end - start),
                                    0);
            if (end == std::string::npos) break;
            start = end + 1;
        }
    dset_line_view& v = view_of(form);
    // The lines in the area are dropped without a question here; id_typed and name_typed have
    // asked before they call.
    dset_lines_clear(v);
    dset_lines_build(v, r->lines);
    return 1;
}

// Called from within the modal step, so accept, execute and cancel leave only a code and the work
// is done once step has returned. Execute counts on the define form alone.
void dset_define_notify(int, int gadget, double value, forms::FI_form* form) {
    define_state& s = S();
    if (form == s.search) hide_no_match();
    switch (gadget) {
    case g::accept:
        s.result = 1;
        return;
    case g::execute:
        if (form == s.define) s.result = 2;
        return;
    case g::cancel:
        s.result = -1;
        return;
    case a::vertical_bar:
    case a::horizontal_bar:
        scrolled(form, gadget, value);
        return;
    case a::insert_mode:
    case a::edit_mode:
        set_mode(form, gadget);
        return;
    case g::delete_line:
        delete_line_pressed(form);
        return;
    case g::clear_definition:
        clear_definition_pressed(form);
        return;
    default:
        break;
    }
    // The gadgets below act on the define form only; the same numbers coming from the search form
    // are ignored.
    if (form != s.define) return;
    switch (gadget) {
    case g::id:
        id_typed(form);
        break;
    case g::name:
        name_typed(form);
        break;
    case g::set_material:
        material_pressed(form);
        break;
    case g::load:
        sets_changed(form, g::load, dset_load_sets);
        break;
    case g::save:
        with_form_hidden(form, [] {
            dset_save_sets();
            return 0;
        });
        forms::FIgad_set_off(form, g::save);
        break;
    case g::delete_sets:
        sets_changed(form, g::delete_sets, dset_delete_sets);
        break;
    case g::clear_material:
        s.material.reset();
        show_material_text(form);
        break;
    case g::clear_description:
        clear_description_pressed(form);
        break;
    default:
        break;
    }
}

// Checks first, then questions, then the store: nothing is changed until every check has passed
// and every question has been answered Yes. The first failing check is the one reported, and -1
// leaves the form's contents as they were.
int dset_define_save() {
    forms::FI_form* form = S().define;
    if (!form) return -1;
    const dset_line_view& v = S().define_view;
    int x = 0, y = 0;
    form_origin(form, x, y);
    const int bx = x + v.left - 10, by = y + v.top - box_above_area;

    dset_definition d;
    d.id = field_id(form);
    d.name = typed_name(form);
    d.description = typed_description(form);
    if (d.name.empty()) {
        error("           No name selected.", bx, by);
        return -1;
    }
    if (v.lines.empty()) {
        error("        No definition specified.", bx, by);
        return -1;
    }
    if (d.id < 1 || d.id > dset_id_max) {
        error(base::format("     The id must be 1 to %d.", dset_id_max), bx, by);
        return -1;
    }
    if (!dset_description_allowed(d.description)) {
        error("  No description line may start a block or section.", bx, by);
        return -1;
    }

    const int same = id_of_name(d.name);
    // One question is enough when name and id mean the same set. A free id with an unused name
    // asks nothing: same is then 0, which cannot equal an id that has passed the range check.
    if (d.id == same) {
        if (!ask_about(same, "       Update existing definition?", bx, by)) return -1;
    } else {
        // Name and id may point at two different sets, and each is asked about. With "steel" held
        // by set 3 and id 5 held by "pipes", saving "steel" as 5 asks about 3 and then 5; one No
        // saves nothing.
        if (same && !ask_about(same, "     Overwrite existing definition?", bx, by)) return -1;
        if (dset_get(d.id) && !ask_about(d.id, "     Overwrite existing definition?", bx, by)) return -1;
    }

    // Copied, not moved, because the form keeps its material for further work after an execute and
    // for the next run.
    dset_copy_material(S().material, d.material);
    d.lines = dset_editor_lines(v.lines);
    pn::busy_cursor_over_form(form);
    const int views = dset_define(std::move(d));
    pn::normal_cursor_over_form(form);
    // To the run loop a negative value means the form must stay open, so the mask is held at 0 or
    // above; 0 redraws no view.
    return std::max(0, views);
}

bool dset_search_accept() {
    define_state& s = S();
    if (!s.search) return false;
    pn::busy_cursor_over_form(s.search);
    const int found = dset_search_objects(dset_editor_lines(s.search_view.lines), false);
    pn::normal_cursor_over_form(s.search);
    // Zero and negative counts are treated alike: the note goes up, and the flag lets the next
    // action on the form take it down.
    if (found > 0) return true;
    forms::FIgad_show(s.search, g::no_match);
    s.no_match_shown = true;
    return false;
}

int define_display_set() {
    define_state& s = S();
    forms::FI_form* form = s.define;
    if (!form) return 0;
    // Done before the form is shown, so it opens with the new id already in the field.
    dset_define_offer_free_id();
    start_run(form);
    dset_define_fill_lists();
    while (true) {
        step(form);
        if (s.result == 0) continue;
        int views = 0;
        if (s.result > 0) {
            views = dset_define_save();
            // Nothing was saved, so the run goes on with the form still up and the user can
            // correct the entry or cancel.
            if (views < 0) {
                s.result = 0;
                continue;
            }
        }
        // The form leaves the screen before the views are redrawn and, after an execute, comes
        // back on top of them. The lists are then filled again so that they include the set just
        // saved.
        pn::erase_form_front(form);
        redraw_views(views);
        if (s.result != 2) break;
        show_form(form);
        dset_define_fill_lists();
        s.result = 0;
    }
    // Either 1 or -1, since an execute goes round the loop again with the code set back to 0.
    return s.result;
}

int object_search_form() {
    define_state& s = S();
    forms::FI_form* form = s.search;
    if (!form) return -1;
    start_run(form);
    while (true) {
        step(form);
        // An accept without matches does not end the run: the note is shown and the user can
        // change the lines and try again.
        if (s.result == 1 && !dset_search_accept()) s.result = 0;
        if (s.result != 0) break;
    }
    // Taken down here so that the next run does not open with the note of this one.
    hide_no_match();
    pn::erase_form_front(form);
    return s.result == 1 ? 1 : -1;
}
