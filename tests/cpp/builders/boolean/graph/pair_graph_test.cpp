// The pieces of the graph stage: the range of a contact curve along an edge,
// the positions of recorded contact points, and the pieces handed to each
// span imprint.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "builders/boolean/contact_fixtures.h"
#include "builders/boolean/graph_fixtures.h"
#include "model/fixtures.h"
#include "tolm/builders/boolean/graph/pair_intersection.h"
#include "tolm/model/model.h"

namespace tolm {
namespace {
namespace pair_graph_cases {

constexpr double kPi = std::numbers::pi;

// The range comes back in the edge curve's own parameters, in the direction of travel: each case
// walks the contact curve from start to end and expects two numbers on the edge, not on the
// contact curve.
TEST(PairGraphTest, EdgeCurveRangesRunOnThroughTheTurn) {
    const Curve circle = testing::circle_curve(1, 0).curve;
    struct Case {
        const char* name;
        Curve edge;
        TrimmedCurve along;
        // Expected parameters on `edge`; `end` may lie below `start` when the contact curve runs
        // against the edge.
        double start, end;
    };
    // Circle parameters are angles, so the first range ends at 2π − 3.0 ≈ 3.283 rather than at
    // −3.0, which would describe the long way round. On the reversed circle the parameter −3.0 is
    // the edge's angle 3.0, so the same range is expected. The line case counts from the edge's
    // origin at x = 0, giving 1 and 3.
    const std::vector<Case> cases = {
        // From angle 3.0 past π to angle −3.0: on through the jump.
        {"a circle past π", circle, TrimmedCurve{circle, {3.0, 2 * kPi - 3.0}}, 3.0, 2 * kPi - 3.0},
        {"a circle backwards past 0", circle, TrimmedCurve{circle, {0.25, -0.25}}, 0.25, -0.25},
        {"a circle the other way round", circle, TrimmedCurve{circle.reversed(), {-3.0, -(2 * kPi - 3.0)}}, 3.0,
         2 * kPi - 3.0},
        {"a line", testing::segment({0, 0, 0}, {4, 0, 0}).curve,
         TrimmedCurve{testing::segment({1, 0, 0}, {3, 0, 0})}, 1.0, 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [ts, te] = edge_curve_range(c.edge, c.along);
        EXPECT_NEAR(ts, c.start, 1e-12);
        EXPECT_NEAR(te, c.end, 1e-12);
    }
}

TEST(PairGraphTest, ContactPointsArePlacedOnTheirEntities) {
    BuiltSolid b = testing::block({0, 0, 0}, 2, 2, 2);
    const Model& m = b.model;
    const auto keys = testing::live_keys_except(m, {});
    const FaceKey top = testing::plane_face(m, keys.faces, {0, 0, 1}, {0, 0, 2});
    // Inside the top face, at z = 2, and away from every edge and corner.
    const Point p{0.5, 1.5, 2};
    auto on_face = contact_position(m, 1, ContactEntity(top), p);
    ASSERT_TRUE(on_face.has_value());
    EXPECT_EQ(on_face->kind, ContactPosition::Kind::Face);
    EXPECT_EQ(on_face->side, 1);
    // Mapping (u, v) back through the surface checks the position without fixing how the face is
    // parametrized.
    const Point back = m.faces().get(top)->surface.point_at(on_face->uv.x, on_face->uv.y);
    EXPECT_LT(back.distance_to(p), 1e-12);

    const EdgeKey edge = keys.edges[0];
    const Curve& curve = m.edges().get(edge)->curve;
    auto on_edge = contact_position(m, 0, ContactEntity(edge), curve.point_at(0.25));
    ASSERT_TRUE(on_edge.has_value());
    EXPECT_EQ(on_edge->kind, ContactPosition::Kind::Edge);
    EXPECT_NEAR(on_edge->t, 0.25, 1e-12);

    // A vertex position holds just the entity and the side: `p` is no corner of the block, yet the
    // result is the same.
    auto on_vertex = contact_position(m, 0, ContactEntity(keys.vertices[0]), p);
    EXPECT_EQ(*on_vertex, ContactPosition::vertex(ContactEntity(keys.vertices[0]), 0));

    // A key that names nothing in the model is a fault, not an error in the returned value.
    EXPECT_EQ(testing::fault_text([&] { (void)contact_position(m, 0, ContactEntity(FaceKey(99, 1)), p); }),
              "face should be in the model");
    EXPECT_EQ(testing::fault_text([&] { (void)contact_position(m, 0, ContactEntity(EdgeKey(99, 1)), p); }),
              "edge should be in the model");
}

TEST(PairGraphTest, SpanImprintsTakeTheirPiecesMirroredWhenReversed) {
    // The outer index is the span before noding; each piece gives the noded span, its start and
    // end fractions, and whether it runs backwards.
    const std::vector<std::vector<SpanPiece>> piece_map = {
        {{0, 0.0, 1.0, false}},
        {{1, 0.0, 0.25, false}, {2, 0.25, 0.5, true}, {3, 0.5, 1.0, false}},
    };
    absl::flat_hash_map<FaceKey, std::vector<SpanImprint>> imprints;
    // All imprints share this geometry, so the expected pieces differ by span index and reversed
    // flag alone.
    const Imprint any{testing::segment({0, 0, 0}, {1, 0, 0}).curve, {0, 1}, uv_segment({0, 0}, {1, 0})};
    imprints[FaceKey(1, 1)].push_back({any, {}, 1, 0, false});
    imprints[FaceKey(1, 1)].push_back({any, {}, 0, 0, false});
    imprints[FaceKey(2, 1)].push_back({any, {}, 1, 1, true});
    attach_span_pieces(imprints, piece_map);
    EXPECT_EQ(imprints[FaceKey(1, 1)][0].pieces, piece_map[1]);
    EXPECT_EQ(imprints[FaceKey(1, 1)][1].pieces, piece_map[0]);
    // A reversed imprint turns [s, e] into [1 − e, 1 − s] and flips the flag: [0.25, 0.5]
    // backwards becomes [0.5, 0.75] forwards. The list keeps the span's order, so its fractions
    // descend.
    EXPECT_EQ(imprints[FaceKey(2, 1)][0].pieces,
              (std::vector<SpanPiece>{{1, 0.75, 1.0, true}, {2, 0.5, 0.75, false}, {3, 0.0, 0.5, true}}));

    // Span 5 lies past the map's two entries.
    imprints[FaceKey(3, 1)].push_back({any, {}, 5, 0, false});
    EXPECT_EQ(testing::fault_text([&] { attach_span_pieces(imprints, piece_map); }),
              "span imprint should name a span of the piece map");
}

}  // namespace pair_graph_cases
}  // namespace
}  // namespace tolm
