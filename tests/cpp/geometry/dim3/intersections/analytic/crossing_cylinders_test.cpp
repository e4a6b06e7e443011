#include "tolm/geometry/dim3/intersections/analytic/crossing_cylinders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tolm {
namespace {

// A rigid motion: a turn about a slanted axis and a shift, so that no axis
// of a case lies along a coordinate axis.
const Frame kCrossingMotion = Frame::from_xz({3.0, -7.0, 2.0}, Vector{0.6, 0.0, 0.8}, Vector{0.0, 1.0, 0.0});

Vector crossing_turned(const Vector& v) { return kCrossingMotion.x_dir * v.x + kCrossingMotion.y_dir * v.y + kCrossingMotion.z_dir * v.z; }
Point crossing_moved(const Point& p) { return kCrossingMotion.origin + crossing_turned(p - Point{0.0, 0.0, 0.0}); }

// A cylinder of radius r along `axis` through `through`, scaled by `scale`
// and moved by the motion; `x` is any direction square to the axis.
Cylinder crossing_cylinder(Point through, Vector axis, Vector x, double r, double scale) {
    const Point o{through.x * scale, through.y * scale, through.z * scale};
    return Cylinder{Frame::from_xz(crossing_moved(o), crossing_turned(x), crossing_turned(axis / axis.length())), r * scale};
}

double off_crossing_wall(const Cylinder& c, const Point& p) {
    const Vector w = p - c.frame.origin;
    return std::fabs((w - c.frame.z_dir * w.dot(c.frame.z_dir)).length() - c.radius);
}

// Two equal cylinders with crossing axes meet in two ellipses that cross
// where the walls touch. Traced, no fit through those points was accepted
// and the pair was refused: each ellipse must come cut there, every piece on
// both walls with its pcurves, and each touching point the end of four
// pieces (two of each ellipse).
TEST(IntersectCrossingCylinders, TwoEllipsesCutWhereTheWallsTouch) {
    struct Case {
        const char* name;
        Vector second_axis;
        Vector second_x;
    };
    const double c60 = std::cos(1.0), s60 = std::sin(1.0);
    const Case cases[] = {
        {"square axes", {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}},
        {"axes at one radian", {c60, s60, 0.0}, {0.0, 0.0, 1.0}},
        {"seam on the touching line", {0.0, 1.0, 0.0}, {1.0, 0.0, 0.0}},
    };
    for (const Case& c : cases) {
        for (const double scale : {1e-3, 1.0, 1e4}) {
            SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(scale));
            IntersectionOptions o;
            o.distance_tolerance = 1e-9 * scale;
            const Cylinder a = crossing_cylinder({-2.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, 1.0, scale);
            const Cylinder b = crossing_cylinder({-2.0 * c.second_axis.x, -2.0 * c.second_axis.y, 0.0}, c.second_axis,
                                        c.second_x, 1.0, scale);
            const auto result = intersect_crossing_cylinders(a, b, o);
            ASSERT_TRUE(result.has_value());
            ASSERT_TRUE(result->has_value());
            const auto* curves = (*result)->get_if<SurfaceIntersection::Curves>();
            ASSERT_NE(curves, nullptr);
            const Point touching[2] = {crossing_moved({0.0, 0.0, scale}), crossing_moved({0.0, 0.0, -scale})};
            int ends_at[2] = {0, 0};
            for (const AnalyticBranch& piece : curves->branches) {
                ASSERT_TRUE(piece.curve.curve.is<Ellipse>());
                const double t0 = piece.curve.interval.start, t1 = piece.curve.interval.end;
                for (int k = 0; k <= 16; ++k) {
                    const double s = k / 16.0;
                    const Point p = piece.curve.curve.point_at(t0 + (t1 - t0) * s);
                    EXPECT_LE(off_crossing_wall(a, p), o.distance_tolerance) << "off the first wall at " << s;
                    EXPECT_LE(off_crossing_wall(b, p), o.distance_tolerance) << "off the second wall at " << s;
                    const Point2 uv1 = piece.pcurve1.point_at_fraction(s), uv2 = piece.pcurve2.point_at_fraction(s);
                    EXPECT_LE(a.point_at(uv1.x, uv1.y).distance_to(p), o.distance_tolerance) << "first pcurve at " << s;
                    EXPECT_LE(b.point_at(uv2.x, uv2.y).distance_to(p), o.distance_tolerance) << "second pcurve at " << s;
                    // Inside a piece the walls cross: no piece runs through a touching point.
                    if (k != 0 && k != 16) {
                        for (const Point& t : touching) EXPECT_GT(p.distance_to(t), 1e-3 * scale);
                    }
                }
                for (const double t : {t0, t1}) {
                    for (int i = 0; i < 2; ++i) {
                        if (piece.curve.curve.point_at(t).distance_to(touching[i]) <= o.distance_tolerance) ++ends_at[i];
                    }
                }
            }
            EXPECT_EQ(ends_at[0], 4);
            EXPECT_EQ(ends_at[1], 4);
        }
    }
}

// Only the pairs whose section is two ellipses have this form; the others
// take the general way.
TEST(IntersectCrossingCylinders, NothingForOtherPairs) {
    struct Case {
        const char* name;
        Cylinder second;
    };
    const Case cases[] = {
        {"radii apart", crossing_cylinder({0.0, -2.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}, 0.8, 1.0)},
        {"axes passing each other", crossing_cylinder({0.0, -2.0, 0.1}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}, 1.0, 1.0)},
        {"parallel axes", crossing_cylinder({0.0, 0.5, 0.0}, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, 1.0, 1.0)},
        {"one axis", crossing_cylinder({1.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 0.0, 1.0}, 1.0, 1.0)},
    };
    const Cylinder a = crossing_cylinder({-2.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, 1.0, 1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(intersect_crossing_cylinders(a, c.second, {}).has_value());
    }
}

}  // namespace
}  // namespace tolm
