/*
 * Pins the wording of STEP errors by building values of the nested error families and comparing
 * the strings they produce with literals. A table drives the main check: a row holds an error
 * converted to StepError, its plain message and its diagnostic form, and one loop compares both.
 * Two further tests cover what the table leaves out: errors about files, whose text depends on the
 * error category, and the number that tells the families apart. The tests share only a constant
 * location, so they can run in any order.
 */
#include "tolm/exchange/step/file/errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <ios>
#include <limits>
#include "special_values.h"

namespace tolm {
namespace {

const EntityLocation kAt{EntityId(7), 12};

// A row is written as a braced list, so a variant such as Syn::Malformed converts implicitly to
// StepError when the row is initialised. The two texts point at string literals and need no owner.
struct ErrorCase {
    StepError error;
    // Begins with the prefix of the family, such as "STEP schema: ", and writes an entity as # and
    // its number.
    const char* message;
    // Spells out the family, the variant and its named fields. Text fields stand in quotes, and a
    // variant without fields has no braces, as in "Output(WriteFailed)".
    const char* diagnostic;
};

// Nothing here enumerates the variants, so a newly added one stays unchecked until it gets a row
// of its own.
TEST(StepError, EveryVariantHasItsTextAndDiagnosticForm) {
    using Syn = StepSyntaxError;
    using Out = StepOutputError;
    using Sch = StepSchemaError;
    using Geo = StepGeometryError;
    using Top = StepTopologyError;
    // Some rows repeat a variant because its value prints in a special way. Infinity is tried with
    // both signs and NaN is spelled "NaN" in both forms. A cone of half angle 2.0 reads "2
    // radians" in the message but "2.0" in the diagnostic, while 1.5707963267948966 keeps its full
    // digits in both. Keys print as index and version, so SolidKey(3, 2) becomes "SolidKey(3v2)",
    // and a null key becomes "VertexKey(null)".
    const ErrorCase cases[] = {
        {Syn::Malformed{3, 1, "expected a HEADER section"}, "STEP syntax: line 3, column 1: expected a HEADER section",
         "Syntax(Malformed { line: 3, column: 1, message: \"expected a HEADER section\" })"},
        {Syn(DuplicateEntityId{EntityId(12), 17, 9}),
         "STEP syntax: entity #12 on line 17 was already defined on line 9",
         "Syntax(DuplicateEntityId { id: EntityId(12), line: 17, first_line: 9 })"},
        {Out::WriteFailed{}, "STEP output: failed to write the exchange structure", "Output(WriteFailed)"},
        {Out::NonFiniteReal{kInf}, "STEP output: inf has no Part 21 representation: a real literal must be finite",
         "Output(NonFiniteReal { value: inf })"},
        {Out::NonFiniteReal{-kInf}, "STEP output: -inf has no Part 21 representation: a real literal must be finite",
         "Output(NonFiniteReal { value: -inf })"},
        {Out::NonFiniteReal{std::nan("")},
         "STEP output: NaN has no Part 21 representation: a real literal must be finite",
         "Output(NonFiniteReal { value: NaN })"},
        {Sch::UndefinedReference{{EntityId(3), 5}, EntityId(99)},
         "STEP schema: #3 on line 5 refers to #99, which is not defined",
         "Schema(UndefinedReference { location: EntityLocation { id: EntityId(3), line: 5 }, target: EntityId(99) })"},
        {Sch::WrongEntityKind{kAt, "CARTESIAN_POINT", "DIRECTION"},
         "STEP schema: #7 on line 12 is a DIRECTION, but CARTESIAN_POINT was expected",
         "Schema(WrongEntityKind { location: EntityLocation { id: EntityId(7), line: 12 }, expected: "
         "\"CARTESIAN_POINT\", found: \"DIRECTION\" })"},
        {Sch::ComplexInstance{{EntityId(4), 6}, 2}, "STEP schema: #4 on line 6 is a complex instance of 2 records",
         "Schema(ComplexInstance { location: EntityLocation { id: EntityId(4), line: 6 }, records: 2 })"},
        {Sch::WrongAttributeKind{kAt, 2, "a list", "B_SPLINE_CURVE_WITH_KNOTS"},
         "STEP schema: #7 on line 12: B_SPLINE_CURVE_WITH_KNOTS attribute 2 is not a list",
         "Schema(WrongAttributeKind { location: EntityLocation { id: EntityId(7), line: 12 }, index: 2, expected: "
         "\"a list\", keyword: \"B_SPLINE_CURVE_WITH_KNOTS\" })"},
        {Sch::InvalidFrame{{EntityId(10), 11}, FrameError::ParallelDirections},
         "STEP schema: #10 on line 11: frame directions are parallel",
         "Schema(InvalidFrame { location: EntityLocation { id: EntityId(10), line: 11 }, error: ParallelDirections })"},
        {Sch::InvalidEntity{kAt, "a degree of -2"}, "STEP schema: #7 on line 12: a degree of -2",
         "Schema(InvalidEntity { location: EntityLocation { id: EntityId(7), line: 12 }, detail: \"a degree of -2\" })"},
        {Geo::UnsupportedSurfaceKind{"RuledSurface"},
         "STEP geometry: surface kind `RuledSurface` has no STEP entity in this build",
         "Geometry(UnsupportedSurfaceKind { kind: \"RuledSurface\" })"},
        {Geo::UnsupportedCurveKind{"Helix"}, "STEP geometry: curve kind `Helix` has no STEP entity in this build",
         "Geometry(UnsupportedCurveKind { kind: \"Helix\" })"},
        {Geo::UnmappedSurfaceEntity{kAt, "OFFSET_SURFACE"},
         "STEP geometry: #7 on line 12: surface entity `OFFSET_SURFACE` has no mapping in this build",
         "Geometry(UnmappedSurfaceEntity { location: EntityLocation { id: EntityId(7), line: 12 }, keyword: "
         "\"OFFSET_SURFACE\" })"},
        {Geo::UnmappedCurveEntity{kAt, "PARABOLA"},
         "STEP geometry: #7 on line 12: curve entity `PARABOLA` has no mapping in this build",
         "Geometry(UnmappedCurveEntity { location: EntityLocation { id: EntityId(7), line: 12 }, keyword: "
         "\"PARABOLA\" })"},
        {Geo::CurveNotInPlane{kAt, "curve kind Helix"},
         "STEP geometry: #7 on line 12: curve does not project onto the face's plane: curve kind Helix",
         "Geometry(CurveNotInPlane { location: EntityLocation { id: EntityId(7), line: 12 }, detail: "
         "\"curve kind Helix\" })"},
        {Geo::UnboundedLine{}, "STEP geometry: a line with no extent has no STEP representation",
         "Geometry(UnboundedLine)"},
        {Geo::RefusedBSpline{"knot vector must be non-decreasing"},
         "STEP geometry: a B-spline the NURBS types refuse: knot vector must be non-decreasing",
         "Geometry(RefusedBSpline { detail: \"knot vector must be non-decreasing\" })"},
        {Geo::UnrepresentableCone{1.5707963267948966},
         "STEP geometry: a cone of half angle 1.5707963267948966 radians is not a `CONICAL_SURFACE`",
         "Geometry(UnrepresentableCone { half_angle: 1.5707963267948966 })"},
        {Geo::UnrepresentableCone{2.0}, "STEP geometry: a cone of half angle 2 radians is not a `CONICAL_SURFACE`",
         "Geometry(UnrepresentableCone { half_angle: 2.0 })"},
        {Top::UnregisteredSolid{SolidKey(3, 2)}, "STEP topology: solid SolidKey(3v2) is not registered in this map",
         "Topology(UnregisteredSolid { solid: SolidKey(3v2) })"},
        {Top::DartWithoutEdge{Dart(12)}, "STEP topology: dart Dart(12) belongs to no registered edge",
         "Topology(DartWithoutEdge { dart: Dart(12) })"},
        {Top::EdgeWithoutCurve{EdgeKey(3, 1)}, "STEP topology: edge EdgeKey(3v1) carries no curve",
         "Topology(EdgeWithoutCurve { edge: EdgeKey(3v1) })"},
        {Top::VertexWithoutPoint{VertexKey::null()}, "STEP topology: vertex VertexKey(null) carries no point",
         "Topology(VertexWithoutPoint { vertex: VertexKey(null) })"},
        {Top::NoSeamedBoundary{FaceKey(1, 1), "no loop"}, "STEP topology: face FaceKey(1v1) has no seamed boundary: no loop",
         "Topology(NoSeamedBoundary { face: FaceKey(1v1), detail: \"no loop\" })"},
        {Top::NoSeamCurve{FaceKey(2, 1)},
         "STEP topology: face FaceKey(2v1) needs a seam its support has no analytic curve for",
         "Topology(NoSeamCurve { face: FaceKey(2v1) })"},
        {Top::EdgeUsedByMoreThanTwoFaces{kAt, EntityId(30)},
         "STEP topology: #7 on line 12: edge #30 is used by more than two faces",
         "Topology(EdgeUsedByMoreThanTwoFaces { location: EntityLocation { id: EntityId(7), line: 12 }, edge: "
         "EntityId(30) })"},
        {Top::EdgeUsedByOneFace{kAt, EntityId(31)}, "STEP topology: #7 on line 12: edge #31 is used by only one face",
         "Topology(EdgeUsedByOneFace { location: EntityLocation { id: EntityId(7), line: 12 }, edge: EntityId(31) })"},
        {Top::NotSewn{kAt, "dart Dart(4) is not free"}, "STEP topology: #7 on line 12 could not be sewn: dart Dart(4) is not free",
         "Topology(NotSewn { location: EntityLocation { id: EntityId(7), line: 12 }, detail: "
         "\"dart Dart(4) is not free\" })"},
        {Top::UnknownFaceSense{FaceKey(5, 1)},
         "STEP topology: face FaceKey(5v1) has no readable boundary winding, so its sense is unknown",
         "Topology(UnknownFaceSense { face: FaceKey(5v1) })"},
    };
    // The checks are EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
    for (const ErrorCase& c : cases) {
        // The failing line is the same for the whole table, so without this trace a failure would
        // not say which row it belongs to.
        SCOPED_TRACE(c.message);
        EXPECT_EQ(c.error.message(), c.message);
        EXPECT_EQ(c.error.diagnostic_text(), c.diagnostic);
    }
}

// An error about a file starts with the path instead of a family prefix, and a number is appended
// only when the error code comes from the operating system.
TEST(StepError, FileErrorsCarryNoPrefix) {
    // make_error_code on std::errc gives a code of the generic category, not the system one. The
    // expected " (os error 2)" below shows that this category gets a number as well.
    const StepError error = StepIoError{"missing.step", std::make_error_code(std::errc::no_such_file_or_directory)};
    // The description between path and number is asked from the standard library because its
    // wording differs between platforms. Only the path, the separator and the suffix are fixed
    // here.
    EXPECT_EQ(error.message(), "missing.step: " + std::make_error_code(std::errc::no_such_file_or_directory).message() +
                                   " (os error 2)");
    // rfind with position 0 can match only at the very start, so npos means that the message does
    // not begin with "STEP". The word may still occur later, for instance in a path.
    EXPECT_EQ(error.message().rfind("STEP", 0), std::string::npos);
    // This is the tag after the five families numbered 0 to 4 in the next test.
    EXPECT_EQ(error.tag(), 5);
    // The system's errors carry their number; an error of another kind has no
    // number of the operating system to give.
    EXPECT_EQ(io_error_text(std::error_code(EEXIST, std::system_category())), "File exists (os error 17)");
    // A stream error belongs to the iostream category, whose values are not operating system
    // numbers. Its text must come back unchanged, without a suffix that would suggest otherwise.
    const std::error_code other = std::make_error_code(std::io_errc::stream);
    EXPECT_EQ(io_error_text(other), other.message());
}

// The tag depends on the family alone, so the payloads are the smallest that compile: empty texts,
// a line and column of 1, a zero key. Reordering the alternatives inside StepError would change
// these numbers and fail here.
TEST(StepError, FamiliesStandInTheirOrder) {
    EXPECT_EQ(StepError(StepSyntaxError::Malformed{1, 1, ""}).tag(), 0);
    EXPECT_EQ(StepError(StepOutputError::WriteFailed{}).tag(), 1);
    EXPECT_EQ(StepError(StepSchemaError::InvalidEntity{kAt, ""}).tag(), 2);
    EXPECT_EQ(StepError(StepGeometryError::UnboundedLine{}).tag(), 3);
    EXPECT_EQ(StepError(StepTopologyError::NoSeamCurve{FaceKey(0, 0)}).tag(), 4);
    // This is the form that messages embed after their prefix, checked on its own so that a fault
    // in it can be told from a fault in the text around it.
    EXPECT_EQ(EntityLocation(kAt).to_string(), "#7 on line 12");
}

}  // namespace
}  // namespace tolm
