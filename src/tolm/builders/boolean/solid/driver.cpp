#include "tolm/builders/boolean/solid/driver.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "tolm/builders/boolean/contacts/tolerances.h"
#include "tolm/builders/boolean/solid/arrangement.h"
#include "tolm/builders/boolean/solid/classifier.h"
#include "tolm/builders/boolean/solid/equal_operands.h"
#include "tolm/builders/boolean/solid/operand_bounds.h"
#include "tolm/builders/boolean/solid/selection.h"
#include "tolm/model/model.h"
#include "tolm/model/sheet.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/solid.h"

namespace tolm {

namespace {

// Rolls the driver's transaction back on every way out that did not commit,
// a broken invariant's fault included, so that no partial result survives.
class TransactionGuard {
public:
    explicit TransactionGuard(Model& model) : model_(model) { model_.begin_transaction(); }
    TransactionGuard(const TransactionGuard&) = delete;
    TransactionGuard& operator=(const TransactionGuard&) = delete;
    ~TransactionGuard() {
        if (open_) model_.rollback();
    }
    EditResult<void> commit() {
        open_ = false;
        return model_.commit();
    }

private:
    Model& model_;
    bool open_ = true;
};

BooleanError invalid_options() {
    return BooleanError::IntersectionFailed{IntersectionError::InvalidOptions{}};
}

// The faces without loops that their operand's shell sees from the far side,
// as a void's sphere is seen from outside it. Such a face has no boundary to
// carry its side, and its pieces, cut from it, face the way its surface does:
// each piece of it turns over once more than the selection says, so that the
// result keeps the operand's side. Only operands with such a face are walked.
absl::flat_hash_set<FaceKey> loopless_faces_seen_reversed(const Model& model, std::span<const OperandEntry> entries,
                                                          std::span<const BooleanOperand> operands) {
    absl::flat_hash_set<FaceKey> seen;
    for (std::size_t i = 0; i < entries.size() && i < operands.size(); ++i) {
        const bool any = std::any_of(operands[i].faces.begin(), operands[i].faces.end(), [&](FaceKey f) {
            const FaceAttr* attr = model.faces().get(f);
            return attr != nullptr && attr->boundary.closed_dart() != nullptr;
        });
        if (!any) continue;
        for (const Face& face : Solid{&model, entries[i].solid}.faces())
            if (face.reversed && model.faces().get(face.key)->boundary.closed_dart() != nullptr) seen.insert(face.key);
    }
    return seen;
}

// Drops each operand that bounds the same volume as an earlier one, as a
// repeated key is dropped: its tool positions name the operand it equals.
// Returns the dropped operands, which are still in the model.
std::vector<OperandEntry> merge_equal_operands(BooleanContext& context, std::span<const std::size_t> representatives) {
    std::vector<std::size_t> index(context.operands.size());
    std::vector<OperandEntry> kept, dropped;
    kept.reserve(context.operands.size());
    for (std::size_t i = 0; i < context.operands.size(); ++i) {
        if (representatives[i] == i) {
            index[i] = kept.size();
            kept.push_back(context.operands[i]);
        } else {
            index[i] = index[representatives[i]];
            dropped.push_back(context.operands[i]);
        }
    }
    if (dropped.empty()) return dropped;
    context.operands = std::move(kept);
    for (std::size_t& operand : context.tool_operands) operand = index[operand];
    return dropped;
}

// Turns over, in the selection, every kept piece cut from a face of `turned`.
void turn_pieces_of(FaceSelection& selection, std::span<const FacePiece> pieces,
                    const absl::flat_hash_set<FaceKey>& turned) {
    if (turned.empty()) return;
    absl::flat_hash_set<FaceKey> flip;
    for (const FacePiece& piece : pieces)
        if (turned.contains(piece.source)) flip.insert(piece.piece);
    if (flip.empty()) return;
    const absl::flat_hash_set<FaceKey> was(selection.reversed.begin(), selection.reversed.end());
    selection.reversed.clear();
    for (FaceKey key : selection.kept)
        if (was.contains(key) != flip.contains(key)) selection.reversed.push_back(key);
}

}  // namespace

bool boolean_settings_are_valid(const BooleanSettings& settings) {
    return settings.intersection.validate() && settings.directions >= 2;
}

std::expected<AssembledResult, BooleanError> boolean_solids(Model& model, SolidKey target,
                                                            std::span<const SolidKey> tools, BooleanOp op,
                                                            BooleanSettings settings) {
    if (!boolean_settings_are_valid(settings)) return std::unexpected(invalid_options());

    BooleanContext context;
    context.op = op;
    context.operands.push_back({OperandId::target(), target});
    context.tool_operands.reserve(tools.size());
    {
        // A repeated tool, or one equal to the target, is the operand it repeats.
        absl::flat_hash_map<SolidKey, std::size_t> listed;
        listed.emplace(target, 0);
        for (std::size_t p = 0; p < tools.size(); ++p) {
            const auto [it, fresh] = listed.try_emplace(tools[p], context.operands.size());
            if (fresh) context.operands.push_back({OperandId::tool(p), tools[p]});
            context.tool_operands.push_back(it->second);
        }
    }

    absl::flat_hash_set<FaceKey> seen_reversed;
    std::vector<OperandEntry> dropped;
    {
        auto operands = collect_solid_operands(model, context.operands);
        if (!operands) return std::unexpected(operands.error());
        if (auto closed = check_closed_operand(model, context.operands); !closed)
            return std::unexpected(closed.error());
        std::vector<OperandId> ids;
        ids.reserve(context.operands.size());
        for (const OperandEntry& entry : context.operands) ids.push_back(entry.id);
        if (auto shared = check_shared_boundary_faces(ids, *operands); !shared) return std::unexpected(shared.error());
        auto tolerances = boolean_tolerances_from_operands(model, *operands, settings);
        if (!tolerances) return std::unexpected(tolerances.error());
        context.tolerances = *tolerances;
        context.settings = settings.with_explicit(*tolerances);
        seen_reversed = loopless_faces_seen_reversed(model, context.operands, *operands);
        dropped = merge_equal_operands(
            context, equal_operand_representatives(model, *operands, context.tolerances, context.settings));
    }

    if (op == BooleanOp::Cut)
        for (std::size_t index : context.tool_operands)
            if (index == 0) return std::unexpected(BooleanError(BooleanError::EmptyResult{}));

    if (context.operands.size() == 1) {
        if (!dropped.empty()) {
            TransactionGuard transaction(model);
            if (auto removed = remove_operands_whole(model, dropped); !removed)
                return std::unexpected(removed.error());
            if (auto committed = transaction.commit(); !committed)
                return std::unexpected(BooleanError(BooleanError::TransactionFailed{committed.error()}));
        }
        auto operand = build_boolean_operand(model, EntityKey(target));
        if (!operand) return std::unexpected(operand.error());
        AssembledResult result;
        result.target_plan = build_split_plan(*operand, {}, {});
        result.tool_plans = SplitPlan::repeated(result.target_plan.clone(), tools.size());
        result.report.tolerances = context.tolerances;
        result.solid = target;
        result.op = op;
        return result;
    }

    TransactionGuard transaction(model);
    if (auto removed = remove_operands_whole(model, dropped); !removed) return std::unexpected(removed.error());

    std::vector<OperandRef> refs;
    refs.reserve(context.operands.size());
    for (const OperandEntry& entry : context.operands) refs.push_back({entry.id, EntityKey(entry.solid)});
    auto arranged = arrange_operands(model, refs, context.settings, context.tolerances);
    if (!arranged) return std::unexpected(arranged.error());

    std::vector<FacePiece> pieces;
    {
        std::map<FaceKey, FacePiece, KeyOrder> ordered;
        for (std::size_t i = 0; i < arranged->split_plans.size(); ++i)
            for (const auto& [source, piece] : face_split_pairs(arranged->split_plans[i]))
                ordered.insert_or_assign(piece, FacePiece{piece, source, i});
        pieces.reserve(ordered.size());
        for (auto& [key, piece] : ordered) pieces.push_back(piece);
    }

    FaceSelection selection;
    {
        std::vector<OperandClassifier> classifiers;
        classifiers.reserve(arranged->split_plans.size());
        for (const SplitPlan& plan : arranged->split_plans) {
            auto classifier = build_operand_classifier(model, plan, context.tolerances, context.settings);
            if (!classifier) return std::unexpected(classifier.error());
            classifiers.push_back(std::move(*classifier));
        }
        // A piece is classified against the operands whose bounds meet its
        // box: a plate cut by many pins has as many pieces as pins, and each
        // pin's pieces lie near a few of them.
        std::vector<std::optional<PaddedBox>> bounds;
        bounds.reserve(classifiers.size());
        for (const OperandClassifier& classifier : classifiers) bounds.push_back(classifier.bounds);
        const OperandBoundsIndex near(bounds);
        std::vector<ClassList> classes;
        std::vector<FaceKey> keys;
        std::vector<std::uint64_t> owners;
        classes.reserve(pieces.size());
        keys.reserve(pieces.size());
        owners.reserve(pieces.size());
        for (const FacePiece& piece : pieces) {
            auto list = classify_against_operands(piece, classifiers, &near, model, context.tolerances, op);
            if (!list) return std::unexpected(list.error());
            classes.push_back(std::move(*list));
            keys.push_back(piece.piece);
            owners.push_back(piece.operand);
        }
        selection = select_faces(op, context.operands.size(), keys, owners, classes);
    }
    turn_pieces_of(selection, pieces, seen_reversed);

    auto assembled = assemble_boolean_result(model, context, pieces, std::move(*arranged), std::move(selection));
    if (!assembled) return std::unexpected(assembled.error());

    if (auto committed = transaction.commit(); !committed)
        return std::unexpected(BooleanError(BooleanError::TransactionFailed{committed.error()}));
    return std::move(*assembled);
}

}  // namespace tolm
