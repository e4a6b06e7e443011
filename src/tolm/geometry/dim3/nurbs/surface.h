// NurbsSurface, the rational B-spline surface, and its ControlNet: construction,
// domains and evaluation (surface.cpp), point projection (surface_projection.cpp),
// knot insertion, splits, Bezier patches and clamping (surface_editing.cpp),
// boundary and iso curves (surface_curves.cpp) and skinning (skinning.cpp,
// with its parameters in skinning.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tolm/geometry/dim2/point.h"
#include "tolm/geometry/dim3/nurbs/curve.h"
#include "tolm/geometry/dim3/nurbs/knots.h"
#include "tolm/geometry/dim3/nurbs/points.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/geometry/nurbs/error.h"

namespace tolm {

// nu × nv homogeneous control points in rows of constant v index, u index
// fastest: the point with u index i and v index j is points[j·nu + i].
struct ControlNet {
    std::vector<HomogeneousPoint> points;
    std::size_t nu = 0;  // points per row
    std::size_t nv = 0;  // rows

    // nu, nv ≥ 1, exactly nu·nv points, every coordinate and weight finite.
    static NurbsResult<ControlNet> try_new(std::vector<HomogeneousPoint> points, std::size_t nu, std::size_t nv);

    // Pw(i, j); an index outside the net is a broken invariant.
    const HomogeneousPoint& point(std::size_t i, std::size_t j) const;

    friend bool operator==(const ControlNet&, const ControlNet&) = default;
};

// A surface point with its two first partial derivatives.
struct SurfaceDerivatives {
    Point point;
    Vector du;
    Vector dv;

    friend constexpr bool operator==(const SurfaceDerivatives&, const SurfaceDerivatives&) = default;
};

// The sample grid of a surface's point projection (surface_projection.cpp):
// every grid sample's point, computed once rather than on every projection.
struct ProjectionGrid;

// Keeps a surface's projection grid between calls. Copies of a surface share
// the grid already built; it is not part of the surface's value (it never
// affects equality), and a grid is used only while the surface's degrees,
// net and knots are bit for bit those it was built from, so a surface whose
// fields were changed gets a new one. Safe to use from several threads: the
// grid itself is immutable, and the slot is swapped atomically.
class ProjectionGridCache {
public:
    ProjectionGridCache() = default;
    ProjectionGridCache(const ProjectionGridCache& other) noexcept : grid_(other.grid_.load()) {}
    ProjectionGridCache& operator=(const ProjectionGridCache& other) noexcept {
        grid_.store(other.grid_.load());
        return *this;
    }

    friend bool operator==(const ProjectionGridCache&, const ProjectionGridCache&) { return true; }

    std::shared_ptr<const ProjectionGrid> load() const noexcept { return grid_.load(); }
    void store(std::shared_ptr<const ProjectionGrid> grid) const noexcept { grid_.store(std::move(grid)); }

private:
    mutable std::atomic<std::shared_ptr<const ProjectionGrid>> grid_;
};

// The sides of a surface's domain are numbered 0 (u = u_min), 1 (u = u_max),
// 2 (v = v_min) and 3 (v = v_max): 2 × (the side runs along u) + (high end).
struct NurbsSurface {
    std::size_t degree_u = 0;  // p
    std::size_t degree_v = 0;  // q
    ControlNet control_points;
    KnotVector knots_u;  // nu + p + 1 knots
    KnotVector knots_v;  // nv + q + 1 knots
    // The grid of parameters_of, built on its first call.
    ProjectionGridCache projection_grid;

    // Checks the u knot count, then the v knot count (KnotCountMismatch), then
    // that each direction has more control points than its degree, without
    // which the domain is empty or reversed (DegenerateInterval with its ends).
    static NurbsResult<NurbsSurface> try_new(std::size_t degree_u, std::size_t degree_v, ControlNet net,
                                             KnotVector knots_u, KnotVector knots_v);

    NurbsSurface clone() const { return *this; }
    friend bool operator==(const NurbsSurface&, const NurbsSurface&) = default;

    // ---- domains and sides (surface.cpp)
    std::pair<double, double> u_domain() const;
    std::pair<double, double> v_domain() const;
    // The u domain when `along_u`, else the v domain.
    std::pair<double, double> domain_along(bool along_u) const;
    // (t, v_min or v_max) when `along_u`, else (u_min or u_max, t); t is not
    // clamped.
    Point2 side_parameters(bool along_u, bool high, double t) const;
    // The same by side number: (u_min, t), (u_max, t), (t, v_min), (t, v_max).
    Point2 boundary_parameters(std::size_t side, double t) const;

    // ---- evaluation (surface.cpp); parameters are clamped into the domain
    // No heap allocation for degrees up to 7 in each direction.
    Point point_at(double u, double v) const;
    // The point (bit for bit that of point_at) and the first partials.
    SurfaceDerivatives derivatives(double u, double v) const;

    // ---- projection (surface_projection.cpp); no distance tolerance, the
    // caller judges the result by the distance of its point
    // (u, v) inside the domain of the nearest surface point found from a grid
    // of samples refined at its four best (samples on one point, as along a
    // collapsed edge, count once). The grid is built on the first call and
    // kept, so later calls only measure distances to it.
    Point2 parameters_of(const Point& target) const;
    // Undamped Gauss-Newton from (u_start, v_start), at most 10 steps.
    Point2 refine_parameters(const Point& target, double u_start, double v_start) const;

    // ---- editing (surface_editing.cpp); exact, no shape changes
    // One knot x (clamped into the domain) in every row: one more column.
    // A NaN knot is ParameterOutOfRange. The surface changes only on success.
    NurbsResult<void> insert_knot_u(double x);
    // One knot x in every column: one more row.
    NurbsResult<void> insert_knot_v(double x);
    // The pieces over [u_min, x] and [x, u_max], which keep this surface's
    // parameterisation; DegenerateInterval {u_min, x} unless u_min < x < u_max,
    // ParameterOutOfRange for NaN.
    NurbsResult<std::pair<NurbsSurface, NurbsSurface>> split_at_u(double x) const;
    NurbsResult<std::pair<NurbsSurface, NurbsSurface>> split_at_v(double x) const;
    // A piece of one Bezier span [a, b] in u (v): `points` hold p + 1 columns
    // (q + 1 rows) of this surface's net; the other direction is kept.
    NurbsResult<NurbsSurface> piece_u(std::vector<HomogeneousPoint> points, double a, double b) const;
    NurbsResult<NurbsSurface> piece_v(std::vector<HomogeneousPoint> points, double a, double b) const;
    // The Bezier patches of every span pair, v span major, u span minor.
    // An unclamped surface is clamped first.
    NurbsResult<std::vector<NurbsSurface>> to_bezier_patches() const;
    // The same surface with both knot vectors clamped at the domain ends;
    // control points and knots outside the domain are dropped.
    NurbsResult<NurbsSurface> clamped() const;

    // ---- curves on the surface (surface_curves.cpp)
    // The curve of one edge of the net, copied without evaluation: side 0 the
    // first column, 1 the last column (running in v), 2 the first row, 3 the
    // last row (running in u). For a clamped surface, the curves of its sides.
    NurbsResult<NurbsCurve> boundary_curve(std::size_t side) const;
    // The exact curve of constant u (u clamped into the domain), running in v
    // over the v knots; its point at v is point_at(u, v). NaN is
    // ParameterOutOfRange.
    NurbsResult<NurbsCurve> iso_curve_at_u(double u) const;
    // The curve of constant v, running in u over the u knots.
    NurbsResult<NurbsCurve> iso_curve_at_v(double v) const;

    // ---- skinning (skinning.cpp)
    // The surface through compatible sections (one degree, control point count
    // and knot vector, within 1e-9, as make_curves_compatible leaves them):
    // section k is its iso curve at the chord-length parameter v_k, the u
    // direction is the sections' own, the v degree `degree_v`.
    static NurbsResult<NurbsSurface> skin(std::span<const NurbsCurve> sections, std::size_t degree_v);
    // The same with section k at the given v_k (strictly increasing from 0 to
    // 1, else InvalidInterpolationParameters): surfaces skinned through
    // sections at one set of parameters share their v knots, so that two of
    // them through the same column of points meet along one curve.
    static NurbsResult<NurbsSurface> skin_at(std::span<const NurbsCurve> sections, std::size_t degree_v,
                                             std::span<const double> parameters);
};

// A NurbsSurface in Bezier form: (p + 1) × (q + 1) points, knots
// KnotVector::bezier in each direction, its domain the rectangle it covers in
// the parameters of the surface it came from.
using BezierPatch = NurbsSurface;

// The distinct knot values c with a < c < b, ascending.
std::vector<double> interior_knots(std::span<const double> knots, double a, double b);

// The first control point index of each span between consecutive breakpoints
// of a knot vector whose interior breakpoints have multiplicity ≥ p: the
// index of the last copy of the span's first breakpoint, less p.
std::vector<std::size_t> bezier_patch_offsets(std::span<const double> knots, std::size_t degree,
                                              std::span<const double> breakpoints);

// One number per control node, in net order, read by side: the column of u
// index 0 (high: nu − 1) unless `along_u`, else the row of v index 0 (high:
// nv − 1). Only the net's sizes are read from the surface.
std::vector<double> side_control_values(bool along_u, bool high, const NurbsSurface& surface,
                                        std::span<const double> values);
// The numbers of every node not on that side, in net order.
std::vector<double> off_side_control_values(bool along_u, bool high, const NurbsSurface& surface,
                                            std::span<const double> values);

// A walk over one number per control node of an nu × nv net, yielding the
// differences between neighbouring nodes one at a time.
struct ControlDifferences {
    std::span<const double> values;
    std::size_t nu = 0;
    std::size_t nv = 0;
    std::size_t outer = 0;  // the row (u walk) or column (v walk) being read
    std::size_t inner = 0;  // the index within it
};

// c(i + 1, j) − c(i, j) for i = 0 … nu − 2 within each row j, rows in order;
// nothing once the rows are done (or at once when nu < 2).
std::optional<double> u_differences_next(ControlDifferences& walk);
// c(i, j + 1) − c(i, j) for j = 0 … nv − 2 within each column i.
std::optional<double> v_differences_next(ControlDifferences& walk);

}  // namespace tolm
