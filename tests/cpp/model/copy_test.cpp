/*
 * Checks the functions that copy a list of darts, with the records on them, from one Model into
 * another. The main test runs a copy and the plain reference scan over the same darts into two
 * empty models, then compares the returned dart, the state and the events before it commits the
 * copy. Its cases pair an entry point with the dart list and start dart expected of it. The
 * remaining tests pin exact counts, links, rewritten records, events, slot reuse in a target that
 * already holds something, and two faults. The target needs an open transaction before a copy
 * starts, and its events are read before the commit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/fixtures.h"
#include "model/views/view_fixtures.h"
#include "tolm/model/boundary.h"
#include "tolm/model/copy.h"
#include "tolm/model/sheet.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/solid.h"

namespace tolm::testing {
namespace {

// The copy as a plain scan of every record of every source store and every
// Embedding entry, each orbit walked whole, links made one pair at a time: the
// slow form whose result the indexed copy must reproduce exactly. A link into
// a 2-cell a solid owns becomes the link beyond it, and a sheet comes along
// when all its darts are listed, as for a shell of a solid with a connector.
Dart scanned_copy(Model& target, const Model& source, std::span<const Dart> darts, Dart start) {
    const GMap& map = source.topology();
    std::vector<Dart> list;
    std::map<Dart, Dart> to;
    for (Dart d : darts) {
        // A dart listed twice keeps its first place. A solid's list repeats darts, since its
        // shells and its volume overlap, and numbering by first appearance keeps one copy of each.
        if (to.emplace(d, Dart()).second) list.push_back(d);
    }
    // New darts are made in list order before anything is linked or recorded, so in an empty
    // target the k-th distinct dart becomes Dart(k), counting from 0, and the steps below can look
    // up both ends of a link.
    for (Dart d : list) to[d] = target.add_dart();
    auto listed = [&](Dart d) { return to.contains(d); };
    // Ownership by a solid matters only if there is one, so the labelling is not asked for
    // otherwise. A null labelling makes `across` answer nothing, which leaves such links free.
    const Labelling* labelling = source.solids().empty() ? nullptr : source.try_labelling();
    // Asked when the alpha2 partner of `d` is not listed. If a solid owns the partner's 2-cell,
    // the link goes to the dart beyond the owned cells, provided that dart is itself listed;
    // otherwise the copied dart stays free under alpha2.
    auto across = [&](Dart d) -> std::optional<Dart> {
        if (labelling == nullptr) return std::nullopt;
        const auto owner = labelling->owner_of(Dim::Two, map.alpha(Dim::Two, d));
        if (!owner || !owner->is<SolidKey>()) return std::nullopt;
        const auto beyond = step_over_owned_cells(map, *labelling, Dim::Two, d);
        if (!beyond || !listed(*beyond)) return std::nullopt;
        return beyond;
    };
    // A loop dart turning onto a cut edge joins the dart past the cut.
    auto past_cut = [&](Dart d) -> std::optional<Dart> {
        if (!source.edge_is_cut(map.alpha(Dim::One, d))) return std::nullopt;
        const auto beyond = next_boundary_dart(source, d);
        if (!beyond || !listed(*beyond)) return std::nullopt;
        return beyond;
    };
    for (Dart d : list) {
        for (Dim i : kAllDims) {
            std::optional<Dart> e = map.alpha(i, d);
            // The partner itself is preferred, and a replacement is sought only when it is left
            // out of the list. There is none for alpha0 and alpha3, so those links are dropped.
            if (!listed(*e)) e = i == Dim::Two ? across(d) : i == Dim::One ? past_cut(d) : std::nullopt;
            // A dart free under alpha i is its own partner, so `*e != d` skips it. The is_free
            // test makes a pair once: with darts 0 and 1 joined by alpha0, the link is made at 0
            // and found in place at 1.
            if (e && *e != d && target.topology().is_free(i, to[d])) {
                EXPECT_TRUE(target.link(i, to[d], to[*e]).has_value());
            }
        }
    }
    // A vertex or an edge comes along as soon as one dart of its cell is listed. The record's own
    // dart may be left out, so the copy is anchored on the first listed dart of the cell instead.
    auto first_listed = [&](Dart start_dart, Dim dim) -> std::optional<Dart> {
        for (Dart x : map.cell_darts(start_dart, dim)) {
            if (listed(x)) return x;
        }
        return std::nullopt;
    };
    auto all_listed = [&](const std::vector<Dart>& orbit) { return std::all_of(orbit.begin(), orbit.end(), listed); };
    const std::array<Dim, 3> volume = {Dim::Zero, Dim::One, Dim::Two};
    const std::array<Dim, 2> chain = {Dim::Zero, Dim::One};
    std::map<std::uint64_t, CellOwner> owners;  // by the source owner's tag and key
    // Puts the tag at bit 60 and above, so that two owners with equal packed keys but different
    // tags get different ids.
    auto owner_id = [](const CellOwner& o) { return (std::uint64_t{o.tag()} << 60) ^ o.packed_key(); };
    // The stores are visited in a fixed order, vertices first and solids last, because the events
    // are later compared as a sequence and the keys in the target depend on the order of
    // insertion.
    for (const auto& [key, v] : source.vertices()) {
        if (auto met = first_listed(v.dart, Dim::Zero)) {
            // The representative is taken in the target, so the links must already be in place:
            // they decide which copied darts share the vertex.
            const VertexKey copy = target.vertices_mut().insert(
                {target.topology().cell_representative(to[*met], Dim::Zero), v.point, v.data});
            // The last argument says whether the source record carried data. With data the event
            // is a Copied one; without, it is a Created one whose lineage names the source.
            target.record_copied_entity(EntityKey(copy), EntityKey(key), v.data.has_value());
            owners.emplace(owner_id(CellOwner(key)), CellOwner(copy));
        }
    }
    for (const auto& [key, e] : source.edges()) {
        if (auto met = first_listed(e.dart, Dim::One)) {
            // Unlike a vertex, an edge is recorded on the first listed dart met, not on the
            // representative of its cell.
            const EdgeKey copy = target.edges_mut().insert({to[*met], e.curve, e.data});
            target.record_copied_entity(EntityKey(copy), EntityKey(key), e.data.has_value());
            owners.emplace(owner_id(CellOwner(key)), CellOwner(copy));
        }
    }
    for (const auto& [key, p] : source.profiles()) {
        // A profile comes along when its alpha0 and alpha1 chain is wholly listed, or when its
        // boundary component is, which may step over cuts. Either way p.dart is listed, and it has
        // to be: to[] on an unlisted dart would insert an entry and make `listed` true for it from
        // then on.
        if (all_listed(map.orbit(p.dart, chain).collect_darts()) ||
            (listed(p.dart) && all_listed(source.profile_component(p.dart)))) {
            const ProfileKey copy = target.profiles_mut().insert({to[p.dart], p.data});
            target.record_copied_entity(EntityKey(copy), EntityKey(key), p.data.has_value());
        }
    }
    for (const auto& [key, f] : source.faces()) {
        // A face needs the whole 2-cell of its first seed. One that is listed in part, as when a
        // single edge is copied, leaves its record behind.
        if (!all_listed(map.cell_darts(f.first_seed(), Dim::Two))) continue;
        FaceAttr copy = f;
        if (auto* loops = copy.boundary.loops()) {
            std::vector<LoopDefinition> kept;
            for (LoopDefinition loop : *loops) {
                // The test above covers the first seed's 2-cell, so the seed of each loop is
                // checked by itself. The loops that stay keep their order and roles.
                if (!listed(loop.seed)) continue;
                loop.seed = to[loop.seed];
                kept.push_back(loop);
            }
            *loops = kept;
        } else {
            copy.boundary.value = FaceBoundary::Closed{to[*f.boundary.closed_dart()]};
        }
        // The attribute was copied whole, so its pcurves are still keyed by source darts. They are
        // cleared and entered again under the copied darts, read from `f`, which is untouched.
        copy.pcurves.clear();
        for (const auto& [dart, pcurve] : f.pcurves) {
            if (listed(dart)) copy.pcurves.emplace(to[dart], pcurve);
        }
        const FaceKey new_key = target.faces_mut().insert(std::move(copy));
        target.record_copied_entity(EntityKey(new_key), EntityKey(key), f.data.has_value());
        owners.emplace(owner_id(CellOwner(key)), CellOwner(new_key));
    }
    for (const auto& [key, s] : source.sheets()) {
        if (!all_listed(Sheet::darts(source, s.root))) continue;
        const SheetKey copy = target.sheets_mut().insert({to[s.root], s.data});
        target.record_copied_entity(EntityKey(copy), EntityKey(key), s.data.has_value());
    }
    for (const auto& [key, s] : source.solids()) {
        // The outer shell alone decides whether the solid comes along; inner shells are tested one
        // by one afterwards.
        if (!all_listed(map.orbit(s.outer_shell, volume).collect_darts())) continue;
        SolidAttr copy{s.data, to[s.outer_shell], std::nullopt};
        if (s.inner_shells) {
            // The list is created even if no inner shell follows, because an empty list and no
            // list are different values of the optional.
            copy.inner_shells.emplace();
            for (Dart shell : *s.inner_shells) {
                if (all_listed(map.orbit(shell, volume).collect_darts())) copy.inner_shells->push_back(to[shell]);
            }
        }
        const SolidKey new_key = target.solids_mut().insert(std::move(copy));
        target.record_copied_entity(EntityKey(new_key), EntityKey(key), s.data.has_value());
        owners.emplace(owner_id(CellOwner(key)), CellOwner(new_key));
    }
    // Embedding entries come last because they need the new keys of their owners. An entry is
    // dropped when its dart is not listed or its owner was not copied, so the target never names a
    // source key.
    EmbeddingEntries entries = source.embedding().entries();
    while (auto entry = entries.next()) {
        const auto owner = owners.find(owner_id(entry->owner));
        if (listed(entry->dart) && owner != owners.end()) {
            target.embedding_mut().insert(entry->dim, to[entry->dart], owner->second);
        }
    }
    // Looked up with at(), which throws if `start` was not among the listed darts, where to[]
    // would quietly give a default dart.
    return to.at(start);
}

// Reads the open transaction, so it has to be called before the commit.
std::vector<ModelEvent> copy_events(const Model& model) {
    const auto events = model.transaction()->events();
    return {events.begin(), events.end()};
}

// The darts each entry point lists, written out the long way.
std::vector<Dart> listed_solid_darts(const Solid& solid, Dart dart) {
    std::vector<Dart> darts;
    // The shells' darts come first and so take the lowest numbers in the copy. The volume's darts
    // follow and add what lies on no shell. For a block both walks give the same 48 darts, so 96
    // are listed and 48 copied.
    for (const Shell& shell : solid.shells()) {
        for (Dart d : Sheet::darts(*solid.model, shell.dart)) darts.push_back(d);
    }
    for (Dart d : solid.model->topology().cell_darts(dart, Dim::Three)) darts.push_back(d);
    return darts;
}

struct CopyCase {
    std::string name;
    std::function<Dart(Model&)> copy;
    // The darts the entry point is expected to list, in its order, since that order numbers the
    // copies.
    std::vector<Dart> darts;
    Dart start;
};

// One case per entity of the model, from every entry point that reaches it.
std::vector<CopyCase> cases_for_every_entity(const Model& source) {
    // The closures refer to `source` by reference or through the pointer in a Face or Solid, so
    // the model must outlive the cases.
    std::vector<CopyCase> cases;
    const GMap& map = source.topology();
    for (const auto& [key, v] : source.vertices()) {
        cases.push_back({v.dart.describe() + " vertex",
                         [&source, d = v.dart](Model& t) {
                             return copy_darts_into(t, source, source.topology().cell_darts(d, Dim::Zero), d);
                         },
                         map.cell_darts(v.dart, Dim::Zero), v.dart});
    }
    for (const auto& [key, e] : source.edges()) {
        // Taken from both ends, since the start dart changes the order of the list and with it the
        // numbers of the copies.
        for (Dart d : {e.dart, map.alpha(Dim::Zero, e.dart)}) {
            cases.push_back({key.describe() + " from " + d.describe(),
                             [&source, d](Model& t) { return copy_edge_into(t, source, d); },
                             map.cell_darts(d, Dim::One), d});
        }
    }
    for (const auto& [key, f] : source.faces()) {
        for (bool reversed : {false, true}) {
            const Face face{&source, key, reversed};
            cases.push_back({key.describe() + (reversed ? " reversed" : ""),
                             [face](Model& t) { return copy_face_into(t, face); }, face.darts(), face.seed()});
        }
    }
    for (const auto& [key, p] : source.profiles()) {
        for (Dart d : {p.dart, map.alpha(Dim::Zero, p.dart)}) {
            cases.push_back({key.describe() + " from " + d.describe(),
                             [&source, d](Model& t) { return copy_profile_into(t, source, d); },
                             source.profile_component(d), d});
        }
    }
    for (const auto& [key, s] : source.sheets()) {
        cases.push_back({key.describe(),
                         [&source, d = s.root](Model& t) {
                             return copy_darts_into(t, source, Sheet::darts(source, d), d);
                         },
                         Sheet::darts(source, s.root), s.root});
    }
    for (const auto& [key, s] : source.solids()) {
        const Solid solid{&source, key};
        cases.push_back({key.describe(), [solid, d = s.outer_shell](Model& t) { return copy_solid_into(t, solid, d); },
                         listed_solid_darts(solid, s.outer_shell), s.outer_shell});
    }
    return cases;
}

const std::vector<Point> kCopyThreeEdgeWire = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}};

TEST(CopyDartsInto, EveryEntityOfTheFixturesCopiesAsTheStoreScanDoes) {
    std::vector<std::pair<std::string, std::function<Model()>>> fixtures = {
        {"block", [] { return registered_block().model; }},
        {"grid", [] { return registered_grid_sheet(2, 3).model; }},
        {"sphere", [] { return closed_sphere().model; }},
        {"holed square", [] { return planar_cut_square().model; }},
        {"wire", [] { return registered_wire(kCopyThreeEdgeWire, false).model; }},
        {"one-edge wire", [] { return registered_wire({{0, 0, 0}, {0, 0, 2}}, false).model; }},
        {"hollow block", [] { return hollow_block().model; }},
        {"band", [] { return cylinder_band(2, BandHole::circle({3.0, 0.5}, 0.2)).model; }},
    };
    for (const auto& [fixture, make] : fixtures) {
        // Built here and kept alive until its cases have run, as they point into it.
        const Model source = make();
        for (const CopyCase& c : cases_for_every_entity(source)) {
            SCOPED_TRACE(fixture + ": " + c.name);
            Model copied, scanned;
            copied.begin_transaction();
            scanned.begin_transaction();
            const Dart returned = c.copy(copied);
            EXPECT_EQ(returned, scanned_copy(scanned, source, c.darts, c.start));
            expect_same_state(copied, scanned);
            EXPECT_EQ(copy_events(copied), copy_events(scanned));
            // Only the indexed copy is committed. The scan's model has served its purpose once
            // state and events agree.
            const auto committed = copied.commit();
            EXPECT_TRUE(committed.has_value()) << committed.error().diagnostic_text();
            EXPECT_TRUE(copied.topology().validate().has_value());
        }
    }
}

// What a copy brings along, by entry point.
struct CopiedContents {
    // The order matters: the cases below fill these by position, so {4, 2, 1, 0, 0, 0, 0} means
    // four darts, two vertices and one edge.
    std::size_t darts, vertices, edges, profiles, faces, sheets, solids;
};

CopiedContents copied_contents_of(const Model& m) {
    return {m.topology().dart_count(), m.vertices().size(), m.edges().size(), m.profiles().size(),
            m.faces().size(),          m.sheets().size(),   m.solids().size()};
}

void expect_copied_contents(const Model& m, CopiedContents c) {
    const CopiedContents got = copied_contents_of(m);
    EXPECT_EQ(got.darts, c.darts);
    EXPECT_EQ(got.vertices, c.vertices);
    EXPECT_EQ(got.edges, c.edges);
    EXPECT_EQ(got.profiles, c.profiles);
    EXPECT_EQ(got.faces, c.faces);
    EXPECT_EQ(got.sheets, c.sheets);
    EXPECT_EQ(got.solids, c.solids);
}

TEST(CopyDartsInto, WhatEachEntryPointBringsAlong) {
    const RegisteredPolyhedron block = registered_block();
    const Model& b = block.model;
    const RegisteredWire wire = registered_wire(kCopyThreeEdgeWire, false);
    const RegisteredWire single = registered_wire({{0, 0, 0}, {1, 0, 0}}, false);
    const RegisteredPolyhedron hollow = hollow_block();
    struct Case {
        const char* name;
        std::function<Dart(Model&)> copy;
        CopiedContents contents;
        // A dart of the target, not of the source.
        Dart returned;
    };
    // A side of a face has two darts, so a block face has 4 x 2 = 8 and the block 6 x 8 = 48; a
    // wire has two per edge, so three edges give 6. The middle edge of the wire leaves the profile
    // behind because its neighbours are not listed, while the edge of the one-edge wire is the
    // whole chain and brings it.
    const std::vector<Case> cases = {
        // Four darts, two on each face at the edge: alpha0 and alpha2 kept.
        {"block edge", [&](Model& t) { return copy_edge_into(t, b, Dart(0)); }, {4, 2, 1, 0, 0, 0, 0}, Dart(0)},
        {"block face", [&](Model& t) { return copy_face_into(t, Face{&b, block.face_keys[2], false}); },
         {8, 4, 4, 1, 1, 0, 0}, Dart(0)},
        // The alpha0 partner of the first seed comes second in the orbit.
        {"block face reversed", [&](Model& t) { return copy_face_into(t, Face{&b, block.face_keys[2], true}); },
         {8, 4, 4, 1, 1, 0, 0}, Dart(1)},
        {"block solid", [&](Model& t) { return copy_solid_into(t, Solid{&b, block.solid}, Dart(0)); },
         {48, 8, 12, 6, 6, 1, 1}, Dart(0)},
        // The one shell lies wholly in the list, so the solid comes too.
        {"block sheet", [&](Model& t) { return copy_darts_into(t, b, Sheet::darts(b, Dart(0)), Dart(0)); },
         {48, 8, 12, 6, 6, 1, 1}, Dart(0)},
        {"wire middle edge", [&](Model& t) { return copy_edge_into(t, wire.model, wire.sides[1].start); },
         {2, 2, 1, 0, 0, 0, 0}, Dart(0)},
        {"wire profile", [&](Model& t) { return copy_profile_into(t, wire.model, wire.sides[0].start); },
         {6, 4, 3, 1, 0, 0, 0}, Dart(0)},
        {"one-edge wire edge", [&](Model& t) { return copy_edge_into(t, single.model, single.sides[0].start); },
         {2, 2, 1, 1, 0, 0, 0}, Dart(0)},
        {"hollow solid", [&](Model& t) { return copy_solid_into(t, Solid{&hollow.model, hollow.solid}, Dart(0)); },
         {112, 16, 24, 12, 12, 2, 1}, Dart(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model target;
        target.begin_transaction();
        EXPECT_EQ(c.copy(target), c.returned);
        expect_copied_contents(target, c.contents);
        must_commit(target);
        expect_valid_model(target, count_cells(target.topology()));
    }
}

TEST(CopyDartsInto, TheCopiedMapKeepsTheLinksAmongTheListedDarts) {
    const RegisteredPolyhedron block = registered_block();
    Model target;
    target.begin_transaction();
    copy_edge_into(target, block.model, Dart(0));
    // Dart 0's edge: its alpha0 partner and the two darts of the face across.
    const GMap& map = target.topology();
    EXPECT_EQ(map.alpha(Dim::Zero, Dart(0)), Dart(1));
    // The alpha1 partners lie on neighbouring edges, which are not listed, so those links are
    // dropped. The alpha2 partners are among the four darts and stay linked.
    for (std::uint64_t d = 0; d < 4; ++d) {
        EXPECT_TRUE(map.is_free(Dim::One, Dart(d)));
        EXPECT_TRUE(map.is_free(Dim::Three, Dart(d)));
        EXPECT_FALSE(map.is_free(Dim::Two, Dart(d)));
    }

    // A whole block: the same links, renumbered in list order.
    Model whole;
    whole.begin_transaction();
    const std::vector<Dart> list = Sheet::darts(block.model, Dart(0));
    copy_solid_into(whole, Solid{&block.model, block.solid}, Dart(0));
    std::map<Dart, Dart> renumbered;
    // Holds because the target was empty and the solid's list starts with the darts of its one
    // shell in this same order.
    for (std::size_t k = 0; k < list.size(); ++k) renumbered.emplace(list[k], Dart(k));
    for (Dart d : list) {
        for (Dim i : kAllDims) {
            // Renumbering and then stepping must equal stepping and then renumbering. Free darts
            // are covered too, as they are their own partners.
            EXPECT_EQ(whole.topology().alpha(i, renumbered.at(d)), renumbered.at(block.model.topology().alpha(i, d)));
        }
    }
    must_commit(whole);
    expect_valid_model(whole, kBoxCells);
}

TEST(CopyDartsInto, RecordsRewrittenOntoTheCopiedDarts) {
    // The holed square: both loops kept in order with their roles, each
    // pcurve found under its key's copy, the cut's entry owned by the copy.
    const CutSquare square = planar_cut_square();
    const Face face{&square.model, square.face, false};
    Model target;
    target.begin_transaction();
    copy_face_into(target, face);
    const std::vector<Dart> darts = face.darts();
    std::map<Dart, Dart> to;
    for (std::size_t k = 0; k < darts.size(); ++k) to.emplace(darts[k], Dart(k));
    const FaceAttr& source_face = face.attr();
    // The first record put into an empty store takes slot 1, version 1.
    const FaceAttr& copied = *target.faces().get(FaceKey(1, 1));
    const auto& loops = *copied.boundary.loops();
    ASSERT_EQ(loops.size(), 2u);
    EXPECT_EQ(loops[0], LoopDefinition::outer(to.at(square.darts.outer[0].start)));
    EXPECT_EQ(loops[1], LoopDefinition::inner(to.at(square.darts.hole[0].start)));
    EXPECT_EQ(copied.surface, source_face.surface);
    ASSERT_EQ(copied.pcurves.size(), source_face.pcurves.size());
    for (const auto& [dart, pcurve] : source_face.pcurves) EXPECT_EQ(copied.pcurves.at(to.at(dart)), pcurve);
    EXPECT_EQ(target.embedding().find(Dim::One, to.at(square.darts.cut)), CellOwner(FaceKey(1, 1)));
    EXPECT_EQ(target.profiles().size(), 2u);
    must_commit(target);
    expect_valid_model(target, kCutFaceCells);

    // The closed sphere: the Closed dart and the seam's entry follow.
    const ClosedSphere sphere = closed_sphere();
    Model round;
    round.begin_transaction();
    copy_face_into(round, Face{&sphere.model, sphere.face, false});
    EXPECT_TRUE(round.faces().get(FaceKey(1, 1))->boundary == FaceBoundary{FaceBoundary::Closed{Dart(0)}});
    EXPECT_EQ(round.embedding().find(Dim::One, Dart(0)), CellOwner(FaceKey(1, 1)));
    must_commit(round);
    expect_valid_model(round, kSphereCells);
}

TEST(CopyDartsInto, EventsFollowTheSourceRecordsData) {
    // Committed records carry data and are recorded as copies; records of an
    // edit still open come as entities created from their sources.
    const RegisteredPolyhedron square = registered_square();
    Model target;
    target.begin_transaction();
    copy_edge_into(target, square.model, Dart(0));
    EXPECT_EQ(copy_events(target),
              (std::vector<ModelEvent>{ModelEvent::Copied{EntityKey(VertexKey(1, 1))},
                                       ModelEvent::Copied{EntityKey(VertexKey(2, 1))},
                                       ModelEvent::Copied{EntityKey(EdgeKey(1, 1))}}));
    EXPECT_TRUE(target.vertices().get(VertexKey(1, 1))->data.has_value());

    Model open = model_with_map(square_face().map);
    open.begin_transaction();
    // Neither record has data, as both belong to the edit that is still open.
    const VertexKey v = open.add_vertex({Dart(2), {1, 0, 0}, {}}, Lineage::fresh());
    const EdgeKey e = open.add_edge({Dart(3), line_between({1, 0, 0}, {0, 0, 0}), {}}, Lineage::fresh());
    Model fresh;
    fresh.begin_transaction();
    // The list starts at dart 3, so 3 becomes Dart(0) and its alpha0 partner 2 becomes Dart(1).
    // The vertex recorded on dart 2 therefore ends on Dart(1). The other end has no vertex record,
    // so one vertex event is expected.
    EXPECT_EQ(copy_edge_into(fresh, open, Dart(3)), Dart(0));
    EXPECT_EQ(copy_events(fresh),
              (std::vector<ModelEvent>{
                  ModelEvent::Created{Lineage::merged({EntityKey(v)}), EntityKey(VertexKey(1, 1))},
                  ModelEvent::Created{Lineage::merged({EntityKey(e)}), EntityKey(EdgeKey(1, 1))}}));
    EXPECT_FALSE(fresh.vertices().get(VertexKey(1, 1))->data.has_value());
    // The copied vertex names the smallest dart of its cell in the target.
    EXPECT_EQ(fresh.vertices().get(VertexKey(1, 1))->dart, Dart(1));
}

TEST(CopyDartsInto, ANonEmptyTargetKeepsWhatItHolds) {
    const RegisteredPolyhedron block = registered_block();
    Model target = registered_square().model;
    // Free a store slot and queue a free dart slot for the copy to take.
    target.begin_transaction();
    // Leaves slot 2 vacant among the square's four vertex slots; the commit closes this edit
    // before the model is taken apart.
    target.remove_vertex(VertexKey(2, 1));
    must_commit(target);
    Model queued = Model::from_parts(
        *GMap::from_parts(
            [&] {
                GMap::Alphas alphas = target.topology().alphas();
                // The square uses darts 0 to 7, so the appended entry is dart 8, its own partner
                // in every alpha and thus free. The list {Dart(8)} below queues it for reuse.
                for (auto& a : alphas) a.push_back(Dart(8));
                return alphas;
            }(),
            {Dart(8)}),
        target.vertices(), target.edges(), target.profiles(), target.faces(), target.sheets(), target.solids(),
        target.embedding(), target.revision());
    const Model before = queued.snapshot();
    queued.begin_transaction();
    const Dart returned = copy_face_into(queued, Face{&block.model, block.face_keys[2], false});
    // The first copied dart takes the queued slot 8 and the other seven follow as 9 to 15, which
    // gives the count of 16.
    EXPECT_EQ(returned, Dart(8));
    EXPECT_EQ(queued.topology().dart_count(), 16u);
    // The vacant vertex slot is taken first, then new slots follow.
    EXPECT_TRUE(queued.vertices().contains(VertexKey(2, 3)));
    // The square held slots 1 to 4 with 2 vacant, so the four copied vertices take 2, 5, 6 and 7.
    EXPECT_TRUE(queued.vertices().contains(VertexKey(5, 1)));
    for (std::uint64_t d = 0; d < 8; ++d) {
        for (Dim i : kAllDims) EXPECT_EQ(queued.topology().alpha(i, Dart(d)), before.topology().alpha(i, Dart(d)));
    }
    EXPECT_EQ(*queued.faces().get(FaceKey(1, 1)), *before.faces().get(FaceKey(1, 1)));
    EXPECT_EQ(*queued.edges().get(EdgeKey(1, 1)), *before.edges().get(EdgeKey(1, 1)));
    // Two copies of one entity are independent.
    const Dart again = copy_face_into(queued, Face{&block.model, block.face_keys[2], false});
    // No free slot is left, so the second copy is appended after darts 0 to 15.
    EXPECT_EQ(again, Dart(16));
    EXPECT_EQ(queued.faces().size(), 3u);
    EXPECT_EQ(queued.profiles().size(), 3u);
    EXPECT_NE(queued.face_key_of_cell(queued.topology().cell_representative(returned, Dim::Two)),
              queued.face_key_of_cell(queued.topology().cell_representative(again, Dim::Two)));
    must_commit(queued);
    // These count cells of the map, not records: three separate squares have 3 x 4 vertices and as
    // many edges, three faces and three volumes. The corner whose vertex record was removed still
    // counts.
    expect_valid_model(queued, {12, 12, 3, 3});
}

TEST(CopyDartsInto, BrokenInvariantsStopTheCopy) {
    const RegisteredPolyhedron block = registered_block();
    Model target;
    target.begin_transaction();
    const std::vector<Dart> darts = block.model.topology().cell_darts(Dart(0), Dim::One);
    // The start dart must be one of the listed darts. Dart 20 is not on dart 0's edge, so it has
    // no copy to return.
    EXPECT_EQ(fault_text([&] { copy_darts_into(target, block.model, darts, Dart(20)); }),
              "merged dart reference must have a remapped dart");
    // No transaction is begun here, so the copy faults.
    Model closed;
    EXPECT_EQ(fault_text([&] { copy_edge_into(closed, block.model, Dart(0)); }),
              "model events require an active transaction");
}

}  // namespace
}  // namespace tolm::testing
