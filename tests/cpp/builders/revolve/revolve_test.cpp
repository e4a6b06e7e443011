// Edges turned into faces on their four roads, profiles into sheets of walls
// and faces into solids, at three scales: every result commits, its vertices
// lie on its curves and surfaces, its areas and volumes are those of Pappus,
// and the refusals leave the model as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "builders/extrude/extrude_fixtures.h"
#include "builders/fixtures.h"
#include "shape_check.h"
#include "special_values.h"
#include "tolm/builders/edges/operations.h"
#include "tolm/builders/faces/operations.h"
#include "tolm/builders/revolve/revolve.h"
#include "tolm/measure/mass.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/solid.h"

namespace tolm::testing {
namespace {

// The axis of nearly all the turns below. Their sources lie in the plane y = 0, so a point's
// distance from this axis is the size of its x, and the expected areas and volumes can be read off
// the x coordinates.
const Axis kZ{{0, 0, 0}, {0, 0, 1}};
// Areas grow with the square of the scale and volumes with its cube: the quarter turn of the
// rectangle below has volume 3.9e-9 at the first scale and 3.9e12 at the last. That is why results
// are compared with a relative tolerance, not a fixed one.
constexpr double kScales[] = {1e-3, 1.0, 1e4};

// A committed model holding one edge.
struct EdgeModel {
    // The edge key has meaning in this model and in snapshots of it, so the two travel together.
    Model model;
    EdgeKey edge;
};

EdgeModel line_edge(Point a, Point b) {
    // The transaction is closed before the model is returned: revolve_edge_in_model is called on a
    // committed model, with no transaction opened by the test.
    Model model = model_in_transaction();
    const EdgeKey edge = free_line(model, a, b);
    must_commit(model);
    return {std::move(model), edge};
}

// The curve has to run from a to b. A fixture that cannot be built throws, so it is not mistaken
// for a revolve that was refused.
EdgeModel curve_edge(Point a, Point b, Curve curve) {
    Model model = model_in_transaction();
    auto edge = edge_from_curve(model, a, b, std::move(curve));
    if (!edge) throw std::runtime_error(edge.error().diagnostic_text());
    must_commit(model);
    return {std::move(model), *edge};
}

EdgeModel circle_in_xz(Point centre, double radius) {
    Model model = model_in_transaction();
    // The two directions span the circle's plane, so the circle stands upright beside the z axis.
    // With its centre at x = 3 and radius 1 it covers x from 2 to 4 and stays clear of the axis.
    auto edge = circle_edge(model, Frame::new_(centre, {1, 0, 0}, {0, 0, 1}), radius);
    if (!edge) throw std::runtime_error(edge.error().diagnostic_text());
    must_commit(model);
    return {std::move(model), *edge};
}

// A circle edge carrying one vertex at the start of its curve.
EdgeModel cornered_circle(Point centre, double radius) {
    EdgeModel circle = circle_in_xz(centre, radius);
    Model& model = circle.model;
    // circle_in_xz has already committed, so adding the vertex needs a transaction of its own.
    model.begin_transaction();
    const Dart dart = model.edges().get(circle.edge)->dart;
    // The owners recorded for this vertex cell are cleared before the new vertex is added at the
    // same dart. The vertex takes its position from the dart and its lineage from the circle edge.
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
    // The key is written out by hand because the edge's key is not returned here. It is the one
    // printed as EdgeKey(1v1) in the refusal texts, and it holds as long as the polygon is the
    // first thing added to a fresh model.
    return {std::move(model), EdgeKey(1, 1)};
}

// A failed measurement comes back as NaN. EXPECT_NEAR fails on NaN, since no comparison with it
// holds, so callers need no separate check.
double face_area(const Model& model, FaceKey face) {
    const Face view = Face::from_key(model, face);
    const auto measured = surface_properties(std::span<const Face>(&view, 1));
    if (!measured) return std::nan("");
    return measured->amount;
}

// The tags are read from default surfaces, so the tables can name a kind without depending on its
// number.
const std::size_t kPlane = Surface(Plane{}).tag();
const std::size_t kCylinder = Surface(Cylinder{}).tag();
const std::size_t kCone = Surface(Cone{}).tag();
const std::size_t kRevolution = Surface(SurfaceOfRevolution{}).tag();
// In the table below the two circles of a cylinder band are Wrapping loops, the single circle of a
// cone that reaches its apex is a Capping loop, and flat faces have Outer and Inner loops.
constexpr auto kOuter = LoopDefinition::Role::Outer;
constexpr auto kInner = LoopDefinition::Role::Inner;
constexpr auto kWrapping = LoopDefinition::Role::Wrapping;
constexpr auto kCapping = LoopDefinition::Role::Capping;

TEST(RevolveEdge, FourRoadsGiveTheirFacesAtEveryScale) {
    for (double k : kScales) {
        // The arc runs from (0, 0, k) to (0, 0, -k), with both ends on the axis, so its whole turn
        // closes into a sphere of radius k and area 4 pi k^2.
        const Curve semicircle = Circle{Frame::from_xz({0, 0, 0}, {0, 0, 1}, {0, -1, 0}), k};
        const struct {
            const char* name;
            EdgeModel source;
            // Angles of a full turn or more count as one turn: 7 gives the area of 2 pi, not of 7.
            // An angle 0.5e-9 short of the turn is taken as full too, while 2e-9 short stays
            // partial. Those areas differ by far less than the test's tolerance, so the surface
            // kind and the loops are what tell the two apart.
            double angle;
            // Pappus: the length of the edge times the path of its centroid. The partial band has
            // length 2k at radius k through pi/2, so 2k * k * pi/2 = pi k^2. The cone has slant
            // length sqrt(2) k at mean radius k/2, so sqrt(2) k * 2 pi * k/2 = pi sqrt(2) k^2.
            double area;
            std::size_t surface;  // the face's Surface kind
            // Compared in order: the annulus must list its outer loop first, even when the edge is
            // walked from the outer radius to the inner one. The torus has no loops at all.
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
            // The table is const, so the revolve changes a snapshot and the source stays as it was
            // built.
            Model model = c.source.model.snapshot();
            const auto face = revolve_edge_in_model(model, c.source.edge, kZ, c.angle);
            // The streamed message calls face.error(), which is sound because gtest evaluates the
            // message on the failing branch alone.
            ASSERT_TRUE(face.has_value()) << c.name << " at " << k << ": " << face.error().to_string();
            ASSERT_EQ(model.faces().size(), 1u) << c.name;
            const FaceAttr& record = *model.faces().get(*face);
            EXPECT_EQ(record.surface.tag(), c.surface) << c.name;
            std::vector<LoopDefinition::Role> roles;
            // A face without boundary gives no loop list. The roles then stay empty, which is what
            // the torus row expects.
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
    // The size is asserted first, so the loop below cannot pass by having no face to look at.
    ASSERT_EQ(source.model.faces().size(), 1u);
    // A boundaryless face keeps a closed dart in place of loops. This is the other side of the
    // torus row above, which sees just that the loops are absent.
    for (const auto& [key, face] : source.model.faces()) EXPECT_NE(face.boundary.closed_dart(), nullptr);
    EXPECT_EQ(source.model.edges().size(), 0u);  // the circle is consumed
}

TEST(RevolveEdge, RefusalsLeaveTheModelUnchanged) {
    // NaN fails each ordered comparison, so a check written as "angle <= 0" would let it through.
    // The NaN row holds the builder to refusing it with the same message as a negative angle.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        EdgeModel source;
        // The square's edge is turned about an axis at x = 10 because kZ passes through its corner
        // at the origin. Kept well away from the axis, the edge can be refused just for belonging
        // to a face.
        Axis axis;
        double angle;
        // The whole text is compared, so a row fails if the edge is refused for another reason.
        // The edge from (0, 0, 0) to (1, 0, 1) shows why the angle matters: a partial turn is
        // refused, though a full turn of an edge with one end on the axis makes the cone or the
        // disc above.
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
        // Taken after the snapshot and before the call: an equal revision afterwards means the
        // refusal committed nothing.
        const auto before = model.revision();
        const auto face = revolve_edge_in_model(model, c.source.edge, c.axis, c.angle);
        ASSERT_FALSE(face.has_value()) << c.name;
        EXPECT_EQ(face.error().to_string(), c.text) << c.name;
        EXPECT_EQ(model.revision(), before) << c.name;
        // One face is allowed because the square's model starts with one; the other sources start
        // with none.
        EXPECT_LE(model.faces().size(), 1u) << c.name;
    }
}

// An isolated edge on the curve with no vertex at either end: a model the
// builders never make, and the revolve must refuse rather than sweep.
EdgeModel edge_without_vertices(Curve curve) {
    Model model = model_in_transaction();
    const Dart a = model.add_dart();
    const Dart b = model.add_dart();
    // The Dim::Zero link makes the two darts one edge, and the Dim::One link joins the ends of
    // that edge to each other. The result is a loop of a single edge, whatever curve it carries.
    if (!model.link(Dim::Zero, a, b) || !model.link(Dim::One, a, b)) throw std::runtime_error("edge darts");
    const EdgeKey edge = model.add_edge(EdgeAttr{a, std::move(curve), std::nullopt}, Lineage::fresh());
    // No vertex is added on purpose: the revolve has to find its first point missing, or take the
    // edge as closed.
    model.add_profile(a, Lineage::fresh());
    auto committed = model.commit();
    if (!committed) throw std::runtime_error(committed.error().diagnostic_text());
    return {std::move(model), edge};
}

TEST(RevolveEdge, EdgesWithoutEndsAreRefused) {
    const Curve line = Line{Axis{{2, 0, 0}, {0, 0, 1}}, 1.0};
    // Degree 1 with two points of weight 1 and clamped knots is the straight segment from (2, 0,
    // 0) to (3, 0, 1). Unlike the Line, this curve has ends of its own, so it gets past the
    // missing first point and fails later, when the topology is built.
    const Curve segment = *NurbsCurve::try_new(1, {{2, 0, 0, 1}, {3, 0, 1, 1}}, *KnotVector::try_new({0, 0, 1, 1}));
    const struct {
        const char* name;
        Curve curve;
        double angle;
        std::string text;
    } cases[] = {
        // A line without vertices has no first point to turn.
        {"line, partial turn", line, 1.0, "Missing vertex point for dart Dart(0)"},
        {"line, full turn", line, 2 * kPi, "Missing vertex point for dart Dart(0)"},
        // Without vertices an edge is taken as closed; the ends of this one
        // do not meet, so its whole turn bounds no closed surface.
        {"open curve, partial turn", segment, 1.0, "failed to create revolved face topology"},
        {"open curve, full turn", segment, 2 * kPi, "failed to build the 2-cell of a boundaryless revolved face"},
    };
    for (const auto& c : cases) {
        // The table holds just the curves, and the model is built afresh for each row, so the
        // revolve can work on it directly without a snapshot.
        EdgeModel source = edge_without_vertices(c.curve);
        const auto before = source.model.revision();
        const auto face = revolve_edge_in_model(source.model, source.edge, kZ, c.angle);
        ASSERT_FALSE(face.has_value()) << c.name;
        EXPECT_EQ(face.error().to_string(), c.text) << c.name;
        EXPECT_EQ(source.model.revision(), before) << c.name;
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
    // The second coordinate of a corner is its height along z: (3, 1) becomes (3, 0, 1), at
    // distance 3 from the axis.
    for (const Point2& c : corners) points.push_back({c.x, 0, c.y});
    const ProfileKey profile = add_polygon(model, points);
    auto face = face_from_profile(model, profile);
    if (!face) throw std::runtime_error("polygon face");
    // Reversed in the same transaction, before the commit. The volume test expects the same
    // positive volume from both orientations, so the revolve has to orient the solid itself.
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
    // The outer radius comes before the inner one. With centre x = 4k and radii 2k and k, the ring
    // covers x from 2k to 6k and does not reach the axis.
    auto face = annulus_face(model, Frame::new_(centre, {1, 0, 0}, {0, 0, 1}), outer, inner);
    if (!face) throw std::runtime_error("annulus face");
    must_commit(model);
    return {std::move(model), *face};
}

TEST(RevolveFace, SolidsHaveThePappusVolumesAtEveryScale) {
    for (double k : kScales) {
        const double k3 = k * k * k;
        // Area k^2 with its centroid at x = 2.5k, so a turn by an angle sweeps 2.5 k^3 times the
        // angle.
        const std::vector<Point2> rectangle{{2 * k, 0}, {3 * k, 0}, {3 * k, k}, {2 * k, k}};
        // A trapezoid: radii 2k to 4k at the bottom, 2k to 3k at the top, height k.
        const std::vector<Point2> trapezoid{{2 * k, 0}, {4 * k, 0}, {3 * k, k}, {2 * k, k}};
        // The frustum with radii 4k and 3k and height k has volume 37 pi k^3 / 3. Taking away the
        // core of radius 2k, 4 pi k^3, leaves 25 pi k^3 / 3. Pappus agrees: area 1.5 k^2 with its
        // centroid at x = 25k/9.
        const double trapezoid_ring = kPi * k3 * (16.0 + 12.0 + 9.0) / 3.0 - kPi * 4 * k3;  // frustum minus core
        const struct {
            const char* name;
            FaceModel source;
            double angle;
            // For the annulus the area is pi (4 - 1) k^2 and the centroid radius 4k, so a half
            // turn gives 3 pi k^2 * 4k * pi = 12 pi^2 k^3.
            double volume;
            // The annulus has two shells after a full turn, because its outer and inner tori do
            // not touch. In a half turn the end caps join them into one.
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
            // Asserted rather than expected, because the next line reads the value.
            ASSERT_TRUE(mass.has_value()) << c.name << " at " << k;
            EXPECT_NEAR(mass->amount, c.volume, 1e-6 * c.volume) << c.name << " at " << k;
            testing::check_shape(model);
        }
    }
}

// A face in the xz plane with holes, every corner scaled by k.
FaceModel holed_in_xz(const std::vector<Point2>& outer, const std::vector<std::vector<Point2>>& holes, double k) {
    // Scaling happens here, so the corner tables and the expected areas can stay in unit lengths.
    const auto in_xz = [k](const std::vector<Point2>& corners) {
        std::vector<Point> points;
        for (const Point2& c : corners) points.push_back({c.x * k, 0, c.y * k});
        return points;
    };
    std::vector<std::vector<Point>> rings;
    for (const auto& hole : holes) rings.push_back(in_xz(hole));
    Model model = model_in_transaction();
    // The frame spans the same plane as the converted points, y = 0. It has to, since the face is
    // built from this frame and those points together.
    const Frame xz = Frame::new_({0, 0, 0}, {1, 0, 0}, {0, 0, 1});
    auto face = polygon_with_holes_face(model, xz, in_xz(outer), rings);
    if (!face) throw std::runtime_error("holed face");
    must_commit(model);
    return {std::move(model), *face};
}

// The walls of a partial turn meet the end cap at the copies of their own
// corners: a cap whose hole loops were paired with the wrong walls leaves
// edges ending away from their vertices, though the volume is right.
TEST(RevolveFace, PartialTurnsOfFacesWithHolesMeetTheirCapsAtTheirCorners) {
    const std::vector<Point2> square{{2, 0}, {6, 0}, {6, 4}, {2, 4}};
    // The hole's corners run clockwise in x and z, against the counter-clockwise outer square. The
    // next test lists its holes the other way, so both directions of input are used.
    const std::vector<Point2> hole{{3, 1}, {3, 3}, {5, 3}, {5, 1}};
    // The same hole started from another corner: its seed is not its first.
    const std::vector<Point2> hole_from_third{{5, 3}, {5, 1}, {3, 1}, {3, 3}};
    const std::vector<Point2> wide{{2, 0}, {10, 0}, {10, 4}, {2, 4}};
    const std::vector<Point2> left{{3, 1}, {3, 3}, {5, 3}, {5, 1}};
    const std::vector<Point2> triangle{{7, 1}, {8, 3}, {9, 1}};
    // The 4 by 4 square less the 2 by 2 hole. Both are centred on x = 4, so the centroid radius is
    // 4 with or without the hole.
    const double ring = 16.0 - 4.0;
    const struct {
        const char* name;
        std::vector<Point2> outer;
        std::vector<std::vector<Point2>> holes;
        // For two holes the centroid is the weighted difference: (32 * 6 - 4 * 4 - 2 * 8) / 26 =
        // 160 / 26, about 6.15. The triangle has area 2 and its centroid at x = 8.
        double area, centroid_radius;  // of the face, unscaled
    } cases[] = {
        {"square ring with a square hole", square, {hole}, ring, 4.0},
        {"hole started from its third corner", square, {hole_from_third}, ring, 4.0},
        {"two holes", wide, {left, triangle}, 32.0 - 4.0 - 2.0, (32.0 * 6 - 4.0 * 4 - 2.0 * 8) / 26.0},
    };
    for (double k : kScales) {
        for (const auto& c : cases) {
            // Partial turns alone, since a full turn has no end cap for the hole loops to be
            // paired with.
            for (double angle : {kPi / 2, kPi}) {
                SCOPED_TRACE(::testing::Message() << c.name << ", angle " << angle << ", scale " << k);
                FaceModel source = holed_in_xz(c.outer, c.holes, k);
                Model& model = source.model;
                const auto solid = revolve_face_in_model(model, source.face, kZ, angle);
                ASSERT_TRUE(solid.has_value()) << solid.error().to_string();
                const auto checked = validate_solid(model, *solid);
                EXPECT_TRUE(checked.has_value()) << checked.error().diagnostic_text();
                const auto mass = solid_mass_properties(Solid{&model, *solid});
                ASSERT_TRUE(mass.has_value());
                // The area scales with k^2 and the radius with k. At k = 1 the square ring turned
                // by pi/2 gives 12 * 4 * pi/2 = 24 pi.
                const double volume = c.area * k * k * c.centroid_radius * k * angle;
                EXPECT_NEAR(mass->amount, volume, 1e-6 * volume);
                testing::check_shape(model);
            }
        }
    }
}

TEST(RevolveFace, PartialTurnsPairEachLoopWithItsCopyWhateverItsSeeds) {
    // The face's loop order and the darts its seeds name need not be the
    // walk's: holes of different corner counts listed the other way round,
    // seeds moved along their loops or onto the other dart of their edge.
    using Definitions = std::vector<LoopDefinition>;
    // The k-th dart of the i-th walked loop, counted round the loop.
    const auto at = [](const std::vector<BoundaryCycle>& loops, std::size_t i, std::size_t k) {
        // The index wraps round, so one row can ask for a dart further on without knowing the
        // length of the loop. The loop must not be empty, or the remainder would divide by zero.
        return loops[i].darts[k % loops[i].darts.size()];
    };
    const struct {
        const char* name;
        // The seeds are functions, not values, because the darts are known only once the face has
        // been built and its loops walked. Index 0 is taken as the outer loop, and 1 and 2 as the
        // holes.
        std::function<Definitions(const GMap&, const std::vector<BoundaryCycle>&)> seeds;
    } cases[] = {
        {"holes listed the other way round",
         [&](const GMap&, const auto& loops) {
             // The seeds are the first darts as walked; just the order of the two holes is
             // swapped, so what fails here is pairing loops by their position in the list.
             return Definitions{LoopDefinition::outer(at(loops, 0, 0)), LoopDefinition::inner(at(loops, 2, 0)),
                                LoopDefinition::inner(at(loops, 1, 0))};
         }},
        {"seeds further on",
         [&](const GMap&, const auto& loops) {
             // The loops keep their walked order and each seed moves along its own loop, so what
             // fails here is pairing corners by counting from the seed.
             return Definitions{LoopDefinition::outer(at(loops, 0, 1)), LoopDefinition::inner(at(loops, 1, 1)),
                                LoopDefinition::inner(at(loops, 2, 2))};
         }},
        {"hole seeds on the far dart of their edges",
         [&](const GMap& map, const auto& loops) {
             // This row joins the changes: the outer seed sits two darts further on, the holes are
             // swapped, and each hole's seed is the dart at the other end of its edge.
             return Definitions{LoopDefinition::outer(at(loops, 0, 2)),
                                LoopDefinition::inner(map.alpha(Dim::Zero, at(loops, 2, 1))),
                                LoopDefinition::inner(map.alpha(Dim::Zero, at(loops, 1, 3)))};
         }},
    };
    for (double k : kScales) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << ", scale " << k);
            FaceModel source = holed_in_xz({{2, 0}, {10, 0}, {10, 4}, {2, 4}},
                                           {{{3, 1}, {5, 1}, {5, 3}, {3, 3}}, {{7, 1}, {9, 1}, {8, 3}}}, k);
            Model& model = source.model;
            // The boundary is rewritten in a transaction of its own and committed, so the revolve
            // starts from a committed face with the new seeds.
            model.begin_transaction();
            const std::vector<BoundaryCycle> loops = Face::from_key(model, source.face).loops();
            // The seed functions index loops 0 to 2 without checking, so the count has to be
            // settled first.
            ASSERT_EQ(loops.size(), 3u);
            model.faces_mut().get(source.face)->boundary =
                FaceBoundary{FaceBoundary::Loops{c.seeds(model.topology(), loops)}};
            must_commit(model);
            const auto solid = revolve_face_in_model(model, source.face, kZ, kPi / 2);
            ASSERT_TRUE(solid.has_value()) << solid.error().to_string();
            const auto checked = validate_solid(model, *solid);
            EXPECT_TRUE(checked.has_value()) << checked.error().diagnostic_text();
            const auto mass = solid_mass_properties(Solid{&model, *solid});
            ASSERT_TRUE(mass.has_value());
            // The area 26 cancels, leaving 160 k^3 * pi/2, about 251.3 k^3. Changing the seeds
            // must not change this value, so the rows share it.
            const double volume = 26.0 * k * k * (32.0 * 6 - 4.0 * 4 - 2.0 * 8) / 26.0 * k * kPi / 2;
            EXPECT_NEAR(mass->amount, volume, 1e-6 * volume);
            testing::check_shape(model);
        }
    }
}

TEST(RevolveFace, ShapesOfTheTwoTurns) {
    FaceModel partial = polygon_in_xz({{2, 0}, {3, 0}, {3, 1}, {2, 1}});
    const FaceKey source = partial.face;
    ASSERT_TRUE(revolve_face_in_model(partial.model, source, kZ, kPi / 2).has_value());
    // Four walls, one for each side of the rectangle, and a cap at either end: 4 + 2 = 6.
    EXPECT_EQ(partial.model.faces().size(), 6u);
    EXPECT_NE(partial.model.faces().get(source), nullptr);  // the bottom cap keeps its key
    EXPECT_EQ(partial.model.sheets().size(), 1u);

    FaceModel full = polygon_in_xz({{2, 0}, {3, 0}, {3, 1}, {2, 1}});
    ASSERT_TRUE(revolve_face_in_model(full.model, full.face, kZ, 2 * kPi).has_value());
    // A full turn needs no caps, so just the four bands remain and the source face is consumed;
    // its old key must find nothing.
    EXPECT_EQ(full.model.faces().size(), 4u);
    EXPECT_EQ(full.model.faces().get(full.face), nullptr);
    EXPECT_EQ(full.model.profiles().size(), 8u);  // two circles per band, none of the source loop
    // Four bands of two circles and a cut each, with nothing left of the source.
    EXPECT_EQ(full.model.topology().dart_count(), 4u * 8u);
}

TEST(RevolveFace, RefusalsLeaveTheModelUnchanged) {
    const struct {
        const char* name;
        // Only the corner at the origin is on the axis in the first row; in the second, the bottom
        // side crosses the axis between its corners. Both get the same refusal, which names the
        // first edge.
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
        // The source in the table is untouched, so its revision serves as the one from before the
        // call.
        EXPECT_EQ(model.revision(), c.source.model.revision()) << c.name;
    }
}

TEST(RevolveWalls, SewingMergesTheSharedSidesOnly) {
    const struct {
        const char* name;
        // The profile is the same closed triangle in each row. The flag decides whether the last
        // wall is sewn to the first: without it one side pair stays apart, which adds one edge in
        // both kinds of turn.
        bool closed;
        double angle;
        // For the closed partial turn, 3 + 12 - 3 = 12 edges and 3 + 12 - 6 = 9 vertices; left
        // open, 13 and 11. A sewn side of a quad merges one edge and two corners, while a sewn
        // circle merges one edge and one corner.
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
        // Unlike the revolve_..._in_model calls, revolve_profile_walls is run here inside a
        // transaction that the caller opens and ends.
        model.begin_transaction();
        auto walls = revolve_profile_walls(model, model.profiles().get(profile)->dart, kZ, c.angle, c.closed);
        ASSERT_TRUE(walls.has_value()) << c.name << ": " << walls.error().to_string();
        EXPECT_EQ(walls->faces.size(), 3u) << c.name;
        EXPECT_EQ(walls->root_dart, walls->walls.front().first_dart) << c.name;
        // The call gives back sewn walls and a root dart. The test adds the sheet that holds them,
        // starting from that dart, before it commits.
        model.add_sheet(walls->root_dart, Lineage{});
        must_commit(model);
        EXPECT_EQ(model.edges().size(), c.edges) << c.name;
        EXPECT_EQ(model.vertices().size(), c.vertices) << c.name;
        testing::check_shape(model);
    }
}

TEST(RevolveWalls, TheAxisAndAngleAreCheckedBeforeTheProfileIsRead) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        Axis axis;
        double angle;
        std::string text;
    } cases[] = {
        {"zero axis", Axis{{0, 0, 0}, {nan, nan, nan}}, 1.0,
         "revolve axis must have a finite origin and a non-zero finite direction"},
        {"negative angle", kZ, -1.0, "revolve angle must be positive, got -1"},
        {"both sound: the line has no first point", kZ, 1.0, "Missing vertex point for dart Dart(0)"},
    };
    for (const auto& c : cases) {
        // The profile is one that cannot be read, as the last row shows. The first two rows
        // therefore prove the order of the checks: had the profile been read first, they would
        // report the missing point instead.
        EdgeModel source = edge_without_vertices(Line{Axis{{2, 0, 0}, {0, 0, 1}}, 1.0});
        Model& model = source.model;
        model.begin_transaction();
        const auto walls = revolve_profile_walls(model, model.edges().get(source.edge)->dart, c.axis, c.angle, false);
        ASSERT_FALSE(walls.has_value()) << c.name;
        EXPECT_EQ(walls.error().to_string(), c.text) << c.name;
        // The refusal leaves the caller's transaction open, so the test ends it here.
        model.rollback();
    }
}

TEST(RevolveProfile, WallsAreSewnAlongTheirSides) {
    const struct {
        const char* name;
        double angle;
        // The half turn gives 3 + 9 = 12 edges and the full turn 3 + 3 = 6, the same as the closed
        // rows of the sewing test. The source's three edges count in both, whereas a full turn of
        // a face leaves nothing of its source.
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
        // No sheet is added and no transaction opened here: this call does both around the walls,
        // so the result can be counted straight away.
        const auto sheet = revolve_profile_in_model(model, profile, kZ, c.angle);
        ASSERT_TRUE(sheet.has_value()) << c.name << ": " << sheet.error().to_string();
        EXPECT_EQ(model.faces().size(), c.faces) << c.name;
        EXPECT_EQ(model.edges().size(), c.edges) << c.name;
        testing::check_shape(model);
    }
}

}  // namespace
}  // namespace tolm::testing
