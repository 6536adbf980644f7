// The per-type element readers and geometry readers of the loader.
//
// For each loader type the loader keeps an element reader, which decodes the element and calls a
// placement slot, and a geometry reader, which the readers of complex elements and surfaces use to
// collect a member's geometry as values with kind letters ('p' vertex; 'o','u','u','s','a' a conic;
// 'd' a break between closed pieces).
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "base/vec.hpp"
#include "rdzeps/rdzeps_placement.hpp"
#include "rdzeps/zeps_element.hpp"
#include "rdzeps/zeps_file.hpp"

/// Values and kind letters collected from elements, with a fixed room. A reader makes one or a few
/// for every element, so their buffers are handed from one to the next instead of being allocated
/// anew (see zeps_geometry_buffers).
struct zeps_geometry {
    std::vector<base::Vec3> values;
    std::vector<char> kinds;
    std::size_t capacity = 0;

    explicit zeps_geometry(std::size_t room);
    ~zeps_geometry();
    zeps_geometry(zeps_geometry&&) = default;
    zeps_geometry& operator=(zeps_geometry&&) = default;
    zeps_geometry(const zeps_geometry&) = delete;
    zeps_geometry& operator=(const zeps_geometry&) = delete;

    std::size_t size() const { return values.size(); }
    std::size_t room_left() const { return capacity - values.size(); }
    void push(const base::Vec3& v, char kind) {
        values.push_back(v);
        kinds.push_back(kind);
    }
    void truncate(std::size_t n) {
        values.resize(n);
        kinds.resize(n);
    }
    void clear() { truncate(0); }
};

/// Buffers of finished geometries kept for the next ones on this thread: at most this many, each
/// of at most zeps_geometry_kept_values values (a larger one is freed).
inline constexpr std::size_t zeps_geometry_buffers = 16;
inline constexpr std::size_t zeps_geometry_kept_values = std::size_t(1) << 12;

using zeps_element_reader = void (*)(zeps_element& e, zeps_file& file);
/// Appends the element's geometry and sets closed. A reader without room reports it. A complex
/// element's reader reads its members and adds their length to its words to follow.
using zeps_geometry_reader = void (*)(zeps_element& e, zeps_file& file, zeps_geometry& out, bool& closed);

/// Fills both tables with the defaults and registers every reader (run once, before the first file).
void zeps_init();
/// The element reader of a loader type (the default for types out of range).
zeps_element_reader zeps_reader_for(int loader_type);
zeps_geometry_reader zeps_geometry_for(int loader_type);
void zeps_register_reader(int loader_type, zeps_element_reader reader);
void zeps_register_geometry(int loader_type, zeps_geometry_reader reader);

/// The common head and tail of an element's placement calls.
zeps_place_head zeps_head_of(const zeps_element& e, const zeps_file& file);
zeps_place_tail zeps_tail_of(const zeps_element& e, int kind_code);

/// 1 for a motion command text, 2 for a light text, else 0.
int zeps_rlw_command_kind(const zeps_element& e);

/// The text of a type-17 element (count from word 37, characters from word 38).
std::string zeps_element_text(const zeps_element& e);

// Registration of the reader groups (called by zeps_init).
void zeps_register_line_readers();
void zeps_register_lstring_readers();
void zeps_register_arc_readers();
void zeps_register_cone_reader();
void zeps_register_orphan_cell_reader();
void zeps_register_shape_readers();
void zeps_register_ellipse_readers();
void zeps_register_cshape_readers();
void zeps_register_text_readers();
void zeps_register_surface_readers();
void zeps_register_bspline_reader();
void zeps_register_attachment_reader();
void zeps_register_dxf_readers();

// Terrain models (".dtm" files): three-vertex shapes are collected while the facet depth is not 0.
int zeps_facet_depth();
void zeps_facets_prepare();
void zeps_facets_collect(const zeps_place_head& head, std::span<const base::Vec3, 3> vertices,
                         const zeps_place_tail& tail);
void zeps_facets_build();
