// The model's state: construction, snapshots, the derived caches, the lookups
// through the dart index, and the two ownership checks a commit runs over the
// stores (embedding and cell occupancy). Edits are in edits.cpp and
// map_edits.cpp, transactions in transaction.cpp.
#include "tolm/model/model.h"

#include <algorithm>
#include <cmath>

#include "tolm/base/fault.h"
#include "tolm/model/occupancy.h"
#include "tolm/model/realization.h"
#include "tolm/model/transaction.h"

namespace tolm {

Model::Model() = default;
Model::~Model() = default;
Model::Model(Model&&) noexcept = default;
Model& Model::operator=(Model&&) noexcept = default;

Model Model::from_parts(GMap topology, VertexStore vertices, EdgeStore edges, ProfileStore profiles,
                        FaceStore faces, SheetStore sheets, SolidStore solids, Embedding embedding,
                        std::uint64_t revision) {
    Model model;
    // A stored state is judged by its first commit.
    model.state_as_committed_ = false;
    model.state_ = State{std::move(topology), std::move(vertices), std::move(edges), std::move(profiles),
                         std::move(faces),    std::move(sheets),   std::move(solids), std::move(embedding),
                         revision};
    return model;
}

Model Model::snapshot() const {
    Model copy;
    copy.state_ = state_;
    copy.state_as_committed_ = state_as_committed_;
    return copy;
}

void Model::invalidate_caches() {
    state_as_committed_ = false;
    dart_index_.reset();
    labelling_.reset();
    labelling_patched_ = false;
    record_holders_.reset();
    // The cache is made again by the next reader that needs it.
    realization_cache_.reset();
}

const RealizationCache& Model::realizations() const {
    return realization_cache_.get([] { return RealizationCache(); });
}

const DartIndex& Model::dart_index() const {
    return dart_index_.get([this] { return DartIndex::build(*this); });
}

std::unique_ptr<DartIndex> Model::take_dart_index() {
    std::unique_ptr<const DartIndex> index = dart_index_.take();
    // The cell held the only reference; the caller edits it and puts it back.
    return std::unique_ptr<DartIndex>(const_cast<DartIndex*>(index.release()));
}

void Model::put_dart_index(std::unique_ptr<DartIndex> index) {
    // A patched index may have settled its ties by the open transaction's
    // events, as a build during the edit would: the commit does not keep it.
    if (transaction_ != nullptr) index->mark_settled_by_transaction();
    dart_index_.put(std::move(index));
}

std::unique_ptr<RecordHolders> Model::take_record_holders() {
    if (std::unique_ptr<RecordHolders> kept = record_holders_.take_for_update()) return kept;
    return std::make_unique<RecordHolders>(RecordHolders::build(*this));
}

void Model::put_record_holders(std::unique_ptr<RecordHolders> holders) { record_holders_.put(std::move(holders)); }

const std::expected<Labelling, EmbeddingError>& Model::built_labelling() const {
    return labelling_.get([this] {
        return Labelling::build_from(
            state_.topology, [this](auto visit) { for_each_registered_seed(visit); }, state_.embedding);
    });
}

std::unique_ptr<Labelling> Model::take_labelling() {
    std::unique_ptr<std::expected<Labelling, EmbeddingError>> taken = labelling_.take_for_update();
    labelling_patched_ = false;
    if (!taken || !taken->has_value()) return nullptr;
    return std::make_unique<Labelling>(std::move(**taken));
}

void Model::put_labelling(std::unique_ptr<Labelling> labelling) {
    labelling_.put(std::make_unique<const std::expected<Labelling, EmbeddingError>>(std::move(*labelling)));
    labelling_patched_ = true;
}

const Labelling* Model::try_labelling() const {
    const auto& built = built_labelling();
    return built ? &*built : nullptr;
}

const Labelling& Model::labelling() const {
    const auto& built = built_labelling();
    if (!built) {
        fault("a committed model's labelling should describe its own map: " + built.error().diagnostic_text());
    }
    return *built;
}

VertexStore& Model::vertices_mut() {
    invalidate_caches();
    return state_.vertices;
}
EdgeStore& Model::edges_mut() {
    invalidate_caches();
    return state_.edges;
}
ProfileStore& Model::profiles_mut() {
    invalidate_caches();
    return state_.profiles;
}
FaceStore& Model::faces_mut() {
    invalidate_caches();
    return state_.faces;
}
SheetStore& Model::sheets_mut() {
    invalidate_caches();
    return state_.sheets;
}
SolidStore& Model::solids_mut() {
    invalidate_caches();
    return state_.solids;
}
Embedding& Model::embedding_mut() {
    invalidate_caches();
    return state_.embedding;
}

namespace {

template <typename Store, typename K>
std::optional<AttributeData>* data_field_mut(Store& store, K key) {
    auto* record = store.get(key);
    return record ? &record->data : nullptr;
}

}  // namespace

// No check or reconciliation of a commit reads geometry, so rewriting it keeps
// a state that a commit accepted accepted: the next commit with no event has
// nothing to check, as for an untouched state.
Point* Model::vertex_point_mut(VertexKey key) {
    realization_cache_.reset();
    VertexAttr* vertex = state_.vertices.get(key);
    return vertex ? &vertex->point : nullptr;
}

Curve* Model::edge_curve_mut(EdgeKey key) {
    realization_cache_.reset();
    EdgeAttr* edge = state_.edges.get(key);
    return edge ? &edge->curve : nullptr;
}

Surface* Model::face_surface_mut(FaceKey key) {
    realization_cache_.reset();
    FaceAttr* face = state_.faces.get(key);
    return face ? &face->surface : nullptr;
}

template <typename Patch>
void Model::patch_record_holders(Patch patch) {
    if (!record_holders_.is_built()) return;
    std::unique_ptr<RecordHolders> holders = record_holders_.take_for_update();
    patch(*holders);
    record_holders_.put(std::move(holders));
}

bool Model::set_face_pcurve(FaceKey key, Dart dart, TrimmedCurve2 pcurve) {
    FaceAttr* face = state_.faces.get(key);
    if (face == nullptr) return false;
    state_as_committed_ = false;
    if (const RealizationCache* cache = realization_cache_.peek()) cache->erase_face(key);
    face->pcurves.insert_or_assign(dart, std::move(pcurve));
    patch_record_holders([&](RecordHolders& holders) {
        const Dart darts[] = {dart};
        holders.refresh(*this, EntityKey(key), darts);
    });
    return true;
}

bool Model::erase_face_pcurve(FaceKey key, Dart dart) {
    FaceAttr* face = state_.faces.get(key);
    if (face == nullptr) return false;
    if (face->pcurves.erase(dart) == 0) return true;
    state_as_committed_ = false;
    if (const RealizationCache* cache = realization_cache_.peek()) cache->erase_face(key);
    patch_record_holders([&](RecordHolders& holders) {
        const Dart darts[] = {dart};
        holders.refresh(*this, EntityKey(key), darts);
    });
    return true;
}

bool Model::replace_face_pcurves(FaceKey key, PcurveMap pcurves) {
    FaceAttr* face = state_.faces.get(key);
    if (face == nullptr) return false;
    state_as_committed_ = false;
    if (const RealizationCache* cache = realization_cache_.peek()) cache->erase_face(key);
    std::vector<Dart> changed;
    if (record_holders_.is_built()) {
        changed.reserve(face->pcurves.size() + pcurves.size());
        for (const auto& entry : face->pcurves) changed.push_back(entry.first);
        for (const auto& entry : pcurves) changed.push_back(entry.first);
    }
    face->pcurves = std::move(pcurves);
    patch_record_holders([&](RecordHolders& holders) { holders.refresh(*this, EntityKey(key), changed); });
    return true;
}

bool Model::set_edge_geometry(EdgeKey key, Dart dart, Curve curve) {
    EdgeAttr* edge = state_.edges.get(key);
    if (edge == nullptr) return false;
    state_as_committed_ = false;
    realization_cache_.reset();
    const Dart darts[] = {edge->dart, dart};
    edge->dart = dart;
    edge->curve = std::move(curve);
    patch_record_holders([&](RecordHolders& holders) { holders.refresh(*this, EntityKey(key), darts); });
    return true;
}

PcurveMap* Model::face_pcurves_mut(FaceKey key) {
    state_as_committed_ = false;
    realization_cache_.reset();
    // The caller may key pcurves by other darts, which the record holders list.
    record_holders_.reset();
    FaceAttr* face = state_.faces.get(key);
    return face ? &face->pcurves : nullptr;
}

EdgeAttr* Model::edge_geometry_mut(EdgeKey key) {
    state_as_committed_ = false;
    realization_cache_.reset();
    // The edge's dart may move within its 1-cell, and the record holders list it.
    record_holders_.reset();
    return state_.edges.get(key);
}

std::optional<AttributeData>* Model::attribute_data_mut(const EntityKey& key) {
    state_as_committed_ = false;
    if (const auto* k = key.get_if<VertexKey>()) return data_field_mut(state_.vertices, *k);
    if (const auto* k = key.get_if<EdgeKey>()) return data_field_mut(state_.edges, *k);
    if (const auto* k = key.get_if<ProfileKey>()) return data_field_mut(state_.profiles, *k);
    if (const auto* k = key.get_if<FaceKey>()) return data_field_mut(state_.faces, *k);
    if (const auto* k = key.get_if<SheetKey>()) return data_field_mut(state_.sheets, *k);
    return data_field_mut(state_.solids, *key.get_if<SolidKey>());
}

bool Model::contains_entity(const EntityKey& key) const {
    if (const auto* k = key.get_if<VertexKey>()) return state_.vertices.contains(*k);
    if (const auto* k = key.get_if<EdgeKey>()) return state_.edges.contains(*k);
    if (const auto* k = key.get_if<ProfileKey>()) return state_.profiles.contains(*k);
    if (const auto* k = key.get_if<FaceKey>()) return state_.faces.contains(*k);
    if (const auto* k = key.get_if<SheetKey>()) return state_.sheets.contains(*k);
    return state_.solids.contains(*key.get_if<SolidKey>());
}

std::vector<EntityKey> Model::entity_keys() const {
    std::vector<EntityKey> keys;
    keys.reserve(state_.vertices.size() + state_.edges.size() + state_.profiles.size() + state_.faces.size() +
                 state_.sheets.size() + state_.solids.size());
    auto append = [&](const auto& store) {
        for (const auto& [key, record] : store) keys.emplace_back(key);
    };
    append(state_.vertices);
    append(state_.edges);
    append(state_.profiles);
    append(state_.faces);
    append(state_.sheets);
    append(state_.solids);
    return keys;
}

void Model::for_each_entity_key(absl::FunctionRef<void(const EntityKey&)> visit) const {
    auto each = [&](const auto& store) {
        for (const auto& [key, record] : store) visit(EntityKey(key));
    };
    each(state_.vertices);
    each(state_.edges);
    each(state_.profiles);
    each(state_.faces);
    each(state_.sheets);
    each(state_.solids);
}

void Model::for_each_registered_seed(absl::FunctionRef<void(const SeededOwner&)> visit) const {
    for (const auto& [key, v] : state_.vertices) visit({v.dart, CellOwner(key)});
    for (const auto& [key, e] : state_.edges) visit({e.dart, CellOwner(key)});
    // A face merged away in the open transaction keeps its record, seeded in
    // its survivor's cell, until the commit deletes it: its seed labels that
    // cell for the survivor. Seeded under its own key it would take the cell
    // whenever its slot comes first (a hole filled by a face of a lower key),
    // and the survivor would own none of its boundary.
    const bool merged_faces = transaction_ != nullptr && !transaction_->first_replacement_.empty();
    for (const auto& [key, f] : state_.faces) {
        CellOwner owner(key);
        if (merged_faces && transaction_->first_survivor_of(EntityKey(key))) {
            const auto resolved = transaction_->resolve_replacement(EntityKey(key));
            const FaceKey* survivor = resolved.get_if<FaceKey>();
            if (survivor != nullptr && state_.faces.contains(*survivor)) owner = CellOwner(*survivor);
        }
        visit({f.first_seed(), owner});
    }
    for (const auto& [key, s] : state_.solids) visit({s.outer_shell, CellOwner(key)});
}

std::expected<void, EmbeddingError> Model::check_embedding(std::span<CellRepresentatives* const, 4> cells) const {
    labelling_.get([&] {
        return Labelling::build_from(
            state_.topology, [this](auto visit) { for_each_registered_seed(visit); }, state_.embedding, cells);
    });
    // The darts the labelling does not read are the caller's to have checked:
    // a second pass over every face's pcurve keys would find nothing new.
    const auto& built = built_labelling();
    if (!built) return std::unexpected(built.error());
    return {};
}

std::expected<void, EmbeddingError> Model::check_embedding() const {
    // The model's own labelling: a check that passes leaves it built for the
    // readers after it (a loaded model's last checks, the first walks).
    const auto& built = built_labelling();
    if (!built) return std::unexpected(built.error());
    // Profiles and sheets own no cell and pcurve keys seed none, so the
    // labelling never reads these darts; one beyond the map dangles all the same
    // (a profile names the 1-cells of its chain, a sheet and a pcurve key a 2-cell).
    const GMap& map = state_.topology;
    for (const auto& [key, profile] : state_.profiles) {
        if (!map.contains(profile.dart)) return std::unexpected(EmbeddingError::DanglingRecord{Dim::One, profile.dart});
    }
    std::vector<Dart> pcurve_keys;
    for (const auto& [key, face] : state_.faces) {
        pcurve_keys.clear();
        for (const auto& [dart, pcurve] : face.pcurves) {
            if (!map.contains(dart)) pcurve_keys.push_back(dart);
        }
        // The lowest of several, so that the report does not follow hash order.
        if (!pcurve_keys.empty()) {
            return std::unexpected(
                EmbeddingError::DanglingRecord{Dim::Two, *std::min_element(pcurve_keys.begin(), pcurve_keys.end())});
        }
    }
    for (const auto& [key, sheet] : state_.sheets) {
        if (!map.contains(sheet.root)) return std::unexpected(EmbeddingError::DanglingRecord{Dim::Two, sheet.root});
    }
    return {};
}

std::expected<void, OccupancyError> Model::check_cell_occupancy() const {
    CellRepresentatives faces(state_.topology, Dim::Two), volumes(state_.topology, Dim::Three);
    return check_cell_occupancy(faces, volumes);
}

std::expected<void, OccupancyError> Model::check_cell_occupancy(CellRepresentatives& faces,
                                                                CellRepresentatives& volumes) const {
    return check_cell_occupancy_with(*this, faces, volumes,
                                     [](std::size_t, const FaceAttr& face) { return PcurveMapKeys(face.pcurves); });
}

std::optional<VertexKey> Model::vertex_key_of_cell(Dart representative) const {
    return dart_index().vertex(representative);
}
std::optional<EdgeKey> Model::edge_key_of_cell(Dart representative) const { return dart_index().edge(representative); }
std::optional<FaceKey> Model::face_key_of_cell(Dart representative) const { return dart_index().face(representative); }
std::optional<SheetKey> Model::sheet_key_of_dart(Dart dart) const {
    // With no sheet there is nothing to find, and no index need be built to
    // say so: a builder asks this just before it adds its first sheet.
    if (state_.sheets.empty()) return std::nullopt;
    return dart_index().sheet(dart);
}

std::optional<SolidKey> Model::solid_key_at_dart(Dart dart) const {
    return dart_index().solid(state_.topology.cell_representative(dart, Dim::Three));
}

std::optional<ProfileKey> Model::profile_key_at_dart(Dart dart) const {
    return dart_index().profile(profile_component_key(dart));
}

const VertexAttr* Model::vertex_attr_of_cell(Dart representative) const {
    const auto key = vertex_key_of_cell(representative);
    return key ? state_.vertices.get(*key) : nullptr;
}

std::optional<Point> Model::point_at_dart(Dart dart) const {
    const GMap& map = state_.topology;
    if (const VertexAttr* vertex = vertex_attr_of_cell(map.cell_representative(dart, Dim::Zero))) {
        return vertex->point;
    }
    const auto key = edge_key_of_cell(map.cell_representative(dart, Dim::One));
    if (!key) return std::nullopt;
    const EdgeAttr* edge = state_.edges.get(*key);
    if (edge == nullptr) return std::nullopt;
    // The edge seen from this dart starts at the start of its interval; a line
    // or helix without vertices starts at no point.
    const double start = edge_interval(*key, dart).start;
    if (!std::isfinite(start)) return std::nullopt;
    return edge->curve.point_at(start);
}

FaceKey Model::face_key_at_dart(Dart dart) const {
    const auto key = face_key_of_cell(state_.topology.cell_representative(dart, Dim::Two));
    if (!key) fault("attribute should be in the model");
    return *key;
}

}  // namespace tolm
