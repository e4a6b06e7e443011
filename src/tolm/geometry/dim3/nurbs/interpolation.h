// InterpolationSystem: the collocation matrix of one parameter list, factored
// once (as the band matrix it is) and solved for any number of coordinate
// columns. NurbsCurve::interpolate
// (curve.h, built in interpolation.cpp) and skinning solve through it; the LU
// with its fixed pivot rules is base/dense_lu.h.
#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "tolm/base/dense_lu.h"
#include "tolm/geometry/dim3/nurbs/points.h"
#include "tolm/geometry/nurbs/error.h"

namespace tolm {

class InterpolationSystem {
public:
    // Row i holds the basis functions of degree p over `knots` at parameter i.
    // Refuses p ≥ n, a knot count other than n + p + 1, parameters that are not
    // strictly increasing and knots that are not a valid knot vector.
    static NurbsResult<InterpolationSystem> new_(std::span<const double> parameters, std::size_t degree,
                                                 std::span<const double> knots);

    // The n control points that reproduce the n data points at the system's
    // parameters, coordinate by coordinate in homogeneous space. Constant data
    // weights (within 1e-9 of the first) are copied, not solved.
    NurbsResult<std::vector<HomogeneousPoint>> solve(std::span<const HomogeneousPoint> data) const;

    std::span<const double> knots() const { return knots_; }
    std::size_t degree() const { return degree_; }
    std::size_t size() const { return count_; }

private:
    InterpolationSystem(std::vector<double> knots, BandedLuFactors factors, std::size_t degree, std::size_t count)
        : knots_(std::move(knots)), factors_(std::move(factors)), degree_(degree), count_(count) {}

    std::vector<double> knots_;
    BandedLuFactors factors_;
    std::size_t degree_;
    std::size_t count_;
};

}  // namespace tolm
