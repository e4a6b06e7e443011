// Shells, faces, bounds and edge loops of an export; the edges and vertices of
// the model written once per solid through the export state.
#include "tolm/exchange/step/export/faces.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "tolm/base/fault.h"
#include "tolm/exchange/step/export/geometry.h"
#include "tolm/exchange/step/export/parameters.h"
#include "tolm/exchange/step/export/rings.h"
#include "tolm/exchange/step/export/seams.h"
#include "tolm/model/model.h"
#include "tolm/model/sheet.h"

namespace tolm {
namespace {

using step_export::V;
using step_export::logical;
using step_export::reference;

// A fitted seam strays from its support by at most this share of the
// document's uncertainty, leaving the rest to the vertices it ends at.
constexpr double kSeamFitShare = 0.5;
using step_export::reference_list;

// Whether a synthetic stretch from a vertex back to itself only bridges the
// rounding between two pcurves that end there: its ends and its middle are
// one point on the surface, within the document's uncertainty. A whole turn
// round a period has its middle across the surface. Written, it would be a
// closed edge on a curve that does not close at its vertex.
bool rounding_gap(const Surface& surface, const Stretch::Synthetic& s, double precision) {
    const Point a = surface.point_at(s.start.x, s.start.y);
    const Point b = surface.point_at(s.end.x, s.end.y);
    const Point m = surface.point_at(0.5 * (s.start.x + s.end.x), 0.5 * (s.start.y + s.end.y));
    return a.distance_to(b) <= precision && a.distance_to(m) <= precision;
}

// A model edge as one dart runs along it: the edge and its two ends in the
// dart's direction.
struct ResolvedEdgeUse {
    EdgeKey edge;
    VertexRef start;
    VertexRef end;
};

std::optional<VertexKey> vertex_at(const Model& model, Dart dart) {
    return model.vertex_key_of_cell(model.topology().cell_representative(dart, Dim::Zero));
}

// The registered edge whose 1-cell holds the dart, and its ends seen from the
// dart: two distinct vertices; one (a closed edge, or an end without one),
// used at both ends; or none, when the start of the curve stands for both.
// Each cell is walked once here, so a ring resolves each of its edge uses once.
std::expected<ResolvedEdgeUse, StepTopologyError> resolve_edge_use(const Model& model, Dart dart) {
    const GMap& map = model.topology();
    if (!map.contains(dart)) return std::unexpected(StepTopologyError::DartWithoutEdge{dart});
    const auto key = model.edge_key_of_cell(map.cell_representative(dart, Dim::One));
    if (!key || !model.edges().contains(*key)) return std::unexpected(StepTopologyError::DartWithoutEdge{dart});
    const auto near = vertex_at(model, dart);
    if (!near) {
        const VertexRef start{VertexRef::EdgeStart{*key}};
        return ResolvedEdgeUse{*key, start, start};
    }
    const VertexRef start{VertexRef::ModelVertex{*near}};
    const auto far = vertex_at(model, map.alpha(Dim::Zero, dart));
    if (far && *far != *near) return ResolvedEdgeUse{*key, start, VertexRef{VertexRef::ModelVertex{*far}}};
    return ResolvedEdgeUse{*key, start, start};
}

// The EDGE_CURVE of the edge, written in the edge's own direction on first use.
std::expected<EntityId, StepError> edge_curve_id(Part21Builder& builder, const Model& model, EdgeKey key,
                                                 StepExportState& state) {
    if (const auto found = state.edge_curves.find(key); found != state.edge_curves.end()) return found->second;
    const EdgeAttr* attr = model.edges().get(key);
    if (attr == nullptr) fault("edge key should be in map");
    auto ends = resolve_edge_use(model, attr->dart);
    if (!ends) return std::unexpected(StepError(std::move(ends.error())));
    auto start = vertex_point_id(builder, model, ends->start, state);
    if (!start) return std::unexpected(StepError(std::move(start.error())));
    auto end = vertex_point_id(builder, model, ends->end, state);
    if (!end) return std::unexpected(StepError(std::move(end.error())));
    // A circle without a vertex whose vertex is written where a cut meets it
    // is written turned to start there too: a reader that drops the vertex
    // again (removing the seam as we do) then keeps the circle's start at it.
    std::optional<Curve> turned;
    if (const auto cut = state.edge_cut_points.find(key); cut != state.edge_cut_points.end()) {
        if (const Circle* circle = attr->curve.get_if<Circle>()) {
            const Frame& plane = circle->plane;
            const Vector radial = cut->second - plane.origin;
            const Vector x = radial - plane.z_dir * radial.dot(plane.z_dir);
            if (auto frame = Frame::try_from_xz(plane.origin, x, plane.z_dir)) {
                turned = Curve(Circle{*frame, circle->radius});
            }
        }
    }
    auto curve = export_curve(builder, turned ? *turned : attr->curve);
    if (!curve) return std::unexpected(StepError(std::move(curve.error())));
    const Interval interval = model.edge_interval(key, attr->dart);
    if (const auto uses = state.edge_pcurves.find(key); !turned && uses != state.edge_pcurves.end()) {
        auto surface_curve = write_surface_curve(builder, *curve, attr->curve, interval, uses->second,
                                                 state.surface_curves);
        if (!surface_curve) return surface_curve;
        curve = *surface_curve;
    }
    const EntityId id = builder.add(write_edge_curve(*start, *end, *curve, interval.end >= interval.start));
    state.edge_curves.emplace(key, id);
    return id;
}

// The ORIENTED_EDGE of a model edge as the face runs along it.
std::expected<EntityId, StepError> edge_use_id(Part21Builder& builder, const Model& model, Dart dart, EdgeKey edge,
                                               StepExportState& state) {
    auto curve = edge_curve_id(builder, model, edge, state);
    if (!curve) return curve;
    const Dart own = model.edges().get(edge)->dart;
    const auto opposite = model.topology().relative_orientation(own, dart, Dim::One);
    if (!opposite) fault("edge orientation requires dart to belong to edge");
    return builder.add(Part21Record{"ORIENTED_EDGE", part21_values(V::string(""), V::derived(), V::derived(),
                                                                   reference(*curve), logical(!*opposite))});
}

// A split closed edge's written vertices: 0 its own, k its split k − 1, each
// VERTEX_POINT written on first use.
std::expected<EntityId, StepError> split_vertex_id(Part21Builder& builder, const Model& model, EdgeKey key,
                                                   const VertexRef& own, std::size_t k, StepExportState& state) {
    if (k == 0) {
        auto id = vertex_point_id(builder, model, own, state);
        if (!id) return std::unexpected(StepError(std::move(id.error())));
        return *id;
    }
    StepExportState::SplitEdge& split = state.split_edges.at(key);
    if (split.vertices.empty()) {
        for (const Point& point : split.points) split.vertices.push_back(write_vertex_point(builder, point));
    }
    return split.vertices[k - 1];
}

// The written vertex a use of a split edge enters (and leaves) at.
std::size_t entry_vertex(const StepExportState::SplitEdge& split, const Stretch::EdgeUse& use) {
    if (!use.enters_at) return 0;
    const auto at = std::find(split.fractions.begin(), split.fractions.end(), *use.enters_at);
    if (at == split.fractions.end()) fault("a use enters a split edge at one of its splits");
    return static_cast<std::size_t>(at - split.fractions.begin()) + 1;
}

// The ORIENTED_EDGEs of a use of a split closed edge, from the vertex it
// enters at round to it again; the pieces' EDGE_CURVEs, over the edge's one
// curve, are written on first use.
std::expected<std::vector<EntityId>, StepError> split_edge_use_ids(Part21Builder& builder, const Model& model,
                                                                   const Stretch::EdgeUse& use,
                                                                   const ResolvedEdgeUse& resolved,
                                                                   StepExportState& state) {
    const EdgeAttr* attr = model.edges().get(resolved.edge);
    if (attr == nullptr) fault("edge key should be in map");
    const std::size_t count = state.split_edges.at(resolved.edge).fractions.size() + 1;
    if (state.split_edges.at(resolved.edge).pieces.empty()) {
        auto own = resolve_edge_use(model, attr->dart);
        if (!own) return std::unexpected(StepError(std::move(own.error())));
        std::vector<EntityId> vertices;
        for (std::size_t k = 0; k < count; ++k) {
            auto id = split_vertex_id(builder, model, resolved.edge, own->start, k, state);
            if (!id) return std::unexpected(std::move(id.error()));
            vertices.push_back(*id);
        }
        auto curve = export_curve(builder, attr->curve);
        if (!curve) return std::unexpected(StepError(std::move(curve.error())));
        const Interval interval = model.edge_interval(resolved.edge, attr->dart);
        std::vector<EntityId> pieces;
        for (std::size_t k = 0; k < count; ++k) {
            pieces.push_back(builder.add(
                write_edge_curve(vertices[k], vertices[(k + 1) % count], *curve, interval.end >= interval.start)));
        }
        state.split_edges.at(resolved.edge).pieces = std::move(pieces);
    }
    const StepExportState::SplitEdge& split = state.split_edges.at(resolved.edge);
    const auto opposite = model.topology().relative_orientation(attr->dart, use.dart, Dim::One);
    if (!opposite) fault("edge orientation requires dart to belong to edge");
    const std::size_t first = entry_vertex(split, use);
    std::vector<EntityId> ids;
    for (std::size_t i = 0; i < count; ++i) {
        // Along the edge, piece k leaves vertex k; against it, piece k − 1 is
        // run backwards from vertex k.
        const std::size_t piece = *opposite ? (first + count - 1 - i) % count : (first + i) % count;
        ids.push_back(builder.add(Part21Record{"ORIENTED_EDGE", part21_values(V::string(""), V::derived(), V::derived(),
                                                                              reference(split.pieces[piece]),
                                                                              logical(!*opposite))}));
    }
    return ids;
}

// The EDGE_LOOP of the ring and its bound: first the start VERTEX_POINT of
// every stretch, then the stretches' ORIENTED_EDGEs.
std::expected<EntityId, StepError> write_ring(Part21Builder& builder, const Model& model, const Ring& ring,
                                              FaceSeams& seams, StepExportState& state) {
    const std::size_t n = ring.stretches.size();
    std::vector<std::optional<ResolvedEdgeUse>> uses(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (const auto* use = ring.stretches[i].edge_use()) {
            auto resolved = resolve_edge_use(model, use->dart);
            if (!resolved) return std::unexpected(StepError(std::move(resolved.error())));
            uses[i] = std::move(*resolved);
        }
    }
    // A use of a split edge starts and ends at the written vertex it enters at.
    auto split_of = [&](std::size_t i) -> const StepExportState::SplitEdge* {
        if (!uses[i]) return nullptr;
        const auto found = state.split_edges.find(uses[i]->edge);
        return found == state.split_edges.end() ? nullptr : &found->second;
    };
    auto split_entry_id = [&](std::size_t i) {
        const std::size_t k = entry_vertex(*split_of(i), *ring.stretches[i].edge_use());
        const EdgeAttr* attr = model.edges().get(uses[i]->edge);
        if (attr == nullptr) fault("edge key should be in map");
        auto own = resolve_edge_use(model, attr->dart);
        if (!own) return std::expected<EntityId, StepError>(std::unexpected(StepError(std::move(own.error()))));
        return split_vertex_id(builder, model, uses[i]->edge, own->start, k, state);
    };
    std::vector<EntityId> starts;
    starts.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t before = (i + n - 1) % n;
        const std::optional<ResolvedEdgeUse>& previous = uses[before];
        std::expected<EntityId, StepTopologyError> id = EntityId{};
        if (uses[i] && split_of(i) != nullptr) {
            auto entry = split_entry_id(i);
            if (!entry) return std::unexpected(std::move(entry.error()));
            id = *entry;
        } else if (uses[i]) {
            id = vertex_point_id(builder, model, uses[i]->start, state);
        } else if (previous && split_of(before) != nullptr) {
            auto entry = split_entry_id(before);
            if (!entry) return std::unexpected(std::move(entry.error()));
            id = *entry;
        } else if (previous) {
            id = vertex_point_id(builder, model, previous->end, state);
        } else {
            id = synthetic_corner_id(builder, ring.stretches[i].synthetic()->start, seams.corners, seams.periodicity,
                                     *seams.surface);
        }
        if (!id) return std::unexpected(StepError(std::move(id.error())));
        starts.push_back(*id);
    }
    std::vector<EntityId> edges;
    edges.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Stretch& stretch = ring.stretches[i];
        std::expected<EntityId, StepError> id = EntityId{};
        if (uses[i] && split_of(i) != nullptr) {
            auto pieces = split_edge_use_ids(builder, model, *stretch.edge_use(), *uses[i], state);
            if (!pieces) return std::unexpected(std::move(pieces.error()));
            edges.insert(edges.end(), pieces->begin(), pieces->end());
            continue;
        }
        if (uses[i]) {
            id = edge_use_id(builder, model, stretch.edge_use()->dart, uses[i]->edge, state);
        } else {
            const Stretch::Synthetic& s = *stretch.synthetic();
            if (starts[i] == starts[(i + 1) % n] && n > 1 && rounding_gap(*seams.surface, s, state.precision)) continue;
            id = write_seam_edge(builder, s.start, s.end, starts[i], starts[(i + 1) % n], seams);
        }
        if (!id) return id;
        edges.push_back(*id);
    }
    const EntityId loop = builder.add(Part21Record{"EDGE_LOOP", part21_values(V::string(""), reference_list(edges))});
    return builder.add(Part21Record{ring.outer ? "FACE_OUTER_BOUND" : "FACE_BOUND",
                                    part21_values(V::string(""), reference(loop), logical(true))});
}

// A reader that rebuilds every pcurve by projecting the edge's 3D curve onto
// the face's surface may fit a circle on a sphere that is not one of its
// parallels coarsely near the poles, moving the face's area by parts in 10^4.
// A cap of a sphere, bounded by one closed circle whose axis runs through the
// centre, is therefore written on the sphere turned so that the circle is a
// parallel and the cap holds the pole +z: every pcurve is then a parameter
// line, and the cap's only seam is the meridian from the circle's vertex to
// that pole.
struct TurnedCap {
    Surface surface;
    Ring ring;
};

// Circles whose axis passes farther than this from the centre, relative to the
// radius, are not parallels of any turn of the sphere.
constexpr double kCapAxisTolerance = 1e-9;

std::optional<TurnedCap> turned_sphere_cap(const Face& face, const std::vector<Ring>& rings, bool turned) {
    const Sphere* sphere = face.attr().surface.get_if<Sphere>();
    if (sphere == nullptr || !(sphere->radius > 0.0)) return std::nullopt;
    const Stretch::EdgeUse* only = nullptr;
    for (const Ring& ring : rings) {
        for (const Stretch& stretch : ring.stretches) {
            const Stretch::EdgeUse* use = stretch.edge_use();
            if (use == nullptr) continue;
            if (only != nullptr) return std::nullopt;
            only = use;
        }
    }
    if (only == nullptr) return std::nullopt;
    const Model& model = *face.model;
    auto resolved = resolve_edge_use(model, only->dart);
    if (!resolved || resolved->start != resolved->end) return std::nullopt;
    const EdgeAttr* edge = model.edges().get(resolved->edge);
    if (edge == nullptr) return std::nullopt;
    const Circle* circle = edge->curve.get_if<Circle>();
    if (circle == nullptr || !(circle->radius > 0.0)) return std::nullopt;
    const Interval interval = model.edge_interval(resolved->edge, only->dart);
    if (!(std::fabs(interval.end - interval.start) >= 2.0 * std::numbers::pi * (1.0 - 1e-12))) return std::nullopt;

    const Frame& plane = circle->plane;
    const Vector axis = plane.z_dir;
    const Vector off_axis = sphere->frame.origin - plane.origin;
    const Vector across = off_axis - axis * off_axis.dot(axis);
    if (!(across.length() <= kCapAxisTolerance * sphere->radius)) return std::nullopt;

    // The direction the face runs along the circle at its vertex, and the
    // face's normal there: the face lies to the left of its boundary.
    const double t = interval.start;
    const double forward = interval.end > interval.start ? 1.0 : -1.0;
    const Vector radial = plane.x_dir * std::cos(t) + plane.y_dir * std::sin(t);
    const Vector tangent = (plane.y_dir * std::cos(t) - plane.x_dir * std::sin(t)) * forward;
    const Point vertex = plane.origin + radial * circle->radius;
    Vector normal = vertex - sphere->frame.origin;
    if (turned) normal = -normal;
    const Vector inward = normal.cross(tangent);
    const double side = inward.dot(axis);
    if (side == 0.0 || !std::isfinite(side)) return std::nullopt;
    const Vector pole = side > 0.0 ? axis : -axis;
    const Vector x_dir = radial - pole * radial.dot(pole);
    auto frame = Frame::try_from_xz(sphere->frame.origin, x_dir, pole);
    if (!frame) return std::nullopt;

    Sphere cap{*frame, sphere->radius};
    const Point2 start = cap.parameters_of(vertex);
    const Point2 top{start.x, std::numbers::pi / 2.0};
    Ring ring{{Stretch{Stretch::EdgeUse{only->dart}}, Stretch{Stretch::Synthetic{start, top}},
               Stretch{Stretch::Synthetic{top, start}}},
              true};
    return TurnedCap{Surface(cap), std::move(ring)};
}

// Parameter points closer than this are one point, as the seams take them.
constexpr double kSeamTolerance = 1e-9;
// How far a split's point on its edge's curve may lie from the surface point
// of its parameters, relative to the edge's size.
constexpr double kSplitTolerance = 1e-9;

// Whether a seam edge can be written for the stretch: it runs along exactly
// one parameter.
bool runs_along_one_parameter(const Stretch::Synthetic& s) {
    const double du = std::fabs(s.end.x - s.start.x), dv = std::fabs(s.end.y - s.start.y);
    return (du <= kSeamTolerance) != (dv <= kSeamTolerance);
}

// Whether the pcurve's across coordinate moves one way all along it, in
// `steps` even steps: a boundary that is a graph over it.
bool runs_monotonically(const TrimmedCurve2& pcurve, bool wrap_u, double run, std::size_t steps = 64) {
    double previous = 0.0;
    for (std::size_t k = 0; k <= steps; ++k) {
        const Point2 p = pcurve.point_at_fraction(static_cast<double>(k) / static_cast<double>(steps));
        const double c = wrap_u ? p.x : p.y;
        if (!std::isfinite(c)) return false;
        if (k > 0 && !((c - previous) * run > 0.0)) return false;
        previous = c;
    }
    return true;
}

// Stretch i, a cut that runs along no parameter, is moved to leave the closed
// edge next to it (before it or after it) right across from its other end:
// the edge must run one period round between this cut and another, and both
// boundaries the cut joins must be graphs over the periodic coordinate, so
// that the straight cut stays inside the face. The point becomes a written
// vertex of the edge, a split, and both cuts then run across. Gives whether
// the ring was changed.
bool split_beside_cut(const Face& face, Ring& ring, std::size_t i, bool before, StepExportState& state) {
    const std::size_t n = ring.stretches.size();
    const std::size_t e = before ? (i + n - 1) % n : (i + 1) % n;
    const std::size_t o = before ? (e + n - 1) % n : (e + 1) % n;
    const std::size_t f = before ? (i + 1) % n : (i + n - 1) % n;
    auto* use = std::get_if<Stretch::EdgeUse>(&ring.stretches[e].value);
    auto* cut = std::get_if<Stretch::Synthetic>(&ring.stretches[i].value);
    auto* other = std::get_if<Stretch::Synthetic>(&ring.stretches[o].value);
    const Stretch::EdgeUse* far_use = ring.stretches[f].edge_use();
    if (o == i || use == nullptr || cut == nullptr || other == nullptr || far_use == nullptr || use->enters_at) {
        return false;
    }

    const Surface& surface = face.attr().surface;
    const Periodicity periodicity = surface.periodicity();
    const std::optional<double> u_period = periodicity.u_period(), v_period = periodicity.v_period();
    if (u_period.has_value() == v_period.has_value()) return false;
    const bool wrap_u = u_period.has_value();
    const double period = wrap_u ? *u_period : *v_period;
    auto across = [&](Point2& p) -> double& { return wrap_u ? p.x : p.y; };

    // The use runs from u0 to u1, one period round.
    Point2 u0 = before ? other->end : cut->end;
    Point2 u1 = before ? cut->start : other->start;
    const double run = across(u1) - across(u0);
    if (!(std::fabs(std::fabs(run) - period) <= kSeamTolerance * std::max(1.0, period))) return false;
    Point2 far = before ? cut->end : cut->start;
    const double c = across(far);
    const double lo = std::min(across(u0), across(u1));
    const double ck = c - period * std::floor((c - lo) / period);
    if (!(std::fabs(ck - across(u0)) > kSeamTolerance && std::fabs(ck - across(u1)) > kSeamTolerance)) return false;

    const PcurveMap& pcurves = face.attr().pcurves;
    const auto pcurve = pcurves.find(use->dart);
    const auto far_pcurve = pcurves.find(far_use->dart);
    if (pcurve == pcurves.end() || far_pcurve == pcurves.end()) return false;
    if (!runs_monotonically(pcurve->second, wrap_u, run)) return false;
    Point2 far_start = far_pcurve->second.point_at_fraction(0.0), far_end = far_pcurve->second.point_at_fraction(1.0);
    if (!runs_monotonically(far_pcurve->second, wrap_u, across(far_end) - across(far_start))) return false;

    // The fraction where the use's pcurve comes right across from the far end.
    Point2 p0 = pcurve->second.point_at_fraction(0.0);
    const Vector2 shift = u0 - p0;
    double a = 0.0, b = 1.0;
    for (int k = 0; k < 100 && b - a > 0.0; ++k) {
        const double m = 0.5 * (a + b);
        if (m <= a || m >= b) break;
        Point2 q = pcurve->second.point_at_fraction(m) + shift;
        if ((across(q) - ck) * run < 0.0) {
            a = m;
        } else {
            b = m;
        }
    }
    const double s = 0.5 * (a + b);
    Point2 at = pcurve->second.point_at_fraction(s) + shift;
    if (!(std::fabs(across(at) - ck) <= kSeamTolerance)) return false;

    // A closed edge whose curve reaches the surface point there. Only a
    // circle or an ellipse: a reader takes a piece of it from a vertex to the
    // next round the turn, where on a curve that closes without a period a
    // piece ending at its own vertex could be read back to either end.
    const Model& model = *face.model;
    auto resolved = resolve_edge_use(model, use->dart);
    if (!resolved || resolved->start != resolved->end) return false;
    const EdgeAttr* attr = model.edges().get(resolved->edge);
    if (attr == nullptr || !(attr->curve.is<Circle>() || attr->curve.is<Ellipse>())) return false;
    const Interval interval = model.edge_interval(resolved->edge, use->dart);
    auto curve_point = [&](double t) { return attr->curve.point_at(interval.start + t * (interval.end - interval.start)); };
    const Point point = curve_point(s);
    const double size = std::max(curve_point(0.0).distance_to(curve_point(0.5)), curve_point(0.0).distance_to(point));
    if (!(point.distance_to(surface.point_at(at.x, at.y)) <= kSplitTolerance * size)) return false;
    const auto opposite = model.topology().relative_orientation(attr->dart, use->dart, Dim::One);
    if (!opposite) return false;

    // Both cuts move to the split and must then run across.
    Point2 at_cut = at, at_other = at;
    across(at_cut) = c;
    across(at_other) = c + (before ? -run : run);
    Stretch::Synthetic moved_cut = *cut, moved_other = *other;
    (before ? moved_cut.start : moved_cut.end) = at_cut;
    (before ? moved_other.end : moved_other.start) = at_other;
    if (!runs_along_one_parameter(moved_cut) || !runs_along_one_parameter(moved_other)) return false;

    StepExportState::SplitEdge& split = state.split_edges[resolved->edge];
    if (!split.pieces.empty()) return false;
    const double fraction = *opposite ? 1.0 - s : s;
    auto found = std::find_if(split.fractions.begin(), split.fractions.end(),
                              [&](double x) { return std::fabs(x - fraction) <= kSeamTolerance; });
    if (found == split.fractions.end()) {
        found = std::upper_bound(split.fractions.begin(), split.fractions.end(), fraction);
        const auto k = found - split.fractions.begin();
        split.points.insert(split.points.begin() + k, point);
        found = split.fractions.insert(found, fraction);
    }
    use->enters_at = *found;
    *cut = moved_cut;
    *other = moved_other;
    return true;
}

// Where a face's cut runs from the vertex of one boundary to that of another
// at a different place round the period, as in a band between an end circle
// and a section edge of one vertex each, no parameter line joins them and no
// seam could be written: the cut is moved onto a split of a closed edge beside
// it (split_beside_cut). The model is left as it is.
void split_closed_edges_for_cuts(const Face& face, std::vector<Ring>& rings, StepExportState& state) {
    for (Ring& ring : rings) {
        for (std::size_t i = 0; i < ring.stretches.size(); ++i) {
            const Stretch::Synthetic* cut = ring.stretches[i].synthetic();
            if (cut == nullptr || runs_along_one_parameter(*cut)) continue;
            if (!split_beside_cut(face, ring, i, true, state)) split_beside_cut(face, ring, i, false, state);
        }
    }
}

// Where a band's cut reaches a closed edge of one vertex away from that
// vertex (a rim restarted at a seam another loop's vertex fixed, as on the
// wall of a cube's hole where a second hole crosses it), the ring runs round
// the edge from the cut: the point becomes a written vertex of the edge, a
// split, and the use enters and leaves there. Left so, the edge's one vertex
// would end the cut, off the seam's line. Only a circle or an ellipse, as
// in split_beside_cut.
void split_closed_edges_at_cuts(const Face& face, std::vector<Ring>& rings, StepExportState& state) {
    const Model& model = *face.model;
    const Surface& surface = face.attr().surface;
    for (Ring& ring : rings) {
        const std::size_t n = ring.stretches.size();
        for (std::size_t i = 0; i < n; ++i) {
            auto* use = std::get_if<Stretch::EdgeUse>(&ring.stretches[i].value);
            const Stretch::Synthetic* cut = ring.stretches[(i + n - 1) % n].synthetic();
            if (use == nullptr || cut == nullptr || use->enters_at) continue;
            auto resolved = resolve_edge_use(model, use->dart);
            if (!resolved || resolved->start != resolved->end ||
                !std::holds_alternative<VertexRef::ModelVertex>(resolved->start.value))
                continue;
            const EdgeAttr* attr = model.edges().get(resolved->edge);
            if (attr == nullptr || !(attr->curve.is<Circle>() || attr->curve.is<Ellipse>())) continue;
            const TrimmedCurve curve = model.edge_trimmed_curve(resolved->edge, attr->dart);
            const double span = curve.interval.end - curve.interval.start;
            if (!(std::fabs(span) > 0.0)) continue;
            const Point start = curve.curve.point_at(curve.interval.start);
            const Point middle = curve.curve.point_at(curve.interval.start + 0.5 * span);
            const Point needed = surface.point_at(cut->end.x, cut->end.y);
            const double size = start.distance_to(middle);
            if (!(needed.distance_to(start) > kSplitTolerance * size)) continue;
            double t = curve.curve.parameter_of(needed);
            constexpr double turn = 2.0 * std::numbers::pi;
            t += turn * std::round((curve.interval.start + 0.5 * span - t) / turn);
            const double fraction = (t - curve.interval.start) / span;
            if (!(fraction > kSeamTolerance && fraction < 1.0 - kSeamTolerance)) continue;
            if (!(curve.curve.point_at(t).distance_to(needed) <= kSplitTolerance * size)) continue;
            StepExportState::SplitEdge& split = state.split_edges[resolved->edge];
            if (!split.pieces.empty()) continue;
            auto found = std::find_if(split.fractions.begin(), split.fractions.end(),
                                      [&](double x) { return std::fabs(x - fraction) <= kSeamTolerance; });
            if (found == split.fractions.end()) {
                found = std::upper_bound(split.fractions.begin(), split.fractions.end(), fraction);
                const auto k = found - split.fractions.begin();
                split.points.insert(split.points.begin() + k, curve.curve.point_at(t));
                found = split.fractions.insert(found, fraction);
            }
            use->enters_at = *found;
        }
    }
}

// Whether a reader that projects the edge's curve onto the support itself gets
// the pcurve exactly: a straight (u, v) line (a parameter line, or a line on
// a plane) and a line or conic on a plane. Fitted curves, and conics on a
// curved surface off its parameter lines (a plane's circle on a sphere), it
// approximates, a little apart from the boundary we hold.
bool reader_projects_exactly(const Surface& surface, const Curve& curve, const TrimmedCurve2& pcurve) {
    if (pcurve.curve.is<Line2>()) return true;
    return surface.is<Plane>() && !curve.is<NurbsCurve>();
}

// Where the face runs along an edge whose pcurve a reader would only
// approximate, its pcurve as the ring lays it out, for the edge's curve
// record. A closed edge written in pieces takes none.
void note_edge_pcurves(const Face& face, const std::vector<Ring>& rings, StepExportState& state) {
    const Model& model = *face.model;
    for (const Ring& ring : rings) {
        for (const Stretch& stretch : ring.stretches) {
            const Stretch::EdgeUse* use = stretch.edge_use();
            if (use == nullptr || use->enters_at) continue;
            // The pcurve first: most are straight, and need no walk of their edge.
            std::optional<TrimmedCurve2> pcurve = face.pcurve_at(use->dart);
            if (!pcurve || pcurve->curve.is<Line2>()) continue;
            auto resolved = resolve_edge_use(model, use->dart);
            if (!resolved || state.split_edges.contains(resolved->edge)) continue;
            const EdgeAttr* attr = model.edges().get(resolved->edge);
            if (attr == nullptr || reader_projects_exactly(face.attr().surface, attr->curve, *pcurve)) continue;
            auto placed = pcurve->translated(use->shift);
            if (!placed) continue;
            state.edge_pcurves[resolved->edge].push_back({face.key, &face.attr().surface, std::move(*placed)});
        }
    }
}

std::expected<EntityId, StepError> export_face_rings(Part21Builder& builder, const Face& face,
                                                     std::vector<Ring> rings, StepExportState& state) {
    // The sense is the one the face's own normal takes, wherever the surface
    // normal is defined: a face reaching a cone's apex at (0, 0) has one.
    const std::optional<bool> turned = face.turns_surface_normal();
    if (!turned) return std::unexpected(StepError(StepTopologyError::UnknownFaceSense{face.key}));
    const FaceAttr& attr = face.attr();
    std::optional<TurnedCap> cap = turned_sphere_cap(face, rings, *turned);
    const Surface& support = cap ? cap->surface : attr.surface;
    if (cap) rings = {std::move(cap->ring)};
    std::expected<EntityId, StepError> surface = EntityId{};
    const auto known = state.surface_curves.face_surfaces.find(face.key);
    if (!cap && known != state.surface_curves.face_surfaces.end()) {
        surface = known->second;
    } else {
        surface = export_surface(builder, support);
        if (!surface) return surface;
        if (!cap) state.surface_curves.face_surfaces.emplace(face.key, *surface);
    }

    FaceSeams seams(support, face.key, kSeamFitShare * state.precision);
    std::vector<EntityId> bounds;
    bounds.reserve(rings.size());
    for (const Ring& ring : rings) {
        auto bound = write_ring(builder, *face.model, ring, seams, state);
        if (!bound) return bound;
        bounds.push_back(*bound);
    }
    return builder.add(Part21Record{"ADVANCED_FACE", part21_values(V::string(""), reference_list(bounds),
                                                                   reference(*surface), logical(!*turned))});
}

// A face's cut that leaves an edge without a vertex (a full circle) takes the
// edge's VERTEX_POINT as its corner; the face domain may lay the cut where
// another loop has a vertex, away from the curve's start, and a bound joining
// the cut to a vertex elsewhere on the circle does not close (the second rim
// of a cylinder cut by a tilted block ran from angle 0, its cut from 80°).
// Each such edge gets its vertex where the first cut that needs it meets it,
// unless some face needs it at the curve's start, as a sphere cap's seam does.
void note_edge_cut_points(const Face& face, const std::vector<Ring>& face_rings, StepExportState& state,
                          absl::flat_hash_map<EdgeKey, bool>& at_start) {
    const Model& model = *face.model;
    const std::vector<Ring>* rings = &face_rings;
    const Surface* support = &face.attr().surface;
    std::optional<TurnedCap> cap;
    if (const std::optional<bool> turned = face.turns_surface_normal()) cap = turned_sphere_cap(face, face_rings, *turned);
    std::vector<Ring> cap_rings;
    if (cap) {
        cap_rings = {cap->ring};
        rings = &cap_rings;
        support = &cap->surface;
    }
    for (const Ring& ring : *rings) {
        const std::size_t n = ring.stretches.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Stretch::EdgeUse* use = ring.stretches[i].edge_use();
            const Stretch::Synthetic* cut = ring.stretches[(i + n - 1) % n].synthetic();
            if (use == nullptr || cut == nullptr) continue;
            auto resolved = resolve_edge_use(model, use->dart);
            if (!resolved || !std::holds_alternative<VertexRef::EdgeStart>(resolved->start.value)) continue;
            const EdgeAttr* attr = model.edges().get(resolved->edge);
            if (attr == nullptr) continue;
            const std::optional<Point> start = model.point_at_dart(attr->dart);
            if (!start) continue;
            const TrimmedCurve curve = model.edge_trimmed_curve(resolved->edge, attr->dart);
            const Point middle = curve.curve.point_at(0.5 * curve.interval.start + 0.5 * curve.interval.end);
            const double tolerance = 1e-9 * (start->to_vector().length() + start->distance_to(middle));
            const Point needed = support->point_at(cut->end.x, cut->end.y);
            if (!(needed.distance_to(*start) > tolerance)) {
                at_start[resolved->edge] = true;
                state.edge_cut_points.erase(resolved->edge);
            } else if (!at_start.contains(resolved->edge)) {
                at_start.emplace(resolved->edge, false);
                state.edge_cut_points.emplace(resolved->edge, needed);
            }
        }
    }
}

}  // namespace

std::expected<std::pair<VertexRef, VertexRef>, StepTopologyError> edge_use_ends(const Model& model, Dart dart) {
    auto use = resolve_edge_use(model, dart);
    if (!use) return std::unexpected(std::move(use.error()));
    return std::pair{use->start, use->end};
}

std::expected<EntityId, StepTopologyError> vertex_point_id(Part21Builder& builder, const Model& model,
                                                           const VertexRef& vertex, StepExportState& state) {
    if (const auto* v = std::get_if<VertexRef::ModelVertex>(&vertex.value)) {
        if (const auto found = state.vertex_points.find(v->key); found != state.vertex_points.end()) {
            return found->second;
        }
        const VertexAttr* attr = model.vertices().get(v->key);
        if (attr == nullptr) return std::unexpected(StepTopologyError::VertexWithoutPoint{v->key});
        const EntityId id = write_vertex_point(builder, attr->point);
        state.vertex_points.emplace(v->key, id);
        return id;
    }
    const EdgeKey key = std::get<VertexRef::EdgeStart>(vertex.value).key;
    if (const auto found = state.edge_vertex_points.find(key); found != state.edge_vertex_points.end()) {
        return found->second;
    }
    const EdgeAttr* attr = model.edges().get(key);
    if (attr == nullptr) fault("edge key should be in map");
    std::optional<Point> point = model.point_at_dart(attr->dart);
    if (!point) return std::unexpected(StepTopologyError::EdgeWithoutCurve{key});
    if (const auto cut = state.edge_cut_points.find(key); cut != state.edge_cut_points.end()) point = cut->second;
    const EntityId id = write_vertex_point(builder, *point);
    state.edge_vertex_points.emplace(key, id);
    return id;
}

std::expected<EntityId, StepError> export_face(Part21Builder& builder, const Face& face, StepExportState& state) {
    auto rings = face_rings(face);
    if (!rings) return std::unexpected(StepError(std::move(rings.error())));
    split_closed_edges_for_cuts(face, *rings, state);
    split_closed_edges_at_cuts(face, *rings, state);
    bend_slanted_band_cut(face, *rings);
    return export_face_rings(builder, face, std::move(*rings), state);
}

std::expected<EntityId, StepError> export_shell(Part21Builder& builder, const Model& model, Dart shell,
                                                StepExportState& state) {
    // Every face's rings come first, up to the first that fails: a split
    // closed edge is written in pieces by both its faces, whichever is written
    // first. The faces before a failure are still written before it is told.
    std::vector<Face> shell_faces;
    std::vector<std::expected<std::vector<Ring>, StepTopologyError>> shell_rings;
    absl::flat_hash_map<EdgeKey, bool> at_start;
    for (const Face& face : Sheet::faces(model, shell)) {
        shell_faces.push_back(face);
        shell_rings.push_back(face_rings(face));
        if (!shell_rings.back()) break;
        split_closed_edges_for_cuts(face, *shell_rings.back(), state);
        split_closed_edges_at_cuts(face, *shell_rings.back(), state);
        bend_slanted_band_cut(face, *shell_rings.back());
        note_edge_cut_points(face, *shell_rings.back(), state, at_start);
    }
    for (std::size_t f = 0; f < shell_faces.size(); ++f) {
        if (shell_rings[f]) note_edge_pcurves(shell_faces[f], *shell_rings[f], state);
    }
    // An edge written in pieces places its vertices by its splits.
    for (const auto& [edge, split] : state.split_edges) state.edge_cut_points.erase(edge);
    std::vector<EntityId> faces;
    for (std::size_t f = 0; f < shell_faces.size(); ++f) {
        if (!shell_rings[f]) return std::unexpected(StepError(std::move(shell_rings[f].error())));
        auto id = export_face_rings(builder, shell_faces[f], std::move(*shell_rings[f]), state);
        if (!id) return id;
        faces.push_back(*id);
    }
    return builder.add(Part21Record{"CLOSED_SHELL", part21_values(V::string(""), reference_list(faces))});
}

std::expected<Part21Document, StepError> build_step_document(const Model& model, SolidKey solid,
                                                             const StepWriteOptions& options) {
    StepExportState state;
    state.precision = options.precision;
    auto shells = [&](Part21Builder& builder, const Model& shell_model, Dart shell) {
        return export_shell(builder, shell_model, shell, state);
    };
    return build_step_document(model, solid, options, shells);
}

}  // namespace tolm
