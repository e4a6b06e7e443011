#include "tolm/builders/transform/rigid_motion.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "tolm/base/fault.h"
#include "tolm/model/model.h"
#include "tolm/model/transaction.h"
#include "tolm/text/number.h"

namespace tolm {
namespace {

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

// The points that give a curve its size, each with the anchor it is measured
// from: a line's end at parameter 1 from its origin, a circle's, ellipse's or
// helix's points along its frame's x and y from its centre. A NURBS curve is
// sized by its edge's vertices alone.
struct Spans {
    Point anchor;
    Point points[3];
    int count = 0;
};

Spans curve_spans(const Curve& curve) {
    if (const auto* c = curve.get_if<Line>()) return {c->axis.origin, {c->point_at(1.0)}, 1};
    const auto frame_spans = [](const Frame& f, double rx, double ry) {
        return Spans{f.origin, {f.origin + f.x_dir * rx, f.origin + f.y_dir * ry}, 2};
    };
    if (const auto* c = curve.get_if<Circle>()) return frame_spans(c->plane, c->radius, c->radius);
    if (const auto* c = curve.get_if<Ellipse>()) return frame_spans(c->frame, c->major_radius, c->minor_radius);
    if (const auto* c = curve.get_if<Helix>()) return frame_spans(c->frame, c->radius, c->radius);
    return {};
}

// A radius of the surface along each axis of its frame; planes, NURBS, ruled
// and revolved surfaces are sized by their edges.
Spans surface_spans(const Surface& surface) {
    const auto radius_spans = [](const Frame& f, double r) {
        return Spans{f.origin, {f.origin + f.x_dir * r, f.origin + f.y_dir * r, f.origin + f.z_dir * r}, 3};
    };
    if (const auto* s = surface.get_if<Cylinder>()) return radius_spans(s->frame, s->radius);
    if (const auto* s = surface.get_if<Sphere>()) return radius_spans(s->frame, s->radius);
    if (const auto* s = surface.get_if<Cone>()) return radius_spans(s->frame, std::fabs(s->reference_radius));
    if (const auto* s = surface.get_if<Torus>()) return radius_spans(s->frame, std::fmin(s->major_radius, s->minor_radius));
    return {};
}

// Whether the motion keeps q where it lies from the anchor a: the moved
// offset, read from the two moved (rounded) points, may differ from the
// exactly turned offset by at most kCarriedFraction of its length. Far from
// the origin the rounding of the coordinates grows; a unit circle moved by
// 1e300 loses its whole radius. Offsets of no length carry nothing.
std::optional<UncarriedSize> uncarried_span(const Rigid& motion, const Point& a, const Point& q) {
    const Vector offset = q - a;
    const double size = offset.length();
    if (!(size > 0.0) || !std::isfinite(size)) return std::nullopt;
    const Point moved = motion.apply(q);
    const Vector drift = (moved - motion.apply(a)) - motion.apply_vector(offset);
    if (drift.length() <= kCarriedFraction * size) return std::nullopt;
    return UncarriedSize{moved, size};
}

std::optional<UncarriedSize> uncarried_spans(const Rigid& motion, const Spans& spans) {
    for (int k = 0; k < spans.count; ++k) {
        if (auto lost = uncarried_span(motion, spans.anchor, spans.points[k])) return lost;
    }
    return std::nullopt;
}

// The vertex registered for the 0-cell of a dart, as the dart index finds it
// by the cell's smallest dart. With no transaction open the index keeps the
// first record in slot order on a cell; numbering the cells here walks each
// vertex's cell once, where the index's look-up would walk the cell of each
// end of every edge again.
class VertexCells {
public:
    explicit VertexCells(const Model& model)
        : model_(model), cells_(model.topology(), Dim::Zero), numbered_(model.transaction() == nullptr) {}

    const VertexAttr* at(Dart dart) {
        const GMap& map = model_.topology();
        if (!numbered_ || !map.contains(dart)) {
            return model_.vertex_attr_of_cell(map.cell_representative(dart, Dim::Zero));
        }
        if (!vertices_numbered_) number_vertices();
        const std::uint32_t cell = cells_.number_of(dart);
        const VertexAttr* found = cell < vertex_of_cell_.size() ? vertex_of_cell_[cell] : nullptr;
#ifndef NDEBUG
        if (found != model_.vertex_attr_of_cell(map.cell_representative(dart, Dim::Zero))) {
            fault("the vertex of a numbered 0-cell should be the one the dart index finds");
        }
#endif
        return found;
    }

private:
    void number_vertices() {
        vertices_numbered_ = true;
        const GMap& map = model_.topology();
        vertex_of_cell_.reserve(model_.vertices().size());
        for (const auto& [key, vertex] : model_.vertices()) {
            if (!map.contains(vertex.dart)) continue;
            const std::uint32_t cell = cells_.number_of(vertex.dart);
            if (cell >= vertex_of_cell_.size()) vertex_of_cell_.resize(cell + 1, nullptr);
            if (vertex_of_cell_[cell] == nullptr) vertex_of_cell_[cell] = &vertex;
        }
    }

    const Model& model_;
    CellRepresentatives cells_;
    const bool numbered_;
    bool vertices_numbered_ = false;
    std::vector<const VertexAttr*> vertex_of_cell_;  // by cell number
};

}  // namespace

std::string uncarried_size_text(const UncarriedSize& uncarried) {
    return "moved coordinates near " + debug_text(uncarried.place) + " cannot carry a size of " +
           text::plain(uncarried.size) + ": its points would no longer be representable apart";
}

namespace {

// Where a placement origin goes, when that leaves the finite numbers.
std::optional<Point> non_finite_moved_origin(const Rigid& motion, std::optional<Point> origin) {
    if (!origin) return std::nullopt;
    const Point moved = motion.apply(*origin);
    if (point_is_finite(moved)) return std::nullopt;
    return moved;
}

std::optional<Point> first_non_finite_moved_vertex(const Model& model, const Rigid& motion) {
    for (const auto& [key, record] : model.vertices()) {
        const Point moved = motion.apply(record.point);
        if (!point_is_finite(moved)) return moved;
    }
    return std::nullopt;
}

}  // namespace

std::variant<std::monostate, Point, UncarriedSize> first_motion_refusal(const Model& model, const Rigid& motion) {
    // Any point carried out of the finite numbers comes before any size, so
    // the sizes met before one are only kept until the passes end.
    if (auto far = first_non_finite_moved_vertex(model, motion)) return *far;
    const auto moved_origin = [&](std::optional<Point> origin) { return non_finite_moved_origin(motion, origin); };
    std::optional<UncarriedSize> uncarried;
    const GMap& map = model.topology();
    VertexCells vertices(model);
    for (const auto& [key, record] : model.edges()) {
        if (auto far = moved_origin(placement_origin(record.curve))) return *far;
        if (uncarried) continue;
        if (auto lost = uncarried_spans(motion, curve_spans(record.curve))) {
            uncarried = lost;
            continue;
        }
        const VertexAttr* start = vertices.at(record.dart);
        const VertexAttr* end = vertices.at(map.alpha(Dim::Zero, record.dart));
        if (start != nullptr && end != nullptr) uncarried = uncarried_span(motion, start->point, end->point);
    }
    for (const auto& [key, record] : model.faces()) {
        if (auto far = moved_origin(placement_origin(record.surface))) return *far;
        if (!uncarried) uncarried = uncarried_spans(motion, surface_spans(record.surface));
    }
    if (uncarried) return *uncarried;
    return std::monostate{};
}

std::optional<UncarriedSize> first_uncarried_size(const Model& model, const Rigid& motion) {
    const GMap& map = model.topology();
    VertexCells vertices(model);
    for (const auto& [key, record] : model.edges()) {
        if (auto lost = uncarried_spans(motion, curve_spans(record.curve))) return lost;
        // The spacing of the edge's two vertices, when it has them.
        const VertexAttr* start = vertices.at(record.dart);
        const VertexAttr* end = vertices.at(map.alpha(Dim::Zero, record.dart));
        if (start != nullptr && end != nullptr) {
            if (auto lost = uncarried_span(motion, start->point, end->point)) return lost;
        }
    }
    for (const auto& [key, record] : model.faces()) {
        if (auto lost = uncarried_spans(motion, surface_spans(record.surface))) return lost;
    }
    return std::nullopt;
}

void apply_rigid_motion(Model& model, const Rigid& motion) {
    // A state a commit accepted stays accepted under rewritten geometry, so
    // its commit has nothing to check and no snapshot to take: the copy of
    // the whole model it would cost is the larger part of a motion's memory.
    const bool accepted = Transaction::holds_accepted_state(model);
    if (!accepted) model.begin_transaction();
    // Only geometry is rewritten, through the accessors that keep the dart
    // index and the labelling: the commit then checks the unchanged topology
    // against them instead of building both again.
    // The rewrites change no slot, so each store is walked once, rewriting
    // as it goes, rather than listing its keys first.
    for (const auto& [key, vertex] : model.vertices()) {
        Point* point = model.vertex_point_mut(key);
        if (point == nullptr) fault("vertex attribute should be in the map");
        *point = motion.apply(*point);
    }
    for (const auto& [key, edge] : model.edges()) {
        Curve* curve = model.edge_curve_mut(key);
        if (curve == nullptr) fault("edge attribute should be in the map");
        *curve = curve->transformed(motion);
    }
    for (const auto& [key, face] : model.faces()) {
        // The moved surface keeps its (u, v) parameterisation, so the pcurves
        // still describe the same boundary.
        Surface* surface = model.face_surface_mut(key);
        if (surface == nullptr) fault("face attribute should be in the map");
        *surface = surface->transformed(motion);
    }
    if (accepted) {
        Transaction::commit_accepted_state(model);
        return;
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
    if (auto far = first_non_finite_moved_vertex(model, motion)) return far;
    // A sphere or a circle has no vertex that would show it.
    const auto moved_origin = [&](std::optional<Point> origin) { return non_finite_moved_origin(motion, origin); };
    for (const auto& [key, record] : model.edges()) {
        if (auto far = moved_origin(placement_origin(record.curve))) return far;
    }
    for (const auto& [key, record] : model.faces()) {
        if (auto far = moved_origin(placement_origin(record.surface))) return far;
    }
    return std::nullopt;
}

}  // namespace tolm
