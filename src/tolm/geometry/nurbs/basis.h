// The knot span search and the non-zero B-spline basis functions and their
// derivatives: the hot path of every NURBS evaluation. Neither basis routine
// allocates for degrees up to 7 (and derivative orders up to 2).
#pragma once

#include <cstddef>
#include <span>

#include "absl/container/inlined_vector.h"

namespace tolm {

// Basis values of one span: inline room for degree 7 (8 values).
using BasisValues = absl::InlinedVector<double, 8>;

// Rows 0 … order of derivatives of the p + 1 non-zero basis functions of one
// span: `table[k][j]` is the k-th derivative of N(s − p + j). Inline room for
// degree 7 and order 2.
class BasisDerivatives {
public:
    BasisDerivatives(std::size_t rows, std::size_t columns) : values_(rows * columns, 0.0), columns_(columns) {}

    // The number of rows: order + 1.
    std::size_t size() const { return columns_ == 0 ? 0 : values_.size() / columns_; }
    std::span<double> operator[](std::size_t row) { return {values_.data() + row * columns_, columns_}; }
    std::span<const double> operator[](std::size_t row) const { return {values_.data() + row * columns_, columns_}; }
    // Row after row.
    double* data() { return values_.data(); }

private:
    absl::InlinedVector<double, 3 * 8> values_;
    std::size_t columns_;
};

// The span s (p ≤ s ≤ n) with U[s] ≤ u < U[s + 1]; the last non-empty span at
// the end of the domain and beyond, the first at its start and before (n and p
// unless a domain end lies on a repeated knot). A parameter equal to an
// interior knot belongs to the span starting at its last copy.
std::size_t find_knot_span(std::span<const double> knots, std::size_t n, std::size_t p, double u);

// N(s−p) … N(s) at u.
BasisValues basis_functions(std::size_t span, double u, std::size_t p, std::span<const double> knots);

// Rows 0 … order of derivatives of N(s−p) … N(s) at u; `order` ≤ p, at most 2
// is ever asked for.
BasisDerivatives basis_function_derivatives(std::size_t span, double u, std::size_t p, std::span<const double> knots,
                                            std::size_t order);

}  // namespace tolm
