// KernelFault: the one exception of the kernel, thrown when an internal invariant
// breaks. User errors never take this road; they are returned as error values.
// Only the Python boundary catches it (bindings/python).
#pragma once

#include <cstddef>
#include <exception>
#include <string>

namespace tolm {

class KernelFault : public std::exception {
public:
    explicit KernelFault(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }

private:
    std::string message_;
};

// Stops the current operation with an invariant's fixed text.
[[noreturn]] void fault(std::string message);

// Stops with `message` unless `condition` holds.
inline void expect(bool condition, const char* message) {
    if (!condition) fault(message);
}

}  // namespace tolm

namespace tolm {

// Index into a list of `size` entries, stopping the operation when the index
// is outside it. Used where an index comes from computed geometry, so that a
// broken invariant stops cleanly instead of reading out of bounds.
[[noreturn]] void index_out_of_bounds(std::size_t size, std::size_t index);
// Inline: orbit walks and labelling check every dart they step to.
inline std::size_t checked_index(std::size_t size, std::size_t index) {
    if (index >= size) [[unlikely]]
        index_out_of_bounds(size, index);
    return index;
}

}  // namespace tolm
