#include "tolm/builders/imprint/loop_shortcut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "geometry/dim2/pcurve_fixtures.h"
#include "tolm/geometry/dim3/surface.h"

namespace tolm {
namespace {

using pcurve_testing::nurbs2;

// A circle of (u, v) as a rational quadratic of four quarters, run
// anticlockwise or clockwise: long enough (its polyline at 1e-9 has 65537
// points) that the shortcut applies.
TrimmedCurve2 uv_circle(Point2 c, double r, bool clockwise) {
    const double w = std::sqrt(0.5);
    std::vector<Point2> points = {{c.x + r, c.y},     {c.x + r, c.y + r}, {c.x, c.y + r},
                                  {c.x - r, c.y + r}, {c.x - r, c.y},     {c.x - r, c.y - r},
                                  {c.x, c.y - r},     {c.x + r, c.y - r}, {c.x + r, c.y}};
    const TrimmedCurve2 loop = TrimmedCurve2::from_curve(
        nurbs2(2, points, {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1}, {1, w, 1, w, 1, w, 1, w, 1}));
    return clockwise ? loop.reversed() : loop;
}

// What the face imprint reads of the full polyline: whether a point lies on
// a corner, and its area.
struct FullRead {
    bool touches = false;
    double area = 0.0;
};

FullRead full_read(const FaceSupport& support, const TrimmedCurve2& loop) {
    std::vector<Point2> ring =
        loop.polyline_points(loop.polyline_segment_count(kLoopPolylineTolerance, kLoopPolylineDepth));
    FullRead out;
    for (const Point2& p : ring) out.touches = out.touches || find_uv_corner(support.surface, support.corners, p);
    ring.pop_back();
    out.area = signed_uv_area(ring);
    return out;
}

// A shortcut must answer as the full polyline would, and stand aside where a
// corner may lie on the loop: on the loop itself, or, on a surface with a
// period, on a whole-period copy of a loop point (find_uv_corner moves the
// point to the copy nearest the corner).
TEST(LoopAreaWithoutPolyline, AnswersAsTheFullPolylineOrStandsAside) {
    const Surface plane{Plane{Frame::world()}};
    const Surface sphere{Sphere{Frame::world(), 1.0}};
    const double two_pi = 2.0 * std::numbers::pi;
    const Point2 c{1.0, 0.2};
    const double r = 0.3;
    struct Case {
        const char* name;
        const Surface& surface;
        std::vector<Point2> corners;
        bool clockwise;
        bool settled;
    };
    const Case cases[] = {
        {"plane, no corners", plane, {}, false, true},
        {"plane, no corners, clockwise", plane, {}, true, true},
        {"plane, corners far off", plane, {{3, 3}, {-2, 0.2}, {1.0, 1.2}}, false, true},
        {"plane, a corner on the loop", plane, {{3, 3}, {c.x + r, c.y}}, false, false},
        {"plane, a corner on the loop, clockwise", plane, {{c.x, c.y - r}}, true, false},
        {"plane, a corner a period off the loop", plane, {{c.x + r + two_pi, c.y}}, false, true},
        {"sphere, corners far off", sphere, {{4.0, 1.2}, {1.0, -1.0}}, false, true},
        {"sphere, corners far off, clockwise", sphere, {{4.0, 1.2}}, true, true},
        {"sphere, a corner on the loop", sphere, {{c.x - r, c.y}}, false, false},
        {"sphere, a corner a period off the loop", sphere, {{c.x + r + two_pi, c.y}}, false, false},
        {"sphere, a corner two periods off the loop", sphere, {{c.x - r - 2 * two_pi, c.y}}, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FaceSupport support{k.surface, {}};
        for (const Point2& p : k.corners) support.corners.push_back({p, VertexKey::null()});
        const TrimmedCurve2 loop = uv_circle(c, r, k.clockwise);
        const FullRead full = full_read(support, loop);
        const std::optional<double> area = loop_area_without_polyline(support, loop);
        EXPECT_EQ(area.has_value(), k.settled);
        EXPECT_EQ(full.touches, !k.settled);
        if (area) {
            EXPECT_EQ(std::signbit(*area), std::signbit(full.area));
        }
        EXPECT_EQ(std::signbit(full.area), k.clockwise);
    }
}

// Loops the shortcut leaves to the full polyline: a short one (few points
// are cheap) and one that is not a NURBS curve.
TEST(LoopAreaWithoutPolyline, LeavesShortAndNonNurbsLoops) {
    const FaceSupport support{Surface{Plane{Frame::world()}}, {}};
    const TrimmedCurve2 square = TrimmedCurve2::from_curve(
        nurbs2(1, {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, {0, 0, 0.25, 0.5, 0.75, 1, 1}));
    EXPECT_FALSE(loop_area_without_polyline(support, square).has_value());
    const TrimmedCurve2 circle = TrimmedCurve2::from_curve(Circle2{{0, 0}, {1, 0}, {0, 1}, 1.0});
    EXPECT_FALSE(loop_area_without_polyline(support, circle).has_value());
}

}  // namespace
}  // namespace tolm
