// The regular sample grid of a rectangle of a surface's parameter domain: two
// triangles a cell, one point and normal a node, a direction that spans one
// period closed without a repeated seam line, and a row on a pole collapsed to
// one point. The face mesher (face.h) meshes faces without an enclosing loop
// with it.
#pragma once

#include <cstdint>

#include "tolm/tessellate/records.h"

namespace tolm {

class Surface;

// The rectangle of parameters [u0, u1] × [v0, v1] the grid covers.
struct GridRectangle {
    double u0, u1, v0, v1;
};

// n_u × n_v cells (0 taken as 1), counter-clockwise in (u, v) when `oriented`,
// flipped otherwise.
FaceMesh sample_surface_grid(const Surface& surface, GridRectangle rectangle, bool oriented, std::uint64_t u_samples,
                             std::uint64_t v_samples);

}  // namespace tolm
