// One loop laid out across periodic seams: whole-period shifts at each
// junction, the re-parameterisation of a single closed edge at the seam, the
// straight bridge over a remaining gap and the closure of a loop through a
// pole. Rounding stays in doubles, so a non-finite record gives non-finite
// points, never undefined behaviour.
#include <algorithm>
#include <cmath>
#include <tuple>

#include "tolm/base/fault.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/model/model.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face_domain.h"

namespace tolm {
namespace {

// Parameters that agree within this are the same point of the plane.
constexpr double kParameterTolerance = 1e-9;
// 1 − 1e-9: a fraction this close to 1 is the end.
constexpr double kFractionBelowOne = 0.999999999;

// The whole number nearest to x, halves away from zero.
double nearest_whole(double x) { return std::round(x); }

double axis_coordinate(Point2 p, ParameterAxis axis) { return axis == ParameterAxis::U ? p.x : p.y; }

// The offset of x from the seam value, wrapped into (−P/2, P/2].
double seam_offset(double x, const SeamLine& seam) {
    const double p = seam.period;
    double w = std::fmod(x - seam.value, p);
    if (w < 0.0) w += std::fabs(p);
    if (w > p / 2.0) w -= p;
    return w;
}

bool on_seam(Point2 point, const SeamLine& seam) {
    return std::fabs(seam_offset(axis_coordinate(point, seam.direction), seam)) <= kParameterTolerance;
}

// Moves both curves of a single closed edge to start where the pcurve meets
// the seam; leaves them as they are when the pcurve does not run once round
// the period, or when a NURBS curve would have to be cut.
void restart_at_seam(const Surface& surface, const SeamLine& seam, TrimmedCurve2& pcurve, TrimmedCurve& edge_curve) {
    const ParameterAxis d = seam.direction;
    const double period = seam.period;
    const double s0 = axis_coordinate(pcurve.point_at_fraction(0.0), d);
    const double s1 = axis_coordinate(pcurve.point_at_fraction(1.0), d);
    const double diff = s1 - s0;
    // Written as "unless within", so that a non-finite record is left alone.
    if (!(std::fabs(std::fabs(diff) - period) <= kParameterTolerance)) return;
    double along = (seam.value - s0) / diff;
    along -= std::floor(along);
    // A crossing a hair before the end is the start: the pcurve ends where it
    // began. Moving the interval by almost its whole length would instead run
    // a NURBS pcurve off its knot domain.
    if (along >= kFractionBelowOne) along = 0.0;
    const Point2 crossing = pcurve.point_at_fraction(along);
    const double e = (axis_coordinate(crossing, d) - seam.value) / period;
    if (!(std::fabs(e - nearest_whole(e)) * period <= kParameterTolerance)) return;

    const Point on_curve = surface.point_at(crossing.x, crossing.y);
    double t = edge_curve.curve.parameter_of(on_curve);
    const double origin = edge_curve.interval.start;
    const double span = edge_curve.interval.end - edge_curve.interval.start;
    const double mid = origin + span / 2.0;
    if (edge_curve.curve.is<Circle>() || edge_curve.curve.is<Ellipse>()) {
        t += nearest_whole((mid - t) / kFullTurn) * kFullTurn;
    }
    const double r = span == 0.0 ? 0.0 : (t - origin) / span;
    double rotation = std::fmod(r, 1.0);
    if (rotation < 0.0) rotation += 1.0;
    const double speed = edge_curve.curve.derivative(mid, 1).length();
    const double tau = speed > kParameterTolerance ? kParameterTolerance / speed : kParameterTolerance;
    if (rotation <= tau || 1.0 - rotation <= tau) rotation = 0.0;

    if (kParameterTolerance < along && along < kFractionBelowOne && pcurve.curve.is<NurbsCurve2>()) return;
    if (edge_curve.curve.is<NurbsCurve>() && rotation != 0.0) return;

    const double a = pcurve.interval.start;
    const double length = pcurve.interval.end - pcurve.interval.start;
    const double start = a + along * length;
    pcurve.interval = {start, start + length};
    const double edge_start = origin + rotation * span;
    edge_curve.interval = {edge_start, edge_start + span};
}

double signed_area(std::span<const Point2> points) {
    double sum = -0.0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Point2 p = points[i];
        const Point2 q = points[(i + 1) % points.size()];
        sum += p.x * q.y - p.y * q.x;
    }
    return sum / 2.0;
}

// Adds (du, dv) to the shifts of pieces k onward and to the lead-in points of
// pieces k + 1 onward (piece k's lead-in leaves the pole and stays).
void move_tail(DomainLoop& pieces, std::size_t k, Vector2 by) {
    for (std::size_t i = k; i < pieces.size(); ++i) {
        pieces[i].shift += by;
        if (i == k) continue;
        for (Point2& p : pieces[i].lead_in) p = p + by;
    }
}

// The whole-period gap g between the chain's end and start along one
// direction, or 0 when it is none.
double period_gap(double g, bool periodic, double period) {
    if (!periodic || !(period > 0.0)) return 0.0;
    const double m = nearest_whole(g / period);
    if (m != 0.0 && std::fabs(g - m * period) <= kParameterTolerance) return m * period;
    return 0.0;
}

}  // namespace

DomainPeriods DomainPeriods::of(const Surface& surface) {
    const Periodicity periodicity = surface.periodicity();
    DomainPeriods periods;
    if (const auto pu = periodicity.u_period()) periods.u_periodic = true, periods.u_period = *pu;
    if (const auto pv = periodicity.v_period()) periods.v_periodic = true, periods.v_period = *pv;
    return periods;
}

std::string MissingPcurve::to_string() const {
    return "face " + face.describe() + " has no pcurve for boundary edge " + edge.describe();
}

LoopPcurves loop_pcurves(const Face& face, const BoundaryCycle& loop) {
    // Each dart of a cycle is its edge view's dart. Face::pcurve_at of each,
    // with the face's record and pcurves read once for the loop: a face of
    // many holes reads every one of its pcurves at every pair.
    const PcurveMap& stored = face.attr().pcurves;
    const GMap& map = face.model->topology();
    LoopPcurves pcurves;
    pcurves.reserve(loop.darts.size());
    for (Dart x : loop.darts) {
        checked_index(map.dart_count(), x.index());
        std::optional<TrimmedCurve2>& pcurve = pcurves.emplace_back();
        if (stored.empty()) continue;
        // Stored under one dart of the edge on the face: the far end of the
        // same side reaches it by alpha0, the other side of a seam by alpha2.
        for (Dart d : {x, map.alpha(Dim::Zero, x), map.alpha(Dim::Two, x)}) {
            const auto it = stored.find(d);
            if (it == stored.end()) continue;
            // Not one conditional expression: with the stored pcurve const,
            // its value would be a const copy, copied once more into place.
            if (face.reversed)
                pcurve = it->second.reversed();
            else
                pcurve = it->second;
            break;
        }
#ifndef NDEBUG
        // A pcurve holding a NaN (a record read from outside, refused later)
        // is unequal even to itself and proves nothing either way.
        const bool comparable = pcurve == pcurve;
        if (comparable && pcurve != face.pcurve_at(x)) fault("a loop's pcurve should be the one Face::pcurve_at gives");
#endif
    }
    return pcurves;
}

std::expected<void, MissingPcurve> unwrap_loop(const Face& face, const BoundaryCycle& loop,
                                               const DomainPeriods& periods, std::optional<SeamLine> seam,
                                               DomainLoop& pieces, Vector2& shift) {
    return unwrap_loop(face, loop, loop_pcurves(face, loop), periods, seam, pieces, shift);
}

std::expected<void, MissingPcurve> unwrap_loop(const Face& face, const BoundaryCycle& loop, LoopPcurves pcurves,
                                               const DomainPeriods& periods, std::optional<SeamLine> seam,
                                               DomainLoop& pieces, Vector2& shift) {
    if (pcurves.size() != loop.darts.size()) fault("a loop's pcurves are one per dart");
    const Model& model = *face.model;
    const Surface& surface = face.attr().surface;
    // The loop's edges as Loop::edges gives them, without the classification
    // of their ends, which nothing here reads.
    std::vector<Edge> edges;
    edges.reserve(loop.darts.size());
    for (Dart x : loop.darts) {
        const auto key = model.edge_key_of_cell(model.topology().cell_representative(x, Dim::One));
        if (!key) fault("a face's boundary dart names the edge it runs along");
        edges.push_back(Edge{EdgeEnds::NoVertex, &model, *key, x});
    }
    if (edges.size() >= 2 && seam) {
        const auto first_on_seam = std::find_if(pcurves.begin(), pcurves.end(), [&](const auto& pcurve) {
            return pcurve && on_seam(pcurve->point_at_fraction(0.0), *seam);
        });
        const auto at = first_on_seam - pcurves.begin();
        std::rotate(edges.begin(), edges.begin() + at, edges.end());
        std::rotate(pcurves.begin(), first_on_seam, pcurves.end());
    }
    pieces.reserve(pieces.size() + edges.size());
    for (std::size_t k = 0; k < edges.size(); ++k) {
        const Edge& edge = edges[k];
        auto& pcurve = pcurves[k];
        if (!pcurve) return std::unexpected(MissingPcurve{face.key, edge.key});
        TrimmedCurve edge_curve = model.edge_trimmed_curve(edge.key, edge.dart);
        if (edges.size() == 1 && seam) restart_at_seam(surface, *seam, *pcurve, edge_curve);

        std::vector<Point2> lead_in;
        if (!pieces.empty()) {
            const Point2 end = pieces.back().end();
            const Point2 begin = pcurve->point_at_fraction(0.0);
            const Point2 shifted = begin + shift;
            // At a pole any jump of the parameters is the same point.
            const bool at_pole = surface.is_pole(end.x, end.y) && surface.is_pole(shifted.x, shifted.y);
            if (!at_pole) {
                if (periods.u_periodic) {
                    shift.x -= nearest_whole((begin.x + shift.x - end.x) / periods.u_period) * periods.u_period;
                }
                if (periods.v_periodic) {
                    shift.y -= nearest_whole((begin.y + shift.y - end.y) / periods.v_period) * periods.v_period;
                }
            }
            if (begin + shift != end) lead_in.push_back(end);
        }
        pieces.push_back(DomainPiece{std::move(edge_curve), std::move(lead_in), *std::move(pcurve), edge.dart, shift});
    }
    return {};
}

void bridge_loop_gap(DomainLoop& pieces) {
    if (pieces.empty()) return;
    const Point2 end = pieces.back().end();
    if (pieces.front().start() != end) pieces.front().lead_in = {end};
}

void close_loop_across_pole(const Surface& surface, DomainLoop& pieces, const DomainPeriods& periods) {
    const std::size_t n = pieces.size();
    if (n == 0) return;
    const Point2 begin = pieces.front().start();
    const Point2 end = pieces.back().end();
    const Vector2 gap{period_gap(begin.x - end.x, periods.u_periodic, periods.u_period),
                      period_gap(begin.y - end.y, periods.v_periodic, periods.v_period)};
    if (n == 1 || (gap.x == 0.0 && gap.y == 0.0)) return;

    std::size_t k = n - 1;
    for (; k >= 1; --k) {
        const Point2 left = pieces[k - 1].end();
        const Point2 right = pieces[k].start();
        if (surface.is_pole(left.x, left.y) && surface.is_pole(right.x, right.y)) break;
    }
    if (k == 0) return;
    // What the move changes, to put back bit for bit.
    std::vector<std::pair<Vector2, std::vector<Point2>>> before;
    before.reserve(n - k);
    for (std::size_t i = k; i < n; ++i) before.emplace_back(pieces[i].shift, pieces[i].lead_in);
    move_tail(pieces, k, gap);

    // A loop that the move leaves enclosing nothing is put back as it was.
    std::vector<Point2> outline;
    outline.reserve(8 * n);
    outline.push_back(pieces[0].start());
    for (std::size_t i = 0; i < n; ++i) {
        for (int j = i == 0 ? 1 : 0; j < 8; ++j) outline.push_back(pieces[i].position(j / 8.0));
    }
    if (std::fabs(signed_area(outline)) <= kParameterTolerance) {
        for (std::size_t i = k; i < n; ++i) std::tie(pieces[i].shift, pieces[i].lead_in) = std::move(before[i - k]);
    }
}

}  // namespace tolm
