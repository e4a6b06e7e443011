/*
 * Pins the texts and tags of the NURBS errors. One table pairs an error value with its two
 * renderings, a sentence for people and a structured dump with field names, and a single loop
 * checks both for each row. The same loop carries the tag of the row before, so the order of the
 * table is part of the test. The multi-line form of the dump is checked apart, on one error with
 * fields and one without.
 */
#include "tolm/geometry/nurbs/error.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

using E = NurbsError;

struct ErrorCase {
    NurbsError error;
    const char* message;
    const char* diagnostic;
};

// The two renderings format values differently. In the sentence a double 0.0 prints as 0 and 1e-12
// as 0.000000000001, while the dump gives 0.0 and 1e-12; counts such as 7 and 6 look alike in
// both. Text fields are bare in the sentence and quoted in the dump. A new row must go where its
// tag belongs, or the loop below fails.
const ErrorCase kCases[] = {
    {E::DegreeZero{}, "NURBS degree must be >= 1", "DegreeZero"},
    {E::UnsortedKnots{}, "knot vector must be non-decreasing", "UnsortedKnots"},
    {E::EmptyKnotVector{}, "knot vector is empty", "EmptyKnotVector"},
    {E::EmptyControlPolygon{}, "control polygon is empty", "EmptyControlPolygon"},
    {E::KnotCountMismatch{7, 6}, "knot count mismatch: expected 7 (= n + p + 1), got 6",
     "KnotCountMismatch { expected: 7, got: 6 }"},
    {E::ParameterOutOfRange{1.5, 0, 1}, "parameter 1.5 is outside domain [0, 1]",
     "ParameterOutOfRange { u: 1.5, min: 0.0, max: 1.0 }"},
    {E::WeightCountMismatch{3, 2}, "weight count mismatch: expected 3, got 2",
     "WeightCountMismatch { expected: 3, got: 2 }"},
    {E::ControlNetDimensionMismatch{12, 11}, "control net dimension mismatch: expected 12 entries, got 11",
     "ControlNetDimensionMismatch { expected: 12, got: 11 }"},
    {E::BezierControlPointCountMismatch{4, 3}, "Bezier control point count mismatch: expected 4, got 3",
     "BezierControlPointCountMismatch { expected: 4, got: 3 }"},
    {E::DegenerateInterval{0.5, 0.5}, "parameter interval is degenerate: [0.5, 0.5]",
     "DegenerateInterval { start: 0.5, end: 0.5 }"},
    {E::DegenerateInterval{0.0, 1e-12}, "parameter interval is degenerate: [0, 0.000000000001]",
     "DegenerateInterval { start: 0.0, end: 1e-12 }"},
    {E::InsufficientInterpolationPoints{5, 3}, "interpolation requires at least 5 points, got 3",
     "InsufficientInterpolationPoints { minimum: 5, got: 3 }"},
    {E::DegenerateInterpolationSamples{}, "interpolation samples have no measurable extent",
     "DegenerateInterpolationSamples"},
    {E::InterpolationParameterCountMismatch{4, 5}, "interpolation parameter count mismatch: expected 4, got 5",
     "InterpolationParameterCountMismatch { expected: 4, got: 5 }"},
    {E::InvalidInterpolationParameters{}, "interpolation parameters must be strictly increasing",
     "InvalidInterpolationParameters"},
    {E::SingularInterpolationSystem{}, "interpolation system is singular", "SingularInterpolationSystem"},
    {E::DegreeReductionRefused{3, 2}, "degree 3 cannot be lowered to 2: elevation is exact, reduction approximates",
     "DegreeReductionRefused { from: 3, to: 2 }"},
    {E::UnsupportedCurveRepresentation{"Helix"}, "curve type Helix has no exact NURBS representation",
     "UnsupportedCurveRepresentation { curve: \"Helix\" }"},
    {E::InsufficientSkinningSections{2, 1}, "skinning needs at least 2 sections, got 1",
     "InsufficientSkinningSections { minimum: 2, got: 1 }"},
    {E::IncompatibleSkinningSection{2, SkinningMismatch::KnotVector},
     "section 2 is not compatible with section 0: knot vectors differ",
     "IncompatibleSkinningSection { index: 2, reason: KnotVector }"},
    {E::IncompatibleSkinningSection{1, SkinningMismatch::Degree},
     "section 1 is not compatible with section 0: degrees differ",
     "IncompatibleSkinningSection { index: 1, reason: Degree }"},
    {E::IncompatibleSkinningSection{3, SkinningMismatch::ControlPointCount},
     "section 3 is not compatible with section 0: control point counts differ",
     "IncompatibleSkinningSection { index: 3, reason: ControlPointCount }"},
    {E::SkinningDegreeTooHigh{3, 2}, "v-degree 3 needs at least 3 + 1 sections, got 2",
     "SkinningDegreeTooHigh { degree: 3, sections: 2 }"},
    {E::NonFiniteData{"knots"}, "knots must be finite", "NonFiniteData { what: \"knots\" }"},
};

TEST(NurbsError, MessagesDiagnosticsAndTags) {
    std::uint8_t previous_tag = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(c.error.to_string(), c.message);
        EXPECT_EQ(c.error.diagnostic_text(), c.diagnostic);
        // Equal tags are allowed because one kind of error may fill several rows, as
        // DegenerateInterval does with two.
        EXPECT_GE(c.error.tag(), previous_tag);  // the table follows the tag order
        previous_tag = c.error.tag();
    }
    // The order check alone would still pass if the tags were shifted or had gaps. Counted from 0,
    // SkinningDegreeTooHigh is kind 19 in the table, so fixing both ends also catches a kind
    // inserted between them.
    EXPECT_EQ(NurbsError(E::DegreeZero{}).tag(), 0);
    EXPECT_EQ(NurbsError(E::SkinningDegreeTooHigh{3, 2}).tag(), 19);
}

TEST(NurbsError, PrettyDiagnosticPutsOneFieldPerLine) {
    // The last field keeps its comma, and an error without fields has no braces.
    EXPECT_EQ(NurbsError(E::KnotCountMismatch{7, 6}).pretty_diagnostic_text(),
              "KnotCountMismatch {\n    expected: 7,\n    got: 6,\n}");
    EXPECT_EQ(NurbsError(E::DegreeZero{}).pretty_diagnostic_text(), "DegreeZero");
}

}  // namespace
}  // namespace tolm
