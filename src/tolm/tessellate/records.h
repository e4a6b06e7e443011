// The records the face mesher passes around: how finely to mesh
// (TessellationOptions), the mesh of one face (FaceMesh) and why a face could
// not be meshed (FaceTessellationError). The mesher itself is face.h; the
// shape tessellation that gathers many face meshes is shape.h.
#pragma once

#include <cstdint>
#include <vector>

#include "tolm/geometry/dim3/point.h"

namespace tolm {

struct TessellationOptions {
    // Cells along u and v of the surface grid; they also set the piece limits
    // and the grid step of the chord tolerance.
    std::uint64_t u_samples = 64;
    std::uint64_t v_samples = 32;
    // Polyline segments for one full turn of a curve's tangent.
    std::uint64_t segments_per_turn = 64;

    friend constexpr bool operator==(const TessellationOptions&, const TessellationOptions&) = default;
};

// What display, tessellate and the viewer use.
inline constexpr TessellationOptions kDisplayTessellation{64, 32, 64};
// The coarser mesh the boolean classification is content with.
inline constexpr TessellationOptions kClassificationTessellation{16, 8, 16};

// Every count is read with 0 taken as 1.
constexpr std::uint64_t at_least_one(std::uint64_t count) { return count == 0 ? 1 : count; }

// Indices are 32-bit, so a mesh addresses at most this many points.
inline constexpr std::uint64_t kMaxMeshPoints = std::uint64_t{1} << 32;

// Whether `added` points can join `held` points with every index still
// naming its own point.
constexpr bool point_count_fits(std::uint64_t held, std::uint64_t added) {
    return held <= kMaxMeshPoints && added <= kMaxMeshPoints - held;
}

// A face's mesh holds at most this many points. Loaded data can give a face
// a boundary or a refinement that would run on far past any display need (an
// edge whose curve winds many times where its pcurve runs once); such a face
// is refused before its points are made.
inline constexpr std::uint64_t kMaxFaceMeshPoints = std::uint64_t{1} << 20;

// The points one face's mesh may still make, shared by its boundary samples
// and by every piece refined; each step takes its count before allocating.
struct PointBudget {
    std::uint64_t remaining = kMaxFaceMeshPoints;

    [[nodiscard]] constexpr bool take(std::uint64_t count) {
        if (count > remaining) return false;
        remaining -= count;
        return true;
    }
};

struct FaceMesh {
    std::vector<Point> points;
    // One per point: the surface's unit normal there, negated when flipped.
    std::vector<Vector> normals;
    // Three per triangle, counter-clockwise in (u, v) unless flipped.
    std::vector<std::uint32_t> indices;

    friend bool operator==(const FaceMesh&, const FaceMesh&) = default;

    std::size_t triangle_count() const { return indices.size() / 3; }

    // Takes the other mesh's points and normals as they are and its indices
    // moved past the points held before. Refuses, changing nothing, when the
    // points together would outgrow 32-bit indices.
    [[nodiscard]] bool append(FaceMesh&& other);
    // Exchanges the second and third corner of every triangle and negates
    // every normal: winding and normals always turn together.
    void flip();
};

enum class FaceTessellationError : std::uint8_t {
    UnreadableDomain = 0,
    EmptyDomain = 1,
    NotTriangulable = 2,
    UnboundedSupport = 3,
    // The face's mesh would need more than kMaxFaceMeshPoints points, or the
    // meshes gathered more than 32-bit indices name.
    TooManyPoints = 4,
};

// "the face's boundary could not be read in parameter space", ...
const char* message(FaceTessellationError error);
// The variant name: UnreadableDomain, ...
const char* diagnostic_text(FaceTessellationError error);

}  // namespace tolm
