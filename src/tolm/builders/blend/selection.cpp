// Resolving a blend selection: vertex, edge, profile and face targets, the
// crease and corner tests they share, and the tangent-chain extension of the
// selected edges.
#include "tolm/builders/blend/selection.h"

#include <cmath>

#include "tolm/base/fault.h"
#include "tolm/builders/blend/sections.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/model/boundary.h"
#include "tolm/model/model.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/profile.h"

namespace tolm {
namespace {

// 1 − √1e-9: two unit normals or tangents that still continue each other.
constexpr double kContinuation = 0.9999683772233983;
// Fractions of the edge's interval, all inside it, so the end vertices, where other faces may
// meet, do not enter the crease test.
constexpr double kCreaseSamples[] = {0.25, 0.5, 0.75};

// The negated test turns away NaN along with the zero vector, so callers never divide by a
// vanishing length.
std::optional<Vector> unit_or_none(const Vector& v) {
    const double squared = v.length_squared();
    if (!(squared > 0.0)) return std::nullopt;
    return v / v.length();
}

// Callers take fewer than two faces as an edge off any solid, exactly two as a possible crease,
// and more as an edge that cannot be blended.
std::size_t face_count(const Model& model, const Edge& edge) { return Edge::faces(model, edge.dart).size(); }

bool face_is_live(const Model& model, FaceKey face) { return model.faces().get(face) != nullptr; }

// Sorts the vertex by what surrounds it. On a solid it becomes a corner cut, for chamfers only;
// otherwise it must be the single corner of a wire or of one face, and its two edges must really
// turn there.
BlendResult<void> resolve_vertex(const Model& model, VertexKey key, std::uint64_t kind, BlendSelection& selection) {
    const VertexAttr* record = model.vertices().get(key);
    if (record == nullptr) return std::unexpected(BlendError(BlendError::MissingVertex{key}));
    for (const Edge& edge : Vertex::edges(model, record->dart)) {
        // One edge with two or more faces is enough to place the vertex on a solid, whatever the
        // remaining edges are.
        if (face_count(model, edge) < 2) continue;
        if (kind != kChamferKind) return std::unexpected(BlendError(BlendError::VertexBoundsSolid{key}));
        selection.corner_cut_targets.insert(key);
        return {};
    }
    const std::vector<Face> faces = Vertex::faces(model, record->dart);
    std::optional<BoundaryCorner> corner;
    if (faces.empty()) {
        auto wire = wire_corner_at_vertex(model, key);
        if (!wire) return std::unexpected(std::move(wire.error()));
        corner = *wire;
    } else if (faces.size() == 1) {
        const FaceKey face = faces.front().key;
        if (!face_is_live(model, face)) fault("face should be in the model");
        for (const BoundaryCycle& loop : Face{&model, face, false}.loops()) {
            for (const BoundaryCorner& found : collect_boundary_corners(model, loop.darts, face)) {
                if (found.vertex != key) continue;
                // Loops can pass the same vertex more than once, for example where two of them
                // touch. Nothing then says which corner is meant, so the target is refused.
                if (corner) return std::unexpected(BlendError(BlendError::VertexNotOneCorner{key}));
                corner = found;
            }
        }
        if (!corner) return std::unexpected(BlendError(BlendError::VertexEndsOpenProfile{key}));
    } else {
        return std::unexpected(BlendError(BlendError::VertexNotOneCorner{key}));
    }
    // A vertex named on its own must be a true corner. The profile and face targets pass over
    // smooth vertices without an error instead.
    if (edges_continue_at_corner(model, corner->incoming, corner->outgoing)) {
        return std::unexpected(BlendError(BlendError::VertexNotCorner{key}));
    }
    // Replaces a corner already held for this vertex, unlike add_cycle_corners, which refuses one
    // that differs.
    selection.corners.insert_or_assign(key, *corner);
    return {};
}

// Accepts an edge with exactly two faces that meet at an angle. Naming a smooth edge directly is
// an error, whereas select_crease_edges just leaves it out.
BlendResult<void> resolve_edge(const Model& model, EdgeKey key, BlendSelection& selection) {
    const EdgeAttr* record = model.edges().get(key);
    if (record == nullptr) return std::unexpected(BlendError(BlendError::MissingEdge{key}));
    const Edge view = Edge::from_dart(model, key, record->dart);
    const std::size_t faces = face_count(model, view);
    if (faces < 2) return std::unexpected(BlendError(BlendError::EdgeBoundsNoSolid{key}));
    if (faces > 2) return std::unexpected(BlendError(BlendError::EdgeFaceCount{key, faces}));
    if (faces_continue_across_edge(model, view)) return std::unexpected(BlendError(BlendError::EdgeNotCrease{key}));
    selection.selected_edges.insert(key);
    return {};
}

// A single edge with two faces decides for the whole list. Edges that do not fit are then refused
// by select_crease_edges, so a mixed list gives an error and not a partial selection.
bool lies_on_solid(const Model& model, std::span<const Edge> edges) {
    for (const Edge& edge : edges) {
        if (face_count(model, edge) == 2) return true;
    }
    return false;
}

// Takes one of three routes: creases if any edge lies on a solid, wire corners if no edge has a
// face, and otherwise the corners of the one face loop that carries this profile.
BlendResult<void> resolve_profile(const Model& model, ProfileKey key, BlendSelection& selection) {
    const ProfileAttr* record = model.profiles().get(key);
    if (record == nullptr) return std::unexpected(BlendError(BlendError::MissingProfile{key}));
    const std::vector<Edge> edges = Profile::edges(model, record->dart);
    if (lies_on_solid(model, edges)) return select_crease_edges(model, edges, selection);

    std::optional<FaceKey> face;
    for (const Edge& edge : edges) {
        const std::vector<Face> faces = Edge::faces(model, edge.dart);
        if (!faces.empty()) {
            face = faces.front().key;
            break;
        }
    }
    if (!face) {
        // A wire: every vertex with two darts at it is a corner.
        const GMap& map = model.topology();
        // Both darts at a vertex lead to the same key, so the set handles each vertex once. Its
        // key order also makes the first error reported independent of where the walk began.
        absl::btree_set<VertexKey, KeyOrder> vertices;
        for (const Dart d : BoundaryWalk(model, record->dart).collect_darts()) {
            // A dart free in this dimension is the end of an open wire. It has no corner, and
            // passing its vertex on would refuse the whole profile.
            if (map.is_free(Dim::One, d)) continue;
            if (const auto vertex = model.vertex_key_of_cell(map.cell_representative(d, Dim::Zero))) {
                vertices.insert(*vertex);
            }
        }
        for (const VertexKey vertex : vertices) {
            auto corner = wire_corner_at_vertex(model, vertex);
            if (!corner) return std::unexpected(std::move(corner.error()));
            if (edges_continue_at_corner(model, corner->incoming, corner->outgoing)) continue;
            selection.corners.insert_or_assign(vertex, *corner);
        }
        return {};
    }
    if (!face_is_live(model, *face)) fault("face should be in the model");
    for (const BoundaryCycle& loop : Face{&model, *face, false}.loops()) {
        if (loop.darts.empty()) fault("a walked boundary cycle has at least one dart");
        // The face may have other loops, such as holes, that belong to other profiles; the key at
        // a loop's first dart tells them apart.
        if (model.profile_key_at_dart(loop.darts.front()) != key) continue;
        return add_cycle_corners(model, *face, loop.darts, selection);
    }
    return std::unexpected(BlendError(BlendError::MissingProfile{key}));
}

// On a solid the face stands for its border creases. A free face stands for the corners of all its
// loops, inner ones included.
BlendResult<void> resolve_face(const Model& model, FaceKey key, BlendSelection& selection) {
    if (!face_is_live(model, key)) return std::unexpected(BlendError(BlendError::MissingFace{key}));
    const Face face{&model, key, false};
    const std::vector<Edge> edges = face.edges();
    if (lies_on_solid(model, edges)) return select_crease_edges(model, edges, selection);
    for (const BoundaryCycle& loop : face.loops()) {
        if (auto added = add_cycle_corners(model, key, loop.darts, selection); !added) return added;
    }
    return {};
}

}  // namespace

// The vertex's orbit decides: one dart is an open end, two darts joined by alpha one are a corner,
// and anything else is ambiguous. The null face key marks the corner as belonging to a wire.
BlendResult<BoundaryCorner> wire_corner_at_vertex(const Model& model, VertexKey vertex) {
    const VertexAttr* record = model.vertices().get(vertex);
    if (record == nullptr) fault("vertex key should be in map");
    const GMap& map = model.topology();
    const auto involutions = GMap::cell_involutions(Dim::Zero);
    const std::vector<Dart> darts = map.orbit(record->dart, involutions).collect_darts();
    if (darts.size() == 1) return std::unexpected(BlendError(BlendError::VertexEndsOpenProfile{vertex}));
    if (darts.size() == 2 && map.alpha(Dim::One, darts[0]) == darts[1]) {
        // Ordering the two darts gives the same corner whichever of them the vertex record holds,
        // so repeated lookups compare equal.
        return BoundaryCorner{vertex, FaceKey::null(), std::min(darts[0], darts[1]), std::max(darts[0], darts[1])};
    }
    return std::unexpected(BlendError(BlendError::VertexNotOneCorner{vertex}));
}

// True only when the outward normals agree at all three samples; a single sample that differs
// makes the edge a crease.
bool faces_continue_across_edge(const Model& model, const Edge& edge) {
    const std::vector<Face> faces = Edge::faces(model, edge.dart);
    if (faces.size() != 2) return false;
    const FaceAttr* a = model.faces().get(faces[0].key);
    const FaceAttr* b = model.faces().get(faces[1].key);
    if (a == nullptr || b == nullptr) fault("face should be in the model");
    const Face view_a{&model, faces[0].key, false}, view_b{&model, faces[1].key, false};
    const TrimmedCurve curve = model.edge_trimmed_curve(edge.key, edge.dart);
    const double t0 = curve.interval.start, t1 = curve.interval.end;
    for (const double s : kCreaseSamples) {
        const Point p = curve.curve.point_at(t0 + s * (t1 - t0));
        const auto uv_a = a->surface.parameters_of(p);
        const auto uv_b = b->surface.parameters_of(p);
        // A point that cannot be located on either surface leaves smoothness unproved, so the edge
        // is treated as a crease.
        if (!uv_a || !uv_b) return false;
        const Vector n_a = view_a.normal_at(uv_a->x, uv_a->y);
        const Vector n_b = view_b.normal_at(uv_b->x, uv_b->y);
        // The limit on the cosine corresponds to an angle of about 0.46 degrees between the
        // normals.
        if (n_a.dot(n_b) < kContinuation) return false;
    }
    return true;
}

bool edges_continue_at_corner(const Model& model, Dart incoming, Dart outgoing) {
    const GMap& map = model.topology();
    // The incoming dart sits at the corner, and alpha zero gives the dart at the edge's far end.
    // Trimmed from there, the first curve arrives at the corner with its interval's end, while the
    // second leaves with its start.
    const Dart into = map.alpha(Dim::Zero, incoming);
    const auto first = model.edge_key_of_cell(map.cell_representative(into, Dim::One));
    const auto second = model.edge_key_of_cell(map.cell_representative(outgoing, Dim::One));
    // An edge key that is missing, like a tangent that vanishes below, counts as a corner and not
    // as a smooth join.
    if (!first || !second) return false;
    const TrimmedCurve c1 = model.edge_trimmed_curve(*first, into);
    const TrimmedCurve c2 = model.edge_trimmed_curve(*second, outgoing);
    // The interval's signed length turns the derivative into the direction of travel, even where
    // the curve's parameter falls along the way.
    const auto t1 = unit_or_none(c1.curve.derivative(c1.interval.end, 1) * (c1.interval.end - c1.interval.start));
    const auto t2 = unit_or_none(c2.curve.derivative(c2.interval.start, 1) * (c2.interval.end - c2.interval.start));
    if (!t1 || !t2) return false;
    // The cross product is small for parallel and for opposite tangents alike; the dot product
    // rules out the latter. Directions x and −x give a cross product of 0 and a dot product of −1,
    // so a path that doubles back is still a corner.
    return t1->cross(*t2).length() <= kBlendTolerance && t1->dot(*t2) > 0.0;
}

// Smooth edges are skipped, but one with the wrong number of faces refuses the whole list. Edges
// inserted before that stay in the selection, which the caller must then discard.
BlendResult<void> select_crease_edges(const Model& model, std::span<const Edge> edges, BlendSelection& selection) {
    for (const Edge& edge : edges) {
        const std::size_t faces = face_count(model, edge);
        if (faces < 2) return std::unexpected(BlendError(BlendError::EdgeBoundsNoSolid{edge.key}));
        if (faces > 2) return std::unexpected(BlendError(BlendError::EdgeFaceCount{edge.key, faces}));
        if (!faces_continue_across_edge(model, edge)) selection.selected_edges.insert(edge.key);
    }
    return {};
}

BlendResult<void> add_cycle_corners(const Model& model, FaceKey face, std::span<const Dart> cycle,
                                    BlendSelection& selection) {
    for (const BoundaryCorner& corner : collect_boundary_corners(model, cycle, face)) {
        if (edges_continue_at_corner(model, corner.incoming, corner.outgoing)) continue;
        // The same corner may arrive twice, say from a face and from its profile, and that is
        // harmless. A different corner at the same vertex would need two blends there and is
        // refused.
        const auto [held, inserted] = selection.corners.try_emplace(corner.vertex, corner);
        if (!inserted && !(held->second == corner)) {
            return std::unexpected(BlendError(BlendError::VertexNotOneCorner{corner.vertex}));
        }
    }
    return {};
}

// The unit tangent at the given vertex, pointing from it into the edge. For a line from A to B
// along x this is +x at A and −x at B. An edge that is not bounded, or has the vertex at both ends
// or neither, gives nothing.
std::optional<Vector> edge_tangent_at_end(const Model& model, EdgeKey edge, VertexKey vertex) {
    const EdgeAttr* record = model.edges().get(edge);
    if (record == nullptr) fault("edge should be in the model");
    const Edge view = Edge::from_dart(model, edge, record->dart);
    if (view.ends != EdgeEnds::Bounded) return std::nullopt;
    const TrimmedCurve curve = model.edge_trimmed_curve(edge, record->dart);
    const double t0 = curve.interval.start, t1 = curve.interval.end;
    const double d = t1 - t0;
    const auto [start, end] = Edge::end_vertices(model, record->dart);
    Vector t;
    if (start.key == vertex && end.key != vertex) {
        t = curve.curve.derivative(t0, 1) * d;
    } else if (end.key == vertex && start.key != vertex) {
        t = curve.curve.derivative(t1, 1) * -d;
    } else {
        return std::nullopt;
    }
    return unit_or_none(t);
}

// Grows the selection by a worklist: each selected edge looks past both of its ends for a crease
// that carries on in the same direction, and each edge found is searched in turn.
void extend_along_tangent_creases(const Model& model, BlendSelection& selection) {
    // The stack is a copy because the set itself grows during the walk.
    std::vector<EdgeKey> stack(selection.selected_edges.begin(), selection.selected_edges.end());
    while (!stack.empty()) {
        const EdgeKey e = stack.back();
        stack.pop_back();
        const EdgeAttr* record = model.edges().get(e);
        if (record == nullptr) fault("edge should be in the model");
        if (Edge::from_dart(model, e, record->dart).ends != EdgeEnds::Bounded) continue;
        const auto [start, end] = Edge::end_vertices(model, record->dart);
        for (const VertexKey v : {start.key, end.key}) {
            const auto t1 = edge_tangent_at_end(model, e, v);
            if (!t1) continue;
            const VertexAttr* vertex = model.vertices().get(v);
            if (vertex == nullptr) continue;
            std::optional<Edge> candidate;
            std::size_t candidates = 0;
            for (const Edge& other : Vertex::edges(model, vertex->dart)) {
                if (other.key == e || face_count(model, other) != 2) continue;
                const auto t2 = edge_tangent_at_end(model, other.key, v);
                // Both tangents point away from the vertex, so a smooth continuation has a dot
                // product near −1, not +1.
                if (!t2 || !(t1->dot(*t2) <= -kContinuation)) continue;
                ++candidates;
                candidate = other;
            }
            // The chain stops where two or more edges could continue it, since neither has
            // precedence, and where the only continuation is no longer a crease.
            if (candidates != 1 || faces_continue_across_edge(model, *candidate)) continue;
            // Only an edge new to the set is pushed, so a ring of tangent edges is walked once and
            // the loop ends.
            if (selection.selected_edges.insert(candidate->key).second) stack.push_back(candidate->key);
        }
    }
}

// Resolves the targets in the order given into one shared selection. The first refusal is returned
// alone, and whatever was gathered up to then is dropped with the local selection.
BlendResult<BlendSelection> resolve_blend_selection(const Model& model, std::span<const BlendTargetEntry> targets,
                                                    std::uint64_t kind) {
    BlendSelection selection;
    for (const BlendTargetEntry& target : targets) {
        BlendResult<void> resolved;
        switch (target.kind) {
            case kBlendVertexEntry:
                resolved = resolve_vertex(model, VertexKey(target.index, target.version), kind, selection);
                break;
            case kBlendEdgeEntry:
                resolved = resolve_edge(model, EdgeKey(target.index, target.version), selection);
                break;
            case kBlendProfileEntry:
                resolved = resolve_profile(model, ProfileKey(target.index, target.version), selection);
                break;
            case kBlendFaceEntry:
                resolved = resolve_face(model, FaceKey(target.index, target.version), selection);
                break;
            default:
                fault("a blend target entry has a kind from 0 to 3");
        }
        if (!resolved) return std::unexpected(std::move(resolved.error()));
    }
    // Runs after all targets, so creases from edge, profile and face targets are extended alike.
    // Edges that do not qualify are passed over here and raise no error, because nobody named
    // them.
    extend_along_tangent_creases(model, selection);
    return selection;
}

}  // namespace tolm
