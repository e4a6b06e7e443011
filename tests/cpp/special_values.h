// Values that many tests feed to the kernel: the non-finite doubles and π. One
// definition for all test files, since the tests of a folder compile together.
#pragma once

#include <limits>
#include <numbers>

namespace tolm {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr double kPi = std::numbers::pi;

}  // namespace tolm
