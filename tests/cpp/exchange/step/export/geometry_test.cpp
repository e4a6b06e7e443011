/*
 * Exports curves, surfaces and single geometry records into a Part21Builder and checks what it
 * then holds. Table-driven tests compare the whole DATA text, or the error message followed by the
 * text left in the builder. Instance numbers follow the order of creation, so these strings also
 * pin which points, directions and placements come first and which are reused. Other tests follow
 * references from record to record and read single parameters, for closure flags, cone angles and
 * shared placements.
 */
#include "tolm/exchange/step/export/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "exchange/step/export/fixtures.h"
#include "special_values.h"

namespace tolm {
namespace {

using export_test::data_lines;
using export_test::record_of;

// Writes a record without an instance number, so it may refer to ids that no builder has made. The
// fallback string matches no expected text, so a record that cannot be written shows up as a
// mismatch.
std::string record_text(const Part21Record& record) {
    std::string text;
    if (!write_part21_record(text, record)) return "(not writable)";
    return text;
}

// The axes stay those of the world, so a placement made from this frame writes z (0,0,1) as its
// axis and x (1,0,0) as its reference direction.
Frame frame_at(Point origin) { return Frame{origin, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}; }

// Both try_new results are dereferenced unchecked, so the arguments must be valid: two points of
// degree 1 take 2 + 1 + 1 = 4 knots. Points are homogeneous, with x, y and z already multiplied by
// the weight: {4, 0, 0, 2} is the point (2, 0, 0) with weight 2.
NurbsCurve nurbs_curve(std::size_t degree, std::vector<HomogeneousPoint> points, std::vector<double> knots) {
    return *NurbsCurve::try_new(degree, std::move(points), *KnotVector::try_new(std::move(knots)));
}

// Degree 1 both ways; point (i, j) at net index j·nu + i.
NurbsSurface bilinear_net(std::size_t nu, std::size_t nv, std::vector<HomogeneousPoint> points) {
    // The end values are doubled, which clamps the degree 1 net to its border points. Three points
    // in u give the knots 0, 0, 1, 2, 2, which is the point count plus degree plus one.
    std::vector<double> ku{0.0}, kv{0.0};
    for (std::size_t i = 0; i < nu; ++i) ku.push_back(static_cast<double>(i));
    ku.push_back(static_cast<double>(nu - 1));
    for (std::size_t j = 0; j < nv; ++j) kv.push_back(static_cast<double>(j));
    kv.push_back(static_cast<double>(nv - 1));
    return *NurbsSurface::try_new(1, 1, *ControlNet::try_new(std::move(points), nu, nv),
                                  *KnotVector::try_new(std::move(ku)), *KnotVector::try_new(std::move(kv)));
}

// The data lines of a curve's export, or the error text with what the
// builder held when it was refused.
std::string curve_export(const Curve& curve) {
    // A new builder for each call makes the numbering start at #1, so the expected texts can spell
    // out every reference.
    Part21Builder builder;
    auto id = export_curve(builder, curve);
    // The text after the bar is what a refused export left behind. Expected texts that end in "| "
    // therefore also demand that nothing was added before the refusal.
    if (!id) return StepError(id.error()).message() + " | " + data_lines(builder);
    // Ids count from 1 without gaps, so the last instance has the number equal to the size.
    EXPECT_EQ(id->number, builder.instances().size()) << "the curve record is the last one made";
    return data_lines(builder);
}

// Works as curve_export does, but this error has a message of its own and needs no StepError
// around it.
std::string surface_export(const Surface& surface) {
    Part21Builder builder;
    auto id = export_surface(builder, surface);
    if (!id) return id.error().message() + " | " + data_lines(builder);
    EXPECT_EQ(id->number, builder.instances().size()) << "the surface record is the last one made";
    return data_lines(builder);
}

// What the frame frame_at({}) leaves in an empty builder: the origin, z, x and then the placement.
// The curve or surface that stands on it is therefore #5.
constexpr const char* kWorldPlacement =
    "#1 = CARTESIAN_POINT('',(0.0,0.0,0.0));\n"
    "#2 = DIRECTION('',(0.0,0.0,1.0));\n"
    "#3 = DIRECTION('',(1.0,0.0,0.0));\n"
    "#4 = AXIS2_PLACEMENT_3D('',#1,#2,#3);\n";

// The two vertex points at (1, 2, 3) share the CARTESIAN_POINT #1 but stay two records, #2 and #3.
// Merging them would join vertices that merely lie at the same place.
TEST(GeometryExport, SingleRecords) {
    Part21Builder builder;
    const EntityId a = write_vertex_point(builder, {1, 2, 3});
    const EntityId b = write_vertex_point(builder, {1, 2, 3});
    // Directions are written as given: not normalised, the sign of a zero kept.
    write_direction(builder, {0, 0, 2});
    // -0.0 == 0.0 holds for doubles, so a lookup by plain comparison would take this direction and
    // the next for one. They have to come out as #5 and #6.
    write_direction(builder, {-0.0, 0, 1});
    write_direction(builder, {0, 0, 1});
    EXPECT_NE(a, b);
    EXPECT_EQ(data_lines(builder),
              "#1 = CARTESIAN_POINT('',(1.0,2.0,3.0));\n"
              "#2 = VERTEX_POINT('',#1);\n"
              "#3 = VERTEX_POINT('',#1);\n"
              "#4 = DIRECTION('',(0.0,0.0,2.0));\n"
              "#5 = DIRECTION('',(-0.0,0.0,1.0));\n"
              "#6 = DIRECTION('',(0.0,0.0,1.0));\n");

    EXPECT_EQ(record_text(write_axis2_placement_3d(EntityId(7), EntityId(8), EntityId(9))),
              "AXIS2_PLACEMENT_3D('',#7,#8,#9)");
    // An absent axis or reference direction is written as $, and its place in the list is kept.
    EXPECT_EQ(record_text(write_axis2_placement_3d(EntityId(7), std::nullopt, std::nullopt)),
              "AXIS2_PLACEMENT_3D('',#7,$,$)");
    EXPECT_EQ(record_text(write_edge_curve(EntityId(1), EntityId(2), EntityId(3), true)),
              "EDGE_CURVE('',#1,#2,#3,.T.)");
    // A closed edge names the same vertex at both ends.
    EXPECT_EQ(record_text(write_edge_curve(EntityId(2), EntityId(2), EntityId(4), false)),
              "EDGE_CURVE('',#2,#2,#4,.F.)");
    EXPECT_EQ(record_text(representation_item_part()), "REPRESENTATION_ITEM('')");
}

// The parts hold parameters only, so each is wrapped in a record to be written; the keywords "K"
// and "S" are arbitrary. None of them includes the name '', which a combined instance carries in
// its REPRESENTATION_ITEM alone.
TEST(GeometryExport, BSplineParameterGroups) {
    const std::vector<EntityId> points{EntityId(4), EntityId(5)};
    // The parts do not check that their values fit together: degree 3 over two points is written
    // as given.
    Part21Record curve{"B_SPLINE_CURVE", bspline_curve_part(points, 3, true)};
    EXPECT_EQ(record_text(curve), "B_SPLINE_CURVE(3,(#4,#5),.UNSPECIFIED.,.T.,.F.)");
    Part21Record knots{"K", bspline_curve_knots_part(KnotPair{{4, 4}, {0.0, 1.0}})};
    EXPECT_EQ(record_text(knots), "K((4,4),(0.0,1.0),.UNSPECIFIED.)");
    // Each inner vector becomes one inner list, in the order given. Turning the net so that rows
    // run along v is the job of the surface export, not of this part.
    const std::vector<std::vector<EntityId>> rows{{EntityId(1), EntityId(2)}, {EntityId(3), EntityId(4)}};
    Part21Record surface{"S", bspline_surface_part(rows, 2, 1, false, true)};
    EXPECT_EQ(record_text(surface), "S(2,1,((#1,#2),(#3,#4)),.UNSPECIFIED.,.F.,.T.,.F.)");
    // Multiplicities of u and v come first, then the values of u and v. The lists have two entries
    // for u and three for v, so a swap would change the text.
    const std::int64_t um[] = {3, 3}, vm[] = {2, 1, 2};
    const double uv[] = {0.0, 1.0}, vv[] = {0.0, 0.5, 1.0};
    Part21Record surface_knots{"S", bspline_surface_knots_part(um, vm, uv, vv)};
    EXPECT_EQ(record_text(surface_knots), "S((3,3),(2,1,2),(0.0,1.0),(0.0,0.5,1.0),.UNSPECIFIED.)");
}

TEST(GeometryExport, Curves) {
    struct Case {
        const char* what;
        Curve curve;
        std::string expected;
    };
    // Used by two cases: an extent of 3.0 and one of -3.0 both give the magnitude 3.0, so the LINE
    // record does not tell which way the span ran.
    const std::string line_records =
        "#1 = CARTESIAN_POINT('',(1.0,2.0,3.0));\n"
        "#2 = DIRECTION('',(1.0,0.0,0.0));\n"
        "#3 = VECTOR('',#2,3.0);\n"
        "#4 = LINE('',#1,#3);\n";
    // Repeated knots are folded into multiplicities: 0, 0, 0, 0.5, 1, 1, 1 becomes (3,1,3) with
    // (0.0,0.5,1.0). Weights 2 and 2 give a plain curve with {4, 0, 0, 2} written as
    // (2.0,0.0,0.0), while weights that differ by 2e-9 already need the rational form. Ends 5e-10
    // apart count as closed, ends 2e-9 apart do not. The curve with one control point is built
    // directly, without try_new.
    const Case cases[] = {
        {"line", Line{Axis{{1, 2, 3}, {1, 0, 0}}, 3.0}, line_records},
        // The direction stays as stored; the magnitude is the span's length.
        {"reversed line", Line{Axis{{1, 2, 3}, {1, 0, 0}}, -3.0}, line_records},
        {"line of no extent", Line{Axis{{1, 2, 3}, {1, 0, 0}}, 0.0},
         "STEP geometry: a line with no extent has no STEP representation | "},
        {"circle", Circle{frame_at({0, 0, 1}), 2.0},
         "#1 = CARTESIAN_POINT('',(0.0,0.0,1.0));\n"
         "#2 = DIRECTION('',(0.0,0.0,1.0));\n"
         "#3 = DIRECTION('',(1.0,0.0,0.0));\n"
         "#4 = AXIS2_PLACEMENT_3D('',#1,#2,#3);\n"
         "#5 = CIRCLE('',#4,2.0);\n"},
        {"ellipse", Ellipse{frame_at({}), 3.0, 1.0}, std::string(kWorldPlacement) + "#5 = ELLIPSE('',#4,3.0,1.0);\n"},
        {"helix", Helix{frame_at({}), 1.0, 2.0},
         "STEP geometry: curve kind `Helix` has no STEP entity in this build | "},
        // Equal weights are dropped, the points divided by them.
        {"weights all 2", nurbs_curve(1, {{0, 0, 0, 2}, {4, 0, 0, 2}}, {0, 0, 1, 1}),
         "#1 = CARTESIAN_POINT('',(0.0,0.0,0.0));\n"
         "#2 = CARTESIAN_POINT('',(2.0,0.0,0.0));\n"
         "#3 = B_SPLINE_CURVE_WITH_KNOTS('',1,(#1,#2),.UNSPECIFIED.,.F.,.F.,(2,2),(0.0,1.0),.UNSPECIFIED.);\n"},
        {"weights 1 and 1 + 2e-9", nurbs_curve(1, {{0, 0, 0, 1}, {1 + 2e-9, 0, 0, 1 + 2e-9}}, {0, 0, 1, 1}),
         "#1 = CARTESIAN_POINT('',(0.0,0.0,0.0));\n"
         "#2 = CARTESIAN_POINT('',(1.0,0.0,0.0));\n"
         "#3 = (BOUNDED_CURVE()B_SPLINE_CURVE(1,(#1,#2),.UNSPECIFIED.,.F.,.F.)"
         "B_SPLINE_CURVE_WITH_KNOTS((2,2),(0.0,1.0),.UNSPECIFIED.)CURVE()GEOMETRIC_REPRESENTATION_ITEM()"
         "RATIONAL_B_SPLINE_CURVE((1.0,1.000000002))REPRESENTATION_ITEM(''));\n"},
        // Ends within 1e-9 close the curve; an exactly repeated point shares
        // its record.
        {"closed within 1e-9", nurbs_curve(2, {{0, 0, 0, 1}, {1, 1, 0, 1}, {1, 1, 0, 1}, {5e-10, 0, 0, 1}},
                                           {0, 0, 0, 0.5, 1, 1, 1}),
         "#1 = CARTESIAN_POINT('',(0.0,0.0,0.0));\n"
         "#2 = CARTESIAN_POINT('',(1.0,1.0,0.0));\n"
         "#3 = CARTESIAN_POINT('',(5.E-10,0.0,0.0));\n"
         "#4 = B_SPLINE_CURVE_WITH_KNOTS('',2,(#1,#2,#2,#3),.UNSPECIFIED.,.T.,.F.,(3,1,3),(0.0,0.5,1.0),"
         ".UNSPECIFIED.);\n"},
        {"ends 2e-9 apart", nurbs_curve(1, {{0, 0, 0, 1}, {2e-9, 0, 0, 1}}, {0, 0, 1, 1}),
         "#1 = CARTESIAN_POINT('',(0.0,0.0,0.0));\n"
         "#2 = CARTESIAN_POINT('',(2.E-9,0.0,0.0));\n"
         "#3 = B_SPLINE_CURVE_WITH_KNOTS('',1,(#1,#2),.UNSPECIFIED.,.F.,.F.,(2,2),(0.0,1.0),.UNSPECIFIED.);\n"},
        // One control point cannot close, even on itself.
        {"one control point", NurbsCurve{0, {{1, 2, 3, 1}}, *KnotVector::try_new({0.0, 1.0})},
         "#1 = CARTESIAN_POINT('',(1.0,2.0,3.0));\n"
         "#2 = B_SPLINE_CURVE_WITH_KNOTS('',0,(#1),.UNSPECIFIED.,.F.,.F.,(1,1),(0.0,1.0),.UNSPECIFIED.);\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(curve_export(c.curve), c.expected) << c.what;
}

// A surface of revolution exports its profile first, so a helix as profile is refused with the
// curve's own message and leaves the builder empty.
TEST(GeometryExport, Surfaces) {
    struct Case {
        const char* what;
        Surface surface;
        std::string expected;
    };
    // Made a std::string so that + can join it to the literals below.
    const std::string world = kWorldPlacement;
    // In the rational net the second point given, {2, 0, 0, 2}, is (1, 0, 0) with weight 2 at u
    // index 1, v index 0. With rows along v it becomes #3, the start of the second row, and its
    // weight has to move with it: ((1.0,1.0),(2.0,1.0)).
    const Case cases[] = {
        {"plane", Plane{frame_at({})}, world + "#5 = PLANE('',#4);\n"},
        {"cylinder", Cylinder{frame_at({}), 2.0}, world + "#5 = CYLINDRICAL_SURFACE('',#4,2.0);\n"},
        {"sphere", Sphere{frame_at({}), 1.0}, world + "#5 = SPHERICAL_SURFACE('',#4,1.0);\n"},
        {"torus", Torus{frame_at({}), 2.0, 0.5}, world + "#5 = TOROIDAL_SURFACE('',#4,2.0,0.5);\n"},
        {"cone", Cone{frame_at({}), 1.0, 0.5}, world + "#5 = CONICAL_SURFACE('',#4,1.0,0.5);\n"},
        {"ruled", RuledSurface{Line{Axis{{}, {1, 0, 0}}, 1.0}, {0, 0, 1}},
         "STEP geometry: surface kind `Ruled` has no STEP entity in this build | "},
        // The axis direction reuses the profile's identical DIRECTION.
        {"revolution", SurfaceOfRevolution{Line{Axis{{1, 0, 0}, {0, 0, 1}}, 1.0}, Axis{{}, {0, 0, 1}}},
         "#1 = CARTESIAN_POINT('',(1.0,0.0,0.0));\n"
         "#2 = DIRECTION('',(0.0,0.0,1.0));\n"
         "#3 = VECTOR('',#2,1.0);\n"
         "#4 = LINE('',#1,#3);\n"
         "#5 = CARTESIAN_POINT('',(0.0,0.0,0.0));\n"
         "#6 = AXIS1_PLACEMENT('',#5,#2);\n"
         "#7 = SURFACE_OF_REVOLUTION('',#4,#6);\n"},
        {"revolution of a helix", SurfaceOfRevolution{Helix{frame_at({}), 1.0, 1.0}, Axis{{}, {0, 0, 1}}},
         "STEP geometry: curve kind `Helix` has no STEP entity in this build | "},
        {"rational net", bilinear_net(2, 2, {{0, 0, 0, 1}, {2, 0, 0, 2}, {0, 1, 0, 1}, {1, 1, 0, 1}}),
         "#1 = CARTESIAN_POINT('',(0.0,0.0,0.0));\n"
         "#2 = CARTESIAN_POINT('',(0.0,1.0,0.0));\n"
         "#3 = CARTESIAN_POINT('',(1.0,0.0,0.0));\n"
         "#4 = CARTESIAN_POINT('',(1.0,1.0,0.0));\n"
         "#5 = (BOUNDED_SURFACE()B_SPLINE_SURFACE(1,1,((#1,#2),(#3,#4)),.UNSPECIFIED.,.F.,.F.,.F.)"
         "B_SPLINE_SURFACE_WITH_KNOTS((2,2),(2,2),(0.0,1.0),(0.0,1.0),.UNSPECIFIED.)"
         "GEOMETRIC_REPRESENTATION_ITEM()RATIONAL_B_SPLINE_SURFACE(((1.0,1.0),(2.0,1.0)))"
         "REPRESENTATION_ITEM('')SURFACE());\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(surface_export(c.surface), c.expected) << c.what;
}

// Rows of the written net run along v at one u index, while the net stores
// rows of one v index: the two must not be confused.
TEST(GeometryExport, NurbsSurfaceRowsRunAlongV) {
    // Four by three rather than square, so that exchanging u and v would change the length of the
    // rows as well as their content.
    std::vector<HomogeneousPoint> points;
    for (std::size_t j = 0; j < 3; ++j) {
        for (std::size_t i = 0; i < 4; ++i) points.push_back({double(i), double(j), 0.0, 1.0});
    }
    std::string expected;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Point (i, j) is numbered i * 3 + j + 1, in the order of the written rows. Point (2,
            // 1) is #8, in the middle of the third row, though it is stored at net index 1 * 4 + 2
            // = 6.
            expected += '#';
            expected += std::to_string(i * 3 + j + 1);
            expected += " = CARTESIAN_POINT('',(";
            expected += std::to_string(i);
            expected += ".0,";
            expected += std::to_string(j);
            expected += ".0,0.0));\n";
        }
    }
    // The knots come from bilinear_net: 0, 0, 1, 2, 3, 3 in u gives (2,1,1,2), and 0, 0, 1, 2, 2
    // in v gives (2,1,2).
    expected +=
        "#13 = B_SPLINE_SURFACE_WITH_KNOTS('',1,1,((#1,#2,#3),(#4,#5,#6),(#7,#8,#9),(#10,#11,#12)),"
        ".UNSPECIFIED.,.F.,.F.,.F.,(2,1,1,2),(2,1,2),(0.0,1.0,2.0,3.0),(0.0,1.0,2.0),.UNSPECIFIED.);\n";
    EXPECT_EQ(surface_export(bilinear_net(4, 3, std::move(points))), expected);
}

// Closure compares the first point with the last of the first row and of the
// first column only.
TEST(GeometryExport, NurbsSurfaceClosureReadsTheFirstRowAndColumn) {
    struct Case {
        const char* what;
        // Point 0 is compared with point 2 for u, the end of the first row, and with point 3 for
        // v, the end of the first column.
        std::vector<HomogeneousPoint> points;  // 3 × 2, u index fastest
        bool u_closed, v_closed;
    };
    // In the case closed in u within 1e-9 the second row stays open, from (0, 1, 0) to (2, 1, 0),
    // and the flag is still true. In the case after it point 5 repeats point 3, which neither
    // comparison reads, so both flags are false.
    const Case cases[] = {
        {"open", {{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}, {2, 1, 0, 1}}, false, false},
        {"closed in u within 1e-9",
         {{0, 0, 0, 1}, {1, 0, 0, 1}, {5e-10, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}, {2, 1, 0, 1}},
         true,
         false},
        {"closed in u on the second row only",
         {{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}},
         false,
         false},
        {"closed in v", {{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}, {0, 0, 0, 1}, {1, 1, 0, 1}, {2, 1, 0, 1}}, false, true},
    };
    for (const Case& c : cases) {
        Part21Builder builder;
        auto id = export_surface(builder, bilinear_net(3, 2, c.points));
        ASSERT_TRUE(id.has_value()) << c.what;
        const Part21Record& record = record_of(builder, *id);
        // Parameters 0 to 4 are the name, two degrees, the points and the form, so the closure
        // flags are 5 and 6. This holds because all weights are 1: a rational net would be split
        // over several records, and record_of reads only the first.
        EXPECT_EQ(record.parameters.at(5), Part21Value::enumeration(c.u_closed ? "T" : "F")) << c.what;
        EXPECT_EQ(record.parameters.at(6), Part21Value::enumeration(c.v_closed ? "T" : "F")) << c.what;
    }
}

// The written angle and the axis of the CONICAL_SURFACE's placement.
struct WrittenCone {
    double angle;
    Part21Value axis;
};

// Follows the references from the surface to its placement and on to the axis DIRECTION. Parameter
// 0 is the name in each of these records. A parameter of another kind makes std::get throw, so a
// changed layout fails the test instead of giving a wrong value.
WrittenCone written_cone(const Part21Builder& builder, EntityId cone) {
    const Part21Record& surface = record_of(builder, cone);
    const Part21Record& placement = record_of(builder, std::get<Part21Value::Reference>(surface.parameters.at(1).value).id);
    const Part21Record& axis = record_of(builder, std::get<Part21Value::Reference>(placement.parameters.at(2).value).id);
    return {std::get<Part21Value::Real>(surface.parameters.at(3).value).value, axis.parameters.at(1).clone()};
}

TEST(GeometryExport, ConesAreWrittenOnThePositiveHalfAngle) {
    const Part21Value up = Part21Value::list(part21_values(Part21Value::real(0), Part21Value::real(0), Part21Value::real(1)));
    // The reversed axis is the negated one, signs of zeros included.
    const Part21Value down =
        Part21Value::list(part21_values(Part21Value::real(-0.0), Part21Value::real(-0.0), Part21Value::real(-1)));
    struct Case {
        double half_angle;
        double written;  // NaN when refused
        bool reversed;
    };
    // Angles of 1e-9 or less from zero or a quarter turn are refused, since the cone there
    // flattens into a cylinder or a plane; 2e-9 away is still written. A half turn folds to zero
    // and is refused too. The accepted values are spelled as the sums the export has to match
    // exactly: 2.5 gives kPi - 2.5, about 0.6416, on the reversed axis.
    const Case cases[] = {
        {0.5, 0.5, false},
        {-0.5, 0.5, true},
        // Past a quarter turn: the other nappe, at the supplementary angle.
        {2.5, kPi - 2.5, true},
        {-2.5, -2.5 + kPi, false},
        {kPi / 2 - 2e-9, kPi / 2 - 2e-9, false},
        {0.0, kNaN, false},
        {1e-9, kNaN, false},
        {kPi / 2, kNaN, false},
        {kPi / 2 - 1e-9, kNaN, false},
        {-kPi / 2, kNaN, false},
        {kPi, kNaN, false},
    };
    for (const Case& c : cases) {
        Part21Builder builder;
        auto id = export_surface(builder, Cone{frame_at({}), 1.0, c.half_angle});
        // NaN is unequal even to itself, so the refused cases have to be picked out with isnan.
        if (std::isnan(c.written)) {
            ASSERT_FALSE(id.has_value()) << c.half_angle;
            // The refusal names the angle as stored, before any folding.
            EXPECT_EQ(id.error(), StepError(StepGeometryError::UnrepresentableCone{c.half_angle}));
            // The angle has to be judged before the placement is written, or a refusal would leave
            // its point and directions behind.
            EXPECT_TRUE(builder.instances().empty());
            continue;
        }
        ASSERT_TRUE(id.has_value()) << c.half_angle;
        const WrittenCone cone = written_cone(builder, *id);
        EXPECT_EQ(cone.angle, c.written) << c.half_angle;
        EXPECT_EQ(cone.axis, c.reversed ? down : up) << c.half_angle;
    }
    Part21Builder builder;
    EXPECT_EQ(export_surface(builder, Cone{frame_at({}), 1.0, kPi / 2}).error().message(),
              "STEP geometry: a cone of half angle 1.5707963267948966 radians is not a `CONICAL_SURFACE`");
}

// A model read from a file keeps its frames as written; reversing the axis of
// such a frame is refused as a value, never a fault.
TEST(GeometryExport, AConeFrameThatCannotBeReversedIsRefused) {
    // The z axis (0.6, 0.8, 0) has unit length but lies in the plane of x and y, at a dot product
    // of 0.6 with x. In the second frame z equals x, so the two span no plane at all.
    const Frame skewed{{}, {1, 0, 0}, {0, 1, 0}, {0.6, 0.8, 0}};
    const Frame parallel{{}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}};
    for (const Frame& frame : {skewed, parallel}) {
        Part21Builder builder;
        // The negative angle is what forces the axis to be reversed, and so brings the faulty
        // frame to light.
        auto id = export_surface(builder, Cone{frame, 1.0, -0.5});
        ASSERT_FALSE(id.has_value());
        EXPECT_EQ(id.error(), StepError(StepGeometryError::UnrepresentableCone{-0.5}));
    }
    // With a positive angle the frame is written as it stands.
    Part21Builder builder;
    EXPECT_TRUE(export_surface(builder, Cone{skewed, 1.0, 0.5}).has_value());
}

// The first circle makes five instances and the second adds only its CIRCLE. Repeating the first
// returns the id it already has, so the count stays at six.
TEST(GeometryExport, GeometryBeneathRecordsIsShared) {
    Part21Builder builder;
    const Frame frame = frame_at({1, 2, 3});
    const EntityId small = *export_curve(builder, Circle{frame, 1.0});
    const EntityId large = *export_curve(builder, Circle{frame, 2.0});
    EXPECT_EQ(*export_curve(builder, Circle{frame, 1.0}), small);
    EXPECT_NE(small, large);
    EXPECT_EQ(record_of(builder, small).parameters.at(1), record_of(builder, large).parameters.at(1));
    EXPECT_EQ(builder.instances().size(), 6u) << "one point, two directions, one placement, two circles";

    // A plane and a cylinder whose frames share only the origin share its point.
    Part21Builder faces;
    const EntityId cylinder = *export_surface(faces, Cylinder{frame_at({0, 0, 5}), 1.0});
    // This plane's z is the cylinder's x, so the DIRECTION (1,0,0) is reused in another role and
    // only (0,1,0) is new. That makes 1 + 3 + 2 + 2 = 8 instances.
    const EntityId plane = *export_surface(faces, Plane{Frame{{0, 0, 5}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}}});
    const auto location = [&](EntityId surface) {
        const EntityId placement = std::get<Part21Value::Reference>(record_of(faces, surface).parameters.at(1).value).id;
        return record_of(faces, placement).parameters.at(1).clone();
    };
    EXPECT_EQ(location(cylinder), location(plane));
    EXPECT_EQ(faces.instances().size(), 8u) << "one point, three directions, two placements, two surfaces";
}

}  // namespace
}  // namespace tolm
