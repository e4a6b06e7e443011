// Making section curves compatible (make_curves_compatible), and the degree
// elevation and knot refinement of single curves that it is built on.
#include "tolm/geometry/dim3/nurbs/compatible.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tolm/base/fault.h"
#include "tolm/base/numeric.h"
#include "tolm/geometry/nurbs/basis.h"

namespace tolm {
namespace {

// Knots of the normalised domain [0, 1] closer than this are one knot.
constexpr double kDomainKnotTolerance = 1e-9;

constexpr HomogeneousPoint kZeroHomogeneous{0.0, 0.0, 0.0, 0.0};

// C(n, k) in floating point; exact for the small degrees of curves.
double binomial(std::size_t n, std::size_t k) {
    double value = 1.0;
    for (std::size_t i = 1; i <= k; ++i)
        value = value * static_cast<double>(n - k + i) / static_cast<double>(i);
    return value;
}

NurbsResult<NurbsCurve> with_knots(const NurbsCurve& curve, std::vector<double> knots) {
    auto vector = KnotVector::try_new(std::move(knots));
    if (!vector) return std::unexpected(vector.error());
    return NurbsCurve::try_new(curve.degree, curve.control_points, std::move(*vector));
}

// Clamped, with its domain [a, b] mapped onto [0, 1].
NurbsResult<NurbsCurve> normalised(const NurbsCurve& curve) {
    auto clamped = curve.clamped();
    if (!clamped) return std::unexpected(clamped.error());
    const auto [a, b] = clamped->domain();
    const double length = b - a;
    if (!(length > 0.0 && std::isfinite(length))) return std::unexpected(NurbsError::DegenerateInterval{a, b});
    if (a == 0.0 && length == 1.0) return clamped;
    std::vector<double> knots(clamped->knots.values().begin(), clamped->knots.values().end());
    for (double& k : knots) k = (k - a) / length;
    return with_knots(*clamped, std::move(knots));
}

// The means of clusters of the sorted values: a value joins the open cluster
// when it exceeds the cluster's first value by at most the knot tolerance.
std::vector<double> cluster_means(std::vector<double> values) {
    std::ranges::sort(values, total_order_less);
    std::vector<double> means;
    std::size_t first = 0;
    auto close = [&](std::size_t end) {
        double sum = 0.0;
        for (std::size_t i = first; i < end; ++i) sum += values[i];
        means.push_back(sum / static_cast<double>(end - first));
    };
    for (std::size_t i = 1; i < values.size(); ++i) {
        if (values[i] - values[first] <= kDomainKnotTolerance) continue;
        close(i);
        first = i;
    }
    if (!values.empty()) close(values.size());
    return means;
}

// Every knot strictly inside the curve's domain moved onto the first merged
// value within the tolerance; the others keep their value.
NurbsResult<NurbsCurve> snapped(const NurbsCurve& curve, const std::vector<double>& merged) {
    const auto [a, b] = curve.domain();
    std::vector<double> knots(curve.knots.values().begin(), curve.knots.values().end());
    for (double& k : knots) {
        if (!(a < k && k < b)) continue;
        const auto m = std::ranges::find_if(merged, [&](double m) { return std::fabs(k - m) <= kDomainKnotTolerance; });
        if (m != merged.end()) k = *m;
    }
    return with_knots(curve, std::move(knots));
}

// The same curve without its basis functions that are identically zero. A
// knot of multiplicity above p + 1 carries functions whose support is that
// one value: the function of point i is zero when U[i] = U[i + p + 1]. Each
// goes with its point and one copy of the knot; every other function keeps
// its p + 2 knots, so the shape and the domain stay as they were. Degree
// elevation counts on a knot never having more than p + 1 copies.
NurbsResult<NurbsCurve> without_null_basis_functions(const NurbsCurve& curve) {
    const std::size_t p = curve.degree;
    const auto U = curve.knots.values();
    const std::size_t count = curve.control_points.size();
    bool any = false;
    for (std::size_t i = 0; i < count; ++i) any = any || U[i] == U[i + p + 1];
    if (!any) return curve;
    std::vector<HomogeneousPoint> points;
    std::vector<double> knots;
    for (std::size_t i = 0; i < count; ++i) {
        if (U[i] == U[i + p + 1]) continue;
        points.push_back(curve.control_points[i]);
        knots.push_back(U[i]);
    }
    knots.insert(knots.end(), U.begin() + static_cast<std::ptrdiff_t>(count), U.end());
    auto vector = KnotVector::try_new(std::move(knots));
    if (!vector) return std::unexpected(vector.error());
    return NurbsCurve::try_new(p, std::move(points), std::move(*vector));
}

}  // namespace

NurbsResult<void> make_curves_compatible(std::span<NurbsCurve> curves) {
    if (curves.empty()) return {};
    for (NurbsCurve& curve : curves) {
        auto n = normalised(curve);
        if (!n) return std::unexpected(n.error());
        curve = std::move(*n);
    }
    std::size_t degree = 0;
    for (const NurbsCurve& curve : curves) degree = std::max(degree, curve.degree);
    for (NurbsCurve& curve : curves) {
        auto elevated = degree_elevated(curve, degree);
        if (!elevated) return std::unexpected(elevated.error());
        curve = std::move(*elevated);
    }

    const std::vector<double> merged = cluster_means(interior_knots_of_curves(curves));
    if (merged.empty()) return {};
    for (NurbsCurve& curve : curves) {
        auto s = snapped(curve, merged);
        if (!s) return std::unexpected(s.error());
        curve = std::move(*s);
    }
    // Multiplicities count exact copies: the tolerance acted through the
    // clustering and snapping alone.
    std::vector<std::size_t> required(merged.size(), 0);
    for (std::size_t k = 0; k < merged.size(); ++k) {
        for (const NurbsCurve& curve : curves) required[k] = std::max(required[k], curve.knots.multiplicity(merged[k]));
        required[k] = std::min(required[k], degree);
    }
    for (NurbsCurve& curve : curves) {
        std::vector<double> missing;
        for (std::size_t k = 0; k < merged.size(); ++k) {
            const std::size_t has = curve.knots.multiplicity(merged[k]);
            if (required[k] > has) missing.insert(missing.end(), required[k] - has, merged[k]);
        }
        if (missing.empty()) continue;
        auto refined = with_inserted_knots(curve, missing);
        if (!refined) return std::unexpected(refined.error());
        curve = std::move(*refined);
    }
    return {};
}

NurbsResult<NurbsCurve> degree_elevated(const NurbsCurve& curve, std::size_t degree) {
    const std::size_t p = curve.degree;
    if (degree < p) return std::unexpected(NurbsError::DegreeReductionRefused{p, degree});
    auto clamped = curve.clamped();
    if (!clamped || degree == p) return clamped;
    clamped = without_null_basis_functions(*clamped);
    if (!clamped) return clamped;

    // Bezier segment by segment: cut out a segment by knot insertion, elevate
    // it, then remove the knot between it and the previous segment again as
    // often as the continuity there allows. Working on homogeneous points
    // makes the elevation exact for rational curves too.
    const std::size_t t = degree - p;
    const std::size_t ph = degree;
    const std::size_t ph2 = ph / 2;
    const auto U = clamped->knots.values();
    const std::vector<HomogeneousPoint>& Pw = clamped->control_points;
    const std::size_t m = U.size() - 1;

    // Output sizes: each end knot ph + 1 times, each distinct interior knot t
    // more times than before.
    std::size_t distinct_interior = 0;
    for (std::size_t i = p + 1; i < m - p; ++i)
        if (U[i] != U[i - 1]) ++distinct_interior;
    const std::size_t knot_count = U.size() + t * (distinct_interior + 2);
    std::vector<double> Uh(knot_count, 0.0);
    std::vector<HomogeneousPoint> Qw(knot_count - ph - 1, kZeroHomogeneous);
    auto q_at = [&](std::ptrdiff_t i) -> HomogeneousPoint& {
        return Qw[checked_index(Qw.size(), static_cast<std::size_t>(i))];
    };
    auto uh_at = [&](std::ptrdiff_t i) -> double& { return Uh[checked_index(Uh.size(), static_cast<std::size_t>(i))]; };

    std::vector<std::vector<double>> bezalfs(ph + 1, std::vector<double>(p + 1, 0.0));
    bezalfs[0][0] = 1.0;
    bezalfs[ph][p] = 1.0;
    for (std::size_t i = 1; i <= ph2; ++i) {
        const std::size_t mpi = std::min(p, i);
        for (std::size_t j = i > t ? i - t : 0; j <= mpi; ++j)
            bezalfs[i][j] = binomial(p, j) * binomial(t, i - j) / binomial(ph, i);
    }
    for (std::size_t i = ph2 + 1; i + 1 <= ph; ++i) {
        const std::size_t mpi = std::min(p, i);
        for (std::size_t j = i > t ? i - t : 0; j <= mpi; ++j) bezalfs[i][j] = bezalfs[ph - i][p - j];
    }

    std::vector<HomogeneousPoint> bpts(p + 1), ebpts(ph + 1), next_bpts(p + 1);
    std::vector<double> alfs(p + 1, 0.0);
    const auto ps = static_cast<std::ptrdiff_t>(p);
    const auto phs = static_cast<std::ptrdiff_t>(ph);
    const auto ms = static_cast<std::ptrdiff_t>(m);
    std::ptrdiff_t kind = phs + 1;
    std::ptrdiff_t r = -1;
    std::ptrdiff_t a = ps;
    std::ptrdiff_t b = ps + 1;
    std::ptrdiff_t cind = 1;
    double ua = U[0];
    q_at(0) = Pw[0];
    for (std::ptrdiff_t i = 0; i <= phs; ++i) uh_at(i) = ua;
    for (std::size_t i = 0; i <= p; ++i) bpts[i] = Pw[checked_index(Pw.size(), i)];

    while (b < ms) {
        const std::ptrdiff_t first_copy = b;
        while (b < ms && U[static_cast<std::size_t>(b)] == U[static_cast<std::size_t>(b + 1)]) ++b;
        const std::ptrdiff_t mul = b - first_copy + 1;
        const double ub = U[static_cast<std::size_t>(b)];
        const std::ptrdiff_t oldr = r;
        r = ps - mul;
        // After a break (a knot of multiplicity p + 1, oldr < 0) the segment
        // shares no point with the one before, so its first point is written
        // too; the first segment's first point is already in place.
        const std::ptrdiff_t lbz = oldr > 0 ? (oldr + 2) / 2 : (oldr < 0 && a != ps ? 0 : 1);
        const std::ptrdiff_t rbz = r > 0 ? phs - (r + 1) / 2 : phs;
        if (r > 0) {
            // Insert ub r times to end the segment there.
            const double numer = ub - ua;
            for (std::ptrdiff_t k = ps; k > mul; --k)
                alfs[static_cast<std::size_t>(k - mul - 1)] = numer / (U[static_cast<std::size_t>(a + k)] - ua);
            for (std::ptrdiff_t j = 1; j <= r; ++j) {
                const std::ptrdiff_t save = r - j;
                const std::ptrdiff_t s = mul + j;
                for (std::ptrdiff_t k = ps; k >= s; --k) {
                    const double alpha = alfs[static_cast<std::size_t>(k - s)];
                    bpts[static_cast<std::size_t>(k)] =
                        alpha * bpts[static_cast<std::size_t>(k)] + (1.0 - alpha) * bpts[static_cast<std::size_t>(k - 1)];
                }
                next_bpts[static_cast<std::size_t>(save)] = bpts[p];
            }
        }
        for (std::ptrdiff_t i = lbz; i <= phs; ++i) {
            // Elevate the segment: only points lbz … ph are used below.
            HomogeneousPoint sum = kZeroHomogeneous;
            const std::ptrdiff_t mpi = std::min(ps, i);
            for (std::ptrdiff_t j = std::max<std::ptrdiff_t>(0, i - static_cast<std::ptrdiff_t>(t)); j <= mpi; ++j)
                sum = sum + bezalfs[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] *
                                bpts[static_cast<std::size_t>(j)];
            ebpts[static_cast<std::size_t>(i)] = sum;
        }
        if (oldr > 1) {
            // Remove the knot ua oldr − 1 times again.
            std::ptrdiff_t first = kind - 2;
            std::ptrdiff_t last = kind;
            const double den = ub - ua;
            const double bet = (ub - uh_at(kind - 1)) / den;
            for (std::ptrdiff_t tr = 1; tr < oldr; ++tr) {
                std::ptrdiff_t i = first;
                std::ptrdiff_t j = last;
                std::ptrdiff_t kj = j - kind + 1;
                while (j - i > tr) {
                    if (i < cind) {
                        const double alf = (ub - uh_at(i)) / (ua - uh_at(i));
                        q_at(i) = alf * q_at(i) + (1.0 - alf) * q_at(i - 1);
                    }
                    if (j >= lbz) {
                        auto& e = ebpts[checked_index(ebpts.size(), static_cast<std::size_t>(kj))];
                        const auto& e1 = ebpts[checked_index(ebpts.size(), static_cast<std::size_t>(kj + 1))];
                        if (j - tr <= kind - phs + oldr) {
                            const double gam = (ub - uh_at(j - tr)) / den;
                            e = gam * e + (1.0 - gam) * e1;
                        } else {
                            e = bet * e + (1.0 - bet) * e1;
                        }
                    }
                    ++i;
                    --j;
                    --kj;
                }
                --first;
                ++last;
            }
        }
        if (a != ps) {
            for (std::ptrdiff_t i = 0; i < phs - oldr; ++i) uh_at(kind++) = ua;
        }
        for (std::ptrdiff_t j = lbz; j <= rbz; ++j) q_at(cind++) = ebpts[static_cast<std::size_t>(j)];
        if (b < ms) {
            for (std::ptrdiff_t j = 0; j < r; ++j) bpts[static_cast<std::size_t>(j)] = next_bpts[static_cast<std::size_t>(j)];
            // After a break (r < 0) the next segment starts at Pw[b − p].
            for (std::ptrdiff_t j = std::max<std::ptrdiff_t>(r, 0); j <= ps; ++j)
                bpts[static_cast<std::size_t>(j)] = Pw[checked_index(Pw.size(), static_cast<std::size_t>(b - ps + j))];
            a = b;
            ++b;
            ua = ub;
        } else {
            for (std::ptrdiff_t i = 0; i <= phs; ++i) uh_at(kind + i) = ub;
        }
    }
    expect(static_cast<std::size_t>(cind) == Qw.size() && static_cast<std::size_t>(kind + phs + 1) == Uh.size(),
           "degree elevation writes every control point and knot once");
    auto knots = KnotVector::try_new(std::move(Uh));
    if (!knots) return std::unexpected(knots.error());
    return NurbsCurve::try_new(degree, std::move(Qw), std::move(*knots));
}

NurbsResult<NurbsCurve> with_inserted_knots(const NurbsCurve& curve, std::span<const double> knots) {
    const auto [lo, hi] = curve.domain();
    for (double x : knots)
        if (!(std::isfinite(x) && lo < x && x < hi)) return std::unexpected(NurbsError::ParameterOutOfRange{x, lo, hi});
    if (knots.empty()) return curve;
    std::vector<double> X(knots.begin(), knots.end());
    std::ranges::sort(X);

    // All knots in one pass: the points outside the spans of the first and
    // last new knot are copied, the new knots are placed from the last to the
    // first and each blends p points.
    const std::size_t p = curve.degree;
    const auto U = curve.knots.values();
    const std::vector<HomogeneousPoint>& Pw = curve.control_points;
    const std::size_t n = Pw.size() - 1;
    const std::size_t m = n + p + 1;
    const std::size_t r = X.size() - 1;
    const std::size_t a = find_knot_span(U, n, p, X.front());
    const std::size_t b = find_knot_span(U, n, p, X.back()) + 1;
    std::vector<HomogeneousPoint> Qw(n + r + 2, kZeroHomogeneous);
    std::vector<double> Ubar(m + r + 2, 0.0);
    auto q = [&](std::ptrdiff_t i) -> HomogeneousPoint& {
        return Qw[checked_index(Qw.size(), static_cast<std::size_t>(i))];
    };
    for (std::size_t j = 0; j <= a - p; ++j) Qw[j] = Pw[j];
    for (std::size_t j = b - 1; j <= n; ++j) Qw[checked_index(Qw.size(), j + r + 1)] = Pw[j];
    for (std::size_t j = 0; j <= a; ++j) Ubar[j] = U[j];
    for (std::size_t j = b + p; j <= m; ++j) Ubar[checked_index(Ubar.size(), j + r + 1)] = U[j];

    const auto ps = static_cast<std::ptrdiff_t>(p);
    std::ptrdiff_t i = static_cast<std::ptrdiff_t>(b + p) - 1;
    std::ptrdiff_t k = static_cast<std::ptrdiff_t>(b + p + r);
    for (std::ptrdiff_t j = static_cast<std::ptrdiff_t>(r); j >= 0; --j) {
        const double x = X[static_cast<std::size_t>(j)];
        while (x <= U[static_cast<std::size_t>(i)] && i > static_cast<std::ptrdiff_t>(a)) {
            q(k - ps - 1) = Pw[checked_index(Pw.size(), static_cast<std::size_t>(i - ps - 1))];
            Ubar[static_cast<std::size_t>(k)] = U[static_cast<std::size_t>(i)];
            --k;
            --i;
        }
        q(k - ps - 1) = q(k - ps);
        for (std::ptrdiff_t l = 1; l <= ps; ++l) {
            const std::ptrdiff_t ind = k - ps + l;
            const double numerator = Ubar[static_cast<std::size_t>(k + l)] - x;
            if (numerator == 0.0) {
                q(ind - 1) = q(ind);
            } else {
                // The old knot is U[i − p + l]: the neighbour of the new knot's
                // slot before the refinement reached it.
                const double alpha =
                    numerator / (Ubar[static_cast<std::size_t>(k + l)] - U[static_cast<std::size_t>(i - ps + l)]);
                q(ind - 1) = alpha * q(ind - 1) + (1.0 - alpha) * q(ind);
            }
        }
        Ubar[static_cast<std::size_t>(k)] = x;
        --k;
    }
    auto vector = KnotVector::try_new(std::move(Ubar));
    if (!vector) return std::unexpected(vector.error());
    return NurbsCurve::try_new(p, std::move(Qw), std::move(*vector));
}

}  // namespace tolm
