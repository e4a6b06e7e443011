#include "tolm/exchange/step/builder.h"

#include <algorithm>

#include "tolm/exchange/step/part21/write.h"

namespace tolm {

EntityId Part21Builder::append(std::vector<Part21Record> records) {
    const EntityId id(instances_.size() + 1);
    instances_.push_back(Part21Instance{std::move(records), id, 0});
    return id;
}

EntityId Part21Builder::add(Part21Record record) {
    std::vector<Part21Record> records;
    records.push_back(std::move(record));
    return append(std::move(records));
}

EntityId Part21Builder::add_shared(Part21Record record) {
    // One key text and one lookup: the key moves into the map only when it is new.
    std::string key;
    canonical_record_key(key, record);
    const EntityId next(instances_.size() + 1);
    const auto [at, inserted] = shared_.try_emplace(std::move(key), next);
    if (!inserted) return at->second;
    return add(std::move(record));
}

EntityId Part21Builder::add_complex(std::vector<Part21Record> records) {
    std::stable_sort(records.begin(), records.end(),
                     [](const Part21Record& a, const Part21Record& b) { return a.keyword < b.keyword; });
    return append(std::move(records));
}

}  // namespace tolm
