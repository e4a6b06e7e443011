// The tools of a Boolean as the caller gave them: one handle, or a list of
// handles in the order given (possibly empty, possibly with repeats). The
// solid Booleans hold SolidHandles, the face Booleans FaceHandles. Reading a
// Python argument into one: bindings/python/modeling/tools.h.
#pragma once

#include <utility>
#include <variant>
#include <vector>

namespace tolm {

template <typename Handle>
struct Tools {
    struct One {
        Handle handle;
    };
    struct Many {
        std::vector<Handle> handles;
    };
    std::variant<One, Many> value;

    // The handles in order: a single tool is a list of one.
    std::vector<Handle> into_list() && {
        if (One* one = std::get_if<One>(&value)) {
            std::vector<Handle> list;
            list.push_back(std::move(one->handle));
            return list;
        }
        return std::move(std::get<Many>(value).handles);
    }
};

}  // namespace tolm
