// Operands that bound the same volume: the driver takes such a tool as the
// operand it equals, as it takes a repeated key. The pair stages see equal
// curved operands as faces that coincide everywhere, which they do not
// resolve; the classification they stand on (classifier.h) decides here
// whether each face of one lies on a face of the other.
#pragma once

#include <span>
#include <vector>

#include "tolm/builders/boolean/operand.h"
#include "tolm/builders/boolean/settings.h"

namespace tolm {

class Model;

// Whether the two solids bound one volume: as many faces each, every edge of
// each runs along edges of the other, and an interior point of every face of
// each lies on a face of the other, seen from the same side. Faces cut apart
// differently (a seam elsewhere, an edge split in two) do not matter; a face
// cut in two where the other has one face does, and leaves them unequal.
bool operands_bound_one_volume(const Model& model, const BooleanOperand& a, const BooleanOperand& b,
                               const BooleanTolerances& tolerances, const BooleanSettings& settings);

// Per operand, in list order, the first operand it equals (itself when none
// before it): operands with equal face counts whose boxes meet are compared.
std::vector<std::size_t> equal_operand_representatives(const Model& model, std::span<const BooleanOperand> operands,
                                                       const BooleanTolerances& tolerances,
                                                       const BooleanSettings& settings);

}  // namespace tolm
