// The face operations behind tolm.core.modeling.faces: each builds its face in
// a fresh model inside one edit transaction and hands back the committed model
// with the face's key, or rolls back and returns the error; the split of a
// boundary edge works on a copy of the face's whole model. The builders
// themselves are in builders/faces/.
#pragma once

#include <span>
#include <vector>

#include "tolm/builders/faces/boundary_split.h"
#include "tolm/builders/faces/operations.h"
#include "tolm/geometry/dim3/frame.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/model/model.h"
#include "tolm/model/shared_model.h"

namespace tolm {

struct BuiltFace {
    Model model;
    FaceKey face;
};

// The rectangle with one corner at the plane's origin, on the plane the
// rectangle's profile spans.
FaceBuildResult<BuiltFace> rectangle_face_in_new_model(const Frame& plane, double x_size, double y_size);
// The polygon through the points and back to the first, on the plane they
// span. Fewer than three points, a point that is not finite and two
// consecutive points within 1e-9 are refused before a model is made.
FaceBuildResult<BuiltFace> polygon_face_in_new_model(std::span<const Point> points);
// The disc of the radius about the plane's origin.
FaceBuildResult<BuiltFace> circle_face_in_new_model(const Frame& plane, double radius);
// The ring between the two circles about the plane's origin.
FaceBuildResult<BuiltFace> annulus_in_new_model(const Frame& plane, double outer_radius, double inner_radius);
// The outer polygon with its holes on the plane.
FaceBuildResult<BuiltFace> polygon_with_holes_in_new_model(const Frame& plane, std::span<const Point> outer,
                                                           std::span<const std::vector<Point>> holes);

// The face on a copy of the profile, which `source` holds (a model of the
// profile alone), on the plane the profile spans. `source` is only read.
FaceBuildResult<BuiltFace> profile_face_in_new_model(const Model& source, ProfileKey profile);

struct SplitBoundaryEdge {
    Model model;
    EdgeSplitOutcome outcome;
};

// The boundary edge cut on a copy of the whole shared model, in one
// transaction whose snapshot is the shared model itself; the face keeps its
// key in the copy.
FaceEdgeSplitResult<SplitBoundaryEdge> split_boundary_edge_in_copy(const SharedModel& original, FaceKey face,
                                                                    EdgeKey edge, double fraction);

}  // namespace tolm
