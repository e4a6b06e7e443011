// What an edit transaction records: the lineage of a created entity and the
// events of the add, remove and merge operations, in recording order. The
// transaction that keeps them is transaction.h; the operations that record
// them are declared with the model (model.h).
#pragma once

#include <concepts>
#include <utility>
#include <variant>
#include <vector>

#include "tolm/model/keys.h"
#include "tolm/base/variant_value.h"

namespace tolm {

// Where a created entity comes from.
struct Lineage : VariantQueries<Lineage> {
    // Made from nothing that existed before.
    struct Fresh {
        friend bool operator==(const Fresh&, const Fresh&) = default;
    };
    // Made from one source entity.
    struct From {
        EntityKey source;
        friend bool operator==(const From&, const From&) = default;
    };
    // Made from one or more source entities.
    struct Merged {
        std::vector<EntityKey> sources;
        friend bool operator==(const Merged&, const Merged&) = default;
    };

    using Variant = std::variant<Fresh, From, Merged>;

    Variant value;

    Lineage() : value(Fresh{}) {}
    template <typename V>
        requires std::constructible_from<Variant, V>
    Lineage(V v) : value(std::move(v)) {}

    static Lineage fresh() { return Fresh{}; }
    static Lineage from(EntityKey source) { return From{source}; }
    static Lineage merged(std::vector<EntityKey> sources) { return Merged{std::move(sources)}; }

    friend bool operator==(const Lineage&, const Lineage&) = default;
};

struct ModelEvent : VariantQueries<ModelEvent> {
    // A record was inserted into a store.
    struct Created {
        Lineage lineage;
        EntityKey entity;
        friend bool operator==(const Created&, const Created&) = default;
    };
    // `removed` was merged into `survivor`, an entity of the same kind; its
    // record stays in its store until the commit deletes it.
    struct Replaced {
        EntityKey survivor;
        EntityKey removed;
        friend bool operator==(const Replaced&, const Replaced&) = default;
    };
    // A record was deleted from its store.
    struct Removed {
        EntityKey entity;
        friend bool operator==(const Removed&, const Removed&) = default;
    };
    // A record was copied from another model with its attribute data assigned.
    struct Copied {
        EntityKey entity;
        friend bool operator==(const Copied&, const Copied&) = default;
    };

    using Variant = std::variant<Created, Replaced, Removed, Copied>;

    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    ModelEvent(V v) : value(std::move(v)) {}

    friend bool operator==(const ModelEvent&, const ModelEvent&) = default;
};

}  // namespace tolm
