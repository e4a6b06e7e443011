#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "builders/imprint/imprint_fixtures.h"
#include "tolm/builders/imprint/support.h"

namespace tolm {
namespace {

using testing::ImprintFixture;

DomainPolygon polygon_of(const ImprintFixture& f) {
    auto polygon = UnwrappedFaceDomain::polygon(Face{&f.model, f.face, false}, 1e-9);
    if (!polygon) throw std::runtime_error(polygon.error().to_string());
    return *polygon;
}

TEST(UvPointClassification, PlaneFacesLieInTheWorldUv) {
    // The fixtures build their imprints in world (x, y); the faces must agree.
    for (const ImprintFixture& f : {testing::square_fixture(), testing::triangle_fixture()}) {
        const Plane* plane = f.model.faces().get(f.face)->surface.get_if<Plane>();
        ASSERT_NE(plane, nullptr);
        EXPECT_EQ(plane->point_at(1.5, 2.5), (Point{1.5, 2.5, 0}));
    }
}

TEST(UvPointClassification, PeriodicCopies) {
    const ImprintFixture band = testing::band_fixture();
    const DomainPolygon cylinder = polygon_of(band);
    const DomainPolygon plane = polygon_of(testing::square_fixture());
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const DomainPolygon* polygon;
        Point2 point;
        std::vector<double> u;  // of the copies, in order
    };
    const Case cases[] = {
        // Near the bounds [0, 2π]: k = −1, 1, 2, 3.
        {&cylinder, {-0.1, 5}, {-0.1, -0.1 - kFullTurn, -0.1 + kFullTurn, -0.1 + 2 * kFullTurn, -0.1 + 3 * kFullTurn}},
        {&cylinder, {1.0, 5}, {1.0, 1.0 - 2 * kFullTurn, 1.0 - kFullTurn, 1.0 + kFullTurn, 1.0 + 2 * kFullTurn}},
        // A coordinate that is not finite still gets k = −1 and 1.
        {&cylinder, {inf, 5}, {inf, inf, inf}},
        // Not periodic: the point alone.
        {&plane, {-7, 3}, {-7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point.x);
        const std::vector<Point2> copies = periodic_copies_of_uv_point(*c.polygon, c.point);
        ASSERT_EQ(copies.size(), c.u.size());
        for (std::size_t i = 0; i < copies.size(); ++i) {
            EXPECT_DOUBLE_EQ(copies[i].x, c.u[i]) << i;
            EXPECT_EQ(copies[i].y, c.point.y);
        }
    }
}

// Far from the bounds the copies stay few: the shifts that cannot reach the
// bounds are left out, so u = 1e12 and u = 1e300 neither flood memory nor
// hang, and the class is the one of the nearby point.
TEST(UvPointClassification, FarPointsMakeFewCopies) {
    const ImprintFixture band = testing::band_fixture();
    const DomainPolygon polygon = polygon_of(band);
    const auto started = std::chrono::steady_clock::now();
    for (double u : {1e12, -1e12, 1e300, -1e300}) {
        SCOPED_TRACE(u);
        const std::vector<Point2> copies = periodic_copies_of_uv_point(polygon, {u, 5});
        EXPECT_LE(copies.size(), 8u);
        // k = ±1 are always among them.
        EXPECT_EQ(copies[0].x, u);
    }
    const UvPointClass near = classify_uv_point(polygon, {1e12, 5});
    ASSERT_TRUE(near.is<UvPointClass::Inside>());
    const UvPointClass same = classify_uv_point(polygon, {std::fmod(1e12, kFullTurn), 5});
    ASSERT_TRUE(same.is<UvPointClass::Inside>());
    // 1e12 carries u to about 1e-4.
    EXPECT_NEAR(near.get_if<UvPointClass::Inside>()->distance, same.get_if<UvPointClass::Inside>()->distance, 1e-3);
    EXPECT_TRUE(classify_uv_point(polygon, {1e300, 5}).is<UvPointClass::Outside>());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(UvPointClassification, ClassesOnPlanarFaces) {
    const ImprintFixture square_face = testing::square_fixture();
    const ImprintFixture holed_face = testing::holed_square_fixture();
    const ImprintFixture diamond_face = testing::polygon_fixture({{2, 0, 0}, {4, 2, 0}, {2, 4, 0}, {0, 2, 0}});
    const ImprintFixture triangle_face = testing::triangle_fixture();
    const DomainPolygon square = polygon_of(square_face);
    const DomainPolygon holed = polygon_of(holed_face);
    // Diamond: the ray of (1, 2) runs through the corner (4, 2) from below
    // to above (one crossing) and misses (0, 2) behind the point.
    const DomainPolygon diamond = polygon_of(diamond_face);
    // Triangle: the ray of (−1, 4) touches the corner (0, 4) and turns back.
    const DomainPolygon triangle = polygon_of(triangle_face);
    struct Case {
        const char* name;
        const ImprintFixture* fixture;
        const DomainPolygon* polygon;
        Point2 point;
        UvPointClass expected;
    };
    const Case cases[] = {
        {"centre", &square_face, &square, {2, 1}, UvPointClass::Inside{1.0}},
        {"outside", &square_face, &square, {6, 2}, UvPointClass::Outside{2.0}},
        {"on a side", &square_face, &square, {4, 3}, UvPointClass::OnBoundary{0, 0.75}},
        {"in the hole", &holed_face, &holed, {2, 2}, UvPointClass::Outside{1.0}},
        {"between hole and rim", &holed_face, &holed, {0.5, 2}, UvPointClass::Inside{0.5}},
        {"on the hole", &holed_face, &holed, {3, 2}, UvPointClass::OnBoundary{1, 0.5}},
        {"ray through a corner", &diamond_face, &diamond, {1, 2}, UvPointClass::Inside{std::sqrt(0.5)}},
        {"ray touching a corner", &triangle_face, &triangle, {-1, 4}, UvPointClass::Outside{1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The plane's frame starts at the first corner: carry the world point there.
        const Plane& plane = *c.fixture->model.faces().get(c.fixture->face)->surface.get_if<Plane>();
        const Point2 uv = plane.parameters_of({c.point.x, c.point.y, 0});
        const UvPointClass got = classify_uv_point(*c.polygon, uv);
        // The quick outside test agrees with the classification.
        for (double tol : {0.0, 0.6, 1.5}) {
            const auto* out = got.get_if<UvPointClass::Outside>();
            EXPECT_EQ(uv_point_clearly_outside(*c.polygon, uv, tol), out != nullptr && out->distance > tol) << tol;
        }
        ASSERT_EQ(got.value.index(), c.expected.value.index());
        if (const auto* on = c.expected.get_if<UvPointClass::OnBoundary>()) {
            EXPECT_EQ(got.get_if<UvPointClass::OnBoundary>()->loop, on->loop);
            EXPECT_NEAR(got.get_if<UvPointClass::OnBoundary>()->fraction, on->fraction, 1e-12);
        } else {
            const double d = got.is<UvPointClass::Inside>() ? got.get_if<UvPointClass::Inside>()->distance
                                                            : got.get_if<UvPointClass::Outside>()->distance;
            const UvPointClass& x = c.expected;
            const double e = x.is<UvPointClass::Inside>() ? x.get_if<UvPointClass::Inside>()->distance
                                                          : x.get_if<UvPointClass::Outside>()->distance;
            EXPECT_NEAR(d, e, 1e-12);
            EXPECT_NEAR(uv_boundary_distance(*c.polygon, uv), e, 1e-12);
        }
    }
}

// The clear side read through per-piece boxes must be the full
// classification's: points on, just off and well off every side, at three
// scales, with clearances from none to a tenth of the face.
TEST(UvPointClassification, ClearSideThroughBoxesIsTheFullClassifications) {
    std::vector<ImprintFixture> fixtures;
    for (double side : {4e-3, 4.0, 4e4}) fixtures.push_back(testing::square_fixture(side));
    fixtures.push_back(testing::holed_square_fixture());
    fixtures.push_back(testing::triangle_fixture());
    fixtures.push_back(testing::band_fixture());
    const double inf = std::numeric_limits<double>::infinity();
    for (const ImprintFixture& f : fixtures) {
        const DomainPolygon polygon = polygon_of(f);
        std::vector<PcurveBox> boxes;
        for (const DomainLoop& loop : polygon.domain.loops) {
            for (const DomainPiece& piece : loop) {
                boxes.push_back(pcurve_bounds(piece.pcurve).value_or(PcurveBox{{-inf, -inf}, {inf, inf}}));
            }
        }
        const Point2 lo = polygon.domain.min, hi = polygon.domain.max;
        const double size = std::max(hi.x - lo.x, hi.y - lo.y);
        const double tol = polygon.requested_tolerance;
        std::vector<Point2> points;
        for (int i = -2; i <= 12; ++i) {
            for (int j = -2; j <= 12; ++j) points.push_back({lo.x + 0.1 * i * (hi.x - lo.x), lo.y + 0.1 * j * (hi.y - lo.y)});
        }
        // Beside the pieces' ends and midpoints, within and beyond the tolerance.
        for (const DomainLoop& loop : polygon.domain.loops) {
            for (const DomainPiece& piece : loop) {
                for (double s : {0.0, 0.5, 1.0}) {
                    const Point2 p = piece.pcurve.point_at_fraction(s) + piece.shift;
                    for (double d : {0.0, 0.5 * tol, 1.5 * tol, 3.0 * tol, 1e-9 * size, 1e-3 * size}) {
                        for (Vector2 v : {Vector2{1, 0}, Vector2{-1, 0}, Vector2{0, 1}, Vector2{0, -1}, Vector2{0.6, 0.8}}) {
                            points.push_back(p + v * d);
                        }
                    }
                }
            }
        }
        for (double clearance : {0.0, tol, polygon.tolerance, 0.1 * size}) {
            for (const Point2& p : points) {
                const auto off = classify_uv_point_off_boundary(polygon, p);
                ClearSide expected = ClearSide::Unsettled;
                if (off) {
                    if (const auto* in = off->get_if<UvPointClass::Inside>(); in && in->distance > clearance) {
                        expected = ClearSide::Inside;
                    }
                    if (const auto* out = off->get_if<UvPointClass::Outside>(); out && out->distance > clearance) {
                        expected = ClearSide::Outside;
                    }
                }
                SCOPED_TRACE(::testing::Message() << size << " at (" << p.x << ", " << p.y << ") clear of " << clearance);
                EXPECT_EQ(uv_point_clear_side(polygon, p, clearance, boxes), expected);
                // Without a box per piece every piece is tested.
                EXPECT_EQ(uv_point_clear_side(polygon, p, clearance, {}), expected);
            }
        }
    }
}

TEST(UvPointClassification, HolesPassedOverByTheirBoxesChangeNoAnswer) {
    // The whole box of each loop lets a point or curve far from a hole skip
    // it; without the boxes every piece is searched. The answers must agree
    // on and beside every piece, inside and outside the holes, at each scale.
    std::vector<ImprintFixture> fixtures;
    for (double s : {1e-3, 1.0, 1e4}) {
        fixtures.push_back(testing::plate_fixture(s, {{0.5, 0.5, 1}, {2.5, 0.5, 0.5}, {1, 2.5, 1}, {2.6, 2.6, 0.3}}));
        fixtures.push_back(testing::square_fixture(4 * s));
    }
    fixtures.push_back(testing::holed_square_fixture());
    fixtures.push_back(testing::band_fixture());
    fixtures.push_back(testing::cap_fixture());
    for (const ImprintFixture& f : fixtures) {
        const DomainPolygon boxed = polygon_of(f);
        ASSERT_EQ(boxed.loop_bounds.size(), boxed.domain.loops.size() > 1 ? boxed.domain.loops.size() : 0u);
        DomainPolygon bare = boxed;
        bare.loop_bounds.clear();
        const Point2 lo = boxed.domain.min, hi = boxed.domain.max;
        const double size = std::max(hi.x - lo.x, hi.y - lo.y);
        const double tol = boxed.requested_tolerance;
        std::vector<Point2> points;
        for (int i = -2; i <= 22; ++i)
            for (int j = -2; j <= 22; ++j) points.push_back({lo.x + 0.05 * i * (hi.x - lo.x), lo.y + 0.05 * j * (hi.y - lo.y)});
        for (const DomainLoop& loop : boxed.domain.loops) {
            for (const DomainPiece& piece : loop) {
                for (double s : {0.0, 0.3, 0.5, 1.0}) {
                    const Point2 p = piece.position(s);
                    for (double d : {0.0, 0.5 * tol, 1.5 * tol, 2.5 * tol, 1e-3 * size})
                        for (Vector2 v : {Vector2{1, 0}, Vector2{-1, 0}, Vector2{0, 1}, Vector2{0, -1}, Vector2{0.6, 0.8}})
                            points.push_back(p + v * d);
                }
            }
        }
        std::size_t inside = 0;
        for (const Point2& p : points) {
            SCOPED_TRACE(::testing::Message() << size << " at (" << p.x << ", " << p.y << ")");
            const bool in = uv_point_is_inside(boxed, p);
            EXPECT_EQ(in, uv_point_is_inside(bare, p));
            EXPECT_EQ(in, classify_uv_point(bare, p).is<UvPointClass::Inside>());
            inside += in;
            // A distance asked within a reach compares with it as the whole one does.
            const double whole = uv_boundary_distance(bare, p);
            for (double reach : {0.0, tol, 2.5 * tol, 1e-3 * size}) {
                const double near = uv_boundary_distance(boxed, p, reach);
                EXPECT_EQ(near <= reach, whole <= reach) << "reach " << reach;
                if (whole <= reach) {
                    EXPECT_EQ(near, whole) << "reach " << reach;
                }
            }
        }
        EXPECT_GT(inside, 0u);
        // Segments across the face, along hole sides and past every hole.
        std::vector<TrimmedCurve2> curves;
        for (int k = -1; k <= 21; ++k) {
            const double x = lo.x + 0.05 * k * (hi.x - lo.x), y = lo.y + 0.05 * k * (hi.y - lo.y);
            curves.push_back(testing::plane_segment({x, lo.y - 0.1 * size}, {x, hi.y + 0.1 * size}).pcurve);
            curves.push_back(testing::plane_segment({lo.x - 0.1 * size, y}, {hi.x + 0.1 * size, y}).pcurve);
            curves.push_back(testing::plane_segment({x, y}, {x + 1e-3 * size, y + 2e-3 * size}).pcurve);
        }
        // The loops' own search reads no periods: on a periodic face the
        // polygon's also reads the boundary's copies, which it alone knows.
        const bool periodic = boxed.domain.u_period || boxed.domain.v_period;
        for (const TrimmedCurve2& c : curves) {
            std::vector<double> with_boxes, without, loops_only;
            const auto a = uv_boundary_crossings(boxed, c, kImprintIntersectionOptions, with_boxes);
            const auto b = uv_boundary_crossings(bare, c, kImprintIntersectionOptions, without);
            ASSERT_EQ(a.has_value(), b.has_value());
            EXPECT_EQ(with_boxes, without);
            if (periodic) continue;
            const auto d = uv_boundary_crossings(bare.domain.loops, c, kImprintIntersectionOptions, loops_only);
            ASSERT_EQ(a.has_value(), d.has_value());
            EXPECT_EQ(with_boxes, loops_only);
        }
    }
}

TEST(UvPointClassification, PeriodicFaceClassifiesThroughCopies) {
    const ImprintFixture band = testing::band_fixture();
    const DomainPolygon polygon = polygon_of(band);
    // u = −0.1 lies inside through its copy 2π − 0.1.
    const UvPointClass inside = classify_uv_point(polygon, {-0.1, 5});
    ASSERT_TRUE(inside.is<UvPointClass::Inside>());
    EXPECT_NEAR(inside.get_if<UvPointClass::Inside>()->distance, 0.1, 1e-9);
    // On the bottom circle through the same copy.
    const UvPointClass on = classify_uv_point(polygon, {-0.1, 0});
    ASSERT_TRUE(on.is<UvPointClass::OnBoundary>());
    EXPECT_EQ(on.get_if<UvPointClass::OnBoundary>()->loop, 0u);
    EXPECT_TRUE(classify_uv_point(polygon, {1, 10.5}).is<UvPointClass::Outside>());
}

TEST(UvPointClassification, BoundaryCrossings) {
    const DomainPolygon square = polygon_of(testing::square_fixture());
    const DomainPolygon holed = polygon_of(testing::holed_square_fixture());
    struct Case {
        const char* name;
        const DomainPolygon* polygon;
        TrimmedCurve2 curve;
        std::vector<double> fractions;  // sorted
    };
    const Case cases[] = {
        {"across", &square, testing::plane_segment({-1, 2}, {5, 2}).pcurve, {1.0 / 6, 5.0 / 6}},
        {"along a side", &square, testing::plane_segment({1, 0}, {3, 0}).pcurve, {0.0, 1.0}},
        {"far away", &square, testing::plane_segment({10, 10}, {12, 11}).pcurve, {}},
        {"through the hole", &holed, testing::plane_segment({-1, 2}, {5, 2}).pcurve,
         {1.0 / 6, 2.0 / 6, 4.0 / 6, 5.0 / 6}},
        {"circle over a side", &square, testing::plane_circle({0, 2}, 1).pcurve, {0.25, 0.75}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> fractions{-7.0};  // what the caller had stays
        ASSERT_TRUE(uv_boundary_crossings(c.polygon->domain.loops, c.curve, kImprintIntersectionOptions, fractions));
        ASSERT_EQ(fractions.front(), -7.0);
        fractions.erase(fractions.begin());
        std::sort(fractions.begin(), fractions.end());
        fractions.erase(std::unique(fractions.begin(), fractions.end(),
                                    [](double a, double b) { return std::abs(a - b) < 1e-9; }),
                        fractions.end());
        ASSERT_EQ(fractions.size(), c.fractions.size());
        for (std::size_t i = 0; i < fractions.size(); ++i) EXPECT_NEAR(fractions[i], c.fractions[i], 1e-9);
    }
    // Options out of range are the intersector's error, passed on.
    std::vector<double> fractions;
    IntersectionOptions2 bad = kImprintIntersectionOptions;
    bad.tolerance = -1;
    EXPECT_FALSE(uv_boundary_crossings(square.domain.loops, testing::plane_segment({-1, 2}, {5, 2}).pcurve, bad,
                                       fractions));
}

// A curve on a wrapping face that runs on past the seam leaves the face on a
// copy of its boundary moved by a period: the crossing there splits off the
// part beyond the face's edge (a cone-cylinder section was kept past the
// cone's top circle, and the Boolean refused an open intersection loop).
// The seam itself, where the loops are cut open, is no boundary.
TEST(UvPointClassification, PeriodicBoundaryCrossingsReadTheCopies) {
    const DomainPolygon band = polygon_of(testing::band_fixture());
    const double h = testing::kBandHeight, turn = kFullTurn;
    struct Case {
        const char* name;
        Point2 from, to;
        std::vector<double> fractions;  // sorted
    };
    const Case cases[] = {
        {"out through the top left of the seam", {1, h / 4}, {-1, h + h / 4}, {0.75}},
        {"out through the top right of the seam", {turn - 1, h / 4}, {turn + 1, h + h / 4}, {0.75}},
        {"in through the bottom two turns off", {1 - 2 * turn, -h / 4}, {1 - 2 * turn, h / 2}, {1.0 / 3}},
        {"across the seam inside", {-0.5, h / 2}, {0.5, h / 2}, {}},
        {"inside", {1, 1}, {2, 2}, {}},
        {"across the whole band beside the seam", {-0.5, -1}, {-0.5, h + 1}, {1 / (h + 2), (h + 1) / (h + 2)}},
    };
    std::vector<std::optional<PcurveBox>> boxes;
    for (const DomainLoop& loop : band.domain.loops)
        for (const DomainPiece& piece : loop) boxes.push_back(pcurve_bounds(piece.pcurve));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TrimmedCurve2 curve = testing::plane_segment(c.from, c.to).pcurve;
        std::vector<double> fractions, boxed;
        ASSERT_TRUE(uv_boundary_crossings(band, curve, kImprintIntersectionOptions, fractions));
        ASSERT_TRUE(uv_boundary_crossings(band, curve, kImprintIntersectionOptions, boxed, boxes));
        EXPECT_EQ(fractions, boxed);
        std::sort(fractions.begin(), fractions.end());
        fractions.erase(std::unique(fractions.begin(), fractions.end(),
                                    [](double a, double b) { return std::abs(a - b) < 1e-9; }),
                        fractions.end());
        ASSERT_EQ(fractions.size(), c.fractions.size());
        for (std::size_t i = 0; i < fractions.size(); ++i) EXPECT_NEAR(fractions[i], c.fractions[i], 1e-9);
    }
}

TEST(UvPointClassification, FaceBounds) {
    struct Case {
        const char* name;
        ImprintFixture fixture;
        std::optional<FaceUvBounds> bounds;
    };
    Case cases[] = {
        {"square", testing::square_fixture(), FaceUvBounds{0, 4, 0, 4}},
        {"holed square", testing::holed_square_fixture(), FaceUvBounds{0, 4, 0, 4}},
        {"band", testing::band_fixture(), FaceUvBounds{0, kFullTurn, 0, 10}},
        {"closed torus", testing::torus_fixture(), FaceUvBounds{0, kFullTurn, 0, kFullTurn}},
        {"closed sphere", testing::sphere_fixture(), FaceUvBounds{0, kFullTurn, -kPi / 2, kPi / 2}},
        // From its rim's latitude to the pole the cap closes at, which no
        // pcurve reaches.
        {"spherical cap", testing::cap_fixture(), FaceUvBounds{0, kFullTurn, testing::kCapLatitude, kPi / 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = face_uv_bounds(Face{&c.fixture.model, c.fixture.face, false});
        ASSERT_EQ(got.has_value(), c.bounds.has_value());
        for (int i = 0; i < 4; ++i) EXPECT_NEAR((*got)[i], (*c.bounds)[i], 1e-12) << i;
    }
    // A face whose pcurve is gone has no bounds.
    ImprintFixture square = testing::square_fixture();
    square.model.begin_transaction();
    square.model.faces_mut().get(square.face)->pcurves.clear();
    EXPECT_FALSE(face_uv_bounds(Face{&square.model, square.face, false}).has_value());
    // A line pcurve without finite end points gives no bounds either; one that
    // runs against its line gives the same bounds.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::pair<const char*, std::optional<FaceUvBounds>> lines[] = {
        {"to infinity", std::nullopt}, {"from a NaN", std::nullopt}, {"reversed", FaceUvBounds{0, 4, 0, 4}}};
    for (const auto& [name, bounds] : lines) {
        SCOPED_TRACE(name);
        ImprintFixture fixture = testing::square_fixture();
        fixture.model.begin_transaction();
        auto& pcurves = fixture.model.faces_mut().get(fixture.face)->pcurves;
        TrimmedCurve2& pcurve = pcurves.begin()->second;
        ASSERT_TRUE(pcurve.curve.is<Line2>());
        if (name == std::string("to infinity")) pcurve.interval.end = inf;
        if (name == std::string("from a NaN")) std::get<Line2>(pcurve.curve.value).origin.x = nan;
        if (name == std::string("reversed")) std::swap(pcurve.interval.start, pcurve.interval.end);
        EXPECT_EQ(face_uv_bounds(Face{&fixture.model, fixture.face, false}), bounds);
    }
    // A NURBS pcurve reaching out of the square bounds the face by its part
    // over the pcurve's interval, whichever way that runs, and a face seen
    // from its other side reads the same pcurves: a parabola through the
    // bottom side's ends, its middle control point at v = -2 (over [0, 1/2]
    // its control points reach v = -1), and a straight one from (0, 0) to
    // (4, -4) (its end over [0, 1/2] at (2, -2)).
    const auto nurbs = [](std::size_t degree, std::vector<Point2> points) {
        std::vector<HomogeneousPoint2> weighted;
        for (const Point2& p : points) weighted.push_back(HomogeneousPoint2::weighted(p, 1));
        std::vector<double> knots(degree + 1, 0.0);
        knots.insert(knots.end(), degree + 1, 1.0);
        return NurbsCurve2::try_new(degree, std::move(weighted), KnotVector::try_new(std::move(knots)).value());
    };
    const auto bulge = nurbs(2, {{0, 0}, {2, -2}, {4, 0}});
    const auto slope = nurbs(1, {{0, 0}, {4, -4}});
    ASSERT_TRUE(bulge.has_value());
    ASSERT_TRUE(slope.has_value());
    struct Reach {
        const char* name;
        const NurbsCurve2& curve;
        Interval interval;
        bool reversed_view;
        std::optional<FaceUvBounds> bounds;
    };
    const Reach reaches[] = {
        {"bulge, half", *bulge, {0.0, 0.5}, false, FaceUvBounds{0, 4, -1, 4}},
        {"bulge, half, run backwards", *bulge, {0.5, 0.0}, false, FaceUvBounds{0, 4, -1, 4}},
        {"bulge, whole", *bulge, {0.0, 1.0}, false, FaceUvBounds{0, 4, -2, 4}},
        {"bulge, whole, the face seen reversed", *bulge, {0.0, 1.0}, true, FaceUvBounds{0, 4, -2, 4}},
        {"bulge, no length", *bulge, {0.5, 0.5}, false, std::nullopt},
        {"slope, first half", *slope, {0.0, 0.5}, false, FaceUvBounds{0, 4, -2, 4}},
        {"slope, first half from within the snap", *slope, {1e-10, 0.5}, false, FaceUvBounds{0, 4, -2, 4}},
        {"slope, second half, run backwards", *slope, {1.0, 0.5}, false, FaceUvBounds{0, 4, -4, 4}},
        {"slope, whole, the face seen reversed", *slope, {0.0, 1.0}, true, FaceUvBounds{0, 4, -4, 4}},
        {"slope, beyond its domain", *slope, {0.0, 1.5}, false, std::nullopt},
        {"slope, no length", *slope, {0.5, 0.5 + 1e-10}, false, std::nullopt},
    };
    for (const Reach& r : reaches) {
        SCOPED_TRACE(r.name);
        ImprintFixture fixture = testing::square_fixture();
        fixture.model.begin_transaction();
        auto& pcurves = fixture.model.faces_mut().get(fixture.face)->pcurves;
        pcurves.begin()->second = TrimmedCurve2{Curve2(r.curve.clone()), r.interval};
        const auto got = face_uv_bounds(Face{&fixture.model, fixture.face, r.reversed_view});
        ASSERT_EQ(got.has_value(), r.bounds.has_value());
        if (got) {
            EXPECT_EQ(*got, *r.bounds);
        }
    }
}

}  // namespace
}  // namespace tolm
