/*
 * Pins down the contract of the intersection options, the issue list and the intersection errors.
 * The tests share no state and can run in any order. The validation table starts each row from
 * default options and alters one field, so it leans on the defaults themselves being valid, which
 * the first test checks.
 */
#include "tolm/geometry/dim3/intersections/options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include "special_values.h"

namespace tolm {
namespace {

TEST(IntersectionOptions, Defaults) {
    const IntersectionOptions o;
    EXPECT_EQ(o.distance_tolerance, 1e-9);
    EXPECT_EQ(o.on_surface_tolerance, 1e-9);
    // Compared exactly, not within a tolerance: the default must be the very double that
    // std::sqrt(1e-9) gives, about 3.16e-5.
    EXPECT_EQ(o.fit_tolerance, std::sqrt(1e-9));
    EXPECT_EQ(o.parameter_tolerance, 1e-10);
    EXPECT_EQ(o.angle_tolerance, 1e-8);
    EXPECT_EQ(o.box_margin, 1e-9);
    EXPECT_EQ(o.max_depth, 32u);
    EXPECT_EQ(o.min_piece_size, 1e-8);
    EXPECT_EQ(o.newton_iterations, 20u);
    EXPECT_EQ(o.min_step, 1e-6);
    EXPECT_EQ(o.max_step, 0.02);
    EXPECT_EQ(o.step_budget, 4096u);
    EXPECT_TRUE(o.recognise_analytic);
    EXPECT_TRUE(o.validate());
}

TEST(IntersectionOptions, Validation) {
    struct Case {
        const char* name;
        std::function<void(IntersectionOptions&)> change;
        bool valid;
    };
    // Tolerances must be finite and strictly positive: -0.0 counts as zero and fails, while
    // 5e-324, the smallest positive double, passes. The box margin may also be zero, of either
    // sign. The step bounds may meet: with min_step at 1e-6, a max_step of 1e-6 passes and 5e-7
    // fails.
    const Case cases[] = {
        {"zero distance tolerance", [](auto& o) { o.distance_tolerance = 0.0; }, false},
        {"negative on-surface tolerance", [](auto& o) { o.on_surface_tolerance = -1e-9; }, false},
        {"infinite fit tolerance", [](auto& o) { o.fit_tolerance = kInf; }, false},
        {"NaN parameter tolerance", [](auto& o) { o.parameter_tolerance = kNaN; }, false},
        {"zero angle tolerance", [](auto& o) { o.angle_tolerance = -0.0; }, false},
        {"subnormal tolerance", [](auto& o) { o.distance_tolerance = 5e-324; }, true},
        {"zero box margin", [](auto& o) { o.box_margin = 0.0; }, true},
        {"negative zero box margin", [](auto& o) { o.box_margin = -0.0; }, true},
        {"negative box margin", [](auto& o) { o.box_margin = -1e-9; }, false},
        {"infinite box margin", [](auto& o) { o.box_margin = kInf; }, false},
        {"zero depth", [](auto& o) { o.max_depth = 0; }, false},
        {"zero piece size", [](auto& o) { o.min_piece_size = 0.0; }, false},
        {"NaN piece size", [](auto& o) { o.min_piece_size = kNaN; }, false},
        {"zero Newton iterations", [](auto& o) { o.newton_iterations = 0; }, false},
        {"zero min step", [](auto& o) { o.min_step = 0.0; }, false},
        {"max step equal to min step", [](auto& o) { o.max_step = o.min_step; }, true},
        {"max step below min step", [](auto& o) { o.max_step = o.min_step / 2; }, false},
        {"NaN max step", [](auto& o) { o.max_step = kNaN; }, false},
        {"infinite max step", [](auto& o) { o.max_step = kInf; }, false},
        {"zero step budget", [](auto& o) { o.step_budget = 0; }, false},
        {"no analytic recognition", [](auto& o) { o.recognise_analytic = false; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh object for each row keeps one row's change from leaking into the next.
        IntersectionOptions o;
        c.change(o);
        EXPECT_EQ(o.validate(), c.valid);
    }
}

TEST(IntersectionIssue, ListsHoldEachCodeOnceInOrder) {
    IssueList issues;
    EXPECT_FALSE(issues_if_any(issues).has_value());
    push_issue(issues, IntersectionIssue::WorkLimit);
    push_issue(issues, IntersectionIssue::DepthLimit);
    // The repeated code is dropped and keeps its first place, so three pushes leave two entries,
    // in order of first appearance.
    push_issue(issues, IntersectionIssue::WorkLimit);
    EXPECT_EQ(issues, (IssueList{IntersectionIssue::WorkLimit, IntersectionIssue::DepthLimit}));
    // An empty optional never equals a value, so this also checks that a list with entries is
    // returned.
    EXPECT_EQ(issues_if_any(issues), issues);
    // Fixes the numeric value: adding or moving enumerators ahead of this one would break it.
    EXPECT_EQ(static_cast<int>(IntersectionIssue::InvalidWeight), 6);
    EXPECT_STREQ(diagnostic_text(IntersectionIssue::WorkLimit), "WorkLimit");
}

TEST(IntersectionError, Texts) {
    const IntersectionError invalid = IntersectionError::InvalidOptions{};
    EXPECT_EQ(invalid.to_string(), "intersection options are invalid");
    EXPECT_EQ(invalid.diagnostic_text(), "InvalidOptions");
    // The wrapped error supplies the whole plain message, while the diagnostic text puts the inner
    // diagnostic inside Nurbs(...).
    const IntersectionError nurbs = IntersectionError::Nurbs{NurbsError::UnsupportedCurveRepresentation{"Helix"}};
    EXPECT_EQ(nurbs.to_string(), "curve type Helix has no exact NURBS representation");
    EXPECT_EQ(nurbs.diagnostic_text(), "Nurbs(UnsupportedCurveRepresentation { curve: \"Helix\" })");
    EXPECT_TRUE(nurbs.is<IntersectionError::Nurbs>());
}

}  // namespace
}  // namespace tolm
