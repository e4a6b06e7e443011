// Every boolean error's text, in variant order, with the operand names, keys,
// points and distances printed as the messages say.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tolm/builders/boolean/errors.h"

namespace tolm {
namespace {

using E = BooleanError;

// Supplies the inner error for the two rows that wrap a solid validation failure. Its key, 1v1,
// appears in neither expected text: NotClosedOperand prints the key passed beside it (5v1) and
// InvalidResult prints a fixed sentence.
SolidValidationError validation() { return SolidValidationError::MissingSolid{SolidKey(1, 1)}; }

// The order of the rows is part of what is checked, because a row's position is the tag its
// variant must report. A variant added in the middle of the list needs its row at the same place,
// and the expected count raised, or the rows after it fail on their tags.
TEST(BooleanErrorTest, EveryVariantPrintsItsTextInVariantOrder) {
    // Keys print as index, "v", version, so this one reads FaceKey(3v1), and a contact entity puts
    // its kind around that: Face(FaceKey(3v1)).
    const ContactEntity face{FaceKey(3, 1)};
    // Used in two rows that treat it differently: TransactionFailed hides it behind a fixed
    // sentence, while Edit passes its own text through unchanged.
    const EditError edit = EditError::MissingLineageAttribute{EntityKey(EdgeKey(3, 1))};
    // The key goes in as already described text, so the query error prints that string rather than
    // a key of its own.
    const ModelQueryError query = ModelQueryError::Missing{"face", FaceKey(3, 1).describe()};
    // Wrapping variants fall into two groups. ImprintFailed and FaceImprintFailed append the inner
    // error's text after a colon, while others such as HealingFailed, EdgeSplitFailed and
    // IntersectionFailed print one sentence and leave the cause out. Operands read "the target" or
    // "tools[i]" with the index as given, so OperandId::tool(1) is tools[1], not the first tool.
    const std::vector<std::pair<BooleanError, std::string>> cases = {
        {E::UnattributedImprintSection{7}, "imprint section cannot be attributed to canonical span IntersectionSpanId(7)"},
        {E::NodingNotConverged{8}, "intersection noding did not reach a fixed point in 8 passes"},
        {E::OneSidedSpan{4}, "intersection span 4 is realized on one operand only"},
        {E::SpanPcurveMismatch{2, 0.5}, "intersection span 2 disagrees with its pcurve by 0.5"},
        {E::OpenIntersectionLoop{3, {1e-5, 2, 0}}, "intersection loop is open at event 3 ([1e-5, 2.0, 0.0])"},
        {E::UnboundedCoincidence{FaceKey(1, 1), FaceKey(2, 1)},
         "coincident faces FaceKey(1v1) and FaceKey(2v1) have no bounded overlap"},
        {E::NotClosedOperand{OperandId::tool(1), validation(), SolidKey(5, 1)},
         "tools[1] (solid SolidKey(5v1)) is not a closed, consistently oriented operand"},
        {E::NotCoplanarOperand{OperandId::tool(0), FaceKey(4, 1), FaceKey(0, 1)},
         "tools[0] (face FaceKey(4v1)) does not share the target face FaceKey(0v1)'s plane"},
        {E::SharedBoundaryFaces{OperandId::target(), OperandId::tool(0)},
         "the target and tools[0] are distinct operands sharing registered boundary faces"},
        {E::UnregisteredOperand{OperandId::tool(2)}, "tools[2] is not registered in the map"},
        {E::ImprintFailed{OperandId::target(), OperandId::tool(3), std::make_shared<const E>(E::EmptyResult{})},
         "imprinting the target and tools[3] on each other failed: regularized Boolean result is empty"},
        {E::EmptyResult{}, "regularized Boolean result is empty"},
        {E::HealingFailed{"healing did not reach a fixed point within 16 iterations"},
         "healing the Boolean result failed"},
        {E::DisconnectedResult{2}, "regularized Boolean result has 2 disconnected solids"},
        {E::IncompleteCoverage{PairReport{}}, "surface intersection coverage is incomplete"},
        {E::NoCertifiedClassifier{face}, "no certified classifier is available for Face(FaceKey(3v1))"},
        {E::NoInteriorProbe{face}, "Face(FaceKey(3v1)) has no interior probe with sufficient clearance"},
        {E::AmbiguousClassification{face, {1, 2, 0.5}, 16},
         "classification of Face(FaceKey(3v1)) at [1.0, 2.0, 0.5] is ambiguous after 16 directions"},
        {E::SpanEdgeCountMismatch{5, 1, 2},
         "span IntersectionSpanId(5) has 1 first-side and 2 second-side boundary edges"},
        {E::SewingEndpointMismatch{6}, "sewing endpoints disagree for span IntersectionSpanId(6)"},
        {E::OpenResultShell{FaceKey(9, 2)}, "result shell containing face FaceKey(9v2) is open"},
        {E::ZeroVolumeShell{FaceKey(9, 2)}, "result shell containing face FaceKey(9v2) has zero signed volume"},
        {E::InvalidResult{validation()}, "Boolean result failed validation"},
        {E::InvalidTolerancePolicy{}, "Boolean tolerance policy contains an invalid or non-finite budget"},
        {E::MissingTrimCurve{FaceKey(2, 1), EdgeKey(3, 1)}, "face FaceKey(2v1) has no trim curve for edge EdgeKey(3v1)"},
        {E::TrimIntersectionFailed{IntersectionError::InvalidOptions{}}, "Boolean trim intersection failed"},
        {E::UnregisteredEntity{EntityKey(FaceKey(3, 1))}, "operand Face(FaceKey(3v1)) is not registered in the map"},
        {E::MissingGeometry{ContactEntity(EdgeKey(4, 1))}, "Boolean cell Edge(EdgeKey(4v1)) has no geometric payload"},
        {E::StaleSplitPlan{EntityKey(SolidKey(2, 1))},
         "Boolean split plan is stale because operand Solid(SolidKey(2v1)) no longer exists"},
        {E::IntersectionFailed{IntersectionError::InvalidOptions{}}, "Boolean intersection computation failed"},
        {E::ContactCurveFailed{NurbsError::DegenerateInterval{1, 1}}, "Boolean contact-curve construction failed"},
        {E::EdgeSplitFailed{EdgeSplitError::MissingEdge{EdgeKey(1, 1)}}, "Boolean edge splitting failed"},
        {E::FaceBoundarySplitFailed{FaceEdgeSplitError::MissingFace{FaceKey(1, 1)}},
         "Boolean face-boundary splitting failed"},
        {E::FaceImprintFailed{ImprintError::ImprintNotPlaced{FaceKey(6, 1), 2}},
         "Boolean face imprint failed: imprint 2 found no place on face FaceKey(6v1)"},
        {E::TransactionFailed{edit}, "Boolean topology transaction failed"},
        {E::InconsistentNetwork{GraphDefect{GraphDefect::Kind::RegionNotOneLoop, 0}},
         "Boolean intersection network is inconsistent"},
        {E::Query{query}, query.to_string()},
        {E::Edit{edit}, edit.to_string()},
    };
    // Catches what the tag comparison cannot: if the last row were dropped, every remaining row
    // would still sit at its own tag and the loop would pass.
    ASSERT_EQ(cases.size(), 38u);
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(k);
        // EmptyResult, for example, is the twelfth row, so k is 11 there and its tag must be 11.
        EXPECT_EQ(cases[k].first.tag(), k);
        EXPECT_EQ(cases[k].first.to_string(), cases[k].second);
        // Only the presence of a diagnostic form is asked of every variant; the exact wording is
        // pinned for a few of them in a later test.
        EXPECT_FALSE(cases[k].first.diagnostic_text().empty());
    }
    // The table compares the Query row with query.to_string() itself, so a change in that text
    // would move both sides together. The literal here fixes the words.
    EXPECT_EQ(E(E::Query{query}).to_string(), "missing face for FaceKey(3v1)");
}

// Distances and point coordinates are formatted by different rules. A distance drops a zero
// fraction and is written out without an exponent (1.0 gives 1, 1e-7 gives 0.0000001); a
// coordinate keeps its ".0" and may take an exponent (1 gives 1.0, 1e16 stays 1e16).
TEST(BooleanErrorTest, DistancesAndPointsUseTheirNumberForms) {
    const std::vector<std::pair<BooleanError, std::string>> cases = {
        {E::SpanPcurveMismatch{1, 1.0}, "intersection span 1 disagrees with its pcurve by 1"},
        {E::SpanPcurveMismatch{1, 0.25}, "intersection span 1 disagrees with its pcurve by 0.25"},
        {E::SpanPcurveMismatch{1, 1e-7}, "intersection span 1 disagrees with its pcurve by 0.0000001"},
        {E::OpenIntersectionLoop{0, {1, 0.25, -3}}, "intersection loop is open at event 0 ([1.0, 0.25, -3.0])"},
        {E::OpenIntersectionLoop{0, {1e16, 0, 0}}, "intersection loop is open at event 0 ([1e16, 0.0, 0.0])"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.to_string(), text);
}

// The diagnostic form is the variant's name with its named fields in braces, nested for fields
// that are structures themselves; a variant without fields, such as EmptyResult, is the bare name.
TEST(BooleanErrorTest, DiagnosticFormsNameTheVariantAndItsFields) {
    EXPECT_EQ(E(E::NodingNotConverged{8}).diagnostic_text(), "NodingNotConverged { passes: 8 }");
    // The defect's kind prints as its number, so moving enumerators before SpanEndsOffEvents
    // changes this text even though no message was edited.
    EXPECT_EQ(E(E::InconsistentNetwork{GraphDefect{GraphDefect::Kind::SpanEndsOffEvents, 2}}).diagnostic_text(),
              "InconsistentNetwork { defect: GraphDefect { kind: 3, index: 2 } }");
    // Operands have a second spelling here: Target and Tool(2), where the message form says "the
    // target" and "tools[2]".
    EXPECT_EQ(E(E::SharedBoundaryFaces{OperandId::target(), OperandId::tool(2)}).diagnostic_text(),
              "SharedBoundaryFaces { first: Target, second: Tool(2) }");
    // The inner error is held through a shared pointer but printed by its content, recursively, so
    // the text does not depend on an address.
    EXPECT_EQ(E(E::ImprintFailed{OperandId::target(), OperandId::tool(0),
                                 std::make_shared<const E>(E::EmptyResult{})})
                  .diagnostic_text(),
              "ImprintFailed { first: Target, second: Tool(0), error: EmptyResult }");
}

TEST(BooleanErrorTest, ImprintFailuresCompareByTheirInnerError) {
    // a and b own separate allocations with equal contents. Comparing the pointers would call them
    // different, so equality has to look through to the errors they hold.
    const auto a = E(E::ImprintFailed{OperandId::target(), OperandId::tool(0), std::make_shared<const E>(E::EmptyResult{})});
    const auto b = E(E::ImprintFailed{OperandId::target(), OperandId::tool(0), std::make_shared<const E>(E::EmptyResult{})});
    // Same operands as a and b, so only the inner error can make the comparison come out unequal.
    const auto c = E(E::ImprintFailed{OperandId::target(), OperandId::tool(0),
                                      std::make_shared<const E>(E::DisconnectedResult{2})});
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

}  // namespace
}  // namespace tolm
