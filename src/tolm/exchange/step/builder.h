// Part21Builder: the document under construction during one export. It names
// instances in creation order (#1, #2, ...) and shares identical geometric
// records through their canonical keys (part21/write.h); the exporters create
// every instance through it, and the finished list of instances moves into a
// Part21Document (part21/value.h).
#pragma once

#include <absl/container/flat_hash_map.h>

#include <string>
#include <vector>

#include "tolm/exchange/step/part21/value.h"

namespace tolm {

class Part21Builder {
public:
    // A new instance holding `record`; the shared records are not consulted.
    EntityId add(Part21Record record);

    // The instance of an identical record added earlier through add_shared, or
    // a new one that later identical records will share. Identity is the
    // canonical key: reals bit for bit, integers apart from reals.
    EntityId add_shared(Part21Record record);

    // A complex instance of several records, never shared. Its records are
    // placed in ascending byte order of their keywords (BOUNDED_CURVE before
    // B_SPLINE_CURVE), whatever order they come in.
    EntityId add_complex(std::vector<Part21Record> records);

    const std::vector<Part21Instance>& instances() const { return instances_; }
    // The instances in creation order; the builder is spent.
    std::vector<Part21Instance> take_instances() && { return std::move(instances_); }

private:
    EntityId append(std::vector<Part21Record> records);

    std::vector<Part21Instance> instances_;
    absl::flat_hash_map<std::string, EntityId> shared_;
};

}  // namespace tolm
