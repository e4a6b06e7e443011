/*
 * Pins the JSON form of curves, surfaces and 2D trimmed curves: the exact text the writers
 * produce, the input the readers accept, and the message and column they refuse with. Small
 * helpers turn a value into its text, or run one reader over a text and reduce the result to a
 * single string, which the tests compare with tables of literal cases. Columns count bytes from 1,
 * so a table entry depends on the exact spelling and spacing of its JSON. Frames are checked as
 * soon as their own record closes, while radii, line directions and NURBS data wait for the
 * bracket of the curve or surface record that holds them.
 */
#include <gtest/gtest.h>

#include <string>

#include "model/json_fixtures.h"
#include "special_values.h"
#include "tolm/model/json/codec.h"

namespace tolm::testing {
namespace {

using model_json::JsonReader;
using model_json::JsonWriter;

// The member writer puts out a key and a value, so braces are added to make a whole object and the
// value is then cut back out. The prefix {"curve": is 9 bytes long and the closing brace is 1,
// hence a start of 9 and a length of size minus 10. This holds only while the member is written
// with no comma in front of it.
std::string curve_text(const Curve& curve) {
    JsonWriter out;
    out.raw('{');
    model_json::write_curve_member(curve, out, true);
    out.raw('}');
    const std::string& text = out.text();
    return text.substr(9, text.size() - 10);  // the value of {"curve":...}
}

// Surfaces have a writer for the bare value, so nothing has to be cut away as in curve_text. The
// string is returned by value and outlives the local writer.
std::string surface_text(const Surface& surface) {
    JsonWriter out;
    model_json::write_surface_value(surface, out);
    return out.text();
}

// Gives the whole record, the curve and its interval together, since both belong to one trimmed
// curve.
std::string pcurve_text(const TrimmedCurve2& pcurve) {
    JsonWriter out;
    model_json::write_pcurve(pcurve, out);
    return out.text();
}

// "message at column C" of a failed read, else "ok".
std::string geometry_outcome(const JsonReader& reader) {
    // The reported offset works as a column counted from 1: in {"Line":5} the refused digit is the
    // ninth byte and the outcome ends in "at column 9".
    if (!reader.failed()) return "ok";
    return reader.error().message + " at column " + std::to_string(reader.error().offset);
}

// Runs one reader function over a complete text. The function has to take the reader and the
// output by reference and return false on failure, as the model_json read functions passed in here
// do.
template <typename T, typename Read>
std::string read_outcome(std::string_view text, T& out, Read read) {
    // finish() runs only if the value itself was read, so a refusal inside the value is the one
    // reported. The combined result is dropped on purpose because the reader keeps the failure,
    // and geometry_outcome takes it from there.
    JsonReader reader(text);
    (void)(read(reader, out) && reader.finish());
    return geometry_outcome(reader);
}

const Frame kWorld = Frame::world();
// The text of kWorld exactly as the writer spells it, with members in this order and floats with a
// decimal point. It is 90 bytes long, and at least one expected column below includes that length,
// so a change here moves it.
constexpr std::string_view kWorldFrameText =
    R"({"origin":[0.0,0.0,0.0],"x_dir":[1.0,0.0,0.0],"y_dir":[0.0,1.0,0.0],"z_dir":[0.0,0.0,1.0]})";

// The smallest clamped line: 2 points and degree 1 need 2 + 1 + 1 = 4 knots. The results of
// try_new are dereferenced directly, so the literals must be ones the constructors accept.
NurbsCurve degree_one_curve() {
    return *NurbsCurve::try_new(1, {{0, 0, 0, 1}, {1, 0, 0, 1}}, *KnotVector::try_new({0.0, 0.0, 1.0, 1.0}));
}

// A 2 by 2 net needs 4 points, and with degree 1 both directions need 2 + 1 + 1 = 4 knots, so one
// knot vector serves for u and v.
NurbsSurface bilinear_patch() {
    auto knots = *KnotVector::try_new({0.0, 0.0, 1.0, 1.0});
    auto net = *ControlNet::try_new({{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}}, 2, 2);
    return *NurbsSurface::try_new(1, 1, net, knots, knots);
}

// Each value is written as its exact text and reads back equal.
TEST(ModelJsonGeometry, WrittenTextsReadBackEqual) {
    // The view is copied into a std::string because the expected texts are joined with +, which
    // needs a string operand.
    const std::string frame(kWorldFrameText);
    // Whole texts are compared, so member order and number format are pinned too. A circle keeps
    // its frame one level down, inside "plane", whereas an ellipse and a helix hold theirs
    // directly.
    const struct {
        Curve curve;
        std::string text;
    } curves[] = {
        {Circle{kWorld, 2.0}, R"({"Circle":{"plane":{"frame":)" + frame + R"(},"radius":2.0}})"},
        {Line{Axis{{1, 2, 3}, {0, 0, 1}}, 1.0},
         R"({"Line":{"axis":{"origin":[1.0,2.0,3.0],"direction":[0.0,0.0,1.0]},"scale":1.0}})"},
        {degree_one_curve(),
         R"({"Nurbs":{"degree":1,"control_points":[[0.0,0.0,0.0,1.0],[1.0,0.0,0.0,1.0]],"knots":[0.0,0.0,1.0,1.0]}})"},
        {Ellipse{kWorld, 3.0, 1.5}, R"({"Ellipse":{"frame":)" + frame + R"(,"major_radius":3.0,"minor_radius":1.5}})"},
        {Helix{kWorld, 1.0, 0.25}, R"({"Helix":{"frame":)" + frame + R"(,"radius":1.0,"pitch":0.25}})"},
    };
    for (const auto& c : curves) {
        // Names the failing case, as the expectations below are shared by the whole table.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(curve_text(c.curve), c.text);
        // Reading starts from the expected literal and not from the text just written, so an error
        // shared by writer and reader cannot cancel itself out.
        Curve back;
        EXPECT_EQ(read_outcome(c.text, back, model_json::read_curve_value), "ok");
        EXPECT_EQ(back, c.curve);
    }
    // The profile for the two surfaces that contain a curve. Their texts nest a complete tagged
    // curve value, "Line" included, inside the surface record.
    const Line line{Axis{{0, 0, 0}, {1, 0, 0}}, 1.0};
    const struct {
        Surface surface;
        std::string text;
    } surfaces[] = {
        {Plane{kWorld}, R"({"Plane":{"frame":)" + frame + "}}"},
        {Cylinder{kWorld, 2.0}, R"({"Cylinder":{"frame":)" + frame + R"(,"radius":2.0}})"},
        {Sphere{kWorld, 1.0}, R"({"Sphere":{"frame":)" + frame + R"(,"radius":1.0}})"},
        {Cone{kWorld, 1.0, 0.5}, R"({"Cone":{"frame":)" + frame + R"(,"reference_radius":1.0,"half_angle":0.5}})"},
        {Torus{kWorld, 3.0, 1.0}, R"({"Torus":{"frame":)" + frame + R"(,"major_radius":3.0,"minor_radius":1.0}})"},
        {RuledSurface{line, {0, 0, 2}},
         R"({"Ruled":{"curve":{"Line":{"axis":{"origin":[0.0,0.0,0.0],"direction":[1.0,0.0,0.0]},"scale":1.0}},)"
         R"("direction":[0.0,0.0,2.0]}})"},
        {SurfaceOfRevolution{line, Axis{{0, 0, 0}, {0, 0, 1}}},
         R"({"Revolution":{"curve":{"Line":{"axis":{"origin":[0.0,0.0,0.0],"direction":[1.0,0.0,0.0]},"scale":1.0}},)"
         R"("axis":{"origin":[0.0,0.0,0.0],"direction":[0.0,0.0,1.0]}}})"},
        {bilinear_patch(),
         R"({"Nurbs":{"degree_u":1,"degree_v":1,"control_points":{"points":[[0.0,0.0,0.0,1.0],[1.0,0.0,0.0,1.0],)"
         R"([0.0,1.0,0.0,1.0],[1.0,1.0,0.0,1.0]],"nu":2,"nv":2},"knots_u":[0.0,0.0,1.0,1.0],"knots_v":[0.0,0.0,1.0,1.0]}})"},
    };
    for (const auto& c : surfaces) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(surface_text(c.surface), c.text);
        Surface back;
        EXPECT_EQ(read_outcome(c.text, back, model_json::read_surface_value), "ok");
        EXPECT_EQ(back, c.surface);
    }
}

// Homogeneous points are written as stored, never divided by their weight.
TEST(ModelJsonGeometry, WeightedControlPointsStayHomogeneous) {
    // The second point has weight 2, so it stands for the position (1, 2, 3). Dividing by the
    // weight would write 1.0,2.0,3.0 and the search for [2.0,4.0,6.0,2.0] would fail.
    const NurbsCurve weighted =
        *NurbsCurve::try_new(1, {{0, 0, 0, 1}, {2, 4, 6, 2}}, *KnotVector::try_new({0.0, 0.0, 1.0, 1.0}));
    EXPECT_NE(curve_text(weighted).find("[2.0,4.0,6.0,2.0]"), std::string::npos);
    Curve back;
    EXPECT_EQ(read_outcome(curve_text(weighted), back, model_json::read_curve_value), "ok");
    // The parentheses around the braced point are needed: the preprocessor does not treat braces
    // as grouping and would split the macro's arguments at the commas inside them.
    EXPECT_EQ(back.get_if<NurbsCurve>()->control_points[1], (HomogeneousPoint{2, 4, 6, 2}));
}

// Members in any order, unknown ones dropped, array forms at every level,
// integers for floats.
TEST(ModelJsonGeometry, AcceptedFormsOfOneValue) {
    const Curve circle = Circle{kWorld, 2.0};
    const std::string frame(kWorldFrameText);
    // The second text is the array form throughout: the outer array is the circle (plane, radius),
    // the next the plane with its one member, the next the frame (origin and three axes), and the
    // innermost the vectors. It is wrapped in std::string so that the list has a single element
    // type.
    for (const std::string& text : {
             R"({"Circle":{"radius":2,"plane":{"frame":)" + frame + R"(},"note":[1,{"a":null}]}})",
             std::string(R"({"Circle":[[[[0,0,0],[1,0,0],[0,1,0],[0,0,1]]],2]})"),
             R"( { "Circle" : { "plane" : [ )" + frame + R"( ] , "radius" : 2.0 } } )",
         }) {
        SCOPED_TRACE(text);
        Curve back;
        EXPECT_EQ(read_outcome(text, back, model_json::read_curve_value), "ok");
        EXPECT_EQ(back, circle);
        // Writing the value again gives the canonical text whatever form was read, so a radius
        // given as 2 comes out as 2.0.
        EXPECT_EQ(curve_text(back), curve_text(circle));
    }
}

// A frame must be right-handed and orthonormal: the operations that rebuild a
// frame from two of its axes (an ellipse's reversal, the NURBS forms of circles
// and tori, extrusion walls) stop on any other. The refusal is reported at the
// frame record's closing bracket, wherever the frame stands.
TEST(ModelJsonGeometry, FramesAreCheckedWhenTheyClose) {
    // Several frames break more than one rule, which pins the order of the checks. The first has
    // axes of length 2 and 3 that are not perpendicular either, and its length is what gets
    // reported. A zero axis is called zero and not "not of unit length", and an axis of length
    // 1e-10 already counts as zero. Parallel axes are named as such even though they also fail the
    // perpendicular test.
    const struct {
        const char* frame;
        const char* message;
    } cases[] = {
        {R"({"origin":[1,0,0],"x_dir":[2,0,0],"y_dir":[1,1,0],"z_dir":[0,0,-3]})",
         "frame direction is not of unit length"},
        {R"({"origin":[0,0,0],"x_dir":[1,0,0],"y_dir":[0,1.000001,0],"z_dir":[0,0,1]})",
         "frame direction is not of unit length"},
        {R"({"origin":[0,0,0],"x_dir":[1e200,0,0],"y_dir":[0,1,0],"z_dir":[0,0,1]})",
         "frame direction is not of unit length"},
        {R"({"origin":[0,0,0],"x_dir":[1,0,0],"y_dir":[0.6,0.8,0],"z_dir":[0,0,1]})",
         "frame directions are not perpendicular"},
        {R"({"origin":[0,0,0],"x_dir":[1,0,0],"y_dir":[0.000001,1,0],"z_dir":[0,0,1]})",
         "frame directions are not perpendicular"},
        {R"({"origin":[0,0,0],"x_dir":[1,0,0],"y_dir":[0,1,0],"z_dir":[0,0,-1]})",
         "frame directions are not right-handed"},
        {R"([[0,0,0],[0,1,0],[1,0,0],[0,0,1]])", "frame directions are not right-handed"},
        {R"({"origin":[0,0,0],"x_dir":[1,0,0],"y_dir":[0,0,0],"z_dir":[0,0,1]})", "frame direction is zero"},
        {R"({"origin":[0,0,0],"x_dir":[1,0,0],"y_dir":[0,1,0],"z_dir":[0,0,1e-10]})", "frame direction is zero"},
        {R"({"origin":[0,0,0],"x_dir":[1,0,0],"y_dir":[-1,0,0],"z_dir":[0,0,1]})", "frame directions are parallel"},
        {R"({"origin":[0,0,0],"x_dir":[1,0,0],"y_dir":[0,1,0],"z_dir":[0,1,0]})", "frame directions are parallel"},
    };
    // The records that hold a frame, as the text before it and after it.
    const struct {
        const char* before;
        const char* after;
        // Chooses which reader gets the text, since curves and surfaces have separate sets of
        // tags.
        bool surface;
    } holders[] = {
        {R"({"Circle":{"plane":{"frame":)", R"(},"radius":2}})", false},
        {R"({"Ellipse":[)", R"(,3,1]})", false},
        {R"({"Helix":{"radius":1,"frame":)", R"(,"pitch":0.5}})", false},
        {R"({"Plane":[)", R"(]})", true},
        {R"({"Torus":{"frame":)", R"(,"major_radius":3,"minor_radius":1}})", true},
    };
    for (const auto& h : holders) {
        for (const auto& c : cases) {
            const std::string text = std::string(h.before) + c.frame + h.after;
            SCOPED_TRACE(text);
            // The length of the text up to and including the frame is the column of the frame's
            // last byte. For {"Plane":[ with the array frame that is 10 + 33 = 43. What follows
            // the frame does not matter, as reading stops there.
            const std::string expected =
                std::string(c.message) + " at column " + std::to_string(std::string_view(h.before).size() +
                                                                        std::string_view(c.frame).size());
            if (h.surface) {
                Surface out;
                EXPECT_EQ(read_outcome(text, out, model_json::read_surface_value), expected);
            } else {
                Curve out;
                EXPECT_EQ(read_outcome(text, out, model_json::read_curve_value), expected);
            }
        }
    }
}

// Frames the constructors accept, off square by up to their own bound or moved
// by many rigid motions, load. One square to rounding keeps its text; one off
// square by more is made square as it loads, so that its moved copies load
// too (a frame 1e-9 off square, turned, once ended just beyond the bound and
// its copy's text was refused).
TEST(ModelJsonGeometry, FramesTheKernelBuildsLoadBack) {
    // The first entry is given axes with a dot product of 9.9e-10, just inside a bound of 1e-9. In
    // the second the two small components cancel, so its axes are square although tilted. The next
    // two pass axes that are not of unit length, and the last skips the constructors altogether.
    std::vector<Frame> frames = {
        *Frame::try_new({1, 2, 3}, {1, 0, 0}, {9.9e-10, 1, 0}),
        *Frame::try_new({0, 0, 0}, {1, 1e-9, 0}, {-1e-9, 1, 0}),
        *Frame::try_from_xz({0, 0, 0}, {3, 4, 0}, {-4e-9, 3e-9, 7}),
        *Frame::try_from_yz({-5, 0.1, 1e9}, {0.1, 0.2, 0.3}, {0.3, 0.2, -0.23333333333333334}),
        Frame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    };
    // A copy, so that the frame in the list keeps its own values while this one goes through 1000
    // turns and collects their rounding errors.
    Frame moved = frames[2];
    const Rigid turn = Rigid::rotation_about(Axis{{1, 0, 0}, unit_vector({1, 2, 3})}, 0.7);
    for (int i = 0; i < 1000; ++i) moved = moved.transformed(turn);
    frames.push_back(moved);
    // The largest departure from an orthonormal frame: the three dot products and the three
    // differences of length from 1. A perfect frame gives 0. Handedness is not measured, so a
    // mirrored frame would give 0 too.
    auto off_square = [](const Frame& f) {
        return std::max({std::fabs(f.x_dir.dot(f.y_dir)), std::fabs(f.x_dir.dot(f.z_dir)),
                         std::fabs(f.y_dir.dot(f.z_dir)), std::fabs(f.x_dir.length() - 1.0),
                         std::fabs(f.y_dir.length() - 1.0), std::fabs(f.z_dir.length() - 1.0)});
    };
    for (const Frame& frame : frames) {
        const std::string text = surface_text(Cylinder{frame, 1.0});
        SCOPED_TRACE(text);
        Surface back;
        // An ASSERT because the next line dereferences get_if, which needs a cylinder to be there.
        ASSERT_EQ(read_outcome(text, back, model_json::read_surface_value), "ok");
        // A reference into back, used until the end of the loop body. Later reads therefore go
        // into variables of their own and back must not be read into again.
        const Frame& loaded = back.get_if<Cylinder>()->frame;
        EXPECT_LE(off_square(loaded), 1e-12);
        // Only a frame already square to 1e-12 has to keep its text byte for byte. One that is
        // further off is adjusted on loading, so its text may change once, and the second load
        // below shows that it then stays the same.
        if (off_square(frame) <= 1e-12) {
            EXPECT_EQ(surface_text(back), text);
        }
        // Within rounding of the written frame, and the loaded text is stable.
        EXPECT_LE((loaded.x_dir - frame.x_dir).length() + (loaded.y_dir - frame.y_dir).length(), 4e-9);
        Surface again;
        ASSERT_EQ(read_outcome(surface_text(back), again, model_json::read_surface_value), "ok");
        EXPECT_EQ(surface_text(again), surface_text(back));
        // Every conversion that rebuilds a frame from two axes accepts it.
        EXPECT_TRUE(back.get_if<Cylinder>()->to_nurbs());
        // reversed() could hand back another kind of curve, so the test also asks that the result
        // is still an ellipse.
        EXPECT_TRUE(Curve(Ellipse{loaded, 2.0, 1.0}).reversed().is<Ellipse>());
        // The extra parentheses keep the commas in the braces of the torus from being read as
        // separators of macro arguments.
        EXPECT_TRUE((Torus{loaded, 3.0, 1.0}.patch_to_nurbs(0.0, 1.0, 0.0, 1.0)));
        // A loaded frame turned many times still loads.
        Frame turned = loaded;
        // Starts from the loaded frame and not the original, which shows that loading leaves
        // enough room under the bound for another 1000 turns of rounding.
        for (int i = 0; i < 1000; ++i) turned = turned.transformed(turn);
        Surface turned_back;
        EXPECT_EQ(read_outcome(surface_text(Cylinder{turned, 1.0}), turned_back, model_json::read_surface_value), "ok");
    }
}

// Surfaces and lines whose points or normals would not be numbers are refused
// when their record closes, at its closing bracket.
TEST(ModelJsonGeometry, DegenerateAnalyticRecordsAreRefused) {
    const std::string frame(kWorldFrameText);
    // The last three entries measure the distance of the origin against the radius. For the torus
    // it is the minor radius that counts: 1e9 / 1e-4 = 1e13 is over the limit of 1e12, while its
    // major radius of 2 would give only 5e8.
    const struct {
        std::string text;
        bool surface;
        const char* message;
    } cases[] = {
        {R"({"Cylinder":{"frame":)" + frame + R"(,"radius":0}})", true, "cylinder radius is not positive"},
        {R"({"Cylinder":{"frame":)" + frame + R"(,"radius":-1}})", true, "cylinder radius is not positive"},
        {R"({"Sphere":{"frame":)" + frame + R"(,"radius":0.0}})", true, "sphere radius is not positive"},
        {R"({"Torus":{"frame":)" + frame + R"(,"major_radius":1,"minor_radius":1}})", true,
         "torus minor radius is not below its major radius"},
        {R"({"Torus":{"frame":)" + frame + R"(,"major_radius":1,"minor_radius":2}})", true,
         "torus minor radius is not below its major radius"},
        {R"({"Torus":{"frame":)" + frame + R"(,"major_radius":3,"minor_radius":0}})", true,
         "torus minor radius is not positive"},
        {R"({"Line":{"axis":{"origin":[0,0,0],"direction":[0,0,0]},"scale":1}})", false, "line direction is zero"},
        {R"({"Line":[[[0,0,0],[0,1e-200,0]],1]})", false, "line direction is zero"},
        // Past a distance of 1e12 radii a point on the surface keeps too few
        // digits for its normal: a face on it meshed into NaN normals.
        {R"({"Cylinder":{"frame":{"origin":[18446744073709551616,0,0],"x_dir":[1,0,0],"y_dir":[0,1,0],)"
         R"("z_dir":[0,0,1]},"radius":1}})",
         true, "cylinder radius is too small for its position"},
        {R"({"Sphere":[[[0,0,-2e12],[1,0,0],[0,1,0],[0,0,1]],1]})", true, "sphere radius is too small for its position"},
        {R"({"Torus":[[[0,0,1e9],[1,0,0],[0,1,0],[0,0,1]],2,1e-4]})", true,
         "torus minor radius is too small for its position"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The record closes one byte before the tagged value does.
        const std::string expected = std::string(c.message) + " at column " + std::to_string(c.text.size() - 1);
        if (c.surface) {
            Surface out;
            EXPECT_EQ(read_outcome(c.text, out, model_json::read_surface_value), expected);
        } else {
            Curve out;
            EXPECT_EQ(read_outcome(c.text, out, model_json::read_curve_value), expected);
        }
    }
    // The nearest sound ones load.
    for (const std::string& text : {R"({"Torus":{"frame":)" + frame + R"(,"major_radius":1,"minor_radius":0.999}})",
                                   std::string(R"({"Sphere":[[[0,0,-1e12],[1,0,0],[0,1,0],[0,0,1]],1]})")}) {
        Surface out;
        EXPECT_EQ(read_outcome(text, out, model_json::read_surface_value), "ok") << text;
    }
}

// Errors of shape and type, as opposed to values that are well formed but geometrically
// impossible. The position depends on the error: a missing field is reported at the closing
// bracket of the record that lacks it, an unknown tag at the tag's closing quote, and a wrong
// scalar at its last byte. A second tag in one value fails at the comma before it.
TEST(ModelJsonGeometry, RefusedCurvesAndSurfaces) {
    const std::string frame(kWorldFrameText);
    const struct {
        std::string text;
        bool surface;
        // The complete outcome with its column. For arrays of the wrong size, the number in the
        // message is how many elements were taken: [1,2] gives 2 at its closing bracket, and
        // [1,2,3,4] gives 3 at the surplus fourth element. The last entry's column is 21 bytes
        // before the frame, 90 of frame, 10 for the radius key and 4 for null, 125 in all.
        const char* outcome;
    } cases[] = {
        {R"({"Circle":{"plane":{"origin":[0,0,0],"x_dir":[1,0,0],"y_dir":[0,1,0],"z_dir":[0,0,1]},"radius":2}})", false,
         "missing field `frame` at column 85"},
        {R"("Helix")", false, "invalid type: unit variant, expected newtype variant at column 7"},
        {R"({"Parabola":{}})", false,
         "unknown variant `Parabola`, expected one of `Line`, `Circle`, `Ellipse`, `Helix`, `Nurbs` at column 11"},
        {R"({"RuledSurface":{}})", true,
         "unknown variant `RuledSurface`, expected one of `Plane`, `Cylinder`, `Sphere`, `Cone`, `Torus`, `Ruled`, "
         "`Revolution`, `Nurbs` at column 15"},
        {R"(["Line",{}])", false, "expected value at column 1"},
        {R"({"Line":[[[0,0,0],[1,0,0]],1],"Circle":[[[0,0,0],[1,0,0],[0,1,0],[0,0,1]],1]})", false,
         "expected value at column 30"},
        {R"({})", false, "expected value at column 2"},
        {R"({"Line":5})", false, "invalid type: integer `5`, expected struct Line at column 9"},
        {R"({"Line":[[[1,2],[1,0,0]],1]})", false, "invalid length 2, expected a matrix array at column 15"},
        {R"({"Line":[[[1,2,3,4],[1,0,0]],1]})", false, "invalid length 3, expected a matrix array at column 18"},
        {R"({"Line":[{"origin":{},"direction":[1,0,0]},1]})", false,
         "invalid type: map, expected a matrix array at column 20"},
        {R"({"Nurbs":[1,[[0,0,0,1,5],[1,0,0,1]],[0,0,1,1]]})", false,
         "invalid length 4, expected a matrix array at column 23"},
        {R"({"Nurbs":{"degree":-1,"control_points":[],"knots":[]}})", false,
         "invalid value: integer `-1`, expected u64 at column 21"},
        {R"({"Nurbs":{"degree":2.0,"control_points":[],"knots":[]}})", false,
         "invalid type: floating point `2.0`, expected u64 at column 22"},
        {R"({"Cylinder":{"frame":)" + frame + R"(,"radius":null}})", true,
         "invalid type: null, expected f64 at column 125"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.surface) {
            Surface out;
            EXPECT_EQ(read_outcome(c.text, out, model_json::read_surface_value), c.outcome);
        } else {
            Curve out;
            EXPECT_EQ(read_outcome(c.text, out, model_json::read_curve_value), c.outcome);
        }
    }
}

// A NURBS record must pass its constructors when it closes: no evaluator may
// meet a degree of 0 or 2^64 - 1, knots out of order or counts that do not
// match. The refusal is the NURBS error's text at the record's closing bracket.
TEST(ModelJsonGeometry, NurbsRecordsAreCheckedWhenTheyClose) {
    // In the pole case the weights are 1, -1, 1, and at parameter 0.5 they sum to 0.25 - 0.5 +
    // 0.25 = 0. The huge degree shows that the expected knot count stops at the largest 64-bit
    // value, where plain wrapping would give 1. The net with nu 0 and a huge nv has a product of
    // 0, which agrees with its empty point list, so it is refused for being empty and not for its
    // dimensions.
    const struct {
        const char* text;
        int kind;  // 0 curve, 1 surface, 2 pcurve
        const char* message;
    } cases[] = {
        {R"({"Nurbs":{"degree":0,"control_points":[[0,0,0,1]],"knots":[0,1]}})", 0, "NURBS degree must be >= 1"},
        {R"({"Nurbs":{"degree":3,"control_points":[[0,0,0,1],[1,0,0,1],[2,0,0,1],[3,0,0,1]],"knots":[0,0,0,1,1]}})",
         0, "knot count mismatch: expected 8 (= n + p + 1), got 5"},
        {R"({"Nurbs":{"degree":1,"control_points":[[0,0,0,1],[1,0,0,1]],"knots":[0,1,0,1]}})", 0,
         "knot vector must be non-decreasing"},
        {R"({"Nurbs":{"degree":1,"control_points":[],"knots":[]}})", 0, "knot vector is empty"},
        // A weight through zero puts a pole on the curve, where its points are no numbers.
        {R"({"Nurbs":{"degree":2,"control_points":[[0,0,0,1],[0.5,-0.25,0,-1],[1,0,0,1]],"knots":[0,0,0,1,1,1]}})", 0,
         "NURBS weights must be positive"},
        {R"({"Nurbs":{"degree_u":1,"degree_v":1,"control_points":{"points":[[0,0,0,1],[1,0,0,0],[0,1,0,1],)"
         R"([1,1,0,1]],"nu":2,"nv":2},"knots_u":[0,0,1,1],"knots_v":[0,0,1,1]}})",
         1, "NURBS weights must be positive"},
        {R"({"curve":{"Nurbs":{"degree":1,"control_points":[[0,0,1],[1,0,-2]],"knots":[0,0,1,1],)"
         R"("interpolation_parameters":[]}},"interval":[0,1]})",
         2, "NURBS weights must be positive"},
        {R"({"Nurbs":{"degree":18446744073709551615,"control_points":[[0,0,0,1]],"knots":[0,1]}})", 0,
         "knot count mismatch: expected 18446744073709551615 (= n + p + 1), got 2"},
        {R"({"Nurbs":{"degree_u":0,"degree_v":1,"control_points":{"points":[],"nu":0,"nv":0},"knots_u":[0],"knots_v":[0]}})",
         1, "NURBS degree must be >= 1"},
        {R"({"Nurbs":{"degree_u":1,"degree_v":1,"control_points":{"points":[[0,0,0,1]],"nu":2,"nv":2},)"
         R"("knots_u":[0,0,1,1],"knots_v":[0,0,1,1]}})",
         1, "control net dimension mismatch: expected 4 entries, got 1"},
        {R"({"Nurbs":{"degree_u":1,"degree_v":1,"control_points":{"points":[],"nu":0,"nv":18446744073709551615},)"
         R"("knots_u":[0,0,1,1],"knots_v":[0,0,1,1]}})",
         1, "control polygon is empty"},
        {R"({"curve":{"Nurbs":{"degree":3,"control_points":[[0,0,1],[1,0,1],[2,0,1],[3,0,1]],"knots":[0,0,0,1,1],)"
         R"("interpolation_parameters":[]}},"interval":[0,1]})",
         2, "knot count mismatch: expected 8 (= n + p + 1), got 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The reader is used directly here, as the three kinds need different output types and the
        // message and offset are compared separately.
        JsonReader reader(c.text);
        Curve curve;
        Surface surface;
        // Starts with a default line and interval that only serve as something to read into.
        TrimmedCurve2 pcurve{Line2{}, {}};
        const bool read = c.kind == 0   ? model_json::read_curve_value(reader, curve)
                          : c.kind == 1 ? model_json::read_surface_value(reader, surface)
                                        : model_json::read_pcurve(reader, pcurve);
        // Stops the test before error() is consulted on a reader that did not fail.
        ASSERT_FALSE(read);
        EXPECT_EQ(reader.error().message, c.message);
        // At the record's own closing bracket, before the tag's brace.
        const std::string_view text = c.text;
        // In a pcurve the NURBS record is followed by the interval, so its end has to be searched
        // for. The first "]}}" closes the interpolation parameters, the record and the tag. Its
        // index counts from 0, so adding 2 gives the column, counted from 1, of the record's
        // brace.
        const std::size_t record_end = c.kind == 2 ? text.find("]}}") + 2 : text.size() - 1;
        EXPECT_EQ(reader.error().offset, record_end);
    }
}

// Pcurves: the trimmed curve's record, its interval (a reversed one too) and
// the four 2D kinds.
TEST(ModelJsonGeometry, PcurvesReadBackEqual) {
    const auto knots = *KnotVector::try_new({0.0, 0.0, 0.0, 1.0, 1.0, 1.0});
    // 2D control points are homogeneous as well, with the weight third, and 3 points of degree 2
    // need 3 + 2 + 1 = 6 knots. It is not const because its interpolation parameters are filled in
    // after the table has taken its copy.
    NurbsCurve2 nurbs = *NurbsCurve2::try_new(2, {{0, 0, 1}, {2, 4, 2}, {1, 0, 1}}, knots);
    // The interval is kept as given: the circle's runs from 1 down to 0, and the ellipse's ends at
    // 6.5, beyond a full turn of about 6.283. An empty list of interpolation parameters is still
    // written, as [].
    const struct {
        TrimmedCurve2 pcurve;
        const char* text;
    } cases[] = {
        {{Line2{{0, 0}, {1, 0}, 2.0}, {0.0, 1.0}},
         R"({"curve":{"Line":{"origin":[0.0,0.0],"direction":[1.0,0.0],"scale":2.0}},"interval":{"start":0.0,"end":1.0}})"},
        {{Circle2{{1, 1}, {1, 0}, {0, 1}, 0.5}, {1.0, 0.0}},
         R"({"curve":{"Circle":{"center":[1.0,1.0],"x_dir":[1.0,0.0],"y_dir":[0.0,1.0],"radius":0.5}},)"
         R"("interval":{"start":1.0,"end":0.0}})"},
        {{Ellipse2{{0, 0}, {0, 1}, {-1, 0}, 2.0, 1.0}, {0.0, 6.5}},
         R"({"curve":{"Ellipse":{"center":[0.0,0.0],"x_dir":[0.0,1.0],"y_dir":[-1.0,0.0],"major_radius":2.0,)"
         R"("minor_radius":1.0}},"interval":{"start":0.0,"end":6.5}})"},
        {{nurbs, {0.0, 1.0}},
         R"({"curve":{"Nurbs":{"degree":2,"control_points":[[0.0,0.0,1.0],[2.0,4.0,2.0],[1.0,0.0,1.0]],)"
         R"("knots":[0.0,0.0,0.0,1.0,1.0,1.0],"interpolation_parameters":[]}},"interval":{"start":0.0,"end":1.0}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(pcurve_text(c.pcurve), c.text);
        TrimmedCurve2 back{Line2{}, {}};
        EXPECT_EQ(read_outcome(c.text, back, model_json::read_pcurve), "ok");
        EXPECT_EQ(back, c.pcurve);
    }
    // The table covers only an empty list, so this round trip carries a filled one. It must come
    // after the table, whose expected text has the list empty.
    nurbs.interpolation_parameters = {0.0, 0.5, 1.0};
    TrimmedCurve2 back{Line2{}, {}};
    EXPECT_EQ(read_outcome(pcurve_text({nurbs, {0.0, 1.0}}), back, model_json::read_pcurve), "ok");
    EXPECT_EQ(back.curve.get_if<NurbsCurve2>()->interpolation_parameters, nurbs.interpolation_parameters);
}

// The same leniency and the same errors as for 3D curves, applied to a record that holds both a
// curve and an interval. 2D vectors take exactly two numbers, so a third is refused where it
// stands. The interpolation parameters may be an empty list but may not be left out, and a missing
// interval is noticed only when the outer record closes.
TEST(ModelJsonGeometry, PcurveForms) {
    const struct {
        const char* text;
        const char* outcome;
    } cases[] = {
        {R"({"curve":{"Circle":[[0,0],[1,0],[0,1],1]},"interval":{"start":0,"end":1,"note":true}})", "ok"},
        {R"([{"Line":[[0,0],[1,0],1]},[0,1]])", "ok"},
        {R"({"curve":{"Circle":{"center":[1,2,3],"x_dir":[1,0],"y_dir":[0,1],"radius":1}},"interval":[0,1]})",
         "invalid length 2, expected a matrix array at column 35"},
        {R"({"curve":{"Circle":{"center":[1],"x_dir":[1,0],"y_dir":[0,1],"radius":1}},"interval":[0,1]})",
         "invalid length 1, expected a matrix array at column 32"},
        {R"({"curve":"Line","interval":[0,1]})", "invalid type: unit variant, expected newtype variant at column 15"},
        {R"({"curve":{"Parabola":[]},"interval":[0,1]})",
         "unknown variant `Parabola`, expected one of `Line`, `Circle`, `Ellipse`, `Nurbs` at column 20"},
        {R"({"curve":{"Circle":[[0,0],[1,0],[0,1],null]},"interval":[0,1]})",
         "invalid type: null, expected f64 at column 42"},
        {R"({"curve":{"Nurbs":{"degree":1,"control_points":[[0,0,1],[1,0,1]],"knots":[0,0,1,1]}},"interval":[0,1]})",
         "missing field `interpolation_parameters` at column 83"},
        {R"({"curve":{"Line":[[0,0],[1,0],1]},"interval":7})", "invalid type: integer `7`, expected struct Interval at column 46"},
        {R"({"curve":{"Line":[[0,0],[1,0],1]}})", "missing field `interval` at column 34"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TrimmedCurve2 out{Line2{}, {}};
        EXPECT_EQ(read_outcome(c.text, out, model_json::read_pcurve), c.outcome);
    }
}

}  // namespace
}  // namespace tolm::testing
