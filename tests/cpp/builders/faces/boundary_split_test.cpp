/*
 * Cuts an edge on a face's boundary and checks that the edge, the pcurves of the faces along it
 * and the model's cached dart index and labelling stay in step. The tests read a pcurve before the
 * cut, call split_face_boundary_edge with a fraction along the edge, and find the second piece by
 * stepping over alpha0 and alpha1 from the dart they started with. An edge with ends is separated
 * into two; a closed edge without a vertex only receives one. Refusals must come before the
 * topology is touched, which the dart counts and saved pcurves show. Short tests of error texts,
 * loop filtering and curve direction follow at the end.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "builders/imprint/imprint_fixtures.h"
#include "builders/fixtures.h"
#include "model/views/view_fixtures.h"
#include "special_values.h"
#include "tolm/builders/faces/boundary_split.h"
#include "tolm/builders/faces/operations.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"

namespace tolm {
namespace {

// The unit square face of add_polygon in the world plane, in an open
// transaction: side k on darts 2k and 2k + 1, edge k + 1 along it.
struct SquareFace {
    // Holds an open transaction when it comes from square_face_in_transaction, so a test can go on
    // editing at once.
    Model model;
    FaceKey face = FaceKey::null();
    ProfileKey profile = ProfileKey::null();
};

// The corners lie 2 apart: Dart(0) starts the side from (0, 0) to (2, 0), and Dart(2) the side
// from (2, 0) to (2, 2). The tests take their expected points from this layout.
SquareFace square_face_in_transaction() {
    SquareFace r{testing::model_in_transaction()};
    r.profile = add_polygon(r.model, {{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}});
    r.face = *face_from_profile(r.model, r.profile);
    return r;
}

// Maps a dart to the representative of its edge cell first, as edges are looked up by that dart.
// The cell must have a registered edge, since the result is dereferenced unchecked.
EdgeKey edge_along(const Model& model, Dart d) {
    return *model.edge_key_of_cell(model.topology().cell_representative(d, Dim::One));
}

// Returns a reference into the face's record. Tests that need the pcurve as it was before a cut
// copy it into a value first.
const TrimmedCurve2& pcurve_under(const Model& model, FaceKey face, Dart d) {
    return model.faces().get(face)->pcurves.at(d);
}

// An edge between two vertices falls into two edges. Both pieces keep the old pcurve's curve, and
// only its interval is divided between them.
TEST(SplitFaceBoundaryEdge, HalvesTheSidePcurveOfASquare) {
    SquareFace r = square_face_in_transaction();
    const Dart side(2);
    const EdgeKey edge = edge_along(r.model, side);
    const TrimmedCurve2 before = pcurve_under(r.model, r.face, side);
    testing::commit_and_check(r.model, {4, 4, 1, 1});

    auto outcome = split_face_boundary_edge(r.model, r.face, edge, 0.5);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().diagnostic_text();
    const auto* separated = outcome->get_if<EdgeSplitOutcome::Separated>();
    ASSERT_NE(separated, nullptr);
    // Half way along the side from (2, 0) to (2, 2) is (2, 1), and the comparison is exact.
    EXPECT_EQ(r.model.vertices().get(separated->vertex)->point, (Point{2, 1, 0}));
    // alpha0 goes from the side's first dart to the far end of the first piece, and alpha1 steps
    // from there onto the second piece. The tests below find the new piece in the same way.
    const Dart second = r.model.topology().alpha(Dim::One, r.model.topology().alpha(Dim::Zero, side));
    const TrimmedCurve2& first_half = pcurve_under(r.model, r.face, side);
    const TrimmedCurve2& second_half = pcurve_under(r.model, r.face, second);
    // The two intervals meet in this one value, so neither a gap nor an overlap is left between
    // the pieces.
    const double middle = (before.interval.start + before.interval.end) / 2;
    EXPECT_EQ(first_half.curve, before.curve);
    EXPECT_EQ(second_half.curve, before.curve);
    EXPECT_EQ(first_half.interval, (Interval{before.interval.start, middle}));
    EXPECT_EQ(second_half.interval, (Interval{middle, before.interval.end}));
    // Four sides had one pcurve each, and the cut adds one for the new piece.
    EXPECT_EQ(r.model.faces().get(r.face)->pcurves.size(), 5u);
    // The split carries the dart index through, patched.
    EXPECT_TRUE(r.model.dart_index_is_built());
    testing::expect_index_as_built(r.model);
    // One vertex and one edge more than before the cut; the face and its volume cell stay single.
    testing::commit_and_check(r.model, {5, 5, 1, 1});
    // The new piece's pcurve runs from the cut to the next corner.
    EXPECT_LT(second_half.point_at_fraction(0.0).distance_to({2, 1}), 1e-15);
    EXPECT_LT(second_half.point_at_fraction(1.0).distance_to({2, 2}), 1e-15);
}

// The disc's edge is closed and has no registered vertex, so a cut cannot divide it. It gains a
// vertex instead, and its one pcurve is turned to begin there while still covering a full turn.
TEST(SplitFaceBoundaryEdge, TurnsADiscPcurveToStartAtTheNewVertex) {
    struct Case {
        double fraction;
        double start;  // of the pcurve's interval after the split
    };
    // A quarter of the turn is π / 2. A fraction of 0 is accepted here, unlike on an edge with
    // ends, because a closed curve has no vertex there yet to collide with.
    const Case cases[] = {
        {0.25, kPi / 2},
        {0.0, 0.0},
        // Within 1e-9 of the end of the closed curve: at its start.
        {1.0 - 1e-12, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fraction);
        Model model = testing::model_in_transaction();
        const FaceKey face = *circle_face(model, Frame::world(), 2.0);
        const EdgeKey edge = edge_along(model, Dart(0));
        // The cell counts are the same before and after the cut: the closed edge already had a
        // vertex cell, and the cut only registers a vertex for it.
        testing::commit_and_check(model, {1, 1, 1, 1});
        auto outcome = split_face_boundary_edge(model, face, edge, c.fraction);
        ASSERT_TRUE(outcome.has_value()) << outcome.error().diagnostic_text();
        ASSERT_TRUE(outcome->is<EdgeSplitOutcome::VertexInserted>());
        const FaceAttr& record = *model.faces().get(face);
        ASSERT_EQ(record.pcurves.size(), 1u);
        const Interval interval = record.pcurves.at(Dart(0)).interval;
        EXPECT_NEAR(interval.start, c.start, 1e-15);
        // The start moves but the length must not: the interval still spans one full turn, for a
        // start at π / 2 as for one at 0.
        EXPECT_NEAR(interval.end - interval.start, kFullTurn, 1e-15);
        testing::expect_index_as_built(model);
        testing::commit_and_check(model, {1, 1, 1, 1});
        // For the fraction 1 - 1e-12 on a circle of radius 2 the cut is about 1.3e-11 from the
        // start, well inside the 1e-9 allowed between the vertex and the pcurve's start.
        const Point vertex = model.vertices().get(outcome->get_if<EdgeSplitOutcome::VertexInserted>()->vertex)->point;
        // A cut within the tolerance of the curve's start leaves the start there.
        EXPECT_LT(Plane{Frame::world()}.parameters_of(vertex).distance_to(record.pcurves.at(Dart(0)).point_at_fraction(0)),
                  1e-9);
    }
}

// An edge inside a closed solid lies on two faces that walk it in opposite directions. The cut is
// asked for on one face, and both must receive it.
TEST(SplitFaceBoundaryEdge, UpdatesEveryFaceAlongTheEdge) {
    testing::RegisteredPolyhedron block = testing::planar_block();
    Model& model = block.model;
    const EdgeKey edge = block.edges.at({0, 1});
    auto uses = face_uses_of_edge(model, edge);
    ASSERT_TRUE(uses.has_value());
    // Face 0 runs from vertex 1 to 0 along its fourth side, face 2 from 0 to 1
    // along its first.
    const std::vector<FaceEdgeUse> expected = {{block.face_keys[0], block.faces[0][3].start},
                                               {block.face_keys[2], block.faces[2][0].start}};
    // The order of the uses matters as well as their content, because the saved pcurves are
    // matched to them by index.
    EXPECT_EQ(*uses, expected);

    // The pcurves are copied before the cut, one for each use and in the same order, so before[k]
    // belongs to (*uses)[k].
    std::vector<TrimmedCurve2> before;
    for (const FaceEdgeUse& use : *uses) before.push_back(pcurve_under(model, use.face, use.dart));
    model.begin_transaction();
    // Only face 2 is passed in. The loop below then finds the pcurves of face 0 cut as well.
    auto outcome = split_face_boundary_edge(model, block.face_keys[2], edge, 0.25);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().diagnostic_text();
    for (std::size_t k = 0; k < uses->size(); ++k) {
        SCOPED_TRACE(k);
        const FaceEdgeUse& use = (*uses)[k];
        const Dart second = model.topology().alpha(Dim::One, model.topology().alpha(Dim::Zero, use.dart));
        const Interval was = before[k].interval;
        // The cut parameter is read back and not computed, as it depends on the direction of the
        // walk. A quarter from vertex 1 is three quarters along for face 2, which starts at vertex
        // 0.
        const double cut = pcurve_under(model, use.face, use.dart).interval.end;
        EXPECT_EQ(pcurve_under(model, use.face, second).interval, (Interval{cut, was.end}));
        EXPECT_EQ(pcurve_under(model, use.face, use.dart).interval.start, was.start);
        // The edge runs from vertex 1 to vertex 0 (face 0 met it first): the
        // cut lies a quarter along from vertex 1, seen from either face.
        const Point2 at = pcurve_under(model, use.face, second).point_at_fraction(0.0);
        // Mapping the parameters through each face's own surface gives the point in space, where
        // both faces must agree: 1 - 0.25 = 0.75 on the x axis.
        const Point p = model.faces().get(use.face)->surface.point_at(at.x, at.y);
        EXPECT_LT(p.distance_to({0.75, 0, 0}), 1e-15);
    }
    testing::expect_index_as_built(model);
    // The block had 8 vertices and 12 edges; the cut adds one of each, however many faces share
    // the edge.
    testing::commit_and_check(model, {9, 13, 6, 1});
}

// A seam borders the same face twice, so a single cut has to divide two pcurves in one face's
// record.
TEST(SplitFaceBoundaryEdge, UpdatesBothUsesOfASeam) {
    testing::Band band = testing::cylinder_band(4, std::nullopt, true);
    Model& model = band.model;
    // Each side of the seam gets its pcurve: up along u = 2π after the bottom
    // loop, down along u = 0 before it.
    std::vector<Dart> seam_uses;
    // Walking the face's edges meets the seam's key once for each side, which yields the two darts
    // whose pcurves are set below.
    for (const Edge& e : Face::from_key(model, band.face).edges()) {
        if (e.key == band.seam) seam_uses.push_back(e.dart);
    }
    ASSERT_EQ(seam_uses.size(), 2u);
    FaceAttr& record = *model.faces_mut().get(band.face);
    for (Dart d : seam_uses) {
        // A use that starts at z = 0 climbs the seam and takes the side at u = 2π; the other one
        // descends along u = 0.
        const bool up = model.point_at_dart(d)->z == 0.0;
        const Point2 start = up ? Point2{kFullTurn, 0} : Point2{0, 1};
        const Point2 end = up ? Point2{kFullTurn, 1} : Point2{0, 0};
        record.pcurves.insert_or_assign(d, testing::segment_pcurve(start, end));
    }
    // Counted after both seam pcurves are in place, so that the later comparison sees only what
    // the cut adds.
    const std::size_t pcurves_before = record.pcurves.size();
    const testing::CellCounts cells = testing::count_cells(model.topology());
    model.begin_transaction();
    // Both uses of the seam face each other on one face: the labelling is
    // carried through a cut of the cell on both sides.
    ASSERT_NE(model.try_labelling(), nullptr);
    (void)model.dart_index();
    auto outcome = split_face_boundary_edge(model, band.face, band.seam, 0.5);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().diagnostic_text();
    EXPECT_TRUE(model.labelling_is_built());
    testing::expect_labelling_as_built(model);
    const FaceAttr& after = *model.faces().get(band.face);
    // Each of the two uses gains a pcurve for its second piece, although the seam is a single edge
    // and the topology grows by only one edge.
    EXPECT_EQ(after.pcurves.size(), pcurves_before + 2);
    for (Dart d : seam_uses) {
        SCOPED_TRACE(d.describe());
        const Dart second = model.topology().alpha(Dim::One, model.topology().alpha(Dim::Zero, d));
        // Half way is the same parameter from either end, so the upward and the downward use are
        // both cut at 0.5 and meet at v = 0.5.
        EXPECT_EQ(after.pcurves.at(d).interval, (Interval{0, 0.5}));
        EXPECT_EQ(after.pcurves.at(second).interval, (Interval{0.5, 1}));
        const Point2 cut = after.pcurves.at(second).point_at_fraction(0.0);
        EXPECT_EQ(cut.y, 0.5);
    }
    testing::expect_index_as_built(model);
    testing::commit_and_check(model, {cells.vertices + 1, cells.edges + 1, 1, 1});
}

// A cut that finds the labelling built carries it through, patched: the
// second piece takes old darts of the edge's 1-cell with it, and every dart
// keeps the owners a build over the cut map gives. A closed edge given its
// first vertex moves no dart: its vertex cell, which the edge held through
// an Embedding entry, is labelled again for the new vertex.
TEST(SplitFaceBoundaryEdge, CarriesTheLabellingThroughTheCut) {
    // `make` builds a face in the open transaction and returns it with the edge to cut; `carried`
    // says whether the labelling must still be built after the cut.
    struct Case {
        const char* name;
        std::function<std::pair<FaceKey, EdgeKey>(Model&)> make;
        double fraction;
        bool carried;
    };
    // Returns a builder for a square of the given scale. The scale is captured by value, since the
    // inner lambda is called long after this one has returned.
    const auto square = [](double scale) {
        return [scale](Model& model) {
            const ProfileKey profile = add_polygon(
                model, {{{0, 0, 0}, {2 * scale, 0, 0}, {2 * scale, 2 * scale, 0}, {0, 2 * scale, 0}}});
            return std::pair{*face_from_profile(model, profile), edge_along(model, Dart(2))};
        };
    };
    const Case cases[] = {
        {"a side of a square 1e-3 across", square(1e-3), 0.5, true},
        {"a side of a unit square", square(1.0), 0.3, true},
        {"a side of a square 1e4 across", square(1e4), 0.7, true},
        {"a disc's closed edge",
         [](Model& model) { return std::pair{*circle_face(model, Frame::world(), 2.0), edge_along(model, Dart(0))}; },
         0.25, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model model = testing::model_in_transaction();
        const auto [face, edge] = c.make(model);
        // The setup is committed and a new transaction opened, so the cut is an edit of its own on
        // a settled model.
        testing::must_commit(model);
        model.begin_transaction();
        // The labelling has to exist before the cut; without it there would be nothing to carry
        // through and the test would show nothing.
        ASSERT_NE(model.try_labelling(), nullptr);
        (void)model.dart_index();
        auto outcome = split_face_boundary_edge(model, face, edge, c.fraction);
        ASSERT_TRUE(outcome.has_value()) << outcome.error().diagnostic_text();
        // Asked before the contents are compared, so that a labelling dropped by the cut is
        // noticed as such.
        EXPECT_EQ(model.labelling_is_built(), c.carried);
        testing::expect_labelling_as_built(model);
        testing::expect_index_as_built(model);
        testing::must_commit(model);
        testing::check_shape(model);
    }
    // The edge between two faces of a block, its cell cut on both sides.
    testing::RegisteredPolyhedron block = testing::planar_block();
    Model& model = block.model;
    model.begin_transaction();
    ASSERT_NE(model.try_labelling(), nullptr);
    (void)model.dart_index();
    // The same edge and fraction as in the test of both faces above, this time with the caches
    // built beforehand.
    auto outcome = split_face_boundary_edge(model, block.face_keys[2], block.edges.at({0, 1}), 0.25);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().diagnostic_text();
    EXPECT_TRUE(model.labelling_is_built());
    testing::expect_labelling_as_built(model);
    testing::expect_index_as_built(model);
}

// Fractions are refused when they are not finite, when they lie outside 0 to 1, and when they fall
// on an end where the edge already has a vertex.
TEST(SplitFaceBoundaryEdge, RefusesBadFractionsBeforeTheCut) {
    struct Case {
        double fraction;
        const char* inner;  // the edge split's own text, wrapped
    };
    const Case cases[] = {
        {kNaN, "split parameter must be finite, got NaN"},
        {kInf, "split parameter must be finite, got inf"},
        {1.5, "split parameter 1.5 is outside edge domain Interval { start: 0.0, end: 1.0 }"},
        {-0.25, "split parameter -0.25 is outside edge domain Interval { start: 0.0, end: 1.0 }"},
        {0.0, "split parameter 0 is too close to an edge boundary"},
        {1.0, "split parameter 1 is too close to an edge boundary"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inner);
        SquareFace r = square_face_in_transaction();
        const EdgeKey edge = edge_along(r.model, Dart(0));
        // A copy, taken to compare the complete pcurve map after the refusal.
        const PcurveMap pcurves = r.model.faces().get(r.face)->pcurves;
        auto outcome = split_face_boundary_edge(r.model, r.face, edge, c.fraction);
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error().to_string(), "failed to split boundary edge");
        // The outer text is the same for each row. The reason is held in the wrapped error, which
        // is why it is unpacked here.
        const auto* failed = outcome.error().get_if<FaceEdgeSplitError::EdgeSplitFailed>();
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->error.to_string(), c.inner);
        // Four sides with two darts each: no dart was added before the refusal.
        EXPECT_EQ(r.model.topology().dart_count(), 8u);
        EXPECT_EQ(r.model.faces().get(r.face)->pcurves, pcurves);
    }
}

TEST(SplitFaceBoundaryEdge, RefusesWhatIsNotABoundaryEdgeWithItsPcurve) {
    // Each row receives a fresh square, may damage it first, and returns the result of the split,
    // so that the loop below only has to compare texts.
    struct Case {
        const char* name;
        std::function<FaceEdgeSplitResult<EdgeSplitOutcome>(SquareFace&)> split;
        const char* message;
    };
    const Case cases[] = {
        {"missing face",
         [](SquareFace& r) { return split_face_boundary_edge(r.model, FaceKey(7, 1), edge_along(r.model, Dart(0)), 0.5); },
         "missing face for key FaceKey(7v1)"},
        {"missing edge", [](SquareFace& r) { return split_face_boundary_edge(r.model, r.face, EdgeKey(9, 1), 0.5); },
         "failed to split boundary edge"},
        {"edge of another face",
         [](SquareFace& r) {
             // The square owns edges 1 to 4, so the triangle's edges are 5 to 7, and edge 6 is a
             // registered edge that does not border the square.
             const ProfileKey other = add_polygon(r.model, {{{5, 0, 0}, {6, 0, 0}, {6, 1, 0}}});
             face_from_profile(r.model, other);
             return split_face_boundary_edge(r.model, r.face, EdgeKey(6, 1), 0.5);
         },
         "edge EdgeKey(6v1) is not on face FaceKey(1v1)"},
        {"pcurve missing",
         [](SquareFace& r) {
             // The edge itself is intact; only this face's record of it is removed.
             r.model.faces_mut().get(r.face)->pcurves.erase(Dart(2));
             return split_face_boundary_edge(r.model, r.face, edge_along(r.model, Dart(2)), 0.5);
         },
         "face FaceKey(1v1) has no pcurve for boundary dart 2"},
        {"pcurve elsewhere",
         [](SquareFace& r) {
             // The side runs along y = 0 while its pcurve now runs along y = 1. The cut point (1,
             // 0) is thus a distance of 1 from the pcurve.
             r.model.faces_mut().get(r.face)->pcurves.insert_or_assign(Dart(0),
                                                                     testing::segment_pcurve({0, 1}, {2, 1}));
             return split_face_boundary_edge(r.model, r.face, edge_along(r.model, Dart(0)), 0.5);
         },
         "split point does not lie on face FaceKey(1v1) pcurve at dart 0"},
        {"loop without profile",
         [](SquareFace& r) {
             // The cut is asked for at dart 4, but the message names dart 0, the seed of the loop
             // that lost its profile.
             r.model.remove_profile(r.profile);
             return split_face_boundary_edge(r.model, r.face, edge_along(r.model, Dart(4)), 0.5);
         },
         "face FaceKey(1v1) has a loop at dart 0 without a registered profile"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SquareFace r = square_face_in_transaction();
        auto outcome = c.split(r);
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error().to_string(), c.message);
    }
}

// A section edge's curve and a face's pcurve of it are fitted each on its
// own, and part by up to the distance tolerance they were fitted to: a caller
// that holds points that close to be one takes a cut point within its reach
// of the pcurve as on it, and no farther. The square's side keeps its line;
// its pcurve is moved off it by `off` across the side.
TEST(SplitFaceBoundaryEdge, TakesACutPointWithinTheCallersReachOfThePcurve) {
    struct Case {
        double off;
        double reach;
        bool taken;
    };
    // Without a reach, 5e-9 is already too far. A reach of 1e-8 admits 5e-9 but not 5e-8, and a
    // reach of 4e-9 falls just short. A NaN reach admits nothing beyond the default.
    const Case cases[] = {
        {5e-9, 0.0, false},
        {5e-9, 1e-8, true},
        {5e-9, 4e-9, false},
        {5e-8, 1e-8, false},
        {5e-9, kNaN, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "off " << c.off << ", reach " << c.reach);
        SquareFace r = square_face_in_transaction();
        const Dart side(2);
        const EdgeKey edge = edge_along(r.model, side);
        const TrimmedCurve2 on = pcurve_under(r.model, r.face, side);
        // The side runs along y, so a shift in x moves the pcurve straight across it, and the
        // distance to the cut point is exactly the shift.
        const Vector2 across{c.off, 0.0};
        const TrimmedCurve2 moved =
            testing::segment_pcurve(on.point_at_fraction(0.0) + across, on.point_at_fraction(1.0) + across);
        r.model.faces_mut().get(r.face)->pcurves.insert_or_assign(side, moved);
        // The reach is the last argument; the two before it are passed empty.
        auto outcome = split_face_boundary_edge(r.model, r.face, edge, 0.5, {}, std::nullopt, c.reach);
        if (!c.taken) {
            ASSERT_FALSE(outcome.has_value());
            EXPECT_EQ(outcome.error().to_string(), "split point does not lie on face FaceKey(1v1) pcurve at dart 2");
            // The refused cut leaves the square with its original eight darts.
            EXPECT_EQ(r.model.topology().dart_count(), 8u);
            continue;
        }
        ASSERT_TRUE(outcome.has_value()) << outcome.error().diagnostic_text();
        const auto* separated = outcome->get_if<EdgeSplitOutcome::Separated>();
        ASSERT_NE(separated, nullptr);
        // The vertex is the edge's own point; the pcurve is cut at its foot.
        EXPECT_EQ(r.model.vertices().get(separated->vertex)->point, (Point{2, 1, 0}));
        // The second piece must begin where the first one ends, both at the shifted point, so the
        // pcurve stays in one line although the vertex lies beside it.
        const Dart second = r.model.topology().alpha(Dim::One, r.model.topology().alpha(Dim::Zero, side));
        EXPECT_LT(pcurve_under(r.model, r.face, side).point_at_fraction(1.0).distance_to(Point2{2, 1} + across), 1e-15);
        EXPECT_LT(pcurve_under(r.model, r.face, second).point_at_fraction(0.0).distance_to(Point2{2, 1} + across),
                  1e-15);
    }
}

// diagnostic_text() gives the type with its fields and typed keys, while to_string() gives a
// sentence with the bare dart number. An error that wraps a model edit failure does not repeat the
// cause in its sentence.
TEST(FaceEdgeSplitError, DiagnosticFormsNameTheirFields) {
    EXPECT_EQ(FaceEdgeSplitError(FaceEdgeSplitError::NoPcurveForDart{FaceKey(1, 1), Dart(2)}).diagnostic_text(),
              "NoPcurveForDart { face: FaceKey(1v1), dart: Dart(2) }");
    EXPECT_EQ(FaceEdgeSplitError(FaceEdgeSplitError::ParameterNearBoundary{0.5}).to_string(),
              "split parameter 0.5 is too close to an edge boundary");
    EXPECT_EQ(FaceEdgeSplitError(FaceEdgeSplitError::MissingEndpointGeometry{Dart(3)}).to_string(),
              "edge at dart 3 has missing endpoint geometry");
    EXPECT_EQ(FaceEdgeSplitError(FaceEdgeSplitError::NoAttachedCurve{Dart(3)}).to_string(),
              "edge at dart 3 has no attached curve");
    EXPECT_EQ(FaceEdgeSplitError(FaceEdgeSplitError::ModelEditFailed{ModelEditFailure(EditError::MissingDart{Dart(9)})})
                  .to_string(),
              "face edge model edit failed");
}

// Inner loops are dropped, while outer and wrapping loops are kept in their order. A closed
// boundary has no loops to keep, so it yields an empty list.
TEST(FilterScaffoldCells, KeepsEveryLoopButTheHoles) {
    const FaceBoundary holed{FaceBoundary::Loops{
        {LoopDefinition::outer(Dart(0)), LoopDefinition::inner(Dart(8)), LoopDefinition::inner(Dart(16))}}};
    EXPECT_EQ(filter_scaffold_cells(holed), std::vector<LoopDefinition>{LoopDefinition::outer(Dart(0))});
    const std::vector<LoopDefinition> torus = {LoopDefinition::wrapping(Dart(0), ParameterAxis::U),
                                               LoopDefinition::wrapping(Dart(4), ParameterAxis::V)};
    EXPECT_EQ(filter_scaffold_cells(FaceBoundary{FaceBoundary::Loops{torus}}), torus);
    EXPECT_TRUE(filter_scaffold_cells(FaceBoundary{FaceBoundary::Closed{Dart(0)}}).empty());
}

// An interval from 1 down to 0 marks a span walked backwards. The curve is then reversed; for a
// rising interval it comes back unchanged.
TEST(CurveAlongSpan, RunsTheCurveTheWayTheSpanRuns) {
    const Curve line = testing::line_between({0, 0, 0}, {1, 0, 0});
    EXPECT_EQ(curve_along_span(TrimmedCurve{line, {0, 1}}), line);
    EXPECT_EQ(curve_along_span(TrimmedCurve{line, {1, 0}}), line.reversed());
}

}  // namespace
}  // namespace tolm
