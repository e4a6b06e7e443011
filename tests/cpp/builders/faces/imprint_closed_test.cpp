/*
 * Imprints a closed curve inside a face and checks that the face keeps its key and gains an inner
 * loop, while the disc cut out of it becomes a new face.
 */
#include <gtest/gtest.h>

#include <vector>

#include "builders/faces/imprint_fixtures.h"

namespace tolm {
namespace {

using testing::ImprintFixture;

double area_of(const ImprintFixture& f) {
    const FaceKey keys[] = {f.face};
    return testing::faces_area(f.model, keys);
}

TEST(ImprintClosed, CircleInASquareBecomesAHoleAndAFace) {
    // The same shape at three sizes would expose a tolerance fixed in absolute units.
    for (double scale : {1e-3, 1.0, 1e4}) {
        SCOPED_TRACE(scale);
        ImprintFixture f = testing::square_fixture(4 * scale);
        // Measured first, because the face keeps its key but loses the disc once the imprint is
        // made.
        const double before = area_of(f);
        f.model.begin_transaction();
        const std::vector<Imprint> imprints = {testing::plane_circle({2 * scale, 2 * scale}, scale)};
        auto placed = imprint_face(f.model, f.face, imprints);
        ASSERT_TRUE(placed.has_value()) << placed.error().diagnostic_text();
        ASSERT_EQ(placed->size(), 1u);
        const PlacedSection& s = (*placed)[0];
        EXPECT_EQ(s.face, f.face);
        ASSERT_EQ(s.edges.size(), 1u);
        EXPECT_EQ(s.edges[0].imprint, 0u);
        // The square runs counter-clockwise, so does the circle: placed reversed.
        EXPECT_EQ(s.edges[0].from, 1.0);
        EXPECT_EQ(s.edges[0].to, 0.0);
        const FaceAttr& source = *f.model.faces().get(f.face);
        ASSERT_NE(source.boundary.loops(), nullptr);
        EXPECT_EQ(source.boundary.loops()->size(), 2u);
        EXPECT_EQ(source.boundary.loops()->back().role, LoopDefinition::Role::Inner);
        const FaceAttr& inner = *f.model.faces().get(s.new_face);
        EXPECT_EQ(inner.boundary.loops()->size(), 1u);
        EXPECT_EQ(inner.pcurves.size(), 1u);
        testing::expect_sound_imprint(f.model, f.face, imprints, *placed, 2, before, scale);
        const FaceKey inner_key[] = {s.new_face};
        // The allowed error grows with the square of the scale, as the area does: 1e-9 at scale 1
        // and 0.1 at scale 1e4.
        EXPECT_NEAR(testing::faces_area(f.model, inner_key), kPi * scale * scale, 1e-9 * scale * scale);
    }
}

}  // namespace
}  // namespace tolm
