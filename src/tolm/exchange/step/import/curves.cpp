/*
 * Reads one STEP curve instance into a kernel curve. read_curve walks through surface-curve
 * wrappers until it meets something else, then picks a reader by record count and keyword. A
 * simple instance keeps a name at attribute 0, so its cursors start at 1, while the B-spline
 * records of a complex instance carry no name and are read from 0. Both B-spline forms end in
 * build_bspline_curve, which checks the values and hands them to the kernel. The first failure is
 * returned at once, so the order of the checks decides which error is reported.
 */
#include "tolm/exchange/step/import/curves.h"

#include <absl/container/flat_hash_set.h>

#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "tolm/exchange/step/convert/nurbs.h"
#include "tolm/exchange/step/import/failures.h"
#include "tolm/exchange/step/import/points.h"
#include "tolm/text/number.h"

namespace tolm {
namespace {

using CurveResult = std::expected<Curve, StepError>;

using step_import::fail;
using step_import::location_of;
using step_import::no_name;

// The three keywords share one attribute layout, which lets surface_curve_target read them all.
bool is_surface_curve(std::string_view keyword) {
    return keyword_matches(keyword, "SURFACE_CURVE") || keyword_matches(keyword, "SEAM_CURVE") ||
           keyword_matches(keyword, "INTERSECTION_CURVE");
}

// The 3D curve a surface curve holds; its other attributes are checked for
// their kinds only.
SchemaResult<EntityId> surface_curve_target(const Part21Instance& instance, const Part21Record& record) {
    // The cursor starts past the name, so a record with no parameters is refused here as lacking
    // it.
    if (record.parameters.empty()) return std::unexpected(no_name(instance, record));
    AttributeCursor cursor(instance, record, 1);
    SchemaResult<EntityId> curve = cursor.next_reference();
    if (!curve) return std::unexpected(curve.error());
    if (auto pcurves = cursor.next_reference_list(); !pcurves) return std::unexpected(pcurves.error());
    if (auto representation = cursor.next_enumeration(); !representation) {
        return std::unexpected(representation.error());
    }
    return *curve;
}

// The result has a unit direction and a scale, the length that one unit of parameter covers. With
// a magnitude of 2 along a unit direction and a length_factor of 1000, m and the scale come to
// 2000, up to rounding.
CurveResult read_line(const UnitContext& context, const Part21Instance& instance, const Part21Record& record) {
    const EntityLocation here = location_of(instance);
    if (record.parameters.empty()) return fail(no_name(instance, record));
    AttributeCursor cursor(instance, record, 1);
    SchemaResult<EntityId> point_id = cursor.next_reference();
    if (!point_id) return fail(point_id.error());
    SchemaResult<EntityId> vector_id = cursor.next_reference();
    if (!vector_id) return fail(vector_id.error());

    // Both references of the line are read before either is followed, so a malformed LINE is
    // reported ahead of a bad point or vector.
    SchemaResult<Point> p = read_cartesian_point(context, here, *point_id);
    if (!p) return fail(p.error());
    SchemaResult<EntityRecord> vector = resolve_entity(context, here, *vector_id, "VECTOR");
    if (!vector) return fail(vector.error());
    AttributeCursor vector_cursor(*vector->instance, *vector->record, 1);
    SchemaResult<EntityId> orientation_id = vector_cursor.next_reference();
    if (!orientation_id) return fail(orientation_id.error());
    SchemaResult<double> magnitude = vector_cursor.next_real();
    if (!magnitude) return fail(magnitude.error());
    SchemaResult<Vector> d = read_direction(context, vector->location(), *orientation_id);
    if (!d) return fail(d.error());

    const double m = *magnitude * context.length_factor;
    // A finite magnitude can overflow once scaled, so the product is tested and the error placed
    // at the VECTOR, not at the line.
    if (SchemaResult<void> finite = check_finite_length(vector->location(), m); !finite) return fail(finite.error());
    if (m == 0.0) return fail(StepGeometryError::UnboundedLine{});
    // The parameter 1 reaches the vector's end as the file places it.
    const Point end = *p + *d * m;
    // Taken back from the rounded end point, not from d * m, so it shows what rounding has left of
    // the vector. With p at x = 1e17 and m = 1 along x, the end rounds to 1e17 and v is zero.
    const Vector v = end - *p;
    const double scale = v.length();
    // Although m is finite, adding it to a large origin may still overflow. This must come before
    // the division by scale.
    if (SchemaResult<void> finite = check_finite_length(here, scale); !finite) return fail(finite.error());
    // A vector lost beside a far origin leaves no direction to take.
    if (scale == 0.0) return fail(StepGeometryError::UnboundedLine{});
    return Curve(Line{Axis{*p, v / scale}, scale});
}

// The placement and the radii (scaled) of a CIRCLE or an ELLIPSE.
struct ConicAttributes {
    Frame frame;
    // Entry 1 stays zero for a circle, where read_curve uses entry 0 alone.
    std::array<double, 2> radii{};
};

// Reads `count` radii (one or two), kinds tested before the placement is read
// and the radii checked after it.
SchemaResult<ConicAttributes> conic_attributes(const UnitContext& context, const Part21Instance& instance,
                                               const Part21Record& record, std::size_t count) {
    if (record.parameters.empty()) return std::unexpected(no_name(instance, record));
    AttributeCursor cursor(instance, record, 1);
    SchemaResult<EntityId> position = cursor.next_reference();
    if (!position) return std::unexpected(position.error());
    ConicAttributes out;
    for (std::size_t i = 0; i < count; ++i) {
        SchemaResult<double> value = cursor.next_real();
        if (!value) return std::unexpected(value.error());
        out.radii[i] = *value * context.length_factor;
    }
    SchemaResult<Frame> frame = read_axis2_placement_3d(context, location_of(instance), *position);
    if (!frame) return std::unexpected(frame.error());
    out.frame = *frame;
    for (std::size_t i = 0; i < count; ++i) {
        // The scaled value is what must be positive and finite: 1e306 with a length_factor of 1000
        // overflows to infinity and is refused, though the file's own number is finite.
        if (SchemaResult<void> ok = check_radius(location_of(instance), out.radii[i]); !ok) {
            return std::unexpected(ok.error());
        }
    }
    return out;
}

struct BSplineCurveData {
    BSplineCurveAttributes attributes;
    BSplineCurveKnots knots;
    // No value means that each control point weighs 1. A list that is present but empty is still
    // held to the point count.
    std::optional<std::vector<double>> weights;
};

// Takes the data by value so that its lists can be moved on. Values that break the file's rules
// give errors located at the instance; what the kernel refuses becomes RefusedBSpline with the
// kernel's text.
CurveResult build_bspline_curve(const UnitContext& context, const Part21Instance& instance, BSplineCurveData data) {
    const EntityLocation here = location_of(instance);
    // Comes before the control points are read, so an excessive degree costs no point lookups.
    if (SchemaResult<void> ok = check_degree(here, data.attributes.degree); !ok) return fail(ok.error());
    SchemaResult<std::vector<Point>> points = read_control_points(context, here, data.attributes.control_points);
    if (!points) return fail(points.error());
    std::vector<double> weights;
    if (data.weights) {
        if (data.weights->size() != points->size()) {
            return fail(StepSchemaError::InvalidEntity{here, std::to_string(data.weights->size()) + " weights for " +
                                                                 std::to_string(points->size()) + " control points"});
        }
        for (const double w : *data.weights) {
            if (SchemaResult<void> ok = check_weight(here, w); !ok) return fail(ok.error());
        }
        weights = std::move(*data.weights);
    } else {
        // Unit weights keep the rational denominator at 1, so plain and rational curves can share
        // the steps below.
        weights.assign(points->size(), 1.0);
    }
    // Each knot is repeated by its multiplicity: knots 0, 1 with multiplicities 4, 4 become 0, 0,
    // 0, 0, 1, 1, 1, 1, which suits four control points of degree 3 (4 + 3 + 1 = 8). The point
    // count is needed here, so this has to precede the move of the points below.
    SchemaResult<std::vector<double>> knots =
        expand_knot_multiplicities(data.knots.multiplicities, data.knots.knots, points->size(), here);
    if (!knots) return fail(knots.error());
    const auto refused = [](const NurbsError& error) { return fail(StepGeometryError::RefusedBSpline{error.to_string()}); };
    // check_degree has only an upper limit, so zero gets this far and is turned away before the
    // curve is built.
    if (data.attributes.degree == 0) return refused(NurbsError::DegreeZero{});
    NurbsResult<std::vector<HomogeneousPoint>> homogeneous = weighted_control_points(std::move(*points), std::move(weights));
    if (!homogeneous) return refused(homogeneous.error());
    NurbsResult<KnotVector> vector = KnotVector::try_new(std::move(*knots));
    if (!vector) return refused(vector.error());
    NurbsResult<NurbsCurve> curve =
        NurbsCurve::try_new(static_cast<std::size_t>(data.attributes.degree), std::move(*homogeneous), std::move(*vector));
    if (!curve) return refused(curve.error());
    // A file may give end knots repeated fewer than degree + 1 times, such as a uniform vector.
    // Clamping rewrites knots and control points so that the curve begins and ends at its first
    // and last control points, without changing its shape over the domain.
    NurbsResult<NurbsCurve> clamped = curve->clamped();
    if (!clamped) return refused(clamped.error());
    return Curve(std::move(*clamped));
}

CurveResult read_simple_bspline_curve(const UnitContext& context, const Part21Instance& instance,
                                      const Part21Record& record) {
    if (record.parameters.empty()) return fail(no_name(instance, record));
    AttributeCursor cursor(instance, record, 1);
    SchemaResult<BSplineCurveAttributes> attributes = read_bspline_curve_attributes(cursor);
    if (!attributes) return fail(attributes.error());
    // Goes on with the same cursor where the curve attributes stopped, so these two reads cannot
    // change places.
    SchemaResult<BSplineCurveKnots> knots = read_bspline_curve_knots(cursor);
    if (!knots) return fail(knots.error());
    return build_bspline_curve(context, instance, {std::move(*attributes), std::move(*knots), std::nullopt});
}

// Gathers one curve from three records of the instance, found by keyword and so in whatever order
// they stand. Without the first two it is not taken for a B-spline, and the error lists the
// keywords it does have.
CurveResult read_complex_curve(const UnitContext& context, const Part21Instance& instance) {
    const Part21Record* curve = find_record(instance, "B_SPLINE_CURVE");
    const Part21Record* with_knots = find_record(instance, "B_SPLINE_CURVE_WITH_KNOTS");
    if (curve == nullptr || with_knots == nullptr) {
        return fail(StepGeometryError::UnmappedCurveEntity{location_of(instance), join_record_keywords(instance.records)});
    }
    AttributeCursor curve_cursor(instance, *curve, 0);
    SchemaResult<BSplineCurveAttributes> attributes = read_bspline_curve_attributes(curve_cursor);
    if (!attributes) return fail(attributes.error());
    AttributeCursor knot_cursor(instance, *with_knots, 0);
    SchemaResult<BSplineCurveKnots> knots = read_bspline_curve_knots(knot_cursor);
    if (!knots) return fail(knots.error());
    // Looked for last, so faults in the degree, points or knots are reported first. By now the
    // instance is known to be a B-spline, hence InvalidEntity and not UnmappedCurveEntity.
    const Part21Record* rational = find_record(instance, "RATIONAL_B_SPLINE_CURVE");
    if (rational == nullptr) {
        return fail(StepSchemaError::InvalidEntity{location_of(instance),
                                                   "a complex instance with no RATIONAL_B_SPLINE_CURVE record"});
    }
    AttributeCursor weight_cursor(instance, *rational, 0);
    SchemaResult<std::vector<double>> weights = weight_cursor.next_real_list();
    if (!weights) return fail(weights.error());
    return build_bspline_curve(context, instance, {std::move(*attributes), std::move(*knots), std::move(*weights)});
}

}  // namespace

SchemaResult<void> check_radius(EntityLocation location, double radius) {
    // NaN fails the comparison, but infinity passes it and needs the second test.
    if (radius > 0.0 && std::isfinite(radius)) return {};
    return std::unexpected(StepSchemaError::InvalidEntity{location, "a radius of " + text::plain(radius)});
}

SchemaResult<void> check_weight(EntityLocation location, double weight) {
    // Asking for a positive weight, not rejecting a negative or zero one, also turns NaN away,
    // since its comparisons are false.
    if (weight > 0.0) return {};
    return std::unexpected(StepSchemaError::InvalidEntity{location, "a weight of " + text::plain(weight)});
}

SchemaResult<void> check_degree(EntityLocation location, std::size_t degree) {
    // The limit is inclusive: 32 passes and 33 is refused.
    if (degree <= kMaxImportedDegree) return {};
    return std::unexpected(StepSchemaError::InvalidEntity{location, "a degree of " + std::to_string(degree)});
}

std::expected<Curve, StepError> read_curve(const UnitContext& context, EntityLocation referrer, EntityId id) {
    SchemaResult<const Part21Instance*> found = context.instance(id);
    // A failed lookup passes its own error on; a null pointer means that no instance has the id,
    // and the referrer is named for it.
    if (!found) return fail(found.error());
    if (*found == nullptr) return fail(StepSchemaError::UndefinedReference{referrer, id});
    // The surface curves met on the way to the 3D curve: a chain that comes
    // back to one of them would be followed for ever.
    absl::flat_hash_set<EntityId> wrappers;
    const Part21Instance* current = *found;
    for (;;) {
        const Part21Instance& instance = *current;
        // Tested first because the code below relies on exactly one record; an instance with none
        // also goes this way.
        if (instance.records.size() != 1) return read_complex_curve(context, instance);
        const Part21Record& record = instance.records.front();
        if (is_surface_curve(record.keyword)) {
            // For #10 holding #11 and #11 holding #10, both ids go in, then the second visit to
            // #10 finds its id present and ends the walk.
            if (!wrappers.insert(instance.id).second) {
                return fail(StepSchemaError::InvalidEntity{location_of(instance),
                                                           "a surface curve whose 3D curve leads back to itself"});
            }
            SchemaResult<EntityId> target = surface_curve_target(instance, record);
            if (!target) return fail(target.error());
            SchemaResult<const Part21Instance*> next = context.instance(*target);
            if (!next) return fail(next.error());
            // The wrapper just read made this reference, so it is named here and not the caller's
            // referrer.
            if (*next == nullptr) return fail(StepSchemaError::UndefinedReference{location_of(instance), *target});
            current = *next;
            continue;
        }
        if (keyword_matches(record.keyword, "LINE")) return read_line(context, instance, record);
        if (keyword_matches(record.keyword, "CIRCLE")) {
            auto conic = conic_attributes(context, instance, record, 1);
            if (!conic) return fail(conic.error());
            return Curve(Circle{conic->frame, conic->radii[0]});
        }
        if (keyword_matches(record.keyword, "ELLIPSE")) {
            auto conic = conic_attributes(context, instance, record, 2);
            if (!conic) return fail(conic.error());
            // The radii keep the file's order, and nothing here requires the first to be the
            // larger.
            return Curve(Ellipse{conic->frame, conic->radii[0], conic->radii[1]});
        }
        if (keyword_matches(record.keyword, "B_SPLINE_CURVE_WITH_KNOTS")) {
            return read_simple_bspline_curve(context, instance, record);
        }
        return fail(StepGeometryError::UnmappedCurveEntity{location_of(instance), record.keyword});
    }
}

}  // namespace tolm
