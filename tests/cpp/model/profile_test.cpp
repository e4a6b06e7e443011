#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "model/fixtures.h"
#include "tolm/model/boundary.h"
#include "tolm/model/record_holders.h"
#include "tolm/model/transaction.h"

namespace tolm {
namespace {

using namespace tolm::testing;

// A wire of three edges: darts 2k and 2k + 1 are edge k, joined by alpha1.
GMap open_wire() {
    auto arrays = identity_arrays(6);
    arrays[0] = {1, 0, 3, 2, 5, 4};
    arrays[1] = {0, 2, 1, 4, 3, 5};
    return map_from(arrays);
}

TEST(ProfileComponent, ChainsOfEdgesThroughADart) {
    Model wire = model_with_map(open_wire());
    EXPECT_EQ(wire.profile_component(Dart(0)), darts({0, 1, 2, 3, 4, 5}));
    // From the middle: first towards alpha0 of the dart, then back the other way.
    EXPECT_EQ(wire.profile_component(Dart(2)), darts({2, 3, 4, 5, 1, 0}));
    EXPECT_EQ(wire.profile_component_key(Dart(4)), Dart(0));
    expect_valid_model(wire, {4, 3, 1, 1});

    Model square = model_with_map(square_face().map);
    EXPECT_EQ(square.profile_component(Dart(3)), darts({3, 2, 1, 0, 7, 6, 5, 4}));

    Model lone = model_with_map(map_from(identity_arrays(1)));
    EXPECT_EQ(lone.profile_component(Dart(0)), darts({0}));

    CutFace fixture = cut_face();
    Model cut = model_with_map(std::move(fixture.map));
    cut.embedding_mut().insert(Dim::One, fixture.cut, CellOwner(FaceKey(1, 1)));
    const std::vector<Dart> outer = cut.profile_component(Dart(0));
    EXPECT_EQ(outer.size(), 8u);
    for (Dart d : outer) EXPECT_LT(d.index(), 8u);  // no dart of the hole or of the cut
    expect_valid_model(cut, kCutFaceCells);
    EXPECT_THROW(cut.profile_component(Dart(20)), KernelFault);
}

// The chain as the boundary walks give it: the walk from the dart, then the
// walk from its alpha0 partner, each dart at its first place.
std::vector<Dart> walked_component(const Model& model, Dart d) {
    std::vector<Dart> component = BoundaryWalk(model, d).collect_darts();
    BoundaryWalk back(model, model.topology().alpha(Dim::Zero, d));
    while (auto x = back.next()) {
        if (std::find(component.begin(), component.end(), *x) == component.end()) component.push_back(*x);
    }
    return component;
}

// Without cuts a chain is read straight off alpha0 and alpha1; from every
// dart of paths, cycles and broken arrays it must list what the walks list.
TEST(ProfileComponent, WithoutCutsListsWhatTheBoundaryWalksList) {
    struct Case {
        const char* what;
        std::vector<std::vector<std::uint64_t>> arrays;
    };
    auto wire_ending_alpha0_free = identity_arrays(3);
    wire_ending_alpha0_free[0] = {0, 2, 1};
    wire_ending_alpha0_free[1] = {1, 0, 2};
    auto broken = identity_arrays(4);  // alpha1 takes 1 to 2 but 2 to 3
    broken[0] = {1, 0, 3, 2};
    broken[1] = {0, 2, 3, 1};
    auto triangle_without_an_end = identity_arrays(6);  // alpha0 of 5 is free
    triangle_without_an_end[0] = {1, 0, 3, 2, 4, 5};
    triangle_without_an_end[1] = {5, 2, 1, 4, 3, 0};
    std::vector<Case> cases = {
        {"open wire", {}},
        {"square loop", {}},
        {"wire ending in a dart alpha0 leaves free", wire_ending_alpha0_free},
        {"alpha1 that is not an involution", broken},
        {"a loop that one alpha0 leaves open", triangle_without_an_end},
        {"lone dart", identity_arrays(1)},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        GMap map = c.arrays.empty() ? (std::string(c.what) == "open wire" ? open_wire() : square_face().map)
                                    : map_from(c.arrays);
        const Model model = model_with_map(std::move(map));
        for (std::size_t k = 0; k < model.topology().dart_count(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(model.profile_component(Dart(k)), walked_component(model, Dart(k)));
        }
    }
    const RegisteredPolyhedron block = registered_block();
    for (std::size_t k = 0; k < block.model.topology().dart_count(); ++k) {
        EXPECT_EQ(block.model.profile_component(Dart(k)), walked_component(block.model, Dart(k))) << k;
    }
}

// The square face's loop and a separate open wire after it (darts 8 to 13).
Model loop_and_wire() {
    const GMap square = square_face().map;
    const GMap wire = open_wire();
    std::vector<std::vector<std::uint64_t>> arrays(4);
    for (std::size_t i = 0; i < 4; ++i) {
        for (Dart d : square.alphas()[i]) arrays[i].push_back(d.index());
        for (Dart d : wire.alphas()[i]) arrays[i].push_back(d.index() + 8);
    }
    return model_with_map(map_from(arrays));
}

TEST(MergeProfilesOnComponent, ReplacesTheOtherCurrentProfiles) {
    Model model = loop_and_wire();
    model.begin_transaction();
    const ProfileKey a = model.add_profile(Dart(5), Lineage::fresh());
    const ProfileKey wire = model.add_profile(Dart(9), Lineage::fresh());
    const ProfileKey b = model.add_profile(Dart(0), Lineage::fresh());
    const ProfileKey c = model.add_profile(Dart(2), Lineage::fresh());
    const std::size_t created = model.transaction()->events().size();

    model.merge_profiles_on_component(b);
    const auto events = model.transaction()->events();
    ASSERT_EQ(events.size(), created + 2);
    EXPECT_EQ(events[created], ModelEvent(ModelEvent::Replaced{EntityKey(b), EntityKey(a)}));
    EXPECT_EQ(events[created + 1], ModelEvent(ModelEvent::Replaced{EntityKey(b), EntityKey(c)}));

    // Merging again through a replaced key works on its survivor, and finds no
    // profile still current besides it.
    model.merge_profiles_on_component(c);
    EXPECT_EQ(model.transaction()->events().size(), created + 2);
    model.merge_profiles_on_component(wire);
    EXPECT_EQ(model.transaction()->events().size(), created + 2);
    expect_valid_model(model, {8, 7, 2, 2});
}

// The merge reads the profiles on the chain from a built dart index or from
// record holders when it has them, and scans the store otherwise: each way
// records the same merges in slot order, two records on one dart included.
TEST(MergeProfilesOnComponent, EveryLookupFindsTheSameProfilesInSlotOrder) {
    enum class Lookup { Scan, Index, Holders };
    for (const Lookup lookup : {Lookup::Scan, Lookup::Index, Lookup::Holders}) {
        SCOPED_TRACE(static_cast<int>(lookup));
        Model model = loop_and_wire();
        model.begin_transaction();
        const ProfileKey a = model.add_profile(Dart(5), Lineage::fresh());
        model.add_profile(Dart(9), Lineage::fresh());
        const ProfileKey b = model.add_profile(Dart(3), Lineage::fresh());
        const ProfileKey c = model.add_profile(Dart(0), Lineage::fresh());
        const ProfileKey d = model.add_profile(Dart(0), Lineage::fresh());
        model.record_event(ModelEvent::Replaced{EntityKey(c), EntityKey(d)});
        const ProfileKey e = model.add_profile(Dart(6), Lineage::fresh());
        const std::size_t before = model.transaction()->events().size();
        std::optional<RecordHolders> holders;
        if (lookup == Lookup::Index) (void)model.dart_index();
        if (lookup == Lookup::Holders) holders = RecordHolders::build(model);
        model.merge_profiles_on_component(b, holders ? &*holders : nullptr);
        const auto events = model.transaction()->events();
        // d, merged into c already, is no longer current.
        ASSERT_EQ(events.size(), before + 3);
        EXPECT_EQ(events[before], ModelEvent(ModelEvent::Replaced{EntityKey(b), EntityKey(a)}));
        EXPECT_EQ(events[before + 1], ModelEvent(ModelEvent::Replaced{EntityKey(b), EntityKey(c)}));
        EXPECT_EQ(events[before + 2], ModelEvent(ModelEvent::Replaced{EntityKey(b), EntityKey(e)}));
    }
}

TEST(MergeProfilesOnComponent, BrokenInvariants) {
    Model model = loop_and_wire();
    EXPECT_EQ(fault_text([&] { model.merge_profiles_on_component(ProfileKey(1, 1)); }), "profile key should be in map");
    // A merge that finds nothing to record needs no transaction; one that does, does.
    ProfileStore& profiles = model.profiles_mut();
    const ProfileKey lone = profiles.insert({Dart(8), {}});
    EXPECT_EQ(fault_text([&] { model.merge_profiles_on_component(lone); }), "no fault");
    const ProfileKey first = profiles.insert({Dart(5), {}});
    profiles.insert({Dart(1), {}});
    EXPECT_EQ(fault_text([&] { model.merge_profiles_on_component(first); }), "model events require an active transaction");
}

}  // namespace
}  // namespace tolm
