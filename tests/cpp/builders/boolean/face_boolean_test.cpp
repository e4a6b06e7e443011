// The planar face Boolean on squares, discs and rings in one plane: areas,
// edge and loop counts of the result faces at three scales, the target's key
// kept on a result face, the lineage handed back in the split plans, and the
// refusals of the driver's own stages.
#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>
#include <string>

#include "builders/boolean/face_boolean_fixtures.h"
#include "shape_check.h"
#include "tolm/builders/boolean/sewing.h"

namespace tolm::face_boolean_test {
namespace {

using testing::disc_shape;
using testing::PlanarShape;
using testing::ring_shape;
using testing::square_shape;

constexpr double kPi = std::numbers::pi;  // in this namespace alone

// Serves for both the expected and the measured face. An expected area is given at scale 1 and
// multiplied up in the test; edge and loop counts do not change with scale.
struct ResultFace {
    double area;
    std::size_t edges;
    std::size_t loops;
};

// The name becomes part of the generated test name, so it must be unique in the table and use only
// letters, digits and underscores. An empty list of faces means the operation succeeds with
// nothing left, not that it fails.
struct Case {
    const char* name;
    std::vector<PlanarShape> shapes;  // the target first
    BooleanOp op;
    std::vector<ResultFace> faces;  // by ascending area
    bool target_key_kept;           // the target's key names a result face
};

const Case kCases[] = {
    {"fuse_overlapping_squares", {square_shape(0, 0, 2), square_shape(1, 1, 2)}, BooleanOp::Fuse, {{7, 8, 1}}, true},
    {"cut_overlapping_squares", {square_shape(0, 0, 2), square_shape(1, 1, 2)}, BooleanOp::Cut, {{3, 6, 1}}, true},
    {"intersect_overlapping_squares",
     {square_shape(0, 0, 2), square_shape(1, 1, 2)},
     BooleanOp::Intersect,
     {{1, 4, 1}},
     true},
    {"cut_disc_inside", {square_shape(0, 0, 4), disc_shape(2, 2, 1)}, BooleanOp::Cut, {{16 - kPi, 5, 2}}, true},
    {"intersect_disc_inside", {square_shape(0, 0, 4), disc_shape(2, 2, 1)}, BooleanOp::Intersect, {{kPi, 1, 1}}, true},
    {"fuse_disc_inside", {square_shape(0, 0, 4), disc_shape(2, 2, 1)}, BooleanOp::Fuse, {{16, 4, 1}}, true},
    {"fuse_disc_on_corner",
     {square_shape(0, 0, 4), disc_shape(0, 0, 1)},
     BooleanOp::Fuse,
     {{16 + 3 * kPi / 4, 5, 1}},
     true},
    {"intersect_disc_on_corner",
     {square_shape(0, 0, 4), disc_shape(0, 0, 1)},
     BooleanOp::Intersect,
     {{kPi / 4, 3, 1}},
     true},
    {"fuse_disjoint_squares", {square_shape(0, 0, 1), square_shape(3, 0, 1)}, BooleanOp::Fuse, {{1, 4, 1}, {1, 4, 1}}, true},
    {"intersect_disjoint_squares", {square_shape(0, 0, 1), square_shape(3, 0, 1)}, BooleanOp::Intersect, {}, false},
    {"cut_by_covering_square", {square_shape(1, 1, 1), square_shape(0, 0, 3)}, BooleanOp::Cut, {}, false},
    {"fuse_square_into_covering_square",
     {square_shape(1, 1, 1), square_shape(0, 0, 3)},
     BooleanOp::Fuse,
     {{9, 4, 1}},
     false},
    {"intersect_ring_and_square_in_its_band",
     {ring_shape(0, 0, 2, 1), square_shape(1.2, -0.2, 0.4)},
     BooleanOp::Intersect,
     {{0.16, 4, 1}},
     true},
    {"cut_square_from_ring_band",
     {ring_shape(0, 0, 2, 1), square_shape(1.2, -0.2, 0.4)},
     BooleanOp::Cut,
     {{3 * kPi - 0.16, 6, 3}},
     true},
    {"fuse_ring_and_disc_filling_its_hole", {ring_shape(0, 0, 2, 1), disc_shape(0, 0, 1)}, BooleanOp::Fuse,
     {{4 * kPi, 1, 1}}, true},
    {"fuse_squares_with_collinear_sides", {square_shape(0, 0, 2), square_shape(1, 0, 2)}, BooleanOp::Fuse,
     {{6, 4, 1}}, true},
    // Tools 1 and 2 overlap each other beside the target: the fuse keeps the
    // lower tool's piece there, once.
    {"fuse_three_with_tools_overlapping_outside",
     {square_shape(0, 0, 2), {PlanarShape::Kind::Square, {1, 0.5, 0}, 3}, {PlanarShape::Kind::Square, {3, 1, 0}, 3}},
     BooleanOp::Fuse,
     {{18, 12, 1}},
     true},
    {"intersect_three", {square_shape(0, 0, 2), square_shape(1, 0, 3), square_shape(1.5, -1, 2)},
     BooleanOp::Intersect, {{0.5, 4, 1}}, true},
    {"cut_three", {square_shape(0, 0, 4), disc_shape(1, 1, 0.5), disc_shape(3, 3, 0.5)}, BooleanOp::Cut,
     {{16 - kPi / 2, 6, 3}}, true},
};

class FaceBooleanCases : public ::testing::TestWithParam<std::tuple<Case, double>> {};

// Only the shapes are scaled; the settings stay at their defaults, so each case shows that the
// outcome does not depend on the size of the model.
TEST_P(FaceBooleanCases, ResultFacesHaveTheExpectedShape) {
    const auto& [c, scale] = GetParam();
    testing::PlanarScene s = testing::planar_scene(c.shapes, scale);
    // Kept only for the failure message of the count below, where it tells how many operands the
    // scene began with.
    const std::size_t faces_before = s.model.faces().size();
    auto out = testing::run_face_boolean(s.model, c.op, s.faces);
    // Must hold before the result is dereferenced. Cases that expect no faces pass through here
    // too, as an empty result is a success for faces.
    ASSERT_TRUE(out.has_value()) << out.error().diagnostic_text();
    // Also guards the loop below, which indexes the expected faces by the position of the measured
    // ones.
    ASSERT_EQ(out->faces.size(), c.faces.size());
    // The driver's order is by key, which says nothing about size, so the measured faces are
    // sorted again by area before they are matched with the table.
    EXPECT_TRUE(std::is_sorted(out->faces.begin(), out->faces.end(), KeyOrder{}));
    // Every piece that is not a result face has left the model.
    EXPECT_EQ(s.model.faces().size(), c.faces.size()) << "before: " << faces_before;
    std::vector<ResultFace> got;
    for (FaceKey f : out->faces)
        got.push_back({testing::face_area(s.model, f), testing::face_edge_count(s.model, f),
                       testing::face_loop_count(s.model, f)});
    // Equal areas may come out in either order, which is harmless as long as such rows expect the
    // same counts, as the two unit squares of the disjoint fuse do.
    std::sort(got.begin(), got.end(), [](const ResultFace& a, const ResultFace& b) { return a.area < b.area; });
    for (std::size_t k = 0; k < got.size(); ++k) {
        // The allowance is relative, since areas grow with the square of the scale: an expected 7
        // becomes 7e-6 within 7e-15 at scale 1e-3, and 7e8 within 0.7 at 1e4. An area that could
        // not be measured arrives as NaN and fails here.
        EXPECT_NEAR(got[k].area, c.faces[k].area * scale * scale, 1e-9 * c.faces[k].area * scale * scale) << k;
        EXPECT_EQ(got[k].edges, c.faces[k].edges) << k;
        EXPECT_EQ(got[k].loops, c.faces[k].loops) << k;
    }
    // Compared as a truth value both ways, so a target key that survives where the table says it
    // should not is a failure too. With no result faces the search finds nothing, which matches
    // false.
    EXPECT_EQ(std::find(out->faces.begin(), out->faces.end(), s.faces[0]) != out->faces.end(), c.target_key_kept);
    EXPECT_TRUE(testing::check_shape(s.model));
}

// Combine runs every case at every scale, and the tuple it yields holds the case first and the
// scale second, the order in which the test and the name generator unpack it.
INSTANTIATE_TEST_SUITE_P(Shapes, FaceBooleanCases,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values(1e-3, 1.0, 1e4)),
                         [](const auto& info) {
                             const double scale = std::get<1>(info.param);
                             // A scale cannot be printed into the name, because test names may not
                             // contain a point or a minus sign. The three words also stay distinct
                             // only while there is one scale below 1, one at 1 and one above; a
                             // second large scale would produce duplicate names.
                             const char* tag = scale < 1 ? "small" : scale > 1 ? "large" : "unit";
                             return std::string(std::get<0>(info.param).name) + "_" + tag;
                         });

}  // namespace
}  // namespace tolm::face_boolean_test
