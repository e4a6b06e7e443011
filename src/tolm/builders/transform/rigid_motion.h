// Rigid motion of everything in a model: every vertex point, edge curve and
// face surface rewritten in one edit transaction over an unchanged topology
// (darts, embedding, loops, pcurves, keys). Callers hand it a model holding
// only the shape to move (the transform functions, the sweeps' sections).
#pragma once

#include <optional>

#include "tolm/geometry/dim3/frame.h"

namespace tolm {

class Model;

// Drops any open transaction and commits its own (revision + 1). A missing
// record or a refused commit is a broken invariant.
void apply_rigid_motion(Model& model, const Rigid& motion);

// All seven numbers finite: a motion that is not moves points to NaN.
bool is_finite_motion(const Rigid& motion);
// The first vertex point, in slot order, that the motion would carry out of
// the finite numbers (a far point moved farther overflows), as moved; then
// likewise the points that place the edges' curves and the faces' surfaces.
std::optional<Point> first_non_finite_moved_point(const Model& model, const Rigid& motion);

}  // namespace tolm
