#include "tolm/exchange/step/import/faces.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "tolm/exchange/step/import/failures.h"
#include "tolm/exchange/step/import/loop_area.h"
#include "tolm/exchange/step/import/loops.h"
#include "tolm/exchange/step/import/memo.h"
#include "tolm/exchange/step/import/surfaces.h"

namespace tolm {
namespace {

using V = Part21Value;

constexpr double kFlatArea = 1e-9;

using step_import::schema;

}  // namespace

void open_seam_loop(PlannedLoop& loop, const Surface& surface, bool same_sense) {
    const std::size_t n = loop.uses.size();
    std::optional<std::size_t> first_use, repeated;
    for (std::size_t j = 1; j < n && !repeated; ++j) {
        for (std::size_t i = 0; i < j; ++i) {
            if (loop.uses[i].edge == loop.uses[j].edge) {
                first_use = i;
                repeated = j;
                break;
            }
        }
    }
    if (!repeated) return;
    // The second use of a seam runs back along the first, one period to
    // either side of it: shifts that put it there from wherever the walk
    // laid it (on the first, or two periods off).
    const Point2 first_end = loop.uses[*first_use].pcurve.point_at_fraction(1.0);
    const Point2 second_start = loop.uses[*repeated].pcurve.point_at_fraction(0.0);
    const Periodicity periodicity = surface.periodicity();
    std::vector<Vector2> shifts;
    const auto add_shifts = [&](double apart, double period, bool along_u) {
        const double onto = std::round(apart / period) * period;
        for (const double side : {period, -period}) {
            const double shift = onto + side;
            if (shift == 0.0) continue;
            shifts.push_back(along_u ? Vector2{shift, 0.0} : Vector2{0.0, shift});
        }
    };
    if (const std::optional<double> p = periodicity.u_period()) add_shifts(first_end.x - second_start.x, *p, true);
    if (const std::optional<double> p = periodicity.v_period()) add_shifts(first_end.y - second_start.y, *p, false);
    // The two uses of a seam lie a period apart, so one of them moves. The
    // uses that move with it form a run that may end only where the loop
    // crosses a pole (the free coordinate jumps there) or at the loop's own
    // end; a run ending at a regular join would tear the loop a period wide
    // there, and its area would mean nothing. A sphere less an octant at its
    // pole runs down the seam, back up its other side, over the pole and
    // back: only the uses up to the pole move. The loop's end comes last.
    const auto at_pole = [&](const Point2& p) { return surface.is_pole(p.x, p.y); };
    std::vector<std::size_t> run_ends;
    for (std::size_t k = *repeated + 1; k < n; ++k) {
        if (at_pole(loop.uses[k - 1].pcurve.point_at_fraction(1.0)) &&
            at_pole(loop.uses[k].pcurve.point_at_fraction(0.0))) {
            run_ends.push_back(k);
        }
    }
    run_ends.push_back(n);
    for (const std::size_t run_end : run_ends) {
        for (const Vector2& shift : shifts) {
            std::vector<PlannedEdgeUse> moved = loop.uses;
            bool all_moved = true;
            for (std::size_t k = *repeated; k < run_end && all_moved; ++k) {
                NurbsResult<TrimmedCurve2> translated = moved[k].pcurve.translated(shift);
                if (!translated) all_moved = false;
                else moved[k].pcurve = std::move(*translated);
            }
            if (!all_moved) continue;
            const double area = loop_signed_area(moved, surface);
            if (!(std::abs(area) > kFlatArea) || (area > 0.0) != same_sense) continue;
            loop.uses = std::move(moved);
            loop.signed_area = area;
            return;
        }
    }
}

std::expected<PlannedFace, StepError> import_face(const UnitContext& context, std::span<const EntityId> bounds,
                                                  EntityId face_geometry, bool same_sense, EntityLocation face,
                                                  std::vector<SkippedItem>& skipped) {
    ImportMemo* const memo = context.memo;
    std::expected<Surface, StepError> surface =
        memo != nullptr ? memo->surface(context, face, face_geometry) : read_surface(context, face, face_geometry);
    if (!surface) return std::unexpected(std::move(surface.error()));
    // The edge uses of these loops stand on this support.
    struct SupportScope {
        ImportMemo* memo;
        SupportScope(ImportMemo* m, EntityId support) : memo(m) {
            if (memo != nullptr) memo->face_support = support;
        }
        ~SupportScope() {
            if (memo != nullptr) memo->face_support.reset();
        }
    } scope(memo, face_geometry);

    std::vector<PlannedLoop> loops;
    std::optional<std::size_t> outer;
    for (const EntityId bound_id : bounds) {
        SchemaResult<const Part21Instance*> found = context.instance(bound_id);
        if (!found) return std::unexpected(schema(std::move(found.error())));
        if (*found == nullptr) return std::unexpected(schema(StepSchemaError::UndefinedReference{face, bound_id}));
        const Part21Instance& bound = **found;
        const EntityLocation bound_at{bound.id, bound.line};
        const Part21Record* record = find_record(bound, "FACE_OUTER_BOUND");
        const bool is_outer = record != nullptr;
        if (record == nullptr) record = find_record(bound, "FACE_BOUND");
        if (record == nullptr) {
            return std::unexpected(schema(StepSchemaError::WrongEntityKind{
                bound_at, "one of FACE_OUTER_BOUND, FACE_BOUND", join_record_keywords(bound.records)}));
        }
        if (record->parameters.empty()) {
            return std::unexpected(schema(StepSchemaError::WrongAttributeKind{bound_at, 0, "a name", record->keyword}));
        }
        const auto* loop_ref = record->parameters.size() > 1 ? record->parameters[1].get_if<V::Reference>() : nullptr;
        if (loop_ref == nullptr) {
            return std::unexpected(
                schema(StepSchemaError::WrongAttributeKind{bound_at, 1, "a reference", record->keyword}));
        }
        SchemaResult<bool> orientation = AttributeCursor(bound, *record, 2).next_logical();
        if (!orientation) return std::unexpected(schema(std::move(orientation.error())));

        SchemaResult<const Part21Instance*> loop_found = context.instance(loop_ref->id);
        if (!loop_found) return std::unexpected(schema(std::move(loop_found.error())));
        if (*loop_found == nullptr) {
            return std::unexpected(schema(StepSchemaError::UndefinedReference{bound_at, loop_ref->id}));
        }
        const Part21Instance& loop = **loop_found;
        if (loop.records.size() != 1) {
            return std::unexpected(
                schema(StepSchemaError::ComplexInstance{EntityLocation{loop.id, loop.line}, loop.records.size()}));
        }
        if (keyword_matches(loop.records[0].keyword, "VERTEX_LOOP")) continue;
        if (is_outer) outer = loops.size();
        std::expected<PlannedLoop, StepError> planned = import_edge_loop(context, *surface, loop, *orientation, skipped);
        if (!planned) return std::unexpected(std::move(planned.error()));
        loops.push_back(std::move(*planned));
    }

    if (loops.empty()) {
        if (surface->is_closed()) return PlannedFace{PlannedFace::Boundaryless{surface->clone(), !same_sense}};
        return std::unexpected(
            schema(StepSchemaError::InvalidEntity{face, "a face bounded by nothing needs a support that closes"}));
    }
    const bool outer_given = outer.has_value();
    if (!outer) {
        outer = 0;
        if (loops.size() > 1) {
            for (std::size_t i = 1; i < loops.size(); ++i) {
                if (std::abs(loops[i].signed_area) >= std::abs(loops[*outer].signed_area)) outer = i;
            }
            skipped.push_back(SkippedItem{face.id, face.line, SkippedKind::GuessedOuterBound{loops.size()}});
        }
    }
    PlannedLoop& outer_loop = loops[*outer];
    // (A seam loop walked against the face's sense may have its seam's two
    // sides laid on one line: opening it may be what it needs.)
    const bool winds_against = outer_loop.signed_area != 0.0 && (outer_loop.signed_area > 0.0) != same_sense;
    if (!(std::abs(outer_loop.signed_area) > kFlatArea) || (winds_against && outer_given)) {
        open_seam_loop(outer_loop, *surface, same_sense);
    }
    // The face is built on these pcurves, so they take the places the area
    // was taken at: a seam's two uses then lie a period apart on either side
    // of the band, wherever the projection put each use.
    for (PlannedLoop& loop : loops) lay_seam_loop_end_to_end(loop.uses, *surface);
    // On a surface that closes on itself, plain bounds that all wind against
    // the face's sense are holes: the face is the rest of the surface, such as
    // a sphere less a disc, which has no outer loop to give.
    const auto against_sense = [&](const PlannedLoop& loop) {
        return loop.signed_area != 0.0 && (loop.signed_area > 0.0) != same_sense;
    };
    const auto hole = [&](const PlannedLoop& loop) { return std::isfinite(loop.signed_area) && against_sense(loop); };
    if (!outer_given && surface->is_closed() && std::all_of(loops.begin(), loops.end(), hole)) {
        return PlannedFace{PlannedFace::Bounded{std::move(*surface), std::move(loops), *outer, true}};
    }
    if (against_sense(outer_loop)) {
        skipped.push_back(SkippedItem{face.id, face.line, SkippedKind::SenseMismatch{}});
    }
    return PlannedFace{PlannedFace::Bounded{std::move(*surface), std::move(loops), *outer}};
}

}  // namespace tolm
