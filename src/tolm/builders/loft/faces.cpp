// The loft of an ordered run of faces into one solid: the outer loops are the
// sections, one skinned wall per column, the first and the last face cut at the
// column boundaries and sewn on as caps. The faces between them only guide the
// walls and stay as they were.
#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "tolm/base/fault.h"
#include "tolm/builders/faces/boundary_split.h"
#include "tolm/builders/loft/loft.h"
#include "tolm/geometry/dim3/curve.h"
#include "tolm/model/model.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/loop.h"

namespace tolm {
namespace {

// Points closer than 1e-9 are one point.
constexpr double kSamePointSquared = 1e-18;
constexpr double kOnCurve = 1e-9;

bool same_point(const Point& a, const Point& b) { return a.distance_squared_to(b) <= kSamePointSquared; }

// --- Cap cuts. ---

// One boundary edge of a cap as the cuts see it: its key, its stored dart, its
// curve over the interval seen from that dart, whether the face's walk runs
// the other way, and its end points from that dart.
struct CapEdge {
    EdgeKey key = EdgeKey::null();
    TrimmedCurve curve;
    bool walked_backwards = false;
    Point start, end;
};

// The interval of an edge whose end vertices lie at `start` and `end` (from
// its stored dart), as the model reads it for an edge with two vertex records.
Interval interval_between(const Curve& curve, bool one_vertex, const Point& start, const Point& end) {
    const bool periodic = curve.is<Circle>() || curve.is<Ellipse>();
    if (one_vertex && !periodic && curve.closes_at(start)) {
        if (const NurbsCurve* nurbs = curve.get_if<NurbsCurve>()) {
            const auto [a, b] = nurbs->domain();
            return {a, b};
        }
        constexpr double kInfinity = std::numeric_limits<double>::infinity();
        return {-kInfinity, kInfinity};
    }
    const double t0 = curve.parameter_of(start);
    double t1 = curve.parameter_of(end);
    if (periodic) {
        if (start.distance_squared_to(end) <= kSamePointSquared) {
            t1 = t0 + kFullTurn;
        } else {
            double r = std::fmod(t1 - t0, kFullTurn);
            if (r < 0.0) r += kFullTurn;
            t1 = t0 + r;
        }
    }
    return {t0, t1};
}

// The parameter that TrimmedCurve::contains_point judges: on a circle or an
// ellipse moved by whole turns to within half a turn of the interval's middle.
double parameter_near_interval(const TrimmedCurve& trimmed, const Point& p) {
    double t = trimmed.curve.parameter_of(p);
    if (trimmed.curve.is<Circle>() || trimmed.curve.is<Ellipse>()) {
        const double middle = trimmed.interval.start + (trimmed.interval.end - trimmed.interval.start) / 2.0;
        t = t + kFullTurn * std::round((middle - t) / kFullTurn);
    }
    return t;
}

// The cap's vertices and edges, read once and kept current across its cuts,
// in the face's walking order: re-reading the face after every cut would walk
// it and rebuild the dart index each time.
class CapBoundary {
public:
    CapBoundary(const Model& model, FaceKey cap) {
        const Face face = Face::from_key(model, cap);
        for (const Vertex& v : face.vertices()) {
            const VertexAttr* attr = model.vertices().get(v.key);
            if (attr == nullptr) fault("vertex key should be in map");
            points_.push_back(attr->point);
        }
        const GMap& map = model.topology();
        for (const Edge& view : face.edges()) {
            const EdgeAttr* attr = model.edges().get(view.key);
            if (attr == nullptr) fault("edge key should be in map");
            const Dart stored = attr->dart;
            CapEdge edge;
            edge.key = view.key;
            edge.curve = model.edge_trimmed_curve(view.key, stored);
            edge.walked_backwards = map.relative_orientation(stored, view.dart, Dim::One).value_or(false);
            edge.start = edge.curve.curve.point_at(edge.curve.interval.start);
            edge.end = edge.curve.curve.point_at(edge.curve.interval.end);
            const auto first = model.point_at_dart(stored);
            const auto last = model.point_at_dart(map.alpha(Dim::Zero, stored));
            if (first) edge.start = *first;
            if (last) edge.end = *last;
            edges_.push_back(std::move(edge));
        }
    }

    bool has_vertex_at(const Point& p) const {
        return std::any_of(points_.begin(), points_.end(), [&](const Point& q) { return same_point(p, q); });
    }

    // The first edge in walking order whose curve holds p, with the fraction of
    // its interval at p.
    std::optional<std::pair<std::size_t, double>> edge_holding(const Point& p) const {
        for (std::size_t k = 0; k < edges_.size(); ++k) {
            const TrimmedCurve& trimmed = edges_[k].curve;
            if (!trimmed.contains_point(p, kOnCurve)) continue;
            const double t = parameter_near_interval(trimmed, p);
            const double s = trimmed.interval.start, e = trimmed.interval.end;
            return std::pair{k, e == s ? 0.0 : (t - s) / (e - s)};
        }
        return std::nullopt;
    }

    // Brings edge k up to date after its cut.
    void cut(const Model& model, std::size_t k, const EdgeSplitOutcome& outcome) {
        if (const auto* inserted = outcome.get_if<EdgeSplitOutcome::VertexInserted>()) {
            const Point at = vertex_point(model, inserted->vertex);
            points_.push_back(at);
            CapEdge& edge = edges_[k];
            edge.start = edge.end = at;
            edge.curve = TrimmedCurve{edge_curve(model, edge.key), interval_between(edge_curve(model, edge.key), true, at, at)};
            return;
        }
        const auto& separated = std::get<EdgeSplitOutcome::Separated>(outcome.value);
        const Point at = vertex_point(model, separated.vertex);
        points_.push_back(at);
        const CapEdge old = edges_[k];
        CapEdge first = old, second = old;
        first.key = separated.edge;
        first.end = at;
        first.curve = TrimmedCurve{edge_curve(model, first.key), Interval{}};
        first.curve.interval = interval_between(first.curve.curve, false, first.start, at);
        second.key = separated.new_edge;
        second.start = at;
        second.curve = TrimmedCurve{edge_curve(model, second.key), Interval{}};
        second.curve.interval = interval_between(second.curve.curve, false, at, second.end);
        // The walk meets the piece at the stored dart's start first unless it
        // runs the edge backwards. The new edge is taken to run as the old.
        edges_[k] = old.walked_backwards ? second : first;
        edges_.insert(edges_.begin() + static_cast<std::ptrdiff_t>(k) + 1, old.walked_backwards ? first : second);
    }

    EdgeKey key(std::size_t k) const { return edges_[k].key; }

private:
    static Point vertex_point(const Model& model, VertexKey key) {
        const VertexAttr* attr = model.vertices().get(key);
        if (attr == nullptr) fault("vertex key should be in map");
        return attr->point;
    }
    static const Curve& edge_curve(const Model& model, EdgeKey key) {
        const EdgeAttr* attr = model.edges().get(key);
        if (attr == nullptr) fault("edge key should be in map");
        return attr->curve;
    }

    std::vector<Point> points_;
    std::vector<CapEdge> edges_;
};

LoftResult<void> cut_cap(Model& model, FaceKey cap, std::uint64_t section, const PieceEndPoints& ends) {
    CapBoundary boundary(model, cap);
    for (const auto& [p, ignored] : ends) {
        if (boundary.has_vertex_at(p)) continue;
        const auto hit = boundary.edge_holding(p);
        if (!hit) return std::unexpected(LoftError::CapCutFailed{section, p});
        auto outcome = split_face_boundary_edge(model, cap, boundary.key(hit->first), hit->second);
        if (!outcome) return std::unexpected(LoftError::CapCutFailed{section, p});
        boundary.cut(model, hit->first, *outcome);
    }
    return {};
}

// --- Cap seams. ---

// One dart of a cap's loops, with the points at it and at its alpha0 partner
// and the records the sewing reads.
struct CapDart {
    Dart dart;
    Point a0, a1;
    EdgePairSide side;
    EdgePairSide partner;
};

// The darts of a cap in walking order, indexed by the point at each on a grid
// far coarser than the coincidence tolerance: a point within 1e-9 of a dart's
// point lies in its cell or a neighbouring one, and the first match in walking
// order is found without scanning every dart for every wall.
class CapDarts {
public:
    CapDarts(const Model& model, FaceKey cap) {
        const GMap& map = model.topology();
        double largest = 0.0;
        for (const BoundaryCycle& loop : Face::from_key(model, cap).loops()) {
            for (Dart d : loop.darts) {
                const Dart e = map.alpha(Dim::Zero, d);
                const auto a0 = model.point_at_dart(d);
                const auto a1 = model.point_at_dart(e);
                if (!a0 || !a1) continue;
                const auto side = edge_pair_side_at(model, d);
                const auto partner = edge_pair_side_at(model, e);
                if (!side || !partner) fault("a cap's boundary darts carry edges");
                darts_.push_back(CapDart{d, *a0, *a1, *side, *partner});
                for (double c : {a0->x, a0->y, a0->z}) {
                    if (std::isfinite(c)) largest = std::max(largest, std::abs(c));
                }
            }
        }
        // Cells of a millionth of the cap's reach, and never below 1e-6 so that
        // the 1e-9 of a match spans at most two cells along each axis.
        cell_ = std::max(largest * 1e-6, 1e-6);
        for (std::size_t k = 0; k < darts_.size(); ++k) grid_[cell_of(darts_[k].a0)].push_back(k);
    }

    // The first dart in walking order running from p0 to p1 (that dart), or
    // from p1 to p0 (its alpha0 partner).
    std::optional<EdgePairSide> matching(const Point& p0, const Point& p1) const {
        std::optional<std::size_t> best;
        bool forward = false;
        const auto visit = [&](const Point& p, bool forward_match) {
            const auto [cx, cy, cz] = cell_of(p);
            for (std::int64_t dx = -1; dx <= 1; ++dx) {
                for (std::int64_t dy = -1; dy <= 1; ++dy) {
                    for (std::int64_t dz = -1; dz <= 1; ++dz) {
                        const auto it = grid_.find(Cell{cx + dx, cy + dy, cz + dz});
                        if (it == grid_.end()) continue;
                        for (std::size_t k : it->second) {
                            if (best && k > *best) break;
                            if (best && k == *best && forward) continue;
                            const CapDart& c = darts_[k];
                            const bool match = forward_match ? same_point(c.a0, p0) && same_point(c.a1, p1)
                                                             : same_point(c.a0, p1) && same_point(c.a1, p0);
                            if (!match) continue;
                            if (!best || k < *best || forward_match) {
                                best = k;
                                forward = forward_match;
                            }
                        }
                    }
                }
            }
        };
        visit(p0, true);
        visit(p1, false);
        if (!best) return std::nullopt;
        return forward ? darts_[*best].side : darts_[*best].partner;
    }

    // A closed piece (its ends coincide): the first dart whose edge closes and
    // whose curve holds p, turned to run the piece's way at p.
    std::optional<EdgePairSide> matching_closed(const Model& model, const Point& p, const Vector& tangent) const {
        for (const CapDart& c : darts_) {
            if (!same_point(c.a0, c.a1)) continue;
            const TrimmedCurve trimmed = model.edge_trimmed_curve(c.side.edge, c.dart);
            if (!trimmed.contains_point(p, kOnCurve)) continue;
            const double t = parameter_near_interval(trimmed, p);
            Vector along = trimmed.curve.derivative(t, 1);
            if (trimmed.interval.end < trimmed.interval.start) along = -along;
            return along.dot(tangent) > 0.0 ? c.side : c.partner;
        }
        return std::nullopt;
    }

private:
    struct Cell {
        std::int64_t x, y, z;
        friend bool operator==(const Cell&, const Cell&) = default;
        template <typename H>
        friend H AbslHashValue(H h, const Cell& c) {
            return H::combine(std::move(h), c.x, c.y, c.z);
        }
    };
    std::int64_t coordinate(double value) const {
        const double c = std::floor(value / cell_);
        // Far or undefined coordinates share the outermost cells; the match
        // itself still compares the points.
        constexpr double kLimit = 1e15;
        if (!(c > -kLimit)) return -static_cast<std::int64_t>(kLimit);
        if (!(c < kLimit)) return static_cast<std::int64_t>(kLimit);
        return static_cast<std::int64_t>(c);
    }
    Cell cell_of(const Point& p) const { return Cell{coordinate(p.x), coordinate(p.y), coordinate(p.z)}; }

    std::vector<CapDart> darts_;
    double cell_ = 1e-6;
    absl::flat_hash_map<Cell, std::vector<std::size_t>> grid_;
};

// The unit direction along a piece at its start, in the way it runs.
Vector piece_start_tangent(const TrimmedCurve& piece) {
    Vector along = piece.curve.derivative(piece.interval.start, 1);
    if (piece.interval.end < piece.interval.start) along = -along;
    return along;
}

// A closed piece whose start lies inside a cap edge without vertices: the cap
// edge is given a vertex there, so that its curve starts where the band's
// section edge does (the band's pcurve starts there too).
LoftResult<bool> start_cap_edge_at(Model& model, FaceKey cap, std::uint64_t section, const EdgePairSide& match,
                                   const Point& p) {
    if (match.start) return false;
    const auto at = model.point_at_dart(match.dart);
    if (at && same_point(*at, p)) return false;
    const EdgeAttr* attr = model.edges().get(match.edge);
    if (attr == nullptr) fault("edge key should be in map");
    const TrimmedCurve trimmed = model.edge_trimmed_curve(match.edge, attr->dart);
    const double t = parameter_near_interval(trimmed, p);
    const double s = trimmed.interval.start, e = trimmed.interval.end;
    const double fraction = e == s ? 0.0 : (t - s) / (e - s);
    if (!split_face_boundary_edge(model, cap, match.edge, fraction)) {
        return std::unexpected(LoftError::CapCutFailed{section, p});
    }
    return true;
}

LoftResult<void> sew_cap(Model& model, FaceKey cap, std::uint64_t end, std::uint64_t section,
                         const std::vector<TrimmedCurve>& pieces, const PieceEndPoints& ends,
                         const std::vector<LoftWall>& walls) {
    std::optional<CapDarts> darts;
    darts.emplace(model, cap);
    for (std::size_t j = 0; j < walls.size(); ++j) {
        const auto& [p0, p1] = ends[j];
        std::optional<EdgePairSide> match;
        if (same_point(p0, p1)) {
            const Vector tangent = piece_start_tangent(pieces[j]);
            match = darts->matching_closed(model, p0, tangent);
            if (match) {
                auto cut = start_cap_edge_at(model, cap, section, *match, p0);
                if (!cut) return std::unexpected(cut.error());
                if (*cut) {
                    darts.emplace(model, cap);
                    match = darts->matching_closed(model, p0, tangent);
                }
            }
        } else {
            match = darts->matching(p0, p1);
        }
        if (!match) return std::unexpected(LoftError::UnmatchedCapEdge{j, end});
        const EdgePairSide& wall_side = end == 0 ? walls[j].first_section_keys : walls[j].last_section_keys;
        if (auto sewn = loft_sew_edge_pair(model, *match, wall_side); !sewn) return sewn;
    }
    return {};
}

LoftResult<SolidKey> loft_in_transaction(Model& model, std::span<const FaceKey> sections,
                                         const std::vector<std::vector<TrimmedCurve>>& pieces,
                                         const std::vector<std::vector<NurbsCurve>>& columns, std::size_t degree,
                                         const std::vector<EntityKey>& lineage, const SeamPoints& seams,
                                         const Vector& direction, bool area_along_direction) {
    const std::size_t n = sections.size();
    const FaceKey first_cap = sections.front();
    const FaceKey last_cap = sections.back();
    const bool single_column = columns.size() == 1;
    auto [first_ends, last_ends] = section_piece_end_points(pieces, 0, n - 1);

    if (!single_column) {
        if (auto cut = cut_cap(model, first_cap, 0, first_ends); !cut) return std::unexpected(cut.error());
        if (auto cut = cut_cap(model, last_cap, n - 1, last_ends); !cut) return std::unexpected(cut.error());
    }

    std::vector<LoftWall> walls;
    walls.reserve(columns.size());
    for (std::size_t j = 0; j < columns.size(); ++j) {
        auto surface = NurbsSurface::skin(columns[j], degree);
        if (!surface) {
            return std::unexpected(LoftError::ColumnSkinningFailed{std::move(surface.error()), j, columns[j].size()});
        }
        auto wall = single_column ? build_band_wall(model, j, std::move(*surface), seams, lineage)
                                  : skin_section_columns(model, j, std::move(*surface), lineage);
        if (!wall) return std::unexpected(wall.error());
        walls.push_back(std::move(*wall));
    }

    const std::size_t w = walls.size();
    const auto four_sided = [&](std::size_t k) { return walls[k].kind == LoftWallKind::FourSided; };
    for (std::size_t k = 0; k + 1 < w; ++k) {
        if (!four_sided(k) || !four_sided(k + 1)) continue;
        if (auto sewn = loft_sew_edge_pair(model, walls[k].end_side_keys, walls[k + 1].start_side_keys); !sewn) {
            return std::unexpected(sewn.error());
        }
    }
    if (w > 0 && four_sided(w - 1) && four_sided(0)) {
        if (auto sewn = loft_sew_edge_pair(model, walls[w - 1].end_side_keys, walls[0].start_side_keys); !sewn) {
            return std::unexpected(sewn.error());
        }
    }

    if (auto sewn = sew_cap(model, first_cap, 0, 0, pieces.front(), first_ends, walls); !sewn) {
        return std::unexpected(sewn.error());
    }
    if (auto sewn = sew_cap(model, last_cap, 1, n - 1, pieces.back(), last_ends, walls); !sewn) {
        return std::unexpected(sewn.error());
    }

    if (!area_along_direction) {
        for (const LoftWall& wall : walls) model.reverse_face(wall.face);
    }
    if (Face::from_key(model, first_cap).normal_at(0.0, 0.0).dot(direction) > 0.0) model.reverse_face(first_cap);
    if (Face::from_key(model, last_cap).normal_at(0.0, 0.0).dot(direction) < 0.0) model.reverse_face(last_cap);

    const FaceAttr* cap = model.faces().get(first_cap);
    if (cap == nullptr) fault("face key should be in map");
    const Dart seed = cap->outer_seed();
    if (!model.sheet_key_of_dart(seed)) model.add_sheet(seed, Lineage::merged(lineage));
    return model.add_solid(SolidAttr{std::nullopt, seed, std::nullopt}, Lineage::merged(lineage));
}

}  // namespace

LoftResult<SolidKey> skin_faces_into_solid(Model& model, std::span<const FaceKey> sections,
                                           std::optional<std::uint64_t> v_degree) {
    const std::size_t n = sections.size();
    if (n < 2) return std::unexpected(LoftError::TooFewSections{n});

    std::vector<ProfileCurve> curves;
    curves.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (model.faces().get(sections[i]) == nullptr) return std::unexpected(LoftError::UnknownSection{i});
        const auto outer = Face::from_key(model, sections[i]).outer_loop();
        if (!outer) return std::unexpected(LoftError::SectionWithoutOuterLoop{i});
        auto curve = ProfileCurve::from_edges(Loop::edges(*outer), true);
        if (!curve) return std::unexpected(LoftError::SectionNotOneTraversal{std::move(curve.error()), i});
        curves.push_back(std::move(*curve));
    }
    orient_profile_curves(curves);
    if (auto aligned = align_profile_curves(curves); !aligned) {
        return std::unexpected(LoftError::SectionNotOneTraversal{std::move(aligned.error()), 0});
    }
    const std::vector<double> boundaries = loft_column_boundaries(curves);
    auto pieces = section_column_pieces(curves, boundaries);
    if (!pieces) return std::unexpected(pieces.error());
    const auto degree = loft_v_degree(v_degree, n);
    if (!degree) return std::unexpected(degree.error());
    auto columns = column_section_curves(*pieces, n, boundaries.size() - 1);
    if (!columns) return std::unexpected(columns.error());

    std::vector<EntityKey> lineage;
    lineage.reserve(n);
    for (FaceKey key : sections) lineage.emplace_back(key);
    const Vector direction = piece_start_centroid(pieces->back()) - piece_start_centroid(pieces->front());
    const SeamPoints seams = section_seam_points(curves, n - 1);
    const bool area_along_direction = curves.front().area_vector().dot(direction) > 0.0;

    model.begin_transaction();
    auto solid = loft_in_transaction(model, sections, *pieces, *columns, *degree, lineage, seams, direction,
                                     area_along_direction);
    if (!solid) {
        model.rollback();
        return std::unexpected(solid.error());
    }
    if (auto committed = model.commit(); !committed) {
        model.rollback();
        return std::unexpected(loft_edit_failure(std::move(committed.error())));
    }
    return *solid;
}

}  // namespace tolm
