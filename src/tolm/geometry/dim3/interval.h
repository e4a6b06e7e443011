// Interval: a curve parameter range. start > end marks a range run backwards
// (an edge whose curve runs against it); nothing is checked on construction.
#pragma once

#include <string>

namespace tolm {

struct Interval {
    double start = 0.0;
    double end = 0.0;

    friend constexpr bool operator==(const Interval&, const Interval&) = default;
};

// Interval { start: 0.0, end: 1.0 }
std::string debug_text(const Interval& interval);

}  // namespace tolm
