// The outer loop of a face as imprint_face read it for the imprints' ends,
// handed to the chord placement of the same face while nothing has changed
// the face since: the walk from the loop's seed and the corner each dart of
// it leaves, which the placement would otherwise walk and find again, and
// what the corners' read found of each dart (its edge and the dart its pcurve
// is stored under), when that read is the corners' own. Also the look-up of
// the face a cut edge lies on through the kept loops.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tolm/builders/imprint/imprints.h"
#include "tolm/builders/imprint/kept_corners.h"
#include "tolm/topology/gmap.h"

namespace tolm {

struct KnownLoop {
    std::vector<Dart> walk;
    std::vector<SupportCorner> corners;
    // Empty, or one entry a dart of the walk.
    CornerReads reads;
};

// kept_loop_corners, with the uv box (pcurve_uv_box) of each dart's pcurve
// on the face, none where it has no finite one, and when asked the corners
// by their u, as (u, place) in order of u: every corner but those with a
// coordinate that is not a number.
bool kept_loop_corners(ChordLayouts* layouts, const Model& model, FaceKey face, std::vector<Dart>& walk,
                       std::vector<SupportCorner>& corners, std::vector<std::optional<std::array<double, 4>>>& boxes,
                       std::vector<std::pair<double, std::size_t>>* by_u = nullptr);

// The face whose 2-cell holds the dart, as the dart index gives it, when the
// dart or its far dart lies on the kept loop of a face lately told to hold a
// cut edge (note_cut_face); nothing otherwise, and then the cell is to be
// read.
std::optional<FaceKey> kept_loop_face(ChordLayouts* layouts, const Model& model, Dart dart);
void note_cut_face(ChordLayouts* layouts, FaceKey face);

// place_chord_imprint, with the first face's loop known (it may be null); the
// loop serves the first face's first layout only, and only when its walk
// starts at that face's one loop's seed.
ImprintResult<std::vector<PlacedSection>> place_chord_imprint(Model& model, std::vector<FaceKey> work,
                                                              std::span<const Imprint> imprints,
                                                              std::span<const ImprintEnds> ends, ChordLayouts* layouts,
                                                              KnownLoop* known);

}  // namespace tolm
