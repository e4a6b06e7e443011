// The textbook forms of the basis derivative table (nested lists, one
// allocation per row) and of the rational curve derivatives, as the kernel
// computed them before its evaluators moved to inline storage; and a table of
// knot vectors of degrees 1 to 7, clamped and unclamped, with interior
// multiplicities up to p + 1. The evaluation tests compare the kernel with
// these bit for bit wherever the order of operations is the same.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tolm/geometry/dim3/nurbs/curve.h"
#include "tolm/geometry/nurbs/basis.h"

namespace tolm::testing {

inline std::vector<std::vector<double>> reference_basis_derivatives(std::size_t span, double u, std::size_t p,
                                                                    const std::vector<double>& knots,
                                                                    std::size_t order) {
    const std::size_t columns = p + 1;
    std::vector<std::vector<double>> ndu(columns, std::vector<double>(columns, 0.0));
    std::vector<double> left(columns, 0.0), right(columns, 0.0);
    ndu[0][0] = 1.0;
    for (std::size_t j = 1; j <= p; ++j) {
        left[j] = u - knots[span + 1 - j];
        right[j] = knots[span + j] - u;
        double saved = 0.0;
        for (std::size_t r = 0; r < j; ++r) {
            ndu[j][r] = right[r + 1] + left[j - r];
            const double temp = ndu[j][r] == 0.0 ? 0.0 : ndu[r][j - 1] / ndu[j][r];
            ndu[r][j] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        ndu[j][j] = saved;
    }
    std::vector<std::vector<double>> ders(order + 1, std::vector<double>(columns, 0.0));
    for (std::size_t j = 0; j <= p; ++j) ders[0][j] = ndu[j][p];
    const long pl = static_cast<long>(p);
    for (long r = 0; r <= pl; ++r) {
        std::vector<std::vector<double>> a(2, std::vector<double>(columns, 0.0));
        std::size_t s1 = 0, s2 = 1;
        a[0][0] = 1.0;
        for (long k = 1; k <= static_cast<long>(order); ++k) {
            double d = 0.0;
            const long rk = r - k, pk = pl - k;
            auto n = [&](long row, long col) { return ndu[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)]; };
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
    double factor = static_cast<double>(p);
    for (std::size_t k = 1; k <= order; ++k) {
        for (double& v : ders[k]) v *= factor;
        factor *= static_cast<double>(p - k);
    }
    return ders;
}

// CK[order] of the curve by the quotient rule of rational curves, whatever
// its weights.
inline Vector reference_curve_derivative(const NurbsCurve& curve, double t, std::size_t order) {
    const auto [lo, hi] = curve.domain();
    t = t < lo ? lo : (t > hi ? hi : t);
    const std::size_t p = curve.degree;
    const std::size_t span = find_knot_span(curve.knots.values(), curve.control_points.size() - 1, p, t);
    const std::size_t basis_order = std::min(p, order);
    const auto ders = reference_basis_derivatives(span, t, p, curve.knots.as_vector(), basis_order);
    Vector a[3]{};
    double w[3]{};
    for (std::size_t q = 0; q <= basis_order; ++q) {
        for (std::size_t j = 0; j <= p; ++j) {
            const HomogeneousPoint& cp = curve.control_points[span - p + j];
            a[q] = a[q] + Vector{cp.x, cp.y, cp.z} * ders[q][j];
            w[q] = w[q] + ders[q][j] * cp.w;
        }
    }
    Vector ck[3]{};
    for (std::size_t q = 0; q <= order; ++q) {
        Vector v = a[q];
        const auto qf = static_cast<double>(q);
        const double binomial[3] = {1.0, qf, qf * (qf - 1.0) / 2.0};
        for (std::size_t i = 1; i <= q; ++i) v = v - ck[q - i] * (binomial[i] * w[i]);
        ck[q] = v / w[0];
    }
    return ck[order];
}

struct KnotCase {
    std::string name;
    std::size_t degree;
    std::vector<double> knots;
};

// For each degree 1 to 7: clamped with uniform interior knots, clamped with an
// interior knot of multiplicity p and one of p + 1 (a break), and unclamped
// uniform knots.
inline std::vector<KnotCase> knot_table() {
    std::vector<KnotCase> out;
    for (std::size_t p = 1; p <= 7; ++p) {
        const std::string d = "degree " + std::to_string(p);
        std::vector<double> clamped(p + 1, 0.0);
        for (double k : {0.2, 0.45, 0.7}) clamped.push_back(k);
        clamped.insert(clamped.end(), p + 1, 1.0);
        out.push_back({d + ", clamped", p, clamped});

        std::vector<double> repeated(p + 1, 0.0);
        repeated.insert(repeated.end(), p, 0.3);
        repeated.insert(repeated.end(), p + 1, 0.6);
        repeated.push_back(0.8);
        repeated.insert(repeated.end(), p + 1, 1.0);
        out.push_back({d + ", multiplicities p and p + 1", p, repeated});

        std::vector<double> unclamped;
        for (std::size_t i = 0; i < 2 * p + 4; ++i) unclamped.push_back(0.5 * static_cast<double>(i));
        out.push_back({d + ", unclamped", p, unclamped});
    }
    return out;
}

// A curve over the case's knots with points on a space wave, weights 1 unless
// `rational`.
inline NurbsCurve table_curve(const KnotCase& c, bool rational) {
    const std::size_t count = c.knots.size() - c.degree - 1;
    std::vector<HomogeneousPoint> points;
    for (std::size_t i = 0; i < count; ++i) {
        const double x = static_cast<double>(i);
        const double w = rational ? 1.0 + 0.4 * std::sin(1.7 * x + 0.3) : 1.0;
        points.push_back(HomogeneousPoint::weighted({x, std::sin(0.9 * x), std::cos(0.4 * x) - 0.2 * x}, w));
    }
    return *NurbsCurve::try_new(c.degree, std::move(points), *KnotVector::try_new(c.knots));
}

// Parameters across the domain, knots and domain ends among them.
inline std::vector<double> table_parameters(const NurbsCurve& curve) {
    const auto [lo, hi] = curve.domain();
    std::vector<double> t{lo, hi};
    for (int i = 1; i < 17; ++i) t.push_back(lo + (hi - lo) * i / 17.0);
    for (double k : curve.knots.values())
        if (k > lo && k < hi) t.push_back(k);
    return t;
}

inline std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

}  // namespace tolm::testing
