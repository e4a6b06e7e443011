// Rings of a face: one per domain loop, the sides of the parameter rectangle
// for a face with no boundary, and the band cut rerouted round the holes it
// runs across, with the test that no bridge crosses the face's boundary.
#include "tolm/exchange/step/export/rings.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <limits>
#include <string>

#include "tolm/base/fault.h"
#include "tolm/base/numeric.h"
#include "tolm/exchange/step/export/bridges.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/model/model.h"
#include "tolm/topology/attributes.h"

namespace tolm {
namespace {

// Parameter points closer than this are one point.
constexpr double kParameterTolerance = 1e-9;
// The band's flattening and crossing tolerance is this share of the domain's
// diagonal (and never below it): coarse enough that a bridge ending on a hole
// corner is not taken for a crossing.
constexpr double kBandTolerance = 1e-4;
// Flattened pcurves have at most 2^12 segments.
constexpr std::uint32_t kBandDepth = 12;
// A boundary segment is tested against a bridge in at most this many period
// copies: a pcurve of outside data may span 10^300 periods.
constexpr double kMaxPeriodCopies = 65536.0;

using Synthetic = Stretch::Synthetic;
using EdgeUse = Stretch::EdgeUse;

StepTopologyError no_seamed_boundary(FaceKey face, std::string detail) {
    return StepTopologyError::NoSeamedBoundary{face, std::move(detail)};
}

// The rectangle of the surface's natural domain, side by side, for a face
// with no loop.
std::expected<std::vector<Ring>, StepTopologyError> closed_face_rings(const Surface& surface, bool reversed,
                                                                      FaceKey face) {
    const SurfaceDomain d = surface.domain();
    if (!std::isfinite(d.u_min) || !std::isfinite(d.u_max) || !std::isfinite(d.v_min) || !std::isfinite(d.v_max)) {
        return std::unexpected(no_seamed_boundary(face, "a face with no boundary runs off the edge of its domain"));
    }
    std::array<Point2, 4> corners = {Point2{d.u_min, d.v_min}, Point2{d.u_max, d.v_min}, Point2{d.u_max, d.v_max},
                                     Point2{d.u_min, d.v_max}};
    if (reversed) {
        corners = {Point2{d.u_min, d.v_max}, Point2{d.u_max, d.v_max}, Point2{d.u_max, d.v_min},
                   Point2{d.u_min, d.v_min}};
    }
    Ring ring{{}, true};
    for (std::size_t k = 0; k < 4; ++k) {
        const Point2 a = corners[k], b = corners[(k + 1) % 4];
        if (a.distance_to(b) <= kParameterTolerance) continue;
        const Point2 mid{0.5 * a.x + 0.5 * b.x, 0.5 * a.y + 0.5 * b.y};
        if (surface.is_pole(a.x, a.y) && surface.is_pole(mid.x, mid.y) && surface.is_pole(b.x, b.y)) continue;
        ring.stretches.push_back({Synthetic{a, b}});
    }
    if (ring.stretches.empty()) {
        return std::unexpected(no_seamed_boundary(face, "every side of the domain collapses, leaving no cut to write"));
    }
    std::vector<Ring> rings;
    rings.push_back(std::move(ring));
    return rings;
}

// The two values, smaller first, as values (std::minmax would refer to the
// temporaries it is given).
std::pair<double, double> ordered(double a, double b) { return a < b ? std::pair{a, b} : std::pair{b, a}; }

// ---- band coordinates

struct BandAxes {
    ParameterAxis wrap;
    double period;

    double along(Point2 p) const { return wrap == ParameterAxis::U ? p.y : p.x; }
    double across(Point2 p) const { return wrap == ParameterAxis::U ? p.x : p.y; }
    Point2 point(double along_value, double across_value) const {
        return wrap == ParameterAxis::U ? Point2{across_value, along_value} : Point2{along_value, across_value};
    }
    // An across difference moved by whole periods to lie nearest zero.
    double reduced(double d) const { return d - period * std::round(d / period); }
};

// ---- stretch lists

void cyclic_edge_stretches(std::vector<Stretch>& out, const CrossedHole& hole, std::size_t from, std::size_t to) {
    const std::size_t n = hole.darts.size();
    if (n == 0 || from >= n || to >= n || hole.shifts.size() != n) fault("a hole's corner indices lie among its darts");
    for (std::size_t i = from; i != to; i = (i + 1) % n) {
        out.push_back({EdgeUse{hole.darts[i], std::nullopt, hole.shifts[i]}});
    }
}

void append_path(std::vector<Stretch>& out, const ParameterPath& path) {
    for (const auto& [a, b] : path) out.push_back({Synthetic{a, b}});
}

void append_reversed_path(std::vector<Stretch>& out, const ParameterPath& path) {
    for (auto leg = path.rbegin(); leg != path.rend(); ++leg) out.push_back({Synthetic{leg->second, leg->first}});
}

// ---- the crossing test

enum class Meeting : std::uint8_t { None, Crossing, TooManyCopies };

// A boundary polyline segment with its ranges in both band coordinates.
struct BoundarySegment {
    Point2 a, b;
    double along_lo, along_hi;
    double across_lo, across_hi;
};

// Every segment of every piece's flattened pcurve, sorted once by the low end
// of its along range, with the running greatest high end, so that a leg meets
// only the segments whose along range overlaps its own.
class BoundarySegments {
public:
    BoundarySegments(const UnwrappedFaceDomain& domain, const BandAxes& axes, double tolerance) {
        for (const DomainLoop& loop : domain.loops) {
            for (const DomainPiece& piece : loop) {
                const std::vector<CurveSample2> samples = piece.pcurve.polyline(tolerance, kBandDepth);
                for (std::size_t i = 0; i + 1 < samples.size(); ++i) {
                    const Point2 a = samples[i].point + piece.shift, b = samples[i + 1].point + piece.shift;
                    const auto [along_lo, along_hi] = ordered(axes.along(a), axes.along(b));
                    const auto [across_lo, across_hi] = ordered(axes.across(a), axes.across(b));
                    segments_.push_back({a, b, along_lo, along_hi, across_lo, across_hi});
                }
            }
        }
        std::stable_sort(segments_.begin(), segments_.end(), [](const BoundarySegment& x, const BoundarySegment& y) {
            return total_order_less(x.along_lo, y.along_lo);
        });
        reach_.reserve(segments_.size());
        double reach = -std::numeric_limits<double>::infinity();
        for (const BoundarySegment& s : segments_) {
            if (s.along_hi > reach || std::isnan(s.along_hi)) reach = std::isnan(s.along_hi) ? reach : s.along_hi;
            reach_.push_back(std::isnan(s.along_lo) ? std::numeric_limits<double>::infinity() : reach);
        }
    }

    // Calls visit(segment) for every segment whose along range may reach
    // [lo, hi]; stops at the first visit that returns a value.
    template <typename Visit>
    std::optional<Meeting> each_overlapping(double lo, double hi, Visit&& visit) const {
        auto end = std::upper_bound(segments_.begin(), segments_.end(), hi, [](double value, const BoundarySegment& s) {
            return total_order_less(value, s.along_lo);
        });
        for (std::size_t i = static_cast<std::size_t>(end - segments_.begin()); i > 0; --i) {
            if (reach_[i - 1] < lo) break;
            const BoundarySegment& s = segments_[i - 1];
            if (s.along_hi < lo) continue;
            if (auto result = visit(s)) return result;
        }
        return {};
    }

private:
    std::vector<BoundarySegment> segments_;
    // reach_[i]: the greatest along_hi of segments 0..i.
    std::vector<double> reach_;
};

// Where the segment a–b meets the leg, in the leg's own coordinates: x runs
// along the leg, y across it (the leg lies at y = line).
std::optional<double> meeting_point(double ax, double ay, double bx, double by, double line, double lo, double hi) {
    const double da = ay - line, db = by - line;
    if (std::fabs(da) <= kParameterTolerance && std::fabs(db) <= kParameterTolerance) {
        const double from = std::max(std::min(ax, bx) - kParameterTolerance, lo - kParameterTolerance);
        const double to = std::min(std::max(ax, bx) + kParameterTolerance, hi + kParameterTolerance);
        if (!(from <= to)) return std::nullopt;
        return to - from > kParameterTolerance ? 0.5 * (from + to) : to;
    }
    if (!(da * db <= 0.0)) return std::nullopt;
    const double x = ax + (bx - ax) * (da / (da - db));
    if (!(x >= lo - kParameterTolerance && x <= hi + kParameterTolerance)) return std::nullopt;
    return x;
}

// Whether any period copy of the boundary crosses the leg away from its ends.
Meeting leg_meets_boundary(const ParameterLeg& leg, const BoundarySegments& boundary, const BandAxes& axes,
                           double tolerance) {
    const auto [p0, p1] = leg;
    const bool runs_along = std::fabs(axes.along(p1) - axes.along(p0)) >= std::fabs(axes.across(p1) - axes.across(p0));
    const auto [along_lo, along_hi] = ordered(axes.along(p0), axes.along(p1));
    const auto [across_lo, across_hi] = ordered(axes.across(p0), axes.across(p1));
    const double eps = kParameterTolerance;

    // A meeting point counts only away from the leg's ends, its across
    // difference measured to the nearest period copy.
    auto away_from_ends = [&](Point2 m) {
        auto distance = [&](Point2 end) {
            return std::hypot(axes.along(m) - axes.along(end), axes.reduced(axes.across(m) - axes.across(end)));
        };
        return distance(p0) > tolerance && distance(p1) > tolerance;
    };

    auto visit = [&](const BoundarySegment& s) -> std::optional<Meeting> {
        const double first = std::ceil((across_lo - eps - s.across_hi) / axes.period);
        const double last = std::floor((across_hi + eps - s.across_lo) / axes.period);
        const double copies = last - first + 1.0;
        if (!(copies >= 1.0)) return std::nullopt;
        if (copies > kMaxPeriodCopies) return Meeting::TooManyCopies;
        // Counted, not stepped: far from zero k + 1 can round back to k.
        const auto count = static_cast<std::int64_t>(copies);
        for (std::int64_t i = 0; i < count; ++i) {
            const double shift = (first + static_cast<double>(i)) * axes.period;
            const double a_along = axes.along(s.a), b_along = axes.along(s.b);
            const double a_across = axes.across(s.a) + shift, b_across = axes.across(s.b) + shift;
            std::optional<Point2> m;
            if (runs_along) {
                const double line = axes.across(p0);
                if (auto x = meeting_point(a_along, a_across, b_along, b_across, line, along_lo, along_hi)) {
                    m = axes.point(*x, line);
                }
            } else {
                const double line = axes.along(p0);
                if (auto x = meeting_point(a_across, a_along, b_across, b_along, line, across_lo, across_hi)) {
                    m = axes.point(line, *x);
                }
            }
            if (m && away_from_ends(*m)) return Meeting::Crossing;
        }
        return std::nullopt;
    };
    return boundary.each_overlapping(along_lo - eps, along_hi + eps, visit).value_or(Meeting::None);
}

std::size_t synthetic_count(const Ring& ring) {
    return static_cast<std::size_t>(
        std::count_if(ring.stretches.begin(), ring.stretches.end(), [](const Stretch& s) { return s.synthetic(); }));
}

}  // namespace

Ring domain_loop_ring(const Surface& surface, std::span<const DomainPiece> pieces, bool outer) {
    Ring ring{{}, outer};
    for (const DomainPiece& piece : pieces) {
        if (!piece.lead_in.empty()) {
            Point2 a = piece.lead_in.front();
            auto step_to = [&](Point2 b) {
                const Point2 mid{(a.x + b.x) / 2.0, (a.y + b.y) / 2.0};
                const bool collapsed = a.distance_to(b) <= kParameterTolerance ||
                                       (surface.is_pole(a.x, a.y) && surface.is_pole(mid.x, mid.y) &&
                                        surface.is_pole(b.x, b.y));
                if (!collapsed) ring.stretches.push_back({Synthetic{a, b}});
                a = b;
            };
            for (std::size_t i = 1; i < piece.lead_in.size(); ++i) step_to(piece.lead_in[i]);
            step_to(piece.start());
        }
        ring.stretches.push_back({EdgeUse{piece.dart, std::nullopt, piece.shift}});
    }
    return ring;
}

ParameterPath parameter_line_path(Point2 a, LegOrder order, Point2 b, ParameterAxis wrap_axis, double period) {
    const BandAxes axes{wrap_axis, period};
    const double across_b = axes.across(b) - period * std::round((axes.across(b) - axes.across(a)) / period);
    const Point2 target = axes.point(axes.along(b), across_b);
    const Point2 turn = order == LegOrder::AlongFirst ? axes.point(axes.along(target), axes.across(a))
                                                      : axes.point(axes.along(a), axes.across(target));
    ParameterPath path;
    for (const ParameterLeg& leg : {ParameterLeg{a, turn}, ParameterLeg{turn, target}}) {
        if (leg.first.distance_to(leg.second) > kParameterTolerance) path.push_back(leg);
    }
    return path;
}

std::expected<void, StepTopologyError> reroute_band_cut(std::vector<Ring>& rings, const UnwrappedFaceDomain& domain,
                                                        std::span<const BoundaryCycle> loops, FaceKey face) {
    std::size_t wrapping = 0;
    ParameterAxis wrap = ParameterAxis::U;
    for (const BoundaryCycle& loop : loops) {
        if (loop.role.is(LoopRole::Kind::Wrapping)) {
            ++wrapping;
            wrap = loop.role.axis;
        } else if (!loop.role.is(LoopRole::Kind::Inner)) {
            return {};
        }
    }
    if (wrapping != 2) return {};
    const std::optional<double> period = wrap == ParameterAxis::U ? domain.u_period : domain.v_period;
    const std::optional<double> other = wrap == ParameterAxis::U ? domain.v_period : domain.u_period;
    if (!period || other || !std::isfinite(*period) || !(*period > 0.0)) return {};
    const BandAxes axes{wrap, *period};
    const double p = *period;

    if (rings.empty()) return {};
    std::vector<std::size_t> cut;
    for (std::size_t i = 0; i < rings[0].stretches.size(); ++i) {
        if (rings[0].stretches[i].synthetic()) cut.push_back(i);
    }
    if (cut.empty()) return {};
    const Synthetic first = *rings[0].stretches[cut[0]].synthetic();
    const Point2 s = first.start, e = first.end;
    const double c = axes.across(s);
    const bool increasing = axes.along(e) > axes.along(s);

    const double diagonal = (domain.max - domain.min).length();
    const double t = std::isfinite(diagonal) ? kBandTolerance * std::max(diagonal, 1.0) : kBandTolerance;

    std::vector<CrossedHole> holes;
    for (std::size_t j = 1; j < domain.loops.size() && j < rings.size(); ++j) {
        const DomainLoop& loop = domain.loops[j];
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (const Point2 q : flatten_boundary_polyline(loop, t, kBandDepth)) {
            lo = std::min(lo, axes.across(q));
            hi = std::max(hi, axes.across(q));
        }
        const double k = std::ceil((lo - c) / p);
        if (!(hi > c + k * p)) continue;
        if (synthetic_count(rings[j]) > 0) {
            return std::unexpected(no_seamed_boundary(face, "a hole the cut runs across is itself cut open"));
        }
        CrossedHole hole;
        hole.ring = j;
        for (const DomainPiece& piece : loop) {
            hole.corners.push_back(piece.start());
            hole.darts.push_back(piece.dart);
            hole.shifts.push_back(piece.shift);
        }
        if (hole.corners.empty()) {
            return std::unexpected(no_seamed_boundary(face, "a hole the cut runs across has no corner"));
        }
        if (hole.corners.size() == 1) {
            return std::unexpected(no_seamed_boundary(
                face, "a hole the cut runs across has one corner, so no bridge can reach it and leave it"));
        }
        std::size_t low = 0, high = 0;
        for (std::size_t n = 1; n < hole.corners.size(); ++n) {
            const double along = axes.along(hole.corners[n]);
            if (total_order_less(along, axes.along(hole.corners[low]))) low = n;
            if (!total_order_less(along, axes.along(hole.corners[high]))) high = n;
        }
        hole.entry = increasing ? low : high;
        hole.exit = increasing ? high : low;
        holes.push_back(std::move(hole));
    }
    if (holes.empty()) return {};

    if (cut.size() != 2) {
        return std::unexpected(
            no_seamed_boundary(face, "a ring whose cut runs across a hole is cut in more than two stretches"));
    }
    const Synthetic second = *rings[0].stretches[cut[1]].synthetic();
    if (std::fabs(axes.along(second.start) - axes.along(e)) > kParameterTolerance) {
        return std::unexpected(
            no_seamed_boundary(face, "a ring's two stretches of cut do not run between the same rims"));
    }

    auto entry_along = [&](const CrossedHole& h) { return axes.along(h.corners[h.entry]); };
    std::stable_sort(holes.begin(), holes.end(), [&](const CrossedHole& x, const CrossedHole& y) {
        return increasing ? total_order_less(entry_along(x), entry_along(y))
                          : total_order_less(entry_along(y), entry_along(x));
    });

    const std::size_t m = holes.size();
    std::vector<ParameterPath> paths;
    paths.reserve(m + 1);
    paths.push_back(parameter_line_path(s, LegOrder::AlongFirst, holes[0].corners[holes[0].entry], wrap, p));
    for (std::size_t i = 0; i + 1 < m; ++i) {
        paths.push_back(parameter_line_path(holes[i].corners[holes[i].exit], LegOrder::AcrossFirst,
                                            holes[i + 1].corners[holes[i + 1].entry], wrap, p));
    }
    paths.push_back(parameter_line_path(holes[m - 1].corners[holes[m - 1].exit], LegOrder::AcrossFirst, e, wrap, p));

    const BoundarySegments boundary(domain, axes, t);
    for (const ParameterPath& path : paths) {
        for (const ParameterLeg& leg : path) {
            switch (leg_meets_boundary(leg, boundary, axes, t)) {
                case Meeting::None: break;
                case Meeting::Crossing:
                    return std::unexpected(no_seamed_boundary(
                        face,
                        "no bridge along parameter lines reaches a hole the cut runs across without crossing the "
                        "face's boundary"));
                case Meeting::TooManyCopies:
                    return std::unexpected(
                        no_seamed_boundary(face, "a boundary pcurve winds round the surface too many times"));
            }
        }
    }

    std::vector<Stretch> forward, backward;
    append_path(forward, paths[0]);
    for (std::size_t i = 0; i < m; ++i) {
        cyclic_edge_stretches(forward, holes[i], holes[i].entry, holes[i].exit);
        append_path(forward, paths[i + 1]);
    }
    append_reversed_path(backward, paths[m]);
    for (std::size_t i = m; i > 0; --i) {
        cyclic_edge_stretches(backward, holes[i - 1], holes[i - 1].exit, holes[i - 1].entry);
        append_reversed_path(backward, paths[i - 1]);
    }

    std::vector<Stretch> rebuilt;
    const std::vector<Stretch>& old = rings[0].stretches;
    rebuilt.reserve(old.size() + forward.size() + backward.size());
    for (std::size_t i = 0; i < old.size(); ++i) {
        if (i == cut[0]) {
            rebuilt.insert(rebuilt.end(), forward.begin(), forward.end());
        } else if (i == cut[1]) {
            rebuilt.insert(rebuilt.end(), backward.begin(), backward.end());
        } else {
            rebuilt.push_back(old[i]);
        }
    }
    rings[0].stretches = std::move(rebuilt);

    std::vector<std::size_t> crossed;
    for (const CrossedHole& h : holes) crossed.push_back(h.ring);
    std::sort(crossed.begin(), crossed.end());
    for (auto r = crossed.rbegin(); r != crossed.rend(); ++r) {
        if (*r >= rings.size()) fault("a crossed hole's ring lies among the face's rings");
        rings.erase(rings.begin() + static_cast<std::ptrdiff_t>(*r));
    }
    return {};
}

namespace {

// Places of the middle leg tried between a cut's two ends, besides the ends
// themselves, and the corners of each rim a cut may leave from: enough for
// the rims of Boolean sections, bounded for a rim of many edges.
constexpr int kBendPlaces = 32;
constexpr std::size_t kBendCorners = 8;

bool cut_runs_along_one_axis(const Synthetic& s) {
    const double du = std::fabs(s.end.x - s.start.x), dv = std::fabs(s.end.y - s.start.y);
    return (du <= kParameterTolerance) != (dv <= kParameterTolerance);
}

// The legs from s to e: first along to height m, across, and along again;
// or, `across_first`, across to m, along, and across again. Legs of no length
// are left out.
ParameterPath bent_path(Point2 s, Point2 e, double m, bool across_first, const BandAxes& axes) {
    const Point2 first = across_first ? axes.point(axes.along(s), m) : axes.point(m, axes.across(s));
    const Point2 second = across_first ? axes.point(axes.along(e), m) : axes.point(m, axes.across(e));
    ParameterPath path;
    for (const ParameterLeg& leg : {ParameterLeg{s, first}, ParameterLeg{first, second}, ParameterLeg{second, e}}) {
        if (leg.first.distance_to(leg.second) > kParameterTolerance) path.push_back(leg);
    }
    return path;
}

}  // namespace

void bend_slanted_band_cut(const Face& face, std::vector<Ring>& rings) {
    if (rings.empty()) return;
    const std::vector<Stretch>& old = rings[0].stretches;
    std::vector<std::size_t> cut;
    for (std::size_t i = 0; i < old.size(); ++i) {
        if (old[i].synthetic()) cut.push_back(i);
    }
    if (cut.size() != 2) return;
    if (cut_runs_along_one_axis(*old[cut[0]].synthetic()) && cut_runs_along_one_axis(*old[cut[1]].synthetic())) return;
    const Periodicity periodicity = face.attr().surface.periodicity();
    const std::optional<double> u_period = periodicity.u_period(), v_period = periodicity.v_period();
    if (u_period.has_value() == v_period.has_value()) return;
    const BandAxes axes{u_period ? ParameterAxis::U : ParameterAxis::V, u_period ? *u_period : *v_period};
    if (!std::isfinite(axes.period) || !(axes.period > 0.0)) return;
    const std::vector<BoundaryCycle> loops = face.loops();
    const auto domain = UnwrappedFaceDomain::of_face_loops(face, loops);
    if (!domain || domain->loops.empty()) return;

    // The rims' corners where their edge uses start, laid out as the ring's
    // own loop lays them: the cut's far rim runs between the two cuts, its
    // near rim after the second.
    const DomainLoop& laid = domain->loops[0];
    std::vector<std::size_t> uses;
    for (std::size_t i = 0; i < old.size(); ++i) {
        if (old[i].edge_use()) uses.push_back(i);
    }
    if (uses.size() != laid.size()) return;
    std::vector<Point2> corner(old.size());
    for (std::size_t k = 0; k < uses.size(); ++k) {
        if (laid[k].dart != old[uses[k]].edge_use()->dart) return;
        corner[uses[k]] = laid[k].start();
    }
    std::vector<std::size_t> far, near;
    for (std::size_t i = cut[0] + 1; i < cut[1]; ++i) far.push_back(i);
    for (std::size_t i = cut[1] + 1; i < old.size() + cut[0]; ++i) near.push_back(i % old.size());
    if (far.empty() || near.empty()) return;

    // The test's tolerance follows the band's narrower side: its (u, v) may
    // mix an angle with a length, and a band 1e-3 high round a full turn
    // would hide a rim within a tolerance of the turn's size.
    const Vector2 extent = domain->max - domain->min;
    const double narrow = std::min(std::fabs(extent.x), std::fabs(extent.y));
    if (!std::isfinite(narrow) || !(narrow > 0.0)) return;
    const double t = kBandTolerance * narrow;
    const BoundarySegments boundary(*domain, axes, t);
    const auto inside = [&](const ParameterPath& path) {
        return !path.empty() && std::all_of(path.begin(), path.end(), [&](const ParameterLeg& leg) {
            return leg_meets_boundary(leg, boundary, axes, t) == Meeting::None;
        });
    };
    const auto bend = [&](Point2 s, Point2 e) -> std::optional<ParameterPath> {
        // e's copy nearest s round the period, then one period either way.
        const double nearest = axes.across(e) - axes.period * std::round((axes.across(e) - axes.across(s)) / axes.period);
        for (double k : {0.0, -1.0, 1.0}) {
            const Point2 target = axes.point(axes.along(e), nearest + k * axes.period);
            for (bool across_first : {false, true}) {
                const double lo = across_first ? axes.across(s) : axes.along(s);
                const double hi = across_first ? axes.across(target) : axes.along(target);
                for (int j = 0; j <= kBendPlaces + 1; ++j) {
                    // The ends' own places first: two legs, where they do.
                    const double f = j == 0 ? 1.0 : j == 1 ? 0.0 : static_cast<double>(j - 1) / (kBendPlaces + 1);
                    ParameterPath path = bent_path(s, target, lo + f * (hi - lo), across_first, axes);
                    if (inside(path)) return path;
                }
            }
        }
        return std::nullopt;
    };
    // The cut's own ends first (near use 0 starts where the near rim closes,
    // at the cut's start; far use 0 at its end), then other corners.
    for (std::size_t a = 0; a < std::min(near.size(), kBendCorners); ++a) {
        for (std::size_t b = 0; b < std::min(far.size(), kBendCorners); ++b) {
            // Leaving from the start of near use a means the near rim's uses
            // run from a round to a − 1; the far rim's likewise from b.
            const std::optional<ParameterPath> path = bend(corner[near[a]], corner[far[b]]);
            if (!path) continue;
            std::vector<Stretch> rebuilt;
            rebuilt.reserve(old.size() + 2 * path->size());
            append_path(rebuilt, *path);
            for (std::size_t i = 0; i < far.size(); ++i) rebuilt.push_back(old[far[(b + i) % far.size()]]);
            append_reversed_path(rebuilt, *path);
            for (std::size_t i = 0; i < near.size(); ++i) rebuilt.push_back(old[near[(a + i) % near.size()]]);
            rings[0].stretches = std::move(rebuilt);
            return;
        }
    }
}

std::expected<std::vector<Ring>, StepTopologyError> face_rings(const Face& face) {
    const FaceAttr& attr = face.attr();
    const std::vector<BoundaryCycle> loops = face.loops();
    if (loops.empty()) return closed_face_rings(attr.surface, face.reversed, face.key);

    auto domain = UnwrappedFaceDomain::of_face_loops(face, loops);
    if (!domain) return std::unexpected(no_seamed_boundary(face.key, domain.error().to_string()));
    if (domain->loops.empty()) {
        return std::unexpected(no_seamed_boundary(face.key, "an unwrapped domain has no boundaries at all"));
    }
    std::vector<Ring> rings;
    rings.reserve(domain->loops.size());
    for (std::size_t j = 0; j < domain->loops.size(); ++j) {
        rings.push_back(domain_loop_ring(attr.surface, domain->loops[j], j == 0));
    }
    if (auto rerouted = reroute_band_cut(rings, *domain, loops, face.key); !rerouted) {
        return std::unexpected(std::move(rerouted.error()));
    }
    split_rings_at_bridges(face, *domain, rings);
    // A face bounded by holes alone has an empty enclosing loop; an edge loop
    // of no edges is no bound a reader can take.
    if (rings.size() > 1 && rings[0].stretches.empty()) rings.erase(rings.begin());
    return rings;
}

}  // namespace tolm
