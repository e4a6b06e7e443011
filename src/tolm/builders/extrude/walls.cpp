// The lateral walls of a face extrusion: the surface and corners swept from
// one bottom dart, the ring of eight darts with its loop profile and face, and
// its rising edge. The extrusion that pairs the walls with the caps and sews
// them is face.cpp; the shared pieces are declared in wall_parts.h.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "tolm/base/fault.h"
#include "tolm/builders/extrude/extrude.h"
#include "tolm/builders/extrude/wall_parts.h"
#include "tolm/builders/transform/rigid_motion.h"
#include "tolm/model/model.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"

namespace tolm {
namespace {

constexpr double kWallFullTurn = 2.0 * std::numbers::pi;
// Lengths at or below this share of the swept shape's size (up to a size of
// 1) count as zero; squared lengths are compared in units of that size, so
// that a solid a millionth across is swept exactly as its unit-sized copy.
constexpr double kZeroSquared = 1e-18;
constexpr double kZeroShare = 1e-9;
// A side whose corners lie this close in (u, v) gets a pcurve of no length.
constexpr double kSameCorner = 1e-9;

std::unexpected<ExtrudeError> wall_failure(ExtrudeError error) { return std::unexpected(std::move(error)); }

double hypot_of(const Vector& v) { return std::hypot(v.x, v.y, v.z); }

// The unit the zero tests measure in: the shape's size below 1, else 1. A
// larger shape keeps the plain floors, which its doubles carry; one without
// a measured size keeps them too.
double usable_size(double size) { return size > 0.0 && size < 1.0 ? size : 1.0; }

bool same_point_at(const Point& a, const Point& b, double size) {
    return hypot_of(b - a) <= kZeroShare * usable_size(size);
}

class BoxOfPoints {
public:
    void add(const Point& p) {
        lo_ = {std::min(lo_.x, p.x), std::min(lo_.y, p.y), std::min(lo_.z, p.z)};
        hi_ = {std::max(hi_.x, p.x), std::max(hi_.y, p.y), std::max(hi_.z, p.z)};
    }
    void add_samples(const TrimmedCurve& trimmed) {
        const Interval& span = trimmed.interval;
        for (double f : {0.0, 0.25, 0.5, 0.75, 1.0}) add(trimmed.curve.point_at(span.start + f * (span.end - span.start)));
    }
    bool empty() const { return !(lo_.x <= hi_.x); }
    // Through hypot: the box of a disc of radius 1e155 has no squared
    // diagonal, but it has a diagonal.
    double diagonal() const { return empty() ? 0.0 : hypot_of(hi_ - lo_); }

private:
    static constexpr double kInf = std::numeric_limits<double>::infinity();
    Point lo_{kInf, kInf, kInf}, hi_{-kInf, -kInf, -kInf};
};

BoxOfPoints box_of_model(const Model& model) {
    BoxOfPoints box;
    for (const auto& [key, vertex] : model.vertices()) box.add(vertex.point);
    for (const auto& [key, edge] : model.edges()) box.add_samples(model.edge_trimmed_curve(key, edge.dart));
    return box;
}

// A lone wall's size: its edge's extent or its rise, whichever is longer (an
// edge of no length has no extent of its own to be short against).
double lone_wall_size(const SweptEdge& swept, Vector d) {
    BoxOfPoints box;
    if (swept.trimmed) box.add_samples(*swept.trimmed);
    return std::max(box.diagonal(), hypot_of(d));
}

}  // namespace

double sweep_size(const Model& model) { return box_of_model(model).diagonal(); }

double face_sweep_size(const Face& face) { return face_sweep_size(*face.model, face.edges()); }

double face_sweep_size(const Model& model, std::span<const Edge> edges) {
    BoxOfPoints box;
    for (const Edge& edge : edges) box.add_samples(model.edge_trimmed_curve(edge.key, edge.dart));
    return box.diagonal();
}

TrimmedCurve2 corner_to_corner_pcurve(Point2 from, Point2 to) {
    const Vector2 offset = to - from;
    const double distance = offset.length();
    Line2 line{from, Vector2{1.0, 0.0}, 0.0};
    if (distance > kSameCorner) line = Line2{from, offset / distance, distance};
    return TrimmedCurve2{Curve2(line), Interval{0.0, 1.0}};
}

ExtrudeResult<void> check_raised_copy(const Model& model, Vector d) {
    const Rigid translation = Rigid::translation_by(d);
    if (auto far = first_non_finite_moved_point(model, translation)) {
        return wall_failure(ExtrudeError::NonFinitePoint{*far});
    }
    if (auto lost = first_uncarried_size(model, translation)) {
        return wall_failure(ExtrudeError::UncarriedSize{lost->place, lost->size});
    }
    // Raised points are finite, but a rise longer than a double holds would
    // reach the walls' frames as a cross product of infinities.
    if (!std::isfinite(d.length())) {
        Point from;
        if (!model.vertices().empty()) {
            from = (*model.vertices().begin()).second.point;
        } else if (!model.edges().empty()) {
            from = (*model.edges().begin()).second.curve.point_at(0.0);
        }
        return wall_failure(ExtrudeError::NonFiniteLength{from, from + d});
    }
    return {};
}

ExtrudeResult<void> check_swept_measures(const Model& model, Vector d) {
    const BoxOfPoints box = box_of_model(model);
    if (box.empty()) return {};
    const double size = box.diagonal();
    const double rise = hypot_of(d);
    // The area is at most size², the volume size²·rise; each product passes
    // the largest double only where the bound does.
    if (!std::isfinite(size * size) || !std::isfinite(size * size * rise)) {
        return wall_failure(ExtrudeError::UncarriedVolume{size, rise});
    }
    return {};
}

double swept_arc_end(const Curve& curve, double u0, double u1, const Point& p0, const Point& p1,
                     const Interval& walked, double size) {
    if (!curve.is<Circle>() && !curve.is<Ellipse>()) return u1;
    if (same_point_at(p0, p1, size)) return u0 + kWallFullTurn;
    // The span the edge walks, forwards or backwards: an arc walked against
    // its curve must not be swept over the rest of the circle.
    return u0 + (walked.end - walked.start);
}

std::pair<double, double> swept_curve_span(const Curve& curve, const Interval& walked, const Point& p0,
                                           const Point& p1, double size) {
    if ((curve.is<Helix>() || curve.is<NurbsCurve>()) && same_point_at(p0, p1, size)) {
        // Both ends invert to one parameter on a closed curve: the wall would
        // have no width. The edge's own interval is the span it walks.
        return {walked.start, walked.end};
    }
    const double u0 = curve.parameter_of(p0);
    return {u0, swept_arc_end(curve, u0, curve.parameter_of(p1), p0, p1, walked, size)};
}

ExtrudeResult<Frame> edge_wall_frame(const Point& p0, const Vector& c, const Vector& d, Dart dart, double size) {
    // Measured in units of the swept shape's size (up to 1): the tests below
    // then read the same for a unit-sized solid and for its copy scaled down
    // by any factor.
    const double unit = 1.0 / usable_size(size);
    const Vector cu = c * unit, du = d * unit;
    const double c_squared = cu.length_squared();
    if (c_squared <= kZeroSquared) return wall_failure(ExtrudeError::ZeroLengthEdge{dart});
    const double cross_squared = du.cross(cu).length_squared();
    // The part of d across the edge has squared length |d × c|² / |c|²: a
    // long edge nearly along d passes the first test with nothing across it.
    if (cross_squared <= kZeroSquared || cross_squared <= kZeroSquared * c_squared) {
        return wall_failure(ExtrudeError::DegenerateSweep{dart});
    }
    auto frame = Frame::try_new(p0, cu, du - cu * (du.dot(cu) / c_squared));
    if (!frame) return wall_failure(ExtrudeError::DegenerateSweep{dart});
    return *frame;
}

ExtrudeResult<Frame> lengthwise_wall_frame(const Point& p0, const Vector& c, const Vector& d, Dart dart,
                                           double size) {
    auto across = edge_wall_frame(p0, c, d, dart, size);
    if (!across) return across;
    // Past the checks above, d has a length and c a part across it.
    const double unit = 1.0 / usable_size(size);
    const Vector cu = c * unit, du = d * unit;
    auto frame = Frame::try_new(p0, cu - du * (cu.dot(du) / du.length_squared()), du);
    if (!frame) return wall_failure(ExtrudeError::DegenerateSweep{dart});
    return *frame;
}

SweptEdge read_swept_edge(const Model& model, Dart bottom) {
    SweptEdge swept{bottom, std::nullopt, std::nullopt, std::nullopt};
    const GMap& map = model.topology();
    swept.edge = model.edge_key_of_cell(map.cell_representative(bottom, Dim::One));
    if (swept.edge) {
        const EdgeAttr* record = model.edges().get(*swept.edge);
        if (record == nullptr) fault("edge key should be in map");
        swept.trimmed = model.edge_trimmed_curve(*swept.edge, bottom);
    }
    swept.end_vertex = model.vertex_key_of_cell(map.cell_representative(map.alpha(Dim::Zero, bottom), Dim::Zero));
    return swept;
}

ExtrudeResult<WallGeometry> wall_geometry_of(const SweptEdge& swept, Vector d, double size) {
    if (!swept.edge || !swept.trimmed) return wall_failure(ExtrudeError::MissingEdgeCurve{swept.dart});
    const Curve& curve = swept.trimmed->curve;
    const Interval& interval = swept.trimmed->interval;
    const Point p0 = curve.point_at(interval.start + (interval.end - interval.start) * 0.0);
    const Point p1 = curve.point_at(interval.start + (interval.end - interval.start));

    if (curve.is<Line>()) {
        auto frame = lengthwise_wall_frame(p0, p1 - p0, d, swept.dart, size);
        if (!frame) return std::unexpected(std::move(frame.error()));
        const auto in_frame = [&](const Vector& offset) {
            return Point2{offset.dot(frame->x_dir), offset.dot(frame->y_dir)};
        };
        // The raised corners are the bottom ones moved by d in the wall's own
        // coordinates: projected from their rounded 3D points, a long sweep
        // would widen or narrow its top side by the rounding of |d|.
        const Point2 b0 = in_frame(p0 - frame->origin);
        const Point2 b1 = in_frame(p1 - frame->origin);
        const Vector2 rise = in_frame(d) - Point2{};
        return WallGeometry{Plane{*frame}, p1, {b0, b1, b1 + rise, b0 + rise}};
    }

    double height = 1.0;
    Surface surface = RuledSurface{clone_curve(curve), d};
    if (const Circle* circle = curve.get_if<Circle>()) {
        const Vector z = circle->plane.z_dir;
        const double length = d.length();
        // Frames are checked where they enter (a stored model's are refused
        // unless orthonormal), so a circle's plane is one; a plane that were
        // no frame would get the ruled wall, which needs none, not a fault.
        auto frame = Frame::try_from_unit_xz(circle->plane.origin, UnitVector{circle->plane.x_dir}, UnitVector{z});
        if (frame && length > 0.0 && d.cross(z).length() <= 1e-9 * length) {
            surface = Cylinder{*frame, circle->radius};
            height = d.dot(z);
        }
    }
    const auto [u0, u1] = swept_curve_span(curve, interval, p0, p1, size);
    return WallGeometry{std::move(surface), p1, {{u0, 0.0}, {u1, 0.0}, {u1, height}, {u0, height}}};
}

ExtrudeResult<WallGeometry> lateral_wall_geometry(const Model& model, Dart bottom, Vector d) {
    const SweptEdge swept = read_swept_edge(model, bottom);
    return wall_geometry_of(swept, d, lone_wall_size(swept, d));
}

ExtrudeResult<void> sew_or_extrude_error(Model& model, Dim dim, Dart a, Dart b) {
    if (!model.sew(dim, a, b)) {
        return wall_failure(ExtrudeError::SewFailed{a, b, static_cast<std::uint8_t>(dim)});
    }
    return {};
}

ExtrudeResult<void> add_dart_ring(Model& model, Dart (&darts)[8]) {
    for (Dart& dart : darts) {
        dart = model.add_dart();
    }
    for (int k = 0; k < 4; ++k) {
        if (auto sewn = sew_or_extrude_error(model, Dim::Zero, darts[2 * k], darts[2 * k + 1]); !sewn) return sewn;
    }
    for (int k = 0; k < 4; ++k) {
        if (auto sewn = sew_or_extrude_error(model, Dim::One, darts[2 * k + 1], darts[(2 * k + 2) % 8]); !sewn) {
            return sewn;
        }
    }
    return {};
}

void register_turned(PcurveMap& pcurves, const GMap& map, Dart dart, TrimmedCurve2 pcurve, bool turned_over) {
    if (turned_over) {
        pcurves.insert_or_assign(map.alpha(Dim::Zero, dart), pcurve.reversed());
    } else {
        pcurves.insert_or_assign(dart, std::move(pcurve));
    }
}

ExtrudeResult<LateralWall> build_wall_ring(Model& model, const WallGeometry& wall, EdgeKey source,
                                           Vector d, bool turned_over) {
    LateralWall lateral;
    if (auto ring = add_dart_ring(model, lateral.darts); !ring) return std::unexpected(std::move(ring.error()));
    const Dart* D = lateral.darts;
    model.add_profile(D[0], Lineage::merged({EntityKey(source)}));
    const GMap& map = model.topology();
    PcurveMap pcurves;
    pcurves.reserve(4);
    for (int k = 0; k < 4; ++k) {
        register_turned(pcurves, map, D[2 * k], corner_to_corner_pcurve(wall.corners[k], wall.corners[(k + 1) % 4]),
                        turned_over);
    }
    const Dart seed = turned_over ? map.alpha(Dim::Zero, D[0]) : D[0];
    lateral.face = model.add_face(FaceAttr::new_(wall.surface.clone(), seed, {}, std::move(pcurves)),
                                  Lineage::merged({EntityKey(source)}));
    lateral.end_point = wall.end_point;
    lateral.raised_end_point = wall.end_point + d;
    return lateral;
}

ExtrudeResult<LateralWall> build_lateral_wall(Model& model, Dart bottom, Vector d, bool turned_over) {
    const SweptEdge swept = read_swept_edge(model, bottom);
    auto wall = wall_geometry_of(swept, d, lone_wall_size(swept, d));
    if (!wall) return std::unexpected(std::move(wall.error()));
    if (!swept.edge) fault("lateral must have a source edge");
    return build_wall_ring(model, *wall, *swept.edge, d, turned_over);
}

ExtrudeResult<EdgeKey> add_side_edge_from(Model& model, const LateralWall& lateral, std::optional<VertexKey> start) {
    if (!start) return wall_failure(ExtrudeError::WallWithoutStartVertex{lateral.darts[2]});
    auto rise = line_segment(lateral.end_point, lateral.raised_end_point);
    if (!rise) return wall_failure(ExtrudeError::NonFiniteLength{lateral.end_point, lateral.raised_end_point});
    return model.add_edge(EdgeAttr{lateral.darts[2], *rise, std::nullopt}, Lineage::merged({EntityKey(*start)}));
}

ExtrudeResult<EdgeKey> add_wall_side_edge(Model& model, const LateralWall& lateral) {
    const auto start = model.vertex_key_of_cell(model.topology().cell_representative(lateral.darts[2], Dim::Zero));
    return add_side_edge_from(model, lateral, start);
}

}  // namespace tolm
