// The contacts of one candidate pair of entities of two boolean operands:
// vertex-vertex, vertex-edge, vertex-face and edge-edge here, edge-face in
// edge_face.cpp, face-face in face_face.cpp and surface_faces.cpp.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "tolm/builders/boolean/contacts/caches.h"
#include "tolm/builders/boolean/contacts/contacts.h"
#include "tolm/geometry/dim3/curve.h"

namespace tolm {

struct EntityPairContacts {
    std::vector<FoundContact> contacts;
    std::vector<PendingCurve> curves;
    IssueList issues;
    std::uint64_t unaccepted_branches = 0;
    std::uint64_t coincidences = 0;

    static EntityPairContacts from_contacts(std::vector<FoundContact> contacts) {
        return {std::move(contacts), {}, {}, 0, 0};
    }
};

std::expected<EntityPairContacts, BooleanError> find_entity_pair_contacts(const Model& model,
                                                                          PairNurbsCache& nurbs_cache,
                                                                          PairPolygonCache& polygon_cache,
                                                                          const ContactKind& kind, double snap_radius,
                                                                          const BooleanSettings& settings);

std::expected<EntityPairContacts, BooleanError> edge_face_contacts(const Model& model, PairNurbsCache& nurbs_cache,
                                                                   PairPolygonCache& polygon_cache, EdgeKey edge,
                                                                   FaceKey face, double snap_radius,
                                                                   const BooleanSettings& settings);

std::expected<EntityPairContacts, BooleanError> planar_face_contacts(const Model& model, PairNurbsCache& nurbs_cache,
                                                                     PairPolygonCache& polygon_cache, FaceKey first,
                                                                     FaceKey second, const BooleanSettings& settings);

std::expected<EntityPairContacts, BooleanError> intersect_face_surfaces(const Model& model,
                                                                        PairNurbsCache& nurbs_cache,
                                                                        PairPolygonCache& polygon_cache,
                                                                        FaceKey first, FaceKey second,
                                                                        const BooleanSettings& settings);

// A line given to the curve intersectors as the edge's own stretch: the
// intersectors' subdivision sees a line over [0, 1] only.
struct EdgeLine {
    Curve curve;  // the line to intersect
    double offset = 0.0;
    double span = 1.0;  // edge parameter = offset + s·span

    double to_edge(double s) const { return offset + s * span; }
    double from_edge(double t) const { return (t - offset) / span; }
};

// For a Line edge over [lo, hi]: the line from C(lo − m) with scale
// (hi − lo + 2m)·scale, m = tol/|scale|. Nothing for other curves, a scale of
// 0 or an interval that is not finite.
std::optional<EdgeLine> rescaled_edge_line(const Curve& curve, double lo, double hi, double tol);

// The parameter of a circle's or ellipse's NURBS form (quarter arcs of equal
// angle) for an angle, and back.
struct ArcParameterMap {
    bool active = false;
    double max_arc_angle = 0.0;
    Interval source;
    Interval angles;

    static ArcParameterMap quarter_arcs(bool active);

    double map(double x) const;
    // The angle of a NURBS parameter of the same form.
    double unmap(double y) const;
};

// The first candidate farther than tol and within the snap radius of X that
// lies on the surface within tol, else nothing.
std::optional<Point> snap_vertex_on_face(std::span<const Point> candidates, const Point& x, double tol,
                                         double snap_radius, const Surface& surface);

// The imprint with the curve's natural domain as interval.
Imprint imprint_over_curve_domain(Curve curve, TrimmedCurve2 pcurve);

}  // namespace tolm
