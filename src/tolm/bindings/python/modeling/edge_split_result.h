// EdgeSplitResult: what an edge split made, on the shared model of its result
// (the edge pieces and the new vertex, and for a face-boundary split the face).
// The splits themselves are in edges.cpp.
#pragma once

#include <optional>

#include "tolm/bindings/python/class_object.h"
#include "tolm/builders/edges/operations.h"
#include "tolm/model/shared_model.h"

namespace tolm::python {

struct EdgeSplitRecord {
    SharedModel model;
    EdgeSplitOutcome outcome;
    std::optional<FaceKey> face;
};

extern ValueClass<EdgeSplitRecord> edge_split_result_class;

}  // namespace tolm::python
