// MeasureError texts and the moments-to-properties step of records.h.
#include "tolm/measure/records.h"

#include <cmath>
#include <limits>

namespace tolm {
namespace {

// Turns measuring failures into text and integrated moments into centroid and inertia. The two
// text functions each visit the error's variant with a set of lambdas merged into one visitor, one
// for readers and one in a structured form that names the alternative and its fields. The numeric
// part has a range check, which works on an amount in frame units and its radius, and the moments
// step, which divides by the amount and then shifts the second moments to the centroid. Both
// report failure through MeasureResult and share no state.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Lets Overloaded{...} deduce its base types from the lambdas passed to it.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

std::string missing_pcurve_diagnostic(const MissingPcurve& m) {
    return "MissingPcurve { face: " + m.face.describe() + ", edge: " + m.edge.describe() + " }";
}

}  // namespace

// The six alternatives not tested here give nullopt, even those that name an edge or a shell, so a
// caller needs its own fallback face, as check_shell has.
std::optional<FaceKey> MeasureError::face() const {
    if (const auto* e = get_if<UnreadableBoundary>()) return e->face;
    if (const auto* e = get_if<UnboundedFaceDomain>()) return e->face;
    if (const auto* e = get_if<FaceToleranceMissed>()) return e->face;
    return std::nullopt;
}

// No lambda is generic, so a new alternative in Variant does not compile until it gets a case here
// and in diagnostic_text. std::visit also needs one return type, which is why the fixed texts are
// wrapped in std::string.
std::string MeasureError::message() const {
    return std::visit(
        Overloaded{
            [](const UnreadableBoundary& e) {
                return "face " + e.face.describe() + " has no readable parameter-space boundary: " +
                       e.source.to_string();
            },
            [](const UnboundedFaceDomain& e) {
                return "face " + e.face.describe() + " is bounded by no loop and its support's domain is unbounded";
            },
            [](const FaceToleranceMissed& e) {
                return "face " + e.face.describe() + " did not reach the measuring tolerance";
            },
            [](const EdgeToleranceMissed& e) {
                return "edge " + e.edge.describe() + " did not reach the measuring tolerance";
            },
            [](const UnboundedEdgeInterval& e) {
                return "edge " + e.edge.describe() + " has an unbounded parameter interval";
            },
            [](const DegenerateMeasure&) { return std::string("the measured geometry has no non-degenerate measure"); },
            [](const NonFiniteResult&) { return std::string("the measured geometry produced a non-finite result"); },
            [](const WrongShellOrientation& e) {
                return "shell " + std::to_string(e.shell) + " has the wrong orientation for its solid side";
            },
            [](const OutOfRange& e) {
                // Starts from a std::string because two character pointers cannot be added.
                // OutOfRange{true, false} reads "the measured inertia is too small for a double to
                // carry".
                return std::string("the measured ") + (e.inertia ? "inertia" : "amount") + " is too " +
                       (e.large ? "large" : "small") + " for a double to carry";
            },
        },
        value);
}

std::string MeasureError::diagnostic_text() const {
    return std::visit(
        Overloaded{
            [](const UnreadableBoundary& e) {
                return "UnreadableBoundary { face: " + e.face.describe() +
                       ", source: " + missing_pcurve_diagnostic(e.source) + " }";
            },
            [](const UnboundedFaceDomain& e) { return "UnboundedFaceDomain { face: " + e.face.describe() + " }"; },
            [](const FaceToleranceMissed& e) { return "FaceToleranceMissed { face: " + e.face.describe() + " }"; },
            [](const EdgeToleranceMissed& e) { return "EdgeToleranceMissed { edge: " + e.edge.describe() + " }"; },
            [](const UnboundedEdgeInterval& e) { return "UnboundedEdgeInterval { edge: " + e.edge.describe() + " }"; },
            [](const DegenerateMeasure&) { return std::string("DegenerateMeasure"); },
            [](const NonFiniteResult&) { return std::string("NonFiniteResult"); },
            [](const WrongShellOrientation& e) {
                return "WrongShellOrientation { shell: " + std::to_string(e.shell) + " }";
            },
            [](const OutOfRange& e) {
                return std::string("OutOfRange { inertia: ") + (e.inertia ? "true" : "false") +
                       ", large: " + (e.large ? "true" : "false") + " }";
            },
        },
        value);
}

MeasureResult<void> check_measure_range(double amount, double radius, int dimension) {
    if (!(std::isfinite(amount) && amount > 0.0)) return {};
    // Scaled step by step, so that each product under- or overflows only
    // when the scaled value itself does.
    double scaled = amount;
    // With amount 1, radius 1e-110 and dimension 2, scaled is 1e-220 and passes, but the inertia
    // scale would be 1e-440, underflows to 0 and gives OutOfRange{true, false}. With dimension 3
    // scaled itself underflows, giving {false, false}.
    for (int k = 0; k < dimension; ++k) scaled *= radius;
    const double inertia_scale = scaled * radius * radius;
    constexpr double kSmallest = std::numeric_limits<double>::min();
    // The amount is judged before the inertia, so when both leave the range the error names the
    // amount. The finite test comes first because a NaN would slip through the comparison with
    // kSmallest.
    if (!std::isfinite(scaled)) return std::unexpected(MeasureError::OutOfRange{false, true});
    if (scaled < kSmallest) return std::unexpected(MeasureError::OutOfRange{false, false});
    if (!std::isfinite(inertia_scale)) return std::unexpected(MeasureError::OutOfRange{true, true});
    if (inertia_scale < kSmallest) return std::unexpected(MeasureError::OutOfRange{true, false});
    return {};
}

MeasureResult<MeasuredProperties> mass_properties_from_moments(const IntegratedMoments& moments, const Point& centre) {
    const double m = moments.amount;
    // Written so that NaN fails too.
    if (!(std::isfinite(m) && m > 0.0)) return std::unexpected(MeasureError::DegenerateMeasure{});
    // The centroid's offset from centre, not its position; the shift of the second moments below
    // needs this offset. The test above keeps m from being zero.
    const std::array<double, 3> d = {moments.first.x / m, moments.first.y / m, moments.first.z / m};
    const Point centroid{centre.x + d[0], centre.y + d[1], centre.z + d[2]};
    if (!std::isfinite(centroid.x) || !std::isfinite(centroid.y) || !std::isfinite(centroid.z)) {
        return std::unexpected(MeasureError::NonFiniteResult{});
    }
    std::array<std::array<double, 3>, 3> about_centroid{};
    for (std::size_t i = 0; i < 3; ++i) {
        // Parallel-axis step: second moments about centre minus m·d·dᵀ. For m = 2, d = (1, 0, 0)
        // and a second xx moment of 5, the centroidal value is 5 − 2 = 3.
        for (std::size_t j = 0; j < 3; ++j) about_centroid[i][j] = moments.second[i][j] - m * d[i] * d[j];
    }
    const double trace = about_centroid[0][0] + about_centroid[1][1] + about_centroid[2][2];
    MeasuredProperties result{m, centroid, {}};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            // 0·t off the diagonal, so that an infinite trace poisons every entry.
            const double identity = i == j ? 1.0 : 0.0;
            const double entry = identity * trace - about_centroid[i][j];
            if (!std::isfinite(entry)) return std::unexpected(MeasureError::NonFiniteResult{});
            // Row-major index: i = 1, j = 2 lands in slot 5, which is yz.
            result.inertia[3 * i + j] = entry;
        }
    }
    return result;
}

}  // namespace tolm
