// Making NURBS section curves compatible before they are skinned: one degree,
// clamped on [0, 1], near-equal knots merged, and the knots each curve lacks
// inserted. The two exact curve edits it needs, degree elevation and knot
// refinement, live here too; the curve itself is in curve.h, skinning in
// skinning.h.
#pragma once

#include <cstddef>
#include <span>

#include "tolm/geometry/dim3/nurbs/curve.h"
#include "tolm/geometry/nurbs/error.h"

namespace tolm {

// Rewrites every curve of `curves` into its compatible form: clamped, on the
// domain [0, 1], raised to the highest degree of the list, its interior knots
// snapped to the means of clusters of knots within 1e-9 of each other, and
// given the knots (with the multiplicities, capped at the degree) that the
// other curves have. On an error the curves already rewritten keep their new
// form; callers discard the list.
NurbsResult<void> make_curves_compatible(std::span<NurbsCurve> curves);

// The same curve, clamped, written with degree `degree` ≥ its own degree:
// every distinct interior knot gains degree − p in multiplicity. A lower
// degree is DegreeReductionRefused: elevation is exact, reduction is not.
// Knot copies beyond p + 1, which belong to basis functions that are zero
// everywhere, are dropped with their points before a curve is raised.
NurbsResult<NurbsCurve> degree_elevated(const NurbsCurve& curve, std::size_t degree);

// The same curve with `knots` (any order; each finite and strictly inside the
// domain, else ParameterOutOfRange) added to its knot vector.
NurbsResult<NurbsCurve> with_inserted_knots(const NurbsCurve& curve, std::span<const double> knots);

}  // namespace tolm
