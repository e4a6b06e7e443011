// The settings and the nine budgets: the modelling defaults, the budgets of a
// relative and of an explicit policy, the operands' measured scale, and the
// pair settings rewritten from the budgets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "builders/boolean/contact_fixtures.h"
#include "builders/boolean/plate_fixture.h"
#include "model/fixtures.h"
#include "special_values.h"
#include "tolm/builders/boolean/contacts/kept_extents.h"
#include "tolm/builders/boolean/contacts/tolerances.h"
#include "tolm/builders/boolean/operand.h"
#include "tolm/builders/boolean/settings.h"
#include "tolm/model/model.h"

namespace tolm {
namespace {

BooleanTolerances explicit_budgets() { return {1e-6, 2e-6, 1e-10, 1e-8, 0.0, 1e-4, 0.03, 0.03, 1000}; }

TolerancePolicy relative(double base) { return {TolerancePolicy::Relative{base}}; }
TolerancePolicy explicit_policy(BooleanTolerances t) { return {TolerancePolicy::Explicit{t}}; }

TEST(BooleanSettingsTest, DefaultsAreTheModellingEntriesRecord) {
    const BooleanSettings s;
    ASSERT_TRUE(std::holds_alternative<TolerancePolicy::Relative>(s.tolerance_policy.value));
    EXPECT_EQ(std::get<TolerancePolicy::Relative>(s.tolerance_policy.value).base, 1e-9);
    EXPECT_EQ(s.intersection, IntersectionOptions{});
    EXPECT_EQ(s.intersection.fit_tolerance, 3.1622776601683795e-05);
    EXPECT_EQ(s.directions, 16u);
    EXPECT_EQ(s.reserved, 1);
    EXPECT_EQ(s.heal, 1);
}

TEST(BooleanSettingsTest, OperandIdsPrintTheTargetOrTheToolPosition) {
    EXPECT_EQ(OperandId::target().message(), "the target");
    EXPECT_EQ(OperandId::tool(2).message(), "tools[2]");
    EXPECT_EQ(OperandId::tool(0).message(), "tools[0]");
}

// The policy table: the budgets a policy and a scale give, or the refusal.
TEST(BooleanSettingsTest, PoliciesGiveTheirBudgetsOrAreRefused) {
    struct Case {
        const char* name;
        TolerancePolicy policy;
        double scale;
        std::optional<BooleanTolerances> expected;
    };
    BooleanTolerances zero_linear = explicit_budgets();
    zero_linear.linear = 0.0;
    BooleanTolerances negative_pad = explicit_budgets();
    negative_pad.box_pad = -1e-12;
    BooleanTolerances negative_zero_pad = explicit_budgets();
    negative_zero_pad.box_pad = -0.0;
    BooleanTolerances nan_contact = explicit_budgets();
    nan_contact.contact = kNaN;
    BooleanTolerances inf_pad = explicit_budgets();
    inf_pad.box_pad = kInf;
    const BooleanTolerances thousand{1e-9 * 1000, 1e-9 * 1000, 1e-10, 1e-8, 1e-9 * 1000, 1e-9 * 1000 * 100,
                                     1000 * 3.1622776601683795e-05, std::sqrt(1000 * (1e-9 * 1000)), 1000};
    const std::vector<Case> cases = {
        {"relative, scale 1000", relative(1e-9), 1000, thousand},
        {"relative base 0", relative(0.0), 1000, std::nullopt},
        {"relative base -1", relative(-1.0), 1000, std::nullopt},
        {"relative base NaN", relative(kNaN), 1000, std::nullopt},
        {"relative base inf", relative(kInf), 1000, std::nullopt},
        {"scale 0", relative(1e-9), 0.0, std::nullopt},
        {"scale NaN", relative(1e-9), kNaN, std::nullopt},
        {"scale inf", relative(1e-9), kInf, std::nullopt},
        {"explicit with box_pad 0", explicit_policy(explicit_budgets()), 1000, explicit_budgets()},
        {"explicit ignores its scale", explicit_policy(explicit_budgets()), 0.5, explicit_budgets()},
        {"explicit box_pad -0", explicit_policy(negative_zero_pad), 1, negative_zero_pad},
        {"explicit still needs a scale", explicit_policy(explicit_budgets()), -1, std::nullopt},
        {"explicit linear 0", explicit_policy(zero_linear), 1000, std::nullopt},
        {"explicit negative box_pad", explicit_policy(negative_pad), 1000, std::nullopt},
        {"explicit infinite box_pad", explicit_policy(inf_pad), 1000, std::nullopt},
        {"explicit NaN contact", explicit_policy(nan_contact), 1000, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = BooleanTolerances::from_policy(c.policy, c.scale);
        if (c.expected) {
            ASSERT_TRUE(t.has_value()) << t.error().to_string();
            EXPECT_EQ(*t, *c.expected);
        } else {
            ASSERT_FALSE(t.has_value());
            EXPECT_EQ(t.error().to_string(), "Boolean tolerance policy contains an invalid or non-finite budget");
        }
    }
    // The listed figures of a diagonal of 1000 under the default base.
    const BooleanTolerances t = *BooleanTolerances::from_policy(relative(1e-9), 1000);
    EXPECT_DOUBLE_EQ(t.linear, 1e-6);
    EXPECT_DOUBLE_EQ(t.probe_clearance, 1e-4);
    EXPECT_DOUBLE_EQ(t.contact, t.coarse_linear);
}

BooleanOperand operand_of(const Model& model, EntityKey key) { return *build_boolean_operand(model, key); }

// The measured scale table: operands and the scale or the refusal.
TEST(BooleanSettingsTest, OperandsAreMeasuredFromVerticesEdgesAndFaceBoxes) {
    // A block whose diagonal is 1000: its planes add no corners.
    BuiltSolid box = testing::block({0, 0, 0}, 360, 480, 800);
    const std::vector<BooleanOperand> block_operand = {operand_of(box.model, EntityKey(box.solid))};
    auto scale = operands_scale(box.model, block_operand);
    ASSERT_TRUE(scale.has_value());
    EXPECT_EQ(*scale, 1000.0);
    auto budgets = boolean_tolerances_from_operands(box.model, block_operand, BooleanSettings{});
    ASSERT_TRUE(budgets.has_value());
    EXPECT_EQ(*budgets, *BooleanTolerances::from_policy(relative(1e-9), 1000));

    // A sphere adds the corners of its whole sphere's box.
    BuiltSolid ball = testing::sphere({0, 0, 0}, 1);
    auto ball_scale = operands_scale(ball.model, std::vector{operand_of(ball.model, EntityKey(ball.solid))});
    ASSERT_TRUE(ball_scale.has_value());
    EXPECT_GE(*ball_scale, 2 * std::sqrt(3.0) - 1e-12);

    testing::RegisteredWire wire = testing::registered_wire({{1, 2, 3}, {4, 6, 3}}, false);
    const VertexKey v = (*wire.model.vertices().begin()).first;
    // One vertex alone: all points coincide, scale 1, linear = base.
    const std::vector<BooleanOperand> point = {BooleanOperand{{v}, {}, {}}};
    EXPECT_EQ(*operands_scale(wire.model, point), 1.0);
    EXPECT_EQ(boolean_tolerances_from_operands(wire.model, point, BooleanSettings{})->linear, 1e-9);
    // The edge's control points span its segment.
    EXPECT_EQ(*operands_scale(wire.model, std::vector{operand_of(wire.model, EntityKey(wire.edges[0]))}), 5.0);
    // Nothing to measure.
    auto empty = operands_scale(wire.model, std::vector{BooleanOperand{}});
    ASSERT_FALSE(empty.has_value());
    EXPECT_TRUE(empty.error().is<BooleanError::InvalidTolerancePolicy>());
    EXPECT_FALSE(operands_scale(wire.model, std::span<const BooleanOperand>{}).has_value());
}

// A driver's kept boxes measure each operand as a fresh pass does, whatever
// it measured before: the same operand, another one, a part of one without
// the entities that gave its far bounds, and the whole again.
TEST(BooleanSettingsTest, KeptOperandBoxesMeasureAsAFreshPass) {
    testing::OperandPair pair =
        testing::operand_pair(testing::block({0, 0, 0}, 360, 480, 800), testing::block({1000, 0, 0}, 3, 4, 12));
    const Model& model = pair.model;
    const auto [first, second] = testing::pair_solids(model);
    const BooleanOperand a = operand_of(model, EntityKey(first)), b = operand_of(model, EntityKey(second));
    // The first block's face on z = 0, with its edges and vertices: the top
    // corners that bounded the whole block are not among them.
    std::optional<BooleanOperand> bottom;
    for (FaceKey f : a.faces) {
        BooleanOperand face = operand_of(model, EntityKey(f));
        bool flat = true;
        for (VertexKey v : face.vertices) flat = flat && model.vertices().get(v)->point.z == 0.0;
        if (flat) bottom = std::move(face);
    }
    ASSERT_TRUE(bottom.has_value());
    const std::vector<std::vector<BooleanOperand>> turns = {{a}, {a}, {b}, {a, b}, {*bottom}, {a}, {*bottom, b}, {b, a}};
    KeptExtents kept;
    for (std::size_t k = 0; k < turns.size(); ++k) {
        SCOPED_TRACE(k);
        const auto fresh = operands_scale(model, turns[k]);
        const auto measured = operands_scale(model, turns[k], &kept);
        ASSERT_TRUE(fresh.has_value());
        ASSERT_TRUE(measured.has_value());
        EXPECT_EQ(*measured, *fresh);
    }
    EXPECT_EQ(*operands_scale(model, std::vector{*bottom}), 600.0);
}

// A box whose entities another box took over in between is not taken as it
// stood: an entity the other box counted may have moved since.
TEST(BooleanSettingsTest, KeptOperandBoxesFollowAPointMovedWhileAnotherBoxCountedIt) {
    testing::OperandPair pair =
        testing::operand_pair(testing::block({0, 0, 0}, 360, 480, 800), testing::block({1000, 0, 0}, 3, 4, 12));
    Model& model = pair.model;
    model.begin_transaction();
    const BooleanOperand a = operand_of(model, EntityKey(testing::pair_solids(model).first));
    // A face of the block without the block's first vertex, so that the
    // block's box is still the one that vertex finds.
    std::optional<BooleanOperand> side;
    for (FaceKey f : a.faces) {
        BooleanOperand face = operand_of(model, EntityKey(f));
        if (std::find(face.vertices.begin(), face.vertices.end(), a.vertices.front()) == face.vertices.end())
            side = std::move(face);
    }
    ASSERT_TRUE(side.has_value());
    KeptExtents kept;
    kept.forget_changes(model);
    for (const BooleanOperand& turn : {a, *side}) ASSERT_TRUE(operands_scale(model, std::vector{turn}, &kept));
    *model.vertex_point_mut(side->vertices.front()) = {-5000, -5000, -5000};
    kept.forget_changes(model);
    const auto fresh = operands_scale(model, std::vector{a});
    ASSERT_TRUE(fresh.has_value());
    EXPECT_GT(*fresh, 5000.0);
    EXPECT_EQ(operands_scale(model, std::vector{a}, &kept), fresh);
}

// Records read from a file can hold what no builder makes.
TEST(BooleanSettingsTest, RecordsThatCannotBeMeasuredAreRefused) {
    const std::string policy_text = "Boolean tolerance policy contains an invalid or non-finite budget";
    {
        // Finite coordinates whose squared diagonal overflows.
        testing::RegisteredWire wire = testing::registered_wire({{0, 0, 0}, {1, 0, 0}}, false);
        std::vector<VertexKey> keys;
        for (const auto& [k, _] : wire.model.vertices()) keys.push_back(k);
        *wire.model.vertex_point_mut(keys[0]) = {-1e200, 0, 0};
        *wire.model.vertex_point_mut(keys[1]) = {1e200, 0, 0};
        auto t = boolean_tolerances_from_operands(wire.model, std::vector{BooleanOperand{keys, {}, {}}}, {});
        ASSERT_FALSE(t.has_value());
        EXPECT_EQ(t.error().to_string(), policy_text);
    }
    {
        // A NURBS edge with a zero weight: its divided control point is not finite.
        testing::RegisteredWire wire = testing::registered_wire({{0, 0, 0}, {1, 0, 0}}, false);
        auto nurbs = NurbsCurve::try_new(2, {{0, 0, 0, 1}, {0.5, 1, 0, 0}, {1, 0, 0, 1}},
                                         *KnotVector::try_new({0, 0, 0, 1, 1, 1}));
        ASSERT_TRUE(nurbs.has_value());
        *wire.model.edge_curve_mut(wire.edges[0]) = Curve(*nurbs);
        auto t = boolean_tolerances_from_operands(wire.model, std::vector{BooleanOperand{{}, {wire.edges[0]}, {}}}, {});
        ASSERT_FALSE(t.has_value());
        EXPECT_EQ(t.error().to_string(), policy_text);
    }
    {
        // A helix has no NURBS form.
        testing::RegisteredWire wire = testing::registered_wire({{0, 0, 0}, {1, 0, 0}}, false);
        *wire.model.edge_curve_mut(wire.edges[0]) = Curve(Helix::new_(Axis{{0, 0, 0}, {0, 0, 1}}, 1.0, 0.5));
        auto t = boolean_tolerances_from_operands(wire.model, std::vector{BooleanOperand{{}, {wire.edges[0]}, {}}}, {});
        ASSERT_FALSE(t.has_value());
        EXPECT_EQ(t.error().to_string(), "Boolean contact-curve construction failed");
    }
}

TEST(BooleanSettingsTest, PairSettingsTakeTheBudgetsAndKeepTheRest) {
    BooleanSettings s;
    s.intersection.max_depth = 7;
    s.directions = 4;
    s.heal = 0;
    const BooleanTolerances t = explicit_budgets();
    const BooleanSettings r = s.with_explicit(t);
    EXPECT_EQ(r.tolerance_policy, explicit_policy(t));
    EXPECT_EQ(r.intersection.distance_tolerance, t.linear);
    EXPECT_EQ(r.intersection.on_surface_tolerance, t.secondary_linear);
    EXPECT_EQ(r.intersection.fit_tolerance, t.coarse_linear);
    EXPECT_EQ(r.intersection.parameter_tolerance, t.parametric);
    EXPECT_EQ(r.intersection.angle_tolerance, t.angular);
    EXPECT_EQ(r.intersection.box_margin, t.box_pad);
    EXPECT_EQ(r.intersection.max_depth, 7u);
    EXPECT_EQ(r.directions, 4u);
    EXPECT_EQ(r.heal, 0);
    // Measured again under the rewritten policy, any scale gives the same budgets.
    EXPECT_EQ(*BooleanTolerances::from_policy(r.tolerance_policy, 3.0), t);
}

}  // namespace
}  // namespace tolm
