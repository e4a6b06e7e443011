// How the tessellation tests print (u, v) points, rings and strip polygons
// when an expectation fails.
#pragma once

#include <ostream>

#include "tolm/tessellate/strips.h"

namespace tolm {

inline void PrintTo(const Point2& p, std::ostream* os) { *os << debug_text(p); }

inline void PrintTo(const UvPolygon& polygon, std::ostream* os) {
    *os << "outer {";
    for (const Point2& p : polygon.outer) *os << ' ' << debug_text(p);
    *os << " }";
    for (const Ring& hole : polygon.holes) {
        *os << " hole {";
        for (const Point2& p : hole) *os << ' ' << debug_text(p);
        *os << " }";
    }
}

inline void PrintTo(const StripFailure&, std::ostream* os) { *os << "StripFailure"; }

}  // namespace tolm
