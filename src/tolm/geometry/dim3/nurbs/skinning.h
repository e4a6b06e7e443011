// Skinning compatible section curves into a NURBS surface:
// NurbsSurface::skin (declared with the surface in surface.h, built in
// skinning.cpp) and the chord-length v-parameters at which it places the
// sections. Making sections compatible first is compatible.h.
#pragma once

#include <span>
#include <vector>

#include "tolm/geometry/dim3/nurbs/curve.h"
#include "tolm/geometry/nurbs/error.h"

namespace tolm {

// One v-parameter per section, 0 for the first and 1 for the last, the others
// the mean over the control-point columns that move of the chord length up to
// that section divided by the column's whole length. The sections must have
// one control point count; DegenerateInterpolationSamples when no column
// moves, InvalidInterpolationParameters when two sections coincide.
NurbsResult<std::vector<double>> skinning_parameters(std::span<const NurbsCurve> sections);

}  // namespace tolm
