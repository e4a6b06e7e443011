// The size of a boolean's operands, measured from vertex points, edge control
// points and the natural boxes of face surfaces, and the budgets scaled to it.
#pragma once

#include <expected>
#include <span>

#include "tolm/builders/boolean/errors.h"
#include "tolm/builders/boolean/operand.h"
#include "tolm/builders/boolean/settings.h"

namespace tolm {

class Model;

// The diagonal of the box of every point the operands give, 1 when all
// points coincide. No point or a non-finite coordinate is
// InvalidTolerancePolicy; an edge curve without a NURBS form is
// ContactCurveFailed. Keys that are not live are broken invariants.
std::expected<double, BooleanError> operands_scale(const Model& model, std::span<const BooleanOperand> operands);

// BooleanTolerances::from_policy of the settings' policy and the operands' scale.
std::expected<BooleanTolerances, BooleanError> boolean_tolerances_from_operands(
    const Model& model, std::span<const BooleanOperand> operands, const BooleanSettings& settings);

}  // namespace tolm
