// The redundant-vertex pass: a vertex between two edges that together make
// one line or one circular arc goes, the two edges become one with the joined
// curve, and each face along them gets the joined pcurve.
#include <algorithm>
#include <array>
#include <cmath>

#include <absl/container/inlined_vector.h>

#include "tolm/base/fault.h"
#include "tolm/geometry/dim3/trimmed_curve.h"
#include "tolm/healing/passes.h"
#include "tolm/model/boundary.h"
#include "tolm/model/model.h"

namespace tolm {
namespace {

constexpr std::array<Dim, 3> kVertexOrbit = {Dim::One, Dim::Two, Dim::Three};
constexpr std::array<Dim, 3> kEdgeOrbit = {Dim::Zero, Dim::Two, Dim::Three};
// Shorter parameter chords count as none.
constexpr double kShortChord = 1e-9;

// The angle of p in the frame's (x, y) plane.
double angle_in(const Frame& frame, const Point& p) {
    const Vector r = p - frame.origin;
    return std::atan2(r.dot(frame.y_dir), r.dot(frame.x_dir));
}

std::optional<Curve> join_as_line(const Point& a, const Point& v, const Point& b, std::span<const Point> samples,
                                  double lin) {
    const double c = a.distance_to(b);
    if (!(c > lin)) return std::nullopt;
    const Vector u = (b - a) / c;
    const double t = u.dot(v - a);
    if (!(t > lin && t < c - lin)) return std::nullopt;
    if (!((v - a - u * t).length() <= lin)) return std::nullopt;
    for (const Point& s : samples) {
        const double along = u.dot(s - a);
        if (!(along >= -lin && along <= c + lin)) return std::nullopt;
        if (!((s - a - u * along).length() <= lin)) return std::nullopt;
    }
    return Curve(Line{Axis{a, u}, c});
}

std::optional<Curve> join_as_circle(const Point& a, const Point& v, const Point& b, std::span<const Point> samples,
                                    double lin, double ang) {
    const bool closed = !(a.distance_to(b) > lin);
    Point q = b;
    // Whether the chain passes the third point before V.
    bool q_before_v = false;
    if (closed) {
        // The third point: the sample farthest from both A and V.
        if (samples.empty()) return std::nullopt;
        double best = -1.0;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const Point& s = samples[i];
            const double score = std::min(s.distance_to(a), s.distance_to(v));
            if (score > best) {
                best = score;
                q = s;
                q_before_v = 2 * i + 1 < samples.size();
            }
        }
        if (q == a || q == v) return std::nullopt;
    }
    const Vector p_vec = v - a, q_vec = q - a;
    const Vector n = p_vec.cross(q_vec);
    const double n_squared = n.length_squared();
    if (!(n_squared > lin * lin)) return std::nullopt;
    const Vector offset = (q_vec * p_vec.length_squared() - p_vec * q_vec.length_squared()).cross(n) / (2.0 * n_squared);
    const Point m = a + offset;
    const double r = (a - m).length();
    if (!std::isfinite(r) || !(r > lin)) return std::nullopt;
    const Vector normal = n / std::sqrt(n_squared);
    for (const Point& s : samples) {
        const Vector w = s - m;
        const double height = normal.dot(w);
        if (!(std::abs(height) <= lin)) return std::nullopt;
        if (!(std::abs((w - normal * height).length() - r) <= lin)) return std::nullopt;
    }
    const auto frame = Frame::try_from_xz(m, a - m, normal);
    if (!frame) return std::nullopt;
    const double theta_v = angle_in(*frame, v);
    if (!(std::abs(theta_v) > ang)) return std::nullopt;
    const Curve circle = Circle{*frame, r};
    // The frame's normal makes A, V, Q run forward; V lies opposite A, so its
    // angle (±π) says nothing of the sense, which the chain's own order gives.
    if (closed) return q_before_v ? circle.reversed() : circle;
    // The normal is (V − A) × (B − A), so A, V and B run forward about it:
    // V's angle is taken in (0, 2π) and B's beyond it. (Read in (−π, π], an
    // arc from A to V of more than a half turn would seem to run backward,
    // and the circle would cover the other side, missing V.)
    const double forward_v = theta_v < 0.0 ? theta_v + kFullTurn : theta_v;
    double theta_b = angle_in(*frame, b);
    if (theta_b <= forward_v) theta_b += kFullTurn;
    if (!(theta_b > forward_v) || !(theta_b > ang) || !(std::abs(theta_b - kFullTurn) > ang)) return std::nullopt;
    return circle;
}

// Each periodic parameter moved by whole periods to within half a period of
// the sample before it.
void unwrap(std::span<Point2> uvs, const Periodicity& periodicity) {
    const auto unwrap_axis = [&](double period, double Point2::*axis) {
        for (std::size_t i = 1; i < uvs.size(); ++i) {
            const double previous = uvs[i - 1].*axis;
            double& value = uvs[i].*axis;
            value += period * std::round((previous - value) / period);
        }
    };
    if (const auto u = periodicity.u_period()) unwrap_axis(*u, &Point2::x);
    if (const auto v = periodicity.v_period()) unwrap_axis(*v, &Point2::y);
}

// The 2D circle through f, m and l running from f through m to l, or nothing.
std::optional<TrimmedCurve2> circle_through(Point2 f, Point2 m, Point2 l, double lin) {
    const Vector2 p = m - f, q = l - f;
    const double twice_area = p.cross(q);
    if (!(std::abs(twice_area) > lin)) return std::nullopt;
    const Vector2 offset{(q.y * p.length_squared() - p.y * q.length_squared()) / (2.0 * twice_area),
                         (p.x * q.length_squared() - q.x * p.length_squared()) / (2.0 * twice_area)};
    const Point2 z = f + offset;
    const double radius = (f - z).length();
    if (!std::isfinite(radius) || !(radius > lin)) return std::nullopt;
    const Vector2 x = (f - z) / radius;
    const Vector2 y{-x.y, x.x};
    const auto angle = [&](Point2 point) {
        const Vector2 w = point - z;
        return std::atan2(w.dot(y), w.dot(x));
    };
    const double phi_m = angle(m);
    if (phi_m == 0.0) return std::nullopt;
    double phi_l = angle(l);
    if (phi_m > 0.0 && phi_l <= phi_m) phi_l += kFullTurn;
    if (phi_m < 0.0 && phi_l >= phi_m) phi_l -= kFullTurn;
    return TrimmedCurve2{Circle2{z, x, y, radius}, Interval{0.0, phi_l}};
}

using LoopDarts = absl::InlinedVector<Dart, 2>;

struct PcurveUpdate {
    FaceKey face;
    Dart key_dart;
    TrimmedCurve2 pcurve;
};

// Where each dart of a walked face loop lies in the walk from the loop's
// seed, for one vertex pass: a loop is walked once, not at each of its
// vertices. A vertex removal takes out two neighbouring darts of each loop
// through the vertex, so the order of the others and whether they lie at an
// even place (a loop's own darts, in the seed's sense) stay as they were; no
// edge goes during the pass.
class LoopPositions {
public:
    // The darts with which the loop from `seed` runs along the edge, among
    // the candidates (the edge's darts on the loop's face), in the walk's
    // order: one for each time the loop runs along it, so two for an edge
    // that joins two of the face's rings and is run once each way.
    LoopDarts on_edge(const Model& model, Dart seed, std::span<const Dart> candidates) {
        if (!all_known(candidates)) walk(model, seed);
        LoopDarts found;
        for (Dart d : candidates) {
            const std::size_t at = d.index();
            if (at >= place_.size() || place_[at] == 0 || (place_[at] - 1) % 2 != 0) continue;
            found.push_back(d);
        }
        std::sort(found.begin(), found.end(), [&](Dart x, Dart y) { return place_[x.index()] < place_[y.index()]; });
        return found;
    }

private:
    bool all_known(std::span<const Dart> darts) const {
        return std::all_of(darts.begin(), darts.end(),
                           [&](Dart d) { return d.index() < place_.size() && place_[d.index()] != 0; });
    }
    void walk(const Model& model, Dart seed) {
        if (place_.size() < model.topology().dart_count()) place_.resize(model.topology().dart_count(), 0);
        BoundaryWalk boundary(model, seed);
        for (std::uint64_t k = 0; const auto d = boundary.next(); ++k) place_[d->index()] = k + 1;
    }

    // Per dart: 0 not walked, else 1 + its place in its loop's walk.
    std::vector<std::uint64_t> place_;
};

// The darts with which the face's loop through the edge runs along it, in the
// walk from that loop's seed; none when no loop of the face runs along it.
// The walk reads the map and the Embedding only: a face view's loops would
// need the labelling, which every removal drops.
LoopDarts loop_darts_on_edge(const Model& model, const FaceAttr& face, FaceKey key, const EdgeSides& sides,
                             Dart edge_dart, FaceCells& cells, LoopPositions& positions) {
    const auto profile = sides.loop_profile(key);
    const auto* loops = face.boundary.loops();
    if (!profile || loops == nullptr) return {};
    absl::InlinedVector<Dart, 4> candidates;
    Orbit orbit = model.topology().orbit(edge_dart, kEdgeOrbit);
    while (const auto d = orbit.next()) {
        if (cells.face_of(model, *d) == key) candidates.push_back(*d);
    }
    for (const LoopDefinition& loop : *loops) {
        if (model.profile_key_at_dart(loop.seed) != profile) continue;
        return positions.on_edge(model, loop.seed, candidates);
    }
    return {};
}

}  // namespace

absl::flat_hash_set<Dart> dart_set_around(const GMap& map, Dart dart, std::span<const Dim> involutions) {
    absl::flat_hash_set<Dart> set;
    Orbit walk = map.orbit(dart, involutions);
    while (const auto d = walk.next()) set.insert(*d);
    return set;
}

std::optional<Dart> smallest_dart_outside_set(const Model& model, EdgeKey edge, const absl::flat_hash_set<Dart>& set) {
    const EdgeAttr* record = model.edges().get(edge);
    if (record == nullptr) return std::nullopt;
    std::optional<Dart> smallest;
    Orbit walk = model.topology().orbit(record->dart, kEdgeOrbit);
    while (const auto d = walk.next()) {
        if (!set.contains(*d) && (!smallest || *d < *smallest)) smallest = *d;
    }
    return smallest;
}

std::optional<Curve> join_edge_curves(const Point& a, const Point& v, const Point& b, std::span<const Point> samples,
                                      const HealingOptions& options) {
    if (auto line = join_as_line(a, v, b, samples, options.linear_tolerance)) return line;
    return join_as_circle(a, v, b, samples, options.linear_tolerance, options.angular_tolerance);
}

// At a pole every value of the free parameter is the same point, and the
// inversion picks one: an end sample there takes its neighbour's, so that the
// pcurve runs straight into the pole.
void pole_ends_follow_neighbours(const Surface& surface, std::span<Point2> uvs) {
    if (uvs.size() < 2) return;
    const bool u_free = !surface.singular_parameters(true).empty();
    const bool v_free = !surface.singular_parameters(false).empty();
    const auto follow = [&](Point2& end, Point2 neighbour) {
        if (!surface.is_pole(end.x, end.y)) return;
        if (u_free) end.x = neighbour.x;
        if (v_free) end.y = neighbour.y;
    };
    follow(uvs.front(), uvs[1]);
    follow(uvs.back(), uvs[uvs.size() - 2]);
}

// The whole periods that move the unwrapped samples onto the face's own
// layout: the sample nearest the middle of a pcurve the face already has on
// the chain is compared with it there.
Vector2 shift_onto(const Surface& surface, std::span<const Point> samples, std::span<const Point2> uvs,
                   const TrimmedCurve2& placed) {
    const Periodicity periodicity = surface.periodicity();
    const std::optional<double> pu = periodicity.u_period(), pv = periodicity.v_period();
    if (!pu && !pv) return {0.0, 0.0};
    const Point2 reference = placed.point_at_fraction(0.5);
    const Point at = surface.point_at(reference.x, reference.y);
    std::size_t nearest = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i].distance_squared_to(at) < samples[nearest].distance_squared_to(at)) nearest = i;
    }
    Vector2 shift{0.0, 0.0};
    if (pu && *pu > 0.0) shift.x = *pu * std::round((reference.x - uvs[nearest].x) / *pu);
    if (pv && *pv > 0.0) shift.y = *pv * std::round((reference.y - uvs[nearest].y) / *pv);
    if (!std::isfinite(shift.x)) shift.x = 0.0;
    if (!std::isfinite(shift.y)) shift.y = 0.0;
    return shift;
}

std::optional<TrimmedCurve2> join_face_pcurve(const Surface& surface, const Curve& curve, const Point& start,
                                              const Point& end, const HealingOptions& options,
                                              const TrimmedCurve2* placed) {
    const double lin = options.linear_tolerance;
    const auto [t0, t1] = curve_parameters_between(curve, start, end);
    if (const auto* plane = surface.get_if<Plane>()) {
        auto pcurve = TrimmedCurve{curve, Interval{t0, t1}}.to_plane_curve(plane->frame);
        if (!pcurve) return std::nullopt;
        return std::move(*pcurve);
    }
    const CurveSamples samples = sample_curve_between(curve, start, end);
    std::array<Point2, kCurveSamples> uvs;
    for (std::size_t i = 0; i < kCurveSamples; ++i) {
        const auto uv = surface.parameters_of(samples[i]);
        if (!uv) return std::nullopt;
        uvs[i] = *uv;
    }
    pole_ends_follow_neighbours(surface, uvs);
    unwrap(uvs, surface.periodicity());
    if (placed != nullptr) {
        const Vector2 shift = shift_onto(surface, samples, uvs, *placed);
        for (Point2& uv : uvs) uv = uv + shift;
    }
    const Point2 f = uvs.front(), l = uvs.back(), m = uvs[(kCurveSamples - 1) / 2];
    // Arcs stray from their chords, so a candidate is held against the curve
    // itself, not against the samples' polyline.
    const auto traces = [&](const TrimmedCurve2& candidate) {
        return pcurve_traces_curve(surface, candidate, curve, t0, t1, samples, uvs, lin);
    };
    const double length = (l - f).length();
    const bool short_chord = !(length > kShortChord);
    const TrimmedCurve2 line{Line2{f, short_chord ? Vector2{1.0, 0.0} : (l - f) / length, short_chord ? 0.0 : length},
                             Interval{0.0, 1.0}};
    if (traces(line)) return line;
    if (auto circle = circle_through(f, m, l, lin); circle && traces(*circle)) return circle;
    return std::nullopt;
}

HealResult<void> run_redundant_vertex_pass(Model& model, const HealingOptions& options,
                                           std::span<const VertexKey> vertices, HealingReport& report,
                                           SkippedCells& skipped, FaceCells& cells) {
    LoopPositions positions;
    for (VertexKey key : vertices) {
        if (!is_current_vertex(model, key)) continue;
        const auto skip = [&](RemovalRefusal refusal) { skipped.record(HealSkippedCell(key), refusal); };
        const VertexAttr* vertex = model.vertices().get(key);
        const Dart v = vertex->dart;
        const Point at = vertex->point;
        const GMap& map = model.topology();
        if (!map.contains(v) || !cell_is_removable(map, v, Dim::Zero)) {
            skip(RemovalRefusal::NotRemovable);
            continue;
        }
        const absl::flat_hash_set<Dart> around = dart_set_around(map, v, kVertexOrbit);
        std::vector<EdgeKey> edges;
        bool unregistered = false;
        for (Dart d : map.incident_cells(v, Dim::Zero, Dim::One)) {
            const auto edge = model.edge_key_of_cell(map.cell_representative(d, Dim::One));
            if (!edge) {
                unregistered = true;
                break;
            }
            if (std::find(edges.begin(), edges.end(), *edge) == edges.end()) edges.push_back(*edge);
        }
        if (unregistered) {
            skip(RemovalRefusal::Unregistered);
            continue;
        }
        if (edges.size() != 2) {
            skip(RemovalRefusal::NotBetweenTwoCells);
            continue;
        }
        if (KeyOrder{}(edges[1], edges[0])) std::swap(edges[0], edges[1]);
        const EdgeKey first = edges[0], second = edges[1];
        const auto a = smallest_dart_outside_set(model, first, around);
        const auto b = smallest_dart_outside_set(model, second, around);
        if (!a || !b) {
            skip(RemovalRefusal::NotRemovable);
            continue;
        }
        const VertexAttr* far_a = model.vertex_attr_of_cell(map.cell_representative(*a, Dim::Zero));
        const VertexAttr* far_b = model.vertex_attr_of_cell(map.cell_representative(*b, Dim::Zero));
        const EdgeAttr* first_record = model.edges().get(first);
        const EdgeAttr* second_record = model.edges().get(second);
        if (far_a == nullptr || far_b == nullptr || first_record == nullptr || second_record == nullptr) {
            skip(RemovalRefusal::MissingGeometry);
            continue;
        }
        const Point pa = far_a->point, pb = far_b->point;
        // Each edge's curve run the chain's way (A to V, then V to B): the
        // forward run of a circle from one end to the other is the edge's
        // own arc only when the edge runs that way too.
        const Curve first_curve =
            around.contains(first_record->dart) ? first_record->curve.reversed() : first_record->curve;
        const Curve second_curve =
            around.contains(second_record->dart) ? second_record->curve : second_record->curve.reversed();
        std::array<Point, 2 * kCurveSamples> samples;
        const CurveSamples first_samples = sample_curve_between(first_curve, pa, at);
        const CurveSamples second_samples = sample_curve_between(second_curve, at, pb);
        std::copy(first_samples.begin(), first_samples.end(), samples.begin());
        std::copy(second_samples.begin(), second_samples.end(), samples.begin() + kCurveSamples);
        const auto joined = join_edge_curves(pa, at, pb, samples, options);
        if (!joined) {
            skip(RemovalRefusal::CurvesNotJoinable);
            continue;
        }

        std::vector<PcurveUpdate> updates;
        std::optional<RemovalRefusal> refused;
        const EdgeSides sides(model, *a, cells);
        for (FaceKey face : sides.faces()) {
            const FaceAttr* record = model.faces().get(face);
            if (record == nullptr) {
                refused = RemovalRefusal::Unregistered;
                break;
            }
            const LoopDarts runs = loop_darts_on_edge(model, *record, face, sides, *a, cells, positions);
            if (runs.empty()) {
                refused = RemovalRefusal::Unregistered;
                break;
            }
            // Each run of the loop along the chain gets its own pcurve: an
            // edge that joins two rings of the face is run once each way, and
            // a pcurve for one run only left the other without one.
            for (Dart d : runs) {
                const PcurveMap& pcurves = record->pcurves;
                if (pcurves.empty() || (!pcurves.contains(d) && !pcurves.contains(map.alpha(Dim::Zero, d)))) continue;
                Dart key_dart = d;
                Curve curve = *joined;
                Point start = pa, end = pb;
                if (around.contains(d)) {
                    // The run goes from B through the vertex to A: the pcurve
                    // is keyed on the dart with which the run enters the
                    // second edge at B, one turn and one step back from d.
                    const Dart entry = map.alpha(Dim::Zero, map.alpha(Dim::One, d));
                    bool on_second = false;
                    Orbit walk = map.orbit(*b, kEdgeOrbit);
                    while (const auto x = walk.next()) on_second = on_second || *x == entry;
                    if (around.contains(entry) || cells.face_of(model, entry) != face || !on_second) {
                        refused = RemovalRefusal::Unregistered;
                        break;
                    }
                    key_dart = entry;
                    curve = joined->reversed();
                    start = pb;
                    end = pa;
                }
                const auto held = pcurves.contains(d) ? pcurves.find(d) : pcurves.find(map.alpha(Dim::Zero, d));
                auto pcurve = join_face_pcurve(record->surface, curve, start, end, options, &held->second);
                if (!pcurve) {
                    refused = RemovalRefusal::PcurveNotJoinable;
                    break;
                }
                updates.push_back({face, key_dart, std::move(*pcurve)});
            }
            if (refused) break;
        }
        if (refused) {
            skip(*refused);
            continue;
        }

        auto removal = remove_cell(model, v, Dim::Zero);
        if (!removal) return std::unexpected(HealError::Removal{std::move(removal.error())});
        const auto* joined_edges = removal->outcome.get_if<RemovalOutcome::EdgesJoined>();
        if (joined_edges == nullptr) {
            return std::unexpected(HealError::Edit{EditError::MissingLineageAttribute{EntityKey(first)}});
        }
        const auto a_now = removal->renumbering.find(*a);
        if (!a_now) fault("a dart outside the removed vertex must survive");
        if (!model.set_edge_geometry(joined_edges->survivor, *a_now, *joined)) {
            fault("edge attribute should be in the map");
        }

        const absl::flat_hash_set<Dart> edge_darts = dart_set_around(model.topology(), *a_now, kEdgeOrbit);
        // The joined edge's few darts, not the face's every pcurve, are
        // cleared once for each face written, before any of its runs is.
        absl::InlinedVector<FaceKey, 2> cleared;
        for (const PcurveUpdate& update : updates) {
            if (!removal->renumbering.find(update.key_dart)) continue;
            if (std::find(cleared.begin(), cleared.end(), update.face) != cleared.end()) continue;
            cleared.push_back(update.face);
            for (Dart d : edge_darts) {
                if (!model.erase_face_pcurve(update.face, d)) fault("face attribute should be in the map");
            }
        }
        for (PcurveUpdate& update : updates) {
            const auto key_dart = removal->renumbering.find(update.key_dart);
            if (!key_dart) continue;
            model.set_face_pcurve(update.face, *key_dart, std::move(update.pcurve));
        }
        report.removed_vertices.push_back(key);
        report.joined_edges.emplace_back(joined_edges->survivor, joined_edges->removed);
    }
    return {};
}

}  // namespace tolm
