// The add, remove and merge operations of the model and the event record they
// keep in the open transaction, with the walks that follow recorded merges.
// Each operation makes its change at once and records exactly one event; the
// commit (transaction.cpp) later checks and reconciles them.
#include <absl/container/flat_hash_set.h>

#include <algorithm>

#include "tolm/base/fault.h"
#include "tolm/model/model.h"
#include "tolm/model/transaction.h"

namespace tolm {
namespace {

constexpr const char* kNoTransaction = "model events require an active transaction";

// The end of the replacement chain from `key`, when the chain ends; nothing
// when it runs into a cycle. A chain grows by one link with every merge that
// absorbs a survivor of the one before (a fuse joining many pieces into one
// face), and walking it is one probe per link: a set of the keys met would
// cost an allocation and a hash insert per link as well. Brent's check finds
// a cycle with one saved key instead.
std::optional<EntityKey> end_of_acyclic_chain(const Transaction& transaction, EntityKey key) {
    EntityKey saved = key;
    std::size_t power = 1;
    std::size_t steps = 0;
    while (const auto survivor = transaction.first_survivor_of(key)) {
        key = *survivor;
        if (key == saved) return std::nullopt;
        if (++steps == power) {
            saved = key;
            power *= 2;
            steps = 0;
        }
    }
    return key;
}

}  // namespace

Transaction& Model::open_transaction(const char* missing_message) {
    if (!transaction_) fault(missing_message);
    return *transaction_;
}

void Model::append_event(ModelEvent event) { open_transaction(kNoTransaction).record(std::move(event)); }

void Model::record_event(ModelEvent event) { append_event(std::move(event)); }

template <typename Key, typename Attr>
Key Model::insert_created(SlotMap<Key, Attr>& store, Attr attr, Lineage lineage) {
    const Key key = store.insert(std::move(attr));
    invalidate_caches();
    append_event(ModelEvent::Created{std::move(lineage), EntityKey(key)});
    return key;
}

VertexKey Model::add_vertex(VertexAttr attr, Lineage lineage) {
    attr.dart = state_.topology.cell_representative(attr.dart, Dim::Zero);
    return insert_created(state_.vertices, std::move(attr), std::move(lineage));
}

EdgeKey Model::add_edge(EdgeAttr attr, Lineage lineage) {
    return insert_created(state_.edges, std::move(attr), std::move(lineage));
}

ProfileKey Model::add_profile(Dart dart, Lineage lineage) {
    // Profiles own no cell and seed none: the labelling stays true.
    std::unique_ptr<const std::expected<Labelling, EmbeddingError>> labelling = labelling_.take();
    const bool patched = labelling_patched_;
    const ProfileKey key = insert_created(state_.profiles, ProfileAttr{dart, std::nullopt}, std::move(lineage));
    if (labelling) {
        labelling_.put(std::move(labelling));
        labelling_patched_ = patched;
    }
    return key;
}

FaceKey Model::add_face(FaceAttr attr, Lineage lineage) {
    // A builder reads the loop it has just made through the index, adds the
    // face on it, and reads the loop again. A face on a 2-cell no face holds
    // yet, in a model with no solid (whose sheets would then be walked by
    // the labelling the face changes), adds only its own entries to the
    // index: the index is patched with them rather than dropped.
    std::unique_ptr<DartIndex> index = dart_index_.take_for_update();
    const auto* loops = attr.boundary.loops();
    const bool seeded = attr.boundary.closed_dart() != nullptr || (loops != nullptr && !loops->empty());
    const Dart seed = index && seeded ? attr.first_seed() : Dart(0);
    const FaceKey key = insert_created(state_.faces, std::move(attr), std::move(lineage));
    if (index && seeded && state_.solids.empty() && key.index() + 1 == state_.faces.slots().size() &&
        state_.topology.contains(seed)) {
        const Dart cell = state_.topology.cell_representative(seed, Dim::Two);
        if (!index->face(cell)) {
            index->enter_face_cell(*this, cell, key);
            index->add_defined(seed, EntityKey(key));
            dart_index_.put(std::move(index));
        }
    }
    return key;
}

// A builder's last edits add the sheet and the solid, and the commit then
// wants the index the edit's lookups built just before: each patches a built
// index instead of dropping it, when the record takes its store's last slot
// (so a build would enter it last, as the patch does).
SheetKey Model::add_sheet(Dart root, Lineage lineage) {
    std::unique_ptr<DartIndex> index = dart_index_.take_for_update();
    // Sheets are no part of the labelling.
    std::unique_ptr<const std::expected<Labelling, EmbeddingError>> labelling = labelling_.take();
    const bool patched = labelling_patched_;
    const SheetKey key = insert_created(state_.sheets, SheetAttr{root, std::nullopt}, std::move(lineage));
    if (labelling) {
        labelling_.put(std::move(labelling));
        labelling_patched_ = patched;
    }
    if (index && key.index() + 1 == state_.sheets.slots().size()) {
        index->add_sheet(*this, key);
        dart_index_.put(std::move(index));
    }
    return key;
}

SolidKey Model::add_solid(SolidAttr attr, Lineage lineage) {
    std::unique_ptr<DartIndex> index = dart_index_.take_for_update();
    const SolidKey key = insert_created(state_.solids, std::move(attr), std::move(lineage));
    // The patch walks the sheets again; bounded to the first solid of a model
    // of one sheet (every primitive's), it costs what a build would.
    if (index && key.index() + 1 == state_.solids.slots().size() && state_.solids.size() == 1 &&
        state_.sheets.size() <= 1) {
        index->add_solid(*this, key);
        dart_index_.put(std::move(index));
    }
    return key;
}

namespace {

// Takes the record out of its store and drops the cells it owned in the
// Embedding; a key that is not live changes nothing.
template <typename Store, typename K>
auto remove_record(Store& store, K key, Model& model, Embedding& embedding)
    -> std::optional<std::remove_cvref_t<decltype(*store.get(key))>> {
    if (!store.contains(key)) return std::nullopt;
    auto record = store.remove(key);
    model.invalidate_caches();
    embedding.remove_owner(CellOwner(key));
    return record;
}

}  // namespace

std::optional<VertexAttr> Model::remove_vertex(VertexKey key) {
    auto record = remove_record(state_.vertices, key, *this, state_.embedding);
    if (record) append_event(ModelEvent::Removed{EntityKey(key)});
    return record;
}

std::optional<EdgeAttr> Model::remove_edge(EdgeKey key) {
    auto record = remove_record(state_.edges, key, *this, state_.embedding);
    if (record) append_event(ModelEvent::Removed{EntityKey(key)});
    return record;
}

void Model::remove_profile(ProfileKey key) {
    // Profiles own no cells, so the Embedding stays as it is.
    if (!state_.profiles.remove(key)) return;
    invalidate_caches();
    append_event(ModelEvent::Removed{EntityKey(key)});
}

std::optional<FaceAttr> Model::remove_face(FaceKey key) {
    auto record = remove_record(state_.faces, key, *this, state_.embedding);
    if (record) append_event(ModelEvent::Removed{EntityKey(key)});
    return record;
}

// A merge does not look at the stores: neither key need be live, and the two may
// even be equal. The commit judges merges that still name a live entity.
void Model::merge_vertices(VertexKey survivor, VertexKey removed) {
    invalidate_caches();
    state_.embedding.replace_owner(CellOwner(removed), CellOwner(survivor));
    append_event(ModelEvent::Replaced{EntityKey(survivor), EntityKey(removed)});
}

void Model::merge_edges(EdgeKey survivor, EdgeKey removed) {
    invalidate_caches();
    state_.embedding.replace_owner(CellOwner(removed), CellOwner(survivor));
    append_event(ModelEvent::Replaced{EntityKey(survivor), EntityKey(removed)});
}

void Model::merge_faces(FaceKey survivor, FaceKey removed) {
    invalidate_caches();
    state_.embedding.replace_owner(CellOwner(removed), CellOwner(survivor));
    append_event(ModelEvent::Replaced{EntityKey(survivor), EntityKey(removed)});
}

EdgeAttr& Model::edge_attr_mut(EdgeKey key) {
    invalidate_caches();
    EdgeAttr* edge = state_.edges.get(key);
    if (edge == nullptr) fault("edge attribute should be in the map");
    return *edge;
}

void Model::record_copied_entity(EntityKey copy, EntityKey source, bool data_assigned) {
    if (data_assigned) {
        append_event(ModelEvent::Copied{copy});
    } else {
        append_event(ModelEvent::Created{Lineage::merged({source}), copy});
    }
}

void Model::reserve_events(std::size_t count) { open_transaction(kNoTransaction).reserve(count); }

EntityKey Model::resolve_replacement(EntityKey key) const {
    if (!transaction_) return key;
    return transaction_->resolve_replacement(key);
}

FaceKey Model::current_face_key(FaceKey key) const {
    const EntityKey current = resolve_replacement(EntityKey(key));
    const FaceKey* face = current.get_if<FaceKey>();
    return face ? *face : key;
}

ProfileKey Model::current_profile_key(ProfileKey key) const {
    const EntityKey current = resolve_replacement(EntityKey(key));
    const ProfileKey* profile = current.get_if<ProfileKey>();
    return profile ? *profile : key;
}

bool Model::profile_key_is_current(ProfileKey key) const {
    const EntityKey current = resolve_replacement(EntityKey(key));
    const ProfileKey* profile = current.get_if<ProfileKey>();
    return profile == nullptr || *profile == key;
}

std::optional<std::size_t> Model::profile_key_set_contains_current(std::span<const ProfileKey> keys,
                                                                    ProfileKey key) const {
    const ProfileKey current = current_profile_key(key);
    for (std::size_t k = 0; k < keys.size(); ++k) {
        if (keys[k] == current) return k;
    }
    return std::nullopt;
}

void Transaction::record(ModelEvent event) {
    const std::size_t position = events_.size();
    // A builder's edit records a dozen events or more (a block's, 34): room
    // for them at once, rather than regrowing the list, each regrowth moving
    // every event already held.
    constexpr std::size_t kFirstEvents = 48;
    if (position == 0) {
        events_.reserve(kFirstEvents);
    }
    if (const auto* replaced = event.get_if<ModelEvent::Replaced>()) {
        first_replacement_.try_emplace(replaced->removed, position);
    } else if (const auto* created = event.get_if<ModelEvent::Created>()) {
        first_creation_.try_emplace(created->entity, position);
    } else if (const auto* copied = event.get_if<ModelEvent::Copied>()) {
        first_creation_.try_emplace(copied->entity, position);
    }
    events_.push_back(std::move(event));
}

void Transaction::reserve(std::size_t count) {
    // Geometric growth still, so that many small copies into one model do not
    // regrow the list each time.
    const std::size_t needed = events_.size() + count;
    if (needed > events_.capacity()) events_.reserve(std::max(needed, 2 * events_.capacity()));
}

std::optional<EntityKey> Transaction::first_survivor_of(const EntityKey& removed) const {
    const auto it = first_replacement_.find(removed);
    if (it == first_replacement_.end()) return std::nullopt;
    return events_[it->second].get_if<ModelEvent::Replaced>()->survivor;
}

std::optional<std::size_t> Transaction::creation_position(const EntityKey& entity) const {
    return first_creation_.find(entity);
}

void CreationPositions::try_emplace(const EntityKey& key, std::size_t position) {
    const std::uint64_t packed = key.packed_key();
    const auto index = static_cast<std::uint32_t>(packed);
    const auto version = static_cast<std::uint32_t>(packed >> 32);
    std::vector<Slot>& slots = by_slot_[key.tag()];
    std::size_t& held = held_[key.tag()];
    // A slot within twice the entries held (and a first few) keeps the
    // array no larger than a small multiple of what it holds.
    constexpr std::size_t kFirstSlots = 64;
    const bool near = index < slots.size() || index <= 2 * held + kFirstSlots;
    if (near && position < kNone) {
        if (index >= slots.size()) {
            if (slots.capacity() == 0) slots.reserve(kFirstSlots);
            slots.resize(std::max<std::size_t>(index + 1, std::min(2 * slots.size(), 2 * held + kFirstSlots)));
        }
        Slot& slot = slots[index];
        if (slot.position == kNone) {
            if (others_.contains(key)) return;
            slot = {version, static_cast<std::uint32_t>(position)};
            ++held;
            return;
        }
        if (slot.version == version) return;
    }
    others_.try_emplace(key, position);
}

std::optional<std::size_t> CreationPositions::find(const EntityKey& key) const {
    const std::uint64_t packed = key.packed_key();
    const auto index = static_cast<std::uint32_t>(packed);
    const auto version = static_cast<std::uint32_t>(packed >> 32);
    const std::vector<Slot>& slots = by_slot_[key.tag()];
    if (index < slots.size() && slots[index].position != kNone && slots[index].version == version) {
        return slots[index].position;
    }
    if (others_.empty()) return std::nullopt;
    const auto it = others_.find(key);
    if (it == others_.end()) return std::nullopt;
    return it->second;
}

EntityKey Transaction::final_survivor(EntityKey key) const {
    if (const auto end = end_of_acyclic_chain(*this, key)) return *end;
    absl::flat_hash_set<EntityKey> visited;
    while (visited.insert(key).second) {
        const auto survivor = first_survivor_of(key);
        if (!survivor) break;
        key = *survivor;
    }
    return key;
}

EntityKey Transaction::resolve_replacement(EntityKey key) const {
    if (const auto end = end_of_acyclic_chain(*this, key)) return *end;
    absl::flat_hash_set<EntityKey> visited{key};
    while (const auto survivor = first_survivor_of(key)) {
        if (!visited.insert(*survivor).second) break;
        key = *survivor;
    }
    return key;
}

}  // namespace tolm
