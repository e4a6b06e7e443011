// Curves read off a NurbsSurface: the boundary curves copied from the edges of
// its net and the exact iso curves at a fixed u or v. The surface itself is
// in surface.cpp.
#include <cmath>
#include <vector>

#include "tolm/base/fault.h"
#include "tolm/geometry/dim3/nurbs/surface.h"
#include "tolm/geometry/dim3/nurbs/surface_internal.h"
#include "tolm/geometry/nurbs/basis.h"

namespace tolm {
namespace {

constexpr HomogeneousPoint kZeroSum{0.0, 0.0, 0.0, 0.0};

}  // namespace

NurbsResult<NurbsCurve> NurbsSurface::boundary_curve(std::size_t side) const {
    expect(side <= 3, "a surface side is numbered 0 to 3");
    const ControlNet& net = control_points;
    std::vector<HomogeneousPoint> points;
    if (side <= 1) {
        // A column: the side u = u_min (0) or u = u_max (1), running in v.
        const std::size_t i = side == 0 ? 0 : net.nu - 1;
        for (std::size_t j = 0; j < net.nv; ++j) points.push_back(net.point(i, j));
        return NurbsCurve::try_new(degree_v, std::move(points), knots_v);
    }
    const std::size_t j = side == 2 ? 0 : net.nv - 1;
    for (std::size_t i = 0; i < net.nu; ++i) points.push_back(net.point(i, j));
    return NurbsCurve::try_new(degree_u, std::move(points), knots_u);
}

NurbsResult<NurbsCurve> NurbsSurface::iso_curve_at_u(double u) const {
    surface_detail::check_invariants(*this);
    const auto [lo, hi] = u_domain();
    if (std::isnan(u)) return std::unexpected(NurbsError::ParameterOutOfRange{u, lo, hi});
    u = clamp_to_domain(u, lo, hi);
    const std::size_t p = degree_u;
    const std::size_t su = find_knot_span(knots_u.values(), control_points.nu - 1, p, u);
    const BasisValues bu = basis_functions(su, u, p, knots_u.values());
    // Each row blended in u exactly as point_at blends it, so the curve's
    // point at v is the surface's point at (u, v).
    std::vector<HomogeneousPoint> points;
    points.reserve(control_points.nv);
    for (std::size_t j = 0; j < control_points.nv; ++j) {
        HomogeneousPoint sum = kZeroSum;
        for (std::size_t k = 0; k <= p; ++k) sum = sum + bu[k] * control_points.point(su - p + k, j);
        points.push_back(sum);
    }
    return NurbsCurve::try_new(degree_v, std::move(points), knots_v);
}

NurbsResult<NurbsCurve> NurbsSurface::iso_curve_at_v(double v) const {
    surface_detail::check_invariants(*this);
    const auto [lo, hi] = v_domain();
    if (std::isnan(v)) return std::unexpected(NurbsError::ParameterOutOfRange{v, lo, hi});
    v = clamp_to_domain(v, lo, hi);
    const std::size_t q = degree_v;
    const std::size_t sv = find_knot_span(knots_v.values(), control_points.nv - 1, q, v);
    const BasisValues bv = basis_functions(sv, v, q, knots_v.values());
    std::vector<HomogeneousPoint> points;
    points.reserve(control_points.nu);
    for (std::size_t i = 0; i < control_points.nu; ++i) {
        HomogeneousPoint sum = kZeroSum;
        for (std::size_t l = 0; l <= q; ++l) sum = sum + bv[l] * control_points.point(i, sv - q + l);
        points.push_back(sum);
    }
    return NurbsCurve::try_new(degree_u, std::move(points), knots_u);
}

}  // namespace tolm
