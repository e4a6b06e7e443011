// Whatever a model holds, a whole blend ends in a valid, checked model or in
// a refusal that leaves the model as it was, never in a broken invariant.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builders/blend/planar_fixtures.h"
#include "shape_check.h"
#include "tolm/base/fault.h"
#include "tolm/builders/blend/sections.h"
#include "tolm/model/json/model_json.h"
#include "tolm/modeling/blend.h"

namespace tolm {
namespace driver_bad_input_tests {

using testing::entry_of;

// Tallies the runs that returned; a run that ends in a KernelFault is counted in neither field.
struct Outcome {
    std::size_t blended = 0;
    std::size_t refused = 0;
};

// Every vertex, edge and face alone, as fillet and chamfer at a small and a large amount.
Outcome sweep_targets(const Model& model, const std::string& name) {
    std::vector<BlendTargetEntry> targets;
    for (const auto& [key, record] : model.vertices()) targets.push_back(entry_of(key));
    for (const auto& [key, record] : model.edges()) targets.push_back(entry_of(key));
    for (const auto& [key, record] : model.faces()) targets.push_back(entry_of(key));
    // Profiles are targets too, so models made of wires alone can also be swept.
    for (const auto& [key, record] : model.profiles()) targets.push_back(entry_of(key));
    Outcome outcome;
    for (const BlendTargetEntry& target : targets) {
        for (const std::uint64_t kind : {kChamferKind, kFilletKind}) {
            for (const double amount : {1e-3, 0.7}) {
                const std::string where = name + " target kind " + std::to_string(target.kind) + " index " +
                                          std::to_string(target.index) + " blend " + std::to_string(kind) +
                                          " amount " + std::to_string(amount);
                // Each run gets a fresh copy, so no blend builds on an earlier one and the
                // untouched model remains for comparison.
                Model copy = model.snapshot();
                try {
                    auto result = kind == kChamferKind ? chamfer_in_transaction(copy, {target}, amount)
                                                       : fillet_in_transaction(copy, {target}, amount);
                    if (result) {
                        ++outcome.blended;
                        // Success alone is not enough: the changed copy must pass both the
                        // topology's own validation and the shape check.
                        EXPECT_TRUE(copy.topology().validate().has_value()) << where;
                        EXPECT_TRUE(testing::check_shape(copy)) << where;
                    } else {
                        ++outcome.refused;
                        EXPECT_FALSE(result.error().message().empty()) << where;
                        // Compares the copy with the source model, so a refusal that leaves a
                        // half-made change behind fails here.
                        testing::expect_same_state(copy, model);
                    }
                } catch (const KernelFault& f) {
                    // The fault is recorded with its target, kind and amount, and the sweep
                    // continues with the next run.
                    ADD_FAILURE() << where << ": " << f.what();
                }
            }
        }
    }
    return outcome;
}

TEST(BlendDriverBadInput, EveryTargetOfUnusualModels) {
    struct Case {
        const char* name;
        Model model;
    };
    std::vector<Case> cases;
    cases.push_back({"block", testing::blend_block(2, 3, 4).model});
    cases.push_back({"cylinder", testing::blend_cylinder().model});
    cases.push_back({"prism on a cubic arc", testing::nurbs_extrusion().model});
    cases.push_back({"block with a split front", testing::split_front_block().model});
    cases.push_back({"pyramid with four faces at its apex", testing::four_face_pyramid().model});
    cases.push_back({"rounded rectangle extrusion", testing::rounded_rectangle_extrusion().model});
    cases.push_back({"square face", testing::unit_square_face().model});
    // Three segments of lengths 1, 1 and 2 that turn left and then right. Cutting 0.7 at one
    // corner fits, while doing so at both would need 1.4 of the middle segment.
    cases.push_back({"polyline", testing::polyline_wire({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {3, 1, 0}}).model});
    // A model as it comes back from its text.
    auto text = serialize_model(testing::blend_block(2, 3, 4).model);
    // Both steps of the round trip must succeed before their results are dereferenced.
    ASSERT_TRUE(text.has_value());
    auto loaded = deserialize_model(*text);
    ASSERT_TRUE(loaded.has_value());
    cases.push_back({"loaded block", std::move(*loaded)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = sweep_targets(c.model, c.name);
        // Guards against an empty sweep: a model that offered no targets would otherwise pass
        // without a single blend being tried.
        EXPECT_GT(outcome.blended + outcome.refused, 0u);
    }
}

}  // namespace driver_bad_input_tests
}  // namespace tolm
