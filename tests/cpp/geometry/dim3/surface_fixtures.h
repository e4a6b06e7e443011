// Small surfaces shared by the surface, inversion, NURBS-form and box tests:
// one of each kind in a frame in general position.
#pragma once

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/dim3/curve_fixtures.h"
#include "tolm/geometry/dim3/curve.h"
#include "tolm/geometry/dim3/surface.h"
#include "special_values.h"

namespace tolm::testing {

inline const Axis kZAxis{{0, 0, 0}, {0, 0, 1}};

// A frame in general position, so that no formula gets away with world axes.
inline Frame general_frame() { return Frame::new_({1.0, -2.0, 0.5}, Vector{1.0, 1.0, 0.0}, Vector{-1.0, 1.0, 1.0}); }

inline NurbsCurve nurbs_curve(std::size_t degree, std::vector<HomogeneousPoint> points, std::vector<double> knots) {
    return *NurbsCurve::try_new(degree, std::move(points), *KnotVector::try_new(std::move(knots)));
}

// The half circle of radius r about the world z axis in the (x, z) plane, from
// (0, 0, r) through (r, 0, 0) to (0, 0, −r): both its ends lie on the z axis.
inline NurbsCurve half_circle(double r) {
    const Frame f{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    return *Circle{f, r}.arc_to_nurbs(0.0, kPi);
}

// A biquadratic patch over [0, 1] × [0, 2] with one raised, heavier middle point.
inline NurbsSurface dome_patch() {
    std::vector<HomogeneousPoint> points;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            const double w = (i == 1 && j == 1) ? 2.0 : 1.0;
            const double z = (i == 1 && j == 1) ? 1.0 : 0.0;
            points.push_back(HomogeneousPoint::weighted({double(i), double(j), z}, w));
        }
    auto net = *ControlNet::try_new(std::move(points), 3, 3);
    return *NurbsSurface::try_new(2, 2, std::move(net), *KnotVector::try_new({0, 0, 0, 1, 1, 1}),
                                  *KnotVector::try_new({0, 0, 0, 2, 2, 2}));
}

struct NamedSurface {
    const char* name;
    Surface surface;
    // Parameters inside the part of the domain where the surface is regular.
    std::vector<Point2> samples;
};

inline std::vector<NamedSurface> every_kind() {
    const Frame f = general_frame();
    const Circle circle{Frame::new_({0.5, 0.0, 0.0}, Vector{0, 0, 1}, Vector{1, 0, 0}), 1.0};
    const Line line{Axis{{1, 2, 3}, {0, 0.6, 0.8}}, 2.0};
    const Circle tube{Frame::new_({3, 0, 0}, Vector{1, 0, 0}, Vector{0, 0, 1}), 1.0};
    const NurbsCurve profile = nurbs_curve(
        2, {{2, 0, 0, 1}, {3 * 0.5, 0, 1 * 0.5, 0.5}, {2, 0, 2, 1}, {1.5, 0, 3, 1}}, {0, 0, 0, 0.5, 1, 1, 1});
    const std::vector<Point2> angles = {{0.0, 0.3}, {1.0, -0.5}, {2.5, 1.0}, {4.0, 0.1}, {5.5, -1.2}};
    return {
        {"plane", Plane{f}, {{0, 0}, {1.5, -2}, {-3, 0.5}}},
        {"cylinder", Cylinder{f, 2.0}, angles},
        {"sphere", Sphere{f, 1.5}, angles},
        {"cone", Cone{f, 1.0, 0.4}, {{0.0, 0.3}, {1.0, -0.5}, {2.5, 1.0}, {4.0, 0.1}, {5.5, -1.2}}},
        {"torus", Torus{f, 3.0, 1.0}, {{0.0, 0.3}, {1.0, 2.5}, {2.5, 4.0}, {4.0, 0.1}, {5.5, 6.0}}},
        {"ruled over a circle", RuledSurface{Curve(circle), {0.3, 1.0, 0.2}},
         {{0.5, 0.2}, {2.0, 0.7}, {3.5, 0.5}, {5.0, 0.9}}},
        {"ruled over a line", RuledSurface{Curve(line), {1.0, 0.0, 0.5}}, {{0.25, 0.5}, {-1.0, 0.1}, {3.0, 0.9}}},
        {"revolution of a NURBS profile", SurfaceOfRevolution{Curve(profile), Axis{{0, 0, 0}, {0, 0, 1}}},
         {{0.1, 0.5}, {0.4, 2.0}, {0.7, 3.5}, {0.9, 5.5}}},
        {"revolution of a circle", SurfaceOfRevolution{Curve(tube), Axis{{0, 0, 0}, {0, 0, 1}}},
         {{0.5, 0.5}, {2.0, 2.0}, {4.0, 3.5}}},
        {"NURBS", dome_patch(), {{0.2, 0.3}, {0.5, 1.0}, {0.8, 1.7}}},
    };
}

}  // namespace tolm::testing
