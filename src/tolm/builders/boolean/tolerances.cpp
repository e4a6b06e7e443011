/*
 * Measures the diagonal of one axis-aligned box around all operands and derives the tolerances
 * from it. operands_scale gathers vertex points, edge control points and the corners of face
 * patches into one ScalePoints, with the share of an edge or face either computed afresh or taken
 * from the kept extents. A non-finite coordinate is not reported where it is met: it sticks in a
 * flag that is read once the gathering ends. boolean_tolerances_from_operands keeps no extents and
 * hands the length to the policy.
 */
#include "tolm/builders/boolean/tolerances.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tolm/base/fault.h"
#include "tolm/geometry/dim3/box.h"
#include "tolm/builders/boolean/caches.h"
#include "tolm/model/model.h"
#include "tolm/model/views/edge.h"

namespace tolm {

namespace {

// The curve is read from the record under the view's key. The reference points into that record,
// so it must be used before the model's edges change.
const Curve& edge_curve(const Model& model, EdgeKey key) {
    const EdgeAttr* attr = model.edges().get(key);
    if (attr == nullptr) fault("edge should be in the model");
    const Edge view = Edge::from_dart(model, key, attr->dart);
    const EdgeAttr* record = model.edges().get(view.key);
    if (record == nullptr) fault("edge key should be in map");
    return record->curve;
}

// The points of an edge's curve's NURBS form, and of the corners of the box
// of a face's surface over its natural domain.
std::expected<ScalePoints, BooleanError> edge_scale_points(const Model& model, EdgeKey e) {
    ScalePoints points;
    auto nurbs = edge_curve(model, e).to_nurbs();
    if (!nurbs) return std::unexpected(BooleanError(BooleanError::ContactCurveFailed{nurbs.error()}));
    // With positive weights a NURBS curve lies within the hull of its control points, so their box
    // holds the whole curve, though it may be larger than the curve's own.
    for (const HomogeneousPoint& h : nurbs->control_points) points.add(h.projected());
    return points;
}

ScalePoints face_scale_points(const Model& model, FaceKey f) {
    ScalePoints points;
    const FaceAttr* attr = model.faces().get(f);
    if (attr == nullptr) fault("face should be in the model");
    const SurfaceDomain d = attr->surface.domain();
    const BoundingBox patch = attr->surface.patch_box(d.u_min, d.u_max, d.v_min, d.v_max);
    // A surface without a box adds nothing and leaves `any` unset, so the face neither fails the
    // measure nor counts towards it.
    if (!patch) return points;
    if (auto corners = OrientedBox::corners(*patch))
        for (const Point& c : *corners) points.add(c);
    return points;
}

}  // namespace

void ScalePoints::add(const Point& p) {
    any = true;
    if (!finite) return;  // the first non-finite point decides
    const double c[3] = {p.x, p.y, p.z};
    for (double x : c)
        if (!std::isfinite(x)) {
            finite = false;
            return;
        }
    // No NaN reaches here (each bound is infinite or a finite coordinate), so
    // the plain comparisons give what fmin and fmax would, without their calls.
    for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], c[k]);
        hi[k] = std::max(hi[k], c[k]);
    }
}

void ScalePoints::add(const ScalePoints& other) {
    // An empty set must not raise `any`: its bounds are still +infinity and -infinity, and
    // operands_scale would turn them into an infinite diagonal.
    if (!other.any) return;
    any = true;
    if (!finite) return;
    if (!other.finite) {
        finite = false;
        return;
    }
    for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], other.lo[k]);
        hi[k] = std::max(hi[k], other.hi[k]);
    }
}

std::expected<double, BooleanError> operands_scale(const Model& model, std::span<const BooleanOperand> operands,
                                                   KeptExtents* kept) {
    ScalePoints box;
    for (const BooleanOperand& operand : operands) {
        for (VertexKey v : operand.vertices) {
            const VertexAttr* attr = model.vertices().get(v);
            if (attr == nullptr) fault("vertex should be in the model");
            box.add(attr->point);
        }
        for (EdgeKey e : operand.edges) {
            if (kept == nullptr) {
                auto points = edge_scale_points(model, e);
                if (!points) return std::unexpected(std::move(points.error()));
                box.add(*points);
                continue;
            }
            // A new key gets a default entry that is filled at once. A failure is kept too, so the
            // next request for this edge fails without converting the curve again; that is why the
            // error is copied out below and not moved.
            auto [at, missing] = kept->edge_scales.try_emplace(e);
            if (missing) at->second = edge_scale_points(model, e);
            if (!at->second) return std::unexpected(at->second.error());
            box.add(*at->second);
        }
        for (FaceKey f : operand.faces) {
            if (kept == nullptr) {
                box.add(face_scale_points(model, f));
                continue;
            }
            auto [at, missing] = kept->face_scales.try_emplace(f);
            if (missing) at->second = face_scale_points(model, f);
            box.add(at->second);
        }
    }
    // Tested only after the last operand, so an edge curve that fails to convert is reported ahead
    // of a non-finite vertex met earlier.
    if (!box.any || !box.finite) return std::unexpected(BooleanError(BooleanError::InvalidTolerancePolicy{}));
    double d2 = 0.0;
    // A box with sides 3, 4 and 12 gives 9 + 16 + 144 = 169 and so a scale of 13. A single point
    // gives 0, which is replaced by 1 so that the policy never gets a zero scale.
    for (int k = 0; k < 3; ++k) d2 += (box.hi[k] - box.lo[k]) * (box.hi[k] - box.lo[k]);
    return d2 == 0.0 ? 1.0 : std::sqrt(d2);
}

std::expected<BooleanTolerances, BooleanError> boolean_tolerances_from_operands(
    const Model& model, std::span<const BooleanOperand> operands, const BooleanSettings& settings) {
    auto scale = operands_scale(model, operands);
    if (!scale) return std::unexpected(std::move(scale.error()));
    return BooleanTolerances::from_policy(settings.tolerance_policy, *scale);
}

}  // namespace tolm
