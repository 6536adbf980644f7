/*
 * Runs the saved view edit form, either for one view, for several views at once, or for the
 * settings of the main view. An edit_session ties the form to the view being edited: gadget
 * callbacks read a field, check the entry, store it in the session's view and show the stored
 * value again. For several views, vw_multi_merge builds one merged view plus a bit mask of the
 * fields they share. The form edits that merged view, and vw_multi_apply_to copies the fields
 * whose bits are set back to the views after acceptance. The modal run ends through the session's
 * done value, and the callbacks hold a reference to the session, so it must outlive the form.
 */
#include "pn/saved_views/forms_edit.hpp"
#include "pn/model/colour_words.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include "base/format.hpp"
#include "forms/field.hpp"
#include "forms/gadget.hpp"
#include "pn/saved_views/forms_common.hpp"
#include "pn/saved_views/forms_small.hpp"
#include "pn/saved_views/view_file.hpp"
#include "pn/ui/form_hooks.hpp"
#include "pn/ui/messages.hpp"
#include "winsys/pen.hpp"

namespace {

namespace gadget {
// These labels address gadgets of the form loaded from vwedit.frm, so a number changed here must
// be changed in that form too.
constexpr int title = 11;
constexpr int name = 12;
constexpr int frame = 13;
constexpr int frame_label = 14;
constexpr int name_label = 15;
constexpr int view_lines_first = 16, view_lines_last = 20;
constexpr int eye_north = 22, eye_east = 23, eye_elevation = 24;
constexpr int eye_caption = 25;
constexpr int display_lines_first = 26, display_lines_last = 30;
constexpr int eye_line = 35, eye_lines_last = 39;
constexpr int centre_north = 40, centre_east = 41, centre_elevation = 42;
constexpr int centre_lines_first = 47, centre_lines_last = 51;
constexpr int near_clip = 55, far_clip = 56;
constexpr int shaded = 57, tags = 58;
constexpr int clip_lines_first = 59, clip_lines_last = 63;
constexpr int cone_angle = 64;
constexpr int aspect = 70;
constexpr int sun_horizontal = 74, sun_vertical = 75;
constexpr int light_lines_first = 78, light_lines_last = 82;
constexpr int ambient = 83, brightness = 84;
constexpr int quality = 86;
constexpr int background_caption = 87;
constexpr int swatch = 88;
constexpr int background_edit = 89;
constexpr int background_line = 90, background_lines_last = 94;
constexpr int levels_caption = 96;
constexpr int stereo_separation = 97;
constexpr int levels_edit = 98;
constexpr int stereo_lines_first = 99, stereo_lines_last = 103;
constexpr int levels_line = 104, levels_lines_last = 108;
constexpr int frame_group = 109;
constexpr int description = 110;
constexpr int description_label = 111;
constexpr int kind_text = 112;
constexpr int eye_group = 113;
constexpr int reference = 114;
constexpr int background_check = 116;
constexpr int levels_check = 117;
constexpr int active_tag_only = 118;
constexpr int stereo_focal = 119;
constexpr int sun_north = 122;
} // namespace gadget

// Pixels the eye box's top line moves when the box is captioned "Width", and the background and
// levels lines when their captions become checks.
constexpr int width_caption_shift = 17;
constexpr int background_check_shift = 22;
constexpr int levels_check_shift = 25;

// Thirteen characters, the same width that coordinate_text pads to. equals_none trims the blanks,
// so this text reads back as "none" when the field is entered unchanged.
constexpr std::string_view none_text = "         none";
// The index is the stored display_quality, 0 to 3. The multi-edit puts a blank row in front, which
// shifts the list rows by one against this array.
constexpr std::string_view quality_rows[] = {"Full Shading", "No Specular", "Coarse Facets", "Flat Shading"};
constexpr int three_state_unset = 2;
constexpr int justification_three_state = 1;

/// What the form edits while it runs.
struct edit_session {
    // Not owned. Points at the caller's view in a single edit and at the merged view in a
    // multi-edit.
    saved_view* view = nullptr;
    int mode = view_edit_existing;
    int kind = view_kind_main;
    // Negative when the view belongs to no group; name_taken then skips its lookup.
    int group_index = -1;
    bool multi = false;
    // A set bit means the field has a value to show and, in a multi-edit, to apply. Only the
    // multi-edit clears bits, so in a single edit every field stays on.
    std::uint32_t flags = edit_flag::all;
    // What the clipping fields are measured from: the eye, or a position on the north, east or
    // elevation axis.
    int reference = clip_reference_eye;
    // False while the edited views differ in their level settings and none have been chosen in the
    // form. The levels check cannot be ticked in that state. background_defined does the same for
    // the colour.
    bool levels_defined = true;
    bool background_defined = true;
    // The level set last chosen through the levels form, or -1 if there was none. The multi-edit
    // hands it to its caller.
    int levels_made = -1;
    // 0 while the form runs, 1 once accepted, -1 once cancelled.
    int done = 0;

    bool has(std::uint32_t bit) const { return (flags & bit) != 0; }
    void set(std::uint32_t bit, bool on) { flags = on ? flags | bit : flags & ~bit; }
    bool main_kind() const { return kind == view_kind_main; }
};

// ---- Showing values ----------------------------------------------------------------------------------

std::string coordinate_text(std::int32_t value) {
    return base::format("%13s", pvf_coord_text(value));
}

// A field whose bit is off is shown blank, which in a multi-edit tells the user that the views
// differ or that the value will be left alone. show_int and show_real follow the same rule.
void show_coordinate(forms::FI_form* form, const edit_session& s, int label, std::uint32_t bit,
                     std::int32_t value) {
    set_field_text(form, label, s.has(bit) ? coordinate_text(value) : std::string());
}

void show_int(forms::FI_form* form, const edit_session& s, int label, std::uint32_t bit, long value) {
    set_field_text(form, label, s.has(bit) ? base::format("%d", value) : std::string());
}

void show_real(forms::FI_form* form, const edit_session& s, int label, std::uint32_t bit, double value) {
    set_field_text(form, label, s.has(bit) ? base::format("%g", value) : std::string());
}

// In a multi-edit a field without its bit gets the third state, which take_check reads back as
// "leave unchanged".
void show_check(forms::FI_form* form, const edit_session& s, int label, std::uint32_t bit, int value) {
    if (s.multi && !s.has(bit))
        forms::FIgad_set_state_and_fit(form, label, three_state_unset);
    else
        forms::FIgad_set_state(form, label, value);
}

// The axis value of a point of the view for a reference (north, east, elevation).
std::int32_t eye_on_axis(const saved_view& v, int reference) {
    // North is stored in y and east in x, so the order of the names is not the order of the
    // members. Any other reference falls through to elevation.
    return reference == clip_reference_north ? v.eye_y : reference == clip_reference_east ? v.eye_x : v.eye_z;
}
std::int32_t centre_on_axis(const saved_view& v, int reference) {
    return reference == clip_reference_north  ? v.center_y
           : reference == clip_reference_east ? v.center_x
                                              : v.center_z;
}

// In a single edit the stored value is a distance from the eye, with 0 meaning no clipping, and it
// is converted to the chosen reference for display. In a multi-edit it is shown as typed, because
// the views may have different eyes and there is no single distance to convert.
void show_clip(forms::FI_form* form, const edit_session& s, int label, std::uint32_t bit,
               std::uint8_t none_flag, std::int32_t value) {
    if (!s.has(bit)) {
        set_field_text(form, label, {});
    } else if (s.multi) {
        // A zero means "none" by itself only when measured from the eye. On an axis, 0 is an
        // ordinary position, so there the none flag has to tell the two apart.
        const bool none =
            (s.view->list_flags & none_flag) != 0 || (value == 0 && s.reference == clip_reference_eye);
        set_field_text(form, label, none ? std::string(none_text) : coordinate_text(value));
    } else if (value == 0) {
        set_field_text(form, label, none_text);
    } else {
        set_field_text(form, label, coordinate_text(clip_shown_for_reference(*s.view, s.reference, value)));
    }
}

void vw_edit_show_clips(forms::FI_form* form, const edit_session& s) {
    // The clipping fields are filled for main views only, so callers may call this for any kind.
    if (!s.main_kind()) return;
    show_clip(form, s, gadget::near_clip, edit_flag::near_clip, view_list_flag::near_none, s.view->near_clip);
    show_clip(form, s, gadget::far_clip, edit_flag::far_clip, view_list_flag::far_none, s.view->far_clip);
}

void show_quality(forms::FI_form* form, const edit_session& s) {
    if (!s.has(edit_flag::quality)) {
        set_field_text(form, gadget::quality, {});
        return;
    }
    // The cap keeps a larger stored value inside the four rows: a stored 7 shows as "Flat
    // Shading".
    set_field_text(form, gadget::quality, quality_rows[std::min<int>(s.view->display_quality, 3)]);
}

void show_main_values(forms::FI_form* form, const edit_session& s) {
    const saved_view& v = *s.view;
    show_coordinate(form, s, gadget::eye_north, edit_flag::eye_north, v.eye_y);
    show_coordinate(form, s, gadget::eye_elevation, edit_flag::eye_elevation, v.eye_z);
    vw_edit_show_clips(form, s);
    show_check(form, s, gadget::shaded, edit_flag::shaded, v.view_shaded);
    show_check(form, s, gadget::tags, edit_flag::tags, v.tags_displayed);
    show_check(form, s, gadget::active_tag_only, edit_flag::active_tag_only, v.active_tag_only);
    show_check(form, s, gadget::sun_north, edit_flag::sun_north, v.sun_north);
    show_quality(form, s);
    // Rounded for display only: a stored 44.6 shows as 45, and the view keeps 44.6 until a number
    // is entered.
    show_int(form, s, gadget::cone_angle, edit_flag::cone_angle, std::lround(v.persp_angle));
    show_real(form, s, gadget::aspect, edit_flag::aspect, v.aspect_h_to_v);
    show_int(form, s, gadget::sun_horizontal, edit_flag::sun_horizontal, std::lround(v.sun_horiz_angle));
    show_int(form, s, gadget::sun_vertical, edit_flag::sun_vertical, std::lround(v.sun_vert_angle));
    show_int(form, s, gadget::ambient, edit_flag::ambient, std::lround(v.ambient));
    show_real(form, s, gadget::brightness, edit_flag::brightness, v.brightness);
    show_coordinate(form, s, gadget::stereo_separation, edit_flag::stereo_separation, v.stereo_eye_sep);
    show_coordinate(form, s, gadget::stereo_focal, edit_flag::stereo_focal, v.stereo_focal_dist);
}

// The swatch is painted straight into the form's window and not held by a gadget, so it has to be
// painted again after every redraw and every colour change.
void vw_edit_paint_colour(forms::FI_form* form, const edit_session& s) {
    int window = -1, x = 0, y = 0, width = 0, height = 0;
    // Without a window or a swatch position there is nothing to draw on, so the call does nothing.
    if (forms::FIf_get_window(form, window) != forms::FI_ST_OK || window < 0) return;
    if (forms::FIgad_get_origin(form, gadget::swatch, x, y) != forms::FI_ST_OK) return;
    forms::FIgad_get_size(form, gadget::swatch, width, height);
    const std::uint32_t window_colour = colour_word::to_window_colour(s.view->backgrnd_color);
    // The pen state is saved around the fill so that the colour and mode set here do not leak into
    // other drawing in this window.
    winsys::Push_pen_state(window);
    winsys::Set_colour_mode(window, 2);
    winsys::Set_fg_colour(window, 0, window_colour);
    winsys::Fill_rect(window, x + 1, y + 1, x + width - 1, y + height - 1);
    winsys::Pop_pen_state(window);
    winsys::Flush_output(window);
}

// Fills the fields from the session's view. It must run before adapt_to_kind_and_mode, which
// replaces some of the texts set here, such as the description in the main settings mode.
void vw_edit_form_show(forms::FI_form* form, const edit_session& s) {
    const saved_view& v = *s.view;
    if (!v.name.empty()) set_field_text(form, gadget::name, v.name);
    show_int(form, s, gadget::frame, edit_flag::frame, v.num);
    // Shown for every kind, because views other than main ones keep their width in eye_x. The
    // other eye values appear only through show_main_values.
    show_coordinate(form, s, gadget::eye_east, edit_flag::eye_east, v.eye_x);
    show_coordinate(form, s, gadget::centre_north, edit_flag::centre_north, v.center_y);
    show_coordinate(form, s, gadget::centre_east, edit_flag::centre_east, v.center_x);
    show_coordinate(form, s, gadget::centre_elevation, edit_flag::centre_elevation, v.center_z);
    if (s.main_kind()) show_main_values(form, s);
    if (s.has(edit_flag::description)) text_to_field_rows(form, gadget::description, v.comment);
    static constexpr std::string_view kinds[] = {"(Main)", "(Plan)", "(Elev)"};
    // The clamp keeps a kind outside 0 to 2 from reading past the three captions.
    forms::FIgad_set_text(form, gadget::kind_text, pn::translate(kinds[std::clamp(s.kind, 0, 2)]));
    for (auto [first, last] : {std::pair{gadget::view_lines_first, gadget::view_lines_last},
                               {gadget::display_lines_first, gadget::display_lines_last},
                               {gadget::eye_line, gadget::eye_lines_last},
                               {gadget::centre_lines_first, gadget::centre_lines_last},
                               {gadget::clip_lines_first, gadget::clip_lines_last},
                               {gadget::light_lines_first, gadget::light_lines_last},
                               {gadget::background_line, gadget::background_lines_last},
                               {gadget::stereo_lines_first, gadget::stereo_lines_last},
                               {gadget::levels_line, gadget::levels_lines_last}})
        engrave_lines(form, first, last);
}

// Moves the left end of a line and leaves its right end in place, to make room for a longer
// caption. A line at x 100 with width 60 and shift 17 ends up at x 117 with width 43, so it still
// ends at 160.
void shift_line(forms::FI_form* form, int label, int shift) {
    int x = 0, y = 0, width = 0, height = 0;
    forms::FIgad_get_origin(form, label, x, y);
    forms::FIgad_get_size(form, label, width, height);
    forms::FIgad_set_origin(form, label, x + shift, y);
    // The width never drops below 1, even when the shift is larger than the line.
    forms::FIgad_set_size(form, label, std::max(1, width - shift), height);
}

// Changes the freshly filled form to suit the kind of view and the way it was opened. The line
// shift is relative to the current position, so this must run once per form.
void adapt_to_kind_and_mode(forms::FI_form* form, const edit_session& s) {
    if (!s.main_kind()) {
        // For these kinds the eye east field holds the width, so its caption changes and
        // vw_edit_get_coord accepts only values above zero.
        forms::FIgad_set_text(form, gadget::eye_caption, "Width");
        shift_line(form, gadget::eye_line, width_caption_shift);
        forms::FIgad_hide(form, gadget::eye_group);
        forms::FIgad_highlight(form, gadget::frame_group);
        forms::FIgad_highlight(form,
                               s.kind == view_kind_plan ? gadget::centre_elevation : gadget::centre_north);
    }
    if (s.mode == view_edit_main_settings) {
        forms::FIgad_set_text(form, gadget::title, "Edit Main View Settings");
        for (int label : {gadget::name, gadget::name_label, gadget::frame, gadget::frame_label})
            forms::FIgad_highlight(form, label);
        // This fixed text takes the place of a description, which is why vw_edit_form_open does
        // not read the field back in this mode.
        text_to_field_rows(form, gadget::description, "Current Main View Settings");
        forms::FIgad_highlight(form, gadget::description);
        forms::FIgad_highlight(form, gadget::description_label);
    } else if (!s.multi) {
        // The multi-edit is left out here because vw_multi_form_show writes a title with the
        // number of views.
        forms::FIgad_set_text(form, gadget::title,
                              s.mode == view_edit_add ? "Add Current View" : "Edit View");
    }
}

// ---- Reading entries ---------------------------------------------------------------------------------

bool begins_with_zero(std::string_view text) {
    const std::string_view t = trim_blanks(text);
    return !t.empty() && t.front() == '0';
}

// A coordinate typed into a field: nullopt when empty or not taken.
std::optional<std::int32_t> typed_coordinate(forms::FI_form* form, int label) {
    const std::string text = field_text(form, label);
    if (trim_blanks(text).empty()) return std::nullopt;
    const std::int32_t value = pvf_coord_value(trim_blanks(text));
    // A converted value of 0 counts only if the text itself starts with 0. Text that converts to 0
    // for another reason is refused, and so are "-0" and ".0".
    if (value == 0 && !begins_with_zero(text)) return std::nullopt;
    return value;
}

// A whole number in low..high typed into a field.
std::optional<long> typed_integer(forms::FI_form* form, int label, long low, long high) {
    const std::optional<double> value = field_number(form, label);
    // The entry must be finite and whole: 12.0 passes, 12.5 does not. Both limits are inclusive.
    if (!value || !std::isfinite(*value) || std::floor(*value) != *value) return std::nullopt;
    if (*value < double(low) || *value > double(high)) return std::nullopt;
    return long(*value);
}

bool field_is_empty(forms::FI_form* form, int label) {
    return trim_blanks(field_text(form, label)).empty();
}

// Accepts "none" in any letter case, with or without outer blanks.
bool equals_none(std::string_view text) {
    const std::string_view t = trim_blanks(text);
    // The length has to be checked first, because the comparison takes its length from the text
    // and would run past the end of "none" on a longer one.
    if (t.size() != 4) return false;
    return std::equal(t.begin(), t.end(), "none",
                      [](char a, char b) { return std::tolower((unsigned char)a) == b; });
}

// Coordinates and stereo distances: the field, its value in the view and its bit.
struct coordinate_field {
    std::int32_t saved_view::*value;
    int label;
    std::uint32_t bit;
};
// common_gadget searches this table before its switch, so a new coordinate field needs only a row
// here to be read. Showing, merging and applying it are coded separately.
constexpr coordinate_field coordinate_fields[] = {
    {&saved_view::eye_y, gadget::eye_north, edit_flag::eye_north},
    {&saved_view::eye_x, gadget::eye_east, edit_flag::eye_east},
    {&saved_view::eye_z, gadget::eye_elevation, edit_flag::eye_elevation},
    {&saved_view::center_y, gadget::centre_north, edit_flag::centre_north},
    {&saved_view::center_x, gadget::centre_east, edit_flag::centre_east},
    {&saved_view::center_z, gadget::centre_elevation, edit_flag::centre_elevation},
    {&saved_view::stereo_eye_sep, gadget::stereo_separation, edit_flag::stereo_separation},
    {&saved_view::stereo_focal_dist, gadget::stereo_focal, edit_flag::stereo_focal},
};

// Takes a valid entry, and otherwise falls back to the stored value. An emptied field clears the
// bit in a multi-edit; in a single edit the old value simply comes back.
void vw_edit_get_coord(forms::FI_form* form, edit_session& s, const coordinate_field& f) {
    const std::optional<std::int32_t> value = typed_coordinate(form, f.label);
    const bool width = f.label == gadget::eye_east && !s.main_kind();
    // A width must be positive, so 0 or a negative entry is dropped and the old width is shown
    // again.
    if (value && !(width && *value <= 0)) {
        s.view->*f.value = *value;
        s.set(f.bit, true);
    } else if (s.multi && field_is_empty(form, f.label)) {
        s.set(f.bit, false);
    }
    // Shown after a refusal too, so the field does not keep text that was not stored.
    show_coordinate(form, s, f.label, f.bit, s.view->*f.value);
    // Clipping planes on an axis are worked out from the eye and the centre, so their fields must
    // follow a change of either. The two stereo distances play no part in that.
    if (f.value != &saved_view::stereo_eye_sep && f.value != &saved_view::stereo_focal_dist)
        vw_edit_show_clips(form, s);
}

// Handles four entries: "none", an empty field, a valid number and a refused one. In each case the
// stored values are shown again at the end.
void vw_edit_get_clip(forms::FI_form* form, edit_session& s, int label) {
    const bool is_near = label == gadget::near_clip;
    std::int32_t& value = is_near ? s.view->near_clip : s.view->far_clip;
    const std::uint32_t bit = is_near ? edit_flag::near_clip : edit_flag::far_clip;
    const std::uint8_t none_flag = is_near ? view_list_flag::near_none : view_list_flag::far_none;
    const std::string text = field_text(form, label);
    if (equals_none(text)) {
        value = 0;
        s.set(bit, true);
        // The merged view needs the flag because a 0 in it could also be a typed axis position. A
        // single edit stores a real distance, where 0 is enough.
        if (s.multi) s.view->list_flags |= none_flag;
    } else if (trim_blanks(text).empty()) {
        // In a single edit an empty field changes nothing, and the old value reappears.
        if (s.multi) s.set(bit, false);
    } else if (std::optional<std::int32_t> typed = typed_coordinate(form, label)) {
        const bool eye_reference = s.reference == clip_reference_eye;
        // A distance from the eye cannot be negative, but an axis position can. A typed 0 from the
        // eye is accepted and means no clipping.
        const bool valid = eye_reference ? (*typed > 0 || begins_with_zero(text)) : true;
        if (valid) {
            if (s.multi) {
                // Kept as typed, since each view has its own eye. vw_multi_apply_to turns it into
                // a distance per view, using the reference in force at the end.
                value = *typed;
                s.view->list_flags =
                    std::uint8_t(eye_reference && *typed == 0 ? s.view->list_flags | none_flag
                                                              : s.view->list_flags & ~none_flag);
            } else {
                // The view stores distances from the eye. With the eye at elevation 1000 looking
                // down, a typed elevation of 700 is stored as 300. A plane behind the eye gives 0
                // and then shows as "none".
                value = eye_reference ? *typed : clip_distance_from_reference(*s.view, s.reference, *typed);
            }
            s.set(bit, true);
        }
    }
    vw_edit_show_clips(form, s);
}

// The two callbacks let one routine serve both integer and float members: store writes an accepted
// number and shown reads back what the view now holds. A refused entry is replaced by the stored
// value, while an emptied field in a multi-edit clears the bit.
void take_integer(forms::FI_form* form, edit_session& s, int label, std::uint32_t bit, long low, long high,
                  const std::function<void(long)>& store, const std::function<long()>& shown) {
    if (std::optional<long> v = typed_integer(form, label, low, high)) {
        store(*v);
        s.set(bit, true);
    } else if (s.multi && field_is_empty(form, label)) {
        s.set(bit, false);
    }
    show_int(form, s, label, bit, shown());
}

// Takes a whole number of any size and folds it into -180 to 180, so a typed 270 is stored and
// shown as -90.
void take_angle(forms::FI_form* form, edit_session& s, int label, std::uint32_t bit, float& angle) {
    const std::optional<double> v = field_number(form, label);
    if (v && std::isfinite(*v) && std::floor(*v) == *v) {
        angle = float(angle_normalize(*v));
        s.set(bit, true);
    } else if (s.multi && field_is_empty(form, label)) {
        s.set(bit, false);
    }
    show_int(form, s, label, bit, std::lround(angle));
}

// The upper limit is inclusive. low_open says whether the lower limit itself is refused, as for
// the aspect ratio, where 0 is not allowed, unlike brightness, where it is.
void take_real(forms::FI_form* form, edit_session& s, int label, std::uint32_t bit, float& value, double low,
               double high, bool low_open) {
    const std::optional<double> v = field_number(form, label);
    if (v && std::isfinite(*v) && (low_open ? *v > low : *v >= low) && *v <= high) {
        value = float(*v);
        s.set(bit, true);
    } else if (s.multi && field_is_empty(form, label)) {
        s.set(bit, false);
    }
    show_real(form, s, label, bit, value);
}

// A check box: three states in the multi-edit, where state 2 means "not set".
void take_check(forms::FI_form* form, edit_session& s, int label, std::uint32_t bit, std::uint8_t& value) {
    const int state = gadget_state(form, label);
    // In the unset state the stored value is left alone and only the bit is cleared.
    if (s.multi && state == three_state_unset) {
        s.set(bit, false);
        return;
    }
    value = std::uint8_t(state ? 1 : 0);
    s.set(bit, true);
}

// Switching the reference of the sun angles converts the angles as well, so that the sun keeps its
// direction for the view's eye and centre.
void take_sun_north(forms::FI_form* form, edit_session& s) {
    const int state = gadget_state(form, gadget::sun_north);
    if (s.multi && state == three_state_unset) {
        s.set(edit_flag::sun_north, false);
        return;
    }
    const bool now = state != 0;
    if (now != (s.view->sun_north != 0)) {
        // The conversion must come before sun_north is overwritten, because it is told the old
        // state. It runs only on a real change; a second run for the same state would turn the sun
        // again.
        vw_sun_convert_north(*s.view, s.view->sun_north != 0);
        show_int(form, s, gadget::sun_horizontal, edit_flag::sun_horizontal,
                 std::lround(s.view->sun_horiz_angle));
        show_int(form, s, gadget::sun_vertical, edit_flag::sun_vertical, std::lround(s.view->sun_vert_angle));
    }
    s.view->sun_north = now ? 1 : 0;
    s.set(edit_flag::sun_north, true);
}

// In a multi-edit the list starts with a blank row that means "leave the quality alone".
void take_quality(forms::FI_form* form, edit_session& s) {
    int row = field_list_row(form, gadget::quality);
    if (s.multi) {
        // Row 0 clears the bit. The rows after it are one too high, so row 3 becomes quality 2,
        // "Coarse Facets".
        if (row == 0) {
            s.set(edit_flag::quality, false);
            return;
        }
        row -= 1;
    }
    // Also catches a list without a usable row; the stored quality then stays as it was.
    if (row < 0 || row > 3) return;
    s.view->display_quality = std::uint8_t(row);
    s.set(edit_flag::quality, true);
}

void edit_background(forms::FI_form* form, edit_session& s) {
    std::uint32_t chosen = s.view->backgrnd_color;
    if (vw_background_form_open(s.view->backgrnd_color, chosen) == 1) {
        s.view->backgrnd_color = chosen;
        // In a single edit the bit is already on and the form shows a plain caption. Here a chosen
        // colour also ticks the check and allows it to be ticked again later.
        if (s.multi) {
            s.set(edit_flag::background, true);
            s.background_defined = true;
            forms::FIgad_set_state(form, gadget::background_check, 1);
        }
    }
    vw_edit_paint_colour(form, s);
}

// Does nothing when no levels form is installed, and changes nothing when that form reports no
// acceptance.
void vw_edit_levels(forms::FI_form* form, edit_session& s) {
    const view_forms_hooks& hooks = view_forms();
    if (!hooks.levels_form) return;
    // The view holds only an index to a level set, so the set is expanded into two full arrays for
    // the levels form to edit.
    std::vector<std::uint32_t> low(view_file_mapping_size), high(view_file_mapping_size);
    level_set_expand(s.view->levels, low, high);
    if (!hooks.levels_form(s.kind, low, high)) return;
    // The edited arrays go back through a lookup, so an equal set that already exists is used
    // again and a new one is added only if needed.
    s.view->levels = level_set_find_or_add(low, high);
    s.levels_made = s.view->levels;
    s.set(edit_flag::levels, true);
    s.levels_defined = true;
    if (s.multi) forms::FIgad_set_state(form, gadget::levels_check, 1);
}

bool name_taken(const edit_session& s, std::string_view name) {
    // Without a group there is nothing to compare with, and a negative index must not reach the
    // lookup.
    return s.group_index >= 0 && vw_view_find(s.group_index, name).has_value();
}

// Ends the form only when the entries can stand. A refused name shows a message and leaves done at
// 0, so the user can correct it.
void accept(forms::FI_form* form, edit_session& s) {
    // The name field is not used in these two cases, so the checks on it would have no meaning.
    if (s.mode == view_edit_main_settings || s.multi) {
        s.done = 1;
        return;
    }
    // The view file keeps a name without its outer blanks, so that is the name the view gets.
    const std::string name(trim_blanks(field_text(form, gadget::name)));
    if (name.empty()) {
        form_error("        No view name specified.");
        return;
    }
    // Checked only when adding, since an existing view would find its own name in the group.
    if (s.mode == view_edit_add && name_taken(s, name)) {
        form_error("       View name must be unique.");
        return;
    }
    s.view->name = name;
    s.done = 1;
}

// The rules shared by the single and the multi-edit; false for a label they do not handle.
bool common_gadget(forms::FI_form* form, edit_session& s, int label) {
    // Returning here keeps the coordinate labels out of the switch below.
    for (const coordinate_field& f : coordinate_fields) {
        if (f.label == label) {
            vw_edit_get_coord(form, s, f);
            return true;
        }
    }
    saved_view& v = *s.view;
    switch (label) {
    case gadget_accept:
        accept(form, s);
        return true;
    case gadget_cancel:
        s.done = -1;
        return true;
    case gadget::frame:
        // The callbacks refer to v in the session's view and are used only during this call, so
        // capturing by reference is enough.
        take_integer(
            form, s, label, edit_flag::frame, 0, saved_view_frame_max,
            [&](long x) { v.num = std::int32_t(x); }, [&] { return long(v.num); });
        return true;
    case gadget::near_clip:
    case gadget::far_clip:
        vw_edit_get_clip(form, s, label);
        return true;
    case gadget::shaded:
        take_check(form, s, label, edit_flag::shaded, v.view_shaded);
        return true;
    case gadget::tags:
        take_check(form, s, label, edit_flag::tags, v.tags_displayed);
        return true;
    case gadget::active_tag_only:
        take_check(form, s, label, edit_flag::active_tag_only, v.active_tag_only);
        return true;
    case gadget::sun_north:
        take_sun_north(form, s);
        return true;
    case gadget::quality:
        take_quality(form, s);
        return true;
    case gadget::cone_angle:
        take_integer(
            form, s, label, edit_flag::cone_angle, long(saved_view_cone_min), long(saved_view_cone_max),
            [&](long x) { v.persp_angle = float(x); }, [&] { return std::lround(v.persp_angle); });
        return true;
    case gadget::ambient:
        take_integer(
            form, s, label, edit_flag::ambient, 0, 100, [&](long x) { v.ambient = float(x); },
            [&] { return std::lround(v.ambient); });
        return true;
    case gadget::sun_horizontal:
        take_angle(form, s, label, edit_flag::sun_horizontal, v.sun_horiz_angle);
        return true;
    case gadget::sun_vertical:
        take_angle(form, s, label, edit_flag::sun_vertical, v.sun_vert_angle);
        return true;
    case gadget::aspect:
        // The upper limit of 1e30 keeps the number within the range of the float member it is
        // stored in.
        take_real(form, s, label, edit_flag::aspect, v.aspect_h_to_v, 0, 1e30, true);
        return true;
    case gadget::brightness:
        take_real(form, s, label, edit_flag::brightness, v.brightness, 0, 10, false);
        return true;
    case gadget::background_edit:
        edit_background(form, s);
        return true;
    case gadget::levels_edit:
        vw_edit_levels(form, s);
        return true;
    default:
        return false;
    }
}

// Handles the labels whose rules differ from the multi-edit; common_gadget gets the first chance
// at every label.
void single_gadget(forms::FI_form* form, edit_session& s, int label) {
    if (common_gadget(form, s, label)) return;
    if (label == gadget::name) {
        const std::string name = field_text(form, gadget::name);
        // Stored as typed. accept trims the outer blanks and writes the final name.
        if (name != s.view->name) s.view->name = name;
    } else if (label == gadget::reference) {
        const int row = field_list_row(form, gadget::reference);
        // Only the display changes with the reference. The stored distances from the eye stay as
        // they are, so switching back and forth loses nothing.
        if (row >= 0) s.reference = row;
        vw_edit_show_clips(form, s);
    }
}

// The description is taken here as it is entered, because its bit has to follow the text. The
// single edit reads it once, after the form has closed.
void multi_gadget(forms::FI_form* form, edit_session& s, int label) {
    if (common_gadget(form, s, label)) return;
    switch (label) {
    case gadget::reference: {
        const int row = field_list_row(form, gadget::reference);
        if (row >= 0 && row != s.reference) {
            s.reference = row;
            // A merged number belongs to the old reference: 300 from the eye is not elevation 300.
            // The fields are therefore blanked and must be typed again. "None" means the same for
            // every reference and is kept.
            if (!(s.view->list_flags & view_list_flag::near_none)) s.set(edit_flag::near_clip, false);
            if (!(s.view->list_flags & view_list_flag::far_none)) s.set(edit_flag::far_clip, false);
        }
        vw_edit_show_clips(form, s);
        break;
    }
    case gadget::background_check:
        // Ticking the check without a common or chosen colour would apply a placeholder colour to
        // all the views, so the tick is refused and taken back.
        if (gadget_state(form, label) && !s.background_defined) {
            form_error("    Must define a background color.");
            forms::FIgad_set_state(form, label, 0);
        } else {
            s.set(edit_flag::background, gadget_state(form, label) != 0);
        }
        break;
    case gadget::levels_check:
        if (gadget_state(form, label) && !s.levels_defined) {
            form_error("     Must define level settings.");
            forms::FIgad_set_state(form, label, 0);
        } else {
            // Unticking clears only the bit. The merged level set stays in place, so ticking again
            // brings it back.
            s.set(edit_flag::levels, gadget_state(form, label) != 0);
        }
        break;
    case gadget::description: {
        s.view->comment = field_rows_to_text(form, gadget::description);
        // An empty text clears the bit, so the views keep their own descriptions and a multi-edit
        // cannot blank them.
        s.set(edit_flag::description, !s.view->comment.empty());
        break;
    }
    default:
        break;
    }
}

// The routine keeps a reference to the session, so the form must be destroyed before the session
// goes out of scope. Both open functions do this.
void install_swatch_painter(forms::FI_form* form, const edit_session& s) {
    forms::FIf_set_window_event_routine(form, [&s](int, int code, forms::FI_form* f) {
        if (code == forms::FI_EV_AREA_REDRAWN || code == forms::FI_EV_DRAWN) vw_edit_paint_colour(f, s);
    });
}

// An index outside the group list, including -1, is treated as a main view.
int group_kind(int group_index) {
    const auto& groups = vw_data().groups;
    if (group_index < 0 || group_index >= int(groups.size())) return view_kind_main;
    return groups[std::size_t(group_index)]->kind;
}

} // namespace

// ---- Computations ------------------------------------------------------------------------------------

double angle_normalize(double x) {
    // Works on the absolute value and puts the sign back at the end. The result lies in -180 to
    // 180 with both ends possible: 270 gives -90, -270 gives 90, 725 gives 5, and 180 and -180
    // stay as they are.
    double result = std::fabs(x);
    if (result > 360) result = std::fmod(result, 360);
    if (result > 180) return x >= 0 ? result - 360 : 360 - result;
    return x < 0 ? -result : result;
}

// Recomputes the sun angles when their reference changes. old_state is the sun_north value before
// the change, and it picks the direction: true adds the view's offsets, false takes them away, so
// two opposite calls restore the angles apart from folding and rounding.
void vw_sun_convert_north(saved_view& view, bool old_state) {
    const double dx = double(view.center_x) - view.eye_x;
    const double dy = double(view.center_y) - view.eye_y;
    const double dz = double(view.center_z) - view.eye_z;
    const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
    const double degrees = 180.0 / std::numbers::pi;
    // The arguments are swapped against the usual order so that the angle runs clockwise from
    // north: 0 looking north, 90 looking east. A view straight up or down has no azimuth, and 0 is
    // used.
    const double azimuth = dx == 0 && dy == 0 ? 0.0 : std::atan2(dx, dy) * degrees;
    // An eye that coincides with the centre would divide by zero, so it counts as level. The clamp
    // keeps rounding from pushing the ratio outside the domain of asin.
    const double elevation = length > 0 ? std::asin(std::clamp(dz / length, -1.0, 1.0)) * degrees : 0.0;
    double horizontal = view.sun_horiz_angle, vertical = view.sun_vert_angle;
    if (old_state) {
        // For a view looking east the offset is 90 - 180 = -90, so a horizontal angle of 30
        // becomes -60. The opposite branch turns -60 back into 30.
        horizontal += azimuth - 180;
        vertical += elevation;
    } else {
        horizontal -= azimuth - 180;
        vertical -= elevation;
    }
    view.sun_horiz_angle = float(angle_normalize(horizontal));
    view.sun_vert_angle = float(angle_normalize(vertical));
}

// Turns a position on an axis into a distance from the eye along that axis. With the eye at 1000
// and the centre at 200, position 700 gives 300. With the eye at 100 and the centre at 500,
// position 250 gives 150. A position behind the eye gives 0.
std::int32_t clip_distance_from_reference(const saved_view& view, int reference, std::int32_t value) {
    if (reference == clip_reference_eye) return value;
    const std::int64_t eye = eye_on_axis(view, reference);
    // Taken in 64 bits, because the difference of two 32-bit coordinates can overflow 32 bits.
    const std::int64_t d = eye - value;
    // An eye level with the centre on this axis counts as looking up it. clip_shown_for_reference
    // uses the same test, and the two must agree for a shown value to read back unchanged.
    const bool looks_up_axis = std::int64_t(centre_on_axis(view, reference)) - eye >= 0;
    std::int64_t distance = 0;
    if (looks_up_axis)
        distance = d < 0 ? -d : 0;
    else
        distance = d > 0 ? d : 0;
    return std::int32_t(std::min<std::int64_t>(distance, std::numeric_limits<std::int32_t>::max()));
}

// The reverse of clip_distance_from_reference for planes in front of the eye: eye 1000, centre 200
// and distance 300 give position 700. The result is held within 32 bits. A distance of 0 would
// give the eye's own position, so show_clip handles "none" before calling this.
std::int32_t clip_shown_for_reference(const saved_view& view, int reference, std::int32_t distance) {
    if (reference == clip_reference_eye) return distance;
    const std::int64_t eye = eye_on_axis(view, reference);
    const bool looks_up_axis = std::int64_t(centre_on_axis(view, reference)) - eye >= 0;
    const std::int64_t plane = looks_up_axis ? eye + distance : eye - distance;
    return std::int32_t(std::clamp<std::int64_t>(plane, std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max()));
}

// Starts from a copy of the first view and compares each later view with it. A field's bit is
// cleared once one view differs, and no later match sets it again. Frames 3, 3 and 5 therefore
// leave the frame field blank, while a single view keeps the flags it started with.
multi_merge_result vw_multi_merge(const std::vector<saved_view*>& views, int kind) {
    multi_merge_result r;
    if (views.empty()) return r;
    vw_view_copy_into(r.merged, *views.front());
    saved_view& m = r.merged;
    const auto differ = [&](std::uint32_t bit, bool different) {
        if (different) r.flags &= ~bit;
    };
    for (std::size_t i = 1; i < views.size(); ++i) {
        const saved_view& v = *views[i];
        differ(edit_flag::frame, v.num != m.num);
        // An empty description on either side counts as different, so the bit survives the
        // comparison only when the views share a real text. The merged text is emptied at the
        // first difference, so none of it is applied by accident.
        if (v.comment != m.comment || v.comment.empty() || m.comment.empty()) {
            if (r.flags & edit_flag::description) m.comment.clear();
            r.flags &= ~edit_flag::description;
        }
        differ(edit_flag::eye_east, v.eye_x != m.eye_x);
        differ(edit_flag::centre_north, v.center_y != m.center_y);
        differ(edit_flag::centre_east, v.center_x != m.center_x);
        differ(edit_flag::centre_elevation, v.center_z != m.center_z);
        // For other kinds the main view bits stay as they were, although nothing was compared.
        // vw_multi_apply_to tests the kind in the same way, so a field moved in or out of this
        // block must be moved there too.
        if (kind == view_kind_main) {
            differ(edit_flag::eye_north, v.eye_y != m.eye_y);
            differ(edit_flag::eye_elevation, v.eye_z != m.eye_z);
            differ(edit_flag::shaded, v.view_shaded != m.view_shaded);
            differ(edit_flag::tags, v.tags_displayed != m.tags_displayed);
            differ(edit_flag::quality, v.display_quality != m.display_quality);
            differ(edit_flag::cone_angle, v.persp_angle != m.persp_angle);
            differ(edit_flag::sun_horizontal, v.sun_horiz_angle != m.sun_horiz_angle);
            differ(edit_flag::sun_vertical, v.sun_vert_angle != m.sun_vert_angle);
            differ(edit_flag::sun_north, v.sun_north != m.sun_north);
            differ(edit_flag::ambient, v.ambient != m.ambient);
            differ(edit_flag::brightness, v.brightness != m.brightness);
            differ(edit_flag::aspect, v.aspect_h_to_v != m.aspect_h_to_v);
            differ(edit_flag::active_tag_only, v.active_tag_only != m.active_tag_only);
            differ(edit_flag::near_clip, v.near_clip != m.near_clip);
            differ(edit_flag::far_clip, v.far_clip != m.far_clip);
            // After the first difference the merged colour is only a placeholder, so further
            // comparisons with it are skipped.
            if (v.backgrnd_color != m.backgrnd_color && r.background_defined) {
                r.flags &= ~edit_flag::background;
                m.backgrnd_color = 0;
                r.background_defined = false;
            }
            differ(edit_flag::stereo_separation, v.stereo_eye_sep != m.stereo_eye_sep);
            differ(edit_flag::stereo_focal, v.stereo_focal_dist != m.stereo_focal_dist);
        }
        // Views can share level settings whatever their kind, so this stands outside the block for
        // main views.
        if (v.levels != m.levels && r.levels_defined) {
            r.flags &= ~edit_flag::levels;
            m.levels = -1;
            r.levels_defined = false;
        }
    }
    // The flags copied from the first view are dropped, because in the merged view they record
    // whether the clipping entries mean "none". They start out set only where the views agree on a
    // distance of 0.
    m.list_flags = 0;
    if ((r.flags & edit_flag::near_clip) && m.near_clip == 0) m.list_flags |= view_list_flag::near_none;
    if ((r.flags & edit_flag::far_clip) && m.far_clip == 0) m.list_flags |= view_list_flag::far_none;
    return r;
}

// Copies the fields whose bits are set and leaves the rest of the target alone. The name is not
// touched.
void vw_multi_apply_to(saved_view& t, const saved_view& m, std::uint32_t flags, int kind, int reference) {
    const auto set = [&](std::uint32_t bit) { return (flags & bit) != 0; };
    if (set(edit_flag::frame)) t.num = m.num;
    if (set(edit_flag::description)) t.comment = m.comment;
    // The eye and centre must be copied before the clipping values, because
    // clip_distance_from_reference works from the target's position. In the other order the
    // distances would be measured from the old eye.
    if (set(edit_flag::eye_east)) t.eye_x = m.eye_x;
    if (set(edit_flag::centre_north)) t.center_y = m.center_y;
    if (set(edit_flag::centre_east)) t.center_x = m.center_x;
    if (set(edit_flag::centre_elevation)) t.center_z = m.center_z;
    if (kind == view_kind_main) {
        if (set(edit_flag::eye_north)) t.eye_y = m.eye_y;
        if (set(edit_flag::eye_elevation)) t.eye_z = m.eye_z;
        if (set(edit_flag::shaded)) t.view_shaded = m.view_shaded;
        if (set(edit_flag::tags)) t.tags_displayed = m.tags_displayed;
        if (set(edit_flag::quality)) t.display_quality = m.display_quality;
        if (set(edit_flag::cone_angle)) t.persp_angle = m.persp_angle;
        if (set(edit_flag::sun_horizontal)) t.sun_horiz_angle = m.sun_horiz_angle;
        if (set(edit_flag::sun_vertical)) t.sun_vert_angle = m.sun_vert_angle;
        if (set(edit_flag::sun_north)) t.sun_north = m.sun_north;
        if (set(edit_flag::ambient)) t.ambient = m.ambient;
        if (set(edit_flag::brightness)) t.brightness = m.brightness;
        if (set(edit_flag::aspect)) t.aspect_h_to_v = m.aspect_h_to_v;
        if (set(edit_flag::active_tag_only)) t.active_tag_only = m.active_tag_only;
        // Clipping entries were typed for the reference; each view turns them into its own distance.
        if (set(edit_flag::near_clip))
            t.near_clip = (m.list_flags & view_list_flag::near_none)
                              ? 0
                              : clip_distance_from_reference(t, reference, m.near_clip);
        // The flag is tested first because a 0 without it may be a real axis position that needs
        // converting.
        if (set(edit_flag::far_clip))
            t.far_clip = (m.list_flags & view_list_flag::far_none)
                             ? 0
                             : clip_distance_from_reference(t, reference, m.far_clip);
        if (set(edit_flag::background)) t.backgrnd_color = m.backgrnd_color;
        if (set(edit_flag::stereo_separation)) t.stereo_eye_sep = m.stereo_eye_sep;
        if (set(edit_flag::stereo_focal)) t.stereo_focal_dist = m.stereo_focal_dist;
    }
    if (set(edit_flag::levels)) t.levels = m.levels;
}

// ---- Opening -----------------------------------------------------------------------------------------

int vw_edit_form_open(saved_view& view, int mode, int group_index) {
    edit_session s;
    s.view = &view;
    s.mode = mode;
    s.group_index = group_index;
    // The main settings are always edited as a main view, whatever the group index says.
    s.kind = mode == view_edit_main_settings ? view_kind_main : group_kind(group_index);
    forms::FI_form* form =
        form_create(view_edit_form_label, "vwedit.frm",
                    [&s](int, int label, double, forms::FI_form* f) { single_gadget(f, s, label); });
    if (!form) return -2;
    install_swatch_painter(form, s);
    vw_edit_form_show(form, s);
    adapt_to_kind_and_mode(form, s);
    pn::display_form_front(form);
    // A new view needs a name before it can be accepted, so entry starts in that field.
    if (mode == view_edit_add) forms::FIgad_start_entry(form, gadget::name);
    vw_edit_paint_colour(form, s);
    form_run_modal(form, s.done);
    // The description has no handler in a single edit, so it is read here, after acceptance and
    // before the form is destroyed.
    if (s.done == 1 && mode != view_edit_main_settings) {
        const std::string text = field_rows_to_text(form, gadget::description);
        if (text != view.comment) view.comment = text;
    }
    // Destroyed while the session still exists, since the form's callbacks refer to it.
    forms::FIf_destroy(form);
    return s.done;
}

namespace {

// Adds what only the multi-edit needs, on top of the filled and adapted form: the title with the
// count, and checks in place of the background and levels captions. Those checks show whether the
// value will be applied.
void vw_multi_form_show(forms::FI_form* form, edit_session& s, int count) {
    forms::FIgad_highlight(form, gadget::name);
    forms::FIgad_highlight(form, gadget::name_label);
    forms::FIgad_set_text(form, gadget::title, base::format("Multi-Edit %d Views", count));
    forms::FIgad_hide(form, gadget::background_caption);
    forms::FIgad_set_state(form, gadget::background_check, s.has(edit_flag::background) ? 1 : 0);
    forms::FIgad_show(form, gadget::background_check);
    forms::FIgad_hide(form, gadget::levels_caption);
    forms::FIgad_set_state(form, gadget::levels_check, s.has(edit_flag::levels) ? 1 : 0);
    forms::FIgad_show(form, gadget::levels_check);
    shift_line(form, gadget::background_line, background_check_shift);
    shift_line(form, gadget::levels_line, levels_check_shift);
    // The leading blank row stands for "leave unchanged" and is the reason take_quality subtracts
    // one.
    std::vector<std::string> rows{""};
    for (std::string_view row : quality_rows)
        rows.emplace_back(row);
    set_field_list(form, gadget::quality, rows);
    for (int label : {gadget::shaded, gadget::tags, gadget::active_tag_only, gadget::sun_north})
        forms::FIgad_set_justification(form, label, justification_three_state);
    if (s.main_kind()) {
        // The checks are shown again now that they have been switched to three states.
        show_check(form, s, gadget::shaded, edit_flag::shaded, s.view->view_shaded);
        show_check(form, s, gadget::tags, edit_flag::tags, s.view->tags_displayed);
        show_check(form, s, gadget::active_tag_only, edit_flag::active_tag_only, s.view->active_tag_only);
        show_check(form, s, gadget::sun_north, edit_flag::sun_north, s.view->sun_north);
    }
}

} // namespace

// Edits the merged view and writes to the given views only after acceptance, so a cancel leaves
// them unchanged. Returns 0 for an empty list, and otherwise the same answers as
// vw_edit_form_open.
int vw_multi_edit_form_open(const std::vector<saved_view*>& views, int group_index, int& levels_made) {
    levels_made = -1;
    if (views.empty()) return 0;
    edit_session s;
    s.multi = true;
    s.group_index = group_index;
    s.kind = group_kind(group_index);
    // The session points into this result, so it must stay alive until the changes have been
    // applied.
    multi_merge_result merge = vw_multi_merge(views, s.kind);
    s.view = &merge.merged;
    s.flags = merge.flags;
    s.levels_defined = merge.levels_defined;
    s.background_defined = merge.background_defined;
    forms::FI_form* form =
        form_create(view_edit_form_label, "vwedit.frm",
                    [&s](int, int label, double, forms::FI_form* f) { multi_gadget(f, s, label); });
    if (!form) return -2;
    install_swatch_painter(form, s);
    vw_edit_form_show(form, s);
    adapt_to_kind_and_mode(form, s);
    vw_multi_form_show(form, s, int(views.size()));
    pn::display_form_front(form);
    vw_edit_paint_colour(form, s);
    form_run_modal(form, s.done);
    forms::FIf_destroy(form);
    // Set after a cancel too, so the caller learns of a level set chosen in the form even if no
    // view ended up using it.
    levels_made = s.levels_made;
    // The session's flags are used here, not those of the merge, because the user's entries have
    // switched bits on and off since.
    if (s.done == 1)
        for (saved_view* view : views)
            vw_multi_apply_to(*view, merge.merged, s.flags, s.kind, s.reference);
    return s.done;
}

// Works on a local copy: the main view is captured, edited and recalled only if accepted, so a
// cancel simply drops the copy.
int edit_main() {
    saved_view view;
    view.manips = -1;
    vw_capture(view, 0, true);
    const int answer = vw_edit_form_open(view, view_edit_main_settings, -1);
    if (answer == 1) {
        vw_recall(view, 0, true, recall_bit::all, false);
        const saved_view_hooks& hooks = saved_views().hooks;
        // Both hooks are optional. The overlays are brought up to date before the view itself is
        // updated.
        if (hooks.view_overlays_update) hooks.view_overlays_update(overlays_after_recall);
        if (hooks.view_update) hooks.view_update(0);
    }
    // Done for every answer, and only after the recall, because view.levels may refer to a set
    // added in the form.
    level_sets_free();
    return answer;
}

int cmd_edit_main_view(double) {
    return edit_main();
}
