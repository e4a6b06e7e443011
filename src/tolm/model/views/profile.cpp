// The edges and vertices of a profile: its boundary walk taken two darts at a
// time, the first dart of each edge of the chain.
#include "tolm/model/views/profile.h"

#include "tolm/model/boundary.h"
#include "tolm/model/model.h"

namespace tolm {

std::vector<Edge> Profile::edges(const Model& model, Dart dart) {
    std::vector<Edge> edges;
    edges.reserve(4);
    BoundaryWalk walk(model, dart);
    for (auto d = walk.next(); d; d = walk.nth(1)) {
        const auto key = model.edge_key_of_cell(model.topology().cell_representative(*d, Dim::One));
        if (key) edges.push_back(Edge::from_dart(model, *key, *d));
    }
    return edges;
}

std::vector<Vertex> Profile::vertices(const Model& model, Dart dart) {
    const GMap& map = model.topology();
    auto vertex_at = [&](Dart d) -> std::optional<Vertex> {
        const auto key = model.vertex_key_of_cell(map.cell_representative(d, Dim::Zero));
        if (!key) return std::nullopt;
        return Vertex{&model, *key, d};
    };
    const std::vector<Dart> walked = BoundaryWalk(model, dart).collect_darts();
    std::vector<Vertex> vertices;
    vertices.reserve(4);
    for (std::size_t k = 0; k < walked.size(); k += 2) {
        if (auto v = vertex_at(walked[k])) vertices.push_back(*v);
    }
    // An open chain ends at the far end of its last edge.
    if (walked.size() % 2 == 0 && !walked.empty() && !BoundaryWalk::is_closed(model, dart)) {
        if (auto v = vertex_at(walked.back())) vertices.push_back(*v);
    }
    return vertices;
}

}  // namespace tolm
