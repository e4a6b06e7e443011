/*
 * Cuts edges at a fraction or a curve parameter and checks which records survive, where the new
 * vertex lies and which edges are refused. An open edge comes back as Separated: the old key keeps
 * one piece and a new key names the other. A closed edge without a vertex comes back as
 * VertexInserted, still one edge but now with a point to start from. Tests build an edge, split
 * it, read the outcome's keys, and mostly commit against expected cell counts to prove that the
 * map and its records still agree. Fixed dart numbers rely on darts being numbered in the order
 * they are made.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "builders/fixtures.h"
#include "special_values.h"
#include "tolm/builders/edges/operations.h"
#include "tolm/builders/profiles/operations.h"
#include "tolm/text/number.h"

namespace tolm {
namespace {

// A line edge cut in two: three 0-cells, two edges, one face cell (the four
// darts are joined by alpha0 and alpha1) and one volume.
constexpr testing::CellCounts kCutLineCells{3, 2, 1, 1};

// The lookup is dereferenced unchecked, so the key must name a vertex the model holds, such as one
// taken from a successful split.
Point point_of_vertex(const Model& model, VertexKey key) { return model.vertices().get(key)->point; }

TEST(SplitEdgeAtFraction, CutsALineEdgeInTwoAtTheFraction) {
    Model model = testing::model_in_transaction();
    const EdgeKey edge = testing::free_line(model, {0, 0, 0}, {2, 0, 0});
    const Curve line = model.edges().get(edge)->curve;
    testing::commit_and_check(model, {2, 1, 1, 1});

    // The line has length 2 and runs over [0, 1], so fraction 0.5 puts the vertex at x = 1.
    auto outcome = split_edge_at_fraction(model, edge, 0.5);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().diagnostic_text();
    const auto* separated = outcome->get_if<EdgeSplitOutcome::Separated>();
    ASSERT_NE(separated, nullptr);
    // The caller's key stays valid after the cut and names the piece at the start of the line;
    // references held to the edge therefore now mean a shorter edge.
    EXPECT_EQ(separated->edge, edge);
    EXPECT_EQ(point_of_vertex(model, separated->vertex), (Point{1, 0, 0}));
    // Both pieces keep the whole line; their vertices bound them.
    EXPECT_EQ(model.edges().get(edge)->curve, line);
    EXPECT_EQ(model.edges().get(separated->new_edge)->curve, line);
    // The free line used darts 0 and 1 and the cut adds 2 and 3. The new edge's record names dart
    // 3, which is why its interval is read from that dart below.
    EXPECT_EQ(model.edges().get(separated->new_edge)->dart, Dart(3));
    testing::commit_and_check(model, kCutLineCells);
    // The two intervals share the bound 0.5, so the pieces cover the old range with no gap or
    // overlap although they hold equal curves.
    EXPECT_EQ(model.edge_interval(edge, Dart(0)), (Interval{0, 0.5}));
    EXPECT_EQ(model.edge_interval(separated->new_edge, Dart(3)), (Interval{0.5, 1}));
}

TEST(SplitEdgeAtFraction, RefusesBadFractionsBeforeChangingAnything) {
    struct Case {
        double fraction;
        const char* message;
    };
    // Three refusals are told apart. 0 and 1 belong to the domain but would leave a piece of no
    // length, 1.5 and -0.25 lie beyond it, and NaN or an infinity is turned away before any
    // comparison with the domain.
    const Case cases[] = {
        {0.0, "split parameter 0 is too close to an edge boundary"},
        {1.0, "split parameter 1 is too close to an edge boundary"},
        {1.5, "split parameter 1.5 is outside edge domain Interval { start: 0.0, end: 1.0 }"},
        {-0.25, "split parameter -0.25 is outside edge domain Interval { start: 0.0, end: 1.0 }"},
        {kNaN, "split parameter must be finite, got NaN"},
        {-kInf, "split parameter must be finite, got -inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Model model = testing::model_in_transaction();
        const EdgeKey edge = testing::free_line(model, {0, 0, 0}, {1, 0, 0});
        auto outcome = split_edge_at_fraction(model, edge, c.fraction);
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error().to_string(), c.message);
        // The two darts are those of the line itself; a cut that had begun would have added more.
        EXPECT_EQ(model.topology().dart_count(), 2u);
    }
    // A fraction that is not finite is reported even for a key that names nothing.
    Model model = testing::model_in_transaction();
    EXPECT_EQ(split_edge_at_fraction(model, EdgeKey(3, 1), kNaN).error().to_string(),
              "split parameter must be finite, got NaN");
    // The same absent key with a usable fraction now reaches the lookup, which fixes the order of
    // the checks: finite fraction first, then the edge's existence.
    EXPECT_EQ(split_edge_at_fraction(model, EdgeKey(3, 1), 0.5).error().to_string(),
              "edge EdgeKey(3v1) does not exist");
}

TEST(SplitEdgeAtFraction, GivesAClosedCircleEdgeItsFirstVertex) {
    Model model = testing::model_in_transaction();
    const EdgeKey edge = *circle_edge(model, Frame::world(), 2.0);
    testing::commit_and_check(model, {1, 1, 1, 1});
    // A quarter of the turn on radius 2 is the point (0, 2). The cosine of the rounded half pi is
    // about 6e-17 rather than 0, so x is compared with a tolerance while y can be compared
    // exactly.
    auto outcome = split_edge_at_fraction(model, edge, 0.25);
    ASSERT_TRUE(outcome.has_value());
    const auto* inserted = outcome->get_if<EdgeSplitOutcome::VertexInserted>();
    ASSERT_NE(inserted, nullptr);
    EXPECT_EQ(inserted->edge, edge);
    const Point p = point_of_vertex(model, inserted->vertex);
    EXPECT_NEAR(p.x, 0.0, 1e-15);
    EXPECT_EQ(p.y, 2.0);
    // The vertex takes over the 0-cell the edge owned.
    EXPECT_FALSE(model.embedding().find(Dim::Zero, Dart(0)).has_value());
    // The counts are those from before the split: inserting a vertex gives the existing 0-cell a
    // record and adds no cell.
    testing::commit_and_check(model, {1, 1, 1, 1});
    EXPECT_EQ(model.edges().size(), 1u);
}

// A closed edge cut at its first vertex runs from it once round, whatever its
// curve: a NURBS curve is clamped at its ends, and one left as it was bounded
// the vertex inside its domain with no interval at all.
TEST(SplitEdgeAtFraction, AClosedEdgeRunsOnceRoundFromItsFirstVertex) {
    const Circle circle{Frame::world(), 2.0};
    for (bool as_nurbs : {false, true}) {
        SCOPED_TRACE(as_nurbs);
        Model model = testing::model_in_transaction();
        const EdgeKey edge = *circle_edge(model, Frame::world(), 2.0);
        // The curve is swapped in the edge's record before the split, so both passes share the
        // same darts and differ in the curve alone.
        if (as_nurbs) model.edge_attr_mut(edge).curve = Curve(*circle.arc_to_nurbs(0.0, kFullTurn));
        // Both curves run over [0, 2pi]: the point a share of the way round
        // from the cut.
        const Curve before = model.edges().get(edge)->curve;
        // Expected points come from a copy of the curve taken before the cut, since the split may
        // replace the edge's own. Adding the share to 0.3 can pass the end of the domain, so it is
        // wrapped: 0.75 gives 1.05, which becomes 0.05 of the range.
        const auto round_from_cut = [&](double f) { return before.point_at(std::fmod(0.3 + f, 1.0) * kFullTurn); };
        auto outcome = split_edge_at_fraction(model, edge, 0.3);
        ASSERT_TRUE(outcome.has_value()) << outcome.error().diagnostic_text();
        const auto* inserted = outcome->get_if<EdgeSplitOutcome::VertexInserted>();
        ASSERT_NE(inserted, nullptr);
        testing::commit_and_check(model, {1, 1, 1, 1});
        EXPECT_LT(point_of_vertex(model, inserted->vertex).distance_to(round_from_cut(0.0)), 1e-12);
        const TrimmedCurve run = model.edge_trimmed_curve(edge, model.edges().get(edge)->dart);
        const Interval i = run.interval;
        // Shares 0 and 1 both land on the cut and show that the run closes. The inner ones fix its
        // direction: share 0.25 must be at 0.55 of the old range, where a run going backwards
        // would be at 0.05.
        for (double f : {0.0, 0.25, 0.5, 0.75, 1.0}) {
            EXPECT_LT(run.curve.point_at(i.start + f * (i.end - i.start)).distance_to(round_from_cut(f)), 1e-9) << f;
        }
    }
}

TEST(SplitEdgeAtFraction, CutsNurbsIntoTwoNurbsPiecesAndRefusesAHelix) {
    Model model = testing::model_in_transaction();
    const Circle circle{Frame::world(), 1.0};
    // The arc keeps the circle's angles as its parameters, so its domain is [0, pi/2] and its end
    // points are read at those two values.
    const NurbsCurve arc = *circle.arc_to_nurbs(0.0, kPi / 2);
    auto nurbs = edge_from_curve(model, arc.point_at(0.0), arc.point_at(kPi / 2), Curve(arc));
    ASSERT_TRUE(nurbs.has_value());
    auto outcome = split_edge_at_fraction(model, *nurbs, 0.5);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().diagnostic_text();
    // Asking the variant for Separated throws if the split gave another outcome, so the test fails
    // here and never reads the wrong keys.
    const auto& separated = std::get<EdgeSplitOutcome::Separated>(outcome->value);
    const Point cut = point_of_vertex(model, separated.vertex);
    for (EdgeKey piece : {separated.edge, separated.new_edge}) {
        const NurbsCurve* curve = model.edges().get(piece)->curve.get_if<NurbsCurve>();
        ASSERT_NE(curve, nullptr);
        // Unlike the pieces of a line, which keep the whole curve, each NURBS piece gets a curve
        // of its own running over [0, 1]. The cut is therefore at parameter 1 of the first piece
        // and at 0 of the second.
        EXPECT_EQ(curve->domain(), (std::pair{0.0, 1.0}));
    }
    EXPECT_LT(model.edges().get(separated.edge)->curve.point_at(1.0).distance_to(cut), 1e-12);
    EXPECT_LT(model.edges().get(separated.new_edge)->curve.point_at(0.0).distance_to(cut), 1e-12);
    testing::commit_and_check(model, kCutLineCells);

    const Helix helix = Helix::new_(Axis{Point{}, Vector{0, 0, 1}}, 1.0, 2.0);
    // The ends are taken from the helix at 0 and pi, so the edge covers that range and fraction
    // 0.5 asks for a trim at pi/2, the value named in the refusal.
    auto helix_edge = edge_from_curve(model, helix.point_at(0), helix.point_at(kPi), helix);
    ASSERT_TRUE(helix_edge.has_value());
    auto refused = split_edge_at_fraction(model, *helix_edge, 0.5);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().to_string(), "failed to trim edge " + helix_edge->describe() + " at split parameter " +
                                               text::plain(kPi / 2));
}

// Edges that are not free or profile edges, each in a hand-built model.
TEST(SplitEdgeAtFraction, RefusesEdgesConnectedOutsideAProfileOrOnAFace) {
    {
        // A face edge.
        testing::RegisteredPolyhedron square = testing::registered_square();
        square.model.begin_transaction();
        const EdgeKey edge = square.edges.at({0, 1});
        EXPECT_EQ(split_edge_at_fraction(square.model, edge, 0.5).error().to_string(),
                  "edge " + edge.describe() + " belongs to a face; use a face-boundary split builder");
    }
    {
        // An edge of a single dart, free under alpha0.
        GMap map;
        // A lone dart is its own image under alpha0, so the edge has no second end for a piece to
        // run to. The model is assembled from a map because the edge builders make two darts.
        map.add_dart();
        Model model = testing::model_with_map(std::move(map));
        model.begin_transaction();
        model.add_vertex({Dart(0), Point{}, {}}, Lineage::fresh());
        const EdgeKey edge = model.add_edge({Dart(0), Line{Axis{Point{}, Vector{1, 0, 0}}, 1}, {}}, Lineage::fresh());
        EXPECT_TRUE(split_edge_at_fraction(model, edge, 0.5).error().is<EdgeSplitError::ConnectedOutsideProfile>());
    }
    {
        // A free edge whose darts are sewn to each other under alpha3.
        Model model = testing::model_in_transaction();
        const EdgeKey edge = testing::free_line(model, {0, 0, 0}, {1, 0, 0});
        // Alpha0 already joins these darts. The extra alpha3 link leaves their number at two, so
        // counting darts would not be enough to tell this edge from a free one.
        ASSERT_TRUE(model.link(Dim::Three, Dart(0), Dart(1)).has_value());
        EXPECT_EQ(split_edge_at_fraction(model, edge, 0.5).error().to_string(),
                  "edge " + edge.describe() + " is connected outside a profile");
    }
}

TEST(SplitEdgeAtFraction, CutsTheMiddleEdgeOfAProfile) {
    Model model = testing::model_in_transaction();
    const Point points[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    ASSERT_TRUE(polyline_profile(model, points).has_value());
    testing::commit_and_check(model, {4, 3, 1, 1});
    // Each segment takes two darts, so dart 2 belongs to the second one, from (1, 0, 0) to (1, 1,
    // 0). It has a neighbour at both ends, and halving it gives (1, 0.5, 0).
    const EdgeKey middle = model.edge_key_of_cell(Dart(2)).value();
    auto outcome = split_edge_at_fraction(model, middle, 0.5);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().diagnostic_text();
    EXPECT_EQ(point_of_vertex(model, std::get<EdgeSplitOutcome::Separated>(outcome->value).vertex),
              (Point{1, 0.5, 0}));
    testing::commit_and_check(model, {5, 4, 1, 1});
}

TEST(SplitEdgeAtParameter, CutsAnEdgeBetweenTwoFacesOnBothSides) {
    const std::vector<Point> points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, -1, 0}, {1, -1, 0}};
    // The squares list their common side in opposite directions, 0 to 1 and 1 to 0. Together they
    // have 16 darts, 6 vertices and 7 edges before the cut.
    testing::RegisteredPolyhedron faces = testing::register_polyhedron({{0, 1, 2, 3}, {1, 0, 4, 5}}, points, false);
    Model& model = faces.model;
    model.begin_transaction();
    const EdgeKey shared = faces.edges.at({0, 1});
    // Four darts: the free-edge split counts them before it looks for faces.
    EXPECT_TRUE(split_edge_at_fraction(model, shared, 0.5).error().is<EdgeSplitError::ConnectedOutsideProfile>());

    auto outcome = split_edge_at_parameter(model, shared, 0.5, false);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().diagnostic_text();
    const auto& separated = std::get<EdgeSplitOutcome::Separated>(outcome->value);
    EXPECT_EQ(point_of_vertex(model, separated.vertex), (Point{0.5, 0, 0}));
    // The four new darts are glued across the faces as the old ones were.
    const GMap& map = model.topology();
    // The cut adds one dart pair on each face, numbered 16 to 19. Their alpha2 partners must be
    // new darts too: a link back to an old dart would join pieces lying on different sides of the
    // cut.
    for (std::uint64_t d = 16; d < 20; ++d) {
        const Dart fresh(d);
        EXPECT_FALSE(map.is_free(Dim::Two, fresh));
        EXPECT_GE(map.alpha(Dim::Two, fresh).index(), 16u);
    }
    testing::commit_and_check(model, {7, 8, 2, 1});
}

TEST(SplitEdgeAtParameter, ReversesThePiecesOnRequestAndGivesAClosedEdgeAVertexAtItsStart) {
    {
        Model model = testing::model_in_transaction();
        const EdgeKey edge = testing::free_line(model, {0, 0, 0}, {2, 0, 0});
        const Curve line = model.edges().get(edge)->curve;
        // The parameter is measured on the line as it was before the reversal: 0.25 of length 2 is
        // x = 0.5, where the reversed line would give 1.5. Both pieces then carry the reversed
        // curve.
        auto outcome = split_edge_at_parameter(model, edge, 0.25, true);
        ASSERT_TRUE(outcome.has_value());
        const auto& separated = std::get<EdgeSplitOutcome::Separated>(outcome->value);
        EXPECT_EQ(model.edges().get(edge)->curve, line.reversed());
        EXPECT_EQ(model.edges().get(separated.new_edge)->curve, line.reversed());
        EXPECT_EQ(point_of_vertex(model, separated.vertex), (Point{0.5, 0, 0}));
        EXPECT_TRUE(
            split_edge_at_parameter(model, edge, 0.0, false).error().is<EdgeSplitError::ParameterNearBoundary>());
    }
    {
        Model model = testing::model_in_transaction();
        const EdgeKey edge = *circle_edge(model, Frame::world(), 3.0);
        // Parameter 0 was refused on the open edge above as too near a boundary. A circle without
        // a vertex has no boundary yet, so here it is accepted and the vertex goes to the curve's
        // start at (3, 0, 0).
        auto outcome = split_edge_at_parameter(model, edge, 0.0, false);
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(point_of_vertex(model, std::get<EdgeSplitOutcome::VertexInserted>(outcome->value).vertex),
                  (Point{3, 0, 0}));
        testing::commit_and_check(model, {1, 1, 1, 1});
    }
}

TEST(EdgeSplitError, DiagnosticForms) {
    struct Case {
        EdgeSplitError error;
        const char* diagnostic;
    };
    // Nested values print in their own diagnostic form: an interval shows both bounds, while an
    // error without fields, such as DegreeZero, is its bare name.
    const Case cases[] = {
        {EdgeSplitError::MissingEdge{EdgeKey(3, 1)}, "MissingEdge { edge: EdgeKey(3v1) }"},
        {EdgeSplitError::ParameterOutsideDomain{{0, 1}, 1.5},
         "ParameterOutsideDomain { domain: Interval { start: 0.0, end: 1.0 }, fraction: 1.5 }"},
        {EdgeSplitError::TrimFailed{NurbsError::DegreeZero{}, EdgeKey(1, 1), 0.5},
         "TrimFailed { error: DegreeZero, edge: EdgeKey(1v1), parameter: 0.5 }"},
        {EdgeSplitError::ModelEditFailed{ModelEditFailure(EditError::MissingDart{Dart(4)})},
         "ModelEditFailed(ModelEditFailure(MissingDart { dart: Dart(4) }))"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.error.diagnostic_text(), c.diagnostic);
    // The readable message leaves out the missing dart, so code that logs a failed edit needs the
    // diagnostic text to learn the cause.
    EXPECT_EQ(EdgeSplitError(EdgeSplitError::ModelEditFailed{ModelEditFailure(EditError::MissingDart{Dart(4)})})
                  .to_string(),
              "edge split model edit failed");
}

}  // namespace
}  // namespace tolm
