/*
 * Holds the fast sampling routines against slower references: the standard library's sine, cosine
 * and atan2, and the point_at, parameters_of and is_pole of the curves and surfaces themselves.
 * Angles come first, then curve points, then surface points, inversion and poles. Curves and
 * surfaces are built on a tilted frame at three scales, and the allowed error grows with the
 * scale. Work that comes in blocks is fed to one AngleRun or SurfaceSamples object in order, so
 * whatever it carries from block to block is tested too.
 */
#include "tolm/exchange/step/convert/samples.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace tolm {
namespace step_samples_test {
namespace {

constexpr double kPi = std::numbers::pi;
// A few units in the last place of values of size 1.
constexpr double kRounding = 8 * std::numeric_limits<double>::epsilon();

// A tilted frame at an offset, so that no coordinate is trivially 0 or 1.
Frame tilted(double scale) {
    // Both vectors have length 3 before the division, as 1 + 4 + 4 = 9, and their dot product is 2
    // - 4 + 2 = 0. That meets the demand for unit, perpendicular axes without normalising. Only
    // the origin grows with the scale.
    const Vector z = Vector{1, 2, 2} * (1.0 / 3.0);
    const Vector x = Vector{2, -2, 1} * (1.0 / 3.0);
    return Frame::from_unit_xz({0.3 * scale, -1.1 * scale, 2.5 * scale}, UnitVector{x}, UnitVector{z});
}

TEST(StepSamples, AngleRunsMatchTheDirectValues) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        double first, step;
        // Added to every third angle: a run whose angles stray from it.
        double stray = 0.0;
    } cases[] = {
        {"a quarter turn in 64 steps", 0.25, kPi / 128},
        {"backwards across zero", 1.0, -3.0 / 64},
        {"a constant angle", 2.0, 0.0},
        {"angles far from the run", 0.5, 0.01, 1e-3},
        {"tiny steps", -4.0, 1e-12},
        {"large angles are taken directly", 5e3, 0.1},
        {"a step too large to add", 0.0, 500.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> x;
        // With a stray of 1e-3, the angles at i = 1, 4, 7 and so on leave the even spacing that
        // the run is told about. The results must follow the angles given, not the step.
        for (int i = 0; i <= 64; ++i) x.push_back(c.first + i * c.step + (i % 3 == 1 ? c.stray : 0.0));
        // The run knows the step alone; where it starts can only come from the angles passed to
        // fill.
        AngleRun run(c.step);
        std::vector<CosSin> out(x.size());
        for (std::size_t first = 0; first < x.size(); first += AngleRun::kBlock) {
            // The last block takes what is left of the 65 angles.
            const std::size_t n = std::min(AngleRun::kBlock, x.size() - first);
            run.fill(std::span<const double>(x).subspan(first, n), std::span(out).subspan(first, n));
        }
        for (std::size_t i = 0; i < x.size(); ++i) {
            EXPECT_NEAR(out[i].cos, std::cos(x[i]), kRounding) << i;
            EXPECT_NEAR(out[i].sin, std::sin(x[i]), kRounding) << i;
        }
    }
    // A repeated angle gives the same values; NaN stays NaN.
    AngleRun run(0.1);
    const std::array<double, 3> repeated = {0.7, 0.7, nan};
    std::array<CosSin, 3> out;
    // These angles do not advance by the 0.1 announced above, so a run that merely kept adding its
    // step would get the second one wrong.
    run.fill(repeated, out);
    EXPECT_EQ(out[0].cos, out[1].cos);
    EXPECT_EQ(out[0].sin, std::sin(0.7));
    EXPECT_TRUE(std::isnan(out[2].cos) && std::isnan(out[2].sin));
}

// The distance between two doubles in units in the last place.
double ulps_apart(double a, double b) {
    // Also covers 0.0 against -0.0, which compare equal; their signs need a check of their own.
    if (a == b) return 0.0;
    // The unit is the gap from |b| to the next larger double. The target 4π lies above every
    // result of atan2, so nextafter steps upward. For b = 1 the gap is 2^-52, and a = 1 + 2^-51 is
    // 2 units away.
    return std::fabs(a - b) / std::max(std::numeric_limits<double>::denorm_min(),
                                       std::nextafter(std::fabs(b), kPi * 4) - std::fabs(b));
}

TEST(StepSamples, PolarAnglesAreTheLibrarysToRounding) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Every special case goes to the library and matches it bit for bit.
    const double special[][2] = {{0.0, 0.0},  {-0.0, 0.0}, {0.0, -0.0}, {-0.0, -0.0}, {0.0, -1.0},  {-0.0, -1.0},
                                 {1.0, inf},  {-1.0, -inf}, {inf, inf},  {nan, 1.0},   {1.0, nan},   {1e-300, 1e300},
                                 {-1e-300, -1e300}, {5e-324, 1.0}, {1e308, 1e-308}};
    for (const auto& yx : special) {
        const double expected = std::atan2(yx[0], yx[1]);
        const double got = polar_angle(yx[0], yx[1]);
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(got));
        } else {
            EXPECT_EQ(got, expected) << yx[0] << " " << yx[1];
            // EXPECT_EQ takes -0.0 and 0.0 as the same, so the sign is compared separately.
            EXPECT_EQ(std::signbit(got), std::signbit(expected));
        }
    }
    // Every direction, every eighth boundary and both sides of the axes.
    double worst = 0.0;
    for (int i = 0; i < 200000; ++i) {
        // The half step puts the samples at the middle of their intervals, so none is aimed
        // exactly at an axis; the special values above and the loop below cover those.
        const double angle = -kPi + 2 * kPi * (i + 0.5) / 200000;
        for (const double r : {1e-3, 1.0, 7e4}) {
            const double y = r * std::sin(angle), x = r * std::cos(angle);
            worst = std::max(worst, ulps_apart(polar_angle(y, x), std::atan2(y, x)));
        }
    }
    for (int k = 0; k <= 16; ++k) {
        for (const double nudge : {-1e-12, 0.0, 1e-12}) {
            // The ratio of the smaller to the larger coordinate, in sixteenths. The nudge reaches
            // just past the axis at k = 0 and just past the diagonal at k = 16.
            const double t = k / 16.0 + nudge;
            for (const double sx : {1.0, -1.0}) {
                for (const double sy : {1.0, -1.0}) {
                    // This call has |x| = 1 and the next |y| = 1; with both signs of each they
                    // reach all eight octants.
                    worst = std::max(worst, ulps_apart(polar_angle(sy * t, sx), std::atan2(sy * t, sx)));
                    worst = std::max(worst, ulps_apart(polar_angle(sy, sx * t), std::atan2(sy, sx * t)));
                }
            }
        }
    }
    EXPECT_LE(worst, 2.0);
}

// The largest distance between the samples and the curve's own points, over
// the size of the curve.
double curve_gap(const TrimmedCurve& curve, std::size_t steps, double size) {
    std::vector<Point> points(steps + 1);
    curve_points_at_fractions(curve, steps, points);
    double gap = 0.0;
    const double a = curve.interval.start, b = curve.interval.end;
    for (std::size_t i = 0; i <= steps; ++i) {
        const double s = i == steps ? 1.0 : static_cast<double>(i) / static_cast<double>(steps);
        const double d = points[i].distance_to(curve.curve.point_at(a + s * (b - a)));
        // std::max(gap, NaN) would return gap and hide a broken sample, so a NaN distance counts
        // as infinite.
        gap = std::isnan(d) ? std::numeric_limits<double>::infinity() : std::max(gap, d);
    }
    // Dividing by the size lets one bound serve scales from 1e-3 to 1e4.
    return gap / size;
}

TEST(StepSamples, CurvePointsAreTheCurvesOwn) {
    for (const double scale : {1e-3, 1.0, 1e4}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        const Frame f = tilted(scale);
        // The conversion is repeated for each scale because the case table below moves the result
        // out.
        auto nurbs = Curve(Circle{f, scale}).to_nurbs();
        ASSERT_TRUE(nurbs.has_value());
        const struct {
            const char* name;
            TrimmedCurve curve;
            std::size_t steps;
        } cases[] = {
            {"line", {Line{Axis{f.origin, f.x_dir}, 2.0 * scale}, {-1.5, 0.25}}, 64},
            {"circle, full turn", {Circle{f, scale}, {0.0, 2 * kPi}}, 64},
            {"circle, against it past a turn", {Circle{f, 3 * scale}, {7.0, -0.5}}, 128},
            {"circle, a point", {Circle{f, scale}, {0.5, 0.5}}, 16},
            {"ellipse", {Ellipse{f, 2 * scale, 0.5 * scale}, {-1.0, 2.5}}, 32},
            {"NURBS", {Curve(std::move(*nurbs)), {0.5, 5.0}}, 64},
            {"more samples than a block holds on the stack", {Circle{f, scale}, {0.0, 1.0}}, 300},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // The gap is divided by the scale, not by the curve's own radius, so the circle of
            // radius 3 * scale is held to a tighter relative bound.
            EXPECT_LE(curve_gap(c.curve, c.steps, scale), kRounding);
        }
    }
}

// Every fourth point, taken alone, is the run's to the bit; points stepped
// along a circle or an ellipse stay within their noise of the run's, which is
// far below the curve's size. Equal parameters in a row, and curves that are
// neither, are left to the run.
TEST(StepSamples, StridedAndSteppedCurvePoints) {
    for (const double scale : {1e-3, 1.0, 1e4}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        const Frame f = tilted(scale);
        const struct {
            const char* name;
            TrimmedCurve curve;
            bool stepped;
        } cases[] = {
            {"line", {Line{Axis{f.origin, f.x_dir}, 2.0 * scale}, {-1.5, 0.25}}, false},
            {"circle, full turn", {Circle{f, scale}, {0.0, 2 * kPi}}, true},
            {"circle, against it past a turn", {Circle{f, 3 * scale}, {7.0, -0.5}}, true},
            {"circle, far round", {Circle{f, scale}, {900.0, 905.0}}, true},
            {"circle, beyond the run's angles", {Circle{f, scale}, {2e3, 2e3 + 1.0}}, false},
            {"ellipse", {Ellipse{f, 2 * scale, 0.5 * scale}, {-1.0, 2.5}}, true},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            std::array<Point, 65> run;
            curve_points_at_fractions(c.curve, 64, run);
            std::array<Point, 17> strided;
            // A stride of 4 over 64 steps gives 64 / 4 + 1 = 17 points, both ends included; the
            // last one is run[64].
            ASSERT_TRUE(curve_points_at_stride(c.curve, 64, 4, strided));
            for (std::size_t i = 0; i < strided.size(); ++i) {
                EXPECT_TRUE(strided[i] == run[4 * i]) << i;
                // Equality of points cannot tell a zero x from a negative zero.
                EXPECT_EQ(std::signbit(strided[i].x), std::signbit(run[4 * i].x)) << i;
            }
            std::array<Point, 65> stepped;
            // A negative start makes a forgotten result show: no distance is at most -1, so the
            // check of the stepped points would fail.
            double noise = -1.0;
            EXPECT_EQ(curve_points_stepped(c.curve, 64, stepped, noise), c.stepped);
            // A refused curve has no stepped points or noise to judge.
            if (!c.stepped) continue;
            EXPECT_LE(noise, 1e-8 * scale);
            for (std::size_t i = 0; i < stepped.size(); ++i) EXPECT_LE(stepped[i].distance_to(run[i]), noise) << i;
        }
    }
    // Start and end coincide, so all parameters are equal and the strided call must decline.
    const TrimmedCurve point{Circle{Frame::world(), 1.0}, {0.5, 0.5}};
    std::array<Point, 17> strided;
    EXPECT_FALSE(curve_points_at_stride(point, 64, 4, strided));
}

// Rounding of a point's coordinates: lengths along a cylinder or cone and a
// plane's parameters are not scaled with the surface.
double within_rounding(const Point& p, double scale) { return 16 * kRounding * (scale + p.distance_to(Point{})); }

TEST(StepSamples, SurfacePointsArePointAtAndPolesAreTheSurfaces) {
    for (const double scale : {1e-3, 1.0, 1e4}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        const Frame f = tilted(scale);
        const struct {
            const char* name;
            Surface surface;
        } cases[] = {
            {"plane", Plane{f}},
            {"cylinder", Cylinder{f, scale}},
            {"sphere", Sphere{f, 2 * scale}},
            {"cone", Cone{f, scale, 0.4}},
            {"torus", Torus{f, 3 * scale, scale}},
            {"revolution", SurfaceOfRevolution{Curve(Line{Axis{f.origin + f.x_dir * scale, f.z_dir}, scale}),
                                               Axis{f.origin, f.z_dir}}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // One object serves all the checks on this surface, so nothing kept from the runs may
            // disturb the single points, inversions and pole tests that follow.
            SurfaceSamples samples(c.surface);
            // Segments in (u, v) as the straight pcurves walk them: along u,
            // along v, across both and standing still; then single points.
            const struct {
                Point2 first, last;
            } segments[] = {
                {{0.1, -0.4}, {6.0, -0.4}}, {{2.0, -1.5}, {2.0, 1.5}}, {{-1.0, 1.2}, {7.0, -1.3}}, {{0.3, 0.3}, {0.3, 0.3}}};
            for (const auto& segment : segments) {
                const Vector2 span = segment.last - segment.first;
                // Gives the change in u and v per sample, and must come before the blocks of that
                // segment. The last segment stands still, with both steps zero.
                samples.start_run(span.x / 64, span.y / 64);
                std::array<Point2, AngleRun::kBlock> uv;
                std::array<Point, AngleRun::kBlock> out;
                for (std::size_t first = 0; first <= 64; first += AngleRun::kBlock) {
                    const std::size_t n = std::min<std::size_t>(AngleRun::kBlock, 65 - first);
                    // The fraction uses the index within the whole segment, not within the block,
                    // so consecutive blocks join without a jump.
                    for (std::size_t k = 0; k < n; ++k) uv[k] = segment.first + span * ((first + k) / 64.0);
                    samples.run_points(std::span(uv).first(n), std::span(out).first(n));
                    for (std::size_t k = 0; k < n; ++k) {
                        const Point expected = c.surface.point_at(uv[k].x, uv[k].y);
                        // The tolerance is 128 epsilon, about 2.8e-14, times the scale plus the
                        // distance from the origin. At scale 1e-3 a plane point 6 away is allowed
                        // about 1.7e-13; the scale alone would allow under 3e-17.
                        EXPECT_LE(out[k].distance_to(expected), within_rounding(expected, scale));
                    }
                }
            }
            // The same point is asked for twice running and then a different one, so a remembered
            // parameter must be both reusable and replaceable.
            for (const Point2 uv : {Point2{0.0, 0.0}, Point2{1.0, 0.0}, Point2{1.0, 0.0}, Point2{-2.0, 3.0}}) {
                const Point expected = c.surface.point_at(uv.x, uv.y);
                EXPECT_LE(samples.point_at(uv.x, uv.y).distance_to(expected), within_rounding(expected, scale));
            }
            // Inversion: off the surface, near its seam on both sides, near a pole.
            for (const Point2 uv : {Point2{0.7, 0.2}, Point2{1e-17, 0.3}, Point2{-1e-17, 0.3}, Point2{0.0, -0.5},
                                    Point2{3.0, 1.5707963}, Point2{4.0, -2.5}}) {
                // The shift can change the parameters, so the result is compared with the
                // surface's own inversion and not with uv. The v of 1.5707963 stops about 2.7e-8
                // short of π/2.
                const Point p = c.surface.point_at(uv.x, uv.y) + f.z_dir * (0.01 * scale);
                const auto expected = c.surface.parameters_of(p);
                const auto got = samples.parameters_of(p);
                ASSERT_TRUE(expected.has_value() && got.has_value());
                // The bound is absolute for small parameters and relative for large ones.
                EXPECT_NEAR(got->x, expected->x, kRounding * (1 + std::fabs(expected->x))) << uv.x << " " << uv.y;
                EXPECT_NEAR(got->y, expected->y, kRounding * (1 + std::fabs(expected->y))) << uv.x << " " << uv.y;
            }
            // Poles: near a sphere's, at and beside a cone's apex (v = −r/sin α).
            const double apex = -scale / std::sin(0.4);
            // All surfaces get the same list, even where a value is no pole of theirs: the two
            // answers must agree, whether yes or no, and for NaN as well.
            for (const double v : {0.0, kPi / 2, -kPi / 2, kPi / 2 - 1e-6, kPi / 2 - 1e-10, kPi / 2 - 2e-9, apex,
                                   apex + 1e-9, apex + 1e-6, std::numeric_limits<double>::quiet_NaN()}) {
                EXPECT_EQ(samples.is_pole(1.0, v), c.surface.is_pole(1.0, v)) << v;
            }
        }
    }
}

}  // namespace
}  // namespace step_samples_test
}  // namespace tolm
