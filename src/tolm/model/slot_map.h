// The generational slot map behind each entity store of a model: slots with
// versions (odd while occupied), slot 0 a vacant sentinel, vacated slots reused
// last in, first out. Its slots, versions and vacant list are observable (they
// reach the model JSON and decide the keys of later insertions), so they are
// exposed as they are. The key types are in keys.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "tolm/base/fault.h"

namespace tolm {

// Why a list of stored slots cannot be a store.
enum class SlotMapError : std::uint8_t {
    InconsistentOccupation = 0,  // a record with an even version, or none with an odd one
    TooManySlots = 1,            // 2^32 - 1 slots or more
    FirstSlotNotEmpty = 2,       // no sentinel slot, or one with an odd version
};

inline std::string_view to_string(SlotMapError e) {
    switch (e) {
        case SlotMapError::InconsistentOccupation: return "inconsistent occupation in Slot";
        case SlotMapError::TooManySlots: return "too many slots";
        case SlotMapError::FirstSlotNotEmpty: return "first slot not empty";
    }
    return "invalid slots";
}

template <typename K, typename T>
class SlotMap {
public:
    // A slot holds a version and either a record (occupied, odd version) or the
    // index of the next vacant slot (vacant, even version).
    struct Slot {
        std::uint32_t version = 0;
        std::optional<T> value;
        std::uint32_t next_vacant = 0;

        bool occupied() const { return value.has_value(); }
    };

    // The sentinel must stay below this many slots so that no index reaches the
    // null key's.
    static constexpr std::size_t kMaxSlots = 0xFFFFFFFF;

    // One vacant sentinel slot of version 0; the vacant list is empty (its head
    // points past the last slot), so the first insertion appends slot 1.
    SlotMap() : slots_(1), vacant_head_(1) {}

    // A store rebuilt from stored slots: indices and versions are kept (the
    // sentinel's version becomes 0), and the vacant list is rebuilt with the
    // highest-numbered vacant slot at its head, then downward.
    static std::expected<SlotMap, SlotMapError> from_slots(std::vector<Slot> slots) {
        for (const Slot& slot : slots) {
            if (slot.occupied() != (slot.version % 2 == 1)) return std::unexpected(SlotMapError::InconsistentOccupation);
        }
        if (slots.size() >= kMaxSlots) return std::unexpected(SlotMapError::TooManySlots);
        if (slots.empty() || slots[0].occupied()) return std::unexpected(SlotMapError::FirstSlotNotEmpty);
        SlotMap map;
        map.slots_ = std::move(slots);
        map.slots_[0].version = 0;
        map.slots_[0].next_vacant = 0;
        map.vacant_head_ = static_cast<std::uint32_t>(map.slots_.size());
        map.count_ = 0;
        for (std::size_t i = 1; i < map.slots_.size(); ++i) {
            Slot& slot = map.slots_[i];
            if (slot.occupied()) {
                ++map.count_;
            } else {
                slot.next_vacant = map.vacant_head_;
                map.vacant_head_ = static_cast<std::uint32_t>(i);
            }
        }
        return map;
    }

    // Stores the record under a new key: in the vacant-list head if there is one
    // (its version moves to the next odd value), else in a new slot of version 1.
    K insert(T value) {
        std::uint32_t index = vacant_head_;
        if (index < slots_.size()) {
            Slot& slot = slots_[index];
            vacant_head_ = slot.next_vacant;
            ++slot.version;
            slot.value.emplace(std::move(value));
        } else {
            if (slots_.size() >= kMaxSlots) fault("slot map is full");
            index = static_cast<std::uint32_t>(slots_.size());
            slots_.push_back(Slot{1, std::move(value), 0});
            vacant_head_ = index + 1;
        }
        ++count_;
        return K(index, slots_[index].version);
    }

    // A key is live when its slot exists, is occupied and holds exactly its version.
    bool contains(K key) const { return find_slot(key) != nullptr; }

    const T* get(K key) const {
        const Slot* slot = find_slot(key);
        return slot ? &*slot->value : nullptr;
    }
    T* get(K key) {
        const Slot* slot = find_slot(key);
        return slot ? &*const_cast<Slot*>(slot)->value : nullptr;
    }

    // Takes the record of a live key out; the slot's version becomes even (so the
    // key never matches again) and the slot heads the vacant list. A key that is
    // not live changes nothing.
    std::optional<T> remove(K key) {
        Slot* slot = const_cast<Slot*>(find_slot(key));
        if (slot == nullptr) return std::nullopt;
        std::optional<T> value = std::move(slot->value);
        slot->value.reset();
        ++slot->version;
        slot->next_vacant = vacant_head_;
        vacant_head_ = key.index();
        --count_;
        return value;
    }

    // The number of occupied slots.
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

    // Every slot, the sentinel included, in index order.
    const std::vector<Slot>& slots() const { return slots_; }
    // The slot the next insertion reuses; the slot count when it will append.
    std::uint32_t vacant_head() const { return vacant_head_; }
    // The vacant list from its head, in the order insertions will reuse it.
    std::vector<std::uint32_t> vacant_slots() const {
        std::vector<std::uint32_t> list;
        for (std::uint32_t i = vacant_head_; i < slots_.size(); i = slots_[i].next_vacant) list.push_back(i);
        return list;
    }

    // The occupied slots in increasing index, each as its key and record.
    template <bool Const>
    class Iterator {
    public:
        using Owner = std::conditional_t<Const, const SlotMap, SlotMap>;
        using Value = std::conditional_t<Const, const T, T>;
        using value_type = std::pair<K, Value&>;
        using difference_type = std::ptrdiff_t;

        Iterator() = default;
        Iterator(Owner* owner, std::size_t index) : owner_(owner), index_(index) { skip_vacant(); }

        value_type operator*() const {
            auto& slot = owner_->slots_[index_];
            return {K(static_cast<std::uint32_t>(index_), slot.version), *slot.value};
        }
        Iterator& operator++() {
            ++index_;
            skip_vacant();
            return *this;
        }
        Iterator operator++(int) {
            Iterator old = *this;
            ++*this;
            return old;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.index_ == b.index_; }

    private:
        void skip_vacant() {
            while (index_ < owner_->slots_.size() && !owner_->slots_[index_].occupied()) ++index_;
        }

        Owner* owner_ = nullptr;
        std::size_t index_ = 0;
    };

    Iterator<true> begin() const { return {this, 1}; }
    Iterator<true> end() const { return {this, slots_.size()}; }
    Iterator<false> begin() { return {this, 1}; }
    Iterator<false> end() { return {this, slots_.size()}; }

private:
    const Slot* find_slot(K key) const {
        if (key.index() >= slots_.size() || key.index() == 0) return nullptr;
        const Slot& slot = slots_[key.index()];
        if (!slot.occupied() || slot.version != key.version()) return nullptr;
        return &slot;
    }

    std::vector<Slot> slots_;
    std::uint32_t vacant_head_;
    std::size_t count_ = 0;
};

}  // namespace tolm
