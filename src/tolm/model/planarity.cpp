// Planarity: the error texts, the curve samples, the edge-in-plane test and
// the plane of a profile inferred from its vertices and curve samples.
#include "tolm/model/planarity.h"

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

using E = PlanarityError;

// The one linear tolerance, and its square for squared lengths.
constexpr double kTolerance = 1e-9;
constexpr double kToleranceSquared = 1e-18;
// Samples of a curve that is not a line: 32 steps of 1/32.
constexpr int kSpanSteps = 32;
constexpr double kSpanStep = 0.03125;

struct MessageOf {
    std::string operator()(const E::MissingVertexPoint& e) const {
        return "missing vertex point for dart " + e.dart.describe();
    }
    std::string operator()(const E::TooFewDistinctPoints& e) const {
        return "too few distinct points to infer a plane: " + std::to_string(e.count);
    }
    std::string operator()(const E::NonPlanarPoint& e) const {
        return "point at dart " + e.dart.describe() + " is not planar: distance " + text::plain(e.distance) +
               " exceeds tolerance " + text::plain(e.tolerance);
    }
    std::string operator()(const E::NonPlanarCurve& e) const {
        return "curve at dart " + e.dart.describe() + " is not planar: distance " + text::plain(e.distance) +
               " exceeds tolerance " + text::plain(e.tolerance);
    }
    std::string operator()(const E::NonPlanarSurface&) const { return "surface is not planar"; }
};

std::string distance_fields(Dart dart, double distance, double tolerance) {
    return " { dart: " + dart.describe() + ", distance: " + text::debug(distance) +
           ", tolerance: " + text::debug(tolerance) + " }";
}

struct DiagnosticOf {
    std::string operator()(const E::MissingVertexPoint& e) const {
        return "MissingVertexPoint { dart: " + e.dart.describe() + " }";
    }
    std::string operator()(const E::TooFewDistinctPoints& e) const {
        return "TooFewDistinctPoints { count: " + std::to_string(e.count) + " }";
    }
    std::string operator()(const E::NonPlanarPoint& e) const {
        return "NonPlanarPoint" + distance_fields(e.dart, e.distance, e.tolerance);
    }
    std::string operator()(const E::NonPlanarCurve& e) const {
        return "NonPlanarCurve" + distance_fields(e.dart, e.distance, e.tolerance);
    }
    std::string operator()(const E::NonPlanarSurface&) const { return "NonPlanarSurface"; }
};

double distance_to_plane(const Point& p, const Frame& plane) { return std::fabs((p - plane.origin).dot(plane.z_dir)); }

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

// The profile's vertices in walk order, then for each edge its end vertices
// and its curve samples.
std::vector<CloudPoint> profile_cloud(const Model& model, Dart dart) {
    std::vector<CloudPoint> cloud;
    for (const Vertex& vertex : Profile::vertices(model, dart)) cloud.push_back({vertex.dart, vertex_point(model, vertex)});
    for (const Edge& edge : Profile::edges(model, dart)) {
        const EdgeAttr* record = model.edges().get(edge.key);
        if (record == nullptr) fault("edge key should be in map");
        for (const Vertex& vertex : Edge::vertices(model, edge.dart)) {
            cloud.push_back({vertex.dart, vertex_point(model, vertex)});
        }
        const Interval span = model.edge_interval(edge.key, edge.dart);
        for (const Point& p : sample_curve_span(record->curve, span.start, span.end)) cloud.push_back({edge.dart, p});
    }
    return cloud;
}

Vector without_part_along(const Vector& w, const Vector& u) { return w - u * (u.dot(w) / u.dot(u)); }

// The plane through P0 spanned by u and the first later point off u's line.
// A point whose perpendicular part is too short for a frame direction is
// passed over (two points far apart and a third a hair off their line can
// clear the cross-product test and still leave |v| below 1e-9).
std::optional<Frame> plane_through_third_point(std::span<const CloudPoint> cloud, const Point& origin, const Vector& u) {
    for (std::size_t k = 2; k < cloud.size(); ++k) {
        const Vector w = cloud[k].point - origin;
        if (!(u.cross(w).length() > kTolerance)) continue;
        Vector v = without_part_along(w, u);
        if (!(v.length_squared() > kToleranceSquared)) continue;
        auto frame = Frame::try_new(origin, u, v);
        // A long thin profile leaves v off square with u by more than the
        // frame accepts; one more projection squares it.
        if (!frame && frame.error() == FrameError::NotPerpendicular) {
            v = without_part_along(v, u);
            return Frame::new_(origin, u, v);
        }
        if (!frame) fault(to_string(frame.error()));
        return *frame;
    }
    return std::nullopt;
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
    const Vector unit = u / u.length();
    return Frame::new_(origin, u, unit.cross(auxiliary_axis(unit)));
}

}  // namespace

std::string PlanarityError::to_string() const { return std::visit(MessageOf{}, value); }

std::string PlanarityError::diagnostic_text() const { return std::visit(DiagnosticOf{}, value); }

std::vector<Point> sample_curve_span(const Curve& curve, double t0, double t1) {
    if (curve.is<Line>()) return {curve.point_at(t0), curve.point_at(t1)};
    std::vector<Point> points;
    points.reserve(kSpanSteps + 1);
    const double span = t1 - t0;
    for (int k = 0; k < kSpanSteps; ++k) points.push_back(curve.point_at(t0 + (k * kSpanStep) * span));
    points.push_back(curve.point_at(t0 + span));
    return points;
}

std::expected<void, PlanarityError> check_edge_in_plane(const Edge& edge, const Frame& plane) {
    const EdgeAttr* record = edge.model->edges().get(edge.key);
    if (record == nullptr) fault("edge key should be in map");
    const Interval span = edge.model->edge_interval(edge.key, edge.dart);
    for (const Point& p : sample_curve_span(record->curve, span.start, span.end)) {
        const double d = distance_to_plane(p, plane);
        if (d > kTolerance) return std::unexpected(E::NonPlanarCurve{edge.dart, d, kTolerance});
    }
    return {};
}

std::expected<Frame, PlanarityError> Model::profile_plane(Dart dart) const {
    const std::vector<CloudPoint> cloud = profile_cloud(*this, dart);
    if (cloud.empty()) return std::unexpected(E::TooFewDistinctPoints{0});
    const Point origin = cloud[0].point;
    std::optional<Vector> u;
    for (std::size_t k = 1; k < cloud.size() && !u; ++k) {
        const Vector w = cloud[k].point - origin;
        if (w.length() > kTolerance) u = w;
    }
    if (!u) return std::unexpected(E::TooFewDistinctPoints{1});
    const auto spanned = plane_through_third_point(cloud, origin, *u);
    const Frame plane = spanned ? *spanned : plane_along_line(origin, *u);
    for (const CloudPoint& entry : cloud) {
        const double d = distance_to_plane(entry.point, plane);
        if (d > kTolerance) return std::unexpected(E::NonPlanarPoint{entry.dart, d, kTolerance});
    }
    return plane;
}

}  // namespace tolm
