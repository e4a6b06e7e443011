// A face's polygon laid out with some of its holes taken as a caller kept
// them, for a driver that lays out a face with many holes again and again.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <vector>

#include <absl/functional/function_ref.h>

#include "tolm/model/views/enclosing_pieces.h"
#include "tolm/model/views/face_domain.h"

namespace tolm {

using LoopBox = std::pair<Point2, Point2>;

// A hole laid out before, with its box (DomainPolygon::loop_boxes) where the
// caller holds it; no loop where the hole is to be laid out.
struct KnownHole {
    const DomainLoop* loop = nullptr;
    std::optional<LoopBox> box;
    // Its whole box (DomainPolygon::loop_bounds) where the caller holds it.
    std::optional<std::optional<LoopBox>> bound;
};

// An earlier layout of the face, for a face on a surface with no period and
// no pole: a piece of its enclosing loop over the same dart, whose edge has
// not changed since (`unchanged` tells) and whose pcurve is the face's own,
// is what the layout would make of that dart again, and lends its edge
// curve; one over an equal pcurve and shift lends its samples' box and, at
// the same polygon tolerance, its stretch of the polyline.
struct KeptEnclosing {
    const DomainPolygon* polygon = nullptr;
    const EnclosingPieces* pieces = nullptr;
    absl::FunctionRef<bool(Dart)> unchanged;
    // The same polygon, where the caller is its only holder and drops it
    // after this layout (failed or not): the pieces taken are moved out of
    // it instead of copied.
    DomainPolygon* movable = nullptr;
};

// The box holding the loop whole, as DomainPolygon::loop_bounds holds it.
std::optional<LoopBox> whole_loop_box(const DomainLoop& loop);

// UnwrappedFaceDomain::polygon_of_loops with `flattened`, where a hole of a
// face on a surface with no period and no pole may be taken as `laid_out`
// gives it (given the hole and its pcurves as Face::pcurve_at reads them)
// instead of being laid out: the caller vouches that it is what the layout
// would make, and that the box given with it is the hole's. No loop lays the
// hole out as usual. `pcurves`, where given,
// holds each loop's pcurves as loop_pcurves reads them, one list per loop,
// for a caller that has read them already. `kept`, where given, is an
// earlier layout of the face's enclosing loop to take from; `record`, where
// given, is left with this layout's (an empty one where the face is not on
// such a surface).
std::expected<DomainPolygon, MissingPcurve> polygon_of_loops_with_holes(
    const Face& face, std::span<const BoundaryCycle> loops, double tolerance,
    absl::FunctionRef<bool(const DomainLoop&, double)> flattened,
    absl::FunctionRef<KnownHole(const BoundaryCycle&, const LoopPcurves&)> laid_out,
    std::span<const LoopPcurves> pcurves = {}, const KeptEnclosing* kept = nullptr,
    EnclosingPieces* record = nullptr);

// The polygon of a face whose boundary is one outer loop, on a surface with
// no period and no pole, spliced into its earlier polygon (`earlier`, laid
// out with the record `earlier_pieces` left by polygon_of_loops_with_holes)
// where the loop differs from the earlier enclosing loop only in one run of
// pieces: a plate notched along one side gains a few pieces per tool. The
// pieces before and after the run, none of whose darts is `changed` (every
// dart whose edge changed since the earlier layout, or more), keep their
// layout, samples' boxes and stretch of the polyline; the run alone is laid
// out and flattened. The result, and the record left in `record` (samples,
// ends, earlier pieces, taken), are those of a fresh layout. On success the
// pieces and polyline of `earlier` are moved out, so the caller must be its
// only holder and drop it; on nothing it is untouched.
std::optional<DomainPolygon> polygon_splicing_enclosing(const Face& face, const BoundaryCycle& loop,
                                                        const LoopPcurves& pcurves, double tolerance,
                                                        DomainPolygon& earlier, const EnclosingPieces& earlier_pieces,
                                                        std::span<const Dart> changed, EnclosingPieces& record);

}  // namespace tolm
