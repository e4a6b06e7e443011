// The oriented box of a surface over a parameter rectangle: the extreme points
// of the round kinds at their ends and quarter turns, the directrix box swept
// along a ruled surface, and control-net boxes of NURBS forms.
#include <algorithm>
#include <cmath>
#include <type_traits>
#include <variant>
#include <vector>

#include "tolm/geometry/dim3/box.h"
#include "tolm/geometry/dim3/curve.h"
#include "tolm/geometry/dim3/surface.h"

namespace tolm {
namespace {

const BoundingBox kCannotBound = std::unexpected(CannotBound{});

bool finite_point(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The box of sampled surface points with the axes of the surface's frame. A
// sample that is not finite (a non-finite radius) or a frame whose axes are
// broken leaves nothing usable to bound.
BoundingBox fitted(const std::vector<Point>& points, const Frame& frame) {
    if (!std::ranges::all_of(points, finite_point)) return kCannotBound;
    auto box = OrientedBox::try_fit_in_frame(points, frame);
    if (!box) return kCannotBound;
    return std::optional<OrientedBox>(*box);
}

// U = Q(a, b) followed by a and b: where the circle coordinates along the
// frame's axes reach their extremes, and the ends.
std::vector<double> quarter_turns_and_ends(double a, double b) {
    std::vector<double> out = quarter_turn_angles(a, b);
    out.push_back(a);
    out.push_back(b);
    return out;
}

BoundingBox net_box(const NurbsResult<NurbsSurface>& nurbs) {
    if (!nurbs) return kCannotBound;
    return control_points_box(nurbs->control_points.points);
}

// The box of a ruled surface's directrix over [u0, u1].
BoundingBox directrix_box(const Curve& curve, double u0, double u1) {
    auto round = [&](const Frame& frame) {
        std::vector<Point> points;
        for (double t : arc_sample_angles(u0, u1)) points.push_back(curve.point_at(t));
        return fitted(points, frame);
    };
    if (const auto* c = curve.get_if<Circle>()) return round(c->plane);
    if (const auto* e = curve.get_if<Ellipse>()) return round(e->frame);
    if (const auto* h = curve.get_if<Helix>()) return round(h->frame);
    if (const auto* n = curve.get_if<NurbsCurve>()) return control_points_box(n->control_points);
    const Point ends[2] = {curve.point_at(u0), curve.point_at(u1)};
    return OrientedBox::from_points(ends);
}

BoundingBox ruled_box(const RuledSurface& s, double u0, double u1, double v0, double v1) {
    const BoundingBox directrix = directrix_box(s.curve, u0, u1);
    if (!directrix || !directrix->has_value()) return kCannotBound;
    const auto corners = OrientedBox::corners(*directrix);
    std::vector<Point> points;
    points.reserve(16);
    for (double v : {v0, v1})
        for (const Point& c : *corners) points.push_back(c + s.direction * v);
    auto box = OrientedBox::from_points(points);
    // Only a non-finite direction leaves the swept corners without a box.
    if (!box) return kCannotBound;
    return box;
}

}  // namespace

BoundingBox Surface::patch_box(double u0, double u1, double v0, double v1) const {
    const bool finite = std::isfinite(u0) && std::isfinite(u1) && std::isfinite(v0) && std::isfinite(v1);
    return std::visit(
        [&](const auto& s) -> BoundingBox {
            using K = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<K, SurfaceOfRevolution>) {
                return net_box(s.to_nurbs());
            } else if constexpr (std::is_same_v<K, NurbsSurface>) {
                return control_points_box(s.control_points.points);
            } else {
                if (!finite) return kCannotBound;
                if constexpr (requires { s.frame; }) {
                    // The per-kind forms build frames from this one with fatal
                    // checks; a broken frame has no box.
                    const Frame& f = s.frame;
                    if (!Frame::try_new(f.origin, f.x_dir, f.y_dir) || !Frame::try_from_xz(f.origin, f.x_dir, f.z_dir))
                        return kCannotBound;
                }
                if constexpr (std::is_same_v<K, Plane>) {
                    return fitted({s.point_at(u0, v0), s.point_at(u1, v0), s.point_at(u0, v1), s.point_at(u1, v1)},
                                  s.frame);
                } else if constexpr (std::is_same_v<K, Cylinder>) {
                    std::vector<double> us = {std::min(u0, u1), std::max(u0, u1)};
                    for (double q : quarter_turn_angles(u0, u1)) us.push_back(q);
                    std::vector<Point> points;
                    for (double v : {v0, v1})
                        for (double u : us) points.push_back(s.point_at(u, v));
                    return fitted(points, s.frame);
                } else if constexpr (std::is_same_v<K, Sphere>) {
                    const Frame& f = s.frame;
                    std::vector<Point> points;
                    for (double v : quarter_turns_and_ends(v0, v1))
                        for (double u : quarter_turns_and_ends(u0, u1)) {
                            const double cv = std::cos(v);
                            const Vector d = f.x_dir * (cv * std::cos(u)) + f.y_dir * (cv * std::sin(u)) +
                                             f.z_dir * std::sin(v);
                            points.push_back(f.origin + d * s.radius);
                        }
                    return fitted(points, f);
                } else if constexpr (std::is_same_v<K, Cone>) {
                    const Frame& f = s.frame;
                    std::vector<Point> points;
                    for (double v : {v0, v1})
                        for (double u : quarter_turns_and_ends(u0, u1))
                            points.push_back(f.origin +
                                             (f.x_dir * std::cos(u) + f.y_dir * std::sin(u)) *
                                                 (s.reference_radius + v * std::sin(s.half_angle)) +
                                             f.z_dir * (v * std::cos(s.half_angle)));
                    return fitted(points, f);
                } else if constexpr (std::is_same_v<K, Torus>) {
                    return net_box(s.patch_to_nurbs(u0, u1, v0, v1));
                } else {
                    return ruled_box(s, u0, u1, v0, v1);
                }
            }
        },
        kind);
}

}  // namespace tolm
