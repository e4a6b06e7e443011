/*
 * Answers tolerance questions about curves, pcurves and surfaces by sampling and by closed-form
 * projection. A stretch of a curve is first fixed as a pair of parameters, then sampled at even
 * steps, and the samples can serve as the polyline or the point list of the later tests. The two
 * pcurve tests check both directions, pcurve against target and target against pcurve, because one
 * direction alone would accept a pcurve that covers only part of the target. Surfaces are compared
 * by kind, sizes and frames, without sampling. Many comparisons are written as !(x <= tolerance)
 * so that a NaN counts as a failure.
 */
#include "tolm/healing/coincidence.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tolm {
namespace {

// A squared distance, equal to 1e-9 in length.
constexpr double kCoincidentSquared = 1e-18;
// 2^-52: a polyline segment this short (squared) counts as its first point.
constexpr double kShortSegmentSquared = 2.220446049250313e-16;

// On these kinds a point has a parameter only up to whole turns, so callers must pick the turn
// themselves.
bool is_periodic_kind(const Curve& curve) { return curve.is<Circle>() || curve.is<Ellipse>(); }

// (x mod 2π) in [0, 2π).
double positive_turn_remainder(double x) {
    // fmod keeps the sign of x, so -π/2 stays -π/2 and becomes 3π/2 on the next line. A tiny
    // negative remainder such as -1e-20 rounds to a whole turn when the turn is added, and the
    // last test folds that back to 0 to keep the range half open.
    double r = std::fmod(x, kFullTurn);
    if (r < 0.0) r += kFullTurn;
    if (r >= kFullTurn) r = 0.0;
    return r;
}

// Takes the least distance to any segment. With fewer than two points there is no segment and the
// result is infinity, which exceeds any finite tolerance.
double distance_to_polyline(const Point& x, std::span<const Point> polyline) {
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k + 1 < polyline.size(); ++k) {
        const Point& y = polyline[k];
        const Vector e = polyline[k + 1] - y;
        const double squared = e.length_squared();
        double distance;
        if (squared <= kShortSegmentSquared) {
            distance = x.distance_to(y);
        } else {
            // The foot of the perpendicular as a fraction of the segment, held to its ends. For a
            // segment from (0,0,0) to (2,0,0) and x = (3,1,0) it is 6 / 4 = 1.5, clamped to 1, so
            // the distance is taken to the end point.
            const double s = std::clamp((x - y).dot(e) / squared, 0.0, 1.0);
            distance = x.distance_to(y + e * s);
        }
        // A NaN distance (a NaN coordinate somewhere) says nothing.
        if (distance < best) best = distance;
    }
    return best;
}

// The parameter of the pcurve point nearest `uv`, in closed form on a Line2
// or a Circle2 and clamped to the pcurve's interval; nothing for other kinds.
std::optional<double> nearest_pcurve_parameter(const TrimmedCurve2& pcurve, Point2 uv) {
    // The interval may run backwards, while std::clamp needs its bounds in order.
    const double lo = std::min(pcurve.interval.start, pcurve.interval.end);
    const double hi = std::max(pcurve.interval.start, pcurve.interval.end);
    if (const auto* line = pcurve.curve.get_if<Line2>()) {
        const Vector2 step = line->direction * line->scale;
        const double squared = step.length_squared();
        // Projects onto the line in units of direction times scale. A step of zero length has no
        // projection, so the parameter falls back to 0 before clamping.
        const double t = squared > 0.0 ? (uv - line->origin).dot(step) / squared : 0.0;
        return std::clamp(t, lo, hi);
    }
    if (const auto* circle = pcurve.curve.get_if<Circle2>()) {
        const Vector2 r = uv - circle->center;
        double t = std::atan2(r.dot(circle->y_dir), r.dot(circle->x_dir));
        // The turn nearest the middle of the interval.
        const double middle = 0.5 * (lo + hi);
        // atan2 answers within one turn around 0, but the interval may lie elsewhere. For [2π, 3π]
        // the middle is 2.5π; an angle of 0.5π is one turn short and becomes 2.5π. Being within
        // half a turn of the middle, an angle outside the arc then clamps to the nearer end.
        t += kFullTurn * std::round((middle - t) / kFullTurn);
        return std::clamp(t, lo, hi);
    }
    return std::nullopt;
}

}  // namespace

std::pair<double, double> curve_parameters_between(const Curve& curve, const Point& p, const Point& q) {
    const double a = curve.parameter_of(p);
    double b = curve.parameter_of(q);
    if (is_periodic_kind(curve)) {
        if (p.distance_squared_to(q) <= kCoincidentSquared) {
            // Coincident points on a closed curve mean the whole loop; without this case the run
            // would shrink to almost nothing.
            b = a + kFullTurn;
        } else {
            // With P at 3π/2 and Q at π/2 the difference is -π, the remainder π, and Q's parameter
            // becomes 5π/2, so the run goes forward through 2π.
            b = a + positive_turn_remainder(b - a);
        }
    }
    return {a, b};
}

CurveSamples sample_curve_between(const Curve& curve, const Point& p, const Point& q) {
    const auto [a, b] = curve_parameters_between(curve, p, q);
    CurveSamples samples;
    constexpr std::size_t last = kCurveSamples - 1;
    for (std::size_t i = 0; i < last; ++i) {
        samples[i] = curve.point_at(a + (static_cast<double>(i) / static_cast<double>(last)) * (b - a));
    }
    samples[last] = curve.point_at(a + (b - a));
    return samples;
}

bool polyline_within_tolerance(std::span<const Point> points, std::span<const Point> polyline, double tolerance) {
    // Agrees with the infinite distance that distance_to_polyline gives here: only an empty point
    // list or an infinite tolerance passes.
    if (polyline.size() < 2) return points.empty() || tolerance == std::numeric_limits<double>::infinity();
    for (const Point& x : points) {
        if (distance_to_polyline(x, polyline) > tolerance) return false;
    }
    return true;
}

bool pcurve_matches_polyline(const Surface& surface, const TrimmedCurve2& pcurve, std::span<const Point> polyline,
                             double tolerance) {
    // Dividing by 48 puts the first and last of the 49 points on the two ends of the pcurve. In
    // the second test below they act as a polyline of 48 chords.
    std::array<Point, kPcurveSamples> mapped;
    for (std::size_t i = 0; i < kPcurveSamples; ++i) {
        const Point2 uv = pcurve.point_at_fraction(static_cast<double>(i) / static_cast<double>(kPcurveSamples - 1));
        mapped[i] = surface.point_at(uv.x, uv.y);
    }
    return polyline_within_tolerance(mapped, polyline, tolerance) &&
           polyline_within_tolerance(polyline, mapped, tolerance);
}

// The order of a and b does not matter. On a circle or ellipse they should already be on one run,
// as curve_parameters_between returns them, because the turn is chosen around their middle.
bool pcurve_traces_curve(const Surface& surface, const TrimmedCurve2& pcurve, const Curve& curve, double a, double b,
                         std::span<const Point> samples, std::span<const Point2> sample_uvs, double tolerance) {
    const double lo = std::min(a, b), hi = std::max(a, b), middle = 0.5 * (a + b);
    const bool periodic = is_periodic_kind(curve);
    // Near the curve between a and b: the nearest curve point, its parameter
    // brought to the turn of the stretch and kept inside it.
    for (std::size_t i = 0; i < kPcurveSamples; ++i) {
        const Point2 uv = pcurve.point_at_fraction(static_cast<double>(i) / static_cast<double>(kPcurveSamples - 1));
        const Point m = surface.point_at(uv.x, uv.y);
        double t = curve.parameter_of(m);
        if (periodic) t += kFullTurn * std::round((middle - t) / kFullTurn);
        // Clamping makes a mapped point beyond the stretch measure to its nearer end, so a pcurve
        // that overshoots by more than the tolerance fails.
        t = std::clamp(t, lo, hi);
        if (!(curve.point_at(t).distance_to(m) <= tolerance)) return false;
    }
    // And the curve near the pcurve, sample by sample.
    const std::size_t count = std::min(samples.size(), sample_uvs.size());
    for (std::size_t j = 0; j < count; ++j) {
        const auto t = nearest_pcurve_parameter(pcurve, sample_uvs[j]);
        // A pcurve of another kind has no closed-form nearest point and is refused at the first
        // pair.
        if (!t) return false;
        const Point2 uv = pcurve.curve.point_at(*t);
        if (!(surface.point_at(uv.x, uv.y).distance_to(samples[j]) <= tolerance)) return false;
    }
    return true;
}

SurfaceCoincidence surfaces_coincide(const Surface& first, const Surface& second, double linear, double angular) {
    using C = SurfaceCoincidence;
    // The bound is on the cosine, not on the angle: an angular tolerance of 1e-6 lets directions
    // differ by about 1.4e-3 radians, since cos x is near 1 - x²/2.
    const double e = 1.0 - angular;
    const auto frames_agree = [&](const Frame& f1, const Frame& f2) {
        return f1.origin.distance_to(f2.origin) <= linear && f1.x_dir.dot(f2.x_dir) >= e &&
               f1.y_dir.dot(f2.y_dir) >= e && f1.z_dir.dot(f2.z_dir) >= e;
    };
    if (const auto* p1 = first.get_if<Plane>()) {
        const auto* p2 = second.get_if<Plane>();
        if (p2 == nullptr) return C::Different;
        const Frame& f1 = p1->frame;
        const Frame& f2 = p2->frame;
        // The absolute value lets planes with opposite normals count as one point set. The next
        // test measures the offset between the planes along the first normal, so origins may lie
        // far apart within the plane.
        if (!(std::abs(f1.z_dir.dot(f2.z_dir)) >= e)) return C::Different;
        if (!(std::abs(f1.z_dir.dot(f2.origin - f1.origin)) <= linear)) return C::Different;
        // From here on the planes are the same point set, and only the frames decide between the
        // two remaining answers.
        if (f1.origin.distance_to(f2.origin) > linear) return C::SamePlaneOtherFrame;
        if (f1.x_dir.dot(f2.x_dir) < e) return C::SamePlaneOtherFrame;
        if (f1.y_dir.dot(f2.y_dir) < e) return C::SamePlaneOtherFrame;
        return C::Same;
    }
    if (const auto* c1 = first.get_if<Cylinder>()) {
        const auto* c2 = second.get_if<Cylinder>();
        if (c2 == nullptr || !(std::abs(c1->radius - c2->radius) <= linear)) return C::Different;
        // There is no answer for the same cylinder under another frame: two equal cylinders on one
        // axis with origins further apart than the linear tolerance are Different. Spheres and
        // cones follow the same rule.
        return frames_agree(c1->frame, c2->frame) ? C::Same : C::Different;
    }
    if (const auto* s1 = first.get_if<Sphere>()) {
        const auto* s2 = second.get_if<Sphere>();
        if (s2 == nullptr || !(std::abs(s1->radius - s2->radius) <= linear)) return C::Different;
        return frames_agree(s1->frame, s2->frame) ? C::Same : C::Different;
    }
    if (const auto* k1 = first.get_if<Cone>()) {
        const auto* k2 = second.get_if<Cone>();
        // The half angles are compared directly as a difference in radians, unlike the frame
        // directions, which go through the cosine bound.
        if (k2 == nullptr || !(std::abs(k1->reference_radius - k2->reference_radius) <= linear) ||
            !(std::abs(k1->half_angle - k2->half_angle) <= angular)) {
            return C::Different;
        }
        return frames_agree(k1->frame, k2->frame) ? C::Same : C::Different;
    }
    return C::Different;
}

}  // namespace tolm
