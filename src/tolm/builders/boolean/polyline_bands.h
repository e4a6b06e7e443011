// Bands over a face's (u, v) polygon: its polylines' segments listed under
// bands of v, so that the even-odd test of a point against a long boundary
// (a target's outline that every tool has notched) reads the segments of its
// band instead of the whole polyline. The face operands' regions keep them
// (planar_domain.h); the test they answer as is in builders/faces/support.h.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tolm/geometry/dim2/point.h"

namespace tolm {

// Spans [lo, hi] of one axis listed under equal bands of it: a value inside
// a span falls in a band that lists it. A span not finite at either end is
// listed apart (`always`), and a span that holds nothing is listed nowhere.
class AxisBands {
public:
    // Nothing for fewer than `fewest` listed spans, or spans without a finite
    // spread.
    static std::optional<AxisBands> of(std::span<const std::pair<double, double>> spans, std::size_t fewest);

    // The spans the band of `t` lists, each once; every span holding t is
    // there or in `always`. `t` must be finite.
    std::span<const std::uint32_t> at(double t) const;
    std::span<const std::uint32_t> always() const { return always_; }

private:
    std::size_t band_of(double t) const;

    double origin_ = 0.0;
    double scale_ = 0.0;
    std::vector<std::uint32_t> starts_;  // per band, and one past the last, into `listed_`
    std::vector<std::uint32_t> listed_;
    std::vector<std::uint32_t> always_;
};

// One closed polyline's segments (point i to point i + 1, the last to the
// first) by the v they cross; a segment of one v crosses no ray of the
// even-odd rule and is not listed.
struct PolylineBands {
    AxisBands bands;

    // Nothing for a polyline of few segments: it is read whole.
    static std::optional<PolylineBands> of(std::span<const Point2> polyline);
    // inside_polyline(polyline, p), reading only the segments of p's band;
    // the polyline must be the one the bands were made of.
    bool inside(std::span<const Point2> polyline, Point2 p) const;
};

}  // namespace tolm
