#include "tolm/builders/boolean/solid/assemble.h"

#include <cmath>
#include <optional>
#include <set>
#include <utility>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "tolm/base/fault.h"
#include "tolm/builders/boolean/faces_around_cells.h"
#include "tolm/builders/boolean/solid/driver.h"
#include "tolm/builders/boolean/solid/pinched_spans.h"
#include "tolm/builders/boolean/solid/sewing.h"
#include "tolm/builders/scaffold/scaffold.h"
#include "tolm/measure/mass.h"
#include "tolm/measure/solid_validation.h"
#include "tolm/model/model.h"
#include "tolm/model/sheet.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/solid.h"

namespace tolm {

namespace {

const FaceAttr& live_face(const Model& model, FaceKey key) {
    const FaceAttr* attr = model.faces().get(key);
    if (attr == nullptr) fault("face should be in the model");
    return *attr;
}

BooleanError transaction_failed(EditError error) { return BooleanError::TransactionFailed{std::move(error)}; }

BooleanError invalid_result(SolidValidationError error) { return BooleanError::InvalidResult{std::move(error)}; }

// The operand solids and the sheets of their shells leave the model before
// any piece does: face removal refuses to delete a dart that a sheet or a
// solid still roots on.
// A solid with voids holds its shells in one volume through a scaffold face:
// left in place, the shell of a void reached the outer shell's faces across
// it, measured their volume as its own, and the result of any Boolean on a
// solid with a void was refused as two disconnected solids.
// The shells are read once the scaffold is gone: joined, a void's root lies
// in the outer shell's volume and names the outer sheet, and the void's own
// sheet stayed behind, rooted on whichever piece held its dart (a pin cut
// through a void refused when that piece was discarded).
std::expected<void, BooleanError> remove_operand_solids(Model& model, std::span<const OperandEntry> operands) {
    std::set<SheetKey, KeyOrder> sheets;
    const auto read_sheets = [&] {
        for (const OperandEntry& entry : operands)
            for (const Shell& shell : Solid{&model, entry.solid}.shells())
                if (!shell.key.is_null()) sheets.insert(shell.key);
    };
    for (const OperandEntry& entry : operands)
        if (model.solids().get(entry.solid) == nullptr) fault("solid should be in the model");
    read_sheets();
    for (const OperandEntry& entry : operands)
        if (auto split = scaffold_split_shells(model, entry.solid); !split)
            return std::unexpected(transaction_failed(split.error()));
    read_sheets();
    // A sheet that no shell names but that roots where one of theirs does
    // (the void's own sheet, left beside the one the join gave its volume).
    absl::flat_hash_set<Dart> roots;
    for (SheetKey sheet : sheets)
        if (const SheetAttr* attr = model.sheets().get(sheet)) roots.insert(attr->root);
    for (const auto& [key, sheet] : model.sheets())
        if (roots.contains(sheet.root)) sheets.insert(key);
    for (const OperandEntry& entry : operands) {
        if (model.solids().get(entry.solid) == nullptr) continue;
        model.solids_mut().remove(entry.solid);
        model.invalidate_caches();
        model.embedding_mut().remove_owner(CellOwner(entry.solid));
        model.record_event(ModelEvent::Removed{EntityKey(entry.solid)});
    }
    for (SheetKey sheet : sheets) {
        if (model.sheets().get(sheet) == nullptr) continue;
        model.sheets_mut().remove(sheet);
        model.invalidate_caches();
        model.record_event(ModelEvent::Removed{EntityKey(sheet)});
    }
    return {};
}

// The kept pieces joined across their edges, each group seeded with the
// smallest key not yet placed. An explicit stack keeps a shell of any size
// off the call stack; membership is tested when a key is popped.
std::vector<std::vector<FaceKey>> shell_components(const Model& model, std::span<const FaceKey> kept) {
    std::set<FaceKey, KeyOrder> remaining(kept.begin(), kept.end());
    std::vector<std::vector<FaceKey>> components;
    std::vector<FaceKey> stack;
    FacesAroundCells around(model);
    while (!remaining.empty()) {
        std::vector<FaceKey> component;
        stack.assign(1, *remaining.begin());
        while (!stack.empty()) {
            const FaceKey key = stack.back();
            stack.pop_back();
            const auto it = remaining.find(key);
            if (it == remaining.end()) continue;
            remaining.erase(it);
            live_face(model, key);
            component.push_back(key);
            for (const Edge& edge : Face::from_key(model, key).edges())
                for (FaceKey face : around.around(edge.dart, Dim::One)) stack.push_back(face);
        }
        components.push_back(std::move(component));
    }
    return components;
}

struct ShellCandidate {
    Dart root;
    std::size_t component = 0;
    double volume = 0.0;
};

// A void is kept only where it lies inside the outer shell: a misclassified
// piece can close a negative shell anywhere, and a solid whose void lies
// outside its outer shell is no solid. The probe of the first of the shell's
// faces that has one is classified by rays against the outer shell's faces.
std::expected<void, BooleanError> check_void_inside(const Model& model, const BooleanContext& context,
                                                    const OperandClassifier& outer, SolidKey solid,
                                                    const std::vector<FaceKey>& void_faces, Dart void_root) {
    const BooleanError misplaced =
        invalid_result(SolidValidationError::MisorientedShell{solid, void_faces.front(), void_root});
    for (FaceKey f : void_faces) {
        auto probe = face_interior_probe(model, f, context.tolerances.parametric, context.tolerances.probe_clearance);
        if (!probe) continue;
        auto c = classify_probe(*probe, f, outer);
        if (c && *c == FaceClass::Inside) return {};
        return std::unexpected(misplaced);
    }
    return std::unexpected(misplaced);
}

void update_plans_after_sewing(const Model& model, std::span<const FacePiece> pieces,
                               const absl::flat_hash_set<FaceKey>& kept, std::vector<SplitPlan>& plans,
                               const EdgeMerges& edge_merges, const VertexMerges& vertex_merges) {
    for (SplitPlan& plan : plans)
        for (auto& [face, list] : plan.faces) list.clear();
    for (const FacePiece& piece : pieces) {
        if (!kept.contains(piece.piece)) continue;
        if (piece.operand >= plans.size()) index_out_of_bounds(plans.size(), piece.operand);
        plans[piece.operand].faces[piece.source].push_back(piece.piece);
    }
    for (SplitPlan& plan : plans) {
        for (auto& [edge, list] : plan.edges) {
            canonicalize_key_list(list, edge_merges);
            std::erase_if(list, [&](EdgeKey e) { return model.edges().get(e) == nullptr; });
        }
        for (auto& [vertex, list] : plan.vertices) {
            canonicalize_key_list(list, vertex_merges);
            std::erase_if(list, [&](VertexKey v) { return model.vertices().get(v) == nullptr; });
        }
    }
}

}  // namespace

std::expected<void, BooleanError> remove_operands_whole(Model& model, std::span<const OperandEntry> operands) {
    if (operands.empty()) return {};
    std::set<FaceKey, KeyOrder> faces;
    for (const OperandEntry& entry : operands) {
        if (model.solids().get(entry.solid) == nullptr) fault("solid should be in the model");
        for (const Face& face : Solid{&model, entry.solid}.faces()) faces.insert(face.key);
    }
    if (auto removed = remove_operand_solids(model, operands); !removed) return removed;
    const std::vector<FaceKey> keys(faces.begin(), faces.end());
    if (auto removed = model.remove_faces(keys); !removed) return std::unexpected(transaction_failed(removed.error()));
    return {};
}

std::expected<AssembledResult, BooleanError> assemble_boolean_result(Model& model, const BooleanContext& context,
                                                                     std::span<const FacePiece> pieces,
                                                                     Arrangement arrangement,
                                                                     FaceSelection selection) {
    if (selection.kept.empty()) return std::unexpected(BooleanError(BooleanError::EmptyResult{}));
    const double tol = context.tolerances.linear;
    const absl::flat_hash_set<FaceKey> kept(selection.kept.begin(), selection.kept.end());

    std::vector<SewingPair> pairing;
    {
        absl::flat_hash_set<EdgeKey> consumed;
        FacesAroundCells around(model);
        for (const SpanEdges& record : arrangement.span_edges) {
            auto pairs = pair_span_edges(model, record, kept, consumed, tol, &around);
            if (!pairs) return std::unexpected(pairs.error());
            pairing.insert(pairing.end(), pairs->begin(), pairs->end());
        }
    }

    // Pieces that meet only along a pinched span make separate solids; sewn
    // as their operands hold them, they would pass as one.
    if (const auto solids = pinched_solid_count(model, arrangement.span_edges, selection, kept, pairing, tol);
        solids && *solids > 1)
        return std::unexpected(BooleanError(BooleanError::DisconnectedResult{*solids}));

    // A face without loops has no boundary to turn over: its side is the one
    // its sheet sees it from, so its shell is rooted on the other side.
    absl::flat_hash_set<FaceKey> reversed_without_loops;
    for (FaceKey key : selection.reversed) {
        if (live_face(model, key).boundary.closed_dart() != nullptr) reversed_without_loops.insert(key);
        else model.reverse_face(key);
    }

    absl::flat_hash_map<FaceKey, SheetKey> face_sheets;
    for (FaceKey key : selection.kept)
        if (const auto sheet = model.sheet_key_of_dart(live_face(model, key).first_seed()))
            face_sheets.insert_or_assign(key, *sheet);

    if (auto removed = remove_operand_solids(model, context.operands); !removed) return std::unexpected(removed.error());
    if (auto removed = model.remove_faces(selection.discarded); !removed)
        return std::unexpected(transaction_failed(removed.error()));

    EdgeMerges edge_merges;
    VertexMerges vertex_merges;
    if (auto sewn = sew_edge_pairs(model, pairing, tol, edge_merges, vertex_merges); !sewn)
        return std::unexpected(sewn.error());

    const std::vector<std::vector<FaceKey>> components = shell_components(model, selection.kept);
    std::vector<ShellCandidate> outer, inner;
    for (std::size_t c = 0; c < components.size(); ++c) {
        const FaceKey first = components[c].front();
        Dart root = live_face(model, first).first_seed();
        if (reversed_without_loops.contains(first)) root = model.topology().alpha(Dim::Zero, root);
        const auto sheet = face_sheets.find(first);
        const Lineage lineage =
            sheet == face_sheets.end() ? Lineage::fresh() : Lineage::from(EntityKey(sheet->second));
        model.add_sheet(root, lineage);
        if (!Sheet::is_closed(model, root)) return std::unexpected(BooleanError(BooleanError::OpenResultShell{first}));
        // Faces with loops as their own views, a face without loops from the
        // side its sheet gives it.
        const MeasureResult<double> volume = signed_volume_of_faces(measured_shell_faces(model, root));
        // A shell that cannot be measured cannot be placed as outer shell or
        // void: the result is refused rather than guessed.
        if (!volume)
            return std::unexpected(invalid_result(SolidValidationError::ShellNotMeasurable{
                SolidKey::null(), volume.error().face().value_or(first), root}));
        if (!(std::abs(*volume) > tol * tol * tol))
            return std::unexpected(BooleanError(BooleanError::ZeroVolumeShell{first}));
        (*volume > 0.0 ? outer : inner).push_back({root, c, *volume});
    }
    if (outer.empty()) return std::unexpected(BooleanError(BooleanError::EmptyResult{}));
    if (outer.size() > 1) return std::unexpected(BooleanError(BooleanError::DisconnectedResult{outer.size()}));

    std::vector<EntityKey> sources;
    sources.reserve(context.operands.size());
    for (const OperandEntry& entry : context.operands) sources.push_back(EntityKey(entry.solid));
    std::vector<Dart> shells{outer.front().root};
    for (const ShellCandidate& s : inner) shells.push_back(s.root);
    SolidAttr attr{std::nullopt, outer.front().root, std::nullopt};
    if (!inner.empty()) attr.inner_shells = std::vector<Dart>(shells.begin() + 1, shells.end());
    const SolidKey solid = model.add_solid(std::move(attr), Lineage::merged(std::move(sources)));

    if (!inner.empty()) {
        SplitPlan outer_faces;
        for (FaceKey f : components[outer.front().component]) outer_faces.faces[f] = {f};
        auto classifier = build_operand_classifier(model, outer_faces, context.tolerances, context.settings);
        if (!classifier)
            return std::unexpected(invalid_result(SolidValidationError::MisorientedShell{
                solid, components[inner.front().component].front(), inner.front().root}));
        for (const ShellCandidate& s : inner)
            if (auto ok = check_void_inside(model, context, *classifier, solid, components[s.component], s.root); !ok)
                return std::unexpected(ok.error());
    }

    if (auto joined = scaffold_join_shells(model, solid, shells); !joined)
        return std::unexpected(transaction_failed(joined.error()));

    if (auto ok = model.topology().validate(); !ok)
        return std::unexpected(invalid_result(SolidValidationError::InvalidMap{ok.error()}));
    // A lone shell is as it was measured above; joined shells are not, since
    // the scaffold relinks them.
    const double outer_volume = outer.front().volume;
    const std::span<const double> known_volumes = inner.empty() ? std::span(&outer_volume, 1) : std::span<const double>{};
    if (auto ok = validate_solid_in_valid_map(model, solid, known_volumes); !ok)
        return std::unexpected(invalid_result(ok.error()));

    update_plans_after_sewing(model, pieces, kept, arrangement.split_plans, edge_merges, vertex_merges);

    if (context.settings.heal != 0)
        if (auto healed = heal_boolean_result(model, tol, context.tolerances.angular, solid, arrangement); !healed)
            return std::unexpected(healed.error());

    auto [target_plan, tool_plans] = take_split_plans(std::move(arrangement.split_plans), context.tool_operands);
    AssembledResult result;
    result.target_plan = std::move(target_plan);
    result.tool_plans = std::move(tool_plans);
    result.span_edges = std::move(arrangement.span_edges);
    result.discarded = std::move(selection.discarded);
    result.report = std::move(arrangement.report);
    result.solid = solid;
    result.op = context.op;
    return result;
}

}  // namespace tolm
