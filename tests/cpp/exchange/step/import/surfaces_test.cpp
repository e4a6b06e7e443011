/*
 * Reads single STEP surface records and checks the geometry they turn into or the message that
 * refuses them. A small document is assembled for each case from the surface under test and a
 * shared set of points, directions, placements and curves, together with factors for length and
 * angle. Expected surfaces are compared exactly, so the scaling arithmetic is pinned to the last
 * bit. The text helpers write B-spline records with one part wrong at a time, and patch() builds
 * the surface that their valid forms must equal.
 */
#include "tolm/exchange/step/import/surfaces.h"

#include <gtest/gtest.h>

#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "exchange/step/import/fixtures.h"
#include "tolm/geometry/dim3/surface_analytic.h"
#include "tolm/geometry/dim3/surface_swept.h"

namespace tolm {
namespace surfaces_reading_test {
namespace {

using import_test::Doc;
using import_test::kReferrer;
using import_test::message_of;

// Every surface case is #1 on line 5, followed by these from line 6 on.
const std::string kSurfacePieces =
    "#2 = CARTESIAN_POINT('',(1.,2.,3.));\n"              // 6
    "#3 = DIRECTION('',(0.,0.,1.));\n"                    // 7
    "#5 = AXIS2_PLACEMENT_3D('',#2,$,$);\n"               // 8
    "#7 = CIRCLE('',#5,5.);\n"                            // 9
    "#8 = SEAM_CURVE('',#7,(),.PCURVE_S1.);\n"            // 10
    "#9 = AXIS1_PLACEMENT('',#2,#3);\n"                   // 11
    "#20 = CARTESIAN_POINT('',(0.,0.,0.));\n"             // 12
    "#21 = CARTESIAN_POINT('',(0.,1.,0.));\n"             // 13
    "#22 = CARTESIAN_POINT('',(0.,2.,0.));\n"             // 14
    "#23 = CARTESIAN_POINT('',(1.,0.,1.));\n"             // 15
    "#24 = CARTESIAN_POINT('',(1.,1.,1.));\n"             // 16
    "#25 = CARTESIAN_POINT('',(1.,2.,1.));\n"             // 17
    "#26 = CARTESIAN_POINT('',(1.,3.,1.));\n";            // 18

// What the placement #5 reads to when both its directions are left out as $: the origin of #2 and
// a third axis along z. The first axis is (0, 1, 0), not the world x, and (0, 1, 0) × (-1, 0, 0) =
// (0, 0, 1) keeps the frame right-handed.
const Frame kSurfaceFrame{{1, 2, 3}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
// Passed as the angle factor for files in degrees: 45 becomes 45 · π / 180 radians.
constexpr double kDegree = std::numbers::pi / 180.0;

// Two rows of three points, so 2 control points in u and 3 in v. #26 is kept out of it and serves
// to make a row too long.
const std::string kGrid = "((#20,#21,#22),(#23,#24,#25))";

// The u multiplicities stay at (2,2), which fits degree 1 with 2 points: 2 + 1 + 1 = 4 knots. In
// v, degree 2 with 3 points needs 3 + 2 + 1 = 6, which the default (3,3) gives; other values make
// the knot count wrong.
std::string bspline_surface(const std::string& degrees, const std::string& grid,
                            const std::string& v_multiplicities = "(3,3)") {
    return "B_SPLINE_SURFACE_WITH_KNOTS(''," + degrees + "," + grid + ",.UNSPECIFIED.,.F.,.F.,.F.,(2,2)," +
           v_multiplicities + ",(0.,1.),(0.,1.),.UNSPECIFIED.)";
}

// The complex form splits one surface over several records in a single instance, and the weights
// sit in a record of their own. Leaving that record out gives an instance which is otherwise
// complete, so the refusal can only be about the missing weights.
std::string rational_surface(const std::string& weights, bool with_rational = true) {
    return "( BOUNDED_SURFACE() B_SPLINE_SURFACE(1,2," + kGrid +
           ",.UNSPECIFIED.,.F.,.F.,.F.) B_SPLINE_SURFACE_WITH_KNOTS((2,2),(3,3),(0.,1.),(0.,1.),.UNSPECIFIED.) "
           "GEOMETRIC_REPRESENTATION_ITEM() " +
           (with_rational ? "RATIONAL_B_SPLINE_SURFACE(" + weights + ") " : std::string()) +
           "REPRESENTATION_ITEM('') SURFACE() )";
}

// The 2 × 3 net of kGrid: row i of the grid is u index i, its column j the v
// index j, at j·2 + i.
Surface patch(const std::vector<double>& weights) {
    const Point rows[2][3] = {{{0, 0, 0}, {0, 1, 0}, {0, 2, 0}}, {{1, 0, 1}, {1, 1, 1}, {1, 2, 1}}};
    std::vector<HomogeneousPoint> points;
    for (std::size_t j = 0; j < 3; ++j) {
        // The weight depends on the column j alone, so both rows get the same three. weights must
        // hold at least 3 entries.
        for (std::size_t i = 0; i < 2; ++i) points.push_back(HomogeneousPoint::weighted(rows[i][j], weights[j]));
    }
    return Surface(*NurbsSurface::try_new(1, 2, *ControlNet::try_new(points, 2, 3), *KnotVector::try_new({0, 0, 1, 1}),
                                          *KnotVector::try_new({0, 0, 0, 1, 1, 1})));
}

TEST(SurfaceReading, EntitiesAndTheirRefusals) {
    // The prefixes separate two sorts of refusal. Schema errors are about attributes, values and
    // references that break the format, such as a radius of 0. Geometry errors are about records
    // that can be read but have no counterpart, such as a cone of half angle 90 degrees or an
    // unmapped surface kind.
    const std::string schema = "STEP schema: #1 on line 5: ";
    const std::string geometry = "STEP geometry: ";
    // Also the expected answer for a grid with no rows and for one whose single row is empty, not
    // just for rows of unequal length.
    const std::string ragged = schema + "a control-point grid whose rows are not all the same length";
    // The factors reach values before they are checked: 1.E300 · 1e21 overflows a double, so the
    // message says "a radius of inf". In the last row the weight 1.E300 is finite, but multiplied
    // with a coordinate of 1 scaled by 1e10 it gives 1e310, hence the complaint about control
    // points. Two rows refer to #66, which is not defined, and still expect another message:
    // attribute kinds and the degree limit are checked before references are followed. The huge
    // multiplicity has to be refused by its sum, before that many knots are laid out.
    const struct {
        std::string surface;
        double length_factor;
        double angle_factor;
        std::optional<Surface> expected;
        std::string message;
    } cases[] = {
        {"PLANE('',#5)", 1.0, 1.0, Surface(Plane{kSurfaceFrame}), "(read)"},
        {"PLANE('')", 1.0, 1.0, std::nullopt, schema + "PLANE attribute 1 is not a reference"},
        {"PLANE()", 1.0, 1.0, std::nullopt, schema + "PLANE attribute 0 is not a name"},
        {"CYLINDRICAL_SURFACE('',#5,2.)", 25.4, 1.0,
         Surface(Cylinder{{{25.4, 50.8, 76.19999999999999}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, 50.8}), "(read)"},
        {"CYLINDRICAL_SURFACE('',#5,0.)", 1.0, 1.0, std::nullopt, schema + "a radius of 0"},
        {"CYLINDRICAL_SURFACE('',#5,-1)", 1.0, 1.0, std::nullopt, schema + "a radius of -1"},
        {"CYLINDRICAL_SURFACE('',#5,'r')", 1.0, 1.0, std::nullopt, schema + "CYLINDRICAL_SURFACE attribute 2 is not a real"},
        {"SPHERICAL_SURFACE('',#5,3)", 1.0, 1.0, Surface(Sphere{kSurfaceFrame, 3}), "(read)"},
        {"SPHERICAL_SURFACE('',#5,1.E300)", 1e21, 1.0, std::nullopt, schema + "a radius of inf"},
        {"CONICAL_SURFACE('',#5,1.,45.)", 1.0, kDegree, Surface(Cone{kSurfaceFrame, 1, 45.0 * kDegree}), "(read)"},
        {"CONICAL_SURFACE('',#5,1.,0.)", 1.0, 1.0, Surface(Cone{kSurfaceFrame, 1, 0}), "(read)"},
        // The apex on the placement: a reference radius of 0 stands.
        {"CONICAL_SURFACE('',#5,0.,0.5)", 1.0, 1.0, Surface(Cone{kSurfaceFrame, 0, 0.5}), "(read)"},
        {"CONICAL_SURFACE('',#5,1.,90.)", 1.0, kDegree, std::nullopt,
         geometry + "a cone of half angle 1.5707963267948966 radians is not a `CONICAL_SURFACE`"},
        {"CONICAL_SURFACE('',#5,1.,1.E300)", 1.0, 1e300, std::nullopt,
         geometry + "a cone of half angle inf radians is not a `CONICAL_SURFACE`"},
        {"CONICAL_SURFACE('',#5,1.E300,0.5)", 1e21, 1.0, std::nullopt, schema + "a length of inf millimetres"},
        // Kinds first: the placement #66 is not defined.
        {"CONICAL_SURFACE('',#66,1.)", 1.0, 1.0, std::nullopt, schema + "CONICAL_SURFACE attribute 3 is not a real"},
        {"TOROIDAL_SURFACE('',#5,5.,1.)", 1.0, 1.0, Surface(Torus{kSurfaceFrame, 5, 1}), "(read)"},
        {"TOROIDAL_SURFACE('',#5,1.,5.)", 2.0, 1.0,
         Surface(Torus{{{2, 4, 6}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, 2, 10}), "(read)"},
        {"TOROIDAL_SURFACE('',#5,5.,0.)", 1.0, 1.0, std::nullopt, schema + "a radius of 0"},
        {"TOROIDAL_SURFACE('',#5,5.)", 1.0, 1.0, std::nullopt, schema + "TOROIDAL_SURFACE attribute 3 is not a real"},
        {"SURFACE_OF_REVOLUTION('',#8,#9)", 1.0, 1.0,
         Surface(SurfaceOfRevolution{Curve(Circle{kSurfaceFrame, 5}), Axis{{1, 2, 3}, {0, 0, 1}}}), "(read)"},
        {"SURFACE_OF_REVOLUTION('',#7,#3)", 1.0, 1.0, std::nullopt,
         "STEP schema: #3 on line 7 is a DIRECTION, but AXIS1_PLACEMENT was expected"},
        {"SURFACE_OF_REVOLUTION('',#7)", 1.0, 1.0, std::nullopt, schema + "SURFACE_OF_REVOLUTION attribute 2 is not a reference"},
        {"SURFACE_OF_REVOLUTION('',#2,#9)", 1.0, 1.0, std::nullopt,
         geometry + "#2 on line 6: curve entity `CARTESIAN_POINT` has no mapping in this build"},
        {"OFFSET_SURFACE('',#5,1.,.F.)", 1.0, 1.0, std::nullopt,
         geometry + "#1 on line 5: surface entity `OFFSET_SURFACE` has no mapping in this build"},
        {"(PLANE('',#5) GEOMETRIC_REPRESENTATION_ITEM())", 1.0, 1.0, std::nullopt,
         geometry + "#1 on line 5: surface entity `PLANE GEOMETRIC_REPRESENTATION_ITEM` has no mapping in this build"},
        {bspline_surface("1,2", kGrid), 1.0, 1.0, patch({1, 1, 1}), "(read)"},
        {bspline_surface("1,2", "((#20,#21,#22),(#23,#24,#25,#26))"), 1.0, 1.0, std::nullopt, ragged},
        {bspline_surface("1,2", "()"), 1.0, 1.0, std::nullopt, ragged},
        {bspline_surface("1,2", "(())"), 1.0, 1.0, std::nullopt, ragged},
        {bspline_surface("0,2", kGrid), 1.0, 1.0, std::nullopt,
         geometry + "a B-spline the NURBS types refuse: NURBS degree must be >= 1"},
        {bspline_surface("1,33", "((#20,#66),(#23,#24))"), 1.0, 1.0, std::nullopt, schema + "a degree of 33"},
        {bspline_surface("1,2", kGrid, "(9000000000000000000,3)"), 1.0, 1.0, std::nullopt,
         schema + "knot multiplicities adding up to 9000000000000000003 knots for 3 control points"},
        {bspline_surface("1,2", kGrid, "(3,2)"), 1.0, 1.0, std::nullopt,
         geometry + "a B-spline the NURBS types refuse: knot count mismatch: expected 6 (= n + p + 1), got 5"},
        {rational_surface("((1.,2.,1.),(1.,2.,1.))"), 1.0, 1.0, patch({1, 2, 1}), "(read)"},
        {rational_surface("((1.,2.,1.),(1.,2.))"), 1.0, 1.0, std::nullopt, ragged},
        {rational_surface("((1.,2.,1.),(1.,0.,1.))"), 1.0, 1.0, std::nullopt, schema + "a weight of 0"},
        {rational_surface("((1.,2.,-1.),(1.,2.,1.))"), 1.0, 1.0, std::nullopt, schema + "a weight of -1"},
        {rational_surface("", false), 1.0, 1.0, std::nullopt,
         schema + "a complex instance with no RATIONAL_B_SPLINE_SURFACE record"},
        {rational_surface("#2"), 1.0, 1.0, std::nullopt,
         schema + "RATIONAL_B_SPLINE_SURFACE attribute 0 is not a list"},
        {rational_surface("((1.,2.,1.),(1.,1.E300,1.))"), 1e10, 1.0, std::nullopt,
         geometry + "a B-spline the NURBS types refuse: control points must be finite"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.surface);
        Doc doc("#1 = " + c.surface + ";\n" + kSurfacePieces, c.length_factor, c.angle_factor);
        std::expected<Surface, StepError> surface = read_surface(doc.context, kReferrer, EntityId(1));
        // Success is turned into "(read)" so that one comparison covers both outcomes, and a
        // surface refused by mistake shows its message in the failure.
        EXPECT_EQ(surface ? std::string("(read)") : surface.error().message(), c.message);
        if (surface && c.expected) {
            EXPECT_EQ(*surface, *c.expected);
        }
    }
    Doc doc(kSurfacePieces);
    EXPECT_EQ(message_of(read_surface(doc.context, kReferrer, EntityId(1))),
              "STEP schema: #100 on line 1 refers to #1, which is not defined");
}

TEST(SurfaceReading, TheTwoTriedReadersPassOverOtherKeywords) {
    // A plane belongs to neither reader. Both must come back without a value, even though the
    // record is a valid surface that read_surface accepts.
    Doc doc("#1 = PLANE('',#5);\n" + kSurfacePieces);
    EXPECT_FALSE(read_toroidal_surface(doc.context, doc.at(1)).has_value());
    EXPECT_FALSE(read_surface_of_revolution(doc.context, doc.at(1)).has_value());
}

}  // namespace
}  // namespace surfaces_reading_test
}  // namespace tolm
