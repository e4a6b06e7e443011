// Exact NURBS forms of every surface kind: tensor products of unit arcs with
// meridians, tube circles and generators for the analytic kinds, rows of the
// curve's form for ruled and revolved surfaces, and the entry points that
// bundle a form with its Bezier patches.
#include "tolm/geometry/dim3/surface_nurbs.h"

#include <cmath>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "tolm/geometry/dim3/curve.h"

namespace tolm {
namespace {

// A cylinder rectangle whose u bounds are within this of 0 and 2π is the full
// circle: its form is the closed nine-point circle, not an arc of 2π − ε.
constexpr double kFullTurnTolerance = 1e-9;
// cos(π/4): the weight of the odd points of a full circle.
constexpr double kDiagonalWeight = 0.7071067811865476;
constexpr double kSqrt2 = 1.4142135623730951;

// The knots of a full circle in four quarter spans.
std::vector<double> full_circle_knots() {
    const double three_quarters = 1.5 * kHalfTurn;
    return {0.0,       0.0,          0.0,           kQuarterTurn, kQuarterTurn, kHalfTurn,
            kHalfTurn, three_quarters, three_quarters, kFullTurn,  kFullTurn,    kFullTurn};
}

// One control point of a form: a Cartesian point with its weight.
struct WeightedPoint {
    Point point;
    double weight;
};

std::vector<WeightedPoint> cartesian(const NurbsCurve& curve) {
    std::vector<WeightedPoint> out;
    out.reserve(curve.control_points.size());
    for (const HomogeneousPoint& p : curve.control_points) out.push_back({p.projected(), p.w});
    return out;
}

// The arc of the unit circle in the world's (x, y) plane from angle a to b,
// whose points (cᵢ, sᵢ) carry the u direction of the round kinds.
NurbsResult<NurbsCurve> unit_arc(double a, double b) { return Circle{Frame::world(), 1.0}.arc_to_nurbs(a, b); }

// Validates and assembles a form; the order of the checks is that of the
// constructors: the net first, then the knot vectors, then the knot counts.
NurbsResult<NurbsSurface> assemble(std::size_t p, std::size_t q, std::vector<HomogeneousPoint> points,
                                   std::size_t nu, std::size_t nv, NurbsResult<KnotVector> knots_u,
                                   NurbsResult<KnotVector> knots_v) {
    auto net = ControlNet::try_new(std::move(points), nu, nv);
    if (!net) return std::unexpected(net.error());
    if (!knots_u) return std::unexpected(knots_u.error());
    if (!knots_v) return std::unexpected(knots_v.error());
    return NurbsSurface::try_new(p, q, std::move(*net), std::move(*knots_u), std::move(*knots_v));
}

NurbsResult<KnotVector> linear_knots(double a, double b) { return KnotVector::try_new({a, a, b, b}); }

// Two rows: the curve's points moved by v₀·offset and by v₁·offset; degree 1
// in v over [v₀, v₁].
NurbsResult<NurbsSurface> two_row_form(const NurbsCurve& curve, const Vector& offset, double v0, double v1) {
    const std::vector<WeightedPoint> row = cartesian(curve);
    std::vector<HomogeneousPoint> points;
    points.reserve(2 * row.size());
    for (double v : {v0, v1})
        for (const WeightedPoint& c : row) points.push_back(HomogeneousPoint::weighted(c.point + offset * v, c.weight));
    return assemble(curve.degree, 1, std::move(points), row.size(), 2, KnotVector::try_new(curve.knots.as_vector()),
                    linear_knots(v0, v1));
}

// The circle of a cylinder, in the frame (O, X, (Z × X) normalised, Z).
Circle cylinder_circle(const Cylinder& c) {
    return Circle{Frame::from_xz(c.frame.origin, c.frame.x_dir, c.frame.z_dir), c.radius};
}

NurbsResult<SurfaceBezierForm> bezier_form(const Surface& surface, NurbsResult<NurbsSurface> nurbs) {
    if (!nurbs) return std::unexpected(nurbs.error());
    return SurfaceBezierForm::from_nurbs(surface.clone(), std::move(*nurbs));
}

}  // namespace

NurbsResult<SurfaceBezierForm> SurfaceBezierForm::from_nurbs(Surface surface, NurbsSurface nurbs) {
    auto patches = nurbs.to_bezier_patches();
    if (!patches) return std::unexpected(patches.error());
    return SurfaceBezierForm{std::move(surface), std::move(nurbs), std::move(*patches)};
}

// Per-kind forms ----------------------------------------------------------------

NurbsResult<NurbsSurface> Plane::patch_to_nurbs(double u_a, double u_b, double v_a, double v_b) const {
    std::vector<HomogeneousPoint> points;
    points.reserve(4);
    for (double v : {v_a, v_b})
        for (double u : {u_a, u_b}) points.push_back(HomogeneousPoint::weighted(point_at(u, v), 1.0));
    return assemble(1, 1, std::move(points), 2, 2, linear_knots(u_a, u_b), linear_knots(v_a, v_b));
}

NurbsResult<NurbsSurface> Cylinder::to_nurbs() const {
    const Circle circle = cylinder_circle(*this);
    // Row 0 is the circle's own points, row 1 the same one unit up the axis.
    const std::vector<HomogeneousPoint> circle_points = circle_control_points(circle.plane, radius).points;
    std::vector<HomogeneousPoint> points = circle_points;
    for (const HomogeneousPoint& p : circle_points)
        points.push_back(HomogeneousPoint::weighted(p.projected() + frame.z_dir, p.w));
    return assemble(2, 1, std::move(points), 9, 2, KnotVector::try_new(full_circle_knots()), linear_knots(0.0, 1.0));
}

NurbsResult<NurbsSurface> Cylinder::patch_to_nurbs(double u_a, double u_b, double v_a, double v_b) const {
    const Circle circle = cylinder_circle(*this);
    const bool full = std::fabs(u_a) <= kFullTurnTolerance && std::fabs(u_b - kFullTurn) <= kFullTurnTolerance;
    auto curve = full ? circle.to_nurbs() : circle.arc_to_nurbs(u_a, u_b);
    if (!curve) return std::unexpected(curve.error());
    return two_row_form(*curve, frame.z_dir, v_a, v_b);
}

NurbsResult<NurbsSurface> Sphere::patch_to_nurbs(double u_a, double u_b, double v_a, double v_b) const {
    auto u_arc = unit_arc(u_a, u_b);
    if (!u_arc) return std::unexpected(u_arc.error());
    // The meridian in the (x, z) plane: its points (aⱼ, 0, bⱼ) play r·cos v and
    // r·sin v.
    const Frame meridian_frame{{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 0.0, 1.0}, {0.0, -1.0, 0.0}};
    auto v_arc = Circle{meridian_frame, radius}.arc_to_nurbs(v_a, v_b);
    if (!v_arc) return std::unexpected(v_arc.error());
    const auto us = cartesian(*u_arc);
    const auto vs = cartesian(*v_arc);
    std::vector<HomogeneousPoint> points;
    points.reserve(us.size() * vs.size());
    for (const WeightedPoint& m : vs)
        for (const WeightedPoint& c : us) {
            const Point p = frame.origin + (frame.x_dir * c.point.x + frame.y_dir * c.point.y) * m.point.x +
                            frame.z_dir * m.point.z;
            points.push_back(HomogeneousPoint::weighted(p, c.weight * m.weight));
        }
    return assemble(u_arc->degree, v_arc->degree, std::move(points), us.size(), vs.size(),
                    KnotVector::try_new(u_arc->knots.as_vector()), KnotVector::try_new(v_arc->knots.as_vector()));
}

NurbsResult<NurbsSurface> Cone::patch_to_nurbs(double u_a, double u_b, double v_a, double v_b) const {
    auto u_arc = unit_arc(u_a, u_b);
    if (!u_arc) return std::unexpected(u_arc.error());
    const auto us = cartesian(*u_arc);
    const double sa = std::sin(half_angle);
    const double ca = std::cos(half_angle);
    std::vector<HomogeneousPoint> points;
    points.reserve(2 * us.size());
    for (double v : {v_a, v_b})
        for (const WeightedPoint& c : us) {
            const Vector radial = frame.x_dir * c.point.x + frame.y_dir * c.point.y;
            const Point p = frame.origin + radial * (reference_radius + v * sa) + frame.z_dir * (v * ca);
            points.push_back(HomogeneousPoint::weighted(p, c.weight));
        }
    return assemble(u_arc->degree, 1, std::move(points), us.size(), 2, KnotVector::try_new(u_arc->knots.as_vector()),
                    linear_knots(v_a, v_b));
}

NurbsResult<NurbsSurface> Torus::patch_to_nurbs(double u_a, double u_b, double v_a, double v_b) const {
    auto u_arc = unit_arc(u_a, u_b);
    if (!u_arc) return std::unexpected(u_arc.error());
    const Frame tube_frame = Frame::new_(frame.origin + frame.x_dir * major_radius, frame.x_dir, frame.z_dir);
    auto v_arc = Circle{tube_frame, minor_radius}.arc_to_nurbs(v_a, v_b);
    if (!v_arc) return std::unexpected(v_arc.error());
    const auto us = cartesian(*u_arc);
    const auto vs = cartesian(*v_arc);
    std::vector<HomogeneousPoint> points;
    points.reserve(us.size() * vs.size());
    for (const WeightedPoint& q : vs) {
        const double rho = (q.point - frame.origin).dot(frame.x_dir);
        const double h = (q.point - frame.origin).dot(frame.z_dir);
        for (const WeightedPoint& c : us) {
            const Point p = frame.origin + (frame.x_dir * c.point.x + frame.y_dir * c.point.y) * rho + frame.z_dir * h;
            points.push_back(HomogeneousPoint::weighted(p, c.weight * q.weight));
        }
    }
    return assemble(u_arc->degree, v_arc->degree, std::move(points), us.size(), vs.size(),
                    KnotVector::try_new(u_arc->knots.as_vector()), KnotVector::try_new(v_arc->knots.as_vector()));
}

NurbsResult<NurbsSurface> RuledSurface::to_nurbs() const {
    auto c = curve.to_nurbs();
    if (!c) return std::unexpected(c.error());
    return two_row_form(*c, direction, 0.0, 1.0);
}

NurbsResult<NurbsSurface> SurfaceOfRevolution::to_nurbs() const {
    auto profile = curve.to_nurbs();
    if (!profile) return std::unexpected(profile.error());
    const auto ps = cartesian(*profile);
    std::vector<HomogeneousPoint> points;
    points.reserve(9 * ps.size());
    for (int t = 0; t < 9; ++t) {
        const bool odd = t % 2 == 1;
        const double stretch = odd ? kSqrt2 : 1.0;
        const double row_weight = odd ? kDiagonalWeight : 1.0;
        const AxisRotation turn(axis.direction, static_cast<double>(t) * (kQuarterTurn / 2));
        for (const WeightedPoint& p : ps) {
            const Point f = foot_of(p.point);
            const Point q = f + turn.apply((p.point - f) * stretch);
            points.push_back(HomogeneousPoint::weighted(q, p.weight * row_weight));
        }
    }
    return assemble(profile->degree, 2, std::move(points), ps.size(), 9,
                    KnotVector::try_new(profile->knots.as_vector()), KnotVector::try_new(full_circle_knots()));
}

// Entry points -----------------------------------------------------------------

NurbsResult<SurfaceBezierForm> Surface::to_nurbs_patches() const {
    auto nurbs = std::visit(
        [](const auto& s) -> NurbsResult<NurbsSurface> {
            using K = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<K, Plane>) return s.patch_to_nurbs(0.0, 1.0, 0.0, 1.0);
            else if constexpr (std::is_same_v<K, Cylinder>) return s.to_nurbs();
            else if constexpr (std::is_same_v<K, Sphere>)
                return s.patch_to_nurbs(0.0, kFullTurn, -kQuarterTurn, kQuarterTurn);
            else if constexpr (std::is_same_v<K, Cone>) return s.patch_to_nurbs(0.0, kFullTurn, 0.0, 1.0);
            else if constexpr (std::is_same_v<K, Torus>) return s.patch_to_nurbs(0.0, kFullTurn, 0.0, kFullTurn);
            else if constexpr (std::is_same_v<K, NurbsSurface>) return s.clone();
            else return s.to_nurbs();
        },
        kind);
    return bezier_form(*this, std::move(nurbs));
}

NurbsResult<SurfaceBezierForm> Surface::to_nurbs_patches_over(double u_a, double u_b, double v_a, double v_b) const {
    auto nurbs = std::visit(
        [&](const auto& s) -> NurbsResult<NurbsSurface> {
            using K = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<K, NurbsSurface>) return s.clone();
            else if constexpr (std::is_same_v<K, RuledSurface> || std::is_same_v<K, SurfaceOfRevolution>)
                return s.to_nurbs();
            else return s.patch_to_nurbs(u_a, u_b, v_a, v_b);
        },
        kind);
    return bezier_form(*this, std::move(nurbs));
}

}  // namespace tolm
