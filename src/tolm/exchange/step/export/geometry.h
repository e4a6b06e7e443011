// The geometric records of an export: points, directions, placements, vertex
// points and edge curves, the curve of an edge (`export_curve`) and the support
// surface of a face (`export_surface`), with the parameter groups of the
// B-spline entities. Values are written as the model holds them (millimetres,
// radians). Instances are made through the Part21Builder (../builder.h); knot
// pairs come from ../convert/nurbs.h; the document frame is document.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "tolm/exchange/step/builder.h"
#include "tolm/exchange/step/convert/nurbs.h"
#include "tolm/exchange/step/file/errors.h"
#include "tolm/exchange/step/file/value.h"
#include "tolm/geometry/dim3/curve.h"
#include "tolm/geometry/dim3/frame.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/geometry/dim3/surface.h"

namespace tolm {

// ---- single records

// CARTESIAN_POINT('',(x,y,z)), shared.
EntityId write_cartesian_point(Part21Builder& builder, const Point& point);
// DIRECTION('',(x,y,z)) with the components as given (not normalised), shared.
EntityId write_direction(Part21Builder& builder, const Vector& direction);
// A new VERTEX_POINT('',#point) over the shared CARTESIAN_POINT: two vertices at
// one place stay two vertices.
EntityId write_vertex_point(Part21Builder& builder, const Point& point);

// AXIS2_PLACEMENT_3D('',#location,#axis,#ref_direction), $ for an absent id.
// Only the record: the caller decides whether it is shared.
Part21Record write_axis2_placement_3d(EntityId location, std::optional<EntityId> axis,
                                      std::optional<EntityId> ref_direction);
// EDGE_CURVE('',#start,#end,#curve,.T. or .F.); the caller adds it.
Part21Record write_edge_curve(EntityId start, EntityId end, EntityId curve, bool same_sense);
// REPRESENTATION_ITEM(''): the name of a complex B-spline instance.
Part21Record representation_item_part();

// The placement of a frame: its origin, z_dir as the axis, x_dir as the
// reference direction (y_dir is implied), the AXIS2_PLACEMENT_3D shared.
EntityId write_frame_placement(Part21Builder& builder, const Frame& frame);

// ---- B-spline parameter groups: parameter lists without a keyword, joined
// after '' into one simple record or used as records of a complex instance.

// degree, (#p1,...,#pn), .UNSPECIFIED., closed, .F.
std::vector<Part21Value> bspline_curve_part(std::span<const EntityId> control_points, std::size_t degree,
                                            bool closed);
// (multiplicities), (knot values), .UNSPECIFIED.
std::vector<Part21Value> bspline_curve_knots_part(const KnotPair& knots);
// u_degree, v_degree, ((#...),(#...),...) one list per row, .UNSPECIFIED.,
// u_closed, v_closed, .F.
std::vector<Part21Value> bspline_surface_part(std::span<const std::vector<EntityId>> rows, std::size_t degree_u,
                                              std::size_t degree_v, bool u_closed, bool v_closed);
// (u multiplicities), (v multiplicities), (u knots), (v knots), .UNSPECIFIED.
std::vector<Part21Value> bspline_surface_knots_part(std::span<const std::int64_t> u_multiplicities,
                                                    std::span<const std::int64_t> v_multiplicities,
                                                    std::span<const double> u_values,
                                                    std::span<const double> v_values);

// ---- curves and surfaces

// The record of a curve: lines, circles and ellipses shared with their points
// and placements, a B-spline always a new instance. A helix has no entity here,
// and a line whose points at 0 and 1 coincide has no extent to write. Records
// written before a refusal stay in the builder, which the caller drops.
std::expected<EntityId, StepGeometryError> export_curve(Part21Builder& builder, const Curve& curve);

// The record of a support surface as the model stores it; a cone is written on
// the nappe its angle lies on, a ruled surface is refused, and a surface of
// revolution passes on its profile's refusal. Every error is of the geometry
// family.
std::expected<EntityId, StepError> export_surface(Part21Builder& builder, const Surface& surface);

}  // namespace tolm
