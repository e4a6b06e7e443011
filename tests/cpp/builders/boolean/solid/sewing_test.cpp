// Sewing two sides of a span: the partner of an edge among candidates, two
// squares sewn along their common side the reversed way, discs sewn along
// their circles (one given a vertex first, ones whose vertices disagree
// refused), the loose edges of a side and the rewriting of key lists.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "builders/boolean/contact_fixtures.h"
#include "builders/fixtures.h"
#include "shape_check.h"
#include "tolm/builders/boolean/contacts/tolerances.h"
#include "tolm/builders/boolean/solid/sewing.h"
#include "tolm/builders/faces/boundary_split.h"
#include "tolm/builders/faces/operations.h"
#include "tolm/model/copy.h"
#include "tolm/model/model.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/solid.h"

namespace tolm {
namespace {

// The face's boundary edge whose two ends are these points.
EdgeKey edge_between(const Model& model, FaceKey face, Point a, Point b) {
    // Each candidate is tested by its vertices, so an edge with other than two of them is passed
    // over, such as a circle with one vertex or none.
    for (const Edge& view : Face::from_key(model, face).edges()) {
        const EdgeKey e = view.key;
        std::vector<Point> ends;
        for (const Vertex& v : Edge::vertices(model, model.edges().get(e)->dart))
            ends.push_back(model.vertices().get(v.key)->point);
        // Either order of the ends counts, because two faces that share a side run along it in
        // opposite directions: the first square goes from (1, 0) up to (1, 1), the second back
        // down.
        if (ends.size() == 2 && ((ends[0] == a && ends[1] == b) || (ends[0] == b && ends[1] == a))) return e;
    }
    // Throwing stops a test whose points are mistyped here, before a null key can reach the code
    // under test.
    throw std::runtime_error("no such edge");
}

TEST(SewingTest, TwoSquaresSewAlongTheirCommonSide) {
    testing::Scene s = testing::scene({{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}}});
    const EdgeKey e1 = edge_between(s.model, s.faces[0], {1, 0, 0}, {1, 1, 0});
    const EdgeKey e2 = edge_between(s.model, s.faces[1], {1, 0, 0}, {1, 1, 0});
    // The first candidate is the second square's bottom side, which meets e1 only at (1, 0, 0).
    // One common end is not enough, so the answer has to be index 1.
    const std::vector<std::pair<EdgeKey, FaceKey>> candidates = {
        {edge_between(s.model, s.faces[1], {1, 0, 0}, {2, 0, 0}), s.faces[1]}, {e2, s.faces[1]}};
    EXPECT_EQ(find_partner_edge(s.model, e1, candidates, 1e-9), 1u);
    // Both sides loose: each edge bounds one kept face.
    const absl::flat_hash_set<FaceKey> kept{s.faces[0], s.faces[1]};
    const std::vector<EdgeKey> side{e1, e2};
    // Before sewing the two edges are still separate: e1 bounds only the first square and e2 only
    // the second, so both count as loose.
    EXPECT_EQ(kept_boundary_edges(s.model, side, kept, {}).size(), 2u);
    // The last argument takes edges out of the list, so naming e1 there leaves e2 alone.
    EXPECT_EQ(kept_boundary_edges(s.model, side, kept, {e1}).size(), 1u);
    // With only the first square kept, e2 bounds no kept face, and e1 is taken out by name, so
    // nothing is left.
    EXPECT_TRUE(kept_boundary_edges(s.model, side, {s.faces[0]}, {e1}).empty());

    EdgeMerges edges;
    VertexMerges vertices;
    const std::size_t vertices_before = s.model.vertices().size();
    // Sewing changes the model inside a transaction that the test commits itself, so one is begun
    // only when the scene has not left one open.
    if (!s.model.transaction()) s.model.begin_transaction();
    // The order of the two pairs decides which keys survive: the first edge stays, and the merge
    // map leads from the second edge to it.
    auto sewn = sew_edge_pair(s.model, 3, {e1, s.faces[0]}, {e2, s.faces[1]}, 1e-9, edges, vertices);
    ASSERT_TRUE(sewn.has_value()) << sewn.error().to_string();
    EXPECT_EQ(edges.size(), 1u);
    EXPECT_EQ(edges.at(e2), e1);
    // The side has two ends, (1, 0, 0) and (1, 1, 0), and at each one a vertex of the second
    // square is absorbed. That is why the model has two vertices fewer after the commit.
    EXPECT_EQ(vertices.size(), 2u);
    ASSERT_TRUE(s.model.commit().has_value());
    EXPECT_EQ(s.model.vertices().size(), vertices_before - 2);
    // The absorbed key no longer resolves to anything, so whoever still holds e2 must go through
    // the merge map to reach e1.
    EXPECT_EQ(s.model.edges().get(e2), nullptr);
    // The common edge now bounds both faces.
    EXPECT_EQ(Edge::faces(s.model, s.model.edges().get(e1)->dart).size(), 2u);
    EXPECT_TRUE(testing::check_shape(s.model));
}

// Three squares round the corner (1, 1): two pairs sewn at once, every
// sample taken before the first sewing, give the model of the two sewn one
// after the other, the corner (1, 1) absorbing both neighbours.
TEST(SewingTest, PairsSewnAtOnceMatchPairsSewnInTurn) {
    // Both models are built by the same steps, so their keys agree. The test relies on this when
    // it compares the merge maps key by key.
    const auto squares = [] {
        return testing::scene({{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                               {{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}},
                               {{0, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}}});
    };
    const auto pairs_of = [](const testing::Scene& s) {
        // Both pairs take the first square as their first side, so its keys survive in both and
        // its corner (1, 1) is an end of each pair.
        return std::vector<SewingPair>{
            {edge_between(s.model, s.faces[0], {1, 0, 0}, {1, 1, 0}), s.faces[0], 0,
             edge_between(s.model, s.faces[1], {1, 0, 0}, {1, 1, 0}), s.faces[1]},
            {edge_between(s.model, s.faces[0], {0, 1, 0}, {1, 1, 0}), s.faces[0], 1,
             edge_between(s.model, s.faces[2], {0, 1, 0}, {1, 1, 0}), s.faces[2]}};
    };
    testing::Scene in_turn = squares();
    testing::Scene at_once = squares();
    EdgeMerges edges_in_turn, edges_at_once;
    VertexMerges vertices_in_turn, vertices_at_once;
    in_turn.model.begin_transaction();
    // The list of pairs is built once, before the loop body runs, so the edges are looked up by
    // their points while nothing is sewn yet.
    for (const SewingPair& p : pairs_of(in_turn))
        ASSERT_TRUE(sew_edge_pair(in_turn.model, p.span, {p.first_edge, p.first_face}, {p.second_edge, p.second_face},
                                  1e-9, edges_in_turn, vertices_in_turn)
                        .has_value());
    at_once.model.begin_transaction();
    ASSERT_TRUE(sew_edge_pairs(at_once.model, pairs_of(at_once), 1e-9, edges_at_once, vertices_at_once).has_value());
    EXPECT_EQ(edges_at_once, edges_in_turn);
    EXPECT_EQ(vertices_at_once, vertices_in_turn);
    // Two pairs with two ends each give four absorbed vertices: two from the second square and two
    // from the third. The two that lay at (1, 1) both lead to the first square's corner.
    EXPECT_EQ(vertices_at_once.size(), 4u);
    ASSERT_TRUE(in_turn.model.commit().has_value());
    ASSERT_TRUE(at_once.model.commit().has_value());
    testing::expect_same_state(at_once.model, in_turn.model);
    EXPECT_TRUE(testing::check_shape(at_once.model));
}

TEST(SewingTest, PartnersAreFoundByTheirEndsAndMidpoints) {
    // Edge 1 is edge 0 reversed, edge 2 repeats edge 0, and edge 3 shares only the origin with it.
    testing::Scene s = testing::scene({}, {{{0, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {0, 0, 0}}, {{0, 0, 0}, {1, 0, 0}},
                                           {{0, 0, 0}, {0, 1, 0}}});
    const auto& e = s.edges;
    using Candidates = std::vector<std::pair<EdgeKey, FaceKey>>;
    // These edges are built without faces, so a null face key fills the second half of each
    // candidate.
    const FaceKey none = FaceKey::null();
    struct Case {
        const char* name;
        Candidates candidates;
        std::optional<std::size_t> want;
    };
    // The wanted value is an index into the candidates, not a key: in the first row edge 3 is
    // passed over and edge 1, at index 1, is taken. When edges 1 and 2 both fit, no partner is
    // given, rather than the first one found.
    const Case cases[] = {
        {"one reversed", {{e[3], none}, {e[1], none}}, 1},
        {"none at both ends", {{e[3], none}}, std::nullopt},
        {"two on the midpoint are ambiguous", {{e[1], none}, {e[2], none}}, std::nullopt},
        {"no candidates", {}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(find_partner_edge(s.model, e[0], c.candidates, 1e-9), c.want) << c.name;
}

struct Discs {
    // The model starts inside a transaction, so the helper can split edges and the tests can sew
    // and commit without beginning one.
    Model model = testing::model_in_transaction();
    FaceKey first = FaceKey::null();
    FaceKey second = FaceKey::null();
    EdgeKey first_edge = EdgeKey::null();
    EdgeKey second_edge = EdgeKey::null();
};

// Two unit discs on one circle, the second facing down; each given a vertex
// at the fraction of its circle when one is asked for.
Discs discs(std::optional<double> first_vertex, std::optional<double> second_vertex) {
    Discs d;
    d.first = *circle_face(d.model, Frame::world(), 1.0);
    // Both frames share their x axis but have opposite z axes, so the circles start at the same
    // point (1, 0, 0) and run in opposite senses.
    d.second = *circle_face(d.model, Frame::from_xz({0, 0, 0}, {1, 0, 0}, {0, 0, -1}), 1.0);
    d.first_edge = Face::from_key(d.model, d.first).edges().front().key;
    d.second_edge = Face::from_key(d.model, d.second).edges().front().key;
    // Placing a vertex on a bare circle leaves it one closed edge, so the key read before the
    // split goes on naming it.
    if (first_vertex) (void)*split_face_boundary_edge(d.model, d.first, d.first_edge, *first_vertex);
    if (second_vertex) (void)*split_face_boundary_edge(d.model, d.second, d.second_edge, *second_vertex);
    return d;
}

TEST(SewingTest, ClosedEdgesSewWhereTheirVerticesAgree) {
    struct Case {
        const char* name;
        std::optional<double> first, second;
        std::size_t vertices_after;
    };
    // Fraction 0 is (1, 0, 0) on both circles, so two vertices there merge into one. In the second
    // row the partner has none and gets one first, which again leaves one. Two bare circles are
    // sewn without any vertex being made.
    const Case cases[] = {
        {"vertices at one point", 0.0, 0.0, 1},
        {"the partner given the vertex first", 0.0, std::nullopt, 1},
        {"neither has a vertex", std::nullopt, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Discs d = discs(c.first, c.second);
        EdgeMerges edges;
        VertexMerges vertices;
        auto sewn = sew_edge_pair(d.model, 0, {d.first_edge, d.first}, {d.second_edge, d.second}, 1e-9, edges, vertices);
        ASSERT_TRUE(sewn.has_value()) << sewn.error().to_string();
        ASSERT_TRUE(d.model.commit().has_value());
        EXPECT_EQ(d.model.vertices().size(), c.vertices_after);
        EXPECT_EQ(d.model.edges().size(), 1u);
        EXPECT_TRUE(testing::check_shape(d.model));
    }
}

// A closed first edge whose quarter point meets the second's vertex must not
// pass: the two vertices, a quarter turn apart, would be merged into one.
TEST(SewingTest, ClosedEdgesWithVerticesAQuarterTurnApartAreRefused) {
    // The second circle runs the other way, so three quarters round it lies at (0, 1, 0), which is
    // one quarter round the first, whose own vertex is at (1, 0, 0).
    Discs d = discs(0.0, 0.75);
    const EdgeSample s2 = *sample_edge_in_face(d.model, d.second_edge, d.second);
    const EdgeSample s1 = *sample_edge_in_face(d.model, d.first_edge, d.first);
    // This checks the setup itself: the squared distance 1e-18 is the sewing tolerance 1e-9
    // squared, so the two points would pass as equal if the wrong samples were compared.
    ASSERT_LT(s1.quarter.distance_squared_to(s2.start), 1e-18);
    EdgeMerges edges;
    VertexMerges vertices;
    auto sewn = sew_edge_pair(d.model, 4, {d.first_edge, d.first}, {d.second_edge, d.second}, 1e-9, edges, vertices);
    ASSERT_FALSE(sewn.has_value());
    EXPECT_EQ(sewn.error().to_string(), "sewing endpoints disagree for span IntersectionSpanId(4)");
    // The refusal comes before any vertex merge is recorded, so the caller's map is still empty.
    EXPECT_TRUE(vertices.empty());
}

TEST(SewingTest, KeyListsFollowTheirMergeChains) {
    const VertexKey a(1, 1), b(2, 1), c(3, 1), d(2, 3);
    const absl::flat_hash_map<VertexKey, VertexKey> merges{{c, b}, {b, a}};
    struct Case {
        std::vector<VertexKey> list;
        absl::flat_hash_map<VertexKey, VertexKey> map;
        std::vector<VertexKey> want;
    };
    // A key is followed to the end of its chain, so c goes through b to a. The list is then sorted
    // and repeats are dropped: d, c, b, a becomes d, a, a, a and finally a, d. Sorting and
    // dropping repeats happen with an empty map too, as the last two rows show.
    const Case cases[] = {
        {{}, merges, {}},
        {{c}, merges, {a}},
        {{d, c, b, a}, merges, {a, d}},
        {{d, b}, {}, {b, d}},
        {{c, a, c}, {}, {a, c}},
    };
    for (const Case& k : cases) {
        // The list is rewritten in place, so each case works on a copy.
        std::vector<VertexKey> list = k.list;
        canonicalize_key_list(list, k.map);
        EXPECT_EQ(list, k.want);
    }
}

// Offset blocks arranged: the target's cut faces are coplanar pieces that
// healing joins again. Its plans and span edges then name only live keys.
TEST(SewingTest, HealingRewritesThePlansThroughItsMerges) {
    BuiltSolid a = testing::block({0, 0, 0}, 2, 2, 2);
    BuiltSolid b = testing::block({1, 1, 1}, 2, 2, 2);
    Model model = std::move(a.model);
    model.begin_transaction();
    copy_solid_into(model, Solid{&b.model, b.solid}, b.model.solids().get(b.solid)->outer_shell);
    testing::commit_or_throw(model);
    std::vector<OperandRef> refs;
    std::vector<BooleanOperand> operands;
    for (const auto& [key, _] : model.solids()) {
        // The first solid visited becomes the target and the other one tool 0, so entry 0 of the
        // split plans belongs to the target.
        refs.push_back({refs.empty() ? OperandId::target() : OperandId::tool(0), EntityKey(key)});
        operands.push_back(*build_boolean_operand(model, EntityKey(key)));
    }
    const BooleanTolerances tol = *boolean_tolerances_from_operands(model, operands, BooleanSettings{});
    model.begin_transaction();
    auto arranged = arrange_operands(model, refs, BooleanSettings{}.with_explicit(tol), tol);
    ASSERT_TRUE(arranged.has_value()) << arranged.error().diagnostic_text();
    const SolidKey target = *refs[0].entity.get_if<SolidKey>();

    auto healed = heal_boolean_result(model, tol.linear, tol.angular, target, *arranged);
    ASSERT_TRUE(healed.has_value()) << healed.error().to_string();
    std::size_t pieces = 0;
    for (const auto& [face, list] : arranged->split_plans[0].faces) {
        EXPECT_EQ(list.size(), 1u);
        for (FaceKey f : list) EXPECT_NE(model.faces().get(f), nullptr);
        pieces += list.size();
    }
    // The tool's corner cuts three of the target's six faces into a square and an L-shaped rest,
    // nine pieces in all. Healing joins each pair again, so six faces with one piece each remain.
    EXPECT_EQ(pieces, 6u);
    for (const auto& [edge, list] : arranged->split_plans[0].edges)
        for (EdgeKey e : list) EXPECT_NE(model.edges().get(e), nullptr);
    for (const SpanEdges& record : arranged->span_edges)
        for (EdgeKey e : record.first_side) EXPECT_NE(model.edges().get(e), nullptr);

    // A second run finds nothing to change and leaves the plans as they are.
    const SplitPlan before = arranged->split_plans[0];
    ASSERT_TRUE(heal_boolean_result(model, tol.linear, tol.angular, target, *arranged).has_value());
    EXPECT_EQ(arranged->split_plans[0], before);
    ASSERT_TRUE(model.commit().has_value());
    EXPECT_TRUE(testing::check_shape(model));
}

}  // namespace
}  // namespace tolm
