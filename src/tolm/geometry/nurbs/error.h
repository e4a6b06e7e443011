// NurbsError: the one error family of every construction, editing, conversion,
// interpolation and skinning operation on rational B-splines, 2D and 3D. Its
// message is what users see; its diagnostic form names the variant and fields.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "tolm/base/variant_value.h"

namespace tolm {

// The first property in which a section was found to differ is reported as one value, not as a
// set. A new enumerator needs a case in both to_string and diagnostic_text, or it prints their
// fallback text.
enum class SkinningMismatch : std::uint8_t {
    Degree = 0,
    ControlPointCount = 1,
    KnotVector = 2,
};

// Holds one alternative at a time in `value`, and that alternative carries just the data its text
// needs. The alternatives own no memory: their fields are numbers, an enum or string views, so
// copying an error is cheap, but the characters behind a view must outlive every copy. The struct
// hands itself to its base as a template argument.
struct NurbsError : VariantQueries<NurbsError> {
    // With no fields to compare, two values of this type are equal. The same goes for the other
    // empty alternatives.
    struct DegreeZero {
        friend bool operator==(const DegreeZero&, const DegreeZero&) = default;
    };
    struct UnsortedKnots {
        friend bool operator==(const UnsortedKnots&, const UnsortedKnots&) = default;
    };
    struct EmptyKnotVector {
        friend bool operator==(const EmptyKnotVector&, const EmptyKnotVector&) = default;
    };
    struct EmptyControlPolygon {
        friend bool operator==(const EmptyControlPolygon&, const EmptyControlPolygon&) = default;
    };
    // Both fields have the same type, so swapping them in braces still compiles. The required
    // count comes first: {9, 8} reads "expected 9 ... got 8".
    struct KnotCountMismatch {
        std::uint64_t expected, got;
        friend bool operator==(const KnotCountMismatch&, const KnotCountMismatch&) = default;
    };
    // The refused parameter comes first, then the two ends of the domain. Equality compares the
    // doubles with ==, so an error that carries a NaN is not equal even to its own copy.
    struct ParameterOutOfRange {
        double u, min, max;
        friend bool operator==(const ParameterOutOfRange&, const ParameterOutOfRange&) = default;
    };
    struct WeightCountMismatch {
        std::uint64_t expected, got;
        friend bool operator==(const WeightCountMismatch&, const WeightCountMismatch&) = default;
    };
    struct ControlNetDimensionMismatch {
        std::uint64_t expected, got;
        friend bool operator==(const ControlNetDimensionMismatch&, const ControlNetDimensionMismatch&) = default;
    };
    struct BezierControlPointCountMismatch {
        std::uint64_t expected, got;
        friend bool operator==(const BezierControlPointCountMismatch&,
                               const BezierControlPointCountMismatch&) = default;
    };
    struct DegenerateInterval {
        double start, end;
        friend bool operator==(const DegenerateInterval&, const DegenerateInterval&) = default;
    };
    // `minimum` is a lower bound, where `expected` in the mismatch types is the exact count
    // required.
    struct InsufficientInterpolationPoints {
        std::uint64_t minimum, got;
        friend bool operator==(const InsufficientInterpolationPoints&,
                               const InsufficientInterpolationPoints&) = default;
    };
    struct DegenerateInterpolationSamples {
        friend bool operator==(const DegenerateInterpolationSamples&,
                               const DegenerateInterpolationSamples&) = default;
    };
    struct InterpolationParameterCountMismatch {
        std::uint64_t expected, got;
        friend bool operator==(const InterpolationParameterCountMismatch&,
                               const InterpolationParameterCountMismatch&) = default;
    };
    struct InvalidInterpolationParameters {
        friend bool operator==(const InvalidInterpolationParameters&,
                               const InvalidInterpolationParameters&) = default;
    };
    struct SingularInterpolationSystem {
        friend bool operator==(const SingularInterpolationSystem&, const SingularInterpolationSystem&) = default;
    };
    // `from` is the present degree and `to` the lower one asked for, in that order in braces.
    struct DegreeReductionRefused {
        std::uint64_t from, to;
        friend bool operator==(const DegreeReductionRefused&, const DegreeReductionRefused&) = default;
    };
    // The view does not own its characters, so it must point at text that stays alive, such as a
    // literal. Equality compares the characters, not the addresses.
    struct UnsupportedCurveRepresentation {
        std::string_view curve;  // the curve kind's name, a fixed text: "Helix"
        friend bool operator==(const UnsupportedCurveRepresentation&,
                               const UnsupportedCurveRepresentation&) = default;
    };
    struct InsufficientSkinningSections {
        std::uint64_t minimum, got;
        friend bool operator==(const InsufficientSkinningSections&, const InsufficientSkinningSections&) = default;
    };
    // `index` counts from 0, and section 0 is the one compared against.
    struct IncompatibleSkinningSection {
        std::uint64_t index;
        SkinningMismatch reason;
        friend bool operator==(const IncompatibleSkinningSection&, const IncompatibleSkinningSection&) = default;
    };
    // `sections` is the number supplied, not the number needed, which is degree + 1: degree 3 with
    // 3 sections is one short.
    struct SkinningDegreeTooHigh {
        std::uint64_t degree, sections;
        friend bool operator==(const SkinningDegreeTooHigh&, const SkinningDegreeTooHigh&) = default;
    };
    // Outside data (knots, weights, control points) with a NaN or infinite
    // value, refused where it enters so it never reaches an evaluator.
    // `what` is a fixed text: "knots", "weights", "control points".
    struct NonFiniteData {
        std::string_view what;
        friend bool operator==(const NonFiniteData&, const NonFiniteData&) = default;
    };

    using Variant =
        std::variant<DegreeZero, UnsortedKnots, EmptyKnotVector, EmptyControlPolygon, KnotCountMismatch,
                     ParameterOutOfRange, WeightCountMismatch, ControlNetDimensionMismatch,
                     BezierControlPointCountMismatch, DegenerateInterval, InsufficientInterpolationPoints,
                     DegenerateInterpolationSamples, InterpolationParameterCountMismatch,
                     InvalidInterpolationParameters, SingularInterpolationSystem, DegreeReductionRefused,
                     UnsupportedCurveRepresentation, InsufficientSkinningSections, IncompatibleSkinningSection,
                     SkinningDegreeTooHigh, NonFiniteData>;

    Variant value;

    // Left implicit so that an alternative converts by itself: a function returning NurbsResult
    // can write std::unexpected(NurbsError::DegreeZero{}). The constraint keeps types that cannot
    // form a Variant out of overload resolution.
    template <typename V>
        requires std::constructible_from<Variant, V>
    NurbsError(V v) : value(std::move(v)) {}

    // Equal means the same alternative with equal fields; two alternatives with the same numbers,
    // such as a knot and a weight count mismatch, still differ.
    friend bool operator==(const NurbsError&, const NurbsError&) = default;

    // The message, without a final full stop.
    std::string to_string() const;
    // DegenerateInterval { start: 0.0, end: 1e-12 }
    std::string diagnostic_text() const;
    // The diagnostic form with one field per line, each followed by a comma.
    std::string pretty_diagnostic_text() const;
};

template <typename T>
using NurbsResult = std::expected<T, NurbsError>;

// A phrase for users, such as "degrees differ". Both functions return string literals, which the
// caller must not free.
const char* to_string(SkinningMismatch reason);
// The enumerator's name, such as "Degree", for diagnostics.
const char* diagnostic_text(SkinningMismatch reason);

}  // namespace tolm
