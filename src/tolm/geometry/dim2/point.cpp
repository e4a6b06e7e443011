/*
 * Turns points and vectors into text through one shared list formatter, x before y, so both print
 * alike.
 */
#include "tolm/geometry/dim2/point.h"

#include "tolm/text/number.h"

namespace tolm {

std::string debug_text(const Point2& p) {
    const double xy[] = {p.x, p.y};
    return text::debug_list(xy);
}

std::string debug_text(const Vector2& v) {
    const double xy[] = {v.x, v.y};
    return text::debug_list(xy);
}

}  // namespace tolm
