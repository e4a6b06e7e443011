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
// The same for a builder that changes the copy's geometry and copies it into
// its own model, whose commit then checks it: a copy that needs nothing of a
// commit but its records' data is accepted without the commit's checks
// (Model::accept_copy_into_empty_model); any other is committed as above. The
// result is the model and dart isolate_face gives.
IsolatedCopy isolate_face_for_builder(const Face& face);
// Whether a commit would find nothing in the model's records to delete or walk:
// no sheet or solid, at most one face, each vertex and edge alone on its cell,
// each profile on an edge's cell and alone on its chain, every record's dart in
// the map. A copy into an empty model that holds so needs nothing of its
// commit but its records' data.
bool holds_one_record_per_cell(const Model& model);
// `dart` is a dart of the solid, the one whose copy is returned.
IsolatedCopy isolate_solid(const Solid& solid, Dart dart);
IsolatedCopy isolate_profile(const Model& source, Dart dart);
// The sheet (or shell of a solid) through the dart.
IsolatedCopy isolate_sheet(const Model& source, Dart dart);
// The 0-cell of the dart, with the edges that end there.
IsolatedCopy isolate_vertex(const Model& source, Dart dart);

// A free copy of the edge, whatever it belongs to: its record's dart and that
// dart's alpha0 partner, with the vertices at both; the copy of the record's
// dart is returned. A key that is not live is a broken invariant ("edge key
// should be in map").
IsolatedCopy isolate_free_edge(const Model& source, EdgeKey edge);
// The same free copy made inside `target`'s open transaction.
Dart copy_free_edge_into(Model& target, const Model& source, EdgeKey edge);

}  // namespace tolm
