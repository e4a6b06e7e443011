/*
 * Writes an interval as debug text, its ends in stored order even when reversed.
 */
#include "tolm/geometry/dim3/interval.h"

#include "tolm/text/number.h"

namespace tolm {

std::string debug_text(const Interval& interval) {
    return "Interval { start: " + text::debug(interval.start) + ", end: " + text::debug(interval.end) + " }";
}

}  // namespace tolm
