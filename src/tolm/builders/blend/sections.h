// Edge sections of a solid blend: for every network edge, the two rails along
// which the blend touches its faces, the blend face's surface and the shape of
// the cross-section (edge_sections.cpp); the section frames and the exact
// rolling-ball and bevel solves they rest on (section_solvers.cpp); and the
// swept NURBS blend surface fitted to exact sections (swept_section.cpp).
#pragma once

#include <absl/container/flat_hash_set.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "tolm/base/variant_value.h"
#include "tolm/builders/blend/errors.h"
#include "tolm/builders/blend/network.h"
#include "tolm/geometry/dim2/point.h"
#include "tolm/geometry/dim3/curve.h"
#include "tolm/geometry/dim3/frame.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/geometry/dim3/trimmed_curve.h"
#include "tolm/model/keys.h"
#include "tolm/topology/gmap.h"

namespace tolm {

class Model;

// The blend kinds as the operations pass them down: 0 chamfer, else fillet.
inline constexpr std::uint64_t kChamferKind = 0;
inline constexpr std::uint64_t kFilletKind = 1;

// √1e-9: the tolerance of angles, offsets and ties throughout the blend.
inline constexpr double kBlendTolerance = 3.1622776601683795e-05;

// --- Section shapes and the per-edge result (edge_sections.cpp). ---

struct SectionShape : VariantQueries<SectionShape> {
    // A chamfer between two planes: the bevel plane's frame.
    struct CreaseBevel {
        Frame frame;
        friend bool operator==(const CreaseBevel&, const CreaseBevel&) = default;
    };
    // A fillet between two planes: the cylinder's axis point at the edge's
    // start, the unit edge direction and the radius.
    struct CreaseRound {
        Point center;
        Vector axis;
        double radius;
        friend bool operator==(const CreaseRound&, const CreaseRound&) = default;
    };
    // A chamfer between a plane and a ruled wall: the translations carrying
    // the edge curve onto side 0's rail and side 1's.
    struct WallBevel {
        std::array<Vector, 2> offsets;
        friend bool operator==(const WallBevel&, const WallBevel&) = default;
    };
    // Round a circle: v of the surface runs from v_start on side 0's rail to
    // v_end on side 1's.
    struct Revolved {
        double v_start;
        double v_end;
        std::uint64_t chamfer;
        double amount;
        friend bool operator==(const Revolved&, const Revolved&) = default;
    };
    struct Swept {
        std::uint64_t chamfer;
        double amount;
        friend bool operator==(const Swept&, const Swept&) = default;
    };

    // The order is the variant's tag.
    using Variant = std::variant<CreaseBevel, CreaseRound, WallBevel, Revolved, Swept>;

    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    SectionShape(V v) : value(std::move(v)) {}

    friend bool operator==(const SectionShape&, const SectionShape&) = default;
};

struct EdgeSection {
    std::array<Curve, 2> rails;  // side 0's, then side 1's
    SectionShape shape;
    Surface surface;
    // The blend removes material (true) or adds it (false).
    bool convex = true;
};

// The section of one network edge, or its refusal. The model is only read.
BlendResult<EdgeSection> plan_edge_sections(const Model& model, const NetworkEdge& edge, std::uint64_t kind,
                                            double amount);

// --- Frames and solvers (section_solvers.cpp). ---

// What every solve of one edge reads. The referenced values outlive it.
struct SectionContext {
    EdgeKey edge = EdgeKey::null();
    const TrimmedCurve* curve = nullptr;
    std::array<const Surface*, 2> surfaces{};
    // Turns each surface's normal into its face's outward one (±1).
    std::array<double, 2> normal_signs{1.0, 1.0};
    // +1 when the side's dart runs on its face's loops, else −1.
    std::array<double, 2> loop_signs{1.0, 1.0};
};

struct SideContact {
    Point2 uv;
    Point point;
    Vector normal;  // the face's outward unit normal there

    friend bool operator==(const SideContact&, const SideContact&) = default;
};

struct SectionFrame {
    std::array<SideContact, 2> sides;
    // Square to the edge, in each face, pointing into it.
    std::array<Vector, 2> across;
    Point point;
    Vector tangent;
};

struct BallContact {
    std::array<SideContact, 2> sides;
    Point centre;

    friend bool operator==(const BallContact&, const BallContact&) = default;
};

struct SectionSampler {
    std::uint64_t kind = kFilletKind;
    double amount = 0.0;
    const SectionContext* context = nullptr;
    bool convex = true;
    // The edge's ends coincide: fractions outside [0, 1] wrap round.
    bool closed = false;
};

struct RoundSample {
    std::array<SideContact, 2> sides;
    Point centre;
    std::array<HomogeneousPoint, 3> control_points;

    friend bool operator==(const RoundSample&, const RoundSample&) = default;
};

struct BevelSample {
    std::array<HomogeneousPoint, 2> control_points;
    std::array<SideContact, 2> sides;

    friend bool operator==(const BevelSample&, const BevelSample&) = default;
};

// The exact cross-section at one fraction, or its refusal.
struct SectionSample : VariantQueries<SectionSample> {
    using Variant = std::variant<RoundSample, BevelSample, BlendError>;

    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    SectionSample(V v) : value(std::move(v)) {}

    friend bool operator==(const SectionSample&, const SectionSample&) = default;

    bool refused() const { return is<BlendError>(); }
    // The two contacts (a refusal has none: a broken invariant).
    const std::array<SideContact, 2>& sides() const;
};

// At most three homogeneous points: a section's control points.
struct SectionPoints {
    std::array<HomogeneousPoint, 3> points{};
    std::size_t size = 0;

    friend bool operator==(const SectionPoints&, const SectionPoints&) = default;
};

SectionPoints section_control_points(const SectionSample& sample);

// The point at fraction f of the edge with both faces located there; nothing
// where the curve's speed vanishes or a face cannot be located.
std::optional<SectionFrame> section_frame_at(const SectionContext& context, double f);
std::optional<SideContact> locate_on_side(const SectionContext& context, std::size_t side, const Point& point,
                                          std::optional<Point2> start);
// The rolling ball of radius r at fraction f.
std::optional<BallContact> solve_round_section(const SectionContext& context, double f, double r, bool convex,
                                               const BallContact* start);
// The chamfer contact on one side at distance a from the edge point.
std::optional<SideContact> solve_bevel_contact(const SectionContext& context, const SectionFrame& frame,
                                               std::size_t side, double a, const SideContact* start);
// The exact section at fraction f, warm-started from a sample of the same kind.
SectionSample section_at(const SectionSampler& sampler, double f, const SectionSample* start);

bool curve_is_straight(const TrimmedCurve& curve);
// Every dart of every loop of the face ("face should be in the model" for a
// stale key).
absl::flat_hash_set<Dart> loop_dart_set(const Model& model, FaceKey face);
bool face_loops_contain_dart(const Model& model, FaceKey face, Dart dart);

// --- The swept surface (swept_section.cpp). ---

struct SweptSection {
    std::array<NurbsCurve, 2> rails;
    NurbsSurface surface;
    SectionShape shape;
    // The interval count the fit settled at.
    std::size_t intervals = 0;
};

BlendResult<SweptSection> fit_swept_section(const SectionContext& context, std::uint64_t kind, double r, bool convex);

// The control points of section_at (s + offset·step) for each offset, each
// warm-started from `start`, or the first refusal.
BlendResult<std::vector<SectionPoints>> stencil_sections(const SectionSampler& sampler, double s, double step,
                                                         std::span<const double> offsets, const SectionSample& start);
// scale · (c0 p0[i] + … + c4 p4[i]) for every i of p0.
SectionPoints weighted_point_sum(const std::array<const SectionPoints*, 5>& lists, const std::array<double, 5>& c,
                                 double scale);

}  // namespace tolm
