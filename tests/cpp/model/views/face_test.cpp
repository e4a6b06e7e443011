#include "tolm/model/views/face.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "model/views/view_fixtures.h"
#include "tolm/builders/faces/operations.h"
#include "tolm/model/boundary.h"
#include "tolm/model/handles.h"
#include "tolm/model/shared_model.h"
#include "tolm/model/views/edge.h"

namespace tolm::testing {
namespace {

std::vector<LoopRole::Kind> role_kinds(const std::vector<BoundaryCycle>& loops) {
    std::vector<LoopRole::Kind> kinds;
    for (const BoundaryCycle& loop : loops) kinds.push_back(loop.role.kind);
    return kinds;
}

std::vector<Dart> sorted_darts(std::vector<Dart> d) {
    std::sort(d.begin(), d.end());
    return d;
}

TEST(FaceLoops, RolesAndOrder) {
    const RegisteredPolyhedron square = planar_square();
    const Face plain{&square.model, square.face_keys[0], false};
    const std::vector<BoundaryCycle> one = plain.loops();
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].darts, darts({0, 2, 4, 6}));
    EXPECT_EQ(one[0].role, LoopRole::outer());
    // The other side walks each cycle the other way, with the same roles.
    const std::vector<BoundaryCycle> back = Face(&square.model, square.face_keys[0], true).loops();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].darts, darts({7, 5, 3, 1}));
    EXPECT_EQ(back[0].role, LoopRole::outer());

    // The cut between the loops is stepped over at both ends.
    const CutSquare cut = planar_cut_square();
    const std::vector<BoundaryCycle> holed = Face(&cut.model, cut.face, false).loops();
    ASSERT_EQ(holed.size(), 2u);
    EXPECT_EQ(role_kinds(holed), (std::vector{LoopRole::Kind::Outer, LoopRole::Kind::Inner}));
    EXPECT_EQ(holed[0].darts, darts({0, 2, 4, 6}));
    EXPECT_EQ(sorted_darts(holed[1].darts), darts({8, 10, 12, 14}));

    const Band band = cylinder_band(1);
    const std::vector<BoundaryCycle> wrapping = Face(&band.model, band.face, false).loops();
    const LoopRole around_u{LoopRole::Kind::Wrapping, ParameterAxis::U, ParameterSide::Low};
    ASSERT_EQ(wrapping.size(), 2u);
    EXPECT_EQ(wrapping[0], (BoundaryCycle{{band.bottom[0].start}, &band.model, around_u}));
    EXPECT_EQ(wrapping[1], (BoundaryCycle{{band.top.start}, &band.model, around_u}));
    EXPECT_EQ(Face(&band.model, band.face, false).outer_loop(), std::nullopt);

    // A Closed face whose seam is its own cut has no boundary dart at all.
    const ClosedSphere sphere = closed_sphere();
    EXPECT_TRUE(Face(&sphere.model, sphere.face, false).loops().empty());
    expect_valid_model(cut.model, kCutFaceCells);
    expect_valid_model(band.model, {2, 3, 1, 1});
    expect_valid_model(sphere.model, kSphereCells);
}

TEST(FaceLoops, OuterFirstWhateverTheWalkOrder) {
    CutSquare cut = planar_cut_square();
    // The hole's definition first: the walk still finds the outer loop first,
    // and the outer loop comes first by its role either way.
    FaceAttr* record = cut.model.faces_mut().get(cut.face);
    record->boundary = FaceBoundary{FaceBoundary::Loops{{LoopDefinition::inner(Dart(8)), LoopDefinition::outer(Dart(0))}}};
    const std::vector<BoundaryCycle> loops = Face(&cut.model, cut.face, false).loops();
    EXPECT_EQ(role_kinds(loops), (std::vector{LoopRole::Kind::Outer, LoopRole::Kind::Inner}));
    EXPECT_TRUE(std::count(loops[1].darts.begin(), loops[1].darts.end(), Dart(8)) == 1);
}

// The loops as the breadth-first walk finds them: the face's region from its
// first seed, its boundary darts of the start's sense, and a cycle from each
// one not yet walked, turning across the face's own cuts; outer loops first.
std::vector<std::vector<Dart>> breadth_first_loops(const Model& model, FaceKey key) {
    const GMap& map = model.topology();
    const Labelling& labelling = model.labelling();
    const CellOwner owner(key);
    const FaceAttr& record = *model.faces().get(key);
    const Dart outer_seed = record.boundary.loops()->front().seed;
    const auto region = Region::starting_at(map, labelling, owner, outer_seed);
    if (!region) fault("the face's region should be walkable");
    auto on_cut = [&](Dim d, Dart x) { return labelling.owner_of(d, x) == std::optional<CellOwner>(owner); };
    std::vector<std::vector<Dart>> cycles;
    std::vector<Dart> walked;
    for (Dart start : region->boundary_darts(labelling)) {
        if (!region->senses.at(start) || std::find(walked.begin(), walked.end(), start) != walked.end()) continue;
        std::vector<Dart>& cycle = cycles.emplace_back();
        Dart x = start;
        do {
            cycle.push_back(x);
            walked.push_back(x);
            x = map.alpha(Dim::One, map.alpha(Dim::Zero, x));
            while (on_cut(Dim::One, x)) x = map.alpha(Dim::One, *step_over_owned_cells(map, labelling, Dim::Two, x));
        } while (x != start);
    }
    std::stable_partition(cycles.begin(), cycles.end(), [&](const std::vector<Dart>& c) {
        return model.profile_component(c.front()) == model.profile_component(outer_seed);
    });
    return cycles;
}

// A square plate with square holes, each hole joined by a cut to the outer
// loop or to another hole at a corner of its own choosing: the loops and
// their darts come in the order of the breadth-first walk, however the cuts
// thread the face's one polygon, and a reversed view walks each the other way.
TEST(FaceLoops, HolesJoinedInDifferentWaysComeInTheBreadthFirstOrder) {
    // Each hole's join: the loop it is cut to (0 the outer loop, k the k-th
    // hole) and the corners, as even places among the two loops' darts.
    struct Join {
        int to;
        std::size_t at_other, at_hole;
    };
    struct Case {
        const char* name;
        std::vector<Join> joins;
    };
    const Case cases[] = {
        {"one hole", {{0, 0, 0}}},
        {"every hole at one corner of the outer loop", {{0, 0, 0}, {0, 0, 2}, {0, 0, 4}}},
        {"holes at different corners", {{0, 2, 0}, {0, 6, 4}, {0, 4, 6}, {0, 0, 2}}},
        {"a chain of holes", {{0, 4, 0}, {1, 2, 6}, {2, 6, 2}, {3, 0, 4}}},
        {"a tree of holes", {{0, 0, 2}, {1, 4, 0}, {0, 6, 6}, {1, 6, 4}, {3, 2, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model model;
        model.begin_transaction();
        const double width = 1 + 2.25 * static_cast<double>(c.joins.size());
        const std::vector<Point> outer{{0, 0, 0}, {width, 0, 0}, {width, 3, 0}, {0, 3, 0}};
        std::vector<std::vector<Dart>> loops{
            model.profile_component(model.profiles().get(add_polygon(model, outer))->dart)};
        PcurveMap pcurves = *profile_pcurves_in_plane(model, loops[0][0], Frame::world());
        std::vector<Dart> inner_seeds;
        for (std::size_t k = 0; k < c.joins.size(); ++k) {
            // Clockwise, against the outer loop.
            const double x = 1 + 2.25 * static_cast<double>(k);
            const std::vector<Point> hole{{x, 1, 0}, {x, 2, 0}, {x + 1, 2, 0}, {x + 1, 1, 0}};
            loops.push_back(model.profile_component(model.profiles().get(add_polygon(model, hole))->dart));
            // Held by name: a range over the dereferenced temporary would
            // outlive the temporary.
            auto hole_pcurves = profile_pcurves_in_plane(model, loops.back()[0], Frame::world());
            ASSERT_TRUE(hole_pcurves);
            for (auto& [d, pcurve] : *hole_pcurves) pcurves.insert_or_assign(d, std::move(pcurve));
            inner_seeds.push_back(loops.back()[0]);
        }
        const FaceKey face = model.add_face(FaceAttr::new_(Plane{Frame::world()}, loops[0][0], inner_seeds, pcurves),
                                            Lineage::fresh());
        for (std::size_t k = 0; k < c.joins.size(); ++k) {
            const Join& j = c.joins[k];
            ASSERT_TRUE(model.insert_cut(face, loops[j.to][j.at_other], loops[k + 1][j.at_hole]));
        }
        must_commit(model);

        const std::vector<std::vector<Dart>> expected = breadth_first_loops(model, face);
        ASSERT_EQ(expected.size(), loops.size());
        const std::vector<BoundaryCycle> walked = Face(&model, face, false).loops();
        ASSERT_EQ(walked.size(), expected.size());
        for (std::size_t k = 0; k < walked.size(); ++k) {
            EXPECT_EQ(walked[k].darts, expected[k]) << "loop " << k;
            EXPECT_EQ(walked[k].role.is(LoopRole::Kind::Outer), k == 0) << "loop " << k;
        }
        const std::vector<BoundaryCycle> back = Face(&model, face, true).loops();
        ASSERT_EQ(back.size(), expected.size());
        for (std::size_t k = 0; k < back.size(); ++k) {
            std::vector<Dart> other_way;
            for (auto d = expected[k].rbegin(); d != expected[k].rend(); ++d)
                other_way.push_back(model.topology().alpha(Dim::Zero, *d));
            EXPECT_EQ(back[k].darts, other_way) << "loop " << k;
        }
    }
}

// A plate with square holes in a row, each loop a chain of four sides; the
// loops are joined by cuts the face owns, so the face is one 2-cell.
struct HoledPlate {
    Model model;
    FaceKey face = FaceKey::null();
    // Each loop's darts on the face's side, outer loop first, then the holes
    // in the order the builder was given them.
    std::vector<std::vector<Dart>> loops;
};

HoledPlate holed_plate(int hole_count) {
    HoledPlate r;
    r.model.begin_transaction();
    const double width = 1 + 2.25 * hole_count;
    const std::vector<Point> outer{{0, 0, 0}, {width, 0, 0}, {width, 2, 0}, {0, 2, 0}};
    std::vector<std::vector<Point>> holes;
    for (int k = 0; k < hole_count; ++k) {
        const double x = 1 + 2.25 * k;
        holes.push_back({{x, 0.5, 0}, {x, 1.5, 0}, {x + 1, 1.5, 0}, {x + 1, 0.5, 0}});
    }
    const auto face = polygon_with_holes_face(r.model, Frame::world(), outer, holes);
    if (!face) fault(face.error().diagnostic_text());
    r.face = *face;
    must_commit(r.model);
    for (const LoopDefinition& definition : *r.model.faces().get(r.face)->boundary.loops()) {
        r.loops.push_back(r.model.profile_component(definition.seed));
    }
    return r;
}

// Which of the plate's loops holds the dart, or -1.
int loop_holding(const HoledPlate& plate, Dart d) {
    for (std::size_t k = 0; k < plate.loops.size(); ++k) {
        if (std::count(plate.loops[k].begin(), plate.loops[k].end(), d) == 1) return static_cast<int>(k);
    }
    return -1;
}

// Every case with every count.
template <typename Case, std::size_t N>
std::vector<std::pair<const Case*, int>> runs_of(const Case (&cases)[N], std::initializer_list<int> counts) {
    std::vector<std::pair<const Case*, int>> runs;
    for (const Case& c : cases) {
        for (int n : counts) runs.emplace_back(&c, n);
    }
    return runs;
}

TEST(FaceLoops, EachCycleTakesTheFirstDefinitionSeededOnIt) {
    const LoopRole::Kind kOuter = LoopRole::Kind::Outer;
    const LoopDefinition wrap_u = LoopDefinition::wrapping(Dart(0), ParameterAxis::U);
    const LoopDefinition wrap_v = LoopDefinition::wrapping(Dart(0), ParameterAxis::V);
    const LoopDefinition cap_high = LoopDefinition::capping(Dart(0), ParameterAxis::U, ParameterSide::High);
    const LoopDefinition cap_low = LoopDefinition::capping(Dart(0), ParameterAxis::V, ParameterSide::Low);
    const LoopDefinition inner = LoopDefinition::inner(Dart(0));
    const LoopDefinition outer = LoopDefinition::outer(Dart(0));
    // Each definition: its role, the loop it is seeded on and the place of its
    // seed among that loop's darts (never the loop's smallest dart alone).
    struct Seeded {
        LoopDefinition role;
        int loop;
        std::size_t at;
    };
    struct Case {
        const char* name;
        std::vector<Seeded> definitions;
    };
    const Case cases[] = {
        {"roles all different, seeds late in their loops",
         {{outer, 0, 5}, {wrap_u, 1, 7}, {cap_high, 2, 3}, {wrap_v, 3, 6}, {cap_low, 4, 1}}},
        {"the outer loop's definition last",
         {{cap_low, 3, 2}, {wrap_u, 1, 4}, {inner, 2, 7}, {cap_high, 4, 5}, {outer, 0, 6}}},
        // A second definition on a loop goes unused: the first one names it.
        {"two definitions on one loop, the later one met first by the walk",
         {{outer, 0, 1}, {cap_high, 2, 7}, {wrap_v, 1, 3}, {wrap_u, 2, 0}, {cap_low, 3, 4}, {inner, 4, 2}}},
        {"two definitions on one edge of a loop",
         {{outer, 0, 2}, {cap_high, 1, 4}, {wrap_u, 1, 5}, {inner, 2, 1}, {wrap_v, 3, 2}, {cap_low, 4, 7}}},
        {"no outer loop", {{wrap_u, 0, 3}, {inner, 1, 6}, {cap_high, 2, 2}, {inner, 3, 5}, {wrap_v, 4, 3}}},
    };
    // Four holes are matched through a short list of the seeds' darts, twelve
    // through a sorted one; the holes beyond the fourth keep their own seeds.
    for (const auto& [c, hole_count] : runs_of(cases, {4, 12})) {
        SCOPED_TRACE(c->name);
        SCOPED_TRACE(hole_count);
        HoledPlate plate = holed_plate(hole_count);
        // Each loop lists its sides' two darts in turn.
        for (const std::vector<Dart>& loop : plate.loops) {
            ASSERT_EQ(loop.size(), 8u);
            EXPECT_EQ(plate.model.topology().alpha(Dim::Zero, loop[4]), loop[5]);
        }
        std::vector<LoopDefinition> definitions;
        for (const Seeded& s : c->definitions) {
            LoopDefinition d = s.role;
            d.seed = plate.loops[s.loop][s.at];
            definitions.push_back(d);
        }
        const auto& built = *plate.model.faces().get(plate.face)->boundary.loops();
        definitions.insert(definitions.end(), built.begin() + 5, built.end());
        // The role each loop should carry: its first definition's.
        std::vector<std::optional<LoopRole>> expected(plate.loops.size());
        for (const LoopDefinition& d : definitions) {
            auto& role = expected[loop_holding(plate, d.seed)];
            if (!role) role = LoopRole::of(d);
        }
        plate.model.begin_transaction();
        plate.model.faces_mut().get(plate.face)->boundary = FaceBoundary{FaceBoundary::Loops{definitions}};
        must_commit(plate.model);

        for (bool reversed : {false, true}) {
            SCOPED_TRACE(reversed ? "reversed" : "as seeded");
            const std::vector<BoundaryCycle> loops = Face(&plate.model, plate.face, reversed).loops();
            ASSERT_EQ(loops.size(), plate.loops.size());
            std::vector<bool> met(plate.loops.size(), false);
            bool past_outer = false;
            for (const BoundaryCycle& loop : loops) {
                // A reversed view walks the far ends of the same sides.
                const Dart first = reversed ? plate.model.topology().alpha(Dim::Zero, loop.darts[0]) : loop.darts[0];
                const int k = loop_holding(plate, first);
                ASSERT_GE(k, 0);
                EXPECT_FALSE(met[k]);
                met[k] = true;
                EXPECT_EQ(loop.darts.size(), 4u);
                EXPECT_EQ(loop.role, expected[k]) << "loop " << k;
                // Outer loops come first.
                if (!loop.role.is(kOuter)) past_outer = true;
                EXPECT_FALSE(past_outer && loop.role.is(kOuter));
            }
            // A walk taking its earlier cycles again matches them to the
            // same definitions.
            const Face face(&plate.model, plate.face, reversed);
            FaceWalk walk;
            EXPECT_EQ(face.loops_keeping(walk, {}), loops);
            EXPECT_EQ(face.loops_keeping(walk, {}), loops);
        }
        // The face is one 2-cell: its darts are that cell's, walked once.
        const Face face{&plate.model, plate.face, false};
        static constexpr std::array<Dim, 3> kFaceOrbit = {Dim::Zero, Dim::One, Dim::Three};
        EXPECT_EQ(face.darts(), plate.model.topology().orbit(definitions[0].seed, kFaceOrbit).collect_darts());
    }
}

// Whether each cycle runs along one loop of the plate, and each loop has one
// cycle.
bool cycles_match_loops(const HoledPlate& plate, const std::vector<BoundaryCycle>& cycles) {
    std::vector<int> held;
    for (const BoundaryCycle& c : cycles) {
        if (c.darts.empty()) return false;
        const int k = loop_holding(plate, c.darts.front());
        for (Dart d : c.darts)
            if (loop_holding(plate, d) != k) return false;
        held.push_back(k);
    }
    std::sort(held.begin(), held.end());
    for (std::size_t k = 0; k < held.size(); ++k)
        if (held[k] != static_cast<int>(k)) return false;
    return held.size() == plate.loops.size();
}

// The walks keep per-thread marks between calls: walks of a larger and a
// smaller model in turn, and walks on two threads at once, must each find
// their own face's loops.
TEST(FaceLoops, WalksOfOtherModelsAndThreadsFindEachFaceItsOwnLoops) {
    const HoledPlate small = holed_plate(1), large = holed_plate(30);
    const Face a{&small.model, small.face, false}, b{&large.model, large.face, false};
    const std::vector<BoundaryCycle> first_small = a.loops(), first_large = b.loops();
    EXPECT_TRUE(cycles_match_loops(small, first_small));
    EXPECT_TRUE(cycles_match_loops(large, first_large));
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(b.loops(), first_large);
        EXPECT_EQ(a.loops(), first_small);
    }
    // Both threads start together and walk over and over, so that their
    // walks overlap.
    std::atomic<bool> go = false;
    bool large_stayed = true, small_stayed = true;
    std::thread other([&] {
        while (!go) std::this_thread::yield();
        for (int k = 0; k < 300; ++k) large_stayed = large_stayed && b.loops() == first_large;
    });
    go = true;
    for (int k = 0; k < 3000; ++k) small_stayed = small_stayed && a.loops() == first_small;
    other.join();
    EXPECT_TRUE(small_stayed);
    EXPECT_TRUE(large_stayed);
}

// A walk that takes an earlier walk's cycles again finds the face's loops
// as a walk of its own does, whatever the earlier walk holds: cycles begun
// elsewhere or listed in another order, darts named as changed, a cycle cut
// short that the walk of the other darts runs into, darts of no face.
TEST(FaceLoops, AWalkKeepingEarlierCyclesFindsTheFacesOwnLoops) {
    struct Case {
        const char* name;
        // The earlier walk, changed from the face's own; the darts named as
        // changed since.
        void (*tamper)(FaceWalk&, std::vector<Dart>&, const HoledPlate&);
    };
    static const auto set_cycles = [](FaceWalk& walk, const std::vector<std::vector<Dart>>& cycles) {
        walk = {};
        for (const std::vector<Dart>& c : cycles) {
            walk.darts.insert(walk.darts.end(), c.begin(), c.end());
            walk.ends.push_back(walk.darts.size());
        }
    };
    static const auto cycles_in = [](const FaceWalk& walk) {
        std::vector<std::vector<Dart>> cycles;
        std::size_t from = 0;
        for (std::size_t to : walk.ends) {
            cycles.emplace_back(walk.darts.begin() + static_cast<std::ptrdiff_t>(from),
                                walk.darts.begin() + static_cast<std::ptrdiff_t>(to));
            from = to;
        }
        return cycles;
    };
    const Case cases[] = {
        {"nothing kept", [](FaceWalk& w, std::vector<Dart>&, const HoledPlate&) { w = {}; }},
        {"the face's own walk", [](FaceWalk&, std::vector<Dart>&, const HoledPlate&) {}},
        {"a hole's darts changed",
         [](FaceWalk&, std::vector<Dart>& changed, const HoledPlate& p) { changed = p.loops.back(); }},
        {"cycles begun elsewhere, listed the other way round",
         [](FaceWalk& w, std::vector<Dart>&, const HoledPlate&) {
             std::vector<std::vector<Dart>> cycles = cycles_in(w);
             for (std::vector<Dart>& c : cycles) std::rotate(c.begin(), c.begin() + 1, c.end());
             std::reverse(cycles.begin(), cycles.end());
             set_cycles(w, cycles);
         }},
        {"the outer cycle cut short",
         [](FaceWalk& w, std::vector<Dart>&, const HoledPlate&) {
             std::vector<std::vector<Dart>> cycles = cycles_in(w);
             cycles.front().pop_back();
             set_cycles(w, cycles);
         }},
        {"darts of no face",
         [](FaceWalk& w, std::vector<Dart>&, const HoledPlate& p) {
             std::vector<std::vector<Dart>> cycles = cycles_in(w);
             cycles.back().push_back(Dart(static_cast<std::uint32_t>(p.model.topology().dart_count() + 3)));
             set_cycles(w, cycles);
         }},
    };
    for (const auto& [c, holes] : runs_of(cases, {1, 4, 9})) {
        SCOPED_TRACE(std::string(c->name) + ", holes: " + std::to_string(holes));
        const HoledPlate plate = holed_plate(holes);
        for (bool reversed : {false, true}) {
            const Face face{&plate.model, plate.face, reversed};
            const std::vector<BoundaryCycle> expected = face.loops();
            FaceWalk walk;
            ASSERT_EQ(face.loops_keeping(walk, {}), expected);
            const std::vector<std::vector<Dart>> own = cycles_in(walk);
            ASSERT_EQ(own.size(), expected.size());
            std::vector<Dart> changed;
            c->tamper(walk, changed, plate);
            EXPECT_EQ(face.loops_keeping(walk, changed), expected) << "reversed: " << reversed;
            // The walk is left with the face's own cycles.
            EXPECT_EQ(cycles_in(walk), own) << "reversed: " << reversed;
        }
    }
}

TEST(FaceLoops, PickingOneLoop) {
    const CutSquare cut = planar_cut_square();
    const Face face{&cut.model, cut.face, false};
    EXPECT_EQ(face.outer_loop()->darts, darts({0, 2, 4, 6}));
    // Either dart of a hole side finds the hole.
    EXPECT_EQ(face.loop_through_edge(Dart(11)).role.kind, LoopRole::Kind::Inner);
    EXPECT_EQ(face.loop_through_edge(Dart(3)).role.kind, LoopRole::Kind::Outer);
    EXPECT_EQ(fault_text([&] { face.loop_through_edge(cut.darts.cut); }),
              "face loop seed must lie on a boundary of its face");
}

TEST(FaceLoops, BrokenBoundariesAreFaults) {
    // A face whose seed lies in another face's cell.
    {
        Model model = model_with_map(square_face().map);
        model.begin_transaction();
        const FaceKey first = model.add_face(FaceAttr::new_(Surface(), Dart(0), {}, {}), Lineage::fresh());
        const FaceKey second = model.add_face(FaceAttr::new_(Surface(), Dart(2), {}, {}), Lineage::fresh());
        EXPECT_EQ(first, FaceKey(1, 1));
        EXPECT_EQ(fault_text([&] { Face(&model, second, false).loops(); }),
                  "face FaceKey(2v1) covers no recoverable region: Face(FaceKey(2v1)) does not own the cell at "
                  "Dart(2), so no region starts there");
    }
    // A cut of the face on its border: nothing is across it.
    {
        Model model = model_with_map(square_face().map);
        model.begin_transaction();
        const FaceKey face = model.add_face(FaceAttr::new_(Surface(), Dart(0), {}, {}), Lineage::fresh());
        model.embedding_mut().insert(Dim::One, Dart(2), CellOwner(face));
        EXPECT_EQ(fault_text([&] { Face(&model, face, false).loops(); }),
                  "face FaceKey(1v1) has no walkable boundary: Face(FaceKey(1v1)) owns the cut at Dart(2), but "
                  "nothing is paired across it");
        expect_valid_model(model, kSquareCells);
    }
    // A cut of one face whose far side is the other face of a sheet.
    {
        Model model = model_with_map(build_polyhedron({{0, 1, 2, 3}, {1, 0, 4, 5}}).map);
        model.begin_transaction();
        const FaceKey near = model.add_face(FaceAttr::new_(Surface(), Dart(2), {}, {}), Lineage::fresh());
        model.add_face(FaceAttr::new_(Surface(), Dart(10), {}, {}), Lineage::fresh());
        model.embedding_mut().insert(Dim::One, Dart(0), CellOwner(near));
        EXPECT_EQ(fault_text([&] { Face(&model, near, false).loops(); }),
                  "face FaceKey(1v1) has no walkable boundary: Face(FaceKey(1v1)) owns the cut at Dart(9), which "
                  "separates it from Some(Face(FaceKey(2v1)))");
        expect_valid_model(model, {6, 7, 2, 1});
    }
}

// The commit's boundary check walks every face with tables shared across the
// faces; it must stop where Face::loops, walking one face at a time, would
// fault, and with the same reason. Each case moves one face's seed to one dart
// of the map: onto another face's cell, the other sense of its own, or back.
TEST(FaceLoops, TheBoundaryCheckStopsWhereTheWalkOfEachFaceFaults) {
    const std::vector<std::function<RegisteredPolyhedron()>> fixtures = {
        [] { return registered_block(); }, [] { return registered_grid_sheet(2, 3); }};
    std::size_t unwalkable = 0;
    for (std::size_t f = 0; f < fixtures.size(); ++f) {
        const std::size_t face_count = fixtures[f]().face_keys.size();
        const std::size_t dart_count = fixtures[f]().model.topology().dart_count();
        for (std::size_t moved = 0; moved < face_count; ++moved) {
            for (std::uint64_t dart = 0; dart < dart_count; ++dart) {
                SCOPED_TRACE("fixture " + std::to_string(f) + ", face " + std::to_string(moved) + ", seed " +
                             std::to_string(dart));
                RegisteredPolyhedron r = fixtures[f]();
                Model& model = r.model;
                model.begin_transaction();
                model.faces_mut().get(r.face_keys[moved])->boundary.loops()->front().seed = Dart(dart);
                const auto checked = check_face_boundaries(model);
                // The first face, in store order, whose own walk faults.
                std::optional<std::pair<FaceKey, std::string>> faulting;
                for (const auto& [key, record] : model.faces()) {
                    const std::string text = fault_text([&] { Face(&model, key, false).loops(); });
                    if (text != "no fault") {
                        faulting.emplace(key, text);
                        break;
                    }
                }
                const auto* error = checked ? nullptr : checked.error().get_if<EditError::UnwalkableBoundary>();
                if (error == nullptr) {
                    // Passed, or refused for a seed off every cycle: no face
                    // up to the one refused faults.
                    const auto* off = checked ? nullptr : checked.error().get_if<EditError::SeedOffLoop>();
                    ASSERT_TRUE(checked || off != nullptr) << checked.error().diagnostic_text();
                    if (faulting && off != nullptr) {
                        EXPECT_GT(faulting->first.index(), off->face.index()) << faulting->second;
                    } else {
                        EXPECT_FALSE(faulting) << faulting->second;
                    }
                    continue;
                }
                ++unwalkable;
                ASSERT_TRUE(faulting) << error->reason;
                EXPECT_EQ(faulting->first, error->face);
                const std::string key = error->face.describe();
                EXPECT_TRUE(faulting->second == "face " + key + " covers no recoverable region: " + error->reason ||
                            faulting->second == "face " + key + " has no walkable boundary: " + error->reason)
                    << faulting->second << " / " << error->reason;
            }
        }
    }
    // Most moves put the seed on a cell its face does not own.
    EXPECT_GT(unwalkable, 0u);
}

// A further definition may name the one cycle of a face from either side of
// its boundary: its seed on the cycle or on the far dart of a cycle dart's
// edge. A seed on the next face lies on no cycle of this one.
TEST(FaceLoops, AFurtherSeedNamesTheOneCycleFromEitherSide) {
    struct Case {
        const char* name;
        std::function<Dart(const GMap&, Dart)> seed;
        bool passes;
    };
    const Case cases[] = {
        {"the first seed again", [](const GMap&, Dart s) { return s; }, true},
        {"its alpha0 partner", [](const GMap& m, Dart s) { return m.alpha(Dim::Zero, s); }, true},
        {"its alpha1 partner", [](const GMap& m, Dart s) { return m.alpha(Dim::One, s); }, true},
        {"the next face's dart", [](const GMap& m, Dart s) { return m.alpha(Dim::Two, s); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RegisteredPolyhedron r = registered_block();
        Model& model = r.model;
        model.begin_transaction();
        std::vector<LoopDefinition>& loops = *model.faces_mut().get(r.face_keys[0])->boundary.loops();
        ASSERT_EQ(loops.size(), 1u);
        const Dart further = c.seed(model.topology(), loops.front().seed);
        loops.push_back(LoopDefinition::inner(further));
        const auto checked = check_face_boundaries(model);
        if (c.passes) {
            EXPECT_TRUE(checked) << checked.error().diagnostic_text();
        } else {
            ASSERT_FALSE(checked);
            EXPECT_EQ(checked.error(), EditError(EditError::SeedOffLoop{r.face_keys[0], further}));
        }
    }
}

// A face on a square whose alpha3 turns it half round onto itself reaches
// each dart from both sides: from every seed the check refuses it with the
// reason and the dart the face's own walk gives.
TEST(FaceLoops, TheBoundaryCheckRefusesATwistedFaceAsItsWalkDoes) {
    auto arrays = identity_arrays(8);
    const GMap square = square_face().map;
    for (std::size_t i = 0; i < 2; ++i) {
        for (std::uint64_t d = 0; d < 8; ++d) arrays[i][d] = square.alphas()[i][d].index();
    }
    arrays[3] = {4, 5, 6, 7, 0, 1, 2, 3};
    for (std::uint64_t seed = 0; seed < 8; ++seed) {
        SCOPED_TRACE(seed);
        Model model = model_with_map(map_from(arrays));
        model.begin_transaction();
        // The half turn joins the square's four sides into two edges.
        for (std::uint64_t side : {0, 2}) {
            model.add_edge({Dart(side), line_between({0, 0, 0}, {1, 0, 0}), {}}, Lineage::fresh());
        }
        const FaceKey face = model.add_face(FaceAttr::new_(Surface(), Dart(seed), {}, {}), Lineage::fresh());
        const auto checked = check_face_boundaries(model);
        ASSERT_FALSE(checked);
        const auto* error = checked.error().get_if<EditError::UnwalkableBoundary>();
        ASSERT_NE(error, nullptr) << checked.error().diagnostic_text();
        EXPECT_EQ(error->face, face);
        EXPECT_EQ(fault_text([&] { Face(&model, face, false).loops(); }),
                  "face " + face.describe() + " covers no recoverable region: " + error->reason);
        EXPECT_NE(error->reason.find("no consistent sense"), std::string::npos) << error->reason;
    }
}

TEST(BoundaryWalkError, Messages) {
    const CellOwner face(FaceKey(3, 1));
    const CellOwner other(FaceKey(4, 1));
    const std::pair<BoundaryWalkError, const char*> cases[] = {
        {BoundaryWalkError::WrongDimension{Dim::Two, Dim::Three},
         "this boundary walk needs a Two-dimensional region, not a Three one"},
        {BoundaryWalkError::UnpairedCut{face, Dart(4)},
         "Face(FaceKey(3v1)) owns the cut at Dart(4), but nothing is paired across it"},
        {BoundaryWalkError::SeparatingCut{other, face, Dart(5)},
         "Face(FaceKey(3v1)) owns the cut at Dart(5), which separates it from Some(Face(FaceKey(4v1)))"},
        {BoundaryWalkError::SeparatingCut{std::nullopt, face, Dart(5)},
         "Face(FaceKey(3v1)) owns the cut at Dart(5), which separates it from None"},
        {BoundaryWalkError::EndlessTurn{face, Dart(6)}, "turning across cuts at Dart(6) never leaves Face(FaceKey(3v1))"},
        {BoundaryWalkError::UnclosedCycle{face, Dart(7)}, "the boundary cycle of Face(FaceKey(3v1)) from Dart(7) does not close"},
        {BoundaryWalkError::OpenBoundary{face, Dart(8)}, "the boundary of Face(FaceKey(3v1)) is open at Dart(8)"},
        {BoundaryWalkError::NotLogicalEdge{Dart(9), std::nullopt},
         "the boundary dart at Dart(9) is owned by None, which is not a logical edge"},
        {BoundaryWalkError::NotLogicalEdge{Dart(9), CellOwner(VertexKey(2, 1))},
         "the boundary dart at Dart(9) is owned by Some(Vertex(VertexKey(2v1))), which is not a logical edge"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.to_string(), text);
}

TEST(FaceQueries, EdgesAndVerticesLoopByLoop) {
    const CutSquare cut = planar_cut_square();
    const Face face{&cut.model, cut.face, false};
    const std::vector<Edge> edges = face.edges();
    ASSERT_EQ(edges.size(), 8u);
    std::vector<EdgeKey> outer;
    for (std::size_t k = 0; k < 4; ++k) outer.push_back(edges[k].key);
    EXPECT_EQ(outer, (std::vector(cut.edges.begin(), cut.edges.begin() + 4)));
    EXPECT_EQ(face.vertices().size(), 8u);
    EXPECT_EQ(face.vertices().front().dart, Dart(0));

    // The seam edge of a band is met twice.
    const Band band = cylinder_band(1, std::nullopt, true);
    const std::vector<Edge> along = Face(&band.model, band.face, false).edges();
    EXPECT_EQ(std::count_if(along.begin(), along.end(), [&](const Edge& e) { return e.key == band.seam; }), 2);
    EXPECT_EQ(along.size(), 4u);
}

TEST(FaceQueries, PcurveLookups) {
    Band band = cylinder_band(1, std::nullopt, true);
    const TrimmedCurve2 seam = segment_pcurve({0.0, 1.0}, {0.0, 0.0});
    band.model.faces_mut().get(band.face)->pcurves.emplace(band.seam_down.start, seam);
    const Face face{&band.model, band.face, false};
    const Face other_side{&band.model, band.face, true};
    const TrimmedCurve2 bottom = *face.pcurve_at(band.bottom[0].start);
    struct Case {
        const char* name;
        Dart dart;
        std::optional<TrimmedCurve2> expected;
    };
    const Case cases[] = {
        {"its own dart", band.bottom[0].start, bottom},
        {"the far end of the same side", band.bottom[0].end, bottom},
        {"the other side of the seam", band.seam_up.end, seam},
        {"no entry near", band.top.end, face.pcurve_at(band.top.start)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(face.pcurve_at(c.dart), c.expected);
        const auto turned = other_side.pcurve_at(c.dart);
        ASSERT_TRUE(turned);
        EXPECT_EQ(turned->interval, (Interval{c.expected->interval.end, c.expected->interval.start}));
        EXPECT_EQ(turned->point_at_fraction(0.0), c.expected->point_at_fraction(1.0));
    }
    // Across the seam from the far end is neither alpha0 nor alpha2.
    EXPECT_EQ(face.pcurve_at(band.seam_up.start), std::nullopt);
    // A face without pcurves, and a dart on none of them.
    const RegisteredPolyhedron bare = registered_square();
    EXPECT_EQ(Face(&bare.model, bare.face_keys[0], false).pcurve_at(Dart(0)), std::nullopt);
    RegisteredPolyhedron partial = planar_square();
    partial.model.faces_mut().get(partial.face_keys[0])->pcurves.erase(Dart(2));
    EXPECT_EQ(Face(&partial.model, partial.face_keys[0], false).pcurve_at(Dart(3)), std::nullopt);
}

TEST(FaceQueries, DartsOfEveryBoundaryKind) {
    // Two loop definitions in one 2-cell list its darts once, from the first seed.
    const CutSquare cut = planar_cut_square();
    const std::vector<Dart> holed = Face(&cut.model, cut.face, false).darts();
    EXPECT_EQ(holed, cut.model.topology().cell_darts(Dart(0), Dim::Two));
    EXPECT_EQ(holed.size(), 20u);

    // A Closed face is its Closed dart's 2-cell; with no darts, copying it
    // could not remap its dart and removing it would leave its darts behind.
    const ClosedSphere sphere = closed_sphere();
    const Face closed{&sphere.model, sphere.face, false};
    EXPECT_EQ(closed.darts(), darts({0, 1, 3, 2}));
    const FaceDartSet set = Face(&sphere.model, sphere.face, true).dart_set();
    EXPECT_EQ(set.darts, darts({0, 1, 3, 2}));
    EXPECT_EQ(set.model, &sphere.model);
    EXPECT_EQ(set.seed, Dart(1));
}

TEST(FaceViews, FromKeysAndDarts) {
    const RegisteredPolyhedron block = planar_block();
    const Model& model = block.model;
    EXPECT_EQ(Face::from_key(model, block.face_keys[3]), (Face{&model, block.face_keys[3], false}));
    // Face 3's first seed is dart 24; dart 25 is its other side.
    EXPECT_EQ(model.face_at_dart(Dart(26)), (Face{&model, block.face_keys[3], false}));
    EXPECT_EQ(model.face_at_dart(Dart(25)), (Face{&model, block.face_keys[3], true}));
    EXPECT_EQ(fault_text([&] { Face::from_key(model, FaceKey(9, 1)); }), "face key should be in map");
    EXPECT_EQ(fault_text([&] { Face(&model, FaceKey(9, 1), false).loops(); }), "face key should be in map");

    // Two faces on one 2-cell: the index keeps the first, and both views and
    // lookups name it.
    Model two = model_with_map(square_face().map);
    const FaceKey first = two.faces_mut().insert(FaceAttr::new_(Surface(), Dart(0), {}, {}));
    const FaceKey second = two.faces_mut().insert(FaceAttr::new_(Surface(), Dart(4), {}, {}));
    EXPECT_EQ(Face::from_key(two, second), (Face{&two, first, false}));
    // A 2-cell without a registered face.
    const Model none = model_with_map(square_face().map);
    EXPECT_EQ(none.face_at_dart(Dart(3)), std::nullopt);
    EXPECT_EQ(fault_text([&] { Face::from_key(none, FaceKey(1, 1)); }), "face key should be in map");
}

TEST(FaceViews, Handles) {
    RegisteredPolyhedron square = planar_square();
    const FaceKey key = square.face_keys[0];
    const SharedModel shared(std::move(square.model));
    const Face plain = Face::from_key(shared.model(), key);
    const FaceHandle handle = plain.into_handle(shared);
    EXPECT_EQ(handle.model, shared);
    EXPECT_EQ(handle.key, key);
    EXPECT_EQ(handle.dart, Dart(0));
    EXPECT_EQ(Face(&shared.model(), key, true).into_handle(shared).dart, Dart(1));
    EXPECT_EQ(fault_text([&] { Face(&shared.model(), FaceKey(5, 1), false).into_handle(shared); }),
              "face key should be in map");

    ClosedSphere sphere = closed_sphere();
    const FaceKey closed = sphere.face;
    const SharedModel round(std::move(sphere.model));
    EXPECT_EQ(Face(&round.model(), closed, false).into_handle(round).dart, Dart(0));
    EXPECT_EQ(Face(&round.model(), closed, true).into_handle(round).dart, Dart(1));
}

// Resolving a handle on a face's seed and finding the start of its outer
// loop take shortcuts past the walks; they must agree with the walks on every
// kind of boundary, from both sides.
TEST(FaceViews, ShortcutsAgreeWithTheWalks) {
    std::vector<std::pair<const char*, Model>> models;
    models.emplace_back("block", planar_block().model);
    models.emplace_back("cut square", planar_cut_square().model);
    models.emplace_back("band with a hole", cylinder_band(3, BandHole::rectangle({{1, 0.25}, {2, 0.25}, {2, 0.75}, {1, 0.75}})).model);
    models.emplace_back("band with a seam edge", cylinder_band(4, std::nullopt, true).model);
    models.emplace_back("cap", spherical_cap().model);
    models.emplace_back("sphere", closed_sphere().model);
    models.emplace_back("hollow block", hollow_block().model);
    RegisteredPolyhedron turned = planar_block();
    for (FaceKey key : turned.face_keys) turned.model.reverse_face(key);
    models.emplace_back("block turned over", std::move(turned.model));
    for (auto& [name, model] : models) {
        SCOPED_TRACE(name);
        const SharedModel shared(std::move(model));
        for (const auto& [key, record] : shared->faces()) {
            const Dart seed = record.first_seed();
            for (Dart dart : {seed, shared->topology().alpha(Dim::Zero, seed)}) {
                SCOPED_TRACE(dart.describe());
                const auto resolved = FaceHandle{shared, key, dart}.resolve();
                ASSERT_TRUE(resolved.has_value());
                EXPECT_EQ(*resolved, *shared->face_at_dart(dart));
                const auto loop = resolved->outer_loop();
                EXPECT_EQ(resolved->outer_loop_start(), loop ? std::optional(loop->darts.front()) : std::nullopt);
                if (loop) {
                    EXPECT_EQ(Loop::from_first_dart(shared, loop->darts.front()).key, Loop::from_cycle(shared, *loop).key);
                }
            }
        }
    }
    // A key with a seed of its own does not take another face's seed.
    const RegisteredPolyhedron block = planar_block();
    const SharedModel shared(block.model.snapshot());
    const Dart other = shared->faces().get(block.face_keys[1])->first_seed();
    const auto stale = FaceHandle{shared, block.face_keys[0], other}.resolve();
    ASSERT_FALSE(stale.has_value());
    EXPECT_EQ(stale.error().to_string(), "missing face for " + block.face_keys[0].describe());
}

TEST(ReverseFace, TwiceGivesTheFaceBack) {
    CutSquare cut = planar_cut_square();
    Model& model = cut.model;
    // An entry kept under the far end of a side moves along with the others.
    PcurveMap& stored = model.faces_mut().get(cut.face)->pcurves;
    stored.emplace(Dart(3), stored.at(Dart(2)));
    stored.erase(Dart(2));
    const FaceAttr before = *model.faces().get(cut.face);
    const Face other_side{&model, cut.face, true};
    std::vector<std::pair<Dart, std::optional<TrimmedCurve2>>> seen_from_behind;
    for (const BoundaryCycle& loop : other_side.loops()) {
        for (Dart d : loop.darts) seen_from_behind.emplace_back(d, other_side.pcurve_at(d));
    }

    model.reverse_face(cut.face);
    const FaceAttr& once = *model.faces().get(cut.face);
    EXPECT_EQ(once.boundary, (FaceBoundary{FaceBoundary::Loops{{LoopDefinition::outer(Dart(1)), LoopDefinition::inner(Dart(9))}}}));
    EXPECT_EQ(once.pcurves.size(), before.pcurves.size());
    EXPECT_EQ(once.pcurves.at(Dart(1)), before.pcurves.at(Dart(0)).reversed());
    EXPECT_EQ(once.pcurves.at(Dart(2)), before.pcurves.at(Dart(3)).reversed());
    EXPECT_FALSE(once.pcurves.contains(Dart(3)));
    EXPECT_EQ(once.surface, before.surface);
    // The turned face reads as the old face seen from behind.
    const Face turned{&model, cut.face, false};
    for (const auto& [d, pcurve] : seen_from_behind) EXPECT_EQ(turned.pcurve_at(d), pcurve);
    expect_valid_model(model, kCutFaceCells);

    model.reverse_face(cut.face);
    EXPECT_EQ(*model.faces().get(cut.face), before);
    expect_valid_model(model, kCutFaceCells);
}

TEST(ReverseFace, ClosedFacesAndStaleKeys) {
    ClosedSphere sphere = closed_sphere();
    const FaceAttr before = *sphere.model.faces().get(sphere.face);
    sphere.model.reverse_face(sphere.face);
    EXPECT_EQ(sphere.model.faces().get(sphere.face)->boundary, before.boundary);

    RegisteredPolyhedron square = planar_square();
    const FaceAttr kept = *square.model.faces().get(square.face_keys[0]);
    square.model.reverse_face(FaceKey(1, 3));
    square.model.reverse_face(FaceKey(7, 1));
    EXPECT_EQ(*square.model.faces().get(square.face_keys[0]), kept);
    expect_valid_model(square.model, kSquareCells);
}

TEST(LoopCorners, PositionsAndTheMissingPcurve) {
    RegisteredPolyhedron square = planar_square();
    const Face face{&square.model, square.face_keys[0], false};
    const BoundaryCycle loop = *Loop::starting_at(*face.outer_loop(), Dart(2));
    std::vector<LoopCorner> items;
    for (std::size_t i = 0; i < loop.darts.size(); ++i) {
        items.push_back({loop.darts[(i + loop.darts.size() - 1) % loop.darts.size()], loop.darts[i]});
    }
    std::optional<MissingCornerPcurve> missing;
    LoopCorners corners(face, items, missing);
    std::vector<CornerPosition> positions;
    while (auto c = corners.next()) positions.push_back(*c);
    ASSERT_EQ(positions.size(), 4u);
    const Plane& plane = *face.attr().surface.get_if<Plane>();
    for (std::size_t i = 0; i < 4; ++i) {
        const int vertex = static_cast<int>((i + 1) % 4);
        EXPECT_EQ(positions[i].vertex, square.vertices.at(vertex));
        const Point2 uv = plane.parameters_of(kUnitSquarePoints[vertex]);
        EXPECT_NEAR(positions[i].uv.x, uv.x, 1e-12);
        EXPECT_NEAR(positions[i].uv.y, uv.y, 1e-12);
    }
    EXPECT_EQ(missing, std::nullopt);

    // A side without a pcurve ends the corners and names itself in the slot.
    square.model.faces_mut().get(square.face_keys[0])->pcurves.erase(Dart(4));
    LoopCorners short_of_one(face, items, missing);
    std::size_t count = 0;
    while (short_of_one.next()) ++count;
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(missing, (MissingCornerPcurve{square.face_keys[0], Dart(4)}));
    EXPECT_EQ(short_of_one.next(), std::nullopt);
}

TEST(LoopCorners, AnUnregisteredVertexTakesThePcurveStart) {
    const Band band = cylinder_band(1);
    Model model = model_with_map(band.model.topology());
    model.begin_transaction();
    const EdgeAttr bottom = *band.model.edges().get(band.bottom_edges[0]);
    model.add_edge(bottom, Lineage::fresh());
    FaceAttr record = *band.model.faces().get(band.face);
    const FaceKey face = model.add_face(record, Lineage::fresh());
    model.embedding_mut().insert(Dim::One, band.seam_up.start, CellOwner(face));
    const LoopCorner item{band.bottom[0].start, band.bottom[0].start};
    std::optional<MissingCornerPcurve> missing;
    LoopCorners corners(Face{&model, face, false}, std::span(&item, 1), missing);
    EXPECT_EQ(corners.next(), (CornerPosition{{0.0, 0.0}, std::nullopt}));
}

TEST(AlignUvWithPcurve, MovesByWholePeriods) {
    const TrimmedCurve2 near_full_turn = segment_pcurve({kFullTurn - 0.2, 0.0}, {kFullTurn + 0.1, 0.0});
    EXPECT_EQ(align_uv_with_pcurve(Cylinder{Frame::world(), 1.0}, near_full_turn, {0.1, 0.5}),
              (Point2{0.1 + kFullTurn, 0.5}));
    EXPECT_EQ(align_uv_with_pcurve(Plane{Frame::world()}, near_full_turn, {0.1, 0.5}), (Point2{0.1, 0.5}));
    // A NaN stays a NaN.
    EXPECT_TRUE(std::isnan(align_uv_with_pcurve(Cylinder{Frame::world(), 1.0}, near_full_turn, {kNaN, 0.5}).x));
}

// A walk keeping earlier cycles places each one by the first of its darts
// met round the face's polygon, from either side of the start, and writes
// the loops into whatever spare loops it is given: the loops are the face's
// own whichever cycles are walked again and whatever room is handed back.
TEST(FaceLoops, AKeepingWalkPlacesKeptAndWalkedCyclesAsTheWalkDoes) {
    struct Case {
        const char* name;
        // The darts named as changed since the earlier walk, and the spare
        // loops handed back to it.
        void (*tamper)(FaceWalk&, std::vector<Dart>&, const HoledPlate&);
    };
    const Case cases[] = {
        {"the outer loop changed", [](FaceWalk&, std::vector<Dart>& changed,
                                      const HoledPlate& p) { changed = {p.loops.front().back()}; }},
        {"every other hole changed",
         [](FaceWalk&, std::vector<Dart>& changed, const HoledPlate& p) {
             for (std::size_t k = 1; k < p.loops.size(); k += 2) changed.push_back(p.loops[k][3]);
         }},
        {"the first and last holes changed",
         [](FaceWalk&, std::vector<Dart>& changed, const HoledPlate& p) {
             changed = {p.loops[1].front(), p.loops.back().back()};
         }},
        {"a dart kept on two cycles",
         [](FaceWalk& w, std::vector<Dart>&, const HoledPlate&) {
             w.darts.insert(w.darts.begin() + static_cast<std::ptrdiff_t>(w.ends.back() - 1), w.darts.front());
             w.ends.back() += 1;
         }},
        {"more spare loops than loops, of other darts",
         [](FaceWalk& w, std::vector<Dart>&, const HoledPlate& p) {
             for (std::size_t k = 0; k < 2 * p.loops.size() + 1; ++k)
                 w.spare.push_back(BoundaryCycle{std::vector<Dart>(k % 5, Dart(7)), nullptr, LoopRole::outer()});
         }},
        {"fewer spare loops than loops",
         [](FaceWalk& w, std::vector<Dart>& changed, const HoledPlate& p) {
             w.spare.push_back(BoundaryCycle{std::vector<Dart>(40, Dart(1)), nullptr, LoopRole::outer()});
             changed = {p.loops.back().front()};
         }},
    };
    for (const auto& [c, holes] : runs_of(cases, {1, 4, 9, 16})) {
        SCOPED_TRACE(std::string(c->name) + ", holes: " + std::to_string(holes));
        const HoledPlate plate = holed_plate(holes);
        for (bool reversed : {false, true}) {
            const Face face{&plate.model, plate.face, reversed};
            const std::vector<BoundaryCycle> expected = face.loops();
            FaceWalk walk;
            ASSERT_EQ(face.loops_keeping(walk, {}), expected);
            const FaceWalk own = walk;
            std::vector<Dart> changed;
            c->tamper(walk, changed, plate);
            EXPECT_EQ(face.loops_keeping(walk, changed), expected) << "reversed: " << reversed;
            EXPECT_EQ(walk.darts, own.darts) << "reversed: " << reversed;
            EXPECT_EQ(walk.ends, own.ends) << "reversed: " << reversed;
            // The loops handed back are written over by the next walk.
            walk.spare = face.loops_keeping(walk, {});
            EXPECT_EQ(walk.spare, expected) << "reversed: " << reversed;
            const std::vector<Dart> outer_changed{plate.loops.front().front()};
            EXPECT_EQ(face.loops_keeping(walk, outer_changed), expected) << "reversed: " << reversed;
        }
    }
}

}  // namespace
}  // namespace tolm::testing
