/*
 * Checks the reading of STEP points, directions and axis placements by feeding short entity texts
 * to the readers and comparing either the value or the full error text. Each table row becomes a
 * Doc, whose context carries the length factor, and the reader is then asked for an entity by its
 * id on behalf of kReferrer. The outcome is turned into a string first, "(read)" on success, so
 * one column covers both good and bad input. Values are compared with == and no tolerance, and the
 * messages quote line numbers, so the order of entities within a text matters.
 */
#include "tolm/exchange/step/import/points.h"

#include <gtest/gtest.h>

#include <string>

#include "exchange/step/import/fixtures.h"

namespace tolm {
namespace points_reading_test {
namespace {

using import_test::Doc;
using import_test::kReferrer;
using import_test::message_of;

const std::string kAt = "STEP schema: #1 on line 5: ";

// The name must be present but its kind is not checked: $ and 7 both pass, while an empty
// parameter list fails at attribute 0. Integers are accepted as reals, and the list must hold
// exactly three numbers.
TEST(PointReading, CartesianPoints) {
    const struct {
        std::string data;
        // Millimetres per unit of the text; the reader multiplies each coordinate by it.
        double length_factor;
        // Left empty in rows that expect an error, where it is never compared.
        Point point;
        std::string message;
    } cases[] = {
        {"#1 = CARTESIAN_POINT('',(1.,2.,3.));\n", 25.4, {25.4, 50.8, 76.19999999999999}, "(read)"},
        {"#1 = CARTESIAN_POINT('',(1,2,3));\n", 1.0, {1, 2, 3}, "(read)"},
        {"#1 = CARTESIAN_POINT($,(1,2,3));\n", 1.0, {1, 2, 3}, "(read)"},
        {"#1 = CARTESIAN_POINT(7,(1,2,3));\n", 1.0, {1, 2, 3}, "(read)"},
        {"#1 = (CARTESIAN_POINT('',(1,2,3)) GEOMETRIC_REPRESENTATION_ITEM() REPRESENTATION_ITEM(''));\n", 1.0, {1, 2, 3}, "(read)"},
        {"#1 = CARTESIAN_POINT('',(1.,2.));\n", 1.0, {}, kAt + "CARTESIAN_POINT attribute 1 is not a list of the expected length"},
        {"#1 = CARTESIAN_POINT('',(1.,'2',3.));\n", 1.0, {}, kAt + "CARTESIAN_POINT attribute 1 is not a list of reals"},
        {"#1 = CARTESIAN_POINT('');\n", 1.0, {}, kAt + "CARTESIAN_POINT attribute 1 is not a list"},
        {"#1 = CARTESIAN_POINT();\n", 1.0, {}, kAt + "CARTESIAN_POINT attribute 0 is not a name"},
        {"#1 = DIRECTION('',(0.,0.,1.));\n", 1.0, {}, "STEP schema: #1 on line 5 is a DIRECTION, but CARTESIAN_POINT was expected"},
        {"#2 = CARTESIAN_POINT('',(0.,0.,0.));\n", 1.0, {}, "STEP schema: #100 on line 1 refers to #1, which is not defined"},
        // An exametre is 1e21 millimetres: 1E300 of them are no number.
        {"#1 = CARTESIAN_POINT('',(0.,1.E300,0.));\n", 1e21, {}, kAt + "a length of inf millimetres"},
        {"#1 = CARTESIAN_POINT('',(-1.E300,0.,0.));\n", 1e21, {}, kAt + "a length of -inf millimetres"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        Doc doc(c.data, c.length_factor);
        SchemaResult<Point> p = read_cartesian_point(doc.context, kReferrer, EntityId(1));
        EXPECT_EQ(message_of(p), c.message);
        if (p) {
            // Exact on purpose of the table: 3 times 25.4 in doubles is 76.19999999999999, not
            // 76.2, so the row holds the product as it rounds.
            EXPECT_EQ(*p, c.point);
        }
    }
}

// Directions come back with unit length: (3,0,-4) has length 5 and gives (0.6,0,-0.8). Squaring
// 1E300 would give infinity and squaring 1E-200 would give 0, so a length taken straight from the
// squares would spoil the first and report the second as having no length.
TEST(PointReading, Directions) {
    const struct {
        std::string data;
        Vector direction;
        std::string message;
    } cases[] = {
        {"#1 = DIRECTION('',(0.,0.,2.));\n", {0, 0, 1}, "(read)"},
        {"#1 = DIRECTION('',(3,0,-4));\n", {0.6, 0, -0.8}, "(read)"},
        {"#1 = DIRECTION('',(0.,0.,0.));\n", {}, kAt + "a direction with no length has no orientation"},
        {"#1 = DIRECTION('',(-0.,0.,0.));\n", {}, kAt + "a direction with no length has no orientation"},
        // Squares that overflow or underflow still leave a direction.
        {"#1 = DIRECTION('',(1.E300,0.,1.E300));\n", {0.7071067811865475, 0, 0.7071067811865475}, "(read)"},
        {"#1 = DIRECTION('',(0.,1.E-200,0.));\n", {0, 1, 0}, "(read)"},
        {"#1 = CARTESIAN_POINT('',(0.,0.,1.));\n", {}, "STEP schema: #1 on line 5 is a CARTESIAN_POINT, but DIRECTION was expected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        // Directions are never scaled.
        Doc doc(c.data, 1000.0);
        SchemaResult<Vector> d = read_direction(doc.context, kReferrer, EntityId(1));
        EXPECT_EQ(message_of(d), c.message);
        if (d) {
            EXPECT_EQ(*d, c.direction);
        }
    }
}

// Without a reference direction, the expected x is z cross the world x axis: z = (0,1,0) gives
// (0,0,-1). For z along world x that product vanishes, and the row expects z cross world y,
// (0,0,1). An omitted axis gives z = (0,0,1), whether written as $, as * or left out. With a
// reference, its part along z is removed: (1,0,1) leaves (1,0,0), but (0,0,5) leaves nothing and
// is an error.
TEST(PointReading, Axis2Placements) {
    const std::string points = "#2 = CARTESIAN_POINT('',(1.,2.,3.));\n#3 = DIRECTION('',(0.,0.,1.));\n"
                               "#4 = DIRECTION('',(1.,0.,1.));\n#5 = DIRECTION('',(0.,0.,5.));\n"
                               "#6 = DIRECTION('',(1.,0.,0.));\n#7 = DIRECTION('',(0.,1.,0.));\n"
                               "#8 = DIRECTION('',(0.,0.,-1.));\n#9 = DIRECTION('',(0.,0.,0.));\n";
    const Point p{1, 2, 3};
    const struct {
        std::string placement;
        // Origin, then the x, y and z directions, with y equal to z cross x.
        Frame frame;
        std::string message;
    } cases[] = {
        {"AXIS2_PLACEMENT_3D('',#2,$,$)", {p, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, "(read)"},
        {"AXIS2_PLACEMENT_3D('',#2)", {p, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, "(read)"},
        {"AXIS2_PLACEMENT_3D('',#2,*,*)", {p, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, "(read)"},
        {"AXIS2_PLACEMENT_3D('',#2,#3,#6)", {p, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, "(read)"},
        // A tilted reference direction is projected into the plane.
        {"AXIS2_PLACEMENT_3D('',#2,#3,#4)", {p, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, "(read)"},
        {"AXIS2_PLACEMENT_3D('',#2,#3,#5)", {}, kAt + "frame direction is zero"},
        {"AXIS2_PLACEMENT_3D('',#2,#6,$)", {p, {0, 0, 1}, {0, -1, 0}, {1, 0, 0}}, "(read)"},
        {"AXIS2_PLACEMENT_3D('',#2,#7,$)", {p, {0, 0, -1}, {-1, 0, 0}, {0, 1, 0}}, "(read)"},
        {"AXIS2_PLACEMENT_3D('',#2,#8,$)", {p, {0, -1, 0}, {-1, 0, 0}, {0, 0, -1}}, "(read)"},
        {"AXIS2_PLACEMENT_3D('')", {}, kAt + "AXIS2_PLACEMENT_3D attribute 1 is not a reference"},
        {"AXIS2_PLACEMENT_3D('',$)", {}, kAt + "AXIS2_PLACEMENT_3D attribute 1 is not a reference"},
        // Kinds are tested before the location, which is undefined here.
        {"AXIS2_PLACEMENT_3D('',#66,1.,$)", {}, kAt + "AXIS2_PLACEMENT_3D attribute 2 is not a reference or $"},
        {"AXIS2_PLACEMENT_3D('',#66,$,'x')", {}, kAt + "AXIS2_PLACEMENT_3D attribute 3 is not a reference or $"},
        {"AXIS2_PLACEMENT_3D('',#66,$,$)", {}, "STEP schema: #1 on line 5 refers to #66, which is not defined"},
        {"AXIS2_PLACEMENT_3D('',#3,$,$)", {}, "STEP schema: #3 on line 7 is a DIRECTION, but CARTESIAN_POINT was expected"},
        {"AXIS2_PLACEMENT_3D('',#2,#9,$)", {}, "STEP schema: #9 on line 13: a direction with no length has no orientation"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.placement);
        Doc doc("#1 = " + c.placement + ";\n" + points);
        SchemaResult<Frame> frame = read_axis2_placement_3d(doc.context, kReferrer, EntityId(1));
        EXPECT_EQ(message_of(frame), c.message);
        if (frame) {
            EXPECT_EQ(*frame, c.frame);
        }
    }
}

// The factor of 10 moves the location to (10,20,30), while the axis (0,2,0) is only brought to
// unit length. An omitted axis reads as +z.
TEST(PointReading, Axis1PlacementsAndControlPoints) {
    Doc doc("#1 = AXIS1_PLACEMENT('',#2,#3);\n#2 = CARTESIAN_POINT('',(1.,2.,3.));\n#3 = DIRECTION('',(0.,2.,0.));\n"
            "#4 = AXIS1_PLACEMENT('',#2);\n#5 = AXIS1_PLACEMENT('',#2,2.);\n#6 = AXIS1_PLACEMENT('');\n",
            10.0);
    EXPECT_EQ(read_axis1_placement(doc.context, kReferrer, EntityId(1)), (Axis{{10, 20, 30}, {0, 1, 0}}));
    EXPECT_EQ(read_axis1_placement(doc.context, kReferrer, EntityId(4)), (Axis{{10, 20, 30}, {0, 0, 1}}));
    EXPECT_EQ(message_of(read_axis1_placement(doc.context, kReferrer, EntityId(5))),
              "STEP schema: #5 on line 9: AXIS1_PLACEMENT attribute 2 is not a reference or $");
    EXPECT_EQ(message_of(read_axis1_placement(doc.context, kReferrer, EntityId(6))),
              "STEP schema: #6 on line 10: AXIS1_PLACEMENT attribute 1 is not a reference");
    EXPECT_EQ(message_of(read_axis1_placement(doc.context, kReferrer, EntityId(2))),
              "STEP schema: #2 on line 6 is a CARTESIAN_POINT, but AXIS1_PLACEMENT was expected");

    // A repeated id yields a repeated point, one for each id in the order given.
    const EntityId ids[] = {EntityId(2), EntityId(2)};
    EXPECT_EQ(read_control_points(doc.context, kReferrer, ids), (std::vector<Point>{{10, 20, 30}, {10, 20, 30}}));
    // One wrong entity among good ones fails the whole list, and the message names that entity,
    // not its place in the list.
    const EntityId bad[] = {EntityId(2), EntityId(3), EntityId(2)};
    EXPECT_EQ(message_of(read_control_points(doc.context, kReferrer, bad)),
              "STEP schema: #3 on line 7 is a DIRECTION, but CARTESIAN_POINT was expected");
}

}  // namespace
}  // namespace points_reading_test
}  // namespace tolm
