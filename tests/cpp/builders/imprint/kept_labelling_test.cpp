// The labelling patched after an edit that only adds darts, against a build
// over the grown map, and the patches it refuses.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "builders/imprint/imprint_fixtures.h"
#include "topology/fixtures.h"
#include "tolm/model/boundary.h"
#include "tolm/model/embedding.h"

namespace tolm {
namespace {

const CellOwner kVertex1(VertexKey(1, 1)), kVertex2(VertexKey(2, 1));
const CellOwner kEdge1(EdgeKey(1, 1)), kEdge2(EdgeKey(2, 1));
const CellOwner kFace1(FaceKey(1, 1)), kFace2(FaceKey(2, 1));

// The square face (darts 0 to 7, vertex 0 where 7 and 0 meet) with a
// dangling edge into it from vertex 0: darts 8 and 9 on one side, 10 and 11
// on the other, 9 and 10 turning at its free end. Vertex 0 and the face grow,
// the edge and its free end are new cells.
GMap square_with_dangling_edge() {
    GMap map = testing::square_face().map;
    std::vector<Dart> d;
    for (int k = 0; k < 4; ++k) d.push_back(map.add_dart());
    EXPECT_TRUE(map.unlink(Dim::One, Dart(7)).has_value());
    EXPECT_TRUE(map.link(Dim::Zero, d[0], d[1]).has_value());
    EXPECT_TRUE(map.link(Dim::Zero, d[2], d[3]).has_value());
    EXPECT_TRUE(map.link(Dim::One, d[1], d[2]).has_value());
    EXPECT_TRUE(map.link(Dim::One, Dart(7), d[0]).has_value());
    EXPECT_TRUE(map.link(Dim::One, d[3], Dart(0)).has_value());
    // Its two sides face each other, as a cut's do: one 1-cell.
    EXPECT_TRUE(map.link(Dim::Two, d[0], d[3]).has_value());
    EXPECT_TRUE(map.link(Dim::Two, d[1], d[2]).has_value());
    return map;
}

TEST(KeptLabelling, PatchedAsABuildLabelsTheGrownMap) {
    const GMap before = testing::square_face().map;
    const std::vector<SeededOwner> old_seeds = {{Dart(0), kVertex1}, {Dart(0), kEdge1}, {Dart(0), kFace1}};
    const GMap grown = square_with_dangling_edge();
    struct Case {
        const char* name;
        std::vector<SeededOwner> new_seeds;
        std::vector<EmbeddingEntry> entries;  // added with the new darts
    };
    const Case cases[] = {
        {"the new edge and its end registered", {{Dart(8), kEdge2}, {Dart(9), kVertex2}}, {}},
        {"the edge owned by the face as a cut", {{Dart(9), kVertex2}}, {{Dart(10), kFace1, Dim::One}}},
        {"the free end owned by the edge", {{Dart(8), kEdge2}}, {{Dart(10), kEdge2, Dim::Zero}}},
        {"nothing registered on the new darts", {}, {}},
        {"the face's seed on a new dart", {{Dart(11), kFace1}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Embedding embedding;
        auto labelling = Labelling::build(before, old_seeds, embedding);
        ASSERT_TRUE(labelling.has_value());
        for (const EmbeddingEntry& e : c.entries) embedding.insert(e.dim, e.dart, e.owner);
        ASSERT_TRUE(labelling->patch_grown(grown, before.dart_count(), c.new_seeds, embedding));
        std::vector<SeededOwner> seeds = old_seeds;
        seeds.insert(seeds.end(), c.new_seeds.begin(), c.new_seeds.end());
        const auto built = Labelling::build(grown, seeds, embedding);
        ASSERT_TRUE(built.has_value()) << built.error().diagnostic_text();
        for (Dim d : kAllDims) {
            EXPECT_EQ(labelling->labelled_count(d), built->labelled_count(d));
            for (std::size_t i = 0; i < grown.dart_count(); ++i) {
                EXPECT_EQ(labelling->owner_of(d, Dart(i)), built->owner_of(d, Dart(i)))
                    << "dimension " << index_of(d) << ", " << Dart(i).describe();
            }
        }
    }
}

// What the patch cannot stand for: the caller drops the labelling and the
// next reader builds it, which settles a claim or reports a conflict.
TEST(KeptLabelling, RefusesWhatABuildMustDecide) {
    const GMap before = testing::square_face().map;
    const GMap grown = square_with_dangling_edge();
    struct Case {
        const char* name;
        std::vector<SeededOwner> old_seeds;
        std::vector<SeededOwner> new_seeds;
        std::vector<EmbeddingEntry> entries;
        std::size_t darts_before;
    };
    const Case cases[] = {
        {"two records claim the new edge", {{Dart(0), kFace1}}, {{Dart(8), kEdge1}, {Dart(10), kEdge2}}, {}, 8},
        {"a record claims an old cell another owns", {{Dart(0), kFace1}}, {{Dart(3), kFace2}}, {}, 8},
        {"a new record lands in the grown face of another", {{Dart(0), kFace1}}, {{Dart(11), kFace2}}, {}, 8},
        {"a face's seed lands in an unowned grown cell", {}, {{Dart(8), kFace1}}, {}, 8},
        {"an entry claims the grown vertex for a face", {{Dart(0), kVertex1}}, {}, {{Dart(8), kFace1, Dim::Zero}}, 8},
        {"an entry of a vertex on the new edge", {}, {}, {{Dart(8), kVertex1, Dim::One}}, 8},
        {"a seed beyond the map", {}, {{Dart(12), kVertex2}}, {}, 8},
        {"more darts before than after", {}, {}, {}, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Embedding embedding;
        auto labelling = Labelling::build(before, c.old_seeds, embedding);
        ASSERT_TRUE(labelling.has_value());
        for (const EmbeddingEntry& e : c.entries) embedding.insert(e.dim, e.dart, e.owner);
        EXPECT_FALSE(labelling->patch_grown(grown, c.darts_before, c.new_seeds, embedding));
    }
}

// The holes' cuts all leave one corner of the square: the cut test that
// reads an edge's four darts, on a model without a labelling, answers for
// every dart as the one that reads the labelling does; and the walks across
// those cuts find the same darts either way.
TEST(KeptLabelling, CutTestsWithoutTheLabellingAnswerAsWithIt) {
    testing::ImprintFixture f = testing::square_fixture(8);
    f.model.begin_transaction();
    for (const Point2 center : {Point2{2, 2}, Point2{6, 2}, Point2{2, 6}, Point2{6, 6}}) {
        const std::vector<Imprint> imprints = {testing::plane_circle(center, 1)};
        ASSERT_TRUE(imprint_face(f.model, f.face, imprints).has_value());
    }
    ASSERT_TRUE(f.model.commit().has_value());
    const Model bare = f.model.snapshot();
    ASSERT_FALSE(bare.labelling_is_built());
    ASSERT_NE(f.model.try_labelling(), nullptr);
    const GMap& map = f.model.topology();
    std::size_t cuts = 0;
    for (std::size_t i = 0; i < map.dart_count(); ++i) {
        const Dart d(i);
        SCOPED_TRACE(d.describe());
        ASSERT_EQ(bare.edge_is_cut(d), f.model.edge_is_cut(d));
        cuts += f.model.edge_is_cut(d) ? 1 : 0;
        ASSERT_EQ(next_boundary_dart(bare, d), next_boundary_dart(f.model, d));
    }
    // Four darts for each hole's cut.
    EXPECT_EQ(cuts, 16u);
    EXPECT_FALSE(bare.labelling_is_built());
}

}  // namespace
}  // namespace tolm
