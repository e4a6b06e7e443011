// Rigid motion of everything in a model: every vertex point, edge curve and
// face surface rewritten in one edit transaction over an unchanged topology
// (darts, embedding, loops, pcurves, keys). Callers hand it a model holding
// only the shape to move (the transform functions, the sweeps' sections).
#pragma once

#include <optional>
#include <string>
#include <variant>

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

// A size of the model's geometry that the doubles at its moved place cannot
// keep: a radius, a line's length or the spacing of an edge's two vertices,
// whose moved end `place` lies off where the motion should carry it by more
// than kCarriedFraction of `size`, through the rounding of coordinates far
// from the origin. A unit arc moved by 1e300 is the plain case: all its
// points round to one.
struct UncarriedSize {
    Point place;
    double size;
};

// "moved coordinates near [..] cannot carry a size of 1: its points would no
// longer be representable apart"
std::string uncarried_size_text(const UncarriedSize& uncarried);

// Six significant digits of every radius, length and vertex spacing stay.
inline constexpr double kCarriedFraction = 1e-6;

// The first edge, in slot order, then the first face, whose size the motion
// carries where the doubles cannot keep it; nothing when every size stays.
// The points are taken as moving to finite ones (first_non_finite_moved_point).
std::optional<UncarriedSize> first_uncarried_size(const Model& model, const Rigid& motion);

// What first_non_finite_moved_point gives, else what first_uncarried_size
// gives, else nothing (monostate), from one pass over each store.
std::variant<std::monostate, Point, UncarriedSize> first_motion_refusal(const Model& model, const Rigid& motion);

}  // namespace tolm
