#include "tolm/geometry/nurbs/basis.h"

#include <array>
#include <utility>
#include <vector>

#include "tolm/base/fault.h"

namespace tolm {

std::size_t find_knot_span(std::span<const double> knots, std::size_t n, std::size_t p, double u) {
    checked_index(knots.size(), n + 1);
    // The end rules skip empty spans: a domain end on a repeated knot (the
    // start of [0, 1, 1, 1, 2, …] with p = 2) would otherwise get a span of
    // zero length, whose basis values are all zero.
    if (u >= knots[n + 1]) {
        std::size_t span = n;
        while (span > p && knots[span] == knots[span + 1]) --span;
        return span;
    }
    if (u <= knots[checked_index(knots.size(), p)]) {
        std::size_t span = p;
        while (span < n && knots[span] == knots[span + 1]) ++span;
        return span;
    }
    std::size_t low = p;
    std::size_t high = n + 1;
    std::size_t mid = (low + high) / 2;
    // A NaN parameter fails both tests and stops at the first midpoint.
    while (true) {
        if (u < knots[mid]) {
            high = mid;
            mid = (low + mid) / 2;
        } else if (u >= knots[mid + 1]) {
            low = mid;
            mid = (mid + high) / 2;
        } else {
            return mid;
        }
    }
}

namespace {

// Work room of the basis routines up to degree 7; above it the lists are
// allocated.
constexpr std::size_t kInlineColumns = 8;

// Algorithm A2.2 into `values` (p + 1 entries), with `left` and `right` as
// work lists of p + 1 entries each.
void basis_into(std::size_t span, double u, std::size_t p, std::span<const double> knots, double* values,
                double* left, double* right) {
    values[0] = 1.0;
    left[0] = right[0] = 0.0;
    for (std::size_t j = 1; j <= p; ++j) {
        left[j] = u - knots[span + 1 - j];
        right[j] = knots[span + j] - u;
        double saved = 0.0;
        for (std::size_t r = 0; r < j; ++r) {
            const double d = right[r + 1] + left[j - r];
            // Repeated knots give a zero difference and a zero contribution.
            const double temp = d == 0.0 ? 0.0 : values[r] / d;
            values[r] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        values[j] = saved;
    }
}

// The values and first derivatives of the p + 1 functions (p ≥ 1) into
// `values` and `first`, with `left`, `right`, `lower` (the basis of degree
// p − 1) and `inverse` (1 over the knot differences of the last level) as work
// lists of p + 1 entries each. The steps and their order are those of the
// general routine below for order 1, which keeps the whole triangle of basis
// values and knot differences; here only its last two columns are kept, so
// the results are the same bits without the triangle's set-up.
void first_derivatives_into(std::size_t span, double u, std::size_t p, std::span<const double> knots, double* values,
                            double* first, double* left, double* right, double* lower, double* inverse) {
    values[0] = 1.0;
    left[0] = right[0] = 0.0;
    for (std::size_t j = 1; j <= p; ++j) {
        left[j] = u - knots[span + 1 - j];
        right[j] = knots[span + j] - u;
        const bool last = j == p;
        if (last)
            for (std::size_t r = 0; r < p; ++r) lower[r] = values[r];
        double saved = 0.0;
        for (std::size_t r = 0; r < j; ++r) {
            const double d = right[r + 1] + left[j - r];
            if (last) inverse[r] = 1.0 / d;
            const double temp = d == 0.0 ? 0.0 : values[r] / d;
            values[r] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        values[j] = saved;
    }
    const auto pf = static_cast<double>(p);
    for (std::size_t r = 0; r <= p; ++r) {
        double d = 0.0;
        if (r >= 1) d = inverse[r - 1] * lower[r - 1];
        if (r + 1 <= p) d += -inverse[r] * lower[r];
        first[r] = d * pf;
    }
}

// Algorithm A2.3 into `ders` (order + 1 rows of p + 1), with the triangle
// `ndu` of (p + 1)² entries, `left`, `right` and the two rows `a0`, `a1` of
// p + 1 entries each as work room.
void derivatives_into(std::size_t span, double u, std::size_t p, std::span<const double> knots, std::size_t order,
                      double* ders, double* ndu, double* left, double* right, double* a0, double* a1) {
    const std::size_t columns = p + 1;
    auto at = [&](std::size_t row, std::size_t col) -> double& { return ndu[row * columns + col]; };
    for (std::size_t i = 0; i < columns * columns; ++i) ndu[i] = 0.0;
    for (std::size_t i = 0; i < columns; ++i) left[i] = right[i] = a0[i] = a1[i] = 0.0;
    at(0, 0) = 1.0;
    for (std::size_t j = 1; j <= p; ++j) {
        left[j] = u - knots[span + 1 - j];
        right[j] = knots[span + j] - u;
        double saved = 0.0;
        for (std::size_t r = 0; r < j; ++r) {
            at(j, r) = right[r + 1] + left[j - r];
            const double temp = at(j, r) == 0.0 ? 0.0 : at(r, j - 1) / at(j, r);
            at(r, j) = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        at(j, j) = saved;
    }

    for (std::size_t i = 0; i < (order + 1) * columns; ++i) ders[i] = 0.0;
    for (std::size_t j = 0; j <= p; ++j) ders[j] = at(j, p);

    const long pl = static_cast<long>(p);
    double* a[2] = {a0, a1};
    for (long r = 0; r <= pl; ++r) {
        std::size_t s1 = 0, s2 = 1;
        a[0][0] = 1.0;
        for (long k = 1; k <= static_cast<long>(order); ++k) {
            double d = 0.0;
            const long rk = r - k;
            const long pk = pl - k;
            auto n = [&](long row, long col) { return at(static_cast<std::size_t>(row), static_cast<std::size_t>(col)); };
            if (r >= k) {
                a[s2][0] = a[s1][0] / n(pk + 1, rk);
                d = a[s2][0] * n(rk, pk);
            }
            const long j1 = rk >= -1 ? 1 : -rk;
            const long j2 = (r - 1 <= pk) ? k - 1 : pl - r;
            for (long j = j1; j <= j2; ++j) {
                const auto ju = static_cast<std::size_t>(j);
                a[s2][ju] = (a[s1][ju] - a[s1][ju - 1]) / n(pk + 1, rk + j);
                d += a[s2][ju] * n(rk + j, pk);
            }
            if (r <= pk) {
                const auto ku = static_cast<std::size_t>(k);
                a[s2][ku] = -a[s1][ku - 1] / n(pk + 1, r);
                d += a[s2][ku] * n(r, pk);
            }
            ders[static_cast<std::size_t>(k) * columns + static_cast<std::size_t>(r)] = d;
            std::swap(s1, s2);
        }
    }
    // Row k carries the factor p!/(p − k)!: p for the first derivatives,
    // p·(p − 1) for the second.
    double factor = static_cast<double>(p);
    for (std::size_t k = 1; k <= order; ++k) {
        for (std::size_t j = 0; j < columns; ++j) ders[k * columns + j] *= factor;
        factor *= static_cast<double>(p - k);
    }
}

}  // namespace

BasisValues basis_functions(std::size_t span, double u, std::size_t p, std::span<const double> knots) {
    checked_index(knots.size(), span + p);
    checked_index(span + 2, p);  // U[s + 1 − j] needs s + 1 ≥ p
    BasisValues values(p + 1);
    if (p < kInlineColumns) {
        std::array<double, kInlineColumns> left, right;
        basis_into(span, u, p, knots, values.data(), left.data(), right.data());
    } else {
        std::vector<double> left(p + 1), right(p + 1);
        basis_into(span, u, p, knots, values.data(), left.data(), right.data());
    }
    return values;
}

BasisDerivatives basis_function_derivatives(std::size_t span, double u, std::size_t p, std::span<const double> knots,
                                            std::size_t order) {
    checked_index(knots.size(), span + p);
    checked_index(span + 2, p);
    expect(order <= p, "basis derivative order is at most the degree");
    const std::size_t columns = p + 1;
    BasisDerivatives ders(order + 1, columns);
    if (order == 1) {
        // The first derivatives alone, the path of every point-and-tangent
        // evaluation.
        if (columns <= kInlineColumns) {
            std::array<double, kInlineColumns> left, right, lower, inverse;
            first_derivatives_into(span, u, p, knots, ders.data(), ders.data() + columns, left.data(), right.data(),
                                   lower.data(), inverse.data());
        } else {
            std::vector<double> left(columns), right(columns), lower(columns), inverse(columns);
            first_derivatives_into(span, u, p, knots, ders.data(), ders.data() + columns, left.data(), right.data(),
                                   lower.data(), inverse.data());
        }
        return ders;
    }
    if (columns <= kInlineColumns) {
        // The triangle of knot differences and basis values, and the work
        // rows, on the stack: derivatives cost no allocation.
        std::array<double, kInlineColumns * kInlineColumns> ndu;
        std::array<double, kInlineColumns> left, right, a0, a1;
        derivatives_into(span, u, p, knots, order, ders.data(), ndu.data(), left.data(), right.data(), a0.data(),
                         a1.data());
    } else {
        std::vector<double> ndu(columns * columns), left(columns), right(columns), a0(columns), a1(columns);
        derivatives_into(span, u, p, knots, order, ders.data(), ndu.data(), left.data(), right.data(), a0.data(),
                         a1.data());
    }
    return ders;
}

}  // namespace tolm
