// The NURBS-NURBS seed search: patch pairs visited depth first from an
// explicit stack (the budget bounds the visits, the stack keeps deep splits
// off the call stack), each patch kept with its box and, once asked for, its
// normal cone, since one patch meets many others.
#include "tolm/geometry/dim3/intersections/surface_surface/seed_search.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <utility>

#include "tolm/geometry/dim3/box.h"
#include "tolm/geometry/dim3/curve.h"
#include "tolm/geometry/dim3/intersections/curve_surface.h"
#include "tolm/geometry/dim3/intersections/predicates.h"
#include "tolm/geometry/dim3/intersections/surface_surface/normals.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/geometry/dim3/surface_nurbs.h"

namespace tolm {
namespace {

// A patch with its control-point box, made with the patch, and its normal
// cone, computed on first use: the box test comes first and drops most pairs.
class ConePiece {
public:
    explicit ConePiece(NurbsSurface patch)
        : patch_(std::move(patch)), box_(OrientedBox::from_homogeneous_points(patch_.control_points.points)) {}

    const NurbsSurface& patch() const { return patch_; }
    const std::optional<OrientedBox>& box() const { return box_; }
    // The cone across poles (normals.h) in a search across poles.
    const std::optional<NormalCone>& cone(double tolerance, bool across_poles) const {
        if (!cone_) cone_ = across_poles ? normal_cone_across_poles(patch_) : patch_normal_cone(patch_, tolerance);
        return *cone_;
    }
    const std::optional<PatchPole>& pole() const {
        if (!pole_) pole_ = patch_pole(patch_);
        return *pole_;
    }

private:
    NurbsSurface patch_;
    std::optional<OrientedBox> box_;
    mutable std::optional<std::optional<NormalCone>> cone_;
    mutable std::optional<std::optional<PatchPole>> pole_;
};

using Piece = std::shared_ptr<const ConePiece>;

Piece make_piece(NurbsSurface patch) { return std::make_shared<const ConePiece>(std::move(patch)); }

struct PendingPair {
    Piece first;
    Piece second;
    std::uint64_t depth = 0;
};

IntersectionError nurbs_failure(NurbsError error) { return IntersectionError::Nurbs{std::move(error)}; }

bool box_holds(const std::optional<OrientedBox>& box, const Point& p, double slack) {
    if (!box) return false;
    const Vector d = p - box->frame.origin;
    const Vector axes[3] = {box->frame.x_dir, box->frame.y_dir, box->frame.z_dir};
    for (std::size_t k = 0; k < 3; ++k)
        if (!(std::fabs(d.dot(axes[k])) <= box->side_lengths[k] / 2.0 + slack)) return false;
    return true;
}

// Whether the piece has a pole that the other's box (grown as in the pair
// test) holds: quartering the piece then never parts the two, since the
// quarter at the pole keeps the pole and no plain cone.
bool pole_held(const ConePiece& piece, const ConePiece& other, double margin) {
    const auto& pole = piece.pole();
    if (!pole) return false;
    const auto [u0, u1] = piece.patch().u_domain();
    const auto [v0, v1] = piece.patch().v_domain();
    const Point at = pole->constant_v ? piece.patch().point_at((u0 + u1) / 2.0, pole->parameter)
                                      : piece.patch().point_at(pole->parameter, (v0 + v1) / 2.0);
    return box_holds(other.box(), at, 2.0 * std::max(margin, 0.0));
}

// Which patch of an undecided pair to split.
bool split_first(const ConePiece& a, const ConePiece& b, const std::optional<NormalCone>& ca,
                 const std::optional<NormalCone>& cb) {
    if (ca && cb) return ca->half_angle >= cb->half_angle;
    if (ca) return false;
    if (cb) return true;
    return box_diagonal(a.box()) >= box_diagonal(b.box());
}

bool within_plane(const ControlNetPlane& plane, const NurbsSurface& patch, double tolerance) {
    return std::ranges::all_of(patch.control_points.points, [&](const HomogeneousPoint& x) {
        return std::fabs(plane.normal.dot(x.projected() - plane.origin)) <= tolerance;
    });
}

bool coincide_within_tolerance(const NurbsSurface& a, const NurbsSurface& b, double tolerance) {
    const auto plane_a = control_net_plane(a.control_points.points, tolerance);
    if (!plane_a || !within_plane(*plane_a, a, tolerance) || !within_plane(*plane_a, b, tolerance)) return false;
    const auto plane_b = control_net_plane(b.control_points.points, tolerance);
    return plane_b && within_plane(*plane_b, b, tolerance) && within_plane(*plane_b, a, tolerance);
}

// One pair visit; the pairs split from it go on `pending` last-first, so that
// popping visits them in quadrant order.
std::expected<void, IntersectionError> visit_pair(NurbsSeedSearch& search, const PendingPair& pair,
                                                  std::vector<PendingPair>& pending) {
    if (search.budget == 0) {
        push_issue(search.found.issues, IntersectionIssue::WorkLimit);
        return {};
    }
    --search.budget;
    const IntersectionOptions& o = search.options;
    const ConePiece& a = *pair.first;
    const ConePiece& b = *pair.second;

    std::optional<OrientedBox> grown = a.box();
    if (grown)
        for (double& side : grown->side_lengths) side += 2.0 * std::max(o.box_margin, 0.0);
    if (!OrientedBox::intersects(grown, b.box(), o.box_margin)) return {};

    const std::optional<NormalCone>& ca = a.cone(o.distance_tolerance, search.across_poles);
    const std::optional<NormalCone>& cb = b.cone(o.distance_tolerance, search.across_poles);
    if (ca && cb) {
        const double theta = std::acos(std::clamp(ca->axis.dot(cb->axis), -1.0, 1.0));
        // Apart even with one axis reversed: no normal of one patch is
        // parallel to a normal of the other, so the pair holds no closed loop
        // and no tangency, and every branch crosses a patch side.
        if (std::min(theta, std::numbers::pi - theta) > ca->half_angle + cb->half_angle + o.angle_tolerance) {
            if (auto r = boundary_curve_seeds(a.patch(), b.patch(), true, o, search); !r) return r;
            return boundary_curve_seeds(b.patch(), a.patch(), false, o, search);
        }
    }
    // Both patches flat within the tolerance and each in the other's plane:
    // they coincide within the tolerance, and every further split gives
    // pairs just like this one. Patches split down to that are a
    // near-tangent contact, which the branches through it carry; input
    // patches that coincide are a coincident region.
    if (coincide_within_tolerance(a.patch(), b.patch(), o.distance_tolerance)) {
        if (pair.depth == 0) push_issue(search.found.issues, IntersectionIssue::CoincidentRegion);
        return {};
    }
    if (pair.depth >= o.max_depth) {
        push_issue(search.found.issues, IntersectionIssue::DepthLimit);
        return {};
    }
    const bool first = split_first(a, b, ca, cb);
    if (!search.across_poles && !search.pole_held && !(first ? ca : cb))
        search.pole_held = pole_held(first ? a : b, first ? b : a, o.box_margin);
    // A patch that runs over a pole keeps it in one of its quarters, and that
    // quarter has no cone however small it gets: split it at the pole, after
    // which each piece has the pole on a side and a cone across it.
    if (const ConePiece& chosen = first ? a : b; search.across_poles && !(first ? ca : cb)) {
        if (const auto& pole = chosen.pole(); pole && pole->inside) {
            auto halves = pole->constant_v ? chosen.patch().split_at_v(pole->parameter)
                                           : chosen.patch().split_at_u(pole->parameter);
            if (!halves) return std::unexpected(nurbs_failure(std::move(halves.error())));
            for (NurbsSurface* half : {&halves->second, &halves->first}) {
                Piece piece = make_piece(std::move(*half));
                pending.push_back(first ? PendingPair{piece, pair.second, pair.depth + 1}
                                        : PendingPair{pair.first, piece, pair.depth + 1});
            }
            return {};
        }
    }
    // Without cones across poles, a patch without a cone that holds a pole is
    // halved across the pole's line, never along it: every piece along the
    // line meets the pole's one point, so quartering doubled the pieces at
    // the pole at each depth while none of them came apart from the other
    // patch's box any sooner, and a pole just outside that box spent the
    // whole budget there.
    if (const ConePiece& chosen = first ? a : b; !search.across_poles && !(first ? ca : cb)) {
        if (const auto& pole = chosen.pole()) {
            const auto [lo, hi] = pole->constant_v ? chosen.patch().v_domain() : chosen.patch().u_domain();
            auto halves = pole->constant_v ? chosen.patch().split_at_v((lo + hi) / 2.0)
                                           : chosen.patch().split_at_u((lo + hi) / 2.0);
            if (!halves) return std::unexpected(nurbs_failure(std::move(halves.error())));
            for (NurbsSurface* half : {&halves->second, &halves->first}) {
                Piece piece = make_piece(std::move(*half));
                pending.push_back(first ? PendingPair{piece, pair.second, pair.depth + 1}
                                        : PendingPair{pair.first, piece, pair.depth + 1});
            }
            return {};
        }
    }
    auto quarters = split_patch_in_quadrants(first ? a.patch() : b.patch());
    if (!quarters) return std::unexpected(nurbs_failure(std::move(quarters.error())));
    for (std::size_t k = 4; k-- > 0;) {
        Piece quarter = make_piece(std::move((*quarters)[k]));
        pending.push_back(first ? PendingPair{quarter, pair.second, pair.depth + 1}
                                : PendingPair{pair.first, quarter, pair.depth + 1});
    }
    return {};
}

// Visits `pending` depth first until it is empty or, with `stop_when_spent`,
// until the budget is spent: what is left then stays on `pending`.
std::expected<void, IntersectionError> subdivide(NurbsSeedSearch& search, std::vector<PendingPair>& pending,
                                                 bool stop_when_spent) {
    while (!pending.empty()) {
        if (stop_when_spent && search.budget == 0) return {};
        const PendingPair pair = std::move(pending.back());
        pending.pop_back();
        if (auto r = visit_pair(search, pair, pending); !r) return r;
    }
    return {};
}

std::expected<void, IntersectionError> subdivide(NurbsSeedSearch& search, PendingPair start) {
    std::vector<PendingPair> pending{std::move(start)};
    return subdivide(search, pending, false);
}

// Runs each stack on its share of what is left, the shares taken in turn and
// what a stack does not spend passed on. With `stop_when_spent` a stack that
// spends its share keeps what it did not visit.
std::expected<void, IntersectionError> subdivide_in_shares(NurbsSeedSearch& search,
                                                           std::vector<std::vector<PendingPair>>& stacks,
                                                           bool stop_when_spent) {
    std::uint64_t stacks_left = stacks.size();
    for (std::vector<PendingPair>& pending : stacks) {
        const std::uint64_t share =
            std::max<std::uint64_t>(search.budget / stacks_left--, std::min<std::uint64_t>(search.budget, 1));
        const std::uint64_t rest = search.budget - share;
        search.budget = share;
        auto r = subdivide(search, pending, stop_when_spent);
        search.budget += rest;
        if (!r) return r;
    }
    return {};
}

}  // namespace

NurbsResult<std::array<NurbsSurface, 4>> split_patch_in_quadrants(const NurbsSurface& patch) {
    const auto [u0, u1] = patch.u_domain();
    const auto [v0, v1] = patch.v_domain();
    const double v_mid = (v0 + v1) / 2.0;
    auto halves = patch.split_at_u((u0 + u1) / 2.0);
    if (!halves) return std::unexpected(std::move(halves.error()));
    auto low = halves->first.split_at_v(v_mid);
    if (!low) return std::unexpected(std::move(low.error()));
    auto high = halves->second.split_at_v(v_mid);
    if (!high) return std::unexpected(std::move(high.error()));
    return std::array<NurbsSurface, 4>{std::move(low->first), std::move(low->second), std::move(high->first),
                                       std::move(high->second)};
}

namespace {

std::expected<SeedSearchResult, IntersectionError> search_patch_pairs(const std::vector<NurbsSurface>& patches1,
                                                                      const std::vector<NurbsSurface>& patches2,
                                                                      const IntersectionOptions& options,
                                                                      bool across_poles, bool& pole_held) {
    NurbsSeedSearch search{{}, options, kSeedSearchBudget};
    search.across_poles = across_poles;
    // Surface 2 is cut once; its pieces (with their boxes and cones) serve
    // every patch of surface 1.
    std::vector<Piece> pieces2;
    pieces2.reserve(patches2.size());
    for (const NurbsSurface& p : patches2) pieces2.push_back(make_piece(p));
    // Each pair of patches may spend its share of what is left, so that the
    // pairs around a tangency leave the others their visits; what a pair
    // does not spend goes on to the next. The pairs that spent their shares
    // are taken up again, in rounds, on what the others left, until none is
    // left or the budget is spent: the first pairs' shares are the smallest,
    // and a pair a little over its share is no tangency. A single second
    // round that let each pair spend only its share of it and then dropped
    // the rest refused pairs of tori with a third of the budget unspent.
    std::vector<std::vector<PendingPair>> stacks;
    stacks.reserve(patches1.size() * pieces2.size());
    for (const NurbsSurface& p : patches1) {
        const Piece piece1 = make_piece(p);
        for (const Piece& piece2 : pieces2) stacks.push_back({PendingPair{piece1, piece2, 0}});
    }
    do {
        if (auto r = subdivide_in_shares(search, stacks, true); !r) return std::unexpected(std::move(r.error()));
        std::erase_if(stacks, [](const std::vector<PendingPair>& pending) { return pending.empty(); });
    } while (!stacks.empty() && search.budget > 0);
    if (!stacks.empty()) push_issue(search.found.issues, IntersectionIssue::WorkLimit);
    dedup_seeds(search.found.seeds, options.distance_tolerance, options.parameter_tolerance);
    pole_held = search.pole_held;
    return std::move(search.found);
}

}  // namespace

std::expected<SeedSearchResult, IntersectionError> intersect_nurbs_surfaces(const NurbsSurface& surface1,
                                                                            const NurbsSurface& surface2,
                                                                            const IntersectionOptions& options) {
    // Such a net has no box and no cone: seeding it would silently find
    // nothing.
    if (!control_points_usable(surface1.control_points.points) ||
        !control_points_usable(surface2.control_points.points)) {
        SeedSearchResult found;
        push_issue(found.issues, IntersectionIssue::InvalidWeight);
        return found;
    }
    auto patches1 = surface1.to_bezier_patches();
    if (!patches1) return std::unexpected(nurbs_failure(std::move(patches1.error())));
    auto patches2 = surface2.to_bezier_patches();
    if (!patches2) return std::unexpected(nurbs_failure(std::move(patches2.error())));
    bool pole_held = false;
    auto found = search_patch_pairs(*patches1, *patches2, options, false, pole_held);
    if (!found) return found;
    // The patches at a pole have no plain cone; quartering them ends only once
    // their boxes part from the other's, never when the other's box holds the
    // pole (and on small surfaces, whose normal nets are short, the pieces it
    // leaves near the pole can be too short for a plain cone). A search that
    // split such a patch and then reached the depth limit or ran out of
    // budget runs again with the cones across poles, which need neither. It
    // runs second so that every other search keeps its seeds (with cones
    // across poles they differ and are fewer).
    const bool stopped = std::ranges::count(found->issues, IntersectionIssue::DepthLimit) > 0 ||
                         std::ranges::count(found->issues, IntersectionIssue::WorkLimit) > 0;
    if (pole_held && stopped) return search_patch_pairs(*patches1, *patches2, options, true, pole_held);
    return found;
}

std::expected<void, IntersectionError> normal_cone_subdivision(NurbsSeedSearch& search, const NurbsSurface& patch1,
                                                               const NurbsSurface& patch2, std::uint64_t depth) {
    return subdivide(search, {make_piece(patch1), make_piece(patch2), depth});
}

std::expected<void, IntersectionError> boundary_curve_seeds(const NurbsSurface& a, const NurbsSurface& b,
                                                            bool a_is_first, const IntersectionOptions& options,
                                                            NurbsSeedSearch& search) {
    auto form_b = Surface(b.clone()).to_nurbs_patches();
    if (!form_b) return std::unexpected(nurbs_failure(std::move(form_b.error())));
    for (std::size_t side = 0; side < 4; ++side) {
        auto boundary = a.boundary_curve(side);
        if (!boundary) return std::unexpected(nurbs_failure(std::move(boundary.error())));
        auto form_a = CurveBezierForm::from_nurbs(std::move(*boundary));
        if (!form_a) return std::unexpected(nurbs_failure(std::move(form_a.error())));
        auto hits = intersect_curve_surface(*form_a, *form_b, options, search.nested_budget);
        if (!hits) return std::unexpected(std::move(hits.error()));
        if (hits->issues)
            for (IntersectionIssue issue : *hits->issues) push_issue(search.found.issues, issue);
        for (const CurveSurfaceHit& hit : hits->hits) {
            const auto* at = hit.get_if<CurveSurfaceHit::Point>();
            if (!at) {
                search.found.overlap = true;
                continue;
            }
            const Point2 on_a = a.boundary_parameters(side, at->t);
            const Point2 on_b{at->u, at->v};
            const Point2 uv1 = a_is_first ? on_a : on_b;
            const Point2 uv2 = a_is_first ? on_b : on_a;
            const NurbsSurface& first = a_is_first ? a : b;
            const NurbsSurface& second = a_is_first ? b : a;
            const Point p1 = first.point_at(uv1.x, uv1.y);
            const Point p2 = second.point_at(uv2.x, uv2.y);
            search.found.seeds.push_back(
                {uv1.x, uv1.y, uv2.x, uv2.y, to_point((p1.to_vector() + p2.to_vector()) / 2.0), p1.distance_to(p2)});
        }
    }
    return {};
}

}  // namespace tolm
