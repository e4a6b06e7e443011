/*
 * Skins surfaces through lists of section curves and checks the refusals, the v parameters derived
 * from chord lengths and the interpolation itself. section() builds rational cubics that differ in
 * height and x scale, so a test can change the spacing and still have compatible degrees, counts
 * and knots. skinning_parameters gives one v value per section, and evaluating the surface at that
 * value must return the section. In the net the first index runs along a section (u) and the
 * second counts the sections (v).
 */
#include "tolm/geometry/dim3/nurbs/skinning.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "geometry/dim3/nurbs/curve_fixtures.h"
#include "tolm/geometry/dim3/nurbs/surface.h"

namespace tolm {
namespace {

using E = NurbsError;
using testing::make_curve;

// A rational cubic section of 5 control points at height z, scaled by s.
NurbsCurve section(double z, double s = 1.0, std::vector<double> knots = {0, 0, 0, 0, 0.4, 1, 1, 1, 1}) {
    return make_curve(3, {{0, 0, z}, {s, 1, z}, {2 * s, -1, z}, {3 * s, 0.5, z}, {4 * s, 0, z}},
                      {1, 0.7, 1.4, 0.9, 1}, std::move(knots));
}

TEST(Skinning, RefusedSections) {
    const NurbsCurve s0 = section(0), s1 = section(1, 1.2), s2 = section(2, 0.8);
    const NurbsCurve quadratic = make_curve(2, {{0, 0, 3}, {1, 1, 3}, {2, 0, 3}, {3, 1, 3}, {4, 0, 3}},
                                            {0, 0, 0, 0.3, 0.6, 1, 1, 1});
    const NurbsCurve four_points = make_curve(3, {{0, 0, 3}, {1, 1, 3}, {2, 0, 3}, {3, 1, 3}}, {0, 0, 0, 0, 1, 1, 1, 1});
    // An interior knot 1e-6 away must count as different, while the last test accepts a shift of
    // 5e-10.
    const NurbsCurve other_knots = section(3, 1.0, {0, 0, 0, 0, 0.4 + 1e-6, 1, 1, 1, 1});
    struct Case {
        std::vector<NurbsCurve> sections;
        std::size_t degree;
        std::string message;
    };
    // Whole messages are compared, so the section indices and counts in them are pinned too. Two
    // coincident sections give no chord length at all; with s0, s0, s1 the total is positive, but
    // the first two sections would share parameter 0.
    const Case cases[] = {
        {{s0}, 1, "skinning needs at least 2 sections, got 1"},
        {{}, 1, "skinning needs at least 2 sections, got 0"},
        {{s0, s1, s2}, 3, "v-degree 3 needs at least 3 + 1 sections, got 3"},
        {{s0, s1}, 5, "v-degree 5 needs at least 5 + 1 sections, got 2"},
        {{s0, s1}, 0, "NURBS degree must be >= 1"},
        {{s0, s1, quadratic}, 1, "section 2 is not compatible with section 0: degrees differ"},
        {{s0, four_points, s2}, 1, "section 1 is not compatible with section 0: control point counts differ"},
        {{s0, s1, s2, other_knots}, 2, "section 3 is not compatible with section 0: knot vectors differ"},
        {{s0, s0}, 1, "interpolation samples have no measurable extent"},
        {{s0, s0, s1}, 2, "interpolation parameters must be strictly increasing"},
    };
    for (const auto& c : cases) {
        const auto got = NurbsSurface::skin(c.sections, c.degree);
        ASSERT_FALSE(got.has_value()) << c.message;
        EXPECT_EQ(got.error().to_string(), c.message);
    }
}

TEST(Skinning, TwoSectionsMakeARuledSurface) {
    const NurbsCurve a = section(0), b = section(2, 1.5);
    const auto s = NurbsSurface::skin(std::vector{a, b}, 1);
    ASSERT_TRUE(s.has_value()) << s.error().diagnostic_text();
    EXPECT_EQ(s->knots_v.as_vector(), (std::vector<double>{0, 0, 1, 1}));
    EXPECT_EQ(s->knots_u, a.knots);
    EXPECT_EQ(s->degree_u, 3u);
    EXPECT_EQ(s->degree_v, 1u);
    ASSERT_EQ(s->control_points.nu, 5u);
    ASSERT_EQ(s->control_points.nv, 2u);
    for (std::size_t j = 0; j < 5; ++j) {
        // Equality is exact because at v-degree 1 the two sections are themselves the rows of the
        // net, so nothing is solved and weights are carried over with the points.
        EXPECT_EQ(s->control_points.point(j, 0), a.control_points[j]);
        EXPECT_EQ(s->control_points.point(j, 1), b.control_points[j]);
    }
}

TEST(Skinning, ChordLengthParameters) {
    // The middle section halfway between the others in every column.
    const std::vector<NurbsCurve> even{section(0), section(1), section(2)};
    EXPECT_EQ(*skinning_parameters(even), (std::vector<double>{0, 0.5, 1}));
    const auto s = NurbsSurface::skin(even, 1);
    ASSERT_TRUE(s.has_value());
    // At v-degree 1 the interior knot is the middle section's own parameter.
    EXPECT_EQ(s->knots_v.as_vector(), (std::vector<double>{0, 0, 0.5, 1, 1}));
    // Uneven steps: a quarter of the way, in every column.
    const std::vector<NurbsCurve> uneven{section(0), section(1), section(4)};
    // Heights 0, 1 and 4 move each column by 1 and then by 3, and 1 / 4 gives 0.25.
    EXPECT_EQ(*skinning_parameters(uneven), (std::vector<double>{0, 0.25, 1}));
}

TEST(Skinning, SectionsBecomeIsoCurves) {
    const std::vector<NurbsCurve> sections{section(0), section(1, 1.3), section(1.5, 0.7), section(3, 1.1),
                                           section(3.5, 0.9)};
    // The parameters come from the sections alone, so one list serves all four degrees below.
    const std::vector<double> v = *skinning_parameters(sections);
    // Five sections allow v-degrees up to 4. At 4 there is no interior v knot left, and one
    // polynomial piece has to pass through all five.
    for (std::size_t degree : {1, 2, 3, 4}) {
        SCOPED_TRACE(degree);
        const auto s = NurbsSurface::skin(sections, degree);
        ASSERT_TRUE(s.has_value()) << s.error().diagnostic_text();
        EXPECT_EQ(s->v_domain(), (std::pair<double, double>{0, 1}));
        for (std::size_t k = 0; k < sections.size(); ++k)
            for (double u : testing::samples(0, 1, 11))
                testing::expect_near(s->point_at(u, v[k]), sections[k].point_at(u), 1e-11);
    }
}

TEST(Skinning, AnApexColumnIsLeftOutAndReproduced) {
    // Every section starts at the apex (0, 0, 5); the other columns move.
    auto with_apex = [](double z, double s) {
        // The first control point ignores z and s, so column 0 has zero chord length and no ratios
        // of its own to average.
        return make_curve(2, {{0, 0, 5}, {s, 1, z}, {2 * s, 0, z}}, {0, 0, 0, 1, 1, 1});
    };
    const std::vector<NurbsCurve> sections{with_apex(0, 1), with_apex(1, 1), with_apex(3, 1)};
    // Columns 1 and 2 move 1 then 2 more: the apex would pull the mean to 0.
    EXPECT_EQ(*skinning_parameters(sections), (std::vector<double>{0, 1.0 / 3.0, 1}));
    const auto s = NurbsSurface::skin(sections, 2);
    ASSERT_TRUE(s.has_value());
    // The apex column must still be present in the net, with all three of its points at the apex;
    // that collapses the edge u = 0 to one point for every v.
    for (std::size_t j = 0; j < 3; ++j) testing::expect_near(s->control_points.point(0, j).projected(), {0, 0, 5});
    for (double v : testing::samples(0, 1, 7)) testing::expect_near(s->point_at(0, v), {0, 0, 5});
}

TEST(Skinning, KnotsWithinTheToleranceAndWeights) {
    // Section 1's interior knot is 5e-10 off: accepted, section 0's knots used.
    const std::vector<NurbsCurve> sections{section(0), section(1, 1.0, {0, 0, 0, 0, 0.4 + 5e-10, 1, 1, 1, 1}),
                                           section(2)};
    const auto s = NurbsSurface::skin(sections, 2);
    ASSERT_TRUE(s.has_value()) << s.error().diagnostic_text();
    // The sections' knots are within tolerance but not equal, so this exact comparison tells
    // section 0's vector from section 1's or a mean of them.
    EXPECT_EQ(s->knots_u, sections[0].knots);
    // Column 0 has weight 1 in every section: exactly 1 on the surface; column
    // 1 has 0.7 throughout: kept, not solved.
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(s->control_points.point(0, k).w, 1.0);
        EXPECT_EQ(s->control_points.point(1, k).w, 0.7);
    }
}

}  // namespace
}  // namespace tolm
