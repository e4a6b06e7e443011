// The contact stage of one operand pair as the pair driver runs it: face
// boxes and trees, candidate entity pairs from the trees, every finder, the
// clipping of the pending curves and the per-face imprint lists. Shared by
// the tests and the benchmarks (no GoogleTest here).
#pragma once

#include <algorithm>
#include <cmath>
#include <expected>
#include <stdexcept>
#include <tuple>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "tolm/builders/boolean/contacts/caches.h"
#include "tolm/builders/boolean/contacts/clipping.h"
#include "tolm/builders/boolean/contacts/contacts.h"
#include "tolm/builders/boolean/contacts/entity_pairs.h"
#include "tolm/builders/boolean/contacts/face_boxes.h"
#include "tolm/builders/extrude/extrude.h"
#include "tolm/geometry/dim3/frame.h"
#include "tolm/model/copy.h"
#include "tolm/model/model.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/loop.h"
#include "tolm/model/views/solid.h"
#include "tolm/modeling/closed_solids.h"

namespace tolm::testing {

// Sets up two solids in one model and searches for the contacts between them. operand_pair tells
// the operands apart by listing the keys before and after the second solid is copied in. From
// these lists candidate_kinds picks the entity pairs whose boxes meet, and run_contact_stage runs
// the finders on them. Curves found on the way are held back until every candidate has been
// searched, since clipping them takes the point contacts of the whole pair. The fixture builders
// throw on failure, whereas the stage itself returns its error.
struct OperandKeys {
    std::vector<FaceKey> faces;
    std::vector<EdgeKey> edges;
    std::vector<VertexKey> vertices;
};

// The keys of both lists refer to this one model, and no key is in both.
struct OperandPair {
    Model model;
    OperandKeys first;
    OperandKeys second;
};

// Lists what the model holds now minus what is in taken; with an empty taken that is everything.
// After a block is copied into another block's model, passing the first block's keys leaves the
// six faces of the copy. The search through taken is linear, which suits small fixtures.
inline OperandKeys live_keys_except(const Model& model, const OperandKeys& taken) {
    OperandKeys keys;
    auto absent = [](const auto& list, auto key) { return std::find(list.begin(), list.end(), key) == list.end(); };
    for (const auto& [k, _] : model.faces())
        if (absent(taken.faces, k)) keys.faces.push_back(k);
    for (const auto& [k, _] : model.edges())
        if (absent(taken.edges, k)) keys.edges.push_back(k);
    for (const auto& [k, _] : model.vertices())
        if (absent(taken.vertices, k)) keys.vertices.push_back(k);
    return keys;
}

// Takes the result by value so that the solid and its model can be moved out of it.
template <typename R>
BuiltSolid built(R result) {
    if (!result) throw std::runtime_error("fixture solid failed");
    return std::move(*result);
}

inline void commit_or_throw(Model& model) {
    auto result = model.commit();
    if (!result) throw std::runtime_error(result.error().diagnostic_text());
}

// The second solid copied into the first one's model.
inline OperandPair operand_pair(BuiltSolid a, BuiltSolid b) {
    OperandPair pair{std::move(a.model), {}, {}};
    // This must come before the copy: afterwards the keys of the two solids could no longer be
    // told apart by this difference.
    pair.first = live_keys_except(pair.model, {});
    pair.model.begin_transaction();
    // The view points into b.model, which stays alive as b is held by value until the function
    // returns.
    const Solid solid{&b.model, b.solid};
    copy_solid_into(pair.model, solid, b.model.solids().get(b.solid)->outer_shell);
    commit_or_throw(pair.model);
    pair.second = live_keys_except(pair.model, pair.first);
    return pair;
}

inline BuiltSolid block(Point corner, double x, double y, double z) {
    return built(block_in_new_model(Frame::from_xz(corner, {1, 0, 0}, {0, 0, 1}), x, y, z));
}
inline BuiltSolid cylinder(Point base, Vector axis, double radius, double height) {
    // The x direction is a cross product with the axis, which would vanish if the two were
    // parallel, so an axis near x is crossed with y instead. The axis (0, 0, 1) gives (0, -1, 0),
    // and the axis (1, 0, 0) gives (0, 0, -1).
    const Vector x = std::abs(axis.x) < 0.9 ? Vector{1, 0, 0}.cross(axis) : Vector{0, 1, 0}.cross(axis);
    return built(cylinder_in_new_model(Frame::from_xz(base, x / x.length(), axis / axis.length()), radius, height));
}
inline BuiltSolid sphere(Point centre, double radius) {
    return built(sphere_in_new_model(Frame::from_xz(centre, {1, 0, 0}, {0, 0, 1}), radius));
}

// Figures of one run: the number of candidate kinds, the curves that waited for clipping, and the
// issues and unaccepted branches gathered over all candidates.
struct StageFigures {
    std::size_t candidates = 0;
    std::size_t pending = 0;
    IssueList issues;
    std::uint64_t unaccepted = 0;
};

// Candidate kinds from the faces whose boxes overlap: the two faces, their
// edges and vertices against each other, each kind once, in the order met.
inline std::vector<ContactKind> candidate_kinds(const Model& model, const OperandKeys& a, const OperandKeys& b,
                                                double tol) {
    // Each face's loops are walked once, for its box and for its edges and
    // vertices (Face::edges and Face::vertices would each walk them again):
    // the walk of a face with many holes is what costs.
    struct Walked {
        std::vector<BoundaryCycle> loops;
        std::optional<PaddedBox> box;
        bool listed = false;
        std::vector<Edge> edges;
        std::vector<Vertex> vertices;

        // Fills the edges and vertices on first need. The flag matters because a face of b can be
        // met by several faces of a, and a second pass would append everything again.
        void list() {
            if (listed) return;
            listed = true;
            for (const BoundaryCycle& loop : loops) {
                for (Edge& e : Loop::edges(loop)) edges.push_back(e);
                for (Vertex& v : Loop::vertices(loop)) vertices.push_back(v);
            }
        }
    };
    auto walk = [&](FaceKey f) {
        const Face face{&model, f, false};
        Walked w{face.loops(), std::nullopt, false, {}, {}};
        w.box = trimmed_face_box(face, w.loops, tol);
        return w;
    };
    // Faces without a box meet everything.
    std::vector<FaceBox> boxes_b;
    std::vector<FaceKey> unboxed_b;
    absl::flat_hash_map<FaceKey, Walked> walked_b;
    for (FaceKey f : b.faces) {
        // The reference into the map is used up before the next emplace, which may move the
        // elements of a flat_hash_map.
        const auto& box = walked_b.emplace(f, walk(f)).first->second.box;
        if (box)
            boxes_b.push_back({f, box->min, box->max});
        else
            unboxed_b.push_back(f);
    }
    const FaceBoxTree tree = FaceBoxTree::build(std::move(boxes_b));
    absl::flat_hash_set<std::tuple<std::uint8_t, std::uint64_t, std::uint64_t>> seen;
    std::vector<ContactKind> kinds;
    auto add = [&](const ContactKind& kind) {
        // Neighbouring faces propose the same pair again: an edge shared by two faces of a comes
        // up once for each of them that meets fb. The tag is part of the key, so kinds of
        // different type do not shadow each other, and the vector keeps the order in which they
        // were met.
        if (seen.insert({kind.tag(), kind.first().packed_key(), kind.second().packed_key()}).second)
            kinds.push_back(kind);
    };
    // Boxes of edges and vertices from their curves' control points, each
    // made once: an edge or vertex is paired with a face only where it meets
    // the face's box, so a face with many holes does not pair all its edges.
    absl::flat_hash_map<EdgeKey, std::optional<PaddedBox>> edge_boxes;
    // Returns a reference into the map, good until the next insertion. A curve that yields no
    // NURBS form keeps an empty box, which is remembered as well and makes the edge meet
    // everything.
    auto edge_box = [&](EdgeKey e) -> const std::optional<PaddedBox>& {
        auto [it, fresh] = edge_boxes.try_emplace(e);
        if (fresh) {
            const EdgeAttr* attr = model.edges().get(e);
            const Interval i = model.edge_interval(e, attr->dart);
            if (const Line* line = attr->curve.get_if<Line>()) {
                // A line's NURBS form is its two end points of weight 1.
                it->second = padded_box_of_points({line->point_at(i.start), line->point_at(i.end)}, tol);
            } else if (auto n = attr->curve.to_nurbs_between(i.start, i.end)) {
                std::vector<Point> points;
                // With positive weights a NURBS curve stays within the convex hull of its
                // projected control points, so their box holds the whole curve, though it may be
                // larger than needed.
                for (const auto& h : n->control_points) points.push_back(h.projected());
                it->second = padded_box_of_points(std::move(points), tol);
            }
        }
        return it->second;
    };
    auto vertex_box = [&](VertexKey v) -> std::optional<PaddedBox> {
        return padded_box_of_points({model.vertices().get(v)->point}, tol);
    };
    // A missing box counts as a meeting, so doubt costs an extra candidate and never drops a
    // contact.
    auto meets = [](const std::optional<PaddedBox>& x, const std::optional<PaddedBox>& y) {
        return !x || !y || x->meets(*y);
    };
    for (FaceKey fa : a.faces) {
        Walked walked_a = walk(fa);
        const auto& box = walked_a.box;
        std::vector<FaceKey> met = tree.query(box);
        met.insert(met.end(), unboxed_b.begin(), unboxed_b.end());
        // Faces that meet nothing leave here before their edges and vertices are listed.
        if (met.empty()) continue;
        walked_a.list();
        const auto& edges_a = walked_a.edges;
        const auto& verts_a = walked_a.vertices;
        for (FaceKey fb : met) {
            // All faces of b were inserted before this loop, so the reference stays valid while
            // the lists are filled in.
            Walked& b_walked = walked_b.at(fb);
            b_walked.list();
            const auto& box_b = b_walked.box;
            // Added even if no edge or vertex comes near the other face, as two faces can cross in
            // their interiors.
            add(ContactKind::FaceFace{fa, fb});
            std::vector<EdgeKey> near_a, near_b;
            std::vector<VertexKey> vnear_a, vnear_b;
            // Edges and vertices are held against the box of the opposite face, not that of their
            // own. The pairs below are built from these shorter lists and tested once more, box
            // against box.
            for (const Edge& e : edges_a)
                if (meets(edge_box(e.key), box_b)) near_a.push_back(e.key);
            for (const Edge& g : b_walked.edges)
                if (meets(edge_box(g.key), box)) near_b.push_back(g.key);
            for (const Vertex& v : verts_a)
                if (meets(vertex_box(v.key), box_b)) vnear_a.push_back(v.key);
            for (const Vertex& w : b_walked.vertices)
                if (meets(vertex_box(w.key), box)) vnear_b.push_back(w.key);
            // The entity of a comes first in each kind, so EdgeFace and FaceEdge tell which
            // operand the edge belongs to.
            for (EdgeKey e : near_a) add(ContactKind::EdgeFace{e, fb});
            for (EdgeKey g : near_b) add(ContactKind::FaceEdge{fa, g});
            for (EdgeKey e : near_a)
                for (EdgeKey g : near_b)
                    if (meets(edge_box(e), edge_box(g))) add(ContactKind::EdgeEdge{e, g});
            for (VertexKey v : vnear_a) {
                add(ContactKind::VertexFace{v, fb});
                for (EdgeKey g : near_b)
                    if (meets(vertex_box(v), edge_box(g))) add(ContactKind::VertexEdge{v, g});
                for (VertexKey w : vnear_b)
                    if (meets(vertex_box(v), vertex_box(w))) add(ContactKind::VertexVertex{v, w});
            }
            // The vertices of b against the faces and edges of a; the vertex pairs are already
            // covered by the loop above.
            for (VertexKey w : vnear_b) {
                add(ContactKind::FaceVertex{fa, w});
                for (EdgeKey e : near_a)
                    if (meets(edge_box(e), vertex_box(w))) add(ContactKind::EdgeVertex{e, w});
            }
        }
    }
    return kinds;
}

inline std::expected<PairContacts, BooleanError> run_contact_stage(const Model& model, const OperandKeys& a,
                                                                   const OperandKeys& b,
                                                                   const BooleanSettings& settings, double snap,
                                                                   StageFigures* figures = nullptr) {
    // Candidate boxes are made with the distance tolerance; snap goes to the finders and the
    // clipping only.
    const double tol = settings.intersection.distance_tolerance;
    const auto kinds = candidate_kinds(model, a, b, tol);
    // The caches live for the whole run, so what one candidate puts in them is there for the next,
    // and the polygons serve the clipping too.
    PairNurbsCache nurbs;
    PairPolygonCache polygons;
    PairContacts store;
    // Each curve keeps the kind it came from, which the clipping and the store need later.
    std::vector<std::pair<ContactKind, PendingCurve>> pending;
    StageFigures local;
    local.candidates = kinds.size();
    for (const ContactKind& kind : kinds) {
        auto found = find_entity_pair_contacts(model, nurbs, polygons, kind, snap, settings);
        if (!found) return std::unexpected(found.error());
        store.absorb(kind, std::move(found->contacts));
        for (IntersectionIssue i : found->issues) push_issue(local.issues, i);
        local.unaccepted += found->unaccepted_branches;
        for (PendingCurve& c : found->curves) pending.push_back({kind, std::move(c)});
    }
    local.pending = pending.size();
    // Taken once all candidates are absorbed and before any clipping, so that each curve is
    // clipped against the same points. Contacts added by the clipping do not enter this list.
    const std::vector<Point> points = store.point_contacts();
    for (const auto& [kind, curve] : pending) {
        auto clipped = clip_edges_against_faces(model, polygons, kind, curve, points, snap, settings);
        if (!clipped) return std::unexpected(clipped.error());
        store.absorb(kind, std::move(*clipped));
    }
    const IntersectionOptions& o = settings.intersection;
    // Runs last, when the store holds the contacts of the finders and of the clipping. Only
    // failure is looked at here; the store itself is what is returned.
    if (auto tidy = store.imprints_per_face(model, o.parameter_tolerance, o.distance_tolerance); !tidy)
        return std::unexpected(tidy.error());
    // Written on success only: after an early error return the caller's figures are unchanged.
    if (figures) *figures = std::move(local);
    return store;
}

}  // namespace tolm::testing
