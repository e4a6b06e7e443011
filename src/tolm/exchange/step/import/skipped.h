// The skipped report of an import: one item for everything that could not be
// carried across faithfully (a face or solid left out in best-effort mode) and
// for every guess or approximation made, each rendered as one line of text.
// The driver (driver.h) keeps the list and renders it at the end.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "tolm/base/variant_value.h"
#include "tolm/exchange/step/file/value.h"

namespace tolm {

struct SkippedKind : VariantQueries<SkippedKind> {
    struct UnrepresentableEntity {
        std::string keyword;
        friend bool operator==(const UnrepresentableEntity&, const UnrepresentableEntity&) = default;
    };
    // An edge used by more than two faces, with its number of uses.
    struct NonManifoldEdge {
        std::uint64_t uses = 0;
        friend bool operator==(const NonManifoldEdge&, const NonManifoldEdge&) = default;
    };
    // An edge used by one face only.
    struct OpenShell {
        friend bool operator==(const OpenShell&, const OpenShell&) = default;
    };
    // The full text of the error that left the face out.
    struct FaceNotConstructible {
        std::string detail;
        friend bool operator==(const FaceNotConstructible&, const FaceNotConstructible&) = default;
    };
    // The full text of the error that left the solid out.
    struct SolidNotConstructible {
        std::string detail;
        friend bool operator==(const SolidNotConstructible&, const SolidNotConstructible&) = default;
    };
    // A face of several loops and no outer bound, with its number of loops.
    struct GuessedOuterBound {
        std::uint64_t bounds = 0;
        friend bool operator==(const GuessedOuterBound&, const GuessedOuterBound&) = default;
    };
    struct DemotedToNurbs {
        std::string keyword;
        friend bool operator==(const DemotedToNurbs&, const DemotedToNurbs&) = default;
    };
    // An outer bound winding against the face's sense.
    struct SenseMismatch {
        friend bool operator==(const SenseMismatch&, const SenseMismatch&) = default;
    };
    // A fitted parameter curve and the deviation kept (millimetres).
    struct ApproximatedPcurve {
        double deviation = 0.0;
        friend bool operator==(const ApproximatedPcurve&, const ApproximatedPcurve&) = default;
    };

    using Variant = std::variant<UnrepresentableEntity, NonManifoldEdge, OpenShell, FaceNotConstructible,
                                 SolidNotConstructible, GuessedOuterBound, DemotedToNurbs, SenseMismatch,
                                 ApproximatedPcurve>;
    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    SkippedKind(V v) : value(std::move(v)) {}
    friend bool operator==(const SkippedKind&, const SkippedKind&) = default;

    // OpenShell; GuessedOuterBound { bounds: 2 }; texts quoted and escaped onto
    // one line, the deviation in the debug number form.
    std::string diagnostic_text() const;
};

struct SkippedItem {
    std::optional<EntityId> entity;  // the instance the item is about
    std::uint32_t line = 0;          // the 1-based line the recorder names
    SkippedKind kind;

    friend bool operator==(const SkippedItem&, const SkippedItem&) = default;

    // "#40 on line 52: GuessedOuterBound { bounds: 2 }", or "the document on
    // line ..." without an entity.
    std::string render() const;
};

}  // namespace tolm
