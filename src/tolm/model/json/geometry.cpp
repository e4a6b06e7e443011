// Geometry values of the model JSON: points and vectors as number arrays,
// Frame, Axis and Plane records, the tagged 3D curve and surface values, the
// NURBS records, and the pcurves of faces (TrimmedCurve2, Interval, the tagged
// 2D curve). Axes are taken as written; a frame must be right-handed and
// orthonormal, a NURBS record must pass its constructors, a line must have a
// direction, cylinders and spheres a positive radius and a torus a tube that
// keeps off its axis, when the record closes, so that no operation meets a
// frame it cannot rebuild, a surface whose normals are not numbers, or an
// evaluator that reads outside its points or knots.
#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>

#include "tolm/model/json/codec.h"

namespace tolm::model_json {
namespace {

using text::RecordShape;
using text::TagCarries;

// --- Shapes: member names in written order, which is also the element order
// of the array form. ---

constexpr std::string_view kFrameMembers[] = {"origin", "x_dir", "y_dir", "z_dir"};
// The last field has bit i set when member i must be present: all_members(4) is 0b1111, so a frame
// lacking any of its four members is refused. A read_record callback gets the member's place in
// this list as its index, so reordering the names means reordering the cases of the reader that
// uses the shape.
constexpr RecordShape kFrameShape{"struct Frame", "struct Frame with 4 elements", kFrameMembers, all_members(4)};
constexpr std::string_view kAxisMembers[] = {"origin", "direction"};
constexpr RecordShape kAxisShape{"struct Axis", "struct Axis with 2 elements", kAxisMembers, all_members(2)};
constexpr std::string_view kPlaneMembers[] = {"frame"};
constexpr RecordShape kPlaneShape{"struct Plane", "struct Plane with 1 element", kPlaneMembers, all_members(1)};

// The place of a name here is the tag that begin_tagged hands to read_curve_kind, which switches
// on the bare number: 0 is Line and 4, its default case, is Nurbs. A new kind needs a name here, a
// case there and an overload in CurveWriter that spells the same name.
constexpr std::string_view kCurveTags[] = {"Line", "Circle", "Ellipse", "Helix", "Nurbs"};
constexpr std::string_view kLineMembers[] = {"axis", "scale"};
constexpr RecordShape kLineShape{"struct Line", "struct Line with 2 elements", kLineMembers, all_members(2)};
// A circle's frame sits one record deeper than an ellipse's: "plane" holds a Plane record, which
// itself holds "frame". The reader therefore goes through read_plane here, where the ellipse calls
// read_frame directly.
constexpr std::string_view kCircleMembers[] = {"plane", "radius"};
constexpr RecordShape kCircleShape{"struct Circle", "struct Circle with 2 elements", kCircleMembers, all_members(2)};
constexpr std::string_view kEllipseMembers[] = {"frame", "major_radius", "minor_radius"};
constexpr RecordShape kEllipseShape{"struct Ellipse", "struct Ellipse with 3 elements", kEllipseMembers,
                                    all_members(3)};
constexpr std::string_view kHelixMembers[] = {"frame", "radius", "pitch"};
constexpr RecordShape kHelixShape{"struct Helix", "struct Helix with 3 elements", kHelixMembers, all_members(3)};
constexpr std::string_view kNurbsCurveMembers[] = {"degree", "control_points", "knots"};
constexpr RecordShape kNurbsCurveShape{"struct NurbsCurve", "struct NurbsCurve with 3 elements", kNurbsCurveMembers,
                                       all_members(3)};

// As with the curve tags, read_surface_kind switches on the place in this list, 0 for Plane up to
// 7 for Nurbs, and SurfaceWriter spells the same names in its literals. The two have to change
// together or written text stops loading.
constexpr std::string_view kSurfaceTags[] = {"Plane", "Cylinder", "Sphere", "Cone",
                                             "Torus", "Ruled",    "Revolution", "Nurbs"};
// Cylinder and sphere have the same two members and share this list; they differ in the struct
// name their shapes give in error messages.
constexpr std::string_view kRoundMembers[] = {"frame", "radius"};
constexpr RecordShape kCylinderShape{"struct Cylinder", "struct Cylinder with 2 elements", kRoundMembers,
                                     all_members(2)};
constexpr RecordShape kSphereShape{"struct Sphere", "struct Sphere with 2 elements", kRoundMembers, all_members(2)};
constexpr std::string_view kConeMembers[] = {"frame", "reference_radius", "half_angle"};
constexpr RecordShape kConeShape{"struct Cone", "struct Cone with 3 elements", kConeMembers, all_members(3)};
constexpr std::string_view kTorusMembers[] = {"frame", "major_radius", "minor_radius"};
constexpr RecordShape kTorusShape{"struct Torus", "struct Torus with 3 elements", kTorusMembers, all_members(3)};
constexpr std::string_view kRuledMembers[] = {"curve", "direction"};
constexpr RecordShape kRuledShape{"struct RuledSurface", "struct RuledSurface with 2 elements", kRuledMembers,
                                  all_members(2)};
constexpr std::string_view kRevolutionMembers[] = {"curve", "axis"};
constexpr RecordShape kRevolutionShape{"struct SurfaceOfRevolution", "struct SurfaceOfRevolution with 2 elements",
                                       kRevolutionMembers, all_members(2)};
constexpr std::string_view kNurbsSurfaceMembers[] = {"degree_u", "degree_v", "control_points", "knots_u", "knots_v"};
constexpr RecordShape kNurbsSurfaceShape{"struct NurbsSurface", "struct NurbsSurface with 5 elements",
                                         kNurbsSurfaceMembers, all_members(5)};
// The net is a record of its own inside the surface's "control_points" member: a flat list of
// points with the two counts nu and nv beside it, not an array of rows.
constexpr std::string_view kControlNetMembers[] = {"points", "nu", "nv"};
constexpr RecordShape kControlNetShape{"struct ControlNet", "struct ControlNet with 3 elements", kControlNetMembers,
                                       all_members(3)};

constexpr std::string_view kPcurveMembers[] = {"curve", "interval"};
constexpr RecordShape kPcurveShape{"struct TrimmedCurve2", "struct TrimmedCurve2 with 2 elements", kPcurveMembers,
                                   all_members(2)};
constexpr std::string_view kIntervalMembers[] = {"start", "end"};
constexpr RecordShape kIntervalShape{"struct Interval", "struct Interval with 2 elements", kIntervalMembers,
                                     all_members(2)};
// There is no Helix among the 2D kinds, so Nurbs is tag 3 here but tag 4 in kCurveTags. The two
// numberings must not be mixed.
constexpr std::string_view kCurve2Tags[] = {"Line", "Circle", "Ellipse", "Nurbs"};
constexpr std::string_view kLine2Members[] = {"origin", "direction", "scale"};
constexpr RecordShape kLine2Shape{"struct Line2", "struct Line2 with 3 elements", kLine2Members, all_members(3)};
constexpr std::string_view kCircle2Members[] = {"center", "x_dir", "y_dir", "radius"};
constexpr RecordShape kCircle2Shape{"struct Circle2", "struct Circle2 with 4 elements", kCircle2Members,
                                    all_members(4)};
constexpr std::string_view kEllipse2Members[] = {"center", "x_dir", "y_dir", "major_radius", "minor_radius"};
constexpr RecordShape kEllipse2Shape{"struct Ellipse2", "struct Ellipse2 with 5 elements", kEllipse2Members,
                                     all_members(5)};
// "interpolation_parameters" is required like the rest. A curve that has none is still written
// with an empty array, which keeps the record readable.
constexpr std::string_view kNurbsCurve2Members[] = {"degree", "control_points", "knots", "interpolation_parameters"};
constexpr RecordShape kNurbsCurve2Shape{"struct NurbsCurve2", "struct NurbsCurve2 with 4 elements",
                                        kNurbsCurve2Members, all_members(4)};

// --- Writing. ---

void write_numbers(std::initializer_list<double> values, JsonWriter& out) {
    // The values {1, 2, 3} become one bracketed list with commas between them and no spaces, the
    // form the quick reads look for. A NaN or an infinity is not reported here: serialize_model
    // asks the writer at the very end whether it met one, and then drops the whole text.
    out.raw('[');
    bool first = true;
    for (double v : values) {
        if (!first) out.raw(',');
        first = false;
        out.number(v);
    }
    out.raw(']');
}

void write_point2(const Point2& p, JsonWriter& out) { write_numbers({p.x, p.y}, out); }
void write_vector2(const Vector2& v, JsonWriter& out) { write_numbers({v.x, v.y}, out); }

// Also writes the interpolation parameters of a 2D NURBS curve, which are a plain list of numbers
// too. An empty span gives an empty array, which read_float_list reads back as an empty vector.
void write_knots(std::span<const double> knots, JsonWriter& out) {
    out.raw('[');
    for (std::size_t i = 0; i < knots.size(); ++i) {
        if (i != 0) out.raw(',');
        out.number(knots[i]);
    }
    out.raw(']');
}

// Each point is four numbers in the order x, y, z, w, exactly as stored. read_control_points
// rebuilds the point by position, so the order here and there must agree.
void write_control_points(std::span<const HomogeneousPoint> points, JsonWriter& out) {
    out.raw('[');
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i != 0) out.raw(',');
        write_numbers({points[i].x, points[i].y, points[i].z, points[i].w}, out);
    }
    out.raw(']');
}

// These literals and their order are matched character for character by quick_frame. A changed
// name, order or added space would still load through the general steps of read_frame, but every
// frame would then be read twice: once in vain and once member by member.
void write_frame(const Frame& f, JsonWriter& out) {
    out.raw("{\"origin\":");
    write_point(f.origin, out);
    out.raw(",\"x_dir\":");
    write_vector(f.x_dir, out);
    out.raw(",\"y_dir\":");
    write_vector(f.y_dir, out);
    out.raw(",\"z_dir\":");
    write_vector(f.z_dir, out);
    out.raw('}');
}

// A float member after the first: ,"name":value.
void write_number_member(std::string_view name, double value, JsonWriter& out) {
    out.raw(',');
    out.member_name(name);
    out.number(value);
}

// Each overload opens two braces, one for the tagged object and one for the record inside it, and
// leaves both open; write_curve_member closes them after the visit. A new overload must end in the
// same state or the document's braces no longer balance.
struct CurveWriter {
    JsonWriter& out;
    void operator()(const Line& line) const {
        out.raw("{\"Line\":{");
        write_axis_member(line.axis, out, true);
        write_number_member("scale", line.scale, out);
    }
    void operator()(const Circle& circle) const {
        // Three braces are opened here because of the extra Plane record. The one around "frame"
        // is closed just below, before the radius, so that the usual two are left for the caller.
        out.raw("{\"Circle\":{\"plane\":{");
        write_frame_member(circle.plane, out, true);
        out.raw('}');
        write_number_member("radius", circle.radius, out);
    }
    void operator()(const Ellipse& ellipse) const {
        out.raw("{\"Ellipse\":{");
        write_frame_member(ellipse.frame, out, true);
        write_number_member("major_radius", ellipse.major_radius, out);
        write_number_member("minor_radius", ellipse.minor_radius, out);
    }
    void operator()(const Helix& helix) const {
        out.raw("{\"Helix\":{");
        write_frame_member(helix.frame, out, true);
        write_number_member("radius", helix.radius, out);
        write_number_member("pitch", helix.pitch, out);
    }
    void operator()(const NurbsCurve& nurbs) const {
        out.raw("{\"Nurbs\":{\"degree\":");
        out.unsigned_integer(nurbs.degree);
        out.raw(",\"control_points\":");
        write_control_points(nurbs.control_points, out);
        out.raw(",\"knots\":");
        write_knots(nurbs.knots.values(), out);
    }
};

// The same contract as CurveWriter: the tagged object and the record inside it are left open, and
// write_surface_value closes both.
struct SurfaceWriter {
    JsonWriter& out;
    void operator()(const Plane& plane) const {
        out.raw("{\"Plane\":{");
        write_frame_member(plane.frame, out, true);
    }
    void operator()(const Cylinder& cylinder) const {
        out.raw("{\"Cylinder\":{");
        write_frame_member(cylinder.frame, out, true);
        write_number_member("radius", cylinder.radius, out);
    }
    void operator()(const Sphere& sphere) const {
        out.raw("{\"Sphere\":{");
        write_frame_member(sphere.frame, out, true);
        write_number_member("radius", sphere.radius, out);
    }
    void operator()(const Cone& cone) const {
        out.raw("{\"Cone\":{");
        write_frame_member(cone.frame, out, true);
        write_number_member("reference_radius", cone.reference_radius, out);
        write_number_member("half_angle", cone.half_angle, out);
    }
    void operator()(const Torus& torus) const {
        out.raw("{\"Torus\":{");
        write_frame_member(torus.frame, out, true);
        write_number_member("major_radius", torus.major_radius, out);
        write_number_member("minor_radius", torus.minor_radius, out);
    }
    void operator()(const RuledSurface& ruled) const {
        out.raw("{\"Ruled\":{");
        // The profile curve is a complete nested member. write_curve_member closes the curve's own
        // two braces, so the two that belong to the ruled surface are still open when the
        // direction follows.
        write_curve_member(ruled.curve, out, true);
        out.raw(",\"direction\":");
        write_vector(ruled.direction, out);
    }
    void operator()(const SurfaceOfRevolution& revolution) const {
        out.raw("{\"Revolution\":{");
        write_curve_member(revolution.curve, out, true);
        write_axis_member(revolution.axis, out, false);
    }
    void operator()(const NurbsSurface& nurbs) const {
        out.raw("{\"Nurbs\":{\"degree_u\":");
        out.unsigned_integer(nurbs.degree_u);
        out.raw(",\"degree_v\":");
        out.unsigned_integer(nurbs.degree_v);
        out.raw(",\"control_points\":{\"points\":");
        write_control_points(nurbs.control_points.points, out);
        out.raw(",\"nu\":");
        out.unsigned_integer(nurbs.control_points.nu);
        out.raw(",\"nv\":");
        out.unsigned_integer(nurbs.control_points.nv);
        // The leading brace ends the control net record, so the knot lists become members of the
        // surface and not of the net.
        out.raw("},\"knots_u\":");
        write_knots(nurbs.knots_u.values(), out);
        out.raw(",\"knots_v\":");
        write_knots(nurbs.knots_v.values(), out);
    }
};

// Leaves two braces open as the 3D writers do. Here write_pcurve closes them, in the same literal
// that starts the interval. The Line overload also has to stay in step with the text
// quick_line_pcurve expects.
struct Curve2Writer {
    JsonWriter& out;
    void operator()(const Line2& line) const {
        out.raw("{\"Line\":{\"origin\":");
        write_point2(line.origin, out);
        out.raw(",\"direction\":");
        write_vector2(line.direction, out);
        write_number_member("scale", line.scale, out);
    }
    void operator()(const Circle2& circle) const {
        out.raw("{\"Circle\":{\"center\":");
        write_point2(circle.center, out);
        out.raw(",\"x_dir\":");
        write_vector2(circle.x_dir, out);
        out.raw(",\"y_dir\":");
        write_vector2(circle.y_dir, out);
        write_number_member("radius", circle.radius, out);
    }
    void operator()(const Ellipse2& ellipse) const {
        out.raw("{\"Ellipse\":{\"center\":");
        write_point2(ellipse.center, out);
        out.raw(",\"x_dir\":");
        write_vector2(ellipse.x_dir, out);
        out.raw(",\"y_dir\":");
        write_vector2(ellipse.y_dir, out);
        write_number_member("major_radius", ellipse.major_radius, out);
        write_number_member("minor_radius", ellipse.minor_radius, out);
    }
    void operator()(const NurbsCurve2& nurbs) const {
        out.raw("{\"Nurbs\":{\"degree\":");
        out.unsigned_integer(nurbs.degree);
        out.raw(",\"control_points\":[");
        for (std::size_t i = 0; i < nurbs.control_points.size(); ++i) {
            if (i != 0) out.raw(',');
            const HomogeneousPoint2& p = nurbs.control_points[i];
            // A 2D control point takes three numbers, x, y and w, against four for a 3D one. The
            // weight is last in both.
            write_numbers({p.x, p.y, p.w}, out);
        }
        out.raw("],\"knots\":");
        write_knots(nurbs.knots.values(), out);
        out.raw(",\"interpolation_parameters\":");
        write_knots(nurbs.interpolation_parameters, out);
    }
};

// --- Reading. ---

bool read_point2(JsonReader& in, Point2& out) {
    // The numbers go into a local array first, so a failed read leaves the caller's point as it
    // was. The other fixed-size readers of points and vectors work the same way.
    std::array<double, 2> v{};
    if (!in.read_numbers(v, kExpectMatrix, kExpectF64)) return false;
    out = {v[0], v[1]};
    return true;
}

bool read_vector2(JsonReader& in, Vector2& out) {
    std::array<double, 2> v{};
    if (!in.read_numbers(v, kExpectMatrix, kExpectF64)) return false;
    out = {v[0], v[1]};
    return true;
}

// Appends to the vector without clearing it, so the caller has to pass an empty one. On a failure
// part way the numbers read so far stay in it, which does no harm as the callers drop their
// vectors when the read fails.
bool read_float_list(JsonReader& in, std::vector<double>& out) {
    return in.read_sequence(kExpectSequence, [&] {
        double v = 0.0;
        if (!in.read_f64(v, kExpectF64)) return false;
        out.push_back(v);
        return true;
    });
}

bool read_control_points(JsonReader& in, std::vector<HomogeneousPoint>& out) {
    return in.read_sequence(kExpectSequence, [&] {
        std::array<double, 4> v{};
        if (!in.read_numbers(v, kExpectMatrix, kExpectF64)) return false;
        // The weight is taken as it comes. It is tested later by refuse_non_positive_weight, once
        // the enclosing record has closed, so that the refusal is reported there.
        out.push_back({v[0], v[1], v[2], v[3]});
        return true;
    });
}

// Every frame the kernel builds is right-handed and orthonormal, and the
// operations that rebuild a frame from two of its axes (reversals, NURBS forms,
// the tube of a torus, walls and annuli) stop on one that is not. So a frame is
// checked when its record closes, and the first refusal is reported at the
// record's closing bracket. The bound on lengths and dot products is the frame
// constructors' own: a frame they accepted, written with shortest round-trip
// digits, loads again, and a loaded one passes their checks.
constexpr double kFrameTolerance = 1e-9;

// Why a frame is refused, or nothing.
std::optional<std::string> frame_refusal(const Frame& frame) {
    // The tests run from the coarsest to the finest: a usable direction, unit length, pairwise
    // perpendicularity, then handedness. Each relies on the ones before it, and a frame with
    // several faults is refused for the first one met.
    const Vector axes[] = {frame.x_dir, frame.y_dir, frame.z_dir};
    for (const Vector& axis : axes) {
        // Infinite and NaN components have no direction, as for the constructors.
        const bool finite = std::isfinite(axis.x) && std::isfinite(axis.y) && std::isfinite(axis.z);
        // The comparison is made on squares, so the limit is 1e-18: an axis of length 1e-10 has
        // the square 1e-20 and is refused as having no direction. This gives such an axis the
        // constructors' message instead of the one about unit length.
        if (!finite || !(axis.length_squared() > kFrameTolerance * kFrameTolerance)) {
            return to_string(FrameError::ZeroDirection);
        }
    }
    for (const Vector& axis : axes) {
        // Written as a negated "within bounds" test so that a length that is not a number is
        // refused too. An axis of length 1.000000002 is off by 2e-9, twice the bound, and is
        // refused; one off by 5e-10 passes.
        if (!(std::fabs(axis.length() - 1.0) <= kFrameTolerance)) return "frame direction is not of unit length";
    }
    // Each pair both as the constructors test it (on the normalised axes) and
    // as the unit-axis constructors do (on the axes as stored).
    const std::pair<Vector, Vector> pairs[] = {{axes[0], axes[1]}, {axes[0], axes[2]}, {axes[1], axes[2]}};
    for (const auto& [a, b] : pairs) {
        if (auto checked = Frame::try_new(frame.origin, a, b); !checked) return to_string(checked.error());
        if (!(std::fabs(a.dot(b)) <= kFrameTolerance)) return to_string(FrameError::NotPerpendicular);
    }
    // Unit and mutually perpendicular, z is ±(x × y): the sign tells the hand.
    if (!(frame.x_dir.cross(frame.y_dir).dot(frame.z_dir) > 0.0)) return "frame directions are not right-handed";
    return std::nullopt;
}

bool refuse_malformed_frame(JsonReader& in, const Frame& frame) {
    // The refusal becomes the reader's error, placed where the reader now stands, just after the
    // record. The true returned otherwise lets read_frame go on to square_up in the same chain of
    // conditions.
    if (auto refusal = frame_refusal(frame)) return in.fail(*std::move(refusal));
    return true;
}

// A frame off square by more than rounding, though within the constructors'
// bound, is made orthonormal as it loads: a rigid motion of a frame 1e-9 off
// square can leave it just beyond the bound, and then neither the moved copy's
// text nor the operations that rebuild its frame would accept it. Frames
// square to rounding, as the kernel builds them, keep their stored digits.
constexpr double kSquareToRounding = 1e-12;

// Unit axes, pairwise perpendicular, to rounding. NaN and infinite components
// fail it.
bool square_to_rounding(const Frame& frame) {
    const Vector axes[] = {frame.x_dir, frame.y_dir, frame.z_dir};
    bool square = true;
    for (const Vector& axis : axes) square = square && std::fabs(axis.length() - 1.0) <= kSquareToRounding;
    return square && std::fabs(axes[0].dot(axes[1])) <= kSquareToRounding &&
           std::fabs(axes[0].dot(axes[2])) <= kSquareToRounding &&
           std::fabs(axes[1].dot(axes[2])) <= kSquareToRounding;
}

// Expects a frame that frame_refusal has let through: the axis lengths are then near 1, so the
// divisions are sound, and the frame is right-handed, so the new z points the same way as the
// stored one. On a left-handed frame the cross product would turn z around.
void square_up(Frame& frame) {
    if (square_to_rounding(frame)) return;
    const Vector axes[] = {frame.x_dir, frame.y_dir, frame.z_dir};
    const Vector x = axes[0] / axes[0].length();
    // Keeps x's direction, takes from y its part along x and rebuilds z from both. With x = (1, 0,
    // 0) and y = (5e-10, 1, 0) the dot product is 5e-10, within 1e-9 but beyond 1e-12; removing x
    // · 5e-10 leaves y = (0, 1, 0), and z becomes (0, 0, 1).
    Vector y = axes[1] - x * axes[1].dot(x);
    y = y / y.length();
    frame.x_dir = x;
    frame.y_dir = y;
    frame.z_dir = x.cross(y);
}

// A round shape far from the origin for its size: at a distance D, points
// carry D · 1.1e-16 of rounding, and past D / r = 1e12 a radius r keeps too
// few digits for a normal or a tangent to be told from differences of points.
constexpr double kFarestPerRadius = 1e12;

// Expects a radius already known to be positive; with a radius of zero, any centre away from the
// origin would be refused with a message about its position. `kind` begins the message, as in
// "torus minor radius is too small for its position".
bool refuse_radius_lost_in_position(JsonReader& in, const Frame& frame, double radius, std::string_view kind) {
    const Point& o = frame.origin;
    // The largest coordinate stands for the distance, which spares a square root and is at most a
    // factor of about 1.7 below it. For a radius of 0.001 the limit is 1e9: a centre at x = 2e9 is
    // refused, one at exactly 1e9 is accepted.
    const double far = std::max({std::fabs(o.x), std::fabs(o.y), std::fabs(o.z)});
    if (far > radius * kFarestPerRadius) return in.fail(std::string(kind) + " radius is too small for its position");
    return true;
}

// Fills a bare Frame, because a plane is nothing more than its frame here. It serves both the
// Plane surface and the "plane" member of a circle, and the frame checks come with read_frame.
bool read_plane(JsonReader& in, Frame& out) {
    return in.read_record(kPlaneShape, [&](std::size_t) { return read_frame(in, out); });
}

// A NURBS record is checked when it closes, as its constructors check it: a
// degree of at least 1, then the knot vector, then the whole; the first
// refusal is reported at the closing bracket.
bool refuse_zero_degree(JsonReader& in, std::size_t degree) {
    if (degree == 0) return in.fail(NurbsError(NurbsError::DegreeZero{}).to_string());
    return true;
}

// A weight of zero or below puts a pole on the curve or surface, where its
// points and normals are no numbers; every rational form the kernel builds
// has positive weights.
template <typename Points>
bool refuse_non_positive_weight(JsonReader& in, const Points& points) {
    // Works on 3D and 2D control points alike, as both have a member w. The negated comparison
    // also refuses a weight that is not a number. Callers must run it before they move the points
    // into a constructor, since a moved-from vector would have nothing left to test.
    for (const auto& p : points) {
        if (!(p.w > 0.0)) return in.fail("NURBS weights must be positive");
    }
    return true;
}

// The last step of a NURBS read: a refusal by the constructor becomes the reader's error and
// leaves `out` untouched, while a built value is moved into the enclosing Curve or Surface.
template <typename T, typename Out>
bool accept_built(JsonReader& in, NurbsResult<T> built, Out& out) {
    if (!built) return in.fail(built.error().to_string());
    out = std::move(*built);
    return true;
}

// The members may come in any order, so they are gathered in locals and nothing is judged until
// the record has closed. The curve is then built in steps: degree, knot vector, weights, and last
// the constructor, which sees how the three fit together.
bool read_nurbs_curve(JsonReader& in, Curve& out) {
    std::uint64_t degree = 0;
    std::vector<HomogeneousPoint> points;
    std::vector<double> knots;
    const bool read = in.read_record(kNurbsCurveShape, [&](std::size_t i) {
        switch (i) {
            case 0: return in.read_u64(degree, kExpectU64);
            case 1: return read_control_points(in, points);
            default: return read_float_list(in, knots);
        }
    });
    if (!read || !refuse_zero_degree(in, degree)) return false;
    auto knot_vector = KnotVector::try_new(std::move(knots));
    if (!knot_vector) return in.fail(knot_vector.error().to_string());
    if (!refuse_non_positive_weight(in, points)) return false;
    return accept_built(in, NurbsCurve::try_new(degree, std::move(points), std::move(*knot_vector)), out);
}

// `tag` is the place of the name in kCurveTags. Each case reads into a local value and assigns
// `out` at its end, so a refused record does not leave a half-read curve behind.
bool read_curve_kind(JsonReader& in, std::size_t tag, Curve& out) {
    switch (tag) {
        case 0: {
            Line line;
            if (!in.read_record(kLineShape, [&](std::size_t i) {
                    return i == 0 ? read_axis(in, line.axis) : in.read_f64(line.scale, kExpectF64);
                }))
                return false;
            // Only a zero direction is refused; it need not be of unit length. The test is on the
            // square, so a direction as short as 1e-200, whose square underflows to 0, counts as
            // zero as well.
            if (!(line.axis.direction.length_squared() > 0.0)) return in.fail("line direction is zero");
            out = line;
            return true;
        }
        case 1: {
            Circle circle;
            if (!in.read_record(kCircleShape, [&](std::size_t i) {
                    return i == 0 ? read_plane(in, circle.plane) : in.read_f64(circle.radius, kExpectF64);
                }))
                return false;
            out = circle;
            return true;
        }
        case 2: {
            Ellipse ellipse;
            if (!in.read_record(kEllipseShape, [&](std::size_t i) {
                    switch (i) {
                        case 0: return read_frame(in, ellipse.frame);
                        case 1: return in.read_f64(ellipse.major_radius, kExpectF64);
                        default: return in.read_f64(ellipse.minor_radius, kExpectF64);
                    }
                }))
                return false;
            out = ellipse;
            return true;
        }
        case 3: {
            Helix helix;
            if (!in.read_record(kHelixShape, [&](std::size_t i) {
                    switch (i) {
                        case 0: return read_frame(in, helix.frame);
                        case 1: return in.read_f64(helix.radius, kExpectF64);
                        default: return in.read_f64(helix.pitch, kExpectF64);
                    }
                }))
                return false;
            out = helix;
            return true;
        }
        default: return read_nurbs_curve(in, out);
    }
}

// A frame member and one or two float members after it: the shape of the
// analytic surfaces from Cylinder to Torus.
bool read_frame_and_floats(JsonReader& in, const RecordShape& shape, Frame& frame, double& a, double* b) {
    // `b` is used for member 2 alone, so it may be null for the shapes built on kRoundMembers,
    // whose indices end at 1. Passing null with a three-member shape such as kConeShape would
    // write through a null pointer.
    return in.read_record(shape, [&](std::size_t i) {
        switch (i) {
            case 0: return read_frame(in, frame);
            case 1: return in.read_f64(a, kExpectF64);
            default: return in.read_f64(*b, kExpectF64);
        }
    });
}

// The counts are not compared with the number of points here, since the members may come in any
// order. read_nurbs_surface hands all three to ControlNet::try_new once the whole surface has been
// read.
bool read_control_net(JsonReader& in, std::vector<HomogeneousPoint>& points, std::uint64_t& nu, std::uint64_t& nv) {
    return in.read_record(kControlNetShape, [&](std::size_t i) {
        switch (i) {
            case 0: return read_control_points(in, points);
            case 1: return in.read_u64(nu, kExpectU64);
            default: return in.read_u64(nv, kExpectU64);
        }
    });
}

// The first refusal wins, in this order: degree u, degree v, knots u, knots v, weights, control
// net, whole surface. A record with a zero degree and a bad knot vector therefore reports the
// degree.
bool read_nurbs_surface(JsonReader& in, Surface& out) {
    std::uint64_t degree_u = 0, degree_v = 0, nu = 0, nv = 0;
    std::vector<HomogeneousPoint> points;
    std::vector<double> knots_u, knots_v;
    const bool read = in.read_record(kNurbsSurfaceShape, [&](std::size_t i) {
        switch (i) {
            case 0: return in.read_u64(degree_u, kExpectU64);
            case 1: return in.read_u64(degree_v, kExpectU64);
            case 2: return read_control_net(in, points, nu, nv);
            case 3: return read_float_list(in, knots_u);
            default: return read_float_list(in, knots_v);
        }
    });
    if (!read || !refuse_zero_degree(in, degree_u) || !refuse_zero_degree(in, degree_v)) return false;
    auto u = KnotVector::try_new(std::move(knots_u));
    if (!u) return in.fail(u.error().to_string());
    auto v = KnotVector::try_new(std::move(knots_v));
    if (!v) return in.fail(v.error().to_string());
    // Has to stand before the net is built, because the next step moves the points away.
    if (!refuse_non_positive_weight(in, points)) return false;
    auto net = ControlNet::try_new(std::move(points), nu, nv);
    if (!net) return in.fail(net.error().to_string());
    return accept_built(in, NurbsSurface::try_new(degree_u, degree_v, std::move(*net), std::move(*u), std::move(*v)),
                        out);
}

// `tag` is the place in kSurfaceTags. As for curves, each kind is read into a local and `out` is
// set only when the checks of that kind have passed.
bool read_surface_kind(JsonReader& in, std::size_t tag, Surface& out) {
    switch (tag) {
        case 0: {
            Plane plane;
            if (!read_plane(in, plane.frame)) return false;
            out = plane;
            return true;
        }
        case 1: {
            Cylinder cylinder;
            if (!read_frame_and_floats(in, kCylinderShape, cylinder.frame, cylinder.radius, nullptr)) return false;
            // The negated comparison refuses zero, negative values and anything that is not a
            // number. It comes before the position check, which takes a positive radius for
            // granted.
            if (!(cylinder.radius > 0.0)) return in.fail("cylinder radius is not positive");
            if (!refuse_radius_lost_in_position(in, cylinder.frame, cylinder.radius, "cylinder")) return false;
            out = cylinder;
            return true;
        }
        case 2: {
            Sphere sphere;
            if (!read_frame_and_floats(in, kSphereShape, sphere.frame, sphere.radius, nullptr)) return false;
            if (!(sphere.radius > 0.0)) return in.fail("sphere radius is not positive");
            if (!refuse_radius_lost_in_position(in, sphere.frame, sphere.radius, "sphere")) return false;
            out = sphere;
            return true;
        }
        case 3: {
            Cone cone;
            if (!read_frame_and_floats(in, kConeShape, cone.frame, cone.reference_radius, &cone.half_angle)) {
                return false;
            }
            out = cone;
            return true;
        }
        case 4: {
            Torus torus;
            if (!read_frame_and_floats(in, kTorusShape, torus.frame, torus.major_radius, &torus.minor_radius)) {
                return false;
            }
            // Together with the next test this gives 0 < minor < major, so the major radius needs
            // no test of its own. Radii of 3 and 1 pass; 2 and 2 are refused, because equal radii
            // bring the tube exactly to the axis.
            if (!(torus.minor_radius > 0.0)) return in.fail("torus minor radius is not positive");
            // A tube that reaches the axis crosses itself there.
            if (!(torus.minor_radius < torus.major_radius)) {
                return in.fail("torus minor radius is not below its major radius");
            }
            // Testing the smaller radius is enough: a centre within minor · 1e12 is also within
            // major · 1e12.
            if (!refuse_radius_lost_in_position(in, torus.frame, torus.minor_radius, "torus minor")) return false;
            out = torus;
            return true;
        }
        case 5: {
            RuledSurface ruled;
            if (!in.read_record(kRuledShape, [&](std::size_t i) {
                    // The profile is read as a full tagged curve of any 3D kind, with the checks
                    // of that kind, so a ruled surface over a line of zero direction is refused
                    // while its curve is being read.
                    return i == 0 ? read_curve_value(in, ruled.curve) : read_vector(in, ruled.direction);
                }))
                return false;
            out = std::move(ruled);
            return true;
        }
        case 6: {
            SurfaceOfRevolution revolution;
            if (!in.read_record(kRevolutionShape, [&](std::size_t i) {
                    return i == 0 ? read_curve_value(in, revolution.curve) : read_axis(in, revolution.axis);
                }))
                return false;
            out = std::move(revolution);
            return true;
        }
        default: return read_nurbs_surface(in, out);
    }
}

// Follows read_nurbs_curve with three-number points and one more list. It does not end in
// accept_built, because the parameters still have to be put on the built curve before it is handed
// over.
bool read_nurbs_curve2(JsonReader& in, Curve2& out) {
    std::uint64_t degree = 0;
    std::vector<HomogeneousPoint2> points;
    std::vector<double> knots, parameters;
    const bool read = in.read_record(kNurbsCurve2Shape, [&](std::size_t i) {
        switch (i) {
            case 0: return in.read_u64(degree, kExpectU64);
            case 1:
                return in.read_sequence(kExpectSequence, [&] {
                    std::array<double, 3> v{};
                    if (!in.read_numbers(v, kExpectMatrix, kExpectF64)) return false;
                    points.push_back({v[0], v[1], v[2]});
                    return true;
                });
            case 2: return read_float_list(in, knots);
            default: return read_float_list(in, parameters);
        }
    });
    if (!read || !refuse_zero_degree(in, degree)) return false;
    auto knot_vector = KnotVector::try_new(std::move(knots));
    if (!knot_vector) return in.fail(knot_vector.error().to_string());
    if (!refuse_non_positive_weight(in, points)) return false;
    auto curve = NurbsCurve2::try_new(degree, std::move(points), std::move(*knot_vector));
    if (!curve) return in.fail(curve.error().to_string());
    // The constructor takes no interpolation parameters, so they are attached afterwards, as read
    // and without a check against the degree or the points.
    curve->interpolation_parameters = std::move(parameters);
    out = std::move(*curve);
    return true;
}

// `tag` is the place in kCurve2Tags, where the default case, 3, is Nurbs. The analytic kinds are
// taken as written, which is why quick_line_pcurve can accept a line without testing its numbers.
bool read_curve2_kind(JsonReader& in, std::size_t tag, Curve2& out) {
    switch (tag) {
        case 0: {
            Line2 line;
            if (!in.read_record(kLine2Shape, [&](std::size_t i) {
                    switch (i) {
                        case 0: return read_point2(in, line.origin);
                        case 1: return read_vector2(in, line.direction);
                        default: return in.read_f64(line.scale, kExpectF64);
                    }
                }))
                return false;
            out = line;
            return true;
        }
        case 1: {
            Circle2 circle;
            if (!in.read_record(kCircle2Shape, [&](std::size_t i) {
                    switch (i) {
                        case 0: return read_point2(in, circle.center);
                        case 1: return read_vector2(in, circle.x_dir);
                        case 2: return read_vector2(in, circle.y_dir);
                        default: return in.read_f64(circle.radius, kExpectF64);
                    }
                }))
                return false;
            out = circle;
            return true;
        }
        case 2: {
            Ellipse2 ellipse;
            if (!in.read_record(kEllipse2Shape, [&](std::size_t i) {
                    switch (i) {
                        case 0: return read_point2(in, ellipse.center);
                        case 1: return read_vector2(in, ellipse.x_dir);
                        case 2: return read_vector2(in, ellipse.y_dir);
                        case 3: return in.read_f64(ellipse.major_radius, kExpectF64);
                        default: return in.read_f64(ellipse.minor_radius, kExpectF64);
                    }
                }))
                return false;
            out = ellipse;
            return true;
        }
        default: return read_nurbs_curve2(in, out);
    }
}

// A pcurve on a line as the writer puts it out, read in one pass; anything
// else reads nothing.
bool quick_line_pcurve(JsonReader& in, TrimmedCurve2& out) {
    if (!in.room_for(4)) return false;
    const std::size_t start = in.position();
    // The numbers in text order: 0 and 1 the origin, 2 and 3 the direction, 4 the scale, 5 and 6
    // the start and end of the interval.
    double v[7];
    // Every step moves the reader forward when it matches, so the order of the conditions is the
    // order of the text and cannot be changed. The chain stops at the first mismatch, be it a
    // different curve kind, a space or another member order.
    if (in.quick_text("{\"curve\":{\"Line\":{\"origin\":") && in.quick_numbers(std::span(v).first<2>()) &&
        in.quick_text(",\"direction\":") && in.quick_numbers(std::span(v).subspan<2, 2>()) && in.quick_text(",\"scale\":") &&
        in.quick_f64(v[4]) && in.quick_text("}},\"interval\":{\"start\":") && in.quick_f64(v[5]) &&
        in.quick_text(",\"end\":") && in.quick_f64(v[6]) && in.quick_text("}}")) {
        // Assigned in place: the pcurve a face record reads into holds a line
        // already, so no variant is built and moved over it.
        out.curve.value = Line2{{v[0], v[1]}, {v[2], v[3]}, v[4]};
        out.interval = Interval{v[5], v[6]};
        return true;
    }
    // Goes back to the first character of the value, so that the general reader can start over as
    // if nothing had been tried. `out` has not been touched at this point.
    in.rewind(start);
    return false;
}

// A frame as the writer puts it out, read in one pass and checked as
// read_frame checks it; anything else reads nothing.
bool quick_frame(JsonReader& in, Frame& out) {
    if (!in.room_for(2)) return false;
    const std::size_t start = in.position();
    // The numbers in text order, three for each: 0 to 2 the origin, 3 to 5 x_dir, 6 to 8 y_dir, 9
    // to 11 z_dir.
    double v[12];
    if (in.quick_text("{\"origin\":") && in.quick_numbers(std::span(v).first<3>()) && in.quick_text(",\"x_dir\":") &&
        in.quick_numbers(std::span(v).subspan<3, 3>()) && in.quick_text(",\"y_dir\":") &&
        in.quick_numbers(std::span(v).subspan<6, 3>()) && in.quick_text(",\"z_dir\":") &&
        in.quick_numbers(std::span(v).subspan<9, 3>()) && in.quick_text("}")) {
        Frame frame{{v[0], v[1], v[2]}, {v[3], v[4], v[5]}, {v[6], v[7], v[8]}, {v[9], v[10], v[11]}};
        // A frame square to rounding and right-handed passes every check of
        // frame_refusal, whose bounds are far wider, and square_up keeps it as
        // it is. A frame the checks refuse is refused by the general steps,
        // where they refuse it.
        if (square_to_rounding(frame) && frame.x_dir.cross(frame.y_dir).dot(frame.z_dir) > 0.0) {
            out = frame;
            return true;
        }
        // Reached by frames that are not square to rounding or not right-handed. One whose axes
        // have a dot product of 5e-10 passes the wider bound and is squared up, with the same
        // result as in read_frame. A left-handed one is refused here and falls through to the
        // rewind.
        if (!frame_refusal(frame)) {
            square_up(frame);
            out = frame;
            return true;
        }
    }
    // Also taken by a frame that matched the layout but failed the checks. No error is set here:
    // read_frame reads the text again member by member, meets the same refusal and reports it at
    // the right place.
    in.rewind(start);
    return false;
}

bool read_curve2(JsonReader& in, Curve2& out) {
    std::size_t tag = 0;
    bool bare = false;
    return in.begin_tagged(kCurve2Tags, TagCarries::Value, tag, bare) && read_curve2_kind(in, tag, out) &&
           in.end_tagged();
}

}  // namespace

void write_point(const Point& p, JsonWriter& out) { write_numbers({p.x, p.y, p.z}, out); }

void write_vector(const Vector& v, JsonWriter& out) { write_numbers({v.x, v.y, v.z}, out); }

void write_curve_member(const Curve& curve, JsonWriter& out, bool first) {
    out.raw(first ? "\"curve\":" : ",\"curve\":");
    std::visit(CurveWriter{out}, curve.kind);
    // The first brace closes the record that CurveWriter left open and the second closes the
    // tagged object. The record that holds the "curve" member stays open for the caller.
    out.raw("}}");
}

void write_frame_member(const Frame& frame, JsonWriter& out, bool first) {
    out.raw(first ? "\"frame\":" : ",\"frame\":");
    write_frame(frame, out);
}

void write_axis_member(const Axis& axis, JsonWriter& out, bool first) {
    out.raw(first ? "\"axis\":{\"origin\":" : ",\"axis\":{\"origin\":");
    write_point(axis.origin, out);
    out.raw(",\"direction\":");
    write_vector(axis.direction, out);
    out.raw('}');
}

void write_surface_value(const Surface& surface, JsonWriter& out) {
    std::visit(SurfaceWriter{out}, surface.kind);
    out.raw("}}");
}

void write_pcurve(const TrimmedCurve2& pcurve, JsonWriter& out) {
    out.raw("{\"curve\":");
    std::visit(Curve2Writer{out}, pcurve.curve.value);
    // Closes the line, circle, ellipse or NURBS record and its tagged object, then opens the
    // interval beside the curve. For a line, quick_line_pcurve expects this very text after the
    // scale.
    out.raw("}},\"interval\":{\"start\":");
    out.number(pcurve.interval.start);
    write_number_member("end", pcurve.interval.end, out);
    // Closes the interval and then the pcurve itself, so unlike the member writers this one leaves
    // a complete value.
    out.raw("}}");
}

bool read_point(JsonReader& in, Point& out) {
    std::array<double, 3> v{};
    if (!in.read_numbers(v, kExpectMatrix, kExpectF64)) return false;
    out = {v[0], v[1], v[2]};
    return true;
}

bool read_vector(JsonReader& in, Vector& out) {
    std::array<double, 3> v{};
    if (!in.read_numbers(v, kExpectMatrix, kExpectF64)) return false;
    out = {v[0], v[1], v[2]};
    return true;
}

// Tries the one-pass read first. When that fails it has rewound and set nothing, so the steps
// below see the whole value and can either read another layout or report exactly what is wrong.
bool read_frame(JsonReader& in, Frame& out) {
    if (quick_frame(in, out)) return true;
    // The chain fixes the order: read the members, refuse a malformed frame, and only then square
    // it up, which depends on the refusals having passed. square_up returns nothing, so the comma
    // supplies the true that ends the chain.
    return in.read_record(kFrameShape,
                          [&](std::size_t i) {
                              switch (i) {
                                  case 0: return read_point(in, out.origin);
                                  case 1: return read_vector(in, out.x_dir);
                                  case 2: return read_vector(in, out.y_dir);
                                  default: return read_vector(in, out.z_dir);
                              }
                          }) &&
           refuse_malformed_frame(in, out) && (square_up(out), true);
}

// Makes no check of its own, so a zero direction gets through here; read_curve_kind tests the
// direction itself for a line.
bool read_axis(JsonReader& in, Axis& out) {
    return in.read_record(kAxisShape, [&](std::size_t i) {
        return i == 0 ? read_point(in, out.origin) : read_vector(in, out.direction);
    });
}

bool read_curve_value(JsonReader& in, Curve& out) {
    std::size_t tag = 0;
    bool bare = false;
    return in.begin_tagged(kCurveTags, TagCarries::Value, tag, bare) && read_curve_kind(in, tag, out) &&
           in.end_tagged();
}

bool read_surface_value(JsonReader& in, Surface& out) {
    std::size_t tag = 0;
    bool bare = false;
    return in.begin_tagged(kSurfaceTags, TagCarries::Value, tag, bare) && read_surface_kind(in, tag, out) &&
           in.end_tagged();
}

bool quick_plane(JsonReader& in, Surface& out) {
    if (!in.room_for(3)) return false;
    const std::size_t start = in.position();
    // A local frame keeps `out` unchanged until the closing braces have matched as well. If they
    // do not, quick_frame has already moved the reader past the frame, and the rewind below takes
    // it back to the start.
    Frame frame;
    if (in.quick_text("{\"Plane\":{\"frame\":") && quick_frame(in, frame) && in.quick_text("}}")) {
        out = Plane{frame};
        return true;
    }
    in.rewind(start);
    return false;
}

// False means only that the text is not a line pcurve in the writer's layout. A circle or a NURBS
// pcurve gives false too, and the caller then turns to read_pcurve.
bool quick_pcurve(JsonReader& in, TrimmedCurve2& out) { return quick_line_pcurve(in, out); }

bool read_pcurve(JsonReader& in, TrimmedCurve2& out) {
    // Repeats the quick read for callers that come here directly. If it fails, the reader is back
    // at the start of the pcurve and the general steps take any curve kind and any member order.
    if (quick_line_pcurve(in, out)) return true;
    return in.read_record(kPcurveShape, [&](std::size_t i) {
        if (i == 0) return read_curve2(in, out.curve);
        return in.read_record(kIntervalShape, [&](std::size_t j) {
            // Index 0 is "start" and 1 is "end", as in kIntervalMembers. The two ends are stored
            // as read and are not put in order.
            return in.read_f64(j == 0 ? out.interval.start : out.interval.end, kExpectF64);
        });
    });
}

}  // namespace tolm::model_json
