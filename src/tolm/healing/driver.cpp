// The healing driver: the options' check, the scope's cells, and the
// iterations of the three passes up to a fixed point.
#include <cmath>

#include "tolm/healing/healing.h"
#include "tolm/healing/passes.h"
#include "tolm/model/model.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/solid.h"
#include "tolm/text/number.h"

namespace tolm {

// Turns three switches off and leaves remove_seams, the tolerances and the scope at their
// defaults, so run_healing can run no pass but the seam pass with these options.
HealingOptions HealingOptions::seams_only() {
    HealingOptions options;
    options.remove_redundant_vertices = false;
    options.remove_redundant_edges = false;
    options.remove_filled_inner_loops = false;
    return options;
}

// One line per skipped cell in the order of `skipped`, as the cell, a colon and the refusal. After
// run_healing the list covers the last iteration only.
std::vector<std::string> HealingReport::skipped_lines() const {
    std::vector<std::string> lines;
    lines.reserve(skipped.size());
    for (const auto& [cell, refusal] : skipped) lines.push_back(cell.describe() + ": " + std::string(to_string(refusal)));
    return lines;
}

// Removal and Edit wrap an error from a lower level and pass its message on unchanged; the other
// cases build their own sentence. A new alternative needs an overload in Text before the visit
// compiles.
std::string HealError::to_string() const {
    struct Text {
        std::string operator()(const DidNotConverge& e) const {
            return "healing did not reach a fixed point within " + std::to_string(e.max_iterations) + " iterations";
        }
        std::string operator()(const UnregisteredScope& e) const {
            return "healing scope references solid " + e.solid.describe() + ", which is not registered";
        }
        std::string operator()(const PcurveRebuild& e) const {
            return "healing could not rebuild the parameter curves of face " + e.face.describe();
        }
        std::string operator()(const Removal& e) const { return e.error.to_string(); }
        std::string operator()(const Edit& e) const { return e.error.to_string(); }
        std::string operator()(const InvalidTolerance& e) const {
            return "healing " + std::string(e.which) + " tolerance must be positive and finite, got " +
                   text::plain(e.value);
        }
    };
    return std::visit(Text{}, value);
}

namespace {

// The finiteness test is needed because infinity is also greater than zero; zero, negative numbers
// and NaN fail as well.
bool usable_tolerance(double value) { return std::isfinite(value) && value > 0.0; }

// The solid's key when it is live; the scope's error otherwise.
HealResult<SolidKey> live_scope_solid(const Model& model, SolidKey key) {
    if (!model.solids().contains(key)) return std::unexpected(HealError::UnregisteredScope{key});
    return key;
}

}  // namespace

// Lists the edges a pass may look at. The result is a snapshot of keys: once a pass has edited the
// model it can be out of date, which is why run_healing collects again before each pass.
HealResult<std::vector<EdgeKey>> collect_healing_scope(const Model& model, const HealingOptions& options) {
    std::vector<EdgeKey> keys;
    if (options.scope.is<HealingScope::WholeModel>()) {
        keys.reserve(model.edges().size());
        for (const auto& [key, edge] : model.edges()) {
            // The model's edge table can hold edges that do not pass this test, so the reserved
            // size is an upper bound.
            if (is_current_edge(model, key)) keys.push_back(key);
        }
    } else if (const auto* solid = options.scope.get_if<HealingScope::Solid>()) {
        const auto key = live_scope_solid(model, solid->solid);
        if (!key) return std::unexpected(key.error());
        for (const Edge& edge : Solid{&model, *key}.edges()) keys.push_back(edge.key);
    } else {
        // Only Cells is left at this point, so the pointer is used unchecked; a fourth kind of
        // scope would need its own branch above. The caller's keys are returned as given, without
        // a check that they are live.
        keys = options.scope.get_if<HealingScope::Cells>()->edges;
    }
    return keys;
}

// The vertex counterpart of collect_healing_scope, with the same three cases and the same error
// for an unregistered solid.
HealResult<std::vector<VertexKey>> collect_healing_vertices(const Model& model, const HealingOptions& options) {
    std::vector<VertexKey> keys;
    if (options.scope.is<HealingScope::WholeModel>()) {
        keys.reserve(model.vertices().size());
        for (const auto& [key, vertex] : model.vertices()) {
            if (is_current_vertex(model, key)) keys.push_back(key);
        }
    } else if (const auto* solid = options.scope.get_if<HealingScope::Solid>()) {
        const auto key = live_scope_solid(model, solid->solid);
        if (!key) return std::unexpected(key.error());
        for (const Vertex& vertex : Solid{&model, *key}.vertices()) keys.push_back(vertex.key);
    } else {
        keys = options.scope.get_if<HealingScope::Cells>()->vertices;
    }
    return keys;
}

// Repeats the enabled passes until a whole iteration changes nothing. If the first iteration makes
// 5 changes and the second none, it returns with iterations = 2. With a limit of 1 the same model
// ends in DidNotConverge, as the quiet iteration never ran. A failure does not undo the edits of
// earlier passes here, so the model may be changed even when an error comes back.
HealResult<HealingReport> run_healing(Model& model, const HealingOptions& options) {
    // Both tolerances are checked before any pass runs, so a bad one leaves the model untouched.
    // When both are bad, the linear one is reported.
    if (!usable_tolerance(options.linear_tolerance)) {
        return std::unexpected(HealError::InvalidTolerance{"linear", options.linear_tolerance});
    }
    if (!usable_tolerance(options.angular_tolerance)) {
        return std::unexpected(HealError::InvalidTolerance{"angular", options.angular_tolerance});
    }
    HealingReport report;
    // These two live outside the loop and are handed from pass to pass and from one iteration to
    // the next; the vertex pass takes only `cells`.
    FaceCells cells;
    PlanePcurves planes;
    // A limit of 0 skips the loop and yields DidNotConverge at once, even for a model with nothing
    // to heal.
    for (std::uint64_t n = 1; n <= options.max_iterations; ++n) {
        report.iterations = n;
        // A cell refused earlier may since have been healed or removed, so the list starts afresh
        // in each iteration, while the change counts keep adding up.
        report.skipped.clear();
        SkippedCells skipped(report);
        // Taken before the passes, so the comparison at the end of the iteration covers all three
        // of them together.
        const std::size_t changes = report.changes();
        if (options.remove_seams) {
            auto edges = collect_healing_scope(model, options);
            if (!edges) return std::unexpected(edges.error());
            if (auto pass = run_seam_pass(model, options, *edges, report, skipped, cells, planes); !pass) {
                return std::unexpected(pass.error());
            }
        }
        if (options.remove_redundant_edges) {
            // Collected anew because the seam pass may have removed or replaced edges of the
            // earlier list.
            auto edges = collect_healing_scope(model, options);
            if (!edges) return std::unexpected(edges.error());
            if (auto pass = run_redundant_edge_pass(model, options, *edges, report, skipped, cells, planes); !pass) {
                return std::unexpected(pass.error());
            }
        }
        if (options.remove_redundant_vertices) {
            auto vertices = collect_healing_vertices(model, options);
            if (!vertices) return std::unexpected(vertices.error());
            if (auto pass = run_redundant_vertex_pass(model, options, *vertices, report, skipped, cells); !pass) {
                return std::unexpected(pass.error());
            }
        }
        // A change in one pass can open work for another, so an iteration counts as final only
        // when no pass changed anything. With all passes switched off this holds in the first
        // iteration.
        if (report.changes() == changes) return report;
    }
    return std::unexpected(HealError::DidNotConverge{options.max_iterations});
}

}  // namespace tolm
