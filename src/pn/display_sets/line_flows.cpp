#include "pn/display_sets/line_flows.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "base/format.hpp"
#include "base/host_names.hpp"
#include "base/natural_order.hpp"
#include "forms/form.hpp"
#include "forms/gadget.hpp"
#include "pn/display_sets/criterion_panels.hpp"
#include "pn/display_sets/pickers.hpp"
#include "pn/display_sets/records.hpp"
#include "pn/model/labels.hpp"
#include "pn/model/symbology.hpp"
#include "pn/ui/form_hooks.hpp"
#include "winsys/buttons.hpp"
#include "winsys/events.hpp"

namespace {

namespace w = dset_word;

/// Rows a pop-up list shows at most, and the width of the lists whose rows are names.
constexpr int list_rows = 12;
constexpr int name_list_width = 18;
/// Colours of the lists: operators, criteria, values; of a highlighted target.
constexpr int colour_operators = 10, colour_criteria = 9, colour_values = 3;
constexpr int colour_choose = 9, colour_delete = 12;
/// Room a pop-up list needs at the area's right edge.
constexpr int list_room_right = 32;
/// The button a plain left press reports in the window layer's default mode.
constexpr int select_button = 1;
/// Room for the data value: the longest text plus its terminator.
constexpr int data_value_size = dset_line_text_limit + 1;

/// Word positions within a data line.
constexpr std::size_t word_criterion = 1, word_name = 2, word_compare = 3, word_value = 4;

constexpr std::array<const char*, 5> compare_texts{"=", ">", ">=", "<", "<="};

bool is_volume(dset_kind k) {
    return k == dset_kind::volume_inside || k == dset_kind::volume_overlap;
}

// ---- places ---------------------------------------------------------------------------------------

int visible_height(const dset_line_view& v) {
    return v.bottom - v.top - 2 * dset_area_margin;
}

/// The form position where word k of line i starts (k may be the count of its words: where the next
/// word goes).
void word_place(const dset_line_view& v, std::size_t i, std::size_t k, int& x, int& y) {
    const dset_editor_line& l = v.lines[i];
    x = v.left + dset_indent * l.depth - v.hscroll + dset_area_margin;
    y = v.top + dset_row_height * int(i) - v.vscroll + dset_area_margin;
    const std::vector<int>& labels = v.labels[i];
    for (std::size_t j = 0; j < k && j < labels.size(); ++j) {
        int width = 0, height = 0;
        forms::FIgad_get_size(v.form, labels[j], width, height);
        x += width + dset_word_gap;
    }
}

/// Scrolls so that the row of line i shows and x lies where a pop-up list has room.
void bring_into_view(dset_line_view& v, std::size_t i, int x) {
    int hscroll = v.hscroll, vscroll = v.vscroll;
    const int row_top = dset_row_height * int(i);
    if (row_top < vscroll) vscroll = row_top;
    if (row_top + dset_row_height > vscroll + visible_height(v))
        vscroll = row_top + dset_row_height - visible_height(v);
    if (x < v.left + dset_area_margin) hscroll -= v.left + dset_area_margin - x;
    if (x > v.right - list_room_right) hscroll += x - (v.right - list_room_right);
    if (hscroll != v.hscroll || vscroll != v.vscroll) dset_view_scroll_to(v, hscroll, vscroll);
}

/// The frame position of word k of line i, scrolled into view first.
void pop_up_place(dset_line_view& v, std::size_t i, std::size_t k, int& sx, int& sy) {
    int x = 0, y = 0;
    word_place(v, i, k, x, y);
    bring_into_view(v, i, x);
    word_place(v, i, k, x, y);
    int fx = 0, fy = 0;
    forms::FIf_get_origin(v.form, fx, fy);
    sx = fx + x;
    sy = fy + y;
}

/// Where a pop-up list for word k of line i opens: at the word's left edge, with its form's top
/// below the line's row, so that neither the line nor the ones above it are hidden.
void list_place(dset_line_view& v, std::size_t i, std::size_t k, int& sx, int& sy) {
    pop_up_place(v, i, k, sx, sy);
    sy += dset_row_height + dset_list_inset;
}

int pick_one(dset_line_view& v, std::size_t i, std::size_t k, const std::vector<std::string>& texts,
             int width, int colour) {
    int x = 0, y = 0;
    list_place(v, i, k, x, y);
    return list_pick(texts, x, y, width, list_rows, colour, nullptr, false);
}

bool pick_many(dset_line_view& v, std::size_t i, std::size_t k, const std::vector<std::string>& texts,
               int width, bool limit, std::vector<char>& chosen) {
    int x = 0, y = 0;
    list_place(v, i, k, x, y);
    return list_pick(texts, x, y, width, list_rows, colour_values, &chosen, limit) >= 0;
}

void relayout(dset_line_view& v) {
    dset_view_layout(v);
}

std::size_t line_with_first_word(const dset_line_view& v, int label) {
    for (std::size_t i = 0; i < v.labels.size(); ++i)
        if (!v.labels[i].empty() && v.labels[i].front() == label) return i;
    return v.lines.size();
}

bool find_word(const dset_line_view& v, int label, std::size_t& line, std::size_t& word) {
    for (line = 0; line < v.labels.size(); ++line)
        for (word = 0; word < v.labels[line].size(); ++word)
            if (v.labels[line][word] == label) return true;
    return false;
}

// ---- words of a line in progress ------------------------------------------------------------------

dset_editor_line::word fixed_word(int kind) {
    return {kind, std::string(dset_word_text(kind))};
}

void set_operator(dset_line& l, int kind) {
    if (kind == w::end_find) {
        l.op = dset_op::end;
        l.negate = false;
        l.kind = dset_kind::block;
        return;
    }
    l.op = dset_op(kind / 2);
    l.negate = kind & 1;
}

/// A criterion of this kind with no values yet: the text parts cleared, a zero box, no objects.
void start_criterion(dset_line& l, dset_kind kind) {
    l.kind = kind;
    l.pattern.clear();
    l.pending_label.clear();
    l.pending_names.clear();
    l.value = 0;
    l.label_index = 0;
    l.compare = dset_compare::match;
    l.mask = {};
    l.lo = l.hi = base::Vec3f{};
    l.set_picked({});
    l.flags.clear();
    if (kind == dset_kind::file) l.flags.assign(model_file_max, 0);
    if (kind == dset_kind::level) l.flags.assign(dset_level_flags, 0);
    if (kind == dset_kind::colour) l.flags.assign(dset_colour_flags, 0);
}

/// The words of a line after its values were entered: the value word shows its text.
void value_words(dset_editor_line& e) {
    e.words.resize(std::min<std::size_t>(e.words.size(), word_criterion + 1));
    std::string text;
    int kind = 0;
    dset_line_value_text(e.line, text, kind);
    e.words.push_back({kind, text});
}

void set_word(dset_editor_line& e, std::size_t k, int kind, std::string text) {
    if (e.words.size() <= k) e.words.resize(k + 1);
    e.words[k] = {kind, std::move(text)};
}

/// Hides the form while another form takes the screen; shows it again and redraws the area after.
struct form_out_of_the_way {
    explicit form_out_of_the_way(dset_line_view& v) : view(v) {
        forms::FIf_is_displayed(v.form, shown);
        if (shown) pn::erase_form_front(v.form);
    }
    ~form_out_of_the_way() {
        if (!shown) return;
        pn::display_form_front(view.form);
        dset_lines_redraw(view);
    }
    form_out_of_the_way(const form_out_of_the_way&) = delete;
    form_out_of_the_way& operator=(const form_out_of_the_way&) = delete;
    dset_line_view& view;
    int shown = 0;
};

// ---- values ---------------------------------------------------------------------------------------

/// The attribute names of a data criterion: "ANY_NAME" (the empty reserved name), then every other
/// name in byte order; with the name index of each row.
std::vector<std::pair<std::string, std::uint16_t>> attribute_rows() {
    std::vector<std::pair<std::string, std::uint16_t>> rows;
    for (std::size_t i = 1; i < label_name_count(); ++i)
        rows.emplace_back(std::string(label_name(std::uint16_t(i))), std::uint16_t(i));
    std::sort(rows.begin(), rows.end());
    rows.insert(rows.begin(), {"ANY_NAME", std::uint16_t(0)});
    return rows;
}

enum data_step { step_name = 0, step_compare = 1, step_value = 2 };

/// Enters a data criterion's values from the step `first`; cancelling a step goes back to the one
/// before it, or leaves at `first`. With `only_first` the edit ends after that step, except that
/// a comparison that changes the value's type asks for the value again. False when left.
bool enter_data(dset_line_view& v, std::size_t i, int first, bool only_first) {
    dset_editor_line& e = v.lines[i];
    const bool fresh = e.words.size() <= word_name;
    int step = first;
    while (true) {
        if (fresh) {
            e.words.resize(word_name + std::size_t(step));
            relayout(v);
        }
        dset_line& l = v.lines[i].line;
        int answer = -1;
        if (step == step_name) {
            const auto rows = attribute_rows();
            std::vector<std::string> texts;
            texts.reserve(rows.size());
            for (const auto& r : rows)
                texts.push_back(r.first);
            answer = pick_one(v, i, word_name, texts, name_list_width, colour_values);
            if (answer >= 0) {
                l.label_index = rows[std::size_t(answer)].second;
                l.pending_label.clear();
                set_word(v.lines[i], word_name, w::data_name, rows[std::size_t(answer)].first);
                relayout(v);
                if (only_first) return true;
            }
        } else if (step == step_compare) {
            const std::vector<std::string> texts(compare_texts.begin(), compare_texts.end());
            answer = pick_one(v, i, word_compare, texts, 4, colour_values);
            if (answer >= 0) {
                const bool had_value = v.lines[i].words.size() > word_value;
                const bool kept_type = (l.compare == dset_compare::match) == (answer == 0);
                l.compare = dset_compare(answer);
                set_word(v.lines[i], word_compare, w::data_compare, compare_texts[std::size_t(answer)]);
                relayout(v);
                if (only_first && had_value && kept_type) return true;
            }
        } else {
            const bool numeric = l.compare != dset_compare::match;
            const dset_editor_line& now = v.lines[i];
            const bool shown_fits =
                now.words.size() > word_value &&
                (!numeric || dset_data_value_acceptable(now.words[word_value].text, true)) &&
                (numeric || !now.words[word_value].text.empty());
            const std::string initial = shown_fits ? now.words[word_value].text : std::string();
            int x = 0, y = 0;
            pop_up_place(v, i, word_value, x, y);
            std::string text;
            double number = 0;
            answer = data_value_form(x, y, initial, text, data_value_size, numeric ? &number : nullptr);
            if (answer >= 0) {
                dset_line& line = v.lines[i].line;
                if (numeric) {
                    line.value = number;
                    line.pattern.clear();
                } else {
                    line.pattern = text;
                }
                set_word(v.lines[i], word_value, w::data_value, text);
                relayout(v);
                return true;
            }
        }
        if (answer < 0) {
            if (step == first) return false;
            --step;
        } else {
            ++step;
        }
    }
}

/// Flags of the chosen rows into a criterion's flag bytes, row r standing for flag index(r).
template <typename Index>
void set_flags(std::vector<std::uint8_t>& flags, const std::vector<char>& chosen, Index index) {
    std::fill(flags.begin(), flags.end(), 0);
    for (std::size_t r = 0; r < chosen.size(); ++r)
        if (chosen[r]) {
            const std::size_t n = index(r);
            if (n < flags.size()) flags[n] = 1;
        }
}

bool enter_files(dset_line_view& v, std::size_t i) {
    const auto files = dset_files_in_display_order();
    if (files.empty()) return false;
    std::vector<std::string> texts;
    texts.reserve(files.size());
    for (const auto& f : files)
        texts.push_back(base::text_of_host_name(f.first).substr(0, 14));
    std::vector<char> chosen;
    if (!pick_many(v, i, word_criterion + 1, texts, 0, true, chosen)) return false;
    dset_line& l = v.lines[i].line;
    l.flags.assign(model_file_max, 0);
    set_flags(l.flags, chosen, [&](std::size_t r) { return std::size_t(files[r].second); });
    l.pending_names.clear();
    return true;
}

bool enter_numbers(dset_line_view& v, std::size_t i, bool level) {
    std::vector<std::string> texts;
    if (level)
        for (int n = 1; n <= 64; ++n)
            texts.push_back(base::format("%3d", n));
    else
        for (int n = 0; n <= 255; ++n)
            texts.push_back(base::format("%4d", n));
    std::vector<char> chosen;
    if (!pick_many(v, i, word_criterion + 1, texts, level ? 4 : 5, false, chosen)) return false;
    dset_line& l = v.lines[i].line;
    l.flags.assign(level ? dset_level_flags : dset_colour_flags, 0);
    if (level)
        set_flags(l.flags, chosen, [](std::size_t r) { return r + 1 == 64 ? std::size_t(0) : r + 1; });
    else
        set_flags(l.flags, chosen, [](std::size_t r) { return r; });
    return true;
}

bool enter_display_sets(dset_line_view& v, std::size_t i) {
    std::vector<int> ids = dset_ids_in_use();
    if (ids.empty()) return false;
    std::stable_sort(ids.begin(), ids.end(), [](int a, int b) {
        return base::natural_cmp(dset_get(a)->name, dset_get(b)->name) < 0;
    });
    std::vector<std::string> texts;
    texts.reserve(ids.size());
    for (int id : ids)
        texts.push_back(dset_get(id)->name);
    std::vector<char> chosen;
    if (!pick_many(v, i, word_criterion + 1, texts, name_list_width, true, chosen)) return false;
    dset_line& l = v.lines[i].line;
    l.mask = {};
    for (std::size_t r = 0; r < chosen.size(); ++r)
        if (chosen[r]) dset_ids_add(l.mask, ids[r]);
    l.pending_names.clear();
    return true;
}

/// Enters the values of line i's criterion (a data criterion from its attribute step). False when
/// cancelled; the line's values may then be partly changed and the caller puts them back.
bool enter_values(dset_line_view& v, std::size_t i, const std::string& set_name) {
    bool ok = false;
    switch (v.lines[i].line.kind) {
    case dset_kind::block:
        return true;
    case dset_kind::data:
        return enter_data(v, i, step_name, false);
    case dset_kind::file:
        ok = enter_files(v, i);
        break;
    case dset_kind::level:
        ok = enter_numbers(v, i, true);
        break;
    case dset_kind::colour:
        ok = enter_numbers(v, i, false);
        break;
    case dset_kind::display:
        ok = enter_display_sets(v, i);
        break;
    case dset_kind::volume_inside:
    case dset_kind::volume_overlap: {
        const form_out_of_the_way hidden(v);
        ok = volume_form(v.lines[i].line, set_name) == 1;
        break;
    }
    case dset_kind::picked: {
        const form_out_of_the_way hidden(v);
        ok = pick_objects_form(v.lines[i].line, set_name) == 0;
        break;
    }
    }
    if (ok) {
        value_words(v.lines[i]);
        relayout(v);
    }
    return ok;
}

// ---- choices --------------------------------------------------------------------------------------

std::vector<std::string> criterion_texts(bool offer_block) {
    std::vector<std::string> texts;
    for (int kind = w::criterion_first; kind < w::block_choice; ++kind)
        texts.emplace_back(dset_word_text(kind));
    if (offer_block) texts.emplace_back(dset_word_text(w::block_choice));
    return texts;
}

/// Chooses the criterion of a new line and enters its values; cancelling the values offers the list
/// again. False when the list was cancelled.
bool choose_new_criterion(dset_line_view& v, std::size_t i, bool offer_block, const std::string& set_name) {
    const std::vector<std::string> texts = criterion_texts(offer_block);
    while (true) {
        const int choice = pick_one(v, i, word_criterion, texts, 0, colour_criteria);
        if (choice < 0) return false;
        dset_editor_line& e = v.lines[i];
        e.words.resize(word_criterion);
        if (offer_block && choice == int(texts.size()) - 1) {
            start_criterion(e.line, dset_kind::block);
            e.state = 1;
            relayout(v);
            return true;
        }
        start_criterion(e.line, dset_kind(choice + 1));
        e.words.push_back(fixed_word(choice + w::criterion_first));
        relayout(v);
        if (enter_values(v, i, set_name)) return true;
        v.lines[i].words.resize(word_criterion);
        relayout(v);
    }
}

/// Chooses an operator among the kinds; false when cancelled.
bool choose_operator(dset_line_view& v, std::size_t i, const std::vector<int>& kinds) {
    std::vector<std::string> texts;
    texts.reserve(kinds.size());
    for (int kind : kinds)
        texts.emplace_back(dset_word_text(kind));
    const int choice = pick_one(v, i, 0, texts, 0, colour_operators);
    if (choice < 0) return false;
    set_operator(v.lines[i].line, kinds[std::size_t(choice)]);
    return true;
}

/// Chooses an existing line's criterion again. The same criterion, or the other volume, keeps the
/// values; another criterion takes new ones, and when they are cancelled the old criterion comes
/// back and the list is offered again.
void edit_criterion(dset_line_view& v, std::size_t i, const std::string& set_name) {
    const std::vector<std::string> texts = criterion_texts(false);
    while (true) {
        const int choice = pick_one(v, i, word_criterion, texts, 0, colour_criteria);
        if (choice < 0) return;
        const dset_kind kind = dset_kind(choice + 1);
        dset_editor_line& e = v.lines[i];
        if (kind == e.line.kind || (is_volume(kind) && is_volume(e.line.kind))) {
            e.line.kind = kind;
            e.words[word_criterion] = fixed_word(choice + w::criterion_first);
            relayout(v);
            return;
        }
        const dset_editor_line old = e;
        start_criterion(e.line, kind);
        e.words.resize(word_criterion);
        e.words.push_back(fixed_word(choice + w::criterion_first));
        relayout(v);
        if (enter_values(v, i, set_name)) return;
        v.lines[i] = old;
        relayout(v);
    }
}

// ---- tracking -------------------------------------------------------------------------------------

/// Crossing reports of the form's window while the pointer is followed.
struct crossing_reports {
    explicit crossing_reports(int w) : window(w) {
        winsys::Set_crossing_mask(window, winsys::crossing_moved);
        winsys::Enable_event_kinds(winsys::EV_CROSSING);
        winsys::Flush_crossing_events();
    }
    ~crossing_reports() {
        winsys::Set_crossing_mask(window, 0);
        winsys::Disable_event_kinds(winsys::EV_CROSSING);
        winsys::Flush_crossing_events();
    }
    crossing_reports(const crossing_reports&) = delete;
    crossing_reports& operator=(const crossing_reports&) = delete;
    int window;
};

bool same_target(const dset_view_target& a, const dset_view_target& b) {
    return a.line == b.line && a.word == b.word;
}

/// Draws the target's words (in word mode its word) in the colour, or in their own colours when
/// colour is 0.
void paint_target(dset_line_view& v, const dset_view_target& t, int colour) {
    if (t.line < 0 || std::size_t(t.line) >= v.labels.size()) return;
    const std::vector<int>& labels = v.labels[std::size_t(t.line)];
    const std::vector<dset_editor_line::word>& words = v.lines[std::size_t(t.line)].words;
    for (std::size_t k = 0; k < labels.size() && k < words.size(); ++k) {
        if (t.word >= 0 && int(k) != t.word) continue;
        forms::FIgad_set_color(v.form, labels[k], colour ? colour : dset_word_colour(words[k].kind));
        int attributes = 0;
        forms::FIgad_get_attributes(v.form, labels[k], attributes);
        if (!(attributes & forms::FI_ATTR_HIDDEN)) forms::FIgad_show(v.form, labels[k]);
    }
}

bool inside_margin(const dset_line_view& v, int x, int y) {
    return x >= v.left + dset_area_margin && x < v.right - dset_area_margin &&
           y >= v.top + dset_area_margin && y < v.bottom - dset_area_margin;
}

int target_label(const dset_line_view& v, const dset_view_target& t) {
    if (t.line < 0) return dset_track_none;
    const std::vector<int>& labels = v.labels[std::size_t(t.line)];
    if (labels.empty()) return dset_track_none;
    return t.word >= 0 ? labels[std::size_t(t.word)] : labels.front();
}

} // namespace

void dset_lines_reset(dset_line_view& v) {
    dset_view_remove_words(v);
    v.lines.clear();
    v.hscroll = v.vscroll = 0;
    v.widest = 0;
    if (v.form) relayout(v);
}

void dset_lines_redraw(dset_line_view& v) {
    dset_view_redraw(v);
}

int dset_lines_track(dset_line_view& v, int highlight_kind, bool word_mode) {
    int window = -1;
    if (forms::FIf_get_window(v.form, window) != forms::FI_ST_OK || window < 0) return dset_track_other_event;
    const int colour = highlight_kind == dset_track_delete ? colour_delete : colour_choose;
    constexpr std::uint32_t ends = winsys::EV_KEY | winsys::EV_BUTTON | winsys::EV_REPAINT;
    dset_view_target shown;
    std::uint32_t ended = 0;
    {
        const crossing_reports reports(window);
        int last_x = -1, last_y = -1;
        while (true) {
            int x = 0, y = 0, inside = 0;
            winsys::Query_pointer(window, x, y, inside);
            if (x != last_x || y != last_y) {
                last_x = x;
                last_y = y;
                const dset_view_target now = inside ? dset_view_hit(v, x, y, word_mode) : dset_view_target{};
                if (!same_target(now, shown)) {
                    paint_target(v, shown, 0);
                    paint_target(v, now, colour);
                    shown = now;
                }
            }
            winsys::Await_first_kind(ends | winsys::EV_CROSSING, ended);
            if (ended != winsys::EV_CROSSING) break;
            winsys::CrossingEvent crossing;
            winsys::Take_crossing_event(crossing);
        }
    }
    paint_target(v, shown, 0);

    // The lowest pending kind ended the wait: a button only when no key is waiting before it.
    if (ended != winsys::EV_BUTTON) return dset_track_other_event;
    winsys::ButtonEvent b;
    if (winsys::Peek_button_event(b) != 0 || b.window != window || !inside_margin(v, b.x, b.y))
        return dset_track_other_event;
    winsys::Take_button_event(b);
    if (b.button != select_button) return dset_track_other_button;
    return target_label(v, dset_view_hit(v, b.x, b.y, word_mode));
}

void dset_lines_insert(dset_line_view& v, int answer, const std::string& set_name) {
    const std::size_t before = answer == dset_track_none ? v.lines.size() : line_with_first_word(v, answer);
    if (answer != dset_track_none && before >= v.lines.size()) return;
    const std::vector<dset_editor_line> saved = v.lines;
    const std::vector<int> choices = dset_editor_choices(v.lines, before);
    const bool find_given = choices.size() == 1 && choices.front() == w::find;

    // The new line takes its place at once, the lines after it moved down; the first line of the
    // definition or of a block shows as the ADD it becomes.
    dset_editor_line place;
    if (before < v.lines.size()) {
        dset_editor_line& target = v.lines[before];
        place.depth = target.depth;
        if (target.state != 2 && target.line.op == dset_op::find) {
            target.line.op = dset_op::add;
            target.line.negate = false;
            dset_editor_words(target);
        }
    } else if (!v.lines.empty()) {
        const dset_editor_line& last = v.lines.back();
        place.depth = std::max(0, last.depth + (last.state == 1 ? 1 : last.state == 2 ? -1 : 0));
    }
    place.words.push_back(fixed_word(w::blanks));
    v.lines.insert(v.lines.begin() + std::ptrdiff_t(before), place);
    relayout(v);

    auto abandon = [&] {
        v.lines = saved;
        relayout(v);
    };
    while (true) {
        dset_editor_line& e = v.lines[before];
        e.words = {fixed_word(w::blanks)};
        e.state = 0;
        if (find_given) {
            set_operator(e.line, w::find);
        } else if (!choose_operator(v, before, choices)) {
            abandon();
            return;
        }
        dset_editor_line& chosen = v.lines[before];
        chosen.words = {fixed_word(dset_operator_word(chosen.line))};
        relayout(v);
        if (chosen.line.op == dset_op::end) break;
        if (choose_new_criterion(v, before, chosen.line.op != dset_op::find, set_name)) break;
        if (find_given) {
            abandon();
            return;
        }
    }

    const dset_line line = v.lines[before].line;
    v.lines = saved;
    dset_editor_insert(v.lines, before, line);
    relayout(v);
    if (line.opens_block() && before + 1 >= v.lines.size()) dset_lines_insert(v, dset_track_none, set_name);
}

void dset_lines_edit_word(dset_line_view& v, int word_label, const std::string& set_name) {
    std::size_t i = 0, k = 0;
    if (!find_word(v, word_label, i, k) || k >= v.lines[i].words.size()) return;
    const int kind = v.lines[i].words[k].kind;
    if (kind == w::find || kind == w::find_all_but) {
        if (choose_operator(v, i, {w::find, w::find_all_but}))
            v.lines[i].words[0] = fixed_word(dset_operator_word(v.lines[i].line));
    } else if (kind >= w::add && kind <= w::throw_away) {
        if (choose_operator(v, i, {w::add, w::add_all_but, w::keep_only, w::throw_away}))
            v.lines[i].words[0] = fixed_word(dset_operator_word(v.lines[i].line));
    } else if (kind >= w::criterion_first && kind < w::block_choice) {
        edit_criterion(v, i, set_name);
    } else if (kind == w::data_name || kind == w::data_compare || kind == w::data_value) {
        const dset_editor_line old = v.lines[i];
        const int step = kind == w::data_name      ? step_name
                         : kind == w::data_compare ? step_compare
                                                   : step_value;
        if (!enter_data(v, i, step, true)) v.lines[i] = old;
    } else if (kind >= w::value_file && kind <= w::value_picked) {
        const dset_editor_line old = v.lines[i];
        if (!enter_values(v, i, set_name)) v.lines[i] = old;
    }
    relayout(v);
}

void dset_lines_delete(dset_line_view& v, int first_word_label) {
    const std::size_t i = line_with_first_word(v, first_word_label);
    if (i >= v.lines.size()) return;
    dset_editor_delete(v.lines, i);
    relayout(v);
}

void dset_lines_clear(dset_line_view& v) {
    dset_lines_reset(v);
}

void dset_lines_build(dset_line_view& v, const dset_lines& lines) {
    dset_view_remove_words(v);
    v.lines = dset_editor_build(lines);
    v.hscroll = v.vscroll = 0;
    relayout(v);
}
