// Element, file and label requests: the design's range, an element's description, label
// attributes, and the table of loaded files and label names.
//
// Materials are not looked up here yet: an element's description names none.

#include <algorithm>
#include <charconv>

#include "pn/api/api_dsets.hpp"
#include "pn/api/api_groups.hpp"
#include "pn/api/api_interface.hpp"
#include "pn/display_sets/evaluate.hpp"
#include "pn/display_sets/records.hpp"
#include "pn/model/file_table.hpp"
#include "pn/model/handles.hpp"
#include "pn/model/labels.hpp"
#include "pn/model/octree.hpp"
#include "pn/model/symbology.hpp"

namespace {

/// Display-set ids a description counts.
constexpr int described_dset_max = 500;
/// Files numbered from here on have no entry of their own in the file table.
constexpr int described_file_limit = 2500;
/// Offsets of the element description.
namespace ed {
constexpr std::size_t file_path = 0, label_path = 4, level = 8, colour = 12, palette = 16, material = 20,
                      dset_count = 24, dset_lowest = 26, dset_name = 28, dset_ids = 32, key_present = 96,
                      key = 100, range = 108, box = 132, attribute_count = 156, attributes = 160,
                      attributes_size = 164, fixed_size = 168;
} // namespace ed

/// The four numbers of a label key read from text ("%hu" four times: blanks, an optional sign,
/// digits; a number past 65535 wraps as a short does).
std::optional<std::array<std::uint16_t, 4>> read_label_key(std::string_view text) {
    std::array<std::uint16_t, 4> key{};
    std::size_t at = 0;
    for (auto& word : key) {
        while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r')))
            ++at;
        bool negative = false;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
        if (at >= text.size() || text[at] < '0' || text[at] > '9') return std::nullopt;
        std::uint64_t value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            value = (value * 10 + std::uint64_t(text[at++] - '0')) & 0xFFFFFFFFu;
        word = std::uint16_t(negative ? -std::int64_t(value) : std::int64_t(value));
    }
    return key;
}

/// The element's objects: the object alone, or every object of its element.
template <typename Fn> void for_element(display_object& object, bool object_only, Fn fn) {
    if (object_only || !object.group || !object.group->objects) {
        fn(object);
        return;
    }
    for (display_object* o = object.group->objects; o; o = o->next_of_element)
        fn(*o);
}

void put_box(api_reply_block& r, std::size_t at, const base::Vec3f& low, const base::Vec3f& high) {
    std::int32_t v[6];
    api_point_out({low.x, low.y, low.z}, v[0], v[1], v[2]);
    api_point_out({high.x, high.y, high.z}, v[3], v[4], v[5]);
    for (int i = 0; i < 6; ++i)
        r.put_i32(at + 4 * std::size_t(i), v[i]);
}

/// The file's directory followed by a name, or nothing for a file without entry.
std::optional<std::string> file_path_of(int file_number, const std::string& name) {
    const file_entry* f = file_table_entry(file_number);
    if (!f || name.empty()) return std::nullopt;
    return (f->directory ? *f->directory : std::string()) + name;
}

std::uint32_t get_range(const api_block&) {
    base::Vec3f lo, hi;
    dset_range(0, lo, hi);
    if (!(hi.x >= lo.x)) return api_status::empty_range;
    const base::Vec3 low{lo.x, lo.y, lo.z}, high{hi.x, hi.y, hi.z};
    api_reply_block r(24);
    std::int32_t v[6];
    api_point_out(low, v[0], v[1], v[2]);
    api_point_out(high, v[3], v[4], v[5]);
    for (int i = 0; i < 6; ++i)
        r.put_i32(4 * std::size_t(i), v[i]);
    return api_reply(r.bytes());
}

std::uint32_t get_element_info(const api_block& b) {
    display_object* object = object_of_handle(*b.u32(0));
    if (!object) return api_status::bad_handle;
    const std::uint32_t flags = *b.u32(4);
    const bool object_only = (flags & 1u) != 0;
    const label_entry* entry = label_entry_of(object->group);
    const bool has_attributes = entry && !entry->names.empty() && !entry->order.empty();
    std::size_t first_position = 0;
    if (has_attributes) {
        first_position = entry->order.front();
        if (first_position >= entry->values.size() || !entry->values[first_position])
            return api_status::bad_handle;
    }

    api_reply_block r(ed::fixed_size);
    const symbology_record* sym = object->symbology;
    std::optional<std::string> file_path, label_path;
    if (sym) {
        r.put_u32(ed::level, sym->level);
        r.put_u32(ed::colour, sym->colour_index);
        if (sym->file_number < described_file_limit) {
            if (const file_entry* f = file_table_entry(sym->file_number))
                file_path = file_path_of(sym->file_number, f->name);
            label_path = file_path_of(sym->file_number, label_file_name(sym->file_number));
        }
    }
    std::optional<std::string> dset_name;
    if (const dset_membership* m = object->membership) {
        int count = 0, lowest = 0;
        for (int id = 1; id <= described_dset_max; ++id) {
            if (!dset_ids_has(m->ids, id)) continue;
            if (count++ == 0) lowest = id;
        }
        r.put_u16(ed::dset_count, std::uint16_t(count));
        r.put_u16(ed::dset_lowest, std::uint16_t(lowest));
        for (std::size_t i = 0; i < std::size_t(dset_id_words); ++i)
            r.put_u32(ed::dset_ids + 4 * i, m->ids[i]);
        if (lowest)
            if (const dset_record* set = dset_get(lowest)) dset_name = set->name;
    }
    if (has_attributes) {
        if (auto key = read_label_key(*entry->values[first_position])) {
            r.put_i32(ed::key_present, 1);
            for (std::size_t i = 0; i < 4; ++i)
                r.put_u16(ed::key + 2 * i, (*key)[i]);
        }
    }
    base::Vec3f low{1e30f, 1e30f, 1e30f}, high{-1e30f, -1e30f, -1e30f};
    base::Vec3f box_low = low, box_high = high;
    for_element(*object, object_only, [&](display_object& o) {
        base::Vec3f l = o.low, h = o.high;
        if (auto method =
                object_methods().range[std::size_t(std::clamp<int>(o.type, 0, object_type_count - 1))])
            method(o, l, h, nullptr);
        low = {std::min(low.x, l.x), std::min(low.y, l.y), std::min(low.z, l.z)};
        high = {std::max(high.x, h.x), std::max(high.y, h.y), std::max(high.z, h.z)};
        box_low = {std::min(box_low.x, o.low.x), std::min(box_low.y, o.low.y), std::min(box_low.z, o.low.z)};
        box_high = {std::max(box_high.x, o.high.x), std::max(box_high.y, o.high.y),
                    std::max(box_high.z, o.high.z)};
    });
    put_box(r, ed::range, low, high);
    put_box(r, ed::box, box_low, box_high);

    // The variable part: the attribute array, the attribute texts, then the paths.
    const bool with_attributes = (flags & 2u) != 0 && has_attributes;
    if (with_attributes) {
        const std::size_t k = entry->order.size();
        const std::size_t array_at = ed::fixed_size;
        r.resize(array_at + 8 * k);
        for (std::size_t i = 0; i < k; ++i) {
            const std::size_t position = entry->order[i];
            const bool known = position < entry->names.size();
            const std::string_view name = known ? label_name(entry->names[position]) : std::string_view();
            const std::string_view value = known && position < entry->values.size() && entry->values[position]
                                               ? *entry->values[position]
                                               : std::string_view();
            r.put_u32(array_at + 8 * i, std::uint32_t(r.append_text(name)));
            r.put_u32(array_at + 8 * i + 4, std::uint32_t(r.append_text(value)));
        }
        r.put_i32(ed::attribute_count, std::int32_t(k));
        r.put_u32(ed::attributes, std::uint32_t(array_at));
        r.put_u32(ed::attributes_size, std::uint32_t(r.size() - array_at));
    }
    if (file_path) r.put_u32(ed::file_path, std::uint32_t(r.append_text(*file_path)));
    if (label_path) r.put_u32(ed::label_path, std::uint32_t(r.append_text(*label_path)));
    if (dset_name) r.put_u32(ed::dset_name, std::uint32_t(r.append_text(*dset_name)));
    return api_reply(r.bytes());
}

std::uint32_t set_element_label(const api_block& b) {
    if (!api_label_target_ok(*b.u32(0))) return api_status::bad_handle;
    display_object* object = object_of_handle(*b.u32(0));
    const bool create = (*b.u32(4) & 1u) != 0;
    const auto texts = api_read_two_texts(b, *b.i32(8) != 0, *b.i32(12) != 0, 16);
    if (!texts.ok) return api_status::short_block;
    if (!label_set_attribute(*object, texts.first ? texts.first->c_str() : nullptr,
                             texts.second ? texts.second->c_str() : nullptr, create))
        return api_status::label_not_set;
    api_reply_block r(4);
    r.put_u32(0, std::uint32_t(dset_update_element(*object)));
    return api_reply(r.bytes());
}

std::uint32_t get_label_names(const api_block&) {
    std::vector<std::string_view> names;
    for (std::size_t i = 1; i < label_name_count(); ++i)
        names.push_back(label_name(std::uint16_t(i)));
    std::sort(names.begin(), names.end());
    api_reply_block r(8);
    r.append_text("ANY_NAME");
    for (std::string_view n : names)
        r.append_text(n);
    r.put_u32(0, std::uint32_t(names.size() + 1));
    r.put_u32(4, std::uint32_t(r.size() - 8));
    return api_reply(r.bytes());
}

/// A file index of the block, or nullopt when no loaded file has it.
const file_entry* indexed_file(const api_block& b) {
    const std::int32_t n = *b.i32(0);
    if (n < 0 || n >= file_count()) return nullptr;
    return file_table_entry(n);
}

std::uint32_t send_name(std::string_view text) {
    api_reply_block r(api_name_bytes);
    r.put_name(0, text);
    return api_reply(r.bytes());
}

} // namespace

void api_fill_element_requests() {
    api_set_handler(8, 0, get_range);
    api_set_handler(13, 8, get_element_info);
    api_set_handler(15, 16, set_element_label);
    api_set_handler(45, 0, get_label_names);
    api_set_handler(46, 0, [](const api_block&) {
        api_reply_block r(4);
        r.put_i32(0, file_count());
        return api_reply(r.bytes());
    });
    api_set_handler(47, 4, [](const api_block& b) {
        const file_entry* f = indexed_file(b);
        return f ? send_name(f->name) : api_status::bad_file_index;
    });
    api_set_handler(48, 256, [](const api_block& b) {
        const auto name = b.name(0);
        if (!name) return api_status::short_block;
        for (std::uint16_t n : file_table_by_name()) {
            const file_entry* f = file_table_entry(n);
            if (f && f->name == *name) {
                api_reply_block r(4);
                r.put_i32(0, n);
                return api_reply(r.bytes());
            }
        }
        return api_status::path_not_found;
    });
    api_set_handler(49, 4, [](const api_block& b) {
        const file_entry* f = indexed_file(b);
        if (!f) return api_status::bad_file_index;
        return send_name(f->directory ? *f->directory : std::string());
    });
    api_set_handler(52, 4, [](const api_block& b) {
        const file_entry* f = indexed_file(b);
        return f ? send_name(label_file_name(*b.i32(0))) : api_status::bad_file_index;
    });
}
