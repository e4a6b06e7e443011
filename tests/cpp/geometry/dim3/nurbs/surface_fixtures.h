// Small NURBS surfaces shared by the surface, projection, editing and
// skinning tests, and a textbook evaluator to check the fast paths against.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geometry/nurbs/evaluation_reference.h"
#include "tolm/geometry/dim3/nurbs/surface.h"

namespace tolm::fixtures {

inline KnotVector knots(std::vector<double> values) { return *KnotVector::try_new(std::move(values)); }

// A surface from Cartesian points (rows of constant v, u fastest) and weights
// (all 1 when empty); the fixture must be valid.
inline NurbsSurface surface(std::size_t p, std::size_t q, std::size_t nu, std::size_t nv,
                            const std::vector<Point>& points, std::vector<double> ku, std::vector<double> kv,
                            const std::vector<double>& weights = {}) {
    std::vector<HomogeneousPoint> homogeneous;
    for (std::size_t i = 0; i < points.size(); ++i)
        homogeneous.push_back(HomogeneousPoint::weighted(points[i], weights.empty() ? 1.0 : weights[i]));
    auto net = ControlNet::try_new(std::move(homogeneous), nu, nv);
    EXPECT_TRUE(net.has_value()) << net.error().diagnostic_text();
    auto s = NurbsSurface::try_new(p, q, std::move(*net), knots(std::move(ku)), knots(std::move(kv)));
    EXPECT_TRUE(s.has_value()) << s.error().diagnostic_text();
    return *s;
}

// The bilinear patch over [0, 1]² with corners (0,0,0), (1,0,0), (0,1,0), (1,1,1).
inline NurbsSurface bilinear() {
    return surface(1, 1, 2, 2, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}}, {0, 0, 1, 1}, {0, 0, 1, 1});
}

// A flat bilinear square in the plane z = 0 over [0, 2]².
inline NurbsSurface flat_square() {
    return surface(1, 1, 2, 2, {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0}}, {0, 0, 1, 1}, {0, 0, 1, 1});
}

// Control points of an nu × nv grid over [0, nu − 1] × [0, nv − 1] with a
// wavy height, so that no two spans look alike.
inline std::vector<Point> wavy_grid(std::size_t nu, std::size_t nv) {
    std::vector<Point> points;
    for (std::size_t j = 0; j < nv; ++j)
        for (std::size_t i = 0; i < nu; ++i) {
            const double x = static_cast<double>(i), y = static_cast<double>(j);
            points.push_back({x + 0.1 * y, y, std::sin(0.9 * x + 0.4 * y) + 0.2 * x * y});
        }
    return points;
}

inline std::vector<double> varied_weights(std::size_t count) {
    std::vector<double> w;
    for (std::size_t k = 0; k < count; ++k) w.push_back(0.6 + 0.35 * static_cast<double>((k * 7) % 5));
    return w;
}

// Rational, clamped, degree (3, 2), interior knots in both directions (one of
// them double), 6 × 5 net.
inline NurbsSurface rational_surface() {
    return surface(3, 2, 6, 5, wavy_grid(6, 5), {0, 0, 0, 0, 0.3, 0.7, 1, 1, 1, 1},
                   {-1, -1, -1, 0.5, 0.5, 2, 2, 2}, varied_weights(30));
}

// A bicubic Bezier patch over [0, 1]², rational.
inline NurbsSurface bicubic_patch() {
    return surface(3, 3, 4, 4, wavy_grid(4, 4), {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 0, 1, 1, 1, 1},
                   varied_weights(16));
}

// Cox–de Boor recursion, the definition itself (half-open spans).
inline double reference_basis(std::span<const double> U, std::size_t i, std::size_t p, double u) {
    if (p == 0) return (U[i] <= u && u < U[i + 1]) ? 1.0 : 0.0;
    double value = 0.0;
    if (U[i + p] != U[i]) value += (u - U[i]) / (U[i + p] - U[i]) * reference_basis(U, i, p - 1, u);
    if (U[i + p + 1] != U[i + 1])
        value += (U[i + p + 1] - u) / (U[i + p + 1] - U[i + 1]) * reference_basis(U, i + 1, p - 1, u);
    return value;
}

// The surface point by the double sum over the whole net; parameters strictly
// inside the last span.
inline Point reference_point(const NurbsSurface& s, double u, double v) {
    HomogeneousPoint sum{0, 0, 0, 0};
    const ControlNet& net = s.control_points;
    for (std::size_t j = 0; j < net.nv; ++j) {
        const double bv = reference_basis(s.knots_v.values(), j, s.degree_v, v);
        for (std::size_t i = 0; i < net.nu; ++i)
            sum = sum + (bv * reference_basis(s.knots_u.values(), i, s.degree_u, u)) * net.point(i, j);
    }
    return sum.projected();
}

inline void expect_near(const Point& a, const Point& b, double tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

inline void expect_near(const Vector& a, const Vector& b, double tolerance) {
    expect_near(to_point(a), to_point(b), tolerance);
}

// Parameters spread over [lo, hi], ends included.
inline std::vector<double> spread(std::pair<double, double> domain, int count = 9) {
    std::vector<double> out;
    for (int k = 0; k < count; ++k)
        out.push_back(domain.first + (domain.second - domain.first) * k / (count - 1));
    return out;
}

// Expects `changed` to have the shape of `original` over `changed`'s domain.
inline void expect_same_shape(const NurbsSurface& original, const NurbsSurface& changed, double tolerance = 1e-12) {
    for (double u : spread(changed.u_domain()))
        for (double v : spread(changed.v_domain())) {
            SCOPED_TRACE(::testing::Message() << "u = " << u << ", v = " << v);
            expect_near(changed.point_at(u, v), original.point_at(u, v), tolerance);
        }
}

// Each case of the knot table in u against another in v (degrees 1 to 7,
// clamped or not, multiplicities up to p + 1), rational every other one.
struct TableSurface {
    std::string name;
    NurbsSurface surface;
    testing::KnotCase u, v;
};
inline std::vector<TableSurface> table_surfaces() {
    const auto table = testing::knot_table();
    std::vector<TableSurface> out;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const testing::KnotCase& cu = table[i];
        const testing::KnotCase& cv = table[(i * 5 + 2) % table.size()];
        const std::size_t nu = cu.knots.size() - cu.degree - 1, nv = cv.knots.size() - cv.degree - 1;
        const bool rational = i % 2 == 1;
        out.push_back({cu.name + " by " + cv.name + (rational ? ", rational" : ""),
                       surface(cu.degree, cv.degree, nu, nv, wavy_grid(nu, nv), cu.knots, cv.knots,
                               rational ? varied_weights(nu * nv) : std::vector<double>{}),
                       cu, cv});
    }
    return out;
}

}  // namespace tolm::fixtures
