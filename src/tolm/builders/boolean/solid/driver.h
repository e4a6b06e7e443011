// The solid boolean: the fuse, intersection or difference of a target solid
// with any number of tool solids of the same model, edited in place. The
// operands are checked and measured, every overlapping pair arranged, each
// face piece classified and selected, and the kept pieces assembled into one
// solid, all in one transaction that is committed on success and rolled back
// on any failure. A boolean with a single distinct operand changes nothing and
// opens no transaction.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <vector>

#include "tolm/builders/boolean/errors.h"
#include "tolm/builders/boolean/operand.h"
#include "tolm/builders/boolean/settings.h"
#include "tolm/builders/boolean/solid/assemble.h"
#include "tolm/model/keys.h"

namespace tolm {

class Model;

struct BooleanContext {
    BooleanSettings settings;  // with the explicit budgets
    std::vector<OperandEntry> operands;  // the target, then each distinct tool
    std::vector<std::size_t> tool_operands;  // per tool position, its operand index
    BooleanTolerances tolerances;
    BooleanOp op = BooleanOp::Fuse;
};

// The settings a boolean may run under: intersection options that validate
// and at least two ray directions.
bool boolean_settings_are_valid(const BooleanSettings& settings);

// On success the model holds the result solid under the returned key and no
// open transaction; on failure it is as it was before the call.
std::expected<AssembledResult, BooleanError> boolean_solids(Model& model, SolidKey target,
                                                            std::span<const SolidKey> tools, BooleanOp op,
                                                            BooleanSettings settings);

}  // namespace tolm
