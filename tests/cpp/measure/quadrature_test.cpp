// The quadrature of measure/quadrature.h: the exactness of the Kronrod panel,
// its embedded Gauss rule and the 8-point rule on monomials, and the adaptive
// driver's acceptance, bisection choice and failures.
#include "tolm/measure/quadrature.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <utility>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "special_values.h"

namespace tolm {
namespace {

using Scalar = IntegrandValue<1>;

double monomial_integral(int k, double a, double b) {
    return (std::pow(b, k + 1) - std::pow(a, k + 1)) / (k + 1);
}

TEST(KronrodPanel, IsExactForMonomialsUpToDegree22) {
    for (const auto& [a, b] : {std::pair{-1.0, 1.0}, std::pair{0.3, 2.1}}) {
        for (int k = 0; k <= 24; ++k) {
            const auto f = [k](double x) -> std::optional<Scalar> { return Scalar{std::pow(x, k)}; };
            const auto panel = kronrod_panel<1>(f, a, b);
            ASSERT_TRUE(panel.has_value());
            const double exact = monomial_integral(k, a, b);
            // The Gauss part is value − error in sign, so its exactness shows in
            // the error estimate: zero to degree 13 where the integral is not 0.
            const double gauss_error = panel->error[0] / std::max(std::fabs(exact), 1.0);
            // Off [−1, 1] the abscissae m ± h·x are rounded to doubles, which x^k
            // magnifies k-fold: that much is the integrand's, not the rule's.
            const double rounding = a == -1.0 ? 0.0 : k * std::numeric_limits<double>::epsilon();
            const double allowed = (1e-15 + rounding) * std::max(std::fabs(exact), 1.0);
            if (k <= 22) {
                EXPECT_NEAR(panel->value[0], exact, allowed) << k << " on " << a;
            } else if (k == 24 && a == -1.0) {
                EXPECT_GT(std::fabs(panel->value[0] - exact), allowed) << a;
            }
            if (k <= 13) {
                EXPECT_LT(gauss_error, 1e-14) << k << " on " << a;
            }
            if (k == 14 && a == 0.3) {
                EXPECT_GT(gauss_error, 1e-14);
            }
            EXPECT_EQ(panel->start, a);
            EXPECT_EQ(panel->end, b);
        }
    }
}

TEST(KronrodPanel, RunsBackwardsWithNegativeValueAndPositiveMagnitudes) {
    const auto f = [](double x) -> std::optional<Scalar> { return Scalar{x - 1.0}; };
    const auto forward = kronrod_panel<1>(f, 0.0, 3.0);
    const auto backward = kronrod_panel<1>(f, 3.0, 0.0);
    ASSERT_TRUE(forward && backward);
    EXPECT_NEAR(forward->value[0], 1.5, 1e-15);
    EXPECT_NEAR(backward->value[0], -1.5, 1e-15);
    // |x − 1| over [0, 3] is 2.5; the panel's rule sees the kink, so only roughly.
    EXPECT_NEAR(backward->abs_value[0], 2.5, 0.05);
    EXPECT_GE(backward->error[0], 0.0);
}

TEST(KronrodPanel, FailsWhenAnEvaluationFails) {
    int calls = 0;
    const auto f = [&](double x) -> std::optional<Scalar> {
        ++calls;
        if (x > 0.9) return std::nullopt;
        return Scalar{x};
    };
    EXPECT_FALSE(kronrod_panel<1>(f, 0.0, 1.0).has_value());
    // The first abscissa pair lies beyond 0.9, so the panel stops there.
    EXPECT_EQ(calls, 2);
}

TEST(GaussLegendre8, IsExactForMonomialsUpToDegree15) {
    for (const auto& [a, b] : {std::pair{-1.0, 1.0}, std::pair{0.3, 2.1}}) {
        for (int k = 0; k <= 16; ++k) {
            const auto f = [k](double x) -> std::optional<Scalar> { return Scalar{std::pow(x, k)}; };
            const auto value = gauss_legendre_8<1>(f, a, b);
            ASSERT_TRUE(value.has_value());
            const double exact = monomial_integral(k, a, b);
            const double scale = std::max(std::fabs(exact), 1.0);
            if (k <= 15) {
                EXPECT_NEAR((*value)[0], exact, 2e-15 * scale) << k << " on " << a;
            } else if (a == 0.3) {
                EXPECT_GT(std::fabs((*value)[0] - exact), 1e-13 * scale);
            }
        }
    }
}

TEST(GaussLegendre8, AddsPiecesBetweenDistinctCuts) {
    int calls = 0;
    const auto f = [&](double x) -> std::optional<Scalar> {
        ++calls;
        return Scalar{std::fabs(x)};
    };
    const std::vector<double> cuts = {-1.0, 0.0, 0.0, 2.0};
    const auto value = gauss_legendre_8_over<1>(f, cuts);
    ASSERT_TRUE(value.has_value());
    EXPECT_NEAR((*value)[0], 2.5, 1e-15);
    EXPECT_EQ(calls, 16);
    EXPECT_EQ((*gauss_legendre_8_over<1>(f, std::vector<double>{1.0}))[0], 0.0);
}

TEST(AdaptiveIntegrate, ReachesTheToleranceOnHardIntegrands) {
    struct Case {
        std::string name;
        double (*f)(double);
        std::vector<double> cuts;
        double exact;
    };
    const std::vector<Case> cases = {
        {"sqrt on [0, 1]", [](double x) { return std::sqrt(x); }, {0.0, 1.0}, 2.0 / 3.0},
        {"a kink cut in the middle", [](double x) { return std::fabs(x - 0.5); }, {0.0, 0.5, 1.0}, 0.25},
        {"a kink not cut", [](double x) { return std::fabs(x - 0.3); }, {0.0, 1.0}, 0.29},
        {"backwards", [](double x) { return std::exp(x); }, {1.0, 0.0}, 1.0 - std::exp(1.0)},
        {"descending cuts", [](double x) { return std::cos(x); }, {kPi, kPi / 2.0, 0.0}, 0.0},
    };
    for (const Case& c : cases) {
        const auto value =
            adaptive_integrate<1>([&](double x) -> std::optional<Scalar> { return Scalar{c.f(x)}; }, c.cuts, 1e-10);
        ASSERT_TRUE(value.has_value()) << c.name;
        EXPECT_NEAR((*value)[0], c.exact, 1e-9) << c.name;
    }
}

TEST(AdaptiveIntegrate, EqualCutsGiveNoPanelAndZero) {
    int calls = 0;
    const auto f = [&](double) -> std::optional<Scalar> {
        ++calls;
        return Scalar{1.0};
    };
    std::vector<KronrodPanel<1>> panels(3);
    const auto value = adaptive_integrate<1>(f, std::vector<double>{2.0, 2.0, 2.0}, 1e-10, panels);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ((*value)[0], 0.0);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(panels.empty());
}

TEST(AdaptiveIntegrate, FailsWithinItsBudget) {
    struct Case {
        std::string name;
        double (*f)(double);
        std::vector<double> cuts;
        std::size_t max_calls;
    };
    const std::vector<Case> cases = {
        // 1/x never converges at 0: 400 bisections, 15 evaluations each.
        {"a pole", [](double x) { return 1.0 / x; }, {0.0, 1.0}, 15 + 400 * 30},
        {"NaN everywhere", [](double) { return kNaN; }, {0.0, 1.0}, 15 + 400 * 30},
        // Noise at the scale of one ulp never settles: after a few bisections
        // a panel two adjacent doubles wide is the worst and cannot be halved,
        // long before 400 bisections.
        {"an unsplittable panel",
         [](double x) { return (std::bit_cast<std::uint64_t>(x) & 1) != 0 ? 1.0 : -1.0; },
         {1.0, 1.0 + 4.0 * std::numeric_limits<double>::epsilon()}, 15 + 8 * 30},
    };
    for (const Case& c : cases) {
        std::size_t calls = 0;
        const auto value = adaptive_integrate<1>(
            [&](double x) -> std::optional<Scalar> {
                ++calls;
                return Scalar{c.f(x)};
            },
            c.cuts, 1e-10);
        EXPECT_FALSE(value.has_value()) << c.name;
        EXPECT_LE(calls, c.max_calls) << c.name;
    }
    // A failed evaluation during bisection fails the integral.
    std::size_t calls = 0;
    const auto failing = adaptive_integrate<1>(
        [&](double x) -> std::optional<Scalar> {
            if (++calls > 15) return std::nullopt;
            return Scalar{std::sqrt(x)};
        },
        std::vector<double>{0.0, 1.0}, 1e-14);
    EXPECT_FALSE(failing.has_value());
}

// An error floor turns only a failure into a result, and only one whose
// error is within it: a pole or a NaN still fails, and an integral that meets
// its tolerance keeps its bits.
TEST(AdaptiveIntegrate, AcceptsAFailedIntegralWithinItsErrorFloor) {
    const auto ulp_noise = [](double x) { return (std::bit_cast<std::uint64_t>(x) & 1) != 0 ? 1.0 : -1.0; };
    const std::vector<double> narrow{1.0, 1.0 + 4.0 * std::numeric_limits<double>::epsilon()};
    const std::vector<double> unit{0.0, 1.0};
    struct Case {
        const char* name;
        double (*f)(double);
        const std::vector<double>* cuts;
        double floor;
        bool accepted;
    };
    const Case cases[] = {
        {"noise within the floor", +ulp_noise, &narrow, 1e-14, true},
        {"noise above the floor", +ulp_noise, &narrow, 1e-18, false},
        {"a pole", [](double x) { return 1.0 / x; }, &unit, 1.0, false},
        {"NaN everywhere", [](double) { return kNaN; }, &unit, 1.0, false},
    };
    for (const Case& c : cases) {
        std::vector<KronrodPanel<1>> panels;
        const auto value = adaptive_integrate<1>(
            [&](double x) -> std::optional<Scalar> { return Scalar{c.f(x)}; }, *c.cuts, 1e-10, panels, c.floor);
        ASSERT_EQ(value.has_value(), c.accepted) << c.name;
        if (value) {
            EXPECT_LE(std::fabs((*value)[0]), c.floor) << c.name;
        }
    }
    const auto root = [](double x) -> std::optional<Scalar> { return Scalar{std::sqrt(x)}; };
    std::vector<KronrodPanel<1>> panels;
    const auto plain = adaptive_integrate<1>(root, unit, 1e-12);
    const auto floored = adaptive_integrate<1>(root, unit, 1e-12, panels, 1e-3);
    ASSERT_TRUE(plain.has_value() && floored.has_value());
    EXPECT_EQ(std::bit_cast<std::uint64_t>((*plain)[0]), std::bit_cast<std::uint64_t>((*floored)[0]));
}

TEST(AdaptiveIntegrate, BisectsTheLatestOfEqualWorstPanels) {
    // Two mirrored panels have equal errors: the later, [0, 1], is split first,
    // so the first abscissa of the first bisection lies in [0, 0.5].
    std::vector<double> seen;
    const auto value = adaptive_integrate<1>(
        [&](double x) -> std::optional<Scalar> {
            seen.push_back(x);
            return Scalar{std::sqrt(std::fabs(x))};
        },
        std::vector<double>{-1.0, 0.0, 1.0}, 1e-10);
    ASSERT_TRUE(value.has_value());
    EXPECT_NEAR((*value)[0], 4.0 / 3.0, 1e-9);
    ASSERT_GT(seen.size(), 30u);
    EXPECT_GT(seen[30], 0.0);
    EXPECT_LT(seen[30], 0.5);
}

TEST(AdaptiveIntegrate, TestsTheWorstComponentAgainstTheLargestMagnitude) {
    // Component 1 is small and rough, component 0 large and smooth: the
    // summed error of 1 is measured against the magnitude of 0, so the
    // integral is accepted without resolving component 1 to its own scale.
    int calls = 0;
    const auto g = [&](double x) -> std::optional<IntegrandValue<kMomentCount>> {
        ++calls;
        MomentVector v{};
        v[0] = 1e6;
        v[9] = 1e-3 * std::sqrt(x);
        return v;
    };
    const auto value = adaptive_integrate<kMomentCount>(g, std::vector<double>{0.0, 1.0}, 1e-10);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(calls, 15);
    EXPECT_NEAR((*value)[0], 1e6, 1e-6);
    // Alone, the rough component needs bisections.
    calls = 0;
    const auto alone = adaptive_integrate<1>(
        [&](double x) -> std::optional<Scalar> {
            ++calls;
            return Scalar{1e-3 * std::sqrt(x)};
        },
        std::vector<double>{0.0, 1.0}, 1e-10);
    ASSERT_TRUE(alone.has_value());
    EXPECT_GT(calls, 15);
}

}  // namespace
}  // namespace tolm
