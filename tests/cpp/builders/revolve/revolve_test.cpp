// Edges turned into faces on their four roads, profiles into sheets of walls
// and faces into solids, at three scales: every result commits, its vertices
// lie on its curves and surfaces, its areas and volumes are those of Pappus,
// and the refusals leave the model as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "builders/extrude/extrude_fixtures.h"
#include "builders/fixtures.h"
#include "shape_check.h"
#include "tolm/builders/edges/operations.h"
#include "tolm/builders/faces/operations.h"
#include "tolm/builders/revolve/revolve.h"
#include "tolm/measure/mass.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/solid.h"

namespace tolm::testing {
namespace {

constexpr double kPi = std::numbers::pi;
const Axis kZ{{0, 0, 0}, {0, 0, 1}};
constexpr double kScales[] = {1e-3, 1.0, 1e4};

// A committed model holding one edge.
struct EdgeModel {
    Model model;
    EdgeKey edge;
};

EdgeModel line_edge(Point a, Point b) {
    Model model = model_in_transaction();
    const EdgeKey edge = free_line(model, a, b);
    must_commit(model);
    return {std::move(model), edge};
}

EdgeModel curve_edge(Point a, Point b, Curve curve) {
    Model model = model_in_transaction();
    auto edge = edge_from_curve(model, a, b, std::move(curve));
    if (!edge) throw std::runtime_error(edge.error().diagnostic_text());
    must_commit(model);
    return {std::move(model), *edge};
}

EdgeModel circle_in_xz(Point centre, double radius) {
    Model model = model_in_transaction();
    auto edge = circle_edge(model, Frame::new_(centre, {1, 0, 0}, {0, 0, 1}), radius);
    if (!edge) throw std::runtime_error(edge.error().diagnostic_text());
    must_commit(model);
    return {std::move(model), *edge};
}

// A circle edge carrying one vertex at the start of its curve.
EdgeModel cornered_circle(Point centre, double radius) {
    EdgeModel circle = circle_in_xz(centre, radius);
    Model& model = circle.model;
    model.begin_transaction();
    const Dart dart = model.edges().get(circle.edge)->dart;
    model.clear_vertex_cell_owners(dart);
    model.add_vertex(VertexAttr{dart, *model.point_at_dart(dart), std::nullopt}, Lineage::from(EntityKey(circle.edge)));
    must_commit(model);
    return circle;
}

// The first edge of a unit square face in the xy plane.
EdgeModel edge_of_a_square() {
    Model model = model_in_transaction();
    const std::vector<Point> corners{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    if (!face_from_profile(model, add_polygon(model, corners))) throw std::runtime_error("square face");
    must_commit(model);
    return {std::move(model), EdgeKey(1, 1)};
}

double face_area(const Model& model, FaceKey face) {
    const Face view = Face::from_key(model, face);
    const auto measured = surface_properties(std::span<const Face>(&view, 1));
    if (!measured) return std::nan("");
    return measured->amount;
}

const std::size_t kPlane = Surface(Plane{}).tag();
const std::size_t kCylinder = Surface(Cylinder{}).tag();
const std::size_t kCone = Surface(Cone{}).tag();
const std::size_t kRevolution = Surface(SurfaceOfRevolution{}).tag();
constexpr auto kOuter = LoopDefinition::Role::Outer;
constexpr auto kInner = LoopDefinition::Role::Inner;
constexpr auto kWrapping = LoopDefinition::Role::Wrapping;
constexpr auto kCapping = LoopDefinition::Role::Capping;

TEST(RevolveEdge, FourRoadsGiveTheirFacesAtEveryScale) {
    for (double k : kScales) {
        const Curve semicircle = Circle{Frame::from_xz({0, 0, 0}, {0, 0, 1}, {0, -1, 0}), k};
        const struct {
            const char* name;
            EdgeModel source;
            double angle;
            double area;
            std::size_t surface;  // the face's Surface kind
            std::vector<LoopDefinition::Role> loops;
        } cases[] = {
            // A partial turn is on the surface of revolution whatever the curve.
            {"partial band", line_edge({k, 0, 0}, {k, 0, 2 * k}), kPi / 2, kPi * k * k, kRevolution, {kOuter}},
            {"angle 7 is a full turn", line_edge({k, 0, 0}, {k, 0, k}), 7.0, 2 * kPi * k * k, kCylinder,
             {kWrapping, kWrapping}},
            {"just short of a full turn", line_edge({k, 0, 0}, {k, 0, k}), 2 * kPi - 0.5e-9, 2 * kPi * k * k, kCylinder,
             {kWrapping, kWrapping}},
            {"twice the tolerance short", line_edge({k, 0, 0}, {k, 0, k}), 2 * kPi - 2e-9, 2 * kPi * k * k, kRevolution,
             {kOuter}},
            {"disc", line_edge({0, 0, 0}, {k, 0, 0}), 2 * kPi, kPi * k * k, kPlane, {kOuter}},
            {"annulus", line_edge({k, 0, 0}, {2 * k, 0, 0}), 2 * kPi, 3 * kPi * k * k, kPlane, {kOuter, kInner}},
            {"annulus walked inwards", line_edge({2 * k, 0, 0}, {k, 0, 0}), 2 * kPi, 3 * kPi * k * k, kPlane,
             {kOuter, kInner}},
            {"cone", line_edge({k, 0, 0}, {0, 0, k}), 2 * kPi, kPi * k * std::sqrt(2.0) * k, kCone, {kCapping}},
            {"sphere", curve_edge({0, 0, k}, {0, 0, -k}, semicircle), 2 * kPi, 4 * kPi * k * k, kRevolution, {kOuter}},
            {"torus", circle_in_xz({3 * k, 0, 0}, k), 2 * kPi, 4 * kPi * kPi * 3 * k * k, kRevolution, {}},
        };
        for (const auto& c : cases) {
            Model model = c.source.model.snapshot();
            const auto face = revolve_edge_in_model(model, c.source.edge, kZ, c.angle);
            ASSERT_TRUE(face.has_value()) << c.name << " at " << k << ": " << face.error().to_string();
            ASSERT_EQ(model.faces().size(), 1u) << c.name;
            const FaceAttr& record = *model.faces().get(*face);
            EXPECT_EQ(record.surface.tag(), c.surface) << c.name;
            std::vector<LoopDefinition::Role> roles;
            if (const auto* loops = record.boundary.loops()) {
                for (const LoopDefinition& loop : *loops) roles.push_back(loop.role);
            }
            EXPECT_EQ(roles, c.loops) << c.name;
            EXPECT_NEAR(face_area(model, *face), c.area, 1e-6 * c.area) << c.name << " at " << k;
            testing::check_shape(model);
        }
    }
}

TEST(RevolveEdge, FullTurnOfAClosedEdgeIsABoundarylessFace) {
    EdgeModel source = circle_in_xz({3, 0, 0}, 1);
    ASSERT_TRUE(revolve_edge_in_model(source.model, source.edge, kZ, 2 * kPi).has_value());
    ASSERT_EQ(source.model.faces().size(), 1u);
    for (const auto& [key, face] : source.model.faces()) EXPECT_NE(face.boundary.closed_dart(), nullptr);
    EXPECT_EQ(source.model.edges().size(), 0u);  // the circle is consumed
}

TEST(RevolveEdge, RefusalsLeaveTheModelUnchanged) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        EdgeModel source;
        Axis axis;
        double angle;
        std::string text;
    } cases[] = {
        {"negative angle", line_edge({1, 0, 0}, {1, 0, 1}), kZ, -1.0, "revolve angle must be positive, got -1"},
        {"zero angle", line_edge({1, 0, 0}, {1, 0, 1}), kZ, 0.0, "revolve angle must be positive, got 0"},
        {"NaN angle", line_edge({1, 0, 0}, {1, 0, 1}), kZ, nan, "revolve angle must be positive, got NaN"},
        {"zero axis", line_edge({1, 0, 0}, {1, 0, 1}), Axis{{0, 0, 0}, {nan, nan, nan}}, 1.0,
         "revolve axis must have a finite origin and a non-zero finite direction"},
        {"segment on the axis", line_edge({0, 0, 0}, {0, 0, 1}), kZ, 2 * kPi,
         "Edge EdgeKey(1v1) lies on the revolution axis and sweeps no area"},
        {"partial turn touching the axis", line_edge({0, 0, 0}, {1, 0, 1}), kZ, 1.0,
         "Edge EdgeKey(1v1) touches the revolution axis; apex faces are not supported yet"},
        {"full turn across the axis", line_edge({-1, 0, 0}, {1, 0, 1}), kZ, 2 * kPi,
         "Edge EdgeKey(1v1) touches the revolution axis; apex faces are not supported yet"},
        {"partial turn across the axis", line_edge({-1, 0, 0}, {1, 0, 1}), kZ, 1.0,
         "Edge EdgeKey(1v1) touches the revolution axis; apex faces are not supported yet"},
        {"partial turn of a closed edge", circle_in_xz({3, 0, 0}, 1), kZ, 1.0, "failed to create revolved face topology"},
        {"closed edge with a corner", cornered_circle({3, 0, 0}, 1), kZ, 2 * kPi,
         "edge EdgeKey(1v1) carries a corner, which a whole turn sweeps into a boundary"},
        {"edge of a face", edge_of_a_square(), Axis{{10, 0, 0}, {0, 0, 1}}, 2 * kPi,
         "Edge EdgeKey(1v1) must be isolated before it can be consumed by a full revolution"},
    };
    for (const auto& c : cases) {
        Model model = c.source.model.snapshot();
        const auto before = model.revision();
        const auto face = revolve_edge_in_model(model, c.source.edge, c.axis, c.angle);
        ASSERT_FALSE(face.has_value()) << c.name;
        EXPECT_EQ(face.error().to_string(), c.text) << c.name;
        EXPECT_EQ(model.revision(), before) << c.name;
        EXPECT_LE(model.faces().size(), 1u) << c.name;
    }
}

// A committed model holding one face.
struct FaceModel {
    Model model;
    FaceKey face;
};

FaceModel polygon_in_xz(std::vector<Point2> corners, bool reversed = false) {
    Model model = model_in_transaction();
    std::vector<Point> points;
    for (const Point2& c : corners) points.push_back({c.x, 0, c.y});
    const ProfileKey profile = add_polygon(model, points);
    auto face = face_from_profile(model, profile);
    if (!face) throw std::runtime_error("polygon face");
    if (reversed) model.reverse_face(*face);
    must_commit(model);
    return {std::move(model), *face};
}

FaceModel disc_in_xz(Point centre, double radius) {
    Model model = model_in_transaction();
    auto face = circle_face(model, Frame::new_(centre, {1, 0, 0}, {0, 0, 1}), radius);
    if (!face) throw std::runtime_error("disc face");
    must_commit(model);
    return {std::move(model), *face};
}

FaceModel annulus_in_xz(Point centre, double outer, double inner) {
    Model model = model_in_transaction();
    auto face = annulus_face(model, Frame::new_(centre, {1, 0, 0}, {0, 0, 1}), outer, inner);
    if (!face) throw std::runtime_error("annulus face");
    must_commit(model);
    return {std::move(model), *face};
}

TEST(RevolveFace, SolidsHaveThePappusVolumesAtEveryScale) {
    for (double k : kScales) {
        const double k3 = k * k * k;
        const std::vector<Point2> rectangle{{2 * k, 0}, {3 * k, 0}, {3 * k, k}, {2 * k, k}};
        // A trapezoid: radii 2k to 4k at the bottom, 2k to 3k at the top, height k.
        const std::vector<Point2> trapezoid{{2 * k, 0}, {4 * k, 0}, {3 * k, k}, {2 * k, k}};
        const double trapezoid_ring = kPi * k3 * (16.0 + 12.0 + 9.0) / 3.0 - kPi * 4 * k3;  // frustum minus core
        const struct {
            const char* name;
            FaceModel source;
            double angle;
            double volume;
            std::size_t shells;
        } cases[] = {
            {"rectangle, quarter turn", polygon_in_xz(rectangle), kPi / 2, k * k * 2.5 * k * kPi / 2, 1},
            {"rectangle, half turn", polygon_in_xz(rectangle), kPi, k * k * 2.5 * k * kPi, 1},
            {"rectangle, full turn", polygon_in_xz(rectangle), 2 * kPi, k * k * 2.5 * k * 2 * kPi, 1},
            {"rectangle turned over", polygon_in_xz(rectangle, true), kPi / 2, k * k * 2.5 * k * kPi / 2, 1},
            {"rectangle turned over, full turn", polygon_in_xz(rectangle, true), 2 * kPi, k * k * 2.5 * k * 2 * kPi, 1},
            {"trapezoid, full turn", polygon_in_xz(trapezoid), 2 * kPi, trapezoid_ring, 1},
            {"trapezoid, half turn", polygon_in_xz(trapezoid), kPi, trapezoid_ring / 2, 1},
            {"disc, quarter turn", disc_in_xz({3 * k, 0, 0}, k), kPi / 2, kPi * k * k * 3 * k * kPi / 2, 1},
            {"disc, full turn", disc_in_xz({3 * k, 0, 0}, k), 2 * kPi, 6 * kPi * kPi * k3, 1},
            {"annulus, half turn", annulus_in_xz({4 * k, 0, 0}, 2 * k, k), kPi, 12 * kPi * kPi * k3, 1},
            {"annulus, full turn", annulus_in_xz({4 * k, 0, 0}, 2 * k, k), 2 * kPi, 24 * kPi * kPi * k3, 2},
        };
        for (const auto& c : cases) {
            Model model = c.source.model.snapshot();
            const auto solid = revolve_face_in_model(model, c.source.face, kZ, c.angle);
            ASSERT_TRUE(solid.has_value()) << c.name << " at " << k << ": " << solid.error().to_string();
            const auto checked = validate_solid(model, *solid);
            EXPECT_TRUE(checked.has_value()) << c.name << " at " << k << ": " << checked.error().diagnostic_text();
            const Solid view{&model, *solid};
            EXPECT_EQ(view.shells().size(), c.shells) << c.name;
            const auto mass = solid_mass_properties(view);
            ASSERT_TRUE(mass.has_value()) << c.name << " at " << k;
            EXPECT_NEAR(mass->amount, c.volume, 1e-6 * c.volume) << c.name << " at " << k;
            testing::check_shape(model);
        }
    }
}

TEST(RevolveFace, ShapesOfTheTwoTurns) {
    FaceModel partial = polygon_in_xz({{2, 0}, {3, 0}, {3, 1}, {2, 1}});
    const FaceKey source = partial.face;
    ASSERT_TRUE(revolve_face_in_model(partial.model, source, kZ, kPi / 2).has_value());
    EXPECT_EQ(partial.model.faces().size(), 6u);
    EXPECT_NE(partial.model.faces().get(source), nullptr);  // the bottom cap keeps its key
    EXPECT_EQ(partial.model.sheets().size(), 1u);

    FaceModel full = polygon_in_xz({{2, 0}, {3, 0}, {3, 1}, {2, 1}});
    ASSERT_TRUE(revolve_face_in_model(full.model, full.face, kZ, 2 * kPi).has_value());
    EXPECT_EQ(full.model.faces().size(), 4u);
    EXPECT_EQ(full.model.faces().get(full.face), nullptr);
    EXPECT_EQ(full.model.profiles().size(), 8u);  // two circles per band, none of the source loop
    // Four bands of two circles and a cut each, with nothing left of the source.
    EXPECT_EQ(full.model.topology().dart_count(), 4u * 8u);
}

TEST(RevolveFace, RefusalsLeaveTheModelUnchanged) {
    const struct {
        const char* name;
        FaceModel source;
        double angle;
        std::string text;
    } cases[] = {
        {"vertex on the axis", polygon_in_xz({{0, 0}, {1, 0}, {1, 1}}), kPi,
         "Edge EdgeKey(1v1) touches the revolution axis; apex faces are not supported yet"},
        {"straddling the axis", polygon_in_xz({{-1, 0}, {1, 0}, {1, 1}, {-1, 1}}), kPi,
         "Edge EdgeKey(1v1) touches the revolution axis; apex faces are not supported yet"},
        {"negative angle", polygon_in_xz({{2, 0}, {3, 0}, {3, 1}}), -1.0, "revolve angle must be positive, got -1"},
    };
    for (const auto& c : cases) {
        Model model = c.source.model.snapshot();
        const auto solid = revolve_face_in_model(model, c.source.face, kZ, c.angle);
        ASSERT_FALSE(solid.has_value()) << c.name;
        EXPECT_EQ(solid.error().to_string(), c.text) << c.name;
        EXPECT_EQ(model.faces().size(), 1u) << c.name;
        EXPECT_EQ(model.revision(), c.source.model.revision()) << c.name;
    }
}

TEST(RevolveWalls, SewingMergesTheSharedSidesOnly) {
    const struct {
        const char* name;
        bool closed;
        double angle;
        std::size_t edges, vertices;  // the triangle's three of each included
    } cases[] = {
        // Three quads of four edges and corners: a closed profile shares three
        // sides (two corners each), an open one two.
        {"closed, partial", true, 1.0, 3 + 12 - 3, 3 + 12 - 6},
        {"open, partial", false, 1.0, 3 + 12 - 2, 3 + 12 - 4},
        // Three bands of two circles with a corner each.
        {"closed, full", true, 2 * kPi, 3 + 6 - 3, 3 + 6 - 3},
        {"open, full", false, 2 * kPi, 3 + 6 - 2, 3 + 6 - 2},
    };
    for (const auto& c : cases) {
        Model model = model_in_transaction();
        const ProfileKey profile = add_polygon(model, std::vector<Point>{{2, 0, 0}, {3, 0, 0}, {3, 0, 1}});
        must_commit(model);
        model.begin_transaction();
        auto walls = revolve_profile_walls(model, model.profiles().get(profile)->dart, kZ, c.angle, c.closed);
        ASSERT_TRUE(walls.has_value()) << c.name << ": " << walls.error().to_string();
        EXPECT_EQ(walls->faces.size(), 3u) << c.name;
        EXPECT_EQ(walls->root_dart, walls->walls.front().first_dart) << c.name;
        model.add_sheet(walls->root_dart, Lineage{});
        must_commit(model);
        EXPECT_EQ(model.edges().size(), c.edges) << c.name;
        EXPECT_EQ(model.vertices().size(), c.vertices) << c.name;
        testing::check_shape(model);
    }
}

TEST(RevolveProfile, WallsAreSewnAlongTheirSides) {
    const struct {
        const char* name;
        double angle;
        std::size_t faces, edges;
    } cases[] = {
        // Three walls of four edges sharing three side edges.
        // The source triangle's three edges stay beside the walls.
        {"half turn", kPi, 3, 3 + 3 * 3},
        {"full turn: a circle per corner, the cuts owned by their bands", 2 * kPi, 3, 3 + 3},
    };
    for (const auto& c : cases) {
        Model model = model_in_transaction();
        const std::vector<Point> corners{{2, 0, 0}, {3, 0, 0}, {3, 0, 1}};
        const ProfileKey profile = add_polygon(model, corners);
        must_commit(model);
        const auto sheet = revolve_profile_in_model(model, profile, kZ, c.angle);
        ASSERT_TRUE(sheet.has_value()) << c.name << ": " << sheet.error().to_string();
        EXPECT_EQ(model.faces().size(), c.faces) << c.name;
        EXPECT_EQ(model.edges().size(), c.edges) << c.name;
        testing::check_shape(model);
    }
}

}  // namespace
}  // namespace tolm::testing
