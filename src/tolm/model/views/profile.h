// Profile views: a chain of edges, open or closed, walked from the profile's
// dart, with its edges and vertices in walk order. The chain read as one curve
// is profile_curve.h.
#pragma once

#include <vector>

#include "tolm/model/keys.h"
#include "tolm/model/views/edge.h"
#include "tolm/topology/gmap.h"

namespace tolm {

class Model;

struct Profile {
    const Model* model = nullptr;
    ProfileKey key = ProfileKey::null();
    Dart dart;

    friend bool operator==(const Profile&, const Profile&) = default;

    // One view per registered edge of the chain, at the edge's near end.
    static std::vector<Edge> edges(const Model& model, Dart dart);
    // The registered vertex at each edge's near end; an open chain ends with
    // the far end of its last edge, so its first and last entries are its ends.
    static std::vector<Vertex> vertices(const Model& model, Dart dart);
};

}  // namespace tolm
