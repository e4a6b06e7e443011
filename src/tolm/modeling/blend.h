// The blend operations behind tolm.core.modeling.blend: the fillet and
// chamfer of a selection inside one edit transaction, and the blend of a copy
// of a whole shared model. The driver is builders/blend/driver.h.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tolm/builders/blend/driver.h"
#include "tolm/builders/blend/errors.h"
#include "tolm/builders/blend/selection.h"
#include "tolm/model/model.h"
#include "tolm/model/shared_model.h"

namespace tolm {

// A committed blend: the model's new revision and what the driver made.
struct CommittedBlend {
    std::uint64_t revision = 0;
    AppliedBlend blend;
};

// Blends the entries in a transaction of their own on `model` and commits it.
// A model just copied from a shared one names it as `copied_from`: the shared
// model is then the transaction's snapshot, so the state is not copied again.
// After a refusal the model is back as it was; after a failed commit
// ("blend model edit failed") its state is not defined.
BlendResult<CommittedBlend> fillet_in_transaction(Model& model, std::vector<BlendTargetEntry> entries, double radius,
                                                  const SharedModel* copied_from = nullptr);
BlendResult<CommittedBlend> chamfer_in_transaction(Model& model, std::vector<BlendTargetEntry> entries,
                                                   double distance, const SharedModel* copied_from = nullptr);

// The blend of a copy of the whole shared model, which stays as it was;
// every key of it names the same entity in the result. The copy is the
// transaction's snapshot as well, so the model is copied once; a refused copy
// is dropped as it is.
BlendResult<Model> blended_copy(const SharedModel& original, std::span<const BlendTargetEntry> entries,
                                std::uint64_t kind, double amount);

}  // namespace tolm
