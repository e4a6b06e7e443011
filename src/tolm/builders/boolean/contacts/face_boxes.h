// The broad phase of a boolean operand pair: a padded axis-aligned box around
// every face, computed from control points so that it always contains the
// trimmed face, a two-way box hierarchy over one operand's face boxes, and the
// union box of a list of faces. All of it only reads the model.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/functional/function_ref.h>

#include "tolm/geometry/dim2/curve.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/model/keys.h"
#include "tolm/topology/gmap.h"

namespace tolm {

class Model;
struct BoundaryCycle;
struct Face;
class Surface;

// An axis-aligned box with finite corners, min ≤ max on every axis.
struct PaddedBox {
    Point min;
    Point max;

    friend bool operator==(const PaddedBox&, const PaddedBox&) = default;

    // Closed intervals on all three axes. Inline: the broad phase tests a
    // plate's every edge and face box against a pin's reach.
    bool meets(const PaddedBox& o) const {
        return !(min.x > o.max.x || o.min.x > max.x || min.y > o.max.y || o.min.y > max.y || min.z > o.max.z ||
                 o.min.z > max.z);
    }
    PaddedBox united(const PaddedBox& other) const;
};

struct FaceBox {
    FaceKey face = FaceKey::null();
    Point min;
    Point max;

    friend bool operator==(const FaceBox&, const FaceBox&) = default;

    PaddedBox box() const { return {min, max}; }
};

// Each axis widened by tolerance + 2^-47·max(1, |min|, |max|); nothing when a
// coordinate is not finite or (for points) the list is empty.
std::optional<PaddedBox> padded_box_of_corners(const std::array<Point, 8>& corners, double tolerance);
std::optional<PaddedBox> padded_box_of_points(std::vector<Point> points, double tolerance);

// The least and greatest coordinates of a list of points, before any pad: a
// box that does not depend on the tolerance, so it can be kept while the
// tolerance changes. Padded, it is the padded box of the points.
struct PointExtent {
    Point lo;
    Point hi;

    friend bool operator==(const PointExtent&, const PointExtent&) = default;
};
// Nothing for an empty list or a coordinate that is not finite.
std::optional<PointExtent> extent_of_points(std::span<const Point> points);
std::optional<PaddedBox> padded_extent(const PointExtent& extent, double tolerance);

// The box of the face over the (u, v) rectangle of its boundary pcurves'
// control points; a capping face's rectangle reaches on to its pole, and a
// face of holes alone takes its surface's whole domain. Nothing for a missing
// pcurve, a bad weight, a non-finite value, a pcurve outside a NURBS
// surface's knot domain or, for a face of holes alone, an infinite domain.
std::optional<PaddedBox> trimmed_face_box(const Face& face, double tolerance);
// The same box from the face's loops as `face.loops()` gives them, for a
// caller that walks them anyway: a face with many holes is costly to walk.
std::optional<PaddedBox> trimmed_face_box(const Face& face, std::span<const BoundaryCycle> loops, double tolerance);
// The (u, v) rectangle of one pcurve's control points, kept with the pcurve
// it was read from; `usable` is false where the pcurve leaves the face no box
// (no NURBS form, a bad weight, a value that is not finite).
struct PcurveUvBox {
    TrimmedCurve2 pcurve;
    bool usable = true;
    double u_min = 0.0, u_max = 0.0, v_min = 0.0, v_max = 0.0;
};
using PcurveUvBoxes = absl::flat_hash_map<std::pair<FaceKey, Dart>, PcurveUvBox>;

// The control points of the NURBS form of the arc of a circle or ellipse
// from angle a to angle b (Curve2::to_nurbs_between), visited in the form's
// order without the form being built. False, before any point is visited,
// where the form might be refused or split otherwise (a bound that is not
// finite, a degenerate or overlong sweep, inner knots that do not rise).
template <typename Conic>
bool conic_arc_control_points(const Conic& conic, double a, double b,
                              absl::FunctionRef<void(const HomogeneousPoint2&)> visit);
extern template bool conic_arc_control_points<Circle2>(const Circle2&, double, double,
                                                       absl::FunctionRef<void(const HomogeneousPoint2&)>);
extern template bool conic_arc_control_points<Ellipse2>(const Ellipse2&, double, double,
                                                        absl::FunctionRef<void(const HomogeneousPoint2&)>);

// The trimmed box before its pad. With `kept`, a pcurve equal to the one
// kept for its face and dart gives its rectangle from there (a face with
// many holes is boxed again by every pair that adds one). `pcurves`, where
// given, holds the loops' pcurves as loop_pcurves reads them, one list per loop.
std::optional<PointExtent> trimmed_face_extent(const Face& face, std::span<const BoundaryCycle> loops,
                                               PcurveUvBoxes* kept = nullptr,
                                               std::span<const std::vector<std::optional<TrimmedCurve2>>> pcurves = {});

// The (u, v) rectangle of one loop's pcurves as the trimmed extent takes
// them (infinities for a loop without darts).
struct LoopUvRect {
    double u_min = 0.0, u_max = 0.0, v_min = 0.0, v_max = 0.0;
    friend bool operator==(const LoopUvRect&, const LoopUvRect&) = default;
};

// The same with the rectangles of some loops known already (`known`, one
// entry per loop, from an equal loop over equal pcurves): those loops' pcurves
// are not read again. Each loop's rectangle is left in `rects` where the
// extent is made (a plate that gains a hole reads only that hole's pcurves).
std::optional<PointExtent> trimmed_face_extent(const Face& face, std::span<const BoundaryCycle> loops,
                                               PcurveUvBoxes* kept,
                                               std::span<const std::vector<std::optional<TrimmedCurve2>>> pcurves,
                                               std::span<const std::optional<LoopUvRect>> known,
                                               std::vector<LoopUvRect>& rects);
// The extent of the surface over the (u, v) rectangle, as a trimmed extent
// takes it once its rectangle is known (a face on a plane, or without a
// capping loop on a surface without a NURBS form).
std::optional<PointExtent> extent_over_rectangle(const Surface& surface, double u0, double u1, double v0, double v1);
// The trimmed box for a face with an Outer or Wrapping loop (and no Capping
// one), else the box of the surface's whole natural domain (nothing when that
// is infinite).
std::optional<PaddedBox> face_box_for_broad_phase(const Model& model, FaceKey face, double tolerance);
// The union of the broad-phase boxes; nothing for an empty list or when any
// face has none.
std::optional<PaddedBox> faces_union_box(const Model& model, std::span<const FaceKey> faces, double tolerance);

struct FaceBoxNode;

struct FaceBoxLeaf {
    FaceKey face = FaceKey::null();
};
struct FaceBoxBranch {
    std::unique_ptr<FaceBoxNode> left;
    std::unique_ptr<FaceBoxNode> right;
};

struct FaceBoxNode {
    using Leaf = FaceBoxLeaf;
    using Branch = FaceBoxBranch;

    PaddedBox bounds;
    std::variant<Leaf, Branch> children;
};

struct FaceBoxTree {
    std::unique_ptr<FaceBoxNode> root;

    // Split on the longest axis of the union (ties to the later axis) at the
    // median of the box centres, the smaller half left.
    static FaceBoxTree build(std::vector<FaceBox> boxes);

    // The faces whose boxes meet the query box, left before right; every face
    // when no box is given.
    std::vector<FaceKey> query(const std::optional<PaddedBox>& box) const;
};

}  // namespace tolm
