/*
 * Checks that control nets and NURBS surfaces are validated, indexed, copied, evaluated and
 * differentiated as their callers rely on. Points go through ControlNet::try_new, the net then
 * joins two knot lists in NurbsSurface::try_new, and the resulting surface is compared with
 * reference sums, finite differences or values worked out by hand. Bad input to the try_new
 * functions comes back as a NurbsError value, whereas a bad index, a short value list or fields
 * broken after construction throw KernelFault. The indexing, side and difference tests share one
 * layout: u runs fastest, so point (i, j) sits at j·nu + i.
 */
#include "tolm/geometry/dim3/nurbs/surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "geometry/dim3/nurbs/surface_fixtures.h"
#include "geometry/nurbs/evaluation_reference.h"
#include "tolm/base/fault.h"

namespace tolm {
namespace {

using E = NurbsError;
using namespace fixtures;

// The cases fix the order of the checks. An empty direction is reported before the count, so two
// points given for a 2 × 0 net are an empty polygon and not a mismatch of 0 and 2. Finiteness is
// judged point by point in list order: a NaN coordinate in point 0 wins over an infinite weight in
// point 1.
TEST(ControlNet, Validation) {
    const HomogeneousPoint p{1, 2, 3, 1};
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    // Half the range times 3 does not fit in size_t. The expected count in the error must then
    // saturate at the largest 64-bit value; a wrapped product would report a meaningless size and
    // could even match a short list.
    const std::size_t huge = std::numeric_limits<std::size_t>::max() / 2;
    struct Case {
        const char* name;
        std::vector<HomogeneousPoint> points;
        std::size_t nu, nv;
        std::optional<NurbsError> error;
    };
    const Case cases[] = {
        {"no columns and no points", {}, 0, 2, E::EmptyControlPolygon{}},
        {"no rows, points given", {p, p}, 2, 0, E::EmptyControlPolygon{}},
        {"2 × 3 given 5", {p, p, p, p, p}, 2, 3, E::ControlNetDimensionMismatch{6, 5}},
        {"product beyond 64 bits", {p}, huge, 3,
         E::ControlNetDimensionMismatch{std::numeric_limits<std::uint64_t>::max(), 1}},
        {"NaN weight", {p, {1, 2, 3, nan}}, 2, 1, E::NonFiniteData{"weights"}},
        {"the first non-finite point decides", {{nan, 0, 0, 1}, {0, 0, 0, inf}}, 1, 2,
         E::NonFiniteData{"control points"}},
        {"infinite coordinate", {p, {1, -inf, 3, 1}}, 1, 2, E::NonFiniteData{"control points"}},
        {"zero and negative weights are kept", {{0, 0, 0, 0}, {-1, 0, 0, -1}}, 2, 1, std::nullopt},
        {"valid 2 × 3", {p, p, p, p, p, p}, 2, 3, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = ControlNet::try_new(c.points, c.nu, c.nv);
        if (c.error) {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error(), *c.error) << got.error().diagnostic_text();
        } else {
            // The streamed error() runs only if the assertion fails, so it is not called on a
            // result that holds a value. ASSERT rather than EXPECT is needed because the lines
            // below dereference the result.
            ASSERT_TRUE(got.has_value()) << got.error().diagnostic_text();
            EXPECT_EQ(got->points, c.points);
            EXPECT_EQ(got->nu, c.nu);
            EXPECT_EQ(got->nv, c.nv);
        }
    }
    EXPECT_EQ(ControlNet::try_new({p, p}, 2, 3).error().to_string(),
              "control net dimension mismatch: expected 6 entries, got 2");
}

// With nu = 3, point (2, 1) is entry 1·3 + 2 = 5. Each index is checked against its own bound: (3,
// 0) would be entry 3, which exists in the list but belongs to the next row, so it must throw
// instead of returning point (0, 1).
TEST(ControlNet, PointIsIndexedByRowsOfConstantV) {
    std::vector<HomogeneousPoint> points;
    for (int k = 0; k < 6; ++k) points.push_back({double(k), 0, 0, 1});
    const ControlNet net = *ControlNet::try_new(points, 3, 2);
    EXPECT_EQ(net.point(2, 0).x, 2);
    EXPECT_EQ(net.point(0, 1).x, 3);
    EXPECT_EQ(net.point(2, 1).x, 5);
    EXPECT_THROW(net.point(3, 0), KernelFault);
    EXPECT_THROW(net.point(0, 2), KernelFault);
}

// A direction of n points and degree p needs n + p + 1 knots, and its domain runs from knot p to
// knot n. With 2 points of degree 2 over {0, 1, 2, 3, 4} the count of 5 is right, but both ends
// are knot 2, hence the interval {2, 2}. With 1 point of degree 3 the ends are knots 3 and 1,
// hence {3, 1}. The two hand-built nets come with matching knot counts, so only a renewed check of
// the net itself can refuse them.
TEST(NurbsSurface, Construction) {
    const HomogeneousPoint p{0, 0, 0, 1};
    auto net = [&](std::size_t nu, std::size_t nv) {
        return *ControlNet::try_new(std::vector<HomogeneousPoint>(nu * nv, p), nu, nv);
    };
    struct Case {
        const char* name;
        std::size_t p, q;
        ControlNet net;
        std::vector<double> ku, kv;
        std::optional<NurbsError> error;
    };
    const Case cases[] = {
        {"valid", 1, 2, net(2, 3), {0, 0, 1, 1}, {0, 0, 0, 1, 1, 1}, std::nullopt},
        {"u count", 1, 2, net(2, 3), {0, 0, 1}, {0, 0, 0, 1, 1, 1}, E::KnotCountMismatch{4, 3}},
        {"v count", 1, 2, net(2, 3), {0, 0, 1, 1}, {0, 0, 1, 1, 1}, E::KnotCountMismatch{6, 5}},
        {"both counts wrong reports u", 1, 2, net(2, 3), {0, 1}, {0, 1}, E::KnotCountMismatch{4, 2}},
        {"fewer u points than degree + 1", 2, 1, net(2, 2), {0, 1, 2, 3, 4}, {0, 0, 1, 1},
         E::DegenerateInterval{2, 2}},
        {"a reversed v domain", 1, 3, net(2, 1), {0, 0, 1, 1}, {0, 1, 2, 3, 4}, E::DegenerateInterval{3, 1}},
        // The sum n + p + 1 saturates, as the curve's does, instead of
        // wrapping round to 1 and matching a knot list of one value.
        {"a degree that would wrap the count", std::numeric_limits<std::size_t>::max(), 1, net(1, 2), {0},
         {0, 0, 1, 1}, E::KnotCountMismatch{std::numeric_limits<std::size_t>::max(), 1}},
        {"a subnormal u domain", 1, 1, net(2, 2), {0, 0, 5e-324, 5e-324}, {0, 0, 1, 1},
         E::DegenerateInterval{0, 5e-324}},
        {"a v domain whose length overflows", 1, 1, net(2, 2), {0, 0, 1, 1}, {-1e308, -1e308, 1e308, 1e308},
         E::DegenerateInterval{-1e308, 1e308}},
        {"a u domain of one value", 1, 1, net(2, 2), {2, 2, 2, 2}, {0, 0, 1, 1}, E::DegenerateInterval{2, 2}},
        {"hand-built empty net", 1, 1, ControlNet{}, {0, 1}, {0, 1}, E::EmptyControlPolygon{}},
        {"hand-built net of the wrong size", 1, 1, ControlNet{{p}, 2, 2}, {0, 0, 1, 1}, {0, 0, 1, 1},
         E::ControlNetDimensionMismatch{4, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = NurbsSurface::try_new(c.p, c.q, c.net, knots(c.ku), knots(c.kv));
        if (c.error) {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error(), *c.error) << got.error().diagnostic_text();
        } else {
            ASSERT_TRUE(got.has_value()) << got.error().diagnostic_text();
            EXPECT_EQ(got->degree_u, c.p);
            EXPECT_EQ(got->degree_v, c.q);
            EXPECT_EQ(got->control_points, c.net);
            EXPECT_EQ(got->knots_u.as_vector(), c.ku);
        }
    }
}

// Inserting a knot adds a column to the net and a value to the knots of the copy. The original
// must stay at 6 columns and 10 knots, which would fail if clone shared either list.
TEST(NurbsSurface, CopiesAreIndependent) {
    const NurbsSurface original = rational_surface();
    NurbsSurface copy = original.clone();
    EXPECT_EQ(copy, original);
    copy.control_points.points[0].x += 1.0;
    ASSERT_TRUE(copy.insert_knot_u(0.5).has_value());
    EXPECT_NE(copy, original);
    EXPECT_EQ(original.control_points.nu, 6u);
    EXPECT_EQ(original.knots_u.size(), 10u);
}

// along_u names the direction in which t runs; the other parameter is held at the low or high end
// of its domain. The side number is 2·along_u + high, so side 2 runs along u at v = -1 and maps t
// = 0.3 to (0.3, -1).
TEST(NurbsSurface, DomainsAndSides) {
    const NurbsSurface s = rational_surface();  // [0, 1] × [-1, 2]
    EXPECT_EQ(s.u_domain(), (std::pair<double, double>{0, 1}));
    EXPECT_EQ(s.v_domain(), (std::pair<double, double>{-1, 2}));
    EXPECT_EQ(s.domain_along(true), s.u_domain());
    EXPECT_EQ(s.domain_along(false), s.v_domain());

    struct Case {
        bool along_u, high;
        std::size_t side;
        Point2 expected;
    };
    // t = 0.3 is not clamped, and 7 (outside both domains) neither.
    const Case cases[] = {
        {false, false, 0, {0, 0.3}},
        {false, true, 1, {1, 0.3}},
        {true, false, 2, {0.3, -1}},
        {true, true, 3, {0.3, 2}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(s.side_parameters(c.along_u, c.high, 0.3), c.expected) << c.side;
        EXPECT_EQ(s.boundary_parameters(c.side, 0.3), c.expected) << c.side;
    }
    EXPECT_EQ(s.boundary_parameters(3, 7.0), (Point2{7, 2}));
    EXPECT_THROW(s.boundary_parameters(4, 0.0), KernelFault);
}

TEST(NurbsSurface, PointAgreesWithTheBasisDefinition) {
    const NurbsSurface surfaces[] = {
        rational_surface(),
        bicubic_patch(),
        // Degree 9 in u: the basis values outgrow their inline room.
        surface(9, 1, 10, 2, wavy_grid(10, 2), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
                {0, 0, 1, 1}, varied_weights(20)),
    };
    for (const NurbsSurface& s : surfaces) {
        const auto [u0, u1] = s.u_domain();
        const auto [v0, v1] = s.v_domain();
        for (double fu : {0.0, 0.13, 0.3, 0.5, 0.71, 0.999})
            for (double fv : {0.0, 0.2, 0.5, 0.77, 0.999}) {
                // The lists hold fractions of the domain, so that one set of values serves
                // surfaces with different knot ranges: on a v domain of [-1, 2] the fraction 0.2
                // becomes -1 + 0.2·3 = -0.4.
                const double u = u0 + fu * (u1 - u0), v = v0 + fv * (v1 - v0);
                SCOPED_TRACE(::testing::Message() << "p = " << s.degree_u << ", u = " << u << ", v = " << v);
                expect_near(s.point_at(u, v), reference_point(s, u, v), 1e-12);
            }
    }
}

TEST(NurbsSurface, DerivativesAgreeWithDifferencesAndShareThePoint) {
    const NurbsSurface s = rational_surface();
    const double h = 1e-6;
    for (double u : {0.0, 0.1, 0.3, 0.45, 0.9, 1.0})
        for (double v : {-1.0, -0.2, 0.5, 1.3, 2.0}) {
            SCOPED_TRACE(::testing::Message() << "u = " << u << ", v = " << v);
            const SurfaceDerivatives d = s.derivatives(u, v);
            // The very same arithmetic as point_at, so projection may use either.
            EXPECT_EQ(d.point, s.point_at(u, v));
            // Second-order differences: one-sided at the domain ends, and
            // from the right at the knots 0.3 and 0.5, whose span starts there.
            auto difference = [&](bool in_u) {
                const double t = in_u ? u : v;
                const auto [lo, hi] = s.domain_along(in_u);
                auto at = [&](double x) { return (in_u ? s.point_at(x, v) : s.point_at(u, x)).to_vector(); };
                // At the lower end point_at would clamp t - h back to t, and a central difference
                // would yield half the slope. At a knot it would mix two polynomial pieces. The
                // three-point forward formula stays on one side and keeps the error of order h².
                if (t - h < lo || t == 0.3 || t == 0.5)
                    return (at(t) * -3.0 + at(t + h) * 4.0 - at(t + 2 * h)) / (2 * h);
                // The mirror image for the upper end: at t = 1 it samples 1, 1 - h and 1 - 2h,
                // since t + h would be clamped to t.
                if (t + h > hi) return (at(t) * 3.0 - at(t - h) * 4.0 + at(t - 2 * h)) / (2 * h);
                return (at(t + h) - at(t - h)) / (2 * h);
            };
            expect_near(d.du, difference(true), 1e-6);
            expect_near(d.dv, difference(false), 1e-6);
        }
}

// The partials with the nested basis tables and the same sums: the inline
// tables must not change a bit, on every pairing of the knot table's degrees
// (1 to 7), clamped or not, multiplicities up to p + 1, rational or not.
TEST(NurbsSurface, DerivativesMatchTheNestedTablesBitForBit) {
    using testing::bits;
    // Sums in homogeneous coordinates first and divides once at the end. The order of the
    // additions, along u within a row and then over the rows, is part of the reference: another
    // order could round differently and break the comparison of bits.
    const auto reference = [](const NurbsSurface& s, double u, double v) {
        const std::size_t p = s.degree_u, q = s.degree_v, nu = s.control_points.nu;
        const auto [u0, u1] = s.u_domain();
        const auto [v0, v1] = s.v_domain();
        u = std::clamp(u, u0, u1);
        v = std::clamp(v, v0, v1);
        const std::size_t su = find_knot_span(s.knots_u.values(), nu - 1, p, u);
        const std::size_t sv = find_knot_span(s.knots_v.values(), s.control_points.nv - 1, q, v);
        const auto du = testing::reference_basis_derivatives(su, u, p, s.knots_u.as_vector(), 1);
        const auto dv = testing::reference_basis_derivatives(sv, v, q, s.knots_v.as_vector(), 1);
        HomogeneousPoint a{0, 0, 0, 0}, au{0, 0, 0, 0}, av{0, 0, 0, 0};
        for (std::size_t l = 0; l <= q; ++l) {
            // The first of the p + 1 neighbouring points in this row that have influence on the
            // span. For nu = 6, p = 3, su = 4, sv = q and l = 1 it is entry 1·6 + 1 = 7.
            const HomogeneousPoint* row = &s.control_points.points[(sv - q + l) * nu + (su - p)];
            HomogeneousPoint r0{0, 0, 0, 0}, r1{0, 0, 0, 0};
            // r0 collects the row's value and r1 its derivative in u. The outer loop needs only
            // these two: the v basis values turn them into a and au, the v derivatives turn r0
            // into av.
            for (std::size_t k = 0; k <= p; ++k) {
                r0 = r0 + du[0][k] * row[k];
                r1 = r1 + du[1][k] * row[k];
            }
            a = a + dv[0][l] * r0;
            au = au + dv[0][l] * r1;
            av = av + dv[1][l] * r0;
        }
        const Point pt = a.projected();
        // The quotient rule: for S = A / w the partial is (A' - S·w') / w, so the projected point
        // is needed before either partial.
        return SurfaceDerivatives{pt, (Vector{au.x, au.y, au.z} - pt.to_vector() * au.w) / a.w,
                                  (Vector{av.x, av.y, av.z} - pt.to_vector() * av.w) / a.w};
    };
    // Compares bit patterns because == would accept +0 for -0 and would reject a NaN that matches
    // exactly.
    const auto same = [](const Vector& a, const Vector& b) {
        return bits(a.x) == bits(b.x) && bits(a.y) == bits(b.y) && bits(a.z) == bits(b.z);
    };
    for (const TableSurface& t : table_surfaces()) {
        SCOPED_TRACE(t.name);
        const NurbsSurface& s = t.surface;
        const auto us = testing::table_parameters(testing::table_curve(t.u, false));
        const auto vs = testing::table_parameters(testing::table_curve(t.v, false));
        for (double u : us)
            for (std::size_t k = 0; k < vs.size(); k += 3) {
                const SurfaceDerivatives got = s.derivatives(u, vs[k]);
                const SurfaceDerivatives expected = reference(s, u, vs[k]);
                EXPECT_TRUE(same(got.point.to_vector(), expected.point.to_vector()) && same(got.du, expected.du) &&
                            same(got.dv, expected.dv))
                    << u << ", " << vs[k];
            }
    }
}

TEST(NurbsSurface, ParametersAreClampedIntoTheDomain) {
    const NurbsSurface s = rational_surface();
    EXPECT_EQ(s.point_at(-1.0, 0.4), s.point_at(0.0, 0.4));
    EXPECT_EQ(s.point_at(0.4, 7.0), s.point_at(0.4, 2.0));
    EXPECT_EQ(s.derivatives(-1.0, 0.4), s.derivatives(0.0, 0.4));
    // Infinite parameters are ordered, so they clamp to the domain ends like other outside values.
    // NaN is not, which is why it is tested separately below.
    EXPECT_EQ(s.derivatives(-INFINITY, INFINITY), s.derivatives(0.0, 2.0));
    // At the ends the last non-empty span is used: the corners of a clamped
    // net are its corner control points.
    const ControlNet& net = s.control_points;
    expect_near(s.point_at(0, -1), net.point(0, 0).projected(), 1e-15);
    expect_near(s.point_at(1, -1), net.point(5, 0).projected(), 1e-15);
    expect_near(s.point_at(0, 2), net.point(0, 4).projected(), 1e-15);
    expect_near(s.point_at(1, 2), net.point(5, 4).projected(), 1e-15);
    // A NaN parameter gives a NaN point rather than stopping.
    EXPECT_TRUE(std::isnan(s.point_at(std::nan(""), 0.5).x));
    EXPECT_TRUE(std::isnan(s.derivatives(0.5, std::nan("")).dv.y));
}

// The expected values fit (u, v, u·v): at (0.5, 0.5) the height is 0.25 and its slope in either
// direction is 0.5. They are exact binary fractions, so the comparisons need no tolerance.
TEST(NurbsSurface, BilinearPatch) {
    const NurbsSurface s = bilinear();
    EXPECT_EQ(s.point_at(0.5, 0.5), (Point{0.5, 0.5, 0.25}));
    const SurfaceDerivatives d = s.derivatives(0.5, 0.5);
    // The mean differences of the two u edges and of the two v edges.
    EXPECT_EQ(d.du, (Vector{1, 0, 0.5}));
    EXPECT_EQ(d.dv, (Vector{0, 1, 0.5}));
}

// A common weight of 2.5 scales numerator and denominator alike and cancels in the division. The
// scaling may round, so the surfaces agree within a tolerance and not exactly.
TEST(NurbsSurface, EqualWeightsGiveThePolynomialSurface) {
    const NurbsSurface plain = surface(3, 2, 6, 5, wavy_grid(6, 5), {0, 0, 0, 0, 0.3, 0.7, 1, 1, 1, 1},
                                       {-1, -1, -1, 0.5, 0.5, 2, 2, 2});
    const NurbsSurface weighted = surface(3, 2, 6, 5, wavy_grid(6, 5), {0, 0, 0, 0, 0.3, 0.7, 1, 1, 1, 1},
                                          {-1, -1, -1, 0.5, 0.5, 2, 2, 2}, std::vector<double>(30, 2.5));
    expect_same_shape(plain, weighted, 1e-13);
    const SurfaceDerivatives a = plain.derivatives(0.4, 0.1), b = weighted.derivatives(0.4, 0.1);
    expect_near(a.du, b.du, 1e-12);
    expect_near(a.dv, b.dv, 1e-12);
}

TEST(NurbsSurface, DegreeZeroDirectionHasNoDerivative) {
    // Piecewise constant in u: two strips.
    const NurbsSurface s = surface(0, 1, 2, 2, {{0, 0, 0}, {5, 0, 1}, {0, 1, 0}, {5, 1, 1}}, {0, 0.5, 1},
                                   {0, 0, 1, 1});
    EXPECT_EQ(s.point_at(0.2, 0.5), (Point{0, 0.5, 0}));
    EXPECT_EQ(s.point_at(0.7, 0.5), (Point{5, 0.5, 1}));
    const SurfaceDerivatives d = s.derivatives(0.7, 0.5);
    EXPECT_EQ(d.du, (Vector{0, 0, 0}));
    EXPECT_EQ(d.dv, (Vector{0, 1, 0}));
}

// The fields are public, so a surface can be broken after try_new accepted it, and evaluation has
// to check them again. The three surfaces have a missing point, a column count that disagrees with
// the list, and a degree that asks for more knots than there are.
TEST(NurbsSurface, BrokenFieldsStopInsteadOfReadingOutsideTheNet) {
    NurbsSurface wrong_size = bilinear();
    wrong_size.control_points.points.pop_back();
    NurbsSurface wrong_count = bilinear();
    wrong_count.control_points.nu = 1;
    NurbsSurface wrong_degree = bilinear();
    wrong_degree.degree_u = 2;
    for (const NurbsSurface* s : {&wrong_size, &wrong_count, &wrong_degree}) {
        EXPECT_THROW(s->point_at(0.5, 0.5), KernelFault);
        EXPECT_THROW(s->derivatives(0.5, 0.5), KernelFault);
    }
}

// The values come one per control point in net order. A side along u is a whole row, one along v
// is a column picked with a stride of nu: entries 0 and 3 here. The complement keeps net order, so
// the two lists together hold each value once.
TEST(SideControlValues, SidesAndTheirComplements) {
    // A 3 × 2 net: values 0 1 2 in row 0, 3 4 5 in row 1.
    const NurbsSurface s = surface(1, 1, 3, 2, wavy_grid(3, 2), {0, 0, 0.5, 1, 1}, {0, 0, 1, 1});
    const std::vector<double> values{0, 1, 2, 3, 4, 5};
    struct Case {
        bool along_u, high;
        std::vector<double> side, off_side;
    };
    const Case cases[] = {
        {false, false, {0, 3}, {1, 2, 4, 5}},
        {false, true, {2, 5}, {0, 1, 3, 4}},
        {true, false, {0, 1, 2}, {3, 4, 5}},
        {true, true, {3, 4, 5}, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "along u " << c.along_u << ", high " << c.high);
        EXPECT_EQ(side_control_values(c.along_u, c.high, s, values), c.side);
        EXPECT_EQ(off_side_control_values(c.along_u, c.high, s, values), c.off_side);
    }
    const std::vector<double> short_list{0, 1, 2, 3};
    EXPECT_THROW(side_control_values(true, true, s, short_list), KernelFault);
    EXPECT_THROW(off_side_control_values(false, false, s, short_list), KernelFault);
}

// Takes the walk by value because next advances it through a reference; the caller's walk stays at
// its start. The further call after the end checks that an exhausted walk does not start again or
// read on.
std::vector<double> collect(std::optional<double> (*next)(ControlDifferences&), ControlDifferences walk) {
    std::vector<double> out;
    while (auto d = next(walk)) out.push_back(*d);
    EXPECT_FALSE(next(walk).has_value()) << "the walk stays ended";
    return out;
}

// Differences in u stay within a row: 1 - 0, 3 - 1, then 20 - 10 and 40 - 20, without the step 10
// - 3 from one row to the next. Differences in v pair entries nu apart: 10 - 0, 20 - 1 and 40 - 3.
TEST(ControlDifferences, WalkRowsAndColumns) {
    // c(i, j) = values[j·3 + i] of a 3 × 2 net.
    const std::vector<double> values{0, 1, 3, 10, 20, 40};
    EXPECT_EQ(collect(u_differences_next, {values, 3, 2}), (std::vector<double>{1, 2, 10, 20}));
    EXPECT_EQ(collect(v_differences_next, {values, 3, 2}), (std::vector<double>{10, 19, 37}));
    // One point per row (or per column) has no differences in that direction.
    EXPECT_TRUE(collect(u_differences_next, {values, 1, 6}).empty());
    EXPECT_TRUE(collect(v_differences_next, {values, 6, 1}).empty());
    // As a single column the same list has its rows one entry apart, so here the step 10 - 3 = 7
    // does belong to the result.
    EXPECT_EQ(collect(v_differences_next, {values, 1, 6}), (std::vector<double>{1, 2, 7, 10, 20}));
    // A list shorter than the net is a broken invariant.
    ControlDifferences short_walk{std::span(values).first(4), 3, 2};
    EXPECT_THROW(collect(v_differences_next, short_walk), KernelFault);
}

}  // namespace
}  // namespace tolm
