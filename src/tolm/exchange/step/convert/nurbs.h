// Knot vectors in the form the B-spline entities carry them: the distinct knot
// values with their multiplicities. The export writes this pair (the B-spline
// records themselves are in ../export/geometry.h).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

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

}  // namespace tolm
