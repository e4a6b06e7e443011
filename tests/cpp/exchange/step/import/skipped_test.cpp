/*
 * Pins the one-line text a skipped item renders to and the numbers its kinds carry. The rendering
 * tests walk tables of inputs beside their expected text, build a SkippedItem from an entity, a
 * line and a kind, and compare the result of render() whole, so a change in spacing, quoting or
 * number format fails. The last test builds no item and checks the tags of default-made kinds
 * against their places in an array.
 */
#include "tolm/exchange/step/import/skipped.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace tolm {
namespace skipped_report_test {
namespace {

TEST(SkippedReport, EveryKindRendersOnOneLine) {
    using K = SkippedKind;
    // An item with no entity is expected to open with "the document" in place of "#n". The last
    // row takes the largest 64-bit and 32-bit values, which would print as -1 if they passed
    // through signed types on the way.
    const struct {
        std::optional<EntityId> entity;
        std::uint32_t line;
        SkippedKind kind;
        std::string text;
    } cases[] = {
        {EntityId(40), 52, K::GuessedOuterBound{2}, "#40 on line 52: GuessedOuterBound { bounds: 2 }"},
        {EntityId(118), 131, K::SenseMismatch{}, "#118 on line 131: SenseMismatch"},
        {EntityId(63), 70, K::NonManifoldEdge{3}, "#63 on line 70: NonManifoldEdge { uses: 3 }"},
        {EntityId(9), 12, K::ApproximatedPcurve{0.0004}, "#9 on line 12: ApproximatedPcurve { deviation: 0.0004 }"},
        {EntityId(5), 6, K::OpenShell{}, "#5 on line 6: OpenShell"},
        {EntityId(7), 8, K::UnrepresentableEntity{"OFFSET_CURVE_3D"},
         "#7 on line 8: UnrepresentableEntity { keyword: \"OFFSET_CURVE_3D\" }"},
        {EntityId(7), 8, K::DemotedToNurbs{"SURFACE_OF_LINEAR_EXTRUSION"},
         "#7 on line 8: DemotedToNurbs { keyword: \"SURFACE_OF_LINEAR_EXTRUSION\" }"},
        {EntityId(12), 20, K::FaceNotConstructible{"STEP geometry: a line with no extent has no STEP representation"},
         "#12 on line 20: FaceNotConstructible { detail: \"STEP geometry: a line with no extent has no STEP "
         "representation\" }"},
        {EntityId(3), 4, K::SolidNotConstructible{"STEP schema: #3 on line 4: 'a' \"b\""},
         "#3 on line 4: SolidNotConstructible { detail: \"STEP schema: #3 on line 4: 'a' \\\"b\\\"\" }"},
        {std::nullopt, 1, K::OpenShell{}, "the document on line 1: OpenShell"},
        {EntityId(std::numeric_limits<std::uint64_t>::max()), std::numeric_limits<std::uint32_t>::max(),
         K::NonManifoldEdge{std::numeric_limits<std::uint64_t>::max()},
         "#18446744073709551615 on line 4294967295: NonManifoldEdge { uses: 18446744073709551615 }"},
    };
    for (const auto& c : cases) {
        // The inner parentheses are needed: the preprocessor does not treat braces as grouping, so
        // the commas of the initialiser would split it into extra macro arguments.
        EXPECT_EQ((SkippedItem{c.entity, c.line, c.kind}).render(), c.text);
    }
}

TEST(SkippedReport, DetailsAreEscapedOntoOneLine) {
    // The NUL row passes its length, 8, because a string made from the bare literal would end
    // after "nul". The last row is U+2028, a separator and not a control character, so it is
    // expected to come through unescaped.
    const struct {
        std::string detail;
        std::string shown;
    } cases[] = {
        {"plain", "\"plain\""},
        {"a \"quoted\" word", "\"a \\\"quoted\\\" word\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"two\nlines", "\"two\\nlines\""},
        {"tab\there", "\"tab\\there\""},
        {"cr\rhere", "\"cr\\rhere\""},
        {std::string("nul\0here", 8), "\"nul\\0here\""},
        {"esc\x1b", "\"esc\\u{1b}\""},
        {"del\x7f", "\"del\\u{7f}\""},
        // U+0085 NEXT LINE and U+009F are controls; U+00A0 and U+00E9 print.
        {"next\xc2\x85line", "\"next\\u{85}line\""},
        {"\xc2\x9f\xc2\xa0\xc3\xa9", "\"\\u{9f}\xc2\xa0\xc3\xa9\""},
        {"\xe2\x80\xa8", "\"\xe2\x80\xa8\""},
    };
    for (const auto& c : cases) {
        SkippedItem item{EntityId(1), 2, SkippedKind::FaceNotConstructible{c.detail}};
        EXPECT_EQ(item.render(), "#1 on line 2: FaceNotConstructible { detail: " + c.shown + " }");
        EXPECT_EQ(item.render().find('\n'), std::string::npos);
    }
}

TEST(SkippedReport, DeviationsInTheShortestForm) {
    // The rows sit on both sides of each change of notation: 1e-4 is written 0.0001 but 5e-5 keeps
    // its exponent, and 9999999999999998.0 is written out while 1e16 is not. Whole numbers in
    // plain notation keep a ".0".
    const struct {
        double deviation;
        const char* shown;
    } cases[] = {
        {5e-5, "5e-5"}, {0.5, "0.5"},   {3.0, "3.0"},   {1e16, "1e16"}, {1e-4, "0.0001"},
        {0.0, "0.0"},   {1.5e-7, "1.5e-7"}, {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "inf"}, {9999999999999998.0, "9999999999999998.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ((SkippedItem{EntityId(9), 12, SkippedKind::ApproximatedPcurve{c.deviation}}).render(),
                  std::string("#9 on line 12: ApproximatedPcurve { deviation: ") + c.shown + " }");
    }
}

TEST(SkippedReport, KindsKeepTheirOrder) {
    using K = SkippedKind;
    const SkippedKind kinds[] = {K::UnrepresentableEntity{}, K::NonManifoldEdge{},    K::OpenShell{},
                                 K::FaceNotConstructible{},  K::SolidNotConstructible{}, K::GuessedOuterBound{},
                                 K::DemotedToNurbs{},        K::SenseMismatch{},      K::ApproximatedPcurve{}};
    // The index is the expected tag, from 0 for UnrepresentableEntity to 8 for ApproximatedPcurve,
    // so a kind moved or inserted in the middle shifts those after it and fails here.
    for (std::size_t i = 0; i < std::size(kinds); ++i) EXPECT_EQ(kinds[i].tag(), i);
}

}  // namespace
}  // namespace skipped_report_test
}  // namespace tolm
