// Copying entities between models: a list of source darts is copied into a
// target model with the links among them, and with every entity those darts
// carry (vertices and edges with any dart listed; profiles, faces, sheets and
// solids only whole). The target's open transaction records each copy; the
// caller commits or rolls it back. Copies into a fresh model of their own are
// isolation.h.
#pragma once

#include <span>

#include "tolm/topology/gmap.h"

namespace tolm {

class Model;
struct Face;
struct Solid;

// Copies the listed source darts (repeats dropped, each at its first place)
// into `target`, numbering the copies in list order, and returns the copy of
// `start`. Links between listed darts are copied; a link to an unlisted dart
// becomes free, except that a link into a 2-cell a solid owns (a shell
// connector) is copied as the link to the listed dart beyond that cell. A
// start dart that is not listed is a broken invariant ("merged dart reference
// must have a remapped dart"); so is a target without an open transaction.
Dart copy_darts_into(Model& target, const Model& source, std::span<const Dart> darts, Dart start);
// The same, telling through `exact` whether the copy is the image of whole
// components of a source in an accepted state (Transaction::holds_accepted_state):
// the listed darts closed under every involution, and every record and
// Embedding entry on them copied with its data. Such a copy already is what
// its commit would make of it (each vertex on its cell's smallest dart, no
// record to merge or assign) and passes every check the commit runs. For a
// target that was empty when its transaction opened: an exact copy of a
// source without Embedding entries records no event, since the commit of
// records that all came with their data reads none; the target then holds
// its state as accepted, with the source's dart index carried over
// (Model::adopt_exact_copy), and its commit checks and builds nothing.
Dart copy_darts_into(Model& target, const Model& source, std::span<const Dart> darts, Dart start, bool& exact);

// The 1-cell of the dart; returns the copy of the dart.
Dart copy_edge_into(Model& target, const Model& source, Dart dart);
// The darts of the face's loops (or of its Closed 2-cell); returns the copy of
// the view's start dart: the first seed, or its alpha0 partner when reversed.
Dart copy_face_into(Model& target, const Face& face);
// Every shell of the solid, outer first, then the darts of the solid's volume
// that no shell lists (its shell connector); returns the copy of `dart`, a
// dart of the solid.
Dart copy_solid_into(Model& target, const Solid& solid, Dart dart);
Dart copy_solid_into(Model& target, const Solid& solid, Dart dart, bool& exact);
// The chain of edges through the dart (Model::profile_component): from a
// profile record's dart the walk along it, from its alpha0 partner the whole
// chain as well; returns the copy of the dart.
Dart copy_profile_into(Model& target, const Model& source, Dart dart);

}  // namespace tolm
