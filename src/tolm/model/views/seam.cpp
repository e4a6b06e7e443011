// The seam of a face with wrapping loops: from a single-edge loop's own start,
// moved clear of the holes when one crosses it, or from the vertices of a
// loop of several edges, the first whose line no obstacle crosses; then the
// holes placed in the window that starts at the seam.
//
// The vertex test asks, for each candidate vertex, whether any segment of the
// loop's own pcurves or of the holes crosses the candidate's seam line. The
// segments are indexed once by the range of the seam direction they cover
// (wrapped into one period), so a candidate meets only the segments near its
// line: a loop of n edges with a hole in the way costs about n, not n².
#include <algorithm>
#include <cmath>
#include <limits>

#include "tolm/base/numeric.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/model/model.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face_domain.h"

namespace tolm {
namespace {

constexpr double kParameterTolerance = 1e-9;
// The candidate values of the clearance search: one every half degree.
constexpr int kClearanceSteps = 720;

double coordinate(Point2 p, ParameterAxis axis) { return axis == ParameterAxis::U ? p.x : p.y; }

ParameterAxis other_axis(ParameterAxis axis) { return axis == ParameterAxis::U ? ParameterAxis::V : ParameterAxis::U; }

void add_along(Point2& p, ParameterAxis axis, double by) { (axis == ParameterAxis::U ? p.x : p.y) += by; }

// x wrapped by the period into (−P/2, P/2].
double wrapped(double x, double period) {
    double w = std::fmod(x, period);
    if (w < 0.0) w += std::fabs(period);
    if (w > period / 2.0) w -= period;
    return w;
}

// How far c lies outside the extent within one period (negative: inside).
double clearance_from(double c, const LoopExtent& extent, double period) {
    double delta = std::fmod(c - extent.lo, period);
    if (delta < 0.0) delta += std::fabs(period);
    if (delta < extent.width) return -std::min(delta, extent.width - delta);
    return std::min(delta - extent.width, period - delta);
}

double seam_clearance(double c, std::span<const LoopExtent> extents, double period) {
    double smallest = std::numeric_limits<double>::infinity();
    for (const LoopExtent& extent : extents) {
        const double clearance = clearance_from(c, extent, period);
        if (clearance < smallest) smallest = clearance;
    }
    return smallest;
}

struct Segment {
    Point2 a, b;
};

// The candidate's seam line: direction d at the candidate, bounded along the
// other direction to the span between the two wrapping loops when there is
// one.
struct CandidateLine {
    ParameterAxis d;
    double period;
    Point2 candidate;
    std::optional<std::pair<double, double>> span;
};

// Whether the segment meets the candidate's line at a point other than the
// candidate itself (and, for a bounded line, within its span).
bool crosses(const Segment& s, const CandidateLine& line) {
    const ParameterAxis d = line.d;
    const ParameterAxis o = other_axis(d);
    const double period = line.period;
    const double a_d = coordinate(s.a, d), b_d = coordinate(s.b, d);
    const double c_d = coordinate(line.candidate, d), c_o = coordinate(line.candidate, o);
    // A jump across the period is no segment of the plane.
    if (std::fabs(b_d - a_d) > period / 2.0) return false;
    const double wa = wrapped(a_d - c_d, period);
    const double wb = wrapped(b_d - c_d, period);
    Point2 x;
    bool at_start = false;
    if (std::fabs(wa) <= kParameterTolerance) {
        x = s.a;
        at_start = true;
    } else if (std::fabs(wb) <= kParameterTolerance) {
        return false;  // tested as the start of the next segment
    } else if (wa * wb >= 0.0 || std::fabs(wa - wb) > period / 2.0) {
        return false;
    } else {
        x = s.a + (s.b - s.a) * (wa / (wa - wb));
    }
    const bool itself = std::fabs(coordinate(x, o) - c_o) <= kParameterTolerance &&
                        (at_start || std::fabs(wrapped(coordinate(x, d) - c_d, period)) <= kParameterTolerance);
    if (itself) return false;
    if (!line.span) return true;
    const double x_o = coordinate(x, o);
    return line.span->first <= x_o && x_o <= line.span->second;
}

// The segments of the obstacles, bucketed by the wrapped range of the seam
// direction each covers, widened by a margin far beyond rounding. Segments the
// buckets cannot place (non-finite ends, nearly half a period long) are tested
// against every candidate, and so is every segment when the period itself is
// not usable.
class SegmentIndex {
public:
    SegmentIndex(std::vector<Segment> segments, ParameterAxis d, double period)
        : segments_(std::move(segments)), d_(d), period_(period) {
        usable_ = std::isfinite(period) && period > 0.0;
        if (!usable_) return;
        double scale = period;
        for (const Segment& s : segments_) {
            for (double x : {coordinate(s.a, d), coordinate(s.b, d)}) {
                if (std::isfinite(x)) scale = std::max(scale, std::fabs(x));
            }
        }
        margin_ = 2.0 * kParameterTolerance + 1e-13 * scale;

        struct Placed {
            std::size_t segment;
            double lo, width;
        };
        std::vector<Placed> placed;
        double total_width = 0.0;
        for (std::size_t k = 0; k < segments_.size(); ++k) {
            const double a = coordinate(segments_[k].a, d), b = coordinate(segments_[k].b, d);
            const double width = std::fabs(b - a) + 2.0 * margin_;
            if (std::fabs(b - a) > period / 2.0) continue;  // never crosses
            if (!std::isfinite(a) || !std::isfinite(b) || width >= period / 2.0) {
                always_.push_back(k);
                continue;
            }
            placed.push_back({k, reduced(std::min(a, b) - margin_), width});
            total_width += width;
        }
        // Enough buckets that a typical bucket holds a few segments, and few
        // enough that the wide segments do not fill all of them.
        const double n = static_cast<double>(placed.size());
        const double by_width = total_width > 0.0 ? n * period / total_width : n;
        bucket_count_ = std::max<std::size_t>(1, saturating_cast<std::size_t>(std::min(n, by_width)));
        buckets_.assign(bucket_count_, {});
        for (const Placed& p : placed) {
            const std::size_t first = bucket_of(p.lo);
            const double top = p.lo + p.width;
            if (top < period) {
                for (std::size_t b = first; b <= bucket_of(top); ++b) buckets_[b].push_back(p.segment);
            } else {
                for (std::size_t b = first; b < bucket_count_; ++b) buckets_[b].push_back(p.segment);
                for (std::size_t b = 0; b <= bucket_of(top - period); ++b) buckets_[b].push_back(p.segment);
            }
        }
    }

    bool empty() const { return segments_.empty(); }

    // Whether any segment crosses the candidate's line.
    bool rejects(const CandidateLine& line) const {
        const double c = coordinate(line.candidate, d_);
        if (!usable_ || !std::isfinite(c)) {
            return std::any_of(segments_.begin(), segments_.end(), [&](const Segment& s) { return crosses(s, line); });
        }
        for (std::size_t k : always_) {
            if (crosses(segments_[k], line)) return true;
        }
        for (std::size_t k : buckets_[bucket_of(reduced(c))]) {
            if (crosses(segments_[k], line)) return true;
        }
        return false;
    }

private:
    // x moved by whole periods into [0, P).
    double reduced(double x) const {
        double r = x - std::floor(x / period_) * period_;
        if (r >= period_) r -= period_;
        if (r < 0.0) r += period_;
        return r;
    }
    std::size_t bucket_of(double reduced_x) const {
        const auto b = saturating_cast<std::size_t>(reduced_x / period_ * static_cast<double>(bucket_count_));
        return std::min(b, bucket_count_ - 1);
    }

    std::vector<Segment> segments_;
    ParameterAxis d_;
    double period_;
    bool usable_ = false;
    double margin_ = 0.0;
    std::size_t bucket_count_ = 1;
    std::vector<std::vector<std::size_t>> buckets_;
    std::vector<std::size_t> always_;
};

void append_segments(std::vector<Segment>& segments, std::span<const Point2> points) {
    if (points.size() < 2) return;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) segments.push_back({points[i], points[i + 1]});
}

// The seam value of a wrapping loop of several edges.
double vertex_seam(const Face& face, std::span<const BoundaryCycle> loops, std::size_t wrapping,
                   std::span<const DomainLoop> holes, ParameterAxis d, double period) {
    const ParameterAxis o = other_axis(d);
    const std::vector<Edge> edges = Loop::edges(loops[wrapping]);

    std::vector<Point2> candidates;
    std::vector<Segment> segments;
    for (const Edge& edge : edges) {
        const auto pcurve = face.pcurve_at(edge.dart);
        if (!pcurve) continue;
        candidates.push_back(pcurve->point_at_fraction(0.0));
        append_segments(segments, pcurve->sample_points(32));
    }
    for (const DomainLoop& hole : holes) {
        std::vector<Point2> ring = join_loop_polyline(hole, 32);
        if (!ring.empty()) ring.push_back(ring.front());
        append_segments(segments, ring);
    }

    std::optional<double> other_start;
    for (std::size_t k = 0; k < loops.size(); ++k) {
        if (k == wrapping || !loops[k].role.is(LoopRole::Kind::Wrapping) || loops[k].darts.empty()) continue;
        const std::vector<Edge> other = Loop::edges(loops[k]);
        const auto pcurve = face.pcurve_at(other.front().dart);
        if (!pcurve) continue;
        other_start = coordinate(pcurve->point_at_fraction(0.0), o);
        break;
    }

    const SegmentIndex index(std::move(segments), d, period);
    for (Point2 candidate : candidates) {
        CandidateLine line{d, period, candidate, std::nullopt};
        if (other_start) {
            const double c_o = coordinate(candidate, o);
            line.span.emplace(std::min(*other_start, c_o) - kParameterTolerance,
                              std::max(*other_start, c_o) + kParameterTolerance);
        }
        if (index.empty() || !index.rejects(line)) return coordinate(candidate, d);
    }
    // Every line is crossed: the first edge's start, as the caller checked it
    // has a pcurve.
    return coordinate(face.pcurve_at(edges.front().dart)->point_at_fraction(0.0), d);
}

// Moves every hole by whole periods so that its lowest coordinate along the
// seam direction lies in [S, S + P).
void place_holes(std::span<DomainLoop> holes, const SeamLine& seam) {
    for (DomainLoop& hole : holes) {
        const std::vector<LoopExtent> extent = loop_extents(std::span<const DomainLoop>(&hole, 1), seam.direction);
        if (extent.empty()) continue;
        const double n = std::floor((extent.front().lo - seam.value) / seam.period);
        if (n == 0.0 || !std::isfinite(n)) continue;
        const double by = -n * seam.period;
        for (DomainPiece& piece : hole) {
            (seam.direction == ParameterAxis::U ? piece.shift.x : piece.shift.y) += by;
            for (Point2& p : piece.lead_in) add_along(p, seam.direction, by);
        }
    }
}

}  // namespace

std::vector<LoopExtent> loop_extents(std::span<const DomainLoop> loops, ParameterAxis direction) {
    std::vector<LoopExtent> extents;
    extents.reserve(loops.size());
    for (const DomainLoop& loop : loops) {
        const std::vector<Point2> polyline = join_loop_polyline(loop, 16);
        if (polyline.empty()) continue;
        double lo = std::numeric_limits<double>::infinity();
        double hi = -std::numeric_limits<double>::infinity();
        for (Point2 p : polyline) {
            const double x = coordinate(p, direction);
            if (x < lo) lo = x;
            if (x > hi) hi = x;
        }
        extents.push_back({lo, hi - lo});
    }
    return extents;
}

std::optional<SeamLine> choose_seam(const Face& face, std::span<const BoundaryCycle> loops,
                                    std::span<DomainLoop> holes, const DomainPeriods& periods) {
    std::optional<SeamLine> seam;
    bool from_single_edge = false;
    for (std::size_t k = 0; k < loops.size(); ++k) {
        const BoundaryCycle& loop = loops[k];
        if (!loop.role.is(LoopRole::Kind::Wrapping)) continue;
        const ParameterAxis d = loop.role.axis;
        if (!periods.periodic(d)) return std::nullopt;
        const std::vector<Edge> edges = Loop::edges(loop);
        if (edges.empty()) return std::nullopt;
        const auto first = face.pcurve_at(edges.front().dart);
        if (!first) return std::nullopt;
        const double period = periods.period(d);
        if (edges.size() == 1) {
            if (!seam) {
                const double s = std::min(coordinate(first->point_at_fraction(0.0), d),
                                          coordinate(first->point_at_fraction(1.0), d));
                seam = SeamLine{d, s, period};
                from_single_edge = true;
            }
            continue;
        }
        seam = SeamLine{d, vertex_seam(face, loops, k, holes, d, period), period};
        from_single_edge = false;
        break;
    }
    if (!seam) return std::nullopt;

    if (from_single_edge) {
        const std::vector<LoopExtent> extents = loop_extents(holes, seam->direction);
        const double period = seam->period;
        const bool ring = std::any_of(extents.begin(), extents.end(),
                                      [&](const LoopExtent& e) { return e.width >= period; });
        if (!extents.empty() && !ring && !(seam_clearance(seam->value, extents, period) > kParameterTolerance)) {
            double best_value = seam->value;
            double best_clearance = 0.0;
            for (int k = 0; k < kClearanceSteps; ++k) {
                const double c = static_cast<double>(k) * period / kClearanceSteps + seam->value;
                const double clearance = seam_clearance(c, extents, period);
                // The larger k wins a tie.
                if (k == 0 || !total_order_less(clearance, best_clearance)) {
                    best_value = c;
                    best_clearance = clearance;
                }
            }
            seam->value = best_value;
        }
    }
    place_holes(holes, *seam);
    return seam;
}

}  // namespace tolm
