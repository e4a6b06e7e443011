#include "tolm/builders/boolean/operand.h"

#include <cmath>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "tolm/base/fault.h"
#include "tolm/measure/solid_validation.h"
#include "tolm/model/model.h"
#include "tolm/model/sheet.h"
#include "tolm/model/transaction.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/loop.h"
#include "tolm/model/views/profile.h"
#include "tolm/model/views/solid.h"

namespace tolm {

namespace {

// The views' keys in view order, each once; entries without a key skipped.
template <typename K, typename View>
std::vector<K> distinct_keys(const std::vector<View>& views) {
    std::vector<K> keys;
    keys.reserve(views.size());
    absl::flat_hash_set<K> seen;
    seen.reserve(views.size());
    for (const View& v : views)
        if (!v.key.is_null() && seen.insert(v.key).second) keys.push_back(v.key);
    return keys;
}

template <typename ViewsV, typename ViewsE, typename ViewsF>
BooleanOperand operand_of(const ViewsV& vertices, const ViewsE& edges, const ViewsF& faces) {
    return {distinct_keys<VertexKey>(vertices), distinct_keys<EdgeKey>(edges), distinct_keys<FaceKey>(faces)};
}

std::unexpected<BooleanError> unregistered(const EntityKey& reference) {
    return std::unexpected(BooleanError(BooleanError::UnregisteredEntity{reference}));
}

// The operand's failure relabelled with the entry's OperandId.
BooleanError named(BooleanError error, const OperandId& id) {
    if (error.is<BooleanError::UnregisteredEntity>()) return BooleanError::UnregisteredOperand{id};
    return error;
}

template <typename Entry, typename Reference>
std::optional<BooleanOperand> next_record(const Model& model, OperandCollection<Entry>& c, Reference reference) {
    if (c.error || c.next >= c.entries.size()) return std::nullopt;
    const Entry& entry = c.entries[c.next++];
    auto operand = build_boolean_operand(model, EntityKey(reference(entry)));
    if (operand) return std::move(*operand);
    c.error = named(std::move(operand.error()), entry.id);
    c.next = c.entries.size();
    return std::nullopt;
}

template <typename Entry, typename Step>
std::expected<std::vector<BooleanOperand>, BooleanError> collect(const Model& model, std::span<const Entry> entries,
                                                                 Step step) {
    OperandCollection<Entry> collection{entries, 0, std::nullopt};
    std::vector<BooleanOperand> operands;
    operands.reserve(entries.size());
    while (auto operand = step(model, collection)) operands.push_back(std::move(*operand));
    if (collection.error) return std::unexpected(std::move(*collection.error));
    return operands;
}

// The keys over the solid's shells, each once in first-seen order, as the
// solid's views list them. The three lists share the shells and one set of
// sheet walks, which reads the solid's cell once: each view of its own would
// read it again.
//
// A shell's edges and vertices are those of its faces, each face's in the
// order of its loops (as Sheet::edges and Sheet::vertices gather them): the
// faces are walked once per shell, and each face's loops once for both lists.
//
// Each face's own lists, first-seen and without null keys, give the same
// first-seen lists over the solid as its views do: a face's lists may then be
// kept from an earlier walk.
BooleanOperand face_lists(const Face& face, FaceLoops* walked) {
    BooleanOperand lists;
    absl::flat_hash_set<EdgeKey> seen_edges;
    absl::flat_hash_set<VertexKey> seen_vertices;
    std::vector<BoundaryCycle> loops = face.loops();
    // The keys Loop::edges and Loop::vertices give, read at each dart without
    // making the views: a face with many holes lists many darts.
    const Model& model = *face.model;
    const GMap& map = model.topology();
    for (const BoundaryCycle& loop : loops) {
        for (Dart x : loop.darts) {
            // A dart that names no edge is a bare loop kept from the cut of a
            // face with no boundary of its own (a whole torus): it lists
            // nothing, and the pair stage refuses the face by that dart.
            const auto key = model.edge_key_of_cell(map.cell_representative(x, Dim::One));
            if (key && !key->is_null() && seen_edges.insert(*key).second) lists.edges.push_back(*key);
        }
        for (Dart x : loop.darts) {
            const auto key = model.vertex_key_of_cell(map.cell_representative(x, Dim::Zero));
            if (key && !key->is_null() && seen_vertices.insert(*key).second) lists.vertices.push_back(*key);
        }
    }
    if (walked != nullptr && !face.reversed) walked->insert_or_assign(face.key, std::move(loops));
    return lists;
}

BooleanOperand solid_operand(const Model& model, SolidKey key, SolidFaceLists* kept, FaceLoops* walked) {
    const std::vector<Shell> shells = Solid{&model, key}.shells();
    SheetWalks walks(model);
    BooleanOperand out;
    absl::flat_hash_set<FaceKey> seen_faces;
    absl::flat_hash_set<EdgeKey> seen_edges;
    absl::flat_hash_set<VertexKey> seen_vertices;
    BooleanOperand scratch;
    for (const Shell& shell : shells) {
        for (const Face& face : Sheet::faces(walks, shell.dart)) {
            const BooleanOperand* lists = &scratch;
            if (kept != nullptr) {
                auto [at, missing] = kept->try_emplace(std::pair{face.key, face.reversed});
                if (missing) at->second = face_lists(face, walked);
                lists = &at->second;
            } else {
                scratch = face_lists(face, walked);
            }
            for (EdgeKey e : lists->edges)
                if (seen_edges.insert(e).second) out.edges.push_back(e);
            for (VertexKey v : lists->vertices)
                if (seen_vertices.insert(v).second) out.vertices.push_back(v);
            if (!face.key.is_null() && seen_faces.insert(face.key).second) out.faces.push_back(face.key);
        }
    }
    return out;
}

}  // namespace

KeptOperand::KeptOperand(const Model& model, const BooleanOperand& walked)
    : vertices_(walked.vertices), edges_(walked.edges), faces_(walked.faces) {
    const Transaction* transaction = model.transaction();
    events_seen_ = transaction == nullptr ? 0 : transaction->events().size();
}

void KeptOperand::cut_into(const SplitPlan& fresh) {
    for (const auto& [face, pieces] : fresh.faces) pieces_.insert(pieces_.end(), pieces.begin(), pieces.end());
}

namespace {

// Whether some dart of the cell lies in one of the faces, each dart's face as
// the labelling names it; nothing when some dart has none named.
std::optional<bool> cell_meets_faces(const Model& model, const Labelling& labelling, Dart dart, Dim dim,
                                     const KeptKeys<FaceKey>& faces) {
    bool meets = false;
    for (Dart x : model.topology().cell_darts(dart, dim)) {
        const std::optional<CellOwner> owner = labelling.owner_of(Dim::Two, x);
        if (!owner) return std::nullopt;
        if (const FaceKey* f = owner->get_if<FaceKey>(); f != nullptr && faces.contains(*f)) meets = true;
    }
    return meets;
}

// The key the events name, with the sources they name beside it.
void named_by(const ModelEvent& event, std::vector<EntityKey>& named) {
    if (const auto* created = event.get_if<ModelEvent::Created>()) {
        named.push_back(created->entity);
        if (const auto* from = created->lineage.get_if<Lineage::From>()) named.push_back(from->source);
        if (const auto* merged = created->lineage.get_if<Lineage::Merged>())
            named.insert(named.end(), merged->sources.begin(), merged->sources.end());
    } else if (const auto* replaced = event.get_if<ModelEvent::Replaced>()) {
        named.push_back(replaced->survivor);
        named.push_back(replaced->removed);
    } else if (const auto* removed = event.get_if<ModelEvent::Removed>()) {
        named.push_back(removed->entity);
    } else if (const auto* copied = event.get_if<ModelEvent::Copied>()) {
        named.push_back(copied->entity);
    }
}

}  // namespace

bool KeptOperand::update(const Model& model) {
    const Transaction* transaction = model.transaction();
    if (transaction == nullptr || transaction->events().size() < events_seen_) return false;
    const Labelling* labelling = model.try_labelling();
    if (labelling == nullptr) return false;
    for (FaceKey piece : pieces_) {
        if (!model.faces().contains(piece)) return false;
        faces_.insert(piece);
    }
    const std::span<const ModelEvent> events = transaction->events().subspan(events_seen_);
    std::vector<EntityKey> named;
    for (const ModelEvent& event : events) named_by(event, named);
    // Faces first: an edge or vertex belongs by the faces its cell meets. A
    // face an edit made on this operand is among its pieces; any other new
    // face is another operand's. A face merged away keeps its record until
    // the commit, but no cell.
    for (const EntityKey& key : named)
        if (const FaceKey* f = key.get_if<FaceKey>(); f != nullptr && !model.faces().contains(*f)) faces_.erase(*f);
    for (const ModelEvent& event : events)
        if (const auto* replaced = event.get_if<ModelEvent::Replaced>())
            if (const FaceKey* f = replaced->removed.get_if<FaceKey>()) faces_.erase(*f);
    // A vertex or edge belongs while it is live, its cell carries its key
    // (one merged away leaves its record but not its cell) and the cell
    // meets a face of the operand.
    const GMap& map = model.topology();
    // Whether the key stays a member; nothing when its cell has a dart of no face.
    const auto settle = [&](auto key, const auto* attr, Dim dim, auto key_of_cell, auto& members) {
        bool member = false;
        if (attr != nullptr && key_of_cell(map.cell_representative(attr->dart, dim)) == key) {
            const auto meets = cell_meets_faces(model, *labelling, attr->dart, dim, faces_);
            if (!meets) return false;
            member = *meets;
        }
        member ? members.insert(key) : members.erase(key);
        return true;
    };
    for (const EntityKey& key : named) {
        if (const EdgeKey* e = key.get_if<EdgeKey>()) {
            const auto edge_of = [&](Dart d) { return model.edge_key_of_cell(d); };
            if (!settle(*e, model.edges().get(*e), Dim::One, edge_of, edges_)) return false;
        } else if (const VertexKey* v = key.get_if<VertexKey>()) {
            const auto vertex_of = [&](Dart d) { return model.vertex_key_of_cell(d); };
            if (!settle(*v, model.vertices().get(*v), Dim::Zero, vertex_of, vertices_)) return false;
        }
    }
    pieces_.clear();
    events_seen_ = transaction->events().size();
    walk_ordered_ = false;
    stale_ = false;
    return true;
}

bool boolean_operand_is_registered(const Model& model, const EntityKey& reference) {
    if (!model.contains_entity(reference)) return false;
    if (const auto* e = reference.get_if<EdgeKey>()) {
        const EdgeAttr* attr = model.edges().get(*e);
        return attr != nullptr &&
               model.edge_key_of_cell(model.topology().cell_representative(attr->dart, Dim::One)) == *e;
    }
    return true;
}

std::expected<BooleanOperand, BooleanError> build_boolean_operand(const Model& model, const EntityKey& reference) {
    return build_boolean_operand(model, reference, nullptr);
}

std::expected<BooleanOperand, BooleanError> build_boolean_operand(const Model& model, const EntityKey& reference,
                                                                  SolidFaceLists* kept, FaceLoops* walked) {
    if (!boolean_operand_is_registered(model, reference)) return unregistered(reference);
    if (const auto* v = reference.get_if<VertexKey>()) return BooleanOperand{{*v}, {}, {}};
    if (const auto* e = reference.get_if<EdgeKey>()) {
        const EdgeAttr* attr = model.edges().get(*e);
        const Edge view = Edge::from_dart(model, *e, attr->dart);
        BooleanOperand operand;
        // As the view lists them: a closed edge gives its one vertex.
        for (const Vertex& w : Edge::vertices(model, view.dart)) operand.vertices.push_back(w.key);
        operand.edges.push_back(*e);
        return operand;
    }
    if (const auto* p = reference.get_if<ProfileKey>()) {
        const Dart dart = model.profiles().get(*p)->dart;
        return operand_of(Profile::vertices(model, dart), Profile::edges(model, dart), std::vector<Face>{});
    }
    if (const auto* f = reference.get_if<FaceKey>()) {
        // The face's views would walk its loops once for the vertices and
        // again for the edges; its lists walk them once.
        BooleanOperand lists = face_lists(Face{&model, *f, false}, walked);
        lists.faces.push_back(*f);
        return lists;
    }
    if (const auto* s = reference.get_if<SheetKey>()) {
        const Dart root = model.sheets().get(*s)->root;
        return operand_of(Sheet::vertices(model, root), Sheet::edges(model, root), Sheet::faces(model, root));
    }
    return solid_operand(model, *reference.get_if<SolidKey>(), kept, walked);
}

std::optional<BooleanOperand> next_solid_operand_record(const Model& model,
                                                        OperandCollection<OperandEntry>& collection) {
    return next_record(model, collection, [](const OperandEntry& e) { return e.solid; });
}

std::optional<BooleanOperand> next_face_operand_record(const Model& model,
                                                       OperandCollection<FaceOperandEntry>& collection) {
    return next_record(model, collection, [](const FaceOperandEntry& e) { return e.face; });
}

std::expected<std::vector<BooleanOperand>, BooleanError> collect_solid_operands(
    const Model& model, std::span<const OperandEntry> entries) {
    return collect(model, entries, next_solid_operand_record);
}

std::expected<std::vector<BooleanOperand>, BooleanError> collect_face_operands(
    const Model& model, std::span<const FaceOperandEntry> entries) {
    return collect(model, entries, next_face_operand_record);
}

std::optional<std::pair<FaceHandle, Face>> resolve_next_face_handle(FaceHandleCollection& c) {
    if (c.error || c.next >= c.handles.size()) return std::nullopt;
    const FaceHandle& handle = c.handles[c.next++];
    auto face = handle.resolve();
    if (face) return std::pair<FaceHandle, Face>{handle, *face};
    c.error = std::move(face.error());
    c.next = c.handles.size();
    return std::nullopt;
}

std::expected<void, BooleanError> check_closed_operand(const Model& model, std::span<const OperandEntry> entries) {
    if (entries.empty()) return {};
    // The map is the operands' one model: checked once, and an invalid map is
    // the first operand's fault, as it would be checking them one by one.
    if (auto map = model.topology().validate(); !map)
        return std::unexpected(BooleanError(BooleanError::NotClosedOperand{
            entries.front().id, SolidValidationError::InvalidMap{map.error()}, entries.front().solid}));
    for (const OperandEntry& entry : entries) {
        SolidValidation valid = validate_solid_in_valid_map(model, entry.solid);
        if (!valid)
            return std::unexpected(
                BooleanError(BooleanError::NotClosedOperand{entry.id, std::move(valid.error()), entry.solid}));
    }
    return {};
}

std::expected<void, BooleanError> check_shared_boundary_faces(std::span<const OperandId> ids,
                                                              std::span<const BooleanOperand> operands) {
    expect(ids.size() == operands.size(), "operand ids and operands should run in step");
    absl::flat_hash_map<FaceKey, std::size_t> registry;
    for (std::size_t p = 0; p < operands.size(); ++p) {
        for (FaceKey face : operands[p].faces) {
            const auto [it, fresh] = registry.try_emplace(face, p);
            if (!fresh && it->second != p)
                return std::unexpected(BooleanError(BooleanError::SharedBoundaryFaces{ids[it->second], ids[p]}));
        }
    }
    return {};
}

std::pair<SplitPlan, std::vector<SplitPlan>> take_split_plans(std::vector<SplitPlan> plans,
                                                              std::span<const std::size_t> positions) {
    expect(!plans.empty(), "split plans should hold the target's plan");
    std::vector<SplitPlan> copies;
    copies.reserve(positions.size());
    for (std::size_t p : positions) {
        expect(p < plans.size(), "split plan position should be in range");
        copies.push_back(plans[p].clone());
    }
    return {std::move(plans.front()), std::move(copies)};
}

std::vector<std::pair<FaceKey, FaceKey>> face_split_pairs(const SplitPlan& plan) {
    std::vector<std::pair<FaceKey, FaceKey>> pairs;
    for (const auto& [face, pieces] : plan.faces)
        for (FaceKey piece : pieces) pairs.emplace_back(face, piece);
    return pairs;
}

std::expected<Plane, PlanarityError> face_plane(const Model& model, FaceKey key) {
    const FaceAttr* attr = model.faces().get(key);
    if (attr == nullptr) fault("face should be in the model");
    const Plane* plane = attr->surface.get_if<Plane>();
    if (plane == nullptr) return std::unexpected(PlanarityError::NonPlanarSurface{});
    const Face face{&model, key, false};
    const std::vector<BoundaryCycle> loops = face.loops();
    // The tolerance grows with the face's extent, over its vertices and its
    // edges' samples (a disc has one vertex), as a profile's does.
    std::vector<Point> points;
    for (const BoundaryCycle& loop : loops) {
        for (const Vertex& v : Loop::vertices(loop)) {
            const VertexAttr* vertex = model.vertices().get(v.key);
            if (vertex == nullptr) fault("vertex key should be in map");
            points.push_back(vertex->point);
        }
        for (const Edge& e : Loop::edges(loop)) {
            const EdgeAttr* edge = model.edges().get(e.key);
            if (edge == nullptr) fault("edge key should be in map");
            const Interval span = model.edge_interval(e.key, e.dart);
            for (const Point& p : sample_curve_span(edge->curve, span.start, span.end)) points.push_back(p);
        }
    }
    const double tolerance = planarity_tolerance(planarity_extent(points));
    for (const BoundaryCycle& loop : loops) {
        for (const Vertex& v : Loop::vertices(loop)) {
            const VertexAttr* vertex = model.vertices().get(v.key);
            if (vertex == nullptr) fault("vertex key should be in map");
            const double d = std::fabs((vertex->point - plane->frame.origin).dot(plane->frame.z_dir));
            if (d > tolerance) return std::unexpected(PlanarityError::NonPlanarPoint{v.dart, d, tolerance});
        }
        for (const Edge& e : Loop::edges(loop))
            if (auto on_plane = check_edge_in_plane(e, plane->frame, tolerance); !on_plane)
                return std::unexpected(on_plane.error());
    }
    return *plane;
}

}  // namespace tolm
