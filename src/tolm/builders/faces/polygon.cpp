// Faces on closed profiles and the polygons they are built from: the polygon
// of fresh line edges (add_polygon), the corner and ring tests callers make
// first, the pcurves of a loop in a plane frame, and the face on a profile's
// own plane.
// Discs are in circle.cpp, rings and polygons with holes in annulus.cpp and
// holes.cpp.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "tolm/base/fault.h"
#include "tolm/builders/faces/operations.h"
#include "tolm/builders/faces/polygon_loop.h"
#include "tolm/builders/profiles/ring.h"
#include "tolm/model/boundary.h"
#include "tolm/model/model.h"
#include "tolm/model/views/profile.h"

namespace tolm {
namespace {

// Squared distances at or below this count as one point (a length of 1e-9).
constexpr double kSameCornerSquared = 1e-18;

}  // namespace

// Cells are attached after the darts are sewn, because a vertex or edge is placed by one dart and
// belongs to every dart its links join to it. With n = 3, the darts pair as 0-1, 2-3 and 4-5 into
// sides, and as 1-2, 3-4 and 5-0 into corners. A broken precondition ends in fault, not in an
// error value, so corners from outside should pass check_polygon_corners first.
PolygonLoop add_polygon_loop(Model& model, std::span<const Point> corners) {
    const std::size_t n = corners.size();
    if (n < 3) fault("add_polygon requires at least 3 corners, got " + std::to_string(n));
    PolygonLoop loop;
    loop.darts.reserve(2 * n);
    for (std::size_t i = 0; i < 2 * n; ++i) loop.darts.push_back(model.add_dart());
    const std::vector<Dart>& d = loop.darts;
    for (std::size_t k = 0; k < n; ++k) {
        if (!model.sew(Dim::Zero, d[2 * k], d[2 * k + 1])) fault("fresh polygon edge darts must be alpha0-free");
    }
    for (std::size_t k = 0; k < n; ++k) {
        // The modulo closes the ring: for the last side, k = n - 1, the index 2k + 2 equals 2n and
        // comes back to dart 0.
        if (!model.sew(Dim::One, d[2 * k + 1], d[(2 * k + 2) % (2 * n)])) {
            fault("fresh polygon boundary darts must be alpha1-free");
        }
    }
    for (std::size_t k = 0; k < n; ++k) {
        // Dart 2k shares its corner with the dart before it round the ring, so one vertex per even
        // dart covers the loop.
        model.add_vertex(VertexAttr{d[2 * k], corners[k], std::nullopt}, Lineage::fresh());
    }
    for (std::size_t k = 0; k < n; ++k) {
        // Side k runs from corner k, where dart 2k sits, to the next corner, so its curve points
        // the way the loop is walked from dart 0.
        auto side = line_segment(corners[k], corners[(k + 1) % n]);
        if (!side) fault("polygon corners should be checked for sides of finite length");
        model.add_edge(EdgeAttr{d[2 * k], *side, std::nullopt}, Lineage::fresh());
    }
    loop.profile = model.add_profile(d[0], Lineage::fresh());
    return loop;
}

ProfileKey add_polygon(Model& model, std::span<const Point> corners) { return add_polygon_loop(model, corners).profile; }

// Finiteness is tested over the whole ring first, because a comparison with NaN is false and such
// a corner would pass the distance test. The number of corners is not tested here, though a lone
// corner is its own successor and is refused as coincident with itself.
FaceBuildResult<void> check_polygon_corners(std::span<const Point> corners, const char* word) {
    for (const Point& p : corners) {
        if (!is_finite(p)) return std::unexpected<FaceBuildError>(FaceBuildError::NonFinitePoint{p});
    }
    for (std::size_t k = 0; k < corners.size(); ++k) {
        const Point& p = corners[k];
        const Point& q = corners[(k + 1) % corners.size()];
        // Both sides of the comparison are squares: corners 2e-9 apart give 4e-18 and pass,
        // corners 5e-10 apart give 2.5e-19 and are refused.
        if (p.distance_squared_to(q) <= kSameCornerSquared) {
            return std::unexpected<FaceBuildError>(FaceBuildError::CoincidentPoints{p, q});
        }
        if (!line_segment(p, q)) return std::unexpected<FaceBuildError>(FaceBuildError::NonFiniteLength{p, q});
    }
    if (auto lost = uncarried_chain_side(corners, true)) {
        return std::unexpected<FaceBuildError>(FaceBuildError::Uncarried{word, std::move(*lost)});
    }
    return {};
}

// The corners are taken relative to the first and divided by the largest distance from it. A
// square of side 1e160 has a scale of about 1.41e160 and a scaled area of 0.5, although its true
// area, 1e320, is beyond the largest double (about 1.8e308).
FaceBuildResult<void> check_polygon_area(std::span<const Point> corners, const Frame& frame) {
    if (corners.empty()) return {};
    const Point first = corners.front();
    double scale = 0.0;
    for (const Point& p : corners) scale = std::max(scale, placement_distance(Point{} + (p - first)));
    // Corners that all coincide give a scale of 0, which must not reach the division below.
    if (!(scale > 0.0) || !std::isfinite(scale)) return {};
    std::vector<Point> scaled;
    scaled.reserve(corners.size());
    for (const Point& p : corners) scaled.push_back(Point{} + (p - first) / scale);
    // The scaled corners are already relative to the first one, so only the frame's directions
    // matter; keeping its origin would bring back a large offset that the area would have to
    // cancel.
    Frame at_origin = frame;
    at_origin.origin = Point{};
    const double area = std::fabs(polygon_area_in_frame(at_origin, scaled));
    // No area at all is the ring tests' to refuse.
    if (!(area > 0.0)) return {};
    // The true area is area * scale * scale. It is passed as factors with their powers, since
    // multiplying it out here could overflow or underflow.
    if (auto lost = uncarried_measure({{"area", area, 1}, {"scale", scale, 2}}, 1.0)) {
        return std::unexpected<FaceBuildError>(FaceBuildError::Uncarried{"face", std::move(*lost)});
    }
    return {};
}

FaceBuildResult<void> check_ring_area(std::span<const Point> corners, std::uint64_t ring) {
    if (ring_encloses_no_area(corners)) return std::unexpected<FaceBuildError>(FaceBuildError::NoEnclosedArea{ring});
    return {};
}

FaceBuildResult<void> check_ring_sides(std::span<const Point> corners, const Frame& plane, std::uint64_t ring) {
    if (auto sides = crossing_sides(corners, plane)) {
        return std::unexpected<FaceBuildError>(FaceBuildError::CrossingEdges{ring, sides->first, sides->second});
    }
    return {};
}

ProfileBuildResult<PcurveMap> profile_pcurves_in_plane(const Model& model, Dart dart, const Frame& frame) {
    return edge_pcurves_in_plane(model, Profile::edges(model, dart), frame);
}

ProfileBuildResult<PcurveMap> edge_pcurves_in_plane(const Model& model, std::span<const Edge> edges,
                                                    const Frame& frame) {
    PcurveMap pcurves;
    pcurves.reserve(edges.size());
    for (const Edge& edge : edges) {
        // The curve is read from the dart at which the walk enters the edge, and the result is
        // stored under that same dart. The first edge that cannot be projected ends the work, and
        // the pcurves found so far are dropped.
        auto pcurve = model.edge_trimmed_curve(edge.key, edge.dart).to_plane_curve(frame);
        if (!pcurve) return std::unexpected<ProfileBuildError>(ProfileBuildError::Nurbs{std::move(pcurve.error())});
        pcurves.insert_or_assign(edge.dart, std::move(*pcurve));
    }
    return pcurves;
}

namespace {

// The pcurves arrive as a result, so a failed projection is turned into a face error before the
// model is touched.
FaceBuildResult<FaceKey> face_with_pcurves(Model& model, ProfileKey profile, Dart dart, const Frame& frame,
                                           ProfileBuildResult<PcurveMap> pcurves) {
    if (!pcurves) return std::unexpected<FaceBuildError>(FaceBuildError::ProfileCreationFailed{pcurves.error()});
    return model.add_face(FaceAttr::new_(Plane{frame}, dart, {}, std::move(*pcurves)),
                          Lineage::merged({EntityKey(profile)}));
}

}  // namespace

FaceBuildResult<FaceKey> face_on_profile_in_frame(Model& model, ProfileKey profile, Dart dart, const Frame& frame) {
    return face_with_pcurves(model, profile, dart, frame, profile_pcurves_in_plane(model, dart, frame));
}

FaceBuildResult<FaceKey> face_from_profile(Model& model, ProfileKey profile) {
    const ProfileAttr* record = model.profiles().get(profile);
    if (record == nullptr) fault("profile should be in the model");
    // The dart is copied out, so nothing below depends on the record's address.
    const Dart dart = record->dart;
    if (!BoundaryWalk::is_closed(model, dart)) return std::unexpected<FaceBuildError>(FaceBuildError::OpenProfile{dart});
    // A polygon's area is tested before its plane is taken from it (a ring
    // with none has no plane), its sides in that plane after. The loop's edges
    // are walked once for the corners and the pcurves.
    const std::vector<Edge> edges = Profile::edges(model, dart);
    // Without corners, when the loop is not made of lines alone, the area and side tests are
    // skipped and only the plane is required.
    const std::optional<std::vector<Point>> corners = line_loop_corners(model, edges);
    if (corners) {
        if (auto checked = check_ring_area(*corners, 0); !checked) return std::unexpected(std::move(checked.error()));
    }
    auto plane = model.profile_plane(dart);
    if (!plane) return std::unexpected<FaceBuildError>(FaceBuildError::NonPlanarProfile{std::move(plane.error())});
    if (corners) {
        // A figure of eight with unequal lobes has a net area and passes the first ring test; it
        // is refused here, where its sides are seen to cross.
        if (auto checked = check_ring_sides(*corners, *plane, 0); !checked) {
            return std::unexpected(std::move(checked.error()));
        }
        if (auto checked = check_polygon_area(*corners, *plane); !checked) {
            return std::unexpected(std::move(checked.error()));
        }
    }
    // The edges listed above are reused, where face_on_profile_in_frame would walk the loop again.
    // This is the first step that changes the model.
    return face_with_pcurves(model, profile, dart, *plane, edge_pcurves_in_plane(model, edges, *plane));
}

}  // namespace tolm
