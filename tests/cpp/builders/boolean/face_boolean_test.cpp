// The planar face Boolean on squares, discs and rings in one plane.
#include <gtest/gtest.h>

#include "builders/boolean/face_boolean_fixtures.h"
#include "shape_check.h"

namespace tolm {
namespace {

using testing::square_shape;
using testing::disc_shape;

TEST(FaceBooleanTest, TwoOverlappingSquaresFuse) {
    testing::PlanarScene s = testing::planar_scene({square_shape(0, 0, 2), square_shape(1, 1, 2)});
    auto out = testing::run_face_boolean(s.model, BooleanOp::Fuse, s.faces);
    ASSERT_TRUE(out.has_value()) << out.error().to_string();
    ASSERT_EQ(out->faces.size(), 1u);
    EXPECT_NEAR(testing::face_area(s.model, out->faces[0]), 7.0, 1e-9);
    EXPECT_EQ(testing::face_edge_count(s.model, out->faces[0]), 8u);
    EXPECT_TRUE(testing::check_shape(s.model));
}

}  // namespace
}  // namespace tolm
