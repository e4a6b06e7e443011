#include "tolm/exchange/step/import/solids.h"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <numbers>
#include <optional>
#include <utility>

#include "tolm/exchange/step/import/build.h"
#include "tolm/exchange/step/import/faces.h"
#include "tolm/exchange/step/import/failures.h"
#include "tolm/model/model.h"
#include "tolm/model/views/edge.h"

namespace tolm {
namespace {

using step_import::schema;

StepError not_sewn(EntityLocation solid, std::string detail) {
    return StepError(StepTopologyError::NotSewn{solid, std::move(detail)});
}

// A counted look-up that must find an instance with record `keyword`.
std::expected<std::pair<const Part21Instance*, const Part21Record*>, StepError> find_solid_part(
    const UnitContext& context, EntityLocation referrer, EntityId id, std::string_view keyword) {
    SchemaResult<const Part21Instance*> found = context.instance(id);
    if (!found) return std::unexpected(schema(std::move(found.error())));
    if (*found == nullptr) return std::unexpected(schema(StepSchemaError::UndefinedReference{referrer, id}));
    const Part21Record* record = find_record(**found, keyword);
    if (record == nullptr) {
        return std::unexpected(schema(StepSchemaError::WrongEntityKind{
            EntityLocation{(*found)->id, (*found)->line}, std::string(keyword), join_record_keywords((*found)->records)}));
    }
    return std::pair{*found, record};
}

// The edge-use items of one shell in ascending edge order, and the error that
// ends the solid: any edge used three times or more, or in strict mode one used
// once.
std::optional<StepError> check_edge_uses(const PlannedShell& shell, EntityLocation solid, bool strict,
                                         std::vector<SkippedItem>& skipped) {
    absl::flat_hash_map<EntityId, std::uint64_t> counts;
    for (const PlannedFace& face : shell.faces) {
        const auto* bounded = face.get_if<PlannedFace::Bounded>();
        if (bounded == nullptr) continue;
        for (const PlannedLoop& loop : bounded->loops) {
            for (const PlannedEdgeUse& use : loop.uses) ++counts[use.edge];
        }
    }
    std::vector<std::pair<EntityId, std::uint64_t>> odd;
    for (const auto& [edge, count] : counts) {
        if (count != 2) odd.emplace_back(edge, count);
    }
    std::sort(odd.begin(), odd.end(), [](const auto& a, const auto& b) { return a.first.number < b.first.number; });
    for (const auto& [edge, count] : odd) {
        if (count == 1) {
            skipped.push_back(SkippedItem{edge, solid.line, SkippedKind::OpenShell{}});
            if (strict) return StepError(StepTopologyError::EdgeUsedByOneFace{solid, edge});
        } else {
            skipped.push_back(SkippedItem{edge, solid.line, SkippedKind::NonManifoldEdge{count}});
            return StepError(StepTopologyError::EdgeUsedByMoreThanTwoFaces{solid, edge});
        }
    }
    return std::nullopt;
}

}  // namespace

std::expected<PlannedShell, StepError> import_shell_faces(const UnitContext& context, EntityLocation referrer,
                                                          EntityId shell, bool strict,
                                                          std::vector<SkippedItem>& skipped) {
    auto found = find_solid_part(context, referrer, shell, "CLOSED_SHELL");
    if (!found) return std::unexpected(std::move(found.error()));
    const auto [shell_instance, shell_record] = *found;
    const EntityLocation shell_at{shell_instance->id, shell_instance->line};
    if (shell_record->parameters.empty()) {
        return std::unexpected(schema(StepSchemaError::WrongAttributeKind{shell_at, 0, "a name", shell_record->keyword}));
    }
    SchemaResult<std::vector<EntityId>> faces = AttributeCursor(*shell_instance, *shell_record, 1).next_reference_list();
    if (!faces) return std::unexpected(schema(std::move(faces.error())));

    PlannedShell planned;
    for (const EntityId face_id : *faces) {
        auto face = find_solid_part(context, shell_at, face_id, "ADVANCED_FACE");
        if (!face) return std::unexpected(std::move(face.error()));
        const auto [face_instance, face_record] = *face;
        const EntityLocation face_at{face_instance->id, face_instance->line};
        if (face_record->parameters.empty()) {
            return std::unexpected(schema(StepSchemaError::WrongAttributeKind{face_at, 0, "a name", face_record->keyword}));
        }
        SchemaResult<std::vector<EntityId>> bounds =
            AttributeCursor(*face_instance, *face_record, 1).next_reference_list();
        if (!bounds) return std::unexpected(schema(std::move(bounds.error())));
        const auto* geometry =
            face_record->parameters.size() > 2 ? face_record->parameters[2].get_if<Part21Value::Reference>() : nullptr;
        if (geometry == nullptr) {
            return std::unexpected(
                schema(StepSchemaError::WrongAttributeKind{face_at, 2, "a reference", face_record->keyword}));
        }
        SchemaResult<bool> same_sense = AttributeCursor(*face_instance, *face_record, 3).next_logical();
        if (!same_sense) return std::unexpected(schema(std::move(same_sense.error())));

        std::expected<PlannedFace, StepError> planned_face =
            import_face(context, *bounds, geometry->id, *same_sense, face_at, skipped);
        if (planned_face) {
            planned.faces.push_back(std::move(*planned_face));
            continue;
        }
        if (strict) return std::unexpected(std::move(planned_face.error()));
        skipped.push_back(
            SkippedItem{face_at.id, face_at.line, SkippedKind::FaceNotConstructible{planned_face.error().message()}});
    }
    return planned;
}

RootOutcome import_solid(const UnitContext& context, EntityId solid, std::uint32_t line, EntityId outer_shell,
                         std::span<const EntityId> voids, bool strict, std::vector<SkippedItem>& skipped) {
    const EntityLocation here{solid, line};
    PlannedSolid plan;
    std::expected<PlannedShell, StepError> outer = import_shell_faces(context, here, outer_shell, strict, skipped);
    if (!outer) return std::unexpected(std::move(outer.error()));
    // A solid is its outer shell: without it the voids would be passed off as
    // the solid, cavities turned inside out. The face lines already say why.
    if (outer->faces.empty()) return std::nullopt;
    plan.shells.push_back(std::move(*outer));

    for (const EntityId void_id : voids) {
        auto found = find_solid_part(context, here, void_id, "ORIENTED_CLOSED_SHELL");
        if (!found) return std::unexpected(std::move(found.error()));
        const auto [instance, record] = *found;
        const EntityLocation void_at{instance->id, instance->line};
        const std::size_t count = record->parameters.size();
        auto wrong = [&](std::size_t index, std::string_view expected) {
            return std::unexpected(
                schema(StepSchemaError::WrongAttributeKind{void_at, index, expected, record->keyword}));
        };
        if (count == 0) return wrong(0, "a name");
        if (count == 1) return wrong(1, "a derived attribute");
        if (count == 2) return wrong(2, "a reference");
        const auto* shell = record->parameters[2].get_if<Part21Value::Reference>();
        if (shell == nullptr) return wrong(2, "a reference");
        SchemaResult<bool> orientation = AttributeCursor(*instance, *record, 3).next_logical();
        if (!orientation) return std::unexpected(schema(std::move(orientation.error())));
        std::expected<PlannedShell, StepError> cavity =
            import_shell_faces(context, void_at, shell->id, strict, skipped);
        if (!cavity) return std::unexpected(std::move(cavity.error()));
        if (!*orientation) reverse_planned_shell(*cavity);
        if (!cavity->faces.empty()) plan.shells.push_back(std::move(*cavity));
    }

    for (const PlannedShell& shell : plan.shells) {
        if (shell.faces.size() > 1) {
            for (const PlannedFace& face : shell.faces) {
                if (face.is<PlannedFace::Boundaryless>()) {
                    return std::unexpected(not_sewn(here, "a shell holds a boundaryless face beside others"));
                }
            }
        }
        if (std::optional<StepError> failed = check_edge_uses(shell, here, strict, skipped)) {
            return std::unexpected(std::move(*failed));
        }
    }

    Model model;
    model.begin_transaction();
    std::expected<SolidKey, PlannedSolidError> key = build_planned_solids(model, plan);
    if (!key) {
        model.rollback();
        return std::unexpected(not_sewn(here, key.error().to_string()));
    }
    if (auto committed = model.commit(); !committed) {
        model.rollback();
        return std::unexpected(not_sewn(here, committed.error().to_string()));
    }
    if (auto released = release_closed_edge_vertices(model); !released) {
        return std::unexpected(sewing_failure_error(released.error(), solid, line));
    }
    return ImportedSolid{std::move(model), *key};
}

namespace {

// Relative to the curve's size; a vertex this close to the curve's start is
// the point the edge takes without it.
constexpr double kCurveStartTolerance = 1e-9;

// Whether the vertex lies where its closed edge starts once it has no vertex:
// the start of the curve's own range. A file may put a closed circle's vertex
// anywhere on it; released there, the edge would start elsewhere than the
// pcurves computed from the vertex.
bool starts_its_curve(const Model& model, EdgeKey edge, const Point& vertex) {
    const EdgeAttr* attr = model.edges().get(edge);
    if (attr == nullptr) return false;
    const Curve& curve = attr->curve;
    double start = 0.0, middle = std::numbers::pi;
    if (const NurbsCurve* nurbs = curve.get_if<NurbsCurve>()) {
        const auto [lo, hi] = nurbs->domain();
        start = lo;
        middle = 0.5 * (lo + hi);
    } else if (!curve.is<Circle>() && !curve.is<Ellipse>()) {
        return true;
    }
    const Point first = curve.point_at(start);
    const double size = first.distance_to(curve.point_at(middle));
    return vertex.distance_to(first) <= kCurveStartTolerance * size;
}

}  // namespace

EditResult<void> release_closed_edge_vertices(Model& model) {
    struct Noted {
        VertexKey vertex;
        Dart dart;
        EdgeKey edge;
    };
    // Only a vertex at an edge that does not run between two distinct
    // vertices can be such a vertex. An edge's darts lie at the vertex cells
    // of its dart and of that dart's alpha0 partner (the committed map keeps
    // alpha0 commuting with alpha2 and alpha3), so an edge bounded as seen
    // from its own dart is bounded as seen from every vertex at it. Listing
    // the vertices of the other edges spares a walk round every vertex.
    absl::flat_hash_set<VertexKey> candidates;
    for (const auto [key, attr] : model.edges()) {
        if (Edge::from_dart(model, key, attr.dart).ends == EdgeEnds::Bounded) continue;
        for (const Vertex& v : Edge::vertices(model, attr.dart)) candidates.insert(v.key);
    }
    if (candidates.empty()) return {};
    // Every vertex is noted before any goes: each removal drops the dart index
    // that the edge look-ups stand on.
    std::vector<Noted> noted;
    for (const auto [key, attr] : model.vertices()) {
        if (!candidates.contains(key)) continue;
        const std::vector<Edge> edges = Vertex::edges(model, attr.dart);
        if (edges.size() != 1 || edges[0].ends == EdgeEnds::Bounded) continue;
        if (!starts_its_curve(model, edges[0].key, attr.point)) continue;
        noted.push_back({key, attr.dart, edges[0].key});
    }
    if (noted.empty()) return {};
    model.begin_transaction();
    for (const Noted& n : noted) {
        model.remove_vertex(n.vertex);
        model.invalidate_caches();
        model.embedding_mut().insert(Dim::Zero, n.dart, CellOwner(n.edge));
    }
    if (auto committed = model.commit(); !committed) {
        model.rollback();
        return std::unexpected(std::move(committed.error()));
    }
    return {};
}

StepError sewing_failure_error(const EditError& error, EntityId solid, std::uint32_t line) {
    return not_sewn(EntityLocation{solid, line}, error.to_string());
}

std::expected<StepImportResult, StepReadFailure> import_step_text(std::string text, bool strict) {
    return read_step_text(std::move(text), strict, import_solid);
}

}  // namespace tolm
