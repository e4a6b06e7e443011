// Vertex and edge views: a registered vertex or edge seen through one of its
// darts, with the neighbourhood queries of both (their edges, faces, vertices
// and sheets) and the two ends of a bounded edge. Face views are in face.h,
// loops in loop.h, sheets, shells, solids and profiles in sheet.h, solid.h and
// profile.h.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "tolm/model/keys.h"
#include "tolm/topology/gmap.h"

namespace tolm {

class Model;
class Sheet;
struct Edge;
struct Face;

// How an edge's ends are registered, seen from the dart of its view.
enum class EdgeEnds : std::uint8_t {
    // Both ends have registered vertices, and they are different vertices.
    Bounded = 0,
    // The dart's own end has a vertex; the far end has none or the same one.
    OneVertex = 1,
    // The dart's own end has no vertex.
    NoVertex = 2,
};

struct Vertex {
    const Model* model = nullptr;
    VertexKey key = VertexKey::null();
    Dart dart;

    friend bool operator==(const Vertex&, const Vertex&) = default;

    // One view per registered edge at the vertex of the dart, in the vertex
    // cell's breadth-first order from the dart.
    static std::vector<Edge> edges(const Model& model, Dart dart);
    // One view per distinct registered face at the vertex, each seen from the
    // first dart that reaches it.
    static std::vector<Face> faces(const Model& model, Dart dart);
    // One entry per sheet cell at the vertex that carries a registered sheet.
    static std::vector<Sheet> sheets(const Model& model, Dart dart);
};

struct Edge {
    EdgeEnds ends = EdgeEnds::NoVertex;
    const Model* model = nullptr;
    EdgeKey key = EdgeKey::null();
    Dart dart;

    friend bool operator==(const Edge&, const Edge&) = default;

    // The view with its ends classified from the dart; the key is taken as
    // given, unchecked against the dart.
    static Edge from_dart(const Model& model, EdgeKey key, Dart dart);

    static std::vector<Face> faces(const Model& model, Dart dart);
    static std::vector<Vertex> vertices(const Model& model, Dart dart);
    static std::vector<Sheet> sheets(const Model& model, Dart dart);
    // The vertex at the dart and the one at its alpha0 partner; an edge without
    // two distinct registered ends is a broken invariant ("a bounded edge has
    // two distinct ends"). (The field `ends` already holds the name.)
    static std::pair<Vertex, Vertex> end_vertices(const Model& model, Dart dart);
};

}  // namespace tolm
