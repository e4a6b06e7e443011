// VariantQueries: the queries every variant-backed value of the kernel shares
// (error families, events, hits, 2D curves). The derived type holds the
// variant in a member named `value` and keeps its own converting constructor.
#pragma once

#include <cstdint>
#include <variant>

namespace tolm {

template <typename Derived>
class VariantQueries {
public:
    // The alternative's position in the variant: the family's fixed tag order.
    std::uint8_t tag() const { return static_cast<std::uint8_t>(self().value.index()); }
    template <typename V>
    bool is() const {
        return std::holds_alternative<V>(self().value);
    }
    template <typename V>
    const V* get_if() const {
        return std::get_if<V>(&self().value);
    }

    friend constexpr bool operator==(const VariantQueries&, const VariantQueries&) = default;

private:
    const Derived& self() const { return static_cast<const Derived&>(*this); }
};

}  // namespace tolm
