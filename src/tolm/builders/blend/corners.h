// Planar corner blends: the corners of a wire or of a free planar face, and
// the planner that replaces one corner by an arc tangent to both of its edges
// (fillet) or by a straight bevel at a distance along each (chamfer). The
// planner only reads the model; the driver (driver.h) turns its plans into
// the new vertices and edges of the blend plan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tolm/builders/blend/errors.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/geometry/dim3/trimmed_curve.h"
#include "tolm/model/keys.h"
#include "tolm/topology/gmap.h"

namespace tolm {

class Model;

// One corner of a boundary: the vertex, the free face whose loop holds it
// (the null key for a wire), a dart at the vertex on the incoming edge and
// one on the outgoing edge. Boundary order runs from the incoming edge
// through the vertex into the outgoing one.
struct BoundaryCorner {
    VertexKey vertex = VertexKey::null();
    FaceKey face = FaceKey::null();
    Dart incoming;
    Dart outgoing;

    friend bool operator==(const BoundaryCorner&, const BoundaryCorner&) = default;
};

// The corners of a dart cycle in boundary order (each dart at the start of
// its edge), over the positions [start, end). A position whose vertex cell has
// no registered vertex is passed over; only the choice of the previous dart
// wraps round the cycle.
class BoundaryCornerIter {
public:
    BoundaryCornerIter(const Model& model, std::span<const Dart> cycle, FaceKey face)
        : BoundaryCornerIter(model, cycle, face, 0, cycle.size()) {}
    BoundaryCornerIter(const Model& model, std::span<const Dart> cycle, FaceKey face, std::size_t start,
                       std::size_t end)
        : model_(&model), cycle_(cycle), face_(face), next_(start), end_(end) {}

    std::optional<BoundaryCorner> next();

private:
    const Model* model_;
    std::span<const Dart> cycle_;
    FaceKey face_;
    std::size_t next_;
    std::size_t end_;
};

std::vector<BoundaryCorner> collect_boundary_corners(const Model& model, std::span<const Dart> cycle, FaceKey face);

// Where one corner edge is cut. The fraction runs in the edge's own direction
// (0 at the vertex of its stored dart); corner_at_end tells which part the
// edge keeps: [0, fraction] when the corner is its end, else [fraction, 1].
struct EdgeTrim {
    EdgeKey edge = EdgeKey::null();
    Point point;
    double fraction = 0.0;
    bool corner_at_end = false;

    friend bool operator==(const EdgeTrim&, const EdgeTrim&) = default;
};

// The new edge of one corner and the cuts of its two edges. The curve runs
// from the incoming cut to the outgoing one: a Line over [0, 1] of the
// bevel's length, or a Circle centred on the arc's centre, x towards the
// incoming cut, z the corner plane's normal turned with the arc, over
// [0, sweep].
struct CornerBlendPlan {
    TrimmedCurve curve;
    EdgeTrim incoming;
    EdgeTrim outgoing;
    BoundaryCorner corner;

    friend bool operator==(const CornerBlendPlan&, const CornerBlendPlan&) = default;
};

// The plan of one corner for a chamfer (kind 0, amount the distance) or a
// fillet (any other kind, amount the radius), or why it cannot be made. The
// amount is positive and finite.
BlendResult<CornerBlendPlan> plan_planar_corner_blend(const Model& model, const BoundaryCorner& corner,
                                                      std::uint64_t kind, double amount);

}  // namespace tolm
