// The edge builders: free edges on a curve between two points or on a full
// circle (EdgeBuildError), and the cut of an edge at a fraction of its interval
// (EdgeSplitError, EdgeSplitOutcome). Each runs inside the caller's open edit
// transaction and leaves partial edits for the caller's rollback. The
// transaction-wrapped forms the Python functions call are in modeling/edges.h.
#pragma once

#include <concepts>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "tolm/base/variant_value.h"
#include "tolm/geometry/dim3/carried_size.h"
#include "tolm/geometry/dim3/curve.h"
#include "tolm/geometry/dim3/interval.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/geometry/nurbs/error.h"
#include "tolm/model/errors.h"
#include "tolm/model/keys.h"

namespace tolm {

class Model;

struct EdgeBuildError : VariantQueries<EdgeBuildError> {
    struct CoincidentPoints {
        Point start, end;
        friend bool operator==(const CoincidentPoints&, const CoincidentPoints&) = default;
    };
    struct InvalidRadius {
        double radius;
        friend bool operator==(const InvalidRadius&, const InvalidRadius&) = default;
    };
    struct InvalidPitch {
        double pitch;
        friend bool operator==(const InvalidPitch&, const InvalidPitch&) = default;
    };
    // `name` is "start" or "end".
    struct InvalidAngle {
        std::string_view name;
        double angle;
        friend bool operator==(const InvalidAngle&, const InvalidAngle&) = default;
    };
    struct ModelEditFailed {
        ModelEditFailure failure;
        friend bool operator==(const ModelEditFailed&, const ModelEditFailed&) = default;
    };
    // A point with a NaN or infinite coordinate: an end point, or the origin of
    // the plane or axis that places the curve.
    struct NonFinitePoint {
        Point point;
        friend bool operator==(const NonFinitePoint&, const NonFinitePoint&) = default;
    };
    // Finite end points whose edge is longer than a double holds: points
    // farther apart than the largest double, or an arc or helix whose length
    // overflows.
    struct NonFiniteLength {
        Point start, end;
        friend bool operator==(const NonFiniteLength&, const NonFiniteLength&) = default;
    };

    // An edge (`word`: "line", "arc", "circle", "helix") with a size that
    // doubles cannot carry where it lies (uncarried_shape_size).
    struct Uncarried {
        const char* word;
        UncarriedShapeSize size;
        friend bool operator==(const Uncarried&, const Uncarried&) = default;
    };

    // The order is the variant's tag.
    using Variant = std::variant<CoincidentPoints, InvalidRadius, InvalidPitch, InvalidAngle, ModelEditFailed,
                                 NonFinitePoint, NonFiniteLength, Uncarried>;

    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    EdgeBuildError(V v) : value(std::move(v)) {}

    friend bool operator==(const EdgeBuildError&, const EdgeBuildError&) = default;

    // "start and end points are coincident: [0.0, 0.0, 0.0] and [0.0, 0.0, 0.0]"
    std::string to_string() const;
    // InvalidAngle { name: "end", angle: inf }
    std::string diagnostic_text() const;
};

template <typename T>
using EdgeBuildResult = std::expected<T, EdgeBuildError>;

// All three coordinates finite.
bool is_finite(const Point& p);
// The point, or NonFinitePoint when a coordinate is NaN or infinite.
EdgeBuildResult<void> check_finite_point(const Point& p);
// Finite and above zero, subnormal values included: what radii must be.
bool is_finite_positive(double value);

// The line from p (parameter 0) to q (parameter 1), or nothing when its
// length is not finite. The points are taken as finite and apart.
std::optional<Line> line_segment(const Point& p, const Point& q);

// Uncarried when doubles cannot carry the sizes of the edge of kind `word`
// at `distance` (uncarried_shape_size, the measure being its length).
EdgeBuildResult<void> check_carried_edge(const char* word, std::initializer_list<ShapeSize> sizes, double factor,
                                         double distance);
// The line from p to q as check_carried_edge sees it: its length at the
// nearer end's distance, as a chain of corners is judged
// (uncarried_chain_side).
EdgeBuildResult<void> check_carried_line(const Point& p, const Point& q);

// The text of a non-finite length, shared by the builder families that
// refuse one: "the edge from [..] to [..] has a length that is not finite".
std::string non_finite_length_text(const Point& start, const Point& end);

// A free edge on `curve` from `start` to `end`: two darts linked under alpha0,
// a vertex at each, the edge on the first dart. The curve is stored as given;
// the points are not tested against it.
EdgeBuildResult<EdgeKey> edge_from_curve(Model& model, Point start, Point end, Curve curve);

// A closed edge on the full circle: two darts linked under alpha0 and alpha1,
// no vertex, refused when doubles cannot carry its radius where it lies; the Embedding gives the edge's one 0-cell to the edge.
EdgeBuildResult<EdgeKey> circle_edge(Model& model, const Frame& frame, double radius);

struct EdgeSplitOutcome : VariantQueries<EdgeSplitOutcome> {
    // `edge` keeps the first piece, `new_edge` takes the second, `vertex` sits
    // at the cut.
    struct Separated {
        EdgeKey edge;
        EdgeKey new_edge;
        VertexKey vertex;
        friend bool operator==(const Separated&, const Separated&) = default;
    };
    // A closed edge without vertices stays one edge and gains its first vertex.
    struct VertexInserted {
        EdgeKey edge;
        VertexKey vertex;
        friend bool operator==(const VertexInserted&, const VertexInserted&) = default;
    };

    using Variant = std::variant<Separated, VertexInserted>;

    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    EdgeSplitOutcome(V v) : value(std::move(v)) {}

    friend bool operator==(const EdgeSplitOutcome&, const EdgeSplitOutcome&) = default;
};

struct EdgeSplitError : VariantQueries<EdgeSplitError> {
    struct MissingEdge {
        EdgeKey edge;
        friend bool operator==(const MissingEdge&, const MissingEdge&) = default;
    };
    struct ConnectedOutsideProfile {
        EdgeKey edge;
        friend bool operator==(const ConnectedOutsideProfile&, const ConnectedOutsideProfile&) = default;
    };
    struct BelongsToFace {
        EdgeKey edge;
        friend bool operator==(const BelongsToFace&, const BelongsToFace&) = default;
    };
    struct NonFiniteParameter {
        double fraction;
        friend bool operator==(const NonFiniteParameter&, const NonFiniteParameter&) = default;
    };
    // `domain` runs from the smaller to the larger end parameter.
    struct ParameterOutsideDomain {
        Interval domain;
        double fraction;
        friend bool operator==(const ParameterOutsideDomain&, const ParameterOutsideDomain&) = default;
    };
    struct ParameterNearBoundary {
        double fraction;
        friend bool operator==(const ParameterNearBoundary&, const ParameterNearBoundary&) = default;
    };
    // `parameter` is the curve parameter of the cut, not the fraction.
    struct TrimFailed {
        NurbsError error;
        EdgeKey edge;
        double parameter;
        friend bool operator==(const TrimFailed&, const TrimFailed&) = default;
    };
    struct ModelEditFailed {
        ModelEditFailure failure;
        friend bool operator==(const ModelEditFailed&, const ModelEditFailed&) = default;
    };

    // The order is the variant's tag.
    using Variant = std::variant<MissingEdge, ConnectedOutsideProfile, BelongsToFace, NonFiniteParameter,
                                 ParameterOutsideDomain, ParameterNearBoundary, TrimFailed, ModelEditFailed>;

    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    EdgeSplitError(V v) : value(std::move(v)) {}

    friend bool operator==(const EdgeSplitError&, const EdgeSplitError&) = default;

    // "split parameter 1.5 is outside edge domain Interval { start: 0.0, end: 1.0 }"
    std::string to_string() const;
    // ParameterNearBoundary { fraction: 0.0 }
    std::string diagnostic_text() const;
};

template <typename T>
using EdgeSplitResult = std::expected<T, EdgeSplitError>;

// Cuts a free edge or a profile edge (two darts, free under alpha2 and alpha3,
// on no registered face) at the fraction of its interval oriented by its own
// dart.
EdgeSplitResult<EdgeSplitOutcome> split_edge_at_fraction(Model& model, EdgeKey edge, double fraction);

// Cuts the edge on every side that uses it: each alpha0 pair of its 1-cell is
// cut and the new darts are glued under alpha2 as the old ones were. With
// `reverse_pieces` the edge takes the reversed second piece and the new edge
// the reversed first one.
EdgeSplitResult<EdgeSplitOutcome> split_edge_at_parameter(Model& model, EdgeKey edge, double fraction,
                                                          bool reverse_pieces);
// What the split reads of the edge before it edits: its interval seen from its
// record's dart, and whether that dart's end has a vertex.
struct EdgeSplitReadings {
    Interval interval;
    bool start_vertex = false;
};
// The same with the readings made by the caller, which may have taken the
// model's dart index out to carry it through the cut: the split then looks
// nothing up.
EdgeSplitResult<EdgeSplitOutcome> split_edge_at_parameter(Model& model, EdgeKey edge, double fraction,
                                                          bool reverse_pieces, const EdgeSplitReadings& read);

// The curves of the two pieces of an edge cut at t of (t0, t1): line, circle
// and ellipse pieces are copies of the whole curve (their vertices bound
// them); helix and NURBS pieces are NURBS over [t0, t] and [t, t1], knots on
// [0, 1]. A helix has no NURBS form: TrimFailed.
EdgeSplitResult<std::pair<Curve, Curve>> split_curve_pieces(const Curve& curve, double t0, double t1, double t,
                                                            EdgeKey edge);

// The pairs (d, alpha_i(d)) with d below its partner and both in `darts`, each
// once, in the order of d in the list.
std::vector<std::pair<Dart, Dart>> linked_pairs_within(const GMap& map, std::span<const Dart> darts, Dim i);

}  // namespace tolm
