#include "tolm/geometry/dim3/intersections/branches.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace tolm {
namespace {

BranchPoint at(const Point& p, double residual = 0.0) { return {p, {0, 0}, {0, 0}, residual, 0}; }

IntersectionBranch branch_through(std::vector<BranchPoint> points) {
    const Line2 line{{0, 0}, {1, 0}, 1.0};
    return IntersectionBranch{TrimmedCurve{Line{Axis{{0, 0, 0}, {1, 0, 0}}, 1.0}, {0.0, 1.0}},
                              std::move(points),
                              TrimmedCurve2{line, {0.0, 1.0}},
                              TrimmedCurve2{line, {0.0, 1.0}},
                              0.0,
                              0.0,
                              true,
                              false,
                              0};
}

TEST(MarchEnd, IssuesOfTheEnds) {
    EXPECT_EQ(march_end_issue(MarchEnd::Boundary), std::nullopt);
    EXPECT_EQ(march_end_issue(MarchEnd::Closed), std::nullopt);
    EXPECT_EQ(march_end_issue(MarchEnd::StepFailed), IntersectionIssue::TraceStalled);
    EXPECT_EQ(march_end_issue(MarchEnd::StepLimit), IntersectionIssue::TraceStepBudget);
}

TEST(IntersectionBranch, AcceptanceOfTwoPointBranches) {
    const IntersectionOptions o;
    struct Case {
        const char* name;
        double residual_a, residual_b, fit_error;
        double max_residual;
        bool accepted;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"both on the surfaces", 0.0, 0.0, 0.0, 0.0, true},
        {"the larger residual counts", 2e-10, 7e-10, 0.0, 7e-10, true},
        {"residual exactly the on-surface tolerance", 1e-9, 0.5e-9, 0.0, 1e-9, true},
        {"residual above it", 3e-10, 1.5e-9, 0.0, 1.5e-9, false},
        {"fit error exactly the fit tolerance", 0.0, 0.0, o.fit_tolerance, 0.0, true},
        {"fit error above it", 0.0, 0.0, 2 * o.fit_tolerance, 0.0, false},
        {"a NaN residual is ignored", nan, 4e-10, 0.0, 4e-10, true},
        {"a NaN fit error is not accepted", 0.0, 0.0, nan, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<BranchPoint> points{at({0, 0, 0}, c.residual_a), at({1, 0, 0}, c.residual_b)};
        EXPECT_EQ(largest_residual(points), c.max_residual);
        EXPECT_EQ(branch_is_accepted(largest_residual(points), c.fit_error, o), c.accepted);
    }
    EXPECT_EQ(largest_residual({}), 0.0);
}

TEST(BranchDuplicatesExisting, ComparesEndPointsBothWays) {
    const double tol = 1e-6;  // the limit is 10 × tol
    const Point a{0, 0, 0}, b{1, 2, 3}, middle{0.5, 1, 1.5};
    const std::vector<BranchListEntry> listed{
        IntersectionPoint{a, {}, {}, 0.0, 1},
        branch_through({}),
        branch_through({at(a), at(middle), at(b)}),
    };
    struct Case {
        const char* name;
        std::vector<BranchPoint> points;
        bool duplicate;
    };
    const Vector off{0, 0, 1};
    const Case cases[] = {
        {"same ends", {at(a), at(b)}, true},
        {"same ends the other way", {at(b), at(a)}, true},
        {"ends within 10·tol", {at(a + off * (9.9 * tol)), at(b - off * (9.9 * tol))}, true},
        {"one end beyond 10·tol", {at(a + off * (10.1 * tol)), at(b)}, false},
        {"other interior, same ends", {at(a), at({5, 5, 5}), at(b)}, true},
        {"only the point entry's point", {at(a), at(a)}, false},
        {"no new points", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(branch_duplicates_existing(listed, c.points, tol), c.duplicate);
    }
    EXPECT_FALSE(branch_duplicates_existing({}, std::vector<BranchPoint>{at(a), at(b)}, tol));
}

// A closed branch round the circle of radius r about (cx, 0, 0) in the xy
// plane, its points taken from angle `from` on, the curve the circle itself.
IntersectionBranch loop_round(double r, double cx, double from, double way, bool closed = true) {
    const Frame plane = Frame::from_xz({cx, 0, 0}, {1, 0, 0}, {0, 0, 1});
    std::vector<BranchPoint> points;
    constexpr int kPoints = 64;
    for (int k = 0; k <= kPoints; ++k) {
        const double t = from + way * 2 * std::numbers::pi * k / kPoints;
        points.push_back(at({cx + r * std::cos(t), r * std::sin(t), 0}));
    }
    IntersectionBranch b = branch_through(std::move(points));
    b.curve = TrimmedCurve{Circle{plane, r}, {0.0, 2 * std::numbers::pi}};
    b.closed = closed;
    return b;
}

// Two seeds on one loop trace it from two starts: the second trace is the
// loop again, though its ends are not the first's (a sphere drilled off its
// axis got both, and the two coinciding loops cut its face into a sliver no
// probe fits in). A loop beside it, however near, is another loop.
TEST(LoopRepeatsExisting, FindsALoopTracedFromAnotherStart) {
    const double tol = 1e-6;  // the limit is 10 × tol
    const std::vector<BranchListEntry> listed{IntersectionPoint{{1, 0, 0}, {}, {}, 0.0, 1}, loop_round(1, 0, 0, 1)};
    struct Case {
        const char* name;
        IntersectionBranch branch;
        bool repeats;
    };
    const Case cases[] = {
        {"from another start", loop_round(1, 0, 0.01, 1), true},
        {"the other way from another start", loop_round(1, 0, 2.0, -1), true},
        {"within 10·tol of it", loop_round(1 + 5 * tol, 0, 1.0, 1), true},
        {"beside it, beyond 10·tol", loop_round(1 + 20 * tol, 0, 1.0, 1), false},
        {"touching it a quarter of the way along", loop_round(1, 2, std::numbers::pi / 2, 1), false},
        {"open, though on it", loop_round(1, 0, 0.01, 1, false), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(loop_repeats_existing(listed, c.branch, tol), c.repeats);
    }
    // The ends of a loop traced from another start are not the listed one's.
    EXPECT_FALSE(branch_duplicates_existing(listed, cases[0].branch.points, tol));
    // A listed loop that is open is no loop to repeat.
    const std::vector<BranchListEntry> open{loop_round(1, 0, 0, 1, false)};
    EXPECT_FALSE(loop_repeats_existing(open, loop_round(1, 0, 0.01, 1), tol));
}

}  // namespace
}  // namespace tolm
