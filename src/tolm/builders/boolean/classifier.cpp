/*
 * Decides where a piece of a split face lies against another operand: inside, outside, or on its
 * boundary with agreeing or opposed normals. Per operand, a classifier is built once from the
 * operand's pieces, holding a bounding box, a parameter polygon for each face and what its ray
 * test needs. A piece is then reduced to one probe point well clear of its own boundary, and that
 * point is tested against the box, then against the faces themselves, then by the parity of ray
 * crossings. Rays that pass too near an edge or graze a face are thrown away instead of being
 * guessed at. The classifier keeps a pointer to the model and looks faces up by key, so the model
 * must outlive it and keep those faces.
 */
#include "tolm/builders/boolean/classifier.h"

#include <algorithm>
#include <cmath>
#include <compare>

#include "tolm/base/fault.h"
#include "tolm/builders/faces/support.h"
#include "tolm/geometry/dim3/curve.h"
#include "tolm/geometry/dim3/intersections/analytic/curve_surface.h"
#include "tolm/geometry/dim3/intersections/curve_surface.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/model/model.h"
#include "tolm/model/views/face.h"
#include "tolm/tessellate/face.h"

namespace tolm {

namespace {

// Turn in radians between consecutive directions of fibonacci_direction.
constexpr double kGoldenAngle = 2.399963229728653;
// Least grid step of the probe search, so that a box without width in one parameter still gets a
// positive step.
constexpr double kSmallestNormal = 2.2250738585072014e-308;
// The part of a face domain's shorter side its polygon may stray, and the
// depth of its flattening.
constexpr double kPolygonFloor = 1e-4;
constexpr std::uint32_t kPolygonDepth = 20;

// A missing key goes to fault and not into a BooleanError: callers pass keys that must be live.
const FaceAttr& live_face(const Model& model, FaceKey face) {
    const FaceAttr* attr = model.faces().get(face);
    if (attr == nullptr) fault("face should be in the model");
    return *attr;
}

BooleanError missing_trim(const MissingPcurve& m) { return BooleanError::MissingTrimCurve{m.face, m.edge}; }

// The larger of the values, NaNs passed over.
double largest(std::initializer_list<double> values) {
    // Minus infinity is what remains for an empty list or one of NaNs only, so any later "greater
    // than" test against it passes for finite values.
    double out = -INFINITY;
    for (double v : values)
        if (!std::isnan(v) && v > out) out = v;
    return out;
}

// Each periodic parameter moved by whole periods towards the centre.
Point2 shifted_towards(const Surface& surface, Point2 uv, Point2 centre) {
    // The result lies within half a period of the centre, which puts it on the same turn as the
    // face's polygon. With a period of 6.283, a centre at 6.0 and u = 0.1, the quotient 0.94
    // rounds to 1 and u becomes 6.383. Parameters without a period stay as they are.
    const Periodicity periodicity = surface.periodicity();
    if (auto p = periodicity.u_period()) uv.x += std::round((centre.x - uv.x) / *p) * *p;
    if (auto p = periodicity.v_period()) uv.y += std::round((centre.y - uv.y) / *p) * *p;
    return uv;
}

// Any class other than Inside, whatever it is, counts as not inside.
bool inside(const DomainPolygon& polygon, Point2 uv) { return classify_uv_point(polygon, uv).is<UvPointClass::Inside>(); }

// The box the probe search centres on: the surface's box for a face bounded
// by holes only, nothing without polylines, else the outer loop's.
std::pair<Point2, Point2> reference_box(const DomainPolygon& polygon) {
    // Order matters: the surface's box wins over the polylines, because with holes only the first
    // polyline would be a hole and its box would miss the face.
    if (polygon.surface_box) return *polygon.surface_box;
    if (polygon.polylines.empty() || polygon.polylines.front().empty()) return {{0, 0}, {0, 0}};
    Point2 lo = polygon.polylines.front().front(), hi = lo;
    for (const Point2& p : polygon.polylines.front()) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    }
    return {lo, hi};
}

// A grid node inside the polygon and its distance from the boundary, in parameter units.
struct GridBest {
    Point2 uv;
    double distance;
};

// Tries 25 by 25 nodes, so with a step of 1/24 of a box the last node falls on its far corner. Of
// equal distances the first node found is kept; nothing comes back when no node is inside, as can
// happen for a face narrower than the step.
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

// The face's parameter polygon, flattened within a part of its shorter side.
// The domain's own floor is a part of its diagonal, and on a cylinder or cone
// the diagonal mixes a turn in angle with a height in length: on a small
// solid the floor exceeds the height, so no point of the face is clear of its
// boundary; on a large one it is a whole radian along the turn.
std::expected<DomainPolygon, MissingPcurve> classification_polygon(const Face& face, double tolerance) {
    auto polygon = UnwrappedFaceDomain::polygon(face, tolerance);
    if (!polygon) return polygon;
    const Vector2 extent = polygon->domain.max - polygon->domain.min;
    // Zero and non-finite extents are left out; if neither extent is usable, the polygon stays as
    // the domain built it.
    double shorter = INFINITY;
    for (double e : {extent.x, extent.y})
        if (e > 0.0 && std::isfinite(e)) shorter = std::min(shorter, e);
    if (!std::isfinite(shorter)) return polygon;
    // For a turn of 6.28 and a height of 0.01 the shorter side gives 1e-6, used unless the
    // requested tolerance is coarser.
    const double used = std::max(tolerance, kPolygonFloor * shorter);
    // Flattening is only ever redone finer; a polygon already as fine as this is kept.
    if (!(used < polygon->tolerance)) return polygon;
    for (std::size_t k = 0; k < polygon->polylines.size() && k < polygon->domain.loops.size(); ++k)
        polygon->polylines[k] = flatten_boundary_polyline(polygon->domain.loops[k], used, kPolygonDepth);
    // Must follow the new polylines: hit_test and face_interior_probe take their boundary
    // clearance from this value, and the old one would still reject points that are now clear.
    polygon->tolerance = used;
    return polygon;
}

// Chooses how rays are intersected with the face: by one division for a plane, by the analytic
// solver for cylinders, spheres and ordinary cones, and through Bezier patches for the rest. A
// cone whose half angle has no finite tangent also goes to the patches.
FaceClassifierKind kind_of(const Surface& s) {
    if (s.is<Plane>()) return FaceClassifierKind::Plane;
    if (s.is<Cylinder>() || s.is<Sphere>()) return FaceClassifierKind::ClosedForm;
    if (const Cone* c = s.get_if<Cone>()) return std::isfinite(std::tan(c->half_angle)) ? FaceClassifierKind::ClosedForm
                                                                                         : FaceClassifierKind::Patches;
    return FaceClassifierKind::Patches;
}

// t is a distance in space, q a distance in parameters; swapping them would compile.
IntersectionOptions ray_options(double t, double q) {
    IntersectionOptions o;
    o.distance_tolerance = t;
    o.parameter_tolerance = q;
    return o;
}

// Count adds a crossing, Ignore means the surface was hit outside the face, and Abandon means the
// hit is too close to call, which discards the whole direction and not just this hit.
enum class HitVerdict { Count, Ignore, Abandon };

// Judges one hit of the ray from p along the unit vector d. The boundary band is tested before
// inside, since near an edge the polygon cannot tell the sides apart and a neighbouring face might
// count the same crossing again or both might miss it.
HitVerdict hit_test(const FaceClassifier& f, const Surface& surface, const Point& p, const Vector& d, const Point& hit,
                    double t, double q, double g) {
    const double s = (hit - p).dot(d);
    auto uv = surface.parameters_of(hit);
    if (!uv) return HitVerdict::Abandon;
    Point2 at = *uv;
    // The solver's hit may come back on another turn of a periodic surface than the polygon; a
    // plane has no periods.
    if (f.kind != FaceClassifierKind::Plane) at = shifted_towards(surface, at, f.uv_centre);
    const double band = largest({f.polygon.requested_tolerance, f.polygon.tolerance, 2 * q});
    // Written as a negation so that a NaN distance abandons the direction too.
    if (!(uv_boundary_distance(f.polygon, at) > band)) return HitVerdict::Abandon;
    if (!inside(f.polygon, at)) return HitVerdict::Ignore;
    // A hit within t of the probe cannot be put before or behind it. Testing this after inside
    // lets such a hit pass when it is off the face.
    if (s <= t) return HitVerdict::Abandon;
    // A grazing ray may touch without crossing, or cross twice within tolerance, which spoils the
    // parity. Planes had the same test on the denominator in count_crossings.
    if (f.kind != FaceClassifierKind::Plane && !(std::abs(surface.normal_at(at.x, at.y).dot(d)) > g))
        return HitVerdict::Abandon;
    return HitVerdict::Count;
}

// The crossings of the ray with one face, added to the count; false when
// the direction has to be abandoned.
bool count_crossings(const FaceClassifier& f, const Surface& surface, const Point& p, const Vector& d, double t,
                     double q, double g, double scale, std::uint8_t& count) {
    // Turns a verdict into "go on" or "give up". The count may already have grown when a later hit
    // gives up, so the caller must drop it on false. Its eight bits may wrap, but 256 is even and
    // the parity survives.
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
            // A ray parallel to the plane misses it if p is more than t away, which is a valid
            // result with no crossing; otherwise it runs within the plane and the direction is
            // abandoned.
            if (std::abs(den) <= g) return !(std::abs(num) <= t);
            // With the plane 2 above p along the normal and n·d = 0.5, s = 4: the hit lies 4 along
            // the ray.
            const double s = num / den;
            if (s < -t) return true;
            return verdict(p + d * s);
        }
        case FaceClassifierKind::ClosedForm: {
            // The ray's parameter runs in units of the model's size: with a
            // unit step the quadratic's coefficients differ by the square of
            // the size, and its relative tests drop the leading one of a
            // large model.
            auto r = intersect_curve_surface_analytic(Curve(Line{Axis{p, d}, scale > 0.0 ? scale : 1.0}), surface, ray_options(t, q));
            // An unsolved case or a reported issue could hide a crossing, and one missed crossing
            // flips the answer.
            if (!r || !r->has_value() || (*r)->issues) return false;
            for (const CurveSurfaceHit& h : (*r)->hits) {
                const auto* point = h.get_if<CurveSurfaceHit::Point>();
                // A hit that is not a single point has no place in a parity count.
                if (point == nullptr) return false;
                // Hits behind the probe belong to the opposite ray. Those within t of it still go
                // to hit_test, which decides whether they matter.
                if ((point->point - p).dot(d) < -t) continue;
                if (!verdict(point->point)) return false;
            }
            return true;
        }
        case FaceClassifierKind::Patches: {
            // The ray becomes a finite segment that must reach past the whole surface. With
            // positive weights the surface lies in the hull of its control points, so the farthest
            // one plus 1 is enough: 7 away gives a length of 8.
            double length = 1.0;
            for (const HomogeneousPoint& cp : f.patches->nurbs.control_points.points) {
                // Without positive finite weights the hull property fails and the segment might
                // stop short of a crossing.
                if (!(cp.w > 0.0) || !std::isfinite(cp.w)) return false;
                const Point c{cp.x / cp.w, cp.y / cp.w, cp.z / cp.w};
                length = std::max(length, std::sqrt(c.distance_squared_to(p)) + 1.0);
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

// Direction k of n spread evenly over the unit sphere, for k < n: z falls in equal steps while the
// angle turns on. For n = 4, z is 0.75, 0.25, -0.25, -0.75, so the poles are not reached. At k =
// n, z passes below -1 and the root is NaN.
Vector fibonacci_direction(std::uint64_t k, std::uint64_t n) {
    const double angle = static_cast<double>(k) * kGoldenAngle;
    const double z = 1.0 - (static_cast<double>(k) + 0.5) * 2.0 / static_cast<double>(n);
    const double r = std::sqrt(1.0 - z * z);
    const Vector d{r * std::cos(angle), r * std::sin(angle), z};
    return d / d.length();
}

// Gathers all pieces of the plan's faces into one classifier. The first face that cannot be
// prepared fails the whole build, since a ray count that leaves out a face would mean nothing.
std::expected<OperandClassifier, BooleanError> build_operand_classifier(const Model& model, const SplitPlan& plan,
                                                                        const BooleanTolerances& tolerances,
                                                                        const BooleanSettings& settings) {
    std::vector<FaceKey> pieces;
    for (const auto& [face, list] : plan.faces) pieces.insert(pieces.end(), list.begin(), list.end());
    OperandClassifier out;
    out.bounds = faces_union_box(model, pieces, tolerances.linear);
    // Kept as a bare pointer, from which classify_probe fetches each surface again.
    out.model = &model;
    out.tolerances = tolerances;
    out.directions = settings.directions;
    out.faces.reserve(pieces.size());
    for (FaceKey piece : pieces) {
        const FaceAttr* attr = model.faces().get(piece);
        if (attr == nullptr) fault("face key should be in map");
        const Face face = Face::from_key(model, piece);
        FaceClassifier f;
        f.face = piece;
        f.kind = kind_of(attr->surface);
        const std::optional<FaceUvBounds> bounds = face_uv_bounds(face);
        if (const Plane* plane = attr->surface.get_if<Plane>()) {
            f.origin = plane->frame.origin;
            f.normal = plane->frame.z_dir;
        } else if (f.kind == FaceClassifierKind::Patches) {
            // Conversion to patches needs a finite parameter range to cover; the plane and
            // closed-form kinds manage without one.
            if (!bounds) return std::unexpected(BooleanError{BooleanError::NoCertifiedClassifier{ContactEntity(piece)}});
            auto form = attr->surface.to_nurbs_patches_over((*bounds)[0], (*bounds)[1], (*bounds)[2], (*bounds)[3]);
            if (!form)
                return std::unexpected(BooleanError{BooleanError::IntersectionFailed{IntersectionError::Nurbs{form.error()}}});
            f.patches = std::make_unique<SurfaceBezierForm>(std::move(*form));
        }
        auto polygon = classification_polygon(face, tolerances.parametric);
        if (!polygon) return std::unexpected(missing_trim(polygon.error()));
        f.polygon = std::move(*polygon);
        if (bounds) {
            const auto& b = *bounds;
            // The point that hits and probes are moved towards by whole periods, so it has to be
            // the middle of this face's own range.
            f.uv_centre = {b[0] + (b[1] - b[0]) / 2, b[2] + (b[3] - b[2]) / 2};
        }
        out.faces.push_back(std::move(f));
    }
    return out;
}

// Finds a point of the face farther from its boundary than the clearance. Centroids of mesh
// triangles are tried first, largest triangle first; if none will do, or meshing fails, a grid
// search in parameter space follows.
std::expected<FaceProbe, BooleanError> face_interior_probe(const Model& model, FaceKey face_key,
                                                           double polygon_tolerance, double clearance_floor) {
    const FaceAttr& attr = live_face(model, face_key);
    const Face face = Face::from_key(model, face_key);
    auto polygon = classification_polygon(face, polygon_tolerance);
    if (!polygon) return std::unexpected(missing_trim(polygon.error()));
    // The probe must clear the flattening error as well as the caller's floor, or it might lie
    // outside the true face.
    const double clearance = largest({clearance_floor, polygon->requested_tolerance, polygon->tolerance});
    const Surface& surface = attr.surface;
    // The point is evaluated on the surface again, because the centroid of a flat triangle lies
    // off a curved one. The normal is the face's, to be compared with another face's normal in
    // classify_probe.
    auto answer = [&](Point2 uv) { return FaceProbe{surface.point_at(uv.x, uv.y), face.normal_at(uv.x, uv.y)}; };

    std::vector<std::pair<double, Point>> candidates;
    if (auto mesh = mesh_face(face, kClassificationTessellation)) {
        const auto& pts = mesh->points;
        for (std::size_t k = 0; k + 2 < mesh->indices.size(); k += 3) {
            const std::uint32_t ia = mesh->indices[k], ib = mesh->indices[k + 1], ic = mesh->indices[k + 2];
            if (ia >= pts.size() || ib >= pts.size() || ic >= pts.size())
                index_out_of_bounds(pts.size(), std::max({ia, ib, ic}));
            const Point &a = pts[ia], &b = pts[ib], &c = pts[ic];
            // Four times the squared area, which sorts as the area does without a root: legs of 3
            // and 4 give 144.
            const double score = (b - a).cross(c - a).length_squared();
            const Point centroid{(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3};
            candidates.push_back({score, centroid});
        }
        // Stable, so equal triangles keep the mesh order and the choice is repeatable;
        // strong_order keeps the comparison a valid ordering even with a NaN score.
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const auto& x, const auto& y) { return std::strong_order(x.first, y.first) > 0; });
    }
    const auto [lo, hi] = reference_box(*polygon);
    const Point2 centre{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2};
    for (const auto& [score, point] : candidates) {
        auto uv = surface.parameters_of(point);
        if (!uv) return std::unexpected(BooleanError{BooleanError::ContactCurveFailed{uv.error()}});
        const Point2 at = shifted_towards(surface, *uv, centre);
        if (inside(*polygon, at) && uv_boundary_distance(*polygon, at) > clearance) return answer(at);
    }

    const BooleanError none = BooleanError::NoInteriorProbe{ContactEntity(face_key)};
    // Each later stage spans one step either side of the last stage's best node, so the step
    // shrinks twelvefold: a box 24 wide is searched at steps of 1, 1/12, 1/144 and 1/1728.
    Point2 step{std::max((hi.x - lo.x) / 24, kSmallestNormal), std::max((hi.y - lo.y) / 24, kSmallestNormal)};
    std::optional<GridBest> stage = grid_stage(*polygon, lo, step);
    if (!stage) return std::unexpected(none);
    GridBest best = *stage;
    for (int k = 2; k <= 4; ++k) {
        const Point2 b = stage->uv;
        const Point2 from{b.x - step.x, b.y - step.y};
        step = {std::max(((b.x + step.x) - (b.x - step.x)) / 24, kSmallestNormal),
                std::max(((b.y + step.y) - (b.y - step.y)) / 24, kSmallestNormal)};
        stage = grid_stage(*polygon, from, step);
        if (!stage) return std::unexpected(none);
        // The search follows the latest stage, but the answer is the best node of all stages,
        // since rounding may shift the finer nodes off the earlier best.
        if (stage->distance > best.distance) best = *stage;
    }
    if (!(best.distance > clearance)) return std::unexpected(none);
    return answer(best.uv);
}

// Classifies the probe against one operand. The faces are tested before the rays because a probe
// lying on a face would make every ray start with a hit at distance zero.
std::expected<FaceClass, BooleanError> classify_probe(const FaceProbe& probe, FaceKey piece,
                                                      const OperandClassifier& k) {
    const Point& p = probe.point;
    const double t = k.tolerances.linear, q = k.tolerances.parametric, g = k.tolerances.angular;
    if (k.bounds) {
        // The negated form also sends a NaN coordinate outside.
        auto out_of = [](double x, double lo, double hi) { return !(x >= lo && x <= hi); };
        if (out_of(p.x, k.bounds->min.x, k.bounds->max.x) || out_of(p.y, k.bounds->min.y, k.bounds->max.y) ||
            out_of(p.z, k.bounds->min.z, k.bounds->max.z))
            return FaceClass::Outside;
    }
    for (const FaceClassifier& f : k.faces) {
        // Cheap rejection by distance from the plane before any parameters are computed.
        if (f.kind == FaceClassifierKind::Plane && std::abs((p - f.origin).dot(f.normal)) > t) continue;
        const Surface& surface = live_face(*k.model, f.face).surface;
        auto uv = surface.parameters_of(p);
        if (!uv) continue;
        const Point2 at = shifted_towards(surface, *uv, f.uv_centre);
        // The parameters alone don't show that p is on the surface, so the point is evaluated back
        // and compared, in squares to save a root.
        if (surface.point_at(at.x, at.y).distance_squared_to(p) > t * t || !inside(f.polygon, at)) continue;
        const Vector n = Face::from_key(*k.model, f.face).normal_at(at.x, at.y);
        // The first face found decides; normals exactly at right angles count as opposite.
        return n.dot(probe.normal) > 0 ? FaceClass::OnSame : FaceClass::OnOpposite;
    }
    // Two usable directions must agree before an answer is given. Parities 1 and 1 mean inside, 0
    // and 0 outside, while 1 and 0 end the search as ambiguous without a third vote. Fewer than
    // two usable directions are ambiguous as well.
    std::optional<std::uint8_t> first_parity;
    for (std::uint64_t dir = 0; dir < k.directions; ++dir) {
        const Vector d = fibonacci_direction(dir, k.directions);
        std::uint8_t count = 0;
        bool usable = true;
        for (const FaceClassifier& f : k.faces) {
            if (!count_crossings(f, live_face(*k.model, f.face).surface, p, d, t, q, g, k.tolerances.scale, count)) {
                usable = false;
                // The remaining faces cannot rescue this direction, and the partial count is
                // dropped with it.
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
        return parity == 1 ? FaceClass::Inside : FaceClass::Outside;
    }
    return std::unexpected(BooleanError{BooleanError::AmbiguousClassification{ContactEntity(piece), p, k.directions}});
}

std::expected<ClassList, BooleanError> classify_against_operands(const FacePiece& piece,
                                                                 std::span<const OperandClassifier> classifiers,
                                                                 const Model& model,
                                                                 const BooleanTolerances& tolerances, BooleanOp op) {
    // A piece whose own box misses an operand's bounds is outside it: the
    // probe (a mesh and a search) is made only once some operand needs it.
    const std::optional<PaddedBox> own_box = face_box_for_broad_phase(model, piece.piece, tolerances.linear);
    // Made at most once and shared by the operands: the outer optional says whether it was tried,
    // the inner expected whether it worked.
    std::optional<std::expected<FaceProbe, BooleanError>> probe;
    ClassList out;
    for (std::uint64_t j = 0; j < classifiers.size(); ++j) {
        // A piece is not classified against its own operand, so the list carries operand indices
        // and its positions don't match them.
        if (j == piece.operand) continue;
        const OperandClassifier& k = classifiers[j];
        FaceClass c = FaceClass::Outside;
        // Outside is taken without a probe only when both boxes exist and miss each other; a
        // missing box proves nothing, so the full test runs.
        if (!(own_box && k.bounds && !own_box->meets(*k.bounds))) {
            if (!probe) probe = face_interior_probe(model, piece.piece, tolerances.parametric, tolerances.probe_clearance);
            if (!*probe) return std::unexpected(probe->error());
            auto classified = classify_probe(**probe, piece.piece, k);
            if (!classified) return std::unexpected(classified.error());
            c = *classified;
        }
        out.push_back({j, c});
        // The list may therefore end before the last operand, and a missing entry must not be read
        // as Outside.
        if (selection_stops_at(op, piece.operand, j, c)) break;
    }
    return out;
}

}  // namespace tolm
