// Planarity: the error texts, the curve samples, the edge-in-plane test and
// the plane of a profile inferred from its vertices and curve samples.
#include "tolm/model/planarity.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

#include "tolm/base/fault.h"
#include "tolm/model/model.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/profile.h"
#include "tolm/text/number.h"

namespace tolm {
namespace {

// The one linear tolerance, and its square for squared lengths.
constexpr double kTolerance = 1e-9;
constexpr double kToleranceSquared = 1e-18;
// The part of its extent a profile or face beyond 1e4 across may stray from
// its plane (planarity_tolerance): a coordinate near 1e7 rounds by 2e-9 on its
// own, so the fixed 1e-9 refused a tilted face that size built from exact
// corners. Some thousand units in the last place of the extent, and 1e-9 at
// 1e4, so that every model up to that size keeps the fixed tolerance.
constexpr double kRelativeTolerance = 1e-13;
// Samples of a curve that is not a line: 32 steps of 1/32.
constexpr int kSpanSteps = 32;
constexpr double kSpanStep = 0.03125;

struct PlanarityMessageOf {
    std::string operator()(const PlanarityError::MissingVertexPoint& e) const {
        return "missing vertex point for dart " + e.dart.describe();
    }
    std::string operator()(const PlanarityError::TooFewDistinctPoints& e) const {
        return "too few distinct points to infer a plane: " + std::to_string(e.count);
    }
    std::string operator()(const PlanarityError::NonPlanarPoint& e) const {
        return "point at dart " + e.dart.describe() + " is not planar: distance " + text::plain(e.distance) +
               " exceeds tolerance " + text::plain(e.tolerance);
    }
    std::string operator()(const PlanarityError::NonPlanarCurve& e) const {
        return "curve at dart " + e.dart.describe() + " is not planar: distance " + text::plain(e.distance) +
               " exceeds tolerance " + text::plain(e.tolerance);
    }
    std::string operator()(const PlanarityError::NonPlanarSurface&) const { return "surface is not planar"; }
};

std::string distance_fields(Dart dart, double distance, double tolerance) {
    return " { dart: " + dart.describe() + ", distance: " + text::debug(distance) +
           ", tolerance: " + text::debug(tolerance) + " }";
}

struct PlanarityDiagnosticOf {
    std::string operator()(const PlanarityError::MissingVertexPoint& e) const {
        return "MissingVertexPoint { dart: " + e.dart.describe() + " }";
    }
    std::string operator()(const PlanarityError::TooFewDistinctPoints& e) const {
        return "TooFewDistinctPoints { count: " + std::to_string(e.count) + " }";
    }
    std::string operator()(const PlanarityError::NonPlanarPoint& e) const {
        return "NonPlanarPoint" + distance_fields(e.dart, e.distance, e.tolerance);
    }
    std::string operator()(const PlanarityError::NonPlanarCurve& e) const {
        return "NonPlanarCurve" + distance_fields(e.dart, e.distance, e.tolerance);
    }
    std::string operator()(const PlanarityError::NonPlanarSurface&) const { return "NonPlanarSurface"; }
};

bool is_finite(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Far apart points whose offset or its product with the normal overflows are
// measured scaled down by a power of two, which is exact.
constexpr double kOverflowScale = 0x1p1000;

Vector scaled_down(const Point& p) { return p.to_vector() / kOverflowScale; }

double distance_to_plane(const Point& p, const Frame& plane) {
    const double distance = std::fabs((p - plane.origin).dot(plane.z_dir));
    if (std::isfinite(distance)) return distance;
    return std::fabs((scaled_down(p) - scaled_down(plane.origin)).dot(plane.z_dir)) * kOverflowScale;
}

// A point of the profile with the dart it was taken at.
struct CloudPoint {
    Dart dart;
    Point point;
};

const Point& vertex_point(const Model& model, const Vertex& vertex) {
    const VertexAttr* record = model.vertices().get(vertex.key);
    if (record == nullptr) fault("vertex key should be in map");
    return record->point;
}

// The samples sample_curve_span lists, handed to `visit` in its order.
template <typename Visit>
void for_each_curve_sample(const Curve& curve, double t0, double t1, Visit&& visit) {
    if (curve.is<Line>()) {
        visit(curve.point_at(t0));
        visit(curve.point_at(t1));
        return;
    }
    const double span = t1 - t0;
    for (int k = 0; k < kSpanSteps; ++k) visit(curve.point_at(t0 + (k * kSpanStep) * span));
    visit(curve.point_at(t0 + span));
}

// The profile's vertices in walk order, then for each edge its end vertices
// and its curve samples. Room for a polygon's cloud is made at once.
std::vector<CloudPoint> profile_cloud(const Model& model, Dart dart) {
    const std::vector<Vertex> vertices = Profile::vertices(model, dart);
    const std::vector<Edge> edges = Profile::edges(model, dart);
    std::vector<CloudPoint> cloud;
    cloud.reserve(vertices.size() + 4 * edges.size());
    for (const Vertex& vertex : vertices) cloud.push_back({vertex.dart, vertex_point(model, vertex)});
    for (const Edge& edge : edges) {
        const EdgeAttr* record = model.edges().get(edge.key);
        if (record == nullptr) fault("edge key should be in map");
        for (const Vertex& vertex : Edge::vertices(model, edge.dart)) {
            cloud.push_back({vertex.dart, vertex_point(model, vertex)});
        }
        const Interval span = model.edge_interval(edge.key, edge.dart);
        for_each_curve_sample(record->curve, span.start, span.end, [&](const Point& p) { cloud.push_back({edge.dart, p}); });
    }
    return cloud;
}

Vector without_part_along(const Vector& w, const Vector& u) { return w - u * (u.dot(w) / u.dot(u)); }

// The plane through P0 spanned by u and the first later point off u's line.
// A point whose perpendicular part is too short for a frame direction is
// passed over (two points far apart and a third a hair off their line can
// clear the cross-product test and still leave |v| below 1e-9). A pair the
// frame still refuses sets `ill_conditioned`: the third point lies too close
// to u's line, relative to the profile's size, for v to carry a direction.
// `scale` is the profile's size where it is below 1, else 1: the tests
// measure in it, so that a profile a millionth across finds the plane its
// unit-sized copy finds, instead of passing over every point as on u's line.
std::optional<Frame> plane_through_third_point(std::span<const CloudPoint> cloud, const Point& origin, const Vector& u,
                                               double scale, bool& ill_conditioned) {
    for (std::size_t k = 2; k < cloud.size(); ++k) {
        const Vector w = cloud[k].point - origin;
        if (!(u.cross(w).length() > kTolerance * scale * scale)) continue;
        Vector v = without_part_along(w, u);
        if (!(v.length_squared() > kToleranceSquared * scale * scale)) continue;
        // In units of the scale: the frame's own floor on a direction's
        // length is for unit-sized ones.
        auto frame = Frame::try_new(origin, u / scale, v / scale);
        // A long thin profile leaves v off square with u by more than the
        // frame accepts; one more projection squares it.
        if (!frame && frame.error() == FrameError::NotPerpendicular) {
            v = without_part_along(v, u);
            frame = Frame::try_new(origin, u / scale, v / scale);
        }
        if (!frame) {
            ill_conditioned = true;
            return std::nullopt;
        }
        return *frame;
    }
    return std::nullopt;
}

// The power of two at or above half the largest offset (2^1024 itself is
// beyond the doubles): dividing by it is exact and leaves every coordinate in
// [-2, 2].
double offset_scale(std::span<const Vector> offsets) {
    double largest = 0.0;
    for (const Vector& d : offsets) largest = std::max({largest, std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)});
    if (!(largest > 0.0) || !std::isfinite(largest)) return 1.0;
    int exponent = 0;
    std::frexp(largest, &exponent);
    return std::ldexp(1.0, exponent - 1);
}

// The plane for a cloud on which the construction from three points breaks
// down: squares of offsets that overflow, or a third point too close to the
// first line for the frame. The normal is Newell's vector area of the cloud
// taken as one closed sequence (vertices, then the edge samples, all in walk
// order), on offsets scaled about P0, so no product overflows and no
// difference of nearly equal large numbers decides it; it is turned to agree
// with the first point off u's line, as the three-point frame would be. x is
// u's part across the normal and y = normal × x, so the frame is square by
// construction. None when the cloud encloses no area.
std::optional<Frame> plane_of_scaled_cloud(std::span<const CloudPoint> cloud, std::size_t u_index) {
    // The differences first, so that a small profile far out keeps its shape;
    // points so far apart that one overflows are scaled down first.
    // A sample that is not finite (of a curve whose own numbers broke down)
    // tells nothing of the plane and is left out of the sum.
    const Point& origin = cloud[0].point;
    bool overflows = false;
    for (const CloudPoint& entry : cloud) {
        overflows = overflows || (is_finite(entry.point.to_vector()) && !is_finite(entry.point - origin));
    }
    std::vector<Vector> offsets;
    offsets.reserve(cloud.size());
    std::size_t u_offset = 0;
    for (std::size_t k = 0; k < cloud.size(); ++k) {
        const Point& p = cloud[k].point;
        if (!is_finite(p.to_vector())) continue;
        if (k == u_index) u_offset = offsets.size();
        offsets.push_back(overflows ? scaled_down(p) - scaled_down(origin) : p - origin);
    }
    const double scale = offset_scale(offsets);
    for (Vector& d : offsets) d = d / scale;
    Vector newell;
    for (std::size_t k = 0; k < offsets.size(); ++k) newell += offsets[k].cross(offsets[(k + 1) % offsets.size()]);
    if (!(newell.length_squared() > 0.0) || !std::isfinite(newell.length_squared())) return std::nullopt;
    Vector normal = unit_vector(newell);
    const Vector& u = offsets[u_offset];
    for (std::size_t k = u_offset + 1; k < offsets.size(); ++k) {
        const double turn = u.cross(offsets[k]).dot(normal);
        if (std::fabs(turn) > kTolerance * u.length() * offsets[k].length()) {
            if (turn < 0.0) normal = -normal;
            break;
        }
    }
    const Vector x = u - normal * u.dot(normal);
    if (!(x.length_squared() > 0.0)) return std::nullopt;
    const Vector x_unit = unit_vector(x);
    auto frame = Frame::try_new(cloud[0].point, x_unit, normal.cross(x_unit));
    if (!frame) return std::nullopt;
    return *frame;
}

// The auxiliary axis of a profile on one line: z unless u is (nearly) along z.
Vector auxiliary_axis(const Vector& u) {
    const Vector z{0.0, 0.0, 1.0};
    return u.cross(z).length_squared() > kToleranceSquared ? z : Vector{0.0, 1.0, 0.0};
}

Frame plane_along_line(const Point& origin, const Vector& u) {
    if (auto frame = Frame::try_new(origin, u, u.cross(auxiliary_axis(u)))) return *frame;
    // A u barely longer than the tolerance makes u × a too short for a frame
    // direction whichever axis is taken; the unit direction decides instead.
    const Vector unit = unit_vector(u);
    return Frame::new_(origin, u, unit.cross(auxiliary_axis(unit)));
}

std::expected<void, PlanarityError> check_samples_in_plane(Dart dart, std::span<const Point> samples,
                                                          const Frame& plane, double tolerance) {
    for (const Point& p : samples) {
        const double d = distance_to_plane(p, plane);
        if (d > tolerance) return std::unexpected(PlanarityError::NonPlanarCurve{dart, d, tolerance});
    }
    return {};
}

}  // namespace

std::string PlanarityError::to_string() const { return std::visit(PlanarityMessageOf{}, value); }

std::string PlanarityError::diagnostic_text() const { return std::visit(PlanarityDiagnosticOf{}, value); }

std::vector<Point> sample_curve_span(const Curve& curve, double t0, double t1) {
    std::vector<Point> points;
    points.reserve(curve.is<Line>() ? 2 : kSpanSteps + 1);
    for_each_curve_sample(curve, t0, t1, [&](const Point& p) { points.push_back(p); });
    return points;
}

double planarity_tolerance(double extent) {
    const double grown = kRelativeTolerance * extent;
    return grown > kTolerance && std::isfinite(grown) ? grown : kTolerance;
}

double planarity_extent(std::span<const Point> points) {
    const Point* first = nullptr;
    double extent = 0.0;
    for (const Point& p : points) {
        if (!is_finite(p.to_vector())) continue;
        if (first == nullptr) first = &p;
        const Vector w = p - *first;
        const double length = std::hypot(w.x, w.y, w.z);
        if (std::isfinite(length)) extent = std::max(extent, length);
    }
    return extent;
}

std::expected<void, PlanarityError> check_edge_in_plane(const Edge& edge, const Frame& plane) {
    const EdgeAttr* record = edge.model->edges().get(edge.key);
    if (record == nullptr) fault("edge key should be in map");
    const Interval span = edge.model->edge_interval(edge.key, edge.dart);
    const std::vector<Point> samples = sample_curve_span(record->curve, span.start, span.end);
    return check_samples_in_plane(edge.dart, samples, plane, planarity_tolerance(planarity_extent(samples)));
}

std::expected<void, PlanarityError> check_edge_in_plane(const Edge& edge, const Frame& plane, double tolerance) {
    const EdgeAttr* record = edge.model->edges().get(edge.key);
    if (record == nullptr) fault("edge key should be in map");
    const Interval span = edge.model->edge_interval(edge.key, edge.dart);
    return check_samples_in_plane(edge.dart, sample_curve_span(record->curve, span.start, span.end), plane, tolerance);
}

std::expected<Frame, PlanarityError> Model::profile_plane(Dart dart) const {
    const std::vector<CloudPoint> cloud = profile_cloud(*this, dart);
    if (cloud.empty()) return std::unexpected(PlanarityError::TooFewDistinctPoints{0});
    const Point origin = cloud[0].point;
    std::optional<Vector> u;
    std::size_t u_index = 0;
    for (std::size_t k = 1; k < cloud.size() && !u; ++k) {
        const Vector w = cloud[k].point - origin;
        if (w.length() > kTolerance) {
            u = w;
            u_index = k;
        }
    }
    if (!u) return std::unexpected(PlanarityError::TooFewDistinctPoints{1});
    bool ill_conditioned = false;
    for (const CloudPoint& entry : cloud) ill_conditioned |= !std::isfinite((entry.point - origin).length_squared());
    std::optional<Frame> spanned;
    double extent = 0.0;
    for (const CloudPoint& entry : cloud) {
        const Vector w = entry.point - origin;
        const double length = std::hypot(w.x, w.y, w.z);
        if (std::isfinite(length)) extent = std::max(extent, length);
    }
    const double scale = std::min(1.0, extent);
    if (!ill_conditioned) spanned = plane_through_third_point(cloud, origin, *u, scale, ill_conditioned);
    if (ill_conditioned) spanned = plane_of_scaled_cloud(cloud, u_index);
    // An offset that overflows still gives its line's direction, scaled down.
    const Vector along = is_finite(*u) ? *u : scaled_down(cloud[u_index].point) - scaled_down(origin);
    const Frame plane = spanned ? *spanned : plane_along_line(origin, along);
    const double tolerance = planarity_tolerance(extent);
    for (const CloudPoint& entry : cloud) {
        const double d = distance_to_plane(entry.point, plane);
        if (d > tolerance) return std::unexpected(PlanarityError::NonPlanarPoint{entry.dart, d, tolerance});
    }
    return plane;
}

}  // namespace tolm
