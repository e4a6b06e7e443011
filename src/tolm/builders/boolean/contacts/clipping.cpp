#include "tolm/builders/boolean/contacts/clipping.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tolm/base/fault.h"
#include "tolm/builders/boolean/contacts/line_spans.h"
#include "tolm/builders/imprint/exact_side.h"
#include "tolm/builders/imprint/support.h"
#include "tolm/geometry/dim2/nurbs.h"
#include "tolm/geometry/dim3/nurbs/curve.h"
#include "tolm/model/model.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"

namespace tolm {

namespace {

double period_round(double x) { return std::round(x); }  // halves away from zero

FaceKey face_of(const ContactKind& kind, ContactSlot slot) {
    const auto [entity, side] = entity_at(kind, slot);
    (void)side;
    if (const FaceKey* f = entity.get_if<FaceKey>()) return *f;
    fault(std::string(debug_name(slot)) + " of " + kind.describe() + " is " + entity.describe() + ", not a face");
}

Point curve_at_fraction(const Curve& curve, const Interval& i, double f) {
    return curve.point_at(i.start + (i.end - i.start) * f);
}

Interval sub_interval(const Interval& i, double a, double b) {
    return {i.start + (i.end - i.start) * a, i.start + (i.end - i.start) * b};
}

// [0, 1], the crossings, the snaps; sorted, values within δ of the last kept
// dropped.
std::vector<double> fraction_list(std::span<const double> crossings, std::span<const double> snaps, double delta) {
    std::vector<double> all{0.0, 1.0};
    all.insert(all.end(), crossings.begin(), crossings.end());
    all.insert(all.end(), snaps.begin(), snaps.end());
    std::sort(all.begin(), all.end());
    std::vector<double> kept;
    for (double f : all)
        if (kept.empty() || !(std::abs(f - kept.back()) <= delta)) kept.push_back(f);
    return kept;
}

struct Piece {
    double a, b;
};

// A face the pieces are tested against: the curve's pcurve on it, its
// polygon and that polygon's pieces' boxes (polygon_piece_boxes).
struct ClipFace {
    const TrimmedCurve2* pcurve;
    const DomainPolygon* polygon;
    std::span<const std::optional<PcurveBox>> boxes;
    const PolygonRuns* runs = nullptr;  // polygon_inside_runs

    // Whether the pcurve's point at the fraction lies inside the face. The
    // polylines stand up to their chord tolerance (1e-4 of the domain) off a
    // curved piece, and the even-odd rule on them misplaces a point between
    // a circle and its polyline: a rim that runs inside another a hair from
    // it (a near internal tangency) would lose its piece inside the face.
    // Such a point is placed by the exact crossings of rays across the
    // pcurve; where the rays cannot tell (periods, a corner), the polylines'
    // answer stands, unsettled.
    struct Side {
        bool inside = false;
        bool settled = true;
    };
    std::expected<Side, BooleanError> holds(double fraction, const IntersectionOptions2& options) const {
        const Point2 uv = pcurve->point_at_fraction(fraction);
        const bool inside = runs != nullptr ? uv_point_is_inside(*polygon, uv, boxes, *runs)
                                            : uv_point_is_inside(*polygon, uv, boxes);
        const double near = 2.0 * polygon->tolerance + 1e-9 * (1.0 + std::max(std::fabs(uv.x), std::fabs(uv.y)));
        if (!(uv_boundary_distance(*polygon, uv, near) <= near)) return Side{inside};
        if (!classify_uv_point_off_boundary(*polygon, uv)) return Side{inside, false};
        const Vector2 along = pcurve->curve.derivative(pcurve->parameter_at_fraction(fraction));
        auto exact = uv_point_inside_by_rays(*polygon, uv, Vector2{-along.y, along.x}, options);
        if (!exact) return std::unexpected(BooleanError::TrimIntersectionFailed{exact.error()});
        if (!*exact) return Side{inside, false};
        return Side{**exact};
    }
};

// A piece between two crossings lies on one side of each face, and its middle
// tells which. Where the middle is unsettled (on the polylines where the rays
// cannot tell: a section crossing the line a band's domain is cut open along
// has its middle there, and the polylines place a point on that line inside
// or out by the last bit of its u), the first settled of the quarter points
// tells instead; none settled, the middle's answer stands.
constexpr double kPieceSamples[] = {0.5, 0.25, 0.75};

std::expected<std::vector<Piece>, BooleanError> inside_pieces(std::span<const double> fractions,
                                                              std::span<const ClipFace> faces,
                                                              const IntersectionOptions2& options) {
    std::vector<Piece> pieces;
    for (std::size_t k = 0; k + 1 < fractions.size(); ++k) {
        const double a = fractions[k], b = fractions[k + 1];
        if (b - a <= 1e-9) continue;
        bool inside = true;
        for (const ClipFace& face : faces) {
            std::optional<bool> middle;
            for (const double s : kPieceSamples) {
                auto holds = face.holds(a + s * (b - a), options);
                if (!holds) return std::unexpected(std::move(holds.error()));
                if (!middle) middle = holds->inside;
                if (holds->settled) {
                    middle = holds->inside;
                    break;
                }
            }
            inside = *middle;
            if (!inside) break;
        }
        if (inside) pieces.push_back({a, b});
    }
    return pieces;
}

// Whether the piece's points at 1/4, 1/2 and 3/4 each lie within tol of one
// of the face's edges. The inside test above reads the parameter tolerance in
// (u, v); a face's corner landed on a section point that an earlier pair
// computed a unit in the tenth digit off (4e-6 at 1e4) tilts its edge by as
// much, and an operand's edge along it, within the linear tolerance, would
// then pass for a piece inside the face and be imprinted over its boundary.
// The box of a whole line segment, NURBS curve (its control points, all
// weights positive) or circle; nothing for other curves.
std::optional<std::pair<Point, Point>> hull_of(const TrimmedCurve& c) {
    // Widened point by point: every face edge of every pair is boxed, and a
    // list of the corners would cost an allocation each time.
    std::optional<std::pair<Point, Point>> box;
    const auto take = [&](const Point& q) {
        if (!box) box = std::pair{q, q};
        Point& lo = box->first;
        Point& hi = box->second;
        lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
        hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
    };
    if (c.curve.is<Line>()) {
        take(c.curve.point_at(c.interval.start));
        take(c.curve.point_at(c.interval.end));
    } else if (const NurbsCurve* n = c.curve.get_if<NurbsCurve>()) {
        for (const HomogeneousPoint& h : n->control_points) {
            if (!(h.w > 0.0)) return std::nullopt;
            take(h.projected());
        }
    } else if (const Circle* circle = c.curve.get_if<Circle>()) {
        // The whole circle's sphere: its points are the centre plus x turned
        // about the (unit) axis and scaled, each coordinate within |r|·|x| of
        // the centre's; the margins take an axis a hair off unit length and
        // rounding. The edges of a plate's round holes are all circles, and
        // each would be projected on otherwise.
        const Frame& f = circle->plane;
        const Vector& z = f.z_dir;
        const Vector& x = f.x_dir;
        if (!(std::abs(z.x * z.x + z.y * z.y + z.z * z.z - 1.0) <= 1e-9)) return std::nullopt;
        const double reach = std::abs(circle->radius) * std::sqrt(x.x * x.x + x.y * x.y + x.z * x.z) * (1.0 + 1e-8);
        const Point& o = f.origin;
        const double grow =
            reach + 1e-12 * (std::max(std::max(std::abs(o.x), std::abs(o.y)), std::abs(o.z)) + reach);
        box = std::pair{Point{o.x - grow, o.y - grow, o.z - grow}, Point{o.x + grow, o.y + grow, o.z + grow}};
    } else {
        return std::nullopt;
    }
    if (!box) return std::nullopt;
    const auto& [lo, hi] = *box;
    if (!(std::isfinite(lo.x) && std::isfinite(lo.y) && std::isfinite(lo.z) && std::isfinite(hi.x) &&
          std::isfinite(hi.y) && std::isfinite(hi.z)))
        return std::nullopt;
    return box;
}

bool near_hull(const std::pair<Point, Point>& box, const Point& p, double tol) {
    return box.first.x - tol <= p.x && p.x <= box.second.x + tol && box.first.y - tol <= p.y &&
           p.y <= box.second.y + tol && box.first.z - tol <= p.z && p.z <= box.second.z + tol;
}

// What the driver keeps of the boxes of the face's holes' edges, where it
// keeps them (a face with a long boundary): nothing otherwise.
KeptLoops<LoopEdgeHulls>* kept_hole_hulls(PairPolygonCache& cache, FaceKey face) {
    if (cache.samples == nullptr) return nullptr;
    const auto at = cache.samples->loops.find(face);
    if (at == cache.samples->loops.end() || at->second == nullptr) return nullptr;
    KeptLoops<LoopEdgeHulls>& kept = at->second->reads.hulls;
    kept.begin();
    return &kept;
}

LoopEdgeHulls read_loop_hulls(const DomainLoop& loop) {
    LoopEdgeHulls out;
    out.hulls.reserve(loop.size());
    bool whole = true;
    for (const DomainPiece& piece : loop) {
        const std::optional<std::pair<Point, Point>>& hull = out.hulls.emplace_back(hull_of(piece.edge_curve));
        if (!hull) {
            whole = false;
            continue;
        }
        if (!out.whole) {
            out.whole = *hull;
            continue;
        }
        Point& lo = out.whole->first;
        Point& hi = out.whole->second;
        lo = {std::min(lo.x, hull->first.x), std::min(lo.y, hull->first.y), std::min(lo.z, hull->first.z)};
        hi = {std::max(hi.x, hull->second.x), std::max(hi.y, hull->second.y), std::max(hi.z, hull->second.z)};
    }
    if (!whole) out.whole.reset();
    return out;
}

#ifndef NDEBUG
bool same_hull(const std::optional<std::pair<Point, Point>>& a, const std::optional<std::pair<Point, Point>>& b) {
    return a.has_value() == b.has_value() && (!a || (a->first == b->first && a->second == b->second));
}
#endif

// The boxes of the (non-empty) loop's edges, kept where the loop is one
// taken whole from a polygon they were read from, else read now and kept.
const LoopEdgeHulls* hulls_of(KeptLoops<LoopEdgeHulls>& kept, const DomainLoop& loop) {
    if (const LoopEdgeHulls* held = kept.find(loop)) {
#ifndef NDEBUG
        const LoopEdgeHulls fresh = read_loop_hulls(loop);
        bool same = held->hulls.size() == fresh.hulls.size() && same_hull(held->whole, fresh.whole);
        for (std::size_t j = 0; same && j < fresh.hulls.size(); ++j) same = same_hull(held->hulls[j], fresh.hulls[j]);
        if (!same) fault("a loop's kept edge boxes should be those its edge curves give");
#endif
        return held;
    }
    return &kept.keep(loop, read_loop_hulls(loop));
}

// The face's edges as trimmed curves, one per use in its loops' order. On a
// surface without periods or poles the face's polygon laid out every use as
// a piece holding that very curve (the edge's curve over its interval seen
// from the use's dart), each loop whole: the list points at those pieces, so
// that a face cut by many tools is neither walked again, edge by edge, nor
// has every edge curve copied, at every pair.
void read_boundary_edges(const Model& model, PairPolygonCache& cache, FaceKey face,
                         const std::shared_ptr<const DomainPolygon>& polygon, BoundaryEdges& out) {
    const Surface& surface = model.faces().get(face)->surface;
    const bool plain = surface.periodicity().tag() == 0 && surface.singular_parameters(true).empty() &&
                       surface.singular_parameters(false).empty();
    if (plain) {
        out.polygon = polygon;
        // The holes' boxes from what the driver kept of them, where none of
        // their darts changed since: a plate cut by many tools boxes only
        // its new holes, and lists none.
        KeptLoops<LoopEdgeHulls>* const kept_holes = kept_hole_hulls(cache, face);
        if (kept_holes == nullptr) {
            std::size_t count = 0;
            for (const DomainLoop& loop : polygon->domain.loops) count += loop.size();
            out.edges.reserve(count);
        } else if (!polygon->domain.loops.empty()) {
            out.edges.reserve(polygon->domain.loops.front().size());
            if (polygon->domain.loops.size() > 1) out.holes.reserve(polygon->domain.loops.size() - 1);
        }
        // The enclosing loop's pieces taken from the driver's earlier layout
        // have its boxes, over equal edge curves; those boxes are left for
        // the next layout. Only a long loop pays for that.
        constexpr std::size_t kLongLoop = 16;
        EnclosingPieces* record = kept_enclosing_record(cache, face, polygon);
        if (record != nullptr && polygon->domain.loops.front().size() <= kLongLoop) record = nullptr;
        for (std::size_t k = 0; k < polygon->domain.loops.size(); ++k) {
            const DomainLoop& loop = polygon->domain.loops[k];
            if (k > 0 && kept_holes != nullptr && !loop.empty()) {
                out.holes.emplace_back(&loop, hulls_of(*kept_holes, loop));
                continue;
            }
            if (k > 0 || record == nullptr) {
                for (const DomainPiece& piece : loop)
                    out.edges.push_back({&piece.edge_curve, hull_of(piece.edge_curve)});
                continue;
            }
            record->hulls.clear();
            record->hulls.reserve(loop.size());
            for (std::size_t i = 0; i < loop.size(); ++i) {
                const std::optional<std::size_t> from = record->earlier[i];
                std::optional<std::pair<Point, Point>> hull;
                if (from && *from < record->earlier_hulls.size()) {
                    hull = record->earlier_hulls[*from];
#ifndef NDEBUG
                    const auto fresh = hull_of(loop[i].edge_curve);
                    if (fresh.has_value() != hull.has_value() ||
                        (fresh && !(fresh->first == hull->first && fresh->second == hull->second)))
                        fault("a piece's kept edge box should be the one its edge curve gives");
#endif
                } else {
                    hull = hull_of(loop[i].edge_curve);
                }
                out.edges.push_back({&loop[i].edge_curve, hull});
                record->hulls.push_back(hull);
            }
            record->earlier_hulls.clear();
        }
#ifndef NDEBUG
        std::vector<TrimmedCurve> fresh;
        for (const Edge& e : Face{&model, face, false}.edges())
            fresh.push_back(TrimmedCurve{model.edges().get(e.key)->curve, model.edge_interval(e.key, e.dart)});
        std::vector<const TrimmedCurve*> listed;
        for (const BoundaryEdgeCurve& o : out.edges) listed.push_back(o.curve);
        for (const auto& [loop, hulls] : out.holes)
            for (const DomainPiece& piece : *loop) listed.push_back(&piece.edge_curve);
        const auto same = [&] {
            if (fresh.size() != listed.size()) return false;
            for (const TrimmedCurve& e : fresh)
                if (std::none_of(listed.begin(), listed.end(), [&](const TrimmedCurve* o) { return *o == e; }))
                    return false;
            return true;
        };
        if (!same()) fault("a polygon's pieces should hold the curves of the face's edges");
#endif
        return;
    }
    for (const Edge& e : Face{&model, face, false}.edges()) {
        const EdgeAttr* attr = e.key.is_null() ? nullptr : model.edges().get(e.key);
        if (attr == nullptr) continue;
        out.owned.push_back(TrimmedCurve{attr->curve, model.edge_interval(e.key, e.dart)});
    }
    out.edges.reserve(out.owned.size());
    for (const TrimmedCurve& c : out.owned) out.edges.push_back({&c, hull_of(c)});
}

// Whether one of the face's edges holds the point (`holds`): those listed,
// then those of the kept holes, each hole passed over whole where the point
// is farther than twice tol from the box of all its edges (every edge's box
// lies in it, so the point is as far from each).
template <typename Holds>
bool any_edge_holds(const BoundaryEdges& boundary, const Point& p, double tol, Holds holds) {
    if (std::any_of(boundary.edges.begin(), boundary.edges.end(), holds)) return true;
    for (const auto& [loop, hulls] : boundary.holes) {
        if (hulls->whole && !near_hull(*hulls->whole, p, 2 * tol)) {
#ifndef NDEBUG
            for (const DomainPiece& piece : *loop)
                if (piece.edge_curve.contains_point(p, tol))
                    fault("a point this far beyond a hole's box should be on none of its edges");
#endif
            continue;
        }
        for (std::size_t j = 0; j < loop->size(); ++j)
            if (holds(BoundaryEdgeCurve{&(*loop)[j].edge_curve, hulls->hulls[j]})) return true;
    }
    return false;
}

bool runs_along_boundary(const Model& model, PairPolygonCache& cache, FaceKey face,
                         const std::shared_ptr<const DomainPolygon>& polygon, const Imprint& piece, double tol) {
    const BoundaryEdges* boundary = nullptr;
    for (double f : {0.25, 0.5, 0.75}) {
        const Point p = curve_at_fraction(piece.curve, piece.interval, f);
        if (boundary == nullptr) {
            auto [at, missing] = cache.boundary_edges.try_emplace(face);
            if (missing) read_boundary_edges(model, cache, face, polygon, at->second);
            boundary = &at->second;
        }
        // The edge holds points within tol of its curve at parameters up to
        // tol (as a length) beyond its interval: a point beyond its box by
        // more than twice that is none of them.
        const auto holds = [&](const BoundaryEdgeCurve& e) {
            if (e.hull && !near_hull(*e.hull, p, 2 * tol)) {
#ifndef NDEBUG
                if (e.curve->contains_point(p, tol)) fault("a point this far beyond an edge's box should not be on it");
#endif
                return false;
            }
            return e.curve->contains_point(p, tol);
        };
        if (!any_edge_holds(*boundary, p, tol, holds)) return false;
    }
    return true;
}

BooleanError curve_failed(const NurbsError& e) { return BooleanError::ContactCurveFailed{e}; }

// Moves a point by whole periods of the surface toward `toward`.
Point2 toward_period(const Surface& surface, Point2 uv, Point2 toward) {
    const Periodicity periods = surface.periodicity();
    if (const auto p = periods.u_period(); p && *p > 0) uv.x += *p * period_round((toward.x - uv.x) / *p);
    if (const auto p = periods.v_period(); p && *p > 0) uv.y += *p * period_round((toward.y - uv.y) / *p);
    return uv;
}

// At a pole every value of the other parameter is the same point, and the
// inversion picks one at random: the curve's own value there is kept, so that
// snapping its end to the pole does not swing it round the axis.
Point2 along_pole_line(const Surface& surface, Point2 uv, Point2 curve_uv) {
    if (!surface.is_pole(uv.x, uv.y)) return uv;
    if (!surface.singular_parameters(true).empty()) uv.x = curve_uv.x;
    if (!surface.singular_parameters(false).empty()) uv.y = curve_uv.y;
    return uv;
}

std::expected<void, BooleanError> crossings_into(const DomainPolygon& polygon, const TrimmedCurve2& pcurve,
                                                 const BooleanSettings& settings, std::vector<double>& out,
                                                 std::span<const std::optional<PcurveBox>> piece_boxes = {}) {
    auto crossed = uv_boundary_crossings(polygon, pcurve, crossing_options(settings.intersection), out, piece_boxes);
    if (!crossed) return std::unexpected(BooleanError::TrimIntersectionFailed{crossed.error()});
    return {};
}

// Samples along the whole interval, and golden-section steps round the
// nearest one, in the search for a point's nearest fraction.
constexpr int kSearchSamples = 128;
constexpr int kSearchSteps = 80;

// The fraction of the curve's point nearest to `point`, by samples along the
// whole interval and a golden-section search between the neighbours of the
// nearest: for the rare point whose projection stopped on an end.
double nearest_fraction_by_search(const Curve& curve, const Interval& interval, const Point& point) {
    int best = 0;
    double nearest = std::numeric_limits<double>::infinity();
    for (int i = 0; i <= kSearchSamples; ++i) {
        const double d = curve_at_fraction(curve, interval, static_cast<double>(i) / kSearchSamples).distance_to(point);
        if (d < nearest) {
            nearest = d;
            best = i;
        }
    }
    const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
    const auto at = [&](double f) { return curve_at_fraction(curve, interval, f).distance_to(point); };
    const auto refined = [&](int i) {
        double a = static_cast<double>(std::max(i - 1, 0)) / kSearchSamples;
        double b = static_cast<double>(std::min(i + 1, kSearchSamples)) / kSearchSamples;
        for (int step = 0; step < kSearchSteps && b - a > 0.0; ++step) {
            const double c = b - ratio * (b - a), d = a + ratio * (b - a);
            if (at(c) < at(d)) {
                b = d;
            } else {
                a = c;
            }
        }
        return 0.5 * (a + b);
    };
    // The loop's two ends are one point: nearest its start, the point may lie
    // just before its end.
    const double found = refined(best);
    if (best != 0) return found;
    const double other = refined(kSearchSamples);
    return at(other) < at(found) ? other : found;
}

std::expected<std::vector<FoundContact>, BooleanError> clip_branch(const Model& model, PairPolygonCache& polygons,
                                                                   const ContactKind& kind,
                                                                   const PendingCurve::Branch& pending,
                                                                   std::span<const Point> points, double snap_radius,
                                                                   const BooleanSettings& settings) {
    const FaceKey first = face_of(kind, ContactSlot::First);
    const FaceKey second = face_of(kind, ContactSlot::Second);
    if (!model.faces().contains(first) || !model.faces().contains(second)) fault("face should be in the model");
    const double delta = settings.intersection.parameter_tolerance;
    const double tol = settings.intersection.distance_tolerance;
    auto poly1 = face_polygon_cached(polygons, model, first, delta);
    if (!poly1) return std::unexpected(poly1.error());
    auto poly2 = face_polygon_cached(polygons, model, second, delta);
    if (!poly2) return std::unexpected(poly2.error());
    const Surface& s1 = model.faces().get(first)->surface;
    const Surface& s2 = model.faces().get(second)->surface;
    const IntersectionBranch& branch = pending.branch;
    auto pc1 = pcurve_near_domain(branch.pcurve1, s1, **poly1);
    if (!pc1) return std::unexpected(curve_failed(pc1.error()));
    auto pc2 = pcurve_near_domain(branch.pcurve2, s2, **poly2);
    if (!pc2) return std::unexpected(curve_failed(pc2.error()));

    std::vector<double> crossings;
    if (auto r = crossings_into(**poly1, *pc1, settings, crossings); !r) return std::unexpected(r.error());
    if (auto r = crossings_into(**poly2, *pc2, settings, crossings); !r) return std::unexpected(r.error());

    const Curve& curve = branch.curve.curve;
    const Interval& interval = branch.curve.interval;
    std::vector<CurveSnap> snaps;
    const bool closes = curve_at_fraction(curve, interval, 0.0) == curve_at_fraction(curve, interval, 1.0);
    for (const Point& p : points) {
        double f = fraction_on_curve(curve, interval, p);
        double gap = curve_at_fraction(curve, interval, f).distance_to(p);
        // On a loop that closes on its start, a point a little before the end
        // is projected onto the start and no further: the crossing of an
        // edge there (where three operands meet) was missed, and the loop
        // was cut at its start instead, off the edge. The whole loop is
        // searched then.
        if (gap > snap_radius && closes && (f == 0.0 || f == 1.0)) {
            const double g = nearest_fraction_by_search(curve, interval, p);
            const double d = curve_at_fraction(curve, interval, g).distance_to(p);
            if (d < gap) {
                f = g;
                gap = d;
            }
        }
        if (gap > snap_radius) continue;
        const bool near_crossing = std::any_of(crossings.begin(), crossings.end(), [&](double s) {
            return curve_at_fraction(curve, interval, s).distance_to(p) <= snap_radius;
        });
        // A point contact on a face's boundary that the curve passes through
        // is where the curve meets that boundary, seen by the search or not:
        // a curve dipping under an edge by a few tolerances (a torus sunk
        // that little into a block, seen on the block's side) crosses it
        // twice closer together than the search resolves. The pieces are
        // told inside or out by their middles, as at any crossing.
        if (!near_crossing && !(gap <= tol)) continue;
        Vector2 offsets[2];
        const Surface* surfaces[2] = {&s1, &s2};
        const TrimmedCurve2* pcs[2] = {&*pc1, &*pc2};
        for (int i = 0; i < 2; ++i) {
            const Point2 q = pcs[i]->point_at_fraction(f);
            auto uv = surfaces[i]->parameters_of(p);
            if (uv) *uv = along_pole_line(*surfaces[i], *uv, q);
            offsets[i] = uv ? toward_period(*surfaces[i], *uv, q) - q : Vector2{0.0, 0.0};
        }
        const bool known = std::any_of(snaps.begin(), snaps.end(),
                                       [&](const CurveSnap& s) { return std::abs(s.fraction - f) <= 0x1p-52; });
        if (!known) snaps.push_back({offsets[0], offsets[1], f, p});
    }
    std::erase_if(crossings, [&](double s) {
        const Point c = curve_at_fraction(curve, interval, s);
        return std::any_of(snaps.begin(), snaps.end(),
                           [&](const CurveSnap& snap) { return c.distance_to(snap.point) <= snap_radius; });
    });
    std::vector<double> snap_fractions;
    for (const CurveSnap& s : snaps) snap_fractions.push_back(s.fraction);
    const auto fractions = fraction_list(crossings, snap_fractions, delta);
    // Each face's boxes stay where they are while another face's are read
    // (a map entry moved keeps its list's storage).
    const ClipFace faces[2] = {{&*pc1, poly1->get(), polygon_piece_boxes(polygons, first, *poly1),
                                polygon_inside_runs(polygons, first, *poly1)},
                               {&*pc2, poly2->get(), polygon_piece_boxes(polygons, second, *poly2),
                                polygon_inside_runs(polygons, second, *poly2)}};
    auto pieces = inside_pieces(fractions, faces, crossing_options(settings.intersection));
    if (!pieces) return std::unexpected(std::move(pieces.error()));
    std::vector<FoundContact> out;
    for (const Piece& piece : *pieces) {
        Curve piece_curve = curve;
        Interval piece_interval = sub_interval(interval, piece.a, piece.b);
        TrimmedCurve2 p1{pc1->curve, sub_interval(pc1->interval, piece.a, piece.b)};
        TrimmedCurve2 p2{pc2->curve, sub_interval(pc2->interval, piece.a, piece.b)};
        for (const bool at_start : {true, false}) {
            const double end_fraction = at_start ? piece.a : piece.b;
            const auto snap = std::find_if(snaps.begin(), snaps.end(), [&](const CurveSnap& s) {
                return std::abs(s.fraction - end_fraction) <= delta;
            });
            if (snap == snaps.end()) continue;
            // A fitted curve misses the point by up to its fit error, which
            // may be most of the distance tolerance; left so, the edge cut
            // along it would end that far off the vertex made at the point,
            // and a chain across a band between two loops could not join
            // them. Its end is put on the point however near. A line or a
            // circle is the intersection itself, and keeps its kind within
            // the tolerance.
            const Point end = piece_curve.point_at(at_start ? piece_interval.start : piece_interval.end);
            const double gap = end.distance_to(snap->point);
            if (gap > tol || (gap > 0.0 && piece_curve.is<NurbsCurve>())) {
                auto nurbs = piece_curve.to_nurbs_between(piece_interval.start, piece_interval.end);
                if (!nurbs) return std::unexpected(curve_failed(nurbs.error()));
                auto cps = nurbs->control_points;
                HomogeneousPoint& moved = at_start ? cps.front() : cps.back();
                moved = HomogeneousPoint::weighted(snap->point, moved.w);
                auto rebuilt = NurbsCurve::try_new(nurbs->degree, std::move(cps), nurbs->knots);
                if (!rebuilt) return std::unexpected(curve_failed(rebuilt.error()));
                piece_curve = std::move(*rebuilt);
                piece_interval = {0.0, 1.0};
            }
            auto s1p = shift_pcurve_end(p1, at_start, snap->offset1.x, snap->offset1.y);
            if (!s1p) return std::unexpected(curve_failed(s1p.error()));
            auto s2p = shift_pcurve_end(p2, at_start, snap->offset2.x, snap->offset2.y);
            if (!s2p) return std::unexpected(curve_failed(s2p.error()));
            p1 = std::move(*s1p);
            p2 = std::move(*s2p);
        }
        out.push_back(FoundContact::FaceCurve{Imprint{piece_curve, piece_interval, p1}, pending.flag, ContactSlot::First});
        out.push_back(
            FoundContact::FaceCurve{Imprint{piece_curve, piece_interval, p2}, pending.flag, ContactSlot::Second});
    }
    return out;
}

std::expected<std::vector<FoundContact>, BooleanError> clip_overlap(const Model& model, PairPolygonCache& polygons,
                                                                    const ContactKind& kind,
                                                                    const PendingCurve::Overlap& pending,
                                                                    std::span<const Point> points, double snap_radius,
                                                                    const BooleanSettings& settings) {
    const FaceKey face = face_of(kind, ContactSlot::Face);
    const double delta = settings.intersection.parameter_tolerance;
    auto polygon = face_polygon_cached(polygons, model, face, delta);
    if (!polygon) return std::unexpected(polygon.error());
    const Imprint& imprint = pending.imprint;
    std::vector<double> crossings;
    if (auto r = crossings_into(**polygon, imprint.pcurve, settings, crossings,
                                polygon_piece_boxes(polygons, face, *polygon));
        !r)
        return std::unexpected(r.error());

    std::vector<double> snaps;
    for (double s : crossings) {
        const Point c = curve_at_fraction(imprint.curve, imprint.interval, s);
        const auto p = std::find_if(points.begin(), points.end(),
                                    [&](const Point& q) { return c.distance_to(q) <= snap_radius; });
        if (p != points.end()) snaps.push_back(fraction_on_curve(imprint.curve, imprint.interval, *p));
    }
    std::erase_if(crossings, [&](double s) {
        const Point c = curve_at_fraction(imprint.curve, imprint.interval, s);
        return std::any_of(snaps.begin(), snaps.end(), [&](double f) {
            return c.distance_to(curve_at_fraction(imprint.curve, imprint.interval, f)) <= snap_radius;
        });
    });
    const auto fractions = fraction_list(crossings, snaps, delta);
    const ClipFace faces[1] = {{&imprint.pcurve, polygon->get(), polygon_piece_boxes(polygons, face, *polygon),
                                polygon_inside_runs(polygons, face, *polygon)}};
    auto pieces = inside_pieces(fractions, faces, crossing_options(settings.intersection));
    if (!pieces) return std::unexpected(std::move(pieces.error()));
    std::vector<FoundContact> out;
    for (const Piece& piece : *pieces) {
        Imprint part = imprint.sub_span(piece.a, piece.b);
        if (runs_along_boundary(model, polygons, face, *polygon, part, settings.intersection.distance_tolerance))
            continue;
        out.push_back(FoundContact::EdgePoint{part.curve.point_at(part.interval.start), ContactSlot::Edge});
        out.push_back(FoundContact::EdgePoint{part.curve.point_at(part.interval.end), ContactSlot::Edge});
        out.push_back(FoundContact::EdgeSpan{TrimmedCurve{part.curve, part.interval}, ContactSlot::Edge});
        out.push_back(FoundContact::FaceCurve{std::move(part), 0, ContactSlot::Face});
    }
    return out;
}

}  // namespace

double nearest_turn(const Curve& curve, double t, double middle) {
    if (!curve.is<Circle>() && !curve.is<Ellipse>()) return t;
    return t + kFullTurn * period_round((middle - t) / kFullTurn);
}

double fraction_on_curve(const Curve& curve, const Interval& interval, const Point& point) {
    const double t0 = interval.start, t1 = interval.end;
    const double t = nearest_turn(curve, curve.parameter_of(point), t0 + 0.5 * (t1 - t0));
    if (t1 == t0) return 0.0;
    const double f = (t - t0) / (t1 - t0);
    return std::isnan(f) ? 0.0 : std::clamp(f, 0.0, 1.0);
}

NurbsResult<TrimmedCurve2> pcurve_near_domain(const TrimmedCurve2& pcurve, const Surface& surface,
                                              const DomainPolygon& polygon) {
    const Point2 m = pcurve.point_at_fraction(0.5);
    Point2 c{0.0, 0.0};
    const Point2 lo = polygon.domain.min, hi = polygon.domain.max;
    if (std::isfinite(lo.x) && std::isfinite(lo.y) && std::isfinite(hi.x) && std::isfinite(hi.y) && lo.x <= hi.x &&
        lo.y <= hi.y) {
        c = {0.5 * (lo.x + hi.x), 0.5 * (lo.y + hi.y)};
    } else if (!polygon.polylines.empty() && !polygon.polylines.front().empty()) {
        const auto& line = polygon.polylines.front();
        Point2 a = line.front(), b = line.front();
        for (const Point2& p : line) {
            a = {std::min(a.x, p.x), std::min(a.y, p.y)};
            b = {std::max(b.x, p.x), std::max(b.y, p.y)};
        }
        c = {0.5 * (a.x + b.x), 0.5 * (a.y + b.y)};
    }
    const Periodicity periods = surface.periodicity();
    double du = 0.0, dv = 0.0;
    if (const auto p = periods.u_period(); p && *p > 0) du = *p * period_round((c.x - m.x) / *p);
    if (const auto p = periods.v_period(); p && *p > 0) dv = *p * period_round((c.y - m.y) / *p);
    if (!std::isfinite(du)) du = 0.0;
    if (!std::isfinite(dv)) dv = 0.0;
    if (du == 0.0 && dv == 0.0) return pcurve;
    return pcurve.translated({du, dv});
}

NurbsResult<TrimmedCurve2> shift_pcurve_end(const TrimmedCurve2& pcurve, bool at_start, double du, double dv) {
    if (du * du + dv * dv == 0.0) return pcurve;
    if (pcurve.curve.is<Circle2>() || pcurve.curve.is<Ellipse2>()) return pcurve;
    if (pcurve.curve.is<NurbsCurve2>()) {
        auto nurbs = pcurve.curve.to_nurbs_between(pcurve.interval.start, pcurve.interval.end);
        if (!nurbs) return std::unexpected(nurbs.error());
        auto cps = nurbs->control_points;
        HomogeneousPoint2& h = at_start ? cps.front() : cps.back();
        h = {(h.x / h.w + du) * h.w, (h.y / h.w + dv) * h.w, h.w};
        auto rebuilt = NurbsCurve2::try_new(nurbs->degree, std::move(cps), nurbs->knots);
        if (!rebuilt) return std::unexpected(rebuilt.error());
        return TrimmedCurve2::from_curve(std::move(*rebuilt));
    }
    Point2 p0 = pcurve.point_at_fraction(0.0), p1 = pcurve.point_at_fraction(1.0);
    if (at_start)
        p0 = p0 + Vector2{du, dv};
    else
        p1 = p1 + Vector2{du, dv};
    return uv_segment(p0, p1);
}

std::expected<std::vector<FoundContact>, BooleanError> clip_edges_against_faces(const Model& model,
                                                                                PairPolygonCache& polygons,
                                                                                const ContactKind& kind,
                                                                                const PendingCurve& curve,
                                                                                std::span<const Point> points,
                                                                                double snap_radius,
                                                                                const BooleanSettings& settings) {
    if (const auto* branch = curve.get_if<PendingCurve::Branch>())
        return clip_branch(model, polygons, kind, *branch, points, snap_radius, settings);
    return clip_overlap(model, polygons, kind, *curve.get_if<PendingCurve::Overlap>(), points, snap_radius, settings);
}

}  // namespace tolm
