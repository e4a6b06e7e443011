// Split plans: identity plans from an operand, plans from edge and face
// splits, deep copies, repeats and refinement after a later split.
#include <gtest/gtest.h>

#include <vector>

#include "tolm/builders/boolean/operand.h"
#include "tolm/builders/boolean/split_plan.h"

namespace tolm {
namespace {

// The plans only store and compare keys, so these are made up directly, with no model behind them.
const VertexKey v1(1, 1), v2(2, 1);
const EdgeKey e1(1, 1), e2(2, 1), e3(3, 1), e9(9, 1);
const FaceKey f1(1, 1), f2(2, 1), f3(3, 1);

TEST(SplitPlanTest, BuildsIdentityEntriesUnlessTheSplitsHoldTheKey) {
    struct Case {
        const char* name;
        BooleanOperand operand;
        EdgeSplits edges;
        FaceSplits faces;
        SplitPlan expected;
    };
    // Operand and plan both list vertices, edges and faces in that order. A split replaces the
    // identity entry of its key, a repeated key gives one entry, and the split of e9 is dropped
    // because the operand lacks it.
    const std::vector<Case> cases = {
        {"a single vertex", {{v1}, {}, {}}, {}, {}, {{{v1, {v1}}}, {}, {}}},
        {"a repeated vertex", {{v1, v2, v1}, {}, {}}, {}, {}, {{{v1, {v1}}, {v2, {v2}}}, {}, {}}},
        {"empty splits", {{}, {e1, e2}, {f1}}, {}, {}, {{}, {{e1, {e1}}, {e2, {e2}}}, {{f1, {f1}}}}},
        {"splits of the operand's keys",
         {{}, {e1, e2}, {f1}},
         {{e1, {e1, e3}}},
         {{f1, {f1, f3}}},
         {{}, {{e1, {e1, e3}}, {e2, {e2}}}, {{f1, {f1, f3}}}}},
        {"a split of a key the operand does not have", {{}, {e1}, {}}, {{e9, {e9, e3}}}, {}, {{}, {{e1, {e1}}}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(build_split_plan(c.operand, c.edges, c.faces), c.expected);
    }
}

TEST(SplitPlanTest, RefinementExpandsEachPieceInPlace) {
    SplitPlan stored = build_split_plan({{v1}, {e1}, {f1}}, {{e1, {e1, e2}}}, {{f1, {f1, f2}}});
    // The copy is taken before any refinement and compared again at the end, which would show
    // storage shared with the refined plan.
    const SplitPlan before = stored.clone();
    // An identity fresh plan changes nothing.
    stored.refine(build_split_plan({{v1}, {e1, e2}, {f1, f2}}, {}, {}));
    EXPECT_EQ(stored, before);
    // e2 splits into [e2, e3]; e1 is not in the fresh plan and stays.
    SplitPlan fresh;
    // Refinement looks up the pieces in each stored list, not the key the list belongs to: e2 is
    // found inside the entry of e1.
    fresh.edges = {{e2, {e2, e3}}};
    fresh.faces = {{f1, {f1, f3}}};
    fresh.vertices = {{v1, {v2}}};
    stored.refine(fresh);
    EXPECT_EQ(stored.edges.at(e1), (std::vector{e1, e2, e3}));
    // The new piece f3 goes in right after f1, ahead of f2, so the order of the pieces is kept.
    EXPECT_EQ(stored.faces.at(f1), (std::vector{f1, f3, f2}));
    // The fresh plan maps v1 to v2, yet the stored vertex entry stays: refinement changes only
    // edges and faces.
    EXPECT_EQ(stored.vertices.at(v1), std::vector{v1});
    // The copy is deep.
    EXPECT_EQ(before.edges.at(e1), (std::vector{e1, e2}));
}

TEST(SplitPlanTest, RepeatedGivesCopiesAndThePlanLast) {
    const SplitPlan plan = build_split_plan({{v1}, {e1}, {}}, {}, {});
    // A count of zero gives an empty list, even though a plan was handed over.
    EXPECT_TRUE(SplitPlan::repeated(plan.clone(), 0).empty());
    const auto one = SplitPlan::repeated(plan.clone(), 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], plan);
    const auto three = SplitPlan::repeated(plan.clone(), 3);
    ASSERT_EQ(three.size(), 3u);
    for (const SplitPlan& p : three) EXPECT_EQ(p, plan);
    EXPECT_TRUE(SplitPlan::new_().edges.empty());
}

}  // namespace
}  // namespace tolm
