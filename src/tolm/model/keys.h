// Entity keys: the generational keys of the six entity stores (VertexKey to
// SolidKey) and the tagged references over them (EntityKey, CellOwner,
// ContactEntity, HealSkippedCell), with their one printed form. The stores that
// hand the keys out are in slot_map.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace tolm {

enum class Dim : std::uint8_t;

// A slot index and the version the slot had when the record was stored. Each
// store has its own key type, so a key of one kind is never taken for another.
// Keys define no operator<: the two orders below are named where they are used.
template <typename Tag>
class Key {
public:
    // Any key with this index is the null key: it names nothing.
    static constexpr std::uint32_t kNullIndex = 0xFFFFFFFF;

    constexpr Key(std::uint32_t index, std::uint32_t version) : index_(index), version_(version) {}
    static constexpr Key null() { return Key(kNullIndex, 0); }

    constexpr std::uint32_t index() const { return index_; }
    constexpr std::uint32_t version() const { return version_; }
    constexpr bool is_null() const { return index_ == kNullIndex; }

    // (version << 32) | index: the number a key is hashed as.
    constexpr std::uint64_t packed() const { return (std::uint64_t{version_} << 32) | index_; }

    // EdgeKey(3v1); EdgeKey(null) for the null key.
    std::string describe() const { return std::string(Tag::kTypeName) + "(" + body() + ")"; }
    // The same over three lines: EdgeKey(, then 3v1, indented by four, then ).
    std::string describe_multiline() const { return std::string(Tag::kTypeName) + "(\n    " + body() + ",\n)"; }

    friend constexpr bool operator==(Key, Key) = default;

    template <typename H>
    friend H AbslHashValue(H h, Key k) {
        return H::combine(std::move(h), k.packed());
    }

private:
    std::string body() const {
        if (is_null()) return "null";
        return std::to_string(index_) + "v" + std::to_string(version_);
    }

    std::uint32_t index_;
    std::uint32_t version_;
};

struct VertexKeyTag {
    static constexpr std::string_view kTypeName = "VertexKey", kKindWord = "Vertex";
};
struct EdgeKeyTag {
    static constexpr std::string_view kTypeName = "EdgeKey", kKindWord = "Edge";
};
struct ProfileKeyTag {
    static constexpr std::string_view kTypeName = "ProfileKey", kKindWord = "Profile";
};
struct FaceKeyTag {
    static constexpr std::string_view kTypeName = "FaceKey", kKindWord = "Face";
};
struct SheetKeyTag {
    static constexpr std::string_view kTypeName = "SheetKey", kKindWord = "Sheet";
};
struct SolidKeyTag {
    static constexpr std::string_view kTypeName = "SolidKey", kKindWord = "Solid";
};

using VertexKey = Key<VertexKeyTag>;
using EdgeKey = Key<EdgeKeyTag>;
using ProfileKey = Key<ProfileKeyTag>;
using FaceKey = Key<FaceKeyTag>;
using SheetKey = Key<SheetKeyTag>;
using SolidKey = Key<SolidKeyTag>;

// Index, then version: the order of ordered maps and sets keyed by keys.
struct KeyOrder {
    template <typename Tag>
    constexpr bool operator()(Key<Tag> a, Key<Tag> b) const {
        if (a.index() != b.index()) return a.index() < b.index();
        return a.version() < b.version();
    }
};

// The packed 64-bit form, version first: where keys are compared as the number
// they are hashed as.
struct PackedKeyOrder {
    template <typename Tag>
    constexpr bool operator()(Key<Tag> a, Key<Tag> b) const {
        return a.packed() < b.packed();
    }
};

// A key of one of several kinds. The kinds keep the order of Keys; a reference's
// tag is its kind's position in that list.
template <typename... Keys>
class KeyRef {
public:
    template <typename K>
        requires(std::is_same_v<K, Keys> || ...)
    constexpr explicit KeyRef(K key) : key_(key) {}

    constexpr std::uint8_t tag() const { return static_cast<std::uint8_t>(key_.index()); }
    // The key's packed form, whatever its kind.
    constexpr std::uint64_t packed_key() const {
        return std::visit([](auto key) { return key.packed(); }, key_);
    }

    template <typename K>
    constexpr bool is() const {
        return std::holds_alternative<K>(key_);
    }
    // The key when the reference is of that kind, else nothing.
    template <typename K>
    constexpr const K* get_if() const {
        return std::get_if<K>(&key_);
    }

    // Vertex, Edge, Profile, Face, Sheet or Solid.
    std::string_view kind_word() const {
        return std::visit([](auto key) { return kind_word_of(key); }, key_);
    }
    // Edge(EdgeKey(3v1)).
    std::string describe() const {
        return std::visit([](auto key) { return std::string(kind_word_of(key)) + "(" + key.describe() + ")"; },
                          key_);
    }
    // Each level as its name and "(", the inner text indented by four on every
    // line, then "," and ")" on lines of their own.
    std::string describe_multiline() const {
        return std::visit(
            [](auto key) {
                std::string inner = key.describe_multiline();
                std::string indented = "    ";
                for (char c : inner) {
                    indented += c;
                    if (c == '\n') indented += "    ";
                }
                return std::string(kind_word_of(key)) + "(\n" + indented + ",\n)";
            },
            key_);
    }

    friend constexpr bool operator==(const KeyRef&, const KeyRef&) = default;

    template <typename H>
    friend H AbslHashValue(H h, const KeyRef& r) {
        return std::visit([&](auto key) { return H::combine(std::move(h), r.tag(), key.packed()); }, r.key_);
    }

private:
    template <typename Tag>
    static constexpr std::string_view kind_word_of(Key<Tag>) {
        return Tag::kKindWord;
    }

    std::variant<Keys...> key_;
};

// Any registered entity.
using EntityKey = KeyRef<VertexKey, EdgeKey, ProfileKey, FaceKey, SheetKey, SolidKey>;
// The entity that owns a cell of the map; profiles and sheets own no cells.
using CellOwner = KeyRef<VertexKey, EdgeKey, FaceKey, SolidKey>;
// One side of a boolean contact.
using ContactEntity = KeyRef<VertexKey, EdgeKey, FaceKey>;
// A cell that the healing passes skipped.
using HealSkippedCell = KeyRef<VertexKey, EdgeKey>;

// The dimension of an owner's own cell: Vertex Zero, Edge One, Face Two, Solid Three.
Dim owner_dimension(const CellOwner& owner);

}  // namespace tolm
