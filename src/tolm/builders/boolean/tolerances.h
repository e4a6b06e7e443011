// The size of a boolean's operands, measured from vertex points, edge control
// points and the natural boxes of face surfaces, and the budgets scaled to it.
#pragma once

#include <expected>
#include <limits>
#include <span>

#include "tolm/builders/boolean/errors.h"
#include "tolm/builders/boolean/operand.h"
#include "tolm/builders/boolean/settings.h"
#include "tolm/geometry/dim3/point.h"

namespace tolm {

class Model;
struct KeptExtents;

// The points that measure an operand, gathered: the least and greatest
// coordinates of the finite ones, whether any point came, and whether all
// were finite (the first non-finite point decides).
struct ScalePoints {
    double lo[3] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                    std::numeric_limits<double>::infinity()};
    double hi[3] = {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                    -std::numeric_limits<double>::infinity()};
    bool any = false;
    bool finite = true;

    void add(const Point& p);
    // The same as adding each of the other's points.
    void add(const ScalePoints& other);
};

// The diagonal of the box of every point the operands give, 1 when all
// points coincide. No point or a non-finite coordinate is
// InvalidTolerancePolicy; an edge curve without a NURBS form is
// ContactCurveFailed. Keys that are not live are broken invariants. With
// `kept`, each edge's and face's points come gathered from it where it holds
// them, and are kept there.
std::expected<double, BooleanError> operands_scale(const Model& model, std::span<const BooleanOperand> operands,
                                                   KeptExtents* kept = nullptr);

// BooleanTolerances::from_policy of the settings' policy and the operands' scale.
std::expected<BooleanTolerances, BooleanError> boolean_tolerances_from_operands(
    const Model& model, std::span<const BooleanOperand> operands, const BooleanSettings& settings);

}  // namespace tolm
