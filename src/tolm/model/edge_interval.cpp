// The piece of its curve an edge covers: the parameters of its end vertices in
// the direction of the edge's own dart (a closed circle or ellipse makes one full
// turn), or the curve's natural range when the ends do not bound it, turned to
// follow the dart the edge is seen through.
#include <cmath>
#include <limits>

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
            const double t0 = curve.parameter_of(first->point);
            double t1 = curve.parameter_of(last->point);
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
