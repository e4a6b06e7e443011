// Intersection loops too small for the solid stage: a block's corner dipping
// a hundred tolerances into a face cuts a triangle of that size, whose face
// pieces leave no probe the classifier can trust. Such a loop is taken for
// the point contact it nearly is. The graph itself is in graph.h.
#pragma once

#include "tolm/builders/boolean/graph/graph.h"

namespace tolm {

// Drops the face-curve spans of every connected part of the graph (spans
// joined at their events) that holds no span along an operand edge and lies
// in a box of diagonal at most `extent`. Events stay.
void drop_small_loops(IntersectionGraph& graph, double extent);

}  // namespace tolm
