// The planar face Boolean on squares, discs and rings in one plane: areas,
// edge and loop counts of the result faces at three scales, the target's key
// kept on a result face, the lineage handed back in the split plans, and the
// refusals of the driver's own stages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "builders/boolean/face_boolean_fixtures.h"
#include "shape_check.h"
#include "tolm/builders/boolean/solid/sewing.h"
#include "tolm/model/json/model_json.h"
#include "tolm/model/views/edge.h"

namespace tolm::face_boolean_test {
namespace {

using testing::disc_shape;
using testing::PlanarShape;
using testing::polygon_shape;
using testing::ring_shape;
using testing::square_shape;

constexpr double kPi = std::numbers::pi;  // in this namespace alone
// The part of a disc of radius 0.5 beyond a line 0.3 from its centre.
const double kSegment = 0.25 * std::acos(0.6) - 0.3 * 0.4;

struct ResultFace {
    double area;
    std::size_t edges;
    std::size_t loops;
};

// A row of n squares straddling square(2)'s top side, each half inside it;
// and a grid of discs of radius 0.2 well inside square(10). The target's
// boundary grows with every tool, past the length from which a pair reads
// the target's patch bounds from the rectangles of its loops, and the plate's
// walk meets its holes in another order from one pair to the next.
std::vector<PlanarShape> row_across_the_top(int n) {
    std::vector<PlanarShape> shapes{square_shape(0, 0, 2)};
    const double d = 2.0 / n;
    for (int k = 0; k < n; ++k) shapes.push_back(square_shape(k * d + 0.25 * d, 2 - 0.25 * d, 0.5 * d));
    return shapes;
}

std::vector<PlanarShape> grid_of_discs(int columns, int rows) {
    std::vector<PlanarShape> shapes{square_shape(0, 0, 10)};
    for (int i = 0; i < columns; ++i)
        for (int j = 0; j < rows; ++j) shapes.push_back(disc_shape((i + 0.5) * 10 / columns, (j + 0.5) * 10 / rows, 0.2));
    return shapes;
}

// The grid of 4 × 4 discs, then a disc of radius 1 around the first one's
// hole, which leaves the target with the ring between them, and two discs
// more: the target's box after that counts the first hole no longer.
std::vector<PlanarShape> grid_then_a_disc_around_a_hole() {
    std::vector<PlanarShape> shapes = grid_of_discs(4, 4);
    shapes.push_back(disc_shape(1.25, 1.25, 1.0));
    shapes.push_back(disc_shape(2.5, 2.5, 0.2));
    shapes.push_back(disc_shape(5, 5, 0.2));
    return shapes;
}

// The grid of 3 × 3 discs, then a disc of radius 0.4 across the first one's
// hole, which cuts that hole's circle and leaves one hole round both, and two
// discs more, for which the target's holes are read again: the cut hole as
// it is now, the others as they were.
std::vector<PlanarShape> grid_then_a_disc_across_a_hole() {
    std::vector<PlanarShape> shapes = grid_of_discs(3, 3);
    shapes.push_back(disc_shape(10.0 / 6 + 0.4, 10.0 / 6, 0.4));
    shapes.push_back(disc_shape(5, 3.3, 0.2));
    shapes.push_back(disc_shape(3.3, 5, 0.2));
    return shapes;
}

// The area two discs of radii r and q cover, their centres d apart (d < r + q).
double union_of_discs(double r, double q, double d) {
    const double lens = r * r * std::acos((d * d + r * r - q * q) / (2 * d * r)) +
                        q * q * std::acos((d * d + q * q - r * r) / (2 * d * q)) -
                        0.5 * std::sqrt((-d + r + q) * (d + r - q) * (d - r + q) * (d + r + q));
    return kPi * (r * r + q * q) - lens;
}

// The square [x0, x1]² with the square hole [h0, h1]².
PlanarShape holed_square(double x0, double x1, double h0, double h1) {
    return polygon_shape({{x0, x0}, {x1, x0}, {x1, x1}, {x0, x1}}, {{{h0, h0}, {h1, h0}, {h1, h1}, {h0, h1}}});
}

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
    // The tool's face is discarded and leaves the model; the target stays as it was.
    {"cut_by_disjoint_square", {square_shape(0, 0, 1), square_shape(3, 0, 1)}, BooleanOp::Cut, {{1, 4, 1}}, true},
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
     {square_shape(0, 0, 2), square_shape(1, 0.5, 3), square_shape(3, 1, 3)},
     BooleanOp::Fuse,
     {{18, 12, 1}},
     true},
    {"intersect_three", {square_shape(0, 0, 2), square_shape(1, 0, 3), square_shape(1.5, -1, 2)},
     BooleanOp::Intersect, {{0.5, 4, 1}}, true},
    {"cut_three", {square_shape(0, 0, 4), disc_shape(1, 1, 0.5), disc_shape(3, 3, 0.5)}, BooleanOp::Cut,
     {{16 - kPi / 2, 6, 3}}, true},
    // A ring inside a square: the shared region is the ring itself, bounded
    // by its two circles.
    {"fuse_ring_inside_square", {square_shape(0, 0, 2), ring_shape(1, 1, 0.5, 0.2)}, BooleanOp::Fuse,
     {{4, 4, 1}}, true},
    {"cut_ring_inside_square", {square_shape(0, 0, 2), ring_shape(1, 1, 0.5, 0.2)}, BooleanOp::Cut,
     {{0.04 * kPi, 1, 1}, {4 - 0.25 * kPi, 5, 2}}, true},
    {"intersect_ring_inside_square", {square_shape(0, 0, 2), ring_shape(1, 1, 0.5, 0.2)}, BooleanOp::Intersect,
     {{0.21 * kPi, 2, 2}}, true},
    // The ring's outer circle crosses the square's lower side; its hole stays
    // inside. The part of the ring's disc below the side is kSegment. Where
    // nothing merges, the kept arc still has the vertex at the circle's start.
    {"fuse_ring_across_a_side", {square_shape(0, 0, 2), ring_shape(1, 0.3, 0.5, 0.2)}, BooleanOp::Fuse,
     {{4 + kSegment, 6, 1}}, true},
    {"cut_ring_across_a_side", {square_shape(0, 0, 2), ring_shape(1, 0.3, 0.5, 0.2)}, BooleanOp::Cut,
     {{0.04 * kPi, 1, 1}, {4 - 0.25 * kPi + kSegment, 7, 1}}, true},
    {"intersect_ring_across_a_side", {square_shape(0, 0, 2), ring_shape(1, 0.3, 0.5, 0.2)}, BooleanOp::Intersect,
     {{0.21 * kPi - kSegment, 4, 2}}, true},
    // The square's lower side crosses the ring through its hole: the side
    // joins the ring's two loops, then splits them into two half rings.
    {"cut_ring_through_its_hole", {square_shape(0, 0, 2), ring_shape(1, 0, 0.5, 0.2)}, BooleanOp::Cut,
     {{0.02 * kPi, 2, 1}, {4 - 0.125 * kPi, 6, 1}}, true},
    {"intersect_ring_through_its_hole", {square_shape(0, 0, 2), ring_shape(1, 0, 0.5, 0.2)}, BooleanOp::Intersect,
     {{0.105 * kPi, 4, 1}}, true},
    // The fused face keeps the part of the hole below the side as a hole,
    // hung from the outer loop by the side's span that healing cannot take.
    {"fuse_ring_through_its_hole", {square_shape(0, 0, 2), ring_shape(1, 0, 0.5, 0.2)}, BooleanOp::Fuse,
     {{4 + 0.105 * kPi, 8, 2}}, true},
    {"fuse_two_rings_through_their_holes",
     {square_shape(0, 0, 4), ring_shape(1, 0, 0.5, 0.2), ring_shape(3, 0, 0.5, 0.2)}, BooleanOp::Fuse,
     {{16 + 0.21 * kPi, 12, 3}}, true},
    // Two tools overlapping each other across the top side: the second
    // tool's imprint meets the first one's on the target's side and runs
    // along the edge of the target's piece the first one left.
    {"fuse_two_tools_overlapping_across_a_side",
     {square_shape(0, 0, 2), square_shape(0.5, 1.8, 0.5), square_shape(0.8, 1.8, 0.5)}, BooleanOp::Fuse,
     {{4.24, 8, 1}}, true},
    {"cut_two_tools_overlapping_across_a_side",
     {square_shape(0, 0, 2), square_shape(0.5, 1.8, 0.5), square_shape(0.8, 1.8, 0.5)}, BooleanOp::Cut,
     {{3.84, 10, 1}}, true},
    {"intersect_two_tools_overlapping_across_a_side",
     {square_shape(0, 0, 2), square_shape(0.5, 1.8, 0.5), square_shape(0.8, 1.8, 0.5)}, BooleanOp::Intersect,
     {{0.04, 4, 1}}, true},
    // A row of tools across the top side, each imprinted into the target the
    // ones before it cut (the corners, layouts and holes kept from one tool
    // to the next serve), and a grid of discs that each leave a hole.
    {"fuse_row_of_squares_across_a_side",
     {square_shape(0, 0, 2), square_shape(0.2, 1.9, 0.2), square_shape(0.6, 1.9, 0.2), square_shape(1.0, 1.9, 0.2),
      square_shape(1.4, 1.9, 0.2)},
     BooleanOp::Fuse, {{4.08, 20, 1}}, true},
    {"cut_row_of_squares_across_a_side",
     {square_shape(0, 0, 2), square_shape(0.2, 1.9, 0.2), square_shape(0.6, 1.9, 0.2), square_shape(1.0, 1.9, 0.2),
      square_shape(1.4, 1.9, 0.2)},
     BooleanOp::Cut, {{3.92, 20, 1}}, true},
    {"cut_grid_of_discs",
     {square_shape(0, 0, 4), disc_shape(1, 1, 0.3), disc_shape(3, 1, 0.3), disc_shape(1, 3, 0.3),
      disc_shape(3, 3, 0.3)},
     BooleanOp::Cut, {{16 - 0.36 * kPi, 8, 5}}, true},
    // Twelve tools: each half square outside adds (d/2)²/2 with d = 1/6; the
    // top side is left in 13 pieces between 12 × 3 tool sides.
    {"fuse_a_row_of_twelve_across_the_top", row_across_the_top(12), BooleanOp::Fuse,
     {{4 + 12 * (1.0 / 144) / 2, 52, 1}}, true},
    {"cut_a_grid_of_nine_discs", grid_of_discs(3, 3), BooleanOp::Cut, {{100 - 9 * 0.04 * kPi, 13, 10}}, true},
    {"cut_a_disc_around_a_hole_cut_before", grid_then_a_disc_around_a_hole(), BooleanOp::Cut,
     {{100 - (1 + 17 * 0.04) * kPi, 22, 19}}, true},
    {"cut_a_disc_across_a_hole_cut_before", grid_then_a_disc_across_a_hole(), BooleanOp::Cut,
     {{100 - 10 * 0.04 * kPi - union_of_discs(0.2, 0.4, 0.4), 17, 12}}, true},
    // The ring's outer circle touches the square's four sides.
    {"fuse_ring_touching_the_sides", {square_shape(0, 0, 2), ring_shape(1, 1, 1, 0.5)}, BooleanOp::Fuse,
     {{4, 4, 1}}, true},
    {"cut_ring_touching_the_sides", {square_shape(0, 0, 2), ring_shape(1, 1, 1, 0.5)}, BooleanOp::Cut,
     {{1 - kPi / 4, 3, 1}, {1 - kPi / 4, 3, 1}, {1 - kPi / 4, 3, 1}, {1 - kPi / 4, 3, 1}, {kPi / 4, 1, 1}}, true},
    {"intersect_ring_touching_the_sides", {square_shape(0, 0, 2), ring_shape(1, 1, 1, 0.5)}, BooleanOp::Intersect,
     {{0.75 * kPi, 5, 2}}, true},
    // A holed tool: the cycle of its hole, inside the cycle of its outline,
    // went into the target's face around both, which then held one hole
    // inside another (cut 16, intersect nothing).
    {"cut_holed_square_from_square", {square_shape(0, 0, 4), holed_square(1, 3, 1.5, 2.5)}, BooleanOp::Cut,
     {{1, 4, 1}, {12, 8, 2}}, true},
    {"intersect_square_and_holed_square", {square_shape(0, 0, 4), holed_square(1, 3, 1.5, 2.5)},
     BooleanOp::Intersect, {{3, 8, 2}}, true},
    // A target inside a tool: the tool's hole was filled by the target, of
    // the lower key, whose record then took the fused face's cell.
    {"fuse_holed_square_into_covering_square", {holed_square(1, 3, 1.5, 2.5), square_shape(0, 0, 4)},
     BooleanOp::Fuse, {{16, 4, 1}}, false},
    {"fuse_square_into_covering_square_over_a_third",
     {square_shape(0, 0, 2), square_shape(-4, -4, 10), square_shape(0.5, 0.5, 1)}, BooleanOp::Fuse,
     {{100, 4, 1}}, false},
    // Rings overlapping in their bands: the circle a ring gets round its
    // hole took the ring's vertex, registered on the hole's cut, with the
    // cut's end (a KernelFault on the conflicting vertex cell).
    {"fuse_rings_overlapping_in_their_bands", {ring_shape(0, 0, 2, 1), ring_shape(0, 0, 3, 1.5)}, BooleanOp::Fuse,
     {{8 * kPi, 2, 2}}, false},
    {"intersect_rings_with_one_outer_circle", {ring_shape(0, 0, 2, 0.2), ring_shape(0, 0, 2, 1)},
     BooleanOp::Intersect, {{3 * kPi, 2, 2}}, true},
    // The ring's inner circle is cut into two arcs with the same ends: the
    // square's arc was sewn to the three-quarter one (area 3.1598).
    {"fuse_ring_and_square_on_its_centre", {ring_shape(0, 0, 1, 0.5), square_shape(0, 0, 1)}, BooleanOp::Fuse,
     {{0.5625 * kPi + 1, 6, 2}}, true},
    {"fuse_square_and_ring_on_its_corner", {square_shape(0, 0, 1), ring_shape(0, 0, 1, 0.5)}, BooleanOp::Fuse,
     {{0.5625 * kPi + 1, 6, 2}}, true},
    // The ring's vertex, moved off its circle with the cut, lay 0.707 off
    // the edges that end at it.
    {"intersect_thin_ring_within_two_squares",
     {ring_shape(0, 0, 1, 0.1), square_shape(-5, -5, 10), square_shape(-0.5, -0.5, 1)}, BooleanOp::Intersect,
     {{1 - 0.01 * kPi, 5, 2}}, true},
};

class FaceBooleanCases : public ::testing::TestWithParam<std::tuple<Case, double>> {};

TEST_P(FaceBooleanCases, ResultFacesHaveTheExpectedShape) {
    const auto& [c, scale] = GetParam();
    testing::PlanarScene s = testing::planar_scene(c.shapes, scale);
    const std::size_t faces_before = s.model.faces().size();
    auto out = testing::run_face_boolean(s.model, c.op, s.faces);
    ASSERT_TRUE(out.has_value()) << out.error().diagnostic_text();
    ASSERT_EQ(out->faces.size(), c.faces.size());
    EXPECT_TRUE(std::is_sorted(out->faces.begin(), out->faces.end(), KeyOrder{}));
    // Every piece that is not a result face has left the model.
    EXPECT_EQ(s.model.faces().size(), c.faces.size()) << "before: " << faces_before;
    std::vector<ResultFace> got;
    for (FaceKey f : out->faces)
        got.push_back({testing::face_area(s.model, f), testing::face_edge_count(s.model, f),
                       testing::face_loop_count(s.model, f)});
    std::sort(got.begin(), got.end(), [](const ResultFace& a, const ResultFace& b) { return a.area < b.area; });
    for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_NEAR(got[k].area, c.faces[k].area * scale * scale, 1e-9 * c.faces[k].area * scale * scale) << k;
        EXPECT_EQ(got[k].edges, c.faces[k].edges) << k;
        EXPECT_EQ(got[k].loops, c.faces[k].loops) << k;
    }
    EXPECT_EQ(std::find(out->faces.begin(), out->faces.end(), s.faces[0]) != out->faces.end(), c.target_key_kept);
    EXPECT_TRUE(testing::check_shape(s.model));
}

INSTANTIATE_TEST_SUITE_P(Shapes, FaceBooleanCases,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values(1e-3, 1.0, 1e4)),
                         [](const auto& info) {
                             const double scale = std::get<1>(info.param);
                             const char* tag = scale < 1 ? "small" : scale > 1 ? "large" : "unit";
                             return std::string(std::get<0>(info.param).name) + "_" + tag;
                         });

// Results read back from their model text, each of the area the peer kernel
// gives. A fuse of a ring with a bar across its hole and a thin ring opened
// two slits into holes of one face, and the second moved the kept loop's live
// profile into its hole: the commit then left that loop with no profile, and
// the text did not load. A tool across a target's hole overlaps it in two
// loops apart, once refused as no single loop.
TEST(FaceBooleanTest, ResultsReloadFromTheirTextWithThePeerArea) {
    struct Reloaded {
        const char* name;
        std::vector<PlanarShape> shapes;
        BooleanOp op;
        double area;
    } cases[] = {
        {"ring_a_bar_across_its_hole_and_a_thin_ring",
         {ring_shape(0.75, -0.5, 3.5, 1.75), polygon_shape({{0.25, 0}, {4.4, 0}, {4.4, 0.99}, {0.25, 0.99}}),
          ring_shape(1.75, 0.25, 0.5, 0.495)},
         BooleanOp::Fuse, 31.048937821199683},
        {"tool_across_a_hole",
         {polygon_shape({{0, 0}, {4, 0}, {4, 3}, {0, 3}}, {{{2.5, 2.5}, {3.5, 2.5}, {3.5, 0.5}, {2.5, 0.5}}}),
          polygon_shape({{2, 1}, {3.8, 1}, {3.8, 2}, {2, 2}})},
         BooleanOp::Fuse, 11.0},
    };
    for (const Reloaded& c : cases) {
        for (double scale : {1e-3, 1.0, 1e4}) {
            SCOPED_TRACE(::testing::Message() << c.name << " at " << scale);
            testing::PlanarScene s = testing::planar_scene(c.shapes, scale);
            auto out = testing::run_face_boolean(s.model, c.op, s.faces);
            ASSERT_TRUE(out.has_value()) << out.error().diagnostic_text();
            double total = 0.0;
            for (FaceKey f : out->faces) total += testing::face_area(s.model, f);
            EXPECT_NEAR(total, c.area * scale * scale, 1e-9 * c.area * scale * scale);
            EXPECT_TRUE(testing::check_shape(s.model));
            auto text = serialize_model(s.model);
            ASSERT_TRUE(text.has_value());
            auto back = deserialize_model(*text);
            ASSERT_TRUE(back.has_value()) << back.error().to_string();
        }
    }
}

// Squares cut out of square(2) well inside it, their sides imprinted as a
// cycle of pieces: the hole runs against the face whatever the scale. Its
// orientation was once read against an area floor of 1e-9, so that below
// 1e-4 the hole kept the direction it came in, ran with its face, and the cut
// added its area (4.25 in place of 3.75).
TEST(FaceBooleanTest, HolesFromImprintedCyclesRunAgainstTheFaceAtSmallScales) {
    struct Hole {
        std::vector<PlanarShape> tools;
        ResultFace face;
    } holes[] = {
        {{square_shape(0.5, 0.5, 0.5)}, {3.75, 8, 2}},
        {{square_shape(0.5, 0.5, 0.5), square_shape(0.8, 0.5, 0.5)}, {3.6, 12, 2}},
    };
    for (double scale : {1e-6, 1e-5, 1e-3, 1.0}) {
        for (const Hole& h : holes) {
            SCOPED_TRACE(::testing::Message() << scale << " with " << h.tools.size() << " tools");
            std::vector<PlanarShape> shapes{square_shape(0, 0, 2)};
            shapes.insert(shapes.end(), h.tools.begin(), h.tools.end());
            testing::PlanarScene s = testing::planar_scene(shapes, scale);
            auto out = testing::run_face_boolean(s.model, BooleanOp::Cut, s.faces);
            ASSERT_TRUE(out.has_value()) << out.error().diagnostic_text();
            ASSERT_EQ(out->faces.size(), 1u);
            const FaceKey f = out->faces[0];
            EXPECT_NEAR(testing::face_area(s.model, f), h.face.area * scale * scale, 1e-9 * scale * scale);
            EXPECT_EQ(testing::face_edge_count(s.model, f), h.face.edges);
            EXPECT_EQ(testing::face_loop_count(s.model, f), h.face.loops);
        }
    }
}


// The piece holding the target's key after the arrangement may be cut away;
// the target's key then names the kept piece with the smallest key, whose
// region it takes over, and that piece's own key leaves the model.
TEST(FaceBooleanTest, TheTargetKeyMovesToTheFirstKeptPiece) {
    struct KeyCase {
        const char* name;
        PlanarShape tool;
    };
    const KeyCase cases[] = {
        {"corner_holding_the_key_cut_away", square_shape(-1, -1, 2)},
        {"far_corner_cut_away", square_shape(3, 3, 2)},
    };
    for (const KeyCase& c : cases) {
        for (double scale : {1e-3, 1.0, 1e4}) {
            testing::PlanarScene s = testing::planar_scene({square_shape(0, 0, 4), c.tool}, scale);
            const FaceKey target = s.faces[0];
            auto out = testing::run_face_boolean(s.model, BooleanOp::Cut, s.faces);
            ASSERT_TRUE(out.has_value()) << c.name << ": " << out.error().to_string();
            EXPECT_EQ(out->faces, std::vector<FaceKey>{target}) << c.name;
            EXPECT_NEAR(testing::face_area(s.model, target), 15 * scale * scale, 1e-9 * 15 * scale * scale) << c.name;
            EXPECT_EQ(testing::face_edge_count(s.model, target), 6u) << c.name;
            EXPECT_EQ(s.model.faces().size(), 1u) << c.name;
            // The lineage follows the region, not the slot.
            EXPECT_EQ(out->target_plan.faces.at(target), std::vector<FaceKey>{target}) << c.name;
            EXPECT_TRUE(testing::check_shape(s.model)) << c.name;
        }
    }
}

TEST(FaceBooleanTest, SplitPlansSendEachSourceToItsResultFaces) {
    testing::PlanarScene s = testing::planar_scene({square_shape(0, 0, 2), square_shape(1, 1, 2)});
    const FaceKey target = s.faces[0], tool = s.faces[1];
    {
        testing::PlanarScene fuse = testing::planar_scene({square_shape(0, 0, 2), square_shape(1, 1, 2)});
        // The tool given twice: one operand, two plans handed back for it.
        auto out = testing::run_face_boolean(fuse.model, BooleanOp::Fuse, {target, tool, tool});
        ASSERT_TRUE(out.has_value()) << out.error().to_string();
        ASSERT_EQ(out->faces.size(), 1u);
        EXPECT_EQ(out->target_plan.faces.at(target), out->faces);
        ASSERT_EQ(out->tool_plans.size(), 2u);
        for (const SplitPlan& plan : out->tool_plans) EXPECT_EQ(plan.faces.at(tool), out->faces);
    }
    // A cut traces the target alone.
    auto out = testing::run_face_boolean(s.model, BooleanOp::Cut, {target, tool});
    ASSERT_TRUE(out.has_value()) << out.error().to_string();
    EXPECT_EQ(out->target_plan.faces.at(target), std::vector<FaceKey>{target});
    ASSERT_EQ(out->tool_plans.size(), 1u);
    EXPECT_TRUE(out->tool_plans[0].faces.empty());
}

TEST(FaceBooleanTest, EmptyResultsStillHandBackOnePlanPerTool) {
    testing::PlanarScene s = testing::planar_scene({square_shape(0, 0, 1), square_shape(3, 0, 1)});
    auto out = testing::run_face_boolean(s.model, BooleanOp::Intersect, s.faces);
    ASSERT_TRUE(out.has_value()) << out.error().to_string();
    EXPECT_TRUE(out->faces.empty());
    EXPECT_TRUE(out->target_plan.faces.empty());
    ASSERT_EQ(out->tool_plans.size(), 1u);
    EXPECT_EQ(s.model.faces().size(), 0u);
    EXPECT_EQ(s.model.edges().size(), 0u);
}

TEST(FaceBooleanTest, ResultKeysAscendWhateverTheToolOrder) {
    const std::vector<PlanarShape> tools{square_shape(3, 0, 1), square_shape(0.5, 0.5, 1), disc_shape(6, 0.5, 0.5),
                                         square_shape(-3, 0, 1)};
    std::vector<std::size_t> order{0, 1, 2, 3};
    std::vector<double> first_areas;
    do {
        std::vector<PlanarShape> shapes{square_shape(0, 0, 1)};
        for (std::size_t k : order) shapes.push_back(tools[k]);
        testing::PlanarScene s = testing::planar_scene(shapes);
        auto out = testing::run_face_boolean(s.model, BooleanOp::Fuse, s.faces);
        ASSERT_TRUE(out.has_value()) << out.error().to_string();
        ASSERT_EQ(out->faces.size(), 4u);
        EXPECT_TRUE(std::is_sorted(out->faces.begin(), out->faces.end(), KeyOrder{}));
        std::vector<double> areas;
        for (FaceKey f : out->faces) areas.push_back(testing::face_area(s.model, f));
        std::sort(areas.begin(), areas.end());
        if (first_areas.empty()) first_areas = areas;
        for (std::size_t k = 0; k < areas.size(); ++k) EXPECT_NEAR(areas[k], first_areas[k], 1e-12);
    } while (std::next_permutation(order.begin(), order.end()));
}

// A fused face absorbs piece after piece; its pcurves stay those a walk of
// its loops builds afresh in its plane, one per loop dart and no other, as
// when every merge rebuilt them all. A row of squares along the top side and
// a disc on a lower corner, so that lines and arcs come in.
TEST(FaceBooleanTest, AFaceThatAbsorbsPieceAfterPieceKeepsThePcurvesAWalkBuilds) {
    for (double scale : {1e-3, 1.0, 1e4}) {
        SCOPED_TRACE(scale);
        std::vector<PlanarShape> shapes{square_shape(0, 0, 2), disc_shape(2, 0, 0.3)};
        for (int k = 0; k < 6; ++k) shapes.push_back(square_shape(0.1 + k * 0.3, 1.9, 0.2));
        testing::PlanarScene s = testing::planar_scene(shapes, scale);
        auto out = testing::run_face_boolean(s.model, BooleanOp::Fuse, s.faces);
        ASSERT_TRUE(out.has_value()) << out.error().to_string();
        ASSERT_EQ(out->faces, std::vector<FaceKey>{s.faces[0]});
        EXPECT_EQ(testing::face_edge_count(s.model, s.faces[0]), 4u + 1u + 6u * 4u);
        const FaceAttr* face = s.model.faces().get(s.faces[0]);
        ASSERT_NE(face, nullptr);
        const Frame& frame = face->surface.get_if<Plane>()->frame;
        const GMap& map = s.model.topology();
        std::size_t darts = 0;
        for (const BoundaryCycle& cycle : Face{&s.model, s.faces[0], false}.loops()) {
            for (Dart d : cycle.darts) {
                const EdgeKey edge = *s.model.edge_key_of_cell(map.cell_representative(d, Dim::One));
                const auto fresh = s.model.edge_trimmed_curve(edge, d).to_plane_curve(frame);
                ASSERT_TRUE(fresh.has_value());
                const auto kept = face->pcurves.find(d);
                ASSERT_NE(kept, face->pcurves.end()) << d.describe();
                EXPECT_EQ(kept->second, *fresh) << d.describe();
                ++darts;
            }
        }
        EXPECT_EQ(face->pcurves.size(), darts);
        EXPECT_TRUE(testing::check_shape(s.model));
    }
}

// Three squares: a and b stacked, c beside a. The span list names a side
// of loose edges that the other side cannot match.
TEST(FaceBooleanTest, SpanSidesThatCannotBePairedAreRefused) {
    testing::Scene s = testing::scene({testing::square_at(0, 0, 1), testing::square_at(0, 1, 1), testing::square_at(1, 0, 1)});
    const FaceKey a = s.faces[0], b = s.faces[1], c = s.faces[2];
    auto edge_of = [&](FaceKey f, Point p, Point q) {
        for (const Edge& view : Face::from_key(s.model, f).edges()) {
            const TrimmedCurve tc = s.model.edge_trimmed_curve(view.key, view.dart);
            const Point x = tc.curve.point_at(tc.interval.start), y = tc.curve.point_at(tc.interval.end);
            if ((x.distance_to(p) < 1e-12 && y.distance_to(q) < 1e-12) ||
                (x.distance_to(q) < 1e-12 && y.distance_to(p) < 1e-12))
                return view.key;
        }
        throw std::runtime_error("no such edge");
    };
    const EdgeKey a_right = edge_of(a, {1, 0, 0}, {1, 1, 0}), b_right = edge_of(b, {1, 1, 0}, {1, 2, 0});
    const EdgeKey c_left = edge_of(c, {1, 0, 0}, {1, 1, 0});
    struct PairCase {
        const char* name;
        std::vector<EdgeKey> first, second;
        std::string error;  // "" for success
        std::size_t pairs;
    };
    const PairCase cases[] = {
        {"two_first_side_edges_and_one_second", {a_right, b_right}, {c_left}, "span IntersectionSpanId(7) has 2 first-side and 1 second-side boundary edges", 0},
        {"an_edge_without_partner", {b_right}, {c_left}, "span IntersectionSpanId(7) has 1 first-side and 1 second-side boundary edges", 0},
        {"partners", {a_right}, {c_left}, "", 1},
        {"no_loose_edge_on_one_side", {a_right, b_right}, {}, "", 0},
    };
    const absl::flat_hash_set<FaceKey> kept{a, b, c};
    for (const PairCase& pc : cases) {
        absl::flat_hash_set<EdgeKey> consumed;
        const SpanEdges record{OperandId::target(), OperandId::tool(0), pc.first, pc.second, 7};
        auto pairs = pair_kept_span_edges(s.model, record, kept, consumed, 1e-9);
        if (!pc.error.empty()) {
            ASSERT_FALSE(pairs.has_value()) << pc.name;
            EXPECT_EQ(pairs.error().to_string(), pc.error) << pc.name;
            continue;
        }
        ASSERT_TRUE(pairs.has_value()) << pc.name << ": " << pairs.error().to_string();
        ASSERT_EQ(pairs->size(), pc.pairs) << pc.name;
        if (pc.pairs == 1) {
            EXPECT_EQ((*pairs)[0].second_edge, c_left) << pc.name;
            EXPECT_TRUE(consumed.contains(a_right) && consumed.contains(c_left)) << pc.name;
        } else {
            EXPECT_TRUE(consumed.empty()) << pc.name;
        }
    }
}

// A ring cut by a disc over its outer circle, the disc all round it: where
// the piece holding the target's key lies under the disc, the key moves to a
// kept piece whose boundary runs along the cut joining its hole to its outer
// loop, and that cut must move with it. The disc stays away from the ring's
// seam at angle 0: the arrangement does not yet split a circle edge soundly
// where a crossing lies that near its vertex.
TEST(FaceBooleanTest, ARingCutAroundItsRimKeepsItsCutsUnderTheTargetKey) {
    const PlanarShape ring = ring_shape(0, 0, 0.7, 0.3);
    std::size_t cases = 0;
    for (int k = 1; k < 11; ++k) {
        const double angle = k * kPi / 6 + 0.1;
        const PlanarShape tool = disc_shape(2.1 * std::cos(angle), 2.1 * std::sin(angle), 1.5);
        for (double scale : {1e-3, 1.0, 1e4}) {
            testing::PlanarScene s = testing::planar_scene({ring, tool}, scale);
            auto out = testing::run_face_boolean(s.model, BooleanOp::Cut, s.faces);
            ASSERT_TRUE(out.has_value()) << k << ": " << out.error().to_string();
            ASSERT_EQ(out->faces.size(), 1u) << k;
            EXPECT_EQ(out->faces[0], s.faces[0]) << k;
            const double ring_area = kPi * (0.49 - 0.09) * scale * scale;
            const double a = testing::face_area(s.model, out->faces[0]);
            EXPECT_TRUE(a > 0.2 * ring_area && a < ring_area) << k << ": " << a;
            EXPECT_TRUE(testing::check_shape(s.model)) << k;
            ++cases;
        }
    }
    EXPECT_EQ(cases, 30u);
}

// Enough tools that a piece meets only the operands near it, each disc in a
// plane of its own origin turned about the normal (one in three also turned
// over), give the faces the same discs give in the target's own axes: the
// operands' boxes laid out in the target's plane hold each disc's probes
// wherever its axes point. A grid of discs cut out of square(10), discs
// across its top side fused to it, at each scale, and nested discs
// intersected with it.
TEST(FaceBooleanTest, ToolsInTurnedPlanesGiveTheFacesOfToolsInTheTargetsAxes) {
    struct Case {
        const char* name;
        BooleanOp op;
        std::vector<std::pair<Point, double>> discs;  // centre, radius
    };
    std::vector<Case> cases(3);
    cases[0] = {"cut a grid of discs", BooleanOp::Cut, {}};
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) cases[0].discs.push_back({{1.0 + 2.0 * i, 1.2 + 2.5 * j, 0}, 0.3});
    cases[1] = {"fuse discs across the top side", BooleanOp::Fuse, {}};
    for (int i = 0; i < 18; ++i) cases[1].discs.push_back({{0.5 + 0.5 * i, 10, 0}, 0.2});
    cases[2] = {"intersect nested discs", BooleanOp::Intersect, {}};
    for (int k = 0; k < 15; ++k) cases[2].discs.push_back({{5 + 0.01 * k, 5, 0}, 1.0 + 0.1 * k});
    for (const Case& c : cases) {
        for (const double scale : {1e-3, 1.0, 1e4}) {
            // The nested discs imprint each other's circles: one scale of
            // them is enough, the others' cost being the imprint's.
            if (c.op == BooleanOp::Intersect && scale != 1.0) continue;
            std::vector<std::pair<std::size_t, double>> results[2];  // loops and area per face
            for (const bool turned : {false, true}) {
                Model model = testing::model_in_transaction();
                std::vector<FaceKey> faces{testing::add_planar_shape(model, testing::square_shape(0, 0, 10), scale)};
                for (std::size_t k = 0; k < c.discs.size(); ++k) {
                    const auto& [centre, radius] = c.discs[k];
                    const Point at{centre.x * scale, centre.y * scale, 0};
                    const double a = turned ? 0.7 * static_cast<double>(k) + 0.3 : 0.0;
                    const Vector x{std::cos(a), std::sin(a), 0};
                    Vector y{-std::sin(a), std::cos(a), 0};
                    if (turned && k % 3 == 1) y = Vector{-y.x, -y.y, 0};
                    auto disc = circle_face(model, Frame::new_(at, x, y), radius * scale);
                    ASSERT_TRUE(disc.has_value()) << disc.error().to_string();
                    faces.push_back(*disc);
                }
                testing::must_commit(model);
                auto out = testing::run_face_boolean(model, c.op, faces);
                ASSERT_TRUE(out.has_value()) << c.name << " " << scale << ": " << out.error().diagnostic_text();
                for (FaceKey f : out->faces)
                    results[turned].push_back({testing::face_loop_count(model, f), testing::face_area(model, f)});
                std::sort(results[turned].begin(), results[turned].end());
                EXPECT_TRUE(testing::check_shape(model)) << c.name << " " << scale;
            }
            ASSERT_EQ(results[0].size(), results[1].size()) << c.name << " " << scale;
            ASSERT_FALSE(results[0].empty()) << c.name;
            for (std::size_t k = 0; k < results[0].size(); ++k) {
                EXPECT_EQ(results[1][k].first, results[0][k].first) << c.name << " " << scale << ": face " << k;
                EXPECT_NEAR(results[1][k].second, results[0][k].second, 1e-9 * 100 * scale * scale)
                    << c.name << " " << scale << ": face " << k;
            }
            if (c.op == BooleanOp::Cut) {
                ASSERT_EQ(results[0].size(), 1u);
                EXPECT_EQ(results[0][0].first, 21u);
                EXPECT_NEAR(results[0][0].second, (100 - 20 * kPi * 0.09) * scale * scale, 1e-9 * 100 * scale * scale);
            }
            if (c.op == BooleanOp::Intersect) {
                ASSERT_EQ(results[0].size(), 1u);
                EXPECT_NEAR(results[0][0].second, kPi * scale * scale, 1e-9 * 100 * scale * scale);
            }
        }
    }
}

// A plate cut by many discs in one call keeps what its pairs read of its
// holes from pair to pair (the region test's samples, the boxes of the holes'
// edges, runs of far holes passed over whole); cut by the same discs one call
// each it reads every hole afresh. A grid of far discs (enough holes for runs
// of them), then discs that overlap a hole, repeat one, and cross the plate's
// side, so that near holes are read and the kept ones stand beside fresh ones.
TEST(FaceBooleanTest, APlateCutByManyDiscsInOneCallIsTheOneCutOneDiscAtATime) {
    std::vector<PlanarShape> tools;
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 6; ++j) tools.push_back(disc_shape(0.5 + i, 0.5 + j, 0.2));
    tools.push_back(disc_shape(0.75, 0.5, 0.2));  // overlaps the first hole
    tools.push_back(disc_shape(3.5, 2.5, 0.2));   // repeats a hole
    tools.push_back(disc_shape(6.5, 7.0, 0.3));   // crosses the top side
    tools.push_back(disc_shape(5.5, 6.5, 0.2));   // inside, after the others
    for (double scale : {1e-3, 1.0, 1e4}) {
        SCOPED_TRACE(scale);
        std::vector<PlanarShape> shapes{square_shape(0, 0, 7)};
        shapes.insert(shapes.end(), tools.begin(), tools.end());
        testing::PlanarScene at_once = testing::planar_scene(shapes, scale);
        auto out = testing::run_face_boolean(at_once.model, BooleanOp::Cut, at_once.faces);
        ASSERT_TRUE(out.has_value()) << out.error().to_string();
        ASSERT_EQ(out->faces, std::vector<FaceKey>{at_once.faces[0]});
        EXPECT_TRUE(testing::check_shape(at_once.model));

        testing::PlanarScene in_turn = testing::planar_scene(shapes, scale);
        for (std::size_t k = 1; k < in_turn.faces.size(); ++k) {
            auto one = testing::run_face_boolean(in_turn.model, BooleanOp::Cut, {in_turn.faces[0], in_turn.faces[k]});
            ASSERT_TRUE(one.has_value()) << k << ": " << one.error().to_string();
            ASSERT_EQ(one->faces, std::vector<FaceKey>{in_turn.faces[0]}) << k;
        }
        const FaceKey a = at_once.faces[0], b = in_turn.faces[0];
        EXPECT_EQ(testing::face_loop_count(at_once.model, a), testing::face_loop_count(in_turn.model, b));
        EXPECT_EQ(testing::face_loop_count(at_once.model, a), 1u + 7u * 6u + 1u);
        EXPECT_EQ(testing::face_edge_count(at_once.model, a), testing::face_edge_count(in_turn.model, b));
        const double area = testing::face_area(in_turn.model, b);
        EXPECT_NEAR(testing::face_area(at_once.model, a), area, 1e-9 * area);
        EXPECT_TRUE(testing::check_shape(in_turn.model));
    }
}

// A unit square fused with two triangles that share a corner beyond the
// square's: merging the pieces takes an edge out of a loop whose other
// records keep no key of their own, and are read by the loop's chain. The
// index's own check read them as keyless and failed the fuse.
TEST(FaceBooleanTest, TrianglesMeetingAtACornerFuseWithASquare) {
    const Point2 shared{0.7071067811865476, 0.7071067811865475};
    for (BooleanOp op : {BooleanOp::Fuse, BooleanOp::Cut, BooleanOp::Intersect}) {
        testing::PlanarScene s = testing::planar_scene(
            {square_shape(0, 0, 1),
             polygon_shape({shared, {-0.8249974745983023, -0.5651364144225919}, {0.914793868488021, 0.40392100487189486}}),
             polygon_shape({shared, {-0.9659258262890682, 0.258819045102521}, {0.2588190451025203, -0.9659258262890684}})});
        auto out = testing::run_face_boolean(s.model, op, s.faces);
        ASSERT_TRUE(out.has_value()) << out.error().to_string();
        EXPECT_FALSE(out->faces.empty());
    }
}

}  // namespace
}  // namespace tolm::face_boolean_test
