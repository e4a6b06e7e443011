// Edge loops of imported faces: an EDGE_LOOP becomes the planned uses of its
// ORIENTED_EDGEs in the order the face's boundary is walked, each with its
// EDGE_CURVE's curve, its two VERTEX_POINTs in walking order and a pcurve
// computed on the face's surface (exactly on a plane, by ../convert/pcurve.h
// elsewhere); the chain is checked, then its pcurves aligned and its area
// taken (loop_area.h). Nothing is cached: each use reads its edge again.
#pragma once

#include <expected>
#include <vector>

#include "tolm/exchange/step/import/plan.h"
#include "tolm/exchange/step/import/skipped.h"
#include "tolm/exchange/step/import/units.h"
#include "tolm/geometry/dim3/surface.h"

namespace tolm {

// The text of a closed edge (one vertex at both ends) on a line, helix or
// B-spline that does not close at that vertex, kept as users have met it.
extern const char* const kClosedEdgeCornerDetail;

// The planned loop of a simple EDGE_LOOP instance walked with the bound's
// orientation; an interpolated pcurve leaves an ApproximatedPcurve note.
std::expected<PlannedLoop, StepError> import_edge_loop(const UnitContext& context, const Surface& surface,
                                                       const Part21Instance& loop, bool orientation,
                                                       std::vector<SkippedItem>& skipped);

// One ORIENTED_EDGE of the loop at `loop`, walked with the bound's orientation.
std::expected<PlannedEdgeUse, StepError> import_edge_use(const UnitContext& context, const Surface& surface,
                                                         EntityId oriented_edge, bool orientation,
                                                         EntityLocation loop, std::vector<SkippedItem>& skipped);

// The point of a VERTEX_POINT in millimetres, `referrer` naming it.
SchemaResult<Point> read_vertex_point(const UnitContext& context, EntityLocation referrer, EntityId vertex);

}  // namespace tolm
