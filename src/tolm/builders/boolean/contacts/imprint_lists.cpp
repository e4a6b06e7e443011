#include "tolm/builders/boolean/contacts/imprint_lists.h"

#include <algorithm>
#include <cmath>

#include "tolm/base/fault.h"
#include "tolm/builders/boolean/contacts/clipping.h"
#include "tolm/geometry/dim2/nurbs.h"
#include "tolm/geometry/dim3/nurbs/curve.h"
#include "tolm/model/model.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"

namespace tolm {

bool point_on_face_boundary(const Face& face, double u, double v, double tolerance) {
    for (const Edge& edge : face.edges()) {
        const auto pcurve = face.pcurve_at(edge.dart);
        if (pcurve && pcurve->contains_point({u, v}, tolerance)) return true;
    }
    return false;
}

NurbsResult<Imprint> polyline_imprint(std::span<const Point> points, std::span<const Point2> uv) {
    const std::size_t n = points.size();
    if (n == 0) return std::unexpected(NurbsError::EmptyControlPolygon{});
    std::vector<double> chords;
    double total = 0.0;
    for (std::size_t k = 0; k + 1 < n; ++k) {
        chords.push_back(points[k].distance_to(points[k + 1]));
        total += chords.back();
    }
    // Chord-length parameters need a length to divide by.
    if (n >= 2 && !(total > 0.0)) return std::unexpected(NurbsError::DegenerateInterval{0.0, total});
    std::vector<double> knots{0.0, 0.0};
    double run = 0.0;
    for (std::size_t k = 1; k + 1 < n; ++k) {
        run += chords[k - 1];
        knots.push_back(run / total);
    }
    knots.push_back(1.0);
    knots.push_back(1.0);
    std::vector<HomogeneousPoint> cps;
    for (const Point& p : points) cps.push_back(HomogeneousPoint::weighted(p, 1.0));
    std::vector<HomogeneousPoint2> cps2;
    for (const Point2& q : uv) cps2.push_back(HomogeneousPoint2::weighted(q, 1.0));
    auto vector = KnotVector::try_new(knots);
    if (!vector) return std::unexpected(vector.error());
    auto curve = NurbsCurve::try_new(1, std::move(cps), *vector);
    if (!curve) return std::unexpected(curve.error());
    auto pcurve = NurbsCurve2::try_new(1, std::move(cps2), std::move(*vector));
    if (!pcurve) return std::unexpected(pcurve.error());
    const Interval interval{knots[1], knots[knots.size() - 2]};
    return Imprint{std::move(*curve), {0.0, 1.0}, TrimmedCurve2{std::move(*pcurve), interval}};
}

namespace {

constexpr double kQuarters[5] = {0.0, 0.25, 0.5, 0.75, 1.0};

bool repeats(const Imprint& a, const Imprint& b, double tol) {
    bool same = true, opposite = true;
    for (int k = 0; k < 5; ++k) {
        const Point2 p = a.pcurve.point_at_fraction(kQuarters[k]);
        same = same && (p - b.pcurve.point_at_fraction(kQuarters[k])).length() <= tol;
        opposite = opposite && (p - b.pcurve.point_at_fraction(kQuarters[4 - k])).length() <= tol;
    }
    return same || opposite;
}

struct Segment {
    std::size_t start, end, imprint;
};

std::size_t vertex_of(std::vector<Point2>& vertices, Point2 p, double tol) {
    for (std::size_t k = 0; k < vertices.size(); ++k)
        if ((vertices[k] - p).length() <= tol) return k;
    vertices.push_back(p);
    return vertices.size() - 1;
}

std::expected<std::vector<Imprint>, BooleanError> join_line_chains(const Model& model, FaceKey key,
                                                                   const std::vector<Imprint>& kept, double tol) {
    if (!model.faces().contains(key)) fault("face should be in the model");
    const Face face{&model, key, false};
    std::vector<Point2> vertices;
    std::vector<Segment> segments;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const std::size_t a = vertex_of(vertices, kept[i].pcurve.point_at_fraction(0.0), tol);
        const std::size_t b = vertex_of(vertices, kept[i].pcurve.point_at_fraction(1.0), tol);
        segments.push_back({a, b, i});
    }
    std::vector<bool> visited(segments.size(), false);
    std::vector<Imprint> out;
    for (std::size_t d = 0; d < segments.size(); ++d) {
        if (visited[d]) continue;
        std::vector<std::size_t> component, stack{d};
        while (!stack.empty()) {
            const std::size_t top = stack.back();
            stack.pop_back();
            if (visited[top]) continue;
            visited[top] = true;
            component.push_back(top);
            std::vector<std::size_t> touching;
            for (std::size_t k = 0; k < segments.size(); ++k) {
                const Segment& s = segments[k];
                const Segment& t = segments[top];
                if (s.start == t.start || s.start == t.end || s.end == t.start || s.end == t.end)
                    touching.push_back(k);
            }
            stack.insert(stack.end(), touching.begin(), touching.end());
        }
        std::vector<std::pair<std::size_t, int>> degree;  // vertex, count
        auto bump = [&](std::size_t v) {
            auto it = std::find_if(degree.begin(), degree.end(), [v](const auto& e) { return e.first == v; });
            if (it == degree.end())
                degree.push_back({v, 1});
            else
                ++it->second;
        };
        for (std::size_t s : component) {
            bump(segments[s].start);
            bump(segments[s].end);
        }
        std::vector<std::size_t> ends;
        bool branching = false;
        for (const auto& [v, count] : degree) {
            if (count == 1) ends.push_back(v);
            if (count > 2) branching = true;
        }
        std::sort(ends.begin(), ends.end());
        const bool chain = ends.size() == 2 && !branching &&
                           point_on_face_boundary(face, vertices[ends[0]].x, vertices[ends[0]].y, tol) &&
                           point_on_face_boundary(face, vertices[ends[1]].x, vertices[ends[1]].y, tol);
        if (!chain) {
            for (std::size_t s : component) out.push_back(kept[segments[s].imprint].to_owned());
            continue;
        }
        std::vector<std::size_t> walk{ends[0]};
        std::vector<bool> walked(segments.size(), false);
        for (;;) {
            const std::size_t at = walk.back();
            std::optional<std::size_t> next;
            for (std::size_t s : component)
                if (!walked[s] && (segments[s].start == at || segments[s].end == at) && (!next || s < *next)) next = s;
            if (!next) break;
            walked[*next] = true;
            walk.push_back(segments[*next].start == at ? segments[*next].end : segments[*next].start);
        }
        if (walk.size() < 3) {
            out.push_back(kept[segments[component.front()].imprint].to_owned());
            continue;
        }
        std::vector<Point2> uv;
        std::vector<Point> points;
        for (std::size_t v : walk) {
            uv.push_back(vertices[v]);
            points.push_back(face.attr().surface.point_at(vertices[v].x, vertices[v].y));
        }
        auto joined = polyline_imprint(points, uv);
        if (!joined) return std::unexpected(BooleanError::ContactCurveFailed{joined.error()});
        out.push_back(std::move(*joined));
    }
    return out;
}

// The face's imprinting joins two imprint ends only within 1e-9 in (u, v).
constexpr double kJoinedEnds = 1e-9;
// Rounding parts two copies of one point by some 1e-12 of their size, far
// short of 1e-9 until the coordinates reach the thousands: below this linear
// tolerance (a model some ten units across) ends are left as found, and cost
// nothing.
constexpr double kMovedEndsAbove = 1e-8;

// Whether a move by d stays short of half of each period of the surface.
bool within_half_period(const Surface& surface, Vector2 d) {
    const Periodicity periodicity = surface.periodicity();
    const std::optional<double> u = periodicity.u_period(), v = periodicity.v_period();
    return (!u || std::abs(d.x) < *u / 2.0) && (!v || std::abs(d.y) < *v / 2.0);
}

// At a pole every u names the one point: an end there cannot be moved by its
// point in space without turning the curve round the pole.
bool has_singular_parameters(const Surface& surface) {
    return !surface.singular_parameters(true).empty() || !surface.singular_parameters(false).empty();
}

// The pcurves of the face's boundary edges, read once for all its ends.
std::vector<TrimmedCurve2> boundary_pcurves(const Face& face) {
    std::vector<TrimmedCurve2> pcurves;
    for (const Edge& edge : face.edges()) {
        if (auto pcurve = face.pcurve_at(edge.dart)) pcurves.push_back(*std::move(pcurve));
    }
    return pcurves;
}

// The imprint's end moved by d in (u, v), when that is more than 1e-9.
void move_end(Imprint& imprint, bool at_start, Vector2 d) {
    if (!(d.length() > kJoinedEnds)) return;
    // A circle or an ellipse keeps its ends: the shift returns it as it is.
    if (auto moved = shift_pcurve_end(imprint.pcurve, at_start, d.x, d.y)) imprint.pcurve = std::move(*moved);
}

// Each pair of faces finds where its section line ends on its own: where a
// tool edge pierces the face, the sections of the edge's two faces end at two
// copies of one point, and a section that leaves the face ends at a copy of a
// point of its boundary. Far from the origin the copies lie more than the
// 1e-9 apart within which the face's imprinting joins ends and finds the
// boundary, though far within the linear tolerance, and the imprints would
// neither meet nor reach the edge. So on a surface without poles an end within
// the linear tolerance of an earlier one (in space, and short of half a period
// in (u, v)) is moved onto it; and on a plane, whose (u, v) are lengths, an end
// that meets no other and lies off the boundary by more than 1e-9 but within
// the linear tolerance is moved onto the nearest corner or boundary pcurve.
// Ends within 1e-9 stay as found.
void meet_close_ends(const Face& face, std::vector<Imprint>& list, double linear) {
    if (!(linear > kMovedEndsAbove) || has_singular_parameters(face.attr().surface)) return;
    struct End {
        Point2 uv;
        Point point;
        bool met = false;
    };
    const Surface& surface = face.attr().surface;
    std::vector<End> ends;
    std::vector<std::size_t> end_of(2 * list.size());
    ends.reserve(2 * list.size());
    // A circle or an ellipse cannot move its ends: theirs are met first, so
    // that the ends of lines and splines move onto them.
    std::vector<std::size_t> order(list.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto fixed = [&](std::size_t i) {
        return list[i].pcurve.curve.is<Circle2>() || list[i].pcurve.curve.is<Ellipse2>();
    };
    std::stable_partition(order.begin(), order.end(), fixed);
    for (const std::size_t i : order) {
        for (const bool at_start : {true, false}) {
            const Point2 q = list[i].pcurve.point_at_fraction(at_start ? 0.0 : 1.0);
            const Point x = surface.point_at(q.x, q.y);
            const auto near = std::find_if(ends.begin(), ends.end(), [&](const End& e) {
                return e.point.distance_to(x) <= linear && within_half_period(surface, e.uv - q);
            });
            if (near == ends.end()) {
                end_of[2 * i + (at_start ? 0 : 1)] = ends.size();
                ends.push_back({q, x});
                continue;
            }
            near->met = true;
            end_of[2 * i + (at_start ? 0 : 1)] = static_cast<std::size_t>(near - ends.begin());
            move_end(list[i], at_start, near->uv - q);
        }
    }
    if (!surface.is<Plane>()) return;
    // A corner within reach takes the end first: the edges beside it would
    // each find the end too near their own ends to be split there.
    std::vector<std::optional<Point2>> landed(ends.size());
    std::optional<std::vector<TrimmedCurve2>> pcurves;
    for (std::size_t k = 0; k < ends.size(); ++k) {
        if (ends[k].met) continue;
        if (!pcurves) pcurves = boundary_pcurves(face);
        const Point2 q = ends[k].uv;
        double nearest = linear;
        for (const TrimmedCurve2& pcurve : *pcurves) {
            for (const double f : {0.0, 1.0}) {
                const Point2 corner = pcurve.point_at_fraction(f);
                if (const double d = corner.distance_to(q); d <= nearest) {
                    nearest = d;
                    landed[k] = corner;
                }
            }
        }
        if (landed[k] || std::any_of(pcurves->begin(), pcurves->end(), [&](const TrimmedCurve2& pcurve) {
                return pcurve.contains_point(q, kJoinedEnds);
            }))
            continue;
        nearest = linear;
        for (const TrimmedCurve2& pcurve : *pcurves) {
            if (!pcurve.contains_point(q, linear)) continue;
            const double lo = std::min(pcurve.interval.start, pcurve.interval.end);
            const double hi = std::max(pcurve.interval.start, pcurve.interval.end);
            const Point2 on = pcurve.curve.point_at(std::clamp(pcurve.parameter_of(q), lo, hi));
            if (const double d = on.distance_to(q); d <= nearest) {
                nearest = d;
                landed[k] = on;
            }
        }
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        for (const bool at_start : {true, false}) {
            const std::size_t k = end_of[2 * i + (at_start ? 0 : 1)];
            if (!landed[k]) continue;
            move_end(list[i], at_start, *landed[k] - list[i].pcurve.point_at_fraction(at_start ? 0.0 : 1.0));
        }
    }
}

}  // namespace

void land_ends_on_corners(const Face& face, std::span<Imprint> imprints, double linear) {
    if (!(linear > kMovedEndsAbove) || has_singular_parameters(face.attr().surface)) return;
    const Surface& surface = face.attr().surface;
    struct Corner {
        Point2 uv;
        Point point;
    };
    std::optional<std::vector<Corner>> corners;
    // The corners of the face's loops as its imprinting finds an end's vertex
    // among them: each vertex's point taken to (u, v). Far from the origin
    // that is a unit in the last place or two off the pcurves' own ends,
    // which at 1e7 is beyond the 1e-9 it finds corners within: an end on a
    // pcurve's end found no vertex there, and its chord was left unplaced.
    std::vector<Corner> vertex_corners;
    for (Imprint& imprint : imprints) {
        if (imprint.is_closed()) continue;
        for (const bool at_start : {true, false}) {
            if (!corners) {
                corners.emplace();
                for (const TrimmedCurve2& pcurve : boundary_pcurves(face)) {
                    for (const double f : {0.0, 1.0}) {
                        const Point2 c = pcurve.point_at_fraction(f);
                        corners->push_back({c, surface.point_at(c.x, c.y)});
                    }
                }
                if (auto listed = face_loop_corners(*face.model, face.key)) {
                    for (const SupportCorner& c : *listed)
                        if (!c.vertex.is_null()) vertex_corners.push_back({c.uv, surface.point_at(c.uv.x, c.uv.y)});
                }
            }
            const Point2 q = imprint.pcurve.point_at_fraction(at_start ? 0.0 : 1.0);
            const Point x = surface.point_at(q.x, q.y);
            const Corner* vertex = nullptr;
            double nearest_vertex = linear;
            for (const Corner& c : vertex_corners) {
                const double d = c.point.distance_to(x);
                if (d <= nearest_vertex && within_half_period(surface, c.uv - q)) {
                    nearest_vertex = d;
                    vertex = &c;
                }
            }
            if (vertex != nullptr) {
                if (vertex->uv.distance_to(q) > 0.0) move_end(imprint, at_start, vertex->uv - q);
                continue;
            }
            const Corner* nearest = nullptr;
            double best = linear;
            for (const Corner& c : *corners) {
                const double d = c.point.distance_to(x);
                if (d <= best && within_half_period(surface, c.uv - q)) {
                    best = d;
                    nearest = &c;
                }
            }
            if (nearest == nullptr) continue;
            // An end that finds a corner within 1e-9 already stays.
            if (std::any_of(corners->begin(), corners->end(),
                            [&](const Corner& c) { return c.uv.distance_to(q) <= kJoinedEnds; }))
                continue;
            move_end(imprint, at_start, nearest->uv - q);
        }
    }
}

std::expected<void, BooleanError> PairContacts::imprints_per_face(const Model& model, double tolerance, double linear) {
    FaceCurveMap& map = face_curves[0];
    auto keys = collect_key_set(map);
    std::sort(keys.begin(), keys.end(), PackedKeyOrder{});
    for (FaceKey key : keys) {
        std::vector<Imprint> list;
        if (auto node = map.extract(key)) list = std::move(node.mapped());
        std::vector<Imprint> kept;
        for (Imprint& b : list) {
            const bool dup = std::any_of(kept.begin(), kept.end(), [&](const Imprint& a) { return repeats(a, b, tolerance); });
            if (!dup) kept.push_back(std::move(b));
        }
        if (model.faces().contains(key)) meet_close_ends(Face{&model, key, false}, kept, linear);
        const bool all_lines = std::all_of(kept.begin(), kept.end(), [](const Imprint& i) { return i.curve.is<Line>(); });
        if (kept.size() < 2 || !all_lines) {
            map[key] = std::move(kept);
            continue;
        }
        auto joined = join_line_chains(model, key, kept, tolerance);
        if (!joined) return std::unexpected(joined.error());
        map[key] = std::move(*joined);
    }
    return {};
}

}  // namespace tolm
