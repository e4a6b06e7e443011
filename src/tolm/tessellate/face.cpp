// The face mesher: the choice between boundary and grid, the fold of a face
// wider than its period, the removal of grid triangles in holes, and the weld.
#include "tolm/tessellate/face.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>

#include <absl/container/flat_hash_map.h>

#include "tolm/base/numeric.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/model/model.h"
#include "tolm/model/realization.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/face_domain.h"
#include "tolm/tessellate/bands.h"
#include "tolm/tessellate/curves.h"
#include "tolm/tessellate/refine.h"
#include "tolm/tessellate/strips.h"
#include "tolm/tessellate/surface_grid.h"
#include "tolm/topology/attributes.h"

namespace tolm {
namespace {

// A periodic domain wider than this many periods (plus the linear tolerance)
// is folded onto one period.
constexpr double kWidePeriods = 1.000000001;
constexpr double kLinearTolerance = 1e-9;
// The weld: points within its distance merge, found through cells of four
// times that, bucketed two cells to an axis so that a point's 27 neighbouring
// cells lie in 8 buckets (or a few more where the cell numbers wrap).
constexpr double kWeldCells = 4.0;
// A face's weld distance is this share of its extent, at most this much.
constexpr double kWeldShare = 1e-9;
constexpr double kLargestWeld = 1e-9;
// ... and at least this share of its largest coordinate, above rounding.
constexpr double kWeldRounding = 1e-15;

using WeldCell = std::array<std::int64_t, 3>;

WeldCell weld_cell_of(const Point& p, double cell) {
    return {saturating_cast<std::int64_t>(std::floor(p.x / cell)),
            saturating_cast<std::int64_t>(std::floor(p.y / cell)),
            saturating_cast<std::int64_t>(std::floor(p.z / cell))};
}

std::int64_t wrapped_add(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

// The face's realisation as Face::realized_domain_area reads it: the model's
// cached one for this revision and side, else one built from the loops already
// walked and stored for the next reader; nothing for a face that cannot be
// laid out.
std::shared_ptr<const FaceRealization> realization_of(const Face& face, const std::vector<BoundaryCycle>& loops) {
    const Model& model = *face.model;
    const RealizationCache& cache = model.realizations();
    const RealizationKey key{model.revision(), face.key, face.reversed};
    if (auto found = cache.find(key)) return found;
    auto domain = UnwrappedFaceDomain::of_face_loops(face, loops);
    if (!domain) return nullptr;
    return cache.insert(key, std::make_shared<const FaceRealization>(FaceRealization::of(*std::move(domain))));
}

std::expected<FaceMesh, FaceTessellationError> mesh_from_grid(const Face& face, const std::vector<BoundaryCycle>& loops,
                                                              const TessellationOptions& options) {
    const Surface& surface = face.attr().surface;
    const SurfaceDomain domain = surface.domain();
    for (double bound : {domain.u_min, domain.u_max, domain.v_min, domain.v_max}) {
        if (!std::isfinite(bound)) return std::unexpected(FaceTessellationError::UnboundedSupport);
    }
    const GridRectangle box{domain.u_min, domain.u_max, domain.v_min, domain.v_max};
    // The grid's nodes are counted before any is made; the options come from
    // the caller and may ask for more than a face's mesh holds.
    PointBudget budget;
    const std::uint64_t nu = at_least_one(options.u_samples), nv = at_least_one(options.v_samples);
    if (nu >= kMaxFaceMeshPoints || nv >= kMaxFaceMeshPoints) return std::unexpected(FaceTessellationError::TooManyPoints);
    const std::optional<GridCells> cells = grid_cells(surface, box, nu, nv, budget.remaining);
    if (!cells || !budget.take((cells->u + 1) * (cells->v + 1))) {
        return std::unexpected(FaceTessellationError::TooManyPoints);
    }
    if (loops.empty()) return sample_surface_grid(surface, box, !face.reversed, cells->u, cells->v);
    // The realisation holds both the domain's area and the domain itself.
    const std::shared_ptr<const FaceRealization> realization = realization_of(face, loops);
    const std::optional<double> area = realization ? realization->area : std::nullopt;
    const bool oriented = area ? *area > 0.0 : !face.reversed;
    FaceMesh grid = sample_surface_grid(surface, box, oriented, cells->u, cells->v);
    if (!realization) return std::unexpected(FaceTessellationError::UnreadableDomain);
    const UnwrappedFaceDomain& unwrapped = realization->domain;
    std::vector<Ring> polygons;
    polygons.reserve(unwrapped.loops.size());
    for (const DomainLoop& loop : unwrapped.loops) {
        auto polygon = sample_boundary_edges(face, options.segments_per_turn, loop, budget);
        if (!polygon) return std::unexpected(FaceTessellationError::TooManyPoints);
        polygons.push_back(*std::move(polygon));
    }
    const Periodicity periodicity = surface.periodicity();
    GridPeriods periods;
    if (const auto p = periodicity.u_period(); p && *p > 0.0) periods.u = *p;
    if (const auto p = periodicity.v_period(); p && *p > 0.0) periods.v = *p;
    grid.indices = classify_grid_triangles(surface, grid, polygons, periods);
    return grid;
}

// The two loops of a band in its sampled enclosing ring, or nothing for a
// ring that is no band. The domain opens a band at the first loop's start
// (the first piece's lead-in is the second loop's end) and joins the loops
// with one lead-in point before the second loop's first piece; every other
// lead-in bridges a gap no wider than rounding. Each loop runs once round one
// periodic axis, the two in opposite directions.
std::optional<BandLoops> band_loops(const UnwrappedFaceDomain& domain, std::span<const Point2> ring) {
    const DomainLoop& pieces = domain.loops.front();
    if (pieces.size() < 2 || ring.size() < 4) return std::nullopt;
    double largest = 0.0;
    for (const double c : {domain.min.x, domain.min.y, domain.max.x, domain.max.y}) largest = std::max(largest, std::fabs(c));
    if (!std::isfinite(largest)) return std::nullopt;
    const double gap_tolerance = 1e-12 * (1.0 + largest);
    std::vector<std::size_t> joins;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const DomainPiece& piece = pieces[k];
        if (piece.lead_in.empty()) continue;
        if (piece.lead_in.size() != 1) return std::nullopt;
        if (piece.lead_in.front().distance_to(piece.start()) > gap_tolerance) joins.push_back(k);
    }
    if (joins.size() != 2 || joins.front() != 0) return std::nullopt;
    const std::size_t second = joins.back();
    for (const std::uint64_t axis : {std::uint64_t{0}, std::uint64_t{1}}) {
        const std::optional<double> period = axis == 0 ? domain.u_period : domain.v_period;
        if (!period || !(*period > 0.0)) continue;
        auto run = [&](Point2 from, Point2 to) { return axis == 0 ? to.x - from.x : to.y - from.y; };
        const double first_run = run(pieces.front().start(), pieces[second - 1].end());
        const double second_run = run(pieces[second].start(), pieces.back().end());
        const double tolerance = 1e-6 * *period;
        if (!(std::fabs(std::fabs(first_run) - *period) <= tolerance) || !(std::fabs(first_run + second_run) <= tolerance)) {
            continue;
        }
        // The ring opens with the first piece's lead-in, then its start; the
        // second loop starts after the lead-in point that ends the first.
        if (!(ring[0] == pieces.front().lead_in.front()) || !(ring[1] == pieces.front().start())) return std::nullopt;
        const Point2 join = pieces[second].lead_in.front(), start = pieces[second].start();
        for (std::size_t q = 1; q + 1 < ring.size(); ++q) {
            if (ring[q] == join && ring[q + 1] == start) {
                return BandLoops{ring.subspan(1, q), ring.subspan(q + 1), axis, *period};
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// A hole moved by whole periods along the axis until its first point lies in
// the ring, when some move of at most two periods puts it there.
void move_hole_into(Ring& hole, std::span<const Point2> ring, std::uint64_t axis, double period) {
    if (hole.empty() || ring_contains(ring, hole.front())) return;
    for (const double k : {-1.0, 1.0, -2.0, 2.0}) {
        Point2 p = hole.front();
        (axis == 0 ? p.x : p.y) += k * period;
        if (!ring_contains(ring, p)) continue;
        for (Point2& q : hole) (axis == 0 ? q.x : q.y) += k * period;
        return;
    }
}

// A line of the periodic axis that no hole reaches: the middle of the widest
// gap between the holes' extents, each taken within one period; nothing when
// they leave none.
std::optional<double> free_seam(std::span<const Ring> holes, std::uint64_t axis, double period) {
    struct Extent {
        double lo, hi;
    };
    std::vector<Extent> extents;
    for (const Ring& hole : holes) {
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (const Point2& p : hole) {
            const double c = axis == 0 ? p.x : p.y;
            lo = std::min(lo, c);
            hi = std::max(hi, c);
        }
        if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi - lo < period)) return std::nullopt;
        const double shift = std::floor(lo / period) * period;
        extents.push_back({lo - shift, hi - shift});
    }
    if (extents.empty()) return std::nullopt;
    std::sort(extents.begin(), extents.end(), [](const Extent& a, const Extent& b) { return a.lo < b.lo; });
    // From the end of the extents reached so far to the next start, and
    // round from the last end to the first start one period on.
    double reached = extents.front().hi, best_gap = 0.0, best = 0.0;
    auto take = [&](double from, double to) {
        if (to - from > best_gap) {
            best_gap = to - from;
            best = (from + to) / 2.0;
        }
    };
    for (std::size_t k = 1; k < extents.size(); ++k) {
        take(reached, extents[k].lo);
        reached = std::max(reached, extents[k].hi);
    }
    take(reached, extents.front().lo + period);
    if (!(best_gap > kLinearTolerance * (1.0 + period))) return std::nullopt;
    return best;
}

// Every hole moved by whole periods so that it starts within the period that
// begins at the seam.
void place_holes_after(std::vector<Ring>& holes, std::uint64_t axis, double seam, double period) {
    for (Ring& hole : holes) {
        double lo = std::numeric_limits<double>::infinity();
        for (const Point2& p : hole) lo = std::min(lo, axis == 0 ? p.x : p.y);
        const double by = -std::floor((lo - seam) / period) * period;
        if (by == 0.0 || !std::isfinite(by)) continue;
        for (Point2& p : hole) (axis == 0 ? p.x : p.y) += by;
    }
}

// The enclosing ring of a face of holes alone on a sphere or a torus: the
// surface's whole (u, v) rectangle, one period along each periodic axis from
// a line no hole reaches, wound against the holes. Its sides along the seams
// are sampled as a loop's circle would be, at the same steps on both copies
// of a seam, so that the mesh meets itself there; a sphere's sides at its
// poles are single points in space and take only their corners. The holes
// are moved by whole periods into the rectangle. Nothing for any other
// surface, or when the holes leave no free line or reach a pole.
std::optional<Ring> whole_domain_ring(const Surface& surface, std::vector<Ring>& holes, std::uint64_t segments_per_turn) {
    const bool sphere = surface.is<Sphere>();
    if ((!sphere && !surface.is<Torus>()) || holes.empty()) return std::nullopt;
    const Periodicity periodicity = surface.periodicity();
    const std::optional<double> u_period = periodicity.u_period(), v_period = periodicity.v_period();
    if (!u_period || !(*u_period > 0.0)) return std::nullopt;
    const std::optional<double> u0 = free_seam(holes, 0, *u_period);
    if (!u0) return std::nullopt;
    double v_lo = 0.0, v_hi = 0.0;
    if (sphere) {
        const SurfaceDomain domain = surface.domain();
        v_lo = domain.v_min;
        v_hi = domain.v_max;
        for (const Ring& hole : holes) {
            for (const Point2& p : hole) {
                if (!(p.y > v_lo && p.y < v_hi) || surface.is_pole(p.x, p.y)) return std::nullopt;
            }
        }
    } else {
        if (!v_period || !(*v_period > 0.0)) return std::nullopt;
        const std::optional<double> v0 = free_seam(holes, 1, *v_period);
        if (!v0) return std::nullopt;
        place_holes_after(holes, 1, *v0, *v_period);
        v_lo = *v0;
        v_hi = *v0 + *v_period;
    }
    place_holes_after(holes, 0, *u0, *u_period);
    const double u_lo = *u0, u_hi = *u0 + *u_period;
    // Both parameters are angles: a side's share of a turn sets its samples.
    auto steps = [&](double span) {
        const double n = std::ceil(static_cast<double>(at_least_one(segments_per_turn)) * span / kFullTurn - 1e-9);
        return static_cast<std::size_t>(std::clamp(n, 1.0, 8192.0));
    };
    const std::size_t nu = sphere ? 1 : steps(u_hi - u_lo), nv = steps(v_hi - v_lo);
    auto at = [](double lo, double hi, std::size_t i, std::size_t n) {
        return i == n ? hi : lo + (hi - lo) * (static_cast<double>(i) / static_cast<double>(n));
    };
    Ring ring;
    ring.reserve(2 * (nu + nv));
    for (std::size_t i = 0; i < nu; ++i) ring.push_back({at(u_lo, u_hi, i, nu), v_lo});
    for (std::size_t i = 0; i < nv; ++i) ring.push_back({u_hi, at(v_lo, v_hi, i, nv)});
    for (std::size_t i = nu; i > 0; --i) ring.push_back({at(u_lo, u_hi, i, nu), v_hi});
    for (std::size_t i = nv; i > 0; --i) ring.push_back({u_lo, at(v_lo, v_hi, i, nv)});
    // Counter-clockwise now: turned when the holes run counter-clockwise too.
    if (ring_signed_area(holes.front()) > 0.0) std::reverse(ring.begin(), ring.end());
    return ring;
}

}  // namespace

std::optional<Ring> recapped_pole_ring(const Surface& surface, std::span<const Point2> ring, double period) {
    const std::size_t n = ring.size();
    if (n < 6 || !(period > 0.0)) return std::nullopt;
    const double tolerance = 1e-9 * period;
    // The cap: A, A at the pole, B at the pole, B, with B one period from A.
    std::optional<std::size_t> cap;
    for (std::size_t j = 0; j < n && !cap; ++j) {
        const Point2 a = ring[(j + n - 1) % n], pa = ring[j], pb = ring[(j + 1) % n], b = ring[(j + 2) % n];
        if (!(pa.y == pb.y) || !(a.x == pa.x) || !(b.x == pb.x) || !surface.is_pole(pa.x, pa.y)) continue;
        if (std::fabs(std::fabs(pb.x - pa.x) - period) > tolerance || surface.is_pole(a.x, a.y)) continue;
        cap = j;
    }
    if (!cap) return std::nullopt;
    const double pole = ring[*cap].y;
    const double shift = ring[*cap].x - ring[(*cap + 1) % n].x;  // from B's period to A's
    // The loop from B (index 0) to A (index m).
    std::vector<Point2> loop;
    loop.reserve(n - 2);
    for (std::size_t k = 0; k + 2 < n; ++k) loop.push_back(ring[(*cap + 2 + k) % n]);
    const double lo = std::min(loop.front().x, loop.back().x), hi = std::max(loop.front().x, loop.back().x);
    const bool strays = std::any_of(loop.begin(), loop.end(), [&](const Point2& p) { return p.x < lo || p.x > hi; });
    if (!strays) return std::nullopt;
    // Whether some line x + k·period meets [p, q] (closed).
    auto reaches = [&](double x, double p, double q) {
        const double from = std::min(p, q), to = std::max(p, q);
        const double k = std::ceil((from - x) / period);
        return x + k * period <= to;
    };
    const std::size_t m = loop.size() - 1;
    for (std::size_t i = 1; i < m; ++i) {
        const double x = loop[i].x;
        // The loop passes through the sample's meridian, not along or back.
        if (!((loop[i - 1].x - x) * (loop[i + 1].x - x) < 0.0) || surface.is_pole(x, loop[i].y)) continue;
        bool free = true;
        for (std::size_t k = 0; k < m && free; ++k) {
            if (k == i - 1 || k == i) continue;
            free = !reaches(x, loop[k].x, loop[k + 1].x);
        }
        if (!free) continue;
        // From the sample round to A, on from B's copy at A to the sample's
        // copy, up its meridian, along the pole and down the sample's.
        Ring recapped;
        recapped.reserve(n + 1);
        for (std::size_t k = i; k <= m; ++k) recapped.push_back(loop[k]);
        for (std::size_t k = 1; k <= i; ++k) recapped.push_back({loop[k].x + shift, loop[k].y});
        recapped.push_back({x + shift, pole});
        recapped.push_back({x, pole});
        return recapped;
    }
    return std::nullopt;
}

namespace {

std::expected<FaceMesh, FaceTessellationError> mesh_from_boundary(const Face& face, const std::vector<BoundaryCycle>& loops,
                                                                  const TessellationOptions& options) {
    const Surface& surface = face.attr().surface;
    const auto domain = UnwrappedFaceDomain::of_face_loops(face, loops);
    if (!domain || domain->loops.empty()) return std::unexpected(FaceTessellationError::UnreadableDomain);
    // The boundary samples are the mesh's first points; refinement adds the
    // rest, each step counted against the same budget before it allocates.
    PointBudget points;
    const bool holes_alone = domain->loops.front().empty();
    Ring outer;
    if (!holes_alone) {
        auto sampled = sample_boundary_edges(face, options.segments_per_turn, domain->loops.front(), points);
        if (!sampled) return std::unexpected(FaceTessellationError::TooManyPoints);
        outer = *std::move(sampled);
        if (outer.size() < 3) return std::unexpected(FaceTessellationError::UnreadableDomain);
    }
    std::vector<Ring> holes;
    for (std::size_t k = 1; k < domain->loops.size(); ++k) {
        auto hole = sample_boundary_edges(face, options.segments_per_turn, domain->loops[k], points);
        if (!hole) return std::unexpected(FaceTessellationError::TooManyPoints);
        if (!hole->empty()) holes.push_back(*std::move(hole));
    }
    if (holes_alone) {
        auto whole = whole_domain_ring(surface, holes, options.segments_per_turn);
        if (!whole) return mesh_from_grid(face, loops, options);
        if (!points.take(whole->size())) return std::unexpected(FaceTessellationError::TooManyPoints);
        outer = *std::move(whole);
    }
    std::optional<std::uint64_t> axis = wide_periodic_axis(*domain);
    if (!holes_alone && !axis && surface.is<Sphere>() && domain->u_period) {
        if (auto recapped = recapped_pole_ring(surface, outer, *domain->u_period)) {
            outer = *std::move(recapped);
            for (Ring& hole : holes) move_hole_into(hole, outer, 0, *domain->u_period);
        }
    }
    if (const std::optional<BandLoops> band = band_loops(*domain, outer)) {
        if (auto rejoined = rejoined_band(*band, holes)) {
            // The holes were placed in the period after the domain's seam.
            for (Ring& hole : holes) move_hole_into(hole, *rejoined, band->axis, band->period);
            double lo = std::numeric_limits<double>::infinity(), hi = -lo;
            for (const Point2& p : *rejoined) {
                const double c = band->axis == 0 ? p.x : p.y;
                lo = std::min(lo, c);
                hi = std::max(hi, c);
            }
            const bool wide = hi - lo > band->period * kWidePeriods + kLinearTolerance;
            if (wide) {
                axis = band->axis;
            } else if (axis == band->axis) {
                axis = std::nullopt;
            }
            outer = *std::move(rejoined);
        }
    }
    const bool area_positive = ring_signed_area(outer) > 0.0;
    const double tolerance = face_chord_tolerance(surface, outer, options.u_samples, options.v_samples);
    const double turn_tolerance = face_turn_tolerance(surface, outer, options.u_samples, options.v_samples);
    StripBudget budget;

    if (!axis) {
        return mesh_face_region(surface, outer, holes, area_positive, options.u_samples, options.v_samples, {}, {},
                                tolerance, turn_tolerance, budget, points);
    }
    const double period = *axis == 0 ? *domain->u_period : *domain->v_period;
    double origin = std::numeric_limits<double>::infinity();
    for (const Point2& p : outer) {
        const double c = *axis == 0 ? p.x : p.y;
        if (c < origin) origin = c;
    }
    const UvRegion region = UvRegion::from_rings(outer, holes, *axis, period);
    auto pieces = split_into_strips(region, *axis, origin, period, kLinearTolerance, true, budget);
    if (!pieces) return std::unexpected(FaceTessellationError::NotTriangulable);
    const RegionCut fold{*axis, origin, period};
    FaceMesh mesh;
    for (const UvPolygon& piece : *pieces) {
        auto piece_mesh = mesh_face_region(surface, piece.outer, piece.holes, area_positive, options.u_samples,
                                           options.v_samples, {}, std::span(&fold, 1), tolerance, turn_tolerance, budget,
                                           points);
        if (!piece_mesh) return std::unexpected(piece_mesh.error());
        if (!mesh.append(*std::move(piece_mesh))) return std::unexpected(FaceTessellationError::TooManyPoints);
    }
    return mesh;
}

}  // namespace

std::optional<std::uint64_t> wide_periodic_axis(const UnwrappedFaceDomain& domain) {
    auto wide = [](std::optional<double> period, double lo, double hi) {
        return period && hi - lo > *period * kWidePeriods + kLinearTolerance;
    };
    if (wide(domain.u_period, domain.min.x, domain.max.x)) return 0;
    if (wide(domain.v_period, domain.min.y, domain.max.y)) return 1;
    return std::nullopt;
}

std::vector<std::uint32_t> classify_grid_triangles(const Surface& surface, const FaceMesh& grid,
                                                   std::span<const Ring> polygons, GridPeriods periods) {
    struct Mean {
        double u, v;
    };
    std::vector<Mean> means;
    means.reserve(polygons.size());
    for (const Ring& polygon : polygons) {
        double su = 0.0, sv = 0.0;
        for (const Point2& p : polygon) {
            su += p.x;
            sv += p.y;
        }
        const auto n = static_cast<double>(polygon.size());
        means.push_back({su / n, sv / n});
    }
    auto moved = [](double c, double mean, std::optional<double> period) {
        return period ? c + *period * std::round((mean - c) / *period) : c;
    };
    std::vector<std::uint32_t> kept;
    kept.reserve(grid.indices.size());
    for (std::size_t t = 0; t + 2 < grid.indices.size(); t += 3) {
        const Point& a = grid.points[grid.indices[t]];
        const Point& b = grid.points[grid.indices[t + 1]];
        const Point& c = grid.points[grid.indices[t + 2]];
        const Point centroid{(a.x + b.x + c.x) / 3.0, (a.y + b.y + c.y) / 3.0, (a.z + b.z + c.z) / 3.0};
        bool inside = false;
        if (const auto uv = surface.parameters_of(centroid)) {
            for (std::size_t k = 0; k < polygons.size() && !inside; ++k) {
                if (polygons[k].empty()) continue;
                const Point2 p{moved(uv->x, means[k].u, periods.u), moved(uv->y, means[k].v, periods.v)};
                inside = ring_contains(polygons[k], p);
            }
        }
        if (!inside) kept.insert(kept.end(), {grid.indices[t], grid.indices[t + 1], grid.indices[t + 2]});
    }
    return kept;
}

double face_weld_distance(const FaceMesh& mesh) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    Point lo{kInf, kInf, kInf}, hi{-kInf, -kInf, -kInf};
    double largest = 0.0;
    for (const Point& p : mesh.points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        largest = std::max({largest, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
    }
    const double extent = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
    if (!(extent > 0.0) || !std::isfinite(extent)) return kLargestWeld;
    return std::min(kLargestWeld, std::max(kWeldShare * extent, kWeldRounding * largest));
}

FaceMesh weld_face_mesh(FaceMesh mesh, double distance) {
    const double cell = kWeldCells * distance;
    const double weld_squared = distance * distance;
    struct Bucket {
        std::uint32_t head, tail;
    };
    absl::flat_hash_map<WeldCell, Bucket> buckets;
    buckets.reserve(mesh.points.size());
    FaceMesh welded;
    welded.points.reserve(mesh.points.size());
    welded.normals.reserve(mesh.points.size());
    std::vector<WeldCell> cell_of_welded;
    std::vector<std::uint32_t> next_in_bucket;
    std::vector<std::uint32_t> map(mesh.points.size());
    constexpr std::uint32_t kEnd = std::numeric_limits<std::uint32_t>::max();
    // The rank of the probe of the neighbouring cell at offset (dx, dy, dz):
    // x varies fastest, then y, then z.
    auto rank = [](int dx, int dy, int dz) { return (dz + 1) * 9 + (dy + 1) * 3 + (dx + 1); };

    for (std::size_t i = 0; i < mesh.points.size(); ++i) {
        const Point& p = mesh.points[i];
        const WeldCell at = weld_cell_of(p, cell);
        // Per axis: the neighbouring cells and the buckets that hold them.
        std::array<std::array<std::int64_t, 3>, 3> near;
        std::array<std::array<std::int64_t, 3>, 3> bucket_of;
        std::array<int, 3> bucket_count{};
        for (int axis = 0; axis < 3; ++axis) {
            for (int d = -1; d <= 1; ++d) {
                const std::int64_t c = wrapped_add(at[axis], d);
                near[axis][d + 1] = c;
                const std::int64_t b = c >> 1;
                auto& list = bucket_of[axis];
                if (std::find(list.begin(), list.begin() + bucket_count[axis], b) == list.begin() + bucket_count[axis]) {
                    list[bucket_count[axis]++] = b;
                }
            }
        }
        std::uint32_t match = kEnd;
        int match_rank = 27;
        for (int bz = 0; bz < bucket_count[2]; ++bz) {
            for (int by = 0; by < bucket_count[1]; ++by) {
                for (int bx = 0; bx < bucket_count[0]; ++bx) {
                    const auto found = buckets.find(WeldCell{bucket_of[0][bx], bucket_of[1][by], bucket_of[2][bz]});
                    if (found == buckets.end()) continue;
                    for (std::uint32_t w = found->second.head; w != kEnd; w = next_in_bucket[w]) {
                        const WeldCell& wc = cell_of_welded[w];
                        int offset[3];
                        bool neighbour = true;
                        for (int axis = 0; axis < 3 && neighbour; ++axis) {
                            const auto& n = near[axis];
                            offset[axis] = wc[axis] == n[0] ? -1 : wc[axis] == n[1] ? 0 : wc[axis] == n[2] ? 1 : 2;
                            neighbour = offset[axis] != 2;
                        }
                        if (!neighbour) continue;
                        const int r = rank(offset[0], offset[1], offset[2]);
                        // Within one cell the earlier welded point is probed first.
                        if (r > match_rank || (r == match_rank && w > match)) continue;
                        if (welded.points[w].distance_squared_to(p) <= weld_squared) {
                            match = w;
                            match_rank = r;
                        }
                    }
                }
            }
        }
        if (match != kEnd) {
            map[i] = match;
            continue;
        }
        const auto index = static_cast<std::uint32_t>(welded.points.size());
        welded.points.push_back(p);
        welded.normals.push_back(mesh.normals[i]);
        cell_of_welded.push_back(at);
        next_in_bucket.push_back(kEnd);
        const WeldCell bucket{at[0] >> 1, at[1] >> 1, at[2] >> 1};
        const auto [slot, fresh] = buckets.try_emplace(bucket, Bucket{index, index});
        if (!fresh) {
            next_in_bucket[slot->second.tail] = index;
            slot->second.tail = index;
        }
        map[i] = index;
    }
    welded.indices.reserve(mesh.indices.size());
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const std::uint32_t a = map[mesh.indices[t]], b = map[mesh.indices[t + 1]], c = map[mesh.indices[t + 2]];
        if (a == b || b == c || a == c) continue;
        welded.indices.insert(welded.indices.end(), {a, b, c});
    }
    return welded;
}

std::expected<FaceMesh, FaceTessellationError> mesh_face(const Face& face, const TessellationOptions& options) {
    const std::vector<BoundaryCycle> loops = face.loops();
    const bool enclosed = std::any_of(loops.begin(), loops.end(),
                                      [](const BoundaryCycle& l) { return !l.role.is(LoopRole::Kind::Inner); });
    // A face of holes alone on a sphere or a torus is meshed from its holes'
    // samples inside the surface's whole rectangle: a grid less the triangles
    // in the holes leaves their outlines jagged by up to a cell, which over a
    // long hole misses the face's area by more than the mesh strays.
    const Surface& surface = face.attr().surface;
    const bool holes_on_closed = !enclosed && !loops.empty() && (surface.is<Sphere>() || surface.is<Torus>());
    auto mesh = enclosed || holes_on_closed ? mesh_from_boundary(face, loops, options) : mesh_from_grid(face, loops, options);
    if (!mesh) return std::unexpected(mesh.error());
    const double distance = face_weld_distance(*mesh);
    return weld_face_mesh(*std::move(mesh), distance);
}

}  // namespace tolm
