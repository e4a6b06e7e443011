// The one failure family of the booleans: every stage from the operand checks
// to the assembly returns one of these values, whose text the modelling layer
// raises. Broken invariants are faults, never a BooleanError.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tolm/base/variant_value.h"
#include "tolm/builders/boolean/settings.h"
#include "tolm/builders/faces/boundary_split.h"
#include "tolm/builders/imprint/imprints.h"
#include "tolm/geometry/dim3/intersections/options.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/geometry/nurbs/error.h"
#include "tolm/measure/solid_validation.h"
#include "tolm/model/errors.h"
#include "tolm/model/keys.h"

namespace tolm {

// A span's index in its intersection graph; printed IntersectionSpanId(7).
using IntersectionSpanId = std::uint64_t;

// Why an intersection graph is inconsistent: the kind and the index of the
// event, span or region at fault.
struct GraphDefect {
    // The values are written out because the diagnostic text prints the number and not the name;
    // renumbering would change what that text means. The kind also tells whether the index counts
    // events, spans or regions.
    enum class Kind : std::uint64_t {
        EventWithoutPosition = 0,
        SpanEventOutOfRange = 1,
        SpanWithoutRealization = 2,
        SpanEndsOffEvents = 3,
        RegionNotOneLoop = 4,
    };
    // Has no default, unlike the index, so a GraphDefect declared without an initializer holds an
    // indeterminate kind. Set it on creation.
    Kind kind;
    std::uint64_t index = 0;

    friend bool operator==(const GraphDefect&, const GraphDefect&) = default;
};

// Counters for one operand pair, starting at zero. They take part in PairReport's equality, so two
// runs that found the same issues with different amounts of work compare unequal.
struct PairStatistics {
    std::uint64_t face_pairs_tested = 0;
    std::uint64_t face_pairs_culled = 0;
    std::uint64_t edge_face_pairs_tested = 0;
    std::uint64_t edge_face_pairs_culled = 0;
    std::uint64_t unaccepted_branches = 0;

    friend bool operator==(const PairStatistics&, const PairStatistics&) = default;
};

// What the contact stage of one operand pair could not resolve, with its
// budgets and counters.
struct PairReport {
    // (first face, second face), once per coincident patch.
    std::vector<std::pair<FaceKey, FaceKey>> coincident_face_pairs;
    IssueList issues;  // each code once, in order of first report
    // Compared with the rest of the report but absent from its diagnostic text.
    BooleanTolerances tolerances;
    PairStatistics statistics;

    friend bool operator==(const PairReport&, const PairReport&) = default;
};

// A closed set of failures held by value. A new alternative needs a struct with its own
// operator==, without which the defaulted comparison below is deleted, a place in the variant's
// list and an overload in both visitors of errors.cpp. Copies are independent except for the cause
// of a failed imprint, which they share.
struct BooleanError : VariantQueries<BooleanError> {
    struct UnattributedImprintSection {
        IntersectionSpanId span;
        friend bool operator==(const UnattributedImprintSection&, const UnattributedImprintSection&) = default;
    };
    struct NodingNotConverged {
        std::uint64_t passes;
        friend bool operator==(const NodingNotConverged&, const NodingNotConverged&) = default;
    };
    // Uses the plain integer where other alternatives use the alias. The type is the same, but
    // both texts print it as a bare number.
    struct OneSidedSpan {
        std::uint64_t span;
        friend bool operator==(const OneSidedSpan&, const OneSidedSpan&) = default;
    };
    struct SpanPcurveMismatch {
        std::uint64_t span;
        double distance;
        friend bool operator==(const SpanPcurveMismatch&, const SpanPcurveMismatch&) = default;
    };
    struct OpenIntersectionLoop {
        std::uint64_t event;
        Point point;
        friend bool operator==(const OpenIntersectionLoop&, const OpenIntersectionLoop&) = default;
    };
    struct UnboundedCoincidence {
        FaceKey first;
        FaceKey second;
        friend bool operator==(const UnboundedCoincidence&, const UnboundedCoincidence&) = default;
    };
    // Holds the operand's role, its solid and the reason it was refused. Only the diagnostic text
    // shows the reason.
    struct NotClosedOperand {
        OperandId operand;
        SolidValidationError error;
        SolidKey solid;
        friend bool operator==(const NotClosedOperand&, const NotClosedOperand&) = default;
    };
    // The first key is the operand's own face, the second the face whose plane it should lie in.
    struct NotCoplanarOperand {
        OperandId operand;
        FaceKey face;
        FaceKey target;
        friend bool operator==(const NotCoplanarOperand&, const NotCoplanarOperand&) = default;
    };
    struct SharedBoundaryFaces {
        OperandId first;
        OperandId second;
        friend bool operator==(const SharedBoundaryFaces&, const SharedBoundaryFaces&) = default;
    };
    struct UnregisteredOperand {
        OperandId operand;
        friend bool operator==(const UnregisteredOperand&, const UnregisteredOperand&) = default;
    };
    // The cause is itself a BooleanError, which cannot be a direct member because the type would
    // then contain itself. The pointer breaks that cycle, and the const pointee lets copies share
    // one cause without any of them changing it for the others.
    struct ImprintFailed {
        OperandId first;
        OperandId second;
        // Never null.
        std::shared_ptr<const BooleanError> inner;
        // Compares the causes by value, so equal failures built separately are equal.
        friend bool operator==(const ImprintFailed& a, const ImprintFailed& b);
    };
    // boolean_faces returns this when pieces were selected but no face is left after sewing and
    // merging. When the selection keeps nothing from the start, it succeeds instead, with an
    // outcome that has no faces.
    struct EmptyResult {
        friend bool operator==(const EmptyResult&, const EmptyResult&) = default;
    };
    struct HealingFailed {
        std::string healing_error;  // the healing error's own text
        friend bool operator==(const HealingFailed&, const HealingFailed&) = default;
    };
    struct DisconnectedResult {
        std::uint64_t solids;
        friend bool operator==(const DisconnectedResult&, const DisconnectedResult&) = default;
    };
    // Stores the whole report by value, so copying this error copies the lists of faces and issues
    // too.
    struct IncompleteCoverage {
        PairReport report;
        friend bool operator==(const IncompleteCoverage&, const IncompleteCoverage&) = default;
    };
    struct NoCertifiedClassifier {
        ContactEntity entity;
        friend bool operator==(const NoCertifiedClassifier&, const NoCertifiedClassifier&) = default;
    };
    struct NoInteriorProbe {
        ContactEntity entity;
        friend bool operator==(const NoInteriorProbe&, const NoInteriorProbe&) = default;
    };
    struct AmbiguousClassification {
        ContactEntity entity;
        Point point;
        std::uint64_t directions;
        friend bool operator==(const AmbiguousClassification&, const AmbiguousClassification&) = default;
    };
    // The two sides are numbers of edges, not edge keys.
    struct SpanEdgeCountMismatch {
        IntersectionSpanId span;
        std::uint64_t first_side;
        std::uint64_t second_side;
        friend bool operator==(const SpanEdgeCountMismatch&, const SpanEdgeCountMismatch&) = default;
    };
    struct SewingEndpointMismatch {
        IntersectionSpanId span;
        friend bool operator==(const SewingEndpointMismatch&, const SewingEndpointMismatch&) = default;
    };
    // A shell has no key of its own here, so one face in it stands for the whole shell.
    // ZeroVolumeShell does the same.
    struct OpenResultShell {
        FaceKey face;
        friend bool operator==(const OpenResultShell&, const OpenResultShell&) = default;
    };
    struct ZeroVolumeShell {
        FaceKey face;
        friend bool operator==(const ZeroVolumeShell&, const ZeroVolumeShell&) = default;
    };
    struct InvalidResult {
        SolidValidationError error;
        friend bool operator==(const InvalidResult&, const InvalidResult&) = default;
    };
    // Holds no fields, so neither text tells which budget was refused.
    struct InvalidTolerancePolicy {
        friend bool operator==(const InvalidTolerancePolicy&, const InvalidTolerancePolicy&) = default;
    };
    struct MissingTrimCurve {
        FaceKey face;
        EdgeKey edge;
        friend bool operator==(const MissingTrimCurve&, const MissingTrimCurve&) = default;
    };
    // No stage raises it; it keeps its place in the order.
    struct TrimIntersectionFailed {
        IntersectionError error;
        friend bool operator==(const TrimIntersectionFailed&, const TrimIntersectionFailed&) = default;
    };
    // Takes a key of any entity kind, whereas UnregisteredOperand names the operand by its role in
    // the operation.
    struct UnregisteredEntity {
        EntityKey entity;
        friend bool operator==(const UnregisteredEntity&, const UnregisteredEntity&) = default;
    };
    // In a face Boolean the entity is the piece being classified: classify_piece returns this when
    // another operand's surface yields no parameters for the piece's probe point. The key
    // therefore does not name the operand whose surface gave none.
    struct MissingGeometry {
        ContactEntity entity;
        friend bool operator==(const MissingGeometry&, const MissingGeometry&) = default;
    };
    // Here the operand is an entity key and not an OperandId as in the other alternatives, so it
    // is printed through describe() and shows no role.
    struct StaleSplitPlan {
        EntityKey operand;
        friend bool operator==(const StaleSplitPlan&, const StaleSplitPlan&) = default;
    };
    // An intersector or a converter failed; InvalidOptions stands for options
    // refused on entry (issue code 255).
    struct IntersectionFailed {
        IntersectionError error;
        friend bool operator==(const IntersectionFailed&, const IntersectionFailed&) = default;
    };
    // A curve conversion or a surface inversion failed.
    struct ContactCurveFailed {
        NurbsError error;
        friend bool operator==(const ContactCurveFailed&, const ContactCurveFailed&) = default;
    };
    struct EdgeSplitFailed {
        EdgeSplitError error;
        friend bool operator==(const EdgeSplitFailed&, const EdgeSplitFailed&) = default;
    };
    struct FaceBoundarySplitFailed {
        FaceEdgeSplitError error;
        friend bool operator==(const FaceBoundarySplitFailed&, const FaceBoundarySplitFailed&) = default;
    };
    struct FaceImprintFailed {
        ImprintError error;
        friend bool operator==(const FaceImprintFailed&, const FaceImprintFailed&) = default;
    };
    // boolean_faces returns this when removing the discarded pieces fails. It holds the same error
    // type as Edit, but its sentence is fixed, while Edit's is the wrapped error's own.
    struct TransactionFailed {
        EditError error;
        friend bool operator==(const TransactionFailed&, const TransactionFailed&) = default;
    };
    // Reports a single defect, not a list of them.
    struct InconsistentNetwork {
        GraphDefect defect;
        friend bool operator==(const InconsistentNetwork&, const InconsistentNetwork&) = default;
    };
    struct Query {
        ModelQueryError error;
        friend bool operator==(const Query&, const Query&) = default;
    };
    struct Edit {
        EditError error;
        friend bool operator==(const Edit&, const Edit&) = default;
    };

    // The order is the variant's tag.
    using Variant =
        std::variant<UnattributedImprintSection, NodingNotConverged, OneSidedSpan, SpanPcurveMismatch,
                     OpenIntersectionLoop, UnboundedCoincidence, NotClosedOperand, NotCoplanarOperand,
                     SharedBoundaryFaces, UnregisteredOperand, ImprintFailed, EmptyResult, HealingFailed,
                     DisconnectedResult, IncompleteCoverage, NoCertifiedClassifier, NoInteriorProbe,
                     AmbiguousClassification, SpanEdgeCountMismatch, SewingEndpointMismatch, OpenResultShell,
                     ZeroVolumeShell, InvalidResult, InvalidTolerancePolicy, MissingTrimCurve, TrimIntersectionFailed,
                     UnregisteredEntity, MissingGeometry, StaleSplitPlan, IntersectionFailed, ContactCurveFailed,
                     EdgeSplitFailed, FaceBoundarySplitFailed, FaceImprintFailed, TransactionFailed,
                     InconsistentNetwork, Query, Edit>;
    // Public, so callers can test for an alternative directly. Its index follows the list above,
    // which makes reordering that list a change of tag.
    Variant value;

    // Not explicit, so a bare alternative converts to a BooleanError where one is expected. The
    // constraint rejects types the variant cannot be built from. Declaring this constructor also
    // removes the default one, so an error is always created from a chosen value.
    template <typename V>
        requires std::constructible_from<Variant, V>
    BooleanError(V v) : value(std::move(v)) {}

    // Different alternatives are unequal, and the same alternative is compared by its own
    // operator. For failed imprints that leads back here one level down, until the innermost cause
    // is reached.
    friend bool operator==(const BooleanError&, const BooleanError&) = default;

    // The fixed message, with its keys, operands and numbers.
    std::string to_string() const;
    // The variant and its fields: NodingNotConverged { passes: 8 }.
    std::string diagnostic_text() const;
};

}  // namespace tolm
