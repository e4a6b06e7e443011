/*
 * Checks closed polygon and rectangle profiles built in new models, and the promotion of a lone
 * edge to a profile. Whether a profile is closed is read by walking its boundary from the
 * profile's dart.
 */
#include "tolm/modeling/profiles.h"

#include <gtest/gtest.h>

#include "builders/fixtures.h"
#include "tolm/model/boundary.h"
#include "tolm/modeling/edges.h"

namespace tolm {
namespace {

TEST(PolygonProfileInNewModel, ClosesThePointsAndRefusesShortOrRepeatedLists) {
    const Point triangle[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    auto built = polygon_profile_in_new_model(triangle);
    ASSERT_TRUE(built.has_value());
    // Three points give three sides, so the closing side is made by the builder.
    testing::expect_valid_model(built->model, {3, 3, 1, 1});
    EXPECT_EQ(built->model.vertices().size(), 3u);
    EXPECT_TRUE(BoundaryWalk::is_closed(built->model, built->model.profiles().get(built->profile)->dart));

    const Point two[] = {{0, 0, 0}, {1, 0, 0}};
    EXPECT_EQ(polygon_profile_in_new_model(two).error().to_string(), "polygon needs at least 3 points, got 2");
    // An empty list is refused by the same count check as a short one.
    EXPECT_EQ(polygon_profile_in_new_model({}).error().to_string(), "polygon needs at least 3 points, got 0");
    // A list that already ends at its first point would get a closing edge of
    // no length.
    const Point repeated[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}};
    EXPECT_EQ(polygon_profile_in_new_model(repeated).error().to_string(),
              "start and end points are coincident: [0.0, 0.0, 0.0] and [0.0, 0.0, 0.0]");
}

TEST(RectangleProfileInNewModel, CommitsOneClosedProfile) {
    auto built = rectangle_profile_in_new_model(Frame::world(), 2, 3);
    ASSERT_TRUE(built.has_value());
    testing::expect_valid_model(built->model, {4, 4, 1, 1});
    EXPECT_EQ(built->model.revision(), 1u);
    // The text names the size that is wrong, here the one along x.
    EXPECT_EQ(rectangle_profile_in_new_model(Frame::world(), 0, 3).error().to_string(),
              "rectangle x size must be greater than 0, got 0");
}

TEST(ProfileFromSingleEdge, PromotesAnArcAndRefusesACircle) {
    auto arc = arc_edge_in_new_model(Frame::world(), 1.0, 0, 1);
    ASSERT_TRUE(arc.has_value());
    // The model is handed over and comes back inside the result, so the profile is read from there
    // and not from arc.
    auto profile = profile_from_single_edge(std::move(arc->model), arc->edge);
    ASSERT_TRUE(profile.has_value());
    // Building the edge was the first commit and promoting it the second. The cell counts stay
    // those of a free edge.
    EXPECT_EQ(profile->model.revision(), 2u);
    testing::expect_valid_model(profile->model, {2, 1, 1, 1});
    EXPECT_FALSE(BoundaryWalk::is_closed(profile->model, profile->model.profiles().get(profile->profile)->dart));

    auto circle = circle_edge_in_new_model(Frame::world(), 1.0);
    ASSERT_TRUE(circle.has_value());
    // A full circle has no end vertices, so there is no point for a profile to start from.
    EXPECT_EQ(profile_from_single_edge(std::move(circle->model), circle->edge).error().to_string(),
              "missing vertex point for dart Dart(0)");
}

}  // namespace
}  // namespace tolm
