// The section of every selected edge: the cheapest exact construction that
// applies, in this order: crease (two planes, straight edge), revolved (a
// circle between faces turned about its axis), wall bevel (a chamfer between a
// plane and a ruled wall), swept (a NURBS surface fitted to exact sections).
#include <cmath>

#include "tolm/base/fault.h"
#include "tolm/builders/blend/sections.h"
#include "tolm/builders/blend/vector_checks.h"
#include "tolm/model/model.h"
#include "tolm/model/views/face.h"

namespace tolm {
namespace {

constexpr const char* kNotLocated = "it cannot be located on its faces";
constexpr const char* kNoTouch = "no blend touches both of its faces";

// For an edge whose two faces meet with no measurable bend, so that there is nothing to round or
// bevel.
std::unexpected<BlendError> not_crease(EdgeKey edge) {
    return std::unexpected(BlendError(BlendError::EdgeNotCrease{edge}));
}

// The fraction 0.25 of the interval [2, 6] gives the parameter 3. The fraction is not clamped, so
// callers keep it within [0, 1].
Point at_fraction(const TrimmedCurve& c, double f) {
    return c.curve.point_at(c.interval.start + f * (c.interval.end - c.interval.start));
}

// For directions that the caller has already made unit and perpendicular, where a failure is a
// fault in the program and not a refusal of the user's edge.
Frame frame_or_fault(std::expected<Frame, FrameError> frame) {
    if (!frame) fault(to_string(frame.error()));
    return *frame;
}

// A rail of a straight edge is parallel to it, so one contact point and the edge's direction fix
// it.
Curve rail_line(const Point& contact, const Vector& direction) { return Line{Axis{contact, direction}, 1.0}; }

// What every path reads of the edge and its two faces.
struct EdgeFaces {
    // The struct holds references and pointers to the model's records and to the edge; it serves
    // within one call and must not outlive them.
    const Model& model;
    const NetworkEdge& edge;
    std::array<const FaceAttr*, 2> records;
    // The factor 1 or -1 for each side turns the edge's direction to that of the face's loop, so
    // that the face normal crossed with it points from the edge into the face.
    std::array<double, 2> loop_signs;

    Face view(std::size_t side) const { return Face{&model, side == 0 ? edge.face0 : edge.face1, false}; }
    const Surface& surface(std::size_t side) const { return records[side]->surface; }
};

// The section of two planes is the same all along a straight edge, so it is solved once at p0 and
// carried along d. Both kinds start from the two directions across0 and across1 that lead from the
// edge into the faces.
BlendResult<EdgeSection> crease_section(const EdgeFaces& faces, std::uint64_t kind, double r) {
    const EdgeKey key = faces.edge.edge;
    const TrimmedCurve& c = faces.edge.curve;
    const Point p0 = at_fraction(c, 0.0), p1 = at_fraction(c, 1.0);
    const Vector d = (p1 - p0) / (p1 - p0).length();
    // A plane has one normal, so any parameters will do.
    const Vector n0 = faces.view(0).normal_at(0, 0), n1 = faces.view(1).normal_at(0, 0);
    // A plane whose normal runs along the edge does not hold it.
    const auto across0 = unit(n0.cross(d * faces.loop_signs[0]));
    const auto across1 = unit(n1.cross(d * faces.loop_signs[1]));
    if (!across0 || !across1) return edge_unsupported(key, kNotLocated);
    // The sign tells how the second face bends away from the first. On a box edge with n0 = z, n1
    // = x and across0 = -x the measure is -1, which is convex; in an inner corner it is positive.
    // Near 0 the planes are flush.
    const double c_measure = n1.dot(*across0);
    if (std::fabs(c_measure) <= kBlendTolerance) return not_crease(key);
    const bool convex = c_measure < 0.0;
    if (kind != kChamferKind) {
        // This is one plus the cosine between the normals. It divides below, and it reaches 0 when
        // the normals are opposite.
        const double q = n0.dot(n1) + 1.0;
        if (q <= kBlendTolerance) return edge_unsupported(key, "its faces fold back onto each other");
        // The centre lies behind both planes on a convex edge and in front of them on a concave
        // one, and s carries that choice through the formulas.
        const double s = convex ? 1.0 : -1.0;
        const double rs = s * r;
        const double alpha = rs / q;
        // Since (n0 + n1) · n0 equals q, this puts the centre exactly r from both planes. For a
        // right angle q is 1, the centre is p0 - (n0 + n1)r, and f0 comes out as p0 - n1·r, a
        // distance r in from the edge.
        const Point centre = p0 - (n0 + n1) * alpha;
        const Point f0 = centre + n0 * rs, f1 = centre + n1 * rs;
        // Planes that do not hold the edge exactly leave no cylinder square to it.
        auto frame = Frame::try_from_xz(centre, -(n0 + n1) * s, d);
        if (!frame) return edge_unsupported(key, kNotLocated);
        return EdgeSection{{rail_line(f0, d), rail_line(f1, d)},
                           SectionShape::CreaseRound{centre, d, r},
                           Cylinder{*frame, r},
                           convex};
    }
    // The chamfer distance is measured along each face from the edge, not across the bevel: at a
    // right angle a distance of 2 gives a bevel about 2.83 wide.
    const Point f0 = p0 + *across0 * r, f1 = p0 + *across1 * r;
    // Of unit length, so that a small distance does not fall below the
    // frame's own (absolute) length floor.
    const Vector across = f1 - f0;
    auto frame = Frame::try_from_xz(f0, d, d.cross(across / across.length()));
    if (!frame) return edge_unsupported(key, kNotLocated);
    return EdgeSection{{rail_line(f0, d), rail_line(f1, d)}, SectionShape::CreaseBevel{*frame}, Plane{*frame}, convex};
}

// The circle an edge runs along: its own for a Circle, else the circle through
// three of its points when nine samples lie on it.
struct EdgeCircle {
    Point centre;
    Vector axis;  // unit
    double radius;
};

// Finds the circle behind an edge stored as another kind of curve, or nothing if the edge is not
// circular within tolerance.
std::optional<EdgeCircle> circle_of(const TrimmedCurve& c) {
    if (const Circle* circle = c.curve.get_if<Circle>()) {
        return EdgeCircle{circle->plane.origin, circle->plane.z_dir, circle->radius};
    }
    // Thirds are used rather than the two ends and the middle, because on a closed curve the ends
    // coincide and would span no triangle.
    const Point p0 = at_fraction(c, 0.0), p1 = at_fraction(c, 1.0 / 3.0), p2 = at_fraction(c, 2.0 / 3.0);
    const Vector a = p1 - p0, b = p2 - p0;
    const Vector n = a.cross(b);
    const double n_length = n.length();
    // The cross product is compared with the product of the lengths, so the test is on the angle
    // and not on size. Points in a line, coinciding points and NaN all fail it.
    if (!(n_length > 1e-9 * a.length() * b.length())) return std::nullopt;
    const Vector axis = n / n_length;
    // The circumcentre of the triangle p0, p1, p2.
    const Vector to_centre = (b.cross(n) * a.length_squared() + n.cross(a) * b.length_squared()) /
                             (2.0 * n.length_squared());
    const Point centre = p0 + to_centre;
    const double radius = to_centre.length();
    // Within √1e-9 of the radius, as good at any size.
    const double tolerance = kBlendTolerance * radius;
    // Both tests are needed: the first keeps the point in the circle's plane, the second at its
    // radius. A curve that climbs along the axis could pass the second nearly everywhere near the
    // start.
    const auto on_circle = [&](const Point& p) {
        return std::fabs((p - centre).dot(axis)) <= tolerance &&
               std::fabs((p - centre).length() - radius) <= tolerance;
    };
    // Three points lie on some circle whatever the curve, so it is these samples that tell an arc
    // from another curve.
    for (int k = 0; k <= 7; ++k) {
        if (!on_circle(at_fraction(c, k / 8.0))) return std::nullopt;
    }
    if (!on_circle(at_fraction(c, 1.0))) return std::nullopt;
    if (!std::isfinite(radius) || !is_finite(centre.to_vector())) return std::nullopt;
    return EdgeCircle{centre, axis, radius};
}

// The direction must be of unit length, or the result is scaled by it. The point (3, 4, 7) is 5
// from the z axis through the origin.
double distance_from_line(const Point& p, const Point& origin, const Vector& unit_direction) {
    return (p - origin).cross(unit_direction).length();
}

// True when turning about the circle's axis carries the surface onto itself, which is what lets
// one section stand for the whole edge. The cross product ignores sense, so an axis pointing the
// opposite way still counts.
bool coaxial(const Surface& surface, const EdgeCircle& circle) {
    // Axes apart by √1e-9 of the circle's radius.
    const double tolerance = kBlendTolerance * circle.radius;
    const auto axis_close = [&](const Frame& frame) {
        const Vector z = frame.z_dir / frame.z_dir.length();
        return z.cross(circle.axis).length() <= kBlendTolerance &&
               distance_from_line(frame.origin, circle.centre, circle.axis) <= tolerance;
    };
    // A plane square to the axis qualifies wherever its origin lies, so no distance is tested.
    if (const Plane* plane = surface.get_if<Plane>()) {
        const Vector z = plane->frame.z_dir / plane->frame.z_dir.length();
        return z.cross(circle.axis).length() <= kBlendTolerance;
    }
    if (const Cylinder* cylinder = surface.get_if<Cylinder>()) return axis_close(cylinder->frame);
    if (const Cone* cone = surface.get_if<Cone>()) return axis_close(cone->frame);
    if (const Torus* torus = surface.get_if<Torus>()) return axis_close(torus->frame);
    // A sphere turns onto itself about any line through its centre, so its frame's directions do
    // not matter.
    if (const Sphere* sphere = surface.get_if<Sphere>()) {
        return distance_from_line(sphere->frame.origin, circle.centre, circle.axis) <= tolerance;
    }
    return false;
}

// Solves the section at the start of the edge and turns it about the axis. The caller must have
// found both surfaces coaxial with the circle, otherwise the contacts found there would not hold
// further along.
BlendResult<EdgeSection> revolved_section(const SectionContext& context, const EdgeCircle& circle, std::uint64_t kind,
                                          double r, bool convex) {
    const EdgeKey key = context.edge;
    const TrimmedCurve& c = *context.curve;
    const Point p = c.curve.point_at(c.interval.start);
    // Scaling by the interval makes the vector follow the edge's run from fraction 0 to 1.
    const Vector t = c.curve.derivative(c.interval.start, 1) * (c.interval.end - c.interval.start);
    const Vector radial = (p - circle.centre) - circle.axis * (p - circle.centre).dot(circle.axis);
    const auto x = unit(radial);
    if (!x) return edge_unsupported(key, kNotLocated);
    // The axis is taken anew from the radial direction and the tangent, so that the edge runs
    // counter-clockwise about it; circle.axis may point the other way.
    const auto a = unit(x->cross(t));
    if (!a) return edge_unsupported(key, kNotLocated);
    const Point& o = circle.centre;
    // From here on points are reduced to a height along the axis and a distance from it, which
    // describe the section fully.
    const auto height = [&](const Point& q) { return (q - o).dot(*a); };
    const auto radius = [&](const Point& q) { return ((q - o) - *a * height(q)).length(); };
    const auto ring_frame = [&](double h) { return frame_or_fault(Frame::try_from_xz(o + *a * h, *x, *a)); };

    if (kind != kChamferKind) {
        const auto ball = solve_round_section(context, 0.0, r, convex, nullptr);
        if (!ball) return no_fit_along_edge(key, kNoTouch);
        const double h = height(ball->centre);
        const double big_r = radius(ball->centre);
        // The tube's centre must lie further from the axis than the tube's radius, or the torus
        // would run into itself. A round of 2 whose centre is 1.5 from the axis is refused.
        if (big_r <= r * (1 + kBlendTolerance)) {
            return no_fit_along_edge(key, "the round is wider than the circle it runs round");
        }
        std::array<double, 2> heights{}, radii{}, angles{};
        for (std::size_t i = 0; i < 2; ++i) {
            heights[i] = height(ball->sides[i].point);
            radii[i] = radius(ball->sides[i].point);
            // The angle of each contact round the tube, where 0 points away from the axis. At the
            // rim of a cylinder of radius 10 with a round of 2 inside the rim, the centre is at
            // radius 8: the cap contact lies at π/2 and the wall contact at 0.
            angles[i] = std::atan2(heights[i] - h, radii[i] - big_r);
        }
        // Takes the shorter way round from the first contact to the second, with its sign. From
        // π/2 to 0 the difference is first brought to 3π/2 and then to -π/2.
        double d = std::fmod(angles[1] - angles[0], kFullTurn);
        if (d < 0.0) d += kFullTurn;
        if (d > kHalfTurn) d -= kFullTurn;
        return EdgeSection{{Circle{ring_frame(heights[0]), radii[0]}, Circle{ring_frame(heights[1]), radii[1]}},
                           SectionShape::Revolved{angles[0], angles[0] + d, 0, r},
                           Torus{ring_frame(h), big_r, r},
                           convex};
    }
    const auto frame = section_frame_at(context, 0.0);
    if (!frame) return no_fit_along_edge(key, kNoTouch);
    const auto c0 = solve_bevel_contact(context, *frame, 0, r, nullptr);
    if (!c0) return no_fit_along_edge(key, kNoTouch);
    const auto c1 = solve_bevel_contact(context, *frame, 1, r, nullptr);
    if (!c1) return no_fit_along_edge(key, kNoTouch);
    const double h0 = height(c0->point), h1 = height(c1->point);
    const double rho0 = radius(c0->point), rho1 = radius(c1->point);
    const double dh = h1 - h0, drho = rho1 - rho0;
    // Flat or straight within √1e-9 of the distance, at any size.
    if (std::fabs(dh) <= kBlendTolerance * r) {
        return edge_unsupported(key, "its chamfer is a flat ring square to its axis");
    }
    const Frame bevel_frame = ring_frame(h0);
    Surface surface;
    // The end of the bevel in the surface's own v, which starts at 0 on the first rail. It is a
    // height on the cylinder and may be negative.
    double v_end = dh;
    if (std::fabs(drho) <= kBlendTolerance * r) {
        surface = Cylinder{bevel_frame, rho0};
    } else {
        // On the cone v runs along the slope, so the height is divided by the cosine. With dh = -2
        // and drho = 2 the angle is -45° and v_end about -2.83.
        const double half = std::atan(drho / dh);
        surface = Cone{bevel_frame, rho0, half};
        v_end = dh / std::cos(half);
    }
    return EdgeSection{{Circle{ring_frame(h0), rho0}, Circle{ring_frame(h1), rho1}},
                       SectionShape::Revolved{0.0, v_end, 1, r},
                       std::move(surface),
                       convex};
}

// Builds both rails as shifted copies of the edge curve and spans a ruled surface between them, so
// no fitting is needed. One face must be a ruled surface and the other a plane, as
// plan_edge_sections ensures.
BlendResult<EdgeSection> wall_section(const EdgeFaces& faces, double r) {
    const EdgeKey key = faces.edge.edge;
    const TrimmedCurve& c = faces.edge.curve;
    const std::size_t wall = faces.surface(0).is<RuledSurface>() ? 0 : 1;
    const std::size_t plane = 1 - wall;
    const Surface wall_copy = faces.surface(wall).clone();
    // The pointer looks into wall_copy, which therefore has to live as long as ruled is used.
    const RuledSurface* ruled = wall_copy.get_if<RuledSurface>();
    if (ruled == nullptr) return edge_unsupported(key, "its wall is not a ruled surface");
    std::optional<double> first_v;
    // A constant v at five places shows that the edge follows the wall's base curve at one height.
    for (const double f : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        const auto uv = wall_copy.parameters_of(at_fraction(c, f));
        if (!uv) return edge_unsupported(key, "it cannot be located on its wall");
        if (!first_v) first_v = uv->y;
        if (!(std::fabs(uv->y - *first_v) <= kBlendTolerance)) {
            return edge_unsupported(key, "it is not a translate of its wall's base");
        }
    }
    const double tm = c.interval.start + 0.5 * (c.interval.end - c.interval.start);
    const Point pm = c.curve.point_at(tm);
    const auto t = unit(c.curve.derivative(tm, 1) * (c.interval.end - c.interval.start));
    if (!t) return edge_unsupported(key, kNotLocated);
    std::array<Vector, 2> normals, across;
    // The normals and the directions into each face are taken at the middle of the edge and stored
    // by side, not by role, so wall and plane serve as indices.
    for (std::size_t side = 0; side < 2; ++side) {
        const auto uv = faces.surface(side).parameters_of(pm);
        if (!uv) return edge_unsupported(key, kNotLocated);
        normals[side] = faces.view(side).normal_at(uv->x, uv->y);
        const auto a = unit(normals[side].cross(*t * faces.loop_signs[side]));
        if (!a) return edge_unsupported(key, kNotLocated);
        across[side] = *a;
    }
    const auto d = unit(ruled->direction);
    // The cosine between the rulings and the direction into the wall: near 1 or -1 the rulings are
    // square to the edge.
    const double c_measure = d ? d->dot(across[wall]) : std::nan("");
    // The comparison is written so that a NaN measure is refused too.
    if (!(std::fabs(c_measure) >= 1.0 - kBlendTolerance)) {
        return edge_unsupported(key, "its wall's rulings are not square to it");
    }
    // The plane side's offset follows the chord, which a closed edge lacks.
    const Vector chord = at_fraction(c, 1.0) - at_fraction(c, 0.0);
    if (chord.length_squared() <= 1e-18) return edge_unsupported(key, "it is closed");
    // One vector has to serve for the whole curve, so it is square to the chord within the plane.
    // The cross product may point off the face, and the comparison with the inward direction at
    // the middle turns it back.
    auto k = unit(chord.cross(normals[plane]));
    if (!k) return edge_unsupported(key, kNotLocated);
    if (k->dot(across[plane]) < 0.0) k = -*k;
    std::array<Vector, 2> offsets;
    // The ruling may run into the wall or out of it; the sign of the measure settles that. With a
    // measure of -1 and a distance of 2 the offset is -2d, which leads into the wall.
    offsets[wall] = *d * (std::copysign(1.0, c_measure) * r);
    offsets[plane] = *k * r;
    std::array<Curve, 2> rails{c.curve.transformed(Rigid::translation_by(offsets[0])),
                               c.curve.transformed(Rigid::translation_by(offsets[1]))};
    // The surface's direction is the difference of the two offsets, so the plane's rail shifted
    // once by it lands on the wall's rail.
    Surface surface = RuledSurface{rails[plane], offsets[wall] - offsets[plane]};
    const bool convex = normals[1].dot(across[0]) < 0.0;
    return EdgeSection{std::move(rails), SectionShape::WallBevel{offsets}, std::move(surface), convex};
}

// Gathers what the section solvers need, settles whether the edge is convex, and then tries the
// revolved form before the fitted one.
BlendResult<EdgeSection> general_section(const EdgeFaces& faces, std::uint64_t kind, double r) {
    const EdgeKey key = faces.edge.edge;
    const TrimmedCurve& c = faces.edge.curve;
    const Point pm = at_fraction(c, 0.5);
    SectionContext context{key, &c, {&faces.surface(0), &faces.surface(1)}, {1.0, 1.0}, faces.loop_signs};
    for (std::size_t side = 0; side < 2; ++side) {
        const auto uv = faces.surface(side).parameters_of(pm);
        if (!uv) return edge_unsupported(key, kNotLocated);
        // The face's normal is compared with that of its bare surface at the middle of the edge. A
        // negative product means the two are opposed, and the sign is kept for the solvers, which
        // are handed the surfaces alone.
        const double agreement =
            faces.view(side).normal_at(uv->x, uv->y).dot(faces.surface(side).normal_at(uv->x, uv->y));
        context.normal_signs[side] = agreement < 0.0 ? -1.0 : 1.0;
    }
    double previous = 0.0;
    bool convex = false;
    bool first = true;
    // Five sections inside the edge, away from its ends, must all bend, and bend the same way. The
    // measure is that of crease_section, and a sign change is refused because one section shape
    // cannot be both convex and concave.
    for (const double f : {0.1, 0.3, 0.5, 0.7, 0.9}) {
        const auto frame = section_frame_at(context, f);
        if (!frame) return edge_unsupported(key, kNotLocated);
        const double measure = frame->sides[1].normal.dot(frame->across[0]);
        if (std::fabs(measure) <= kBlendTolerance) return not_crease(key);
        if (!first && (measure < 0.0) != (previous < 0.0)) {
            return edge_unsupported(key, "it turns from convex to concave along its length");
        }
        previous = measure;
        first = false;
        convex = measure < 0.0;
    }
    if (const auto circle = circle_of(c)) {
        // A circular edge alone is not enough: if either face is not coaxial the section changes
        // along the edge, and the fitted form is used.
        if (coaxial(faces.surface(0), *circle) && coaxial(faces.surface(1), *circle)) {
            return revolved_section(context, *circle, kind, r, convex);
        }
    }
    auto swept = fit_swept_section(context, kind, r, convex);
    if (!swept) return std::unexpected(std::move(swept.error()));
    return EdgeSection{{std::move(swept->rails[0]), std::move(swept->rails[1])},
                       swept->shape,
                       std::move(swept->surface),
                       convex};
}

}  // namespace

BlendResult<EdgeSection> plan_edge_sections(const Model& model, const NetworkEdge& edge, std::uint64_t kind,
                                            double amount) {
    const FaceAttr* face0 = model.faces().get(edge.face0);
    const FaceAttr* face1 = model.faces().get(edge.face1);
    if (face0 == nullptr || face1 == nullptr) fault("face key should be in map");
    // One dart set per face for the whole call.
    const std::array<double, 2> loop_signs{loop_dart_set(model, edge.face0).contains(edge.dart0) ? 1.0 : -1.0,
                                           loop_dart_set(model, edge.face1).contains(edge.dart1) ? 1.0 : -1.0};
    const EdgeFaces faces{model, edge, {face0, face1}, loop_signs};
    const Surface& s0 = face0->surface;
    const Surface& s1 = face1->surface;
    // The wall bevel is tried for chamfers of NURBS edges; a round there, or an edge of another
    // curve kind, goes to the general path.
    const bool wall_condition = edge.curve.curve.is<NurbsCurve>() && kind == kChamferKind;
    if (s0.is<Plane>()) {
        if (s1.is<Plane>()) {
            // Two planes whose edge curve does not pass as straight still get a section, from the
            // general path.
            if (curve_is_straight(edge.curve)) return crease_section(faces, kind, amount);
            return general_section(faces, kind, amount);
        }
        if (s1.is<RuledSurface>() && wall_condition) return wall_section(faces, amount);
        return general_section(faces, kind, amount);
    }
    // The mirror of the case above, with the wall as the first face; wall_section works out by
    // itself which side is the wall.
    if (s0.is<RuledSurface>() && s1.is<Plane>() && wall_condition) return wall_section(faces, amount);
    return general_section(faces, kind, amount);
}

}  // namespace tolm
