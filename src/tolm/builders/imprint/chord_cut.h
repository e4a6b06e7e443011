// What the chord placement hands the chord split and takes back from it, so
// that a face cut again and again is not walked again after every cut.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "tolm/builders/imprint/imprints.h"

namespace tolm {

// The walks of a chord cut's loops. `before`, when not empty, is the walk of
// the split loop from its seed as walked_loop_from gives it. After the cut,
// `one` and `two` are the walks of the source face's and the new face's
// outer loops from their seeds, both empty when the cut could not follow the
// relinking (cuts hanging at the loop's corners move between the loops).
struct ChordCutWalks {
    std::span<const Dart> before;
    // Whether the face's pcurves are those of the darts of `before`, each
    // under its own dart, and no others (a face a followed cut made).
    bool pcurves_by_walk = false;
    // Whether the record was handed over without its pcurves, which the split
    // takes from the stored face once it holds the dart index: a face cut
    // many times is then not copied on every cut.
    bool take_pcurves = false;
    // Whether every profile of the model lies on a chain of its own, kept by
    // the caller across its cuts and found by the second cut that asks: the
    // first reads the profile store once either way, and a single cut spares
    // the sort that finding it costs.
    struct ProfilesApart {
        std::optional<bool> apart;
        std::size_t asked = 0;
    };
    ProfilesApart* profiles_apart = nullptr;
    std::vector<Dart> one, two;
    // Each new walk starts with `length` darts of the old walk, from its
    // dart `from` on (round the end); the section's darts follow.
    struct Run {
        std::size_t from = 0, length = 0;
    };
    Run one_run, two_run;
};

ImprintResult<PlacedSection> split_face_by_chord(Model& model, FaceKey face, FaceAttr record,
                                                 const LoopDefinition& loop, const ChordChain& chain,
                                                 ChordCutWalks& walks);

// Cuts the face along a chain between two corners of one of its holes: the
// region between the chain and the hole becomes a new face, and the face
// keeps the hole grown by that region.
ImprintResult<PlacedSection> split_face_by_hole_chord(Model& model, FaceKey face, FaceAttr record,
                                                      const LoopDefinition& hole, const ChordChain& chain);

// Cuts a band (two loops once round the period along `axis`, and holes)
// along a chain that leaves one of its holes and comes back to it once round
// that period: the chain and either run of the hole make a loop once round
// it, and the face parts into two bands, each between one of those loops and
// the band's loop that runs the other way. The face keeps the band of its
// first loop; each other hole goes with the band that holds it.
ImprintResult<PlacedSection> split_band_by_hole_chord(Model& model, FaceKey face, FaceAttr record,
                                                      const LoopDefinition& hole, const ChordChain& chain,
                                                      ParameterAxis axis, double period);

// Whether each of the two caps that a chain once round the period of a
// surface closed by poles cuts with the hole has a corner whose meridian
// meets its loop there alone: the cap is laid out, meshed and written closed
// along that meridian to its pole. A cap whose loop wanders back along the
// period over every corner has none.
bool hole_chord_caps_open_to_poles(const Model& model, const FaceAttr& record, const LoopDefinition& hole,
                                   const ChordChain& chain, ParameterAxis axis, double period);

}  // namespace tolm
