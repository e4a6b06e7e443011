// Curve pairs that reach the subdivision path of intersect_curves: mixed
// degrees 1 to 7, rational and not, clamped and unclamped, a break knot, a
// tangency, coincident pieces and a pair that spends the whole work budget.
// The intersection tests compare their hits, bit for bit, with those the
// intersector gave before its pieces were evaluated in place.
#pragma once

#include <cmath>
#include <vector>

#include "tolm/geometry/dim3/curve.h"

namespace tolm::testing {

inline NurbsCurve weighted_nurbs(std::size_t degree, const std::vector<Point>& points,
                                 const std::vector<double>& weights, std::vector<double> knots) {
    std::vector<HomogeneousPoint> control;
    for (std::size_t i = 0; i < points.size(); ++i)
        control.push_back(HomogeneousPoint::weighted(points[i], weights.empty() ? 1.0 : weights[i]));
    return *NurbsCurve::try_new(degree, std::move(control), *KnotVector::try_new(std::move(knots)));
}

// A clamped cubic through `count` points that weaves across the x axis in
// z = 0, starting at x = −3.
inline NurbsCurve weaving_cubic(int count) {
    std::vector<Point> points;
    for (int i = 0; i < count; ++i) points.push_back({-3.0 + 0.55 * i, (i % 2 == 0 ? 1.5 : -1.5), 0.0});
    std::vector<double> knots(4, 0.0);
    for (int i = 1; i <= count - 4; ++i) knots.push_back(i / (count - 3.0));
    knots.insert(knots.end(), 4, 1.0);
    return weighted_nurbs(3, points, {}, std::move(knots));
}

// Uniform clamped knots for `count` points of degree p.
inline std::vector<double> clamped_knots(std::size_t degree, std::size_t count) {
    std::vector<double> knots(degree + 1, 0.0);
    const std::size_t spans = count - degree;
    for (std::size_t i = 1; i < spans; ++i) knots.push_back(static_cast<double>(i) / static_cast<double>(spans));
    knots.insert(knots.end(), degree + 1, 1.0);
    return knots;
}

// Points on a wave in z = 0 from x = x0, `count` of them.
inline std::vector<Point> wave_points(int count, double x0, double step, double amplitude, double phase) {
    std::vector<Point> points;
    for (int i = 0; i < count; ++i) points.push_back({x0 + step * i, amplitude * std::sin(1.3 * i + phase), 0.0});
    return points;
}

struct CurvePairCase {
    const char* name;
    Curve first;
    Curve second;
};

inline std::vector<CurvePairCase> subdivision_cases() {
    const NurbsCurve cubic12 = weaving_cubic(12);
    const NurbsCurve wiggly = weighted_nurbs(3, {{0, 0, 0}, {1, 2, 0.5}, {2, -1, 1}, {3, 1, -1}, {4, 0, 0.5}, {5, 2, 0}},
                                             {}, {0, 0, 0, 0, 1, 2, 3, 3, 3, 3});
    const NurbsCurve rational_cubic = weighted_nurbs(
        3, {{-4, -1, 0}, {-2, 3, 0}, {0, -3, 0}, {2, 3, 0}, {4, -1, 0}}, {1, 0.6, 1.7, 0.8, 1},
        {0, 0, 0, 0, 0.45, 1, 1, 1, 1});
    const NurbsCurve polyline = weighted_nurbs(1, {{-2, -2, 0}, {-1, 2, 0}, {0, -2, 0}, {1, 2, 0}, {2, -2, 0}}, {},
                                               {0, 0, 0.25, 0.5, 0.75, 1, 1});
    const NurbsCurve rational_arc =
        weighted_nurbs(2, {{-2.5, 0, 0}, {0, 2.5, 0}, {2.5, 0, 0}}, {1, 0.5, 1}, {0, 0, 0, 1, 1, 1});
    const NurbsCurve quintic = weighted_nurbs(5, wave_points(8, -3, 0.8, 1.5, 0.0), {}, clamped_knots(5, 8));
    const NurbsCurve septic =
        weighted_nurbs(7, wave_points(9, -2.5, 0.6, 1.2, 1.0), {1, 1.2, 0.9, 1.1, 1, 0.8, 1.3, 1, 1}, clamped_knots(7, 9));
    const NurbsCurve unclamped =
        weighted_nurbs(2, {{-2, -1, 0}, {-1, 2, 0}, {1, -2, 0}, {2, 1, 0}, {3, -1, 0}}, {1, 2, 1, 0.5, 1},
                       {0, 1, 2, 3, 4, 5, 6, 7});
    // A break: the middle knot has multiplicity p + 1, so the curve has a corner there.
    const NurbsCurve broken = weighted_nurbs(3, {{-3, 0, 0}, {-2, 2, 0}, {-1, -2, 0}, {0, 1, 0}, {1, 2, 0}, {2, -2, 0},
                                                 {3, 1, 0}, {4, 0, 0}},
                                             {}, {0, 0, 0, 0, 0.5, 0.5, 0.5, 0.5, 1, 1, 1, 1});
    const NurbsCurve parabola = weighted_nurbs(2, {{-1, 1, 0}, {0, -1, 0}, {1, 1, 0}}, {}, {0, 0, 0, 1, 1, 1});
    // Straight through the point of `wiggly` at 1.7 (collinear control points).
    const Point on_wiggly = wiggly.point_at(1.7);
    const Vector across{1.5, -1.0, 2.0};
    const NurbsCurve through_wiggly =
        weighted_nurbs(2, {on_wiggly + across, on_wiggly, on_wiggly - across}, {}, {0, 0, 0, 1, 1, 1});

    return {
        {"circle and weaving cubic", Circle{Frame{}, 2.0}, cubic12},
        {"weaving cubic and circle", cubic12, Circle{Frame{}, 2.0}},
        {"weaving cubic of 48 points and circle", Circle{Frame{}, 2.0}, weaving_cubic(48)},
        {"ellipse and rational cubic", Ellipse{Frame{}, 3.0, 1.25}, rational_cubic},
        {"polyline and rational arc", polyline, rational_arc},
        {"quintic and rational septic", quintic, septic},
        {"unclamped quadratic and line", unclamped, Line{Axis{{-3, 0.2, 0}, Vector{1, 0.05, 0} / std::hypot(1, 0.05)}, 7.0}},
        {"broken cubic and circle", broken, Circle{Frame{{0.5, 0, 0}}, 1.8}},
        {"line touching a parabola", Line{Axis{{-2, 0, 0}, {1, 0, 0}}, 4.0}, parabola},
        {"crossing in space", wiggly, through_wiggly},
        {"a cubic and itself", wiggly, wiggly},
        {"a cubic and its reversal", wiggly, wiggly.reversed()},
        {"ellipses a hair apart", Ellipse{Frame{}, 1.0, 1.0}, Ellipse{Frame{}, 1.0 + 1e-7, 1.0 + 1e-7}},
    };
}

}  // namespace tolm::testing
