// LU factorisation with partial (row) pivoting of small dense square matrices,
// and solves from the factors. The pivot rules are fixed: the largest magnitude
// in the column wins, the first row on a tie, and a solve fails only on an
// exactly zero pivot (no condition test). NURBS interpolation, skinning, surface
// inversion and 2D intersection all solve through here.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace tolm {

class LuFactors {
public:
    // `matrix` is n × n, row-major. Factoring never fails; a zero column leaves
    // a zero pivot, which every later solve reports.
    static LuFactors factor(std::vector<double> matrix, std::size_t n);

    std::size_t size() const { return n_; }
    // Solves A·x = b; nothing when a pivot is exactly zero.
    std::optional<std::vector<double>> solve(std::span<const double> rhs) const;

private:
    std::size_t n_ = 0;
    std::vector<double> lu_;               // unit lower and upper factors, row-major
    std::vector<std::size_t> permutation_; // row i of P·A is row permutation_[i] of A
};

}  // namespace tolm
