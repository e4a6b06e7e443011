// Seam edges: the synthetic stretches of a face's rings (rings.h) written as
// ORIENTED_EDGEs over EDGE_CURVEs whose curve is the parameter line in 3D, one
// EDGE_CURVE per seam however often the face runs along it, and the
// VERTEX_POINTs where two synthetic stretches meet. Seams and synthetic
// corners belong to one face; faces.h makes them fresh for each.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <expected>
#include <utility>
#include <vector>

#include "tolm/exchange/step/builder.h"
#include "tolm/exchange/step/file/errors.h"
#include "tolm/geometry/dim2/point.h"
#include "tolm/geometry/dim3/curve.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/model/keys.h"

namespace tolm {

// A seam by its two VERTEX_POINTs (smaller id first) and its direction; a
// slanted seam runs along neither parameter.
struct SeamKey {
    EntityId low;
    EntityId high;
    bool along_v = false;
    bool slanted = false;

    friend bool operator==(const SeamKey&, const SeamKey&) = default;
    template <typename H>
    friend H AbslHashValue(H h, const SeamKey& k) {
        return H::combine(std::move(h), k.low.number, k.high.number, k.along_v, k.slanted);
    }
};

struct SyntheticCorner {
    Point2 uv;
    EntityId vertex;
};

// What one face's seams share: the seams written so far (their EDGE_CURVE and
// whether it was made running with the parameter), its synthetic corners in
// the order they were made, its support, and the distance a fitted seam may
// stray from the support (within the uncertainty the file states).
struct FaceSeams {
    const Surface* surface = nullptr;
    FaceKey face = FaceKey::null();
    Periodicity periodicity = Periodicity::None{};
    absl::flat_hash_map<SeamKey, std::pair<EntityId, bool>> seams;
    std::vector<SyntheticCorner> corners;
    double fit_tolerance = 0.0;

    FaceSeams(const Surface& support, FaceKey key, double fit_tolerance = 0.0)
        : surface(&support), face(key), periodicity(support.periodicity()), fit_tolerance(fit_tolerance) {}
};

// The VERTEX_POINT of the corner at (u, v): one made earlier for this face
// within 1e-9 on both axes (whole periods apart counting as none), else a new
// one at the surface point.
EntityId synthetic_corner_id(Part21Builder& builder, Point2 uv, std::vector<SyntheticCorner>& corners,
                             const Periodicity& periodicity, const Surface& surface);

// The curve of the seam from a to b on the support: a line, a circle or a
// NURBS iso curve along the parameter that varies; nothing where the support
// has no such curve (a ruled surface, a surface of revolution, a parallel
// circle that collapses, a frame the checks refuse).
std::optional<Curve> seam_curve(const Surface& surface, Point2 a, Point2 b, bool along_v);

// The ORIENTED_EDGE of the synthetic stretch a–b from `start` to `end`; the
// EDGE_CURVE is written on the seam's first use and runs that way. A stretch
// along neither parameter is written as a fitted B-spline (slanted_seams.h);
// it is refused where the fit fails.
std::expected<EntityId, StepError> write_seam_edge(Part21Builder& builder, Point2 a, Point2 b, EntityId start,
                                                   EntityId end, FaceSeams& seams);

}  // namespace tolm
