#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <set>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "tolm/base/fault.h"
#include "tolm/base/numeric.h"
#include "tolm/builders/imprint/chord_cut.h"
#include "tolm/builders/imprint/chord_layouts.h"
#include "tolm/builders/imprint/exact_side.h"
#include "tolm/builders/imprint/imprints.h"
#include "tolm/builders/imprint/kept_corners.h"
#include "tolm/builders/imprint/known_loop.h"
#include "tolm/builders/imprint/support.h"
#include "tolm/model/model.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/loop.h"

namespace tolm {

namespace {

// Room for n entries, grown to a power of two: a kept list that takes a few
// more entries on each call then moves its entries now and then, not on
// every call.
std::size_t room_for(std::size_t n) { return std::bit_ceil(n); }

// The corners of one loop with the corners that carry each vertex key, in
// order of key: an imprint end at a vertex finds its corner by a binary
// search instead of a scan of the loop, which a long loop makes for every end
// of every imprint. The corners are also kept in order of u, so that the
// corners near a point are found by a binary search. Both orders hold only
// as sets within equal keys and equal u, so that the lists of a face's two
// parts after a cut are the face's filtered, without sorting again.
struct LoopCornerList {
    std::span<const SupportCorner> corners;
    std::vector<std::pair<std::uint64_t, std::size_t>> by_vertex;
    std::vector<std::pair<double, std::size_t>> by_u;

    LoopCornerList() = default;
    explicit LoopCornerList(std::span<const SupportCorner> list) : corners(list) {
        by_vertex.reserve(list.size());
        by_u.reserve(list.size());
        for (std::size_t i = 0; i < list.size(); ++i) add(i, false);
        std::sort(by_vertex.begin(), by_vertex.end());
        std::sort(by_u.begin(), by_u.end());
    }

    static constexpr auto kFirstLess = [](const auto& a, const auto& b) { return a.first < b.first; };

    // Enters corner i, at its place in both orders when `in_order`.
    void add(std::size_t i, bool in_order) {
        const SupportCorner& c = corners[i];
        if (!c.vertex.is_null()) {
            const std::pair<std::uint64_t, std::size_t> entry{c.vertex.packed(), i};
            by_vertex.insert(
                in_order ? std::upper_bound(by_vertex.begin(), by_vertex.end(), entry, kFirstLess) : by_vertex.end(),
                entry);
        }
        // A corner with a coordinate that is not a number is near nothing.
        if (!std::isnan(c.uv.x) && !std::isnan(c.uv.y)) {
            const std::pair<double, std::size_t> entry{c.uv.x, i};
            by_u.insert(in_order ? std::upper_bound(by_u.begin(), by_u.end(), entry, kFirstLess) : by_u.end(), entry);
        }
    }

    // The first corner in loop order that carries the key.
    std::optional<std::size_t> first_with(VertexKey key) const {
        auto it = std::lower_bound(by_vertex.begin(), by_vertex.end(), std::pair{key.packed(), std::size_t{0}},
                                   kFirstLess);
        std::optional<std::size_t> first;
        for (; it != by_vertex.end() && it->first == key.packed(); ++it) {
            if (!first || it->second < *first) first = it->second;
        }
        return first;
    }
};

struct ChordSearch {
    bool outer = false;
    // The signed realised area of the face, or 1 when it has none above 1e-9;
    // found on first use, since only a chain that comes back to its corner
    // reads it.
    std::optional<double>* face_area = nullptr;
    std::vector<ChordPiece> chain;
    std::span<const Imprint> imprints;
    std::span<const ImprintEnds> ends;
    const LoopCornerList* corners = nullptr;
    const DomainPolygon* polygon = nullptr;
    std::set<std::uint64_t> visited;
    std::size_t start_corner = 0;
    bool branching = false;
    // Set when looking for a chain that joins the loop to another one: the
    // corners of the loops it may end on, and which of them it reached.
    std::span<const LoopCornerList* const> other_loops;
    bool joining = false;
    std::size_t end_loop = 0;
    // A box per piece of the polygon, when its layout gave them.
    std::span<const PcurveBox> piece_boxes;
    // Set when only whether a joining chain reaches another loop matters, not
    // which side of the layout it runs on.
    bool reach_only = false;
    // Set on a loop once round a period (a band's or a cap's): a chain back
    // to its own corner that closes in the layout cuts a disc off the face
    // there, as on an outer loop. A hole's never does.
    bool around_period = false;
    // Set when a search without branching met an end where more than one
    // imprint goes on: only then may a search with branching find more.
    bool met_branch = false;
};

// By vertex key first (a null key matches nothing), else the nearest corner
// within 1e-9, the first of equals.
std::optional<std::size_t> corner_of_point(const LoopCornerList& list, Point2 p, VertexKey key) {
    if (!key.is_null()) {
        if (const auto first = list.first_with(key)) return first;
    }
    const std::span<const SupportCorner> corners = list.corners;
    std::optional<std::size_t> best;
    double best_distance = 0.0;
    // A corner more than 2e-9 off in either coordinate is beyond 1e-9 whatever
    // the rounding of its distance.
    auto it = std::lower_bound(list.by_u.begin(), list.by_u.end(), std::pair{p.x - 2e-9, std::size_t{0}});
    for (; it != list.by_u.end() && it->first <= p.x + 2e-9; ++it) {
        const std::size_t i = it->second;
        if (std::abs(corners[i].uv.x - p.x) > 2e-9 || std::abs(corners[i].uv.y - p.y) > 2e-9) continue;
        const double d = corners[i].uv.distance_to(p);
        // The nearest, the first in loop order of equals.
        if (d <= 1e-9 && (!best || d < best_distance || (d == best_distance && i < *best))) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

VertexKey end_key(std::span<const ImprintEnds> ends, std::size_t i, bool finish) {
    if (i >= ends.size()) fault("every chord imprint must have its ends");
    return finish ? ends[i].end : ends[i].start;
}

std::vector<std::pair<std::size_t, bool>> chain_continuations(std::span<const Imprint> imprints,
                                                              const std::set<std::uint64_t>& visited, Point2 p) {
    std::vector<std::pair<std::size_t, bool>> out;
    for (std::size_t j = 0; j < imprints.size(); ++j) {
        if (visited.contains(j)) continue;
        if (imprints[j].pcurve.point_at_fraction(0.0).distance_to(p) <= 1e-9) out.emplace_back(j, false);
        if (imprints[j].pcurve.point_at_fraction(1.0).distance_to(p) <= 1e-9) out.emplace_back(j, true);
    }
    return out;
}

// Whether the point lies within tol of a piece (on a surface without periods).
bool sample_on_pieces(const DomainPolygon& polygon, Point2 point, double tol) {
    for (const DomainLoop& loop : polygon.domain.loops)
        for (const DomainPiece& piece : loop)
            if (piece.pcurve.contains_point({point.x - piece.shift.x, point.y - piece.shift.y}, tol)) return true;
    return false;
}

bool chain_lies_inside(const ChordSearch& search) {
    const DomainPolygon& polygon = *search.polygon;
    const double tol = std::max(polygon.requested_tolerance, polygon.tolerance);
    for (const ChordPiece& piece : search.chain) {
        for (double s : {0.5, 0.25, 0.75}) {
            // On the boundary, or near it, the sample decides nothing.
            const Point2 sample = piece.piece.pcurve.point_at_fraction(s);
            ClearSide side = uv_point_clear_side(polygon, sample, tol, search.piece_boxes);
            // A chord shallower than the polygon's tolerance beside straight
            // sides (the dip of a torus just below a block's top, seen on
            // the block's side) is read against those sides themselves.
            if (side == ClearSide::Unsettled && tol > polygon.requested_tolerance)
                side = uv_point_side_beside_lines(polygon, sample, tol);
            if (side == ClearSide::Inside) return true;
            if (side == ClearSide::Outside) return false;
        }
    }
    // Every sample lies within the polylines' tolerance of the boundary: a
    // short chord cut off close to a circle's rim or across a corner. A
    // sample on no piece within a billionth of the face's size (a chain
    // along a side, off it by rounding only, stays out) is placed exactly:
    // by the polylines where the pieces are all straight, since they are
    // the pieces then, else by rays across the chord to the exact pieces.
    // On a surface with periods the seams' copies leave a sample's side to
    // the polylines' rule alone.
    if (polygon.domain.u_period || polygon.domain.v_period) return false;
    const double size = (polygon.domain.max - polygon.domain.min).length();
    const double off = std::max(polygon.requested_tolerance, 1e-9 * (1.0 + (std::isfinite(size) ? size : 0.0)));
    // Fitted pieces stand off the curves they follow by their fit: only
    // lines, circles and the polylines of degree 1 that earlier straight
    // sections leave are exact enough to decide by. The polygon flattens
    // such a polyline at even fractions and may cut its corners: the rays
    // decide beside it.
    const auto of_kind = [&](auto&& is) {
        return std::all_of(polygon.domain.loops.begin(), polygon.domain.loops.end(), [&](const DomainLoop& loop) {
            return std::all_of(loop.begin(), loop.end(), [&](const DomainPiece& p) { return is(p.pcurve.curve); });
        });
    };
    const auto polyline = [](const Curve2& c) {
        const auto* nurbs = c.get_if<NurbsCurve2>();
        return nurbs != nullptr && nurbs->degree == 1;
    };
    const bool straight = of_kind([](const Curve2& c) { return c.get_if<Line2>() != nullptr; });
    if (!of_kind([&](const Curve2& c) { return c.get_if<Line2>() != nullptr || c.get_if<Circle2>() != nullptr || polyline(c); }))
        return false;
    for (const ChordPiece& piece : search.chain) {
        const TrimmedCurve2& pcurve = piece.piece.pcurve;
        const Vector2 along = pcurve.point_at_fraction(1.0) - pcurve.point_at_fraction(0.0);
        for (double s : {0.5, 0.25, 0.75}) {
            const Point2 p = pcurve.point_at_fraction(s);
            if (sample_on_pieces(polygon, p, off)) continue;
            if (straight) {
                const auto side = classify_uv_point_off_boundary(polygon, p);
                if (side) return side->get_if<UvPointClass::Inside>() != nullptr;
                continue;
            }
            IntersectionOptions2 options;
            options.tolerance = std::max(polygon.requested_tolerance, options.tolerance);
            auto exact = uv_point_inside_by_rays(polygon, p, Vector2{-along.y, along.x}, options);
            if (exact && *exact) return **exact;
        }
    }
    return false;
}

std::optional<ChordChain> find_chord_chain(ChordSearch& search, std::size_t i, bool reversed) {
    if (!search.visited.insert(i).second) return std::nullopt;
    const Imprint& imprint = search.imprints[i];
    search.chain.push_back({i, reversed, reversed ? imprint.reversed() : imprint.to_owned()});
    auto backtrack = [&]() -> std::optional<ChordChain> {
        search.chain.pop_back();
        search.visited.erase(i);
        return std::nullopt;
    };
    const Point2 q = search.chain.back().piece.pcurve.point_at_fraction(1.0);
    const VertexKey k = end_key(search.ends, i, !reversed);
    if (search.joining) {
        // A chain back to its own loop is a chord, which the plain search
        // looks for; here it only ends on another loop.
        if (corner_of_point(*search.corners, q, k)) return backtrack();
        for (std::size_t h = 0; h < search.other_loops.size(); ++h) {
            const auto c = corner_of_point(*search.other_loops[h], q, k);
            if (!c) continue;
            if (!search.reach_only && !chain_lies_inside(search)) return backtrack();
            ChordChain found;
            for (const ChordPiece& p : search.chain) found.pieces.push_back({p.imprint, p.reversed, p.piece.to_owned()});
            found.start_corner = search.start_corner;
            found.end_corner = *c;
            search.end_loop = h;
            return found;
        }
    } else if (const auto c = corner_of_point(*search.corners, q, k)) {
        if (*c == search.start_corner) {
            if (!search.outer && !search.around_period) return backtrack();
            // Back at the corner's vertex but a period on, the chain runs
            // round the face instead of closing a disc.
            if (!search.outer && search.chain.front().piece.pcurve.point_at_fraction(0.0).distance_to(q) > 1e-9)
                return backtrack();
            std::vector<Imprint> pieces;
            for (const ChordPiece& p : search.chain) pieces.push_back(p.piece);
            const double area = signed_uv_area(imprint_pcurve_samples(pieces));
            if (!*search.face_area) {
                const auto realized = realized_polygon_area(*search.polygon);
                *search.face_area = realized && std::abs(*realized) > 1e-9 ? *realized : 1.0;
            }
            if (!(std::abs(area) > 1e-9 && std::signbit(area) != std::signbit(**search.face_area))) return backtrack();
        }
        if (!chain_lies_inside(search)) return backtrack();
        ChordChain found;
        for (const ChordPiece& p : search.chain) found.pieces.push_back({p.imprint, p.reversed, p.piece.to_owned()});
        found.start_corner = search.start_corner;
        found.end_corner = *c;
        return found;
    }
    const auto candidates = chain_continuations(search.imprints, search.visited, q);
    if (candidates.size() > 1 && !search.branching) search.met_branch = true;
    if (candidates.empty() || (candidates.size() > 1 && !search.branching)) return backtrack();
    for (const auto& [j, finish] : candidates) {
        if (auto found = find_chord_chain(search, j, finish)) return found;
    }
    return backtrack();
}

#ifndef NDEBUG
// Whether the walk's entries reach every pcurve the face stores, each at its
// own, as Face::pcurve_at finds them: then the face has no loop the walk
// misses that carries a pcurve. The layout reads it with its own look-ups;
// the self-checks read it afresh.
bool walk_covers_pcurves(const Model& model, const FaceAttr& record, std::span<const Dart> darts) {
    const GMap& map = model.topology();
    std::vector<Dart> stored;
    stored.reserve(darts.size());
    for (Dart d : darts) {
        bool found = false;
        for (Dart x : {d, map.alpha(Dim::Zero, d), map.alpha(Dim::Two, d)}) {
            if (!record.pcurves.contains(x)) continue;
            stored.push_back(x);
            found = true;
            break;
        }
        if (!found) return false;
    }
    std::sort(stored.begin(), stored.end());
    return std::adjacent_find(stored.begin(), stored.end()) == stored.end() && stored.size() == record.pcurves.size();
}
#endif

// Whether the face's pcurves are stored each under its own dart of the walk,
// and no others.
bool pcurves_under_walk(const FaceAttr& record, std::span<const Dart> darts) {
    return record.pcurves.size() == darts.size() &&
           std::all_of(darts.begin(), darts.end(), [&](Dart d) { return record.pcurves.contains(d); });
}

// What the layout of a face reads of each dart laid out before: its edge's
// curve as Model::edge_trimmed_curve gives it, and of its pcurve the ends and
// the box of the five samples the domain's bounds take. The pcurve, the edge
// and the edge's curve are kept to tell a dart whose piece changed; a piece
// serves only while all three are as they were.
struct LaidPiece {
    EdgeKey edge = EdgeKey::null();
    TrimmedCurve edge_curve;
    TrimmedCurve2 pcurve;
    Point2 start, end, lo, hi;
    // A box that holds the pcurve, for the classification of samples.
    PcurveBox box;
    // The polyline of a curved pcurve less its last point, for the tolerance
    // it was flattened with (none yet while not a number).
    double flattened_with = std::numeric_limits<double>::quiet_NaN();
    std::vector<Point2> flattened;
    // The corner the dart leaves (corner_leaving) with the point of its
    // vertex, found for this pcurve; it serves while the dart leaves the
    // same vertex at the same point.
    std::optional<SupportCorner> corner;
    Point vertex_point;
    // The piece a finished layout handed back, as this piece lays it (no
    // lead-in, no shift): the next layout takes it instead of copying the
    // two curves again.
    std::optional<DomainPiece> spare;
    // Names this entry among every entry laid (none is 0): a piece laid from
    // the entry carries it, so that handing the piece back needs no
    // comparison of its curves with the entry's.
    std::uint64_t stamp = 0;
    // What the edge's interval on the dart was read from besides the curve:
    // the edge's own dart and whether the dart runs against it, and the
    // vertices (null for none) the dart leaves and reaches with their points.
    Dart edge_dart;
    bool reversed = false;
    VertexKey from = VertexKey::null(), to = VertexKey::null();
    std::optional<Point> from_point, to_point;
};
using LaidPieces = absl::flat_hash_map<Dart, LaidPiece>;

std::uint64_t next_laid_stamp() {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The vertex key (null for none) of the 0-cell each dart of a loop's walk
// leaves, read once per dart when first asked: the dart before reaches the
// vertex the next one leaves, since the walk turns from one entry to the next
// within one vertex cell.
class WalkVertices {
public:
    WalkVertices(const Model& model, std::span<const Dart> darts)
        : model_(&model), darts_(darts), keys_(darts.size(), VertexKey::null()), known_(darts.size(), 0) {}

    std::size_t size() const { return darts_.size(); }

    VertexKey leaving(std::size_t i) {
        if (!known_[i]) {
            const GMap& map = model_->topology();
            const auto key = model_->vertex_key_of_cell(map.cell_representative(darts_[i], Dim::Zero));
            keys_[i] = key.value_or(VertexKey::null());
            known_[i] = 1;
        }
        return keys_[i];
    }
    VertexKey reaching(std::size_t i) { return leaving(i + 1 == darts_.size() ? 0 : i + 1); }
    // Takes the vertex of each dart from the corners its walk leaves, one a
    // dart, as the imprint found them for the same walk: each corner names
    // the vertex its dart leaves, so no vertex cell is read again.
    void take_from(std::span<const SupportCorner> corners) {
        if (corners.size() != darts_.size()) return;
        for (std::size_t i = 0; i < corners.size(); ++i) {
#ifndef NDEBUG
            const auto fresh = model_->vertex_key_of_cell(model_->topology().cell_representative(darts_[i], Dim::Zero));
            if (fresh.value_or(VertexKey::null()) != corners[i].vertex) {
                fault("a known corner should name the vertex its dart leaves");
            }
#endif
            keys_[i] = corners[i].vertex;
            known_[i] = 1;
        }
    }
    // The same walk, moved to another vector.
    void rebind(std::span<const Dart> darts) {
        if (darts.size() != darts_.size()) fault("a walk's vertices should move with the walk");
        darts_ = darts;
    }

private:
    const Model* model_;
    std::span<const Dart> darts_;
    std::vector<VertexKey> keys_;
    std::vector<std::uint8_t> known_;
};

// The vertex's point when there is a live vertex.
std::optional<Point> vertex_point_of(const Model& model, VertexKey key) {
    if (key.is_null()) return std::nullopt;
    const VertexAttr* attr = model.vertices().get(key);
    if (attr == nullptr) return std::nullopt;
    return attr->point;
}

// Hands the pieces of a layout from the loop's walk back to their laid
// entries once the layout is done with, each only while it is still the one
// its entry would lay: a piece that carries its entry's stamp (0 for one
// moved out or not known) was laid from that entry and not changed since.
void hand_back_pieces(DomainPolygon& polygon, LaidPieces& laid, std::span<const std::uint64_t> stamps) {
    if (polygon.domain.loops.size() != 1) return;
    DomainLoop& pieces = polygon.domain.loops.front();
    const bool stamped = stamps.size() == pieces.size();
    DomainPiece* const handed = pieces.data();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        DomainPiece& piece = handed[i];
        if (stamped && stamps[i] == 0) continue;
        const auto entry = laid.find(piece.dart);
        if (entry == laid.end() || entry->second.spare) continue;
        const LaidPiece& at = entry->second;
        const auto as_laid = [&] {
            return piece.shift == Vector2{0.0, 0.0} && piece.edge_curve == at.edge_curve && piece.pcurve == at.pcurve;
        };
        if (stamped) {
            if (stamps[i] != at.stamp) continue;
#ifndef NDEBUG
            if (!as_laid()) fault("a piece with its entry's stamp should be as the entry lays it");
#endif
        } else if (!as_laid()) {
            continue;
        }
        piece.lead_in.clear();
        entry->second.spare = std::move(piece);
    }
}

// Whether the dart's edge is the piece's and its curve and interval on the
// dart are still those the piece was laid out with. The interval is a
// function of the curve, of the vertices at the ends of the edge's own dart
// with their points, and of whether the dart runs against that dart: with
// those as they were it is as it was, and is not read again. Running the same
// way, the edge's dart leaves the vertex the dart leaves (its turns to the
// dart keep the vertex cell but for an even number of alpha0).
// Whether vertex_point_of(model, key) is `kept`, read in place.
bool vertex_point_is(const Model& model, VertexKey key, const std::optional<Point>& kept) {
    const VertexAttr* attr = key.is_null() ? nullptr : model.vertices().get(key);
    if (attr == nullptr) return !kept.has_value();
    return kept.has_value() && !(*kept != attr->point);
}

// Curve equality, with the lines most edges are compared as lines.
bool same_curve(const Curve& a, const Curve& b) {
    const Line* la = a.get_if<Line>();
    const Line* lb = b.get_if<Line>();
    if (la != nullptr && lb != nullptr) return *la == *lb;
    return a == b;
}

bool edge_as_laid(const Model& model, EdgeKey key, Dart d, const LaidPiece& piece, VertexKey from, VertexKey to) {
    if (piece.edge != key) return false;
    const EdgeAttr* edge = model.edges().get(key);
    if (edge == nullptr || edge->dart != piece.edge_dart || from != piece.from || to != piece.to) return false;
    if (!vertex_point_is(model, from, piece.from_point) || !vertex_point_is(model, to, piece.to_point)) return false;
    if (!same_curve(piece.edge_curve.curve, edge->curve)) return false;
    // A dart runs with itself; the search is needed only for another dart.
    const auto reversed = edge->dart == d ? std::optional<bool>(false)
                                          : model.topology().relative_orientation(edge->dart, d, Dim::One);
    if (!reversed || *reversed != piece.reversed) return false;
#ifndef NDEBUG
    if (!(piece.edge_curve.interval == model.edge_interval(key, d))) {
        fault("an edge whose ends and orientation are as laid should have the interval it was laid with");
    }
#endif
    return true;
}

// What the layout of a face reads of one piece's pcurve: its ends and the
// box of its five samples.
struct PieceEnds {
    Point2 start, end, lo, hi;
};

// For each imprint end (2i for the start of imprint i, 2i + 1 for its end),
// how many corners of one loop may meet it, and the set of the ends some
// corner may meet. Counted, so that a part of a cut face can take its
// face's marks less those of the other part's corners.
struct EndMarks {
    std::vector<std::uint32_t> counts;
    std::vector<std::uint64_t> bits;
};

// What a cut face's layout gave the run of its walk that one of its parts
// keeps: the run's stretch of the polyline (its first piece's points, then
// each later piece's lead-in and points), the tolerance the pieces were
// flattened with, and the box of the run's ends when the face's box told it
// (the run reaches each of its four sides, none of them at zero, whose sign
// the order of a scan would decide).
struct RunLayout {
    std::vector<Point2> polyline;
    double used = 0.0;
    std::optional<std::pair<Point2, Point2>> box;
};

// A face's outer loop as the cut that made the face left it, for the face's
// next turn: the walk from its seed, whose first `kept` darts (a run of the
// cut face's walk) come with the pieces the cut face's polygon laid out for
// them, their ends and their corners; the rest (the section's darts) are laid
// out on the turn. The corner orders hold the kept corners.
struct KeptLoop {
    std::vector<Dart> walk;
    std::size_t kept = 0;
    DomainLoop pieces;
    std::vector<PieceEnds> ends;
    std::vector<PcurveBox> boxes;
    std::vector<SupportCorner> corners;
    std::vector<std::pair<std::uint64_t, std::size_t>> by_vertex;
    std::vector<std::pair<double, std::size_t>> by_u;
    // The marks of the kept corners.
    EndMarks marks;
    // The stamps of the kept pieces' entries.
    std::vector<std::uint64_t> stamps;
    // The layout of the kept pieces, when the cut face's layout told it.
    std::optional<RunLayout> run_layout;
    // For a loop kept between calls whose walk has taken in cuts since its
    // pieces were last put in walk order: where each place's piece, end and
    // stamp stand (kFresh for a place still to be laid out). Empty when they
    // are in walk order. The boxes and corners are always in walk order.
    std::vector<std::size_t> laid_at;
    static constexpr std::size_t kFresh = std::numeric_limits<std::size_t>::max();
    // The smallest dart of the loop's chain (each dart of the walk and its
    // far dart), once asked for: a cut only adds darts to the chain, so the
    // darts the cuts bring in are all that it is compared with again.
    std::optional<Dart> chain_key;
};

// The smallest dart of the walk's chain: each entry and its far dart.
Dart smallest_chain_dart(const GMap& map, std::span<const Dart> walk) {
    Dart smallest = walk.front();
    for (Dart d : walk) smallest = std::min({smallest, d, map.alpha(Dim::Zero, d)});
    return smallest;
}

// The piece of one dart as the layout of a face without periods gives it, its
// laid data kept by dart; nothing when the dart has no pcurve. The corners'
// read of the same walk, when given (one entry a dart), found each dart's
// edge and the dart its pcurve is stored under: the model has not changed
// since, so they are not looked up again.
bool lay_piece(const Model& model, const FaceAttr& record, std::span<const Dart> darts, std::size_t k,
               WalkVertices& vertices, LaidPieces& laid, std::vector<DomainPiece>& pieces, std::vector<PieceEnds>& ends,
               std::vector<PcurveBox>& boxes, std::vector<std::uint64_t>& stamps, std::vector<Dart>* stored,
               const CornerReads* reads) {
    const Dart d = darts[k];
    constexpr Vector2 kNoShift{0.0, 0.0};
    constexpr double inf = std::numeric_limits<double>::infinity();
    const GMap& map = model.topology();
    const TrimmedCurve2* pcurve = nullptr;
    const auto look_up = [&](std::vector<Dart>* into) -> const TrimmedCurve2* {
        for (Dart x : {d, map.alpha(Dim::Zero, d), map.alpha(Dim::Two, d)}) {
            if (const auto it = record.pcurves.find(x); it != record.pcurves.end()) {
                if (into != nullptr) into->push_back(x);
                return &it->second;
            }
        }
        return nullptr;
    };
    std::optional<EdgeKey> key;
    if (reads != nullptr) {
        const Dart at = reads->stored[k];
        if (const auto it = record.pcurves.find(at); it != record.pcurves.end()) pcurve = &it->second;
        if (pcurve == nullptr) fault("a corner read's stored dart should hold its pcurve");
        if (stored != nullptr) stored->push_back(at);
        key = reads->edges[k];
#ifndef NDEBUG
        std::vector<Dart> fresh_stored;
        if (look_up(&fresh_stored) != pcurve || fresh_stored.front() != at) {
            fault("a corner read's stored dart should be the one the piece's pcurve is under");
        }
        if (model.edge_key_of_cell(map.cell_representative(d, Dim::One)) != key) {
            fault("a corner read's edge should be the one the piece's dart runs along");
        }
#endif
    } else {
        pcurve = look_up(stored);
        if (pcurve == nullptr) return false;
        key = model.edge_key_of_cell(map.cell_representative(d, Dim::One));
    }
    if (!key) fault("a face's boundary dart names the edge it runs along");
    auto entry = laid.find(d);
    const VertexKey from = vertices.leaving(k), to = vertices.reaching(k);
    if (entry == laid.end() || entry->second.pcurve != *pcurve ||
        !edge_as_laid(model, *key, d, entry->second, from, to)) {
        LaidPiece piece{*key,
                        model.edge_trimmed_curve(*key, d),
                        *pcurve,
                        pcurve->point_at_fraction(0.0) + kNoShift,
                        pcurve->point_at_fraction(1.0) + kNoShift,
                        {inf, inf},
                        {-inf, -inf},
                        pcurve_bounds(*pcurve).value_or(PcurveBox{{-inf, -inf}, {inf, inf}}),
                        std::numeric_limits<double>::quiet_NaN(),
                        {},
                        std::nullopt,
                        Point{},
                        std::nullopt,
                        0,
                        Dart(),
                        false,
                        VertexKey::null(),
                        VertexKey::null(),
                        std::nullopt,
                        std::nullopt};
        Point2 plo{inf, inf}, phi{-inf, -inf};
        for (double f : {0.0, 0.25, 0.5, 0.75, 1.0}) {
            const Point2 p = pcurve->point_at_fraction(f) + kNoShift;
            if (p.x < plo.x) plo.x = p.x;
            if (p.y < plo.y) plo.y = p.y;
            if (p.x > phi.x) phi.x = p.x;
            if (p.y > phi.y) phi.y = p.y;
        }
        piece.lo = plo;
        piece.hi = phi;
        const EdgeAttr* edge = model.edges().get(*key);
        piece.edge_dart = edge->dart;
        const auto reversed = edge->dart == d ? std::optional<bool>(false)
                                              : map.relative_orientation(edge->dart, d, Dim::One);
        if (!reversed) fault("edge orientation requires dart to belong to edge");
        piece.reversed = *reversed;
        piece.from = from;
        piece.to = to;
        piece.from_point = vertex_point_of(model, from);
        piece.to_point = vertex_point_of(model, to);
        piece.stamp = next_laid_stamp();
        entry = laid.insert_or_assign(d, std::move(piece)).first;
    }
    LaidPiece& piece = entry->second;
    if (piece.spare) {
        pieces.emplace_back(std::move(*piece.spare));
        piece.spare.reset();
    } else {
        pieces.emplace_back(piece.edge_curve, std::vector<Point2>{}, piece.pcurve, d, kNoShift);
    }
    ends.push_back({piece.start, piece.end, piece.lo, piece.hi});
    boxes.push_back(piece.box);
    stamps.push_back(piece.stamp);
    return true;
}

// The polygon UnwrappedFaceDomain::polygon_of_loops gives a face on a surface
// without periods from its one outer loop, walked from its seed, out of the
// loop's pieces in walk order (each dart's pcurve with no shift) and their
// ends: each piece led in from the previous piece's end where the two do not
// meet, the first from the last; the box of five samples a piece; the
// polyline flattened within 1e-4 of the box's diagonal or 1e-2 of its
// narrower side, whichever is less. A curved piece laid out before with the
// same pcurve and flattened with the same tolerance takes its kept polyline.
// A run laid out before (the part of a cut face that keeps a run of its walk)
// gives its box and polyline when it was flattened with the tolerance the
// layout comes to: the run's pieces are what they were, so each is flattened
// as before, and only the first piece's lead-in (from the last piece, a new
// one) and the pieces after the run are laid out. `offsets`, when given, gets
// where each piece's stretch of the polyline (its lead-in, then its points)
// starts, and the polyline's end.
DomainPolygon assemble_single_loop(DomainLoop pieces, std::span<const PieceEnds> ends, LaidPieces& laid,
                                   std::size_t first_laid, std::span<const std::uint64_t> stamps,
                                   const RunLayout* run = nullptr, std::vector<std::size_t>* offsets = nullptr) {
    constexpr double kRequested = 1e-9;
    constexpr Vector2 kNoShift{0.0, 0.0};
    constexpr double inf = std::numeric_limits<double>::infinity();
    Point2 lo{inf, inf}, hi{-inf, -inf};
    // A NaN never replaces a value already held.
    auto take = [&](Point2 p) {
        if (p.x < lo.x) lo.x = p.x;
        if (p.y < lo.y) lo.y = p.y;
        if (p.x > hi.x) hi.x = p.x;
        if (p.y > hi.y) hi.y = p.y;
    };
    // The pieces are this layout's own: each access need not ask again.
    DomainPiece* const laid_out = pieces.data();
    const std::size_t count = pieces.size();
    // The samples' box in place of the samples; each lead-in point is the end
    // of the piece before, one of its samples. Read off the ends alone, so
    // that the pieces are visited once, below.
    // The run's ends come first in the scan: its box stands for them.
    const bool run_boxed = run != nullptr && run->box && first_laid >= 1 && first_laid <= count;
    if (run_boxed) {
        lo = run->box->first;
        hi = run->box->second;
    }
    for (std::size_t k = run_boxed ? first_laid : 0; k < count; ++k) {
        take(ends[k].lo);
        take(ends[k].hi);
    }
    DomainPolygon polygon;
    if (!std::isfinite(lo.x)) lo = hi = Point2{0.0, 0.0};
    polygon.domain.min = lo;
    polygon.domain.max = hi;
    double diagonal = (hi - lo).length();
    if (!std::isfinite(diagonal)) diagonal = 0.0;
    // The layout's floor: a ten-thousandth of the diagonal, but no more than
    // a hundredth of the narrower side, so that a sliver's polygon stays finer
    // than the sliver is wide.
    const double narrow = std::min(hi.x - lo.x, hi.y - lo.y);
    double floor = 1e-4 * diagonal;
    if (std::isfinite(narrow) && narrow > 0.0) floor = std::min(floor, 1e-2 * narrow);
    const double used = diagonal > 0.0 ? std::max(kRequested, floor) : kRequested;
    // flatten_boundary_polyline, with a line's one segment read from its start.
    std::vector<Point2>& polyline = polygon.polylines.emplace_back();
    const bool run_laid = run != nullptr && first_laid >= 1 && first_laid <= count && run->used == used;
    polyline.reserve(count + 1 + (run_laid ? run->polyline.size() : 0));
    // The stretches of a run taken whole are not known one by one: such a
    // layout tells no offsets.
    if (offsets != nullptr) {
        offsets->clear();
        if (run_laid) offsets = nullptr;
    }
    if (offsets != nullptr) offsets->reserve(count + 1);
    std::size_t k = 0;
    if (run_laid) {
        // The first piece is led in from the last afresh; the run's later
        // pieces keep the lead-ins they were laid out with, each from the
        // piece before it in the run.
        std::vector<Point2>& lead_in = laid_out[0].lead_in;
        lead_in.clear();
        if (ends[0].start != ends.back().end) {
            lead_in.push_back(ends.back().end);
            polyline.push_back(ends.back().end);
        }
        polyline.insert(polyline.end(), run->polyline.begin(), run->polyline.end());
        k = first_laid;
    }
    for (; k < count; ++k) {
        if (offsets != nullptr) offsets->push_back(polyline.size());
        // Each piece led in from the previous piece's end where the two do
        // not meet, the first from the last.
        std::vector<Point2>& lead_in = laid_out[k].lead_in;
        lead_in.clear();
        const Point2 before = k > 0 ? ends[k - 1].end : ends.back().end;
        if (ends[k].start != before) {
            lead_in.push_back(before);
            polyline.push_back(before);
        }
        const DomainPiece& piece = laid_out[k];
        if (piece.pcurve.curve.is<Line2>()) {
            polyline.push_back(ends[k].start);
            continue;
        }
        const auto at = laid.find(piece.dart);
        // A piece this layout laid holds its entry's pcurve (each dart is laid
        // once); a kept loop's pieces came from an earlier layout.
#ifndef NDEBUG
        if (k >= first_laid && (at == laid.end() || !(at->second.pcurve == piece.pcurve))) {
            fault("a piece laid from its entry should hold the entry's pcurve");
        }
#endif
        // A kept piece that carries its entry's stamp holds the entry's pcurve
        // (an entry laid again takes a new stamp); any other is compared.
        const auto holds_entry = [&] {
            if (k < stamps.size() && stamps[k] != 0 && stamps[k] == at->second.stamp) {
#ifndef NDEBUG
                if (!(at->second.pcurve == piece.pcurve)) fault("a piece with its entry's stamp should hold its pcurve");
#endif
                return true;
            }
            return at->second.pcurve == piece.pcurve;
        };
        LaidPiece* kept = at != laid.end() && (k >= first_laid || holds_entry()) ? &at->second : nullptr;
        if (kept == nullptr || kept->flattened_with != used) {
            std::vector<Point2> points;
            const std::vector<CurveSample2> samples = piece.pcurve.polyline(used, 20);
            if (!samples.empty()) points.reserve(samples.size() - 1);
            for (std::size_t j = 0; j + 1 < samples.size(); ++j) points.push_back(samples[j].point + kNoShift);
            if (kept == nullptr) {
                polyline.insert(polyline.end(), points.begin(), points.end());
                continue;
            }
            kept->flattened = std::move(points);
            kept->flattened_with = used;
        }
        polyline.insert(polyline.end(), kept->flattened.begin(), kept->flattened.end());
    }
    if (offsets != nullptr) offsets->push_back(polyline.size());
    polygon.domain.loops.push_back(std::move(pieces));
    polygon.requested_tolerance = kRequested;
    polygon.tolerance = used;
    return polygon;
}

// The single loop's polygon from its walk, laid out here so that what a face
// cut again and again reads of its darts is read once; the pieces' ends are
// handed back. A kept loop gives the pieces of its first darts. Nothing when
// a dart has no pcurve.
// With `check_coverage`, nothing too when the face stores a pcurve that no
// dart of the walk reaches, each at its own (walk_covers_pcurves, read with
// the pieces' own look-ups), and `own_slots` tells whether every dart's
// pcurve is stored under the dart itself.
std::optional<DomainPolygon> single_loop_polygon(const Model& model, const FaceAttr& record, std::span<const Dart> darts,
                                                 WalkVertices& vertices, LaidPieces& laid, KeptLoop* kept,
                                                 std::vector<PieceEnds>& ends, std::vector<PcurveBox>& boxes,
                                                 std::vector<std::uint64_t>& stamps, bool check_coverage,
                                                 const CornerReads* reads, bool& own_slots,
                                                 std::vector<std::size_t>* offsets) {
    own_slots = false;
    // The pieces laid here gather in a list of their own, which the kept
    // loop's pieces, when given, take after theirs.
    DomainLoop pieces;
    std::vector<DomainPiece> laid_here;
    ends.clear();
    boxes.clear();
    stamps.clear();
    std::size_t first_laid = 0;
    std::optional<RunLayout> run;
    if (kept != nullptr) {
        first_laid = kept->kept;
        run = std::move(kept->run_layout);
        pieces = std::move(kept->pieces);
        ends = std::move(kept->ends);
        boxes = std::move(kept->boxes);
        stamps = std::move(kept->stamps);
        if (stamps.size() != first_laid) stamps.assign(first_laid, 0);
    }
    // The kept lists grow by the pieces laid here.
    const std::size_t room = kept != nullptr ? room_for(darts.size()) : darts.size();
    laid_here.reserve(darts.size() - std::min(first_laid, darts.size()));
    if (room > ends.capacity()) ends.reserve(room);
    if (room > boxes.capacity()) boxes.reserve(room);
    if (room > stamps.capacity()) stamps.reserve(room);
    std::vector<Dart> stored;
    if (check_coverage) stored.reserve(darts.size());
    for (std::size_t k = first_laid; k < darts.size(); ++k) {
        if (!lay_piece(model, record, darts, k, vertices, laid, laid_here, ends, boxes, stamps,
                       check_coverage ? &stored : nullptr, reads)) {
            return std::nullopt;
        }
    }
    if (pieces.empty()) {
        pieces = DomainLoop(std::move(laid_here));
    } else {
        pieces.reserve(room_for(pieces.size() + laid_here.size()));
        for (DomainPiece& piece : laid_here) pieces.push_back(std::move(piece));
    }
    if (check_coverage) {
        // The walk gives no dart twice: pcurves each under its own dart of it
        // are distinct, and need no sort to tell so.
        own_slots = stored.size() == darts.size() && first_laid == 0;
        for (std::size_t k = 0; own_slots && k < darts.size(); ++k) own_slots = stored[k] == darts[k];
        if (!own_slots) std::sort(stored.begin(), stored.end());
        const bool covers = (own_slots || std::adjacent_find(stored.begin(), stored.end()) == stored.end()) &&
                            stored.size() == record.pcurves.size() && first_laid == 0;
#ifndef NDEBUG
        if (covers != walk_covers_pcurves(model, record, darts)) fault("the pieces' look-ups should tell the coverage");
#endif
        if (!covers) return std::nullopt;
    }
    return assemble_single_loop(std::move(pieces), ends, laid, first_laid, stamps, run ? &*run : nullptr, offsets);
}

// The face's polygon as UnwrappedFaceDomain::polygon lays it out. A face on a
// surface without periods bounded by one outer loop alone is laid out from
// that loop's walk from its seed, which is the face's own walk of it started
// where that starts, and the walk and the pieces' ends are handed back for
// the corners; any other face has its loops walked in full, which reads every
// owned cell of the model. A loop a cut kept for the face stands for the walk
// and the pieces it holds; its face's pcurves are those of its walk's darts,
// each under its own dart, as the cut stored them.
std::expected<DomainPolygon, MissingPcurve> chord_face_polygon(const Model& model, FaceKey face,
                                                               std::vector<Dart>& walked,
                                                               std::optional<WalkVertices>& vertices, LaidPieces& laid,
                                                               KeptLoop* kept, std::vector<PieceEnds>& ends,
                                                               std::vector<PcurveBox>& boxes,
                                                               std::vector<std::uint64_t>& stamps, KnownLoop* known,
                                                               bool& own_slots, std::vector<std::size_t>& offsets) {
    own_slots = false;
    offsets.clear();
    stamps.clear();
    walked.clear();
    vertices.reset();
    const Face view{&model, face, false};
    const FaceAttr& record = view.attr();
    const std::vector<LoopDefinition>* definitions = record.boundary.loops();
    if (record.surface.periodicity().tag() == 0 && definitions != nullptr && definitions->size() == 1 &&
        definitions->front().is_outer()) {
        std::vector<Dart> darts;
        bool from_known = false;
        if (kept != nullptr && (kept->walk.empty() || kept->walk.front() != definitions->front().seed)) kept = nullptr;
        if (kept != nullptr) {
            darts = std::move(kept->walk);
#ifndef NDEBUG
            if (darts != walked_loop_from(model, definitions->front().seed)) {
                fault("a kept loop walk should be the walk from its seed");
            }
            if (!walk_covers_pcurves(model, record, darts)) fault("a kept loop's face should store its walk's pcurves");
#endif
        } else if (known != nullptr && !known->walk.empty() && known->walk.front() == definitions->front().seed) {
            darts = known->walk;
            from_known = true;
#ifndef NDEBUG
            if (darts != walked_loop_from(model, definitions->front().seed)) {
                fault("a known loop walk should be the walk from its seed");
            }
#endif
        } else {
            darts = walked_loop_from(model, definitions->front().seed);
        }
        if (!darts.empty()) {
            vertices.emplace(model, darts);
            if (from_known) vertices->take_from(known->corners);
            const bool known_reads = from_known && known->reads.edges.size() == darts.size() &&
                                     known->reads.stored.size() == darts.size();
            if (auto polygon =
                    single_loop_polygon(model, record, darts, *vertices, laid, kept, ends, boxes, stamps,
                                        kept == nullptr, known_reads ? &known->reads : nullptr, own_slots,
                                        &offsets)) {
#ifndef NDEBUG
                const BoundaryCycle cycle{darts, &model, LoopRole::of(definitions->front())};
                const auto laid = UnwrappedFaceDomain::polygon_of_loops(view, std::span<const BoundaryCycle>(&cycle, 1), 1e-9);
                if (!laid || laid->domain != polygon->domain || laid->polylines != polygon->polylines ||
                    laid->tolerance != polygon->tolerance || laid->surface_box != polygon->surface_box) {
                    fault("a single loop's polygon should be the one its face lays out");
                }
#endif
                walked = std::move(darts);
                vertices->rebind(walked);
                return std::move(*polygon);
            }
            vertices.reset();
            ends.clear();
            boxes.clear();
            stamps.clear();
            offsets.clear();
            own_slots = false;
        }
    }
    return UnwrappedFaceDomain::polygon(view, 1e-9);
}

// The corners of a loop walked from its seed, every dart of which the
// face's layout has just laid out. A corner's place reads only the dart that
// leaves it: its edge's pcurve on the face, its vertex and the surface. The
// pcurve is the laid piece's (a piece whose pcurve changed is laid afresh,
// without its corner), the surface the one the kept layouts were made on (the
// regions of a cut take copies of their face's): so a corner found once, in
// this call or an earlier one, is found again by its dart while the dart
// leaves the same vertex at the same point, and a face cut many times costs
// its new corners only. The corners already found for the first darts may be
// given.
ImprintResult<std::vector<SupportCorner>> loop_corners_kept(const Model& model, FaceKey face,
                                                            std::span<const Dart> darts, WalkVertices& vertices,
                                                            LaidPieces& laid, std::vector<SupportCorner> corners = {}) {
    if (darts.size() > corners.capacity()) corners.reserve(corners.empty() ? darts.size() : room_for(darts.size()));
    for (std::size_t k = std::min(corners.size(), darts.size()); k < darts.size(); ++k) {
        const Dart d = darts[k];
        const VertexKey leaving = vertices.leaving(k);
        const auto vertex = leaving.is_null() ? std::nullopt : std::optional<VertexKey>(leaving);
        const VertexAttr* attr = vertex ? model.vertices().get(*vertex) : nullptr;
        const auto it = laid.find(d);
        LaidPiece* piece = it != laid.end() ? &it->second : nullptr;
        if (piece != nullptr && piece->corner && piece->corner->vertex == vertex.value_or(VertexKey::null()) &&
            (vertex ? attr != nullptr && piece->vertex_point == attr->point : true)) {
#ifndef NDEBUG
            const auto fresh = corner_leaving(model, face, d);
            if (!fresh || fresh->vertex != piece->corner->vertex ||
                !equal_or_both_nan(fresh->uv.x, piece->corner->uv.x) ||
                !equal_or_both_nan(fresh->uv.y, piece->corner->uv.y)) {
                fault("a kept corner should be the one its dart leaves");
            }
#endif
            corners.push_back(*piece->corner);
            continue;
        }
        auto corner = corner_leaving(model, face, d);
        if (!corner) return std::unexpected(corner.error());
        if (piece != nullptr) {
            piece->corner = *corner;
            piece->vertex_point = attr != nullptr ? attr->point : Point{};
        }
        corners.push_back(*corner);
    }
    return corners;
}

// The imprint ends that may meet a corner of a loop, found for every scan of
// a face without a look-up per end: an end is marked when its vertex key is
// one of the corners' or when its u lies within 4e-9 of a corner's (a corner
// of the point lies within 2e-9 in u, so within the wider window whatever the
// rounding). corner_of_point decides for the marked ends alone; the others
// meet no corner. The marks of one loop are counts per end, so that a cut
// loop's parts can take them over.
class EndCandidates {
public:
    EndCandidates(std::span<const Imprint> imprints, std::span<const ImprintEnds> ends) {
        points_.reserve(imprints.size());
        for (const Imprint& imprint : imprints) {
            points_.push_back({imprint.pcurve.point_at_fraction(0.0), imprint.pcurve.point_at_fraction(1.0)});
        }
        const std::size_t count = std::min(imprints.size(), ends.size());
        for (std::size_t i = 0; i < count; ++i) {
            for (bool finish : {false, true}) {
                const VertexKey key = finish ? ends[i].end : ends[i].start;
                if (!key.is_null()) keyed_.emplace_back(key.packed(), 2 * i + (finish ? 1 : 0));
            }
        }
        for (std::size_t i = 0; i < imprints.size(); ++i) {
            for (bool finish : {false, true}) {
                const double u = points_[i][finish ? 1 : 0].x;
                if (!std::isnan(u)) by_u_.emplace_back(u, 2 * i + (finish ? 1 : 0));
            }
        }
        std::sort(by_u_.begin(), by_u_.end());
        std::sort(keyed_.begin(), keyed_.end());
        end_count_ = 2 * imprints.size();
    }

    Point2 point(std::size_t i, bool finish) const { return points_[i][finish ? 1 : 0]; }

    std::size_t end_count() const { return end_count_; }

    // Marks of no corner.
    EndMarks blank() const {
        return {std::vector<std::uint32_t>(end_count_, 0), std::vector<std::uint64_t>((end_count_ + 63) / 64, 0)};
    }

    // The marks of every corner of the list, by merges with the corners'
    // key and u orders.
    EndMarks count_all(const LoopCornerList& corners) const {
        EndMarks out = blank();
        std::size_t at = 0;
        for (const auto& [key, corner] : corners.by_vertex) {
            while (at < keyed_.size() && keyed_[at].first < key) ++at;
            for (std::size_t k = at; k < keyed_.size() && keyed_[k].first == key; ++k) bump(out, keyed_[k].second, 1);
        }
        std::size_t from = 0;
        for (const auto& [u, corner] : corners.by_u) {
            while (from < by_u_.size() && by_u_[from].first < u - 4e-9) ++from;
            for (std::size_t k = from; k < by_u_.size() && by_u_[k].first <= u + 4e-9; ++k) bump(out, by_u_[k].second, 1);
        }
        return out;
    }

    // Adds (delta 1) or takes away (delta −1) the marks of one corner, found
    // as the merges find them: the ends at its vertex, and those within 4e-9
    // in u.
    void count(const SupportCorner& c, EndMarks& marks, int delta) const {
        if (!c.vertex.is_null()) {
            const std::uint64_t key = c.vertex.packed();
            auto it = std::lower_bound(keyed_.begin(), keyed_.end(), std::pair{key, std::size_t{0}});
            for (; it != keyed_.end() && it->first == key; ++it) bump(marks, it->second, delta);
        }
        if (std::isnan(c.uv.x) || std::isnan(c.uv.y)) return;
        const double u = c.uv.x;
        auto it = std::lower_bound(by_u_.begin(), by_u_.end(), std::pair{u - 4e-9, std::size_t{0}});
        for (; it != by_u_.end() && it->first <= u + 4e-9; ++it) bump(marks, it->second, delta);
    }

    // The first marked end from `from` on.
    static std::optional<std::size_t> next(const EndMarks& marks, std::size_t from) {
        for (std::size_t w = from / 64; w < marks.bits.size(); ++w) {
            std::uint64_t word = marks.bits[w];
            if (w == from / 64) word &= ~std::uint64_t{0} << (from % 64);
            if (word != 0) return w * 64 + static_cast<std::size_t>(std::countr_zero(word));
        }
        return std::nullopt;
    }


private:
    static void bump(EndMarks& marks, std::size_t end, int delta) {
        std::uint32_t& n = marks.counts[end];
        n = delta > 0 ? n + 1 : n - 1;
        const std::uint64_t bit = std::uint64_t{1} << (end % 64);
        if (n != 0) {
            marks.bits[end / 64] |= bit;
        } else {
            marks.bits[end / 64] &= ~bit;
        }
    }

    std::vector<std::array<Point2, 2>> points_;
    // (packed vertex key, end) of the ends at a vertex, in order of key.
    std::vector<std::pair<std::uint64_t, std::size_t>> keyed_;
    std::vector<std::pair<double, std::size_t>> by_u_;
    std::size_t end_count_ = 0;
};

// Whether every piece of the chain is a straight line, as the rulings of a
// cylinder's band are.
bool along_rulings(const ChordChain& chain) {
    return std::all_of(chain.pieces.begin(), chain.pieces.end(),
                       [](const ChordPiece& p) { return p.piece.curve.get_if<Line>() != nullptr; });
}

// The share of the distance between a joining chain's end vertices by which
// its curve may miss them: a billionth, what the shape's own tolerance allows
// the smallest shape that holds the chain.
constexpr double kJoiningEndGap = 1e-9;

// Whether a chain may join a band's two loops. A straight chain, as the
// rulings of a cylinder's band are, always may. A section curve across a band
// (a sphere's, a tilted cylinder's, a cone's hyperbola) may when its curve's
// ends lie on the vertices of the corners it runs between, to a billionth of
// their distance: some end off the vertex their loop was split at by more,
// and the edges cut along them would not meet.
bool joins_band(const Model& model, const ChordChain& chain, const SupportCorner& from, const SupportCorner& to) {
    if (along_rulings(chain)) return true;
    if (chain.pieces.empty() || from.vertex.is_null() || to.vertex.is_null()) return false;
    const VertexAttr* a = model.vertices().get(from.vertex);
    const VertexAttr* b = model.vertices().get(to.vertex);
    if (a == nullptr || b == nullptr) return false;
    const Imprint& first = chain.pieces.front().piece;
    const Imprint& last = chain.pieces.back().piece;
    const double allowed = kJoiningEndGap * a->point.distance_to(b->point);
    return first.curve.point_at(first.interval.start).distance_to(a->point) <= allowed &&
           last.curve.point_at(last.interval.end).distance_to(b->point) <= allowed;
}

// Whether a chain other than `found`, sharing none of its imprints, runs from
// a corner of `loop` to one of the search's other loops and may join them. On
// a band the layout is cut open at a corner of each loop, so a chain from such
// a corner runs along the layout's edge and its side is not known until the
// band is joined: whether it lies in the face is left to the split that places
// it.
bool second_chain_across(const Model& model, const ChordSearch& done, const LoopCornerList& loop,
                         const ChordChain& found) {
    std::set<std::uint64_t> used;
    for (const auto& piece : found.pieces) used.insert(piece.imprint);
    for (std::size_t i = 0; i < done.imprints.size(); ++i) {
        if (used.contains(i)) continue;
        for (bool finish : {false, true}) {
            const Point2 p = done.imprints[i].pcurve.point_at_fraction(finish ? 1.0 : 0.0);
            const auto g = corner_of_point(loop, p, end_key(done.ends, i, finish));
            if (!g) continue;
            ChordSearch search{done.outer, done.face_area, {}, done.imprints, done.ends, &loop, done.polygon, used,
                               *g, done.branching, done.other_loops, true, 0, {}, true};
            const auto chain = find_chord_chain(search, i, finish);
            if (chain && joins_band(model, *chain, loop.corners[chain->start_corner],
                                    search.other_loops[search.end_loop]->corners[chain->end_corner]))
                return true;
        }
    }
    return false;
}

// The whole periods of the surface that take `from` nearest `to`.
Vector2 periods_between(const Surface& surface, Point2 from, Point2 to) {
    const Periodicity periodicity = surface.periodicity();
    const auto turns = [](std::optional<double> period, double a, double b) {
        if (!period || !std::isfinite(*period) || *period <= 0.0) return 0.0;
        const double k = std::round((b - a) / *period);
        return std::isfinite(k) ? k * *period : 0.0;
    };
    return {turns(periodicity.u_period(), from.x, to.x), turns(periodicity.v_period(), from.y, to.y)};
}

ImprintResult<void> move_chain(ChordChain& chain, Vector2 by) {
    if (by.x == 0.0 && by.y == 0.0) return {};
    for (ChordPiece& piece : chain.pieces) {
        auto moved = piece.piece.pcurve.translated(by);
        if (!moved) return std::unexpected(ImprintError::Nurbs{moved.error()});
        piece.piece.pcurve = std::move(*moved);
    }
    return {};
}

// The chain moved by whole periods of the surface so that it starts on the
// copy of its start corner that the loop's pcurves give: the chains are laid
// out relative to their own first imprint, which on a closed surface may lie
// a turn away from the loops it runs between. False (the chain left as it
// was) when its end then lies a turn or more away from the copy of its end
// corner: such a chain runs round the surface, and cutting along it neither
// closes a region nor leaves loops that go round no period.
ImprintResult<bool> align_chain_with_corners(const Surface& surface, ChordChain& chain, Point2 start_corner,
                                             Point2 end_corner) {
    if (chain.pieces.empty()) return true;
    const Point2 start = chain.pieces.front().piece.pcurve.point_at_fraction(0.0);
    const Vector2 shift = periods_between(surface, start, start_corner);
    const Point2 end = chain.pieces.back().piece.pcurve.point_at_fraction(1.0) + shift;
    const Vector2 left = periods_between(surface, end, end_corner);
    if (left.x != 0.0 || left.y != 0.0) return false;
    if (auto moved = move_chain(chain, shift); !moved) return std::unexpected(moved.error());
    return true;
}

// align_chain_with_corners for a chain from a cap's loop to one of its holes,
// which may meet the hole on any copy of the period: a cap is a disc round its
// pole, and every path across it from its loop to a hole joins the two alike,
// however far round the pole it runs. The hole's pcurves may lie a turn from
// the loop's; the layout lays each piece of the joined loop on from the one
// before. The chain is moved onto the copy of its start corner.
ImprintResult<bool> align_chain_across_cap(const Surface& surface, ChordChain& chain, Point2 start_corner) {
    if (chain.pieces.empty()) return true;
    const Point2 start = chain.pieces.front().piece.pcurve.point_at_fraction(0.0);
    if (auto moved = move_chain(chain, periods_between(surface, start, start_corner)); !moved)
        return std::unexpected(moved.error());
    return true;
}

// The one period of a surface whose iso-lines across it collapse to a pole
// at both ends (a sphere, a profile revolved from axis to axis), with its axis.
std::optional<std::pair<ParameterAxis, double>> closed_by_poles(const Surface& surface) {
    const Periodicity periodicity = surface.periodicity();
    const auto usable = [](std::optional<double> p) {
        return p && std::isfinite(*p) && *p > 0.0 ? p : std::nullopt;
    };
    const std::optional<double> pu = usable(periodicity.u_period());
    const std::optional<double> pv = usable(periodicity.v_period());
    if (pu.has_value() == pv.has_value()) return std::nullopt;
    const ParameterAxis axis = pu ? ParameterAxis::U : ParameterAxis::V;
    const std::vector<double> poles = surface.singular_parameters(axis == ParameterAxis::U);
    const SurfaceDomain domain = surface.domain();
    const double low = axis == ParameterAxis::U ? domain.v_min : domain.u_min;
    const double high = axis == ParameterAxis::U ? domain.v_max : domain.u_max;
    const auto at = [&](double s) {
        return std::any_of(poles.begin(), poles.end(),
                           [&](double p) { return std::abs(p - s) <= 1e-12 * (1.0 + std::abs(s)); });
    };
    if (!at(low) || !at(high)) return std::nullopt;
    return std::pair{axis, pu ? *pu : *pv};
}

// align_chain_with_corners for a chain that meets its end corner once round
// the period of a surface closed by poles: the chain is moved onto the copy
// of its start corner, and ends a whole period from its end corner. False
// for any other chain.
ImprintResult<bool> align_chain_once_round(const Surface& surface, ChordChain& chain, Point2 start_corner,
                                           Point2 end_corner) {
    const auto closed = closed_by_poles(surface);
    if (!closed || chain.pieces.empty()) return false;
    const auto [axis, period] = *closed;
    const auto along = [axis](Point2 p) { return axis == ParameterAxis::U ? p.x : p.y; };
    // Each piece is moved onto the copy of the period where the one before it
    // ends (the first onto its start corner's), so the chain runs unbroken.
    std::vector<double> shifts;
    shifts.reserve(chain.pieces.size());
    double reach = along(start_corner);
    for (const ChordPiece& piece : chain.pieces) {
        const double from = along(piece.piece.pcurve.point_at_fraction(0.0));
        const double shift = std::round((reach - from) / period) * period;
        if (!std::isfinite(shift)) return false;
        shifts.push_back(shift);
        reach = along(piece.piece.pcurve.point_at_fraction(1.0)) + shift;
    }
    if (std::abs(std::round((along(end_corner) - reach) / period)) != 1.0) return false;
    for (std::size_t k = 0; k < chain.pieces.size(); ++k) {
        if (shifts[k] == 0.0) continue;
        const Vector2 by = axis == ParameterAxis::U ? Vector2{shifts[k], 0.0} : Vector2{0.0, shifts[k]};
        auto moved = chain.pieces[k].piece.pcurve.translated(by);
        if (!moved) return std::unexpected(ImprintError::Nurbs{moved.error()});
        chain.pieces[k].piece.pcurve = std::move(*moved);
    }
    return true;
}

// The axis of a band's two loops, which run once round the same period,
// when the face's other loops are all holes and the surface has no period
// across that axis (a cylinder's or a cone's band). A torus's band is left
// out: the bands its hole chains leave do not always mesh yet.
std::optional<ParameterAxis> band_axis(const FaceAttr& record) {
    const std::vector<LoopDefinition>* definitions = record.boundary.loops();
    if (definitions == nullptr) return std::nullopt;
    const Periodicity periodicity = record.surface.periodicity();
    const auto usable = [](std::optional<double> p) { return p && std::isfinite(*p) && *p > 0.0; };
    if (usable(periodicity.u_period()) == usable(periodicity.v_period())) return std::nullopt;
    std::vector<ParameterAxis> wrapping;
    for (const LoopDefinition& d : *definitions) {
        if (d.role == LoopDefinition::Role::Wrapping) {
            wrapping.push_back(d.axis);
        } else if (d.role != LoopDefinition::Role::Inner) {
            return std::nullopt;
        }
    }
    if (wrapping.size() != 2 || wrapping[0] != wrapping[1]) return std::nullopt;
    return wrapping[0];
}

// align_chain_with_corners for a chain from a band's hole back to it once
// round the band's period: each piece is moved by whole periods onto the copy
// where the one before it ends (the first onto its start corner's), and the
// chain must end a whole period along the axis from its end corner, on the
// corner's copy across it. False, the chain left as it was, for any other.
ImprintResult<bool> align_chain_round_band(const Surface& surface, ChordChain& chain, Point2 start_corner,
                                           Point2 end_corner, ParameterAxis axis) {
    const Point2 periods = surface_periods(surface);
    const double period = axis == ParameterAxis::U ? periods.x : periods.y;
    const double across = axis == ParameterAxis::U ? periods.y : periods.x;
    if (chain.pieces.empty() || !(period > 0.0) || !std::isfinite(period)) return false;
    const auto whole = [](double d, double p) {
        if (!(p > 0.0) || !std::isfinite(p)) return 0.0;
        return std::round(d / p) * p;
    };
    std::vector<Vector2> shifts;
    shifts.reserve(chain.pieces.size());
    Point2 reach = start_corner;
    for (const ChordPiece& piece : chain.pieces) {
        const Point2 from = piece.piece.pcurve.point_at_fraction(0.0);
        const Vector2 shift{whole(reach.x - from.x, periods.x), whole(reach.y - from.y, periods.y)};
        if (!std::isfinite(shift.x) || !std::isfinite(shift.y)) return false;
        shifts.push_back(shift);
        reach = piece.piece.pcurve.point_at_fraction(1.0) + shift;
    }
    const auto along = [axis](Point2 p) { return axis == ParameterAxis::U ? p.x : p.y; };
    const auto other = [axis](Point2 p) { return axis == ParameterAxis::U ? p.y : p.x; };
    if (std::abs(std::round((along(end_corner) - along(reach)) / period)) != 1.0) return false;
    if (across > 0.0 && std::round((other(end_corner) - other(reach)) / across) != 0.0) return false;
    for (std::size_t k = 0; k < chain.pieces.size(); ++k) {
        if (shifts[k].x == 0.0 && shifts[k].y == 0.0) continue;
        auto moved = chain.pieces[k].piece.pcurve.translated(shifts[k]);
        if (!moved) return std::unexpected(ImprintError::Nurbs{moved.error()});
        chain.pieces[k].piece.pcurve = std::move(*moved);
    }
    return true;
}

// A face whose loops hold no chord may still hold a chain from a corner of
// one loop to a corner of a hole: cutting along it joins the two loops into
// one, which later chains can then split. Nothing when there is no such
// chain. On a surface with periods (a torus's piece with holes) a chain is
// taken only where it runs between its loops on one copy of the period; from
// a sphere's cap round its pole, on whatever copy it meets the hole.
ImprintResult<std::optional<PlacedSection>> join_loops_of_face(Model& model, FaceKey face, FaceAttr& record,
                                                               const DomainPolygon& polygon,
                                                               std::span<const Imprint> imprints,
                                                               std::span<const ImprintEnds> ends) {
    const std::vector<LoopDefinition>* definitions = record.boundary.loops();
    if (imprints.empty() || definitions == nullptr) return std::nullopt;
    // A band between two loops once round the same period, each with its
    // chains across to the other: the first chain joins the two loops into
    // one outer loop, which the later chains then split.
    // A band may hold holes too (an earlier section's loops): a chain from
    // either of its loops to a hole's corner joins them as on a plain face.
    std::vector<const LoopDefinition*> wrapping;
    for (const LoopDefinition& d : *definitions)
        if (d.role == LoopDefinition::Role::Wrapping) wrapping.push_back(&d);
    const bool band = wrapping.size() == 2 && wrapping[0]->axis == wrapping[1]->axis &&
                      std::all_of(definitions->begin(), definitions->end(), [](const LoopDefinition& d) {
                          return d.role == LoopDefinition::Role::Wrapping || d.role == LoopDefinition::Role::Inner;
                      });
    // The outer loop first, then the holes, each with its corners. A cap's
    // loop round its pole encloses the face as an outer loop does.
    std::vector<LoopDefinition> loops;
    for (const LoopDefinition& d : *definitions)
        if (d.is_outer() || d.role == LoopDefinition::Role::Capping) loops.push_back(d);
    if (band) loops.push_back(*wrapping[0]);
    const std::size_t first_hole = loops.size();
    for (const LoopDefinition& d : *definitions)
        if (d.role == LoopDefinition::Role::Inner) loops.push_back(d);
    if (band) loops.push_back(*wrapping[1]);
    if (first_hole == loops.size()) return std::nullopt;
    std::vector<std::vector<SupportCorner>> corners;
    corners.reserve(loops.size());
    for (const LoopDefinition& loop : loops) {
        auto listed = seed_loop_corners(model, face, loop.seed);
        if (!listed) return std::unexpected(listed.error());
        corners.push_back(std::move(*listed));
    }
    std::vector<LoopCornerList> lists;
    lists.reserve(loops.size());
    for (const auto& list : corners) lists.emplace_back(list);
    std::optional<double> face_area;
    for (std::size_t a = 0; a < loops.size(); ++a) {
        std::vector<const LoopCornerList*> others;
        std::vector<std::size_t> other_index;
        for (std::size_t b = first_hole; b < loops.size(); ++b) {
            if (b == a) continue;
            others.push_back(&lists[b]);
            other_index.push_back(b);
        }
        bool may_branch = false;
        for (bool branching : {false, true}) {
            // Searches that met no branch and found no chain find the same
            // nothing with branching.
            if (branching && !may_branch) break;
            for (std::size_t i = 0; i < imprints.size(); ++i) {
                for (bool finish : {false, true}) {
                    const Point2 p = imprints[i].pcurve.point_at_fraction(finish ? 1.0 : 0.0);
                    const auto g = corner_of_point(lists[a], p, end_key(ends, i, finish));
                    if (!g) continue;
                    ChordSearch search{loops[a].is_outer(), &face_area, {}, imprints, ends, &lists[a], &polygon, {},
                                       *g, branching, others, true, 0, {}};
                    auto chain = find_chord_chain(search, i, finish);
                    if (search.met_branch || chain) may_branch = true;
                    if (!chain) continue;
                    // One chain across a band would only slit it, which no
                    // face may hold: the band is joined only when another
                    // chain across it, apart from this one, splits it after.
                    const bool across_band = band && loops[a].role == LoopDefinition::Role::Wrapping &&
                                             loops[other_index[search.end_loop]].role == LoopDefinition::Role::Wrapping;
                    if (across_band && !(joins_band(model, *chain, lists[a].corners[chain->start_corner],
                                              lists[other_index[search.end_loop]].corners[chain->end_corner]) &&
                                   second_chain_across(model, search, lists[a], *chain)))
                        continue;
                    // A band's layout is cut open at its loops' corners, and
                    // its chains are placed as found; from a cap's loop the
                    // chain starts on its loop's copy of the period and
                    // meets the hole on any; elsewhere it runs on the copy
                    // of the period its loops lie on.
                    if (!band) {
                        const Point2 from = lists[a].corners[chain->start_corner].uv;
                        const Point2 to = lists[other_index[search.end_loop]].corners[chain->end_corner].uv;
                        auto aligned = loops[a].role == LoopDefinition::Role::Capping
                                           ? align_chain_across_cap(record.surface, *chain, from)
                                           : align_chain_with_corners(record.surface, *chain, from, to);
                        if (!aligned) return std::unexpected(aligned.error());
                        if (!*aligned) continue;
                    }
                    auto joined = join_loops_by_chord(model, face, std::move(record), loops[a],
                                                      loops[other_index[search.end_loop]], *chain);
                    if (!joined) return std::unexpected(joined.error());
                    return std::move(*joined);
                }
            }
        }
    }
    return std::nullopt;
}

// Looks for a chain that leaves a corner of a hole of the face and comes back
// to another corner of the same hole through the face, and cuts the region
// between the chain and the hole off the face. Nothing when there is no such
// chain. On a surface with periods (a sphere with a hole) only a chain that
// comes back to the hole on the copy of the period it left closes a region;
// one that runs round the surface is passed over.
ImprintResult<std::optional<PlacedSection>> split_hole_of_face(Model& model, FaceKey face, FaceAttr& record,
                                                               const DomainPolygon& polygon,
                                                               std::span<const Imprint> imprints,
                                                               std::span<const ImprintEnds> ends) {
    const std::vector<LoopDefinition>* definitions = record.boundary.loops();
    if (imprints.empty() || definitions == nullptr) return std::nullopt;
    std::vector<LoopDefinition> holes;
    for (const LoopDefinition& d : *definitions)
        if (d.role == LoopDefinition::Role::Inner) holes.push_back(d);
    // A face of holes alone on a surface closed by a pole at each end of its
    // one period (a sphere): a chain that comes back to its hole once round
    // the period still closes a region, a cap round one of the poles.
    const bool capped_at_both_ends =
        holes.size() == definitions->size() && closed_by_poles(record.surface).has_value();
    const std::optional<ParameterAxis> band = band_axis(record);
    std::optional<double> face_area;
    for (const LoopDefinition& hole : holes) {
        auto corners = seed_loop_corners(model, face, hole.seed);
        if (!corners) return std::unexpected(corners.error());
        const LoopCornerList list(*corners);
        bool may_branch = false;
        for (bool branching : {false, true}) {
            // Searches that met no branch and found no chain find the same
            // nothing with branching.
            if (branching && !may_branch) break;
            for (std::size_t i = 0; i < imprints.size(); ++i) {
                for (bool finish : {false, true}) {
                    const Point2 p = imprints[i].pcurve.point_at_fraction(finish ? 1.0 : 0.0);
                    const auto g = corner_of_point(list, p, end_key(ends, i, finish));
                    if (!g) continue;
                    ChordSearch search{false, &face_area, {}, imprints, ends, &list, &polygon, {},
                                       *g, branching, {}, false, 0, {}};
                    auto chain = find_chord_chain(search, i, finish);
                    if (search.met_branch || chain) may_branch = true;
                    if (!chain) continue;
                    auto aligned = align_chain_with_corners(record.surface, *chain, list.corners[chain->start_corner].uv,
                                                            list.corners[chain->end_corner].uv);
                    if (!aligned) return std::unexpected(aligned.error());
                    if (!*aligned && capped_at_both_ends) {
                        aligned = align_chain_once_round(record.surface, *chain, list.corners[chain->start_corner].uv,
                                                         list.corners[chain->end_corner].uv);
                        if (!aligned) return std::unexpected(aligned.error());
                        if (*aligned) {
                            const auto [axis, period] = *closed_by_poles(record.surface);
                            aligned = hole_chord_caps_open_to_poles(model, record, hole, *chain, axis, period);
                        }
                    }
                    if (!*aligned && band) {
                        // On a band the chain and either run of the hole go
                        // once round its period: each bounds a band with the
                        // face's loop that runs the other way.
                        aligned = align_chain_round_band(record.surface, *chain, list.corners[chain->start_corner].uv,
                                                         list.corners[chain->end_corner].uv, *band);
                        if (!aligned) return std::unexpected(aligned.error());
                        if (*aligned) {
                            const Point2 periods = surface_periods(record.surface);
                            auto split = split_band_by_hole_chord(model, face, std::move(record), hole, *chain, *band,
                                                                  *band == ParameterAxis::U ? periods.x : periods.y);
                            if (!split) return std::unexpected(split.error());
                            return std::move(*split);
                        }
                    }
                    if (!*aligned) continue;
                    auto split = split_face_by_hole_chord(model, face, std::move(record), hole, *chain);
                    if (!split) return std::unexpected(split.error());
                    return std::move(*split);
                }
            }
        }
    }
    return std::nullopt;
}

}  // namespace

// The pieces laid out for the faces a call started from, by face: a call on
// the same face again takes them while the face's surface is the same (the
// corners read it), and each piece is checked against its dart before use.
struct ChordLayouts::Kept {
    struct Layout {
        std::optional<Surface> surface;
        LaidPieces pieces;
        KeptCornerMap corners;
        // The face's whole outer loop as the last placement left it (every
        // dart laid, `kept` the walk's length, no marks), and how many of
        // the noted cuts it has taken in.
        std::optional<KeptLoop> loop;
        std::size_t cuts_taken = 0;
        // The loop serves only while no edit has forgotten the loops since.
        std::uint64_t era = 0;
    };
    absl::flat_hash_map<FaceKey, Layout> faces;
    // The darts of every edge cut since the layouts were made, in the order
    // of the cuts, each edge's darts as they were before its cut.
    std::vector<Dart> cuts;
    // Moved on by every forgetting of the kept loops.
    std::uint64_t era = 0;
    // Moved on by every forgetting that may concern the holes too.
    std::uint64_t holes_era = 0;
    // Whether whole loops are kept (keep_whole_loops).
    bool whole_loops = false;
    // The faces last found to hold a cut edge, latest first: the next cut
    // edge most often lies on one of them.
    std::array<FaceKey, 4> recent_faces{FaceKey::null(), FaceKey::null(), FaceKey::null(), FaceKey::null()};

    // The face's layout, emptied when the face's surface is not the one it
    // was made on; nothing when the face is not live.
    Layout* of(const Model& model, FaceKey face) {
        const FaceAttr* record = model.faces().get(face);
        if (record == nullptr) return nullptr;
        Layout& layout = faces[face];
        if (!layout.surface || !(*layout.surface == record->surface)) {
            layout.pieces.clear();
            layout.corners.corners.clear();
            layout.corners.forget_holes();
            layout.loop.reset();
            layout.surface = record->surface;
        }
        return &layout;
    }
    // The face's layout when it has one made on the face's surface, without
    // entering one (the callers may hold references into the others).
    Layout* find(const Model& model, FaceKey face) {
        const FaceAttr* record = model.faces().get(face);
        if (record == nullptr) return nullptr;
        const auto it = faces.find(face);
        if (it == faces.end() || !it->second.surface || !(*it->second.surface == record->surface)) return nullptr;
        return &it->second;
    }
};

namespace {

// The place of the dart in the kept loop's walk, read off the loop's corners:
// a dart of the walk leaves the vertex its corner names, so the corners at
// the dart's vertex give every place it may stand. A dart at no vertex is
// looked for along the walk.
std::optional<std::size_t> place_in_walk(const Model& model, const KeptLoop& loop, Dart x) {
    const std::vector<Dart>& walk = loop.walk;
    const auto scan = [&]() -> std::optional<std::size_t> {
        const auto at = std::find(walk.begin(), walk.end(), x);
        if (at == walk.end()) return std::nullopt;
        return static_cast<std::size_t>(at - walk.begin());
    };
    const auto vertex = model.vertex_key_of_cell(model.topology().cell_representative(x, Dim::Zero));
    if (!vertex || loop.corners.size() != walk.size()) return scan();
    std::optional<std::size_t> place;
    const std::pair<std::uint64_t, std::size_t> probe{vertex->packed(), 0};
    for (auto it = std::lower_bound(loop.by_vertex.begin(), loop.by_vertex.end(), probe, LoopCornerList::kFirstLess);
         it != loop.by_vertex.end() && it->first == probe.first; ++it) {
        if (it->second < walk.size() && walk[it->second] == x) {
            place = it->second;
            break;
        }
    }
#ifndef NDEBUG
    if (place != scan()) fault("a dart's place in a kept walk should be the one its corners give");
#endif
    return place;
}

// The kept loop of the face brought up to date with the cuts noted since it
// was kept: a cut edge's dart on the walk still enters what is left of the
// edge at its start, and the walk from it meets the pieces of the edge before
// it comes to the next dart of the old walk; those pieces are laid out and
// their corners found, and the rest of the loop is taken as it was. False
// (and the loop dropped) when the face is no longer one outer loop on a
// surface without periods whose seed starts the walk, a walk does not come
// back to the old walk, or the face stores its pcurves under other darts
// than those of its walk.
bool refresh_kept_loop(const Model& model, FaceKey face, const ChordLayouts::Kept& kept,
                       ChordLayouts::Kept::Layout& layout) {
    if (!layout.loop) return false;
    const auto drop = [&] {
        layout.loop.reset();
        return false;
    };
    if (layout.era != kept.era) return drop();
    const std::span<const Dart> cuts = kept.cuts;
    KeptLoop& loop = *layout.loop;
    const FaceAttr* record = model.faces().get(face);
    if (record == nullptr || record->surface.periodicity().tag() != 0) return drop();
    const std::vector<LoopDefinition>* definitions = record->boundary.loops();
    const std::size_t n = loop.walk.size();
    const bool in_order = loop.laid_at.empty();
    if (definitions == nullptr || definitions->size() != 1 || !definitions->front().is_outer() || n < 2 ||
        loop.walk.front() != definitions->front().seed || loop.kept != n || loop.boxes.size() != n ||
        loop.corners.size() != n || (!in_order && loop.laid_at.size() != n) ||
        (in_order && (loop.pieces.size() != n || loop.ends.size() != n || loop.stamps.size() != n))) {
        return drop();
    }
    // The places the cuts met, last first and each once: a few, so that the
    // stretches are put in without a pass over every place.
    std::vector<std::size_t> touched;
    for (std::size_t c = std::min(layout.cuts_taken, cuts.size()); c < cuts.size(); ++c) {
        // A cut dart on the walk still leaves the vertex it left: its corner
        // finds it.
        if (const auto at = place_in_walk(model, loop, cuts[c])) touched.push_back(*at);
    }
    std::sort(touched.begin(), touched.end(), std::greater<>());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    layout.cuts_taken = cuts.size();
    if (!touched.empty()) {
        constexpr std::size_t kFresh = KeptLoop::kFresh;
        // A cut edge's pieces are few; a longer stretch is not the cuts'.
        constexpr std::size_t kMostPieces = 64;
        constexpr double inf = std::numeric_limits<double>::infinity();
        // Each stretch is put in where it stands, from the last, so that the
        // places before it keep their numbers; the arrays moved are of plain
        // values.
        if (in_order) {
            loop.laid_at.resize(n);
            for (std::size_t i = 0; i < n; ++i) loop.laid_at[i] = i;
        }
        std::vector<Dart> extra;
        std::vector<PcurveBox> extra_boxes;
        std::vector<SupportCorner> extra_corners;
        LoopCornerList list;
        list.by_vertex = std::move(loop.by_vertex);
        list.by_u = std::move(loop.by_u);
        const auto fresh_box = [&](Dart d) -> std::optional<PcurveBox> {
            // The loop's pcurves stay each under its own dart.
            const auto it = record->pcurves.find(d);
            if (it == record->pcurves.end()) return std::nullopt;
            return pcurve_bounds(it->second).value_or(PcurveBox{{-inf, -inf}, {inf, inf}});
        };
        for (const std::size_t i : touched) {
            const Dart stop = loop.walk[i + 1 == n ? 0 : i + 1];
            extra.clear();
            for (Dart e = loop.walk[i];;) {
                const auto next = next_loop_entry(model, e);
                if (!next || extra.size() > kMostPieces) return drop();
                if (*next == stop) break;
                extra.push_back(*next);
                e = *next;
            }
            const std::size_t c = extra.size();
            const auto at = [i](auto& v) { return v.begin() + static_cast<std::ptrdiff_t>(i + 1); };
            extra_boxes.clear();
            extra_corners.clear();
            for (std::size_t k = 0; k <= c; ++k) {
                const Dart d = k == 0 ? loop.walk[i] : extra[k - 1];
                const auto box = fresh_box(d);
                if (!box) return drop();
                auto corner = corner_leaving(model, face, d);
                if (!corner) return drop();
                if (k == 0) {
                    loop.boxes[i] = *box;
                    loop.corners[i] = *corner;
                } else {
                    extra_boxes.push_back(*box);
                    extra_corners.push_back(*corner);
                }
            }
            if (loop.chain_key) {
                const GMap& map = model.topology();
                Dart& key = *loop.chain_key;
                key = std::min(key, map.alpha(Dim::Zero, loop.walk[i]));
                for (Dart d : extra) key = std::min({key, d, map.alpha(Dim::Zero, d)});
            }
            loop.walk.insert(at(loop.walk), extra.begin(), extra.end());
            loop.laid_at[i] = kFresh;
            loop.laid_at.insert(at(loop.laid_at), c, kFresh);
            loop.boxes.insert(at(loop.boxes), extra_boxes.begin(), extra_boxes.end());
            loop.corners.insert(at(loop.corners), extra_corners.begin(), extra_corners.end());
            // The corner orders without the place's old corner, the places
            // after it moved on, and the stretch's corners entered.
            const auto renumber = [&](auto& order) {
                std::size_t kept_count = 0;
                for (auto& entry : order) {
                    if (entry.second == i) continue;
                    if (entry.second > i) entry.second += c;
                    order[kept_count++] = entry;
                }
                order.resize(kept_count);
            };
            renumber(list.by_vertex);
            renumber(list.by_u);
            list.corners = loop.corners;
            for (std::size_t k = i; k <= i + c; ++k) list.add(k, true);
        }
        loop.by_vertex = std::move(list.by_vertex);
        loop.by_u = std::move(list.by_u);
        loop.kept = loop.walk.size();
        if (record->pcurves.size() != loop.walk.size()) return drop();
    }
#ifndef NDEBUG
    if (loop.walk != walked_loop_from(model, definitions->front().seed)) {
        fault("a kept loop brought up to date should be the walk from its seed");
    }
    if (!walk_covers_pcurves(model, *record, loop.walk) || !pcurves_under_walk(*record, loop.walk)) {
        fault("a kept loop's face should store its pcurves under its walk's darts");
    }
    const auto fresh = walked_loop_corners(model, face, loop.walk);
    bool same = fresh && fresh->size() == loop.corners.size();
    for (std::size_t k = 0; same && k < loop.corners.size(); ++k) {
        same = (*fresh)[k].vertex == loop.corners[k].vertex && equal_or_both_nan((*fresh)[k].uv.x, loop.corners[k].uv.x) &&
               equal_or_both_nan((*fresh)[k].uv.y, loop.corners[k].uv.y);
    }
    if (!same) fault("a kept loop's corners should be those its walk leaves");
    if (loop.chain_key && *loop.chain_key != smallest_chain_dart(model.topology(), loop.walk)) {
        fault("a kept loop's chain key should be the smallest dart of its chain");
    }
    LoopCornerList orders(loop.corners);
    auto by_vertex = loop.by_vertex;
    auto by_u = loop.by_u;
    std::sort(by_vertex.begin(), by_vertex.end());
    std::sort(by_u.begin(), by_u.end());
    if (by_vertex != orders.by_vertex || by_u != orders.by_u) fault("a kept loop's corner orders should hold its corners");
    for (std::size_t k = 0; loop.laid_at.empty() && k < loop.walk.size(); ++k) {
        if (loop.pieces[k].dart != loop.walk[k]) fault("a kept loop's pieces should follow its walk");
    }
    for (std::size_t k = 0; k < loop.walk.size(); ++k) {
        const auto it = record->pcurves.find(loop.walk[k]);
        const auto box = it == record->pcurves.end() ? std::nullopt : pcurve_bounds(it->second);
        const PcurveBox& kept_box = loop.boxes[k];
        if (box ? !(box->min == kept_box.min && box->max == kept_box.max) : std::isfinite(kept_box.min.x)) {
            fault("a kept loop's boxes should be those of its pcurves");
        }
    }
#endif
    return true;
}

// lay_kept_loop within the kept lists themselves. The cuts only insert places
// (a cut place is laid afresh, and the stretch it became follows it), so the
// kept pieces keep their order and only move towards the back: moved from the
// back, the pieces before the first cut place stay where they are, and a long
// loop cut at a few places costs the pieces after them. False, with the loop
// untouched, when the places are not so; false with the loop dropped when a
// piece cannot be laid out.
bool lay_kept_loop_in_place(const Model& model, const FaceAttr& record, ChordLayouts::Kept::Layout& layout,
                            WalkVertices& vertices) {
    KeptLoop& loop = *layout.loop;
    const std::size_t m = loop.walk.size();
    const std::size_t old = loop.pieces.size();
    if (loop.laid_at.size() != m || old > m || loop.ends.size() != old || loop.stamps.size() != old) return false;
    std::size_t next = 0;
    for (std::size_t k = 0; k < m; ++k) {
        const std::size_t i = loop.laid_at[k];
        if (i == KeptLoop::kFresh) continue;
        if (i < next || i > k || i >= old) return false;
        next = i + 1;
    }
    std::vector<DomainPiece> laid;
    std::vector<PieceEnds> ends;
    std::vector<PcurveBox> boxes;
    std::vector<std::uint64_t> stamps;
    std::vector<Dart> stored;
    // The place's piece laid afresh, in `laid`, `ends` and `stamps` alone.
    const auto lay_fresh = [&](std::size_t k) {
        laid.clear();
        ends.clear();
        boxes.clear();
        stamps.clear();
        stored.clear();
        if (!lay_piece(model, record, loop.walk, k, vertices, layout.pieces, laid, ends, boxes, stamps, &stored,
                       nullptr) ||
            stored.size() != 1 || stored.front() != loop.walk[k]) {
            return false;
        }
#ifndef NDEBUG
        if (!(boxes.back().min == loop.boxes[k].min && boxes.back().max == loop.boxes[k].max)) {
            fault("a kept loop's box should be the one its piece is laid out with");
        }
#endif
        return true;
    };
    // The places past the old list first, each taking its piece from below
    // the old end (no reallocation moves the pieces meanwhile), then the old
    // list's own places from the back.
    loop.pieces.reserve(room_for(m));
    if (m > loop.ends.capacity()) loop.ends.reserve(room_for(m));
    if (m > loop.stamps.capacity()) loop.stamps.reserve(room_for(m));
    DomainPiece* const slots = loop.pieces.data();
    for (std::size_t k = old; k < m; ++k) {
        const std::size_t i = loop.laid_at[k];
        if (i != KeptLoop::kFresh) {
            loop.pieces.emplace_back(std::move(slots[i]));
            const PieceEnds e = loop.ends[i];
            loop.ends.push_back(e);
            const std::uint64_t stamp = loop.stamps[i];
            loop.stamps.push_back(stamp);
            continue;
        }
        if (!lay_fresh(k)) {
            layout.loop.reset();
            return false;
        }
        loop.pieces.emplace_back(std::move(laid.back()));
        loop.ends.push_back(ends.back());
        loop.stamps.push_back(stamps.back());
    }
    for (std::size_t k = std::min(old, m); k-- > 0;) {
        const std::size_t i = loop.laid_at[k];
        if (i == k) continue;
        if (i != KeptLoop::kFresh) {
            slots[k] = std::move(slots[i]);
            loop.ends[k] = loop.ends[i];
            loop.stamps[k] = loop.stamps[i];
            continue;
        }
        if (!lay_fresh(k)) {
            layout.loop.reset();
            return false;
        }
        slots[k] = std::move(laid.back());
        loop.ends[k] = ends.back();
        loop.stamps[k] = stamps.back();
    }
    loop.laid_at.clear();
#ifndef NDEBUG
    const auto same_point2 = [](Point2 a, Point2 b) { return equal_or_both_nan(a.x, b.x) && equal_or_both_nan(a.y, b.y); };
    for (std::size_t k = 0; k < m; ++k) {
        const DomainPiece& piece = std::as_const(loop.pieces)[k];
        const auto it = record.pcurves.find(loop.walk[k]);
        if (piece.dart != loop.walk[k] || it == record.pcurves.end() || !(piece.pcurve == it->second) ||
            !same_point2(loop.ends[k].start, it->second.point_at_fraction(0.0)) ||
            !same_point2(loop.ends[k].end, it->second.point_at_fraction(1.0))) {
            fault("a kept loop laid out in place should hold each place's piece and ends");
        }
    }
#endif
    return true;
}

// The kept loop's pieces, ends and stamps put in walk order, the places the
// cuts left laid out afresh. False (and the loop dropped) when a piece cannot
// be laid out.
bool lay_kept_loop(const Model& model, FaceKey face, ChordLayouts::Kept::Layout& layout) {
    KeptLoop& loop = *layout.loop;
    if (loop.laid_at.empty()) return true;
    const FaceAttr* record = model.faces().get(face);
    if (record == nullptr) fault("a kept loop's face should be live");
    const std::size_t m = loop.walk.size();
    WalkVertices vertices(model, loop.walk);
    vertices.take_from(loop.corners);
    if (lay_kept_loop_in_place(model, *record, layout, vertices)) return true;
    if (!layout.loop) return false;
    std::vector<DomainPiece> pieces;
    std::vector<PieceEnds> ends;
    std::vector<PcurveBox> boxes;
    std::vector<std::uint64_t> stamps;
    pieces.reserve(m);
    ends.reserve(m);
    boxes.reserve(m);
    stamps.reserve(m);
    DomainPiece* old = loop.pieces.data();
    std::vector<Dart> stored;
    for (std::size_t k = 0; k < m; ++k) {
        if (const std::size_t i = loop.laid_at[k]; i != KeptLoop::kFresh) {
            pieces.push_back(std::move(old[i]));
            ends.push_back(loop.ends[i]);
            stamps.push_back(loop.stamps[i]);
            continue;
        }
        stored.clear();
        if (!lay_piece(model, *record, loop.walk, k, vertices, layout.pieces, pieces, ends, boxes, stamps, &stored,
                       nullptr) ||
            stored.size() != 1 || stored.front() != loop.walk[k]) {
            layout.loop.reset();
            return false;
        }
#ifndef NDEBUG
        if (!(boxes.back().min == loop.boxes[k].min && boxes.back().max == loop.boxes[k].max)) {
            fault("a kept loop's box should be the one its piece is laid out with");
        }
#endif
    }
    loop.pieces = DomainLoop(std::move(pieces));
    loop.ends = std::move(ends);
    loop.stamps = std::move(stamps);
    loop.laid_at.clear();
    return true;
}

}  // namespace

KeptCornerMap* kept_corners_of(ChordLayouts* layouts, const Model& model, FaceKey face) {
    if (layouts == nullptr) return nullptr;
    ChordLayouts::Kept::Layout* layout = layouts->kept().of(model, face);
    return layout != nullptr ? &layout->corners : nullptr;
}

void ChordLayouts::keep_whole_loops() { kept_->whole_loops = true; }

void note_edge_cut(ChordLayouts* layouts, const Model& model, EdgeKey edge) {
    if (layouts == nullptr || !layouts->kept().whole_loops) return;
    const EdgeAttr* record = model.edges().get(edge);
    if (record == nullptr) return;
    for (Dart d : model.topology().cell_darts(record->dart, Dim::One)) layouts->kept().cuts.push_back(d);
}

void forget_kept_loops(ChordLayouts* layouts) {
    if (layouts == nullptr) return;
    ++layouts->kept().era;
    ++layouts->kept().holes_era;
}

void forget_kept_outer_loops(ChordLayouts* layouts) {
    if (layouts == nullptr) return;
    ++layouts->kept().era;
}

void forget_kept_loops_beside(ChordLayouts* layouts, const Model& model, FaceKey face) {
    if (layouts == nullptr) return;
    ChordLayouts::Kept& kept = layouts->kept();
    const FaceAttr* record = model.faces().get(face);
    if (!kept.whole_loops || record == nullptr) {
        forget_kept_loops(layouts);
        return;
    }
    ++kept.era;
    if (ChordLayouts::Kept::Layout* layout = kept.find(model, face)) layout->corners.forget_holes();
    // Each edge of the face stands as a cut edge for the holes of the faces
    // beside it: the holes that run along it are read again, the others serve.
    const GMap& map = model.topology();
    for (const BoundaryCycle& loop : Face{&model, face, false}.loops()) {
        for (Dart d : loop.darts) {
            for (Dart x : map.cell_darts(d, Dim::One)) kept.cuts.push_back(x);
        }
    }
}

bool refresh_kept_holes(ChordLayouts* layouts, KeptCornerMap& kept) {
    if (layouts == nullptr || !layouts->kept().whole_loops) {
        kept.forget_holes();
        return false;
    }
    const ChordLayouts::Kept& layouts_kept = layouts->kept();
    const std::span<const Dart> cuts = layouts_kept.cuts;
    if (kept.holes_era != layouts_kept.holes_era || kept.holes_cuts_taken > cuts.size()) {
        kept.forget_holes();
    } else {
        for (std::size_t c = kept.holes_cuts_taken; c < cuts.size() && !kept.hole_entries.empty(); ++c) {
            const auto at = kept.hole_entries.find(cuts[c]);
            if (at == kept.hole_entries.end()) continue;
            const auto hole = kept.holes.find(at->second);
            if (hole == kept.holes.end()) fault("a kept hole's entry should name a kept hole");
            kept.forget_hole(hole);
        }
    }
    kept.holes_era = layouts_kept.holes_era;
    kept.holes_cuts_taken = cuts.size();
    return true;
}

bool kept_loop_corners(ChordLayouts* layouts, const Model& model, FaceKey face, std::vector<Dart>& walk,
                       std::vector<SupportCorner>& corners) {
    std::vector<std::optional<std::array<double, 4>>> boxes;
    return kept_loop_corners(layouts, model, face, walk, corners, boxes);
}

bool kept_loop_corners(ChordLayouts* layouts, const Model& model, FaceKey face, std::vector<Dart>& walk,
                       std::vector<SupportCorner>& corners, std::vector<std::optional<std::array<double, 4>>>& boxes,
                       std::vector<std::pair<double, std::size_t>>* by_u) {
    if (layouts == nullptr) return false;
    ChordLayouts::Kept& kept = layouts->kept();
    ChordLayouts::Kept::Layout* layout = kept.find(model, face);
    if (layout == nullptr || !refresh_kept_loop(model, face, kept, *layout)) return false;
    walk = layout->loop->walk;
    corners = layout->loop->corners;
    if (by_u != nullptr) *by_u = layout->loop->by_u;
    boxes.clear();
    boxes.reserve(walk.size());
    // pcurve_uv_box's form of each box; a piece without a finite box was laid
    // out with an unbounded one.
    for (const PcurveBox& b : layout->loop->boxes) {
        if (std::isfinite(b.min.x) && std::isfinite(b.min.y) && std::isfinite(b.max.x) && std::isfinite(b.max.y)) {
            boxes.push_back(std::array<double, 4>{b.min.x, b.max.x, b.min.y, b.max.y});
        } else {
            boxes.push_back(std::nullopt);
        }
    }
    return true;
}

std::optional<FaceKey> kept_loop_face(ChordLayouts* layouts, const Model& model, Dart dart) {
    if (layouts == nullptr) return std::nullopt;
    ChordLayouts::Kept& kept = layouts->kept();
    for (FaceKey face : kept.recent_faces) {
        if (face.is_null()) continue;
        // The loop is read as it was kept, without the cuts since: a cut
        // keeps every dart of the walk in the face's cell, leaving the vertex
        // it left, and only adds darts, which are then not found here. So no
        // loop is brought up to date for a question that may not concern it.
        const ChordLayouts::Kept::Layout* layout = kept.find(model, face);
        if (layout == nullptr || !layout->loop || layout->era != kept.era) continue;
        const KeptLoop& loop = *layout->loop;
        const std::vector<LoopDefinition>* definitions = model.faces().get(face)->boundary.loops();
        if (definitions == nullptr || definitions->size() != 1 || loop.walk.empty() ||
            loop.walk.front() != definitions->front().seed) {
            continue;
        }
        if (!place_in_walk(model, loop, dart) && !place_in_walk(model, loop, model.topology().alpha(Dim::Zero, dart))) {
            continue;
        }
        // The dart lies in the 2-cell of the walk, the face's: the face the
        // index gives that cell answers.
        const std::optional<Dart> cell = model.dart_index().face_cell(face);
        if (!cell) return std::nullopt;
        return model.face_key_of_cell(*cell);
    }
    return std::nullopt;
}

void note_cut_face(ChordLayouts* layouts, FaceKey face) {
    if (layouts == nullptr || face.is_null()) return;
    std::array<FaceKey, 4>& recent = layouts->kept().recent_faces;
    auto at = std::find(recent.begin(), recent.end(), face);
    if (at == recent.end()) at = recent.end() - 1;
    std::move_backward(recent.begin(), at, at + 1);
    recent.front() = face;
}

std::optional<Edge> kept_loop_use(ChordLayouts* layouts, const Model& model, FaceKey face, EdgeKey edge) {
    return kept_loop_use(layouts, model, face, edge, nullptr);
}

std::optional<Edge> kept_loop_use(ChordLayouts* layouts, const Model& model, FaceKey face, EdgeKey edge,
                                  std::optional<Dart>* chain_key) {
    if (chain_key != nullptr) chain_key->reset();
    if (layouts == nullptr) return std::nullopt;
    const EdgeAttr* record = model.edges().get(edge);
    if (record == nullptr) return std::nullopt;
    ChordLayouts::Kept& kept = layouts->kept();
    ChordLayouts::Kept::Layout* layout = kept.find(model, face);
    if (layout == nullptr || !refresh_kept_loop(model, face, kept, *layout)) return std::nullopt;
    const GMap& map = model.topology();
    const std::vector<Dart> orbit = map.cell_darts(record->dart, Dim::One);
    const std::vector<Dart>& walk = layout->loop->walk;
    std::optional<Dart> use;
    for (Dart d : orbit) {
        if (!place_in_walk(model, *layout->loop, d)) continue;
        if (use) return std::nullopt;
        use = d;
    }
    if (!use || orbit.size() != 2 ||
        !std::all_of(orbit.begin(), orbit.end(), [&](Dart d) { return d == *use || d == map.alpha(Dim::Zero, *use); })) {
        return std::nullopt;
    }
    if (chain_key != nullptr) {
        KeptLoop& loop = *layout->loop;
        if (!loop.chain_key) loop.chain_key = smallest_chain_dart(map, walk);
        *chain_key = loop.chain_key;
    }
    return Edge::from_dart(model, edge, *use);
}

namespace {

// The layout the cut face's polygon gave the run of `length` pieces from
// place `from` of its one loop, round the end, for the part that keeps the
// run. `offsets` tells where each piece's stretch of the polyline starts.
RunLayout run_layout_of(const DomainPolygon& polygon, std::span<const std::size_t> offsets,
                        std::span<const PieceEnds> ends, std::size_t from, std::size_t length) {
    const std::vector<Point2>& polyline = polygon.polylines.front();
    const DomainLoop& pieces = polygon.domain.loops.front();
    const std::size_t n = ends.size();
    RunLayout run;
    run.used = polygon.tolerance;
    // The first piece's points without its lead-in, then the later pieces'
    // stretches whole, lap by lap.
    std::size_t begin = offsets[from] + std::as_const(pieces)[from].lead_in.size();
    for (std::size_t at = from, left = length; left > 0; at = 0) {
        const std::size_t last = std::min(n, at + left);
        run.polyline.insert(run.polyline.end(), polyline.begin() + static_cast<std::ptrdiff_t>(begin),
                            polyline.begin() + static_cast<std::ptrdiff_t>(offsets[last]));
        left -= last - at;
        begin = offsets[0];
    }
    // The run's box is the face's when the run reaches each side of it: so
    // it does where the rest of the walk keeps clear of the side. The box of
    // the rest is read, which costs the rest alone, and only when it is the
    // shorter stretch.
    const Point2 lo = polygon.domain.min, hi = polygon.domain.max;
    const auto usable = [](double x) { return std::isfinite(x) && x != 0.0; };
    if (length < n && n - length <= length && usable(lo.x) && usable(lo.y) && usable(hi.x) && usable(hi.y)) {
        constexpr double inf = std::numeric_limits<double>::infinity();
        Point2 rest_lo{inf, inf}, rest_hi{-inf, -inf};
        const auto take = [&](Point2 p) {
            if (p.x < rest_lo.x) rest_lo.x = p.x;
            if (p.y < rest_lo.y) rest_lo.y = p.y;
            if (p.x > rest_hi.x) rest_hi.x = p.x;
            if (p.y > rest_hi.y) rest_hi.y = p.y;
        };
        for (std::size_t i = 0, at = (from + length) % n; i < n - length; ++i, at = at + 1 == n ? 0 : at + 1) {
            take(ends[at].lo);
            take(ends[at].hi);
        }
        // A side the rest reaches is the run's too when the run's first or
        // last piece reaches it as well (the value is no zero, so equal is
        // the same number).
        const PieceEnds& first = ends[from];
        const PieceEnds& last = ends[(from + length - 1) % n];
        const auto run_reaches = [&](auto at) { return at(first) || at(last); };
        const bool low_x = rest_lo.x > lo.x || run_reaches([&](const PieceEnds& e) { return e.lo.x == lo.x; });
        const bool low_y = rest_lo.y > lo.y || run_reaches([&](const PieceEnds& e) { return e.lo.y == lo.y; });
        const bool high_x = rest_hi.x < hi.x || run_reaches([&](const PieceEnds& e) { return e.hi.x == hi.x; });
        const bool high_y = rest_hi.y < hi.y || run_reaches([&](const PieceEnds& e) { return e.hi.y == hi.y; });
        if (low_x && low_y && high_x && high_y) run.box.emplace(lo, hi);
    }
    return run;
}

}  // namespace

ChordLayouts::ChordLayouts() : kept_(std::make_unique<Kept>()) {}
ChordLayouts::~ChordLayouts() = default;
ChordLayouts::ChordLayouts(ChordLayouts&&) noexcept = default;
ChordLayouts& ChordLayouts::operator=(ChordLayouts&&) noexcept = default;

ImprintResult<std::vector<PlacedSection>> place_chord_imprint(Model& model, std::vector<FaceKey> work,
                                                              std::span<const Imprint> imprints,
                                                              std::span<const ImprintEnds> ends,
                                                              ChordLayouts* layouts) {
    return place_chord_imprint(model, std::move(work), imprints, ends, layouts, nullptr);
}

ImprintResult<std::vector<PlacedSection>> place_chord_imprint(Model& model, std::vector<FaceKey> work,
                                                              std::span<const Imprint> imprints,
                                                              std::span<const ImprintEnds> ends, ChordLayouts* layouts,
                                                              KnownLoop* known) {
    std::vector<PlacedSection> output;
    // The known loop is the first face's as the first pass finds it.
    if (work.empty()) known = nullptr;
    const FaceKey known_face = known != nullptr ? work.front() : FaceKey::null();
    LaidPieces own_pieces;
    LaidPieces* kept_pieces = &own_pieces;
    if (layouts != nullptr && !work.empty()) {
        if (ChordLayouts::Kept::Layout* layout = layouts->kept().of(model, work.front())) kept_pieces = &layout->pieces;
    }
    LaidPieces& laid_pieces = *kept_pieces;
    // A face that found no chord and has not been cut since finds none again.
    absl::flat_hash_set<FaceKey> without_chord;
    EndCandidates candidates(imprints, ends);
    // The outer loops of the faces the cuts made, as the cuts left them.
    absl::flat_hash_map<FaceKey, KeptLoop> kept_loops;
    // The first face's loop kept from an earlier call, brought up to date,
    // serves its first layout as a cut's loop would.
    if (layouts != nullptr && !work.empty()) {
        ChordLayouts::Kept& kept = layouts->kept();
        if (ChordLayouts::Kept::Layout* layout = kept.find(model, work.front())) {
            if (refresh_kept_loop(model, work.front(), kept, *layout) && lay_kept_loop(model, work.front(), *layout)) {
                kept_loops[work.front()] = std::move(*layout->loop);
            }
            layout->loop.reset();
        }
    }
    // The whole loops of the faces left without a chord, kept for the next
    // call once this one is done (entering a face's layout may move the
    // others, whose pieces this call reads).
    std::vector<std::pair<FaceKey, KeptLoop>> finished;
    const auto keep_finished = [&] {
        if (layouts == nullptr || !layouts->kept().whole_loops) return;
        ChordLayouts::Kept& kept = layouts->kept();
        for (auto& [face, loop] : finished) {
            if (ChordLayouts::Kept::Layout* layout = kept.of(model, face)) {
                layout->loop = std::move(loop);
                layout->cuts_taken = kept.cuts.size();
                layout->era = kept.era;
            }
        }
    };
    ChordCutWalks::ProfilesApart profiles_apart;
    for (;;) {
        std::vector<FaceKey> next;
        next.reserve(work.size() + 2);
        bool cut = false;
        for (FaceKey face : work) {
            const FaceAttr* live = model.faces().get(face);
            if (live == nullptr) return std::unexpected(ImprintError::MissingFace{face});
            // Such a face is never cut again, and no cut removes a face: it
            // leaves the work, so that a pass costs the faces still open.
            if (without_chord.contains(face)) continue;
            // The pcurves are copied only when a step reads them from the
            // record; a cut of a face laid out from its kept loop takes them.
            FaceAttr record{live->surface, live->boundary, {}, live->data};
            bool pcurves_copied = false;
            const auto copy_pcurves = [&] {
                if (pcurves_copied) return;
                record.pcurves = model.faces().get(face)->pcurves;
                pcurves_copied = true;
            };
            std::optional<KeptLoop> kept;
            if (const auto it = kept_loops.find(face); it != kept_loops.end()) {
                kept = std::move(it->second);
                kept_loops.erase(it);
            }
            std::vector<Dart> walked;
            std::optional<WalkVertices> walk_vertices;
            std::vector<PieceEnds> piece_ends;
            std::vector<PcurveBox> piece_boxes;
            std::vector<std::uint64_t> piece_stamps;
            // Whether the layout found each pcurve of the walk under its own dart.
            bool own_slots = false;
            // Where each piece's stretch of the polyline starts, when the layout told it.
            std::vector<std::size_t> piece_offsets;
            const Dart kept_front = kept && !kept->walk.empty() ? kept->walk.front() : Dart();
            KnownLoop* known_here = known != nullptr && face == known_face && !kept ? known : nullptr;
            auto polygon = chord_face_polygon(model, face, walked, walk_vertices, laid_pieces, kept ? &*kept : nullptr,
                                              piece_ends, piece_boxes, piece_stamps, known_here, own_slots,
                                              piece_offsets);
            // The known corners serve when the layout walked the known loop.
            const bool known_corners_serve = known_here != nullptr && !walked.empty() && walked == known_here->walk &&
                                             known_here->corners.size() == walked.size();
            if (!polygon) return std::unexpected(ImprintError::FaceDomain{face, polygon.error()});
            // Whatever path leaves the face, the pieces laid from its walk go back.
            struct HandBack {
                DomainPolygon* polygon;
                LaidPieces& laid;
                const std::vector<std::uint64_t>& stamps;
                ~HandBack() {
                    if (polygon != nullptr) hand_back_pieces(*polygon, laid, stamps);
                }
            } hand_back{walked.empty() ? nullptr : &*polygon, laid_pieces, piece_stamps};
            // The kept loop served the layout when the face was laid out from
            // its walk; its corners serve then too.
            const bool from_kept = kept && !walked.empty() && walked.front() == kept_front;
            std::vector<LoopDefinition> loops;
            if (const auto* l = record.boundary.loops()) {
                for (const LoopDefinition& d : *l) {
                    if (d.role != LoopDefinition::Role::Inner) loops.push_back(d);
                }
            }
            bool face_cut = false;
            // The walked loop's corners and their orders when it found no
            // chord, for the loop kept whole.
            std::optional<KeptLoop> whole;
            for (const LoopDefinition& loop : loops) {
                const bool walked_loop = !walked.empty() && loop.seed == walked.front();
                const bool kept_corners_serve = from_kept && walked_loop;
                ImprintResult<std::vector<SupportCorner>> corners;
                if (walked_loop && known_corners_serve) {
                    corners = std::move(known_here->corners);
#ifndef NDEBUG
                    const auto fresh = walked_loop_corners(model, face, walked);
                    if (!fresh || *fresh != *corners) fault("a known loop's corners should be those its walk leaves");
#endif
                } else {
                    corners = walked_loop ? loop_corners_kept(model, face, walked, *walk_vertices, laid_pieces,
                                                              kept_corners_serve ? std::move(kept->corners)
                                                                                 : std::vector<SupportCorner>{})
                                          : seed_loop_corners(model, face, loop.seed);
                }
                if (!corners) return std::unexpected(corners.error());
                const bool outer = loop.role == LoopDefinition::Role::Outer;
                std::optional<double> face_area;
                LoopCornerList corner_list;
                if (kept_corners_serve) {
                    // The kept corners' orders, with the section's corners entered.
                    corner_list.corners = *corners;
                    corner_list.by_vertex = std::move(kept->by_vertex);
                    corner_list.by_u = std::move(kept->by_u);
                    for (std::size_t k = kept->kept; k < corners->size(); ++k) corner_list.add(k, true);
                } else {
                    corner_list = LoopCornerList(*corners);
                }
                // A kept loop's marks are its kept corners'; the section's
                // corners are entered.
                EndMarks marks;
                if (kept_corners_serve && kept->marks.counts.size() == candidates.end_count()) {
                    marks = std::move(kept->marks);
                    for (std::size_t k = kept->kept; k < corners->size(); ++k) candidates.count((*corners)[k], marks, 1);
                } else {
                    marks = candidates.count_all(corner_list);
                }
#ifndef NDEBUG
                if (marks.counts != candidates.count_all(corner_list).counts) {
                    fault("a kept loop's end marks should be those of its corners");
                }
#endif
                std::optional<ChordChain> chain;
                for (bool branching : {false, true}) {
                    // The marked ends in order of imprint, its start first.
                    for (auto id = EndCandidates::next(marks, 0); id && !chain; id = EndCandidates::next(marks, *id + 1)) {
                        const std::size_t i = *id / 2;
                        const bool finish = *id % 2 == 1;
                        const VertexKey key = end_key(ends, i, finish);
                        const auto g = corner_of_point(corner_list, candidates.point(i, finish), key);
                        if (!g) continue;
                        ChordSearch search{outer, &face_area, {}, imprints, ends, &corner_list, &*polygon, {}, *g,
                                           branching, {}, false, 0,
                                           walked_loop ? std::span<const PcurveBox>(piece_boxes)
                                                       : std::span<const PcurveBox>()};
                        search.around_period = loop.role == LoopDefinition::Role::Wrapping ||
                                               loop.role == LoopDefinition::Role::Capping;
                        chain = find_chord_chain(search, i, finish);
                        if (chain) break;
                    }
                    if (chain) break;
                }
                if (!chain) {
                    const std::size_t n = walked.size();
                    if (layouts != nullptr && layouts->kept().whole_loops && walked_loop && loops.size() == 1 &&
                        (kept_corners_serve || own_slots) &&
                        polygon->domain.loops.size() == 1 && polygon->domain.loops.front().size() == n &&
                        piece_ends.size() == n && piece_boxes.size() == n && piece_stamps.size() == n &&
                        corners->size() == n) {
                        whole.emplace();
                        whole->corners = std::move(*corners);
                        whole->by_vertex = std::move(corner_list.by_vertex);
                        whole->by_u = std::move(corner_list.by_u);
                    }
                    continue;
                }
                ChordCutWalks cut_walks;
                if (walked_loop) cut_walks.before = walked;
                // A face laid out afresh from its walk may store its pcurves
                // as a followed cut leaves them, each under its own dart of the
                // walk and no others: its cut then takes them too, instead of
                // copying the record's map and every region's pcurves.
                // The layout of the walk read where each pcurve is stored (a
                // dart whose own slot is empty was looked up further), and the
                // face has not changed since.
                const auto under_walk = [&] {
                    const FaceAttr& now = *model.faces().get(face);
                    if (!own_slots) return pcurves_under_walk(now, walked);
                    const bool under = now.pcurves.size() == walked.size();
#ifndef NDEBUG
                    if (under != pcurves_under_walk(now, walked)) fault("the layout's look-ups should tell where the pcurves are");
#endif
                    return under;
                };
                cut_walks.pcurves_by_walk = kept_corners_serve || (walked_loop && under_walk());
                cut_walks.take_pcurves = cut_walks.pcurves_by_walk && !pcurves_copied;
                cut_walks.profiles_apart = &profiles_apart;
                if (!cut_walks.take_pcurves) copy_pcurves();
                auto placed = split_face_by_chord(model, face, std::move(record), loop, *chain, cut_walks);
                if (!placed) return std::unexpected(placed.error());
                if (layouts != nullptr) {
                    // Loops kept for the parts from before the cut no longer stand.
                    for (FaceKey part : {placed->face, placed->new_face}) {
                        if (ChordLayouts::Kept::Layout* layout = layouts->kept().find(model, part)) layout->loop.reset();
                    }
                }
                if (walked_loop && !cut_walks.one.empty()) {
                    // Each part keeps the pieces, ends and corners of its run
                    // of the walk, and the corner orders filtered to the run.
                    DomainLoop& pieces = polygon->domain.loops.front();
                    const std::size_t n = walked.size();
                    auto part = [&](std::vector<Dart> walk, ChordCutWalks::Run run) {
                        KeptLoop k;
                        k.walk = std::move(walk);
                        k.kept = run.length;
                        std::vector<DomainPiece> run_pieces;
                        // With room for the pieces the part's next layouts add.
                        const std::size_t room = room_for(k.walk.size());
                        run_pieces.reserve(room);
                        k.ends.reserve(room);
                        k.boxes.reserve(room);
                        k.corners.reserve(room);
                        k.by_vertex.reserve(room);
                        k.by_u.reserve(room);
                        k.stamps.reserve(room);
                        // The run is a stretch of the walk from its dart
                        // `from` on, round the end: each lap is taken whole.
                        DomainPiece* laid = pieces.data();
                        const auto take = [&](std::size_t first, std::size_t last) {
                            for (std::size_t at = first; at < last; ++at) run_pieces.emplace_back(std::move(laid[at]));
                            // The pieces go with their stamps; the layout's
                            // own places hold none now.
                            if (piece_stamps.size() == n) {
                                k.stamps.insert(k.stamps.end(), piece_stamps.begin() + first, piece_stamps.begin() + last);
                                std::fill(piece_stamps.begin() + first, piece_stamps.begin() + last, 0);
                            } else {
                                k.stamps.insert(k.stamps.end(), last - first, 0);
                            }
                            k.ends.insert(k.ends.end(), piece_ends.begin() + first, piece_ends.begin() + last);
                            k.boxes.insert(k.boxes.end(), piece_boxes.begin() + first, piece_boxes.begin() + last);
                            k.corners.insert(k.corners.end(), corners->begin() + first, corners->begin() + last);
                        };
                        for (std::size_t at = run.from % n, left = run.length; left > 0; at = 0) {
                            const std::size_t last = std::min(n, at + left);
                            take(at, last);
                            left -= last - at;
                        }
                        k.pieces = DomainLoop(std::move(run_pieces));
                        return k;
                    };
                    if (pieces.size() == n && piece_ends.size() == n && piece_boxes.size() == n &&
                        corners->size() == n) {
                        // The runs' layouts are read before either part takes its pieces.
                        const auto run_layout = [&](ChordCutWalks::Run run) -> std::optional<RunLayout> {
                            if (run.length == 0 || run.length > n || piece_offsets.size() != n + 1 ||
                                polygon->polylines.size() != 1) {
                                return std::nullopt;
                            }
                            return run_layout_of(*polygon, piece_offsets, piece_ends, run.from % n, run.length);
                        };
                        std::optional<RunLayout> one_layout = run_layout(cut_walks.one_run);
                        std::optional<RunLayout> two_layout = run_layout(cut_walks.two_run);
                        KeptLoop one = part(std::move(cut_walks.one), cut_walks.one_run);
                        KeptLoop two = part(std::move(cut_walks.two), cut_walks.two_run);
                        one.run_layout = std::move(one_layout);
                        two.run_layout = std::move(two_layout);
                        // The corner orders filtered to each run, in one pass: a
                        // corner's place in a run is counted round the end of
                        // the walk (every index lies below n).
                        const auto place = [n](std::size_t i, ChordCutWalks::Run run) {
                            return i >= run.from ? i - run.from : i + n - run.from;
                        };
                        const auto share = [&](const auto& order, auto& into_one, auto& into_two) {
                            for (const auto& [value, i] : order) {
                                if (const std::size_t r = place(i, cut_walks.one_run); r < cut_walks.one_run.length) {
                                    into_one.emplace_back(value, r);
                                } else if (const std::size_t q = place(i, cut_walks.two_run); q < cut_walks.two_run.length) {
                                    into_two.emplace_back(value, q);
                                }
                            }
                        };
                        share(corner_list.by_vertex, one.by_vertex, two.by_vertex);
                        share(corner_list.by_u, one.by_u, two.by_u);
                        // The larger part takes the face's marks less the
                        // smaller part's corners', which are counted afresh:
                        // a long loop cut again and again costs its cuts.
                        const bool one_larger = cut_walks.one_run.length >= cut_walks.two_run.length;
                        KeptLoop& larger = one_larger ? one : two;
                        KeptLoop& smaller = one_larger ? two : one;
                        smaller.marks = candidates.blank();
                        larger.marks = std::move(marks);
                        for (const SupportCorner& c : smaller.corners) {
                            candidates.count(c, smaller.marks, 1);
                            candidates.count(c, larger.marks, -1);
                        }
                        kept_loops[placed->face] = std::move(one);
                        kept_loops[placed->new_face] = std::move(two);
                    }
                }
                next.push_back(placed->face);
                next.push_back(placed->new_face);
                output.push_back(std::move(*placed));
                cut = true;
                face_cut = true;
                if (output.size() > imprints.size()) return std::unexpected(ImprintError::ChordSplitLimit{face});
                break;
            }
            if (!face_cut) {
                // The joins and the hole splits read the pcurves only of a
                // face with a hole or of a band; any other face they pass by.
                const std::vector<LoopDefinition>* defined = record.boundary.loops();
                const bool holed =
                    defined != nullptr && std::any_of(defined->begin(), defined->end(), [](const LoopDefinition& d) {
                        return d.role == LoopDefinition::Role::Inner;
                    });
                const bool band = defined != nullptr && defined->size() == 2 &&
                                  (*defined)[0].role == LoopDefinition::Role::Wrapping &&
                                  (*defined)[1].role == LoopDefinition::Role::Wrapping;
                if (holed || band) copy_pcurves();
                auto joined = join_loops_of_face(model, face, record, *polygon, imprints, ends);
                if (!joined) return std::unexpected(joined.error());
                if (*joined) {
                    forget_kept_loops(layouts);
                    finished.clear();
                    output.push_back(std::move(**joined));
                    next.push_back(face);
                    cut = true;
                    if (output.size() > imprints.size()) return std::unexpected(ImprintError::ChordSplitLimit{face});
                    continue;
                }
                auto split = split_hole_of_face(model, face, record, *polygon, imprints, ends);
                if (!split) return std::unexpected(split.error());
                if (*split) {
                    forget_kept_loops(layouts);
                    finished.clear();
                    next.push_back(face);
                    next.push_back((*split)->new_face);
                    output.push_back(std::move(**split));
                    cut = true;
                    if (output.size() > imprints.size()) return std::unexpected(ImprintError::ChordSplitLimit{face});
                    continue;
                }
                without_chord.insert(face);
                if (whole) {
                    // The layout's pieces go with the loop instead of back to
                    // their entries.
                    whole->walk = walked;
                    whole->kept = walked.size();
                    whole->pieces = std::move(polygon->domain.loops.front());
                    whole->ends = std::move(piece_ends);
                    whole->boxes = std::move(piece_boxes);
                    whole->stamps = piece_stamps;
                    hand_back.polygon = nullptr;
                    finished.emplace_back(face, std::move(*whole));
                }
            }
        }
        if (!cut) {
            keep_finished();
            return output;
        }
        work = std::move(next);
        known = nullptr;
    }
}

}  // namespace tolm
