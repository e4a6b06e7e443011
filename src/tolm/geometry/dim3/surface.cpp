#include "tolm/geometry/dim3/surface.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tolm/geometry/dim3/intersections/curve_curve.h"
#include "tolm/geometry/dim3/intersections/options.h"
#include "tolm/geometry/dim3/zero_length.h"

namespace tolm {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Distances at or below this make a point a pole (the iso-line through it has
// collapsed to it), and squared distances at or below its square make two
// profile ends one point.
constexpr double kPoleDistance = 1e-9;
// A sphere's point is a pole when its distance to the axis is at most this
// fraction of the radius: |cos v| of a double next to ±π/2 is about 6.1e-17,
// so an absolute distance would lose the poles of spheres above 1.6e7.
constexpr double kSpherePoleFraction = 1e-9;
// Where the two partials of a NURBS surface are parallel (a collapsed edge or
// pole) the normal is the limit from inside the domain: the parameters move
// this fraction of the way toward the domain's centre.
constexpr double kNormalNudge = 1e-6;

template <typename... F>
struct OverloadSet : F... {
    using F::operator()...;
};

Vector nurbs_normal(const NurbsSurface& s, double u, double v) {
    const SurfaceDerivatives d = s.derivatives(u, v);
    Vector n = d.du.cross(d.dv);
    if (!(n.length_squared() > 0.0)) {
        const auto [u0, u1] = s.u_domain();
        const auto [v0, v1] = s.v_domain();
        const double uc = std::clamp(u, u0, u1);
        const double vc = std::clamp(v, v0, v1);
        const SurfaceDerivatives e = s.derivatives(uc + ((u0 + u1) * 0.5 - uc) * kNormalNudge,
                                                   vc + ((v0 + v1) * 0.5 - vc) * kNormalNudge);
        n = e.du.cross(e.dv);
    }
    return n / n.length();
}

// A homogeneous control point moved as its Cartesian point, weight kept. A
// zero weight is a point at infinity: dividing by it would fill the net with
// NaN, so only its direction turns.
HomogeneousPoint moved_control_point(const HomogeneousPoint& p, const Rigid& motion) {
    if (p.w == 0.0) {
        const Vector d = motion.apply_vector({p.x, p.y, p.z});
        return {d.x, d.y, d.z, 0.0};
    }
    return HomogeneousPoint::weighted(motion.apply(p.projected()), p.w);
}

// The axis as a line from A to A + D. The intersector meets a line with a
// profile that is neither a line nor a circle through the line's NURBS form,
// which covers only its parameters [0, 1]; so for such a profile the line is
// stretched over the axis parameters of the profile's control points (a NURBS
// curve lies in their hull), one unit of D beyond them at each end, and a
// profile meeting the axis outside [A, A + D] is still found.
std::optional<Line> axis_line_for(const SurfaceOfRevolution& s) {
    const Point a = s.axis.origin;
    const Vector d = s.axis.direction;
    const Vector chord = (a + d) - a;
    const double scale = chord.length();
    // A zero or non-finite axis direction makes no line to meet.
    if (!(scale > 0.0) || !std::isfinite(scale)) return std::nullopt;
    const Line segment{Axis{a, chord / scale}, scale};
    if (s.curve.is<Line>() || s.curve.is<Circle>()) return segment;
    const auto profile = s.curve.to_nurbs();
    if (!profile) return segment;  // the intersector refuses it the same way
    double lo = 0.0, hi = 1.0;
    for (const HomogeneousPoint& h : profile->control_points) {
        const double t = (h.projected() - a).dot(d) / d.length_squared();
        lo = std::min(lo, t - 1.0);
        hi = std::max(hi, t + 1.0);
    }
    if (!std::isfinite(lo) || !std::isfinite(hi)) return segment;
    const Point start = a + d * lo;
    const Vector span = (a + d * hi) - start;
    return Line{Axis{start, span / span.length()}, span.length()};
}

std::vector<double> revolution_axis_crossings(const SurfaceOfRevolution& s) {
    std::vector<double> out;
    const auto axis_line = axis_line_for(s);
    if (!axis_line) return out;
    const auto found = intersect_curves(s.curve, Curve(*axis_line), IntersectionOptions{});
    if (!found) return out;
    // An ellipse meets the axis by subdivision of its NURBS form, whose
    // parameter is not the ellipse's angle: its hits go back through the
    // point. Lines and circles meet it in closed form, in their own
    // parameters, and a NURBS profile is its own form.
    for (const CurveCurveHit& hit : found->hits)
        if (const auto* point = hit.get_if<CurveCurveHit::Point>())
            out.push_back(s.curve.is<Ellipse>() ? s.curve.parameter_of(point->point) : point->s);
    return out;
}

}  // namespace

std::optional<double> Periodicity::u_period() const {
    if (const auto* p = std::get_if<U>(&value)) return p->period;
    if (const auto* p = std::get_if<UV>(&value)) return p->u_period;
    return std::nullopt;
}

std::optional<double> Periodicity::v_period() const {
    if (const auto* p = std::get_if<V>(&value)) return p->period;
    if (const auto* p = std::get_if<UV>(&value)) return p->v_period;
    return std::nullopt;
}

Point Surface::point_at(double u, double v) const {
    return std::visit([&](const auto& s) { return s.point_at(u, v); }, kind);
}

SurfaceDerivatives Surface::partial_derivatives(double u, double v) const {
    return std::visit(OverloadSet{
                          [&](const RuledSurface& s) { return s.derivatives(u, v); },
                          [&](const SurfaceOfRevolution& s) { return s.derivatives(u, v); },
                          [&](const NurbsSurface& s) { return s.derivatives(u, v); },
                          [&](const auto& s) { return s.partial_derivatives(u, v); },
                      },
                      kind);
}

Vector Surface::normal_at(double u, double v) const {
    return std::visit(OverloadSet{
                          [&](const Plane& s) { return s.normal_at(); },
                          [&](const Cylinder& s) { return s.normal_at(u); },
                          [&](const NurbsSurface& s) { return nurbs_normal(s, u, v); },
                          [&](const auto& s) { return s.normal_at(u, v); },
                      },
                      kind);
}

SurfaceDomain Surface::domain() const {
    return std::visit(OverloadSet{
                          [](const Plane&) { return SurfaceDomain{-kInf, kInf, -kInf, kInf}; },
                          [](const Cylinder&) { return SurfaceDomain{0.0, kFullTurn, -kInf, kInf}; },
                          [](const Sphere&) { return SurfaceDomain{0.0, kFullTurn, -kQuarterTurn, kQuarterTurn}; },
                          [](const Cone&) { return SurfaceDomain{0.0, kFullTurn, -kInf, kInf}; },
                          [](const Torus&) { return SurfaceDomain{0.0, kFullTurn, 0.0, kFullTurn}; },
                          [](const RuledSurface& s) {
                              const auto [lo, hi] = embedded_curve_domain(s.curve);
                              return SurfaceDomain{lo, hi, 0.0, 1.0};
                          },
                          [](const SurfaceOfRevolution& s) {
                              const auto [lo, hi] = embedded_curve_domain(s.curve);
                              return SurfaceDomain{lo, hi, 0.0, kFullTurn};
                          },
                          [](const NurbsSurface& s) {
                              const auto [u0, u1] = s.u_domain();
                              const auto [v0, v1] = s.v_domain();
                              return SurfaceDomain{u0, u1, v0, v1};
                          },
                      },
                      kind);
}

Periodicity Surface::periodicity() const {
    return std::visit(OverloadSet{
                          [](const Plane&) { return Periodicity{Periodicity::None{}}; },
                          [](const NurbsSurface&) { return Periodicity{Periodicity::None{}}; },
                          [](const Torus&) { return Periodicity{Periodicity::UV{kFullTurn, kFullTurn}}; },
                          [](const RuledSurface& s) {
                              if (s.curve.is<Circle>() || s.curve.is<Ellipse>())
                                  return Periodicity{Periodicity::U{kFullTurn}};
                              return Periodicity{Periodicity::None{}};
                          },
                          [](const SurfaceOfRevolution& s) {
                              const auto [lo, hi] = embedded_curve_domain(s.curve);
                              if (!std::isfinite(lo) || !std::isfinite(hi))
                                  return Periodicity{Periodicity::V{kFullTurn}};
                              // A profile whose ends meet is closed: periodic in u too.
                              if (s.curve.point_at(lo).distance_squared_to(s.curve.point_at(hi)) <=
                                  kZeroLengthSquared)
                                  return Periodicity{Periodicity::UV{std::fabs(hi - lo), kFullTurn}};
                              return Periodicity{Periodicity::V{kFullTurn}};
                          },
                          // Cylinder, sphere and cone.
                          [](const auto&) { return Periodicity{Periodicity::U{kFullTurn}}; },
                      },
                      kind);
}

std::vector<double> Surface::singular_parameters(bool along_v) const {
    if (is<Sphere>()) {
        if (along_v) return {-kQuarterTurn, kQuarterTurn};
        return {};
    }
    if (const auto* s = get_if<Cone>()) {
        const double sa = std::sin(s->half_angle);
        if (along_v && std::fabs(sa) > kPoleDistance) return {-s->reference_radius / sa};
        return {};
    }
    if (const auto* s = get_if<SurfaceOfRevolution>()) {
        if (!along_v) return revolution_axis_crossings(*s);
        return {};
    }
    return {};
}

bool Surface::is_pole(double u, double v) const {
    if (is<Sphere>()) return std::fabs(std::cos(v)) <= kSpherePoleFraction;
    if (const auto* s = get_if<Cone>())
        return std::fabs(v * std::sin(s->half_angle) + s->reference_radius) <= kPoleDistance;
    if (const auto* s = get_if<SurfaceOfRevolution>()) {
        const Point p = s->point_at(u, v);
        return p.distance_to(s->foot_of(p)) <= kPoleDistance;
    }
    return false;
}

bool Surface::sides_collapse(double lo, double hi, double other_lo, double other_hi, bool sides_are_v) const {
    if (!std::isfinite(lo) || !std::isfinite(hi)) return false;
    const double sides[2] = {std::min(lo, hi), std::max(lo, hi)};
    if (!std::isfinite(other_lo)) other_lo = -1.0;
    if (!std::isfinite(other_hi)) other_hi = 1.0;
    constexpr double kFractions[] = {0.0, 0.2, 0.4, 0.6, 0.8, 1.0};
    for (const double side : sides) {
        for (const double k : kFractions) {
            const double sample = other_lo + k * (other_hi - other_lo);
            const bool pole = sides_are_v ? is_pole(sample, side) : is_pole(side, sample);
            if (!pole) return false;
        }
    }
    return true;
}

bool Surface::is_closed() const {
    const SurfaceDomain d = domain();
    const Periodicity p = periodicity();
    if (p.is<Periodicity::UV>()) return true;
    if (p.is<Periodicity::U>()) return sides_collapse(d.v_min, d.v_max, d.u_min, d.u_max, true);
    if (p.is<Periodicity::V>()) return sides_collapse(d.u_min, d.u_max, d.v_min, d.v_max, false);
    return sides_collapse(d.u_min, d.u_max, d.v_min, d.v_max, false) &&
           sides_collapse(d.v_min, d.v_max, d.u_min, d.u_max, true);
}

Surface Surface::transformed(const Rigid& motion) const {
    return std::visit(OverloadSet{
                          [&](const NurbsSurface& s) {
                              NurbsSurface out = s.clone();
                              for (HomogeneousPoint& p : out.control_points.points) p = moved_control_point(p, motion);
                              return Surface(std::move(out));
                          },
                          [&](const auto& s) { return Surface(s.transformed(motion)); },
                      },
                      kind);
}

}  // namespace tolm
