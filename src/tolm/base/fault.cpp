/*
 * Throws KernelFault for a broken invariant; the index variant composes its text and uses the same
 * throw.
 */
#include "tolm/base/fault.h"

namespace tolm {

void fault(std::string message) { throw KernelFault(std::move(message)); }

void index_out_of_bounds(std::size_t size, std::size_t index) {
    fault("index out of bounds: the len is " + std::to_string(size) + " but the index is " + std::to_string(index));
}

}  // namespace tolm
