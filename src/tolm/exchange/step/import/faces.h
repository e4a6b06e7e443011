// Face import: an ADVANCED_FACE becomes a planned face, its support surface
// and its loops with the outer one chosen (the FACE_OUTER_BOUND, else the loop
// of largest area, noted as a guess), a flat outer loop that runs up and down
// a seam opened by one period, and an outer loop winding against the face's
// sense noted. A face with no loop on a surface that closes is boundaryless.
// Nothing is built in a model here; the notes go to the skipped list in
// either mode, and failures are returned for the caller's mode to decide.
#pragma once

#include <expected>
#include <span>
#include <vector>

#include "tolm/exchange/step/import/plan.h"
#include "tolm/exchange/step/import/skipped.h"
#include "tolm/exchange/step/import/units.h"

namespace tolm {

std::expected<PlannedFace, StepError> import_face(const UnitContext& context, std::span<const EntityId> bounds,
                                                  EntityId face_geometry, bool same_sense, EntityLocation face,
                                                  std::vector<SkippedItem>& skipped);

// A loop whose uses meet an edge twice (a seam walked up and down), of no area
// or winding against the face's sense, gets the uses from the repeated one on
// moved by one period, up to a join across a pole or to the loop's end: the
// first such run and shift whose area agrees with the face's sense; otherwise
// it stays as it is.
void open_seam_loop(PlannedLoop& loop, const Surface& surface, bool same_sense);

}  // namespace tolm
