/*
 * Pins down the answers of small helpers for curve and surface intersection at their edges: ties,
 * empty ranges, NaN, and limits just met or just missed. Four of the tests run a table of cases
 * through one function, with a trace that identifies the failing row. Two functions carry a
 * position from call to call, and the tests follow it: paired_points_differ returns the index to
 * go on from, and bezier_sample_off_surface updates a ProjectionState that can start the next
 * sample's Newton search. Where two routes would give nearly the same parameters, exact comparison
 * shows which one ran.
 */
#include "tolm/geometry/dim3/intersections/predicates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tolm/geometry/dim3/surface_analytic.h"
#include "special_values.h"

namespace tolm {
namespace {

// The net lists u fastest: p00 to p10 runs along u at v = 0, and p01 to p11 along u at v = 1.
// Swapping the middle two arguments therefore exchanges the directions.
NurbsSurface bilinear_patch(const Point& p00, const Point& p10, const Point& p01, const Point& p11) {
    auto net = ControlNet::try_new({HomogeneousPoint::weighted(p00, 1), HomogeneousPoint::weighted(p10, 1),
                                    HomogeneousPoint::weighted(p01, 1), HomogeneousPoint::weighted(p11, 1)},
                                   2, 2);
    return *NurbsSurface::try_new(1, 1, std::move(*net), *KnotVector::try_new({0, 0, 1, 1}),
                                  *KnotVector::try_new({0, 0, 1, 1}));
}

TEST(DominantTripleProduct, LargestMagnitudeWithItsSign) {
    const Point c{1, 1, 0};
    const Vector r{1, 0, 0}, n{0, 0, 1};
    // d(P) = n·(r × (P − C)) is the y offset of P from C.
    struct Case {
        const char* name;
        std::vector<Point> points;
        std::size_t start;
        std::optional<double> expected;
    };
    // With C at y = 1, the skipped-start row would give 8 from its first point; the others give 1
    // and −0.5, so 1 wins. In the tie row y = 3 gives 2 and y = −1 gives −2, and the later one is
    // kept.
    const Case cases[] = {
        {"one point, start 1", {{5, 5, 0}}, 1, std::nullopt},
        {"no points", {}, 0, std::nullopt},
        {"start past the end", {{5, 5, 0}, {1, 2, 0}}, 3, std::nullopt},
        {"the start point is skipped", {{0, 9, 0}, {0, 2, 0}, {0, 0.5, 0}}, 1, 1.0},
        {"a negative value keeps its sign", {{0, 1, 0}, {0, 2, 0}, {0, -3, 0}}, 1, -4.0},
        {"on a tie the later point wins", {{0, 1, 0}, {0, 3, 0}, {0, -1, 0}}, 1, -2.0},
        {"points on the line through C along R", {{0, 1, 0}, {3, 1, 0}, {-2, 1, 0}}, 1, 0.0},
        {"a NaN is the largest", {{0, 1, 0}, {0, kNaN, 0}, {0, 100, 0}}, 1, kNaN},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        const auto got = dominant_triple_product(cs.points, cs.start, r, c, n);
        // Stops the test on a mismatch, because both optionals are dereferenced below once `got`
        // is known to hold a value.
        ASSERT_EQ(got.has_value(), cs.expected.has_value());
        if (!got) continue;
        // NaN never equals itself, so this row needs its own check.
        if (std::isnan(*cs.expected)) {
            EXPECT_TRUE(std::isnan(*got));
        } else {
            EXPECT_EQ(*got, *cs.expected);
        }
    }
}

TEST(PairedPointsDiffer, FourDimensionalDistanceAgainstAScaledLimit) {
    const double tol = 1e-6;
    struct Case {
        const char* name;
        HomogeneousPoint p, q;
        bool differ;
    };
    // The rows fit a limit of tol times the largest of 1 and the weights: at weight 1000 a gap of
    // 900·tol passes and 1100·tol does not. In the weight-only row each of the four coordinates
    // moves by 2·tol, which makes a distance of 4·tol.
    const Case cases[] = {
        {"equal", {1, 2, 3, 1}, {1, 2, 3, 1}, false},
        {"within tol at weight 1", {1, 2, 3, 1}, {1, 2, 3 + 0.9 * tol, 1}, false},
        {"beyond tol at weight 1", {1, 2, 3, 1}, {1, 2, 3 + 1.1 * tol, 1}, true},
        {"weights below 1 keep the limit at tol", {0.5, 1, 1.5, 0.5}, {0.5, 1, 1.5 + 1.1 * tol, 0.5}, true},
        {"weights of 1000 scale the limit", {1000, 0, 0, 1000}, {1000 + 900 * tol, 0, 0, 1000}, false},
        {"beyond the scaled limit", {1000, 0, 0, 1000}, {1000 + 1100 * tol, 0, 0, 1000}, true},
        // The Cartesian points agree; the weight alone differs.
        {"only a weight differs", {1, 1, 1, 1}, {1 + 2 * tol, 1 + 2 * tol, 1 + 2 * tol, 1 + 2 * tol}, true},
        {"a NaN weight is left out of the limit", {1, 0, 0, kNaN}, {1, 0, 0, kNaN}, true},
        {"a NaN distance differs", {kNaN, 0, 0, 1}, {kNaN, 0, 0, 1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The third pair differs in every case, so a walk that ran past its end of 2 would report
        // a difference in the rows that expect none.
        const std::vector<HomogeneousPoint> first{{0, 0, 0, 1}, c.p, {5, 5, 5, 1}};
        const std::vector<HomogeneousPoint> second{{0, 0, 0, 1}, c.q, {6, 6, 6, 1}};
        // Walking the first two pairs: the second decides, and a differing
        // pair leaves the index just after itself.
        const PairedPointsDiffer got = paired_points_differ(first, second, 0, 2, tol);
        EXPECT_EQ(got.differ, c.differ);
        // Holds both ways: a difference at index 1 leaves 2, and so does reaching the end without
        // one.
        EXPECT_EQ(got.next, 2u);
    }
    const std::vector<HomogeneousPoint> first{{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}};
    const std::vector<HomogeneousPoint> second{{0, 0, 0, 1}, {1, 1, 0, 1}, {2, 1, 0, 1}};
    const PairedPointsDiffer first_difference = paired_points_differ(first, second, 0, 3, tol);
    EXPECT_TRUE(first_difference.differ);
    EXPECT_EQ(first_difference.next, 2u);
    // The walk goes on from the index it was left at.
    const PairedPointsDiffer next = paired_points_differ(first, second, first_difference.next, 3, tol);
    EXPECT_TRUE(next.differ);
    EXPECT_EQ(next.next, 3u);
    // A start equal to the end compares nothing, so there is no difference to report.
    EXPECT_FALSE(paired_points_differ(first, second, 3, 3, tol).differ);
    // An end beyond the lists stops at the shorter one.
    EXPECT_FALSE(paired_points_differ(first, std::vector<HomogeneousPoint>{{0, 0, 0, 1}}, 0, 9, tol).differ);
}

TEST(SurfaceEndsDifferAt, SamplesTheOtherDirectionIncludingItsEnd) {
    // The sides u = 0 and u = 1 meet only at v = 1: they lie (1 − v) apart.
    const NurbsSurface tent = bilinear_patch({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, 1});
    // The same with the directions exchanged.
    const NurbsSurface turned = bilinear_patch({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0, 1});
    struct Case {
        std::size_t i;
        bool differ;
    };
    // Index i samples v = i/5. At i = 4 the sides are still 0.2 apart, and at i = 5 they meet, so
    // a loop that stopped short of 5 would never test the far end.
    const Case cases[] = {{0, true}, {4, true}, {5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.i);
        EXPECT_EQ(surface_ends_differ_at(tent, true, 0.0, 1.0, 0.0, 1.0, 1e-9, c.i), c.differ);
        EXPECT_EQ(surface_ends_differ_at(turned, false, 0.0, 1.0, 0.0, 1.0, 1e-9, c.i), c.differ);
    }
    // Within the tolerance at i = 4, where the sides are 0.2 apart.
    EXPECT_FALSE(surface_ends_differ_at(tent, true, 0.0, 1.0, 0.0, 1.0, 0.25, 4));
    // Same call as above but with a NaN range end: a distance that cannot be computed counts as a
    // difference, even under the wide tolerance.
    EXPECT_TRUE(surface_ends_differ_at(tent, true, 0.0, 1.0, 0.0, kNaN, 0.25, 4));
    // A closed NURBS cylinder meets itself along its seam.
    const NurbsSurface cylinder = *Cylinder{Frame::world(), 1.0}.to_nurbs();
    for (std::size_t i = 0; i <= 5; ++i) EXPECT_FALSE(surface_ends_differ_at(cylinder, true, 0.0, kFullTurn, 0.0, 1.0, 1e-9, i));
}

TEST(BezierSampleOffSurface, NewtonFromThePreviousSampleOrAGlobalProjection) {
    const NurbsSurface cylinder = *Cylinder{Frame::world(), 1.0}.to_nurbs();
    // A segment along the cylinder at angle 0.1, and one lifted off it.
    const Point foot{std::cos(0.1), std::sin(0.1), 0.0};
    const BezierCurve on{{HomogeneousPoint::weighted(foot, 1), HomogeneousPoint::weighted(foot + Vector{0, 0, 1}, 1)}, 1, 0.0, 1.0};
    // The foot is at radius 1, so adding a hundredth of its radial vector puts the segment 0.01
    // outside the cylinder.
    const Point lifted = foot + Vector{foot.x, foot.y, 0.0} * 0.01;
    const BezierCurve off{{HomogeneousPoint::weighted(lifted, 1), HomogeneousPoint::weighted(lifted + Vector{0, 0, 1}, 1)}, 1, 0.0, 1.0};
    const double tol = 1e-9;
    // Sample i lies at i/16 of the range, so the calls with index 8 test this point.
    const Point middle = on.point_at(0.5);
    const auto gap = [&](Point2 uv) { return cylinder.point_at(uv.x, uv.y).distance_to(middle); };
    {
        // An empty state offers no start for Newton, so the parameters must be exactly those of
        // the global projection.
        ProjectionState state;
        EXPECT_FALSE(bezier_sample_off_surface(on, 0.0, 1.0, cylinder, tol, state, 8));
        ASSERT_TRUE(state.present);
        EXPECT_EQ(state.uv, cylinder.parameters_of(middle));
    }
    {
        // Newton from the antipode has nothing to descend: it misses, the
        // global projection takes over and the state holds it.
        const Point2 far = cylinder.parameters_of(Point{-foot.x, -foot.y, 0.5});
        // Guards the premise: if Newton did reach the surface point from here, the case would no
        // longer exercise the fallback.
        ASSERT_GT(gap(cylinder.refine_parameters(middle, far.x, far.y)), 1.0);
        ProjectionState state{true, far};
        EXPECT_FALSE(bezier_sample_off_surface(on, 0.0, 1.0, cylinder, tol, state, 8));
        EXPECT_EQ(state.uv, cylinder.parameters_of(middle));
    }
    {
        // Newton from a nearby start is kept.
        const Point2 near = cylinder.parameters_of(on.point_at(0.4375));
        ProjectionState state{true, near};
        EXPECT_FALSE(bezier_sample_off_surface(on, 0.0, 1.0, cylinder, tol, state, 8));
        // Exact equality with the refined parameters shows that the global projection did not
        // replace them.
        EXPECT_EQ(state.uv, cylinder.refine_parameters(middle, near.x, near.y));
        EXPECT_LE(gap(state.uv), tol);
    }
    {
        // Sample 16 is the end of the range; the lifted segment is off.
        ProjectionState state;
        EXPECT_TRUE(bezier_sample_off_surface(off, 0.0, 1.0, cylinder, tol, state, 16));
        EXPECT_TRUE(state.present);
        // The same 0.01 gap passes under a tolerance of 0.02, this time starting from the state
        // the failing call left behind.
        EXPECT_FALSE(bezier_sample_off_surface(off, 0.0, 1.0, cylinder, 0.02, state, 16));
    }
}

TEST(BranchCurvesFromFit, CurveOverTheUnitIntervalPcurvesOverTheirOwn) {
    const std::vector<HomogeneousPoint> points{{0, 0, 0, 1}, {1, 1, 0, 1}, {2, 0, 1, 1}};
    // The knots run from 2 to 5, yet the branch interval is [0, 1] and the stored curve still
    // equals the input. The pcurves instead take their interval from their knots, here [−1, 4].
    const NurbsCurve curve = *NurbsCurve::try_new(1, points, *KnotVector::try_new({2, 2, 3, 5, 5}));
    const NurbsCurve2 nurbs2 =
        *NurbsCurve2::try_new(2, {{0, 0, 1}, {1, 1, 1}, {2, 0, 1}}, *KnotVector::try_new({-1, -1, -1, 4, 4, 4}));
    const BranchCurves nurbs = branch_curves_from_fit(curve, nurbs2, nurbs2);
    EXPECT_EQ(nurbs.curve.curve, Curve(curve));
    EXPECT_EQ(nurbs.curve.interval, (Interval{0.0, 1.0}));
    EXPECT_EQ(nurbs.pcurve1.interval, (Interval{-1.0, 4.0}));
    EXPECT_EQ(nurbs.pcurve2, nurbs.pcurve1);
    // Without knots the interval comes from the kind of curve: unbounded for a line, one full turn
    // for a circle.
    const BranchCurves analytic = branch_curves_from_fit(curve, Line2{}, Circle2{});
    EXPECT_EQ(analytic.pcurve1.interval, (Interval{-kInf, kInf}));
    EXPECT_EQ(analytic.pcurve2.interval, (Interval{0.0, kFullTurn}));
}

TEST(SegmentBoxDiagonal, DiagonalOfTheControlPointBox) {
    struct Case {
        const char* name;
        std::vector<HomogeneousPoint> points;
        double diagonal;
    };
    // Points are divided by their weight before boxing: {6, 8, 0, 2} is (3, 4, 0), so the diagonal
    // is 5. A weight of 0 has no finite point, and the result falls back to 0.
    const Case cases[] = {
        {"no points", {}, 0.0},
        {"one point", {{1, 2, 3, 1}}, 0.0},
        {"two points, weighted", {{0, 0, 0, 1}, {6, 8, 0, 2}}, 5.0},
        {"not finite", {{0, 0, 0, 1}, {1, 0, 0, 0}}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(segment_box_diagonal(c.points), c.diagonal, 1e-12);
    }
    std::vector<HomogeneousPoint> cube;
    // The three low bits of k are the x, y and z of a corner, so k = 0 to 7 visits each corner of
    // the unit cube once.
    for (int k = 0; k < 8; ++k) cube.push_back({double(k & 1), double((k >> 1) & 1), double((k >> 2) & 1), 1.0});
    EXPECT_NEAR(segment_box_diagonal(cube), std::sqrt(3.0), 1e-12);
}

}  // namespace
}  // namespace tolm
