// A closed NURBS curve restarted at an inner parameter t: its part after t
// followed by its part before t, as one curve over [t, t + length] that runs
// through the same points. Shared by the 3D NurbsCurve and the 2D NurbsCurve2
// as curve_algorithms.h is; cutting a closed edge at its first vertex
// (builders/edges/split.cpp, builders/faces/boundary_split.cpp) uses it, where
// a curve clamped at its old start would leave the edge no interval.
#pragma once

#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "tolm/geometry/dim3/nurbs/knots.h"

namespace tolm {

// `move_before` maps each homogeneous control point of the part before t, so
// that its start meets the end of the part after t (the whole-period step of a
// pcurve that wraps round a periodic surface; the identity for a curve that
// closes on itself). Nothing when t is not inside the domain, the split is not
// clamped at t and at the ends, or a weight is not positive.
template <typename Curve, typename Move>
std::optional<Curve> restarted_closed_curve(const Curve& curve, double t, Move&& move_before) {
    const auto [lo, hi] = curve.domain();
    if (!(t > lo && t < hi) || !std::isfinite(hi - lo)) return std::nullopt;
    auto parts = curve.split_at(t);
    if (!parts) return std::nullopt;
    const Curve& before = parts->first;
    const Curve& after = parts->second;
    const std::size_t p = curve.degree;
    const auto bk = before.knots.values();
    const auto ak = after.knots.values();
    if (before.degree != p || after.degree != p || bk.size() < 2 * (p + 1) || ak.size() < 2 * (p + 1)) return std::nullopt;
    for (std::size_t i = 0; i <= p; ++i) {
        if (bk[i] != bk[0] || ak[ak.size() - 1 - i] != ak.back()) return std::nullopt;
    }
    if (before.control_points.empty() || after.control_points.empty()) return std::nullopt;
    auto moved = before.control_points;
    for (auto& h : moved) h = move_before(h);
    const double wa = after.control_points.back().w, wb = moved.front().w;
    if (!(wa > 0.0) || !(wb > 0.0) || !std::isfinite(wa / wb)) return std::nullopt;
    // Scaling every weight of a rational piece leaves its points: the part
    // before t is scaled to meet the other's weight at the joint.
    const double scale = wa / wb;
    const double shift = hi - lo;
    std::vector<double> knots(ak.begin(), ak.end() - 1);
    for (std::size_t i = p + 1; i < bk.size(); ++i) knots.push_back(bk[i] + shift);
    auto points = after.control_points;
    for (std::size_t i = 1; i < moved.size(); ++i) points.push_back(moved[i] * scale);
    auto vector = KnotVector::try_new(std::move(knots));
    if (!vector) return std::nullopt;
    auto joined = Curve::try_new(p, std::move(points), std::move(*vector));
    if (!joined) return std::nullopt;
    return std::move(*joined);
}

}  // namespace tolm
