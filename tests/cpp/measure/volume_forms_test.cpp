// The closed-form inner integrals of the volume density against the
// quadrature they stand in for: the 8-point rule on every quarter turn of u
// (every piece of the inner cut list) over the surface's own partials.
#include "tolm/measure/volume_forms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "special_values.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/measure/cuts.h"
#include "tolm/measure/green.h"
#include "tolm/measure/quadrature.h"

namespace tolm {
namespace {

double rule_integral(const Surface& surface, double base_u, double x0, double u, double v) {
    const auto cuts = inner_cut_list(surface, base_u, u);
    EXPECT_TRUE(cuts.has_value());
    const auto value = gauss_legendre_8_over<1>(
        [&](double s) -> std::optional<IntegrandValue<1>> {
            const SurfaceDerivatives d = surface.partial_derivatives(s, v);
            return IntegrandValue<1>{(d.point.x - x0) * d.du.cross(d.dv).x};
        },
        *cuts);
    return (*value)[0];
}

Frame tilted_volume_frame(double scale) {
    return *Frame::try_new(Point{0.3 * scale, -0.2 * scale, 0.7 * scale}, Vector{0.6, 0.8, 0.0}, Vector{-0.48, 0.36, 0.8});
}

TEST(VolumeInnerForm, MatchesTheRuleOnEverySurfaceItTakes) {
    for (const double scale : {1e-3, 1.0, 1e4}) {
        struct Case {
            std::string name;
            Surface surface;
            // A v inside the surface's usual range, in its units.
            double v;
        };
        const Frame f = tilted_volume_frame(scale);
        const std::vector<Case> cases = {
            {"plane", Plane{f}, 0.4 * scale},
            {"world plane", Plane{Frame::world()}, -0.7 * scale},
            {"cylinder", Cylinder{f, 2.0 * scale}, 0.5 * scale},
            {"sphere", Sphere{f, 1.5 * scale}, 0.6},
            {"sphere below its equator", Sphere{Frame::world(), 1.5 * scale}, -1.2},
            {"cone", Cone{f, 1.0 * scale, 0.4}, 0.8 * scale},
            {"cone past its apex", Cone{f, 1.0 * scale, 0.4}, -4.0 * scale},
            {"torus", Torus{f, 3.0 * scale, 1.0 * scale}, 2.5},
        };
        for (const Case& c : cases) {
            const double x0 = -0.25 * scale;
            const double base_u = c.surface.is<Plane>() ? -0.5 * scale : 0.3;
            const auto form = VolumeInnerForm::of(c.surface, base_u, x0);
            ASSERT_TRUE(form.has_value()) << c.name;
            // Forwards, backwards past base_u, over several turns, and base_u
            // itself.
            const double angular[] = {1.1, -0.9, 0.3 + 5.0 * kPi, 0.3};
            const double straight[] = {1.1 * scale, -2.0 * scale, 7.0 * scale, -0.5 * scale};
            for (int i = 0; i < 4; ++i) {
                const double u = c.surface.is<Plane>() ? straight[i] : angular[i];
                const auto value = form->integral(u, c.v);
                ASSERT_TRUE(value.has_value()) << c.name;
                const double expected = rule_integral(c.surface, base_u, x0, u, c.v);
                const double size = 100.0 * scale * scale * scale;
                EXPECT_NEAR(*value, expected, 1e-13 * size) << c.name << " at scale " << scale << ", u = " << u;
            }
        }
    }
}

TEST(VolumeInnerForm, RefusesWhereTheRuleHasNoCutList) {
    const Surface sphere = Sphere{Frame::world(), 1.0};
    const auto form = VolumeInnerForm::of(sphere, 0.0, 0.0);
    ASSERT_TRUE(form.has_value());
    for (const double u : {kInf, -kInf, kNaN, 1e300}) {
        EXPECT_FALSE(inner_cut_list(sphere, 0.0, u).has_value()) << u;
        EXPECT_FALSE(form->integral(u, 0.2).has_value()) << u;
    }
    // A plane has no breaks: far out its integral is only large.
    const auto plane = VolumeInnerForm::of(Plane{Frame::world()}, 0.0, 0.0);
    ASSERT_TRUE(plane.has_value());
    EXPECT_TRUE(plane->integral(1e100, 0.0).has_value());

    EXPECT_FALSE(VolumeInnerForm::of(sphere, kNaN, 0.0).has_value());
    const Surface ruled = RuledSurface{Helix{Frame::world(), 1.0, 0.5}, {0, 0, 1}};
    EXPECT_FALSE(VolumeInnerForm::of(ruled, 0.0, 0.0).has_value());
}

// The fixed rule's line integrand takes the closed form; the adaptive one
// still integrates the density and must agree with it.
TEST(VolumeInnerForm, GivesTheLineIntegrandOfTheAdaptiveRule) {
    const Surface torus = Torus{tilted_volume_frame(1.0), 3.0, 1.0};
    const auto circle = Circle2{{1.0, 0.5}, {1.0, 0.0}, {0.0, 1.0}, 0.4};
    const MeasureDomain d =
        MeasureDomain::from_spans({BoundarySpan::Pcurve{TrimmedCurve2{circle, {0.0, 2.0 * kPi}}, {}}}, torus, 0.6);
    const MeasureFrame frame{{0.5, 0.0, 0.0}, 4.0};
    LineIntegral fixed(d, kFixedInnerRule, frame);
    LineIntegral adaptive(d, kAdaptiveInnerRule, frame);
    for (const double x : {0.0, 0.1, 0.37, 0.5, 0.8, 1.0}) {
        const auto a = volume_line_integrand(fixed, x);
        const auto b = volume_line_integrand(adaptive, x);
        ASSERT_TRUE(a.has_value() && b.has_value()) << x;
        EXPECT_NEAR(*a, *b, 1e-11) << x;
    }
    EXPECT_EQ(fixed.surface_evaluations(), 0u);
}

}  // namespace
}  // namespace tolm
