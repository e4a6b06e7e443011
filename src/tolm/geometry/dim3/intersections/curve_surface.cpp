// Curve-surface subdivision: the weight check, the pair visits on oriented
// boxes with the planar-patch and on-surface shortcuts, Newton refinement on
// the whole curve and surface, and the merge of on-surface intervals.
#include "tolm/geometry/dim3/intersections/curve_surface.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <span>

#include "tolm/base/dense_lu.h"
#include "tolm/base/numeric.h"
#include "tolm/geometry/dim3/box.h"
#include "tolm/geometry/dim3/intersections/curve_surface_search.h"
#include "tolm/geometry/dim3/intersections/predicates.h"

namespace tolm {
namespace {

using SurfaceHitPoint = CurveSurfaceHit::Point;
using HitOnSurface = CurveSurfaceHit::OnSurface;

// Past this many splits in total, a pair tries Newton before splitting again.
constexpr std::uint64_t kEarlyNewtonSplits = 10;
// Samples of a segment's on-surface test: k/16, k = 0 … 16.
constexpr std::size_t kOnSurfaceSamples = 17;

bool weights_usable(const CurveBezierForm& curve, const SurfaceBezierForm& surface) {
    if (!control_points_usable(curve.curve.control_points)) return false;
    for (const BezierCurve& s : curve.segments)
        if (!control_points_usable(s.control_points)) return false;
    if (!control_points_usable(surface.nurbs.control_points.points)) return false;
    for (const BezierPatch& p : surface.patches)
        if (!control_points_usable(p.control_points.points)) return false;
    return true;
}

double hit_merge_radius(double tol) { return std::max(10.0 * std::sqrt(tol), tol); }

// The patch is flat within tol and the segment lies in its plane.
bool segment_in_patch_plane(const BezierCurve& segment, const BezierPatch& patch, double tol) {
    const auto plane = control_net_plane(patch.control_points.points, tol);
    if (!plane) return false;
    const auto in_plane = [&](const HomogeneousPoint& x) {
        return std::fabs(plane->normal.dot(x.projected() - plane->origin)) <= tol;
    };
    return std::ranges::all_of(segment.control_points, in_plane);
}

// A piece of the subdivision with its oriented box, made once when the piece
// is made: a piece meets many others, and the box costs an eigen-solve. Pieces
// never change, so the pairs share them.
struct SegmentPiece {
    SubdivisionSegment segment;
    std::optional<OrientedBox> box;
};
struct PatchPiece {
    SubdivisionPatch patch;
    std::optional<OrientedBox> box;
};
using Segment = std::shared_ptr<const SegmentPiece>;
using Patch = std::shared_ptr<const PatchPiece>;

Segment make_piece(SubdivisionSegment s) {
    auto box = OrientedBox::from_homogeneous_points(s.curve.control_points);
    return std::make_shared<const SegmentPiece>(SegmentPiece{std::move(s), std::move(box)});
}

Patch make_piece(SubdivisionPatch p) {
    auto box = OrientedBox::from_homogeneous_points(p.patch.control_points.points);
    return std::make_shared<const PatchPiece>(PatchPiece{std::move(p), std::move(box)});
}

struct PendingSegmentPatch {
    Segment segment;
    Patch patch;
};

// The halves of the patch across its longer side (u on a tie), one split
// deeper; nothing when the split fails.
std::optional<std::pair<Patch, Patch>> split_patch(const SubdivisionPatch& p) {
    const BezierPatch& patch = p.patch;
    const auto [u0, u1] = patch.u_domain();
    const auto [v0, v1] = patch.v_domain();
    const Point corner = patch.point_at(u0, v0);
    const double along_u = patch.point_at(u1, v0).distance_to(corner);
    const double along_v = patch.point_at(u0, v1).distance_to(corner);
    auto halves = along_v <= along_u ? patch.split_at_u((u0 + u1) / 2.0) : patch.split_at_v((v0 + v1) / 2.0);
    if (!halves) return std::nullopt;
    return std::pair{make_piece(SubdivisionPatch{std::move(halves->first), p.depth + 1}),
                     make_piece(SubdivisionPatch{std::move(halves->second), p.depth + 1})};
}

std::optional<std::pair<Segment, Segment>> split_segment(const SubdivisionSegment& s) {
    const BezierCurve& c = s.curve;
    auto halves = c.split_at((c.start + c.end) / 2.0);
    if (!halves) return std::nullopt;
    return std::pair{make_piece(SubdivisionSegment{std::move(halves->first), s.depth + 1}),
                     make_piece(SubdivisionSegment{std::move(halves->second), s.depth + 1})};
}

// The last resort of a pair that cannot be split: Newton, and where that finds
// nothing while the pieces touch, the on-surface test of the segment.
void settle_pair(CurveSurfaceSearch& search, const SegmentPiece& s, const PatchPiece& p) {
    const RefinedHit code = refine_curve_surface_hit(search, s.segment.curve.start, s.segment.curve.end, p.patch.patch);
    if (code == RefinedHit::None && OrientedBox::intersects(s.box, p.box, 0.0))
        record_segment_on_surface(search, s.segment.curve);
}

// One pair visit; the pairs split from it go on `pending` last-first, so that
// popping visits the first half first.
void visit_pair(CurveSurfaceSearch& search, const Segment& segment, const Patch& patch,
                std::vector<PendingSegmentPatch>& pending) {
    if (search.budget == 0) {
        push_issue(search.issues, IntersectionIssue::WorkLimit);
        return;
    }
    --search.budget;
    const IntersectionOptions& o = search.options;
    const SubdivisionSegment& s = segment->segment;
    const SubdivisionPatch& p = patch->patch;

    std::optional<OrientedBox> grown_s = segment->box;
    if (grown_s)
        for (double& side : grown_s->side_lengths) side += 2.0 * std::max(o.box_margin, 0.0);
    if (!OrientedBox::intersects(grown_s, patch->box, o.box_margin)) return;

    if (segment_in_patch_plane(s.curve, p.patch, o.distance_tolerance)) {
        // Lying in the patch's plane says nothing of the patch's extent: the
        // claim must hold at the segment's samples.
        if (segment_lies_on_surface(search, s.curve)) {
            search.on_surface.push_back({s.curve.start, s.curve.end});
            return;
        }
        if (p.depth > 0) {
            // A curved patch split until it is flat within the tolerance, with
            // the segment in its plane: a near-tangent contact, where every
            // further split gives pairs just like this one. Newton settles it.
            refine_curve_surface_hit(search, s.curve.start, s.curve.end, p.patch);
            return;
        }
        // A flat surface the segment leaves: only the pieces over it lie on
        // it, and a piece at its edge shorter than the tolerance is dropped.
        if (box_diagonal(segment->box) <= o.distance_tolerance || s.depth + p.depth >= o.max_depth) return;
        if (auto halves = split_segment(s)) {
            pending.push_back({std::move(halves->second), patch});
            pending.push_back({std::move(halves->first), patch});
        }
        return;
    }
    if (s.depth == 0 && segment_lies_on_surface(search, s.curve)) {
        search.on_surface.push_back({s.curve.start, s.curve.end});
        return;
    }

    const double size = o.min_piece_size;
    const double d_s = box_diagonal(grown_s), d_p = box_diagonal(patch->box);
    const std::uint64_t total = s.depth + p.depth;
    if (total >= o.max_depth || (d_s <= size && d_p <= size)) {
        settle_pair(search, *segment, *patch);
        return;
    }
    if (total >= kEarlyNewtonSplits) {
        if (refine_curve_surface_hit(search, s.curve.start, s.curve.end, p.patch) == RefinedHit::Inside) return;
        // The boxes meet only through a margin within the tolerance: the
        // pieces pass within the tolerance of each other without Newton
        // finding a hit between them, as along a near-tangent contact, where
        // splitting on gives ever more pairs just like this one.
        if (o.box_margin <= o.distance_tolerance && !OrientedBox::intersects(segment->box, patch->box, 0.0)) return;
    }

    const bool split_s = !(d_s <= size) && (d_p <= size || d_p <= d_s);
    if (split_s) {
        if (auto halves = split_segment(s)) {
            pending.push_back({std::move(halves->second), patch});
            pending.push_back({std::move(halves->first), patch});
            return;
        }
        if (!(d_p > size)) {
            settle_pair(search, *segment, *patch);
            return;
        }
    }
    if (auto halves = split_patch(p)) {
        pending.push_back({segment, std::move(halves->second)});
        pending.push_back({segment, std::move(halves->first)});
        return;
    }
    settle_pair(search, *segment, *patch);
}

// Depth first with an explicit stack: the visiting order of a recursion
// without a call frame per split (the budget allows thousands of them).
void subdivide_pieces(CurveSurfaceSearch& search, Segment segment, Patch patch) {
    std::vector<PendingSegmentPatch> pending;
    pending.push_back({std::move(segment), std::move(patch)});
    while (!pending.empty()) {
        PendingSegmentPatch pair = std::move(pending.back());
        pending.pop_back();
        visit_pair(search, pair.segment, pair.patch, pending);
    }
}

}  // namespace

std::uint64_t curve_surface_work_budget(std::uint64_t input_pairs) {
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max() / kCurveSurfaceVisitsPerPair;
    return std::max(kCurveSurfaceWorkBudget, std::min(input_pairs, most) * kCurveSurfaceVisitsPerPair);
}

NurbsResult<CurveBezierForm> CurveBezierForm::from_nurbs(NurbsCurve curve) {
    auto segments = curve.to_bezier_segments();
    if (!segments) return std::unexpected(segments.error());
    return CurveBezierForm{std::move(curve), std::move(*segments)};
}

NurbsResult<CurveBezierForm> CurveBezierForm::from_curve(const Curve& curve) {
    auto nurbs = curve.to_nurbs();
    if (!nurbs) return std::unexpected(nurbs.error());
    return from_nurbs(std::move(*nurbs));
}

void subdivide_curve_surface(CurveSurfaceSearch& search, SubdivisionSegment segment, SubdivisionPatch patch) {
    subdivide_pieces(search, make_piece(std::move(segment)), make_piece(std::move(patch)));
}

RefinedHit refine_curve_surface_hit(CurveSurfaceSearch& search, double t0, double t1, const BezierPatch& patch) {
    const NurbsCurve& c = *search.curve;
    const NurbsSurface& f = *search.surface;
    const IntersectionOptions& o = search.options;
    const auto [c_lo, c_hi] = c.domain();
    const auto [fu_lo, fu_hi] = f.u_domain();
    const auto [fv_lo, fv_hi] = f.v_domain();
    const auto [pu_lo, pu_hi] = patch.u_domain();
    const auto [pv_lo, pv_hi] = patch.v_domain();

    double t = (t0 + t1) / 2.0;
    double u = (pu_lo + pu_hi) / 2.0;
    double v = (pv_lo + pv_hi) / 2.0;
    for (std::uint64_t i = 0; i < o.newton_iterations; ++i) {
        const Point on_curve = c.point_at(t);
        const Vector dc = c.derivative(t, 1);
        const SurfaceDerivatives s = f.derivatives(u, v);
        // [C′, −F_u, −F_v]·(Δt, Δu, Δv) = F − C, on the stack.
        const auto step = solve_small_lu<3>({dc.x, -s.du.x, -s.dv.x, dc.y, -s.du.y, -s.dv.y, dc.z, -s.du.z, -s.dv.z},
                                            {s.point.x - on_curve.x, s.point.y - on_curve.y, s.point.z - on_curve.z});
        if (!step) break;
        const auto [dt, du, dv] = *step;
        t = std::clamp(t + dt, c_lo, c_hi);
        u = std::clamp(u + du, fu_lo, fu_hi);
        v = std::clamp(v + dv, fv_lo, fv_hi);
        if (std::sqrt(dt * dt + du * du + dv * dv) <= o.parameter_tolerance) break;
    }
    const Point on_curve = c.point_at(t);
    const Point on_surface = f.point_at(u, v);
    const double tol = o.distance_tolerance;
    if (!(on_curve.distance_to(on_surface) <= tol)) return RefinedHit::None;

    const Point middle{(on_curve.x + on_surface.x) / 2.0, (on_curve.y + on_surface.y) / 2.0,
                       (on_curve.z + on_surface.z) / 2.0};
    const double radius = hit_merge_radius(tol);
    const bool known = std::ranges::any_of(
        search.points, [&](const SurfaceHitPoint& h) { return h.point.distance_to(middle) <= radius; });
    if (!known) search.points.push_back(SurfaceHitPoint{middle, t, u, v});

    const double ptol = o.parameter_tolerance;
    const bool inside = t >= std::min(t0, t1) - ptol && t <= std::max(t0, t1) + ptol && u >= pu_lo - ptol &&
                        u <= pu_hi + ptol && v >= pv_lo - ptol && v <= pv_hi + ptol;
    return inside ? RefinedHit::Inside : RefinedHit::Outside;
}

bool segment_lies_on_surface(CurveSurfaceSearch& search, const BezierCurve& segment) {
    const std::pair key{std::bit_cast<std::uint64_t>(segment.start), std::bit_cast<std::uint64_t>(segment.end)};
    if (const auto found = search.on_surface_memo.find(key); found != search.on_surface_memo.end())
        return found->second;
    // A segment without a NURBS form has no samples to put on the surface.
    bool on = false;
    if (auto form = segment.to_nurbs()) {
        on = true;
        ProjectionState state;
        for (std::size_t k = 0; k < kOnSurfaceSamples && on; ++k)
            on = !bezier_sample_off_surface(*form, segment.start, segment.end, *search.surface,
                                            search.options.on_surface_tolerance, state, k);
    }
    search.on_surface_memo.emplace(key, on);
    return on;
}

void record_segment_on_surface(CurveSurfaceSearch& search, const BezierCurve& segment) {
    if (segment_lies_on_surface(search, segment)) search.on_surface.push_back({segment.start, segment.end});
    else push_issue(search.issues, IntersectionIssue::UnresolvedPair);
}

std::expected<CurveSurfaceIntersection, IntersectionError> intersect_curve_surface(
    const CurveBezierForm& curve, const SurfaceBezierForm& surface, const IntersectionOptions& options) {
    std::uint64_t budget = std::numeric_limits<std::uint64_t>::max();
    return intersect_curve_surface(curve, surface, options, budget);
}

std::expected<CurveSurfaceIntersection, IntersectionError> intersect_curve_surface(
    const CurveBezierForm& curve, const SurfaceBezierForm& surface, const IntersectionOptions& options,
    std::uint64_t& budget) {
    if (!options.validate()) return std::unexpected(IntersectionError::InvalidOptions{});
    if (!weights_usable(curve, surface))
        return CurveSurfaceIntersection{{}, IssueList{IntersectionIssue::InvalidWeight}};

    // The input pairs whose control points come within reach of each other:
    // a curve fitted along an intersection has hundreds of segments, each
    // near a few of the patches, and the pairs that cannot meet would
    // otherwise each cost a visit and crowd out the subdivision of the rest.
    // The gap covers the box margin and the tolerances of a hit.
    const double gap = std::max(options.box_margin, 0.0) + std::max(options.distance_tolerance,
                                                                      options.on_surface_tolerance);
    std::vector<std::optional<AxisBounds>> patch_bounds;
    patch_bounds.reserve(surface.patches.size());
    for (const BezierPatch& patch : surface.patches)
        patch_bounds.push_back(control_points_bounds(patch.control_points.points));
    std::vector<std::pair<std::size_t, std::size_t>> input_pairs;
    for (std::size_t i = 0; i < curve.segments.size(); ++i) {
        const auto bounds = control_points_bounds(curve.segments[i].control_points);
        if (!bounds) continue;
        for (std::size_t j = 0; j < patch_bounds.size(); ++j)
            if (patch_bounds[j] && !bounds->apart_from(*patch_bounds[j], gap)) input_pairs.emplace_back(i, j);
    }

    CurveSurfaceSearch search;
    search.budget = std::min(budget, curve_surface_work_budget(input_pairs.size()));
    const std::uint64_t granted = search.budget;
    search.options = options;
    search.curve = &curve.curve;
    search.surface = &surface.nurbs;
    // Each input piece and its box once, for all the pairs it is in.
    std::vector<Patch> patches(surface.patches.size());
    Segment segment;
    std::size_t made = curve.segments.size();
    for (const auto& [i, j] : input_pairs) {
        if (made != i) {
            segment = make_piece(SubdivisionSegment{curve.segments[i], 0});
            made = i;
        }
        if (!patches[j]) patches[j] = make_piece(SubdivisionPatch{surface.patches[j], 0});
        subdivide_pieces(search, segment, patches[j]);
    }
    budget -= granted - search.budget;

    // On-surface intervals: normalised, sorted by their lower ends, merged
    // where they meet within the parameter tolerance.
    const double ptol = options.parameter_tolerance;
    std::vector<Interval> raw;
    raw.reserve(search.on_surface.size());
    for (const Interval& i : search.on_surface) raw.push_back({std::min(i.start, i.end), std::max(i.start, i.end)});
    std::ranges::stable_sort(raw, [](const Interval& a, const Interval& b) { return total_order_less(a.start, b.start); });
    std::vector<Interval> merged;
    for (const Interval& i : raw) {
        if (!merged.empty() && i.start <= merged.back().end + ptol) merged.back().end = std::max(merged.back().end, i.end);
        else merged.push_back(i);
    }

    CurveSurfaceIntersection out;
    for (const SurfaceHitPoint& hit : search.points) {
        const bool covered = std::ranges::any_of(
            merged, [&](const Interval& i) { return hit.t >= i.start - ptol && hit.t <= i.end + ptol; });
        if (!covered) out.hits.push_back(hit);
    }
    for (const Interval& i : merged) out.hits.push_back(HitOnSurface{i.start, i.end});
    out.issues = issues_if_any(std::move(search.issues));
    return out;
}

}  // namespace tolm
