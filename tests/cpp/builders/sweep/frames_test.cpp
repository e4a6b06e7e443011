// The plan of a sweep: stations per frame rule and sample count, the start
// frame, the refusals of the frame rules, and the three junction transitions.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "builders/sweep/sweep_fixtures.h"
#include "tolm/geometry/dim3/nurbs/knots.h"

namespace tolm::testing {
namespace {

struct StationCase {
    const char* name;
    SweepFrame frame;
    bool curved;
    std::uint64_t samples;
    std::size_t stations;
};

TEST(SweepFrames, StationsPerSegmentFollowTheRuleAndTheSampleCount) {
    const StationCase cases[] = {
        {"parallel line ignores the samples", SweepFrame::Parallel, false, 64, 2},
        {"axial line takes S + 1", SweepFrame::Axial, false, 8, 9},
        {"parallel arc takes S + 1", SweepFrame::Parallel, true, 8, 9},
        {"frenet arc takes S + 1", SweepFrame::Frenet, true, 5, 6},
        {"samples 0 act as 2", SweepFrame::Parallel, true, 0, 3},
        {"samples 1 act as 2", SweepFrame::Axial, false, 1, 3},
        {"samples 2 stay 2", SweepFrame::Parallel, true, 2, 3},
    };
    for (const StationCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TrimmedCurve segment =
            c.curved ? quarter_arc(3.0) : line_segment_from(Point{3, 0, 0}, Point{3, 0, 5});
        auto plan = sweep_segment_frames({&segment, 1}, sweep_options(c.frame, SweepTransition::Smooth, c.samples));
        ASSERT_TRUE(plan.has_value()) << plan.error().to_string();
        ASSERT_EQ(plan->segments.size(), 1u);
        EXPECT_EQ(station_count(plan->segments[0]), c.stations);
        EXPECT_EQ(plan->segments[0].stations()->stations.front().motion(), Rigid::identity());
    }
}

TEST(SweepFrames, ParallelStartFrameSquaresTheReferenceToTheTangent) {
    const Frame start = parallel_start_frame(Point{0, 0, 0}, Vector{0.6, 0.8, 0.0});
    EXPECT_NEAR(start.x_dir.x, 0.8, 1e-15);
    EXPECT_NEAR(start.x_dir.y, -0.6, 1e-15);
    EXPECT_NEAR(start.x_dir.z, 0.0, 1e-15);
    // Near the x axis the reference is y.
    const Frame along_x = parallel_start_frame(Point{0, 0, 0}, Vector{1, 0, 0});
    EXPECT_EQ(along_x.x_dir, (Vector{0, 1, 0}));
}

TEST(SweepFrames, EndMotionCarriesTheStartFrameAlongAQuarterArc) {
    const TrimmedCurve arc = quarter_arc(3.0);
    for (SweepFrame frame : {SweepFrame::Parallel, SweepFrame::Frenet, SweepFrame::Axial}) {
        auto plan = sweep_segment_frames({&arc, 1}, sweep_options(frame, SweepTransition::Smooth, 8));
        ASSERT_TRUE(plan.has_value()) << plan.error().to_string();
        const Point end = plan->end_motion.apply(Point{3, 0, 0});
        EXPECT_NEAR(end.x, 0.0, 1e-12);
        EXPECT_NEAR(end.z, 3.0, 1e-12);
        // The section's outer corner (3.5, 0, 0) stays 3.5 from the y axis.
        const Point corner = plan->end_motion.apply(Point{3.5, 0, 0});
        EXPECT_NEAR(std::hypot(corner.x, corner.z), 3.5, 1e-12);
        EXPECT_NEAR(plan->end_tangent.x, -1.0, 1e-12);
        EXPECT_NEAR(plan->start_tangent.z, 1.0, 1e-12);
    }
}

struct RefusalCase {
    const char* name;
    std::vector<TrimmedCurve> spine;
    SweepOptions options;
    SweepError error;
};

TEST(SweepFrames, RefusalsNameTheirPlace) {
    const Point o{0, 0, 0}, up{0, 0, 5};
    SweepOptions axial_on_spine = sweep_options(SweepFrame::Axial, SweepTransition::Smooth);
    axial_on_spine.axis = Axis{Point{0, 0, 0}, Vector{0, 0, 1}};
    const TrimmedCurve still{Curve(Line{Axis{o, Vector{0, 0, 1}}, 1.0}), Interval{2.0, 2.0}};
    const RefusalCase cases[] = {
        {"a Frenet line is straight at its first sample", {line_segment_from(o, up)},
         sweep_options(SweepFrame::Frenet, SweepTransition::Smooth), SweepError::StraightFrenetSpine{0.0}},
        {"smooth refuses a right angle", polyline_spine({o, up, Point{5, 0, 5}}),
         sweep_options(SweepFrame::Parallel, SweepTransition::Smooth),
         SweepError::SpineTurn{1, kPi / 2}},
        {"a fold back is a reversal at junction 0-1", polyline_spine({o, up, Point{0, 0, 1}}),
         sweep_options(SweepFrame::Parallel, SweepTransition::Rounded), SweepError::SpineReverses{0.0, 1.0}},
        {"the second junction is 1-2", polyline_spine({o, up, Point{5, 0, 5}, Point{0, 0, 5}}),
         sweep_options(SweepFrame::Parallel, SweepTransition::Straight), SweepError::SpineReverses{1.0, 2.0}},
        {"an axis the spine runs along", {line_segment_from(o, up)}, axial_on_spine,
         SweepError::SpineMeetsAxis{0.0}},
        {"a segment that does not move", {still}, sweep_options(SweepFrame::Parallel, SweepTransition::Smooth),
         SweepError::SpineWithoutDirection{0.0}},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto plan = sweep_segment_frames(c.spine, c.options);
        ASSERT_FALSE(plan.has_value());
        EXPECT_EQ(plan.error(), c.error) << plan.error().to_string();
    }
}

TEST(SweepFrames, RightAngleJunctionsMitreOrRound) {
    const auto spine = polyline_spine({Point{0, 0, 0}, Point{0, 0, 5}, Point{5, 0, 5}});

    auto straight = sweep_segment_frames(spine, sweep_options(SweepFrame::Parallel, SweepTransition::Straight));
    ASSERT_TRUE(straight.has_value()) << straight.error().to_string();
    ASSERT_EQ(straight->segments.size(), 2u);
    const SweepStation& last_in = straight->segments[0].stations()->stations.back();
    const SweepStation& first_out = straight->segments[1].stations()->stations.front();
    ASSERT_NE(last_in.mitre(), nullptr);
    EXPECT_EQ(last_in, first_out);
    const double h = 1.0 / std::sqrt(2.0);
    EXPECT_NEAR(last_in.mitre()->plane_normal.x, h, 1e-15);
    EXPECT_NEAR(last_in.mitre()->plane_normal.z, h, 1e-15);
    EXPECT_EQ(last_in.mitre()->plane_point, (Point{0, 0, 5}));
    EXPECT_EQ(last_in.mitre()->incoming_tangent, (Vector{0, 0, 1}));
    EXPECT_EQ(straight->segments[0].stations()->stations.front().mitre(), nullptr);

    auto rounded = sweep_segment_frames(spine, sweep_options(SweepFrame::Parallel, SweepTransition::Rounded));
    ASSERT_TRUE(rounded.has_value()) << rounded.error().to_string();
    ASSERT_EQ(rounded->segments.size(), 3u);
    const SweepSegment::Turn* turn = rounded->segments[1].turn();
    ASSERT_NE(turn, nullptr);
    EXPECT_NEAR(turn->angle, kPi / 2, 1e-15);
    EXPECT_EQ(turn->pivot, (Point{0, 0, 5}));
    EXPECT_NEAR(turn->axis.y, 1.0, 1e-15);
    EXPECT_NEAR(turn->inward.x, 1.0, 1e-15);
    // The pose arriving at the corner, then the turned pose leaving it.
    EXPECT_EQ(turn->motion.apply(Point{0, 0, 0}), (Point{0, 0, 5}));
    const Point leaving = rounded->segments[2].stations()->stations.front().motion().apply(Point{-1, 0, 0});
    EXPECT_NEAR(leaving.x, 0.0, 1e-12);
    EXPECT_NEAR(leaving.z, 6.0, 1e-12);
    EXPECT_EQ(station_count(rounded->segments[0]), 2u);
    EXPECT_EQ(station_count(rounded->segments[2]), 2u);

    // The axial rule takes corners as they come.
    auto axial = sweep_segment_frames(spine, [] {
        SweepOptions options = sweep_options(SweepFrame::Axial, SweepTransition::Smooth, 2);
        options.axis = Axis{Point{-1, 0, 0}, Vector{0, 1, 0}};
        return options;
    }());
    ASSERT_TRUE(axial.has_value()) << axial.error().to_string();
    EXPECT_EQ(axial->segments.size(), 2u);
    EXPECT_EQ(axial->segments[1].turn(), nullptr);
}

// Below the angle tolerance the frame leaving the junction is the one
// arriving, its x squared to the outgoing tangent: taken over as it was, it
// leaned up to 1e-9 off that tangent. And collinear segments whose unit
// tangents round apart are no turn: the arccosine of their dot product,
// 1 - 2^-52, measured a turn of 2.1e-8, which the smooth transition refused
// and the others built round an axis of no direction (a KernelFault).
TEST(SweepFrames, TurnsBelowTheAngleToleranceAreSmooth) {
    for (double angle : {0.0, 1e-10, 0.99e-9}) {
        const Point corner{0, 0, 5};
        const Point end = corner + Vector{std::sin(angle), 0.0, std::cos(angle)} * 5.0;
        const auto spine = polyline_spine({Point{0, 0, 0}, corner, end});
        for (SweepTransition transition :
             {SweepTransition::Smooth, SweepTransition::Straight, SweepTransition::Rounded}) {
            SCOPED_TRACE(angle);
            auto plan = sweep_segment_frames(spine, sweep_options(SweepFrame::Parallel, transition));
            ASSERT_TRUE(plan.has_value()) << plan.error().to_string();
            auto collinear = sweep_segment_frames(polyline_spine({Point{0, 0, 0}, Point{-1.5215862405867015e-255, 1.0, 0.5},
                                                                  Point{-3.043172481173403e-255, 2.0, 1.0}}),
                                                   sweep_options(SweepFrame::Parallel, transition));
            ASSERT_TRUE(collinear.has_value()) << collinear.error().to_string();
            EXPECT_EQ(collinear->segments.size(), 2u);
            ASSERT_TRUE(plan.has_value()) << plan.error().to_string();
            ASSERT_EQ(plan->segments.size(), 2u);
            EXPECT_EQ(plan->segments[1].stations()->stations.front().mitre(), nullptr);
            // The frame leaving the junction is square to the outgoing
            // tangent: the start frame's x, carried to the end, has no part
            // along the second segment.
            const Rigid& last = plan->segments[1].stations()->stations.back().motion();
            const Vector x = last.apply_vector(Vector{1, 0, 0});
            const Vector t_out = (end - corner) / 5.0;
            EXPECT_LE(std::fabs(x.dot(t_out)), 1e-15);
        }
    }
}

// Two consecutive sample tangents of this polyline are unit vectors whose
// dot product rounds to 1 + 2^-52 while their cross product is not
// negligible: the arccosine of the unclamped product was NaN.
TEST(SweepFrames, NearlyEqualSampleTangentsCarryAFiniteFrame) {
    auto knots = KnotVector::try_new({0.0, 0.0, 0.5, 1.0, 1.0});
    ASSERT_TRUE(knots.has_value());
    auto curve = NurbsCurve::try_new(
        1, {{0, 0, 0, 1}, {0.5, 0.0625, 0, 1}, {1.0, 0.12500000044019544, 0, 1}}, *knots);
    ASSERT_TRUE(curve.has_value());
    const TrimmedCurve segment{Curve(std::move(*curve)), Interval{0.0, 1.0}};
    auto plan = sweep_segment_frames({&segment, 1}, sweep_options(SweepFrame::Parallel, SweepTransition::Smooth, 4));
    ASSERT_TRUE(plan.has_value()) << plan.error().to_string();
    for (const SweepStation& station : plan->segments[0].stations()->stations) {
        EXPECT_TRUE(finite_vector(station.motion().translation));
        EXPECT_TRUE(std::isfinite(station.motion().rotation.w));
    }
}

}  // namespace
}  // namespace tolm::testing
