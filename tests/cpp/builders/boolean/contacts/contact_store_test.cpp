/*
 * Checks, without a model or geometry, how entity_at resolves a slot of a contact kind and how
 * PairContacts::absorb files what an intersection found under the keys that kind names. The keys
 * are plain index and version pairs, so the expectations rest on the bookkeeping alone. In the
 * filing test one store takes report after report, so a later expectation that reads back()
 * depends on the order of the calls before it. Reports that do not fit their kind are expected to
 * raise a fault, whose text fault_text returns for comparison.
 */
#include <gtest/gtest.h>

#include "builders/boolean/contact_fixtures.h"
#include "builders/imprint/imprint_fixtures.h"
#include "tolm/builders/boolean/contacts/contacts.h"

namespace tolm::testing {
namespace {

// A key is built from index and version and printed as index, v, version, so kH reads
// FaceKey(5v3).
const VertexKey kV(1, 1), kW(2, 1);
const EdgeKey kE(3, 1), kG(4, 1);
const FaceKey kF(2, 1), kH(5, 3);

// Edge and Face slots choose by entity type, First and Second by position. The side returned is in
// either case the entity's position in the kind: slot Edge gives side First on EdgeFace but Second
// on FaceEdge.
TEST(ContactKind, DescribesItselfAndResolvesSlots) {
    EXPECT_EQ(ContactKind(ContactKind::EdgeFace{EdgeKey(3, 1), FaceKey(2, 1)}).describe(),
              "EdgeFace(EdgeKey(3v1), FaceKey(2v1))");
    struct Case {
        ContactKind kind;
        ContactSlot slot;
        ContactEntity entity;
        ContactSide side;
    } cases[] = {
        {ContactKind::EdgeFace{kE, kF}, ContactSlot::Edge, ContactEntity(kE), ContactSide::First},
        {ContactKind::EdgeFace{kE, kF}, ContactSlot::Face, ContactEntity(kF), ContactSide::Second},
        {ContactKind::FaceEdge{kF, kE}, ContactSlot::Edge, ContactEntity(kE), ContactSide::Second},
        {ContactKind::VertexVertex{kV, kW}, ContactSlot::First, ContactEntity(kV), ContactSide::First},
        {ContactKind::FaceFace{kF, kH}, ContactSlot::Second, ContactEntity(kH), ContactSide::Second},
    };
    for (const Case& c : cases) {
        const auto [entity, side] = entity_at(c.kind, c.slot);
        EXPECT_EQ(entity, c.entity) << c.kind.describe();
        EXPECT_EQ(side, c.side) << c.kind.describe();
    }
    // A slot that names a type needs exactly one entity of that type. Two matches are ambiguous
    // and none is an error, each with its own text.
    EXPECT_EQ(fault_text([] { entity_at(ContactKind::EdgeEdge{kE, kG}, ContactSlot::Edge); }),
              "EdgeEdge(EdgeKey(3v1), EdgeKey(4v1)) has two edges; address one of them by slot");
    EXPECT_EQ(fault_text([] { entity_at(ContactKind::VertexVertex{kV, kW}, ContactSlot::Face); }),
              "VertexVertex(VertexKey(1v1), VertexKey(2v1)) has no face");
    EXPECT_EQ(fault_text([] { entity_at(ContactKind::FaceFace{kF, kH}, ContactSlot::Face); }),
              "FaceFace(FaceKey(2v1), FaceKey(5v3)) has two faces; address one of them by slot");
    EXPECT_EQ(debug_name(ContactSlot::Second), std::string("Second"));
}

TEST(PairContacts, FilesEachReportUnderItsEntity) {
    PairContacts store;
    // An empty list must not leave an entry for kE behind, or edge_points would no longer be
    // empty.
    store.absorb(ContactKind::VertexEdge{kV, kE}, {});
    EXPECT_TRUE(store.records.empty());
    EXPECT_TRUE(store.edge_points.empty());

    // Second and Edge both resolve to kE here, so the two edge points land in one list in the
    // order given. Only the Point becomes a record, and it names both entities.
    store.absorb(ContactKind::VertexEdge{kV, kE},
                 {FoundContact::EdgePoint{{1, 0, 0}, ContactSlot::Second},
                  FoundContact::EdgePoint{{2, 0, 0}, ContactSlot::Edge}, FoundContact::Point{{1, 0, 0}, 0}});
    EXPECT_EQ(store.edge_points.at(kE), (std::vector<Point>{{1, 0, 0}, {2, 0, 0}}));
    ASSERT_EQ(store.records.size(), 1u);
    EXPECT_EQ(store.records[0], RecordedContact(RecordedContact::Point{{1, 0, 0}, ContactEntity(kV),
                                                                        ContactEntity(kE), 0}));

    store.absorb(ContactKind::EdgeEdge{kE, kG}, {FoundContact::EdgeOverlap{0.1, 0.2, 0.3, 0.4}});
    EXPECT_EQ(store.records.back(), RecordedContact(RecordedContact::EdgeOverlap{kE, kG, 0.1, 0.2, 0.3, 0.4}));

    const TrimmedCurve span{Line{Axis{{0, 0, 0}, {1, 0, 0}}, 1.0}, {0.0, 0.5}};
    store.absorb(ContactKind::FaceEdge{kF, kG}, {FoundContact::EdgeSpan{span, ContactSlot::Edge}});
    // kG stands second in FaceEdge, so the span is stored with side Second although its slot was
    // given as Edge.
    EXPECT_EQ(store.records.back(), RecordedContact(RecordedContact::EdgeSpan{span, kG, ContactSide::Second}));

    const Imprint imprint = plane_segment({0, 0}, {1, 0});
    store.absorb(ContactKind::FaceFace{kF, kH}, {FoundContact::FaceCurve{imprint, 0, ContactSlot::First},
                                                 FoundContact::FaceCurve{imprint, 3, ContactSlot::Second},
                                                 FoundContact::Region{}});
    // The slot picks the map as well as the key: First files under kF in face_curves[0], Second
    // under kH in face_curves[1].
    EXPECT_EQ(store.face_curves[0].at(kF).size(), 1u);
    EXPECT_EQ(store.face_curves[1].at(kH).size(), 1u);
    EXPECT_EQ(store.records.back(), RecordedContact(RecordedContact::Region{kF, kH}));
    // Only Point records count here. The edge point at (2, 0, 0) is absent although edge_points
    // holds it.
    EXPECT_EQ(store.point_contacts(), (std::vector<Point>{{1, 0, 0}}));
}

TEST(PairContacts, AReportThatDoesNotFitItsKindIsABrokenInvariant) {
    PairContacts store;
    EXPECT_EQ(fault_text([&] {
                  store.absorb(ContactKind::VertexEdge{kV, kE}, {FoundContact::EdgePoint{{}, ContactSlot::First}});
              }),
              "First of VertexEdge(VertexKey(1v1), EdgeKey(3v1)) is Vertex(VertexKey(1v1)), not an edge");
    EXPECT_EQ(fault_text([&] { store.absorb(ContactKind::EdgeFace{kE, kF}, {FoundContact::Region{}}); }),
              "a region contact needs two faces, got Edge(EdgeKey(3v1)) and Face(FaceKey(2v1))");
    EXPECT_EQ(fault_text([&] {
                  // An overlap carries no slot and needs an edge on both sides. The first entity
                  // passes, so the fault names Second.
                  store.absorb(ContactKind::EdgeFace{kE, kF}, {FoundContact::EdgeOverlap{0, 1, 0, 1}});
              }),
              "Second of EdgeFace(EdgeKey(3v1), FaceKey(2v1)) is Face(FaceKey(2v1)), not an edge");
    EXPECT_EQ(fault_text([&] {
                  store.absorb(ContactKind::EdgeFace{kE, kF},
                               {FoundContact::FaceCurve{plane_segment({0, 0}, {1, 0}), 0, ContactSlot::First}});
              }),
              "First of EdgeFace(EdgeKey(3v1), FaceKey(2v1)) is Edge(EdgeKey(3v1)), not a face");
}

TEST(BooleanError, Texts) {
    EXPECT_EQ(BooleanError(BooleanError::MissingTrimCurve{FaceKey(2, 1), EdgeKey(3, 1)}).to_string(),
              "face FaceKey(2v1) has no trim curve for edge EdgeKey(3v1)");
    // The text stays general and does not include the intersection error it wraps.
    EXPECT_EQ(BooleanError(BooleanError::IntersectionFailed{IntersectionError::InvalidOptions{}}).to_string(),
              "Boolean intersection computation failed");
}

}  // namespace
}  // namespace tolm::testing
