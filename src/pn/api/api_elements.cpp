// Element, file and label requests: the design's range, an element's description, label
// attributes, and the table of loaded files and label names.
//
// Materials are not looked up here yet: an element's description names none.

#include <algorithm>
#include <charconv>

#include "pn/api/api_dsets.hpp"
#include "pn/api/api_groups.hpp"
#include "pn/api/api_interface.hpp"
#include "pn/api/api_services.hpp"
#include "pn/display_sets/dset_ui.hpp"
#include "pn/display_sets/evaluate.hpp"
#include "pn/display_sets/records.hpp"
#include "pn/materials/mat_database.hpp"
#include "pn/materials/material_file.hpp"
#include "pn/model/file_table.hpp"
#include "pn/model/handles.hpp"
#include "pn/model/labels.hpp"
#include "pn/model/octree.hpp"
#include "pn/model/symbology.hpp"

namespace {

/// Files numbered from here on have no entry of their own in the file table.
constexpr int described_file_limit = 2500;
/// Offsets of the element description.
namespace ed {
// Texts are held as offsets into the variable part, the rest in place. The gaps follow the field
// sizes: set ids run from 32 to 96, room for 16 words; the key's four shorts fill 100 to 108; each
// box takes 24 bytes, 108 to 132 and 132 to 156.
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
        // Skips the blank and the codes from tab to carriage return, as scanf does before a
        // number.
        while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r')))
            ++at;
        bool negative = false;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
        // One number without a digit rejects the whole key, so an empty text or "12 7 x" gives
        // nothing. Text after the fourth number is not looked at.
        if (at >= text.size() || text[at] < '0' || text[at] > '9') return std::nullopt;
        std::uint64_t value = 0;
        // The mask keeps a long run of digits from overflowing. It cannot disturb the result,
        // because the low 16 bits survive it unchanged.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            value = (value * 10 + std::uint64_t(text[at++] - '0')) & 0xFFFFFFFFu;
        // The cast takes the value modulo 65536: 70000 becomes 4464 and -1 becomes 65535.
        word = std::uint16_t(negative ? -std::int64_t(value) : std::int64_t(value));
    }
    return key;
}

/// The element's objects: the object alone, or every object of its element.
template <typename Fn> void for_element(display_object& object, bool object_only, Fn fn) {
    // An object without an element, or whose element lists no objects, is visited alone, so fn
    // runs at least once in every case.
    if (object_only || !object.group || !object.group->objects) {
        fn(object);
        return;
    }
    // The link is read after fn returns, so fn must not unlink or free the object it is given.
    for (display_object* o = object.group->objects; o; o = o->next_of_element)
        fn(*o);
}

// Low corner in the first three numbers, high corner in the last three, both turned into client
// coordinates.
std::array<std::int32_t, 6> box_out(const base::Vec3f& low, const base::Vec3f& high) {
    std::array<std::int32_t, 6> v{};
    api_point_out({low.x, low.y, low.z}, v[0], v[1], v[2]);
    api_point_out({high.x, high.y, high.z}, v[3], v[4], v[5]);
    return v;
}

void put_box(api_reply_block& r, std::size_t at, const std::array<std::int32_t, 6>& v) {
    for (std::size_t i = 0; i < 6; ++i)
        r.put_i32(at + 4 * i, v[i]);
}

/// The file's directory followed by a name, or nothing for a file without entry.
std::optional<std::string> file_path_of(int file_number, const std::string& name) {
    const file_entry* f = file_table_entry(file_number);
    // Directory and name are joined with nothing between them, so the directory has to bring its
    // own separator. Without a directory the bare name is the path.
    if (!f || name.empty()) return std::nullopt;
    return (f->directory ? *f->directory : std::string()) + name;
}

std::uint32_t get_range(const api_block&) {
    const auto range = api_design_range();
    if (!range) return api_status::empty_range;
    api_reply_block r(24);
    put_box(r, 0, *range);
    return api_reply(r.bytes());
}

std::uint32_t get_element_info(const api_block& b) {
    display_object* object = object_of_handle(*b.u32(0));
    if (!object) return api_status::bad_handle;
    const std::uint32_t flags = *b.u32(4);
    // An existing object can end here too: the description is refused when the label's first
    // ordered attribute has no value.
    const auto info = api_describe_element(*object, flags);
    if (!info) return api_status::bad_handle;
    api_reply_block r(ed::fixed_size);
    r.put_u32(ed::level, info->level);
    r.put_u32(ed::colour, info->colour);
    r.put_u16(ed::dset_count, info->dset_count);
    r.put_u16(ed::dset_lowest, info->dset_lowest);
    for (std::size_t i = 0; i < info->dset_ids.size(); ++i)
        r.put_u32(ed::dset_ids + 4 * i, info->dset_ids[i]);
    if (info->key_present) {
        r.put_i32(ed::key_present, 1);
        for (std::size_t i = 0; i < 4; ++i)
            r.put_u16(ed::key + 2 * i, info->key[i]);
    }
    put_box(r, ed::range, info->range);
    put_box(r, ed::box, info->box);

    // The variable part: the attribute array, the attribute texts, then the paths.
    if ((flags & 2u) != 0 && info->has_attributes) {
        // The array of offset pairs is reserved before any text is appended, so that it stays in
        // one piece right behind the fixed part. With three attributes it takes bytes 168 to 192
        // and the texts follow.
        const std::size_t k = info->attributes.size();
        const std::size_t array_at = ed::fixed_size;
        r.resize(array_at + 8 * k);
        for (std::size_t i = 0; i < k; ++i) {
            r.put_u32(array_at + 8 * i, std::uint32_t(r.append_text(info->attributes[i].name)));
            r.put_u32(array_at + 8 * i + 4, std::uint32_t(r.append_text(info->attributes[i].value)));
        }
        r.put_i32(ed::attribute_count, std::int32_t(k));
        r.put_u32(ed::attributes, std::uint32_t(array_at));
        // Measured before the paths are appended, so the size covers the array and the attribute
        // texts only. Moving the paths above this line would count them in.
        r.put_u32(ed::attributes_size, std::uint32_t(r.size() - array_at));
    }
    // Each offset is written only when its text exists. The order of these lines is the order of
    // the texts in the reply.
    if (info->file_path) r.put_u32(ed::file_path, std::uint32_t(r.append_text(*info->file_path)));
    if (info->palette) r.put_u32(ed::palette, std::uint32_t(r.append_text(*info->palette)));
    if (info->material) r.put_u32(ed::material, std::uint32_t(r.append_text(*info->material)));
    if (info->label_path) r.put_u32(ed::label_path, std::uint32_t(r.append_text(*info->label_path)));
    if (info->dset_name) r.put_u32(ed::dset_name, std::uint32_t(r.append_text(*info->dset_name)));
    return api_reply(r.bytes());
}

std::uint32_t set_element_label(const api_block& b) {
    // api_set_element_label makes this check again; making it here as well lets a bad handle be
    // answered ahead of a short block.
    if (!api_label_target_ok(*b.u32(0))) return api_status::bad_handle;
    // The words at 8 and 12 tell whether a name and a value are given; the texts themselves start
    // at 16. A text that is not given stays distinct from an empty one.
    const auto texts = api_read_two_texts(b, *b.i32(8) != 0, *b.i32(12) != 0, 16);
    if (!texts.ok) return api_status::short_block;
    std::uint32_t views = 0;
    const std::uint32_t status =
        api_set_element_label(*b.u32(0), texts.first, texts.second, (*b.u32(4) & 1u) != 0, &views);
    if (status != api_status::done) return status;
    api_reply_block r(4);
    r.put_u32(0, views);
    return api_reply(r.bytes());
}

std::uint32_t get_label_names(const api_block&) {
    // The table's order: the key's reserved name first, then the others by their bytes.
    std::vector<std::string_view> names;
    // Entry 0 is passed over, and the key's name is held back so that sorting cannot move it from
    // the front.
    for (std::size_t i = 1; i < label_name_count(); ++i)
        if (i != label_name_key) names.push_back(label_name(std::uint16_t(i)));
    std::sort(names.begin(), names.end());
    // The test covers a table still too short to hold the key's name.
    if (label_name_count() > label_name_key) names.insert(names.begin(), label_name(label_name_key));
    api_reply_block r(8);
    r.append_text("ANY_NAME");
    for (std::string_view n : names)
        r.append_text(n);
    // ANY_NAME is not in the vector, hence the one more: the key's name and two others give a
    // count of 4. The second word is the size of all texts without the 8 bytes of these two words.
    r.put_u32(0, std::uint32_t(names.size() + 1));
    r.put_u32(4, std::uint32_t(r.size() - 8));
    return api_reply(r.bytes());
}

/// A file index of the block, or nullopt when no loaded file has it.
const file_entry* indexed_file(const api_block& b) {
    const std::int32_t n = *b.i32(0);
    // The index comes from the client, so both ends are checked before the table is asked. Callers
    // answer bad_file_index for null, whichever step gave it.
    if (n < 0 || n >= file_count()) return nullptr;
    return file_table_entry(n);
}

std::uint32_t send_name(std::string_view text) {
    api_reply_block r(api_name_bytes);
    r.put_name(0, text);
    return api_reply(r.bytes());
}

} // namespace

std::optional<std::array<std::int32_t, 6>> api_design_range() {
    base::Vec3f lo, hi;
    dset_range(0, lo, hi);
    // Written as a negation so that a NaN counts as empty as well as a high x below the low x.
    if (!(hi.x >= lo.x)) return std::nullopt;
    return box_out(lo, hi);
}

std::optional<api_element_info> api_describe_element(display_object& object, std::uint32_t flags) {
    const bool object_only = (flags & 1u) != 0;
    const label_entry* entry = label_entry_of(object.group);
    const bool has_attributes = entry && !entry->names.empty() && !entry->order.empty();
    std::size_t first_position = 0;
    if (has_attributes) {
        first_position = entry->order.front();
        // The order list holds positions into the values. This test is what allows the key to be
        // read further down without checking the position or the value again.
        if (first_position >= entry->values.size() || !entry->values[first_position]) return std::nullopt;
    }
    api_element_info info;
    info.has_attributes = has_attributes;
    if (const symbology_record* sym = object.symbology) {
        info.level = sym->level;
        info.colour = sym->colour_index;
        // Level and colour are given for any file number; only the paths and the material need a
        // file below the limit.
        if (sym->file_number < described_file_limit) {
            if (const file_entry* f = file_table_entry(sym->file_number)) {
                info.file_path = file_path_of(sym->file_number, f->name);
                if (info.file_path) {
                    // The assignment is looked up by the design file's path, level and colour. An
                    // empty palette or material leaves its field unset, and the reply then carries
                    // no offset for it.
                    const mat_assignment a = mat_lookup_assignment(mat_make_file_name(*info.file_path, "mat"),
                                                                   sym->level, sym->colour_index);
                    if (!a.palette.empty()) info.palette = a.palette;
                    if (!a.material.empty()) info.material = a.material;
                }
            }
            // Stands outside the test of the entry because file_path_of looks the entry up itself
            // and gives nothing without one.
            info.label_path = file_path_of(sym->file_number, label_file_name(sym->file_number));
        }
    }
    if (const dset_membership* m = object.membership) {
        // Every slot counts, 0 among them: a display-set file may give that one a set too.
        int count = 0, lowest = 0;
        for (int id = 0; id <= dset_id_max; ++id) {
            if (!dset_ids_has(m->ids, id)) continue;
            // Ids rise through the loop, so the first hit is the lowest: an element in sets 3 and
            // 7 gives count 2 and lowest 3.
            if (count++ == 0) lowest = id;
        }
        info.dset_count = std::uint16_t(count);
        info.dset_lowest = std::uint16_t(lowest);
        for (std::size_t i = 0; i < std::size_t(dset_id_words) && i < info.dset_ids.size(); ++i)
            info.dset_ids[i] = m->ids[i];
        // The count decides, not the id: lowest is 0 both for no set at all and for a set in slot
        // 0.
        if (count > 0)
            if (const dset_record* set = dset_get(lowest)) info.dset_name = set->name;
    }
    if (has_attributes) {
        // The key is read from the attribute that comes first in the label's order, whatever its
        // name. A value that is not four numbers just leaves the key absent.
        if (auto key = read_label_key(*entry->values[first_position])) {
            info.key_present = true;
            info.key = *key;
        }
    }
    // The bounds start inside out, so the first object visited replaces them all.
    base::Vec3f low{1e30f, 1e30f, 1e30f}, high{-1e30f, -1e30f, -1e30f};
    base::Vec3f box_low = low, box_high = high;
    for_element(object, object_only, [&](display_object& o) {
        // Two boxes grow side by side: info.box from the stored corners alone, info.range from
        // what the type's range method makes of them. A type without a method adds its stored box
        // to both. The type is clamped so that it always indexes the method table.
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
    info.range = box_out(low, high);
    info.box = box_out(box_low, box_high);
    if ((flags & 2u) != 0 && has_attributes) {
        info.attributes.reserve(entry->order.size());
        for (const std::size_t position : entry->order) {
            // A position past the names or values still yields an entry, with that text empty, so
            // the array is as long as the label's order.
            const bool known = position < entry->names.size();
            api_element_info::attribute a;
            if (known) a.name = label_name(entry->names[position]);
            if (known && position < entry->values.size() && entry->values[position])
                a.value = *entry->values[position];
            info.attributes.push_back(std::move(a));
        }
    }
    return info;
}

std::uint32_t api_set_element_label(std::uint32_t handle, const std::optional<std::string>& name,
                                    const std::optional<std::string>& value, bool create,
                                    std::uint32_t* views) {
    if (!api_label_target_ok(handle)) return api_status::bad_handle;
    // The dereference relies on the check above, which passes only for a handle whose object
    // exists.
    display_object& object = *object_of_handle(handle);
    // A name or value that was not given is passed on as a null pointer, not as an empty string.
    if (!label_set_attribute(object, name ? name->c_str() : nullptr, value ? value->c_str() : nullptr,
                             create))
        return api_status::label_not_set;
    // Has to be a named object declared before the update: it lives until the function returns and
    // so spans the evaluation of the sets.
    const dset_unattended unattended;
    const std::uint32_t refresh = std::uint32_t(dset_update_element(object));
    // Written on success only; after a refusal the caller's value is as it was.
    if (views) *views = refresh;
    return api_status::done;
}

// The handlers read their fixed fields without testing them, so the byte count beside each
// function number has to cover those fields: 8 for a handle and flags, 16 for the label request
// with its two presence words.
void api_fill_element_requests() {
    api_set_handler(8, 0, get_range);
    api_set_handler(13, 8, get_element_info);
    api_set_handler(15, 16, set_element_label);
    api_set_handler(45, 0, get_label_names);
    // The count bounds the index that 47, 49 and 52 take: 0 up to one less than the count.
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
        // Compares the file name alone, without directory and with case counting. When files in
        // different directories share a name, the first in this list's order is answered.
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
        // The entry serves only to prove the index; the label file's name is made from the number
        // itself.
        return f ? send_name(label_file_name(*b.i32(0))) : api_status::bad_file_index;
    });
}
