// The surface reader of the import: planes, cylinders, spheres, cones, tori,
// surfaces of revolution and B-spline surfaces (simple, and rational complex
// instances) become kernel surfaces in millimetres and radians. Swept curves
// are read by curves.h, placements by points.h.
#pragma once

#include <expected>
#include <optional>

#include "tolm/exchange/step/import/units.h"
#include "tolm/geometry/dim3/surface.h"

namespace tolm {

// The surface `id` names, `referrer` being the face that refers to it.
std::expected<Surface, StepError> read_surface(const UnitContext& context, EntityLocation referrer, EntityId id);

// Nothing unless the instance's record is TOROIDAL_SURFACE (or
// SURFACE_OF_REVOLUTION): the dispatch of read_surface tries them in turn.
std::optional<std::expected<Surface, StepError>> read_toroidal_surface(const UnitContext& context,
                                                                       const Part21Instance& instance);
std::optional<std::expected<Surface, StepError>> read_surface_of_revolution(const UnitContext& context,
                                                                            const Part21Instance& instance);

}  // namespace tolm
