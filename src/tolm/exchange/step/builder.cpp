/*
 * Numbers and stores the instances of an export: each way of adding one ends in append, while
 * add_shared first looks for an equal canonical key and hands back the earlier id.
 */
#include "tolm/exchange/step/builder.h"

#include <algorithm>

#include "tolm/exchange/step/file/write.h"

namespace tolm {

EntityId Part21Builder::append(std::vector<Part21Record> records) {
    // Ids start at 1, so instance #n stands at index n - 1.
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
    scratch_.clear();
    canonical_record_key(scratch_, record);
    const KeyLookup lookup{scratch_, absl::Hash<std::string_view>{}(scratch_)};
    const auto found = shared_.find(lookup);
    if (found != shared_.end()) return found->id;
    // The record is moved from here on, so its key had to be taken before; add leaves scratch_ as
    // it is for the lines below.
    const EntityId id = add(std::move(record));
    // The text goes in first, so that the new key reads its own text from
    // the moment it is in the table.
    const std::size_t offset = keys_->size();
    keys_->append(scratch_);
    shared_.insert(SharedKey{offset, scratch_.size(), lookup.hash, id});
    return id;
}

EntityId Part21Builder::add_complex(std::vector<Part21Record> records) {
    std::stable_sort(records.begin(), records.end(),
                     [](const Part21Record& a, const Part21Record& b) { return a.keyword < b.keyword; });
    return append(std::move(records));
}

}  // namespace tolm
