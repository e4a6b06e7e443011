// Cutting a face along curves that lie on it (imprint_face): closed loops
// become holes with a new face inside, chords split the face in two, rings
// split bands and caps split closed faces, and open curves that close up
// inside the face are walked into loops. This header holds the records
// (Imprint, ImprintedEdge, PlacedSection, ImprintGraph), the error family
// ImprintError, the face's working view (FaceSupport) and the placement
// steps. Everything runs inside the caller's open edit transaction and leaves
// partial edits for the caller's rollback on failure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tolm/base/variant_value.h"
#include "tolm/builders/faces/boundary_split.h"
#include "tolm/geometry/dim2/curve.h"
#include "tolm/geometry/dim2/intersections.h"
#include "tolm/geometry/dim2/point.h"
#include "tolm/geometry/dim3/curve.h"
#include "tolm/geometry/dim3/interval.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/geometry/nurbs/error.h"
#include "tolm/model/errors.h"
#include "tolm/model/keys.h"
#include "tolm/model/views/face_domain.h"
#include "tolm/topology/attributes.h"
#include "tolm/topology/gmap.h"

namespace tolm {

class ChordLayouts;
class Model;
struct KeptCornerMap;

// --- Records. ---

// A curve found to lie on a face: a run of a 3D curve and the same run in the
// face's (u, v) plane. Both intervals are read by fraction and cut at the
// same fractions.
struct Imprint {
    Curve curve;
    Interval interval;
    TrimmedCurve2 pcurve;

    // The pcurve's ends lie within 1e-9 of each other.
    bool is_closed() const;
    Imprint to_owned() const;
    // Both intervals restricted to fractions [a, b]; a > b runs backwards.
    Imprint sub_span(double a, double b) const;
    Imprint reversed() const;
};

// The chain run the other way: last member first, each reversed.
std::vector<Imprint> reversed_imprint_chain(std::span<const Imprint> chain);

// A new edge lying on imprint `imprint` from fraction `from` to `to`.
struct ImprintedEdge {
    EdgeKey edge;
    std::uint64_t imprint = 0;
    double from = 0.0;
    double to = 1.0;

    friend bool operator==(const ImprintedEdge&, const ImprintedEdge&) = default;
};

// One split of a face: its new edges, the face that kept its key and the new one.
struct PlacedSection {
    std::vector<ImprintedEdge> edges;
    FaceKey face = FaceKey::null();
    FaceKey new_face = FaceKey::null();

    friend bool operator==(const PlacedSection&, const PlacedSection&) = default;
};

// The boundary vertices at an imprint's ends; null where an end has none.
struct ImprintEnds {
    VertexKey start = VertexKey::null();
    VertexKey end = VertexKey::null();

    friend bool operator==(const ImprintEnds&, const ImprintEnds&) = default;
};

struct ImprintSegment {
    double from = 0.0;
    double to = 1.0;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t imprint = 0;

    friend bool operator==(const ImprintSegment&, const ImprintSegment&) = default;
};

// The planar graph of the pieces of a face's open imprints.
struct ImprintGraph {
    std::vector<Point2> points;
    std::vector<ImprintSegment> segments;
};

struct ImprintError : VariantQueries<ImprintError> {
    struct MissingFace {
        FaceKey face;
        friend bool operator==(const MissingFace&, const MissingFace&) = default;
    };
    struct AmbiguousInnerLoop {
        FaceKey face;
        friend bool operator==(const AmbiguousInnerLoop&, const AmbiguousInnerLoop&) = default;
    };
    struct MissingPcurve {
        FaceKey face;
        Dart dart;
        friend bool operator==(const MissingPcurve&, const MissingPcurve&) = default;
    };
    struct DartNotOnLoop {
        FaceKey face;
        Dart dart;
        friend bool operator==(const DartNotOnLoop&, const DartNotOnLoop&) = default;
    };
    struct NoSingleCutTurn {
        FaceKey face;
        Dart dart;
        friend bool operator==(const NoSingleCutTurn&, const NoSingleCutTurn&) = default;
    };
    struct UnassignedCornerCut {
        FaceKey face;
        Dart dart;
        friend bool operator==(const UnassignedCornerCut&, const UnassignedCornerCut&) = default;
    };
    struct MissingEdge {
        Dart dart;
        friend bool operator==(const MissingEdge&, const MissingEdge&) = default;
    };
    struct BoundarySplitFailed {
        FaceEdgeSplitError error;
        friend bool operator==(const BoundarySplitFailed&, const BoundarySplitFailed&) = default;
    };
    struct Sew {
        EditError error;
        FaceKey face;
        friend bool operator==(const Sew&, const Sew&) = default;
    };
    struct ImprintNotPlaced {
        FaceKey face;
        std::uint64_t imprint;
        friend bool operator==(const ImprintNotPlaced&, const ImprintNotPlaced&) = default;
    };
    struct ChordSplitLimit {
        FaceKey face;
        friend bool operator==(const ChordSplitLimit&, const ChordSplitLimit&) = default;
    };
    struct FaceDomain {
        FaceKey face;
        tolm::MissingPcurve error;
        friend bool operator==(const FaceDomain&, const FaceDomain&) = default;
    };
    struct Nurbs {
        NurbsError error;
        friend bool operator==(const Nurbs&, const Nurbs&) = default;
    };
    struct Intersection {
        IntersectionError error;
        friend bool operator==(const Intersection&, const Intersection&) = default;
    };
    struct Edit {
        EditError error;
        friend bool operator==(const Edit&, const Edit&) = default;
    };
    // A loop of the face whose seed no registered profile holds (a face may
    // be built so), met where a loop had to be walked as a profile.
    struct MissingProfile {
        FaceKey face;
        Dart dart;
        friend bool operator==(const MissingProfile&, const MissingProfile&) = default;
    };

    // The order is the variant's tag.
    using Variant = std::variant<MissingFace, AmbiguousInnerLoop, MissingPcurve, DartNotOnLoop, NoSingleCutTurn,
                                 UnassignedCornerCut, MissingEdge, BoundarySplitFailed, Sew, ImprintNotPlaced,
                                 ChordSplitLimit, FaceDomain, Nurbs, Intersection, Edit, MissingProfile>;

    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    ImprintError(V v) : value(std::move(v)) {}

    friend bool operator==(const ImprintError&, const ImprintError&) = default;

    // "imprint 0 found no place on face FaceKey(1v1)": the cause a refusal
    // of the callers appends to its own text.
    std::string to_string() const;
    // ImprintNotPlaced { face: FaceKey(1v1), imprint: 0 }
    std::string diagnostic_text() const;
};

template <typename T>
using ImprintResult = std::expected<T, ImprintError>;

// The six settings imprinting passes to every 2D curve intersection.
inline constexpr IntersectionOptions2 kImprintIntersectionOptions{1e-9, 1e-10, 1e-9, 32, 1e-8, 48};

// Renumbers every ImprintedEdge through the table.
void remap_imprint_indices(std::vector<PlacedSection>& sections, std::span<const std::uint64_t> table);

// Every closed imprint and every open imprint left in the graph must lie
// under some edge; the smallest missing one is named.
ImprintResult<void> check_imprints_placed(FaceKey face, std::span<const PlacedSection> sections,
                                          std::span<const ImprintSegment> segments,
                                          std::span<const std::uint64_t> closed_table,
                                          std::span<const std::uint64_t> open_table);

// The closed polygon of a chain: the first 16 of 17 samples of each member.
std::vector<Point2> imprint_pcurve_samples(std::span<const Imprint> chain);

// Half the cyclic shoelace sum of the points; 0 below three points.
double signed_uv_area(std::span<const Point2> points);

// --- The face's working view. ---

struct SupportCorner {
    Point2 uv;
    VertexKey vertex = VertexKey::null();

    friend bool operator==(const SupportCorner&, const SupportCorner&) = default;
};

struct FaceSupport {
    Surface surface;
    std::vector<SupportCorner> corners;

    static ImprintResult<FaceSupport> new_(const Model& model, FaceKey face, KeptCornerMap* kept = nullptr);
};

// The corners of every loop of the face but its holes, loop by loop. A
// corner kept in `kept` serves where its dart is as it was (kept_corners.h),
// and each corner found is kept there.
ImprintResult<std::vector<SupportCorner>> face_loop_corners(const Model& model, FaceKey face,
                                                            KeptCornerMap* kept = nullptr);
// The same, with the dart that leaves each corner in `outgoing`, one per
// corner; `outgoing` is left empty when a loop is not walked from its seed
// along the seed's own side.
ImprintResult<std::vector<SupportCorner>> face_loop_corners(const Model& model, FaceKey face,
                                                            std::vector<Dart>& outgoing,
                                                            KeptCornerMap* kept = nullptr);
// The corners kept for the face in the layouts: nothing without layouts.
KeptCornerMap* kept_corners_of(ChordLayouts* layouts, const Model& model, FaceKey face);
// Layouts told to (ChordLayouts::keep_whole_loops) also keep the whole outer
// loop of each face a chord placement left (walk, pieces, corners), so that a
// face cut again reads only what changed since. Nothing but edge cuts may
// change such a face between the calls, and every cut of an edge is told
// first (note_edge_cut): the kept loop then walks, lays out and finds again
// only the stretches that start at the cut edges' darts. Any other edit of
// the model forgets every kept loop (forget_kept_loops).
void note_edge_cut(ChordLayouts* layouts, const Model& model, EdgeKey edge);
void forget_kept_loops(ChordLayouts* layouts);
// The walk from the seed and the corners its darts leave, from the face's
// kept loop brought up to date; false (and nothing given) without one.
bool kept_loop_corners(ChordLayouts* layouts, const Model& model, FaceKey face, std::vector<Dart>& walk,
                       std::vector<SupportCorner>& corners);
// The face's one use of the edge as Face::edges gives it, from its kept loop,
// when the edge lies on the face's free border (its darts are that use's two);
// nothing otherwise.
std::optional<Edge> kept_loop_use(ChordLayouts* layouts, const Model& model, FaceKey face, EdgeKey edge);
// The same, with the smallest dart of the chain of the face's kept loop (its
// walk, each entry with its far dart) in `chain_key` when there is a use.
std::optional<Edge> kept_loop_use(ChordLayouts* layouts, const Model& model, FaceKey face, EdgeKey edge,
                                  std::optional<Dart>* chain_key);
// The corners of the loop through the seed, in walk order from it.
ImprintResult<std::vector<SupportCorner>> seed_loop_corners(const Model& model, FaceKey face, Dart seed);
// The same from the loop's walk from the seed, made already (walked_loop_from,
// not empty).
ImprintResult<std::vector<SupportCorner>> walked_loop_corners(const Model& model, FaceKey face,
                                                              std::span<const Dart> darts);
// The corner that the dart leaves, on the face's loop that the dart runs along.
ImprintResult<SupportCorner> corner_leaving(const Model& model, FaceKey face, Dart outgoing);
// The darts at which the boundary walk from the seed enters each edge, when
// the walk closes back at the seed; empty otherwise.
std::vector<Dart> walked_loop_from(const Model& model, Dart seed);
// The dart at which the boundary walk enters the edge after the one it
// entered at `entry`: next_boundary_dart of alpha0 of it; nothing where the
// walk would stop.
std::optional<Dart> next_loop_entry(const Model& model, Dart entry);
// Model::profile_component of the dart: for a closed loop, the two darts of
// each edge in the order of the walk from the dart, found without walking it
// a second time the other way.
std::vector<Dart> loop_chain_darts(const Model& model, Dart dart);
// The chain of a closed loop from its walk: each entry, then its far dart.
std::vector<Dart> chain_of_walk(const GMap& map, std::span<const Dart> walk);
// The corner the point meets within 1e-9, modulo the surface's periods; the
// nearest when several do, the earlier of equals.
std::optional<std::size_t> find_uv_corner(const Surface& surface, std::span<const SupportCorner> corners, Point2 point);

// --- Sections. ---

struct FaceSectionEdge {
    Curve curve;
    Interval interval;
    TrimmedCurve2 pcurve;
    Dart dart;
    Point2 start_uv;
    Point2 end_uv;
};

struct FreshSection {
    std::vector<FaceSectionEdge> edges;
    PcurveMap pcurves;
    Dart first_dart;
};

// One side of a cut along a closed chain: two fresh darts per imprint linked
// into a cycle, with a vertex at each joint when there are several.
FreshSection fresh_section_edges(Model& model, FaceKey face, const Surface& surface, std::span<const Imprint> chain);

// Sews side one to side two edge by edge and registers one edge per pair.
ImprintResult<std::vector<EdgeKey>> sew_section_sides(Model& model, FaceKey face, std::span<const FaceSectionEdge> one,
                                                      std::span<const FaceSectionEdge> two);

// Side one becomes a hole of the face, side two the outer loop of a new face.
// `hole_seeds` and `hole_boxes`, when given, are holes of the face by seed
// with a box round each one's pcurves, in the order of the face's holes as
// they were read: a hole still at its place whose box the new loop's box
// misses is not enclosed, and is passed over unread. `hole_holds`, when
// given, holds each of those boxes grown by a millionth of its size (none
// where that growth is not finite), the reach of that test.
ImprintResult<PlacedSection> place_closed_imprint(Model& model, FaceKey face, FaceAttr record, FreshSection one,
                                                  FreshSection two, std::span<const Dart> hole_seeds = {},
                                                  std::span<const std::array<double, 4>> hole_boxes = {},
                                                  std::span<const std::optional<std::array<double, 4>>> hole_holds = {});

// --- Chords. ---

struct ChordPiece {
    std::uint64_t imprint = 0;
    bool reversed = false;
    Imprint piece;
};

struct ChordChain {
    std::vector<ChordPiece> pieces;
    std::size_t start_corner = 0;
    std::size_t end_corner = 0;
};

enum class LoopKindTag : std::uint8_t { Outer, Wrapping };
struct LoopKind {
    LoopKindTag tag = LoopKindTag::Outer;
    ParameterAxis axis = ParameterAxis::U;
};

struct SplitRegion {
    const PcurveMap* pcurves;
    Dart start;
    LoopKind kind;
};

// The four darts of one piece's edge: a and b along the chain, d and c back
// along it on the other side.
struct ChordSectionDarts {
    Dart a, b, c, d;
};

// Fresh darts for every piece of the chain, linked end to end with a vertex
// at each joint, and their pcurves (a's, and c's reversed) in the map.
std::vector<ChordSectionDarts> add_chord_section_darts(Model& model, FaceKey face, const Surface& surface,
                                                      const ChordChain& chain, PcurveMap& pcurves);
// An edge on each piece's darts, each an ImprintedEdge of the piece's imprint.
std::vector<ImprintedEdge> add_chord_section_edges(Model& model, FaceKey face, const ChordChain& chain,
                                                   std::span<const ChordSectionDarts> sections);

// Cuts the face in two along the chain between two corners of one loop.
ImprintResult<PlacedSection> split_face_by_chord(Model& model, FaceKey face, FaceAttr record,
                                                 const LoopDefinition& loop, const ChordChain& chain);

// Takes the cut edge through `k` out of the map: round each of its two
// vertices the darts on either side of it are linked to each other, and its
// four darts, with the entries keyed by them, are retired.
void remove_face_cut(Model& model, Dart k);

// Joins two loops of the face, the first one's corner to a corner of the
// second (a hole, or a band's other loop), along the chain: the second's cut
// goes, and the chain's edges run on the face on both sides. The joined loop
// keeps the first's profile and bounds the face as the one of the two that is
// no hole did. The face keeps its key; the section names no new face.
ImprintResult<PlacedSection> join_loops_by_chord(Model& model, FaceKey face, FaceAttr record,
                                                 const LoopDefinition& loop, const LoopDefinition& hole,
                                                 const ChordChain& chain);

// Gives each hole of a face being split to the region that holds it; on a
// periodic surface a hole found inside its region on another turn of the
// period is listed in `moves` with the move to that turn, where given.
ImprintResult<std::pair<std::vector<Dart>, std::vector<Dart>>> distribute_inner_loops(
    const Model& model, FaceKey face, std::span<const Dart> inner_seeds, const PcurveMap& face_pcurves,
    const SplitRegion& one, const SplitRegion& two, std::vector<std::pair<Dart, Vector2>>* moves = nullptr);

// The (dart, dimension) of every Embedding entry the owner holds, dimension
// 0 to 3, each in dart order.
std::vector<std::pair<Dart, Dim>> collect_cell_darts(const Model& model, const CellOwner& owner);

// Searches each face of the work list for chords and cuts along them, the
// faces a cut makes included, until a scan cuts nothing.
// With `layouts`, the pieces of the loops laid out by earlier calls on the
// same first face serve where they are unchanged (chord_layouts.h).
ImprintResult<std::vector<PlacedSection>> place_chord_imprint(Model& model, std::vector<FaceKey> work,
                                                              std::span<const Imprint> imprints,
                                                              std::span<const ImprintEnds> ends,
                                                              ChordLayouts* layouts = nullptr);

// --- Rings and caps. ---

struct RingLink {
    Imprint imprint;
    std::uint64_t index = 0;
    double from = 0.0;
    double to = 1.0;
};

struct RingChain {
    std::vector<RingLink> links;
    ParameterAxis axis = ParameterAxis::U;

    double axis_displacement() const;
};

// The advance along the axis of the loop through the seed, over the darts the
// map holds pcurves for.
ImprintResult<double> loop_axis_displacement(const Model& model, FaceKey face, const PcurveMap& pcurves, Dart seed,
                                             ParameterAxis axis);
// A pcurve for every dart of the loop through the seed, from the map.
ImprintResult<PcurveMap> collect_loop_pcurves(const Model& model, FaceKey face, const PcurveMap& pcurves, Dart seed);

// Ring splits of a band face, or the cap split of a closed face; empty when
// the imprints are not all rings of the face.
ImprintResult<std::vector<PlacedSection>> place_ring_and_cap_imprints(Model& model, FaceKey face,
                                                                      std::span<const Imprint> imprints);

// --- The walk and the driver. ---

// Places the simple cycles of the graph that lie inside the face as loops.
ImprintResult<std::vector<PlacedSection>> imprint_walk(Model& model, FaceKey face, const ImprintGraph& graph,
                                                       std::span<const Imprint> open, KeptCornerMap* kept = nullptr);

// Cuts the face along the imprints; every ImprintedEdge is numbered in the
// caller's list. A caller that imprints the same face again and again may
// keep `layouts` from one call to the next: the results are the same.
ImprintResult<std::vector<PlacedSection>> imprint_face(Model& model, FaceKey face, std::span<const Imprint> imprints,
                                                       ChordLayouts* layouts = nullptr);

}  // namespace tolm
