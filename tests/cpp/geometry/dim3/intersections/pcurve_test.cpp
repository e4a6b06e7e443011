#include "tolm/geometry/dim3/intersections/pcurve.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "geometry/dim3/intersections/time_limit.h"
#include "special_values.h"

namespace tolm {
namespace {

const Cylinder kUnitCylinder{Frame::world(), 1.0};
const Sphere kSphere{Frame::world(), 2.0};

// A plane in general position, so that projections lean on no zero coordinate.
Frame slanted_frame() { return Frame::new_({0.5, -1.0, 2.0}, Vector{1.0, 2.0, 0.5}, Vector{-2.0, 1.0, 0.0}); }

// The great circle of kSphere whose plane is turned by `tilt` about x: its
// (u, v) run is straight for no tilt and bends ever more toward the poles.
Circle tilted_great_circle(double tilt) {
    return Circle{Frame::from_xz({0, 0, 0}, {1, 0, 0}, {0, std::sin(tilt), std::cos(tilt)}), 2.0};
}

CurveOnSurfaceSamples sampled(const Curve& curve, double t0, double t1, const Surface& surface) {
    auto samples = sample_curve_on_surface(curve, t0, t1, surface, 1e-9);
    EXPECT_TRUE(samples.has_value());
    return std::move(*samples);
}

PcurveFit fitted(const CurveOnSurfaceSamples& samples, double a, double b, const IntersectionOptions& options = {}) {
    auto fit = fit_pcurve_to_samples(samples, a, b, options);
    EXPECT_TRUE(fit.has_value()) << fit.error().to_string();
    return std::move(*fit);
}

// The pcurve's fraction s maps onto the curve at fraction a + (b − a)·s of the
// sampled range: the one property every fit must have.
void expect_on_curve(const CurveOnSurfaceSamples& samples, const TrimmedCurve2& pcurve, double a, double b,
                     double tol) {
    for (int k = 0; k <= 20; ++k) {
        const double s = k / 20.0;
        const Point2 uv = pcurve.point_at_fraction(s);
        EXPECT_LE(samples.surface.point_at(uv.x, uv.y).distance_to(samples.curve_point_at(a + (b - a) * s)), tol)
            << "at fraction " << s;
    }
}

TEST(UnwrapToward, MovesByWholePeriodsInOneStep) {
    const double p = kFullTurn;
    struct Case {
        const char* name;
        double value, previous, period;
        double expected;  // NaN: only "within half a period of previous" is checked
    };
    const Case cases[] = {
        {"within half a period", 1.0, 0.5, p, 1.0},
        {"exactly half a period above stays", kHalfTurn, 0.0, p, kHalfTurn},
        {"exactly half a period below stays", -kHalfTurn, 0.0, p, -kHalfTurn},
        {"one period down", 6.0, 0.1, p, 6.0 - p},
        {"one period up", 0.1, 6.0, p, 0.1 + p},
        {"five periods", 0.25 + 5.0 * p, 0.0, p, kNaN},
        {"1e300 away", 1e300, 0.0, p, kNaN},
        {"a tiny period", 0.5, 0.0, 1e-300, kNaN},
        {"a subnormal period", 1.0, 0.0, 5e-324, kNaN},
        {"infinite value", kInf, 0.0, p, kInf},
        {"infinite predecessor", 1.0, -kInf, p, 1.0},
        {"period 0", 1.0, 0.0, 0.0, 1.0},
        {"negative period", 5.0, 0.0, -p, 5.0},
        {"infinite period", 5.0, 0.0, kInf, 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double got = unwrap_toward(c.value, c.previous, c.period);
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isfinite(got));
            EXPECT_LE(std::fabs(got - c.previous), c.period / 2.0);
        } else {
            EXPECT_EQ(got, c.expected);
        }
    }
    EXPECT_TRUE(std::isnan(unwrap_toward(kNaN, 0.0, p)));
    // Five periods away lands on the same angle.
    EXPECT_NEAR(unwrap_toward(0.25 + 5.0 * p, 0.0, p), 0.25, 1e-14);
}

TEST(ShiftPcurveIntoPeriod, MovesTheMiddleIntoThePrincipalTurn) {
    struct Case {
        const char* name;
        double middle_u;
        bool periodic;
        double period;
        double shift;  // the expected move in u
    };
    const Case cases[] = {
        {"middle at -0.1", -0.1, true, kFullTurn, kFullTurn},
        {"middle exactly at 2π", kFullTurn, true, kFullTurn, -kFullTurn},
        {"middle at 3.0", 3.0, true, kFullTurn, 0.0},
        {"middle three turns up", 3.0 + 3.0 * kFullTurn, true, kFullTurn, -3.0 * kFullTurn},
        {"not periodic", -0.1, false, kFullTurn, 0.0},
        // A NaN shift would have made every point NaN: the pcurve stays.
        {"period 0", -0.1, true, 0.0, 0.0},
        {"middle at infinity", kInf, true, kFullTurn, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Constant u along the pcurve, so its middle is exactly middle_u.
        const TrimmedCurve2 pcurve{Line2{{c.middle_u, 0.25}, {0.0, 1.0}, 2.0}, {0.0, 1.0}};
        const TrimmedCurve2 shifted = shift_pcurve_into_period(pcurve, c.periodic, c.period);
        EXPECT_EQ(shifted.interval, pcurve.interval);
        if (c.shift == 0.0) {
            EXPECT_EQ(shifted, pcurve);
        } else {
            EXPECT_EQ(shifted.point_at_fraction(0.5).x, c.middle_u + c.shift);
            EXPECT_EQ(shifted.point_at_fraction(0.5).y, pcurve.point_at_fraction(0.5).y);
        }
    }
}

TEST(ExactPlanePcurve, ClosedFormsOfCurvesInThePlane) {
    const Frame f = slanted_frame();
    const double tol = 1e-9;
    const Frame in_plane = Frame::from_xz(f.point_at(0.3, -0.2, 0.0), f.x_dir + f.y_dir * 0.5, f.z_dir);
    const Frame against = Frame::from_xz(in_plane.origin, in_plane.x_dir, -f.z_dir);
    const Frame lifted = Frame::from_xz(in_plane.origin + f.z_dir * (2.0 * tol), in_plane.x_dir, f.z_dir);
    const NurbsCurve nurbs = *Curve(Line{Axis{f.origin, f.x_dir}, 1.0}).to_nurbs();
    struct Case {
        const char* name;
        Curve curve;
        double t0, t1;
        int kind;  // Curve2 tag, or -1 for no pcurve
        Interval interval;
    };
    const Case cases[] = {
        {"line", Line{Axis{f.point_at(1, 2, 0), f.y_dir}, 3.0}, -0.5, 1.5, 0, {0.0, 1.0}},
        {"circle along the normal", Circle{in_plane, 1.5}, 0.5, 4.0, 1, {0.0, 3.5}},
        {"circle against the normal", Circle{against, 1.5}, 0.5, 4.0, 1, {0.0, -3.5}},
        {"ellipse from its major axis", Ellipse{in_plane, 2.0, 0.75}, 0.0, 5.0, 2, {0.0, 5.0}},
        {"circle 2·tol off the plane", Circle{lifted, 1.5}, 0.0, kFullTurn, -1, {}},
        {"circle of radius 0", Circle{in_plane, 0.0}, 0.0, kFullTurn, -1, {}},
        {"helix", Helix::new_(Axis{f.origin, f.z_dir}, 1.0, 0.0), 0.0, 1.0, -1, {}},
        {"NURBS line", nurbs, 0.0, 1.0, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pcurve = exact_plane_pcurve(f, c.curve, c.t0, c.t1, tol);
        ASSERT_EQ(pcurve.has_value(), c.kind >= 0);
        if (!pcurve) continue;
        EXPECT_EQ(pcurve->curve.tag(), c.kind);
        EXPECT_EQ(pcurve->interval, c.interval);
        for (int k = 0; k <= 10; ++k) {
            const Point2 uv = pcurve->point_at_fraction(k / 10.0);
            EXPECT_LE(f.point_at(uv.x, uv.y, 0.0).distance_to(c.curve.point_at(c.t0 + (c.t1 - c.t0) * (k / 10.0))),
                      1e-12);
        }
    }
}

TEST(ExactPlanePcurve, ZeroLengthLineHasNoDirection) {
    const Frame f = slanted_frame();
    const auto pcurve = exact_plane_pcurve(f, Line{Axis{f.point_at(1, 2, 0), f.x_dir}, 0.0}, 0.0, 1.0, 1e-9);
    ASSERT_TRUE(pcurve.has_value());
    const Line2* line = pcurve->curve.get_if<Line2>();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->direction, (Vector2{1.0, 0.0}));
    EXPECT_EQ(line->scale, 0.0);
    EXPECT_NEAR(line->origin.x, 1.0, 1e-12);
    EXPECT_NEAR(line->origin.y, 2.0, 1e-12);
}

TEST(CurveOnSurface, LineAlongACylinderAxisIsStraight) {
    const Line line{Axis{{1, 0, 0}, {0, 0, 1}}, 2.0};
    const CurveOnSurfaceSamples samples = sampled(line, -1.0, 2.0, kUnitCylinder);
    ASSERT_TRUE(samples.candidate.has_value());
    ASSERT_TRUE(samples.candidate->curve.is<Line2>());
    EXPECT_EQ(samples.candidate->interval, (Interval{0.0, 1.0}));
    struct Case {
        double a, b;
        Interval interval;
    };
    const Case cases[] = {
        {0.0, 1.0, {0.0, 1.0}},
        {1e-11, 1.0 - 1e-11, {0.0, 1.0}},  // within the parameter tolerance: the whole candidate
        {0.25, 0.5, {0.25, 0.5}},
        {0.5, 1.0, {0.5, 1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << " " << c.b);
        const PcurveFit fit = fitted(samples, c.a, c.b);
        EXPECT_FALSE(fit.error.has_value());
        EXPECT_EQ(fit.rounds, 0u);
        EXPECT_EQ(fit.pcurve.curve, samples.candidate->curve);
        EXPECT_EQ(fit.pcurve.interval, c.interval);
        // The whole candidate for a range within 1e-11 of [0, 1] is off by
        // about that much.
        expect_on_curve(samples, fit.pcurve, c.a, c.b, 1e-9);
    }
}

TEST(CurveOnSurface, CircleAcrossTheSeamIsUnwrapped) {
    // Once round the cylinder from angle 5, past the seam at 2π.
    const Circle circle{Frame::from_xz({0, 0, 0.5}, {std::cos(5.0), std::sin(5.0), 0}, {0, 0, 1}), 1.0};
    const CurveOnSurfaceSamples samples = sampled(circle, 0.0, kFullTurn, kUnitCylinder);
    EXPECT_TRUE(samples.u_periodic);
    EXPECT_EQ(samples.u_period, kFullTurn);
    EXPECT_NEAR(samples.samples.front().x, 5.0, 1e-12);
    for (std::size_t j = 1; j < samples.samples.size(); ++j) EXPECT_GT(samples.samples[j].x, samples.samples[j - 1].x);
    EXPECT_NEAR(samples.samples.back().x, 5.0 + kFullTurn, 1e-12);
    for (const auto& [a, b] : {std::pair{0.0, 1.0}, std::pair{0.1, 0.35}, std::pair{0.6, 0.9}}) {
        SCOPED_TRACE(::testing::Message() << a << " " << b);
        const PcurveFit fit = fitted(samples, a, b);
        const double middle = fit.pcurve.point_at_fraction(0.5).x;
        EXPECT_GE(middle, 0.0);
        EXPECT_LT(middle, kFullTurn);
        expect_on_curve(samples, fit.pcurve, a, b, 1e-9);
    }
    // Between samples the inversion is moved next to the unwrapped run.
    const auto uv = samples.uv_at(0.9);
    ASSERT_TRUE(uv.has_value());
    EXPECT_NEAR(uv->x, 5.0 + 0.9 * kFullTurn, 1e-12);
}

// A circle that is a cross-section of the cylinder is taken as straight
// without being measured point by point; one a little off the cylinder, by
// its radius, its centre or its axis, must still be measured and refused.
TEST(CurveOnSurface, CrossSectionsOfACylinderAreStraightAndNearMissesAreNot) {
    for (const double scale : {1e-3, 1.0, 1e4}) {
        const double tol = 1e-9 * scale;
        const Frame slant = slanted_frame();
        const double far = 1000.0 * scale;  // far from the world origin, so rounding counts
        const Frame frame{Point{slant.origin.x * far, slant.origin.y * far, slant.origin.z * far}, slant.x_dir,
                          slant.y_dir, slant.z_dir};
        const Cylinder cylinder{frame, 0.7 * scale};
        struct Case {
            const char* name;
            double radius_off;  // in tolerances
            double centre_off;  // in tolerances, across the axis
            double tilt;        // radians
            double sense;       // +1 along the axis, -1 against it
            double t0, t1;
            bool straight;
        };
        const Case cases[] = {
            {"whole turn", 0, 0, 0, 1, 0.0, kFullTurn, true},
            {"against the axis", 0, 0, 0, -1, 0.0, kFullTurn, true},
            {"arc over the seam", 0, 0, 0, 1, 4.0, 7.5, true},
            {"radius off", 2, 0, 0, 1, 0.0, kFullTurn, false},
            {"centre off the axis", 0, 2, 0, 1, 0.0, kFullTurn, false},
            {"tilted", 0, 0, 1e-6, 1, 0.0, kFullTurn, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << " at scale " << scale);
            const Vector z = frame.z_dir * std::cos(c.tilt) + frame.x_dir * std::sin(c.tilt);
            const Point centre = frame.origin + frame.z_dir * (0.3 * scale) + frame.y_dir * (c.centre_off * tol);
            const Circle circle{Frame::from_xz(centre, frame.y_dir, z * c.sense), cylinder.radius + c.radius_off * tol};
            auto samples = sample_curve_on_surface(circle, c.t0, c.t1, cylinder, tol);
            ASSERT_TRUE(samples.has_value());
            EXPECT_EQ(samples->candidate.has_value(), c.straight);
            if (!samples->candidate) continue;
            ASSERT_TRUE(samples->candidate->curve.is<Line2>());
            EXPECT_LE(samples->deviation(*samples->candidate, 0.0, 1.0), tol);
        }
    }
}

TEST(CurveOnSurface, NurbsRoundsOfATiltedGreatCircle) {
    struct Case {
        double tilt;
        std::size_t rounds;  // 33, 65, then 129 samples
    };
    const Case cases[] = {{0.5, 1}, {0.8, 2}, {1.2, 3}};
    const IntersectionOptions options;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tilt);
        const CurveOnSurfaceSamples samples = sampled(tilted_great_circle(c.tilt), 0.0, kFullTurn, kSphere);
        EXPECT_FALSE(samples.candidate.has_value());
        const PcurveFit fit = fitted(samples, 0.0, 1.0, options);
        ASSERT_TRUE(fit.error.has_value());
        EXPECT_TRUE(fit.pcurve.curve.is<NurbsCurve2>());
        EXPECT_EQ(fit.rounds, c.rounds);
        EXPECT_LE(*fit.error, options.fit_tolerance);
        expect_on_curve(samples, fit.pcurve, 0.0, 1.0, options.fit_tolerance);
    }
}

// The error of one NURBS round through n points, measured the way the fit does.
struct Round {
    TrimmedCurve2 pcurve;
    double error;
};
Round round_of(const CurveOnSurfaceSamples& samples, std::size_t n) {
    std::vector<Point2> points;
    std::vector<double> parameters;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = static_cast<double>(i) / static_cast<double>(n - 1);
        points.push_back(*samples.uv_at(w));
        parameters.push_back(w);
    }
    TrimmedCurve2 pcurve = TrimmedCurve2::from_curve(*NurbsCurve2::interpolate(points, parameters));
    const double error = samples.deviation(pcurve, 0.0, 1.0);
    return {std::move(pcurve), error};
}

TEST(CurveOnSurface, ALaterRoundReplacesTheBestOnlyWhenStrictlyBetter) {
    // Cubics in a plane: every round reproduces them up to rounding, so with an
    // unreachable fit tolerance all three rounds run and their errors differ
    // only in the last bits, in no fixed order. Whatever the order, the fit
    // returns the first round of least error.
    IntersectionOptions options;
    options.fit_tolerance = 1e-300;
    std::size_t later_worse = 0;
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        const std::vector<HomogeneousPoint> points{{0, 0, 0, 1}, {1, 1.0 + 0.1 * k, 0, 1}, {2, -1, 0, 1}, {3, 0.5 * k, 0, 1}};
        const NurbsCurve cubic = *NurbsCurve::try_new(3, points, *KnotVector::try_new({0, 0, 0, 0, 1, 1, 1, 1}));
        const CurveOnSurfaceSamples samples = sampled(cubic, 0.0, 1.0, Plane{Frame::world()});
        const Round rounds[] = {round_of(samples, 33), round_of(samples, 65), round_of(samples, 129)};
        std::size_t best = 0;
        for (std::size_t r = 1; r < 3; ++r)
            if (rounds[r].error < rounds[best].error) best = r;
        if (rounds[1].error > rounds[0].error && best == 0) ++later_worse;
        const PcurveFit fit = fitted(samples, 0.0, 1.0, options);
        EXPECT_EQ(fit.rounds, 3u);
        EXPECT_EQ(fit.error, rounds[best].error);
        EXPECT_EQ(fit.pcurve, rounds[best].pcurve);
    }
    // The table holds cubics whose second round is worse than the first.
    EXPECT_GT(later_worse, 0u);
}

TEST(CurveOnSurface, PlanesGetNoStraightLineAttempt) {
    // A NURBS line has no exact plane pcurve: it is fitted, not given a Line2.
    const Plane plane{slanted_frame()};
    const NurbsCurve line = *Curve(Line{Axis{slanted_frame().point_at(1, 1, 0), slanted_frame().x_dir}, 2.0}).to_nurbs();
    const CurveOnSurfaceSamples samples = sampled(line, 0.0, 1.0, plane);
    EXPECT_FALSE(samples.candidate.has_value());
    const PcurveFit fit = fitted(samples, 0.2, 0.7);
    EXPECT_TRUE(fit.pcurve.curve.is<NurbsCurve2>());
    ASSERT_TRUE(fit.error.has_value());
    EXPECT_EQ(fit.rounds, 1u);
    expect_on_curve(samples, fit.pcurve, 0.2, 0.7, 1e-9);
}

TEST(CurveOnSurface, ExactCandidateOnAPlaneIsCutToTheSubRange) {
    const Plane plane{slanted_frame()};
    const Circle circle{Frame::from_xz(slanted_frame().origin, slanted_frame().x_dir, slanted_frame().z_dir), 1.25};
    const CurveOnSurfaceSamples samples = sampled(circle, 0.0, kFullTurn, plane);
    ASSERT_TRUE(samples.candidate.has_value());
    EXPECT_FALSE(samples.u_periodic);
    const PcurveFit fit = fitted(samples, 0.25, 0.75);
    EXPECT_TRUE(fit.pcurve.curve.is<Circle2>());
    EXPECT_FALSE(fit.error.has_value());
    EXPECT_EQ(fit.pcurve.interval, (Interval{0.25 * kFullTurn, 0.75 * kFullTurn}));
    expect_on_curve(samples, fit.pcurve, 0.25, 0.75, 1e-12);
}

TEST(CurveOnSurface, SurfacePeriodicOnlyInVIsNotUnwrapped) {
    // A surface of revolution turns in v; its circles keep the jump of v at
    // the seam.
    const SurfaceOfRevolution revolved{Line{Axis{{1, 0, -1}, {0, 0, 1}}, 1.0}, Axis{{0, 0, 0}, {0, 0, 1}}};
    const Circle circle{Frame::from_xz({0, 0, 0.5}, {std::cos(5.0), std::sin(5.0), 0}, {0, 0, 1}), 1.0};
    const CurveOnSurfaceSamples samples = sampled(circle, 0.0, kFullTurn, revolved);
    EXPECT_FALSE(samples.u_periodic);
    bool jumps = false;
    for (std::size_t j = 1; j < samples.samples.size(); ++j)
        jumps = jumps || samples.samples[j].y < samples.samples[j - 1].y - kHalfTurn;
    EXPECT_TRUE(jumps);
}

TEST(CurveOnSurface, DegeneratePeriodLeavesParametersFinite) {
    // A u period of 0 (what a closed profile with an empty domain would give)
    // made the move next to the samples and the final shift NaN.
    const Circle circle{Frame::from_xz({0, 0, 0.5}, {1, 0, 0}, {0, 0, 1}), 1.0};
    CurveOnSurfaceSamples samples = sampled(circle, 0.0, 3.0, kUnitCylinder);
    samples.u_period = 0.0;
    samples.candidate.reset();
    const auto uv = samples.uv_at(0.4);
    ASSERT_TRUE(uv.has_value());
    EXPECT_EQ(*uv, kUnitCylinder.parameters_of(samples.curve_point_at(0.4)));
    const PcurveFit fit = fitted(samples, 0.0, 1.0);
    for (const Point2& p : fit.pcurve.sample_points(8)) {
        EXPECT_TRUE(std::isfinite(p.x));
        EXPECT_TRUE(std::isfinite(p.y));
    }
    expect_on_curve(samples, fit.pcurve, 0.0, 1.0, 1e-9);
}

TEST(CurveOnSurface, BadInputEndsInAResult) {
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        Curve curve;
        double t0, t1;
        Surface surface;
    };
    const Case cases[] = {
        {"a line of length 0 on a cylinder", Line{Axis{{1, 0, 0}, {0, 0, 1}}, 0.0}, 0.0, 1.0, kUnitCylinder},
        {"a circle of radius 0 on a sphere", Circle{Frame::world(), 0.0}, 0.0, kFullTurn, kSphere},
        {"a circle of radius 0 in a plane", Circle{Frame::world(), 0.0}, 0.0, kFullTurn, Plane{Frame::world()}},
        {"a huge circle on a huge sphere", Circle{Frame::from_xz({0, 0, 0}, {1, 0, 0}, {0, 1, 1}), 1e200}, 0.0,
         kFullTurn, Sphere{Frame::world(), 1e200}},
        {"an empty range", tilted_great_circle(0.8), 1.0, 1.0, kSphere},
        {"a sphere of radius 0", Circle{Frame::world(), 1.0}, 0.0, kFullTurn, Sphere{Frame::world(), 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::within_time_limit(60s, [&] {
            const auto samples = sample_curve_on_surface(c.curve, c.t0, c.t1, c.surface, 1e-9);
            if (!samples) return;
            for (const auto& [a, b] : {std::pair{0.0, 1.0}, std::pair{0.3, 0.6}}) (void)fit_pcurve_to_samples(*samples, a, b, {});
        });
    }
}

}  // namespace
}  // namespace tolm

namespace tolm {
namespace {

// A circle of kSphere on a plane tilted by `tilt` about y that passes the
// north pole at `miss` from it (measured off the plane), starting `phase`
// round from its lowest point: its u turns by nearly a whole period over a
// short run near the pole.
Circle circle_passing_the_pole(double tilt, double miss, double phase) {
    const Vector n{std::sin(tilt), 0.0, std::cos(tilt)};
    const Vector x{std::cos(tilt), 0.0, -std::sin(tilt)}, y = n.cross(x);
    const double d = 2.0 * std::cos(tilt) - miss;
    return Circle{Frame::from_xz(Point{0, 0, 0} + n * d, x * std::cos(phase) + y * std::sin(phase), n),
                  std::sqrt(4.0 - d * d)};
}

// The refined pcurve of a circle passing close by a pole, on either side of
// it, stays within the distance tolerance. Its nodes were unwrapped to within
// half a period of their neighbours; where u turned by more than that between
// two of them, the piece between was halved to the finest pieces and kept up
// to a hundredth of the radius off the sphere, and the section was refused.
TEST(CurveOnSurface, RefinedPcurveOfACirclePassingClosePastAPole) {
    const PcurveRefinement refine{0.25e-9};
    for (const double tilt : {0.3, 0.7, 1.2, 1.357}) {
        for (const double phase : {0.0, 0.1, 0.3, 0.7}) {
            for (const double miss : {2e-2, 1e-3, -1e-3, -2e-2}) {
                SCOPED_TRACE("tilt " + std::to_string(tilt) + ", phase " + std::to_string(phase) +
                             ", the pole off the plane by " + std::to_string(miss));
                const CurveOnSurfaceSamples samples =
                    sampled(circle_passing_the_pole(tilt, miss, phase), 0.0, kFullTurn, kSphere);
                auto fit = fit_pcurve_to_samples(samples, 0.0, 1.0, {}, refine);
                ASSERT_TRUE(fit.has_value());
                ASSERT_TRUE(fit->error.has_value());
                EXPECT_LE(*fit->error, 1e-9);
                expect_on_curve(samples, fit->pcurve, 0.0, 1.0, 1e-9);
            }
        }
    }
}

}  // namespace
}  // namespace tolm
