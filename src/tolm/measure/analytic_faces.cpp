// The fixed-rule face moments of analytic_faces.h.
//
// Degrees, with q = (S − centre) / radius and N = S_u × S_v: on the surfaces
// of revolution S, S_u and S_v are of degree 1 in (cos u, sin u), so N is of
// degree at most 2 and the solid density q³ N of at most 5 in u; on the
// sphere and the torus they are also of degree 1 and 2 in (cos v, sin v), and
// on the cylinder and the cone polynomials of degree at most 4 in v. The
// surface density |N| q² is of no higher degree where |N| has a closed form
// without a root: in an orthonormal frame, R² cos v on the sphere,
// b (a + b cos v) on a torus whose tube does not reach its axis, |ρ(v)| on a
// cone face that stays on one nappe. On a plane q is affine in (u, v) and N
// constant: the densities are polynomials of degree at most 3, their inner
// integrals of at most 4, and along a straight span (constant v′) the outer
// integrand too: the 2- and 3-point Gauss rules are exact for them.
//
// The inner integral from base_u to u therefore has at most frequency 5 per
// radian of u, and the outer one along a straight span at most 5 per radian
// of u and of v together; pieces of at most a quarter turn keep the 12-point
// Gauss rule's error near 1e-17 of the integrand's size. The rules of the
// adaptive path, for comparison, reach 1e-10.
#include "tolm/measure/analytic_faces.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "tolm/geometry/dim3/surface.h"
#include "tolm/measure/densities.h"

namespace tolm {
namespace {

constexpr double kQuarterTurn = std::numbers::pi / 2.0;
constexpr double kWholeTurn = 2.0 * std::numbers::pi;
// An interval this close to a whole turn is integrated as one period; the
// trapezoid rule's error grows with the difference, here far below 1e-10.
constexpr double kWholeTurnSlack = 1e-13 * kWholeTurn;
// Most pieces one interval is cut into; a longer one goes the adaptive way,
// which refuses intervals of too many turns with its own error.
constexpr double kMaxPieces = 64.0;

// A Gauss–Legendre rule on [−1, 1].
struct GaussRule {
    std::span<const double> nodes;
    std::span<const double> weights;
};

// Exact for polynomials of degree up to 3 and 5: the plane's inner and outer
// integrals along straight spans.
constexpr std::array<double, 2> kGauss2Nodes = {-0.5773502691896258, 0.5773502691896258};
constexpr std::array<double, 2> kGauss2Weights = {1.0, 1.0};
constexpr std::array<double, 3> kGauss3Nodes = {-0.7745966692414834, 0.0, 0.7745966692414834};
constexpr std::array<double, 3> kGauss3Weights = {0.5555555555555556, 0.8888888888888888, 0.5555555555555556};
constexpr std::array<double, 12> kGauss12Nodes = {
    -0.9815606342467192, -0.9041172563704748, -0.7699026741943047, -0.5873179542866175,
    -0.3678314989981802, -0.1252334085114689, 0.1252334085114689,  0.3678314989981802,
    0.5873179542866175,  0.7699026741943047,  0.9041172563704748,  0.9815606342467192};
constexpr std::array<double, 12> kGauss12Weights = {
    0.04717533638651141, 0.10693932599531907, 0.16007832854334642, 0.20316742672306573,
    0.2334925365383546,  0.2491470458134027,  0.2491470458134027,  0.2334925365383546,
    0.20316742672306573, 0.16007832854334642, 0.10693932599531907, 0.04717533638651141};
constexpr GaussRule kGauss2{kGauss2Nodes, kGauss2Weights};
constexpr GaussRule kGauss3{kGauss3Nodes, kGauss3Weights};
constexpr GaussRule kGauss12{kGauss12Nodes, kGauss12Weights};

// Over a whole period, exact for trigonometric polynomials of degree below 8.
constexpr int kPeriodicPoints = 8;

struct Node {
    double x;
    double weight;
};

// The rule's nodes over [a, b] (b may be below a) cut into equal pieces.
void push_gauss(std::vector<Node>& out, const GaussRule& rule, double a, double b, int pieces) {
    const double step = (b - a) / pieces;
    for (int p = 0; p < pieces; ++p) {
        const double lo = a + step * p;
        const double hi = p + 1 == pieces ? b : a + step * (p + 1);
        const double m = (lo + hi) / 2.0;
        const double h = (hi - lo) / 2.0;
        for (std::size_t i = 0; i < rule.nodes.size(); ++i) out.push_back({m + h * rule.nodes[i], h * rule.weights[i]});
    }
}

// The midpoint trapezoid rule over [a, b].
void push_periodic(std::vector<Node>& out, double a, double b) {
    const double h = (b - a) / kPeriodicPoints;
    for (int k = 0; k < kPeriodicPoints; ++k) out.push_back({a + (k + 0.5) * h, h});
}

bool whole_turn(double length) { return std::fabs(std::fabs(length) - kWholeTurn) <= kWholeTurnSlack; }

// The pieces of at most a quarter turn an angle needs; 0 when that is more
// than kMaxPieces or the angle is not finite.
int quarter_pieces(double turning) {
    const double pieces = std::ceil(turning / kQuarterTurn);
    if (!(pieces <= kMaxPieces)) return 0;
    return std::max(1, static_cast<int>(pieces));
}

// A parameter value with its cosine and sine where the surface needs them.
struct Angle {
    double value;
    double c = 0.0;
    double s = 0.0;
};

Angle turned(double x) { return {x, std::cos(x), std::sin(x)}; }

bool orthonormal(const Frame& f) {
    constexpr double kSlack = 1e-12;
    return std::fabs(f.x_dir.dot(f.x_dir) - 1.0) <= kSlack && std::fabs(f.y_dir.dot(f.y_dir) - 1.0) <= kSlack &&
           std::fabs(f.z_dir.dot(f.z_dir) - 1.0) <= kSlack && std::fabs(f.x_dir.dot(f.y_dir)) <= kSlack &&
           std::fabs(f.x_dir.dot(f.z_dir)) <= kSlack && std::fabs(f.y_dir.dot(f.z_dir)) <= kSlack;
}

// Each patch gives the surface's point and partials from precomputed
// cosines and sines, as its kind's own partial_derivatives computes them,
// and says whether |N| is smooth over the v range [v_lo, v_hi].
struct PlanePatch {
    static constexpr bool kAngularU = false;
    static constexpr bool kAngularV = false;
    static constexpr bool kPeriodicV = false;
    Frame f;

    SurfaceDerivatives at(const Angle& u, const Angle& v) const {
        return {f.origin + f.x_dir * u.value + f.y_dir * v.value, f.x_dir, f.y_dir};
    }
    bool smooth_area_element(double, double) const { return true; }
};

struct CylinderPatch {
    static constexpr bool kAngularU = true;
    static constexpr bool kAngularV = false;
    static constexpr bool kPeriodicV = false;
    Frame f;
    Vector side;
    double radius;

    explicit CylinderPatch(const Cylinder& c)
        : f(c.frame), side(c.frame.z_dir.cross(c.frame.x_dir)), radius(c.radius) {}
    SurfaceDerivatives at(const Angle& u, const Angle& v) const {
        return {f.origin + (f.x_dir * u.c + side * u.s) * radius + f.z_dir * v.value,
                (side * u.c - f.x_dir * u.s) * radius, f.z_dir};
    }
    bool smooth_area_element(double, double) const { return orthonormal(f); }
};

struct SpherePatch {
    static constexpr bool kAngularU = true;
    static constexpr bool kAngularV = true;
    static constexpr bool kPeriodicV = false;
    Frame f;
    double radius;

    explicit SpherePatch(const Sphere& s) : f(s.frame), radius(s.radius) {}
    SurfaceDerivatives at(const Angle& u, const Angle& v) const {
        const Vector e = f.x_dir * u.c + f.y_dir * u.s;
        const Vector t = f.y_dir * u.c - f.x_dir * u.s;
        return {f.origin + e * (radius * v.c) + f.z_dir * (radius * v.s), t * (radius * v.c),
                (f.z_dir * v.c - e * v.s) * radius};
    }
    // cos v keeps its sign between the poles.
    bool smooth_area_element(double v_lo, double v_hi) const {
        return orthonormal(f) && v_lo >= -kQuarterTurn && v_hi <= kQuarterTurn;
    }
};

struct ConePatch {
    static constexpr bool kAngularU = true;
    static constexpr bool kAngularV = false;
    static constexpr bool kPeriodicV = false;
    Frame f;
    double reference_radius;
    double sin_half;
    double cos_half;

    explicit ConePatch(const Cone& c)
        : f(c.frame),
          reference_radius(c.reference_radius),
          sin_half(std::sin(c.half_angle)),
          cos_half(std::cos(c.half_angle)) {}
    SurfaceDerivatives at(const Angle& u, const Angle& v) const {
        const Vector e = f.x_dir * u.c + f.y_dir * u.s;
        const Vector t = f.y_dir * u.c - f.x_dir * u.s;
        const double rho = reference_radius + v.value * sin_half;
        return {f.origin + e * rho + f.z_dir * (v.value * cos_half), t * rho, f.z_dir * cos_half + e * sin_half};
    }
    // ρ(v) keeps its sign: the face stays on one nappe.
    bool smooth_area_element(double v_lo, double v_hi) const {
        const double lo = reference_radius + v_lo * sin_half;
        const double hi = reference_radius + v_hi * sin_half;
        return orthonormal(f) && !(lo < 0.0 && hi > 0.0) && !(lo > 0.0 && hi < 0.0);
    }
};

struct TorusPatch {
    static constexpr bool kAngularU = true;
    static constexpr bool kAngularV = true;
    static constexpr bool kPeriodicV = true;
    Frame f;
    double major;
    double minor;

    explicit TorusPatch(const Torus& t) : f(t.frame), major(t.major_radius), minor(t.minor_radius) {}
    SurfaceDerivatives at(const Angle& u, const Angle& v) const {
        const Vector e = f.x_dir * u.c + f.y_dir * u.s;
        const Vector t = f.y_dir * u.c - f.x_dir * u.s;
        const double ring = major + minor * v.c;
        return {f.origin + e * ring + f.z_dir * (minor * v.s), t * ring, (f.z_dir * v.c - e * v.s) * minor};
    }
    // a + b cos v keeps its sign: the tube does not reach the axis.
    bool smooth_area_element(double, double) const { return orthonormal(f) && major > std::fabs(minor); }
};

struct InnerNode {
    Angle s;
    double weight;
};

// The nodes of the inner integral from base_u to u; false when it would need
// too many pieces.
template <typename Patch>
bool fill_inner(std::vector<InnerNode>& inner, std::vector<Node>& scratch, double base_u, double u) {
    scratch.clear();
    if constexpr (Patch::kAngularU) {
        if (whole_turn(u - base_u)) {
            push_periodic(scratch, base_u, u);
        } else {
            const int pieces = quarter_pieces(std::fabs(u - base_u));
            if (pieces == 0) return false;
            push_gauss(scratch, kGauss12, base_u, u, pieces);
        }
    } else {
        push_gauss(scratch, kGauss2, base_u, u, 1);
    }
    inner.clear();
    for (const Node& n : scratch) inner.push_back({Patch::kAngularU ? turned(n.x) : Angle{n.x}, n.weight});
    return true;
}

template <typename Patch, typename Density>
std::optional<FixedRuleMoments> integrate(const Patch& patch, std::span<const BoundarySpan> spans, double base_u,
                                          const MeasureFrame& frame, Density density) {
    FixedRuleMoments result;
    std::vector<Node> outer;
    std::vector<Node> scratch;
    std::vector<InnerNode> inner;
    // The u whose inner nodes `inner` holds: along a span of constant u every
    // outer node shares them, cosines and sines included.
    double inner_u = std::numeric_limits<double>::quiet_NaN();
    for (const BoundarySpan& span : spans) {
        outer.clear();
        const auto* pcurve = span.get_if<BoundarySpan::Pcurve>();
        if (!pcurve || pcurve->curve.curve.is<Line2>()) {
            const Point2 a = span.point_at(0.0);
            const Point2 b = span.point_at(1.0);
            const double du = b.x - a.x;
            const double dv = b.y - a.y;
            if (Patch::kPeriodicV && du == 0.0 && whole_turn(dv)) {
                push_periodic(outer, 0.0, 1.0);
            } else if (!Patch::kAngularU && !Patch::kAngularV) {
                push_gauss(outer, kGauss3, 0.0, 1.0, 1);
            } else {
                const int pieces = quarter_pieces((Patch::kAngularU ? std::fabs(du) : 0.0) +
                                                  (Patch::kAngularV ? std::fabs(dv) : 0.0));
                if (pieces == 0) return std::nullopt;
                push_gauss(outer, kGauss12, 0.0, 1.0, pieces);
            }
        } else {
            // A circle or an ellipse on a plane: trigonometric in its own
            // parameter, cut at quarter turns of it.
            const int pieces = quarter_pieces(std::fabs(pcurve->curve.interval.end - pcurve->curve.interval.start));
            if (pieces == 0) return std::nullopt;
            push_gauss(outer, kGauss12, 0.0, 1.0, pieces);
        }
        for (const Node& o : outer) {
            const double v_rate = span.v_rate(o.x);
            if (v_rate == 0.0) continue;
            const Point2 uv = span.point_at(o.x);
            if (uv.x == base_u) continue;
            if (!(uv.x == inner_u)) {
                if (!fill_inner<Patch>(inner, scratch, base_u, uv.x)) return std::nullopt;
                inner_u = uv.x;
            }
            const Angle v = Patch::kAngularV ? turned(uv.y) : Angle{uv.y};
            MomentVector sum{};
            for (const InnerNode& n : inner) {
                const MomentVector m = density(patch.at(n.s, v), frame);
                for (std::size_t c = 0; c < kMomentCount; ++c) sum[c] += n.weight * m[c];
            }
            result.surface_evaluations += inner.size();
            const double weight = o.weight * v_rate;
            for (std::size_t c = 0; c < kMomentCount; ++c) result.moments[c] += weight * sum[c];
        }
    }
    for (double c : result.moments) {
        if (!std::isfinite(c)) return std::nullopt;
    }
    return result;
}

template <typename Patch>
std::optional<FixedRuleMoments> integrate_patch(const Patch& patch, std::span<const BoundarySpan> spans, double base_u,
                                                double v_lo, double v_hi, const MeasureFrame& frame,
                                                MomentDensity density) {
    // Lambdas rather than the functions themselves, so that they inline.
    if (density == MomentDensity::Solid) {
        return integrate(patch, spans, base_u, frame,
                         [](const SurfaceDerivatives& d, const MeasureFrame& f) { return solid_moment_density(d, f); });
    }
    if (!patch.smooth_area_element(v_lo, v_hi)) return std::nullopt;
    return integrate(patch, spans, base_u, frame,
                     [](const SurfaceDerivatives& d, const MeasureFrame& f) { return surface_moment_density(d, f); });
}

}  // namespace

bool fixed_rules_cover(const Surface& surface) {
    return surface.is<Plane>() || surface.is<Cylinder>() || surface.is<Sphere>() || surface.is<Cone>() ||
           surface.is<Torus>();
}

std::optional<FixedRuleMoments> fixed_rule_face_moments(std::span<const BoundarySpan> spans, double base_u,
                                                        const Surface& surface, const MeasureFrame& frame,
                                                        MomentDensity density) {
    if (!std::isfinite(base_u)) return std::nullopt;
    bool curved = false;
    double v_lo = std::numeric_limits<double>::infinity();
    double v_hi = -std::numeric_limits<double>::infinity();
    for (const BoundarySpan& span : spans) {
        if (const auto* pcurve = span.get_if<BoundarySpan::Pcurve>()) {
            const Curve2& curve = pcurve->curve.curve;
            if (curve.is<Circle2>() || curve.is<Ellipse2>()) {
                curved = true;
            } else if (!curve.is<Line2>()) {
                return std::nullopt;
            }
        }
        for (const double phi : {0.0, 1.0}) {
            const Point2 p = span.point_at(phi);
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
            v_lo = std::min(v_lo, p.y);
            v_hi = std::max(v_hi, p.y);
        }
    }
    if (curved && !surface.is<Plane>()) return std::nullopt;
    if (const auto* s = surface.get_if<Plane>()) {
        return integrate_patch(PlanePatch{s->frame}, spans, base_u, v_lo, v_hi, frame, density);
    }
    if (const auto* s = surface.get_if<Cylinder>()) {
        return integrate_patch(CylinderPatch(*s), spans, base_u, v_lo, v_hi, frame, density);
    }
    if (const auto* s = surface.get_if<Sphere>()) {
        return integrate_patch(SpherePatch(*s), spans, base_u, v_lo, v_hi, frame, density);
    }
    if (const auto* s = surface.get_if<Cone>()) {
        return integrate_patch(ConePatch(*s), spans, base_u, v_lo, v_hi, frame, density);
    }
    if (const auto* s = surface.get_if<Torus>()) {
        return integrate_patch(TorusPatch(*s), spans, base_u, v_lo, v_hi, frame, density);
    }
    return std::nullopt;
}

}  // namespace tolm
