// Display-set records and the pool of membership records.
//
// A display set is a named selection of elements, defined by rules and shown its own way: hidden, as
// wire, dimmed, in the colour of a material, or moved. Each id 0..dset_id_max has one fixed slot; a
// slot in use points at the pool record of the same index, so a record never moves.
//
// Elements are not listed per set. Every object of an element points at one membership record shared
// by all elements in exactly the same combination of sets; a set's elements are found by visiting the
// objects. Membership records never move while a design file is loaded (objects point at them); a
// record is reused once its use count drops to 0. An index by id set makes the lookup of a
// combination constant-time, so evaluation stays linear in the number of objects.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/vec.hpp"
#include "base/words.hpp"
#include "pn/display_sets/lines.hpp"
#include "pn/display_sets/material.hpp"
#include "pn/model/symbology.hpp"

/// Text kept from the display-set file for writing back.
struct dset_move_record {
    base::TextList material_lines; ///< unknown lines of the set's material block
    base::TextList move_lines;     ///< unknown lines of its move block
    base::TextList after_lines;    ///< other lines that follow the set's blocks
};

struct dset_record {
    std::string name;        ///< compared exactly, case included
    std::string description; ///< lines joined by '\n', none after the last
    std::vector<dset_line> lines;
    std::optional<dset_material> material;
    std::uint32_t colour = 0; ///< the material's colour, 0x00BBGGRR
    base::Vec3f dist_delta;   ///< x east, y north, z elevation; design units
    base::Vec3f ang_delta;    ///< side, front, plan; degrees
    base::Vec3f dist_ref_pnt; ///< design units, global origin removed
    base::Vec3f ang_ref_pnt;  ///< the point the move turns about
    std::int16_t id = 0;
    bool has_move = false;
    bool hide = false, wire = false, dim = false, colour_flag = false, move = false;
    std::shared_ptr<dset_move_record> kept; ///< shared with edit copies; null when nothing is kept
    std::string kept_flag_text;             ///< unknown characters of the set's manipulation line

    bool any_flag() const { return hide || wire || dim || colour_flag || move; }
    dset_move_record& kept_text() {
        if (!kept) kept = std::make_shared<dset_move_record>();
        return *kept;
    }
};

/// A table of sets: slot i for id i, null when the id is not in use, else the pool record i.
struct dset_table {
    std::array<dset_record*, dset_slot_count> slots{};
    std::array<dset_record, dset_slot_count> pool;
};

/// The live table, and the current one (the load form makes a table of its own current for a while).
dset_table& dset_live_table();
dset_table& dset_table_current();
/// Makes the table current (null: the live table again).
void dset_table_install(dset_table* table);
/// The set of an id in the current table, or null (also for an id outside 0..dset_id_max).
dset_record* dset_get(int id);
/// Points the slot at its pool record (cleared) and returns it.
dset_record& dset_use_slot(int id);
/// The ids in use, ascending.
std::vector<int> dset_ids_in_use();
/// The lowest id in use whose name equals the text exactly, or -1.
int dset_find_by_name(std::string_view name);

/// Frees what the record holds and clears it; the table slot is left to the caller.
void dset_free(int id);
/// Drops the kept lines of the set's blocks.
void dset_free_move(int id);

/// At the start of loading the master: every slot empty, every pool record cleared, the membership
/// pool dropped.
void dset_init_records();

// ---- Membership records -----------------------------------------------------------------------------

/// Allocates the pool for n records read from the display-set file. Only the first call after
/// dset_init_records does anything; it returns n, later calls 0.
int dset_membership_alloc(int n);
/// The first free record, else a new one at the end; returned cleared (use count 0).
int dset_membership_new();
/// The first in-use record (pool order) holding exactly these ids, else a new one holding them. The
/// caller raises the use count.
int dset_membership_find_or_add(const dset_id_set& ids);
dset_membership& dset_membership_at(int index);
/// Records handed out, in use or free.
int dset_membership_count();
/// Rebuilds the index by id set after id sets were changed in place.
void dset_membership_reindex();
/// The table of ordinals the loader reads while placing a file's elements.
dset_element_table& dset_element_records();

/// The bounding box of the set's elements (id 0: every object); lo starts at +2e9 and hi at -2e9,
/// which stay when no object qualifies.
void dset_range(int id, base::Vec3f& lo, base::Vec3f& hi);
/// The first three rows of the matrix applied to (p, 1).
base::Vec3f dset_transform_point(const base::Vec3f& p, const move_matrix& m);

/// The first object of the object's element as evaluation sees it (its group's list head), or the
/// object itself when it has no group.
display_object* dset_element_head(display_object& object);
/// Whether evaluation skips the object: not its element's head, or a tag.
bool dset_skips_object(const display_object& object);
/// Points every object of the object's element at the record (use counts moved).
void dset_point_element_at(display_object& head, dset_membership* record);
