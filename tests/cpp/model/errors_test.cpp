/*
 * Pins down the text and numbering of the errors raised by model edits and queries. Table rows
 * pair an error value with its expected tag, its message for people and its structured diagnostic
 * form. Further tests check how the two forms treat a nested error, how a refusal from the map
 * editor converts into an EditError, and how a failure object shares its error between copies. The
 * strings are compared exactly, so a change of wording, field order or punctuation fails here.
 */
#include "tolm/model/errors.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

using E = EditError;

// A policy that contributes nothing but a fixed name, which lets the Policy row show where a
// policy's own text appears: in the diagnostic form as Policy(NoBridges), and nowhere in the
// message.
class NamedPolicy : public EditPolicy {
public:
    std::string diagnostic_text() const override { return "NoBridges"; }
};

// The tag is written out in each row instead of being derived from the row's position, so
// renumbering the variants is noticed, and one variant may fill several rows.
struct EditErrorCase {
    EditError error;
    std::uint8_t tag;
    const char* message;
    const char* diagnostic;
};

// Wrapped as EntityKey, a key prints with its kind around it, as in Edge(EdgeKey(1v1)). Variants
// that take a bare FaceKey or SolidKey print just FaceKey(2v1), as the two missing-registration
// rows show.
const EntityKey kEdge1(EdgeKey(1, 1)), kEdge2(EdgeKey(2, 1)), kEdge3(EdgeKey(3, 1));

TEST(EditError, EveryVariantHasItsMessageAndDiagnosticForm) {
    // Tags run from 0 to 19, with 6 given twice: once with two candidates and once with none,
    // which must print as an empty pair of brackets. Rows 15, 16, 17 and 19 carry a nested error
    // or policy; their message is a fixed sentence, and the nested text appears in the diagnostic
    // form alone.
    const EditErrorCase cases[] = {
        {E::ReferencedDartDeletion{Dart(4)}, 0, "cannot delete dart Dart(4) while it is a registered sheet or solid root",
         "ReferencedDartDeletion { dart: Dart(4) }"},
        {E::MissingLineageAttribute{EntityKey(FaceKey(2, 1))}, 1,
         "model edit lineage references missing attribute Face(FaceKey(2v1))",
         "MissingLineageAttribute { key: Face(FaceKey(2v1)) }"},
        {E::UnexplainedRemoval{EntityKey(VertexKey(1, 3))}, 2,
         "Vertex(VertexKey(1v3)) was removed without a merge or consumption declaring it",
         "UnexplainedRemoval { key: Vertex(VertexKey(1v3)) }"},
        {E::RepeatedMerge{kEdge3}, 3, "model edit lineage consumes Edge(EdgeKey(3v1)) more than once",
         "RepeatedMerge { removed: Edge(EdgeKey(3v1)) }"},
        // The message names the key once although both fields hold it.
        {E::InvalidMerge{kEdge3, kEdge3}, 4, "model edit lineage cannot merge Edge(EdgeKey(3v1)) into itself",
         "InvalidMerge { survivor: Edge(EdgeKey(3v1)), removed: Edge(EdgeKey(3v1)) }"},
        {E::MergeCycle{EntityKey(ProfileKey(1, 1))}, 5,
         "model edit lineage contains a merge cycle through Profile(ProfileKey(1v1))",
         "MergeCycle { key: Profile(ProfileKey(1v1)) }"},
        // The kind word is bare in the message and quoted in the diagnostic form.
        {E::UnresolvedPreExistingCollision{"edge", Dart(3), {kEdge1, kEdge2}}, 6,
         "edge cell Dart(3) retains multiple pre-existing identities [Edge(EdgeKey(1v1)), Edge(EdgeKey(2v1))]",
         "UnresolvedPreExistingCollision { entity: \"edge\", representative: Dart(3), candidates: "
         "[Edge(EdgeKey(1v1)), Edge(EdgeKey(2v1))] }"},
        {E::UnresolvedPreExistingCollision{"vertex", Dart(0), {}}, 6,
         "vertex cell Dart(0) retains multiple pre-existing identities []",
         "UnresolvedPreExistingCollision { entity: \"vertex\", representative: Dart(0), candidates: [] }"},
        {E::InvalidLineageSurvivor{EntityKey(SheetKey(2, 1))}, 7,
         "explicit lineage survivor Sheet(SheetKey(2v1)) does not survive reconciliation",
         "InvalidLineageSurvivor { survivor: Sheet(SheetKey(2v1)) }"},
        {E::MissingDart{Dart(12)}, 8, "dart Dart(12) does not exist", "MissingDart { dart: Dart(12) }"},
        {E::MissingProfileRegistration{FaceKey(2, 1), Dart(5)}, 9,
         "face FaceKey(2v1) boundary at Dart(5) has no registered profile",
         "MissingProfileRegistration { face: FaceKey(2v1), dart: Dart(5) }"},
        {E::MissingSheetRegistration{SolidKey(1, 1), Dart(0)}, 10,
         "solid SolidKey(1v1) shell at Dart(0) has no registered sheet",
         "MissingSheetRegistration { solid: SolidKey(1v1), dart: Dart(0) }"},
        {E::SameDart{Dart(2)}, 11, "cannot link dart Dart(2) to itself", "SameDart { dart: Dart(2) }"},
        {E::DartNotFree{Dart(4), Dim::Two}, 12, "dart Dart(4) is not free along Two",
         "DartNotFree { dart: Dart(4), dim: Two }"},
        {E::DartAlreadyFree{Dart(7), Dim::One}, 13, "dart Dart(7) is already free along One",
         "DartAlreadyFree { dart: Dart(7), dim: One }"},
        // The message puts the darts before the dimension; the form keeps field order.
        {E::NotSewable{Dim::Zero, Dart(1), Dart(6)}, 14, "darts Dart(1) and Dart(6) are not sewable along Zero",
         "NotSewable { dim: Zero, first: Dart(1), second: Dart(6) }"},
        {E::InvalidTopology{GMapError::AlphaOutOfBounds{1, Dart(3), Dart(40)}}, 15,
         "this edit produced an invalid generalized map",
         "InvalidTopology(AlphaOutOfBounds { dim: 1, dart: Dart(3), linked: Dart(40) })"},
        {E::InvalidEmbedding{EmbeddingError::DanglingRecord{Dim::One, Dart(8)}}, 16,
         "this edit produced a embedding that does not describe its map",
         "InvalidEmbedding(DanglingRecord { dimension: One, representative: Dart(8) })"},
        {E::InvalidCellOccupancy{OccupancyError::OccupiesNoCell{CellOwner(FaceKey(3, 1))}}, 17,
         "this edit broke logical cell occupancy",
         "InvalidCellOccupancy(OccupiesNoCell { entity: Face(FaceKey(3v1)) })"},
        {E::DuplicateCellAttribute{"face", Dart(9)}, 18, "face attributes contain duplicate keys for representative Dart(9)",
         "DuplicateCellAttribute { entity: \"face\", representative: Dart(9) }"},
        {E::Policy{std::make_shared<NamedPolicy>()}, 19, "topology edit policy rejected the edit", "Policy(NoBridges)"},
    };
    for (const auto& c : cases) {
        // The diagnostic text serves as the row's label because it differs even between the two
        // rows with tag 6.
        SCOPED_TRACE(c.diagnostic);
        EXPECT_EQ(c.error.tag(), c.tag);
        EXPECT_EQ(c.error.to_string(), c.message);
        EXPECT_EQ(c.error.diagnostic_text(), c.diagnostic);
        // Checked apart from the exact comparison, so a new row whose expected message itself ends
        // in a full stop still fails.
        EXPECT_NE(c.error.to_string().back(), '.');
    }
}

TEST(EditError, NestedErrorsShowOnlyInTheDiagnosticForm) {
    // Both errors use the same outer variant around different map errors. Their messages must
    // therefore be equal while their diagnostic forms differ, so a log that needs the cause has to
    // use the diagnostic form.
    const EditError a = E::InvalidTopology{GMapError::AlphaNotInvolution{0, Dart(3), Dart(5), Dart(4)}};
    const EditError b = E::InvalidTopology{GMapError::AlphaCompositionNotInvolution{0, 2, Dart(0), Dart(1)}};
    EXPECT_EQ(a.to_string(), b.to_string());
    EXPECT_NE(a.diagnostic_text(), b.diagnostic_text());
    // From here on the nested variants are those the table above does not use: it wraps
    // DanglingRecord and OccupiesNoCell, while these wrap ConflictingOwnership, SpansSeveralCells
    // and OwnerNotAboveCell.
    const EditError c = E::InvalidEmbedding{EmbeddingError::ConflictingOwnership{
        Dim::One, Dart(2), CellOwner(EdgeKey(1, 1)), CellOwner(FaceKey(1, 1))}};
    EXPECT_EQ(c.diagnostic_text(),
              "InvalidEmbedding(ConflictingOwnership { dimension: One, dart: Dart(2), held: Edge(EdgeKey(1v1)), "
              "claimed: Face(FaceKey(1v1)) })");
    const EditError d = E::InvalidCellOccupancy{
        OccupancyError::SpansSeveralCells{CellOwner(SolidKey(1, 1)), Dart(0), Dart(48)}};
    EXPECT_EQ(d.diagnostic_text(),
              "InvalidCellOccupancy(SpansSeveralCells { entity: Solid(SolidKey(1v1)), first: Dart(0), second: Dart(48) })");
    const EditError e =
        E::InvalidEmbedding{EmbeddingError::OwnerNotAboveCell{Dim::Two, Dart(1), CellOwner(VertexKey(2, 1))}};
    EXPECT_EQ(e.diagnostic_text(),
              "InvalidEmbedding(OwnerNotAboveCell { dimension: Two, representative: Dart(1), owner: "
              "Vertex(VertexKey(2v1)) })");
}

TEST(EditError, MapEditRefusalsCarryOverUnchanged) {
    // These five names exist in both error types, with the same fields. Since the expected text is
    // taken from the refusal itself, rewording one type without the other fails here.
    const MapEditError refusals[] = {MapEditError::MissingDart{Dart(3)}, MapEditError::SameDart{Dart(1)},
                                     MapEditError::DartNotFree{Dart(2), Dim::Three},
                                     MapEditError::DartAlreadyFree{Dart(5), Dim::Zero},
                                     MapEditError::NotSewable{Dim::Two, Dart(0), Dart(9)}};
    for (const MapEditError& refusal : refusals) {
        const EditError carried(refusal);
        EXPECT_EQ(carried.to_string(), refusal.to_string());
        EXPECT_EQ(carried.diagnostic_text(), refusal.diagnostic_text());
    }
    // Equal text would not prove that the conversion picked the right variant. This compares the
    // converted refusal with an EditError built directly, fields included.
    EXPECT_EQ(EditError(MapEditError::NotSewable{Dim::Two, Dart(0), Dart(9)}),
              EditError(E::NotSewable{Dim::Two, Dart(0), Dart(9)}));
}

TEST(ModelEditFailure, SharesOneErrorAndPrintsItInItsForm) {
    const ModelEditFailure failure(E::MissingDart{Dart(9)});
    const ModelEditFailure copy = failure;
    // Compares addresses, not values: the copy must refer to the very same error object, so
    // copying a failure does not duplicate what it holds.
    EXPECT_EQ(&copy.error(), &failure.error());
    // The wrapper encloses the error's diagnostic form, not its message, which would have read
    // "dart Dart(9) does not exist".
    EXPECT_EQ(copy.diagnostic_text(), "ModelEditFailure(MissingDart { dart: Dart(9) })");
}

TEST(ModelQueryError, Messages) {
    using Q = ModelQueryError;
    // The second number differs in meaning between the first two rows: for a dimension it is the
    // highest value allowed, 3 included, while for a dart it is how many the map has. Missing
    // takes its key as ready-made text, and Serialization puts its prefix before the text it is
    // given.
    const std::pair<ModelQueryError, const char*> cases[] = {
        {Q::InvalidDimension{7, 3}, "invalid dimension 7; expected a value from 0 through 3"},
        {Q::InvalidDart{12, 10}, "invalid dart 12; map contains 10 darts"},
        {Q::SameDimension{2}, "incident cells require different dimensions, got 2 twice"},
        {Q::Missing{"bounded edge", "EdgeKey(3v1)"}, "missing bounded edge for EdgeKey(3v1)"},
        {Q::Serialization{"expected value at line 1 column 2"},
         "failed to serialize or deserialize model: expected value at line 1 column 2"},
    };
    for (const auto& [error, message] : cases) EXPECT_EQ(error.to_string(), message);
}

}  // namespace
}  // namespace tolm
