// Face moments by fixed Gauss rules where they are exact: a face on a plane,
// cylinder, cone, sphere or torus whose boundary is straight in (u, v) (and,
// on a plane, also circles and ellipses). On these surfaces both moment
// densities are polynomials in the surface's parameters or in the cosine and
// sine of its angles, of degree at most 5, so the inner integral along u and
// the outer one along each span are polynomials or trigonometric polynomials
// of bounded degree on pieces of at most a quarter turn, which a 2-, 3- or
// 12-point Gauss rule integrates to rounding, and over a whole period the
// 8-point trapezoid rule does. Every other face goes the adaptive way
// (mass.cpp), which this path never replaces where it cannot vouch for its
// result: faces it does not take, and faces whose result here is not finite.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "tolm/measure/green.h"
#include "tolm/measure/quadrature.h"

namespace tolm {

class Surface;

enum class MomentDensity { Surface, Solid };

struct FixedRuleMoments {
    MomentVector moments{};
    std::uint64_t surface_evaluations = 0;
};

// Whether faces on the surface may be measured here at all: a plane,
// cylinder, cone, sphere or torus.
bool fixed_rules_cover(const Surface& surface);

// The ten moments of the face whose measuring domain has these spans and
// base_u on `surface` (the face's surface, already moved as the frame
// wants), in the frame's units: the sums the adaptive outer integral of the
// same density would reach. Nothing when the face is not one of the above, or
// when its sums are not all finite.
std::optional<FixedRuleMoments> fixed_rule_face_moments(std::span<const BoundarySpan> spans, double base_u,
                                                        const Surface& surface, const MeasureFrame& frame,
                                                        MomentDensity density);

}  // namespace tolm
