/*
 * Builds a Python list holding each dart's index as an int, in the vector's order.
 */
#include "tolm/bindings/python/topology/members.h"

namespace tolm::python {

Ref darts_into_list(const std::vector<Dart>& darts) {
    std::vector<Ref> items;
    items.reserve(darts.size());
    for (Dart d : darts) items.push_back(new_unsigned_int(d.index()));
    return new_list(std::move(items));
}

}  // namespace tolm::python
