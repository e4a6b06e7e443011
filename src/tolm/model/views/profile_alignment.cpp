// Sections of a loft made to run the same way round and, when closed, to start
// at matching places: reversal, the alignment candidates and the restart of a
// closed curve, and the two passes over a section list.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "tolm/base/fault.h"
#include "tolm/base/numeric.h"
#include "tolm/model/views/profile_curve.h"

namespace tolm {
namespace {

constexpr double kAlignmentTolerance = 1e-9;
// Samples of a section for its centroid and area vector.
constexpr std::size_t kSectionSamples = 32;

Point centroid(const ProfileCurve& curve) {
    const std::vector<Point> p = curve.sample_points(0, kSectionSamples, curve.closed ? 32 : 31);
    Vector sum{0.0, 0.0, 0.0};
    for (const Point& q : p) sum = sum + Vector{q.x, q.y, q.z};
    const double n = static_cast<double>(p.size());
    return Point{sum.x / n, sum.y / n, sum.z / n};
}

TrimmedCurve with_interval(const TrimmedCurve& curve, double start, double end) {
    return TrimmedCurve{curve.curve, {start, end}};
}

// An axis-aligned box that holds every point the curve's parts can give, or
// nothing for a kind without a simple bound (a helix, weights not positive).
struct PointBox {
    double low[3] = {kInfinity, kInfinity, kInfinity};
    double high[3] = {-kInfinity, -kInfinity, -kInfinity};

    static constexpr double kInfinity = std::numeric_limits<double>::infinity();

    void add(const Point& p) {
        const double c[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], c[k]);
            high[k] = std::max(high[k], c[k]);
        }
    }
    void add_ball(const Point& centre, double radius) {
        add(Point{centre.x - radius, centre.y - radius, centre.z - radius});
        add(Point{centre.x + radius, centre.y + radius, centre.z + radius});
    }
    // The squared distance from p to the box, 0 inside.
    double distance_squared(const Point& p) const {
        const double c[3] = {p.x, p.y, p.z};
        double sum = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double d = c[k] < low[k] ? low[k] - c[k] : (c[k] > high[k] ? c[k] - high[k] : 0.0);
            sum += d * d;
        }
        return sum;
    }
};

std::optional<PointBox> points_box(const ProfileCurve& curve) {
    PointBox box;
    for (const ProfilePart& part : curve.parts) {
        const Curve& c = part.curve.curve;
        if (c.is<Line>()) {
            box.add(c.point_at(part.curve.interval.start));
            box.add(c.point_at(part.curve.interval.end));
        } else if (const Circle* circle = c.get_if<Circle>()) {
            box.add_ball(circle->plane.origin, std::abs(circle->radius));
        } else if (const Ellipse* ellipse = c.get_if<Ellipse>()) {
            box.add_ball(ellipse->frame.origin,
                         std::max(std::abs(ellipse->major_radius), std::abs(ellipse->minor_radius)));
        } else if (const NurbsCurve* nurbs = c.get_if<NurbsCurve>()) {
            // Positive weights keep the curve inside its control points' hull.
            for (const HomogeneousPoint& h : nurbs->control_points) {
                if (!(h.w > 0.0)) return std::nullopt;
                box.add(Point{h.x / h.w, h.y / h.w, h.z / h.w});
            }
        } else {
            return std::nullopt;
        }
    }
    // Widened far past the rounding of any evaluation inside it.
    double reach = 0.0;
    for (int k = 0; k < 3; ++k) reach = std::max({reach, std::abs(box.low[k]), std::abs(box.high[k])});
    const double margin = 1e-9 * reach;
    for (int k = 0; k < 3; ++k) {
        box.low[k] -= margin;
        box.high[k] += margin;
        if (!std::isfinite(box.low[k]) || !std::isfinite(box.high[k])) return std::nullopt;
    }
    return box;
}

// For each j, a lower bound of the sum of the terms from j on of any
// candidate's cost: every point of the curve lies in its box, so no term is
// below the squared distance from its reference point to the box. Scaled down
// far past the rounding of the sums; all zero when the curve has no box.
std::vector<double> remaining_cost_bounds(const ProfileCurve& curve, const std::vector<Point>& reference) {
    std::vector<double> bounds(reference.size() + 1, 0.0);
    const auto box = points_box(curve);
    if (!box) return bounds;
    for (std::size_t j = reference.size(); j-- > 0;) {
        bounds[j] = bounds[j + 1] + box->distance_squared(reference[j]);
    }
    constexpr double kRoundingAllowance = 1.0 - 1e-6;
    for (double& b : bounds) b = std::isfinite(b) ? b * kRoundingAllowance : 0.0;
    return bounds;
}

}  // namespace

ProfileCurve ProfileCurve::reversed() const {
    const std::size_t n = parts.size();
    std::vector<ProfilePart> back;
    back.reserve(n);
    for (std::size_t i = n; i-- > 0;) {
        const ProfilePart& part = parts[i];
        // A reversed part starts where the old one ended: at the next part's
        // corner, or for the old last part at the first part's.
        const bool corner = parts[(i + 1) % n].starts_at_corner;
        back.push_back({part.edge, with_interval(part.curve, part.curve.interval.end, part.curve.interval.start), 0.0,
                        0.0, corner});
    }
    auto rebuilt = from_parts(std::move(back), closed);
    if (!rebuilt) fault("reversing keeps every part's length, so none becomes degenerate");
    return *std::move(rebuilt);
}

std::vector<double> ProfileCurve::alignment_candidates() const {
    std::vector<double> candidates = corner_parameters();
    candidates.reserve(candidates.size() + kSectionSamples);
    for (std::size_t k = 0; k < kSectionSamples; ++k) candidates.push_back(static_cast<double>(k) / 32.0);
    return candidates;
}

std::expected<ProfileCurve, ProfileCurveError> ProfileCurve::restarted_at(double s) const {
    double o = std::fmod(s, 1.0);
    if (o < 0.0) o += 1.0;
    if (parts.size() == 1 && !parts[0].starts_at_corner) {
        // One closed edge with no corner runs on past its old end.
        const ProfilePart& part = parts[0];
        const double t0 = part.curve.interval.start;
        const double span = part.curve.interval.end - t0;
        ProfilePart moved = part;
        moved.curve = with_interval(part.curve, t0 + o * span, t0 + o * span + span);
        moved.starts_at_corner = false;
        return from_parts({std::move(moved)}, true);
    }

    const double slack = kAlignmentTolerance / length;
    std::size_t t = parts.size() - 1;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].end - slack > o) {
            t = i;
            break;
        }
    }
    const ProfilePart& split = parts[t];
    const double span = split.end - split.start;
    const double local = std::clamp(span == 0.0 ? 0.0 : (o - split.start) / span, 0.0, 1.0);

    const std::size_t n = parts.size();
    std::vector<ProfilePart> rotated;
    rotated.reserve(n + 1);
    if (local > slack) {
        const double t0 = split.curve.interval.start, t1 = split.curve.interval.end;
        const double cut = t0 + local * (t1 - t0);
        ProfilePart tail = split;
        tail.curve = with_interval(split.curve, cut, t1);
        tail.starts_at_corner = false;
        rotated.push_back(std::move(tail));
        for (std::size_t k = 1; k < n; ++k) rotated.push_back(parts[(t + k) % n]);
        ProfilePart head = split;
        head.curve = with_interval(split.curve, t0, cut);
        rotated.push_back(std::move(head));
    } else {
        for (std::size_t k = 0; k < n; ++k) rotated.push_back(parts[(t + k) % n]);
    }
    return from_parts(std::move(rotated), true);
}

void orient_profile_curves(std::vector<ProfileCurve>& curves) {
    const std::size_t n = curves.size();
    if (n < 2) return;
    std::vector<Point> centres;
    centres.reserve(n);
    for (const ProfileCurve& curve : curves) centres.push_back(centroid(curve));
    const double d = curves[0].area_vector().dot(centres[1] - centres[0]);
    if (std::fabs(d) <= kAlignmentTolerance) return;
    for (std::size_t j = 1; j < n; ++j) {
        // The last section is judged by the last step again.
        const Vector step = j + 1 < n ? centres[j + 1] - centres[j] : centres[n - 1] - centres[n - 2];
        if (curves[j].area_vector().dot(step) * d < 0.0) curves[j] = curves[j].reversed();
    }
}

std::expected<void, ProfileCurveError> align_profile_curves(std::vector<ProfileCurve>& curves) {
    if (curves.size() < 2 || !curves[0].closed) return {};
    const std::vector<double> s = curves[0].alignment_candidates();
    std::vector<Point> reference;
    reference.reserve(s.size());
    for (double sj : s) reference.push_back(curves[0].point_at(sj));
    for (std::size_t i = 1; i < curves.size(); ++i) {
        ProfileCurve& curve = curves[i];
        if (!curve.closed) continue;
        // A sum of squares only grows: once what it has taken, with a lower
        // bound of the terms still to come, passes the best cost so far, the
        // candidate cannot win and the rest of its terms need not be taken.
        // Without that, every candidate would be measured at every sample,
        // quadratic in the number of corners. A candidate measured whole sums
        // its terms in the same order as ever, so the choice is unchanged.
        const std::vector<double> remaining = remaining_cost_bounds(curve, reference);
        constexpr double kNoBound = std::numeric_limits<double>::infinity();
        auto cost = [&](double x, double bound) {
            constexpr double kRoundingAllowance = 1.0 - 1e-6;
            double sum = 0.0;
            for (std::size_t j = 0; j < s.size(); ++j) {
                sum += curve.point_at(s[j] + x).distance_squared_to(reference[j]);
                // Its whole cost would exceed the bound: it cannot win.
                if ((sum + remaining[j + 1]) * kRoundingAllowance > bound) return kNoBound;
            }
            return sum;
        };
        const std::vector<double> candidates = curve.alignment_candidates();
        double best = candidates.front();
        double best_cost = cost(best, kNoBound);
        for (std::size_t k = 1; k < candidates.size(); ++k) {
            const double c = cost(candidates[k], best_cost);
            // Ties keep the earlier candidate.
            if (total_order_less(c, best_cost)) {
                best = candidates[k];
                best_cost = c;
            }
        }
        if (best <= kAlignmentTolerance / curve.length) continue;
        auto restarted = curve.restarted_at(best);
        if (!restarted) return std::unexpected(restarted.error());
        curve = *std::move(restarted);
    }
    return {};
}

}  // namespace tolm
