// Per operand pair caches of the contact stage: the Bezier forms of edge
// curves and face surfaces, and the faces' loops, pcurves and (u, v) domain
// polygons, each built at most once per pair and shared by reference, with
// what they take over from the ones a driver kept (kept_extents.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "tolm/builders/boolean/contacts/contacts.h"
#include "tolm/builders/boolean/contacts/face_boxes.h"
#include "tolm/builders/boolean/contacts/kept_loops.h"
#include "tolm/builders/boolean/contacts/polyline_bands.h"
#include "tolm/builders/boolean/contacts/tolerances.h"
#include "tolm/builders/imprint/support.h"
#include "tolm/geometry/dim3/intersections/curve_surface.h"
#include "tolm/geometry/dim3/surface_nurbs.h"
#include "tolm/model/views/enclosing_pieces.h"
#include "tolm/model/views/face_domain.h"
#include "tolm/model/views/piece_samples.h"

namespace tolm {

struct PairNurbsCache {
    // The edge's curve as the edge-face search meets it (a line rescaled to its
    // edge), in Bezier segments.
    absl::flat_hash_map<EdgeKey, std::shared_ptr<const CurveBezierForm>> edge_segments;
    absl::flat_hash_map<FaceKey, std::shared_ptr<const SurfaceBezierForm>> face_patches;
    // The (u, v) rectangle each face's patches are laid over (face_patch_bounds).
    absl::flat_hash_map<FaceKey, std::optional<std::array<double, 4>>> patch_bounds;
};

// When a driver last saw each dart's edge change (its curve, its vertices or
// the darts it has), counted in the driver's rounds of forgetting; a dart not
// listed has not changed since `reset_at`. A hole of a polygon laid out in
// round r is as the layout would make it again while none of its darts has
// changed after r.
struct DartChanges {
    absl::flat_hash_map<Dart, std::uint64_t> changed_at;
    std::uint64_t round = 0;
    std::uint64_t reset_at = 0;
    // The latest round listed in `changed_at`: a polygon laid out then or
    // later has no dart changed since, and its darts are not looked up.
    std::uint64_t latest = 0;
    // Each entry made in `changed_at`, in order, with its round: the darts
    // changed after a round are found at the log's end, without a lookup
    // of every dart of a long loop in the map.
    std::vector<std::pair<std::uint64_t, Dart>> log;

    bool unchanged_since(std::span<const Dart> darts, std::uint64_t laid_out) const;
};

// A walk of a face's loops kept by a driver for the next pair (Face::loops_keeping),
// with the round of DartChanges it was made in: the darts changed after it
// are those the log lists after that round.
struct KeptFaceWalk {
    FaceWalk walk;
    std::uint64_t round = 0;
};

// A face's edge as a trimmed curve, with a box holding the whole curve where
// one is cheap to know (a line's segment, a NURBS curve's control points, a
// circle's sphere): a point farther than the tolerance from the box is no
// point of the edge.
struct BoundaryEdgeCurve {
    const TrimmedCurve* curve;  // held by the BoundaryEdges it is listed in
    std::optional<std::pair<Point, Point>> hull;
};
// A face's edges as BoundaryEdgeCurve lists them. On a plain surface the
// curves are the pieces' own in the face's polygon, which `polygon` holds:
// a face cut by many tools does not copy every edge curve again at every
// pair. Elsewhere they are read into `owned`, made whole before the list
// points into it.
struct BoundaryEdges {
    std::shared_ptr<const DomainPolygon> polygon;
    std::vector<TrimmedCurve> owned;
    std::vector<BoundaryEdgeCurve> edges;
    // The polygon's holes whose edges' boxes the driver keeps (kept_loops.h),
    // with those boxes: their edges are not listed in `edges`, and a point
    // beyond a hole's whole box passes all of them over.
    std::vector<std::pair<const DomainLoop*, const LoopEdgeHulls*>> holes;
};

// What the coplanar region test reads of one boundary pcurve of a face: its
// points at fractions 0 and 1/2 and its box (pcurve_bounds), kept with the
// pcurve they were read from. A plate cut by many tools is read again at
// every pair, each hole's circle through its sines and cosines.
struct PcurveSamples {
    TrimmedCurve2 pcurve;
    Point2 start, middle;
    std::optional<PcurveBox> bounds;
};
// The pcurves a driver's pairs read for the loops of a face with a long
// boundary (face_pcurves_cached), one list per loop, kept for the next pair:
// a NURBS pcurve equal to the one the face stores is moved from here into
// that pair's lists instead of copied again (each copy allocates), which
// then stay here in turn.
struct KeptLoopPcurves {
    std::vector<LoopPcurves> lists;
    std::vector<Dart> darts;  // the loops' darts, one after another
    // Whether the face's pcurves last read held a NURBS one: a face of lines
    // and arcs alone (a plate of round holes) has no curve worth moving over,
    // and keeps instead each list whose loop and pcurves are as they were.
    bool nurbs = true;
    // The round of DartChanges the lists were read in, where the pair tracked
    // its darts' changes: a dart whose edge has not changed since keeps its
    // pcurve on the face, which is moved over without being read again.
    std::optional<std::uint64_t> round;
    // The face's polygon laid out from these lists (face_polygon_cached),
    // and for each list the loop of that polygon laid out from it as it
    // stands: its darts in order, each piece over the list's pcurve, none
    // moved by a period (kNoLoop where none is known so). A list the next
    // read takes over unchanged keeps its loop, and earlier_holes takes
    // that hole without comparing its pieces or looking up its darts'
    // changes: a plate gaining a hole per pair would otherwise compare
    // every hole at every pair.
    static constexpr std::size_t kNoLoop = static_cast<std::size_t>(-1);
    std::weak_ptr<const DomainPolygon> laid_out;
    std::vector<std::size_t> laid_loops;
    // What the contact tests read of the face's loops (kept_loops.h).
    KeptLoopReads reads;
};
// What a driver keeps of the pcurves its pairs read: the region test's
// samples by face and dart, and the loops' pcurves of long faces by face.
struct KeptPcurveSamples {
    absl::flat_hash_map<std::pair<FaceKey, Dart>, PcurveSamples> by_dart;
    // Behind a pointer each: a pair holds the lists of one face while it
    // reads another's.
    absl::flat_hash_map<FaceKey, std::unique_ptr<KeptLoopPcurves>> loops;

    void clear() {
        by_dart.clear();
        loops.clear();
    }
};
// The holes of a face's loops found as laid out in its earlier polygon
// (PairPolygonCache::earlier): for each loop of face_loops_cached, the
// earlier polygon's loop it is, or nothing. The face's box and its polygon
// both take such holes from before, and each hole is matched once.
struct EarlierHoles {
    const DomainPolygon* polygon = nullptr;
    std::vector<std::optional<std::size_t>> matched;

    // The earlier polygon's loop with that first dart and length, the first
    // of them, if any. `guess` and its near neighbours are tried first: a
    // face's loops mostly come near the order its earlier polygon holds them.
    // A few misses are searched for in order, the rest through a map.
    std::optional<std::size_t> find(Dart front, std::size_t size, std::size_t guess);

private:
    absl::flat_hash_map<std::pair<Dart, std::size_t>, std::size_t> by_front_;
    std::size_t scans_ = 0;
    bool mapped_ = false;
};

struct PairPolygonCache {
    PairPolygonCache() = default;
    PairPolygonCache(PairPolygonCache&&) = default;
    PairPolygonCache& operator=(PairPolygonCache&&) = default;
    // Hands the loops of the faces whose walks a driver keeps (`walks`) back
    // to those walks, as room for their next pair's loops (FaceWalk::spare).
    ~PairPolygonCache();

    absl::flat_hash_map<FaceKey, std::shared_ptr<const DomainPolygon>> polygons;
    // The (u, v) rectangle of each face's pcurves (trimmed_face_extent), kept
    // through changes the same way: each is used only for an equal pcurve.
    PcurveUvBoxes pcurve_boxes;
    // Faces' loops as Face::loops gives them, walked already for something
    // else: a polygon is laid out from them without a walk of its own.
    absl::flat_hash_map<FaceKey, std::vector<BoundaryCycle>> loops;
    // The pcurves of each face's loops above, one list per loop as
    // loop_pcurves reads them: the box, the polygon and the boundary filter
    // of a face with many holes each read every one of its pcurves.
    absl::flat_hash_map<FaceKey, std::vector<LoopPcurves>> pcurves;
    // The faces whose lists this pair read into the driver's kept ones
    // (KeptPcurveSamples::loops) instead of `pcurves`.
    absl::flat_hash_map<FaceKey, const std::vector<LoopPcurves>*> kept_pcurves;
    // Each face's edges as trimmed curves, for the test of overlap pieces
    // running along its boundary: a face overlapped by many edges is walked
    // once per pair, not once per overlap.
    absl::flat_hash_map<FaceKey, BoundaryEdges> boundary_edges;
    // Where a driver keeps them: the polygon each face had when last laid
    // out, whose polylines a new polygon of the face takes for every loop
    // laid out as before at the same tolerance (a plate that gains a hole
    // flattens only that hole). Each pair's polygons replace them.
    absl::flat_hash_map<FaceKey, std::shared_ptr<const DomainPolygon>>* earlier = nullptr;
    // Where a driver tracks its edges' changes: the round each earlier
    // polygon was laid out in. A hole of the earlier polygon whose darts and
    // pcurves are the face's own and whose darts have not changed since is
    // taken whole, not laid out again.
    const DartChanges* changes = nullptr;
    absl::flat_hash_map<FaceKey, std::uint64_t>* earlier_rounds = nullptr;
    // Where a driver keeps them (with `changes`): the last walk of each face
    // with a long boundary, whose cycles face_loops_cached takes again where
    // none of their darts changed since. A plate that gains a hole walks
    // only that hole.
    absl::flat_hash_map<FaceKey, KeptFaceWalk>* walks = nullptr;
    // Where a driver keeps them: the (u, v) rectangle of each hole of each
    // earlier polygon (LoopUvRect), one entry per loop of its domain, or
    // nothing for a loop whose rectangle is not known. A hole taken from the
    // earlier polygon gives the face's box its rectangle from here.
    absl::flat_hash_map<FaceKey, std::vector<std::optional<LoopUvRect>>>* earlier_rects = nullptr;
    // How many holes were taken so.
    std::size_t holes_taken = 0;
    // How many holes earlier_holes found through the kept lists of their
    // pcurves (KeptLoopPcurves::laid_loops), not compared piece by piece.
    std::size_t holes_known_as_laid = 0;
    // How many polygons laid out only their loops not taken so.
    std::size_t polygons_spliced = 0;
    // Where a driver keeps them: each earlier polygon's enclosing loop piece
    // by piece (EnclosingPieces), for a face whose outer loop changes a few
    // pieces at a time. A new polygon of the face takes from its polygon
    // what KeptEnclosing lets it take.
    absl::flat_hash_map<FaceKey, EnclosingPieces>* earlier_pieces = nullptr;
    // How many pieces of enclosing loops were taken so.
    std::size_t pieces_taken = 0;
    // How many polygons were spliced into their earlier ones, only the run of
    // their enclosing loop that changed laid out.
    std::size_t enclosings_spliced = 0;
    // Where a driver keeps them: each pcurve's samples, by face and dart,
    // used only for an equal pcurve; and the loops' pcurves of long faces.
    KeptPcurveSamples* samples = nullptr;
    // For the loops of each face's polygon above, whether the loop is a hole
    // taken whole from the earlier polygon: its darts in order, each over its
    // pcurve as read, none moved by a period.
    absl::flat_hash_map<FaceKey, std::vector<bool>> holes_taken_whole;
    // The holes of each face found in its earlier polygon (earlier_holes).
    absl::flat_hash_map<FaceKey, EarlierHoles> earlier_holes;
    // The rectangle of each loop of face_loops_cached, where the pair's box
    // of the face was made from them.
    absl::flat_hash_map<FaceKey, std::vector<LoopUvRect>> loop_rects;
    // The union of the rectangles of all of a face's loops, where the pair's
    // box of the face was made from its kept pieces (KeptPieceRects) without
    // a walk of its loops: what the face's patch bounds need of them.
    absl::flat_hash_map<FaceKey, LoopUvRect> face_rects;
    // The box of every piece of a face's polygon above (pcurve_bounds), in
    // its loops' order, with the polygon they were read from: the inside
    // tests of a pair's many points over a face with a long boundary pass
    // the far pieces over.
    absl::flat_hash_map<FaceKey, std::pair<std::shared_ptr<const DomainPolygon>, std::vector<std::optional<PcurveBox>>>>
        piece_boxes;
    // The runs of each such polygon (PolygonRuns), made with those boxes, for
    // the pair's inside tests of points against a face with a long boundary
    // or many holes; behind a pointer, for a pair holds two faces' at once.
    absl::flat_hash_map<FaceKey, std::pair<std::shared_ptr<const DomainPolygon>, std::unique_ptr<const PolygonRuns>>>
        inside_runs;
};


// The face's (u, v) bounds (u0, u1, v0, v1 as face_uv_bounds gives them),
// widened by 1% in each direction that does not close within `tolerance`:
// nothing where the face has no bounds.
std::optional<std::array<double, 4>> face_patch_bounds(const Face& face, double tolerance);
const std::optional<std::array<double, 4>>& face_patch_bounds_cached(PairNurbsCache& cache, const Model& model, FaceKey face,
                                                           double tolerance);
// The same, with the face's loops read from the pair's polygon cache
// (face_loops_cached) instead of a walk of their own.
const std::optional<std::array<double, 4>>& face_patch_bounds_cached(PairNurbsCache& cache,
                                                                     PairPolygonCache& polygons, const Model& model,
                                                                     FaceKey face, double tolerance);

// The face's surface as Bezier patches over face_patch_bounds (over the bare
// bounds where the widened ones give no patches, over the whole surface where
// the face has none).
std::expected<std::shared_ptr<const SurfaceBezierForm>, BooleanError> face_patches_cached(PairNurbsCache& cache,
                                                                                          const Model& model,
                                                                                          FaceKey face,
                                                                                          double tolerance);

// The face's loops as Face::loops gives them, walked once per pair: the
// polygon, the boxes and the coplanar tests of a face share one walk. The
// reference holds until the loops of another face are walked.
const std::vector<BoundaryCycle>& face_loops_cached(PairPolygonCache& cache, const Model& model, FaceKey face);

// The holes of the face's loops (face_loops_cached) that its earlier
// polygon holds as they are now: over the same darts and pcurves (read by
// face_pcurves_cached), unmoved, with no dart's edge changed since that
// polygon was laid out. Found once per pair and earlier polygon; nothing
// where the pair keeps no earlier polygon of the face.
EarlierHoles* earlier_holes(PairPolygonCache& cache, const Model& model, FaceKey face);

// The face's trimmed extent (trimmed_face_extent) from the loops and
// pcurves the pair read for it: the holes the face's earlier polygon holds
// as they are (earlier_holes) give the rectangles kept with it
// (PairPolygonCache::earlier_rects), and every loop's rectangle is left in
// PairPolygonCache::loop_rects for the polygon laid out next.
std::optional<PointExtent> trimmed_face_extent_cached(PairPolygonCache& cache, const Model& model, FaceKey face,
                                                      PcurveUvBoxes* kept);


// The pcurves of the face's loops (face_loops_cached), one list per loop,
// read once per pair. The reference holds until the pcurves of another face
// are read.
const std::vector<LoopPcurves>& face_pcurves_cached(PairPolygonCache& cache, const Model& model, FaceKey face);

std::expected<std::shared_ptr<const DomainPolygon>, BooleanError> face_polygon_cached(PairPolygonCache& cache,
                                                                                      const Model& model, FaceKey face,
                                                                                      double chord_tolerance);

// What the driver keeps of the layout of the face's enclosing loop
// (PairPolygonCache::earlier_pieces) where `polygon` is the face's polygon
// it keeps, laid out piece by piece; nothing otherwise.
EnclosingPieces* kept_enclosing_record(PairPolygonCache& cache, FaceKey face,
                                       const std::shared_ptr<const DomainPolygon>& polygon);

// The boxes of the pieces of the face's polygon (PairPolygonCache::piece_boxes)
// where `polygon` is the one the pair holds for the face; nothing otherwise.
// The span holds until the boxes of another polygon of the face are read.
std::span<const std::optional<PcurveBox>> polygon_piece_boxes(PairPolygonCache& cache, FaceKey face,
                                                              const std::shared_ptr<const DomainPolygon>& polygon);

// The runs of the pieces, loops and polylines of the face's polygon
// (PairPolygonCache::inside_runs) where `polygon` is the one the pair holds
// for the face and has runs; nothing otherwise. The pointer holds until the
// pair's polygon of the face changes.
const PolygonRuns* polygon_inside_runs(PairPolygonCache& cache, FaceKey face,
                                       const std::shared_ptr<const DomainPolygon>& polygon);

// uv_point_is_inside of the pair's polygon of the face, through its pieces'
// boxes and runs where the pair holds them.
bool uv_point_is_inside_cached(PairPolygonCache& cache, FaceKey face,
                               const std::shared_ptr<const DomainPolygon>& polygon, Point2 point);

}  // namespace tolm
