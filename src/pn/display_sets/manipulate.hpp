// Manipulation of display sets: hide, wire, dim, colour and move, with the three defaults that decide
// what a selection does.
//
// Manipulations are applied per membership record: each record gets its hidden, wire, dim, colour and
// moved states, its override symbology and move matrices; objects then get their per-view hidden
// bits and, when moved, their moved ranges; the views that changed are redrawn. Passes are
// incremental, driven by per-set change bytes. A record made for a new combination of sets gets its
// states from the masks at once (dset_states_from_masks), so an element that joins a set keeps what
// its other sets give it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/vec.hpp"
#include "pn/display_sets/material.hpp"
#include "pn/model/symbology.hpp"

/// Bits of a set's change byte.
namespace dset_changed {
inline constexpr std::uint8_t move_values = 0x01;
inline constexpr std::uint8_t material = 0x02;
inline constexpr std::uint8_t hide = 0x04;
inline constexpr std::uint8_t wire = 0x08;
inline constexpr std::uint8_t dim = 0x10;
inline constexpr std::uint8_t colour = 0x20;
inline constexpr std::uint8_t move = 0x40;
} // namespace dset_changed

/// Views masks: the views that need a full redraw.
namespace dset_view {
inline constexpr int main = 1;
inline constexpr int plan = 2;
inline constexpr int elevation = 4;
inline constexpr int all = 7;
} // namespace dset_view

/// The masks built from the sets' flags.
struct dset_masks {
    dset_id_set hide{}, wire{}, dim{}, colour{}, move{};
};

/// Defaults, settings and the view-wide states the renderer and the tags read.
struct dset_manip_settings {
    int main_view_only = 0; ///< hiding acts on the main view only
    int default_hide = 0;   ///< 1 hide, 0 show
    int default_wire = 0;   ///< 1 wire, 0 shade
    int default_dim = 0;    ///< 1 dim, 0 hilight
    int wire_state = 1;     ///< 1 when no set has the wire flag, else default_wire
    int dim_state = 0;      ///< 0 no set dims, 1 some does and the default dims, 2 it hilights
    bool any_moved = false; ///< some set has the move flag
    bool any_hide = false;  ///< some set had the hide flag when the design file was loaded
};
dset_manip_settings& dset_settings();

/// A request of the programming interface.
struct dset_manip_request {
    std::string palette;
    std::string material;
    base::Vec3f dist_delta;
    base::Vec3f angles; ///< side, front, plan; degrees
    base::Vec3f dist_ref_pnt;
    base::Vec3f ang_ref_pnt;
    bool keep_material = false;
    bool keep_move = false;
    bool h = false, w = false, d = false, c = false, m = false;
};

/// Answers of dset_set_manipulation.
namespace dset_manip_status {
inline constexpr int ok = 0;
inline constexpr int no_set = 8;
inline constexpr int no_material = 9;
inline constexpr int no_move = 10;
inline constexpr int material_not_found = 11;
} // namespace dset_manip_status

/// What the manipulations need of the program above: the views and the move command. Unset entries:
/// no views to redraw, no move running.
struct dset_manip_hooks {
    std::function<void(int view_number)> view_update;
    std::function<void(int view_number)> view_update_restore;
    std::function<void(int view_number)> gadget_changed; ///< the manipulation form's default gadgets
    std::function<bool(const std::string& palette, const std::string& name, dset_material& out)>
        fetch_material;
    std::function<void(const dset_material&, symbology_record&)> apply_material;
    /// Whether the interactive move runs, and ending it.
    std::function<bool()> moving;
    std::function<void()> end_moving;
};
void dset_manip_set_hooks(dset_manip_hooks hooks);

void dset_set_main_view_only(int value);
void dset_set_default_hide(int value);
void dset_set_default_wire(int value);
void dset_set_default_dim(int value);

/// The move transform: p goes to R (p - ref) + ref + delta, R = Rx(-side) Ry(front) Rz(-plan).
void dset_move_matrices(const base::Vec3f& dist_delta, const base::Vec3f& angles,
                        const base::Vec3f& ang_ref_pnt, move_matrix& forward, move_matrix& inverse);

dset_masks dset_current_masks();
/// Every state of the record from the masks and the defaults (a record made for a new combination).
void dset_states_from_masks(dset_membership& record, const dset_masks& masks);
/// The override symbology of a set's material.
void dset_symbology_from_material(const dset_material& material, symbology_record& out);
/// Files the object again at its range through its record's move (untransformed when not moved).
void dset_rerange(display_object& object);

/// The change byte of a set (0..dset_id_max).
std::uint8_t& dset_change_byte(int id);
void dset_clear_change_bytes();
void dset_manip_build_masks();
void dset_manip_apply_records();
/// With draw the views are redrawn here; the answer is the views mask either way.
int dset_manip_refresh(bool draw);
/// After the display-set file was read: the masks and the view-wide states; records keep theirs.
void dset_manip_init();
/// While an object is placed: its hidden bits.
void dset_element_apply_hide(display_object& object);
/// After the sets were re-evaluated (keep) or before they are freed (not keep).
int dset_reapply_manipulations(const std::vector<int>& ids, bool keep);
/// The programming interface's manipulation of one set; a dset_manip_status.
int dset_set_manipulation(int id, const dset_manip_request& request, int& views);
void dset_set_default_manipulation(int hide, int wire, int dim, int& views);

/// Edit copies of the sets' manipulation values, for the form and the programming interface.
struct dset_edit {
    std::optional<dset_material> material;
    std::uint32_t colour = 0;
    base::Vec3f dist_delta, ang_delta, dist_ref_pnt, ang_ref_pnt;
    bool has_move = false;
    bool hide = false, wire = false, dim = false, colour_flag = false, move = false;
};
struct dset_edit_session {
    std::array<std::optional<dset_edit>, dset_slot_count> sets;
    int saved_hide = 0, saved_wire = 0, saved_dim = 0, saved_main_view_only = 0;
    bool hide_at_start = false;
};
dset_edit_session dset_edit_begin();
/// Copies the edits of every set whose change byte is set into the live records; the views mask.
int dset_edit_commit(const dset_edit_session& session);
/// An angle as a request gives it: truncated, then within 0..359.
float dset_normal_angle(float degrees);

void dset_manip_reset();
