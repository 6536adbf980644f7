/*
 * Adds up what the loaded model occupies by walking the objects, the octree nodes and each file's
 * symbology chain, then writes the sums out as text. An object's bare record and the bytes that
 * follow or hang from it are worked out apart, and together they give what its allocations took.
 * The sizes are computed from counts and flags kept in the records, so a change to how a record is
 * allocated has to be matched here. The text is made from the report, without another walk.
 */
#include "pn/model/memory_report.hpp"

#include <algorithm>

#include "base/format.hpp"
#include "pn/model/model_store.hpp"
#include "pn/model/octree.hpp"
#include "pn/model/symbology.hpp"

namespace {

// Rounds up to the arena's 8-byte step, so 13 bytes count as 16 and 16 stay 16.
std::int64_t taken(std::size_t n) {
    return std::int64_t(model_arena::rounded(n));
}

std::int64_t record_size(int type) {
    switch (type) {
    case obj_proj_arc:
    case obj_pipe:
    case obj_cone:
        return taken(sizeof(proj_arc_object));
    case obj_rev_arc:
    case obj_elbow:
        return taken(sizeof(rev_arc_object));
    case obj_proj_lstr:
        return taken(sizeof(proj_lstr_object));
    case obj_ellipse:
        return taken(sizeof(ellipse_object));
    case obj_shape:
        return taken(sizeof(shape_object));
    case obj_facet:
        return taken(sizeof(facet_object));
    case obj_cshape:
        return taken(sizeof(cshape_object));
    case obj_bsurf:
        return taken(sizeof(bsurf_object));
    case obj_text:
        return taken(sizeof(text_object));
    default:
        return taken(sizeof(display_object));
    }
}

/// The bytes of the object's record, by the form its flags name.
std::int64_t record_size(const display_object& o) {
    // The facet test comes first, so a facet with shared corners is sized by its mesh form
    // whatever its other flags say.
    if (o.type == obj_facet && (o.flags & object_flag::corners_shared))
        return taken(sizeof(mesh_facet_object));
    if (o.flags & object_flag::top_shares_base) return taken(sizeof(round_arc_object));
    return record_size(o.type);
}

std::int64_t array_size(const display_object& o, model_memory_report& r) {
    switch (o.type) {
    case obj_proj_lstr: {
        // The whole allocation is rounded once and the rounded bare record taken off, so record
        // and array bytes add up to the one allocation. Rounding the arrays by themselves could
        // count 8 bytes too many.
        const auto& p = static_cast<const proj_lstr_object&>(o);
        // The points and normals follow the record in its own allocation.
        return taken(sizeof(proj_lstr_object) + sizeof(base::Vec3f) * (p.point_count + p.normal_count())) -
               record_size(obj_proj_lstr);
    }
    case obj_shape: {
        // The vertices and strip words follow the record in its own allocation.
        const auto& s = static_cast<const shape_object&>(o);
        const shape_strip_view strips = s.strip_view();
        std::size_t words = 0;
        if (strips.count() > 0) {
            // One leading word, one word per strip and one per point: strips of 4 and 5 points
            // make 1 + 2 + 9 = 12 words, which is 12 bytes when narrow and 24 otherwise.
            words = 1 + strips.count();
            for (std::size_t i = 0; i < strips.count(); ++i)
                words += strips.point_count(i);
            r.shape_strips += std::int64_t(strips.count());
            r.shape_strip_bytes += std::int64_t((strips.narrow ? 1 : 2) * words);
        }
        return taken(shape_object::bytes(s.convex != 0, s.slot_count(), words, strips.narrow ? 1 : 2)) -
               record_size(obj_shape);
    }
    case obj_cshape: {
        const auto& c = static_cast<const cshape_object&>(o);
        // An object without entries is counted with room for one, the same minimum model_new_array
        // applies. The two arrays are rounded separately: 3 entries take 8 bytes in the one-byte
        // array.
        std::size_t n = c.entry_count > 0 ? std::size_t(c.entry_count) : 1;
        return taken(sizeof(base::Vec3f) * n) + taken(n);
    }
    case obj_text:
        return taken(static_cast<const text_object&>(o).length + 1u);
    case obj_facet: {
        if (!(o.flags & object_flag::corners_shared)) return 0;
        // The corner words follow the record in its own allocation; a mesh's corners are counted at
        // its first object.
        const auto& f = static_cast<const mesh_facet_object&>(o);
        const std::int64_t words = taken(sizeof(mesh_facet_object) + sizeof(std::uint32_t) * 3 * f.count) -
                                   taken(sizeof(mesh_facet_object));
        const facet_mesh& m = *f.mesh;
        if (m.first != &o) return words;
        return words + taken(sizeof(facet_mesh)) + taken(sizeof(base::Vec3f) * m.corner_count) * 2 +
               taken(sizeof(float) * 2 * m.corner_count);
    }
    default:
        return 0;
    }
}

} // namespace

std::int64_t model_memory_report::counted_bytes() const {
    // Header and strip bytes are left out because they already lie within the record and array
    // sums; nodes, packed boxes and surfaces are left out because they lie outside the arena.
    std::int64_t sum = group_bytes + symbology_bytes;
    for (const auto& t : types)
        sum += t.record_bytes + t.array_bytes;
    return sum;
}

double model_memory_report::bytes_per_object() const {
    return objects > 0 ? double(arena_used + node_bytes) / double(objects) : 0.0;
}

model_memory_report model_memory_measure() {
    model_memory_report r;
    objects_for_each([&r](display_object& o) {
        ++r.objects;
        r.header_bytes += std::int64_t(sizeof(display_object));
        // The type indexes the array, so one out of range is kept from it. Such an object still
        // adds to the object and header totals.
        if (o.type >= 0 && o.type < object_type_count) {
            object_type_memory& t = r.types[std::size_t(o.type)];
            ++t.count;
            t.record_bytes += record_size(o);
            t.array_bytes += array_size(o, r);
        }
        // A group is counted at the object that heads its list.
        if (o.group && o.group->objects == &o) {
            ++r.groups;
            r.group_bytes += taken(sizeof(element_group));
        }
        return 0;
    });
    rtree_for_each_node([&r](const rtree_node& n, const box3f&) {
        ++r.nodes;
        // An index of 0 stands for no children. A node can be both a leaf and empty, so the two
        // counts overlap.
        if (!n.first_child_index) ++r.leaf_nodes;
        if (!n.large() && !n.small()) ++r.empty_nodes;
        r.node_bytes += std::int64_t(sizeof(rtree_node));
        if (n.lists_index) r.node_bytes += std::int64_t(sizeof(rtree_lists));
    });
    r.packed_box_bytes = std::int64_t(rtree_packed_bytes());
    for (int f = 0; f < file_count(); ++f)
        for (const symbology_record* s = symbology_chain(f); s; s = s->next_of_file) {
            ++r.symbology_records;
            r.symbology_bytes += taken(sizeof(symbology_record));
        }
    r.arena_used = std::int64_t(model_memory().bytes_used);
    r.arena_reserved = std::int64_t(model_memory().bytes_reserved);
    r.surfaces = std::int64_t(model_surface_count());
    return r;
}

std::string model_memory_text(const model_memory_report& r) {
    std::string text;
    auto per_object = [&r](std::int64_t bytes) {
        return r.objects ? double(bytes) / double(r.objects) : 0.0;
    };
    text += base::format("memory objects %lld header %lld bytes each\n", r.objects,
                         (long long)sizeof(display_object));
    for (int t = 0; t < object_type_count; ++t) {
        const object_type_memory& m = r.types[std::size_t(t)];
        // Skipping absent types also keeps the average below from dividing by zero. 4 objects with
        // 320 record and 80 array bytes show 100.0.
        if (m.count == 0) continue;
        text += base::format("memory %s %lld records %lld arrays %lld (%.1f a record)\n", object_type_name(t),
                             m.count, m.record_bytes, m.array_bytes,
                             double(m.record_bytes + m.array_bytes) / double(m.count));
    }
    if (r.shape_strips > 0)
        text += base::format("memory SHAPE strips %lld bytes %lld\n", r.shape_strips, r.shape_strip_bytes);
    text += base::format(
        "memory nodes %lld bytes %lld (%.1f an object, outside the arena) leaves %lld without objects %lld\n",
        r.nodes, r.node_bytes, per_object(r.node_bytes), r.leaf_nodes, r.empty_nodes);
    text += base::format("memory packed boxes bytes %lld (%.1f an object, outside the arena)\n",
                         r.packed_box_bytes, per_object(r.packed_box_bytes));
    text += base::format("memory groups %lld bytes %lld (%.1f an object)\n", r.groups, r.group_bytes,
                         per_object(r.group_bytes));
    text += base::format("memory symbology %lld bytes %lld\n", r.symbology_records, r.symbology_bytes);
    // Padding that allocate skips at the start of a block is part of bytes_used but belongs to no
    // record, so it shows up in the uncounted figure too.
    text += base::format("memory arena used %lld reserved %lld uncounted %lld\n", r.arena_used,
                         r.arena_reserved, r.arena_used - r.counted_bytes());
    text += base::format("memory surfaces %lld (outside the arena)\n", r.surfaces);
    // Both figures include the node bytes, so they differ just by the unused ends of the arena's
    // blocks.
    text += base::format("memory bytes per object %.1f (reserved %.1f)\n", r.bytes_per_object(),
                         per_object(r.arena_reserved + r.node_bytes));
    return text;
}
