#include "tolm/base/dense_lu.h"

#include <cmath>
#include <utility>

#include "tolm/base/fault.h"

namespace tolm {

LuFactors LuFactors::factor(std::vector<double> matrix, std::size_t n) {
    expect(matrix.size() == n * n, "LU factorisation needs a square matrix");
    LuFactors f;
    f.n_ = n;
    f.lu_ = std::move(matrix);
    f.permutation_.resize(n);
    for (std::size_t i = 0; i < n; ++i) f.permutation_[i] = i;
    auto a = [&](std::size_t r, std::size_t c) -> double& { return f.lu_[r * n + c]; };
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t pivot = k;
        double best = std::fabs(a(k, k));
        for (std::size_t r = k + 1; r < n; ++r) {
            const double m = std::fabs(a(r, k));
            if (m > best) {  // strict: the first row wins a tie
                best = m;
                pivot = r;
            }
        }
        if (pivot != k) {
            for (std::size_t c = 0; c < n; ++c) std::swap(a(k, c), a(pivot, c));
            std::swap(f.permutation_[k], f.permutation_[pivot]);
        }
        const double diagonal = a(k, k);
        if (diagonal == 0.0) continue;  // singular column: reported by solve
        for (std::size_t r = k + 1; r < n; ++r) {
            const double factor = a(r, k) / diagonal;
            a(r, k) = factor;
            if (factor == 0.0) continue;
            for (std::size_t c = k + 1; c < n; ++c) a(r, c) -= factor * a(k, c);
        }
    }
    return f;
}

std::optional<std::vector<double>> LuFactors::solve(std::span<const double> rhs) const {
    expect(rhs.size() == n_, "LU solve needs one right-hand value per row");
    const std::size_t n = n_;
    auto a = [&](std::size_t r, std::size_t c) { return lu_[r * n + c]; };
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = rhs[permutation_[i]];
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < i; ++j) x[i] -= a(i, j) * x[j];
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = i + 1; j < n; ++j) x[i] -= a(i, j) * x[j];
        const double diagonal = a(i, i);
        if (diagonal == 0.0) return std::nullopt;
        x[i] /= diagonal;
    }
    return x;
}

}  // namespace tolm
