// The solid boolean end to end: results of every operation on small solids
// (volume, face count, voids) through the shape check, at three scales; the
// shortcuts that change nothing; settings refused on entry; repeated tools;
// the model left exactly as it was after a failure; tangent contacts that give
// a solid or an error.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "builders/boolean/contact_fixtures.h"
#include "shape_check.h"
#include "tolm/builders/boolean/operand.h"
#include "tolm/builders/boolean/solid/driver.h"
#include "tolm/builders/extrude/extrude.h"
#include "tolm/measure/mass.h"
#include "tolm/measure/solid_validation.h"
#include "tolm/model/copy.h"
#include "tolm/model/model.h"
#include "tolm/model/views/solid.h"

namespace tolm {
namespace {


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

TEST(SolidBooleanTest, BlockMinusCylinderAtThreeScales) {
    for (double k : {1e-3, 1.0, 1e4}) {
        SCOPED_TRACE(k);
        SolidScene s = scene_of(drilled_block(k));
        const std::uint64_t revision = s.model.revision();
        auto result = run_boolean(s, BooleanOp::Cut);
        ASSERT_TRUE(result.has_value()) << result.error().to_string() << " / " << result.error().diagnostic_text();
        EXPECT_EQ(s.model.transaction(), nullptr);
        EXPECT_EQ(s.model.revision(), revision + 1);
        const SolidOutcome o = outcome_of(s.model, result->solid);
        EXPECT_NEAR(o.volume, (8 - std::numbers::pi / 2) * k * k * k, 1e-9 * k * k * k);
        EXPECT_EQ(o.faces, 7u);
        EXPECT_EQ(s.model.solids().size(), 1u);
        EXPECT_TRUE(testing::check_shape(s.model));
    }
}


// At 1e-6 the faces' areas are 1e-12: the holes still run against their
// faces (they once came out turned, "Boolean result failed validation"). The
// mesher cannot mesh faces this small, so the shape check is left out.
TEST(SolidBooleanTest, BlockMinusCylinderAtOneMillionth) {
    const double k = 1e-6;
    SolidScene s = scene_of(drilled_block(k));
    auto result = run_boolean(s, BooleanOp::Cut);
    ASSERT_TRUE(result.has_value()) << result.error().diagnostic_text();
    const SolidOutcome o = outcome_of(s.model, result->solid);
    EXPECT_NEAR(o.volume, (8 - std::numbers::pi / 2) * k * k * k, 1e-9 * k * k * k);
    EXPECT_EQ(o.faces, 7u);
    EXPECT_TRUE(validate_solid(s.model, result->solid).has_value());
}

// Blocks as (corner, sizes), every number scaled by k.
std::vector<BuiltSolid> blocks(std::initializer_list<std::array<double, 6>> list, double k = 1) {
    std::vector<BuiltSolid> out;
    for (const auto& b : list)
        out.push_back(testing::block({k * b[0], k * b[1], k * b[2]}, k * b[3], k * b[4], k * b[5]));
    return out;
}

std::vector<BuiltSolid> with(std::vector<BuiltSolid> solids, BuiltSolid more) {
    solids.push_back(std::move(more));
    return solids;
}

// The sphere of radius k about the origin, then a block given as in blocks().
std::vector<BuiltSolid> unit_sphere_and_block(std::array<double, 6> b, double k) {
    std::vector<BuiltSolid> out;
    out.push_back(testing::sphere({0, 0, 0}, k));
    out.push_back(testing::block({k * b[0], k * b[1], k * b[2]}, k * b[3], k * b[4], k * b[5]));
    return out;
}

BuiltSolid upright_cylinder(double x, double y, double z, double radius, double height, double k = 1) {
    return testing::cylinder({k * x, k * y, k * z}, {0, 0, 1}, k * radius, k * height);
}

// A 10 × 1 × 1 plate and pins of radius 0.2 through it, one per unit cell.
std::vector<BuiltSolid> plate_and_pins(int pins, double k = 1) {
    std::vector<BuiltSolid> solids = blocks({{0, 0, 0, 10, 1, 1}}, k);
    for (int j = 0; j < pins; ++j) solids.push_back(upright_cylinder(j + 0.5, 0.5, -1, 0.2, 3, k));
    return solids;
}

// The table of results, each at three scales; volumes are those of
// scale 1.
TEST(SolidBooleanTest, ResultsOfSmallSolids) {
    constexpr double pi = std::numbers::pi;
    struct Case {
        const char* name;
        std::function<std::vector<BuiltSolid>(double)> solids;
        BooleanOp op;
        double volume;
        std::size_t faces;
        std::size_t inner_shells = 0;
    };
    const auto offset = [](double k) { return blocks({{0, 0, 0, 2, 2, 2}, {1, 1, 1, 2, 2, 2}}, k); };
    const auto along_x = [](double k) { return blocks({{0, 0, 0, 2, 2, 2}, {1, 0, 0, 2, 2, 2}}, k); };
    const auto touching = [](double k) { return blocks({{0, 0, 0, 1, 1, 1}, {1, 0, 0, 1, 1, 1}}, k); };
    const auto sphere_cylinder = [](double k) {
        std::vector<BuiltSolid> s;
        s.push_back(testing::sphere({0, 0, 0}, 2 * k));
        s.push_back(upright_cylinder(0, 0, -3, 1, 6, k));
        return s;
    };
    const std::vector<Case> cases = {
        {"block minus cylinder", drilled_block, BooleanOp::Cut, 8 - pi / 2, 7},
        {"sphere and cylinder intersected", sphere_cylinder, BooleanOp::Intersect,
         4 * pi / 3 * (8 - 3 * std::sqrt(3.0)), 3},
        {"offset blocks fused", offset, BooleanOp::Fuse, 15, 12},
        {"offset blocks cut", offset, BooleanOp::Cut, 7, 9},
        {"offset blocks intersected", offset, BooleanOp::Intersect, 1, 6},
        {"blocks along x fused", along_x, BooleanOp::Fuse, 12, 6},
        {"blocks along x cut", along_x, BooleanOp::Cut, 4, 6},
        {"blocks along x intersected", along_x, BooleanOp::Intersect, 4, 6},
        {"touching cubes fused", touching, BooleanOp::Fuse, 2, 6},
        {"touching cubes cut", touching, BooleanOp::Cut, 1, 6},
        {"a block inside a block cut",
         [](double k) { return blocks({{0, 0, 0, 4, 4, 4}, {1.5, 1.5, 1.5, 1, 1, 1}}, k); }, BooleanOp::Cut, 63, 12, 1},
        {"a sphere inside a block cut",
         [](double k) { return with(blocks({{-2, -2, -2, 4, 4, 4}}, k), testing::sphere({0, 0, 0}, k)); },
         BooleanOp::Cut, 64 - 4 * pi / 3, 7, 1},
        {"three blocks fused",
         [](double k) { return blocks({{0, 0, 0, 2, 2, 2}, {1, 1, 1, 2, 2, 2}, {2.5, 2.5, 2.5, 2, 2, 2}}, k); },
         BooleanOp::Fuse, 22.875, 18},
        {"a plate minus ten pins", [](double k) { return plate_and_pins(10, k); }, BooleanOp::Cut, 10 - 10 * pi * 0.04,
         16},
        // Planes through the sphere's axis meet it in curves through both
        // poles; a block edge along the axis pierces it at the poles.
        {"a sphere cut through its poles",
         [](double k) { return unit_sphere_and_block({0, -1.2, -1.2, 1.2, 2.4, 2.4}, k); },
         BooleanOp::Cut, 2 * pi / 3, 2},
    };
    for (double k : {1e-3, 1.0, 1e4}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(k));
            SolidScene s = scene_of(c.solids(k));
            auto result = run_boolean(s, c.op);
            if (!result) {
                ADD_FAILURE() << result.error().to_string() << " / " << result.error().diagnostic_text();
                continue;
            }
            const SolidOutcome o = outcome_of(s.model, result->solid);
            const double volume = c.volume * k * k * k;
            EXPECT_NEAR(o.volume, volume, 1e-9 * std::max(1.0, c.volume) * k * k * k);
            EXPECT_EQ(o.faces, c.faces);
            EXPECT_EQ(o.inner_shells, c.inner_shells);
            EXPECT_EQ(s.model.solids().size(), 1u);
            EXPECT_TRUE(validate_solid(s.model, result->solid).has_value());
            EXPECT_TRUE(testing::check_shape(s.model));
        }
    }
}

// A block edge along a sphere's axis pierces it at its poles, where the
// sphere's parameters say nothing of the longitude: the sections that end
// there keep their own meridian, each piece gets its own layout, and healing
// the vertex on a meridian keeps the piece's layout. (Before: "intersection
// span 2 disagrees with its pcurve by 0.54", then a three-quarter sphere that
// measured as minus a quarter.) At 1e4 the sections' ends at the poles lie
// 2e-12 of the radius off the axis, beyond the plane faces' absolute 1e-9.
// block(2, 2, 1) and two tools overlapping each other across its side,
// standing out of it above and below: the tools' own pair meets along edges
// the target's imprint left on both, a part in 1e10 off each other. At 1e-3
// the graph took their positions for two places (InconsistentNetwork), at 1e4
// the clip took an edge along a face's side for a piece inside it
// (ImprintNotPlaced).
TEST(SolidBooleanTest, TwoToolsOverlappingAcrossASideAtEveryScale) {
    struct Case {
        BooleanOp op;
        double volume;
        std::size_t faces;
    } cases[] = {{BooleanOp::Fuse, 4.64, 14}, {BooleanOp::Cut, 3.84, 10}, {BooleanOp::Intersect, 0.04, 6}};
    for (double k : {1e-3, 1.0, 1e4}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << k << " " << static_cast<int>(c.op));
            SolidScene s = scene_of(
                blocks({{0, 0, 0, 2, 2, 1}, {0.5, 1.8, -0.5, 0.5, 0.5, 2}, {0.8, 1.8, -0.5, 0.5, 0.5, 2}}, k));
            auto result = run_boolean(s, c.op);
            ASSERT_TRUE(result.has_value()) << result.error().diagnostic_text();
            const SolidOutcome o = outcome_of(s.model, result->solid);
            EXPECT_NEAR(o.volume, c.volume * k * k * k, 1e-9 * k * k * k);
            EXPECT_EQ(o.faces, c.faces);
            EXPECT_EQ(o.inner_shells, 0u);
            EXPECT_TRUE(testing::check_shape(s.model));
        }
    }
}

TEST(SolidBooleanTest, BlockEdgesThroughTheSpherePoles) {
    constexpr double pi = std::numbers::pi;
    const std::array<double, 6> quarter{0, 0, -1.2, 1.2, 1.2, 2.4}, corner{0, 0, 0, 1.2, 1.2, 1.2};
    const auto block_first = [](std::vector<BuiltSolid> solids) {
        std::swap(solids[0], solids[1]);
        return solids;
    };
    const struct {
        const char* name;
        std::function<std::vector<BuiltSolid>(double)> solids;
        BooleanOp op;
        double volume;
        std::size_t faces;
    } cases[] = {
        {"a sphere less a quarter along its axis", [&](double k) { return unit_sphere_and_block(quarter, k); },
         BooleanOp::Cut, pi, 3},
        {"a quarter of a sphere along its axis", [&](double k) { return unit_sphere_and_block(quarter, k); },
         BooleanOp::Intersect, pi / 3, 3},
        // A block corner at the centre: its edge along the axis meets the
        // sphere at one pole, and the section through it caps the rest.
        {"an eighth of a sphere", [&](double k) { return unit_sphere_and_block(corner, k); }, BooleanOp::Intersect,
         pi / 6, 4},
        {"a sphere less an eighth", [&](double k) { return unit_sphere_and_block(corner, k); }, BooleanOp::Cut,
         7 * pi / 6, 4},
        {"a block less a sphere on its corner",
         [&](double k) { return block_first(unit_sphere_and_block(corner, k)); }, BooleanOp::Cut, 1.728 - pi / 6, 7},
    };
    for (double k : {1e-3, 1.0}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(k));
            SolidScene s = scene_of(c.solids(k));
            auto result = run_boolean(s, c.op);
            ASSERT_TRUE(result.has_value()) << result.error().diagnostic_text();
            const SolidOutcome o = outcome_of(s.model, result->solid);
            EXPECT_NEAR(o.volume, c.volume * k * k * k, 1e-9 * k * k * k);
            EXPECT_EQ(o.faces, c.faces);
            EXPECT_TRUE(validate_solid(s.model, result->solid).has_value());
            EXPECT_TRUE(testing::check_shape(s.model));
        }
    }
}

// The sphere's piece left in this cut caps it at its upper pole with a loop
// that turns back along u right after its first vertex: a face domain closed
// at the pole from that vertex ran across its own loop, and the piece could
// not be meshed (NotTriangulable); the domain now closes from a vertex whose
// run to the pole is clear.
TEST(SolidBooleanTest, ACapWhoseLoopTurnsBackIsMeshed) {
    const auto solids = [] {
        std::vector<BuiltSolid> s;
        s.push_back(testing::built(block_in_new_model(
            Frame::new_({1.1165586814545008, -1.8523297088824437, 0.07366840163208963},
                        {-0.2713675304946116, 0.0, 0.9624757988610706},
                        {0.23319807204987045, 0.9702039224746638, 0.06574958560325568}),
            0.7411788511026416, 2.4970962231036884, 2.2128916242047825)));
        s.push_back(testing::sphere({-0.3879795300163675, -0.598132213385857, -0.2185051326658501}, 0.6081412290958874));
        return s;
    };
    std::map<BooleanOp, double> volumes;
    for (BooleanOp op : {BooleanOp::Fuse, BooleanOp::Cut, BooleanOp::Intersect}) {
        SolidScene s = scene_of(solids());
        auto result = run_boolean(s, op);
        ASSERT_TRUE(result.has_value()) << result.error().diagnostic_text();
        volumes[op] = outcome_of(s.model, result->solid).volume;
        EXPECT_TRUE(testing::check_shape(s.model));
    }
    SolidScene s = scene_of(solids());
    const double va = outcome_of(s.model, s.solids[0]).volume;
    EXPECT_NEAR(volumes[BooleanOp::Cut] + volumes[BooleanOp::Intersect], va, 1e-9 * va);
}

// Pairs on tilted axes whose wall piece ends its section loop a rounding
// error below the cylinder's seam: every result must still measure what the
// operands do, vol(fuse) + vol(intersect) = vol(a) + vol(b) and vol(cut) +
// vol(intersect) = vol(a). (A face domain that moved that loop by almost a
// whole turn ran its NURBS pcurve off its knots: an intersection of 0.000508
// for 0.157, a fuse of 6.383 for 6.890.)
TEST(SolidBooleanTest, TiltedPairsKeepTheVolumeIdentities) {
    const auto frame = [](Point origin, Vector x, Vector y) { return Frame::new_(origin, x, y); };
    const auto cylinder = [](const Frame& f, double radius, double height) {
        return testing::built(cylinder_in_new_model(f, radius, height));
    };
    struct Case {
        const char* name;
        std::function<std::vector<BuiltSolid>()> solids;
    };
    const std::vector<Case> cases = {
        {"a thin cylinder and a tilted sphere",
         [&] {
             std::vector<BuiltSolid> s;
             s.push_back(cylinder(frame({-1.3651110561758149, -0.6992847013448982, 0.09736702165485767}, {1, 0, 0},
                                        {0, 1, 0}),
                                  0.22606290464901285, 2.9619399620782287));
             s.push_back(testing::built(sphere_in_new_model(
                 frame({-1.1623952758994034, -0.36061495894996387, 0.20871618083397347},
                       {-0.0, 0.7621790890418627, 0.6473662303729755},
                       {0.9998659410955768, 0.010599815740181708, -0.012479733303679831}),
                 0.9693732229959409)));
             return s;
         }},
        {"a thin cylinder through a wide, short one",
         [&] {
             std::vector<BuiltSolid> s;
             s.push_back(cylinder(frame({-0.1631509663959361, 0.03834502545273927, 0.6341383295115861},
                                        {0.0, 0.7698298612273493, -0.6382491557085525},
                                        {0.9665614052827503, 0.16366959720699908, 0.1974115314968554}),
                                  1.0920076831345316, 1.7308716399158082));
             s.push_back(cylinder(frame({-0.45978487344391894, -0.5971812704647644, -0.1316876990730907},
                                        {-0.0, 0.34326977816792, 0.9392368494669207},
                                        {0.9999714918609114, -0.007092044633902368, 0.002591981553554234}),
                                  0.3287920662388883, 2.2331472237936447));
             return s;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<BooleanOp, double> volumes;
        double va = 0.0, vb = 0.0;
        for (BooleanOp op : {BooleanOp::Fuse, BooleanOp::Cut, BooleanOp::Intersect}) {
            SolidScene s = scene_of(c.solids());
            va = outcome_of(s.model, s.solids[0]).volume;
            vb = outcome_of(s.model, s.solids[1]).volume;
            auto result = run_boolean(s, op);
            ASSERT_TRUE(result.has_value()) << result.error().to_string() << " / " << result.error().diagnostic_text();
            volumes[op] = outcome_of(s.model, result->solid).volume;
            EXPECT_TRUE(validate_solid(s.model, result->solid).has_value());
        }
        EXPECT_NEAR(volumes[BooleanOp::Fuse] + volumes[BooleanOp::Intersect], va + vb, 1e-9 * (va + vb));
        EXPECT_NEAR(volumes[BooleanOp::Cut] + volumes[BooleanOp::Intersect], va, 1e-9 * va);
    }
}

// No tools, or only the target itself under fuse and intersect: the target
// comes back as it is, with no transaction opened; cut by itself is empty.
TEST(SolidBooleanTest, ASingleOperandChangesNothing) {
    struct Case {
        const char* name;
        BooleanOp op;
        int self_tools;
        std::optional<std::string> error;
    };
    const std::vector<Case> cases = {
        {"fuse without tools", BooleanOp::Fuse, 0, {}},
        {"intersect without tools", BooleanOp::Intersect, 0, {}},
        {"cut without tools", BooleanOp::Cut, 0, {}},
        {"fuse with itself twice", BooleanOp::Fuse, 2, {}},
        {"intersect with itself", BooleanOp::Intersect, 1, {}},
        {"cut by itself", BooleanOp::Cut, 1, "regularized Boolean result is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SolidScene s = scene_of(blocks({{0, 0, 0, 1, 1, 1}}));
        const Model before = s.model.snapshot();
        const std::vector<SolidKey> tools(c.self_tools, s.solids.front());
        auto result = boolean_solids(s.model, s.solids.front(), tools, c.op, BooleanSettings{});
        EXPECT_EQ(s.model.transaction(), nullptr);
        testing::expect_same_state(s.model, before);
        if (c.error) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().to_string(), *c.error);
            continue;
        }
        ASSERT_TRUE(result.has_value()) << result.error().to_string();
        EXPECT_EQ(result->solid, s.solids.front());
        EXPECT_EQ(result->tool_plans.size(), tools.size());
        for (const SplitPlan& plan : result->tool_plans) EXPECT_EQ(plan, result->target_plan);
        EXPECT_EQ(result->target_plan.faces.size(), 6u);
        EXPECT_TRUE(result->span_edges.empty());
    }
}

TEST(SolidBooleanTest, SettingsAreCheckedOnEntry) {
    const std::string options = "Boolean intersection computation failed";
    const std::string budget = "Boolean tolerance policy contains an invalid or non-finite budget";
    struct Case {
        const char* name;
        std::function<void(BooleanSettings&)> change;
        std::optional<std::string> error;
    };
    const std::vector<Case> cases = {
        {"one ray direction", [](BooleanSettings& b) { b.directions = 1; }, options},
        {"two ray directions", [](BooleanSettings& b) { b.directions = 2; }, {}},
        {"a negative box margin", [](BooleanSettings& b) { b.intersection.box_margin = -1e-9; }, options},
        {"a zero step budget", [](BooleanSettings& b) { b.intersection.step_budget = 0; }, options},
        {"a base of zero", [](BooleanSettings& b) { b.tolerance_policy.value = TolerancePolicy::Relative{0.0}; },
         budget},
        {"a negative base", [](BooleanSettings& b) { b.tolerance_policy.value = TolerancePolicy::Relative{-1e-9}; },
         budget},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SolidScene s = scene_of(drilled_block(1));
        const Model before = s.model.snapshot();
        BooleanSettings settings;
        c.change(settings);
        // No tools: a check that passes reaches the shortcut.
        auto result = boolean_solids(s.model, s.solids.front(), {}, BooleanOp::Cut, settings);
        testing::expect_same_state(s.model, before);
        if (c.error) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().to_string(), *c.error);
        } else {
            EXPECT_TRUE(result.has_value());
        }
    }
}

// A tool given twice is one operand: the result is that of one cut, and
// each tool position gets its plan.
TEST(SolidBooleanTest, ARepeatedToolIsOneOperand) {
    SolidScene s = scene_of(drilled_block(1));
    const std::vector<SolidKey> tools{s.solids[1], s.solids[0], s.solids[1]};
    auto fused = boolean_solids(s.model, s.solids[0], tools, BooleanOp::Fuse, BooleanSettings{});
    ASSERT_TRUE(fused.has_value()) << fused.error().to_string();
    ASSERT_EQ(fused->tool_plans.size(), 3u);
    EXPECT_EQ(fused->tool_plans[0], fused->tool_plans[2]);
    EXPECT_EQ(fused->tool_plans[1], fused->target_plan);
    const SolidOutcome o = outcome_of(s.model, fused->solid);
    EXPECT_NEAR(o.volume, 8 + std::numbers::pi * 0.25 * 2, 1e-9 * 9);
    EXPECT_EQ(o.faces, 10u);
    EXPECT_TRUE(testing::check_shape(s.model));
}

// Failures met inside the transaction leave the model exactly as it was.
TEST(SolidBooleanTest, AFailureRollsTheModelBack) {
    struct Case {
        const char* name;
        std::function<std::vector<BuiltSolid>()> solids;
        BooleanOp op;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"touching cubes intersected", [] { return blocks({{0, 0, 0, 1, 1, 1}, {1, 0, 0, 1, 1, 1}}); },
         BooleanOp::Intersect, "regularized Boolean result is empty"},
        {"a block cut in two", [] { return blocks({{0, 0, 0, 3, 1, 1}, {1, -1, -1, 1, 3, 3}}); }, BooleanOp::Cut,
         "regularized Boolean result has 2 disconnected solids"},
        {"far blocks fused",
         [] { return blocks({{0, 0, 0, 1, 1, 1}, {0.5, 0.5, 0.5, 0.2, 0.2, 0.2}, {3, 0, 0, 1, 1, 1}}); },
         BooleanOp::Fuse, "regularized Boolean result has 2 disconnected solids"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SolidScene s = scene_of(c.solids());
        const Model before = s.model.snapshot();
        auto result = run_boolean(s, c.op);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().to_string(), c.text);
        EXPECT_EQ(s.model.transaction(), nullptr);
        testing::expect_same_state(s.model, before);
    }
}

// Without healing the result is returned as sewn: the coplanar pieces of
// blocks side by side stay apart, and the solid is valid.
TEST(SolidBooleanTest, WithoutHealingCoplanarPiecesStay) {
    SolidScene s = scene_of(blocks({{0, 0, 0, 2, 2, 2}, {1, 0, 0, 2, 2, 2}}));
    BooleanSettings settings;
    settings.heal = 0;
    auto result = boolean_solids(s.model, s.solids[0], {&s.solids[1], 1}, BooleanOp::Fuse, settings);
    ASSERT_TRUE(result.has_value()) << result.error().to_string();
    const SolidOutcome o = outcome_of(s.model, result->solid);
    EXPECT_NEAR(o.volume, 12, 1e-9 * 12);
    EXPECT_GT(o.faces, 6u);
    EXPECT_TRUE(validate_solid(s.model, result->solid).has_value());
    EXPECT_TRUE(testing::check_shape(s.model));
}

// Contacts at a point, along a line and over a whole face: every operation
// gives a valid solid or an error, and an error leaves the model as it was.
TEST(SolidBooleanTest, TangentContactsGiveASolidOrAnError) {
    struct Case {
        const char* name;
        std::function<std::vector<BuiltSolid>()> solids;
    };
    const std::vector<Case> cases = {
        {"spheres touching at a point",
         [] {
             std::vector<BuiltSolid> s;
             s.push_back(testing::sphere({0, 0, 0}, 1));
             s.push_back(testing::sphere({2, 0, 0}, 1));
             return s;
         }},
        {"a cylinder tangent to a block face",
         [] { return with(blocks({{0, 0, 0, 2, 2, 2}}), testing::cylinder({1, -0.5, 0.5}, {0, 0, 1}, 0.5, 1)); }},
        {"two stacked cylinders of one radius",
         [] {
             std::vector<BuiltSolid> s;
             s.push_back(testing::cylinder({0, 0, 0}, {0, 0, 1}, 1, 1));
             s.push_back(testing::cylinder({0, 0, 1}, {0, 0, 1}, 1, 1));
             return s;
         }},
    };
    for (const Case& c : cases) {
        for (BooleanOp op : {BooleanOp::Fuse, BooleanOp::Intersect, BooleanOp::Cut}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(static_cast<int>(op)));
            SolidScene s = scene_of(c.solids());
            const Model before = s.model.snapshot();
            auto result = run_boolean(s, op);
            EXPECT_EQ(s.model.transaction(), nullptr);
            if (!result) {
                EXPECT_FALSE(result.error().to_string().empty());
                testing::expect_same_state(s.model, before);
                continue;
            }
            EXPECT_TRUE(validate_solid(s.model, result->solid).has_value());
            EXPECT_TRUE(testing::check_shape(s.model));
        }
    }
}


// block(2,2,2) minus a cylinder of radius 0.4 on a tilted axis, (0, 0.6, 0.8)
// through the block's centre: each hole outline runs over two block faces.
// Cut and intersect once returned wall pieces whose section pcurves lay on
// the far part of their edges' curves (0.48 and 0.83 off) while the solid
// validated.
TEST(SolidBooleanTest, TiltedCylinderThroughABlockKeepsItsPcurves) {
    for (double k : {1e-3, 1.0, 1e4}) {
        for (BooleanOp op : {BooleanOp::Cut, BooleanOp::Intersect}) {
            SCOPED_TRACE(std::to_string(k) + " " + std::to_string(static_cast<int>(op)));
            std::vector<BuiltSolid> solids;
            solids.push_back(testing::block({-k, -k, -k}, 2 * k, 2 * k, 2 * k));
            solids.push_back(testing::cylinder({0, -1.2 * k, -1.6 * k}, {0, 0.6, 0.8}, 0.4 * k, 4 * k));
            SolidScene s = scene_of(std::move(solids));
            auto result = run_boolean(s, op);
            ASSERT_TRUE(result.has_value()) << result.error().to_string() << " / " << result.error().diagnostic_text();
            const double inside = 1.2230583208385759 * k * k * k;
            const double volume = op == BooleanOp::Cut ? 8 * k * k * k - inside : inside;
            EXPECT_NEAR(outcome_of(s.model, result->solid).volume, volume, 1e-9 * 8 * k * k * k);
            EXPECT_TRUE(validate_solid(s.model, result->solid).has_value());
            EXPECT_TRUE(testing::check_shape(s.model));
        }
    }
}

}  // namespace
// A solid operand lists its faces, edges and vertices as the solid's views
// do, each key once in view order: on a solid with a void (two shells) and
// on a plate whose holes the Boolean cut.
TEST(SolidBooleanTest, SolidOperandsListTheViewsKeys) {
    const auto keys_of = [](const auto& views) {
        std::vector<decltype(views.front().key)> keys;
        for (const auto& v : views)
            if (!v.key.is_null() && std::find(keys.begin(), keys.end(), v.key) == keys.end()) keys.push_back(v.key);
        return keys;
    };
    const std::pair<std::function<std::vector<BuiltSolid>()>, std::size_t> scenes[] = {
        {[] { return with(blocks({{-2, -2, -2, 4, 4, 4}}), testing::sphere({0, 0, 0}, 1)); }, 2},
        {[] {
             std::vector<BuiltSolid> out = blocks({{0, 0, 0, 3, 1, 1}});
             for (int k = 0; k < 3; ++k) out.push_back(upright_cylinder(k + 0.5, 0.5, -1, 0.2, 3));
             return out;
         },
         1},
    };
    for (const auto& [scene, shells] : scenes) {
        SolidScene s = scene_of(scene());
        auto result = run_boolean(s, BooleanOp::Cut);
        ASSERT_TRUE(result.has_value()) << result.error().diagnostic_text();
        auto operand = build_boolean_operand(s.model, EntityKey(result->solid));
        ASSERT_TRUE(operand.has_value());
        const Solid solid{&s.model, result->solid};
        EXPECT_EQ(operand->faces, keys_of(solid.faces()));
        EXPECT_EQ(operand->edges, keys_of(solid.edges()));
        EXPECT_EQ(operand->vertices, keys_of(solid.vertices()));
        EXPECT_EQ(solid.shells().size(), shells);
    }
}

}  // namespace tolm
