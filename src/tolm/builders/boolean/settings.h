// The records every boolean shares: the operation code, the operand naming of
// error texts, the settings a boolean runs under and the nine tolerance
// budgets scaled to the operands' size.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <variant>

#include "tolm/geometry/dim3/intersections/options.h"

namespace tolm {

struct BooleanError;
struct TolerancePolicy;

enum class BooleanOp : std::uint8_t { Fuse = 0, Intersect = 1, Cut = 2 };

// Which operand a value concerns: the target, or the tool at its first
// position in the caller's tool list.
struct OperandId {
    enum class Tag : std::uint64_t { Target = 0, Tool = 1 };
    Tag tag = Tag::Target;
    std::uint64_t index = 0;  // the tool's position; 0 for the target

    static constexpr OperandId target() { return {Tag::Target, 0}; }
    static constexpr OperandId tool(std::uint64_t position) { return {Tag::Tool, position}; }

    friend constexpr bool operator==(const OperandId&, const OperandId&) = default;

    // "the target" or "tools[2]".
    std::string message() const;
};

struct BooleanTolerances {
    double linear = 0.0;
    double secondary_linear = 0.0;
    double parametric = 0.0;
    double angular = 0.0;
    double box_pad = 0.0;  // the one budget that may be 0
    double probe_clearance = 0.0;
    double coarse_linear = 0.0;
    double contact = 0.0;
    double scale = 0.0;

    friend bool operator==(const BooleanTolerances&, const BooleanTolerances&) = default;

    // Relative: every budget from base·scale; Explicit: the nine values as
    // given. The scale must be positive and finite in both cases, and so must
    // every budget but box_pad, which must be finite and not negative.
    static std::expected<BooleanTolerances, BooleanError> from_policy(const TolerancePolicy& policy,
                                                                      double scale);
};

struct TolerancePolicy {
    struct Relative {
        double base = 1e-9;
        friend bool operator==(const Relative&, const Relative&) = default;
    };
    struct Explicit {
        BooleanTolerances tolerances;
        friend bool operator==(const Explicit&, const Explicit&) = default;
    };
    std::variant<Relative, Explicit> value = Relative{};

    std::uint64_t tag() const { return value.index(); }

    friend bool operator==(const TolerancePolicy&, const TolerancePolicy&) = default;
};

// The defaults are those both modelling entries use.
struct BooleanSettings {
    TolerancePolicy tolerance_policy;
    IntersectionOptions intersection;
    std::uint64_t directions = 16;  // ray directions of the face classifier
    std::uint8_t reserved = 1;
    std::uint8_t heal = 1;

    friend bool operator==(const BooleanSettings&, const BooleanSettings&) = default;

    // The settings every stage after the operand measurement receives: the
    // policy Explicit with the budgets, and the first six intersection values
    // replaced by linear, secondary_linear, coarse_linear, parametric, angular
    // and box_pad.
    BooleanSettings with_explicit(const BooleanTolerances& tolerances) const;
    // The same six values replaced, the policy kept.
    BooleanSettings with_pair_budgets(const BooleanTolerances& tolerances) const;
};

}  // namespace tolm
