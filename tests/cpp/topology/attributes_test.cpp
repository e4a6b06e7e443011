/*
 * Checks the records attached to faces and solids, and the map from darts to pcurves that a face
 * carries. A face boundary is either a list of loops with roles or a single Closed dart, and the
 * tests follow how builders and editors move between the two. The pcurve map shares its table
 * between copies until one is written, and a renumbered copy reads the shared table under other
 * dart numbers. The last test writes on each side of such a pair and checks that the other side
 * keeps its contents.
 */
#include "tolm/topology/attributes.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <variant>

#include "tolm/base/fault.h"

namespace tolm {
namespace {

using L = LoopDefinition;

FaceBoundary loops(std::vector<LoopDefinition> list) { return FaceBoundary{FaceBoundary::Loops{std::move(list)}}; }
FaceBoundary closed(std::uint64_t d) { return FaceBoundary{FaceBoundary::Closed{Dart(d)}}; }

// A call that returns normally yields "no fault", so a missing fault fails as a plain text
// mismatch. Exceptions of other types pass through to the test runner.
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
    // Roles other than outer and inner, with their axis and side, must come through from_loops
    // unchanged and in the order given.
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
    // The hole comes first and there are two outer loops, which tells the two queries apart:
    // outer_seed takes the first loop with the outer role, dart 2, while first_seed takes the head
    // of the list whatever its role, dart 1.
    FaceAttr face = FaceAttr::from_loops(Surface(), {L::inner(Dart(1)), L::outer(Dart(2)), L::outer(Dart(3))}, {});
    EXPECT_EQ(face.outer_seed(), Dart(2));
    EXPECT_EQ(face.first_seed(), Dart(1));
    const FaceAttr closed_face = FaceAttr::closed(Surface(), Dart(7), {});
    EXPECT_EQ(closed_face.first_seed(), Dart(7));
    // A closed face has a first seed but no outer loop, so asking for the outer seed is a fault
    // and does not fall back to the Closed dart.
    EXPECT_EQ(fault_text([&] { closed_face.outer_seed(); }), "face should have an outer loop");
    EXPECT_EQ(fault_text([] { FaceAttr::from_loops(Surface(), {L::inner(Dart(1))}, {}).outer_seed(); }),
              "face should have an outer loop");
    // An empty list only a damaged record can hold: an index stop, not a read.
    FaceAttr broken = FaceAttr::closed(Surface(), Dart(0), {});
    // The boundary is assigned directly because from_loops refuses an empty list.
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
    // Replacing holes removes the old ones, closes up the remaining loops and appends the new
    // holes at the end. When that would leave no loop, the face becomes Closed on the dart of the
    // removed hole, here 2, so the list is never left empty. Setting the outer seed changes an
    // existing outer loop where it stands, or else puts a new one at the front.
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
        // Filling the record directly lets a case start from either kind of boundary without going
        // through a builder.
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

// A pcurve along the unit segment from (x, 0), so that each value is told apart.
TrimmedCurve2 segment_from(double x) { return TrimmedCurve2{Line2{{x, 0}, {1, 0}, 1.0}, {0.0, 1.0}}; }

// Reduces each pcurve to the x of its line's origin, the number given to segment_from. The result
// is an ordered map, so comparisons do not depend on the order in which the entries are visited. A
// pcurve that is not a line makes std::get throw.
std::map<std::uint64_t, double> contents(const PcurveMap& map) {
    std::map<std::uint64_t, double> out;
    for (const auto& [dart, pcurve] : map) out[dart.index()] = std::get<Line2>(pcurve.curve.value).origin.x;
    return out;
}

// The copies of a map, plain and renumbered, read what their source holds and
// never see each other's writes: each write on either side makes the written
// map's table its own.
TEST(PcurveMap, CopiesShareUntilWritten) {
    // Source darts 0, 1, 2 are the copy's darts 2, 0, 1.
    auto renumbering = std::make_shared<const PcurveMap::Renumbering>(
        PcurveMap::Renumbering{{Dart(1), Dart(2), Dart(0)}, {2, 0, 1}});
    const auto fresh = [] { return PcurveMap{{Dart(0), segment_from(10)}, {Dart(2), segment_from(12)}}; };
    const std::map<std::uint64_t, double> kSource = {{0, 10}, {2, 12}};
    // Source dart 0 is the copy's dart 2 and source dart 2 is its dart 1, so value 10 moves to key
    // 2 and value 12 to key 1.
    const std::map<std::uint64_t, double> kRenumbered = {{2, 10}, {1, 12}};

    const PcurveMap source = fresh();
    const PcurveMap renumbered = PcurveMap::renumbered(source, renumbering);
    EXPECT_TRUE(renumbered.is_renumbered());
    EXPECT_EQ(contents(renumbered), kRenumbered);
    EXPECT_EQ(renumbered.size(), 2u);
    EXPECT_TRUE(renumbered.contains(Dart(2)));
    // The copy's dart 0 is source dart 1, which has no entry, although the source does hold an
    // entry under its own number 0.
    EXPECT_FALSE(renumbered.contains(Dart(0)));
    EXPECT_FALSE(renumbered.contains(Dart(7)));  // beyond the renumbering
    // The entry found carries the copy's number, not the 2 under which the source stores it.
    EXPECT_EQ(renumbered.find(Dart(1))->first, Dart(1));
    EXPECT_EQ(renumbered.at(Dart(1)), segment_from(12));
    EXPECT_THROW(renumbered.at(Dart(0)), std::out_of_range);
    EXPECT_EQ(renumbered, (PcurveMap{{Dart(2), segment_from(10)}, {Dart(1), segment_from(12)}}));
    EXPECT_NE(renumbered, source);

    struct Case {
        const char* name;
        std::function<void(PcurveMap&)> write;
        std::map<std::uint64_t, double> source_after;      // written on a plain copy of the source
        std::map<std::uint64_t, double> renumbered_after;  // written on the renumbered copy
    };
    // Each write names darts in the numbering of the map it is applied to. Erasing dart 2 from a
    // plain copy removes value 12 and leaves {0, 10}; on the renumbered copy dart 2 holds value
    // 10, so {1, 12} is left.
    const Case cases[] = {
        {"insert_or_assign", [](PcurveMap& m) { m.insert_or_assign(Dart(2), segment_from(5)); }, {{0, 10}, {2, 5}},
         {{2, 5}, {1, 12}}},
        {"emplace", [](PcurveMap& m) { m.emplace(Dart(3), segment_from(5)); }, {{0, 10}, {2, 12}, {3, 5}},
         {{2, 10}, {1, 12}, {3, 5}}},
        {"erase", [](PcurveMap& m) { m.erase(Dart(2)); }, {{0, 10}}, {{1, 12}}},
        {"clear", [](PcurveMap& m) { m.clear(); }, {}, {}},
        {"through a found entry", [](PcurveMap& m) { m.find(Dart(2))->second = segment_from(5); }, {{0, 10}, {2, 5}},
         {{2, 5}, {1, 12}}},
        {"through iteration",
         [](PcurveMap& m) {
             for (auto& [dart, pcurve] : m) pcurve = segment_from(1);
         },
         {{0, 1}, {2, 1}}, {{2, 1}, {1, 1}}},
        {"assigned whole", [](PcurveMap& m) { m = PcurveMap{{Dart(4), segment_from(4)}}; }, {{4, 4}}, {{4, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            PcurveMap base = fresh();
            PcurveMap copy = base;
            // Sharing is confirmed before the write; without it, the independence checked below
            // would prove nothing about shared tables.
            EXPECT_TRUE(copy.shares_table_with(base));
            c.write(copy);
            EXPECT_EQ(contents(copy), c.source_after);
            EXPECT_EQ(contents(base), kSource);
            // The other way: the source written, its copy unchanged.
            PcurveMap again = base;
            c.write(base);
            EXPECT_EQ(contents(base), c.source_after);
            EXPECT_EQ(contents(again), kSource);
        }
        {
            PcurveMap base = fresh();
            PcurveMap copy = PcurveMap::renumbered(base, renumbering);
            c.write(copy);
            // A write gives the copy a table under its own numbers, so it no longer reads through
            // the renumbering.
            EXPECT_FALSE(copy.is_renumbered());
            EXPECT_EQ(contents(copy), c.renumbered_after);
            EXPECT_EQ(contents(base), kSource);
            // The first copy already has its own table, so a new renumbered copy is needed to see
            // whether a write to the source reaches one that still shares.
            PcurveMap again = PcurveMap::renumbered(base, renumbering);
            c.write(base);
            EXPECT_EQ(contents(again), kRenumbered);
        }
    }
    // Records compare their maps by contents, whatever the tables behind them.
    FaceAttr face = FaceAttr::closed(Surface(), Dart(0), fresh());
    FaceAttr same = FaceAttr::closed(Surface(), Dart(0), fresh());
    // Two separate calls to fresh build two tables, so the equality that follows must come from
    // comparing entries.
    EXPECT_FALSE(face.pcurves.shares_table_with(same.pcurves));
    EXPECT_EQ(face, same);
    // One value going from 10 to 11 under the same key is enough to make the records differ.
    same.pcurves.insert_or_assign(Dart(0), segment_from(11));
    EXPECT_NE(face, same);
}

}  // namespace
}  // namespace tolm
