// Solids for the blend tests: blocks, the cylinder of radius 5 and height 10,
// an extruded face bounded by a cubic NURBS arc and a line, a block whose
// front face is split in two by an extra edge, and a square pyramid whose apex
// has four faces; with lookups of edges and vertices by their points.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <vector>

#include "builders/fixtures.h"
#include "model/fixtures.h"
#include "tolm/builders/blend/network.h"
#include "tolm/builders/extrude/extrude.h"
#include "tolm/builders/faces/operations.h"
#include "tolm/builders/profiles/operations.h"
#include "tolm/model/model.h"

namespace tolm::testing {

struct BlendSolid {
    Model model;
    SolidKey solid = SolidKey::null();
};

inline BlendSolid blend_block(double x, double y, double z, const Frame& frame = Frame::world()) {
    auto built = block_in_new_model(frame, x, y, z);
    if (!built) throw std::runtime_error(built.error().to_string());
    return {std::move(built->model), built->solid};
}

inline BlendSolid blend_cylinder(double radius = 5, double height = 10) {
    auto built = cylinder_in_new_model(Frame::world(), radius, height);
    if (!built) throw std::runtime_error(built.error().to_string());
    return {std::move(built->model), built->solid};
}

// The cubic arc from (0, 0, 0) over (1, 2, 0) and (3, 2, 0) to (4, 0, 0).
inline NurbsCurve cubic_arc(double scale = 1) {
    std::vector<HomogeneousPoint> points;
    for (const Point& p : {Point{0, 0, 0}, Point{1, 2, 0}, Point{3, 2, 0}, Point{4, 0, 0}}) {
        points.push_back(HomogeneousPoint::weighted({p.x * scale, p.y * scale, p.z * scale}, 1.0));
    }
    auto curve = NurbsCurve::try_new(3, std::move(points), *KnotVector::try_new({0, 0, 0, 0, 1, 1, 1, 1}));
    if (!curve) throw std::runtime_error("cubic arc");
    return *curve;
}

inline FaceKey face_of_edges(Model& model, std::span<const EdgeKey> edges) {
    auto profile = profile_from_edges(model, edges);
    if (!profile) throw std::runtime_error(profile.error().diagnostic_text());
    auto face = face_from_profile(model, *profile);
    if (!face) throw std::runtime_error(face.error().diagnostic_text());
    return *face;
}

inline BlendSolid extruded(Model model, FaceKey face, Vector d) {
    must_commit(model);
    model.begin_transaction();
    auto extrusion = extrude_face_into_solid(model, face, d);
    if (!extrusion) throw std::runtime_error(extrusion.error().diagnostic_text());
    must_commit(model);
    return {std::move(model), extrusion->solid};
}

// The face under the cubic arc and its chord, raised by 2 · scale.
inline BlendSolid nurbs_extrusion(double scale = 1) {
    Model model = model_in_transaction();
    auto arc = edge_from_curve(model, {0, 0, 0}, {4 * scale, 0, 0}, cubic_arc(scale));
    if (!arc) throw std::runtime_error(arc.error().diagnostic_text());
    const EdgeKey edges[] = {*arc, free_line(model, {4 * scale, 0, 0}, {0, 0, 0})};
    const FaceKey face = face_of_edges(model, edges);
    return extruded(std::move(model), face, {0, 0, 2 * scale});
}

// A 2 × 1 × 1 block whose bottom front edge is split at (1, 0, 0), where a
// rising edge divides the front into two faces.
inline BlendSolid split_front_block() {
    Model model = model_in_transaction();
    const std::vector<Point> corners{{0, 0, 0}, {0, 1, 0}, {2, 1, 0}, {2, 0, 0}, {1, 0, 0}};
    auto face = face_from_profile(model, add_polygon(model, corners));
    if (!face) throw std::runtime_error(face.error().diagnostic_text());
    return extruded(std::move(model), *face, {0, 0, 1});
}

// A square pyramid on the unit square with its apex at (0.5, 0.5, 1): the
// apex has four faces. Each face is the plane of its first three corners,
// facing out.
inline RegisteredPolyhedron four_face_pyramid() {
    const std::vector<std::vector<int>> cycles = {{0, 3, 2, 1}, {0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}};
    const std::vector<Point> points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0.5, 1}};
    RegisteredPolyhedron r = register_polyhedron(cycles, points, true);
    r.model.begin_transaction();
    for (std::size_t f = 0; f < cycles.size(); ++f) {
        const Point& a = points[cycles[f][0]];
        const Point& b = points[cycles[f][1]];
        const Point& c = points[cycles[f][2]];
        r.model.faces_mut().get(r.face_keys[f])->surface = Plane{Frame::from_xz(a, b - a, (b - a).cross(c - a))};
    }
    must_commit(r.model);
    return r;
}

// The edge whose two end points are p and q (either way round).
inline EdgeKey edge_between(const Model& model, Point p, Point q, double tolerance = 1e-9) {
    for (const auto& [key, record] : model.edges()) {
        const TrimmedCurve c = model.edge_trimmed_curve(key, record.dart);
        const Point a = c.curve.point_at(c.interval.start), b = c.curve.point_at(c.interval.end);
        if ((a.distance_to(p) <= tolerance && b.distance_to(q) <= tolerance) ||
            (a.distance_to(q) <= tolerance && b.distance_to(p) <= tolerance)) {
            return key;
        }
    }
    throw std::runtime_error("no edge between the points");
}

inline VertexKey vertex_near(const Model& model, Point p, double tolerance = 1e-9) {
    for (const auto& [key, record] : model.vertices()) {
        if (record.point.distance_to(p) <= tolerance) return key;
    }
    throw std::runtime_error("no vertex at the point");
}

// Every edge key of the model whose curve is of kind K.
template <typename K>
std::vector<EdgeKey> edges_of_kind(const Model& model) {
    std::vector<EdgeKey> keys;
    for (const auto& [key, record] : model.edges()) {
        if (record.curve.template is<K>()) keys.push_back(key);
    }
    return keys;
}

}  // namespace tolm::testing

namespace tolm::testing {

// The network edge of a selected edge, read straight from the model (no
// network checks): for fixtures the network itself would refuse.
inline NetworkEdge network_edge_of(const Model& model, EdgeKey key) {
    const Dart dart0 = model.edges().get(key)->dart;
    const Dart dart1 = model.topology().alpha(Dim::Two, dart0);
    const auto face = [&](Dart d) {
        return *model.face_key_of_cell(model.topology().cell_representative(d, Dim::Two));
    };
    NetworkEdge edge;
    edge.curve = model.edge_trimmed_curve(key, dart0);
    edge.edge = key;
    edge.face0 = face(dart0);
    edge.dart0 = dart0;
    edge.face1 = face(dart1);
    edge.dart1 = dart1;
    return edge;
}

// The two face surfaces of the edge replaced, in a transaction committed on
// the model.
inline void replace_surfaces(Model& model, FaceKey face, Surface surface) {
    model.begin_transaction();
    model.faces_mut().get(face)->surface = std::move(surface);
    must_commit(model);
}

inline NurbsCurve nurbs_through(std::size_t degree, const std::vector<Point>& points, std::vector<double> knots) {
    std::vector<HomogeneousPoint> h;
    for (const Point& p : points) h.push_back(HomogeneousPoint::weighted(p, 1.0));
    auto curve = NurbsCurve::try_new(degree, std::move(h), *KnotVector::try_new(std::move(knots)));
    if (!curve) throw std::runtime_error("nurbs curve");
    return *curve;
}

}  // namespace tolm::testing
