/*
 * Checks the mesh record's bookkeeping on small hand-made meshes: how appending and flipping
 * rewrite indices and normals, and which point counts 32-bit indices can hold. The mesh cases
 * share one builder and compare whole lists, so a change in order fails as well as a change in
 * value. The remaining cases pin exact error texts and the option presets.
 */
#include "tolm/tessellate/records.h"

#include <gtest/gtest.h>

#include <string>

namespace tolm::testing {
namespace {

// Each point's x is its own position in the list, so a point found after an append tells where it
// came from. The indices are taken unchecked: callers must keep them below count.
FaceMesh mesh_of_points(std::size_t count, std::vector<std::uint32_t> indices) {
    FaceMesh mesh;
    for (std::size_t i = 0; i < count; ++i) {
        mesh.points.push_back({static_cast<double>(i), 0.0, 0.0});
        mesh.normals.push_back({0.0, 0.0, 1.0});
    }
    mesh.indices = std::move(indices);
    return mesh;
}

TEST(FaceMesh, AppendMovesTheIndicesPastThePointsHeld) {
    FaceMesh mesh = mesh_of_points(10, {0, 1, 2});
    ASSERT_TRUE(mesh.append(mesh_of_points(4, {0, 1, 2, 0, 2, 3})));
    EXPECT_EQ(mesh.points.size(), 14u);
    EXPECT_EQ(mesh.normals.size(), 14u);
    // The 10 points held shift each appended index by 10, so 0, 2, 3 becomes 10, 12, 13. Point 13
    // is then the appended mesh's point 3, with x = 3.
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2, 10, 11, 12, 10, 12, 13}));
    EXPECT_EQ(mesh.points[13], (Point{3.0, 0.0, 0.0}));
}

TEST(FaceMesh, AppendingNothingOrToNothing) {
    FaceMesh mesh = mesh_of_points(3, {0, 1, 2});
    const FaceMesh before = mesh;
    ASSERT_TRUE(mesh.append(FaceMesh{}));
    EXPECT_EQ(mesh, before);

    FaceMesh empty;
    ASSERT_TRUE(empty.append(mesh_of_points(3, {0, 1, 2})));
    EXPECT_EQ(empty, before);
}

TEST(FaceMesh, FlipTurnsWindingAndNormalsTogether) {
    FaceMesh mesh = mesh_of_points(4, {0, 1, 2, 0, 2, 3});
    mesh.flip();
    // Each triangle keeps its first corner and swaps the other two: 0, 2, 3 becomes 0, 3, 2.
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 2, 1, 0, 3, 2}));
    for (const Vector& n : mesh.normals) EXPECT_EQ(n, (Vector{-0.0, -0.0, -1.0}));
}

// Past 2^32 points a 32-bit index would silently name another point, so the
// check runs on the two counts before anything is appended.
TEST(FaceMesh, PointCountsThatFitThirtyTwoBitIndices) {
    struct Case {
        std::uint64_t held, added;
        bool fits;
    };
    // The limit itself still fits. A held count already past it is refused even when nothing is
    // added, and so is the last row, whose 64-bit sum wraps to 2^64 − 2.
    const Case cases[] = {
        {0, 0, true},
        {10, 4, true},
        {kMaxMeshPoints, 0, true},
        {0, kMaxMeshPoints, true},
        {kMaxMeshPoints - 1, 1, true},
        {kMaxMeshPoints - 1, 2, false},
        {kMaxMeshPoints, 1, false},
        {1, kMaxMeshPoints, false},
        {kMaxMeshPoints + 1, 0, false},
        {0, ~std::uint64_t{0}, false},
        {~std::uint64_t{0}, ~std::uint64_t{0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(point_count_fits(c.held, c.added), c.fits) << c.held << " + " << c.added;
    }
}

TEST(FaceTessellationError, Texts) {
    // The limits stand here as digits, so rewording them in the message fails this test.
    const std::pair<FaceTessellationError, std::string> cases[] = {
        {FaceTessellationError::UnreadableDomain, "the face's boundary could not be read in parameter space"},
        {FaceTessellationError::EmptyDomain, "the face's boundary encloses no area in parameter space"},
        {FaceTessellationError::NotTriangulable,
         "the face's boundary would not reduce to a triangulable simple polygon"},
        {FaceTessellationError::UnboundedSupport, "a face with no enclosing loop needs a bounded support domain"},
        {FaceTessellationError::TooManyPoints, "the mesh would exceed 1048576 points for a face or 4294967296 in all"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(message(error), text);
    EXPECT_EQ(std::string(diagnostic_text(FaceTessellationError::NotTriangulable)), "NotTriangulable");
}

TEST(TessellationOptions, TheTwoSettingsInUse) {
    EXPECT_EQ(kDisplayTessellation, (TessellationOptions{64, 32, 64}));
    EXPECT_EQ(kClassificationTessellation, (TessellationOptions{16, 8, 16}));
    EXPECT_EQ(at_least_one(0), 1u);
    EXPECT_EQ(at_least_one(7), 7u);
}

}  // namespace
}  // namespace tolm::testing
