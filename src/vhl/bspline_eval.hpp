// Evaluation of a general B-spline surface in normalised parameters.
//
// The evaluator is what the subdivision, the 2-D curve stroking and the trimming-loop preparation see
// of a surface in work: points and unit tangents at normalised (u, v) in [0, 1] x [0, 1], and an
// estimate of the model length of a parameter polyline from the lengths of the control net. The
// basis of a direction is recomputed only when its parameter changes, so walking a line of fixed u or
// v recomputes one direction. One evaluator serves one surface drawing on one thread.
#pragma once

#include <cstdint>
#include <vector>

#include "base/vec.hpp"
#include "vhl/curve_stroking.hpp"
#include "vhl/geometry_records.hpp"
#include "vhl/view_context.hpp"

namespace vhl {

class BspEval final : public SurfaceEvaluator {
  public:
    /// Reads the surface, which must outlive the evaluator. valid() is false when the surface cannot
    /// be evaluated (orders outside 2 … 16, knot counts that do not fit, missing or non-finite data).
    BspEval(VIEWCONTEXT* ctx, const GBspSurface& surface);

    bool valid() const { return valid_; }

    void evaluate(double u, double v, base::Vec3* point, base::Vec3* uTangent, base::Vec3* vTangent) override;
    double parameterLength(std::int32_t n, const base::Vec2* uv) override;

    /// The surface point at normalised (u, v).
    base::Vec3 point(double u, double v);
    /// The point and its partial derivatives with respect to the knot parameters.
    void point_derivs(double u, double v, base::Vec3& p, base::Vec3& pu, base::Vec3& pv);

    /// Point density of pole row j (fixed v index) and of pole column i, at most 300.
    int row_count(int j) const;
    int column_count(int i) const;
    /// Densities at a parameter: the basis-weighted mean of the row (or column) densities there.
    int row_count_at(double v);
    int column_count_at(double u);

    const GBspSurface& surface() const { return s_; }
    int u_order() const { return s_.uOrder; }
    int v_order() const { return s_.vOrder; }
    int longest_row() const { return longest_row_; }
    int longest_column() const { return longest_column_; }
    double row_length(int j) const { return row_lengths_[static_cast<size_t>(j)]; }

    /// Knot domain [u_low, u_high] x [v_low, v_high].
    double u_low = 0, u_high = 1, v_low = 0, v_high = 1;
    bool u_closed = false, v_closed = false;

  private:
    void u_basis(double u);
    void v_basis(double v);
    int density(const base::Vec3* first, std::int64_t stride, int count, double length) const;

    VIEWCONTEXT* ctx_;
    const GBspSurface& s_;
    bool valid_ = false;
    int u_span_ = 0, v_span_ = 0;
    double last_u_ = -1.0, last_v_ = -1.0;
    double nu_[VIEW_BSP_MAX_ORDER] = {}, du_[VIEW_BSP_MAX_ORDER] = {};
    double nv_[VIEW_BSP_MAX_ORDER] = {}, dv_[VIEW_BSP_MAX_ORDER] = {};
    std::vector<double> row_lengths_, column_lengths_;
    mutable std::vector<int> row_counts_, column_counts_; ///< cached densities, -1 until computed
    int longest_row_ = 0, longest_column_ = 0;
    double min_su_ = 1.0, min_sv_ = 1.0;
};

} // namespace vhl
