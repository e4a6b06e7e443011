// Every LoftError text, with the carried reasons left out of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tolm/builders/loft/loft.h"

namespace tolm::testing {
namespace {

using X = LoftError;

// The rows follow the variants' tag order from 0 to 13, with a second row for TooFewSections and
// for CapCutFailed, so a new variant needs a row here and a matching position in the tag test
// below.
TEST(LoftErrorText, EveryVariant) {
    // The missing Dart(9) must not show in the expected text, which stays the same whatever edit
    // failed.
    const ModelEditFailure failure(EditError::MissingDart{Dart(9)});
    const struct {
        LoftError error;
        const char* text;
    } cases[] = {
        {X::ClosedProfileOpenLoft{ProfileKey(3, 1)},
         "a closed profile has no ends to leave open; loft it as a closed section"},
        {X::SectionWithHoles{2}, "a face with 2 inner loops has holes a loft cannot correspond"},
        {X::FaceWithoutOuterLoop{}, "a face with no outer loop names no section"},
        {X::TooFewSections{1}, "a loft needs at least 2 sections, got 1"},
        {X::TooFewSections{0}, "a loft needs at least 2 sections, got 0"},
        {X::ProfileClosureMismatch{1}, "profile 1 is not closed the way the run's first profile is"},
        {X::UnknownSection{2}, "section 2 names no registered entity"},
        {X::SectionWithoutOuterLoop{4}, "section 4 is a face with no outer loop"},
        {X::SectionNotOneTraversal{ProfileCurveError::PieceCrossesCorner{0.5, 0.9}, 3}, "section 3 is not one traversal"},
        // The degree stays in the carried error: the text names the column and
        // the number of sections only.
        {X::ColumnSkinningFailed{NurbsError::SkinningDegreeTooHigh{5, 2}, 0, 2},
         "column 0 of 2 sections could not be skinned"},
        {X::CapCutFailed{2, Point{1, 0.5, 0}}, "the cap of section 2 could not be cut at [1.0, 0.5, 0.0]"},
        {X::CapCutFailed{0, Point{1e-5, -2, 1e16}}, "the cap of section 0 could not be cut at [1e-5, -2.0, 1e16]"},
        {X::UnmatchedCapEdge{3, 1}, "column 3 has no matching edge on the cap at end 1"},
        {X::SewFailed{Dart(12), Dart(40), Dim::Two}, "darts Dart(12) and Dart(40) are not sewable in dimension Two"},
        {X::DartWithoutEdge{Dart(7)}, "dart Dart(7) carries no edge to sew"},
        {X::ModelEditFailed{failure}, "loft model edit failed"},
    };
    // EXPECT lets the remaining rows run after a mismatch. The two CapCutFailed rows also pin the
    // number format: whole values keep one decimal, as in 1.0 and -2.0, while 1e-5 and 1e16 appear
    // in exponent form.
    for (const auto& c : cases) EXPECT_EQ(c.error.to_string(), c.text);
}

// Four tags are pinned, the first, the last and two between. A variant inserted ahead of
// ModelEditFailed moves it from 13 to 14 and fails here.
TEST(LoftErrorText, VariantOrderIsTheTag) {
    EXPECT_EQ(LoftError(X::ClosedProfileOpenLoft{ProfileKey(1, 1)}).tag(), 0);
    EXPECT_EQ(LoftError(X::TooFewSections{0}).tag(), 3);
    EXPECT_EQ(LoftError(X::ColumnSkinningFailed{NurbsError::DegreeZero{}, 0, 2}).tag(), 8);
    EXPECT_EQ(LoftError(X::ModelEditFailed{ModelEditFailure(EditError::MissingDart{Dart(1)})}).tag(), 13);
}

}  // namespace
}  // namespace tolm::testing
