// The records every measuring function shares: the result (MeasuredProperties),
// the error family (MeasureError) and the step that turns integrated moments
// into centroid and inertia. The integrals themselves are in quadrature.h
// (rules and curves), green.h (face boundary integrands) and mass.h (faces,
// shells, solids).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "tolm/base/variant_value.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/model/keys.h"
#include "tolm/model/views/face_domain.h"

namespace tolm {

// Amount (length, area or volume), centroid, and the inertia tensor about the
// centroid row by row (xx, xy, xz, yx, yy, yz, zx, zy, zz). Every value is
// finite and the amount is greater than 0.
struct MeasuredProperties {
    double amount = 0.0;
    Point centroid;
    std::array<double, 9> inertia{};

    friend bool operator==(const MeasuredProperties&, const MeasuredProperties&) = default;
};

struct MeasureError : VariantQueries<MeasureError> {
    struct UnreadableBoundary {
        FaceKey face;
        MissingPcurve source;
        friend bool operator==(const UnreadableBoundary&, const UnreadableBoundary&) = default;
    };
    struct UnboundedFaceDomain {
        FaceKey face;
        friend bool operator==(const UnboundedFaceDomain&, const UnboundedFaceDomain&) = default;
    };
    struct FaceToleranceMissed {
        FaceKey face;
        friend bool operator==(const FaceToleranceMissed&, const FaceToleranceMissed&) = default;
    };
    struct EdgeToleranceMissed {
        EdgeKey edge;
        friend bool operator==(const EdgeToleranceMissed&, const EdgeToleranceMissed&) = default;
    };
    struct UnboundedEdgeInterval {
        EdgeKey edge;
        friend bool operator==(const UnboundedEdgeInterval&, const UnboundedEdgeInterval&) = default;
    };
    struct DegenerateMeasure {
        friend bool operator==(const DegenerateMeasure&, const DegenerateMeasure&) = default;
    };
    struct NonFiniteResult {
        friend bool operator==(const NonFiniteResult&, const NonFiniteResult&) = default;
    };
    // `shell` is the shell's place in its solid's shell list, 0 the outer one.
    struct WrongShellOrientation {
        std::uint64_t shell;
        friend bool operator==(const WrongShellOrientation&, const WrongShellOrientation&) = default;
    };
    // The measure was integrated, but its amount (or, with `inertia`, the
    // scale of its inertia) is too small (or, with `large`, too large) for a
    // double to hold with its precision: below the smallest normal double or
    // beyond the largest.
    struct OutOfRange {
        bool inertia = false;
        bool large = false;
        friend bool operator==(const OutOfRange&, const OutOfRange&) = default;
    };

    // The order is the variant's tag. The first three name a face in the same
    // place, which shell validation reports.
    using Variant = std::variant<UnreadableBoundary, UnboundedFaceDomain, FaceToleranceMissed, EdgeToleranceMissed,
                                 UnboundedEdgeInterval, DegenerateMeasure, NonFiniteResult, WrongShellOrientation,
                                 OutOfRange>;

    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    MeasureError(V v) : value(std::move(v)) {}

    friend bool operator==(const MeasureError&, const MeasureError&) = default;

    // The face of the first three variants, else nothing.
    std::optional<FaceKey> face() const;
    // "face FaceKey(3v1) did not reach the measuring tolerance"
    std::string message() const;
    // FaceToleranceMissed { face: FaceKey(3v1) }
    std::string diagnostic_text() const;
};

template <typename T>
using MeasureResult = std::expected<T, MeasureError>;

// Integrated moments about a centre: the amount, the first moments and the
// symmetric matrix of second moments.
struct IntegratedMoments {
    double amount = 0.0;
    Vector first;
    std::array<std::array<double, 3>, 3> second{};
};

// Whether a measure whose amount in frame units is `amount`, in a frame of
// the radius, lies where doubles carry it: the amount scaled by radius^dimension
// and the inertia scale (that amount times radius²) between the smallest
// normal double and the largest. OutOfRange otherwise; an amount in frame
// units that is not finite and above 0 passes, for the later checks to judge.
MeasureResult<void> check_measure_range(double amount, double radius, int dimension);

// The properties of the moments, moved from the centre to their centroid:
// DegenerateMeasure unless the amount is finite and above 0, NonFiniteResult
// for a centroid coordinate or inertia entry that is infinite or NaN.
MeasureResult<MeasuredProperties> mass_properties_from_moments(const IntegratedMoments& moments, const Point& centre);

}  // namespace tolm
