#include "tolm/exchange/step/import/points.h"

#include <array>
#include <cmath>
#include <optional>

namespace tolm {
namespace {

// Below this squared length the reference direction lies along the axis.
constexpr double kZeroDirectionSquared = 1e-18;
// The length of z × x and |z · x| of a frame's directions: the checks of
// Frame::try_from_xz.
constexpr double kFrameTolerance = 1e-9;

SchemaResult<std::array<double, 3>> coordinates(const EntityRecord& entity) {
    AttributeCursor cursor(*entity.instance, *entity.record, 1);
    return cursor.next_coordinates();
}

// Attribute `index` is a reference, $, * or missing; anything else is refused.
SchemaResult<std::optional<EntityId>> optional_reference_at(const EntityRecord& entity, std::size_t index) {
    AttributeCursor cursor(*entity.instance, *entity.record, index);
    return cursor.next_optional_reference();
}

SchemaResult<EntityId> reference_at(const EntityRecord& entity, std::size_t index) {
    AttributeCursor cursor(*entity.instance, *entity.record, index);
    return cursor.next_reference();
}

// z × e for the coordinate axis e along which z is smallest.
Vector default_reference_direction(const Vector& z) {
    const double ax = std::abs(z.x), ay = std::abs(z.y), az = std::abs(z.z);
    Vector e{0.0, 1.0, 0.0};
    if (ax <= ay && ax <= az) {
        e = Vector{1.0, 0.0, 0.0};
    } else if (az < ay) {
        e = Vector{0.0, 0.0, 1.0};
    }
    return unit_vector(z.cross(e));
}

}  // namespace

SchemaResult<EntityRecord> resolve_entity(const UnitContext& context, EntityLocation referrer, EntityId id,
                                          std::string_view name) {
    SchemaResult<const Part21Instance*> instance = context.instance(id);
    if (!instance) return std::unexpected(instance.error());
    if (*instance == nullptr) return std::unexpected(StepSchemaError::UndefinedReference{referrer, id});
    const Part21Instance& found = **instance;
    const Part21Record* record = find_record(found, name);
    if (record == nullptr) {
        return std::unexpected(StepSchemaError::WrongEntityKind{
            EntityLocation{found.id, found.line}, std::string(name), join_record_keywords(found.records)});
    }
    if (record->parameters.empty()) {
        return std::unexpected(
            StepSchemaError::WrongAttributeKind{EntityLocation{found.id, found.line}, 0, "a name", record->keyword});
    }
    return EntityRecord{&found, record};
}

SchemaResult<Point> read_cartesian_point(const UnitContext& context, EntityLocation referrer, EntityId id) {
    SchemaResult<EntityRecord> entity = resolve_entity(context, referrer, id, "CARTESIAN_POINT");
    if (!entity) return std::unexpected(entity.error());
    SchemaResult<std::array<double, 3>> xyz = coordinates(*entity);
    if (!xyz) return std::unexpected(xyz.error());
    const double f = context.length_factor;
    const Point p{(*xyz)[0] * f, (*xyz)[1] * f, (*xyz)[2] * f};
    for (const double c : {p.x, p.y, p.z}) {
        if (SchemaResult<void> finite = check_finite_length(entity->location(), c); !finite) {
            return std::unexpected(finite.error());
        }
    }
    return p;
}

SchemaResult<Vector> read_direction(const UnitContext& context, EntityLocation referrer, EntityId id) {
    SchemaResult<EntityRecord> entity = resolve_entity(context, referrer, id, "DIRECTION");
    if (!entity) return std::unexpected(entity.error());
    SchemaResult<std::array<double, 3>> xyz = coordinates(*entity);
    if (!xyz) return std::unexpected(xyz.error());
    const Vector v{(*xyz)[0], (*xyz)[1], (*xyz)[2]};
    if (v.x == 0.0 && v.y == 0.0 && v.z == 0.0) {
        return std::unexpected(
            StepSchemaError::InvalidEntity{entity->location(), "a direction with no length has no orientation"});
    }
    // The plain division wherever the squared length is an ordinary number;
    // scaled first where it would overflow to zero components or underflow to
    // a zero length.
    return unit_vector(v);
}

SchemaResult<Frame> read_axis2_placement_3d(const UnitContext& context, EntityLocation referrer, EntityId id) {
    SchemaResult<EntityRecord> entity = resolve_entity(context, referrer, id, "AXIS2_PLACEMENT_3D");
    if (!entity) return std::unexpected(entity.error());
    const EntityLocation here = entity->location();
    SchemaResult<EntityId> location_id = reference_at(*entity, 1);
    if (!location_id) return std::unexpected(location_id.error());
    SchemaResult<std::optional<EntityId>> axis_id = optional_reference_at(*entity, 2);
    if (!axis_id) return std::unexpected(axis_id.error());
    SchemaResult<std::optional<EntityId>> ref_id = optional_reference_at(*entity, 3);
    if (!ref_id) return std::unexpected(ref_id.error());

    SchemaResult<Point> origin = read_cartesian_point(context, here, *location_id);
    if (!origin) return std::unexpected(origin.error());
    Vector z{0.0, 0.0, 1.0};
    if (*axis_id) {
        SchemaResult<Vector> axis = read_direction(context, here, **axis_id);
        if (!axis) return std::unexpected(axis.error());
        z = *axis;
    }
    std::optional<Vector> given_ref;
    if (*ref_id) {
        SchemaResult<Vector> ref = read_direction(context, here, **ref_id);
        if (!ref) return std::unexpected(ref.error());
        given_ref = *ref;
    }
    const Vector r = given_ref ? *given_ref : default_reference_direction(z);
    Vector x = r - z * (r.dot(z) / z.dot(z));
    if (x.dot(x) <= kZeroDirectionSquared) {
        return std::unexpected(StepSchemaError::InvalidFrame{here, FrameError::ZeroDirection});
    }
    x = unit_vector(x);
    Vector y = z.cross(x);
    if (y.length() <= kFrameTolerance) {
        return std::unexpected(StepSchemaError::InvalidFrame{here, FrameError::ParallelDirections});
    }
    if (std::abs(z.dot(x)) > kFrameTolerance) {
        return std::unexpected(StepSchemaError::InvalidFrame{here, FrameError::NotPerpendicular});
    }
    y = unit_vector(y);
    return Frame{*origin, x, y, z};
}

SchemaResult<Axis> read_axis1_placement(const UnitContext& context, EntityLocation referrer, EntityId id) {
    SchemaResult<EntityRecord> entity = resolve_entity(context, referrer, id, "AXIS1_PLACEMENT");
    if (!entity) return std::unexpected(entity.error());
    const EntityLocation here = entity->location();
    SchemaResult<EntityId> location_id = reference_at(*entity, 1);
    if (!location_id) return std::unexpected(location_id.error());
    SchemaResult<std::optional<EntityId>> axis_id = optional_reference_at(*entity, 2);
    if (!axis_id) return std::unexpected(axis_id.error());
    SchemaResult<Point> origin = read_cartesian_point(context, here, *location_id);
    if (!origin) return std::unexpected(origin.error());
    Vector direction{0.0, 0.0, 1.0};
    if (*axis_id) {
        SchemaResult<Vector> axis = read_direction(context, here, **axis_id);
        if (!axis) return std::unexpected(axis.error());
        direction = *axis;
    }
    return Axis{*origin, direction};
}

SchemaResult<Point> read_control_point(const UnitContext& context, EntityLocation referrer, EntityId id) {
    return read_cartesian_point(context, referrer, id);
}

SchemaResult<std::vector<Point>> read_control_points(const UnitContext& context, EntityLocation referrer,
                                                     std::span<const EntityId> ids) {
    std::vector<Point> points;
    points.reserve(ids.size());
    for (const EntityId id : ids) {
        SchemaResult<Point> point = read_control_point(context, referrer, id);
        if (!point) return std::unexpected(point.error());
        points.push_back(*point);
    }
    return points;
}

}  // namespace tolm
