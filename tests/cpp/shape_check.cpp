#define TOLM_SHAPE_CHECK_WITHOUT_GTEST
#include "shape_check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include <absl/container/flat_hash_map.h>

#include "tolm/base/fault.h"
#include "tolm/measure/properties.h"
#include "tolm/measure/solid_validation.h"
#include "tolm/model/model.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/loop.h"
#include "tolm/model/views/solid.h"
#include "tolm/tessellate/shape.h"

namespace tolm::testing {
namespace {

// Cases that fail today because of a fault being mended elsewhere: the test's
// full name and why. Drop an entry once its mend is merged; a listed test whose
// shapes come out sound fails until then.
struct KnownFault {
    std::string_view test;
    const char* reason;
};
constexpr KnownFault kKnownShapeFaults[] = {
    // None open; an empty entry keeps the list a valid array.
    {"", nullptr},
};

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

// A measure refused because a double cannot carry its amount or inertia: the
// refusal is the sound answer, and there is nothing to compare.
bool beyond_doubles(const MeasureError& error) { return error.is<MeasureError::OutOfRange>(); }

bool finite(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }
bool finite(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

std::string text_of(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3g", value);
    return buffer;
}

std::string text_of(const Point& p) { return "(" + text_of(p.x) + ", " + text_of(p.y) + ", " + text_of(p.z) + ")"; }

// The box of the shape's vertices and edge samples: its diagonal and the
// largest coordinate size set every tolerance below.
struct ShapeSize {
    Point low{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
              std::numeric_limits<double>::infinity()};
    Point high{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
               -std::numeric_limits<double>::infinity()};
    double magnitude = 0.0;

    void add(const Point& p) {
        if (!finite(p)) return;
        low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
        magnitude = std::max({magnitude, std::abs(p.x), std::abs(p.y), std::abs(p.z)});
    }
    bool empty() const { return low.x > high.x; }
    double extent() const { return empty() ? 0.0 : high.distance_to(low); }
    Point centre() const { return empty() ? Point{} : low + (high - low) * 0.5; }
    // Where two records should give one point: a billionth of the shape, and
    // never less than what the coordinates' own rounding leaves.
    double tolerance() const { return 1e-9 * extent() + 64 * kEpsilon * magnitude + 1e-300; }
};

class Checker {
public:
    Checker(const Model& model, ShapeCheckOptions options) : model_(model), map_(model.topology()), options_(options) {}

    std::vector<ShapeFinding> run() {
        measure_size();
        tolerance_ = size_.tolerance();
        check_vertices();
        check_edges();
        check_faces();
        for (const auto& [key, solid] : model_.solids()) {
            guarded(key.describe(), [&] { check_solid(key); });
        }
        return std::move(findings_);
    }

private:
    void add(std::string entity, std::string what, double distance = 0.0, double tolerance = 0.0) {
        findings_.push_back({std::move(entity), std::move(what), distance, tolerance});
    }

    void off_by(std::string entity, std::string what, double distance, double tolerance) {
        add(std::move(entity), what + " lies " + text_of(distance) + " away (tolerance " + text_of(tolerance) + ")",
            distance, tolerance);
    }

    // A query that stops on a broken invariant is a finding like any other.
    template <typename F>
    void guarded(const std::string& entity, F&& check) {
        try {
            check();
        } catch (const KernelFault& fault) {
            add(entity, "a query stopped with KernelFault: " + fault.message());
        }
    }

    std::optional<Point> vertex_point_at(Dart dart) const {
        const VertexAttr* vertex = model_.vertex_attr_of_cell(map_.cell_representative(dart, Dim::Zero));
        if (vertex == nullptr) return std::nullopt;
        return vertex->point;
    }

    std::optional<EdgeKey> edge_at(Dart dart) const {
        const auto key = model_.edge_key_of_cell(map_.cell_representative(dart, Dim::One));
        if (!key || !model_.edges().contains(*key)) return std::nullopt;
        return key;
    }

    static bool bounded(const Interval& interval) { return std::isfinite(interval.start) && std::isfinite(interval.end); }

    void measure_size() {
        for (const auto& [key, vertex] : model_.vertices()) size_.add(vertex.point);
        // A closed face may have no vertex and no edge: its surface's own
        // bounded domain gives the size.
        for (const auto& [key, face] : model_.faces()) {
            guarded(key.describe(), [&] {
                const SurfaceDomain d = face.surface.domain();
                if (!std::isfinite(d.u_max - d.u_min) || !std::isfinite(d.v_max - d.v_min)) return;
                for (int i = 0; i <= 4; ++i) {
                    for (int j = 0; j <= 4; ++j) {
                        size_.add(face.surface.point_at(d.u_min + (d.u_max - d.u_min) * i / 4.0,
                                                        d.v_min + (d.v_max - d.v_min) * j / 4.0));
                    }
                }
            });
        }
        for (const auto& [key, edge] : model_.edges()) {
            guarded(key.describe(), [&] {
                const TrimmedCurve trimmed = model_.edge_trimmed_curve(key, edge.dart);
                if (!bounded(trimmed.interval)) return;
                for (int k = 0; k <= 4; ++k) {
                    const double t = trimmed.interval.start + (trimmed.interval.end - trimmed.interval.start) * k / 4.0;
                    size_.add(trimmed.curve.point_at(t));
                }
            });
        }
    }

    void check_vertices() {
        for (const auto& [key, vertex] : model_.vertices()) {
            if (!finite(vertex.point)) add(key.describe(), "point " + text_of(vertex.point) + " is not finite");
        }
    }

    // Each edge's curve at its interval's ends meets the vertices there, and its
    // polyline is finite.
    void check_edges() {
        for (const auto& [key, edge] : model_.edges()) {
            guarded(key.describe(), [&] {
                const TrimmedCurve trimmed = model_.edge_trimmed_curve(key, edge.dart);
                if (!bounded(trimmed.interval)) return;
                const std::pair<Dart, double> ends[] = {{edge.dart, trimmed.interval.start},
                                                        {map_.alpha(Dim::Zero, edge.dart), trimmed.interval.end}};
                for (const auto& [dart, t] : ends) {
                    const auto vertex = vertex_point_at(dart);
                    if (!vertex) continue;
                    const Point end = trimmed.curve.point_at(t);
                    if (!finite(end)) {
                        add(key.describe(), "curve end at " + dart.describe() + " is " + text_of(end));
                        continue;
                    }
                    const double off = end.distance_to(*vertex);
                    if (!(off <= tolerance_)) {
                        off_by(key.describe(), "curve end at " + dart.describe() + " " + text_of(end) +
                                                   " from its vertex " + text_of(*vertex),
                               off, tolerance_);
                    }
                }
                if (!options_.mesh) return;
                // The polyline is finite, and as long as the measured length
                // within what its chords cut off (64 a turn: well under 1e-3);
                // a curve too long to draw that finely is refused instead.
                const TessellationResult tessellated = tessellate_edge(Edge::from_dart(model_, key, edge.dart), 64);
                if (!tessellated) return;
                const TessellationData& polyline = *tessellated;
                double chords = 0.0, sag = 0.0;
                for (std::size_t k = 0; k < polyline.edge_points.size(); ++k) {
                    const Point& p = polyline.edge_points[k];
                    if (!finite(p)) {
                        add(key.describe(), "polyline point " + text_of(p) + " is not finite");
                        return;
                    }
                    if (k == 0) continue;
                    const Point& q = polyline.edge_points[k - 1];
                    chords += p.distance_to(q);
                    const Point middle = q + (p - q) * 0.5;
                    sag = std::max(sag, trimmed.curve.closest_point(middle).distance_to(middle));
                }
                polylines_[key] = {chords, sag};
                const auto measured = edge_properties(model_, key);
                if (!measured) {
                    if (!beyond_doubles(measured.error()))
                        add(key.describe(), "cannot be measured: " + measured.error().diagnostic_text());
                    return;
                }
                const double allowed = 1e-3 * std::abs(measured->amount) + tolerance_;
                if (polyline.edge_points.size() > 1 && !(std::abs(chords - measured->amount) <= allowed)) {
                    off_by(key.describe(), "measured length " + text_of(measured->amount) + " from its polyline's " +
                                               text_of(chords),
                           std::abs(chords - measured->amount), allowed);
                }
            });
        }
    }

    // The point where the edge through `dart` starts (or ends) walking that way.
    std::optional<Point> edge_point(Dart dart, bool at_end) const {
        const auto key = edge_at(dart);
        if (!key) return std::nullopt;
        const TrimmedCurve trimmed = model_.edge_trimmed_curve(*key, dart);
        if (!bounded(trimmed.interval)) return std::nullopt;
        return trimmed.curve.point_at(at_end ? trimmed.interval.end : trimmed.interval.start);
    }

    void check_faces() {
        for (const auto& [key, face] : model_.faces()) {
            guarded(key.describe(), [&] { check_face(key, face); });
        }
    }

    void check_face(FaceKey key, const FaceAttr& face) {
        const Face view = Face::from_key(model_, key);
        const double on_surface = 4 * tolerance_;
        // Each vertex of the face lies on its surface.
        for (const Vertex& vertex : view.vertices()) {
            const VertexAttr* record = model_.vertices().get(vertex.key);
            if (record == nullptr) {
                add(key.describe(), "names " + vertex.key.describe() + ", which is not in the model");
                continue;
            }
            const Point p = record->point;
            const auto uv = face.surface.parameters_of(p);
            if (!uv) {
                add(key.describe(), vertex.key.describe() + " " + text_of(p) + " has no parameters on the surface");
                continue;
            }
            const double off = face.surface.point_at(uv->x, uv->y).distance_to(p);
            if (!(off <= on_surface)) {
                off_by(key.describe(), vertex.key.describe() + " " + text_of(p) + " off the surface", off, on_surface);
            }
        }
        // Consecutive edges of each loop meet.
        for (const BoundaryCycle& loop : view.loops()) {
            const std::size_t n = loop.darts.size();
            for (std::size_t k = 0; k < n; ++k) {
                const Dart here = loop.darts[k], next = loop.darts[(k + 1) % n];
                const auto end = edge_point(here, true);
                const auto start = edge_point(next, false);
                if (!end || !start) continue;
                const double gap = end->distance_to(*start);
                if (!(gap <= tolerance_)) {
                    off_by(key.describe(), "the loop's edge at " + here.describe() + " ends at " + text_of(*end) +
                                               ", and the next one at " + next.describe() + " starts at " +
                                               text_of(*start) + ", which",
                           gap, tolerance_);
                }
            }
        }
        // Each pcurve through the surface runs along its edge, end to end.
        for (const auto& [dart, pcurve] : face.pcurves) {
            const auto edge = edge_at(dart);
            if (!edge) continue;
            const TrimmedCurve trimmed = model_.edge_trimmed_curve(*edge, dart);
            if (!bounded(trimmed.interval) || !bounded(pcurve.interval)) continue;
            const std::string where = "pcurve at " + dart.describe() + " (" + edge->describe() + ")";
            constexpr int kSamples = 8;
            for (int k = 0; k <= kSamples; ++k) {
                const double s = double(k) / kSamples;
                const Point2 uv = pcurve.point_at_fraction(s);
                const Point p = face.surface.point_at(uv.x, uv.y);
                if (!finite(p)) {
                    add(key.describe(), where + " maps to " + text_of(p) + " at fraction " + text_of(s));
                    break;
                }
                Point target;
                std::string what;
                if (k == 0 || k == kSamples) {
                    target = trimmed.curve.point_at(k == 0 ? trimmed.interval.start : trimmed.interval.end);
                    what = k == 0 ? " start " : " end ";
                } else {
                    target = trimmed.curve.closest_point(p);
                    what = " point at fraction " + text_of(s) + " ";
                }
                const double off = p.distance_to(target);
                if (!(off <= on_surface)) {
                    off_by(key.describe(), where + what + text_of(p) + " from the edge's curve", off, on_surface);
                    break;
                }
            }
        }
        if (!options_.mesh) return;
        // The face meshed on its own: a mesh it gives is finite, and covers the
        // measured area within what the mesh's deviation from the surface
        // allows (a plane's mesh, none).
        const auto mesh = tessellate_face(view, kDisplayTessellation);
        if (!mesh) return;
        ShapeSize face_size;
        for (const Point& p : mesh->points) {
            if (!finite(p)) {
                add(key.describe(), "mesh point " + text_of(p) + " is not finite");
                return;
            }
            face_size.add(p);
        }
        double area = 0.0, deviation = 0.0;
        const std::size_t triangles = mesh->indices.size() / 3;
        const std::size_t stride = std::max<std::size_t>(1, triangles / 256);
        for (const std::uint32_t index : mesh->indices) {
            if (index >= mesh->points.size()) {
                add(key.describe(), "mesh index " + std::to_string(index) + " is past its points");
                return;
            }
        }
        for (std::size_t t = 0; t < triangles; ++t) {
            const Point& a = mesh->points[mesh->indices[3 * t]];
            const Point& b = mesh->points[mesh->indices[3 * t + 1]];
            const Point& c = mesh->points[mesh->indices[3 * t + 2]];
            area += (b - a).cross(c - a).length() / 2.0;
            if (t % stride != 0) continue;
            const Point centre = a + ((b - a) + (c - a)) * (1.0 / 3.0);
            if (const auto uv = face.surface.parameters_of(centre)) {
                deviation = std::max(deviation, face.surface.point_at(uv->x, uv->y).distance_to(centre));
            }
        }
        const auto measured = face_properties(model_, key);
        if (!measured) {
            if (!beyond_doubles(measured.error()))
                add(key.describe(), "is meshed but cannot be measured: " + measured.error().diagnostic_text());
            return;
        }
        // The boundary's polylines cut off at most their length times their
        // sag; the surface's curvature, about the mesh's deviation over the
        // face's size.
        double boundary = 0.0;
        for (const Edge& edge : view.edges()) {
            const auto polyline = polylines_.find(edge.key);
            if (polyline != polylines_.end()) boundary += polyline->second.length * polyline->second.sag;
        }
        // The curvature's scale: the face's size, or the smaller size its
        // chords sag against on a thin surface: a long cylinder's diameter (the
        // height would hide their sag), a torus's tube rather than its ring.
        double bend = face_size.extent();
        if (const auto* cylinder = face.surface.get_if<Cylinder>()) bend = std::min(bend, 2.0 * cylinder->radius);
        if (const Torus* torus = face.surface.get_if<Torus>()) bend = std::min(bend, 2 * torus->minor_radius);
        // A wall swept from a circle or an ellipse along a direction leaning
        // over its plane is a tube flattened by the lean: across its rulings
        // it bends as tightly as the curve's own tightest radius times the
        // squared share c of the direction along the plane's normal.
        if (const RuledSurface* ruled = face.surface.get_if<RuledSurface>()) {
            const double length = ruled->direction.length();
            const auto flattened = [&](const Frame& plane, double tightest) {
                const double c = length > 0.0 ? std::abs(ruled->direction.dot(plane.z_dir)) / length : 0.0;
                bend = std::min(bend, 2.0 * tightest * c * c);
            };
            if (const Circle* circle = ruled->curve.get_if<Circle>()) flattened(circle->plane, circle->radius);
            if (const Ellipse* ellipse = ruled->curve.get_if<Ellipse>()) {
                const double a = std::max(ellipse->major_radius, ellipse->minor_radius);
                const double b = std::min(ellipse->major_radius, ellipse->minor_radius);
                if (a > 0.0) flattened(ellipse->frame, b * b / a);
            }
        }
        const double span = std::max(bend, tolerance_);
        const double allowed = 1e-9 * area + 2 * boundary + 8 * area * deviation / span + tolerance_ * span;
        const double off = std::abs(area - measured->amount);
        if (!(off <= allowed)) {
            off_by(key.describe(), "measured area " + text_of(measured->amount) + " from its mesh's " + text_of(area) +
                                       " (mesh deviation " + text_of(deviation) + ")",
                   off, allowed);
        }
    }

    // ---- solids ------------------------------------------------------------

    struct Triangle {
        Point a, b, c;
    };

    // Crossings of the ray from `origin` along `direction` with the mesh.
    static std::size_t crossings(const std::vector<Triangle>& mesh, const Point& origin, const Vector& direction) {
        std::size_t count = 0;
        for (const Triangle& t : mesh) {
            const Vector e1 = t.b - t.a, e2 = t.c - t.a;
            const Vector p = direction.cross(e2);
            const double det = e1.dot(p);
            if (det == 0.0) continue;
            const double inv = 1.0 / det;
            const Vector s = origin - t.a;
            const double u = s.dot(p) * inv;
            if (u < 0.0 || u > 1.0) continue;
            const Vector q = s.cross(e1);
            const double v = direction.dot(q) * inv;
            if (v < 0.0 || u + v > 1.0) continue;
            if (e2.dot(q) * inv > 0.0) ++count;
        }
        return count;
    }

    // Inside by the parity of three rays in unrelated directions, so that a ray
    // grazing a mesh edge is outvoted.
    static bool inside(const std::vector<Triangle>& mesh, const Point& p) {
        static const std::array<Vector, 3> kDirections = {
            Vector{0.5773502691896258, 0.6154797086703873, 0.5365729180004349},
            Vector{-0.7071067811865476, 0.3090169943749474, 0.6360098247452497},
            Vector{0.2588190451025208, -0.8660254037844386, -0.4275550934302821}};
        int odd = 0;
        for (const Vector& d : kDirections) odd += crossings(mesh, p, d) % 2;
        return odd >= 2;
    }

    void check_solid(SolidKey key) {
        const std::string name = key.describe();
        if (const auto valid = validate_solid(model_, key); !valid) {
            // A shell whose volume a double cannot carry is refused with a
            // clear text; nothing is wrong with its topology.
            const auto* unmeasurable = valid.error().get_if<SolidValidationError::ShellNotMeasurable>();
            const bool carried = unmeasurable == nullptr || [&] {
                const auto face = face_properties(model_, unmeasurable->face);
                return face || !beyond_doubles(face.error());
            }();
            if (carried) add(name, "does not validate: " + valid.error().diagnostic_text());
            return;
        }
        if (!options_.mesh) return;
        const Solid solid{&model_, key};
        const auto meshed = tessellate_solid(solid, kDisplayTessellation);
        if (!meshed) {
            add(name, std::string("could not be meshed: ") + diagnostic_text(meshed.error().error) + " at " +
                          meshed.error().face.describe());
            return;
        }
        const TessellationData& data = *meshed;
        for (const Point& p : data.points) {
            if (!finite(p)) {
                add(name, "mesh point " + text_of(p) + " is not finite");
                return;
            }
        }
        for (const std::uint32_t index : data.indices) {
            if (index >= data.points.size()) {
                add(name, "mesh index " + std::to_string(index) + " is past its points");
                return;
            }
        }
        std::vector<Triangle> triangles;
        triangles.reserve(data.indices.size() / 3);
        for (std::size_t k = 0; k + 2 < data.indices.size(); k += 3) {
            triangles.push_back({data.points[data.indices[k]], data.points[data.indices[k + 1]],
                                 data.points[data.indices[k + 2]]});
        }

        // How far the mesh strays from the surfaces, at triangle centres, and
        // the largest triangle of each face, whose centre is the face's
        // interior point.
        struct FaceSample {
            FaceKey face;
            Triangle triangle;
        };
        std::vector<FaceSample> samples;
        double deviation = 0.0;
        for (const CellRange<FaceKey>& range : data.faces) {
            const FaceAttr* record = model_.faces().get(range.key);
            const std::size_t first = range.start / 3, count = range.count / 3;
            if (record == nullptr || first + count > triangles.size()) {
                add(name, "mesh range of " + range.key.describe() + " names no face or runs past the triangles");
                continue;
            }
            const Surface& surface = record->surface;
            const std::size_t stride = std::max<std::size_t>(1, count / 256);
            double largest = -1.0;
            Triangle chosen{};
            for (std::size_t k = first; k < first + count; ++k) {
                const Triangle& t = triangles[k];
                const Point c = t.a + ((t.b - t.a) + (t.c - t.a)) * (1.0 / 3.0);
                const double area = (t.b - t.a).cross(t.c - t.a).length();
                if (area > largest) largest = area, chosen = t;
                if ((k - first) % stride != 0) continue;
                if (const auto uv = surface.parameters_of(c)) {
                    deviation = std::max(deviation, surface.point_at(uv->x, uv->y).distance_to(c));
                }
            }
            if (largest > 0.0) samples.push_back({range.key, chosen});
        }

        // Each face's normal, as the shell sees the face, leaves the solid.
        // Stepping off the true surface would have to outrun the mesh's
        // deviation, which a thin part may not allow; so the step is taken off
        // the face's largest triangle, a small fraction of its size along the
        // triangle's own normal, and that normal must agree with the face's
        // at the surface point nearest the triangle's centre.
        const double extent = size_.extent();
        for (const Face& face : solid.faces()) {
            const auto sample = std::find_if(samples.begin(), samples.end(),
                                             [&](const FaceSample& s) { return s.face == face.key; });
            if (sample == samples.end()) continue;
            const Triangle& t = sample->triangle;
            const Point c = t.a + ((t.b - t.a) + (t.c - t.a)) * (1.0 / 3.0);
            const Vector cross = (t.b - t.a).cross(t.c - t.a);
            const Vector facing = cross / cross.length();
            const Surface& surface = face.attr().surface;
            const auto uv = surface.parameters_of(c);
            if (!uv) continue;
            const Point p = surface.point_at(uv->x, uv->y);
            const Vector n = face.normal_at(uv->x, uv->y);
            if (!finite(n) || !finite(p)) {
                add(face.key.describe(), "normal " + text_of(to_point(n)) + " at " + text_of(p) + " is not finite");
                continue;
            }
            if (!(n.dot(facing) > 0.0)) {
                add(face.key.describe(), "normal at " + text_of(p) + " turns against the face's mesh in " + name);
                continue;
            }
            const double step = std::max(1e-9 * std::sqrt(cross.length()), 4096 * kEpsilon * size_.magnitude);
            // Far from the origin the rounding of the coordinates can outrun
            // the face itself: stepping then cannot tell the sides apart.
            if (step > 1e-2 * std::sqrt(cross.length())) continue;
            const bool out_leaves = !inside(triangles, c + facing * step);
            const bool in_enters = inside(triangles, c - facing * step);
            if (!out_leaves || !in_enters) {
                add(face.key.describe(), "normal at " + text_of(p) + " points into " + name +
                                             " (a step of " + text_of(step) + " along it " +
                                             (out_leaves ? "leaves" : "stays inside") + ", against it " +
                                             (in_enters ? "enters" : "stays outside") + ")");
            }
        }

        // The closed mesh encloses the measured volume, within the mesh's
        // deviation over its area.
        const auto measured = solid_properties(model_, key);
        if (!measured) {
            if (!beyond_doubles(measured.error())) add(name, "cannot be measured: " + measured.error().diagnostic_text());
            return;
        }
        const Point o = size_.centre();
        double volume = 0.0, area = 0.0;
        for (const Triangle& t : triangles) {
            volume += (t.a - o).dot((t.b - o).cross(t.c - o)) / 6.0;
            area += (t.b - t.a).cross(t.c - t.a).length() / 2.0;
        }
        const double allowed = 2 * area * deviation + 1e-9 * std::abs(measured->amount) + 1e-9 * area * extent;
        const double off = std::abs(volume - measured->amount);
        if (!(off <= allowed) || !std::isfinite(measured->amount)) {
            off_by(name, "measured volume " + text_of(measured->amount) + " from the mesh's " + text_of(volume) +
                             " (mesh deviation " + text_of(deviation) + ")",
                   off, allowed);
        }
    }

    struct Polyline {
        double length = 0.0, sag = 0.0;
    };

    const Model& model_;
    const GMap& map_;
    absl::flat_hash_map<EdgeKey, Polyline> polylines_;
    ShapeCheckOptions options_;
    ShapeSize size_;
    double tolerance_ = 0.0;
    std::vector<ShapeFinding> findings_;
};

}  // namespace

std::vector<ShapeFinding> shape_findings(const Model& model, ShapeCheckOptions options) {
    try {
        return Checker(model, options).run();
    } catch (const KernelFault& fault) {
        return {{"model", "a query stopped with KernelFault: " + fault.message()}};
    }
}

std::string describe_findings(const std::vector<ShapeFinding>& findings) {
    std::string text;
    for (std::size_t k = 0; k < findings.size(); ++k) {
        text += std::to_string(k + 1) + ". " + findings[k].entity + ": " + findings[k].what + "\n";
    }
    return text;
}

const char* known_shape_fault(const std::string& test_name) {
    for (const KnownFault& known : kKnownShapeFaults) {
        if (known.reason != nullptr && known.test == test_name) return known.reason;
    }
    return nullptr;
}

}  // namespace tolm::testing
