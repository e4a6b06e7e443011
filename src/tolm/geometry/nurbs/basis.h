// The knot span search and the non-zero B-spline basis functions and their
// derivatives: the hot path of every NURBS evaluation. No allocation for
// degrees up to 7 in `basis_functions`.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "absl/container/inlined_vector.h"

namespace tolm {

// Basis values of one span: inline room for degree 7 (8 values).
using BasisValues = absl::InlinedVector<double, 8>;

// The span s (p ≤ s ≤ n) with U[s] ≤ u < U[s + 1]; the last non-empty span at
// the end of the domain and beyond, the first at its start and before (n and p
// unless a domain end lies on a repeated knot). A parameter equal to an
// interior knot belongs to the span starting at its last copy.
std::size_t find_knot_span(std::span<const double> knots, std::size_t n, std::size_t p, double u);

// N(s−p) … N(s) at u.
BasisValues basis_functions(std::size_t span, double u, std::size_t p, std::span<const double> knots);

// Rows 0 … order of derivatives of N(s−p) … N(s) at u; `order` ≤ p, at most 2
// is ever asked for.
std::vector<std::vector<double>> basis_function_derivatives(std::size_t span, double u, std::size_t p,
                                                            std::span<const double> knots, std::size_t order);

}  // namespace tolm
