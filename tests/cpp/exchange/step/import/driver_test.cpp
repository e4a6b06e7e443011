/*
 * Checks the driver that reads STEP text, finds the solid roots in it and hands each to an
 * importer. Two tests give it a special importer; the others use one that records its calls and
 * lets the root's number decide between a solid, nothing and an error, so the driver's own
 * decisions show without any geometry. Covered are failures of the whole document, the order and
 * arguments of the calls, how strict and best-effort mode treat a failing root, a solid key its
 * model does not hold, and the limit on instance reads. Expected texts give positions, so the
 * order of records matters.
 */
#include "tolm/exchange/step/import/driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/step/file/fixtures.h"

namespace tolm {
namespace import_driver_test {
namespace {

using part21_test::min_document;

// A model of one dart holding one solid.
ImportedSolid one_dart_solid() {
    GMap map;
    // The sheet and the solid below both name this one dart.
    const Dart d = map.add_dart();
    SheetStore sheets;
    sheets.insert(SheetAttr{d, std::nullopt});
    SolidStore solids;
    // The key is kept before the stores are moved into the model, since the result has to carry
    // both. The test of a dead key builds on its index and version.
    const SolidKey key = solids.insert(SolidAttr{std::nullopt, d, std::nullopt});
    return {Model::from_parts(std::move(map), {}, {}, {}, {}, std::move(sheets), std::move(solids), {}, 0), key};
}

// The arguments of one importer call. The voids are copied, because a span does not own the ids it
// points to.
struct Call {
    EntityId root;
    std::uint32_t line;
    EntityId outer;
    std::vector<EntityId> voids;
    bool strict;
    double length_factor;
};

// Notes every call; gives a solid, nothing or an error by the root's number:
// roots #90 and up fail, #80 to #89 give nothing, the others a solid.
struct Recorder {
    std::vector<Call> calls;

    // The function returned holds a pointer to this recorder, which must outlive it and stay where
    // it is.
    RootImporter importer() {
        return [this](const UnitContext& context, EntityId root, std::uint32_t line, EntityId outer,
                      std::span<const EntityId> voids, bool strict, std::vector<SkippedItem>& skipped) -> RootOutcome {
            // Noted before the outcome is chosen, so calls for failing roots count too.
            calls.push_back({root, line, outer, {voids.begin(), voids.end()}, strict, context.length_factor});
            // Has to come before the test for 80, which these numbers would pass as well.
            if (root.number >= 90) {
                return std::unexpected(StepError(StepSchemaError::UndefinedReference{{root, line}, outer}));
            }
            if (root.number >= 80) return std::nullopt;
            // The note carries the shell's number but the root's position, and the expected texts
            // repeat that pair.
            skipped.push_back(SkippedItem{outer, line, SkippedKind::GuessedOuterBound{2}});
            return one_dart_solid();
        };
    }
};

// Handles the two kinds of failure met here; std::get throws if the variant holds anything else.
std::string failure_text(const StepReadFailure& failure) {
    if (const auto* step = std::get_if<StepError>(&failure)) return step->message();
    return std::get<MissingBuiltEntity>(failure).to_string();
}

struct Outcome {
    std::string message = "(read)";
    std::vector<std::string> skipped;
    std::size_t solids = 0;
};

// The recorder comes in by reference so that a test can look at its calls afterwards. A failed
// read gives the message alone, with no notes and no solids.
Outcome run(const std::string& text, bool strict, Recorder& recorder) {
    auto result = read_step_text(text, strict, recorder.importer());
    if (!result) return {failure_text(result.error()), {}, 0};
    return {"(read)", result->skipped, result->solids.size()};
}

// The roots here have numbers below 80, for which the importer would give a solid, so an empty
// call list shows that the driver stopped before importing. In the METER case the root stands
// ahead of the unit record and is still not imported: units are settled first. Malformed
// attributes of a root end the import in best-effort mode too, unlike an error returned by the
// importer.
TEST(ImportDriver, DocumentFailuresEndTheImportInBothModes) {
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"", "STEP syntax: line 1, column 1: expected the ISO-10303-21 start tag"},
        {min_document() + "X", "STEP syntax: line 7, column 1: not a well-formed Part 21 exchange structure"},
        {min_document("#7 = A();\n#7 = B();\n"), "STEP syntax: entity #7 on line 6 was already defined on line 5"},
        {min_document("#1 = MANIFOLD_SOLID_BREP('',#5);\n"
                      "#3 = (GEOMETRIC_REPRESENTATION_CONTEXT(3) GLOBAL_UNIT_ASSIGNED_CONTEXT((#4)) "
                      "REPRESENTATION_CONTEXT('',''));\n#4 = (LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT($,.METER.));\n"),
         "STEP schema: #4 on line 7: METER is not a length"},
        {min_document("#1 = MANIFOLD_SOLID_BREP('');\n"),
         "STEP schema: #1 on line 5: MANIFOLD_SOLID_BREP attribute 1 is not a reference"},
        {min_document("#1 = MANIFOLD_SOLID_BREP('',$);\n"),
         "STEP schema: #1 on line 5: MANIFOLD_SOLID_BREP attribute 1 is not a reference"},
        {min_document("#1 = manifold_solid_brep();\n"), "STEP schema: #1 on line 5: manifold_solid_brep attribute 0 is not a name"},
        {min_document("#1 = BREP_WITH_VOIDS('',#5,#6);\n"), "STEP schema: #1 on line 5: BREP_WITH_VOIDS attribute 2 is not a list"},
        {min_document("#1 = BREP_WITH_VOIDS('',#5);\n"), "STEP schema: #1 on line 5: BREP_WITH_VOIDS attribute 2 is not a list"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        for (const bool strict : {false, true}) {
            // A new recorder for each mode, so that its call list belongs to one run.
            Recorder recorder;
            EXPECT_EQ(run(c.text, strict, recorder).message, c.message);
            EXPECT_TRUE(recorder.calls.empty());
        }
    }
}

// MANIFOLD_SOLID_BREP records are taken first, in document order, then BREP_WITH_VOIDS records:
// #2, #3, #6, then #1, #3. Instance #3 holds a record of both kinds and is imported twice, with
// shell #16 and then with #15.
TEST(ImportDriver, RootsInTwoPassesWithTheirShellsAndUnits) {
    const std::string text = min_document(
        "#1 = BREP_WITH_VOIDS('',#11,(#12,#13));\n"                               // 5
        "#2 = MANIFOLD_SOLID_BREP('',#14);\n"                                     // 6
        "#3 = (BREP_WITH_VOIDS('',#15,()) MANIFOLD_SOLID_BREP('',#16));\n"        // 7
        "#4 = (GEOMETRIC_REPRESENTATION_CONTEXT(3) GLOBAL_UNIT_ASSIGNED_CONTEXT((#5)) "
        "REPRESENTATION_CONTEXT('',''));\n"                                       // 8
        "#5 = (LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT($,.METRE.));\n"                  // 9
        "#6 = MANIFOLD_SOLID_BREP('',#99);\n");                                   // 10
    for (const bool strict : {false, true}) {
        Recorder recorder;
        auto result = read_step_text(text, strict, recorder.importer());
        ASSERT_TRUE(result) << failure_text(result.error());
        // An assertion rather than an expectation, since the loop below indexes five calls.
        ASSERT_EQ(recorder.calls.size(), 5u);
        const struct {
            std::uint64_t root;
            std::uint32_t line;
            std::uint64_t outer;
            std::vector<EntityId> voids;
        } expected[] = {
            {2, 6, 14, {}},
            {3, 7, 16, {}},
            // An undefined shell is the importer's to report.
            {6, 10, 99, {}},
            {1, 5, 11, {EntityId(12), EntityId(13)}},
            {3, 7, 15, {}},
        };
        for (std::size_t i = 0; i < std::size(expected); ++i) {
            const Call& call = recorder.calls[i];
            EXPECT_EQ(call.root, EntityId(expected[i].root)) << i;
            EXPECT_EQ(call.line, expected[i].line) << i;
            EXPECT_EQ(call.outer, EntityId(expected[i].outer)) << i;
            EXPECT_EQ(call.voids, expected[i].voids) << i;
            EXPECT_EQ(call.strict, strict);
            // Metres to millimetres. The unit records #4 and #5 stand after three of the roots and
            // still apply to them.
            EXPECT_EQ(call.length_factor, 1000.0);
        }
        // Each solid on a model of its own, in the order of the calls; notes
        // recorded in strict mode too.
        ASSERT_EQ(result->solids.size(), 5u);
        for (std::size_t i = 1; i < result->solids.size(); ++i) {
            EXPECT_NE(result->solids[i].model.address(), result->solids[0].model.address());
        }
        // The first note comes from root #2 in the first pass, the last from root #3 in the
        // second, so the notes follow the order of the calls.
        EXPECT_EQ(result->skipped.front(), "#14 on line 6: GuessedOuterBound { bounds: 2 }");
        EXPECT_EQ(result->skipped.back(), "#15 on line 7: GuessedOuterBound { bounds: 2 }");
    }
}

TEST(ImportDriver, ModesDecideOnEachRoot) {
    const std::string text = min_document(
        "#1 = MANIFOLD_SOLID_BREP('',#11);\n"   // 5: a solid
        "#91 = MANIFOLD_SOLID_BREP('',#12);\n"  // 6: an error
        "#81 = MANIFOLD_SOLID_BREP('',#13);\n"  // 7: nothing
        "#2 = MANIFOLD_SOLID_BREP('',#14);\n"); // 8: a solid
    Recorder best_effort;
    // In best-effort mode the error of #91 becomes a note under the root's own number, #81 leaves
    // neither solid nor note, and the roots after them are still tried.
    const Outcome loose = run(text, false, best_effort);
    EXPECT_EQ(loose.message, "(read)");
    EXPECT_EQ(loose.solids, 2u);
    EXPECT_EQ(loose.skipped,
              (std::vector<std::string>{
                  "#11 on line 5: GuessedOuterBound { bounds: 2 }",
                  "#91 on line 6: SolidNotConstructible { detail: \"STEP schema: #91 on line 6 refers to #12, which is "
                  "not defined\" }",
                  "#14 on line 8: GuessedOuterBound { bounds: 2 }"}));
    EXPECT_EQ(best_effort.calls.size(), 4u);

    Recorder strict;
    // Strict mode ends at the first error: #1 gave a solid, but the result is the error of #91
    // alone, and #81 and #2 are not called.
    EXPECT_EQ(run(text, true, strict).message, "STEP schema: #91 on line 6 refers to #12, which is not defined");
    EXPECT_EQ(strict.calls.size(), 2u);

    Recorder none;
    // A document without roots reads successfully even in strict mode.
    const Outcome empty = run(min_document("#1 = CARTESIAN_POINT('',(0.,0.,0.));\n"), true, none);
    EXPECT_EQ(empty.message, "(read)");
    EXPECT_EQ(empty.solids, 0u);
    EXPECT_TRUE(empty.skipped.empty());
}

TEST(ImportDriver, ASolidKeyNotLiveInItsModelFails) {
    const RootImporter dead = [](const UnitContext&, EntityId, std::uint32_t, EntityId, std::span<const EntityId>, bool,
                                 std::vector<SkippedItem>&) -> RootOutcome {
        ImportedSolid solid = one_dart_solid();
        // The same index with the next version, so the key points at a slot that exists but no
        // longer matches it.
        solid.key = SolidKey(solid.key.index(), solid.key.version() + 1);
        return solid;
    };
    // This runs in best-effort mode, yet the whole read fails: a dead key is not turned into a
    // note as an importer's error would be.
    auto result = read_step_text(min_document("#1 = MANIFOLD_SOLID_BREP('',#2);\n"), false, dead);
    ASSERT_FALSE(result);
    EXPECT_EQ(failure_text(result.error()), "missing solid SolidKey(1v2)");
}

// Many roots on one shell, each importer reading it over and over: the first
// root spends the budget, every later one fails at its first read, and
// best-effort mode gives one line per root.
TEST(ImportDriver, RootsSharingReadsRunOutOfTheBudget) {
    constexpr int kRoots = 50;
    std::string data = "#1 = CLOSED_SHELL('',());\n";
    for (int i = 0; i < kRoots; ++i) data += "#" + std::to_string(10 + i) + " = MANIFOLD_SOLID_BREP('',#1);\n";
    std::uint64_t reads = 0;
    const RootImporter greedy = [&](const UnitContext& context, EntityId, std::uint32_t, EntityId outer,
                                    std::span<const EntityId>, bool, std::vector<SkippedItem>&) -> RootOutcome {
        // Ends only when the context refuses a read; without a budget this loop would run for
        // ever.
        for (;;) {
            ++reads;
            SchemaResult<const Part21Instance*> shell = context.instance(outer);
            if (!shell) return std::unexpected(StepError(shell.error()));
        }
    };
    auto result = read_step_text(min_document(data), false, greedy);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->solids.empty());
    // kRoots + 1 counts the shell and the roots: 64 × 51 + 2^20 = 1,051,840.
    const std::uint64_t limit = 64 * (kRoots + 1) + (1u << 20);
    ASSERT_EQ(result->skipped.size(), static_cast<std::size_t>(kRoots));
    for (int i = 0; i < kRoots; ++i) {
        const std::string root = "#" + std::to_string(10 + i) + " on line " + std::to_string(6 + i);
        // The error names the root being imported, not the shell that was read.
        EXPECT_EQ(result->skipped[i], root + ": SolidNotConstructible { detail: \"STEP schema: " + root +
                                          ": the document's references call for more than " + std::to_string(limit) +
                                          " instance reads\" }");
    }
    // The first root makes limit reads and then a refused one; the other 49 make one refused read
    // each. The attempts come to 1,051,840 + 50 = 1,051,890.
    EXPECT_EQ(reads, limit + kRoots);
}

}  // namespace
}  // namespace import_driver_test
}  // namespace tolm
