/*
 * Each face is built in a model local to the call, which is moved into the result only once its
 * transaction has committed, so a caller gets either a committed model with the face's key or an
 * error. The entry points that make a new face pass a lambda to face_in_new_model, which does the
 * begin, commit and rollback for them; the lambdas just return a key or an error. The split of an
 * edge opens its own transaction instead, since it starts from a snapshot of an existing model.
 */
#include "tolm/modeling/faces.h"

#include <utility>

#include "tolm/base/fault.h"
#include "tolm/model/copy.h"

namespace tolm {
namespace {

// Runs `build` in a fresh model's transaction: commit on success, rollback on
// its error; a refused commit becomes ModelEditFailed.
template <typename Build>
FaceBuildResult<BuiltFace> face_in_new_model(Build&& build) {
    Model model;
    model.begin_transaction();
    FaceBuildResult<FaceKey> face = build(model);
    if (!face) {
        model.rollback();
        return std::unexpected(std::move(face.error()));
    }
    // A refused commit needs no rollback here, because the model is local and goes away on return.
    if (auto committed = model.commit(); !committed) {
        return std::unexpected<FaceBuildError>(
            FaceBuildError::ModelEditFailed{ModelEditFailure(std::move(committed.error()))});
    }
    return BuiltFace{std::move(model), *face};
}

FaceBuildResult<void> check_plane_origin(const Frame& plane) {
    if (!is_finite(plane.origin)) return std::unexpected<FaceBuildError>(FaceBuildError::NonFinitePoint{plane.origin});
    return {};
}

}  // namespace

FaceBuildResult<BuiltFace> rectangle_face_in_new_model(const Frame& plane, double x_size, double y_size) {
    return face_in_new_model([&](Model& model) -> FaceBuildResult<FaceKey> {
        // The profile is made in the same transaction as the face, so a failure in either step
        // rolls both back.
        auto profile = rectangle_profile(model, plane, x_size, y_size);
        if (!profile) return std::unexpected<FaceBuildError>(FaceBuildError::ProfileCreationFailed{profile.error()});
        return face_from_profile(model, *profile);
    });
}

FaceBuildResult<BuiltFace> polygon_face_in_new_model(std::span<const Point> points) {
    // The count is tested first: two points give InvalidPolygon{2} before any corner is looked at.
    if (points.size() < 3) return std::unexpected<FaceBuildError>(FaceBuildError::InvalidPolygon{points.size()});
    if (auto checked = check_polygon_corners(points); !checked) return std::unexpected(std::move(checked.error()));
    // The result of add_polygon is used without an error test, so the corner checks have to come
    // before it.
    return face_in_new_model([&](Model& model) { return face_from_profile(model, add_polygon(model, points)); });
}

FaceBuildResult<BuiltFace> circle_face_in_new_model(const Frame& plane, double radius) {
    if (auto finite = check_plane_origin(plane); !finite) return std::unexpected(std::move(finite.error()));
    return face_in_new_model([&](Model& model) { return circle_face(model, plane, radius); });
}

FaceBuildResult<BuiltFace> annulus_in_new_model(const Frame& plane, double outer_radius, double inner_radius) {
    return face_in_new_model([&](Model& model) { return annulus_face(model, plane, outer_radius, inner_radius); });
}

FaceBuildResult<BuiltFace> polygon_with_holes_in_new_model(const Frame& plane, std::span<const Point> outer,
                                                           std::span<const std::vector<Point>> holes) {
    return face_in_new_model([&](Model& model) { return polygon_with_holes_face(model, plane, outer, holes); });
}

FaceBuildResult<BuiltFace> profile_face_in_new_model(const Model& source, ProfileKey profile) {
    return face_in_new_model([&](Model& model) {
        const ProfileAttr* record = source.profiles().get(profile);
        if (record == nullptr) fault("profile should be in the model");
        const Dart copied = copy_profile_into(model, source, record->dart);
        // The key is looked up from the copied dart; the source's key is not assumed to hold in
        // the new model.
        const auto key = model.profile_key_at_dart(copied);
        if (!key) fault("a merged profile is registered under its own key");
        return face_from_profile(model, *key);
    });
}

FaceEdgeSplitResult<SplitBoundaryEdge> split_boundary_edge_in_copy(const SharedModel& original, FaceKey face,
                                                                    EdgeKey edge, double fraction) {
    Model model = original->snapshot();
    model.begin_transaction_on_copy_of(original);
    // The caller's face and edge keys are used on the copy as they are, which relies on the
    // snapshot keeping the original's keys.
    auto outcome = split_face_boundary_edge(model, face, edge, fraction);
    // The copy is dropped on failure: rolling it back would only copy the
    // shared model once more.
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    if (auto committed = model.commit(); !committed) {
        return std::unexpected<FaceEdgeSplitError>(
            FaceEdgeSplitError::ModelEditFailed{ModelEditFailure(std::move(committed.error()))});
    }
    return SplitBoundaryEdge{std::move(model), std::move(*outcome)};
}

}  // namespace tolm
