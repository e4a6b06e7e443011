#include "tolm/builders/imprint/kept_index.h"

#include <algorithm>
#include <utility>

#include "tolm/base/fault.h"
#include "tolm/builders/imprint/imprints.h"
#include "tolm/model/dart_index.h"
#include "tolm/model/embedding.h"
#include "tolm/model/model.h"
#include "tolm/model/transaction.h"

namespace tolm {

KeptDartIndex::KeptDartIndex(Model& model, FaceKey face, Hold hold) : face_(face) {
    const FaceAttr* record = model.faces().get(face);
    const Transaction* transaction = model.transaction();
    if (record == nullptr || transaction == nullptr || !model.dart_index_is_built() ||
        !model.topology().free_slots().empty() || !model.topology().contains(record->first_seed())) {
        return;
    }
    first_seed_ = record->first_seed();
    events_before_ = transaction->events().size();
    darts_before_ = model.topology().dart_count();
    index_ = hold == Hold::Take ? model.take_dart_index() : std::make_unique<DartIndex>(model.dart_index());
}

void KeptDartIndex::note_split_edge(const Model& model, EdgeKey edge) {
    if (!index_) return;
    const EdgeAttr* record = model.edges().get(edge);
    const GMap& map = model.topology();
    if (record == nullptr || !map.contains(record->dart)) {
        give_up();
        return;
    }
    split_edges_.emplace_back(edge, map.cell_representative(record->dart, Dim::One));
}

void KeptDartIndex::note_relinked_vertex(const Model& model, VertexKey vertex) {
    if (!index_) return;
    const VertexAttr* record = model.vertices().get(vertex);
    const GMap& map = model.topology();
    if (record == nullptr || !map.contains(record->dart)) {
        give_up();
        return;
    }
    relinked_vertices_.emplace_back(vertex, map.cell_representative(record->dart, Dim::Zero));
}

KeptDartIndex::~KeptDartIndex() = default;

void KeptDartIndex::put_back(Model& model) {
#ifndef NDEBUG
    // The patched index is carried from cut to cut: it must answer as a build
    // of the model the cut leaves would.
    DartIndex fresh = DartIndex::build(model);
    if (!index_->answers_as(model, fresh)) fault("a patched dart index should answer as a build of the edited model");
#endif
    model.put_dart_index(std::move(index_));
}

void KeptDartIndex::finish(Model& model, std::span<const ProfileKey> split_chains) {
    if (!index_) return;
    if (patch(model, split_chains, {}, false)) put_back(model);
    index_.reset();
}

void KeptDartIndex::finish(Model& model, std::span<const ProfileKey> split_chains,
                           std::span<const KnownChain> chains, std::span<const std::pair<FaceKey, Dart>> face_cells) {
    if (!index_) return;
    if (patch(model, split_chains, chains, false, face_cells)) put_back(model);
    index_.reset();
}

void KeptDartIndex::finish_grown(Model& model, std::span<const KnownChain> chains) {
    if (!index_) return;
    if (patch(model, {}, chains, true)) put_back(model);
    index_.reset();
}

bool KeptDartIndex::patch(Model& model, std::span<const ProfileKey> split_chains, std::span<const KnownChain> known,
                          bool cell_grown, std::span<const std::pair<FaceKey, Dart>> face_cells) {
    DartIndex& index = *index_;
    const GMap& map = model.topology();
    // The leading dart of a face's cell, given or walked.
    const auto face_cell = [&](FaceKey key, Dart seed) {
        for (const auto& [face, cell] : face_cells) {
            if (face != key) continue;
#ifndef NDEBUG
            if (cell != map.cell_representative(seed, Dim::Two)) fault("a known face cell should be led by its dart");
#endif
            return cell;
        }
        return map.cell_representative(seed, Dim::Two);
    };
    const Transaction* transaction = model.transaction();
    if (transaction == nullptr || transaction->events().size() < events_before_) return false;
    // A reused slot would be a new dart below an old one.
    if (map.dart_count() < darts_before_) return false;

    // The cut face keeps the part of its 2-cell that holds its first seed,
    // which need not hold the old cell's smallest dart: its entry moves to the
    // smallest dart of that part first, so that the new face may take the old
    // one. Its first seed may move too.
    const FaceAttr* cut = model.faces().get(face_);
    if (cut == nullptr || !map.contains(cut->first_seed())) return false;
    const auto old_cell = index.face_cell(face_);
    if (!old_cell) return false;
    const Dart kept_cell = cell_grown ? *old_cell : face_cell(face_, cut->first_seed());
    if (kept_cell != *old_cell) {
        index.erase_face_cell(*old_cell);
        if (index.face(kept_cell)) return false;
        index.enter_face_cell(model, kept_cell, face_);
    }
    index.move_defining_dart(EntityKey(face_), first_seed_, cut->first_seed());

    // A split edge keeps its record on the first piece: its entry moves to
    // that piece's leading dart before the new records are entered, so that
    // the second piece may take the old one.
    for (const auto& [edge, before] : split_edges_) {
        if (index.edge(before) == edge) index.erase_edge_cell(before);
    }
    for (const auto& [edge, before] : split_edges_) {
        const EdgeAttr* record = model.edges().get(edge);
        if (record == nullptr || !map.contains(record->dart)) return false;
        const Dart cell = map.cell_representative(record->dart, Dim::One);
        if (const auto held = index.edge(cell); held && *held != edge) return false;
        index.enter_edge_cell(model, cell, edge);
    }

    // A relinked vertex's cell may be led by another dart now; a dart it
    // gave up may lead a new vertex's cell.
    for (const auto& [vertex, before] : relinked_vertices_) {
        if (index.vertex(before) == vertex) index.erase_vertex_cell(before);
    }
    for (const auto& [vertex, before] : relinked_vertices_) {
        const VertexAttr* record = model.vertices().get(vertex);
        if (record == nullptr || !map.contains(record->dart)) return false;
        const Dart cell = map.cell_representative(record->dart, Dim::Zero);
        if (const auto held = index.vertex(cell); held && *held != vertex) return false;
        index.enter_vertex_cell(model, cell, vertex);
    }

    std::vector<ProfileKey> chains(split_chains.begin(), split_chains.end());
    std::vector<ProfileKey> new_profiles;
    for (const ModelEvent& event : transaction->events().subspan(events_before_)) {
        const auto* created = event.get_if<ModelEvent::Created>();
        if (created == nullptr) return false;
        const EntityKey& key = created->entity;
        if (const auto* k = key.get_if<VertexKey>()) {
            const VertexAttr* vertex = model.vertices().get(*k);
            if (vertex == nullptr || !map.contains(vertex->dart)) return false;
            const Dart cell = map.cell_representative(vertex->dart, Dim::Zero);
            if (const auto held = index.vertex(cell); held && *held != *k) return false;
            index.enter_vertex_cell(model, cell, *k);
        } else if (const auto* k = key.get_if<EdgeKey>()) {
            const EdgeAttr* edge = model.edges().get(*k);
            if (edge == nullptr || !map.contains(edge->dart)) return false;
            const Dart cell = map.cell_representative(edge->dart, Dim::One);
            if (const auto held = index.edge(cell); held && *held != *k) return false;
            index.enter_edge_cell(model, cell, *k);
        } else if (const auto* k = key.get_if<ProfileKey>()) {
            // A split loop's new profile may sit on an old dart; its chain is
            // walked below with the split ones.
            const ProfileAttr* profile = model.profiles().get(*k);
            if (profile == nullptr || !map.contains(profile->dart)) return false;
            new_profiles.push_back(*k);
            chains.push_back(*k);
        } else if (const auto* k = key.get_if<FaceKey>()) {
            const FaceAttr* face = model.faces().get(*k);
            if (face == nullptr || !map.contains(face->first_seed())) return false;
            const Dart cell = face_cell(*k, face->first_seed());
            if (const auto held = index.face(cell); held && *held != *k) return false;
            index.enter_face_cell(model, cell, *k);
            index.add_defined(face->first_seed(), EntityKey(*k));
        } else {
            return false;
        }
    }

    // The chains: each split one loses its old key, then every listed chain is
    // walked and keyed by its smallest dart, as a build keys it.
    for (ProfileKey key : split_chains) {
        const ProfileAttr* profile = model.profiles().get(key);
        if (profile == nullptr) return false;
        const auto before = index.profile_component_key(profile->dart);
        if (!before) return false;
        index.erase_chain(*before);
    }
    for (ProfileKey key : chains) {
        const ProfileAttr* profile = model.profiles().get(key);
        const auto given = std::find_if(known.begin(), known.end(),
                                        [&](const KnownChain& c) { return c.record == profile->dart; });
        const std::vector<Dart> darts =
            given != known.end() ? given->darts : loop_chain_darts(model, profile->dart);
#ifndef NDEBUG
        if (given != known.end()) {
            std::vector<Dart> walked = loop_chain_darts(model, profile->dart), told = given->darts;
            std::sort(walked.begin(), walked.end());
            std::sort(told.begin(), told.end());
            if (walked != told) fault("a known chain should hold the darts its walk gives");
        }
#endif
        if (darts.empty()) return false;
        const Dart smallest = *std::min_element(darts.begin(), darts.end());
        if (const auto held = index.profile(smallest); held && *held != key) return false;
        index.set_chain_darts(darts, smallest);
        index.enter_chain(model, smallest, key);
        index.set_profile_record(profile->dart, smallest);
    }
    for (ProfileKey key : new_profiles) index.add_defined(model.profiles().get(key)->dart, EntityKey(key));
    // The sheets the cut face and split edges lie in may have gained darts.
    std::vector<Dart> touched{first_seed_, cut->first_seed()};
    for (const auto& [edge, before] : split_edges_) touched.push_back(before);
    return index.rewalk_grown_sheets(model, darts_before_, touched);
}

KeptLabelling::KeptLabelling(Model& model, FaceKey face) : face_(face) {
    const Transaction* transaction = model.transaction();
    if (transaction == nullptr || !model.labelling_is_built() || !model.topology().free_slots().empty() ||
        model.faces().get(face) == nullptr) {
        return;
    }
    events_before_ = transaction->events().size();
    darts_before_ = model.topology().dart_count();
    labelling_ = model.take_labelling();
}

KeptLabelling::~KeptLabelling() = default;

void KeptLabelling::finish(Model& model) { finish(model, {}); }

void KeptLabelling::finish(Model& model, std::span<const Dart> divided_faces) {
    std::unique_ptr<Labelling> labelling = std::move(labelling_);
    if (!labelling) return;
    const Transaction* transaction = model.transaction();
    const GMap& map = model.topology();
    if (transaction == nullptr || transaction->events().size() < events_before_ || map.dart_count() < darts_before_) {
        return;
    }
    // The seeds the cut may have placed on new darts: its new records' and
    // the cut face's first seed.
    std::vector<SeededOwner> seeds;
    const FaceAttr* cut = model.faces().get(face_);
    if (cut == nullptr) return;
    seeds.push_back({cut->first_seed(), CellOwner(face_)});
    for (const ModelEvent& event : transaction->events().subspan(events_before_)) {
        const auto* created = event.get_if<ModelEvent::Created>();
        if (created == nullptr) return;
        const EntityKey& key = created->entity;
        if (const auto* k = key.get_if<VertexKey>()) {
            const VertexAttr* vertex = model.vertices().get(*k);
            if (vertex == nullptr) return;
            seeds.push_back({vertex->dart, CellOwner(*k)});
        } else if (const auto* k = key.get_if<EdgeKey>()) {
            const EdgeAttr* edge = model.edges().get(*k);
            if (edge == nullptr) return;
            seeds.push_back({edge->dart, CellOwner(*k)});
        } else if (const auto* k = key.get_if<FaceKey>()) {
            const FaceAttr* face = model.faces().get(*k);
            if (face == nullptr) return;
            seeds.push_back({face->first_seed(), CellOwner(*k)});
        } else if (!key.is<ProfileKey>()) {
            // Profiles own no cell; anything else is not a closed placement's.
            return;
        }
    }
    std::vector<Labelling::ReopenedCell> reopened;
    for (Dart d : divided_faces) reopened.push_back({Dim::Two, d});
    if (!labelling->patch_grown(map, darts_before_, seeds, model.embedding(), reopened)) return;
#ifndef NDEBUG
    const auto fresh = Labelling::build_from(
        map, [&](auto visit) { model.for_each_registered_seed(visit); }, model.embedding());
    if (!fresh) fault("a patched labelling should stand for a model whose labelling builds");
    for (Dim d : kAllDims) {
        for (std::uint64_t i = 0; i < map.dart_count(); ++i) {
            if (labelling->owner_of(d, Dart(i)) != fresh->owner_of(d, Dart(i))) {
                fault("a patched labelling should give every dart the owners a build gives");
            }
        }
    }
#endif
    model.put_labelling(std::move(labelling));
}

}  // namespace tolm
