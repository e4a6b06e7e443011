// The search of a general NURBS surface against a flat one: the flatness test,
// the patch visits (from an explicit stack, depth first, so that deep splits
// stay off the call stack), the seeds of a side lying in the plane, the
// monotone crossing search on the patch sides and the seeds from the flat
// surface's own boundary. Contact branches are tangent_branches.cpp.
#include "tolm/geometry/dim3/intersections/surface_surface/planar_seeds.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "tolm/base/fault.h"
#include "tolm/geometry/dim3/intersections/curve_surface.h"
#include "tolm/geometry/dim3/intersections/predicates.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/geometry/dim3/surface_nurbs.h"

namespace tolm {
namespace {

// The four sides of a patch net in the order every step visits them: the
// rows v = v_min and v = v_max, then the columns u = u_min and u = u_max.
struct NetSide {
    bool along_u;
    bool high;
};
constexpr NetSide kNetSides[4] = {{true, false}, {true, true}, {false, false}, {false, true}};

IntersectionError as_intersection_error(NurbsError error) { return IntersectionError::Nurbs{std::move(error)}; }

// The seed of a flat-surface parameter pair and a general-surface one, in
// surface order; its point is the midpoint of the two surface points.
IntersectionSeed planar_seed(const PlanarPatchSearch& search, Point2 on_planar, Point2 on_general) {
    const Point planar_point = search.planar->point_at(on_planar.x, on_planar.y);
    const Point general_point = search.general->point_at(on_general.x, on_general.y);
    const bool pf = search.planar_first;
    const Point2 uv1 = pf ? on_planar : on_general;
    const Point2 uv2 = pf ? on_general : on_planar;
    const Point& p1 = pf ? planar_point : general_point;
    const Point& p2 = pf ? general_point : planar_point;
    return {uv1.x, uv1.y, uv2.x, uv2.y, to_point((p1.to_vector() + p2.to_vector()) / 2.0), p1.distance_to(p2)};
}

bool within_domain(double x, std::pair<double, double> domain, double slack) {
    const double lo = std::min(domain.first, domain.second) - slack;
    const double hi = std::max(domain.first, domain.second) + slack;
    return x >= lo && x <= hi;  // NaN is outside
}

// Turns the patch parameters into a seed on `made`: the patch point projected
// onto the flat surface must land inside its domain (with the parameter
// tolerance as slack) and within the on-surface tolerance, else it is a miss;
// a seed whose point repeats one already made is dropped without counting.
void make_planar_seed(const PlanarPatchSearch& search, const NurbsSurface& patch, Point2 uv, PatchSeeds& made) {
    const IntersectionOptions& o = search.options;
    const Point q = patch.point_at(uv.x, uv.y);
    const Point2 sr = search.planar->parameters_of(q);
    if (!within_domain(sr.x, search.planar->u_domain(), o.parameter_tolerance) ||
        !within_domain(sr.y, search.planar->v_domain(), o.parameter_tolerance)) {
        ++made.misses;
        return;
    }
    if (!(search.planar->point_at(sr.x, sr.y).distance_to(q) <= o.on_surface_tolerance)) {
        ++made.misses;
        // Off the plane itself, not merely beyond the flat surface's edge.
        if (!(std::fabs((q - search.plane_origin).dot(search.plane_normal)) <= o.on_surface_tolerance))
            ++made.off_surface;
        return;
    }
    const IntersectionSeed seed = planar_seed(search, sr, uv);
    const bool repeated = std::ranges::any_of(made.seeds, [&](const IntersectionSeed& s) {
        return s.point.distance_to(seed.point) <= o.distance_tolerance;
    });
    if (!repeated) made.seeds.push_back(seed);
}

// A contact branch whose curve's control polygon is no longer than the
// distance tolerance: the curve cannot be longer.
bool contact_is_a_point(const IntersectionBranch& branch, double tolerance) {
    const NurbsCurve* curve = branch.curve.curve.get_if<NurbsCurve>();
    if (curve == nullptr || branch.points.empty()) return false;
    double length = 0.0;
    for (std::size_t k = 1; k < curve->control_points.size(); ++k)
        length += curve->control_points[k].projected().distance_to(curve->control_points[k - 1].projected());
    return length <= tolerance;
}

std::size_t candidates(const PatchSeeds& made) { return made.seeds.size() + made.misses; }

bool all_within(std::span<const double> values, double t) {
    return std::ranges::all_of(values, [t](double c) { return std::fabs(c) <= t; });
}

// Every value beyond t on one side (an empty list is on neither).
bool all_beyond(std::span<const double> values, double t) {
    if (values.empty()) return false;
    return std::ranges::all_of(values, [t](double c) { return c > t; }) ||
           std::ranges::all_of(values, [t](double c) { return c < -t; });
}

// All ≥ 0 with one above t, or all ≤ 0 with one below −t; an empty list fails.
bool monotone(std::span<const double> values, double t) {
    if (values.empty()) return false;
    const bool rising = std::ranges::all_of(values, [](double x) { return x >= 0.0; }) &&
                        std::ranges::any_of(values, [t](double x) { return x > t; });
    const bool falling = std::ranges::all_of(values, [](double x) { return x <= 0.0; }) &&
                         std::ranges::any_of(values, [t](double x) { return x < -t; });
    return rising || falling;
}

std::vector<double> collect_differences(std::optional<double> (*next)(ControlDifferences&), ControlDifferences walk) {
    std::vector<double> out;
    while (auto d = next(walk)) out.push_back(*d);
    return out;
}

// A NaN is on neither side of another value.
bool same_sign(double a, double b) { return !std::isnan(a) && !std::isnan(b) && (a < 0.0) == (b < 0.0); }

std::uint64_t bisection_steps(std::uint64_t iterations) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    return iterations > kMax / 4 ? kMax : 4 * iterations;
}

// Where the signed plane distance changes sign along one side of the patch:
// at an end within the on-surface tolerance, else by bisection of an
// interval whose ends lie on opposite sides.
std::optional<Point2> side_crossing(const PlanarPatchSearch& search, const NurbsSurface& patch, NetSide side) {
    const IntersectionOptions& o = search.options;
    const auto distance = [&](double x) {
        const Point2 uv = patch.side_parameters(side.along_u, side.high, x);
        return (patch.point_at(uv.x, uv.y) - search.plane_origin).dot(search.plane_normal);
    };
    const auto at = [&](double x) { return patch.side_parameters(side.along_u, side.high, x); };
    auto [a, b] = patch.domain_along(side.along_u);
    double fa = distance(a);
    if (std::fabs(fa) <= o.on_surface_tolerance) return at(a);
    const double fb = distance(b);
    if (std::fabs(fb) <= o.on_surface_tolerance) return at(b);
    const std::uint64_t steps = bisection_steps(o.newton_iterations);
    if (same_sign(fa, fb) || steps == 0) return std::nullopt;
    // The distance is judged in model units: a parameter step says nothing
    // of how far a large surface's point still lies from the plane. Past the
    // last step that shrinks the interval, the middle is the best there is.
    for (std::uint64_t k = 0; k < steps; ++k) {
        const double m = (a + b) / 2.0;
        const double fm = distance(m);
        if (std::fabs(fm) <= o.on_surface_tolerance || !(m > a && m < b)) return at(m);
        if (!same_sign(fm, fa)) {
            b = m;
        } else {
            a = m;
            fa = fm;
        }
    }
    return std::nullopt;
}

bool on_side(NetSide side, std::size_t i, std::size_t j, std::size_t nu, std::size_t nv) {
    if (side.along_u) return j == (side.high ? nv - 1 : 0);
    return i == (side.high ? nu - 1 : 0);
}

// A side whose control points all lie within t of its first: a pole or
// another side collapsed to a point.
bool side_collapsed(const NurbsSurface& patch, NetSide side, double t) {
    const auto& net = patch.control_points.points;
    const std::size_t nu = patch.control_points.nu, nv = patch.control_points.nv;
    std::optional<Point> first;
    for (std::size_t j = 0; j < nv; ++j)
        for (std::size_t i = 0; i < nu; ++i) {
            if (!on_side(side, i, j, nu, nv)) continue;
            const Point p = net[checked_index(net.size(), j * nu + i)].projected();
            if (!first) first = p;
            else if (!(p.distance_to(*first) <= t)) return false;
        }
    return first.has_value();
}

// Seeds of a side lying in the plane while the rest of the patch leaves it
// to one side: the side's two ends, from the first side whose ends give
// exactly two candidates. A side collapsed to a point in the plane (a pole
// on it) is a point of the intersection: its nodes take no part in the
// one-side test of the others, and on its own, with the rest of the patch
// to one side, it is a point contact and its one seed.
std::optional<PatchSeeds> side_in_plane_seeds(const PlanarPatchSearch& search, const NurbsSurface& patch,
                                              std::span<const double> weighted) {
    const double t = search.options.distance_tolerance;
    const std::size_t nu = patch.control_points.nu, nv = patch.control_points.nv;
    std::array<bool, 4> in_plane{}, point_side{};
    bool any_point_side = false;
    for (std::size_t k = 0; k < 4; ++k) {
        const NetSide side = kNetSides[k];
        in_plane[k] = all_within(side_control_values(side.along_u, side.high, patch, weighted), t);
        point_side[k] = in_plane[k] && side_collapsed(patch, side, t);
        any_point_side = any_point_side || point_side[k];
    }
    for (std::size_t k = 0; k < 4; ++k) {
        const NetSide side = kNetSides[k];
        if (!in_plane[k]) continue;
        std::vector<double> off;
        if (!any_point_side) {
            off = off_side_control_values(side.along_u, side.high, patch, weighted);
        } else {
            for (std::size_t j = 0; j < nv; ++j)
                for (std::size_t i = 0; i < nu; ++i) {
                    bool skip = on_side(side, i, j, nu, nv);
                    for (std::size_t q = 0; q < 4 && !skip; ++q)
                        skip = point_side[q] && on_side(kNetSides[q], i, j, nu, nv);
                    if (!skip) off.push_back(weighted[checked_index(weighted.size(), j * nu + i)]);
                }
        }
        if (!all_beyond(off, t)) continue;
        const auto [a, b] = patch.domain_along(side.along_u);
        PatchSeeds made;
        make_planar_seed(search, patch, patch.side_parameters(side.along_u, side.high, a), made);
        make_planar_seed(search, patch, patch.side_parameters(side.along_u, side.high, b), made);
        if (candidates(made) == 2 || (point_side[k] && candidates(made) == 1)) return made;
    }
    return std::nullopt;
}

// One patch visit; the quarters split from it go on `pending` last-first, so
// that popping visits them in quadrant order.
struct PendingPatch {
    NurbsSurface patch;
    std::uint64_t depth = 0;
};

std::expected<void, IntersectionError> visit_patch(PlanarPatchSearch& search, const PendingPatch& pending_patch,
                                                   std::vector<PendingPatch>& pending) {
    if (search.budget == 0) {
        search.note_issue(IntersectionIssue::WorkLimit);
        return {};
    }
    --search.budget;
    const IntersectionOptions& o = search.options;
    const NurbsSurface& patch = pending_patch.patch;
    const auto& net = patch.control_points.points;

    std::optional<OrientedBox> box = OrientedBox::from_homogeneous_points(net);
    if (box)
        for (double& side : box->side_lengths) side += 2.0 * std::max(o.box_margin, 0.0);
    if (!OrientedBox::intersects(box, search.plane_box, o.box_margin)) return {};

    std::vector<double> signed_distances(net.size());
    double lowest = std::numeric_limits<double>::infinity();
    double highest = -std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < net.size(); ++k) {
        const double d = (net[k].projected() - search.plane_origin).dot(search.plane_normal);
        signed_distances[k] = d;
        if (d < lowest) lowest = d;  // NaN never counts
        if (d > highest) highest = d;
    }
    const double t = o.distance_tolerance;
    if (lowest > t || highest < -t) return {};
    if (lowest >= -t && highest <= t) {
        search.note_issue(IntersectionIssue::CoincidentRegion);
        return {};
    }
    // The coefficients of the numerator of the patch's rational distance.
    std::vector<double> weighted(net.size());
    for (std::size_t k = 0; k < net.size(); ++k) weighted[k] = net[k].w * signed_distances[k];

    if (auto crossing = monotone_crossing_seeds(search, patch, weighted, side_in_plane_seeds(search, patch, weighted))) {
        // Both crossings of the branch lie outside the flat surface: its own
        // boundary crosses the patch instead.
        // A crossing found but still off the flat surface is a seed lost.
        if (crossing->off_surface != 0) search.note_issue(IntersectionIssue::SampleOffSurface);
        if (crossing->seeds.empty() && crossing->misses != 0) return planar_boundary_seeds(search, patch);
        search.found.seeds.insert(search.found.seeds.end(), crossing->seeds.begin(), crossing->seeds.end());
        // One crossing on the flat surface and one off it: the branch leaves
        // the flat surface inside the patch, and may come back to it there
        // in a second arc that crosses no side of the patch on it. Its own
        // boundary's crossings seed that arc; those on the first arc are
        // covered by its trace.
        if (crossing->misses != 0) return planar_boundary_seeds(search, patch);
        return {};
    }
    if (lowest >= -t || highest <= t) {
        auto branches = tangent_boundary_branches(search, patch, weighted, signed_distances);
        if (!branches) return std::unexpected(as_intersection_error(std::move(branches.error())));
        if (!branches->empty()) {
            for (IntersectionBranch& b : *branches) {
                // A side collapsed onto the plane (a pole resting on it) is a
                // point contact: one seed, which the final deduplication
                // keeps once for all the patches meeting there.
                if (contact_is_a_point(b, t)) {
                    const BranchPoint& at = b.points.front();
                    const bool pf = search.planar_first;
                    search.found.seeds.push_back(planar_seed(search, pf ? at.uv1 : at.uv2, pf ? at.uv2 : at.uv1));
                } else {
                    search.found.branches.push_back(std::move(b));
                }
            }
            return {};
        }
        // A patch to one side of the plane meeting it at a collapsed side
        // (a pole resting on it) touches it there: a point contact, which
        // needs no normal (a pole may have none).
        for (const NetSide side : kNetSides) {
            if (!all_within(side_control_values(side.along_u, side.high, patch, weighted), t) ||
                !side_collapsed(patch, side, t))
                continue;
            PatchSeeds made;
            const double start = patch.domain_along(side.along_u).first;
            make_planar_seed(search, patch, patch.side_parameters(side.along_u, side.high, start), made);
            search.found.seeds.insert(search.found.seeds.end(), made.seeds.begin(), made.seeds.end());
            return {};
        }
        if (touches_plane_tangentially(search, patch, signed_distances)) {
            search.note_issue(IntersectionIssue::UnresolvedPair);
            return {};
        }
    }
    if (pending_patch.depth >= o.max_depth) {
        search.note_issue(IntersectionIssue::WorkLimit);
        return {};
    }
    auto quarters = split_patch_in_quadrants(patch);
    if (!quarters) return std::unexpected(as_intersection_error(std::move(quarters.error())));
    for (std::size_t k = 4; k-- > 0;) pending.push_back({std::move((*quarters)[k]), pending_patch.depth + 1});
    return {};
}

}  // namespace

std::expected<std::optional<SeedSearchResult>, IntersectionError> intersect_planar_nurbs_surfaces(
    const NurbsSurface& surface1, const NurbsSurface& surface2, const IntersectionOptions& options) {
    const double tol = options.distance_tolerance;
    bool planar_first = true;
    std::optional<ControlNetPlane> plane = control_net_plane(surface1.control_points.points, tol);
    if (!plane) {
        planar_first = false;
        plane = control_net_plane(surface2.control_points.points, tol);
    }
    if (!plane) return std::optional<SeedSearchResult>{};
    const NurbsSurface& planar = planar_first ? surface1 : surface2;
    const NurbsSurface& general = planar_first ? surface2 : surface1;
    auto result = PlanarPatchSearch::new_(planar, general, planar_first, *plane, options).run();
    if (!result) return std::unexpected(std::move(result.error()));
    return std::optional<SeedSearchResult>{std::move(*result)};
}

PlanarPatchSearch PlanarPatchSearch::new_(const NurbsSurface& planar, const NurbsSurface& general, bool planar_first,
                                          const ControlNetPlane& plane, const IntersectionOptions& options) {
    PlanarPatchSearch search;
    search.plane_box = OrientedBox::from_homogeneous_points(planar.control_points.points);
    search.options = options;
    search.planar = &planar;
    search.general = &general;
    search.plane_origin = plane.origin;
    search.plane_normal = plane.normal;
    search.planar_first = planar_first;
    return search;
}

std::expected<SeedSearchResult, IntersectionError> PlanarPatchSearch::run() && {
    // Such a net has no box: its patches would be skipped silently.
    if (!control_points_usable(planar->control_points.points) ||
        !control_points_usable(general->control_points.points)) {
        note_issue(IntersectionIssue::InvalidWeight);
        return std::move(found);
    }
    auto patches = general->to_bezier_patches();
    if (!patches) return std::unexpected(as_intersection_error(std::move(patches.error())));
    // Each patch may spend its share of what is left, so that one patch
    // that cannot be resolved leaves the others their visits; what a patch
    // does not spend goes on to the next.
    for (std::size_t k = 0; k < patches->size(); ++k) {
        const std::uint64_t left = static_cast<std::uint64_t>(patches->size() - k);
        const std::uint64_t share = std::max<std::uint64_t>(budget / left, std::min<std::uint64_t>(budget, 1));
        const std::uint64_t rest = budget - share;
        budget = share;
        auto r = plane_surface_seeds(*this, std::move((*patches)[k]), 0);
        budget += rest;
        if (!r) return std::unexpected(std::move(r.error()));
    }
    dedup_seeds(found.seeds, options.distance_tolerance, options.parameter_tolerance);
    return std::move(found);
}

void PlanarPatchSearch::note_issue(IntersectionIssue issue) { push_issue(found.issues, issue); }

std::expected<void, IntersectionError> plane_surface_seeds(PlanarPatchSearch& search, NurbsSurface patch,
                                                           std::uint64_t depth) {
    std::vector<PendingPatch> pending;
    pending.push_back({std::move(patch), depth});
    while (!pending.empty()) {
        const PendingPatch next = std::move(pending.back());
        pending.pop_back();
        if (auto r = visit_patch(search, next, pending); !r) return r;
    }
    return {};
}

std::optional<PatchSeeds> monotone_crossing_seeds(const PlanarPatchSearch& search, const NurbsSurface& patch,
                                                  std::span<const double> weighted,
                                                  std::optional<PatchSeeds> boundary) {
    if (boundary) return boundary;
    const double t = search.options.distance_tolerance;
    const std::size_t nu = patch.control_points.nu, nv = patch.control_points.nv;
    const bool monotone_in_u = monotone(collect_differences(u_differences_next, {weighted, nu, nv}), t);
    if (!monotone_in_u && !monotone(collect_differences(v_differences_next, {weighted, nu, nv}), t))
        return std::nullopt;  // the distance may turn inside the patch

    std::vector<Point2> crossings;
    for (const NetSide side : kNetSides) {
        // A side running along the direction that was not found monotone must
        // be monotone itself, or lie off the plane.
        if (side.along_u != monotone_in_u) {
            const std::vector<double> values = side_control_values(side.along_u, side.high, patch, weighted);
            if (!all_beyond(values, t)) {
                std::vector<double> steps;
                for (std::size_t k = 1; k < values.size(); ++k) steps.push_back(values[k] - values[k - 1]);
                if (!monotone(steps, t)) return std::nullopt;
            }
        }
        if (auto at = side_crossing(search, patch, side)) crossings.push_back(*at);
    }
    PatchSeeds made;
    for (const Point2 uv : crossings) make_planar_seed(search, patch, uv, made);
    // One branch entering and leaving the patch.
    if (candidates(made) != 2) return std::nullopt;
    return made;
}

std::expected<void, IntersectionError> planar_boundary_seeds(PlanarPatchSearch& search, const NurbsSurface& patch) {
    auto form = Surface(patch.clone()).to_nurbs_patches();
    if (!form) return std::unexpected(as_intersection_error(std::move(form.error())));
    for (std::size_t side = 0; side < 4; ++side) {
        auto boundary = search.planar->boundary_curve(side);
        if (!boundary) return std::unexpected(as_intersection_error(std::move(boundary.error())));
        auto curve = CurveBezierForm::from_nurbs(std::move(*boundary));
        if (!curve) return std::unexpected(as_intersection_error(std::move(curve.error())));
        auto hits = intersect_curve_surface(*curve, *form, search.options);
        if (!hits) return std::unexpected(std::move(hits.error()));
        if (hits->issues)
            for (IntersectionIssue issue : *hits->issues) search.note_issue(issue);
        for (const CurveSurfaceHit& hit : hits->hits) {
            if (const auto* at = hit.get_if<CurveSurfaceHit::Point>()) {
                // Repeats are left to the search's final deduplication.
                search.found.seeds.push_back(
                    planar_seed(search, search.planar->boundary_parameters(side, at->t), {at->u, at->v}));
            } else {
                search.found.overlap = true;
            }
        }
    }
    return {};
}

bool node_touches_plane_tangentially(const PlanarPatchSearch& search, const NurbsSurface& patch, std::size_t i,
                                     std::size_t j) {
    const std::size_t nu = patch.control_points.nu, nv = patch.control_points.nv;
    const auto [u0, u1] = patch.u_domain();
    const auto [v0, v1] = patch.v_domain();
    const double u = nu == 1 ? u0 : u0 + static_cast<double>(i) * (u1 - u0) / static_cast<double>(nu - 1);
    const double v = nv == 1 ? v0 : v0 + static_cast<double>(j) * (v1 - v0) / static_cast<double>(nv - 1);
    const SurfaceDerivatives d = patch.derivatives(u, v);
    const Vector n = d.du.cross(d.dv);
    const Vector unit = n / n.length();
    return search.plane_normal.cross(unit).length() <= search.options.angle_tolerance;
}

bool touches_plane_tangentially(const PlanarPatchSearch& search, const NurbsSurface& patch,
                                std::span<const double> signed_distances) {
    const std::size_t nu = patch.control_points.nu, nv = patch.control_points.nv;
    const double t = search.options.distance_tolerance;
    for (std::size_t j = 0; j < nv; ++j)
        for (std::size_t i = 0; i < nu; ++i)
            if (std::fabs(signed_distances[checked_index(signed_distances.size(), j * nu + i)]) <= t &&
                node_touches_plane_tangentially(search, patch, i, j))
                return true;
    return false;
}

}  // namespace tolm
