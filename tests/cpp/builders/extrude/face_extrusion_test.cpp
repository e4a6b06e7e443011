#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "builders/extrude/extrude_fixtures.h"
#include "special_values.h"
#include "tessellate/shapes.h"
#include "tolm/builders/extrude/extrude.h"
#include "tolm/builders/profiles/operations.h"
#include "tolm/model/isolation.h"
#include "tolm/model/json/model_json.h"
#include "tolm/measure/solid_validation.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"

namespace tolm {
namespace {

// A planar face bounded by one closed edge on `curve` without a vertex, in the
// frame's plane, the way circle_face builds a disc.
FaceKey closed_curve_face(Model& model, const Frame& frame, Curve curve) {
    const Dart a = model.add_dart();
    const Dart b = model.add_dart();
    if (!model.link(Dim::Zero, a, b) || !model.link(Dim::One, a, b)) throw std::runtime_error("fresh darts link");
    const EdgeKey edge = model.add_edge(EdgeAttr{a, std::move(curve), std::nullopt}, Lineage::fresh());
    model.embedding_mut().insert(Dim::Zero, a, CellOwner(edge));
    model.add_profile(a, Lineage::fresh());
    auto pcurves = profile_pcurves_in_plane(model, a, frame);
    if (!pcurves) throw std::runtime_error(pcurves.error().diagnostic_text());
    return model.add_face(FaceAttr::new_(Plane{frame}, a, {}, std::move(*pcurves)), Lineage::fresh());
}

std::expected<FaceKey, FaceBuildError> try_square_face(Model& model, double side) {
    return face_from_profile(model, add_polygon(model, std::vector<Point>{{0, 0, 0}, {side, 0, 0}, {side, side, 0}, {0, side, 0}}));
}

FaceKey square_face(Model& model, double side) {
    auto face = try_square_face(model, side);
    if (!face) throw std::runtime_error(face.error().diagnostic_text());
    return *face;
}

// Half a unit disc above the x axis, closed below by two lines through
// (0, -0.5): the loop walks the arc, an edge running (1, 0) → (-1, 0) along
// its circle, from (-1, 0) back to (1, 0), against its curve.
FaceKey d_shaped_face(Model& model) {
    const EdgeKey first = testing::free_line(model, {1, 0, 0}, {0, -0.5, 0});
    const EdgeKey second = testing::free_line(model, {0, -0.5, 0}, {-1, 0, 0});
    auto arc = edge_from_curve(model, {1, 0, 0}, {-1, 0, 0}, Circle{Frame::world(), 1.0});
    if (!arc) throw std::runtime_error(arc.error().diagnostic_text());
    const EdgeKey edges[] = {first, second, *arc};
    auto profile = profile_from_edges(model, edges);
    if (!profile) throw std::runtime_error(profile.error().diagnostic_text());
    auto face = face_from_profile(model, *profile);
    if (!face) throw std::runtime_error(face.error().diagnostic_text());
    return *face;
}

double outer_shell_volume(const Model& model, SolidKey solid) {
    auto volume = shell_signed_volume(model, model.solids().get(solid)->outer_shell);
    if (!volume) throw std::runtime_error("shell volume cannot be measured");
    return *volume;
}

struct ExtrusionCase {
    const char* name;
    std::function<FaceKey(Model&)> build;
    Vector d;
    testing::CellCounts cells;
    testing::RecordCounts records;
    std::size_t walls;
    double volume;
    Point inside;  // a point every face's normal points away from, for convex solids
    bool convex;
    std::vector<std::uint8_t> lateral_kinds;  // Surface tags of the walls, in record order
};

const double kHalfPi = kPi / 2;

std::vector<ExtrusionCase> extrusion_cases() {
    const Frame world = Frame::world();
    // Surface tags: Plane 0, Cylinder 1, RuledSurface 5.
    constexpr std::uint8_t P = 0, C = 1, R = 5;
    return {
        {"block_up", [](Model& m) { return square_face(m, 2); }, {0, 0, 3}, {8, 12, 6, 1}, {8, 12, 6}, 4, 12,
         {1, 1, 1.5}, true, {P, P, P, P}},
        {"block_down", [](Model& m) { return square_face(m, 2); }, {0, 0, -3}, {8, 12, 6, 1}, {8, 12, 6}, 4, 12,
         {1, 1, -1.5}, true, {P, P, P, P}},
        {"oblique_block", [](Model& m) { return square_face(m, 2); }, {1, 1, 2}, {8, 12, 6, 1}, {8, 12, 6}, 4, 8,
         {1.5, 1.5, 1}, true, {P, P, P, P}},
        {"oblique_disc", [world](Model& m) { return *circle_face(m, world, 1); }, {1, 0, 2}, {2, 3, 3, 1}, {0, 2, 3},
         1, 2 * kPi, {0.5, 0, 1}, true, {R}},
        {"elliptic_disc",
         [world](Model& m) { return closed_curve_face(m, world, Ellipse{world, 2.0, 1.0}); }, {0, 0, 1},
         {2, 3, 3, 1}, {0, 2, 3}, 1, 2 * kPi, {0, 0, 0.5}, true, {R}},
        {"annulus_tube", [world](Model& m) { return *annulus_face(m, world, 2, 1); }, {0, 0, 1}, {4, 8, 4, 1},
         {0, 4, 4}, 2, 3 * kPi, {}, false, {C, C}},
        {"square_with_hole",
         [world](Model& m) {
             const std::vector<Point> outer{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
             const std::vector<std::vector<Point>> holes{{{1, 1, 0}, {1, 3, 0}, {3, 3, 0}, {3, 1, 0}}};
             return *polygon_with_holes_face(m, world, outer, holes);
         },
         {0, 0, 1}, {16, 26, 10, 1}, {16, 24, 10}, 8, 12, {}, false, {P, P, P, P, P, P, P, P}},
        {"d_shape_arc_walked_backwards", d_shaped_face, {0, 0, 2}, {6, 9, 5, 1}, {6, 9, 5}, 3, 2 * (kHalfPi + 0.5),
         {0, 0, 1}, true, {P, P, C}},
        {"closed_nurbs_loop",
         [world](Model& m) { return closed_curve_face(m, world, *Circle{world, 1.0}.to_nurbs()); }, {0, 0, 1},
         {2, 3, 3, 1}, {2, 3, 3}, 1, kPi, {0, 0, 0.5}, true, {R}},
    };
}

void PrintTo(const ExtrusionCase& c, std::ostream* os) { *os << c.name; }

class FaceExtrusionCases : public ::testing::TestWithParam<ExtrusionCase> {};

TEST_P(FaceExtrusionCases, ClosesASoundSolidWithEveryFaceFacingOut) {
    const ExtrusionCase& c = GetParam();
    Model model = testing::model_in_transaction();
    const FaceKey face = c.build(model);
    testing::must_commit(model);
    model.begin_transaction();
    auto extrusion = extrude_face_into_solid(model, face, c.d);
    ASSERT_TRUE(extrusion.has_value()) << extrusion.error().diagnostic_text();
    testing::must_commit(model);
    testing::expect_sound_solid(model, extrusion->solid, c.cells);
    EXPECT_EQ(testing::record_counts(model), c.records);
    EXPECT_EQ(extrusion->walls.size(), c.walls);
    EXPECT_NEAR(outer_shell_volume(model, extrusion->solid), c.volume, 1e-6 * c.volume);
    if (c.convex) testing::expect_normals_point_away_from(model, c.inside);
    EXPECT_EQ(extrusion->bottom, face);
    std::vector<std::uint8_t> kinds;
    for (const ExtrusionWall& wall : extrusion->walls) kinds.push_back(model.faces().get(wall.face)->surface.tag());
    EXPECT_EQ(kinds, c.lateral_kinds);
}

INSTANTIATE_TEST_SUITE_P(Faces, FaceExtrusionCases, ::testing::ValuesIn(extrusion_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Each wall's rising edge runs from a vertex of the bottom cap to the vertex
// of the top cap straight above it, P to P + d. A wall wrapped round a lone
// closed edge has none.
void expect_rising_edges_straight_up(const Model& model, const FaceExtrusion& extrusion, Vector d, double tolerance) {
    const GMap& map = model.topology();
    const auto vertices_of = [&](FaceKey face) {
        std::vector<VertexKey> keys;
        for (const Vertex& vertex : Face::from_key(model, face).vertices()) keys.push_back(vertex.key);
        return keys;
    };
    const std::vector<VertexKey> bottom = vertices_of(extrusion.bottom), top = vertices_of(extrusion.top);
    for (const ExtrusionWall& wall : extrusion.walls) {
        if (wall.first_edge == wall.source_edge) continue;
        const Dart dart = model.edges().get(wall.second_edge)->dart;
        const auto low = model.vertex_key_of_cell(map.cell_representative(dart, Dim::Zero));
        const auto high = model.vertex_key_of_cell(map.cell_representative(map.alpha(Dim::Zero, dart), Dim::Zero));
        ASSERT_TRUE(low.has_value() && high.has_value()) << wall.second_edge.describe();
        EXPECT_TRUE(std::ranges::count(bottom, *low) == 1) << wall.second_edge.describe() << " starts off the bottom";
        EXPECT_TRUE(std::ranges::count(top, *high) == 1) << wall.second_edge.describe() << " ends off the top";
        const Vector rise = model.vertices().get(*high)->point - model.vertices().get(*low)->point;
        EXPECT_LE((rise - d).length(), tolerance)
            << wall.second_edge.describe() << " rises by (" << rise.x << ", " << rise.y << ", " << rise.z << ")";
    }
}

std::vector<Point> regular_polygon(int corners, double radius, Point centre) {
    std::vector<Point> points;
    for (int k = 0; k < corners; ++k) {
        const double angle = 2 * kPi * k / corners;
        points.push_back({centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle), 0});
    }
    return points;
}

std::vector<Point> scaled(std::vector<Point> points, double scale) {
    for (Point& p : points) p = Point{p.x * scale, p.y * scale, p.z * scale};
    return points;
}

std::function<FaceKey(Model&, double)> holed(std::vector<Point> outer, std::vector<std::vector<Point>> holes) {
    return [outer, holes](Model& model, double scale) {
        std::vector<std::vector<Point>> scaled_holes;
        for (const auto& hole : holes) scaled_holes.push_back(scaled(hole, scale));
        const std::vector<Point> scaled_outer = scaled(outer, scale);
        auto face = polygon_with_holes_face(model, Frame::world(), scaled_outer, scaled_holes);
        if (!face) throw std::runtime_error(face.error().diagnostic_text());
        return *face;
    };
}

// A face, drawn at scale 1 on the XY plane, and what its extrusion holds.
struct CapPairingCase {
    const char* name;
    std::function<FaceKey(Model&, double)> build;  // the face at a scale
    std::size_t walls;
    testing::CellCounts cells;
    double area;  // at scale 1
};

std::vector<CapPairingCase> cap_pairing_cases() {
    const std::vector<Point> square3{{0, 0, 0}, {3, 0, 0}, {3, 3, 0}, {0, 3, 0}};
    const std::vector<Point> square6{{0, 0, 0}, {6, 0, 0}, {6, 6, 0}, {0, 6, 0}};
    const std::vector<Point> square6_clockwise{{0, 0, 0}, {0, 6, 0}, {6, 6, 0}, {6, 0, 0}};
    const std::vector<Point> hole_clockwise{{1, 1, 0}, {1, 2, 0}, {2, 2, 0}, {2, 1, 0}};
    const std::vector<Point> hole_anticlockwise{{1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 2, 0}};
    const std::vector<Point> triangle{{4, 4, 0}, {5, 4, 0}, {4.5, 5, 0}};
    const std::vector<Point> pentagon = regular_polygon(5, 0.8, {4.5, 4.5, 0});
    const double pentagon_area = 2.5 * 0.64 * std::sin(2 * kPi / 5);
    const double decagon_area = 5 * 25 * std::sin(2 * kPi / 10);
    const std::vector<Point> left{{1.5, -0.5, 0}, {2.5, -0.5, 0}, {2.5, 0.5, 0}, {1.5, 0.5, 0}};
    const std::vector<Point> right{{7.5, -0.5, 0}, {8.5, -0.5, 0}, {8.5, 0.5, 0}, {7.5, 0.5, 0}};
    const std::vector<Point> reversed_triangle{triangle.rbegin(), triangle.rend()};
    return {
        {"square_with_a_square_hole", holed(square3, {hole_clockwise}), 8, {16, 26, 10, 1}, 8},
        {"hole_given_anticlockwise", holed(square3, {hole_anticlockwise}), 8, {16, 26, 10, 1}, 8},
        {"decagon_with_two_square_holes", holed(regular_polygon(10, 5, {5, 0, 0}), {left, right}), 18,
         {36, 58, 20, 1}, decagon_area - 2},
        {"square_and_triangle_holes", holed(square6, {hole_anticlockwise, triangle}), 11, {22, 37, 13, 1}, 34.5},
        {"square_and_triangle_holes_wound_both_ways", holed(square6, {hole_clockwise, reversed_triangle}), 11,
         {22, 37, 13, 1}, 34.5},
        {"clockwise_outline_with_square_and_triangle_holes", holed(square6_clockwise, {hole_clockwise, triangle}), 11,
         {22, 37, 13, 1}, 34.5},
        {"square_and_pentagon_holes", holed(square6, {hole_anticlockwise, pentagon}), 13, {26, 43, 15, 1},
         35 - pentagon_area},
        {"block", holed(square3, {}), 4, {8, 12, 6, 1}, 9},
        {"cylinder", [](Model& m, double scale) { return *circle_face(m, Frame::world(), scale); }, 1, {2, 3, 3, 1},
         kPi},
        {"annulus", [](Model& m, double scale) { return *annulus_face(m, Frame::world(), 2 * scale, scale); }, 2,
         {4, 8, 4, 1}, 3 * kPi},
    };
}

void PrintTo(const CapPairingCase& c, std::ostream* os) { *os << c.name; }

class CapPairingCases : public ::testing::TestWithParam<CapPairingCase> {};

// Walls sewn to the cap vertices of their neighbours, or of another hole, hid
// behind right volumes: every edge of the result must end at its vertices,
// along the face's normal, against it and obliquely, at every scale.
TEST_P(CapPairingCases, EveryWallMeetsTheCapVerticesAboveItsOwn) {
    const CapPairingCase& c = GetParam();
    for (const double scale : {1e-3, 1.0, 1e4}) {
        for (const Vector direction : {Vector{0, 0, 1}, Vector{0, 0, -1}, Vector{0.3, -0.2, 0.8}}) {
            SCOPED_TRACE(::testing::Message() << "scale " << scale << ", direction (" << direction.x << ", "
                                              << direction.y << ", " << direction.z << ")");
            const Vector d = direction * scale;
            Model model = testing::model_in_transaction();
            const FaceKey face = c.build(model, scale);
            testing::must_commit(model);
            model.begin_transaction();
            auto extrusion = extrude_face_into_solid(model, face, d);
            ASSERT_TRUE(extrusion.has_value()) << extrusion.error().diagnostic_text();
            testing::must_commit(model);
            testing::expect_sound_solid(model, extrusion->solid, c.cells);
            EXPECT_EQ(extrusion->walls.size(), c.walls);
            const double tolerance = 1e-9 * 10 * scale;
            expect_rising_edges_straight_up(model, *extrusion, d, tolerance);
            const double volume = c.area * scale * scale * std::fabs(d.z);
            EXPECT_NEAR(std::fabs(outer_shell_volume(model, extrusion->solid)), volume, 1e-6 * volume);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Faces, CapPairingCases, ::testing::ValuesIn(cap_pairing_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FaceExtrusion, PairsEachLoopWithItsCopyWhateverItsSeeds) {
    // The face's own loop order and the darts its seeds name need not be the
    // walk's: holes of different corner counts listed the other way round,
    // seeds moved along their loops or onto the other dart of their edge.
    const auto build = holed({{0, 0, 0}, {6, 0, 0}, {6, 6, 0}, {0, 6, 0}},
                             {{{1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 2, 0}}, {{4, 4, 0}, {5, 4, 0}, {4.5, 5, 0}}});
    using Definitions = std::vector<LoopDefinition>;
    struct Case {
        const char* name;
        std::function<Definitions(const Model&, FaceKey, const std::vector<BoundaryCycle>&)> seeds;
    };
    // The k-th dart of the i-th walked loop, counted round the loop.
    const auto at = [](const std::vector<BoundaryCycle>& loops, std::size_t i, std::size_t k) {
        return loops[i].darts[k % loops[i].darts.size()];
    };
    const Case cases[] = {
        {"as built", [](const Model& m, FaceKey f, const auto&) { return *m.faces().get(f)->boundary.loops(); }},
        {"holes listed the other way round",
         [&](const Model&, FaceKey, const auto& loops) {
             return Definitions{LoopDefinition::outer(at(loops, 0, 0)), LoopDefinition::inner(at(loops, 2, 0)),
                                LoopDefinition::inner(at(loops, 1, 0))};
         }},
        {"seeds one dart further on",
         [&](const Model&, FaceKey, const auto& loops) {
             return Definitions{LoopDefinition::outer(at(loops, 0, 1)), LoopDefinition::inner(at(loops, 1, 1)),
                                LoopDefinition::inner(at(loops, 2, 2))};
         }},
        {"hole seeds on the far dart of their edges",
         [&](const Model& m, FaceKey, const auto& loops) {
             const GMap& map = m.topology();
             return Definitions{LoopDefinition::outer(at(loops, 0, 2)),
                                LoopDefinition::inner(map.alpha(Dim::Zero, at(loops, 2, 1))),
                                LoopDefinition::inner(map.alpha(Dim::Zero, at(loops, 1, 3)))};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model model = testing::model_in_transaction();
        const FaceKey face = build(model, 1);
        testing::must_commit(model);
        model.begin_transaction();
        const std::vector<BoundaryCycle> loops = Face::from_key(model, face).loops();
        ASSERT_EQ(loops.size(), 3u);
        model.faces_mut().get(face)->boundary = FaceBoundary{FaceBoundary::Loops{c.seeds(model, face, loops)}};
        testing::must_commit(model);
        model.begin_transaction();
        const Vector d{0.1, 0.2, 1};
        auto extrusion = extrude_face_into_solid(model, face, d);
        ASSERT_TRUE(extrusion.has_value()) << extrusion.error().diagnostic_text();
        testing::must_commit(model);
        testing::expect_sound_solid(model, extrusion->solid, {22, 37, 13, 1});
        expect_rising_edges_straight_up(model, *extrusion, d, 1e-8);
    }
}

TEST(FaceExtrusion, SweepsABackwardsArcOverTheHalfItWalks) {
    // The arc runs from angle 0 to π along its circle and the loop walks it
    // from π back to 0: its wall must stand over the upper half it walks, not
    // over the lower half a forward span from π would give.
    Model model = testing::model_in_transaction();
    const FaceKey face = d_shaped_face(model);
    testing::must_commit(model);
    model.begin_transaction();
    auto extrusion = extrude_face_into_solid(model, face, {0, 0, 2});
    ASSERT_TRUE(extrusion.has_value()) << extrusion.error().diagnostic_text();
    int cylinders = 0;
    for (const ExtrusionWall& wall : extrusion->walls) {
        const FaceAttr& lateral = *model.faces().get(wall.face);
        if (!lateral.surface.is<Cylinder>()) continue;
        ++cylinders;
        double highest = 0;
        for (const auto& [dart, pcurve] : lateral.pcurves) {
            const Point2 uv = pcurve.point_at_fraction(0.5);
            const Point p = lateral.surface.point_at(uv.x, uv.y);
            EXPECT_GT(p.y, -1e-9) << "a side of the arc's wall runs below the x axis";
            highest = std::max(highest, p.y);
        }
        EXPECT_NEAR(highest, 1.0, 1e-9);
    }
    EXPECT_EQ(cylinders, 1);
}

TEST(FaceExtrusion, WrapsOneWallRoundALoneCircleOnItsAxisOrObliquely) {
    struct Case {
        Vector d;
        bool cylinder;
        double height;  // the v of the top side: d·z on a cylinder, 1 on a ruled surface
    };
    for (const Case& c : {Case{{0, 0, 3}, true, 3}, Case{{0, 0, -2}, true, -2}, Case{{1, 0, 2}, false, 1}}) {
        SCOPED_TRACE(c.d.z);
        Model model = testing::model_in_transaction();
        const FaceKey disc = *circle_face(model, Frame::world(), 1);
        auto extrusion = extrude_face_into_solid(model, disc, c.d);
        ASSERT_TRUE(extrusion.has_value()) << extrusion.error().diagnostic_text();
        ASSERT_EQ(extrusion->walls.size(), 1u);
        const FaceAttr& lateral = *model.faces().get(extrusion->walls[0].face);
        EXPECT_EQ(lateral.surface.is<Cylinder>(), c.cylinder);
        const auto& loops = *lateral.boundary.loops();
        ASSERT_EQ(loops.size(), 2u);
        // Whichever way the wall is registered, one side runs at v = 0 and the
        // other at the height, each over one full turn of u.
        std::vector<double> sides;
        for (const LoopDefinition& loop : loops) {
            EXPECT_EQ(loop.role, LoopDefinition::Role::Wrapping);
            EXPECT_EQ(loop.axis, ParameterAxis::U);
            const auto pcurve = Face::from_key(model, extrusion->walls[0].face).pcurve_at(loop.seed);
            ASSERT_TRUE(pcurve.has_value());
            const Point2 from = pcurve->point_at_fraction(0), to = pcurve->point_at_fraction(1);
            EXPECT_NEAR(std::fabs(to.x - from.x), 2 * kPi, 1e-12);
            EXPECT_EQ(from.y, to.y);
            sides.push_back(from.y);
        }
        std::ranges::sort(sides);
        EXPECT_EQ(sides, (std::vector<double>{std::min(0.0, c.height), std::max(0.0, c.height)}));
        testing::must_commit(model);
        testing::expect_sound_solid(model, extrusion->solid, {2, 3, 3, 1});
    }
}

TEST(FaceExtrusion, ClosedNurbsLoopGetsASeamVertexAndAFullWidthWall) {
    Model model = testing::model_in_transaction();
    const FaceKey face = closed_curve_face(model, Frame::world(), *Circle{Frame::world(), 1.0}.to_nurbs());
    auto extrusion = extrude_face_into_solid(model, face, {0, 0, 1});
    ASSERT_TRUE(extrusion.has_value()) << extrusion.error().diagnostic_text();
    ASSERT_EQ(extrusion->walls.size(), 1u);
    const ExtrusionWall& wall = extrusion->walls[0];
    EXPECT_EQ(wall.first_edge, wall.second_edge);
    const FaceAttr& lateral = *model.faces().get(wall.face);
    ASSERT_TRUE(lateral.surface.is<RuledSurface>());
    // Both ends of a closed curve invert to one parameter; the wall must
    // still span the edge's whole interval.
    double widest = 0;
    for (const auto& [dart, pcurve] : lateral.pcurves) {
        widest = std::max(widest, std::fabs(pcurve.point_at_fraction(1).x - pcurve.point_at_fraction(0).x));
    }
    EXPECT_NEAR(widest, 2 * kPi, 1e-9);
}

TEST(FaceExtrusion, TurnsTheCapFacingAlongTheSweepAndTheWallsWithIt) {
    struct Case {
        double dz;
        bool bottom_turned, walls_turned;
    };
    for (const Case& c : {Case{2, true, false}, Case{-2, false, true}}) {
        SCOPED_TRACE(c.dz);
        Model model = testing::model_in_transaction();
        const FaceKey face = square_face(model, 1);
        const Dart seed = model.faces().get(face)->outer_seed();
        auto extrusion = extrude_face_into_solid(model, face, {0, 0, c.dz});
        ASSERT_TRUE(extrusion.has_value());
        EXPECT_EQ(model.faces().get(face)->outer_seed() != seed, c.bottom_turned);
        // A lateral registered as built has its seed on D0, one turned over
        // on D1, the dart made after it.
        for (const ExtrusionWall& wall : extrusion->walls) {
            const Dart lateral_seed = model.faces().get(wall.face)->outer_seed();
            EXPECT_EQ(model.topology().alpha(Dim::Zero, lateral_seed) < lateral_seed, c.walls_turned);
        }
        testing::must_commit(model);
        testing::expect_sound_solid(model, extrusion->solid, {8, 12, 6, 1});
    }
}

TEST(FaceExtrusion, RefusesInOrderBeforeAddingAnything) {
    Model model = testing::model_in_transaction();
    const FaceKey square = square_face(model, 1);
    auto cylinder = cylinder_in_new_model(Frame::world(), 1, 1);
    ASSERT_TRUE(cylinder.has_value());
    testing::must_commit(model);
    const FaceKey stale(40, 1);
    struct Case {
        const char* name;
        FaceKey face;
        Vector d;
        std::string message;
    };
    const Case cases[] = {
        {"stale face before the direction", stale, {0, 0, 0}, "missing face for key FaceKey(40v1)"},
        {"zero direction", square, {0, 0, 0}, "extrusion direction must be non-zero"},
        {"direction below 1e-9", square, {1e-10, 0, 0}, "extrusion direction must be non-zero"},
        {"direction in the face's plane", square, {1, 2, 0}, "sweep at dart Dart(0) is degenerate"},
        {"direction almost in the face's plane", square, {1, 0, 1e-10}, "sweep at dart Dart(0) is degenerate"},
        // The raised cap would leave the finite numbers: named by its first
        // vertex as raised, before the cap is copied in.
        {"infinite direction", square, {0, 0, kInf}, "point [0.0, 0.0, inf] is not finite"},
        {"NaN direction", square, {kNaN, 0, 1}, "point [NaN, 0.0, 1.0] is not finite"},
        // Raised across its width to 6e199, the cap's y coordinates 0 and 1
        // round to one.
        {"raised where the doubles cannot carry it", square, {0, 6e199, 8e199},
         "moved coordinates near [1.0, 6e199, 8e199] cannot carry a size of 1: its points would no longer be "
         "representable apart"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.begin_transaction();
        auto refused = extrude_face_into_solid(model, c.face, c.d);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().to_string(), c.message);
        EXPECT_EQ(model.topology().dart_count(), 8u);
        EXPECT_EQ(testing::record_counts(model), (testing::RecordCounts{4, 4, 1}));
        model.rollback();
    }

    // The lateral of a cylinder is bounded by two wrapping loops.
    Model& tube = cylinder->model;
    FaceKey lateral = FaceKey::null();
    for (const auto& [key, face] : tube.faces()) {
        if (face.surface.is<Cylinder>()) lateral = key;
    }
    tube.begin_transaction();
    auto refused = extrude_face_into_solid(tube, lateral, {0, 0, 0});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().to_string(), "face " + lateral.describe() + " has no outer loop to extrude");
    tube.rollback();
}

// Before lengths were scaled the rising edges of a sweep beyond 1e154 had
// length NaN and ended at Point(NaN, NaN, NaN).
TEST(FaceExtrusion, AFarSweepKeepsItsRisingEdgesOrRefusesTheirLength) {
    for (const Vector& d : {Vector{0, 0, 1e200}, Vector{0, 0, -1e200}}) {
        SCOPED_TRACE(debug_text(d));
        Model model = testing::model_in_transaction();
        const FaceKey square = square_face(model, 1);
        auto extrusion = extrude_face_into_solid(model, square, d);
        ASSERT_TRUE(extrusion.has_value()) << extrusion.error().to_string();
        // Its topology only: the solid validation's volume, of the order of
        // 1e200 times the moments' own lengths, is beyond the doubles.
        testing::commit_and_check(model, {8, 12, 6, 1});
        for (const ExtrusionWall& wall : extrusion->walls) {
            const Dart dart = model.edges().get(wall.second_edge)->dart;
            const TrimmedCurve rising = model.edge_trimmed_curve(wall.second_edge, dart);
            EXPECT_NEAR(rising.length(), d.length(), 1e-15 * d.length());
            const Point top = rising.curve.point_at(rising.interval.end);
            EXPECT_TRUE(std::isfinite(top.x) && std::isfinite(top.y) && std::isfinite(top.z)) << debug_text(top);
        }
    }
    // A face wide enough for its rise to overflow is no longer carried (its
    // area would pass the largest double), so a face of 1e150 raised by 1.5e308
    // is refused for the width its raised copy loses; the rise longer than a
    // double stays refused in the profile extrusion's cases.
    Model model = testing::model_in_transaction();
    const FaceKey square = square_face(model, 1e150);
    auto refused = extrude_face_into_solid(model, square, {0, 1.5e308, 1.5e308});
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().is<ExtrudeError::UncarriedSize>()) << refused.error().to_string();
}

// A disc of radius 1e155 has no area in doubles: once swept into a solid it
// failed its own validation ("ShellNotMeasurable"), and a square that wide
// was refused as "degenerate". Faces whose area or volume passes the largest
// double are refused saying so; those just within build.
TEST(FaceExtrusion, RefusesFacesWhoseAreaOrVolumeDoublesCannotCarry) {
    struct Case {
        const char* name;
        bool circle;
        double size;  // the square's side, the disc's radius
        Vector d;
        const char* message;  // nullptr: it builds
    };
    const Case cases[] = {
        {"square 1e-3", false, 1e-3, {0, 0, 1e-3}, nullptr},
        {"disc 1", true, 1.0, {0, 1, 1}, nullptr},
        {"square 1e4", false, 1e4, {0, 0, 1e4}, nullptr},
        {"disc 1e150", true, 1e150, {0, 0, 1}, nullptr},
        {"square 1e100 by 1e100", false, 1e100, {0, 0, 1e100}, nullptr},
        {"disc 1e155", true, 1e155, {0, 0, 1},
         "a face 2.8284271247461904e155 across swept 1.0 far has sizes whose products pass the largest double: "
         "doubles cannot carry its area and volume"},
        {"square 1e155", false, 1e155, {0, 0, 1},
         "a face 1.4142135623730952e155 across swept 1.0 far has sizes whose products pass the largest double: "
         "doubles cannot carry its area and volume"},
        {"square 1e120 by 1e100", false, 1e120, {0, 0, 1e100},
         "a face 1.414213562373095e120 across swept 1e100 far has sizes whose products pass the largest double: "
         "doubles cannot carry its area and volume"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model model = testing::model_in_transaction();
        const auto face = c.circle ? circle_face(model, Frame::world(), c.size) : try_square_face(model, c.size);
        if (!face) {
            // The face builder may already refuse an area doubles cannot
            // carry; only a face meant to be refused may stop there.
            EXPECT_NE(c.message, nullptr) << face.error().to_string();
            continue;
        }
        auto extrusion = extrude_face_into_solid(model, *face, c.d);
        if (c.message == nullptr) {
            ASSERT_TRUE(extrusion.has_value()) << extrusion.error().to_string();
        } else {
            ASSERT_FALSE(extrusion.has_value());
            EXPECT_EQ(extrusion.error().to_string(), c.message);
        }
    }
}

TEST(LateralWallGeometry, RefusesALongLineAlmostAlongTheSweep) {
    // |d × c|² = 1e-10 passes a plain 1e-18 test, but the part of d across the
    // edge is only 1e-11 long: no plane frame can be built from it.
    struct Case {
        Point end;
        Vector d;
        bool degenerate;
    };
    const Case cases[] = {
        {{1e6, 0, 0}, {1, 1e-11, 0}, true},
        {{1, 0, 0}, {1, 0, 0}, true},
        {{1, 0, 0}, {1, 1e-3, 0}, false},
    };
    for (const Case& c : cases) {
        Model model = testing::model_in_transaction();
        const EdgeKey edge = testing::free_line(model, {0, 0, 0}, c.end);
        const Dart dart = model.edges().get(edge)->dart;
        auto wall = lateral_wall_geometry(model, dart, c.d);
        if (c.degenerate) {
            ASSERT_FALSE(wall.has_value());
            EXPECT_EQ(wall.error(), ExtrudeError(ExtrudeError::DegenerateSweep{dart}));
        } else {
            ASSERT_TRUE(wall.has_value());
            EXPECT_TRUE(wall->surface.is<Plane>());
        }
    }
    // The edge builders refuse such an edge; a record made by hand has one.
    Model model = testing::model_in_transaction();
    const Dart a = model.add_dart();
    const Dart b = model.add_dart();
    ASSERT_TRUE(model.link(Dim::Zero, a, b).has_value());
    model.add_vertex({a, {0, 0, 0}, {}}, Lineage::fresh());
    model.add_vertex({b, {1e-10, 0, 0}, {}}, Lineage::fresh());
    model.add_edge({a, Line{Axis{{0, 0, 0}, {1, 0, 0}}, 1e-10}, {}}, Lineage::fresh());
    auto wall = lateral_wall_geometry(model, a, {0, 0, 1});
    ASSERT_FALSE(wall.has_value());
    EXPECT_EQ(wall.error().to_string(), "edge at dart Dart(0) has zero length");
}

}  // namespace
}  // namespace tolm

namespace tolm {
namespace {

// Faces of size s and their sweeps, each the copy of its unit case scaled by
// s: cells, wall kinds and the volume over s³ must be those of s = 1.
struct ScaledExtrusionCase {
    const char* name;
    std::function<FaceKey(Model&, double)> build;
    Vector d;  // at s = 1
    testing::CellCounts cells;
    double volume;  // at s = 1
    std::vector<std::uint8_t> lateral_kinds;
};

std::vector<ScaledExtrusionCase> scaled_extrusion_cases() {
    constexpr std::uint8_t P = 0, C = 1, R = 5;
    const Frame world = Frame::world();
    return {
        {"block", [](Model& m, double s) { return square_face(m, 2 * s); }, {0, 0, 3}, {8, 12, 6, 1}, 12, {P, P, P, P}},
        {"oblique_block", [](Model& m, double s) { return square_face(m, 2 * s); }, {1, 1, 2}, {8, 12, 6, 1}, 8,
         {P, P, P, P}},
        {"cylinder", [world](Model& m, double s) { return *circle_face(m, world, s); }, {0, 0, 2}, {2, 3, 3, 1},
         2 * kPi, {C}},
        {"oblique_disc", [world](Model& m, double s) { return *circle_face(m, world, s); }, {1, 0, 2}, {2, 3, 3, 1},
         2 * kPi, {R}},
        {"annulus_tube", [world](Model& m, double s) { return *annulus_face(m, world, 2 * s, s); }, {0, 0, 1},
         {4, 8, 4, 1}, 3 * kPi, {C, C}},
        {"square_with_hole",
         [world](Model& m, double s) {
             const auto at = [s](double x, double y) { return Point{x * s, y * s, 0}; };
             const std::vector<Point> outer{at(0, 0), at(4, 0), at(4, 4), at(0, 4)};
             const std::vector<std::vector<Point>> holes{{at(1, 1), at(1, 3), at(3, 3), at(3, 1)}};
             return *polygon_with_holes_face(m, world, outer, holes);
         },
         {0, 0, 1}, {16, 26, 10, 1}, 12, {P, P, P, P, P, P, P, P}},
    };
}

void PrintTo(const ScaledExtrusionCase& c, std::ostream* os) { *os << c.name; }

class ScaledExtrusionCases : public ::testing::TestWithParam<std::tuple<ScaledExtrusionCase, double>> {};

TEST_P(ScaledExtrusionCases, SweepAsTheirUnitCopies) {
    const auto& [c, s] = GetParam();
    Model model = testing::model_in_transaction();
    const FaceKey face = c.build(model, s);
    testing::must_commit(model);
    model.begin_transaction();
    auto extrusion = extrude_face_into_solid(model, face, c.d * s);
    ASSERT_TRUE(extrusion.has_value()) << extrusion.error().diagnostic_text();
    testing::must_commit(model);
    testing::expect_valid_model(model, c.cells);
    const auto checked = validate_solid(model, extrusion->solid);
    EXPECT_TRUE(checked.has_value()) << checked.error().diagnostic_text();
    // The mesh the full check adds refuses plane domains below an absolute
    // area, which faces this small have.
    EXPECT_TRUE(testing::check_shape(model, {.mesh = s >= 1e-3}));
    EXPECT_NEAR(outer_shell_volume(model, extrusion->solid) / (s * s * s), c.volume, 1e-9 * c.volume);
    std::vector<std::uint8_t> kinds;
    for (const ExtrusionWall& wall : extrusion->walls) kinds.push_back(model.faces().get(wall.face)->surface.tag());
    EXPECT_EQ(kinds, c.lateral_kinds);
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaledExtrusionCases,
                         ::testing::Combine(::testing::ValuesIn(scaled_extrusion_cases()),
                                            ::testing::Values(1e-8, 1e-6, 1e-3, 1.0, 1e4)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::to_string(info.index);
                         });

// What is no sweep at s = 1 is none at every size: a zero rise, a rise along
// the face's plane, and an edge 1e-10 of its wall's size long (below 1).
TEST(FaceExtrusion, RefusesDegenerateSweepsAtEverySize) {
    for (double s : {1e-8, 1e-6, 1e-3, 1.0, 1e4}) {
        SCOPED_TRACE(s);
        for (const Vector& d : {Vector{0, 0, 0}, Vector{s, 0, 0}, Vector{s, s, 1e-11 * s}}) {
            Model model = testing::model_in_transaction();
            const FaceKey face = square_face(model, s);
            auto extrusion = extrude_face_into_solid(model, face, d);
            ASSERT_FALSE(extrusion.has_value());
            if (d.length_squared() == 0.0) {
                EXPECT_EQ(extrusion.error(), ExtrudeError(ExtrudeError::ZeroDirection{}));
            } else {
                EXPECT_TRUE(extrusion.error().is<ExtrudeError::DegenerateSweep>()) << extrusion.error().diagnostic_text();
            }
        }
        // By hand: the edge builders refuse the shorter edge, and at the
        // smallest sizes the longer one too. Above unit size the plain floor
        // of 1e-9 stays.
        const double zero = 1e-10 * std::min(s, 1.0);
        for (const double length : {zero, 1e-3 * s}) {
            Model model = testing::model_in_transaction();
            const Dart a = model.add_dart();
            const Dart b = model.add_dart();
            ASSERT_TRUE(model.link(Dim::Zero, a, b).has_value());
            model.add_vertex({a, {0, 0, 0}, {}}, Lineage::fresh());
            model.add_vertex({b, {length, 0, 0}, {}}, Lineage::fresh());
            model.add_edge({a, Line{Axis{{0, 0, 0}, {1, 0, 0}}, length}, {}}, Lineage::fresh());
            auto wall = lateral_wall_geometry(model, a, {0, 0, s});
            if (length == zero) {
                ASSERT_FALSE(wall.has_value());
                EXPECT_EQ(wall.error(), ExtrudeError(ExtrudeError::ZeroLengthEdge{a}));
            } else {
                // A short edge is no zero against a short rise.
                EXPECT_TRUE(wall.has_value()) << wall.error().diagnostic_text();
            }
        }
    }
}

}  // namespace
}  // namespace tolm

namespace tolm {
namespace {

// The top cap copied straight into the model must give exactly what copying
// the face's isolated, moved copy gives: the same result, the same events in
// the open edit, and after the commit the same stored model, data and
// revision. Each case builds its model afresh for each way.
struct CapCopyCase {
    const char* what;
    std::function<std::pair<Model, FaceKey>()> make;
};

std::vector<bool> record_data_presence(const Model& model) {
    std::vector<bool> present;
    auto each = [&](const auto& store) {
        for (const auto& [key, record] : store) present.push_back(record.data.has_value());
    };
    each(model.vertices());
    each(model.edges());
    each(model.profiles());
    each(model.faces());
    each(model.sheets());
    each(model.solids());
    return present;
}

std::pair<Model, FaceKey> in_open_edit(const std::function<FaceKey(Model&)>& build) {
    Model model;
    model.begin_transaction();
    const FaceKey face = build(model);
    return {std::move(model), face};
}

std::pair<Model, FaceKey> committed_alone(const std::function<FaceKey(Model&)>& build) {
    auto [model, face] = in_open_edit(build);
    if (!model.commit()) throw std::runtime_error("the face commits");
    model.begin_transaction();
    return {std::move(model), face};
}

std::pair<Model, FaceKey> isolated_in_open_edit(const testing::ShapeModel& shape, FaceKey face) {
    IsolatedCopy copy = isolate_face(Face{&shape.model, face, false});
    const FaceKey key = copy.model.face_key_at_dart(copy.dart);
    copy.model.begin_transaction();
    return {std::move(copy.model), key};
}

TEST(FaceExtrusion, CopiesTheCapStraightInAsThroughItsIsolatedCopy) {
    const testing::ShapeModel plate = testing::plate_with_holes(2);
    const testing::ShapeModel cube = testing::unit_cube();
    const std::vector<CapCopyCase> cases = {
        {"rectangle made in the open edit", [] {
             return in_open_edit([](Model& m) {
                 auto profile = rectangle_profile(m, Frame::world(), 1.0, 2.0);
                 if (!profile) throw std::runtime_error("the rectangle builds");
                 auto face = face_from_profile(m, *profile);
                 if (!face) throw std::runtime_error("the rectangle's face builds");
                 return *face;
             });
         }},
        {"disc made in the open edit, its circle's cell in the Embedding", [] {
             return in_open_edit([](Model& m) {
                 auto face = circle_face(m, Frame::world(), 1.5);
                 if (!face) throw std::runtime_error("the disc builds");
                 return *face;
             });
         }},
        {"committed half disc alone in its model", [] { return committed_alone(d_shaped_face); }},
        // Both caps get a seam vertex on their closed curve.
        {"closed NURBS loop made in the open edit", [] {
             return in_open_edit([](Model& m) {
                 return closed_curve_face(m, Frame::world(), *Circle{Frame::world(), 1.0}.to_nurbs());
             });
         }},
        {"committed hexagon alone in its model", [] {
             return committed_alone([](Model& m) {
                 std::vector<Point> corners;
                 for (int k = 0; k < 6; ++k) {
                     const double a = 1.0471975511965976 * k;
                     corners.push_back({std::cos(a), std::sin(a), 0.0});
                 }
                 auto face = face_from_profile(m, add_polygon(m, corners));
                 if (!face) throw std::runtime_error("the hexagon builds");
                 return *face;
             });
         }},
        {"plate with holes joined by cuts, isolated", [&] { return isolated_in_open_edit(plate, plate.faces.front()); }},
        {"a cube's face, which is not all its model holds", [&] {
             testing::ShapeModel copy = testing::unit_cube();
             copy.model.begin_transaction();
             return std::pair<Model, FaceKey>{std::move(copy.model), cube.faces.front()};
         }},
    };
    for (const CapCopyCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto [direct, direct_face] = c.make();
        auto [isolated, isolated_face] = c.make();
        const Vector d{0.25, -0.5, 2.0};
        const auto by_direct = extrude_face_into_solid(direct, direct_face, d, CapCopy::Direct);
        const auto by_isolation = extrude_face_into_solid(isolated, isolated_face, d, CapCopy::ThroughIsolation);
        ASSERT_EQ(by_direct.has_value(), by_isolation.has_value());
        if (!by_direct) {
            EXPECT_EQ(by_direct.error(), by_isolation.error());
            continue;
        }
        EXPECT_EQ(by_direct->walls, by_isolation->walls);
        EXPECT_EQ(by_direct->solid, by_isolation->solid);
        EXPECT_EQ(by_direct->bottom, by_isolation->bottom);
        EXPECT_EQ(by_direct->top, by_isolation->top);
        ASSERT_TRUE(direct.transaction() && isolated.transaction());
        const auto events = [](const Model& m) {
            const auto span = m.transaction()->events();
            return std::vector<ModelEvent>(span.begin(), span.end());
        };
        EXPECT_EQ(events(direct), events(isolated));
        const auto committed_direct = direct.commit();
        const auto committed_isolated = isolated.commit();
        ASSERT_TRUE(committed_direct) << committed_direct.error().diagnostic_text();
        ASSERT_TRUE(committed_isolated);
        EXPECT_EQ(direct.revision(), isolated.revision());
        EXPECT_EQ(serialize_model(direct), serialize_model(isolated));
        EXPECT_EQ(record_data_presence(direct), record_data_presence(isolated));
        const auto sound = validate_solid(direct, by_direct->solid);
        EXPECT_TRUE(sound.has_value()) << sound.error().diagnostic_text();
        testing::check_shape(direct);
    }
}

}  // namespace
}  // namespace tolm
