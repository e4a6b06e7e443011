// Attribute data at commit: the last pass of a successful commit marks every
// created entity's data present and checks that every entity the edit read
// carries its own. A violation is a broken invariant of the commit, never a
// user error.
#include "tolm/base/fault.h"
#include "tolm/model/model.h"
#include "tolm/model/reconciliation.h"

namespace tolm {
namespace {

std::string kind_string(const EntityKey& key) {
    static constexpr std::string_view kWords[] = {"vertex", "edge", "profile", "face", "sheet", "solid"};
    return std::string(kWords[key.tag()]);
}

// The data field of a live record, or nothing.
template <typename Store, typename K>
auto* data_field(Store& store, K key) {
    auto* record = store.get(key);
    return record ? &record->data : nullptr;
}

const std::optional<AttributeData>* data_of(const Model& model, const EntityKey& key) {
    if (const auto* k = key.get_if<VertexKey>()) return data_field(model.vertices(), *k);
    if (const auto* k = key.get_if<EdgeKey>()) return data_field(model.edges(), *k);
    if (const auto* k = key.get_if<ProfileKey>()) return data_field(model.profiles(), *k);
    if (const auto* k = key.get_if<FaceKey>()) return data_field(model.faces(), *k);
    if (const auto* k = key.get_if<SheetKey>()) return data_field(model.sheets(), *k);
    return data_field(model.solids(), *key.get_if<SolidKey>());
}

std::optional<AttributeData>* data_of(Model& model, const EntityKey& key) { return model.attribute_data_mut(key); }

// The entity must be live in `model` with its data assigned.
void expect_assigned(const Model& model, const EntityKey& key) {
    const std::optional<AttributeData>* data = data_of(model, key);
    if (data == nullptr) fault(kind_string(key) + " key should be in map");
    if (!data->has_value()) fault(kind_string(key) + " attribute data should be assigned by commit before being read");
}

}  // namespace

void commit_assign_attribute_data(Model& live, const Model& snapshot, std::vector<ModelEvent> plan) {
    live.invalidate_caches();
    for (const ModelEvent& event : plan) assign_attribute_data(live, snapshot, event);
}

void assign_attribute_data(Model& live, const Model& snapshot, const ModelEvent& event) {
    if (const auto* created = event.get_if<ModelEvent::Created>()) {
        const auto* from = created->lineage.get_if<Lineage::From>();
        if (from && from->source.tag() == created->entity.tag()) expect_assigned(snapshot, from->source);
        std::optional<AttributeData>* data = data_of(live, created->entity);
        if (data == nullptr) fault(kind_string(created->entity) + " key should be in map");
        data->emplace();
    } else if (const auto* merge = event.get_if<ModelEvent::Replaced>()) {
        if (merge->survivor.tag() != merge->removed.tag()) fault("edit lineage always preserves the attribute type");
        expect_assigned(snapshot, merge->removed);
        expect_assigned(live, merge->survivor);
    } else if (const auto* removed = event.get_if<ModelEvent::Removed>()) {
        expect_assigned(snapshot, removed->entity);
    } else if (const auto* copied = event.get_if<ModelEvent::Copied>()) {
        expect_assigned(snapshot, copied->entity);
    }
}

}  // namespace tolm
