/*
 * Destroys, copies and compares nested parameter values with loops over explicit stacks instead of
 * recursion, and builds a document's look-up by instance name. The loops share `children`, which
 * hides whether nested values sit in a list or in a typed record. Copying pairs `shallow_copy`,
 * which reserves exact room, with `clone_into`, which fills it and relies on that room. A document
 * is made only through `new_`, which picks a direct table or a hash map once; `instance` then
 * follows whichever was filled.
 */
#include "tolm/exchange/step/file/value.h"

#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <limits>

namespace tolm {
namespace {

using V = Part21Value;

// The values nested directly inside a value: a list's elements, a typed
// record's parameters; null for scalars.
std::vector<V>* children(V::Variant& v) {
    if (auto* list = std::get_if<V::List>(&v)) return &list->elements;
    // The record is null once a typed value has been moved from, so callers must expect null here
    // as well as for scalars.
    if (auto* typed = std::get_if<V::Typed>(&v)) return typed->record ? &typed->record->parameters : nullptr;
    return nullptr;
}

// The cast only reuses the look-up above; nothing is written, and the result is const again.
const std::vector<V>* children(const V::Variant& v) { return children(const_cast<V::Variant&>(v)); }

// Looks one level down only. A list of scalars gives false and dies by the ordinary vector
// destructor, without the cost of a work list.
bool holds_nested_values(const std::vector<V>& values) {
    for (const V& v : values) {
        const std::vector<V>* kids = children(v.value);
        if (kids != nullptr && !kids->empty()) return true;
    }
    return false;
}

// Takes every value below `top` apart into one flat work list, so that no
// destructor runs deeper than one level whatever the nesting.
void dismantle(std::vector<V>& top) {
    std::vector<V> pending;
    pending.reserve(top.size());
    // Moving leaves each element an empty list or a typed value without record, so the `clear`
    // below finds nothing nested to destroy.
    for (V& v : top) pending.push_back(std::move(v));
    top.clear();
    while (!pending.empty()) {
        V v = std::move(pending.back());
        pending.pop_back();
        if (std::vector<V>* kids = children(v.value)) {
            // For ((1,2),3) the work list starts as (1,2) and 3; 3 is dropped, then (1,2) hands
            // over 1 and 2 and dies empty. Each `v` thus has no children left when its destructor
            // runs.
            for (V& k : *kids) pending.push_back(std::move(k));
            kids->clear();
        }
    }
}

// A copy of a value without its children; a list or typed record gets room
// for exactly as many as the source has, so the addresses of its children stay
// put while they are filled.
struct ShallowCopy {
    V operator()(const V::List& list) const {
        V::List out;
        out.elements.reserve(list.elements.size());
        return out;
    }
    V operator()(const V::Typed& typed) const {
        auto record = std::make_unique<Part21Record>();
        if (typed.record) {
            record->keyword = typed.record->keyword;
            record->parameters.reserve(typed.record->parameters.size());
        }
        return V::Typed{std::move(record)};
    }
    template <typename Scalar>
    V operator()(const Scalar& scalar) const {
        return scalar;
    }
};

V shallow_copy(const V& v) { return std::visit(ShallowCopy{}, v.value); }

// Fills `into` (with room reserved) with deep copies of `from`.
void clone_into(std::span<const V> from, std::vector<V>& into) {
    struct Frame {
        const V* next;
        const V* end;
        std::vector<V>* into;
    };
    // Sixteen levels fit without a heap allocation; deeper nesting moves the frames to the heap.
    absl::InlinedVector<Frame, 16> stack;
    stack.push_back({from.data(), from.data() + from.size(), &into});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.end) {
            stack.pop_back();
            continue;
        }
        // The frame is advanced before any child frame is pushed, so that it resumes at the next
        // sibling once the child is finished.
        const V& source = *top.next++;
        std::vector<V>& target = *top.into;
        target.push_back(shallow_copy(source));
        const std::vector<V>* kids = children(source.value);
        if (kids != nullptr && !kids->empty()) {
            // Pushing may move the frames and leave `top` dangling, so it comes last in the pass.
            // The pointer to the new value's children stays good because `target` never outgrows
            // its reserved room: a reallocation would move the value, and a list's vector with it.
            stack.push_back({kids->data(), kids->data() + kids->size(), children(target.back().value)});
        }
    }
}

// Both values must already have the same tag, or `std::get` throws. The case numbers follow the
// order of the alternatives in `Variant`.
bool same_scalar(const V& a, const V& b) {
    switch (a.tag()) {
        case 0: return std::get<V::Integer>(a.value) == std::get<V::Integer>(b.value);
        case 1:
            // Comparing bits also makes a NaN equal to a copy of itself, which `==` on doubles
            // would deny.
            return std::bit_cast<std::uint64_t>(std::get<V::Real>(a.value).value) ==
                   std::bit_cast<std::uint64_t>(std::get<V::Real>(b.value).value);
        case 2: return std::get<V::String>(a.value) == std::get<V::String>(b.value);
        case 3: return std::get<V::Enumeration>(a.value) == std::get<V::Enumeration>(b.value);
        case 4: return std::get<V::Reference>(a.value) == std::get<V::Reference>(b.value);
        default: return true;  // Unset, Derived
    }
}

bool same_values(std::span<const V> a, std::span<const V> b) {
    if (a.size() != b.size()) return false;
    struct Frame {
        const V* a;
        const V* b;
        // One end is enough: both sides are known to have equal length before a frame is pushed.
        const V* a_end;
    };
    absl::InlinedVector<Frame, 16> stack;
    stack.push_back({a.data(), b.data(), a.data() + a.size()});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.a == top.a_end) {
            stack.pop_back();
            continue;
        }
        const V& x = *top.a++;
        const V& y = *top.b++;
        if (x.tag() != y.tag()) return false;
        const std::vector<V>* xs = children(x.value);
        if (xs == nullptr) {
            if (x.tag() == 8) {
                // A typed value without its record exists only moved from.
                if (y.typed_record() != nullptr) return false;
                // Both sides lack a record here, which counts as equal.
                continue;
            }
            if (!same_scalar(x, y)) return false;
            continue;
        }
        const std::vector<V>* ys = children(y.value);
        // `ys` is null when only `y` has lost its record. Past this line both records exist, so
        // the keyword comparison may dereference them.
        if (ys == nullptr || xs->size() != ys->size()) return false;
        if (x.tag() == 8 && x.typed_record()->keyword != y.typed_record()->keyword) return false;
        if (!xs->empty()) stack.push_back({xs->data(), ys->data(), xs->data() + xs->size()});
    }
    return true;
}

}  // namespace

void EntityId::fmt_display(std::string& out) const {
    // Room for '#' and the 20 digits of the largest 64-bit number, so `to_chars` cannot fail; no
    // terminator is needed, as the end pointer bounds the append.
    char buffer[24];
    buffer[0] = '#';
    out.append(buffer, std::to_chars(buffer + 1, buffer + sizeof buffer, number).ptr);
}

std::string EntityId::to_string() const {
    std::string out;
    fmt_display(out);
    return out;
}

std::string EntityId::diagnostic_text() const { return "EntityId(" + std::to_string(number) + ")"; }

void Part21Value::dismantle_nesting() noexcept {
    if (std::vector<V>* kids = children(value); kids != nullptr && holds_nested_values(*kids)) dismantle(*kids);
}

Part21Value& Part21Value::operator=(Part21Value&& other) noexcept {
    if (this != &other) {
        // The old value dies here, through the destructor that takes deep
        // nesting apart; `other` may even live inside it.
        Part21Value old(std::move(*this));
        // Must run before `old` dies: in `v = std::move(child)`, with `child` an element of v's
        // own list, `old` now owns the buffer that holds `child`.
        value = std::move(other.value);
    }
    return *this;
}

Part21Value Part21Value::typed(Part21Record record) {
    return Typed{std::make_unique<Part21Record>(std::move(record))};
}

Part21Value Part21Value::clone() const {
    V out = shallow_copy(*this);
    // The copy has the same alternative as the source, so its children exist whenever the source's
    // do.
    if (const std::vector<V>* kids = children(value); kids != nullptr) clone_into(*kids, *children(out.value));
    return out;
}

const Part21Record* Part21Value::typed_record() const {
    const auto* typed = std::get_if<Typed>(&value);
    return typed != nullptr ? typed->record.get() : nullptr;
}

bool operator==(const Part21Value& a, const Part21Value& b) {
    // A span of one lets the loop treat the outermost pair like nested ones.
    return same_values(std::span<const V>(&a, 1), std::span<const V>(&b, 1));
}

Part21Record Part21Record::clone() const {
    Part21Record out{keyword, {}};
    out.parameters.reserve(parameters.size());
    clone_into(parameters, out.parameters);
    return out;
}

bool operator==(const Part21Record& a, const Part21Record& b) {
    return a.keyword == b.keyword && same_values(a.parameters, b.parameters);
}

std::string DuplicateEntityId::diagnostic_text() const {
    return "DuplicateEntityId { id: " + id.diagnostic_text() + ", line: " + std::to_string(line) +
           ", first_line: " + std::to_string(first_line) + " }";
}

std::expected<Part21Document, DuplicateEntityId> Part21Document::new_(std::vector<Part21Record> header,
                                                                      std::vector<Part21Instance> instances) {
    Part21Document doc;
    std::uint64_t largest = 0;
    for (const Part21Instance& instance : instances) largest = std::max(largest, instance.id.number);
    // A table of at most four entries per instance (and a little room for
    // small documents numbered from afar) costs less than the hash map.
    const std::uint64_t count = instances.size();
    // With 10 instances the limit is 1064: a largest name of 1063 gives a table of 1064 entries,
    // while 1064 goes to the hash map. The bound on `count` lets position + 1 fit 32 bits and
    // keeps 4 * count from overflowing.
    const bool dense = count < std::numeric_limits<std::uint32_t>::max() && largest < 4 * count + 1024;
    if (dense) {
        // Never empty, even without instances, which is how `instance` recognises the table.
        doc.dense_.assign(static_cast<std::size_t>(largest) + 1, 0);
        for (std::size_t i = 0; i < instances.size(); ++i) {
            std::uint32_t& slot = doc.dense_[static_cast<std::size_t>(instances[i].id.number)];
            if (slot != 0) {
                // For names 5, 7, 5 the third instance finds slot 1, so the first line comes from
                // position 0.
                return std::unexpected(DuplicateEntityId{instances[i].id, instances[i].line, instances[slot - 1].line});
            }
            slot = static_cast<std::uint32_t>(i + 1);
        }
    } else {
        doc.index_.reserve(instances.size());
        for (std::size_t i = 0; i < instances.size(); ++i) {
            // An existing entry is left as it was, so on a repetition `at` still gives the earlier
            // position.
            const auto [at, inserted] = doc.index_.try_emplace(instances[i].id, i);
            if (!inserted) {
                return std::unexpected(
                    DuplicateEntityId{instances[i].id, instances[i].line, instances[at->second].line});
            }
        }
    }
    doc.header_ = std::move(header);
    // Both indexes hold positions, not addresses, so they stay right when the vector is moved here
    // and when the document itself is moved.
    doc.instances_ = std::move(instances);
    return doc;
}

// The pointer leads into the document's own array and must not outlive it.
const Part21Instance* Part21Document::instance(EntityId id) const {
    if (!dense_.empty()) {
        // Names past the table's end are undefined; without this test they would read outside it.
        if (id.number >= dense_.size()) return nullptr;
        const std::uint32_t slot = dense_[static_cast<std::size_t>(id.number)];
        return slot == 0 ? nullptr : &instances_[slot - 1];
    }
    const auto at = index_.find(id);
    return at == index_.end() ? nullptr : &instances_[at->second];
}

bool keyword_matches(std::string_view keyword, std::string_view name) {
    if (keyword.size() != name.size()) return false;
    // Files write their keywords in capitals, as the readers name them.
    if (keyword == name) return true;
    // Folds by hand, so the result does not depend on the locale.
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < keyword.size(); ++i) {
        if (fold(keyword[i]) != fold(name[i])) return false;
    }
    return true;
}

std::string join_record_keywords(std::span<const Part21Record> records) {
    std::string out;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i != 0) out += ' ';
        out += records[i].keyword;
    }
    return out;
}

}  // namespace tolm
