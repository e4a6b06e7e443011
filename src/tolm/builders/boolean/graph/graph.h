// The intersection graph of one operand pair: events (where the intersection
// has a position on the operands), spans between them (pieces of
// intersection curve with the places they lie on each operand) and coincident
// face regions with the loop of spans that bounds their overlap. Insertion
// merges events within tolerance whose positions agree and spans whose curves
// match; lookups scan in index order and the first match wins.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "tolm/builders/boolean/errors.h"
#include "tolm/geometry/dim2/curve.h"
#include "tolm/geometry/dim2/point.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/geometry/dim3/trimmed_curve.h"
#include "tolm/model/keys.h"
#include "tolm/topology/gmap.h"

namespace tolm {

class Model;

struct ContactPosition {
    enum class Kind : std::uint64_t { Vertex = 0, Edge = 1, Face = 2 };
    Kind kind = Kind::Vertex;
    double t = 0.0;  // Edge: the parameter on the edge's curve
    Point2 uv;       // Face: the (u, v) on the face's surface
    ContactEntity entity{VertexKey::null()};
    std::uint8_t side = 0;  // 0 the pair's first operand, 1 its second

    friend bool operator==(const ContactPosition&, const ContactPosition&) = default;

    static ContactPosition vertex(ContactEntity entity, std::uint8_t side) {
        return {Kind::Vertex, 0.0, {}, entity, side};
    }
    static ContactPosition edge(double t, ContactEntity entity, std::uint8_t side) {
        return {Kind::Edge, t, {}, entity, side};
    }
    static ContactPosition face(Point2 uv, ContactEntity entity, std::uint8_t side) {
        return {Kind::Face, 0.0, uv, entity, side};
    }
};

struct IntersectionEvent {
    std::vector<ContactPosition> positions;
    Point point;  // fixed when the event is made
    bool flagged = false;

    friend bool operator==(const IntersectionEvent&, const IntersectionEvent&) = default;
};

struct SpanRealization : VariantQueries<SpanRealization> {
    struct OnEdge {
        std::uint8_t side = 0;
        double start = 0.0;  // the parameter at the span's start
        double end = 0.0;
        EdgeKey edge = EdgeKey::null();
        friend bool operator==(const OnEdge&, const OnEdge&) = default;
    };
    struct OnFace {
        std::uint8_t side = 0;
        bool reversed = false;
        FaceKey face = FaceKey::null();
        TrimmedCurve2 pcurve;  // from the span's start at fraction 0 to its end at 1
        friend bool operator==(const OnFace&, const OnFace&) = default;
    };

    using Variant = std::variant<OnEdge, OnFace>;
    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    SpanRealization(V v) : value(std::move(v)) {}

    friend bool operator==(const SpanRealization&, const SpanRealization&) = default;

    std::uint8_t side() const;
    // Tag, side and key equal; ranges and pcurves are not compared.
    bool same_realization(const SpanRealization& other) const;
    // The realization for the opposite direction.
    SpanRealization reversed() &&;
};

struct IntersectionSpan {
    std::vector<SpanRealization> realizations;
    TrimmedCurve curve;  // from its point at interval.start to its point at interval.end
    std::uint64_t start = 0;
    std::uint64_t end = 0;  // equal to start for a closed span
    // 0 a face curve, 1 a marked face curve, 2 a span along an operand edge.
    std::uint8_t origin = 0;

    friend bool operator==(const IntersectionSpan&, const IntersectionSpan&) = default;
};

struct CoincidentRegion {
    // The closed loop of (span, reversed) bounding the overlap; empty until finished.
    std::vector<std::pair<std::uint64_t, bool>> boundary;
    FaceKey first_face = FaceKey::null();
    FaceKey second_face = FaceKey::null();
    bool same_orientation = false;
    // Loops of spans inside the boundary, each bounding a hole of the overlap
    // (a ring on a face around it), turned clockwise in the first face's (u, v).
    std::vector<std::vector<std::pair<std::uint64_t, bool>>> holes;

    friend bool operator==(const CoincidentRegion&, const CoincidentRegion&) = default;
};

struct IntersectionGraph {
    std::vector<IntersectionEvent> events;
    std::vector<IntersectionSpan> spans;
    std::vector<CoincidentRegion> regions;
    const Model* model = nullptr;
    double tolerance = 0.0;

    static IntersectionGraph new_(const Model& model, double tolerance) { return {{}, {}, {}, &model, tolerance}; }

    // Joins the first event within tolerance whose positions are compatible,
    // adding the new positions it lacks, or appends a new event.
    std::uint64_t add_event(const Point& point, bool flagged, std::span<const ContactPosition> positions);
    std::uint64_t add_event_with_position(const Point& point, bool flagged, const ContactPosition& position);
    std::uint64_t add_event_with_positions(const Point& point, bool flagged, const ContactPosition& first,
                                           const ContactPosition& second);

    // Enters the curve as a span from the start position to the end position,
    // merged into a span it matches, closed when its ends meet and its middle
    // does not, dropped when all of it lies within tolerance of one point.
    void add_span(TrimmedCurve curve, std::uint8_t origin, const ContactPosition& start,
                  const ContactPosition& end, SpanRealization realization);

    // A span between two existing events: the first span with the same events
    // whose curve matches (or with them exchanged, matching reversed) takes
    // the realizations it lacks, reversed copies for a reversed match;
    // otherwise a new span is appended. Returns the span's index and whether
    // it was matched reversed.
    std::pair<std::uint64_t, bool> enter_span(TrimmedCurve curve, std::uint8_t origin, std::uint64_t start,
                                              std::uint64_t end, std::vector<SpanRealization> realizations);

    // The first defect in event, then span order; regions are not looked at.
    std::expected<IntersectionGraph, GraphDefect> validate() &&;

    bool within(const Point& a, const Point& b) const;
};

// The two curves pass within tol of each other at the fractions 1/4, 1/2 and
// 3/4 (b's taken 3/4, 1/2, 1/4 when reversed); the ends are not compared.
bool trimmed_curves_match(const TrimmedCurve& a, const TrimmedCurve& b, bool reversed, double tol);

// The realizations restricted to fractions [f0, f1] of the span, in order.
std::vector<SpanRealization> restricted_realizations(std::span<const SpanRealization> realizations, double f0,
                                                     double f1);

// A live edge whose curve is a circle or an ellipse.
bool edge_is_periodic(const Model& model, const ContactEntity& entity);
// |a − b|, or its distance modulo 2π on a periodic edge.
double edge_parameter_distance(const Model& model, const ContactEntity& edge, double a, double b);
// The two parameters within tol on the edge: their distance, or that distance
// times the curve's speed there when the edge is live.
bool edge_parameters_within(const Model& model, const ContactEntity& edge, double a, double b, double tol);
// Side, entity and kind equal, and the parameter (as above) or (u, v) within tol.
bool same_position(const Model& model, const ContactPosition& a, const ContactPosition& b, double tol);
// Every pair on one entity agrees: a vertex position needs a vertex one, an
// edge position an edge one within tol; face positions never conflict.
bool positions_compatible(const Model& model, std::span<const ContactPosition> existing,
                          std::span<const ContactPosition> fresh, double tol);
// The edge keys of all the face's loops.
absl::flat_hash_set<EdgeKey> face_edge_set(const Model& model, FaceKey face);

// A face's loop darts by edge, walked on first need. An edge the face's
// loops pass twice (a slit, a seam) has the face on both of its sides and
// maps to no dart.
class LazyLoopDarts {
public:
    LazyLoopDarts(const Model& model, FaceKey face) : model_(model), face_(face) {}
    std::optional<Dart> dart_of(EdgeKey edge);

private:
    const Model& model_;
    FaceKey face_;
    std::optional<absl::flat_hash_map<EdgeKey, std::optional<Dart>>> darts_;
};

// The direction from the span's middle into the face, across the span: the
// face touches the span along one of its edges, and its own walk runs along
// that edge with the face on its left about the face's own normal. Nothing
// when the face meets the span through its interior or through an edge it
// has on both sides, or where the direction cannot be read.
std::optional<Vector> side_into_face(const Model& model, const IntersectionSpan& span, std::uint8_t side,
                                     FaceKey face, LazyLoopDarts& darts, double tol);

// Each region's loop of spans, chained from its first candidate, turned
// counterclockwise in the first face's (u, v), and whether the two faces'
// normals agree at its centroid. When the candidates close into several
// loops, the one enclosing the largest (u, v) area is the boundary and the
// others are its holes; a loop outside it, or inside another hole, fails.
// When the candidates close into no such loops, they are chained once more
// without the spans along which both faces touch by an edge from opposite
// sides (which bound no overlap) before the region fails.
std::expected<void, BooleanError> finish_intersection_graph(IntersectionGraph& graph, const Model& model);

}  // namespace tolm
