// The corners of a face's loops kept by ChordLayouts from one imprint_face
// call to the next, for the walks of the whole boundary each call makes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "tolm/builders/imprint/imprints.h"
#include "tolm/geometry/dim2/curve.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/topology/gmap.h"

namespace tolm {

// The corner a dart leaves, with what its place was read from besides the
// face's surface: the dart's pcurve on the face and its vertex's point (the
// vertex is the corner's). It serves while the dart has an equal pcurve and
// leaves the same vertex at the same point. The pcurve is shared with the
// boundary entries made from the corners' read, with its uv box once read.
struct KeptCorner {
    std::shared_ptr<const TrimmedCurve2> pcurve;
    Point point;
    SupportCorner corner;
    // pcurve_uv_box of the pcurve, and that box's grown_entry_reach, when
    // `box_read`.
    std::optional<std::array<double, 4>> box;
    std::optional<std::array<double, 4>> reach;
    bool box_read = false;
};

struct KeptPcurve {
    std::shared_ptr<const TrimmedCurve2> pcurve;
    // pcurve_uv_box of the pcurve, and that box's grown_entry_reach, when
    // `box_read`.
    std::optional<std::array<double, 4>> box;
    std::optional<std::array<double, 4>> reach;
    bool box_read = false;
};

// A boundary entry's pcurve box grown by the reach of a test within 1e-9 of
// the pcurve (1e-9 and a millionth of the box's size, for the rounding of
// the polylines' bounds): a point outside it is farther than 1e-9 from the
// pcurve. Nothing when there is no box or the growth is not finite (every
// point may be near then).
std::optional<std::array<double, 4>> grown_entry_reach(const std::optional<std::array<double, 4>>& box);

// A hole of the face as a read of its boundary found it apart from the
// enclosing loop: the dart each entry of the walk from its seed has its
// pcurve stored under, and the box round those pcurves.
struct KeptHole {
    std::vector<Dart> entries;
    std::vector<Dart> stored;
    std::array<double, 4> box{};
};

// The kept holes as the last read of the face's boundary listed them, in the
// order of the face's holes: their seeds and boxes, what the tests of a
// point or a box against a hole compare with (each box grown as those tests
// grow it; none where the growth is not finite, which every point is near),
// and the darts their pcurves are stored under. It serves while no kept hole
// has gone since (KeptCornerMap::holes_changes) and the face's holes begin
// with the listed ones: a face that gains a hole at every read reads the new
// one alone instead of looking every hole up again.
struct KeptHoleList {
    std::vector<Dart> seeds;
    std::vector<std::array<double, 4>> boxes;
    // Grown by the reach of a test within 1e-9 of the hole.
    std::vector<std::optional<std::array<double, 4>>> near;
    // Grown by a millionth of the box's size: a box that misses this one
    // holds no point of the hole.
    std::vector<std::optional<std::array<double, 4>>> holds;
    // Grown by the reach of a test within `probe_distance`, for as many of
    // the holes as `probe` has entries.
    double probe_distance = 0.0;
    std::vector<std::optional<std::array<double, 4>>> probe;
    absl::flat_hash_set<Dart> stored;
    std::uint64_t changes = 0;
    // The enclosing loop's box (bit for bit) that the first `within` holes
    // were found inside, with their margins.
    std::array<double, 4> within_domain{};
    std::size_t within = 0;

    void clear(std::uint64_t now) {
        seeds.clear();
        boxes.clear();
        near.clear();
        holds.clear();
        probe.clear();
        stored.clear();
        changes = now;
        within = 0;
    }
};

struct KeptCornerMap {
    absl::flat_hash_map<Dart, KeptCorner> corners;
    // The pcurve each boundary dart read last, shared with the boundary
    // entries that hold it, with its uv box once read: an entry whose dart's
    // pcurve is equal takes the kept one instead of a copy of its own.
    absl::flat_hash_map<Dart, KeptPcurve> pcurves;
    // The holes by seed (refresh_kept_holes), each entry of them with its
    // hole's seed, and the layouts' count of edits that may change a hole and
    // of cuts they had told of when the holes were brought up to date.
    absl::flat_hash_map<Dart, KeptHole> holes;
    absl::flat_hash_map<Dart, Dart> hole_entries;
    std::uint64_t holes_era = 0;
    std::size_t holes_cuts_taken = 0;
    // How many times kept holes have gone, for the list below.
    std::uint64_t holes_changes = 0;
    KeptHoleList hole_list;

    void forget_holes() {
        holes.clear();
        hole_entries.clear();
        ++holes_changes;
    }
    // The kept hole goes, with its entries.
    void forget_hole(absl::flat_hash_map<Dart, KeptHole>::iterator hole) {
        for (Dart d : hole->second.entries) hole_entries.erase(d);
        holes.erase(hole);
        ++holes_changes;
    }
};

// Brings the holes kept for a face up to date for a read of its boundary: a
// hole's walk and pcurves change only by a cut of one of its edges, by a
// placement that rejoins or splits loops, or by an edit outside the imprints.
// So the holes serve only for layouts told of every edge cut
// (ChordLayouts::keep_whole_loops); all are dropped when an edit that may
// change a hole came since (forget_kept_loops), and each hole one of whose
// edges was cut. False (nothing kept) without such layouts.
bool refresh_kept_holes(ChordLayouts* layouts, KeptCornerMap& kept);
// forget_kept_loops for the placement of closed imprints, which adds loops to
// a face and gives some of its holes to the new faces, each as it was: the
// holes kept for the face stand.
void forget_kept_outer_loops(ChordLayouts* layouts);
// forget_kept_loops for a placement on a face with periods. Such a placement
// edits that face alone, the faces it splits off it and the edges it cuts on
// the face's boundary, each cut told (note_edge_cut): another face's holes
// change only where they run along an edge of this face. Every kept outer
// loop is forgotten, and the holes that meet an edge of the face, as a cut
// of that edge forgets them; the other holes serve on.
void forget_kept_loops_beside(ChordLayouts* layouts, const Model& model, FaceKey face);

// What face_loop_corners read of each outgoing dart besides its corner, in
// the same order: the edge it runs along and the dart its pcurve is stored
// under (Face::pcurve_at's). A reader of the same loops that the model has not
// changed since takes them instead of looking them up again. With kept
// corners, also each dart's pcurve as its kept corner shares it (equal to the
// face's) and that pcurve's uv box.
struct CornerReads {
    std::vector<EdgeKey> edges;
    std::vector<Dart> stored;
    std::vector<std::shared_ptr<const TrimmedCurve2>> pcurves;
    std::vector<std::optional<std::array<double, 4>>> boxes;
    // grown_entry_reach of each box, kept with it.
    std::vector<std::optional<std::array<double, 4>>> reaches;

    void clear() {
        edges.clear();
        stored.clear();
        pcurves.clear();
        boxes.clear();
        reaches.clear();
    }
};

// face_loop_corners, with what it read of each outgoing dart (emptied when
// the outgoing darts are).
ImprintResult<std::vector<SupportCorner>> face_loop_corners(const Model& model, FaceKey face,
                                                            std::vector<Dart>& outgoing, KeptCornerMap* kept,
                                                            CornerReads* reads);

}  // namespace tolm
