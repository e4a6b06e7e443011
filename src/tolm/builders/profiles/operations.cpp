// Polylines, rectangles and the append of one edge to an open profile, with
// the texts of ProfileBuildError. The chaining of many edges is in
// from_edges.cpp, beside the join it shares with the append (chain.h).
#include "tolm/builders/profiles/operations.h"

#include <optional>
#include <vector>

#include "tolm/builders/profiles/chain.h"
#include "tolm/builders/profiles/ring.h"
#include "tolm/model/boundary.h"
#include "tolm/model/model.h"
#include "tolm/model/views/profile.h"
#include "tolm/text/number.h"
#include "tolm/text/quoted.h"

namespace tolm {
namespace {

using P = ProfileBuildError;

// Visitor for std::visit in to_string: it yields a sentence, while ProfileBuildDiagnostic yields
// the alternative's name with its fields. std::visit must find a call for every alternative of the
// variant, so a new kind of error needs an overload in both visitors before the file compiles.
struct ProfileBuildMessage {
    std::string operator()(const P::EmptyPolyline&) const { return "polyline is empty"; }
    std::string operator()(const P::DisconnectedEdges&) const {
        return "the supplied edges do not form one connected profile";
    }
    std::string operator()(const P::NonManifoldEdgeConnection& e) const {
        return "more than two supplied edges meet at " + debug_text(e.point);
    }
    std::string operator()(const P::InvalidPolygon& e) const {
        return "polygon needs at least 3 points, got " + std::to_string(e.point_count);
    }
    std::string operator()(const P::ClosedProfile& e) const {
        return "profile starting at dart " + e.dart.describe() + " is already closed";
    }
    std::string operator()(const P::MissingProfile& e) const {
        return "profile " + e.profile.describe() + " does not exist";
    }
    std::string operator()(const P::MissingEdge& e) const { return "edge " + e.edge.describe() + " does not exist"; }
    // The sentence gives the edge start before the profile end, the reverse of the field order in
    // the diagnostic text. Keep the two points matched to their words when editing either one.
    std::string operator()(const P::NonContiguousEdge& e) const {
        return "edge starting at " + debug_text(e.edge_start) + " cannot be added after profile ending at " +
               debug_text(e.profile_end);
    }
    std::string operator()(const P::OpenProfile& e) const {
        return "profile starting at dart " + e.dart.describe() + " is open";
    }
    std::string operator()(const P::NonPlanarProfile& e) const {
        return "profile is not planar: " + e.error.to_string();
    }
    std::string operator()(const P::MissingVertexPoint& e) const {
        return "missing vertex point for dart " + e.dart.describe();
    }
    std::string operator()(const P::MissingEdgeCurve& e) const {
        return "missing edge curve for dart " + e.dart.describe();
    }
    // With axis "x" and a size of 0 the text begins "rectangle x size must be greater than 0,
    // got". The axis is wrapped in std::string so that the concatenation has a string operand to
    // build on.
    std::string operator()(const P::InvalidRectangleSize& e) const {
        return "rectangle " + std::string(e.axis) + " size must be greater than 0, got " + text::plain(e.value);
    }
    // The dimension is held as a std::uint8_t. std::to_string promotes it to an integer and prints
    // digits, whereas appending it directly would add a character with that code.
    std::string operator()(const P::SewFailed& e) const {
        return "darts " + e.first.describe() + " and " + e.second.describe() + " are not sewable in dimension " +
               std::to_string(e.dim);
    }
    // The wrapped cause is left out of this sentence and of the next two. It appears only in the
    // diagnostic text, so log that one when the reason for the failure matters.
    std::string operator()(const P::ModelEditFailed&) const { return "polyline model edit failed"; }
    std::string operator()(const P::EdgeCreationFailed&) const { return "failed to create polyline edge"; }
    std::string operator()(const P::Nurbs&) const { return "failed to create profile pcurve"; }
    std::string operator()(const P::CoincidentPoints& e) const {
        return "start and end points are coincident: " + debug_text(e.start) + " and " + debug_text(e.end);
    }
    std::string operator()(const P::NonFinitePoint& e) const {
        return "point " + debug_text(e.point) + " is not finite";
    }
    std::string operator()(const P::CrossingEdges& e) const {
        return "edges " + std::to_string(e.first) + " and " + std::to_string(e.second) + " of the profile cross";
    }
    std::string operator()(const P::NoEnclosedArea&) const { return "the profile encloses no area"; }
    std::string operator()(const P::NonFiniteLength& e) const { return non_finite_length_text(e.start, e.end); }
    std::string operator()(const P::Uncarried& e) const { return e.size.to_string(e.word, "length"); }
};

// Errors with plain fields print as a name and braces, so a point count of 2 gives "InvalidPolygon
// { point_count: 2 }". Errors that wrap another error print its diagnostic text in parentheses,
// and those without data print the bare name.
struct ProfileBuildDiagnostic {
    std::string operator()(const P::EmptyPolyline&) const { return "EmptyPolyline"; }
    std::string operator()(const P::DisconnectedEdges&) const { return "DisconnectedEdges"; }
    std::string operator()(const P::NonManifoldEdgeConnection& e) const {
        return "NonManifoldEdgeConnection { point: " + debug_text(e.point) + " }";
    }
    std::string operator()(const P::InvalidPolygon& e) const {
        return "InvalidPolygon { point_count: " + std::to_string(e.point_count) + " }";
    }
    std::string operator()(const P::ClosedProfile& e) const {
        return "ClosedProfile { dart: " + e.dart.describe() + " }";
    }
    std::string operator()(const P::MissingProfile& e) const {
        return "MissingProfile { profile: " + e.profile.describe() + " }";
    }
    std::string operator()(const P::MissingEdge& e) const { return "MissingEdge { edge: " + e.edge.describe() + " }"; }
    std::string operator()(const P::NonContiguousEdge& e) const {
        return "NonContiguousEdge { profile_end: " + debug_text(e.profile_end) +
               ", edge_start: " + debug_text(e.edge_start) + " }";
    }
    std::string operator()(const P::OpenProfile& e) const { return "OpenProfile { dart: " + e.dart.describe() + " }"; }
    std::string operator()(const P::NonPlanarProfile& e) const {
        return "NonPlanarProfile(" + e.error.diagnostic_text() + ")";
    }
    std::string operator()(const P::MissingVertexPoint& e) const {
        return "MissingVertexPoint { dart: " + e.dart.describe() + " }";
    }
    std::string operator()(const P::MissingEdgeCurve& e) const {
        return "MissingEdgeCurve { dart: " + e.dart.describe() + " }";
    }
    std::string operator()(const P::InvalidRectangleSize& e) const {
        return "InvalidRectangleSize { axis: " + text::quoted(e.axis) + ", value: " + text::debug(e.value) + " }";
    }
    std::string operator()(const P::SewFailed& e) const {
        return "SewFailed { first: " + e.first.describe() + ", second: " + e.second.describe() +
               ", dim: " + std::to_string(e.dim) + " }";
    }
    std::string operator()(const P::ModelEditFailed& e) const {
        return "ModelEditFailed(" + e.failure.diagnostic_text() + ")";
    }
    std::string operator()(const P::EdgeCreationFailed& e) const {
        return "EdgeCreationFailed(" + e.error.diagnostic_text() + ")";
    }
    std::string operator()(const P::Nurbs& e) const { return "Nurbs(" + e.error.diagnostic_text() + ")"; }
    std::string operator()(const P::CoincidentPoints& e) const {
        return "CoincidentPoints { start: " + debug_text(e.start) + ", end: " + debug_text(e.end) + " }";
    }
    std::string operator()(const P::NonFinitePoint& e) const {
        return "NonFinitePoint { point: " + debug_text(e.point) + " }";
    }
    std::string operator()(const P::CrossingEdges& e) const {
        return "CrossingEdges { first: " + std::to_string(e.first) + ", second: " + std::to_string(e.second) + " }";
    }
    std::string operator()(const P::NoEnclosedArea&) const { return "NoEnclosedArea"; }
    std::string operator()(const P::NonFiniteLength& e) const {
        return "NonFiniteLength { start: " + debug_text(e.start) + ", end: " + debug_text(e.end) + " }";
    }
    // The members of the nested size are flattened into the same braces as word, so the output
    // shows four fields side by side.
    std::string operator()(const P::Uncarried& e) const {
        return "Uncarried { word: " + text::quoted(e.word) + ", size: " + text::quoted(e.size.name) +
               ", value: " + text::debug(e.size.value) + ", distance: " + text::debug(e.size.distance) + " }";
    }
};

// Passes the error through from_edit_error, so a refused sew inside polyline_profile surfaces as
// SewFailed with its darts, and any other edit error as ModelEditFailed.
std::unexpected<ProfileBuildError> failed_edit(EditError error) {
    return std::unexpected(ProfileBuildError::from_edit_error(std::move(error)));
}

// The point of the vertex registered at the dart's 0-cell.
const VertexAttr* vertex_at(const Model& model, Dart d) {
    // The dart is first mapped to the representative of its 0-cell, so any dart of a vertex finds
    // the same record, not just the one it was registered with. The result is null when the cell
    // has no vertex, which append_edge_to_profile reports as MissingVertexPoint.
    return model.vertex_attr_of_cell(model.topology().cell_representative(d, Dim::Zero));
}

}  // namespace

std::optional<std::vector<Point>> line_loop_corners(const Model& model, Dart dart) {
    return line_loop_corners(model, Profile::edges(model, dart));
}

// All or nothing: one edge that is missing, is not a Line or has no start point gives nullopt,
// which means the loop cannot be judged by its corners, not that it is bad. Each edge adds only
// its start point, so a closed loop of four lines gives four corners with the first not repeated,
// the form closed_ring_defect takes. An empty span gives an empty list.
std::optional<std::vector<Point>> line_loop_corners(const Model& model, std::span<const Edge> edges) {
    std::vector<Point> corners;
    corners.reserve(edges.size());
    for (const Edge& edge : edges) {
        const EdgeAttr* record = model.edges().get(edge.key);
        if (record == nullptr || !record->curve.is<Line>()) return std::nullopt;
        const std::optional<Point> start = model.point_at_dart(edge.dart);
        if (!start) return std::nullopt;
        corners.push_back(*start);
    }
    return corners;
}

// Expects the ring without a repeated closing point. A result of nullopt means no defect was
// found, and lack of area is reported ahead of crossing sides when both apply.
std::optional<ProfileBuildError> closed_ring_defect(std::span<const Point> ring) {
    if (ring_encloses_no_area(ring)) return ProfileBuildError::NoEnclosedArea{};
    const auto plane = flat_ring_plane(ring);
    // Crossings are looked for only within a plane, so a ring for which no plane is found passes
    // without that test.
    if (!plane) return std::nullopt;
    if (auto sides = crossing_sides(ring, *plane)) return ProfileBuildError::CrossingEdges{sides->first, sides->second};
    return std::nullopt;
}

ProfileBuildError ProfileBuildError::from_edit_error(EditError error) {
    // The pointer refers into error, so its fields have to be read before error is moved from. The
    // move below happens only on the path where this lookup found nothing.
    if (const auto* refused = error.get_if<EditError::NotSewable>()) {
        return SewFailed{refused->first, refused->second, static_cast<std::uint8_t>(refused->dim)};
    }
    return ModelEditFailed{ModelEditFailure(std::move(error))};
}

std::string ProfileBuildError::to_string() const { return std::visit(ProfileBuildMessage{}, value); }
std::string ProfileBuildError::diagnostic_text() const { return std::visit(ProfileBuildDiagnostic{}, value); }

// Works in two stages. Every test of the points, and the building of all the lines, comes before
// the first add_dart, so a refusal on geometry leaves the model untouched. Then darts, vertices
// and edges are added and sewn into a chain. Five points that trace a square and return to the
// start give 4 edges, 8 darts and 4 vertices; three points of an open chain give 2 edges, 4 darts
// and 3 vertices.
ProfileBuildResult<ProfileKey> polyline_profile(Model& model, std::span<const Point> points) {
    // A single point is refused as well as none, since it makes no segment. Past this line
    // front(), back() and size() - 1 can be used without further checks.
    if (points.size() < 2) return std::unexpected(ProfileBuildError::EmptyPolyline{});
    // This has to precede the distance tests: a NaN distance compares false with any bound, so
    // such a point would pass as distinct from its neighbour.
    for (const Point& p : points) {
        if (!is_finite(p)) return std::unexpected(ProfileBuildError::NonFinitePoint{p});
    }
    // A zero-length segment has no direction (0/0); a repeated point is refused
    // rather than stored as a NaN line.
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        // Only neighbours are compared here, and a distance exactly at the bound counts as
        // coincident. A chain A, B, A passes this loop and is then treated as closed.
        if (points[i].distance_squared_to(points[i + 1]) <= kSameChainPointSquared) {
            return std::unexpected(ProfileBuildError::CoincidentPoints{points[i], points[i + 1]});
        }
    }
    const std::size_t segments = points.size() - 1;
    std::vector<Curve> lines;
    lines.reserve(segments);
    for (std::size_t i = 0; i < segments; ++i) {
        auto line = line_segment(points[i], points[i + 1]);
        // Finite points do not guarantee a finite length: in double arithmetic, 1e308 minus -1e308
        // overflows to infinity.
        if (!line) return std::unexpected(ProfileBuildError::NonFiniteLength{points[i], points[i + 1]});
        lines.push_back(*line);
    }
    // Closure is decided by position alone, with the same bound as the neighbour test. Two points
    // can never count as closed, because that test has already refused them if they coincide, so a
    // closed chain has at least three points here.
    const bool closed = points.front().distance_squared_to(points.back()) <= kSameChainPointSquared;
    if (auto lost = uncarried_chain_side(closed ? points.first(points.size() - 1) : points, closed)) {
        return std::unexpected(ProfileBuildError::Uncarried{"polyline", std::move(*lost)});
    }
    // The ring is its points without the last, which repeats the first.
    if (closed) {
        // Only closed chains are tested for area and crossings; an open chain may cross itself.
        if (auto refused = closed_ring_defect(points.first(points.size() - 1))) return std::unexpected(*refused);
    }

    std::vector<Dart> starts, ends;
    starts.reserve(segments);
    ends.reserve(segments);
    // Each segment gets its own pair of darts, s at its start and e at its end, linked in
    // dimension zero. A vertex is registered only at s, since an inner point is the start of the
    // next segment and e comes to share that vertex through the sew below. The line is moved into
    // the edge, so lines[i] must not be read afterwards.
    for (std::size_t i = 0; i < segments; ++i) {
        const Dart s = model.add_dart();
        const Dart e = model.add_dart();
        if (auto linked = model.link(Dim::Zero, s, e); !linked) return failed_edit(linked.error());
        model.add_vertex(VertexAttr{s, points[i], std::nullopt}, Lineage::fresh());
        model.add_edge(EdgeAttr{s, std::move(lines[i]), std::nullopt}, Lineage::fresh());
        starts.push_back(s);
        ends.push_back(e);
    }
    // Segment i's end is sewn to the start of segment i + 1; three segments need two such sews.
    // The end brings no vertex record of its own, so the joined cell keeps the one registered at
    // the start.
    for (std::size_t i = 0; i + 1 < segments; ++i) {
        if (auto sewn = model.sew(Dim::One, ends[i], starts[i + 1]); !sewn) return failed_edit(sewn.error());
    }
    if (closed) {
        // The last end takes over the vertex of the first start, so no separate vertex is stored
        // for the repeated last point.
        if (auto sewn = model.sew(Dim::One, ends.back(), starts.front()); !sewn) return failed_edit(sewn.error());
    } else {
        // In an open chain no later segment supplies a vertex for the last end, so it gets its
        // own. append_edge_to_profile depends on it and refuses a profile whose end has no vertex.
        model.add_vertex(VertexAttr{ends.back(), points.back(), std::nullopt}, Lineage::fresh());
    }
    return model.add_profile(starts.front(), Lineage::fresh());
}

// The frame origin is a corner of the rectangle, not its centre, and the sides run along x_dir
// first. Sizes 2 and 3 give the corners o, o + 2x, o + 2x + 3y and o + 3y.
ProfileBuildResult<ProfileKey> rectangle_profile(Model& model, const Frame& frame, double x_size, double y_size) {
    if (!is_finite_positive(x_size)) return std::unexpected(ProfileBuildError::InvalidRectangleSize{"x", x_size});
    if (!is_finite_positive(y_size)) return std::unexpected(ProfileBuildError::InvalidRectangleSize{"y", y_size});
    const Point o = frame.origin;
    // Judged at its corner, as a block is; a non-finite corner is refused
    // with the polyline's text.
    if (auto lost = uncarried_shape_size({{"size x", x_size, 0}, {"size y", y_size, 0}}, 1.0, placement_distance(o))) {
        return std::unexpected(ProfileBuildError::Uncarried{"rectangle", std::move(*lost)});
    }
    // The origin is listed again at the end so that polyline_profile finds first and last point
    // equal and closes the chain.
    const Point corners[] = {
        o,
        o + frame.x_dir * x_size,
        o + frame.x_dir * x_size + frame.y_dir * y_size,
        o + frame.y_dir * y_size,
        o,
    };
    return polyline_profile(model, corners);
}

// The edge must already exist in the model and may run in either direction. The steps are to find
// the free ends of the profile, orient the edge against them, look up the vertex keys, sew, and
// test the ring if the edge closed it. On success the same profile key is returned.
ProfileBuildResult<ProfileKey> append_edge_to_profile(Model& model, ProfileKey profile, EdgeKey edge) {
    const ProfileAttr* record = model.profiles().get(profile);
    if (record == nullptr) return std::unexpected(ProfileBuildError::MissingProfile{profile});
    const Dart d = record->dart;
    if (BoundaryWalk::is_closed(model, d)) return std::unexpected(ProfileBuildError::ClosedProfile{d});

    std::vector<Dart> walk = BoundaryWalk(model, d).collect_darts();
    // An empty walk breaks an invariant of the model rather than a rule for the caller's input, so
    // it goes to fault and not to a ProfileBuildError.
    if (walk.empty()) fault("non-empty profile should have an end dart");
    const Dart t = walk.back();

    const VertexAttr* start = vertex_at(model, d);
    if (start == nullptr) return std::unexpected(ProfileBuildError::MissingVertexPoint{d});
    const VertexAttr* end = vertex_at(model, t);
    if (end == nullptr) return std::unexpected(ProfileBuildError::MissingVertexPoint{t});

    const EdgeAttr* edge_record = model.edges().get(edge);
    if (edge_record == nullptr) return std::unexpected(ProfileBuildError::MissingEdge{edge});
    const Dart a = edge_record->dart;
    // alpha in dimension zero leads from one end of the edge to the other, the same link
    // polyline_profile sets between s and e.
    const Dart b = model.topology().alpha(Dim::Zero, a);
    const VertexAttr* at_a = vertex_at(model, a);
    if (at_a == nullptr) return std::unexpected(ProfileBuildError::MissingVertexPoint{a});
    const VertexAttr* at_b = vertex_at(model, b);
    if (at_b == nullptr) return std::unexpected(ProfileBuildError::MissingVertexPoint{b});

    auto key_at = [&](Dart x) { return model.vertex_key_of_cell(model.topology().cell_representative(x, Dim::Zero)); };
    // The vertex keys start as null because orient_join is needed first to tell which ends meet.
    // They are filled in below for just the ends that take part.
    ChainEnds ends{d, start->point, VertexKey::null(), t, end->point, VertexKey::null()};
    ChainEdge joined{edge, a, b, at_a->point, at_b->point, VertexKey::null(), VertexKey::null()};
    auto join = orient_join(ends, joined);
    if (!join) return std::unexpected(join.error());
    // Every key the join merges, looked up before the map changes.
    const auto end_key = key_at(t);
    if (!end_key) return std::unexpected(ProfileBuildError::MissingVertexPoint{t});
    const auto join_key = key_at(join->join);
    if (!join_key) return std::unexpected(ProfileBuildError::MissingVertexPoint{join->join});
    // The profile is always joined at its end dart t, while the edge may meet it with a or b. The
    // key therefore goes into the edge's start or end slot according to which dart was chosen.
    ends.end_vertex = *end_key;
    (join->join == a ? joined.start_vertex : joined.end_vertex) = *join_key;
    // Only a closing edge also brings its far end together with the profile's start, so this
    // second pair of keys is needed only then. For an edge that leaves the profile open, both
    // remain null.
    if (join->closes) {
        const auto start_key = key_at(d);
        if (!start_key) return std::unexpected(ProfileBuildError::MissingVertexPoint{d});
        const auto far_key = key_at(join->far);
        if (!far_key) return std::unexpected(ProfileBuildError::MissingVertexPoint{join->far});
        ends.start_vertex = *start_key;
        (join->far == a ? joined.start_vertex : joined.end_vertex) = *far_key;
    }
    if (auto sewn = sew_join(model, ends, joined, *join); !sewn) return std::unexpected(sewn.error());
    if (join->closes) {
        // The corners are read back from the model, so the loop has to be sewn shut first. If any
        // edge is not a line there are no corners to judge, and the closed profile is accepted
        // without the area and crossing tests.
        if (const auto corners = line_loop_corners(model, d)) {
            if (auto refused = closed_ring_defect(*corners)) return std::unexpected(*refused);
        }
    }
    return profile;
}

}  // namespace tolm
