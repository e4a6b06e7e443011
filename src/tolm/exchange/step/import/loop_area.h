// The parameter-plane geometry of one planned loop: its pcurves made to meet
// across a surface direction that closes without a period, and the signed
// area they enclose, with periodic directions unwrapped from use to use. The
// face import chooses outer loops, opens flat seam loops and checks the face's
// sense by that area.
#pragma once

#include <span>

#include "tolm/exchange/step/import/plan.h"
#include "tolm/geometry/dim3/surface.h"

namespace tolm {

// Moves a use's pcurve by the width of a direction that closes without a
// period when that makes both its joins meet its neighbours (within 1e-9);
// uses are visited in order, each against the already moved one before it.
void align_loop_pcurves(std::span<PlannedEdgeUse> uses, const Surface& surface);

// Half the cross sum of eight samples per pcurve taken as one closed polygon,
// counter-clockwise positive; a periodic coordinate follows the previous
// pcurve's end by whole periods, except at a join where both sides are poles.
double loop_signed_area(std::span<const PlannedEdgeUse> uses, const Surface& surface);

// Opens a seam loop through a pole (a cap bounded by one circle and a seam
// edge to the pole, used up and back) towards the side where it comes back to
// its start: the uses after the join between two poles move by the whole
// periods that close the walk of loop_signed_area. Loops that close, or do
// not use an edge twice, stay as they are.
void open_seam_loop_at_pole(std::span<PlannedEdgeUse> uses, const Surface& surface);

// Moves the pcurves of a loop that uses an edge twice by the whole periods
// the walk of loop_signed_area adds to them, so that each starts where the one
// before it ends (except across a join between two poles) and the loop's area
// is that of its pcurves as they lie. A band whose seam is a curve projected
// on its own, such as a B-spline running slantwise round a torus, otherwise
// keeps pcurves a period off their neighbours, and its face is bounded on the
// other side of the seam. Other loops stay as they are.
void lay_seam_loop_end_to_end(std::span<PlannedEdgeUse> uses, const Surface& surface);

}  // namespace tolm
