/*
 * Collects the corners of a face's loops in the surface's parameter plane and finds the one that a
 * given point falls on. FaceSupport::new_ pairs a clone of the surface with the corners from
 * face_loop_corners, which runs seed_loop_corners on each loop that is not an inner one. A missing
 * face, a seed off its loop or a missing pcurve ends the whole collection with an error, never a
 * partial list. find_uv_corner then works on such a list and a surface alone, without the model.
 */
#include <cmath>

#include "tolm/builders/faces/imprints.h"
#include "tolm/model/model.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/loop.h"

namespace tolm {

ImprintResult<FaceSupport> FaceSupport::new_(const Model& model, FaceKey face) {
    const FaceAttr* record = model.faces().get(face);
    if (record == nullptr) return std::unexpected(ImprintError::MissingFace{face});
    Surface surface = record->surface.clone();
    auto corners = face_loop_corners(model, face);
    if (!corners) return std::unexpected(corners.error());
    return FaceSupport{std::move(surface), std::move(*corners)};
}

ImprintResult<std::vector<SupportCorner>> face_loop_corners(const Model& model, FaceKey face) {
    const FaceAttr* record = model.faces().get(face);
    if (record == nullptr) return std::unexpected(ImprintError::MissingFace{face});
    std::vector<Dart> seeds;
    // A boundary without a loop list leaves the seeds empty, and the result is then an empty list,
    // not an error.
    if (const auto* loops = record->boundary.loops()) {
        for (const LoopDefinition& loop : *loops) {
            if (loop.role != LoopDefinition::Role::Inner) seeds.push_back(loop.seed);
        }
    }
    std::vector<SupportCorner> corners;
    for (Dart seed : seeds) {
        auto more = seed_loop_corners(model, face, seed);
        if (!more) return std::unexpected(more.error());
        // The loops' corners are run together in boundary order, with nothing to mark where one
        // loop ends.
        corners.insert(corners.end(), more->begin(), more->end());
    }
    return corners;
}

ImprintResult<std::vector<SupportCorner>> seed_loop_corners(const Model& model, FaceKey face, Dart seed) {
    if (!model.faces().contains(face)) return std::unexpected(ImprintError::MissingFace{face});
    const Face view{&model, face, false};
    const BoundaryCycle through = view.loop_through_edge(seed);
    const auto cycle = Loop::starting_at(through, seed);
    if (!cycle) return std::unexpected(ImprintError::DartNotOnLoop{face, seed});
    const std::vector<Dart>& darts = cycle->darts;
    const std::size_t n = darts.size();
    std::vector<LoopCorner> loop_corners;
    loop_corners.reserve(n);
    // Each corner lies between the dart before it and its own dart. Adding n before subtracting
    // keeps the unsigned index from wrapping: with 4 darts, corner 0 pairs darts 3 and 0.
    for (std::size_t i = 0; i < n; ++i) loop_corners.push_back({darts[(i + n - 1) % n], darts[i]});
    std::optional<MissingCornerPcurve> missing;
    LoopCorners walk(view, loop_corners, missing);
    std::vector<SupportCorner> corners;
    corners.reserve(n);
    while (auto position = walk.next()) {
        // A position without a vertex is kept under the null key, so callers must test the key
        // before looking it up.
        corners.push_back({position->uv, position->vertex.value_or(VertexKey::null())});
    }
    // The walk may have stopped early, so this test must follow the loop, or a cut-off list would
    // pass as complete.
    if (missing) return std::unexpected(ImprintError::MissingPcurve{missing->face, missing->dart});
    return corners;
}

std::optional<std::size_t> find_uv_corner(const Surface& surface, std::span<const SupportCorner> corners,
                                          Point2 point) {
    if (corners.empty()) return std::nullopt;
    const Periodicity periodicity = surface.periodicity();
    const std::optional<double> pu = periodicity.u_period();
    const std::optional<double> pv = periodicity.v_period();
    std::optional<std::size_t> kept;
    double kept_distance = 0.0;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const Point2 c = corners[i].uv;
        Point2 p = point;
        // Moves the point by whole periods to the copy nearest this corner, so both sides of a
        // seam match: with period 1, a point at 1 and a corner at 0 give round(-1) = -1, and the
        // point moves to 0.
        if (pu) p.x += std::round((c.x - p.x) / *pu) * *pu;
        if (pv) p.y += std::round((c.y - p.y) / *pv) * *pv;
        const double d = c.distance_to(p);
        // Written as a negation so that a NaN distance is skipped as well.
        if (!(d <= 1e-9)) continue;
        // The nearest corner wins, and on equal distances the lowest index stays.
        if (!kept || d < kept_distance) {
            kept = i;
            kept_distance = d;
        }
    }
    return kept;
}

}  // namespace tolm
