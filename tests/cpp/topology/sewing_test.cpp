#include <gtest/gtest.h>

#include "tolm/base/fault.h"
#include "tolm/topology/gmap.h"
#include "topology/fixtures.h"

namespace tolm {
namespace {

using namespace tolm::testing;
using E = MapEditError;

// Two edges of two darts each: 0-1 and 2-3 under alpha0, plus a lone dart 4.
GMap two_edges_and_a_dart() {
    auto arrays = identity_arrays(5);
    arrays[0] = {1, 0, 3, 2, 4};
    return map_from(arrays);
}

TEST(Sew, LinksEverythingTheOrbitsForce) {
    {
        GMap map = map_from(identity_arrays(2));
        ASSERT_TRUE(map.sew(Dim::Two, Dart(0), Dart(1)));
        EXPECT_EQ(map.alpha(Dim::Two, Dart(0)), Dart(1));
        expect_valid_with(map, {1, 1, 2, 1});
    }
    {
        GMap map = two_edges_and_a_dart();
        ASSERT_TRUE(map.sew(Dim::Two, Dart(0), Dart(3)));
        // The alpha0 partners are sewn too.
        EXPECT_EQ(map.alpha(Dim::Two, Dart(0)), Dart(3));
        EXPECT_EQ(map.alpha(Dim::Two, Dart(1)), Dart(2));
        expect_valid_with(map, {3, 2, 3, 2});
    }
    {
        // Under alpha1 with alpha3 free only the two darts are paired.
        GMap map = two_edges_and_a_dart();
        ASSERT_TRUE(map.sew(Dim::One, Dart(1), Dart(2)));
        EXPECT_EQ(map.alpha(Dim::One, Dart(1)), Dart(2));
        EXPECT_TRUE(map.is_free(Dim::One, Dart(0)));
        EXPECT_TRUE(map.is_free(Dim::One, Dart(3)));
        expect_valid_with(map, {4, 3, 2, 2});
    }
}

TEST(Sew, TwoSquaresAlongAlpha3AndABoxFromItsFaces) {
    Polyhedron squares = build_polyhedron({{0, 1, 2, 3}, {10, 11, 12, 13}});
    GMap& map = squares.map;
    expect_valid_with(map, {8, 8, 2, 2});
    ASSERT_TRUE(map.is_sewable(Dim::Three, squares.faces[0][0].start, squares.faces[1][0].start));
    ASSERT_TRUE(map.sew(Dim::Three, squares.faces[0][0].start, squares.faces[1][0].start));
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(map.alpha(Dim::Three, squares.faces[0][k].start), squares.faces[1][k].start);
        EXPECT_EQ(map.alpha(Dim::Three, squares.faces[0][k].end), squares.faces[1][k].end);
    }
    expect_valid_with(map, {4, 4, 1, 2});

    // build_polyhedron sews the twelve edges of the box one by one.
    expect_valid_with(box().map, kBoxCells);
}

TEST(Sew, WholeRingsOfPolygonsAlongAlpha3) {
    // Rings of 8 to 24 darts: past the few a sew walks without a set.
    struct Case {
        int sides, other_sides;
    };
    for (const Case c : {Case{4, 4}, Case{5, 5}, Case{12, 12}, Case{12, 10}, Case{10, 12}}) {
        SCOPED_TRACE(std::to_string(c.sides) + " sides to " + std::to_string(c.other_sides));
        std::vector<int> one, other;
        for (int k = 0; k < c.sides; ++k) one.push_back(k);
        for (int k = 0; k < c.other_sides; ++k) other.push_back(100 + k);
        Polyhedron polygons = build_polyhedron({one, other});
        GMap& map = polygons.map;
        const Dart a = polygons.faces[0][0].start, b = polygons.faces[1][0].start;
        if (c.sides != c.other_sides) {
            const auto before = map.alphas();
            EXPECT_EQ(map.sew(Dim::Three, a, b).error(), (E::NotSewable{Dim::Three, a, b}));
            EXPECT_EQ(map.alphas(), before);
            continue;
        }
        ASSERT_TRUE(map.sew(Dim::Three, a, b));
        for (std::size_t k = 0; k < polygons.faces[0].size(); ++k) {
            EXPECT_EQ(map.alpha(Dim::Three, polygons.faces[0][k].start), polygons.faces[1][k].start);
            EXPECT_EQ(map.alpha(Dim::Three, polygons.faces[0][k].end), polygons.faces[1][k].end);
        }
        const auto n = static_cast<std::size_t>(c.sides);
        expect_valid_with(map, {n, n, 1, 2});
    }
}

TEST(Sew, Refusals) {
    struct Case {
        const char* name;
        GMap map;
        Dim dim;
        Dart first, second;
        MapEditError error;
    };
    Polyhedron square_and_triangle = build_polyhedron({{0, 1, 2, 3}, {4, 5, 6}});
    GMap linked = two_edges_and_a_dart();
    ASSERT_TRUE(linked.link(Dim::Two, Dart(0), Dart(4)));
    const Case cases[] = {
        {"first beyond", two_edges_and_a_dart(), Dim::Two, Dart(5), Dart(9), E::MissingDart{Dart(5)}},
        {"second beyond", two_edges_and_a_dart(), Dim::Two, Dart(0), Dart(9), E::MissingDart{Dart(9)}},
        {"same dart", two_edges_and_a_dart(), Dim::Two, Dart(4), Dart(4), E::NotSewable{Dim::Two, Dart(4), Dart(4)}},
        {"first not free", linked, Dim::Two, Dart(0), Dart(2), E::NotSewable{Dim::Two, Dart(0), Dart(2)}},
        {"second not free", linked, Dim::Two, Dart(2), Dart(4), E::NotSewable{Dim::Two, Dart(2), Dart(4)}},
        {"edge to a lone dart", two_edges_and_a_dart(), Dim::Two, Dart(0), Dart(4),
         E::NotSewable{Dim::Two, Dart(0), Dart(4)}},
        {"square to triangle", square_and_triangle.map, Dim::Three, Dart(0), Dart(8),
         E::NotSewable{Dim::Three, Dart(0), Dart(8)}},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = c.map.alphas();
        EXPECT_FALSE(c.map.is_sewable(c.dim, c.first, c.second));
        const auto r = c.map.sew(c.dim, c.first, c.second);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), c.error) << r.error().diagnostic_text();
        EXPECT_EQ(c.map.alphas(), before);
    }
}

// Orbits of one size but another shape: under alpha0 the partners are alpha2
// and alpha3, and an alpha2 pair does not match an alpha3 pair.
TEST(Sew, OrbitsOfOneSizeButAnotherShape) {
    auto arrays = identity_arrays(4);
    arrays[2] = {1, 0, 2, 3};
    arrays[3] = {0, 1, 3, 2};
    GMap map = map_from(arrays);
    const auto before = map.alphas();
    EXPECT_EQ(map.sew(Dim::Zero, Dart(0), Dart(2)).error(), (E::NotSewable{Dim::Zero, Dart(0), Dart(2)}));
    EXPECT_EQ(map.alphas(), before);
}

// A face sewn to itself: a reflection pairs every dart both ways and gives a
// valid map; a rotation would pair darts in a cycle, leaving a map that depends
// on the order of the writes, so it is refused before anything changes.
TEST(Sew, AFaceSewnToItself) {
    {
        GMap map = square_face().map;
        ASSERT_TRUE(map.sew(Dim::Three, Dart(0), Dart(1)));
        expect_valid_with(map, {2, 3, 1, 1});
    }
    {
        GMap map = square_face().map;
        const auto before = map.alphas();
        EXPECT_FALSE(map.is_sewable(Dim::Three, Dart(0), Dart(2)));
        EXPECT_EQ(map.sew(Dim::Three, Dart(0), Dart(2)).error(), (E::NotSewable{Dim::Three, Dart(0), Dart(2)}));
        EXPECT_EQ(map.alphas(), before);
    }
    {
        // An edge folded onto itself: alpha2 equals alpha0 on it.
        GMap map = two_edges_and_a_dart();
        ASSERT_TRUE(map.sew(Dim::Two, Dart(0), Dart(1)));
        EXPECT_EQ(map.alpha(Dim::Two, Dart(0)), Dart(1));
        expect_valid_with(map, {4, 3, 3, 3});
    }
}

// In a map under edit a dart deeper in the orbit can be linked already though
// the two named darts are free. A link to the partner the sew gives it anyway
// is no obstacle (before, it was refused); a link to any other dart is, since
// writing over it would leave that dart pointing at one that no longer points
// back.
TEST(Sew, ALinkAlreadyInsideTheOrbit) {
    struct Case {
        const char* name;
        std::vector<std::pair<Dart, Dart>> alpha2;  // links made before the sew
        Dart first, second;
        bool sewn;
        CellCounts after;
    };
    // Darts 0-1 and 2-3 are edges (alpha0); dart 4 is alone.
    const Case cases[] = {
        {"fresh darts", {}, Dart(0), Dart(2), true, {3, 2, 3, 2}},
        {"the far ends linked to each other", {{Dart(1), Dart(3)}}, Dart(0), Dart(2), true, {3, 2, 3, 2}},
        {"a far end linked elsewhere", {{Dart(1), Dart(4)}}, Dart(0), Dart(3), false, {}},
        {"the other far end linked elsewhere", {{Dart(2), Dart(4)}}, Dart(1), Dart(3), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto arrays = two_edges_and_a_dart().alphas();
        for (const auto& [a, b] : c.alpha2) {
            arrays[2][a.index()] = b;
            arrays[2][b.index()] = a;
        }
        GMap map = *GMap::from_parts(arrays, {});
        const auto before = map.alphas();
        EXPECT_EQ(map.is_sewable(Dim::Two, c.first, c.second), c.sewn);
        const auto r = map.sew(Dim::Two, c.first, c.second);
        if (!c.sewn) {
            EXPECT_EQ(r.error(), (E::NotSewable{Dim::Two, c.first, c.second}));
            EXPECT_EQ(map.alphas(), before);
            continue;
        }
        ASSERT_TRUE(r.has_value()) << r.error().diagnostic_text();
        EXPECT_EQ(map.alpha(Dim::Two, c.first), c.second);
        EXPECT_EQ(map.alpha(Dim::Two, map.alpha(Dim::Zero, c.first)), map.alpha(Dim::Zero, c.second));
        expect_valid_with(map, c.after);
    }
}

// A vertex of the square (darts 7 and 0) re-paired with an edge end: A, B, C
// are the alpha1 partners of a, b and alpha0(c).
GMap square_with_an_edge_end() {
    GMap map = square_face().map;
    const Dart x = map.add_dart(), y = map.add_dart(), z = map.add_dart();  // 8, 9, 10
    must(map.link(Dim::Zero, x, y));
    must(map.link(Dim::One, y, z));
    return map;
}

TEST(SpliceAlpha1, ReroutesTheCornersOfAVertex) {
    GMap map = square_with_an_edge_end();
    expect_valid_with(map, {6, 6, 2, 2});
    // a = 0 (A = 7), b = 2 (B = 1), c = 8 (c1 = 9, C = 10).
    ASSERT_TRUE(map.splice_alpha1(Dart(0), Dart(2), Dart(8)));
    EXPECT_EQ(map.alpha(Dim::One, Dart(7)), Dart(1));
    EXPECT_EQ(map.alpha(Dim::One, Dart(9)), Dart(0));
    EXPECT_EQ(map.alpha(Dim::One, Dart(2)), Dart(10));
    // The edge end now belongs to the square's boundary cycle.
    expect_valid_with(map, {6, 6, 1, 1});
}

TEST(SpliceAlpha1, Refusals) {
    struct Case {
        const char* name;
        Dart a, b, c;
        MapEditError error;
    };
    const Case cases[] = {
        {"a free", Dart(8), Dart(2), Dart(8), E::DartAlreadyFree{Dart(8), Dim::One}},
        {"b is A", Dart(0), Dart(7), Dart(8), E::DartAlreadyFree{Dart(7), Dim::One}},
        {"c1 free", Dart(0), Dart(2), Dart(9), E::DartAlreadyFree{Dart(8), Dim::One}},
        {"b free", Dart(0), Dart(8), Dart(2), E::DartAlreadyFree{Dart(8), Dim::One}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GMap map = square_with_an_edge_end();
        const auto r = map.splice_alpha1(c.a, c.b, c.c);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), c.error) << r.error().diagnostic_text();
    }
    GMap map = square_with_an_edge_end();
    EXPECT_THROW(map.splice_alpha1(Dart(0), Dart(2), Dart(11)), KernelFault);
    EXPECT_THROW(map.splice_alpha1(Dart(11), Dart(2), Dart(8)), KernelFault);
}

TEST(InsertCut, JoinsAHoleToTheOuterLoop) {
    Polyhedron loops = build_polyhedron({{0, 1, 2, 3}, {4, 7, 6, 5}});
    GMap& map = loops.map;
    expect_valid_with(map, {8, 8, 2, 2});
    const Dart big_p = loops.faces[0][0].end;
    const Dart big_q = loops.faces[1][0].end;
    const Dart a = map.alpha(Dim::One, big_p);
    const Dart b = map.alpha(Dim::One, big_q);

    const Dart e1 = must(map.insert_cut(loops.faces[0][0].start, loops.faces[1][0].start));
    EXPECT_EQ(map.dart_count(), 20u);
    const Dart e2(e1.index() + 1), e3(e1.index() + 2), e4(e1.index() + 3);
    EXPECT_EQ(map.alpha(Dim::Zero, e1), e2);
    EXPECT_EQ(map.alpha(Dim::Zero, e3), e4);
    EXPECT_EQ(map.alpha(Dim::One, big_p), e1);
    EXPECT_EQ(map.alpha(Dim::One, e2), b);
    EXPECT_EQ(map.alpha(Dim::One, big_q), e3);
    EXPECT_EQ(map.alpha(Dim::One, e4), a);
    EXPECT_EQ(map.alpha(Dim::Two, e1), e4);
    EXPECT_EQ(map.alpha(Dim::Two, e2), e3);
    expect_valid_with(map, kCutFaceCells);
    EXPECT_EQ(map.cell_darts(e1, Dim::Two).size(), 20u);
}

TEST(InsertCut, SplitsALoopInTwo) {
    GMap map = square_face().map;
    // From the far end of side 0 (vertex 1) to the far end of side 2 (vertex 3).
    must(map.insert_cut(Dart(0), Dart(4)));
    expect_valid_with(map, {4, 5, 2, 1});
}

TEST(InsertCut, Refusals) {
    {
        // P free under alpha1: a lone edge.
        GMap map = two_edges_and_a_dart();
        EXPECT_EQ(map.insert_cut(Dart(0), Dart(2)).error(), (E::DartAlreadyFree{Dart(1), Dim::One}));
        EXPECT_EQ(map.dart_count(), 5u);
    }
    {
        // Q is P's alpha1 partner: freed by the first unlink.
        GMap map = square_face().map;
        EXPECT_EQ(map.insert_cut(Dart(0), Dart(3)).error(), (E::DartAlreadyFree{Dart(2), Dim::One}));
    }
    GMap map = square_face().map;
    EXPECT_THROW(map.insert_cut(Dart(8), Dart(0)), KernelFault);
}

TEST(FindSingleCutTurn, OneCornerOnACut) {
    const CutFace face = cut_face();
    const GMap& map = face.map;
    const Dart e4(face.cut.index() + 3);
    const auto is_cut = [&](Dart d) { return map.cell_representative(d, Dim::One) == map.cell_representative(face.cut, Dim::One); };
    // The corner before P turns onto the cut at e1; the hole corner before Q at e3.
    const Dart before_p = face.outer[0].start;
    const Dart before_q = face.hole[0].start;
    const Dart elsewhere = face.outer[2].start;

    const auto one = find_single_cut_turn(map, std::vector{elsewhere, before_p}, is_cut);
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->first, face.cut);
    EXPECT_EQ(one->second, e4);
    EXPECT_FALSE(find_single_cut_turn(map, std::vector{before_p, before_q}, is_cut).has_value());
    EXPECT_FALSE(find_single_cut_turn(map, std::vector{elsewhere}, is_cut).has_value());
    EXPECT_FALSE(find_single_cut_turn(map, std::vector<Dart>{}, is_cut).has_value());
    EXPECT_THROW(find_single_cut_turn(map, std::vector{Dart(99)}, is_cut), KernelFault);
}

}  // namespace
}  // namespace tolm
