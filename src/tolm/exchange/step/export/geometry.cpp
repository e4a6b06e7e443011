/*
 * Turns the model's curves and support surfaces into STEP records and hands back the id of the
 * record that stands for the whole. Control starts in export_curve or export_surface, which
 * dispatch on the kind held in a variant; the helpers below them write the points, directions and
 * placements first, because a record can refer to another only through an id the builder has
 * already given. Analytic shapes go through add_shared, B-splines through add or add_complex. The
 * builder is the one piece of shared state, and a refusal travels back as the error of a
 * std::expected.
 */
#include "tolm/exchange/step/export/geometry.h"

#include <cmath>
#include <string>
#include <utility>

#include "tolm/exchange/step/export/parameters.h"

namespace tolm {
namespace {

using step_export::V;
using step_export::logical;
using step_export::reference;
using step_export::reference_list;

// Weights that differ from the first by no more than this are one weight: the
// B-spline is written without them.
constexpr double kWeightTolerance = 1e-9;
// Control points this close count as one when deciding whether a B-spline
// closes.
constexpr double kClosureTolerance = 1e-9;
// A cone whose folded half angle lies this close to 0 (a cylinder) or to π/2
// (a plane) is not a cone to a reader of the file.
constexpr double kConeAngleMargin = 1e-9;

V real_triple(double x, double y, double z) { return V::list(part21_values(V::real(x), V::real(y), V::real(z))); }

V integer_list(std::span<const std::int64_t> values) {
    std::vector<V> elements;
    elements.reserve(values.size());
    for (const std::int64_t v : values) elements.push_back(V::integer(v));
    return V::list(std::move(elements));
}

V real_list(std::span<const double> values) {
    std::vector<V> elements;
    elements.reserve(values.size());
    for (const double v : values) elements.push_back(V::real(v));
    return V::list(std::move(elements));
}

V count(std::size_t n) { return V::integer(static_cast<std::int64_t>(n)); }

// KEYWORD('', parameters...)
Part21Record named(const char* keyword, std::vector<V> parameters) {
    // The inserted empty string is the name attribute that STEP representation items inherit and
    // that comes before their own attributes, so callers pass just the parameters after it.
    parameters.insert(parameters.begin(), V::string(""));
    return Part21Record{keyword, std::move(parameters)};
}

// For the partial records of a complex instance, which carry no more than the attributes their own
// type declares. The name therefore must not be added here; representation_item_part supplies it
// once for the whole instance.
Part21Record bare(const char* keyword, std::vector<V> parameters = {}) {
    return Part21Record{keyword, std::move(parameters)};
}

// The two groups of a B-spline joined after '' into one simple record.
Part21Record joined(const char* keyword, std::vector<V> first, std::vector<V> second) {
    // The order matters: a simple record lists inherited attributes before its own, so the degree
    // and control points of the base entity come before the multiplicities and knots of the
    // subtype.
    for (V& v : second) first.push_back(std::move(v));
    return named(keyword, std::move(first));
}

// Compares with the first weight rather than with 1, since a common factor cancels once the points
// are projected: weights 2, 2, 2 need no rational form, while 1, 0.7071, 1 do. An empty span gives
// false without front() being reached.
bool weights_differ(std::span<const HomogeneousPoint> points) {
    for (const HomogeneousPoint& p : points) {
        if (std::fabs(p.w - points.front().w) > kWeightTolerance) return true;
    }
    return false;
}

bool close_together(const Point& a, const Point& b) { return a.distance_to(b) <= kClosureTolerance; }

// ---- curves

std::expected<EntityId, StepGeometryError> export_line(Part21Builder& builder, const Line& line) {
    const Vector d = line.axis.direction;
    // The points at parameters 0 and 1, formed the same way so that their
    // difference is exactly what the parameterisation spans.
    const Point p0 = line.axis.origin + d * (line.scale * 0.0);
    const Point p1 = line.axis.origin + d * line.scale;
    const Vector span = p1 - p0;
    // An exact test on the rounded points, not on the scale. With the origin at x = 1e17,
    // direction (1,0,0) and scale 1, doubles lie 16 apart there, so p1 rounds back to p0 and the
    // line is refused although its scale is not zero. Testing before the writes keeps a refused
    // line from leaving records.
    if (span.length_squared() == 0.0) return std::unexpected(StepGeometryError::UnboundedLine{});
    const EntityId point = write_cartesian_point(builder, p0);
    const EntityId direction = write_direction(builder, d);
    // A STEP line runs as point + t · magnitude · direction, so taking the span's length as
    // magnitude makes the file's parameter 1 land on p1. With the origin at zero, direction
    // (1,0,0) and scale 5, the magnitude is 5 and t = 1 gives (5,0,0).
    const EntityId vector =
        builder.add_shared(named("VECTOR", part21_values(reference(direction), V::real(span.length()))));
    return builder.add_shared(named("LINE", part21_values(reference(point), reference(vector))));
}

EntityId export_nurbs_curve(Part21Builder& builder, const NurbsCurve& curve) {
    const std::span<const HomogeneousPoint> control = curve.control_points;
    std::vector<EntityId> points;
    points.reserve(control.size());
    // The file keeps Cartesian points and weights apart, so the homogeneous points are divided out
    // here. The weights are collected later in the same order, because a reader pairs the two
    // lists by index.
    for (const HomogeneousPoint& p : control) points.push_back(write_cartesian_point(builder, p.projected()));
    const bool rational = weights_differ(control);
    // STEP lists distinct knots with their counts instead of repeating them: a clamped cubic with
    // knots 0,0,0,0,1,1,1,1 becomes multiplicities (4,4) and values (0,1).
    const KnotPair knots = knots_to_values_and_multiplicities(curve.knots.values());
    // The size test comes first for two reasons: front() and back() need a non-empty span, and a
    // lone point would be compared with itself and reported as closed.
    const bool closed = control.size() >= 2 && close_together(control.front().projected(), control.back().projected());

    if (!rational) {
        return builder.add(joined("B_SPLINE_CURVE_WITH_KNOTS", bspline_curve_part(points, curve.degree, closed),
                                  bspline_curve_knots_part(knots)));
    }
    std::vector<double> weights;
    weights.reserve(control.size());
    for (const HomogeneousPoint& p : control) weights.push_back(p.w);
    // A rational B-spline with knots has no single entity of its own, so it is written as a
    // complex instance of partial records. Part 21 wants these in alphabetical order of keyword,
    // with the underscore sorting after the letters, hence BOUNDED_CURVE before B_SPLINE_CURVE.
    // Keep any added record in its sorted place.
    std::vector<Part21Record> records;
    records.push_back(bare("BOUNDED_CURVE"));
    records.push_back(bare("B_SPLINE_CURVE", bspline_curve_part(points, curve.degree, closed)));
    records.push_back(bare("B_SPLINE_CURVE_WITH_KNOTS", bspline_curve_knots_part(knots)));
    records.push_back(bare("CURVE"));
    records.push_back(bare("GEOMETRIC_REPRESENTATION_ITEM"));
    records.push_back(bare("RATIONAL_B_SPLINE_CURVE", part21_values(real_list(weights))));
    records.push_back(representation_item_part());
    return builder.add_complex(std::move(records));
}

// ---- surfaces

// The frame and angle of the CONICAL_SURFACE that holds the cone's points, or
// the refusal carrying the angle as stored.
std::expected<std::pair<Frame, double>, StepGeometryError> conical_placement(const Cone& cone) {
    // Works in three steps: fold the angle into the quarter turn either side of zero, refuse what
    // is then no proper cone, and flip the axis if the angle is still negative. A half angle of
    // 2.5 has a negative cosine and folds to 2.5 − π ≈ −0.6416, so it is returned as 0.6416 about
    // the reversed axis; −2.5 folds to +0.6416 and keeps its frame.
    const StepGeometryError refused = StepGeometryError::UnrepresentableCone{cone.half_angle};
    double a = cone.half_angle;
    // An angle past a quarter turn opens the other nappe: the same point set
    // at the supplementary angle.
    if (std::cos(a) < 0.0) a = a > 0.0 ? a - kHalfTurn : a + kHalfTurn;
    // Must follow the fold, so that an angle close to π is caught as one close to 0. It also
    // rejects what a single fold does not bring into range: 6.0 has a positive cosine, is left
    // alone and exceeds π/2.
    if (std::fabs(a) <= kConeAngleMargin || std::fabs(a) >= kQuarterTurn - kConeAngleMargin) {
        return std::unexpected(refused);
    }
    if (a >= 0.0) return std::pair{cone.frame, a};
    // A negative angle is the positive one about the reversed axis. The frame
    // of a model read from a file is kept as written, so the rebuild is
    // checked rather than trusted.
    auto reversed = Frame::try_from_unit_xz(cone.frame.origin, UnitVector{cone.frame.x_dir},
                                            UnitVector{-cone.frame.z_dir});
    // Keeping x while negating z also flips the y a reader derives from the placement, so the
    // angle around the reversed cone runs the opposite way, though its zero direction stays put.
    if (!reversed) return std::unexpected(refused);
    return std::pair{*reversed, -a};
}

// Needs a net with at least one point, as front() is called without a check, and nu · nv points in
// all. With nu = 3 and nv = 2, the row for i = 1 takes points 1 and 4.
EntityId export_nurbs_surface(Part21Builder& builder, const NurbsSurface& surface) {
    const ControlNet& net = surface.control_points;
    // Rows run along v at a fixed u index, while the net stores rows of
    // constant v: point (i, j) is net.points[j·nu + i].
    std::vector<std::vector<EntityId>> rows(net.nu);
    for (std::size_t i = 0; i < net.nu; ++i) {
        rows[i].reserve(net.nv);
        for (std::size_t j = 0; j < net.nv; ++j) {
            rows[i].push_back(write_cartesian_point(builder, net.points[j * net.nu + i].projected()));
        }
    }
    const bool rational = weights_differ(net.points);
    const KnotPair u_knots = knots_to_values_and_multiplicities(surface.knots_u.values());
    const KnotPair v_knots = knots_to_values_and_multiplicities(surface.knots_v.values());
    const Point first = net.points.front().projected();
    const bool u_closed = net.nu >= 2 && close_together(first, net.points[net.nu - 1].projected());
    const bool v_closed = net.nv >= 2 && close_together(first, net.points[(net.nv - 1) * net.nu].projected());

    // These two builders read locals by reference and add nothing to the Part21Builder, the
    // control points having been written above. The order in which joined's arguments are
    // evaluated therefore has no effect on the file.
    auto surface_part = [&] {
        return bspline_surface_part(rows, surface.degree_u, surface.degree_v, u_closed, v_closed);
    };
    auto knots_part = [&] {
        return bspline_surface_knots_part(u_knots.multiplicities, v_knots.multiplicities, u_knots.values,
                                          v_knots.values);
    };
    if (!rational) return builder.add(joined("B_SPLINE_SURFACE_WITH_KNOTS", surface_part(), knots_part()));

    // Built with the same nesting as the control point rows, u outside and v inside; a transposed
    // grid would attach weights to the wrong points.
    std::vector<V> weight_rows;
    weight_rows.reserve(net.nu);
    for (std::size_t i = 0; i < net.nu; ++i) {
        std::vector<V> row;
        row.reserve(net.nv);
        for (std::size_t j = 0; j < net.nv; ++j) row.push_back(V::real(net.points[j * net.nu + i].w));
        weight_rows.push_back(V::list(std::move(row)));
    }
    // Alphabetical by keyword, as for the curve, which here puts SURFACE after
    // REPRESENTATION_ITEM.
    std::vector<Part21Record> records;
    records.push_back(bare("BOUNDED_SURFACE"));
    records.push_back(bare("B_SPLINE_SURFACE", surface_part()));
    records.push_back(bare("B_SPLINE_SURFACE_WITH_KNOTS", knots_part()));
    records.push_back(bare("GEOMETRIC_REPRESENTATION_ITEM"));
    records.push_back(bare("RATIONAL_B_SPLINE_SURFACE", part21_values(V::list(std::move(weight_rows)))));
    records.push_back(representation_item_part());
    records.push_back(bare("SURFACE"));
    return builder.add_complex(std::move(records));
}

// KEYWORD('',#placement,numbers...) over the frame's placement, shared.
template <typename... Numbers>
EntityId placed(Part21Builder& builder, const char* keyword, const Frame& frame, Numbers... numbers) {
    // The numbers follow the placement in argument order, so callers must pass them in the
    // entity's attribute order, such as major radius before minor. With no numbers the pack is
    // empty and the record holds just the placement, as a PLANE requires.
    const EntityId placement = write_frame_placement(builder, frame);
    return builder.add_shared(named(keyword, part21_values(reference(placement), V::real(numbers)...)));
}

}  // namespace

EntityId write_cartesian_point(Part21Builder& builder, const Point& point) {
    return builder.add_shared(named("CARTESIAN_POINT", part21_values(real_triple(point.x, point.y, point.z))));
}

EntityId write_direction(Part21Builder& builder, const Vector& direction) {
    return builder.add_shared(named("DIRECTION", part21_values(real_triple(direction.x, direction.y, direction.z))));
}

EntityId write_vertex_point(Part21Builder& builder, const Point& point) {
    const EntityId location = write_cartesian_point(builder, point);
    return builder.add(named("VERTEX_POINT", part21_values(reference(location))));
}

Part21Record write_axis2_placement_3d(EntityId location, std::optional<EntityId> axis,
                                      std::optional<EntityId> ref_direction) {
    auto optional = [](std::optional<EntityId> id) { return id ? reference(*id) : V::unset(); };
    return named("AXIS2_PLACEMENT_3D", part21_values(reference(location), optional(axis), optional(ref_direction)));
}

Part21Record write_edge_curve(EntityId start, EntityId end, EntityId curve, bool same_sense) {
    return named("EDGE_CURVE", part21_values(reference(start), reference(end), reference(curve), logical(same_sense)));
}

// Uses named rather than bare, which makes this the one partial record of a complex B-spline that
// carries the name.
Part21Record representation_item_part() { return named("REPRESENTATION_ITEM", {}); }

EntityId write_frame_placement(Part21Builder& builder, const Frame& frame) {
    const EntityId location = write_cartesian_point(builder, frame.origin);
    const EntityId axis = write_direction(builder, frame.z_dir);
    const EntityId ref_direction = write_direction(builder, frame.x_dir);
    return builder.add_shared(write_axis2_placement_3d(location, axis, ref_direction));
}

std::vector<Part21Value> bspline_curve_part(std::span<const EntityId> control_points, std::size_t degree,
                                            bool closed) {
    // UNSPECIFIED makes no claim that the curve is a special form such as a circular arc. The last
    // value is the self-intersection flag, written as a constant and not computed from the points.
    return part21_values(count(degree), reference_list(control_points), V::enumeration("UNSPECIFIED"),
                         logical(closed), logical(false));
}

std::vector<Part21Value> bspline_curve_knots_part(const KnotPair& knots) {
    return part21_values(integer_list(knots.multiplicities), real_list(knots.values), V::enumeration("UNSPECIFIED"));
}

std::vector<Part21Value> bspline_surface_part(std::span<const std::vector<EntityId>> rows, std::size_t degree_u,
                                              std::size_t degree_v, bool u_closed, bool v_closed) {
    std::vector<V> grid;
    grid.reserve(rows.size());
    for (const std::vector<EntityId>& row : rows) grid.push_back(reference_list(row));
    return part21_values(count(degree_u), count(degree_v), V::list(std::move(grid)), V::enumeration("UNSPECIFIED"),
                         logical(u_closed), logical(v_closed), logical(false));
}

std::vector<Part21Value> bspline_surface_knots_part(std::span<const std::int64_t> u_multiplicities,
                                                    std::span<const std::int64_t> v_multiplicities,
                                                    std::span<const double> u_values,
                                                    std::span<const double> v_values) {
    // Both multiplicity lists come before both knot lists, so the group cannot be made by
    // appending a u part and a v part.
    return part21_values(integer_list(u_multiplicities), integer_list(v_multiplicities), real_list(u_values),
                         real_list(v_values), V::enumeration("UNSPECIFIED"));
}

std::expected<EntityId, StepGeometryError> export_curve(Part21Builder& builder, const Curve& curve) {
    // One overload per alternative of the variant: a new curve kind does not compile until it is
    // handled here. std::visit also demands one return type, so kinds that cannot fail still
    // return an expected.
    struct Export {
        Part21Builder& builder;
        std::expected<EntityId, StepGeometryError> operator()(const Line& line) const {
            return export_line(builder, line);
        }
        std::expected<EntityId, StepGeometryError> operator()(const Circle& circle) const {
            return placed(builder, "CIRCLE", circle.plane, circle.radius);
        }
        std::expected<EntityId, StepGeometryError> operator()(const Ellipse& ellipse) const {
            return placed(builder, "ELLIPSE", ellipse.frame, ellipse.major_radius, ellipse.minor_radius);
        }
        std::expected<EntityId, StepGeometryError> operator()(const Helix&) const {
            return std::unexpected(StepGeometryError::UnsupportedCurveKind{"Helix"});
        }
        std::expected<EntityId, StepGeometryError> operator()(const NurbsCurve& nurbs) const {
            return export_nurbs_curve(builder, nurbs);
        }
    };
    return std::visit(Export{builder}, curve.kind);
}

std::expected<EntityId, StepError> export_surface(Part21Builder& builder, const Surface& surface) {
    struct Export {
        Part21Builder& builder;
        std::expected<EntityId, StepGeometryError> operator()(const Plane& plane) const {
            return placed(builder, "PLANE", plane.frame);
        }
        std::expected<EntityId, StepGeometryError> operator()(const Cylinder& cylinder) const {
            return placed(builder, "CYLINDRICAL_SURFACE", cylinder.frame, cylinder.radius);
        }
        std::expected<EntityId, StepGeometryError> operator()(const Sphere& sphere) const {
            return placed(builder, "SPHERICAL_SURFACE", sphere.frame, sphere.radius);
        }
        std::expected<EntityId, StepGeometryError> operator()(const Cone& cone) const {
            auto placement = conical_placement(cone);
            if (!placement) return std::unexpected(placement.error());
            // The reference radius is passed unchanged because it is measured at the frame's
            // origin, which neither the folding of the angle nor the reversal of the axis moves.
            return placed(builder, "CONICAL_SURFACE", placement->first, cone.reference_radius, placement->second);
        }
        std::expected<EntityId, StepGeometryError> operator()(const Torus& torus) const {
            return placed(builder, "TOROIDAL_SURFACE", torus.frame, torus.major_radius, torus.minor_radius);
        }
        std::expected<EntityId, StepGeometryError> operator()(const RuledSurface&) const {
            return std::unexpected(StepGeometryError::UnsupportedSurfaceKind{"Ruled"});
        }
        std::expected<EntityId, StepGeometryError> operator()(const SurfaceOfRevolution& revolution) const {
            // The profile goes first, so a refused one, such as a helix, returns before any axis
            // record is written.
            auto profile = export_curve(builder, revolution.curve);
            if (!profile) return profile;
            const EntityId location = write_cartesian_point(builder, revolution.axis.origin);
            const EntityId axis = write_direction(builder, revolution.axis.direction);
            const EntityId placement =
                builder.add_shared(named("AXIS1_PLACEMENT", part21_values(reference(location), reference(axis))));
            // The record names its profile by id, and a B-spline profile gets a new id on each
            // export, so two equal revolutions of such a profile still end up as separate
            // surfaces.
            return builder.add_shared(
                named("SURFACE_OF_REVOLUTION", part21_values(reference(*profile), reference(placement))));
        }
        std::expected<EntityId, StepGeometryError> operator()(const NurbsSurface& nurbs) const {
            return export_nurbs_surface(builder, nurbs);
        }
    };
    auto id = std::visit(Export{builder}, surface.kind);
    // The visitor speaks in geometry errors, as export_curve does, which lets a profile's refusal
    // pass through untouched; the widening to StepError happens once, here.
    if (!id) return std::unexpected(StepError(std::move(id.error())));
    return *id;
}

}  // namespace tolm
