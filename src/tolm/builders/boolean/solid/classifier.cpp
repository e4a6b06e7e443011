#include "tolm/builders/boolean/solid/classifier.h"

#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>
#include <limits>
#include <numeric>

#include "tolm/base/fault.h"
#include "tolm/builders/boolean/contacts/line_spans.h"
#include "tolm/builders/boolean/solid/edge_probes.h"
#include "tolm/builders/imprint/exact_side.h"
#include "tolm/builders/imprint/support.h"
#include "tolm/geometry/dim3/curve.h"
#include "tolm/geometry/dim3/intersections/analytic/curve_surface.h"
#include "tolm/geometry/dim3/intersections/curve_surface.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/model/model.h"
#include "tolm/model/realization.h"
#include "tolm/model/views/face.h"
#include "tolm/tessellate/face.h"

namespace tolm {

namespace {

constexpr double kGoldenAngle = 2.399963229728653;
constexpr double kSmallestNormal = 2.2250738585072014e-308;
// The part of a face domain's shorter side its polygon may stray, and the
// depth of its flattening.
constexpr double kPolygonFloor = 1e-4;
constexpr std::uint32_t kPolygonDepth = 20;
// The part of the reference box's shorter half side a probe found without
// a mesh must keep from the boundary.
constexpr double kQuickProbeShare = 0.1;

const FaceAttr& face_record(const Model& model, FaceKey face) {
    const FaceAttr* attr = model.faces().get(face);
    if (attr == nullptr) fault("face should be in the model");
    return *attr;
}

BooleanError missing_trim(const MissingPcurve& m) { return BooleanError::MissingTrimCurve{m.face, m.edge}; }

// The larger of the values, NaNs passed over.
double largest(std::initializer_list<double> values) {
    double out = -INFINITY;
    for (double v : values)
        if (!std::isnan(v) && v > out) out = v;
    return out;
}

// Each periodic parameter moved by whole periods towards the centre.
Point2 shifted_towards(const Surface& surface, Point2 uv, Point2 centre) {
    const Periodicity periodicity = surface.periodicity();
    if (auto p = periodicity.u_period()) uv.x += std::round((centre.x - uv.x) / *p) * *p;
    if (auto p = periodicity.v_period()) uv.y += std::round((centre.y - uv.y) / *p) * *p;
    return uv;
}

bool inside(const DomainPolygon& polygon, Point2 uv) { return classify_uv_point(polygon, uv).is<UvPointClass::Inside>(); }

// --- Loop boxes. ---

void widen(LoopBox& box, Point2 p) {
    box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y)};
    box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y)};
}

// A box that holds the trimmed pcurve; nothing for a curve without one.
std::optional<LoopBox> pcurve_box(const TrimmedCurve2& c) {
    const std::optional<PcurveBox> box = pcurve_bounds(c);
    if (!box) return std::nullopt;
    return LoopBox{box->min, box->max, true, {}};
}

// Room for rounding around a box: the tests against it are made in floating
// point, and a point that close is tested in full.
double rounding_room(const LoopBox& b) {
    const double size = std::max({1.0, std::abs(b.min.x), std::abs(b.min.y), std::abs(b.max.x), std::abs(b.max.y)});
    return 1e-9 * size;
}

// Whether the point lies farther than `reach` from the box; false for an
// unbounded box or a NaN.
bool beyond(const LoopBox& b, Point2 p, double reach) {
    if (!b.bounded) return false;
    const double r = reach + rounding_room(b);
    return p.x < b.min.x - r || p.x > b.max.x + r || p.y < b.min.y - r || p.y > b.max.y + r;
}

// A point beyond a loop's box crosses its polyline an even number of times:
// its ray either misses the polyline's v range or starts before all of it.
bool inside_loop(const DomainPolygon& polygon, std::span<const LoopBox> boxes, std::size_t k, Point2 p) {
    const auto& polyline = polygon.polylines[k];
    if (polyline.empty() || (k < boxes.size() && beyond(boxes[k], p, 0.0))) return false;
    return inside_polyline(polyline, p);
}

bool any_loop_near(std::span<const LoopBox> boxes, const std::optional<LoopBoxTree>& tree, Point2 point,
                   double reach, std::size_t end, absl::FunctionRef<bool(std::size_t)> visit);

// Whether the polygon holds none of the copies: inside the outer polyline
// (or anywhere, for a face with no enclosing loop) and in no hole.
bool outside_of(const DomainPolygon& polygon, std::span<const LoopBox> boxes, const std::optional<LoopBoxTree>& tree,
                std::span<const Point2> copies) {
    auto inside_any = [&](std::size_t from) {
        for (const Point2& copy : copies) {
            // A point beyond a loop's box is not enclosed by it.
            const bool inside = any_loop_near(boxes, tree, copy, 0.0, polygon.polylines.size(), [&](std::size_t k) {
                const auto& polyline = polygon.polylines[k];
                return k >= from && !polyline.empty() && inside_polyline(polyline, copy);
            });
            if (inside) return true;
        }
        return false;
    };
    if (polygon.surface_box.has_value()) return inside_any(0);
    if (polygon.polylines.empty() || polygon.polylines[0].empty()) return true;
    const bool in_outer = std::any_of(copies.begin(), copies.end(),
                                      [&](Point2 copy) { return inside_loop(polygon, boxes, 0, copy); });
    return !in_outer || inside_any(1);
}

// --- Face boxes. ---

bool outside_box(const Point& p, const PaddedBox& b, double reach) {
    return p.x < b.min.x - reach || p.x > b.max.x + reach || p.y < b.min.y - reach || p.y > b.max.y + reach ||
           p.z < b.min.z - reach || p.z > b.max.z + reach;
}

// Whether the ray p + s·d, s ≥ −reach, misses the box grown by reach; a NaN
// never makes it miss.
bool ray_misses_box(const Point& p, const Vector& d, const PaddedBox& b, double reach) {
    double lo = -reach, hi = INFINITY;
    const auto axis = [&](double o, double v, double bmin, double bmax) {
        const double a = bmin - reach, c = bmax + reach;
        if (v == 0.0) return o < a || o > c;
        double s0 = (a - o) / v, s1 = (c - o) / v;
        if (s0 > s1) std::swap(s0, s1);
        lo = std::max(lo, s0);
        hi = std::min(hi, s1);
        return lo > hi;
    };
    return axis(p.x, d.x, b.min.x, b.max.x) || axis(p.y, d.y, b.min.y, b.max.y) || axis(p.z, d.z, b.min.z, b.max.z);
}

// How far in space a point within `band` in (u, v) of the face can lie from
// the face's box: the surface moves at most this much per unit of (u, v).
// Nothing where no such bound is at hand.
std::optional<double> parameter_speed_bound(const Surface& s) {
    if (s.is<Plane>()) return 1.0;
    if (const Cylinder* c = s.get_if<Cylinder>()) return std::max(1.0, c->radius);
    if (const Sphere* c = s.get_if<Sphere>()) return std::max(1.0, c->radius);
    // A turn about the axis runs at most R + r, one about the tube r.
    if (const Torus* c = s.get_if<Torus>()) return std::max(1.0, std::abs(c->major_radius) + std::abs(c->minor_radius));
    return std::nullopt;
}

// The box the probe search centres on: the surface's box for a face bounded
// by holes only, nothing without polylines, else the outer loop's.
std::pair<Point2, Point2> reference_box(const DomainPolygon& polygon) {
    if (polygon.surface_box) return *polygon.surface_box;
    if (polygon.polylines.empty() || polygon.polylines.front().empty()) return {{0, 0}, {0, 0}};
    Point2 lo = polygon.polylines.front().front(), hi = lo;
    for (const Point2& p : polygon.polylines.front()) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    }
    return {lo, hi};
}

struct GridBest {
    Point2 uv;
    double distance;
};

std::optional<GridBest> grid_stage(const DomainPolygon& polygon, Point2 lo, Point2 step) {
    std::optional<GridBest> best;
    for (int i = 0; i <= 24; ++i)
        for (int j = 0; j <= 24; ++j) {
            const Point2 uv{lo.x + j * step.x, lo.y + i * step.y};
            if (!inside(polygon, uv)) continue;
            const double d = uv_boundary_distance(polygon, uv);
            if (!best || d > best->distance) best = GridBest{uv, d};
        }
    return best;
}

// A probe from the parameter polygon alone, without meshing the face: the
// centres of a coarse grid over the reference box, nearest the box's centre
// first, the first whose boundary distance is a good part of the box's
// shorter half side. A point that clear holds the same guarantees as the
// mesh's; a face where none is found (a thin sliver, a ring around a hole
// that fills the box) is left to the mesh.
std::optional<Point2> quick_probe(const DomainPolygon& polygon, Point2 lo, Point2 hi, double clearance) {
    constexpr int kCells = 5;
    const Point2 step{(hi.x - lo.x) / kCells, (hi.y - lo.y) / kCells};
    if (!(step.x > 0.0 && step.y > 0.0 && std::isfinite(step.x) && std::isfinite(step.y))) return std::nullopt;
    const double wanted = std::max(clearance, kQuickProbeShare * std::min(hi.x - lo.x, hi.y - lo.y) / 2);
    // Rings of cells around the centre one, each in row order.
    constexpr int kMiddle = kCells / 2;
    for (int ring = 0; ring <= kMiddle; ++ring)
        for (int i = kMiddle - ring; i <= kMiddle + ring; ++i)
            for (int j = kMiddle - ring; j <= kMiddle + ring; ++j) {
                if (std::max(std::abs(i - kMiddle), std::abs(j - kMiddle)) != ring) continue;
                const Point2 uv{lo.x + (j + 0.5) * step.x, lo.y + (i + 0.5) * step.y};
                if (inside(polygon, uv) && uv_boundary_distance(polygon, uv) > wanted) return uv;
            }
    return std::nullopt;
}

// Steps of the search inward from the boundary: offsets from twice the
// clearance, doubled each step, reach past any domain of sane size.
constexpr int kInwardSteps = 48;
// The pieces and fractions along them from which it steps in.
constexpr std::size_t kInwardPieces = 64;
constexpr double kInwardFractions[] = {0.5, 0.25, 0.75};

// A probe found by stepping in from the boundary, square to it in (u, v), by
// offsets that grow from twice the clearance: a band or a ring narrower than
// the cells of the grids and meshes above (a thin ring a torus just sunk
// into a block leaves on its top) has its interior right beside its sides.
std::optional<Point2> inward_probe(const DomainPolygon& polygon, double clearance) {
    const double reach = (polygon.domain.max - polygon.domain.min).length();
    if (!std::isfinite(reach) || !(reach > 0.0) || !std::isfinite(clearance)) return std::nullopt;
    std::size_t tried = 0;
    for (const DomainLoop& loop : polygon.domain.loops)
        for (const DomainPiece& piece : loop) {
            if (tried++ == kInwardPieces) return std::nullopt;
            for (double f : kInwardFractions) {
                const Point2 at = piece.position(f);
                const Vector2 along = piece.position(f + 1e-6) - piece.position(f - 1e-6);
                const double length = std::hypot(along.x, along.y);
                if (!(length > 0.0) || !std::isfinite(at.x) || !std::isfinite(at.y)) continue;
                const Vector2 across{-along.y / length, along.x / length};
                double offset = 2.0 * std::max(clearance, kSmallestNormal);
                for (int k = 0; k < kInwardSteps && offset < reach; ++k, offset *= 2.0)
                    for (double side : {1.0, -1.0}) {
                        const Point2 uv{at.x + side * offset * across.x, at.y + side * offset * across.y};
                        if (inside(polygon, uv) && uv_boundary_distance(polygon, uv) > clearance) return uv;
                    }
            }
        }
    return std::nullopt;
}

// A loop's polyline as flatten_boundary_polyline lays it out, each NURBS
// pcurve's uniform segment count doubled until the curve lies within the
// tolerance of every segment at its first quarter point. The adaptive count
// tests only the middle of each interval, and a pcurve that runs one turn of a
// sinusoid (the section of a steeply tilted plane on a cylinder) meets the
// chords of its two halves there: the turn was read as two segments, the
// polygon cut across the face, and a ray that met the face beside the section
// found it in neither piece. Nothing changes where the segments already hold
// the curve (a NaN point is not refined on); lines, circles and ellipses have
// their counts exactly.
std::vector<Point2> checked_boundary_polyline(std::span<const DomainPiece> pieces, double tolerance,
                                              std::uint32_t depth) {
    const std::uint64_t cap = std::uint64_t{1} << depth;
    std::vector<Point2> points;
    std::vector<Point2> ends;
    for (const DomainPiece& piece : pieces) {
        points.insert(points.end(), piece.lead_in.begin(), piece.lead_in.end());
        const TrimmedCurve2& c = piece.pcurve;
        std::uint64_t n = std::max<std::uint64_t>(1, c.polyline_segment_count(tolerance, depth));
        const auto at = [&](std::uint64_t j, double q, std::uint64_t count) {
            return c.point_at_fraction((static_cast<double>(j) + q) / static_cast<double>(count));
        };
        // The segments' ends at n, then whether the curve lies along them.
        const auto fits = [&](std::uint64_t count) {
            ends.clear();
            for (std::uint64_t j = 0; j < count; ++j) ends.push_back(at(j, 0.0, count));
            ends.push_back(c.point_at_fraction(1.0));
            // One quarter point a segment: a curve whose middle lies on the
            // chord and that strays from it stays off it at both quarters.
            for (std::uint64_t j = 0; j < count; ++j)
                if (segment_distance(at(j, 0.25, count), ends[j], ends[j + 1]) > tolerance) return false;
            return true;
        };
        if (!c.curve.is<NurbsCurve2>()) {
            for (std::uint64_t j = 0; j < n; ++j) points.push_back(at(j, 0.0, n) + piece.shift);
            continue;
        }
        while (!fits(n) && n < cap) n *= 2;
        if (ends.size() != n + 1) {
            ends.clear();
            for (std::uint64_t j = 0; j < n; ++j) ends.push_back(at(j, 0.0, n));
        }
        for (std::uint64_t j = 0; j < n; ++j) points.push_back(ends[j] + piece.shift);
    }
    return points;
}

// The part of the probe clearance a sliver's probe keeps from its boundary,
// and the part of that its polylines may stray. A near tangency (a rim
// running inside another a few hundred tolerances from it) leaves a face
// a few tens of tolerances across, narrower than the clearance of 100 tolerances:
// its widest point still lies a few tolerances from both its sides, and its
// class there is its class everywhere.
constexpr double kSliverShare = 1.0 / 16.0;
constexpr double kSliverFlattening = 0.25;

// A probe of a face too narrow for the clearance: stepped in from its sides
// as inward_probe does, over polylines flattened within a part of the
// smaller clearance (the classification's own stray by a share of the
// domain, as much as such a face is wide).
std::optional<Point2> sliver_probe(const DomainPolygon& polygon, double clearance) {
    if (!(clearance > 0.0) || !std::isfinite(clearance)) return std::nullopt;
    const double flat = clearance * kSliverFlattening;
    if (!(flat < polygon.tolerance)) return inward_probe(polygon, clearance);
    DomainPolygon fine = polygon;
    for (std::size_t k = 0; k < fine.polylines.size() && k < fine.domain.loops.size(); ++k)
        fine.polylines[k] = checked_boundary_polyline(fine.domain.loops[k], flat, kPolygonDepth);
    fine.tolerance = flat;
    return inward_probe(fine, clearance);
}

// The face's parameter polygon, flattened within a part of its shorter side.
// The domain's own floor is a part of its diagonal, and on a cylinder or cone
// the diagonal mixes a turn in angle with a height in length: on a small
// solid the floor exceeds the height, so no point of the face is clear of its
// boundary; on a large one it is a whole radian along the turn.
//
// The tolerance the classification flattens at: the polygon's own, or a finer
// one within a part of the shorter side. Where the polygon's own stands and is
// usable, loops holding a NURBS piece are still flattened by the doubling
// check, the only pieces whose adaptive count can miss their shape.
struct ClassificationFlattening {
    double used = 0.0;
    bool finer = false;
    bool check_nurbs = false;

    bool rechecks(const DomainLoop& loop) const {
        return finer || (check_nurbs && std::any_of(loop.begin(), loop.end(), [](const DomainPiece& p) {
                             return p.pcurve.curve.is<NurbsCurve2>();
                         }));
    }
};

ClassificationFlattening classification_flattening(const DomainPolygon& polygon, double tolerance) {
    const Vector2 extent = polygon.domain.max - polygon.domain.min;
    double shorter = INFINITY;
    for (double e : {extent.x, extent.y})
        if (e > 0.0 && std::isfinite(e)) shorter = std::min(shorter, e);
    if (!std::isfinite(shorter)) return {polygon.tolerance, false, false};
    const double finer = std::max(tolerance, kPolygonFloor * shorter);
    if (finer < polygon.tolerance) return {finer, true, false};
    return {polygon.tolerance, false, polygon.tolerance > 0.0 && std::isfinite(polygon.tolerance)};
}

// The polygon as UnwrappedFaceDomain::polygon lays it out at the tolerance,
// flattened again where that leaves it coarser than the classification needs.
DomainPolygon refined_classification_polygon(DomainPolygon polygon, double tolerance) {
    const ClassificationFlattening how = classification_flattening(polygon, tolerance);
    for (std::size_t k = 0; k < polygon.polylines.size() && k < polygon.domain.loops.size(); ++k) {
        const DomainLoop& loop = polygon.domain.loops[k];
        if (how.rechecks(loop)) polygon.polylines[k] = checked_boundary_polyline(loop, how.used, kPolygonDepth);
    }
    polygon.tolerance = how.used;
    return polygon;
}

std::expected<DomainPolygon, MissingPcurve> classification_polygon_of_loops(const Face& face,
                                                                          std::span<const BoundaryCycle> loops,
                                                                          double tolerance) {
    // The domain is laid out first and its loops flattened once, at the
    // tolerance finally used: the domain's own polygon would flatten them at
    // its coarser one only to have them flattened again.
    face.attr();
    auto polygon =
        UnwrappedFaceDomain::polygon_of_loops(face, loops, tolerance, [](const DomainLoop&, double) { return false; });
    if (!polygon) return polygon;
    const ClassificationFlattening how = classification_flattening(*polygon, tolerance);
    for (std::size_t k = 0; k < polygon->polylines.size() && k < polygon->domain.loops.size(); ++k) {
        const DomainLoop& loop = polygon->domain.loops[k];
        polygon->polylines[k] = how.rechecks(loop) ? checked_boundary_polyline(loop, how.used, kPolygonDepth)
                                                   : flatten_boundary_polyline(loop, how.used, kPolygonDepth);
    }
    polygon->tolerance = how.used;
    return polygon;
}

std::expected<DomainPolygon, MissingPcurve> classification_polygon(const Face& face, double tolerance) {
    face.attr();
    const std::vector<BoundaryCycle> loops = face.loops();
    return classification_polygon_of_loops(face, loops, tolerance);
}

// face_box_for_broad_phase from loops already walked.
std::optional<PaddedBox> broad_phase_box(const Model& model, const Face& face, std::span<const BoundaryCycle> loops,
                                         double tolerance) {
    bool capping = false, bounding = false;
    for (const BoundaryCycle& loop : loops) {
        if (loop.role.is(LoopRole::Kind::Capping)) capping = true;
        if (loop.role.is(LoopRole::Kind::Outer) || loop.role.is(LoopRole::Kind::Wrapping)) bounding = true;
    }
    if (!capping && bounding) return trimmed_face_box(face, loops, tolerance);
    return face_box_for_broad_phase(model, face.key, tolerance);
}

FaceClassifierKind kind_of(const Surface& s) {
    if (s.is<Plane>()) return FaceClassifierKind::Plane;
    if (s.is<Cylinder>() || s.is<Sphere>()) return FaceClassifierKind::ClosedForm;
    if (const Cone* c = s.get_if<Cone>()) return std::isfinite(std::tan(c->half_angle)) ? FaceClassifierKind::ClosedForm
                                                                                         : FaceClassifierKind::Patches;
    return FaceClassifierKind::Patches;
}

IntersectionOptions ray_options(double t, double q) {
    IntersectionOptions o;
    o.distance_tolerance = t;
    o.parameter_tolerance = q;
    return o;
}

enum class HitVerdict { Count, Ignore, Abandon };

// The side of a hit on a planar face within the polylines' band of its
// boundary, read from the exact pieces: nothing when a piece passes within
// t of it (the ray meets the face's edge) or the rays across the domain
// disagree. A probe in the plane of another operand's face, a hair outside
// its rim (a sliver that a near tangency leaves beside it), starts every ray
// on that face's plane within the band, and no direction would be usable.
std::optional<bool> exact_plane_side(const DomainPolygon& polygon, Point2 at, double t, double q) {
    for (const DomainLoop& loop : polygon.domain.loops)
        for (const DomainPiece& piece : loop)
            if (piece.pcurve.contains_point({at.x - piece.shift.x, at.y - piece.shift.y}, t)) return std::nullopt;
    auto side = uv_point_inside_by_rays(polygon, at, Vector2{0.0, 1.0}, crossing_options(ray_options(t, q)));
    if (!side) return std::nullopt;
    return *side;
}

HitVerdict hit_test(const FaceClassifier& f, const Surface& surface, const Point& p, const Vector& d, const Point& hit,
                    double t, double q, double g) {
    const double s = (hit - p).dot(d);
    auto uv = surface.parameters_of(hit);
    if (!uv) return HitVerdict::Abandon;
    Point2 at = *uv;
    if (f.kind != FaceClassifierKind::Plane) at = shifted_towards(surface, at, f.uv_centre);
    const double band = largest({f.polygon.requested_tolerance, f.polygon.tolerance, 2 * q});
    if (!boundary_farther_than(f.polygon, f.loop_boxes, f.loop_tree, at, band)) {
        const std::optional<bool> exact =
            f.kind == FaceClassifierKind::Plane ? exact_plane_side(f.polygon, at, t, q) : std::nullopt;
        if (!exact) return HitVerdict::Abandon;
        if (!*exact) return HitVerdict::Ignore;
    } else if (!inside_polygon(f.polygon, f.loop_boxes, f.loop_tree, at)) {
        return HitVerdict::Ignore;
    }
    if (s <= t) return HitVerdict::Abandon;
    if (f.kind != FaceClassifierKind::Plane && !(std::abs(surface.normal_at(at.x, at.y).dot(d)) > g))
        return HitVerdict::Abandon;
    return HitVerdict::Count;
}

// The crossings of the ray with one face, added to the count; false when
// the direction has to be abandoned.
bool count_crossings(const FaceClassifier& f, const Surface& surface, const Point& p, const Vector& d, double t,
                     double q, double g, double scale, std::uint8_t& count) {
    auto verdict = [&](const Point& hit) {
        switch (hit_test(f, surface, p, d, hit, t, q, g)) {
            case HitVerdict::Count: ++count; return true;
            case HitVerdict::Ignore: return true;
            case HitVerdict::Abandon: return false;
        }
        return false;
    };
    switch (f.kind) {
        case FaceClassifierKind::Plane: {
            const double den = f.normal.dot(d);
            const double num = (f.origin - p).dot(f.normal);
            if (std::abs(den) <= g) return !(std::abs(num) <= t);
            const double s = num / den;
            if (s < -t) return true;
            const Point hit = p + d * s;
            // Beyond the face's grown box a hit is neither inside the face nor
            // near its boundary.
            if (f.box && f.hit_reach && outside_box(hit, *f.box, *f.hit_reach)) return true;
            return verdict(hit);
        }
        case FaceClassifierKind::ClosedForm: {
            // The ray's parameter runs in units of the model's size: with a
            // unit step the quadratic's coefficients differ by the square of
            // the size, and its relative tests drop the leading one of a
            // large model.
            const Curve ray(Line{Axis{p, d}, scale > 0.0 ? scale : 1.0});
            auto r = intersect_curve_surface_analytic(ray, surface, ray_options(t, q));
            if (!r || !r->has_value() || (*r)->issues) return false;
            for (const CurveSurfaceHit& h : (*r)->hits) {
                const auto* point = h.get_if<CurveSurfaceHit::Point>();
                if (point == nullptr) return false;
                if ((point->point - p).dot(d) < -t) continue;
                if (!verdict(point->point)) return false;
            }
            return true;
        }
        case FaceClassifierKind::Patches: {
            // Long enough to leave the patches' control hull, with a margin
            // of the model's size (a unit margin on a model a thousandth
            // across runs the ray's parameter over a thousand sizes).
            const double unit = scale > 0.0 ? scale : 1.0;
            double length = unit;
            for (const HomogeneousPoint& cp : f.patches->nurbs.control_points.points) {
                if (!(cp.w > 0.0) || !std::isfinite(cp.w)) return false;
                const Point c{cp.x / cp.w, cp.y / cp.w, cp.z / cp.w};
                length = std::max(length, std::sqrt(c.distance_squared_to(p)) + unit);
            }
            auto nurbs = Curve(Line{Axis{p, d}, length}).to_nurbs();
            if (!nurbs) return false;
            auto form = CurveBezierForm::from_nurbs(std::move(*nurbs));
            if (!form) return false;
            auto r = intersect_curve_surface(*form, *f.patches, ray_options(t, q));
            if (!r || r->issues) return false;
            for (const CurveSurfaceHit& h : r->hits) {
                const auto* point = h.get_if<CurveSurfaceHit::Point>();
                if (point == nullptr) return false;
                if (!verdict(point->point)) return false;
            }
            return true;
        }
    }
    return false;
}

}  // namespace

Vector fibonacci_direction(std::uint64_t k, std::uint64_t n) {
    const double angle = static_cast<double>(k) * kGoldenAngle;
    const double z = 1.0 - (static_cast<double>(k) + 0.5) * 2.0 / static_cast<double>(n);
    const double r = std::sqrt(1.0 - z * z);
    const Vector d{r * std::cos(angle), r * std::sin(angle), z};
    return d / d.length();
}

std::vector<LoopBox> polygon_loop_boxes(const DomainPolygon& polygon) {
    std::vector<LoopBox> boxes(polygon.polylines.size());
    for (std::size_t k = 0; k < boxes.size(); ++k) {
        // Loops and polylines pair up one to one; a polyline without its
        // loop keeps an unbounded box.
        if (k >= polygon.domain.loops.size()) continue;
        LoopBox box{{INFINITY, INFINITY}, {-INFINITY, -INFINITY}, true, {}};
        box.spans.reserve(polygon.domain.loops[k].size());
        for (const DomainPiece& piece : polygon.domain.loops[k]) box.spans.push_back(SpanBoxTree2::of(piece.pcurve.curve));
        for (const Point2& p : polygon.polylines[k]) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) box.bounded = false;
            widen(box, p);
        }
        for (const DomainPiece& piece : polygon.domain.loops[k]) {
            const auto curve = pcurve_box(piece.pcurve);
            if (!curve) {
                box.bounded = false;
                break;
            }
            widen(box, curve->min + piece.shift);
            widen(box, curve->max + piece.shift);
            for (const Point2& p : piece.lead_in) {
                if (!std::isfinite(p.x) || !std::isfinite(p.y)) box.bounded = false;
                widen(box, p);
            }
        }
        if (!(std::isfinite(box.min.x) && std::isfinite(box.min.y) && std::isfinite(box.max.x) &&
              std::isfinite(box.max.y)))
            box.bounded = false;
        boxes[k] = box;
    }
    return boxes;
}

namespace {

// Loops a leaf holds.
constexpr std::uint32_t kLeafLoops = 4;

// Calls `visit(k)` for each loop k below `end` whose box the point is not
// beyond at `reach`, until a call answers true.
bool any_loop_near(std::span<const LoopBox> boxes, const std::optional<LoopBoxTree>& tree, Point2 point,
                   double reach, std::size_t end, absl::FunctionRef<bool(std::size_t)> visit) {
    if (tree) return tree->any_near(boxes, point, reach, end, visit);
    for (std::size_t k = 0; k < end; ++k) {
        if (k < boxes.size() && beyond(boxes[k], point, reach)) continue;
        if (visit(k)) return true;
    }
    return false;
}

}  // namespace

// Below eight loops (the default `fewest`) a scan of the boxes costs about what
// a walk down the tree does.
std::optional<LoopBoxTree> LoopBoxTree::of(std::span<const LoopBox> boxes, std::size_t fewest) {
    LoopBoxTree tree;
    for (std::size_t k = 0; k < boxes.size(); ++k)
        (boxes[k].bounded ? tree.order_ : tree.unbounded_).push_back(static_cast<std::uint32_t>(k));
    if (tree.order_.empty() || tree.order_.size() < fewest) return std::nullopt;
    tree.nodes_.reserve(2 * tree.order_.size() / kLeafLoops + 1);
    tree.build(boxes, 0, static_cast<std::uint32_t>(tree.order_.size()));
    return tree;
}

std::uint32_t LoopBoxTree::build(std::span<const LoopBox> boxes, std::uint32_t first, std::uint32_t count) {
    const auto at = static_cast<std::uint32_t>(nodes_.size());
    nodes_.emplace_back();
    Node node{boxes[order_[first]].min, boxes[order_[first]].max, 0.0, first, count, 0};
    Point2 lo{INFINITY, INFINITY}, hi{-INFINITY, -INFINITY};
    for (std::uint32_t i = first; i < first + count; ++i) {
        const LoopBox& b = boxes[order_[i]];
        node.min = {std::min(node.min.x, b.min.x), std::min(node.min.y, b.min.y)};
        node.max = {std::max(node.max.x, b.max.x), std::max(node.max.y, b.max.y)};
        // The largest room below: the node's edge minus its room lies below
        // every box's edge minus that box's room, rounded alike.
        node.room = std::max(node.room, rounding_room(b));
        const Point2 c{b.min.x / 2 + b.max.x / 2, b.min.y / 2 + b.max.y / 2};
        lo = {std::min(lo.x, c.x), std::min(lo.y, c.y)};
        hi = {std::max(hi.x, c.x), std::max(hi.y, c.y)};
    }
    if (count > kLeafLoops) {
        // Halved at the median centre along the longer spread of centres.
        const bool along_x = hi.x - lo.x >= hi.y - lo.y;
        const auto centre = [&](std::uint32_t k) {
            const LoopBox& b = boxes[k];
            return along_x ? b.min.x / 2 + b.max.x / 2 : b.min.y / 2 + b.max.y / 2;
        };
        const std::uint32_t half = count / 2;
        const auto begin = order_.begin() + first;
        std::nth_element(begin, begin + half, begin + count, [&](std::uint32_t a, std::uint32_t b) {
            const double ca = centre(a), cb = centre(b);
            return ca < cb || (ca == cb && a < b);
        });
        node.count = 0;
        build(boxes, first, half);
        node.second = build(boxes, first + half, count - half);
    }
    nodes_[at] = node;
    return at;
}

bool LoopBoxTree::any_near(std::span<const LoopBox> boxes, Point2 point, double reach, std::size_t end,
                           absl::FunctionRef<bool(std::size_t)> visit) const {
    for (std::uint32_t k : unbounded_)
        if (k < end && visit(k)) return true;
    // Loops past the boxes have none to pass them over.
    for (std::size_t k = boxes.size(); k < end; ++k)
        if (visit(k)) return true;
    // The tree is balanced: its depth is far below the stack's room.
    std::uint32_t stack[64];
    std::size_t depth = 0;
    stack[depth++] = 0;
    while (depth > 0) {
        const Node& node = nodes_[stack[--depth]];
        const double r = reach + node.room;
        if (point.x < node.min.x - r || point.x > node.max.x + r || point.y < node.min.y - r ||
            point.y > node.max.y + r)
            continue;
        if (node.count == 0) {
            stack[depth++] = node.second;
            stack[depth++] = static_cast<std::uint32_t>(&node - nodes_.data()) + 1;
            continue;
        }
        for (std::uint32_t i = node.first; i < node.first + node.count; ++i) {
            const std::uint32_t k = order_[i];
            if (k < end && !beyond(boxes[k], point, reach) && visit(k)) return true;
        }
    }
    return false;
}

namespace {

// A period periodic_copies_of_uv_point copies a point along.
std::optional<double> usable_period(const std::optional<double>& p) {
    if (p && *p > 0.0 && std::isfinite(*p)) return p;
    return std::nullopt;
}

using FewShifts = absl::InlinedVector<std::int64_t, 8>;

// The whole-period shifts periodic_copies_of_uv_point takes along one
// coordinate, where they are few and need no saturation: k from
// floor((lo − x)/P) − 1 to ceil((hi − x)/P) + 1 with −1 and 1, ascending,
// without 0. False, leaving the rest to the full routine, anywhere else.
bool few_period_shifts(double x, double lo, double hi, double period, FewShifts& shifts) {
    constexpr double kExact = 1 << 20;  // well inside int64, far beyond a few shifts
    constexpr std::int64_t kFew = 16;
    shifts.clear();
    if (!(std::isfinite(x) && std::isfinite(lo) && std::isfinite(hi))) return false;
    const double a = std::floor((lo - x) / period), b = std::ceil((hi - x) / period);
    if (!(std::abs(a) < kExact && std::abs(b) < kExact)) return false;
    const std::int64_t first = static_cast<std::int64_t>(a) - 1, last = static_cast<std::int64_t>(b) + 1;
    if (last - first > kFew) return false;
    for (std::int64_t k = std::min<std::int64_t>(first, -1); k <= std::max<std::int64_t>(last, 1); ++k)
        if (k != 0 && ((k >= first && k <= last) || k == -1 || k == 1)) shifts.push_back(k);
    return true;
}

// Calls `f` with the point and its periodic copies as
// periodic_copies_of_uv_point gives them, kept off the heap on a plane and
// wherever the shifts are few (the point lies near the domain).
template <typename F>
bool with_copies(const DomainPolygon& polygon, Point2 point, F f) {
    const UnwrappedFaceDomain& domain = polygon.domain;
    const std::optional<double> u_period = usable_period(domain.u_period);
    const std::optional<double> v_period = usable_period(domain.v_period);
    if (!u_period && !v_period) return f(std::span<const Point2>(&point, 1));
    FewShifts u_shifts, v_shifts;
    if ((!u_period || few_period_shifts(point.x, domain.min.x, domain.max.x, *u_period, u_shifts)) &&
        (!v_period || few_period_shifts(point.y, domain.min.y, domain.max.y, *v_period, v_shifts))) {
        absl::InlinedVector<Point2, 16> copies{point};
        for (std::int64_t k : u_shifts) copies.push_back({point.x + static_cast<double>(k) * *u_period, point.y});
        const std::size_t base = copies.size();
        for (std::int64_t k : v_shifts)
            for (std::size_t i = 0; i < base; ++i)
                copies.push_back({copies[i].x, copies[i].y + *v_period * static_cast<double>(k)});
        return f(std::span<const Point2>(copies.data(), copies.size()));
    }
    const std::vector<Point2> copies = periodic_copies_of_uv_point(polygon, point);
    return f(std::span<const Point2>(copies));
}

}  // namespace

bool boundary_farther_than(const DomainPolygon& polygon, std::span<const LoopBox> boxes, Point2 point, double band) {
    return boundary_farther_than(polygon, boxes, std::nullopt, point, band);
}

bool boundary_farther_than(const DomainPolygon& polygon, std::span<const LoopBox> boxes,
                           const std::optional<LoopBoxTree>& tree, Point2 point, double band) {
    if (std::isnan(band)) return false;
    return with_copies(polygon, point, [&](std::span<const Point2> copies) {
        // The smallest distance exceeds the band when every one does; NaN
        // distances are passed over, as the full measure passes them.
        for (const Point2& p : copies) {
            const bool near = any_loop_near(boxes, tree, p, band, polygon.polylines.size(), [&](std::size_t k) {
                const auto& polyline = polygon.polylines[k];
                const std::size_t n = polyline.size();
                for (std::size_t i = 0; i < n; ++i) {
                    const double d = segment_distance(p, polyline[i], polyline[(i + 1) % n]);
                    if (d < INFINITY && !(d > band)) return true;
                }
                return false;
            });
            if (near) return false;
        }
        return true;
    });
}

bool inside_polygon(const DomainPolygon& polygon, std::span<const LoopBox> boxes, Point2 point) {
    return inside_polygon(polygon, boxes, std::nullopt, point);
}

bool inside_polygon(const DomainPolygon& polygon, std::span<const LoopBox> boxes,
                    const std::optional<LoopBoxTree>& tree, Point2 point) {
    return with_copies(polygon, point, [&](std::span<const Point2> copies) {
        const auto& loops = polygon.domain.loops;
        for (const Point2& copy : copies) {
            // A point on a piece lies within the tolerance of its box.
            const double reach = 2 * polygon.requested_tolerance;
            const bool on = any_loop_near(boxes, tree, copy, reach, loops.size(), [&](std::size_t k) {
                const std::vector<SpanBoxTree2>* spans =
                    k < boxes.size() && boxes[k].spans.size() == loops[k].size() ? &boxes[k].spans : nullptr;
                for (std::size_t i = 0; i < loops[k].size(); ++i) {
                    const DomainPiece& piece = loops[k][i];
                    const Point2 local{copy.x - piece.shift.x, copy.y - piece.shift.y};
                    if (spans ? contains_point_near_spans(piece.pcurve, local, polygon.requested_tolerance, (*spans)[i])
                              : piece.pcurve.contains_point(local, polygon.requested_tolerance))
                        return true;
                }
                return false;
            });
            if (on) return false;
        }
        return !outside_of(polygon, boxes, tree, copies);
    });
}

namespace {

// Below this many faces the plain scan of a probe's tests is as quick.
constexpr std::size_t kIndexedFaces = 32;

PaddedBox box_grown_by(const PaddedBox& b, double reach) {
    return {{b.min.x - reach, b.min.y - reach, b.min.z - reach}, {b.max.x + reach, b.max.y + reach, b.max.z + reach}};
}

std::uint64_t bits_of(double x) { return std::bit_cast<std::uint64_t>(x); }

void index_operand_faces(OperandClassifier& k) {
    if (k.faces.size() < kIndexedFaces || k.faces.size() >= std::numeric_limits<std::uint32_t>::max()) return;
    const double t = k.tolerances.linear;
    std::vector<PaddedBox> point_boxes, line_boxes;
    std::vector<std::uint8_t> point_boxed, line_boxed;
    for (std::size_t i = 0; i < k.faces.size(); ++i) {
        const FaceClassifier& f = k.faces[i];
        point_boxes.push_back(f.box ? box_grown_by(*f.box, 2 * t) : PaddedBox{});
        point_boxed.push_back(f.box ? 1 : 0);
        // A curved face without a hit reach, or any face without a box, is
        // met by every ray.
        const bool on_lines = f.box && f.hit_reach;
        line_boxes.push_back(on_lines ? box_grown_by(*f.box, *f.hit_reach) : PaddedBox{});
        line_boxed.push_back(on_lines ? 1 : 0);
        if (on_lines && f.kind == FaceClassifierKind::Plane) {
            auto same = std::find_if(k.planes_by_normal.begin(), k.planes_by_normal.end(), [&](const auto& g) {
                return bits_of(g.first.x) == bits_of(f.normal.x) && bits_of(g.first.y) == bits_of(f.normal.y) &&
                       bits_of(g.first.z) == bits_of(f.normal.z);
            });
            // Planes of many normals save nothing: the scan stays.
            if (same == k.planes_by_normal.end() && k.planes_by_normal.size() >= kIndexedFaces) {
                k.planes_by_normal.clear();
                return;
            }
            if (same == k.planes_by_normal.end()) same = k.planes_by_normal.insert(same, {f.normal, {}});
            same->second.push_back(static_cast<std::uint32_t>(i));
        }
    }
    k.near_points = ProbeFaceTree::of(point_boxes, point_boxed);
    k.near_lines = ProbeFaceTree::of(line_boxes, line_boxed);
}

}  // namespace

std::expected<OperandClassifier, BooleanError> build_operand_classifier(const Model& model, const SplitPlan& plan,
                                                                        const BooleanTolerances& tolerances,
                                                                        const BooleanSettings& settings) {
    std::vector<FaceKey> pieces;
    for (const auto& [face, list] : plan.faces) pieces.insert(pieces.end(), list.begin(), list.end());
    OperandClassifier out;
    out.model = &model;
    out.tolerances = tolerances;
    out.directions = settings.directions;
    out.faces.reserve(pieces.size());
    out.positions.reserve(pieces.size());
    for (const auto& [edge, list] : plan.edges) out.own_edges.insert(list.begin(), list.end());
    // The union of the faces' boxes, as faces_union_box gives it: nothing
    // for no face or when one has no box.
    std::optional<PaddedBox> union_box;
    bool unbounded = pieces.empty();
    for (FaceKey piece : pieces) {
        const FaceAttr* attr = model.faces().get(piece);
        if (attr == nullptr) fault("face key should be in map");
        const Face face = Face::from_key(model, piece);
        // One walk of the loops serves the box, the (u, v) bounds and the polygon.
        const std::vector<BoundaryCycle> loops = face.loops();
        FaceClassifier f;
        f.face = piece;
        f.kind = kind_of(attr->surface);
        f.box = broad_phase_box(model, face, loops, tolerances.linear);
        if (f.box) {
            union_box = union_box ? union_box->united(*f.box) : *f.box;
        } else {
            unbounded = true;
        }
        const std::optional<FaceUvBounds> bounds = face_uv_bounds(face, loops);
        if (const Plane* plane = attr->surface.get_if<Plane>()) {
            f.origin = plane->frame.origin;
            f.normal = plane->frame.z_dir;
        } else if (f.kind == FaceClassifierKind::Patches) {
            if (!bounds) return std::unexpected(BooleanError{BooleanError::NoCertifiedClassifier{ContactEntity(piece)}});
            auto form = attr->surface.to_nurbs_patches_over((*bounds)[0], (*bounds)[1], (*bounds)[2], (*bounds)[3]);
            if (!form)
                return std::unexpected(BooleanError{BooleanError::IntersectionFailed{IntersectionError::Nurbs{form.error()}}});
            f.patches = std::make_unique<SurfaceBezierForm>(std::move(*form));
        }
        auto polygon = classification_polygon_of_loops(face, loops, tolerances.parametric);
        if (!polygon) return std::unexpected(missing_trim(polygon.error()));
        f.polygon = std::move(*polygon);
        // The probes ask the face for its normal, which lays its domain out
        // again unless a realisation is at hand: the polygon's domain is the
        // one the face lays out, so its realisation is the face's own.
        {
            const RealizationKey key{model.revision(), piece, false};
            const RealizationCache& cache = model.realizations();
            if (!cache.find(key))
                cache.insert(key, std::make_shared<const FaceRealization>(FaceRealization::of(f.polygon.domain)));
        }
        f.loop_boxes = polygon_loop_boxes(f.polygon);
        f.loop_tree = LoopBoxTree::of(f.loop_boxes);
        if (bounds) {
            const auto& b = *bounds;
            f.uv_centre = {b[0] + (b[1] - b[0]) / 2, b[2] + (b[3] - b[2]) / 2};
        }
        if (f.kind != FaceClassifierKind::Patches) {
            const double band = largest({f.polygon.requested_tolerance, f.polygon.tolerance, 2 * tolerances.parametric});
            if (const auto speed = parameter_speed_bound(attr->surface)) {
                const double reach = 2 * band * *speed + 2 * tolerances.linear;
                if (std::isfinite(reach) && reach >= 0.0) f.hit_reach = reach;
            }
        }
        out.positions.emplace(piece, out.faces.size());
        out.faces.push_back(std::move(f));
    }
    if (!unbounded) out.bounds = union_box;
    index_operand_faces(out);
    return out;
}

namespace {

// The probe of a face whose classification polygon is at hand.
std::expected<FaceProbe, BooleanError> probe_in_polygon(const Model& model, FaceKey face_key,
                                                        const DomainPolygon* polygon, double clearance_floor) {
    const FaceAttr& attr = face_record(model, face_key);
    const Face face = Face::from_key(model, face_key);
    const Surface& surface = attr.surface;
    // The floor is a length and the polygon's distances are in (u, v): on a
    // sphere or a cylinder of radius r a turn of one radian is r long, so the
    // floor is taken in radians there. Measured as a length, a sliver of a
    // sphere 1e4 across was refused that its unit copy was probed on.
    const double speed = parameter_speed_bound(surface).value_or(1.0);
    const double clearance = largest({clearance_floor / speed, polygon->requested_tolerance, polygon->tolerance});
    auto answer = [&](Point2 uv) { return FaceProbe{surface.point_at(uv.x, uv.y), face.normal_at(uv.x, uv.y)}; };

    const auto [lo, hi] = reference_box(*polygon);
    const Point2 centre{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2};
    const BooleanError none = BooleanError::NoInteriorProbe{ContactEntity(face_key)};
    // A face inside an outer loop whose box is narrower than twice the
    // clearance (the lens a solid sunk a few tolerances into another leaves
    // on a side) holds no point that clear: every point inside lies nearer
    // than that to a side of the box, beyond which the face is not. The
    // searches below would only fail after testing thousands of points.
    if (!polygon->surface_box && !polygon->polylines.empty() && !polygon->polylines.front().empty() &&
        surface.periodicity().is<Periodicity::None>() &&
        std::min(hi.x - lo.x, hi.y - lo.y) + 2 * polygon->tolerance < 2 * clearance)
        return std::unexpected(none);
    if (auto quick = quick_probe(*polygon, lo, hi, clearance)) return answer(*quick);

    std::vector<std::pair<double, Point>> candidates;
    if (auto mesh = mesh_face(face, kClassificationTessellation)) {
        const auto& pts = mesh->points;
        for (std::size_t k = 0; k + 2 < mesh->indices.size(); k += 3) {
            const std::uint32_t ia = mesh->indices[k], ib = mesh->indices[k + 1], ic = mesh->indices[k + 2];
            if (ia >= pts.size() || ib >= pts.size() || ic >= pts.size())
                index_out_of_bounds(pts.size(), std::max({ia, ib, ic}));
            const Point &a = pts[ia], &b = pts[ib], &c = pts[ic];
            const double score = (b - a).cross(c - a).length_squared();
            const Point centroid{(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3};
            candidates.push_back({score, centroid});
        }
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const auto& x, const auto& y) { return std::strong_order(x.first, y.first) > 0; });
    }
    for (const auto& [score, point] : candidates) {
        auto uv = surface.parameters_of(point);
        if (!uv) return std::unexpected(BooleanError{BooleanError::ContactCurveFailed{uv.error()}});
        const Point2 at = shifted_towards(surface, *uv, centre);
        if (inside(*polygon, at) && uv_boundary_distance(*polygon, at) > clearance) return answer(at);
    }

    const auto last_resort = [&]() -> std::expected<FaceProbe, BooleanError> {
        if (auto in = inward_probe(*polygon, clearance)) return answer(*in);
        if (auto in = sliver_probe(*polygon, largest({clearance_floor * kSliverShare / speed,
                                                      polygon->requested_tolerance})))
            return answer(*in);
        return std::unexpected(none);
    };
    Point2 step{std::max((hi.x - lo.x) / 24, kSmallestNormal), std::max((hi.y - lo.y) / 24, kSmallestNormal)};
    std::optional<GridBest> stage = grid_stage(*polygon, lo, step);
    if (!stage) return last_resort();
    GridBest best = *stage;
    for (int k = 2; k <= 4; ++k) {
        const Point2 b = stage->uv;
        const Point2 from{b.x - step.x, b.y - step.y};
        step = {std::max(((b.x + step.x) - (b.x - step.x)) / 24, kSmallestNormal),
                std::max(((b.y + step.y) - (b.y - step.y)) / 24, kSmallestNormal)};
        stage = grid_stage(*polygon, from, step);
        if (!stage) return last_resort();
        if (stage->distance > best.distance) best = *stage;
    }
    if (!(best.distance > clearance)) return last_resort();
    return answer(best.uv);
}

// A probe of a piece thinner than the probe clearance everywhere: the lens a
// wall leaves on a cap it dips a few dozen tolerances into, which was refused
// for want of a probe though the walls plainly cross there. It is taken this
// many tolerances from the piece's edges, on its polygon flattened to a
// quarter of that, and only where every edge is exact (a line, a circle, an
// ellipse): a fitted section strays from the surfaces it lies on by more than
// that, and a probe beside it may lie on the wrong side of them.
constexpr double kThinProbePerLinear = 8.0;

std::optional<FaceProbe> thin_piece_probe(const Model& model, FaceKey face_key, const BooleanTolerances& tolerances) {
    const double floor = kThinProbePerLinear * tolerances.linear;
    if (!(floor < tolerances.probe_clearance)) return std::nullopt;
    const Face face = Face::from_key(model, face_key);
    const std::vector<BoundaryCycle> loops = face.loops();
    auto polygon = UnwrappedFaceDomain::polygon_of_loops(face, loops, tolerances.parametric,
                                                        [](const DomainLoop&, double) { return false; });
    if (!polygon) return std::nullopt;
    for (const DomainLoop& loop : polygon->domain.loops)
        for (const DomainPiece& piece : loop)
            if (piece.edge_curve.curve.is<NurbsCurve>()) return std::nullopt;
    const double speed = parameter_speed_bound(face.attr().surface).value_or(1.0);
    const double fine = std::max(tolerances.parametric, 0.25 * floor / speed);
    for (std::size_t k = 0; k < polygon->polylines.size() && k < polygon->domain.loops.size(); ++k)
        polygon->polylines[k] = checked_boundary_polyline(polygon->domain.loops[k], fine, kPolygonDepth);
    polygon->tolerance = fine;
    auto probe = probe_in_polygon(model, face_key, &*polygon, floor);
    if (!probe) return std::nullopt;
    return *probe;
}

}  // namespace

std::expected<FaceProbe, BooleanError> face_interior_probe(const Model& model, FaceKey face_key,
                                                           double polygon_tolerance, double clearance_floor) {
    auto polygon = classification_polygon(Face::from_key(model, face_key), polygon_tolerance);
    if (!polygon) return std::unexpected(missing_trim(polygon.error()));
    return probe_in_polygon(model, face_key, &*polygon, clearance_floor);
}

std::expected<FaceProbe, BooleanError> face_interior_probe(const Model& model, FaceKey face_key,
                                                           const DomainPolygon& laid_out, double polygon_tolerance,
                                                           double clearance_floor) {
    const DomainPolygon polygon = refined_classification_polygon(laid_out, polygon_tolerance);
    return probe_in_polygon(model, face_key, &polygon, clearance_floor);
}

namespace {

// A probe's class against one operand, with the operand's face it lies on
// for the classes on a face.
struct ProbeClass {
    FaceClass face_class = FaceClass::Outside;
    const FaceClassifier* on = nullptr;
};

std::expected<ProbeClass, BooleanError> classify_probe_over(const FaceProbe& probe, FaceKey piece,
                                                            const OperandClassifier& k, bool by_index) {
    const Point& p = probe.point;
    const double t = k.tolerances.linear, q = k.tolerances.parametric, g = k.tolerances.angular;
    if (k.bounds) {
        auto out_of = [](double x, double lo, double hi) { return !(x >= lo && x <= hi); };
        if (out_of(p.x, k.bounds->min.x, k.bounds->max.x) || out_of(p.y, k.bounds->min.y, k.bounds->max.y) ||
            out_of(p.z, k.bounds->min.z, k.bounds->max.z))
            return ProbeClass{FaceClass::Outside};
    }
    // With the faces indexed, the tests below run over the faces the probe
    // may not pass over, in the faces' order: the others add nothing. A
    // point that is not finite reaches every face's tests, as in the scan.
    const bool indexed = by_index && k.near_points && k.near_lines && std::isfinite(p.x) && std::isfinite(p.y) &&
                         std::isfinite(p.z);
    thread_local std::vector<std::uint32_t> near;
    if (indexed) k.near_points->near_point(p, near);
    const std::size_t point_count = indexed ? near.size() : k.faces.size();
    for (std::size_t i = 0; i < point_count; ++i) {
        const FaceClassifier& f = k.faces[indexed ? near[i] : i];
        if (f.kind == FaceClassifierKind::Plane && std::abs((p - f.origin).dot(f.normal)) > t) continue;
        // A point on the face lies in its box, and the probe within t of it.
        if (f.box && outside_box(p, *f.box, 2 * t)) continue;
        const Surface& surface = face_record(*k.model, f.face).surface;
        auto uv = surface.parameters_of(p);
        if (!uv) continue;
        const Point2 at = shifted_towards(surface, *uv, f.uv_centre);
        if (surface.point_at(at.x, at.y).distance_squared_to(p) > t * t ||
            !inside_polygon(f.polygon, f.loop_boxes, f.loop_tree, at))
            continue;
        const Vector n = Face::from_key(*k.model, f.face).normal_at(at.x, at.y);
        return ProbeClass{n.dot(probe.normal) > 0 ? FaceClass::OnSame : FaceClass::OnOpposite, &f};
    }
    std::optional<std::uint8_t> first_parity;
    for (std::uint64_t dir = 0; dir < k.directions; ++dir) {
        const Vector d = fibonacci_direction(dir, k.directions);
        std::uint8_t count = 0;
        bool usable = true;
        if (indexed) {
            k.near_lines->near_line(p, d, near);
            const std::size_t boxed = near.size();
            for (const auto& [normal, planes] : k.planes_by_normal)
                if (!(std::abs(normal.dot(d)) > g)) near.insert(near.end(), planes.begin(), planes.end());
            if (near.size() > boxed) {
                std::sort(near.begin(), near.end());
                near.erase(std::unique(near.begin(), near.end()), near.end());
            }
        }
        const std::size_t line_count = indexed ? near.size() : k.faces.size();
        for (std::size_t i = 0; i < line_count; ++i) {
            const FaceClassifier& f = k.faces[indexed ? near[i] : i];
            // A ray that misses a curved face's grown box meets the face
            // nowhere near: it adds no crossing.
            if (f.kind != FaceClassifierKind::Plane && f.box && f.hit_reach &&
                ray_misses_box(p, d, *f.box, *f.hit_reach))
                continue;
            if (!count_crossings(f, face_record(*k.model, f.face).surface, p, d, t, q, g, k.tolerances.scale, count)) {
                usable = false;
                break;
            }
        }
        if (!usable) continue;
        const std::uint8_t parity = count % 2;
        if (!first_parity) {
            first_parity = parity;
            continue;
        }
        if (*first_parity != parity) break;
        return ProbeClass{parity == 1 ? FaceClass::Inside : FaceClass::Outside};
    }
    return std::unexpected(BooleanError{BooleanError::AmbiguousClassification{ContactEntity(piece), p, k.directions}});
}

std::expected<ProbeClass, BooleanError> classify_probe_on(const FaceProbe& probe, FaceKey piece,
                                                          const OperandClassifier& k) {
    auto found = classify_probe_over(probe, piece, k, true);
#ifndef NDEBUG
    if (k.near_points && k.near_lines) {
        const auto scanned = classify_probe_over(probe, piece, k, false);
        if (found.has_value() != scanned.has_value() ||
            (found && (found->face_class != scanned->face_class || found->on != scanned->on)))
            fault("a probe's class from the indexed faces should be the plain scan's");
    }
#endif
    return found;
}

}  // namespace

std::expected<FaceClass, BooleanError> classify_probe(const FaceProbe& probe, FaceKey piece,
                                                      const OperandClassifier& k) {
    auto found = classify_probe_on(probe, piece, k);
    if (!found) return std::unexpected(found.error());
    return found->face_class;
}

namespace {

// How many other points of a piece are tried when its probe cannot settle
// its class.
constexpr std::size_t kOtherProbes = 3;

bool on_a_face(FaceClass c) { return c == FaceClass::OnSame || c == FaceClass::OnOpposite; }

// Whether a probe found on a face of the other operand shows the piece lying
// on that face: so for a planar piece on a planar face of its plane, which it
// meets nowhere else once imprinted. A curved piece can meet a face at a
// single point, where the surfaces are tangent (a sphere resting on a block
// or on another sphere), and a probe that lands there says nothing of the
// rest of the piece.
bool lies_on_found_face(const Model& model, FaceKey piece, const FaceProbe& probe, const ProbeClass& found,
                        double angular) {
    if (found.on == nullptr || found.on->kind != FaceClassifierKind::Plane) return false;
    if (!face_record(model, piece).surface.is<Plane>()) return false;
    return probe.normal.cross(found.on->normal).length() <= angular;
}

// Other points of the piece clear of its boundary, the farthest from the
// first probe first: the centres of a coarse grid over the reference box,
// else the centroids of the piece's mesh. Nothing but the first point where
// the piece is too small to hold another.
std::vector<FaceProbe> other_probes(const Model& model, FaceKey face_key, const DomainPolygon& polygon,
                                    double clearance_floor, const FaceProbe& first) {
    const Surface& surface = face_record(model, face_key).surface;
    const Face face = Face::from_key(model, face_key);
    const double speed = parameter_speed_bound(surface).value_or(1.0);
    const double clearance = largest({clearance_floor / speed, polygon.requested_tolerance, polygon.tolerance});
    const auto [lo, hi] = reference_box(polygon);
    const Point2 centre{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2};
    std::vector<std::pair<double, Point2>> found;
    const auto consider = [&](Point2 uv) {
        if (!inside(polygon, uv) || !(uv_boundary_distance(polygon, uv) > clearance)) return;
        const double d = surface.point_at(uv.x, uv.y).distance_squared_to(first.point);
        // The first probe itself, or a point so near it that it lies within
        // the clearance of it, adds nothing.
        if (d > clearance * clearance * speed * speed) found.push_back({d, uv});
    };
    constexpr int kCells = 5;
    const Point2 step{(hi.x - lo.x) / kCells, (hi.y - lo.y) / kCells};
    if (step.x > 0.0 && step.y > 0.0 && std::isfinite(step.x) && std::isfinite(step.y))
        for (int i = 0; i < kCells; ++i)
            for (int j = 0; j < kCells; ++j) consider({lo.x + (j + 0.5) * step.x, lo.y + (i + 0.5) * step.y});
    if (found.empty())
        if (auto mesh = mesh_face(face, kClassificationTessellation)) {
            const auto& pts = mesh->points;
            for (std::size_t k = 0; k + 2 < mesh->indices.size(); k += 3) {
                const std::uint32_t ia = mesh->indices[k], ib = mesh->indices[k + 1], ic = mesh->indices[k + 2];
                if (ia >= pts.size() || ib >= pts.size() || ic >= pts.size())
                    index_out_of_bounds(pts.size(), std::max({ia, ib, ic}));
                const Point &a = pts[ia], &b = pts[ib], &c = pts[ic];
                auto uv = surface.parameters_of(
                    Point{(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3});
                if (uv) consider(shifted_towards(surface, *uv, centre));
            }
        }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& x, const auto& y) { return std::strong_order(x.first, y.first) > 0; });
    std::vector<FaceProbe> out;
    for (std::size_t k = 0; k < found.size() && out.size() < kOtherProbes; ++k) {
        const Point2 uv = found[k].second;
        out.push_back(FaceProbe{surface.point_at(uv.x, uv.y), face.normal_at(uv.x, uv.y)});
    }
    return out;
}

// The piece's class against one operand. A probe that lies on the operand's
// boundary decides nothing by itself: found on a face it may be a point
// where the piece only touches that face, and a ray from it meets the face
// at its start, so no direction is usable. Other points of the piece are
// tried then: a class inside or outside from any of them holds, and a class
// on a face holds once two points agree on it. Where none settles it, the
// first probe's answer stands.
std::expected<FaceClass, BooleanError> settled_class(const FacePiece& piece, const FaceProbe& probe,
                                                     const OperandClassifier& k, const Model& model,
                                                     double angular,
                                                     absl::FunctionRef<const std::vector<FaceProbe>&()> others) {
    const auto first = classify_probe_on(probe, piece.piece, k);
    if (first && !on_a_face(first->face_class)) return first->face_class;
    if (first && lies_on_found_face(model, piece.piece, probe, *first, angular)) return first->face_class;
    std::optional<FaceClass> on;
    if (first) on = first->face_class;
    for (const FaceProbe& other : others()) {
        const auto found = classify_probe_on(other, piece.piece, k);
        if (!found) continue;
        if (!on_a_face(found->face_class)) return found->face_class;
        if ((on && *on == found->face_class) || lies_on_found_face(model, piece.piece, other, *found, angular))
            return found->face_class;
        if (!on) on = found->face_class;
    }
    if (!first) return std::unexpected(first.error());
    return first->face_class;
}

}  // namespace

std::expected<ClassList, BooleanError> classify_against_operands(const FacePiece& piece,
                                                                 std::span<const OperandClassifier> classifiers,
                                                                 const Model& model,
                                                                 const BooleanTolerances& tolerances, BooleanOp op) {
    return classify_against_operands(piece, classifiers, nullptr, model, tolerances, op);
}

std::expected<ClassList, BooleanError> classify_against_operands(const FacePiece& piece,
                                                                 std::span<const OperandClassifier> classifiers,
                                                                 const OperandBoundsIndex* near, const Model& model,
                                                                 const BooleanTolerances& tolerances, BooleanOp op) {
    if (near != nullptr && near->size() != classifiers.size())
        fault("the operands' bounds should be indexed one per classifier");
    // A piece whose own box misses an operand's bounds is outside it: the
    // probe (a mesh and a search) is made only once some operand needs it.
    // The piece's own operand has its box already.
    std::optional<PaddedBox> own_box;
    // The piece's polygon as its own operand's classifier built it, with
    // the tolerance the probe asks for.
    const DomainPolygon* own_polygon = nullptr;
    bool known = false;
    if (piece.operand < classifiers.size()) {
        const OperandClassifier& own = classifiers[piece.operand];
        if (own.model == &model && own.tolerances.linear == tolerances.linear) {
            if (const auto it = own.positions.find(piece.piece); it != own.positions.end()) {
                own_box = own.faces[it->second].box;
                if (own.tolerances.parametric == tolerances.parametric) own_polygon = &own.faces[it->second].polygon;
                known = true;
            }
        }
    }
    if (!known) own_box = face_box_for_broad_phase(model, piece.piece, tolerances.linear);
    std::optional<std::expected<FaceProbe, BooleanError>> probe;
    std::optional<std::vector<FaceProbe>> others;
    const auto other_points = [&]() -> const std::vector<FaceProbe>& {
        if (!others) {
            if (own_polygon) {
                others = other_probes(model, piece.piece, *own_polygon, tolerances.probe_clearance, **probe);
            } else if (auto polygon = classification_polygon(Face::from_key(model, piece.piece), tolerances.parametric)) {
                others = other_probes(model, piece.piece, *polygon, tolerances.probe_clearance, **probe);
            } else {
                others.emplace();
            }
        }
        return *others;
    };
    std::optional<std::vector<FaceProbe>> edges;
    const auto edge_points = [&]() -> const std::vector<FaceProbe>& {
        if (!edges) {
            edges.emplace();
            if (piece.operand < classifiers.size()) {
                const auto& own_edges = classifiers[piece.operand].own_edges;
                if (own_polygon) {
                    *edges = own_edge_probes(model, piece.piece, *own_polygon, own_edges);
                } else if (auto polygon = classification_polygon(Face::from_key(model, piece.piece), tolerances.parametric)) {
                    *edges = own_edge_probes(model, piece.piece, *polygon, own_edges);
                }
            }
        }
        return *edges;
    };
    // Where the operands' bounds are indexed, the operands whose bounds miss
    // the piece's box are left out: select_piece reads an operand not listed
    // as one the piece lies outside. The rule reads an outside class alike
    // for every tool, so where it would stop the list at a tool's, every
    // operand is listed (an intersect stops at the first operand missed).
    // An outside class of the target stopping the list stops it here too.
    std::vector<std::uint64_t> positions;
    const bool sparse =
        near != nullptr && own_box && !selection_stops_at(op, piece.operand, 1, FaceClass::Outside);
    if (sparse) {
        near->meeting(own_box, positions);
        const bool target_met = !positions.empty() && positions.front() == 0;
        if (piece.operand != 0 && !target_met && !classifiers.empty() &&
            selection_stops_at(op, piece.operand, 0, FaceClass::Outside))
            return ClassList{{0, FaceClass::Outside}};
    } else {
        positions.resize(classifiers.size());
        std::iota(positions.begin(), positions.end(), std::uint64_t{0});
    }
    ClassList out;
    out.reserve(sparse ? positions.size() : classifiers.size());
    for (const std::uint64_t j : positions) {
        if (j == piece.operand) continue;
        const OperandClassifier& k = classifiers[j];
        FaceClass c = FaceClass::Outside;
        if (!(own_box && k.bounds && !own_box->meets(*k.bounds))) {
            if (!probe) {
                probe = own_polygon ? probe_in_polygon(model, piece.piece, own_polygon, tolerances.probe_clearance)
                                    : face_interior_probe(model, piece.piece, tolerances.parametric,
                                                          tolerances.probe_clearance);
                // A piece thinner than the clearance, bounded by exact edges,
                // is probed closer to them first.
                if (!*probe && (*probe).error().is<BooleanError::NoInteriorProbe>())
                    if (auto thin = thin_piece_probe(model, piece.piece, tolerances)) probe = std::move(*thin);
            }
            if (!*probe && probe->error().is<BooleanError::NoInteriorProbe>()) {
                // A piece thinner than the clearance everywhere: points of
                // its own edges decide its class.
                const std::optional<FaceClass> found = class_from_edge_probes(edge_points(), piece.piece, k);
                if (!found) return std::unexpected(probe->error());
                c = *found;
            } else {
                if (!*probe) return std::unexpected(probe->error());
                auto classified = settled_class(piece, **probe, k, model, tolerances.angular, other_points);
                if (!classified) return std::unexpected(classified.error());
                c = *classified;
            }
        }
        out.push_back({j, c});
        if (selection_stops_at(op, piece.operand, j, c)) break;
    }
    return out;
}

}  // namespace tolm
