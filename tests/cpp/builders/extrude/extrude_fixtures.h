// Checks shared by the extrusion tests: a committed extruded solid whose map
// validates with the expected cells, whose shells are closed and enclose a
// positive volume with every face meeting its neighbours in opposite senses,
// whose faces' own normals point away from a point inside, and whose vertices
// lie where their edges' curves and their faces' surfaces put them.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <utility>

#include "builders/fixtures.h"
#include "tolm/builders/extrude/extrude.h"
#include "tolm/measure/solid_validation.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"

namespace tolm::testing {

// Registered records of a model: vertices, edges, faces.
struct RecordCounts {
    std::size_t vertices = 0, edges = 0, faces = 0;
    friend bool operator==(const RecordCounts&, const RecordCounts&) = default;
    friend std::ostream& operator<<(std::ostream& os, const RecordCounts& c) {
        return os << "{vertices " << c.vertices << ", edges " << c.edges << ", faces " << c.faces << "}";
    }
};

inline RecordCounts record_counts(const Model& model) {
    return {model.vertices().size(), model.edges().size(), model.faces().size()};
}

inline void expect_sound_solid(const Model& model, SolidKey solid, CellCounts cells) {
    expect_valid_model(model, cells);
    const auto checked = validate_solid(model, solid);
    EXPECT_TRUE(checked.has_value()) << checked.error().diagnostic_text();
}

// For every face, at the middle of each of its pcurves, the face's own normal
// points away from `inside`: for solids that are star-shaped about it.
inline void expect_normals_point_away_from(const Model& model, Point inside) {
    for (const auto& [key, record] : model.faces()) {
        const Face view = Face::from_key(model, key);
        for (const auto& [dart, pcurve] : record.pcurves) {
            const Point2 uv = pcurve.point_at_fraction(0.5);
            const Point p = record.surface.point_at(uv.x, uv.y);
            EXPECT_GT(view.normal_at(uv.x, uv.y).dot(p - inside), 1e-9)
                << key.describe() << " at " << dart.describe() << " faces in";
        }
    }
}

// Geometry against topology, within `tolerance`: each edge's curve at the ends
// of its interval gives the points of the vertices at its record's dart and at
// that dart's alpha0 partner, and each vertex lies on the surface of every face
// whose loops pass through it. Volume, area and meshes come from surfaces and
// pcurves alone, so they cannot see an edge sewn to the wrong vertex.
inline void expect_vertices_on_their_curves_and_surfaces(const Model& model, double tolerance) {
    const GMap& map = model.topology();
    const auto vertex_point_at = [&](Dart dart) -> std::optional<Point> {
        const auto key = model.vertex_key_of_cell(map.cell_representative(dart, Dim::Zero));
        if (!key) return std::nullopt;
        return model.vertices().get(*key)->point;
    };
    for (const auto& [key, edge] : model.edges()) {
        const TrimmedCurve trimmed = model.edge_trimmed_curve(key, edge.dart);
        const std::pair<Dart, double> ends[] = {{edge.dart, trimmed.interval.start},
                                                {map.alpha(Dim::Zero, edge.dart), trimmed.interval.end}};
        for (const auto& [dart, t] : ends) {
            const auto vertex = vertex_point_at(dart);
            if (!vertex) continue;
            EXPECT_LE(trimmed.curve.point_at(t).distance_to(*vertex), tolerance)
                << key.describe() << " ends away from its vertex at " << dart.describe();
        }
    }
    for (const auto& [key, face] : model.faces()) {
        for (const Vertex& vertex : Face::from_key(model, key).vertices()) {
            const Point p = model.vertices().get(vertex.key)->point;
            const auto uv = face.surface.parameters_of(p);
            ASSERT_TRUE(uv.has_value()) << vertex.key.describe() << " on " << key.describe();
            EXPECT_LE(face.surface.point_at(uv->x, uv->y).distance_to(p), tolerance)
                << vertex.key.describe() << " lies off the surface of " << key.describe();
        }
    }
}

}  // namespace tolm::testing
