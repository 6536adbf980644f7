/*
 * Holds each file's level masks in memory and turns them into hidden bits on display objects.
 * Nodes own the masks, and by_file points into them for lookup by reference number. A change
 * raises a generation counter, and objects follow only when levels_apply_all next runs and finds
 * the counter moved. Nodes keep plain pointers to their files, so masks must be stored back while
 * those files still exist. Level names are a separate list, indexed by file-table position.
 */
#include "pn/views/levels.hpp"

#include <algorithm>

#include "base/paths.hpp"
#include "pn/model/control_file.hpp"
#include "pn/model/file_table.hpp"
#include "pn/model/symbology.hpp"
#include "rdzeps/zeps_file.hpp"

namespace {

/// The hidden-in-view bits of an object's flags: main, plan, elevation.
constexpr std::uint16_t level_bits =
    object_flag::level_off_main | object_flag::level_off_plan | object_flag::level_off_elevation;
// Indexed by the same view number as the masks, so the order must stay main, plan, elevation.
constexpr std::uint16_t level_bit_of_view[level_views] = {
    object_flag::level_off_main, object_flag::level_off_plan, object_flag::level_off_elevation};

// Reads the masks out of the file, which must happen before attach_node overwrites view 0. Each
// node is allocated on its own, so pointers to it stay valid when the vector grows.
level_mask_node& make_node(zeps_file& file) {
    auto& s = levels_globals();
    auto node = std::make_unique<level_mask_node>();
    node->file = &file;
    node->file_number = file.reference_number < 0 ? 0 : file.reference_number;
    for (int v = 0; v < level_views; ++v)
        zeps_get_view_levels(file, node->low[std::size_t(v)], node->high[std::size_t(v)], v);
    s.nodes.push_back(std::move(node));
    return *s.nodes.back();
}

/// Gives the file number its node, and the file's own view-0 masks all on.
void attach_node(level_mask_node& node) {
    auto& s = levels_globals();
    s.by_file[std::size_t(node.file_number)] = &node;
    // From here until levels_store_to_files runs, the node has the only copy of the file's real
    // view-0 masks.
    zeps_set_view_levels(*node.file, level_word_all, level_word_all, 0);
    ++s.generation;
}

bool bit_of(std::uint32_t low, std::uint32_t high, int level) {
    // Level 0 is read as level 64, the top bit of the high word. Level 32 is the top bit of the
    // low word and level 33 the lowest bit of the high word; a level outside 0 to 64 counts as
    // off.
    if (level == 0) level = level_count;
    if (level < 1 || level > level_count) return false;
    return level <= 32 ? (low >> (level - 1)) & 1u : (high >> (level - 33)) & 1u;
}

/// The reference number of a file-table position, or -1.
int reference_of_position(int position) {
    const file_entry* e = file_table_entry(position);
    // Position 0 stands for the master even without a table entry; another empty position has no
    // number.
    if (!e) return position == 0 ? 0 : -1;
    return e->loader_index < 0 ? 0 : e->loader_index;
}

std::uint16_t hidden_bits(const display_object& object) {
    auto& s = levels_globals();
    // Tested first, so forcing off hides objects even before the masks are ready or when a file
    // has none. The later early exits return 0, which leaves the object visible.
    if (s.forced_off) return level_bits;
    if (!s.ready || !object.symbology) return 0;
    const int number = reference_of_position(object.symbology->file_number);
    if (number < 0 || number >= int(s.by_file.size())) return 0;
    const level_mask_node* node = s.by_file[std::size_t(number)];
    if (!node) return 0;
    std::uint16_t bits = 0;
    // A level that is off only in the plan view yields just the plan bit.
    for (int v = 0; v < level_views; ++v)
        if (!bit_of(node->low[std::size_t(v)], node->high[std::size_t(v)], object.symbology->level))
            bits |= level_bit_of_view[v];
    return bits;
}

} // namespace

levels_state& levels_globals() {
    static levels_state s;
    return s;
}

void levels_reset() {
    // The hooks go too, and the counters return to unequal values, so the next levels_apply_all
    // makes a full pass.
    levels_globals() = levels_state{};
}

void levels_set_hooks(levels_hooks hooks) {
    levels_globals().hooks = std::move(hooks);
}

void levels_init() {
    auto& s = levels_globals();
    s.nodes.clear();
    // Its pointers lead into the nodes just destroyed, so both are cleared together.
    s.by_file.clear();
    s.ready = false;
    int count = 0;
    const auto& chain = zeps_file_chain();
    for (std::size_t i = 0; i < chain.size() && i < std::size_t(level_files_max); ++i) {
        if (!chain[i]) continue;
        const level_mask_node& node = make_node(*chain[i]);
        // The table is sized by the highest number, not by how many files there are: numbers 0 and
        // 3 need four slots, with 1 and 2 left null. That is why all nodes are made before any is
        // attached.
        count = std::max(count, node.file_number + 1);
    }
    count = std::min(count, level_files_max);
    s.by_file.assign(std::size_t(count), nullptr);
    for (const auto& node : s.nodes)
        if (node->file_number < count) attach_node(*node);
    s.ready = true;
    ++s.generation;
}

void levels_add_file(zeps_file& file) {
    auto& s = levels_globals();
    level_mask_node& node = make_node(file);
    // A number past the limit gets no slot, so lookups report its levels as on.
    if (node.file_number + 1 > level_files_max) return;
    if (node.file_number + 1 > int(s.by_file.size()))
        s.by_file.resize(std::size_t(node.file_number) + 1, nullptr);
    attach_node(node);
}

void levels_store_to_files() {
    auto& s = levels_globals();
    if (!s.ready) return;
    // Writing view 0 puts back the masks that attach_node replaced in the file.
    for (const auto& node : s.nodes)
        for (int v = 0; v < level_views; ++v)
            zeps_set_view_levels(*node->file, node->low[std::size_t(v)], node->high[std::size_t(v)], v);
}

int level_is_on(int level, int file_number, int view) {
    auto& s = levels_globals();
    if (s.forced_off) return 0;
    if (!s.ready || file_number < 0 || file_number >= int(s.by_file.size())) return 1;
    const level_mask_node* node = s.by_file[std::size_t(file_number)];
    if (!node) return 1;
    // An unknown view falls back to the main view here, whereas levels_get and levels_set refuse
    // it.
    if (view < 0 || view >= level_views) view = 0;
    return bit_of(node->low[std::size_t(view)], node->high[std::size_t(view)], level) ? 1 : 0;
}

bool levels_get(int file_number, int view, std::uint32_t& low, std::uint32_t& high) {
    auto& s = levels_globals();
    if (view < 0 || view >= level_views || file_number < 0 || file_number >= int(s.by_file.size()))
        return false;
    const level_mask_node* node = s.by_file[std::size_t(file_number)];
    if (!node) return false;
    low = node->low[std::size_t(view)];
    high = node->high[std::size_t(view)];
    return true;
}

bool levels_set(int file_number, int view, std::uint32_t low, std::uint32_t high) {
    auto& s = levels_globals();
    if (view < 0 || view >= level_views || file_number < 0 || file_number >= int(s.by_file.size()))
        return false;
    level_mask_node* node = s.by_file[std::size_t(file_number)];
    if (!node) return false;
    // Setting the masks to the values they already have does not raise the counter, which spares a
    // pass over all objects.
    if (node->low[std::size_t(view)] != low || node->high[std::size_t(view)] != high) ++s.generation;
    node->low[std::size_t(view)] = low;
    node->high[std::size_t(view)] = high;
    return true;
}

void levels_apply_object(display_object& object) {
    // Clears the three view bits before setting them, so a level turned on again shows, and the
    // other flags are kept.
    object.flags = std::uint16_t((object.flags & ~level_bits) | hidden_bits(object));
}

void levels_apply_all() {
    auto& s = levels_globals();
    // Looks only at the counter: an object that arrives without a mask change needs its own
    // levels_apply_object call.
    if (s.applied_generation == s.generation) return;
    s.applied_generation = s.generation;
    for (int f = 0; f < file_count(); ++f)
        for (display_object* o = object_chain(f); o; o = o->next_in_file)
            levels_apply_object(*o);
}

void levels_force_off() {
    auto& s = levels_globals();
    // Counts only a real switch, so repeated calls cost nothing. The masks are untouched, and
    // ending the forced state brings back the earlier display.
    if (!s.forced_off) ++s.generation;
    s.forced_off = true;
}

void levels_force_off_end() {
    auto& s = levels_globals();
    if (s.forced_off) ++s.generation;
    s.forced_off = false;
}

std::string level_name_clean(std::string_view text) {
    static constexpr std::string_view not_applicable = "Not Applicable";
    std::string kept;
    for (std::size_t i = 0; i < text.size();) {
        // Removed before the blanks are merged, so the gap it leaves closes up: "Walls Not
        // Applicable A" becomes "Walls A".
        if (text.substr(i, not_applicable.size()) == not_applicable) {
            i += not_applicable.size();
            continue;
        }
        kept += text[i++];
    }
    std::string out;
    bool blank = false;
    for (char c : kept) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            blank = true;
            continue;
        }
        // A run of white space is written only when another character follows, which drops it at
        // the end; a leading run still becomes one blank.
        if (blank) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

void levels_names_from_interface(int file_index) {
    auto& s = levels_globals();
    if (file_index < 0 || file_index >= level_files_max) return;
    if (int(s.names.size()) <= file_index) s.names.resize(std::size_t(file_index) + 1);
    auto& list = s.names[std::size_t(file_index)];
    // Emptied before the data is checked, so a file without interface data ends with no names, not
    // old ones.
    list.clear();
    const ctl_record* data = s.hooks.interface_data ? s.hooks.interface_data() : nullptr;
    const file_entry* file = file_table_entry(file_index);
    if (!data || !file) return;
    for (const ctl_dgn_entry& entry : data->dgn_entries) {
        // Only the last part of the entry's path is compared, and the first match supplies all the
        // names.
        if (!entry.name || std::string(base::path_base_name(*entry.name)) != file->name) continue;
        for (const ctl_level_text& t : entry.level_texts)
            list.push_back({level_name_clean(t.text), std::int16_t(t.level)});
        return;
    }
}
