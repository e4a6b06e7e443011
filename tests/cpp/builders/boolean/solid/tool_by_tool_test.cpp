// The solid boolean one tool at a time: a step that leaves several solids is
// taken again after the others, an empty step ends a cut or a common part,
// several solids from the last tool are the answer, and a step that fails
// twice gives no answer at all (the caller then keeps its own refusal).
#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <optional>
#include <vector>

#include "builders/boolean/contact_fixtures.h"
#include "shape_check.h"
#include "tolm/builders/boolean/solid/tool_by_tool.h"
#include "tolm/measure/mass.h"
#include "tolm/model/copy.h"
#include "tolm/model/model.h"
#include "tolm/model/views/solid.h"

namespace tolm {
namespace {

// Blocks (corner, then sizes) scaled by k, copied into the first one's model.
struct BlockScene {
    Model model;
    // The keys stand in the order of the block list, so entry 0 is the target and the rest are the
    // tools.
    std::vector<SolidKey> solids;
};

BlockScene block_scene(std::initializer_list<std::array<double, 6>> list, double k) {
    std::vector<BuiltSolid> built;
    for (const auto& b : list)
        built.push_back(testing::block({k * b[0], k * b[1], k * b[2]}, k * b[3], k * b[4], k * b[5]));
    // The first block's model is taken over whole, so its solid keeps its key; the others are
    // copied in and get keys of this model.
    BlockScene s{std::move(built[0].model), {built[0].solid}};
    s.model.begin_transaction();
    for (std::size_t i = 1; i < built.size(); ++i) {
        const Solid solid{&built[i].model, built[i].solid};
        // The copy hands back a dart, and the new solid's key is read from it, since the key in
        // the source model means nothing here.
        const Dart dart = copy_solid_into(s.model, solid, built[i].model.solids().get(built[i].solid)->outer_shell);
        s.solids.push_back(*s.model.solid_key_at_dart(dart));
    }
    testing::commit_or_throw(s.model);
    return s;
}

TEST(ToolByToolBooleanTest, StepsTakenAgainAfterTheOthers) {
    // Empty and Disconnected are errors that carry a definite answer; NoAnswer is an error that
    // carries none.
    enum class Outcome { Solid, Empty, Disconnected, NoAnswer };
    struct Case {
        const char* name;
        BooleanOp op;
        std::vector<std::array<double, 6>> blocks;  // the target, then the tools
        Outcome outcome;
        // The first fuse shows the sum: two unit blocks and a bar of 2 x 0.5 x 0.5 make 2.5, less
        // two overlaps of 0.5 x 0.5 x 0.5, which gives 2.25.
        double volume;  // of the solid, at k = 1
        // Only the fuse with a block standing at x = 5 uses this: the other two blocks overlap, so
        // two solids remain.
        std::uint64_t solids;  // of a disconnected answer
    } cases[] = {
        // The first tool stands apart until the second joins it to the target.
        {"fuse joined by a later tool", BooleanOp::Fuse,
         {{0, 0, 0, 1, 1, 1}, {2, 0, 0, 1, 1, 1}, {0.5, 0.25, 0.25, 2, 0.5, 0.5}}, Outcome::Solid, 2.25, 0},
        {"fuse whose last tool stands apart", BooleanOp::Fuse,
         {{0, 0, 0, 1, 1, 1}, {5, 0, 0, 1, 1, 1}, {0.5, 0.5, 0.5, 1, 1, 1}}, Outcome::Disconnected, 0, 2},
        {"cut of the target's piece that the first tool leaves", BooleanOp::Cut,
         {{0, 0, 0, 3, 1, 1}, {1, -1, -1, 0.5, 3, 3}, {1.4, -1, -1, 2, 3, 3}}, Outcome::Solid, 1, 0},
        {"cut into three pieces", BooleanOp::Cut,
         {{0, 0, 0, 3, 1, 1}, {0.9, -1, -1, 0.2, 3, 3}, {1.9, -1, -1, 0.2, 3, 3}}, Outcome::NoAnswer, 0, 0},
        {"cut of a target inside the first tool", BooleanOp::Cut,
         {{0, 0, 0, 1, 1, 1}, {-1, -1, -1, 3, 3, 3}, {0.5, 0.5, 0.5, 1, 1, 1}}, Outcome::Empty, 0, 0},
        {"common part with a tool apart", BooleanOp::Intersect,
         {{0, 0, 0, 1, 1, 1}, {5, 0, 0, 1, 1, 1}, {0.5, 0.5, 0.5, 1, 1, 1}}, Outcome::Empty, 0, 0},
        {"common part of three", BooleanOp::Intersect,
         {{0, 0, 0, 1, 1, 1}, {0.5, 0, 0, 1, 1, 1}, {0, 0.5, 0.5, 1, 1, 1}}, Outcome::Solid, 0.125, 0},
    };
    // In the cut that leaves one solid, the first tool leaves x from 0 to 1 and from 1.5 to 3, and
    // the second, covering 1.4 to 3.4, removes the farther piece. In the cut into three, either
    // tool alone already leaves two pieces, so taking a step again later does not help and no
    // answer comes out.
    for (double k : {1e-3, 1.0, 1e4}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << " at " << k);
            std::vector<std::array<double, 6>> blocks = c.blocks;
            // Each case lists exactly three blocks, one target and two tools, so the three indices
            // are in range.
            BlockScene s = block_scene({blocks[0], blocks[1], blocks[2]}, k);
            const std::vector<SolidKey> tools(s.solids.begin() + 1, s.solids.end());
            auto result = boolean_solids_tool_by_tool(s.model, s.solids[0], tools, c.op, BooleanSettings{});
            // The call must leave no transaction open, whichever way it ends, so this is checked
            // before the outcomes part.
            EXPECT_EQ(s.model.transaction(), nullptr);
            switch (c.outcome) {
            case Outcome::Solid: {
                ASSERT_TRUE(result.has_value());
                auto props = solid_mass_properties(Solid{&s.model, *result});
                ASSERT_TRUE(props.has_value());
                // The allowed error grows with the cube of the scale, as the volume does; a fixed
                // one would be meaningless at 1e-3 and too strict at 1e4.
                EXPECT_NEAR(props->amount, c.volume * k * k * k, 1e-9 * k * k * k);
                // The target and both tools are used up, so the result is the only solid left in
                // the model.
                EXPECT_EQ(s.model.solids().size(), 1u);
                EXPECT_TRUE(testing::check_shape(s.model));
                break;
            }
            case Outcome::Empty:
                ASSERT_FALSE(result.has_value());
                // The error's answer is optional, so it is checked before its kind is read.
                ASSERT_TRUE(result.error().answer.has_value());
                EXPECT_TRUE(result.error().answer->is<BooleanError::EmptyResult>());
                break;
            case Outcome::Disconnected: {
                ASSERT_FALSE(result.has_value());
                ASSERT_TRUE(result.error().answer.has_value());
                const auto* several = result.error().answer->get_if<BooleanError::DisconnectedResult>();
                ASSERT_NE(several, nullptr);
                EXPECT_EQ(several->solids, c.solids);
                break;
            }
            case Outcome::NoAnswer:
                ASSERT_FALSE(result.has_value());
                // An empty answer tells the caller that this route settled nothing, unlike an
                // empty or disconnected result, which is a finding.
                EXPECT_FALSE(result.error().answer.has_value());
                break;
            }
        }
    }
}

TEST(ToolByToolBooleanTest, RepeatsAndTheTargetAmongTheToolsAreOneStep) {
    BlockScene s = block_scene({{0, 0, 0, 1, 1, 1}, {0.5, 0, 0, 1, 1, 1}}, 1.0);
    const SolidKey target = s.solids[0], tool = s.solids[1];
    // The repeated tool counts once and the target not at all, so one distinct tool is left.
    EXPECT_FALSE(has_several_distinct_tools(target, std::vector<SolidKey>{tool, target, tool}));
    // A null key still counts as a tool different from the first, so this list has two.
    EXPECT_TRUE(has_several_distinct_tools(target, std::vector<SolidKey>{tool, SolidKey::null()}));
    auto result = boolean_solids_tool_by_tool(s.model, target, std::vector<SolidKey>{tool, target, tool},
                                              BooleanOp::Fuse, BooleanSettings{});
    ASSERT_TRUE(result.has_value());
    auto props = solid_mass_properties(Solid{&s.model, *result});
    ASSERT_TRUE(props.has_value());
    // The blocks cover x from 0 to 1 and from 0.5 to 1.5, so their union is 1.5 long with a unit
    // cross-section.
    EXPECT_NEAR(props->amount, 1.5, 1e-9);
    EXPECT_TRUE(testing::check_shape(s.model));
}

TEST(ToolByToolBooleanTest, OperandFaultsAndAnswersAreNotRetried) {
    // An empty or disconnected result already answers the question, so another attempt is
    // pointless. An open intersection loop is a failure of the computation, which may not occur
    // when the tools come singly.
    EXPECT_FALSE(may_succeed_tool_by_tool(BooleanError::EmptyResult{}));
    EXPECT_FALSE(may_succeed_tool_by_tool(BooleanError::DisconnectedResult{3}));
    EXPECT_TRUE(may_succeed_tool_by_tool(BooleanError::OpenIntersectionLoop{3, Point(0, 0, 0)}));
}

}  // namespace
}  // namespace tolm
