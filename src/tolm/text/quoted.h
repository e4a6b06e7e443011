// Text fields in diagnostic forms are written between double quotes, as is.
#pragma once

#include <string>
#include <string_view>

namespace tolm::text {

inline std::string quoted(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    out += s;
    out += '"';
    return out;
}

}  // namespace tolm::text
