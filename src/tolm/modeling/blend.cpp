// The transaction around a blend and the copy a blend of a shared model works on.
#include "tolm/modeling/blend.h"

#include <utility>

#include "tolm/builders/blend/sections.h"

namespace tolm {
namespace {

// A copy that is dropped after a refusal need not be put back: rolling back
// onto a shared snapshot would copy the whole model once more.
enum class OnRefusal { RollBack, Drop };

BlendResult<CommittedBlend> blend_in_transaction(Model& model, std::span<const BlendTargetEntry> entries,
                                                 std::uint64_t kind, double amount, const SharedModel* copied_from,
                                                 OnRefusal on_refusal = OnRefusal::RollBack) {
    if (copied_from != nullptr) {
        model.begin_transaction_on_copy_of(*copied_from);
    } else {
        model.begin_transaction();
    }
    auto applied = apply_blend(model, entries, kind, amount);
    if (!applied) {
        if (on_refusal == OnRefusal::RollBack) model.rollback();
        return std::unexpected(std::move(applied.error()));
    }
    if (auto committed = model.commit(); !committed) {
        // The failed commit closed the transaction already.
        model.rollback();
        return std::unexpected(BlendError(BlendError::ModelEditFailed{ModelEditFailure(std::move(committed.error()))}));
    }
    return CommittedBlend{model.revision(), std::move(*applied)};
}

}  // namespace

BlendResult<CommittedBlend> fillet_in_transaction(Model& model, std::vector<BlendTargetEntry> entries, double radius,
                                                  const SharedModel* copied_from) {
    return blend_in_transaction(model, entries, kFilletKind, radius, copied_from);
}

BlendResult<CommittedBlend> chamfer_in_transaction(Model& model, std::vector<BlendTargetEntry> entries,
                                                   double distance, const SharedModel* copied_from) {
    return blend_in_transaction(model, entries, kChamferKind, distance, copied_from);
}

BlendResult<Model> blended_copy(const SharedModel& original, std::span<const BlendTargetEntry> entries,
                                std::uint64_t kind, double amount) {
    Model model = original->snapshot();
    const std::uint64_t blend_kind = kind == kChamferKind ? kChamferKind : kFilletKind;
    auto blended = blend_in_transaction(model, entries, blend_kind, amount, &original, OnRefusal::Drop);
    if (!blended) return std::unexpected(std::move(blended.error()));
    return model;
}

}  // namespace tolm
