// The invariant stop of the shared NURBS curve algorithms (curve_algorithms.h).
#include "tolm/geometry/nurbs/curve_algorithms.h"

#include "tolm/text/number.h"

namespace tolm {

void reversed_domain_fault(double min, double max) {
    fault("min > max, or either was NaN. min = " + text::plain(min) + ", max = " + text::plain(max));
}

}  // namespace tolm
