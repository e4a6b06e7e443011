// The blend surgery: the one stage of a blend that changes the model. It cuts
// the old faces apart along the rails, removes the blended edges and treated
// vertices, inserts the planned edges at their corners, builds and sews the
// new faces (surgery.cpp), orients them, registers the planned corners and
// re-trims the pcurves of surviving edges whose ends moved (orient.cpp). It
// runs inside the caller's edit transaction and undoes nothing on failure:
// the caller rolls the transaction back.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tolm/builders/blend/errors.h"
#include "tolm/builders/blend/plan.h"
#include "tolm/geometry/dim2/curve.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/model/keys.h"
#include "tolm/topology/attributes.h"
#include "tolm/topology/gmap.h"

namespace tolm {

class Model;

struct SurgeryOutcome {
    std::vector<FaceKey> new_faces;        // in the order of planned_faces
    std::vector<FaceKey> changed_faces;    // ascending
    std::vector<SolidKey> changed_solids;  // ascending
};

// The two darts of a fresh edge made for one use of a planned face: d0 at the
// use's start in the loop direction, d1 at its end.
using UseDarts = std::array<Dart, 2>;
// Per planned face, one pair per boundary use.
using FaceDartPairs = std::vector<std::vector<UseDarts>>;
// Per rail pair, side 0 and side 1: the rail's dart or its alpha0 partner,
// whichever lies on the old face's oriented side.
using ResolvedRailDarts = std::vector<std::array<Dart, 2>>;
// Per planned edge: the new dart of its insertion on the named face's
// oriented side; nothing for an edge not inserted at a corner of a face.
using FaceSideDarts = std::vector<std::optional<Dart>>;
// Per planned vertex, the darts gathered for it.
using CornerDartLists = std::vector<std::vector<Dart>>;
// Vertex cell representative to the planned vertex that claimed it.
using PlacedCorners = absl::flat_hash_map<Dart, std::size_t>;

// Carries the plan out on the model (which has an open transaction).
BlendResult<SurgeryOutcome> execute_blend_surgery(Model& model, const BlendPlan& plan);

// --- Orientation, corners and moved ends (orient.cpp). ---

// Per planned face 0 (built on the d0 darts) or 1 (on the d1 darts), so that
// every new face agrees with the old and new faces it is sewn to.
BlendResult<std::vector<std::uint8_t>> orient_new_faces(const Model& model, const BlendPlan& plan,
                                                        const FaceDartPairs& pairs, const ResolvedRailDarts& rails,
                                                        const FaceSideDarts& face_sides);

// One vertex record per planned vertex, each on exactly the one vertex cell
// its darts make up.
BlendResult<PlacedCorners> place_planned_corners(Model& model, std::span<const PlannedVertex> vertices,
                                                 const CornerDartLists& corners);

// The new pcurve, on face `face` under dart `dart`, of the surviving edge
// `edge` whose end moved.
BlendResult<TrimmedCurve2> move_edge_ends(const Model& model, EdgeKey edge, FaceKey face, Dart dart);

// The fraction along the old pcurve at which the point lies (not clamped).
BlendResult<double> refit_moved_end(const FaceAttr& face, const TrimmedCurve2& pcurve, EdgeKey edge,
                                    const Point& point);

// Every (face, dart) of the edge's 1-cell whose face holds a pcurve under
// that very dart, in orbit order.
std::vector<std::pair<FaceKey, Dart>> edge_pcurve_uses(const Model& model, EdgeKey edge);

}  // namespace tolm
