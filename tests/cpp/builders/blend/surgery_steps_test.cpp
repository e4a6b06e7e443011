// The steps the surgery settles after sewing: the sides of the new faces, the
// planned corners as vertex cells, and the pcurves of moved edge ends.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "builders/blend/blend_fixtures.h"
#include "special_values.h"
#include "tolm/builders/blend/plan.h"
#include "tolm/builders/blend/surgery.h"

namespace tolm {
namespace surgery_steps_test {

TrimmedCurve2 unset() { return {Line2{}, {0.0, 1.0}}; }

BoundaryUse rail_use() { return {UsedEdge::RailSide{0, 0}, unset(), false}; }
BoundaryUse edge_use(std::uint64_t m) { return {UsedEdge::Planned{m}, unset(), false}; }

// Three new faces in a row: A beside an old face's rail, B sharing edge 0
// with A, C sharing edge 1 with B; `order` places them in the plan.
struct Chain {
    Model model;
    BlendPlan plan;
    FaceDartPairs pairs;
    ResolvedRailDarts rails;
    FaceSideDarts face_sides{std::nullopt, std::nullopt};
    std::array<std::size_t, 3> at{};  // plan positions of A, B, C
};

Chain chain(std::array<std::size_t, 3> order, bool sew_rail) {
    Chain c;
    Model& m = c.model;
    const auto edge = [&] {
        const Dart a = m.add_dart(), b = m.add_dart();
        EXPECT_TRUE(m.link(Dim::Zero, a, b).has_value());
        return UseDarts{a, b};
    };
    const UseDarts rail = edge();
    c.rails.push_back({rail[0], rail[1]});
    c.plan.planned_edges.resize(2, PlannedEdge{{testing::line_between({0, 0, 0}, {1, 0, 0}), {0, 1}}, {}, {}, 0, 0});
    const std::vector<std::vector<BoundaryUse>> uses{{rail_use(), edge_use(0)}, {edge_use(0), edge_use(1)},
                                                     {edge_use(1)}};
    std::vector<std::vector<UseDarts>> own(3);
    for (std::size_t f = 0; f < 3; ++f) {
        for (std::size_t u = 0; u < uses[f].size(); ++u) own[f].push_back(edge());
    }
    if (sew_rail) {
        EXPECT_TRUE(m.sew(Dim::Two, own[0][0][0], rail[0]).has_value());
    }
    EXPECT_TRUE(m.sew(Dim::Two, own[0][1][0], own[1][0][0]).has_value());
    EXPECT_TRUE(m.sew(Dim::Two, own[1][1][0], own[2][0][0]).has_value());
    c.plan.planned_faces.resize(3, PlannedBlendFace{Plane{}, {}, FaceBoundaryPlan::Cycle{}});
    c.pairs.resize(3);
    for (std::size_t f = 0; f < 3; ++f) {
        c.at[f] = order[f];
        c.plan.planned_faces[order[f]].boundary = FaceBoundaryPlan::Cycle{uses[f]};
        c.pairs[order[f]] = own[f];
    }
    return c;
}

// Whatever their order in the plan, the faces take the sides that agree
// along the sewn edges: A's own dart is sewn to the darts that B and C do
// not take.
TEST(BlendOrientation, AChainOrientsFromTheFaceBesideTheOldOne) {
    for (const auto& order : {std::array<std::size_t, 3>{0, 1, 2}, std::array<std::size_t, 3>{2, 1, 0},
                              std::array<std::size_t, 3>{1, 2, 0}}) {
        Chain c = chain(order, true);
        EXPECT_TRUE(c.model.topology().validate().has_value());
        auto sides = orient_new_faces(c.model, c.plan, c.pairs, c.rails, c.face_sides);
        ASSERT_TRUE(sides.has_value()) << sides.error().message();
        EXPECT_EQ((*sides)[c.at[0]], 1);
        EXPECT_EQ((*sides)[c.at[1]], 0);
        EXPECT_EQ((*sides)[c.at[2]], 1);
    }
}

TEST(BlendOrientation, Refusals) {
    {
        // The rail is named but not sewn to A.
        Chain c = chain({0, 1, 2}, false);
        auto sides = orient_new_faces(c.model, c.plan, c.pairs, c.rails, c.face_sides);
        ASSERT_FALSE(sides.has_value());
        EXPECT_EQ(sides.error().message(),
                  "the blend planned an inconsistent surgery: a new face is not sewn to the neighbour it names");
    }
    {
        // No face touches anything old.
        Chain c = chain({0, 1, 2}, true);
        c.plan.planned_faces[0].boundary = FaceBoundaryPlan::Cycle{{edge_use(0)}};
        c.pairs[0].erase(c.pairs[0].begin());
        auto sides = orient_new_faces(c.model, c.plan, c.pairs, c.rails, c.face_sides);
        ASSERT_FALSE(sides.has_value());
        EXPECT_EQ(sides.error().message(),
                  "the blend planned an inconsistent surgery: a new face borders nothing already oriented");
    }
    {
        // C also lies on an old face, whose rail asks for the other side than
        // the one B gives it.
        Chain c = chain({0, 1, 2}, true);
        Model& m = c.model;
        const Dart r0 = m.add_dart(), r1 = m.add_dart(), d0 = m.add_dart(), d1 = m.add_dart();
        ASSERT_TRUE(m.link(Dim::Zero, r0, r1).has_value());
        ASSERT_TRUE(m.link(Dim::Zero, d0, d1).has_value());
        ASSERT_TRUE(m.sew(Dim::Two, d1, r0).has_value());
        c.rails.push_back({r0, r1});
        std::get<FaceBoundaryPlan::Cycle>(c.plan.planned_faces[2].boundary.value)
            .uses.push_back({UsedEdge::RailSide{1, 0}, unset(), false});
        c.pairs[2].push_back({d0, d1});
        auto sides = orient_new_faces(c.model, c.plan, c.pairs, c.rails, c.face_sides);
        ASSERT_FALSE(sides.has_value());
        EXPECT_EQ(sides.error().message(),
                  "the blend planned an inconsistent surgery: a new face cannot agree with all of its neighbours");
    }
}

// Corners on a small map: two two-dart edges joined at one end.
struct SmallMap {
    Model model;
    Dart a, b, c, d;
};

SmallMap small_map() {
    SmallMap s;
    s.model.begin_transaction();
    s.a = s.model.add_dart(), s.b = s.model.add_dart(), s.c = s.model.add_dart(), s.d = s.model.add_dart();
    EXPECT_TRUE(s.model.link(Dim::Zero, s.a, s.b).has_value());
    EXPECT_TRUE(s.model.link(Dim::Zero, s.c, s.d).has_value());
    EXPECT_TRUE(s.model.link(Dim::One, s.b, s.c).has_value());
    return s;
}

TEST(BlendCorners, EachPlannedCornerIsOneVertexCell) {
    const std::vector<PlannedVertex> vertices{{{}, {0, 0, 0}}, {{EntityKey(VertexKey(4, 1))}, {1, 0, 0}},
                                              {{}, {1, 1, 0}}};
    {
        SmallMap s = small_map();
        auto placed = place_planned_corners(s.model, vertices, {{s.a}, {s.c, s.b}, {s.d}});
        ASSERT_TRUE(placed.has_value()) << placed.error().message();
        EXPECT_EQ(placed->size(), 3u);
        EXPECT_EQ(placed->at(s.b), 1u);
        EXPECT_EQ(s.model.vertices().size(), 3u);
        EXPECT_EQ(s.model.vertex_key_of_cell(s.b).has_value(), true);
        EXPECT_TRUE(s.model.topology().validate().has_value());
    }
    struct Refusal {
        std::vector<std::size_t> lists[3];  // 0 a, 1 b, 2 c, 3 d
        const char* reason;
        std::size_t added;  // vertices added before the refusal
    };
    const std::vector<Refusal> refusals{
        {{{0}, {}, {3}}, "a planned corner is named by nothing", 1},
        {{{0}, {1, 3}, {}}, "a planned corner spans several vertices", 1},
        {{{0}, {1}, {2}}, "two planned corners landed on one vertex", 2},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.reason);
        SmallMap s = small_map();
        const Dart darts[] = {s.a, s.b, s.c, s.d};
        CornerDartLists lists(3);
        for (std::size_t i = 0; i < 3; ++i) {
            for (std::size_t k : r.lists[i]) lists[i].push_back(darts[k]);
        }
        auto refused = place_planned_corners(s.model, vertices, lists);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().message(), std::string("the blend planned an inconsistent surgery: ") + r.reason);
        EXPECT_EQ(s.model.vertices().size(), r.added);
    }
}

// Where a moved end lands on an old pcurve of a cylinder of radius 2: the
// pcurve runs along u at v = 1 from u0 to u1.
struct MovedEnd {
    const char* name;
    double u0, u1;
    double angle;  // of the moved end about the axis
    double height;
    double fraction;  // expected; NaN for a refusal
};

TEST(BlendMovedEnds, FractionsAlongTheOldPcurve) {
    const FaceAttr face = FaceAttr::closed(Cylinder{Frame::world(), 2.0}, Dart(0), {});
    const double nan = std::nan("");
    const std::vector<MovedEnd> cases{
        {"inside", 0, kPi, kPi / 4, 1, 0.25},
        // The inversion gives u in [0, 2π); the pcurve lies a turn further.
        {"a period away", 2 * kPi, 3 * kPi, kPi / 2, 1, 0.5},
        {"below the start", kPi / 2, kPi, kPi / 4, 1, -0.5},
        {"beyond the end", 0, kPi / 2, 3 * kPi / 4, 1, 1.5},
        {"on a degenerate pcurve", kPi / 4, kPi / 4, kPi / 4, 1, 0},
        {"off the pcurve", 0, kPi, kPi / 4, 1.5, nan},
    };
    const EdgeKey edge(3, 1);
    for (const MovedEnd& c : cases) {
        SCOPED_TRACE(c.name);
        const TrimmedCurve2 pcurve{Line2{{c.u0, 1}, {1, 0}, 1}, {0, c.u1 - c.u0}};
        const Point at{2 * std::cos(c.angle), 2 * std::sin(c.angle), c.height};
        auto fraction = refit_moved_end(face, pcurve, edge, at);
        if (std::isnan(c.fraction)) {
            ASSERT_FALSE(fraction.has_value());
            EXPECT_EQ(fraction.error().message(),
                      "edge EdgeKey(3v1) is not supported: its moved end is not on its old pcurve");
        } else {
            ASSERT_TRUE(fraction.has_value()) << fraction.error().message();
            EXPECT_NEAR(*fraction, c.fraction, 1e-9);
        }
    }
}

// On the extrusion of a NURBS arc, whose wall is no plane: an edge whose
// ends stay where they were keeps its old pcurve; on a plane it gets the exact
// plane curve; a dart the face holds no pcurve for is refused.
TEST(BlendMovedEnds, CurvedAndPlanarFaces) {
    auto solid = testing::nurbs_extrusion();
    const Model& model = solid.model;
    std::size_t curved = 0;
    for (const auto& [key, face] : model.faces()) {
        for (const auto& [dart, pcurve] : face.pcurves) {
            const auto edge = model.edge_key_of_cell(model.topology().cell_representative(dart, Dim::One));
            ASSERT_TRUE(edge.has_value());
            auto moved = move_edge_ends(model, *edge, key, dart);
            ASSERT_TRUE(moved.has_value()) << moved.error().message();
            const TrimmedCurve curve = model.edge_trimmed_curve(*edge, dart);
            for (const double f : {0.0, 0.5, 1.0}) {
                const Point2 uv = moved->point_at_fraction(f);
                EXPECT_LT(face.surface.point_at(uv.x, uv.y)
                              .distance_to(curve.curve.point_at(curve.interval.start +
                                                                f * (curve.interval.end - curve.interval.start))),
                          1e-9);
            }
            if (face.surface.is<Plane>()) {
                EXPECT_EQ(*moved, *curve.to_plane_curve(face.surface.get_if<Plane>()->frame));
                continue;
            }
            const Dart partner = model.topology().alpha(Dim::Zero, dart);
            if (face.pcurves.contains(partner)) continue;
            ++curved;
            EXPECT_LT(std::abs(moved->interval.start - pcurve.interval.start), 1e-9);
            EXPECT_LT(std::abs(moved->interval.end - pcurve.interval.end), 1e-9);
            auto refused = move_edge_ends(model, *edge, key, partner);
            ASSERT_FALSE(refused.has_value());
            EXPECT_EQ(refused.error().message(), "edge " + edge->describe() +
                                                     " is not supported: it has no pcurve on a face its end moves on");
        }
    }
    EXPECT_GT(curved, 0u);
    for (const auto& [key, edge] : model.edges()) {
        EXPECT_EQ(edge_pcurve_uses(model, key).size(), 2u);
    }
}

}  // namespace surgery_steps_test
}  // namespace tolm
