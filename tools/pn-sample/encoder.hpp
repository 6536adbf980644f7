// A small design-file element encoder for the sample plant.
//
// It writes only what the sample needs: the design-file header, colour tables, reference
// attachments, cones, arcs, ellipses, shapes, surfaces of revolution, solids, unnamed cells,
// B-spline surfaces, shared cells and texts. Words are little-endian, 32-bit values high word first,
// ranges offset binary, doubles D-floats, orientations quaternions. It is kept apart from the
// program's own writer and loader on purpose, so that a fault in one is not hidden by the same fault
// in the other.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/vec.hpp"
#include "shape_sink.hpp"

namespace sample {

/// An axis-aligned box in design units.
struct box {
    Vec3 low{1e300, 1e300, 1e300}, high{-1e300, -1e300, -1e300};
    void add(const Vec3& p);
    void add(const Vec3& centre, double radius);
    void add(const box& b);
    /// A circle of radius r about the normal.
    void add_circle(const Vec3& centre, const Vec3& normal, double radius);
};

/// A design file being built in memory.
class design_file : public shape_sink {
  public:
    /// The header with one displayed view looking at `target` from `eye_dir`, showing `width`
    /// design units across, and the working units (sub units per master unit, units per sub unit).
    void header(const Vec3& target, const Vec3& eye_dir, double width, int sub_per_master, int units_per_sub,
                const std::string& master_name, const std::string& sub_name);
    /// 256 colours 0xRRGGBB as they should look (stored through the reader's gamma).
    void colour_table(const std::array<std::uint32_t, 256>& colours);
    void attachment(const std::string& file_name, const std::string& logical_name);

    /// A cone or cylinder between two circle centres; caps unless open.
    void cone(const pen& p, const Vec3& a, double ra, const Vec3& b, double rb, bool caps) override;
    /// A 90-degree-or-any bend: a surface of revolution of the circle at `start` about the bend centre.
    void elbow(const pen& p, const Vec3& bend_centre, const Vec3& start, const Vec3& tangent, double angle,
               double pipe_radius) override;
    /// A prism: the closed profile (without the repeated first vertex) swept by `depth`.
    void prism(const pen& p, const std::vector<Vec3>& profile, const Vec3& depth) override;
    /// A planar plate: the outline and holes, each closed polygon without the repeated vertex.
    void plate(const pen& p, const std::vector<Vec3>& outline,
               const std::vector<std::vector<Vec3>>& holes) override;
    /// A circular plate (filled disc) in the plane of the two axes.
    void disc(const pen& p, const Vec3& centre, const Vec3& u, const Vec3& v, double radius) override;
    /// A dished head: a rational B-spline surface of revolution of a quarter ellipse of radius `radius`
    /// and depth `depth` about the axis through `base` along `axis` (the head bulges towards +axis).
    void dished_head(const pen& p, const Vec3& base, const Vec3& axis, double radius, double depth) override;
    /// Text along `x_dir`, upright along `y_dir`, characters `height` high.
    void text(const pen& p, const Vec3& origin, const Vec3& x_dir, const Vec3& y_dir, double height,
              const std::string& characters) override;

    /// Shared cells: a definition whose components are written between begin and end, and instances.
    void begin_shared_cell(const std::string& name) override;
    void end_shared_cell() override;
    void shared_cell_instance(const pen& p, const std::string& name, const Vec3& origin, double rotation_z,
                              double scale) override;

    /// The file's bytes, ending with the end-of-design word.
    std::vector<std::uint8_t> bytes() const;
    /// Elements written at top level, and the display objects the program should make of them.
    int elements() const { return elements_; }
    int expected_objects() const { return objects_; }

  private:
    struct element;
    void put(element& e, bool member = false);
    /// Finishes a complex element's members and adds their ranges to the header's; returns their words.
    static std::size_t finish_members(element& header, std::vector<element>& members);
    /// Writes a complex element: the header, its length covering `member_words`, then the members.
    void put_complex(element& header, const std::vector<element>& members, std::size_t member_words);

    std::vector<std::uint16_t> words_;
    std::optional<std::size_t> cell_start_;
    std::string cell_name_;
    int cell_objects_start_ = 0;
    std::map<std::string, int> cell_objects_; ///< display objects per shared-cell definition
    int elements_ = 0;
    int objects_ = 0;
};

/// Writes bytes to path; false with a message on failure.
bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);

} // namespace sample
