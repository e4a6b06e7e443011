// The moving frames of a sweep: one frame per sample of each spine segment,
// carried by rotation (parallel), read from the curvature (Frenet) or from an
// axis (axial), each expressed as the motion from the start frame; and the
// junctions between segments, refused, mitred or rounded. The walls that the
// plan drives are walls.cpp.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "tolm/base/fault.h"
#include "tolm/builders/sweep/sweep.h"

namespace tolm {
namespace {

// Squared lengths at or below this count as zero (a length of 1e-9).
constexpr double kZeroSquared = 1e-18;
// Turns at or below this many radians are no turn.
constexpr double kAngleTolerance = 1e-9;
// Two unit tangents whose cross product has a squared length at or below the
// square of the double precision are parallel for the frame's transport.
constexpr double kParallelCrossSquared = 0x1p-104;

std::unexpected<SweepError> frame_failure(SweepError error) { return std::unexpected(std::move(error)); }

double parameter_at(const TrimmedCurve& segment, double fraction) {
    const Interval& span = segment.interval;
    return span.start + (span.end - span.start) * fraction;
}

// The unit tangent in the segment's running direction, or none where the
// curve stands still.
std::optional<Vector> unit_tangent(const TrimmedCurve& segment, double fraction) {
    const Interval& span = segment.interval;
    const Vector d = segment.curve.derivative(parameter_at(segment, fraction), 1) * (span.end - span.start);
    if (!(d.length_squared() > kZeroSquared)) return std::nullopt;
    const Vector unit = unit_vector(d);
    if (!std::isfinite(unit.x) || !std::isfinite(unit.y) || !std::isfinite(unit.z)) return std::nullopt;
    return unit;
}

// The angle between two unit vectors from both their cross and dot
// products. The arccosine of the dot product alone is off by up to 2e-8
// near 0 (the cosine of anything below 1.5e-8 rounds to 1, and two
// collinear tangents normalised apart round to a cosine of 1 - 2^-52, an
// angle of 2.1e-8), and is NaN for a rounded product above 1.
double angle_between(const Vector& a, const Vector& b) { return std::atan2(a.cross(b).length(), a.dot(b)); }

// x turned about the unit axis k by theta.
Vector rodrigues(const Vector& x, const Vector& k, double theta) {
    const double c = std::cos(theta), s = std::sin(theta);
    return x * c + k.cross(x) * s + k * (k.dot(x) * (1.0 - c));
}

// x with its part along the unit vector t removed, normalised: a frame built
// on it passes the perpendicularity test whatever rounding x carried.
Vector square_to(const Vector& x, const Vector& t) { return unit_vector(x - t * x.dot(t)); }

}  // namespace

Frame parallel_start_frame(Point origin, Vector t0) {
    const Vector reference = std::fabs(t0.x) < 0.9 ? Vector{1.0, 0.0, 0.0} : Vector{0.0, 1.0, 0.0};
    return Frame::from_x_unit_z(origin, square_to(reference, t0), UnitVector{t0});
}

SweepResult<Frame> frenet_frame_at(const TrimmedCurve& segment, double fraction, Vector tangent) {
    const Vector d = segment.curve.derivative(parameter_at(segment, fraction), 2);
    const Vector normal = d - tangent * d.dot(tangent);
    if (!(normal.length_squared() > kZeroSquared)) return frame_failure(SweepError::StraightFrenetSpine{fraction});
    const Point origin = segment.curve.point_at(parameter_at(segment, fraction));
    return Frame::from_x_unit_z(origin, square_to(normal, tangent), UnitVector{tangent});
}

SweepResult<Frame> axial_frame_at(const Axis& axis, Point p, double fraction) {
    const Vector a = axis.direction;
    const double a_squared = a.length_squared();
    const Point foot = a_squared < kZeroSquared ? axis.origin : axis.origin + a * ((p - axis.origin).dot(a) / a_squared);
    const Vector radial = p - foot;
    if (!(radial.length_squared() > kZeroSquared)) return frame_failure(SweepError::SpineMeetsAxis{fraction});
    const Vector z = unit_vector(a);
    return Frame::from_x_unit_z(p, square_to(radial, z), UnitVector{z});
}

SweepResult<SweepPlan> sweep_segment_frames(std::span<const TrimmedCurve> spine, const SweepOptions& options) {
    if (spine.empty()) fault("a sweep plan needs a spine segment");
    const bool axial = options.frame == SweepFrame::Axial;
    if (axial && !options.axis) fault("an axial sweep frame carries its axis");

    const auto frame_for_rule = [&](const TrimmedCurve& segment, double fraction, Point p,
                                    const Vector& t) -> SweepResult<Frame> {
        if (axial) return axial_frame_at(*options.axis, p, fraction);
        return frenet_frame_at(segment, fraction, t);
    };

    const std::optional<Vector> t0 = unit_tangent(spine.front(), 0.0);
    if (!t0) return frame_failure(SweepError::SpineWithoutDirection{0.0});
    const Point p0 = spine.front().curve.point_at(spine.front().interval.start);
    Frame r0;
    if (options.frame == SweepFrame::Parallel) {
        r0 = parallel_start_frame(p0, *t0);
    } else {
        auto start = frame_for_rule(spine.front(), 0.0, p0, *t0);
        if (!start) return std::unexpected(std::move(start.error()));
        r0 = *start;
    }

    // Counts past the bound act as the bound: more would only spend memory.
    const std::uint64_t samples = std::clamp<std::uint64_t>(options.samples_per_segment, 2, kMaxSamplesPerSegment);
    SweepPlan plan;
    Frame current = r0;
    SweepStation carried{SweepStation::Plain{Rigid::identity()}};
    std::optional<SweepStation::Mitre> pending_mitre;
    Frame last = r0;

    for (std::size_t k = 0; k < spine.size(); ++k) {
        const TrimmedCurve& segment = spine[k];
        const std::uint64_t wanted =
            (options.frame != SweepFrame::Axial && segment.curve.is<Line>()) ? 1 : samples;
        // The stations are every stride-th of n samples, n at least as many
        // as asked for.
        const std::uint64_t spans = std::min(wanted, kMaxStationSpans);
        const std::uint64_t stride = (wanted + spans - 1) / spans;
        const std::uint64_t n = spans * stride;
        std::vector<Frame> frames;
        frames.reserve(static_cast<std::size_t>(spans) + 1);
        Frame previous = current;
        for (std::uint64_t i = 0; i <= n; ++i) {
            const bool station = i % stride == 0;
            if (options.frame != SweepFrame::Parallel && !station) continue;
            const double f = static_cast<double>(i) / static_cast<double>(n);
            const Point p = segment.curve.point_at(parameter_at(segment, f));
            const std::optional<Vector> t = unit_tangent(segment, f);
            if (!t) return frame_failure(SweepError::SpineWithoutDirection{f});
            if (options.frame != SweepFrame::Parallel) {
                auto frame = frame_for_rule(segment, f, p, *t);
                if (!frame) return std::unexpected(std::move(frame.error()));
                frames.push_back(*frame);
                continue;
            }
            if (i == 0) {
                previous = Frame::from_x_unit_z(p, square_to(current.x_dir, *t), UnitVector{*t});
            } else {
                const Vector& before = previous.z_dir;
                const Vector k_axis = before.cross(*t);
                const double k_squared = k_axis.length_squared();
                Vector x = previous.x_dir;
                if (k_squared > kParallelCrossSquared) {
                    // Nearly equal tangents can round their dot product
                    // above 1, whose arccosine is NaN.
                    const double theta = angle_between(before, *t);
                    if (theta != 0.0) x = rodrigues(x, k_axis / std::sqrt(k_squared), theta);
                } else if (before.dot(*t) < 0.0) {
                    return frame_failure(SweepError::SpineReverses{0.0, f});
                }
                previous = Frame::from_x_unit_z(p, square_to(x, *t), UnitVector{*t});
            }
            if (station) frames.push_back(previous);
        }
        if (frames.empty()) fault("a segment has endpoint frames");

        std::vector<SweepStation> stations;
        stations.reserve(frames.size());
        for (const Frame& frame : frames) stations.push_back(SweepStation{SweepStation::Plain{Rigid::between_frames(r0, frame)}});
        if (pending_mitre) {
            stations.front() = SweepStation{*pending_mitre};
        } else {
            stations.front() = carried;
        }
        pending_mitre.reset();
        last = frames.back();

        if (k + 1 == spine.size()) {
            plan.segments.push_back(SweepSegment{SweepSegment::Stations{std::move(stations)}});
            break;
        }

        const Point junction = spine[k + 1].curve.point_at(spine[k + 1].interval.start);
        if (axial) {
            plan.segments.push_back(SweepSegment{SweepSegment::Stations{std::move(stations)}});
            carried = SweepStation{SweepStation::Plain{Rigid::between_frames(r0, last)}};
            current = last;
            continue;
        }
        const Vector t_in = last.z_dir;
        const std::optional<Vector> t_out = unit_tangent(spine[k + 1], 0.0);
        if (!t_out) return frame_failure(SweepError::SpineWithoutDirection{0.0});
        const double theta = angle_between(t_in, *t_out);
        if (std::fabs(std::numbers::pi - theta) <= kAngleTolerance) {
            return frame_failure(SweepError::SpineReverses{static_cast<double>(k), static_cast<double>(k + 1)});
        }
        const bool turns = theta > kAngleTolerance;
        Frame next = last;
        Vector axis;
        if (turns) {
            // Above 1e-9 radians the cross product has a direction.
            axis = unit_vector(t_in.cross(*t_out));
            next = Frame::from_x_unit_z(junction, square_to(rodrigues(last.x_dir, axis, theta), *t_out),
                                        UnitVector{*t_out});
        }
        std::optional<SweepSegment> turn;
        if (!turns) {
            carried = SweepStation{SweepStation::Plain{Rigid::between_frames(r0, next)}};
        } else if (options.transition == SweepTransition::Smooth) {
            return frame_failure(SweepError::SpineTurn{k + 1, theta});
        } else if (options.transition == SweepTransition::Straight) {
            const SweepStation::Mitre mitre{Rigid::between_frames(r0, last), junction, unit_vector(t_in + *t_out),
                                            t_in};
            stations.back() = SweepStation{mitre};
            pending_mitre = mitre;
        } else {
            carried = SweepStation{SweepStation::Plain{Rigid::between_frames(r0, next)}};
            const Vector inward = unit_vector(*t_out - t_in * t_out->dot(t_in));
            turn = SweepSegment{SweepSegment::Turn{theta, Rigid::between_frames(r0, last), inward, junction, axis}};
        }
        plan.segments.push_back(SweepSegment{SweepSegment::Stations{std::move(stations)}});
        if (turn) plan.segments.push_back(std::move(*turn));
        current = next;
    }

    plan.end_motion = Rigid::between_frames(r0, last);
    if (axial) {
        const std::optional<Vector> end = unit_tangent(spine.back(), 1.0);
        if (!end) return frame_failure(SweepError::SpineWithoutDirection{1.0});
        plan.start_tangent = *t0;
        plan.end_tangent = *end;
    } else {
        plan.start_tangent = r0.z_dir;
        plan.end_tangent = last.z_dir;
    }
    return plan;
}

}  // namespace tolm
