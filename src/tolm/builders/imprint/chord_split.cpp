#include <algorithm>
#include <array>
#include <cmath>

#include <absl/container/flat_hash_set.h>

#include "tolm/base/fault.h"
#include "tolm/builders/imprint/chord_cut.h"
#include "tolm/builders/imprint/imprints.h"
#include "tolm/builders/imprint/kept_index.h"
#include "tolm/builders/imprint/support.h"
#include "tolm/model/boundary.h"
#include "tolm/model/dart_index.h"
#include "tolm/model/model.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/loop.h"

namespace tolm {

namespace {

template <typename E>
void must(EditResult<E> result, const char* message) {
    if (!result) fault(std::string(message) + ": " + result.error().diagnostic_text());
}

// The darts at which the walk of the loop through `start` enters each edge.
std::vector<Dart> loop_entry_darts(const Model& model, Dart start) {
    // A closed loop's are its walk's entries.
    if (std::vector<Dart> entries = walked_loop_from(model, start); !entries.empty()) return entries;
    BoundaryWalk walk(model, start);
    std::vector<Dart> darts;
    std::size_t i = 0;
    while (auto d = walk.next()) {
        if (i++ % 2 == 0) darts.push_back(*d);
    }
    return darts;
}

const TrimmedCurve2* pcurve_near(const GMap& map, const PcurveMap& pcurves, Dart d) {
    for (Dart x : {d, map.alpha(Dim::Zero, d), map.alpha(Dim::Two, d)}) {
        const auto it = pcurves.find(x);
        if (it != pcurves.end()) return &it->second;
    }
    return nullptr;
}

// One more profile found on a chain, settled with the one found before as the
// dart index settles two records on one chain.
void settle_profile(const Model& model, std::optional<ProfileKey>& found, ProfileKey key) {
    if (!found) {
        found = key;
    } else if (*found != key) {
        found = *DartIndex::preferred_key(model, EntityKey(*found), EntityKey(key)).get_if<ProfileKey>();
    }
}

// The profile settled on among the live profiles whose dart the set holds.
std::optional<ProfileKey> profile_among(const Model& model, const DartSet& on_chain) {
    const GMap& map = model.topology();
    std::optional<ProfileKey> found;
    for (const auto& [key, profile] : model.profiles()) {
        if (map.contains(profile.dart) && on_chain.contains(profile.dart)) settle_profile(model, found, key);
    }
    return found;
}

// The profile registered on the chain through the dart, as the model's lookup
// gives it. While no dart index is built (each edit of a cut drops it), the
// chain alone is walked and the profile store scanned for records on it,
// settled as the index settles two records on one chain, rather than the index
// being built again over every chain of the model.
std::optional<ProfileKey> profile_on_chain(const Model& model, Dart dart) {
    if (model.dart_index_is_built()) return model.profile_key_at_dart(dart);
    const GMap& map = model.topology();
    const std::vector<Dart> chain = loop_chain_darts(model, dart);
    if (chain.empty()) fault("profile component cannot be empty");
    DartSet on_chain(map.dart_count());
    for (Dart d : chain) on_chain.insert(d);
    return profile_among(model, on_chain);
}

// profile_on_chain of the walk's first dart, for a closed loop whose walk from
// that dart is known. With the index built, a chain the index does not name
// is keyed by its smallest dart, which the walk's entries and their far darts
// give without the walks the model's lookup makes.
std::optional<ProfileKey> profile_on_known_walk(const Model& model, std::span<const Dart> walk) {
    if (walk.empty() || !model.dart_index_is_built()) return profile_on_chain(model, walk.front());
    const DartIndex& index = model.dart_index();
    const Dart seed = walk.front();
    std::optional<Dart> key = index.profile_component_key(seed);
    if (!key) key = index.chain_component_key(seed);
    if (!key) {
        const GMap& map = model.topology();
        Dart smallest = seed;
        for (Dart d : walk) smallest = std::min({smallest, d, map.alpha(Dim::Zero, d)});
        key = smallest;
    }
    const std::optional<ProfileKey> found = index.profile(*key);
#ifndef NDEBUG
    if (found != profile_on_chain(model, seed)) fault("a known walk's profile should be the one its chain holds");
#endif
    return found;
}

// profile_on_chain without the walk, for a closed loop whose walk from the
// dart is known: its chain is each entry with its far dart.
std::optional<ProfileKey> profile_on_walk(const Model& model, std::span<const Dart> walk) {
    if (model.dart_index_is_built()) return model.profile_key_at_dart(walk.front());
    const GMap& map = model.topology();
    DartSet on_chain(map.dart_count());
    for (Dart d : chain_of_walk(map, walk)) on_chain.insert(d);
    return profile_among(model, on_chain);
}

// After a cut leaves two loops where one was, the loop that holds the source
// profile keeps it and the other is given a new one, drawn from it.
void give_profile_to_the_other_loop(Model& model, ProfileKey source, std::span<const Dart> first_walk,
                                    Dart first_start, std::span<const Dart> second_walk, Dart second_start) {
    const std::optional<ProfileKey> on_first = profile_on_walk(model, first_walk);
    const std::optional<ProfileKey> on_second = profile_on_walk(model, second_walk);
    const Lineage lineage = Lineage::From{EntityKey(source)};
    if (on_first == source && !on_second) {
        model.add_profile(second_start, lineage);
    } else if (!on_first && on_second == source) {
        model.add_profile(first_start, lineage);
    } else {
        fault("a chord split must retain one source profile and create one split profile");
    }
}

// Whether every profile record lies on a chain of its own in the held index:
// then the chain a cut divides holds the source profile alone. A cut keeps
// that true (it registers one profile on the loop that has none, a join drops
// the hole's), so it is found once for a run of cuts.
// The chains are gathered and sorted, not entered one by one in a set: the
// store is read once per run of cuts but grows with every cut.
bool profiles_each_on_own_chain(const Model& model, const DartIndex& held) {
    std::vector<Dart> chains;
    chains.reserve(model.profiles().size());
    const GMap& map = model.topology();
    for (const auto& [key, profile] : model.profiles()) {
        if (!map.contains(profile.dart)) return false;
        const auto chain = held.profile_component_key(profile.dart);
        if (!chain) return false;
        chains.push_back(*chain);
    }
    std::sort(chains.begin(), chains.end());
    return std::adjacent_find(chains.begin(), chains.end()) == chains.end();
}

// profile_on_walk of both loops a cut made of one chain, from the index held
// from before the cut: a profile lies on either loop when it lay on the old
// chain (the source profile's), and on the one whose darts hold its dart.
// Only the smaller loop's darts are gathered; when every profile lies on a
// chain of its own (`apart`, found on first use), the source profile is the
// old chain's only one and the profile store is not read either. False when
// no index is held or the model has one built (profile_on_walk reads that).
bool profiles_on_walks(const Model& model, const KeptDartIndex& kept, ProfileKey source, std::span<const Dart> first,
                       std::span<const Dart> second, ChordCutWalks::ProfilesApart* known,
                       std::optional<ProfileKey>& on_first, std::optional<ProfileKey>& on_second) {
    const DartIndex* held = kept.held();
    if (held == nullptr || model.dart_index_is_built()) return false;
    const ProfileAttr* source_record = model.profiles().get(source);
    if (source_record == nullptr) return false;
    const auto old_chain = held->profile_component_key(source_record->dart);
    if (!old_chain) return false;
    const GMap& map = model.topology();
    const bool first_smaller = first.size() <= second.size();
    const std::span<const Dart> smaller = first_smaller ? first : second;
    std::optional<ProfileKey>& smaller_found = first_smaller ? on_first : on_second;
    std::optional<ProfileKey>& larger_found = first_smaller ? on_second : on_first;
    smaller_found.reset();
    larger_found.reset();
    // The first cut of a run reads the store for the old chain's records
    // (the same answer as the apart test gives); a later one finds whether
    // every profile is apart, once, and then reads no store.
    std::optional<bool>* apart = known != nullptr && known->asked++ > 0 ? &known->apart : nullptr;
    if (apart != nullptr && !apart->has_value()) *apart = profiles_each_on_own_chain(model, *held);
    if (apart != nullptr && **apart) {
        bool on_smaller = false;
        for (Dart d : smaller) {
            if (d == source_record->dart || map.alpha(Dim::Zero, d) == source_record->dart) {
                on_smaller = true;
                break;
            }
        }
        (on_smaller ? smaller_found : larger_found) = source;
    } else {
        absl::flat_hash_set<Dart> on_smaller;
        on_smaller.reserve(2 * smaller.size());
        for (Dart d : chain_of_walk(map, smaller)) on_smaller.insert(d);
        // A record whose dart the index places on another chain is passed
        // over at one array read, without the look-up by record.
        for (const auto& [key, profile] : model.profiles()) {
            if (!map.contains(profile.dart)) continue;
            const auto chain = held->chain_component_key(profile.dart);
#ifndef NDEBUG
            if (chain && chain != old_chain && held->profile_component_key(profile.dart) == old_chain) {
                fault("a profile record's chain should be the one its dart lies on");
            }
#endif
            if (chain && chain != old_chain) continue;
            if (held->profile_component_key(profile.dart) != old_chain) continue;
            settle_profile(model, on_smaller.contains(profile.dart) ? smaller_found : larger_found, key);
        }
    }
#ifndef NDEBUG
    if (on_first != profile_on_walk(model, first) || on_second != profile_on_walk(model, second)) {
        fault("the profiles on a cut's loops should be those their walks hold");
    }
#endif
    return true;
}

ImprintResult<void> require_profile(const Model& model, FaceKey face, Dart seed) {
    if (!profile_on_chain(model, seed)) return std::unexpected(ImprintError::MissingProfile{face, seed});
    return {};
}

double axis_value(Point2 p, ParameterAxis axis) { return axis == ParameterAxis::U ? p.x : p.y; }

// A point inside a closed polygon, or within 1e-9 of one of its edges.
bool inside_or_on(std::span<const Point2> polygon, Point2 p) {
    const std::size_t n = polygon.size();
    if (n == 0) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const Point2 a = polygon[i], b = polygon[(i + 1) % n];
        const Vector2 ab = b - a;
        const double len2 = ab.x * ab.x + ab.y * ab.y;
        double t = len2 <= 2.220446049250313e-16 ? 0.0 : ((p - a).x * ab.x + (p - a).y * ab.y) / len2;
        t = std::clamp(t, 0.0, 1.0);
        if (Point2{a.x + t * ab.x, a.y + t * ab.y}.distance_to(p) <= 1e-9) return true;
    }
    bool inside = false;
    for (std::size_t i = 0; i < n; ++i) {
        const Point2 a = polygon[i], b = polygon[(i + 1) % n];
        if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) inside = !inside;
    }
    return inside;
}

bool all_inside(std::span<const Point2> points, std::span<const Point2> polygon) {
    return std::all_of(points.begin(), points.end(), [&](Point2 p) { return inside_or_on(polygon, p); });
}

// A loop's samples on a surface periodic in u or v (a period of 0 for none)
// each moved by whole periods to within half a period of the one before: the
// pieces of a face cut across turns keep pcurves on different turns, and
// their samples taken as they are jump a period between pieces.
void samples_on_one_turn(std::vector<Point2>& points, Point2 periods) {
    const auto follow = [](double x, double before, double period) {
        if (!(period > 0.0) || !std::isfinite(period)) return x;
        const double moved = x + period * std::round((before - x) / period);
        return std::isfinite(moved) ? moved : x;
    };
    for (std::size_t k = 1; k < points.size(); ++k)
        points[k] = {follow(points[k].x, points[k - 1].x, periods.x), follow(points[k].y, points[k - 1].y, periods.y)};
}

// all_inside for a hole on such a surface, the hole moved by whole periods:
// a hole laid on another turn than the loop around it lies inside it there.
// Only the copies whose first sample falls within the polygon's box are
// tried, one per direction save where the box spans more than a period.
// The move that puts the hole inside, or nothing.
std::optional<Vector2> all_inside_some_turn(std::span<const Point2> points, std::span<const Point2> polygon,
                                            Point2 periods) {
    if (all_inside(points, polygon)) return Vector2{0.0, 0.0};
    if (points.empty() || polygon.empty() || !(periods.x > 0.0 || periods.y > 0.0)) return std::nullopt;
    Point2 lo = polygon.front(), hi = lo;
    for (const Point2& p : polygon) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    }
    // The whole-period moves along one axis that bring x within [lo, hi].
    const auto moves = [](double x, double lo, double hi, double period) {
        std::vector<double> out;
        if (!(period > 0.0) || !std::isfinite(period)) return std::vector<double>{0.0};
        const double first = std::ceil((lo - x) / period), last = std::floor((hi - x) / period);
        if (!std::isfinite(first) || !std::isfinite(last) || last - first > 2) return out;
        for (double k = first; k <= last; ++k) out.push_back(k * period);
        return out;
    };
    const Point2 start = points.front();
    std::vector<Point2> moved(points.size());
    for (double du : moves(start.x, lo.x, hi.x, periods.x))
        for (double dv : moves(start.y, lo.y, hi.y, periods.y)) {
            if (du == 0.0 && dv == 0.0) continue;
            for (std::size_t k = 0; k < points.size(); ++k) moved[k] = {points[k].x + du, points[k].y + dv};
            if (all_inside(moved, polygon)) return Vector2{du, dv};
        }
    return std::nullopt;
}

// The closed polygon of the loop through the seed: 64 samples per pcurve,
// each stored under the walk's own dart.
ImprintResult<std::vector<Point2>> loop_uv_polygon(const Model& model, FaceKey face, Dart seed,
                                                   const PcurveMap& pcurves) {
    if (auto r = require_profile(model, face, seed); !r) return std::unexpected(r.error());
    std::vector<Point2> points;
    for (Dart d : loop_entry_darts(model, seed)) {
        const auto it = pcurves.find(d);
        if (it == pcurves.end()) return std::unexpected(ImprintError::MissingPcurve{face, d});
        const std::vector<Point2> samples = it->second.sample_points(64);
        const std::size_t keep = samples.size() >= 65 ? 64 : samples.size();
        points.insert(points.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(keep));
    }
    return points;
}

ImprintResult<void> copy_loop_pcurves(const Model& model, FaceKey face, Dart seed, const PcurveMap& source,
                                      PcurveMap& target, Vector2 by) {
    if (auto r = require_profile(model, face, seed); !r) return std::unexpected(r.error());
    for (Dart d : loop_entry_darts(model, seed)) {
        const auto it = source.find(d);
        if (it == source.end()) return std::unexpected(ImprintError::MissingPcurve{face, d});
        if (by.x == 0.0 && by.y == 0.0) {
            target.insert_or_assign(d, it->second);
            continue;
        }
        auto moved = it->second.translated(by);
        if (!moved) return std::unexpected(ImprintError::MissingPcurve{face, d});
        target.insert_or_assign(d, *std::move(moved));
    }
    return {};
}

bool profile_among_loops(const Model& model, std::optional<ProfileKey> profile, std::span<const Dart> seeds) {
    if (!profile || profile->is_null() || seeds.empty()) return false;
    for (Dart seed : seeds) {
        if (profile_on_chain(model, seed) == profile) return true;
    }
    return false;
}

void set_cell_owner(Model& model, Dim dim, Dart dart, CellOwner owner) {
    model.embedding_mut().insert(dim, dart, owner);
}

// Moves a cut's end (its darts k and k2) from the corner at `anchor` to the
// corner that `target` leaves. A vertex record may name a dart of the moved
// end, or the corner it joins: both are seeded again on darts that stay.
ImprintResult<void> move_cut_end(Model& model, Dart k, Dart k2, Dart anchor, Dart target) {
    const GMap& m = model.topology();
    const Dart target_corner = m.alpha(Dim::Zero, target);
    const auto from_vertex = model.vertex_key_of_cell(m.cell_representative(anchor, Dim::Zero));
    const auto to_vertex = model.vertex_key_of_cell(m.cell_representative(target_corner, Dim::Zero));
    if (auto r = model.splice_alpha1(k, k2, target); !r) return std::unexpected(ImprintError::Edit{r.error()});
    for (const auto& [vertex, at] : {std::pair{from_vertex, anchor}, std::pair{to_vertex, target_corner}}) {
        if (!vertex) continue;
        VertexAttr* attr = model.vertices_mut().get(*vertex);
        if (attr == nullptr) fault("vertex key should be in map");
        attr->dart = model.topology().cell_representative(at, Dim::Zero);
    }
    return {};
}

}  // namespace

std::vector<std::pair<Dart, Dim>> collect_cell_darts(const Model& model, const CellOwner& owner) {
    std::vector<std::pair<Dart, Dim>> out;
    for (Dim dim : {Dim::Zero, Dim::One, Dim::Two, Dim::Three}) {
        for (const auto& [dart, o] : model.embedding().cells_of(dim)) {
            if (o == owner) out.emplace_back(dart, dim);
        }
    }
    return out;
}

ImprintResult<std::pair<std::vector<Dart>, std::vector<Dart>>> distribute_inner_loops(
    const Model& model, FaceKey face, std::span<const Dart> inner_seeds, const PcurveMap& face_pcurves,
    const SplitRegion& one, const SplitRegion& two, std::vector<std::pair<Dart, Vector2>>* moves) {
    std::pair<std::vector<Dart>, std::vector<Dart>> out;
    if (inner_seeds.empty()) return out;
    const bool bounding_one = one.kind.tag == LoopKindTag::Outer;
    const bool bounding_two = two.kind.tag == LoopKindTag::Outer;
    auto polygon_one = loop_uv_polygon(model, face, one.start, *one.pcurves);
    if (!polygon_one) return std::unexpected(polygon_one.error());
    auto polygon_two = loop_uv_polygon(model, face, two.start, *two.pcurves);
    if (!polygon_two) return std::unexpected(polygon_two.error());
    const FaceAttr* attr = model.faces().get(face);
    const Point2 periods = attr != nullptr ? surface_periods(attr->surface) : Point2{0, 0};
    samples_on_one_turn(*polygon_one, periods);
    samples_on_one_turn(*polygon_two, periods);
    // Whether the hole lies inside the polygon on some turn; the move to that
    // turn is kept for the hole whose region it decides.
    std::optional<Vector2> move;
    const auto all_inside = [&](const std::vector<Point2>& hole, const std::vector<Point2>& polygon) {
        move = all_inside_some_turn(hole, polygon, periods);
        return move.has_value();
    };
    for (Dart seed : inner_seeds) {
        move.reset();
        auto hole = loop_uv_polygon(model, face, seed, face_pcurves);
        if (!hole) return std::unexpected(hole.error());
        samples_on_one_turn(*hole, periods);
        bool to_one;
        if (bounding_one && !bounding_two) {
            if (hole->empty()) to_one = true;
            else if (polygon_one->empty()) to_one = false;
            else to_one = all_inside(*hole, *polygon_one);
        } else if (!bounding_one && bounding_two) {
            if (hole->empty()) to_one = false;
            else if (polygon_two->empty()) to_one = true;
            else to_one = !all_inside(*hole, *polygon_two);
        } else {
            if (hole->empty()) return std::unexpected(ImprintError::AmbiguousInnerLoop{face});
            const bool in1 = !polygon_one->empty() && all_inside(*hole, *polygon_one);
            const bool in2 = !polygon_two->empty() && all_inside(*hole, *polygon_two);
            if (in1 == in2) return std::unexpected(ImprintError::AmbiguousInnerLoop{face});
            to_one = in1;
            if (in1) move = all_inside_some_turn(*hole, *polygon_one, periods);
        }
        // A hole found inside on another turn takes that turn's pcurves, so
        // that its region's loops lie on one.
        if (moves != nullptr && move && (move->x != 0.0 || move->y != 0.0))
            moves->push_back({seed, *move});
        (to_one ? out.first : out.second).push_back(seed);
    }
    return out;
}

std::vector<ChordSectionDarts> add_chord_section_darts(Model& model, FaceKey face, const Surface& surface,
                                                      const ChordChain& chain, PcurveMap& pcurves) {
    std::vector<ChordSectionDarts> sections;
    sections.reserve(chain.pieces.size());
    for (const ChordPiece& piece : chain.pieces) {
        ChordSectionDarts s{model.add_dart(), model.add_dart(), model.add_dart(), model.add_dart()};
        must(model.link(Dim::Zero, s.a, s.b), "fresh section edge");
        must(model.link(Dim::Zero, s.c, s.d), "fresh section edge");
        must(model.link(Dim::Two, s.a, s.d), "fresh section sides");
        must(model.link(Dim::Two, s.b, s.c), "fresh section sides");
        pcurves.insert_or_assign(s.a, piece.piece.pcurve);
        pcurves.insert_or_assign(s.c, piece.piece.pcurve.reversed());
        if (!sections.empty()) {
            const ChordSectionDarts& previous = sections.back();
            must(model.link(Dim::One, previous.b, s.a), "chain vertex");
            must(model.link(Dim::One, s.d, previous.c), "reverse chain vertex");
            const Point2 uv = piece.piece.pcurve.point_at_fraction(0.0);
            model.add_vertex({s.a, surface.point_at(uv.x, uv.y), std::nullopt}, Lineage::Merged{{EntityKey(face)}});
        }
        sections.push_back(s);
    }
    return sections;
}

std::vector<ImprintedEdge> add_chord_section_edges(Model& model, FaceKey face, const ChordChain& chain,
                                                   std::span<const ChordSectionDarts> sections) {
    std::vector<ImprintedEdge> imprinted;
    imprinted.reserve(chain.pieces.size());
    for (std::size_t i = 0; i < chain.pieces.size(); ++i) {
        const ChordPiece& piece = chain.pieces[i];
        const EdgeKey key = model.add_edge(
            {sections[i].a, curve_along_span(TrimmedCurve{piece.piece.curve, piece.piece.interval}), std::nullopt},
            Lineage::Merged{{EntityKey(face)}});
        imprinted.push_back({key, piece.imprint, piece.reversed ? 1.0 : 0.0, piece.reversed ? 0.0 : 1.0});
    }
    return imprinted;
}

ImprintResult<PlacedSection> split_face_by_chord(Model& model, FaceKey face, FaceAttr record,
                                                 const LoopDefinition& loop, const ChordChain& chain) {
    ChordCutWalks walks;
    return split_face_by_chord(model, face, std::move(record), loop, chain, walks);
}

ImprintResult<PlacedSection> split_face_by_chord(Model& model, FaceKey face, FaceAttr record,
                                                 const LoopDefinition& loop, const ChordChain& chain,
                                                 ChordCutWalks& walks) {
    walks.one.clear();
    walks.two.clear();
    const Dart seed = loop.seed;
    // A walk from the seed that the caller knows is the closed loop's.
    const bool walk_known = !walks.before.empty() && walks.before.front() == seed;
    const std::optional<ProfileKey> source_profile =
        walk_known ? profile_on_known_walk(model, walks.before) : profile_on_chain(model, seed);
    if (!source_profile) return std::unexpected(ImprintError::MissingProfile{face, seed});
    if (!model.faces().contains(face)) return std::unexpected(ImprintError::MissingFace{face});
    if (chain.pieces.empty()) fault("a chord chain must hold at least one piece");

    // The split loop's corners.
    std::vector<Dart> l;
    if (!walks.before.empty() && walks.before.front() == seed) {
        l.assign(walks.before.begin(), walks.before.end());
#ifndef NDEBUG
        if (l != walked_loop_from(model, seed)) fault("a kept loop walk should be the walk from its seed");
#endif
    } else {
        l = walked_loop_from(model, seed);
    }
    if (l.empty()) {
        const Face view{&model, face, false};
        const auto cycle = Loop::starting_at(view.loop_through_edge(seed), seed);
        if (!cycle) return std::unexpected(ImprintError::DartNotOnLoop{face, seed});
        l = cycle->darts;
    }
    const std::size_t n = l.size();
    if (chain.start_corner >= n || chain.end_corner >= n) fault("chord corner index must lie inside the loop");
    const bool same_corner = chain.start_corner == chain.end_corner;
    const Dart s_out = l[chain.start_corner], e_out = l[chain.end_corner];
    const Dart s_in = l[(chain.start_corner + n - 1) % n], e_in = l[(chain.end_corner + n - 1) % n];
    const GMap* map = &model.topology();
    auto edge_at = [&](Dart d, const char* message) {
        if (!model.edge_key_of_cell(map->cell_representative(d, Dim::One))) fault(message);
    };
    edge_at(s_out, "LoopCorner outgoing dart must have an edge");
    edge_at(e_out, "LoopCorner outgoing dart must have an edge");
    edge_at(s_in, "LoopCorner incoming dart must have an edge");
    edge_at(e_in, "LoopCorner incoming dart must have an edge");
    Dart x = map->alpha(Dim::Zero, s_in);
    Dart y = map->alpha(Dim::Zero, e_in);
    // Cuts hanging between a corner's incoming and outgoing edges (several
    // holes may be joined at one corner): the relinking uses the dart beyond
    // the last of them.
    const Dart anchor_s = x, anchor_e = y;
    std::vector<Dart> k_s, k_e;
    auto skip_cuts = [&](Dart& z, Dart out, std::vector<Dart>& cuts) {
        while (map->alpha(Dim::One, z) != out) {
            const Dart k = map->alpha(Dim::One, z);
            if (map->is_free(Dim::One, z) || cuts.size() > map->dart_count()) break;
            cuts.push_back(k);
            z = map->alpha(Dim::Two, k);
        }
    };
    skip_cuts(x, s_out, k_s);
    skip_cuts(y, e_out, k_e);
    // The cuts at the loop's other corners: a hole joined there may fall in
    // either region too.
    std::vector<std::pair<Dart, Dart>> other_cuts;
    for (std::size_t i = 0; i < n; ++i) {
        if (i == chain.start_corner || i == chain.end_corner) continue;
        Dart z = map->alpha(Dim::Zero, l[(i + n - 1) % n]);
        const Dart anchor = z;
        std::vector<Dart> cuts;
        skip_cuts(z, l[i], cuts);
        for (Dart k : cuts) other_cuts.emplace_back(k, anchor);
    }

    // The index is carried through the cut from here, where the lookups end.
    KeptDartIndex kept(model, face);
    // So is the labelling, which the next reader would otherwise build again
    // over the whole model for a cut that touched one face.
    KeptLabelling labelled(model, face);
    if (walks.take_pcurves) {
        // The stored map is replaced below; nothing between reads it.
        FaceAttr* stored = model.faces_mut().get(face);
        if (stored == nullptr) fault("source face must remain staged during a chord split");
        record.pcurves = std::move(stored->pcurves);
        stored->pcurves.clear();
    }

    // Section edges, one of four darts per piece.
    const std::vector<ChordSectionDarts> sections = add_chord_section_darts(model, face, record.surface, chain,
                                                                            record.pcurves);
    const ChordSectionDarts& first = sections.front();
    const ChordSectionDarts& last = sections.back();

    // Corner relinking.
    map = &model.topology();
    if (map->is_free(Dim::One, x)) fault("split start corner must be alpha1-linked");
    must(model.unlink(Dim::One, x), "split start corner must be alpha1-linked");
    if (!same_corner) {
        if (model.topology().is_free(Dim::One, y)) fault("split end corner must be alpha1-linked");
        must(model.unlink(Dim::One, y), "split end corner must be alpha1-linked");
    }
    must(model.link(Dim::One, x, first.a), "split start must be alpha1-free after unlink");
    must(model.link(Dim::One, last.b, e_out), "section endpoint must be alpha1-free");
    if (same_corner) {
        must(model.link(Dim::One, first.d, last.c), "section endpoint must be alpha1-free");
    } else {
        must(model.link(Dim::One, y, last.c), "split end must be alpha1-free after unlink");
        must(model.link(Dim::One, first.d, s_out), "section endpoint must be alpha1-free");
    }
    map = &model.topology();
    const Dart start_first = s_out;
    const Dart start_second = same_corner ? last.c : e_out;

    // With no cut hanging at any corner, only the turns at the two corners
    // changed: each new loop is a run of the old walk closed by the section,
    // run one way or the other, and need not be walked.
    std::vector<Dart> walk_first, walk_second;
    // A face between two volumes has cells that reach across to the other
    // side; only a face of one volume (or none) is followed.
    const bool followed = k_s.empty() && k_e.empty() && other_cuts.empty() && l.size() == n &&
                          std::all_of(l.begin(), l.end(), [&](Dart d) { return map->is_free(Dim::Three, d); });
    if (followed) {
        const std::size_t run = same_corner ? n : (chain.end_corner + n - chain.start_corner) % n;
        // The `count` places of the old walk from place `from` on, round its end.
        const auto take_run = [&](std::vector<Dart>& into, std::size_t from, std::size_t count) {
            const std::size_t first = std::min(count, n - from);
            into.insert(into.end(), l.begin() + static_cast<std::ptrdiff_t>(from),
                        l.begin() + static_cast<std::ptrdiff_t>(from + first));
            into.insert(into.end(), l.begin(), l.begin() + static_cast<std::ptrdiff_t>(count - first));
        };
        walk_first.reserve(run + sections.size());
        take_run(walk_first, chain.start_corner, run);
        walk_second.reserve(n - run + sections.size());
        take_run(walk_second, chain.end_corner, n - run);
        std::vector<Dart>& forward = same_corner ? walk_first : walk_second;
        for (const ChordSectionDarts& s : sections) forward.push_back(s.a);
        std::vector<Dart>& backward = same_corner ? walk_second : walk_first;
        for (auto s = sections.rbegin(); s != sections.rend(); ++s) backward.push_back(s->c);
#ifndef NDEBUG
        if (walk_first != walked_loop_from(model, start_first) || walk_second != walked_loop_from(model, start_second)) {
            fault("a chord cut's loops should be the runs of the old walk closed by the section");
        }
#endif
    }
    auto walk_of = [&](Dart start) -> std::vector<Dart> {
        if (followed && start == start_first) return walk_first;
        if (followed && start == start_second) return walk_second;
        return loop_entry_darts(model, start);
    };

    // Profiles: one loop keeps the source profile, the other gets a new one.
    bool source_on_first = false;
    {
        std::optional<ProfileKey> p1, p2;
        if (!followed) {
            p1 = profile_on_chain(model, start_first);
            p2 = profile_on_chain(model, start_second);
        } else if (!profiles_on_walks(model, kept, *source_profile, walk_first, walk_second, walks.profiles_apart, p1,
                                      p2)) {
            p1 = profile_on_walk(model, walk_first);
            p2 = profile_on_walk(model, walk_second);
        }
        const Lineage lineage = Lineage::From{EntityKey(*source_profile)};
        source_on_first = p1 == source_profile;
        if (p1 == source_profile && !p2) {
            model.add_profile(start_second, lineage);
        } else if (!p1 && p2 == source_profile) {
            model.add_profile(start_first, lineage);
        } else {
            fault("a chord split must retain one source profile and create one split profile");
        }
    }
    map = &model.topology();

    // Region pcurve maps.
    PcurveMap map_first, map_second;
    std::optional<ImprintError> missing_first, missing_second;
    auto fill = [&](Dart start, PcurveMap& target, std::optional<ImprintError>& missing) {
        const std::vector<Dart> darts = walk_of(start);
        target.reserve(darts.size());
        for (Dart d : darts) {
            const TrimmedCurve2* pcurve = pcurve_near(*map, record.pcurves, d);
            if (pcurve == nullptr) {
                if (!missing) missing = ImprintError::MissingPcurve{face, d};
                continue;
            }
            target.insert_or_assign(d, *pcurve);
        }
    };
    if (followed && walks.pcurves_by_walk) {
        // The record holds the old walk's pcurves, each under its own dart,
        // and the section's: the larger region's map is the record's without
        // the smaller region's darts, each pcurve where fill would copy it.
        const bool first_larger = walk_first.size() >= walk_second.size();
        const std::vector<Dart>& smaller = first_larger ? walk_second : walk_first;
#ifndef NDEBUG
        if (record.pcurves.size() != n + 2 * sections.size() ||
            !std::all_of(l.begin(), l.end(), [&](Dart d) { return record.pcurves.contains(d); })) {
            fault("a face whose pcurves are its walk's should store them under the walk's darts");
        }
        PcurveMap filled;
        std::optional<ImprintError> unused;
        fill(first_larger ? start_first : start_second, filled, unused);
#endif
        fill(first_larger ? start_second : start_first, first_larger ? map_second : map_first,
             first_larger ? missing_second : missing_first);
        for (Dart d : smaller) record.pcurves.erase(d);
        (first_larger ? map_first : map_second) = std::move(record.pcurves);
        record.pcurves.clear();
#ifndef NDEBUG
        if (filled != (first_larger ? map_first : map_second)) fault("a region's pcurves should be those fill gives");
#endif
    } else {
        fill(start_first, map_first, missing_first);
        fill(start_second, map_second, missing_second);
    }
    if (missing_first) return std::unexpected(*missing_first);
    if (missing_second) return std::unexpected(*missing_second);

    // The region holding the split loop's seed keeps the source face.
    // With the loops' walks known and no cut hanging at a corner, each
    // region's cell is its walk's darts with their far darts, and the seed,
    // an entry of the old walk, is an entry of one of the new walks.
    bool first_is_root, second_is_root;
    if (followed) {
        first_is_root = std::find(walk_first.begin(), walk_first.end(), seed) != walk_first.end();
        second_is_root = std::find(walk_second.begin(), walk_second.end(), seed) != walk_second.end();
#ifndef NDEBUG
        const Dart root = map->cell_representative(seed, Dim::Two);
        if (first_is_root != (map->cell_representative(start_first, Dim::Two) == root) ||
            second_is_root != (map->cell_representative(start_second, Dim::Two) == root)) {
            fault("a region's cell should be its walk's darts");
        }
#endif
    } else {
        const Dart root = map->cell_representative(seed, Dim::Two);
        first_is_root = map->cell_representative(start_first, Dim::Two) == root;
        second_is_root = map->cell_representative(start_second, Dim::Two) == root;
    }
    if (first_is_root == second_is_root) fault("exactly one split region must contain the source face root");
    const Dart start_one = first_is_root ? start_first : start_second;
    const Dart start_two = first_is_root ? start_second : start_first;
    PcurveMap map_one = std::move(first_is_root ? map_first : map_second);
    PcurveMap map_two = std::move(first_is_root ? map_second : map_first);

    // Loop kinds.
    LoopKind kind_one{LoopKindTag::Outer, ParameterAxis::U}, kind_two{LoopKindTag::Outer, ParameterAxis::U};
    if (loop.role == LoopDefinition::Role::Wrapping || loop.role == LoopDefinition::Role::Capping) {
        const ParameterAxis axis = loop.axis;
        auto advance = [&](Dart start, const PcurveMap& pcurves) {
            double sum = 0.0;
            for (Dart d : walk_of(start)) {
                const auto it = pcurves.find(d);
                if (it == pcurves.end()) continue;
                const TrimmedCurve2& p = it->second;
                sum += axis_value(p.point_at_fraction(1.0), axis) - axis_value(p.point_at_fraction(0.0), axis);
            }
            return sum;
        };
        const double a1 = advance(start_one, map_one);
        const double a2 = advance(start_two, map_two);
        if (std::abs(a1) > std::abs(a2)) {
            kind_one = {LoopKindTag::Wrapping, axis};
        } else {
            kind_two = {LoopKindTag::Wrapping, axis};
        }
    }

    // Holes.
    std::vector<Dart> inner;
    if (const auto* loops = record.boundary.loops()) {
        for (const LoopDefinition& d : *loops) {
            if (d.role == LoopDefinition::Role::Inner) inner.push_back(d.seed);
        }
    }
    std::vector<std::pair<Dart, Vector2>> moves;
    auto shared = distribute_inner_loops(model, face, inner, record.pcurves, {&map_one, start_one, kind_one},
                                         {&map_two, start_two, kind_two}, &moves);
    if (!shared) return std::unexpected(shared.error());
    const auto moved_by = [&](Dart s) {
        for (const auto& [seed, move] : moves)
            if (seed == s) return move;
        return Vector2{0.0, 0.0};
    };
    for (Dart s : shared->first) {
        if (auto r = copy_loop_pcurves(model, face, s, record.pcurves, map_one, moved_by(s)); !r)
            return std::unexpected(r.error());
    }
    for (Dart s : shared->second) {
        if (auto r = copy_loop_pcurves(model, face, s, record.pcurves, map_two, moved_by(s)); !r)
            return std::unexpected(r.error());
    }

    // Section edges.
    std::vector<ImprintedEdge> imprinted = add_chord_section_edges(model, face, chain, sections);

    // Loop lists. The piece that keeps the winding of a capping loop keeps
    // its pole too: as a lone wrapping loop it would be laid out closed by a
    // straight run across the period instead of through the pole, and its
    // polygon would cross itself.
    auto definition = [&](const LoopKind& kind, Dart start) {
        if (kind.tag == LoopKindTag::Outer) return LoopDefinition::outer(start);
        if (loop.role == LoopDefinition::Role::Capping) return LoopDefinition::capping(start, kind.axis, loop.side);
        return LoopDefinition::wrapping(start, kind.axis);
    };
    std::vector<LoopDefinition> loops_one{definition(kind_one, start_one)};
    std::vector<LoopDefinition> loops_two{definition(kind_two, start_two)};
    if (const auto* loops = record.boundary.loops()) {
        for (const LoopDefinition& d : *loops) {
            if (d.role == LoopDefinition::Role::Inner || d.seed == seed) continue;
            const bool to_two = kind_one.tag == LoopKindTag::Outer;
            if (auto r = copy_loop_pcurves(model, face, d.seed, record.pcurves, to_two ? map_two : map_one, {0.0, 0.0});
                !r) {
                return std::unexpected(r.error());
            }
            (to_two ? loops_two : loops_one).push_back(d);
        }
    }
    for (Dart s : shared->first) loops_one.push_back(LoopDefinition::inner(s));
    for (Dart s : shared->second) loops_two.push_back(LoopDefinition::inner(s));

    // The source face keeps its key, surface and data.
    FaceAttr* source = model.faces_mut().get(face);
    if (source == nullptr) fault("source face must remain staged during a chord split");
    const Dart fallback = source->first_seed();
    std::vector<Dart> seeds_one, seeds_two;
    for (std::size_t i = 1; i < loops_one.size(); ++i) seeds_one.push_back(loops_one[i].seed);
    for (std::size_t i = 1; i < loops_two.size(); ++i) seeds_two.push_back(loops_two[i].seed);
    source->set_loops(loops_one, fallback);
    source->pcurves = std::move(map_one);
    const FaceKey new_face =
        model.add_face(FaceAttr::from_loops(record.surface, std::move(loops_two), std::move(map_two)),
                       Lineage::From{EntityKey(face)});

    // A cut hanging at a split corner follows the region whose loops carry
    // the profile at its far end, and hangs in that region's loop.
    struct HangingCut {
        Dart cut, anchor;
        bool at_split_corner;
    };
    std::vector<HangingCut> corner_cuts;
    for (Dart k : k_s) corner_cuts.push_back({k, anchor_s, true});
    if (!same_corner) {
        for (Dart k : k_e) corner_cuts.push_back({k, anchor_e, true});
    }
    for (const auto& [k, anchor] : other_cuts) corner_cuts.push_back({k, anchor, false});
    // The loop darts do not change as cuts move between them.
    absl::flat_hash_set<Dart> loop_one_darts;
    if (!corner_cuts.empty()) {
        for (Dart d : BoundaryWalk(model, start_one).collect_darts()) loop_one_darts.insert(d);
    }
    for (const auto& [k, anchor, at_split_corner] : corner_cuts) {
        const Dart k2 = model.topology().alpha(Dim::Two, k);
        const auto profile = profile_on_chain(model, model.topology().alpha1_of_alpha0(k));
        Dart target;
        CellOwner owner(face);
        if (profile_among_loops(model, profile, seeds_one)) {
            target = start_one;
        } else if (profile_among_loops(model, profile, seeds_two)) {
            target = start_two;
            owner = CellOwner(new_face);
        } else if (at_split_corner) {
            return std::unexpected(ImprintError::UnassignedCornerCut{face, k});
        } else {
            continue;
        }
        // The cut hangs in the loop through its corner's incoming edge; it
        // moves only when that is not the target's loop.
        const bool in_one = loop_one_darts.contains(anchor);
        if (in_one != (target == start_one)) {
            // A ring's builder registers its vertex on the cut's darts, which
            // the move takes to the other corner: the vertex is seeded again
            // on a dart that stays, or the two corners become one vertex.
            if (auto r = move_cut_end(model, k, k2, anchor, target); !r) return std::unexpected(r.error());
            // A cut moved to another vertex may change which dart leads its cells.
            kept.give_up();
        }
        set_cell_owner(model, Dim::One, k, owner);
    }

    // Every cell the source face owned goes to the region that holds it.
    // The first region's cell is walked only when the face owns a cell: it
    // reads the whole face.
    std::optional<Dart> region_one;
    for (const auto& [dart, dim] : collect_cell_darts(model, CellOwner(face))) {
        if (!region_one) region_one = model.topology().cell_representative(start_one, Dim::Two);
        const bool keep = model.topology().cell_representative(dart, Dim::Two) == *region_one;
        set_cell_owner(model, dim, dart, keep ? CellOwner(face) : CellOwner(new_face));
    }
    if (followed) {
        // The source profile's chain and the new one's are the two loops'.
        const Dart source_dart = model.profiles().get(*source_profile)->dart;
        const bool source_first = source_on_first;
        const Dart new_dart = source_first ? start_second : start_first;
        const KeptDartIndex::KnownChain chains[] = {
            {source_dart, chain_of_walk(model.topology(), source_first ? walk_first : walk_second)},
            {new_dart, chain_of_walk(model.topology(), source_first ? walk_second : walk_first)}};
        // Each face's cell is its loop's chain, whose smallest dart leads it.
        const auto smallest = [](const KeptDartIndex::KnownChain& c) {
            return *std::min_element(c.darts.begin(), c.darts.end());
        };
        const bool source_one = source_first == first_is_root;
        const std::pair<FaceKey, Dart> cells[] = {{face, smallest(chains[source_one ? 0 : 1])},
                                                  {new_face, smallest(chains[source_one ? 1 : 0])}};
        kept.finish(model, std::span<const ProfileKey>(&*source_profile, 1), chains, cells);
        // The second region's old darts left the face for the new one.
        labelled.finish(model, std::span<const Dart>(&start_two, 1));
        const std::size_t run = same_corner ? n : (chain.end_corner + n - chain.start_corner) % n;
        const ChordCutWalks::Run first_run{chain.start_corner, run}, second_run{chain.end_corner, n - run};
        walks.one = std::move(first_is_root ? walk_first : walk_second);
        walks.two = std::move(first_is_root ? walk_second : walk_first);
        walks.one_run = first_is_root ? first_run : second_run;
        walks.two_run = first_is_root ? second_run : first_run;
    } else {
        kept.finish(model, std::span<const ProfileKey>(&*source_profile, 1));
    }
    return PlacedSection{std::move(imprinted), face, new_face};
}

}  // namespace tolm

namespace tolm {

namespace {

// The signed (u, v) area of the loop walked from the dart: 64 samples of each
// entry's pcurve, found as a region's map would copy it.
std::optional<double> walk_uv_area(const GMap& map, const PcurveMap& pcurves, std::span<const Dart> walk) {
    std::vector<Point2> points;
    for (Dart d : walk) {
        const TrimmedCurve2* pcurve = pcurve_near(map, pcurves, d);
        if (pcurve == nullptr) return std::nullopt;
        const std::vector<Point2> samples = pcurve->sample_points(64);
        const std::size_t keep = samples.size() >= 65 ? 64 : samples.size();
        points.insert(points.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(keep));
    }
    return signed_uv_area(points);
}

// The loop walked from the dart laid out unbroken along a period (each
// entry's samples moved onto the copy where the one before ends), as
// samples, and how far it runs along the period in all.
struct UnbrokenWalk {
    std::vector<Point2> points;
    double run = 0.0;
};

std::optional<UnbrokenWalk> unbroken_walk(const GMap& map, const PcurveMap& pcurves, std::span<const Dart> walk,
                                          ParameterAxis axis, double period) {
    UnbrokenWalk out;
    const auto along = [axis](Point2 p) { return axis == ParameterAxis::U ? p.x : p.y; };
    std::optional<double> reach;
    double first = 0.0;
    for (Dart d : walk) {
        const TrimmedCurve2* pcurve = pcurve_near(map, pcurves, d);
        if (pcurve == nullptr) return std::nullopt;
        std::vector<Point2> samples = pcurve->sample_points(64);
        if (samples.empty()) return std::nullopt;
        const double shift = reach ? std::round((*reach - along(samples.front())) / period) * period : 0.0;
        if (!std::isfinite(shift)) return std::nullopt;
        if (!reach) first = along(samples.front());
        for (Point2& p : samples) (axis == ParameterAxis::U ? p.x : p.y) += shift;
        reach = along(samples.back());
        const std::size_t keep = samples.size() >= 65 ? 64 : samples.size();
        out.points.insert(out.points.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(keep));
    }
    out.run = reach ? *reach - first : 0.0;
    return out;
}

}  // namespace

bool hole_chord_caps_open_to_poles(const Model& model, const FaceAttr& record, const LoopDefinition& hole,
                                   const ChordChain& chain, ParameterAxis axis, double period) {
    const std::vector<Dart> l = loop_entry_darts(model, hole.seed);
    const std::size_t n = l.size();
    if (chain.start_corner >= n || chain.end_corner >= n || chain.pieces.empty() || !(period > 0.0)) return false;
    const GMap& map = model.topology();
    const auto along = [axis](Point2 p) { return axis == ParameterAxis::U ? p.x : p.y; };
    // A cap's loop as pieces of samples: the hole's entries from one corner
    // to the other, then the chain back (or on) to the first.
    const auto cap_open = [&](std::size_t from, std::size_t to, bool chain_reversed) {
        std::vector<std::vector<Point2>> pieces;
        for (std::size_t i = from; i != to; i = (i + 1) % n) {
            const TrimmedCurve2* pcurve = pcurve_near(map, record.pcurves, l[i]);
            if (pcurve == nullptr) return false;
            pieces.push_back(pcurve->sample_points(64));
        }
        for (std::size_t k = 0; k < chain.pieces.size(); ++k) {
            const ChordPiece& piece = chain.pieces[chain_reversed ? chain.pieces.size() - 1 - k : k];
            std::vector<Point2> samples = piece.piece.pcurve.sample_points(64);
            if (chain_reversed) std::reverse(samples.begin(), samples.end());
            pieces.push_back(std::move(samples));
        }
        // Whether some line x + k·period meets [p, q], p and q excluded.
        const auto reaches = [&](double x, double p, double q) {
            const double from_v = std::min(p, q), to_v = std::max(p, q);
            const double k = std::floor((from_v - x) / period) + 1.0;
            return x + k * period < to_v;
        };
        for (std::size_t c = 0; c < pieces.size(); ++c) {
            if (pieces[c].empty()) continue;
            const double x = along(pieces[c].front());
            bool clear = std::isfinite(x);
            for (std::size_t k = 0; k < pieces.size() && clear; ++k) {
                const std::vector<Point2>& run = pieces[k];
                // The runs that end at the corner meet its meridian there
                // only, which the open ends leave out.
                for (std::size_t j = 0; j + 1 < run.size() && clear; ++j)
                    clear = !reaches(x, along(run[j]), along(run[j + 1]));
            }
            if (clear) return true;
        }
        return false;
    };
    return cap_open(chain.start_corner, chain.end_corner, true) &&
           cap_open(chain.end_corner, chain.start_corner, false);
}

ImprintResult<PlacedSection> split_face_by_hole_chord(Model& model, FaceKey face, FaceAttr record,
                                                      const LoopDefinition& hole, const ChordChain& chain) {
    const Dart seed = hole.seed;
    if (!model.faces().contains(face)) return std::unexpected(ImprintError::MissingFace{face});
    if (chain.pieces.empty()) fault("a chord chain must hold at least one piece");
    const std::optional<ProfileKey> source_profile = profile_on_chain(model, seed);
    if (!source_profile) return std::unexpected(ImprintError::MissingProfile{face, seed});
    const std::vector<Dart> l = loop_entry_darts(model, seed);
    const std::size_t n = l.size();
    if (chain.start_corner >= n || chain.end_corner >= n) fault("chord corner index must lie inside the loop");
    if (chain.start_corner == chain.end_corner) fault("a chord of a hole must run between two of its corners");
    const Dart s_out = l[chain.start_corner], e_out = l[chain.end_corner];
    const Dart s_in = l[(chain.start_corner + n - 1) % n], e_in = l[(chain.end_corner + n - 1) % n];

    // Every cut hanging at a corner of the hole, with the loop entry that
    // comes into that corner; the relinking at the two split corners uses
    // the dart beyond the cuts there.
    struct HoleCut {
        Dart cut, incoming;
    };
    std::vector<HoleCut> cuts;
    Dart x = s_in, y = e_in;
    {
        const GMap& map = model.topology();
        for (std::size_t i = 0; i < n; ++i) {
            const Dart incoming = l[(i + n - 1) % n];
            Dart z = map.alpha(Dim::Zero, incoming);
            std::size_t steps = 0;
            while (map.alpha(Dim::One, z) != l[i] && !map.is_free(Dim::One, z) && steps++ <= map.dart_count()) {
                const Dart k = map.alpha(Dim::One, z);
                cuts.push_back({k, incoming});
                z = map.alpha(Dim::Two, k);
            }
            if (i == chain.start_corner) x = z;
            if (i == chain.end_corner) y = z;
        }
    }

    const std::vector<ChordSectionDarts> sections = add_chord_section_darts(model, face, record.surface, chain,
                                                                            record.pcurves);
    const ChordSectionDarts& first = sections.front();
    const ChordSectionDarts& last = sections.back();
    must(model.unlink(Dim::One, x), "split start corner must be alpha1-linked");
    must(model.unlink(Dim::One, y), "split end corner must be alpha1-linked");
    must(model.link(Dim::One, x, first.a), "split start must be alpha1-free after unlink");
    must(model.link(Dim::One, last.b, e_out), "section endpoint must be alpha1-free");
    must(model.link(Dim::One, y, last.c), "split end must be alpha1-free after unlink");
    must(model.link(Dim::One, first.d, s_out), "section endpoint must be alpha1-free");

    // Two loops: the run of the hole from the start corner closed back along
    // the chain, and the run from the end corner closed forward along it. The
    // one turning as the hole turns goes round the hole and stays a hole of
    // the face; the other bounds the region cut off between the chain and the
    // hole, which becomes the new face.
    const std::vector<Dart> walk_first = loop_entry_darts(model, s_out);
    const std::vector<Dart> walk_second = loop_entry_darts(model, e_out);
    const GMap& map = model.topology();
    // On a surface closed by a pole at each end of its one period, a chain
    // that comes back to the hole once round the period leaves two loops
    // that each run once round it, the opposite ways: each closes a cap
    // round the pole on its left, and the face keeps the first.
    struct Caps {
        ParameterAxis axis;
        double period;
        UnbrokenWalk first, second;
    };
    std::optional<Caps> caps;
    {
        const Periodicity periodicity = record.surface.periodicity();
        const std::optional<double> pu = periodicity.u_period(), pv = periodicity.v_period();
        if (pu.has_value() != pv.has_value()) {
            const ParameterAxis axis = pu ? ParameterAxis::U : ParameterAxis::V;
            const double period = pu ? *pu : *pv;
            // The ends of the entries tell the turns; the loops are sampled
            // only when they run round.
            const auto turns = [&](std::span<const Dart> walk) {
                std::optional<double> reach;
                double first = 0.0;
                for (Dart d : walk) {
                    const TrimmedCurve2* pcurve = pcurve_near(map, record.pcurves, d);
                    if (pcurve == nullptr) return 0.0;
                    const Point2 a = pcurve->point_at_fraction(0.0), b = pcurve->point_at_fraction(1.0);
                    const double from = axis == ParameterAxis::U ? a.x : a.y, to = axis == ParameterAxis::U ? b.x : b.y;
                    const double shift = reach ? std::round((*reach - from) / period) * period : 0.0;
                    if (!reach) first = from;
                    reach = to + shift;
                }
                const double k = reach ? std::round((*reach - first) / period) : 0.0;
                return std::isfinite(k) ? k : 0.0;
            };
            if (const double k = turns(walk_first); std::abs(k) == 1.0 && turns(walk_second) == -k) {
                auto one = unbroken_walk(map, record.pcurves, walk_first, axis, period);
                auto two = unbroken_walk(map, record.pcurves, walk_second, axis, period);
                if (!one || !two) return std::unexpected(ImprintError::MissingPcurve{face, seed});
                caps = Caps{axis, period, std::move(*one), std::move(*two)};
            }
        }
    }
    bool first_is_hole = true;
    if (!caps) {
        const auto area_first = walk_uv_area(map, record.pcurves, walk_first);
        const auto area_second = walk_uv_area(map, record.pcurves, walk_second);
        if (!area_first || !area_second) return std::unexpected(ImprintError::MissingPcurve{face, seed});
        const double hole_area = *area_first + *area_second;
        // The two turn opposite ways whatever the size of the face; loops that do
        // not (or have no area to tell by) name no region.
        if (!(*area_first != 0.0 && *area_second != 0.0) || std::signbit(*area_first) == std::signbit(*area_second) ||
            !std::isfinite(hole_area)) {
            return std::unexpected(ImprintError::AmbiguousInnerLoop{face});
        }
        first_is_hole = std::signbit(*area_first) == std::signbit(hole_area);
    }
    const Dart hole_start = first_is_hole ? s_out : e_out;
    const Dart region_start = first_is_hole ? e_out : s_out;
    const std::vector<Dart>& hole_walk = first_is_hole ? walk_first : walk_second;
    const std::vector<Dart>& region_walk = first_is_hole ? walk_second : walk_first;

    // The other holes of the face that lie in the region go to the new face.
    std::vector<Dart> other_holes, moved_holes;
    if (const auto* loops = record.boundary.loops()) {
        for (const LoopDefinition& d : *loops) {
            if (d.role == LoopDefinition::Role::Inner && d.seed != seed) other_holes.push_back(d.seed);
        }
    }
    if (!other_holes.empty() && caps) {
        // The region's cap: its loop closed along the iso-line of its pole,
        // beyond which no hole lies. A hole is tested on the copy of the
        // period that the cap's loop spans.
        const bool u_axis = caps->axis == ParameterAxis::U;
        const auto along = [u_axis](Point2 p) { return u_axis ? p.x : p.y; };
        std::vector<Point2> region = caps->second.points;
        const SurfaceDomain domain = record.surface.domain();
        const bool high = caps->second.run > 0.0;
        const double pole = u_axis ? (high ? domain.v_max : domain.v_min) : (high ? domain.u_max : domain.u_min);
        const double start = along(region.front()), end = start + caps->second.run;
        region.push_back(u_axis ? Point2{end, region.front().y} : Point2{region.front().x, end});
        region.push_back(u_axis ? Point2{end, pole} : Point2{pole, end});
        region.push_back(u_axis ? Point2{start, pole} : Point2{pole, start});
        const double low_end = std::min(start, end);
        for (Dart other : other_holes) {
            auto polygon = loop_uv_polygon(model, face, other, record.pcurves);
            if (!polygon) return std::unexpected(polygon.error());
            if (polygon->empty()) continue;
            const double shift = std::floor((along(polygon->front()) - low_end) / caps->period) * -caps->period;
            if (!std::isfinite(shift)) continue;
            for (Point2& p : *polygon) (u_axis ? p.x : p.y) += shift;
            if (all_inside(*polygon, region)) moved_holes.push_back(other);
        }
    } else if (!other_holes.empty()) {
        std::vector<Point2> region;
        for (Dart d : region_walk) {
            const TrimmedCurve2* pcurve = pcurve_near(map, record.pcurves, d);
            if (pcurve == nullptr) return std::unexpected(ImprintError::MissingPcurve{face, d});
            const std::vector<Point2> samples = pcurve->sample_points(64);
            region.insert(region.end(), samples.begin(), samples.end() - 1);
        }
        for (Dart other : other_holes) {
            auto polygon = loop_uv_polygon(model, face, other, record.pcurves);
            if (!polygon) return std::unexpected(polygon.error());
            if (!polygon->empty() && all_inside(*polygon, region)) moved_holes.push_back(other);
        }
    }
    // The cuts that now hang in the region's loop move over to the hole's,
    // where the face left around the hole holds them.
    absl::flat_hash_set<Dart> in_region(region_walk.begin(), region_walk.end());
    for (const HoleCut& c : cuts) {
        if (!in_region.contains(c.incoming)) continue;
        const Dart k2 = model.topology().alpha(Dim::Two, c.cut);
        const Dart anchor = model.topology().alpha(Dim::Zero, c.incoming);
        if (auto r = move_cut_end(model, c.cut, k2, anchor, hole_walk.front()); !r) return std::unexpected(r.error());
    }

    // A hole moving to the new face hangs by its one cut at a corner of some
    // other loop of the face; that end of the cut moves to the region's loop.
    for (Dart other : moved_holes) {
        const std::vector<Dart> walk = loop_entry_darts(model, other);
        std::vector<Dart> held;
        const GMap& m = model.topology();
        for (std::size_t i = 0; i < walk.size(); ++i) {
            Dart z = m.alpha(Dim::Zero, walk[(i + walk.size() - 1) % walk.size()]);
            std::size_t steps = 0;
            while (m.alpha(Dim::One, z) != walk[i] && !m.is_free(Dim::One, z) && steps++ <= m.dart_count()) {
                held.push_back(m.alpha(Dim::One, z));
                z = m.alpha(Dim::Two, held.back());
            }
        }
        if (held.size() != 1) return std::unexpected(ImprintError::NoSingleCutTurn{face, other});
        // The cut's far end, on the side that the walk there enters it by.
        const Dart k = m.alpha(Dim::Two, m.alpha(Dim::Zero, held.front()));
        const Dart k2 = m.alpha(Dim::Two, k);
        const Dart anchor = m.alpha(Dim::One, k);
        if (auto r = move_cut_end(model, k, k2, anchor, region_walk.front()); !r) return std::unexpected(r.error());
    }

    // Profiles: the loop holding the hole's profile dart keeps it.
    give_profile_to_the_other_loop(model, *source_profile, hole_walk, hole_start, region_walk, region_start);

    // The region's pcurves move to the new face, each under its walk's dart.
    PcurveMap region_pcurves;
    region_pcurves.reserve(region_walk.size());
    for (Dart d : region_walk) {
        const GMap& m = model.topology();
        for (Dart k : {d, m.alpha(Dim::Zero, d), m.alpha(Dim::Two, d)}) {
            const auto it = record.pcurves.find(k);
            if (it == record.pcurves.end()) continue;
            region_pcurves.insert_or_assign(d, it->second);
            record.pcurves.erase(it);
            break;
        }
    }

    std::vector<ImprintedEdge> imprinted = add_chord_section_edges(model, face, chain, sections);

    // The moved holes' pcurves go with them.
    const auto cap_of = [&](Dart start, const UnbrokenWalk& walk) {
        return LoopDefinition::capping(start, caps->axis, walk.run > 0.0 ? ParameterSide::High : ParameterSide::Low);
    };
    std::vector<LoopDefinition> region_loops{caps ? cap_of(region_start, caps->second)
                                                  : LoopDefinition::outer(region_start)};
    for (Dart other : moved_holes) {
        for (Dart d : loop_entry_darts(model, other)) {
            const GMap& m = model.topology();
            for (Dart k : {d, m.alpha(Dim::Zero, d), m.alpha(Dim::Two, d)}) {
                const auto it = record.pcurves.find(k);
                if (it == record.pcurves.end()) continue;
                region_pcurves.insert_or_assign(k, it->second);
                record.pcurves.erase(it);
                break;
            }
        }
        region_loops.push_back(LoopDefinition::inner(other));
    }
    std::vector<LoopDefinition> loops;
    if (const auto* listed = record.boundary.loops()) {
        for (const LoopDefinition& d : *listed) {
            if (std::find(moved_holes.begin(), moved_holes.end(), d.seed) != moved_holes.end()) continue;
            if (d.seed != seed) {
                loops.push_back(d);
            } else if (caps) {
                // The cap's loop encloses the face: it goes first, as an outer loop does.
                loops.insert(loops.begin(), cap_of(hole_start, caps->first));
            } else {
                loops.push_back(LoopDefinition::inner(hole_start));
            }
        }
    }
    FaceAttr* source = model.faces_mut().get(face);
    if (source == nullptr) fault("source face must remain staged during a chord split");
    const Dart fallback = source->first_seed();
    source->set_loops(std::move(loops), fallback);
    source->pcurves = std::move(record.pcurves);
    const FaceKey new_face = model.add_face(
        FaceAttr::from_loops(record.surface, std::move(region_loops), std::move(region_pcurves)),
        Lineage::From{EntityKey(face)});

    // The cells the face owned inside the region go to the new face.
    const Dart region_cell = model.topology().cell_representative(region_start, Dim::Two);
    for (const auto& [dart, dim] : collect_cell_darts(model, CellOwner(face))) {
        if (model.topology().cell_representative(dart, Dim::Two) == region_cell) {
            set_cell_owner(model, dim, dart, CellOwner(new_face));
        }
    }
    return PlacedSection{std::move(imprinted), face, new_face};
}

ImprintResult<PlacedSection> split_band_by_hole_chord(Model& model, FaceKey face, FaceAttr record,
                                                      const LoopDefinition& hole, const ChordChain& chain,
                                                      ParameterAxis axis, double period) {
    const Dart seed = hole.seed;
    if (!model.faces().contains(face)) return std::unexpected(ImprintError::MissingFace{face});
    if (chain.pieces.empty()) fault("a chord chain must hold at least one piece");
    const std::optional<ProfileKey> source_profile = profile_on_chain(model, seed);
    if (!source_profile) return std::unexpected(ImprintError::MissingProfile{face, seed});
    const std::vector<LoopDefinition>* listed = record.boundary.loops();
    if (listed == nullptr || !(period > 0.0)) return std::unexpected(ImprintError::AmbiguousInnerLoop{face});
    // The band's two loops, listed first and second, and its other holes.
    std::vector<Dart> band, others;
    for (const LoopDefinition& d : *listed) {
        if (d.role == LoopDefinition::Role::Wrapping && d.axis == axis) {
            band.push_back(d.seed);
        } else if (d.role != LoopDefinition::Role::Inner) {
            return std::unexpected(ImprintError::AmbiguousInnerLoop{face});
        } else if (d.seed != seed) {
            others.push_back(d.seed);
        }
    }
    if (band.size() != 2) return std::unexpected(ImprintError::AmbiguousInnerLoop{face});
    std::array<UnbrokenWalk, 2> band_walks;
    for (std::size_t i = 0; i < 2; ++i) {
        auto walk = unbroken_walk(model.topology(), record.pcurves, loop_entry_darts(model, band[i]), axis, period);
        if (!walk) return std::unexpected(ImprintError::MissingPcurve{face, band[i]});
        band_walks[i] = std::move(*walk);
    }
    if (std::abs(std::round(band_walks[0].run / period)) != 1.0 ||
        std::round(band_walks[1].run / period) != -std::round(band_walks[0].run / period)) {
        return std::unexpected(ImprintError::AmbiguousInnerLoop{face});
    }

    // The cuts that hold the face's loops in one cell come out: the two
    // bands left are each held together by cuts of their own, which no cut
    // across the chain would be.
    {
        const GMap& map = model.topology();
        std::vector<Dart> cuts;
        absl::flat_hash_set<Dart> seen;
        for (const LoopDefinition& d : *listed) {
            const std::vector<Dart> walk = loop_entry_darts(model, d.seed);
            const std::size_t m = walk.size();
            for (std::size_t i = 0; i < m; ++i) {
                Dart z = map.alpha(Dim::Zero, walk[(i + m - 1) % m]);
                std::size_t steps = 0;
                while (map.alpha(Dim::One, z) != walk[i] && !map.is_free(Dim::One, z) && steps++ <= map.dart_count()) {
                    const Dart k = map.alpha(Dim::One, z);
                    if (seen.insert(map.cell_representative(k, Dim::One)).second) cuts.push_back(k);
                    z = map.alpha(Dim::Two, k);
                }
            }
        }
        for (Dart k : cuts) remove_face_cut(model, k);
    }

    const std::vector<Dart> l = loop_entry_darts(model, seed);
    const std::size_t n = l.size();
    if (chain.start_corner >= n || chain.end_corner >= n) fault("chord corner index must lie inside the loop");
    if (chain.start_corner == chain.end_corner) fault("a chord of a hole must run between two of its corners");
    const Dart s_out = l[chain.start_corner], e_out = l[chain.end_corner];
    const Dart x = model.topology().alpha(Dim::Zero, l[(chain.start_corner + n - 1) % n]);
    const Dart y = model.topology().alpha(Dim::Zero, l[(chain.end_corner + n - 1) % n]);
    if (model.topology().alpha(Dim::One, x) != s_out || model.topology().alpha(Dim::One, y) != e_out)
        fault("a hole's corners should hold no cut once the face's cuts are out");
    const std::vector<ChordSectionDarts> sections = add_chord_section_darts(model, face, record.surface, chain,
                                                                            record.pcurves);
    must(model.unlink(Dim::One, x), "split start corner must be alpha1-linked");
    must(model.unlink(Dim::One, y), "split end corner must be alpha1-linked");
    must(model.link(Dim::One, x, sections.front().a), "split start must be alpha1-free after unlink");
    must(model.link(Dim::One, sections.back().b, e_out), "section endpoint must be alpha1-free");
    must(model.link(Dim::One, y, sections.back().c), "split end must be alpha1-free after unlink");
    must(model.link(Dim::One, sections.front().d, s_out), "section endpoint must be alpha1-free");

    // Each of the two loops the chain leaves runs once round the period, the
    // opposite ways; each bounds a band with the loop of the face that runs
    // the other way, as a band's two loops do. The face keeps the band of
    // its first loop.
    const std::vector<Dart> walk_first = loop_entry_darts(model, s_out);
    const std::vector<Dart> walk_second = loop_entry_darts(model, e_out);
    auto one = unbroken_walk(model.topology(), record.pcurves, walk_first, axis, period);
    auto two = unbroken_walk(model.topology(), record.pcurves, walk_second, axis, period);
    if (!one || !two) return std::unexpected(ImprintError::MissingPcurve{face, seed});
    const double turns = std::round(one->run / period);
    if (std::abs(turns) != 1.0 || std::round(two->run / period) != -turns)
        return std::unexpected(ImprintError::AmbiguousInnerLoop{face});
    const bool first_kept = std::signbit(one->run) != std::signbit(band_walks[0].run);
    const Dart kept_start = first_kept ? s_out : e_out, given_start = first_kept ? e_out : s_out;
    const std::vector<Dart>& kept_walk = first_kept ? walk_first : walk_second;
    const std::vector<Dart>& given_walk = first_kept ? walk_second : walk_first;
    const UnbrokenWalk& kept_round = first_kept ? *one : *two;
    const UnbrokenWalk& given_round = first_kept ? *two : *one;

    // Profiles: the loop holding the hole's profile dart keeps it.
    give_profile_to_the_other_loop(model, *source_profile, kept_walk, kept_start, given_walk, given_start);

    // A band's region, for the holes: its new loop, then its loop of the face
    // moved by whole periods to start where the new one ends.
    const Point2 periods = surface_periods(record.surface);
    const auto along = [axis](Point2 p) { return axis == ParameterAxis::U ? p.x : p.y; };
    const auto region_of = [&](const UnbrokenWalk& fresh, const UnbrokenWalk& old) {
        std::vector<Point2> region = fresh.points;
        if (fresh.points.empty() || old.points.empty()) return region;
        const double end = along(fresh.points.front()) + fresh.run;
        const double shift = std::round((end - along(old.points.front())) / period) * period;
        for (Point2 p : old.points) {
            (axis == ParameterAxis::U ? p.x : p.y) += std::isfinite(shift) ? shift : 0.0;
            region.push_back(p);
        }
        return region;
    };
    const std::vector<Point2> kept_region = region_of(kept_round, band_walks[0]);
    const std::vector<Point2> given_region = region_of(given_round, band_walks[1]);
    std::vector<Dart> kept_holes, given_holes;
    std::vector<std::pair<Dart, Vector2>> moves;
    for (Dart other : others) {
        auto polygon = loop_uv_polygon(model, face, other, record.pcurves);
        if (!polygon) return std::unexpected(polygon.error());
        samples_on_one_turn(*polygon, periods);
        const auto in_kept = polygon->empty() ? std::nullopt : all_inside_some_turn(*polygon, kept_region, periods);
        const auto in_given = polygon->empty() ? std::nullopt : all_inside_some_turn(*polygon, given_region, periods);
        if (in_kept.has_value() == in_given.has_value()) return std::unexpected(ImprintError::AmbiguousInnerLoop{face});
        const Vector2 move = in_kept ? *in_kept : *in_given;
        if (move.x != 0.0 || move.y != 0.0) moves.push_back({other, move});
        (in_kept ? kept_holes : given_holes).push_back(other);
    }

    // Each band's pcurves: its new loop's under the walk's darts, its loop of
    // the face's and its holes' as they were stored (a hole found inside on
    // another turn takes that turn's).
    PcurveMap kept_pcurves, given_pcurves;
    {
        const GMap& m = model.topology();
        const auto take_walk = [&](std::span<const Dart> walk, PcurveMap& into) -> ImprintResult<void> {
            for (Dart d : walk) {
                const TrimmedCurve2* pcurve = pcurve_near(m, record.pcurves, d);
                if (pcurve == nullptr) return std::unexpected(ImprintError::MissingPcurve{face, d});
                into.insert_or_assign(d, *pcurve);
            }
            return {};
        };
        const auto take_loop = [&](Dart start, PcurveMap& into, Vector2 by) -> ImprintResult<void> {
            for (Dart d : loop_entry_darts(model, start)) {
                bool found = false;
                for (Dart k : {d, m.alpha(Dim::Zero, d), m.alpha(Dim::Two, d)}) {
                    const auto it = record.pcurves.find(k);
                    if (it == record.pcurves.end()) continue;
                    if (by.x == 0.0 && by.y == 0.0) {
                        into.insert_or_assign(k, it->second);
                    } else {
                        auto moved = it->second.translated(by);
                        if (!moved) return std::unexpected(ImprintError::MissingPcurve{face, d});
                        into.insert_or_assign(k, *std::move(moved));
                    }
                    found = true;
                    break;
                }
                if (!found) return std::unexpected(ImprintError::MissingPcurve{face, d});
            }
            return {};
        };
        const auto moved_by = [&](Dart s) {
            for (const auto& [hole_seed, move] : moves)
                if (hole_seed == s) return move;
            return Vector2{0.0, 0.0};
        };
        if (auto r = take_walk(kept_walk, kept_pcurves); !r) return std::unexpected(r.error());
        if (auto r = take_walk(given_walk, given_pcurves); !r) return std::unexpected(r.error());
        if (auto r = take_loop(band[0], kept_pcurves, {0.0, 0.0}); !r) return std::unexpected(r.error());
        if (auto r = take_loop(band[1], given_pcurves, {0.0, 0.0}); !r) return std::unexpected(r.error());
        for (Dart h : kept_holes)
            if (auto r = take_loop(h, kept_pcurves, moved_by(h)); !r) return std::unexpected(r.error());
        for (Dart h : given_holes)
            if (auto r = take_loop(h, given_pcurves, moved_by(h)); !r) return std::unexpected(r.error());
    }

    std::vector<ImprintedEdge> imprinted = add_chord_section_edges(model, face, chain, sections);

    std::vector<LoopDefinition> kept_loops{LoopDefinition::wrapping(band[0], axis),
                                           LoopDefinition::wrapping(kept_start, axis)};
    std::vector<LoopDefinition> given_loops{LoopDefinition::wrapping(band[1], axis),
                                            LoopDefinition::wrapping(given_start, axis)};
    for (Dart h : kept_holes) kept_loops.push_back(LoopDefinition::inner(h));
    for (Dart h : given_holes) given_loops.push_back(LoopDefinition::inner(h));
    FaceAttr* source = model.faces_mut().get(face);
    if (source == nullptr) fault("source face must remain staged during a chord split");
    source->set_loops(kept_loops, band[0]);
    source->pcurves = std::move(kept_pcurves);
    const FaceKey new_face =
        model.add_face(FaceAttr::from_loops(record.surface, given_loops, std::move(given_pcurves)),
                       Lineage::From{EntityKey(face)});

    // Each band's loops hang from its first loop by a cut each.
    const auto hang = [&](FaceKey owner, std::span<const LoopDefinition> loops) -> ImprintResult<void> {
        for (std::size_t i = 1; i < loops.size(); ++i)
            if (auto r = model.insert_cut(owner, loops.front().seed, loops[i].seed); !r)
                return std::unexpected(ImprintError::Edit{r.error()});
        return {};
    };
    if (auto r = hang(face, kept_loops); !r) return std::unexpected(r.error());
    if (auto r = hang(new_face, given_loops); !r) return std::unexpected(r.error());

    // The cells the face owned in the second band go to the new face.
    const Dart given_cell = model.topology().cell_representative(band[1], Dim::Two);
    for (const auto& [dart, dim] : collect_cell_darts(model, CellOwner(face))) {
        if (model.topology().cell_representative(dart, Dim::Two) == given_cell) {
            set_cell_owner(model, dim, dart, CellOwner(new_face));
        }
    }
    model.invalidate_caches();
    return PlacedSection{std::move(imprinted), face, new_face};
}

}  // namespace tolm
