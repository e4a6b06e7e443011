// Spans along which both operands keep the pieces on both sides: the operands
// touch there from one side (a sphere in a cylinder of its radius, along the
// circle where they touch) and the result pinches to a curve. Sewing joins
// only pieces with a free edge on a span (sewing.h); the assembly that counts
// the result's solids is in assemble.h.
#pragma once

#include <optional>
#include <span>

#include <absl/container/flat_hash_set.h>

#include "tolm/builders/boolean/solid/arrangement.h"
#include "tolm/builders/boolean/solid/selection.h"
#include "tolm/builders/boolean/solid/sewing.h"
#include "tolm/model/model.h"

namespace tolm {

// The number of solids the kept pieces make when, at every pinched span, each
// piece is joined to the other operand's piece that bounds the same material
// with it, rather than to its own operand's piece across the span; the
// pieces are joined elsewhere by their edges and by `pairing`. Nothing when
// no span is pinched, or when a pinched span's pieces pair no other way.
std::optional<std::size_t> pinched_solid_count(const Model& model, std::span<const SpanEdges> spans,
                                               const FaceSelection& selection,
                                               const absl::flat_hash_set<FaceKey>& kept,
                                               std::span<const SewingPair> pairing, double tol);

}  // namespace tolm
