#include "tolm/modeling/booleans.h"

#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "tolm/base/fault.h"
#include "tolm/builders/boolean/errors.h"
#include "tolm/builders/boolean/solid/driver.h"
#include "tolm/builders/boolean/solid/tool_by_tool.h"
#include "tolm/model/copy.h"
#include "tolm/model/transaction.h"
#include "tolm/model/views/solid.h"

namespace tolm {
namespace {

std::string query_text(ModelQueryError error) {
    return BooleanError(BooleanError::Query{std::move(error)}).to_string();
}

// The solid a copy made, from the events it recorded: the copy of one solid
// registers one solid, and the copied dart lies in it. Asking the model for
// the solid at the dart would build its dart index again after every copy,
// which many tools make quadratic. Anything else asks the model.
std::optional<SolidKey> copied_solid_key(const Model& working, std::size_t events_before, Dart copied) {
    const std::span<const ModelEvent> events = working.transaction()->events();
    std::optional<SolidKey> found;
    for (std::size_t k = events_before; k < events.size(); ++k) {
        const EntityKey* entity = nullptr;
        if (const auto* c = events[k].get_if<ModelEvent::Copied>()) entity = &c->entity;
        if (const auto* c = events[k].get_if<ModelEvent::Created>()) entity = &c->entity;
        const SolidKey* solid = entity == nullptr ? nullptr : entity->get_if<SolidKey>();
        if (solid == nullptr) continue;
        if (found) return working.solid_key_at_dart(copied);
        found = *solid;
    }
    if (!found) return working.solid_key_at_dart(copied);
    return found;
}

}  // namespace

BooleanSettings modeling_boolean_settings() {
    BooleanSettings settings;
    settings.tolerance_policy = TolerancePolicy{TolerancePolicy::Relative{1e-9}};
    settings.intersection = IntersectionOptions{};
    settings.directions = 16;
    settings.reserved = 1;
    settings.heal = 1;
    return settings;
}

std::expected<SolidHandle, std::string> boolean_of_solid_handles(const SolidHandle& target, Tools<SolidHandle> tools,
                                                                 BooleanOp op) {
    const std::vector<SolidHandle> handles = std::move(tools).into_list();
    if (auto resolved = target.resolve(); !resolved) return std::unexpected(query_text(std::move(resolved.error())));

    // The one copy of the target's model: the import transaction takes the
    // shared model itself as its snapshot.
    const SharedModel& original = target.model;
    Model working = original->snapshot();

    // Every tool is resolved before anything is copied: a stale tool must not
    // leave half an import behind, even in a model about to be dropped.
    for (const SolidHandle& tool : handles) {
        if (auto resolved = tool.resolve(); !resolved) return std::unexpected(query_text(std::move(resolved.error())));
    }

    working.begin_transaction_on_copy_of(original);
    std::vector<SolidKey> tool_keys;
    tool_keys.reserve(handles.size());
    // A repeated tool is found by its model's identity and its key, in one
    // probe however many tools came before it.
    absl::flat_hash_map<std::pair<const Model*, SolidKey>, SolidKey> imported;
    for (const SolidHandle& tool : handles) {
        if (tool.model == original) {
            tool_keys.push_back(tool.key);
            continue;
        }
        const auto [slot, fresh] = imported.try_emplace(std::pair{tool.model.address(), tool.key}, SolidKey::null());
        if (fresh) {
            const std::size_t before = working.transaction()->events().size();
            const Dart copied = copy_solid_into(working, Solid{tool.model.address(), tool.key}, tool.dart);
            const auto key = copied_solid_key(working, before, copied);
            if (!key) fault("copied tool solid must retain its registration");
            slot->second = *key;
        }
        tool_keys.push_back(slot->second);
    }
    if (auto committed = working.commit(); !committed) {
        // The failed commit closed the transaction; this changes nothing.
        working.rollback();
        return std::unexpected(BooleanError(BooleanError::Edit{std::move(committed.error())}).to_string());
    }

    const BooleanSettings settings = modeling_boolean_settings();
    auto result = boolean_solids(working, target.key, tool_keys, op, settings);
    SolidKey solid = SolidKey::null();
    if (result) {
        solid = result->solid;
    } else {
        // The failed call left the model as it was. Should the steps one tool
        // at a time fail too, the refusal of the whole is the one to give.
        if (!has_several_distinct_tools(target.key, tool_keys) || !may_succeed_tool_by_tool(result.error()))
            return std::unexpected(result.error().to_string());
        auto folded = boolean_solids_tool_by_tool(working, target.key, tool_keys, op, settings);
        if (!folded) return std::unexpected((folded.error().answer ? *folded.error().answer : result.error()).to_string());
        solid = *folded;
    }
    auto handle = SolidHandle::from_model(std::move(working), solid);
    if (!handle) return std::unexpected(handle.error().to_string());
    return std::move(*handle);
}

}  // namespace tolm
