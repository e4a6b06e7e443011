/*
 * Turns one STEP surface instance into a kernel surface, scaling lengths and angles by the factors
 * held in the UnitContext. read_surface looks the instance up and dispatches on its keyword: the
 * analytic kinds go through read_analytic, while both B-spline encodings are first brought to one
 * BSplineSurfaceData, which build_bspline_surface checks and builds. An instance that does not
 * have exactly one record is taken for a complex B-spline. Each reader returns at its first
 * failure, so the order of the checks decides which error is reported when an instance has several
 * faults.
 */
#include "tolm/exchange/step/import/surfaces.h"

#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "tolm/exchange/step/convert/nurbs.h"
#include "tolm/exchange/step/import/curves.h"
#include "tolm/exchange/step/import/failures.h"
#include "tolm/exchange/step/import/points.h"
#include "tolm/geometry/dim3/surface_analytic.h"
#include "tolm/geometry/dim3/surface_swept.h"

namespace tolm {
namespace {

using SurfaceResult = std::expected<Surface, StepError>;

// A cone whose half angle has a cosine this small is a plane or worse.
constexpr double kFlatConeCosine = 1e-9;

using step_import::fail;
using step_import::location_of;
using step_import::no_name;

// The placement's frame and the numbers (unscaled) of an analytic surface.
struct AnalyticAttributes {
    Frame frame;
    // In attribute order: a radius first, then a cone's half angle or a torus's second radius.
    // Slots past the count asked for stay 0.
    std::array<double, 2> numbers{};
};

// Reads `count` numbers (at most two), every kind tested before the placement
// is read.
SchemaResult<AnalyticAttributes> analytic_attributes(const UnitContext& context, const Part21Instance& instance,
                                                     const Part21Record& record, std::size_t count) {
    // The cursor starts at parameter 1, past the name, so the name has to be present but its kind
    // is not tested.
    if (record.parameters.empty()) return std::unexpected(no_name(instance, record));
    AttributeCursor cursor(instance, record, 1);
    SchemaResult<EntityId> position = cursor.next_reference();
    if (!position) return std::unexpected(position.error());
    AnalyticAttributes out;
    for (std::size_t i = 0; i < count; ++i) {
        SchemaResult<double> number = cursor.next_real();
        if (!number) return std::unexpected(number.error());
        out.numbers[i] = *number;
    }
    // The reference was taken first, as it stands first in the record, but is followed only here:
    // a malformed number is reported without spending any reads on the placement.
    SchemaResult<Frame> frame = read_axis2_placement_3d(context, location_of(instance), *position);
    if (!frame) return std::unexpected(frame.error());
    out.frame = *frame;
    return out;
}

// `count` has to fit the keyword, which the caller has already matched: 0 gives a plane whatever
// the keyword says, and a keyword that is not a cone, cylinder or sphere ends as a torus, which
// needs both radii. A torus read with a count of 1 would get a second radius of 0 that no check
// has seen.
SurfaceResult read_analytic(const UnitContext& context, const Part21Instance& instance, const Part21Record& record,
                            std::size_t count) {
    SchemaResult<AnalyticAttributes> attributes = analytic_attributes(context, instance, record, count);
    if (!attributes) return fail(attributes.error());
    const Frame& frame = attributes->frame;
    const std::array<double, 2>& numbers = attributes->numbers;
    if (count == 0) return Surface(Plane{frame});
    if (keyword_matches(record.keyword, "CONICAL_SURFACE")) {
        // With degrees as the file's unit, a half angle of 30 becomes about 0.5236 radians, whose
        // cosine 0.866 passes; 90 gives a cosine near 6e-17 and is refused.
        const double half_angle = numbers[1] * context.angle_factor;
        // Also refuses an angle that overflowed, whose cosine is NaN.
        if (!(std::abs(std::cos(half_angle)) > kFlatConeCosine)) {
            return fail(StepGeometryError::UnrepresentableCone{half_angle});
        }
        // A radius of 0 is legitimate here, the apex then lying at the placement, so the cone gets
        // the finiteness check and not check_radius, which the other kinds go through.
        const double radius = numbers[0] * context.length_factor;
        if (SchemaResult<void> finite = check_finite_length(location_of(instance), radius); !finite) {
            return fail(finite.error());
        }
        return Surface(Cone{frame, radius, half_angle});
    }
    // Radii scaled to millimetres, each positive and finite.
    std::array<double, 2> radii{};
    for (std::size_t i = 0; i < count; ++i) {
        // Scaling comes before the check because it can overflow: 1e306 is finite as written, but
        // in metres the factor 1000 makes it infinite.
        radii[i] = numbers[i] * context.length_factor;
        if (SchemaResult<void> ok = check_radius(location_of(instance), radii[i]); !ok) return fail(ok.error());
    }
    if (keyword_matches(record.keyword, "CYLINDRICAL_SURFACE")) return Surface(Cylinder{frame, radii[0]});
    if (keyword_matches(record.keyword, "SPHERICAL_SURFACE")) return Surface(Sphere{frame, radii[0]});
    return Surface(Torus{frame, radii[0], radii[1]});
}

// The form both encodings share once read. Nothing is resolved or scaled yet: control points are
// still entity ids, and knots stand beside their multiplicities.
struct BSplineSurfaceData {
    BSplineSurfaceAttributes attributes;
    BSplineSurfaceKnots knots;
    // Empty for the simple encoding, where each weight counts as 1. When present it is indexed
    // [i][j], as the control points are.
    std::optional<std::vector<std::vector<double>>> weights;
};

// Works from the grid's shape and the degrees to the points and weights, then the net, the two
// knot vectors and the surface. Faults in the file's own attributes stay schema errors, while
// whatever the NURBS types refuse is wrapped as RefusedBSpline with their text, so the two can be
// told apart in the report.
SurfaceResult build_bspline_surface(const UnitContext& context, const Part21Instance& instance,
                                    BSplineSurfaceData data) {
    const EntityLocation here = location_of(instance);
    const std::vector<std::vector<EntityId>>& grid = data.attributes.control_points;
    const auto ragged = [&] {
        return fail(StepSchemaError::InvalidEntity{here, "a control-point grid whose rows are not all the same length"});
    };
    // The empty test has to come first, since front() on a grid without rows is undefined. A grid
    // with no points is reported like a ragged one.
    if (grid.empty() || grid.front().empty()) return ragged();
    const std::size_t nu = grid.size();
    const std::size_t nv = grid.front().size();
    for (const std::vector<EntityId>& row : grid) {
        if (row.size() != nv) return ragged();
    }
    // Checked before any control point is looked up, and well before the casts to std::size_t
    // below.
    if (SchemaResult<void> ok = check_degree(here, data.attributes.degree_u); !ok) return fail(ok.error());
    if (SchemaResult<void> ok = check_degree(here, data.attributes.degree_v); !ok) return fail(ok.error());

    // Column by column, so that the point of row i and column j lands at
    // j·nu + i, the net's order.
    std::vector<Point> points;
    std::vector<double> weights;
    points.reserve(nu * nv);
    weights.reserve(nu * nv);
    // With nu = 2 and nv = 3 the points go in as [0][0], [1][0], [0][1], [1][1], [0][2], [1][2],
    // so grid[1][2] lands at 2·2 + 1 = 5. The weights are pushed in the same pass and so keep the
    // same order.
    for (std::size_t j = 0; j < nv; ++j) {
        for (std::size_t i = 0; i < nu; ++i) {
            SchemaResult<Point> point = read_control_point(context, here, grid[i][j]);
            if (!point) return fail(point.error());
            points.push_back(*point);
            if (data.weights) {
                const std::vector<std::vector<double>>& w = *data.weights;
                // The weight grid comes from a record of its own and its shape was not compared
                // with the net's, so each index is tested before use: a 3 by 3 net with three rows
                // of two weights is refused at i = 0, j = 2.
                if (i >= w.size() || j >= w[i].size()) return ragged();
                if (SchemaResult<void> ok = check_weight(here, w[i][j]); !ok) return fail(ok.error());
                weights.push_back(w[i][j]);
            } else {
                // Unit weights let the simple encoding share the weighted path below.
                weights.push_back(1.0);
            }
        }
    }
    const auto refused = [](const NurbsError& error) { return fail(StepGeometryError::RefusedBSpline{error.to_string()}); };
    if (data.attributes.degree_u == 0 || data.attributes.degree_v == 0) return refused(NurbsError::DegreeZero{});
    NurbsResult<ControlNet> net = weighted_control_grid(std::move(points), weights, nu, nv);
    if (!net) return refused(net.error());
    // Weighted coordinates can overflow (a weight of 1E300); the net's own
    // checks refuse what is not finite.
    net = ControlNet::try_new(std::move(net->points), nu, nv);
    if (!net) return refused(net.error());
    // Multiplicities 4, 4 on knots 0, 1 stand for 0 0 0 0 1 1 1 1, the eight knots that a cubic
    // with nu = 4 needs (nu + degree + 1). The u direction is finished before v is begun, so a
    // fault in u is the one reported.
    SchemaResult<std::vector<double>> knots_u =
        expand_knot_multiplicities(data.knots.u_multiplicities, data.knots.u_knots, nu, here);
    if (!knots_u) return fail(knots_u.error());
    NurbsResult<KnotVector> vector_u = KnotVector::try_new(std::move(*knots_u));
    if (!vector_u) return refused(vector_u.error());
    SchemaResult<std::vector<double>> knots_v =
        expand_knot_multiplicities(data.knots.v_multiplicities, data.knots.v_knots, nv, here);
    if (!knots_v) return fail(knots_v.error());
    NurbsResult<KnotVector> vector_v = KnotVector::try_new(std::move(*knots_v));
    if (!vector_v) return refused(vector_v.error());
    NurbsResult<NurbsSurface> surface =
        NurbsSurface::try_new(static_cast<std::size_t>(data.attributes.degree_u),
                              static_cast<std::size_t>(data.attributes.degree_v), std::move(*net), std::move(*vector_u),
                              std::move(*vector_v));
    if (!surface) return refused(surface.error());
    // A file may give knots that are not clamped. The clamped form repeats each end knot degree +
    // 1 times, which keeps the shape and puts the net's corner points on the surface.
    NurbsResult<NurbsSurface> clamped = surface->clamped();
    if (!clamped) return refused(clamped.error());
    return Surface(std::move(*clamped));
}

// One record holds all attributes, so a single cursor runs through both readers. The knots have to
// be read second, because they start where the base attributes end.
SurfaceResult read_simple_bspline(const UnitContext& context, const Part21Instance& instance,
                                  const Part21Record& record) {
    if (record.parameters.empty()) return fail(no_name(instance, record));
    AttributeCursor cursor(instance, record, 1);
    SchemaResult<BSplineSurfaceAttributes> attributes = read_bspline_surface_attributes(cursor);
    if (!attributes) return fail(attributes.error());
    SchemaResult<BSplineSurfaceKnots> knots = read_bspline_surface_knots(cursor);
    if (!knots) return fail(knots.error());
    return build_bspline_surface(context, instance, {std::move(*attributes), std::move(*knots), std::nullopt});
}

// Here each record lists only its own attributes and no name, so each gets a fresh cursor at
// parameter 0. Records are found by keyword, so their order in the instance does not matter.
SurfaceResult read_complex_surface(const UnitContext& context, const Part21Instance& instance) {
    const Part21Record* surface = find_record(instance, "B_SPLINE_SURFACE");
    const Part21Record* with_knots = find_record(instance, "B_SPLINE_SURFACE_WITH_KNOTS");
    // Both records are needed to build anything; without either one the instance is reported as
    // unmapped, under all its keywords joined.
    if (surface == nullptr || with_knots == nullptr) {
        return fail(
            StepGeometryError::UnmappedSurfaceEntity{location_of(instance), join_record_keywords(instance.records)});
    }
    AttributeCursor surface_cursor(instance, *surface, 0);
    SchemaResult<BSplineSurfaceAttributes> attributes = read_bspline_surface_attributes(surface_cursor);
    if (!attributes) return fail(attributes.error());
    AttributeCursor knot_cursor(instance, *with_knots, 0);
    SchemaResult<BSplineSurfaceKnots> knots = read_bspline_surface_knots(knot_cursor);
    if (!knots) return fail(knots.error());
    // Weights are mandatory in this encoding: a missing record is an error and is not read as unit
    // weights.
    const Part21Record* rational = find_record(instance, "RATIONAL_B_SPLINE_SURFACE");
    if (rational == nullptr) {
        return fail(StepSchemaError::InvalidEntity{location_of(instance),
                                                   "a complex instance with no RATIONAL_B_SPLINE_SURFACE record"});
    }
    AttributeCursor weight_cursor(instance, *rational, 0);
    SchemaResult<std::vector<std::vector<double>>> weights = weight_cursor.next_weight_grid();
    if (!weights) return fail(weights.error());
    return build_bspline_surface(context, instance, {std::move(*attributes), std::move(*knots), std::move(*weights)});
}

}  // namespace

// A torus that cannot be read comes back as a filled optional holding the error, so read_surface
// stops with that error and does not go on to the next kind. The record count is tested again
// because the header also offers this function to other callers.
std::optional<SurfaceResult> read_toroidal_surface(const UnitContext& context, const Part21Instance& instance) {
    if (instance.records.size() != 1 || !keyword_matches(instance.records.front().keyword, "TOROIDAL_SURFACE")) {
        return std::nullopt;
    }
    return read_analytic(context, instance, instance.records.front(), 2);
}

std::optional<SurfaceResult> read_surface_of_revolution(const UnitContext& context, const Part21Instance& instance) {
    if (instance.records.size() != 1 || !keyword_matches(instance.records.front().keyword, "SURFACE_OF_REVOLUTION")) {
        return std::nullopt;
    }
    const Part21Record& record = instance.records.front();
    const EntityLocation here = location_of(instance);
    if (record.parameters.empty()) return fail(no_name(instance, record));
    AttributeCursor cursor(instance, record, 1);
    // Both references are taken before either is followed, so an axis attribute of the wrong kind
    // is reported before the curve is read.
    SchemaResult<EntityId> curve_id = cursor.next_reference();
    if (!curve_id) return fail(curve_id.error());
    SchemaResult<EntityId> axis_id = cursor.next_reference();
    if (!axis_id) return fail(axis_id.error());
    std::expected<Curve, StepError> curve = read_curve(context, here, *curve_id);
    // read_curve already gives a StepError, which is passed on as it is; the schema errors around
    // it have to go through fail.
    if (!curve) return std::unexpected(std::move(curve.error()));
    SchemaResult<Axis> axis = read_axis1_placement(context, here, *axis_id);
    if (!axis) return fail(axis.error());
    return Surface(SurfaceOfRevolution{std::move(*curve), *axis});
}

std::expected<Surface, StepError> read_surface(const UnitContext& context, EntityLocation referrer, EntityId id) {
    SchemaResult<const Part21Instance*> found = context.instance(id);
    if (!found) return fail(found.error());
    // A look-up that failed brings its own error. An id that no instance defines has no line to
    // point at, so the error is placed at the referrer.
    if (*found == nullptr) return fail(StepSchemaError::UndefinedReference{referrer, id});
    const Part21Instance& instance = **found;
    // Has to precede front(), which needs at least one record.
    if (instance.records.size() != 1) return read_complex_surface(context, instance);
    const Part21Record& record = instance.records.front();
    if (keyword_matches(record.keyword, "PLANE")) return read_analytic(context, instance, record, 0);
    if (keyword_matches(record.keyword, "CYLINDRICAL_SURFACE") || keyword_matches(record.keyword, "SPHERICAL_SURFACE")) {
        return read_analytic(context, instance, record, 1);
    }
    if (keyword_matches(record.keyword, "CONICAL_SURFACE")) return read_analytic(context, instance, record, 2);
    if (auto torus = read_toroidal_surface(context, instance)) return std::move(*torus);
    if (auto revolution = read_surface_of_revolution(context, instance)) return std::move(*revolution);
    if (keyword_matches(record.keyword, "B_SPLINE_SURFACE_WITH_KNOTS")) return read_simple_bspline(context, instance, record);
    return fail(StepGeometryError::UnmappedSurfaceEntity{location_of(instance), record.keyword});
}

}  // namespace tolm
