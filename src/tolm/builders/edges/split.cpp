// Cutting an edge at a fraction of its interval: the free or profile edge
// (split_edge_at_fraction) and the edge cut on every side that uses it
// (split_edge_at_parameter). Neither touches pcurves or loop definitions; the
// face-boundary split computes those for the new darts itself.
#include <algorithm>
#include <cmath>

#include "tolm/base/fault.h"
#include "tolm/builders/edges/operations.h"
#include "tolm/geometry/nurbs/closed_restart.h"
#include "tolm/model/model.h"

namespace tolm {
namespace {

// A cut closer than this to an end of the interval, in curve-parameter units,
// would leave a piece of no length; one farther outside is refused.
constexpr double kParameterTolerance = 1e-9;

bool has_vertex_at(const Model& model, Dart d) {
    return model.vertex_key_of_cell(model.topology().cell_representative(d, Dim::Zero)).has_value();
}

std::unexpected<EdgeSplitError> split_edit_failed(EditError error) {
    return std::unexpected<EdgeSplitError>(EdgeSplitError::ModelEditFailed{ModelEditFailure(std::move(error))});
}

// What the tests of both builders read before anything changes.
struct SplitPlan {
    Dart a;  // the edge record's dart
    Dart b;  // alpha0(a)
    double t0, t1, t;
    Point point;
    Curve curve;
};

EdgeSplitResult<SplitPlan> plan_split(const Model& model, EdgeKey edge, double fraction,
                                      const Interval* read = nullptr) {
    if (!std::isfinite(fraction)) return std::unexpected(EdgeSplitError::NonFiniteParameter{fraction});
    const EdgeAttr* record = model.edges().get(edge);
    if (record == nullptr) return std::unexpected(EdgeSplitError::MissingEdge{edge});
    const Interval interval = read != nullptr ? *read : model.edge_interval(edge, record->dart);
    const double t = interval.start + (interval.end - interval.start) * fraction;
    return SplitPlan{record->dart, model.topology().alpha(Dim::Zero, record->dart), interval.start, interval.end, t,
                     record->curve.point_at(t), record->curve};
}

// The domain and near-end tests, shared by both builders. A NaN t fails the
// domain test.
EdgeSplitResult<void> check_parameter(const SplitPlan& plan, double fraction, bool vertex) {
    const double lo = std::min(plan.t0, plan.t1);
    const double hi = std::max(plan.t0, plan.t1);
    if (!(plan.t >= lo - kParameterTolerance && plan.t <= hi + kParameterTolerance)) {
        return std::unexpected(EdgeSplitError::ParameterOutsideDomain{Interval{lo, hi}, fraction});
    }
    // Without a vertex there is no end to be near: a closed edge without
    // vertices may be cut at the start of its curve.
    if (vertex &&
        (std::fabs(plan.t - lo) <= kParameterTolerance || std::fabs(plan.t - hi) <= kParameterTolerance)) {
        return std::unexpected(EdgeSplitError::ParameterNearBoundary{fraction});
    }
    return {};
}

// A closed edge without vertices receives its first vertex at the cut. A
// circle or an ellipse runs on past its end; a NURBS curve is clamped there,
// and a vertex inside its domain would bound no interval of it: the curve is
// restarted at the cut.
EdgeSplitOutcome insert_first_vertex(Model& model, EdgeKey edge, const SplitPlan& plan) {
    if (const NurbsCurve* nurbs = plan.curve.get_if<NurbsCurve>()) {
        const auto [lo, hi] = nurbs->domain();
        if (plan.t > lo + kParameterTolerance && plan.t < hi - kParameterTolerance) {
            if (auto restarted = restarted_closed_curve(*nurbs, plan.t, [](const HomogeneousPoint& h) { return h; }))
                model.edge_attr_mut(edge).curve = Curve(std::move(*restarted));
        }
    }
    model.clear_vertex_cell_owners(plan.a);
    const VertexKey vertex =
        model.add_vertex(VertexAttr{plan.a, plan.point, std::nullopt}, Lineage::merged({EntityKey(edge)}));
    return EdgeSplitOutcome::VertexInserted{edge, vertex};
}

// The vertex at the cut, the first piece on the edge and the second piece on a
// new edge from the cut's far dart.
EdgeSplitOutcome register_pieces(Model& model, EdgeKey edge, const SplitPlan& plan, Dart near_cut, Dart far_cut,
                                 std::pair<Curve, Curve> pieces) {
    const VertexKey vertex =
        model.add_vertex(VertexAttr{near_cut, plan.point, std::nullopt}, Lineage::merged({EntityKey(edge)}));
    model.edge_attr_mut(edge).curve = std::move(pieces.first);
    const EdgeKey second =
        model.add_edge(EdgeAttr{far_cut, std::move(pieces.second), std::nullopt}, Lineage::from(EntityKey(edge)));
    return EdgeSplitOutcome::Separated{edge, second, vertex};
}

// Cuts the alpha0 pair (d, e) with the fresh darts nd, ne: d-nd and ne-e
// under alpha0, nd-ne under alpha1.
EdgeSplitResult<void> cut_pair(Model& model, Dart d, Dart e, Dart nd, Dart ne) {
    if (auto r = model.unlink(Dim::Zero, d); !r) return split_edit_failed(r.error());
    if (auto r = model.link(Dim::Zero, d, nd); !r) return split_edit_failed(r.error());
    if (auto r = model.link(Dim::Zero, ne, e); !r) return split_edit_failed(r.error());
    if (auto r = model.link(Dim::One, nd, ne); !r) return split_edit_failed(r.error());
    return {};
}

}  // namespace

EdgeSplitResult<std::pair<Curve, Curve>> split_curve_pieces(const Curve& curve, double t0, double t1, double t,
                                                            EdgeKey edge) {
    if (curve.is<Line>() || curve.is<Circle>() || curve.is<Ellipse>()) return std::pair{curve, curve};
    auto first = curve.to_nurbs_between(t0, t);
    if (!first) return std::unexpected(EdgeSplitError::TrimFailed{first.error(), edge, t});
    auto second = curve.to_nurbs_between(t, t1);
    if (!second) return std::unexpected(EdgeSplitError::TrimFailed{second.error(), edge, t});
    return std::pair<Curve, Curve>{Curve(std::move(*first)), Curve(std::move(*second))};
}

std::vector<std::pair<Dart, Dart>> linked_pairs_within(const GMap& map, std::span<const Dart> darts, Dim i) {
    std::vector<std::pair<Dart, Dart>> pairs;
    for (Dart d : darts) {
        const Dart partner = map.alpha(i, d);
        if (d < partner && std::find(darts.begin(), darts.end(), partner) != darts.end()) {
            pairs.emplace_back(d, partner);
        }
    }
    return pairs;
}

EdgeSplitResult<EdgeSplitOutcome> split_edge_at_fraction(Model& model, EdgeKey edge, double fraction) {
    auto plan = plan_split(model, edge, fraction);
    if (!plan) return std::unexpected(plan.error());
    const GMap& map = model.topology();

    const std::vector<Dart> orbit = map.cell_darts(plan->a, Dim::One);
    if (plan->b == plan->a || orbit.size() != 2) return std::unexpected(EdgeSplitError::ConnectedOutsideProfile{edge});
    for (Dart d : orbit) {
        if (model.face_key_of_cell(map.cell_representative(d, Dim::Two))) {
            return std::unexpected(EdgeSplitError::BelongsToFace{edge});
        }
    }
    for (Dart d : orbit) {
        if (!map.is_free(Dim::Two, d) || !map.is_free(Dim::Three, d)) {
            return std::unexpected(EdgeSplitError::ConnectedOutsideProfile{edge});
        }
    }
    const bool vertex = has_vertex_at(model, plan->a);
    if (auto checked = check_parameter(*plan, fraction, vertex); !checked) return std::unexpected(checked.error());
    if (!vertex) return insert_first_vertex(model, edge, *plan);

    auto pieces = split_curve_pieces(plan->curve, plan->t0, plan->t1, plan->t, edge);
    if (!pieces) return std::unexpected(pieces.error());
    const Dart na = model.add_dart();
    const Dart nb = model.add_dart();
    if (auto cut = cut_pair(model, plan->a, plan->b, na, nb); !cut) return std::unexpected(cut.error());
    return register_pieces(model, edge, *plan, na, nb, std::move(*pieces));
}

EdgeSplitResult<EdgeSplitOutcome> split_edge_at_parameter(Model& model, EdgeKey edge, double fraction,
                                                          bool reverse_pieces) {
    const EdgeAttr* record = model.edges().get(edge);
    if (record == nullptr || !std::isfinite(fraction)) return split_edge_at_parameter(model, edge, fraction, reverse_pieces, {});
    const EdgeSplitReadings read{model.edge_interval(edge, record->dart), has_vertex_at(model, record->dart)};
    return split_edge_at_parameter(model, edge, fraction, reverse_pieces, read);
}

EdgeSplitResult<EdgeSplitOutcome> split_edge_at_parameter(Model& model, EdgeKey edge, double fraction,
                                                          bool reverse_pieces, const EdgeSplitReadings& read) {
    auto plan = plan_split(model, edge, fraction, &read.interval);
    if (!plan) return std::unexpected(plan.error());

    const std::vector<Dart> orbit = model.topology().cell_darts(plan->a, Dim::One);
    if (orbit.size() < 2 || plan->b == plan->a) return std::unexpected(EdgeSplitError::ConnectedOutsideProfile{edge});
    for (Dart d : orbit) {
        if (!model.topology().is_free(Dim::Three, d)) {
            return std::unexpected(EdgeSplitError::ConnectedOutsideProfile{edge});
        }
    }
    if (auto checked = check_parameter(*plan, fraction, read.start_vertex); !checked) {
        return std::unexpected(checked.error());
    }
    if (!read.start_vertex) return insert_first_vertex(model, edge, *plan);

    auto pieces = split_curve_pieces(plan->curve, plan->t0, plan->t1, plan->t, edge);
    if (!pieces) return std::unexpected(pieces.error());
    if (reverse_pieces) {
        *pieces = std::pair{pieces->second.reversed(), pieces->first.reversed()};
    }

    // The pairs are read before any dart changes; the fresh dart of the i-th
    // orbit dart is fresh[i].
    const std::vector<std::pair<Dart, Dart>> sides = linked_pairs_within(model.topology(), orbit, Dim::Zero);
    const std::vector<std::pair<Dart, Dart>> glued = linked_pairs_within(model.topology(), orbit, Dim::Two);
    std::vector<Dart> fresh;
    fresh.reserve(orbit.size());
    for (std::size_t k = 0; k < orbit.size(); ++k) fresh.push_back(model.add_dart());
    auto fresh_of = [&](Dart d) {
        const auto at = std::find(orbit.begin(), orbit.end(), d);
        return fresh[static_cast<std::size_t>(at - orbit.begin())];
    };
    for (const auto& [d, e] : sides) {
        if (auto cut = cut_pair(model, d, e, fresh_of(d), fresh_of(e)); !cut) return std::unexpected(cut.error());
    }
    for (const auto& [d, e] : glued) {
        if (auto r = model.link(Dim::Two, fresh_of(d), fresh_of(e)); !r) return split_edit_failed(r.error());
    }
    return register_pieces(model, edge, *plan, fresh_of(plan->a), fresh_of(plan->b), std::move(*pieces));
}

}  // namespace tolm
