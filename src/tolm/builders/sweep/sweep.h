// Sweeping a face along a spine of trimmed curves into a solid: the options
// and the error family SweepError (errors.cpp), the moving frames and junction
// transitions of the plan (frames.cpp), the walls built per section edge and
// segment (walls.cpp), their sewing into one shell (sewing.cpp) and the driver
// sweep_face (sweep.cpp). The edge-pair sewing the sewing passes use is
// sew_edge_pair.h.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tolm/base/variant_value.h"
#include "tolm/builders/sewing/edge_pair.h"
#include "tolm/geometry/dim2/point.h"
#include "tolm/geometry/dim3/curve.h"
#include "tolm/geometry/dim3/frame.h"
#include "tolm/geometry/dim3/nurbs/curve.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/geometry/dim3/trimmed_curve.h"
#include "tolm/geometry/nurbs/error.h"
#include "tolm/model/errors.h"
#include "tolm/model/keys.h"
#include "tolm/topology/gmap.h"

namespace tolm {

class Model;

// --- Options. ---

enum class SweepFrame : std::uint8_t { Parallel = 0, Frenet = 1, Axial = 2 };
enum class SweepTransition : std::uint8_t { Smooth = 0, Straight = 1, Rounded = 2 };

struct SweepOptions {
    SweepFrame frame = SweepFrame::Parallel;
    // The axis of the axial frame; the other frames carry none.
    std::optional<Axis> axis;
    SweepTransition transition = SweepTransition::Smooth;
    std::uint64_t samples_per_segment = 8;
};

// Each spine segment gets at most this many samples plus one stations: more
// would only spend memory on walls no finer than their NURBS already are.
inline constexpr std::uint64_t kMaxSamplesPerSegment = 4096;

// --- Errors (errors.cpp). ---

struct SweepError : VariantQueries<SweepError> {
    struct EmptySpine {
        friend bool operator==(const EmptySpine&, const EmptySpine&) = default;
    };
    struct SpineGap {
        std::uint64_t junction;
        friend bool operator==(const SpineGap&, const SpineGap&) = default;
    };
    struct SectionNotNormalToSpine {
        friend bool operator==(const SectionNotNormalToSpine&, const SectionNotNormalToSpine&) = default;
    };
    struct SectionAlongSpine {
        friend bool operator==(const SectionAlongSpine&, const SectionAlongSpine&) = default;
    };
    struct SpineMeetsAxis {
        double fraction;
        friend bool operator==(const SpineMeetsAxis&, const SpineMeetsAxis&) = default;
    };
    struct SpineWithoutDirection {
        double fraction;
        friend bool operator==(const SpineWithoutDirection&, const SpineWithoutDirection&) = default;
    };
    struct StraightFrenetSpine {
        double fraction;
        friend bool operator==(const StraightFrenetSpine&, const StraightFrenetSpine&) = default;
    };
    struct SpineReverses {
        double from;
        double to;
        friend bool operator==(const SpineReverses&, const SpineReverses&) = default;
    };
    struct ClosedSpine {
        friend bool operator==(const ClosedSpine&, const ClosedSpine&) = default;
    };
    struct SpineTurn {
        std::uint64_t junction;
        double angle;
        friend bool operator==(const SpineTurn&, const SpineTurn&) = default;
    };
    struct EdgeWithoutNurbsForm {
        NurbsError reason;
        EdgeKey edge;
        friend bool operator==(const EdgeWithoutNurbsForm&, const EdgeWithoutNurbsForm&) = default;
    };
    struct EdgeAlongSweep {
        EdgeKey edge;
        friend bool operator==(const EdgeAlongSweep&, const EdgeAlongSweep&) = default;
    };
    struct EdgeCrossesAxis {
        EdgeKey edge;
        friend bool operator==(const EdgeCrossesAxis&, const EdgeCrossesAxis&) = default;
    };
    struct EdgeInsideTurn {
        EdgeKey edge;
        friend bool operator==(const EdgeInsideTurn&, const EdgeInsideTurn&) = default;
    };
    struct WallSkinningFailed {
        NurbsError reason;
        EdgeKey edge;
        friend bool operator==(const WallSkinningFailed&, const WallSkinningFailed&) = default;
    };
    struct WallBoundaryUnreadable {
        NurbsError reason;
        EdgeKey edge;
        friend bool operator==(const WallBoundaryUnreadable&, const WallBoundaryUnreadable&) = default;
    };
    struct MissingProfile {
        ProfileKey profile;
        friend bool operator==(const MissingProfile&, const MissingProfile&) = default;
    };
    struct MissingFace {
        FaceKey face;
        friend bool operator==(const MissingFace&, const MissingFace&) = default;
    };
    struct DartWithoutEdge {
        Dart dart;
        friend bool operator==(const DartWithoutEdge&, const DartWithoutEdge&) = default;
    };
    struct SectionWithoutOuterLoop {
        friend bool operator==(const SectionWithoutOuterLoop&, const SectionWithoutOuterLoop&) = default;
    };
    struct SewFailed {
        Dart first;
        Dart second;
        std::uint32_t dimension;
        friend bool operator==(const SewFailed&, const SewFailed&) = default;
    };
    struct ModelEditFailed {
        ModelEditFailure failure;
        friend bool operator==(const ModelEditFailed&, const ModelEditFailed&) = default;
    };

    // The order is the variant's tag.
    using Variant =
        std::variant<EmptySpine, SpineGap, SectionNotNormalToSpine, SectionAlongSpine, SpineMeetsAxis,
                     SpineWithoutDirection, StraightFrenetSpine, SpineReverses, ClosedSpine, SpineTurn,
                     EdgeWithoutNurbsForm, EdgeAlongSweep, EdgeCrossesAxis, EdgeInsideTurn, WallSkinningFailed,
                     WallBoundaryUnreadable, MissingProfile, MissingFace, DartWithoutEdge, SectionWithoutOuterLoop,
                     SewFailed, ModelEditFailed>;

    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    SweepError(V v) : value(std::move(v)) {}

    friend bool operator==(const SweepError&, const SweepError&) = default;

    // "the spine turns 1.5707963267948966 radians at junction 1"
    std::string to_string() const;
};

template <typename T>
using SweepResult = std::expected<T, SweepError>;

// --- Frames and the plan (frames.cpp). ---

struct SweepStation {
    struct Plain {
        Rigid motion;
        friend bool operator==(const Plain&, const Plain&) = default;
    };
    // A station on the bisector plane of a straight junction: the section,
    // placed by `motion`, is slid along the incoming tangent onto the plane.
    struct Mitre {
        Rigid motion;
        Point plane_point;
        Vector plane_normal;
        Vector incoming_tangent;
        friend bool operator==(const Mitre&, const Mitre&) = default;
    };
    using Variant = std::variant<Plain, Mitre>;
    Variant value;

    const Rigid& motion() const {
        return std::visit([](const auto& station) -> const Rigid& { return station.motion; }, value);
    }
    const Mitre* mitre() const { return std::get_if<Mitre>(&value); }

    friend bool operator==(const SweepStation&, const SweepStation&) = default;
};

struct SweepSegment {
    struct Stations {
        std::vector<SweepStation> stations;
        friend bool operator==(const Stations&, const Stations&) = default;
    };
    // A rounded junction: the section arriving in pose `motion` pivots by
    // `angle` about the line through `pivot` along `axis`.
    struct Turn {
        double angle;
        Rigid motion;
        Vector inward;
        Point pivot;
        Vector axis;
        friend bool operator==(const Turn&, const Turn&) = default;
    };
    using Variant = std::variant<Stations, Turn>;
    Variant value;

    const Stations* stations() const { return std::get_if<Stations>(&value); }
    const Turn* turn() const { return std::get_if<Turn>(&value); }

    friend bool operator==(const SweepSegment&, const SweepSegment&) = default;
};

struct SweepPlan {
    std::vector<SweepSegment> segments;
    Rigid end_motion;
    Vector start_tangent;
    Vector end_tangent;
};

// The spine's frames sampled segment by segment, with the junctions treated
// as the options say. `spine` must not be empty.
SweepResult<SweepPlan> sweep_segment_frames(std::span<const TrimmedCurve> spine, const SweepOptions& options);

// The start frame of the parallel rule at the spine start, t0 being the unit
// tangent there: x is (1, 0, 0), or (0, 1, 0) near the tangent, squared to t0.
Frame parallel_start_frame(Point origin, Vector t0);
// The Frenet frame of the segment at the fraction, T being its unit tangent
// there.
SweepResult<Frame> frenet_frame_at(const TrimmedCurve& segment, double fraction, Vector tangent);
// The frame whose x points from the axis to P and whose z is the axis.
SweepResult<Frame> axial_frame_at(const Axis& axis, Point p, double fraction);

// --- Walls (walls.cpp). ---

// One dart of a section loop: the NURBS form of its edge as seen from it, on
// [0, 1].
struct SectionEdge {
    NurbsCurve curve;
    EdgeKey edge;
};

// A wall's seam darts with the keys the wall registered at each, so that the
// sewing needs no dart index lookups, and the end points of its bottom and top
// edges in the direction of their darts.
struct SweepWall {
    std::optional<Dart> start_side;  // at the bottom corner; none at a pole
    std::optional<Dart> end_side;
    FaceKey face;
    Dart bottom;  // at the start corner (u = 0)
    Dart top;

    std::optional<EdgePairSide> start_side_keys;
    std::optional<EdgePairSide> end_side_keys;
    EdgePairSide bottom_keys;
    EdgePairSide top_keys;
    Point bottom_points[2];
    Point top_points[2];
};

// One entry per section edge of the loop, in loop order: its wall over the
// segment, or none for an edge on a rounded turn's axis.
SweepResult<std::vector<std::optional<SweepWall>>> sweep_walls(Model& model, std::span<const SectionEdge> loop,
                                                               const SweepSegment& segment);

// The face of a four-sided wall: sides bottom, end side, top and start side,
// the curves running corner i to corner i + 1.
EditResult<SweepWall> build_quad_wall(Model& model, EdgeKey source, Surface surface, std::span<const Curve, 4> curves,
                                      std::span<const Point, 4> corners, std::span<const Point2, 4> uv_corners);
// A three-sided wall whose fourth side collapsed into a pole at the start side
// (u = 0) or at the end side (u = 1) of the turn.
EditResult<SweepWall> build_pole_wall(Model& model, EdgeKey source, Surface surface, std::span<const Curve, 3> curves,
                                      std::span<const Point, 3> corners,
                                      std::span<const std::pair<Point2, Point2>, 3> uv_sides, bool pole_at_start);
// The circle P follows when turned by `angle` about the axis line.
Circle circle_about_axis(const Axis& axis, Point p, double angle);

// The curve with every control point moved by the motion.
NurbsCurve moved_curve(const NurbsCurve& curve, const Rigid& motion);

// --- Sewing (sewing.cpp). ---

template <>
struct EdgePairSewingErrors<SweepError> {
    static SweepError dart_without_edge(Dart dart) { return SweepError::DartWithoutEdge{dart}; }
    static SweepError sew_failed(Dart first, Dart second, Dim dim) {
        return SweepError::SewFailed{first, second, static_cast<std::uint32_t>(dim)};
    }
};

// The walls of one segment, one entry per section edge of each loop.
using SweepWallGroup = std::vector<std::vector<std::optional<SweepWall>>>;

// Neighbouring walls of one loop and segment, end side to start side, the
// last back to the first.
SweepResult<void> sew_wall_ring(Model& model, std::span<const std::optional<SweepWall>> loop);
// The walls at each position of consecutive segments, top to bottom.
SweepResult<void> sew_wall_joints(Model& model, std::span<const SweepWallGroup> segments);
// The cap sewn to the walls' bottom edges (end = false) or top edges (end =
// true), each matched to the cap edge with the same end points.
SweepResult<void> sew_swept_walls(Model& model, FaceKey cap, const SweepWallGroup& walls, bool end);

// --- The driver (sweep.cpp). ---

struct SweepOutput {
    std::vector<FaceKey> walls;
    SolidKey solid;
    FaceKey start_cap;  // the section itself
    FaceKey end_cap;
};

// Sweeps the section face of the model along the spine inside the caller's
// open transaction; the caller commits, or rolls back after an error.
SweepResult<SweepOutput> sweep_face(Model& model, FaceKey section, std::span<const TrimmedCurve> spine,
                                    const SweepOptions& options);

}  // namespace tolm
