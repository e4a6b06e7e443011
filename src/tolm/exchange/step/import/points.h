// Readers of the small entities every imported curve and surface stands on:
// points (scaled to millimetres), directions (normalised), and the two axis
// placements, completed where their optional directions are left out. The
// curve and surface readers are curves.h and surfaces.h.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "tolm/exchange/step/import/units.h"
#include "tolm/geometry/dim3/frame.h"
#include "tolm/geometry/dim3/point.h"

namespace tolm {

// An instance found by reference and the record of the entity read from it.
struct EntityRecord {
    const Part21Instance* instance;
    const Part21Record* record;

    EntityLocation location() const { return {instance->id, instance->line}; }
};

// The counted look-up of `id`, its first record `name` and that record's name
// attribute: UndefinedReference at the referrer, WrongEntityKind or "a name" at
// the instance.
SchemaResult<EntityRecord> resolve_entity(const UnitContext& context, EntityLocation referrer, EntityId id,
                                          std::string_view name);

SchemaResult<Point> read_cartesian_point(const UnitContext& context, EntityLocation referrer, EntityId id);
SchemaResult<Vector> read_direction(const UnitContext& context, EntityLocation referrer, EntityId id);
SchemaResult<Frame> read_axis2_placement_3d(const UnitContext& context, EntityLocation referrer, EntityId id);
SchemaResult<Axis> read_axis1_placement(const UnitContext& context, EntityLocation referrer, EntityId id);

// One control point of the B-spline at `referrer`, in millimetres.
SchemaResult<Point> read_control_point(const UnitContext& context, EntityLocation referrer, EntityId id);
// Every control point in order; the first failure discards those read.
SchemaResult<std::vector<Point>> read_control_points(const UnitContext& context, EntityLocation referrer,
                                                     std::span<const EntityId> ids);

}  // namespace tolm
