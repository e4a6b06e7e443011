// Bands over a face's (u, v) polygon: its polylines' segments and its pieces
// listed under bands of v, so that the inside test of a point near one part
// of a long boundary (a target's outline that every tool has notched) reads
// the few segments and pieces of its band instead of the whole boundary.
// The per-pair kept copies live in caches.h; the tests they answer as are
// in builders/faces/support.h.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tolm/builders/faces/support.h"
#include "tolm/geometry/dim2/point.h"
#include "tolm/model/views/face_domain.h"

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

// A polygon's pieces and polylines in bands, for uv_point_is_inside with
// its pieces' boxes (pcurve_bounds): nothing where the polygon has periods,
// shifted pieces, no long loop, or bounds that are not finite, and the
// caller tests as before.
struct PolygonBands {
    // Where each piece (in the order of the boxes) is: its loop, and its
    // place in that loop.
    std::vector<std::uint32_t> loop_of;
    std::vector<std::uint32_t> place_of;
    std::optional<AxisBands> pieces;  // over the pieces' boxes grown by `reach`
    // The reach the boxes were grown by, and the largest coordinate of a
    // point it is the test's own reach for.
    double reach = 0.0;
    double largest = 0.0;
    std::vector<std::optional<PolylineBands>> polylines;

    static std::optional<PolygonBands> of(const DomainPolygon& polygon,
                                          std::span<const std::optional<PcurveBox>> piece_boxes);
};

// uv_point_is_inside(polygon, point, piece_boxes) through the bands made of
// that polygon and those boxes.
bool uv_point_is_inside(const DomainPolygon& polygon, Point2 point,
                        std::span<const std::optional<PcurveBox>> piece_boxes, const PolygonBands& bands);

}  // namespace tolm
