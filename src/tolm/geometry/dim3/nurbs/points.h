// Homogeneous control points of rational B-splines: (x·w, y·w, z·w, w), the
// Cartesian point multiplied by its weight, then the weight.
#pragma once

#include "tolm/geometry/dim3/point.h"

namespace tolm {

struct HomogeneousPoint {
    double x = 0.0, y = 0.0, z = 0.0, w = 1.0;

    friend constexpr bool operator==(const HomogeneousPoint&, const HomogeneousPoint&) = default;

    static constexpr HomogeneousPoint weighted(const Point& p, double w) { return {p.x * w, p.y * w, p.z * w, w}; }
    constexpr HomogeneousPoint operator+(const HomogeneousPoint& o) const {
        return {x + o.x, y + o.y, z + o.z, w + o.w};
    }
    constexpr HomogeneousPoint operator*(double s) const { return {x * s, y * s, z * s, w * s}; }
    // The Cartesian point (x/w, y/w, z/w); no test of w.
    constexpr Point projected() const { return {x / w, y / w, z / w}; }
};

constexpr HomogeneousPoint operator*(double s, const HomogeneousPoint& p) { return p * s; }

}  // namespace tolm
