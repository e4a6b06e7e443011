// The profile operations behind tolm.core.modeling.profiles: each builds its
// profile in a model of its own inside one edit transaction and hands back the
// committed model with the profile's key, or rolls back and returns the error.
// The builders themselves are in builders/profiles/operations.h.
#pragma once

#include <span>

#include "tolm/builders/profiles/operations.h"
#include "tolm/model/model.h"

namespace tolm {

struct BuiltProfile {
    Model model;
    ProfileKey profile;
};

// The polyline through the points, in a fresh model.
ProfileBuildResult<BuiltProfile> polyline_profile_in_new_model(std::span<const Point> points);
// The closed polygon through the points and back to the first; fewer than
// three points are refused before a model is made.
ProfileBuildResult<BuiltProfile> polygon_profile_in_new_model(std::span<const Point> points);
// The rectangle on the plane with one corner at its origin.
ProfileBuildResult<BuiltProfile> rectangle_profile_in_new_model(const Frame& plane, double x_size, double y_size);

// The one edge of a committed model of the caller's own promoted to a one-edge
// profile, in a second transaction of that model. A refused commit is a
// broken invariant: the edge was valid.
ProfileBuildResult<BuiltProfile> profile_from_single_edge(Model model, EdgeKey edge);

// Runs `build` in the model's own transaction: commit on success (a refused
// commit maps like a refused edit), rollback on its error.
template <typename Build>
ProfileBuildResult<ProfileKey> in_profile_transaction(Model& model, Build&& build) {
    model.begin_transaction();
    ProfileBuildResult<ProfileKey> profile = build(model);
    if (!profile) {
        model.rollback();
        return profile;
    }
    if (auto committed = model.commit(); !committed) {
        return std::unexpected(ProfileBuildError::from_edit_error(std::move(committed.error())));
    }
    return profile;
}

}  // namespace tolm
