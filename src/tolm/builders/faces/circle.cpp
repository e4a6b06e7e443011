// The disc face: one closed circle edge without vertices, registered as the
// disc's profile, and the face on the circle's plane.
#include <limits>
#include <numbers>

#include "tolm/base/fault.h"
#include "tolm/builders/faces/operations.h"
#include "tolm/model/model.h"

namespace tolm {

FaceBuildResult<FaceKey> circle_face(Model& model, const Frame& frame, double radius) {
    // π r² inside the normal doubles (the radius itself is the edge's to
    // judge, first).
    if (is_finite_positive(radius) && radius >= std::numeric_limits<double>::min()) {
        if (auto lost = uncarried_measure({{"radius", radius, 2}}, std::numbers::pi)) {
            return std::unexpected<FaceBuildError>(FaceBuildError::Uncarried{"circle", std::move(*lost)});
        }
    }
    auto edge = circle_edge(model, frame, radius);
    if (!edge) return std::unexpected<FaceBuildError>(FaceBuildError::EdgeCreationFailed{edge.error()});
    const EdgeAttr* record = model.edges().get(*edge);
    if (record == nullptr) fault("edge key should be in map");
    const Dart dart = record->dart;
    model.add_profile(dart, Lineage::fresh());
    if (!model.profile_key_at_dart(dart)) fault("face loop must have a registered profile");
    auto pcurves = profile_pcurves_in_plane(model, dart, frame);
    if (!pcurves) return std::unexpected<FaceBuildError>(FaceBuildError::ProfileCreationFailed{pcurves.error()});
    return model.add_face(FaceAttr::new_(Plane{frame}, dart, {}, std::move(*pcurves)),
                          Lineage::merged({EntityKey(*edge)}));
}

}  // namespace tolm
