// The normal net of a rational Bezier patch and the cone around it. With
// S = P / w, ∂S/∂u × ∂S/∂v = w·N / w⁴ where N = w·(Pu × Pv) − wv·(Pu × P) −
// wu·(P × Pv), a polynomial field whose Bernstein coefficients are products of
// the control net's hodographs; every normal is a positive combination of
// those coefficients wherever the weights are positive.
#include "tolm/geometry/dim3/intersections/surface_surface/normals.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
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

// The Bernstein coefficients of N, or none for a patch of degree 0 in a
// direction.
std::optional<BernsteinField<Vector>> normal_field(const BezierPatch& patch) {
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

    BernsteinField<Vector> normals(d.m, d.n);
    for (std::size_t k = 0; k < normals.c.size(); ++k) normals.c[k] = d.c[k] - e.c[k] - f.c[k];
    return normals;
}

// The longest control vector, or NaN when one is not finite.
double longest_vector(const std::vector<Vector>& normals) {
    double longest = 0.0;
    for (const Vector& n : normals) {
        const double length = n.length();
        // A control vector that is not finite bounds nothing.
        if (!std::isfinite(length)) return std::numeric_limits<double>::quiet_NaN();
        longest = std::max(longest, length);
    }
    return longest;
}

// `floor` is what the longest control vector must exceed, `tolerance` the
// fraction of it a control vector must exceed and the length the sum of the
// unit control vectors must exceed.
std::optional<NormalCone> cone_of(std::vector<Vector> normals, double floor, double tolerance) {
    const double longest = longest_vector(normals);
    if (std::isnan(longest)) return std::nullopt;
    // The normal field vanishes (a NaN tolerance bounds nothing either).
    if (!(longest > floor)) return std::nullopt;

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

// A side of the field: 0 and 1 the start and end of u, 2 and 3 of v.
bool side_vanishes(const BernsteinField<Vector>& f, std::size_t side, double bound) {
    const bool along_u = side < 2;
    const std::size_t count = along_u ? f.n + 1 : f.m + 1;
    for (std::size_t k = 0; k < count; ++k) {
        const Vector& x = along_u ? f.at(side == 0 ? 0 : f.m, k) : f.at(k, side == 2 ? 0 : f.n);
        if (!(x.length() <= bound)) return false;
    }
    return true;
}

// G with F = t·G (side at the start, t the parameter on [0, 1]) or
// F = (1 − t)·G (at the end), of one degree less along the side's direction.
// In Bernstein form t·B(n−1, l) = (l + 1)/n·B(n, l + 1) and
// (1 − t)·B(n−1, l) = (n − l)/n·B(n, l): the row on the side, which the
// factor makes vanish, is dropped and the others rescaled.
BernsteinField<Vector> divide_out_side(const BernsteinField<Vector>& f, std::size_t side) {
    const bool along_u = side < 2, at_start = side % 2 == 0;
    const std::size_t degree = along_u ? f.m : f.n;
    const double nd = static_cast<double>(degree);
    BernsteinField<Vector> g(along_u ? f.m - 1 : f.m, along_u ? f.n : f.n - 1);
    for (std::size_t j = 0; j <= g.n; ++j)
        for (std::size_t i = 0; i <= g.m; ++i) {
            const std::size_t l = along_u ? i : j;
            const double factor = at_start ? nd / static_cast<double>(l + 1) : nd / static_cast<double>(degree - l);
            const Vector& x = along_u ? f.at(at_start ? i + 1 : i, j) : f.at(i, at_start ? j + 1 : j);
            g.at(i, j) = x * factor;
        }
    return g;
}

// The Bernstein polynomial of the given coefficients at t (de Casteljau).
Vector bernstein_at(std::vector<Vector> b, double t) {
    for (std::size_t r = b.size(); r-- > 1;)
        for (std::size_t i = 0; i < r; ++i) b[i] = b[i] * (1.0 - t) + b[i + 1] * t;
    return b.empty() ? Vector{} : b[0];
}

double component(const Vector& x, std::size_t c) { return c == 0 ? x.x : (c == 1 ? x.y : x.z); }

// A row of the normal net vanishes (at a pole) when its control vectors are
// at most this fraction of the longest one: a ratio of the net's own
// vectors, which rounding sets and not the size of the patch. Patches split
// near a pole keep the rounding of their parents' coordinates, so the ratio
// grows as they shrink: the bound leaves room for that. The cones across
// poles use it in place of a distance tolerance throughout, so that they do
// not fail on small patches, whose normal nets are short.
constexpr double kVanishingRow = 1e-9;

// Samples along the crossing direction when looking for a pole line: a
// root between two samples shows as a change of sign.
constexpr std::size_t kPoleSamples = 32;
// Pole lines this close to a side (as a fraction of the domain) are left to
// the division of that side.
constexpr double kPoleSideMargin = 1e-6;

std::optional<double> pole_line_fraction(const BernsteinField<Vector>& f, bool constant_v, double bound) {
    const std::size_t rows = constant_v ? f.m + 1 : f.n + 1;
    const std::size_t length = constant_v ? f.n + 1 : f.m + 1;
    const auto row = [&](std::size_t k) {
        std::vector<Vector> r(length);
        for (std::size_t l = 0; l < length; ++l) r[l] = constant_v ? f.at(k, l) : f.at(l, k);
        return r;
    };
    // On a pole line every row vanishes: the roots of the longest row's
    // components are the candidates, and every row is checked there.
    std::size_t best = 0;
    double best_size = -1.0;
    for (std::size_t k = 0; k < rows; ++k) {
        double size = 0.0;
        for (const Vector& x : row(k)) size = std::max(size, x.length());
        if (size > best_size) best = k, best_size = size;
    }
    const std::vector<Vector> longest_row = row(best);
    const auto vanishes_at = [&](double t) {
        for (std::size_t k = 0; k < rows; ++k)
            if (!(bernstein_at(row(k), t).length() <= bound)) return false;
        return true;
    };
    for (std::size_t c = 0; c < 3; ++c) {
        double t0 = 0.0, f0 = component(bernstein_at(longest_row, 0.0), c);
        for (std::size_t s = 1; s <= kPoleSamples; ++s) {
            const double t1 = static_cast<double>(s) / static_cast<double>(kPoleSamples);
            const double f1 = component(bernstein_at(longest_row, t1), c);
            if ((f0 < 0.0 && f1 > 0.0) || (f0 > 0.0 && f1 < 0.0)) {
                double lo = t0, hi = t1, flo = f0;
                for (int i = 0; i < 64 && lo < hi; ++i) {
                    const double mid = (lo + hi) / 2.0;
                    if (mid <= lo || mid >= hi) break;
                    const double fm = component(bernstein_at(longest_row, mid), c);
                    if (fm == 0.0) {
                        lo = hi = mid;
                        break;
                    }
                    if ((fm < 0.0) == (flo < 0.0)) {
                        lo = mid;
                        flo = fm;
                    } else {
                        hi = mid;
                    }
                }
                const double t = (lo + hi) / 2.0;
                if (t > kPoleSideMargin && t < 1.0 - kPoleSideMargin && vanishes_at(t)) return t;
            }
            t0 = t1;
            f0 = f1;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<NormalCone> patch_normal_cone(const BezierPatch& patch, double tolerance) {
    auto field = normal_field(patch);
    if (!field) return std::nullopt;
    // The normal field vanishes when it is no longer than the tolerance times
    // the net's size, so no longer than that of a patch within the tolerance
    // across. The normals are products of two lengths: against the tolerance
    // alone, a model a thousandth across lost its cones some five halvings
    // sooner than its unit copy, and the search split on to its depth limit.
    return cone_of(std::move(field->c), tolerance * net_size(patch.control_points), tolerance);
}

std::optional<NormalCone> normal_cone_across_poles(const BezierPatch& patch) {
    auto field = normal_field(patch);
    if (!field) return std::nullopt;
    // Each side can be divided out once; a side that still vanishes after
    // that (a tangent-plane fold along it) leaves the cone undecided.
    bool divided[4] = {false, false, false, false};
    for (bool again = true; again;) {
        again = false;
        const double longest = longest_vector(field->c);
        if (!(longest > 0.0)) break;
        for (std::size_t side = 0; side < 4; ++side) {
            const std::size_t degree = side < 2 ? field->m : field->n;
            if (divided[side] || degree == 0 || !side_vanishes(*field, side, longest * kVanishingRow)) continue;
            *field = divide_out_side(*field, side);
            divided[side] = again = true;
            break;
        }
    }
    return cone_of(std::move(field->c), 0.0, kVanishingRow);
}

std::optional<PatchPole> patch_pole(const BezierPatch& patch) {
    const auto field = normal_field(patch);
    if (!field) return std::nullopt;
    const double longest = longest_vector(field->c);
    if (!(longest > 0.0)) return std::nullopt;
    const auto [u0, u1] = patch.u_domain();
    const auto [v0, v1] = patch.v_domain();
    const double bound = longest * kVanishingRow;
    for (std::size_t side = 0; side < 4; ++side) {
        if (!side_vanishes(*field, side, bound)) continue;
        const double ends[4] = {u0, u1, v0, v1};
        return PatchPole{side >= 2, ends[side], false};
    }
    for (const bool constant_v : {true, false}) {
        const auto t = pole_line_fraction(*field, constant_v, bound);
        if (!t) continue;
        return PatchPole{constant_v, constant_v ? v0 + (v1 - v0) * *t : u0 + (u1 - u0) * *t, true};
    }
    return std::nullopt;
}

}  // namespace tolm
