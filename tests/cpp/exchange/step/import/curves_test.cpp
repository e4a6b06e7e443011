/*
 * Reads STEP curve entities and checks the curve or the exact error text that results: lines,
 * circles, ellipses, surface curves that stand for their 3D curve, and B-splines with and without
 * weights. A table gives the text of entity #1 and a length factor; each case puts that text
 * before one shared set of points, vectors and circles and reads #1. Small helpers write the
 * longer B-spline records and build the curve expected from them. Errors name a record and where
 * it stands, so the order of the shared records matters. A second test compares an unclamped
 * B-spline with the same curve built directly.
 */
#include "tolm/exchange/step/import/curves.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "exchange/step/import/fixtures.h"

namespace tolm {
namespace curves_reading_test {
namespace {

using import_test::Doc;
using import_test::kReferrer;
using import_test::message_of;

// Every curve case is #1 on line 5, followed by these from line 6 on.
const std::string kCurvePieces =
    "#2 = CARTESIAN_POINT('',(1.,2.,3.));\n"           // 6
    "#3 = DIRECTION('',(0.,0.,1.));\n"                 // 7
    "#4 = VECTOR('',#3,10.);\n"                        // 8
    "#5 = AXIS2_PLACEMENT_3D('',#2,$,$);\n"            // 9
    "#6 = VECTOR('',#3,-10.);\n"                       // 10
    "#7 = CIRCLE('',#5,5.);\n"                         // 11
    "#8 = VECTOR('',#3,0.);\n"                         // 12
    "#9 = VECTOR('',#3);\n"                            // 13
    "#10 = SURFACE_CURVE('',#7,(#30),.CURVE_3D.);\n"   // 14
    "#11 = SEAM_CURVE('',#1,(),.CURVE_3D.);\n"         // 15
    "#12 = VECTOR('',#3,1.E300);\n"                    // 16
    "#13 = CARTESIAN_POINT('',(0.,0.,1.7E308));\n"     // 17
    "#14 = VECTOR('',#3,1.7E308);\n"                   // 18
    "#15 = CARTESIAN_POINT('',(0.,0.,1.E20));\n"       // 19
    "#16 = VECTOR('',#3,1.E-10);\n"                    // 20
    "#20 = CARTESIAN_POINT('',(0.,0.,0.));\n"          // 21
    "#21 = CARTESIAN_POINT('',(1.,0.,0.));\n"          // 22
    "#22 = CARTESIAN_POINT('',(2.,1.,0.));\n"          // 23
    "#23 = CARTESIAN_POINT('',(3.,0.,0.));\n";         // 24

// The frame expected from #5, which gives an origin and leaves both directions out: z along
// (0,0,1), x along (0,1,0), and y = z × x = (-1,0,0).
const Frame kFrame{{1, 2, 3}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};

// The arguments are pasted in as raw text, so a case can ask for a negative degree, lists of
// unequal length or a point that is not defined. Multiplicities come before knots, as in the
// record.
std::string bspline(const std::string& degree, const std::string& multiplicities, const std::string& knots,
                    const std::string& points = "(#20,#21,#22,#23)") {
    return "B_SPLINE_CURVE_WITH_KNOTS(''," + degree + "," + points + ",.UNSPECIFIED.,.F.,.F.," + multiplicities + "," +
           knots + ",.UNSPECIFIED.)";
}

// Only the weights vary: degree 3 and the knots 0 and 1 with multiplicity 4 are fixed and match
// what cubic() builds. With with_rational false the RATIONAL_B_SPLINE_CURVE record is left out and
// weights goes unused.
std::string rational(const std::string& weights, bool with_rational = true) {
    return "( BOUNDED_CURVE() B_SPLINE_CURVE(3,(#20,#21,#22,#23),.UNSPECIFIED.,.F.,.F.) "
           "B_SPLINE_CURVE_WITH_KNOTS((4,4),(0.,1.),.UNSPECIFIED.) CURVE() GEOMETRIC_REPRESENTATION_ITEM() " +
           (with_rational ? "RATIONAL_B_SPLINE_CURVE(" + weights + ") " : std::string()) + "REPRESENTATION_ITEM('') )";
}

// The cubic Bezier curve of #20 to #23 with the given weights.
Curve cubic(std::vector<double> weights) {
    // These repeat the coordinates of #20 to #23, so a change to either has to be made in both.
    const std::vector<Point> points{{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 0, 0}};
    std::vector<HomogeneousPoint> homogeneous;
    // One weight is read per point, so weights must hold at least four values.
    for (std::size_t i = 0; i < points.size(); ++i) homogeneous.push_back(HomogeneousPoint::weighted(points[i], weights[i]));
    // Both results are dereferenced unchecked; four points of degree 3 need 4 + 3 + 1 = 8 knots,
    // and eight are given.
    return Curve(*NurbsCurve::try_new(3, homogeneous, *KnotVector::try_new({0, 0, 0, 0, 1, 1, 1, 1})));
}

// The length factor reaches positions and lengths but not directions: with 1000, the line from
// (1,2,3) of length 10 starts at (1000,2000,3000) and is 10000 long. A magnitude of -10 turns the
// direction to (0,0,-1) and keeps the length at 10. Overflow is refused in two places: 1e300 ×
// 1e21 is already infinite in the vector #12, whereas #13 and #14 are finite alone and only their
// sum overflows, so #1 is named.
TEST(CurveReading, EntitiesAndTheirRefusals) {
    // Fits the schema errors that name #1 and then a colon; the others are written out in full in
    // their case.
    const std::string schema = "STEP schema: #1 on line 5: ";
    const std::string geometry = "STEP geometry: ";
    // Some multiplicities sit at integer limits: 2^62 + 2^62 is 2^63, one more than a signed
    // 64-bit integer holds, and three times 2^63 - 1 passes the unsigned range, so the message
    // shows the largest unsigned value, 2^64 - 1. Smaller slips part ways: 7 knots where 8 are
    // needed are left for the NURBS types to refuse, 9 are refused earlier. A multiplicity of 0
    // drops its knot, so (4,0,4) gives the same curve as (4,4).
    const struct {
        std::string curve;
        // Millimetres per unit of length in the document: 25.4 turns a radius of 2 into 50.8.
        double length_factor;
        std::optional<Curve> expected;
        // "(read)" stands for success; the error texts in the table all begin with STEP, so the
        // two cannot be confused.
        std::string message;
    } cases[] = {
        {"LINE('',#2,#4)", 1.0, Curve(Line{Axis{{1, 2, 3}, {0, 0, 1}}, 10}), "(read)"},
        {"LINE('',#2,#6)", 1.0, Curve(Line{Axis{{1, 2, 3}, {0, 0, -1}}, 10}), "(read)"},
        {"LINE('',#2,#4)", 1000.0, Curve(Line{Axis{{1000, 2000, 3000}, {0, 0, 1}}, 10000}), "(read)"},
        {"LINE('',#2,#8)", 1.0, std::nullopt, geometry + "a line with no extent has no STEP representation"},
        // A vector lost beside a far origin leaves no direction either.
        {"LINE('',#15,#16)", 1.0, std::nullopt, geometry + "a line with no extent has no STEP representation"},
        {"LINE('',#2,#12)", 1e21, std::nullopt, "STEP schema: #12 on line 16: a length of inf millimetres"},
        {"LINE('',#13,#14)", 1.0, std::nullopt, schema + "a length of inf millimetres"},
        {"LINE('',#2,#9)", 1.0, std::nullopt, "STEP schema: #9 on line 13: VECTOR attribute 2 is not a real"},
        {"LINE('',#2,#3)", 1.0, std::nullopt, "STEP schema: #3 on line 7 is a DIRECTION, but VECTOR was expected"},
        {"LINE('',#2,#66)", 1.0, std::nullopt, "STEP schema: #1 on line 5 refers to #66, which is not defined"},
        {"LINE('',#2)", 1.0, std::nullopt, schema + "LINE attribute 2 is not a reference"},
        {"LINE('')", 1.0, std::nullopt, schema + "LINE attribute 1 is not a reference"},
        {"LINE()", 1.0, std::nullopt, schema + "LINE attribute 0 is not a name"},
        {"CIRCLE('',#5,5)", 1.0, Curve(Circle{kFrame, 5}), "(read)"},
        {"CIRCLE('',#5,2.)", 25.4, Curve(Circle{{{25.4, 50.8, 76.19999999999999}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, 50.8}),
         "(read)"},
        {"CIRCLE('',#5,$)", 1.0, std::nullopt, schema + "CIRCLE attribute 2 is not a real"},
        {"CIRCLE('',#5)", 1.0, std::nullopt, schema + "CIRCLE attribute 2 is not a real"},
        {"CIRCLE('',#5,0.)", 1.0, std::nullopt, schema + "a radius of 0"},
        {"CIRCLE('',#5,-1.)", 1.0, std::nullopt, schema + "a radius of -1"},
        {"CIRCLE('',#5,1.E300)", 1e21, std::nullopt, schema + "a radius of inf"},
        {"CIRCLE('',#2,1.)", 1.0, std::nullopt, "STEP schema: #2 on line 6 is a CARTESIAN_POINT, but AXIS2_PLACEMENT_3D was expected"},
        {"ELLIPSE('',#5,3.,2.)", 1.0, Curve(Ellipse{kFrame, 3, 2}), "(read)"},
        {"ELLIPSE('',#5,2.,3.)", 1.0, Curve(Ellipse{kFrame, 2, 3}), "(read)"},
        {"ELLIPSE('',#5,3.)", 1.0, std::nullopt, schema + "ELLIPSE attribute 3 is not a real"},
        {"ELLIPSE('',#5,3.,0.)", 1.0, std::nullopt, schema + "a radius of 0"},
        {"SURFACE_CURVE('',#7,(#30,#31),.CURVE_3D.)", 1.0, Curve(Circle{kFrame, 5}), "(read)"},
        // Followed twice: a seam curve on a surface curve on the circle.
        {"SEAM_CURVE('',#10,(),.PCURVE_S1.)", 1.0, Curve(Circle{kFrame, 5}), "(read)"},
        {"INTERSECTION_CURVE('',#7,(),.CURVE_3D.)", 1.0, Curve(Circle{kFrame, 5}), "(read)"},
        {"SURFACE_CURVE('',#7,(#30))", 1.0, std::nullopt, schema + "SURFACE_CURVE attribute 3 is not an enumeration"},
        {"SURFACE_CURVE('',#7,#30,.CURVE_3D.)", 1.0, std::nullopt, schema + "SURFACE_CURVE attribute 2 is not a list"},
        {"SURFACE_CURVE('',#66,(),.CURVE_3D.)", 1.0, std::nullopt, "STEP schema: #1 on line 5 refers to #66, which is not defined"},
        {"SURFACE_CURVE('',#1,(),.CURVE_3D.)", 1.0, std::nullopt, schema + "a surface curve whose 3D curve leads back to itself"},
        // #1 and #11 name each other: the chain comes back to #1.
        {"SURFACE_CURVE('',#11,(),.CURVE_3D.)", 1.0, std::nullopt, schema + "a surface curve whose 3D curve leads back to itself"},
        {"TRIMMED_CURVE('',#7,(),(),.T.,.PARAMETER.)", 1.0, std::nullopt,
         geometry + "#1 on line 5: curve entity `TRIMMED_CURVE` has no mapping in this build"},
        {"B_SPLINE_CURVE('',3,(#20,#21,#22,#23),.UNSPECIFIED.,.F.,.F.)", 1.0, std::nullopt,
         geometry + "#1 on line 5: curve entity `B_SPLINE_CURVE` has no mapping in this build"},
        {"(BOUNDED_CURVE() CURVE())", 1.0, std::nullopt,
         geometry + "#1 on line 5: curve entity `BOUNDED_CURVE CURVE` has no mapping in this build"},
        {bspline("3", "(4,4)", "(0.,1.)"), 1.0, cubic({1, 1, 1, 1}), "(read)"},
        {bspline("3", "(4,0,4)", "(0.,0.5,1.)"), 1.0, cubic({1, 1, 1, 1}), "(read)"},
        {bspline("3", "(4,-1)", "(0.,1.)"), 1.0, std::nullopt, schema + "a knot multiplicity of -1"},
        {bspline("3", "(4,4,4)", "(0.,1.)"), 1.0, std::nullopt, schema + "3 knot multiplicities for 2 knots"},
        {bspline("0", "(4,4)", "(0.,1.)"), 1.0, std::nullopt,
         geometry + "a B-spline the NURBS types refuse: NURBS degree must be >= 1"},
        {bspline("3", "(4,3)", "(0.,1.)"), 1.0, std::nullopt,
         geometry + "a B-spline the NURBS types refuse: knot count mismatch: expected 8 (= n + p + 1), got 7"},
        {bspline("-1", "(4,4)", "(0.,1.)"), 1.0, std::nullopt, schema + "a degree of -1"},
        // Refused before the points, one of which is not even defined.
        {bspline("33", "(4,4)", "(0.,1.)", "(#20,#66)"), 1.0, std::nullopt, schema + "a degree of 33"},
        {bspline("3", "(4,4)", "(0.,1.)", "(#20,#66)"), 1.0, std::nullopt,
         "STEP schema: #1 on line 5 refers to #66, which is not defined"},
        // Sums no curve could have are refused before anything is expanded.
        {bspline("3", "(9000000000000000000,4)", "(0.,1.)"), 1.0, std::nullopt,
         schema + "knot multiplicities adding up to 9000000000000000004 knots for 4 control points"},
        {bspline("3", "(4611686018427387904,4611686018427387904)", "(0.,1.)"), 1.0, std::nullopt,
         schema + "knot multiplicities adding up to 9223372036854775808 knots for 4 control points"},
        {bspline("3", "(9223372036854775807,9223372036854775807,9223372036854775807)", "(0.,1.,2.)"), 1.0, std::nullopt,
         schema + "knot multiplicities adding up to 18446744073709551615 knots for 4 control points"},
        {bspline("3", "(5,4)", "(0.,1.)"), 1.0, std::nullopt,
         schema + "knot multiplicities adding up to 9 knots for 4 control points"},
        {rational("(1.,2.,2.,1.)"), 1.0, cubic({1, 2, 2, 1}), "(read)"},
        {rational("(1.,2.,2.)"), 1.0, std::nullopt, schema + "3 weights for 4 control points"},
        // A zero weight at an end puts 0/0 at that end of the curve.
        {rational("(0.,2.,2.,1.)"), 1.0, std::nullopt, schema + "a weight of 0"},
        {rational("(1.,-2.,2.,1.)"), 1.0, std::nullopt, schema + "a weight of -2"},
        {rational("", false), 1.0, std::nullopt, schema + "a complex instance with no RATIONAL_B_SPLINE_CURVE record"},
        {rational("(1.,2.,1.E300,1.)"), 1e10, std::nullopt,
         geometry + "a B-spline the NURBS types refuse: control points must be finite"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.curve);
        // The curve text must contain no line break, or the records of kCurvePieces would move
        // down and the positions in the messages would no longer agree.
        Doc doc("#1 = " + c.curve + ";\n" + kCurvePieces, c.length_factor);
        // kReferrer is the record the reference is said to come from; it is named when #1 itself
        // is not found, as the last check of this test shows.
        std::expected<Curve, StepError> curve = read_curve(doc.context, kReferrer, EntityId(1));
        // Success and failure fold into one string, so a curve read where an error was expected
        // fails here, and so does the reverse.
        EXPECT_EQ(curve ? std::string("(read)") : curve.error().message(), c.message);
        // Both must hold a value before they are dereferenced; if just one does, the comparison of
        // messages has already failed.
        if (curve && c.expected) {
            EXPECT_EQ(*curve, *c.expected);
        }
    }
    // Here the shared records stand alone, so #1 has no record and the error names the referrer.
    Doc doc(kCurvePieces);
    EXPECT_EQ(message_of(read_curve(doc.context, kReferrer, EntityId(1))),
              "STEP schema: #100 on line 1 refers to #1, which is not defined");
}

// Uniform knots give an unclamped curve; the import hands it on clamped, the
// same shape over its domain.
TEST(CurveReading, UnclampedBSplinesAreClamped) {
    // Four points of degree 2 need 4 + 2 + 1 = 7 knots, so each knot from 0 to 6 counts once. The
    // domain runs from the third knot to the fifth, that is from 2 to 4.
    Doc doc("#1 = " + bspline("2", "(1,1,1,1,1,1,1)", "(0.,1.,2.,3.,4.,5.,6.)") + ";\n" + kCurvePieces);
    std::expected<Curve, StepError> curve = read_curve(doc.context, kReferrer, EntityId(1));
    ASSERT_TRUE(curve) << curve.error().message();
    const NurbsCurve* nurbs = curve->get_if<NurbsCurve>();
    // A null means another kind of curve came back; the checks below follow the pointer, so the
    // test has to stop.
    ASSERT_NE(nurbs, nullptr);
    std::vector<HomogeneousPoint> points;
    for (const Point& p : std::vector<Point>{{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 0, 0}}) {
        points.push_back(HomogeneousPoint::weighted(p, 1.0));
    }
    // Built from the knots as written, without going through the import, so it stays unclamped.
    const NurbsCurve unclamped = *NurbsCurve::try_new(2, points, *KnotVector::try_new({0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(nurbs->domain(), unclamped.domain());
    // Clamped at degree 2 means 2 + 1 = 3 equal knots at each end of the domain.
    EXPECT_EQ(nurbs->knots.multiplicity(2.0), 3u);
    EXPECT_EQ(nurbs->knots.multiplicity(4.0), 3u);
    // The samples take both ends, the inner knot 3 and a point inside each span. Comparing at the
    // same t checks that the parametrisation is kept as well as the shape; the tolerance leaves
    // room for rounding.
    for (const double t : {2.0, 2.5, 3.0, 3.75, 4.0}) {
        EXPECT_LT(nurbs->point_at(t).distance_to(unclamped.point_at(t)), 1e-12) << t;
    }
}

}  // namespace
}  // namespace curves_reading_test
}  // namespace tolm
