// Plant-design labels: the attributes a plant-design system attaches to elements by a label key.
//
// A label file beside a design file gives, for each key (four 16-bit words taken from the element's
// attribute linkage), lines of "name: value". While a design file loads, its label file is read
// into a table keyed by the normalised key; every display object placed for an element is attached
// to the entry of its key, so all elements with one key pick and highlight together. At the end of
// the file the table's entries are kept for the rest of the run. Attribute names are interned in one
// table shared by all files, and each entry keeps its attributes in ascending name-index order so
// that display-set criteria can search them.
//
// Label files come in two forms: text ("x.dgnI", brace blocks as in control files) and binary
// ("x.lbl"); the project's interface data may name another file for a design file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pn/model/control_file.hpp"
#include "pn/model/symbology.hpp"

/// Reserved name indexes.
inline constexpr std::uint16_t label_name_empty = 0;
inline constexpr std::uint16_t label_name_not_found = 1;
inline constexpr std::uint16_t label_name_key = 2;
inline constexpr std::uint16_t label_name_absent = 0xFFFF;
inline constexpr const char* label_key_name = "PN_LABEL_KEY:";
inline constexpr const char* label_not_found_name = "not_found:";
/// Loaded files whose label-file names are kept.
inline constexpr int label_file_name_slots = model_file_max;

/// The label record of one key, shared by every object of every element with that key.
struct label_entry : element_group {
    zeps_linkage_key key{};           ///< normalised
    std::vector<std::uint16_t> order; ///< order[k]: position of the k-th attribute in file order
    std::vector<std::uint16_t> names; ///< name indexes, ascending
    std::vector<std::optional<std::string>>
        values;             ///< parallel to names; none for an attribute without value
    bool on_demand = false; ///< made for one object (no label data for the key)

    /// The attribute at a position.
    std::string_view name_at(std::size_t position) const;
};

/// The key with its first word normalised: when bits 8-12 and 14 are clear, bits 13 and 15 are too.
zeps_linkage_key label_normalise_key(const zeps_linkage_key& key);

/// Messages and the names the loader shows while reading label files. Unset: no message field, the
/// file's name from the loaded-file table, the current directory as the start directory.
struct label_hooks {
    std::function<void(const std::string& text)> message_field2;
    std::function<std::string()> start_directory;
};
void label_set_hooks(label_hooks hooks);

/// The interface data (control file or plant-design interface file) whose entries may name label
/// files; null for none. The record must outlive the loading.
void label_set_interface(const ctl_record* record);

// ---- The name table --------------------------------------------------------------------------------

/// Sets up the name table with its three reserved names (when a master starts loading).
void label_names_init();
/// The index of a name; when absent, label_name_absent if lookup_only, else it is added.
std::uint16_t label_name_index(std::string_view name, bool lookup_only);
/// The name of an index ("" when out of range).
std::string_view label_name(std::uint16_t index);
std::size_t label_name_count();
/// The size of the name list the programming interface sends: "ANY_NAME" and every name but the
/// empty one, each with a terminator.
int label_names_text_size();

// ---- Loading ---------------------------------------------------------------------------------------

/// At the start of each design file: finds and reads its label file.
void label_file_load(const std::string& design_path);
/// At the end of each design file: keeps its entries for the run and returns to the enclosing file's.
void label_file_load_end();
/// Reads label data from text or binary bytes into the current file's table (tests, tools).
void label_read_text(std::string_view text);
void label_read_binary(std::span<const std::uint8_t> bytes);

/// The entry of a key: the label data's own, else one made for the asker (key only, or key and
/// "not_found:" when the file has label data). Null for a null key.
label_entry* label_find_entry(const zeps_linkage_key* key);
/// Attaches the object to the entry of its key, or clears its group and element link.
void label_attach_object(const zeps_linkage_key* key, display_object& object);
/// Whether the entry holds nothing but its key (the loader's grouping rule).
bool label_entry_key_only(const element_group& group);
/// Frees an entry made on demand; entries of label data are kept.
void label_release_entry(element_group* group);

/// The label entry behind an object's group, or null for none or for a group the model made itself
/// (those hold no attributes).
const label_entry* label_entry_of(const element_group* group);
label_entry* label_entry_of(element_group* group);

/// Changes or (with create) adds the attribute of that name on the object's entry. False for a null
/// name, an object without entry, the key attribute, a missing name without create, or a damaged entry.
bool label_set_attribute(display_object& object, const char* name, const char* value, bool create);

/// Calls routine for every entry of every file's kept entries, then of the files being loaded;
/// true when a call returned true (it stops there).
bool label_for_each_entry(const std::function<bool(label_entry&)>& routine);

/// The label-file name recorded for a file number ("" when it has none).
const std::string& label_file_name(int file_number);

/// The attribute lines of an entry in file order ("name value" pairs), for the text window.
std::vector<std::pair<std::string, std::string>> label_attributes_in_file_order(const label_entry& entry);

/// Forgets everything (tests, a new run).
void labels_reset();
