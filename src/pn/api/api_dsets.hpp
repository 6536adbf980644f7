// Display-set requests of the programming interface: clients create, replace, read and delete
// display sets, read and change their manipulations and the global defaults, list and measure a
// set's elements, search elements by criteria and set label attributes of many elements at once.
//
// Each request is one function here that takes plain values and answers a status of the interface
// (api_status), so that both protocols serve it alike; the block handlers in api_dsets.cpp only
// unpack the client's block and pack the reply. Coordinates are design coordinates with the global
// origin included; views masks name the views whose display changed (bit 0 main, 1 plan,
// 2 elevation), left to the client to redraw. GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// Statuses of the display-set requests beside those of api_protocol.hpp.
namespace api_status {
inline constexpr std::uint32_t dset_not_found = 10;
inline constexpr std::uint32_t bad_dset_id = 11;
inline constexpr std::uint32_t dset_exists = 13;
inline constexpr std::uint32_t name_taken = 14;
inline constexpr std::uint32_t id_taken = 15;
inline constexpr std::uint32_t manipulation_refused = 24;
} // namespace api_status

/// The ids clients give.
inline constexpr int api_dset_id_min = 1, api_dset_id_max = 500;

/// How a request names a set: by id, or by its exact name.
struct api_dset_address {
    int id = 0;
    bool by_name = false;
    std::string name;
};

/// The first set, in slot order, whose name is the text exactly (case counts); 0 when none.
int api_find_dset(std::string_view name);
/// The id a request names: dset_not_found for an unknown name, bad_dset_id for an id outside
/// 1..500 or not in use.
std::uint32_t api_dset_resolve(const api_dset_address& address, int& id);

/// Bits of a definition's flags.
namespace api_define_flag {
inline constexpr std::uint32_t redefine = 0x1; ///< the set with this name and id may be redefined
inline constexpr std::uint32_t replace = 0x2;  ///< other sets of this name or id may be replaced
} // namespace api_define_flag

struct api_dset_definition {
    int id = 0;
    std::uint32_t flags = 0;
    std::string name;
    std::vector<std::string> lines;
    std::optional<std::string> description;
};
/// Defines or replaces the set. The checks of id, name and flags change nothing when they refuse
/// (bad_dset_id, dset_not_found for an empty name, dset_exists, name_taken, id_taken), nor does a
/// description holding a line that would end it in the display-set file (bad_search). Otherwise the
/// set is stored with the lines that parsed, keeping the manipulations and move of the set it
/// replaces (its kept file text goes) and the material of the id's old set; a line that did not parse
/// answers bad_search after the rest was stored and evaluated.
std::uint32_t api_dset_define(api_dset_definition definition, int& views);

/// The range box of the set's elements: low x, y, z, high x, y, z; empty_range when it has none.
std::uint32_t api_dset_range(int id, std::array<std::int32_t, 6>& box);

/// A set's manipulation as clients read and write it.
struct api_dset_attributes {
    bool hide = false, wire = false, dim = false, colour = false, move = false;
    std::string palette, material;          ///< empty when the set has no material
    std::array<std::int32_t, 3> distance{}; ///< design units, no origin
    double front = 0, side = 0, plan = 0;   ///< degrees
    std::array<std::int32_t, 3> distance_ref{}, angle_ref{};
    bool has_material = false, has_move = false;   ///< read: the set has a material, a move
    bool keep_material = false, keep_move = false; ///< write: the set's material and move stay
};
/// A set without a move gives zero distance and angles and both reference points at the centre of
/// its range (of the whole design when it has no elements).
std::uint32_t api_dset_get_attributes(int id, api_dset_attributes& out);
/// Applies the manipulation; manipulation_refused when the set, the material or the move is
/// missing, nothing changed then, with the display sets' own answer (dset_manip_status) in *why.
std::uint32_t api_dset_set_attributes(int id, const api_dset_attributes& in, int& views, int* why = nullptr);

/// The handles of the set's elements (with all_objects, of every object of them) in the found
/// list's order. The found list itself is left as it is.
std::uint32_t api_dset_elements(int id, bool all_objects, std::vector<std::uint32_t>& handles);

/// Deletes the set; its elements leave it.
std::uint32_t api_dset_delete(int id, int& views);

/// The set's definition lines as text and its description (none when it has none).
struct api_dset_definition_text {
    std::vector<std::string> lines;
    std::optional<std::string> description;
};
std::uint32_t api_dset_get_definition(int id, api_dset_definition_text& out);

struct api_manip_defaults {
    bool hide = false, wire = false, dim = false;
};
api_manip_defaults api_dset_get_defaults();
void api_dset_set_defaults(const api_manip_defaults& defaults, int& views);

/// bad_dset_id for an id outside 1..500 or not in use.
std::uint32_t api_dset_name(int id, std::string& name);
/// dset_not_found when no set has the name exactly.
std::uint32_t api_dset_id(std::string_view name, int& id);

/// Re-evaluates the sets of the files that need it and redraws the views concerned.
void api_dset_update_all();

/// The handles of the elements the criteria find (with whole_elements every object of them) in the
/// found list's order; bad_search when a criterion is not accepted. The found list itself is left as
/// it is.
std::uint32_t api_find_elements(bool whole_elements, const std::vector<std::string>& criteria,
                                std::vector<std::uint32_t>& handles);

/// Bits of the flags of api_set_elements_label.
namespace api_label_flag {
inline constexpr std::uint32_t add_missing = 0x1; ///< the attribute is added where it is missing
inline constexpr std::uint32_t no_update = 0x2;   ///< display sets are not evaluated again
} // namespace api_label_flag
/// Sets one label attribute of each element; handles that name no sound element, or whose attribute
/// could not be set, are skipped. The display sets of the changed elements are evaluated again in
/// one pass unless no_update is given. Always done.
std::uint32_t api_set_elements_label(const std::vector<std::uint32_t>& handles, std::uint32_t flags,
                                     const std::optional<std::string>& name,
                                     const std::optional<std::string>& value, int& views);

/// Whether the element check of label requests passes for the object of the handle: the object
/// exists and, when it belongs to an element, every object of the element names the same element.
bool api_label_target_ok(std::uint32_t handle);
