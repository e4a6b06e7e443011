// The contents of tolm.core.tessellation, in the order of registration, for the
// module table of init.cpp: the classes Range and Tessellation (immutable
// results, frozen_class.h) and the function tessellate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tolm/bindings/python/frozen_class.h"
#include "tolm/tessellate/shape.h"

namespace tolm::python {

// The run of `indices` (a face) or of edge points (an edge) one cell owns,
// named by the cell's key text.
struct RangeRecord {
    std::string key;
    std::uint64_t start = 0;
    std::uint64_t count = 0;

    friend bool operator==(const RangeRecord&, const RangeRecord&) = default;
};

// A TessellationData flattened: three floats a point, key texts for keys.
struct TessellationRecord {
    std::vector<double> positions;
    std::vector<double> normals;
    std::vector<std::uint32_t> indices;
    std::vector<RangeRecord> faces;
    std::vector<double> edge_points;
    std::vector<RangeRecord> edges;
    std::vector<double> vertex_points;
    std::vector<std::string> vertices;

    // Float lists compare by value: a NaN is unequal to itself, 0.0 equals -0.0.
    friend bool operator==(const TessellationRecord&, const TessellationRecord&) = default;

    // Nothing is merged, reordered or rescaled.
    static TessellationRecord from_data(TessellationData data);
};

extern FrozenClass<RangeRecord> range_class;
extern FrozenClass<TessellationRecord> tessellation_class;
extern PyMethodDef tessellate_function;

}  // namespace tolm::python
