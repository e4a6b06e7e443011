// Healing: removing the cells a model does not need (a redundant edge between
// two faces on one surface, a seam where a face meets itself on a periodic
// surface, an edge whose inner loop another face fills exactly, a vertex
// between two edges that make one line or one circle) until an iteration
// removes nothing. The driver and its options, report and error are here
// (driver.cpp); the passes are in passes.h, the predicates they decide with in
// coincidence.h. Healing edits only inside its caller's open transaction and
// never commits or rolls back.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "tolm/base/variant_value.h"
#include "tolm/builders/removal/removal.h"
#include "tolm/model/errors.h"
#include "tolm/model/keys.h"

namespace tolm {

class Model;

// The cells the passes visit.
struct HealingScope : VariantQueries<HealingScope> {
    // Every vertex and edge of the stores, in slot order.
    struct WholeModel {
        friend bool operator==(const WholeModel&, const WholeModel&) = default;
    };
    // The vertices and edges of the solid's shells, in its views' order.
    struct Solid {
        SolidKey solid;
        friend bool operator==(const Solid&, const Solid&) = default;
    };
    // The listed cells, in order.
    struct Cells {
        std::vector<VertexKey> vertices;
        std::vector<EdgeKey> edges;
        friend bool operator==(const Cells&, const Cells&) = default;
    };

    using Variant = std::variant<WholeModel, Solid, Cells>;
    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    HealingScope(V v) : value(std::move(v)) {}
    HealingScope() : value(WholeModel{}) {}

    friend bool operator==(const HealingScope&, const HealingScope&) = default;
};

inline constexpr double kDefaultHealingTolerance = 1e-9;
inline constexpr std::uint64_t kDefaultHealingIterations = 16;

struct HealingOptions {
    HealingScope scope;
    // Distances of every geometric test, in model units.
    double linear_tolerance = kDefaultHealingTolerance;
    // Angles in radians, and 1 minus the dot product of two unit directions.
    double angular_tolerance = kDefaultHealingTolerance;
    std::uint64_t max_iterations = kDefaultHealingIterations;
    bool remove_redundant_vertices = true;
    bool remove_redundant_edges = true;
    bool remove_seams = true;
    // Lets the edge classifier take an edge on an inner loop of one face when
    // the other face fills that loop exactly.
    bool remove_filled_inner_loops = true;
    // Lets the edge classifier take an edge between two faces of one plane
    // that lies on an inner loop of one and the outer loop of the other: the
    // other face then joins the first across its hole, whose loop it
    // reshapes. Set only by the planar fuse for the pieces it sewed; healing's
    // own callers keep such an edge refused (NotOuterLoop).
    bool join_across_inner_loops = false;

    // Only the seam pass, the default tolerances and iterations, the whole model.
    static HealingOptions seams_only();

    friend bool operator==(const HealingOptions&, const HealingOptions&) = default;
};

// What a run removed, joined and refused. Every list keeps the order in which
// the passes appended; keys are those of the moment of the removal.
struct HealingReport {
    std::vector<VertexKey> removed_vertices;
    // (survivor, removed) of the two edges joined at each removed vertex.
    std::vector<std::pair<EdgeKey, EdgeKey>> joined_edges;
    std::vector<EdgeKey> removed_edges;
    std::vector<EdgeKey> removed_seams;
    // (survivor, removed) of each edge removal that joined two faces.
    std::vector<std::pair<FaceKey, FaceKey>> joined_faces;
    // Each edge removal that changed the loops of one face.
    std::vector<FaceKey> reshaped_faces;
    // The cells refused in the last iteration, each once, with the reason.
    std::vector<std::pair<HealSkippedCell, RemovalRefusal>> skipped;
    // The number of the last iteration run.
    std::uint64_t iterations = 0;

    // Removed vertices, edges and seams together.
    std::size_t changes() const { return removed_vertices.size() + removed_edges.size() + removed_seams.size(); }
    // "{cell}: {refusal}" for each skipped cell: Vertex(VertexKey(3v1)): NotRemovable.
    std::vector<std::string> skipped_lines() const;

    friend bool operator==(const HealingReport&, const HealingReport&) = default;
};

struct HealError : VariantQueries<HealError> {
    struct DidNotConverge {
        std::uint64_t max_iterations;
        friend bool operator==(const DidNotConverge&, const DidNotConverge&) = default;
    };
    struct UnregisteredScope {
        SolidKey solid;
        friend bool operator==(const UnregisteredScope&, const UnregisteredScope&) = default;
    };
    struct PcurveRebuild {
        FaceKey face;
        friend bool operator==(const PcurveRebuild&, const PcurveRebuild&) = default;
    };
    struct Removal {
        CellRemovalError error;
        friend bool operator==(const Removal&, const Removal&) = default;
    };
    struct Edit {
        EditError error;
        friend bool operator==(const Edit&, const Edit&) = default;
    };
    // A tolerance that is not a positive finite number would make every test
    // pass or every test fail.
    struct InvalidTolerance {
        // "linear" or "angular".
        std::string_view which;
        double value;
        friend bool operator==(const InvalidTolerance&, const InvalidTolerance&) = default;
    };

    // The order is the variant's tag.
    using Variant = std::variant<DidNotConverge, UnregisteredScope, PcurveRebuild, Removal, Edit, InvalidTolerance>;
    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    HealError(V v) : value(std::move(v)) {}

    friend bool operator==(const HealError&, const HealError&) = default;

    // "healing did not reach a fixed point within 16 iterations"; a removal or
    // edit error gives its own text.
    std::string to_string() const;
};

template <typename T>
using HealResult = std::expected<T, HealError>;

// Runs the passes the options ask for over their scope, iteration after
// iteration, until one removes nothing. The model must have an open
// transaction; on an error the removals made so far stay in it for the
// caller's rollback.
HealResult<HealingReport> run_healing(Model& model, const HealingOptions& options);

// The edges of the scope, as one edge pass sees them.
HealResult<std::vector<EdgeKey>> collect_healing_scope(const Model& model, const HealingOptions& options);
// The vertices of the scope, as the vertex pass sees them.
HealResult<std::vector<VertexKey>> collect_healing_vertices(const Model& model, const HealingOptions& options);

}  // namespace tolm
