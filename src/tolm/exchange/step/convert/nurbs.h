// Knot vectors in the form the B-spline entities carry them: the distinct knot
// values with their multiplicities. The export writes this pair (the B-spline
// records themselves are in ../export/geometry.h); the import expands it back
// (the readers are in ../import/curves.h and ../import/surfaces.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tolm/exchange/step/file/attributes.h"
#include "tolm/exchange/step/file/errors.h"

namespace tolm {

// Two lists of one length, in knot order: each distinct value and how many
// times it stands in a row.
struct KnotPair {
    std::vector<std::int64_t> multiplicities;
    std::vector<double> values;

    friend bool operator==(const KnotPair&, const KnotPair&) = default;
};

// Equal means bit-for-bit equal as floats (==, no tolerance): a knot one ulp
// above its predecessor starts a value of its own. An empty list gives two
// empty lists.
KnotPair knots_to_values_and_multiplicities(std::span<const double> knots);

// The full knot list: each knot repeated by its multiplicity. Refused, at
// `location`, as InvalidEntity: lists of different lengths, a negative
// multiplicity, and multiplicities adding up to more than twice
// `control_points` knots (n + p + 1 with p < n, so no curve the NURBS types
// accept has more). The sum is taken first, saturating, so that a huge
// multiplicity is refused before anything is expanded, and the list is
// reserved once from it.
SchemaResult<std::vector<double>> expand_knot_multiplicities(std::span<const std::int64_t> multiplicities,
                                                            std::span<const double> knots,
                                                            std::size_t control_points, EntityLocation location);

}  // namespace tolm
