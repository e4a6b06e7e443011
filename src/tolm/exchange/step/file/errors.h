// StepError: the one error of STEP reading and writing, in six families (syntax,
// output, schema, geometry, topology, file). Each variant has its fixed text and
// a diagnostic form; the texts of read instances name them by EntityLocation.
// The values the errors talk about are in value.h.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include "tolm/base/variant_value.h"
#include "tolm/exchange/step/file/value.h"
#include "tolm/geometry/dim3/frame.h"
#include "tolm/model/keys.h"
#include "tolm/topology/gmap.h"

namespace tolm {

// Where a read instance stands: "#42 on line 17".
struct EntityLocation {
    EntityId id;
    std::uint32_t line = 0;

    std::string to_string() const;
    // EntityLocation { id: EntityId(42), line: 17 }
    std::string diagnostic_text() const;
    friend bool operator==(const EntityLocation&, const EntityLocation&) = default;
};

struct StepSyntaxError : VariantQueries<StepSyntaxError> {
    struct Malformed {
        std::uint32_t line = 0;    // 1-based
        std::uint32_t column = 0;  // 1-based, in bytes from the last line feed
        std::string message;       // "expected ..." or "not a well-formed ..."
        friend bool operator==(const Malformed&, const Malformed&) = default;
    };
    using DuplicateEntityId = tolm::DuplicateEntityId;

    using Variant = std::variant<Malformed, DuplicateEntityId>;
    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    StepSyntaxError(V v) : value(std::move(v)) {}
    friend bool operator==(const StepSyntaxError&, const StepSyntaxError&) = default;

    std::string message() const;
    std::string diagnostic_text() const;
};

struct StepOutputError : VariantQueries<StepOutputError> {
    struct WriteFailed {
        friend bool operator==(const WriteFailed&, const WriteFailed&) = default;
    };
    struct NonFiniteReal {
        double value = 0.0;
        // NaN payloads compare by bits, so an error equals its copy.
        friend bool operator==(const NonFiniteReal& a, const NonFiniteReal& b);
    };

    using Variant = std::variant<WriteFailed, NonFiniteReal>;
    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    StepOutputError(V v) : value(std::move(v)) {}
    friend bool operator==(const StepOutputError&, const StepOutputError&) = default;

    std::string message() const;
    std::string diagnostic_text() const;
};

struct StepSchemaError : VariantQueries<StepSchemaError> {
    struct UndefinedReference {
        EntityLocation location;
        EntityId target;
        friend bool operator==(const UndefinedReference&, const UndefinedReference&) = default;
    };
    struct WrongEntityKind {
        EntityLocation location;
        std::string expected;  // the keyword required there
        std::string found;     // the instance's keywords, joined by blanks
        friend bool operator==(const WrongEntityKind&, const WrongEntityKind&) = default;
    };
    struct ComplexInstance {
        EntityLocation location;
        std::uint64_t records = 0;
        friend bool operator==(const ComplexInstance&, const ComplexInstance&) = default;
    };
    struct WrongAttributeKind {
        EntityLocation location;
        std::uint64_t index = 0;    // 0-based position in the record
        std::string_view expected;  // one of the cursor's fixed phrases
        std::string keyword;
        friend bool operator==(const WrongAttributeKind&, const WrongAttributeKind&) = default;
    };
    struct InvalidFrame {
        EntityLocation location;
        FrameError error;
        friend bool operator==(const InvalidFrame&, const InvalidFrame&) = default;
    };
    struct InvalidEntity {
        EntityLocation location;
        std::string detail;
        friend bool operator==(const InvalidEntity&, const InvalidEntity&) = default;
    };

    using Variant =
        std::variant<UndefinedReference, WrongEntityKind, ComplexInstance, WrongAttributeKind, InvalidFrame, InvalidEntity>;
    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    StepSchemaError(V v) : value(std::move(v)) {}
    friend bool operator==(const StepSchemaError&, const StepSchemaError&) = default;

    std::string message() const;
    std::string diagnostic_text() const;
};

struct StepGeometryError : VariantQueries<StepGeometryError> {
    struct UnsupportedSurfaceKind {
        std::string_view kind;  // a kernel surface kind's fixed name
        friend bool operator==(const UnsupportedSurfaceKind&, const UnsupportedSurfaceKind&) = default;
    };
    struct UnsupportedCurveKind {
        std::string_view kind;
        friend bool operator==(const UnsupportedCurveKind&, const UnsupportedCurveKind&) = default;
    };
    struct UnmappedSurfaceEntity {
        EntityLocation location;
        std::string keyword;
        friend bool operator==(const UnmappedSurfaceEntity&, const UnmappedSurfaceEntity&) = default;
    };
    struct UnmappedCurveEntity {
        EntityLocation location;
        std::string keyword;
        friend bool operator==(const UnmappedCurveEntity&, const UnmappedCurveEntity&) = default;
    };
    struct CurveNotInPlane {
        EntityLocation location;
        std::string detail;
        friend bool operator==(const CurveNotInPlane&, const CurveNotInPlane&) = default;
    };
    struct UnboundedLine {
        friend bool operator==(const UnboundedLine&, const UnboundedLine&) = default;
    };
    struct RefusedBSpline {
        std::string detail;
        friend bool operator==(const RefusedBSpline&, const RefusedBSpline&) = default;
    };
    struct UnrepresentableCone {
        double half_angle = 0.0;  // radians
        friend bool operator==(const UnrepresentableCone&, const UnrepresentableCone&) = default;
    };

    using Variant = std::variant<UnsupportedSurfaceKind, UnsupportedCurveKind, UnmappedSurfaceEntity,
                                 UnmappedCurveEntity, CurveNotInPlane, UnboundedLine, RefusedBSpline,
                                 UnrepresentableCone>;
    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    StepGeometryError(V v) : value(std::move(v)) {}
    friend bool operator==(const StepGeometryError&, const StepGeometryError&) = default;

    std::string message() const;
    std::string diagnostic_text() const;
};

struct StepTopologyError : VariantQueries<StepTopologyError> {
    struct UnregisteredSolid {
        SolidKey solid;
        friend bool operator==(const UnregisteredSolid&, const UnregisteredSolid&) = default;
    };
    struct DartWithoutEdge {
        Dart dart;
        friend bool operator==(const DartWithoutEdge&, const DartWithoutEdge&) = default;
    };
    struct EdgeWithoutCurve {
        EdgeKey edge;
        friend bool operator==(const EdgeWithoutCurve&, const EdgeWithoutCurve&) = default;
    };
    struct VertexWithoutPoint {
        VertexKey vertex;
        friend bool operator==(const VertexWithoutPoint&, const VertexWithoutPoint&) = default;
    };
    struct NoSeamedBoundary {
        FaceKey face;
        std::string detail;
        friend bool operator==(const NoSeamedBoundary&, const NoSeamedBoundary&) = default;
    };
    struct NoSeamCurve {
        FaceKey face;
        friend bool operator==(const NoSeamCurve&, const NoSeamCurve&) = default;
    };
    struct EdgeUsedByMoreThanTwoFaces {
        EntityLocation location;
        EntityId edge;  // the EDGE_CURVE record
        friend bool operator==(const EdgeUsedByMoreThanTwoFaces&, const EdgeUsedByMoreThanTwoFaces&) = default;
    };
    struct EdgeUsedByOneFace {
        EntityLocation location;
        EntityId edge;
        friend bool operator==(const EdgeUsedByOneFace&, const EdgeUsedByOneFace&) = default;
    };
    struct NotSewn {
        EntityLocation location;
        std::string detail;
        friend bool operator==(const NotSewn&, const NotSewn&) = default;
    };
    struct UnknownFaceSense {
        FaceKey face;
        friend bool operator==(const UnknownFaceSense&, const UnknownFaceSense&) = default;
    };

    using Variant = std::variant<UnregisteredSolid, DartWithoutEdge, EdgeWithoutCurve, VertexWithoutPoint,
                                 NoSeamedBoundary, NoSeamCurve, EdgeUsedByMoreThanTwoFaces, EdgeUsedByOneFace,
                                 NotSewn, UnknownFaceSense>;
    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    StepTopologyError(V v) : value(std::move(v)) {}
    friend bool operator==(const StepTopologyError&, const StepTopologyError&) = default;

    std::string message() const;
    std::string diagnostic_text() const;
};

// A file that could not be read or written: the path as the caller gave it and
// the operating system's error.
struct StepIoError {
    std::string path;
    std::error_code error;
    friend bool operator==(const StepIoError&, const StepIoError&) = default;
};

// The operating system's text of an error with its number, "No such file or
// directory (os error 2)"; an error of any other category is its message alone.
std::string io_error_text(const std::error_code& error);

struct StepError : VariantQueries<StepError> {
    using Syntax = StepSyntaxError;
    using Output = StepOutputError;
    using Schema = StepSchemaError;
    using Geometry = StepGeometryError;
    using Topology = StepTopologyError;
    using Io = StepIoError;

    using Variant = std::variant<Syntax, Output, Schema, Geometry, Topology, Io>;
    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    StepError(V v) : value(std::move(v)) {}
    friend bool operator==(const StepError&, const StepError&) = default;

    // The family prefix ("STEP syntax: " ...) and the family's message; a file
    // error is "{path}: {system text}" without a prefix.
    std::string message() const;
    // Syntax(Malformed { line: 3, column: 1, message: "expected a HEADER section" })
    std::string diagnostic_text() const;
};

}  // namespace tolm
