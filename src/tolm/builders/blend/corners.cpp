// The corners of a boundary cycle and the planar corner planner: the corner's
// checks and plane, the bevel of a chamfer, the tangent arc of a fillet found
// among the intersections of the two edges' offsets, and the two edge cuts.
#include "tolm/builders/blend/corners.h"

#include <cmath>
#include <numbers>

#include "tolm/base/fault.h"
#include "tolm/builders/blend/sections.h"
#include "tolm/geometry/dim2/curve.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/model/model.h"

namespace tolm {

// Gives the next corner at a registered vertex, or nothing once the range is used up. Darts whose
// 0-cell has no vertex key are passed over, so there can be fewer corners than darts.
std::optional<BoundaryCorner> BoundaryCornerIter::next() {
    const GMap& map = model_->topology();
    const std::size_t n = cycle_.size();
    while (next_ < end_ && next_ < n) {
        // Advanced before the vertex test, so a skipped dart is not looked at again and the next
        // call resumes after it.
        const std::size_t i = next_++;
        const Dart d = cycle_[i];
        const auto vertex = model_->vertex_key_of_cell(map.cell_representative(d, Dim::Zero));
        if (!vertex) continue;
        // Adding n before subtracting keeps the unsigned index from wrapping. In a cycle of 4,
        // index 0 gives (0 + 4 - 1) % 4 = 3, the last dart. n is not zero here, because the loop
        // condition has already failed for an empty cycle.
        const Dart previous = cycle_[(i + n - 1) % n];
        // The incoming dart is the previous one flipped to its other end, so both darts of the
        // corner sit at the shared vertex. plan_planar_corner_blend flips it back to get the
        // boundary direction.
        return BoundaryCorner{*vertex, face_, map.alpha(Dim::Zero, previous), d};
    }
    return std::nullopt;
}

std::vector<BoundaryCorner> collect_boundary_corners(const Model& model, std::span<const Dart> cycle, FaceKey face) {
    std::vector<BoundaryCorner> corners;
    BoundaryCornerIter iter(model, cycle, face);
    while (auto corner = iter.next()) corners.push_back(*corner);
    return corners;
}

namespace {

// A ratio in the intersection, tangent and chamfer tests: it scales a radius or an edge length, or
// bounds the cross product of unit directions.
constexpr double kLinear = 1e-9;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The reasons a corner is refused. The last two concern the requested size and go through
// no_fit_at_vertex; the others concern the corner's shape and become CornerUnsupported.
constexpr const char* kNotAnEdge = "one of its sides is not an edge";
constexpr const char* kFaceNotPlanar = "its face is not planar";
constexpr const char* kDoublesBack = "its edges double back on each other";
constexpr const char* kLeavesPlane = "its outgoing edge leaves the corner's plane";
constexpr const char* kNotFlat = "its edges do not lie in one plane";
constexpr const char* kNotLinesOrArcs = "its edges are neither lines nor arcs";
constexpr const char* kPastEnd = "the distance reaches past the end of an edge";
constexpr const char* kNoCircle = "no circle of this radius fits in the corner";

// The fraction is one of the parameter interval, not of arc length. The two agree on lines and
// circles, which chamfer_line relies on.
Point point_at_fraction(const TrimmedCurve& c, double f) {
    return c.curve.point_at(c.interval.start + f * (c.interval.end - c.interval.start));
}
// The derivative with respect to the fraction of the interval.
Vector derivative_at_fraction(const TrimmedCurve& c, double f) {
    // The span keeps its sign, so on an interval that runs backwards, such as 3 to 1, the factor
    // -2 turns the derivative to point the way the curve is travelled.
    const double span = c.interval.end - c.interval.start;
    return c.curve.derivative(c.interval.start + f * span, 1) * span;
}

bool is_angular(const Curve& curve) { return curve.is<Circle>() || curve.is<Ellipse>(); }

// The parameter t moved by whole turns to the period nearest the middle of the
// interval (angular curves only), as a fraction of the interval.
double fraction_of_parameter(const TrimmedCurve& c, double t) {
    const double s = c.interval.start, e = c.interval.end;
    if (is_angular(c.curve)) {
        const double middle = s + (e - s) / 2.0;
        // On the interval 0 to 1, t = 6.2 gives round((0.5 - 6.2) / 2π) = -1 and becomes about
        // -0.083: just before the start, not far past the end.
        t = t + kTwoPi * std::round((middle - t) / kTwoPi);
    }
    // An empty interval has no fractions to tell apart, and dividing by its length would give
    // infinity or NaN.
    if (e - s == 0.0) return 0.0;
    return (t - s) / (e - s);
}

// The fraction of a point lying on the trimmed curve within the tolerance
// (the test of TrimmedCurve::contains_point), nothing when it does not.
std::optional<double> fraction_on_curve(const TrimmedCurve& c, const Point& p, double tolerance) {
    if (!c.contains_point(p, tolerance)) return std::nullopt;
    return fraction_of_parameter(c, c.curve.parameter_of(p));
}

// An edge as the boundary travels it. The flag records whether that runs against the edge's own
// dart, and trim_of needs it to turn fractions back into the edge's direction.
struct CornerEdge {
    EdgeKey key = EdgeKey::null();
    TrimmedCurve curve;  // in boundary order
    bool reversed = false;
};

std::optional<CornerEdge> corner_edge(const Model& model, Dart dart) {
    const GMap& map = model.topology();
    const auto key = model.edge_key_of_cell(map.cell_representative(dart, Dim::One));
    if (!key) return std::nullopt;
    const EdgeAttr* record = model.edges().get(*key);
    if (record == nullptr) fault("edge key should be in map");
    // The key was found through this dart's 1-cell, so having no orientation relative to the
    // edge's dart means a broken model, not an unsupported corner.
    const auto against = map.relative_orientation(record->dart, dart, Dim::One);
    if (!against) fault("edge orientation requires dart to belong to edge");
    return CornerEdge{*key, model.edge_trimmed_curve(*key, dart), *against};
}

// A plane line or circle of an edge in the corner plane's (X, Y) coordinates.
struct PlaneMap {
    Point origin;
    Vector x;
    Vector y;

    // Drops whatever part of q lies off the plane. to_space undoes it only for points in the
    // plane, and only when x and y are perpendicular unit vectors, as fillet_arc makes them.
    Point2 to_plane(const Point& q) const {
        const Vector d = q - origin;
        return {d.dot(x), d.dot(y)};
    }
    Point to_space(const Point2& p) const { return origin + x * p.x + y * p.y; }
    Vector2 direction(const Vector& v) const { return {v.dot(x), v.dot(y)}; }
};

// Lines and circles are the curves the fillet can handle; others give nothing. A circle keeps its
// radius and only its centre is projected, which holds because the planner has already checked
// that both edges lie in the plane.
std::optional<LineOrCircle2> plane_curve(const PlaneMap& plane, const Curve& curve) {
    if (const Line* line = curve.get_if<Line>()) {
        Vector2 d = plane.direction(line->axis.direction);
        // Made unit length because the intersection and tangent formulas use dot and cross
        // products with it as distances.
        d = d / d.length();
        return LineOrCircle2{LineOrCircle2::Line{plane.to_plane(line->axis.origin), d}};
    }
    if (const Circle* circle = curve.get_if<Circle>()) {
        return LineOrCircle2{LineOrCircle2::Circle{circle->radius, plane.to_plane(circle->plane.origin)}};
    }
    return std::nullopt;
}

using Circle2Part = LineOrCircle2::Circle;
using Line2Part = LineOrCircle2::Line;

void circle_circle(const Circle2Part& a, const Circle2Part& b, std::vector<Point2>& out) {
    const Vector2 between = b.center - a.center;
    const double delta = between.length();
    // Within 1e-9 of the radii, at any size.
    const double tolerance = kLinear * (a.radius + b.radius);
    // Concentric circles, circles too far apart and a circle inside the other without touching
    // have no usable intersection points.
    if (delta <= tolerance || delta > a.radius + b.radius + tolerance ||
        delta < std::fabs(a.radius - b.radius) - tolerance) {
        return;
    }
    const Vector2 u = between / delta;
    // The distance from a's centre to the line through both intersections. For two radii of 5 with
    // centres 6 apart, along is 3 and h is 4, giving points 4 to each side of that line's foot.
    const double along = (delta * delta + a.radius * a.radius - b.radius * b.radius) / (2.0 * delta);
    const Point2 m = a.center + along * u;
    // Circles that barely miss within the tolerance would give a negative square, so it is clamped
    // to zero and the same point is added twice. The caller's strict score comparison keeps the
    // first.
    const double h = std::sqrt(std::max(a.radius * a.radius - along * along, 0.0));
    const Vector2 normal{-u.y, u.x};
    out.push_back(m + h * normal);
    out.push_back(m - h * normal);
}

void line_circle(const Line2Part& line, const Circle2Part& circle, std::vector<Point2>& out) {
    // The foot of the perpendicular from the centre. With a radius of 5 and a foot 3 away, the two
    // points lie 4 to either side along the line.
    const Point2 foot = line.origin + (circle.center - line.origin).dot(line.direction) * line.direction;
    const double off = (foot - circle.center).length();
    if (off > circle.radius * (1 + kLinear)) return;
    const double h = std::sqrt(std::max(circle.radius * circle.radius - off * off, 0.0));
    out.push_back(foot - h * line.direction);
    out.push_back(foot + h * line.direction);
}

void line_line(const Line2Part& a, const Line2Part& b, std::vector<Point2>& out) {
    const double k = a.direction.cross(b.direction);
    // With unit directions k is the sine of the angle between the lines, so parallel lines,
    // coincident ones included, give no point.
    if (std::fabs(k) <= kLinear) return;
    const double t = (b.origin - a.origin).cross(b.direction) / k;
    out.push_back(a.origin + t * a.direction);
}

void intersections(const LineOrCircle2& a, const LineOrCircle2& b, std::vector<Point2>& out) {
    const auto* la = std::get_if<Line2Part>(&a.value);
    const auto* lb = std::get_if<Line2Part>(&b.value);
    const auto* ca = std::get_if<Circle2Part>(&a.value);
    const auto* cb = std::get_if<Circle2Part>(&b.value);
    if (ca != nullptr && cb != nullptr) return circle_circle(*ca, *cb, out);
    if (la != nullptr && cb != nullptr) return line_circle(*la, *cb, out);
    // line_circle takes the line first, so the arguments are swapped; the points found are the
    // same either way.
    if (ca != nullptr && lb != nullptr) return line_circle(*lb, *ca, out);
    line_line(*la, *lb, out);
}

// The tangent point on a plane curve seen from c; nothing for a circle whose
// centre is c.
std::optional<Point2> tangent_point(const LineOrCircle2& curve, const Point2& c) {
    if (const auto* circle = std::get_if<Circle2Part>(&curve.value)) {
        const Vector2 off = c - circle->center;
        const double distance = off.length();
        if (distance <= kLinear * circle->radius) return std::nullopt;
        return circle->center + (circle->radius / distance) * off;
    }
    const auto& line = std::get<Line2Part>(curve.value);
    // For a line, the foot of the perpendicular from c, on the unbounded line. Whether it falls on
    // the trimmed edge is tested later in fillet_arc.
    return line.origin + (c - line.origin).dot(line.direction) * line.direction;
}

// A fillet that passed the tests. The score is the edge length it removes, and sense is +1 for an
// arc that turns anticlockwise about the plane normal, -1 for clockwise.
struct Candidate {
    double score = 0.0;
    Point2 centre;
    Point2 tangent_in;
    double sense = 1.0;
    double sweep = 0.0;
    Point cut_in;
    Point cut_out;
};

// A fillet's centre is at distance r from both edges, so candidates are the intersections of the
// edges' offsets by r. Each one is tested for tangency, position on the edges and direction, and
// the one removing the least edge length wins. n and x_axis must be perpendicular unit vectors.
// The cut points are written only on success.
BlendResult<TrimmedCurve> fillet_arc(const BoundaryCorner& corner, const CornerEdge& in, const CornerEdge& out,
                                     const Point& p0, const Vector& n, const Vector& x_axis, double r,
                                     Point& cut_in, Point& cut_out) {
    const PlaneMap plane{p0, x_axis, n.cross(x_axis)};
    const auto in_plane = plane_curve(plane, in.curve.curve);
    if (!in_plane) return std::unexpected(BlendError(BlendError::CornerUnsupported{corner.vertex, kNotLinesOrArcs}));
    const auto out_plane = plane_curve(plane, out.curve.curve);
    if (!out_plane) return std::unexpected(BlendError(BlendError::CornerUnsupported{corner.vertex, kNotLinesOrArcs}));

    std::vector<Point2> centres;
    // The offsets are paired in all combinations, because the side of each edge on which the arc
    // belongs is not known yet; the tests below decide it.
    for (const LineOrCircle2& a : in_plane->offsets(r)) {
        for (const LineOrCircle2& b : out_plane->offsets(r)) intersections(a, b, centres);
    }
    const double length_in = in.curve.length(), length_out = out.curve.length();
    std::optional<Candidate> best;
    for (const Point2& c : centres) {
        const auto t_in = tangent_point(*in_plane, c);
        const auto t_out = tangent_point(*out_plane, c);
        if (!t_in || !t_out) continue;
        // Within √1e-9 of the radius, as good at any size.
        const double tolerance = kBlendTolerance * r;
        if (std::fabs((*t_in - c).length() - r) > tolerance) continue;
        if (std::fabs((*t_out - c).length() - r) > tolerance) continue;
        const Point space_in = plane.to_space(*t_in), space_out = plane.to_space(*t_out);
        // Rejects tangent points on an extension of the edge. Take r = 1, an incoming edge from
        // (-4, 0) to (0, 0) and an outgoing one up to (0, 4): centre (1, 1) touches the first line
        // at (1, 0), past its end, and is dropped.
        const auto f_in = fraction_on_curve(in.curve, space_in, tolerance);
        if (!f_in) continue;
        const auto f_out = fraction_on_curve(out.curve, space_out, tolerance);
        if (!f_out) continue;
        Vector2 dir_in = plane.direction(derivative_at_fraction(in.curve, *f_in));
        Vector2 dir_out = plane.direction(derivative_at_fraction(out.curve, *f_out));
        dir_in = dir_in / dir_in.length();
        dir_out = dir_out / dir_out.length();
        const Vector2 e_in = *t_in - c, e_out = *t_out - c;
        // The radius should be perpendicular to the edge, so this is about +r or -r, and its sign
        // tells which way the arc turns. In the same example, centre (-1, 1) gives (0, -1) × (1,
        // 0) = 1. The outgoing edge must agree in sign, or the arc would meet it running
        // backwards.
        const double turn_in = e_in.cross(dir_in);
        const double s = turn_in < 0.0 ? -1.0 : 1.0;
        const double least = (1.0 - kBlendTolerance) * r;
        // Written so that a NaN fails each test.
        if (!(std::fabs(turn_in) >= least) || !(s * e_out.cross(dir_out) >= least)) continue;
        // The angle from one tangent point to the other, measured in the arc's own sense. For
        // centre (-1, 1) it is atan2(1, 0) = π/2. Arcs of half a turn or more, and tangent points
        // at the corner itself, are refused below.
        const double sweep = wrap_angle(s * std::atan2(e_in.cross(e_out), e_in.dot(e_out)));
        if (!(sweep > kBlendTolerance) || !(sweep < std::numbers::pi) || !(*f_in < 1.0 - kBlendTolerance) ||
            !(*f_out > kBlendTolerance)) {
            continue;
        }
        // The length cut from the end of the incoming edge plus that cut from the start of the
        // outgoing one. In the example it is 0.25 · 4 + 0.25 · 4 = 2.
        const double score = (1.0 - *f_in) * length_in + *f_out * length_out;
        if (!best || score < best->score) best = Candidate{score, c, *t_in, s, sweep, space_in, space_out};
    }
    if (!best) return no_fit_at_vertex(corner.vertex, kNoCircle);

    const Point centre = plane.to_space(best->centre);
    // Directions of unit length: the frame's own length floor is absolute,
    // and a small radius would fall below it.
    const Vector x = best->cut_in - centre;
    // Flipping the normal for a clockwise turn lets the arc always run from angle 0 at cut_in to a
    // positive sweep at cut_out.
    auto frame = Frame::try_from_xz(centre, x / x.length(), n * best->sense);
    if (!frame) fault(to_string(frame.error()));
    cut_in = best->cut_in;
    cut_out = best->cut_out;
    return TrimmedCurve{Circle{*frame, r}, Interval{0.0, best->sweep}};
}

// Sets each cut back by d along its edge and joins the two with a straight line. cut_in is written
// before the outgoing edge is checked, so the cut points count only when a line is returned.
BlendResult<TrimmedCurve> chamfer_line(const BoundaryCorner& corner, const CornerEdge& in, const CornerEdge& out,
                                       double d, Point& cut_in, Point& cut_out) {
    const auto unsupported = [&] {
        return std::unexpected(BlendError(BlendError::CornerUnsupported{corner.vertex, kNotLinesOrArcs}));
    };
    // Other curves are refused because d / length finds the right point only where the parameter
    // advances evenly with arc length.
    const auto line_or_arc = [](const Curve& c) { return c.is<Line>() || c.is<Circle>(); };
    if (!line_or_arc(in.curve.curve)) return unsupported();
    const double length_in = in.curve.length();
    // Short of the far end by 1e-9 of the edge, at any size.
    if (!(d < length_in * (1 - kLinear))) return no_fit_at_vertex(corner.vertex, kPastEnd);
    cut_in = point_at_fraction(in.curve, 1.0 - d / length_in);
    if (!line_or_arc(out.curve.curve)) return unsupported();
    const double length_out = out.curve.length();
    if (!(d < length_out * (1 - kLinear))) return no_fit_at_vertex(corner.vertex, kPastEnd);
    cut_out = point_at_fraction(out.curve, d / length_out);
    const Vector chord = cut_out - cut_in;
    const double distance = chord.length();
    return TrimmedCurve{Line{Axis{cut_in, chord / distance}, distance}, Interval{0.0, 1.0}};
}

EdgeTrim trim_of(const CornerEdge& edge, const Point& cut, bool corner_at_end) {
    double fraction = fraction_of_parameter(edge.curve, edge.curve.curve.parameter_of(cut));
    // The edge's record measures fractions in its own direction, so a cut at 0.75 along a reversed
    // edge is stored as 0.25.
    if (edge.reversed) fraction = 1.0 - fraction;
    return EdgeTrim{edge.key, cut, fraction, corner_at_end};
}

}  // namespace

// Checks that the corner is flat and can be blended, then builds the new curve and the trim of
// each edge. Any kind other than kChamferKind is taken as a fillet, so amount is either a setback
// along the edges or a radius.
BlendResult<CornerBlendPlan> plan_planar_corner_blend(const Model& model, const BoundaryCorner& corner,
                                                      std::uint64_t kind, double amount) {
    const auto unsupported = [&](const char* reason) {
        return std::unexpected(BlendError(BlendError::CornerUnsupported{corner.vertex, reason}));
    };
    const GMap& map = model.topology();
    // alpha 0 turns the incoming dart back to the boundary's direction, so this curve ends at the
    // corner and the outgoing one starts there. The fractions 1.0 and 0.0 below depend on that.
    const auto in = corner_edge(model, map.alpha(Dim::Zero, corner.incoming));
    const auto out = in ? corner_edge(model, corner.outgoing) : std::nullopt;
    if (!in || !out) return unsupported(kNotAnEdge);

    const Vector d_in = derivative_at_fraction(in->curve, 1.0);
    const Vector d_out = derivative_at_fraction(out->curve, 0.0);
    const Point p0 = point_at_fraction(out->curve, 0.0);

    // The normal comes from the face's plane if there is a face, else from the plane of an arc,
    // else from the two edge directions. Only the last case needs the edges not to be parallel.
    Vector n;
    if (!corner.face.is_null()) {
        const FaceAttr* face = model.faces().get(corner.face);
        if (face == nullptr) fault("face key should be in map");
        const Plane* plane = face->surface.get_if<Plane>();
        if (plane == nullptr) return unsupported(kFaceNotPlanar);
        n = plane->frame.z_dir;
    } else if (const Circle* c = in->curve.curve.get_if<Circle>()) {
        n = c->plane.z_dir;
    } else if (const Circle* c = out->curve.curve.get_if<Circle>()) {
        n = c->plane.z_dir;
    } else {
        n = d_in.cross(d_out);
        if (!(n.length() > d_in.length() * d_out.length() * kLinear)) return unsupported(kDoublesBack);
    }
    n = n / n.length();

    // Removes the part of the outgoing direction along n, leaving the plane's X axis. A direction
    // along n leaves nothing to normalise.
    const Vector in_plane = d_out - n * d_out.dot(n);
    if (!(in_plane.length() > kLinear)) return unsupported(kLeavesPlane);

    // Off the plane by √1e-9 of the distance from the corner: a slope, the
    // same at any size.
    for (const TrimmedCurve* c : {&in->curve, &out->curve}) {
        for (const double f : {0.0, 0.5, 1.0}) {
            const Vector off = point_at_fraction(*c, f) - p0;
            // At the corner itself both sides are zero, so the comparison must allow equality. The
            // negation also refuses NaN.
            if (!(std::fabs(off.dot(n)) <= kBlendTolerance * off.length())) return unsupported(kNotFlat);
        }
    }

    Point cut_in, cut_out;
    auto curve = kind == kChamferKind ? chamfer_line(corner, *in, *out, amount, cut_in, cut_out)
                                      : fillet_arc(corner, *in, *out, p0, n, in_plane / in_plane.length(), amount,
                                                   cut_in, cut_out);
    if (!curve) return std::unexpected(std::move(curve.error()));
    // The last argument tells whether the corner is at the end of the edge in the edge's own
    // direction: the incoming edge ends there unless reversed, the outgoing one only if reversed.
    return CornerBlendPlan{std::move(*curve), trim_of(*in, cut_in, !in->reversed), trim_of(*out, cut_out, out->reversed),
                           corner};
}

}  // namespace tolm
