// The numerical core of the edge sections: the frame of an edge at a fraction
// with both faces located there, the rolling-ball solve of a fillet's
// section, the contact solve of a chamfer's, and the exact section at any
// fraction. The solvers report no reasons: their callers choose the text.
// They allocate nothing: the 3 × 3 solves run on the stack.
#include <cmath>
#include <limits>

#include "tolm/base/dense_lu.h"
#include "tolm/base/fault.h"
#include "tolm/builders/blend/sections.h"
#include "tolm/builders/blend/vector_checks.h"
#include "tolm/model/model.h"
#include "tolm/model/views/face.h"

namespace tolm {
namespace {

// Residuals this small are below the rounding of the solves themselves.
constexpr double kSolveTolerance = 1.0000000000000002e-10;
// A solve that has not settled after this many steps gives nothing; both Newton loops below share
// the limit.
constexpr std::size_t kMaxSolveSteps = 64;

// The fraction is not clamped, so values outside [0, 1] run past the interval's ends. An interval
// from 2 to 6 puts f = 0.25 at parameter 3.
double parameter_at(const TrimmedCurve& c, double f) {
    return c.interval.start + f * (c.interval.end - c.interval.start);
}

// delta with r0·delta = b0, r1·delta = b1, r2·delta = b2, in LuFactors' order
// of operations but on the stack; nothing for a singular or overflowing system.
std::optional<Vector> solve3(const Vector& r0, const Vector& r1, const Vector& r2, double b0, double b1, double b2) {
    const auto x = solve_small_lu<3>({r0.x, r0.y, r0.z, r1.x, r1.y, r1.z, r2.x, r2.y, r2.z}, {b0, b1, b2});
    if (!x) return std::nullopt;
    const Vector delta{(*x)[0], (*x)[1], (*x)[2]};
    // A nearly singular system can still be factored and divide out to infinity or NaN, which
    // would spoil every later step.
    if (!is_finite(delta)) return std::nullopt;
    return delta;
}

// Shortens a step without turning it: a delta of length 5 under a cap of 2 is scaled by 0.4. A
// zero delta fails the comparison and is never divided by.
Vector capped(const Vector& delta, double cap) {
    const double length = delta.length();
    return length > cap ? delta * (cap / length) : delta;
}

// A solve is done within 1e-10 of the amount, or, far from the origin, within
// what the coordinates there resolve.
double solve_tolerance(const Point& p, double amount) {
    // With an amount of 1 near the origin the first term, 1e-10, decides. For an edge point 1e6
    // away the second is about 3.6e-9 and takes over, since a tighter target could never be met
    // there.
    return std::max(kSolveTolerance * amount,
                    16 * std::numeric_limits<double>::epsilon() * (p.to_vector().length() + amount));
}

}  // namespace

const std::array<SideContact, 2>& SectionSample::sides() const {
    if (const auto* round = get_if<RoundSample>()) return round->sides;
    if (const auto* bevel = get_if<BevelSample>()) return bevel->sides;
    fault("a refused section has no contacts");
}

// A refused sample yields size 0. For a bevel the third point keeps its default, so readers must
// go by size and not by the array's length.
SectionPoints section_control_points(const SectionSample& sample) {
    SectionPoints points;
    if (const auto* round = sample.get_if<RoundSample>()) {
        points.points = round->control_points;
        points.size = 3;
    } else if (const auto* bevel = sample.get_if<BevelSample>()) {
        points.points[0] = bevel->control_points[0];
        points.points[1] = bevel->control_points[1];
        points.size = 2;
    }
    return points;
}

std::optional<SideContact> locate_on_side(const SectionContext& context, std::size_t side, const Point& point,
                                          std::optional<Point2> start) {
    const Surface& surface = *context.surfaces[side];
    // Inside a solve the last parameters seed the search, so that each step follows the same foot
    // point; only the frame, which has no earlier contact, searches without a seed.
    const auto uv = start ? surface.parameters_of_near(point, *start, 1e-9) : surface.parameters_of(point);
    if (!uv) return std::nullopt;
    const Vector normal = surface.normal_at(uv->x, uv->y) * context.normal_signs[side];
    // The point is evaluated again from uv, so it is on the surface even when the given point is
    // not. The solvers measure their distance residuals from it.
    const Point located = surface.point_at(uv->x, uv->y);
    // NaN has to stop here: std::max in the convergence tests can pass over a NaN residual and
    // report a solve as done.
    if (!is_finite(normal) || !is_finite(located.to_vector())) return std::nullopt;
    return SideContact{*uv, located, normal};
}

std::optional<SectionFrame> section_frame_at(const SectionContext& context, double f) {
    const TrimmedCurve& c = *context.curve;
    const double t = parameter_at(c, f);
    const Point p = c.curve.point_at(t);
    // Scaling by the interval's length gives the speed per unit of f, and its sign makes the
    // tangent point towards growing f even if the interval runs backwards.
    const Vector speed = c.curve.derivative(t, 1) * (c.interval.end - c.interval.start);
    // Written as a negated test so that a NaN speed is refused as well as a vanishing one.
    if (!(speed.length() > 1e-9)) return std::nullopt;
    const auto side0 = locate_on_side(context, 0, p, std::nullopt);
    if (!side0) return std::nullopt;
    const auto side1 = locate_on_side(context, 1, p, std::nullopt);
    if (!side1) return std::nullopt;
    const Vector tangent = speed / speed.length();
    // A face whose normal runs along the edge has no direction across it.
    const auto across0 = unit(side0->normal.cross(tangent * context.loop_signs[0]));
    // The normal crossed with the loop's direction points into the face: a normal along z and a
    // loop running along x give y. The loop sign reverses the edge tangent for a side whose loops
    // run the other way.
    const auto across1 = unit(side1->normal.cross(tangent * context.loop_signs[1]));
    if (!across0 || !across1 || !is_finite(p.to_vector())) return std::nullopt;
    return SectionFrame{{*side0, *side1}, {*across0, *across1}, p, tangent};
}

// Newton iteration on the ball's centre x with three conditions: a signed distance of −rho from
// each surface, and x in the plane through the edge point square to the tangent. The contacts are
// the foot points of the final centre.
std::optional<BallContact> solve_round_section(const SectionContext& context, double f, double r, bool convex,
                                               const BallContact* start) {
    const auto frame = section_frame_at(context, f);
    if (!frame) return std::nullopt;
    const Point& p = frame->point;
    const Vector& t = frame->tangent;
    // The normals point outward, so a convex edge has its centre at distance r behind both faces
    // and a concave one at distance r in front of them.
    const double rho = convex ? r : -r;
    Point x;
    std::array<Point2, 2> uv;
    if (start != nullptr) {
        x = start->centre;
        uv = {start->sides[0].uv, start->sides[1].uv};
    } else {
        const Vector n0 = frame->sides[0].normal, n1 = frame->sides[1].normal;
        const double q = n0.dot(n1) + 1.0;
        // q falls to zero as the normals become opposite, and the starting centre would run off to
        // infinity.
        if (!(q > kBlendTolerance)) return std::nullopt;
        // Exact for two planes: with normals x and y, q is 1, and a convex ball of radius 2 starts
        // at p − (2, 2, 0), which is 2 behind each face.
        x = p - (n0 + n1) * (rho / q);
        uv = {frame->sides[0].uv, frame->sides[1].uv};
    }
    const double tolerance = solve_tolerance(p, r);
    for (std::size_t step = 0; step < kMaxSolveSteps; ++step) {
        const auto s0 = locate_on_side(context, 0, x, uv[0]);
        if (!s0) return std::nullopt;
        const auto s1 = locate_on_side(context, 1, x, uv[1]);
        if (!s1) return std::nullopt;
        uv = {s0->uv, s1->uv};
        const double e0 = (x - s0->point).dot(s0->normal) + rho;
        const double e1 = (x - s1->point).dot(s1->normal) + rho;
        const double et = (x - p).dot(t);
        if (std::max({std::fabs(e0), std::fabs(e1), std::fabs(et)}) <= tolerance) {
            // Each contact must lie on its own face's side of the edge.
            if ((s0->point - p).dot(frame->across[0]) > 0.0 && (s1->point - p).dot(frame->across[1]) > 0.0) {
                return BallContact{{*s0, *s1}, x};
            }
            return std::nullopt;
        }
        // Each surface is replaced by its tangent plane at the foot point, so the normals are the
        // rows of the Jacobian. Two planar faces are solved by a single uncapped step.
        const auto delta = solve3(s0->normal, s1->normal, t, -e0, -e1, -et);
        if (!delta) return std::nullopt;
        // No step is longer than the radius, which keeps a poor linearisation from throwing the
        // centre far away from the edge.
        x = x + capped(*delta, r);
    }
    return std::nullopt;
}

// Newton iteration on a point x that must lie on the surface, in the plane square to the edge, and
// at straight-line distance a from the edge point. That distance is not measured along the face.
std::optional<SideContact> solve_bevel_contact(const SectionContext& context, const SectionFrame& frame,
                                               std::size_t side, double a, const SideContact* start) {
    const Point& p = frame.point;
    const Vector& t = frame.tangent;
    const Vector& w = frame.across[side];
    // On a planar face this guess already meets all three conditions, so the first check accepts
    // it.
    Point x = start != nullptr ? start->point : p + w * a;
    Point2 uv = start != nullptr ? start->uv : frame.sides[side].uv;
    const double tolerance = solve_tolerance(p, a);
    for (std::size_t step = 0; step < kMaxSolveSteps; ++step) {
        const auto s = locate_on_side(context, side, x, uv);
        if (!s) return std::nullopt;
        uv = s->uv;
        const Vector offset = x - p;
        const double es = offset.length_squared() - a * a;
        const double et = offset.dot(t);
        const double en = (x - s->point).dot(s->normal);
        // Dividing by 2a turns the difference of squares back into a length: for a = 2 and a
        // distance of 2.01, 0.0401 / 4 is about 0.01. It needs a above zero.
        if (std::max({std::fabs(es) / (2.0 * a), std::fabs(et), std::fabs(en)}) <= tolerance) {
            // The conditions can also be met on the surface's continuation across the edge; only a
            // contact on the face's own side counts.
            if ((s->point - p).dot(w) > 0.0) return *s;
            return std::nullopt;
        }
        const auto delta = solve3(s->normal, t, offset * 2.0, -en, -et, -es);
        if (!delta) return std::nullopt;
        x = x + capped(*delta, a);
    }
    return std::nullopt;
}

SectionSample section_at(const SectionSampler& sampler, double f, const SectionSample* start) {
    const SectionContext& context = *sampler.context;
    const SectionSample refused =
        BlendError(BlendError::NoFitAlongEdge{context.edge, "no blend touches both of its faces all along it"});
    if (sampler.closed) {
        // fmod keeps the sign of its argument, hence the correction: −0.25 becomes 0.75, 1.25
        // becomes 0.25 and 1.0 becomes 0.
        f = std::fmod(f, 1.0);
        if (f < 0.0) f += 1.0;
    }
    const double amount = sampler.amount;
    if (sampler.kind != kChamferKind) {
        // A start that is a refusal or of the other kind gives a null pointer here, and the solve
        // simply begins cold.
        const RoundSample* warm = start != nullptr ? start->get_if<RoundSample>() : nullptr;
        BallContact warm_ball;
        if (warm != nullptr) warm_ball = BallContact{warm->sides, warm->centre};
        const auto ball =
            solve_round_section(context, f, amount, sampler.convex, warm != nullptr ? &warm_ball : nullptr);
        if (!ball) return refused;
        const Vector h = ball->sides[0].point - ball->centre;
        const Vector l = ball->sides[1].point - ball->centre;
        // Rounding can carry the quotient just past ±1, where acos returns NaN.
        const double cos_theta = std::clamp(h.dot(l) / (h.length() * l.length()), -1.0, 1.0);
        const double w = std::cos(std::acos(cos_theta) / 2.0);
        const Vector sum = h + l;
        // An arc of almost half a turn has no corner point to weight; a NaN
        // weight is refused with it.
        if (!(w > kBlendTolerance) || !(sum.length() > 1e-9 * amount)) return refused;
        // The arc's end tangents meet on the bisector at distance amount / w from the centre. For
        // a quarter turn of radius 1, w is about 0.707 and the corner is about 1.414 away.
        const Point corner = ball->centre + sum * ((amount / w) / sum.length());
        // End weights of 1 and a middle weight equal to the cosine of the half angle make the
        // rational quadratic an exact circular arc. The middle coordinates are stored already
        // multiplied by w.
        return RoundSample{ball->sides,
                           ball->centre,
                           {HomogeneousPoint::weighted(ball->sides[0].point, 1.0),
                            HomogeneousPoint{corner.x * w, corner.y * w, corner.z * w, w},
                            HomogeneousPoint::weighted(ball->sides[1].point, 1.0)}};
    }
    const auto frame = section_frame_at(context, f);
    if (!frame) return refused;
    const BevelSample* warm = start != nullptr ? start->get_if<BevelSample>() : nullptr;
    const auto c0 = solve_bevel_contact(context, *frame, 0, amount, warm != nullptr ? &warm->sides[0] : nullptr);
    if (!c0) return refused;
    const auto c1 = solve_bevel_contact(context, *frame, 1, amount, warm != nullptr ? &warm->sides[1] : nullptr);
    if (!c1) return refused;
    return BevelSample{{HomogeneousPoint::weighted(c0->point, 1.0), HomogeneousPoint::weighted(c1->point, 1.0)},
                       {*c0, *c1}};
}

// Any curve that is not a Line is judged by seven inner samples at eighths of its interval, each
// within 1e-9 of the line through its ends.
bool curve_is_straight(const TrimmedCurve& c) {
    if (c.curve.is<Line>()) return true;
    const double t0 = c.interval.start, t1 = c.interval.end;
    const Point p0 = c.curve.point_at(t0), p1 = c.curve.point_at(t1);
    const double length = (p1 - p0).length();
    // A closed curve has no chord to measure against and counts as not straight.
    if (!(length > 1e-9)) return false;
    const Vector u = (p1 - p0) / length;
    for (int k = 1; k <= 7; ++k) {
        const Point pk = c.curve.point_at(t0 + (k / 8.0) * (t1 - t0));
        const double off = (pk - p0).cross(u).length();
        if (!(off <= 1e-9)) return false;
    }
    return true;
}

absl::flat_hash_set<Dart> loop_dart_set(const Model& model, FaceKey face) {
    if (model.faces().get(face) == nullptr) fault("face should be in the model");
    absl::flat_hash_set<Dart> darts;
    for (const BoundaryCycle& cycle : Face{&model, face, false}.loops()) darts.insert(cycle.darts.begin(), cycle.darts.end());
    return darts;
}

// Builds the whole set on each call; to test many darts of one face, call loop_dart_set once and
// keep the result.
bool face_loops_contain_dart(const Model& model, FaceKey face, Dart dart) {
    return loop_dart_set(model, face).contains(dart);
}

}  // namespace tolm
