// Every text of the sweep's error family, in variant order.
#include <gtest/gtest.h>

#include <numbers>
#include <string>

#include "tolm/builders/sweep/sweep.h"

namespace tolm {
namespace {

// Builds one SweepError for each alternative of the variant and checks that its index equals its
// row and that to_string gives the exact text. The rows must therefore stand in the declaration
// order of SweepError::Variant: a new alternative needs its row at the same position. The count is
// checked first, so a missing row stops the test before the loop runs.
TEST(SweepErrors, EveryVariantHasItsText) {
    // Nested cause shared by three rows. Their expected texts name the edge only, so a change that
    // appended the cause to the message would fail here.
    const NurbsError helix = NurbsError::UnsupportedCurveRepresentation{"Helix"};
    // Two different numbers, printed as 3v1, so that swapping them in the text would show.
    const EdgeKey edge(3, 1);
    struct Case {
        SweepError error;
        const char* text;
    };
    // The fractions 0.25 and 0.125 are exact in binary and print short, and 0.0 prints as 0. The
    // turn of pi / 2 has no short form, so its row pins the full digits, 1.5707963267948966.
    const Case cases[] = {
        {SweepError::EmptySpine{}, "a sweep needs at least one spine segment"},
        {SweepError::SpineGap{2}, "spine segments do not meet at junction 2"},
        {SweepError::SectionNotNormalToSpine{}, "the section normal is not parallel to the spine's first tangent"},
        {SweepError::SectionAlongSpine{}, "the section lies along the spine and sweeps no volume"},
        {SweepError::SpineMeetsAxis{0.25}, "the spine meets the sweep axis at fraction 0.25"},
        {SweepError::SpineWithoutDirection{0.0}, "the spine has no direction at fraction 0"},
        {SweepError::StraightFrenetSpine{0.125},
         "a Frenet sweep needs curvature, and the spine is straight at fraction 0.125"},
        {SweepError::SpineReverses{0.0, 1.0}, "the spine reverses direction between fractions 0 and 1"},
        {SweepError::ClosedSpine{}, "the spine closes, and a sweep round a closed spine has no ends to cap"},
        {SweepError::SpineTurn{1, std::numbers::pi / 2}, "the spine turns 1.5707963267948966 radians at junction 1"},
        {SweepError::EdgeWithoutNurbsForm{helix, edge}, "edge EdgeKey(3v1) has no NURBS form to sweep"},
        {SweepError::EdgeAlongSweep{edge}, "edge EdgeKey(3v1) runs along the sweep and sweeps no area"},
        {SweepError::EdgeCrossesAxis{edge}, "edge EdgeKey(3v1) crosses or returns to the axis it is turned about"},
        {SweepError::EdgeInsideTurn{edge},
         "edge EdgeKey(3v1) lies inside the turn, so the rounded transition would self-intersect"},
        {SweepError::WallSkinningFailed{helix, edge}, "skinning the swept wall of edge EdgeKey(3v1) failed"},
        {SweepError::WallBoundaryUnreadable{helix, edge},
         "reading the boundary of the swept wall of edge EdgeKey(3v1) failed"},
        {SweepError::MissingProfile{ProfileKey(2, 1)}, "no profile ProfileKey(2v1)"},
        {SweepError::MissingFace{FaceKey(4, 2)}, "no face FaceKey(4v2)"},
        {SweepError::DartWithoutEdge{Dart(7)}, "dart Dart(7) carries no edge"},
        {SweepError::SectionWithoutOuterLoop{}, "a face with no outer loop names no section"},
        {SweepError::SewFailed{Dart(4), Dart(9), 2}, "darts Dart(4) and Dart(9) are not sewable in dimension 2"},
        {SweepError::ModelEditFailed{ModelEditFailure(EditError::SameDart{Dart(1)})},
         "building the swept topology failed"},
    };
    // A fatal check, because the loop takes row i for alternative i.
    ASSERT_EQ(std::size(cases), std::variant_size_v<SweepError::Variant>);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].text);
        // Catches two rows swapped together with their texts, which the text comparison alone
        // would pass.
        EXPECT_EQ(cases[i].error.value.index(), i);
        EXPECT_EQ(cases[i].error.to_string(), cases[i].text);
    }
}

}  // namespace
}  // namespace tolm
