// Operand pairs for the contact tests: two solids copied into one model with
// each operand's faces, edges and vertices listed, and the shapes the tests
// pair up (blocks, slabs, cylinders, spheres, squares).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>
#include <vector>

#include "builders/fixtures.h"
#include "model/fixtures.h"
#include "builders/boolean/contact_stage.h"
#include "tolm/builders/boolean/contacts/contacts.h"
#include "tolm/builders/boolean/solid/driver.h"
#include "tolm/builders/extrude/extrude.h"
#include "tolm/geometry/dim3/frame.h"
#include "tolm/model/copy.h"
#include "tolm/model/model.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/solid.h"
#include "tolm/modeling/closed_solids.h"

namespace tolm::testing {

inline BuiltSolid unit_block() { return block({0, 0, 0}, 1, 1, 1); }

// The face of the solid whose surface is of kind K and whose box centre (for
// planes: origin offset along the normal) passes the test.
template <typename K>
FaceKey face_on(const Model& model, const std::vector<FaceKey>& faces, auto&& test) {
    for (FaceKey f : faces)
        if (const K* s = model.faces().get(f)->surface.template get_if<K>(); s && test(*s)) return f;
    throw std::runtime_error("no such fixture face");
}

// The planar face whose plane has this unit normal and passes through the point.
inline FaceKey plane_face(const Model& model, const std::vector<FaceKey>& faces, Vector normal, Point through) {
    return face_on<Plane>(model, faces, [&](const Plane& p) {
        const Vector n = p.frame.z_dir;
        return std::abs(std::abs(n.dot(normal)) - 1.0) < 1e-12 && std::abs((through - p.frame.origin).dot(n)) < 1e-12;
    });
}

inline BooleanSettings default_settings() { return BooleanSettings{}; }

// `op` of the two solids, the tool copied into the target's model first;
// throws with the Boolean's text when it fails.
inline std::pair<Model, SolidKey> boolean_of(BuiltSolid target, BuiltSolid tool, BooleanOp op) {
    Model model = std::move(target.model);
    model.begin_transaction();
    const Solid copied{&tool.model, tool.solid};
    const Dart dart = copy_solid_into(model, copied, tool.model.solids().get(tool.solid)->outer_shell);
    const std::vector<SolidKey> tools{*model.solid_key_at_dart(dart)};
    commit_or_throw(model);
    auto result = boolean_solids(model, target.solid, tools, op, BooleanSettings{});
    if (!result) throw std::runtime_error(result.error().to_string());
    return {std::move(model), result->solid};
}

}  // namespace tolm::testing

#include "tolm/builders/boolean/contacts/entity_pairs.h"
#include "tolm/builders/edges/operations.h"
#include "tolm/builders/faces/operations.h"

namespace tolm::testing {

// Planar polygon faces, free line edges and closed circle edges in one model.
struct Scene {
    Model model;
    std::vector<FaceKey> faces;
    std::vector<EdgeKey> edges;
};

struct SceneLine {
    Point p, q;
    double start = 0.0;  // the curve parameter at p; q lies one further on
};

inline Scene scene(std::vector<std::vector<Point>> polygons, std::vector<SceneLine> lines = {},
                   std::vector<std::pair<Frame, double>> circles = {}) {
    Scene s{model_in_transaction(), {}, {}};
    for (const auto& corners : polygons) {
        const ProfileKey profile = add_polygon(s.model, corners);
        auto face = face_from_profile(s.model, profile);
        if (!face) throw std::runtime_error("scene face failed");
        s.faces.push_back(*face);
    }
    for (const SceneLine& l : lines) {
        const Vector d = l.q - l.p;
        const double length = d.length();
        const Line line{Axis{l.p - (l.start * length) * (d / length), d / length}, length};
        auto edge = edge_from_curve(s.model, l.p, l.q, line);
        if (!edge) throw std::runtime_error("scene line failed");
        s.edges.push_back(*edge);
    }
    for (const auto& [frame, radius] : circles) {
        auto edge = circle_edge(s.model, frame, radius);
        if (!edge) throw std::runtime_error("scene circle failed");
        s.edges.push_back(*edge);
    }
    must_commit(s.model);
    return s;
}

inline std::vector<Point> square_at(double x0, double y0, double side, double z = 0.0) {
    return {{x0, y0, z}, {x0 + side, y0, z}, {x0 + side, y0 + side, z}, {x0, y0 + side, z}};
}

inline std::vector<Point> rectangle(double x0, double y0, double x1, double y1, double z = 0.0) {
    return {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}};
}

inline std::expected<EntityPairContacts, BooleanError> contacts_of(const Model& model, const ContactKind& kind,
                                                                   double snap = 1e-3,
                                                                   BooleanSettings settings = {}) {
    PairNurbsCache nurbs;
    PairPolygonCache polygons;
    return find_entity_pair_contacts(model, nurbs, polygons, kind, snap, settings);
}

inline EntityPairContacts must_contacts(const Model& model, const ContactKind& kind, double snap = 1e-3) {
    auto r = contacts_of(model, kind, snap);
    if (!r) throw std::runtime_error(r.error().to_string());
    return std::move(*r);
}

// The variant tags of the contacts, in order.
inline std::vector<std::uint8_t> tags_of(const EntityPairContacts& c) {
    std::vector<std::uint8_t> tags;
    for (const FoundContact& f : c.contacts) tags.push_back(f.tag());
    return tags;
}

inline VertexKey vertex_at(const Model& model, Point p) {
    for (const auto& [k, v] : model.vertices())
        if (v.point.distance_to(p) < 1e-15) return k;
    throw std::runtime_error("no vertex there");
}

}  // namespace tolm::testing
