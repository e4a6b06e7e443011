/*
 * Exercises the builders of flat faces with holes: a ring between two circles and a polygon with
 * polygonal holes, plus the signed area that tells which way a loop runs. An accepted case opens a
 * model in a transaction, calls the builder, commits with the expected cell counts and then reads
 * back the face record and its boundary loops. Refused cases expect an error text and no face.
 * Several checks lean on dart numbers, which follow the order in which the rings are laid out, so
 * a builder that worked in another order would fail here even with the same shape.
 */
#include <gtest/gtest.h>

#include <vector>

#include "builders/fixtures.h"
#include "special_values.h"
#include "tolm/builders/faces/operations.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"

namespace tolm {
namespace {

// A square of the given corner and size in the world's (x, y), counter-clockwise.
std::vector<Point> square_corners(double x, double y, double size) {
    // The second corner is (x + size, y) and the last is (x, y + size): corner (1, 1) with size 2
    // gives (1, 1), (3, 1), (3, 3), (1, 3). The checks on seeds and dart numbers depend on this
    // order.
    return {{x, y, 0}, {x + size, y, 0}, {x + size, y + size, 0}, {x, y + size, 0}};
}

// Works on its own copy, so the caller's ring stays as it was. The old last corner comes first:
// the outer square becomes (0, 4), (4, 4), (4, 0), (0, 0), the same shape run clockwise.
std::vector<Point> turned_around(std::vector<Point> corners) {
    std::reverse(corners.begin(), corners.end());
    return corners;
}

const std::vector<Point> kOuterSquare = square_corners(0, 0, 4);

// The signed area of a loop's vertex points in the world's (x, y).
double loop_area(const Model& model, const BoundaryCycle& loop) {
    // Corners are read from the vertex records, so the loop must have vertices that carry one; the
    // annulus circles register none. Measuring in the world frame makes a counter-clockwise loop
    // positive and a clockwise one negative.
    std::vector<Point> points;
    for (const Vertex& v : Loop::vertices(loop)) points.push_back(model.vertices().get(v.key)->point);
    return polygon_area_in_frame(Frame::world(), points);
}

TEST(AnnulusFace, JoinsTwoCirclesByASeamTheFaceOwns) {
    Model model = testing::model_in_transaction();
    // The arguments are origin, x direction and normal, so y is z cross x = (0, -1, 0). With the
    // plane turned away from the world's axes, a builder that ignored it would fail the surface
    // and curve checks.
    const Frame plane = Frame::from_xz({1, 1, 1}, {0, 0, 1}, {1, 0, 0});
    auto face = annulus_face(model, plane, 2.0, 1.0);
    ASSERT_TRUE(face.has_value()) << face.error().diagnostic_text();
    // The counts are vertices, edges, faces and volumes. The three edges are the two circles and
    // the seam, and the two vertices are the seam's ends. A circle takes two darts and the seam
    // four, since the face lies on both sides of it: 2 + 2 + 4 = 8.
    testing::commit_and_check(model, {2, 3, 1, 1});
    EXPECT_EQ(model.topology().dart_count(), 8u);
    // Cells and records differ here: the two vertex cells carry no vertex record, and of the three
    // edge cells only the circles have an edge record.
    EXPECT_EQ(model.vertices().size(), 0u);
    EXPECT_EQ(model.edges().size(), 2u);
    EXPECT_EQ(model.profiles().size(), 2u);
    const FaceAttr& record = *model.faces().get(*face);
    EXPECT_EQ(record.surface, Surface(Plane{plane}));
    // A seed is the dart a loop starts from. Entry 0 of the definitions is the outer loop and the
    // inner one follows it.
    EXPECT_EQ(record.outer_seed(), Dart(6));
    EXPECT_EQ((*record.boundary.loops())[1], LoopDefinition::inner(Dart(2)));

    const EdgeKey outer = *model.edge_key_of_cell(model.topology().cell_representative(Dart(6), Dim::One));
    const EdgeKey inner = *model.edge_key_of_cell(model.topology().cell_representative(Dart(2), Dim::One));
    EXPECT_EQ(model.edges().get(outer)->curve, Curve(Circle{plane, 2.0}));
    // Flipping y and z together keeps the frame right-handed while the circle runs the other way.
    // A quarter turn from x then ends at -y, which is the (0, -1) tested below.
    const Frame inner_frame{plane.origin, plane.x_dir, -plane.y_dir, -plane.z_dir};
    EXPECT_EQ(model.edges().get(inner)->curve, Curve(Circle{inner_frame, 1.0}));
    // Dart 0 belongs to the seam, with the same face on both sides, while dart 6 lies on the outer
    // circle, a true border.
    EXPECT_TRUE(model.edge_is_cut(Dart(0)));
    EXPECT_FALSE(model.edge_is_cut(Dart(6)));

    // The outer circle runs counter-clockwise and the inner one clockwise in
    // the plane's (u, v): the face lies to the left of both.
    EXPECT_LT(record.pcurves.at(Dart(6)).point_at_fraction(0.25).distance_to({0, 2}), 1e-15);
    EXPECT_LT(record.pcurves.at(Dart(2)).point_at_fraction(0.25).distance_to({0, -1}), 1e-15);
    const auto loops = Face::from_key(model, *face).loops();
    ASSERT_EQ(loops.size(), 2u);
    // Walking a loop passes over the seam, so each circle is a loop of a single dart.
    EXPECT_EQ(loops[0].darts, std::vector<Dart>{Dart(6)});
    EXPECT_EQ(loops[1].darts, std::vector<Dart>{Dart(2)});
    EXPECT_TRUE(loops[1].role.is(LoopRole::Kind::Inner));
}

TEST(AnnulusFace, RefusesRadiiThatMakeNoRing) {
    struct Case {
        double outer, inner;
        const char* message;
    };
    // The radii are checked one by one, outer first, before they are compared. So {2, 0} is
    // refused for its inner radius although 2 > 0, and the comparison only meets positive finite
    // numbers. It is strict: equal radii would leave a ring of no width.
    const Case cases[] = {
        {1, 1, "annulus outer radius must be greater than inner radius, got outer 1 and inner 1"},
        {1, 2, "annulus outer radius must be greater than inner radius, got outer 1 and inner 2"},
        {2, 0, "annulus inner radius must be positive and finite, got 0"},
        {2, -1, "annulus inner radius must be positive and finite, got -1"},
        {2, kNaN, "annulus inner radius must be positive and finite, got NaN"},
        {kNaN, 1, "annulus outer radius must be positive and finite, got NaN"},
        {kInf, 1, "annulus outer radius must be positive and finite, got inf"},
        {2, -kInf, "annulus inner radius must be positive and finite, got -inf"},
        // The outer radius is tested first.
        {-1, -2, "annulus outer radius must be positive and finite, got -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Model model = testing::model_in_transaction();
        auto face = annulus_face(model, Frame::world(), c.outer, c.inner);
        ASSERT_FALSE(face.has_value());
        EXPECT_EQ(face.error().to_string(), c.message);
        // The refusal has to come before any dart is added.
        EXPECT_EQ(model.topology().dart_count(), 0u);
    }
    // The radii are good here, so it is the plane's origin that gets refused. The text prints the
    // whole point, not just the bad coordinate.
    Model model = testing::model_in_transaction();
    Frame plane = Frame::world();
    plane.origin.y = kNaN;
    EXPECT_EQ(annulus_face(model, plane, 2, 1).error().to_string(), "point [0.0, NaN, 0.0] is not finite");
}

TEST(PolygonWithHolesFace, JoinsEachHoleToTheOuterLoopByACut) {
    struct Case {
        const char* name;
        std::vector<std::vector<Point>> holes;
        std::size_t darts;
        testing::CellCounts cells;
    };
    // With h holes there are 4(1 + h) corners and as many sides, plus one cut per hole. A side
    // takes two darts and a cut four: two holes give 12 * 2 + 2 * 4 = 32 darts, 12 vertices and 12
    // + 2 = 14 edges.
    const Case cases[] = {
        {"no hole", {}, 8, {4, 4, 1, 1}},
        {"one hole", {square_corners(1, 1, 2)}, 20, {8, 9, 1, 1}},
        {"two holes", {square_corners(0.5, 0.5, 1), square_corners(2, 2, 1)}, 32, {12, 14, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model model = testing::model_in_transaction();
        auto face = polygon_with_holes_face(model, Frame::world(), kOuterSquare, c.holes);
        ASSERT_TRUE(face.has_value()) << face.error().diagnostic_text();
        testing::commit_and_check(model, c.cells);
        EXPECT_EQ(model.topology().dart_count(), c.darts);
        const FaceAttr& record = *model.faces().get(*face);
        EXPECT_EQ(record.outer_seed(), Dart(0));
        // Four per ring is one for each side, which leaves none for the cuts.
        EXPECT_EQ(record.pcurves.size(), 4 * (1 + c.holes.size()));
        EXPECT_EQ(model.profiles().size(), 1 + c.holes.size());
        const auto& definitions = *record.boundary.loops();
        ASSERT_EQ(definitions.size(), 1 + c.holes.size());
        const auto loops = Face::from_key(model, *face).loops();
        ASSERT_EQ(loops.size(), 1 + c.holes.size());
        EXPECT_TRUE(loops[0].role.is(LoopRole::Kind::Outer));
        EXPECT_GT(loop_area(model, loops[0]), 0.0);
        for (std::size_t h = 0; h < c.holes.size(); ++h) {
            // The seed is taken from the definition itself, so the comparison that follows proves
            // the role and not which dart was picked.
            const Dart seed = definitions[1 + h].seed;
            EXPECT_EQ(definitions[1 + h], LoopDefinition::inner(seed));
            // Each cut starts at the outer's second corner and ends at the
            // hole's second corner.
            EXPECT_TRUE(model.edge_is_cut(model.topology().alpha(Dim::One, Dart(1))));
            // Alpha zero goes to the other end of the seed's side and alpha one to the next edge
            // at that corner, which has to be the cut.
            EXPECT_TRUE(model.edge_is_cut(model.topology().alpha(
                Dim::One, model.topology().alpha(Dim::Zero, seed))));
            // The inner loops follow the outer one, each running clockwise.
            const BoundaryCycle& loop = Face::from_key(model, *face).loop_through_edge(seed);
            EXPECT_TRUE(loop.role.is(LoopRole::Kind::Inner));
            EXPECT_LT(loop_area(model, loop), 0.0);
            // Four sides and no cut darts: the walk steps across the cut to the next side of the
            // hole.
            EXPECT_EQ(loop.darts.size(), 4u);
        }
    }
}

TEST(PolygonWithHolesFace, TurnsEachHoleAgainstTheOuterBoundary) {
    const std::vector<Point> hole = square_corners(1, 1, 2);
    struct Case {
        const char* name;
        std::vector<Point> outer, hole;
        bool reversed;
    };
    // The hole is turned just when it runs the same way as the outer ring, so the flag depends on
    // the pair and not on the hole alone.
    const Case cases[] = {
        {"both counter-clockwise", kOuterSquare, hole, true},
        {"hole clockwise", kOuterSquare, turned_around(hole), false},
        {"both clockwise", turned_around(kOuterSquare), turned_around(hole), true},
        {"outer clockwise", turned_around(kOuterSquare), hole, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model model = testing::model_in_transaction();
        const std::vector<std::vector<Point>> holes = {c.hole};
        auto face = polygon_with_holes_face(model, Frame::world(), c.outer, holes);
        ASSERT_TRUE(face.has_value()) << face.error().diagnostic_text();
        testing::commit_and_check(model, {8, 9, 1, 1});
        const FaceAttr& record = *model.faces().get(*face);
        const Dart seed = (*record.boundary.loops())[1].seed;
        // A turned ring starts from its last given corner, so the seed's position tells whether it
        // was turned. In the first case that is (1, 3) instead of (1, 1).
        EXPECT_EQ(*model.point_at_dart(seed), c.reversed ? c.hole.back() : c.hole.front());
        const auto loops = Face::from_key(model, *face).loops();
        const double outer_area = loop_area(model, loops[0]);
        const double hole_area = loop_area(model, loops[1]);
        // The side is 2 and the coordinates are small whole numbers, so the area is exactly 4 and
        // needs no tolerance.
        EXPECT_EQ(std::abs(hole_area), 4.0);
        // The outer ring keeps the direction it was given, so its sign varies with the case and
        // only opposite signs can be required. With the outer clockwise the areas are -16 and 4.
        EXPECT_LT(outer_area * hole_area, 0.0);
    }
}

TEST(PolygonWithHolesFace, RefusesBadCornersAndHolesOutOfPlace) {
    Frame nan_origin = Frame::world();
    nan_origin.origin.x = kNaN;
    const std::vector<Point> hole = square_corners(1, 1, 2);
    struct Case {
        const char* name;
        std::vector<Point> outer;
        std::vector<std::vector<Point>> holes;
        Frame plane;
        // The dart in a planarity message is numbered after the rings are laid out. The outer
        // square uses darts 0 to 7, so the hole starts at 8. Once turned, its second corner is (2,
        // 2, -0.5), the far end of its first side, hence Dart(9).
        const char* message;
    };
    // Cases with two faults pin which one is reported first. An outer ring of two corners hides a
    // hole of one, a hole outside hides two that overlap, and the bow-tie outline is refused for
    // its zero area although its sides cross too. Among overlapping holes the pair with the lowest
    // first index wins: 0 and 3 come before 1 and 2.
    const Case cases[] = {
        {"outer of two corners", {{0, 0, 0}, {1, 0, 0}}, {}, Frame::world(), "polygon needs at least 3 points, got 2"},
        {"outer before holes", {{0, 0, 0}, {1, 0, 0}}, {{{1, 1, 0}}}, Frame::world(),
         "polygon needs at least 3 points, got 2"},
        {"hole of two corners", kOuterSquare, {hole, {{1, 1, 0}, {2, 1, 0}}}, Frame::world(),
         "polygon needs at least 3 points, got 2"},
        {"plane origin not finite", kOuterSquare, {}, nan_origin, "point [NaN, 0.0, 0.0] is not finite"},
        {"hole corner not finite", kOuterSquare, {{{1, 1, 0}, {2, kInf, 0}, {1, 2, 0}}}, Frame::world(),
         "point [2.0, inf, 0.0] is not finite"},
        {"outer corner repeated", {{0, 0, 0}, {4, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {}, Frame::world(),
         "start and end points are coincident: [4.0, 0.0, 0.0] and [4.0, 0.0, 0.0]"},
        {"hole closed on its first corner", kOuterSquare, {{{1, 1, 0}, {2, 1, 0}, {1, 2, 0}, {1, 1, 0}}},
         Frame::world(), "start and end points are coincident: [1.0, 1.0, 0.0] and [1.0, 1.0, 0.0]"},
        // The corner's vertex keeps the given point, so a corner off the plane
        // would leave its edges off the face's surface.
        {"outer corner off the plane", {{0, 0, 0}, {4, 0, 0}, {4, 4, 1}, {0, 4, 0}}, {}, Frame::world(),
         "profile bounding face is not planar: point at dart Dart(3) is not planar: distance 1 exceeds tolerance "
         "0.000000001"},
        {"hole corner off the plane", kOuterSquare, {{{1, 1, 0}, {2, 1, 0}, {2, 2, -0.5}, {1, 2, 0}}},
         Frame::world(),
         "profile bounding face is not planar: point at dart Dart(9) is not planar: distance 0.5 exceeds tolerance "
         "0.000000001"},
        // Rings that bound no region of their own, sides named in the order
        // given (a hole's before it is turned against the outline).
        {"outline crossing itself", {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {2, -1, 0}, {0, 4, 0}}, {}, Frame::world(),
         "edges 0 and 2 of the outline cross"},
        {"outline of no area", {{0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}}, {}, Frame::world(),
         "the outline encloses no area"},
        {"hole crossing itself", kOuterSquare, {{{1, 1, 0}, {3, 1, 0}, {3, 3, 0}, {2, 0.5, 0}, {1, 3, 0}}},
         Frame::world(), "edges 0 and 2 of hole 0 cross"},
        {"second hole crossing itself", kOuterSquare,
         {square_corners(0.5, 0.5, 1), {{2.5, 2.5, 0}, {3.5, 3.5, 0}, {3.5, 2.5, 0}, {2.5, 3, 0}}}, Frame::world(),
         "edges 0 and 2 of hole 1 cross"},
        {"hole of no area", kOuterSquare, {{{1, 1, 0}, {2, 2, 0}, {3, 3, 0}}}, Frame::world(),
         "hole 0 encloses no area"},
        {"hole crossing the outer side", kOuterSquare, {square_corners(3, 1, 2)}, Frame::world(),
         "hole 0 does not lie inside the outer polygon"},
        {"hole outside", kOuterSquare, {square_corners(5, 5, 1)}, Frame::world(),
         "hole 0 does not lie inside the outer polygon"},
        {"hole along the outer side", kOuterSquare, {square_corners(0, 1, 1)}, Frame::world(),
         "hole 0 does not lie inside the outer polygon"},
        {"hole touching an outer corner", kOuterSquare, {{{0, 0, 0}, {1, 0.5, 0}, {0.5, 1, 0}}}, Frame::world(),
         "hole 0 does not lie inside the outer polygon"},
        {"hole around the outer", kOuterSquare, {square_corners(-1, -1, 6)}, Frame::world(),
         "hole 0 does not lie inside the outer polygon"},
        {"second hole outside", kOuterSquare, {hole, square_corners(-2, 0, 1)}, Frame::world(),
         "hole 1 does not lie inside the outer polygon"},
        {"holes crossing", kOuterSquare, {square_corners(1, 1, 1), square_corners(1.5, 1.5, 1)}, Frame::world(),
         "holes 0 and 1 overlap"},
        {"holes sharing a side", kOuterSquare, {square_corners(1, 1, 1), square_corners(2, 1, 1)}, Frame::world(),
         "holes 0 and 1 overlap"},
        {"hole inside a hole", kOuterSquare, {square_corners(1, 1, 2), square_corners(1.5, 1.5, 1)}, Frame::world(),
         "holes 0 and 1 overlap"},
        {"hole around a hole", kOuterSquare, {square_corners(1.5, 1.5, 1), square_corners(1, 1, 2)}, Frame::world(),
         "holes 0 and 1 overlap"},
        {"lowest pair first", kOuterSquare,
         {square_corners(0.5, 0.5, 0.5), square_corners(2, 2, 1), square_corners(2.5, 2.5, 1),
          square_corners(0.25, 0.25, 1)},
         Frame::world(), "holes 0 and 3 overlap"},
        {"containment before overlaps", kOuterSquare,
         {square_corners(1, 1, 1), square_corners(1.5, 1.5, 1), square_corners(3.5, 3.5, 1)}, Frame::world(),
         "hole 2 does not lie inside the outer polygon"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model model = testing::model_in_transaction();
        auto face = polygon_with_holes_face(model, c.plane, c.outer, c.holes);
        ASSERT_FALSE(face.has_value());
        EXPECT_EQ(face.error().to_string(), c.message);
    }
}

TEST(PolygonWithHolesFace, AcceptsHolesThatComeCloseWithoutTouching) {
    // A ring of 40 thin holes a hair's breadth apart, inside a 400-gon.
    std::vector<Point> outer;
    // The polygon is inscribed in a circle of radius 10, and the farthest hole corners, near (8,
    // 1), are about 8.06 from the centre, so containment is not what is being strained here.
    for (int k = 0; k < 400; ++k) {
        const double a = kFullTurn * k / 400.0;
        outer.push_back({10 * std::cos(a), 10 * std::sin(a), 0});
    }
    std::vector<std::vector<Point>> holes;
    for (int k = 0; k < 40; ++k) {
        // Each x comes from k directly, so rounding does not add up along the row. The holes start
        // 0.4 apart and are 0.4 - 1e-8 wide, which leaves a gap of 1e-8, ten times the tolerance
        // printed in the planarity messages. The row ends at -8 + 0.4 * 39 + 0.4 = 8.
        const double x = -8 + 0.4 * k;
        holes.push_back({{x, -1, 0}, {x + 0.4 - 1e-8, -1, 0}, {x + 0.4 - 1e-8, 1, 0}, {x, 1, 0}});
    }
    Model model = testing::model_in_transaction();
    auto face = polygon_with_holes_face(model, Frame::world(), outer, holes);
    ASSERT_TRUE(face.has_value()) << face.error().diagnostic_text();
    // Forty holes of four corners add 160 vertices and 160 sides, and one cut per hole adds 40
    // more edges: 560 vertices and 600 edges.
    testing::commit_and_check(model, {400 + 160, 400 + 160 + 40, 1, 1});
}

TEST(PolygonAreaInFrame, IsSignedByTheTurnAboutTheNormal) {
    const std::vector<Point> triangle = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    EXPECT_EQ(polygon_area_in_frame(Frame::world(), triangle), 0.5);
    EXPECT_EQ(polygon_area_in_frame(Frame::world(), turned_around(triangle)), -0.5);
    // Two points enclose nothing, and the answer is 0 rather than a failure.
    EXPECT_EQ(polygon_area_in_frame(Frame::world(), std::vector<Point>(triangle.begin(), triangle.begin() + 2)), 0.0);
    // Seen from below, the same corners turn the other way.
    const Frame below = Frame::from_xz({0, 0, 5}, {1, 0, 0}, {0, 0, -1});
    // In this frame y is (0, -1, 0), so the corners become (0, 0), (1, 0), (0, -1) and the sign
    // flips. The origin's height of 5 lies along the normal and changes nothing.
    EXPECT_EQ(polygon_area_in_frame(below, triangle), -0.5);
}

}  // namespace
}  // namespace tolm
