#include "tolm/builders/transform/rigid_motion.h"

#include <cmath>
#include <limits>
#include <vector>

#include "tolm/base/fault.h"
#include "tolm/model/model.h"

namespace tolm {
namespace {

template <typename Store>
auto live_keys(const Store& store) {
    std::vector<std::decay_t<decltype((*store.begin()).first)>> keys;
    for (const auto& [key, record] : store) keys.push_back(key);
    return keys;
}

bool point_is_finite(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The point a curve or surface is placed by, where its kind has one; NURBS
// and ruled kinds are placed by their control points and curves instead.
std::optional<Point> placement_origin(const Curve& curve) {
    if (const auto* c = curve.get_if<Line>()) return c->axis.origin;
    if (const auto* c = curve.get_if<Circle>()) return c->plane.origin;
    if (const auto* c = curve.get_if<Ellipse>()) return c->frame.origin;
    if (const auto* c = curve.get_if<Helix>()) return c->frame.origin;
    return std::nullopt;
}

std::optional<Point> placement_origin(const Surface& surface) {
    if (const auto* s = surface.get_if<Plane>()) return s->frame.origin;
    if (const auto* s = surface.get_if<Cylinder>()) return s->frame.origin;
    if (const auto* s = surface.get_if<Sphere>()) return s->frame.origin;
    if (const auto* s = surface.get_if<Cone>()) return s->frame.origin;
    if (const auto* s = surface.get_if<Torus>()) return s->frame.origin;
    if (const auto* s = surface.get_if<SurfaceOfRevolution>()) return s->axis.origin;
    return std::nullopt;
}

// The largest coordinate magnitude.
double magnitude(const Point& p) { return std::fmax(std::fabs(p.x), std::fmax(std::fabs(p.y), std::fabs(p.z))); }

// The sizes a curve's own numbers give it; a NURBS curve has none of its own
// (its edge's vertices give one).
double curve_size(const Curve& curve) {
    if (const auto* c = curve.get_if<Line>()) return std::fabs(c->scale);
    if (const auto* c = curve.get_if<Circle>()) return c->radius;
    if (const auto* c = curve.get_if<Ellipse>()) return std::fmin(c->major_radius, c->minor_radius);
    if (const auto* c = curve.get_if<Helix>()) return c->radius;
    return 0.0;
}

// A radius of the surface; planes, NURBS, ruled and revolved surfaces are
// sized by their edges.
double surface_size(const Surface& surface) {
    if (const auto* s = surface.get_if<Cylinder>()) return s->radius;
    if (const auto* s = surface.get_if<Sphere>()) return s->radius;
    if (const auto* s = surface.get_if<Cone>()) return std::fabs(s->reference_radius);
    if (const auto* s = surface.get_if<Torus>()) return std::fmin(s->major_radius, s->minor_radius);
    return 0.0;
}

// Tracks the farthest moved point of one entity and its smallest size.
struct Footprint {
    Point place;
    double reach = 0.0;
    double size = std::numeric_limits<double>::infinity();

    void reaches(const Point& moved) {
        const double m = magnitude(moved);
        if (m > reach) {
            reach = m;
            place = moved;
        }
    }
    void sized(double s) {
        if (s > 0.0) size = std::fmin(size, s);
    }
    // A moved coordinate is rounded by up to about one unit in the last
    // place of the largest one, reach·ε.
    std::optional<UncarriedSize> uncarried() const {
        if (!std::isfinite(size)) return std::nullopt;
        if (reach * std::numeric_limits<double>::epsilon() <= kCarriedFraction * size) return std::nullopt;
        return UncarriedSize{place, size};
    }
};

}  // namespace

std::optional<UncarriedSize> first_uncarried_size(const Model& model, const Rigid& motion) {
    const GMap& map = model.topology();
    for (const auto& [key, record] : model.edges()) {
        Footprint footprint;
        footprint.sized(curve_size(record.curve));
        if (auto origin = placement_origin(record.curve)) footprint.reaches(motion.apply(*origin));
        // The vertices at the two ends of the edge's first dart, when it has them.
        const VertexAttr* start = model.vertex_attr_of_cell(map.cell_representative(record.dart, Dim::Zero));
        const VertexAttr* end =
            model.vertex_attr_of_cell(map.cell_representative(map.alpha(Dim::Zero, record.dart), Dim::Zero));
        for (const VertexAttr* vertex : {start, end}) {
            if (vertex != nullptr) footprint.reaches(motion.apply(vertex->point));
        }
        if (start != nullptr && end != nullptr) footprint.sized(start->point.distance_to(end->point));
        if (auto uncarried = footprint.uncarried()) return uncarried;
    }
    for (const auto& [key, record] : model.faces()) {
        Footprint footprint;
        footprint.sized(surface_size(record.surface));
        if (auto origin = placement_origin(record.surface)) footprint.reaches(motion.apply(*origin));
        if (auto uncarried = footprint.uncarried()) return uncarried;
    }
    return std::nullopt;
}

void apply_rigid_motion(Model& model, const Rigid& motion) {
    // Every key is listed before the first rewrite.
    const auto vertices = live_keys(model.vertices());
    const auto edges = live_keys(model.edges());
    const auto faces = live_keys(model.faces());
    model.begin_transaction();
    for (VertexKey key : vertices) {
        VertexAttr* record = model.vertices_mut().get(key);
        if (record == nullptr) fault("vertex attribute should be in the map");
        record->point = motion.apply(record->point);
    }
    for (EdgeKey key : edges) {
        EdgeAttr* record = model.edges_mut().get(key);
        if (record == nullptr) fault("edge attribute should be in the map");
        record->curve = record->curve.transformed(motion);
    }
    for (FaceKey key : faces) {
        // The moved surface keeps its (u, v) parameterisation, so the pcurves
        // still describe the same boundary.
        FaceAttr* record = model.faces_mut().get(key);
        if (record == nullptr) fault("face attribute should be in the map");
        record->surface = record->surface.transformed(motion);
    }
    if (auto committed = model.commit(); !committed) {
        model.rollback();
        fault("a rigid motion rewrites geometry over an unchanged topology: " + committed.error().diagnostic_text());
    }
}

bool is_finite_motion(const Rigid& motion) {
    const Quaternion& q = motion.rotation;
    return std::isfinite(q.i) && std::isfinite(q.j) && std::isfinite(q.k) && std::isfinite(q.w) &&
           point_is_finite(Point{motion.translation.x, motion.translation.y, motion.translation.z});
}

std::optional<Point> first_non_finite_moved_point(const Model& model, const Rigid& motion) {
    for (const auto& [key, record] : model.vertices()) {
        const Point moved = motion.apply(record.point);
        if (!point_is_finite(moved)) return moved;
    }
    // A sphere or a circle has no vertex that would show it.
    const auto moved_origin = [&](std::optional<Point> origin) -> std::optional<Point> {
        if (!origin) return std::nullopt;
        const Point moved = motion.apply(*origin);
        if (point_is_finite(moved)) return std::nullopt;
        return moved;
    };
    for (const auto& [key, record] : model.edges()) {
        if (auto far = moved_origin(placement_origin(record.curve))) return far;
    }
    for (const auto& [key, record] : model.faces()) {
        if (auto far = moved_origin(placement_origin(record.surface))) return far;
    }
    return std::nullopt;
}

}  // namespace tolm
