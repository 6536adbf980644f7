// Strips that come back from the tessellation library, and the view they are drawn for.
//
// Objects that go through the library (textures, B-spline surfaces, hidden lines) name the view being
// drawn first, so the strips' normals are turned towards that view's eye and a surface's lines in
// line mode reach that view's highlight rule.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/vec.hpp"
#include "pn/model/display_object.hpp"

struct VIEWCONTEXT;
struct cshape_object;
struct dset_membership;

/// The end-of-segment function of every draw thread's facet context: draws the strip in the thread's
/// facet buffer (flat or smooth triangle strip, or a polyline in line mode).
void facet_eos(VIEWCONTEXT* context, std::int32_t float_count, std::int32_t vertex_count, std::int32_t flags,
               void* user_data);

/// The calling thread's facet context (null when it has none).
VIEWCONTEXT* thread_facet_context();

/// True while the calling thread feeds an open hidden-line collection.
bool hidden_line_collecting();

/// Runs a tessellate method with `view` as the thread's drawn view.
void tessellate_for_view(const view_record& view, display_object& object, void (*method)(display_object&));

/// While hidden lines are collected, feeds the facet to the hidden-line context as one triangle and
/// returns true; otherwise false.
bool facet_to_hidden_lines(const display_object& object, std::span<const base::Vec3f, 3> corners);

/// The loops of a complex shape, every point kept: sizes and the points one loop after another.
void complex_shape_loops(const cshape_object& shape, const view_record* view, std::vector<int>& sizes,
                         std::vector<base::Vec3f>& points);

/// The membership whose move applies to lines drawn on behalf of one object (a surface's lines, a
/// text's strokes), so that a highlight appears where the object is shown. Null outside a scope.
const dset_membership* wire_membership();
struct wire_membership_scope {
    const dset_membership* saved;
    explicit wire_membership_scope(const dset_membership* membership);
    ~wire_membership_scope();
    wire_membership_scope(const wire_membership_scope&) = delete;
    wire_membership_scope& operator=(const wire_membership_scope&) = delete;
};
