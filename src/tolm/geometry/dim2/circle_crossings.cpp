// The contacts of a Bezier piece with a circle from the Bernstein form of
// g(u) = |C(u) − c|² − r²·W(u)² over the piece (homogeneous C, weight W,
// coordinates relative to the centre and divided by the radius). The search
// halves the parameter range depth first, left to right, and stops on a part
// where the coefficients decide:
// - all of them beyond the tolerance band on one side: no contact;
// - one sign change: exactly one root (Descartes' rule holds for Bernstein
//   coefficients), bracketed and solved;
// - no sign change and a derivative of one sign: |g| is least at one end,
//   which is claimed; an end claimed from both sides of a halving point, or a
//   piece end claimed once, is a touch when it lies within the band;
// - no sign change and one extreme inside: solved, a touch when it is the
//   nearest point and lies within the band.
// Exact zeros at the ends of a part are points on the circle.
#include "tolm/geometry/dim2/circle_crossings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace tolm {
namespace {

constexpr std::size_t kMaxPieceDegree = 7;
constexpr std::size_t kMaxDegree = 2 * kMaxPieceDegree;
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
// Axes this close to unit length and perpendicularity keep the NURBS form of
// the circle on the circle to rounding at any radius.
constexpr double kExactAxes = 16.0 * kEpsilon;
// Halvings of one piece: a part of width 2^-52 is a point of the parameter.
constexpr int kMaxDepth = 52;
// A part that lies within the tolerance band as a whole, this deep, is one
// contact: a stretch of the piece running along the circle gives points at
// this spacing, as subdivision would, instead of halving without end.
constexpr int kBandDepth = 8;
// Parts one piece may visit; a piece needs far fewer (about its degree times
// the depth of its closest contacts).
constexpr std::size_t kPartBudget = 4096;

using Coefficients = std::array<double, kMaxDegree + 1>;

constexpr std::array<std::array<double, kMaxDegree + 1>, kMaxDegree + 1> kBinomials = [] {
    std::array<std::array<double, kMaxDegree + 1>, kMaxDegree + 1> b{};
    for (std::size_t n = 0; n <= kMaxDegree; ++n) {
        b[n][0] = 1.0;
        for (std::size_t k = 1; k <= n; ++k) b[n][k] = b[n - 1][k - 1] + (k < n ? b[n - 1][k] : 0.0);
    }
    return b;
}();

double power(double x, std::size_t n) {
    double r = 1.0;
    for (std::size_t i = 0; i < n; ++i) r *= x;
    return r;
}

// The Bernstein polynomial of degree n at t in [0, 1], by Horner's rule in
// t/(1 − t) or (1 − t)/t, whichever is at most 1.
double bernstein_value(const double* c, std::size_t n, double t) {
    if (n == 0) return c[0];
    const auto& binomial = kBinomials[n];
    if (t <= 0.5) {
        const double s = t / (1.0 - t);
        double v = c[n];
        for (std::size_t k = n; k-- > 0;) v = v * s + c[k] * binomial[k];
        return v * power(1.0 - t, n);
    }
    const double s = (1.0 - t) / t;
    double v = c[0];
    for (std::size_t k = 1; k <= n; ++k) v = v * s + c[k] * binomial[k];
    return v * power(t, n);
}

// The coefficients over the halves [0, ½] and [½, 1], by de Casteljau.
void halves(const double* c, std::size_t n, double* left, double* right) {
    Coefficients work;
    std::copy(c, c + n + 1, work.begin());
    left[0] = work[0];
    right[n] = work[n];
    for (std::size_t level = 1; level <= n; ++level) {
        for (std::size_t i = 0; i + level <= n; ++i) work[i] = 0.5 * (work[i] + work[i + 1]);
        left[level] = work[0];
        right[n - level] = work[n - level];
    }
}

// The coefficients over [0, t] and [t, 1], by de Casteljau.
void split_at(const double* c, std::size_t n, double t, double* left, double* right) {
    Coefficients work;
    std::copy(c, c + n + 1, work.begin());
    left[0] = work[0];
    right[n] = work[n];
    for (std::size_t level = 1; level <= n; ++level) {
        for (std::size_t i = 0; i + level <= n; ++i) work[i] = (1.0 - t) * work[i] + t * work[i + 1];
        left[level] = work[0];
        right[n - level] = work[n - level];
    }
}

// Sign changes of the coefficients, zeros passed over.
int sign_changes(const double* c, std::size_t n) {
    int changes = 0;
    double last = 0.0;
    for (std::size_t k = 0; k <= n; ++k) {
        if (c[k] == 0.0) continue;
        if (last != 0.0 && (c[k] > 0.0) != (last > 0.0)) ++changes;
        last = c[k];
    }
    return changes;
}

double first_nonzero(const double* c, std::size_t n) {
    for (std::size_t k = 0; k <= n; ++k)
        if (c[k] != 0.0) return c[k];
    return 0.0;
}

double last_nonzero(const double* c, std::size_t n) {
    for (std::size_t k = n + 1; k-- > 0;)
        if (c[k] != 0.0) return c[k];
    return 0.0;
}

// The one root in (0, 1) of a polynomial whose coefficients change sign once
// (`differences` are those of its derivative, c[k + 1] − c[k]): Newton's
// method kept inside the shrinking bracket, halving where a step leaves it.
double bracketed_root(const double* c, std::size_t n, const double* differences) {
    const bool rising = first_nonzero(c, n) < 0.0;
    double lo = 0.0, hi = 1.0;
    double t = (c[0] != 0.0 && c[n] != 0.0) ? c[0] / (c[0] - c[n]) : 0.5;
    if (!(t > 0.0 && t < 1.0)) t = 0.5;
    for (int i = 0; i < 100; ++i) {
        const double f = bernstein_value(c, n, t);
        if (f == 0.0) return t;
        if ((f < 0.0) == rising) {
            lo = t;
        } else {
            hi = t;
        }
        const double slope = static_cast<double>(n) * bernstein_value(differences, n - 1, t);
        double next = t - f / slope;
        if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
        if (std::fabs(next - t) <= 2.0 * kEpsilon || hi - lo <= 2.0 * kEpsilon) return next;
        t = next;
    }
    return t;
}

class Search {
public:
    Search(std::size_t n, bool unit_weights, double hi, double lo, double margin, CircleContacts2& out)
        : n_(n), unit_weights_(unit_weights), hi_(hi), lo_(lo), margin_(margin), out_(out) {}

    void visit(const double* g, const double* w2, double a, double b, int depth);
    void resolve_claims();

private:
    // An end of a part where |g| is least over the part, with g and W² there.
    struct Claim {
        double u;
        bool right_end;
        double g, w2;
    };

    bool in_band(double g, double w2) const { return g <= hi_ * w2 + margin_ && g >= lo_ * w2 - margin_; }
    void contact(double u, bool crossing) { out_.contacts.push_back({u, crossing}); }
    void claim(double u, bool right_end, double g, double w2) { claims_.push_back({u, right_end, g, w2}); }

    std::size_t n_;
    bool unit_weights_;
    double hi_, lo_, margin_;
    CircleContacts2& out_;
    absl::InlinedVector<Claim, 16> claims_;
    std::size_t budget_ = kPartBudget;
};

void Search::visit(const double* g, const double* w2, double a, double b, int depth) {
    if (budget_ == 0) {
        out_.work_limit = true;
        return;
    }
    --budget_;
    const std::size_t n = n_;
    bool outside = true, inside = true, within = true;
    for (std::size_t k = 0; k <= n; ++k) {
        const double up = hi_ * w2[k], down = lo_ * w2[k];
        outside = outside && g[k] > up + margin_;
        inside = inside && g[k] < down - margin_;
        within = within && g[k] <= up && g[k] >= down;
    }
    if (outside || inside) return;

    const double width = b - a;
    const auto at = [&](double t) { return a + t * width; };
    if (g[0] == 0.0) contact(a, false);
    if (g[n] == 0.0) contact(b, false);
    const int changes = sign_changes(g, n);
    std::array<double, kMaxDegree> d{};
    for (std::size_t k = 0; k < n; ++k) d[k] = g[k + 1] - g[k];

    if (changes == 1) {
        contact(at(bracketed_root(g, n, d.data())), true);
        return;
    }
    const int turns = sign_changes(d.data(), n - 1);
    const bool opposite_ends = g[0] != 0.0 && g[n] != 0.0 && (g[0] < 0.0) != (g[n] < 0.0);
    if (turns == 0) {
        // Monotone: one crossing when the ends differ in sign; otherwise |g|
        // is least at one end.
        if (opposite_ends) {
            contact(at(bracketed_root(g, n, d.data())), true);
        } else if (std::fabs(g[0]) <= std::fabs(g[n])) {
            claim(a, false, g[0], w2[0]);
        } else {
            claim(b, true, g[n], w2[n]);
        }
        return;
    }
    if (turns == 1 && n >= 2) {
        // One extreme inside, g monotone on either side of it: a crossing on
        // each side whose ends differ in sign, else a touch at the extreme
        // when it is the nearest point, else the ends are the nearest.
        std::array<double, kMaxDegree> dd{};
        for (std::size_t k = 0; k + 1 < n; ++k) dd[k] = d[k + 1] - d[k];
        const double t = bracketed_root(d.data(), n - 1, dd.data());
        const double gt = bernstein_value(g, n, t);
        const double wt = unit_weights_ ? 1.0 : bernstein_value(w2, n, t);
        // An extreme on the circle to rounding (a quarter of the margin, some
        // 16 units of rounding) is a touch, whichever side the rounding put
        // it on: a tangent contact, not two crossings.
        if (std::fabs(gt) <= 0.25 * margin_ * wt) {
            contact(at(t), false);
            return;
        }
        const bool left_root = g[0] != 0.0 && (g[0] < 0.0) != (gt < 0.0);
        const bool right_root = g[n] != 0.0 && (g[n] < 0.0) != (gt < 0.0);
        if (left_root || right_root) {
            Coefficients left, right;
            std::array<double, kMaxDegree> dl{}, dr{};
            split_at(g, n, t, left.data(), right.data());
            for (std::size_t k = 0; k < n; ++k) {
                dl[k] = left[k + 1] - left[k];
                dr[k] = right[k + 1] - right[k];
            }
            if (left_root) contact(at(t * bracketed_root(left.data(), n, dl.data())), true);
            if (right_root) contact(at(t + (1.0 - t) * bracketed_root(right.data(), n, dr.data())), true);
            return;
        }
        const bool positive = gt > 0.0;
        const bool nearest = positive ? first_nonzero(d.data(), n - 1) < 0.0 : last_nonzero(d.data(), n - 1) < 0.0;
        if (nearest) {
            if (in_band(gt, wt)) contact(at(t), false);
        } else {
            // The extreme is the farthest point: both ends are nearer.
            claim(a, false, g[0], w2[0]);
            claim(b, true, g[n], w2[n]);
        }
        return;
    }
    if (within && depth >= kBandDepth) {
        contact(at(0.5), false);
        return;
    }
    if (depth >= kMaxDepth || !(a < a + 0.5 * width && a + 0.5 * width < b)) {
        const double gv = bernstein_value(g, n, 0.5);
        const double wv = unit_weights_ ? 1.0 : bernstein_value(w2, n, 0.5);
        if (in_band(gv, wv)) contact(at(0.5), false);
        return;
    }
    Coefficients gl, gr, wl, wr;
    halves(g, n, gl.data(), gr.data());
    const double* w2l = w2;
    const double* w2r = w2;
    if (!unit_weights_) {
        halves(w2, n, wl.data(), wr.data());
        w2l = wl.data();
        w2r = wr.data();
    }
    const double m = a + 0.5 * width;
    visit(gl.data(), w2l, a, m, depth + 1);
    visit(gr.data(), w2r, m, b, depth + 1);
}

void Search::resolve_claims() {
    for (std::size_t i = 0; i < claims_.size(); ++i) {
        const Claim& c = claims_[i];
        if (!in_band(c.g, c.w2)) continue;
        const bool piece_end = (c.u == 0.0 && !c.right_end) || (c.u == 1.0 && c.right_end);
        const bool both_sides = c.right_end && i + 1 < claims_.size() && claims_[i + 1].u == c.u &&
                                !claims_[i + 1].right_end;
        if (piece_end || both_sides) contact(c.u, false);
    }
}

bool finite(const HomogeneousPoint2& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.w); }

}  // namespace

std::optional<ExactCircle2> exact_circle(const Curve2& curve) {
    const auto* c = std::get_if<Circle2>(&curve.value);
    if (!c) return std::nullopt;
    const bool finite_data = std::isfinite(c->center.x) && std::isfinite(c->center.y) && std::isfinite(c->radius);
    if (!finite_data || !(c->radius > 0.0)) return std::nullopt;
    const double xx = c->x_dir.dot(c->x_dir), yy = c->y_dir.dot(c->y_dir), xy = c->x_dir.dot(c->y_dir);
    if (!(std::fabs(xx - 1.0) <= kExactAxes && std::fabs(yy - 1.0) <= kExactAxes && std::fabs(xy) <= kExactAxes))
        return std::nullopt;
    return ExactCircle2{c->center, c->radius};
}

bool circle_solvable(const BezierCurve2& piece) {
    const std::size_t q = piece.degree;
    const auto& points = piece.control_points;
    return q != 0 && q <= kMaxPieceDegree && points.size() == q + 1 && std::isfinite(piece.start) &&
           std::isfinite(piece.end) && piece.start <= piece.end &&
           std::ranges::all_of(points, [](const HomogeneousPoint2& p) { return finite(p) && p.w > 0.0; });
}

std::optional<CircleContacts2> circle_contacts(const ExactCircle2& circle, const BezierCurve2& piece,
                                               double tolerance) {
    if (!circle_solvable(piece) || !(tolerance < 0.5 * circle.radius)) return std::nullopt;
    const std::size_t q = piece.degree;
    const auto& points = piece.control_points;

    // Relative coordinates; equal weights leave a polynomial piece, W = 1.
    const bool unit_weights =
        std::ranges::all_of(points, [&](const HomogeneousPoint2& p) { return p.w == points[0].w; });
    const double r = circle.radius;
    std::array<double, kMaxPieceDegree + 1> dx{}, dy{}, w{};
    double magnitude = 0.0;
    for (std::size_t i = 0; i <= q; ++i) {
        const HomogeneousPoint2& p = points[i];
        if (unit_weights) {
            const Point2 cartesian = p.projected();
            dx[i] = (cartesian.x - circle.center.x) / r;
            dy[i] = (cartesian.y - circle.center.y) / r;
            w[i] = 1.0;
        } else {
            dx[i] = (p.x - circle.center.x * p.w) / r;
            dy[i] = (p.y - circle.center.y * p.w) / r;
            w[i] = p.w;
        }
        magnitude = std::max(magnitude, dx[i] * dx[i] + dy[i] * dy[i] + w[i] * w[i]);
    }
    if (!std::isfinite(magnitude)) return std::nullopt;

    const std::size_t n = 2 * q;
    Coefficients g{}, w2{};
    for (std::size_t i = 0; i <= q; ++i) {
        for (std::size_t j = 0; j <= q; ++j) {
            const double f = kBinomials[q][i] * kBinomials[q][j] / kBinomials[n][i + j];
            g[i + j] += f * (dx[i] * dx[j] + dy[i] * dy[j] - w[i] * w[j]);
            w2[i + j] += f * (w[i] * w[j]);
        }
    }
    if (unit_weights) w2.fill(1.0);

    // |C − c| within r·(1 ± τ) is g/W² within (1 ± τ)² − 1; the margin covers
    // the rounding of the coefficients.
    const double tau = tolerance / r;
    const double hi = 2.0 * tau + tau * tau;
    const double lo = -2.0 * tau + tau * tau;
    const double margin = 64.0 * kEpsilon * magnitude;

    CircleContacts2 out;
    Search search(n, unit_weights, hi, lo, margin, out);
    search.visit(g.data(), w2.data(), 0.0, 1.0, 0);
    search.resolve_claims();

    auto& contacts = out.contacts;
    std::ranges::stable_sort(contacts, [](const CircleContact2& l, const CircleContact2& r) { return l.t < r.t; });
    // A point found from both sides of a halving (an exact zero there, or a
    // claimed end) is one contact.
    const auto last = std::unique(contacts.begin(), contacts.end(),
                                  [](const CircleContact2& l, const CircleContact2& r) { return l.t == r.t; });
    contacts.erase(last, contacts.end());
    for (CircleContact2& c : contacts)
        c.t = c.t >= 1.0 ? piece.end : c.t <= 0.0 ? piece.start : piece.start + c.t * (piece.end - piece.start);
    return out;
}

}  // namespace tolm
