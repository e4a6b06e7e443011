// The Gauss–Kronrod panel, the adaptive driver and the fixed 8-point rule of
// quadrature.h, instantiated for scalar and moment integrands.
#include "tolm/measure/quadrature.h"

#include <cmath>
#include <limits>

#include "tolm/base/fault.h"
#include "tolm/base/numeric.h"

namespace tolm {
namespace {

// The 15-point Kronrod abscissae, descending to 0, with their weights; the
// 7-point Gauss rule uses the odd positions 1, 3, 5, 7.
constexpr std::array<double, 8> kKronrodNodes = {
    0.9914553711208126, 0.9491079123427585, 0.8648644233597691, 0.7415311855993945,
    0.5860872354676911, 0.4058451513773972, 0.20778495500789848, 0.0,
};
// In the order of the nodes. Each weight but the last serves two mirrored points, so twice the
// first seven plus the last comes to 2, the length of [-1, 1].
constexpr std::array<double, 8> kKronrodWeights = {
    0.022935322010529224, 0.06309209262997856, 0.10479001032225019, 0.14065325971552592,
    0.1690047266392679,   0.19035057806478542, 0.20443294007529889, 0.20948214108472782,
};
// Entry j belongs to Kronrod node 2j + 1, so the last is the weight of the centre point.
constexpr std::array<double, 4> kGaussWeights = {
    0.1294849661688697, 0.27970539148927664, 0.3818300505051189, 0.4179591836734694,
};

// The 8-point Gauss–Legendre rule, innermost abscissa first.
constexpr std::array<double, 4> kLegendreNodes = {
    0.1834346424956498, 0.525532409916329, 0.7966664774136267, 0.9602898564975363,
};
// One weight per mirrored pair: the four add up to 1, and the pairs to 2.
constexpr std::array<double, 4> kLegendreWeights = {
    0.362683783378362, 0.31370664587788727, 0.22238103445337448, 0.10122853629037626,
};

// The larger of two values with NaN winning, so that a NaN sum fails the
// tolerance test.
double max_keeping_nan(double a, double b) {
    // Needed because a comparison with NaN is false, so a plain maximum could drop it depending on
    // the argument order.
    if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
    return a < b ? b : a;
}

// The key by which the driver ranks panels. It compares by total_order_less because a plain < is
// false whenever either side is NaN.
template <std::size_t N>
double largest_error(const KronrodPanel<N>& panel) {
    double worst = panel.error[0];
    for (std::size_t c = 1; c < N; ++c) {
        if (total_order_less(worst, panel.error[c])) worst = panel.error[c];
    }
    return worst;
}

// Sums errors and magnitudes over the panels per component, then holds the worst error against the
// largest magnitude of all components. With tolerance 1e-10 and magnitudes 4 and 0.001, both
// components may be off by 4e-10. Measuring against the absolute integral lets an integral that
// cancels to 0 still pass. No panels gives 0 <= 0, which passes; a NaN sum fails.
template <std::size_t N>
bool meets_tolerance(std::span<const KronrodPanel<N>> panels, double tolerance) {
    IntegrandValue<N> error{};
    IntegrandValue<N> magnitude{};
    for (const KronrodPanel<N>& p : panels) {
        for (std::size_t c = 0; c < N; ++c) {
            error[c] += p.error[c];
            magnitude[c] += p.abs_value[c];
        }
    }
    double worst_error = 0.0;
    double largest_magnitude = 0.0;
    for (std::size_t c = 0; c < N; ++c) {
        worst_error = max_keeping_nan(worst_error, error[c]);
        largest_magnitude = max_keeping_nan(largest_magnitude, magnitude[c]);
    }
    return worst_error <= tolerance * largest_magnitude;
}

// Whether the summed error of every component is within the floor.
template <std::size_t N>
bool within_error_floor(std::span<const KronrodPanel<N>> panels, double floor) {
    IntegrandValue<N> error{};
    for (const KronrodPanel<N>& p : panels) {
        for (std::size_t c = 0; c < N; ++c) error[c] += p.error[c];
    }
    double worst_error = 0.0;
    for (std::size_t c = 0; c < N; ++c) worst_error = max_keeping_nan(worst_error, error[c]);
    return worst_error <= floor;
}

}  // namespace

// Maps the nodes from [-1, 1] to [a, b] by midpoint m and half width h, and takes both rules from
// the same 15 evaluations. The ends a and b are not among the nodes. A reversed panel from 3 to 1
// has m = 2 and h = -1, which gives its value the opposite sign.
template <std::size_t N>
std::optional<KronrodPanel<N>> kronrod_panel(Integrand<N> f, double a, double b) {
    const double m = (a + b) / 2.0;
    const double h = (b - a) / 2.0;
    IntegrandValue<N> kronrod{};
    IntegrandValue<N> magnitude{};
    IntegrandValue<N> gauss{};
    for (std::size_t k = 0; k < kKronrodNodes.size(); ++k) {
        const double x = kKronrodNodes[k];
        IntegrandValue<N> pair_value;
        IntegrandValue<N> pair_magnitude;
        // The centre node has no mirror image; evaluating it as a pair would count it twice.
        if (x != 0.0) {
            const auto below = f(m - h * x);
            if (!below) return std::nullopt;
            const auto above = f(m + h * x);
            if (!above) return std::nullopt;
            for (std::size_t c = 0; c < N; ++c) {
                pair_value[c] = (*below)[c] + (*above)[c];
                pair_magnitude[c] = std::fabs((*below)[c]) + std::fabs((*above)[c]);
            }
        } else {
            const auto middle = f(m);
            if (!middle) return std::nullopt;
            for (std::size_t c = 0; c < N; ++c) {
                pair_value[c] = (*middle)[c];
                pair_magnitude[c] = std::fabs((*middle)[c]);
            }
        }
        for (std::size_t c = 0; c < N; ++c) {
            kronrod[c] += kKronrodWeights[k] * pair_value[c];
            magnitude[c] += kKronrodWeights[k] * pair_magnitude[c];
            // The odd positions 1, 3, 5, 7 map to Gauss weights 0, 1, 2, 3.
            if (k % 2 == 1) gauss[c] += kGaussWeights[(k - 1) / 2] * pair_value[c];
        }
    }
    KronrodPanel<N> panel{a, b, {}, {}, {}};
    for (std::size_t c = 0; c < N; ++c) {
        panel.value[c] = h * kronrod[c];
        // A reversed panel has a negative h, while the magnitude must stay non-negative to serve
        // as the scale of the tolerance.
        panel.abs_value[c] = std::fabs(h) * magnitude[c];
        panel.error[c] = std::fabs((kronrod[c] - gauss[c]) * h);
    }
    return panel;
}

// Starts with one panel per distinct pair of cuts, then repeats: test the sums, pick the worst
// panel, replace it by its two halves. Each round costs 30 evaluations and adds one panel.
template <std::size_t N>
std::optional<IntegrandValue<N>> adaptive_integrate(Integrand<N> f, std::span<const double> cuts, double tolerance,
                                                    std::vector<KronrodPanel<N>>& panels, double error_floor) {
    panels.clear();
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        // When all cuts coincide, or there are fewer than two, no panel is made; the empty set
        // meets the tolerance and the result is zero.
        if (cuts[i] == cuts[i + 1]) continue;
        auto panel = kronrod_panel<N>(f, cuts[i], cuts[i + 1]);
        if (!panel) return std::nullopt;
        panels.push_back(*panel);
    }
    for (std::size_t bisections = 0;; ++bisections) {
        // Tested before the limit, so the panels left by the last permitted bisection still get
        // their chance to pass.
        if (meets_tolerance<N>(panels, tolerance)) break;
        if (bisections == kMaxBisections) {
            if (error_floor > 0.0 && within_error_floor<N>(panels, error_floor)) break;
            return std::nullopt;
        }
        expect(!panels.empty(), "a failed tolerance has a panel to blame");
        // The latest of equal keys wins, so the test is "not less".
        std::size_t worst = 0;
        double worst_key = largest_error(panels[0]);
        for (std::size_t i = 1; i < panels.size(); ++i) {
            const double key = largest_error(panels[i]);
            // Ties matter because later panels are often right halves: changing this test changes
            // which panel is split and with it the last bits of the sum.
            if (!total_order_less(key, worst_key)) {
                worst = i;
                worst_key = key;
            }
        }
        const double start = panels[worst].start;
        const double end = panels[worst].end;
        const double mid = (start + end) / 2.0;
        // Between neighbouring doubles the midpoint rounds to an end, and splitting would bring
        // back the same panel until the limit.
        if (mid == start || mid == end) {
            if (error_floor > 0.0 && within_error_floor<N>(panels, error_floor)) break;
            return std::nullopt;
        }
        auto left = kronrod_panel<N>(f, start, mid);
        if (!left) return std::nullopt;
        // The left half takes the old slot and the right goes to the back, so panels are not kept
        // in interval order. The ends were copied out above because this overwrites them.
        panels[worst] = *left;
        auto right = kronrod_panel<N>(f, mid, end);
        if (!right) return std::nullopt;
        panels.push_back(*right);
    }
    // Added in storage order, from the same panels that passed the test.
    IntegrandValue<N> sum{};
    for (const KronrodPanel<N>& p : panels) {
        for (std::size_t c = 0; c < N; ++c) sum[c] += p.value[c];
    }
    return sum;
}

// For callers with no buffer to reuse; the error floor stays at 0, so a missed tolerance is a
// failure.
template <std::size_t N>
std::optional<IntegrandValue<N>> adaptive_integrate(Integrand<N> f, std::span<const double> cuts, double tolerance) {
    std::vector<KronrodPanel<N>> panels;
    return adaptive_integrate<N>(f, cuts, tolerance, panels);
}

// Four mirrored pairs, so eight evaluations and none at the midpoint. It is exact, up to rounding,
// for polynomials of degree 15 or less, but gives no error estimate, so the caller must know that
// the integrand is smooth enough between a and b.
template <std::size_t N>
std::optional<IntegrandValue<N>> gauss_legendre_8(Integrand<N> f, double a, double b) {
    const double m = (a + b) / 2.0;
    const double h = (b - a) / 2.0;
    IntegrandValue<N> sum{};
    for (std::size_t i = 0; i < kLegendreNodes.size(); ++i) {
        const double x = kLegendreNodes[i];
        const auto below = f(m - h * x);
        if (!below) return std::nullopt;
        const auto above = f(m + h * x);
        if (!above) return std::nullopt;
        for (std::size_t c = 0; c < N; ++c) sum[c] += kLegendreWeights[i] * ((*below)[c] + (*above)[c]);
    }
    for (std::size_t c = 0; c < N; ++c) sum[c] = h * sum[c];
    return sum;
}

// The cost is fixed by the cuts: 0, 1, 1, 3 gives two pieces and 16 evaluations. One failed piece
// discards the total.
template <std::size_t N>
std::optional<IntegrandValue<N>> gauss_legendre_8_over(Integrand<N> f, std::span<const double> cuts) {
    IntegrandValue<N> total{};
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        if (cuts[i] == cuts[i + 1]) continue;
        const auto piece = gauss_legendre_8<N>(f, cuts[i], cuts[i + 1]);
        if (!piece) return std::nullopt;
        for (std::size_t c = 0; c < N; ++c) total[c] += (*piece)[c];
    }
    return total;
}

// The template bodies live in this source file, so other files can link only against the sizes
// instantiated here. A new N needs its own line below.
#define TOLM_MEASURE_INSTANTIATE(N)                                                                               \
    template std::optional<KronrodPanel<N>> kronrod_panel<N>(Integrand<N>, double, double);                       \
    template std::optional<IntegrandValue<N>> adaptive_integrate<N>(Integrand<N>, std::span<const double>, double, \
                                                                    std::vector<KronrodPanel<N>>&, double);       \
    template std::optional<IntegrandValue<N>> adaptive_integrate<N>(Integrand<N>, std::span<const double>, double); \
    template std::optional<IntegrandValue<N>> gauss_legendre_8<N>(Integrand<N>, double, double);                  \
    template std::optional<IntegrandValue<N>> gauss_legendre_8_over<N>(Integrand<N>, std::span<const double>);

TOLM_MEASURE_INSTANTIATE(1)
TOLM_MEASURE_INSTANTIATE(10)

#undef TOLM_MEASURE_INSTANTIATE

}  // namespace tolm
