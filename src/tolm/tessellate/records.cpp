// Appending and flipping face meshes, and the texts of the face mesh errors.
#include "tolm/tessellate/records.h"

#include <utility>

namespace tolm {

// Joins one face mesh onto another by shifting the incoming indices, reverses a mesh in place, and
// maps each mesh error to fixed text. Joining and reversing both keep one normal per point and
// three indices per triangle. The text functions hold no state and return string literals, which
// the caller must not free.
bool FaceMesh::append(FaceMesh&& other) {
    // Tested before anything is touched, so a refusal leaves both meshes whole. 4294967295 held
    // and 1 added still fits: the last index is 4294967295.
    if (!point_count_fits(points.size(), other.points.size())) return false;
    // Below the limit the offset and every shifted index fit in 32 bits.
    const auto offset = static_cast<std::uint32_t>(points.size());
    if (points.empty()) {
        points = std::move(other.points);
        normals = std::move(other.normals);
    } else {
        points.insert(points.end(), other.points.begin(), other.points.end());
        normals.insert(normals.end(), other.normals.begin(), other.normals.end());
    }
    indices.reserve(indices.size() + other.indices.size());
    // With 4 points held, an incoming index 2 becomes 6; into an empty mesh the offset is 0.
    for (std::uint32_t index : other.indices) indices.push_back(index + offset);
    // The inserting branch only copied, so this leaves the source empty either way.
    other = FaceMesh{};
    return true;
}

void FaceMesh::flip() {
    // Corners (0, 1, 2) become (0, 2, 1). Adding 2 to t, not subtracting from the size, keeps an
    // empty mesh from wrapping round.
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) std::swap(indices[t + 1], indices[t + 2]);
    for (Vector& normal : normals) normal = -normal;
}

// The text of TooManyPoints names both limits.
static_assert(kMaxFaceMeshPoints == 1048576 && kMaxMeshPoints == 4294967296);

const char* message(FaceTessellationError error) {
    switch (error) {
        case FaceTessellationError::UnreadableDomain: return "the face's boundary could not be read in parameter space";
        case FaceTessellationError::EmptyDomain: return "the face's boundary encloses no area in parameter space";
        case FaceTessellationError::NotTriangulable:
            return "the face's boundary would not reduce to a triangulable simple polygon";
        case FaceTessellationError::UnboundedSupport:
            return "a face with no enclosing loop needs a bounded support domain";
        case FaceTessellationError::TooManyPoints:
            return "the mesh would exceed 1048576 points for a face or 4294967296 in all";
    }
    // Reached only by a value that is no enumerator, such as a cast integer.
    return "face tessellation error";
}

const char* diagnostic_text(FaceTessellationError error) {
    switch (error) {
        case FaceTessellationError::UnreadableDomain: return "UnreadableDomain";
        case FaceTessellationError::EmptyDomain: return "EmptyDomain";
        case FaceTessellationError::NotTriangulable: return "NotTriangulable";
        case FaceTessellationError::UnboundedSupport: return "UnboundedSupport";
        case FaceTessellationError::TooManyPoints: return "TooManyPoints";
    }
    return "FaceTessellationError";
}

}  // namespace tolm
