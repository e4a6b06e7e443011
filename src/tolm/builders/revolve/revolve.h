// Revolution about an axis: an edge swept into one face (edge.cpp), the walls
// a profile sweeps and their sewing (walls.cpp), a profile into a sheet and a
// face into a closed solid (face.cpp), on the shared pieces of
// support.cpp: the error family RevolveError, the axis tests, the surface a
// curve sweeps with its parameter map, and the registration routines.
#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "tolm/base/variant_value.h"
#include "tolm/builders/scaffold/scaffold.h"
#include "tolm/geometry/dim2/curve.h"
#include "tolm/geometry/dim3/curve.h"
#include "tolm/geometry/dim3/frame.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/model/errors.h"
#include "tolm/model/keys.h"
#include "tolm/model/model.h"
#include "tolm/topology/gmap.h"

namespace tolm {

struct Edge;

struct RevolveError : VariantQueries<RevolveError> {
    struct NonPlanarProfile {
        friend bool operator==(const NonPlanarProfile&, const NonPlanarProfile&) = default;
    };
    struct MissingEdge {
        EdgeKey edge;
        friend bool operator==(const MissingEdge&, const MissingEdge&) = default;
    };
    struct MissingVertexPoint {
        Dart dart;
        friend bool operator==(const MissingVertexPoint&, const MissingVertexPoint&) = default;
    };
    struct MissingEdgeCurve {
        Dart dart;
        friend bool operator==(const MissingEdgeCurve&, const MissingEdgeCurve&) = default;
    };
    struct MissingFace {
        FaceKey face;
        friend bool operator==(const MissingFace&, const MissingFace&) = default;
    };
    struct EdgeNotIsolated {
        EdgeKey edge;
        friend bool operator==(const EdgeNotIsolated&, const EdgeNotIsolated&) = default;
    };
    struct EdgeOnAxis {
        EdgeKey edge;
        friend bool operator==(const EdgeOnAxis&, const EdgeOnAxis&) = default;
    };
    struct CornerSweptIntoBoundary {
        EdgeKey edge;
        friend bool operator==(const CornerSweptIntoBoundary&, const CornerSweptIntoBoundary&) = default;
    };
    struct EdgeTouchesAxis {
        EdgeKey edge;
        friend bool operator==(const EdgeTouchesAxis&, const EdgeTouchesAxis&) = default;
    };
    struct ClosedFaceFailed {
        ScaffoldError cause;
        friend bool operator==(const ClosedFaceFailed& a, const ClosedFaceFailed& b) {
            return a.cause.value.index() == b.cause.value.index();
        }
    };
    struct SewFailed {
        Dart first;
        Dart second;
        Dim dim;
        friend bool operator==(const SewFailed&, const SewFailed&) = default;
    };
    struct TopologyFailed {
        EditError cause;
        friend bool operator==(const TopologyFailed&, const TopologyFailed&) = default;
    };
    // NaN, zero and negative angles would sweep nothing (or, for a NaN,
    // anything): refused rather than committed as a face without area.
    struct InvalidAngle {
        double angle;
        friend bool operator==(const InvalidAngle& a, const InvalidAngle& b) {
            return std::bit_cast<std::uint64_t>(a.angle) == std::bit_cast<std::uint64_t>(b.angle);
        }
    };
    struct InvalidAxis {
        friend bool operator==(const InvalidAxis&, const InvalidAxis&) = default;
    };
    // A face bounded by no Outer loop (a sphere, a cylinder's lateral).
    struct NoOuterLoop {
        FaceKey face;
        friend bool operator==(const NoOuterLoop&, const NoOuterLoop&) = default;
    };

    // The order is the variant's tag.
    using Variant = std::variant<NonPlanarProfile, MissingEdge, MissingVertexPoint, MissingEdgeCurve, MissingFace,
                                 EdgeNotIsolated, EdgeOnAxis, CornerSweptIntoBoundary, EdgeTouchesAxis,
                                 ClosedFaceFailed, SewFailed, TopologyFailed, InvalidAngle, InvalidAxis, NoOuterLoop>;

    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    RevolveError(V v) : value(std::move(v)) {}

    friend bool operator==(const RevolveError&, const RevolveError&) = default;

    // "Darts Dart(4) and Dart(9) are not sewable in dimension Two"
    std::string to_string() const;
};

template <typename T>
using RevolveResult = std::expected<T, RevolveError>;

// --- Support (support.cpp). ---

// The angle a revolve turns by: NaN and every angle at or below zero are
// refused, anything from 2π up (+∞ included) is a full turn.
struct RevolveAngle {
    double value;  // in (0, 2π]
    bool full;
};
RevolveResult<RevolveAngle> checked_revolve_angle(double angle);
// A finite origin and a finite direction of non-zero length.
RevolveResult<void> check_revolve_axis(const Axis& axis);

// The foot of p on the axis, and p's distance from it.
Point axis_foot(const Axis& axis, const Point& p);
double axis_distance(const Axis& axis, const Point& p);

// What a revolve reads from one edge.
struct RevolveSourceEdge {
    Curve curve;
    EdgeKey edge;
    Dart dart;
    std::optional<VertexKey> start_vertex;
    Point start_point;
    std::optional<VertexKey> end_vertex;
    Point end_point;

    static RevolveResult<RevolveSourceEdge> from_edge(const Model& model, const Edge& view);
};

struct RevolveParameterMap {
    struct Identity {
        friend bool operator==(const Identity&, const Identity&) = default;
    };
    struct Cylindrical {
        double c, b;
        friend bool operator==(const Cylindrical&, const Cylindrical&) = default;
    };
    struct Conical {
        double k;
        friend bool operator==(const Conical&, const Conical&) = default;
    };
    struct Polar {
        double c, b;
        friend bool operator==(const Polar&, const Polar&) = default;
    };
    std::variant<Identity, Cylindrical, Conical, Polar> value;

    friend bool operator==(const RevolveParameterMap&, const RevolveParameterMap&) = default;

    // (curve parameter s, angle a) to the surface's (u, v).
    Point2 operator()(double s, double a) const;
};

struct RevolvedSurface {
    bool polar = false;
    Point2 centre{0.0, 0.0};
    Surface surface;
    RevolveParameterMap map;

    // A plane, cylinder or cone where a line sweeps one, else the surface of
    // revolution of the curve.
    static RevolvedSurface of_curve(const Curve& curve, const Axis& axis);
};

TrimmedCurve2 iso_angle_pcurve(const RevolvedSurface& revolved, double s, double a0, double a1);
// The circle a point traces turning by `angle` (its sign picks the normal).
Curve axis_circle_through_point(const Axis& axis, const Point& p, double angle);
RevolveResult<void> check_edge_ends_off_axis(const Axis& axis, const RevolveSourceEdge& source);
// An edge whose curve meets the axis strictly inside its span (more than 1e-9
// of length from both ends): turned, it would pass through itself.
RevolveResult<void> check_edge_interior_off_axis(const Axis& axis, const Curve& curve, double s0, double s1,
                                                 EdgeKey edge);
// 0 (U), 1 (V) or 2 (none): the periodic direction both pcurves span whole.
int shared_period_direction(const Surface& surface, const TrimmedCurve2& p, const TrimmedCurve2& q);
std::optional<LoopDefinition> capping_loop_at_pole(const RevolvedSurface& revolved, const Surface& surface, double s,
                                                   double s_other, int direction, Dart seed);
RevolveResult<std::pair<VertexKey, VertexKey>> dart_end_vertices(const Model& model, Dart dart);
void claim_scaffold_cells(std::span<const ScaffoldCell> cells, Model& model, FaceKey face);
// s1 for an arc of a circle or ellipse: a whole turn when the ends meet,
// else the span from s0 made non-negative. Other kinds keep s1.
double revolve_span_end(const Curve& curve, double s0, double s1, const Point& p0, const Point& p1);
// A straight pcurve over [0, 1] from a to b, of no length within 1e-9.
TrimmedCurve2 straight_pcurve(Point2 a, Point2 b);
// The rigid turn by the angle about the axis.
Rigid revolve_rotation(const Axis& axis, double angle);

// --- Walls (walls.cpp). ---

// The records one side of a wall carries: its edge and the vertices at its
// dart and at that dart's alpha0 partner.
struct SideKeys {
    EdgeKey edge = EdgeKey::null();
    VertexKey near = VertexKey::null();
    VertexKey far = VertexKey::null();
};

struct RevolvedWall {
    std::optional<Dart> bottom;
    std::optional<Dart> top;
    FaceKey face = FaceKey::null();
    Dart start_side;
    Dart end_side;
    Dart first_dart;
    // The keys as the wall created them, so the sewing need not look them up.
    SideKeys bottom_keys, top_keys, start_keys, end_keys;
};

struct RevolvedWalls {
    std::vector<Dart> bottom_darts;
    std::vector<Dart> top_darts;
    std::vector<FaceKey> faces;
    Dart root_dart;
    std::vector<RevolvedWall> walls;
};

// Merges made while sewing, so that keys read before them can be followed.
class RevolveMerges {
public:
    VertexKey current(VertexKey key) const;
    EdgeKey current(EdgeKey key) const;
    void replaced(VertexKey removed, VertexKey survivor);
    void replaced(EdgeKey removed, EdgeKey survivor);

private:
    absl::flat_hash_map<VertexKey, VertexKey> vertices_;
    absl::flat_hash_map<EdgeKey, EdgeKey> edges_;
};

RevolveResult<RevolvedWalls> revolve_profile_walls(Model& model, Dart profile_dart, const Axis& axis, double angle,
                                                   bool closed);
// The same with the merges of its sewing recorded in `merges`.
RevolveResult<RevolvedWalls> revolve_profile_walls(Model& model, Dart profile_dart, const Axis& axis, double angle,
                                                   bool closed, RevolveMerges& merges);
// The source edges of a profile, in its walk from the dart. Each new dart
// drops the dart index these are read through: a caller turning several
// loops reads every loop's sources before building the first wall.
RevolveResult<std::vector<RevolveSourceEdge>> revolve_profile_sources(const Model& model, Dart profile_dart);
// The walls of sources read before from the profile at the dart, their
// sewing's merges recorded in `merges` when there is one.
RevolveResult<RevolvedWalls> revolve_source_walls(Model& model, std::span<const RevolveSourceEdge> sources,
                                                  Dart profile_dart, const Axis& axis, double angle, bool closed,
                                                  RevolveMerges* merges);
RevolveResult<void> sew_revolved_walls(Model& model, Dart first, Dart second, Dart keep, Dart other);
// The same with the keys of both sides given (and followed through `merges`).
RevolveResult<void> sew_revolved_walls_with(Model& model, Dart first, const SideKeys& first_keys, Dart second,
                                            const SideKeys& second_keys, Dart keep, RevolveMerges& merges);
RevolveResult<void> require_isolated_edge(const Model& model, const RevolveSourceEdge& source);
EditResult<Dart> add_closed_curve_profile(Model& model, EntityKey source, const Point& point, Curve curve);

// --- Edge into face (edge.cpp). ---

// Inside the caller's open transaction; never commits.
RevolveResult<FaceKey> revolve_edge_into_face(Model& model, EdgeKey edge, const Axis& axis, double angle);
// The same in a transaction of its own on the model (an isolated copy):
// committed, or rolled back with the error.
RevolveResult<FaceKey> revolve_edge_in_model(Model& model, EdgeKey edge, const Axis& axis, double angle);

// --- Profile into sheet, face into solid (face.cpp). ---

// On a model holding the profile alone, in a transaction of its own.
RevolveResult<SheetKey> revolve_profile_in_model(Model& model, ProfileKey profile, const Axis& axis, double angle);
// On a model holding the face alone, in a transaction of its own.
RevolveResult<SolidKey> revolve_face_in_model(Model& model, FaceKey face, const Axis& axis, double angle);

}  // namespace tolm
