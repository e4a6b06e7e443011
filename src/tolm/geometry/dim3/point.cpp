#include "tolm/geometry/dim3/point.h"

#include "tolm/text/number.h"

namespace tolm {

std::string debug_text(const Point& p) {
    const double xyz[] = {p.x, p.y, p.z};
    return text::debug_list(xyz);
}

std::string debug_text(const Vector& v) {
    const double xyz[] = {v.x, v.y, v.z};
    return text::debug_list(xyz);
}

}  // namespace tolm
