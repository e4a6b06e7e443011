#include "tolm/exchange/step/export/bridges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "builders/imprint/imprint_fixtures.h"
#include "tolm/exchange/step/export/rings.h"
#include "tolm/model/model.h"

namespace tolm {
namespace {

// A plate with a hole joined to its rim by a chord (or a chain of chords)
// that leaves the plate one face: its one loop runs the chord out and back.
// Written as that loop, the bound ran over itself and the peer kernel read
// the solid back invalid; the rim and the hole are written as two rings, and
// the chord in neither.
struct BridgeCase {
    const char* name;
    std::vector<std::pair<Point2, Point2>> chords;  // in units of the plate's quarter side
};

TEST(StepRingBridges, AChordFromTheRimToAHoleIsNotWritten) {
    const BridgeCase cases[] = {
        {"one chord", {{{2, 0}, {2, 1}}}},
        {"one chord, from the hole", {{{2, 1}, {2, 0}}}},
        {"a chain of two", {{{2, 0}, {2, 0.5}}, {{2, 1}, {2, 0.5}}}},
        {"a slanted chord", {{{0.5, 0}, {1.5, 1}}}},
    };
    for (const BridgeCase& c : cases) {
        for (const double s : {1e-3, 1.0, 1e4}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(s));
            testing::ImprintFixture f = testing::plate_fixture(s);
            std::vector<Imprint> imprints;
            for (const auto& [a, b] : c.chords)
                imprints.push_back(testing::plane_segment({a.x * s, a.y * s}, {b.x * s, b.y * s}));
            f.model.begin_transaction();
            auto placed = imprint_face(f.model, f.face, imprints);
            ASSERT_TRUE(placed.has_value()) << placed.error().diagnostic_text();
            testing::must_commit(f.model);
            ASSERT_EQ(testing::live_faces(f.model), 1u);

            const Face face = Face::from_key(f.model, f.face);
            auto rings = face_rings(face);
            ASSERT_TRUE(rings.has_value());
            ASSERT_EQ(rings->size(), 2u);
            EXPECT_TRUE((*rings)[0].outer);
            EXPECT_FALSE((*rings)[1].outer);
            // The rim (four sides, one split where the chord leaves it) and
            // the hole (likewise), each edge once.
            const GMap& map = f.model.topology();
            std::vector<EdgeKey> written;
            for (const Ring& ring : *rings) {
                EXPECT_EQ(ring.stretches.size(), 5u);
                for (const Stretch& stretch : ring.stretches) {
                    ASSERT_NE(stretch.edge_use(), nullptr);
                    const auto edge = f.model.edge_key_of_cell(map.cell_representative(stretch.edge_use()->dart, Dim::One));
                    ASSERT_TRUE(edge.has_value());
                    EXPECT_EQ(std::count(written.begin(), written.end(), *edge), 0);
                    written.push_back(*edge);
                }
            }
            EXPECT_EQ(written.size() + c.chords.size(), f.model.edges().size());
        }
    }
}

}  // namespace
}  // namespace tolm
