// The class of a face piece too thin to hold an interior probe (a lens a
// solid just sunk into another leaves on a side face), from points on its own
// boundary. Interior probes and the ray test they go through are in
// classifier.h.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "tolm/builders/boolean/solid/classifier.h"
#include "tolm/builders/boolean/solid/selection.h"
#include "tolm/model/keys.h"
#include "tolm/model/views/face_domain.h"

namespace tolm {

class Model;

// A point at the middle of each boundary piece of the face that runs along a
// piece of one of its operand's own edges (`own_edges`), with the face's
// normal there. A cut edge, laid by another operand, is left out: it lies on
// that operand's boundary only within the fit of its section, and a point of
// it may fall on either side.
std::vector<FaceProbe> own_edge_probes(const Model& model, FaceKey face, const DomainPolygon& polygon,
                                       const absl::flat_hash_set<EdgeKey>& own_edges);

// The piece's class against one operand from such points: the class every
// point found inside or outside it gives; nothing where none is, or where two
// disagree.
std::optional<FaceClass> class_from_edge_probes(std::span<const FaceProbe> probes, FaceKey piece,
                                                const OperandClassifier& classifier);

}  // namespace tolm
