// The profile curve: parts from edges, spans by cumulative length, points,
// corners, the area vector and the pieces between boundaries. A part is found
// by binary search over the spans, since alignment evaluates many points.
#include "tolm/model/views/profile_curve.h"

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <cmath>

#include "tolm/base/fault.h"
#include "tolm/model/model.h"
#include "tolm/text/number.h"

namespace tolm {
namespace {

// Lengths and spans at or below this are no length at all.
constexpr double kLengthTolerance = 1e-9;

// s moved into [0, 1) by whole periods (a negative remainder plus 1).
double wrap_unit(double s) {
    double r = std::fmod(s, 1.0);
    if (r < 0.0) r += 1.0;
    return r;
}

// s as point_at reads it: clamped on an open curve or inside [0, 1], else
// wrapped with period 1.
double mapped(const ProfileCurve& curve, double s) {
    if (!curve.closed || (s >= 0.0 && s <= 1.0)) return std::clamp(s, 0.0, 1.0);
    return wrap_unit(s);
}

// The first part whose end, less a tolerance, exceeds s; the last when none
// does (s at or past the end, or not a number).
std::size_t part_containing(const ProfileCurve& curve, double s) {
    if (curve.parts.empty()) fault("a profile curve has at least one part");
    const double slack = kLengthTolerance / curve.length;
    const auto it = std::partition_point(curve.parts.begin(), curve.parts.end(),
                                         [&](const ProfilePart& p) { return !(p.end - slack > s); });
    if (it == curve.parts.end()) return curve.parts.size() - 1;
    return static_cast<std::size_t>(it - curve.parts.begin());
}

// The last part whose start, plus a tolerance, is below s; the first when none
// is.
std::size_t part_ending(const ProfileCurve& curve, double s) {
    const double slack = kLengthTolerance / curve.length;
    const auto it = std::partition_point(curve.parts.begin(), curve.parts.end(),
                                         [&](const ProfilePart& p) { return p.start + slack < s; });
    if (it == curve.parts.begin()) return 0;
    return static_cast<std::size_t>(it - curve.parts.begin()) - 1;
}

double local_fraction(const ProfilePart& part, double s) {
    const double span = part.end - part.start;
    const double local = span == 0.0 ? 0.0 : (s - part.start) / span;
    return std::clamp(local, 0.0, 1.0);
}

double parameter_at(const TrimmedCurve& curve, double local) {
    return curve.interval.start + local * (curve.interval.end - curve.interval.start);
}

}  // namespace

std::string ProfileCurveError::diagnostic_text() const {
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, EmptyTraversal>) {
                return "EmptyTraversal";
            } else if constexpr (std::is_same_v<T, RepeatedEdge>) {
                return "RepeatedEdge { key: " + e.key.describe() + " }";
            } else if constexpr (std::is_same_v<T, DegenerateEdge>) {
                return "DegenerateEdge { key: " + e.key.describe() + " }";
            } else if constexpr (std::is_same_v<T, DegenerateTraversal>) {
                return "DegenerateTraversal";
            } else if constexpr (std::is_same_v<T, OpenTraversalRotation>) {
                return "OpenTraversalRotation";
            } else if constexpr (std::is_same_v<T, TooFewBoundaries>) {
                return "TooFewBoundaries { got: " + std::to_string(e.got) + " }";
            } else {
                return "PieceCrossesCorner { from: " + text::debug(e.from) + ", to: " + text::debug(e.to) + " }";
            }
        },
        value);
}

std::expected<ProfileCurve, ProfileCurveError> ProfileCurve::from_edges(std::vector<Edge> edges, bool closed) {
    if (edges.empty()) return std::unexpected(ProfileCurveError::EmptyTraversal{});
    absl::flat_hash_set<EdgeKey> seen;
    for (const Edge& edge : edges) {
        if (!seen.insert(edge.key).second) return std::unexpected(ProfileCurveError::RepeatedEdge{edge.key});
    }
    std::vector<ProfilePart> parts;
    parts.reserve(edges.size());
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const Edge& edge = edges[i];
        // Past the first edge the walk enters each edge at the vertex it shares
        // with the one before.
        const bool corner = i > 0 || edge.ends != EdgeEnds::NoVertex;
        parts.push_back({edge, edge.model->edge_trimmed_curve(edge.key, edge.dart), 0.0, 0.0, corner});
    }
    return from_parts(std::move(parts), closed);
}

std::expected<ProfileCurve, ProfileCurveError> ProfileCurve::from_parts(std::vector<ProfilePart> parts, bool closed) {
    if (parts.empty()) return std::unexpected(ProfileCurveError::DegenerateTraversal{});
    std::vector<double> lengths;
    lengths.reserve(parts.size());
    for (const ProfilePart& part : parts) {
        const double length = part.curve.length();
        if (!(length > kLengthTolerance)) return std::unexpected(ProfileCurveError::DegenerateEdge{part.edge.key});
        lengths.push_back(length);
    }
    double total = 0.0;
    for (double length : lengths) total += length;
    if (!(total > kLengthTolerance)) return std::unexpected(ProfileCurveError::DegenerateTraversal{});
    double at = 0.0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        parts[i].start = at;
        at = i + 1 == parts.size() ? 1.0 : at + lengths[i] / total;
        parts[i].end = at;
    }
    return ProfileCurve{std::move(parts), total, closed};
}

Point ProfileCurve::point_at(double s) const {
    s = mapped(*this, s);
    const ProfilePart& part = parts[part_containing(*this, s)];
    return part.curve.curve.point_at(parameter_at(part.curve, local_fraction(part, s)));
}

std::vector<Point> ProfileCurve::sample_points(std::size_t first, std::size_t past_last, std::size_t divisor) const {
    std::vector<Point> points;
    if (past_last > first) points.reserve(past_last - first);
    for (std::size_t k = first; k < past_last; ++k) {
        points.push_back(point_at(static_cast<double>(k) / static_cast<double>(divisor)));
    }
    return points;
}

std::vector<double> ProfileCurve::corner_parameters() const {
    std::vector<double> corners;
    for (const ProfilePart& part : parts) {
        if (part.starts_at_corner) corners.push_back(part.start);
    }
    if (!closed) corners.push_back(1.0);
    return corners;
}

Vector ProfileCurve::area_vector() const {
    const std::vector<Point> p = sample_points(0, 32, closed ? 32 : 31);
    Vector n{0.0, 0.0, 0.0};
    for (std::size_t i = 0; i < p.size(); ++i) {
        const Point& a = p[i];
        const Point& b = p[(i + 1) % p.size()];
        n.x += (a.y - b.y) * (a.z + b.z);
        n.y += (a.z - b.z) * (a.x + b.x);
        n.z += (a.x - b.x) * (a.y + b.y);
    }
    return n;
}

std::expected<std::vector<TrimmedCurve>, ProfileCurveError> ProfileCurve::pieces(
    std::span<const double> boundaries) const {
    if (boundaries.size() < 2) return std::unexpected(ProfileCurveError::TooFewBoundaries{boundaries.size()});
    std::vector<TrimmedCurve> pieces;
    pieces.reserve(boundaries.size() - 1);
    for (std::size_t k = 0; k + 1 < boundaries.size(); ++k) {
        const double a = mapped(*this, boundaries[k]);
        double b = mapped(*this, boundaries[k + 1]);
        // On a closed curve a piece may end at the curve's end.
        if (closed && boundaries[k + 1] > 0.0 && b == 0.0) b = 1.0;
        const std::size_t first = part_containing(*this, a);
        const std::size_t last = part_ending(*this, b);
        if (first != last) {
            return std::unexpected(ProfileCurveError::PieceCrossesCorner{boundaries[k], boundaries[k + 1]});
        }
        const ProfilePart& part = parts[first];
        pieces.push_back(TrimmedCurve{part.curve.curve, {parameter_at(part.curve, local_fraction(part, a)),
                                                         parameter_at(part.curve, local_fraction(part, b))}});
    }
    return pieces;
}

}  // namespace tolm
