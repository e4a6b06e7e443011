// The squared length below which the curves, frames and surfaces of this
// folder take a vector or a distance for none at all.
#pragma once

namespace tolm {

// Squared lengths at or below this count as zero (a length of 1e-9).
inline constexpr double kZeroLengthSquared = 1e-18;

}  // namespace tolm
