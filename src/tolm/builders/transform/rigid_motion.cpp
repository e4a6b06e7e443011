#include "tolm/builders/transform/rigid_motion.h"

#include <cmath>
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

}  // namespace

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
