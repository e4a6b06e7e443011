// The transaction-wrapped extrusions: a face of a model the caller owns, and
// the block and the cylinder, each a face extruded in a fresh model. The
// extrusion itself is face.cpp.
#include <cmath>
#include <numbers>

#include "tolm/builders/extrude/extrude.h"
#include "tolm/builders/extrude/wall_parts.h"
#include "tolm/builders/faces/operations.h"
#include "tolm/builders/profiles/operations.h"
#include "tolm/model/model.h"

namespace tolm {
namespace {

bool is_positive_finite(double value) { return value > 0.0 && value < INFINITY; }

// Builds the base face with `build`, extrudes it by height·Z and commits, in
// a fresh model's transaction. Sizes and placements that reach the builders
// have passed their checks, and the solid's topology is the same whatever the
// numbers (a block's 6 faces, a cylinder's 3), so the commit's checks of the
// map, the registrations and the cells would only find what the builders made
// sound: the tests run them on every shape at every scale. For the same
// reason the extrusion need not lay out the face to learn which way it faces,
// nor count its records per cell.
template <typename Error, typename Build>
std::expected<BuiltSolid, Error> extruded_in_new_model(const Frame& frame, double height, Build&& build) {
    Model model;
    model.begin_transaction();
    const auto fail = [&](Error error) {
        model.rollback();
        return std::unexpected<Error>(std::move(error));
    };
    if (!is_positive_finite(height)) return fail(typename Error::InvalidHeight{height});
    const Vector rise = frame.z_dir * height;
    FaceBuildResult<FaceKey> face = build(model);
    if (!face) return fail(typename Error::FaceFailed{std::move(face.error())});
    auto extrusion = extrude_built_face_into_solid(model, *face, rise);
    if (!extrusion) return fail(typename Error::ExtrudeFailed{std::move(extrusion.error())});
    if (auto committed = model.commit_fresh_build(); !committed) return fail(typename Error::CommitFailed{std::move(committed.error())});
    return BuiltSolid{std::move(model), extrusion->solid};
}

}  // namespace

ExtrudeResult<CommittedExtrusion> extrude_in_transaction(Model& model, FaceKey face, Vector d) {
    model.begin_transaction();
    auto extrusion = extrude_face_into_solid(model, face, d);
    if (!extrusion) {
        model.rollback();
        return std::unexpected(std::move(extrusion.error()));
    }
    if (auto committed = model.commit(); !committed) {
        model.rollback();
        return std::unexpected(extrude_error_from_edit_error(std::move(committed.error())));
    }
    return CommittedExtrusion{model.revision(), std::move(*extrusion)};
}

std::expected<BuiltSolid, BlockBuildError> block_in_new_model(const Frame& frame, double x, double y, double z) {
    // Sizes the builders below refuse keep their own errors.
    if (is_positive_finite(x) && is_positive_finite(y) && is_positive_finite(z)) {
        if (auto uncarried = uncarried_shape_size({{"size x", x, 1}, {"size y", y, 1}, {"size z", z, 1}}, 1.0,
                                                     placement_distance(frame.origin))) {
            return std::unexpected(BlockBuildError{BlockBuildError::Uncarried{*uncarried}});
        }
    }
    return extruded_in_new_model<BlockBuildError>(frame, z, [&](Model& model) -> FaceBuildResult<FaceKey> {
        auto profile = rectangle_profile(model, frame, x, y);
        if (!profile) return std::unexpected<FaceBuildError>(FaceBuildError::ProfileCreationFailed{profile.error()});
        return face_from_profile(model, *profile);
    });
}

std::expected<BuiltSolid, CylinderBuildError> cylinder_in_new_model(const Frame& frame, double radius, double height) {
    if (is_positive_finite(radius) && is_positive_finite(height)) {
        if (auto uncarried = uncarried_shape_size({{"radius", radius, 2}, {"height", height, 1}}, std::numbers::pi,
                                                     placement_distance(frame.origin))) {
            return std::unexpected(CylinderBuildError{CylinderBuildError::Uncarried{*uncarried}});
        }
    }
    return extruded_in_new_model<CylinderBuildError>(
        frame, height, [&](Model& model) { return circle_face(model, frame, radius); });
}

}  // namespace tolm
