// The entity measures of measure/properties.h: each kind of entity reaches its
// integral, a one-face sheet measures as its face, and edges without ends
// are refused.
#include "tolm/measure/properties.h"

#include <gtest/gtest.h>

#include <cmath>

#include "measure/measure_fixtures.h"
#include "tolm/model/model.h"

namespace tolm {
namespace {

TEST(EntityProperties, MeasureEachKind) {
    const testing::RegisteredPolyhedron cube = testing::measured_cube(1.0);
    const auto edge = edge_properties(cube.model, cube.edges.at({0, 1}));
    ASSERT_TRUE(edge.has_value());
    EXPECT_NEAR(edge->amount, 1.0, 1e-12);
    EXPECT_NEAR(edge->centroid.distance_to(Point{0.5, 0, 0}), 0.0, 1e-12);

    const auto profile = profile_properties(cube.model, cube.profiles[0]);
    ASSERT_TRUE(profile.has_value());
    EXPECT_NEAR(profile->amount, 4.0, 1e-12);
    EXPECT_NEAR(profile->centroid.distance_to(Point{0.5, 0.5, 0}), 0.0, 1e-12);

    const auto solid = solid_properties(cube.model, cube.solid);
    ASSERT_TRUE(solid.has_value());
    EXPECT_NEAR(solid->amount, 1.0, 1e-12);

    const auto sheet = sheet_properties(cube.model, cube.sheet);
    ASSERT_TRUE(sheet.has_value());
    EXPECT_NEAR(sheet->amount, 6.0, 1e-12);

    // A one-face sheet measures as its face.
    const testing::RegisteredPolyhedron square = testing::planar_square();
    const auto face = face_properties(square.model, square.face_keys[0]);
    const auto one_face = sheet_properties(square.model, square.sheet);
    ASSERT_TRUE(face.has_value() && one_face.has_value());
    EXPECT_NEAR(face->amount, 1.0, 1e-12);
    EXPECT_NEAR(one_face->amount, face->amount, 1e-12);
    EXPECT_NEAR(one_face->centroid.distance_to(face->centroid), 0.0, 1e-12);
    for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR(one_face->inertia[i], face->inertia[i], 1e-12) << i;
}

TEST(EntityProperties, RefuseEdgesWithoutEnds) {
    // A line edge with no vertex runs over the whole line.
    GMap map;
    const Dart a = map.add_dart(), b = map.add_dart();
    ASSERT_TRUE(map.link(Dim::Zero, a, b).has_value());
    Model model = testing::model_with_map(std::move(map));
    model.begin_transaction();
    const EdgeKey edge = model.add_edge({a, testing::line_between({0, 0, 0}, {1, 0, 0}), {}}, Lineage::fresh());
    const ProfileKey profile = model.add_profile(a, Lineage::fresh());
    testing::must_commit(model);
    const MeasureError unbounded = MeasureError::UnboundedEdgeInterval{edge};
    EXPECT_EQ(edge_properties(model, edge).error(), unbounded);
    EXPECT_EQ(profile_properties(model, profile).error(), unbounded);
    EXPECT_EQ(unbounded.message(), "edge " + edge.describe() + " has an unbounded parameter interval");
}

}  // namespace
}  // namespace tolm
