// The face checks after a blend's surgery. Each loop of a face becomes a
// polyline of its pcurves in (u, v); an old face fails when its signed area
// collapsed or changed sign, any face when two of its segments cross. The
// segments are swept in order of their u extent, so a face costs about what
// its nearby pairs cost, not every pair.
//
// The tolerances below are fractions of the face's own size: (u, v) are
// measured in units of the face's extent, so a face is checked at any size
// as its unit-sized copy would be. (In absolute units, the chords of a
// fillet arc of radius 2e-4 are shorter than the √1e-9 within which
// segments touch.)
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "tolm/base/fault.h"
#include "tolm/builders/blend/checks.h"
#include "tolm/builders/blend/sections.h"
#include "tolm/model/model.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/loop.h"

namespace tolm {
namespace {

struct Segment {
    Point2 start;
    Point2 end;
    std::size_t loop = 0;
    std::size_t index = 0;   // within its loop
    std::size_t count = 0;   // segments of its loop
    bool closed = false;     // its loop closes
    // The box the crossing test can reach from this segment.
    double u_lo = 0, u_hi = 0, v_lo = 0, v_hi = 0;
};

double cross(Vector2 x, Vector2 y) { return x.x * y.y - x.y * y.x; }

bool consecutive(const Segment& a, const Segment& b) {
    if (a.loop != b.loop) return false;
    if (a.index + 1 == b.index || b.index + 1 == a.index) return true;
    return a.closed && a.count > 1 &&
           ((a.index == 0 && b.index + 1 == a.count) || (b.index == 0 && a.index + 1 == a.count));
}

// Segments touch within √1e-9 of their own length: two that meet beyond an
// end by less than that cross. (Within √1e-9 of the face instead, the
// chords of a small arc, and the sides next to it, would touch their
// neighbours but one.)
bool segments_cross(const Segment& first, const Segment& second) {
    constexpr double eps = kBlendTolerance;
    const Point2 a = first.start, c = second.start;
    const Vector2 d1 = first.end - a, d2 = second.end - c;
    const double l1 = d1.length(), l2 = d2.length();
    const double denominator = cross(d1, d2);
    if (std::abs(denominator) > 1e-9 * l1 * l2) {
        const double s = cross(c - a, d2) / denominator;
        const double t = cross(c - a, d1) / denominator;
        return -eps <= s && s <= 1 + eps && -eps <= t && t <= 1 + eps;
    }
    const double squared = d1.dot(d1);
    if (squared <= 1e-9) return false;
    // Apart by more than √1e-9 across the first one's line. (Scaling the
    // bound by max(|d1|, 1) instead would let parallel sides of a small face,
    // well apart, pass for one line.)
    if (std::abs(cross(d1, c - a)) > l1 * eps) return false;
    const double pc = (c - a).dot(d1) / squared, pd = (second.end - a).dot(d1) / squared;
    return std::max(pc, pd) >= -eps && std::min(pc, pd) <= 1 + eps;
}

// The margin around a segment within which the test can find a crossing:
// √1e-9 of its length, or of the face's unit when it is shorter.
void set_box(Segment& s) {
    const double margin = kBlendTolerance * std::max(1.0, (s.end - s.start).length());
    s.u_lo = std::min(s.start.x, s.end.x) - margin;
    s.u_hi = std::max(s.start.x, s.end.x) + margin;
    s.v_lo = std::min(s.start.y, s.end.y) - margin;
    s.v_hi = std::max(s.start.y, s.end.y) + margin;
}

struct Units {
    double u = 1.0;
    double v = 1.0;
};

// The unit of each parameter direction. (u, v) are first made lengths alike
// through the surface's speeds |∂S/∂u| and |∂S/∂v| (an angle on a cylinder
// becomes arc length), and both take the face's larger extent so measured:
// a face squashed thin stays thin, as it would be in space.
Units face_units(const std::vector<Point2>& points, const Surface& surface) {
    if (points.empty()) return {};
    double u_lo = points[0].x, u_hi = u_lo, v_lo = points[0].y, v_hi = v_lo;
    for (const Point2& p : points) {
        u_lo = std::min(u_lo, p.x);
        u_hi = std::max(u_hi, p.x);
        v_lo = std::min(v_lo, p.y);
        v_hi = std::max(v_hi, p.y);
    }
    // A box that is no box (a point not finite) leaves the plain units.
    if (!std::isfinite(u_hi - u_lo) || !std::isfinite(v_hi - v_lo)) return {};
    // The largest speeds over a few points of the box, so that a pole or a
    // seam at one of them does not zero a speed.
    double su = 0.0, sv = 0.0;
    for (const auto& [fu, fv] : {std::pair{0.5, 0.5}, {0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}}) {
        const SurfaceDerivatives d = surface.partial_derivatives(u_lo + fu * (u_hi - u_lo), v_lo + fv * (v_hi - v_lo));
        const double lu = d.du.length(), lv = d.dv.length();
        if (std::isfinite(lu)) su = std::max(su, lu);
        if (std::isfinite(lv)) sv = std::max(sv, lv);
    }
    if (!(su > 0.0) || !(sv > 0.0)) su = sv = 1.0;
    const double extent = std::max((u_hi - u_lo) * su, (v_hi - v_lo) * sv);
    if (!std::isfinite(extent) || !(extent > 0.0)) return {};
    return Units{extent / su, extent / sv};
}

std::vector<Segment> face_segments(const Model& model, FaceKey key, const FaceAttr& record) {
    std::vector<Segment> segments;
    std::vector<std::vector<Point2>> polylines;
    std::size_t loop_number = 0;
    for (const BoundaryCycle& loop : Face{&model, key, false}.loops()) {
        std::vector<Point2> points;
        const TrimmedCurve2* last = nullptr;
        for (Dart d : loop.darts) {
            const auto it = record.pcurves.find(d);
            last = nullptr;
            if (it == record.pcurves.end()) continue;
            last = &it->second;
            const std::size_t steps = it->second.curve.is<Line2>() ? 1 : 16;
            for (std::size_t k = 0; k < steps; ++k) {
                points.push_back(it->second.point_at_fraction(static_cast<double>(k) / static_cast<double>(steps)));
            }
        }
        const bool closed = !loop.role.is(LoopDefinition::Role::Wrapping);
        if (!closed && last != nullptr) points.push_back(last->point_at_fraction(1.0));
        const std::size_t n = points.size();
        const std::size_t count = closed ? n : (n == 0 ? 0 : n - 1);
        for (std::size_t k = 0; k < count; ++k) {
            segments.push_back(Segment{points[k], points[(k + 1) % n], loop_number, k, count, closed});
        }
        polylines.push_back(std::move(points));
        ++loop_number;
    }
    std::vector<Point2> all;
    for (const auto& points : polylines) all.insert(all.end(), points.begin(), points.end());
    const Units units = face_units(all, record.surface);
    for (Segment& s : segments) {
        s.start = Point2{s.start.x / units.u, s.start.y / units.v};
        s.end = Point2{s.end.x / units.u, s.end.y / units.v};
        set_box(s);
    }
    return segments;
}

bool boundaries_cross(std::vector<Segment> segments) {
    // Keep the list order for the pair's roles: the earlier segment is first.
    std::vector<std::size_t> order(segments.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return segments[a].u_lo < segments[b].u_lo; });
    for (std::size_t x = 0; x < order.size(); ++x) {
        const Segment& a = segments[order[x]];
        for (std::size_t y = x + 1; y < order.size(); ++y) {
            const Segment& b = segments[order[y]];
            if (b.u_lo > a.u_hi) break;
            if (b.v_lo > a.v_hi || a.v_lo > b.v_hi || consecutive(a, b)) continue;
            const bool a_first = order[x] < order[y];
            if (a_first ? segments_cross(a, b) : segments_cross(b, a)) return true;
        }
    }
    return false;
}

bool face_fails(const Model& model, FaceKey key, const FaceAreas& areas_before) {
    const FaceAttr* record = model.faces().get(key);
    if (record == nullptr) fault("face key should be in map");
    if (const auto before = areas_before.find(key); before != areas_before.end()) {
        if (const std::optional<double> area = Face{&model, key, false}.realized_domain_area()) {
            // Collapsed: down to 1e-9 of its area before, at any size. (Its
            // own extent is no measure here: a face squashed flat has none.)
            if (std::abs(*area) <= 1e-9 * std::abs(before->second)) return true;
            if (std::isnan(*area) || std::isnan(before->second) ||
                std::signbit(*area) != std::signbit(before->second)) {
                return true;
            }
        }
    }
    return boundaries_cross(face_segments(model, key, *record));
}

}  // namespace

BlendResult<void> check_blended_faces(const Model& model, const SurgeryOutcome& outcome,
                                      const FaceAreas& areas_before) {
    for (const auto* keys : {&outcome.changed_faces, &outcome.new_faces}) {
        for (FaceKey key : *keys) {
            if (face_fails(model, key, areas_before)) {
                return std::unexpected(BlendError(BlendError::FaceBoundariesCross{key}));
            }
        }
    }
    return {};
}

}  // namespace tolm
