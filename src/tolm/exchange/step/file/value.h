// The in-memory exchange structure: instance names, parameter values, records,
// instances and the document with its index by instance name. The reader
// (parse.h) fills documents from text, the builder (../builder.h) from a model;
// the writer (write.h) turns them into text and the attribute cursor
// (attributes.h) reads their records.
#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include <concepts>
#include <cstdint>
#include <expected>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "tolm/base/variant_value.h"

namespace tolm {

// The instance name #n of a DATA instance.
struct EntityId {
    std::uint64_t number = 0;

    constexpr EntityId() = default;
    constexpr explicit EntityId(std::uint64_t n) : number(n) {}

    // "#12": the form of every message and of the written text.
    void fmt_display(std::string& out) const;
    std::string to_string() const;
    // EntityId(12)
    std::string diagnostic_text() const;

    friend constexpr bool operator==(EntityId, EntityId) = default;

    template <typename H>
    friend H AbslHashValue(H h, EntityId id) {
        return H::combine(std::move(h), id.number);
    }
};

struct Part21Record;

// One parameter of a record. Move-only: a deep copy is asked for by name
// (`clone`), so no value is duplicated by accident. Nesting may be arbitrarily
// deep in values built in code; destruction, copying, comparison, writing and
// keys walk nested values with explicit stacks, never by recursion.
class Part21Value : public VariantQueries<Part21Value> {
public:
    struct Integer {
        std::int64_t value = 0;
        friend bool operator==(const Integer&, const Integer&) = default;
    };
    struct Real {
        double value = 0.0;
    };
    // The decoded text: no escapes, no surrounding apostrophes.
    struct String {
        std::string text;
        friend bool operator==(const String&, const String&) = default;
    };
    // The name without its dots: METRE for .METRE.
    struct Enumeration {
        std::string name;
        friend bool operator==(const Enumeration&, const Enumeration&) = default;
    };
    struct Reference {
        EntityId id;
        friend bool operator==(const Reference&, const Reference&) = default;
    };
    struct Unset {
        friend bool operator==(const Unset&, const Unset&) = default;
    };
    struct Derived {
        friend bool operator==(const Derived&, const Derived&) = default;
    };
    struct List {
        std::vector<Part21Value> elements;
    };
    // A keyword and its parameters, LENGTH_MEASURE(1.0). The record lives apart
    // so that every value stays small.
    struct Typed {
        std::unique_ptr<Part21Record> record;
    };

    using Variant = std::variant<Integer, Real, String, Enumeration, Reference, Unset, Derived, List, Typed>;

    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    Part21Value(V v) : value(std::move(v)) {}

    Part21Value(Part21Value&&) noexcept = default;
    Part21Value& operator=(Part21Value&&) noexcept;
    Part21Value(const Part21Value&) = delete;
    Part21Value& operator=(const Part21Value&) = delete;
    // Scalars, the most of every document, die without a call.
    ~Part21Value() {
        if (value.index() >= kFirstNesting) dismantle_nesting();
    }

    static Part21Value integer(std::int64_t v) { return Integer{v}; }
    static Part21Value real(double v) { return Real{v}; }
    static Part21Value string(std::string text) { return String{std::move(text)}; }
    static Part21Value enumeration(std::string name) { return Enumeration{std::move(name)}; }
    static Part21Value reference(std::uint64_t number) { return Reference{EntityId(number)}; }
    static Part21Value unset() { return Unset{}; }
    static Part21Value derived() { return Derived{}; }
    static Part21Value list(std::vector<Part21Value> elements) { return List{std::move(elements)}; }
    static Part21Value typed(Part21Record record);

    // A deep copy that shares nothing with this value.
    Part21Value clone() const;

    // Identical values: the same variant and payload, reals bit for bit (so 0.0
    // and -0.0 differ, as they do in the written text).
    friend bool operator==(const Part21Value& a, const Part21Value& b);

    // The record of a typed value; null for every other variant.
    const Part21Record* typed_record() const;

private:
    // The index of List; Typed follows it, and a valueless variant's index is
    // above both.
    static constexpr std::size_t kFirstNesting = 7;
    static_assert(std::is_same_v<std::variant_alternative_t<kFirstNesting, Variant>, List>);

    // Takes nested values apart without recursion before they die.
    void dismantle_nesting() noexcept;
};

// Moves the arguments into a list of values (a braced list cannot hold
// move-only values).
template <typename... Vs>
std::vector<Part21Value> part21_values(Vs&&... vs) {
    std::vector<Part21Value> out;
    out.reserve(sizeof...(Vs));
    (out.emplace_back(std::forward<Vs>(vs)), ...);
    return out;
}

// One entity record: the keyword as written and the parameters in order.
struct Part21Record {
    std::string keyword;
    std::vector<Part21Value> parameters;

    Part21Record clone() const;
    friend bool operator==(const Part21Record& a, const Part21Record& b);
};

// The records of an instance. Nearly every instance is simple, so its one
// record lives inside the instance: a document's instances are one flat array
// that look-ups walk without a further hop, and reading a file makes one heap
// block fewer per instance.
class Part21Records : public absl::InlinedVector<Part21Record, 1> {
public:
    using absl::InlinedVector<Part21Record, 1>::InlinedVector;
    Part21Records() = default;
    // Implicit, so that records gathered in a std::vector make an instance.
    Part21Records(std::vector<Part21Record>&& records)
        : absl::InlinedVector<Part21Record, 1>(std::make_move_iterator(records.begin()),
                                               std::make_move_iterator(records.end())) {}
};

// One DATA instance: one record for a simple instance, several in the written
// order for a complex one.
struct Part21Instance {
    Part21Records records;
    EntityId id;
    // The 1-based line of the instance name; 0 for instances made in code.
    std::uint32_t line = 0;

    friend bool operator==(const Part21Instance&, const Part21Instance&) = default;
};

// Two instances with one name: the later and the earlier definition's lines.
struct DuplicateEntityId {
    EntityId id;
    std::uint32_t line = 0;
    std::uint32_t first_line = 0;

    // DuplicateEntityId { id: EntityId(42), line: 17, first_line: 9 }
    std::string diagnostic_text() const;
    friend bool operator==(const DuplicateEntityId&, const DuplicateEntityId&) = default;
};

// A whole exchange structure, its instances indexed by name.
class Part21Document {
public:
    // Takes both lists; fails on the first repeated instance name, naming the
    // repetition's line and the line of the instance already indexed.
    static std::expected<Part21Document, DuplicateEntityId> new_(std::vector<Part21Record> header,
                                                                 std::vector<Part21Instance> instances);

    const std::vector<Part21Record>& header() const { return header_; }
    const std::vector<Part21Instance>& instances() const { return instances_; }

    // The instance named `id`, or null.
    const Part21Instance* instance(EntityId id) const;

private:
    Part21Document() = default;

    std::vector<Part21Record> header_;
    std::vector<Part21Instance> instances_;
    // Position + 1 of the instance named n at entry n, 0 for a name not
    // defined: files number their instances densely, and a direct table spares
    // every look-up a hash probe. Empty when the names are too sparse for it;
    // `index_` holds them then.
    std::vector<std::uint32_t> dense_;
    absl::flat_hash_map<EntityId, std::size_t> index_;
};

// Same length and the same bytes once ASCII A-Z are folded to a-z on both
// sides; nothing else is folded.
bool keyword_matches(std::string_view keyword, std::string_view name);

// The keywords in order, separated by single blanks: LENGTH_UNIT NAMED_UNIT SI_UNIT.
std::string join_record_keywords(std::span<const Part21Record> records);

}  // namespace tolm
