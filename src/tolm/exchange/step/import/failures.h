// The failures that the readers of an import build alike: a schema or geometry
// error as a failed read, the location of an instance, a record without a name.
#pragma once

#include <expected>
#include <utility>

#include "tolm/exchange/step/file/errors.h"
#include "tolm/exchange/step/file/value.h"

namespace tolm::step_import {

inline StepError schema(StepSchemaError error) { return StepError(std::move(error)); }

inline std::unexpected<StepError> fail(StepSchemaError error) { return std::unexpected(StepError(std::move(error))); }
inline std::unexpected<StepError> fail(StepGeometryError error) { return std::unexpected(StepError(std::move(error))); }

inline EntityLocation location_of(const Part21Instance& instance) { return {instance.id, instance.line}; }

inline StepSchemaError no_name(const Part21Instance& instance, const Part21Record& record) {
    return StepSchemaError::WrongAttributeKind{location_of(instance), 0, "a name", record.keyword};
}

}  // namespace tolm::step_import
