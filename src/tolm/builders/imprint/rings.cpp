#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include <absl/functional/function_ref.h>

#include "tolm/base/fault.h"
#include "tolm/builders/imprint/imprints.h"
#include "tolm/builders/imprint/kept_index.h"
#include "tolm/model/boundary.h"
#include "tolm/model/carried_labelling.h"
#include "tolm/model/model.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/loop.h"

namespace tolm {

namespace {

// How far a chain's advance along the axis may miss a whole period, as a
// share of it, and still go once round: a section fitted across a closed face
// ends within its fitting tolerance of its start's copy a period on, not on it.
constexpr double kRingTurnTolerance = 1e-8;

double axis_of(Point2 p, ParameterAxis axis) { return axis == ParameterAxis::U ? p.x : p.y; }
double other_of(Point2 p, ParameterAxis axis) { return axis == ParameterAxis::U ? p.y : p.x; }

std::vector<std::pair<Dart, ParameterAxis>> wrapping_and_capping_seeds(const FaceAttr& record) {
    std::vector<std::pair<Dart, ParameterAxis>> out;
    if (const auto* loops = record.boundary.loops()) {
        for (const LoopDefinition& d : *loops) {
            if (d.role == LoopDefinition::Role::Wrapping || d.role == LoopDefinition::Role::Capping) {
                out.emplace_back(d.seed, d.axis);
            }
        }
    }
    return out;
}

std::vector<Imprint> ring_link_imprints(std::span<const RingLink> links) {
    std::vector<Imprint> out;
    out.reserve(links.size());
    for (const RingLink& link : links) out.push_back(link.imprint.to_owned());
    return out;
}

std::vector<ImprintedEdge> ring_imprinted_edges(std::span<const EdgeKey> keys, std::span<const RingLink> links) {
    std::vector<ImprintedEdge> out;
    const std::size_t n = std::min(keys.size(), links.size());
    for (std::size_t i = 0; i < n; ++i) out.push_back({keys[i], links[i].index, links[i].from, links[i].to});
    return out;
}

// Whether a profile is registered on the chain through the dart, as the
// model's lookup finds it. A ring cut asks this between its edits, when the
// lookup would build the dart index over the whole model only for the cut's
// next edit to drop it: without a built index, the profile records whose dart
// lies on the chain are looked for in the store instead.
bool chain_has_profile(const Model& model, Dart dart) {
    if (model.dart_index_is_built()) return model.profile_key_at_dart(dart).has_value();
    const GMap& map = model.topology();
    const std::vector<Dart> component = model.profile_component(dart);
    if (component.empty()) return false;
    const Dart smallest = *std::min_element(component.begin(), component.end());
    DartSet on_chain(map.dart_count());
    for (Dart d : component) on_chain.insert(d);
    for (const auto& [key, profile] : model.profiles()) {
        if (!map.contains(profile.dart) || !on_chain.contains(profile.dart)) continue;
        // The index keys a record by the smallest dart of the chain walked
        // from the record's own dart.
        const std::vector<Dart> theirs = model.profile_component(profile.dart);
        if (!theirs.empty() && *std::min_element(theirs.begin(), theirs.end()) == smallest) return true;
    }
    return false;
}

// The vertex whose cell holds the dart, as the model's lookup finds it. As
// with the profile test, the lookup is made by a scan of the vertex store
// when no dart index is built, rather than build one that the next edit drops.
std::optional<VertexKey> vertex_at_dart(const Model& model, Dart dart) {
    const GMap& map = model.topology();
    if (model.dart_index_is_built()) return model.vertex_key_of_cell(map.cell_representative(dart, Dim::Zero));
    DartSet cell(map.dart_count());
    for (Dart d : map.cell_darts(dart, Dim::Zero)) cell.insert(d);
    std::optional<VertexKey> found;
    for (const auto& [key, vertex] : model.vertices()) {
        if (!map.contains(vertex.dart) || !cell.contains(vertex.dart)) continue;
        // Two records on one cell: the index settles which one it names.
        if (found) return model.vertex_key_of_cell(map.cell_representative(dart, Dim::Zero));
        found = key;
    }
    return found;
}

// The darts of the face's loop through the seed, one per edge from the seed
// on, as the face's loop walk gives them started there: the walk turns
// across the face's cuts as the boundary walk does, whose every other dart
// they are.
std::vector<Dart> loop_corners_from(const Model& model, Dart seed) {
    const std::vector<Dart> walked = BoundaryWalk(model, seed).collect_darts();
    std::vector<Dart> corners;
    corners.reserve(walked.size() / 2 + 1);
    for (std::size_t i = 0; i < walked.size(); i += 2) corners.push_back(walked[i]);
    return corners;
}

// The walk of the loop through the seed, every dart once; the loop must be a
// registered profile.
ImprintResult<std::vector<Dart>> profile_loop_darts(const Model& model, FaceKey face, Dart seed) {
    if (!chain_has_profile(model, seed)) return std::unexpected(ImprintError::MissingProfile{face, seed});
    return BoundaryWalk(model, seed).collect_darts();
}

Lineage merged_from(FaceKey face) { return Lineage::Merged{{EntityKey(face)}}; }

PcurveMap copy_map(const PcurveMap& m) { return m; }

// A ring chain cut into `face`: fresh section edges along the chain and
// against it, sewn to each other, each side's loop registered as a profile.
struct RingCut {
    FreshSection side_a, side_b;
    std::vector<EdgeKey> keys;
};

ImprintResult<RingCut> cut_ring_chain(Model& model, FaceKey face, const Surface& surface,
                                      std::span<const RingLink> links) {
    const std::vector<Imprint> forward = ring_link_imprints(links);
    const std::vector<Imprint> backward = reversed_imprint_chain(forward);
    RingCut cut{fresh_section_edges(model, face, surface, forward), fresh_section_edges(model, face, surface, backward),
                {}};
    auto keys = sew_section_sides(model, face, cut.side_a.edges, cut.side_b.edges);
    if (!keys) return std::unexpected(keys.error());
    cut.keys = std::move(*keys);
    model.add_profile(cut.side_a.first_dart, merged_from(face));
    model.add_profile(cut.side_b.first_dart, merged_from(face));
    return cut;
}

// A closed face cut in two gives up its own cells (its seam, from pole to
// pole), which then lie in neither part and in no face. A sheet's root or a
// solid's shell dart among them would start every later walk of the shell
// there and find no face until the edit is committed: each such dart moves
// onto the kept side of the cut, with the sense it had against the face's
// dart.
void move_shell_darts_off_closed_face(Model& model, Dart closed_dart, Dart kept) {
    const GMap& map = model.topology();
    if (!map.contains(closed_dart)) return;
    const std::vector<Dart> given_up = map.cell_darts(closed_dart, Dim::Three);
    DartSet old_cells(map.dart_count());
    for (Dart d : given_up) old_cells.insert(d);
    if (old_cells.contains(kept)) return;
    const auto moved = [&](Dart d) -> std::optional<Dart> {
        if (!map.contains(d) || !old_cells.contains(d)) return std::nullopt;
        const std::optional<bool> against = map.relative_orientation(closed_dart, d, Dim::Three);
        return against && *against ? map.alpha(Dim::Zero, kept) : kept;
    };
    bool changed = false;
    for (auto [key, sheet] : model.sheets()) {
        if (const auto to = moved(sheet.root)) {
            model.sheets_mut().get(key)->root = *to;
            changed = true;
        }
    }
    for (auto [key, solid] : model.solids()) {
        const auto outer = moved(solid.outer_shell);
        std::vector<std::pair<std::size_t, Dart>> inner;
        for (std::size_t i = 0; i < solid.inner_shell_darts().size(); ++i) {
            if (const auto to = moved(solid.inner_shell_darts()[i])) inner.emplace_back(i, *to);
        }
        if (!outer && inner.empty()) continue;
        SolidAttr* record = model.solids_mut().get(key);
        if (outer) record->outer_shell = *outer;
        for (const auto& [i, to] : inner) (*record->inner_shells)[i] = to;
        changed = true;
    }
    if (changed) model.invalidate_caches();
}

// --- Holes carried across a ring cut. ---
//
// A ring never crosses a hole (it would end on the hole's edges and be no
// ring), so each hole of the face lies wholly on one side of it. Each hole
// hangs from the rest of the face by a cut, to the face's first loop or to
// another hole; the ring's cut hangs every hole again from the loop of the
// side that holds it.

struct RingHole {
    Dart seed;
    std::vector<std::pair<Dart, TrimmedCurve2>> pcurves;
    Point2 probe;  // a point on the hole's boundary
    bool carried = false;
    std::vector<Dart> cut;  // the darts of the cut it hangs by, once carried
};

// The face's inner loops with their pcurves; nothing when one has none.
std::optional<std::vector<RingHole>> face_holes(const Model& model, const FaceAttr& record) {
    std::vector<RingHole> holes;
    const auto* loops = record.boundary.loops();
    if (loops == nullptr) return holes;
    for (const LoopDefinition& loop : *loops) {
        if (loop.role != LoopDefinition::Role::Inner) continue;
        RingHole hole{loop.seed, {}, {}, false, {}};
        for (Dart d : BoundaryWalk(model, loop.seed).collect_darts()) {
            if (const auto it = record.pcurves.find(d); it != record.pcurves.end()) hole.pcurves.emplace_back(d, it->second);
        }
        if (hole.pcurves.empty()) return std::nullopt;
        hole.probe = hole.pcurves.front().second.point_at_fraction(0.5);
        holes.push_back(std::move(hole));
    }
    return holes;
}

// The ring's level (its coordinate across the axis) where it passes the
// hole's probe along the axis: the nearest of its samples there, modulo the
// axis's period.
double ring_level_near(std::span<const RingLink> links, ParameterAxis axis, std::optional<double> period, Point2 probe) {
    double best = std::numeric_limits<double>::infinity(), level = 0.0;
    for (const RingLink& link : links) {
        for (int i = 0; i <= 32; ++i) {
            const Point2 p = link.imprint.pcurve.point_at_fraction(static_cast<double>(i) / 32.0);
            double d = axis_of(p, axis) - axis_of(probe, axis);
            if (period && std::isfinite(*period) && *period > 0.0) d -= *period * std::round(d / *period);
            if (std::abs(d) < best) {
                best = std::abs(d);
                level = other_of(p, axis);
            }
        }
    }
    return level;
}

// Hangs the hole's cut from the vertex at the far end of the edge of
// `onto`, a dart of the loop that is to hold it; false while the hole still
// holds the cuts of other holes (they are carried first). `reference` runs
// with the face's boundary. `left` is given a dart of the cell the cut
// leaves, `cut` the cut's darts.
ImprintResult<bool> carry_hole_cut(Model& model, Dart seed, Dart reference, Dart onto, Dart& left,
                                   std::vector<Dart>& cut) {
    const std::vector<Dart> darts = BoundaryWalk(model, seed).collect_darts();
    const GMap& map = model.topology();
    DartSet on_hole(map.dart_count());
    for (Dart d : darts) on_hole.insert(d);
    // The cuts that meet the hole, fanned out at each of its corners: several
    // may meet at one corner (a later hole's cut hung where an earlier one
    // leaves).
    std::vector<Dart> ends;
    for (std::size_t i = 0; i < darts.size(); i += 2) {
        Dart d = map.alpha(Dim::One, map.alpha(Dim::Zero, darts[i]));
        for (std::size_t guard = 0; guard <= darts.size() + 64 && !on_hole.contains(d) && model.edge_is_cut(d); ++guard) {
            ends.push_back(d);
            d = map.alpha(Dim::One, map.alpha(Dim::Two, d));
        }
    }
    if (ends.size() != 1) return false;
    const std::optional<std::pair<Dart, Dart>> turn{{ends.front(), map.alpha(Dim::Two, ends.front())}};
    const Dart x = map.alpha(Dim::Zero, turn->first), y = map.alpha(Dim::Zero, turn->second);
    const auto against = map.relative_orientation(reference, x, Dim::Two);
    const bool x_with = against && !*against;
    const Dart with = x_with ? x : y, other = x_with ? y : x;
    left = map.alpha(Dim::One, with);
    cut = map.cell_darts(with, Dim::One);
    if (const auto vertex = model.vertex_key_of_cell(map.cell_representative(with, Dim::Zero))) {
        const VertexAttr* attr = model.vertices().get(*vertex);
        if (attr != nullptr && (attr->dart == with || attr->dart == other))
            model.vertices_mut().get(*vertex)->dart = map.alpha(Dim::One, attr->dart);
    }
    if (auto r = model.splice_alpha1(with, other, onto); !r) return std::unexpected(ImprintError::Edit{r.error()});
    return true;
}

// Carries the cuts of the holes for which `onto` gives a dart, the holes
// that hold no other's cut first.
ImprintResult<void> carry_hole_cuts(Model& model, FaceKey face, std::vector<RingHole>& holes, Dart reference,
                                    absl::FunctionRef<Dart(const RingHole&)> onto, std::vector<Dart>& left) {
    for (std::size_t round = 0; round < holes.size(); ++round) {
        bool all = true;
        for (RingHole& hole : holes) {
            if (hole.carried) continue;
            Dart from;
            auto carried = carry_hole_cut(model, hole.seed, reference, onto(hole), from, hole.cut);
            if (!carried) return std::unexpected(carried.error());
            if (*carried) {
                hole.carried = true;
                left.push_back(from);
            } else {
                all = false;
            }
        }
        if (all) break;
    }
    for (const RingHole& hole : holes) {
        if (!hole.carried) return std::unexpected(ImprintError::NoSingleCutTurn{face, hole.seed});
    }
    model.invalidate_caches();
    return {};
}

// The hole's pcurves moved across the axis by the whole periods that put its
// probe within [low, low + period).
ImprintResult<void> shift_hole_into(RingHole& hole, ParameterAxis axis, std::optional<double> period, double low) {
    if (!period || !(std::isfinite(*period) && *period > 0.0)) return {};
    const double k = std::floor((other_of(hole.probe, axis) - low) / *period);
    if (k == 0.0) return {};
    const Vector2 shift = axis == ParameterAxis::U ? Vector2{0.0, -k * *period} : Vector2{-k * *period, 0.0};
    for (auto& [dart, pcurve] : hole.pcurves) {
        auto moved = pcurve.translated(shift);
        if (!moved) return std::unexpected(ImprintError::Nurbs{moved.error()});
        pcurve = std::move(*moved);
    }
    hole.probe = hole.probe + shift;
    return {};
}

// --- Closed faces cut through their poles. ---
//
// A closed curve through both poles of a closed face (a meridian circle of a
// sphere) is no ring: in (u, v) it is two arcs from pole line to pole line,
// and at each pole its parameters jump along the pole line. It cuts the face
// into two faces, each bounded by one outer loop of both arcs whose corners
// are the poles.

// The singular value of the other direction that p lies on, if any.
std::optional<double> pole_line_of(Point2 p, ParameterAxis axis, std::span<const double> singular) {
    for (double s : singular) {
        if (std::abs(other_of(p, axis) - s) <= 1e-9) return s;
    }
    return std::nullopt;
}

// How `next_start` continues from `end`: the whole-period shift along the axis
// that puts it on `end`, or no shift at a pole where both lie on one pole line
// (any jump along it is the same point); nothing when they do not meet.
struct PoleJoin {
    double shift = 0.0;
    bool at_pole = false;
};

std::optional<PoleJoin> join_at(Point2 end, Point2 next_start, ParameterAxis axis, double period,
                                std::span<const double> singular) {
    const auto a = pole_line_of(end, axis, singular), b = pole_line_of(next_start, axis, singular);
    if (a && b && *a == *b) return PoleJoin{0.0, true};
    const double shift = std::round((axis_of(end, axis) - axis_of(next_start, axis)) / period) * period;
    const Point2 moved = axis == ParameterAxis::U ? Point2{next_start.x + shift, next_start.y}
                                                  : Point2{next_start.x, next_start.y + shift};
    if (moved.distance_to(end) <= 1e-9) return PoleJoin{shift, false};
    return std::nullopt;
}

Vector2 along(ParameterAxis axis, double d) { return axis == ParameterAxis::U ? Vector2{d, 0.0} : Vector2{0.0, d}; }

// The signed (u, v) area of a loop of pcurves, 16 samples each, the members
// from `moved` on shifted by `shift`.
double loop_area(std::span<const FaceSectionEdge> edges, std::size_t moved, Vector2 shift) {
    std::vector<Point2> ring;
    ring.reserve(16 * edges.size());
    for (std::size_t k = 0; k < edges.size(); ++k) {
        const std::vector<Point2> samples = edges[k].pcurve.sample_points(16);
        for (std::size_t j = 0; j + 1 < samples.size(); ++j) ring.push_back(k < moved ? samples[j] : samples[j] + shift);
    }
    double sum = 0.0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const Point2 p = ring[i], q = ring[(i + 1) % ring.size()];
        sum += p.x * q.y - p.y * q.x;
    }
    return sum / 2.0;
}

// Moves the second arc of one side (its edges from `second` on) by whole
// periods so that its loop bounds, with positive area, the region between the
// arcs: the loop's area changes by one strip per period, so exactly one shift
// leaves it between zero and the strip. False for an arc pair without area
// between them, or a shift that cannot be made.
bool lay_out_side(FreshSection& side, std::size_t second, ParameterAxis axis, double period) {
    const double a0 = loop_area(side.edges, second, along(axis, 0.0));
    const double strip = loop_area(side.edges, second, along(axis, period)) - a0;
    if (!std::isfinite(a0) || !std::isfinite(strip) || strip == 0.0) return false;
    const double m = a0 / std::abs(strip);
    const double whole = strip > 0.0 ? -std::floor(m) : std::floor(m);
    const double area = a0 + whole * strip;
    if (!(area > 1e-9 * std::abs(strip) && area < (1.0 - 1e-9) * std::abs(strip))) return false;
    const Vector2 shift = along(axis, whole * period);
    if (shift.x == 0.0 && shift.y == 0.0) return true;
    for (std::size_t k = second; k < side.edges.size(); ++k) {
        FaceSectionEdge& edge = side.edges[k];
        auto moved = edge.pcurve.translated(shift);
        if (!moved) return false;
        edge.pcurve = std::move(*moved);
        side.pcurves.insert_or_assign(edge.dart, edge.pcurve);
    }
    return true;
}

// The imprints as one chain closed in the face: links joined end to start
// (moved by whole periods where needed) that cross the two pole lines once
// each, starting at one crossing, with the number of links of the first arc;
// or that touch one pole line once, starting off it, with 0 for that number.
// Nothing when the imprints do not form such a chain.
std::optional<std::pair<std::vector<RingLink>, std::size_t>> pole_to_pole_chain(std::span<const Imprint> imprints,
                                                                               ParameterAxis axis, double period,
                                                                               std::span<const double> singular) {
    std::vector<RingLink> links;
    links.push_back({imprints[0].to_owned(), 0, 0.0, 1.0});
    std::vector<bool> taken(imprints.size(), false);
    taken[0] = true;
    std::vector<std::size_t> pole_joins;
    for (std::size_t count = 1; count < imprints.size(); ++count) {
        const Point2 end = links.back().imprint.pcurve.point_at_fraction(1.0);
        bool found = false;
        for (std::size_t j = 0; j < imprints.size() && !found; ++j) {
            if (taken[j]) continue;
            for (bool reversed : {false, true}) {
                Imprint candidate = reversed ? imprints[j].reversed() : imprints[j].to_owned();
                const auto join = join_at(end, candidate.pcurve.point_at_fraction(0.0), axis, period, singular);
                if (!join) continue;
                if (join->shift != 0.0) {
                    auto moved = candidate.pcurve.translated(along(axis, join->shift));
                    if (!moved) return std::nullopt;
                    candidate.pcurve = std::move(*moved);
                }
                if (join->at_pole) pole_joins.push_back(links.size());
                links.push_back({std::move(candidate), j, reversed ? 1.0 : 0.0, reversed ? 0.0 : 1.0});
                taken[j] = true;
                found = true;
                break;
            }
        }
        if (!found) return std::nullopt;
    }
    // The chain closes on its first link, at a pole or (modulo the period) off one.
    const auto closing = join_at(links.back().imprint.pcurve.point_at_fraction(1.0),
                                 links.front().imprint.pcurve.point_at_fraction(0.0), axis, period, singular);
    if (!closing) return std::nullopt;
    if (closing->at_pole) pole_joins.push_back(0);
    std::sort(pole_joins.begin(), pole_joins.end());
    const auto pole_at = [&](std::size_t k) {
        return *pole_line_of(links[k].imprint.pcurve.point_at_fraction(0.0), axis, singular);
    };
    std::size_t start = 0, split = 0;
    if (pole_joins.size() == 2) {
        if (pole_at(pole_joins[0]) == pole_at(pole_joins[1])) return std::nullopt;
        // Start at a pole crossing.
        start = pole_joins[0];
        split = pole_joins[1] - pole_joins[0];
    } else if (pole_joins.size() == 1 && links.size() >= 2) {
        // Start just after the link that leaves the pole, off the poles.
        start = (pole_joins[0] + 1) % links.size();
    } else {
        return std::nullopt;
    }
    // The links stay continuous off the poles: a closing join off them is
    // made so by moving the links after it.
    if (start != 0) {
        if (closing->shift != 0.0) {
            for (std::size_t k = 0; k < start; ++k) {
                auto moved = links[k].imprint.pcurve.translated(along(axis, closing->shift));
                if (!moved) return std::nullopt;
                links[k].imprint.pcurve = std::move(*moved);
            }
        }
        std::rotate(links.begin(), links.begin() + static_cast<std::ptrdiff_t>(start), links.end());
    }
    return std::make_pair(std::move(links), split);
}

// The two sides of a cut along a chain through one pole, laid out: the side
// that bounds a region with its jump along the pole line is an outer loop;
// the other encloses the far pole and caps the face there, turned once round
// the period. `a_outer` says which side is the outer one, `pole` is the pole
// line the chain runs through.
struct PoleLoopSides {
    bool a_outer = false;
    double pole = 0.0;
    LoopDefinition cap;
};

ImprintResult<PoleLoopSides> lay_out_pole_loop(FreshSection& side_a, FreshSection& side_b, std::size_t n,
                                               ParameterAxis axis, double period, std::span<const double> singular,
                                               FaceKey face, std::uint64_t index) {
    const auto pole_edge = [&](const FreshSection& side) {
        for (std::size_t k = 1; k < n; ++k) {
            if (pole_line_of(side.edges[k].start_uv, axis, singular)) return k;
        }
        return std::size_t{0};
    };
    const bool a_outer = loop_area(side_a.edges, n, along(axis, 0.0)) > 0.0;
    FreshSection& outer = a_outer ? side_a : side_b;
    FreshSection& capping = a_outer ? side_b : side_a;
    const std::size_t q_outer = pole_edge(outer), q_capping = pole_edge(capping);
    if (q_outer == 0 || q_capping == 0 || !lay_out_side(outer, q_outer, axis, period)) {
        return std::unexpected(ImprintError::ImprintNotPlaced{face, index});
    }
    const double pole = *pole_line_of(capping.edges[q_capping].start_uv, axis, singular);
    const bool far_high = std::any_of(singular.begin(), singular.end(), [&](double v) { return v > pole; });
    // A cap at the high pole runs once round with the axis, one at the low
    // pole against it; the jump along the pole line makes up the turn.
    double turn = 0.0;
    for (const FaceSectionEdge& e : capping.edges) turn += axis_of(e.end_uv, axis) - axis_of(e.start_uv, axis);
    turn += axis_of(capping.edges[q_capping].start_uv, axis) - axis_of(capping.edges[q_capping - 1].end_uv, axis);
    const double wanted = far_high ? period : -period;
    const double whole = std::round((wanted - turn) / period) * period;
    for (std::size_t k = q_capping; k < n && whole != 0.0; ++k) {
        FaceSectionEdge& edge = capping.edges[k];
        auto moved = edge.pcurve.translated(along(axis, whole));
        if (!moved) return std::unexpected(ImprintError::Nurbs{moved.error()});
        edge.pcurve = std::move(*moved);
        capping.pcurves.insert_or_assign(edge.dart, edge.pcurve);
    }
    return PoleLoopSides{a_outer, pole,
                         LoopDefinition::capping(capping.first_dart, axis,
                                                 far_high ? ParameterSide::High : ParameterSide::Low)};
}

// Two loops on a closed face, each through one of its two poles and apart
// from each other (a cylinder running through a sphere with both poles on its
// wall): the first cuts off the region it bounds and leaves a cap round the
// far pole; the second, through that pole, cuts its own region off the cap,
// and the rest is the band between the two loops, joined by a cut as a band's
// loops are. Nothing, the model untouched, when the imprints are not two such
// loops.
ImprintResult<std::vector<PlacedSection>> place_pole_loop_pair(Model& model, FaceKey face,
                                                               std::span<const Imprint> imprints, ParameterAxis axis,
                                                               double period, std::span<const double> singular) {
    std::vector<PlacedSection> result;
    const std::size_t n = imprints.size();
    if (n < 2) return result;
    // The imprints in groups that meet end to end, at a pole or modulo the
    // period: a loop's members.
    std::vector<std::size_t> group(n);
    for (std::size_t i = 0; i < n; ++i) group[i] = i;
    const auto root = [&](std::size_t i) {
        while (group[i] != i) i = group[i];
        return i;
    };
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            bool meet = false;
            for (double fi : {0.0, 1.0}) {
                for (double fj : {0.0, 1.0}) {
                    meet = meet || join_at(imprints[i].pcurve.point_at_fraction(fi),
                                           imprints[j].pcurve.point_at_fraction(fj), axis, period, singular)
                                       .has_value();
                }
            }
            if (meet) group[root(j)] = root(i);
        }
    }
    std::vector<std::vector<std::size_t>> members;
    std::vector<std::size_t> roots;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t r = root(i);
        const auto at = std::find(roots.begin(), roots.end(), r);
        if (at == roots.end()) {
            roots.push_back(r);
            members.push_back({i});
        } else {
            members[static_cast<std::size_t>(at - roots.begin())].push_back(i);
        }
    }
    if (members.size() != 2) return result;
    std::vector<RingLink> chains[2];
    for (std::size_t c = 0; c < 2; ++c) {
        std::vector<Imprint> own;
        for (std::size_t i : members[c]) own.push_back(imprints[i].to_owned());
        auto chain = pole_to_pole_chain(own, axis, period, singular);
        // Each loop through one pole only.
        if (!chain || chain->second != 0) return result;
        for (RingLink& link : chain->first) link.index = members[c][link.index];
        chains[c] = std::move(chain->first);
    }
    const FaceAttr copy = *model.faces().get(face);
    // The first loop: its region and the cap round the far pole.
    auto first = cut_ring_chain(model, face, copy.surface, chains[0]);
    if (!first) return std::unexpected(first.error());
    auto& [a1, b1, keys1] = *first;
    auto sides1 = lay_out_pole_loop(a1, b1, chains[0].size(), axis, period, singular, face, chains[0].front().index);
    if (!sides1) return std::unexpected(sides1.error());
    FreshSection& region1 = sides1->a_outer ? a1 : b1;
    FreshSection& cap1 = sides1->a_outer ? b1 : a1;
    FaceAttr* source = model.faces_mut().get(face);
    if (source == nullptr) fault("source face must remain staged during a split through the poles");
    source->set_loops({sides1->cap}, cap1.first_dart);
    // As for a cap split, the closed face's own cells lie in neither part.
    {
        const Dart kept_cell = model.topology().cell_representative(cap1.first_dart, Dim::Two);
        for (const auto& [dart, dim] : collect_cell_darts(model, CellOwner(face))) {
            if (model.topology().cell_representative(dart, Dim::Two) != kept_cell) model.embedding_mut().erase(dim, dart);
        }
    }
    source->pcurves = copy_map(cap1.pcurves);
    if (const auto closed_dart = copy.boundary.closed_dart()) {
        move_shell_darts_off_closed_face(model, *closed_dart, cap1.first_dart);
    }
    const FaceKey first_face =
        model.add_face(FaceAttr::from_loops(copy.surface, {LoopDefinition::outer(region1.first_dart)},
                                            copy_map(region1.pcurves)),
                       Lineage::From{EntityKey(face)});
    result.push_back({ring_imprinted_edges(keys1, chains[0]), face, first_face});
    // The second loop, on the cap: its region, and the band whose loops are
    // the cap's and the second loop's other side, turned once round.
    auto second = cut_ring_chain(model, face, copy.surface, chains[1]);
    if (!second) return std::unexpected(second.error());
    auto& [a2, b2, keys2] = *second;
    auto sides2 = lay_out_pole_loop(a2, b2, chains[1].size(), axis, period, singular, face, chains[1].front().index);
    if (!sides2) return std::unexpected(sides2.error());
    // The two loops must run through different poles: the cap encloses the
    // second one's.
    if (sides2->pole == sides1->pole) return std::unexpected(ImprintError::ImprintNotPlaced{face, chains[1].front().index});
    FreshSection& region2 = sides2->a_outer ? a2 : b2;
    FreshSection& band = sides2->a_outer ? b2 : a2;
    PcurveMap band_pcurves = copy_map(cap1.pcurves);
    for (const auto& [dart, p] : band.pcurves) band_pcurves.insert_or_assign(dart, p);
    source = model.faces_mut().get(face);
    if (source == nullptr) fault("source face must remain staged during a split through the poles");
    source->set_loops({LoopDefinition::wrapping(cap1.first_dart, axis), LoopDefinition::wrapping(band.first_dart, axis)},
                      cap1.first_dart);
    source->pcurves = std::move(band_pcurves);
    const FaceKey second_face =
        model.add_face(FaceAttr::from_loops(copy.surface, {LoopDefinition::outer(region2.first_dart)},
                                            copy_map(region2.pcurves)),
                       Lineage::From{EntityKey(face)});
    if (auto r = model.insert_cut(face, cap1.first_dart, band.first_dart); !r) {
        return std::unexpected(ImprintError::Edit{r.error()});
    }
    result.push_back({ring_imprinted_edges(keys2, chains[1]), face, second_face});
    return result;
}

ImprintResult<std::vector<PlacedSection>> place_pole_split(Model& model, FaceKey face, std::span<const Imprint> imprints,
                                                           std::optional<double> pu, std::optional<double> pv) {
    std::vector<PlacedSection> result;
    const FaceAttr copy = *model.faces().get(face);
    for (ParameterAxis axis : {ParameterAxis::U, ParameterAxis::V}) {
        const std::optional<double> period = axis == ParameterAxis::U ? pu : pv;
        if (!period || !(std::isfinite(*period) && *period > 0.0)) continue;
        const std::vector<double> singular = copy.surface.singular_parameters(axis == ParameterAxis::U);
        if (singular.size() < 2) continue;
        auto chain = pole_to_pole_chain(imprints, axis, *period, singular);
        if (!chain) {
            auto pair = place_pole_loop_pair(model, face, imprints, axis, *period, singular);
            if (!pair || !pair->empty()) return pair;
            continue;
        }
        auto& [links, first_arc] = *chain;
        if (first_arc >= links.size()) continue;
        auto cut = cut_ring_chain(model, face, copy.surface, links);
        if (!cut) return std::unexpected(cut.error());
        auto& [side_a, side_b, keys] = *cut;
        LoopDefinition loop_a = LoopDefinition::outer(side_a.first_dart);
        LoopDefinition loop_b = LoopDefinition::outer(side_b.first_dart);
        if (first_arc != 0) {
            // Side b runs the second arc backwards first.
            if (!lay_out_side(side_a, first_arc, axis, *period) ||
                !lay_out_side(side_b, links.size() - first_arc, axis, *period)) {
                return std::unexpected(ImprintError::ImprintNotPlaced{face, links.front().index});
            }
        } else {
            auto sides = lay_out_pole_loop(side_a, side_b, links.size(), axis, *period, singular, face,
                                           links.front().index);
            if (!sides) return std::unexpected(sides.error());
            (sides->a_outer ? loop_b : loop_a) = sides->cap;
        }
        FaceAttr* source = model.faces_mut().get(face);
        if (source == nullptr) fault("source face must remain staged during a split through the poles");
        source->set_loops({loop_a}, side_a.first_dart);
        // As for a cap split, the closed face's own cells lie in neither part.
        {
            const Dart kept_cell = model.topology().cell_representative(side_a.first_dart, Dim::Two);
            for (const auto& [dart, dim] : collect_cell_darts(model, CellOwner(face))) {
                if (model.topology().cell_representative(dart, Dim::Two) != kept_cell) {
                    model.embedding_mut().erase(dim, dart);
                }
            }
        }
        source->pcurves = copy_map(side_a.pcurves);
        if (const auto closed_dart = copy.boundary.closed_dart()) {
            move_shell_darts_off_closed_face(model, *closed_dart, side_a.first_dart);
        }
        const FaceKey new_face =
            model.add_face(FaceAttr::from_loops(copy.surface, {loop_b}, copy_map(side_b.pcurves)),
                           Lineage::From{EntityKey(face)});
        result.push_back({ring_imprinted_edges(keys, links), face, new_face});
        return result;
    }
    return result;
}

ParameterAxis other_axis(ParameterAxis axis) { return axis == ParameterAxis::U ? ParameterAxis::V : ParameterAxis::U; }

double chain_displacement(std::span<const RingLink> links, ParameterAxis axis) {
    double sum = -0.0;
    for (const RingLink& link : links)
        sum += axis_of(link.imprint.pcurve.point_at_fraction(1.0), axis) -
               axis_of(link.imprint.pcurve.point_at_fraction(0.0), axis);
    return sum;
}

// A ring round a closed face without poles (a torus) opens it into one band
// between the ring's two sides: the side with the band on its left bounds it
// from below, the other, a whole period across, from above, and a cut
// joins them as a band's loops are joined. Nothing when the face has no
// period across the ring.
ImprintResult<std::optional<PlacedSection>> open_closed_face_into_band(Model& model, FaceKey face,
                                                                      const RingChain& chain,
                                                                      std::optional<double> across,
                                                                      std::vector<RingHole>& holes) {
    if (!across || !(std::isfinite(*across) && *across > 0.0)) return std::optional<PlacedSection>{};
    const ParameterAxis axis = chain.axis;
    const FaceAttr copy = *model.faces().get(face);
    const Dart reference = copy.first_seed();
    auto cut = cut_ring_chain(model, face, copy.surface, chain.links);
    if (!cut) return std::unexpected(cut.error());
    auto& [side_a, side_b, keys] = *cut;
    // A loop has its face on its left: one running with u bounds the band
    // from below in v, one running with v from above in u.
    const double advance = chain_displacement(chain.links, axis);
    const bool a_low = axis == ParameterAxis::U ? advance > 0.0 : advance < 0.0;
    FreshSection& low = a_low ? side_a : side_b;
    FreshSection& high = a_low ? side_b : side_a;
    const Vector2 shift = along(other_axis(axis), *across);
    for (FaceSectionEdge& edge : high.edges) {
        auto moved = edge.pcurve.translated(shift);
        if (!moved) return std::unexpected(ImprintError::Nurbs{moved.error()});
        edge.pcurve = std::move(*moved);
        high.pcurves.insert_or_assign(edge.dart, edge.pcurve);
    }
    PcurveMap pcurves = copy_map(low.pcurves);
    for (const auto& [dart, p] : high.pcurves) pcurves.insert_or_assign(dart, p);
    // The holes lie in the band, a period across from the ring's low side.
    std::vector<LoopDefinition> loops{LoopDefinition::wrapping(low.first_dart, axis),
                                      LoopDefinition::wrapping(high.first_dart, axis)};
    for (RingHole& hole : holes) {
        const Periodicity periodicity = copy.surface.periodicity();
        const std::optional<double> along_period =
            axis == ParameterAxis::U ? periodicity.u_period() : periodicity.v_period();
        const double level = ring_level_near(chain.links, axis, along_period, hole.probe);
        if (auto shifted = shift_hole_into(hole, axis, across, level); !shifted) return std::unexpected(shifted.error());
        for (const auto& [dart, p] : hole.pcurves) pcurves.insert_or_assign(dart, p);
        loops.push_back(LoopDefinition::inner(hole.seed));
    }
    FaceAttr* source = model.faces_mut().get(face);
    if (source == nullptr) fault("source face must remain staged while a ring opens it");
    // The high side's pcurves stay a whole period up: on a surface periodic
    // across the band too, the stored levels are what tell the band from the
    // rest of the period (face_domain.cpp lays the loops out by them).
    source->set_loops(std::move(loops), low.first_dart);
    source->pcurves = std::move(pcurves);
    if (auto r = model.insert_cut(face, low.first_dart, high.first_dart); !r)
        return std::unexpected(ImprintError::Edit{r.error()});
    // The holes hung from the closed face's own cells, which the band gives
    // up: they hang from its low side now.
    std::vector<Dart> left;
    if (!holes.empty()) {
        if (auto carried = carry_hole_cuts(model, face, holes, reference, [&](const RingHole&) { return low.first_dart; }, left);
            !carried) {
            return std::unexpected(carried.error());
        }
    }
    // The closed face's own cells (its two seams and their vertex) lie in
    // the band no more.
    {
        const Dart kept_cell = model.topology().cell_representative(low.first_dart, Dim::Two);
        for (const auto& [dart, dim] : collect_cell_darts(model, CellOwner(face))) {
            if (model.topology().cell_representative(dart, Dim::Two) != kept_cell) model.embedding_mut().erase(dim, dart);
        }
    }
    if (const auto closed_dart = copy.boundary.closed_dart()) {
        move_shell_darts_off_closed_face(model, *closed_dart, low.first_dart);
    } else {
        // With holes, the closed face's cells are those the holes' cuts left.
        const Dart kept_cell = model.topology().cell_representative(low.first_dart, Dim::Two);
        for (Dart d : left) {
            if (model.topology().contains(d) && model.topology().cell_representative(d, Dim::Two) != kept_cell) {
                move_shell_darts_off_closed_face(model, d, low.first_dart);
                break;
            }
        }
    }
    return std::optional<PlacedSection>{PlacedSection{ring_imprinted_edges(keys, chain.links), face, FaceKey::null()}};
}

}  // namespace

double RingChain::axis_displacement() const {
    double sum = -0.0;
    for (const RingLink& link : links) {
        sum += axis_of(link.imprint.pcurve.point_at_fraction(1.0), axis) -
               axis_of(link.imprint.pcurve.point_at_fraction(0.0), axis);
    }
    return sum;
}

ImprintResult<double> loop_axis_displacement(const Model& model, FaceKey face, const PcurveMap& pcurves, Dart seed,
                                             ParameterAxis axis) {
    auto darts = profile_loop_darts(model, face, seed);
    if (!darts) return std::unexpected(darts.error());
    double sum = -0.0;
    for (Dart d : *darts) {
        const auto it = pcurves.find(d);
        if (it == pcurves.end()) continue;
        sum += axis_of(it->second.point_at_fraction(1.0), axis) - axis_of(it->second.point_at_fraction(0.0), axis);
    }
    return sum;
}

// The loop's pcurves, one under each dart at which its walk enters an edge.
// A dart the walk leaves an edge by runs that edge the other way: a pcurve
// stored under it would lie along the wrong end of the edge's curve.
ImprintResult<PcurveMap> collect_loop_pcurves(const Model& model, FaceKey face, const PcurveMap& pcurves, Dart seed) {
    auto darts = profile_loop_darts(model, face, seed);
    if (!darts) return std::unexpected(darts.error());
    const GMap& map = model.topology();
    PcurveMap out;
    for (std::size_t i = 0; i < darts->size(); i += 2) {
        const Dart d = (*darts)[i];
        if (const auto it = pcurves.find(d); it != pcurves.end()) {
            out.insert_or_assign(d, it->second);
        } else if (const auto other_end = pcurves.find(map.alpha(Dim::Zero, d)); other_end != pcurves.end()) {
            out.insert_or_assign(d, other_end->second.reversed());
        } else if (const auto other_side = pcurves.find(map.alpha(Dim::Two, d)); other_side != pcurves.end()) {
            out.insert_or_assign(d, other_side->second);
        } else {
            return std::unexpected(ImprintError::MissingPcurve{face, d});
        }
    }
    return out;
}

ImprintResult<std::vector<PlacedSection>> place_ring_and_cap_imprints(Model& model, FaceKey face,
                                                                      std::span<const Imprint> imprints) {
    std::vector<PlacedSection> result;
    if (imprints.empty()) return result;
    const FaceAttr* record = model.faces().get(face);
    if (record == nullptr) return std::unexpected(ImprintError::MissingFace{face});
    const Periodicity periodicity = record->surface.periodicity();
    const std::optional<double> pu = periodicity.u_period(), pv = periodicity.v_period();
    if (!pu && !pv) return result;
    const auto seeds = wrapping_and_capping_seeds(*record);
    const auto* loops = record->boundary.loops();
    // A band or a closed face may hold holes, which the rings pass by.
    std::size_t hole_count = 0;
    if (loops != nullptr) {
        for (const LoopDefinition& loop : *loops) hole_count += loop.role == LoopDefinition::Role::Inner ? 1 : 0;
    }
    const bool poleless = record->surface.singular_parameters(true).empty() &&
                          record->surface.singular_parameters(false).empty();
    const bool closed_with_holes = loops != nullptr && hole_count == loops->size() && poleless && pu && pv;
    std::vector<ParameterAxis> axes;
    if (loops != nullptr && loops->size() == 2 + hole_count && seeds.size() == 2 &&
        seeds[0].second == seeds[1].second) {
        axes.push_back(seeds[0].second);
    } else if (closed_with_holes) {
        axes = {ParameterAxis::U, ParameterAxis::V};
    } else if (loops != nullptr && loops->size() == 1 && seeds.size() == 1 &&
               loops->front().role == LoopDefinition::Role::Capping) {
        // A cap made by an earlier cut: a ring across it splits it into a
        // band and a smaller cap at the same pole.
        axes.push_back(seeds[0].second);
    } else if (loops == nullptr) {
        axes = {ParameterAxis::U, ParameterAxis::V};
    } else {
        return result;
    }

    // Chains of imprints joined end to start.
    std::vector<RingChain> chains;
    {
        std::vector<std::size_t> left(imprints.size());
        for (std::size_t i = 0; i < left.size(); ++i) left[i] = i;
        while (!left.empty()) {
            const std::size_t i = left.front();
            left.erase(left.begin());
            RingChain chain;
            chain.links.push_back({imprints[i].to_owned(), i, 0.0, 1.0});
            for (bool grown = true; grown;) {
                grown = false;
                const Point2 p = chain.links.back().imprint.pcurve.point_at_fraction(1.0);
                for (auto it = left.begin(); it != left.end(); ++it) {
                    const std::size_t j = *it;
                    if (imprints[j].pcurve.point_at_fraction(0.0).distance_to(p) <= 1e-9) {
                        chain.links.push_back({imprints[j].to_owned(), j, 0.0, 1.0});
                    } else if (imprints[j].pcurve.point_at_fraction(1.0).distance_to(p) <= 1e-9) {
                        chain.links.push_back({imprints[j].reversed(), j, 1.0, 0.0});
                    } else {
                        continue;
                    }
                    left.erase(it);
                    grown = true;
                    break;
                }
            }
            chains.push_back(std::move(chain));
        }
    }

    std::optional<ParameterAxis> accepted;
    for (ParameterAxis axis : axes) {
        const std::optional<double> period = axis == ParameterAxis::U ? pu : pv;
        if (!period) continue;
        bool all = true;
        for (RingChain& chain : chains) {
            chain.axis = axis;
            if (!(std::abs(std::abs(chain.axis_displacement()) - *period) <= kRingTurnTolerance * *period)) all = false;
        }
        if (all) {
            accepted = axis;
            break;
        }
    }
    if (!accepted) {
        if (loops == nullptr) return place_pole_split(model, face, imprints, pu, pv);
        return result;
    }
    const ParameterAxis axis = *accepted;
    for (RingChain& chain : chains) chain.axis = axis;
    if (!model.faces().contains(face)) return std::unexpected(ImprintError::MissingFace{face});
    if (loops != nullptr) {
        // A chain whose joint lies on a corner of the face meets its boundary
        // there (the second of two rings that cross, once the first is cut):
        // its links are chords between those corners, and a ring cut would
        // give the joint a second vertex beside the corner's.
        auto corners = face_loop_corners(model, face);
        if (!corners) return std::unexpected(corners.error());
        for (const RingChain& chain : chains) {
            for (const RingLink& link : chain.links) {
                const auto c = find_uv_corner(record->surface, *corners, link.imprint.pcurve.point_at_fraction(0.0));
                if (c && !(*corners)[*c].vertex.is_null()) return result;
            }
        }
    }

    std::vector<FaceKey> work{face};
    std::size_t first_chain = 0;
    const std::optional<double> across_period = axis == ParameterAxis::U ? pv : pu;
    if ((loops == nullptr || closed_with_holes) &&
        model.faces().get(face)->surface.singular_parameters(axis == ParameterAxis::U).empty()) {
        // A closed face without poles (a torus): the first ring opens it
        // into a band; further rings split the band.
        auto holes = face_holes(model, *model.faces().get(face));
        if (!holes) return result;
        auto band = open_closed_face_into_band(model, face, chains.front(), across_period, *holes);
        if (!band) return std::unexpected(band.error());
        if (!*band) return result;
        result.push_back(std::move(**band));
        if (chains.size() == 1) return result;
        first_chain = 1;
    } else if (loops == nullptr) {
        // The cap split of a closed face; further rings fall on its caps.
        const RingChain& chain = chains.front();
        FaceAttr copy = *model.faces().get(face);
        const double level = other_of(chain.links.front().imprint.pcurve.point_at_fraction(0.0), axis);
        const std::vector<double> singular = copy.surface.singular_parameters(axis == ParameterAxis::U);
        const bool below = std::any_of(singular.begin(), singular.end(), [&](double s) { return s < level; });
        const bool above = std::any_of(singular.begin(), singular.end(), [&](double s) { return s > level; });
        if (!below || !above) return result;
        auto cut = cut_ring_chain(model, face, copy.surface, chain.links);
        if (!cut) return std::unexpected(cut.error());
        auto& [side_a, side_b, keys] = *cut;
        const bool keep_a = chain.axis_displacement() > 0.0;
        FreshSection& kept = keep_a ? side_a : side_b;
        FreshSection& given = keep_a ? side_b : side_a;
        FaceAttr* source = model.faces_mut().get(face);
        if (source == nullptr) fault("source face must remain staged during a cap split");
        source->set_loops({LoopDefinition::capping(kept.first_dart, axis, ParameterSide::High)}, kept.first_dart);
        // The closed face's own cells (its seam, cut from pole to pole) lie in
        // neither cap: the face gives them up.
        {
            const Dart kept_cell = model.topology().cell_representative(kept.first_dart, Dim::Two);
            for (const auto& [dart, dim] : collect_cell_darts(model, CellOwner(face))) {
                if (model.topology().cell_representative(dart, Dim::Two) != kept_cell) {
                    model.embedding_mut().erase(dim, dart);
                }
            }
        }
        source->pcurves = copy_map(kept.pcurves);
        if (const auto closed_dart = copy.boundary.closed_dart()) {
            move_shell_darts_off_closed_face(model, *closed_dart, kept.first_dart);
        }
        FaceAttr created = FaceAttr::from_loops(copy.surface,
                                                {LoopDefinition::capping(given.first_dart, axis, ParameterSide::Low)},
                                                copy_map(given.pcurves));
        const FaceKey new_face = model.add_face(std::move(created), Lineage::From{EntityKey(face)});
        result.push_back({ring_imprinted_edges(keys, chain.links), face, new_face});
        if (chains.size() == 1) return result;
        work.push_back(new_face);
        first_chain = 1;
    }

    // Ring splits of a band or of a cap.
    for (std::size_t c = first_chain; c < chains.size(); ++c) {
        RingChain& chain = chains[c];
        double level = 0.0;
        for (const RingLink& link : chain.links) level += other_of(link.imprint.pcurve.point_at_fraction(0.5), axis);
        level /= static_cast<double>(chain.links.size());
        // Across a period a ring's level is known only up to whole periods:
        // it is moved into the band that holds it.
        double moved_by = 0.0;
        std::optional<FaceKey> target;
        for (FaceKey candidate : work) {
            const FaceAttr* r = model.faces().get(candidate);
            if (r == nullptr) return std::unexpected(ImprintError::MissingFace{candidate});
            if (r->boundary.loops() == nullptr) continue;
            std::vector<double> levels;
            for (const auto& [seed, seed_axis] : wrapping_and_capping_seeds(*r)) {
                const auto it = r->pcurves.find(seed);
                if (it != r->pcurves.end()) levels.push_back(other_of(it->second.point_at_fraction(0.5), axis));
            }
            if (levels.size() == 1 && r->boundary.loops()->size() == 1 &&
                r->boundary.loops()->front().role == LoopDefinition::Role::Capping) {
                // A cap runs from its loop to the pole on its side.
                const bool high = r->boundary.loops()->front().side == ParameterSide::High;
                if (high ? levels[0] + 1e-9 < level : level < levels[0] - 1e-9) {
                    target = candidate;
                    break;
                }
                continue;
            }
            if (levels.size() != 2) continue;
            const double lo = std::min(levels[0], levels[1]), hi = std::max(levels[0], levels[1]);
            double at = level;
            if (across_period && std::isfinite(*across_period) && *across_period > 0.0)
                at = level + *across_period * std::floor((lo - level) / *across_period + 1.0);
            if (lo + 1e-9 < at && at < hi - 1e-9) {
                target = candidate;
                moved_by = at - level;
                break;
            }
        }
        if (target && moved_by != 0.0) {
            for (RingLink& link : chain.links) {
                auto moved = link.imprint.pcurve.translated(along(other_axis(axis), moved_by));
                if (!moved) return std::unexpected(ImprintError::Nurbs{moved.error()});
                link.imprint.pcurve = std::move(*moved);
            }
        }
        if (!target) {
            // A first chain without a target leaves the model as it was; a
            // later one would leave earlier splits unreported, so it fails.
            if (c == 0) return result;
            return std::unexpected(ImprintError::ImprintNotPlaced{face, chain.links.front().index});
        }
        const FaceKey t = *target;
        FaceAttr copy = *model.faces().get(t);
        // A ring across a band is patched into the dart index rather than
        // have the next reader build it again over the whole model.
        std::optional<CarriedLabelling> labelled;
        std::optional<KeptDartIndex> kept_index;
        // The band's loops are read before the index is taken out, while
        // their profile lookups read it: without it each searched the whole
        // store. The cut changes neither loop; failures still come in turn.
        std::optional<std::tuple<ImprintResult<double>, ImprintResult<PcurveMap>, ImprintResult<PcurveMap>>> band;
        // The band's holes, each to go with the side of the ring that holds it.
        auto holes = face_holes(model, copy);
        if (!holes) return std::unexpected(ImprintError::ImprintNotPlaced{face, chain.links.front().index});
        if (copy.boundary.loops()->size() != 1) {
            if (const auto seeds = wrapping_and_capping_seeds(copy); seeds.size() == 2) {
                band.emplace(loop_axis_displacement(model, t, copy.pcurves, seeds[0].first, axis),
                             collect_loop_pcurves(model, t, copy.pcurves, seeds[0].first),
                             collect_loop_pcurves(model, t, copy.pcurves, seeds[1].first));
            }
            labelled.emplace(model);
            kept_index.emplace(model, t);
        }
        auto cut = cut_ring_chain(model, t, copy.surface, chain.links);
        if (!cut) return std::unexpected(cut.error());
        auto& [side_a, side_b, keys] = *cut;
        if (copy.boundary.loops()->size() == 1) {
            // A ring across a cap: the cap keeps its loop and becomes the band
            // between it and the ring; a smaller cap beyond the ring closes at
            // the same pole.
            const LoopDefinition cap = copy.boundary.loops()->front();
            auto d = loop_axis_displacement(model, t, copy.pcurves, cap.seed, axis);
            if (!d) return std::unexpected(d.error());
            // The band's two loops run opposite ways round the period.
            const bool band_a = *d * chain.axis_displacement() < 0.0;
            FreshSection& band = band_a ? side_a : side_b;
            FreshSection& beyond = band_a ? side_b : side_a;
            auto band_pcurves = collect_loop_pcurves(model, t, copy.pcurves, cap.seed);
            if (!band_pcurves) return std::unexpected(band_pcurves.error());
            for (const auto& [dart, p] : band.pcurves) band_pcurves->insert_or_assign(dart, p);
            FaceAttr* source = model.faces_mut().get(t);
            if (source == nullptr) fault("source face must remain staged during a ring split");
            source->set_loops(
                {LoopDefinition::wrapping(cap.seed, axis), LoopDefinition::wrapping(band.first_dart, axis)}, cap.seed);
            source->pcurves = std::move(*band_pcurves);
            const FaceKey new_face = model.add_face(
                FaceAttr::from_loops(copy.surface, {LoopDefinition::capping(beyond.first_dart, axis, cap.side)},
                                     copy_map(beyond.pcurves)),
                Lineage::From{EntityKey(t)});
            if (auto r = model.insert_cut(t, cap.seed, band.first_dart); !r) {
                return std::unexpected(ImprintError::Edit{r.error()});
            }
            result.push_back({ring_imprinted_edges(keys, chain.links), t, new_face});
            work.push_back(new_face);
            continue;
        }
        const auto pairs = wrapping_and_capping_seeds(copy);
        if (pairs.size() != 2) return std::unexpected(ImprintError::MissingFace{t});
        const Dart s1 = pairs[0].first, s2 = pairs[1].first;
        auto& [d1, kept_pcurves, given_pcurves] = *band;
        if (!d1) return std::unexpected(d1.error());
        const bool keep_a = *d1 * chain.axis_displacement() < 0.0;
        FreshSection& kept = keep_a ? side_a : side_b;
        FreshSection& given = keep_a ? side_b : side_a;
        if (!kept_pcurves) return std::unexpected(kept_pcurves.error());
        for (const auto& [d, p] : kept.pcurves) kept_pcurves->insert_or_assign(d, p);
        if (!given_pcurves) return std::unexpected(given_pcurves.error());
        for (const auto& [d, p] : given.pcurves) given_pcurves->insert_or_assign(d, p);
        std::vector<LoopDefinition> kept_loops{LoopDefinition::wrapping(s1, axis),
                                               LoopDefinition::wrapping(kept.first_dart, axis)};
        std::vector<LoopDefinition> given_loops{LoopDefinition::wrapping(s2, axis),
                                                LoopDefinition::wrapping(given.first_dart, axis)};
        // A hole lies on the kept side when it is on the side of the ring
        // where the band's first loop lies.
        std::vector<bool> hole_kept;
        if (!holes->empty()) {
            const auto first = copy.pcurves.find(s1);
            if (first == copy.pcurves.end()) return std::unexpected(ImprintError::MissingPcurve{t, s1});
            const double first_level = other_of(first->second.point_at_fraction(0.5), axis);
            const auto second = copy.pcurves.find(s2);
            if (second == copy.pcurves.end()) return std::unexpected(ImprintError::MissingPcurve{t, s2});
            const double band_low = std::min(first_level, other_of(second->second.point_at_fraction(0.5), axis));
            const std::optional<double> along_period = axis == ParameterAxis::U ? pu : pv;
            for (RingHole& hole : *holes) {
                const double ring = ring_level_near(chain.links, axis, along_period, hole.probe);
                if (auto shifted = shift_hole_into(hole, axis, across_period, band_low);
                    !shifted) {
                    return std::unexpected(shifted.error());
                }
                const double level = other_of(hole.probe, axis);
                hole_kept.push_back((level - ring) * (first_level - ring) > 0.0);
            }
            std::size_t k = 0;
            for (RingHole& hole : *holes) {
                const bool on_kept = hole_kept[k++];
                for (const auto& [d, p] : hole.pcurves) (on_kept ? *kept_pcurves : *given_pcurves).insert_or_assign(d, p);
                (on_kept ? kept_loops : given_loops).push_back(LoopDefinition::inner(hole.seed));
            }
            kept_index->give_up();
            std::vector<Dart> left;
            auto carried = carry_hole_cuts(
                model, t, *holes, s1,
                [&](const RingHole& hole) {
                    const std::size_t i = static_cast<std::size_t>(&hole - holes->data());
                    return hole_kept[i] ? kept.first_dart : given.first_dart;
                },
                left);
            if (!carried) return std::unexpected(carried.error());
        }
        // The seam's cut ends on loop s2; it moves to the kept side of the ring.
        const std::vector<Dart> corners = loop_corners_from(model, s2);
        const auto turn = model.find_single_cut_turn(corners);
        if (!turn) return std::unexpected(ImprintError::NoSingleCutTurn{t, s2});
        // The vertex of loop s2 at the cut may be registered on a dart of the
        // cut's end, which the splice carries away to the ring: it is seeded
        // again on a dart that stays at the corner.
        const Dart anchor = model.topology().alpha(Dim::One, turn->first);
        const auto corner_vertex = vertex_at_dart(model, turn->first);
        if (corner_vertex) kept_index->note_relinked_vertex(model, *corner_vertex);
        if (auto r = model.splice_alpha1(turn->first, turn->second, kept.first_dart); !r) {
            return std::unexpected(ImprintError::Edit{r.error()});
        }
        if (corner_vertex) {
            VertexAttr* vertex = model.vertices_mut().get(*corner_vertex);
            if (vertex == nullptr) fault("vertex key should be in map");
            vertex->dart = model.topology().cell_representative(anchor, Dim::Zero);
        }
        FaceAttr* source = model.faces_mut().get(t);
        if (source == nullptr) fault("source face must remain staged during a ring split");
        source->set_loops(std::move(kept_loops), s1);
        source->pcurves = std::move(*kept_pcurves);
        const FaceKey new_face = model.add_face(
            FaceAttr::from_loops(copy.surface, std::move(given_loops), std::move(*given_pcurves)),
            Lineage::From{EntityKey(t)});
        if (auto r = model.insert_cut(new_face, s2, given.first_dart); !r) {
            return std::unexpected(ImprintError::Edit{r.error()});
        }
        // The cuts of the holes given away go with them.
        for (std::size_t k = 0; k < holes->size(); ++k) {
            if (hole_kept[k]) continue;
            for (Dart d : (*holes)[k].cut) {
                const auto owner = model.embedding().find(Dim::One, d);
                if (owner && *owner == CellOwner(t)) {
                    model.embedding_mut().erase(Dim::One, d);
                    model.embedding_mut().insert(Dim::One, d, CellOwner(new_face));
                }
            }
        }
        if (!holes->empty()) model.invalidate_caches();
        labelled->finish(model);
        kept_index->finish(model);
        result.push_back({ring_imprinted_edges(keys, chain.links), t, new_face});
        work.push_back(new_face);
    }
    return result;
}

}  // namespace tolm
