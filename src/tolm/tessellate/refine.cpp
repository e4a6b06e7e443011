// Region meshing: cell sizes and piece limits, the face's chord tolerance,
// the cutting of wide regions into columns, and the refinement passes that
// split long or straying triangle edges at their midpoints.
#include "tolm/tessellate/refine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include <absl/container/flat_hash_map.h>

#include "tolm/geometry/dim3/surface.h"
#include "tolm/tessellate/triangulate.h"

namespace tolm {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Knot differences up to this are no span.
constexpr double kKnotSpanTolerance = 1e-9;
// No chord tolerance is finer than this.
constexpr double kLeastChordTolerance = 1e-9;
// No turn tolerance is finer than this: a plane's normals differ by rounding.
constexpr double kLeastTurnTolerance = 1e-9;
// An edge is split where its normal turns this many tolerances: a grid step
// of a curved surface turns it one tolerance, and the edges its chords allow
// up to about that, so a margin keeps them from splitting on rounding.
constexpr double kTurnFactor = 2.0;
// A boundary edge only where it turns this many: the samples of a curved
// boundary turn the normal about one tolerance each.
constexpr double kBoundaryTurnFactor = 2.0;
// Cut lines meet the ring within this.
constexpr double kCutTolerance = 1e-9;
// A grid step's parameter length may span this many times the piece limit.
constexpr double kPieceCells = 8.0;
// Refinement runs at least this many passes beyond those the longest edge
// needs to reach the cell size, and at most this many for the cell size.
constexpr int kExtraLevels = 6;
constexpr int kMostCellLevels = 16;
// A pass splits each triangle into at most four, so it marks at most about
// four times the edges of the pass before.
constexpr double kMostPassGrowth = 4.0;
// An eighth of a turn: the cell of every direction that turns round an axis.
constexpr double kEighthTurn = 2.0 * std::numbers::pi / 8.0;

double mean_knot_span(const KnotVector& knots) {
    if (knots.size() < 2) return kInfinity;
    std::size_t spans = 0;
    for (std::size_t j = 0; j + 1 < knots.size(); ++j) {
        if (knots[j + 1] - knots[j] > kKnotSpanTolerance) ++spans;
    }
    if (spans == 0) return kInfinity;
    return (knots[knots.size() - 1] - knots[0]) / static_cast<double>(spans);
}

struct Box2 {
    Point2 lo{kInfinity, kInfinity};
    Point2 hi{-kInfinity, -kInfinity};

    // NaN coordinates never replace a bound.
    void take(Point2 p) {
        if (p.x < lo.x) lo.x = p.x;
        if (p.y < lo.y) lo.y = p.y;
        if (p.x > hi.x) hi.x = p.x;
        if (p.y > hi.y) hi.y = p.y;
    }
    Vector2 extent() const { return hi - lo; }
};

Box2 box_of(std::span<const Point2> ring) {
    Box2 box;
    for (const Point2& p : ring) box.take(p);
    return box;
}

Point2 midpoint(Point2 a, Point2 b) { return {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5}; }

// How far the chord from a to b strays at its middle from the surface.
double chord_deviation(const Surface& surface, Point2 a, Point2 b) {
    const Point pa = surface.point_at(a.x, a.y), pb = surface.point_at(b.x, b.y);
    const Point2 m = midpoint(a, b);
    const Point chord_middle = to_point((pa.to_vector() + pb.to_vector()) / 2.0);
    return chord_middle.distance_to(surface.point_at(m.x, m.y));
}

// How far the surface's unit normal turns from a to b, as the chord between
// the two normals; 0 where either normal is not a unit vector.
double normal_turn(const Surface& surface, Point2 a, Point2 b) {
    const Vector na = surface.normal_at(a.x, a.y), nb = surface.normal_at(b.x, b.y);
    const double turn = (na - nb).length();
    return std::isfinite(turn) ? turn : 0.0;
}

double coordinate(Point2 p, std::uint64_t axis) { return axis == 0 ? p.x : p.y; }

bool lies_on_cut(Point2 a, Point2 b, std::span<const RegionCut> cuts) {
    for (const RegionCut& cut : cuts) {
        const double x = coordinate(a, cut.axis);
        if (x != coordinate(b, cut.axis)) continue;
        if (x == std::round((x - cut.origin) / cut.step) * cut.step + cut.origin) return true;
    }
    return false;
}

// The ring edges refinement may not split: all but the bridges (each run once
// each way) and the edges along cut lines, which the neighbouring piece
// shares.
UvEdgeSet constrained_edges(std::span<const Point2> joined, std::span<const RegionCut> cuts) {
    const std::size_t n = joined.size();
    using Directed = std::array<std::uint64_t, 4>;
    auto directed = [](Point2 a, Point2 b) {
        return Directed{std::bit_cast<std::uint64_t>(a.x), std::bit_cast<std::uint64_t>(a.y),
                        std::bit_cast<std::uint64_t>(b.x), std::bit_cast<std::uint64_t>(b.y)};
    };
    absl::flat_hash_set<Directed> run;
    run.reserve(n);
    for (std::size_t i = 0; i < n; ++i) run.insert(directed(joined[i], joined[i + 1 == n ? 0 : i + 1]));
    UvEdgeSet constrained;
    constrained.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Point2 a = joined[i], b = joined[i + 1 == n ? 0 : i + 1];
        if (run.contains(directed(b, a))) continue;
        if (lies_on_cut(a, b, cuts)) continue;
        constrained.insert(UvEdge::between(a, b));
    }
    return constrained;
}

double nan_ignored_max(double held, double value) { return value > held ? value : held; }

}  // namespace

UvEdge UvEdge::between(Point2 a, Point2 b) {
    std::array<std::uint64_t, 2> pa{std::bit_cast<std::uint64_t>(a.x), std::bit_cast<std::uint64_t>(a.y)};
    std::array<std::uint64_t, 2> pb{std::bit_cast<std::uint64_t>(b.x), std::bit_cast<std::uint64_t>(b.y)};
    if (pb < pa) std::swap(pa, pb);
    return UvEdge{{pa[0], pa[1], pb[0], pb[1]}};
}

std::pair<double, double> max_cell_size(const Surface& surface) {
    if (const NurbsSurface* nurbs = surface.get_if<NurbsSurface>()) {
        return {mean_knot_span(nurbs->knots_u), mean_knot_span(nurbs->knots_v)};
    }
    // A ruled surface bends only along its curve, as the curve does: a NURBS
    // curve by its knot spans, a helix by its turns. Without a finite cell a
    // band over such a curve was one piece, fanned from a corner into long
    // slivers whose refinement folded the mesh over itself.
    if (const RuledSurface* ruled = surface.get_if<RuledSurface>()) {
        if (const NurbsCurve* nurbs = ruled->curve.get_if<NurbsCurve>()) return {mean_knot_span(nurbs->knots), kInfinity};
        if (ruled->curve.is<Helix>()) return {kEighthTurn, kInfinity};
    }
    const Periodicity periodicity = surface.periodicity();
    const auto u = periodicity.u_period(), v = periodicity.v_period();
    // A sphere's meridians bend as its parallels do, though v does not wrap:
    // without a cell along v a face reaching from the equator to a pole was
    // fanned into slivers as long as the meridian, which midpoint splits keep
    // as slivers and whose chords overstate the area however fine they get.
    if (surface.is<Sphere>()) return {u ? *u / 8.0 : kEighthTurn, kEighthTurn};
    return {u ? *u / 8.0 : kInfinity, v ? *v / 8.0 : kInfinity};
}

std::pair<double, double> piece_limits(const Surface& surface, std::uint64_t u_samples, std::uint64_t v_samples) {
    const auto [cell_u, cell_v] = max_cell_size(surface);
    const NurbsSurface* nurbs = surface.get_if<NurbsSurface>();
    auto limit = [](double cell, bool linear, std::uint64_t samples) {
        if (linear) return cell;
        return kPieceCells * cell / static_cast<double>(at_least_one(samples));
    };
    return {limit(cell_u, nurbs != nullptr && nurbs->degree_u == 1, u_samples),
            limit(cell_v, nurbs != nullptr && nurbs->degree_v == 1, v_samples)};
}

double face_chord_tolerance(const Surface& surface, std::span<const Point2> ring, std::uint64_t u_samples,
                            std::uint64_t v_samples) {
    const auto [t_u, t_v] = piece_limits(surface, u_samples, v_samples);
    const Vector2 extent = box_of(ring).extent();
    const double s_u = std::min(t_u, extent.x / static_cast<double>(at_least_one(u_samples)));
    const double s_v = std::min(t_v, extent.y / static_cast<double>(at_least_one(v_samples)));
    auto deviation = [&](Point2 p) {
        const Point a = surface.point_at(p.x, p.y), b = surface.point_at(p.x + s_u, p.y + s_v);
        const Point middle = surface.point_at(p.x + s_u / 2.0, p.y + s_v / 2.0);
        return to_point((a.to_vector() + b.to_vector()) / 2.0).distance_to(middle);
    };
    double tolerance = kLeastChordTolerance;
    if (!ring.empty()) {
        Vector2 sum;
        for (const Point2& p : ring) sum += p.to_vector();
        const Vector2 mean = sum / static_cast<double>(ring.size());
        tolerance = nan_ignored_max(tolerance, deviation({mean.x, mean.y}));
    }
    for (const Point2& p : ring) tolerance = nan_ignored_max(tolerance, deviation(p));
    return tolerance;
}

double face_turn_tolerance(const Surface& surface, std::span<const Point2> ring, std::uint64_t u_samples,
                           std::uint64_t v_samples) {
    const auto [t_u, t_v] = piece_limits(surface, u_samples, v_samples);
    const Vector2 extent = box_of(ring).extent();
    const double s_u = std::min(t_u, extent.x / static_cast<double>(at_least_one(u_samples)));
    const double s_v = std::min(t_v, extent.y / static_cast<double>(at_least_one(v_samples)));
    auto turn = [&](Point2 p) {
        return std::max({normal_turn(surface, p, {p.x + s_u, p.y}), normal_turn(surface, p, {p.x, p.y + s_v}),
                         normal_turn(surface, p, {p.x + s_u, p.y + s_v})});
    };
    double tolerance = kLeastTurnTolerance;
    if (!ring.empty()) {
        Vector2 sum;
        for (const Point2& p : ring) sum += p.to_vector();
        const Vector2 mean = sum / static_cast<double>(ring.size());
        tolerance = nan_ignored_max(tolerance, turn({mean.x, mean.y}));
    }
    for (const Point2& p : ring) tolerance = nan_ignored_max(tolerance, turn(p));
    return tolerance;
}

std::vector<UvTriangle> subdivide_marked_triangles(std::span<const UvTriangle> triangles, const UvEdgeSet& marked) {
    std::vector<UvTriangle> out;
    out.reserve(triangles.size() * 2);
    for (const UvTriangle& t : triangles) {
        // Edge k runs from corner k to corner k + 1.
        bool split[3];
        int count = 0;
        for (int k = 0; k < 3; ++k) {
            split[k] = marked.contains(UvEdge::between(t[k], t[(k + 1) % 3]));
            count += split[k] ? 1 : 0;
        }
        if (count == 0) {
            out.push_back(t);
        } else if (count == 1) {
            const int k = split[0] ? 0 : split[1] ? 1 : 2;
            const Point2 a = t[k], b = t[(k + 1) % 3], c = t[(k + 2) % 3];
            const Point2 m = midpoint(a, b);
            out.push_back({a, m, c});
            out.push_back({m, b, c});
        } else if (count == 2) {
            const int k = !split[0] ? 0 : !split[1] ? 1 : 2;
            const Point2 a = t[k], b = t[(k + 1) % 3], c = t[(k + 2) % 3];
            const Point2 m_bc = midpoint(b, c), m_ca = midpoint(c, a);
            out.push_back({m_bc, c, m_ca});
            out.push_back({a, b, m_bc});
            out.push_back({a, m_bc, m_ca});
        } else {
            const Point2 m01 = midpoint(t[0], t[1]), m12 = midpoint(t[1], t[2]), m02 = midpoint(t[0], t[2]);
            out.push_back({t[0], m01, m02});
            out.push_back({m01, t[1], m12});
            out.push_back({m02, m12, t[2]});
            out.push_back({m01, m12, m02});
        }
    }
    return out;
}

std::expected<FaceMesh, FaceTessellationError> refine_face_mesh(const Surface& surface, std::span<const Point2> ring,
                                                                std::span<const Ring> holes, bool area_positive,
                                                                std::span<const RegionCut> cuts, double tolerance,
                                                                double turn_tolerance, PointBudget& points) {
    auto triangulation = triangulate_region(surface, ring, holes);
    if (!triangulation) return std::unexpected(triangulation.error());
    const Ring& joined = triangulation->joined;
    UvEdgeSet constrained = constrained_edges(joined, cuts);
    const auto [cell_u, cell_v] = max_cell_size(surface);

    std::vector<UvTriangle> triangles;
    triangles.reserve(triangulation->triangles.size());
    double ratio = 1.0;
    for (const auto& [i, j, k] : triangulation->triangles) {
        const UvTriangle t{joined[i], joined[j], joined[k]};
        for (int e = 0; e < 3; ++e) {
            const Vector2 d = t[(e + 1) % 3] - t[e];
            ratio = nan_ignored_max(ratio, std::max(std::fabs(d.x) / cell_u, std::fabs(d.y) / cell_v));
        }
        triangles.push_back(t);
    }
    const int cell_levels = static_cast<int>(std::min(std::max(std::ceil(std::log2(ratio)), 0.0),
                                                      static_cast<double>(kMostCellLevels)));
    const int levels = cell_levels + kExtraLevels;

    UvEdgeSet marked;
    UvEdgeSet examined;
    std::size_t previous_marked = 0;
    for (int pass = 0; pass < levels; ++pass) {
        marked.clear();
        examined.clear();
        std::vector<std::pair<Point2, Point2>> split_boundary;
        for (const UvTriangle& t : triangles) {
            for (int e = 0; e < 3; ++e) {
                const Point2 a = t[e], b = t[(e + 1) % 3];
                const UvEdge edge = UvEdge::between(a, b);
                if (!examined.insert(edge).second) continue;
                if (constrained.contains(edge)) {
                    // A boundary edge that follows the surface yet turns its
                    // normal well past the tolerance (a straight edge of a
                    // twisted patch) gets the surface point at its middle,
                    // which lies on it: the triangles beside it would stay
                    // tilted across the twist however small they grew. An
                    // edge that bends is split by its curve's own samples.
                    if (chord_deviation(surface, a, b) <= tolerance &&
                        normal_turn(surface, a, b) > kBoundaryTurnFactor * turn_tolerance) {
                        marked.insert(edge);
                        split_boundary.emplace_back(a, b);
                    }
                    continue;
                }
                const Vector2 d = b - a;
                if (std::fabs(d.x) > cell_u || std::fabs(d.y) > cell_v || chord_deviation(surface, a, b) > tolerance ||
                    normal_turn(surface, a, b) > kTurnFactor * turn_tolerance) {
                    marked.insert(edge);
                }
            }
        }
        if (marked.empty()) break;
        // Each marked edge gets one midpoint, shared by the triangles beside it.
        if (!points.take(marked.size())) return std::unexpected(FaceTessellationError::TooManyPoints);
        // A pass splits about as many more edges than the last as the last did
        // than the one before, until the mesh settles. A region on course to
        // outgrow the budget in the passes left is refused while its triangles
        // are still few, not after it has grown to the limit.
        if (previous_marked > 0) {
            const double growth = std::min(static_cast<double>(marked.size()) / static_cast<double>(previous_marked),
                                           kMostPassGrowth);
            double later = static_cast<double>(marked.size()), projected = 0.0;
            for (int next = pass + 1; next < levels; ++next) {
                later *= growth;
                projected += later;
            }
            if (projected > static_cast<double>(points.remaining)) {
                return std::unexpected(FaceTessellationError::TooManyPoints);
            }
        }
        previous_marked = marked.size();
        triangles = subdivide_marked_triangles(triangles, marked);
        for (const auto& [a, b] : split_boundary) {
            const Point2 m = midpoint(a, b);
            constrained.erase(UvEdge::between(a, b));
            constrained.insert(UvEdge::between(a, m));
            constrained.insert(UvEdge::between(m, b));
        }
    }

    FaceMesh mesh;
    absl::flat_hash_map<std::pair<std::uint64_t, std::uint64_t>, std::uint32_t> vertex_of;
    vertex_of.reserve(triangles.size());
    mesh.indices.reserve(triangles.size() * 3);
    for (const UvTriangle& t : triangles) {
        for (const Point2& uv : t) {
            const auto key = std::pair{std::bit_cast<std::uint64_t>(uv.x), std::bit_cast<std::uint64_t>(uv.y)};
            const auto [at, fresh] = vertex_of.try_emplace(key, static_cast<std::uint32_t>(mesh.points.size()));
            if (fresh) {
                mesh.points.push_back(surface.point_at(uv.x, uv.y));
                mesh.normals.push_back(surface.normal_at(uv.x, uv.y));
            }
            mesh.indices.push_back(at->second);
        }
    }
    if (!area_positive) mesh.flip();
    return mesh;
}

std::expected<FaceMesh, FaceTessellationError> refine_face_mesh(const Surface& surface, std::span<const Point2> ring,
                                                                std::span<const Ring> holes, bool area_positive,
                                                                std::span<const RegionCut> cuts, double tolerance,
                                                                double turn_tolerance) {
    PointBudget points;
    return refine_face_mesh(surface, ring, holes, area_positive, cuts, tolerance, turn_tolerance, points);
}

std::expected<FaceMesh, FaceTessellationError> mesh_face_region(
    const Surface& surface, std::span<const Point2> ring, std::span<const Ring> holes, bool area_positive,
    std::uint64_t u_samples, std::uint64_t v_samples, AxesCut cut_axes, std::span<const RegionCut> cuts,
    double tolerance, double turn_tolerance, StripBudget& budget, PointBudget& points) {
    const auto [t_u, t_v] = piece_limits(surface, u_samples, v_samples);
    const Vector2 extent = box_of(ring).extent();
    const double r_u = extent.x / t_u, r_v = extent.y / t_v;
    const bool may_cut_u = !cut_axes.u && r_u > 1.0;
    const bool may_cut_v = !cut_axes.v && r_v > 1.0;
    if (!may_cut_u && !may_cut_v) {
        return refine_face_mesh(surface, ring, holes, area_positive, cuts, tolerance, turn_tolerance, points);
    }
    const std::uint64_t axis = may_cut_u && may_cut_v ? (r_v >= r_u ? 1 : 0) : (may_cut_v ? 1 : 0);
    const double step = axis == 0 ? t_u : t_v;

    const UvRegion region = UvRegion::from_rings(ring, holes, axis, std::nullopt);
    const double origin = region.min - step / 2.0;
    auto pieces = split_into_strips(region, axis, origin, step, kCutTolerance, false, budget);
    if (!pieces) return std::unexpected(FaceTessellationError::NotTriangulable);

    std::vector<RegionCut> piece_cuts(cuts.begin(), cuts.end());
    piece_cuts.push_back({axis, origin, step});
    AxesCut piece_axes = cut_axes;
    (axis == 0 ? piece_axes.u : piece_axes.v) = true;
    FaceMesh mesh;
    for (const UvPolygon& piece : *pieces) {
        auto piece_mesh = mesh_face_region(surface, piece.outer, piece.holes, area_positive, u_samples, v_samples,
                                           piece_axes, piece_cuts, tolerance, turn_tolerance, budget, points);
        if (!piece_mesh) return std::unexpected(piece_mesh.error());
        if (!mesh.append(*std::move(piece_mesh))) return std::unexpected(FaceTessellationError::TooManyPoints);
    }
    return mesh;
}

}  // namespace tolm
