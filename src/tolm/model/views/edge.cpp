// Vertex and edge views and their neighbourhoods. Every lookup goes through the
// model's dart index; cells with no registered entity are skipped.
#include "tolm/model/views/edge.h"

#include <absl/container/flat_hash_set.h>

#include "tolm/base/fault.h"
#include "tolm/model/model.h"
#include "tolm/model/sheet.h"
#include "tolm/model/views/face.h"

namespace tolm {
namespace {

// Registrations are looked up by the representative dart of a cell, so any dart of the vertex is
// first reduced to that one. The result is empty when the cell has no registered vertex.
std::optional<VertexKey> vertex_at(const Model& model, Dart dart) {
    return model.vertex_key_of_cell(model.topology().cell_representative(dart, Dim::Zero));
}

std::optional<EdgeKey> edge_at(const Model& model, Dart dart) {
    return model.edge_key_of_cell(model.topology().cell_representative(dart, Dim::One));
}

// One view per distinct registered face among the 2-cells met around the
// container cell, each seen from the first dart that reaches it.
std::vector<Face> distinct_faces(const Model& model, Dart dart, Dim container) {
    std::vector<Face> faces;
    faces.reserve(4);
    absl::flat_hash_set<FaceKey> yielded;
    for (Dart x : model.topology().incident_cells(dart, container, Dim::Two)) {
        const auto key = model.face_key_of_cell(model.topology().cell_representative(x, Dim::Two));
        // Two cells can carry the same face key, and the insert then reports false. The key is
        // marked before the view is built, so a face whose view comes back empty here is not tried
        // again from a later dart.
        if (!key || !yielded.insert(*key).second) continue;
        if (auto face = model.face_at_dart(x)) faces.push_back(*face);
    }
    return faces;
}

// Unlike distinct_faces, this keeps repeats: a sheet key met on two incident 3-cells gives two
// entries, each with its own dart.
std::vector<Sheet> incident_sheets(const Model& model, Dart dart, Dim container) {
    std::vector<Sheet> sheets;
    sheets.reserve(4);
    for (Dart x : model.topology().incident_cells(dart, container, Dim::Three)) {
        // The dart index keys sheets by every dart they have.
        if (const auto key = model.sheet_key_of_dart(x)) sheets.push_back(Sheet{&model, *key, x});
    }
    return sheets;
}

}  // namespace

std::vector<Edge> Vertex::edges(const Model& model, Dart dart) {
    std::vector<Edge> edges;
    edges.reserve(4);
    for (Dart x : model.topology().incident_cells(dart, Dim::Zero, Dim::One)) {
        if (const auto key = edge_at(model, x)) edges.push_back(Edge::from_dart(model, *key, x));
    }
    return edges;
}

std::vector<Face> Vertex::faces(const Model& model, Dart dart) { return distinct_faces(model, dart, Dim::Zero); }

std::vector<Sheet> Vertex::sheets(const Model& model, Dart dart) { return incident_sheets(model, dart, Dim::Zero); }

Edge Edge::from_dart(const Model& model, EdgeKey key, Dart dart) {
    EdgeEnds ends = EdgeEnds::NoVertex;
    if (const auto near = vertex_at(model, dart)) {
        const auto far = vertex_at(model, model.topology().alpha(Dim::Zero, dart));
        // With vertex A at the dart, a far end B gives Bounded, while a far end A (a closed edge)
        // or an unregistered one gives OneVertex. The far end is not consulted when the near one
        // has no vertex, so the two darts of a half-registered edge classify differently.
        ends = far && *far != *near ? EdgeEnds::Bounded : EdgeEnds::OneVertex;
    }
    return Edge{ends, &model, key, dart};
}

std::vector<Face> Edge::faces(const Model& model, Dart dart) { return distinct_faces(model, dart, Dim::One); }

std::vector<Vertex> Edge::vertices(const Model& model, Dart dart) {
    std::vector<Vertex> vertices;
    vertices.reserve(4);
    for (Dart x : model.topology().incident_cells(dart, Dim::One, Dim::Zero)) {
        if (const auto key = vertex_at(model, x)) vertices.push_back(Vertex{&model, *key, x});
    }
    return vertices;
}

std::vector<Sheet> Edge::sheets(const Model& model, Dart dart) { return incident_sheets(model, dart, Dim::One); }

// The order of the pair follows the dart: starting from its alpha0 partner swaps the two vertices.
// The keys are checked before they are dereferenced.
std::pair<Vertex, Vertex> Edge::end_vertices(const Model& model, Dart dart) {
    const Dart end = model.topology().alpha(Dim::Zero, dart);
    const auto start_key = vertex_at(model, dart);
    const auto end_key = vertex_at(model, end);
    if (!start_key || !end_key || *start_key == *end_key) fault("a bounded edge has two distinct ends");
    return {Vertex{&model, *start_key, dart}, Vertex{&model, *end_key, end}};
}

namespace {

// The involutions that keep a dart on its edge. Alpha1 is left out because it leads to the
// neighbouring edge of the same face.
constexpr std::array<Dim, 3> kEdgeOrbit = {Dim::Zero, Dim::Two, Dim::Three};

}  // namespace

std::vector<FaceKey> Model::faces_around_edge(Dart dart) const {
    std::vector<FaceKey> faces;
    faces.reserve(4);
    // The orbit visits darts, not cells, so a face turns up once for each of its darts on the
    // edge.
    Orbit walk = topology().orbit(dart, kEdgeOrbit);
    while (auto d = walk.next()) {
        const auto key = face_key_of_cell(topology().cell_representative(*d, Dim::Two));
        if (!key) continue;
        const FaceKey current = current_face_key(*key);
        // Repeats are compared after current_face_key, so two indexed keys that map to one face
        // are listed once, in the order first met.
        if (std::find(faces.begin(), faces.end(), current) == faces.end()) faces.push_back(current);
    }
    return faces;
}

std::optional<Dart> Model::edge_dart_on_face(Dart dart, FaceKey face) const {
    Orbit walk = topology().orbit(dart, kEdgeOrbit);
    while (auto d = walk.next()) {
        // An unregistered cell yields an empty optional, which never equals a key, so the walk
        // passes over it. The first match in orbit order is returned.
        if (face_key_of_cell(topology().cell_representative(*d, Dim::Two)) == face) return *d;
    }
    return std::nullopt;
}

}  // namespace tolm
