// A chain of edges read as one 3D curve over [0, 1] by cumulative length, as
// the loft compares, orients, aligns and cuts its sections (profile_curve.cpp),
// and the orientation and alignment of a list of sections
// (profile_alignment.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "tolm/base/variant_value.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/geometry/dim3/trimmed_curve.h"
#include "tolm/model/keys.h"
#include "tolm/model/views/edge.h"

namespace tolm {

// Only a diagnostic form: the loft wraps it in its own error family.
struct ProfileCurveError : VariantQueries<ProfileCurveError> {
    struct EmptyTraversal {
        friend constexpr bool operator==(EmptyTraversal, EmptyTraversal) = default;
    };
    struct RepeatedEdge {
        EdgeKey key;
        friend constexpr bool operator==(const RepeatedEdge&, const RepeatedEdge&) = default;
    };
    struct DegenerateEdge {
        EdgeKey key;
        friend constexpr bool operator==(const DegenerateEdge&, const DegenerateEdge&) = default;
    };
    struct DegenerateTraversal {
        friend constexpr bool operator==(DegenerateTraversal, DegenerateTraversal) = default;
    };
    // Completes the family; nothing here raises it.
    struct OpenTraversalRotation {
        friend constexpr bool operator==(OpenTraversalRotation, OpenTraversalRotation) = default;
    };
    struct TooFewBoundaries {
        std::size_t got;
        friend constexpr bool operator==(const TooFewBoundaries&, const TooFewBoundaries&) = default;
    };
    struct PieceCrossesCorner {
        double from;
        double to;
        friend constexpr bool operator==(const PieceCrossesCorner&, const PieceCrossesCorner&) = default;
    };

    // The order is the variant's tag.
    using Variant = std::variant<EmptyTraversal, RepeatedEdge, DegenerateEdge, DegenerateTraversal,
                                 OpenTraversalRotation, TooFewBoundaries, PieceCrossesCorner>;

    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    ProfileCurveError(V v) : value(std::move(v)) {}

    friend bool operator==(const ProfileCurveError&, const ProfileCurveError&) = default;

    // PieceCrossesCorner { from: 0.5, to: 0.9 }
    std::string diagnostic_text() const;
};

// One edge of the chain: its view, its curve with the interval oriented in the
// walking direction, and its span of the curve's parameter.
struct ProfilePart {
    Edge edge;
    TrimmedCurve curve;
    double start = 0.0;
    double end = 0.0;
    // A vertex, and so a corner of the chain, lies at the part's start.
    bool starts_at_corner = false;
};

// The parts cover [0, 1] in order, each in proportion to its length; every
// part is longer than 1e-9 and no edge occurs twice.
struct ProfileCurve {
    std::vector<ProfilePart> parts;
    double length = 0.0;
    bool closed = false;

    // The edges in walking order (a profile's, or a face's outer loop's).
    static std::expected<ProfileCurve, ProfileCurveError> from_edges(std::vector<Edge> edges, bool closed);
    // Parts with their edge, curve and corner flag; the spans are computed.
    static std::expected<ProfileCurve, ProfileCurveError> from_parts(std::vector<ProfilePart> parts, bool closed);

    // Clamped to [0, 1] on an open curve; a closed one repeats with period 1.
    // Within a part the parameter is linear in the curve's own.
    Point point_at(double s) const;
    // The points at k / divisor for k from first to past_last − 1.
    std::vector<Point> sample_points(std::size_t first, std::size_t past_last, std::size_t divisor) const;
    // The starts of the parts at a corner, then 1 for an open curve.
    std::vector<double> corner_parameters() const;
    // Twice the vector area of 32 samples taken as a closed polygon; it points
    // along the walking direction by the right-hand rule.
    Vector area_vector() const;
    // The curve between each two consecutive boundaries; a piece must lie in
    // one part.
    std::expected<std::vector<TrimmedCurve>, ProfileCurveError> pieces(std::span<const double> boundaries) const;

    // --- Sections of a loft (profile_alignment.cpp). ---

    // The same curve walked backwards.
    ProfileCurve reversed() const;
    // The corner parameters, then k / 32 for k = 0 … 31, unsorted.
    std::vector<double> alignment_candidates() const;
    // The closed curve started at parameter s of this one, the part at s split
    // when s falls inside it.
    std::expected<ProfileCurve, ProfileCurveError> restarted_at(double s) const;
};

// Reverses every section after the first that runs against it, judged by its
// area vector against the direction towards the next section.
void orient_profile_curves(std::vector<ProfileCurve>& curves);
// Restarts each closed section after a closed first one at the place that best
// matches the first's start; the first error stops it.
std::expected<void, ProfileCurveError> align_profile_curves(std::vector<ProfileCurve>& curves);

}  // namespace tolm
