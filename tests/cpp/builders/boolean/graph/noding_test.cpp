// Noding hand-built graphs: spans cut at the events inside them (and only
// there), cut lists thinned, collapsed pieces dropped, closed spans cut,
// pieces merged into spans they match backwards, regions carried over.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "builders/boolean/graph_fixtures.h"
#include "tolm/builders/boolean/graph/pair_intersection.h"
#include "tolm/model/model.h"

namespace tolm {
namespace {
namespace noding_cases {

using testing::edge_at;
using testing::face_at;
using testing::on_edge;
using testing::on_face;
using testing::segment;

const FaceKey kF(1, 1), kG(2, 1);
const EdgeKey kLineEdge(3, 1);

// A span along x from 0 to `length`, on face F (side 0) and face G (side 1).
void x_span(IntersectionGraph& g, double from, double to) {
    g.add_span(segment({from, 0, 0}, {to, 0, 0}), 0, face_at(kF, 0, {from, 0}), face_at(kF, 0, {to, 0}),
               on_face(0, kF, {from, 0}, {to, 0}));
    g.add_span(segment({from, 0, 0}, {to, 0, 0}), 0, face_at(kG, 1, {from, 0}), face_at(kG, 1, {to, 0}),
               on_face(1, kG, {from, 0}, {to, 0}));
}

std::vector<std::pair<double, double>> fractions(const std::vector<SpanPiece>& pieces) {
    std::vector<std::pair<double, double>> out;
    for (const SpanPiece& p : pieces) out.emplace_back(p.start, p.end);
    return out;
}

using Fractions = std::vector<std::pair<double, double>>;

TEST(NodingTest, SpansAreCutAtTheEventsInsideThem) {
    const Model m;
    struct Case {
        const char* name;
        double tol;
        std::vector<std::pair<Point, ContactPosition>> events;  // added before the span
        Fractions pieces;
    };
    const std::vector<Case> cases = {
        {"an event inside whose positions agree", 1e-6, {{{1, 0, 0}, face_at(kF, 0, {7, 7})}}, {{0, 0.25}, {0.25, 1}}},
        {"an event off the span", 1e-6, {{{1, 1e-3, 0}, face_at(kF, 0)}}, {{0, 1}}},
        {"a position on an entity the span does not lie on", 1e-6,
         {{{1, 0, 0}, edge_at(kLineEdge, 0, 0.0)}}, {{0, 0.25}, {0.25, 1}}},
        {"fractions at the very ends", 1e-9,
         {{{4 * 5e-9, 0, 0}, face_at(kF, 0)}, {{4 - 4 * 5e-9, 0, 0}, face_at(kF, 0)}},
         {{0, 1}}},
        {"two fractions within 1e-8 cut once, at the smaller", 1e-9,
         {{{2, 0, 0}, face_at(kF, 0)}, {{2 + 4 * 2e-9, 0, 0}, face_at(kF, 0)}},
         {{0, 0.5}, {0.5, 1}}},
        {"a piece shorter than the tolerance vanishes", 1e-6,
         {{{2, 0, 0}, edge_at(kLineEdge, 1, 1.0)}, {{2 + 4 * 2e-8, 0, 0}, edge_at(kLineEdge, 1, 9.0)}},
         {{0, 0.5}, {0.5 + 2e-8, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntersectionGraph g = IntersectionGraph::new_(m, c.tol);
        for (const auto& [p, position] : c.events) g.add_event_with_position(p, false, position);
        x_span(g, 0, 4);
        auto noded = node_intersection_graph(g);
        ASSERT_TRUE(noded.has_value()) << noded.error().diagnostic_text();
        EXPECT_EQ(noded->passes, 1u);
        ASSERT_EQ(noded->piece_map.size(), 1u);
        const auto got = fractions(noded->piece_map[0]);
        ASSERT_EQ(got.size(), c.pieces.size());
        for (std::size_t k = 0; k < got.size(); ++k) {
            EXPECT_NEAR(got[k].first, c.pieces[k].first, 1e-15);
            EXPECT_NEAR(got[k].second, c.pieces[k].second, 1e-15);
        }
        EXPECT_EQ(noded->graph.spans.size(), got.size());
        // Consecutive pieces share their event, and each keeps both realizations.
        for (std::size_t k = 0; k + 1 < noded->piece_map[0].size(); ++k) {
            const IntersectionSpan& s = noded->graph.spans[noded->piece_map[0][k].span];
            const IntersectionSpan& t = noded->graph.spans[noded->piece_map[0][k + 1].span];
            if (c.pieces[k].second == c.pieces[k + 1].first) {
                EXPECT_EQ(s.end, t.start);
            }
            EXPECT_EQ(s.realizations.size(), 2u);
        }
    }
}

TEST(NodingTest, EdgePositionsMustAgreeInParameter) {
    const Model m;
    struct Case {
        double t;
        std::size_t pieces;
    };
    // The span lies on the line edge over [0, 4]: at x = 1 its parameter is 1.
    for (const Case& c : std::vector<Case>{{1.0, 2}, {1.0 + 5e-7, 2}, {3.0, 1}}) {
        SCOPED_TRACE(c.t);
        IntersectionGraph g = IntersectionGraph::new_(m, 1e-6);
        g.add_event_with_position({1, 0, 0}, false, edge_at(kLineEdge, 1, c.t));
        g.add_span(segment({0, 0, 0}, {4, 0, 0}), 2, edge_at(kLineEdge, 1, 0), edge_at(kLineEdge, 1, 4),
                   on_edge(1, kLineEdge, 0, 4));
        auto noded = node_intersection_graph(g);
        ASSERT_TRUE(noded.has_value());
        EXPECT_EQ(noded->piece_map[0].size(), c.pieces);
    }
}

TEST(NodingTest, ClosedSpansAreCutAndBackwardPiecesMerge) {
    const Model m;
    {
        // A circle from (1, 0, 0) back to itself crossed at (−1, 0, 0).
        IntersectionGraph g = IntersectionGraph::new_(m, 1e-6);
        g.add_event_with_position({-1, 0, 0}, false, face_at(kF, 0));
        g.add_span(testing::circle_curve(1, 0), 0, face_at(kF, 0), face_at(kF, 0), on_face(0, kF));
        ASSERT_EQ(g.spans[0].start, g.spans[0].end);
        auto noded = node_intersection_graph(g);
        ASSERT_TRUE(noded.has_value());
        EXPECT_EQ(fractions(noded->piece_map[0]), (Fractions{{0, 0.5}, {0.5, 1}}));
        ASSERT_EQ(noded->graph.spans.size(), 2u);
        EXPECT_EQ(noded->graph.spans[0].start, noded->graph.spans[1].end);
        EXPECT_EQ(noded->graph.spans[0].end, noded->graph.spans[1].start);
    }
    {
        // Span 0 runs from b back to a; span 1 from a through b to c. Its
        // first piece is span 0 the other way round.
        IntersectionGraph g = IntersectionGraph::new_(m, 1e-6);
        g.add_span(segment({1, 0, 0}, {0, 0, 0}), 0, face_at(kF, 0), face_at(kF, 0), on_face(0, kF));
        g.add_span(segment({0, 0, 0}, {2, 0, 0}), 0, face_at(kG, 1), face_at(kG, 1), on_face(1, kG, {0, 0}, {2, 0}));
        auto noded = node_intersection_graph(g);
        ASSERT_TRUE(noded.has_value());
        EXPECT_EQ(noded->piece_map[0], (std::vector<SpanPiece>{{0, 0, 1, false}}));
        ASSERT_EQ(noded->piece_map[1].size(), 2u);
        EXPECT_EQ(noded->piece_map[1][0], (SpanPiece{0, 0, 0.5, true}));
        EXPECT_EQ(noded->piece_map[1][1], (SpanPiece{1, 0.5, 1, false}));
        const IntersectionSpan& merged = noded->graph.spans[0];
        ASSERT_EQ(merged.realizations.size(), 2u);
        const auto& backwards = *merged.realizations[1].get_if<SpanRealization::OnFace>();
        EXPECT_EQ(backwards.pcurve.point_at_fraction(0.0), (Point2{1, 0}));
        EXPECT_EQ(backwards.pcurve.point_at_fraction(1.0), (Point2{0, 0}));
    }
}

// A closed span along an edge whose two ends have different parameters (a
// closed curve that is not periodic) holds both ends in its one event, which
// no piece of the span can ever join: every pass makes one more event.
TEST(NodingTest, GraphsThatKeepMakingEventsFailAfterEightPasses) {
    const Model m;
    IntersectionGraph g = IntersectionGraph::new_(m, 1e-6);
    g.add_span(testing::circle_curve(1, 0), 2, edge_at(kLineEdge, 0, 0.0), edge_at(kLineEdge, 0, 1.0),
               on_edge(0, kLineEdge, 0.0, 1.0));
    ASSERT_EQ(g.events.size(), 1u);
    ASSERT_EQ(g.events[0].positions.size(), 2u);
    auto noded = node_intersection_graph(g);
    ASSERT_FALSE(noded.has_value());
    EXPECT_EQ(noded.error().to_string(), "intersection noding did not reach a fixed point in 8 passes");
}

TEST(NodingTest, RegionsAreCarriedOnceWithoutTheirLoops) {
    const Model m;
    IntersectionGraph g = IntersectionGraph::new_(m, 1e-6);
    x_span(g, 0, 1);
    g.regions.push_back({{{0, false}}, kF, kG, true, {}});
    g.regions.push_back({{}, kF, kG, false, {}});
    g.regions.push_back({{}, kG, kF, false, {}});
    auto noded = node_intersection_graph(g);
    ASSERT_TRUE(noded.has_value());
    EXPECT_EQ(noded->graph.regions,
              (std::vector<CoincidentRegion>{{{}, kF, kG, false, {}}, {{}, kG, kF, false, {}}}));
    // An empty graph nodes in one pass to an empty graph.
    auto empty = node_intersection_graph(IntersectionGraph::new_(m, 1e-6));
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->passes, 1u);
    EXPECT_TRUE(empty->graph.spans.empty());
}

TEST(NodingTest, SpanParametersTakeTheTurnNearestTheMiddle) {
    // A circle over [3, 3.5]: the point at angle 3.2 − 2π is found at 3.2.
    const TrimmedCurve arc{testing::circle_curve(1, 0).curve, {3.0, 3.5}};
    const Point p = arc.curve.point_at(3.2);
    EXPECT_NEAR(span_parameter_of_point(arc, p), 3.2, 1e-12);
    const TrimmedCurve below{arc.curve, {-7.0, -6.5}};
    EXPECT_NEAR(span_parameter_of_point(below, arc.curve.point_at(-6.8)), -6.8, 1e-12);
    // Lines are not moved.
    EXPECT_NEAR(span_parameter_of_point(segment({0, 0, 0}, {1, 0, 0}), {5, 0, 0}), 5.0, 1e-15);
}

}  // namespace noding_cases
}  // namespace
}  // namespace tolm
