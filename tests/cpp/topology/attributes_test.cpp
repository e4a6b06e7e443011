#include "tolm/topology/attributes.h"

#include <gtest/gtest.h>

#include <functional>

#include "tolm/base/fault.h"

namespace tolm {
namespace {

using L = LoopDefinition;

FaceBoundary loops(std::vector<LoopDefinition> list) { return FaceBoundary{FaceBoundary::Loops{std::move(list)}}; }
FaceBoundary closed(std::uint64_t d) { return FaceBoundary{FaceBoundary::Closed{Dart(d)}}; }

std::string fault_text(auto&& call) {
    try {
        call();
    } catch (const KernelFault& f) {
        return f.message();
    }
    return "no fault";
}

TEST(FaceAttr, Constructors) {
    EXPECT_EQ(FaceAttr::new_(Surface(), Dart(3), {}, {}).boundary, loops({L::outer(Dart(3))}));
    EXPECT_EQ(FaceAttr::new_(Surface(), Dart(3), {Dart(8), Dart(16)}, {}).boundary,
              loops({L::outer(Dart(3)), L::inner(Dart(8)), L::inner(Dart(16))}));
    const std::vector<LoopDefinition> kept = {L::capping(Dart(2), ParameterAxis::U, ParameterSide::High),
                                              L::wrapping(Dart(5), ParameterAxis::V)};
    EXPECT_EQ(FaceAttr::from_loops(Surface(), kept, {}).boundary, loops(kept));
    EXPECT_EQ(FaceAttr::closed(Surface(), Dart(4), {}).boundary, closed(4));
    // A record built for an edit has no attribute data yet.
    EXPECT_FALSE(FaceAttr::new_(Surface(), Dart(0), {}, {}).data);
    EXPECT_FALSE(FaceAttr::closed(Surface(), Dart(0), {}).data);
    EXPECT_EQ(fault_text([] { FaceAttr::from_loops(Surface(), {}, {}); }), "a face with no loop is built with FaceAttr::closed");
}

TEST(FaceAttr, OuterAndFirstSeeds) {
    FaceAttr face = FaceAttr::from_loops(Surface(), {L::inner(Dart(1)), L::outer(Dart(2)), L::outer(Dart(3))}, {});
    EXPECT_EQ(face.outer_seed(), Dart(2));
    EXPECT_EQ(face.first_seed(), Dart(1));
    const FaceAttr closed_face = FaceAttr::closed(Surface(), Dart(7), {});
    EXPECT_EQ(closed_face.first_seed(), Dart(7));
    EXPECT_EQ(fault_text([&] { closed_face.outer_seed(); }), "face should have an outer loop");
    EXPECT_EQ(fault_text([] { FaceAttr::from_loops(Surface(), {L::inner(Dart(1))}, {}).outer_seed(); }),
              "face should have an outer loop");
    // An empty list only a damaged record can hold: an index stop, not a read.
    FaceAttr broken = FaceAttr::closed(Surface(), Dart(0), {});
    broken.boundary = loops({});
    EXPECT_THROW(broken.first_seed(), KernelFault);
}

TEST(FaceAttr, Editors) {
    struct Case {
        const char* name;
        FaceBoundary before;
        std::function<void(FaceAttr&)> edit;
        FaceBoundary after;
    };
    const Case cases[] = {
        {"add nothing to a closed face", closed(4), [](FaceAttr& f) { f.add_inner_loops({}); }, closed(4)},
        {"add nothing to loops", loops({L::outer(Dart(1))}), [](FaceAttr& f) { f.add_inner_loops({}); },
         loops({L::outer(Dart(1))})},
        {"add holes to loops", loops({L::outer(Dart(1))}), [](FaceAttr& f) { f.add_inner_loops({Dart(5), Dart(9)}); },
         loops({L::outer(Dart(1)), L::inner(Dart(5)), L::inner(Dart(9))})},
        // The Closed dart is dropped.
        {"add holes to a closed face", closed(4), [](FaceAttr& f) { f.add_inner_loops({Dart(6)}); },
         loops({L::inner(Dart(6))})},
        {"replace holes keeps the other roles in order",
         loops({L::outer(Dart(1)), L::inner(Dart(2)), L::wrapping(Dart(3), ParameterAxis::U), L::inner(Dart(4))}),
         [](FaceAttr& f) { f.replace_inner_loops({Dart(5)}); },
         loops({L::outer(Dart(1)), L::wrapping(Dart(3), ParameterAxis::U), L::inner(Dart(5))})},
        {"replace the only hole with nothing", loops({L::inner(Dart(2))}),
         [](FaceAttr& f) { f.replace_inner_loops({}); }, closed(2)},
        {"set the outer seed in place", loops({L::inner(Dart(2)), L::outer(Dart(3))}),
         [](FaceAttr& f) { f.set_outer_seed(Dart(8)); }, loops({L::inner(Dart(2)), L::outer(Dart(8))})},
        {"set an outer seed before the holes", loops({L::inner(Dart(2))}),
         [](FaceAttr& f) { f.set_outer_seed(Dart(8)); }, loops({L::outer(Dart(8)), L::inner(Dart(2))})},
        {"set the outer seed of a closed face", closed(4), [](FaceAttr& f) { f.set_outer_seed(Dart(8)); },
         loops({L::outer(Dart(8))})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaceAttr face{Surface(), c.before, {}, std::nullopt};
        c.edit(face);
        EXPECT_EQ(face.boundary, c.after);
    }
}

TEST(SolidAttr, AbsentInnerShellsCountAsNone) {
    SolidAttr solid{{}, Dart(0), std::nullopt};
    EXPECT_TRUE(solid.inner_shell_darts().empty());
    solid.inner_shells = std::vector{Dart(8), Dart(16)};
    EXPECT_EQ(solid.inner_shell_darts().size(), 2u);
}

}  // namespace
}  // namespace tolm
