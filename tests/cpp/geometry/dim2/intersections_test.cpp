#include "tolm/geometry/dim2/intersections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "geometry/dim2/pcurve_fixtures.h"
#include "special_values.h"

// GCC 12 reports the variant index of a half-built case table as possibly
// uninitialised on the unwinding path of a throwing element copy.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace tolm {
namespace {

using Hit = CurveCurveHit2;
using pcurve_testing::nurbs2;

// The straight pcurve from a to b over [0, 1].
TrimmedCurve2 segment(Point2 a, Point2 b) {
    const Vector2 d = b - a;
    const double length = d.length();
    return {Line2{a, d / length, length}, {0, 1}};
}

CurveIntersection2 intersect(const TrimmedCurve2& a, const TrimmedCurve2& b, IntersectionOptions2 options = {}) {
    auto got = intersect_trimmed_curves2(a, b, options);
    EXPECT_TRUE(got.has_value());
    return got.value_or(CurveIntersection2{});
}

void expect_point(const Hit& hit, double s, double t, Point2 at, double tolerance = 1e-9) {
    ASSERT_TRUE(std::holds_alternative<Hit::Point>(hit.value));
    const auto& p = std::get<Hit::Point>(hit.value);
    EXPECT_NEAR(p.s, s, tolerance);
    EXPECT_NEAR(p.t, t, tolerance);
    EXPECT_NEAR(p.x, at.x, tolerance);
    EXPECT_NEAR(p.y, at.y, tolerance);
}

void expect_overlap(const Hit& hit, Hit::Overlap expected, double tolerance = 1e-9) {
    ASSERT_TRUE(std::holds_alternative<Hit::Overlap>(hit.value));
    const auto& o = std::get<Hit::Overlap>(hit.value);
    EXPECT_NEAR(o.s0, expected.s0, tolerance);
    EXPECT_NEAR(o.s1, expected.s1, tolerance);
    EXPECT_NEAR(o.t0, expected.t0, tolerance);
    EXPECT_NEAR(o.t1, expected.t1, tolerance);
}

TEST(IntersectionOptions2, Validation) {
    struct Case {
        const char* name;
        IntersectionOptions2 options;
        bool valid;
    };
    auto with = [](auto change) {
        IntersectionOptions2 o;
        change(o);
        return o;
    };
    const Case cases[] = {
        {"imprinting defaults", {}, true},
        {"zero margin", with([](auto& o) { o.box_margin = 0.0; }), true},
        {"negative zero margin", with([](auto& o) { o.box_margin = -0.0; }), true},
        {"negative margin", with([](auto& o) { o.box_margin = -1e-12; }), false},
        {"infinite margin", with([](auto& o) { o.box_margin = INFINITY; }), false},
        {"max_depth 0", with([](auto& o) { o.max_depth = 0; }), false},
        {"max_iterations 0", with([](auto& o) { o.max_iterations = 0; }), false},
        {"NaN tolerance", with([](auto& o) { o.tolerance = kNaN; }), false},
        {"zero tolerance", with([](auto& o) { o.tolerance = 0; }), false},
        {"infinite parameter tolerance", with([](auto& o) { o.parameter_tolerance = INFINITY; }), false},
        {"negative min box size", with([](auto& o) { o.min_box_size = -1; }), false},
        {"subnormal tolerance", with([](auto& o) { o.tolerance = 5e-324; }), true},
    };
    const TrimmedCurve2 a = segment({0, 0}, {1, 1});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.options.is_valid(), c.valid);
        auto got = intersect_trimmed_curves2(a, a, c.options);
        EXPECT_EQ(got.has_value(), c.valid);
        if (!c.valid) {
            EXPECT_EQ(got.error(), IntersectionError{IntersectionError::InvalidOptions{}});
        }
    }
}

TEST(IntersectTrimmedCurves2, StraightPcurves) {
    struct Case {
        const char* name;
        TrimmedCurve2 a, b;
        std::vector<Hit> hits;
    };
    const Case cases[] = {
        {"crossing inside", segment({0, 0}, {2, 2}), segment({0, 2}, {4, -2}), {{Hit::Point{0.5, 0.25, 1, 1}}}},
        {"end meets start", segment({0, 0}, {1, 0}), segment({1, 0}, {1, 3}), {{Hit::Point{1, 0, 1, 0}}}},
        {"collinear overlap", segment({0, 0}, {4, 0}), segment({6, 0}, {2, 0}), {{Hit::Overlap{0.5, 1, 1, 0.5}}}},
        {"touching within the tolerance", segment({0, 0}, {1, 0}), segment({1 + 5e-10, 0}, {3, 0}),
         {{Hit::Point{1, 0, 1, 0}}}},
        {"parallel, apart", segment({0, 0}, {2, 0}), segment({0, 1e-8}, {2, 1e-8}), {}},
        {"crossing outside both", segment({0, 0}, {1, 1}), segment({3, 0}, {2, 1}), {}},
        {"itself", segment({1, 1}, {3, 2}), segment({1, 1}, {3, 2}), {{Hit::Overlap{0, 1, 0, 1}}}},
        {"reversed interval", {Line2{{0, 0}, {1, 0}, 1}, {2, 0}}, segment({1, -1}, {1, 1}),
         {{Hit::Point{0.5, 0.5, 1, 0}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = intersect(c.a, c.b);
        EXPECT_FALSE(got.issues.has_value());
        ASSERT_EQ(got.hits.size(), c.hits.size());
        for (std::size_t i = 0; i < c.hits.size(); ++i) {
            if (const auto* p = std::get_if<Hit::Point>(&c.hits[i].value)) {
                expect_point(got.hits[i], p->s, p->t, {p->x, p->y});
            } else {
                expect_overlap(got.hits[i], std::get<Hit::Overlap>(c.hits[i].value));
            }
        }
    }
}

// Two lines are answered without building their NURBS forms; their forms,
// given as NURBS pcurves, go the general way and must come out the same, bit
// for bit, at every scale.
TEST(IntersectTrimmedCurves2, LinesAnswerAsTheirNurbsForms) {
    struct Case {
        const char* name;
        TrimmedCurve2 a, b;
    };
    std::vector<Case> cases;
    for (double k : {1e-3, 1.0, 1e4}) {
        const auto at = [k](double x, double y) { return Point2{k * x, k * y}; };
        const std::vector<Case> scaled = {
            {"crossing", segment(at(0, 0), at(2, 2)), segment(at(0, 2), at(4, -2))},
            {"crossing near a sample midpoint", segment(at(0, 0), at(1, 0)), segment(at(0.5 / 128, -1), at(0.5 / 128, 1))},
            {"end on end", segment(at(0, 0), at(1, 0)), segment(at(1, 0), at(1, 3))},
            {"collinear overlap", segment(at(0, 0), at(4, 0)), segment(at(6, 0), at(2, 0))},
            {"parallel, apart", segment(at(0, 0), at(2, 0)), segment(at(0, 1), at(2, 1))},
            {"crossing outside both", segment(at(0, 0), at(1, 1)), segment(at(3, 0), at(2, 1))},
            {"reversed interval", {Line2{at(0, 0), {1, 0}, k}, {2, 0}}, segment(at(1, -1), at(1, 1))},
            {"far from the origin", segment(at(1e3, 1e3), at(1e3 + 1e-3, 1e3 + 2e-3)),
             segment(at(1e3 + 1e-3, 1e3), at(1e3, 1e3 + 2e-3))},
        };
        cases.insert(cases.end(), scaled.begin(), scaled.end());
    }
    const auto as_nurbs = [](const TrimmedCurve2& line) {
        auto form = line.to_nurbs();
        EXPECT_TRUE(form.has_value());
        return TrimmedCurve2{*form, {0, 1}};
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lines = intersect_trimmed_curves2(c.a, c.b, {});
        const auto forms = intersect_trimmed_curves2(as_nurbs(c.a), as_nurbs(c.b), {});
        ASSERT_TRUE(lines.has_value());
        ASSERT_TRUE(forms.has_value());
        EXPECT_EQ(lines->hits, forms->hits);
        EXPECT_EQ(lines->issues, forms->issues);
    }
    // A line whose form overflows is refused as its conversion refuses it.
    const TrimmedCurve2 huge{Line2{{0, 0}, {1, 0}, 1e308}, {0, 10}};
    const auto refused = intersect_trimmed_curves2(huge, segment({0, -1}, {0, 1}), {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), IntersectionError{IntersectionError::Nurbs{huge.to_nurbs().error()}});
}

// A line against a circle and two circles against each other, against what
// subdivision gives for the same curves with one of them handed over as its
// NURBS form: the same hits in the same order, at the same points. The
// fractions on a circle follow its angle and are compared; on a NURBS arc
// they follow the form's parameter, so there the point is checked instead.
TEST(IntersectTrimmedCurves2, LinesAndCirclesAgreeWithSubdivision) {
    constexpr double pi = std::numbers::pi;
    struct Case {
        const char* name;
        TrimmedCurve2 a, b;
    };
    const auto circle = [](Point2 c, double r, double from, double to) {
        return TrimmedCurve2{Circle2{c, {1, 0}, {0, 1}, r}, {from, to}};
    };
    std::vector<Case> cases;
    for (double k : {1e-3, 1.0, 1e4}) {
        const auto at = [k](double x, double y) { return Point2{k * x, k * y}; };
        const auto ring = [&](double x, double y, double r, double from = 0.0, double to = 2.0 * std::numbers::pi) {
            return circle(at(x, y), k * r, from, to);
        };
        const std::vector<Case> scaled = {
            {"chord across a turn", segment(at(-2, 0.3), at(2, 0.3)), ring(0, 0, 1)},
            {"chord run backwards", segment(at(2, 0.3), at(-2, 0.3)), ring(0, 0, 1)},
            {"circle first", ring(0, 0, 1), segment(at(-2, -0.4), at(2, 0.1))},
            {"segment ending inside", segment(at(-2, 0.3), at(0, 0.3)), ring(0, 0, 1)},
            {"line apart", segment(at(-2, 1.5), at(2, 1.5)), ring(0, 0, 1)},
            {"upper half arc", segment(at(-2, 0.3), at(2, 0.3)), ring(0, 0, 1, 0, pi)},
            {"upper half arc, missed below", segment(at(-2, -0.3), at(2, -0.3)), ring(0, 0, 1, 0, pi)},
            {"arc run backwards", segment(at(-2, 0.3), at(2, 0.3)), ring(0, 0, 1, pi, 0)},
            {"hits in two pieces against the line's order", segment(at(-2, 0.5), at(2, 0.5)),
             ring(0, 0, 1, 0, 1.5 * pi)},
            {"turn started elsewhere", segment(at(-2, 0.5), at(2, -0.7)), ring(0.1, 0.2, 1, 1, 1 + 2 * pi)},
            {"nearly tangent", segment(at(-2, 1 - 1e-13), at(2, 1 - 1e-13)), ring(0, 0, 1)},
            {"through the arc's end", segment(at(1, -1), at(1, 1)), ring(0, 0, 1, pi / 2, 2 * pi)},
            {"two turns crossing", ring(0, 0, 1), ring(1.2, 0.5, 1)},
            {"second turn backwards", ring(0, 0, 1), ring(1.2, 0.5, 0.7, 2 * pi, 0)},
            {"arcs in their pieces", ring(0, 0, 1, 0.2, 2.9), ring(0.3, 1.1, 0.8, -1, 3)},
            {"one arc misses a crossing", ring(0, 0, 1, 0, pi), ring(0.5, -0.2, 0.6)},
            {"circles apart", ring(0, 0, 1), ring(3, 0, 1)},
            {"circle inside", ring(0, 0, 1), ring(0.1, 0, 0.5)},
            {"circles crossing at a shallow angle", ring(0, 0, 1), ring(1.99, 0, 1)},
        };
        cases.insert(cases.end(), scaled.begin(), scaled.end());
    }
    // The line, else the first circle, as its NURBS form.
    const auto as_nurbs = [](const TrimmedCurve2& c) {
        auto form = c.to_nurbs();
        EXPECT_TRUE(form.has_value());
        return TrimmedCurve2{*form, {0, 1}};
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool a_line = c.a.curve.is<Line2>(), b_line = c.b.curve.is<Line2>();
        const bool swap_a = a_line || !b_line;
        const TrimmedCurve2 ga = swap_a ? as_nurbs(c.a) : c.a;
        const TrimmedCurve2 gb = swap_a ? c.b : as_nurbs(c.b);
        const auto closed = intersect_trimmed_curves2(c.a, c.b, {});
        const auto general = intersect_trimmed_curves2(ga, gb, {});
        ASSERT_TRUE(closed.has_value());
        ASSERT_TRUE(general.has_value());
        EXPECT_EQ(closed->issues, general->issues);
        ASSERT_EQ(closed->hits.size(), general->hits.size());
        // Relative to the curves' size.
        const Point2 a0 = c.a.point_at_fraction(0.0), a1 = c.a.point_at_fraction(0.5);
        const double scale = std::max({std::fabs(a0.x), std::fabs(a0.y), std::fabs(a1.x), std::fabs(a1.y), 1e-3});
        for (std::size_t i = 0; i < closed->hits.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(std::holds_alternative<Hit::Point>(closed->hits[i].value));
            ASSERT_TRUE(std::holds_alternative<Hit::Point>(general->hits[i].value));
            const auto& p = std::get<Hit::Point>(closed->hits[i].value);
            const auto& q = std::get<Hit::Point>(general->hits[i].value);
            EXPECT_NEAR(p.x, q.x, 1e-9 * scale);
            EXPECT_NEAR(p.y, q.y, 1e-9 * scale);
            // The line's fraction is its form's parameter; a circle's, its angle.
            if (swap_a && a_line) {
                EXPECT_NEAR(p.s, q.s, 1e-9);
            }
            if (swap_a) {
                EXPECT_NEAR(p.t, q.t, 1e-9);
            }
            if (!swap_a) {
                EXPECT_NEAR(p.s, q.s, 1e-9);
            }
            EXPECT_LE(c.a.point_at_fraction(p.s).distance_to({p.x, p.y}), 1e-9 * scale);
            EXPECT_LE(c.b.point_at_fraction(p.t).distance_to({p.x, p.y}), 1e-9 * scale);
        }
    }
}

TEST(IntersectTrimmedCurves2, NurbsWithItselfAndItsReversal) {
    const TrimmedCurve2 arc{pcurve_testing::quarter_circle(), {0, 1}};
    const auto same = intersect(arc, arc);
    ASSERT_EQ(same.hits.size(), 1u);
    expect_overlap(same.hits[0], {0, 1, 0, 1});
    const auto reversed = intersect(arc, arc.reversed());
    ASSERT_EQ(reversed.hits.size(), 1u);
    expect_overlap(reversed.hits[0], {0, 1, 1, 0});
}

TEST(IntersectTrimmedCurves2, ConicFractionsFollowTheAngle) {
    const Circle2 unit{{0, 0}, {1, 0}, {0, 1}, 1};
    const Circle2 shifted{{1, 0}, {1, 0}, {0, 1}, 1};
    // The unit circle and the one moved by 1 cross at angles ±π/3 of the
    // first and 2π/3, 4π/3 of the second.
    const auto circles = intersect({unit, {0, 2 * kPi}}, {shifted, {0, 2 * kPi}});
    ASSERT_EQ(circles.hits.size(), 2u);
    const double h = std::sqrt(3.0) / 2;
    for (const Hit& hit : circles.hits) {
        const auto& p = std::get<Hit::Point>(hit.value);
        if (p.y > 0) {
            expect_point(hit, 1.0 / 6, 1.0 / 3, {0.5, h});
        } else {
            expect_point(hit, 5.0 / 6, 2.0 / 3, {0.5, -h});
        }
    }

    // A line through the knot of two quarter spans is found by both pieces
    // and reported once.
    const auto across = intersect({unit, {0, 2 * kPi}}, segment({0, -2}, {0, 2}));
    ASSERT_EQ(across.hits.size(), 2u);
    expect_point(across.hits[0], 0.25, 0.75, {0, 1});
    expect_point(across.hits[1], 0.75, 0.25, {0, -1});

    // A trimmed ellipse: fractions of its own interval, here [π, 0].
    const Ellipse2 ellipse{{0, 0}, {1, 0}, {0, 1}, 2, 1};
    const auto half = intersect({ellipse, {kPi, 0}}, segment({1, -2}, {1, 2}));
    ASSERT_EQ(half.hits.size(), 1u);
    expect_point(half.hits[0], 1 - (kPi / 3) / kPi, 0.5 + h / 4, {1, h});

    // An overlap on a circle maps its ends through their angles. The pieces
    // that only touch it at its ends report those touches as points.
    const auto arcs = intersect({unit, {0, kPi}}, {unit, {kPi / 2, 3 * kPi / 2}});
    std::size_t overlaps = 0;
    for (const Hit& hit : arcs.hits) {
        if (std::holds_alternative<Hit::Overlap>(hit.value)) {
            ++overlaps;
            expect_overlap(hit, {0.5, 1, 0, 0.5});
        } else {
            const auto& p = std::get<Hit::Point>(hit.value);
            const bool at_start = std::fabs(p.s - 0.5) < 1e-9 && std::fabs(p.t) < 1e-9;
            const bool at_end = std::fabs(p.s - 1) < 1e-9 && std::fabs(p.t - 0.5) < 1e-9;
            EXPECT_TRUE(at_start || at_end) << p.s << " " << p.t;
        }
    }
    EXPECT_EQ(overlaps, 1u);
}

// Guards two circles lying on each other in another phase: subdivision spent
// the whole budget (0.37 s) and returned 23 scattered points. Shared arcs come
// in closed form, one overlap each, split only where an arc crosses the
// second curve's seam, so that every fraction stays in [0, 1].
TEST(IntersectTrimmedCurves2, ArcsOfOneCircleOverlapInClosedForm) {
    const Circle2 unit{{0, 0}, {1, 0}, {0, 1}, 1};
    const double c = std::cos(0.3), s = std::sin(0.3);
    const Circle2 turned{{0, 0}, {c, s}, {-s, c}, 1};
    const Circle2 backwards{{0, 0}, {c, s}, {s, -c}, 1};  // the other sense
    const double f = 0.3 / (2 * kPi);
    struct Case {
        const char* name;
        TrimmedCurve2 first, second;
        std::vector<Hit> hits;
    };
    const Case cases[] = {
        // The first circle's angle θ is θ − 0.3 on the second, whose seam lies
        // at θ = 0.3.
        {"full turns in another phase", {unit, {0, 2 * kPi}}, {turned, {0, 2 * kPi}},
         {{Hit::Overlap{0, f, 1 - f, 1}}, {Hit::Overlap{f, 1, 0, 1 - f}}}},
        {"full turns in opposite senses", {unit, {0, 2 * kPi}}, {backwards, {0, 2 * kPi}},
         {{Hit::Overlap{0, f, f, 0}}, {Hit::Overlap{f, 1, 1, f}}}},
        {"a full turn and an arc across its seam", {unit, {0, 2 * kPi}}, {unit, {-1, 1}},
         {{Hit::Overlap{0, 1 / (2 * kPi), 0.5, 1}}, {Hit::Overlap{1 - 1 / (2 * kPi), 1, 0, 0.5}}}},
        {"half arcs, the first run backwards", {unit, {kPi, 0}}, {turned, {0, kPi}},
         {{Hit::Overlap{0, 1 - 2 * f, 1 - 2 * f, 0}}}},
        {"arcs end to end", {unit, {0, kPi / 2}}, {unit, {kPi / 2, kPi}}, {{Hit::Point{1, 0, 0, 1}}}},
        {"arcs apart", {unit, {0, 1}}, {unit, {2, 3}}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const auto r = intersect(k.first, k.second);
        EXPECT_FALSE(r.issues.has_value());
        ASSERT_EQ(r.hits.size(), k.hits.size());
        for (std::size_t h = 0; h < r.hits.size(); ++h) {
            if (const auto* o = std::get_if<Hit::Overlap>(&k.hits[h].value)) {
                expect_overlap(r.hits[h], *o);
                const auto& got = std::get<Hit::Overlap>(r.hits[h].value);
                for (double g : {0.0, 0.4, 1.0}) {
                    const double sf = got.s0 + g * (got.s1 - got.s0), tf = got.t0 + g * (got.t1 - got.t0);
                    const Point2 p = k.first.point_at_fraction(sf), q = k.second.point_at_fraction(tf);
                    EXPECT_LT(p.distance_to(q), 1e-12);
                }
            } else {
                const auto& e = std::get<Hit::Point>(k.hits[h].value);
                expect_point(r.hits[h], e.s, e.t, {e.x, e.y});
            }
        }
    }
}

TEST(IntersectTrimmedCurves2, CurvedNurbsPcurves) {
    const NurbsCurve2 cubic = pcurve_testing::wavy_cubic();
    const TrimmedCurve2 a{cubic, {0, 1}};
    const TrimmedCurve2 b = segment({-1, 0.5}, {6, 0.5});
    const auto got = intersect(a, b);
    std::size_t crossings = 0;
    for (int i = 0; i < 10000; ++i)
        crossings += (cubic.point_at(i / 1e4).y - 0.5) * (cubic.point_at((i + 1) / 1e4).y - 0.5) < 0;
    ASSERT_GT(crossings, 1u);
    ASSERT_EQ(got.hits.size(), crossings);
    EXPECT_FALSE(got.issues.has_value());
    for (const Hit& hit : got.hits) {
        const auto& p = std::get<Hit::Point>(hit.value);
        EXPECT_NEAR(p.y, 0.5, 1e-9);
        EXPECT_LT(a.point_at_fraction(p.s).distance_to({p.x, p.y}), 1e-9);
        EXPECT_LT(b.point_at_fraction(p.t).distance_to({p.x, p.y}), 1e-9);
    }

    // Swapping the curves swaps the fractions; moving both keeps them.
    const auto swapped = intersect(b, a);
    ASSERT_EQ(swapped.hits.size(), got.hits.size());
    const Vector2 offset{3, -7};
    const auto moved = intersect(*a.translated(offset), *b.translated(offset));
    ASSERT_EQ(moved.hits.size(), got.hits.size());
    for (std::size_t i = 0; i < got.hits.size(); ++i) {
        const auto& p = std::get<Hit::Point>(got.hits[i].value);
        const auto& q = std::get<Hit::Point>(swapped.hits[i].value);
        EXPECT_NEAR(p.s, q.t, 1e-9);
        EXPECT_NEAR(p.t, q.s, 1e-9);
        const auto& r = std::get<Hit::Point>(moved.hits[i].value);
        EXPECT_NEAR(p.s, r.s, 1e-9);
        EXPECT_NEAR(p.t, r.t, 1e-9);
    }
}

// Sign changes of the distance to the circle over n + 1 samples of the curve:
// the crossings a correct answer has, found without the intersector.
std::size_t sampled_crossings(const TrimmedCurve2& curve, Point2 center, double radius, int n = 200000) {
    std::size_t crossings = 0;
    double last = curve.point_at_fraction(0).distance_to(center) - radius;
    for (int i = 1; i <= n; ++i) {
        const double d = curve.point_at_fraction(static_cast<double>(i) / n).distance_to(center) - radius;
        crossings += (d < 0) != (last < 0);
        last = d;
    }
    return crossings;
}

// A circle against polynomial and rational pieces of degree 1 to 8, crossing,
// touching from either side, ending on it, through knots of either curve, and
// missing or touching within the tolerance, at three scales. Every answer is
// checked against the curves themselves and against the answer with the
// curves swapped; the touches also against the point of contact.
TEST(IntersectTrimmedCurves2, CircleAgainstPieces) {
    using pcurve_testing::nurbs2;
    const auto bezier = [](std::vector<Point2> points, std::vector<double> weights = {}) {
        const std::size_t p = points.size() - 1;
        std::vector<double> knots(p + 1, 0.0);
        knots.insert(knots.end(), p + 1, 1.0);
        return nurbs2(p, std::move(points), std::move(knots), std::move(weights));
    };
    // The arch y = 0.15·(1 − x²) + lift over [−1, 1], highest at u = 1/2 (a
    // halving point of the search), and an asymmetric one whose top lies
    // elsewhere.
    const auto arch = [&](double lift) {
        return bezier({{-1, lift}, {-1.0 / 3, 0.2 + lift}, {1.0 / 3, 0.2 + lift}, {1, lift}});
    };
    const NurbsCurve2 leaning = bezier({{-1, 0}, {-0.6, 0.45}, {0.5, 0.1}, {1, 0}});
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < 200; ++i) {
        const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        if (leaning.point_at(m1).y < leaning.point_at(m2).y) {
            lo = m1;
        } else {
            hi = m2;
        }
    }
    const Point2 top = leaning.point_at((lo + hi) / 2);
    const double w = 1e-9;
    const double c = std::cos(1.0), s = std::sin(1.0);
    const std::vector<double> greville{0, 1.0 / 6, 0.5, 5.0 / 6, 1};
    std::vector<Point2> ray;
    for (double g : greville) ray.push_back({4 * g * c, 4 * g * s});

    struct Case {
        const char* name;
        Point2 center;
        double radius;
        NurbsCurve2 other;
        std::optional<Point2> touch;  // one hit, here; otherwise the sampled crossings
    };
    const Case cases[] = {
        {"cubic crossing twice", {0, 0}, 2, bezier({{-3, -1}, {-1, 5}, {1, -5}, {3, 1}}), {}},
        {"rational cubic", {0, 0}, 2, bezier({{-3, -1}, {-1, 4}, {1, -4}, {3, 1}}, {1, 2, 0.5, 1}), {}},
        {"straight piece", {0.2, 0.1}, 1.5, bezier({{-3, 0.3}, {3, -0.2}}), {}},
        {"degree 8, subdivided", {0, 0}, 1,
         bezier({{-2, -1}, {-1.5, 2}, {-1, -2}, {-0.5, 2}, {0, -2}, {0.5, 2}, {1, -2}, {1.5, 2}, {2, 1}}), {}},
        {"wave of 13 spans", {0, 0.1}, 2,
         nurbs2(3, {{-3, 3}, {-2.5, -3}, {-2, 3}, {-1.5, -3}, {-1, 3}, {-0.5, -3}, {0, 3}, {0.5, -3}, {1, 3}, {1.5, -3},
                    {2, 3}, {2.5, -3}, {3, 3}, {3.5, -3}, {4, 3}, {4.5, -3}},
                {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 13, 13, 13}),
         {}},
        {"through a knot of the other curve", {0, 0}, 2, nurbs2(3, ray, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}), {}},
        {"through a knot of the circle", {0, 0}, 2, bezier({{0.5, 3}, {0.2, 2.4}, {-0.2, 1.6}, {-0.5, 1}}), {}},
        {"ending on the circle", {0, 0}, 2,
         bezier({{0, 0}, {0.5, 1}, {1, 1}, {2 * std::cos(0.7), 2 * std::sin(0.7)}}), {}},
        {"stopping half the tolerance short of it", {0, 0}, 2,
         bezier({{0, 0}, {0.5, 1}, {1, 1}, {(2 - w / 2) * std::cos(0.7), (2 - w / 2) * std::sin(0.7)}}),
         Point2{(2 - w / 2) * std::cos(0.7), (2 - w / 2) * std::sin(0.7)}},
        {"touching from outside", {0, -0.85}, 1, arch(0), Point2{0, 0.15}},
        {"touching from inside", {0, -4.85}, 5, arch(0), Point2{0, 0.15}},
        {"touching away from a halving point", {top.x, top.y - 1}, 1, leaning, top},
        {"lifted by half the tolerance", {0, -0.85}, 1, arch(w / 2), Point2{0, 0.15 + w / 2}},
        {"lifted by twice the tolerance", {0, -0.85}, 1, arch(2 * w), {}},
        {"sunk by twice the tolerance", {0, -0.85}, 1, arch(-2 * w), {}},
    };
    for (double scale : {1e-3, 1.0, 1e4}) {
        IntersectionOptions2 options;
        options.tolerance *= scale;
        options.box_margin *= scale;
        options.min_box_size *= scale;
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.name) + " at scale " + std::to_string(scale));
            const Point2 center{k.center.x * scale, k.center.y * scale};
            const TrimmedCurve2 circle{Circle2{center, {1, 0}, {0, 1}, k.radius * scale}, {0, 2 * kPi}};
            std::vector<Point2> points;
            std::vector<double> weights;
            for (const auto& h : k.other.control_points) {
                points.push_back({h.x / h.w * scale, h.y / h.w * scale});
                weights.push_back(h.w);
            }
            const auto knots = k.other.knots.values();
            const auto [lo_t, hi_t] = k.other.domain();
            const TrimmedCurve2 other{
                nurbs2(k.other.degree, points, std::vector<double>(knots.begin(), knots.end()), weights), {lo_t, hi_t}};
            const auto got = intersect(circle, other, options);
            const auto swapped = intersect(other, circle, options);
            EXPECT_FALSE(got.issues.has_value());
            const std::size_t expected = k.touch ? 1 : sampled_crossings(other, center, k.radius * scale);
            ASSERT_EQ(got.hits.size(), expected);
            ASSERT_EQ(swapped.hits.size(), expected);
            for (std::size_t i = 0; i < expected; ++i) {
                const auto& p = std::get<Hit::Point>(got.hits[i].value);
                const Point2 at{p.x, p.y};
                EXPECT_LE(circle.point_at_fraction(p.s).distance_to(at), options.tolerance);
                EXPECT_LE(other.point_at_fraction(p.t).distance_to(at), options.tolerance);
                // The same point with the fractions swapped, wherever the
                // other order of the pairs puts it.
                EXPECT_TRUE(std::ranges::any_of(swapped.hits, [&](const Hit& h) {
                    const auto& q = std::get<Hit::Point>(h.value);
                    return std::fabs(p.s - q.t) <= 1e-9 && std::fabs(p.t - q.s) <= 1e-9;
                })) << p.s << " " << p.t;
                if (k.touch) {
                    EXPECT_LE(at.distance_to({k.touch->x * scale, k.touch->y * scale}), 1e-6 * scale);
                }
            }
        }
    }
}

// A pair the algebraic answer leaves to subdivision: an arc too short to
// place points on.
TEST(IntersectTrimmedCurves2, ShortArcAgainstALine) {
    const TrimmedCurve2 arc{Circle2{{0, 0}, {1, 0}, {0, 1}, 2}, {0.5, 0.5 + 1e-4}};
    const double theta = 0.5 + 0.3e-4;
    const Point2 on{2 * std::cos(theta), 2 * std::sin(theta)};
    const auto got = intersect(arc, segment({0, 0}, {on.x * 2, on.y * 2}));
    ASSERT_EQ(got.hits.size(), 1u);
    expect_point(got.hits[0], 0.3, 0.5, on);
}

TEST(IntersectTrimmedCurves2, ConversionErrorsAreReturned) {
    const TrimmedCurve2 empty{pcurve_testing::wavy_cubic(), {0.5, 0.5}};
    auto got = intersect_trimmed_curves2(empty, segment({0, 0}, {1, 1}), {});
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), (IntersectionError{IntersectionError::Nurbs{NurbsError::DegenerateInterval{0.5, 0.5}}}));
    // An unbounded line has no NURBS form.
    auto unbounded = intersect_trimmed_curves2(segment({0, 0}, {1, 1}), TrimmedCurve2::from_curve(Line2{}), {});
    ASSERT_FALSE(unbounded.has_value());
    EXPECT_TRUE(unbounded.error().is<IntersectionError::Nurbs>());
}

TEST(IntersectTrimmedCurves2, TheBudgetBoundsTheWork) {
    // A zigzag of 5000 straight pieces crossing a line: more pairs than the
    // budget allows.
    std::vector<Point2> points;
    std::vector<double> knots{0};
    for (int i = 0; i <= 5000; ++i) {
        points.push_back({i * 1e-3, i % 2 == 0 ? 0.0 : 1.0});
        knots.push_back(i);
    }
    knots.push_back(5000);
    const TrimmedCurve2 zigzag{nurbs2(1, points, knots), {0, 5000}};
    const auto got = intersect(zigzag, segment({-1, 0.5}, {6, 0.5}));
    EXPECT_EQ(got.issues, (IssueList{IntersectionIssue::WorkLimit}));
    EXPECT_EQ(got.hits.size(), IntersectionState2::kBudget);
    for (const Hit& hit : got.hits) EXPECT_NEAR(std::get<Hit::Point>(hit.value).y, 0.5, 1e-12);
}

TEST(IntersectTrimmedCurves2, PairsOfPiecesApartLeaveTheBudgetWhole) {
    // Two polylines of 100 pieces each, 10 apart, the second turning down
    // across the first in its last piece: of the 10000 pairs only those at
    // the far end meet, and the crossing is the very last pair tried. The
    // pairs apart once spent the budget before it, and the crossing of a
    // section with a long hole was lost so.
    std::vector<Point2> along, beside;
    std::vector<double> knots{0};
    for (int i = 0; i <= 100; ++i) {
        along.push_back({double(i), 0.0});
        beside.push_back(i < 100 ? Point2{double(i), 10.0} : Point2{99.5, -10.0});
        knots.push_back(i);
    }
    knots.push_back(100);
    const TrimmedCurve2 first{nurbs2(1, along, knots), {0, 100}};
    const TrimmedCurve2 second{nurbs2(1, beside, knots), {0, 100}};
    const auto got = intersect(first, second);
    EXPECT_FALSE(got.issues.has_value());
    ASSERT_EQ(got.hits.size(), 1u);
    expect_point(got.hits[0], 0.9925, 0.995, {99.25, 0.0});
}

// A held curve meets each partner in turn as the plain call meets it, hit for
// hit and issue for issue: its kept form and pieces carry nothing of one
// partner (its hits, its spent budget) into the next, the closed forms of
// lines and circles are still taken, and a curve without a form gives the
// same error at every call.
TEST(IntersectTrimmedCurves2, AHeldCurveMeetsEachPartnerAsThePlainCall) {
    std::vector<Point2> points;
    std::vector<double> knots{0};
    for (int i = 0; i <= 5000; ++i) {
        points.push_back({i * 1e-3, i % 2 == 0 ? 0.0 : 1.0});
        knots.push_back(i);
    }
    knots.push_back(5000);
    const TrimmedCurve2 zigzag{nurbs2(1, points, knots), {0, 5000}};
    const TrimmedCurve2 cubic{pcurve_testing::wavy_cubic(), {0.1, 0.9}};
    const TrimmedCurve2 line = segment({-1, 0.5}, {6, 0.5});
    const TrimmedCurve2 circle{Circle2{{2, 0.5}, {1, 0}, {0, 1}, 1.2}, {0, 2 * std::numbers::pi}};
    const TrimmedCurve2 arc{Circle2{{2, 0.5}, {1, 0}, {0, 1}, 1.2}, {1, 2}};
    const TrimmedCurve2 empty{pcurve_testing::wavy_cubic(), {0.5, 0.5}};
    const TrimmedCurve2 unbounded = TrimmedCurve2::from_curve(Line2{});
    const std::vector<const TrimmedCurve2*> curves{&cubic, &zigzag, &line, &circle, &arc, &empty};
    // Each partner twice, the budget-exhausting zigzag between the others.
    const std::vector<const TrimmedCurve2*> partners{&line,  &zigzag, &cubic,     &circle, &zigzag,
                                                     &arc,   &empty,  &unbounded, &line,   &cubic};
    for (std::size_t c = 0; c < curves.size(); ++c) {
        const TrimmedCurve2* first = curves[c];
        const HeldCurve2 held(*first);
        for (std::size_t k = 0; k < partners.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "curve " << c << ", partner " << k);
            const auto plain = intersect_trimmed_curves2(*first, *partners[k], {});
            const auto kept = intersect_trimmed_curves2(held, *partners[k], {});
            ASSERT_EQ(plain.has_value(), kept.has_value());
            if (!plain) {
                EXPECT_EQ(plain.error(), kept.error());
                continue;
            }
            EXPECT_EQ(plain->hits, kept->hits);
            EXPECT_EQ(plain->issues, kept->issues);
        }
    }
}

TEST(BoxedBezier2, SplitHalf) {
    const auto pieces = pcurve_testing::wavy_cubic().to_bezier_segments();
    const BoxedBezier2 piece = BoxedBezier2::boxed((*pieces)[0], 2);
    const auto halves = piece.split_half();
    ASSERT_TRUE(halves.has_value());
    const auto& [left, right] = *halves;
    EXPECT_EQ(left.piece.start, 0);
    EXPECT_EQ(left.piece.end, 0.15);
    EXPECT_EQ(right.piece.start, 0.15);
    EXPECT_EQ(right.piece.end, 0.3);
    EXPECT_EQ(left.depth, 3u);
    EXPECT_EQ(left.piece.control_points.back(), right.piece.control_points.front());
    for (const auto* half : {&left, &right})
        for (const auto& c : half->piece.control_points) {
            EXPECT_GE(c.projected().x, half->box_min.x);
            EXPECT_LE(c.projected().y, half->box_max.y);
        }

    // The halves are those of splitting the piece's NURBS form, bit for bit,
    // on every piece of a rational cubic and on a straight piece.
    std::vector<BezierCurve2> all(pieces->begin(), pieces->end());
    all.push_back({{{0, 0, 1}, {3, 1.5, 1}}, 1, -0.25, 0.7});
    for (const BezierCurve2& each : all) {
        const auto split = BoxedBezier2::boxed(each, 0).split_half();
        const auto reference = each.to_nurbs()->split_at((each.start + each.end) / 2.0);
        ASSERT_TRUE(split.has_value());
        ASSERT_TRUE(reference.has_value());
        EXPECT_EQ(split->first.piece.control_points, reference->first.control_points);
        EXPECT_EQ(split->second.piece.control_points, reference->second.control_points);
    }

    BezierCurve2 short_piece = (*pieces)[0];
    short_piece.end = short_piece.start + 1e-9;
    EXPECT_FALSE(BoxedBezier2::boxed(short_piece, 0).split_half().has_value());

    // NaN coordinates are passed over by the box.
    const BoxedBezier2 with_nan = BoxedBezier2::boxed({{{0, 0, 1}, {kNaN, 1, 1}, {2, 3, 1}}, 2, 0, 1}, 0);
    EXPECT_EQ(with_nan.box_min, (Point2{0, 0}));
    EXPECT_EQ(with_nan.box_max, (Point2{2, 3}));
}

TEST(BezierSegmentsCoincide2, SenseAndDistance) {
    const auto pieces = pcurve_testing::wavy_cubic().to_bezier_segments();
    const BoxedBezier2 p = BoxedBezier2::boxed((*pieces)[1], 0);
    const BoxedBezier2 flipped = BoxedBezier2::boxed(
        TrimmedCurve2{pcurve_testing::wavy_cubic(), {0.6, 0.3}}.to_nurbs()->to_bezier_segments()->front(), 0);
    EXPECT_TRUE(bezier_segments_coincide2(p, p, false, 1e-9));
    EXPECT_FALSE(bezier_segments_coincide2(p, p, true, 1e-9));
    EXPECT_TRUE(bezier_segments_coincide2(p, flipped, true, 1e-9));
    EXPECT_FALSE(bezier_segments_coincide2(p, flipped, false, 1e-9));
    const BoxedBezier2 other = BoxedBezier2::boxed((*pieces)[2], 0);
    EXPECT_FALSE(bezier_segments_coincide2(p, other, false, 1e-9));
}

}  // namespace
}  // namespace tolm
