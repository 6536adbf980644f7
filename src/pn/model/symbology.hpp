// Symbology records, element groups and the per-file chains of display objects.
//
// While a file loads, every new object gets the symbology record of its file, level and colour
// index, its element group (shared by the objects of one element, and the element's label record),
// its element number within the file, and its place at the end of its file's chain. After loading the
// chains visit every object, and object_describe gives the one-line description pickers show.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "pn/model/display_object.hpp"
#include "rdzeps/rdzeps_placement.hpp"

struct texture_map;

/// Files the model keeps apart at most (the master and 2499 references).
inline constexpr int model_file_max = 2500;
/// The material word of a record without an assigned material.
inline constexpr std::uint32_t default_material_word = 0xcc00cccc;

struct symbology_record {
    std::array<float, 4> diffuse{};
    std::array<float, 4> ambient{};
    std::uint32_t colour_word = 0;
    std::uint32_t material_word = 0;
    std::uint16_t file_number = 0;
    std::uint8_t level = 0;
    std::uint8_t colour_index = 0;
    texture_map* texture = nullptr;      ///< set and released by the materials module
    const char* material_name = nullptr; ///< likewise
    symbology_record* next_of_file = nullptr;
};

/// The record shared by the objects of one element. The label module may make larger records that
/// begin with these fields and carry the element's labels after them.
struct element_group {
    display_object* objects = nullptr; ///< head, linked through next_of_element
    std::int32_t pair_count = 0;
};

/// Display-set ids: slots 0 to dset_id_max in every table; users give 1 to dset_id_max.
inline constexpr int dset_id_max = 500;
inline constexpr int dset_slot_count = dset_id_max + 1;
/// Words of an id set: id i is bit (i & 31) of word (i >> 5).
inline constexpr int dset_id_words = 16;
using dset_id_set = std::array<std::uint32_t, dset_id_words>;

inline bool dset_ids_has(const dset_id_set& ids, int id) {
    return (ids[std::size_t(id >> 5)] >> (id & 31)) & 1u;
}
inline void dset_ids_add(dset_id_set& ids, int id) {
    ids[std::size_t(id >> 5)] |= 1u << (id & 31);
}
inline bool dset_ids_empty(const dset_id_set& ids) {
    for (std::uint32_t w : ids)
        if (w) return false;
    return true;
}
inline bool dset_ids_meet(const dset_id_set& a, const dset_id_set& b) {
    for (int i = 0; i < dset_id_words; ++i)
        if (a[std::size_t(i)] & b[std::size_t(i)]) return true;
    return false;
}

/// Bits of dset_membership::change_bits, set by the last manipulation pass.
namespace dset_change {
inline constexpr std::uint8_t move = 0x01;
inline constexpr std::uint8_t colour = 0x02;
} // namespace dset_change

/// The membership record shared by every element that belongs to exactly the same display sets. The
/// renderer and the octree read it; the display-set module owns and writes it, between redraws only.
struct dset_membership {
    std::int32_t use_count = 0; ///< objects pointing here plus temporary holds; 0: the record is free
    dset_id_set ids{};
    std::int32_t file_number = 0; ///< the record's number in the display-set file, set on writing
    dset_move move;               ///< moved state, move transform and its inverse
    std::uint8_t hidden = 0;
    std::uint8_t wireframe = 0;    ///< drawn with the wire operation in shaded views
    std::uint8_t dim = 0;          ///< drawn with the second light off
    std::uint8_t colour_valid = 0; ///< the override symbology replaces the objects' own
    std::uint8_t change_bits = 0;  ///< dset_change bits of the last manipulation pass
    symbology_record override_symbology;
};

/// The display-set module's element table of the file being loaded: entry n holds the number of the
/// element's membership record plus 1, or 0.
struct dset_element_table {
    std::vector<std::uint32_t> records;
    std::vector<dset_membership*> memberships;
};

/// Calls into the materials, labels, display-set and text-window modules. Unset entries behave as
/// "none loaded".
struct symbology_hooks {
    /// Fills the record's colours and material; unset: the plain colour and default_material_word.
    std::function<void(int level, int colour_index, std::uint32_t rgb, symbology_record&)> assign_material;
    /// The label entry of the key (the label data's own, or one made for this call), or null.
    std::function<element_group*(const zeps_linkage_key* key)> label_entry;
    /// Whether an entry holds nothing but its element's key (pair count 1, or 2 after "not_found:").
    std::function<bool(const element_group&)> key_only;
    /// Releases an entry that was made for one object alone.
    std::function<void(element_group*)> release_entry;
    /// The element table of the file being loaded, or null.
    std::function<const dset_element_table*()> element_table;
    /// Message field 4 (left-justified), the text window's title, the element's labels under a heading.
    std::function<void(const std::string&)> message_field;
    std::function<void(const std::string&)> textwin_title;
    std::function<void(const element_group*, const std::string& heading)> textwin_labels;
    /// Annotations: the group name, and the text-window report.
    std::function<std::string(const display_object&)> annotation_name;
    std::function<void(const display_object&)> annotation_info;
};
void symbology_set_hooks(symbology_hooks hooks);

/// The record of the current file for the level and colour index.
symbology_record* symbology_get(int level, int colour_index, std::uint32_t rgb, std::uint32_t second_colour);
/// Links the object into its element's group and its file's chain; returns its element number.
/// `element_number` is the loader's number of the element being placed.
int element_link_object(display_object& object, const zeps_linkage_key* key, std::int64_t element_number);
/// The element's membership record (its use count raised), or null.
dset_membership* dset_record_for_element(std::uint32_t element_number);

/// Around the load: the master, each reference (after its file number became current), the end.
void symbology_begin_master();
void symbology_begin_reference();
void symbology_end_reference(int file_number);
void symbology_end_load();

/// The current file number (0 the master), set by the loaded-file table.
int file_current();
void set_file_current(int file_number);
/// The file numbers in use (1 + references registered).
int file_count();
void set_file_count(int count);

/// Per-file data.
display_object* object_chain(int file_number);
symbology_record* symbology_chain(int file_number);
std::int64_t file_element_count(int file_number);
void set_file_element_count(int file_number, std::int64_t n);
bool dset_file_associated(int file_number);
void set_dset_file_associated(int file_number, bool on);

/// Describes the object ("plant.dgn, lev=3, col=7, type=PIPE"): mode 0 message field only, 1 field and
/// text window, 2 or more text window only. Returns the text.
std::string object_describe(const display_object& object, int mode);

/// Calls the visitor for every object, file by file in chain order; stops at the first non-zero result.
int objects_for_each(const std::function<int(display_object&)>& visit);

/// The materials module's answer to "design units per texture repeat" of a texture (u, v); unset:
/// textures carry no repeat sizes.
std::function<void(const texture_map&, double& repeat_u, double& repeat_v)>& texture_repeat_lookup();

void symbology_reset();
