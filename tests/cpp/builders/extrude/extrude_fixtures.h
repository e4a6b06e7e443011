// Checks shared by the extrusion tests: a committed extruded solid whose map
// validates with the expected cells, whose shells are closed and enclose a
// positive volume with every face meeting its neighbours in opposite senses,
// whose faces' own normals point away from a point inside, and that passes
// the shape check (shape_check.h).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>

#include "builders/fixtures.h"
#include "shape_check.h"
#include "tolm/builders/extrude/extrude.h"
#include "tolm/measure/solid_validation.h"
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
    check_shape(model);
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

}  // namespace tolm::testing
