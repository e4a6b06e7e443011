// Face operands laid out in their common plane: each operand's surface and,
// per face piece, its region as a parameter-space polygon that the planar
// face driver classifies other operands' probe points against; and, after a
// fuse has sewn its kept pieces, the healing along the spans that joins pieces
// lying side by side into one face.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "tolm/builders/boolean/arrangement.h"
#include "tolm/builders/boolean/errors.h"
#include "tolm/builders/boolean/polyline_bands.h"
#include "tolm/builders/boolean/settings.h"
#include "tolm/builders/boolean/sewing.h"
#include "tolm/builders/boolean/split_plan.h"
#include "tolm/geometry/dim2/point.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/model/keys.h"
#include "tolm/model/views/face_domain.h"

namespace tolm {

class Model;

struct PlanarRegion {
    DomainPolygon polygon;
    ContactEntity face;
    // A (u, v) box no point the polygon answers inside or on-boundary for
    // can leave; unbounded for a region without an enclosing loop.
    Point2 lo;
    Point2 hi;
    // Per loop of the polygon, where it has one: a (u, v) box that a point
    // outside it is neither on that loop's boundary nor inside its polyline
    // for, so that a plate with many holes tests a point against the few
    // holes near it.
    std::vector<std::optional<std::pair<Point2, Point2>>> loop_boxes;
    // Per loop of many pieces: each piece with a box like the loop's listed
    // under the bands of one axis its box crosses, so that a point meets the
    // few pieces of its band rather than the whole loop (a target's outline
    // that every tool has notched); empty for a loop tested piece by piece.
    struct PieceBands {
        bool by_x = true;
        double origin = 0.0;
        double scale = 0.0;
        std::vector<std::uint32_t> starts;   // per band, and one past the last, into `listed`
        std::vector<std::uint32_t> listed;   // piece numbers, band by band
        std::vector<std::uint32_t> unboxed;  // pieces tested wherever the point lies
        std::vector<std::pair<Point2, Point2>> boxes;  // per piece; only a listed piece's is read

        std::size_t band_of(double t) const;
    };
    std::vector<PieceBands> piece_bands;
    // Per polyline of a loop with piece bands: its segments by the v they
    // cross, so that the even-odd rule reads the few a point's ray may
    // cross; nothing for a polyline read whole.
    std::vector<std::optional<PolylineBands>> polyline_bands;

    // Whether the point may lie inside or on the region: the box first, then
    // the polygon.
    bool holds(Point2 uv) const;
};

// One operand in the plane. Owns its copies: it never refers back to the model.
struct PlanarDomain {
    Surface surface;  // the first piece's
    std::vector<PlanarRegion> regions;  // one per piece, in plan order
};

// MissingGeometry for a listed piece that is not a live face, MissingTrimCurve
// when a piece has no polygon, EmptyResult for a plan without pieces.
std::expected<PlanarDomain, BooleanError> planar_operand_domain(const Model& model, const SplitPlan& plan,
                                                                const BooleanTolerances& tolerances);

// Heals only the span edges (as sewing left them, followed through its edge
// merges) and their end vertices; the (survivor, absorbed) face merges in the
// order healing made them. HealingFailed carries the healing error.
std::expected<std::vector<std::pair<FaceKey, FaceKey>>, BooleanError> merge_planar_faces(
    Model& model, const Arrangement& arrangement, const EdgeMerges& edge_merges, const VertexMerges& vertex_merges,
    const BooleanTolerances& tolerances);

}  // namespace tolm
