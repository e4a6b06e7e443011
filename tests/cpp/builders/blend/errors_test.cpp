/*
 * Pins the text and the tag of blend errors, comparing whole messages exactly, so a change of
 * wording or of variant order shows up here. One test walks a table with one row per alternative
 * of the error variant, where a row's position doubles as its expected tag. The other feeds
 * awkward doubles through two messages that carry an amount. No model is built: keys are made from
 * bare numbers, since a message needs only the key's value.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "special_values.h"
#include "tolm/builders/blend/errors.h"

namespace tolm {
namespace {

struct MessageCase {
    BlendError error;
    std::string text;
};

TEST(BlendErrorMessages, EveryVariantInTagOrderHasItsText) {
    // A key prints its two numbers joined by a v, so (2, 1) reads 2v1 in the texts below.
    const VertexKey v(2, 1);
    const EdgeKey e(7, 1);
    // Rows must stay in the variant's order: MissingVertex sits at index 3 and so must have tag 3.
    // Where an error wraps another, only the outer one is worded: the BlendedSolidInvalid row
    // holds two different solid keys, and its text names 0v2, not the 1v1 of the inner cause.
    const std::vector<MessageCase> cases = {
        {BlendError::FilletRadiusInvalid{-2.5}, "fillet radius must be positive and finite, got -2.5"},
        {BlendError::ChamferDistanceInvalid{1e-7}, "chamfer distance must be positive and finite, got 0.0000001"},
        {BlendError::NothingToBlend{}, "the blend target selects nothing to blend"},
        {BlendError::MissingVertex{v}, "vertex VertexKey(2v1) does not exist"},
        {BlendError::MissingEdge{e}, "edge EdgeKey(7v1) does not exist"},
        {BlendError::MissingProfile{ProfileKey(0, 3)}, "profile ProfileKey(0v3) does not exist"},
        {BlendError::MissingFace{FaceKey(4, 1)}, "face FaceKey(4v1) does not exist"},
        {BlendError::VertexBoundsSolid{v}, "vertex VertexKey(2v1) bounds a solid; fillet its edges instead"},
        {BlendError::EdgeBoundsNoSolid{e},
         "edge EdgeKey(7v1) bounds no solid; blend the corners at its ends instead"},
        {BlendError::EdgeFaceCount{e, 3}, "edge EdgeKey(7v1) bounds 3 faces; a solid blend needs exactly two"},
        {BlendError::VertexEndsOpenProfile{v}, "vertex VertexKey(2v1) ends an open profile and is not a corner"},
        {BlendError::VertexNotCorner{v}, "vertex VertexKey(2v1) is not a corner: its two edges continue each other"},
        {BlendError::EdgeNotCrease{e}, "edge EdgeKey(7v1) is not a crease: its two faces continue each other"},
        {BlendError::VertexNotOneCorner{v},
         "vertex VertexKey(2v1) does not name one corner of one wire or free face"},
        {BlendError::CornerCutEndsSelectedEdge{v},
         "vertex VertexKey(2v1) is a corner-cut target and also ends a selected edge"},
        {BlendError::CornerUnsupported{v, "why"}, "the corner at vertex VertexKey(2v1) is not supported: why"},
        {BlendError::EdgeUnsupported{e, "why"}, "edge EdgeKey(7v1) is not supported: why"},
        {BlendError::VertexUnsupported{v, "why"}, "vertex VertexKey(2v1) is not supported: why"},
        {BlendError::NoFitAtVertex{v, "why"}, "the blend does not fit at vertex VertexKey(2v1): why"},
        {BlendError::NoFitAlongEdge{e, "why"}, "the blend does not fit along edge EdgeKey(7v1): why"},
        {BlendError::FaceBoundariesCross{FaceKey(4, 1)},
         "the blend leaves face FaceKey(4v1) with crossing or inverted boundaries"},
        {BlendError::BlendedSolidInvalid{SolidValidationError::MissingSolid{SolidKey(1, 1)}, SolidKey(0, 2)},
         "the blended solid SolidKey(0v2) is not a valid closed shell"},
        {BlendError::PcurveNotWritten{}, "a blend pcurve could not be written"},
        {BlendError::PcurveStrays{0.25}, "a blend pcurve strays 0.25 from its curve"},
        {BlendError::InconsistentSurgery{"why"}, "the blend planned an inconsistent surgery: why"},
        {BlendError::ModelEditFailed{ModelEditFailure(EditError::MissingDart{Dart(9)})}, "blend model edit failed"},
    };
    // Stops the test when an alternative is added without a row; the loop alone would pass over it
    // unnoticed.
    ASSERT_EQ(cases.size(), std::variant_size_v<BlendError::Variant>);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(cases[i].error.tag(), i);
        EXPECT_EQ(cases[i].error.message(), cases[i].text);
        // Messages end without a full stop. This looks at the expected text, which the line above
        // ties to the real message; back() needs that text to be non-empty.
        EXPECT_NE(cases[i].text.back(), '.');
    }
}

TEST(BlendErrorMessages, AmountsPrintInPlainForm) {
    // Amounts print without an exponent, however small or large, and negative zero keeps its sign.
    const std::vector<std::pair<double, std::string>> cases = {
        {-2.5, "-2.5"}, {1e-7, "0.0000001"}, {-0.0, "-0"}, {kNaN, "NaN"}, {kInf, "inf"}, {-kInf, "-inf"},
        {1e20, "100000000000000000000"}};
    for (const auto& [amount, printed] : cases) {
        EXPECT_EQ(BlendError(BlendError::FilletRadiusInvalid{amount}).message(),
                  "fillet radius must be positive and finite, got " + printed);
        // The same amount inside a sentence rather than at its end: both variants must format
        // numbers alike.
        EXPECT_EQ(BlendError(BlendError::PcurveStrays{amount}).message(),
                  "a blend pcurve strays " + printed + " from its curve");
    }
}

}  // namespace
}  // namespace tolm
