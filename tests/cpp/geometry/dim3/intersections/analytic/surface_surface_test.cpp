/*
 * Checks the closed cuts of a plane with a sphere or a cylinder, from the intersection to the
 * sampled branch list. Slanted fixtures feed intersect_plane_sphere and intersect_plane_cylinder,
 * curves_of unwraps their branches, and expect_on_both compares each curve with its pcurves on
 * both surfaces. Further tests take build_analytic_branch alone, for the cuts at a sphere's poles,
 * and sample_analytic_branch, which turns each kind of answer into entries and issues. The last
 * one runs degenerate and huge input under a time limit.
 */
#include "tolm/geometry/dim3/intersections/analytic/surface_surface.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "geometry/dim3/intersections/time_limit.h"

namespace tolm {
namespace {

// The cases place planes half a tolerance and two tolerances from a limit, while the intersections
// run with default options. This value therefore has to stay in step with the default distance
// tolerance.
constexpr double kTol = 1e-9;

// A frame in general position about `normal`.
Frame slanted(const Point& origin, const Vector& normal) {
    // The seed must not be nearly parallel to the normal, or its projection would vanish. For a
    // unit normal with |x| < 0.9 at least sqrt(1 - 0.81), about 0.44, of the seed remains;
    // otherwise |y| is at most 0.44 and the y seed keeps 0.9 or more.
    const Vector seed = std::fabs(normal.x) < 0.9 ? Vector{1, 0, 0} : Vector{0, 1, 0};
    const Vector n = normal / normal.length();
    const Vector x = seed - n * seed.dot(n);
    return Frame::from_xz(origin, x / x.length(), n);
}

// A sphere off the origin whose axis is the normal of the planes that cut
// it, so that its circles are circles of latitude (straight pcurves), and a
// cylinder placed off the origin.
const Vector kNormal = Vector{1.0, -2.0, 2.0} / 3.0;
// Built from kNormal, so it must stay below it: constants of one source file that are initialised
// at run time are set up in the order of their definitions.
const Sphere kSlantedSphere{slanted({1.0, 2.0, -0.5}, kNormal), 2.0};
// The axis runs along the world's x, and y_dir comes out as z × x = (0, -1, 0).
const Cylinder kSlantedCylinder{Frame::from_xz({-1.0, 0.5, 2.0}, Vector{0, 0, 1}, Vector{1, 0, 0}), 1.5};

// The plane at signed distance d from the sphere's centre, along kNormal.
Plane plane_off_sphere(double d) { return Plane{slanted(kSlantedSphere.frame.origin - kNormal * d, kNormal)}; }

// Failures are recorded with EXPECT because the fatal ASSERT macros need a function that returns
// void. After a failure the caller gets an empty vector, so it has to check the size before it
// indexes.
std::vector<AnalyticBranch> curves_of(const std::expected<SurfaceIntersection, IntersectionError>& result) {
    EXPECT_TRUE(result.has_value());
    if (!result) return {};
    const auto* curves = result->get_if<SurfaceIntersection::Curves>();
    EXPECT_NE(curves, nullptr);
    return curves ? curves->branches : std::vector<AnalyticBranch>{};
}

// Every piece lies on both surfaces through its pcurves, at every fraction.
void expect_on_both(const AnalyticBranch& b, const Surface& first, const Surface& second, double tol) {
    // Seventeen fractions, both ends included. The curve's parameter and both pcurves are driven
    // by the same s, so a pcurve of the right shape that runs backwards or at another pace fails
    // too.
    for (int k = 0; k <= 16; ++k) {
        const double s = k / 16.0;
        const Point p = b.curve.curve.point_at(b.curve.interval.start + (b.curve.interval.end - b.curve.interval.start) * s);
        const Point2 uv1 = b.pcurve1.point_at_fraction(s);
        const Point2 uv2 = b.pcurve2.point_at_fraction(s);
        EXPECT_LE(first.point_at(uv1.x, uv1.y).distance_to(p), tol) << "first surface at " << s;
        EXPECT_LE(second.point_at(uv2.x, uv2.y).distance_to(p), tol) << "second surface at " << s;
    }
}

// Moves one plane along the sphere's axis and checks the kind of answer, then the foot point of a
// touch or the full description of the circle.
TEST(IntersectPlaneSphere, MissTouchOrCut) {
    const double r = kSlantedSphere.radius;
    struct Case {
        const char* name;
        double d;
        int variant;  // 0 None, 1 Curves, 2 Point
    };
    // The touch band reaches to both sides of the radius. At d = r - tol/2 an exact cut would be a
    // circle of radius sqrt(4 · 0.5e-9), about 4.5e-5, and it is still reported as a point. The
    // negative d checks that the sign of the distance does not matter.
    const Case cases[] = {
        {"through the centre", 0.0, 1},  {"half way", 1.0, 1},          {"r − tol/2", r - kTol / 2, 2},
        {"r + tol/2", r + kTol / 2, 2},  {"r + 2·tol", r + 2 * kTol, 0}, {"the other side, r + tol/2", -(r + kTol / 2), 2},
        {"far away", 10.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Plane plane = plane_off_sphere(c.d);
        const auto result = intersect_plane_sphere(plane, kSlantedSphere, false, {});
        ASSERT_TRUE(result.has_value());
        ASSERT_EQ(result->tag(), c.variant);
        if (const auto* touch = result->get_if<SurfaceIntersection::Point>()) {
            // The foot lies on the plane, up to tol/2 = 5e-10 off the sphere. A bound of 1e-12
            // therefore tells it from the nearest point of the sphere.
            const Point foot = kSlantedSphere.frame.origin - kNormal * c.d;
            EXPECT_LE(touch->point.distance_to(foot), 1e-12);
        }
        if (c.variant != 1) continue;
        const auto branches = curves_of(result);
        ASSERT_EQ(branches.size(), 1u);
        const AnalyticBranch& b = branches[0];
        // One uncut turn: the plane is square to the sphere's axis, so the circle meets neither
        // pole and is not split.
        EXPECT_EQ(b.curve.interval, (Interval{0.0, kFullTurn}));
        const Circle* circle = b.curve.curve.get_if<Circle>();
        ASSERT_NE(circle, nullptr);
        // At d = 1 the radius is sqrt(4 - 1), about 1.732; through the centre it is 2.
        EXPECT_NEAR(circle->radius, std::sqrt(r * r - c.d * c.d), 1e-12);
        EXPECT_LE(circle->plane.origin.distance_to(kSlantedSphere.frame.origin - kNormal * c.d), 1e-12);
        // It starts on the plane's x direction, about the plane's normal.
        EXPECT_EQ(circle->plane.x_dir, plane.frame.x_dir);
        // Exact equality: the circle takes over the plane's directions, so its angle is also the
        // angle in the plane's own coordinates.
        EXPECT_EQ(circle->plane.z_dir, plane.frame.z_dir);
        // Exact on the plane, straight on the sphere: no fit error.
        EXPECT_TRUE(b.pcurve1.curve.is<Circle2>());
        // An absent value means that nothing was fitted, which differs from a fit with an error of
        // 0. A circle of latitude has constant v, so its pcurve on the sphere is a straight line.
        EXPECT_FALSE(b.fit_error.has_value());
        expect_on_both(b, plane, kSlantedSphere, 1e-9);
    }
}

// Turns and shifts a plane against the cylinder, which gives two lines, one line, nothing, a
// circle or an ellipse, and checks the properties of each curve type.
TEST(IntersectPlaneCylinder, LinesCircleOrEllipse) {
    const double r = kSlantedCylinder.radius;
    const Vector a = kSlantedCylinder.frame.z_dir;
    const Point q = kSlantedCylinder.frame.origin;
    const Vector side = kSlantedCylinder.frame.y_dir;  // perpendicular to the axis
    struct Case {
        const char* name;
        Plane plane;
        int variant;
        // The tags are 0 for a line, 1 for a circle and 2 for an ellipse. Their number is also the
        // expected number of branches.
        std::vector<int> kinds;  // Curve tags of the branches, in order
    };
    // sin(lean) within the angle tolerance, and the circle within half the
    // distance tolerance of the plane (a lean whose cosine alone is within
    // the tolerance leaves the circle far off the plane).
    const double lean = 1e-10;
    // A lean of 1e-10 lifts the circle's edge off the plane by 1.5 · 1e-10, under half the
    // distance tolerance of 5e-10. A lean of 1e-5 would change the cosine by only 5e-11 and yet
    // lift the edge by 1.5e-5, which is why the sine is what counts.
    const Case cases[] = {
        {"through the axis", Plane{slanted(q, side)}, 1, {0, 0}},
        {"parallel at r/2", Plane{slanted(q + side * (r / 2), side)}, 1, {0, 0}},
        {"parallel at exactly r", Plane{slanted(q + side * r, side)}, 1, {0}},
        {"parallel at r + 2·tol", Plane{slanted(q + side * (r + 2 * kTol), side)}, 0, {}},
        {"perpendicular", Plane{slanted(q + a * 0.75, a)}, 1, {1}},
        {"perpendicular within the angle tolerance",
         Plane{slanted(q + a * 0.75, a * std::cos(lean) + side * std::sin(lean))}, 1, {1}},
        {"at 45°", Plane{slanted(q + a * 0.75, (a + side) / std::sqrt(2.0))}, 1, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = intersect_plane_cylinder(c.plane, kSlantedCylinder, false, {});
        ASSERT_TRUE(result.has_value());
        ASSERT_EQ(result->tag(), c.variant);
        // A miss has no curves, so it must leave before curves_of records a failure and before
        // kinds[0] is read below.
        if (c.variant == 0) continue;
        const auto branches = curves_of(result);
        ASSERT_EQ(branches.size(), c.kinds.size());
        for (std::size_t i = 0; i < branches.size(); ++i) EXPECT_EQ(branches[i].curve.curve.tag(), c.kinds[i]);
        if (c.kinds == std::vector<int>{0, 0}) {
            // On either side of the axis, the +(A × N) one first.
            const Vector across = a.cross(c.plane.frame.z_dir);
            // k is the plane's signed distance from the axis and h half the chord it cuts from the
            // circular section: 1.5 through the axis, sqrt(2.25 - 0.5625), about 1.299, at r/2.
            // Projecting on `across` drops the line's position along the axis, so the test leaves
            // that free.
            const double k = (c.plane.frame.origin - q).dot(c.plane.frame.z_dir);
            const double h = std::sqrt(r * r - k * k);
            const Point o0 = branches[0].curve.curve.get_if<Line>()->axis.origin;
            const Point o1 = branches[1].curve.curve.get_if<Line>()->axis.origin;
            EXPECT_NEAR((o0 - q).dot(across), h, 1e-12);
            EXPECT_NEAR((o1 - q).dot(across), -h, 1e-12);
        }
        for (const AnalyticBranch& b : branches) {
            if (const Line* line = b.curve.curve.get_if<Line>()) {
                // The lines run along the cylinder's axis in its own sense, whichever way the
                // plane faces.
                EXPECT_EQ(line->axis.direction, a);
                EXPECT_EQ(line->scale, 1.0);
                // With a scale of 1 the interval is the piece of unit length from the line's
                // origin.
                EXPECT_EQ(b.curve.interval, (Interval{0.0, 1.0}));
                EXPECT_FALSE(b.fit_error.has_value());
            }
            if (const Circle* circle = b.curve.curve.get_if<Circle>()) {
                EXPECT_EQ(circle->radius, r);
                // The cylinder's own axes: the circle's angle is the cylinder's u.
                EXPECT_EQ(circle->plane.x_dir, kSlantedCylinder.frame.x_dir);
                EXPECT_EQ(circle->plane.z_dir, a);
            }
            if (const Ellipse* ellipse = b.curve.curve.get_if<Ellipse>()) {
                // The major radius is r divided by the cosine between normal and axis: 1.5 ·
                // sqrt(2), about 2.121 at 45°. The minor radius is the cylinder's own and is
                // compared exactly.
                EXPECT_NEAR(ellipse->major_radius, r * std::sqrt(2.0), 1e-12);
                EXPECT_EQ(ellipse->minor_radius, r);
                EXPECT_TRUE(b.pcurve1.curve.is<Ellipse2>());
                // On the unrolled cylinder the ellipse is a sine wave, which no line or conic
                // represents, so a spline is fitted and its error has to be reported.
                EXPECT_TRUE(b.pcurve2.curve.is<NurbsCurve2>());
                ASSERT_TRUE(b.fit_error.has_value());
                EXPECT_LE(*b.fit_error, IntersectionOptions{}.fit_tolerance);
                // u repeats every 2π, so the same curve could be written a whole turn away. The
                // rule checked here is that the middle of the pcurve lies in the first period; its
                // ends may fall outside.
                const double middle = b.pcurve2.point_at_fraction(0.5).x;
                EXPECT_GE(middle, 0.0);
                EXPECT_LT(middle, kFullTurn);
            }
            // Of the circles, only the one whose plane is exactly square is compared with its
            // surfaces; the leaning one is left out. The first kind can be read because the cases
            // without branches have gone on already.
            if (c.kinds[0] != 1 || c.plane.frame.z_dir == a) expect_on_both(b, c.plane, kSlantedCylinder, 1e-4);
        }
    }
}

// The curve, its direction and the fit must not depend on the face order. Exact comparison shows
// that swapping exchanges the two pcurves and nothing else.
TEST(AnalyticSurfaceCuts, SwappedChangesOnlyThePcurveOrder) {
    const Plane cuts[] = {plane_off_sphere(1.0), plane_off_sphere(0.0)};
    for (const Plane& plane : cuts) {
        const auto straight = curves_of(intersect_plane_sphere(plane, kSlantedSphere, false, {}));
        const auto swapped = curves_of(intersect_plane_sphere(plane, kSlantedSphere, true, {}));
        ASSERT_EQ(straight.size(), swapped.size());
        for (std::size_t i = 0; i < straight.size(); ++i) {
            EXPECT_EQ(straight[i].curve, swapped[i].curve);
            EXPECT_EQ(straight[i].pcurve1, swapped[i].pcurve2);
            EXPECT_EQ(straight[i].pcurve2, swapped[i].pcurve1);
            EXPECT_EQ(straight[i].fit_error, swapped[i].fit_error);
        }
    }
    // An oblique plane brings in a fitted pcurve, so the exchange is checked for a spline as well
    // as for the curves on the sphere.
    const Plane oblique{slanted(kSlantedCylinder.frame.origin, (kSlantedCylinder.frame.z_dir + kSlantedCylinder.frame.y_dir) / std::sqrt(2.0))};
    const auto straight = curves_of(intersect_plane_cylinder(oblique, kSlantedCylinder, false, {}));
    const auto swapped = curves_of(intersect_plane_cylinder(oblique, kSlantedCylinder, true, {}));
    ASSERT_EQ(straight.size(), 1u);
    ASSERT_EQ(swapped.size(), 1u);
    EXPECT_EQ(straight[0].curve, swapped[0].curve);
    EXPECT_EQ(straight[0].pcurve1, swapped[0].pcurve2);
    EXPECT_EQ(straight[0].pcurve2, swapped[0].pcurve1);
}

// A great circle of a sphere at the origin in the plane y = 0, starting on
// `x`: it meets both poles.
Circle meridian_circle(const Sphere& sphere, const Vector& x) {
    // With the normal along y the frame's own y is y × x, so for x = (1, 0, 0) it is (0, 0, -1)
    // and a quarter turn ends at the south pole. Started on (0, 0, 1), the circle meets the north
    // pole at 0 and the south pole at π.
    return Circle{Frame::from_xz(sphere.frame.origin, x, {0, 1, 0}), sphere.radius};
}

// Crossing a pole makes u jump by half a turn, which one continuous pcurve cannot follow. The
// curve has to be split there, and each piece must then lie on both surfaces by itself.
TEST(BuildAnalyticBranch, CutsAtPoles) {
    const Sphere sphere{Frame::world(), 2.0};
    const Vector x{1, 0, 0};
    const Plane plane{Frame::from_xz({0, 0, 0}, x, {0, 1, 0})};
    struct Case {
        const char* name;
        Circle circle;
        SurfacePair surfaces;
        // Holds one more value than there are pieces: {0, 0.25, 0.75, 1} means three branches, the
        // middle one half a turn long.
        std::vector<double> cuts;  // interval ends, as fractions of 2π
    };
    const Case cases[] = {
        // Its angle is π/2 at the south pole, 3π/2 at the north pole.
        {"meridian through both poles", meridian_circle(sphere, x), {plane, sphere}, {0.0, 0.25, 0.75, 1.0}},
        // Poles found on both surfaces within 1e-6 of each other are one cut.
        {"the same sphere twice", meridian_circle(sphere, x), {sphere, sphere}, {0.0, 0.25, 0.75, 1.0}},
        // A cut at the start would leave a piece of no length.
        {"starting at a pole", meridian_circle(sphere, Vector{0, 0, 1}), {sphere, plane}, {0.0, 0.5, 1.0}},
        {"a latitude circle", Circle{Frame::from_xz({0, 0, 1}, x, {0, 0, 1}), std::sqrt(3.0)},
         {Plane{Frame::from_xz({0, 0, 1}, x, {0, 0, 1})}, sphere}, {0.0, 1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second argument is the end of the parameter range, which starts at 0.
        auto branches = build_analytic_branch(c.circle, kFullTurn, c.surfaces, {});
        ASSERT_TRUE(branches.has_value());
        ASSERT_EQ(branches->size(), c.cuts.size() - 1);
        for (std::size_t i = 0; i < branches->size(); ++i) {
            const AnalyticBranch& b = (*branches)[i];
            EXPECT_NEAR(b.curve.interval.start, c.cuts[i] * kFullTurn, 1e-9);
            EXPECT_NEAR(b.curve.interval.end, c.cuts[i + 1] * kFullTurn, 1e-9);
            // Each piece's ends that are not the curve's own ends are poles.
            for (const double t : {b.curve.interval.start, b.curve.interval.end}) {
                // The comparison is exact, so the outer ends have to be precisely 0 and 2π. An end
                // off by rounding would be taken for a pole and fail below.
                if (t == 0.0 || t == kFullTurn) continue;
                const Point p = c.circle.point_at(t);
                EXPECT_NEAR(std::fabs(p.z), sphere.radius, 1e-9);
            }
            // Wider than the 1e-9 used for the cut positions, to leave room for fitted pcurves.
            expect_on_both(b, c.surfaces.first, c.surfaces.second, 1e-6);
        }
        // The loop above allows 1e-9 at the ends; a curve that is not split must keep its interval
        // exactly. The latitude circle is that case: height 1 and radius sqrt(3) lie on the sphere
        // of radius 2, clear of the poles.
        if (c.cuts.size() == 2) {
            EXPECT_EQ((*branches)[0].curve.interval, (Interval{0.0, kFullTurn}));
        }
    }
}

TEST(BuildAnalyticBranch, FitErrorIsTheLargerOfTheFits) {
    const Sphere sphere{Frame::world(), 2.0};
    // A tilted great circle: exact on its plane, fitted on the sphere.
    const Plane tilted{Frame::from_xz({0, 0, 0}, {1, 0, 0}, {0, std::sin(0.8), std::cos(0.8)})};
    // The plane leans by 0.8 radians, so the great circle climbs to a latitude of 0.8 and stays
    // about 0.77 short of the pole. It is not split, and a single branch is expected.
    const auto branches = curves_of(intersect_plane_sphere(tilted, sphere, false, {}));
    ASSERT_EQ(branches.size(), 1u);
    ASSERT_TRUE(branches[0].fit_error.has_value());
    // Only the pcurve on the sphere is fitted. A positive value shows that its error is carried
    // over, and not hidden by the exact circle on the plane.
    EXPECT_GT(*branches[0].fit_error, 0.0);
    EXPECT_LE(*branches[0].fit_error, IntersectionOptions{}.fit_tolerance);
    EXPECT_TRUE(branches[0].pcurve1.curve.is<Circle2>());
    EXPECT_TRUE(branches[0].pcurve2.curve.is<NurbsCurve2>());
}

// Hands the sampler hand-made answers, so each kind is checked apart from the intersection code.
// The surfaces serve only to supply parameters and domains.
TEST(SampleAnalyticBranch, EntriesByVariant) {
    const Plane plane = plane_off_sphere(1.0);
    const Surface s1 = plane, s2 = kSlantedSphere;
    {
        const BranchList none = sample_analytic_branch(SurfaceIntersection::None{}, s1, s2, kTol, 1e-5);
        EXPECT_TRUE(none.entries.empty());
        EXPECT_FALSE(none.issues.has_value());
    }
    {
        // This is a pole of the sphere, one unit beyond the plane at d = 1. The residual of 0
        // expected below shows that the sampler takes the point as given and does not measure it
        // against the surfaces.
        const Point touch = kSlantedSphere.frame.origin - kNormal * kSlantedSphere.radius;
        const BranchList point = sample_analytic_branch(SurfaceIntersection::Point{touch}, s1, s2, kTol, 1e-5);
        ASSERT_EQ(point.entries.size(), 1u);
        const auto* p = point.entries[0].get_if<IntersectionPoint>();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->point, touch);
        // Both parameter pairs have to be what parameters_of returns, exactly. At the pole, where
        // any u names the same point, that fixes which u is stored.
        EXPECT_EQ(p->uv1, *s1.parameters_of(touch));
        EXPECT_EQ(p->uv2, *s2.parameters_of(touch));
        EXPECT_EQ(p->residual, 0.0);
        EXPECT_EQ(p->kind, 1);
        EXPECT_FALSE(point.issues.has_value());
    }
    {
        const BranchList region = sample_analytic_branch(SurfaceIntersection::Coincident{}, s1, s2, kTol, 1e-5);
        ASSERT_EQ(region.entries.size(), 1u);
        const auto* r = region.entries[0].get_if<IntersectionRegion>();
        ASSERT_NE(r, nullptr);
        // Coincident surfaces give no boundary of the overlap: the region spans the full domain of
        // each, and an issue goes with it.
        EXPECT_EQ(r->domain1, s1.domain());
        EXPECT_EQ(r->domain2, s2.domain());
        EXPECT_EQ(region.issues, (IssueList{IntersectionIssue::CoincidentRegion}));
    }
}

// Compares the sampled branches with the analytic ones they come from: same curves, same order,
// and points taken at even fractions.
TEST(SampleAnalyticBranch, BranchesOfCircleAndLines) {
    struct Case {
        const char* name;
        std::expected<SurfaceIntersection, IntersectionError> cut;
        Surface first, second;
        std::size_t branches;
        bool closed;
    };
    const Plane circle_plane = plane_off_sphere(1.0);
    // The normal is square to the axis and the plane passes through it, so the cut is two parallel
    // lines, neither of them closed.
    const Plane line_plane{slanted(kSlantedCylinder.frame.origin, kSlantedCylinder.frame.y_dir)};
    const Case cases[] = {
        {"a circle over [0, 2π]", intersect_plane_sphere(circle_plane, kSlantedSphere, false, {}), circle_plane, kSlantedSphere, 1,
         true},
        {"two lines over [0, 1]", intersect_plane_cylinder(line_plane, kSlantedCylinder, false, {}), line_plane, kSlantedCylinder, 2,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.cut.has_value());
        const auto analytic = curves_of(c.cut);
        // No fit error counts as 0: accepted for any error tolerance, no issue.
        const BranchList list = sample_analytic_branch(*c.cut, c.first, c.second, kTol, 0.0);
        // The error tolerance passed in is 0, so acceptance shows that the comparison lets an
        // error equal to the tolerance through.
        EXPECT_FALSE(list.issues.has_value());
        ASSERT_EQ(list.entries.size(), c.branches);
        for (std::size_t i = 0; i < c.branches; ++i) {
            const auto* b = list.entries[i].get_if<IntersectionBranch>();
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->curve, analytic[i].curve);
            EXPECT_EQ(b->pcurve1, analytic[i].pcurve1);
            EXPECT_EQ(b->pcurve2, analytic[i].pcurve2);
            EXPECT_EQ(b->fit_error, 0.0);
            EXPECT_TRUE(b->accepted);
            EXPECT_EQ(b->closed, c.closed);
            EXPECT_EQ(b->max_residual, 0.0);
            EXPECT_EQ(b->marker, 0);
            // 32 equal steps with both ends stored, for open and closed branches alike; a closed
            // one repeats its start.
            ASSERT_EQ(b->points.size(), 33u);
            const auto [t0, t1] = b->curve.interval;
            for (std::size_t k = 0; k < 33; ++k) {
                const BranchPoint& p = b->points[k];
                // Dividing by 32 is exact in binary, so the sampler's fractions can be met exactly
                // and the comparisons need no tolerance.
                const double s = k / 32.0;
                EXPECT_EQ(p.uv1, b->pcurve1.point_at_fraction(s));
                EXPECT_EQ(p.uv2, b->pcurve2.point_at_fraction(s));
                EXPECT_EQ(p.residual, 0.0);
                EXPECT_EQ(p.marker, 0);
                // The last point is checked apart, at t1 itself, because t0 + (t1 - t0) need not
                // round back to t1.
                if (k < 32) {
                    EXPECT_EQ(p.point, b->curve.curve.point_at(t0 + (t1 - t0) * s));
                }
            }
            EXPECT_EQ(b->points.back().point, b->curve.curve.point_at(t1));
        }
    }
}

// Uses a cut with a fitted pcurve and sets the tolerance from its own error, so the test holds
// whatever size the fit's error has.
TEST(SampleAnalyticBranch, LargeFitErrorIsReported) {
    const Sphere sphere{Frame::world(), 2.0};
    const Plane tilted{Frame::from_xz({0, 0, 0}, {1, 0, 0}, {0, std::sin(0.8), std::cos(0.8)})};
    const auto cut = intersect_plane_sphere(tilted, sphere, false, {});
    ASSERT_TRUE(cut.has_value());
    const double error = *curves_of(cut)[0].fit_error;
    struct Case {
        double error_tolerance;
        bool accepted;
    };
    // The limit is inclusive: a tolerance equal to the error accepts the branch, half of it does
    // not.
    for (const Case c : {Case{error, true}, Case{error / 2, false}}) {
        const BranchList list = sample_analytic_branch(*cut, tilted, sphere, kTol, c.error_tolerance);
        ASSERT_EQ(list.entries.size(), 1u);
        const auto* b = list.entries[0].get_if<IntersectionBranch>();
        ASSERT_NE(b, nullptr);
        // A refused branch is still returned with its error, marked as not accepted, and the list
        // carries the issue; a caller has to look at either one.
        EXPECT_EQ(b->fit_error, error);
        EXPECT_EQ(b->accepted, c.accepted);
        if (c.accepted) {
            EXPECT_FALSE(list.issues.has_value());
        } else {
            EXPECT_EQ(list.issues, (IssueList{IntersectionIssue::SampleOffSurface}));
        }
    }
}

// Asks only that each call ends in time, with a value or a NURBS error. What a value contains is
// not judged, since degenerate input has no single right answer here.
TEST(AnalyticSurfaceCuts, BadInputEndsInAResult) {
    using namespace std::chrono_literals;
    const Vector oblique = Vector{0, 1, 1} / std::sqrt(2.0);
    struct Case {
        const char* name;
        Plane plane;
        Surface other;
    };
    // Its square, 1e400, is beyond the range of a double and becomes infinite, so formulas such as
    // r² - d² lose their meaning.
    const double huge = 1e200;
    const Case cases[] = {
        {"sphere of radius 0 through its centre", Plane{Frame::world()}, Sphere{Frame::world(), 0.0}},
        {"cylinder of radius 0, perpendicular", Plane{Frame::world()}, Cylinder{Frame::world(), 0.0}},
        {"cylinder of radius 0, oblique", Plane{Frame::from_xz({0, 0, 0}, {1, 0, 0}, oblique)},
         Cylinder{Frame::world(), 0.0}},
        {"cylinder of radius 0, along", Plane{Frame::from_xz({0, 0, 0}, {0, 0, 1}, {1, 0, 0})},
         Cylinder{Frame::world(), 0.0}},
        {"huge sphere", Plane{Frame::from_xz({0, 0, 0.5 * huge}, {1, 0, 0}, {0, 0, 1})}, Sphere{Frame::world(), huge}},
        {"huge cylinder, oblique", Plane{Frame::from_xz({0, 0, 0}, {1, 0, 0}, oblique)}, Cylinder{Frame::world(), huge}},
        // Just past the angle tolerance: an ellipse 5e7 long.
        {"nearly parallel cylinder", Plane{Frame::from_xz({0, 0, 0}, {-2e-8, 0, 1}, {1, 0, 2e-8})},
         Cylinder{Frame::world(), 1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sampling runs inside the limit too, so a cut that returns quickly but yields curves
        // that cannot be sampled in time is caught as well.
        testing::within_time_limit(60s, [&] {
            const IntersectionOptions options;
            const auto result = c.other.is<Sphere>()
                                    ? intersect_plane_sphere(c.plane, *c.other.get_if<Sphere>(), false, options)
                                    : intersect_plane_cylinder(c.plane, *c.other.get_if<Cylinder>(), false, options);
            // A value or the NURBS error of a pcurve that cannot be fitted.
            if (result) {
                (void)sample_analytic_branch(*result, c.plane, c.other, options.distance_tolerance,
                                             options.fit_tolerance);
            } else {
                // Any other kind of error fails the test, even if it comes back promptly.
                EXPECT_TRUE(result.error().is<IntersectionError::Nurbs>());
            }
        });
    }
}

}  // namespace
}  // namespace tolm
