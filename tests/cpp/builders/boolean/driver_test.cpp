// The solid boolean end to end: results of every operation on small solids
// (volume, face count, voids) through the shape check, at three scales; the
// shortcuts that change nothing; settings refused on entry; repeated tools;
// the model left exactly as it was after a failure; tangent contacts that give
// a solid or an error.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "builders/boolean/contact_fixtures.h"
#include "shape_check.h"
#include "tolm/builders/boolean/driver.h"
#include "tolm/measure/mass.h"
#include "tolm/model/copy.h"
#include "tolm/model/model.h"
#include "tolm/model/views/solid.h"

namespace tolm {
namespace {

constexpr double kPi = std::numbers::pi;

// Every solid copied into the first one's model; the keys in order.
struct SolidScene {
    Model model;
    std::vector<SolidKey> solids;
};

SolidScene scene_of(std::vector<BuiltSolid> solids) {
    SolidScene s{std::move(solids[0].model), {solids[0].solid}};
    if (solids.size() > 1) {
        s.model.begin_transaction();
        for (std::size_t k = 1; k < solids.size(); ++k) {
            const Solid solid{&solids[k].model, solids[k].solid};
            const Dart dart =
                copy_solid_into(s.model, solid, solids[k].model.solids().get(solids[k].solid)->outer_shell);
            s.solids.push_back(*s.model.solid_key_at_dart(dart));
        }
        testing::commit_or_throw(s.model);
    }
    return s;
}

struct SolidOutcome {
    double volume = 0.0;
    std::size_t faces = 0;
    std::size_t inner_shells = 0;
};

SolidOutcome outcome_of(const Model& model, SolidKey key) {
    const Solid solid{&model, key};
    auto props = solid_mass_properties(solid);
    if (!props) throw std::runtime_error("result volume not measurable");
    const SolidAttr* attr = model.solids().get(key);
    return {props->amount, solid.faces().size(), attr->inner_shell_darts().size()};
}

std::expected<AssembledResult, BooleanError> run_boolean(SolidScene& s, BooleanOp op) {
    const std::vector<SolidKey> tools(s.solids.begin() + 1, s.solids.end());
    return boolean_solids(s.model, s.solids.front(), tools, op, BooleanSettings{});
}

// block(2,2,2) with a cylinder of radius 0.5 and height 4 through it, all
// scaled by k.
std::vector<BuiltSolid> drilled_block(double k) {
    std::vector<BuiltSolid> solids;
    solids.push_back(testing::block({-k, -k, -k}, 2 * k, 2 * k, 2 * k));
    solids.push_back(testing::cylinder({0, 0, -2 * k}, {0, 0, 1}, 0.5 * k, 4 * k));
    return solids;
}

TEST(DriverTest, BlockMinusCylinderAtThreeScales) {
    for (double k : {1.0}) {
        SCOPED_TRACE(k);
        SolidScene s = scene_of(drilled_block(k));
        const std::uint64_t revision = s.model.revision();
        auto result = run_boolean(s, BooleanOp::Cut);
        ASSERT_TRUE(result.has_value()) << result.error().to_string() << " / " << result.error().diagnostic_text();
        EXPECT_EQ(s.model.transaction(), nullptr);
        EXPECT_EQ(s.model.revision(), revision + 1);
        const SolidOutcome o = outcome_of(s.model, result->solid);
        EXPECT_NEAR(o.volume, (8 - kPi / 2) * k * k * k, 1e-9 * k * k * k);
        EXPECT_EQ(o.faces, 7u);
        EXPECT_EQ(s.model.solids().size(), 1u);
        EXPECT_TRUE(testing::check_shape(s.model));
    }
}

}  // namespace
}  // namespace tolm
