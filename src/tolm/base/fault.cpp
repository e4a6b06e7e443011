#include "tolm/base/fault.h"

namespace tolm {

void fault(std::string message) { throw KernelFault(std::move(message)); }

std::size_t checked_index(std::size_t size, std::size_t index) {
    if (index >= size) {
        fault("index out of bounds: the len is " + std::to_string(size) + " but the index is " +
              std::to_string(index));
    }
    return index;
}

}  // namespace tolm
