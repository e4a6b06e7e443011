#include "tolm/geometry/dim3/intersections/curve_surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "geometry/dim3/intersections/time_limit.h"
#include "tolm/base/fault.h"
#include "tolm/geometry/dim3/intersections/curve_surface_search.h"

namespace tolm {
namespace {

using SurfaceHitPoint = CurveSurfaceHit::Point;
using HitOnSurface = CurveSurfaceHit::OnSurface;
using namespace std::chrono_literals;

SurfaceBezierForm form_of(const Surface& surface) {
    auto form = surface.to_nurbs_patches();
    EXPECT_TRUE(form.has_value());
    return std::move(*form);
}

CurveBezierForm form_of(const Curve& curve) {
    auto form = CurveBezierForm::from_curve(curve);
    EXPECT_TRUE(form.has_value());
    return std::move(*form);
}

NurbsCurve polyline(std::vector<HomogeneousPoint> points, std::vector<double> knots, std::size_t degree = 1) {
    auto curve = NurbsCurve::try_new(degree, std::move(points), *KnotVector::try_new(std::move(knots)));
    EXPECT_TRUE(curve.has_value());
    return std::move(curve).value();
}

CurveSurfaceIntersection run_curve_surface(const CurveBezierForm& curve, const SurfaceBezierForm& surface,
                                           const IntersectionOptions& options = {}) {
    auto result = intersect_curve_surface(curve, surface, options);
    EXPECT_TRUE(result.has_value());
    return result.value_or(CurveSurfaceIntersection{});
}

std::vector<SurfaceHitPoint> surface_points_of(const CurveSurfaceIntersection& r) {
    std::vector<SurfaceHitPoint> out;
    for (const CurveSurfaceHit& h : r.hits)
        if (const auto* p = h.get_if<SurfaceHitPoint>()) out.push_back(*p);
    return out;
}

const SurfaceBezierForm& nurbs_sphere() {
    static const SurfaceBezierForm form = form_of(Sphere{Frame::world(), 2.0});
    return form;
}

// The unit square of the plane z = 0 as one bilinear patch.
const SurfaceBezierForm& unit_square() {
    static const SurfaceBezierForm form = form_of(Plane{Frame::world()});
    return form;
}

TEST(IntersectCurveSurface, TransversalLineThroughASphere) {
    // Along x at height (0.3, 0.2): it enters and leaves the sphere once each.
    const Line line{Axis{{-3, 0.3, 0.2}, {1, 0, 0}}, 6.0};
    const CurveBezierForm curve = form_of(line);
    const CurveSurfaceIntersection r = run_curve_surface(curve, nurbs_sphere());
    EXPECT_FALSE(r.issues.has_value());
    const auto hits = surface_points_of(r);
    ASSERT_EQ(hits.size(), 2u);
    const double x = std::sqrt(4.0 - 0.13);
    const auto [u_lo, u_hi] = nurbs_sphere().nurbs.u_domain();
    const auto [v_lo, v_hi] = nurbs_sphere().nurbs.v_domain();
    std::vector<double> ts;
    for (const SurfaceHitPoint& h : hits) {
        EXPECT_LE(curve.curve.point_at(h.t).distance_to(h.point), 1e-9);
        EXPECT_LE(nurbs_sphere().nurbs.point_at(h.u, h.v).distance_to(h.point), 1e-9);
        EXPECT_NEAR(std::fabs(h.point.x), x, 1e-9);
        EXPECT_GE(h.t, 0.0);
        EXPECT_LE(h.t, 1.0);
        EXPECT_TRUE(h.u >= u_lo && h.u <= u_hi && h.v >= v_lo && h.v <= v_hi);
        ts.push_back(h.t);
    }
    std::ranges::sort(ts);
    EXPECT_NEAR(ts[0], (3.0 - x) / 6.0, 1e-9);
    EXPECT_NEAR(ts[1], (3.0 + x) / 6.0, 1e-9);
}

TEST(IntersectCurveSurface, CurveOnTheSurfaceOverSeveralSegments) {
    // A circle of latitude: four segments, each on the sphere, one interval.
    const Circle latitude{Frame::from_xz({0, 0, 1}, {1, 0, 0}, {0, 0, 1}), std::sqrt(3.0)};
    const CurveBezierForm curve = form_of(latitude);
    ASSERT_EQ(curve.segments.size(), 4u);
    const CurveSurfaceIntersection r = run_curve_surface(curve, nurbs_sphere());
    EXPECT_FALSE(r.issues.has_value());
    ASSERT_EQ(r.hits.size(), 1u);
    EXPECT_EQ(r.hits[0], CurveSurfaceHit(HitOnSurface{0.0, kFullTurn}));
}

TEST(IntersectCurveSurface, SegmentInAPlanarPatchPlane) {
    // Lying in the patch's plane is not lying on the patch: the segment runs
    // far outside the unit square, and only its part over the square, for x
    // in [0, 1], is on it.
    const NurbsCurve segment = polyline({{-5, 0.5, 0, 1}, {7, 0.5, 0, 1}}, {0, 0, 1, 1});
    const CurveSurfaceIntersection r = run_curve_surface(*CurveBezierForm::from_nurbs(segment), unit_square());
    ASSERT_EQ(r.hits.size(), 1u);
    const auto* on = r.hits[0].get_if<HitOnSurface>();
    ASSERT_NE(on, nullptr);
    // Its ends are found to within the smallest piece of the subdivision.
    EXPECT_NEAR(on->t0, 5.0 / 12.0, 1e-8);
    EXPECT_NEAR(on->t1, 6.0 / 12.0, 1e-8);
    EXPECT_GE(on->t0, 5.0 / 12.0 - 1e-10);
    EXPECT_LE(on->t1, 6.0 / 12.0 + 1e-10);
    EXPECT_FALSE(r.issues.has_value());
}

TEST(IntersectCurveSurface, MergedIntervalsDropThePointsInsideThem) {
    // Two segments in the plane z = 0, then one that leaves it from t = 2.
    const NurbsCurve along_then_up =
        polyline({{0.1, 0.1, 0, 1}, {0.4, 0.3, 0, 1}, {0.6, 0.6, 0, 1}, {0.8, 0.7, 0.5, 1}}, {0, 0, 1, 2, 3, 3});
    const CurveSurfaceIntersection r = run_curve_surface(*CurveBezierForm::from_nurbs(along_then_up), unit_square());
    EXPECT_EQ(r.hits, (std::vector<CurveSurfaceHit>{HitOnSurface{0.0, 2.0}}));
    // The last segment alone meets the plane at its start, a point hit.
    const NurbsCurve up = polyline({{0.6, 0.6, 0, 1}, {0.8, 0.7, 0.5, 1}}, {2, 2, 3, 3});
    const auto alone = surface_points_of(run_curve_surface(*CurveBezierForm::from_nurbs(up), unit_square()));
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_NEAR(alone[0].t, 2.0, 1e-9);
}

TEST(IntersectCurveSurface, UnresolvedTangencyIsAnIssue) {
    // Tangent to the sphere 1e-7 outside it, away from the poles and the
    // equator, where the patch's control points reach past the line: the
    // pieces touch at the depth limit, Newton stops 1e-7 short, and the
    // segment is not on the sphere.
    const Vector out = Vector{1, 1, 1} / std::sqrt(3.0);
    const Vector along = Vector{1, -1, 0} / std::sqrt(2.0);
    const Point touch = Point{0, 0, 0} + out * (2.0 + 1e-7);
    const Line line{Axis{touch - along * 3.0, along}, 6.0};
    IntersectionOptions options;
    options.max_depth = 6;
    const CurveSurfaceIntersection r = run_curve_surface(form_of(line), nurbs_sphere(), options);
    EXPECT_TRUE(r.hits.empty());
    EXPECT_EQ(r.issues, (IssueList{IntersectionIssue::UnresolvedPair}));
    // The same miss over the pole, where the control points end at the
    // sphere's top: the pieces are apart before any split.
    const Line over_pole{Axis{{-3, 0, 2.0 + 1e-7}, {1, 0, 0}}, 6.0};
    const CurveSurfaceIntersection apart = run_curve_surface(form_of(over_pole), nurbs_sphere(), options);
    EXPECT_TRUE(apart.hits.empty());
    EXPECT_FALSE(apart.issues.has_value());
}

TEST(IntersectCurveSurface, ManySegmentsAreNotCutShortByTheBudget) {
    // A line through the sphere as a polyline of many short segments, as a
    // curve fitted along an intersection comes: most segment-patch pairs are
    // far apart, and the few that meet are searched to their hits.
    const std::size_t count = 3000;
    std::vector<HomogeneousPoint> points;
    std::vector<double> knots{0.0};
    for (std::size_t k = 0; k <= count; ++k) {
        const double x = -3.0 + 6.0 * static_cast<double>(k) / static_cast<double>(count);
        points.push_back({x, 0.3, 0.2, 1.0});
        knots.push_back(static_cast<double>(k));
    }
    knots.push_back(static_cast<double>(count));
    const CurveBezierForm curve = *CurveBezierForm::from_nurbs(polyline(std::move(points), std::move(knots)));
    ASSERT_GT(curve.segments.size() * nurbs_sphere().patches.size(), kCurveSurfaceWorkBudget);
    const CurveSurfaceIntersection r = run_curve_surface(curve, nurbs_sphere());
    EXPECT_FALSE(r.issues.has_value());
    const auto hits = surface_points_of(r);
    ASSERT_EQ(hits.size(), 2u);
    // x = ±√(4 − 0.3² − 0.2²) on a parameter that runs 500 per unit of x.
    const double x = std::sqrt(4.0 - 0.09 - 0.04);
    std::vector<double> ts{hits[0].t, hits[1].t};
    std::ranges::sort(ts);
    EXPECT_NEAR(ts[0], (3.0 - x) * 500.0, 1e-6);
    EXPECT_NEAR(ts[1], (3.0 + x) * 500.0, 1e-6);
}

TEST(IntersectCurveSurface, UnusableWeightsGiveTheWeightIssue) {
    const Line through{Axis{{-3, 0.3, 0.2}, {1, 0, 0}}, 6.0};
    struct Case {
        const char* name;
        HomogeneousPoint middle;  // of a quadratic that runs through the sphere like `through`
        double patch_weight;      // of one control point of the surface
    };
    const Case cases[] = {
        {"a zero curve weight", {0, 0.3, 0.2, 0.0}, 1.0},
        {"a negative curve weight", HomogeneousPoint::weighted({0, 0.3, 0.2}, -0.5), 1.0},
        {"a tiny curve weight, its point not finite", {1.0, 0.3, 0.2, 1e-320}, 1.0},
        {"a zero surface weight", {0, 0.3, 0.2, 1.0}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NurbsCurve crossing = polyline({{-3, 0.3, 0.2, 1}, c.middle, {3, 0.3, 0.2, 1}}, {0, 0, 0, 1, 1, 1}, 2);
        SurfaceBezierForm surface = nurbs_sphere();
        surface.patches[3].control_points.points[4].w = c.patch_weight;
        const CurveSurfaceIntersection r = run_curve_surface(*CurveBezierForm::from_nurbs(crossing), surface);
        EXPECT_TRUE(r.hits.empty());
        EXPECT_EQ(r.issues, (IssueList{IntersectionIssue::InvalidWeight}));
    }
    // The same crossing with usable weights has its two hits.
    EXPECT_EQ(surface_points_of(run_curve_surface(form_of(through), nurbs_sphere())).size(), 2u);
}

TEST(IntersectCurveSurface, OptionsAreCheckedFirst) {
    const NurbsCurve zero_weight = polyline({{-3, 0, 0, 1}, {0, 0, 0, 0}, {3, 0, 0, 1}}, {0, 0, 0, 1, 1, 1}, 2);
    IntersectionOptions options;
    options.max_depth = 0;
    const auto r = intersect_curve_surface(*CurveBezierForm::from_nurbs(zero_weight), nurbs_sphere(), options);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), IntersectionError(IntersectionError::InvalidOptions{}));
}

TEST(IntersectCurveSurface, WorkBudgetEndsTheSearch) {
    // Tolerances no Newton step can meet and limits no split reaches: the
    // subdivision runs until its budget is spent.
    const Line line{Axis{{-3, 0.3, 0.2}, {1, 0, 0}}, 6.0};
    IntersectionOptions options;
    options.min_piece_size = 1e-300;
    options.max_depth = 1'000'000;
    options.distance_tolerance = 1e-300;
    options.parameter_tolerance = 1e-300;
    const CurveSurfaceIntersection r = run_curve_surface(form_of(line), nurbs_sphere(), options);
    ASSERT_TRUE(r.issues.has_value());
    EXPECT_NE(std::ranges::find(*r.issues, IntersectionIssue::WorkLimit), r.issues->end());
}

TEST(RefineCurveSurfaceHit, InsideOutsideOrNone) {
    const Line line{Axis{{-3, 0.3, 0.2}, {1, 0, 0}}, 6.0};
    const CurveBezierForm curve = form_of(line);
    const SurfaceBezierForm& sphere = nurbs_sphere();
    CurveSurfaceSearch search;
    search.curve = &curve.curve;
    search.surface = &sphere.nurbs;
    // The exit point lies near x = +1.97, t ≈ 0.83: find the patch that holds it.
    const Point2 exit = sphere.nurbs.parameters_of({std::sqrt(3.87), 0.3, 0.2});
    const BezierPatch* holder = nullptr;
    const BezierPatch* other = nullptr;
    for (const BezierPatch& p : sphere.patches) {
        const auto [u0, u1] = p.u_domain();
        const auto [v0, v1] = p.v_domain();
        const bool holds = exit.x >= u0 && exit.x <= u1 && exit.y >= v0 && exit.y <= v1;
        if (holds && !holder) holder = &p;
        if (!holds && !other) other = &p;
    }
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(refine_curve_surface_hit(search, 0.7, 0.95, *holder), RefinedHit::Inside);
    ASSERT_EQ(search.points.size(), 1u);
    // The same hit again is not recorded twice.
    EXPECT_EQ(refine_curve_surface_hit(search, 0.75, 0.9, *holder), RefinedHit::Inside);
    EXPECT_EQ(search.points.size(), 1u);
    // Found, but outside the given segment range.
    EXPECT_EQ(refine_curve_surface_hit(search, 0.5, 0.7, *holder), RefinedHit::Outside);
    // A line that passes the sphere by: nothing.
    const CurveBezierForm miss = form_of(Line{Axis{{-3, 0, 2.5}, {1, 0, 0}}, 6.0});
    search.curve = &miss.curve;
    EXPECT_EQ(refine_curve_surface_hit(search, 0.0, 1.0, *other), RefinedHit::None);
}

TEST(SegmentLiesOnSurface, MemoisedByTheSegmentInterval) {
    const Circle latitude{Frame::from_xz({0, 0, 1}, {1, 0, 0}, {0, 0, 1}), std::sqrt(3.0)};
    const CurveBezierForm curve = form_of(latitude);
    CurveSurfaceSearch search;
    search.curve = &curve.curve;
    search.surface = &nurbs_sphere().nurbs;
    EXPECT_TRUE(segment_lies_on_surface(search, curve.segments[0]));
    EXPECT_EQ(search.on_surface_memo.size(), 1u);
    // A segment with the same interval reads the verdict of the first.
    BezierCurve lifted = curve.segments[0];
    for (HomogeneousPoint& p : lifted.control_points) p.z += p.w;
    EXPECT_TRUE(segment_lies_on_surface(search, lifted));
    lifted.end = std::nextafter(lifted.end, 0.0);
    EXPECT_FALSE(segment_lies_on_surface(search, lifted));
    EXPECT_EQ(search.on_surface_memo.size(), 2u);
    record_segment_on_surface(search, lifted);
    EXPECT_EQ(search.issues, (IssueList{IntersectionIssue::UnresolvedPair}));
    record_segment_on_surface(search, curve.segments[1]);
    EXPECT_EQ(search.on_surface, (std::vector<Interval>{{curve.segments[1].start, curve.segments[1].end}}));
}

// A bilinear patch over [0, 1]² through four corners.
SurfaceBezierForm bilinear_form(const Point& p00, const Point& p10, const Point& p01, const Point& p11) {
    auto net = ControlNet::try_new({HomogeneousPoint::weighted(p00, 1), HomogeneousPoint::weighted(p10, 1),
                                    HomogeneousPoint::weighted(p01, 1), HomogeneousPoint::weighted(p11, 1)},
                                   2, 2);
    auto nurbs = NurbsSurface::try_new(1, 1, std::move(*net), *KnotVector::try_new({0, 0, 1, 1}),
                                       *KnotVector::try_new({0, 0, 1, 1}));
    return *SurfaceBezierForm::from_nurbs(Surface(*nurbs), *nurbs);
}

TEST(IntersectCurveSurface, BadInputEndsInAResult) {
    struct Case {
        const char* name;
        NurbsResult<CurveBezierForm> curve;
        NurbsResult<SurfaceBezierForm> surface;
    };
    const Point o{0, 0, 0};
    const double big = 1e300;
    const Case cases[] = {
        {"a patch of zero size", CurveBezierForm::from_curve(Line{Axis{{-1, 0, -1}, {1, 0, 1}}, 2.0}),
         bilinear_form(o, o, o, o)},
        {"a patch with a collapsed side", CurveBezierForm::from_curve(Line{Axis{{0.5, 0.2, -1}, {0, 0, 1}}, 2.0}),
         bilinear_form(o, o, {0, 1, 0}, {1, 1, 0})},
        {"huge coordinates", CurveBezierForm::from_curve(Line{Axis{{0.1 * big, 0.2 * big, -big}, {0, 0, 1}}, 1.5 * big}),
         bilinear_form({-big, -big, 0}, {big, -big, 0}, {-big, big, 0}, {big, big, 0.5 * big})},
        {"a cylinder of radius 0", CurveBezierForm::from_curve(Line{Axis{{-1, 0, 0.5}, {1, 0, 0}}, 2.0}),
         Surface(Cylinder{Frame::world(), 0.0}).to_nurbs_patches()},
        {"a line of length 0", CurveBezierForm::from_curve(Line{Axis{{1.5, 0, 0}, {1, 0, 0}}, 0.0}),
         Surface(Sphere{Frame::world(), 1.5}).to_nurbs_patches()},
        {"a knot of multiplicity p + 2",
         CurveBezierForm::from_nurbs(polyline({{-3, 0.3, 0.2, 1}, {-2, 0.3, 0.5, 1}, {-1, 0.3, 0.2, 1}, {0, 0.3, 0.2, 1},
                                               {1, 0.3, 0.2, 1}, {2, 0.3, -0.5, 1}, {3, 0.3, 0.2, 1}},
                                              {0, 0, 0, 0.5, 0.5, 0.5, 0.5, 1, 1, 1}, 2)),
         Surface(Sphere{Frame::world(), 2.0}).to_nurbs_patches()},
        {"a line through the sphere's poles", CurveBezierForm::from_curve(Line{Axis{{0, 0, -3}, {0, 0, 1}}, 6.0}),
         Surface(Sphere{Frame::world(), 2.0}).to_nurbs_patches()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.curve.has_value());
        ASSERT_TRUE(c.surface.has_value());
        testing::within_time_limit(60s, [&] { EXPECT_TRUE(intersect_curve_surface(*c.curve, *c.surface, {}).has_value()); });
    }
}

}  // namespace
}  // namespace tolm
