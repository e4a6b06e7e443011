// Blend faces planned from a network, sections and treatments made by hand:
// one edge of a block given circular rails, closed at each end by one joint.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "builders/blend/blend_fixtures.h"
#include "special_values.h"
#include "tolm/builders/blend/plan.h"

namespace tolm {
namespace blend_plan_test {

// Holds what plan_blend_faces reads, as plain mutable data, so a test can take a valid set and
// spoil one part of it.
struct Inputs {
    testing::BlendSolid block = testing::blend_block(4, 4, 4);
    BlendNetwork network;
    std::vector<EdgeSection> sections;
    std::vector<VertexTreatment> treatments;
};

Point on_circle(double radius, double angle) { return {radius * std::cos(angle), radius * std::sin(angle), 0}; }

// The edge is the arc of radius 2 from angle e0 to e1, its rails the arcs of
// radius 1 and 3; the treatment at each end holds the two rail points at its
// angle and the joint between them.
Inputs inputs(double e0, double e1, double start, double end) {
    Inputs in;
    const Model& model = in.block.model;
    // The block supplies real keys, faces and darts, while the edge's curve is replaced below by
    // an arc that does not follow the block's edge.
    NetworkEdge edge = testing::network_edge_of(model, testing::edge_between(model, {0, 0, 0}, {4, 0, 0}));
    edge.has_ends = true;
    edge.start = 0;
    edge.end = 1;
    edge.curve = {Circle{Frame::world(), 2.0}, {e0, e1}};
    in.network.edges.push_back(edge);
    // The order matters: the edge's start 0 and end 1 are positions in this list, and the
    // treatments below are added in the same order.
    for (const Point& p : {Point{0, 0, 0}, Point{4, 0, 0}}) {
        NetworkVertex vertex;
        vertex.key = testing::vertex_near(model, p);
        vertex.point = p;
        in.network.vertices.push_back(vertex);
    }
    // The section's rails are whole circles without intervals; the plan has to trim them from the
    // points in the treatments.
    in.sections.push_back(EdgeSection{{Circle{Frame::world(), 1.0}, Circle{Frame::world(), 3.0}},
                                      SectionShape::CreaseRound{{0, 0, 0}, {0, 0, 1}, 1.0},
                                      Plane{},
                                      true});
    for (const auto& [angle, at_end] : {std::pair{start, false}, std::pair{end, true}}) {
        VertexTreatment t;
        // Point 0 is on the rail of radius 1 and point 1 on the rail of radius 3, so the joint
        // from 0 to 1 runs from rail 0 to rail 1 at both ends.
        t.points = {on_circle(1, angle), on_circle(3, angle)};
        t.add_joint(0, 1, straight_joint_curve(t.points[0], t.points[1]));
        // The blend end is closed by joint 0 taken forward, and the final pair names the points
        // where rails 0 and 1 stop.
        t.blend_ends.push_back(BlendEnd{{{0, false}}, 0, at_end, {0, 1}});
        in.treatments.push_back(std::move(t));
    }
    return in;
}

BlendResult<BlendPlan> plan_of(const Inputs& in) {
    BlendPlan plan;
    // The plan is filled through the last argument and the returned value carries the error, so
    // the two are joined here into one result.
    auto planned = plan_blend_faces(in.block.model, in.network, in.sections, in.treatments, plan);
    if (!planned) return std::unexpected(planned.error());
    return plan;
}

TEST(BlendPlanFaces, RailIntervalsRunForward) {
    struct Case {
        const char* name;
        double start, end;  // rail end angles
        Interval interval;
    };
    const std::vector<Case> cases{
        {"forward", 0.5, 2.0, {0.5, 2.0}},
        // The rail's own parameter of the end is −2.5: taken a turn on.
        {"across the angle of π", 3.0, -2.5, {3.0, 2 * kPi - 2.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The edge's arc is given the expected interval, while the rail points are placed at the
        // raw angles. In the second case −2.5 has to become 2π − 2.5, about 3.78, to lie after
        // 3.0.
        const Inputs in = inputs(c.interval.start, c.interval.end, c.start, c.end);
        auto plan = plan_of(in);
        ASSERT_TRUE(plan.has_value()) << plan.error().message();
        ASSERT_EQ(plan->rail_pairs.size(), 1u);
        for (const Rail& rail : plan->rail_pairs[0].rails) {
            EXPECT_NEAR(rail.curve.interval.start, c.interval.start, 1e-12);
            EXPECT_NEAR(rail.curve.interval.end, c.interval.end, 1e-12);
        }
        // Points are numbered treatment by treatment: 0 and 1 at the near end, 2 and 3 at the far
        // end. Rail 0 therefore joins 0 to 2, and rail 1 joins 1 to 3.
        EXPECT_EQ(plan->rail_pairs[0].rails[0].ends, RailEnds(RailEnds::Between{0, 2}));
        EXPECT_EQ(plan->rail_pairs[0].rails[1].ends, RailEnds(RailEnds::Between{1, 3}));
        EXPECT_EQ(plan->planned_vertices.size(), 4u);
        EXPECT_EQ(plan->planned_edges.size(), 2u);
        EXPECT_EQ(plan->treated_vertices.size(), 2u);
        // Along rail 0, over the far joint, back along rail 1, over the near
        // joint.
        ASSERT_EQ(plan->planned_faces.size(), 1u);
        const auto* cycle = plan->planned_faces[0].boundary.get_if<FaceBoundaryPlan::Cycle>();
        ASSERT_NE(cycle, nullptr);
        ASSERT_EQ(cycle->uses.size(), 4u);
        EXPECT_EQ(cycle->uses[0].edge, UsedEdge(UsedEdge::RailSide{0, 0}));
        // Joint 0 of the second treatment becomes planned edge 1, because the near joint has
        // already taken number 0.
        EXPECT_EQ(cycle->uses[1].edge, UsedEdge(UsedEdge::Planned{1}));
        EXPECT_EQ(cycle->uses[2].edge, UsedEdge(UsedEdge::RailSide{0, 1}));
        EXPECT_EQ(cycle->uses[3].edge, UsedEdge(UsedEdge::Planned{0}));
        const std::vector<bool> reversed{false, false, true, true};
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(cycle->uses[i].reversed, reversed[i]);
            // Each use must end in (u, v) where the next one starts, and the wrapped index also
            // compares the last with the first, so the boundary closes on the surface and not just
            // in space.
            EXPECT_LT(cycle->uses[i].pcurve.point_at_fraction(1).distance_to(
                          cycle->uses[(i + 1) % 4].pcurve.point_at_fraction(0)),
                      1e-9);
        }
    }
}

TEST(BlendPlanFaces, Refusals) {
    struct Case {
        const char* name;
        std::function<void(Inputs&)> edit;
        std::string message;
        std::size_t rail_pairs;  // planned before the refusal
    };
    const std::string overlap = "the blend does not fit along edge ";
    // "overlap" stands for a text that contains the edge's key, which is known once the inputs
    // exist. In the first case the rails would run from 2.5 back to 2.0 although the edge runs
    // forward. In the second they span an angle of 1e-5, which is refused with the same text.
    const std::vector<Case> cases{
        {"rail ends in the opposite order",
         [](Inputs& in) { in.treatments[0].points = {on_circle(1, 2.5), on_circle(3, 2.5)}; }, "overlap", 0},
        {"a rail shorter than the tolerance",
         [](Inputs& in) { in.treatments[1].points = {on_circle(1, 0.5 + 1e-5), on_circle(3, 0.5 + 1e-5)}; }, "overlap",
         0},
        {"an end that no treatment closes", [](Inputs& in) { in.treatments[1].blend_ends.clear(); },
         "the blend planned an inconsistent surgery: a selected edge has an end no treatment closed", 0},
        {"a joint on a face whose pcurve cannot be written",
         [](Inputs& in) {
             const NetworkEdge& edge = in.network.edges[0];
             // The joint is given a helix together with a face, so it needs a pcurve on that plane
             // face of the block, and a helix has none.
             in.treatments[0].joints[0].curve = {Helix::new_(Axis{{0, 0, 0}, {0, 0, 1}}, 1, 1), {0, 1}};
             in.treatments[0].joints[0].face = std::pair{edge.face0, edge.dart0};
         },
         "a blend pcurve could not be written", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same valid angles, so the refusal comes from its single edit.
        Inputs in = inputs(0.5, 2.0, 0.5, 2.0);
        c.edit(in);
        BlendPlan plan;
        // The planner is called directly here, since plan_of drops the plan on an error and the
        // checks below look at what was left in it.
        auto planned = plan_blend_faces(in.block.model, in.network, in.sections, in.treatments, plan);
        ASSERT_FALSE(planned.has_value());
        if (c.message == "overlap") {
            EXPECT_EQ(planned.error().message(),
                      overlap + in.network.edges[0].edge.describe() + ": the blends at its two ends overlap");
        } else {
            EXPECT_EQ(planned.error().message(), c.message);
        }
        EXPECT_EQ(plan.rail_pairs.size(), c.rail_pairs);
        EXPECT_TRUE(plan.planned_faces.empty());
    }
}

// A patch with no chain is a face with an empty cycle, after the blend face;
// its source is the treated vertex.
TEST(BlendPlanFaces, PatchesFollowTheBlendFaces) {
    Inputs in = inputs(0.5, 2.0, 0.5, 2.0);
    // The patch of the second treatment is added first on purpose of the order check: the faces
    // must still come out by treatment, vertex 0 before vertex 1.
    in.treatments[1].patches.push_back(Patch{Plane{}, {}});
    in.treatments[0].patches.push_back(Patch{Plane{}, {{0, true}}});
    auto plan = plan_of(in);
    ASSERT_TRUE(plan.has_value()) << plan.error().message();
    // One blend face comes from the single edge and one further face from each of the two patches.
    ASSERT_EQ(plan->planned_faces.size(), 3u);
    EXPECT_EQ(plan->planned_faces[0].sources, std::vector<EntityKey>{EntityKey(in.network.edges[0].edge)});
    const auto& first = std::get<FaceBoundaryPlan::Cycle>(plan->planned_faces[1].boundary.value).uses;
    ASSERT_EQ(first.size(), 1u);
    // The patch names joint 0 of its own treatment, taken backwards; in the plan that becomes
    // planned edge 0 with the reversed flag kept.
    EXPECT_EQ(first[0].edge, UsedEdge(UsedEdge::Planned{0}));
    EXPECT_TRUE(first[0].reversed);
    EXPECT_EQ(plan->planned_faces[1].sources, std::vector<EntityKey>{EntityKey(in.network.vertices[0].key)});
    EXPECT_TRUE(std::get<FaceBoundaryPlan::Cycle>(plan->planned_faces[2].boundary.value).uses.empty());
    EXPECT_EQ(plan->planned_faces[2].sources, std::vector<EntityKey>{EntityKey(in.network.vertices[1].key)});
}

}  // namespace blend_plan_test
}  // namespace tolm
