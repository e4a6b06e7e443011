// AttributeCursor: the importer's one way of reading a record, attribute by
// attribute in schema order, each reader checking the kind, converting and
// moving on, or refusing with a schema error (errors.h) that names the
// instance, its line, the keyword, the position and what was expected. The
// B-spline attribute groups and the weighted control grid stand on it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tolm/exchange/step/file/errors.h"
#include "tolm/exchange/step/file/value.h"
#include "tolm/geometry/dim3/nurbs/surface.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/geometry/nurbs/error.h"

namespace tolm {

template <typename T>
using SchemaResult = std::expected<T, StepSchemaError>;

// A typed measure value: LENGTH_MEASURE(2.0) gives ("LENGTH_MEASURE", 2.0).
struct Measure {
    std::string keyword;
    double value = 0.0;
    friend bool operator==(const Measure&, const Measure&) = default;
};

// The two enumerations of SI_UNIT(.MILLI.,.METRE.); no prefix for $ or *.
struct SiUnitName {
    std::string name;
    std::optional<std::string> prefix;
    friend bool operator==(const SiUnitName&, const SiUnitName&) = default;
};

// Reads one record of one instance. A reader that refuses leaves the cursor
// past the refused attribute (at it when it was missing); the importer
// abandons a record at its first refusal.
class AttributeCursor {
public:
    // `record` is the instance's only record, or the record of the entity being
    // read in a complex instance; `position` is the first attribute to read.
    AttributeCursor(const Part21Instance& instance, const Part21Record& record, std::size_t position);

    std::size_t position() const { return position_; }
    const Part21Record& record() const { return *record_; }
    EntityLocation location() const { return {id_, line_}; }

    SchemaResult<std::string> next_string();
    SchemaResult<std::string> next_enumeration();
    // .T. or .F., either case.
    SchemaResult<bool> next_logical();
    // A typed value whose first parameter is a number (an integer converted).
    SchemaResult<Measure> next_measure();
    // An integer of 0 or more.
    SchemaResult<std::uint64_t> next_degree();
    SchemaResult<std::vector<EntityId>> next_reference_list();
    SchemaResult<std::vector<std::int64_t>> next_integer_list();
    // Reals and integers, the integers converted.
    SchemaResult<std::vector<double>> next_real_list();
    // A list of exactly three numbers.
    SchemaResult<std::array<double, 3>> next_coordinates();
    // The prefix at the cursor and the name after it; the cursor does not move.
    SchemaResult<SiUnitName> si_unit_prefix_and_name() const;
    // Skips the label, whatever it is.
    SchemaResult<void> next_name();
    // Skips a derived attribute, whatever it is.
    SchemaResult<void> next_derived();
    SchemaResult<double> next_real();
    SchemaResult<EntityId> next_reference();
    // A reference, or none for $, * or a missing trailing attribute.
    SchemaResult<std::optional<EntityId>> next_optional_reference();

    // A list of rows, each a list of references (control points).
    SchemaResult<std::vector<std::vector<EntityId>>> next_control_grid();
    // A list of rows, each a list of reals; integers are refused here.
    SchemaResult<std::vector<std::vector<double>>> next_weight_grid();

private:
    // The attribute at the cursor, the cursor moved past it; null when missing.
    const Part21Value* take();
    StepSchemaError wrong(std::size_t index, std::string_view expected) const;
    StepSchemaError invalid(std::string detail) const;

    const Part21Record* record_;
    EntityId id_;
    std::uint32_t line_;
    std::size_t position_;
};

struct BSplineCurveAttributes {
    std::vector<EntityId> control_points;
    std::uint64_t degree = 0;
    bool closed = false;
    friend bool operator==(const BSplineCurveAttributes&, const BSplineCurveAttributes&) = default;
};

struct BSplineCurveKnots {
    std::vector<std::int64_t> multiplicities;
    std::vector<double> knots;
    friend bool operator==(const BSplineCurveKnots&, const BSplineCurveKnots&) = default;
};

struct BSplineSurfaceAttributes {
    std::vector<std::vector<EntityId>> control_points;  // rows in the written order
    std::uint64_t degree_u = 0;
    std::uint64_t degree_v = 0;
    bool closed_u = false;
    bool closed_v = false;
    friend bool operator==(const BSplineSurfaceAttributes&, const BSplineSurfaceAttributes&) = default;
};

struct BSplineSurfaceKnots {
    std::vector<std::int64_t> u_multiplicities;
    std::vector<std::int64_t> v_multiplicities;
    std::vector<double> u_knots;
    std::vector<double> v_knots;
    friend bool operator==(const BSplineSurfaceKnots&, const BSplineSurfaceKnots&) = default;
};

// B_SPLINE_CURVE after its name: degree, control points, curve form, closed,
// self-intersect.
SchemaResult<BSplineCurveAttributes> read_bspline_curve_attributes(AttributeCursor& cursor);
// What B_SPLINE_CURVE_WITH_KNOTS adds: multiplicities, knots, knot spec.
SchemaResult<BSplineCurveKnots> read_bspline_curve_knots(AttributeCursor& cursor);
// B_SPLINE_SURFACE after its name: u and v degrees, control-point rows, surface
// form, u closed, v closed, self-intersect.
SchemaResult<BSplineSurfaceAttributes> read_bspline_surface_attributes(AttributeCursor& cursor);
// What B_SPLINE_SURFACE_WITH_KNOTS adds: u and v multiplicities, u and v
// knots, knot spec.
SchemaResult<BSplineSurfaceKnots> read_bspline_surface_knots(AttributeCursor& cursor);

// Points and their weights, position by position, as the homogeneous points of
// an nu × nv net: WeightCountMismatch when the counts differ,
// ControlNetDimensionMismatch when there are not nu·nv points. The caller lays
// the rows out in the net's order.
NurbsResult<ControlNet> weighted_control_grid(std::vector<Point> points, std::span<const double> weights,
                                              std::size_t nu, std::size_t nv);

}  // namespace tolm
