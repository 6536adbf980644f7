/*
 * Turns the hide, wire, dim, colour and move flags of the display sets into states on the
 * membership records, then into flags and ranges on the objects, and works out which views need a
 * redraw. An edit opens with dset_edit_begin, which copies the sets and clears the change bytes,
 * and closes with dset_edit_commit, which writes the marked copies back. The commit then builds
 * the masks, applies them to the records and refreshes the objects, in that order, as each step
 * reads what the one before left in the shared manip_state.
 */
#include "pn/display_sets/manipulate.hpp"
#include "pn/model/colour_words.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "pn/display_sets/records.hpp"
#include "pn/materials/apply_materials.hpp"
#include "pn/materials/mat_database.hpp"
#include "pn/model/display_object.hpp"
#include "pn/model/found_list.hpp"
#include "pn/model/octree.hpp"
#include "pn/render/camera.hpp"
#include "pn/shapes/tessellate.hpp"

namespace {

/// Transmission above which a recoloured element is redrawn with the whole main view.
constexpr std::uint32_t see_through_min = 51;
constexpr float degrees_to_radians = std::numbers::pi_v<float> / 180;

struct manip_state {
    dset_manip_settings settings;
    dset_manip_hooks hooks;
    dset_masks masks;
    dset_id_set colour_changed_mask{}, move_changed_mask{};
    std::array<std::uint8_t, dset_slot_count> change{};
    bool hide_changed = false, wire_changed = false, dim_changed = false, colour_changed = false,
         move_changed = false;
    // Changes of the defaults themselves. The change bytes do not carry these, so dset_edit_commit
    // finds them by comparing with the values saved when the session began.
    bool main_view_only_changed = false, hide_default_changed = false, wire_default_changed = false,
         dim_default_changed = false;
    bool hide_at_start = false;
};

manip_state& state() {
    static manip_state s;
    return s;
}

/// The lowest id in both sets, or -1.
int lowest_shared(const dset_id_set& a, const dset_id_set& b) {
    // Words and bits are both scanned upwards, so the lowest id wins when a record belongs to
    // several colouring or moving sets. With ids 35 and 70 shared, word 1 has bit 3 set and the
    // answer is 1 * 32 + 3 = 35.
    for (int w = 0; w < dset_id_words; ++w)
        if (std::uint32_t x = a[std::size_t(w)] & b[std::size_t(w)]) return w * 32 + std::countr_zero(x);
    return -1;
}

void build_colour(dset_membership& r, int id) {
    const dset_record* set = dset_get(id);
    if (set && set->material) dset_symbology_from_material(*set->material, r.override_symbology);
}

void build_move(dset_membership& r, int id) {
    if (const dset_record* set = dset_get(id))
        dset_move_matrices(set->dist_delta, set->ang_delta, set->ang_ref_pnt, r.move.transform,
                           r.move.inverse);
}

bool meets_nonempty(const dset_id_set& m) {
    return !dset_ids_empty(m);
}

// Bit v of the mask stands for view v. A view drawn here through the hook is left out of the
// answer, which collects the views still to be redrawn.
void redraw(int views, bool draw, int& answer) {
    auto& h = state().hooks;
    for (int v = 0; v < 3; ++v) {
        if (!(views & (1 << v))) continue;
        if (draw && h.view_update)
            h.view_update(v);
        else
            answer |= 1 << v;
    }
}

void set_gadget(int which) {
    if (state().hooks.gadget_changed) state().hooks.gadget_changed(which);
}

} // namespace

dset_manip_settings& dset_settings() {
    return state().settings;
}
void dset_manip_set_hooks(dset_manip_hooks hooks) {
    state().hooks = std::move(hooks);
}

// The setters store a value and tell the gadget hook, but leave the records alone. Called between
// dset_edit_begin and dset_edit_commit, the difference is found and applied.
void dset_set_main_view_only(int value) {
    state().settings.main_view_only = value;
    set_gadget(22);
}
void dset_set_default_hide(int value) {
    state().settings.default_hide = std::int8_t(value);
    set_gadget(41);
}
void dset_set_default_wire(int value) {
    state().settings.default_wire = std::int8_t(value);
    set_gadget(42);
}
void dset_set_default_dim(int value) {
    state().settings.default_dim = std::int8_t(value);
    set_gadget(43);
}

void dset_move_matrices(const base::Vec3f& delta, const base::Vec3f& angles, const base::Vec3f& ref,
                        move_matrix& forward, move_matrix& inverse) {
    // The side and plan angles are negated, so a positive plan angle turns clockwise seen from +z:
    // with angles.z = 90 the point (1, 0, 0) goes to (0, -1, 0).
    const float a = -angles.x * degrees_to_radians;
    const float b = angles.y * degrees_to_radians;
    const float c = -angles.z * degrees_to_radians;
    const float ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cc = std::cos(c),
                sc = std::sin(c);
    // R = Rx(a) Ry(b) Rz(c)
    const float rx[3][3] = {{1, 0, 0}, {0, ca, -sa}, {0, sa, ca}};
    const float ry[3][3] = {{cb, 0, sb}, {0, 1, 0}, {-sb, 0, cb}};
    const float rz[3][3] = {{cc, -sc, 0}, {sc, cc, 0}, {0, 0, 1}};
    float xy[3][3]{}, r[3][3]{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                xy[i][j] += rx[i][k] * ry[k][j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r[i][j] += xy[i][k] * rz[k][j];
    const float p[3] = {ref.x, ref.y, ref.z};
    const float d[3] = {delta.x, delta.y, delta.z};
    forward = {};
    inverse = {};
    for (int i = 0; i < 3; ++i) {
        float rp = 0, rtpd = 0;
        for (int j = 0; j < 3; ++j) {
            forward[std::size_t(i)][std::size_t(j)] = r[i][j];
            inverse[std::size_t(i)][std::size_t(j)] = r[j][i];
            rp += r[i][j] * p[j];
            rtpd += r[j][i] * (p[j] + d[j]);
        }
        // The constant part of R (p - ref) + ref + delta. With a plan angle of 90, ref (10, 0, 0)
        // and no delta, R ref is (0, -10, 0) and this column is (10, 10, 0), so ref maps onto
        // itself.
        forward[std::size_t(i)][3] = p[i] + d[i] - rp;
        inverse[std::size_t(i)][3] = p[i] - rtpd;
    }
    forward[3][3] = inverse[3][3] = 1;
}

dset_masks dset_current_masks() {
    dset_masks m;
    for (int id = 0; id < dset_slot_count; ++id) {
        const dset_record* r = dset_get(id);
        if (!r) continue;
        if (r->hide) dset_ids_add(m.hide, id);
        if (r->wire) dset_ids_add(m.wire, id);
        if (r->dim) dset_ids_add(m.dim, id);
        if (r->colour_flag) dset_ids_add(m.colour, id);
        if (r->move) dset_ids_add(m.move, id);
    }
    return m;
}

void dset_states_from_masks(dset_membership& r, const dset_masks& m) {
    const auto& s = state().settings;
    // With default_hide 0 a selection shows its members and the records outside it are hidden.
    // Records also get hidden = 1 when no set has the hide flag, so the value counts only while
    // the hide mask is non-empty, which apply_hide_bits tests.
    r.hidden = std::uint8_t(dset_ids_meet(r.ids, m.hide) ? s.default_hide : !s.default_hide);
    r.wireframe = dset_ids_empty(m.wire)
                      ? 0
                      : std::uint8_t(dset_ids_meet(r.ids, m.wire) ? s.default_wire : !s.default_wire);
    r.dim = std::uint8_t(dset_ids_meet(r.ids, m.dim) ? s.default_dim : !s.default_dim);
    const int colour_id = lowest_shared(r.ids, m.colour);
    r.colour_valid = 0;
    // Only the lowest colouring set is looked at: if it has no material the record stays
    // uncoloured, even when a higher set has one.
    if (colour_id >= 0 && dset_get(colour_id)->material) {
        r.colour_valid = 1;
        build_colour(r, colour_id);
    }
    const int move_id = lowest_shared(r.ids, m.move);
    r.move.moved = move_id >= 0;
    if (r.move.moved) build_move(r, move_id);
}

void dset_symbology_from_material(const dset_material& mat, symbology_record& out) {
    symbology_apply_material(mat.values, out);
    symbology_set_material_name(mat.name, out);
}

void dset_rerange(display_object& object) {
    range_method range = object_methods().range[std::size_t(std::uint16_t(object.type))];
    if (!range) range = range_default;
    base::Vec3f lo, hi;
    const dset_membership* r = object.membership;
    range(object, lo, hi, r && r->move.moved ? &r->move.transform : nullptr);
    // The object leaves the tree while low and high still hold its old range, and goes back in
    // under the new one. Without a tree root it gets the range but is not filed.
    rtree_unlink(object);
    object.low = lo;
    object.high = hi;
    if (rtree_node* root = rtree_root()) rtree_insert(root, object, lo, hi, false);
}

std::uint8_t& dset_change_byte(int id) {
    return state().change[std::size_t(id)];
}
void dset_clear_change_bytes() {
    state().change.fill(0);
}

// Has to run after the flags of the live sets have changed and before dset_manip_apply_records. An
// id enters the changed masks only while its set exists, so sets are reapplied before they are
// freed.
void dset_manip_build_masks() {
    auto& s = state();
    s.masks = dset_current_masks();
    s.colour_changed_mask = {};
    s.move_changed_mask = {};
    for (int id = 0; id < dset_slot_count; ++id) {
        if (!dset_get(id)) continue;
        const std::uint8_t c = s.change[std::size_t(id)];
        if (c & (dset_changed::material | dset_changed::colour)) dset_ids_add(s.colour_changed_mask, id);
        if (c & (dset_changed::move_values | dset_changed::move)) dset_ids_add(s.move_changed_mask, id);
    }
    std::uint8_t any = 0;
    for (std::uint8_t c : s.change)
        any |= c;
    s.hide_changed = any & dset_changed::hide;
    s.wire_changed = any & dset_changed::wire;
    s.dim_changed = any & dset_changed::dim;
    s.colour_changed = any & (dset_changed::material | dset_changed::colour);
    s.move_changed = any & (dset_changed::move_values | dset_changed::move);
}

// Hide, wire and dim are worked out in two steps: first the value for a record outside the
// selection, then the default itself for records that meet the mask. Say set 3 newly gets the hide
// flag and default_hide is 0: a record in sets 3 and 5 is first given 1 and then 0, while one in
// set 5 alone stays at 1.
void dset_manip_apply_records() {
    auto& s = state();
    const auto& d = s.settings;
    bool move_touched_any = false;
    for (int i = 0; i < dset_membership_count(); ++i) {
        dset_membership& r = dset_membership_at(i);
        if (r.use_count == 0) continue;
        r.change_bits = 0;
        bool hide_recomputed = true, wire_recomputed = true, dim_recomputed = true;
        // A changed flag means the state is worked out anew. A changed default alone swaps members
        // and non-members, so turning the old value over is enough. With neither, the record keeps
        // its state.
        if (s.hide_changed)
            r.hidden = d.default_hide == 0;
        else if (s.hide_default_changed)
            r.hidden = !r.hidden;
        else
            hide_recomputed = false;
        if (dset_ids_empty(s.masks.wire)) {
            r.wireframe = 0;
            wire_recomputed = false;
        } else if (s.wire_changed) {
            r.wireframe = d.default_wire == 0;
        } else if (s.wire_default_changed) {
            r.wireframe = !r.wireframe;
        } else {
            wire_recomputed = false;
        }
        if (s.dim_changed)
            r.dim = d.default_dim == 0;
        else if (s.dim_default_changed)
            r.dim = !r.dim;
        else
            dim_recomputed = false;
        // The mark is taken from each record in use, and those still in a colouring or moving set
        // get it back below. That is how a record loses its colour or move when its set drops the
        // flag.
        if (s.colour_changed) r.colour_valid = 0;
        if (s.move_changed) r.move.moved = 0;

        if (hide_recomputed && dset_ids_meet(r.ids, s.masks.hide)) r.hidden = std::uint8_t(d.default_hide);
        if (wire_recomputed && dset_ids_meet(r.ids, s.masks.wire)) r.wireframe = std::uint8_t(d.default_wire);
        if (dim_recomputed && dset_ids_meet(r.ids, s.masks.dim)) r.dim = std::uint8_t(d.default_dim);

        const bool colour_touched = dset_ids_meet(r.ids, s.colour_changed_mask);
        int colour_id = -1;
        if (s.colour_changed) {
            colour_id = lowest_shared(r.ids, s.masks.colour);
            if (colour_id >= 0) r.colour_valid = 1;
        }
        const bool move_touched = dset_ids_meet(r.ids, s.move_changed_mask);
        int move_id = -1;
        if (s.move_changed) {
            move_id = lowest_shared(r.ids, s.masks.move);
            if (move_id >= 0) r.move.moved = 1;
        }
        if (colour_touched) {
            r.change_bits |= dset_change::colour;
            if (r.colour_valid) {
                const dset_record* set = dset_get(colour_id);
                if (set && set->material)
                    build_colour(r, colour_id);
                else
                    r.colour_valid = 0; // a "c" flag without a material colours nothing
            }
        }
        // The bit is also set on records that no longer move, because their objects must be ranged
        // again without a transform.
        if (move_touched) {
            r.change_bits |= dset_change::move;
            move_touched_any = true;
            if (r.move.moved) build_move(r, move_id);
        }
    }
    if (move_touched_any && s.hooks.moving && s.hooks.moving() && s.hooks.end_moving) s.hooks.end_moving();
}

namespace {

std::uint16_t hide_bits() {
    return std::uint16_t(object_flag::dset_hidden_main |
                         (state().settings.main_view_only
                              ? 0
                              : object_flag::dset_hidden_plan | object_flag::dset_hidden_elevation));
}
constexpr std::uint16_t all_hide_bits =
    object_flag::dset_hidden_main | object_flag::dset_hidden_plan | object_flag::dset_hidden_elevation;

void set_view_states() {
    auto& s = state();
    auto& d = s.settings;
    d.wire_state = dset_ids_empty(s.masks.wire) ? 1 : d.default_wire;
    d.dim_state = dset_ids_empty(s.masks.dim) ? 0 : (d.default_dim == 1 ? 1 : 2);
    d.any_moved = !dset_ids_empty(s.masks.move);
    camera_globals().dset_dim_state = d.dim_state;
}

void apply_hide_bits() {
    const bool hiding = meets_nonempty(state().masks.hide);
    const std::uint16_t member_bits = hiding ? hide_bits() : 0;
    // Objects without a record are in no selection, so they are hidden only if some set has the
    // hide flag and the default is to show. With no hiding set both values are 0 and the loop just
    // clears.
    const std::uint16_t outside_bits = hiding && state().settings.default_hide == 0 ? member_bits : 0;
    objects_for_each([&](display_object& o) {
        if (o.type == obj_pntag) return 0;
        o.flags &= std::uint16_t(~all_hide_bits);
        if (o.membership)
            o.flags |= o.membership->hidden ? member_bits : 0;
        else
            o.flags |= outside_bits;
        return 0;
    });
}

void rerange_moved_records() {
    // Objects are collected first and ranged afterwards, because dset_rerange takes them out of
    // the tree and files them again, which is kept out of the walk.
    found_chain scratch;
    objects_for_each([&](display_object& o) {
        if (o.membership && (o.membership->change_bits & dset_change::move) && o.type != obj_pntag)
            scratch.add(&o);
        return 0;
    });
    scratch.for_each([](void* e) { dset_rerange(*static_cast<display_object*>(e)); });
}

bool recolour_needs_full_main() {
    if (tessellation_globals().texture_display) return true;
    bool see_through = false;
    objects_for_each([&](display_object& o) {
        if (!o.membership || !(o.membership->change_bits & dset_change::colour)) return 0;
        // The symbology tested is the one that applies from now on: the override, or the object's
        // own if the colour was taken away. A transparency of 51 already counts, 50 does not.
        const symbology_record* sym =
            o.membership->colour_valid ? &o.membership->override_symbology : o.symbology.get();
        if (sym && material_word::transparency(sym->material_word) >= see_through_min) see_through = true;
        return see_through ? 1 : 0;
    });
    return see_through;
}

} // namespace

int dset_manip_refresh(bool draw) {
    auto& s = state();
    const auto& d = s.settings;
    set_view_states();
    const bool hiding = meets_nonempty(s.masks.hide);
    if (s.main_view_only_changed || s.hide_changed || (s.hide_default_changed && hiding)) apply_hide_bits();
    if (s.move_changed) rerange_moved_records();

    int full = 0;
    // A change of main_view_only is not among the causes, as hide_bits includes the main view
    // either way. Changed defaults count only if a set uses them, and a colour change only if
    // texture display or a see-through object rules out a partial redraw.
    const bool main_full = s.hide_changed || s.wire_changed || s.dim_changed || s.move_changed ||
                           (s.hide_default_changed && hiding) ||
                           (s.wire_default_changed && meets_nonempty(s.masks.wire)) ||
                           (s.dim_default_changed && meets_nonempty(s.masks.dim)) ||
                           (s.colour_changed && recolour_needs_full_main());
    if (main_full) full |= dset_view::main;
    bool side_full = s.move_changed;
    // Removing the last hide flag must redraw plan and elevation too, hence hide_changed is taken
    // without testing hiding. If main_view_only was switched off in the same edit and nothing
    // hides any more, they already showed everything. When hiding has just been limited to the
    // main view, they are redrawn if a set was hiding at the start, to bring its objects back.
    if (!d.main_view_only)
        side_full = side_full || (hiding && (s.main_view_only_changed || s.hide_default_changed)) ||
                    (!s.main_view_only_changed && s.hide_changed);
    else
        side_full = side_full || (s.main_view_only_changed && s.hide_at_start);
    if (side_full) full |= dset_view::plan | dset_view::elevation;

    int answer = 0;
    redraw(full, draw, answer);
    // Views not redrawn in full still have to show the new colours. When drawing, objects that
    // were not recoloured are flagged filtered while those views are restored. Without drawing,
    // the remaining views join the answer, so a colour change gives 7 whatever full holds.
    if (s.colour_changed && full != dset_view::all) {
        if (draw) {
            objects_for_each([](display_object& o) {
                if (!o.membership || !(o.membership->change_bits & dset_change::colour))
                    o.flags |= object_flag::filtered;
                return 0;
            });
        }
        for (int v = 0; v < 3; ++v) {
            if (full & (1 << v)) continue;
            if (draw && s.hooks.view_update_restore)
                s.hooks.view_update_restore(v);
            else if (!draw)
                answer |= 1 << v;
        }
        if (draw) {
            objects_for_each([](display_object& o) {
                o.flags &= std::uint16_t(~object_flag::filtered);
                return 0;
            });
        }
    }
    return answer;
}

// Clearing the change bytes first makes the per-set changed flags come out false, so loading is
// not taken for a change. any_hide is settled here and commits leave it as it is.
void dset_manip_init() {
    auto& s = state();
    dset_clear_change_bytes();
    dset_manip_build_masks();
    s.settings.any_hide = meets_nonempty(s.masks.hide);
    set_view_states();
}

void dset_element_apply_hide(display_object& object) {
    const auto& d = state().settings;
    if (!d.any_hide || object.type == obj_pntag) return;
    const bool hidden = object.membership ? object.membership->hidden != 0 : d.default_hide == 0;
    if (hidden) object.flags |= hide_bits();
}

namespace {
void clear_default_changes() {
    auto& s = state();
    s.main_view_only_changed = s.hide_default_changed = s.wire_default_changed = s.dim_default_changed =
        false;
}
} // namespace

// Flags that are on are marked as changed, so the records are worked out again though no value
// differs. With keep false the flag is dropped as well: the set leaves the masks but stays in the
// changed masks, and its records fall back to what their other sets give them.
int dset_reapply_manipulations(const std::vector<int>& ids, bool keep) {
    dset_clear_change_bytes();
    for (int id : ids) {
        dset_record* r = dset_get(id);
        if (!r) continue;
        std::uint8_t& c = dset_change_byte(id);
        auto mark = [&](bool& flag, std::uint8_t bit) {
            if (!flag) return;
            c |= bit;
            flag = keep;
        };
        mark(r->hide, dset_changed::hide);
        mark(r->wire, dset_changed::wire);
        mark(r->dim, dset_changed::dim);
        mark(r->colour_flag, dset_changed::colour);
        mark(r->move, dset_changed::move);
    }
    // A default change left from an earlier commit would make dset_manip_apply_records turn the
    // states over a second time.
    clear_default_changes();
    dset_manip_build_masks();
    dset_manip_apply_records();
    return dset_manip_refresh(false);
}

float dset_normal_angle(float degrees) {
    // Whole degrees toward zero, then into 0..359. A value past the range of an int (only a client
    // can send one) is reduced the same way; one that is no number at all turns nothing.
    if (!std::isfinite(degrees)) return 0;
    // -30.7 is cut to -30 and becomes 330; 725.9 is cut to 725 and becomes 5. A negative zero, as
    // from -0.5, is turned into plain 0 below.
    const float a = std::fmod(std::trunc(degrees), 360.0f);
    if (a < 0) return a + 360;
    return a == 0 ? 0.0f : a;
}

dset_edit_session dset_edit_begin() {
    dset_edit_session e;
    const auto& d = state().settings;
    e.saved_hide = d.default_hide;
    e.saved_wire = d.default_wire;
    e.saved_dim = d.default_dim;
    e.saved_main_view_only = d.main_view_only;
    for (int id = 0; id < dset_slot_count; ++id) {
        const dset_record* r = dset_get(id);
        if (!r) continue;
        if (r->hide) e.hide_at_start = true;
        e.sets[std::size_t(id)] =
            dset_edit{r->material, r->colour, r->dist_delta, r->ang_delta, r->dist_ref_pnt, r->ang_ref_pnt,
                      r->has_move, r->hide,   r->wire,       r->dim,       r->colour_flag,  r->move};
    }
    dset_clear_change_bytes();
    return e;
}

// Edits of a set count only if its change byte is non-zero, and a set that has gone since the
// session began is skipped.
int dset_edit_commit(const dset_edit_session& e) {
    auto& s = state();
    for (int id = 0; id < dset_slot_count; ++id) {
        dset_record* r = dset_get(id);
        const auto& edit = e.sets[std::size_t(id)];
        if (!r || !edit || dset_change_byte(id) == 0) continue;
        r->material = edit->material;
        r->colour = edit->colour;
        r->dist_delta = edit->dist_delta;
        r->ang_delta = edit->ang_delta;
        r->dist_ref_pnt = edit->dist_ref_pnt;
        r->ang_ref_pnt = edit->ang_ref_pnt;
        r->has_move = edit->has_move;
        r->hide = edit->hide;
        r->wire = edit->wire;
        r->dim = edit->dim;
        r->colour_flag = edit->colour_flag;
        r->move = edit->move;
    }
    dset_manip_build_masks();
    const auto& d = s.settings;
    s.main_view_only_changed = d.main_view_only != e.saved_main_view_only;
    s.hide_default_changed = d.default_hide != e.saved_hide;
    s.wire_default_changed = d.default_wire != e.saved_wire;
    s.dim_default_changed = d.default_dim != e.saved_dim;
    s.hide_at_start = e.hide_at_start;
    dset_manip_apply_records();
    return dset_manip_refresh(false);
}

// Works on an edit copy, so a failure returns before the live set or views is touched. The five
// flags of the request are the complete new state: one that is false is turned off.
int dset_set_manipulation(int id, const dset_manip_request& q, int& views) {
    if (!dset_get(id)) return dset_manip_status::no_set;
    dset_edit_session e = dset_edit_begin();
    dset_edit& copy = *e.sets[std::size_t(id)];
    std::uint8_t& c = dset_change_byte(id);
    if (q.c) {
        if (q.keep_material && !copy.material) return dset_manip_status::no_material;
        if (!q.keep_material) {
            std::optional<mat_values> values = mat_fetch(q.palette, q.material);
            if (!values) return dset_manip_status::material_not_found;
            dset_material m;
            m.palette_name = q.palette;
            m.name = q.material;
            m.values = std::move(*values);
            copy.material = std::move(m);
            c |= dset_changed::material;
            copy.colour = dset_material_colour_word(copy.material->values.color);
        }
    }
    if (q.m) {
        if (q.keep_move && !copy.has_move) return dset_manip_status::no_move;
        if (!q.keep_move) {
            copy.has_move = true;
            copy.dist_delta = q.dist_delta;
            copy.dist_ref_pnt = q.dist_ref_pnt;
            copy.ang_ref_pnt = q.ang_ref_pnt;
            copy.ang_delta = {dset_normal_angle(q.angles.x), dset_normal_angle(q.angles.y),
                              dset_normal_angle(q.angles.z)};
            // Needed when the set already moves: its flag then stays the same, and this bit alone
            // gets the matrices rebuilt.
            c |= dset_changed::move_values;
        }
    }
    const dset_record& live = *dset_get(id);
    // The comparison is with the live set. If hide is on and asked for again, the bit is cleared
    // and nothing is recomputed for it; if it is not asked for, the bit is set.
    auto flag = [&](bool& field, bool want, bool now, std::uint8_t bit) {
        field = want;
        c = want != now ? std::uint8_t(c | bit) : std::uint8_t(c & ~bit);
    };
    flag(copy.hide, q.h, live.hide, dset_changed::hide);
    flag(copy.wire, q.w, live.wire, dset_changed::wire);
    flag(copy.dim, q.d, live.dim, dset_changed::dim);
    flag(copy.colour_flag, q.c, live.colour_flag, dset_changed::colour);
    flag(copy.move, q.m, live.move, dset_changed::move);
    views = dset_edit_commit(e);
    return dset_manip_status::ok;
}

// The session is opened before the setters run, because it holds the old defaults the commit
// compares with. No change byte is set, so records take the path of a changed default alone.
void dset_set_default_manipulation(int hide, int wire, int dim, int& views) {
    dset_edit_session e = dset_edit_begin();
    dset_set_default_hide(hide);
    dset_set_default_wire(wire);
    dset_set_default_dim(dim);
    views = dset_edit_commit(e);
}

void dset_manip_reset() {
    // The hooks outlive the reset, so they are set aside while the rest returns to its initial
    // values.
    auto hooks = std::move(state().hooks);
    state() = manip_state{};
    state().hooks = std::move(hooks);
    camera_globals().dset_dim_state = 0;
}
