#include "tolm/geometry/nurbs/basis.h"

#include <utility>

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

BasisValues basis_functions(std::size_t span, double u, std::size_t p, std::span<const double> knots) {
    checked_index(knots.size(), span + p);
    checked_index(span + 2, p);  // U[s + 1 − j] needs s + 1 ≥ p
    BasisValues values(p + 1, 0.0);
    BasisValues left(p + 1, 0.0);
    BasisValues right(p + 1, 0.0);
    values[0] = 1.0;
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
    return values;
}

std::vector<std::vector<double>> basis_function_derivatives(std::size_t span, double u, std::size_t p,
                                                            std::span<const double> knots, std::size_t order) {
    checked_index(knots.size(), span + p);
    checked_index(span + 2, p);
    expect(order <= p, "basis derivative order is at most the degree");
    const std::size_t columns = p + 1;
    std::vector<double> ndu(columns * columns, 0.0);
    auto at = [&](std::size_t row, std::size_t col) -> double& { return ndu[row * columns + col]; };
    std::vector<double> left(columns, 0.0), right(columns, 0.0);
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

    std::vector<std::vector<double>> ders(order + 1, std::vector<double>(columns, 0.0));
    for (std::size_t j = 0; j <= p; ++j) ders[0][j] = at(j, p);

    const long pl = static_cast<long>(p);
    std::vector<double> a[2] = {std::vector<double>(columns, 0.0), std::vector<double>(columns, 0.0)};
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
            ders[static_cast<std::size_t>(k)][static_cast<std::size_t>(r)] = d;
            std::swap(s1, s2);
        }
    }
    // Row k carries the factor p!/(p − k)!: p for the first derivatives,
    // p·(p − 1) for the second.
    double factor = static_cast<double>(p);
    for (std::size_t k = 1; k <= order; ++k) {
        for (double& v : ders[k]) v *= factor;
        factor *= static_cast<double>(p - k);
    }
    return ders;
}

}  // namespace tolm
