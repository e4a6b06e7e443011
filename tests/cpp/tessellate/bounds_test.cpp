// How much a face's mesh may cost: the budget every step takes its points
// from before making them, and the faces that would run past it.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

#include "builders/fixtures.h"
#include "tessellate/printers.h"
#include "tessellate/shapes.h"
#include "tolm/builders/extrude/extrude.h"
#include "tolm/builders/profiles/operations.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face_domain.h"
#include "tolm/tessellate/curves.h"
#include "tolm/tessellate/face.h"
#include "tolm/tessellate/refine.h"
#include "tolm/tessellate/shape.h"

namespace tolm::testing {
namespace {

// The sheet of a three-turn helix (radius 1, pitch 1) swept up by 0.5: one
// ruled face with four corners.
struct HelixSheet {
    Model model;
    FaceKey face = FaceKey::null();
};

HelixSheet unit_helix_sheet() {
    Model source = model_in_transaction();
    const Axis z{{0, 0, 0}, {0, 0, 1}};
    const Helix helix{Frame::from_xz(z.origin, {1, 0, 0}, z.direction), 1.0, 1.0};
    const double end = 6.0 * std::numbers::pi;
    auto edge = edge_from_curve(source, helix.point_at(0.0), helix.point_at(end), helix);
    if (!edge) throw std::runtime_error(edge.error().diagnostic_text());
    const EdgeKey edges[] = {*edge};
    auto profile = profile_from_edges(source, edges);
    if (!profile) throw std::runtime_error(profile.error().diagnostic_text());
    must_commit(source);
    auto sheet = extrude_profile_into_sheet(source, *profile, {0, 0, 0.5});
    if (!sheet) throw std::runtime_error(sheet.error().diagnostic_text());
    HelixSheet result{std::move(sheet->model)};
    for (const auto& [key, face] : result.model.faces()) result.face = key;
    return result;
}

// A text that passes the load checks can put a corner of the sheet far from
// its curves: the edges then run from the corner's parameter, a hundred
// thousand turns of the helix up, and their 8,192 ring samples crowd the face's
// boundary. Refining that boundary as one piece made 1.7 million points in
// 600 MB; cut into columns of an eighth of a turn it stays a few thousand.
TEST(FaceMeshBudget, AHelixSheetWithACornerMovedFarUpStaysSmall) {
    const HelixSheet built = unit_helix_sheet();
    const Face built_face = Face::from_key(built.model, built.face);
    const auto mesh = mesh_face(built_face, kDisplayTessellation);
    ASSERT_TRUE(mesh) << message(mesh.error());
    EXPECT_LT(mesh->points.size(), 1024u);
    const std::size_t corners = built_face.vertices().size();
    ASSERT_EQ(corners, 4u);
    for (std::size_t k = 0; k < corners; ++k) {
        SCOPED_TRACE(::testing::Message() << "corner " << k);
        HelixSheet sheet = unit_helix_sheet();
        const Face face = Face::from_key(sheet.model, sheet.face);
        sheet.model.vertices_mut().get(face.vertices()[k].key)->point.z = 1e5;
        const auto moved = mesh_face(face, kDisplayTessellation);
        ASSERT_TRUE(moved) << message(moved.error());
        EXPECT_LT(moved->points.size(), 1u << 14);
        // The moved edges' own polylines would need millions of chords to
        // keep their length: the shape's tessellation refuses them instead.
        const auto shape = tessellate_face(face, kDisplayTessellation);
        ASSERT_FALSE(shape);
        EXPECT_TRUE(shape.error().edge.has_value());
        EXPECT_EQ(shape.error().error, FaceTessellationError::TooManyPoints);
    }
    EXPECT_EQ(std::string(message(FaceTessellationError::TooManyPoints)),
              "the mesh would exceed 1048576 points for a face or 4294967296 in all");
}

// A disc of radius 1e200: the ring's area overflows, so no orientation test
// can be trusted. It is refused as not triangulable, as before, but without
// first allocating a bridge grid of 4096 × 4096 cells (384 MB) for a ring of
// 64 points.
TEST(FaceMeshBudget, ADiscTooWideForItsAreaIsRefused) {
    const ShapeModel cylinder = lateral_cylinder_shape(1e200, 1.0);
    for (std::size_t disc : {1, 2}) {
        EXPECT_EQ(mesh_face(cylinder.face(disc), kDisplayTessellation),
                  std::unexpected(FaceTessellationError::NotTriangulable))
            << "disc " << disc;
    }
}

// Each step takes its points before it makes them: the boundary samples, the
// surface grid and every refinement pass. A step that does not fit changes
// nothing and fails.
TEST(FaceMeshBudget, EachStepTakesItsPointsBeforeMakingThem) {
    const ShapeModel cylinder = lateral_cylinder_shape(1.0, 2.0);
    const Face disc = cylinder.face(1);
    const auto domain = UnwrappedFaceDomain::of_face(disc);
    ASSERT_TRUE(domain);
    const Ring whole = sample_boundary_edges(disc, 64, domain->loops.front());
    PointBudget plenty_for_the_ring;
    EXPECT_EQ(sample_boundary_edges(disc, 64, domain->loops.front(), plenty_for_the_ring), whole);
    EXPECT_LE(plenty_for_the_ring.remaining, kMaxFaceMeshPoints - whole.size());
    PointBudget too_short{whole.size() - 1};
    EXPECT_EQ(sample_boundary_edges(disc, 64, domain->loops.front(), too_short), std::nullopt);
    EXPECT_EQ(too_short.remaining, whole.size() - 1);

    // A square on a cylinder: refinement splits its edges pass after pass.
    const Ring square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const Surface cylinder_surface = Cylinder{Frame::world(), 1.0};
    PointBudget plenty;
    const auto refined = refine_face_mesh(cylinder_surface, square, {}, true, {}, 1e-4, 1e-2, plenty);
    ASSERT_TRUE(refined);
    const std::uint64_t added = kMaxFaceMeshPoints - plenty.remaining;
    EXPECT_EQ(added, refined->points.size() - square.size());
    PointBudget short_by_one{added - 1};
    EXPECT_EQ(refine_face_mesh(cylinder_surface, square, {}, true, {}, 1e-4, 1e-2, short_by_one),
              std::unexpected(FaceTessellationError::TooManyPoints));

    // The grid of a closed sphere: (n_u + 1)(n_v + 1) nodes counted first.
    const ShapeModel sphere = closed_sphere_solid();
    for (const TessellationOptions options : {TessellationOptions{1u << 20, 1, 64}, TessellationOptions{1024, 1023, 64},
                                              TessellationOptions{UINT64_MAX, UINT64_MAX, 64}}) {
        EXPECT_EQ(mesh_face(sphere.face(0), options), std::unexpected(FaceTessellationError::TooManyPoints))
            << options.u_samples << " × " << options.v_samples;
    }
}

}  // namespace
}  // namespace tolm::testing
