// The contacts of one boolean operand pair: which two entities a report is
// about (ContactKind), how a report names one of them (ContactSlot), the
// reports of the finders (FoundContact) and the pair's store (PairContacts)
// that files them (the settings and errors it uses are in settings.h and errors.h);
// the curves that still wait to be clipped against their faces; and what the
// pair intersection counted of its work (PairWork).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "tolm/base/variant_value.h"
#include "tolm/builders/boolean/errors.h"
#include "tolm/builders/boolean/settings.h"
#include "tolm/builders/imprint/imprints.h"
#include "tolm/geometry/dim3/intersections/branches.h"
#include "tolm/geometry/dim3/intersections/options.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/geometry/dim3/trimmed_curve.h"
#include "tolm/geometry/nurbs/error.h"
#include "tolm/model/keys.h"

namespace tolm {

class Model;

// The settings and the error family live in settings.h and errors.h.

// --- Kinds and slots. ---

struct ContactKind {
    template <typename A, typename B, std::uint8_t Tag>
    struct Pair {
        A first;
        B second;
        static constexpr std::uint8_t kTag = Tag;
        friend constexpr bool operator==(const Pair&, const Pair&) = default;
    };
    using VertexVertex = Pair<VertexKey, VertexKey, 0>;
    using VertexEdge = Pair<VertexKey, EdgeKey, 1>;
    using EdgeVertex = Pair<EdgeKey, VertexKey, 2>;
    using VertexFace = Pair<VertexKey, FaceKey, 3>;
    using FaceVertex = Pair<FaceKey, VertexKey, 4>;
    using EdgeEdge = Pair<EdgeKey, EdgeKey, 5>;
    using EdgeFace = Pair<EdgeKey, FaceKey, 6>;
    using FaceEdge = Pair<FaceKey, EdgeKey, 7>;
    using FaceFace = Pair<FaceKey, FaceKey, 8>;

    using Variant =
        std::variant<VertexVertex, VertexEdge, EdgeVertex, VertexFace, FaceVertex, EdgeEdge, EdgeFace, FaceEdge, FaceFace>;
    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    constexpr ContactKind(V v) : value(v) {}

    friend constexpr bool operator==(const ContactKind&, const ContactKind&) = default;

    std::uint8_t tag() const { return static_cast<std::uint8_t>(value.index()); }
    template <typename V>
    bool is() const {
        return std::holds_alternative<V>(value);
    }
    ContactEntity first() const;
    ContactEntity second() const;

    // EdgeFace(EdgeKey(3v1), FaceKey(2v1))
    std::string describe() const;
};

enum class ContactSlot : std::uint8_t { Edge = 0, Face = 1, First = 2, Second = 3 };

// "Edge", "Face", "First", "Second".
const char* debug_name(ContactSlot slot);

// The operand an entity belongs to.
enum class ContactSide : std::uint8_t { First = 0, Second = 1 };

// The entity a slot names in a kind, with its side. Edge and Face name the
// kind's one edge or face; a kind with two or none is a broken invariant.
std::pair<ContactEntity, ContactSide> entity_at(const ContactKind& kind, ContactSlot slot);

// --- Reports. ---

struct FoundContact : VariantQueries<FoundContact> {
    struct Point {
        tolm::Point point;
        std::uint8_t tangential = 0;
        friend bool operator==(const Point&, const Point&) = default;
    };
    struct EdgePoint {
        tolm::Point point;
        ContactSlot slot;
        friend bool operator==(const EdgePoint&, const EdgePoint&) = default;
    };
    struct EdgeOverlap {
        double t0, t1, u0, u1;
        friend bool operator==(const EdgeOverlap&, const EdgeOverlap&) = default;
    };
    struct EdgeSpan {
        TrimmedCurve span;
        ContactSlot slot;
        friend bool operator==(const EdgeSpan&, const EdgeSpan&) = default;
    };
    struct FaceCurve {
        Imprint imprint;
        std::uint8_t curve_class = 0;
        ContactSlot slot;
        friend bool operator==(const FaceCurve&, const FaceCurve&) = default;
    };
    struct Region {
        friend bool operator==(const Region&, const Region&) = default;
    };

    using Variant = std::variant<Point, EdgePoint, EdgeOverlap, EdgeSpan, FaceCurve, Region>;
    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    FoundContact(V v) : value(std::move(v)) {}

    friend bool operator==(const FoundContact&, const FoundContact&) = default;
};

struct RecordedContact : VariantQueries<RecordedContact> {
    struct EdgeSpan {
        TrimmedCurve span;
        EdgeKey edge;
        ContactSide side;
        friend bool operator==(const EdgeSpan&, const EdgeSpan&) = default;
    };
    struct Point {
        tolm::Point point;
        ContactEntity first;
        ContactEntity second;
        std::uint8_t tangential = 0;
        friend bool operator==(const Point&, const Point&) = default;
    };
    struct EdgeOverlap {
        EdgeKey first;
        EdgeKey second;
        double t0, t1, u0, u1;
        friend bool operator==(const EdgeOverlap&, const EdgeOverlap&) = default;
    };
    struct Region {
        FaceKey first;
        FaceKey second;
        friend bool operator==(const Region&, const Region&) = default;
    };

    using Variant = std::variant<EdgeSpan, Point, EdgeOverlap, Region>;
    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    RecordedContact(V v) : value(std::move(v)) {}

    friend bool operator==(const RecordedContact&, const RecordedContact&) = default;
};

using FaceCurveMap = absl::flat_hash_map<FaceKey, std::vector<Imprint>>;

// The contact store of one operand pair. Filing never merges or drops.
struct PairContacts {
    std::vector<RecordedContact> records;
    absl::flat_hash_map<EdgeKey, std::vector<Point>> edge_points;
    // By curve class: 0 the curves the per-face tidying reads, then 1.
    FaceCurveMap face_curves[2];

    // Files every report under the kind, in order; a report that does not fit
    // the kind is a broken invariant of its finder.
    void absorb(const ContactKind& kind, std::vector<FoundContact> contacts);

    // Drops repeated imprints on every face and joins chains of line imprints
    // running from boundary to boundary into polylines (imprints_per_face.cpp);
    // ends within `linear` of each other in space are made to meet first.
    std::expected<void, BooleanError> imprints_per_face(const Model& model, double tolerance, double linear);

    // The 3D points of every Point record, in store order.
    std::vector<Point> point_contacts() const;
};

// --- Curves awaiting clipping. ---

struct PendingCurve : VariantQueries<PendingCurve> {
    // An edge's curve lying on a face.
    struct Overlap {
        Imprint imprint;
        friend bool operator==(const Overlap&, const Overlap&) = default;
    };
    // A face-face intersection branch; the flag is the class of its curves.
    struct Branch {
        IntersectionBranch branch;
        std::uint8_t flag = 0;
        friend bool operator==(const Branch&, const Branch&) = default;
    };

    using Variant = std::variant<Overlap, Branch>;
    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    PendingCurve(V v) : value(std::move(v)) {}

    friend bool operator==(const PendingCurve&, const PendingCurve&) = default;
};

// What the pair intersection counted, beyond the report.
struct PairWork {
    std::uint64_t finder_calls = 0;  // calls of find_entity_pair_contacts
    std::uint64_t noding_passes = 0;
    // The vertex and edge pairs (every kind before EdgeFace) whose finder
    // reported something, in the order they were tried. Their order follows
    // the operands' lists, unlike that of the edge-face and face-face pairs,
    // which run sorted: only these make the result depend on list order.
    std::vector<ContactKind> listed_order_finds;
};

}  // namespace tolm
