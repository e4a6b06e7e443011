// The class of a piece too thin for an interior probe from points of its own
// edges: the points inside or outside the operand decide, a point on one of
// its faces decides nothing, and points that disagree leave the class open.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "builders/boolean/contact_stage.h"
#include "tolm/builders/boolean/contacts/tolerances.h"
#include "tolm/builders/boolean/operand.h"
#include "tolm/builders/boolean/solid/classifier.h"
#include "tolm/builders/boolean/solid/edge_probes.h"
#include "tolm/builders/boolean/split_plan.h"
#include "tolm/model/model.h"

namespace tolm {
namespace {

TEST(EdgeProbesTest, PointsOffTheOperandDecideAndPointsOnItDoNot) {
    BuiltSolid block = testing::block({0, 0, 0}, 2, 2, 2);
    const BooleanOperand operand = *build_boolean_operand(block.model, EntityKey(block.solid));
    BooleanSettings settings;
    const std::vector<BooleanOperand> operands{operand};
    const BooleanTolerances tolerances = *boolean_tolerances_from_operands(block.model, operands, settings);
    auto classifier = build_operand_classifier(block.model, build_split_plan(operand, {}, {}), tolerances, settings);
    ASSERT_TRUE(classifier.has_value());

    const Vector up{0, 0, 1};
    const FaceProbe inside{{1, 1, 1}, up}, outside{{1, 1, 3}, up}, on_top{{1, 1, 2}, up};
    // A point a few tolerances inside, as the middle of a sliver's edge lies.
    const FaceProbe just_inside{{1, 1, 2 - 20 * tolerances.linear}, up};
    struct Case {
        std::string name;
        std::vector<FaceProbe> probes;
        std::optional<FaceClass> expected;
    };
    const Case table[] = {
        {"inside", {inside}, FaceClass::Inside},
        {"outside", {outside}, FaceClass::Outside},
        {"a few tolerances inside", {just_inside}, FaceClass::Inside},
        {"on a face, then inside", {on_top, inside}, FaceClass::Inside},
        {"on a face only", {on_top}, std::nullopt},
        {"inside and outside", {inside, outside}, std::nullopt},
        {"none", {}, std::nullopt},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(class_from_edge_probes(c.probes, FaceKey::null(), *classifier), c.expected);
    }
}

}  // namespace
}  // namespace tolm
