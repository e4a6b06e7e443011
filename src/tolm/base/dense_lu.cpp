/*
 * Splits a square matrix into triangular factors once, so that right-hand sides can then be solved
 * by forward and back substitution, in a dense and a banded form. The dense form swaps whole rows,
 * stored multipliers included, so its solve permutes the right-hand side up front. The banded form
 * keeps multipliers apart in step order, so its solve replays each exchange just before that
 * step's elimination. In both, a zero pivot passes through factoring and surfaces as an empty
 * result during back substitution.
 */
#include "tolm/base/dense_lu.h"

#include <algorithm>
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
            // Starts at column 0 so that the multipliers left of the diagonal travel with their
            // row, matching the permutation.
            for (std::size_t c = 0; c < n; ++c) std::swap(a(k, c), a(pivot, c));
            std::swap(f.permutation_[k], f.permutation_[pivot]);
        }
        const double diagonal = a(k, k);
        if (diagonal == 0.0) continue;  // singular column: reported by solve
        for (std::size_t r = k + 1; r < n; ++r) {
            // For {2, 1; 4, 6} the rows swap, the factor is 2 / 4 = 0.5 and the last entry becomes
            // 1 - 0.5 * 6 = -2. The factor overwrites the entry it eliminates.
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
    // No division here: the lower factor's diagonal is an implied 1, its slots holding the upper
    // factor.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < i; ++j) x[i] -= a(i, j) * x[j];
    // Testing before decrementing lets the unsigned index reach row 0 and stop; n = 0 yields an
    // empty vector, not a failure.
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = i + 1; j < n; ++j) x[i] -= a(i, j) * x[j];
        const double diagonal = a(i, i);
        if (diagonal == 0.0) return std::nullopt;
        x[i] /= diagonal;
    }
    return x;
}

BandedLuFactors::Matrix::Matrix(std::size_t n, std::size_t lower, std::size_t upper)
    : n_(n), lower_(lower), upper_(upper), width_(2 * lower + upper + 1), values_(n * width_, 0.0) {}

void BandedLuFactors::Matrix::set(std::size_t i, std::size_t j, double value) {
    // Written as sums because the unsigned i - lower would wrap in the first rows.
    expect(i < n_ && j < n_ && j + lower_ >= i && j <= i + upper_, "a band matrix entry lies in its band");
    at(i, j) = value;
}

BandedLuFactors BandedLuFactors::factor(Matrix m) {
    const std::size_t n = m.n_, kl = m.lower_, ku = m.upper_;
    BandedLuFactors f;
    f.n_ = n;
    f.lower_ = kl;
    f.upper_ = ku;
    f.width_ = m.width_;
    f.multipliers_.assign(n * kl, 0.0);
    f.pivots_.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t last_row = std::min(n - 1, k + kl);
        // The pivot may come from row k + kl, whose entries reach ku columns further; with kl = ku
        // = 1, row 0 can fill column 2.
        const std::size_t last_column = std::min(n - 1, k + kl + ku);
        std::size_t pivot = k;
        double best = std::fabs(m.at(k, k));
        for (std::size_t r = k + 1; r <= last_row; ++r) {
            const double v = std::fabs(m.at(r, k));
            if (v > best) {  // strict: the first row wins a tie
                best = v;
                pivot = r;
            }
        }
        f.pivots_[k] = pivot;
        // Columns before k hold nothing that is read again (the multipliers
        // are kept apart), and beyond the widened band both rows are zero.
        if (pivot != k)
            for (std::size_t c = k; c <= last_column; ++c) std::swap(m.at(k, c), m.at(pivot, c));
        const double diagonal = m.at(k, k);
        if (diagonal == 0.0) continue;  // singular column: reported by solve
        for (std::size_t r = k + 1; r <= last_row; ++r) {
            const double factor = m.at(r, k) / diagonal;
            // With kl = 2, step 3's multiplier for row 5 goes to slot 3 * 2 + 1 = 7.
            f.multipliers_[k * kl + (r - k - 1)] = factor;
            if (factor == 0.0) continue;
            for (std::size_t c = k + 1; c <= last_column; ++c) m.at(r, c) -= factor * m.at(k, c);
        }
    }
    // Eliminated entries below the diagonal are left uncleared, so solve must read only columns
    // from the diagonal rightwards.
    f.upper_factor_ = std::move(m.values_);
    return f;
}

std::optional<std::vector<double>> BandedLuFactors::solve(std::span<const double> rhs) const {
    expect(rhs.size() == n_, "LU solve needs one right-hand value per row");
    const std::size_t n = n_, kl = lower_, ku = upper_;
    auto u = [&](std::size_t i, std::size_t j) { return upper_factor_[i * width_ + (j + kl - i)]; };
    std::vector<double> x(rhs.begin(), rhs.end());
    // The exchanges and eliminations in the order of the factorisation: each
    // value meets the same multipliers, in the same order, as the permuted
    // forward substitution of LuFactors gives it.
    for (std::size_t k = 0; k < n; ++k) {
        // Must precede this step's subtractions, and later exchanges must wait: the multipliers
        // refer to row positions as they stood at step k.
        if (pivots_[k] != k) std::swap(x[k], x[pivots_[k]]);
        const std::size_t last_row = std::min(n - 1, k + kl);
        for (std::size_t r = k + 1; r <= last_row; ++r) x[r] -= multipliers_[k * kl + (r - k - 1)] * x[k];
    }
    for (std::size_t i = n; i-- > 0;) {
        const std::size_t last_column = std::min(n - 1, i + kl + ku);
        for (std::size_t j = i + 1; j <= last_column; ++j) x[i] -= u(i, j) * x[j];
        const double diagonal = u(i, i);
        if (diagonal == 0.0) return std::nullopt;
        x[i] /= diagonal;
    }
    return x;
}

}  // namespace tolm
