// The split of a face boundary edge: the tests on the face, the edge and the
// fraction, the pcurve updates computed before the cut and applied after it,
// and the texts of FaceEdgeSplitError. The cut of the edge is in
// builders/edges/split.cpp.
#include "tolm/builders/faces/boundary_split.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "tolm/base/fault.h"
#include "tolm/builders/imprint/imprints.h"
#include "tolm/builders/imprint/kept_index.h"
#include "tolm/geometry/nurbs/closed_restart.h"
#include "tolm/model/boundary.h"
#include "tolm/model/carried_labelling.h"
#include "tolm/model/dart_index.h"
#include "tolm/model/model.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"
#include "tolm/text/number.h"

namespace tolm {
namespace {

using X = FaceEdgeSplitError;

// The linear tolerance: how far, in parameter units, a cut may lie outside the
// edge's interval, and how far a split point may lie off a face's pcurve.
constexpr double kSplitTolerance = 1e-9;
// Where an edge without two distinct ends is probed to tell which way its face
// runs along it: close to either end, yet clear of the end itself, where a
// closed curve meets its own start.
constexpr double kOrientationProbe = 1e-4;

std::string bare(Dart d) { return std::to_string(d.index()); }

struct FaceEdgeSplitMessage {
    std::string operator()(const X::MissingFace& e) const { return "missing face for key " + e.face.describe(); }
    std::string operator()(const X::EdgeNotOnFace& e) const {
        return "edge " + e.edge.describe() + " is not on face " + e.face.describe();
    }
    std::string operator()(const X::NoPcurveForDart& e) const {
        return "face " + e.face.describe() + " has no pcurve for boundary dart " + bare(e.dart);
    }
    std::string operator()(const X::EdgeSplitFailed&) const { return "failed to split boundary edge"; }
    std::string operator()(const X::MissingEndpointGeometry& e) const {
        return "edge at dart " + bare(e.dart) + " has missing endpoint geometry";
    }
    std::string operator()(const X::NoAttachedCurve& e) const {
        return "edge at dart " + bare(e.dart) + " has no attached curve";
    }
    std::string operator()(const X::ParameterNearBoundary& e) const {
        return "split parameter " + text::plain(e.parameter) + " is too close to an edge boundary";
    }
    std::string operator()(const X::SplitPointOffPcurve& e) const {
        return "split point does not lie on face " + e.face.describe() + " pcurve at dart " + bare(e.dart);
    }
    std::string operator()(const X::PcurveSplitFailed&) const { return "failed to split face pcurve"; }
    std::string operator()(const X::ModelEditFailed&) const { return "face edge model edit failed"; }
    std::string operator()(const X::LoopWithoutProfile& e) const {
        return "face " + e.face.describe() + " has a loop at dart " + bare(e.dart) + " without a registered profile";
    }
};

struct FaceEdgeSplitDiagnostic {
    std::string operator()(const X::MissingFace& e) const { return "MissingFace { face: " + e.face.describe() + " }"; }
    std::string operator()(const X::EdgeNotOnFace& e) const {
        return "EdgeNotOnFace { face: " + e.face.describe() + ", edge: " + e.edge.describe() + " }";
    }
    std::string operator()(const X::NoPcurveForDart& e) const {
        return "NoPcurveForDart { face: " + e.face.describe() + ", dart: " + e.dart.describe() + " }";
    }
    std::string operator()(const X::EdgeSplitFailed& e) const {
        return "EdgeSplitFailed(" + e.error.diagnostic_text() + ")";
    }
    std::string operator()(const X::MissingEndpointGeometry& e) const {
        return "MissingEndpointGeometry { dart: " + e.dart.describe() + " }";
    }
    std::string operator()(const X::NoAttachedCurve& e) const {
        return "NoAttachedCurve { dart: " + e.dart.describe() + " }";
    }
    std::string operator()(const X::ParameterNearBoundary& e) const {
        return "ParameterNearBoundary { parameter: " + text::debug(e.parameter) + " }";
    }
    std::string operator()(const X::SplitPointOffPcurve& e) const {
        return "SplitPointOffPcurve { face: " + e.face.describe() + ", dart: " + e.dart.describe() + " }";
    }
    std::string operator()(const X::PcurveSplitFailed& e) const {
        return "PcurveSplitFailed(" + e.error.diagnostic_text() + ")";
    }
    std::string operator()(const X::ModelEditFailed& e) const {
        return "ModelEditFailed(" + e.failure.diagnostic_text() + ")";
    }
    std::string operator()(const X::LoopWithoutProfile& e) const {
        return "LoopWithoutProfile { face: " + e.face.describe() + ", dart: " + e.dart.describe() + " }";
    }
};

std::unexpected<FaceEdgeSplitError> split_failed(EdgeSplitError error) {
    return std::unexpected<FaceEdgeSplitError>(X::EdgeSplitFailed{std::move(error)});
}

// The fraction the edge split would refuse only after the pcurve steps had
// misread it: not finite, or a parameter outside the edge's interval.
FaceEdgeSplitResult<void> check_fraction(const Model& model, EdgeKey edge, Dart dart, double fraction) {
    const Interval interval = model.edge_interval(edge, dart);
    const double t = interval.start + (interval.end - interval.start) * fraction;
    const double lo = std::min(interval.start, interval.end);
    const double hi = std::max(interval.start, interval.end);
    if (!(t >= lo - kSplitTolerance && t <= hi + kSplitTolerance)) {
        return split_failed(EdgeSplitError::ParameterOutsideDomain{Interval{lo, hi}, fraction});
    }
    return {};
}

// Whether a pcurve ends where it starts in (u, v), or runs once along a
// period of the surface.
bool pcurve_closes(const TrimmedCurve2& pcurve, const Periodicity& periodicity) {
    const Point2 p0 = pcurve.point_at_fraction(0.0);
    const Point2 p1 = pcurve.point_at_fraction(1.0);
    const double du = p1.x - p0.x;
    const double dv = p1.y - p0.y;
    if (std::hypot(du, dv) <= kSplitTolerance) return true;
    auto spans = [](double along, double across, double period) {
        return std::fabs(std::fabs(along) - period) <= kSplitTolerance && std::fabs(across) <= kSplitTolerance;
    };
    const auto pu = periodicity.u_period();
    const auto pv = periodicity.v_period();
    return (pu && spans(du, dv, *pu)) || (pv && spans(dv, du, *pv));
}

// The face's pcurve along the dart, with the face record.
struct UsePcurve {
    const FaceAttr* record;
    TrimmedCurve2 pcurve;
};

FaceEdgeSplitResult<UsePcurve> pcurve_of_use(const Model& model, const FaceEdgeUse& use) {
    const FaceAttr* record = model.faces().get(use.face);
    if (record == nullptr) return std::unexpected<FaceEdgeSplitError>(X::MissingFace{use.face});
    auto pcurve = Face{&model, use.face, false}.pcurve_at(use.dart);
    if (!pcurve) return std::unexpected<FaceEdgeSplitError>(X::NoPcurveForDart{use.face, use.dart});
    return UsePcurve{record, std::move(*pcurve)};
}

// Samples across a pcurve's interval from which its foot of a point is
// sought in space when the (u, v) foot misses.
constexpr int kSpaceSamples = 128;

// The pcurve parameter within `share` of the interval from `t` whose point on
// the surface lies nearest `point` in space, with that distance: the nearest
// point in (u, v) weighs an angle like a length, so far from the axis it
// lands beside the nearest point in space.
double settle_in_space(const Surface& surface, const TrimmedCurve2& pcurve, const Point& point, double lo, double hi,
                       double& t, double share = 1e-3) {
    auto distance_at = [&](double s) {
        const Point2 on = pcurve.curve.point_at(s);
        return surface.point_at(on.x, on.y).distance_to(point);
    };
    constexpr double kGolden = 0.6180339887498949;
    constexpr int kSteps = 60;
    double a = std::max(lo, t - share * (hi - lo)), b = std::min(hi, t + share * (hi - lo));
    for (int k = 0; k < kSteps; ++k) {
        const double c = b - kGolden * (b - a), d = a + kGolden * (b - a);
        if (distance_at(c) < distance_at(d)) b = d;
        else a = c;
    }
    const double s = 0.5 * (a + b);
    const double here = distance_at(t), there = distance_at(s);
    if (there < here) t = s;
    return std::min(here, there);
}

// The split point in the pcurve's own (u, v) period cell, refused when it does
// not lie on the pcurve, within `reach` in space at most; gives the pcurve
// parameter there.
FaceEdgeSplitResult<double> parameter_on_pcurve(const UsePcurve& use, const FaceEdgeUse& at, const Point& point,
                                                double reach) {
    const Surface& surface = use.record->surface;
    auto uv = surface.parameters_of(point);
    if (!uv) return std::unexpected<FaceEdgeSplitError>(X::PcurveSplitFailed{uv.error()});
    const Point2 aligned = align_uv_with_pcurve(surface, use.pcurve, *uv);
    if (use.pcurve.contains_point(aligned, kSplitTolerance)) return use.pcurve.parameter_of(aligned);
    // Far from the origin an edge's curve and a face's pcurve of it, each
    // computed on its own, part by more than 1e-9 through rounding alone: the
    // point is taken when it lies that share of its own size from the pcurve
    // in space, or within the caller's reach, within the pcurve's interval.
    // The foot is settled in space, not in (u, v).
    const double lo = std::min(use.pcurve.interval.start, use.pcurve.interval.end);
    const double hi = std::max(use.pcurve.interval.start, use.pcurve.interval.end);
    const double size = std::max({1.0, std::fabs(point.x), std::fabs(point.y), std::fabs(point.z)});
    const double off = std::max(kSplitTolerance * size, std::isfinite(reach) ? reach : 0.0);
    double t = use.pcurve.parameter_of(aligned);
    if (std::isfinite(t) && t >= lo && t <= hi && settle_in_space(surface, use.pcurve, point, lo, hi, t) <= off) {
        return t;
    }
    // A pcurve that turns back in one parameter (a section that dips down a
    // cylinder's height and climbs again) passes the point's (u, v) twice
    // over: where the height is large against the angle, as far from unit
    // size, the nearest stretch in (u, v) may be the other one, and no foot
    // near it lies on the point. The foot is then sought along the whole
    // interval in space.
    if (std::isfinite(lo) && std::isfinite(hi) && hi > lo) {
        int best_k = 0;
        double best = std::numeric_limits<double>::infinity();
        for (int k = 0; k <= kSpaceSamples; ++k) {
            const double s = lo + (hi - lo) * (static_cast<double>(k) / kSpaceSamples);
            const Point2 on = use.pcurve.curve.point_at(s);
            const double d = surface.point_at(on.x, on.y).distance_to(point);
            if (d < best) {
                best = d;
                best_k = k;
            }
        }
        // A closed pcurve's two ends are one point: the nearest sample at
        // either end says nothing of which end the foot lies next to, so
        // the foot is settled beside both.
        std::vector<int> around{best_k};
        if (best_k == 0 || best_k == kSpaceSamples) around.push_back(kSpaceSamples - best_k);
        std::optional<std::pair<double, double>> found;
        for (int k : around) {
            double s = lo + (hi - lo) * (static_cast<double>(k) / kSpaceSamples);
            const double d = settle_in_space(surface, use.pcurve, point, lo, hi, s, 1.0 / kSpaceSamples);
            if (d <= off && (!found || d < found->first)) found = std::pair{d, s};
        }
        if (found) return found->second;
    }
    return std::unexpected<FaceEdgeSplitError>(X::SplitPointOffPcurve{at.face, at.dart});
}

// Whether the pieces of a closed edge must be handed over reversed: when the
// face's pcurve along `g` and the edge's curve disagree about which way the
// edge runs, beyond what the darts' relative orientation accounts for.
FaceEdgeSplitResult<bool> pieces_reversed(const Model& model, FaceKey face, EdgeKey edge, Dart g) {
    const FaceAttr* record = model.faces().get(face);
    if (record == nullptr) return std::unexpected<FaceEdgeSplitError>(X::MissingFace{face});
    const auto pcurve = Face{&model, face, false}.pcurve_at(g);
    if (!pcurve) return std::unexpected<FaceEdgeSplitError>(X::NoPcurveForDart{face, g});
    const EdgeAttr* edge_record = model.edges().get(edge);
    if (edge_record == nullptr) return split_failed(EdgeSplitError::MissingEdge{edge});
    const Interval interval = model.edge_interval(edge, edge_record->dart);
    const double span = interval.end - interval.start;
    const Point2 uv = pcurve->point_at_fraction(kOrientationProbe);
    const Point s = record->surface.point_at(uv.x, uv.y);
    const Point a = edge_record->curve.point_at(interval.start + kOrientationProbe * span);
    const Point b = edge_record->curve.point_at(interval.start + (1.0 - kOrientationProbe) * span);
    const auto opposite = model.topology().relative_orientation(edge_record->dart, g, Dim::One);
    if (!opposite) fault("edge orientation requires dart to belong to edge");
    const bool against_curve = s.distance_squared_to(a) > s.distance_squared_to(b);
    return *opposite != against_curve;
}

// Model::profile_key_at_dart of a loop's seed, given the smallest dart of the
// loop's chain: the index's keys first, as the lookup reads them, and else
// that dart's.
std::optional<ProfileKey> profile_of_chain(const Model& model, Dart seed, Dart smallest) {
    const DartIndex& index = model.dart_index();
    std::optional<ProfileKey> found;
    if (const auto known = index.profile_component_key(seed)) {
        found = index.profile(*known);
    } else if (const auto chained = index.chain_component_key(seed)) {
        found = index.profile(*chained);
    } else {
        found = index.profile(smallest);
    }
#ifndef NDEBUG
    if (found != model.profile_key_at_dart(seed)) fault("a loop's profile by its chain's key should be its seed's");
#endif
    return found;
}

// The first boundary dart of the face on the edge's cell, with the edge view
// there.
FaceEdgeSplitResult<Edge> edge_use_on_face(const Model& model, FaceKey face, EdgeKey edge, Dart edge_dart,
                                           std::span<const Edge> face_edges, std::optional<Dart> outer_chain_key) {
    const GMap& map = model.topology();
    const Dart cell = map.cell_representative(edge_dart, Dim::One);
    // A dart lies on the edge's cell when it is one of the cell's few darts.
    const std::vector<Dart> orbit = map.cell_darts(edge_dart, Dim::One);
    const auto on_cell = [&](Dart g) { return std::find(orbit.begin(), orbit.end(), g) != orbit.end(); };
    // An edge that the caller's edges of the face use once, with no dart of
    // its cell but that use's two, lies on the face's free border: the walks
    // of the loops meet its cell at that use alone. Only the loops' profiles
    // need checking then, not their walks.
    if (!face_edges.empty()) {
        std::optional<Dart> use;
        bool once = true;
        for (const Edge& e : face_edges) {
            if (e.key != edge) continue;
            once = once && !use;
            use = e.dart;
        }
        if (use && once && on_cell(*use) &&
            std::all_of(orbit.begin(), orbit.end(),
                        [&](Dart d) { return d == *use || d == map.alpha(Dim::Zero, *use); })) {
            const FaceAttr* record = model.faces().get(face);
            if (record == nullptr) return std::unexpected<FaceEdgeSplitError>(X::MissingFace{face});
            if (const std::vector<LoopDefinition>* definitions = record->boundary.loops()) {
                const auto outer = std::find_if(definitions->begin(), definitions->end(),
                                                [](const LoopDefinition& d) { return d.is_outer(); });
                const bool one_loop = definitions->size() == 1;
                auto check = [&](const LoopDefinition& d) {
                    if (outer_chain_key && one_loop && d.is_outer()) {
                        return profile_of_chain(model, d.seed, *outer_chain_key).has_value();
                    }
                    return model.profile_key_at_dart(d.seed).has_value();
                };
                if (outer != definitions->end() && !check(*outer)) {
                    return std::unexpected<FaceEdgeSplitError>(X::LoopWithoutProfile{face, outer->seed});
                }
                for (const LoopDefinition& d : *definitions) {
                    if (!d.is_outer() && !check(d)) {
                        return std::unexpected<FaceEdgeSplitError>(X::LoopWithoutProfile{face, d.seed});
                    }
                }
            }
            const auto registered = model.edge_key_of_cell(cell);
            if (!registered) return std::unexpected<FaceEdgeSplitError>(X::EdgeNotOnFace{face, edge});
#ifndef NDEBUG
            auto darts = face_boundary_darts(model, face);
            if (!darts || std::count_if(darts->begin(), darts->end(), on_cell) != 1 ||
                std::find(darts->begin(), darts->end(), *use) == darts->end()) {
                fault("an edge on the face's free border should be met once by the loops' walks");
            }
#endif
            return Edge::from_dart(model, *registered, *use);
        }
    }
    // Every loop is walked before the search, so that a loop without a profile
    // is refused wherever the edge lies.
    auto darts = face_boundary_darts(model, face);
    if (!darts) return std::unexpected(std::move(darts.error()));
    for (Dart g : *darts) {
        if (!on_cell(g)) continue;
        const auto registered = model.edge_key_of_cell(cell);
        if (!registered) break;
        return Edge::from_dart(model, *registered, g);
    }
    return std::unexpected<FaceEdgeSplitError>(X::EdgeNotOnFace{face, edge});
}

// Model::profile_key_at_dart of a loop's seed, the loop walked from it and
// closed: the index's keys first, as the lookup reads them, and else the
// smallest dart of the loop's chain (the profile component through the seed)
// from the walk instead of a walk of the chain.
std::optional<ProfileKey> profile_of_walked_loop(const Model& model, Dart seed, std::span<const Dart> walk) {
    const GMap& map = model.topology();
    Dart smallest = walk.front();
    for (Dart d : walk) smallest = std::min({smallest, d, map.alpha(Dim::Zero, d)});
    return profile_of_chain(model, seed, smallest);
}

}  // namespace

std::string FaceEdgeSplitError::to_string() const { return std::visit(FaceEdgeSplitMessage{}, value); }
std::string FaceEdgeSplitError::diagnostic_text() const { return std::visit(FaceEdgeSplitDiagnostic{}, value); }

FaceEdgeSplitResult<std::vector<Dart>> face_boundary_darts(const Model& model, FaceKey face) {
    const FaceAttr* record = model.faces().get(face);
    if (record == nullptr) return std::unexpected<FaceEdgeSplitError>(X::MissingFace{face});
    std::vector<Dart> darts;
    const std::vector<LoopDefinition>* definitions = record->boundary.loops();
    if (definitions == nullptr) return darts;
    std::vector<Dart> seeds;
    seeds.reserve(definitions->size());
    const auto outer = std::find_if(definitions->begin(), definitions->end(),
                                    [](const LoopDefinition& d) { return d.is_outer(); });
    if (outer != definitions->end()) seeds.push_back(outer->seed);
    for (const LoopDefinition& definition : *definitions) {
        if (!definition.is_outer()) seeds.push_back(definition.seed);
    }
    for (Dart seed : seeds) {
        // A closed loop's entries are its walk's, found without a set the size
        // of the map; its chain is each entry with its far dart, so that the
        // loop's profile is found without walking the chain again.
        if (const std::vector<Dart> entries = walked_loop_from(model, seed); !entries.empty()) {
            if (!profile_of_walked_loop(model, seed, entries)) {
                return std::unexpected<FaceEdgeSplitError>(X::LoopWithoutProfile{face, seed});
            }
            darts.insert(darts.end(), entries.begin(), entries.end());
            continue;
        }
        if (!model.profile_key_at_dart(seed)) {
            return std::unexpected<FaceEdgeSplitError>(X::LoopWithoutProfile{face, seed});
        }
        BoundaryWalk walk(model, seed);
        for (auto d = walk.next(); d; d = walk.nth(1)) darts.push_back(*d);
    }
    return darts;
}

EdgeSplitResult<Point> edge_point_at_fraction(const Model& model, EdgeKey edge, double fraction) {
    const EdgeAttr* record = model.edges().get(edge);
    if (record == nullptr) return std::unexpected(EdgeSplitError::MissingEdge{edge});
    const Interval interval = model.edge_interval(edge, record->dart);
    // The same expression as the edge split's own, so that the point found
    // here is the vertex the cut places.
    return record->curve.point_at(interval.start + (interval.end - interval.start) * fraction);
}

EdgeSplitResult<std::vector<FaceEdgeUse>> face_uses_of_edge(const Model& model, EdgeKey edge, FaceKey known,
                                                            std::span<const Edge> known_edges) {
    const EdgeAttr* record = model.edges().get(edge);
    if (record == nullptr) return std::unexpected(EdgeSplitError::MissingEdge{edge});
    std::vector<FaceEdgeUse> uses;
    // When every dart of the edge's orbit is one of the known face's, at its
    // uses of the edge (an edge on the free border of a sheet of faces), that
    // face is the only one around it, and its 2-cell, which finding the faces
    // would walk, need not be walked.
    if (!known_edges.empty() && model.faces().contains(known)) {
        const GMap& map = model.topology();
        std::vector<Dart> own;
        for (const Edge& e : known_edges) {
            if (e.key == edge) {
                own.push_back(e.dart);
                own.push_back(map.alpha(Dim::Zero, e.dart));
            }
        }
        const std::vector<Dart> orbit = map.cell_darts(record->dart, Dim::One);
        const bool only_known = !own.empty() && std::all_of(orbit.begin(), orbit.end(), [&](Dart d) {
            return std::find(own.begin(), own.end(), d) != own.end();
        });
        if (only_known) {
            for (const Edge& e : known_edges) {
                if (e.key == edge) uses.push_back(FaceEdgeUse{known, e.dart});
            }
            std::sort(uses.begin(), uses.end(), [](const FaceEdgeUse& a, const FaceEdgeUse& b) { return a.dart < b.dart; });
            uses.erase(std::unique(uses.begin(), uses.end()), uses.end());
            return uses;
        }
    }
    for (const Face& around : Edge::faces(model, record->dart)) {
        if (!model.faces().contains(around.key)) fault("face should be in the model");
        // The face's own side: its pcurves are stored under the darts at which
        // its loops' walks enter their edges.
        const Face face{&model, around.key, false};
        const auto add_uses = [&](std::span<const Edge> edges) {
            for (const Edge& e : edges) {
                if (e.key == edge) uses.push_back(FaceEdgeUse{face.key, e.dart});
            }
        };
        if (!known_edges.empty() && face.key == known) {
            add_uses(known_edges);
        } else {
            // A whole torus or sphere cut by an earlier section may keep the
            // bare loops that stood for its missing boundary: its edges
            // cannot be read, and the cut is refused rather than walked.
            const Surface& surface = face.attr().surface;
            if (surface.is<Torus>() || surface.is<Sphere>())
                for (const BoundaryCycle& loop : face.loops())
                    for (Dart d : loop.darts)
                        if (!model.edge_key_of_cell(model.topology().cell_representative(d, Dim::One)))
                            return std::unexpected(EdgeSplitError::MissingEdge{edge});
            add_uses(face.edges());
        }
    }
    std::sort(uses.begin(), uses.end(), [](const FaceEdgeUse& a, const FaceEdgeUse& b) {
        if (a.face != b.face) return KeyOrder{}(a.face, b.face);
        return a.dart < b.dart;
    });
    uses.erase(std::unique(uses.begin(), uses.end()), uses.end());
    return uses;
}

FaceEdgeSplitResult<std::vector<PcurveCutUpdate>> face_split_points_next(const Model& model,
                                                                         const std::vector<FaceEdgeUse>& uses,
                                                                         const Point& split_point, double reach) {
    std::vector<PcurveCutUpdate> updates;
    updates.reserve(uses.size());
    for (const FaceEdgeUse& use : uses) {
        auto found = pcurve_of_use(model, use);
        if (!found) return std::unexpected(std::move(found.error()));
        auto t = parameter_on_pcurve(*found, use, split_point, reach);
        if (!t) return std::unexpected(std::move(t.error()));
        const Interval interval = found->pcurve.interval;
        const double length = interval.end - interval.start;
        const double at = length != 0.0 ? std::clamp((*t - interval.start) / length, 0.0, 1.0) : 0.0;
        updates.push_back(PcurveCutUpdate{use.face, use.dart, std::move(found->pcurve), at});
    }
    return updates;
}

// A closed NURBS pcurve over its whole domain, restarted at `start` inside
// it: evaluation clamps at the domain's ends, so the interval cannot simply
// run on past them as a line's or a circle's does. The part before `start`
// moves by the pcurve's step from its start to its end, which is a whole
// period on a periodic surface; a pcurve run backwards keeps its sense.
// Nothing for any other pcurve, which turns by its interval alone.
std::optional<TrimmedCurve2> restarted_nurbs_pcurve(const TrimmedCurve2& pcurve, double start) {
    const NurbsCurve2* nurbs = pcurve.curve.get_if<NurbsCurve2>();
    if (nurbs == nullptr) return std::nullopt;
    const auto [lo, hi] = nurbs->domain();
    const Interval i = pcurve.interval;
    if (std::min(i.start, i.end) != lo || std::max(i.start, i.end) != hi) return std::nullopt;
    if (!(start > lo + kSplitTolerance && start < hi - kSplitTolerance)) return std::nullopt;
    const Vector2 step = nurbs->point_at(hi) - nurbs->point_at(lo);
    const auto moved_by = [](Vector2 d) {
        return [d](const HomogeneousPoint2& h) { return HomogeneousPoint2{h.x + d.x * h.w, h.y + d.y * h.w, h.w}; };
    };
    auto restarted = restarted_closed_curve(*nurbs, start, moved_by(step));
    if (!restarted) return std::nullopt;
    const double length = hi - lo;
    if (i.start < i.end) return TrimmedCurve2{std::move(*restarted), {start, start + length}};
    // Run backwards from `start`, the pcurve reaches the domain's start and
    // goes on from its end, one step back: the restarted curve moved back by
    // the step and the length.
    std::vector<double> knots(restarted->knots.values().begin(), restarted->knots.values().end());
    for (double& k : knots) k -= length;
    std::vector<HomogeneousPoint2> points = restarted->control_points;
    for (HomogeneousPoint2& h : points) h = moved_by(Vector2{-step.x, -step.y})(h);
    auto vector = KnotVector::try_new(std::move(knots));
    if (!vector) return std::nullopt;
    auto back = NurbsCurve2::try_new(restarted->degree, std::move(points), std::move(*vector));
    if (!back) return std::nullopt;
    return TrimmedCurve2{std::move(*back), {start, start - length}};
}

FaceEdgeSplitResult<std::vector<PcurveRotation>> face_split_parameters_next(const Model& model,
                                                                            const std::vector<FaceEdgeUse>& uses,
                                                                            const Point& split_point,
                                                                            double reach) {
    std::vector<PcurveRotation> updates;
    updates.reserve(uses.size());
    const GMap& map = model.topology();
    for (const FaceEdgeUse& use : uses) {
        auto found = pcurve_of_use(model, use);
        if (!found) return std::unexpected(std::move(found.error()));
        if (!pcurve_closes(found->pcurve, found->record->surface.periodicity())) continue;
        auto t = parameter_on_pcurve(*found, use, split_point, reach);
        if (!t) return std::unexpected(std::move(t.error()));
        const Interval interval = found->pcurve.interval;
        const double length = interval.end - interval.start;
        double turn = (*t - interval.start) / length;
        turn -= std::floor(turn);
        // A cut this close to the end of the closed curve is at its start.
        if (std::fabs(length) * (1.0 - turn) <= kSplitTolerance) turn = 0.0;
        const double start = interval.start + turn * length;
        Dart stored = use.dart;
        for (Dart d : {use.dart, map.alpha(Dim::Zero, use.dart), map.alpha(Dim::Two, use.dart)}) {
            if (found->record->pcurves.contains(d)) {
                stored = d;
                break;
            }
        }
        if (auto restarted = restarted_nurbs_pcurve(found->pcurve, start)) {
            updates.push_back(PcurveRotation{use.face, stored, std::move(*restarted)});
            continue;
        }
        updates.push_back(
            PcurveRotation{use.face, stored, TrimmedCurve2{std::move(found->pcurve.curve), {start, start + length}}});
    }
    return updates;
}

FaceEdgeSplitResult<EdgeSplitOutcome> split_face_boundary_edge(Model& model, FaceKey face, EdgeKey edge,
                                                               double fraction, std::span<const Edge> face_edges,
                                                               std::optional<Dart> outer_chain_key, double reach) {
    if (!std::isfinite(fraction)) return split_failed(EdgeSplitError::NonFiniteParameter{fraction});
    if (!model.faces().contains(face)) return std::unexpected<FaceEdgeSplitError>(X::MissingFace{face});
    const EdgeAttr* record = model.edges().get(edge);
    if (record == nullptr) return split_failed(EdgeSplitError::MissingEdge{edge});
    const Dart edge_dart = record->dart;
    if (auto checked = check_fraction(model, edge, edge_dart, fraction); !checked) {
        return std::unexpected(std::move(checked.error()));
    }

    auto on_face = edge_use_on_face(model, face, edge, edge_dart, face_edges, outer_chain_key);
    if (!on_face) return std::unexpected(std::move(on_face.error()));
    bool reverse_pieces = false;
    if (on_face->ends != EdgeEnds::Bounded) {
        auto reversed = pieces_reversed(model, face, edge, on_face->dart);
        if (!reversed) return std::unexpected(std::move(reversed.error()));
        reverse_pieces = *reversed;
    }

    const Edge own = Edge::from_dart(model, edge, edge_dart);
    auto point = edge_point_at_fraction(model, edge, fraction);
    if (!point) return split_failed(std::move(point.error()));
    // Without the caller's edges, an edge whose two darts are the face's use
    // of it lies on the face's free border: that use is its only one, and the
    // faces around it need not have their loops walked to find it.
    std::span<const Edge> known_edges = face_edges;
    if (known_edges.empty()) {
        const GMap& map = model.topology();
        const std::vector<Dart> orbit = map.cell_darts(edge_dart, Dim::One);
        const Dart use = on_face->dart;
        if (orbit.size() == 2 &&
            std::all_of(orbit.begin(), orbit.end(), [&](Dart d) { return d == use || d == map.alpha(Dim::Zero, use); })) {
            known_edges = std::span<const Edge>(&*on_face, 1);
        }
    }
    auto uses = face_uses_of_edge(model, edge, face, known_edges);
    if (!uses) return split_failed(std::move(uses.error()));

    // Every update is computed before the map changes: the cut renumbers
    // nothing, but the pcurves must be read where the edge still is whole.
    std::vector<PcurveCutUpdate> cuts;
    std::vector<PcurveRotation> rotations;
    if (own.ends == EdgeEnds::NoVertex) {
        auto collected = face_split_parameters_next(model, *uses, *point, reach);
        if (!collected) return std::unexpected(std::move(collected.error()));
        rotations = std::move(*collected);
    } else {
        auto collected = face_split_points_next(model, *uses, *point, reach);
        if (!collected) return std::unexpected(std::move(collected.error()));
        cuts = std::move(*collected);
    }

    // The edge split's look-ups are made here, so that the index can be taken
    // out and carried through the cut rather than copied: a copy costs the
    // whole model on every split. The labelling is taken first, while the
    // index it goes with is still built.
    const EdgeSplitReadings read{model.edge_interval(edge, edge_dart),
                                 model.vertex_key_of_cell(model.topology().cell_representative(edge_dart, Dim::Zero))
                                     .has_value()};
    CarriedLabelling labelled(model);
    KeptDartIndex kept(model, face);
    kept.note_split_edge(model, edge);
    auto outcome = split_edge_at_parameter(model, edge, fraction, reverse_pieces, read);
    if (!outcome) return split_failed(std::move(outcome.error()));

    for (PcurveCutUpdate& update : cuts) {
        // The dart that starts the second piece on the same side of the face.
        const Dart second = model.topology().alpha(Dim::One, model.topology().alpha(Dim::Zero, update.dart));
        const Interval interval = update.pcurve.interval;
        const double cut = interval.start + update.at * (interval.end - interval.start);
        FaceAttr* stored = model.faces_mut().get(update.face);
        if (stored == nullptr) return std::unexpected<FaceEdgeSplitError>(X::MissingFace{update.face});
        stored->pcurves.erase(update.dart);
        stored->pcurves.insert_or_assign(update.dart, TrimmedCurve2{update.pcurve.curve, {interval.start, cut}});
        stored->pcurves.insert_or_assign(second, TrimmedCurve2{std::move(update.pcurve.curve), {cut, interval.end}});
    }
    for (PcurveRotation& update : rotations) {
        FaceAttr* stored = model.faces_mut().get(update.face);
        if (stored == nullptr) return std::unexpected<FaceEdgeSplitError>(X::MissingFace{update.face});
        stored->pcurves.insert_or_assign(update.dart, std::move(update.pcurve));
    }
    // The faces' 2-cells only gained the new darts, numbered after every old
    // one, so the cut face's leading dart stays. The labelling first: the
    // index's walks across the cut read it.
    labelled.finish(model);
    kept.finish_grown(model, {});
    return std::move(*outcome);
}

Curve curve_along_span(const TrimmedCurve& span) {
    if (span.interval.start > span.interval.end) return span.curve.reversed();
    return span.curve;
}

std::vector<LoopDefinition> filter_scaffold_cells(const FaceBoundary& boundary) {
    std::vector<LoopDefinition> kept;
    const std::vector<LoopDefinition>* definitions = boundary.loops();
    if (definitions == nullptr) return kept;
    for (const LoopDefinition& definition : *definitions) {
        if (definition.role != LoopDefinition::Role::Inner) kept.push_back(definition);
    }
    return kept;
}

}  // namespace tolm
