// The bands over a face's (u, v) polygon: a polyline's even-odd test read
// through them answers as the whole polyline does; and the runs of a
// polygon's loops, pieces and polylines, through which its inside test
// answers as every piece does.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "builders/imprint/imprint_fixtures.h"
#include "tolm/builders/boolean/contacts/polyline_bands.h"
#include "tolm/builders/imprint/support.h"

namespace tolm::polyline_bands_test {
namespace {

// A comb: teeth along the top whose tips and roots share their v with many
// other vertices (the half-open rule decides each tie), a flat run along the
// bottom and one spike that rises above every tooth.
std::vector<Point2> comb(int teeth) {
    std::vector<Point2> points{{0, 0}, {2.0 * teeth, 0}, {2.0 * teeth, 1}};
    for (int i = teeth - 1; i >= 0; --i) {
        points.push_back({2.0 * i + 1.5, 1});
        points.push_back({2.0 * i + 1.5, i == teeth / 2 ? 5.0 : 2.0});
        points.push_back({2.0 * i + 0.5, 2});
        points.push_back({2.0 * i + 0.5, 1});
    }
    points.push_back({0, 1});
    return points;
}

TEST(PolylineBandsTest, ACombsBandsCountCrossingsAsItsWholePolyline) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    const std::vector<Point2> polyline = comb(20);
    const auto bands = PolylineBands::of(polyline);
    ASSERT_TRUE(bands.has_value());
    std::size_t inside = 0;
    for (int i = -4; i <= 170; ++i) {
        for (const double v : {-1.0, 0.0, 0.5, 1.0, 1.5, 2.0, 2.0 + 1e-12, 3.0, 5.0, 6.0, nan, inf, -inf}) {
            const Point2 p{0.25 * i, v};
            EXPECT_EQ(bands->inside(polyline, p), inside_polyline(polyline, p)) << p.x << ", " << p.y;
            inside += inside_polyline(polyline, p) ? 1 : 0;
        }
    }
    EXPECT_GT(inside, 50u);

    // A short polyline is read whole, and so is one whose every segment
    // runs at one v.
    EXPECT_FALSE(PolylineBands::of(comb(1)).has_value());
    std::vector<Point2> flat;
    for (int i = 0; i < 40; ++i) flat.push_back({static_cast<double>(i), 3.0});
    EXPECT_FALSE(PolylineBands::of(flat).has_value());

    // A point that is not a number gives any segment's test its answer.
    std::vector<Point2> broken = polyline;
    broken[5] = {nan, nan};
    const auto broken_bands = PolylineBands::of(broken);
    ASSERT_TRUE(broken_bands.has_value());
    for (int i = -4; i <= 170; ++i)
        for (const double v : {0.5, 1.5, 1.75, 3.0}) {
            const Point2 p{0.25 * i, v};
            EXPECT_EQ(broken_bands->inside(broken, p), inside_polyline(broken, p)) << p.x << ", " << p.y;
        }
}

DomainPolygon polygon_of(const testing::ImprintFixture& f) {
    auto polygon = UnwrappedFaceDomain::polygon(Face{&f.model, f.face, false}, 1e-9);
    if (!polygon) throw std::runtime_error(polygon.error().to_string());
    return *polygon;
}

std::vector<std::optional<PcurveBox>> piece_boxes(const DomainPolygon& polygon) {
    std::vector<std::optional<PcurveBox>> boxes;
    for (const DomainLoop& loop : polygon.domain.loops)
        for (const DomainPiece& piece : loop) boxes.push_back(pcurve_bounds(piece.pcurve));
    return boxes;
}

// Points over and around the polygon's box, on every v its vertices have
// (where the even-odd rule's half-open ties fall), and on, beside and just
// off each piece.
std::vector<Point2> probes(const DomainPolygon& polygon) {
    const Point2 lo = polygon.domain.min, hi = polygon.domain.max;
    const double tol = polygon.requested_tolerance;
    const double size = std::max(hi.x - lo.x, hi.y - lo.y);
    std::vector<Point2> points;
    for (int i = -2; i <= 42; ++i)
        for (int j = -2; j <= 42; ++j) points.push_back({lo.x + 0.025 * i * (hi.x - lo.x), lo.y + 0.025 * j * (hi.y - lo.y)});
    for (const DomainLoop& loop : polygon.domain.loops) {
        for (const DomainPiece& piece : loop) {
            for (int i = -2; i <= 42; ++i) points.push_back({lo.x + 0.025 * i * (hi.x - lo.x), piece.start().y});
            for (double s : {0.0, 0.3, 0.5}) {
                const Point2 p = piece.position(s);
                for (double d : {0.0, 1.5 * tol, 2.5 * tol, 1e-3 * size})
                    for (Vector2 v : {Vector2{1, 0}, Vector2{-1, 0}, Vector2{0, 1}, Vector2{0, -1}}) points.push_back(p + v * d);
            }
        }
    }
    return points;
}

TEST(PolygonRunsTest, InsideTestsThroughRunsAnswerAsEveryPiece) {
    // A square notched along its top, as a row of tools leaves a target's
    // outline, at three scales; a plate with a grid of holes; a band, whose
    // periods the runs leave to the whole test.
    std::vector<testing::ImprintFixture> fixtures;
    for (const double s : {1e-3, 1.0, 1e4}) {
        std::vector<Point> corners{{0, 0, 0}, {80 * s, 0, 0}, {80 * s, 10 * s, 0}};
        for (int i = 19; i >= 0; --i) {
            const double x = 4.0 * i;
            corners.push_back({(x + 3) * s, 10 * s, 0});
            corners.push_back({(x + 3) * s, (i == 7 ? 30 : 12) * s, 0});
            corners.push_back({(x + 1) * s, 12 * s, 0});
            corners.push_back({(x + 1) * s, 10 * s, 0});
        }
        corners.push_back({0, 10 * s, 0});
        fixtures.push_back(testing::polygon_fixture(corners));
    }
    std::vector<std::array<double, 3>> holes;
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 5; ++j) holes.push_back({0.1 + 0.45 * i, 0.2 + 0.7 * j, 0.3});
    fixtures.push_back(testing::plate_fixture(1.0, holes));
    fixtures.push_back(testing::band_fixture());
    for (std::size_t f = 0; f < fixtures.size(); ++f) {
        SCOPED_TRACE(f);
        const DomainPolygon polygon = polygon_of(fixtures[f]);
        const std::vector<std::optional<PcurveBox>> boxes = piece_boxes(polygon);
        const PolygonRuns runs = PolygonRuns::of(polygon, boxes);
        const PolygonRuns bare = PolygonRuns::of(polygon, {});
        if (f < 3) {
            EXPECT_FALSE(runs.piece_runs.empty());
            EXPECT_FALSE(runs.segment_runs.empty());
        }
        if (f == 3) {
            EXPECT_FALSE(runs.loop_runs.empty());
        }
        std::size_t inside = 0;
        for (const Point2& p : probes(polygon)) {
            SCOPED_TRACE(::testing::Message() << "(" << p.x << ", " << p.y << ")");
            const bool in = uv_point_is_inside(polygon, p);
            EXPECT_EQ(uv_point_is_inside(polygon, p, boxes, runs), in);
            EXPECT_EQ(uv_point_is_inside(polygon, p, {}, bare), in);
            inside += in;
        }
        EXPECT_GT(inside, 100u);
    }
}

TEST(PolygonRunsTest, RunsOverPointsThatAreNoNumbersAreReadPointByPoint) {
    // A polyline point that is not a number (or so near v = 0 that the
    // crossing of its segment cannot be bounded) is read in its run's
    // segments one by one, which answer as the whole polyline does.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<Point2> corners = comb(20);
    std::vector<Point> corners3;
    for (const Point2& c : corners) corners3.push_back({c.x, c.y, 0});
    DomainPolygon polygon = polygon_of(testing::polygon_fixture(corners3));
    ASSERT_EQ(polygon.polylines.size(), 1u);
    std::vector<Point2>& polyline = polygon.polylines[0];
    ASSERT_GT(polyline.size(), 40u);
    for (const Point2 odd : {Point2{nan, 1.5}, Point2{20.0, nan}, Point2{20.0, 1e-300}}) {
        std::vector<Point2> saved = polyline;
        polyline[20] = odd;
        const PolygonRuns runs = PolygonRuns::of(polygon, piece_boxes(polygon));
        ASSERT_FALSE(runs.segment_runs.empty());
        EXPECT_FALSE(runs.segment_runs[0][1].has_value());
        for (int i = -4; i <= 170; ++i)
            for (const double v : {0.0, 0.5, 1.0, 1.5, 2.0, 3.0, 5.0}) {
                const Point2 p{0.25 * i, v};
                EXPECT_EQ(uv_point_is_inside(polygon, p, {}, runs), uv_point_is_inside(polygon, p)) << p.x << ", " << p.y;
            }
        polyline = saved;
    }
}

}  // namespace
}  // namespace tolm::polyline_bands_test
