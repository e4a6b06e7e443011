// The free-edge builders (edge_from_curve, circle_edge) and the texts of
// EdgeBuildError and EdgeSplitError. The split itself is in split.cpp.
#include "tolm/builders/edges/operations.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "tolm/model/model.h"
#include "tolm/text/number.h"
#include "tolm/text/quoted.h"

namespace tolm {
namespace {

// Squared distances at or below this count as one point (a length of 1e-9).
constexpr double kSamePointSquared = 1e-18;

// The short text of each build error, chosen by std::visit. The visitor needs an overload for
// every kind the variant can hold, so a new kind does not compile until it has a text both here
// and in EdgeBuildDiagnostic.
struct EdgeBuildMessage {
    std::string operator()(const EdgeBuildError::CoincidentPoints& e) const {
        return "start and end points are coincident: " + debug_text(e.start) + " and " + debug_text(e.end);
    }
    std::string operator()(const EdgeBuildError::InvalidRadius& e) const {
        return "Invalid radius: " + text::plain(e.radius);
    }
    std::string operator()(const EdgeBuildError::InvalidPitch& e) const {
        return "Invalid pitch: " + text::plain(e.pitch);
    }
    std::string operator()(const EdgeBuildError::InvalidAngle& e) const {
        return "Invalid " + std::string(e.name) + " angle: " + text::plain(e.angle);
    }
    // The cause is left out of this text; diagnostic_text spells it out.
    std::string operator()(const EdgeBuildError::ModelEditFailed&) const { return "edge model edit failed"; }
    std::string operator()(const EdgeBuildError::NonFinitePoint& e) const {
        return "point " + debug_text(e.point) + " is not finite";
    }
    // For a circle both points are the same, so the text names one point twice.
    std::string operator()(const EdgeBuildError::NonFiniteLength& e) const {
        return non_finite_length_text(e.start, e.end);
    }
    std::string operator()(const EdgeBuildError::Uncarried& e) const { return e.size.to_string(e.word, "length"); }
};

// The full text of each build error: the name of the kind, then its fields in braces. Numbers go
// through text::debug and strings through text::quoted, while a nested model failure is written by
// its own diagnostic_text in parentheses.
struct EdgeBuildDiagnostic {
    std::string operator()(const EdgeBuildError::CoincidentPoints& e) const {
        return "CoincidentPoints { start: " + debug_text(e.start) + ", end: " + debug_text(e.end) + " }";
    }
    std::string operator()(const EdgeBuildError::InvalidRadius& e) const {
        return "InvalidRadius { radius: " + text::debug(e.radius) + " }";
    }
    std::string operator()(const EdgeBuildError::InvalidPitch& e) const {
        return "InvalidPitch { pitch: " + text::debug(e.pitch) + " }";
    }
    std::string operator()(const EdgeBuildError::InvalidAngle& e) const {
        return "InvalidAngle { name: " + text::quoted(e.name) + ", angle: " + text::debug(e.angle) + " }";
    }
    std::string operator()(const EdgeBuildError::ModelEditFailed& e) const {
        return "ModelEditFailed(" + e.failure.diagnostic_text() + ")";
    }
    std::string operator()(const EdgeBuildError::NonFinitePoint& e) const {
        return "NonFinitePoint { point: " + debug_text(e.point) + " }";
    }
    std::string operator()(const EdgeBuildError::NonFiniteLength& e) const {
        return "NonFiniteLength { start: " + debug_text(e.start) + ", end: " + debug_text(e.end) + " }";
    }
    // The size is not nested as a field of its own: its name, value and distance are written next
    // to the word, with the name under the label `size`.
    std::string operator()(const EdgeBuildError::Uncarried& e) const {
        return "Uncarried { word: " + text::quoted(e.word) + ", size: " + text::quoted(e.size.name) +
               ", value: " + text::debug(e.size.value) + ", distance: " + text::debug(e.size.distance) + " }";
    }
};

using S = EdgeSplitError;

// The short texts of the split errors, built like EdgeBuildMessage. TrimFailed gives the edge and
// the parameter but not the underlying trim error, which appears only in the diagnostic form.
struct EdgeSplitMessage {
    std::string operator()(const S::MissingEdge& e) const { return "edge " + e.edge.describe() + " does not exist"; }
    std::string operator()(const S::ConnectedOutsideProfile& e) const {
        return "edge " + e.edge.describe() + " is connected outside a profile";
    }
    std::string operator()(const S::BelongsToFace& e) const {
        return "edge " + e.edge.describe() + " belongs to a face; use a face-boundary split builder";
    }
    std::string operator()(const S::NonFiniteParameter& e) const {
        return "split parameter must be finite, got " + text::plain(e.fraction);
    }
    std::string operator()(const S::ParameterOutsideDomain& e) const {
        return "split parameter " + text::plain(e.fraction) + " is outside edge domain " + debug_text(e.domain);
    }
    std::string operator()(const S::ParameterNearBoundary& e) const {
        return "split parameter " + text::plain(e.fraction) + " is too close to an edge boundary";
    }
    std::string operator()(const S::TrimFailed& e) const {
        return "failed to trim edge " + e.edge.describe() + " at split parameter " + text::plain(e.parameter);
    }
    std::string operator()(const S::ModelEditFailed&) const { return "edge split model edit failed"; }
};

// The full texts of the split errors. It follows the layout of EdgeBuildDiagnostic, so a field
// added to an error has to be added to its text by hand.
struct EdgeSplitDiagnostic {
    std::string operator()(const S::MissingEdge& e) const { return "MissingEdge { edge: " + e.edge.describe() + " }"; }
    std::string operator()(const S::ConnectedOutsideProfile& e) const {
        return "ConnectedOutsideProfile { edge: " + e.edge.describe() + " }";
    }
    std::string operator()(const S::BelongsToFace& e) const {
        return "BelongsToFace { edge: " + e.edge.describe() + " }";
    }
    std::string operator()(const S::NonFiniteParameter& e) const {
        return "NonFiniteParameter { fraction: " + text::debug(e.fraction) + " }";
    }
    std::string operator()(const S::ParameterOutsideDomain& e) const {
        return "ParameterOutsideDomain { domain: " + debug_text(e.domain) + ", fraction: " + text::debug(e.fraction) +
               " }";
    }
    std::string operator()(const S::ParameterNearBoundary& e) const {
        return "ParameterNearBoundary { fraction: " + text::debug(e.fraction) + " }";
    }
    std::string operator()(const S::TrimFailed& e) const {
        return "TrimFailed { error: " + e.error.diagnostic_text() + ", edge: " + e.edge.describe() +
               ", parameter: " + text::debug(e.parameter) + " }";
    }
    std::string operator()(const S::ModelEditFailed& e) const {
        return "ModelEditFailed(" + e.failure.diagnostic_text() + ")";
    }
};

// Wraps a failed model edit as a build error. The result is a std::unexpected and not a whole
// EdgeBuildResult, so a builder can return it directly whatever its value type.
std::unexpected<EdgeBuildError> edit_failed(EditError error) {
    return std::unexpected<EdgeBuildError>(EdgeBuildError::ModelEditFailed{ModelEditFailure(std::move(error))});
}

}  // namespace

std::string EdgeBuildError::to_string() const { return std::visit(EdgeBuildMessage{}, value); }
std::string EdgeBuildError::diagnostic_text() const { return std::visit(EdgeBuildDiagnostic{}, value); }
std::string EdgeSplitError::to_string() const { return std::visit(EdgeSplitMessage{}, value); }
std::string EdgeSplitError::diagnostic_text() const { return std::visit(EdgeSplitDiagnostic{}, value); }

bool is_finite(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

EdgeBuildResult<void> check_finite_point(const Point& p) {
    if (!is_finite(p)) return std::unexpected(EdgeBuildError::NonFinitePoint{p});
    return {};
}

// Both tests are needed: infinity passes the comparison with zero, and zero and negative numbers
// pass the finite test. NaN fails either one.
bool is_finite_positive(double value) { return std::isfinite(value) && value > 0.0; }

// The line starts at p, points towards q and carries their distance as its length, so swapping the
// arguments reverses it. The points must differ, since a zero difference has no direction; that is
// left to the caller.
std::optional<Line> line_segment(const Point& p, const Point& q) {
    const Vector d = q - p;
    // Scaled on the way, so that only a length beyond the largest double
    // (points more than about 1.8e308 apart) is refused.
    const double length = d.length();
    // Tested before the axis is built, so no direction is taken from a difference of unbounded
    // length. A NaN length is refused here as well.
    if (!std::isfinite(length)) return std::nullopt;
    return Line{Axis{p, unit_vector(d)}, length};
}

// Passes the sizes on to uncarried_shape_size and turns the one it gives back, if any, into an
// error that also holds the word for the kind of edge. The factor is 1 where the size is the
// length itself, as for a line, and a full turn where it is a radius.
EdgeBuildResult<void> check_carried_edge(const char* word, std::initializer_list<ShapeSize> sizes, double factor,
                                         double distance) {
    if (auto lost = uncarried_shape_size(sizes, factor, distance)) {
        return std::unexpected(EdgeBuildError::Uncarried{word, std::move(*lost)});
    }
    return {};
}

EdgeBuildResult<void> check_carried_line(const Point& p, const Point& q) {
    // The length is judged at the lesser placement distance of the two ends: with 10 at one end
    // and 1000 at the other, the check gets 10.
    const double distance = std::min(placement_distance(p), placement_distance(q));
    return check_carried_edge("line", {{"length", p.distance_to(q), 1}}, 1.0, distance);
}

std::string non_finite_length_text(const Point& start, const Point& end) {
    return "the edge from " + debug_text(start) + " to " + debug_text(end) + " has a length that is not finite";
}

// Builds an open edge from two darts, with a vertex on each. The points and their distance are
// checked before the first dart is added, so refused input leaves the model as it was. The curve
// is stored as given and is not compared with the points: the caller must pass one that runs from
// start to end.
EdgeBuildResult<EdgeKey> edge_from_curve(Model& model, Point start, Point end, Curve curve) {
    // A NaN coordinate would slip through the distance test below, and an
    // infinite one gives a vertex no curve parameter can reach.
    if (auto finite = check_finite_point(start); !finite) return std::unexpected(finite.error());
    if (auto finite = check_finite_point(end); !finite) return std::unexpected(finite.error());
    // Squares are compared, which saves the root: points 2e-9 apart give 4e-18 and pass, while
    // points 5e-10 apart give 2.5e-19 and are refused. A closed curve with equal ends therefore
    // cannot be built here; circle_edge makes its edge without this test.
    if (start.distance_squared_to(end) <= kSamePointSquared) {
        return std::unexpected(EdgeBuildError::CoincidentPoints{start, end});
    }
    const Dart d0 = model.add_dart();
    const Dart d1 = model.add_dart();
    // This link makes the two darts the ends of one edge. They are not linked in Dim::One, so they
    // stay in separate 0-cells and each can carry its own vertex.
    if (auto linked = model.link(Dim::Zero, d0, d1); !linked) return edit_failed(linked.error());
    // The start goes on d0, the dart the edge is also registered with, so the edge's dart sits at
    // the start of the curve.
    model.add_vertex(VertexAttr{d0, start, std::nullopt}, Lineage::fresh());
    model.add_vertex(VertexAttr{d1, end, std::nullopt}, Lineage::fresh());
    return model.add_edge(EdgeAttr{d0, std::move(curve), std::nullopt}, Lineage::fresh());
}

// Builds a closed edge whose two darts are linked to each other in both dimensions, and which has
// no vertex. As in edge_from_curve, the input is checked before the model is touched.
EdgeBuildResult<EdgeKey> circle_edge(Model& model, const Frame& frame, double radius) {
    if (!is_finite_positive(radius)) return std::unexpected(EdgeBuildError::InvalidRadius{radius});
    // A radius whose circumference overflows: the edge starts and ends at its
    // point at angle 0.
    if (!std::isfinite(kFullTurn * radius)) {
        // A radius of 1e308 is finite and positive and so passes the first test, but a full turn
        // of it is about 6.3e308, beyond the largest double.
        const Point at_zero = frame.origin + frame.x_dir * radius;
        return std::unexpected(EdgeBuildError::NonFiniteLength{at_zero, at_zero});
    }
    // At its centre's distance, as a disc's.
    if (auto carried = check_carried_edge("circle", {{"radius", radius, 1}}, kFullTurn,
                                          placement_distance(frame.origin));
        !carried) {
        return std::unexpected(std::move(carried.error()));
    }
    const Dart d0 = model.add_dart();
    const Dart d1 = model.add_dart();
    if (auto linked = model.link(Dim::Zero, d0, d1); !linked) return edit_failed(linked.error());
    // The second link closes the loop: it puts both darts in the same 0-cell, where the open edge
    // of edge_from_curve has two.
    if (auto linked = model.link(Dim::One, d0, d1); !linked) return edit_failed(linked.error());
    // The edge has to be added before the embedding is written, because its key is what the 0-cell
    // gets as owner. One entry on d0 is enough, as d1 lies in the same cell.
    const EdgeKey key = model.add_edge(EdgeAttr{d0, Circle{frame, radius}, std::nullopt}, Lineage::fresh());
    // No vertex entity: the edge itself owns its single 0-cell.
    model.embedding_mut().insert(Dim::Zero, d0, CellOwner(key));
    return key;
}

}  // namespace tolm
