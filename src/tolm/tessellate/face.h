// The face mesher: one face of a model turned into points, normals and
// triangles wound by the face's orientation. A face with an enclosing loop is
// meshed from its sampled boundary (cut into strips when wider than a period,
// then region by region, refine.h); a face of holes alone, or of no loop, from
// a grid over its surface's whole domain (surface_grid.h) less the triangles
// in its holes. Points that meet within 1e-9 (of the face's size, for a face
// smaller than 1) are welded last. Shapes are
// tessellated face by face in shape.h.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "tolm/tessellate/records.h"
#include "tolm/tessellate/rings.h"

namespace tolm {

class Surface;
struct Face;
struct UnwrappedFaceDomain;

// Only reads the model; the view's reversed flag sets the winding.
std::expected<FaceMesh, FaceTessellationError> mesh_face(const Face& face, const TessellationOptions& options);

// Points within `distance` (1e-9 unless given) of the first point of an
// earlier cluster merged into it (its normal kept), triangles renumbered,
// those left with two equal corners dropped.
FaceMesh weld_face_mesh(FaceMesh mesh, double distance = 1e-9);

// The distance a face's mesh is welded within: 1e-9, or 1e-9 of the mesh's
// extent when that is below 1, so that the samples of a face a few
// nanometres across stay apart; never below rounding of its coordinates.
double face_weld_distance(const FaceMesh& mesh);

// The axis (0: u, 1: v) along which the domain spans more than one period of
// its surface, u first; such a face is folded onto one period before meshing.
std::optional<std::uint64_t> wide_periodic_axis(const UnwrappedFaceDomain& domain);

// A ring closed round a pole, as the domain lays out a loop that winds once
// round u: the loop's samples from B to A, then A's meridian up to the pole,
// the pole along one period and B's meridian down to B. A loop that strays
// past B's meridian and comes back crosses that meridian, and the ring
// crosses itself there. The same boundary closed along the meridian of a
// sample that no other chord of the loop reaches, in any period, is simple:
// the ring from that sample once round the loop, its meridian up to the pole,
// along it and down again. Nothing when the ring has no such cap, strays past
// neither meridian, or no sample's meridian is free.
std::optional<Ring> recapped_pole_ring(const Surface& surface, std::span<const Point2> ring, double period);

// The surface's periods for u and v where it has them.
struct GridPeriods {
    std::optional<double> u;
    std::optional<double> v;
};

// The grid's triangles, in order, whose centroid lies in none of the
// polygons (each moved by whole periods to the polygon's mean); a centroid
// the surface cannot invert stays.
std::vector<std::uint32_t> classify_grid_triangles(const Surface& surface, const FaceMesh& grid,
                                                   std::span<const Ring> polygons, GridPeriods periods);

}  // namespace tolm
