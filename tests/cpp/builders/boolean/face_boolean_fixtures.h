// Coplanar face operands for the planar face Boolean tests: squares, discs
// and rings built in one committed model, and the driver run on them the way
// the modelling layer runs it (operands, tolerances, one transaction
// committed on success and rolled back on failure).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <expected>
#include <span>
#include <stdexcept>
#include <vector>

#include "builders/boolean/contact_fixtures.h"
#include "tolm/builders/boolean/contacts/tolerances.h"
#include "tolm/builders/boolean/faces/face_boolean.h"
#include "tolm/builders/boolean/operand.h"
#include "tolm/builders/faces/operations.h"
#include "tolm/geometry/dim2/point.h"
#include "tolm/measure/mass.h"
#include "tolm/model/model.h"
#include "tolm/model/views/face.h"

namespace tolm::testing {

// One operand: a square, a disc, a ring or a polygon with holes in the
// z = 0 plane.
struct PlanarShape {
    enum class Kind { Square, Disc, Ring, Polygon } kind = Kind::Square;
    Point at;            // a square's lower corner; a disc's or ring's centre
    double size = 1.0;   // a square's side; a disc's or ring's outer radius
    double inner = 0.0;  // a ring's inner radius
    std::vector<std::vector<Point2>> rings;  // a polygon's outline, then its holes
};

inline PlanarShape planar_shape(PlanarShape::Kind kind, Point at, double size, double inner = 0.0) {
    PlanarShape s;
    s.kind = kind;
    s.at = at;
    s.size = size;
    s.inner = inner;
    return s;
}
inline PlanarShape square_shape(double x, double y, double side) { return planar_shape(PlanarShape::Kind::Square, {x, y, 0}, side); }
inline PlanarShape disc_shape(double x, double y, double r) { return planar_shape(PlanarShape::Kind::Disc, {x, y, 0}, r); }
inline PlanarShape ring_shape(double x, double y, double r, double inner) {
    return planar_shape(PlanarShape::Kind::Ring, {x, y, 0}, r, inner);
}

// The polygon of `outline` (x, y pairs) with `holes`.
inline PlanarShape polygon_shape(std::vector<Point2> outline, std::vector<std::vector<Point2>> holes = {}) {
    PlanarShape s = planar_shape(PlanarShape::Kind::Polygon, {0, 0, 0}, 1.0);
    s.rings.push_back(std::move(outline));
    for (auto& hole : holes) s.rings.push_back(std::move(hole));
    return s;
}

inline FaceKey add_planar_shape(Model& model, const PlanarShape& s, double scale = 1.0) {
    const Point at{s.at.x * scale, s.at.y * scale, 0};
    FaceBuildResult<FaceKey> face = std::unexpected(FaceBuildError{FaceBuildError::InvalidPolygon{0}});
    switch (s.kind) {
        case PlanarShape::Kind::Square:
            face = face_from_profile(model, add_polygon(model, square_at(at.x, at.y, s.size * scale)));
            break;
        case PlanarShape::Kind::Disc:
            face = circle_face(model, Frame::new_(at, {1, 0, 0}, {0, 1, 0}), s.size * scale);
            break;
        case PlanarShape::Kind::Ring:
            face = annulus_face(model, Frame::new_(at, {1, 0, 0}, {0, 1, 0}), s.size * scale, s.inner * scale);
            break;
        case PlanarShape::Kind::Polygon: {
            std::vector<std::vector<Point>> rings;
            for (const auto& ring : s.rings) {
                rings.emplace_back();
                for (const Point2& p : ring) rings.back().push_back({p.x * scale, p.y * scale, 0});
            }
            if (rings.empty()) throw std::runtime_error("a polygon shape needs its outline");
            const std::span<const std::vector<Point>> holes(rings.data() + 1, rings.size() - 1);
            face = polygon_with_holes_face(model, Frame::new_({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), rings.front(), holes);
            break;
        }
    }
    if (!face) throw std::runtime_error(face.error().to_string());
    return *face;
}

struct PlanarScene {
    Model model;
    std::vector<FaceKey> faces;
};

inline PlanarScene planar_scene(const std::vector<PlanarShape>& shapes, double scale = 1.0) {
    PlanarScene s{model_in_transaction(), {}};
    for (const PlanarShape& shape : shapes) s.faces.push_back(add_planar_shape(s.model, shape, scale));
    must_commit(s.model);
    return s;
}

// The driver on the faces (the target first, then the tools as given, a
// repeated key becoming one operand), in its own transaction.
inline std::expected<FaceBooleanOutcome, BooleanError> run_face_boolean(Model& model, BooleanOp op,
                                                                        const std::vector<FaceKey>& faces) {
    std::vector<FaceOperandEntry> entries{{OperandId::target(), faces.front()}};
    std::vector<std::size_t> tool_indices;
    for (std::size_t i = 1; i < faces.size(); ++i) {
        std::size_t at = entries.size();
        for (std::size_t k = 0; k < entries.size(); ++k)
            if (entries[k].face == faces[i]) at = k;
        if (at == entries.size()) entries.push_back({OperandId::tool(i - 1), faces[i]});
        tool_indices.push_back(at);
    }
    auto operands = collect_face_operands(model, entries);
    if (!operands) return std::unexpected(operands.error());
    const BooleanSettings settings;
    auto tolerances = boolean_tolerances_from_operands(model, *operands, settings);
    if (!tolerances) return std::unexpected(tolerances.error());
    model.begin_transaction();
    auto outcome = boolean_faces(model, entries, tool_indices, op, settings, *tolerances);
    if (!outcome) {
        model.rollback();
        return outcome;
    }
    if (auto committed = model.commit(); !committed)
        throw std::runtime_error("commit refused: " + committed.error().diagnostic_text());
    return outcome;
}

inline double face_area(const Model& model, FaceKey face) {
    const Face view = Face::from_key(model, face);
    const auto measured = surface_properties(std::span<const Face>(&view, 1));
    return measured ? measured->amount : std::nan("");
}

inline std::size_t face_edge_count(const Model& model, FaceKey face) {
    return Face::from_key(model, face).edges().size();
}

inline std::size_t face_loop_count(const Model& model, FaceKey face) {
    return Face::from_key(model, face).loops().size();
}

}  // namespace tolm::testing
