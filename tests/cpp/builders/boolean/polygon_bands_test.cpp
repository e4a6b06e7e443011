// The bands over a face's (u, v) polygon: a polyline's even-odd test and a
// polygon's inside test read through them answer as the whole boundary does.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "builders/boolean/face_boolean_fixtures.h"
#include "tolm/builders/boolean/polygon_bands.h"
#include "tolm/builders/faces/support.h"
#include "tolm/model/views/face.h"

namespace tolm::polygon_bands_test {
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

TEST(PolygonBandsTest, ACombsBandsCountCrossingsAsItsWholePolyline) {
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

// A plate whose outline a row of squares has notched answers through its
// bands as through its whole boundary, at the notches' corners and sides,
// just off them and across the plate, at each scale.
TEST(PolygonBandsTest, ANotchedPlateAnswersAsItsWholeBoundary) {
    constexpr int kNotches = 24;
    for (const double scale : {1e-3, 1.0, 1e4}) {
        std::vector<testing::PlanarShape> shapes{testing::square_shape(0, 0, 10)};
        for (int i = 0; i < kNotches; ++i) shapes.push_back(testing::square_shape(0.2 + 0.4 * i, 9.9, 0.2));
        auto s = testing::planar_scene(shapes, scale);
        auto cut = testing::run_face_boolean(s.model, BooleanOp::Cut, s.faces);
        ASSERT_TRUE(cut.has_value()) << cut.error().to_string();
        ASSERT_EQ(cut->faces.size(), 1u);
        auto polygon = UnwrappedFaceDomain::polygon(Face::from_key(s.model, cut->faces.front()), 1e-9 * scale);
        ASSERT_TRUE(polygon.has_value());
        std::vector<std::optional<PcurveBox>> boxes;
        for (const DomainLoop& loop : polygon->domain.loops)
            for (const DomainPiece& piece : loop) boxes.push_back(pcurve_bounds(piece.pcurve));
        const auto bands = PolygonBands::of(*polygon, boxes);
        ASSERT_TRUE(bands.has_value());
        const Surface& surface = s.model.faces().get(cut->faces.front())->surface;
        std::vector<Point> points;
        for (int i = -2; i <= 52; ++i)
            for (int j = -2; j <= 52; ++j) points.push_back({0.2 * i + 0.003, 0.2 * j + 0.001, 0});
        for (int i = 0; i < kNotches; ++i) {
            const double x = 0.2 + 0.4 * i;
            for (const double e : {0.0, 1e-10, -1e-10, 1e-6, -1e-6, 0.05}) {
                for (const double t : {0.0, 0.1, 0.2}) {
                    points.push_back({x + t, 9.9 + e, 0});
                    points.push_back({x + e, 9.9 + t / 2, 0});
                    points.push_back({x + 0.2 + e, 9.9 + t / 2, 0});
                    points.push_back({x + t + 0.2, 10 + e, 0});
                }
            }
        }
        // Far beyond the plate, where the bands' reach is not the test's.
        points.push_back({1e6, 5, 0});
        points.push_back({5, -1e6, 0});
        std::size_t inside = 0, outside = 0;
        for (const Point& q : points) {
            const Point2 uv = *surface.parameters_of({q.x * scale, q.y * scale, 0});
            const bool whole = uv_point_is_inside(*polygon, uv);
            EXPECT_EQ(uv_point_is_inside(*polygon, uv, boxes, *bands), whole) << scale << ": " << q.x << ", " << q.y;
            (whole ? inside : outside) += 1;
        }
        EXPECT_GT(inside, 100u);
        EXPECT_GT(outside, 100u);
    }
}

}  // namespace
}  // namespace tolm::polygon_bands_test
