// The ring between two concentric circles: eight darts, the outer circle
// counter-clockwise and the inner one clockwise about the plane's normal, and
// a seam that the face owns joining them, so that the face is one 2-cell
// whose walks see two loops.
#include <cmath>
#include <numbers>

#include "tolm/base/fault.h"
#include "tolm/builders/faces/operations.h"
#include "tolm/model/model.h"

namespace tolm {

FaceBuildResult<FaceKey> annulus_face(Model& model, const Frame& frame, double outer_radius, double inner_radius) {
    if (inner_radius >= outer_radius) {
        return std::unexpected<FaceBuildError>(FaceBuildError::InvalidAnnulusRadii{outer_radius, inner_radius});
    }
    // The comparison lets NaN through, and a radius of zero or below passes it
    // whenever the other is larger: both would make a ring of no area or of
    // no finite size.
    if (!is_finite_positive(outer_radius)) {
        return std::unexpected<FaceBuildError>(FaceBuildError::InvalidAnnulusRadius{"outer", outer_radius});
    }
    if (!is_finite_positive(inner_radius)) {
        return std::unexpected<FaceBuildError>(FaceBuildError::InvalidAnnulusRadius{"inner", inner_radius});
    }
    if (!is_finite(frame.origin)) return std::unexpected<FaceBuildError>(FaceBuildError::NonFinitePoint{frame.origin});
    // The radii at the centre's distance, as a disc's; the width between the
    // circles where the outer one lies; the area π (R - r)(R + r).
    const double centre = placement_distance(frame.origin);
    const double width = outer_radius - inner_radius;
    for (auto lost : {uncarried_shape_size({{"outer radius", outer_radius, 0}, {"inner radius", inner_radius, 0}}, 1.0,
                                           centre),
                      uncarried_shape_size({{"width", width, 1}, {"outer radius", outer_radius + inner_radius, 1}},
                                           std::numbers::pi, centre + outer_radius)}) {
        if (lost) return std::unexpected<FaceBuildError>(FaceBuildError::Uncarried{"annulus", std::move(*lost)});
    }

    Dart d[8];
    for (Dart& dart : d) dart = model.add_dart();
    struct Link {
        Dim dim;
        int a, b;
    };
    // Sides D0-D1 and D4-D5 are the seam, glued under alpha2; D2-D3 is the
    // inner circle, D6-D7 the outer one.
    constexpr Link kLinks[] = {
        {Dim::Zero, 0, 1}, {Dim::Zero, 2, 3}, {Dim::Zero, 4, 5}, {Dim::Zero, 6, 7}, {Dim::One, 1, 2},
        {Dim::One, 3, 4},  {Dim::One, 5, 6},  {Dim::One, 7, 0},  {Dim::Two, 0, 5},  {Dim::Two, 1, 4},
    };
    for (const Link& link : kLinks) {
        if (auto linked = model.link(link.dim, d[link.a], d[link.b]); !linked) {
            return std::unexpected<FaceBuildError>(FaceBuildError::ModelEditFailed{ModelEditFailure(linked.error())});
        }
    }
    const Frame inner_frame =
        Frame::from_unit_xz(frame.origin, UnitVector{frame.x_dir}, UnitVector{-frame.z_dir});
    const EdgeKey outer =
        model.add_edge(EdgeAttr{d[6], Circle{frame, outer_radius}, std::nullopt}, Lineage::fresh());
    const EdgeKey inner =
        model.add_edge(EdgeAttr{d[2], Circle{inner_frame, inner_radius}, std::nullopt}, Lineage::fresh());
    // Neither circle has a vertex: each edge owns its one 0-cell.
    model.embedding_mut().insert(Dim::Zero, d[6], CellOwner(outer));
    model.embedding_mut().insert(Dim::Zero, d[2], CellOwner(inner));
    model.add_profile(d[6], Lineage::fresh());
    model.add_profile(d[2], Lineage::fresh());
    if (!model.profile_key_at_dart(d[6])) fault("outer loop must have a registered profile");
    if (!model.profile_key_at_dart(d[2])) fault("inner loop must have a registered profile");

    auto pcurves = profile_pcurves_in_plane(model, d[6], frame);
    if (!pcurves) return std::unexpected<FaceBuildError>(FaceBuildError::ProfileCreationFailed{pcurves.error()});
    auto inner_pcurves = profile_pcurves_in_plane(model, d[2], frame);
    if (!inner_pcurves) {
        return std::unexpected<FaceBuildError>(FaceBuildError::ProfileCreationFailed{inner_pcurves.error()});
    }
    for (auto& [dart, pcurve] : *inner_pcurves) pcurves->insert_or_assign(dart, std::move(pcurve));

    const FaceKey face = model.add_face(FaceAttr::new_(Plane{frame}, d[6], {d[2]}, std::move(*pcurves)),
                                        Lineage::merged({EntityKey(outer), EntityKey(inner)}));
    model.embedding_mut().insert(Dim::One, d[0], CellOwner(face));
    return face;
}

}  // namespace tolm
