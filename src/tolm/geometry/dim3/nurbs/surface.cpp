// NurbsSurface and ControlNet construction, domains, sides and the two
// evaluators. Projection is in surface_projection.cpp, editing in
// surface_editing.cpp.
#include "tolm/geometry/dim3/nurbs/surface.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tolm/base/fault.h"
#include "tolm/geometry/dim3/nurbs/surface_internal.h"
#include "tolm/geometry/nurbs/basis.h"

namespace tolm {

namespace surface_detail {

// The evaluators call this before they index the point list directly. The net and degrees are
// plain fields that can be set without try_new, so the counts are tested again on each evaluation.
void check_invariants(const NurbsSurface& s) {
    const ControlNet& net = s.control_points;
    std::size_t count = 0;
    // The order matters: count holds the true product only when the multiplication did not
    // overflow, and it is compared after that.
    const bool sized = net.nu >= 1 && net.nv >= 1 && !__builtin_mul_overflow(net.nu, net.nv, &count) &&
                       count == net.points.size();
    expect(sized, "a valid control net holds nu × nv points");
    expect(s.knots_u.size() == net.nu + s.degree_u + 1 && s.knots_v.size() == net.nv + s.degree_v + 1,
           "a valid NURBS surface has n + p + 1 knots in each direction");
    // Fewer points than degree + 1 would put the span's first control point
    // before the start of the net.
    expect(net.nu > s.degree_u && net.nv > s.degree_v,
           "a valid NURBS surface has more control points than its degree in each direction");
}

}  // namespace surface_detail

namespace {

// Start value for sums. The weight has to be 0 here, since a default HomogeneousPoint has weight 1
// and would add 1 to the summed weight.
constexpr HomogeneousPoint kZero{0.0, 0.0, 0.0, 0.0};

// Drops the weight without dividing by it, as the quotient rule in derivatives() needs the
// weighted coordinates.
Vector xyz(const HomogeneousPoint& p) { return {p.x, p.y, p.z}; }

// nu·nv, saturated: a product beyond 64 bits can match no point list.
std::size_t net_size(std::size_t nu, std::size_t nv) {
    std::size_t count = 0;
    return __builtin_mul_overflow(nu, nv, &count) ? std::numeric_limits<std::size_t>::max() : count;
}

// n + p + 1, saturated at the integer limit.
std::size_t knot_count(std::size_t points, std::size_t degree) {
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    // The test is arranged so that it cannot overflow itself. With 4 points and the largest
    // degree, a plain sum would wrap round to 4.
    return degree >= kMax - points ? kMax : points + degree + 1;
}

}  // namespace

// Zero sizes are refused first, because 0 × 0 would match an empty point list and pass the count
// test.
NurbsResult<ControlNet> ControlNet::try_new(std::vector<HomogeneousPoint> points, std::size_t nu, std::size_t nv) {
    if (nu == 0 || nv == 0) return std::unexpected(NurbsError::EmptyControlPolygon{});
    const std::size_t expected = net_size(nu, nv);
    if (expected != points.size())
        return std::unexpected(NurbsError::ControlNetDimensionMismatch{expected, points.size()});
    for (const HomogeneousPoint& p : points) {
        // The weight first: a NaN weight makes the weighted coordinates NaN too.
        if (!std::isfinite(p.w)) return std::unexpected(NurbsError::NonFiniteData{"weights"});
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return std::unexpected(NurbsError::NonFiniteData{"control points"});
    }
    return ControlNet{std::move(points), nu, nv};
}

// Points are stored row by row with i, the u index, running fastest: with nu = 4, point (1, 2) is
// element 2 · 4 + 1 = 9. Both indices are tested on their own, since i = 4 would otherwise land
// silently in the next row.
const HomogeneousPoint& ControlNet::point(std::size_t i, std::size_t j) const {
    expect(i < nu && j < nv, "control point index inside the net");
    return points[checked_index(points.size(), j * nu + i)];
}

// The checks build on each other. Matching knot counts make the domain lookups valid, and more
// points than the degree ensures the 2p + 2 knots that check_domain requires.
NurbsResult<NurbsSurface> NurbsSurface::try_new(std::size_t degree_u, std::size_t degree_v, ControlNet net,
                                                KnotVector knots_u, KnotVector knots_v) {
    // A hand-built net has not been through ControlNet::try_new.
    if (net.nu == 0 || net.nv == 0) return std::unexpected(NurbsError::EmptyControlPolygon{});
    if (net_size(net.nu, net.nv) != net.points.size())
        return std::unexpected(NurbsError::ControlNetDimensionMismatch{net_size(net.nu, net.nv), net.points.size()});
    // A degree near the integer limit must not wrap the expected count round
    // (to a count a short knot list could match, and an index far outside it).
    const std::size_t expected_u = knot_count(net.nu, degree_u);
    const std::size_t expected_v = knot_count(net.nv, degree_v);
    if (knots_u.size() != expected_u) return std::unexpected(NurbsError::KnotCountMismatch{expected_u, knots_u.size()});
    if (knots_v.size() != expected_v) return std::unexpected(NurbsError::KnotCountMismatch{expected_v, knots_v.size()});
    // With nu ≤ p the domain [U[p], U[nu]] is empty or reversed and the span
    // search would point before the net; refused here rather than on first use.
    if (net.nu <= degree_u) {
        // These indices exist even for too few points, because the knot count already matches: nu
        // = 3 with degree 3 has 7 knots, and both ends are U[3].
        const auto [lo, hi] = knots_u.domain(degree_u);
        return std::unexpected(NurbsError::DegenerateInterval{lo, hi});
    }
    if (net.nv <= degree_v) {
        const auto [lo, hi] = knots_v.domain(degree_v);
        return std::unexpected(NurbsError::DegenerateInterval{lo, hi});
    }
    if (auto u = check_domain(knots_u.values(), degree_u); !u) return std::unexpected(u.error());
    if (auto v = check_domain(knots_v.values(), degree_v); !v) return std::unexpected(v.error());
    return NurbsSurface{degree_u, degree_v, std::move(net), std::move(knots_u), std::move(knots_v), {}};
}

std::pair<double, double> NurbsSurface::u_domain() const { return knots_u.domain(degree_u); }

std::pair<double, double> NurbsSurface::v_domain() const { return knots_v.domain(degree_v); }

std::pair<double, double> NurbsSurface::domain_along(bool along_u) const {
    return along_u ? u_domain() : v_domain();
}

// along_u says which parameter t runs in; the other is fixed at the low or high end of its domain.
// t is passed through as given, without clamping.
Point2 NurbsSurface::side_parameters(bool along_u, bool high, double t) const {
    if (along_u) {
        const auto [lo, hi] = v_domain();
        return {t, high ? hi : lo};
    }
    const auto [lo, hi] = u_domain();
    return {high ? hi : lo, t};
}

// Sides 0 and 1 are the low and high end of u, with t running in v; sides 2 and 3 are the low and
// high end of v, with t running in u.
Point2 NurbsSurface::boundary_parameters(std::size_t side, double t) const {
    expect(side <= 3, "a surface side is numbered 0 to 3");
    return side_parameters(side >= 2, side % 2 == 1, t);
}

// Only the (p + 1) × (q + 1) control points whose basis functions belong to the spans of u and v
// take part in the sum.
Point NurbsSurface::point_at(double u, double v) const {
    surface_detail::check_invariants(*this);
    const std::size_t p = degree_u, q = degree_v;
    const std::size_t nu = control_points.nu;
    const auto [u0, u1] = u_domain();
    const auto [v0, v1] = v_domain();
    // Clamped before the span search, so that the span and the basis functions are computed from
    // the same value.
    u = clamp_to_domain(u, u0, u1);
    v = clamp_to_domain(v, v0, v1);
    const std::size_t su = find_knot_span(knots_u.values(), nu - 1, p, u);
    const std::size_t sv = find_knot_span(knots_v.values(), control_points.nv - 1, q, v);
    const BasisValues bu = basis_functions(su, u, p, knots_u.values());
    const BasisValues bv = basis_functions(sv, v, q, knots_v.values());

    // Row sums first, then the rows blended in v: the order derivatives() and
    // the iso curves repeat, so all three agree bit for bit.
    HomogeneousPoint sum = kZero;
    // The first column is su − p and the first row sv − q. With nu = 5, p = q = 3, su = 4 and sv =
    // 3, the rows start at elements 1, 6, 11 and 16, and four points are read from each.
    for (std::size_t l = 0; l <= q; ++l) {
        const HomogeneousPoint* row = &control_points.points[(sv - q + l) * nu + (su - p)];
        HomogeneousPoint r = kZero;
        for (std::size_t k = 0; k <= p; ++k) r = r + bu[k] * row[k];
        sum = sum + bv[l] * r;
    }
    // Divided by the weight once, after both sums; projecting the control points first would lose
    // the effect of their weights.
    return sum.projected();
}

// Works like point_at, but carries three homogeneous sums through one pass: the point, its
// u-derivative and its v-derivative. The vectors are then corrected for the changing weight.
SurfaceDerivatives NurbsSurface::derivatives(double u, double v) const {
    surface_detail::check_invariants(*this);
    const std::size_t p = degree_u, q = degree_v;
    const std::size_t nu = control_points.nu;
    const auto [u0, u1] = u_domain();
    const auto [v0, v1] = v_domain();
    u = clamp_to_domain(u, u0, u1);
    v = clamp_to_domain(v, v0, v1);
    const std::size_t su = find_knot_span(knots_u.values(), nu - 1, p, u);
    const std::size_t sv = find_knot_span(knots_v.values(), control_points.nv - 1, q, v);
    // Degree 0 has no derivative row: the surface is constant in that direction.
    const auto du = basis_function_derivatives(su, u, p, knots_u.values(), std::min<std::size_t>(1, p));
    const auto dv = basis_function_derivatives(sv, v, q, knots_v.values(), std::min<std::size_t>(1, q));

    HomogeneousPoint a = kZero, au = kZero, av = kZero;
    for (std::size_t l = 0; l <= q; ++l) {
        const HomogeneousPoint* row = &control_points.points[(sv - q + l) * nu + (su - p)];
        HomogeneousPoint r0 = kZero, r1 = kZero;
        // r0 is the row's value and r1 its u-derivative. For p = 0 there is no du[1] to read, so
        // r1 stays zero and the u-derivative comes out as a zero vector.
        for (std::size_t k = 0; k <= p; ++k) {
            r0 = r0 + du[0][k] * row[k];
            if (p > 0) r1 = r1 + du[1][k] * row[k];
        }
        // Each derivative differentiates one direction only: au blends r1 with the plain v basis,
        // av blends r0 with the v basis derivatives.
        a = a + dv[0][l] * r0;
        au = au + dv[0][l] * r1;
        if (q > 0) av = av + dv[1][l] * r0;
    }
    // The projected point is needed by both quotients below. For one coordinate with x·w = 6, w =
    // 2 and derivatives 5 and 1, x is 3 and its derivative (5 − 3 · 1) / 2 = 1.
    const Point s = a.projected();
    // The quotient rule for the first derivative of x·w / w.
    const Vector su_vec = (xyz(au) - s.to_vector() * au.w) / a.w;
    const Vector sv_vec = (xyz(av) - s.to_vector() * av.w) / a.w;
    return {s, su_vec, sv_vec};
}

// Picks from values, one per control point in net order, those on one side. In a 4 × 3 net (nu =
// 4) the high side along u is elements 8 to 11, and the high side along v is elements 3, 7 and 11.
std::vector<double> side_control_values(bool along_u, bool high, const NurbsSurface& surface,
                                        std::span<const double> values) {
    const std::size_t nu = surface.control_points.nu, nv = surface.control_points.nv;
    std::vector<double> out;
    if (along_u) {
        const std::size_t j = high ? nv - 1 : 0;
        out.reserve(nu);
        for (std::size_t i = 0; i < nu; ++i) out.push_back(values[checked_index(values.size(), j * nu + i)]);
    } else {
        const std::size_t i = high ? nu - 1 : 0;
        out.reserve(nv);
        for (std::size_t j = 0; j < nv; ++j) out.push_back(values[checked_index(values.size(), j * nu + i)]);
    }
    return out;
}

// The complement of side_control_values for the same flags, kept in net order. In a 4 × 3 net with
// along_u and high set, elements 0 to 7 remain.
std::vector<double> off_side_control_values(bool along_u, bool high, const NurbsSurface& surface,
                                            std::span<const double> values) {
    const std::size_t nu = surface.control_points.nu, nv = surface.control_points.nv;
    const std::size_t side_row = high ? nv - 1 : 0;
    const std::size_t side_column = high ? nu - 1 : 0;
    std::vector<double> out;
    for (std::size_t j = 0; j < nv; ++j) {
        for (std::size_t i = 0; i < nu; ++i) {
            const bool on_side = along_u ? j == side_row : i == side_column;
            if (!on_side) out.push_back(values[checked_index(values.size(), j * nu + i)]);
        }
    }
    return out;
}

// Each call returns one difference between u-neighbours and moves the walk on, until nothing is
// left. Here outer is the row and inner the column. With nu = 3 and nv = 2 the lower elements are
// 0, 1, 3, 4; the step from 2 to 3 is skipped because it crosses rows.
std::optional<double> u_differences_next(ControlDifferences& walk) {
    if (walk.nu < 2 || walk.outer >= walk.nv) return std::nullopt;
    const std::size_t at = walk.outer * walk.nu + walk.inner;
    const double d = walk.values[checked_index(walk.values.size(), at + 1)] -
                     walk.values[checked_index(walk.values.size(), at)];
    // A row has nu − 1 differences, so the walk changes row as soon as inner has no right-hand
    // neighbour.
    if (++walk.inner + 1 >= walk.nu) {
        walk.inner = 0;
        ++walk.outer;
    }
    return d;
}

// Here outer is the column and inner the row, the reverse of the u walk, so a walk begun with one
// function cannot be continued with the other. With nu = 3 and nv = 2 the pairs are 0 and 3, 1 and
// 4, 2 and 5.
std::optional<double> v_differences_next(ControlDifferences& walk) {
    if (walk.nv < 2 || walk.outer >= walk.nu) return std::nullopt;
    const std::size_t at = walk.inner * walk.nu + walk.outer;
    const double d = walk.values[checked_index(walk.values.size(), at + walk.nu)] -
                     walk.values[checked_index(walk.values.size(), at)];
    if (++walk.inner + 1 >= walk.nv) {
        walk.inner = 0;
        ++walk.outer;
    }
    return d;
}

}  // namespace tolm
