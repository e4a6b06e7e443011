// The unwrapped domain of a face: holes first, then the seam, then the
// enclosing loop in one chain, closed across a pole or bridged; its box; the
// polygon of the domain and the polylines of its loops.
#include "tolm/model/views/face_domain.h"
#include "tolm/model/views/face_domain_holes.h"
#include "tolm/model/views/piece_samples.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>

#include <absl/container/flat_hash_map.h>

#include "tolm/base/fault.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/model/model.h"

namespace tolm {
namespace {

// A band between two wrapping loops on a surface with a period across them
// too (a torus cut along two of its circles) is laid out with its loops as
// far apart across as their stored pcurves are, where that is more than half
// a period: the second loop's nearest copy, which the layout takes, lies on
// the wrong side of the first for every band that wide. The stored levels
// survive a face's reversal and the model's text alike. Loops stored less
// than half a period apart are laid out that near too: the layout may take
// the first loop a period away from its stored level, and then the second
// loop's laid copy, a period off its stored one, stood for the rest of the
// period (the outer band of a torus that a sphere cuts through its tube
// twice was probed on the inner band and dropped).
// Loops stored a whole period apart (a band opened along one ring) may round
// to a hair more.
constexpr double kBandLevelShare = 1e-9;
// Within this share of a period of half a period apart, the loops' copies are
// too near a tie for their distance to pick one.
constexpr double kHalfBandShare = 1e-6;

void stack_band_loops(DomainLoop& pieces, std::size_t second, ParameterAxis axis, const DomainPeriods& periods) {
    const bool along_u = axis == ParameterAxis::U;
    const bool periodic = along_u ? periods.v_periodic : periods.u_periodic;
    const double period = along_u ? periods.v_period : periods.u_period;
    if (!periodic || !(period > 0.0 && std::isfinite(period)) || second == 0 || second >= pieces.size()) return;
    // The mean level across of a run of pieces, stored or as laid out.
    const auto level_of = [&](std::size_t from, std::size_t to, bool laid) {
        double level = 0.0;
        for (std::size_t i = from; i < to; ++i) {
            const Point2 m = laid ? pieces[i].position(0.5) : pieces[i].pcurve.point_at_fraction(0.5);
            level += along_u ? m.y : m.x;
        }
        return level / static_cast<double>(to - from);
    };
    const double stored = level_of(second, pieces.size(), false) - level_of(0, second, false);
    const double laid = level_of(second, pieces.size(), true) - level_of(0, second, true);
    double whole = 0.0;
    if (std::fabs(std::fabs(stored) - period / 2.0) <= kHalfBandShare * period) {
        // A band of half a period (a torus cut by a plane through its centre)
        // has both copies of its second loop equally near, and the stored
        // levels may name either: the face lies on the left of its first
        // loop, which settles the side. Left of a loop running with u is
        // higher v; left of one running with v is lower u.
        double advance = 0.0;
        for (std::size_t i = 0; i < second; ++i) {
            const Vector2 d = pieces[i].end() - pieces[i].start();
            advance += along_u ? d.x : d.y;
        }
        if (advance == 0.0 || !std::isfinite(advance)) return;
        const bool higher = along_u ? advance > 0.0 : advance < 0.0;
        if (higher ? laid < 0.0 : laid > 0.0) whole = higher ? 1.0 : -1.0;
    } else {
        if (!(std::fabs(stored) <= period * (1.0 + kBandLevelShare))) return;
        whole = std::round((stored - laid) / period);
    }
    if (!std::isfinite(whole) || whole == 0.0) return;
    const Vector2 by = along_u ? Vector2{0.0, whole * period} : Vector2{whole * period, 0.0};
    for (std::size_t i = second; i < pieces.size(); ++i) {
        pieces[i].shift += by;
        // The first piece's lead-in is the first loop's end, which stays.
        if (i == second) continue;
        for (Point2& p : pieces[i].lead_in) p = p + by;
    }
}

// The share of the domain's diagonal below which no polygon tolerance goes.
constexpr double kToleranceFloor = 1e-4;
// ... nor above this share of the domain's narrower side.
constexpr double kNarrowShare = 1e-2;
// The subdivision depth of polygon edges: at most 2^20 segments a pcurve.
constexpr std::uint32_t kPolygonDepth = 20;

ParameterAxis cross_axis(ParameterAxis axis) { return axis == ParameterAxis::U ? ParameterAxis::V : ParameterAxis::U; }

double along_axis(Point2 p, ParameterAxis axis) { return axis == ParameterAxis::U ? p.x : p.y; }

// Whether the straight run from the start of piece k to the pole line meets
// the loop anywhere else (the loop spans one period along the axis, so the
// run is looked for one period either side too).
bool run_to_pole_crosses(const DomainLoop& pieces, std::size_t k, ParameterAxis axis, double pole, double period) {
    const ParameterAxis o = cross_axis(axis);
    const Point2 b = pieces[k].start();
    const double a = along_axis(b, axis), from = along_axis(b, o);
    const double lo = std::min(from, pole), hi = std::max(from, pole);
    constexpr int kSamples = 32;
    std::vector<Point2> ring;
    ring.reserve(pieces.size() * kSamples);
    for (const DomainPiece& piece : pieces) {
        for (int j = 0; j < kSamples; ++j) ring.push_back(piece.position(static_cast<double>(j) / kSamples));
    }
    const double near = 1e-9 * std::max(1.0, std::fabs(period));
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const Point2 p = ring[i], q = ring[(i + 1) % ring.size()];
        for (double m : {-1.0, 0.0, 1.0}) {
            const double x = a + m * period;
            const double p_a = along_axis(p, axis) - x, q_a = along_axis(q, axis) - x;
            if ((p_a > 0.0) == (q_a > 0.0) || p_a == q_a) continue;
            const double t = p_a / (p_a - q_a);
            const double y = along_axis(p, o) + t * (along_axis(q, o) - along_axis(p, o));
            if (y > lo + near && y < hi - near) return true;
        }
    }
    return false;
}

// Starts the chain at a piece whose straight run to the pole meets nothing
// else of the loop, when the first piece's does: a loop that wanders back
// along the axis would otherwise close across itself. The pieces moved to the
// end are laid a whole turn on.
void start_clear_of_the_loop(DomainLoop& pieces, ParameterAxis axis, double pole, double period) {
    if (pieces.size() < 2 || !(period > 0.0)) return;
    const Vector2 gap = pieces.back().end() - pieces.front().start();
    const double turn = along_axis(Point2{gap.x, gap.y}, axis);
    if (!(std::fabs(std::fabs(turn) - period) <= 1e-9 * period)) return;
    if (!run_to_pole_crosses(pieces, 0, axis, pole, period)) return;
    std::size_t k = 1;
    while (k < pieces.size() && run_to_pole_crosses(pieces, k, axis, pole, period)) ++k;
    if (k == pieces.size()) return;
    for (std::size_t i = 0; i < k; ++i) {
        pieces[i].shift += gap;
        for (Point2& p : pieces[i].lead_in) p = p + gap;
    }
    std::rotate(pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(k), pieces.end());
    // The piece that followed the old end now follows the old first piece.
    DomainPiece& moved = pieces[pieces.size() - k];
    const Point2 before = pieces[pieces.size() - k - 1].end();
    moved.lead_in.clear();
    if (moved.start() != before) moved.lead_in.push_back(before);
}

// Replaces the first piece's lead-in by the run from the chain's end straight
// to the pole line on the named side, along it, and back to the chain's start.
void close_at_pole(const Surface& surface, DomainLoop& pieces, ParameterAxis axis, ParameterSide side) {
    const ParameterAxis o = cross_axis(axis);
    const double c = along_axis(pieces.front().start(), o);
    std::optional<double> pole;
    for (double value : surface.singular_parameters(o == ParameterAxis::V)) {
        const bool beyond = side == ParameterSide::High ? value > c : value < c;
        if (!beyond) continue;
        if (!pole || std::fabs(value - c) < std::fabs(*pole - c)) pole = value;
    }
    if (!pole) return;
    const DomainPeriods periods = DomainPeriods::of(surface);
    if (periods.periodic(axis)) {
        start_clear_of_the_loop(pieces, axis, *pole, axis == ParameterAxis::U ? periods.u_period : periods.v_period);
    }
    const Point2 begin = pieces.front().start();
    const Point2 end = pieces.back().end();
    auto on_pole_line = [&](Point2 p) {
        (o == ParameterAxis::U ? p.x : p.y) = *pole;
        return p;
    };
    pieces.front().lead_in = {end, on_pole_line(end), on_pole_line(begin)};
}

// The box over five samples of every piece and every lead-in point of the
// loop, lower then upper; infinities where no value was met. A NaN never
// replaces a value already held.
LoopBox loop_box(const DomainLoop& loop) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    Point2 lo{kInf, kInf}, hi{-kInf, -kInf};
    auto take = [&](Point2 p) {
        if (p.x < lo.x) lo.x = p.x;
        if (p.y < lo.y) lo.y = p.y;
        if (p.x > hi.x) hi.x = p.x;
        if (p.y > hi.y) hi.y = p.y;
    };
    for (const DomainPiece& piece : loop) {
        for (double s : {0.0, 0.25, 0.5, 0.75, 1.0}) take(piece.position(s));
        for (Point2 p : piece.lead_in) take(p);
    }
    return {lo, hi};
}

// A box holding the pcurve (a line's two ends, a whole circle or ellipse, a
// NURBS curve's control points); nothing where it gives no finite one.
std::optional<LoopBox> pcurve_box(const TrimmedCurve2& c) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    Point2 lo{kInf, kInf}, hi{-kInf, -kInf};
    auto take = [&](Point2 p) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    };
    if (const auto* line = c.curve.get_if<Line2>()) {
        take(line->point_at(c.interval.start));
        take(line->point_at(c.interval.end));
    } else if (const auto* circle = c.curve.get_if<Circle2>()) {
        const double ru = circle->radius * std::hypot(circle->x_dir.x, circle->y_dir.x);
        const double rv = circle->radius * std::hypot(circle->x_dir.y, circle->y_dir.y);
        lo = {circle->center.x - ru, circle->center.y - rv};
        hi = {circle->center.x + ru, circle->center.y + rv};
    } else if (const auto* ellipse = c.curve.get_if<Ellipse2>()) {
        const double a = ellipse->major_radius, b = ellipse->minor_radius;
        const double ru = std::hypot(a * ellipse->x_dir.x, b * ellipse->y_dir.x);
        const double rv = std::hypot(a * ellipse->x_dir.y, b * ellipse->y_dir.y);
        lo = {ellipse->center.x - ru, ellipse->center.y - rv};
        hi = {ellipse->center.x + ru, ellipse->center.y + rv};
    } else if (const auto* nurbs = c.curve.get_if<NurbsCurve2>()) {
        for (const auto& h : nurbs->control_points) {
            if (!(h.w > 0.0) || !std::isfinite(h.w)) return std::nullopt;
            take({h.x / h.w, h.y / h.w});
        }
    }
    if (!(std::isfinite(lo.x) && std::isfinite(lo.y) && std::isfinite(hi.x) && std::isfinite(hi.y)))
        return std::nullopt;
    return LoopBox{lo, hi};
}

// The box holding the loop whole (DomainPolygon::loop_bounds).
std::optional<LoopBox> loop_bound(const DomainLoop& loop) {
    if (loop.empty()) return std::nullopt;
    constexpr double kInf = std::numeric_limits<double>::infinity();
    Point2 lo{kInf, kInf}, hi{-kInf, -kInf};
    auto take = [&](Point2 p) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    };
    for (const DomainPiece& piece : loop) {
        const std::optional<LoopBox> box = pcurve_box(piece.pcurve);
        if (!box) return std::nullopt;
        take({box->first.x + piece.shift.x, box->first.y + piece.shift.y});
        take({box->second.x + piece.shift.x, box->second.y + piece.shift.y});
        for (Point2 p : piece.lead_in) take(p);
    }
    if (!(std::isfinite(lo.x) && std::isfinite(lo.y) && std::isfinite(hi.x) && std::isfinite(hi.y)))
        return std::nullopt;
    return LoopBox{lo, hi};
}

// The box of every loop's box (a loop's box taken from `known` where it holds
// one); (0, 0) to (0, 0) when no finite u was met. Each loop's box is left in
// `boxes`. Minima and maxima are exact, so the box is the one the samples of
// all loops give together.
// The box of the piece's five samples as loop_box takes them, its lead-in
// left out.
LoopBox piece_samples_box(const DomainPiece& piece) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    Point2 lo{kInf, kInf}, hi{-kInf, -kInf};
    for (double s : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        const Point2 p = piece.position(s);
        if (p.x < lo.x) lo.x = p.x;
        if (p.y < lo.y) lo.y = p.y;
        if (p.x > hi.x) hi.x = p.x;
        if (p.y > hi.y) hi.y = p.y;
    }
    return {lo, hi};
}

// The enclosing loop's layout against an earlier one (KeptEnclosing): for
// each of its pieces, the earlier piece it took its edge curve from, over
// an equal pcurve and shift, or nothing.
struct EnclosingMatch {
    const KeptEnclosing* kept = nullptr;
    std::vector<std::optional<std::size_t>> earlier;
    // Whether the piece was moved whole out of the earlier one, lead-in and
    // all (that one's lead-in is then this piece's). Bytes, not bits: a
    // long loop sets one per piece at every layout.
    std::vector<char> whole;
};

// A box grown piece by piece in a loop's order: each side keeps the first
// least (greatest) value met, and a NaN is passed over.
struct GrowingBox {
    Point2 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    Point2 hi{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};

    void take(Point2 low, Point2 high) {
        if (low.x < lo.x) lo.x = low.x;
        if (low.y < lo.y) lo.y = low.y;
        if (high.x > hi.x) hi.x = high.x;
        if (high.y > hi.y) hi.y = high.y;
    }
};

// loop_box of the enclosing loop, each piece's samples' box taken from the
// earlier layout's record where the piece matches one there, and left in
// `record` where given. A strict minimum (maximum) kept piece by piece and
// then across pieces is the first least (greatest) value met in the loop's
// order, as loop_box keeps it; a NaN is passed over either way.
LoopBox enclosing_box(const DomainLoop& loop, const EnclosingMatch* match, EnclosingPieces* record) {
    const EnclosingPieces* earlier =
        match != nullptr && match->kept != nullptr && match->kept->polygon != nullptr ? match->kept->pieces : nullptr;
    if (earlier != nullptr && (match->kept->polygon->domain.loops.empty() ||
                               earlier->samples.size() != match->kept->polygon->domain.loops.front().size()))
        earlier = nullptr;
    GrowingBox grown;
    if (record != nullptr) {
        record->samples.clear();
        record->samples.reserve(loop.size());
    }
    for (std::size_t i = 0; i < loop.size(); ++i) {
        const DomainPiece& piece = loop[i];
        std::optional<std::size_t> at;
        if (match != nullptr && i < match->earlier.size()) at = match->earlier[i];
        LoopBox samples;
        if (at && earlier != nullptr && *at < earlier->samples.size()) {
            samples = earlier->samples[*at];
#ifndef NDEBUG
            const LoopBox fresh = piece_samples_box(piece);
            if (!(fresh.first == samples.first) || !(fresh.second == samples.second))
                fault("a kept piece's box should be the one its samples give");
#endif
        } else {
            samples = piece_samples_box(piece);
        }
        grown.take(samples.first, samples.second);
        for (Point2 p : piece.lead_in) grown.take(p, p);
        if (record != nullptr) record->samples.push_back(samples);
    }
#ifndef NDEBUG
    const LoopBox fresh = loop_box(loop);
    if (!(fresh.first == grown.lo) || !(fresh.second == grown.hi))
        fault("a loop's box piece by piece should be its samples' box");
#endif
    return {grown.lo, grown.hi};
}

void bound(UnwrappedFaceDomain& domain, std::span<const std::optional<LoopBox>> known, std::vector<LoopBox>& boxes,
           const EnclosingMatch* match = nullptr, EnclosingPieces* record = nullptr) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    Point2 lo{kInf, kInf}, hi{-kInf, -kInf};
    boxes.clear();
    boxes.reserve(domain.loops.size());
    for (std::size_t k = 0; k < domain.loops.size(); ++k) {
        const bool by_pieces = k == 0 && (match != nullptr || record != nullptr);
        const LoopBox box = k < known.size() && known[k] ? *known[k]
                            : by_pieces                  ? enclosing_box(domain.loops[k], match, record)
                                                         : loop_box(domain.loops[k]);
#ifndef NDEBUG
        if (k < known.size() && known[k]) {
            const LoopBox fresh = loop_box(domain.loops[k]);
            if (!(fresh.first == box.first) || !(fresh.second == box.second))
                fault("a known loop's box should be the one its samples give");
        }
#endif
        if (box.first.x < lo.x) lo.x = box.first.x;
        if (box.first.y < lo.y) lo.y = box.first.y;
        if (box.second.x > hi.x) hi.x = box.second.x;
        if (box.second.y > hi.y) hi.y = box.second.y;
        boxes.push_back(box);
    }
    if (!std::isfinite(lo.x)) lo = hi = Point2{0.0, 0.0};
    domain.min = lo;
    domain.max = hi;
}

// The domain of the face from loops already walked.
using LaidOutHole = absl::FunctionRef<KnownHole(const BoundaryCycle&, const LoopPcurves&)>;

KnownHole no_hole_laid_out(const BoundaryCycle&, const LoopPcurves&) { return {}; }

// The earlier enclosing loop's pieces looked up by dart, in the order the
// new layout mostly meets them: each lookup tries the piece after the last
// one found, then a few more, then a map of all of them.
class PieceReuse {
public:
    PieceReuse(const DomainLoop& earlier, DomainPolygon* movable, absl::FunctionRef<bool(Dart)> unchanged,
               EnclosingMatch& match)
        : earlier_(earlier),
          movable_(movable != nullptr && !movable->domain.loops.empty() &&
                           &movable->domain.loops.front() == &earlier
                       ? &movable->domain.loops.front()
                       : nullptr),
          unchanged_(unchanged),
          matched_(match.earlier),
          whole_(match.whole) {}

    // The earlier piece over the dart whose edge curve the layout may take
    // for the pcurve, if any.
    std::optional<std::size_t> find(Dart dart, const TrimmedCurve2& pcurve) {
        const std::optional<std::size_t> at = locate(dart);
        if (!at) return std::nullopt;
        const DomainPiece& piece = earlier_[*at];
        if (piece.shift != Vector2{0.0, 0.0} || !(piece.pcurve == pcurve) || !unchanged_(dart)) return std::nullopt;
        return at;
    }
    const DomainLoop& earlier() const { return earlier_; }
    std::vector<std::optional<std::size_t>>& matched() { return matched_; }
    std::vector<char>& whole() { return whole_; }
    // The earlier loop to move the found pieces' curves out of, where the
    // caller lets the layout do so.
    DomainLoop* movable() { return movable_; }

private:
    std::optional<std::size_t> locate(Dart dart) {
        constexpr std::size_t kWindow = 8;
        const std::size_t n = earlier_.size();
        // The piece after the last one found, as the window (or the map, a
        // loop's darts being distinct) finds it first.
        if (next_ < n && earlier_[next_].dart == dart) return next_++;
        if (!mapped_) {
            for (std::size_t step = 0; step < kWindow && step < n; ++step) {
                const std::size_t j = (next_ + step) % n;
                if (earlier_[j].dart == dart) {
                    next_ = j + 1;
                    return j;
                }
            }
            if (++misses_ <= kWindow) return std::nullopt;
            by_dart_.reserve(n);
            for (std::size_t j = 0; j < n; ++j) by_dart_.try_emplace(earlier_[j].dart, j);
            mapped_ = true;
        }
        const auto at = by_dart_.find(dart);
        if (at == by_dart_.end()) return std::nullopt;
        next_ = at->second + 1;
        return at->second;
    }

    const DomainLoop& earlier_;
    DomainLoop* movable_;
    absl::FunctionRef<bool(Dart)> unchanged_;
    std::vector<std::optional<std::size_t>>& matched_;
    std::vector<char>& whole_;
    absl::flat_hash_map<Dart, std::size_t> by_dart_;
    std::size_t next_ = 0;
    std::size_t misses_ = 0;
    bool mapped_ = false;
};

// Whether two shifts are the same bits: adding a zero of the other sign
// could change the sign of a zero coordinate.
bool same_bits(Vector2 a, Vector2 b) {
    return std::bit_cast<std::uint64_t>(a.x) == std::bit_cast<std::uint64_t>(b.x) &&
           std::bit_cast<std::uint64_t>(a.y) == std::bit_cast<std::uint64_t>(b.y);
}

// unwrap_loop of an outer loop of a face on a surface with no period and no
// pole (no seam, no shift, no pole to jump), each dart's edge curve taken
// from the earlier piece over it where `reuse` finds one, read from the
// model otherwise. The loop's pcurves are `pcurves`, which `own` (where
// given) holds for the layout to move out of. The earlier piece (or nothing)
// of each piece appended is left in reuse.matched(); a piece moved out of
// the earlier loop leaves there only its dart, shift and lead-in.
std::expected<void, MissingPcurve> unwrap_plain_outer(const Face& face, const BoundaryCycle& loop,
                                                      const LoopPcurves& pcurves, LoopPcurves* own, PieceReuse& reuse,
                                                      DomainLoop& pieces, const Vector2& shift) {
    if (pcurves.size() != loop.darts.size()) fault("a loop's pcurves are one per dart");
    const Model& model = *face.model;
    pieces.reserve(pieces.size() + loop.darts.size());
    std::vector<std::optional<std::size_t>>& matched = reuse.matched();
    std::vector<char>& whole = reuse.whole();
    matched.reserve(matched.size() + loop.darts.size());
    // One flag per piece from here on, as `matched` has one entry.
    whole.resize(matched.size(), 0);
    whole.reserve(matched.capacity());
    DomainLoop* const movable = reuse.movable();
    // The earlier pieces, made that loop's own once here rather than at
    // every access.
    DomainPiece* const earlier_pieces = movable != nullptr ? movable->data() : nullptr;
    // Where the piece before was moved from the earlier piece before this
    // one, both pieces are the earlier ones' very pcurves and shifts, so the
    // lead-in the earlier layout gave this piece is the one it would get now:
    // the whole piece is moved over. The first earlier piece is left out, as
    // its lead-in closed the earlier loop.
    std::optional<std::size_t> moved_last;
    for (std::size_t k = 0; k < loop.darts.size(); ++k) {
        const Dart x = loop.darts[k];
        const std::optional<TrimmedCurve2>& pcurve = pcurves[k];
        std::optional<std::size_t> at;
        if (pcurve) at = reuse.find(x, *pcurve);
        const std::optional<std::size_t> after = moved_last;
        moved_last.reset();
        if (at && earlier_pieces != nullptr && after && *at > 0 && *after == *at - 1 && !pieces.empty() &&
            same_bits(shift, earlier_pieces[*at].shift) && same_bits(shift, earlier_pieces[*at - 1].shift)) {
            DomainPiece& before = earlier_pieces[*at];
#ifndef NDEBUG
            {
                const auto key = model.edge_key_of_cell(model.topology().cell_representative(x, Dim::One));
                if (!key) fault("a face's boundary dart names the edge it runs along");
                const TrimmedCurve fresh = model.edge_trimmed_curve(*key, x);
                if (fresh == fresh && !(fresh == before.edge_curve))
                    fault("a kept piece's edge curve should be the one its edge gives");
                if (!(before.pcurve == *pcurve)) fault("a kept piece's pcurve should be the loop's own");
                std::vector<Point2> lead_in;
                const Point2 end = std::as_const(pieces).back().end();
                if (before.pcurve.point_at_fraction(0.0) + shift != end) lead_in.push_back(end);
                if (!(lead_in == before.lead_in)) fault("a moved piece's lead-in should be the one its place gives");
            }
#endif
            pieces.emplace_back(std::move(before));
            matched.push_back(at);
            whole.push_back(1);
            moved_last = at;
            continue;
        }
        std::optional<TrimmedCurve> edge_curve;
        std::optional<TrimmedCurve2> own_pcurve;
        if (at) {
            if (earlier_pieces != nullptr) {
                DomainPiece& before = earlier_pieces[*at];
                edge_curve = std::move(before.edge_curve);
                own_pcurve = std::move(before.pcurve);
            } else {
                edge_curve = reuse.earlier()[*at].edge_curve;
            }
#ifndef NDEBUG
            const auto key = model.edge_key_of_cell(model.topology().cell_representative(x, Dim::One));
            if (!key) fault("a face's boundary dart names the edge it runs along");
            // A curve holding a NaN is unequal even to itself and proves nothing.
            const TrimmedCurve fresh = model.edge_trimmed_curve(*key, x);
            if (fresh == fresh && !(fresh == *edge_curve))
                fault("a kept piece's edge curve should be the one its edge gives");
            if (own_pcurve && !(*own_pcurve == *pcurve)) fault("a kept piece's pcurve should be the loop's own");
#endif
        } else {
            const auto key = model.edge_key_of_cell(model.topology().cell_representative(x, Dim::One));
            if (!key) fault("a face's boundary dart names the edge it runs along");
            if (!pcurve) return std::unexpected(MissingPcurve{face.key, *key});
            edge_curve = model.edge_trimmed_curve(*key, x);
        }
        if (!own_pcurve) {
            if (own != nullptr)
                own_pcurve = std::move((*own)[k]);
            else
                own_pcurve = pcurve;
        }
        std::vector<Point2> lead_in;
        if (!pieces.empty()) {
            const Point2 end = std::as_const(pieces).back().end();
            const Point2 begin = own_pcurve->point_at_fraction(0.0);
            if (begin + shift != end) lead_in.push_back(end);
        }
        // Moved pcurves are the earlier piece's own bits.
        const bool moved = at && earlier_pieces != nullptr;
        pieces.emplace_back(*std::move(edge_curve), std::move(lead_in), *std::move(own_pcurve), x, shift);
        matched.push_back(at);
        whole.push_back(0);
        if (moved) moved_last = at;
    }
    return {};
}

// `read` holds each loop's pcurves where the caller has read them already
// (loop_pcurves, one list per loop), else nothing. Each loop's box is left in
// `boxes`; where `bounds` is given, the whole box of each hole taken as laid
// out that came with one is left there, at the loop's place in the domain.
std::expected<UnwrappedFaceDomain, MissingPcurve> domain_of_loops(const Face& face,
                                                                  std::span<const BoundaryCycle> loops,
                                                                  std::vector<LoopBox>& boxes,
                                                                  LaidOutHole laid_out = no_hole_laid_out,
                                                                  std::span<const LoopPcurves> read = {},
                                                                  std::vector<std::optional<std::optional<LoopBox>>>*
                                                                      bounds = nullptr,
                                                                  const KeptEnclosing* kept = nullptr,
                                                                  EnclosingPieces* record = nullptr,
                                                                  EnclosingMatch* match = nullptr) {
    const Surface& surface = face.attr().surface;
    const DomainPeriods periods = DomainPeriods::of(surface);
    // Without a period or a pole a hole's layout reads only its own darts,
    // pcurves and edges: no seam moves it and no pole closes it.
    const bool plain = !periods.u_periodic && !periods.v_periodic && surface.singular_parameters(true).empty() &&
                       surface.singular_parameters(false).empty();

    // Each loop's pcurves are read once, for the seam and the layout alike:
    // a layout takes its own, a copy of those the caller read.
    if (!read.empty() && read.size() != loops.size()) fault("a face's loop pcurves are one list per loop");
    std::vector<LoopPcurves> own;
    if (read.empty()) {
        own.reserve(loops.size());
        for (const BoundaryCycle& loop : loops) own.push_back(loop_pcurves(face, loop));
    }
    const std::span<const LoopPcurves> pcurves = read.empty() ? std::span<const LoopPcurves>(own) : read;
    auto taken = [&](std::size_t k) -> LoopPcurves {
        if (read.empty()) return std::move(own[k]);
        return read[k];
    };

    std::vector<DomainLoop> holes;
    // The box of each loop of the domain, the enclosing one first, where a
    // hole taken as laid out comes with its own.
    std::vector<std::optional<LoopBox>> known_boxes(1);
    if (bounds != nullptr) {
        bounds->reserve(loops.size() + 1);
        bounds->assign(1, std::nullopt);
    }
    for (std::size_t k = 0; k < loops.size(); ++k) {
        const BoundaryCycle& loop = loops[k];
        if (!loop.role.is(LoopRole::Kind::Inner)) continue;
        DomainLoop& hole = holes.emplace_back();
        known_boxes.emplace_back();
        if (bounds != nullptr) bounds->emplace_back();
        if (plain) {
            if (const KnownHole known = laid_out(loop, pcurves[k]); known.loop != nullptr) {
                hole = *known.loop;
                known_boxes.back() = known.box;
                if (bounds != nullptr) bounds->back() = known.bound;
                continue;
            }
        }
        Vector2 shift;
        // The seam reads no hole's pcurves: they are laid out already.
        if (auto unwrapped = unwrap_loop(face, loop, taken(k), periods, std::nullopt, hole, shift);
            !unwrapped) {
            return std::unexpected(unwrapped.error());
        }
        close_loop_across_pole(surface, hole, periods);
        bridge_loop_gap(hole);
    }

    const std::optional<SeamLine> seam = choose_seam(loops, pcurves, holes, periods);

    DomainLoop enclosing;
    std::size_t enclosing_edges = 0;
    for (const BoundaryCycle& loop : loops) {
        if (!loop.role.is(LoopRole::Kind::Inner)) enclosing_edges += loop.darts.size();
    }
    enclosing.reserve(enclosing_edges);
    Vector2 shift;
    std::optional<std::pair<ParameterAxis, ParameterSide>> capping;
    // An outer loop of a plain face takes what it can of the earlier layout's
    // enclosing loop, where the caller kept one laid out on a plain surface.
    std::optional<PieceReuse> reuse;
    if (plain && kept != nullptr && kept->polygon != nullptr && match != nullptr &&
        !kept->polygon->domain.u_period && !kept->polygon->domain.v_period &&
        !kept->polygon->domain.loops.empty())
        reuse.emplace(kept->polygon->domain.loops.front(), kept->movable, kept->unchanged, *match);
    // Where each wrapping loop's pieces start in the enclosing loop.
    std::vector<std::pair<std::size_t, LoopRole>> wrapping_starts;
    for (std::size_t k = 0; k < loops.size(); ++k) {
        const BoundaryCycle& loop = loops[k];
        std::optional<SeamLine> loop_seam;
        switch (loop.role.kind) {
            case LoopRole::Kind::Inner: continue;
            case LoopRole::Kind::Outer: break;
            case LoopRole::Kind::Wrapping:
                loop_seam = seam;
                if (seam && seam->other_start && seam->other_start->first == k) loop_seam->value = seam->other_start->second;
                wrapping_starts.emplace_back(enclosing.size(), loop.role);
                break;
            case LoopRole::Kind::Capping: capping.emplace(loop.role.axis, loop.role.side); break;
        }
        if (reuse && loop.role.is(LoopRole::Kind::Outer)) {
            LoopPcurves* const own_pcurves = read.empty() ? &own[k] : nullptr;
            if (auto unwrapped = unwrap_plain_outer(face, loop, pcurves[k], own_pcurves, *reuse, enclosing, shift);
                !unwrapped)
                return std::unexpected(unwrapped.error());
            continue;
        }
        if (auto unwrapped = unwrap_loop(face, loop, taken(k), periods, loop_seam, enclosing, shift);
            !unwrapped) {
            return std::unexpected(unwrapped.error());
        }
        if (reuse) reuse->matched().resize(enclosing.size());
    }
    if (wrapping_starts.size() == 2 && wrapping_starts[0].first == 0 &&
        wrapping_starts[0].second.axis == wrapping_starts[1].second.axis)
        stack_band_loops(enclosing, wrapping_starts[1].first, wrapping_starts[0].second.axis, periods);
    if (!capping) {
        close_loop_across_pole(surface, enclosing, periods);
        bridge_loop_gap(enclosing);
    } else if (!enclosing.empty()) {
        close_at_pole(surface, enclosing, capping->first, capping->second);
    }

    UnwrappedFaceDomain domain;
    domain.loops.reserve(1 + holes.size());
    domain.loops.push_back(std::move(enclosing));
    for (DomainLoop& hole : holes) domain.loops.push_back(std::move(hole));
    if (plain && (match != nullptr || record != nullptr)) {
        if (match != nullptr) match->earlier.resize(domain.loops.front().size());
        bound(domain, known_boxes, boxes, match, record);
    } else {
        if (record != nullptr) *record = {};
        bound(domain, known_boxes, boxes);
    }
    if (periods.u_periodic) {
        domain.u_period = periods.u_period;
        domain.u_origin = domain.min.x;
    }
    if (periods.v_periodic) {
        domain.v_period = periods.v_period;
        domain.v_origin = domain.min.y;
    }
    return domain;
}

// flatten_boundary_polyline of the enclosing loop, a piece matched with an
// earlier one over an equal pcurve and shift taking that piece's stretch of
// the earlier polyline where it was flattened at the same tolerance (its
// points are its pcurve's, shifted); one past each piece's last point is
// left in `ends`.
std::vector<Point2> flatten_enclosing(const DomainLoop& loop, double tolerance, const EnclosingMatch& match,
                                      std::vector<std::size_t>& ends) {
    const KeptEnclosing* kept = match.kept;
    const DomainLoop* before = nullptr;
    const std::vector<Point2>* line = nullptr;
    std::span<const std::size_t> before_ends;
    if (kept != nullptr && kept->polygon != nullptr && kept->pieces != nullptr && kept->polygon->tolerance == tolerance &&
        !kept->polygon->domain.loops.empty() && !kept->polygon->polylines.empty()) {
        before = &kept->polygon->domain.loops.front();
        line = &kept->polygon->polylines.front();
        before_ends = kept->pieces->ends;
        if (before_ends.size() != before->size() || before_ends.empty() || before_ends.back() != line->size())
            before = nullptr;
    }
    std::vector<Point2> points;
    ends.clear();
    ends.reserve(loop.size());
    for (std::size_t i = 0; i < loop.size(); ++i) {
        const DomainPiece& piece = loop[i];
        points.insert(points.end(), piece.lead_in.begin(), piece.lead_in.end());
        const std::optional<std::size_t> at = i < match.earlier.size() ? match.earlier[i] : std::nullopt;
        if (before != nullptr && at && *at < before->size()) {
            // A piece moved whole took the earlier piece's lead-in with it.
            const bool moved = i < match.whole.size() && match.whole[i];
            const std::size_t from =
                (*at == 0 ? 0 : before_ends[*at - 1]) + (moved ? piece.lead_in.size() : (*before)[*at].lead_in.size());
            const std::size_t to = before_ends[*at];
            if (from <= to) {
                points.insert(points.end(), line->begin() + static_cast<std::ptrdiff_t>(from),
                              line->begin() + static_cast<std::ptrdiff_t>(to));
                ends.push_back(points.size());
                continue;
            }
        }
        const std::uint64_t n = piece.pcurve.polyline_segment_count(tolerance, kPolygonDepth);
        const std::vector<Point2> samples = piece.pcurve.polyline_points(n);
        for (std::uint64_t j = 0; j < n; ++j) points.push_back(samples[j] + piece.shift);
        ends.push_back(points.size());
    }
#ifndef NDEBUG
    // Points holding a NaN are unequal even to themselves and prove nothing.
    if (points == points && points != flatten_boundary_polyline(loop, tolerance, kPolygonDepth))
        fault("a loop flattened piece by piece should be the loop's polyline");
#endif
    return points;
}

// The tolerance a polygon of the domain is flattened within, asked for
// `tolerance`.
double polygon_tolerance(const UnwrappedFaceDomain& domain, double tolerance) {
    double diagonal = (domain.max - domain.min).length();
    if (!std::isfinite(diagonal)) diagonal = 0.0;
    // A band whose (u, v) mixes an angle with a length can be far narrower
    // along one axis than its diagonal: there the floor is a hundredth of the
    // narrow side, so that the polygon stays finer than the band is wide.
    const double narrow = std::min(domain.max.x - domain.min.x, domain.max.y - domain.min.y);
    double floor = kToleranceFloor * diagonal;
    if (std::isfinite(narrow) && narrow > 0.0) floor = std::min(floor, kNarrowShare * narrow);
    return diagonal > 0.0 ? std::max(tolerance, floor) : tolerance;
}

// The piece as flatten_boundary_polyline flattens it, lead-in first.
void append_flattened(const DomainPiece& piece, double tolerance, std::vector<Point2>& points) {
    points.insert(points.end(), piece.lead_in.begin(), piece.lead_in.end());
    const std::uint64_t n = piece.pcurve.polyline_segment_count(tolerance, kPolygonDepth);
    const std::vector<Point2> samples = piece.pcurve.polyline_points(n);
    for (std::uint64_t j = 0; j < n; ++j) points.push_back(samples[j] + piece.shift);
}

#ifndef NDEBUG
// Two pcurves compared as TrimmedCurve2's == compares them, a line with a
// line straight: the variant's comparison goes through a table for each.
bool same_pcurve(const TrimmedCurve2& a, const TrimmedCurve2& b) {
    if (const Line2* la = std::get_if<Line2>(&a.curve.value)) {
        const Line2* lb = std::get_if<Line2>(&b.curve.value);
        return lb != nullptr && *la == *lb && a.interval == b.interval;
    }
    return a == b;
}
#endif

// The darts DartChanges listed as changed, asked of each piece of a long
// loop: a filter of hashed bits passes over most darts, and a dart it does
// not pass over is looked up among the few listed.
class ChangedDarts {
public:
    // A pair lists a few dozen darts: they are searched one by one where
    // the filter passes one, and sorted only where many.
    explicit ChangedDarts(std::span<const Dart> changed) : darts_(changed.begin(), changed.end()) {
        sorted_ = darts_.size() > kUnsorted;
        if (sorted_) std::sort(darts_.begin(), darts_.end());
        for (Dart d : darts_) bits_[slot(d) / 64] |= std::uint64_t{1} << (slot(d) % 64);
    }
    bool contains(Dart d) const {
        if ((bits_[slot(d) / 64] & (std::uint64_t{1} << (slot(d) % 64))) == 0) return false;
        if (sorted_) return std::binary_search(darts_.begin(), darts_.end(), d);
        return std::find(darts_.begin(), darts_.end(), d) != darts_.end();
    }

private:
    static constexpr std::size_t kUnsorted = 64;
    static std::size_t slot(Dart d) { return static_cast<std::size_t>((d.index() * 0x9E3779B97F4A7C15ull) >> 52); }
    std::vector<Dart> darts_;
    bool sorted_ = false;
    std::array<std::uint64_t, 64> bits_{};
};

// The fewest pieces an enclosing loop has for its polygon to be spliced:
// a short loop is laid out whole as cheaply.
constexpr std::size_t kSplicedPieces = 16;

}  // namespace

std::optional<LoopBox> whole_loop_box(const DomainLoop& loop) { return loop_bound(loop); }

std::expected<UnwrappedFaceDomain, MissingPcurve> UnwrappedFaceDomain::of_face(const Face& face) {
    face.attr();
    const std::vector<BoundaryCycle> loops = face.loops();
    std::vector<LoopBox> boxes;
    return domain_of_loops(face, loops, boxes);
}

std::expected<UnwrappedFaceDomain, MissingPcurve> UnwrappedFaceDomain::of_face_loops(
    const Face& face, std::span<const BoundaryCycle> loops) {
    face.attr();
    std::vector<LoopBox> boxes;
    return domain_of_loops(face, loops, boxes);
}

std::expected<DomainPolygon, MissingPcurve> UnwrappedFaceDomain::polygon(const Face& face, double tolerance) {
    face.attr();
    // One walk of the loops serves the domain and the test for a face of holes.
    const std::vector<BoundaryCycle> loops = face.loops();
    return polygon_of_loops(face, loops, tolerance);
}

std::expected<DomainPolygon, MissingPcurve> UnwrappedFaceDomain::polygon_of_loops(const Face& face,
                                                                                 std::span<const BoundaryCycle> loops,
                                                                                 double tolerance) {
    return polygon_of_loops(face, loops, tolerance, [](const DomainLoop&, double) { return true; });
}

std::expected<DomainPolygon, MissingPcurve> UnwrappedFaceDomain::polygon_of_loops(
    const Face& face, std::span<const BoundaryCycle> loops, double tolerance,
    absl::FunctionRef<bool(const DomainLoop&, double)> flattened) {
    return polygon_of_loops_with_holes(face, loops, tolerance, flattened, no_hole_laid_out);
}

std::expected<DomainPolygon, MissingPcurve> polygon_of_loops_with_holes(
    const Face& face, std::span<const BoundaryCycle> loops, double tolerance,
    absl::FunctionRef<bool(const DomainLoop&, double)> flattened,
    absl::FunctionRef<KnownHole(const BoundaryCycle&, const LoopPcurves&)> laid_out,
    std::span<const LoopPcurves> pcurves, const KeptEnclosing* kept, EnclosingPieces* record) {
    face.attr();
    std::vector<LoopBox> boxes;
    std::vector<std::optional<std::optional<LoopBox>>> known_bounds;
    EnclosingMatch match{kept, {}, {}};
    EnclosingMatch* const matching = kept != nullptr || record != nullptr ? &match : nullptr;
    auto domain = domain_of_loops(face, loops, boxes, laid_out, pcurves, &known_bounds, kept, record, matching);
    if (!domain) return std::unexpected(domain.error());

    const double used = polygon_tolerance(*domain, tolerance);

    DomainPolygon polygon;
    polygon.polylines.reserve(domain->loops.size());
    // A plain face's enclosing loop is flattened piece by piece where its
    // pieces are recorded (match holds one entry per piece then).
    const bool by_pieces = record != nullptr && !domain->loops.empty() && !domain->loops.front().empty() &&
                           match.earlier.size() == domain->loops.front().size();
    if (record != nullptr) {
        record->ends.clear();
        record->taken = static_cast<std::size_t>(std::count_if(
            match.earlier.begin(), match.earlier.end(), [](const auto& at) { return at.has_value(); }));
        record->earlier = match.earlier;
    }
    for (std::size_t k = 0; k < domain->loops.size(); ++k) {
        const DomainLoop& loop = domain->loops[k];
        if (!flattened(loop, used)) {
            polygon.polylines.emplace_back();
        } else if (k == 0 && by_pieces) {
            polygon.polylines.push_back(flatten_enclosing(loop, used, match, record->ends));
        } else {
            polygon.polylines.push_back(flatten_boundary_polyline(loop, used, kPolygonDepth));
        }
    }
    const bool only_holes = std::all_of(loops.begin(), loops.end(),
                                        [](const BoundaryCycle& l) { return l.role.is(LoopRole::Kind::Inner); });
    if (only_holes) {
        const SurfaceDomain box = face.attr().surface.domain();
        polygon.surface_box.emplace(Point2{std::min(box.u_min, box.u_max), std::min(box.v_min, box.v_max)},
                                    Point2{std::max(box.u_min, box.u_max), std::max(box.v_min, box.v_max)});
    }
    polygon.domain = *std::move(domain);
    polygon.loop_boxes = std::move(boxes);
    // Without holes there is no loop to pass over.
    const std::size_t boxed_loops = polygon.domain.loops.size() > 1 ? polygon.domain.loops.size() : 0;
    polygon.loop_bounds.reserve(boxed_loops);
    for (std::size_t k = 0; k < boxed_loops; ++k) {
        if (k < known_bounds.size() && known_bounds[k]) {
#ifndef NDEBUG
            if (loop_bound(polygon.domain.loops[k]) != *known_bounds[k])
                fault("a known loop's whole box should be the one its pieces give");
#endif
            polygon.loop_bounds.push_back(*known_bounds[k]);
        } else {
            polygon.loop_bounds.push_back(loop_bound(polygon.domain.loops[k]));
        }
    }
    polygon.requested_tolerance = tolerance;
    polygon.tolerance = used;
    return polygon;
}

std::optional<DomainPolygon> polygon_splicing_enclosing(const Face& face, const BoundaryCycle& loop,
                                                        const LoopPcurves& pcurves, double tolerance,
                                                        DomainPolygon& earlier, const EnclosingPieces& earlier_pieces,
                                                        std::span<const Dart> changed, EnclosingPieces& record) {
    if (!loop.role.is(LoopRole::Kind::Outer) || pcurves.size() != loop.darts.size()) return std::nullopt;
    const Surface& surface = face.attr().surface;
    const DomainPeriods periods = DomainPeriods::of(surface);
    if (periods.u_periodic || periods.v_periodic || !surface.singular_parameters(true).empty() ||
        !surface.singular_parameters(false).empty())
        return std::nullopt;
    if (earlier.domain.loops.size() != 1 || earlier.domain.u_period || earlier.domain.v_period ||
        earlier.polylines.size() != 1 || earlier.loop_boxes.size() != 1 || !earlier.loop_bounds.empty() ||
        earlier.surface_box)
        return std::nullopt;
    const DomainLoop& before = std::as_const(earlier.domain.loops.front());
    const std::size_t n = before.size(), m = loop.darts.size();
    if (n < kSplicedPieces || m < 2 || earlier_pieces.samples.size() != n) return std::nullopt;

    // The runs kept: pieces of the earlier loop, in its order from some
    // piece on (round its end), over the same darts, unshifted, none of whose
    // darts changed. Such a piece's edge curve is the one its edge gives,
    // and its samples are those its pcurve gives. The loop may begin
    // elsewhere than the earlier one did (at a new piece), so each run is
    // found from the first of the next few darts that the earlier loop
    // holds.
    const ChangedDarts changes(changed);
    const Vector2 shift{};
    // A dart whose edge has not changed keeps the pcurve the face stores for
    // it (the kept pcurve lists move such pcurves over unread), so the
    // earlier piece's pcurve is compared only in a Debug build.
    auto keeps = [&](std::size_t old_at, std::size_t new_at) {
        const DomainPiece& piece = before[old_at];
        const std::optional<TrimmedCurve2>& pcurve = pcurves[new_at];
        if (piece.dart != loop.darts[new_at] || !pcurve || !same_bits(piece.shift, shift) ||
            changes.contains(piece.dart))
            return false;
#ifndef NDEBUG
        if (piece.pcurve == piece.pcurve && !same_pcurve(piece.pcurve, *pcurve))
            fault("an unchanged dart's piece should hold the pcurve the face stores for it");
#endif
        return true;
    };
    // Each run found among the next few darts the earlier loop holds, and
    // drawn out while its pieces are kept; a few runs at most (a new piece
    // at the loop's start, a notch in its middle).
    constexpr std::size_t kLooked = 8;
    constexpr std::size_t kMostRuns = 3;
    std::vector<std::size_t> source(m, n);  // each piece's earlier one, or n where laid out
    std::size_t length = 0;
    // A loop runs over each dart once, so a dart is found at one place of
    // the earlier loop at most: a filter of its darts passes over most new
    // ones, and the place of one it holds is searched from where the last
    // run ended (the next run mostly starts a few pieces on).
    std::array<std::uint64_t, 64> held{};
    auto slot = [](Dart d) { return static_cast<std::size_t>((d.index() * 0x9E3779B97F4A7C15ull) >> 52); };
    for (std::size_t i = 0; i < n; ++i) held[slot(before[i].dart) / 64] |= std::uint64_t{1} << (slot(before[i].dart) % 64);
    auto place_of = [&](Dart d, std::size_t hint) {
        if ((held[slot(d) / 64] & (std::uint64_t{1} << (slot(d) % 64))) == 0) return n;
        for (std::size_t i = hint; i < n; ++i)
            if (before[i].dart == d) return i;
        for (std::size_t i = 0; i < hint; ++i)
            if (before[i].dart == d) return i;
        return n;
    };
    std::size_t hint = 0;
    for (std::size_t pos = 0, runs = 0; pos < m && runs < kMostRuns; ++runs) {
        const std::size_t looked = std::min(kLooked, m - pos);
        const Dart* const wanted = loop.darts.data() + pos;
        std::size_t at = 0, from = n;
        for (; at < looked; ++at)
            if ((from = place_of(wanted[at], hint)) != n) break;
        if (at == looked) break;
        const std::size_t start = pos + at;
        std::size_t run = 0;
        while (start + run < m && length + run < n && keeps((from + run) % n, start + run)) {
            source[start + run] = (from + run) % n;
            ++run;
        }
        length += run;
        hint = (from + run) % n;
        pos = start + std::max<std::size_t>(run, 1);
    }
    // Most of the loop is kept, or the splice saves little.
    if (2 * length < m) return std::nullopt;

    // Each piece's lead-in is the end of the piece before it (the last one
    // for the first) where the two do not meet, as unwrap_plain_outer and
    // bridge_loop_gap make it. A kept piece whose lead-in would change is
    // laid out afresh; so is every piece outside the runs.
    auto lead_in_after = [&](Point2 end, Point2 start) {
        std::vector<Point2> lead_in;
        if (start != end) lead_in.push_back(end);
        return lead_in;
    };
    const Model& model = *face.model;
    std::vector<std::optional<DomainPiece>> laid(m);
    auto lay = [&](std::size_t k) -> bool {
        const Dart x = loop.darts[k];
        const std::optional<TrimmedCurve2>& pcurve = pcurves[k];
        const auto key = model.edge_key_of_cell(model.topology().cell_representative(x, Dim::One));
        if (!key) fault("a face's boundary dart names the edge it runs along");
        // The layout proper reports the missing pcurve.
        if (!pcurve) return false;
        laid[k].emplace(model.edge_trimmed_curve(*key, x), std::vector<Point2>{}, *pcurve, x, shift);
        source[k] = n;
        return true;
    };
    for (std::size_t k = 0; k < m; ++k)
        if (source[k] == n && !lay(k)) return std::nullopt;
    auto piece_at = [&](std::size_t k) -> const DomainPiece& { return laid[k] ? *laid[k] : before[source[k]]; };
    // A kept piece after another than before it in the earlier loop.
    for (std::size_t k = 0; k < m; ++k) {
        if (laid[k]) continue;
        const std::size_t p = k == 0 ? m - 1 : k - 1;
        if (!laid[p] && source[p] == (source[k] + n - 1) % n) continue;
        if (lead_in_after(piece_at(p).end(), before[source[k]].start()) == before[source[k]].lead_in) continue;
        if (!lay(k)) return std::nullopt;
        --length;
    }
    if (2 * length < m) return std::nullopt;
    auto earlier_of = [&](std::size_t k) { return source[k]; };
    // The lead-ins of the pieces laid out, in order.
    for (std::size_t k = 0; k < m; ++k) {
        if (!laid[k]) continue;
        const DomainPiece& prev = piece_at(k == 0 ? m - 1 : k - 1);
        laid[k]->lead_in = lead_in_after(prev.end(), laid[k]->start());
    }

    // The samples' boxes and the earlier pieces, the kept ones moved along.
    record = {};
    record.samples.resize(m);
    record.earlier.resize(m);
    for (std::size_t k = 0; k < m; ++k) {
        if (laid[k]) {
            record.samples[k] = piece_samples_box(*laid[k]);
        } else {
            record.samples[k] = earlier_pieces.samples[earlier_of(k)];
            record.earlier[k] = earlier_of(k);
        }
    }
    record.taken = length;

    // The pieces, the kept ones moved out of the earlier loop.
    DomainPolygon polygon;
    UnwrappedFaceDomain& domain = polygon.domain;
    {
        DomainPiece* const old_pieces = earlier.domain.loops.front().data();
        std::vector<DomainPiece> pieces;
        pieces.reserve(m);
        for (std::size_t k = 0; k < m; ++k)
            pieces.push_back(laid[k] ? *std::move(laid[k]) : std::move(old_pieces[earlier_of(k)]));
        domain.loops.emplace_back(std::move(pieces));
    }
    const DomainLoop& spliced = std::as_const(domain.loops.front());

    // The loop's box as enclosing_box takes it, piece by piece in order.
    GrowingBox grown;
    for (std::size_t i = 0; i < m; ++i) {
        grown.take(record.samples[i].first, record.samples[i].second);
        for (Point2 p : spliced[i].lead_in) grown.take(p, p);
    }
    polygon.loop_boxes.push_back({grown.lo, grown.hi});
    if (!std::isfinite(grown.lo.x)) grown.lo = grown.hi = Point2{0.0, 0.0};
    domain.min = grown.lo;
    domain.max = grown.hi;
    const double used = polygon_tolerance(domain, tolerance);

    // The polyline: at the earlier tolerance a kept piece's stretch is
    // copied, else every piece is flattened.
    const std::vector<Point2>& line = earlier.polylines.front();
    const std::vector<std::size_t>& ends = earlier_pieces.ends;
    const bool copied = used == earlier.tolerance && ends.size() == n && ends.back() == line.size();
    std::vector<Point2> points;
    points.reserve(copied ? line.size() + 8 * (m - length) : 0);
    record.ends.resize(m);
    for (std::size_t k = 0; k < m; ++k) {
        if (copied && !laid[k]) {
            // Runs of kept pieces in the earlier order are copied at once.
            const std::size_t e = earlier_of(k);
            std::size_t last = k;
            while (last + 1 < m && !laid[last + 1] && earlier_of(last + 1) == earlier_of(last) + 1) ++last;
            const std::size_t begin = e == 0 ? 0 : ends[e - 1];
            const std::size_t finish = ends[earlier_of(last)];
            const std::size_t offset = points.size();
            points.insert(points.end(), line.begin() + static_cast<std::ptrdiff_t>(begin),
                          line.begin() + static_cast<std::ptrdiff_t>(finish));
            for (std::size_t j = k; j <= last; ++j) record.ends[j] = offset + (ends[earlier_of(j)] - begin);
            k = last;
            continue;
        }
        append_flattened(spliced[k], used, points);
        record.ends[k] = points.size();
    }
    polygon.polylines.push_back(std::move(points));
    polygon.requested_tolerance = tolerance;
    polygon.tolerance = used;

#ifndef NDEBUG
    {
        // The same as a fresh layout of the loop.
        auto fresh = UnwrappedFaceDomain::polygon_of_loops(face, std::span<const BoundaryCycle>(&loop, 1), tolerance);
        if (!fresh) fault("a face whose enclosing loop was spliced should lay out afresh");
        // A polygon holding a NaN is unequal even to itself and proves nothing.
        if (fresh->domain == fresh->domain && fresh->polylines == fresh->polylines &&
            !(fresh->domain == polygon.domain && fresh->polylines == polygon.polylines &&
              fresh->loop_boxes == polygon.loop_boxes && fresh->loop_bounds == polygon.loop_bounds &&
              fresh->surface_box == polygon.surface_box && fresh->tolerance == polygon.tolerance &&
              fresh->requested_tolerance == polygon.requested_tolerance))
            fault("a face whose enclosing loop was spliced should be the one its fresh layout gives");
        std::vector<Point2> flat;
        for (std::size_t i = 0; i < m; ++i) {
            const LoopBox box = piece_samples_box(spliced[i]);
            if (box == box && !(box == record.samples[i])) fault("a spliced piece's box should be its samples' box");
            append_flattened(spliced[i], used, flat);
            if (record.ends[i] != flat.size()) fault("a spliced piece's polyline should end where it ends");
        }
    }
#endif
    return polygon;
}

std::vector<DomainPiece>& DomainLoop::own() {
    if (!pieces_) {
        pieces_ = std::make_shared<std::vector<DomainPiece>>();
    } else if (pieces_.use_count() > 1) {
        pieces_ = std::make_shared<std::vector<DomainPiece>>(*pieces_);
    } else {
        // The count fell to one by another owner's release: what that owner
        // did to the list happened before the changes made here.
        std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *pieces_;
}

DomainPiece* DomainLoop::erase(const DomainPiece* first, const DomainPiece* last) {
    const DomainPiece* const base = std::as_const(*this).begin();
    const std::ptrdiff_t from = first - base, to = last - base;
    if (from == to) return data() + from;
    std::vector<DomainPiece>& pieces = own();
    const auto at = pieces.erase(pieces.begin() + from, pieces.begin() + to);
    return pieces.data() + (at - pieces.begin());
}

DomainPiece* DomainLoop::insert(const DomainPiece* at, DomainPiece piece) {
    const std::ptrdiff_t k = at - std::as_const(*this).begin();
    std::vector<DomainPiece>& pieces = own();
    const auto placed = pieces.insert(pieces.begin() + k, std::move(piece));
    return pieces.data() + (placed - pieces.begin());
}

std::vector<Point2> flatten_boundary_polyline(std::span<const DomainPiece> pieces, double tolerance,
                                              std::uint32_t depth) {
    std::vector<Point2> points;
    for (const DomainPiece& piece : pieces) {
        points.insert(points.end(), piece.lead_in.begin(), piece.lead_in.end());
        // TrimmedCurve2::polyline's points without their fractions; the last
        // one is the next piece's start (or the loop's).
        const std::uint64_t n = piece.pcurve.polyline_segment_count(tolerance, depth);
        const std::vector<Point2> samples = piece.pcurve.polyline_points(n);
        for (std::uint64_t j = 0; j < n; ++j) points.push_back(samples[j] + piece.shift);
    }
    return points;
}

namespace {

// Whether two shifts are the same bits: a zero of the other sign added to a
// zero sample would change that sample's sign.
bool same_shift(Vector2 a, Vector2 b) {
    return std::bit_cast<std::uint64_t>(a.x) == std::bit_cast<std::uint64_t>(b.x) &&
           std::bit_cast<std::uint64_t>(a.y) == std::bit_cast<std::uint64_t>(b.y);
}

// The piece's samples at fractions j / n, j below n, plus its shift.
void append_piece_samples(const DomainPiece& piece, std::size_t samples, std::vector<Point2>& points) {
    // A line's point is made here as point_at_fraction makes it, the same
    // inline steps without the visit (a face bounded by many straight sides
    // samples each at every realisation).
    if (const Line2* line = std::get_if<Line2>(&piece.pcurve.curve.value)) {
        for (std::size_t j = 0; j < samples; ++j) {
            const double fraction = static_cast<double>(j) / static_cast<double>(samples);
            points.push_back(line->point_at(piece.pcurve.parameter_at_fraction(fraction)) + piece.shift);
#ifndef NDEBUG
            if (!(points.back() == piece.pcurve.point_at_fraction(fraction) + piece.shift) &&
                points.back() == points.back())
                fault("a line's sample should be the one point_at_fraction gives");
#endif
        }
        return;
    }
    for (std::size_t j = 0; j < samples; ++j) {
        const double fraction = static_cast<double>(j) / static_cast<double>(samples);
        points.push_back(piece.pcurve.point_at_fraction(fraction) + piece.shift);
    }
}

}  // namespace

std::vector<Point2> join_loop_polyline(std::span<const DomainPiece> pieces, std::size_t samples) {
    return join_loop_polyline(pieces, samples, nullptr);
}

std::vector<Point2> join_loop_polyline(std::span<const DomainPiece> pieces, std::size_t samples,
                                       KeptPieceSamples* kept) {
    // A loop of a few pieces is sampled at once: a face realised once (a
    // tool) would only fill entries no one reads.
    constexpr std::size_t kFewPieces = 16;
    if (pieces.size() < kFewPieces) kept = nullptr;
    std::vector<Point2> points;
    points.reserve(pieces.size() * (samples + 1));
    for (const DomainPiece& piece : pieces) {
        points.insert(points.end(), piece.lead_in.begin(), piece.lead_in.end());
        // TrimmedCurve2::sample_points less its last point, taken here one by
        // one: the realised area of a face walks its whole boundary, and a
        // list of samples a piece, and the end it drops, are not needed.
        // A line's samples cost less made than looked up.
        if (kept == nullptr || std::holds_alternative<Line2>(piece.pcurve.curve.value)) {
            append_piece_samples(piece, samples, points);
            continue;
        }
        auto [at, fresh] = kept->by_dart.try_emplace(piece.dart);
        KeptPieceSamples::Entry& entry = at->second;
        if (!fresh && entry.pcurve && entry.count == samples && same_shift(entry.shift, piece.shift) &&
            *entry.pcurve == piece.pcurve) {
#ifndef NDEBUG
            std::vector<Point2> made;
            append_piece_samples(piece, samples, made);
            for (std::size_t j = 0; j < made.size(); ++j)
                if (std::bit_cast<std::uint64_t>(made[j].x) != std::bit_cast<std::uint64_t>(entry.points[j].x) ||
                    std::bit_cast<std::uint64_t>(made[j].y) != std::bit_cast<std::uint64_t>(entry.points[j].y))
                    if (made[j] == made[j]) fault("a piece's kept samples should be those its pcurve gives");
#endif
            points.insert(points.end(), entry.points.begin(), entry.points.end());
            continue;
        }
        entry.points.clear();
        append_piece_samples(piece, samples, entry.points);
        entry.pcurve = piece.pcurve;
        entry.shift = piece.shift;
        entry.count = samples;
        points.insert(points.end(), entry.points.begin(), entry.points.end());
    }
    return points;
}

}  // namespace tolm
