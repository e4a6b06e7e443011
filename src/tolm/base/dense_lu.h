// LU factorisation with partial (row) pivoting of small dense square matrices,
// and solves from the factors. The pivot rules are fixed: the largest magnitude
// in the column wins, the first row on a tie, and a solve fails only on an
// exactly zero pivot (no condition test). NURBS interpolation, skinning, surface
// inversion and 2D intersection all solve through here.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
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

// The same factorisation and solve for a band matrix, whose row i holds
// entries only in columns i − lower … i + upper (a collocation matrix of B-spline
// basis values is one: each row has p + 1 neighbouring entries). Below the
// band a column holds only zeros, so the pivot search finds the same rows as
// LuFactors; row exchanges widen the upper factor's band by `lower`, and
// every operation outside the widened band would subtract an exact zero.
// The factors and solutions are therefore LuFactors' values (a result that
// is zero may differ in its sign), at O(n·lower·(lower + upper)) cost instead
// of O(n³), in O(n·(lower + upper)) memory.
class BandedLuFactors {
public:
    // The n × n band matrix to factor, zero outside the entries set.
    class Matrix {
    public:
        Matrix(std::size_t n, std::size_t lower, std::size_t upper);
        // Row i, column j, with i − lower ≤ j ≤ i + upper.
        void set(std::size_t i, std::size_t j, double value);

    private:
        friend class BandedLuFactors;
        double& at(std::size_t i, std::size_t j) { return values_[i * width_ + (j + lower_ - i)]; }

        std::size_t n_, lower_, upper_;
        // Each row's window, columns i − lower … i + lower + upper: the band
        // and the room its exchanges fill.
        std::size_t width_;
        std::vector<double> values_;
    };

    // Factoring never fails; a zero pivot is reported by every later solve.
    static BandedLuFactors factor(Matrix matrix);

    std::size_t size() const { return n_; }
    // Solves A·x = b; nothing when a pivot is exactly zero.
    std::optional<std::vector<double>> solve(std::span<const double> rhs) const;

private:
    std::size_t n_ = 0, lower_ = 0, upper_ = 0, width_ = 0;
    std::vector<double> upper_factor_;        // row windows as in Matrix
    std::vector<double> multipliers_;         // n × lower: step k's, for rows k + 1 … k + lower
    std::vector<std::size_t> pivots_;         // the row exchanged with row k at step k
};

// The same factorisation and solve for a fixed size N, on the stack: for the
// Newton steps of inversion, intersection and tracing, which solve 2 × 2 to
// 4 × 4 systems many times per point and must not touch the heap. The
// operations run in LuFactors' order, so both give the same bits.
template <std::size_t N>
std::optional<std::array<double, N>> solve_small_lu(std::array<double, N * N> a,
                                                    const std::array<double, N>& rhs) {
    std::array<std::size_t, N> permutation{};
    for (std::size_t i = 0; i < N; ++i) permutation[i] = i;
    for (std::size_t k = 0; k < N; ++k) {
        std::size_t pivot = k;
        double best = std::fabs(a[k * N + k]);
        for (std::size_t r = k + 1; r < N; ++r) {
            const double m = std::fabs(a[r * N + k]);
            if (m > best) {  // strict: the first row wins a tie
                best = m;
                pivot = r;
            }
        }
        if (pivot != k) {
            for (std::size_t c = 0; c < N; ++c) std::swap(a[k * N + c], a[pivot * N + c]);
            std::swap(permutation[k], permutation[pivot]);
        }
        const double diagonal = a[k * N + k];
        if (diagonal == 0.0) continue;
        for (std::size_t r = k + 1; r < N; ++r) {
            const double factor = a[r * N + k] / diagonal;
            a[r * N + k] = factor;
            if (factor == 0.0) continue;
            for (std::size_t c = k + 1; c < N; ++c) a[r * N + c] -= factor * a[k * N + c];
        }
    }
    std::array<double, N> x{};
    for (std::size_t i = 0; i < N; ++i) x[i] = rhs[permutation[i]];
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t j = 0; j < i; ++j) x[i] -= a[i * N + j] * x[j];
    for (std::size_t i = N; i-- > 0;) {
        for (std::size_t j = i + 1; j < N; ++j) x[i] -= a[i * N + j] * x[j];
        const double diagonal = a[i * N + i];
        if (diagonal == 0.0) return std::nullopt;
        x[i] /= diagonal;
    }
    return x;
}

}  // namespace tolm
