// What the face builders share among themselves and no caller needs: the
// polygon of fresh edges with its darts (polygon.cpp), and the face on a loop
// whose plane is already known (polygon.cpp).
#pragma once

#include <span>
#include <vector>

#include "tolm/builders/faces/operations.h"

namespace tolm {

// A polygon built by add_polygon: its profile and its darts in the order they
// were added (side k on darts 2k and 2k + 1).
struct PolygonLoop {
    ProfileKey profile = ProfileKey::null();
    std::vector<Dart> darts;
};

PolygonLoop add_polygon_loop(Model& model, std::span<const Point> corners);

// The face on the frame's plane bounded by the loop at `dart`, registered as
// made from the profile; its pcurves are the loop's in that frame.
FaceBuildResult<FaceKey> face_on_profile_in_frame(Model& model, ProfileKey profile, Dart dart, const Frame& frame);

// The pcurves of the loop's edges as Profile::edges lists them, in the frame's
// (x, y), each under the dart at which the walk enters its edge.
ProfileBuildResult<PcurveMap> edge_pcurves_in_plane(const Model& model, std::span<const Edge> edges,
                                                    const Frame& frame);

}  // namespace tolm
