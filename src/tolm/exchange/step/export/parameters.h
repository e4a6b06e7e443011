// The parameter values that every writer of an export's records builds: the short
// name of a value, a reference to an instance, a logical, a list of references.
#pragma once

#include <span>
#include <utility>
#include <vector>

#include "tolm/exchange/step/file/value.h"

namespace tolm::step_export {

using V = Part21Value;

inline V reference(EntityId id) { return V::Reference{id}; }
inline V logical(bool value) { return V::enumeration(value ? "T" : "F"); }

inline V reference_list(std::span<const EntityId> ids) {
    std::vector<V> elements;
    elements.reserve(ids.size());
    for (const EntityId id : ids) elements.push_back(reference(id));
    return V::list(std::move(elements));
}

}  // namespace tolm::step_export
