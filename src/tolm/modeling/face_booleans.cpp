/*
 * Runs a Boolean between one target face and a list of tool faces on a copy of the target's model.
 * A first transaction brings in the operands; repeats are then folded into one entry each, and the
 * entries are checked for shared boundaries and a common plane. A cut by the target itself gives
 * no faces, a lone entry is its own result, and anything else goes to the driver in a second
 * transaction. The returned face keys belong to the new shared model returned with them.
 */
#include "tolm/modeling/face_booleans.h"

#include <cmath>
#include <optional>
#include <utility>

#include <absl/container/flat_hash_map.h>

#include "tolm/base/fault.h"
#include "tolm/builders/boolean/contacts/tolerances.h"
#include "tolm/builders/boolean/errors.h"
#include "tolm/builders/boolean/faces/face_boolean.h"
#include "tolm/builders/boolean/operand.h"
#include "tolm/builders/boolean/split_plan.h"
#include "tolm/model/copy.h"
#include "tolm/model/model.h"
#include "tolm/model/views/face.h"
#include "tolm/modeling/booleans.h"

namespace tolm {
namespace {

std::string face_query_text(ModelQueryError error) {
    return BooleanError(BooleanError::Query{std::move(error)}).to_string();
}

// Words the failures of the second transaction; a refused import commit is reported as
// BooleanError::Edit instead.
std::string transaction_text(EditError error) {
    return BooleanError(BooleanError::TransactionFailed{std::move(error)}).to_string();
}

// A face one of the model's sheets (and so its solid) is made of.
bool belongs_to_a_shell(const Model& model, const Face& face) {
    const FaceAttr* attr = model.faces().get(face.key);
    if (attr == nullptr) fault("face should be in the model");
    const Dart seed = attr->first_seed();
    return model.sheet_key_of_dart(seed).has_value() || model.solid_key_at_dart(seed).has_value();
}

FaceKey copy_face(Model& working, const Face& face) {
    // The copy hands back a dart, so the key is looked up through the representative of that
    // dart's 2-cell.
    const Dart copied = copy_face_into(working, face);
    const auto key = working.face_key_of_cell(working.topology().cell_representative(copied, Dim::Two));
    if (!key) fault("cell key should be in the model");
    return *key;
}

// The entries must start with the target. Each tool is measured against the target's plane, not
// against the other tools, so with a linear tolerance of 0.001 two tools at +0.001 and -0.001 both
// pass though they lie 0.002 apart.
std::expected<void, BooleanError> check_coplanar(const Model& model, std::span<const FaceOperandEntry> entries,
                                                 const BooleanTolerances& tolerances) {
    const FaceKey target = entries.front().face;
    auto off_plane = [&](const FaceOperandEntry& entry) {
        return std::unexpected(BooleanError{BooleanError::NotCoplanarOperand{entry.id, entry.face, target}});
    };
    auto target_plane = face_plane(model, target);
    if (!target_plane) return off_plane(entries.front());
    const Point origin = target_plane->frame.origin;
    const Vector normal = target_plane->frame.z_dir;
    for (std::size_t k = 1; k < entries.size(); ++k) {
        auto plane = face_plane(model, entries[k].face);
        if (!plane) return off_plane(entries[k]);
        // Only the offset along the target's normal counts: for a target in z = 0, a plane with
        // origin (5, 2, 0.3) is 0.3 away. For unit normals the length of the cross product is the
        // sine of the angle between them, so a face with the opposite normal passes too.
        const double distance = std::fabs((plane->frame.origin - origin).dot(normal));
        const double tilt = plane->frame.z_dir.cross(normal).length();
        // Written so that a NaN fails.
        if (!(distance <= tolerances.linear) || !(tilt <= tolerances.angular)) return off_plane(entries[k]);
    }
    return {};
}

}  // namespace

std::expected<FaceBooleanFaces, std::string> boolean_of_face_handles(const FaceHandle& target,
                                                                     Tools<FaceHandle> tools, BooleanOp op) {
    const std::vector<FaceHandle> handles = std::move(tools).into_list();
    auto target_face = target.resolve();
    if (!target_face) return std::unexpected(face_query_text(std::move(target_face.error())));

    // The one copy of the target's model: the import transaction takes the
    // shared model itself as its snapshot.
    const SharedModel& original = target.model;
    Model working = original->snapshot();

    std::vector<Face> tool_faces;
    tool_faces.reserve(handles.size());
    FaceHandleCollection collection{handles, 0, std::nullopt};
    while (auto resolved = resolve_next_face_handle(collection)) tool_faces.push_back(resolved->second);
    // The loop stops at the end of the list and also at a tool that fails to resolve; the error
    // tells the two apart. No transaction is open yet, so there is nothing to roll back.
    if (collection.error) return std::unexpected(face_query_text(std::move(*collection.error)));

    working.begin_transaction_on_copy_of(original);
    // Each distinct (model, face) once: a face of a sheet or solid, and any
    // face of another model, becomes a free copy in the working model.
    absl::flat_hash_map<std::pair<const Model*, FaceKey>, FaceKey> chosen;
    // The key put in first is already right for a free face of the target's model, since the
    // working copy keeps its keys. A face of a shell is copied because operands can be removed, as
    // the cut by itself does below, and its sheet must stay whole. A repeat finds the slot filled
    // and gets the same key.
    auto working_key = [&](const SharedModel& model, const Face& face) {
        const auto [slot, fresh] = chosen.try_emplace(std::pair{model.address(), face.key}, face.key);
        if (fresh && (!(model == original) || belongs_to_a_shell(original.model(), face)))
            slot->second = copy_face(working, face);
        return slot->second;
    };
    const FaceKey target_key = working_key(original, *target_face);
    std::vector<FaceKey> tool_keys;
    tool_keys.reserve(handles.size());
    for (std::size_t i = 0; i < handles.size(); ++i) tool_keys.push_back(working_key(handles[i].model, tool_faces[i]));
    if (auto committed = working.commit(); !committed) {
        // The failed commit closed the transaction; this changes nothing.
        working.rollback();
        return std::unexpected(BooleanError(BooleanError::Edit{std::move(committed.error())}).to_string());
    }

    const BooleanSettings settings = modeling_boolean_settings();

    // Entry 0 is the target, followed by the distinct tools, and tool_indices gives the entry of
    // each tool as passed. Tools A, B, A and the target give the entries target, A, B and the
    // indices 1, 2, 1, 0; an entry keeps the id of its first use.
    std::vector<FaceOperandEntry> entries{{OperandId::target(), target_key}};
    std::vector<std::size_t> tool_indices;
    tool_indices.reserve(tool_keys.size());
    for (std::size_t i = 0; i < tool_keys.size(); ++i) {
        std::size_t at = 0;
        while (at < entries.size() && !(entries[at].face == tool_keys[i])) ++at;
        if (at == entries.size()) entries.push_back({OperandId::tool(i), tool_keys[i]});
        tool_indices.push_back(at);
    }

    auto operands = collect_face_operands(working, entries);
    if (!operands) return std::unexpected(operands.error().to_string());
    std::vector<OperandId> ids;
    ids.reserve(entries.size());
    for (const FaceOperandEntry& entry : entries) ids.push_back(entry.id);
    if (auto shared = check_shared_boundary_faces(ids, *operands); !shared)
        return std::unexpected(shared.error().to_string());
    auto tolerances = boolean_tolerances_from_operands(working, *operands, settings);
    if (!tolerances) return std::unexpected(tolerances.error().to_string());
    if (auto coplanar = check_coplanar(working, entries, *tolerances); !coplanar)
        return std::unexpected(coplanar.error().to_string());

    std::vector<FaceKey> faces;
    // Index 0 is the target. This case has to be tested before the single-entry one: cutting the
    // target by itself alone also leaves one entry, and would hand the target back whole instead
    // of nothing.
    const bool cut_by_itself =
        op == BooleanOp::Cut && std::find(tool_indices.begin(), tool_indices.end(), 0) != tool_indices.end();
    if (cut_by_itself) {
        working.begin_transaction();
        // The tools' faces are removed along with the target, and the result list stays empty.
        std::vector<FaceKey> all;
        for (const FaceOperandEntry& entry : entries) all.push_back(entry.face);
        if (auto removed = working.remove_faces(all); !removed) {
            working.rollback();
            return std::unexpected(transaction_text(std::move(removed.error())));
        }
        // The plans of such a cut hold nothing; they are made as the driver
        // makes them and dropped.
        take_split_plans(SplitPlan::repeated(SplitPlan::new_(), entries.size()), tool_indices);
        if (auto committed = working.commit(); !committed)
            return std::unexpected(transaction_text(std::move(committed.error())));
    } else if (entries.size() == 1) {
        // Reached with no tools, or when a fuse or intersect got only the target itself: the face
        // is the answer and no second transaction runs.
        faces.push_back(target_key);
    } else {
        working.begin_transaction();
        auto outcome = boolean_faces(working, entries, tool_indices, op, settings, *tolerances);
        if (!outcome) {
            working.rollback();
            return std::unexpected(outcome.error().to_string());
        }
        if (auto committed = working.commit(); !committed)
            return std::unexpected(transaction_text(std::move(committed.error())));
        faces = std::move(outcome->faces);
    }
    return FaceBooleanFaces{std::move(faces), SharedModel(std::move(working))};
}

}  // namespace tolm
