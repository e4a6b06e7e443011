#include "tolm/builders/boolean/solid/edge_probes.h"

#include <cmath>

#include "tolm/model/model.h"
#include "tolm/model/views/face.h"

namespace tolm {

std::vector<FaceProbe> own_edge_probes(const Model& model, FaceKey face_key, const DomainPolygon& polygon,
                                       const absl::flat_hash_set<EdgeKey>& own_edges) {
    const FaceAttr* attr = model.faces().get(face_key);
    if (attr == nullptr) return {};
    const Face face = Face::from_key(model, face_key);
    std::vector<FaceProbe> out;
    for (const DomainLoop& loop : polygon.domain.loops)
        for (const DomainPiece& piece : loop) {
            const std::optional<EdgeKey> edge =
                model.edge_key_of_cell(model.topology().cell_representative(piece.dart, Dim::One));
            if (!edge || !own_edges.contains(*edge)) continue;
            const Point2 uv = piece.position(0.5);
            if (!std::isfinite(uv.x) || !std::isfinite(uv.y)) continue;
            out.push_back(FaceProbe{attr->surface.point_at(uv.x, uv.y), face.normal_at(uv.x, uv.y)});
        }
    return out;
}

// The piece meets the operand's boundary nowhere inside it, once imprinted:
// only along its cut edges, and along own edges that lie on that boundary. A
// point of an own edge that lies off it has a ball round it wholly on one
// side, and the ball holds part of the piece, which so takes the point's
// class. A point on one of the operand's faces decides nothing: the piece may
// meet that face at the point alone.
std::optional<FaceClass> class_from_edge_probes(std::span<const FaceProbe> probes, FaceKey piece,
                                                const OperandClassifier& classifier) {
    std::optional<FaceClass> found;
    for (const FaceProbe& probe : probes) {
        const auto c = classify_probe(probe, piece, classifier);
        if (!c || (*c != FaceClass::Inside && *c != FaceClass::Outside)) continue;
        if (found && *found != *c) return std::nullopt;
        found = *c;
    }
    return found;
}

}  // namespace tolm
