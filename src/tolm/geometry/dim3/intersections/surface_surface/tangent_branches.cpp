// Contact branches of a patch side lying in the plane of a flat surface with
// the patch tangent to it there. Marching cannot follow a tangential contact,
// so the branch is built exactly: the side's boundary curve, the straight side
// in the patch's (u, v), and the curve's control points carried into the flat
// surface's (u, v) through the frame of its corner directions.
#include <cmath>
#include <utility>
#include <vector>

#include "tolm/base/fault.h"
#include "tolm/geometry/dim2/curve.h"
#include "tolm/geometry/dim3/curve.h"
#include "tolm/geometry/dim3/intersections/surface_surface/planar_seeds.h"
#include "tolm/geometry/dim3/trimmed_curve.h"

namespace tolm {
namespace {

// Sides in the order of the search: the rows v = v_min and v = v_max, then
// the columns u = u_min and u = u_max; `side` is the boundary curve's number.
struct ContactSide {
    bool along_u;
    bool high;
    std::size_t side;
};
constexpr ContactSide kContactSides[4] = {{true, false, 2}, {true, true, 3}, {false, false, 0}, {false, true, 1}};

// Ends of parameters closer than this give a side collapsed to a point.
constexpr double kCollapsedSide = 1e-9;
// |det| of the flat surface's corner frame at or below this fraction of
// |X|²·|Y|² means X and Y are parallel to working precision. Relative, since
// det grows as |X|²·|Y|²: a small face or a wide knot domain has short X, Y.
constexpr double kParallelCornerDirections = 2.220446049250313e-16;

// The net indices of the side's nodes in net order.
std::vector<std::pair<std::size_t, std::size_t>> side_nodes(const NurbsSurface& patch, const ContactSide& s) {
    const std::size_t nu = patch.control_points.nu, nv = patch.control_points.nv;
    std::vector<std::pair<std::size_t, std::size_t>> nodes;
    if (s.along_u) {
        const std::size_t j = s.high ? nv - 1 : 0;
        for (std::size_t i = 0; i < nu; ++i) nodes.emplace_back(i, j);
    } else {
        const std::size_t i = s.high ? nu - 1 : 0;
        for (std::size_t j = 0; j < nv; ++j) nodes.emplace_back(i, j);
    }
    return nodes;
}

// From the first node of the side near the plane on, every node near the
// plane is tangent to it; a side with no node near the plane is not.
bool side_is_tangent(const PlanarPatchSearch& search, const NurbsSurface& patch, const ContactSide& s,
                     std::span<const double> signed_distances) {
    const double t = search.options.distance_tolerance;
    const std::size_t nu = patch.control_points.nu;
    bool near_found = false;
    for (const auto& [i, j] : side_nodes(patch, s)) {
        if (!(std::fabs(signed_distances[checked_index(signed_distances.size(), j * nu + i)]) <= t)) continue;
        near_found = true;
        if (!node_touches_plane_tangentially(search, patch, i, j)) return false;
    }
    return near_found;
}

// The boundary curve with its knots mapped onto [0, 1].
NurbsResult<NurbsCurve> unit_boundary_curve(const NurbsSurface& patch, std::size_t side) {
    auto boundary = patch.boundary_curve(side);
    if (!boundary) return std::unexpected(std::move(boundary.error()));
    const std::size_t p = boundary->degree;
    const auto& k = boundary->knots.as_vector();
    const double k0 = k[checked_index(k.size(), p)];
    const double k1 = k[checked_index(k.size(), k.size() - 1 - p)];
    std::vector<double> mapped;
    mapped.reserve(k.size());
    for (double x : k) mapped.push_back((x - k0) / (k1 - k0));
    auto knots = KnotVector::try_new(std::move(mapped));
    if (!knots) return std::unexpected(std::move(knots.error()));
    return NurbsCurve::try_new(p, std::move(boundary->control_points), std::move(*knots));
}

TrimmedCurve2 straight_side(const NurbsSurface& patch, const ContactSide& s) {
    const auto [a, b] = patch.domain_along(s.along_u);
    const Point2 start = patch.side_parameters(s.along_u, s.high, a);
    const Point2 end = patch.side_parameters(s.along_u, s.high, b);
    const double length = (end - start).length();
    const Line2 line = length <= kCollapsedSide ? Line2{start, {1.0, 0.0}, 0.0}
                                                : Line2{start, (end - start) / length, length};
    return {Curve2(line), Interval{0.0, 1.0}};
}

// The 3D curve's control points in the flat surface's (u, v), through the
// frame of its corner directions X = ∂/∂u and Y = ∂/∂v: exact when the flat
// surface's parametrisation is affine, a projection onto the frame otherwise.
NurbsResult<TrimmedCurve2> planar_image(const NurbsSurface& planar, const NurbsCurve& curve) {
    const auto [u0, u1] = planar.u_domain();
    const auto [v0, v1] = planar.v_domain();
    const Point p00 = planar.point_at(u0, v0);
    const Vector x = (planar.point_at(u1, v0) - p00) / (u1 - u0);
    const Vector y = (planar.point_at(u0, v1) - p00) / (v1 - v0);
    const double xx = x.length_squared(), yy = y.length_squared(), xy = x.dot(y);
    const double det = xx * yy - xy * xy;
    // Zero or parallel directions, and a frame that is not finite, span no
    // plane.
    if (!(std::fabs(det) > kParallelCornerDirections * (xx * yy)))
        return std::unexpected(NurbsError::DegenerateInterval{u0, u1});
    std::vector<HomogeneousPoint2> points;
    points.reserve(curve.control_points.size());
    for (const HomogeneousPoint& h : curve.control_points) {
        const Vector e = h.projected() - p00;
        const double u = u0 + (yy * x.dot(e) - xy * y.dot(e)) / det;
        const double v = v0 + (xx * y.dot(e) - xy * x.dot(e)) / det;
        points.push_back({u * h.w, v * h.w, h.w});
    }
    if (points.empty()) return std::unexpected(NurbsError::EmptyControlPolygon{});
    auto image = NurbsCurve2::try_new(curve.degree, std::move(points), curve.knots);
    if (!image) return std::unexpected(std::move(image.error()));
    return TrimmedCurve2{Curve2(std::move(*image)), Interval{0.0, 1.0}};
}

}  // namespace

NurbsResult<std::vector<IntersectionBranch>> tangent_boundary_branches(const PlanarPatchSearch& search,
                                                                       const NurbsSurface& patch,
                                                                       std::span<const double> weighted,
                                                                       std::span<const double> signed_distances) {
    const double t = search.options.distance_tolerance;
    const auto within = [t](const std::vector<double>& values) {
        for (double c : values)
            if (!(std::fabs(c) <= t)) return false;
        return true;
    };
    std::vector<IntersectionBranch> branches;
    for (const ContactSide& s : kContactSides) {
        if (!within(side_control_values(s.along_u, s.high, patch, weighted))) continue;
        // The whole patch in the plane is a coincident region, not a contact.
        if (within(off_side_control_values(s.along_u, s.high, patch, weighted))) continue;
        if (!side_is_tangent(search, patch, s, signed_distances)) continue;

        auto curve = unit_boundary_curve(patch, s.side);
        if (!curve) return std::unexpected(std::move(curve.error()));
        TrimmedCurve2 on_patch = straight_side(patch, s);
        auto on_planar = planar_image(*search.planar, *curve);
        if (!on_planar) return std::unexpected(std::move(on_planar.error()));

        const bool pf = search.planar_first;
        TrimmedCurve2 pcurve1 = pf ? std::move(*on_planar) : std::move(on_patch);
        TrimmedCurve2 pcurve2 = pf ? std::move(on_patch) : std::move(*on_planar);
        const Curve curve3(std::move(*curve));
        std::vector<BranchPoint> points;
        for (const double f : {0.0, 1.0})
            points.push_back({curve3.point_at(f), pcurve1.point_at_fraction(f), pcurve2.point_at_fraction(f), 0.0,
                              kContactMarker});
        branches.push_back(IntersectionBranch{TrimmedCurve{curve3, Interval{0.0, 1.0}}, std::move(points),
                                              std::move(pcurve1), std::move(pcurve2), 0.0, 0.0, true, false,
                                              kContactMarker});
    }
    return branches;
}

}  // namespace tolm
