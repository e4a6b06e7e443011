// Wires, free faces and the rounded-rectangle extrusion for the selection,
// corner and driver tests, and corners made by hand from two free edges.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "builders/blend/blend_fixtures.h"
#include "tolm/builders/blend/corners.h"
#include "tolm/builders/blend/selection.h"
#include "tolm/builders/profiles/operations.h"
#include "tolm/model/views/face.h"

namespace tolm::testing {

// An open or closed polyline of line edges, committed.
struct BuiltProfile {
    Model model;
    ProfileKey profile = ProfileKey::null();
};

inline BuiltProfile polyline_wire(const std::vector<Point>& points) {
    Model model = model_in_transaction();
    auto profile = polyline_profile(model, points);
    if (!profile) throw std::runtime_error(profile.error().diagnostic_text());
    must_commit(model);
    return {std::move(model), *profile};
}

struct BuiltFace {
    Model model;
    FaceKey face = FaceKey::null();
};

// A free planar face on a polygon, committed.
inline BuiltFace polygon_face(const std::vector<Point>& corners) {
    Model model = model_in_transaction();
    auto face = face_from_profile(model, add_polygon(model, corners));
    if (!face) throw std::runtime_error(face.error().diagnostic_text());
    must_commit(model);
    return {std::move(model), *face};
}

inline BuiltFace unit_square_face(double size = 1) {
    return polygon_face({{0, 0, 0}, {size, 0, 0}, {size, size, 0}, {0, size, 0}});
}

// The arc of the circle about `centre` (normal +z) from p to q, counter-clockwise.
inline EdgeKey arc_edge(Model& model, Point centre, double radius, Point p, Point q) {
    const Frame frame = Frame::from_xz(centre, p - centre, {0, 0, 1});
    auto key = edge_from_curve(model, p, q, Circle{frame, radius});
    if (!key) throw std::runtime_error(key.error().diagnostic_text());
    return *key;
}

// The boundary of a 6 × 4 rectangle with corners rounded by 1, counter-
// clockwise from (1, 0, 0): line, arc, line, arc, … each arc tangent to its
// two lines.
inline std::vector<EdgeKey> rounded_rectangle_edges(Model& model, double s = 1) {
    return {
        free_line(model, {1 * s, 0, 0}, {5 * s, 0, 0}),
        arc_edge(model, {5 * s, 1 * s, 0}, s, {5 * s, 0, 0}, {6 * s, 1 * s, 0}),
        free_line(model, {6 * s, 1 * s, 0}, {6 * s, 3 * s, 0}),
        arc_edge(model, {5 * s, 3 * s, 0}, s, {6 * s, 3 * s, 0}, {5 * s, 4 * s, 0}),
        free_line(model, {5 * s, 4 * s, 0}, {1 * s, 4 * s, 0}),
        arc_edge(model, {1 * s, 3 * s, 0}, s, {1 * s, 4 * s, 0}, {0, 3 * s, 0}),
        free_line(model, {0, 3 * s, 0}, {0, 1 * s, 0}),
        arc_edge(model, {1 * s, 1 * s, 0}, s, {0, 1 * s, 0}, {1 * s, 0, 0}),
    };
}

// That face raised by 2: a solid whose top and bottom rims are chains of
// tangent creases and whose walls meet each other tangentially.
inline BlendSolid rounded_rectangle_extrusion(double s = 1) {
    Model model = model_in_transaction();
    const auto edges = rounded_rectangle_edges(model, s);
    const FaceKey face = face_of_edges(model, edges);
    return extruded(std::move(model), face, {0, 0, 2 * s});
}

// The dart of the edge at point p: its stored dart or that dart's partner.
inline Dart edge_dart_at(const Model& model, EdgeKey edge, Point p) {
    const Dart stored = model.edges().get(edge)->dart;
    const auto at = model.point_at_dart(stored);
    if (at && at->distance_to(p) <= 1e-9) return stored;
    return model.topology().alpha(Dim::Zero, stored);
}

// The corner at p between two edges meeting there (sewn or not): the
// incoming dart on the first edge, the outgoing one on the second.
inline BoundaryCorner corner_between(const Model& model, EdgeKey in, EdgeKey out, Point p,
                                     FaceKey face = FaceKey::null()) {
    const Dart outgoing = edge_dart_at(model, out, p);
    const auto vertex = model.vertex_key_of_cell(model.topology().cell_representative(outgoing, Dim::Zero));
    return BoundaryCorner{vertex.value_or(VertexKey::null()), face, edge_dart_at(model, in, p), outgoing};
}

// The corner of the face's outer loop at the vertex near p.
inline BoundaryCorner face_corner_at(const Model& model, FaceKey face, Point p) {
    const VertexKey vertex = vertex_near(model, p);
    for (const BoundaryCycle& loop : Face{&model, face, false}.loops()) {
        for (const BoundaryCorner& c : collect_boundary_corners(model, loop.darts, face)) {
            if (c.vertex == vertex) return c;
        }
    }
    throw std::runtime_error("no corner at the point");
}

// The face bounded by both edges.
inline FaceKey face_with_edges(const Model& model, EdgeKey a, EdgeKey b) {
    for (const Face& f : Edge::faces(model, model.edges().get(a)->dart)) {
        for (const Edge& e : Face{&model, f.key, false}.edges()) {
            if (e.key == b) return f.key;
        }
    }
    throw std::runtime_error("no face along both edges");
}

inline BlendTargetEntry entry_of(VertexKey k) { return {kBlendVertexEntry, k.version(), k.index()}; }
inline BlendTargetEntry entry_of(EdgeKey k) { return {kBlendEdgeEntry, k.version(), k.index()}; }
inline BlendTargetEntry entry_of(ProfileKey k) { return {kBlendProfileEntry, k.version(), k.index()}; }
inline BlendTargetEntry entry_of(FaceKey k) { return {kBlendFaceEntry, k.version(), k.index()}; }

inline std::string refusal_text(const auto& result) { return result ? "accepted" : result.error().message(); }

}  // namespace tolm::testing
