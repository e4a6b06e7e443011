// The fixed rules of measure/analytic_faces.h against the adaptive path: on a
// table of faces (whole and partial sphere, torus, cylinder, cone and plane
// faces, faces with holes, boundaries slanted in (u, v)), each at scales
// 1e-3, 1 and 1e4 in a turned and moved frame, all ten moments of both
// densities agree; and the faces the fixed rules must leave to the adaptive
// path are measured exactly as before.
#include "tolm/measure/analytic_faces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "special_values.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/measure/mass.h"

namespace tolm {
namespace {

using FaceSegment = BoundarySpan::Segment;
using FacePcurve = BoundarySpan::Pcurve;

constexpr double kTurn = 2.0 * kPi;
constexpr double kQuarter = kPi / 2.0;

// A frame turned off every axis and moved off the origin by `scale`.
Frame tilted(double scale) {
    return Frame::from_xz(Point{scale, -2.0 * scale, 3.0 * scale}, Vector{1.0, 1.0, 0.0}, Vector{-1.0, 1.0, 1.0});
}

BoundarySpan line_pcurve(Point2 a, Point2 b) {
    const Vector2 d = b - a;
    return FacePcurve{TrimmedCurve2{Line2{a, d / d.length(), 1.0}, {0.0, d.length()}}, {}};
}

// The closed polygon through the corners, as segments or as line pcurves.
std::vector<BoundarySpan> polygon(const std::vector<Point2>& corners, bool pcurves = false) {
    std::vector<BoundarySpan> spans;
    for (std::size_t k = 0; k < corners.size(); ++k) {
        const Point2 a = corners[k], b = corners[(k + 1) % corners.size()];
        if (pcurves) {
            spans.push_back(line_pcurve(a, b));
        } else {
            spans.push_back(FaceSegment{a, b});
        }
    }
    return spans;
}

// [u0, u1] × [v0, v1], counter-clockwise or clockwise.
std::vector<BoundarySpan> rectangle(double u0, double u1, double v0, double v1, bool counter_clockwise = true,
                                    bool pcurves = false) {
    std::vector<Point2> c = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
    if (!counter_clockwise) c = {{u0, v0}, {u0, v1}, {u1, v1}, {u1, v0}};
    return polygon(c, pcurves);
}

std::vector<BoundarySpan> joined(std::vector<BoundarySpan> a, const std::vector<BoundarySpan>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

BoundarySpan circle(Point2 centre, double radius, bool counter_clockwise = true) {
    return FacePcurve{TrimmedCurve2{Circle2{centre, {1.0, 0.0}, {0.0, 1.0}, radius},
                                    counter_clockwise ? Interval{0.0, kTurn} : Interval{kTurn, 0.0}},
                      {}};
}

BoundarySpan ellipse(Point2 centre, double major, double minor, bool counter_clockwise = true) {
    return FacePcurve{TrimmedCurve2{Ellipse2{centre, {0.6, 0.8}, {-0.8, 0.6}, major, minor},
                                    counter_clockwise ? Interval{0.0, kTurn} : Interval{kTurn, 0.0}},
                      {}};
}

struct TestFace {
    Surface surface;
    std::vector<BoundarySpan> spans;
};

struct FaceCase {
    std::string name;
    // Which densities the fixed rules take on this face.
    bool solid;
    bool surface;
    std::function<TestFace(double scale)> make;
};

const std::vector<FaceCase>& face_cases() {
    static const std::vector<FaceCase> cases = {
        {"whole sphere", true, true,
         [](double s) { return TestFace{Sphere{tilted(s), 2 * s}, rectangle(0, kTurn, -kQuarter, kQuarter)}; }},
        {"whole sphere turned over", true, true,
         [](double s) { return TestFace{Sphere{tilted(s), 2 * s}, rectangle(0, kTurn, -kQuarter, kQuarter, false)}; }},
        {"sphere patch of line pcurves", true, true,
         [](double s) { return TestFace{Sphere{tilted(s), s}, rectangle(0.3, 2.1, -0.4, 1.2, true, true)}; }},
        {"sphere triangle slanted in (u, v)", true, true,
         [](double s) { return TestFace{Sphere{tilted(s), s}, polygon({{0.2, -1.0}, {2.5, 0.3}, {1.0, 1.4}})}; }},
        {"sphere cap round a pole", true, true,
         [](double s) { return TestFace{Sphere{tilted(s), s}, rectangle(0, kTurn, 0.5, kQuarter)}; }},
        {"whole torus", true, true,
         [](double s) { return TestFace{Torus{tilted(s), 2 * s, 0.5 * s}, rectangle(0, kTurn, 0, kTurn)}; }},
        {"torus patch", true, true,
         [](double s) { return TestFace{Torus{tilted(s), 2 * s, 0.5 * s}, rectangle(1, 4, 2, 5.5)}; }},
        {"torus with a rectangular hole", true, true,
         [](double s) {
             return TestFace{Torus{tilted(s), 3 * s, s},
                             joined(rectangle(0, kTurn, 0, kTurn), rectangle(1, 2, 1, 3, false, true))};
         }},
        {"torus whose tube passes its axis", true, false,
         [](double s) { return TestFace{Torus{tilted(s), 0.5 * s, s}, rectangle(0.5, 2, 0.2, 2.8)}; }},
        {"cylinder band", true, true,
         [](double s) { return TestFace{Cylinder{tilted(s), s}, rectangle(0, kTurn, 0, 3 * s)}; }},
        {"cylinder strip winding round", true, true,
         [](double s) {
             return TestFace{Cylinder{tilted(s), s}, polygon({{0, 0}, {1, 0}, {7, 2 * s}, {6, 2 * s}}, true)};
         }},
        {"cone patch on one nappe", true, true,
         [](double s) { return TestFace{Cone{tilted(s), s, 0.4}, rectangle(0.5, 5, -0.5 * s, 2 * s)}; }},
        {"cone patch across its apex", true, false,
         [](double s) { return TestFace{Cone{tilted(s), s, 0.4}, rectangle(0.5, 5, -4 * s, s)}; }},
        {"plane polygon", true, true,
         [](double s) {
             return TestFace{Plane{tilted(s)}, polygon({{0, 0}, {3 * s, 0}, {2 * s, 2 * s}, {-s, 1.5 * s}})};
         }},
        {"plane disc with an elliptic hole", true, true,
         [](double s) {
             return TestFace{Plane{tilted(s)},
                             {circle({s, 2 * s}, 2 * s), ellipse({1.5 * s, 2 * s}, 0.8 * s, 0.3 * s, false)}};
         }},
        {"sphere in a frame that is not orthonormal", true, false,
         [](double s) {
             Frame f = tilted(s);
             f.x_dir = f.x_dir * 1.5;
             return TestFace{Sphere{f, s}, rectangle(0.3, 2.1, -0.4, 1.2)};
         }},
        // Left to the adaptive path whatever the density.
        {"sphere with a circular hole", false, false,
         [](double s) {
             return TestFace{Sphere{tilted(s), s},
                             joined(rectangle(0, kTurn, -kQuarter, kQuarter), {circle({3, 0}, 0.5, false)})};
         }},
        {"cylinder strip of twenty turns", false, false,
         [](double s) { return TestFace{Cylinder{tilted(s), s}, rectangle(0, 20 * kTurn, 0, s)}; }},
        {"ruled surface", false, false,
         [](double s) {
             return TestFace{RuledSurface{Helix{tilted(s), s, 0.0}, Vector{0, 0, s}}, rectangle(0.5, 2, 0, 1)};
         }},
    };
    return cases;
}

double largest_magnitude(const MomentVector& m) {
    double largest = 0.0;
    for (double c : m) largest = std::max(largest, std::fabs(c));
    return largest;
}

TEST(FixedRuleFaceMoments, AgreeWithTheAdaptivePath) {
    for (const FaceCase& c : face_cases()) {
        for (const double scale : {1e-3, 1.0, 1e4}) {
            SCOPED_TRACE(c.name + " at " + std::to_string(scale));
            const TestFace face = c.make(scale);
            const FaceMeasureDomain domain{FaceKey(1, 1), MeasureDomain::from_spans(face.spans, face.surface, 0.0)};
            const auto frame = boundary_bounding_sphere(std::span(&domain, 1));
            ASSERT_TRUE(frame.has_value());
            for (const bool solid : {true, false}) {
                SCOPED_TRACE(solid ? "solid density" : "surface density");
                const auto measure = solid ? solid_face_moments : surface_face_moments;
                const FaceMoments fast = measure(domain, *frame, FaceRule::Fastest);
                const FaceMoments adaptive = measure(domain, *frame, FaceRule::Adaptive);
                EXPECT_EQ(fast.fixed_rule, solid ? c.solid : c.surface);
                EXPECT_FALSE(adaptive.fixed_rule);
                ASSERT_TRUE(adaptive.moments.has_value());
                ASSERT_TRUE(fast.moments.has_value());
                if (!fast.fixed_rule) {
                    // The same path, so the same values.
                    EXPECT_EQ(*fast.moments, *adaptive.moments);
                    continue;
                }
                // On these smooth faces the adaptive path lands far within its
                // 1e-10, and the fixed rules within rounding: they agree to
                // 1e-15 or so, and a rule too coarse for a quarter turn shows.
                const double size = largest_magnitude(*adaptive.moments);
                EXPECT_GT(size, 0.0);
                for (std::size_t k = 0; k < kMomentCount; ++k) {
                    EXPECT_NEAR((*fast.moments)[k], (*adaptive.moments)[k], 1e-12 * size) << "component " << k;
                }
            }
        }
    }
}

TEST(FixedRuleFaceMoments, LeaveOtherFacesAlone) {
    const MeasureFrame frame{Point{}, 1.0};
    const std::vector<BoundarySpan> square = rectangle(0, 1, 0, 1);
    // A sum that is not finite is the adaptive path's to judge.
    const Surface infinite = Sphere{Frame::world(), std::numeric_limits<double>::infinity()};
    EXPECT_FALSE(fixed_rule_face_moments(square, 0.0, infinite, frame, MomentDensity::Solid).has_value());
    // Nor does it take a boundary it cannot place.
    const std::vector<BoundarySpan> far = rectangle(0, std::numeric_limits<double>::infinity(), 0, 1);
    EXPECT_FALSE(
        fixed_rule_face_moments(far, 0.0, Cylinder{Frame::world(), 1.0}, frame, MomentDensity::Solid).has_value());
    EXPECT_FALSE(fixed_rule_face_moments(square, kNaN, Plane{Frame::world()}, frame, MomentDensity::Solid).has_value());
    // A domain of no span has no moment.
    const auto empty = fixed_rule_face_moments({}, 0.0, Plane{Frame::world()}, frame, MomentDensity::Surface);
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->moments, MomentVector{});
}

}  // namespace
}  // namespace tolm
