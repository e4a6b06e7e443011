#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model/fixtures.h"

namespace tolm {
namespace {

using namespace tolm::testing;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// One edge of darts 0 and 1; closed into a loop (one vertex cell at both ends)
// when asked.
GMap one_edge(bool closed) {
    auto arrays = identity_arrays(2);
    arrays[0] = {1, 0};
    if (closed) arrays[1] = {1, 0};
    return map_from(arrays);
}

// The edge on `curve` with vertices at the given points of its two ends (the
// same vertex when the edge is closed and only `start` is given).
Model edge_model(Curve curve, std::optional<Point> start, std::optional<Point> end, bool closed) {
    Model model = model_with_map(one_edge(closed));
    model.begin_transaction();
    if (start) model.add_vertex({Dart(0), *start, {}}, Lineage::fresh());
    if (end) model.add_vertex({Dart(1), *end, {}}, Lineage::fresh());
    model.add_edge({Dart(0), std::move(curve), {}}, Lineage::fresh());
    return model;
}

NurbsCurve polyline(std::vector<HomogeneousPoint> points, std::vector<double> knots) {
    return *NurbsCurve::try_new(1, std::move(points), *KnotVector::try_new(std::move(knots)));
}

const EdgeKey kEdge(1, 1);

TEST(EdgeInterval, FollowsTheDartTheEdgeIsSeenThrough) {
    RegisteredPolyhedron r = register_polyhedron({{0, 1, 2, 3}, {1, 0, 4, 5}},
                                                 {{0, 0, 0}, {5, 0, 0}, {5, 1, 0}, {0, 1, 0}, {0, -1, 0}, {5, -1, 0}},
                                                 false);
    const Model& model = r.model;
    const EdgeKey edge = r.edges.at({0, 1});
    EXPECT_EQ(model.edge_interval(edge, Dart(0)), (Interval{0, 5}));
    EXPECT_EQ(model.edge_interval(edge, Dart(1)), (Interval{5, 0}));
    // Across the neighbouring face the edge runs the same way.
    const Dart across = model.topology().alpha(Dim::Two, Dart(0));
    ASSERT_NE(across, Dart(0));
    EXPECT_EQ(model.edge_interval(edge, across), (Interval{0, 5}));
    EXPECT_EQ(fault_text([&] { model.edge_interval(edge, Dart(2)); }),
              "edge orientation requires dart to belong to edge");
    EXPECT_EQ(fault_text([&] { model.edge_interval(EdgeKey(1, 3), Dart(0)); }), "edge key should be in map");
    EXPECT_EQ(fault_text([&] { model.edge_trimmed_curve(EdgeKey(1, 3), Dart(0)); }), "edge key should be in map");
    const TrimmedCurve trimmed = model.edge_trimmed_curve(edge, Dart(1));
    EXPECT_EQ(trimmed.curve, model.edges().get(edge)->curve);
    EXPECT_EQ(trimmed.interval, (Interval{5, 0}));
    expect_valid_model(model, {6, 7, 2, 1});
}

TEST(EdgeInterval, CirclesAndEllipsesTurnForwards) {
    const Circle circle{Frame::world(), 1.0};
    {
        // A full circle on one vertex makes a whole turn from that vertex.
        const Point p = circle.point_at(1.0);
        Model model = edge_model(circle, p, std::nullopt, true);
        const double t0 = Curve(circle).parameter_of(p);
        EXPECT_EQ(model.edge_interval(kEdge, Dart(0)), (Interval{t0, t0 + kFullTurn}));
        EXPECT_EQ(model.edge_interval(kEdge, Dart(1)), (Interval{t0 + kFullTurn, t0}));
    }
    {
        // From angle 3 to angle -3: counter-clockwise through pi, never a
        // negative span.
        Model model = edge_model(circle, circle.point_at(3.0), circle.point_at(-3.0), false);
        const Interval arc = model.edge_interval(kEdge, Dart(0));
        EXPECT_NEAR(arc.start, 3.0, 1e-12);
        EXPECT_NEAR(arc.end, kFullTurn - 3.0, 1e-12);
    }
    {
        const Ellipse ellipse{Frame::world(), 2.0, 1.0};
        Model model = edge_model(ellipse, ellipse.point_at(5.0), ellipse.point_at(1.0), false);
        const Interval arc = model.edge_interval(kEdge, Dart(0));
        EXPECT_NEAR(arc.start, 5.0, 1e-9);
        EXPECT_NEAR(arc.end, 1.0 + kFullTurn, 1e-9);
    }
}

TEST(EdgeInterval, NaturalRanges) {
    const NurbsCurve triangle = polyline({{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 0, 1}}, {0, 0, 1, 2, 3, 3});
    struct Case {
        const char* name;
        Curve curve;
        std::optional<Point> start, end;
        bool closed;
        Interval expected;
    };
    const Case cases[] = {
        {"a circle without vertices", Circle{Frame::world(), 1.0}, {}, {}, true, {0, kFullTurn}},
        {"a line without vertices", line_between({0, 0, 0}, {1, 0, 0}), {}, {}, false, {-kInfinity, kInfinity}},
        {"a line with one end bounded", line_between({0, 0, 0}, {1, 0, 0}), Point{}, {}, false,
         {-kInfinity, kInfinity}},
        {"a NURBS edge without vertices", triangle, {}, {}, true, {0, 3}},
        {"a closed NURBS edge on its start point", triangle, Point{0, 0, 0}, {}, true, {0, 3}},
        // The curve does not close at the vertex: the edge is the vertex alone.
        {"a NURBS edge closed off its ends", triangle, Point{1, 0, 0}, {}, true, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model model = edge_model(c.curve, c.start, c.end, c.closed);
        EXPECT_EQ(model.edge_interval(kEdge, Dart(0)), c.expected);
    }
}

// Straight NURBS segments answer in closed form; the result must be the one
// the curve's own sampled search finds, whatever the scale, knots, weights or
// where the vertices sit, and a segment too slow for that search's Newton
// steps, or one whose weights differ, still goes through the search itself.
TEST(EdgeInterval, StraightNurbsSegmentsMatchTheCurvesOwnSearch) {
    struct Case {
        const char* name;
        double scale;
        std::vector<double> knots;
        double w0, w1;
        Point start, end;  // in units of the scale; the segment runs (0,0,0)–(3,1,0)
        bool exact;        // answered by the search itself, bit for bit
    };
    const Case cases[] = {
        {"ends on the ends", 1.0, {0, 0, 1, 1}, 1, 1, {0, 0, 0}, {3, 1, 0}, false},
        {"inner points, shifted knots", 1.0, {2, 2, 5, 5}, 1, 1, {0.6, 0.2, 0}, {2.4, 0.8, 0}, false},
        {"off to the side, weights 2", 1.0, {0, 0, 1, 1}, 2, 2, {1, 0.7, 0.3}, {2, 0.2, -0.5}, false},
        {"beyond both ends", 1.0, {-1, -1, 4, 4}, 1, 1, {-2, -1, 0}, {5, 2, 0}, false},
        {"turned against the curve", 1.0, {0, 0, 1, 1}, 1, 1, {2.7, 0.9, 0}, {0.3, 0.1, 0}, false},
        {"small", 1e-3, {0, 0, 1, 1}, 1, 1, {0.6, 0.2, 0}, {2.4, 0.8, 0.1}, false},
        {"large", 1e4, {0, 0, 7, 7}, 1, 1, {0.6, 0.2, 0}, {2.4, 0.8, 0.1}, false},
        {"too slow for Newton", 1e-8, {0, 0, 1, 1}, 1, 1, {0.6, 0.2, 0}, {2.4, 0.8, 0}, true},
        {"weights that differ", 1.0, {0, 0, 1, 1}, 1, 3, {0.6, 0.2, 0}, {2.4, 0.8, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double k = c.scale;
        const NurbsCurve segment = polyline({{0, 0, 0, c.w0}, {3 * k * c.w1, k * c.w1, 0, c.w1}}, c.knots);
        const Point start{c.start.x * k, c.start.y * k, c.start.z * k};
        const Point end{c.end.x * k, c.end.y * k, c.end.z * k};
        Model model = edge_model(segment, start, end, false);
        const Interval got = model.edge_interval(kEdge, Dart(0));
        const Interval want{segment.parameter_of(start), segment.parameter_of(end)};
        if (c.exact) {
            EXPECT_EQ(got, want);
        } else {
            const double span = c.knots.back() - c.knots.front();
            EXPECT_NEAR(got.start, want.start, 1e-12 * span);
            EXPECT_NEAR(got.end, want.end, 1e-12 * span);
        }
    }
}

}  // namespace
}  // namespace tolm
