#include <algorithm>
#include <cmath>
#include <limits>
#include <iterator>
#include <numbers>
#include <optional>

#include "tolm/base/fault.h"
#include "tolm/builders/boolean/contacts/clipping.h"
#include "tolm/builders/boolean/contacts/entity_pairs.h"
#include "tolm/builders/boolean/contacts/line_spans.h"
#include "tolm/builders/imprint/support.h"
#include "tolm/geometry/dim3/box.h"
#include "tolm/geometry/dim3/frame.h"
#include "tolm/geometry/dim3/intersections/analytic/crossing_cylinders.h"
#include "tolm/geometry/dim3/intersections/analytic/cylinder_sphere.h"
#include "tolm/geometry/dim3/intersections/analytic/cylinder_sphere_poles.h"
#include "tolm/geometry/dim3/intersections/analytic/plane_cone.h"
#include "tolm/geometry/dim3/intersections/analytic/plane_torus.h"
#include "tolm/geometry/dim3/intersections/analytic/surface_surface.h"
#include "tolm/geometry/dim3/intersections/surface_surface/fitting.h"
#include "tolm/geometry/dim3/intersections/surface_surface/planar_seeds.h"
#include "tolm/geometry/dim3/intersections/surface_surface/seed_search.h"
#include "tolm/geometry/dim3/intersections/surface_surface/tracer.h"
#include "tolm/model/model.h"
#include "tolm/model/views/face.h"

namespace tolm {

namespace {

using Outcome = std::expected<BranchList, BooleanError>;

BooleanError failed(IntersectionError e) { return BooleanError::IntersectionFailed{std::move(e)}; }
BooleanError failed(NurbsError e) { return BooleanError::IntersectionFailed{IntersectionError::Nurbs{std::move(e)}}; }

bool options_valid(const IntersectionOptions& o) {
    auto positive = [](double x) { return std::isfinite(x) && x > 0.0; };
    return positive(o.distance_tolerance) && positive(o.on_surface_tolerance) && positive(o.fit_tolerance) &&
           positive(o.parameter_tolerance) && positive(o.angle_tolerance) && positive(o.min_piece_size) &&
           positive(o.min_step) && std::isfinite(o.box_margin) && o.box_margin >= 0.0 && o.max_depth != 0 &&
           o.newton_iterations != 0 && o.step_budget != 0 && std::isfinite(o.max_step) && o.max_step >= o.min_step;
}

// Sphere against sphere in closed form; NaN centres or radii give None.
std::expected<SurfaceIntersection, BooleanError> sphere_sphere(const Sphere& a, const Sphere& b,
                                                               const IntersectionOptions& o) {
    const double tol = o.distance_tolerance;
    const Point ca = a.frame.origin, cb = b.frame.origin;
    const double ra = a.radius, rb = b.radius;
    const double d = ca.distance_to(cb);
    // Record data may hold NaN centres or radii: no frame can be built on them.
    if (!std::isfinite(d) || !std::isfinite(ra) || !std::isfinite(rb)) return SurfaceIntersection::None{};
    if (d <= tol) {
        if (std::abs(ra - rb) <= tol) return SurfaceIntersection::Coincident{};
        return SurfaceIntersection::None{};
    }
    if (d > ra + rb + tol || d < std::abs(ra - rb) - tol) return SurfaceIntersection::None{};
    const Vector n = (cb - ca) / d;
    const double h = (d * d + ra * ra - rb * rb) / (2 * d);
    if (ra - std::abs(h) < -tol) return SurfaceIntersection::None{};
    const Point c = ca + h * n;
    if (ra - std::abs(h) <= tol) return SurfaceIntersection::Point{c};
    const Vector helper = std::abs(n.x) < 0.9 ? Vector{1, 0, 0} : Vector{0, 1, 0};
    const Vector x = n.cross(helper);
    auto frame = Frame::try_from_xz(c, x / x.length(), n);
    if (!frame) return SurfaceIntersection::None{};
    const Circle circle{*frame, std::sqrt(ra * ra - h * h)};
    auto branches = build_analytic_branch(circle, 2 * std::numbers::pi, SurfacePair{a, b}, o);
    if (!branches) return std::unexpected(failed(branches.error()));
    return SurfaceIntersection::Curves{std::move(*branches)};
}

// Below this sine the axes of two cylinders are parallel: over the whole
// model a tilt this small moves a line of contact by far less than the
// distance tolerance, which is a billionth of the model's size.
constexpr double kParallelAxesSine = 1e-12;

// Cylinders with parallel axes in closed form: the lines along the axes
// through the points where their cross-sections meet, two of them, or one
// where the cylinders touch side by side or one inside the other, or none.
// Tangent cylinders traced as surfaces meet nowhere transversally, and the
// general pipeline spends a long time before it gives up on them. Nothing
// (the general pipeline) for axes that are not parallel or that are one line.
std::optional<std::expected<SurfaceIntersection, IntersectionError>> parallel_cylinders(
    const Cylinder& a, const Cylinder& b, const IntersectionOptions& o) {
    const double tol = o.distance_tolerance;
    const Vector za = a.frame.z_dir, zb = b.frame.z_dir;
    if (!(za.cross(zb).length() <= kParallelAxesSine)) return std::nullopt;
    const double ra = a.radius, rb = b.radius;
    const Vector w = b.frame.origin - a.frame.origin;
    const Vector across = w - za * w.dot(za);
    const double d = across.length();
    if (!std::isfinite(d) || !std::isfinite(ra) || !std::isfinite(rb) || !(d > tol)) return std::nullopt;
    if (d > ra + rb + tol || d < std::abs(ra - rb) - tol) return SurfaceIntersection::None{};
    const SurfacePair surfaces{a, b};
    const Vector n = across / d;
    // The foot of the chord of the two cross-sections on the line of centres;
    // where they touch it is the point of contact itself.
    const double h = (d * d + ra * ra - rb * rb) / (2 * d);
    const Point foot = a.frame.origin + n * h;
    const auto line = [&](const Point& p) { return Line{Axis{p, za}, 1.0}; };
    const bool touching = std::abs(d - (ra + rb)) <= tol || std::abs(d - std::abs(ra - rb)) <= tol;
    const double half = touching ? 0.0 : std::sqrt(std::max(0.0, ra * ra - h * h));
    if (!(half > tol)) {
        auto branches = build_analytic_branch(line(foot), 1.0, surfaces, o);
        if (!branches) return std::unexpected(branches.error());
        return SurfaceIntersection::Curves{std::move(*branches)};
    }
    const Vector chord = za.cross(n);
    auto plus = build_analytic_branch(line(foot + chord * half), 1.0, surfaces, o);
    if (!plus) return std::unexpected(plus.error());
    auto minus = build_analytic_branch(line(foot - chord * half), 1.0, surfaces, o);
    if (!minus) return std::unexpected(minus.error());
    std::ranges::move(*minus, std::back_inserter(*plus));
    return SurfaceIntersection::Curves{std::move(*plus)};
}

using UvBox = std::optional<FaceUvBounds>;

// Whether the angle ranges [a0, a1] and [b0, b1] of one circle share more
// than `gap`, whole turns apart or not.
bool turns_overlap(double a0, double a1, double b0, double b1, double gap) {
    constexpr double kTurn = 2 * std::numbers::pi;
    if (a1 - a0 >= kTurn - gap || b1 - b0 >= kTurn - gap) return true;
    const double shift = kTurn * std::floor((b0 - a0) / kTurn);
    b0 -= shift;
    b1 -= shift;
    // Now a0 <= b0 < a0 + 2π: b overlaps a from inside, or wraps past a's
    // start one turn later.
    return b0 < a1 - gap || b1 - kTurn > a0 + gap;
}

// Cylinders on one axis: of two radii they never meet, and of one radius,
// faces whose ranges along the axis only touch meet along a circle of both
// their boundaries at most, which their edges' contacts give. Their NURBS
// forms were subdivided to the depth limit looking for that circle, and the
// pair refused. Faces that share a stretch of the wall are Coincident: like
// coplanar faces they share a region, which their edges lying on each
// other's wall outline. Nothing where the axes differ or a face has no
// (u, v) box: those take the general way.
std::optional<SurfaceIntersection> coaxial_cylinders(const Model& model, FaceKey first, FaceKey second,
                                                     const Cylinder& a, const Cylinder& b,
                                                     const IntersectionOptions& o) {
    const double tol = o.distance_tolerance;
    const Vector za = a.frame.z_dir, zb = b.frame.z_dir;
    if (!(za.cross(zb).length() <= o.angle_tolerance)) return std::nullopt;
    const Vector apart = b.frame.origin - a.frame.origin;
    if (!((apart - za * apart.dot(za)).length() <= tol)) return std::nullopt;
    if (std::abs(a.radius - b.radius) > tol) return SurfaceIntersection::None{};
    const UvBox first_box = face_uv_bounds(Face{&model, first, false});
    const UvBox second_box = face_uv_bounds(Face{&model, second, false});
    if (!first_box || !second_box) return std::nullopt;
    // Both ranges along a's axis.
    const double shift = apart.dot(za), turn = zb.dot(za);
    const double a_lo = (*first_box)[2], a_hi = (*first_box)[3];
    const double b0 = shift + turn * (*second_box)[2], b1 = shift + turn * (*second_box)[3];
    const double overlap = std::min(a_hi, std::max(b0, b1)) - std::max(a_lo, std::min(b0, b1));
    if (!std::isfinite(overlap)) return std::nullopt;
    if (overlap <= tol) return SurfaceIntersection::None{};
    // Both angle ranges round a's axis: b's angle u lies at phi + u in a's
    // frame, or at phi - u where b's axis runs the other way.
    const double phi = std::atan2(b.frame.x_dir.dot(a.frame.y_dir), b.frame.x_dir.dot(a.frame.x_dir));
    const double u0 = (*second_box)[0], u1 = (*second_box)[1];
    const double b_from = turn > 0.0 ? phi + u0 : phi - u1, b_to = turn > 0.0 ? phi + u1 : phi - u0;
    const double gap = tol / a.radius;
    if (!std::isfinite(b_from) || !std::isfinite(b_to) || !std::isfinite(gap)) return std::nullopt;
    if (!turns_overlap((*first_box)[0], (*first_box)[1], b_from, b_to, gap)) return SurfaceIntersection::None{};
    return SurfaceIntersection::Coincident{};
}

UvBox widened_bounds(const Face& face) {
    auto b = face_uv_bounds(face);
    if (!b) return b;
    auto& [u0, u1, v0, v1] = *b;
    const double du = 0.01 * (u1 - u0), dv = 0.01 * (v1 - v0);
    u0 -= du;
    u1 += du;
    v0 -= dv;
    v1 += dv;
    return b;
}

bool has_line_branch(const SurfaceIntersection& answer) {
    const auto* curves = std::get_if<SurfaceIntersection::Curves>(&answer.value);
    return curves && std::any_of(curves->branches.begin(), curves->branches.end(),
                                 [](const AnalyticBranch& b) { return b.curve.curve.is<Line>(); });
}

// Bounds closed-form line branches to the faces' widened (u, v) boxes; false
// when the answer must go to the general pipeline instead. An answer without
// a line branch comes back as it was, whatever the boxes.
bool bound_lines(SurfaceIntersection& answer, const UvBox& box1, const UvBox& box2, double ptol) {
    auto* curves = std::get_if<SurfaceIntersection::Curves>(&answer.value);
    if (!curves) return true;
    const bool has_line = has_line_branch(answer);
    if (!box1 || !box2) return !has_line;
    std::vector<AnalyticBranch> kept;
    const double inf = std::numeric_limits<double>::infinity();
    for (AnalyticBranch& branch : curves->branches) {
        if (!branch.curve.curve.is<Line>()) {
            kept.push_back(std::move(branch));
            continue;
        }
        double lo = -inf, hi = inf;
        const TrimmedCurve2* pcs[2] = {&branch.pcurve1, &branch.pcurve2};
        const FaceUvBounds* boxes[2] = {&*box1, &*box2};
        for (int i = 0; i < 2; ++i) {
            const Point2 p0 = pcs[i]->point_at_fraction(0.0), p1 = pcs[i]->point_at_fraction(1.0);
            const double starts[2] = {p0.x, p0.y}, moves[2] = {p1.x - p0.x, p1.y - p0.y};
            const double lows[2] = {(*boxes[i])[0], (*boxes[i])[2]}, highs[2] = {(*boxes[i])[1], (*boxes[i])[3]};
            for (int k = 0; k < 2; ++k) {
                if (!(std::abs(moves[k]) > ptol)) continue;
                const double fa = (lows[k] - starts[k]) / moves[k], fb = (highs[k] - starts[k]) / moves[k];
                const double a = std::min(fa, fb), b = std::max(fa, fb);
                if (!std::isnan(a)) lo = std::max(lo, a);
                if (!std::isnan(b)) hi = std::min(hi, b);
            }
        }
        if (!std::isfinite(lo) || !std::isfinite(hi)) return false;
        if (hi - lo <= ptol) continue;
        const Interval i = branch.curve.interval;
        branch.curve.interval = {i.start + lo * (i.end - i.start), i.start + hi * (i.end - i.start)};
        branch.pcurve1 = uv_segment(branch.pcurve1.point_at_fraction(lo), branch.pcurve1.point_at_fraction(hi));
        branch.pcurve2 = uv_segment(branch.pcurve2.point_at_fraction(lo), branch.pcurve2.point_at_fraction(hi));
        kept.push_back(std::move(branch));
    }
    curves->branches = std::move(kept);
    return true;
}

bool weights_valid(const NurbsSurface& s) {
    return std::all_of(s.control_points.points.begin(), s.control_points.points.end(),
                       [](const HomogeneousPoint& h) { return std::isfinite(h.w) && h.w > 0.0; });
}

std::optional<OrientedBox> net_box(const NurbsSurface& s) {
    std::vector<Point> points;
    for (const auto& h : s.control_points.points) points.push_back(h.projected());
    return OrientedBox::from_points(points);
}

bool nets_coincide(const NurbsSurface& a, const NurbsSurface& b, double tol) {
    if (a.degree_u != b.degree_u || a.degree_v != b.degree_v) return false;
    if (a.knots_u.as_vector() != b.knots_u.as_vector() || a.knots_v.as_vector() != b.knots_v.as_vector()) return false;
    if (a.control_points.points.size() != b.control_points.points.size()) return false;
    for (std::size_t k = 0; k < a.control_points.points.size(); ++k) {
        const auto& p = a.control_points.points[k];
        const auto& q = b.control_points.points[k];
        const double d = std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) + (p.z - q.z) * (p.z - q.z) +
                                   (p.w - q.w) * (p.w - q.w));
        if (!(d <= tol * std::max({1.0, std::abs(p.w), std::abs(q.w)}))) return false;
    }
    return true;
}

bool seed_covered(const std::vector<BranchListEntry>& entries, const Point& seed, double fit_tol) {
    for (const BranchListEntry& entry : entries) {
        const auto* branch = entry.get_if<IntersectionBranch>();
        if (!branch) continue;
        const Curve& c = branch->curve.curve;
        const Interval i = branch->curve.interval;
        double t = nearest_turn(c, c.parameter_of(seed), (i.start + i.end) / 2);
        if (i.end == i.start) t = i.start;
        if (c.point_at(t).distance_to(seed) <= fit_tol) return true;
    }
    return false;
}

void add_point_item(std::vector<BranchListEntry>& entries, const TracePoint& seed, double tol) {
    for (const BranchListEntry& e : entries)
        if (const auto* p = e.get_if<IntersectionPoint>(); p && p->point.distance_to(seed.point) <= tol) return;
    entries.push_back(IntersectionPoint{seed.point, {seed.u1, seed.v1}, {seed.u2, seed.v2}, seed.residual, 2});
}

Outcome general_pipeline(const Model& model, PairNurbsCache& cache, FaceKey first, FaceKey second,
                         const IntersectionOptions& o) {
    auto f1 = face_patches_cached(cache, model, first, o.distance_tolerance);
    if (!f1) return std::unexpected(f1.error());
    auto f2 = face_patches_cached(cache, model, second, o.distance_tolerance);
    if (!f2) return std::unexpected(f2.error());
    const NurbsSurface& n1 = (*f1)->nurbs;
    const NurbsSurface& n2 = (*f2)->nurbs;
    BranchList out;
    IssueList issues;
    if (!weights_valid(n1) || !weights_valid(n2)) {
        out.issues = IssueList{IntersectionIssue::InvalidWeight};
        return out;
    }
    if (!OrientedBox::intersects(net_box(n1), net_box(n2), o.box_margin)) return out;
    auto p1 = n1.to_bezier_patches();
    if (!p1) return std::unexpected(failed(p1.error()));
    auto p2 = n2.to_bezier_patches();
    if (!p2) return std::unexpected(failed(p2.error()));
    bool any = false;
    for (const NurbsSurface& a : *p1) {
        const auto box_a = net_box(a);
        for (const NurbsSurface& b : *p2)
            if (OrientedBox::intersects(box_a, net_box(b), o.box_margin)) {
                any = true;
                break;
            }
        if (any) break;
    }
    if (!any) return out;
    if (nets_coincide(n1, n2, o.distance_tolerance)) {
        const auto [ua, ub] = n1.u_domain();
        const auto [va, vb] = n1.v_domain();
        const auto [uc, ud] = n2.u_domain();
        const auto [vc, vd] = n2.v_domain();
        out.entries.push_back(IntersectionRegion{{ua, ub, va, vb}, {uc, ud, vc, vd}});
        out.issues = IssueList{IntersectionIssue::CoincidentRegion};
        return out;
    }
    auto planar = intersect_planar_nurbs_surfaces(n1, n2, o);
    if (!planar) return std::unexpected(failed(planar.error()));
    SeedSearchResult stage;
    if (*planar) {
        stage = std::move(**planar);
    } else {
        auto general = intersect_nurbs_surfaces(n1, n2, o);
        if (!general) return std::unexpected(failed(general.error()));
        stage = std::move(*general);
    }
    for (IntersectionIssue issue : stage.issues) push_issue(issues, issue);
    for (IntersectionBranch& branch : stage.branches)
        if (!branch_duplicates_existing(out.entries, branch.points, o.distance_tolerance) &&
            !loop_repeats_existing(out.entries, branch, o.distance_tolerance))
            out.entries.push_back(std::move(branch));
    // A search that ran out of work is incomplete.
    if (std::find(stage.issues.begin(), stage.issues.end(), IntersectionIssue::WorkLimit) != stage.issues.end())
        push_issue(issues, IntersectionIssue::UnresolvedPair);
    const Surface& s1 = (*f1)->surface;
    const Surface& s2 = (*f2)->surface;
    for (const TracePoint& seed : stage.seeds) {
        if (seed_covered(out.entries, seed.point, o.fit_tolerance)) continue;
        auto trace = trace_branch_from_seed(n1, n2, seed, o);
        if (!trace) {
            add_point_item(out.entries, seed, o.distance_tolerance);
            push_issue(issues, IntersectionIssue::UnresolvedPair);
            continue;
        }
        for (IntersectionIssue issue : trace->issues) push_issue(issues, issue);
        if (trace->points.size() < 2) {
            add_point_item(out.entries, seed, o.distance_tolerance);
            continue;
        }
        auto fitted = fit_traced_branch(s1, s2, trace->points, trace->closed, o);
        if (!fitted) return std::unexpected(failed(fitted.error()));
        IntersectionBranch branch = std::move(*fitted);
        if (!branch.accepted) {
            IntersectionOptions working = o;
            branch = trace_and_fit_with_retries(s1, s2, n1, n2, seed, std::move(branch), working);
        }
        // Every section edge made from the branch carries its curves: they
        // are held to the distance tolerance, not to the fit tolerance.
        refine_fitted_branch(s1, s2, branch, o);
        if (!branch.accepted) push_issue(issues, IntersectionIssue::SampleOffSurface);
        if (!branch_duplicates_existing(out.entries, branch.points, o.distance_tolerance) &&
            !loop_repeats_existing(out.entries, branch, o.distance_tolerance))
            out.entries.push_back(std::move(branch));
    }
    out.issues = issues_if_any(std::move(issues));
    return out;
}

// Points on the loop of a sphere poking through a cylinder's side: enough
// for the fit of a smooth quartic loop to reach the distance tolerance.
constexpr std::size_t kCylinderSphereLoopPoints = 257;

// The loop of a sphere poking through a cylinder's side, fitted through
// points placed on it in closed form. The tracer misses the loop when it is
// small (a sphere a ten-millionth of its size into the side), and the pair
// was refused. Nothing for any other pair or where the fit is not accepted:
// the general way takes those.
std::optional<IntersectionBranch> cylinder_sphere_branch(const Surface& s1, const Surface& s2,
                                                         const IntersectionOptions& o) {
    const Cylinder* cylinder = s1.get_if<Cylinder>();
    const Sphere* sphere = s2.get_if<Sphere>();
    const bool swapped = cylinder == nullptr;
    if (swapped) {
        cylinder = s2.get_if<Cylinder>();
        sphere = s1.get_if<Sphere>();
    }
    if (cylinder == nullptr || sphere == nullptr) return std::nullopt;
    auto points = cylinder_sphere_loop(*cylinder, *sphere, swapped, kCylinderSphereLoopPoints);
    if (!points) return std::nullopt;
    // A loop this small lies within the fit tolerance of a circle, which
    // would stand in for it: it is a quartic, fitted as a NURBS curve.
    IntersectionOptions exact = o;
    exact.recognise_analytic = false;
    auto fitted = fit_traced_branch(s1, s2, std::move(*points), true, exact);
    if (!fitted) return std::nullopt;
    refine_fitted_branch(s1, s2, *fitted, exact);
    if (!fitted->accepted) return std::nullopt;
    return std::move(*fitted);
}

// Points on each loop of a cylinder through a sphere that meets a pole.
constexpr std::size_t kCylinderSpherePoleLoopPoints = 257;

// The loops of a cylinder running through a sphere where one meets a pole
// of the sphere, fitted through points placed on them in closed form: the
// one through a pole from the pole round to it. Traced, such a loop was
// fitted as one closed sphere pcurve across the pole's jump in u, which no
// fit follows, and the pair was refused. Nothing for any other pair or
// where a fit is not accepted.
std::optional<std::vector<IntersectionBranch>> cylinder_sphere_pole_branches(const Surface& s1, const Surface& s2,
                                                                             const IntersectionOptions& o) {
    const bool swapped = !s1.is<Cylinder>();
    const Cylinder* cylinder = swapped ? s2.get_if<Cylinder>() : s1.get_if<Cylinder>();
    const Sphere* sphere = swapped ? s1.get_if<Sphere>() : s2.get_if<Sphere>();
    if (cylinder == nullptr || sphere == nullptr) return std::nullopt;
    auto loops = cylinder_sphere_pole_loops(*cylinder, *sphere, swapped, kCylinderSpherePoleLoopPoints,
                                            o.distance_tolerance);
    if (!loops) return std::nullopt;
    // Quartic loops, which a circle within the fit tolerance would stand in for.
    IntersectionOptions exact = o;
    exact.recognise_analytic = false;
    std::vector<IntersectionBranch> out;
    for (CylinderSphereLoop& loop : *loops) {
        auto fitted = fit_traced_branch(s1, s2, std::move(loop.points), loop.closed, exact);
        if (!fitted) return std::nullopt;
        refine_fitted_branch(s1, s2, *fitted, exact);
        if (!fitted->accepted) return std::nullopt;
        out.push_back(std::move(*fitted));
    }
    return out;
}

}  // namespace

std::expected<EntityPairContacts, BooleanError> intersect_face_surfaces(const Model& model,
                                                                        PairNurbsCache& nurbs_cache,
                                                                        PairPolygonCache& polygon_cache,
                                                                        FaceKey first, FaceKey second,
                                                                        const BooleanSettings& settings) {
    if (!model.faces().contains(first) || !model.faces().contains(second)) fault("face should be in the model");
    const IntersectionOptions& o = settings.intersection;
    if (!options_valid(o)) return std::unexpected(failed(IntersectionError::InvalidOptions{}));
    const Surface& s1 = model.faces().get(first)->surface;
    const Surface& s2 = model.faces().get(second)->surface;

    std::optional<SurfaceIntersection> answer;
    {
        std::expected<SurfaceIntersection, IntersectionError> solved = SurfaceIntersection::None{};
        bool closed = true;
        if (const Plane* p = s1.get_if<Plane>(); p && s2.is<Sphere>())
            solved = intersect_plane_sphere(*p, *s2.get_if<Sphere>(), false, o);
        else if (const Plane* q = s2.get_if<Plane>(); q && s1.is<Sphere>())
            solved = intersect_plane_sphere(*q, *s1.get_if<Sphere>(), true, o);
        else if (s1.is<Plane>() && s2.is<Cylinder>())
            solved = intersect_plane_cylinder(*s1.get_if<Plane>(), *s2.get_if<Cylinder>(), false, o);
        else if (s2.is<Plane>() && s1.is<Cylinder>())
            solved = intersect_plane_cylinder(*s2.get_if<Plane>(), *s1.get_if<Cylinder>(), true, o);
        else if (const Plane* p1 = s1.get_if<Plane>(), *p2 = s2.get_if<Plane>();
                 (p1 && s2.is<Cone>()) || (p2 && s1.is<Cone>())) {
            auto circle = p1 ? intersect_plane_cone_square(*p1, *s2.get_if<Cone>(), false, o)
                             : intersect_plane_cone_square(*p2, *s1.get_if<Cone>(), true, o);
            if (circle)
                solved = std::move(*circle);
            else
                closed = false;
        } else if (s1.is<Plane>() && s2.is<Torus>()) {
            if (auto cut = intersect_plane_torus(*s1.get_if<Plane>(), *s2.get_if<Torus>(), false, o))
                solved = std::move(*cut);
            else
                closed = false;
        } else if (s2.is<Plane>() && s1.is<Torus>()) {
            if (auto cut = intersect_plane_torus(*s2.get_if<Plane>(), *s1.get_if<Torus>(), true, o))
                solved = std::move(*cut);
            else
                closed = false;
        } else if (const Cylinder* c1 = s1.get_if<Cylinder>(), *c2 = s2.get_if<Cylinder>(); c1 && c2) {
            if (auto coaxial = coaxial_cylinders(model, first, second, *c1, *c2, o)) {
                // The shared stretch of wall is found as coplanar faces' is:
                // the pair reports a region, and the edges of each face lying
                // on the other's wall bound it.
                if (std::holds_alternative<SurfaceIntersection::Coincident>(coaxial->value))
                    return EntityPairContacts::from_contacts({FoundContact::Region{}});
                solved = std::move(*coaxial);
            } else if (auto lines = parallel_cylinders(*c1, *c2, o)) {
                solved = std::move(*lines);
            } else if (auto ellipses = intersect_crossing_cylinders(*c1, *c2, o)) {
                solved = std::move(*ellipses);
            } else {
                closed = false;
            }
        } else if (const Cylinder* c = s1.get_if<Cylinder>(); c && s2.is<Sphere>()) {
            if (auto touch = intersect_cylinder_sphere(*c, *s2.get_if<Sphere>(), false, o))
                solved = std::move(*touch);
            else
                closed = false;
        } else if (const Cylinder* c = s2.get_if<Cylinder>(); c && s1.is<Sphere>()) {
            if (auto touch = intersect_cylinder_sphere(*c, *s1.get_if<Sphere>(), true, o))
                solved = std::move(*touch);
            else
                closed = false;
        } else if (s1.is<Sphere>() && s2.is<Sphere>()) {
            auto spheres = sphere_sphere(*s1.get_if<Sphere>(), *s2.get_if<Sphere>(), o);
            if (!spheres) return std::unexpected(spheres.error());
            solved = std::move(*spheres);
        } else
            closed = false;
        if (!solved) return std::unexpected(failed(solved.error()));
        if (closed) answer = std::move(*solved);
    }
    BranchList outcome;
    bool general = !answer;
    if (general) {
        if (auto loop = cylinder_sphere_branch(s1, s2, o)) {
            outcome.entries.push_back(std::move(*loop));
            general = false;
        } else if (auto loops = cylinder_sphere_pole_branches(s1, s2, o)) {
            for (IntersectionBranch& branch : *loops) outcome.entries.push_back(std::move(branch));
            general = false;
        }
    }
    if (answer) {
        // Only line branches are bounded by the faces' (u, v) boxes, and a box
        // walks its face's loops: a plate with many holes is not walked for a
        // pin's circle.
        UvBox b1, b2;
        if (has_line_branch(*answer)) {
            b1 = widened_bounds(Face{&model, first, false});
            b2 = widened_bounds(Face{&model, second, false});
        }
        if (!model.faces().contains(first) || !model.faces().contains(second)) fault("face key should be in map");
        general = !bound_lines(*answer, b1, b2, o.parameter_tolerance);
        if (!general) outcome = sample_analytic_branch(std::move(*answer), s1, s2, o.distance_tolerance, o.fit_tolerance);
    }
    if (general) {
        auto traced = general_pipeline(model, nurbs_cache, first, second, o);
        if (!traced) return std::unexpected(traced.error());
        outcome = std::move(*traced);
    }

    EntityPairContacts out;
    if (outcome.entries.empty() && !outcome.issues) return out;
    auto poly1 = face_polygon_cached(polygon_cache, model, first, o.parameter_tolerance);
    if (!poly1) return std::unexpected(poly1.error());
    auto poly2 = face_polygon_cached(polygon_cache, model, second, o.parameter_tolerance);
    if (!poly2) return std::unexpected(poly2.error());
    if (outcome.issues)
        for (IntersectionIssue issue : *outcome.issues) push_issue(out.issues, issue);
    for (BranchListEntry& entry : outcome.entries) {
        if (const auto* p = entry.get_if<IntersectionPoint>()) {
            if (uv_point_is_inside_cached(polygon_cache, first, *poly1, p->uv1) &&
                uv_point_is_inside_cached(polygon_cache, second, *poly2, p->uv2))
                out.contacts.push_back(FoundContact::Point{p->point, 0});
        } else if (auto* b = std::get_if<IntersectionBranch>(&entry.value)) {
            if (!b->accepted) ++out.unaccepted_branches;
            const std::uint8_t flag = b->marker == 1 ? 1 : 0;
            out.curves.push_back(PendingCurve::Branch{std::move(*b), flag});
        } else {
            ++out.coincidences;
        }
    }
    return out;
}

}  // namespace tolm
