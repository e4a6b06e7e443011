// The seam of a face with wrapping loops: from a single-edge loop's own start,
// moved clear of the holes when one crosses it, or from the vertices of a
// loop of several edges, the first whose line no obstacle crosses; then the
// holes placed in the window that starts at the seam.
//
// The vertex test asks, for each candidate vertex, whether any segment of the
// loop's own pcurves or of the holes crosses the candidate's seam line. Runs of
// segments are indexed once by the range of the seam direction they cover
// (wrapped into one period), so a candidate meets only the runs near its line:
// a loop of n edges with a hole in the way costs about n, not n².
#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <limits>

#include "tolm/base/fault.h"
#include "tolm/base/numeric.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/model/model.h"
#include "tolm/model/views/face_domain.h"

namespace tolm {
namespace {

constexpr double kSeamTolerance = 1e-9;
// Points of each wrapping-loop pcurve taken as an obstacle: fractions i / 32.
constexpr std::size_t kEdgeSamples = 33;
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

// The obstacle polylines in one array of points, cut into runs of at most
// kRunSegments consecutive segments (consecutive runs share their end point).
struct Obstacles {
    static constexpr std::uint32_t kRunSegments = 32;

    struct Run {
        std::uint32_t first;     // the index of the run's first point
        std::uint32_t segments;  // segment i joins points first + i and first + i + 1
    };

    std::vector<Point2> points;
    std::vector<Run> runs;

    // A polyline of fewer than two points has no segment.
    void add(std::span<const Point2> polyline) {
        if (polyline.size() < 2) return;
        if (points.size() + polyline.size() >= std::numeric_limits<std::uint32_t>::max()) fault("too many seam obstacles");
        const auto first = static_cast<std::uint32_t>(points.size());
        const auto segments = static_cast<std::uint32_t>(polyline.size() - 1);
        points.insert(points.end(), polyline.begin(), polyline.end());
        for (std::uint32_t at = 0; at < segments; at += kRunSegments) {
            runs.push_back({first + at, std::min(kRunSegments, segments - at)});
        }
    }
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
bool crosses(Point2 seg_a, Point2 seg_b, const CandidateLine& line) {
    const ParameterAxis d = line.d;
    const ParameterAxis o = other_axis(d);
    const double period = line.period;
    const double a_d = coordinate(seg_a, d), b_d = coordinate(seg_b, d);
    const double c_d = coordinate(line.candidate, d), c_o = coordinate(line.candidate, o);
    // A jump across the period is no segment of the plane.
    if (std::fabs(b_d - a_d) > period / 2.0) return false;
    const double wa = wrapped(a_d - c_d, period);
    const double wb = wrapped(b_d - c_d, period);
    Point2 x;
    bool at_start = false;
    if (std::fabs(wa) <= kSeamTolerance) {
        x = seg_a;
        at_start = true;
    } else if (std::fabs(wb) <= kSeamTolerance) {
        return false;  // tested as the start of the next segment
    } else if (wa * wb >= 0.0 || std::fabs(wa - wb) > period / 2.0) {
        return false;
    } else {
        x = seg_a + (seg_b - seg_a) * (wa / (wa - wb));
    }
    const bool itself = std::fabs(coordinate(x, o) - c_o) <= kSeamTolerance &&
                        (at_start || std::fabs(wrapped(coordinate(x, d) - c_d, period)) <= kSeamTolerance);
    if (itself) return false;
    if (!line.span) return true;
    const double x_o = coordinate(x, o);
    return line.span->first <= x_o && x_o <= line.span->second;
}

// The runs of the obstacles, bucketed by the wrapped range of the seam
// direction each covers (widened by a margin far beyond rounding), so that a
// candidate's line meets only the runs near it. A run that the buckets cannot
// place (a non-finite point, or half a period wide, a jump included) is tested
// against every candidate, and so is every run when the period is not usable.
// Every segment that crosses a line lies in a run whose range holds the line.
class SegmentIndex {
public:
    SegmentIndex(Obstacles obstacles, ParameterAxis d, double period)
        : obstacles_(std::move(obstacles)), d_(d), period_(period) {
        usable_ = std::isfinite(period) && period > 0.0;
        if (!usable_) return;
        double scale = period;
        for (Point2 p : obstacles_.points) {
            const double x = coordinate(p, d);
            if (std::isfinite(x)) scale = std::max(scale, std::fabs(x));
        }
        const double margin = 2.0 * kSeamTolerance + 1e-13 * scale;

        std::vector<Placed> placed;
        placed.reserve(obstacles_.runs.size());
        double total_width = 0.0;
        for (std::uint32_t r = 0; r < obstacles_.runs.size(); ++r) {
            const Obstacles::Run& run = obstacles_.runs[r];
            double lo = std::numeric_limits<double>::infinity(), hi = -lo;
            bool finite = true;
            for (std::uint32_t i = 0; i <= run.segments; ++i) {
                const double x = coordinate(obstacles_.points[run.first + i], d);
                finite = finite && std::isfinite(x);
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
            const double width = hi - lo + 2.0 * margin;
            if (!finite || !(width < period / 2.0)) {
                always_.push_back(r);
                continue;
            }
            placed.push_back({r, reduced(lo - margin), width});
            total_width += width;
        }
        // About one run a bucket; the widths keep wide runs from filling every
        // bucket.
        const double n = static_cast<double>(placed.size());
        const double by_width = total_width > 0.0 ? n * period / total_width : n;
        bucket_count_ = std::max<std::size_t>(1, saturating_cast<std::size_t>(std::min(n, by_width)));
        auto each_bucket = [&](const Placed& p, auto&& visit) {
            const std::size_t first = bucket_of(p.lo);
            const double top = p.lo + p.width;
            if (top < period) {
                for (std::size_t b = first; b <= bucket_of(top); ++b) visit(b);
            } else {
                for (std::size_t b = first; b < bucket_count_; ++b) visit(b);
                for (std::size_t b = 0; b <= bucket_of(top - period); ++b) visit(b);
            }
        };
        // The buckets in one array: counted, then filled, each bucket's start
        // serving as its cursor and moved back afterwards.
        starts_.assign(bucket_count_ + 1, 0);
        for (const Placed& p : placed) each_bucket(p, [&](std::size_t b) { ++starts_[b + 1]; });
        for (std::size_t b = 0; b < bucket_count_; ++b) starts_[b + 1] += starts_[b];
        entries_.resize(starts_.back());
        for (const Placed& p : placed) each_bucket(p, [&](std::size_t b) { entries_[starts_[b]++] = p.run; });
        for (std::size_t b = bucket_count_; b > 0; --b) starts_[b] = starts_[b - 1];
        starts_[0] = 0;
    }

    bool empty() const { return obstacles_.runs.empty(); }

    // Whether any segment crosses the candidate's line.
    bool rejects(const CandidateLine& line) const {
        const double c = coordinate(line.candidate, d_);
        if (!usable_ || !std::isfinite(c)) {
            for (std::uint32_t r = 0; r < obstacles_.runs.size(); ++r) {
                if (run_crosses(r, line)) return true;
            }
            return false;
        }
        for (std::uint32_t r : always_) {
            if (run_crosses(r, line)) return true;
        }
        const std::size_t b = bucket_of(reduced(c));
        for (std::size_t i = starts_[b]; i < starts_[b + 1]; ++i) {
            if (run_crosses(entries_[i], line)) return true;
        }
        return false;
    }

private:
    struct Placed {
        std::uint32_t run;
        double lo, width;
    };

    bool run_crosses(std::uint32_t r, const CandidateLine& line) const {
        const Obstacles::Run& run = obstacles_.runs[r];
        for (std::uint32_t i = 0; i < run.segments; ++i) {
            if (crosses(obstacles_.points[run.first + i], obstacles_.points[run.first + i + 1], line)) return true;
        }
        return false;
    }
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

    Obstacles obstacles_;
    ParameterAxis d_;
    double period_;
    bool usable_ = false;
    std::size_t bucket_count_ = 1;
    // Bucket b holds entries_[starts_[b]] to entries_[starts_[b + 1] - 1].
    std::vector<std::size_t> starts_;
    std::vector<std::uint32_t> entries_;
    std::vector<std::uint32_t> always_;
};

// Whether the straight run from a to b meets a segment of the polylines
// anywhere but at its own ends, each polyline taken at the whole periods
// along d that bring it near the run. A jump across the period is no segment.
bool run_is_crossed(Point2 a, Point2 b, std::span<const std::vector<Point2>> polylines, ParameterAxis d,
                    double period) {
    const Vector2 r = b - a;
    const double length = std::sqrt(r.x * r.x + r.y * r.y);
    if (!(length > kSeamTolerance) || !std::isfinite(length)) return false;
    const double end_share = kSeamTolerance / length;
    const auto cross = [](Vector2 x, Vector2 y) { return x.x * y.y - x.y * y.x; };
    for (const std::vector<Point2>& line : polylines)
        for (std::size_t i = 0; i + 1 < line.size(); ++i) {
            const Point2 p = line[i], q = line[i + 1];
            if (!(std::fabs(coordinate(q, d) - coordinate(p, d)) <= period / 2.0)) continue;
            const double base = std::round((coordinate(a, d) - coordinate(p, d)) / period);
            if (!std::isfinite(base)) continue;
            for (double k = base - 1.0; k <= base + 1.0; k += 1.0) {
                Point2 ps = p, qs = q;
                add_along(ps, d, k * period);
                add_along(qs, d, k * period);
                const Vector2 e = qs - ps;
                const double denominator = cross(r, e);
                if (!(std::fabs(denominator) > 0.0)) continue;
                const Vector2 w = ps - a;
                const double t = cross(w, e) / denominator;
                const double u = cross(w, r) / denominator;
                if (t > end_share && t < 1.0 - end_share && u >= 0.0 && u <= 1.0) return true;
            }
        }
    return false;
}

// The point of b's copies along d nearest to a.
Point2 nearest_copy(Point2 b, Point2 a, ParameterAxis d, double period) {
    const double k = std::round((coordinate(a, d) - coordinate(b, d)) / period);
    if (std::isfinite(k)) add_along(b, d, k * period);
    return b;
}

// Whether an earlier start of the list lies on the line through start `j`:
// a loop is rotated to its first edge that starts on the seam line.
bool earlier_start_on_line(std::span<const Point2> starts, std::size_t j, ParameterAxis d, double period) {
    for (std::size_t i = 0; i < j; ++i)
        if (std::fabs(wrapped(coordinate(starts[i], d) - coordinate(starts[j], d), period)) <= kSeamTolerance)
            return true;
    return false;
}

// The starts of a band's two wrapping loops to join by the straight run the
// layout draws between them: the seam's own vertex and the other loop's first
// edge start when no edge of the other loop starts on the seam line and that
// run crosses nothing, else the first pair of starts (each the first of its
// loop on its line, the seam's vertex tried first) whose run crosses neither
// loop nor a hole. A loop that
// winds far across the band between its vertices (a section ring that rises
// to the rim and falls back) would otherwise be crossed by the run, and the
// polygon of the band would take in ground beyond the ring. Nothing when the
// first run serves or no pair does.
std::optional<std::pair<std::size_t, std::size_t>> band_run_starts(std::span<const Point2> own, std::size_t chosen,
                                                                   std::span<const Point2> other,
                                                                   std::span<const std::vector<Point2>> polylines,
                                                                   ParameterAxis d, double period) {
    if (own.empty() || other.empty() || chosen >= own.size()) return std::nullopt;
    for (std::size_t j = 0; j < other.size(); ++j)
        if (std::fabs(wrapped(coordinate(other[j], d) - coordinate(own[chosen], d), period)) <= kSeamTolerance)
            return std::nullopt;
    const auto clear = [&](std::size_t i, std::size_t j) {
        return !run_is_crossed(own[i], nearest_copy(other[j], own[i], d, period), polylines, d, period);
    };
    if (clear(chosen, 0)) return std::nullopt;
    // The seam's own vertex first, then the others in loop order.
    for (std::size_t n = 0; n < own.size(); ++n) {
        const std::size_t i = n == 0 ? chosen : (n <= chosen ? n - 1 : n);
        if (earlier_start_on_line(own, i, d, period)) continue;
        for (std::size_t j = 0; j < other.size(); ++j) {
            if (earlier_start_on_line(other, j, d, period)) continue;
            // A start of the other loop on this line would take the place of
            // its first edge's start.
            bool on_line = false;
            for (std::size_t m = 0; m < other.size() && !on_line; ++m)
                on_line = std::fabs(wrapped(coordinate(other[m], d) - coordinate(own[i], d), period)) <= kSeamTolerance;
            if (on_line) break;
            if (clear(i, j)) return std::pair{i, j};
        }
    }
    return std::nullopt;
}

// The seam value of a wrapping loop of several edges, and where the band's
// other wrapping loop starts when the layout's run to it is to be moved
// (band_run_starts).
double vertex_seam(std::span<const BoundaryCycle> loops, std::span<const LoopPcurves> pcurves, std::size_t wrapping,
                   std::span<const DomainLoop> holes, ParameterAxis d, double period,
                   std::optional<std::pair<std::size_t, double>>& other_start_out) {
    const ParameterAxis o = other_axis(d);
    const std::vector<Dart>& edges = loops[wrapping].darts;

    std::vector<Point2> candidates;
    Obstacles obstacles;
    candidates.reserve(edges.size());
    obstacles.points.reserve(kEdgeSamples * edges.size());
    obstacles.runs.reserve(edges.size());
    std::array<Point2, kEdgeSamples> samples;
    for (const std::optional<TrimmedCurve2>& pcurve : pcurves[wrapping]) {
        if (!pcurve) continue;
        candidates.push_back(pcurve->point_at_fraction(0.0));
        // The fractions i / 32 of TrimmedCurve2::sample_points, the last exactly 1.
        for (std::size_t i = 0; i + 1 < kEdgeSamples; ++i) {
            samples[i] = pcurve->point_at_fraction(static_cast<double>(i) / static_cast<double>(kEdgeSamples - 1));
        }
        samples.back() = pcurve->point_at_fraction(1.0);
        obstacles.add(samples);
    }
    for (const DomainLoop& hole : holes) {
        std::vector<Point2> ring = join_loop_polyline(hole, 32);
        if (!ring.empty()) ring.push_back(ring.front());
        obstacles.add(ring);
    }

    std::optional<double> other_start;
    std::size_t other = loops.size();
    for (std::size_t k = 0; k < loops.size(); ++k) {
        if (k == wrapping || !loops[k].role.is(LoopRole::Kind::Wrapping) || loops[k].darts.empty()) continue;
        const std::optional<TrimmedCurve2>& pcurve = pcurves[k].front();
        if (!pcurve) continue;
        other_start = coordinate(pcurve->point_at_fraction(0.0), o);
        other = k;
        break;
    }

    double chosen_value = 0.0;
    // The run the layout draws to the other loop, where that loop has
    // several edges and so keeps its vertices: checked against both loops
    // and the holes, from polylines made only when there is such a loop.
    const auto settle_run = [&](std::size_t chosen) {
        if (other == loops.size() || pcurves[other].size() < 2) return;
        std::vector<Point2> other_starts;
        for (const std::optional<TrimmedCurve2>& pcurve : pcurves[other]) {
            if (!pcurve) return;
            other_starts.push_back(pcurve->point_at_fraction(0.0));
        }
        if (candidates.size() != edges.size()) return;
        std::vector<std::vector<Point2>> polylines;
        for (std::size_t k : {wrapping, other})
            for (const std::optional<TrimmedCurve2>& pcurve : pcurves[k]) {
                std::vector<Point2>& line = polylines.emplace_back();
                for (std::size_t i = 0; i + 1 < kEdgeSamples; ++i)
                    line.push_back(pcurve->point_at_fraction(static_cast<double>(i) / static_cast<double>(kEdgeSamples - 1)));
                line.push_back(pcurve->point_at_fraction(1.0));
            }
        for (const DomainLoop& hole : holes) {
            std::vector<Point2> ring = join_loop_polyline(hole, 32);
            if (!ring.empty()) ring.push_back(ring.front());
            polylines.push_back(std::move(ring));
        }
        const auto starts = band_run_starts(candidates, chosen, other_starts, polylines, d, period);
        if (!starts) return;
        chosen_value = coordinate(candidates[starts->first], d);
        other_start_out = std::pair{other, coordinate(other_starts[starts->second], d)};
    };

    const SegmentIndex index(std::move(obstacles), d, period);
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        const Point2 candidate = candidates[c];
        CandidateLine line{d, period, candidate, std::nullopt};
        if (other_start) {
            const double c_o = coordinate(candidate, o);
            line.span.emplace(std::min(*other_start, c_o) - kSeamTolerance,
                              std::max(*other_start, c_o) + kSeamTolerance);
        }
        if (index.empty() || !index.rejects(line)) {
            chosen_value = coordinate(candidate, d);
            settle_run(c);
            return chosen_value;
        }
    }
    // Every line is crossed: the first edge's start, as the caller checked it
    // has a pcurve.
    chosen_value = coordinate(pcurves[wrapping].front()->point_at_fraction(0.0), d);
    settle_run(0);
    return chosen_value;
}

// Whether the single edge of the loop has a vertex (a closed edge may have
// none: a full circle). A loop read without its model counts as having one.
bool edge_has_vertex(const BoundaryCycle& loop) {
    if (loop.model == nullptr || loop.darts.empty()) return true;
    const Model& model = *loop.model;
    return model.vertex_key_of_cell(model.topology().cell_representative(loop.darts.front(), Dim::Zero)).has_value();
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
    std::vector<LoopPcurves> pcurves;
    pcurves.reserve(loops.size());
    for (const BoundaryCycle& loop : loops) {
        // Only wrapping loops are read.
        pcurves.push_back(loop.role.is(LoopRole::Kind::Wrapping) ? loop_pcurves(face, loop) : LoopPcurves{});
    }
    return choose_seam(loops, pcurves, holes, periods);
}

std::optional<SeamLine> choose_seam(std::span<const BoundaryCycle> loops, std::span<const LoopPcurves> pcurves,
                                    std::span<DomainLoop> holes, const DomainPeriods& periods) {
    if (pcurves.size() != loops.size()) fault("a face's loop pcurves are one list per loop");
    std::optional<SeamLine> seam;
    bool from_single_edge = false;
    bool seam_at_vertex = false;
    for (std::size_t k = 0; k < loops.size(); ++k) {
        const BoundaryCycle& loop = loops[k];
        if (!loop.role.is(LoopRole::Kind::Wrapping)) continue;
        const ParameterAxis d = loop.role.axis;
        if (!periods.periodic(d)) return std::nullopt;
        const std::vector<Dart>& edges = loop.darts;
        if (edges.empty()) return std::nullopt;
        if (pcurves[k].size() != edges.size()) fault("a loop's pcurves are one per dart");
        const std::optional<TrimmedCurve2>& first = pcurves[k].front();
        if (!first) return std::nullopt;
        const double period = periods.period(d);
        if (edges.size() == 1) {
            // A rim whose edge has a vertex gives the seam its line: started
            // on a rim without one, the cut would reach the other rim away
            // from the vertex it has to end at.
            const bool has_vertex = edge_has_vertex(loop);
            if (!seam || (has_vertex && !seam_at_vertex)) {
                const double s = std::min(coordinate(first->point_at_fraction(0.0), d),
                                          coordinate(first->point_at_fraction(1.0), d));
                seam = SeamLine{d, s, period, std::nullopt};
                from_single_edge = true;
                seam_at_vertex = has_vertex;
            }
            continue;
        }
        std::optional<std::pair<std::size_t, double>> other_start;
        const double value = vertex_seam(loops, pcurves, k, holes, d, period, other_start);
        seam = SeamLine{d, value, period, other_start};
        from_single_edge = false;
        break;
    }
    if (!seam) return std::nullopt;

    if (from_single_edge) {
        const std::vector<LoopExtent> extents = loop_extents(holes, seam->direction);
        const double period = seam->period;
        const bool ring = std::any_of(extents.begin(), extents.end(),
                                      [&](const LoopExtent& e) { return e.width >= period; });
        if (!extents.empty() && !ring && !(seam_clearance(seam->value, extents, period) > kSeamTolerance)) {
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
