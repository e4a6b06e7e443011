/*
 * Tests the Boolean entry that takes a target handle and a set of tool handles and returns either
 * a new handle or an error text. Every block is built in a model of its own, so a tool is foreign
 * to the target unless the target itself is passed again. The tests cover stale handles, repeated
 * operands, the import of foreign solids and the refusals of the Boolean itself. Revision numbers
 * and store sizes show how much was done to the result and that the inputs stayed as they were.
 */
#include "tolm/modeling/booleans.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tolm/builders/extrude/extrude.h"
#include "tolm/geometry/dim3/frame.h"
#include "tolm/model/views/solid.h"

namespace tolm {
namespace {

// Each call builds a new model and moves it into the handle, so two blocks never start out in the
// same model.
SolidHandle block_handle(Point corner, double x, double y, double z) {
    auto built = block_in_new_model(*Frame::try_new(corner, {1, 0, 0}, {0, 1, 0}), x, y, z);
    if (!built) ADD_FAILURE() << built.error().to_string();
    auto handle = SolidHandle::from_model(std::move(built->model), built->solid);
    if (!handle) ADD_FAILURE() << handle.error().to_string();
    return std::move(*handle);
}

// The list may be empty or hold the same handle several times; the tests below use both.
Tools<SolidHandle> many(std::vector<SolidHandle> handles) {
    return Tools<SolidHandle>{Tools<SolidHandle>::Many{std::move(handles)}};
}

// A handle whose key its dart no longer leads to.
SolidHandle stale(SolidHandle handle) {
    // Keeps the index and raises only the version, so the key no longer matches the registered
    // solid. The handle is taken by value, so the caller's own stays usable.
    handle.key = SolidKey(handle.key.index(), handle.key.version() + 1);
    return handle;
}

TEST(BooleanOfSolidHandles, TheSettingsAreTheFixedOnesOfTheModelingEntries) {
    const BooleanSettings settings = modeling_boolean_settings();
    EXPECT_EQ(settings.tolerance_policy, TolerancePolicy{TolerancePolicy::Relative{1e-9}});
    EXPECT_EQ(settings.intersection, IntersectionOptions{});
    EXPECT_EQ(settings.directions, 16u);
    EXPECT_EQ(settings.reserved, 1u);
    EXPECT_EQ(settings.heal, 1u);
}

TEST(BooleanOfSolidHandles, AStaleTargetIsReportedBeforeAnyToolAndOnlyTheFirstStaleTool) {
    const SolidHandle a = block_handle({0, 0, 0}, 2, 2, 2);
    const SolidHandle b = block_handle({1, 1, 1}, 2, 2, 2);
    const SolidHandle c = block_handle({-1, 0, 0}, 2, 2, 2);
    // Built from the raised keys themselves, so the expected texts do not depend on which key a
    // new block gets.
    const std::string target_text = "missing solid for " + stale(a).key.describe();
    const std::string first_tool_text = "missing solid for " + stale(c).key.describe();
    struct Case {
        const char* name;
        SolidHandle target;
        std::vector<SolidHandle> tools;
        std::string text;
    };
    // The target is checked even when there is no tool to combine it with. In the last case the
    // tools run live, stale, stale, and the error is a single text, not one for each stale tool.
    const Case cases[] = {
        {"stale target, stale tool", stale(a), {stale(b)}, target_text},
        {"stale target, no tools", stale(a), {}, target_text},
        {"second and third tools stale", a, {b, stale(c), stale(b)}, first_tool_text},
    };
    for (const Case& k : cases) {
        auto result = boolean_of_solid_handles(k.target, many(k.tools), BooleanOp::Fuse);
        // Stops the test on success, because error() may not be read from a result that holds a
        // value.
        ASSERT_FALSE(result.has_value()) << k.name;
        EXPECT_EQ(result.error(), k.text) << k.name;
    }
}

TEST(BooleanOfSolidHandles, ASingleOperandKeepsTheTargetKeyOneRevisionOn) {
    const SolidHandle a = block_handle({0, 0, 0}, 1, 1, 1);
    const std::uint64_t revision = a.model->revision();
    // No tool, the target as the One form, and the target twice as the Many form: with repeats
    // dropped, each set leaves the target as the only operand, and intersecting it with itself
    // changes nothing.
    const std::vector<Tools<SolidHandle>> tool_sets = {
        many({}), Tools<SolidHandle>{Tools<SolidHandle>::One{a}}, many({a, a})};
    for (const auto& tools : tool_sets) {
        auto result = boolean_of_solid_handles(a, tools, BooleanOp::Intersect);
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(result->key, a.key);
        // One revision on, against two in the next test, where a second solid really takes part.
        EXPECT_EQ(result->model->revision(), revision + 1);
        // The result has a model of its own; the target's model is not edited in place.
        EXPECT_FALSE(result->model == a.model);
        // Nothing was copied in: the stores are those of the target's model.
        EXPECT_EQ(result->model->topology().dart_count(), a.model->topology().dart_count());
        EXPECT_EQ(result->model->faces().size(), a.model->faces().size());
    }
}

TEST(BooleanOfSolidHandles, AForeignToolGivenTwiceIsImportedOnceAndARealBooleanIsTwoRevisionsOn) {
    const SolidHandle a = block_handle({0, 0, 0}, 2, 2, 2);
    const SolidHandle b = block_handle({1, 1, 1}, 2, 2, 2);
    auto once = boolean_of_solid_handles(a, many({b}), BooleanOp::Cut);
    ASSERT_TRUE(once.has_value()) << once.error();
    auto thrice = boolean_of_solid_handles(a, many({b, b, b}), BooleanOp::Cut);
    ASSERT_TRUE(thrice.has_value()) << thrice.error();
    // Copied once per position, the copies would lie on each other as three
    // distinct operands; imported once, every store ends as with one tool.
    EXPECT_EQ(thrice->model->topology().dart_count(), once->model->topology().dart_count());
    EXPECT_EQ(thrice->model->faces().size(), once->model->faces().size());
    EXPECT_EQ(thrice->model->solids().size(), once->model->solids().size());
    EXPECT_EQ(thrice->key, once->key);
    EXPECT_EQ(once->model->revision(), a.model->revision() + 2);
    // The tool takes the cube from (1, 1, 1) to (2, 2, 2) out of one corner of the target. Three
    // faces stay whole, three lose a corner square and the notch adds three, so 3 + 3 + 3 = 9.
    EXPECT_EQ(Solid(&once->model.model(), once->key).faces().size(), 9u);
    // The inputs are untouched.
    EXPECT_EQ(a.model->revision(), 1u);
    EXPECT_EQ(Solid(&a.model.model(), a.key).faces().size(), 6u);
}

TEST(BooleanOfSolidHandles, ARefusalOfTheDriverIsItsText) {
    const SolidHandle a = block_handle({0, 0, 0}, 1, 1, 1);
    const SolidHandle far = block_handle({5, 0, 0}, 1, 1, 1);
    struct Case {
        BooleanOp op;
        std::vector<SolidHandle> tools;
        const char* text;
    };
    // The target spans x from 0 to 1 and the far block from 5 to 6, so intersecting leaves nothing
    // and fusing leaves two pieces. In the cut the far block removes nothing, but the target,
    // given as its own tool, removes everything.
    const Case cases[] = {
        {BooleanOp::Intersect, {far}, "regularized Boolean result is empty"},
        {BooleanOp::Fuse, {far}, "regularized Boolean result has 2 disconnected solids"},
        {BooleanOp::Cut, {far, a}, "regularized Boolean result is empty"},
    };
    for (const Case& k : cases) {
        auto result = boolean_of_solid_handles(a, many(k.tools), k.op);
        ASSERT_FALSE(result.has_value());
        // Compares the whole text, so a prefix added on the way out would fail here.
        EXPECT_EQ(result.error(), k.text);
    }
}

}  // namespace
}  // namespace tolm
