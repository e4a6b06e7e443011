/*
 * Checks how the bounds of a STEP face become a planned face: either loops of pcurves on the
 * support surface with one chosen as outer, or a face without boundary on a surface that closes.
 * One STEP text holds squares on a plane and a sphere with a meridian, the other a band of a
 * torus. The tests send bounds, a surface and a sense through one helper and look at the plan, the
 * notes and the errors. Where a seam is walked twice, areas and pcurves show whether its two uses
 * lie a whole turn apart.
 */
#include "tolm/exchange/step/import/faces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "exchange/step/import/fixtures.h"
#include "special_values.h"

namespace tolm {
namespace import_faces_test {
namespace {

using import_test::Doc;
using import_test::message_of;

// A unit square loop #70 (counter-clockwise in the XY plane), a quarter-size
// square #71 inside it, the same square clockwise #72, and bounds over them;
// a plane #81 and a unit sphere #83 with a meridian #91 from its south pole
// #15 to its north pole #16, walked up and down by loop #95.
constexpr std::string_view kFaces = R"(#1 = CARTESIAN_POINT('',(0.,0.,0.));
#2 = CARTESIAN_POINT('',(1.,0.,0.));
#3 = CARTESIAN_POINT('',(1.,1.,0.));
#4 = CARTESIAN_POINT('',(0.,1.,0.));
#5 = CARTESIAN_POINT('',(0.25,0.25,0.));
#6 = CARTESIAN_POINT('',(0.75,0.25,0.));
#7 = CARTESIAN_POINT('',(0.75,0.75,0.));
#8 = CARTESIAN_POINT('',(0.25,0.75,0.));
#11 = VERTEX_POINT('',#1);
#12 = VERTEX_POINT('',#2);
#13 = VERTEX_POINT('',#3);
#14 = VERTEX_POINT('',#4);
#17 = VERTEX_POINT('',#5);
#18 = VERTEX_POINT('',#6);
#19 = VERTEX_POINT('',#7);
#10 = VERTEX_POINT('',#8);
#20 = DIRECTION('',(1.,0.,0.));
#21 = DIRECTION('',(0.,1.,0.));
#24 = DIRECTION('',(0.,0.,1.));
#25 = DIRECTION('',(0.,-1.,0.));
#30 = VECTOR('',#20,1.);
#31 = VECTOR('',#21,1.);
#40 = LINE('',#1,#30);
#41 = LINE('',#2,#31);
#42 = LINE('',#4,#30);
#43 = LINE('',#1,#31);
#44 = LINE('',#5,#30);
#45 = LINE('',#6,#31);
#46 = LINE('',#8,#30);
#47 = LINE('',#5,#31);
#50 = EDGE_CURVE('',#11,#12,#40,.T.);
#51 = EDGE_CURVE('',#12,#13,#41,.T.);
#52 = EDGE_CURVE('',#14,#13,#42,.T.);
#53 = EDGE_CURVE('',#11,#14,#43,.T.);
#54 = EDGE_CURVE('',#17,#18,#44,.T.);
#55 = EDGE_CURVE('',#18,#19,#45,.T.);
#56 = EDGE_CURVE('',#10,#19,#46,.T.);
#57 = EDGE_CURVE('',#17,#10,#47,.T.);
#60 = ORIENTED_EDGE('',*,*,#50,.T.);
#61 = ORIENTED_EDGE('',*,*,#51,.T.);
#62 = ORIENTED_EDGE('',*,*,#52,.F.);
#63 = ORIENTED_EDGE('',*,*,#53,.F.);
#64 = ORIENTED_EDGE('',*,*,#54,.T.);
#65 = ORIENTED_EDGE('',*,*,#55,.T.);
#66 = ORIENTED_EDGE('',*,*,#56,.F.);
#67 = ORIENTED_EDGE('',*,*,#57,.F.);
#70 = EDGE_LOOP('',(#60,#61,#62,#63));
#71 = EDGE_LOOP('',(#64,#65,#66,#67));
#72 = VERTEX_LOOP('',#11);
#73 = FACE_OUTER_BOUND('',#70,.T.);
#74 = FACE_BOUND('',#70,.T.);
#75 = FACE_BOUND('',#71,.T.);
#76 = FACE_BOUND('',#72,.T.);
#77 = (FACE_BOUND('',#71,.T.)FACE_OUTER_BOUND('',#71,.T.));
#78 = FACE_BOUND('',#70,.F.);
#79 = CLOSED_SHELL('',());
#80 = AXIS2_PLACEMENT_3D('',#1,#24,#20);
#81 = PLANE('',#80);
#83 = SPHERICAL_SURFACE('',#80,1.);
#84 = CARTESIAN_POINT('',(0.,0.,-1.));
#85 = CARTESIAN_POINT('',(0.,0.,1.));
#15 = VERTEX_POINT('',#84);
#16 = VERTEX_POINT('',#85);
#86 = AXIS2_PLACEMENT_3D('',#1,#25,#20);
#87 = CIRCLE('',#86,1.);
#91 = EDGE_CURVE('',#15,#16,#87,.T.);
#92 = ORIENTED_EDGE('',*,*,#91,.T.);
#93 = ORIENTED_EDGE('',*,*,#91,.F.);
#95 = EDGE_LOOP('',(#92,#93));
#96 = FACE_OUTER_BOUND('',#95,.T.);
#97 = FACE_OUTER_BOUND('',#95,.F.);
)";

// A band of a torus (major radius 2, minor 1, about z) between the tube's
// circles #421 at u = -pi/4 and #422 at u = 5pi/4, cut open along the outer
// equator #420 the long way round (three quarters of a turn, across u = pi):
// the seam's pcurve runs past the period's end while the far rim's starts
// inside it.
constexpr std::string_view kTorusBand = R"(#401 = CARTESIAN_POINT('',(0.,0.,0.));
#402 = CARTESIAN_POINT('',(2.1213203435596424,-2.1213203435596424,0.));
#403 = CARTESIAN_POINT('',(-2.1213203435596424,-2.1213203435596424,0.));
#404 = CARTESIAN_POINT('',(1.4142135623730951,-1.4142135623730951,0.));
#405 = CARTESIAN_POINT('',(-1.4142135623730951,-1.4142135623730951,0.));
#406 = DIRECTION('',(0.,0.,1.));
#407 = DIRECTION('',(1.,0.,0.));
#408 = DIRECTION('',(0.7071067811865476,0.7071067811865476,0.));
#409 = DIRECTION('',(0.7071067811865476,-0.7071067811865476,0.));
#410 = DIRECTION('',(-0.7071067811865476,-0.7071067811865476,0.));
#411 = AXIS2_PLACEMENT_3D('',#401,#406,#407);
#412 = AXIS2_PLACEMENT_3D('',#404,#408,#409);
#413 = AXIS2_PLACEMENT_3D('',#405,#409,#410);
#414 = TOROIDAL_SURFACE('',#411,2.,1.);
#415 = VERTEX_POINT('',#402);
#416 = VERTEX_POINT('',#403);
#420 = CIRCLE('',#411,3.);
#421 = CIRCLE('',#412,1.);
#422 = CIRCLE('',#413,1.);
#430 = EDGE_CURVE('',#415,#416,#420,.T.);
#431 = EDGE_CURVE('',#415,#415,#421,.T.);
#432 = EDGE_CURVE('',#416,#416,#422,.T.);
#440 = ORIENTED_EDGE('',*,*,#430,.T.);
#441 = ORIENTED_EDGE('',*,*,#432,.F.);
#442 = ORIENTED_EDGE('',*,*,#430,.F.);
#443 = ORIENTED_EDGE('',*,*,#431,.T.);
#450 = EDGE_LOOP('',(#440,#441,#442,#443));
#451 = FACE_OUTER_BOUND('',#450,.T.);
)";

// How the face is named in notes and errors. The texts hold no record #200, since import_face is
// handed the bounds and the surface directly.
constexpr EntityLocation kFace{EntityId(200), 7};

// The list skipped is passed on without being cleared, so a test that wants the notes of one call
// has to start with an empty one.
std::expected<PlannedFace, StepError> face(const Doc& doc, std::vector<std::uint64_t> bounds, std::uint64_t surface,
                                           bool same_sense, std::vector<SkippedItem>& skipped) {
    std::vector<EntityId> ids;
    for (std::uint64_t b : bounds) ids.push_back(EntityId(b));
    return import_face(doc.context, ids, EntityId(surface), same_sense, kFace, skipped);
}

TEST(StepFaceImport, OuterLoopsAndTheirNotes) {
    const Doc doc(kFaces);
    // The 2 is the number of bounds the guess chose between.
    const SkippedItem guessed{EntityId(200), 7, SkippedKind::GuessedOuterBound{2}};
    // Expected when the outer loop winds against the face's sense: #74 runs counter-clockwise on a
    // plane facing +z, which suits true but not false. Bound #78 turns the same loop round, so it
    // suits false.
    const SkippedItem mismatch{EntityId(200), 7, SkippedKind::SenseMismatch{}};
    const struct {
        const char* name;
        std::vector<std::uint64_t> bounds;
        bool same_sense;
        // The index counts the loops kept, not the bounds given: for {76, 75, 73} the vertex loop
        // of #76 is dropped, so #73 is expected at index 1 although it comes third.
        std::size_t loops, outer;
        std::vector<SkippedItem> notes;
    } cases[] = {
        {"one outer bound", {73}, true, 1, 0, {}},
        {"one plain bound", {74}, true, 1, 0, {}},
        {"two plain bounds, the larger outer", {75, 74}, true, 2, 1, {guessed}},
        {"equal areas, the last outer", {74, 74}, true, 2, 1, {guessed}},
        {"an outer bound after a plain one", {75, 73}, true, 2, 1, {}},
        {"a vertex loop counts for nothing", {76, 75, 73}, true, 2, 1, {}},
        {"a complex bound with an outer record", {74, 77}, true, 2, 1, {}},
        {"clockwise against the sense", {74}, false, 1, 0, {mismatch}},
        {"a reversed bound with the sense", {78}, false, 1, 0, {}},
        // Only the outer loop's winding is looked at.
        {"an inner loop the same way round", {73, 75}, true, 2, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SkippedItem> skipped;
        const auto planned = face(doc, c.bounds, 81, c.same_sense, skipped);
        ASSERT_TRUE(planned.has_value()) << message_of(planned);
        const auto* bounded = planned->get_if<PlannedFace::Bounded>();
        ASSERT_NE(bounded, nullptr);
        EXPECT_EQ(bounded->loops.size(), c.loops);
        EXPECT_EQ(bounded->outer, c.outer);
        EXPECT_EQ(skipped, c.notes);
    }
}

// No bounds at all and a vertex loop alone mean the same. On the sphere they give a face over the
// whole surface; on the plane, which does not close, the vertex loop alone is refused in either
// sense.
TEST(StepFaceImport, FacesWithoutLoops) {
    const Doc doc(kFaces);
    for (const bool same_sense : {true, false}) {
        // One list serves all three calls, so the check at the end shows that the refused face
        // left no note either.
        std::vector<SkippedItem> skipped;
        for (const std::vector<std::uint64_t>& bounds : {std::vector<std::uint64_t>{}, std::vector<std::uint64_t>{76}}) {
            const auto planned = face(doc, bounds, 83, same_sense, skipped);
            ASSERT_TRUE(planned.has_value()) << message_of(planned);
            const auto* closed = planned->get_if<PlannedFace::Boundaryless>();
            ASSERT_NE(closed, nullptr);
            // There is no loop whose winding could show the sense, so this flag has to carry it.
            EXPECT_EQ(closed->reversed, !same_sense);
        }
        const auto flat = face(doc, {76}, 81, same_sense, skipped);
        EXPECT_EQ(message_of(flat),
                  "STEP schema: #200 on line 7: a face bounded by nothing needs a support that closes");
        EXPECT_TRUE(skipped.empty());
    }
}

// Loop #95 goes up one meridian and back down it, so two uses on the same pcurve would enclose no
// area. A whole turn between them opens the loop across the sphere's parameter range, and the side
// the turn is taken on must give a winding that agrees with the sense.
TEST(StepFaceImport, AFlatSeamLoopIsOpenedTheWayTheFaceFaces) {
    const Doc doc(kFaces);
    for (const bool same_sense : {true, false}) {
        SCOPED_TRACE(same_sense);
        std::vector<SkippedItem> skipped;
        // Bound #97 is the same loop with its orientation turned, which suits a face of the
        // opposite sense.
        const auto planned = face(doc, {same_sense ? 96u : 97u}, 83, same_sense, skipped);
        ASSERT_TRUE(planned.has_value()) << message_of(planned);
        // The area is that of a sampled polygon: each side covers 7 of 8 steps in latitude, 7 pi /
        // 8, and the sides lie 2 pi apart. That gives about 17.27, where the full rectangle would
        // have 2 pi × pi, about 19.74.
        const auto& loop = planned->get_if<PlannedFace::Bounded>()->loops.at(0);
        // Eight samples per use, the end of each left to the next: the top and
        // bottom rows are an eighth of a turn short.
        EXPECT_NEAR(std::abs(loop.signed_area), 2 * kPi * (7 * kPi / 8), 1e-9);
        // A positive area means counter-clockwise in the parameter plane, the winding expected
        // when the face has the surface's own sense.
        EXPECT_EQ(loop.signed_area > 0, same_sense);
        // The second walk of the seam lies one turn from the first.
        EXPECT_NEAR(std::abs(loop.uses[1].pcurve.point_at_fraction(0.5).x - loop.uses[0].pcurve.point_at_fraction(0.5).x),
                    2 * kPi, 1e-9);
        EXPECT_TRUE(skipped.empty());
    }
}

// The loop runs along the seam, back round the far rim, back along the seam and round the near
// rim. Each pcurve is fixed only up to whole turns, so they must be shifted until they join. The
// area alone would not show whether the plan keeps the shifted pcurves, so their ends are checked
// too.
TEST(StepFaceImport, ASeamLoopIsLaidEndToEndWhereTheAreaWasTaken) {
    const Doc doc(kTorusBand);
    std::vector<SkippedItem> skipped;
    const auto planned = face(doc, {451u}, 414, true, skipped);
    ASSERT_TRUE(planned.has_value()) << message_of(planned);
    const auto& loop = planned->get_if<PlannedFace::Bounded>()->loops.at(0);
    // Three edges give four uses, since the seam #430 is walked at index 0 and again, backwards,
    // at index 2. The checks below rely on those places.
    ASSERT_EQ(loop.uses.size(), 4u);
    // Three quarters of a turn round the ring by a whole turn round the tube.
    EXPECT_NEAR(loop.signed_area, (3 * kPi / 2) * (2 * kPi), 1e-6);
    // The face is built on these pcurves: each starts where the one before
    // it ends, and the seam's two uses lie a turn apart round the tube.
    for (std::size_t k = 0; k < loop.uses.size(); ++k) {
        SCOPED_TRACE(k);
        const Point2 end = loop.uses[k].pcurve.point_at_fraction(1.0);
        // The modulo also joins the last use to the first, so the loop has to close in the
        // parameter plane as well as in space.
        const Point2 next = loop.uses[(k + 1) % loop.uses.size()].pcurve.point_at_fraction(0.0);
        EXPECT_LT(end.distance_to(next), 1e-9);
    }
    // Halfway along is the same point of the seam in both directions, so the two uses can be
    // compared there: the angle x round the ring agrees, and y round the tube differs by 2 pi. On
    // the sphere above, the turn shows in x instead.
    const Point2 seam = loop.uses[0].pcurve.point_at_fraction(0.5);
    const Point2 back = loop.uses[2].pcurve.point_at_fraction(0.5);
    EXPECT_NEAR(back.x - seam.x, 0.0, 1e-9);
    EXPECT_NEAR(std::abs(back.y - seam.y), 2 * kPi, 1e-9);
}

// Each case gives a single bound on the plane #81. With 500 the face itself names an undefined
// record, with 302 the bound does; 303 leads to a loop written as a complex instance, and 305 has
// the integer 1 where the orientation flag belongs.
TEST(StepFaceImport, RefusedBounds) {
    // The extra records are appended, so those of kFaces keep their places.
    const Doc doc(std::string(kFaces) + "#300 = FACE_BOUND('');\n#301 = FACE_BOUND('',$,.T.);\n"
                                        "#302 = FACE_BOUND('',#500,.T.);\n#303 = FACE_BOUND('',#304,.T.);\n"
                                        "#304 = (EDGE_LOOP('',(#60))REPRESENTATION_ITEM(''));\n"
                                        "#305 = FACE_BOUND('',#70,1);\n");
    const struct {
        std::uint64_t bound;
        // A part of the message that leaves out most positions, which depend on how many records
        // kFaces holds. Only the first case spells one out, that of kFace, which is fixed.
        std::string tail;
    } cases[] = {
        {500, "#200 on line 7 refers to #500, which is not defined"},
        {79, "is a CLOSED_SHELL, but one of FACE_OUTER_BOUND, FACE_BOUND was expected"},
        {300, "FACE_BOUND attribute 1 is not a reference"},
        {301, "FACE_BOUND attribute 1 is not a reference"},
        {302, "refers to #500, which is not defined"},
        {303, "is a complex instance of 2 records"},
        {305, "FACE_BOUND attribute 2 is not an enumeration"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bound);
        std::vector<SkippedItem> skipped;
        const std::string message = message_of(face(doc, {c.bound}, 81, true, skipped));
        // Searches for the tail instead of comparing whole texts, and prints the full message when
        // it is not found.
        EXPECT_NE(message.find(c.tail), std::string::npos) << message;
    }
}

}  // namespace
}  // namespace import_faces_test
}  // namespace tolm
