/*
 * Turns a BooleanError into text in two forms and compares the one alternative that keeps its
 * cause behind a pointer. Each public method hands the held variant to a visitor without state,
 * and std::visit picks the overload for the alternative inside, so an alternative lacking an
 * overload in either visitor does not compile. One visitor writes a sentence for people, the other
 * the variant's name with its fields. Wrapped errors render themselves, and a failed imprint calls
 * back into the same method for its cause, so the text deepens by one level per nested failure.
 */
#include "tolm/builders/boolean/errors.h"

#include <array>

#include "tolm/text/number.h"

namespace tolm {

// Written by hand because a defaulted comparison would compare the addresses in the shared
// pointers, and two equal causes allocated apart would then count as different. The operands are
// compared first, which settles most mismatches without walking the chain of causes.
bool operator==(const BooleanError::ImprintFailed& a, const BooleanError::ImprintFailed& b) {
    if (!(a.first == b.first) || !(a.second == b.second)) return false;
    // Covers two errors sharing one cause and also two nulls. Past this line at most one pointer
    // can be null, and the next line tests both before it dereferences, so a null against a real
    // cause gives false. The deep comparison goes through BooleanError's own operator and returns
    // here when the causes are failed imprints too.
    if (a.inner == b.inner) return true;
    return a.inner && b.inner && *a.inner == *b.inner;
}

namespace {

using E = BooleanError;

// Both visitors print points through this function, so a location reads the same in the sentence
// and in the diagnostic and can be matched between them. The order is x, y, z.
std::string point_text(const Point& p) {
    const std::array<double, 3> xyz{p.x, p.y, p.z};
    return text::debug_list(xyz);
}

// IntersectionSpanId is only an alias of a 64-bit integer, so no overload can pick this form by
// type and the caller has to ask for it. Span 12 gives IntersectionSpanId(12), while alternatives
// that call std::to_string or num directly print a bare 12.
std::string span_id_text(IntersectionSpanId span) { return "IntersectionSpanId(" + std::to_string(span) + ")"; }

// The sentence form. Most alternatives that wrap another error state only which step failed and
// drop the cause; just ImprintFailed, FaceImprintFailed, Query and Edit pass on the wrapped
// error's text. To learn why, say, a transaction failed, use diagnostic_text.
struct MessageOf {
    std::string operator()(const E::UnattributedImprintSection& e) const {
        return "imprint section cannot be attributed to canonical span " + span_id_text(e.span);
    }
    std::string operator()(const E::NodingNotConverged& e) const {
        return "intersection noding did not reach a fixed point in " + std::to_string(e.passes) + " passes";
    }
    // Prints the bare index: span 4 gives "intersection span 4 is realized on one operand only".
    std::string operator()(const E::OneSidedSpan& e) const {
        return "intersection span " + std::to_string(e.span) + " is realized on one operand only";
    }
    // The distance goes through text::plain here and through text::debug in the diagnostic, so the
    // two texts need not show the same digits.
    std::string operator()(const E::SpanPcurveMismatch& e) const {
        return "intersection span " + std::to_string(e.span) + " disagrees with its pcurve by " +
               text::plain(e.distance);
    }
    std::string operator()(const E::OpenIntersectionLoop& e) const {
        return "intersection loop is open at event " + std::to_string(e.event) + " (" + point_text(e.point) + ")";
    }
    std::string operator()(const E::UnboundedCoincidence& e) const {
        return "coincident faces " + e.first.describe() + " and " + e.second.describe() + " have no bounded overlap";
    }
    // Names the operand by its role and then the solid by its key. The validation error held in
    // the same struct is left out here and appears in the diagnostic only.
    std::string operator()(const E::NotClosedOperand& e) const {
        return e.operand.message() + " (solid " + e.solid.describe() +
               ") is not a closed, consistently oriented operand";
    }
    // Two faces are named: first the operand's own, then the target whose plane it was expected to
    // share. Swapping them would reverse the meaning of the sentence.
    std::string operator()(const E::NotCoplanarOperand& e) const {
        return e.operand.message() + " (face " + e.face.describe() + ") does not share the target face " +
               e.target.describe() + "'s plane";
    }
    std::string operator()(const E::SharedBoundaryFaces& e) const {
        return e.first.message() + " and " + e.second.message() +
               " are distinct operands sharing registered boundary faces";
    }
    std::string operator()(const E::UnregisteredOperand& e) const {
        return e.operand.message() + " is not registered in the map";
    }
    // The pair's own failure follows: on its own the text names the operands
    // but not what went wrong between them.
    std::string operator()(const E::ImprintFailed& e) const {
        std::string text = "imprinting " + e.first.message() + " and " + e.second.message() + " on each other failed";
        // The cause is rendered by the same method one level down. With an EmptyResult inside, the
        // text ends in "on each other failed: regularized Boolean result is empty"; without a
        // cause it stops at "failed".
        if (e.inner) text += ": " + e.inner->to_string();
        return text;
    }
    std::string operator()(const E::EmptyResult&) const { return "regularized Boolean result is empty"; }
    std::string operator()(const E::HealingFailed&) const { return "healing the Boolean result failed"; }
    std::string operator()(const E::DisconnectedResult& e) const {
        return "regularized Boolean result has " + std::to_string(e.solids) + " disconnected solids";
    }
    // The report is not used here; its issues and counters are printed by report_diagnostic.
    std::string operator()(const E::IncompleteCoverage&) const {
        return "surface intersection coverage is incomplete";
    }
    std::string operator()(const E::NoCertifiedClassifier& e) const {
        return "no certified classifier is available for " + e.entity.describe();
    }
    std::string operator()(const E::NoInteriorProbe& e) const {
        return e.entity.describe() + " has no interior probe with sufficient clearance";
    }
    std::string operator()(const E::AmbiguousClassification& e) const {
        return "classification of " + e.entity.describe() + " at " + point_text(e.point) + " is ambiguous after " +
               std::to_string(e.directions) + " directions";
    }
    // For span 3 with counts 2 and 1 this reads "span IntersectionSpanId(3) has 2 first-side and 1
    // second-side boundary edges".
    std::string operator()(const E::SpanEdgeCountMismatch& e) const {
        return "span " + span_id_text(e.span) + " has " + std::to_string(e.first_side) + " first-side and " +
               std::to_string(e.second_side) + " second-side boundary edges";
    }
    std::string operator()(const E::SewingEndpointMismatch& e) const {
        return "sewing endpoints disagree for span " + span_id_text(e.span);
    }
    std::string operator()(const E::OpenResultShell& e) const {
        return "result shell containing face " + e.face.describe() + " is open";
    }
    std::string operator()(const E::ZeroVolumeShell& e) const {
        return "result shell containing face " + e.face.describe() + " has zero signed volume";
    }
    std::string operator()(const E::InvalidResult&) const { return "Boolean result failed validation"; }
    std::string operator()(const E::InvalidTolerancePolicy&) const {
        return "Boolean tolerance policy contains an invalid or non-finite budget";
    }
    std::string operator()(const E::MissingTrimCurve& e) const {
        return "face " + e.face.describe() + " has no trim curve for edge " + e.edge.describe();
    }
    std::string operator()(const E::TrimIntersectionFailed&) const { return "Boolean trim intersection failed"; }
    // Ends like the message for UnregisteredOperand but names the entity by its key, where that
    // one names the operand by its role.
    std::string operator()(const E::UnregisteredEntity& e) const {
        return "operand " + e.entity.describe() + " is not registered in the map";
    }
    std::string operator()(const E::MissingGeometry& e) const {
        return "Boolean cell " + e.entity.describe() + " has no geometric payload";
    }
    std::string operator()(const E::StaleSplitPlan& e) const {
        return "Boolean split plan is stale because operand " + e.operand.describe() + " no longer exists";
    }
    std::string operator()(const E::IntersectionFailed&) const { return "Boolean intersection computation failed"; }
    std::string operator()(const E::ContactCurveFailed&) const { return "Boolean contact-curve construction failed"; }
    std::string operator()(const E::EdgeSplitFailed&) const { return "Boolean edge splitting failed"; }
    std::string operator()(const E::FaceBoundarySplitFailed&) const {
        return "Boolean face-boundary splitting failed";
    }
    // As for a pair's failure, the imprint's own cause follows the leading
    // text: without it every such refusal reads the same.
    std::string operator()(const E::FaceImprintFailed& e) const {
        return "Boolean face imprint failed: " + e.error.to_string();
    }
    std::string operator()(const E::TransactionFailed&) const { return "Boolean topology transaction failed"; }
    std::string operator()(const E::InconsistentNetwork&) const {
        return "Boolean intersection network is inconsistent";
    }
    // Query and Edit add no leading words, so the sentence is exactly the wrapped error's and does
    // not show that a Boolean passed it on. The diagnostic does show it.
    std::string operator()(const E::Query& e) const { return e.error.to_string(); }
    std::string operator()(const E::Edit& e) const { return e.error.to_string(); }
};

// The target has no index worth printing, and every other tag is treated as a tool: index 2 gives
// Tool(2). A further tag would need its own case here, or it would be printed as a tool.
std::string operand_diagnostic(const OperandId& id) {
    return id.tag == OperandId::Tag::Target ? "Target" : "Tool(" + std::to_string(id.index) + ")";
}

// A shortened view of the report: coincident pairs appear as a count without their keys, and the
// tolerances are not printed. Two reports that compare unequal can therefore give the same text.
std::string report_diagnostic(const PairReport& r) {
    std::string issues;
    // The separator is chosen by whether anything has been written yet, so the first issue gets
    // none and the list has no trailing comma. Wrapping the issue's text in std::string makes the
    // addition a string concatenation whatever the separator is. No issues gives "issues: []".
    for (IntersectionIssue i : r.issues) issues += (issues.empty() ? "" : ", ") + std::string(diagnostic_text(i));
    const PairStatistics& s = r.statistics;
    return "PairReport { coincident_face_pairs: " + std::to_string(r.coincident_face_pairs.size()) + ", issues: [" +
           issues + "], face_pairs_tested: " + std::to_string(s.face_pairs_tested) +
           ", face_pairs_culled: " + std::to_string(s.face_pairs_culled) +
           ", edge_face_pairs_tested: " + std::to_string(s.edge_face_pairs_tested) +
           ", edge_face_pairs_culled: " + std::to_string(s.edge_face_pairs_culled) +
           ", unaccepted_branches: " + std::to_string(s.unaccepted_branches) + " }";
}

// The structured form: the alternative's name, then its fields in braces, or the bare name where
// nothing is held. The names are plain literals that nothing ties to the structs, so renaming a
// member leaves the text as it was. Two labels already differ from their members: inner and
// healing_error are both printed as error.
struct DiagnosticOf {
    static std::string num(std::uint64_t n) { return std::to_string(n); }

    std::string operator()(const E::UnattributedImprintSection& e) const {
        return "UnattributedImprintSection { span: " + span_id_text(e.span) + " }";
    }
    std::string operator()(const E::NodingNotConverged& e) const {
        return "NodingNotConverged { passes: " + num(e.passes) + " }";
    }
    std::string operator()(const E::OneSidedSpan& e) const { return "OneSidedSpan { span: " + num(e.span) + " }"; }
    std::string operator()(const E::SpanPcurveMismatch& e) const {
        return "SpanPcurveMismatch { span: " + num(e.span) + ", distance: " + text::debug(e.distance) + " }";
    }
    std::string operator()(const E::OpenIntersectionLoop& e) const {
        return "OpenIntersectionLoop { event: " + num(e.event) + ", point: " + point_text(e.point) + " }";
    }
    std::string operator()(const E::UnboundedCoincidence& e) const {
        return "UnboundedCoincidence { first: " + e.first.describe() + ", second: " + e.second.describe() + " }";
    }
    // Carries the validation error that the sentence omits, in its own diagnostic form.
    std::string operator()(const E::NotClosedOperand& e) const {
        return "NotClosedOperand { operand: " + operand_diagnostic(e.operand) + ", error: " +
               e.error.diagnostic_text() + ", solid: " + e.solid.describe() + " }";
    }
    std::string operator()(const E::NotCoplanarOperand& e) const {
        return "NotCoplanarOperand { operand: " + operand_diagnostic(e.operand) + ", face: " + e.face.describe() +
               ", target: " + e.target.describe() + " }";
    }
    std::string operator()(const E::SharedBoundaryFaces& e) const {
        return "SharedBoundaryFaces { first: " + operand_diagnostic(e.first) + ", second: " +
               operand_diagnostic(e.second) + " }";
    }
    std::string operator()(const E::UnregisteredOperand& e) const {
        return "UnregisteredOperand { operand: " + operand_diagnostic(e.operand) + " }";
    }
    // The recursion uses diagnostic_text, so the whole chain stays in structured form. Target
    // against tool 0 with an EmptyResult cause gives "ImprintFailed { first: Target, second:
    // Tool(0), error: EmptyResult }". A missing cause is printed as None.
    std::string operator()(const E::ImprintFailed& e) const {
        return "ImprintFailed { first: " + operand_diagnostic(e.first) + ", second: " + operand_diagnostic(e.second) +
               ", error: " + (e.inner ? e.inner->diagnostic_text() : std::string("None")) + " }";
    }
    std::string operator()(const E::EmptyResult&) const { return "EmptyResult"; }
    // The cause is stored as text, so it is quoted to set it apart from nested structured errors.
    // It is inserted unchanged, without escaping.
    std::string operator()(const E::HealingFailed& e) const {
        return "HealingFailed { error: \"" + e.healing_error + "\" }";
    }
    std::string operator()(const E::DisconnectedResult& e) const {
        return "DisconnectedResult { solids: " + num(e.solids) + " }";
    }
    std::string operator()(const E::IncompleteCoverage& e) const {
        return "IncompleteCoverage { report: " + report_diagnostic(e.report) + " }";
    }
    std::string operator()(const E::NoCertifiedClassifier& e) const {
        return "NoCertifiedClassifier { entity: " + e.entity.describe() + " }";
    }
    std::string operator()(const E::NoInteriorProbe& e) const {
        return "NoInteriorProbe { entity: " + e.entity.describe() + " }";
    }
    std::string operator()(const E::AmbiguousClassification& e) const {
        return "AmbiguousClassification { entity: " + e.entity.describe() + ", point: " + point_text(e.point) +
               ", directions: " + num(e.directions) + " }";
    }
    // Spans 3 with counts 2 and 1 gives "SpanEdgeCountMismatch { span: IntersectionSpanId(3),
    // first_side: 2, second_side: 1 }".
    std::string operator()(const E::SpanEdgeCountMismatch& e) const {
        return "SpanEdgeCountMismatch { span: " + span_id_text(e.span) + ", first_side: " + num(e.first_side) +
               ", second_side: " + num(e.second_side) + " }";
    }
    std::string operator()(const E::SewingEndpointMismatch& e) const {
        return "SewingEndpointMismatch { span: " + span_id_text(e.span) + " }";
    }
    std::string operator()(const E::OpenResultShell& e) const {
        return "OpenResultShell { face: " + e.face.describe() + " }";
    }
    std::string operator()(const E::ZeroVolumeShell& e) const {
        return "ZeroVolumeShell { face: " + e.face.describe() + " }";
    }
    std::string operator()(const E::InvalidResult& e) const {
        return "InvalidResult { error: " + e.error.diagnostic_text() + " }";
    }
    std::string operator()(const E::InvalidTolerancePolicy&) const { return "InvalidTolerancePolicy"; }
    std::string operator()(const E::MissingTrimCurve& e) const {
        return "MissingTrimCurve { face: " + e.face.describe() + ", edge: " + e.edge.describe() + " }";
    }
    std::string operator()(const E::TrimIntersectionFailed& e) const {
        return "TrimIntersectionFailed { error: " + e.error.diagnostic_text() + " }";
    }
    std::string operator()(const E::UnregisteredEntity& e) const {
        return "UnregisteredEntity { entity: " + e.entity.describe() + " }";
    }
    std::string operator()(const E::MissingGeometry& e) const {
        return "MissingGeometry { entity: " + e.entity.describe() + " }";
    }
    std::string operator()(const E::StaleSplitPlan& e) const {
        return "StaleSplitPlan { operand: " + e.operand.describe() + " }";
    }
    std::string operator()(const E::IntersectionFailed& e) const {
        return "IntersectionFailed { error: " + e.error.diagnostic_text() + " }";
    }
    std::string operator()(const E::ContactCurveFailed& e) const {
        return "ContactCurveFailed { error: " + e.error.diagnostic_text() + " }";
    }
    std::string operator()(const E::EdgeSplitFailed& e) const {
        return "EdgeSplitFailed { error: " + e.error.diagnostic_text() + " }";
    }
    std::string operator()(const E::FaceBoundarySplitFailed& e) const {
        return "FaceBoundarySplitFailed { error: " + e.error.diagnostic_text() + " }";
    }
    std::string operator()(const E::FaceImprintFailed& e) const {
        return "FaceImprintFailed { error: " + e.error.diagnostic_text() + " }";
    }
    std::string operator()(const E::TransactionFailed& e) const {
        return "TransactionFailed { error: " + e.error.diagnostic_text() + " }";
    }
    // The kind is printed as its number, since a scoped enum does not convert by itself:
    // RegionNotOneLoop at index 3 gives "kind: 4, index: 3". The numbers in GraphDefect::Kind are
    // thus part of this text.
    std::string operator()(const E::InconsistentNetwork& e) const {
        return "InconsistentNetwork { defect: GraphDefect { kind: " + num(static_cast<std::uint64_t>(e.defect.kind)) +
               ", index: " + num(e.defect.index) + " } }";
    }
    // Query and Edit use parentheses because they only wrap another error. The query error is
    // given as its sentence and so is quoted; the edit error is given in structured form and is
    // not.
    std::string operator()(const E::Query& e) const { return "Query(\"" + e.error.to_string() + "\")"; }
    std::string operator()(const E::Edit& e) const { return "Edit(" + e.error.diagnostic_text() + ")"; }
};

}  // namespace

// std::visit needs one return type from all overloads, so each one in a visitor has to return
// std::string.
std::string BooleanError::to_string() const { return std::visit(MessageOf{}, value); }

std::string BooleanError::diagnostic_text() const { return std::visit(DiagnosticOf{}, value); }

}  // namespace tolm
