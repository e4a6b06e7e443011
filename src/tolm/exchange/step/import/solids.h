// Shell and solid import: one MANIFOLD_SOLID_BREP or BREP_WITH_VOIDS becomes a
// solid on a model of its own. Its shells are read face by face (faces.h; a
// face that cannot be planned is left out in best-effort mode), every edge's
// uses are counted per shell, the plan is built and healed (build.h) in one
// transaction and committed, and vertices left closing a closed edge alone
// are given to that edge in a second one. import_solid is the root importer
// the driver (driver.h) takes; import_step_text joins the two.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "tolm/exchange/step/import/driver.h"
#include "tolm/exchange/step/import/plan.h"
#include "tolm/exchange/step/import/skipped.h"
#include "tolm/exchange/step/import/units.h"
#include "tolm/model/errors.h"

namespace tolm {

class Model;

// The faces of the CLOSED_SHELL `shell`, which `referrer` names. Look-up and
// attribute failures end the shell in both modes; a face import failure ends
// it in strict mode and leaves a FaceNotConstructible item otherwise.
std::expected<PlannedShell, StepError> import_shell_faces(const UnitContext& context, EntityLocation referrer,
                                                          EntityId shell, bool strict,
                                                          std::vector<SkippedItem>& skipped);

// The root importer: a solid, nothing when the outer shell kept no face, or
// the solid's error. A failed solid leaves no model behind.
RootOutcome import_solid(const UnitContext& context, EntityId solid, std::uint32_t line, EntityId outer_shell,
                         std::span<const EntityId> voids, bool strict, std::vector<SkippedItem>& skipped);

// Vertices whose one incident edge closes on them lose their record, their
// 0-cell given to that edge, in a transaction of its own (none when there is
// nothing to do).
EditResult<void> release_closed_edge_vertices(Model& model);

// NotSewn "{} could not be sewn: {}" at the solid, with the edit's text.
StepError sewing_failure_error(const EditError& error, EntityId solid, std::uint32_t line);

// Every B-rep solid of the STEP text, with the skipped report.
std::expected<StepImportResult, StepReadFailure> import_step_text(std::string text, bool strict);

}  // namespace tolm
