/*
 * Run-length encodes a knot list and expands it again. The knots 0 0 0 1 1 1 become the values 0 1
 * with multiplicities 3 3; on the way back both lists are checked before any knot is written out.
 */
#include "tolm/exchange/step/convert/nurbs.h"

#include <limits>
#include <string>

namespace tolm {

KnotPair knots_to_values_and_multiplicities(std::span<const double> knots) {
    KnotPair pair;
    for (const double knot : knots) {
        // Only the last value is compared, so equal knots that are not adjacent get separate
        // entries.
        if (!pair.values.empty() && knot == pair.values.back()) {
            ++pair.multiplicities.back();
        } else {
            pair.values.push_back(knot);
            pair.multiplicities.push_back(1);
        }
    }
    return pair;
}

SchemaResult<std::vector<double>> expand_knot_multiplicities(std::span<const std::int64_t> multiplicities,
                                                            std::span<const double> knots,
                                                            std::size_t control_points, EntityLocation location) {
    const auto invalid = [&](std::string detail) {
        return std::unexpected(StepSchemaError::InvalidEntity{location, std::move(detail)});
    };
    if (multiplicities.size() != knots.size()) {
        return invalid(std::to_string(multiplicities.size()) + " knot multiplicities for " +
                       std::to_string(knots.size()) + " knots");
    }
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t sum = 0;
    for (const std::int64_t m : multiplicities) {
        if (m < 0) return invalid("a knot multiplicity of " + std::to_string(m));
        const auto add = static_cast<std::uint64_t>(m);
        // Comparing with the room left keeps the unsigned sum from wrapping to a small number that
        // would pass the limit below.
        sum = add > kMax - sum ? kMax : sum + add;
    }
    const std::uint64_t points = control_points;
    const std::uint64_t most = points > kMax / 2 ? kMax : points * 2;
    // With 4 control points the limit is 8: multiplicities 4 4 pass, while 4 1 4 add up to 9 and
    // are refused.
    if (sum > most) {
        return invalid("knot multiplicities adding up to " + std::to_string(sum) + " knots for " +
                       std::to_string(control_points) + " control points");
    }
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(sum));
    for (std::size_t i = 0; i < knots.size(); ++i) {
        // A multiplicity of zero inserts nothing, so its knot drops out.
        out.insert(out.end(), static_cast<std::size_t>(multiplicities[i]), knots[i]);
    }
    return out;
}

}  // namespace tolm
