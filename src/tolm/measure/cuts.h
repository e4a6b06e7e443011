// Where the measuring integrals are cut so that no quadrature piece straddles
// a break of its integrand's smoothness: the quarter turns of angular
// parameters and the knots of NURBS curves and surfaces. Used by the curve
// integrals (quadrature.cpp) and the face boundary integrals (green.cpp).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace tolm {

class Surface;

// Most breaks one interval may have. A longer list (an angle running over
// millions of turns, as a loaded helix or pcurve may) could never be
// integrated to tolerance; refusing it first keeps memory and time bounded.
inline constexpr std::size_t kMaxIntervalBreaks = std::size_t{1} << 20;

// The multiples of π/2 strictly between a and b, ascending, whichever way the
// two run. Nothing when an end is not finite, when the
// list would pass kMaxIntervalBreaks entries, or when the ends are so large
// that consecutive doubles skip quarter turns: the integral over such an
// interval misses its tolerance.
std::optional<std::vector<double>> quarter_turns_between(double a, double b);
// The same appended to `out`; false (with `out` as it was) where the above
// gives nothing.
bool append_quarter_turns_between(double a, double b, std::vector<double>& out);
// Whether the above would list the quarter turns between a and b.
bool quarter_turns_listable(double a, double b);

// The knots strictly between a and b, in list order, repeats reduced to one.
std::vector<double> knots_between(std::span<const double> knots, double a, double b);
void append_knots_between(std::span<const double> knots, double a, double b, std::vector<double>& out);

// Keeps the values strictly inside (0, 1) (NaN goes), sorted ascending, each
// once.
void interior_unit_cuts(std::vector<double>& cuts);

// a, the surface's u-breaks strictly between a and b running from a towards b,
// then b. Nothing when the breaks cannot be listed (quarter_turns_between).
std::optional<std::vector<double>> inner_cut_list(const Surface& surface, double a, double b);
// The same into `out`, which is cleared first, so that the inner integrals
// of one face reuse one buffer; false where the above gives nothing.
bool fill_inner_cut_list(const Surface& surface, double a, double b, std::vector<double>& out);

}  // namespace tolm
