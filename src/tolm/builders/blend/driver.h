// The blend driver: the one entry of fillets and chamfers. It resolves the
// selection (selection.h), plans the planar corners (corners.h) and the solid
// edges and corners (network.h, sections.h, treatments.h, plan.h) into one
// blend plan, runs the one surgery that changes the model (surgery.h) and
// checks the faces and solids it changed (checks.h). It edits the model inside
// the caller's open transaction and neither commits nor rolls back.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tolm/builders/blend/checks.h"
#include "tolm/builders/blend/errors.h"
#include "tolm/builders/blend/plan.h"
#include "tolm/builders/blend/selection.h"
#include "tolm/model/keys.h"

namespace tolm {

class Model;

// What a blend made: the surgery's new faces in its order, and the edge of
// every blended solid edge in ascending key order.
struct AppliedBlend {
    std::vector<FaceKey> new_faces;
    std::vector<EdgeKey> blended_edges;
};

// Blends the targets by the amount: a chamfer distance for kind 0, a fillet
// radius otherwise. On a refusal the model may be partly edited (only from
// the surgery on) and the caller rolls its transaction back.
BlendResult<AppliedBlend> apply_blend(Model& model, std::span<const BlendTargetEntry> targets, std::uint64_t kind,
                                      double amount);

// The realised (u, v) area of every face the plan touches, before the
// surgery: the faces along the rails, then those around the treated vertices.
FaceAreas collect_blend_faces(const Model& model, const BlendPlan& plan);

// Each solid's topology and shells, in order; the first failure is
// BlendedSolidInvalid.
BlendResult<void> validate_blended_solids(const Model& model, std::span<const SolidKey> solids);

}  // namespace tolm
