/*
 * Profiles are built in a model that this code owns and moves into the result after the commit.
 * The fresh-model entry points go through in_new_model, which leaves the transaction to
 * in_profile_transaction; profile_from_single_edge runs its own on the model it is given.
 */
#include "tolm/modeling/profiles.h"

#include <utility>
#include <vector>

#include "tolm/base/fault.h"

namespace tolm {
namespace {

template <typename Build>
ProfileBuildResult<BuiltProfile> in_new_model(Build&& build) {
    Model model;
    auto profile = in_profile_transaction(model, std::forward<Build>(build));
    if (!profile) return std::unexpected(std::move(profile.error()));
    return BuiltProfile{std::move(model), *profile};
}

}  // namespace

ProfileBuildResult<BuiltProfile> polyline_profile_in_new_model(std::span<const Point> points) {
    return in_new_model([&](Model& model) { return polyline_profile(model, points); });
}

ProfileBuildResult<BuiltProfile> polygon_profile_in_new_model(std::span<const Point> points) {
    if (points.size() < 3) return std::unexpected<ProfileBuildError>(ProfileBuildError::InvalidPolygon{points.size()});
    std::vector<Point> closed(points.begin(), points.end());
    // Repeating the first point closes the polyline: corners A, B, C are passed on as A, B, C, A.
    closed.push_back(points.front());
    return polyline_profile_in_new_model(closed);
}

ProfileBuildResult<BuiltProfile> rectangle_profile_in_new_model(const Frame& plane, double x_size, double y_size) {
    return in_new_model([&](Model& model) { return rectangle_profile(model, plane, x_size, y_size); });
}

ProfileBuildResult<BuiltProfile> profile_from_single_edge(Model model, EdgeKey edge) {
    model.begin_transaction();
    const EdgeKey keys[] = {edge};
    auto profile = profile_from_edges(model, keys);
    if (!profile) {
        model.rollback();
        return std::unexpected(std::move(profile.error()));
    }
    // An edge that cannot form a profile was already returned as an error above, so only a refused
    // commit reaches this fault.
    if (!model.commit()) fault("valid edge can always be converted in a profile");
    return BuiltProfile{std::move(model), *profile};
}

}  // namespace tolm
