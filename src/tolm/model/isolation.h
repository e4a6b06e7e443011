// Copies of one entity into a model of its own: a set of darts is copied with
// the links among them (links that leave the set are cut) and the records on
// them: vertices and edges whose cells meet the set, profiles, faces, sheets
// and solids only when the set holds all of their darts. The records are found
// through the source's dart index, so a copy costs what it copies, not the
// size of the model it comes from.
#pragma once

#include <span>
#include <vector>

#include "tolm/model/model.h"

namespace tolm {

// A committed model holding the copy, and the copy of the dart it was made
// from.
struct IsolatedCopy {
    Model model;
    Dart dart;
};

// Copies the darts (a list without repeats, in the order their copies are
// numbered) and the records on them into `target`, whose transaction is open;
// each copied record is reported to that transaction. Returns the copy of
// every dart, by the position of the dart in the list.
std::vector<Dart> copy_dart_set_into(Model& target, const Model& source, std::span<const Dart> darts);

// The copy of the darts in a fresh model, committed; `dart` must be one of
// them. A refused commit is a broken invariant ("isolating valid topology
// should produce a valid model").
IsolatedCopy isolate_dart_set(const Model& source, std::span<const Dart> darts, Dart dart);

// The vertex cell of the dart, with the edges that end there.
IsolatedCopy isolate_vertex(const Model& source, Dart dart);
// The edge cell of the dart (every side of it) with its end vertices.
IsolatedCopy isolate_edge(const Model& source, Dart dart);
// The chain of edges through the dart on its side, with its vertices and the
// profile registered on it.
IsolatedCopy isolate_profile(const Model& source, Dart dart);
// A free copy of the edge, whatever it belongs to: its record's dart and that
// dart's alpha0 partner, with the vertices at both. The copy of the record's
// dart is returned.
IsolatedCopy isolate_free_edge(const Model& source, EdgeKey edge);
// The same free copy made inside `target`'s open transaction; returns the
// copy of the edge record's dart.
Dart copy_free_edge_into(Model& target, const Model& source, EdgeKey edge);

}  // namespace tolm
