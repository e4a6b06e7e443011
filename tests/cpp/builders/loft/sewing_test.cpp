// Edge-pair sewing in the loft's family: two faces whose coinciding edges are
// sewn commit as one edge with merged end vertices, closed edges with and
// without vertices keep one owner for their vertex cell, and refusals change
// nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "builders/fixtures.h"
#include "shape_check.h"
#include "tolm/builders/faces/operations.h"
#include "tolm/builders/loft/loft.h"
#include "tolm/model/transaction.h"
#include "tolm/model/views/face.h"

namespace tolm::testing {
namespace {

bool near(const Point& a, const Point& b) { return (a - b).length_squared() <= 1e-18; }

// The dart of the face's loops that starts at p and runs to q.
Dart dart_from_to(const Model& model, FaceKey face, Point p, Point q) {
    for (const BoundaryCycle& loop : Face::from_key(model, face).loops()) {
        for (Dart d : loop.darts) {
            for (Dart x : {d, model.topology().alpha(Dim::Zero, d)}) {
                const auto a = model.point_at_dart(x);
                const auto b = model.point_at_dart(model.topology().alpha(Dim::Zero, x));
                if (a && b && near(*a, p) && near(*b, q)) return x;
            }
        }
    }
    throw std::runtime_error("no dart runs between the points");
}

FaceKey square_at(Model& model, double x0) {
    const std::vector<Point> corners{{x0, 0, 0}, {x0 + 1, 0, 0}, {x0 + 1, 1, 0}, {x0, 1, 0}};
    auto face = face_from_profile(model, add_polygon(model, corners));
    if (!face) throw std::runtime_error(face.error().to_string());
    return *face;
}

FaceKey disc(Model& model, bool with_vertex) {
    auto face = circle_face(model, Frame::world(), 1.0);
    if (!face) throw std::runtime_error(face.error().to_string());
    if (with_vertex) {
        // The wall corner a loft's band carries at its seam point.
        const Dart dart = Face::from_key(model, *face).seed();
        model.clear_vertex_cell_owners(dart);
        model.add_vertex(VertexAttr{dart, *model.point_at_dart(dart), std::nullopt}, Lineage::fresh());
    }
    return *face;
}

std::size_t replaced_events(const Model& model) {
    const auto events = model.transaction()->events();
    return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [](const ModelEvent& e) {
        return e.get_if<ModelEvent::Replaced>() != nullptr;
    }));
}

TEST(LoftSewEdgePair, TwoSquaresShareOneEdgeAndItsTwoVertices) {
    Model model = model_in_transaction();
    const FaceKey a = square_at(model, 0.0);
    const FaceKey b = square_at(model, 1.0);
    must_commit(model);
    model.begin_transaction();
    const Dart first = dart_from_to(model, a, {1, 0, 0}, {1, 1, 0});
    const Dart second = dart_from_to(model, b, {1, 0, 0}, {1, 1, 0});
    ASSERT_TRUE(loft_sew_edge_pair(model, first, second).has_value());
    EXPECT_EQ(model.topology().alpha(Dim::Two, first), second);
    // One edge merge and one merge for each end.
    EXPECT_EQ(replaced_events(model), 3u);
    must_commit(model);
    expect_valid_model(model, {6, 7, 2, 1});
    EXPECT_EQ(model.vertices().size(), 6u);
    EXPECT_EQ(model.edges().size(), 7u);
    check_shape(model);
}

// Each case sews the rims of two unit discs, the first and the second with or
// without a vertex on its circle; every one commits with one vertex cell.
struct DiscCase {
    const char* name;
    bool first_vertex;
    bool second_vertex;
    std::size_t vertices;
    std::size_t merges;
};

class LoftSewDiscs : public ::testing::TestWithParam<DiscCase> {};

TEST_P(LoftSewDiscs, CommitWithOneOwnerOfTheRimVertexCell) {
    const DiscCase& c = GetParam();
    Model model = model_in_transaction();
    const FaceKey a = disc(model, c.first_vertex);
    const FaceKey b = disc(model, c.second_vertex);
    must_commit(model);
    model.begin_transaction();
    const Dart first = Face::from_key(model, a).seed();
    const Dart second = Face::from_key(model, b).seed();
    ASSERT_TRUE(loft_sew_edge_pair(model, first, second).has_value());
    EXPECT_EQ(replaced_events(model), c.merges);
    const auto committed = model.commit();
    ASSERT_TRUE(committed.has_value()) << committed.error().diagnostic_text();
    expect_valid_model(model, {1, 1, 2, 1});
    EXPECT_EQ(model.vertices().size(), c.vertices);
    EXPECT_EQ(model.edges().size(), 1u);
    check_shape(model);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoftSewDiscs,
    ::testing::Values(
        // Neither rim has a vertex: the surviving edge owns the merged cell.
        DiscCase{"NoVertices", false, false, 0, 1},
        // A closed edge on one vertex: the start and end pairs name the same
        // vertex, merged once.
        DiscCase{"BothOnOneVertex", true, true, 1, 2},
        // A vertex-less circle sewn to a wall corner that carries a vertex: the
        // vertex owns the merged cell, and no edge entry is left to claim it.
        DiscCase{"VertexlessToCorner", false, true, 1, 1}, DiscCase{"CornerToVertexless", true, false, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The second square has lost its vertex at (1, 1): the end pair is not
// entered, only the start vertices merge, and the first square's vertex takes
// the joined cell.
TEST(LoftSewEdgePair, AnEndWithoutAVertexRecordMergesNothingThere) {
    Model model = model_in_transaction();
    const FaceKey a = square_at(model, 0.0);
    const FaceKey b = square_at(model, 1.0);
    const Dart second = dart_from_to(model, b, {1, 0, 0}, {1, 1, 0});
    const auto end = edge_pair_side_at(model, second)->end;
    ASSERT_TRUE(end.has_value());
    ASSERT_TRUE(model.remove_vertex(*end).has_value());
    must_commit(model);
    model.begin_transaction();
    const Dart first = dart_from_to(model, a, {1, 0, 0}, {1, 1, 0});
    ASSERT_TRUE(loft_sew_edge_pair(model, first, second).has_value());
    // The edge merge and the start pair only.
    EXPECT_EQ(replaced_events(model), 2u);
    must_commit(model);
    expect_valid_model(model, {6, 7, 2, 1});
    EXPECT_EQ(model.vertices().size(), 6u);
    check_shape(model);
}

TEST(LoftSewEdgePair, DartsWithoutEdgesAreRefusedFirstDartFirst) {
    Model model = model_in_transaction();
    const FaceKey a = square_at(model, 0.0);
    const Dart loose_first = model.add_dart();
    const Dart loose_second = model.add_dart();
    const Dart on_edge = Face::from_key(model, a).seed();
    const auto before = model.transaction()->events().size();
    struct Case {
        Dart first, second, named;
    };
    for (const Case& c : {Case{loose_first, loose_second, loose_first}, Case{loose_first, on_edge, loose_first},
                          Case{on_edge, loose_second, loose_second}}) {
        const auto sewn = loft_sew_edge_pair(model, c.first, c.second);
        ASSERT_FALSE(sewn.has_value());
        EXPECT_EQ(sewn.error(), LoftError(LoftError::DartWithoutEdge{c.named}));
    }
    EXPECT_EQ(model.transaction()->events().size(), before);
}

TEST(LoftSewEdgePair, RefusedSewNamesBothDartsAndRecordsNothing) {
    Model model = model_in_transaction();
    const FaceKey a = square_at(model, 0.0);
    const FaceKey b = square_at(model, 1.0);
    const Dart first = dart_from_to(model, a, {1, 0, 0}, {1, 1, 0});
    const Dart second = dart_from_to(model, b, {1, 0, 0}, {1, 1, 0});
    ASSERT_TRUE(loft_sew_edge_pair(model, first, second).has_value());
    const auto before = model.transaction()->events().size();
    const auto again = loft_sew_edge_pair(model, first, second);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), LoftError(LoftError::SewFailed{first, second, Dim::Two}));
    EXPECT_EQ(model.transaction()->events().size(), before);
    must_commit(model);
    expect_valid_model(model, {6, 7, 2, 1});
}

// The keyed form follows keys merged away by earlier seams, as a driver that
// keeps its walls' keys sews them: a third square laid on the second and sewn
// along its bottom merges the vertex that b's corner was merged into.
TEST(LoftSewEdgePair, KeyedSidesFollowEarlierMerges) {
    Model model = model_in_transaction();
    const FaceKey a = square_at(model, 0.0);
    const FaceKey b = square_at(model, 1.0);
    const FaceKey c = square_at(model, 1.0);
    must_commit(model);
    model.begin_transaction();
    const Dart ab_first = dart_from_to(model, a, {1, 0, 0}, {1, 1, 0});
    const Dart ab_second = dart_from_to(model, b, {1, 0, 0}, {1, 1, 0});
    const VertexKey a_corner = *edge_pair_side_at(model, ab_first)->start;
    const auto b_bottom = *edge_pair_side_at(model, dart_from_to(model, b, {1, 0, 0}, {2, 0, 0}));
    const auto c_bottom = *edge_pair_side_at(model, dart_from_to(model, c, {1, 0, 0}, {2, 0, 0}));
    ASSERT_TRUE(loft_sew_edge_pair(model, ab_first, ab_second).has_value());
    ASSERT_TRUE(loft_sew_edge_pair(model, c_bottom, b_bottom).has_value());
    const auto events = model.transaction()->events();
    const ModelEvent expected = ModelEvent::Replaced{EntityKey(*c_bottom.start), EntityKey(a_corner)};
    EXPECT_NE(std::find(events.begin(), events.end(), expected), events.end());
    must_commit(model);
    expect_valid_model(model, {8, 10, 3, 1});
    check_shape(model);
}

}  // namespace
}  // namespace tolm::testing
