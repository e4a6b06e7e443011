// The sizes doubles can carry where a shape is placed: the rule every builder
// applies before it makes a shape, so that no shape is built whose points
// round by more than a sliver of its own sizes, or whose length, area or
// volume lies outside the normal doubles.
#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string>

#include "tolm/geometry/dim3/point.h"

namespace tolm {

// A shape whose sizes doubles cannot carry: a size (its `name`, such as
// "radius") that is subnormal, so that it keeps fewer digits than the shape's
// other numbers, or, with no name, a measure (length, area, volume) outside
// the normal range of doubles, which neither measuring nor the orientation
// checks could read. Or, with a `distance`, a size below
// kFinestPlacedFraction of the shape's distance from the model's origin: its
// points there round by more than 2^-29 of it.
struct UncarriedShapeSize {
    std::string name;
    double value = 0.0;
    double distance = 0.0;
    friend bool operator==(const UncarriedShapeSize&, const UncarriedShapeSize&) = default;

    // "sphere radius 5e-324 is subnormal: doubles cannot carry it to their
    // precision", "block size x 1 is below 2^-24 of its distance 1e15 from
    // the origin: doubles cannot carry it there", "block volume is above the
    // largest double: doubles cannot carry it" (`measure` names the volume).
    std::string to_string(const std::string& word, const char* measure = "volume") const;
};

// 2^-24: a point at distance D from the origin rounds by up to 2^-53·D, so a
// size of at least 2^-24·D keeps 29 bits (about 2e-9 of itself) there.
inline constexpr double kFinestPlacedFraction = 0x1p-24;

// The largest coordinate of the point, in magnitude: how far its rounding
// reaches.
double placement_distance(const Point& p);

// The side from corner k to corner k + 1 of the chain (the last to the first
// when `closed`) that is shorter than kFinestPlacedFraction of the distance
// of the chain's nearest corner, named "side k length" (or subnormal): a
// chain is judged from its nearest corner as a solid is from its origin, so
// that a 1 by 1e9 rectangle at the origin is carried and a unit square at
// 1e308 is not.
std::optional<UncarriedShapeSize> uncarried_chain_side(std::span<const Point> corners, bool closed);

// One size of a shape and its power in the shape's measure (0: none).
struct ShapeSize {
    const char* name;
    double value;
    int power;
};

// The first size of the list that is subnormal, then the first below
// kFinestPlacedFraction of `distance` (a placement_distance; one that is not
// finite is left to the finite-point checks), then the measure (the product of
// `factor` and the sizes, each to its power) against the normal range; nothing
// when doubles carry them all. The sizes must be finite and not negative; a
// size of zero is each builder's own to refuse, and passes here.
std::optional<UncarriedShapeSize> uncarried_shape_size(std::initializer_list<ShapeSize> sizes, double factor, double distance);

// One size alone, named as given (a polygon's "side 2"): subnormal or below
// kFinestPlacedFraction of `distance`.
std::optional<UncarriedShapeSize> uncarried_placed_size(std::string name, double value, double distance);

// The measure `factor`·Π value^power against the normal range, computed in
// base-2 logarithms so that it neither under- nor overflows on the way.
std::optional<UncarriedShapeSize> uncarried_measure(std::initializer_list<ShapeSize> sizes, double factor);

}  // namespace tolm
