// Solids and faces for the healing tests: extruded polygons (with collinear
// corners, or every side cut at its middle), revolved rectangles, and the
// hand-built faces of the removal tests; and the healing run with its commit
// and checks.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "builders/removal/removal_fixtures.h"
#include "shape_check.h"
#include "tolm/builders/extrude/extrude.h"
#include "tolm/builders/revolve/revolve.h"
#include "tolm/healing/healing.h"
#include "tolm/measure/properties.h"
#include "tolm/modeling/faces.h"
#include "tolm/model/model.h"

namespace tolm::testing {

// The polygon's face extruded along z by `height`, committed.
inline BuiltSolid extruded_polygon(const std::vector<Point>& corners, double height) {
    auto face = polygon_face_in_new_model(corners);
    if (!face) throw std::runtime_error(face.error().to_string());
    Model model = std::move(face->model);
    model.begin_transaction();
    auto extrusion = extrude_face_into_solid(model, face->face, Vector{0, 0, height});
    if (!extrusion) throw std::runtime_error("extrusion failed");
    must_commit(model);
    return {std::move(model), extrusion->solid};
}

// The corners of the regular n-gon of the radius about the origin in z = 0,
// with the middle of every side as a corner too.
inline std::vector<Point> polygon_with_cut_sides(int n, double radius) {
    std::vector<Point> corners;
    for (int k = 0; k < n; ++k) {
        const double a = 2 * kPi * k / n, b = 2 * kPi * (k + 1) / n;
        const Point p{radius * std::cos(a), radius * std::sin(a), 0};
        const Point q{radius * std::cos(b), radius * std::sin(b), 0};
        corners.push_back(p);
        corners.push_back({0.5 * (p.x + q.x), 0.5 * (p.y + q.y), 0});
    }
    return corners;
}

// A 2k × k prism of height k whose bottom has a corner between two collinear
// sides at (k, 0): 7 faces, 15 edges, 10 vertices.
inline BuiltSolid collinear_prism(double k = 1.0) {
    return extruded_polygon({{0, 0, 0}, {k, 0, 0}, {2 * k, 0, 0}, {2 * k, k, 0}, {0, k, 0}}, k);
}

// The rectangle 2 ≤ x ≤ 3, 0 ≤ z ≤ 2 (times k) in the xz plane, its outer
// side cut at z = k, turned about z by the angle.
inline BuiltSolid revolved_cut_rectangle(double angle, double k = 1.0) {
    auto face = polygon_face_in_new_model(std::vector<Point>{{2 * k, 0, 0}, {3 * k, 0, 0}, {3 * k, 0, k},
                                                             {3 * k, 0, 2 * k}, {2 * k, 0, 2 * k}});
    if (!face) throw std::runtime_error(face.error().to_string());
    Model model = std::move(face->model);
    auto solid = revolve_face_in_model(model, face->face, Axis{{0, 0, 0}, {0, 0, 1}}, angle);
    if (!solid) throw std::runtime_error(solid.error().to_string());
    return {std::move(model), *solid};
}

inline double volume_of(const Model& model, SolidKey solid) {
    auto properties = solid_properties(model, solid);
    if (!properties) throw std::runtime_error("the solid cannot be measured");
    return properties->amount;
}

inline HealingOptions solid_scope(SolidKey solid, HealingOptions options = {}) {
    options.scope = HealingScope::Solid{solid};
    return options;
}

// Heals inside a transaction of its own; a healed model is committed and
// must validate and pass the shape check, a failed run is rolled back.
inline HealResult<HealingReport> heal_and_commit(Model& model, const HealingOptions& options) {
    model.begin_transaction();
    auto report = run_healing(model, options);
    if (!report) {
        model.rollback();
        return report;
    }
    expect_kept_caches_as_built(model);
    must_commit(model);
    const auto valid = model.topology().validate();
    EXPECT_TRUE(valid.has_value());
    check_shape(model);
    return report;
}


}  // namespace tolm::testing
