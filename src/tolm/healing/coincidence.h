// The small geometric predicates the healing passes decide with: samples of a
// curve between two of its points, a point list against a polyline, a pcurve
// against a 3D polyline or against the curve it should trace, and whether two
// support surfaces are one. Pure functions of their arguments; the tolerances
// are the healing options'.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "tolm/geometry/dim2/curve.h"
#include "tolm/geometry/dim3/curve.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/geometry/dim3/surface.h"

namespace tolm {

// How two support surfaces compare.
enum class SurfaceCoincidence : std::uint8_t {
    // One surface with one frame (and the same radii and angle).
    Same = 0,
    // Two planes that are one point set but whose frames differ (origin, axes
    // or the sense of the normal).
    SamePlaneOtherFrame = 1,
    // Anything else: every pair with a torus, a ruled, revolved or NURBS
    // surface among them, and every pair of two kinds.
    Different = 2,
};

inline constexpr std::size_t kCurveSamples = 13;
inline constexpr std::size_t kPcurveSamples = 49;

using CurveSamples = std::array<Point, kCurveSamples>;

// The parameters of P and Q on the curve, Q's moved forward by whole turns on
// a circle or an ellipse so that the run from P to Q goes the curve's way (a
// whole turn when P and Q coincide); a line, helix or NURBS curve runs from P
// to Q whichever way Q lies.
std::pair<double, double> curve_parameters_between(const Curve& curve, const Point& p, const Point& q);

// 13 points of the curve from P to Q at even parameter steps, the last at Q's
// parameter exactly.
CurveSamples sample_curve_between(const Curve& curve, const Point& p, const Point& q);

// Whether every point lies within the tolerance of the polyline. A polyline of
// fewer than two points holds nothing at a finite tolerance. Distances that
// are not numbers are left out.
bool polyline_within_tolerance(std::span<const Point> points, std::span<const Point> polyline, double tolerance);

// Whether the pcurve, mapped onto the surface at 49 even fractions, and the
// polyline each lie within the tolerance of the other.
bool pcurve_matches_polyline(const Surface& surface, const TrimmedCurve2& pcurve, std::span<const Point> polyline,
                             double tolerance);

// Whether a Line2 or Circle2 pcurve traces the curve between the parameters
// a and b: its 49 mapped points lie within the tolerance of that stretch of
// the curve, and each sample (3D point with its (u, v)) within the tolerance
// of the mapped pcurve at the sample's nearest pcurve point. Unlike a chord
// polyline this holds for arcs, whose chords stray from them.
bool pcurve_traces_curve(const Surface& surface, const TrimmedCurve2& pcurve, const Curve& curve, double a, double b,
                         std::span<const Point> samples, std::span<const Point2> sample_uvs, double tolerance);

// Compares two support surfaces within the linear tolerance and the angular
// one (unit directions agree when their dot product is at least 1 − angular).
SurfaceCoincidence surfaces_coincide(const Surface& first, const Surface& second, double linear, double angular);

}  // namespace tolm
