// The piece of its curve an edge covers: the parameters of its end vertices in
// the direction of the edge's own dart (a closed circle or ellipse makes one full
// turn), or the curve's natural range when the ends do not bound it, turned to
// follow the dart the edge is seen through.
#include <cmath>
#include <limits>
#include <optional>

#include "tolm/base/fault.h"
#include "tolm/model/model.h"

namespace tolm {
namespace {

// Squared distances at or below this count as one point (a length of 1e-9).
constexpr double kSamePointSquared = 1e-18;

Interval natural_range(const Curve& curve) {
    if (curve.is<Circle>() || curve.is<Ellipse>()) return {0.0, kFullTurn};
    if (const NurbsCurve* nurbs = curve.get_if<NurbsCurve>()) {
        const auto [start, end] = nurbs->domain();
        return {start, end};
    }
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    return {-kInfinity, kInfinity};
}

// Below this squared speed NurbsCurve::parameter_of keeps its coarse sample
// (its Newton denominator); the closed form below stands aside there.
constexpr double kSlowSegmentSpeedSquared = 1e-14;

// The parameter of the nearest point of a straight NURBS segment (degree 1,
// two control points of one weight, so linear in its parameter) in closed
// form, as the sampled search of NurbsCurve::parameter_of would find it to
// rounding; nothing for any other curve. Imprinted chords and coincident
// boundaries are such segments, and a face boundary made of them is laid out
// again and again while a Boolean runs.
std::optional<double> straight_segment_parameter(const NurbsCurve& nurbs, const Point& p) {
    if (nurbs.degree != 1 || nurbs.control_points.size() != 2) return std::nullopt;
    const HomogeneousPoint& h0 = nurbs.control_points[0];
    const HomogeneousPoint& h1 = nurbs.control_points[1];
    if (!(h0.w > 0.0) || h0.w != h1.w) return std::nullopt;
    const auto [lo, hi] = nurbs.domain();
    const Point a = h0.projected();
    const Vector d = h1.projected() - a;
    const double d2 = d.length_squared();
    const double span = hi - lo;
    if (!(span > 0.0) || !std::isfinite(d2) || !(d2 / (span * span) > kSlowSegmentSpeedSquared)) return std::nullopt;
    const double s = (p - a).dot(d) / d2;
    // A NaN point lands on the domain's start, as the sampled search leaves it.
    if (!(s > 0.0)) return lo;
    if (s >= 1.0) return hi;
    return std::fmin(hi, lo + s * span);
}

double end_parameter(const Curve& curve, const Point& p) {
    if (const NurbsCurve* nurbs = curve.get_if<NurbsCurve>())
        if (const auto t = straight_segment_parameter(*nurbs, p)) return *t;
    return curve.parameter_of(p);
}

}  // namespace

Interval Model::edge_interval(EdgeKey key, Dart dart) const {
    const EdgeAttr* edge = state_.edges.get(key);
    if (edge == nullptr) fault("edge key should be in map");
    const GMap& map = state_.topology;
    const Curve& curve = edge->curve;
    const bool periodic = curve.is<Circle>() || curve.is<Ellipse>();

    Interval range = natural_range(curve);
    const auto start = vertex_key_of_cell(map.cell_representative(edge->dart, Dim::Zero));
    const auto end = vertex_key_of_cell(map.cell_representative(map.alpha(Dim::Zero, edge->dart), Dim::Zero));
    if (start && end) {
        const VertexAttr* first = state_.vertices.get(*start);
        const VertexAttr* last = state_.vertices.get(*end);
        if (first == nullptr || last == nullptr) fault("vertex key should be in map");
        // A non-periodic curve that starts and ends at the one vertex of a
        // closed edge covers its whole range.
        const bool closed_on_curve = *start == *end && !periodic && curve.closes_at(first->point);
        if (!closed_on_curve) {
            const double t0 = end_parameter(curve, first->point);
            double t1 = end_parameter(curve, last->point);
            if (periodic) {
                if (first->point.distance_squared_to(last->point) <= kSamePointSquared) {
                    t1 = t0 + kFullTurn;
                } else {
                    double r = std::fmod(t1 - t0, kFullTurn);
                    if (r < 0.0) r += kFullTurn;
                    t1 = t0 + r;
                }
            }
            range = {t0, t1};
        }
    }

    const auto reversed = map.relative_orientation(edge->dart, dart, Dim::One);
    if (!reversed) fault("edge orientation requires dart to belong to edge");
    if (*reversed) return {range.end, range.start};
    return range;
}

TrimmedCurve Model::edge_trimmed_curve(EdgeKey key, Dart dart) const {
    // The interval first: a stale key stops before anything is copied.
    const Interval interval = edge_interval(key, dart);
    return TrimmedCurve{state_.edges.get(key)->curve, interval};
}

}  // namespace tolm
