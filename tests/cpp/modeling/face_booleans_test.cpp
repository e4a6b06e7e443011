// The face Booleans on handles: a face of a block as target or tool is
// worked on as a free copy, so that the block keeps its closed shell, while
// free faces are combined in place and keep their keys.
#include <gtest/gtest.h>

#include "builders/boolean/contact_stage.h"
#include "builders/boolean/face_boolean_fixtures.h"
#include "shape_check.h"
#include "tolm/measure/solid_validation.h"
#include "tolm/modeling/face_booleans.h"

namespace tolm::face_booleans_test {
namespace {

Tools<FaceHandle> many_faces(std::vector<FaceHandle> handles) {
    return {typename Tools<FaceHandle>::Many{std::move(handles)}};
}

FaceHandle handle_of(const SharedModel& shared, FaceKey face) {
    return Face::from_key(shared.model(), face).into_handle(shared);
}

// A 2 × 2 × 1 block and, in its model, a free unit square on its top face.
struct BlockWithSquare {
    Model model;
    SolidKey solid;
    FaceKey top;
    FaceKey square;
};

BlockWithSquare block_with_square() {
    BuiltSolid block = testing::block({0, 0, 0}, 2, 2, 1);
    const Solid view{&block.model, block.solid};
    std::vector<FaceKey> faces;
    for (const Face& f : view.faces()) faces.push_back(f.key);
    const FaceKey top = testing::plane_face(block.model, faces, {0, 0, 1}, {0, 0, 1});
    block.model.begin_transaction();
    const FaceKey square = *face_from_profile(block.model, add_polygon(block.model, testing::square_at(0.5, 0.5, 1, 1)));
    testing::must_commit(block.model);
    return {std::move(block.model), block.solid, top, square};
}

// What working on the block's own face would do: the driver cuts the square
// out of the top face in place, the commit accepts it, and the block is left
// with an open shell.
TEST(FaceBooleansTest, InPlaceTheDriverWouldOpenTheBlocksShell) {
    BlockWithSquare b = block_with_square();
    ASSERT_TRUE(validate_solid_topology(b.model, b.solid).has_value());
    auto out = testing::run_face_boolean(b.model, BooleanOp::Cut, {b.top, b.square});
    ASSERT_TRUE(out.has_value()) << out.error().to_string();
    EXPECT_FALSE(validate_solid_topology(b.model, b.solid).has_value());
}

TEST(FaceBooleansTest, FacesOfASolidAreWorkedOnAsFreeCopies) {
    struct Case {
        const char* name;
        bool top_is_target;
        BooleanOp op;
        double area;
        std::size_t loops;
        bool target_key;  // the result face carries the working target's key
    };
    const Case cases[] = {
        {"cut_square_from_top", true, BooleanOp::Cut, 3, 2, true},
        {"intersect_top_and_square", true, BooleanOp::Intersect, 1, 1, true},
        // The square's piece is absorbed into the copy's when they join.
        {"fuse_square_with_top", false, BooleanOp::Fuse, 4, 1, false},
        {"intersect_square_and_top", false, BooleanOp::Intersect, 1, 1, true},
        {"cut_top_from_square", false, BooleanOp::Cut, 0, 0, false},
    };
    for (const Case& c : cases) {
        BlockWithSquare b = block_with_square();
        const std::size_t sheets = b.model.sheets().size(), faces = b.model.faces().size();
        const SharedModel shared(std::move(b.model));
        const FaceKey target = c.top_is_target ? b.top : b.square;
        const FaceKey tool = c.top_is_target ? b.square : b.top;
        auto out = boolean_of_face_handles(handle_of(shared, target), many_faces({handle_of(shared, tool)}), c.op);
        ASSERT_TRUE(out.has_value()) << c.name << ": " << out.error();
        const Model& result = out->model.model();
        EXPECT_EQ(result.revision(), shared->revision() + 2) << c.name;
        // The block is untouched: all its faces, its sheet, a closed shell.
        EXPECT_EQ(result.sheets().size(), sheets) << c.name;
        EXPECT_TRUE(result.faces().contains(b.top)) << c.name;
        EXPECT_TRUE(validate_solid(result, b.solid).has_value()) << c.name;
        EXPECT_EQ(Solid(&result, b.solid).faces().size(), 6u) << c.name;
        if (c.area == 0) {
            EXPECT_TRUE(out->faces.empty()) << c.name;
            // The free square, the target, is gone with the top's copy.
            EXPECT_EQ(result.faces().size(), faces - 1) << c.name;
        } else {
            ASSERT_EQ(out->faces.size(), 1u) << c.name;
            const FaceKey f = out->faces[0];
            EXPECT_FALSE(f == b.top) << c.name;
            if (!c.top_is_target) {
                EXPECT_EQ(f == b.square, c.target_key) << c.name << ": a free target keeps its key";
            }
            EXPECT_NEAR(testing::face_area(result, f), c.area, 1e-9) << c.name;
            EXPECT_EQ(testing::face_loop_count(result, f), c.loops) << c.name;
        }
        EXPECT_TRUE(testing::check_shape(result)) << c.name;
    }
}

}  // namespace
}  // namespace tolm::face_booleans_test
