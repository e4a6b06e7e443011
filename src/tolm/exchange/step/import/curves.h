// The curve reader of the import: LINE, CIRCLE, ELLIPSE and B-spline curves
// (simple, and rational complex instances) become kernel curves in
// millimetres, looking through the surface-curve wrappers to the 3D curve
// they hold. Knot lists are expanded by ../convert/nurbs.h; the points and
// placements come from points.h.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "tolm/exchange/step/import/units.h"
#include "tolm/geometry/dim3/curve.h"

namespace tolm {

// The highest B-spline degree the import accepts: evaluation costs grow with
// its square, and no exchanged geometry comes near it.
inline constexpr std::size_t kMaxImportedDegree = 32;

// The curve `id` names, `referrer` being the instance that refers to it.
std::expected<Curve, StepError> read_curve(const UnitContext& context, EntityLocation referrer, EntityId id);

// InvalidEntity "a radius of {}" at `location` unless the scaled radius is
// positive and finite.
SchemaResult<void> check_radius(EntityLocation location, double radius);

// InvalidEntity "a weight of {}" at `location` unless the weight is positive:
// a zero weight leaves the rational point at its control point undefined, and
// weights of both signs let the denominator pass through zero inside the
// domain.
SchemaResult<void> check_weight(EntityLocation location, double weight);

// InvalidEntity "a degree of {}" at `location` above kMaxImportedDegree.
SchemaResult<void> check_degree(EntityLocation location, std::size_t degree);

}  // namespace tolm
