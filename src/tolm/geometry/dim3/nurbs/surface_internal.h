// Internals shared by the NurbsSurface sources, grouped by the file that
// implements them. Not for use outside geometry/dim3/nurbs.
#pragma once

#include <cstddef>

#include "tolm/geometry/dim3/nurbs/surface.h"

namespace tolm::surface_detail {

// ---- surface.cpp

// Stops the operation unless the net, knot counts and degrees of `surface`
// agree as NurbsSurface::try_new leaves them. The fields are public, so every
// evaluator checks before it indexes the net.
void check_invariants(const NurbsSurface& surface);

// ---- surface_editing.cpp

// A knot vector of degree p is clamped when it has at least 2p + 2 knots and
// its first and last p + 1 knots are each equal.
bool is_clamped(const KnotVector& knots, std::size_t degree);

}  // namespace tolm::surface_detail
