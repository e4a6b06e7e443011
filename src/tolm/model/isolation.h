// Isolation: one entity, with the entities its darts carry, copied into a
// fresh model of its own and committed (copy.h does the copying). Every
// single-entity modelling operation and every Python `isolated` method starts
// from one; the caller finds the entity's key from the returned dart.
#pragma once

#include "tolm/model/model.h"

namespace tolm {

struct Face;
struct Solid;

// The committed model holding nothing but the copy (revision 1, darts from 0
// in the order they were listed, keys 1v1, 2v1, … in source slot order), and
// the copy of the dart the copy started from. A copy that does not commit is
// a broken invariant ("isolating valid topology should produce a valid model"
// and the edit error's diagnostic form). The source is only read.
struct IsolatedCopy {
    Model model;
    Dart dart;
};

IsolatedCopy isolate_edge(const Model& source, Dart dart);
IsolatedCopy isolate_face(const Face& face);
// `dart` is a dart of the solid, the one whose copy is returned.
IsolatedCopy isolate_solid(const Solid& solid, Dart dart);
IsolatedCopy isolate_profile(const Model& source, Dart dart);
// The sheet (or shell of a solid) through the dart.
IsolatedCopy isolate_sheet(const Model& source, Dart dart);
// The 0-cell of the dart, with the edges that end there.
IsolatedCopy isolate_vertex(const Model& source, Dart dart);

}  // namespace tolm
