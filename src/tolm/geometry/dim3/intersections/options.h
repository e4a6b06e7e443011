// IntersectionOptions, the tolerances and limits every intersector takes, with
// its one validation rule; IntersectionError, the failure of the entry points
// that validate it; and the IntersectionIssue codes of usable but incomplete
// results. The curve-curve intersector is curve_curve.h.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tolm/geometry/nurbs/error.h"
#include "tolm/base/variant_value.h"

namespace tolm {

struct IntersectionOptions {
    // Largest 3D gap at an accepted hit; collinear and coincident tests; the
    // hit merge radius max(10·√t, t).
    double distance_tolerance = 1e-9;
    double on_surface_tolerance = 1e-9;
    double fit_tolerance = 3.1622776601683795e-5;  // √1e-9
    // Newton steps stop at this length; slack of overlap merges.
    double parameter_tolerance = 1e-10;
    // Sine bound of parallelism tests; relative tolerance of the equation solvers.
    double angle_tolerance = 1e-8;
    // Growth of oriented boxes before their overlap test; negative counts as 0.
    double box_margin = 1e-9;
    std::uint64_t max_depth = 32;
    // A piece whose box diagonal is at most this is not split further.
    double min_piece_size = 1e-8;
    std::uint64_t newton_iterations = 20;
    double min_step = 1e-6;
    double max_step = 0.02;
    // Marching steps of the tracer only; subdivisions have their own budget.
    std::uint64_t step_budget = 4096;
    bool recognise_analytic = true;

    friend bool operator==(const IntersectionOptions&, const IntersectionOptions&) = default;

    // True when the record may be used: tolerances positive and finite, the box
    // margin finite and not negative, limits not zero, min_step ≤ max_step.
    bool validate() const;
};

// A one-byte code an intersector notes when it gives up on part of its work.
enum class IntersectionIssue : std::uint8_t {
    DepthLimit = 0,
    CoincidentRegion = 1,
    UnresolvedPair = 2,
    TraceStalled = 3,
    TraceStepBudget = 4,
    SampleOffSurface = 5,
    InvalidWeight = 6,
    WorkLimit = 7,
};

// The variant name: DepthLimit, ...
const char* diagnostic_text(IntersectionIssue issue);

// Issue codes in the order first noted, each at most once.
using IssueList = std::vector<IntersectionIssue>;

// Appends `issue` unless the list already holds it.
void push_issue(IssueList& issues, IntersectionIssue issue);

// Results carry no list rather than an empty one.
inline std::optional<IssueList> issues_if_any(IssueList issues) {
    if (issues.empty()) return std::nullopt;
    return issues;
}

struct IntersectionError : VariantQueries<IntersectionError> {
    struct InvalidOptions {
        friend bool operator==(const InvalidOptions&, const InvalidOptions&) = default;
    };
    // A curve's NURBS form or its Bezier segments could not be built.
    struct Nurbs {
        NurbsError error;
        friend bool operator==(const Nurbs&, const Nurbs&) = default;
    };

    using Variant = std::variant<InvalidOptions, Nurbs>;

    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    IntersectionError(V v) : value(std::move(v)) {}

    friend bool operator==(const IntersectionError&, const IntersectionError&) = default;

    // "intersection options are invalid", or the NURBS error's own message.
    std::string to_string() const;
    // InvalidOptions, or Nurbs(DegenerateInterval { start: 0.0, end: 1e-12 }).
    std::string diagnostic_text() const;
};

}  // namespace tolm
