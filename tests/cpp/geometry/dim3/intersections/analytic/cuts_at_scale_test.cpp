// Plane cuts of cylinders and spheres at sizes 1e-3 to 1e4 and through
// poles: every returned point lies on both surfaces, every piece's pcurves
// carry it on both, and no piece is reported fitted when it is not.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "geometry/dim3/intersections/scaled_options.h"
#include "tolm/geometry/dim3/intersections/analytic/surface_surface.h"

namespace tolm {
namespace {

using testing::distance_to_surface;
using testing::kScales;
using testing::options_at_scale;

// The pieces of a cut, checked on both surfaces: the curve at 65 fractions
// of each piece (through the pcurves too), and the entries sampled from it.
void expect_cut_on_both(const std::expected<SurfaceIntersection, IntersectionError>& cut, const Surface& first,
                        const Surface& second, const IntersectionOptions& o, std::size_t pieces) {
    ASSERT_TRUE(cut.has_value());
    const auto* curves = cut->get_if<SurfaceIntersection::Curves>();
    ASSERT_NE(curves, nullptr);
    EXPECT_EQ(curves->branches.size(), pieces);
    const double tol = o.distance_tolerance;
    for (const AnalyticBranch& b : curves->branches) {
        const auto [t0, t1] = b.curve.interval;
        for (int k = 0; k <= 64; ++k) {
            const double s = k / 64.0;
            const Point p = b.curve.curve.point_at(t0 + (t1 - t0) * s);
            EXPECT_LE(distance_to_surface(first, p), tol) << "curve off the first surface at " << s;
            EXPECT_LE(distance_to_surface(second, p), tol) << "curve off the second surface at " << s;
            // Fitted pcurves answer to the fit tolerance, exact ones to the
            // distance tolerance.
            const Point2 uv1 = b.pcurve1.point_at_fraction(s);
            const Point2 uv2 = b.pcurve2.point_at_fraction(s);
            const double fit = std::fmax(tol, b.fit_error.value_or(0.0));
            EXPECT_LE(fit, o.fit_tolerance);
            EXPECT_LE(first.point_at(uv1.x, uv1.y).distance_to(p), 1.01 * fit) << "first pcurve at " << s;
            EXPECT_LE(second.point_at(uv2.x, uv2.y).distance_to(p), 1.01 * fit) << "second pcurve at " << s;
        }
    }
    const BranchList list = sample_analytic_branch(*cut, first, second, tol, o.fit_tolerance);
    EXPECT_FALSE(list.issues.has_value());
    for (const BranchListEntry& e : list.entries) {
        const auto* branch = std::get_if<IntersectionBranch>(&e.value);
        ASSERT_NE(branch, nullptr);
        EXPECT_TRUE(branch->accepted);
        for (const BranchPoint& p : branch->points) {
            EXPECT_LE(distance_to_surface(first, p.point), tol);
            EXPECT_LE(distance_to_surface(second, p.point), tol);
        }
    }
}

TEST(IntersectPlaneCylinder, NearlyPerpendicularPlanesAtEveryScale) {
    // Radius 1 on the world frame, the plane through (0, 0, 0.5) tilted by a
    // about y: tilts up to the angle tolerance give the circle, larger ones
    // the ellipse, and either way the answer lies in the plane.
    const double tilts[] = {0.0, 1e-9, 1e-8, 1e-6, 1e-5, 1e-4, 1e-3};
    for (const double s : kScales)
        for (const double a : tilts) {
            SCOPED_TRACE(::testing::Message() << "scale " << s << ", tilt " << a);
            const IntersectionOptions o = options_at_scale(s);
            const Plane plane{Frame::from_xz({0, 0, 0.5 * s}, {std::cos(a), 0, -std::sin(a)},
                                             {std::sin(a), 0, std::cos(a)})};
            const Cylinder cylinder{Frame::world(), s};
            const auto cut = intersect_plane_cylinder(plane, cylinder, false, o);
            expect_cut_on_both(cut, Surface(plane), Surface(cylinder), o, 1);
            if (cut && a * s <= o.distance_tolerance / 2.0) {
                const auto& b = cut->get_if<SurfaceIntersection::Curves>()->branches;
                ASSERT_FALSE(b.empty());
                EXPECT_TRUE(b.front().curve.curve.is<Circle>());
            }
        }
}

TEST(BuildAnalyticBranch, PiecesEndingAtAPoleAtEveryScale) {
    // Sphere of radius 2: the plane through the pole (0, 0, 2) at 45° cuts a
    // circle through that pole, split there; the plane x = 0 cuts the
    // meridian through both poles, split at each. The pcurves of each piece
    // follow the curve into the pole, within the distance tolerance.
    struct Case {
        const char* name;
        Point through;
        Vector normal;
        std::size_t pieces;
    };
    const double h = std::sqrt(0.5);
    const Case cases[] = {
        {"circle through one pole", {0, 0, 2}, {h, 0, h}, 2},
        {"meridian", {0, 0, 0}, {1, 0, 0}, 3},
    };
    for (const double s : {1e-3, 1.0, 100.0, 1000.0, 1e4})
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << " at scale " << s);
            const IntersectionOptions o = options_at_scale(s);
            const Sphere sphere{Frame::world(), 2.0 * s};
            const Plane plane{Frame::from_xz({c.through.x * s, c.through.y * s, c.through.z * s}, {0, 1, 0}, c.normal)};
            const auto cut = intersect_plane_sphere(plane, sphere, false, o);
            expect_cut_on_both(cut, Surface(plane), Surface(sphere), o, c.pieces);
            if (!cut) continue;
            // The sphere's pcurve runs into each pole it ends at without
            // turning: its u there is the limit along the curve, not the
            // inversion's arbitrary choice.
            for (const AnalyticBranch& b : cut->get_if<SurfaceIntersection::Curves>()->branches) {
                // The curve is exact, so its pcurves are fitted to the
                // distance tolerance, not just the fit tolerance.
                EXPECT_LE(b.fit_error.value_or(0.0), o.distance_tolerance);
                const auto [t0, t1] = b.curve.interval;
                for (int k = 0; k <= 256; ++k) {
                    const double f = k / 256.0;
                    const Point p = b.curve.curve.point_at(t0 + (t1 - t0) * f);
                    const Point2 uv = b.pcurve2.point_at_fraction(f);
                    EXPECT_LE(Surface(sphere).point_at(uv.x, uv.y).distance_to(p), o.distance_tolerance)
                        << "sphere pcurve at " << f;
                }
                for (const double end : {0.0, 1.0}) {
                    const Point2 at = b.pcurve2.point_at_fraction(end);
                    if (std::fabs(std::fabs(at.y) - std::numbers::pi / 2.0) > 1e-6) continue;
                    const Point2 near = b.pcurve2.point_at_fraction(end == 0.0 ? 0.002 : 0.998);
                    EXPECT_NEAR(at.x, near.x, 0.01) << "u at the pole end " << end;
                }
            }
        }
}

}  // namespace
}  // namespace tolm
