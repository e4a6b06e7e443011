/*
 * Builds straight and circular edges in new models and checks the darts, records, intervals and
 * refusal texts that come back. Builds start in a model with an open transaction, so darts are
 * numbered from 0 and a dart count of 0 after a refusal proves that nothing was added. Successful
 * builds are first inspected in the open edit, then committed against expected cell counts, and
 * only after that is the edge's interval read. The last test needs no model: it makes error values
 * by hand and compares their two text forms.
 */
#include "tolm/builders/edges/operations.h"

#include <gtest/gtest.h>

#include "builders/fixtures.h"
#include "special_values.h"

namespace tolm {
namespace {

// A free edge: two 0-cells, one edge, its two darts making one face cell and
// one volume.
constexpr testing::CellCounts kFreeEdgeCells{2, 1, 1, 1};
// A closed edge on one 0-cell.
constexpr testing::CellCounts kClosedEdgeCells{1, 1, 1, 1};

// The axis starts at the origin and runs along x, so parameter 0 is the origin and parameter 1 is
// (length, 0, 0). Callers must pass the distance between their end points for the curve to meet
// both vertices.
Curve x_axis_line(double length) { return Line{Axis{Point{}, Vector{1, 0, 0}}, length}; }

TEST(EdgeFromCurve, MakesTwoLinkedDartsWithAVertexAtEachEnd) {
    Model model = testing::model_in_transaction();
    auto key = edge_from_curve(model, Point{0, 0, 0}, Point{2, 0, 0}, x_axis_line(2));
    ASSERT_TRUE(key.has_value());
    const EdgeAttr* edge = model.edges().get(*key);
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(edge->dart, Dart(0));
    EXPECT_EQ(edge->curve, x_axis_line(2));
    EXPECT_EQ(model.topology().alpha(Dim::Zero, Dart(0)), Dart(1));
    // Alpha0 is the sole link of a free edge. A dart sewn under any other dimension would merge or
    // add cells and break the counts checked at commit.
    for (Dim d : {Dim::One, Dim::Two, Dim::Three}) {
        EXPECT_TRUE(model.topology().is_free(d, Dart(0)));
        EXPECT_TRUE(model.topology().is_free(d, Dart(1)));
    }
    EXPECT_EQ(model.vertex_attr_of_cell(Dart(0))->point, (Point{0, 0, 0}));
    EXPECT_EQ(model.vertex_attr_of_cell(Dart(1))->point, (Point{2, 0, 0}));
    testing::commit_and_check(model, kFreeEdgeCells);
    EXPECT_EQ(model.vertices().size(), 2u);
    // The line's scale is its length: the end vertex sits at parameter 1.
    EXPECT_EQ(model.edge_interval(*key, Dart(0)), (Interval{0, 1}));
}

TEST(EdgeFromCurve, RefusesCoincidentAndNonFiniteEndsBeforeTouchingTheModel) {
    struct Case {
        Point start, end;
        const char* message;
    };
    // The first two rows bound the coincidence test from below: a gap of 1e-10 still counts as one
    // point, while the 1e-8 edge built at the end of this test is accepted.
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}, "start and end points are coincident: [0.0, 0.0, 0.0] and [0.0, 0.0, 0.0]"},
        {{0, 0, 0}, {1e-10, 0, 0}, "start and end points are coincident: [0.0, 0.0, 0.0] and [1e-10, 0.0, 0.0]"},
        // A NaN coordinate passes the distance test; it is refused on its own.
        {{kNaN, 0, 0}, {1, 0, 0}, "point [NaN, 0.0, 0.0] is not finite"},
        {{0, 0, 0}, {1, -kInf, 0}, "point [1.0, -inf, 0.0] is not finite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Model model = testing::model_in_transaction();
        auto key = edge_from_curve(model, c.start, c.end, x_axis_line(1));
        ASSERT_FALSE(key.has_value());
        EXPECT_EQ(key.error().to_string(), c.message);
        // The refusal must come before the first dart is made, or the caller's open transaction
        // would be left holding half an edge.
        EXPECT_EQ(model.topology().dart_count(), 0u);
    }
    Model model = testing::model_in_transaction();
    EXPECT_TRUE(edge_from_curve(model, Point{0, 0, 0}, Point{1e-8, 0, 0}, x_axis_line(1e-8)).has_value());
}

TEST(CircleEdge, IsOneClosedEdgeWhoseZeroCellTheEdgeOwns) {
    Model model = testing::model_in_transaction();
    const Frame frame = Frame::new_(Point{1, 2, 3}, {0, 1, 0}, {0, 0, 1});
    auto key = circle_edge(model, frame, 2.5);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(model.edges().get(*key)->dart, Dart(0));
    EXPECT_EQ(model.edges().get(*key)->curve, Curve(Circle{frame, 2.5}));
    EXPECT_EQ(model.topology().alpha(Dim::Zero, Dart(0)), Dart(1));
    // Alpha0 and alpha1 both join dart 0 to dart 1, which puts the two darts in a single 0-cell
    // and closes the edge on itself.
    EXPECT_EQ(model.topology().alpha(Dim::One, Dart(0)), Dart(1));
    EXPECT_TRUE(model.vertices().empty());
    // With no vertex record to hold it, the 0-cell is entered in the embedding under the edge's
    // key.
    EXPECT_EQ(model.embedding().find(Dim::Zero, Dart(0)), CellOwner(*key));
    testing::commit_and_check(model, kClosedEdgeCells);
    // Without vertices the edge covers the whole turn.
    EXPECT_EQ(model.edge_interval(*key, Dart(0)), (Interval{0, kFullTurn}));
}

TEST(CircleEdge, RefusesRadiiThatAreNotFiniteAndPositive) {
    struct Case {
        double radius;
        const char* message;
    };
    const Case cases[] = {
        {0.0, "Invalid radius: 0"}, {-0.0, "Invalid radius: -0"}, {-1.0, "Invalid radius: -1"},
        {kNaN, "Invalid radius: NaN"}, {kInf, "Invalid radius: inf"},
    };
    for (const Case& c : cases) {
        Model model = testing::model_in_transaction();
        auto key = circle_edge(model, Frame::world(), c.radius);
        ASSERT_FALSE(key.has_value());
        EXPECT_EQ(key.error().to_string(), c.message);
        EXPECT_EQ(model.topology().dart_count(), 0u);
    }
    Model model = testing::model_in_transaction();
    // 5e-324 is finite and positive, so it passes the radius test above and is refused by a
    // separate one for subnormals. The next call uses the smallest normal double, which is
    // accepted, and runs in the same model after the refusal.
    EXPECT_EQ(circle_edge(model, Frame::world(), 5e-324).error().to_string(),
              "circle radius 0.000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000005 is subnormal: doubles cannot carry it to their precision");
    EXPECT_TRUE(circle_edge(model, Frame::world(), 2.2250738585072014e-308).has_value());
}

TEST(EdgeBuildError, MessagesAndDiagnosticForms) {
    struct Case {
        EdgeBuildError error;
        const char* message;
        const char* diagnostic;
    };
    // The message is for reading and the diagnostic shows the fields: a pitch of 1e-10 is written
    // out as 0.0000000001 in the first and stays 1e-10 in the second. A failed model edit names
    // its cause, here the missing dart 9, in the diagnostic alone.
    const Case cases[] = {
        {EdgeBuildError::CoincidentPoints{{1, 2.5, 0}, {1, 2.5, 0}},
         "start and end points are coincident: [1.0, 2.5, 0.0] and [1.0, 2.5, 0.0]",
         "CoincidentPoints { start: [1.0, 2.5, 0.0], end: [1.0, 2.5, 0.0] }"},
        {EdgeBuildError::InvalidRadius{0.5}, "Invalid radius: 0.5", "InvalidRadius { radius: 0.5 }"},
        {EdgeBuildError::InvalidPitch{1e-10}, "Invalid pitch: 0.0000000001", "InvalidPitch { pitch: 1e-10 }"},
        {EdgeBuildError::InvalidAngle{"end", kInf}, "Invalid end angle: inf",
         "InvalidAngle { name: \"end\", angle: inf }"},
        {EdgeBuildError::ModelEditFailed{ModelEditFailure(EditError::MissingDart{Dart(9)})}, "edge model edit failed",
         "ModelEditFailed(ModelEditFailure(MissingDart { dart: Dart(9) }))"},
        {EdgeBuildError::NonFinitePoint{{kNaN, 1e16, -0.0}}, "point [NaN, 1e16, -0.0] is not finite",
         "NonFinitePoint { point: [NaN, 1e16, -0.0] }"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.to_string(), c.message);
        EXPECT_EQ(c.error.diagnostic_text(), c.diagnostic);
    }
}

}  // namespace
}  // namespace tolm
