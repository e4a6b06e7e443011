// Part21Builder: the document under construction during one export. It names
// instances in creation order (#1, #2, ...) and shares identical geometric
// records through their canonical keys (file/write.h); the exporters create
// every instance through it, and the finished list of instances moves into a
// Part21Document (file/value.h).
#pragma once

#include <absl/container/flat_hash_set.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tolm/exchange/step/file/value.h"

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

    // A key text being looked up, with its hash.
    struct KeyLookup {
        std::string_view text;
        std::size_t hash;
    };
    // A shared record's key: where its text stands in `keys_`, its hash (so
    // that growing the table reads no text) and its instance.
    struct SharedKey {
        std::size_t offset;
        std::size_t size;
        std::size_t hash;
        EntityId id;
    };
    // Hashes and compares shared keys by their text.
    struct KeyText {
        using is_transparent = void;
        const std::string* keys;
        std::string_view text(const SharedKey& key) const {
            return std::string_view(*keys).substr(key.offset, key.size);
        }
        std::string_view text(const KeyLookup& key) const { return key.text; }
        std::size_t operator()(const auto& key) const { return key.hash; }
        bool operator()(const auto& a, const auto& b) const { return a.hash == b.hash && text(a) == text(b); }
    };

    std::vector<Part21Instance> instances_;
    // The texts of every shared key back to back: one growing buffer rather
    // than a heap string per key. Kept behind a pointer so that it stays put
    // when the builder moves.
    std::unique_ptr<std::string> keys_ = std::make_unique<std::string>();
    absl::flat_hash_set<SharedKey, KeyText, KeyText> shared_{0, KeyText{keys_.get()}, KeyText{keys_.get()}};
    // The key of the record being added, reused from call to call.
    std::string scratch_;
};

}  // namespace tolm
