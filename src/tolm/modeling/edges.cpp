#include "tolm/modeling/edges.h"

#include <cmath>
#include <utility>

#include "tolm/geometry/dim3/trimmed_curve.h"

namespace tolm {
namespace {

// Runs `build` in a fresh model's transaction: commit on success, rollback on
// its error; a refused commit becomes ModelEditFailed.
template <typename Build>
EdgeBuildResult<BuiltEdge> edge_in_new_model(Build&& build) {
    Model model;
    model.begin_transaction();
    EdgeBuildResult<EdgeKey> edge = build(model);
    if (!edge) {
        model.rollback();
        return std::unexpected(std::move(edge.error()));
    }
    if (auto committed = model.commit(); !committed) {
        return std::unexpected<EdgeBuildError>(
            EdgeBuildError::ModelEditFailed{ModelEditFailure(std::move(committed.error()))});
    }
    return BuiltEdge{std::move(model), *edge};
}

EdgeBuildResult<void> check_angles(double start_angle, double end_angle) {
    using Angle = EdgeBuildError::InvalidAngle;
    if (!std::isfinite(start_angle)) return std::unexpected<EdgeBuildError>(Angle{"start", start_angle});
    if (!std::isfinite(end_angle)) return std::unexpected<EdgeBuildError>(Angle{"end", end_angle});
    return {};
}

}  // namespace

EdgeBuildResult<BuiltEdge> line_edge_in_new_model(Point start, Point end) {
    // Refused before a model is made: the line's direction would be NaN.
    if (auto finite = check_finite_point(start); !finite) return std::unexpected(finite.error());
    if (auto finite = check_finite_point(end); !finite) return std::unexpected(finite.error());
    return edge_in_new_model([&](Model& model) -> EdgeBuildResult<EdgeKey> {
        auto line = line_segment(start, end);
        if (!line) return std::unexpected<EdgeBuildError>(EdgeBuildError::NonFiniteLength{start, end});
        if (auto carried = check_carried_line(start, end); !carried) return std::unexpected(carried.error());
        return edge_from_curve(model, start, end, *line);
    });
}

EdgeBuildResult<BuiltEdge> arc_edge_in_new_model(const Frame& plane, double radius, double start_angle,
                                                 double end_angle) {
    if (auto finite = check_finite_point(plane.origin); !finite) return std::unexpected(finite.error());
    if (!is_finite_positive(radius)) return std::unexpected<EdgeBuildError>(EdgeBuildError::InvalidRadius{radius});
    if (auto angles = check_angles(start_angle, end_angle); !angles) return std::unexpected(angles.error());
    return edge_in_new_model([&](Model& model) -> EdgeBuildResult<EdgeKey> {
        const Circle circle{plane, radius};
        const Point start = circle.point_at(start_angle);
        const Point end = circle.point_at(end_angle);
        if (auto finite = check_finite_point(start); !finite) return std::unexpected(finite.error());
        if (auto finite = check_finite_point(end); !finite) return std::unexpected(finite.error());
        // Finite ends on a radius and span whose product overflows.
        if (!std::isfinite(radius * (end_angle - start_angle))) {
            return std::unexpected<EdgeBuildError>(EdgeBuildError::NonFiniteLength{start, end});
        }
        // At its centre's distance, as a disc's: at 1e15 a unit arc's ends
        // would round by a sixteenth, and its interval is read from them.
        const double length = radius * std::fabs(end_angle - start_angle);
        if (auto carried = check_carried_edge("arc", {{"radius", radius, 0}, {"length", length, 1}}, 1.0,
                                              placement_distance(plane.origin));
            !carried) {
            return std::unexpected(carried.error());
        }
        // -0.0 and +0.0 compare equal here: only a smaller end angle turns the arc.
        Curve curve = end_angle < start_angle ? Curve(circle).reversed() : Curve(circle);
        return edge_from_curve(model, start, end, std::move(curve));
    });
}

EdgeBuildResult<BuiltEdge> helix_edge_in_new_model(const Axis& axis, double radius, double pitch, double start_angle,
                                                   double end_angle) {
    // Below this a helix has no rise to speak of (a flat circle).
    constexpr double kMinimumPitch = 1e-9;
    if (auto finite = check_finite_point(axis.origin); !finite) return std::unexpected(finite.error());
    if (!is_finite_positive(radius)) return std::unexpected<EdgeBuildError>(EdgeBuildError::InvalidRadius{radius});
    if (!std::isfinite(pitch) || !(std::fabs(pitch) > kMinimumPitch)) {
        return std::unexpected<EdgeBuildError>(EdgeBuildError::InvalidPitch{pitch});
    }
    if (auto angles = check_angles(start_angle, end_angle); !angles) return std::unexpected(angles.error());
    return edge_in_new_model([&](Model& model) -> EdgeBuildResult<EdgeKey> {
        Helix helix = Helix::new_(axis, radius, pitch);
        const Point start = helix.point_at(start_angle);
        const Point end = helix.point_at(end_angle);
        // An axis without a direction gives NaN points; they are refused
        // before the frame is turned over, which would take them for a fault.
        if (auto finite = check_finite_point(start); !finite) return std::unexpected(finite.error());
        if (auto finite = check_finite_point(end); !finite) return std::unexpected(finite.error());
        // The rise per turn and the radius are combined by their root, which
        // is scaled, but a long run of a steep helix still overflows.
        const double length = TrimmedCurve{helix, Interval{start_angle, end_angle}}.length();
        if (!std::isfinite(length)) return std::unexpected<EdgeBuildError>(EdgeBuildError::NonFiniteLength{start, end});
        // Its sizes at its axis origin's distance, as a cylinder's.
        if (auto carried = check_carried_edge("helix",
                                              {{"radius", radius, 0}, {"pitch", std::fabs(pitch), 0}, {"length", length, 1}},
                                              1.0, placement_distance(axis.origin));
            !carried) {
            return std::unexpected(carried.error());
        }
        if (end_angle < start_angle) {
            // The same helix run backwards: y and z turn over, so the points lie
            // at -start_angle < -end_angle.
            helix.frame = Frame::from_unit_x_z(helix.frame.origin, UnitVector{helix.frame.x_dir}, -helix.frame.z_dir);
        }
        return edge_from_curve(model, start, end, helix);
    });
}

EdgeBuildResult<BuiltEdge> circle_edge_in_new_model(const Frame& plane, double radius) {
    if (auto finite = check_finite_point(plane.origin); !finite) return std::unexpected(finite.error());
    return edge_in_new_model([&](Model& model) { return circle_edge(model, plane, radius); });
}

EdgeSplitResult<EdgeSplitOutcome> split_edge_in_own_model(Model& model, EdgeKey edge, double fraction) {
    model.begin_transaction();
    auto outcome = split_edge_at_fraction(model, edge, fraction);
    if (!outcome) {
        model.rollback();
        return outcome;
    }
    if (auto committed = model.commit(); !committed) {
        return std::unexpected<EdgeSplitError>(
            EdgeSplitError::ModelEditFailed{ModelEditFailure(std::move(committed.error()))});
    }
    return outcome;
}

}  // namespace tolm
