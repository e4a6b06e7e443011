#include <gtest/gtest.h>

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tolm/base/fault.h"
#include "tolm/topology/gmap.h"
#include "topology/fixtures.h"

namespace tolm {
namespace {

using namespace tolm::testing;

constexpr Dim kFaceInvolutions[] = {Dim::Zero, Dim::One, Dim::Three};

TEST(Orbit, CellInvolutionsLeaveOutTheCellsOwn) {
    using A = std::array<Dim, 3>;
    EXPECT_EQ(GMap::cell_involutions(Dim::Zero), (A{Dim::One, Dim::Two, Dim::Three}));
    EXPECT_EQ(GMap::cell_involutions(Dim::One), (A{Dim::Zero, Dim::Two, Dim::Three}));
    EXPECT_EQ(GMap::cell_involutions(Dim::Two), (A{Dim::Zero, Dim::One, Dim::Three}));
    EXPECT_EQ(GMap::cell_involutions(Dim::Three), (A{Dim::Zero, Dim::One, Dim::Two}));
}

TEST(Orbit, BreadthFirstFromBothSidesOfASquare) {
    const Polyhedron square = square_face();
    // 0, its alpha0 and alpha1 partners, then level by level from each side.
    EXPECT_EQ(square.map.orbit(Dart(0), kFaceInvolutions).collect_darts(), darts({0, 1, 7, 2, 6, 3, 5, 4}));
    const Dim reversed[] = {Dim::One, Dim::Zero};
    EXPECT_EQ(square.map.orbit(Dart(0), reversed).collect_darts(), darts({0, 7, 1, 6, 2, 5, 3, 4}));
}

TEST(Orbit, ListsOfInvolutions) {
    const Polyhedron square = square_face();
    const GMap& map = square.map;
    struct Case {
        std::vector<Dim> involutions;
        std::vector<Dart> darts;
    };
    const Case cases[] = {
        {{}, darts({3})},
        {{Dim::Two, Dim::Three}, darts({3})},  // free under both
        {{Dim::Zero}, darts({3, 2})},
        {{Dim::Zero, Dim::Zero}, darts({3, 2})},
        {{Dim::One, Dim::One, Dim::Zero, Dim::One}, map.orbit(Dart(3), std::vector{Dim::One, Dim::Zero}).collect_darts()},
    };
    for (const auto& c : cases) EXPECT_EQ(map.orbit(Dart(3), c.involutions).collect_darts(), c.darts);

    GMap isolated = map_from(identity_arrays(3));
    for (Dim d : kAllDims) EXPECT_EQ(isolated.cell_darts(Dart(1), d), darts({1}));
}

TEST(Orbit, StartAndInvolutionsAreChecked) {
    const Polyhedron square = square_face();
    EXPECT_THROW(square.map.orbit(Dart(8), kFaceInvolutions), KernelFault);
    const Dim bad[] = {Dim::Zero, static_cast<Dim>(7)};
    try {
        square.map.orbit(Dart(0), bad);
        FAIL() << "involution 7 accepted";
    } catch (const KernelFault& f) {
        EXPECT_EQ(f.message(), "Dim::from_index: invalid index 7");
    }
}

// Many walks over one reusable buffer give the same darts as walks with their
// own small sets, on orbits both below and beyond the inline size.
TEST(Orbit, ReusableMarksKeepTheOrder) {
    const Polyhedron grid = grid_sheet(4, 5);
    const GMap& map = grid.map;
    DartMarks marks;
    for (Dim d : kAllDims) {
        const auto involutions = GMap::cell_involutions(d);
        for (std::uint64_t k = 0; k < map.dart_count(); k += 7) {
            EXPECT_EQ(map.orbit(Dart(k), involutions, marks).collect_darts(),
                      map.orbit(Dart(k), involutions).collect_darts());
        }
    }
    EXPECT_EQ(map.cell_darts(Dart(0), Dim::Three).size(), map.dart_count());
}

TEST(Cells, CountsOfTheFixtures) {
    struct Case {
        const char* name;
        GMap map;
        CellCounts cells;
    };
    const Case cases[] = {
        {"square", square_face().map, kSquareCells},
        {"box", box().map, kBoxCells},
        {"grid", grid_sheet(3, 4).map, grid_cells(3, 4)},
        {"cut face", cut_face().map, kCutFaceCells},
        {"sphere", sphere_scaffold(), kSphereCells},
        // An isolated dart is a cell of every dimension on its own.
        {"isolated", map_from(identity_arrays(3)), {3, 3, 3, 3}},
        {"empty", GMap(), {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_valid_with(c.map, c.cells);
    }
}

TEST(Cells, RepresentativeIsTheSmallestDartFromEveryDart) {
    const GMap map = box().map;
    for (Dim d : kAllDims) {
        const std::vector<Dart> representatives = map.cells(d);
        EXPECT_TRUE(std::is_sorted(representatives.begin(), representatives.end()));
        for (std::uint64_t k = 0; k < map.dart_count(); ++k) {
            const std::vector<Dart> cell = map.cell_darts(Dart(k), d);
            const Dart smallest = *std::min_element(cell.begin(), cell.end());
            EXPECT_EQ(map.cell_representative(Dart(k), d), smallest);
            EXPECT_TRUE(std::binary_search(representatives.begin(), representatives.end(), smallest));
        }
    }
}

// Two copies of a square's darts sewn dart to dart by alpha3: no cell of it is
// free under its third involution.
GMap square_sewn_to_its_copy() {
    const GMap square = square_face().map;
    const std::uint64_t n = square.dart_count();
    std::vector<std::vector<std::uint64_t>> arrays(4);
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::uint64_t copy = 0; copy < 2; ++copy) {
            for (std::uint64_t k = 0; k < n; ++k) {
                arrays[i].push_back(square.alpha(dim_from_index(i), Dart(k)).index() + copy * n);
            }
        }
    }
    for (std::uint64_t k = 0; k < 2 * n; ++k) arrays[3].push_back(k < n ? k + n : k - n);
    return map_from(arrays);
}

// Maps whose cells come in every shape the walks meet: faces and volumes,
// bordered sheets, cells whose third involution is sewn, and cells of more
// darts than a small walk holds (a sphere's and a box's volume).
std::vector<std::pair<std::string, GMap>> cell_cases() {
    return {
        {"box", box().map},
        {"grid", grid_sheet(3, 4).map},
        {"long grid", grid_sheet(1, 20).map},
        {"cut face", cut_face().map},
        {"sphere", sphere_scaffold()},
        {"square sewn to its copy", square_sewn_to_its_copy()},
        {"isolated", map_from(identity_arrays(3))},
    };
}

// The representative from every dart against the smallest dart of the walked
// cell: cycles and open paths of two involutions with the third free (closed
// and bordered sheets), cells whose third involution is sewn, and cells of
// more darts than a small walk holds (a sphere's and a box's volume).
TEST(Cells, RepresentativeOfEveryKindOfCellIsItsSmallestDart) {
    for (const auto& [name, map] : cell_cases()) {
        SCOPED_TRACE(name);
        for (Dim d : kAllDims) {
            for (std::uint64_t k = 0; k < map.dart_count(); ++k) {
                const std::vector<Dart> cell = map.cell_darts(Dart(k), d);
                EXPECT_EQ(map.cell_representative(Dart(k), d), *std::min_element(cell.begin(), cell.end()));
            }
        }
    }
}

TEST(IncidentCells, VerticesOfASquareByTheirFirstDart) {
    const GMap map = square_face().map;
    for (std::uint64_t k = 0; k < map.dart_count(); ++k) {
        const std::vector<Dart> walk = map.orbit(Dart(k), kFaceInvolutions).collect_darts();
        const std::vector<Dart> firsts = map.incident_cells(Dart(k), Dim::Two, Dim::Zero);
        ASSERT_EQ(firsts.size(), 4u);
        // Each yielded dart is the earliest dart of the face walk on its vertex.
        std::vector<Dart> expected;
        std::vector<Dart> seen_vertices;
        for (Dart d : walk) {
            const Dart v = map.cell_representative(d, Dim::Zero);
            if (std::find(seen_vertices.begin(), seen_vertices.end(), v) != seen_vertices.end()) continue;
            seen_vertices.push_back(v);
            expected.push_back(d);
        }
        EXPECT_EQ(firsts, expected);
    }
}

// Small containers are walked in a fixed array and larger ones marked cell by
// cell: both must yield, in the container's walk order, the first dart met of
// each target cell. The cases hold containers on both sides of the switch (a
// box's and a sphere's volume, a long grid's sheet).
TEST(IncidentCells, FirstDartOfEachTargetCellInWalkOrder) {
    for (const auto& [name, map] : cell_cases()) {
        SCOPED_TRACE(name);
        for (Dim container : kAllDims) {
            for (Dim target : kAllDims) {
                if (container == target) continue;
                for (std::uint64_t k = 0; k < map.dart_count(); ++k) {
                    std::vector<Dart> expected;
                    std::vector<Dart> met;
                    for (Dart d : map.orbit(Dart(k), GMap::cell_involutions(container)).collect_darts()) {
                        const Dart cell = map.cell_representative(d, target);
                        if (std::find(met.begin(), met.end(), cell) != met.end()) continue;
                        met.push_back(cell);
                        expected.push_back(d);
                    }
                    ASSERT_EQ(map.incident_cells(Dart(k), container, target), expected)
                        << "dart " << k << ", container " << index_of(container) << ", target " << index_of(target);
                }
            }
        }
    }
}

TEST(IncidentCells, AnEdgeBetweenTwoFaces) {
    const Polyhedron b = box();
    const Dart d = b.faces[2][0].start;  // edge 0-1, shared with the bottom face
    const std::vector<Dart> faces = b.map.incident_cells(d, Dim::One, Dim::Two);
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_EQ(faces[0], d);
    EXPECT_EQ(faces[1], b.map.alpha(Dim::Two, d));
    EXPECT_NE(b.map.cell_representative(faces[0], Dim::Two), b.map.cell_representative(faces[1], Dim::Two));
    // The whole box: 8 vertices met from the volume.
    EXPECT_EQ(b.map.incident_cells(d, Dim::Three, Dim::Zero).size(), 8u);
    EXPECT_EQ(b.map.incident_cells(d, Dim::Zero, Dim::Two).size(), 3u);
}

TEST(IncidentCells, EqualDimensionsAreAFault) {
    const GMap map = square_face().map;
    try {
        map.incident_cells(Dart(0), Dim::Two, Dim::Two);
        FAIL() << "equal dimensions accepted";
    } catch (const KernelFault& f) {
        EXPECT_EQ(f.message(), "incident_cells requires container_dim != target_dim");
    }
}

TEST(AdjacentCells, AcrossTheCellsOwnInvolution) {
    const Polyhedron b = box();
    // The bottom face 0-3-2-1 meets the four side faces across alpha2, first
    // reached along its own walk.
    const Dart bottom = b.faces[0][0].start;
    std::vector<Dart> expected;
    for (Dart d : b.map.cell_darts(bottom, Dim::Two)) {
        const Dart f = b.map.cell_representative(b.map.alpha(Dim::Two, d), Dim::Two);
        if (std::find(expected.begin(), expected.end(), f) == expected.end()) expected.push_back(f);
    }
    EXPECT_EQ(expected.size(), 4u);
    EXPECT_EQ(b.map.adjacent_cells(bottom, Dim::Two), expected);

    // A lone square is free at 2, so it is its own neighbour.
    const GMap square = square_face().map;
    EXPECT_EQ(square.adjacent_cells(Dart(5), Dim::Two), darts({0}));
    // Around the square, each vertex reaches its two neighbours across alpha0.
    EXPECT_EQ(square.adjacent_cells(Dart(0), Dim::Zero), darts({1, 5}));
}

TEST(RelativeOrientation, DirectionWithinACell) {
    const Polyhedron b = box();
    const GMap& map = b.map;
    const Dart d = b.faces[2][0].start;
    const Dart other_edge = b.faces[2][1].start;
    struct Case {
        Dart to;
        Dim dim;
        std::optional<bool> reversed;
    };
    const Case cases[] = {
        {d, Dim::One, false},
        {map.alpha(Dim::Zero, d), Dim::One, true},
        {map.alpha(Dim::Two, d), Dim::One, false},
        {map.alpha(Dim::Zero, map.alpha(Dim::Two, d)), Dim::One, true},
        {other_edge, Dim::One, std::nullopt},
        {map.alpha(Dim::One, d), Dim::Two, true},
        {map.alpha1_of_alpha0(d), Dim::Two, false},
        {other_edge, Dim::Two, false},
        {map.alpha(Dim::Two, d), Dim::Two, std::nullopt},
        // Across a sewn edge the volume keeps a consistent orientation.
        {map.alpha(Dim::Two, d), Dim::Three, true},
        {map.alpha(Dim::Zero, map.alpha(Dim::Two, d)), Dim::Three, false},
        {map.alpha(Dim::One, d), Dim::Zero, false},
        {map.alpha(Dim::Two, map.alpha(Dim::One, d)), Dim::Zero, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to.describe() + " in dimension " + std::string(describe(c.dim)));
        EXPECT_EQ(map.relative_orientation(d, c.to, c.dim), c.reversed);
    }
    EXPECT_THROW(map.relative_orientation(Dart(48), d, Dim::One), KernelFault);
}

// Numbering each cell once gives what one walk per dart gives: the cells of a
// small sheet, and those of a sheet whose faces and volume hold more darts
// than a walk keeps at hand.
TEST(CellRepresentatives, AgreeWithAWalkFromEveryDart) {
    for (const auto& [rows, columns] : {std::pair{3, 4}, std::pair{12, 12}}) {
        const Polyhedron sheet = grid_sheet(rows, columns);
        const GMap& map = sheet.map;
        for (Dim d : kAllDims) {
            SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(columns) + " sheet, dimension " +
                         std::string(describe(d)));
            CellRepresentatives cells(map, d);
            // Every dart asked twice, from the last down, so that most questions
            // land in a cell numbered already.
            for (int pass = 0; pass < 2; ++pass) {
                for (std::uint64_t k = map.dart_count(); k-- > 0;) {
                    EXPECT_EQ(cells.of(Dart(k)), map.cell_representative(Dart(k), d));
                    EXPECT_EQ(cells.size_of(cells.number_of(Dart(k))), map.cell_darts(Dart(k), d).size());
                }
            }
        }
    }
    // A volume of many darts: its walk outgrows every block but the last.
    const Polyhedron large = grid_sheet(40, 40);
    CellRepresentatives volume(large.map, Dim::Three);
    for (std::uint64_t k = large.map.dart_count(); k-- > 0;) EXPECT_EQ(volume.of(Dart(k)), Dart(0));
    EXPECT_EQ(volume.cell_count(), 1u);
    EXPECT_EQ(volume.size_of(0), large.map.dart_count());
    const Polyhedron sheet = grid_sheet(3, 4);
    const GMap& map = sheet.map;
    CellRepresentatives cells(map, Dim::Zero);
    EXPECT_THROW(cells.of(Dart(map.dart_count())), KernelFault);
}

// A set that grows past a good part of the map turns into bits and must go on
// answering as before.
TEST(DartSet, LargeSetsAnswerTheSameAfterTurningIntoBits) {
    const std::size_t n = 40000;
    DartSet set(n);
    for (std::uint64_t k = 0; k < n; k += 2) EXPECT_TRUE(set.insert(Dart(k)));
    for (std::uint64_t k = 0; k < n; ++k) {
        EXPECT_EQ(set.contains(Dart(k)), k % 2 == 0);
        EXPECT_EQ(set.insert(Dart(k)), k % 2 == 1);
    }
    EXPECT_FALSE(set.contains(Dart(n)));

    // A walk over a whole large sheet meets every dart once.
    const Polyhedron sheet = grid_sheet(40, 40);
    const std::vector<Dart> volume = sheet.map.cell_darts(Dart(5), Dim::Three);
    EXPECT_EQ(volume.size(), sheet.map.dart_count());
    EXPECT_EQ(volume.front(), Dart(5));
    EXPECT_EQ(absl::flat_hash_set<Dart>(volume.begin(), volume.end()).size(), volume.size());
}

}  // namespace
}  // namespace tolm
