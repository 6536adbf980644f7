/*
 * Keeps a chain of display objects and a chain of symbology records for each file, hands out
 * cached records by level and colour, and gathers the objects of one element into a group.
 * Everything works on one static state. The current file is set first, then a begin call clears
 * the cache and points the append link at that file's chain, and symbology_get and
 * element_link_object fill the chains. A reference load runs inside the master's, whose counter
 * and append link are saved at its start and restored at its end. Materials, labels and windows
 * are reached through optional hooks.
 */
#include "pn/model/symbology.hpp"
#include "pn/model/colour_words.hpp"

#include <algorithm>
#include <memory>

#include "base/format.hpp"
#include "pn/model/file_table.hpp"
#include "pn/model/model_store.hpp"

namespace {

constexpr int level_count = 64;
constexpr int colour_count = 256;
constexpr std::size_t cache_size = std::size_t(level_count) * colour_count;
/// Longest description, and the longest annotation name in it.
constexpr std::size_t describe_max = 255;
constexpr std::size_t annotation_name_max = 235;

/// Object-describe modes.
constexpr int describe_field_only = 0;
constexpr int describe_field_and_window = 1;

struct symbology_state {
    symbology_hooks hooks;
    std::vector<symbology_record*> cache; ///< by level * 256 + colour index, for the current file
    // Zero-based index of the element being placed; -1 until the first one.
    std::int64_t element_counter = -1;
    display_object* element_first = nullptr;
    std::int64_t last_element_number = -1;
    // Address of the null link that the next object is written into, which lies in a chain head or
    // in the last object, so that object must stay where it is.
    display_object** chain_tail = nullptr;
    // One saved counter and one saved link: a second begin before the end would overwrite the
    // master's.
    std::int64_t saved_counter = -1;
    display_object** saved_tail = nullptr;
    int current = 0;
    int count = 1;
    std::array<display_object*, model_file_max> object_chains{};
    std::array<symbology_record*, model_file_max> symbology_chains{};
    std::array<std::int64_t, model_file_max> element_counts{};
    std::array<bool, model_file_max> associated{};
};

symbology_state& state() {
    static symbology_state s;
    return s;
}

// Out-of-range numbers fall on the first or last slot, so indexing with the result stays in
// bounds.
int file_slot(int file_number) {
    return std::clamp(file_number, 0, model_file_max - 1);
}

void clear_cache() {
    auto& s = state();
    s.cache.assign(cache_size, nullptr);
}

/// The link after the last object of a file's chain.
display_object** tail_of(int file_number) {
    // For an empty chain the result is the head slot itself, so the first object needs no special
    // case.
    display_object** tail = &state().object_chains[std::size_t(file_slot(file_number))];
    while (*tail)
        tail = &(*tail)->next_in_file;
    return tail;
}

display_object** chain_tail() {
    auto& s = state();
    // Placement without a begin call (tools and tests) appends to the current file's chain.
    if (!s.chain_tail) s.chain_tail = tail_of(s.current);
    return s.chain_tail;
}

// Inserts at the head, so a group lists its newest object first.
void push_on_group(element_group& group, display_object& object) {
    object.group = &group;
    object.next_of_element = group.objects;
    group.objects = &object;
}

} // namespace

void symbology_set_hooks(symbology_hooks hooks) {
    state().hooks = std::move(hooks);
}

// The rgb counts only when the record is created; a later call with the same level and colour gets
// the cached record whatever its rgb. Level 3, colour 7 has key 3 * 256 + 7 = 775, and level 70 is
// taken as 63.
symbology_record* symbology_get(int level, int colour_index, std::uint32_t rgb, std::uint32_t) {
    auto& s = state();
    if (s.cache.empty()) clear_cache();
    level = std::clamp(level, 0, level_count - 1);
    colour_index = std::clamp(colour_index, 0, colour_count - 1);
    std::size_t key = std::size_t(level) * colour_count + std::size_t(colour_index);
    if (s.cache[key]) return s.cache[key];
    symbology_record* r = model_new<symbology_record>();
    s.cache[key] = r;
    int f = file_slot(s.current);
    r->next_of_file = s.symbology_chains[std::size_t(f)];
    s.symbology_chains[std::size_t(f)] = r;
    r->file_number = std::uint16_t(f);
    r->level = std::uint8_t(level);
    r->colour_index = std::uint8_t(colour_index);
    if (s.hooks.assign_material) {
        s.hooks.assign_material(level, colour_index, rgb, *r);
    } else {
        float red = float(colour_word::red(rgb)) / 255.0f, green = float(colour_word::green(rgb)) / 255.0f,
              blue = float(colour_word::blue(rgb)) / 255.0f;
        r->diffuse = {red, green, blue, 1.0f};
        r->ambient = {red, green, blue, 1.0f};
        r->colour_word = (rgb & colour_word::rgb_field) | colour_word::intensity_field;
        r->material_word = default_material_word;
    }
    return r;
}

// Objects of one element must arrive in succession: numbers 5, 5, 9 return 0, 0, 1, and a 5 after
// that would start a new element. An element gets a group here only when a second object joins it,
// unless a label entry supplied one.
int element_link_object(display_object& object, const zeps_linkage_key* key, std::int64_t element_number) {
    auto& s = state();
    object.group = nullptr;
    object.next_of_element = nullptr;
    element_group* entry = s.hooks.label_entry ? s.hooks.label_entry(key) : nullptr;
    if (entry) push_on_group(*entry, object);

    // The test of element_first keeps an element numbered -1 from matching the reset value.
    if (element_number == s.last_element_number && s.element_first) {
        // A labelled object stays in its entry's group unless the entry is key-only; then it moves
        // to the element's group.
        bool key_only = entry && s.hooks.key_only && s.hooks.key_only(*entry);
        if (!entry || key_only) {
            display_object& first = *s.element_first;
            if (!first.group) {
                element_group* g = model_new<element_group>();
                g->objects = &first;
                first.group = g;
                first.next_of_element = nullptr;
            }
            if (entry) {
                // Undoes the push above. It has to come before the next push, which overwrites
                // next_of_element.
                entry->objects = object.next_of_element;
                if (s.hooks.release_entry) s.hooks.release_entry(entry);
            }
            push_on_group(*first.group, object);
        }
    } else {
        s.last_element_number = element_number;
        ++s.element_counter;
        s.element_first = &object;
        object.flags |= object_flag::first_of_element;
    }
    display_object** tail = chain_tail();
    *tail = &object;
    object.next_in_file = nullptr;
    s.chain_tail = &object.next_in_file;
    return int(s.element_counter);
}

// The element number is checked against the count stored for the file, not the running counter.
// Table values are one-based with 0 for none, so 3 selects memberships[2]. Each successful lookup
// adds a use.
dset_membership* dset_record_for_element(std::uint32_t element_number) {
    auto& s = state();
    int f = file_slot(s.current);
    if (!s.associated[std::size_t(f)]) return nullptr;
    if (std::int64_t(element_number) > s.element_counts[std::size_t(f)]) return nullptr;
    const dset_element_table* table = s.hooks.element_table ? s.hooks.element_table() : nullptr;
    if (!table || element_number >= table->records.size()) return nullptr;
    std::uint32_t n = table->records[element_number];
    if (n == 0 || n > table->memberships.size()) return nullptr;
    dset_membership* m = table->memberships[n - 1];
    if (m) ++m->use_count;
    return m;
}

void symbology_begin_master() {
    auto& s = state();
    clear_cache();
    s.associated.fill(true);
    s.element_counter = -1;
    s.element_first = nullptr;
    s.last_element_number = -1;
    s.chain_tail = tail_of(s.current);
}

// The current file must already be the reference, since the append link is taken from it.
void symbology_begin_reference() {
    auto& s = state();
    clear_cache();
    s.saved_counter = s.element_counter;
    s.element_counter = -1;
    s.saved_tail = s.chain_tail ? s.chain_tail : tail_of(0);
    s.chain_tail = tail_of(s.current);
    // Objects of another file never continue an element of the master.
    s.element_first = nullptr;
    s.last_element_number = -1;
}

void symbology_end_reference(int file_number) {
    auto& s = state();
    clear_cache();
    // Refills the cache from file 0, so that the master goes on sharing the records it had before
    // the reference.
    for (symbology_record* r = s.symbology_chains[0]; r; r = r->next_of_file)
        s.cache[std::size_t(r->level) * colour_count + r->colour_index] = r;
    // Stores the index of the last element, so elements 0 to 2 give 2; a file with no elements
    // gives 0.
    s.element_counts[std::size_t(file_slot(file_number))] = s.element_counter < 0 ? 0 : s.element_counter;
    s.element_counter = s.saved_counter;
    s.chain_tail = s.saved_tail;
    s.element_first = nullptr;
    s.last_element_number = -1;
}

// With the cache emptied, a later symbology_get creates new records rather than finding those
// already chained.
void symbology_end_load() {
    auto& s = state();
    s.cache.clear();
    s.cache.shrink_to_fit();
    s.element_counts[0] = s.element_counter < 0 ? 0 : s.element_counter;
}

int file_current() {
    return state().current;
}
// Leaves the append link alone; objects go to the new file's chain only after a begin call.
void set_file_current(int file_number) {
    state().current = file_slot(file_number);
}
int file_count() {
    return state().count;
}
void set_file_count(int count) {
    state().count = std::clamp(count, 1, model_file_max);
}

display_object* object_chain(int file_number) {
    return state().object_chains[std::size_t(file_slot(file_number))];
}
symbology_record* symbology_chain(int file_number) {
    return state().symbology_chains[std::size_t(file_slot(file_number))];
}
std::int64_t file_element_count(int file_number) {
    return state().element_counts[std::size_t(file_slot(file_number))];
}
void set_file_element_count(int file_number, std::int64_t n) {
    state().element_counts[std::size_t(file_slot(file_number))] = n;
}
bool dset_file_associated(int file_number) {
    return state().associated[std::size_t(file_slot(file_number))];
}
void set_dset_file_associated(int file_number, bool on) {
    state().associated[std::size_t(file_slot(file_number))] = on;
}

// Mode 0 fills the message field, 1 the field and the window, and higher modes the window only.
// The text is returned in every mode.
std::string object_describe(const display_object& object, int mode) {
    auto& s = state();
    std::string text;
    if (object.type == obj_annotation) {
        std::string name = s.hooks.annotation_name ? s.hooks.annotation_name(object) : std::string();
        // The 16-character prefix and 235 characters of name make 251, within the limit of 255.
        if (name.size() > annotation_name_max) name.resize(annotation_name_max);
        text = "ANNOTATION type=" + name;
    } else {
        int file = object.symbology ? object.symbology->file_number : 0;
        std::string file_name;
        if (const file_entry* e = file_table_entry(file))
            file_name = e->logical_is_name ? e->name : e->logical_name;
        int level = object.symbology ? object.symbology->level : 0;
        int colour = object.symbology ? object.symbology->colour_index : 0;
        text = base::format("%s, lev=%d, col=%d, type=%s", file_name, level, colour,
                            object_type_name(object.type));
    }
    if (text.size() > describe_max) text.resize(describe_max);
    if (mode == describe_field_only || mode == describe_field_and_window)
        if (s.hooks.message_field) s.hooks.message_field(text);
    if (mode >= describe_field_and_window) {
        if (object.type == obj_annotation) {
            if (s.hooks.textwin_title) s.hooks.textwin_title("Annotation Data");
            if (s.hooks.annotation_info) s.hooks.annotation_info(object);
        } else {
            if (s.hooks.textwin_title) s.hooks.textwin_title("Object Data");
            if (s.hooks.textwin_labels) s.hooks.textwin_labels(object.group, text);
        }
    }
    return text;
}

// Stops at the first nonzero result and returns it. The next link is read after the visit, so a
// visitor must not free the object.
int objects_for_each(const std::function<int(display_object&)>& visit) {
    auto& s = state();
    for (int f = 0; f < s.count; ++f)
        for (display_object* o = s.object_chains[std::size_t(f)]; o; o = o->next_in_file)
            if (int r = visit(*o)) return r;
    return 0;
}

// Drops the chains without freeing their records; the hooks are carried over.
void symbology_reset() {
    symbology_hooks hooks = std::move(state().hooks);
    state() = symbology_state{};
    state().hooks = std::move(hooks);
}
