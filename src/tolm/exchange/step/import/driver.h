// The import driver: STEP text becomes the B-rep solids it holds, each on a
// model of its own, and the skipped report, in strict or best-effort mode. The
// document is parsed and indexed (../file/parse.h), its units read once
// (units.h), and every MANIFOLD_SOLID_BREP and then every BREP_WITH_VOIDS root
// is handed to the root importer, whose outcome the mode decides on.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "tolm/exchange/step/import/skipped.h"
#include "tolm/exchange/step/import/units.h"
#include "tolm/model/handles.h"
#include "tolm/model/model.h"

namespace tolm {

// A solid built for one root: a model of its own, committed, and the solid's
// key in it.
struct ImportedSolid {
    Model model;
    SolidKey key;
};

// What a root importer gives: a solid, nothing (the root was given up, the
// reasons already in the skipped list), or the error of the root.
using RootOutcome = std::expected<std::optional<ImportedSolid>, StepError>;

// Imports one root: the context, the root's id and line, its outer shell, its
// void shells (empty for a MANIFOLD_SOLID_BREP), the mode, and the skipped list
// it appends to.
using RootImporter =
    std::function<RootOutcome(const UnitContext& context, EntityId root, std::uint32_t line, EntityId outer_shell,
                              std::span<const EntityId> voids, bool strict, std::vector<SkippedItem>& skipped)>;

struct StepImportResult {
    std::vector<SolidHandle> solids;   // in the order their roots were imported
    std::vector<std::string> skipped;  // one line per item, in the order recorded
};

// A failed import: the STEP error, or a built solid whose key is not live in
// its model ("missing solid {}").
using StepReadFailure = std::variant<StepError, MissingBuiltEntity>;

std::expected<StepImportResult, StepReadFailure> read_step_text(std::string text, bool strict,
                                                                const RootImporter& import_solid);

// Applies the mode to one root's outcome: a solid joins `built`; an error ends
// the import in strict mode (returned) and becomes a SolidNotConstructible item
// of the root in best-effort mode. Nothing returned means go on.
std::optional<StepError> record_solid_outcome(RootOutcome outcome, EntityId root, std::uint32_t root_line, bool strict,
                                              std::vector<ImportedSolid>& built, std::vector<SkippedItem>& skipped);

}  // namespace tolm
