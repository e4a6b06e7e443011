/*
 * Reads edge loops and single edge uses from small literal documents and checks the planned walk:
 * the start vertex of each use, its direction along the edge's curve, its parameter interval on
 * the surface and the area the loop encloses there. The square serves the plane cases, where
 * surface parameters equal x and y, so expected values can be read off the coordinates; the
 * cylinder serves curves whose image in (u, v) differs in shape. Notes about approximated curves
 * gather in a list that the caller passes in, and several tests carry one list through successive
 * reads, so checks on it depend on their place in the test.
 */
#include "tolm/exchange/step/import/loops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "exchange/step/import/fixtures.h"
#include "special_values.h"

namespace tolm {
namespace import_loops_test {
namespace {

using import_test::Doc;
using import_test::message_of;

// The unit square in the world's XY plane: vertices #11 to #14 at (0,0),
// (1,0), (1,1), (0,1), edges #50 to #53 round it counter-clockwise, their
// forward uses #60 to #63; a circle #91 of radius 1 about the origin, closed
// at #12; arcs and B-splines for the closed-edge cases.
constexpr std::string_view kSquare = R"(#1 = CARTESIAN_POINT('',(0.,0.,0.));
#2 = CARTESIAN_POINT('',(1.,0.,0.));
#3 = CARTESIAN_POINT('',(1.,1.,0.));
#4 = CARTESIAN_POINT('',(0.,1.,0.));
#11 = VERTEX_POINT('',#1);
#12 = VERTEX_POINT('',#2);
#13 = VERTEX_POINT('',#3);
#14 = VERTEX_POINT('',#4);
#20 = DIRECTION('',(1.,0.,0.));
#21 = DIRECTION('',(0.,1.,0.));
#22 = DIRECTION('',(-1.,0.,0.));
#23 = DIRECTION('',(0.,-1.,0.));
#24 = DIRECTION('',(0.,0.,1.));
#30 = VECTOR('',#20,1.);
#31 = VECTOR('',#21,1.);
#32 = VECTOR('',#22,1.);
#33 = VECTOR('',#23,1.);
#40 = LINE('',#1,#30);
#41 = LINE('',#2,#31);
#42 = LINE('',#3,#32);
#43 = LINE('',#4,#33);
#50 = EDGE_CURVE('',#11,#12,#40,.T.);
#51 = EDGE_CURVE('',#12,#13,#41,.T.);
#52 = EDGE_CURVE('',#13,#14,#42,.T.);
#53 = EDGE_CURVE('',#14,#11,#43,.T.);
#60 = ORIENTED_EDGE('',*,*,#50,.T.);
#61 = ORIENTED_EDGE('',*,*,#51,.T.);
#62 = ORIENTED_EDGE('',*,*,#52,.T.);
#63 = ORIENTED_EDGE('',*,*,#53,.T.);
#64 = ORIENTED_EDGE('',#11,#12,#50,.T.);
#65 = ORIENTED_EDGE('',*,*,#53,.F.);
#70 = EDGE_LOOP('',(#60,#61,#62,#63));
#71 = EDGE_LOOP('',(#60,#61,#63,#62));
#72 = EDGE_LOOP('',(#60));
#73 = EDGE_LOOP('',());
#74 = EDGE_LOOP('',(#64,#61,#62,#63));
#75 = POLY_LOOP('',(#1,#2,#3));
#76 = EDGE_LOOP('',(#92));
#77 = EDGE_LOOP('',(#99));
#78 = EDGE_LOOP('',(#102));
#79 = EDGE_LOOP('',(#105));
#80 = AXIS2_PLACEMENT_3D('',#1,#24,#20);
#81 = PLANE('',#80);
#90 = CIRCLE('',#80,1.);
#91 = EDGE_CURVE('',#12,#12,#90,.T.);
#92 = ORIENTED_EDGE('',*,*,#91,.T.);
#95 = CARTESIAN_POINT('',(-0.9899924966004454,0.1411200080598672,0.));
#96 = CARTESIAN_POINT('',(-0.9899924966004454,-0.1411200080598672,0.));
#97 = VERTEX_POINT('',#95);
#98 = VERTEX_POINT('',#96);
#99 = EDGE_CURVE('',#97,#98,#90,.T.);
#100 = B_SPLINE_CURVE_WITH_KNOTS('',1,(#2,#3,#4,#2),.UNSPECIFIED.,.F.,.F.,(2,1,1,2),(0.,1.,2.,3.),.UNSPECIFIED.);
#101 = EDGE_CURVE('',#12,#12,#100,.T.);
#102 = ORIENTED_EDGE('',*,*,#101,.F.);
#103 = B_SPLINE_CURVE_WITH_KNOTS('',1,(#1,#3,#4,#2),.UNSPECIFIED.,.F.,.F.,(2,1,1,2),(0.,1.,2.,3.),.UNSPECIFIED.);
#104 = EDGE_CURVE('',#12,#12,#40,.T.);
#105 = ORIENTED_EDGE('',*,*,#104,.T.);
#106 = EDGE_CURVE('',#12,#12,#103,.T.);
#107 = ORIENTED_EDGE('',*,*,#106,.T.);
#108 = EDGE_LOOP('',(#107));
#130 = EDGE_CURVE('',#12,#13,#100,.T.);
#131 = EDGE_CURVE('',#13,#12,#100,.T.);
#132 = ORIENTED_EDGE('',*,*,#130,.T.);
#133 = ORIENTED_EDGE('',*,*,#131,.T.);
#134 = EDGE_LOOP('',(#132,#133));
)";

// On the world frame the surface parameters (u, v) are the world's x and y, which the tests rely
// on when they compare pcurve points with vertex points.
Surface plane() { return Surface(Plane{Frame::world()}); }

std::vector<std::uint64_t> starts(const PlannedLoop& loop) {
    std::vector<std::uint64_t> out;
    for (const PlannedEdgeUse& use : loop.uses) out.push_back(use.start.number);
    return out;
}

// `orientation` is the flag of the bound that holds the loop: false walks the loop the other way.
std::expected<PlannedLoop, StepError> read_loop(const Doc& doc, std::uint64_t loop, bool orientation,
                                                std::vector<SkippedItem>& skipped,
                                                const Surface& surface = plane()) {
    return import_edge_loop(doc.context, surface, doc.at(loop), orientation, skipped);
}

// Compares the tail only, so the tables need not repeat the location that opens a message. The
// size test comes first because the unsigned subtraction would wrap for a text shorter than the
// tail.
bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(StepEdgeLoopImport, TheWalkFollowsTheBoundsOrientation) {
    const Doc doc(kSquare);
    std::vector<SkippedItem> skipped;
    const auto forward = read_loop(doc, 70, true, skipped);
    ASSERT_TRUE(forward.has_value()) << message_of(forward);
    // Counter-clockwise round the unit square, so the area is +1; the reversed walk below gives
    // -1.
    EXPECT_EQ(starts(*forward), (std::vector<std::uint64_t>{11, 12, 13, 14}));
    EXPECT_NEAR(forward->signed_area, 1.0, 1e-12);
    for (const PlannedEdgeUse& use : forward->uses) EXPECT_TRUE(use.along_curve);

    // Reversed: the list runs backwards and every use against its edge.
    const auto backward = read_loop(doc, 70, false, skipped);
    ASSERT_TRUE(backward.has_value()) << message_of(backward);
    // Backwards the first use is #53 run from #11 to #14, then #52 to #13, #51 to #12 and #50 back
    // to #11.
    EXPECT_EQ(starts(*backward), (std::vector<std::uint64_t>{11, 14, 13, 12}));
    EXPECT_NEAR(backward->signed_area, -1.0, 1e-12);
    for (const PlannedEdgeUse& use : backward->uses) {
        EXPECT_FALSE(use.along_curve);
        // Fraction 0 is the start of the use, not of the curve: a use against its edge has an
        // interval that runs downwards, and its pcurve still leads from start point to end point.
        EXPECT_EQ(use.pcurve.point_at_fraction(0.0), (Point2{use.start_point.x, use.start_point.y}));
        EXPECT_EQ(use.pcurve.point_at_fraction(1.0), (Point2{use.end_point.x, use.end_point.y}));
    }
    // An oriented edge against its edge, in a reversed bound, runs forward.
    const auto use = import_edge_use(doc.context, plane(), EntityId(65), false, {EntityId(70), 1}, skipped);
    ASSERT_TRUE(use.has_value());
    // #65 uses #53 with .F. and the bound is reversed as well; the two cancel, so the use starts
    // at #14 as the edge itself does.
    EXPECT_EQ(use->start, EntityId(14));
    EXPECT_TRUE(use->along_curve);
    EXPECT_TRUE(skipped.empty());
}

// Where an edge starts and ends at one vertex, its end points alone cannot tell a full turn from
// an empty interval. The full range has to come from the curve: 2π for a circle, the knot domain
// for a closed B-spline.
TEST(StepEdgeLoopImport, IntervalsOfClosedAndCircularEdges) {
    const Doc doc(kSquare);
    std::vector<SkippedItem> skipped;
    struct Case {
        std::uint64_t loop;
        bool orientation;
        Interval interval;
    };
    // #78 holds #102, which uses its edge with .F., so the plain bound runs from 3 down to 0 and
    // the reversed one from 0 up to 3.
    const Case cases[] = {
        {76, true, {0.0, 2 * kPi}},  // a full circle at one vertex
        {76, false, {2 * kPi, 0.0}},
        {78, true, {3.0, 0.0}},  // a closed B-spline over its knot domain, against it
        {78, false, {0.0, 3.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "loop #" << c.loop << (c.orientation ? "" : " reversed"));
        const auto loop = read_loop(doc, c.loop, c.orientation, skipped);
        ASSERT_TRUE(loop.has_value()) << message_of(loop);
        ASSERT_EQ(loop->uses.size(), 1u);
        EXPECT_NEAR(loop->uses[0].pcurve.interval.start, c.interval.start, 1e-12);
        EXPECT_NEAR(loop->uses[0].pcurve.interval.end, c.interval.end, 1e-12);
    }
    // The closed B-spline written as two edges, split at #13 (#130, #131): the piece that
    // ends where the curve closes runs on to the end of the domain, not back
    // over the first piece, whichever bound the closing point is read as.
    for (const bool orientation : {true, false}) {
        SCOPED_TRACE(orientation ? "pieces" : "pieces reversed");
        const auto loop = read_loop(doc, 134, orientation, skipped);
        ASSERT_TRUE(loop.has_value()) << message_of(loop);
        ASSERT_EQ(loop->uses.size(), 2u);
        // On #100 the vertex #12 lies at both 0 and 3, and #13 at 1. Forward, the first piece is 0
        // to 1 and the second 1 to 3. Reversed, #131 comes first and runs from 3 to 1, then #130
        // from 1 to 0.
        const Interval first = orientation ? Interval{0.0, 1.0} : Interval{3.0, 1.0};
        const Interval second = orientation ? Interval{1.0, 3.0} : Interval{1.0, 0.0};
        EXPECT_EQ(loop->uses[0].pcurve.interval, first);
        EXPECT_EQ(loop->uses[1].pcurve.interval, second);
        // The curve bounds the triangle (1,0), (1,1), (0,1), whose area is 0.5. A closing point
        // read at the wrong end of the domain would change this area too.
        EXPECT_NEAR(loop->signed_area, orientation ? 0.5 : -0.5, 1e-12);
    }
    // An arc from angle 3 to angle -3 runs on through π, not back.
    const auto arc = import_edge_use(doc.context, plane(), EntityId(99), true, {EntityId(77), 1}, skipped);
    ASSERT_FALSE(arc.has_value());  // #99 is an EDGE_CURVE, not an ORIENTED_EDGE
    // The same square with an oriented edge round #99 added; the raw text ends in a line break, so
    // an instance can simply be appended.
    const Doc arcs(std::string(kSquare) + "#110 = ORIENTED_EDGE('',*,*,#99,.T.);\n");
    const auto run = import_edge_use(arcs.context, plane(), EntityId(110), true, {EntityId(77), 1}, skipped);
    ASSERT_TRUE(run.has_value()) << message_of(run);
    EXPECT_NEAR(run->pcurve.interval.start, 3.0, 1e-12);
    // The end at angle -3 is the same point as 2π - 3, about 3.283, which lies just past the start
    // at 3. The arc is therefore about 0.283 long instead of running 6 backwards.
    EXPECT_NEAR(run->pcurve.interval.end, 3.0 + (2 * kPi - 6.0), 1e-9);
}

TEST(StepEdgeLoopImport, RefusedLoops) {
    const Doc doc(kSquare);
    // Edges are counted from 0 in the messages: in #71 the uses are #60, #61, #63, #62, and the
    // third, called edge 2, starts at #14 while #61 ended at #13. In #108 the B-spline runs from
    // (0,0) to (1,0), so its two ends do not meet at the vertex #12.
    const struct {
        std::uint64_t loop;
        std::string tail;
    } cases[] = {
        {71, "edge 2 starts at #14, but the one before it ended at #13"},
        // One use between two vertices is open too.
        {72, "the loop ends at #12 but began at #11"},
        {73, "an edge loop with no edges bounds nothing"},
        {75, "is a POLY_LOOP, but EDGE_LOOP was expected"},
        // A line closes nowhere; a B-spline that does not end at its vertex.
        {79, kClosedEdgeCornerDetail},
        {108, kClosedEdgeCornerDetail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loop);
        std::vector<SkippedItem> skipped;
        const auto loop = read_loop(doc, c.loop, true, skipped);
        // A loop that was accepted gives "(read)", which matches no tail, so it fails here without
        // a check of its own.
        EXPECT_TRUE(ends_with(message_of(loop), c.tail)) << message_of(loop);
    }
    EXPECT_EQ(std::string(kClosedEdgeCornerDetail).size(), 127u);
    // Oriented edges may name their vertices in place of *.
    std::vector<SkippedItem> skipped;
    // #74 opens with #64, which names #11 and #12 outright, the same vertices as its edge #50.
    EXPECT_TRUE(read_loop(doc, 74, true, skipped).has_value());
}

// On a unit cylinder about z: a rim circle, a generator line and an
// ellipse of the plane z = x cutting it.
constexpr std::string_view kCylinder = R"(#1 = CARTESIAN_POINT('',(0.,0.,0.));
#2 = CARTESIAN_POINT('',(1.,0.,0.));
#3 = CARTESIAN_POINT('',(1.,0.,2.));
#4 = CARTESIAN_POINT('',(1.,0.,1.));
#11 = VERTEX_POINT('',#2);
#12 = VERTEX_POINT('',#3);
#13 = VERTEX_POINT('',#4);
#20 = DIRECTION('',(1.,0.,0.));
#24 = DIRECTION('',(0.,0.,1.));
#25 = DIRECTION('',(-1.,0.,1.));
#26 = DIRECTION('',(1.,0.,1.));
#30 = VECTOR('',#24,1.);
#40 = AXIS2_PLACEMENT_3D('',#1,#24,#20);
#41 = CIRCLE('',#40,1.);
#42 = LINE('',#2,#30);
#43 = AXIS2_PLACEMENT_3D('',#1,#25,#26);
#44 = ELLIPSE('',#43,1.4142135623730951,1.);
#50 = EDGE_CURVE('',#11,#11,#41,.T.);
#51 = EDGE_CURVE('',#11,#12,#42,.T.);
#52 = EDGE_CURVE('',#13,#13,#44,.T.);
#60 = ORIENTED_EDGE('',*,*,#50,.T.);
#61 = ORIENTED_EDGE('',*,*,#51,.T.);
#62 = ORIENTED_EDGE('',*,*,#52,.T.);
#70 = EDGE_LOOP('',(#60));
#71 = EDGE_LOOP('',(#62));
)";

// The parameters of the cylinder are the angle u and the height v, so a rim and a generator are
// both straight lines there, and only the slanted ellipse needs a fitted curve.
TEST(StepEdgeLoopImport, PcurvesOnACylinder) {
    const Doc doc(kCylinder);
    const Surface cylinder(Cylinder{Frame::world(), 1.0});
    std::vector<SkippedItem> skipped;
    const auto rim = read_loop(doc, 70, true, skipped, cylinder);
    ASSERT_TRUE(rim.has_value()) << message_of(rim);
    EXPECT_TRUE(rim->uses[0].pcurve.curve.is<Line2>());
    EXPECT_NEAR(rim->uses[0].pcurve.point_at_fraction(1.0).x, 2 * kPi, 1e-9);
    // The rim goes from (0, 0) to (2π, 0) along v = 0. It closes in space but not in the parameter
    // plane, and encloses no area there.
    EXPECT_NEAR(rim->signed_area, 0.0, 1e-12);
    const auto generator =
        import_edge_use(doc.context, cylinder, EntityId(61), true, {EntityId(70), 1}, skipped);
    ASSERT_TRUE(generator.has_value());
    EXPECT_TRUE(generator->pcurve.curve.is<Line2>());
    // The edge climbs from z = 0 to z = 2, which is v at its end.
    EXPECT_NEAR(generator->pcurve.point_at_fraction(1.0).y, 2.0, 1e-12);
    // Has to stand before the ellipse is read, since that read adds a note to the same list.
    EXPECT_TRUE(skipped.empty());
    // The ellipse's pcurve is a wave in (u, v): fitted, and noted however close.
    const auto wave = read_loop(doc, 71, true, skipped, cylinder);
    ASSERT_TRUE(wave.has_value()) << message_of(wave);
    EXPECT_TRUE(wave->uses[0].pcurve.curve.is<NurbsCurve2>());
    // Stops the test unless there is exactly one note, because the lines below index the list.
    ASSERT_EQ(skipped.size(), 1u);
    // The note names the edge curve #52, not the oriented edge #62 or the ellipse #44.
    EXPECT_EQ(skipped[0].entity, EntityId(52));
    const auto* note = std::get_if<SkippedKind::ApproximatedPcurve>(&skipped[0].kind.value);
    ASSERT_NE(note, nullptr);
    EXPECT_LT(note->deviation, 1e-4);
}

TEST(StepEdgeLoopImport, VertexPoints) {
    // With a length factor of 25.4 the point (1, 1, 0) of #13 has to come out as (25.4, 25.4, 0).
    // #120 lacks its second attribute and #121 has * there; both give the same message, in which
    // attributes count from 0 and the name is attribute 0.
    const Doc doc(std::string(kSquare) + "#120 = VERTEX_POINT('');\n#121 = VERTEX_POINT('',*);\n", 25.4);
    const auto point = read_vertex_point(doc.context, import_test::kReferrer, EntityId(13));
    ASSERT_TRUE(point.has_value());
    EXPECT_EQ(*point, (Point{25.4, 25.4, 0.0}));
    EXPECT_TRUE(ends_with(message_of(read_vertex_point(doc.context, import_test::kReferrer, EntityId(120))),
                          "VERTEX_POINT attribute 1 is not a reference"));
    EXPECT_TRUE(ends_with(message_of(read_vertex_point(doc.context, import_test::kReferrer, EntityId(121))),
                          "VERTEX_POINT attribute 1 is not a reference"));
    EXPECT_TRUE(ends_with(message_of(read_vertex_point(doc.context, import_test::kReferrer, EntityId(2))),
                          "is a CARTESIAN_POINT, but VERTEX_POINT was expected"));
    EXPECT_EQ(message_of(read_vertex_point(doc.context, import_test::kReferrer, EntityId(500))),
              "STEP schema: #100 on line 1 refers to #500, which is not defined");
}

}  // namespace
}  // namespace import_loops_test
}  // namespace tolm
