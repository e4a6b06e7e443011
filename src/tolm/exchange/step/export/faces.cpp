// Shells, faces, bounds and edge loops of an export; the edges and vertices of
// the model written once per solid through the export state.
#include "tolm/exchange/step/export/faces.h"

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "tolm/base/fault.h"
#include "tolm/exchange/step/export/geometry.h"
#include "tolm/exchange/step/export/rings.h"
#include "tolm/exchange/step/export/seams.h"
#include "tolm/model/model.h"
#include "tolm/model/sheet.h"

namespace tolm {
namespace {

using V = Part21Value;

V reference(EntityId id) { return V::Reference{id}; }
V logical(bool value) { return V::enumeration(value ? "T" : "F"); }

V reference_list(const std::vector<EntityId>& ids) {
    std::vector<V> items;
    items.reserve(ids.size());
    for (const EntityId id : ids) items.push_back(reference(id));
    return V::list(std::move(items));
}

// A model edge as one dart runs along it: the edge and its two ends in the
// dart's direction.
struct ResolvedEdgeUse {
    EdgeKey edge;
    VertexRef start;
    VertexRef end;
};

std::optional<VertexKey> vertex_at(const Model& model, Dart dart) {
    return model.vertex_key_of_cell(model.topology().cell_representative(dart, Dim::Zero));
}

// The registered edge whose 1-cell holds the dart, and its ends seen from the
// dart: two distinct vertices; one (a closed edge, or an end without one),
// used at both ends; or none, when the start of the curve stands for both.
// Each cell is walked once here, so a ring resolves each of its edge uses once.
std::expected<ResolvedEdgeUse, StepTopologyError> resolve_edge_use(const Model& model, Dart dart) {
    const GMap& map = model.topology();
    if (!map.contains(dart)) return std::unexpected(StepTopologyError::DartWithoutEdge{dart});
    const auto key = model.edge_key_of_cell(map.cell_representative(dart, Dim::One));
    if (!key || !model.edges().contains(*key)) return std::unexpected(StepTopologyError::DartWithoutEdge{dart});
    const auto near = vertex_at(model, dart);
    if (!near) {
        const VertexRef start{VertexRef::EdgeStart{*key}};
        return ResolvedEdgeUse{*key, start, start};
    }
    const VertexRef start{VertexRef::ModelVertex{*near}};
    const auto far = vertex_at(model, map.alpha(Dim::Zero, dart));
    if (far && *far != *near) return ResolvedEdgeUse{*key, start, VertexRef{VertexRef::ModelVertex{*far}}};
    return ResolvedEdgeUse{*key, start, start};
}

// The EDGE_CURVE of the edge, written in the edge's own direction on first use.
std::expected<EntityId, StepError> edge_curve_id(Part21Builder& builder, const Model& model, EdgeKey key,
                                                 StepExportState& state) {
    if (const auto found = state.edge_curves.find(key); found != state.edge_curves.end()) return found->second;
    const EdgeAttr* attr = model.edges().get(key);
    if (attr == nullptr) fault("edge key should be in map");
    auto ends = resolve_edge_use(model, attr->dart);
    if (!ends) return std::unexpected(StepError(std::move(ends.error())));
    auto start = vertex_point_id(builder, model, ends->start, state);
    if (!start) return std::unexpected(StepError(std::move(start.error())));
    auto end = vertex_point_id(builder, model, ends->end, state);
    if (!end) return std::unexpected(StepError(std::move(end.error())));
    // A circle without a vertex whose vertex is written where a cut meets it
    // is written turned to start there too: a reader that drops the vertex
    // again (removing the seam as we do) then keeps the circle's start at it.
    std::optional<Curve> turned;
    if (const auto cut = state.edge_cut_points.find(key); cut != state.edge_cut_points.end()) {
        if (const Circle* circle = attr->curve.get_if<Circle>()) {
            const Frame& plane = circle->plane;
            const Vector radial = cut->second - plane.origin;
            const Vector x = radial - plane.z_dir * radial.dot(plane.z_dir);
            if (auto frame = Frame::try_from_xz(plane.origin, x, plane.z_dir)) {
                turned = Curve(Circle{*frame, circle->radius});
            }
        }
    }
    auto curve = export_curve(builder, turned ? *turned : attr->curve);
    if (!curve) return std::unexpected(StepError(std::move(curve.error())));
    const Interval interval = model.edge_interval(key, attr->dart);
    const EntityId id = builder.add(write_edge_curve(*start, *end, *curve, interval.end >= interval.start));
    state.edge_curves.emplace(key, id);
    return id;
}

// The ORIENTED_EDGE of a model edge as the face runs along it.
std::expected<EntityId, StepError> edge_use_id(Part21Builder& builder, const Model& model, Dart dart, EdgeKey edge,
                                               StepExportState& state) {
    auto curve = edge_curve_id(builder, model, edge, state);
    if (!curve) return curve;
    const Dart own = model.edges().get(edge)->dart;
    const auto opposite = model.topology().relative_orientation(own, dart, Dim::One);
    if (!opposite) fault("edge orientation requires dart to belong to edge");
    return builder.add(Part21Record{"ORIENTED_EDGE", part21_values(V::string(""), V::derived(), V::derived(),
                                                                   reference(*curve), logical(!*opposite))});
}

// The EDGE_LOOP of the ring and its bound: first the start VERTEX_POINT of
// every stretch, then the stretches' ORIENTED_EDGEs.
std::expected<EntityId, StepError> write_ring(Part21Builder& builder, const Model& model, const Ring& ring,
                                              FaceSeams& seams, StepExportState& state) {
    const std::size_t n = ring.stretches.size();
    std::vector<std::optional<ResolvedEdgeUse>> uses(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (const auto* use = ring.stretches[i].edge_use()) {
            auto resolved = resolve_edge_use(model, use->dart);
            if (!resolved) return std::unexpected(StepError(std::move(resolved.error())));
            uses[i] = std::move(*resolved);
        }
    }
    std::vector<EntityId> starts;
    starts.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::optional<ResolvedEdgeUse>& previous = uses[(i + n - 1) % n];
        std::expected<EntityId, StepTopologyError> id = EntityId{};
        if (uses[i]) {
            id = vertex_point_id(builder, model, uses[i]->start, state);
        } else if (previous) {
            id = vertex_point_id(builder, model, previous->end, state);
        } else {
            id = synthetic_corner_id(builder, ring.stretches[i].synthetic()->start, seams.corners, seams.periodicity,
                                     *seams.surface);
        }
        if (!id) return std::unexpected(StepError(std::move(id.error())));
        starts.push_back(*id);
    }
    std::vector<EntityId> edges;
    edges.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Stretch& stretch = ring.stretches[i];
        std::expected<EntityId, StepError> id = EntityId{};
        if (uses[i]) {
            id = edge_use_id(builder, model, stretch.edge_use()->dart, uses[i]->edge, state);
        } else {
            const Stretch::Synthetic& s = *stretch.synthetic();
            id = write_seam_edge(builder, s.start, s.end, starts[i], starts[(i + 1) % n], seams);
        }
        if (!id) return id;
        edges.push_back(*id);
    }
    const EntityId loop = builder.add(Part21Record{"EDGE_LOOP", part21_values(V::string(""), reference_list(edges))});
    return builder.add(Part21Record{ring.outer ? "FACE_OUTER_BOUND" : "FACE_BOUND",
                                    part21_values(V::string(""), reference(loop), logical(true))});
}

// A reader that rebuilds every pcurve by projecting the edge's 3D curve onto
// the face's surface may fit a circle on a sphere that is not one of its
// parallels coarsely near the poles, moving the face's area by parts in 10^4.
// A cap of a sphere, bounded by one closed circle whose axis runs through the
// centre, is therefore written on the sphere turned so that the circle is a
// parallel and the cap holds the pole +z: every pcurve is then a parameter
// line, and the cap's only seam is the meridian from the circle's vertex to
// that pole.
struct TurnedCap {
    Surface surface;
    Ring ring;
};

// Circles whose axis passes farther than this from the centre, relative to the
// radius, are not parallels of any turn of the sphere.
constexpr double kCapAxisTolerance = 1e-9;

std::optional<TurnedCap> turned_sphere_cap(const Face& face, const std::vector<Ring>& rings, bool turned) {
    const Sphere* sphere = face.attr().surface.get_if<Sphere>();
    if (sphere == nullptr || !(sphere->radius > 0.0)) return std::nullopt;
    const Stretch::EdgeUse* only = nullptr;
    for (const Ring& ring : rings) {
        for (const Stretch& stretch : ring.stretches) {
            const Stretch::EdgeUse* use = stretch.edge_use();
            if (use == nullptr) continue;
            if (only != nullptr) return std::nullopt;
            only = use;
        }
    }
    if (only == nullptr) return std::nullopt;
    const Model& model = *face.model;
    auto resolved = resolve_edge_use(model, only->dart);
    if (!resolved || resolved->start != resolved->end) return std::nullopt;
    const EdgeAttr* edge = model.edges().get(resolved->edge);
    if (edge == nullptr) return std::nullopt;
    const Circle* circle = edge->curve.get_if<Circle>();
    if (circle == nullptr || !(circle->radius > 0.0)) return std::nullopt;
    const Interval interval = model.edge_interval(resolved->edge, only->dart);
    if (!(std::fabs(interval.end - interval.start) >= 2.0 * std::numbers::pi * (1.0 - 1e-12))) return std::nullopt;

    const Frame& plane = circle->plane;
    const Vector axis = plane.z_dir;
    const Vector off_axis = sphere->frame.origin - plane.origin;
    const Vector across = off_axis - axis * off_axis.dot(axis);
    if (!(across.length() <= kCapAxisTolerance * sphere->radius)) return std::nullopt;

    // The direction the face runs along the circle at its vertex, and the
    // face's normal there: the face lies to the left of its boundary.
    const double t = interval.start;
    const double forward = interval.end > interval.start ? 1.0 : -1.0;
    const Vector radial = plane.x_dir * std::cos(t) + plane.y_dir * std::sin(t);
    const Vector tangent = (plane.y_dir * std::cos(t) - plane.x_dir * std::sin(t)) * forward;
    const Point vertex = plane.origin + radial * circle->radius;
    Vector normal = vertex - sphere->frame.origin;
    if (turned) normal = -normal;
    const Vector inward = normal.cross(tangent);
    const double side = inward.dot(axis);
    if (side == 0.0 || !std::isfinite(side)) return std::nullopt;
    const Vector pole = side > 0.0 ? axis : -axis;
    const Vector x_dir = radial - pole * radial.dot(pole);
    auto frame = Frame::try_from_xz(sphere->frame.origin, x_dir, pole);
    if (!frame) return std::nullopt;

    Sphere cap{*frame, sphere->radius};
    const Point2 start = cap.parameters_of(vertex);
    const Point2 top{start.x, std::numbers::pi / 2.0};
    Ring ring{{Stretch{Stretch::EdgeUse{only->dart}}, Stretch{Stretch::Synthetic{start, top}},
               Stretch{Stretch::Synthetic{top, start}}},
              true};
    return TurnedCap{Surface(cap), std::move(ring)};
}

}  // namespace

std::expected<std::pair<VertexRef, VertexRef>, StepTopologyError> edge_use_ends(const Model& model, Dart dart) {
    auto use = resolve_edge_use(model, dart);
    if (!use) return std::unexpected(std::move(use.error()));
    return std::pair{use->start, use->end};
}

std::expected<EntityId, StepTopologyError> vertex_point_id(Part21Builder& builder, const Model& model,
                                                           const VertexRef& vertex, StepExportState& state) {
    if (const auto* v = std::get_if<VertexRef::ModelVertex>(&vertex.value)) {
        if (const auto found = state.vertex_points.find(v->key); found != state.vertex_points.end()) {
            return found->second;
        }
        const VertexAttr* attr = model.vertices().get(v->key);
        if (attr == nullptr) return std::unexpected(StepTopologyError::VertexWithoutPoint{v->key});
        const EntityId id = write_vertex_point(builder, attr->point);
        state.vertex_points.emplace(v->key, id);
        return id;
    }
    const EdgeKey key = std::get<VertexRef::EdgeStart>(vertex.value).key;
    if (const auto found = state.edge_vertex_points.find(key); found != state.edge_vertex_points.end()) {
        return found->second;
    }
    const EdgeAttr* attr = model.edges().get(key);
    if (attr == nullptr) fault("edge key should be in map");
    std::optional<Point> point = model.point_at_dart(attr->dart);
    if (!point) return std::unexpected(StepTopologyError::EdgeWithoutCurve{key});
    if (const auto cut = state.edge_cut_points.find(key); cut != state.edge_cut_points.end()) point = cut->second;
    const EntityId id = write_vertex_point(builder, *point);
    state.edge_vertex_points.emplace(key, id);
    return id;
}

namespace {

// A face's rings as they are written, on the support they are written on.
struct PreparedFace {
    std::vector<Ring> rings;
    bool turned = false;
    std::optional<Surface> cap;
};

std::expected<PreparedFace, StepError> prepare_face(const Face& face) {
    auto rings = face_rings(face);
    if (!rings) return std::unexpected(StepError(std::move(rings.error())));
    // The sense is the one the face's own normal takes, wherever the surface
    // normal is defined: a face reaching a cone's apex at (0, 0) has one.
    const std::optional<bool> turned = face.turns_surface_normal();
    if (!turned) return std::unexpected(StepError(StepTopologyError::UnknownFaceSense{face.key}));
    PreparedFace prepared{*std::move(rings), *turned, std::nullopt};
    if (std::optional<TurnedCap> cap = turned_sphere_cap(face, prepared.rings, *turned)) {
        prepared.cap = std::move(cap->surface);
        prepared.rings = {std::move(cap->ring)};
    }
    return prepared;
}

std::expected<EntityId, StepError> write_face(Part21Builder& builder, const Face& face, const PreparedFace& prepared,
                                              StepExportState& state) {
    const Surface& support = prepared.cap ? *prepared.cap : face.attr().surface;
    auto surface = export_surface(builder, support);
    if (!surface) return surface;

    FaceSeams seams(support, face.key);
    std::vector<EntityId> bounds;
    bounds.reserve(prepared.rings.size());
    for (const Ring& ring : prepared.rings) {
        auto bound = write_ring(builder, *face.model, ring, seams, state);
        if (!bound) return bound;
        bounds.push_back(*bound);
    }
    return builder.add(Part21Record{"ADVANCED_FACE", part21_values(V::string(""), reference_list(bounds),
                                                                   reference(*surface), logical(!prepared.turned))});
}

// A face's cut that leaves an edge without a vertex (a full circle) takes the
// edge's VERTEX_POINT as its corner; the face domain may lay the cut where
// another loop has a vertex, away from the curve's start, and a bound joining
// the cut to a vertex elsewhere on the circle does not close (the second rim
// of a cylinder cut by a tilted block ran from angle 0, its cut from 80°).
// Each such edge gets its vertex where the first cut that needs it meets it,
// unless some face needs it at the curve's start, as a sphere cap's seam does.
void note_edge_cut_points(const Model& model, const Face& face, const PreparedFace& prepared,
                          StepExportState& state, absl::flat_hash_map<EdgeKey, bool>& at_start) {
    const Surface& support = prepared.cap ? *prepared.cap : face.attr().surface;
    for (const Ring& ring : prepared.rings) {
        const std::size_t n = ring.stretches.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Stretch::EdgeUse* use = ring.stretches[i].edge_use();
            const Stretch::Synthetic* cut = ring.stretches[(i + n - 1) % n].synthetic();
            if (use == nullptr || cut == nullptr) continue;
            auto resolved = resolve_edge_use(model, use->dart);
            if (!resolved || !std::holds_alternative<VertexRef::EdgeStart>(resolved->start.value)) continue;
            const EdgeAttr* attr = model.edges().get(resolved->edge);
            if (attr == nullptr) continue;
            const std::optional<Point> start = model.point_at_dart(attr->dart);
            if (!start) continue;
            const TrimmedCurve curve = model.edge_trimmed_curve(resolved->edge, attr->dart);
            const Point middle = curve.curve.point_at(0.5 * curve.interval.start + 0.5 * curve.interval.end);
            const double tolerance = 1e-9 * (start->to_vector().length() + start->distance_to(middle));
            const Point needed = support.point_at(cut->end.x, cut->end.y);
            if (!(needed.distance_to(*start) > tolerance)) {
                at_start[resolved->edge] = true;
                state.edge_cut_points.erase(resolved->edge);
            } else if (!at_start.contains(resolved->edge)) {
                at_start.emplace(resolved->edge, false);
                state.edge_cut_points.emplace(resolved->edge, needed);
            }
        }
    }
}

}  // namespace

std::expected<EntityId, StepError> export_face(Part21Builder& builder, const Face& face, StepExportState& state) {
    auto prepared = prepare_face(face);
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    return write_face(builder, face, *prepared, state);
}

std::expected<EntityId, StepError> export_shell(Part21Builder& builder, const Model& model, Dart shell,
                                                StepExportState& state) {
    const std::vector<Face> faces = Sheet::faces(model, shell);
    // Every face's rings first, so that the vertex of an edge without one is
    // placed where the cuts need it before any face writes it; a face that
    // cannot be prepared fails when its turn comes, as it would alone.
    std::vector<std::expected<PreparedFace, StepError>> prepared;
    prepared.reserve(faces.size());
    absl::flat_hash_map<EdgeKey, bool> at_start;
    for (const Face& face : faces) {
        prepared.push_back(prepare_face(face));
        if (prepared.back()) note_edge_cut_points(model, face, *prepared.back(), state, at_start);
    }
    std::vector<EntityId> ids;
    ids.reserve(faces.size());
    for (std::size_t k = 0; k < faces.size(); ++k) {
        if (!prepared[k]) return std::unexpected(std::move(prepared[k].error()));
        auto id = write_face(builder, faces[k], *prepared[k], state);
        if (!id) return id;
        ids.push_back(*id);
    }
    return builder.add(Part21Record{"CLOSED_SHELL", part21_values(V::string(""), reference_list(ids))});
}

std::expected<Part21Document, StepError> build_step_document(const Model& model, SolidKey solid,
                                                             const StepWriteOptions& options) {
    StepExportState state;
    auto shells = [&](Part21Builder& builder, const Model& shell_model, Dart shell) {
        return export_shell(builder, shell_model, shell, state);
    };
    return build_step_document(model, solid, options, shells);
}

}  // namespace tolm
