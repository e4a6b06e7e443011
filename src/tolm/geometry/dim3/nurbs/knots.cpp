/*
 * Builds knot lists, checks them, and answers or edits by index. The averaging and Bezier builders
 * only assemble values and leave the judging to try_new, so a list they return is finite and
 * non-decreasing. insert keeps that order by testing both neighbours before it changes the list.
 * check_domain takes a plain span and asks for more than order: the part of the list a given
 * degree uses must also have a workable length.
 */
#include "tolm/geometry/dim3/nurbs/knots.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tolm/base/fault.h"

namespace tolm {

NurbsResult<KnotVector> KnotVector::try_new(std::vector<double> knots) {
    if (knots.empty()) return std::unexpected(NurbsError::EmptyKnotVector{});
    // Finiteness is settled before order: a comparison with NaN is false, so the loop below would
    // let NaN pass as sorted.
    if (!std::ranges::all_of(knots, [](double k) { return std::isfinite(k); }))
        return std::unexpected(NurbsError::NonFiniteData{"knots"});
    for (std::size_t i = 0; i + 1 < knots.size(); ++i)
        if (knots[i] > knots[i + 1]) return std::unexpected(NurbsError::UnsortedKnots{});
    return KnotVector(std::move(knots));
}

NurbsResult<KnotVector> KnotVector::averaged(std::span<const double> parameters, std::size_t degree) {
    const std::size_t n = parameters.size();
    const std::size_t p = degree;
    if (p >= n) return std::unexpected(NurbsError::InsufficientInterpolationPoints{p + 1, n});
    std::vector<double> knots;
    knots.reserve(n + p + 1);
    knots.insert(knots.end(), p + 1, parameters.front());
    // Yields n − p − 1 inner knots, n + p + 1 in all. Parameters 0, 0.2, 0.5, 0.8, 1 with p = 3
    // give one, the mean 0.5 of the middle three, and 9 knots in total.
    for (std::size_t j = 1; j + p <= n - 1; ++j) {
        double sum = -0.0;
        for (std::size_t i = j; i < j + p; ++i) sum += parameters[i];
        knots.push_back(sum / static_cast<double>(p));
    }
    knots.insert(knots.end(), p + 1, parameters.back());
    return try_new(std::move(knots));
}

NurbsResult<KnotVector> KnotVector::bezier(std::size_t degree, double a, double b) {
    std::vector<double> knots(degree + 1, a);
    knots.insert(knots.end(), degree + 1, b);
    return try_new(std::move(knots));
}

std::pair<double, double> KnotVector::domain(std::size_t degree) const {
    const std::size_t m = knots_.size() - 1;
    // For m < degree the subtraction would wrap round, so the list size, an index one past the
    // end, goes to the check instead.
    const std::size_t hi = checked_index(knots_.size(), m >= degree ? m - degree : knots_.size());
    return {knots_[checked_index(knots_.size(), degree)], knots_[hi]};
}

std::size_t KnotVector::multiplicity(double u) const {
    return static_cast<std::size_t>(std::ranges::count(knots_, u));
}

void KnotVector::insert(std::size_t index, double u) {
    expect(index <= knots_.size() && (index == 0 || knots_[index - 1] <= u) &&
               (index == knots_.size() || u <= knots_[index]),
           "knot insertion keeps the knot vector non-decreasing");
    knots_.insert(knots_.begin() + static_cast<std::ptrdiff_t>(index), u);
}

NurbsResult<void> check_domain(std::span<const double> knots, std::size_t degree) {
    const std::size_t last = knots.size() - 1 - degree;
    const double lo = knots[degree], hi = knots[last];
    const double length = hi - lo;
    // The negated test also catches a NaN length.
    if (!(length > 0.0) || !std::isfinite(length)) return std::unexpected(NurbsError::DegenerateInterval{lo, hi});
    for (std::size_t i = degree; i < last; ++i) {
        const double span = knots[i + 1] - knots[i];
        if (span > 0.0 && span < std::numeric_limits<double>::min())
            return std::unexpected(NurbsError::DegenerateInterval{knots[i], knots[i + 1]});
    }
    return {};
}

}  // namespace tolm
