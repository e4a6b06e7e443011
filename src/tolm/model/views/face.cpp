// Face views from keys and darts, the face queries (edges, vertices, pcurves,
// darts), the face handle, turning a face over, and the corners of a loop. The
// loop walk is in face_loops.cpp.
#include "tolm/model/views/face.h"

#include <cmath>

#include "tolm/base/fault.h"
#include "tolm/model/handles.h"
#include "tolm/model/model.h"
#include "tolm/model/views/edge.h"

namespace tolm {

const FaceAttr& Face::attr() const {
    const FaceAttr* record = model->faces().get(key);
    if (record == nullptr) fault("face key should be in map");
    return *record;
}

Dart Face::seed() const {
    const Dart first = attr().first_seed();
    return reversed ? model->topology().alpha(Dim::Zero, first) : first;
}

namespace {

// Builders ask for a face view between edits, each of which drops the dart
// index; a model of a few faces answers without building it again.
constexpr std::size_t kFacesCheckedDirectly = 8;

// Whether the face holds its 2-cell alone: no other face record is seeded in
// it. The dart index then gives the cell to this face, as its build enters
// every face seeded in the cell and keeps one of them.
bool alone_in_cell(const Model& model, FaceKey key, Dart cell) {
    const GMap& map = model.topology();
    for (const auto& [other, face] : model.faces()) {
        if (other == key) continue;
        const Dart seed = face.first_seed();
        if (map.contains(seed) && map.cell_representative(seed, Dim::Two) == cell) return false;
    }
    return true;
}

}  // namespace

Face Face::from_key(const Model& model, FaceKey key) {
    const FaceAttr* record = model.faces().get(key);
    if (record == nullptr) fault("face key should be in map");
    const Dart cell = model.topology().cell_representative(record->first_seed(), Dim::Two);
    if (!model.dart_index_is_built() && model.faces().size() <= kFacesCheckedDirectly &&
        alone_in_cell(model, key, cell)) {
        return Face{&model, key, false};
    }
    const auto found = model.face_key_of_cell(cell);
    if (!found) fault("FaceAttr must be registered to produce a Face view");
    return Face{&model, *found, false};
}

std::optional<Face> Model::face_at_dart(Dart dart) const {
    const auto key = face_key_of_cell(topology().cell_representative(dart, Dim::Two));
    if (!key) return std::nullopt;
    const FaceAttr* record = faces().get(*key);
    if (record == nullptr) fault("face key should be in map");
    const auto opposite = topology().relative_orientation(record->first_seed(), dart, Dim::Two);
    if (!opposite) fault("face orientation requires dart to belong to face");
    return Face{this, *key, *opposite};
}

std::vector<Edge> Face::edges() const {
    std::vector<Edge> edges;
    for (const BoundaryCycle& loop : loops()) {
        for (Edge& edge : Loop::edges(loop)) edges.push_back(edge);
    }
    return edges;
}

std::vector<Vertex> Face::vertices() const {
    std::vector<Vertex> vertices;
    for (const BoundaryCycle& loop : loops()) {
        for (Vertex& vertex : Loop::vertices(loop)) vertices.push_back(vertex);
    }
    return vertices;
}

std::optional<TrimmedCurve2> Face::pcurve_at(Dart dart) const {
    const PcurveMap& pcurves = attr().pcurves;
    const GMap& map = model->topology();
    checked_index(map.dart_count(), dart.index());
    if (pcurves.empty()) return std::nullopt;
    // A pcurve is stored under one dart of its edge on the face; the far end of
    // the same side reaches it by alpha0, the other side of a seam by alpha2.
    for (Dart d : {dart, map.alpha(Dim::Zero, dart), map.alpha(Dim::Two, dart)}) {
        const auto it = pcurves.find(d);
        if (it == pcurves.end()) continue;
        // Not one conditional expression: with the stored pcurve const, its
        // value would be a const copy, copied once more into the result.
        if (reversed) return it->second.reversed();
        return it->second;
    }
    return std::nullopt;
}

std::vector<Dart> Face::darts() const {
    const FaceAttr& record = attr();
    const GMap& map = model->topology();
    static constexpr std::array<Dim, 3> kFaceOrbit = {Dim::Zero, Dim::One, Dim::Three};
    std::vector<Dart> darts;
    DartSet listed(map.dart_count());
    auto append_cell = [&](Dart seed) {
        Orbit walk = map.orbit(seed, kFaceOrbit);
        while (auto d = walk.next()) {
            if (listed.insert(*d)) darts.push_back(*d);
        }
    };
    if (const auto* definitions = record.boundary.loops()) {
        // Loops joined by the face's cuts share one 2-cell: a seed listed
        // already has its whole cell listed.
        for (const LoopDefinition& definition : *definitions) {
            if (!listed.contains(definition.seed)) append_cell(definition.seed);
        }
    } else {
        // A face without loops still has its 2-cell: copying or removing it
        // must see those darts too.
        append_cell(*record.boundary.closed_dart());
    }
    return darts;
}

FaceDartSet Face::dart_set() const {
    std::vector<Dart> listed = darts();
    return FaceDartSet{std::move(listed), model, seed()};
}

FaceHandle Face::into_handle(SharedModel shared) const {
    if (!model->faces().contains(key)) {
        shared.release();
        fault("face key should be in map");
    }
    const Dart start = seed();
    return FaceHandle{std::move(shared), key, start};
}

void Model::reverse_face(FaceKey key) {
    const FaceAttr* record = faces().get(key);
    if (record == nullptr) return;
    FaceBoundary boundary = record->boundary;
    if (auto* loops = boundary.loops()) {
        for (LoopDefinition& loop : *loops) loop.seed = topology().alpha(Dim::Zero, loop.seed);
    }
    // The face must be registered for its cell, as every view of it requires.
    Face::from_key(*this, key);
    // Every entry moves, not only those on the loops' own darts: a pcurve kept
    // under the far end or the other side of a seam stays reachable from the
    // loop dart it serves (pcurve_at looks through alpha0 and alpha2).
    PcurveMap pcurves;
    pcurves.reserve(record->pcurves.size());
    for (const auto& [dart, pcurve] : record->pcurves) {
        pcurves.insert_or_assign(topology().alpha(Dim::Zero, dart), pcurve.reversed());
    }
    // Turning a face over keeps every cell and every owner: the first seed
    // moves to its alpha0 partner in the same 2-cell, which is all the dart
    // index reads of the record that changes (the dart the face is listed at),
    // and the labelling reads only the cells. Both are kept, the index patched,
    // so that callers turning many faces do not rebuild it for each.
    const Dart old_seed = record->first_seed();
    std::unique_ptr<DartIndex> index = dart_index_.take_for_update();
    std::unique_ptr<const std::expected<Labelling, EmbeddingError>> labelling = labelling_.take();
    const bool patched = labelling_patched_;
    FaceAttr* stored = faces_mut().get(key);
    if (stored == nullptr) return;
    stored->boundary = std::move(boundary);
    stored->pcurves = std::move(pcurves);
    if (index) {
        index->move_defining_dart(EntityKey(key), old_seed, stored->first_seed());
        dart_index_.put(std::move(index));
    }
    if (labelling) {
        labelling_.put(std::move(labelling));
        labelling_patched_ = patched;
    }
}

std::optional<CornerPosition> LoopCorners::next() {
    if (next_ >= corners_.size()) return std::nullopt;
    const LoopCorner& corner = corners_[next_++];
    const Model& model = *face_.model;
    const GMap& map = model.topology();
    const auto edge_key = model.edge_key_of_cell(map.cell_representative(corner.outgoing, Dim::One));
    if (!edge_key) fault("LoopCorner outgoing dart must have an edge");
    const Edge edge = Edge::from_dart(model, *edge_key, corner.outgoing);
    const auto pcurve = face_.pcurve_at(edge.dart);
    if (!pcurve) {
        *missing_ = MissingCornerPcurve{face_.key, edge.dart};
        next_ = corners_.size();
        return std::nullopt;
    }
    const auto vertex = model.vertex_key_of_cell(map.cell_representative(edge.dart, Dim::Zero));
    if (!vertex) return CornerPosition{pcurve->point_at_fraction(0.0), std::nullopt};
    const VertexAttr* point = model.vertices().get(*vertex);
    if (point == nullptr) fault("vertex key should be in map");
    const Surface& surface = face_.attr().surface;
    const auto uv = surface.parameters_of(point->point);
    if (!uv) return CornerPosition{pcurve->point_at_fraction(0.0), vertex};
    return CornerPosition{align_uv_with_pcurve(surface, *pcurve, *uv), vertex};
}

namespace {

// The whole number nearest to x, halves away from zero, kept as a double so
// that a NaN or an infinite quotient stays one.
double round_half_away(double x) { return std::round(x); }

}  // namespace

Point2 align_uv_with_pcurve(const Surface& surface, const TrimmedCurve2& pcurve, Point2 uv) {
    const Point2 a = pcurve.point_at_fraction(0.0);
    const Point2 b = pcurve.point_at_fraction(1.0);
    const Point2 middle{(a.x + b.x) / 2.0, (a.y + b.y) / 2.0};
    const Periodicity periodicity = surface.periodicity();
    if (const auto pu = periodicity.u_period()) uv.x += round_half_away((middle.x - uv.x) / *pu) * *pu;
    if (const auto pv = periodicity.v_period()) uv.y += round_half_away((middle.y - uv.y) / *pv) * *pv;
    return uv;
}

}  // namespace tolm
