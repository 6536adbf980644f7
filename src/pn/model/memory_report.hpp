// What the loaded model's records take: a counting pass over objects, octree nodes, element groups
// and symbology records, set against what the arena holds.
//
// Sizes are those the arena hands out (rounded to its alignment), so the parts add up to the arena's
// used bytes except for records this pass does not reach (label entries made by the label module).
// Octree nodes and their lists live in the octree's own blocks, outside the arena.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "pn/model/display_object.hpp"

struct object_type_memory {
    std::int64_t count = 0;
    std::int64_t record_bytes = 0; ///< the objects' own records: header and type data
    std::int64_t array_bytes = 0;  ///< vertex, entry, strip and text arrays they point at
};

struct model_memory_report {
    std::array<object_type_memory, object_type_count> types{};
    std::int64_t objects = 0;
    std::int64_t header_bytes = 0;      ///< the common header's share of the records
    std::int64_t shape_strips = 0;      ///< triangle strips of concave shapes
    std::int64_t shape_strip_bytes = 0; ///< the words of their point lists (within the SHAPE arrays)
    std::int64_t nodes = 0;
    std::int64_t node_bytes = 0;       ///< nodes and their object lists, outside the arena
    std::int64_t packed_box_bytes = 0; ///< the nodes' packed boxes, outside the arena
    std::int64_t leaf_nodes = 0;       ///< nodes without children
    std::int64_t empty_nodes = 0;      ///< nodes that hold no object themselves
    std::int64_t groups = 0;
    std::int64_t group_bytes = 0;
    std::int64_t symbology_records = 0;
    std::int64_t symbology_bytes = 0;
    std::int64_t arena_used = 0;     ///< bytes handed out, alignment included
    std::int64_t arena_reserved = 0; ///< bytes of the arena's blocks
    std::int64_t surfaces = 0;       ///< B-spline surface records, kept outside the arena

    /// The arena bytes the pass reached.
    std::int64_t counted_bytes() const;
    /// Arena and node bytes per object (0 without objects).
    double bytes_per_object() const;
};

/// Counts the loaded model.
model_memory_report model_memory_measure();

/// The report as lines of text: one per object type present, then nodes, groups, symbology, arena.
std::string model_memory_text(const model_memory_report& report);
