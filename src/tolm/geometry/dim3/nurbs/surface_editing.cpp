// NurbsSurface editing: knot insertion in u and v, splitting a patch in two,
// the Bezier patches of a surface and clamping. None of them moves a surface
// point. Evaluation is in surface.cpp.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "tolm/base/fault.h"
#include "tolm/geometry/dim3/nurbs/surface.h"
#include "tolm/geometry/dim3/nurbs/surface_internal.h"
#include "tolm/geometry/nurbs/basis.h"

namespace tolm {

namespace surface_detail {

bool is_clamped(const KnotVector& knots, std::size_t degree) {
    const std::size_t p = degree;
    if (knots.size() < 2 * p + 2) return false;
    const auto u = knots.values();
    return std::all_of(u.begin(), u.begin() + static_cast<std::ptrdiff_t>(p + 1),
                       [&](double k) { return k == u.front(); }) &&
           std::all_of(u.end() - static_cast<std::ptrdiff_t>(p + 1), u.end(),
                       [&](double k) { return k == u.back(); });
}

}  // namespace surface_detail

namespace {

using surface_detail::check_invariants;

// Where one insertion of x goes: k, the last index with U[k] ≤ x < U[k + 1]
// (scanning from the end; 0 when there is none), and s, the multiplicity of x.
struct KnotSlot {
    std::ptrdiff_t k = 0;
    std::ptrdiff_t s = 0;
};

KnotSlot locate(const KnotVector& knots, double x) {
    const auto u = knots.values();
    KnotSlot slot;
    for (std::size_t i = u.size() - 1; i-- > 0;) {
        if (u[i] <= x && u[i] < u[i + 1]) {
            slot.k = static_cast<std::ptrdiff_t>(i);
            break;
        }
    }
    slot.s = static_cast<std::ptrdiff_t>(knots.multiplicity(x));
    return slot;
}

// A polygon of `count` points inside a net, read (or written) with a stride:
// one row (stride 1) or one column (stride nu).
struct Strided {
    std::size_t first;
    std::size_t stride;
};

// One insertion of x into one polygon of degree p (Boehm's algorithm): reads
// `count` points of `from` and writes count + 1 points into `to`.
void insert_into_polygon(const KnotVector& knots, std::size_t degree, double x, KnotSlot slot,
                         const std::vector<HomogeneousPoint>& from, Strided in, std::size_t count,
                         std::vector<HomogeneousPoint>& to, Strided out) {
    const auto u = knots.values();
    const auto p = static_cast<std::ptrdiff_t>(degree);
    auto source = [&](std::ptrdiff_t i) -> const HomogeneousPoint& {
        return from[checked_index(from.size(), in.first + static_cast<std::size_t>(i) * in.stride)];
    };
    for (std::ptrdiff_t i = 0; i <= static_cast<std::ptrdiff_t>(count); ++i) {
        HomogeneousPoint q;
        // The first point never moves; testing i == 0 keeps a degenerate
        // domain (k < p) from reading before the polygon.
        if (i <= slot.k - p || i == 0) {
            q = source(i);
        } else if (i >= slot.k - slot.s + 1) {
            q = source(i - 1);
        } else {
            const double denominator = u[checked_index(u.size(), static_cast<std::size_t>(i + p))] -
                                       u[static_cast<std::size_t>(i)];
            const double alpha = denominator == 0.0 ? 0.0 : (x - u[static_cast<std::size_t>(i)]) / denominator;
            q = (1.0 - alpha) * source(i - 1) + alpha * source(i);
        }
        to[checked_index(to.size(), out.first + static_cast<std::size_t>(i) * out.stride)] = q;
    }
}

// Points of columns [first, last] of every row, rows in order.
std::vector<HomogeneousPoint> columns(const ControlNet& net, std::size_t first, std::size_t last) {
    std::vector<HomogeneousPoint> out;
    if (last < first) return out;
    out.reserve((last - first + 1) * net.nv);
    for (std::size_t j = 0; j < net.nv; ++j)
        for (std::size_t i = first; i <= last; ++i) out.push_back(net.point(i, j));
    return out;
}

// Points of rows [first, last], each row whole.
std::vector<HomogeneousPoint> rows(const ControlNet& net, std::size_t first, std::size_t last) {
    std::vector<HomogeneousPoint> out;
    if (last < first) return out;
    out.reserve((last - first + 1) * net.nu);
    for (std::size_t j = first; j <= last; ++j)
        for (std::size_t i = 0; i < net.nu; ++i) out.push_back(net.point(i, j));
    return out;
}

NurbsResult<KnotVector> knot_slice(const KnotVector& knots, std::size_t first, std::size_t last) {
    const auto u = knots.values();
    return KnotVector::try_new(std::vector<double>(u.begin() + static_cast<std::ptrdiff_t>(first),
                                                   u.begin() + static_cast<std::ptrdiff_t>(last + 1)));
}

// The distinct knot values in [a, b], in order.
std::vector<double> breakpoints(const KnotVector& knots, double a, double b) {
    std::vector<double> out;
    for (double k : knots.values()) {
        if (k < a || k > b) continue;
        if (out.empty() || out.back() != k) out.push_back(k);
    }
    return out;
}

// Where a surface refined to multiplicity ≥ degree at x splits in one
// direction: the control index of the iso curve at x, which both pieces
// share, and the pieces' knots (the refined knots up to the split span then
// x; p + 1 copies of x then the rest).
struct SplitKnots {
    std::vector<double> lower, upper;
    std::size_t column;  // the control index of the iso curve at x
};

SplitKnots split_knots(const KnotVector& refined, std::size_t degree, std::size_t count, double x) {
    const std::size_t k = find_knot_span(refined.values(), count - 1, degree, x);
    const auto u = refined.values();
    SplitKnots out;
    out.column = k - degree;
    out.lower.assign(u.begin(), u.begin() + static_cast<std::ptrdiff_t>(k + 1));
    out.lower.push_back(x);
    out.upper.assign(degree + 1, x);
    out.upper.insert(out.upper.end(), u.begin() + static_cast<std::ptrdiff_t>(k + 1), u.end());
    return out;
}

}  // namespace

NurbsResult<void> NurbsSurface::insert_knot_u(double x) {
    expect(control_points.nv >= 1, "a valid control net has at least one row");
    check_invariants(*this);
    const auto [lo, hi] = u_domain();
    if (std::isnan(x)) return std::unexpected(NurbsError::ParameterOutOfRange{x, lo, hi});
    x = clamp_to_domain(x, lo, hi);
    const KnotSlot slot = locate(knots_u, x);
    const std::size_t nu = control_points.nu, nv = control_points.nv;
    // A knot of full multiplicity (a clamped end, a break) takes no further
    // copy: its rows cannot grow, and the net they would make is refused.
    if (slot.s > static_cast<std::ptrdiff_t>(degree_u))
        return std::unexpected(NurbsError::ControlNetDimensionMismatch{nv * (nu + 1), nv * nu});
    std::vector<HomogeneousPoint> points(nv * (nu + 1));
    for (std::size_t j = 0; j < nv; ++j)
        insert_into_polygon(knots_u, degree_u, x, slot, control_points.points, {j * nu, 1}, nu, points,
                            {j * (nu + 1), 1});
    auto net = ControlNet::try_new(std::move(points), nu + 1, nv);
    if (!net) return std::unexpected(net.error());
    knots_u.insert(static_cast<std::size_t>(slot.k) + 1, x);
    control_points = std::move(*net);
    return {};
}

NurbsResult<void> NurbsSurface::insert_knot_v(double x) {
    expect(control_points.nu >= 1, "a valid control net has at least one column");
    check_invariants(*this);
    const auto [lo, hi] = v_domain();
    if (std::isnan(x)) return std::unexpected(NurbsError::ParameterOutOfRange{x, lo, hi});
    x = clamp_to_domain(x, lo, hi);
    const KnotSlot slot = locate(knots_v, x);
    const std::size_t nu = control_points.nu, nv = control_points.nv;
    // A knot of full multiplicity (a clamped end, a break) takes no further
    // copy: its columns cannot grow, and the net they would make is refused.
    if (slot.s > static_cast<std::ptrdiff_t>(degree_v))
        return std::unexpected(NurbsError::ControlNetDimensionMismatch{nu * (nv + 1), nu * nv});
    std::vector<HomogeneousPoint> points(nu * (nv + 1));
    for (std::size_t i = 0; i < nu; ++i)
        insert_into_polygon(knots_v, degree_v, x, slot, control_points.points, {i, nu}, nv, points, {i, nu});
    auto net = ControlNet::try_new(std::move(points), nu, nv + 1);
    if (!net) return std::unexpected(net.error());
    knots_v.insert(static_cast<std::size_t>(slot.k) + 1, x);
    control_points = std::move(*net);
    return {};
}

NurbsResult<NurbsSurface> NurbsSurface::piece_u(std::vector<HomogeneousPoint> points, double a, double b) const {
    auto net = ControlNet::try_new(std::move(points), degree_u + 1, control_points.nv);
    if (!net) return std::unexpected(net.error());
    auto knots = KnotVector::bezier(degree_u, a, b);
    if (!knots) return std::unexpected(knots.error());
    return try_new(degree_u, degree_v, std::move(*net), std::move(*knots), knots_v);
}

NurbsResult<NurbsSurface> NurbsSurface::piece_v(std::vector<HomogeneousPoint> points, double a, double b) const {
    auto net = ControlNet::try_new(std::move(points), control_points.nu, degree_v + 1);
    if (!net) return std::unexpected(net.error());
    auto knots = KnotVector::bezier(degree_v, a, b);
    if (!knots) return std::unexpected(knots.error());
    return try_new(degree_u, degree_v, std::move(*net), knots_u, std::move(*knots));
}

NurbsResult<std::pair<NurbsSurface, NurbsSurface>> NurbsSurface::split_at_u(double x) const {
    check_invariants(*this);
    const auto [lo, hi] = u_domain();
    if (std::isnan(x)) return std::unexpected(NurbsError::ParameterOutOfRange{x, lo, hi});
    if (x <= lo || x >= hi) return std::unexpected(NurbsError::DegenerateInterval{lo, x});
    const std::size_t p = degree_u;
    // A single Bezier span is what the subdivision searches split; any other
    // surface is split at its own span, as a curve is.
    const bool bezier = control_points.nu == p + 1 && knots_u == KnotVector::bezier(p, lo, hi);
    NurbsSurface refined = *this;
    while (refined.knots_u.multiplicity(x) < p) {
        if (auto inserted = refined.insert_knot_u(x); !inserted) return std::unexpected(inserted.error());
    }
    const SplitKnots split = split_knots(refined.knots_u, p, refined.control_points.nu, x);
    const ControlNet& net = refined.control_points;
    auto lower_points = columns(net, 0, split.column);
    auto upper_points = columns(net, split.column, net.nu - 1);
    NurbsResult<NurbsSurface> lower = std::unexpected(NurbsError::EmptyControlPolygon{});
    NurbsResult<NurbsSurface> upper = std::unexpected(NurbsError::EmptyControlPolygon{});
    if (bezier) {
        lower = piece_u(std::move(lower_points), lo, x);
        if (!lower) return std::unexpected(lower.error());
        upper = piece_u(std::move(upper_points), x, hi);
    } else {
        const std::size_t lower_count = split.column + 1, upper_count = net.nu - split.column;
        auto build = [&](std::vector<HomogeneousPoint> points, std::size_t count,
                         std::vector<double> knots) -> NurbsResult<NurbsSurface> {
            auto piece_net = ControlNet::try_new(std::move(points), count, net.nv);
            if (!piece_net) return std::unexpected(piece_net.error());
            auto piece_knots = KnotVector::try_new(std::move(knots));
            if (!piece_knots) return std::unexpected(piece_knots.error());
            return try_new(p, degree_v, std::move(*piece_net), std::move(*piece_knots), knots_v);
        };
        lower = build(std::move(lower_points), lower_count, split.lower);
        if (!lower) return std::unexpected(lower.error());
        upper = build(std::move(upper_points), upper_count, split.upper);
    }
    if (!upper) return std::unexpected(upper.error());
    return std::pair{std::move(*lower), std::move(*upper)};
}

NurbsResult<std::pair<NurbsSurface, NurbsSurface>> NurbsSurface::split_at_v(double x) const {
    check_invariants(*this);
    const auto [lo, hi] = v_domain();
    if (std::isnan(x)) return std::unexpected(NurbsError::ParameterOutOfRange{x, lo, hi});
    if (x <= lo || x >= hi) return std::unexpected(NurbsError::DegenerateInterval{lo, x});
    const std::size_t q = degree_v;
    const bool bezier = control_points.nv == q + 1 && knots_v == KnotVector::bezier(q, lo, hi);
    NurbsSurface refined = *this;
    while (refined.knots_v.multiplicity(x) < q) {
        if (auto inserted = refined.insert_knot_v(x); !inserted) return std::unexpected(inserted.error());
    }
    const SplitKnots split = split_knots(refined.knots_v, q, refined.control_points.nv, x);
    const ControlNet& net = refined.control_points;
    auto lower_points = rows(net, 0, split.column);
    auto upper_points = rows(net, split.column, net.nv - 1);
    NurbsResult<NurbsSurface> lower = std::unexpected(NurbsError::EmptyControlPolygon{});
    NurbsResult<NurbsSurface> upper = std::unexpected(NurbsError::EmptyControlPolygon{});
    if (bezier) {
        lower = piece_v(std::move(lower_points), lo, x);
        if (!lower) return std::unexpected(lower.error());
        upper = piece_v(std::move(upper_points), x, hi);
    } else {
        const std::size_t lower_count = split.column + 1, upper_count = net.nv - split.column;
        auto build = [&](std::vector<HomogeneousPoint> points, std::size_t count,
                         std::vector<double> knots) -> NurbsResult<NurbsSurface> {
            auto piece_net = ControlNet::try_new(std::move(points), net.nu, count);
            if (!piece_net) return std::unexpected(piece_net.error());
            auto piece_knots = KnotVector::try_new(std::move(knots));
            if (!piece_knots) return std::unexpected(piece_knots.error());
            return try_new(degree_u, q, std::move(*piece_net), knots_u, std::move(*piece_knots));
        };
        lower = build(std::move(lower_points), lower_count, split.lower);
        if (!lower) return std::unexpected(lower.error());
        upper = build(std::move(upper_points), upper_count, split.upper);
    }
    if (!upper) return std::unexpected(upper.error());
    return std::pair{std::move(*lower), std::move(*upper)};
}

std::vector<double> interior_knots(std::span<const double> knots, double a, double b) {
    std::vector<double> kept;
    for (double c : knots) {
        if (c < a || c > b) continue;
        if (!kept.empty() && kept.back() == c) continue;
        kept.push_back(c);
    }
    std::erase_if(kept, [&](double c) { return !(a < c && c < b); });
    return kept;
}

std::vector<std::size_t> bezier_patch_offsets(std::span<const double> knots, std::size_t degree,
                                              std::span<const double> breakpoints) {
    // The span from breakpoint b starts p points before the last copy of b,
    // as a curve's Bezier pieces do. Counting multiplicities from the first
    // point instead goes wrong at a knot of more than p + 1 copies (first or
    // interior), whose extra points belong to basis functions that are zero.
    std::vector<std::size_t> offsets;
    if (breakpoints.size() < 2) return offsets;
    for (std::size_t k = 0; k + 1 < breakpoints.size(); ++k) {
        const auto last = std::ranges::find(knots.rbegin(), knots.rend(), breakpoints[k]);
        const auto index = static_cast<std::size_t>(knots.rend() - last);  // last copy + 1, or 0
        expect(index > degree, "a Bezier patch starts inside the control net");
        offsets.push_back(index - 1 - degree);
    }
    return offsets;
}

NurbsResult<std::vector<NurbsSurface>> NurbsSurface::to_bezier_patches() const {
    check_invariants(*this);
    const auto [u0, u1] = u_domain();
    const auto [v0, v1] = v_domain();
    // A domain of a single value has no span to cut.
    if (u0 == u1 || v0 == v1) return std::vector<NurbsSurface>{};
    // The patches are read from the first control point on, which is the
    // corner of the first span only when both directions are clamped.
    NurbsSurface work = *this;
    if (!surface_detail::is_clamped(knots_u, degree_u) || !surface_detail::is_clamped(knots_v, degree_v)) {
        auto clamped_surface = clamped();
        if (!clamped_surface) return std::unexpected(clamped_surface.error());
        work = std::move(*clamped_surface);
    }
    for (double t : interior_knots(work.knots_u.values(), u0, u1)) {
        while (work.knots_u.multiplicity(t) < degree_u) {
            if (auto inserted = work.insert_knot_u(t); !inserted) return std::unexpected(inserted.error());
        }
    }
    for (double t : interior_knots(work.knots_v.values(), v0, v1)) {
        while (work.knots_v.multiplicity(t) < degree_v) {
            if (auto inserted = work.insert_knot_v(t); !inserted) return std::unexpected(inserted.error());
        }
    }
    const std::vector<double> bu = breakpoints(work.knots_u, u0, u1);
    const std::vector<double> bv = breakpoints(work.knots_v, v0, v1);
    const std::vector<std::size_t> ou = bezier_patch_offsets(work.knots_u.values(), degree_u, bu);
    const std::vector<std::size_t> ov = bezier_patch_offsets(work.knots_v.values(), degree_v, bv);

    std::vector<NurbsSurface> patches;
    patches.reserve(ou.size() * ov.size());
    for (std::size_t l = 0; l < ov.size(); ++l) {
        for (std::size_t k = 0; k < ou.size(); ++k) {
            std::vector<HomogeneousPoint> points;
            points.reserve((degree_u + 1) * (degree_v + 1));
            for (std::size_t r = 0; r <= degree_v; ++r)
                for (std::size_t c = 0; c <= degree_u; ++c)
                    points.push_back(work.control_points.point(ou[k] + c, ov[l] + r));
            auto net = ControlNet::try_new(std::move(points), degree_u + 1, degree_v + 1);
            if (!net) return std::unexpected(net.error());
            auto ku = KnotVector::bezier(degree_u, bu[k], bu[k + 1]);
            if (!ku) return std::unexpected(ku.error());
            auto kv = KnotVector::bezier(degree_v, bv[l], bv[l + 1]);
            if (!kv) return std::unexpected(kv.error());
            auto patch = try_new(degree_u, degree_v, std::move(*net), std::move(*ku), std::move(*kv));
            if (!patch) return std::unexpected(patch.error());
            patches.push_back(std::move(*patch));
        }
    }
    return patches;
}

namespace {

// Clamps one direction of `s` in place: inserts the domain ends up to
// multiplicity degree + 1, then drops what lies outside the domain.
NurbsResult<void> clamp_direction(NurbsSurface& s, bool along_u) {
    const std::size_t p = along_u ? s.degree_u : s.degree_v;
    const KnotVector& knots = along_u ? s.knots_u : s.knots_v;
    if (surface_detail::is_clamped(knots, p)) return {};
    const auto [a, b] = s.domain_along(along_u);
    for (double end : {a, b}) {
        while ((along_u ? s.knots_u : s.knots_v).multiplicity(end) < p + 1) {
            auto inserted = along_u ? s.insert_knot_u(end) : s.insert_knot_v(end);
            if (!inserted) return inserted;
        }
    }
    const auto u = (along_u ? s.knots_u : s.knots_v).values();
    std::size_t f = u.size(), l = u.size();
    for (std::size_t i = 0; i < u.size(); ++i) {
        if (u[i] == a && f == u.size()) f = i;
        if (u[i] == b) l = i;
    }
    if (f == u.size() || l == u.size()) return std::unexpected(NurbsError::UnsortedKnots{});
    const ControlNet& net = s.control_points;
    // Columns (rows) f … l − p − 1 stay.
    const bool any = l >= f + p + 1;
    const std::size_t kept = any ? l - p - f : 0;
    std::vector<HomogeneousPoint> points;
    if (any) points = along_u ? columns(net, f, l - p - 1) : rows(net, f, l - p - 1);
    auto new_net = along_u ? ControlNet::try_new(std::move(points), kept, net.nv)
                           : ControlNet::try_new(std::move(points), net.nu, kept);
    if (!new_net) return std::unexpected(new_net.error());
    auto new_knots = knot_slice(along_u ? s.knots_u : s.knots_v, f, l);
    if (!new_knots) return std::unexpected(new_knots.error());
    s.control_points = std::move(*new_net);
    (along_u ? s.knots_u : s.knots_v) = std::move(*new_knots);
    return {};
}

}  // namespace

NurbsResult<NurbsSurface> NurbsSurface::clamped() const {
    check_invariants(*this);
    NurbsSurface work = *this;
    if (auto u = clamp_direction(work, true); !u) return std::unexpected(u.error());
    if (auto v = clamp_direction(work, false); !v) return std::unexpected(v.error());
    return work;
}

}  // namespace tolm
