/*
 * Turns an edge loop record into a checked chain of edge uses, each with a curve, its end points
 * and a pcurve on the face's surface. import_edge_loop reads the ordered list and calls
 * import_edge_use per entry, which follows the references to edge, curve and vertices, combines
 * the sense flags and has use_interval choose the stretch of curve. Once the uses join vertex to
 * vertex, their pcurves are moved into place and the area is measured last. Where the context has
 * a memo, curves, points and straight pcurves go through it. The first error ends the loop, though
 * notes already appended to `skipped` remain.
 */
#include "tolm/exchange/step/import/loops.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>

#include "tolm/exchange/step/convert/pcurve.h"
#include "tolm/exchange/step/import/curves.h"
#include "tolm/exchange/step/import/loop_area.h"
#include "tolm/exchange/step/import/memo.h"
#include "tolm/exchange/step/import/points.h"
#include "tolm/geometry/dim3/trimmed_curve.h"

namespace tolm {

const char* const kClosedEdgeCornerDetail =
    "a closed edge on a curve with no period has its corner                              somewhere other than where "
    "the curve closes";

namespace {

// The square of 1e-9, because it is compared with squared distances.
constexpr double kEndsMeetSquared = 1e-18;
constexpr double kTurn = 2.0 * std::numbers::pi;

StepSchemaError wrong_attribute(EntityLocation at, std::size_t index, std::string_view expected,
                                const Part21Record& record) {
    return StepSchemaError::WrongAttributeKind{at, index, expected, record.keyword};
}

// Attribute `index` as a reference, or "a reference" there.
SchemaResult<EntityId> reference_attribute(EntityLocation at, const Part21Record& record, std::size_t index) {
    // A missing attribute and one of another kind end in the same error below.
    if (index < record.parameters.size()) {
        if (const auto* reference = record.parameters[index].get_if<Part21Value::Reference>()) return reference->id;
    }
    return std::unexpected(wrong_attribute(at, index, "a reference", record));
}

SchemaResult<bool> logical_attribute(const Part21Instance& instance, const Part21Record& record, std::size_t index) {
    return AttributeCursor(instance, record, index).next_logical();
}

// A counted look-up that must find an instance with record `keyword`.
SchemaResult<std::pair<const Part21Instance*, const Part21Record*>> find_entity(const UnitContext& context,
                                                                                 EntityLocation referrer,
                                                                                 EntityId id,
                                                                                 std::string_view keyword) {
    // Three failures stay apart: the look-up's own error is passed on, an undefined id is reported
    // at the referrer, and a record of another kind at the instance that was found.
    SchemaResult<const Part21Instance*> found = context.instance(id);
    if (!found) return std::unexpected(found.error());
    if (*found == nullptr) return std::unexpected(StepSchemaError::UndefinedReference{referrer, id});
    const Part21Record* record = find_record(**found, keyword);
    if (record == nullptr) {
        return std::unexpected(StepSchemaError::WrongEntityKind{EntityLocation{(*found)->id, (*found)->line},
                                                                std::string(keyword),
                                                                join_record_keywords((*found)->records)});
    }
    return std::pair{*found, record};
}

// The use's interval on its curve, from P0 to P1.
std::expected<Interval, StepError> use_interval(const Curve& curve, bool distinct_ends, bool along_curve,
                                                const Point& p0, const Point& p1, EntityLocation edge) {
    // Circles and ellipses take the parameter path even when both ends are one vertex. Any other
    // curve with a single vertex has to close there, which is settled at the end of the function.
    const bool periodic_kind = curve.is<Circle>() || curve.is<Ellipse>();
    if (distinct_ends || periodic_kind) {
        double a = curve.parameter_of(p0);
        double b = curve.parameter_of(p1);
        if (!periodic_kind) {
            // A curve that closes without a period gives the point where it
            // closes either bound of its domain: an end there takes the one
            // the use's direction along the curve calls for, not the one that
            // would run the use back over the rest of the curve.
            const NurbsCurve* nurbs = curve.get_if<NurbsCurve>();
            // Reached when the bounds run against the use's direction or coincide. On a domain of
            // 0 to 1, walking along the curve from 0.7 to the closing point with b given as 0, the
            // test fails 0.7 < 0 and b becomes 1, so the use covers 0.7 to 1. If neither end is
            // where the curve closes, the bounds stay as found.
            if (nurbs != nullptr && (along_curve ? !(a < b) : !(a > b))) {
                const auto [lo, hi] = nurbs->domain();
                if (curve.closes_at(p1)) {
                    b = along_curve ? hi : lo;
                } else if (curve.closes_at(p0)) {
                    a = along_curve ? lo : hi;
                }
            }
            return Interval{a, b};
        }
        // The parameter met first along the curve stays; the other comes within
        // one turn after it, a whole turn when both ends are one point.
        const double first = along_curve ? a : b;
        const double other = along_curve ? b : a;
        double d = kTurn;
        // Decided by distance and not by vertex ids, so two distinct vertices on one spot also
        // give the whole turn; their nearly equal parameters could otherwise come out as an arc of
        // almost no length.
        if (!(p0.distance_squared_to(p1) <= kEndsMeetSquared)) {
            // fmod keeps the sign of the difference, so a negative result is lifted by one turn.
            // Along the curve from 6.0 to 0.5, the difference -5.5 becomes about 0.783 and the
            // interval is 6.0 to 6.783.
            d = std::fmod(other - first, kTurn);
            if (d < 0.0) d += kTurn;
        }
        // Bounds are given in walking order, so a use against the curve has a start greater than
        // its end. From 0.5 back to 6.0 that is 6.783 down to 6.0.
        return along_curve ? Interval{first, first + d} : Interval{first + d, first};
    }
    // With one vertex at both ends, the two parameters could not tell a full run from an empty
    // one, so the whole domain is taken, reversed when the use goes against the curve.
    if (const NurbsCurve* nurbs = curve.get_if<NurbsCurve>(); nurbs != nullptr && curve.closes_at(p0)) {
        const auto [lo, hi] = nurbs->domain();
        return along_curve ? Interval{lo, hi} : Interval{hi, lo};
    }
    return std::unexpected(StepError(StepSchemaError::InvalidEntity{edge, kClosedEdgeCornerDetail}));
}

}  // namespace

// Follows attribute 1 to the point. From there on errors name the vertex as the referrer, while
// `referrer` itself serves only the search for the vertex.
SchemaResult<Point> read_vertex_point(const UnitContext& context, EntityLocation referrer, EntityId vertex) {
    auto found = find_entity(context, referrer, vertex, "VERTEX_POINT");
    if (!found) return std::unexpected(found.error());
    const auto [instance, record] = *found;
    const EntityLocation here{instance->id, instance->line};
    if (record->parameters.empty()) return std::unexpected(wrong_attribute(here, 0, "a name", *record));
    SchemaResult<EntityId> point = reference_attribute(here, *record, 1);
    if (!point) return std::unexpected(point.error());
    return read_cartesian_point(context, here, *point);
}

// Resolves the oriented edge first and the edge curve second, checking attributes in index order
// so that the first faulty one is the one reported. Geometry is read only after both records have
// passed.
std::expected<PlannedEdgeUse, StepError> import_edge_use(const UnitContext& context, const Surface& surface,
                                                         EntityId oriented_edge, bool orientation,
                                                         EntityLocation loop, std::vector<SkippedItem>& skipped) {
    auto oriented = find_entity(context, loop, oriented_edge, "ORIENTED_EDGE");
    if (!oriented) return std::unexpected(oriented.error());
    const auto [oriented_instance, oriented_record] = *oriented;
    const EntityLocation oriented_at{oriented_instance->id, oriented_instance->line};
    const std::size_t count = oriented_record->parameters.size();
    // Attributes 0 to 2 must be present, but their values are not looked at; the end vertices are
    // taken from the edge curve instead.
    if (count < 1) return std::unexpected(wrong_attribute(oriented_at, 0, "a name", *oriented_record));
    if (count < 2) return std::unexpected(wrong_attribute(oriented_at, 1, "a derived attribute", *oriented_record));
    if (count < 3) return std::unexpected(wrong_attribute(oriented_at, 2, "a derived attribute", *oriented_record));
    SchemaResult<EntityId> edge_id = reference_attribute(oriented_at, *oriented_record, 3);
    if (!edge_id) return std::unexpected(edge_id.error());
    SchemaResult<bool> use_orientation = logical_attribute(*oriented_instance, *oriented_record, 4);
    if (!use_orientation) return std::unexpected(use_orientation.error());

    auto edge = find_entity(context, oriented_at, *edge_id, "EDGE_CURVE");
    if (!edge) return std::unexpected(edge.error());
    const auto [edge_instance, edge_record] = *edge;
    const EntityLocation edge_at{edge_instance->id, edge_instance->line};
    if (edge_record->parameters.empty()) return std::unexpected(wrong_attribute(edge_at, 0, "a name", *edge_record));
    SchemaResult<EntityId> edge_start = reference_attribute(edge_at, *edge_record, 1);
    if (!edge_start) return std::unexpected(edge_start.error());
    SchemaResult<EntityId> edge_end = reference_attribute(edge_at, *edge_record, 2);
    if (!edge_end) return std::unexpected(edge_end.error());
    SchemaResult<EntityId> geometry = reference_attribute(edge_at, *edge_record, 3);
    if (!geometry) return std::unexpected(geometry.error());
    SchemaResult<bool> same_sense = logical_attribute(*edge_instance, *edge_record, 4);
    if (!same_sense) return std::unexpected(same_sense.error());

    // Two reversals cancel out: the edge is walked from its start to its end when both flags are
    // true or both false. Otherwise the vertices swap.
    const bool forward = *use_orientation == orientation;
    const EntityId first = forward ? *edge_start : *edge_end;
    const EntityId second = forward ? *edge_end : *edge_start;

    ImportMemo* const memo = context.memo;
    std::expected<Curve, StepError> curve =
        memo != nullptr ? memo->curve(context, edge_at, *geometry) : read_curve(context, edge_at, *geometry);
    if (!curve) return std::unexpected(std::move(curve.error()));
    const auto vertex_point = [&](EntityId vertex) {
        return memo != nullptr ? memo->vertex_point(context, edge_at, vertex) : read_vertex_point(context, edge_at, vertex);
    };
    SchemaResult<Point> p0 = vertex_point(first);
    if (!p0) return std::unexpected(p0.error());
    SchemaResult<Point> p1 = vertex_point(second);
    if (!p1) return std::unexpected(p1.error());
    // The edge's own sense relative to its curve is a further reversal. With `forward` false and
    // `same_sense` false the walk still follows the curve's direction, although the vertices are
    // swapped.
    const bool along_curve = forward == *same_sense;

    // Whether the ends are distinct is judged by vertex ids, not positions, so use_interval has to
    // deal itself with two vertices that coincide.
    std::expected<Interval, StepError> interval =
        use_interval(*curve, *edge_start != *edge_end, along_curve, *p0, *p1, edge_at);
    if (!interval) return std::unexpected(std::move(interval.error()));

    // The curve is moved in here and moved out again in the return, so `curve` must not be read
    // after this line, and the pcurve has to be built before the return.
    TrimmedCurve trimmed{std::move(*curve), *interval};
    std::optional<TrimmedCurve2> pcurve;
    if (const Plane* plane = surface.get_if<Plane>()) {
        NurbsResult<TrimmedCurve2> planar = trimmed.to_plane_curve(plane->frame);
        if (!planar) return std::unexpected(StepError(StepGeometryError::CurveNotInPlane{edge_at, planar.error().to_string()}));
        pcurve = std::move(*planar);
    } else {
        // The other use of an edge whose first use on this support was
        // straight takes that segment turned round, and builds nothing.
        const std::optional<EntityId> support = memo != nullptr ? memo->face_support : std::nullopt;
        // `support` has a value only when there is a memo, so the memo can be dereferenced inside
        // this block.
        if (support) {
            const auto first_use = memo->straight_uses.find(*edge_id);
            // The map is keyed by edge alone, so the support must be compared too. The bounds must
            // be exactly the stored ones swapped, say 0 to 5 against 5 to 0; a use over another
            // stretch, or in the same direction, is built afresh.
            if (first_use != memo->straight_uses.end() && first_use->second.support == *support &&
                first_use->second.interval.start == trimmed.interval.end &&
                first_use->second.interval.end == trimmed.interval.start) {
                pcurve = reversed_straight_pcurve(surface, trimmed, first_use->second.reversal);
            }
        }
        if (!pcurve) {
            // Filled in by the builder when the result can be turned round later; left empty, it
            // means nothing is stored for the edge's other use.
            std::optional<StraightReversal> reversal;
            NurbsResult<EdgePcurve> built = build_edge_pcurve(surface, trimmed, context.uncertainty, reversal);
            if (!built) {
                return std::unexpected(StepError(StepGeometryError::CurveNotInPlane{edge_at, built.error().to_string()}));
            }
            // The use is still imported; the note only records, under the edge's id and line, that
            // its pcurve is approximate.
            if (built->approximated) {
                skipped.push_back(
                    SkippedItem{edge_at.id, edge_at.line, SkippedKind::ApproximatedPcurve{*built->approximated}});
            }
            // A later entry replaces an earlier one for the same edge, so the map holds just the
            // latest straight use, whichever support it was on.
            if (support && reversal) {
                memo->straight_uses.insert_or_assign(*edge_id,
                                                     ImportMemo::StraightUse{*support, trimmed.interval, *reversal});
            }
            pcurve = std::move(built->pcurve);
        }
    }
    // Vertices and points go out in walking order, which the chain check in import_edge_loop
    // relies on when it compares one use's end with the next one's start.
    return PlannedEdgeUse{std::move(trimmed.curve), std::move(*pcurve), *edge_id, first, second, *p0, *p1, along_curve};
}

std::expected<PlannedLoop, StepError> import_edge_loop(const UnitContext& context, const Surface& surface,
                                                       const Part21Instance& loop, bool orientation,
                                                       std::vector<SkippedItem>& skipped) {
    const EntityLocation here{loop.id, loop.line};
    const Part21Record* record = find_record(loop, "EDGE_LOOP");
    if (record == nullptr) {
        return std::unexpected(StepError(
            StepSchemaError::WrongEntityKind{here, "EDGE_LOOP", join_record_keywords(loop.records)}));
    }
    if (record->parameters.empty()) return std::unexpected(StepError(wrong_attribute(here, 0, "a name", *record)));
    SchemaResult<std::vector<EntityId>> names = AttributeCursor(loop, *record, 1).next_reference_list();
    if (!names) return std::unexpected(StepError(std::move(names.error())));
    // Reversing the list and passing the same flag to each use belong together. A chain A to B, B
    // to C, C to A becomes A to C, C to B, B to A, which still joins; doing only one of the two
    // would break it.
    if (!orientation) std::reverse(names->begin(), names->end());

    PlannedLoop planned;
    planned.uses.reserve(names->size());
    for (const EntityId name : *names) {
        std::expected<PlannedEdgeUse, StepError> use =
            import_edge_use(context, surface, name, orientation, here, skipped);
        if (!use) return std::unexpected(std::move(use.error()));
        planned.uses.push_back(std::move(*use));
    }

    auto invalid = [&](std::string detail) {
        return std::unexpected(StepError(StepSchemaError::InvalidEntity{here, std::move(detail)}));
    };
    const std::vector<PlannedEdgeUse>& uses = planned.uses;
    // Has to come before the closing test below, which calls front() and back() and needs at least
    // one use.
    if (uses.empty()) return invalid("an edge loop with no edges bounds nothing");
    // Joins are compared by vertex id, so two vertices at the same position do not join. The index
    // in the message counts from zero: "edge 1" is the second one walked.
    for (std::size_t k = 1; k < uses.size(); ++k) {
        if (uses[k].start != uses[k - 1].end) {
            return invalid("edge " + std::to_string(k) + " starts at " + uses[k].start.to_string() +
                           ", but the one before it ended at " + uses[k - 1].end.to_string());
        }
    }
    // A single use closes too: one edge between two vertices bounds nothing,
    // and building it would put both vertices on one corner.
    if (uses.back().end != uses.front().start) {
        return invalid("the loop ends at " + uses.back().end.to_string() + " but began at " +
                       uses.front().start.to_string());
    }
    // The order matters: the first two calls may move pcurves, and the area must be taken from
    // them where they finally lie. All three treat the uses as a closed ring, hence the chain
    // checks above.
    align_loop_pcurves(planned.uses, surface);
    open_seam_loop_at_pole(planned.uses, surface);
    planned.signed_area = loop_signed_area(planned.uses, surface);
    return planned;
}

}  // namespace tolm
