// The quadrature every measuring integral uses: a 15-point Gauss–Kronrod panel
// with its embedded 7-point Gauss rule as the error estimate, the adaptive
// driver that bisects the worst panel until a relative tolerance is met, and a
// fixed 8-point Gauss–Legendre rule. One panel, driver and rule serve scalar
// integrands (N = 1) and moment integrands (N = 10). The integrands are in
// curve.cpp and green.cpp.
#pragma once

#include <absl/functional/function_ref.h>

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "tolm/geometry/dim3/point.h"

namespace tolm {

// Measure, first moments x, y, z, second moments xx, yy, zz, xy, xz, yz of
// q = (P − centre) / radius.
inline constexpr std::size_t kMomentCount = 10;
using MomentVector = std::array<double, kMomentCount>;

// The origin and scale of every moment integral; radius finite and above 0.
struct MeasureFrame {
    Point centre;
    double radius = 1.0;

    // q = (P − centre) / radius.
    Vector coordinates_of(const Point& p) const {
        return {(p.x - centre.x) / radius, (p.y - centre.y) / radius, (p.z - centre.z) / radius};
    }
};

// w × (1, q_x, q_y, q_z, q_x², q_y², q_z², q_x q_y, q_x q_z, q_y q_z): the
// moment density of a length or area element of weight w at q.
inline MomentVector weighted_moments(double w, const Vector& q) {
    return {w,
            w * q.x,
            w * q.y,
            w * q.z,
            w * (q.x * q.x),
            w * (q.y * q.y),
            w * (q.z * q.z),
            w * (q.x * q.y),
            w * (q.x * q.z),
            w * (q.y * q.z)};
}

template <std::size_t N>
using IntegrandValue = std::array<double, N>;

// One abscissa to N values, or nothing when the integrand's own inner
// integral fails.
template <std::size_t N>
using Integrand = absl::FunctionRef<std::optional<IntegrandValue<N>>(double)>;

// A Kronrod estimate over [start, end] (start may exceed end: negative
// orientation) with, per component, the estimate of the integral of the
// absolute value and the error estimate |Kronrod − Gauss|.
template <std::size_t N>
struct KronrodPanel {
    double start = 0.0;
    double end = 0.0;
    IntegrandValue<N> value{};
    IntegrandValue<N> abs_value{};
    IntegrandValue<N> error{};
};

// Most bisections one adaptive integral makes before it gives up.
inline constexpr std::size_t kMaxBisections = 400;

// The panel over [a, b]; nothing when an evaluation fails.
template <std::size_t N>
std::optional<KronrodPanel<N>> kronrod_panel(Integrand<N> f, double a, double b);

// The integral from the first cut to the last, consecutive equal cuts
// skipped, refined until the summed error of the worst component is within
// tolerance × the largest summed absolute value. Nothing when that takes more
// than kMaxBisections, when the worst panel can no longer be halved, or when
// an evaluation fails. `panels` is the caller's buffer, cleared first, so
// that nested integrals reuse their storage.
//
// An error_floor above 0 is an absolute error the caller can afford: an
// integral that cannot reach its relative tolerance (too many bisections, a
// panel that no longer halves) is still returned when its summed error is
// within the floor. Only a failure is turned into a result, so an integral
// that meets its tolerance comes out the same whatever the floor.
template <std::size_t N>
std::optional<IntegrandValue<N>> adaptive_integrate(Integrand<N> f, std::span<const double> cuts, double tolerance,
                                                    std::vector<KronrodPanel<N>>& panels, double error_floor = 0.0);
template <std::size_t N>
std::optional<IntegrandValue<N>> adaptive_integrate(Integrand<N> f, std::span<const double> cuts, double tolerance);

// The fixed 8-point estimate over [a, b]; nothing when an evaluation fails.
template <std::size_t N>
std::optional<IntegrandValue<N>> gauss_legendre_8(Integrand<N> f, double a, double b);
// The same piece by piece over consecutive distinct cuts, added in order.
template <std::size_t N>
std::optional<IntegrandValue<N>> gauss_legendre_8_over(Integrand<N> f, std::span<const double> cuts);

}  // namespace tolm
