// An ASCII DXF writer for the sample plant.
//
// It turns the plant's primitives into the entities of a plain drawing interchange file: cylinders
// are circles with thickness along their axis, cones, bends and dished heads polygon meshes, prisms
// closed polylines with thickness and flat ends, plates with openings polyface meshes, discs closed
// polylines of two bulges, texts TEXT entities and shared definitions blocks with their inserts.
// Each design level becomes a layer with its discipline's colour. Beside the text the writer keeps
// the display objects the program should make of each entity, by object kind, so that a test can
// hold the loaded file against what was meant.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shape_sink.hpp"

namespace sample {

/// A layer of the drawing: the design level it holds, its name and its DXF colour number (1 to 255).
struct dxf_layer {
    int level = 1;
    std::string name;
    int colour = 7;
};

/// Display objects by kind name ("SHAPE", "BSURF", ...).
using object_counts = std::map<std::string, long long>;

/// A DXF drawing being built in memory.
class dxf_file : public shape_sink {
  public:
    /// `layers` name every level the plant draws on; `colours` maps the description's colour indexes
    /// to DXF colour numbers (an unmapped index, or one mapped to its layer's colour, draws in the
    /// layer's colour). Points and lengths given to the primitives are divided by `units_per_drawing_unit`.
    dxf_file(std::vector<dxf_layer> layers, std::map<int, int> colours, double units_per_drawing_unit);

    /// The active viewport: looking at `target` from the direction `eye_dir`, `height` design units
    /// high.
    void viewport(const Vec3& target, const Vec3& eye_dir, double height);

    void cone(const pen& p, const Vec3& a, double ra, const Vec3& b, double rb, bool caps) override;
    void elbow(const pen& p, const Vec3& bend_centre, const Vec3& start, const Vec3& tangent, double angle,
               double pipe_radius) override;
    void prism(const pen& p, const std::vector<Vec3>& profile, const Vec3& depth) override;
    /// The outline and the holes must be convex, and each hole nearer its own centre than any other
    /// hole's; a plate with holes becomes a polyface mesh of triangles.
    void plate(const pen& p, const std::vector<Vec3>& outline,
               const std::vector<std::vector<Vec3>>& holes) override;
    void disc(const pen& p, const Vec3& centre, const Vec3& u, const Vec3& v, double radius) override;
    void dished_head(const pen& p, const Vec3& base, const Vec3& axis, double radius, double depth) override;
    void text(const pen& p, const Vec3& origin, const Vec3& x_dir, const Vec3& y_dir, double height,
              const std::string& characters) override;
    void begin_shared_cell(const std::string& name) override;
    void end_shared_cell() override;
    /// An instance of a definition that has not been ended places nothing.
    void shared_cell_instance(const pen& p, const std::string& name, const Vec3& origin, double rotation_z,
                              double scale) override;

    /// The whole file: header, tables, blocks and entities, LF line ends.
    std::string contents() const;
    /// The display objects the entities at top level should load as, inserts expanded.
    const object_counts& expected_objects() const { return top_.objects; }

  private:
    /// Entities being written: the file's own, or a block definition's.
    struct entity_list {
        std::string text;
        object_counts objects;
        Vec3 low{1e300, 1e300, 1e300}, high{-1e300, -1e300, -1e300}; ///< drawing units
    };
    entity_list& current() { return block_ ? block_->entities : top_; }
    /// Opens an entity of the given type on the pen's layer, with its colour when that differs.
    void start_entity(const char* type, const pen& p);
    const dxf_layer& layer_of(const pen& p) const;
    void count(const char* kind, long long n = 1) { current().objects[kind] += n; }

    void circle_with_thickness(const pen& p, const Vec3& centre, double radius, const Vec3& top);
    /// A polygon mesh of `rows` rings of `columns` points each, closed around the rings.
    void closed_mesh(const pen& p, const std::vector<Vec3>& points, int rows, int columns);
    /// A closed 2-D polyline in the plane normal to `normal`; with thickness along the normal.
    void flat_polyline(const pen& p, const std::vector<Vec3>& points, const Vec3& normal, double thickness,
                       const std::vector<double>& bulges);
    /// A flat convex or simple polygon: a 3DFACE when it has three or four corners.
    void face(const pen& p, const std::vector<Vec3>& points, const Vec3& normal);
    void polyface(const pen& p, const std::vector<Vec3>& vertices,
                  const std::vector<std::array<int, 3>>& faces);
    Vec3 drawing(const Vec3& p) const { return p / units_; }
    double drawing(double length) const { return length / units_; }
    /// Widens the current entity list's box by a point in drawing units.
    void extend(const Vec3& drawing_point);

    struct block_definition {
        std::string name;
        entity_list entities;
    };
    struct viewport_spec {
        Vec3 target, direction;
        double height = 0;
    };

    std::vector<dxf_layer> layers_;
    std::map<int, int> colours_;
    double units_;
    entity_list top_;
    std::optional<block_definition> block_;
    std::vector<block_definition> blocks_;
    std::optional<viewport_spec> viewport_;
};

} // namespace sample
