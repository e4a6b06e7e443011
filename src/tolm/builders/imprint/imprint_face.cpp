#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <span>

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include "tolm/base/fault.h"
#include "tolm/base/numeric.h"
#include "tolm/builders/imprint/imprint_walk.h"
#include "tolm/builders/imprint/imprints.h"
#include "tolm/builders/imprint/kept_corners.h"
#include "tolm/builders/imprint/kept_index.h"
#include "tolm/builders/imprint/nested_loops.h"
#include "tolm/builders/imprint/known_loop.h"
#include "tolm/builders/imprint/loop_shortcut.h"
#include "tolm/builders/imprint/support.h"
#include "tolm/model/boundary.h"
#include "tolm/model/model.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/loop.h"

namespace tolm {

namespace {

constexpr double kTurn = 2.0 * std::numbers::pi;

// NURBS data that evaluation would stop on (no control points, a knot count
// that does not fit) is refused before anything reads it.
ImprintResult<void> check_imprint_geometry(const Imprint& imprint) {
    if (const auto* nurbs = imprint.pcurve.curve.get_if<NurbsCurve2>()) {
        auto checked = NurbsCurve2::try_new(nurbs->degree, nurbs->control_points, nurbs->knots);
        if (!checked) return std::unexpected(ImprintError::Nurbs{checked.error()});
    }
    if (const auto* nurbs = imprint.curve.get_if<NurbsCurve>()) {
        auto checked = NurbsCurve::try_new(nurbs->degree, nurbs->control_points, nurbs->knots);
        if (!checked) return std::unexpected(ImprintError::Nurbs{checked.error()});
    }
    return {};
}

std::optional<double> usable_period(std::optional<double> period) {
    if (period && std::isfinite(*period) && *period > 0.0) return period;
    return std::nullopt;
}

double domain_polygon_sign(const DomainPolygon& polygon) {
    const auto area = realized_polygon_area(polygon);
    if (area && std::abs(*area) > orientation_area_floor(polygon)) return std::signbit(*area) ? -1.0 : 1.0;
    return 1.0;
}

// Lays imprints that meet end to end modulo the periods out continuously,
// each chain relative to its lowest-numbered member. A chain is not carried
// on through a point within 1e-9 of a stop (modulo the periods): there its
// members end on a corner of the face, which they may meet in any period.
// `closes_apart` is set where a chain comes back to a member already laid
// out a whole period off it: a chain round the face, which a stop on it
// would have to cut.
ImprintResult<std::vector<Imprint>> chain_across_periods(std::span<const Imprint> open, std::optional<double> tu,
                                                         std::optional<double> tv, std::span<const Point2> stops,
                                                         bool& closes_apart) {
    std::vector<std::optional<Imprint>> slots(open.size());
    auto shift_to = [&](Point2 p, Point2 s) {
        Vector2 d{0.0, 0.0};
        if (tu) d.x = std::round((p.x - s.x) / *tu) * *tu;
        if (tv) d.y = std::round((p.y - s.y) / *tv) * *tv;
        return d;
    };
    const auto stops_at = [&](Point2 p) {
        return std::any_of(stops.begin(), stops.end(), [&](Point2 c) { return p.distance_to(c + shift_to(p, c)) <= 1e-9; });
    };
    closes_apart = false;
    // The ends of each member laid out, as laid out.
    std::vector<std::pair<Point2, Point2>> laid_ends(open.size());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (slots[i]) continue;
        slots[i] = open[i].to_owned();
        laid_ends[i] = {open[i].pcurve.point_at_fraction(0.0), open[i].pcurve.point_at_fraction(1.0)};
        std::vector<std::pair<Point2, std::size_t>> stack{{laid_ends[i].first, i}, {laid_ends[i].second, i}};
        while (!stack.empty()) {
            const auto [p, from] = stack.back();
            stack.pop_back();
            if (!stops.empty() && stops_at(p)) continue;
            for (std::size_t k = 0; k < slots.size(); ++k) {
                if (slots[k]) {
                    // A member laid out already that meets the point only a
                    // period off closes the chain apart.
                    if (k == from || closes_apart) continue;
                    const auto& [s, e] = laid_ends[k];
                    if (p.distance_to(s) <= 1e-9 || p.distance_to(e) <= 1e-9) continue;
                    if (p.distance_to(s + shift_to(p, s)) <= 1e-9 || p.distance_to(e + shift_to(p, e)) <= 1e-9)
                        closes_apart = true;
                    continue;
                }
                const Point2 s = open[k].pcurve.point_at_fraction(0.0);
                const Point2 e = open[k].pcurve.point_at_fraction(1.0);
                Vector2 d = shift_to(p, s);
                bool matched = p.distance_to(s + d) <= 1e-9;
                if (!matched) {
                    d = shift_to(p, e);
                    matched = p.distance_to(e + d) <= 1e-9;
                }
                if (!matched) continue;
                Imprint moved = open[k].to_owned();
                if (d.x != 0.0 || d.y != 0.0) {
                    auto pcurve = open[k].pcurve.translated(d);
                    if (!pcurve) return std::unexpected(ImprintError::Nurbs{pcurve.error()});
                    moved.pcurve = std::move(*pcurve);
                }
                laid_ends[k] = {moved.pcurve.point_at_fraction(0.0), moved.pcurve.point_at_fraction(1.0)};
                stack.emplace_back(laid_ends[k].first, k);
                stack.emplace_back(laid_ends[k].second, k);
                slots[k] = std::move(moved);
            }
        }
    }
    std::vector<Imprint> placed;
    placed.reserve(slots.size());
    for (auto& slot : slots) {
        if (!slot) fault("every imprint is placed, by its own walk if by nothing else");
        placed.push_back(std::move(*slot));
    }
    return placed;
}

void add_hit_fractions(const CurveIntersection2& hits, std::vector<double>& on_first, std::vector<double>& on_second) {
    for (const CurveCurveHit2& hit : hits.hits) {
        if (const auto* p = std::get_if<CurveCurveHit2::Point>(&hit.value)) {
            on_first.push_back(p->s);
            on_second.push_back(p->t);
        } else if (const auto* o = std::get_if<CurveCurveHit2::Overlap>(&hit.value)) {
            on_first.push_back(o->s0);
            on_first.push_back(o->s1);
            on_second.push_back(o->t0);
            on_second.push_back(o->t1);
        }
    }
}

bool range_holds(double r0, double r1, double a, double b) {
    const double lo = std::min(r0, r1) - 1e-9, hi = std::max(r0, r1) + 1e-9;
    return lo <= std::min(a, b) && std::max(a, b) <= hi;
}

// The pairs (i, j), i < j, in that order, that pcurves_apart may keep: the
// pairs whose boxes, sorted by their least u, are apart in u by more than the
// margin are passed over without a test each, as pcurves_apart would pass
// them over. An imprint without a finite box pairs with every other.
std::vector<std::pair<std::size_t, std::size_t>> pairs_near(std::span<const Imprint> open,
                                                            const IntersectionOptions2& options) {
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    const std::size_t n = open.size();
    std::vector<std::optional<PcurveBox>> boxes;
    boxes.reserve(n);
    for (const Imprint& imprint : open) boxes.push_back(options.is_valid() ? pcurve_bounds(imprint.pcurve) : std::nullopt);
    std::vector<std::size_t> boxed, unboxed;
    for (std::size_t i = 0; i < n; ++i) (boxes[i] ? boxed : unboxed).push_back(i);
    std::stable_sort(boxed.begin(), boxed.end(),
                     [&](std::size_t a, std::size_t b) { return boxes[a]->min.x < boxes[b]->min.x; });
    const double margin = options.tolerance + options.box_margin;
    for (std::size_t a = 0; a < boxed.size(); ++a) {
        const PcurveBox& p = *boxes[boxed[a]];
        for (std::size_t b = a + 1; b < boxed.size(); ++b) {
            if (p.max.x + margin < boxes[boxed[b]]->min.x) break;
            pairs.emplace_back(std::min(boxed[a], boxed[b]), std::max(boxed[a], boxed[b]));
        }
    }
    for (std::size_t i : unboxed) {
        for (std::size_t j = 0; j < n; ++j) {
            if (j == i || (!boxes[j] && j < i)) continue;
            pairs.emplace_back(std::min(i, j), std::max(i, j));
        }
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

ImprintResult<ImprintGraph> build_graph(std::span<const Imprint> open, std::vector<std::vector<double>>& fractions) {
    // The pairs come by their first imprint: it is converted once for all
    // its partners.
    std::optional<HeldCurve2> held;
    std::size_t held_index = 0;
    for (const auto& [i, j] : pairs_near(open, kImprintIntersectionOptions)) {
        {
            if (pcurves_apart(open[i].pcurve, open[j].pcurve, kImprintIntersectionOptions)) continue;
            if (!held || held_index != i) {
                held.emplace(open[i].pcurve);
                held_index = i;
            }
            auto hits = intersect_trimmed_curves2(*held, open[j].pcurve, kImprintIntersectionOptions);
            if (!hits) return std::unexpected(ImprintError::Intersection{hits.error()});
            add_hit_fractions(*hits, fractions[i], fractions[j]);
        }
    }
    for (std::vector<double>& list : fractions) {
        std::sort(list.begin(), list.end());
        std::vector<double> kept;
        for (double f : list) {
            if (kept.empty() || !(std::abs(f - kept.back()) <= 1e-9)) kept.push_back(f);
        }
        list = std::move(kept);
    }
    ImprintGraph graph;
    // The first point within 1e-9, found among the points within 2e-9 in u
    // (the others are farther whatever the rounding); a point whose u is not
    // finite is within 1e-9 of none.
    std::vector<std::pair<double, std::size_t>> by_u;
    const auto u_less = [](const std::pair<double, std::size_t>& a, const std::pair<double, std::size_t>& b) {
        return a.first < b.first;
    };
    auto point_index = [&](Point2 p) {
        std::optional<std::size_t> first;
        if (std::isfinite(p.x)) {
            auto it = std::lower_bound(by_u.begin(), by_u.end(), std::pair{p.x - 2e-9, std::size_t{0}}, u_less);
            for (; it != by_u.end() && it->first <= p.x + 2e-9; ++it) {
                if ((!first || it->second < *first) && graph.points[it->second].distance_to(p) <= 1e-9) first = it->second;
            }
        }
        if (first) return *first;
        graph.points.push_back(p);
        const std::size_t i = graph.points.size() - 1;
        if (std::isfinite(p.x)) by_u.insert(std::upper_bound(by_u.begin(), by_u.end(), std::pair{p.x, i}, u_less), {p.x, i});
        return i;
    };
    // The segments between each pair of points, in order.
    absl::flat_hash_map<std::pair<std::size_t, std::size_t>, std::vector<std::size_t>> between;
    for (std::size_t i = 0; i < open.size(); ++i) {
        const std::vector<double>& list = fractions[i];
        for (std::size_t k = 0; k + 1 < list.size(); ++k) {
            const double a = list[k], b = list[k + 1];
            if (!(b - a > 1e-9)) continue;
            const std::size_t p = point_index(open[i].pcurve.point_at_fraction(a));
            const std::size_t q = point_index(open[i].pcurve.point_at_fraction(b));
            if (p == q) continue;
            bool duplicate = false;
            const std::pair<std::size_t, std::size_t> ends{std::min(p, q), std::max(p, q)};
            const auto same_ends = between.find(ends);
            const std::span<const std::size_t> same =
                same_ends != between.end() ? std::span<const std::size_t>(same_ends->second) : std::span<const std::size_t>();
            for (std::size_t m : same) {
                const ImprintSegment& s = graph.segments[m];
                auto hits =
                    intersect_trimmed_curves2(open[i].pcurve, open[s.imprint].pcurve, kImprintIntersectionOptions);
                if (!hits) return std::unexpected(ImprintError::Intersection{hits.error()});
                for (const CurveCurveHit2& hit : hits->hits) {
                    const auto* o = std::get_if<CurveCurveHit2::Overlap>(&hit.value);
                    if (o && range_holds(o->s0, o->s1, a, b) && range_holds(o->t0, o->t1, s.from, s.to)) {
                        duplicate = true;
                    }
                }
                if (duplicate) break;
            }
            if (!duplicate) {
                between[ends].push_back(graph.segments.size());
                graph.segments.push_back({a, b, p, q, i});
            }
        }
    }
    return graph;
}

// Eight points along the loop, enough to tell a loop off the face or across
// its boundary from one inside it (the contacts give disjoint loops).
bool samples_inside(const DomainPolygon& polygon, const TrimmedCurve2& pcurve) {
    const double tol = std::max(polygon.requested_tolerance, polygon.tolerance);
    const std::vector<Point2> samples = pcurve.sample_points(8);
    return std::none_of(samples.begin(), samples.end(),
                        [&](const Point2& p) { return uv_point_clearly_outside(polygon, p, tol); });
}

// What the driver reads of a closed loop's polyline (tolerance 1e-9, depth
// 16): its point count (only whether it is at least 4 for a loop settled
// without its polyline), whether a point lies on a corner of the face, and a
// value with the sign of its shoelace area.
struct LoopSamples {
    std::uint64_t count = 0;
    bool touches = false;
    double area = 0.0;
};

// Whether some corner of the support could be one that find_uv_corner
// matches to a point of the list: it matches within 1e-9, so along a
// coordinate without a period a corner more than 2e-9 beyond the points'
// range matches none of them. NaN coordinates match nothing either way.
bool corner_within_reach(const FaceSupport& support, const std::vector<Point2>& points) {
    const Periodicity periodicity = support.surface.periodicity();
    const bool u_free = !periodicity.u_period().has_value(), v_free = !periodicity.v_period().has_value();
    if (!u_free && !v_free) return true;
    constexpr double kInf = std::numeric_limits<double>::infinity();
    double lo_x = kInf, lo_y = kInf, hi_x = -kInf, hi_y = -kInf;
    for (const Point2& p : points) {
        lo_x = std::fmin(lo_x, p.x);
        hi_x = std::fmax(hi_x, p.x);
        lo_y = std::fmin(lo_y, p.y);
        hi_y = std::fmax(hi_y, p.y);
    }
    return std::any_of(support.corners.begin(), support.corners.end(), [&](const SupportCorner& corner) {
        const Point2 c = corner.uv;
        return (!u_free || (c.x >= lo_x - 2e-9 && c.x <= hi_x + 2e-9)) &&
               (!v_free || (c.y >= lo_y - 2e-9 && c.y <= hi_y + 2e-9));
    });
}

LoopSamples closed_loop_samples(const FaceSupport& support, const TrimmedCurve2& pcurve) {
    if (const std::optional<double> area = loop_area_without_polyline(support, pcurve)) return {4, false, *area};
    const std::uint64_t n = pcurve.polyline_segment_count(kLoopPolylineTolerance, kLoopPolylineDepth);
    LoopSamples out{n + 1, false, 0.0};
    if (out.count < 4) return out;
    // A circle's polyline is a regular polygon, up to 65537 points: on a
    // surface without periods its area's sign is that of its turn, and only
    // the points next to a corner can lie on it, so the rest are not made.
    const auto* circle = pcurve.curve.get_if<Circle2>();
    const double turn = pcurve.interval.end - pcurve.interval.start;
    const bool plain = support.surface.periodicity().tag() == 0;
    if (circle != nullptr && plain && std::abs(turn) < 3.0 * std::numbers::pi &&
        std::abs(circle->radius) * std::abs(turn) / static_cast<double>(n) > 1e-6) {
        const double nd = static_cast<double>(n);
        auto on_corner = [&](std::uint64_t j, Point2 c) {
            const double fraction = j == n ? 1.0 : static_cast<double>(j) / nd;
            return pcurve.point_at_fraction(fraction).distance_to(c) <= 1e-9;
        };
        for (const SupportCorner& corner : support.corners) {
            const double f = (pcurve.parameter_of(corner.uv) - pcurve.interval.start) / turn;
            std::vector<std::uint64_t> near = {0, 1, 2, n - 2, n - 1, n};
            if (std::isfinite(f)) {
                const double j0 = std::round(std::clamp(f, 0.0, 1.0) * nd);
                for (double d = -3; d <= 3; ++d) {
                    const double j = j0 + d;
                    if (j >= 0 && j <= nd) near.push_back(static_cast<std::uint64_t>(j));
                }
            }
            for (std::uint64_t j : near) {
                if (on_corner(j, corner.uv)) out.touches = true;
            }
        }
        out.area = turn * (circle->x_dir.x * circle->y_dir.y - circle->x_dir.y * circle->y_dir.x);
        return out;
    }
    // The polyline's points from the count already made (polyline would
    // count again); the last repeats the first and stays out of the area.
    std::vector<Point2> ring = pcurve.polyline_points(n);
    out.touches = corner_within_reach(support, ring) && std::any_of(ring.begin(), ring.end(), [&](const Point2& p) {
        return find_uv_corner(support.surface, support.corners, p).has_value();
    });
    ring.pop_back();
    out.area = signed_uv_area(ring);
    return out;
}

bool is_refusal_at_edge_end(const FaceEdgeSplitError& error) {
    const auto* failed = error.get_if<FaceEdgeSplitError::EdgeSplitFailed>();
    return failed != nullptr && failed->error.is<EdgeSplitError::ParameterNearBoundary>();
}

// The boundary entries by place, so that an end reads the entries near it
// rather than every entry of the face: a uniform grid over the entries' grown
// boxes, each entry listed in the cells its box meets when that is at most
// kGridReach cells either way, and in one list that every end reads
// otherwise (long sides, and entries without a finite box). A split enters
// the cut entry again and the piece it appended; the cells keep the entries
// in no order, and an end sorts the few it gathers.
class EntryGrid {
public:
    static constexpr std::size_t kGridReach = 4;
    // Below this many entries the ends read them all.
    static constexpr std::size_t kGridFrom = 32;

    bool built() const { return built_; }
    void drop() { built_ = false; }

    // False, and nothing built, when there are too few entries or no finite box.
    bool build(std::span<const std::optional<FaceUvBounds>> boxes, std::span<const EdgeKey> keys) {
        built_ = false;
        if (boxes.size() < kGridFrom || keys.size() != boxes.size()) return false;
        constexpr double inf = std::numeric_limits<double>::infinity();
        double lo_x = inf, hi_x = -inf, lo_y = inf, hi_y = -inf;
        for (const auto& box : boxes) {
            if (!finite(box)) continue;
            lo_x = std::min(lo_x, (*box)[0]);
            hi_x = std::max(hi_x, (*box)[1]);
            lo_y = std::min(lo_y, (*box)[2]);
            hi_y = std::max(hi_y, (*box)[3]);
        }
        if (!(lo_x <= hi_x && lo_y <= hi_y)) return false;
        columns_ = rows_ = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(std::sqrt(boxes.size()))));
        x0_ = lo_x;
        y0_ = lo_y;
        width_ = (hi_x - lo_x) / static_cast<double>(columns_);
        height_ = (hi_y - lo_y) / static_cast<double>(rows_);
        if (!std::isfinite(width_) || !std::isfinite(height_)) return false;
        cells_.assign(columns_ * rows_, {});
        wide_.clear();
        reach_.clear();
        reach_.reserve(boxes.size());
        built_ = true;
        for (std::size_t i = 0; i < boxes.size(); ++i) enter(i, boxes[i]);
        by_edge_.clear();
        for (std::size_t i = 0; i < keys.size(); ++i) note_edge(i, keys[i]);
        return true;
    }

    // Entry i runs along the edge: the first piece of a split edge keeps its
    // key, the appended piece names the new edge.
    void note_edge(std::size_t i, EdgeKey edge) { by_edge_[edge].push_back(static_cast<std::uint32_t>(i)); }
    // The entries along the edge, in increasing order.
    std::span<const std::uint32_t> entries_of(EdgeKey edge) const {
        const auto it = by_edge_.find(edge);
        if (it == by_edge_.end()) return {};
        return it->second;
    }

    // Lists entry i (the next one, or one that left) by its box.
    void enter(std::size_t i, const std::optional<FaceUvBounds>& box) {
        if (i >= reach_.size()) reach_.resize(i + 1, Reach{});
        Reach r;
        if (finite(box)) {
            r = {column((*box)[0]), column((*box)[1]), row((*box)[2]), row((*box)[3]), false};
            r.wide = r.c1 - r.c0 >= kGridReach || r.r1 - r.r0 >= kGridReach;
        }
        reach_[i] = r;
        const auto entry = static_cast<std::uint32_t>(i);
        if (r.wide) {
            wide_.push_back(entry);
            return;
        }
        for (std::size_t row = r.r0; row <= r.r1; ++row)
            for (std::size_t column = r.c0; column <= r.c1; ++column) cells_[row * columns_ + column].push_back(entry);
    }

    void leave(std::size_t i) {
        const Reach& r = reach_[i];
        const auto entry = static_cast<std::uint32_t>(i);
        const auto drop_from = [entry](std::vector<std::uint32_t>& list) {
            const auto it = std::find(list.begin(), list.end(), entry);
            if (it == list.end()) fault("a listed boundary entry should be in the cells of its box");
            *it = list.back();
            list.pop_back();
        };
        if (r.wide) {
            drop_from(wide_);
            return;
        }
        for (std::size_t row = r.r0; row <= r.r1; ++row)
            for (std::size_t column = r.c0; column <= r.c1; ++column) drop_from(cells_[row * columns_ + column]);
    }

    // Every entry whose box may hold the finite point, in increasing order.
    void near(Point2 p, std::vector<std::uint32_t>& out) const {
        out.assign(wide_.begin(), wide_.end());
        const std::vector<std::uint32_t>& cell = cells_[row(p.y) * columns_ + column(p.x)];
        out.insert(out.end(), cell.begin(), cell.end());
        std::sort(out.begin(), out.end());
    }

private:
    struct Reach {
        std::size_t c0 = 0, c1 = 0, r0 = 0, r1 = 0;
        bool wide = true;
    };

    static bool finite(const std::optional<FaceUvBounds>& box) {
        return box && std::isfinite((*box)[0]) && std::isfinite((*box)[1]) && std::isfinite((*box)[2]) &&
               std::isfinite((*box)[3]);
    }
    // Monotone in `at`, so that a box holding a point meets the point's cell.
    static std::size_t index_in(double at, double origin, double size, std::size_t count) {
        if (!(size > 0.0)) return 0;
        const double cell = std::floor((at - origin) / size);
        if (!(cell > 0.0)) return 0;
        return std::min(static_cast<std::size_t>(std::min(cell, 1e18)), count - 1);
    }
    std::size_t column(double x) const { return index_in(x, x0_, width_, columns_); }
    std::size_t row(double y) const { return index_in(y, y0_, height_, rows_); }

    bool built_ = false;
    double x0_ = 0.0, y0_ = 0.0, width_ = 0.0, height_ = 0.0;
    std::size_t columns_ = 1, rows_ = 1;
    std::vector<std::vector<std::uint32_t>> cells_;
    std::vector<std::uint32_t> wide_;
    std::vector<Reach> reach_;
    absl::flat_hash_map<EdgeKey, absl::InlinedVector<std::uint32_t, 2>> by_edge_;
};

// A boundary edge with its pcurve as Face::pcurve_at gives it (none when it
// has none), which entries and calls may share: it is never changed in place.
using BoundaryEntry = std::pair<Edge, std::shared_ptr<const TrimmedCurve2>>;

// The face's loops, and its boundary edges with their pcurves as Face::edges
// and Face::pcurve_at give them; kept between imprint ends, since only the
// ends' own splits change them. A split edge's entries are replaced by its
// pieces, as the loops' walk now meets them; the loops are handed on to the
// polygon of the closed imprints when no end split an edge.
struct BoundaryEdges {
    std::vector<BoundaryCycle> loops;
    std::vector<BoundaryEntry> edges;
    bool current = false;
    bool loops_current = false;
    // Whether split edges were replaced by their pieces since the last read.
    bool patched = false;
    // Whether the last end split an edge.
    bool split_made = false;
    // The corners of the loops but the holes, with the dart leaving each (none
    // when a loop is not walked from its seed), kept the same way.
    std::vector<SupportCorner> corners;
    std::vector<Dart> corner_outgoing;
    bool corners_current = false;
    // The corners by their u, as the face's loop the layouts kept orders
    // them, while the corners are that loop's (no end has cut an edge since).
    std::vector<std::pair<double, std::size_t>> corners_by_u;
    bool corners_by_u_current = false;
    // What the corners' read found of each outgoing dart, while the corners
    // are that read's own (no split has been followed since).
    CornerReads corner_reads;
    bool corner_reads_fresh = false;
    // Whether the holes were walked from their seeds and kept out of `loops`
    // and `edges`, each hole known only by a box round its pcurves: a hole no
    // end and no sample comes near changes no answer, and walking the face's
    // loops as Face::loops does would cost the whole face on every call.
    bool holes_apart = false;
    std::vector<FaceUvBounds> hole_boxes;
    // The seed of each hole kept apart, box by box.
    std::vector<Dart> hole_seeds;
    // Whether the holes kept apart are those of the kept corners' hole list
    // (KeptHoleList), which holds their boxes grown for the tests against them.
    bool holes_listed = false;
    // The box of each entry's pcurve grown by the reach of a test within
    // 1e-9 (none when it has no finite one), entry by entry, when it has as
    // many entries as `edges`: every end tests every entry's box first, and a
    // split changes only the split edge's.
    std::vector<std::optional<FaceUvBounds>> boxes;
    // The entries by place, made with the boxes on a surface without periods
    // once the ends have read the entries kGridAfterReads times: a call with
    // few ends on a face of many edges reads them for less than the grid
    // costs to build.
    static constexpr std::size_t kGridAfterReads = 32;
    EntryGrid grid;
    std::size_t reads = 0;
    // The corners a caller keeps for the face between calls, if any.
    KeptCornerMap* kept_corners = nullptr;
    // The caller's layouts, told of every edge an end cuts.
    ChordLayouts* layouts = nullptr;
    // The uv box of the pcurve of each dart of `corner_outgoing` (none where
    // it has no finite one), from the face's loop the layouts kept, while no
    // end has cut an edge since.
    std::vector<std::optional<FaceUvBounds>> kept_boxes;
    // Whether kept_boxes holds each box's grown reach (grown_reach) in its
    // place: made on the first end that reads them, so that the others test
    // each box at four comparisons.
    bool kept_boxes_grown = false;
    // The points at which an end met no corner and no edge since the last
    // split: the answer reads only the model, which only a split changes, so
    // the other end of an imprint that meets another there is answered
    // without reading every corner and entry again.
    std::vector<Point2> unplaced;
};

// The dart's kept pcurve, made again from `pcurve` when the kept one is not
// equal to it. The slot serves until the next slot is asked for.
KeptPcurve& kept_pcurve_slot(KeptCornerMap& kept, Dart d, const TrimmedCurve2& pcurve) {
    KeptPcurve& slot = kept.pcurves[d];
    if (slot.pcurve == nullptr || !(*slot.pcurve == pcurve)) {
        slot = KeptPcurve{std::make_shared<const TrimmedCurve2>(pcurve), std::nullopt, std::nullopt, false};
    }
    return slot;
}

// pcurve_uv_box of the slot's pcurve, read once.
std::optional<FaceUvBounds> kept_pcurve_box(KeptPcurve& slot) {
    if (!slot.box_read) {
        slot.box = pcurve_uv_box(*slot.pcurve);
        slot.reach = grown_entry_reach(slot.box);
        slot.box_read = true;
    }
    return slot.box;
}

// grown_entry_reach of the slot's box, read once with it.
std::optional<FaceUvBounds> kept_pcurve_reach(KeptPcurve& slot) {
    kept_pcurve_box(slot);
    return slot.reach;
}

// The entry's pcurve: the one kept for the dart when it is equal, else a
// copy, kept for the dart from then on.
std::shared_ptr<const TrimmedCurve2> shared_pcurve(KeptCornerMap* kept, Dart d, const TrimmedCurve2& pcurve) {
    if (kept == nullptr) return std::make_shared<const TrimmedCurve2>(pcurve);
    return kept_pcurve_slot(*kept, d, pcurve).pcurve;
}

std::shared_ptr<const TrimmedCurve2> shared_pcurve(KeptCornerMap* kept, Dart d, std::optional<TrimmedCurve2> pcurve) {
    if (!pcurve) return nullptr;
    if (kept == nullptr) return std::make_shared<const TrimmedCurve2>(std::move(*pcurve));
    return shared_pcurve(kept, d, *pcurve);
}

#ifndef NDEBUG
// Entries equal as edges with equal pcurves, shared or not.
bool same_entries(std::span<const BoundaryEntry> a, std::span<const BoundaryEntry> b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].first != b[i].first || (a[i].second == nullptr) != (b[i].second == nullptr)) return false;
        if (a[i].second != nullptr && !(*a[i].second == *b[i].second)) return false;
    }
    return true;
}
#endif

void read_boundary(const Face& view, BoundaryEdges& boundary) {
    boundary.edges.clear();
    boundary.boxes.clear();
    boundary.holes_apart = false;
    boundary.hole_boxes.clear();
    boundary.hole_seeds.clear();
    boundary.holes_listed = false;
    boundary.loops = view.loops();
    for (const BoundaryCycle& loop : boundary.loops) {
        for (const Edge& edge : Loop::edges(loop)) {
            boundary.edges.emplace_back(edge,
                                        shared_pcurve(boundary.kept_corners, edge.dart, view.pcurve_at(edge.dart)));
        }
    }
    boundary.current = true;
    boundary.loops_current = true;
    boundary.patched = false;
}

// walked_loop_from for a loop of a few edges, such as the holes earlier
// imprints leave, at one turn per edge and without a set sized to the map.
using ShortLoop = absl::InlinedVector<Dart, 8>;
bool walked_short_loop(const Model& model, Dart seed, ShortLoop& darts) {
    constexpr std::size_t kShort = 16;
    darts.clear();
    Dart e = seed;
    for (;;) {
        darts.push_back(e);
        const auto next = next_loop_entry(model, e);
        if (!next || darts.size() >= kShort) break;
        if (*next == seed) {
            // A walk that meets a dart twice before it closes is the full
            // walk's to judge; a single edge cannot, its two darts differ.
            if (darts.size() == 1) return true;
            const GMap& map = model.topology();
            absl::InlinedVector<Dart, 16> given;
            for (Dart d : darts) {
                given.push_back(d);
                given.push_back(map.alpha(Dim::Zero, d));
            }
            std::sort(given.begin(), given.end());
            if (std::adjacent_find(given.begin(), given.end()) == given.end()) return true;
            break;
        }
        e = *next;
    }
    const std::vector<Dart> walked = walked_loop_from(model, seed);
    darts.assign(walked.begin(), walked.end());
    return !darts.empty();
}

// Loop::edges of a loop walked through next_loop_entry. Each entry's far end
// turns to the next entry within one vertex cell, so the vertex an edge ends
// at is the one the next starts at: each is looked up once, not from both
// edges that meet there, which around the vertex the holes' cuts all leave
// from walks every cut twice over.
// The corners the darts leave, when given, name those vertices already (a
// corner without a vertex key has none).
std::vector<Edge> walked_loop_edges(const Model& model, std::span<const Dart> darts,
                                    std::span<const SupportCorner> corners = {}, std::span<const EdgeKey> keys = {}) {
    const GMap& map = model.topology();
    const std::size_t n = darts.size();
    std::vector<std::optional<VertexKey>> starts;
    starts.reserve(n);
    if (corners.size() == n) {
        for (const SupportCorner& c : corners) {
            starts.push_back(c.vertex.is_null() ? std::nullopt : std::optional<VertexKey>(c.vertex));
        }
#ifndef NDEBUG
        for (std::size_t i = 0; i < n; ++i) {
            if (starts[i] != model.vertex_key_of_cell(map.cell_representative(darts[i], Dim::Zero))) {
                fault("a corner's vertex should be the one its dart leaves");
            }
        }
#endif
    } else {
        for (Dart x : darts) starts.push_back(model.vertex_key_of_cell(map.cell_representative(x, Dim::Zero)));
    }
    std::vector<Edge> edges;
    edges.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto key = keys.size() == n ? std::optional<EdgeKey>(keys[i])
                                          : model.edge_key_of_cell(map.cell_representative(darts[i], Dim::One));
        if (!key) fault("a face's boundary dart names the edge it runs along");
        EdgeEnds ends = EdgeEnds::NoVertex;
        if (const auto& near = starts[i]) {
            const auto& far = starts[(i + 1) % n];
            ends = far && *far != *near ? EdgeEnds::Bounded : EdgeEnds::OneVertex;
        }
        edges.push_back(Edge{ends, &model, *key, darts[i]});
    }
#ifndef NDEBUG
    const BoundaryCycle cycle{std::vector<Dart>(darts.begin(), darts.end()), &model, LoopRole::outer()};
    if (edges != Loop::edges(cycle)) fault("a walked loop's edges should be those Loop::edges gives");
#endif
    return edges;
}

// The enclosing loop as read_boundary reads it, and the holes apart, from
// walks of the loop definitions' seeds. This holds for a face on a surface
// without periods whose first definition is its only enclosing loop: the
// face's walk starts at that seed, so its first cycle is the seed's walk. False
// (and the boundary is to be read in full) when a walk does not close, a
// boundary entry has no pcurve or no box, or the face stores a pcurve that no
// walk reaches (a loop the definitions do not name).
std::optional<FaceUvBounds> grown_reach(const std::optional<FaceUvBounds>& box);

bool read_boundary_walked(const Face& view, BoundaryEdges& boundary) {
    const Model& model = *view.model;
    const FaceAttr& record = view.attr();
    if (record.surface.periodicity().tag() != 0) return false;
    const std::vector<LoopDefinition>* definitions = record.boundary.loops();
    if (definitions == nullptr || definitions->empty() || !definitions->front().is_outer()) return false;
    for (std::size_t k = 1; k < definitions->size(); ++k) {
        if ((*definitions)[k].role != LoopDefinition::Role::Inner) return false;
    }
    const GMap& map = model.topology();
    const PcurveMap& pcurves = record.pcurves;
    // The dart each entry's pcurve is stored under, found as Face::pcurve_at
    // finds it.
    std::vector<Dart> stored;
    stored.reserve(pcurves.size());
    const auto stored_pcurve = [&](Dart d) -> const TrimmedCurve2* {
        for (Dart x : {d, map.alpha(Dim::Zero, d), map.alpha(Dim::Two, d)}) {
            const auto it = pcurves.find(x);
            if (it == pcurves.end()) continue;
            stored.push_back(x);
            return &it->second;
        }
        return nullptr;
    };
    // The corners' walk, when it ran from the seed, is that loop's walk.
    const bool walked_corners = boundary.corners_current && !boundary.corner_outgoing.empty() &&
                                boundary.corner_outgoing.size() == boundary.corners.size();
    std::vector<Dart> outer_darts =
        walked_corners ? boundary.corner_outgoing : walked_loop_from(model, definitions->front().seed);
    if (outer_darts.empty()) return false;
    BoundaryCycle outer{std::move(outer_darts), &model, LoopRole::of(definitions->front())};
    // The corners' read, when its corners stand as it left them, found each
    // entry's edge and the dart its pcurve is stored under: the model has not
    // changed since.
    const CornerReads& reads = boundary.corner_reads;
    const bool read_with_corners = walked_corners && boundary.corner_reads_fresh &&
                                   reads.edges.size() == outer.darts.size() &&
                                   reads.stored.size() == outer.darts.size();
    const std::vector<Edge> walked_edges = walked_loop_edges(
        model, outer.darts,
        walked_corners ? std::span<const SupportCorner>(boundary.corners) : std::span<const SupportCorner>(),
        read_with_corners ? std::span<const EdgeKey>(reads.edges) : std::span<const EdgeKey>());
    const auto entry_pcurve = [&](std::size_t i, Dart d) -> const TrimmedCurve2* {
        if (read_with_corners) {
            if (const auto it = pcurves.find(reads.stored[i]); it != pcurves.end()) {
#ifndef NDEBUG
                std::vector<Dart> before = stored;
                const TrimmedCurve2* fresh = stored_pcurve(d);
                if (fresh != &it->second || stored.back() != reads.stored[i]) {
                    fault("a corner read's stored dart should be the one the entry's pcurve is under");
                }
                stored = std::move(before);
#endif
                stored.push_back(reads.stored[i]);
                return &it->second;
            }
        }
        return stored_pcurve(d);
    };
    std::vector<BoundaryEntry> edges;
    edges.reserve(walked_edges.size());
    // With kept pcurves the entries' grown boxes come with them.
    KeptCornerMap* kept = boundary.kept_corners;
    std::vector<std::optional<FaceUvBounds>> reaches;
    if (kept != nullptr) reaches.reserve(walked_edges.size());
    // The kept corners' read found each entry's pcurve, equal to the face's,
    // with its box: the entries share them.
    const bool shared = read_with_corners && kept != nullptr && reads.pcurves.size() == walked_edges.size() &&
                        reads.boxes.size() == walked_edges.size();
    for (std::size_t i = 0; shared && i < walked_edges.size(); ++i) {
#ifndef NDEBUG
        std::vector<Dart> before = stored;
        const TrimmedCurve2* fresh = stored_pcurve(walked_edges[i].dart);
        if (fresh == nullptr || stored.back() != reads.stored[i] || !(*fresh == *reads.pcurves[i])) {
            fault("a corner read's shared pcurve should be the one the entry's pcurve is under");
        }
        const auto box = pcurve_uv_box(*fresh);
        bool same_box = box.has_value() == reads.boxes[i].has_value();
        for (std::size_t k = 0; same_box && box && k < 4; ++k) same_box = equal_or_both_nan((*box)[k], (*reads.boxes[i])[k]);
        if (!same_box) fault("a corner read's box should be its pcurve's");
        stored = std::move(before);
#endif
        stored.push_back(reads.stored[i]);
        edges.emplace_back(walked_edges[i], reads.pcurves[i]);
        reaches.push_back(reads.reaches.size() == walked_edges.size() ? reads.reaches[i] : grown_reach(reads.boxes[i]));
    }
    for (std::size_t i = 0; !shared && i < walked_edges.size(); ++i) {
        const Edge& edge = walked_edges[i];
        const TrimmedCurve2* pcurve = entry_pcurve(i, edge.dart);
        if (pcurve == nullptr) return false;
        if (kept == nullptr) {
            edges.emplace_back(edge, std::make_shared<const TrimmedCurve2>(*pcurve));
            continue;
        }
        KeptPcurve& slot = kept_pcurve_slot(*kept, edge.dart, *pcurve);
        edges.emplace_back(edge, slot.pcurve);
        reaches.push_back(kept_pcurve_reach(slot));
    }
    std::vector<FaceUvBounds> boxes;
    std::vector<Dart> seeds;
    ShortLoop darts;
    // The holes read by earlier calls and unchanged since serve as read: a
    // face that gains a hole at every call reads the new one alone.
    const bool keep_holes =
        kept != nullptr && definitions->size() > 1 && refresh_kept_holes(boundary.layouts, *kept);
    // The holes the last read listed, while they begin the face's holes and
    // none of them has gone: each of them serves without a look-up.
    KeptHoleList* list = keep_holes ? &kept->hole_list : nullptr;
    std::size_t first_unlisted = 1;
    if (list != nullptr) {
        bool listed = list->changes == kept->holes_changes && list->seeds.size() < definitions->size();
        for (std::size_t i = 0; listed && i < list->seeds.size(); ++i) listed = (*definitions)[i + 1].seed == list->seeds[i];
        if (listed) {
            first_unlisted = 1 + list->seeds.size();
        } else {
            list->clear(kept->holes_changes);
        }
#ifndef NDEBUG
        for (std::size_t i = 0; i < list->seeds.size(); ++i) {
            const auto at = kept->holes.find(list->seeds[i]);
            bool same_box = at != kept->holes.end();
            for (std::size_t c = 0; same_box && c < 4; ++c) same_box = equal_or_both_nan(at->second.box[c], list->boxes[i][c]);
            if (!same_box) fault("a listed hole should be a kept hole with its box");
            for (Dart d : at->second.stored)
                if (!list->stored.contains(d)) fault("a listed hole's pcurve slots should be listed");
        }
#endif
    }
    const std::size_t unlisted = definitions->size() - first_unlisted;
    boxes.reserve(unlisted);
    seeds.reserve(unlisted);
    const std::size_t outer_stored = stored.size();
    // With the holes listed, the walks of the listed ones are checked afresh
    // in Debug builds as the unlisted ones are read.
    std::size_t k_from = first_unlisted;
#ifndef NDEBUG
    k_from = 1;
    std::vector<Dart> listed_stored;
#endif
    for (std::size_t k = k_from; k < definitions->size(); ++k) {
        const Dart seed = (*definitions)[k].seed;
        if (keep_holes) {
            if (const auto at = kept->holes.find(seed); at != kept->holes.end()) {
                const KeptHole& hole = at->second;
#ifndef NDEBUG
                if (!walked_short_loop(model, seed, darts) || !std::equal(darts.begin(), darts.end(), hole.entries.begin(),
                                                                          hole.entries.end())) {
                    fault("a kept hole should be the walk from its seed");
                }
                {
                    const std::size_t before = stored.size();
                    constexpr double inf = std::numeric_limits<double>::infinity();
                    FaceUvBounds fresh{inf, -inf, inf, -inf};
                    for (Dart d : darts) {
                        const TrimmedCurve2* pcurve = stored_pcurve(d);
                        const auto piece = pcurve != nullptr ? pcurve_uv_box(*pcurve) : std::nullopt;
                        if (!piece) fault("a kept hole's pcurves should have boxes");
                        fresh = {std::min(fresh[0], (*piece)[0]), std::max(fresh[1], (*piece)[1]),
                                 std::min(fresh[2], (*piece)[2]), std::max(fresh[3], (*piece)[3])};
                    }
                    bool same_box = true;
                    for (std::size_t c = 0; c < 4; ++c) same_box = same_box && equal_or_both_nan(fresh[c], hole.box[c]);
                    if (!std::equal(stored.begin() + static_cast<std::ptrdiff_t>(before), stored.end(),
                                    hole.stored.begin(), hole.stored.end()) ||
                        !same_box) {
                        fault("a kept hole's pcurves and box should be those its walk reads");
                    }
                    stored.resize(before);
                }
                if (k < first_unlisted) {
                    listed_stored.insert(listed_stored.end(), hole.stored.begin(), hole.stored.end());
                    continue;
                }
#endif
                stored.insert(stored.end(), hole.stored.begin(), hole.stored.end());
                boxes.push_back(hole.box);
                seeds.push_back(seed);
                continue;
            }
#ifndef NDEBUG
            if (k < first_unlisted) fault("a listed hole should be kept");
#endif
        }
        if (!walked_short_loop(model, seed, darts)) return false;
        const std::size_t before = stored.size();
        constexpr double inf = std::numeric_limits<double>::infinity();
        FaceUvBounds box{inf, -inf, inf, -inf};
        for (Dart d : darts) {
            const TrimmedCurve2* pcurve = stored_pcurve(d);
            if (pcurve == nullptr) return false;
            const auto piece =
                kept != nullptr ? kept_pcurve_box(kept_pcurve_slot(*kept, d, *pcurve)) : pcurve_uv_box(*pcurve);
            if (!piece) return false;
            box = {std::min(box[0], (*piece)[0]), std::max(box[1], (*piece)[1]), std::min(box[2], (*piece)[2]),
                   std::max(box[3], (*piece)[3])};
        }
        if (keep_holes) {
            KeptHole& hole = kept->holes[seed];
            for (Dart d : hole.entries) kept->hole_entries.erase(d);
            hole.entries.assign(darts.begin(), darts.end());
            hole.stored.assign(stored.begin() + static_cast<std::ptrdiff_t>(before), stored.end());
            hole.box = box;
            for (Dart d : darts) kept->hole_entries.insert_or_assign(d, seed);
        }
        boxes.push_back(box);
        seeds.push_back(seed);
    }
#ifndef NDEBUG
    // The listed holes' slots are those their fresh walks store under.
    if (list != nullptr) {
        if (listed_stored.size() != list->stored.size()) fault("a listed hole's pcurve slots should be its walk's");
        for (Dart d : listed_stored)
            if (!list->stored.contains(d)) fault("a listed hole's pcurve slots should be its walk's");
    }
#endif
    // The slots of the unlisted holes, which the list takes once they are
    // found distinct from every other.
    const std::vector<Dart> unlisted_stored(stored.begin() + static_cast<std::ptrdiff_t>(outer_stored), stored.end());
    // Without holes, pcurves each under its own dart of the outer walk (which
    // gives no dart twice) are distinct without a sort.
    bool own_slots = definitions->size() == 1 && stored.size() == outer.darts.size();
    for (std::size_t i = 0; own_slots && i < stored.size(); ++i) own_slots = stored[i] == outer.darts[i];
    if (!own_slots) std::sort(stored.begin(), stored.end());
#ifndef NDEBUG
    if (own_slots) {
        std::vector<Dart> sorted = stored;
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
            fault("an outer walk's own pcurve slots should be distinct");
        }
    }
#endif
    // The listed holes' slots are distinct among themselves: the others must
    // be distinct from them, and all together as many as the face's pcurves.
    const std::size_t listed_slots = list != nullptr ? list->stored.size() : 0;
    if ((!own_slots && std::unique(stored.begin(), stored.end()) != stored.end()) ||
        stored.size() + listed_slots != pcurves.size()) {
        return false;
    }
    if (list != nullptr) {
        for (Dart d : stored)
            if (list->stored.contains(d)) return false;
        list->stored.insert(unlisted_stored.begin(), unlisted_stored.end());
        for (std::size_t i = 0; i < seeds.size(); ++i) {
            const FaceUvBounds& box = boxes[i];
            list->seeds.push_back(seeds[i]);
            list->boxes.push_back(box);
            list->near.push_back(grown_reach(box));
            const double size = std::max({std::fabs(box[0]), std::fabs(box[1]), std::fabs(box[2]), std::fabs(box[3])});
            const double grow = 1e-6 * (1.0 + size);
            list->holds.push_back(std::isfinite(grow) ? std::optional<FaceUvBounds>(FaceUvBounds{
                                                            box[0] - grow, box[1] + grow, box[2] - grow, box[3] + grow})
                                                      : std::nullopt);
        }
        boxes = list->boxes;
        seeds = list->seeds;
    }
    boundary.loops.clear();
    boundary.loops.push_back(std::move(outer));
    boundary.edges = std::move(edges);
    boundary.boxes = std::move(reaches);
    boundary.grid.drop();
    boundary.hole_boxes = std::move(boxes);
    boundary.hole_seeds = std::move(seeds);
    boundary.holes_listed = list != nullptr;
    boundary.holes_apart = true;
    boundary.current = true;
    boundary.loops_current = true;
    boundary.patched = false;
    return true;
}

// How far beyond a hole's box a point must lie for no test of the imprinting
// to reach the hole: the tests reach 1e-9, and the polylines' bounds and the
// pieces' points may stray from the box by rounding.
double hole_margin(const FaceUvBounds& box, double distance) {
    const double size = std::max({std::fabs(box[0]), std::fabs(box[1]), std::fabs(box[2]), std::fabs(box[3])});
    return distance + 1e-6 * (1.0 + size);
}

bool near_box(const FaceUvBounds& box, Point2 p, double distance) {
    const double grow = hole_margin(box, distance);
    if (!std::isfinite(grow)) return true;
    return !(p.x < box[0] - grow || p.x > box[1] + grow || p.y < box[2] - grow || p.y > box[3] + grow);
}

// An entry's box grown as near_box grows it for a test within 1e-9; nothing
// when the pcurve has no box or the growth is not finite (every point is near
// it then).
std::optional<FaceUvBounds> grown_reach(const std::optional<FaceUvBounds>& box) {
#ifndef NDEBUG
    if (box) {
        const double grow = hole_margin(*box, 1e-9);
        const auto mine = std::isfinite(grow) ? std::optional<FaceUvBounds>(FaceUvBounds{
                                                    (*box)[0] - grow, (*box)[1] + grow, (*box)[2] - grow, (*box)[3] + grow})
                                              : std::nullopt;
        if (mine != grown_entry_reach(box)) fault("an entry's reach should be its box grown as near_box grows it");
    }
#endif
    return grown_entry_reach(box);
}

std::optional<FaceUvBounds> entry_reach(const TrimmedCurve2* pcurve) {
    if (pcurve == nullptr) return std::nullopt;
    return grown_reach(pcurve_uv_box(*pcurve));
}

// The entries' grown boxes, made again when the entries were read afresh.
void ensure_entry_boxes(BoundaryEdges& boundary) {
    if (boundary.boxes.size() == boundary.edges.size()) {
#ifndef NDEBUG
        const auto same = [](const std::optional<FaceUvBounds>& a, const std::optional<FaceUvBounds>& b) {
            if (a.has_value() != b.has_value()) return false;
            if (!a) return true;
            for (std::size_t k = 0; k < 4; ++k) {
                if (!equal_or_both_nan((*a)[k], (*b)[k])) return false;
            }
            return true;
        };
        for (std::size_t i = 0; i < boundary.edges.size(); ++i) {
            if (!same(boundary.boxes[i], entry_reach(boundary.edges[i].second.get()))) {
                fault("an entry's kept box should be the one its pcurve gives");
            }
        }
#endif
        return;
    }
    boundary.grid.drop();
    boundary.boxes.clear();
    boundary.boxes.reserve(boundary.edges.size());
    for (const auto& entry : boundary.edges) boundary.boxes.push_back(entry_reach(entry.second.get()));
}

// The kept hole list when the holes kept apart are its holes.
const KeptHoleList* listed_holes(const BoundaryEdges& boundary) {
    if (!boundary.holes_apart || !boundary.holes_listed || boundary.kept_corners == nullptr) return nullptr;
    const KeptHoleList& list = boundary.kept_corners->hole_list;
    if (list.boxes.size() != boundary.hole_boxes.size() || list.near.size() != list.boxes.size() ||
        list.holds.size() != list.boxes.size()) {
        return nullptr;
    }
    return &list;
}

KeptHoleList* listed_holes(BoundaryEdges& boundary) {
    return const_cast<KeptHoleList*>(listed_holes(std::as_const(boundary)));
}

// Whether a point comes near a hole kept apart.
bool near_a_hole(const BoundaryEdges& boundary, Point2 p) {
    if (!boundary.holes_apart) return false;
    if (const KeptHoleList* list = listed_holes(boundary)) {
        // The boxes grown already: the same bounds near_box compares with.
        const bool near = std::any_of(list->near.begin(), list->near.end(), [&](const auto& reach) {
            return !reach || !(p.x < (*reach)[0] || p.x > (*reach)[1] || p.y < (*reach)[2] || p.y > (*reach)[3]);
        });
#ifndef NDEBUG
        if (near != std::any_of(boundary.hole_boxes.begin(), boundary.hole_boxes.end(),
                                [&](const FaceUvBounds& box) { return near_box(box, p, 1e-9); })) {
            fault("a point near a hole's grown box should be near the hole");
        }
#endif
        return near;
    }
    return std::any_of(boundary.hole_boxes.begin(), boundary.hole_boxes.end(),
                       [&](const FaceUvBounds& box) { return near_box(box, p, 1e-9); });
}

// The boundary edges after `edge` was cut: each of its entries, entered at
// dart g, becomes the piece at g followed, when the edge was separated, by the
// piece the walk enters next, at alpha1(alpha0(g)); a closed edge given its
// first vertex is read again at g. False when a piece has no edge.
bool follow_split(const Face& view, EdgeKey edge, bool separated, BoundaryEdges& boundary) {
    const Model& model = *view.model;
    const GMap& map = model.topology();
    // The entries are replaced where they stand and the second pieces put
    // last, so that a split costs the split edge's entries and not a move of
    // every entry: once patched, the entries' order decides nothing (an end
    // two entries take reads the boundary afresh). The boxes follow the
    // entries when they were made for them.
    std::vector<BoundaryEntry>& edges = boundary.edges;
    const bool boxed = boundary.boxes.size() == edges.size();
    if (!boxed) {
        boundary.boxes.clear();
        boundary.grid.drop();
    }
    EntryGrid& grid = boundary.grid;
    std::vector<std::optional<FaceUvBounds>>& boxes = boundary.boxes;
    const auto box_of = [](const BoundaryEntry& e) { return entry_reach(e.second.get()); };
    const auto entry = [&](Dart d) -> std::optional<BoundaryEntry> {
        const auto key = model.edge_key_of_cell(map.cell_representative(d, Dim::One));
        if (!key) return std::nullopt;
        return BoundaryEntry{Edge::from_dart(model, *key, d),
                             shared_pcurve(boundary.kept_corners, d, view.pcurve_at(d))};
    };
    const std::size_t count = edges.size();
    // The split edge's entries, found by key when the grid lists them.
    std::vector<std::uint32_t> of_edge;
    if (grid.built()) {
        const auto listed = grid.entries_of(edge);
        of_edge.assign(listed.begin(), listed.end());
    } else {
        for (std::size_t i = 0; i < count; ++i)
            if (edges[i].first.key == edge) of_edge.push_back(static_cast<std::uint32_t>(i));
    }
    for (const std::uint32_t i : of_edge) {
        const Dart g = edges[i].first.dart;
        auto first = entry(g);
        std::optional<BoundaryEntry> second;
        if (first && separated) second = entry(map.alpha(Dim::One, map.alpha(Dim::Zero, g)));
        if (!first || (separated && !second)) {
            boundary.boxes.clear();
            grid.drop();
            return false;
        }
        if (boxed) {
            boxes[i] = box_of(*first);
            if (grid.built()) {
                grid.leave(i);
                grid.enter(i, boxes[i]);
            }
        }
        edges[i] = std::move(*first);
        if (!separated) continue;
        if (boxed) {
            boxes.push_back(box_of(*second));
            if (grid.built()) {
                grid.enter(edges.size(), boxes.back());
                grid.note_edge(edges.size(), second->first.key);
            }
        }
        edges.push_back(std::move(*second));
    }
    boundary.loops_current = false;
    boundary.patched = true;
#ifndef NDEBUG
    // The same entries as a fresh walk's, whatever their order.
    BoundaryEdges fresh;
    read_boundary(view, fresh);
    const auto by_dart = [](const BoundaryEntry& a, const BoundaryEntry& b) { return a.first.dart < b.first.dart; };
    std::vector<BoundaryEntry> a = fresh.edges, b = boundary.edges;
    // Holes kept apart are not among the entries: the enclosing loop's come first.
    if (boundary.holes_apart) a.resize(std::min(a.size(), Loop::edges(fresh.loops.front()).size()));
    std::sort(a.begin(), a.end(), by_dart);
    std::sort(b.begin(), b.end(), by_dart);
    if (!same_entries(a, b)) fault("a split's pieces should be the entries of the loops' walk");
#endif
    return true;
}

#ifndef NDEBUG
// Faults with `what` unless the boundary's corners are those a fresh walk of
// the face's loops finds.
void check_walked_corners(const Model& model, FaceKey face, const BoundaryEdges& boundary, const char* what) {
    std::vector<Dart> outgoing;
    const auto fresh = face_loop_corners(model, face, outgoing);
    if (!fresh || *fresh != boundary.corners || outgoing != boundary.corner_outgoing) fault(what);
}
#endif

// The corners after an edge entered at the darts `uses` was cut: the corner
// each use leaves is read again (it leaves along the first piece now), and
// when the edge was separated the corner at the cut follows it, leaving along
// the second piece. False when the corners must be read afresh.
bool follow_split_corners(const Model& model, FaceKey face, std::span<const Dart> uses, bool separated,
                          BoundaryEdges& boundary) {
    boundary.corner_reads_fresh = false;
    if (boundary.corner_outgoing.size() != boundary.corners.size()) return false;
    const GMap& map = model.topology();
    for (std::size_t i = boundary.corners.size(); i-- > 0;) {
        const Dart g = boundary.corner_outgoing[i];
        if (std::find(uses.begin(), uses.end(), g) == uses.end()) continue;
        auto again = corner_leaving(model, face, g);
        if (!again) return false;
        boundary.corners[i] = *again;
        if (!separated) continue;
        const Dart second = map.alpha(Dim::One, map.alpha(Dim::Zero, g));
        auto cut = corner_leaving(model, face, second);
        if (!cut) return false;
        boundary.corners.insert(boundary.corners.begin() + static_cast<std::ptrdiff_t>(i) + 1, *cut);
        boundary.corner_outgoing.insert(boundary.corner_outgoing.begin() + static_cast<std::ptrdiff_t>(i) + 1, second);
    }
#ifndef NDEBUG
    check_walked_corners(model, face, boundary, "a split's corners should be those of the loops' walk");
#endif
    return true;
}

// Whether an end at p may be answered off the boxes of the face's one loop:
// p finite, on a face of one outer loop on a surface without periods.
bool plain_one_loop_end(const FaceAttr& record, Point2 p) {
    if (record.surface.periodicity().tag() != 0 || !std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    const std::vector<LoopDefinition>* definitions = record.boundary.loops();
    return definitions != nullptr && definitions->size() == 1 && definitions->front().is_outer();
}

// Whether p lies outside the grown reach of a boundary entry's box; false
// for an entry without one.
bool outside_grown(const std::optional<FaceUvBounds>& entry, Point2 p) {
    const std::optional<FaceUvBounds> box = grown_reach(entry);
    return box && (p.x < (*box)[0] || p.x > (*box)[1] || p.y < (*box)[2] || p.y > (*box)[3]);
}

// Whether an end at p, on a face of one outer loop on a surface without
// periods, lies outside the grown box of every boundary entry, read off the
// corners' own read of that loop: then no entry takes it, and the entries
// need not be made. False whenever the entries' read would differ from that
// one (the loop's pcurves not each under its own dart and no others) or an
// entry has no box.
bool misses_every_entry(const FaceAttr& record, Point2 p, const BoundaryEdges& boundary) {
    if (!plain_one_loop_end(record, p)) return false;
    const std::size_t n = boundary.corner_outgoing.size();
    const CornerReads& reads = boundary.corner_reads;
    if (n == 0 || !boundary.corners_current || !boundary.corner_reads_fresh || boundary.corners.size() != n ||
        reads.stored.size() != n || reads.edges.size() != n || reads.pcurves.size() != n || reads.boxes.size() != n ||
        record.pcurves.size() != n || boundary.kept_corners == nullptr) {
        return false;
    }
    // The boxes grown already, when the corners' read kept their reaches.
    if (reads.reaches.size() == n) {
        for (std::size_t i = 0; i < n; ++i) {
            const auto& reach = reads.reaches[i];
#ifndef NDEBUG
            if (reach != grown_reach(reads.boxes[i])) fault("a corner read's reach should be its box grown");
#endif
            if (reads.stored[i] != boundary.corner_outgoing[i]) return false;
            if (!reach || !(p.x < (*reach)[0] || p.x > (*reach)[1] || p.y < (*reach)[2] || p.y > (*reach)[3])) {
                return false;
            }
        }
        return true;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (reads.stored[i] != boundary.corner_outgoing[i]) return false;
        if (!outside_grown(reads.boxes[i], p)) return false;
    }
    return true;
}

// misses_every_entry, read off the boxes of the face's loop the layouts kept:
// the same boxes the corners' own read would have found.
bool misses_every_kept_box(const FaceAttr& record, Point2 p, BoundaryEdges& boundary) {
    if (!plain_one_loop_end(record, p)) return false;
    const std::size_t n = boundary.corner_outgoing.size();
    if (n == 0 || !boundary.corners_current || boundary.corners.size() != n || boundary.kept_boxes.size() != n ||
        record.pcurves.size() != n) {
        return false;
    }
    if (!boundary.kept_boxes_grown) {
        for (auto& kept : boundary.kept_boxes) kept = grown_reach(kept);
        boundary.kept_boxes_grown = true;
    }
    // A box without a reach holds every point.
    for (const auto& reach : boundary.kept_boxes) {
        if (!reach || !(p.x < (*reach)[0] || p.x > (*reach)[1] || p.y < (*reach)[2] || p.y > (*reach)[3])) return false;
    }
    return true;
}

// find_uv_corner of the boundary's corners. On a surface without periods,
// with the corners' order by u at hand, only the corners within 4e-9 in u
// are looked at: find_uv_corner passes over any corner more than 2e-9 off in
// u, and the wider window holds those within whatever the rounding. A point
// that is not finite meets no corner there either; it is left to the scan.
std::optional<std::size_t> boundary_corner_at(const Surface& surface, const BoundaryEdges& boundary, Point2 p) {
    if (!boundary.corners_by_u_current || surface.periodicity().tag() != 0 || !std::isfinite(p.x) ||
        !std::isfinite(p.y)) {
        return find_uv_corner(surface, boundary.corners, p);
    }
    const auto& order = boundary.corners_by_u;
    std::optional<std::size_t> kept;
    double kept_distance = 0.0;
    auto it = std::lower_bound(order.begin(), order.end(), std::pair{p.x - 4e-9, std::size_t{0}},
                               [](const auto& a, const auto& b) { return a.first < b.first; });
    for (; it != order.end() && it->first <= p.x + 4e-9; ++it) {
        const std::size_t i = it->second;
        const Point2 c = boundary.corners[i].uv;
        if (std::abs(c.x - p.x) > 2e-9 || std::abs(c.y - p.y) > 2e-9) continue;
        const double d = c.distance_to(p);
        if (!(d <= 1e-9)) continue;
        // The nearest, the first in loop order of equals.
        if (!kept || d < kept_distance || (d == kept_distance && i < *kept)) {
            kept = i;
            kept_distance = d;
        }
    }
#ifndef NDEBUG
    if (kept != find_uv_corner(surface, boundary.corners, p)) {
        fault("the corner found by u should be the one a scan of the corners finds");
    }
#endif
    return kept;
}

// Of the vertices at the two ends of the edge through `dart`, the one nearer
// `at`; none when the edge has no vertex.
std::optional<VertexKey> nearer_end_vertex(const Model& model, Dart dart, const Point& at) {
    const GMap& map = model.topology();
    std::optional<VertexKey> nearest;
    double nearest_distance = 0.0;
    for (Dart d : {dart, map.alpha(Dim::Zero, dart)}) {
        const auto vertex = model.vertex_key_of_cell(map.cell_representative(d, Dim::Zero));
        const VertexAttr* record = vertex ? model.vertices().get(*vertex) : nullptr;
        if (record == nullptr) continue;
        const double distance = record->point.distance_to(at);
        if (!nearest || distance < nearest_distance) {
            nearest = *vertex;
            nearest_distance = distance;
        }
    }
    return nearest;
}

// The vertex at p where an entry's pcurve ends within 1e-9 of it. The
// corners leave the holes out and an edge takes no end at its own ends, so
// an end at a hole's corner (where an earlier section cut the hole's edge)
// would meet nothing: it is the vertex at the entry's end nearer p. Only the
// entries the ends' test looked at are read: a box of an entry that ends
// within 1e-9 of p holds p.
std::optional<VertexKey> entry_end_vertex(const Model& model, const Surface& surface, const BoundaryEdges& boundary,
                                          std::span<const std::uint32_t> near, Point2 p) {
    const bool plain = surface.periodicity().tag() == 0;
    for (const std::uint32_t i : near) {
        if (i >= boundary.edges.size()) continue;
        const auto& [edge, pcurve] = boundary.edges[i];
        if (!pcurve) continue;
        const Point2 q = plain ? p : align_uv_with_pcurve(surface, *pcurve, p);
        const bool at_end = pcurve->point_at_fraction(0.0).distance_to(q) <= 1e-9 ||
                            pcurve->point_at_fraction(1.0).distance_to(q) <= 1e-9;
        if (!at_end) continue;
        if (const auto nearest = nearer_end_vertex(model, edge.dart, surface.point_at(q.x, q.y))) return nearest;
    }
    return std::nullopt;
}

// The vertex at one imprint end: a corner's, or one made by splitting the
// boundary edge the end lies on.
ImprintResult<VertexKey> end_vertex(Model& model, FaceKey face, Point2 p, BoundaryEdges& boundary) {
    const Surface surface = model.faces().get(face)->surface;
    boundary.split_made = false;
    // The very point, bit for bit (-0 and 0 may take different paths).
    const auto same_point = [p](Point2 q) {
        return std::bit_cast<std::uint64_t>(q.x) == std::bit_cast<std::uint64_t>(p.x) &&
               std::bit_cast<std::uint64_t>(q.y) == std::bit_cast<std::uint64_t>(p.y);
    };
    // The points are kept only while the corners are (the entries' read, or
    // the corners' alone, answered them), and every split empties them.
    if (boundary.corners_current && std::any_of(boundary.unplaced.begin(), boundary.unplaced.end(), same_point)) {
#ifndef NDEBUG
        BoundaryEdges again = boundary;
        again.unplaced.clear();
        const auto fresh = end_vertex(model, face, p, again);
        if (!fresh || !fresh->is_null() || again.split_made) {
            fault("an end where an earlier end met nothing should meet nothing again");
        }
#endif
        return VertexKey::null();
    }
    // With cuts in the model, a built labelling tells them apart by one array
    // read per dart instead of a search of each edge's orbit, for the loops
    // walked below and the dart index the corners need: built first, it costs
    // nothing more and makes the index build cheaper. Without cuts every such
    // test answers at once, and the labelling, which costs the whole model,
    // is left to whatever reads it.
    const Face view{&model, face, false};
    if (!boundary.current && !model.embedding().cells_of(Dim::One).empty()) static_cast<void>(model.try_labelling());
    if (!boundary.corners_current) {
        auto corners =
            face_loop_corners(model, face, boundary.corner_outgoing, boundary.kept_corners, &boundary.corner_reads);
        if (!corners) return std::unexpected(corners.error());
        boundary.corners = std::move(*corners);
        boundary.corners_by_u_current = false;
        boundary.corners_current = true;
        boundary.corner_reads_fresh = boundary.corner_reads.edges.size() == boundary.corners.size();
    }
    if (const auto c = boundary_corner_at(surface, boundary, p)) return boundary.corners[*c].vertex;
    // An end inside the face, away from its one loop, meets no edge: the
    // corners' read of the loop tells so without the entries being made.
    if (!boundary.current && misses_every_entry(*model.faces().get(face), p, boundary)) {
#ifndef NDEBUG
        BoundaryEdges again = boundary;
        again.corner_reads_fresh = false;
        const auto fresh = end_vertex(model, face, p, again);
        if (!fresh || !fresh->is_null() || again.split_made) fault("an end no entry's box holds should meet no edge");
#endif
        boundary.unplaced.push_back(p);
        return VertexKey::null();
    }
    if (!boundary.current && misses_every_kept_box(*model.faces().get(face), p, boundary)) {
#ifndef NDEBUG
        BoundaryEdges again = boundary;
        again.kept_boxes.clear();
        again.kept_boxes_grown = false;
        const auto fresh = end_vertex(model, face, p, again);
        if (!fresh || !fresh->is_null() || again.split_made) fault("an end no kept box holds should meet no edge");
#endif
        boundary.unplaced.push_back(p);
        return VertexKey::null();
    }
    std::optional<Edge> taken;
    if (!boundary.current && !read_boundary_walked(view, boundary)) read_boundary(view, boundary);
    // Near a hole kept apart the holes' edges are read too, in the loops' order.
    if (near_a_hole(boundary, p)) read_boundary(view, boundary);
    // Without periods a point is its own only copy.
    const bool plain = surface.periodicity().tag() == 0;
    const auto takes = [&](const Edge& edge, const TrimmedCurve2& pcurve, const std::optional<FaceUvBounds>& box) {
        const Point2 q = plain ? p : align_uv_with_pcurve(surface, pcurve, p);
        // A pcurve within 1e-9 of the point has its grown box round it.
        if (box && (q.x < (*box)[0] || q.x > (*box)[1] || q.y < (*box)[2] || q.y > (*box)[3])) return false;
        if (!pcurve.contains_point(q, 1e-9)) return false;
        const double t = pcurve.parameter_of(q);
        const double span = pcurve.interval.end - pcurve.interval.start;
        double f = span == 0.0 ? 0.0 : (t - pcurve.interval.start) / span;
        f = std::isnan(f) ? 0.0 : std::clamp(f, 0.0, 1.0);
        return edge.ends != EdgeEnds::Bounded || (1e-9 < f && f < 0.999999999);
    };
    // The entries an end may meet, in their order: on a surface without
    // periods those whose boxes may hold the point, which an entry without a
    // pcurve (it has no box) always is; else all.
    std::vector<std::uint32_t> near;
    const auto gather = [&]() -> std::span<const std::uint32_t> {
        ensure_entry_boxes(boundary);
        const std::size_t n = boundary.edges.size();
        const auto build = [&] {
            std::vector<EdgeKey> keys;
            keys.reserve(n);
            for (const auto& entry : boundary.edges) keys.push_back(entry.first.key);
            return boundary.grid.build(boundary.boxes, keys);
        };
        const bool by_place = plain && std::isfinite(p.x) && std::isfinite(p.y) &&
                              (boundary.grid.built() || (++boundary.reads > BoundaryEdges::kGridAfterReads && build()));
        if (by_place) {
            boundary.grid.near(p, near);
        } else {
            near.resize(n);
            for (std::size_t i = 0; i < n; ++i) near[i] = static_cast<std::uint32_t>(i);
        }
        return near;
    };
    if (boundary.patched) {
        // The pieces of split edges stand where the split edges stood, while a
        // fresh walk may start a loop at another dart or meet the loops in
        // another order: the same entries, in an order that decides only
        // between two edges that both take the end, or between an edge and an
        // entry without a pcurve. Then the boundary is read afresh.
        std::size_t takers = 0;
        bool complete = true;
        for (const std::uint32_t i : gather()) {
            const auto& [edge, pcurve] = boundary.edges[i];
            if (!pcurve) {
                complete = false;
                break;
            }
            if (takes(edge, *pcurve, boundary.boxes[i]) && takers++ == 0) taken = edge;
        }
        if (!complete || takers > 1) {
            taken.reset();
            read_boundary(view, boundary);
        }
    }
    if (!boundary.patched) {
        for (const std::uint32_t i : gather()) {
            const auto& [edge, pcurve] = boundary.edges[i];
            if (!pcurve) return std::unexpected(ImprintError::MissingPcurve{face, edge.dart});
            if (takes(edge, *pcurve, boundary.boxes[i])) {
                taken = edge;
                break;
            }
        }
    }
    if (!taken) {
        if (const auto vertex = entry_end_vertex(model, surface, boundary, near, p)) return *vertex;
        if (boundary.current && boundary.corners_current) boundary.unplaced.push_back(p);
        return VertexKey::null();
    }
    const auto key = model.edge_key_of_cell(model.topology().cell_representative(taken->dart, Dim::One));
    if (!key) return std::unexpected(ImprintError::MissingEdge{taken->dart});
    const EdgeAttr* record = model.edges().get(*key);
    if (record == nullptr) fault("edge key should be in map");
    // The split reads its fraction along the interval seen from the edge's own dart.
    const Interval interval = model.edge_interval(*key, record->dart);
    const double t0 = interval.start, t1 = interval.end;
    double t = record->curve.parameter_of(surface.point_at(p.x, p.y));
    if ((record->curve.is<Circle>() || record->curve.is<Ellipse>()) && std::isfinite(t) && std::isfinite(t0) &&
        std::isfinite(t1)) {
        for (int guard = 0; t < std::min(t0, t1) - 1e-9 && guard < 64; ++guard) t += kTurn;
        for (int guard = 0; t > std::max(t0, t1) + 1e-9 && guard < 64; ++guard) t -= kTurn;
    }
    const double fraction = t1 == t0 ? 0.0 : (t - t0) / (t1 - t0);
    // The split reads of the face's edges only its uses of the split edge.
    std::vector<Edge> edges;
    std::vector<Dart> uses;
    if (boundary.grid.built() && boundary.boxes.size() == boundary.edges.size()) {
        for (const std::uint32_t i : boundary.grid.entries_of(*key)) {
            edges.push_back(boundary.edges[i].first);
            uses.push_back(boundary.edges[i].first.dart);
        }
    } else {
        for (const auto& entry : boundary.edges) {
            if (entry.first.key != *key) continue;
            edges.push_back(entry.first);
            uses.push_back(entry.first.dart);
        }
    }
    boundary.unplaced.clear();
    note_edge_cut(boundary.layouts, model, *key);
    boundary.kept_boxes.clear();
    boundary.kept_boxes_grown = false;
    boundary.corners_by_u.clear();
    boundary.corners_by_u_current = false;
    auto split = split_face_boundary_edge(model, face, *key, fraction, edges);
    if (split) {
        boundary.split_made = true;
        const auto* separated = split->get_if<EdgeSplitOutcome::Separated>();
        if (!follow_split(view, *key, separated != nullptr, boundary)) boundary.current = false;
        if (!boundary.current || !follow_split_corners(model, face, uses, separated != nullptr, boundary)) {
            boundary.corners_current = false;
            boundary.corner_reads_fresh = false;
        }
        if (separated != nullptr) return separated->vertex;
        return split->get_if<EdgeSplitOutcome::VertexInserted>()->vertex;
    }
    boundary.current = false;
    boundary.corners_current = false;
    boundary.corner_reads_fresh = false;
    if (!is_refusal_at_edge_end(split.error())) {
        return std::unexpected(ImprintError::BoundarySplitFailed{split.error()});
    }
    auto corners = face_loop_corners(model, face, boundary.kept_corners);
    if (!corners) return std::unexpected(corners.error());
    if (const auto c = find_uv_corner(surface, *corners, p)) return (*corners)[*c].vertex;
    // The end lies at an end of the edge it was taken on, within the split's
    // tolerance but beyond the corners' 1e-9 (or at a hole's corner, which the
    // corners leave out): it meets the vertex there, or the chains that meet
    // at it would find no corner to run from.
    if (const auto vertex = nearer_end_vertex(model, taken->dart, surface.point_at(p.x, p.y))) return *vertex;
    return VertexKey::null();
}

}  // namespace

ImprintResult<std::vector<PlacedSection>> imprint_face(Model& model, FaceKey face, std::span<const Imprint> imprints,
                                                       ChordLayouts* layouts) {
    for (const Imprint& imprint : imprints) {
        if (auto checked = check_imprint_geometry(imprint); !checked) return std::unexpected(checked.error());
    }
    // 1. Partition.
    std::vector<Imprint> closed, open;
    std::vector<std::uint64_t> closed_table, open_table;
    for (std::size_t i = 0; i < imprints.size(); ++i) {
        if (imprints[i].is_closed()) {
            closed.push_back(imprints[i].to_owned());
            closed_table.push_back(i);
        } else {
            open.push_back(imprints[i].to_owned());
            open_table.push_back(i);
        }
    }
    // 2. Face.
    const FaceAttr* record = model.faces().get(face);
    if (record == nullptr) return std::unexpected(ImprintError::MissingFace{face});
    const Periodicity periodicity = record->surface.periodicity();
    const std::optional<double> tu = usable_period(periodicity.u_period());
    const std::optional<double> tv = usable_period(periodicity.v_period());
    // The loops kept in the layouts hold only for faces that nothing but
    // edge cuts and chords change: the other placements forget them.
    if (periodicity.tag() != 0) {
        forget_kept_loops_beside(layouts, model, face);
    } else if (!closed.empty()) {
        forget_kept_outer_loops(layouts);
    }
    // 3. Periodic chaining.
    if (tu || tv) {
        bool closes_apart = false;
        auto chained = chain_across_periods(open, tu, tv, {}, closes_apart);
        if (!chained) return std::unexpected(chained.error());
        if (closes_apart) {
            // A chain round the face that runs through its corners (the rest
            // of two crossing rings, once the first is cut) is chords between
            // them, each laid out whole: the jump a period back falls at a
            // corner, not inside a chord.
            auto corners = face_loop_corners(model, face);
            if (!corners) return std::unexpected(corners.error());
            std::vector<Point2> stops;
            for (const SupportCorner& c : *corners)
                if (!c.vertex.is_null()) stops.push_back(c.uv);
            if (!stops.empty()) {
                chained = chain_across_periods(open, tu, tv, stops, closes_apart);
                if (!chained) return std::unexpected(chained.error());
            }
        }
        open = std::move(*chained);
    }
    // 4. Rings and caps.
    if (closed.empty()) {
        auto rings = place_ring_and_cap_imprints(model, face, open);
        if (!rings) {
            ImprintError error = rings.error();
            if (auto* missing = std::get_if<ImprintError::ImprintNotPlaced>(&error.value)) {
                if (missing->imprint < open_table.size()) missing->imprint = open_table[missing->imprint];
            }
            return std::unexpected(std::move(error));
        }
        if (!rings->empty()) {
            remap_imprint_indices(*rings, open_table);
            return std::move(*rings);
        }
    }
    // 5, 6. Split fractions and the graph.
    std::vector<std::vector<double>> fractions(open.size(), std::vector<double>{0.0, 1.0});
    auto graph = build_graph(open, fractions);
    if (!graph) return std::unexpected(graph.error());
    // 7. End vertices.
    std::vector<ImprintEnds> ends(imprints.size());
    BoundaryEdges boundary;
    KeptCornerMap* kept_corners = kept_corners_of(layouts, model, face);
    boundary.kept_corners = kept_corners;
    boundary.layouts = layouts;
    // The face's loop kept from an earlier call gives the corners, walked
    // and found again only where edges were cut since.
    if (kept_loop_corners(layouts, model, face, boundary.corner_outgoing, boundary.corners, boundary.kept_boxes,
                          &boundary.corners_by_u)) {
        boundary.corners_by_u_current = true;
#ifndef NDEBUG
        check_walked_corners(model, face, boundary, "a kept loop's corners should be those of the loops' walk");
#endif
        boundary.corners_current = true;
        boundary.corner_reads.clear();
        boundary.corner_reads_fresh = false;
    }
    for (std::size_t i = 0; i < imprints.size(); ++i) {
        const Point2 start = imprints[i].pcurve.point_at_fraction(0.0);
        const Point2 finish = imprints[i].pcurve.point_at_fraction(1.0);
        auto first = end_vertex(model, face, start, boundary);
        if (!first) return std::unexpected(first.error());
        ends[i].start = *first;
        // A closed imprint's second end at the very same point, after a first
        // that changed nothing, meets the same boundary.
        if (finish == start && boundary.current && !boundary.split_made) {
            ends[i].end = *first;
            continue;
        }
        auto second = end_vertex(model, face, finish, boundary);
        if (!second) return std::unexpected(second.error());
        ends[i].end = *second;
    }
    std::vector<ImprintEnds> open_ends;
    for (std::uint64_t i : open_table) open_ends.push_back(ends[i]);
    // 8. Face support.
    // The corners read for the ends serve while no split has left them behind.
    auto support = boundary.corners_current
                       ? ImprintResult<FaceSupport>(FaceSupport{model.faces().get(face)->surface.clone(), boundary.corners})
                       : FaceSupport::new_(model, face, kept_corners);
    if (!support) return std::unexpected(support.error());
    // 9. Closed imprints. A loop that leaves the face (it comes from a bad
    // contact) would make a hole outside it: it is not placed, and the
    // coverage check names it.
    std::optional<DomainPolygon> polygon;
    double s_face = 1.0;
    if (!closed.empty()) {
        const Face view{&model, face, false};
        const auto read_all_loops = [&] {
            boundary.loops = view.loops();
            boundary.edges.clear();
            boundary.boxes.clear();
            boundary.current = false;
            boundary.holes_apart = false;
            boundary.hole_boxes.clear();
            boundary.hole_seeds.clear();
            boundary.holes_listed = false;
        };
        if ((!boundary.current || !boundary.loops_current) && !read_boundary_walked(view, boundary)) {
            read_all_loops();
        }
        // The polygon serves only the test of the loops' samples: on a surface
        // without periods (a sample is its own only copy) a hole that comes
        // near no sample can change none of the answers, and is not flattened.
        std::optional<std::vector<Point2>> probes;
        const auto probe_points = [&]() -> const std::vector<Point2>& {
            if (!probes) {
                probes.emplace();
                for (const Imprint& c : closed) {
                    const std::vector<Point2> samples = c.pcurve.sample_points(8);
                    probes->insert(probes->end(), samples.begin(), samples.end());
                }
            }
            return *probes;
        };
        const bool plain = periodicity.tag() == 0;
        std::size_t loop_index = 0;
        auto flattened = [&](const DomainLoop& loop, double tolerance) {
            if (loop_index++ == 0 || !plain) return true;
            return loop_may_reach(loop, probe_points(), std::max(1e-9, tolerance));
        };
        std::optional<std::expected<DomainPolygon, MissingPcurve>> built;
        if (boundary.holes_apart) {
            // Laid out without the holes kept apart, the polygon is the one of
            // all loops when each of those holes lies within the enclosing
            // loop's box (it moves no bound, so no tolerance) and comes near
            // no sample (it would not have been flattened).
            built = UnwrappedFaceDomain::polygon_of_loops(view, boundary.loops, 1e-9, flattened);
            bool apart = built->has_value();
            if (apart) {
                const UnwrappedFaceDomain& domain = (*built)->domain;
                const double distance = std::max(1e-9, (*built)->tolerance);
                const std::vector<Point2>& points = probe_points();
                // The samples' box, to pass over at one test each hole whose
                // grown box it misses.
                constexpr double inf = std::numeric_limits<double>::infinity();
                FaceUvBounds spread{inf, -inf, inf, -inf};
                bool finite = true;
                for (const Point2& p : points) {
                    finite = finite && std::isfinite(p.x) && std::isfinite(p.y);
                    spread = {std::min(spread[0], p.x), std::max(spread[1], p.x), std::min(spread[2], p.y),
                              std::max(spread[3], p.y)};
                }
                // Each hole must lie within the enclosing loop's box and come
                // near no sample; which hole fails first decides nothing.
                const std::size_t holes = boundary.hole_boxes.size();
                const auto within = [&](const FaceUvBounds& box) {
                    const double m = hole_margin(box, 0.0);
                    return box[0] > domain.min.x + m && box[1] < domain.max.x - m && box[2] > domain.min.y + m &&
                           box[3] < domain.max.y - m;
                };
                // The listed holes found within the same box (bit for bit) by
                // an earlier call are within it still.
                KeptHoleList* list = listed_holes(boundary);
                const std::array<double, 4> domain_box{domain.min.x, domain.max.x, domain.min.y, domain.max.y};
                std::size_t checked = 0;
                if (list != nullptr && std::bit_cast<std::array<std::uint64_t, 4>>(list->within_domain) ==
                                           std::bit_cast<std::array<std::uint64_t, 4>>(domain_box)) {
                    checked = std::min(list->within, holes);
#ifndef NDEBUG
                    for (std::size_t i = 0; i < checked; ++i)
                        if (!within(boundary.hole_boxes[i])) fault("a hole found within the loop's box should be so still");
#endif
                }
                for (std::size_t i = checked; apart && i < holes; ++i) apart = within(boundary.hole_boxes[i]);
                if (list != nullptr && apart) {
                    list->within_domain = domain_box;
                    list->within = holes;
                }
                // The listed holes' boxes grown for a test within the
                // distance, made for the holes not grown for it yet.
                if (list != nullptr && apart) {
                    if (std::bit_cast<std::uint64_t>(list->probe_distance) != std::bit_cast<std::uint64_t>(distance)) {
                        list->probe.clear();
                        list->probe_distance = distance;
                    }
                    for (std::size_t i = list->probe.size(); i < holes; ++i) {
                        const FaceUvBounds& box = list->boxes[i];
                        const double grow = hole_margin(box, distance);
                        list->probe.push_back(std::isfinite(grow) ? std::optional<FaceUvBounds>(FaceUvBounds{
                                                                        box[0] - grow, box[1] + grow, box[2] - grow,
                                                                        box[3] + grow})
                                                                  : std::nullopt);
                    }
                }
                const bool grown = list != nullptr && list->probe.size() == holes;
                for (std::size_t i = 0; apart && i < holes; ++i) {
                    const FaceUvBounds& box = boundary.hole_boxes[i];
                    if (grown) {
                        const auto& reach = list->probe[i];
                        const auto holds = [&](Point2 p) {
                            return !reach ||
                                   !(p.x < (*reach)[0] || p.x > (*reach)[1] || p.y < (*reach)[2] || p.y > (*reach)[3]);
                        };
#ifndef NDEBUG
                        for (const Point2& p : points)
                            if (holds(p) != near_box(box, p, distance)) fault("a hole's grown box should hold the points near it");
#endif
                        if (finite && reach &&
                            (spread[1] < (*reach)[0] || spread[0] > (*reach)[1] || spread[3] < (*reach)[2] ||
                             spread[2] > (*reach)[3])) {
                            continue;
                        }
                        if (std::any_of(points.begin(), points.end(), holds)) apart = false;
                        continue;
                    }
                    const double grow = hole_margin(box, distance);
                    if (finite && std::isfinite(grow) &&
                        (spread[1] < box[0] - grow || spread[0] > box[1] + grow || spread[3] < box[2] - grow ||
                         spread[2] > box[3] + grow)) {
                        continue;
                    }
                    if (std::any_of(points.begin(), points.end(),
                                    [&](Point2 p) { return near_box(box, p, distance); })) {
                        apart = false;
                    }
                }
            }
            if (!apart) {
                read_all_loops();
                built.reset();
                loop_index = 0;
            }
        }
        if (!built) built = UnwrappedFaceDomain::polygon_of_loops(view, boundary.loops, 1e-9, flattened);
        if (!*built) return std::unexpected(ImprintError::FaceDomain{face, built->error()});
        polygon = std::move(**built);
        s_face = domain_polygon_sign(*polygon);
    }
    std::vector<PlacedSection> results;
    // Loops inside one another go in by depth (nested_loops.h).
    std::vector<std::vector<Point2>> ring_samples;
    std::vector<Point2> ring_probes;
    if (closed.size() > 1) {
        for (const Imprint& c : closed) {
            ring_samples.push_back(c.pcurve.sample_points(64));
            ring_probes.push_back(c.pcurve.point_at_fraction(0.0));
        }
    }
    NestedLoops nested = NestedLoops::of(closed.size(), std::move(ring_samples), std::move(ring_probes),
                                         surface_periods(support->surface));
    for (const std::size_t j : nested.order) {
        const LoopSamples samples = closed_loop_samples(*support, closed[j].pcurve);
        if (samples.count < 4 || samples.touches) continue;
        if (!samples_inside(*polygon, closed[j].pcurve)) continue;
        const FaceKey host = nested.host(j, face);
        const double area = samples.area;
        const double s_loop = std::isnan(area) ? area : (std::signbit(area) ? -1.0 : 1.0);
        const bool keep = s_loop != s_face;
        const Imprint oriented = keep ? closed[j].to_owned() : closed[j].reversed();
        const FaceAttr* now = model.faces().get(host);
        if (now == nullptr) return std::unexpected(ImprintError::MissingFace{host});
        // The placement reads the record's surface and first seed, never its
        // pcurves, which grow with every hole: they are not copied.
        FaceAttr copy{now->surface, now->boundary, {}, now->data};
        const Imprint reverse = oriented.reversed();
        KeptDartIndex kept(model, host);
        KeptLabelling labelled(model, host);
        FreshSection one = fresh_section_edges(model, host, copy.surface, std::span<const Imprint>(&oriented, 1));
        FreshSection two = fresh_section_edges(model, host, copy.surface, std::span<const Imprint>(&reverse, 1));
        const auto chains = section_chains(model, one, two);
        // The holes kept apart were read with their boxes, which tell the
        // placement the holes its loop cannot enclose.
        const bool boxed =
            host == face && boundary.holes_apart && boundary.hole_seeds.size() == boundary.hole_boxes.size();
        auto placed = place_closed_imprint(model, host, std::move(copy), std::move(one), std::move(two),
                                           boxed ? std::span<const Dart>(boundary.hole_seeds) : std::span<const Dart>(),
                                           boxed ? std::span<const FaceUvBounds>(boundary.hole_boxes)
                                                 : std::span<const FaceUvBounds>(),
                                           boxed && listed_holes(boundary) != nullptr
                                               ? std::span<const std::optional<FaceUvBounds>>(listed_holes(boundary)->holds)
                                               : std::span<const std::optional<FaceUvBounds>>());
        if (!placed) return std::unexpected(placed.error());
        // The labelling first: the index's walks across the cuts read it.
        labelled.finish(model);
        kept.finish_grown(model, chains);
        for (ImprintedEdge& edge : placed->edges) {
            edge.imprint = j;
            edge.from = keep ? 0.0 : 1.0;
            edge.to = keep ? 1.0 : 0.0;
        }
        nested.placed(j, placed->new_face);
        results.push_back(std::move(*placed));
    }
    remap_imprint_indices(results, closed_table);
    // 10. Walk; without segments there is no cycle.
    ImprintResult<std::vector<PlacedSection>> walked;
    // With no loop placed the face is as its support was read.
    if (!graph->segments.empty()) {
        walked = results.empty() ? imprint_walk(model, face, *support, *graph, open)
                                 : imprint_walk(model, face, *graph, open, kept_corners);
    }
    if (!walked) return std::unexpected(walked.error());
    if (!walked->empty()) forget_kept_loops(layouts);
    // 11. Chords; without open imprints there is no chain.
    ImprintResult<std::vector<PlacedSection>> chords;
    if (!open.empty()) {
        // With nothing placed since the ends were read, the face's loop walked
        // for their corners is the one the chords start from.
        std::optional<KnownLoop> known;
        if (results.empty() && walked->empty() && boundary.corners_current && !boundary.corner_outgoing.empty() &&
            boundary.corner_outgoing.size() == boundary.corners.size()) {
            known = KnownLoop{std::move(boundary.corner_outgoing), std::move(boundary.corners), {}};
            if (boundary.corner_reads_fresh && boundary.corner_reads.edges.size() == known->walk.size() &&
                boundary.corner_reads.stored.size() == known->walk.size()) {
                known->reads = std::move(boundary.corner_reads);
            }
        }
        chords = place_chord_imprint(model, {face}, open, open_ends, layouts, known ? &*known : nullptr);
    }
    if (!chords) return std::unexpected(chords.error());
    // 12. Assembly.
    std::vector<PlacedSection> later = std::move(*walked);
    for (PlacedSection& s : *chords) later.push_back(std::move(s));
    remap_imprint_indices(later, open_table);
    for (PlacedSection& s : later) results.push_back(std::move(s));
    if (auto checked = check_imprints_placed(face, results, graph->segments, closed_table, open_table); !checked) {
        return std::unexpected(checked.error());
    }
    return results;
}

}  // namespace tolm
