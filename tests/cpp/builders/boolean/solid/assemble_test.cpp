// Assembly of a boolean's kept pieces on solids that no pair crosses: the
// selection alone decides what is kept, turned over or discarded, so each
// failure of the shell search shows on a few blocks: nothing kept, two
// solids, only negative shells, an open shell, a shell whose volume cannot be
// measured, and a void outside its outer shell; and the void that is kept.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "builders/boolean/contact_fixtures.h"
#include "shape_check.h"
#include "tolm/builders/boolean/contacts/tolerances.h"
#include "tolm/builders/boolean/solid/driver.h"
#include "tolm/measure/mass.h"
#include "tolm/measure/solid_validation.h"
#include "tolm/model/copy.h"
#include "tolm/model/model.h"
#include "tolm/model/views/solid.h"

namespace tolm {
namespace {

// Solids in one model with the context, identity plans and pieces a boolean
// of them would hand to assembly if no pair crossed; the transaction open.
struct AssemblyScene {
    Model model;
    BooleanContext context;
    Arrangement arrangement;
    std::vector<FacePiece> pieces;
    std::vector<std::vector<FaceKey>> faces;  // per operand, in slot order
};

std::unique_ptr<AssemblyScene> assembly_scene(std::vector<BuiltSolid> solids) {
    auto s = std::make_unique<AssemblyScene>();
    s->model = std::move(solids[0].model);
    std::vector<SolidKey> keys{solids[0].solid};
    s->model.begin_transaction();
    for (std::size_t k = 1; k < solids.size(); ++k) {
        const Solid solid{&solids[k].model, solids[k].solid};
        const Dart dart = copy_solid_into(s->model, solid, solids[k].model.solids().get(solids[k].solid)->outer_shell);
        keys.push_back(*s->model.solid_key_at_dart(dart));
    }
    testing::commit_or_throw(s->model);
    std::vector<BooleanOperand> operands;
    for (std::size_t k = 0; k < keys.size(); ++k) {
        s->context.operands.push_back({k == 0 ? OperandId::target() : OperandId::tool(k - 1), keys[k]});
        if (k > 0) s->context.tool_operands.push_back(k);
        operands.push_back(*build_boolean_operand(s->model, EntityKey(keys[k])));
    }
    s->context.tolerances = *boolean_tolerances_from_operands(s->model, operands, BooleanSettings{});
    s->context.settings = BooleanSettings{}.with_explicit(s->context.tolerances);
    for (std::size_t k = 0; k < operands.size(); ++k) {
        s->arrangement.split_plans.push_back(build_split_plan(operands[k], {}, {}));
        std::set<FaceKey, KeyOrder> ordered(operands[k].faces.begin(), operands[k].faces.end());
        s->faces.emplace_back(ordered.begin(), ordered.end());
        for (FaceKey f : ordered) s->pieces.push_back({f, f, k});
    }
    s->model.begin_transaction();
    return s;
}

// Every face of the listed operands kept, those of `reversed` turned over,
// the rest discarded.
FaceSelection select_operands(const AssemblyScene& s, std::set<std::size_t> kept, std::set<std::size_t> reversed) {
    FaceSelection out;
    for (std::size_t k = 0; k < s.faces.size(); ++k)
        for (FaceKey f : s.faces[k]) {
            (kept.contains(k) ? out.kept : out.discarded).push_back(f);
            if (reversed.contains(k)) out.reversed.push_back(f);
        }
    return out;
}

std::expected<AssembledResult, BooleanError> assemble(AssemblyScene& s, FaceSelection selection) {
    return assemble_boolean_result(s.model, s.context, s.pieces, std::move(s.arrangement), std::move(selection));
}

std::vector<BuiltSolid> blocks_at(std::initializer_list<std::array<double, 6>> list) {
    std::vector<BuiltSolid> out;
    for (const auto& b : list) out.push_back(testing::block({b[0], b[1], b[2]}, b[3], b[4], b[5]));
    return out;
}

TEST(AssembleTest, SelectionsThatMakeNoSolidAreRefused) {
    struct Case {
        const char* name;
        std::vector<std::array<double, 6>> blocks;
        std::set<std::size_t> kept, reversed;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"nothing kept", {{0, 0, 0, 1, 1, 1}}, {}, {}, "regularized Boolean result is empty"},
        {"only a negative shell", {{0, 0, 0, 1, 1, 1}}, {0}, {0}, "regularized Boolean result is empty"},
        {"two separate blocks", {{0, 0, 0, 1, 1, 1}, {3, 0, 0, 1, 1, 1}}, {0, 1}, {},
         "regularized Boolean result has 2 disconnected solids"},
        // A negative shell beside the outer one is no void of it.
        {"a void outside the outer shell", {{0, 0, 0, 1, 1, 1}, {3, 0, 0, 1, 1, 1}}, {0, 1}, {1},
         "Boolean result failed validation"},
        {"one void inside and one outside", {{0, 0, 0, 4, 4, 4}, {1, 1, 1, 1, 1, 1}, {6, 0, 0, 1, 1, 1}}, {0, 1, 2},
         {1, 2}, "Boolean result failed validation"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BuiltSolid> solids;
        for (const auto& b : c.blocks) solids.push_back(testing::block({b[0], b[1], b[2]}, b[3], b[4], b[5]));
        auto s = assembly_scene(std::move(solids));
        const Model before = s->model.snapshot();
        auto result = assemble(*s, select_operands(*s, c.kept, c.reversed));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().to_string(), c.text);
        if (c.kept.empty()) testing::expect_same_state(s->model, before);
    }
}

TEST(AssembleTest, AVoidInsideTheOuterShellIsKept) {
    struct Case {
        const char* name;
        std::function<std::vector<BuiltSolid>()> solids;
        double volume;
        std::size_t voids = 1;
    };
    const std::vector<Case> cases = {
        {"a block", [] { return blocks_at({{0, 0, 0, 4, 4, 4}, {1, 1, 1, 1, 1, 1}}); }, 63},
        {"two blocks", [] { return blocks_at({{0, 0, 0, 4, 4, 4}, {1, 1, 1, 1, 1, 1}, {2.5, 2.5, 2.5, 1, 1, 1}}); }, 62,
         2},
        {"a sphere",
         [] {
             auto s = blocks_at({{-2, -2, -2, 4, 4, 4}});
             s.push_back(testing::sphere({0.5, 0, 0}, 1));
             return s;
         },
         64 - 4 * std::numbers::pi / 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = assembly_scene(c.solids());
        std::set<std::size_t> kept{0}, reversed;
        for (std::size_t k = 1; k < s->faces.size(); ++k) kept.insert(k), reversed.insert(k);
        auto result = assemble(*s, select_operands(*s, kept, reversed));
        ASSERT_TRUE(result.has_value()) << result.error().to_string() << " / " << result.error().diagnostic_text();
        const SolidAttr* attr = s->model.solids().get(result->solid);
        ASSERT_NE(attr, nullptr);
        EXPECT_EQ(attr->inner_shell_darts().size(), c.voids);
        auto props = solid_mass_properties(Solid{&s->model, result->solid});
        ASSERT_TRUE(props.has_value());
        EXPECT_NEAR(props->amount, c.volume, 1e-9 * c.volume);
        ASSERT_TRUE(s->model.commit().has_value());
        EXPECT_EQ(s->model.solids().size(), 1u);
        EXPECT_TRUE(validate_solid(s->model, result->solid).has_value());
        EXPECT_TRUE(testing::check_shape(s->model));
    }
}

TEST(AssembleTest, AnOpenShellIsNamedByItsSmallestFace) {
    auto s = assembly_scene(blocks_at({{0, 0, 0, 1, 1, 1}}));
    FaceSelection selection = select_operands(*s, {0}, {});
    // The block's last face discarded leaves the other five open along it.
    selection.discarded.push_back(selection.kept.back());
    selection.kept.pop_back();
    const FaceKey smallest = selection.kept.front();
    auto result = assemble(*s, std::move(selection));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), BooleanError(BooleanError::OpenResultShell{smallest}));
}

// The signed volume of a shell whose faces cannot be read is unknown: such a
// shell is neither the outer one nor a void, and the result is refused. (It
// used to become a void, and the cylinder alone then an empty result.)
TEST(AssembleTest, AShellWithoutAMeasurableVolumeFailsValidation) {
    std::vector<BuiltSolid> solids;
    solids.push_back(testing::cylinder({0, 0, 0}, {0, 0, 1}, 1, 2));
    auto s = assembly_scene(std::move(solids));
    std::optional<FaceKey> side;
    for (FaceKey f : s->faces[0])
        if (s->model.faces().get(f)->surface.is<Cylinder>()) side = f;
    ASSERT_TRUE(side.has_value());
    s->model.face_pcurves_mut(*side)->clear();
    auto result = assemble(*s, select_operands(*s, {0}, {}));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().to_string(), "Boolean result failed validation");
    const auto* invalid = std::get_if<BooleanError::InvalidResult>(&result.error().value);
    ASSERT_NE(invalid, nullptr);
    const auto* unmeasured = std::get_if<SolidValidationError::ShellNotMeasurable>(&invalid->error.value);
    ASSERT_NE(unmeasured, nullptr) << result.error().diagnostic_text();
    EXPECT_EQ(unmeasured->face, *side);
}

TEST(AssembleTest, PlansListTheKeptPiecesAndKeepEmptiedEntries) {
    auto s = assembly_scene(blocks_at({{0, 0, 0, 4, 4, 4}, {1, 1, 1, 1, 1, 1}, {9, 0, 0, 1, 1, 1}}));
    s->context.tool_operands = {1, 2, 1};
    auto result = assemble(*s, select_operands(*s, {0, 1}, {1}));
    ASSERT_TRUE(result.has_value()) << result.error().to_string();
    ASSERT_EQ(result->tool_plans.size(), 3u);
    EXPECT_EQ(result->tool_plans[0], result->tool_plans[2]);
    for (const auto& [face, list] : result->target_plan.faces) EXPECT_EQ(list, std::vector<FaceKey>{face});
    // The far block's faces were all discarded: each keeps its entry, empty.
    EXPECT_EQ(result->tool_plans[1].faces.size(), 6u);
    for (const auto& [face, list] : result->tool_plans[1].faces) EXPECT_TRUE(list.empty());
    EXPECT_EQ(result->discarded.size(), 6u);
    EXPECT_EQ(result->op, s->context.op);
}

}  // namespace
}  // namespace tolm
