// The edge operations behind tolm.core.modeling.edges (and profiles.arc): each
// builds its edge in a fresh model inside one edit transaction and hands back
// the committed model with the edge's key, or rolls back and returns the error.
// The builders themselves are in builders/edges/operations.h.
#pragma once

#include "tolm/builders/edges/operations.h"
#include "tolm/geometry/dim3/frame.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/model/model.h"

namespace tolm {

struct BuiltEdge {
    Model model;
    EdgeKey edge;
};

// The straight edge from start (parameter 0) to end (parameter 1).
EdgeBuildResult<BuiltEdge> line_edge_in_new_model(Point start, Point end);
// The arc of the plane's circle from start_angle to end_angle, counter-clockwise
// about the plane normal, or clockwise when end_angle is below start_angle.
EdgeBuildResult<BuiltEdge> arc_edge_in_new_model(const Frame& plane, double radius, double start_angle,
                                                 double end_angle);
// The helix about the axis from start_angle to end_angle, run backwards when
// end_angle is below start_angle.
EdgeBuildResult<BuiltEdge> helix_edge_in_new_model(const Axis& axis, double radius, double pitch, double start_angle,
                                                   double end_angle);
// The closed edge on the plane's full circle, without vertices.
EdgeBuildResult<BuiltEdge> circle_edge_in_new_model(const Frame& plane, double radius);

// Splits the edge of a model of the caller's own (a copy of one edge) in one
// transaction of that model; the model is left as it was on an error.
EdgeSplitResult<EdgeSplitOutcome> split_edge_in_own_model(Model& model, EdgeKey edge, double fraction);

}  // namespace tolm
