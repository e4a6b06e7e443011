// The regular sample grid of a rectangle of a surface's parameter domain: two
// triangles a cell, one point and normal a node, a direction that spans one
// period closed without a repeated seam line, and a row on a pole collapsed to
// one point. The face mesher (face.h) meshes faces without an enclosing loop
// with it.
#pragma once

#include <cstdint>
#include <optional>

#include "tolm/tessellate/records.h"

namespace tolm {

class Surface;

// The rectangle of parameters [u0, u1] × [v0, v1] the grid covers.
struct GridRectangle {
    double u0, u1, v0, v1;
};

struct GridCells {
    std::uint64_t u, v;

    friend constexpr bool operator==(const GridCells&, const GridCells&) = default;
};

// The cells a face's grid takes for the counts asked (0 taken as 1): more
// along u where the rows round a torus's axis would sag by more than twice
// what the coarser count's chords sag round a circle of its tube's radius, so
// that the sag follows the tube, not the ring. Where those cells' nodes would
// pass `most_points`, as many as fit, unless their chords would then sag past
// a quarter of the tube (the mesh would turn against the face): nothing then.
std::optional<GridCells> grid_cells(const Surface& surface, GridRectangle rectangle, std::uint64_t u_samples,
                                    std::uint64_t v_samples, std::uint64_t most_points);

// n_u × n_v cells (0 taken as 1), counter-clockwise in (u, v) when `oriented`,
// flipped otherwise.
FaceMesh sample_surface_grid(const Surface& surface, GridRectangle rectangle, bool oriented, std::uint64_t u_samples,
                             std::uint64_t v_samples);

}  // namespace tolm
