// What a driver keeps of its operands' faces and edges from one pair to the
// next: their boxes before the pad, the padded boxes of vertices and of whole
// lists, the points their scale is measured from, their operands' keys, the
// polygons, walks and pcurves of the pair caches (caches.h), and the loops
// and pieces of faces with long boundaries with their (u, v) rectangles;
// what an edit of the open transaction drops from them; and the trimmed
// extent of a face read from its kept loops or pieces.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "tolm/builders/boolean/contacts/caches.h"
#include "tolm/builders/boolean/contacts/face_boxes.h"
#include "tolm/builders/boolean/contacts/tolerances.h"
#include "tolm/builders/boolean/operand.h"
#include "tolm/model/views/piece_samples.h"

namespace tolm {

// An edge's extent before its pad, with its padded box for the pad it was
// last padded with: the pairs of one driver mostly pad alike, and a plate
// with many holes is not padded again edge by edge at every pair.
struct KeptEdgeExtent {
    std::optional<PointExtent> extent;
    std::optional<double> pad;
    std::optional<PaddedBox> padded;

    KeptEdgeExtent(std::optional<PointExtent> e = std::nullopt) : extent(std::move(e)) {}
};

// A face's loops as its trimmed extent last read them, each with its (u, v)
// rectangle (LoopUvRect), for a face with a long boundary: a plate that gains
// a hole reads only the loops whose darts changed since, and the new ones
// (kept_loop_extent). Loops are kept in slots, an emptied slot standing for a
// loop gone.
struct KeptLoopRects {
    struct Loop {
        std::vector<Dart> darts;
        LoopUvRect rect;
    };
    std::vector<Loop> loops;
    // The slot of each dart of the loops.
    absl::flat_hash_map<Dart, std::size_t> slot_of;
    std::size_t live = 0;
    // How much of KeptExtents::changed_darts the loops account for.
    std::size_t changes_seen = 0;
    // The union of the live loops' rectangles, and how many loops reach each
    // of its sides (u_min, u_max, v_min, v_max), while `union_kept`: a side
    // is looked for again among all the loops only once none reaches it.
    LoopUvRect box;
    std::array<std::size_t, 4> reaching{};
    bool union_kept = false;
    // The faces cut from this one since (KeptExtents::forget_changes): the
    // loops they took bound this face no more, though none of their darts
    // changed.
    std::vector<FaceKey> cut_away;
};

// A face's boundary as its trimmed extent last read it, piece by piece: each
// boundary dart (one of each edge's two on the face) with the rectangle of its
// pcurve, for a face whose boundary is mostly one long loop (a target notched
// along its side, which gains a few pieces at every pair). The pieces through
// darts changed since go, those that no longer bound the face too, and the
// runs of the boundary through the changed darts are read again up to the
// kept pieces they join (kept_loop_extent). An emptied slot stands for a
// piece gone.
struct KeptPieceRects {
    struct Piece {
        Dart dart;
        // Its alpha0 partner when kept: a split of the edge gives the dart
        // another one.
        Dart partner;
        LoopUvRect rect;
        bool live = true;
    };
    std::vector<Piece> pieces;
    // The slot of each live piece's dart and partner: a run read again may
    // go round the other way.
    absl::flat_hash_map<Dart, std::size_t> slot_of;
    std::size_t live = 0;
    // How much of KeptExtents::changed_darts the pieces account for.
    std::size_t changes_seen = 0;
    // The union of the live pieces' rectangles, and how many pieces reach
    // each of its sides (u_min, u_max, v_min, v_max): a side is looked for
    // again among all the pieces only once none reaches it.
    LoopUvRect box;
    std::array<std::size_t, 4> reaching{};
    // The faces cut from this one since (KeptExtents::forget_changes): the
    // darts they took bound this face no more, though none changed.
    std::vector<FaceKey> cut_away;
};

// The boxes of faces and edges before their pad, kept by a driver from one
// pair to the next: each pair pads them with its own tolerance, and only the
// entities an edit has touched since are boxed again. An entry holds nothing
// where the entity has no box.
struct KeptExtents {
    absl::flat_hash_map<FaceKey, std::optional<PointExtent>> faces;
    absl::flat_hash_map<EdgeKey, KeptEdgeExtent> edges;
    // The boxes of vertices padded and grown for their contact pairs, for
    // the pad and growth they were made with (the pairs of one driver mostly
    // share them): a plate with many holes is not boxed again vertex by
    // vertex at every pair. All go when the pad or the growth changes.
    absl::flat_hash_map<VertexKey, std::optional<PaddedBox>> grown_vertices;
    std::optional<std::pair<double, double>> vertex_pad_and_growth;
    // What each edge's curve and face's surface give the pair's scale.
    absl::flat_hash_map<EdgeKey, std::expected<ScalePoints, BooleanError>> edge_scales;
    absl::flat_hash_map<FaceKey, ScalePoints> face_scales;
    // The operands' boxes of those points (operands_scale).
    KeptScales scales;
    // The keys of each face as a face operand's piece (build_boolean_operand).
    absl::flat_hash_map<FaceKey, BooleanOperand> face_operands;
    // The lists of each face as a solid's walk meets it (build_boolean_operand).
    SolidFaceLists solid_faces;
    // The last polygon of each face (PairPolygonCache::earlier). Kept through
    // changes: a polygon takes from it only loops equal to its own.
    absl::flat_hash_map<FaceKey, std::shared_ptr<const DomainPolygon>> polygons;
    // The (u, v) rectangle of each face's pcurves (trimmed_face_extent), kept
    // through changes the same way: each is used only for an equal pcurve.
    PcurveUvBoxes pcurve_boxes;
    // The samples of each face's pcurves (PairPolygonCache::samples), kept
    // through changes the same way.
    KeptPcurveSamples pcurve_samples;
    // The realised boundaries' samples, piece by piece (keep_region_realizations).
    KeptPieceSamples piece_samples;
    // The changes of the darts' edges, and the round each polygon above was
    // laid out in (PairPolygonCache::changes).
    DartChanges darts;
    absl::flat_hash_map<FaceKey, std::uint64_t> polygon_rounds;
    // The faces' last walks (PairPolygonCache::walks).
    absl::flat_hash_map<FaceKey, KeptFaceWalk> face_walks;
    // The rectangles of those polygons' holes (PairPolygonCache::earlier_rects).
    absl::flat_hash_map<FaceKey, std::vector<std::optional<LoopUvRect>>> polygon_rects;
    // The enclosing loops of those polygons piece by piece
    // (PairPolygonCache::earlier_pieces).
    absl::flat_hash_map<FaceKey, EnclosingPieces> polygon_pieces;
    // How many events of the open transaction the entries already account for.
    std::size_t events_seen = 0;
    // Every dart `darts` marked as changed, in the order marked; and the
    // loops of faces with long boundaries, kept against it (kept_loop_extent).
    // Both go whenever a hole laid out before counts as changed.
    std::vector<Dart> changed_darts;
    absl::flat_hash_map<FaceKey, KeptLoopRects> loop_rects;
    absl::flat_hash_map<FaceKey, KeptPieceRects> piece_rects;
    // Whether any face's loops or pieces are kept against changed_darts.
    bool keeps_rects() const { return !loop_rects.empty() || !piece_rects.empty(); }

    // One operand's list of faces or edges with the padded boxes a pair gave
    // them, for a later pair over the same list at the same pad: a plate of
    // many holes is then not looked up entity by entity at every pair. A
    // list's boxes are those of `faces` or `edges` but for the entries
    // dropped since (the log below from `dropped_seen` on), which are boxed
    // again when the list is next used.
    template <typename K>
    struct BoxList {
        std::vector<K> keys;
        double pad = 0.0;
        std::vector<std::optional<PaddedBox>> boxes;
        std::size_t dropped_seen = 0;
        std::uint64_t used = 0;  // when last used, for the one to replace
    };
    // A few lists each: a driver's pairs meet a target and a tool at a time.
    static constexpr std::size_t kBoxLists = 4;
    std::array<BoxList<FaceKey>, kBoxLists> face_lists;
    std::array<BoxList<EdgeKey>, kBoxLists> edge_lists;
    // The entries of `faces` and `edges` dropped, in order.
    std::vector<FaceKey> dropped_faces;
    std::vector<EdgeKey> dropped_edges;
    std::uint64_t list_uses = 0;

    // Drop the kept box of the face or edge, as a change to it does; the
    // lists above box it again. Every entry of `faces` or `edges` goes
    // through these (or a clear of everything), else a list keeps its box.
    void drop_face_box(FaceKey face);
    void drop_edge_box(EdgeKey edge);
    // Everything the lists hold goes.
    void drop_box_lists();

    // Drops every entity named by an event the model's open transaction has
    // recorded since the last call, with the faces around a named edge or
    // profile and the edges and faces around a named vertex: splitting an
    // edge changes the loops of its faces, and a face's box comes from its
    // loops. Without an open transaction, or in another one, everything goes.
    void forget_changes(const Model& model);
};

// The face's trimmed extent from the loops kept for it (KeptExtents::loop_rects)
// where they are known to be its loops but for those through darts changed
// since, which are walked again from those darts: nothing where the kept
// loops cannot say (no loops kept, a surface other than a plane, a loop that
// left the face in part, a rectangle with a zero side the order of its loops
// would decide), and the caller makes the extent afresh.
// For a face whose boundary is mostly one loop, the same from the pieces kept
// for it (KeptExtents::piece_rects), and the union of their rectangles left in
// `rect` (for PairPolygonCache::face_rects).
std::optional<std::optional<PointExtent>> kept_loop_extent(const Model& model, FaceKey face, KeptExtents& kept,
                                                           std::optional<LoopUvRect>* rect = nullptr);
// After a fresh trimmed_face_extent_cached of the face: its loops and their
// rectangles kept for kept_loop_extent, where the face's boundary is long;
// its pieces and theirs where that boundary is mostly one loop.
void keep_loop_rects(const PairPolygonCache& cache, const Model& model, FaceKey face, KeptExtents& kept);

}  // namespace tolm
