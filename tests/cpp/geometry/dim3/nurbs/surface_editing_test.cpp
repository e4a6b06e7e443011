/*
 * Inserts knots into NURBS surfaces, splits them, cuts them into Bezier patches and clamps them,
 * checking that the shape survives. Insertion changes a surface in place, so those tests work on a
 * copy; the other operations return new surfaces. Results keep the original parametrization, which
 * lets expect_same_shape evaluate both surfaces at the same (u, v) over the result's domain, while
 * knots and net sizes are compared exactly. The helpers that list interior knots and find each
 * patch's first column are tested on plain knot lists, and the patch tests rely on the same
 * offsets.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "geometry/dim3/nurbs/surface_fixtures.h"
#include "tolm/geometry/dim3/nurbs/surface.h"

namespace tolm {
namespace {

using E = NurbsError;
using namespace fixtures;

// Columns [first, last] of a net as a list, rows in order.
std::vector<HomogeneousPoint> columns_of(const ControlNet& net, std::size_t first, std::size_t last) {
    std::vector<HomogeneousPoint> out;
    // Rows go outside and columns inside, the order in which a net stores its points, so the list
    // can be compared directly with another net's points. Columns 0 to 3 of a net with 4 rows give
    // 16 points.
    for (std::size_t j = 0; j < net.nv; ++j)
        for (std::size_t i = first; i <= last; ++i) out.push_back(net.point(i, j));
    return out;
}

// Uniform knots, so the domain ends are single knots: [2, 5] × [2, 4].
NurbsSurface unclamped() {
    // Eight u knots at degree 2 leave 8 - 3 = 5 columns, and the domain runs from knot 2 to knot 5
    // by index; the seven v knots leave 4 rows and a domain from index 2 to index 4.
    return surface(2, 2, 5, 4, wavy_grid(5, 4), {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6}, varied_weights(20));
}

TEST(SurfaceKnotInsertion, KeepsEveryPoint) {
    struct Case {
        const char* name;
        NurbsSurface (*make)();
        bool in_u;
        std::vector<double> values;  // inserted one after the other
    };
    // In u the degree is 3, so three more copies of 0.7 bring it from one to four, p + 1. In v the
    // degree is 2, and one more copy of the double knot 0.5 reaches three.
    const Case cases[] = {
        {"new u value, then again", rational_surface, true, {0.45, 0.45}},
        {"at an existing u knot", rational_surface, true, {0.3}},
        {"up to full multiplicity at a u knot", rational_surface, true, {0.7, 0.7, 0.7}},
        {"new v value", rational_surface, false, {1.2}},
        {"at the double v knot", rational_surface, false, {0.5}},
        {"below the u domain goes in at its start, twice", unclamped, true, {-4, 2}},
        {"above the v domain goes in at its end", unclamped, false, {6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const NurbsSurface original = c.make();
        NurbsSurface s = original;
        for (double x : c.values) {
            // Sizes are read again for each value because the previous insertion has already grown
            // the net.
            const std::size_t nu = s.control_points.nu, nv = s.control_points.nv;
            // A value outside the domain goes in at its nearest end, so copies are counted there.
            // For the unclamped surface, -4 lands on 2 and raises it from one copy to two; the
            // following 2 raises it to three.
            const double at = std::clamp(x, s.domain_along(c.in_u).first, s.domain_along(c.in_u).second);
            const std::size_t before = (c.in_u ? s.knots_u : s.knots_v).multiplicity(at);
            ASSERT_TRUE((c.in_u ? s.insert_knot_u(x) : s.insert_knot_v(x)).has_value());
            EXPECT_EQ(s.control_points.nu, c.in_u ? nu + 1 : nu);
            EXPECT_EQ(s.control_points.nv, c.in_u ? nv : nv + 1);
            EXPECT_EQ((c.in_u ? s.knots_u : s.knots_v).multiplicity(at), before + 1);
            // Comparing after each insertion shows which one moved the surface.
            expect_same_shape(original, s);
        }
        // The shape check covers only the changed surface's domain, so a domain that had shrunk
        // would pass it unnoticed.
        EXPECT_EQ(s.u_domain(), original.u_domain());
        EXPECT_EQ(s.v_domain(), original.v_domain());
    }
}

TEST(SurfaceKnotInsertion, EveryRowIsItsCurveWithTheKnot) {
    const NurbsSurface original = rational_surface();
    NurbsSurface s = original;
    ASSERT_TRUE(s.insert_knot_u(0.45).has_value());
    const ControlNet& before = original.control_points;
    // Each row of constant v is a curve in u with its own homogeneous control points, and all rows
    // share one u knot vector. Inserting the knot into each row as a separate curve gives the
    // reference for the surface's version.
    for (std::size_t j = 0; j < before.nv; ++j) {
        std::vector<HomogeneousPoint> row;
        for (std::size_t i = 0; i < before.nu; ++i) row.push_back(before.point(i, j));
        NurbsCurve curve = *NurbsCurve::try_new(original.degree_u, row, original.knots_u);
        curve.insert_knot(0.45);
        // Equality is exact here and for the points, weights included: both paths should do the
        // same arithmetic on the same numbers.
        EXPECT_EQ(curve.knots, s.knots_u);
        for (std::size_t i = 0; i < curve.control_points.size(); ++i)
            EXPECT_EQ(s.control_points.point(i, j), curve.control_points[i]) << i << ", " << j;
    }
}

TEST(SurfaceKnotInsertion, RefusalsChangeNothing) {
    const NurbsSurface original = rational_surface();
    NurbsSurface s = original;
    // Clamped ends already have full multiplicity: one more copy would leave
    // an empty first span, where the surface has no points.
    EXPECT_EQ(s.insert_knot_u(0.0).error(), NurbsError(E::ControlNetDimensionMismatch{5 * 7, 5 * 6}));
    EXPECT_EQ(s.insert_knot_v(9.0).error(), NurbsError(E::ControlNetDimensionMismatch{6 * 6, 6 * 5}));
    const double nan = std::nan("");
    const auto u = s.insert_knot_u(nan);
    ASSERT_FALSE(u.has_value());
    EXPECT_TRUE(u.error().is<E::ParameterOutOfRange>());
    EXPECT_EQ(u.error().to_string(), "parameter NaN is outside domain [0, 1]");
    const auto v = s.insert_knot_v(nan);
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().to_string(), "parameter NaN is outside domain [-1, 2]");
    // Comparing the whole surface after four refused calls would reveal a knot added without its
    // control points, or the reverse.
    EXPECT_EQ(s, original);
}

TEST(SurfaceSplit, RefusedParameters) {
    const NurbsSurface patch = bicubic_patch();  // [0, 1]²
    const double nan = std::nan("");
    struct Case {
        double x;
        NurbsError error;
    };
    // At an end or beyond it, one piece would have no domain. The error holds the domain start and
    // the value exactly as passed, such as 0 and 1.5, so a split does not move the value to the
    // nearest end as insertion does.
    const Case cases[] = {
        {0.0, E::DegenerateInterval{0, 0}},
        {-0.5, E::DegenerateInterval{0, -0.5}},
        {1.0, E::DegenerateInterval{0, 1}},
        {1.5, E::DegenerateInterval{0, 1.5}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(patch.split_at_u(c.x).error(), c.error) << c.x;
        EXPECT_EQ(patch.split_at_v(c.x).error(), c.error) << c.x;
    }
    // NaN is neither below nor above a bound, and it is reported as a parameter out of range
    // rather than as an empty interval.
    for (auto split : {&NurbsSurface::split_at_u, &NurbsSurface::split_at_v}) {
        const auto got = (patch.*split)(nan);
        ASSERT_FALSE(got.has_value());
        EXPECT_TRUE(got.error().is<E::ParameterOutOfRange>());
    }
}

TEST(SurfaceSplit, BilinearPatchAtAQuarter) {
    const NurbsSurface s = bilinear();
    const auto split = s.split_at_u(0.25);
    ASSERT_TRUE(split.has_value());
    const auto& [lower, upper] = *split;
    // The cut value appears p + 1 = 2 times in each piece, so both are clamped. The pieces keep
    // their part of the original u range and are not rescaled to [0, 1].
    EXPECT_EQ(lower.knots_u.as_vector(), (std::vector<double>{0, 0, 0.25, 0.25}));
    EXPECT_EQ(upper.knots_u.as_vector(), (std::vector<double>{0.25, 0.25, 1, 1}));
    EXPECT_EQ(lower.knots_v, s.knots_v);
    EXPECT_EQ(lower.control_points.nu, 2u);
    EXPECT_EQ(upper.control_points.nu, 2u);
    // The last column of the lower piece equals the first of the upper one exactly, so the pieces
    // meet without a gap.
    EXPECT_EQ(columns_of(lower.control_points, 1, 1), columns_of(upper.control_points, 0, 0));
    expect_same_shape(s, lower);
    expect_same_shape(s, upper);
}

TEST(SurfaceSplit, BicubicPatchInV) {
    const NurbsSurface s = bicubic_patch();
    const auto split = s.split_at_v(0.5);
    ASSERT_TRUE(split.has_value());
    const auto& [lower, upper] = *split;
    // Four copies of 0.5 at degree 3 make each half a Bezier patch of its own, so both have 4 rows
    // again; u is left alone.
    for (const NurbsSurface* piece : {&lower, &upper}) {
        EXPECT_EQ(piece->control_points.nu, 4u);
        EXPECT_EQ(piece->control_points.nv, 4u);
        EXPECT_EQ(piece->knots_u, s.knots_u);
        expect_same_shape(s, *piece);
    }
    EXPECT_EQ(lower.knots_v.as_vector(), (std::vector<double>{0, 0, 0, 0, 0.5, 0.5, 0.5, 0.5}));
    EXPECT_EQ(upper.knots_v.as_vector(), (std::vector<double>{0.5, 0.5, 0.5, 0.5, 1, 1, 1, 1}));
    // The shared row is the iso curve at v = 0.5.
    const NurbsCurve iso = *s.iso_curve_at_v(0.5);
    // The halves must hold identical copies of the shared row. The iso curve is computed
    // separately, so it is compared with a tolerance, in position and in weight.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(lower.control_points.point(i, 3), upper.control_points.point(i, 0));
        expect_near(upper.control_points.point(i, 0).projected(), iso.control_points[i].projected(), 1e-13);
        EXPECT_NEAR(upper.control_points.point(i, 0).w, iso.control_points[i].w, 1e-14);
    }
}

TEST(SurfaceSplit, SurfacesOfSeveralSpansSplitAtTheParameter) {
    const NurbsSurface s = rational_surface();
    // 0.3 is already a u knot, so the cut falls between two spans; 0.2 and 0.55 fall inside the
    // first and the second span.
    for (double x : {0.2, 0.3, 0.55}) {
        SCOPED_TRACE(x);
        const auto split = s.split_at_u(x);
        ASSERT_TRUE(split.has_value());
        EXPECT_EQ(split->first.u_domain(), (std::pair<double, double>{0, x}));
        EXPECT_EQ(split->second.u_domain(), (std::pair<double, double>{x, 1}));
        expect_same_shape(s, split->first);
        expect_same_shape(s, split->second);
    }
    // 0.5 is already a double v knot, one copy short of the three that each piece needs; -0.3 and
    // 1.7 fall inside the first and the last span.
    for (double x : {-0.3, 0.5, 1.7}) {
        SCOPED_TRACE(x);
        const auto split = s.split_at_v(x);
        ASSERT_TRUE(split.has_value());
        EXPECT_EQ(split->first.v_domain(), (std::pair<double, double>{-1, x}));
        EXPECT_EQ(split->second.v_domain(), (std::pair<double, double>{x, 2}));
        expect_same_shape(s, split->first);
        expect_same_shape(s, split->second);
    }
}

TEST(KnotHelpers, InteriorKnotsAndPatchOffsets) {
    const std::vector<double> u{0, 0, 0, 0.2, 0.5, 0.5, 0.9, 1, 1, 1};
    // Both bounds are excluded and a repeated knot is listed once, so between 0.2 and 0.9 only 0.5
    // remains, and an empty range gives an empty list.
    EXPECT_EQ(interior_knots(u, 0, 1), (std::vector<double>{0.2, 0.5, 0.9}));
    EXPECT_EQ(interior_knots(u, 0.2, 0.9), (std::vector<double>{0.5}));
    EXPECT_TRUE(interior_knots(u, 0.5, 0.5).empty());

    struct Case {
        std::vector<double> knots;
        std::size_t degree;
        std::vector<double> breakpoints;
        std::vector<std::size_t> offsets;
    };
    // There is one offset per span between neighbouring breakpoints: the index of the last copy of
    // its starting knot, minus the degree. In the first case the last 0.5 has index 6, and 6 - 3 =
    // 3. In the last case the last 1 has index 6, and 6 - 2 = 4. A single breakpoint bounds no
    // span, so the result is empty.
    const Case cases[] = {
        {{0, 0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 1, 1}, 3, {0, 0.5, 1}, {0, 3}},
        // A break of multiplicity p + 1 advances by p + 1.
        {{0, 0, 0, 1, 1, 1, 2, 2, 2}, 2, {0, 1, 2}, {0, 3}},
        {{0, 0, 1, 2, 3, 3}, 1, {0, 1, 2, 3}, {0, 1, 2}},
        {{0, 0, 1, 1}, 1, {0}, {}},
        // More than p + 1 copies: the span starts p points before the last.
        {{0, 0, 0, 0, 1, 1, 1}, 2, {0, 1}, {1}},
        {{0, 0, 0, 1, 1, 1, 1, 2, 2, 2}, 2, {0, 1, 2}, {0, 4}},
    };
    for (const auto& c : cases) EXPECT_EQ(bezier_patch_offsets(c.knots, c.degree, c.breakpoints), c.offsets);
}

TEST(BezierPatches, OnePatchIsTheSurfaceItself) {
    const NurbsSurface s = bicubic_patch();
    const auto patches = s.to_bezier_patches();
    ASSERT_TRUE(patches.has_value());
    ASSERT_EQ(patches->size(), 1u);
    // Without interior knots there is nothing to insert, so the patch must equal the surface
    // exactly, knots and weights included.
    EXPECT_EQ(patches->front(), s);
}

TEST(BezierPatches, TwoSpansInU) {
    const NurbsSurface s = surface(3, 3, 5, 4, wavy_grid(5, 4), {0, 0, 0, 0, 0.5, 1, 1, 1, 1},
                                   {0, 0, 0, 0, 1, 1, 1, 1}, varied_weights(20));
    const auto patches = s.to_bezier_patches();
    ASSERT_TRUE(patches.has_value());
    ASSERT_EQ(patches->size(), 2u);
    EXPECT_EQ((*patches)[0].u_domain(), (std::pair<double, double>{0, 0.5}));
    EXPECT_EQ((*patches)[1].u_domain(), (std::pair<double, double>{0.5, 1}));
    // The second starts at column 3 of the net refined to a triple knot.
    NurbsSurface refined = s;
    // Two insertions take 0.5 from one copy to three, the degree, and the net from 5 columns to 7.
    // Column 3 then belongs to both patches: 0 to 3 for the first, 3 to 6 for the second.
    ASSERT_TRUE(refined.insert_knot_u(0.5).has_value());
    ASSERT_TRUE(refined.insert_knot_u(0.5).has_value());
    EXPECT_EQ((*patches)[0].control_points.points, columns_of(refined.control_points, 0, 3));
    EXPECT_EQ((*patches)[1].control_points.points, columns_of(refined.control_points, 3, 6));
    for (const NurbsSurface& patch : *patches) expect_same_shape(s, patch);
}

TEST(BezierPatches, ABreakKnotNeedsNoInsertion) {
    // Knot 1 has three copies, p + 1 for degree 2, so the six columns already separate into 0 to 2
    // and 3 to 5. The patches share no column, and the surface may jump at u = 1.
    const NurbsSurface s = surface(2, 1, 6, 2, wavy_grid(6, 2), {0, 0, 0, 1, 1, 1, 2, 2, 2}, {0, 0, 1, 1});
    const auto patches = s.to_bezier_patches();
    ASSERT_TRUE(patches.has_value());
    ASSERT_EQ(patches->size(), 2u);
    EXPECT_EQ((*patches)[0].control_points.points, columns_of(s.control_points, 0, 2));
    EXPECT_EQ((*patches)[1].control_points.points, columns_of(s.control_points, 3, 5));
}

// Guards knots of more than p + 1 copies: counting offsets from the first
// point gave a patch 1.56 off the surface for a first knot of four copies,
// and patches 2.44 off for an interior one.
TEST(BezierPatches, KnotsBeyondFullMultiplicity) {
    struct Case {
        const char* name;
        std::vector<double> u_knots;
        std::vector<std::size_t> first_columns;
    };
    const Case cases[] = {
        {"the first knot four times", {0, 0, 0, 0, 1, 1, 1}, {1}},
        {"an interior knot four times", {0, 0, 0, 1, 1, 1, 1, 2, 2, 2}, {0, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The number of columns is the number of knots minus p + 1, here 3: seven knots give 4
        // columns and ten give 7.
        const std::size_t nu = c.u_knots.size() - 3;
        std::vector<Point> points;
        for (std::size_t j = 0; j < 2; ++j)
            for (std::size_t i = 0; i < nu; ++i) points.push_back({double(i), double(j), std::sin(1.3 * double(i))});
        const NurbsSurface s = surface(2, 1, nu, 2, points, c.u_knots, {0, 0, 1, 1});
        const auto patches = s.to_bezier_patches();
        ASSERT_TRUE(patches.has_value());
        ASSERT_EQ(patches->size(), c.first_columns.size());
        for (std::size_t k = 0; k < patches->size(); ++k) {
            const std::size_t first = c.first_columns[k];
            const NurbsSurface& patch = (*patches)[k];
            // A knot of four copies leaves one column without influence: column 0 when it is the
            // first knot, column 3 when it is the interior one. The patches have to skip that
            // column, hence first columns 1 and 4.
            EXPECT_EQ(patch.control_points.points, columns_of(s.control_points, first, first + 2));
            // Four copies make the surface jump at the interior knot (the
            // knot's own point is the upper span's): compare short of the end.
            const auto [lo, hi] = patch.u_domain();
            for (double f : {0.0, 0.1, 0.35, 0.5, 0.8, 0.999})
                for (double v : {0.0, 0.4, 1.0}) {
                    const double u = lo + f * (hi - lo);
                    expect_near(patch.point_at(u, v), s.point_at(u, v), 1e-12);
                }
        }
    }
}

TEST(BezierPatches, VSpanMajorOrderAndExactPieces) {
    // Two u spans, three v spans (one v knot double).
    const NurbsSurface s = rational_surface();
    const auto patches = s.to_bezier_patches();
    ASSERT_TRUE(patches.has_value());
    // u breaks 0.3 and 0.7 make three u spans; v breaks at 0.5.
    const std::pair<double, double> u_spans[] = {{0, 0.3}, {0.3, 0.7}, {0.7, 1}};
    const std::pair<double, double> v_spans[] = {{-1, 0.5}, {0.5, 2}};
    ASSERT_EQ(patches->size(), 6u);
    for (std::size_t l = 0; l < 2; ++l)
        for (std::size_t k = 0; k < 3; ++k) {
            // Patches run through the u spans first and then step in v. Patch 4 is l = 1, k = 1,
            // and covers [0.3, 0.7] in u and [0.5, 2] in v.
            const NurbsSurface& patch = (*patches)[l * 3 + k];
            SCOPED_TRACE(::testing::Message() << "patch " << l * 3 + k);
            EXPECT_EQ(patch.u_domain(), u_spans[k]);
            EXPECT_EQ(patch.v_domain(), v_spans[l]);
            EXPECT_EQ(patch.control_points.nu, 4u);
            EXPECT_EQ(patch.control_points.nv, 3u);
            // Each patch has the plain Bezier knots over its own span, with no rescaling.
            EXPECT_EQ(patch.knots_u, *KnotVector::bezier(3, u_spans[k].first, u_spans[k].second));
            expect_same_shape(s, patch);
        }
}

TEST(BezierPatches, DegenerateAndUnclampedSurfaces) {
    // A u domain of one value: construction refuses it, and a surface assembled
    // field by field has no patch.
    std::vector<HomogeneousPoint> corners;
    for (const Point& p : wavy_grid(2, 2)) corners.push_back(HomogeneousPoint::weighted(p, 1.0));
    const ControlNet net = *ControlNet::try_new(corners, 2, 2);
    // At degree 1 with two columns the u domain runs from the second knot to the third, and both
    // are 0.5.
    EXPECT_EQ(NurbsSurface::try_new(1, 1, net, knots({0.5, 0.5, 0.5, 0.5}), knots({0, 0, 1, 1})).error(),
              NurbsError(NurbsError::DegenerateInterval{0.5, 0.5}));
    // Filling the fields directly bypasses the checks of try_new, the only way to get such a
    // surface here.
    const NurbsSurface flat_u{1, 1, net, knots({0.5, 0.5, 0.5, 0.5}), knots({0, 0, 1, 1}), {}};
    const auto none = flat_u.to_bezier_patches();
    ASSERT_TRUE(none.has_value());
    // A domain without spans is a success with an empty list, not an error.
    EXPECT_TRUE(none->empty());

    // Uniform knots: clamped first, so the patches still cover the surface.
    const NurbsSurface uniform = surface(2, 2, 5, 4, wavy_grid(5, 4), {0, 1, 2, 3, 4, 5, 6, 7},
                                         {0, 1, 2, 3, 4, 5, 6}, varied_weights(20));
    const auto patches = uniform.to_bezier_patches();
    ASSERT_TRUE(patches.has_value());
    // The domain [2, 5] holds three unit spans in u and [2, 4] holds two in v. Knots outside the
    // domain, such as 0 and 7, add no patches.
    ASSERT_EQ(patches->size(), 3u * 2u);
    for (const NurbsSurface& patch : *patches) expect_same_shape(uniform, patch);
}

TEST(SurfaceClamping, KeepsShapeAndDomain) {
    const NurbsSurface clamped_already = rational_surface();
    // Clamping a clamped surface must change nothing, not even by rounding.
    EXPECT_EQ(*clamped_already.clamped(), clamped_already);

    const NurbsSurface uniform_u = surface(2, 1, 5, 2, wavy_grid(5, 2), {0, 1, 2, 3, 4, 5, 6, 7}, {0, 0, 1, 1},
                                           varied_weights(10));
    const auto c = uniform_u.clamped();
    ASSERT_TRUE(c.has_value());
    // The domain ends 2 and 5 rise to three copies each, and the knots outside them, 0, 1, 6 and
    // 7, drop out. Eight knots remain, so there are still 5 columns.
    EXPECT_EQ(c->knots_u.as_vector(), (std::vector<double>{2, 2, 2, 3, 4, 5, 5, 5}));
    EXPECT_EQ(c->control_points.nu, 5u);
    EXPECT_EQ(c->knots_v, uniform_u.knots_v);
    // The points do change, since the outer ones depended on the dropped knots, so the shape is
    // compared by evaluation.
    expect_same_shape(uniform_u, *c);

    // Clamped at its start already: only the end changes.
    const NurbsSurface open_end = surface(1, 2, 2, 4, wavy_grid(2, 4), {0, 0, 1, 1}, {0, 0, 0, 1, 2, 3, 4},
                                          varied_weights(8));
    const auto e = open_end.clamped();
    ASSERT_TRUE(e.has_value());
    // The v domain of these knots is [0, 2], so 3 and 4 give way to two more copies of 2.
    EXPECT_EQ(e->knots_v.as_vector(), (std::vector<double>{0, 0, 0, 1, 2, 2, 2}));
    EXPECT_EQ(e->control_points.nv, 4u);
    // Raising the end knot recomputes only the last row, j = 3, so rows 0 to 2 must match exactly.
    // A difference here would mean that the start had been processed again.
    for (std::size_t i = 0; i < 2; ++i)
        for (std::size_t j = 0; j < 3; ++j) EXPECT_EQ(e->control_points.point(i, j), open_end.control_points.point(i, j));
    expect_same_shape(open_end, *e);
}

}  // namespace
}  // namespace tolm
