// KnotVector: the one validated knot list of every 2D and 3D B-spline curve and
// surface. The span search and basis functions over it are in
// geometry/nurbs/basis.h.
#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "tolm/geometry/nurbs/error.h"

namespace tolm {

class KnotVector {
public:
    // Non-empty, finite and non-decreasing; the list is taken over.
    static NurbsResult<KnotVector> try_new(std::vector<double> knots);

    // Knots for interpolation at `parameters` (ascending) with degree p by
    // averaging: p + 1 copies of the first parameter, the means of p
    // consecutive parameters, p + 1 copies of the last.
    static NurbsResult<KnotVector> averaged(std::span<const double> parameters, std::size_t degree);

    // The knots of one Bezier span over [a, b]: p + 1 copies of a, then p + 1
    // copies of b; UnsortedKnots when a > b.
    static NurbsResult<KnotVector> bezier(std::size_t degree, double a, double b);

    std::span<const double> values() const { return knots_; }
    const std::vector<double>& as_vector() const { return knots_; }
    std::size_t size() const { return knots_.size(); }
    double operator[](std::size_t i) const { return knots_[i]; }
    double front() const { return knots_.front(); }
    double back() const { return knots_.back(); }

    // [U[p], U[m − p]]; an index outside the list for this degree is a broken
    // invariant.
    std::pair<double, double> domain(std::size_t degree) const;

    // Number of knots exactly equal to u.
    std::size_t multiplicity(double u) const;

    // Inserts u at `index`, which must keep the list non-decreasing.
    void insert(std::size_t index, double u);

    friend bool operator==(const KnotVector&, const KnotVector&) = default;

private:
    explicit KnotVector(std::vector<double> knots) : knots_(std::move(knots)) {}
    std::vector<double> knots_;
};

// DegenerateInterval unless the domain [U[p], U[m − p]] of degree p over
// `knots` can be evaluated: its length positive and finite, and each of its
// non-empty spans at least the smallest normal double long. Shorter spans
// make the basis divide by a subnormal difference (an infinite quotient, then
// NaN), an infinite length overflows every parameter mapping, and a domain
// of one value has no non-zero basis function: such a spline would evaluate
// to NaN everywhere. The error names the domain, or the span too short.
// `knots` must hold at least 2p + 2 values.
NurbsResult<void> check_domain(std::span<const double> knots, std::size_t degree);

}  // namespace tolm
