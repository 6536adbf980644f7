// The primitives the sample plant is drawn with. The plant's description calls them on a sink, and
// each file format the sample is written in implements them with its own elements or entities, so
// that every format shows the same plant.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/vec.hpp"

namespace sample {

using base::Vec3;

/// Four words that a label file gives attributes for.
using label_key = std::array<std::uint16_t, 4>;

/// Where and how an element is drawn.
struct pen {
    int level = 1;
    int colour = 0;
    std::optional<label_key> key;
};

/// Receives the plant's shapes. Points and lengths are design units of the plant's description.
class shape_sink {
  public:
    virtual ~shape_sink() = default;

    /// A cone or cylinder between two circle centres; caps unless open.
    virtual void cone(const pen& p, const Vec3& a, double ra, const Vec3& b, double rb, bool caps) = 0;
    /// A bend of any angle: the circle of `pipe_radius` at `start`, normal to `tangent`, swept by
    /// `angle` radians about the bend centre.
    virtual void elbow(const pen& p, const Vec3& bend_centre, const Vec3& start, const Vec3& tangent,
                       double angle, double pipe_radius) = 0;
    /// A prism: the closed planar profile (without the repeated first vertex) swept by `depth`, which
    /// is normal to the profile.
    virtual void prism(const pen& p, const std::vector<Vec3>& profile, const Vec3& depth) = 0;
    /// A planar plate: the outline and holes, each closed polygon without the repeated vertex.
    virtual void plate(const pen& p, const std::vector<Vec3>& outline,
                       const std::vector<std::vector<Vec3>>& holes) = 0;
    /// A circular plate (filled disc) in the plane of the two axes.
    virtual void disc(const pen& p, const Vec3& centre, const Vec3& u, const Vec3& v, double radius) = 0;
    /// A dished head: the surface of revolution of a quarter ellipse of radius `radius` and depth
    /// `depth` about the axis through `base` along `axis` (the head bulges towards +axis).
    virtual void dished_head(const pen& p, const Vec3& base, const Vec3& axis, double radius,
                             double depth) = 0;
    /// Text along `x_dir`, upright along `y_dir`, characters `height` high.
    virtual void text(const pen& p, const Vec3& origin, const Vec3& x_dir, const Vec3& y_dir, double height,
                      const std::string& characters) = 0;

    /// Shared definitions: the shapes drawn between begin and end make up the definition `name`,
    /// which instances place turned by `rotation_z` radians about z and scaled by `scale`.
    virtual void begin_shared_cell(const std::string& name) = 0;
    virtual void end_shared_cell() = 0;
    virtual void shared_cell_instance(const pen& p, const std::string& name, const Vec3& origin,
                                      double rotation_z, double scale) = 0;
};

} // namespace sample
