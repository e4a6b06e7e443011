// What every revolve shares: the texts of RevolveError, the angle and axis
// checks, the tests of edges against the axis, the surface a curve sweeps
// with its map from (curve parameter, angle), the pcurves and circles traced
// by points, the loop rules of periodic surfaces and two registrations.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "tolm/base/fault.h"
#include "tolm/builders/extrude/wall_parts.h"
#include "tolm/builders/revolve/revolve.h"
#include "tolm/model/views/edge.h"
#include "tolm/text/number.h"

namespace tolm {
namespace {

using X = RevolveError;

// Turns a curve, an axis and an angle into the geometry a revolved face needs, and refuses input
// the sweep cannot handle. The angle and axis are checked first; an edge is then read into a
// RevolveSourceEdge and its ends, then its interior, are tested against the axis.
// RevolvedSurface::of_curve picks a surface together with the RevolveParameterMap that places
// (curve parameter, angle) on it, and iso_angle_pcurve draws through that same map, so the two
// have to change together. Failures come back as RevolveError values, and RevolveMerges remembers
// which key outlived a merge.
constexpr double kTwoPi = 2.0 * std::numbers::pi;
// A length: points no farther than this from the axis count as lying on it. of_curve also holds a
// line's axial and radial rates, per unit of its parameter, against the same number.
constexpr double kAxisTolerance = 1e-9;
// Slack in radians: 2π − 5e-10 still counts as a full turn, though the angle's value is kept as
// given.
constexpr double kFullTurnTolerance = 1e-9;

// std::visit needs an overload for each alternative of the error's variant, so a new alternative
// must get its text here before to_string compiles.
struct RevolveMessage {
    std::string operator()(const X::NonPlanarProfile&) const { return "The provided profile is not planar"; }
    std::string operator()(const X::MissingEdge& e) const { return "Missing edge for key " + e.edge.describe(); }
    std::string operator()(const X::MissingVertexPoint& e) const {
        return "Missing vertex point for dart " + e.dart.describe();
    }
    std::string operator()(const X::MissingEdgeCurve& e) const {
        return "Missing edge curve for dart " + e.dart.describe();
    }
    std::string operator()(const X::MissingFace& e) const { return "Missing face for key " + e.face.describe(); }
    std::string operator()(const X::EdgeNotIsolated& e) const {
        return "Edge " + e.edge.describe() + " must be isolated before it can be consumed by a full revolution";
    }
    std::string operator()(const X::EdgeOnAxis& e) const {
        return "Edge " + e.edge.describe() + " lies on the revolution axis and sweeps no area";
    }
    std::string operator()(const X::CornerSweptIntoBoundary& e) const {
        return "edge " + e.edge.describe() + " carries a corner, which a whole turn sweeps into a boundary";
    }
    std::string operator()(const X::EdgeTouchesAxis& e) const {
        return "Edge " + e.edge.describe() + " touches the revolution axis; apex faces are not supported yet";
    }
    std::string operator()(const X::ClosedFaceFailed&) const {
        return "failed to build the 2-cell of a boundaryless revolved face";
    }
    std::string operator()(const X::SewFailed& e) const {
        return "Darts " + e.first.describe() + " and " + e.second.describe() + " are not sewable in dimension " +
               std::string(describe(e.dim));
    }
    std::string operator()(const X::TopologyFailed&) const { return "failed to create revolved face topology"; }
    std::string operator()(const X::InvalidAngle& e) const {
        return "revolve angle must be positive, got " + text::plain(e.angle);
    }
    std::string operator()(const X::InvalidAxis&) const {
        return "revolve axis must have a finite origin and a non-zero finite direction";
    }
    std::string operator()(const X::NoOuterLoop& e) const {
        return "face " + e.face.describe() + " has no outer loop to revolve";
    }
};

bool finite_point(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The radial part of p − O: what is left across the axis.
Vector radial_of(const Axis& axis, const Vector& v) {
    const Vector& n = axis.direction;
    const double nn = n.dot(n);
    // A direction shorter than 1e-9 gives no usable projection; v comes back whole rather than
    // divided by nearly zero.
    if (nn < 1e-18) return v;
    // Dividing by nn lets the direction have any usable length. With n = (0, 0, 2) and v = (3, 0,
    // 4), n·v / nn is 8 / 4 = 2, so (0, 0, 4) is taken off and (3, 0, 0) is left.
    return v - n * (n.dot(v) / nn);
}

}  // namespace

std::string RevolveError::to_string() const { return std::visit(RevolveMessage{}, value); }

// NaN needs its own test because NaN <= 0 is false. Larger angles, infinity included, are cut to
// one turn: 7 becomes 2π with the full flag set, while 3 stays 3 and is partial.
RevolveResult<RevolveAngle> checked_revolve_angle(double angle) {
    if (std::isnan(angle) || angle <= 0.0) return std::unexpected(RevolveError::InvalidAngle{angle});
    const double clamped = angle >= kTwoPi ? kTwoPi : angle;
    return RevolveAngle{clamped, std::abs(clamped - kTwoPi) <= kFullTurnTolerance};
}

// The squared length is held against 1e-18, so directions shorter than 1e-9 are refused, the same
// bound below which axis_foot and radial_of give up projecting. The direction is not normalised
// here.
RevolveResult<void> check_revolve_axis(const Axis& axis) {
    const Vector& n = axis.direction;
    const bool finite_direction = std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z);
    if (!finite_point(axis.origin) || !finite_direction || n.length_squared() < 1e-18) {
        return std::unexpected(RevolveError::InvalidAxis{});
    }
    return {};
}

// The point of the axis nearest to p, found by projecting p − origin on the direction. The
// quotient by nn makes the direction's length cancel out; a direction too short to project on
// yields the axis origin.
Point axis_foot(const Axis& axis, const Point& p) {
    const Vector& n = axis.direction;
    const double nn = n.dot(n);
    if (nn < 1e-18) return axis.origin;
    return axis.origin + n * (n.dot(p - axis.origin) / nn);
}

double axis_distance(const Axis& axis, const Point& p) { return (p - axis_foot(axis, p)).length(); }

// A quaternion turns about a line through the coordinate origin, so the translation is chosen to
// put axis.origin back where it was. For a half turn about the z direction through (1, 0, 0), that
// origin goes to (−1, 0, 0) and the translation is (2, 0, 0); the point (3, 0, 0) then lands on
// (−1, 0, 0).
Rigid revolve_rotation(const Axis& axis, double angle) {
    const Vector& n = axis.direction;
    const double s = std::sin(angle / 2.0);
    const Rigid turn{Quaternion{n.x * s, n.y * s, n.z * s, std::cos(angle / 2.0)}, Vector{}};
    const Point turned_origin = turn.apply(axis.origin);
    return Rigid{turn.rotation, axis.origin - turned_origin};
}

// The points are required but the vertex keys are not: an end without a registered vertex leaves
// its key empty, and the walls then take their lineage from the edge instead.
RevolveResult<RevolveSourceEdge> RevolveSourceEdge::from_edge(const Model& model, const Edge& view) {
    const GMap& map = model.topology();
    const Dart d = view.dart;
    const auto start_point = model.point_at_dart(d);
    if (!start_point) return std::unexpected(RevolveError::MissingVertexPoint{d});
    const auto start_vertex = model.vertex_key_of_cell(map.cell_representative(d, Dim::Zero));
    // An edge that is not Bounded has no second end to read, so its end stays equal to its start.
    // revolve_span_end relies on the coinciding points to recognise a whole circle.
    std::optional<VertexKey> end_vertex = start_vertex;
    Point end_point = *start_point;
    if (view.ends == EdgeEnds::Bounded) {
        const Dart e = map.alpha(Dim::Zero, d);
        const auto point = model.point_at_dart(e);
        if (!point) return std::unexpected(RevolveError::MissingVertexPoint{e});
        end_point = *point;
        end_vertex = model.vertex_key_of_cell(map.cell_representative(e, Dim::Zero));
    }
    const EdgeAttr* record = model.edges().get(view.key);
    // The key comes from a view of this same model, so a missing record is a broken invariant and
    // not an input error.
    if (record == nullptr) fault("edge key should be in map");
    return RevolveSourceEdge{record->curve, view.key, d, start_vertex, *start_point, end_vertex, end_point};
}

Point2 RevolveParameterMap::operator()(double s, double a) const {
    return std::visit(
        [&](const auto& m) -> Point2 {
            using M = std::decay_t<decltype(m)>;
            // The type is decayed because m is a const reference, which would match none of these
            // comparisons.
            if constexpr (std::is_same_v<M, Identity>) {
                return {s, a};
            } else if constexpr (std::is_same_v<M, Cylindrical>) {
                // The angle becomes u, and v is the height along the axis. With c = 2 and b = 1,
                // the curve parameter 3 gives v = 5 at whatever angle.
                return {a, m.c + m.b * s};
            } else if constexpr (std::is_same_v<M, Conical>) {
                return {a, m.k * s};
            } else {
                // The radius grows linearly along the line and the angle turns it. With c = 2, b =
                // 1, s = 3 and a = π/2 the point is (0, 5).
                const double r = m.c + m.b * s;
                return {r * std::cos(a), r * std::sin(a)};
            }
        },
        value);
}

// Chooses the simplest surface for a line and keeps the general surface of revolution for other
// curves. A line is reduced to its values at parameter 0, height f and radius j, and to its change
// per unit of parameter, x along the axis and k away from it. The plane is tried first, as it is
// the one case that also covers a line starting on the axis.
RevolvedSurface RevolvedSurface::of_curve(const Curve& curve, const Axis& axis) {
    const auto revolution = [&] {
        return RevolvedSurface{false, {0.0, 0.0}, Surface(SurfaceOfRevolution{curve, axis}),
                               RevolveParameterMap{RevolveParameterMap::Identity{}}};
    };
    if (!curve.is<Line>()) return revolution();
    const Vector& n = axis.direction;
    const Point p0 = curve.point_at(0.0);
    const Vector d = curve.point_at(1.0) - p0;
    const double f = n.dot(p0 - axis.origin);
    const Point foot = axis_foot(axis, p0);
    const Vector rho = p0 - foot;
    const double j = rho.length();
    const double x = d.dot(n);
    // The second frame direction is n × x_hat, so polar angles in the plane grow in the same sense
    // as the sweep about n.
    const auto plane = [&](const Vector& x_hat) {
        const Frame frame = Frame::new_(foot, x_hat, n.cross(x_hat));
        return RevolvedSurface{true, {0.0, 0.0}, Surface(Plane{frame}),
                               RevolveParameterMap{RevolveParameterMap::Polar{rho.dot(x_hat), d.dot(x_hat)}}};
    };
    if (std::abs(x) <= kAxisTolerance) {
        if (j > kAxisTolerance) {
            const Vector rho_hat = rho / j;
            const double k = d.dot(rho_hat);
            // Being perpendicular to the axis is not enough for the polar map: the line must also
            // run along its own radius. From (2, 0, 0) with d = (1, 0, 0) about z, c is 2 and b is
            // 1.
            if ((d - rho_hat * k).length() <= kAxisTolerance) return plane(rho_hat);
        } else if (d.length() > kAxisTolerance) {
            return plane(d / d.length());
        }
    }
    // From here on rho is divided by j, so a line whose parameter 0 falls on the axis has to leave
    // for the general surface first.
    if (j <= kAxisTolerance) return revolution();
    const Vector rho_hat = rho / j;
    const double k = d.dot(rho_hat);
    // The radius does not change along the line. The frame stays at the axis origin, which is why
    // the map starts v at the height f.
    if (std::abs(k) <= kAxisTolerance) {
        return RevolvedSurface{false, {0.0, 0.0},
                               Surface(Cylinder{Frame::from_x_unit_z(axis.origin, rho_hat, UnitVector{n}), j}),
                               RevolveParameterMap{RevolveParameterMap::Cylindrical{f, x}}};
    }
    // The frame sits at the height of p0, so v is 0 where s is 0 and the map needs no offset. v
    // measures length along the slant: with j = 2 and k = x = 1 the half-angle is π/4 and s = 3
    // gives v = 3√2, at height 3 and radius 5.
    const Frame frame = Frame::from_x_unit_z(axis.origin + n * f, rho_hat, UnitVector{n});
    return RevolvedSurface{false, {0.0, 0.0}, Surface(Cone{frame, j, std::atan2(k, x)}),
                           RevolveParameterMap{RevolveParameterMap::Conical{std::hypot(k, x)}}};
}

// The same straight pcurve the extrusion's walls take between two corners.
TrimmedCurve2 straight_pcurve(Point2 a, Point2 b) { return corner_to_corner_pcurve(a, b); }

// Traces the point at curve parameter s while the angle goes from a0 to a1. In a polar plane that
// is an arc, elsewhere a straight line in (u, v).
TrimmedCurve2 iso_angle_pcurve(const RevolvedSurface& revolved, double s, double a0, double a1) {
    const Point2 p0 = revolved.map(s, a0);
    if (revolved.polar) {
        const Vector2 offset = p0 - revolved.centre;
        const double h = offset.length();
        if (h > kAxisTolerance) {
            const Vector2 x = offset / h;
            // The circle's x direction points at the starting point, so the interval starts at 0
            // and a falling angle gives a negative end. At radius 5 from a0 = π/2 to 0 it starts
            // at (0, 5), runs over [0, −π/2] and ends at (5, 0).
            return TrimmedCurve2{Curve2(Circle2{revolved.centre, x, Vector2{-x.y, x.x}, h}), Interval{0.0, a1 - a0}};
        }
    }
    return straight_pcurve(p0, revolved.map(s, a1));
}

// The circle has its x direction towards p, so its parameter 0 is at p. Of the angle just the sign
// matters: a negative one flips the normal and so the direction of travel.
Curve axis_circle_through_point(const Axis& axis, const Point& p, double angle) {
    const Vector z = angle < 0.0 ? -axis.direction : axis.direction;
    const Point foot = axis_foot(axis, p);
    const Vector radial = p - foot;
    const double r = radial.length();
    if (r > kAxisTolerance) return Circle{Frame::from_x_unit_z(foot, radial, UnitVector{z}), r};
    const Vector global_z{0.0, 0.0, 1.0};
    Vector x = z.cross(global_z);
    // When z is parallel to the global z the first cross product vanishes, so the global x is
    // crossed instead; z = (0, 0, 1) then gives x = (0, 1, 0).
    if (x.length_squared() <= 1e-18) x = z.cross(Vector{1.0, 0.0, 0.0});
    return Circle{Frame::from_x_unit_z(foot, x / x.length(), UnitVector{z}), r};
}

// Judges the two ends alone. What lies between them is left to check_edge_interior_off_axis.
RevolveResult<void> check_edge_ends_off_axis(const Axis& axis, const RevolveSourceEdge& source) {
    const bool start_on = axis_distance(axis, source.start_point) <= kAxisTolerance;
    const bool end_on = axis_distance(axis, source.end_point) <= kAxisTolerance;
    if (start_on && end_on) return std::unexpected(RevolveError::EdgeOnAxis{source.edge});
    if (start_on || end_on) return std::unexpected(RevolveError::EdgeTouchesAxis{source.edge});
    return {};
}

namespace {

// Whether the curve at t lies on the axis and far enough inside [s0, s1]
// (more than 1e-9 of chord, so of arc, from each end).
bool meets_axis_inside(const Axis& axis, const Curve& curve, double t, double s0, double s1) {
    const double lo = std::min(s0, s1), hi = std::max(s0, s1);
    // Written as a negated conjunction so that a NaN parameter is turned away too. The min and max
    // above let the span run downwards.
    if (!(t > lo && t < hi)) return false;
    const Point p = curve.point_at(t);
    if (axis_distance(axis, p) > kAxisTolerance) return false;
    return p.distance_to(curve.point_at(s0)) > kAxisTolerance && p.distance_to(curve.point_at(s1)) > kAxisTolerance;
}

// The candidates of a line: its closest approach to the axis.
std::vector<double> line_axis_candidates(const Axis& axis, const Line& line) {
    const Vector v = radial_of(axis, line.derivative_vector());
    const Vector rho0 = radial_of(axis, line.point_at(0.0) - axis.origin);
    const double vv = v.dot(v);
    // A line parallel to the axis keeps its distance throughout, so it has no closest point and
    // the test of its ends already settles it.
    if (vv <= 1e-300) return {};
    return {-rho0.dot(v) / vv};
}

// The candidates of a circle: where its plane meets the axis, or where the
// axis lying in its plane crosses it.
std::vector<double> circle_axis_candidates(const Axis& axis, const Circle& circle, const Curve& curve) {
    const Vector& z = circle.plane.z_dir;
    const Vector n = axis.direction / axis.direction.length();
    const double along = n.dot(z);
    std::vector<Point> points;
    if (std::abs(along) > 1e-12) {
        const double t = z.dot(circle.plane.origin - axis.origin) / along;
        points.push_back(axis.origin + n * t);
    } else {
        const Point foot = axis_foot(axis, circle.plane.origin);
        const double d = foot.distance_to(circle.plane.origin);
        // Half the chord the axis cuts from the circle: radius 5 with the axis 3 from the centre
        // gives h = 4. If the axis passes outside, h is 0 and both points fall on the foot.
        const double h2 = circle.radius * circle.radius - d * d;
        const double h = h2 > 0.0 ? std::sqrt(h2) : 0.0;
        points.push_back(foot + n * h);
        points.push_back(foot - n * h);
    }
    std::vector<double> ts;
    for (const Point& p : points) ts.push_back(curve.parameter_of(p));
    return ts;
}

// Local minima of the squared distance from the axis over 64 interior
// samples, each refined by Newton steps on its derivative.
std::vector<double> sampled_axis_candidates(const Axis& axis, const Curve& curve, double s0, double s1) {
    constexpr int kSamples = 64;
    const auto squared = [&](double t) {
        const Vector r = radial_of(axis, curve.point_at(t) - axis.origin);
        return r.dot(r);
    };
    std::vector<double> ts(kSamples + 2), values(kSamples + 2);
    for (int i = 0; i <= kSamples + 1; ++i) {
        ts[i] = s0 + (s1 - s0) * (static_cast<double>(i) / (kSamples + 1));
        values[i] = squared(ts[i]);
    }
    std::vector<double> found;
    for (int i = 1; i <= kSamples; ++i) {
        // Ties pass this test, so a flat stretch is examined as well as a strict minimum.
        if (values[i] > values[i - 1] || values[i] > values[i + 1]) continue;
        double t = ts[i];
        for (int step = 0; step < 20; ++step) {
            const Vector r = radial_of(axis, curve.point_at(t) - axis.origin);
            const Vector r1 = radial_of(axis, curve.derivative(t, 1));
            const Vector r2 = radial_of(axis, curve.derivative(t, 2));
            // g and dg are half the first and second derivatives of the squared distance; the
            // halves cancel in g / dg. The negated comparison below stops on a NaN as well as on a
            // vanishing dg.
            const double g = r.dot(r1);
            const double dg = r1.dot(r1) + r.dot(r2);
            if (!(std::abs(dg) > 1e-300)) break;
            const double next = std::clamp(t - g / dg, ts[i - 1], ts[i + 1]);
            if (next == t) break;
            t = next;
        }
        found.push_back(t);
    }
    return found;
}

}  // namespace

// Finds the parameters where the curve could reach the axis, by formula for lines and circles and
// by sampling for the rest, and fails if the curve really meets the axis at one of them, away from
// its ends.
RevolveResult<void> check_edge_interior_off_axis(const Axis& axis, const Curve& curve, double s0, double s1,
                                                 EdgeKey edge) {
    std::vector<double> candidates;
    if (const Line* line = curve.get_if<Line>()) {
        candidates = line_axis_candidates(axis, *line);
    } else if (const Circle* circle = curve.get_if<Circle>()) {
        // Bring each crossing to the turn nearest the middle of the span.
        const double middle = 0.5 * (s0 + s1);
        for (double t : circle_axis_candidates(axis, *circle, curve)) {
            // For a span from 3 to 5 the middle is 4; a crossing at −2 is moved by one turn to
            // about 4.28 and so is seen inside the span.
            candidates.push_back(t + kTwoPi * std::round((middle - t) / kTwoPi));
        }
    } else {
        candidates = sampled_axis_candidates(axis, curve, s0, s1);
    }
    for (double t : candidates) {
        if (meets_axis_inside(axis, curve, t, s0, s1)) return std::unexpected(RevolveError::EdgeTouchesAxis{edge});
    }
    return {};
}

// Makes a circle or ellipse run upwards from s0, because parameters that differ by whole turns
// name the same point. From s0 = 5 to s1 = 1 the difference −4 becomes about 2.28 and the end
// 7.28. Coinciding ends are handled first, since their difference would otherwise reduce to an
// empty span instead of a whole turn.
double revolve_span_end(const Curve& curve, double s0, double s1, const Point& p0, const Point& p1) {
    if (!curve.is<Circle>() && !curve.is<Ellipse>()) return s1;
    if (p0.distance_squared_to(p1) <= 1e-18) return s0 + kTwoPi;
    double span = std::fmod(s1 - s0, kTwoPi);
    if (span < 0.0) span += kTwoPi;
    return s0 + span;
}

// Returns 0 when both pcurves advance by a whole period in u, 1 when they do so in v, and 2
// otherwise. Magnitudes are compared because the two circles of a band run in opposite senses.
int shared_period_direction(const Surface& surface, const TrimmedCurve2& p, const TrimmedCurve2& q) {
    const Periodicity periodicity = surface.periodicity();
    const auto spans = [&](bool along_v, double period) {
        for (const TrimmedCurve2* c : {&p, &q}) {
            const Point2 a = c->point_at_fraction(0.0), b = c->point_at_fraction(1.0);
            const double delta = along_v ? b.y - a.y : b.x - a.x;
            if (std::abs(std::abs(delta) - period) > 1e-9) return false;
        }
        return true;
    };
    const auto u = periodicity.u_period();
    const auto v = periodicity.v_period();
    if (u && spans(false, *u)) return 0;
    if (v && spans(true, *v)) return 1;
    return 2;
}

// Expects direction 0 or 1, so 2 must be dealt with before the call. Compares the coordinate
// across the periodic direction at both ends of the edge; if the surface's first singular
// parameter on the way from c towards e is e itself, one capping loop closes the face there. With
// c = 0.3, e = 1.5 and a singular parameter at 1.5 the side is High; another at 1.0 would give
// nothing.
std::optional<LoopDefinition> capping_loop_at_pole(const RevolvedSurface& revolved, const Surface& surface, double s,
                                                   double s_other, int direction, Dart seed) {
    const int other = 1 - direction;
    const auto coordinate = [&](double param) {
        const Point2 uv = revolved.map(param, 0.0);
        return other == 0 ? uv.x : uv.y;
    };
    const double c = coordinate(s), e = coordinate(s_other);
    std::optional<double> nearest;
    for (double g : surface.singular_parameters(other == 1)) {
        const bool beyond = c > e ? g < c : g > c;
        if (!beyond) continue;
        if (!nearest || std::abs(g - c) < std::abs(*nearest - c)) nearest = g;
    }
    if (!nearest || std::abs(*nearest - e) > 1e-9) return std::nullopt;
    return LoopDefinition::capping(seed, direction == 0 ? ParameterAxis::U : ParameterAxis::V,
                                   c <= e ? ParameterSide::High : ParameterSide::Low);
}

// The pair is ordered, the dart's own vertex first and the one across the edge second, which
// callers store as near and far.
RevolveResult<std::pair<VertexKey, VertexKey>> dart_end_vertices(const Model& model, Dart dart) {
    const GMap& map = model.topology();
    const auto at = model.vertex_key_of_cell(map.cell_representative(dart, Dim::Zero));
    if (!at) return std::unexpected(RevolveError::MissingVertexPoint{dart});
    const Dart far_dart = map.alpha(Dim::Zero, dart);
    const auto far = model.vertex_key_of_cell(map.cell_representative(far_dart, Dim::Zero));
    if (!far) return std::unexpected(RevolveError::MissingVertexPoint{far_dart});
    return std::pair{*at, *far};
}

// An empty list leaves the model and its caches untouched. The dimension is cast as it stands, so
// it has to be a valid Dim value.
void claim_scaffold_cells(std::span<const ScaffoldCell> cells, Model& model, FaceKey face) {
    for (const ScaffoldCell& cell : cells) {
        model.invalidate_caches();
        model.embedding_mut().insert(static_cast<Dim>(cell.dimension), cell.dart, CellOwner(face));
    }
}

// Survivors may themselves be merged away later, so the chain is followed to its end: after 7 → 4
// and 4 → 2, key 7 gives 2. An unknown key is returned unchanged. The records must not form a
// cycle, or the loop would not end.
VertexKey RevolveMerges::current(VertexKey key) const {
    for (auto it = vertices_.find(key); it != vertices_.end(); it = vertices_.find(key)) key = it->second;
    return key;
}

EdgeKey RevolveMerges::current(EdgeKey key) const {
    for (auto it = edges_.find(key); it != edges_.end(); it = edges_.find(key)) key = it->second;
    return key;
}

void RevolveMerges::replaced(VertexKey removed, VertexKey survivor) {
    // A key recorded as its own survivor would make current loop forever, so that case is dropped.
    if (removed != survivor) vertices_.insert_or_assign(removed, survivor);
}

void RevolveMerges::replaced(EdgeKey removed, EdgeKey survivor) {
    if (removed != survivor) edges_.insert_or_assign(removed, survivor);
}

}  // namespace tolm
