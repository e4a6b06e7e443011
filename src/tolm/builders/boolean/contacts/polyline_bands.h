// Bands over a face's (u, v) polygon: its polylines' segments listed under
// bands of v, so that the even-odd test of a point against a long boundary
// (a target's outline that every tool has notched) reads the segments of its
// band instead of the whole polyline. The face operands' regions keep them
// (planar_domain.h); the test they answer as is in builders/imprint/support.h.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tolm/builders/imprint/support.h"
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

// A polygon's loops, their pieces and their polylines cut into runs of a
// few consecutive ones, each run with a box holding it: the inside test of a
// point passes a far run over whole, and a run of polyline wholly to one side
// of the point's ray adds the parity its ends give. A target's outline that
// every tool has notched is then read run by run, not point by point. Made
// once per polygon, for the many points a pair tests against it.
struct PolygonRuns {
    using Box = std::optional<std::pair<Point2, Point2>>;
    // Loops, pieces and segments are taken this many at a time; a loop or
    // polyline of fewer than twice as many is read one by one.
    static constexpr std::size_t kRun = 16;
    // Per run of loops: the union of their whole boxes (loop_bounds),
    // nothing where one has none. Empty where the polygon has no such boxes.
    std::vector<Box> loop_runs;
    // Per run of loops, how many pieces its loops have; and the polygon's
    // pieces in all.
    std::vector<std::size_t> loop_run_pieces;
    std::size_t pieces = 0;
    // Per loop: per run of its pieces, the union of their boxes
    // (pcurve_bounds), nothing where one has none or a piece is shifted.
    // Empty for a short loop, or without the pieces' boxes.
    std::vector<std::vector<Box>> piece_runs;
    // Per polyline: per run of its segments, the box of their points,
    // nothing where one is not finite. Empty for a short polyline, and for
    // that of a loop of few pieces (a hole's circle, flattened finely, read
    // whole for the few points near it).
    std::vector<std::vector<Box>> segment_runs;

    static PolygonRuns of(const DomainPolygon& polygon, std::span<const std::optional<PcurveBox>> piece_boxes);
    bool empty() const { return loop_runs.empty() && piece_runs.empty() && segment_runs.empty(); }
};

// uv_point_is_inside(polygon, point, piece_boxes) through the runs, which
// must be those of that polygon and those boxes.
bool uv_point_is_inside(const DomainPolygon& polygon, Point2 point,
                        std::span<const std::optional<PcurveBox>> piece_boxes, const PolygonRuns& runs);

}  // namespace tolm
