// Two checks on the vectors the section and treatment solves produce: whether
// a vector is finite, and its unit vector where it has one.
#pragma once

#include <cmath>
#include <optional>

#include "tolm/geometry/dim3/point.h"

namespace tolm {

inline bool is_finite(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// v / |v|, or nothing where that is no unit vector (a zero or non-finite v).
inline std::optional<Vector> unit(const Vector& v) {
    const Vector u = v / v.length();
    if (!is_finite(u)) return std::nullopt;
    return u;
}

}  // namespace tolm
