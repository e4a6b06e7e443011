/*
 * Carries exported STEP text through planning and building, and checks the resulting solid model.
 * TextDoc reads the text and plans each closed shell it finds; build then turns such a plan into
 * darts, edges, faces and sheets inside one model transaction. The tests compare the counts with
 * those worked out from the shape, and run the solid validation on the closed solids with bounded
 * faces. Some plans are altered or made by hand to reach an open shell, a face without boundary
 * and a refused surface. The last test covers plan reversal alone, with no model.
 */
#include "tolm/exchange/step/import/build.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/step/import/solid_fixtures.h"
#include "exchange/step/file/fixtures.h"
#include "tolm/exchange/step/import/solids.h"
#include "tolm/measure/solid_validation.h"

namespace tolm {
namespace import_build_test {
namespace {

// A whole exported text, its budget and context.
struct TextDoc {
    // The order of these members matters: they are initialised as declared, and the budget takes
    // its size from the document, while the context is made from both.
    Part21Document document;
    ReadBudget reads;
    UnitContext context;

    explicit TextDoc(const std::string& text)
        : document(part21_test::read_ok(text)), reads(document.instances().size()), context(document, reads) {}
    TextDoc(const TextDoc&) = delete;
    TextDoc& operator=(const TextDoc&) = delete;

    // The plan of the solid record's shells, void shells reversed where written.
    PlannedSolid plan() {
        PlannedSolid solid;
        std::vector<SkippedItem> skipped;
        for (const Part21Instance& instance : document.instances()) {
            const Part21Record* record = find_record(instance, "CLOSED_SHELL");
            if (record == nullptr) continue;
            // A shell that fails to import is recorded as a test failure with its message, and the
            // loop goes on, so one run reports every bad shell. Items skipped during import
            // collect across all shells and must come to none.
            auto shell = import_shell_faces(context, {instance.id, instance.line}, instance.id, true, skipped);
            EXPECT_TRUE(shell.has_value()) << (shell ? "" : shell.error().message());
            if (shell) solid.shells.push_back(std::move(*shell));
        }
        EXPECT_TRUE(skipped.empty());
        return solid;
    }
};

struct Built {
    Model model;
    std::expected<SolidKey, PlannedSolidError> solid = SolidKey::null();
};

// The transaction must be open before the build changes the model, and it is committed only when
// the build succeeded. The model and the key travel together, because the key is looked up in that
// model.
Built build(const PlannedSolid& plan) {
    Built built;
    built.model.begin_transaction();
    built.solid = build_planned_solids(built.model, plan);
    EXPECT_TRUE(built.solid.has_value()) << (built.solid ? "" : built.solid.error().to_string());
    if (built.solid) {
        EXPECT_TRUE(built.model.commit().has_value());
    }
    return built;
}

// A dart free under alpha2 lies on an edge with no second face joined across it, so a closed shell
// gives 0. Each is_free result adds 0 or 1.
std::size_t free_under_alpha2(const Model& model) {
    std::size_t free = 0;
    for (std::size_t d = 0; d < model.topology().dart_count(); ++d) free += model.topology().is_free(Dim::Two, Dart(d));
    return free;
}

// Six faces with four edge uses each make 24 uses, and at two darts a use that is 48 darts. Each
// edge is used by two faces, which leaves 12 edges.
TEST(StepPlannedSolidBuild, ABlockOfSixPlanarFaces) {
    TextDoc doc(import_test::block_text());
    const Built built = build(doc.plan());
    ASSERT_TRUE(built.solid.has_value());
    const Model& m = built.model;
    EXPECT_EQ(m.topology().dart_count(), 48u);
    EXPECT_EQ(m.edges().size(), 12u);
    EXPECT_EQ(m.vertices().size(), 8u);
    EXPECT_EQ(m.profiles().size(), 6u);
    EXPECT_EQ(m.faces().size(), 6u);
    EXPECT_EQ(m.sheets().size(), 1u);
    EXPECT_EQ(m.solids().size(), 1u);
    EXPECT_EQ(free_under_alpha2(m), 0u);
    EXPECT_TRUE(validate_solid(m, *built.solid).has_value());
    testing::check_shape(m);
}

TEST(StepPlannedSolidBuild, AnEdgeUsedOnceStaysFree) {
    TextDoc doc(import_test::block_text());
    PlannedSolid plan = doc.plan();
    plan.shells[0].faces.pop_back();
    const Built built = build(plan);
    ASSERT_TRUE(built.solid.has_value());
    // The four edges of the missing face, two darts each.
    EXPECT_EQ(free_under_alpha2(built.model), 8u);
}

TEST(StepPlannedSolidBuild, FacesWithHolesGetCutsToTheirOuterLoops) {
    TextDoc doc(import_test::holed_prism_text());
    const Built built = build(doc.plan());
    ASSERT_TRUE(built.solid.has_value());
    const Model& m = built.model;
    // 48 uses in all, and one cut of four darts in each cap.
    EXPECT_EQ(m.topology().dart_count(), 2u * 48u + 2u * 4u);
    EXPECT_EQ(m.profiles().size(), 12u);
    std::size_t inner = 0;
    // The outer loop of each face is subtracted, so only holes are counted: one in each of the two
    // caps.
    for (const auto [key, face] : m.faces()) inner += face.boundary.loops()->size() - 1;
    EXPECT_EQ(inner, 2u);
    EXPECT_TRUE(validate_solid(m, *built.solid).has_value());
    testing::check_shape(m);
}

TEST(StepPlannedSolidBuild, AVoidIsAnInnerShell) {
    const auto hollow = testing::hollow_block();
    TextDoc doc(import_test::exported_text(hollow.model, hollow.solid));
    const Built built = build(doc.plan());
    ASSERT_TRUE(built.solid.has_value());
    EXPECT_EQ(built.model.sheets().size(), 2u);
    EXPECT_EQ(built.model.solids().get(*built.solid)->inner_shell_darts().size(), 1u);
    EXPECT_TRUE(validate_solid(built.model, *built.solid).has_value());
    testing::check_shape(built.model);
}

TEST(StepPlannedSolidBuild, ABoundarylessFaceOnItsScaffold) {
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        PlannedSolid plan;
        plan.shells.push_back(PlannedShell{{PlannedFace{PlannedFace::Boundaryless{Surface(Sphere{Frame::world(), 1.0}), reversed}}}});
        const Built built = build(plan);
        ASSERT_TRUE(built.solid.has_value());
        const Model& m = built.model;
        ASSERT_EQ(m.faces().size(), 1u);
        const auto [key, face] = *m.faces().begin();
        const Dart seed = face.first_seed();
        const Dart root = m.sheets().begin().operator*().second.root;
        // alpha0 leads to the dart at the other end of the same edge, which has the opposite
        // orientation. The sheet's root therefore tells the two directions apart even though the
        // sphere itself is the same.
        EXPECT_EQ(root, reversed ? m.topology().alpha(Dim::Zero, seed) : seed);
    }
    // A plane closes in neither direction; the scaffold refuses it.
    PlannedSolid flat;
    flat.shells.push_back(PlannedShell{{PlannedFace{PlannedFace::Boundaryless{Surface(Plane{Frame::world()}), false}}}});
    // The build helper expects success, so the refused plan goes to build_planned_solids directly,
    // within a transaction that is never committed.
    Model model;
    model.begin_transaction();
    const auto refused = build_planned_solids(model, flat);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().to_string(), "a face that bounds nothing needs a support closing in both directions");
}

TEST(StepPlanReversal, UsesRunTheOtherWay) {
    TextDoc doc(import_test::block_text());
    const PlannedSolid plan = doc.plan();
    PlannedShell shell = plan.shells[0];
    reverse_planned_shell(shell);
    EXPECT_NE(shell, plan.shells[0]);
    const auto& before = std::get<PlannedFace::Bounded>(plan.shells[0].faces[0].value).loops[0];
    const auto& after = std::get<PlannedFace::Bounded>(shell.faces[0].value).loops[0];
    ASSERT_EQ(after.uses.size(), before.uses.size());
    const std::size_t n = before.uses.size();
    // Reversal turns the order of the uses around as well as each use, so in a loop of four, use 0
    // is found at position 3. Its ends swap, its direction along the curve flips and its pcurve
    // starts where it used to end, while the edge and the curve stay the same.
    for (std::size_t i = 0; i < n; ++i) {
        const PlannedEdgeUse& a = before.uses[i];
        const PlannedEdgeUse& b = after.uses[n - 1 - i];
        EXPECT_EQ(b.edge, a.edge);
        EXPECT_EQ(b.start, a.end);
        EXPECT_EQ(b.end, a.start);
        EXPECT_EQ(b.start_point, a.end_point);
        EXPECT_EQ(b.along_curve, !a.along_curve);
        EXPECT_EQ(b.pcurve.point_at_fraction(0.0), a.pcurve.point_at_fraction(1.0));
        EXPECT_EQ(b.curve, a.curve);
    }
    EXPECT_EQ(after.signed_area, -before.signed_area);
    // A second reversal must restore the plan exactly, with no rounding drift in the pcurves or
    // the areas.
    reverse_planned_shell(shell);
    EXPECT_EQ(shell, plan.shells[0]);
    // A face without boundary has no loops to turn around, so its flag alone records the reversal.
    PlannedShell closed{{PlannedFace{PlannedFace::Boundaryless{Surface(Sphere{Frame::world(), 1.0}), false}}}};
    reverse_planned_shell(closed);
    EXPECT_TRUE(std::get<PlannedFace::Boundaryless>(closed.faces[0].value).reversed);
}

}  // namespace
}  // namespace import_build_test
}  // namespace tolm
