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

#include <absl/container/flat_hash_set.h>

#include "tolm/builders/boolean/caches.h"
#include "tolm/builders/boolean/clipping.h"
#include "tolm/builders/boolean/contacts.h"
#include "tolm/builders/boolean/entity_pairs.h"
#include "tolm/builders/boolean/face_boxes.h"
#include "tolm/builders/extrude/extrude.h"
#include "tolm/geometry/dim3/frame.h"
#include "tolm/model/copy.h"
#include "tolm/model/model.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/solid.h"
#include "tolm/modeling/closed_solids.h"

namespace tolm::testing {

struct OperandKeys {
    std::vector<FaceKey> faces;
    std::vector<EdgeKey> edges;
    std::vector<VertexKey> vertices;
};

struct OperandPair {
    Model model;
    OperandKeys first;
    OperandKeys second;
};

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
    pair.first = live_keys_except(pair.model, {});
    pair.model.begin_transaction();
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
    const Vector x = std::abs(axis.x) < 0.9 ? Vector{1, 0, 0}.cross(axis) : Vector{0, 1, 0}.cross(axis);
    return built(cylinder_in_new_model(Frame::from_xz(base, x / x.length(), axis / axis.length()), radius, height));
}
inline BuiltSolid sphere(Point centre, double radius) {
    return built(sphere_in_new_model(Frame::from_xz(centre, {1, 0, 0}, {0, 0, 1}), radius));
}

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
    // Faces without a box meet everything.
    std::vector<FaceBox> boxes_b;
    std::vector<FaceKey> unboxed_b;
    for (FaceKey f : b.faces) {
        if (auto box = trimmed_face_box(Face{&model, f, false}, tol))
            boxes_b.push_back({f, box->min, box->max});
        else
            unboxed_b.push_back(f);
    }
    const FaceBoxTree tree = FaceBoxTree::build(std::move(boxes_b));
    absl::flat_hash_set<std::tuple<std::uint8_t, std::uint64_t, std::uint64_t>> seen;
    std::vector<ContactKind> kinds;
    auto add = [&](const ContactKind& kind) {
        if (seen.insert({kind.tag(), kind.first().packed_key(), kind.second().packed_key()}).second)
            kinds.push_back(kind);
    };
    for (FaceKey fa : a.faces) {
        const auto box = trimmed_face_box(Face{&model, fa, false}, tol);
        const Face face_a{&model, fa, false};
        std::vector<FaceKey> met = tree.query(box);
        met.insert(met.end(), unboxed_b.begin(), unboxed_b.end());
        for (FaceKey fb : met) {
            const Face face_b{&model, fb, false};
            add(ContactKind::FaceFace{fa, fb});
            const auto edges_a = face_a.edges(), edges_b = face_b.edges();
            const auto verts_a = face_a.vertices(), verts_b = face_b.vertices();
            for (const Edge& e : edges_a) add(ContactKind::EdgeFace{e.key, fb});
            for (const Edge& g : edges_b) add(ContactKind::FaceEdge{fa, g.key});
            for (const Edge& e : edges_a)
                for (const Edge& g : edges_b) add(ContactKind::EdgeEdge{e.key, g.key});
            for (const Vertex& v : verts_a) {
                add(ContactKind::VertexFace{v.key, fb});
                for (const Edge& g : edges_b) add(ContactKind::VertexEdge{v.key, g.key});
                for (const Vertex& w : verts_b) add(ContactKind::VertexVertex{v.key, w.key});
            }
            for (const Vertex& w : verts_b) {
                add(ContactKind::FaceVertex{fa, w.key});
                for (const Edge& e : edges_a) add(ContactKind::EdgeVertex{e.key, w.key});
            }
        }
    }
    return kinds;
}

inline std::expected<PairContacts, BooleanError> run_contact_stage(const Model& model, const OperandKeys& a,
                                                                   const OperandKeys& b,
                                                                   const BooleanSettings& settings, double snap,
                                                                   StageFigures* figures = nullptr) {
    const double tol = settings.intersection.distance_tolerance;
    const auto kinds = candidate_kinds(model, a, b, tol);
    PairNurbsCache nurbs;
    PairPolygonCache polygons;
    PairContacts store;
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
    const std::vector<Point> points = store.point_contacts();
    for (const auto& [kind, curve] : pending) {
        auto clipped = clip_edges_against_faces(model, polygons, kind, curve, points, snap, settings);
        if (!clipped) return std::unexpected(clipped.error());
        store.absorb(kind, std::move(*clipped));
    }
    if (auto tidy = store.imprints_per_face(model, settings.intersection.parameter_tolerance); !tidy)
        return std::unexpected(tidy.error());
    if (figures) *figures = std::move(local);
    return store;
}

}  // namespace tolm::testing
