// The normal net of a rational Bezier patch and the cone around it. With
// S = P / w, ∂S/∂u × ∂S/∂v = w·N / w⁴ where N = w·(Pu × Pv) − wv·(Pu × P) −
// wu·(P × Pv), a polynomial field whose Bernstein coefficients are products of
// the control net's hodographs; every normal is a positive combination of
// those coefficients wherever the weights are positive.
#include "tolm/geometry/dim3/intersections/surface_surface/normals.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace tolm {
namespace {

// A scalar or vector field of degree (m, n) by its (m + 1) × (n + 1)
// Bernstein coefficients, u index fastest.
template <typename T>
struct BernsteinField {
    std::size_t m = 0, n = 0;
    std::vector<T> c;

    BernsteinField(std::size_t m_, std::size_t n_) : m(m_), n(n_), c((m_ + 1) * (n_ + 1), T{}) {}
    T& at(std::size_t i, std::size_t j) { return c[j * (m + 1) + i]; }
    const T& at(std::size_t i, std::size_t j) const { return c[j * (m + 1) + i]; }
};

// Rows 0 … size − 1 of Pascal's triangle in floating point.
class Binomials {
public:
    explicit Binomials(std::size_t size) : size_(size), rows_(size * size, 0.0) {
        for (std::size_t r = 0; r < size; ++r) {
            at(r, 0) = 1.0;
            for (std::size_t k = 1; k <= r; ++k) at(r, k) = at(r - 1, k - 1) + (k < r ? at(r - 1, k) : 0.0);
        }
    }
    double operator()(std::size_t r, std::size_t k) const { return rows_[r * size_ + k]; }

private:
    double& at(std::size_t r, std::size_t k) { return rows_[r * size_ + k]; }
    std::size_t size_;
    std::vector<double> rows_;
};

// H = F op G in Bernstein form: degree (m + m′, n + n′), each pair of
// coefficients weighted by the binomial ratios of the degree elevation.
template <typename R, typename A, typename B, typename Op>
BernsteinField<R> product(const BernsteinField<A>& f, const BernsteinField<B>& g, const Binomials& binomial, Op op) {
    BernsteinField<R> h(f.m + g.m, f.n + g.n);
    for (std::size_t j = 0; j <= f.n; ++j)
        for (std::size_t i = 0; i <= f.m; ++i)
            for (std::size_t jj = 0; jj <= g.n; ++jj)
                for (std::size_t ii = 0; ii <= g.m; ++ii) {
                    const std::size_t k = i + ii, l = j + jj;
                    const double cu = binomial(f.m, i) * binomial(g.m, ii) / binomial(h.m, k);
                    const double cv = binomial(f.n, j) * binomial(g.n, jj) / binomial(h.n, l);
                    h.at(k, l) += op(f.at(i, j), g.at(ii, jj)) * (cu * cv);
                }
    return h;
}

Vector cross(const Vector& a, const Vector& b) { return a.cross(b); }

// The diagonal of the box of the net's points; not finite for a point that
// is not.
double net_size(const ControlNet& net) {
    double lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (const HomogeneousPoint& h : net.points) {
        const Point p = h.projected();
        const double c[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k) {
            if (!std::isfinite(c[k])) return INFINITY;
            lo[k] = std::min(lo[k], c[k]);
            hi[k] = std::max(hi[k], c[k]);
        }
    }
    return std::hypot(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]);
}
Vector scale(double s, const Vector& v) { return v * s; }

}  // namespace

std::optional<NormalCone> patch_normal_cone(const BezierPatch& patch, double tolerance) {
    const ControlNet& net = patch.control_points;
    const std::size_t nu = net.nu, nv = net.nv;
    if (nu < 2 || nv < 2 || net.points.size() < nu * nv) return std::nullopt;
    const std::size_t p = nu - 1, q = nv - 1;

    BernsteinField<Vector> points(p, q);
    BernsteinField<double> weights(p, q);
    for (std::size_t j = 0; j <= q; ++j)
        for (std::size_t i = 0; i <= p; ++i) {
            const HomogeneousPoint& h = net.points[j * nu + i];
            points.at(i, j) = {h.x, h.y, h.z};
            weights.at(i, j) = h.w;
        }

    // Hodographs of the homogeneous parts: degree (p − 1, q) along u and
    // (p, q − 1) along v.
    const double pd = static_cast<double>(p), qd = static_cast<double>(q);
    BernsteinField<Vector> pu(p - 1, q), pv(p, q - 1);
    BernsteinField<double> wu(p - 1, q), wv(p, q - 1);
    for (std::size_t j = 0; j <= q; ++j)
        for (std::size_t i = 0; i < p; ++i) {
            pu.at(i, j) = (points.at(i + 1, j) - points.at(i, j)) * pd;
            wu.at(i, j) = pd * (weights.at(i + 1, j) - weights.at(i, j));
        }
    for (std::size_t j = 0; j < q; ++j)
        for (std::size_t i = 0; i <= p; ++i) {
            pv.at(i, j) = (points.at(i, j + 1) - points.at(i, j)) * qd;
            wv.at(i, j) = qd * (weights.at(i, j + 1) - weights.at(i, j));
        }

    const Binomials binomial(3 * std::max(p, q) + 1);
    const auto a = product<Vector>(pu, pv, binomial, cross);
    const auto b = product<Vector>(pu, points, binomial, cross);
    const auto c = product<Vector>(points, pv, binomial, cross);
    const auto d = product<Vector>(weights, a, binomial, scale);
    const auto e = product<Vector>(wv, b, binomial, scale);
    const auto f = product<Vector>(wu, c, binomial, scale);

    std::vector<Vector> normals(d.c.size());
    double longest = 0.0;
    for (std::size_t k = 0; k < normals.size(); ++k) {
        normals[k] = d.c[k] - e.c[k] - f.c[k];
        const double length = normals[k].length();
        // A control vector that is not finite bounds nothing.
        if (!std::isfinite(length)) return std::nullopt;
        longest = std::max(longest, length);
    }
    // The normal field vanishes (a NaN tolerance bounds nothing either): no
    // longer than the tolerance times the net's size, so no longer than that
    // of a patch within the tolerance across. The normals are products of two
    // lengths: against the tolerance alone, a model a thousandth across lost
    // its cones some five halvings sooner than its unit copy, and the search
    // split on to its depth limit.
    if (!(longest > tolerance * net_size(net))) return std::nullopt;

    Vector sum;
    for (Vector& n : normals) {
        const double length = n.length();
        // A vanishing control vector: the patch may have a point without a normal.
        if (length <= longest * tolerance) return std::nullopt;
        n = n / length;
        sum += n;
    }
    if (sum.length_squared() <= tolerance * tolerance) return std::nullopt;
    const Vector axis = sum / sum.length();

    double half_angle = 0.0;
    for (const Vector& n : normals) {
        const double angle = std::acos(std::clamp(n.dot(axis), -1.0, 1.0));
        if (angle > half_angle) half_angle = angle;  // NaN angles never win
    }
    if (!(half_angle < std::numbers::pi / 2.0)) return std::nullopt;
    return NormalCone{axis, half_angle};
}

}  // namespace tolm
