// Spines, sections and checks shared by the sweep tests.
#pragma once

#include <cmath>
#include <numbers>
#include <vector>

#include "builders/fixtures.h"
#include "tolm/builders/sweep/sweep.h"
#include "tolm/geometry/dim3/trimmed_curve.h"

namespace tolm::testing {

inline constexpr double kPi = std::numbers::pi;

// The straight segment from p (at 0) to q (at 1).
inline TrimmedCurve line_segment_from(Point p, Point q) {
    const Vector d = q - p;
    return TrimmedCurve{Curve(Line{Axis{p, d / d.length()}, d.length()}), Interval{0.0, 1.0}};
}

// The polyline through the points, one segment per side.
inline std::vector<TrimmedCurve> polyline_spine(const std::vector<Point>& points) {
    std::vector<TrimmedCurve> spine;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) spine.push_back(line_segment_from(points[i], points[i + 1]));
    return spine;
}

// The quarter of the circle of radius r about the y axis from (r, 0, 0) to
// (0, 0, r), leaving its start along +z.
inline TrimmedCurve quarter_arc(double r) {
    const Frame plane = Frame::from_xz(Point{0, 0, 0}, Vector{1, 0, 0}, Vector{0, -1, 0});
    return TrimmedCurve{Curve(Circle{plane, r}), Interval{0.0, std::numbers::pi / 2}};
}

inline SweepOptions sweep_options(SweepFrame frame, SweepTransition transition, std::uint64_t samples = 8) {
    SweepOptions options;
    options.frame = frame;
    options.transition = transition;
    options.samples_per_segment = samples;
    if (frame == SweepFrame::Axial) options.axis = Axis{Point{0, 0, 0}, Vector{0, 1, 0}};
    return options;
}

inline std::size_t station_count(const SweepSegment& segment) {
    const SweepSegment::Stations* stations = segment.stations();
    return stations == nullptr ? 0 : stations->stations.size();
}

inline bool finite_vector(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace tolm::testing
