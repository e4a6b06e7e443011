#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "tolm/base/fault.h"
#include "tolm/builders/imprint/imprints.h"
#include "tolm/builders/imprint/kept_index.h"
#include "tolm/builders/imprint/support.h"
#include "tolm/model/boundary.h"
#include "tolm/model/model.h"

namespace tolm {

namespace {

Lineage from_face(FaceKey face) { return Lineage::Merged{{EntityKey(face)}}; }

// A closed edge without a vertex covers its curve's natural range, which must
// then start where the section starts: its pcurve starts there. A circle is
// turned about its axis to start there; an ellipse that starts elsewhere keeps
// its form and is given a vertex at the section's start instead (`start` is
// set to it).
Curve closed_curve_from_span(const FaceSectionEdge& e, std::optional<Point>& start) {
    Curve curve = curve_along_span(TrimmedCurve{e.curve, e.interval});
    const Point first = e.curve.point_at(e.interval.start);
    if (auto* circle = std::get_if<Circle>(&curve.kind)) {
        const double t = curve.parameter_of(first);
        if (t != 0.0 && std::isfinite(t)) {
            const double c = std::cos(t), s = std::sin(t);
            Frame& f = circle->plane;
            const Vector x = f.x_dir * c + f.y_dir * s;
            const Vector y = f.y_dir * c - f.x_dir * s;
            f.x_dir = x;
            f.y_dir = y;
        }
        return curve;
    }
    // An ellipse's edge reads a full turn from a vertex on it. A NURBS loop
    // keeps its domain: a vertex inside the domain would bound no turn.
    if (!curve.is<Ellipse>()) return curve;
    const Point middle = e.curve.point_at(0.5 * (e.interval.start + e.interval.end));
    if (curve.point_at(0.0).distance_to(first) > 1e-9 * first.distance_to(middle)) start = first;
    return curve;
}

template <typename E>
void must_link(EditResult<E> result, const char* message) {
    if (!result) fault(std::string(message) + ": " + result.error().diagnostic_text());
}

// The closed loop of a section's pcurves: its box from the pcurves' own boxes,
// and, once a point falls in the box, a polygon of their samples, 32 per edge,
// that holds the point by an even-odd count of the crossings. A point outside
// the box costs no samples. On a periodic surface a hole's pcurve may lie a
// whole period away from the section's: the point is first moved by whole
// periods to the copy nearest the box's middle. The section spans less than a
// period, so no other copy can lie inside.
class SectionPolygon {
public:
    SectionPolygon(std::span<const FaceSectionEdge> edges, const Surface& surface)
        : edges_(edges), u_period_(surface.periodicity().u_period()), v_period_(surface.periodicity().v_period()) {
        for (const FaceSectionEdge& e : edges) {
            const std::optional<FaceUvBounds> box = pcurve_uv_box(e.pcurve);
            if (!box) {
                // No finite box: every point is tested against the polygon.
                lo_ = {-kInf, -kInf};
                hi_ = {kInf, kInf};
                return;
            }
            lo_ = {std::min(lo_.x, (*box)[0]), std::min(lo_.y, (*box)[2])};
            hi_ = {std::max(hi_.x, (*box)[1]), std::max(hi_.y, (*box)[3])};
        }
    }

    // False when no point of the box, or within rounding's reach of it (a
    // millionth of its size), can lie inside: without periods, the box
    // misses the section's.
    bool may_hold_box(const FaceUvBounds& box) const {
        if (u_period_ || v_period_) return true;
        const double size = std::max({std::fabs(box[0]), std::fabs(box[1]), std::fabs(box[2]), std::fabs(box[3])});
        const double grow = 1e-6 * (1.0 + size);
        if (!std::isfinite(grow)) return true;
        return !(box[1] + grow < lo_.x || box[0] - grow > hi_.x || box[3] + grow < lo_.y || box[2] - grow > hi_.y);
    }
    // The same from the box grown already (none where the growth is not finite).
    bool may_hold_grown(const std::optional<FaceUvBounds>& grown) const {
        if (u_period_ || v_period_ || !grown) return true;
        const FaceUvBounds& g = *grown;
        return !(g[1] < lo_.x || g[0] > hi_.x || g[3] < lo_.y || g[2] > hi_.y);
    }

    bool contains(Point2 p) {
        p.x += period_shift(p.x, 0.5 * (lo_.x + hi_.x), u_period_);
        p.y += period_shift(p.y, 0.5 * (lo_.y + hi_.y), v_period_);
        if (!(p.x >= lo_.x && p.x <= hi_.x && p.y >= lo_.y && p.y <= hi_.y)) return false;
        if (ring_.empty()) {
            ring_.reserve(32 * edges_.size());
            for (const FaceSectionEdge& e : edges_) {
                const std::vector<Point2> samples = e.pcurve.sample_points(32);
                for (std::size_t j = 0; j + 1 < samples.size(); ++j) ring_.push_back(samples[j]);
            }
        }
        bool inside = false;
        for (std::size_t i = 0, j = ring_.size() - 1; i < ring_.size(); j = i++) {
            const Point2 a = ring_[i], b = ring_[j];
            if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
        }
        return inside;
    }

private:
    // The whole periods that bring x nearest the middle; none without a period.
    static double period_shift(double x, double middle, std::optional<double> period) {
        if (!period || !(*period > 0.0) || !std::isfinite(*period) || !std::isfinite(middle)) return 0.0;
        const double k = std::round((middle - x) / *period);
        return std::isfinite(k) ? k * *period : 0.0;
    }

    static constexpr double kInf = std::numeric_limits<double>::infinity();
    std::span<const FaceSectionEdge> edges_;
    std::optional<double> u_period_, v_period_;
    Point2 lo_{kInf, kInf}, hi_{-kInf, -kInf};
    std::vector<Point2> ring_;
};

// A closed section laid round inner loops of the face encloses them: each
// such loop moves to the new face inside the section, with its pcurves, and
// the end of its cut that met the face's first loop moves onto the new
// face's outer loop, whose cell the cut then lies in.
ImprintResult<void> give_enclosed_holes(Model& model, FaceKey face, FaceKey new_face, Dart new_inner,
                                        std::span<const FaceSectionEdge> edges, Dart new_outer,
                                        std::span<const Dart> hole_seeds, std::span<const FaceUvBounds> hole_boxes,
                                        std::span<const std::optional<FaceUvBounds>> hole_holds) {
    const FaceAttr* source = model.faces().get(face);
    if (source == nullptr || source->boundary.loops() == nullptr) return {};
    // Which side of the section holds a hole is read off the (u, v) plane,
    // up to whole periods. Where the surface has poles (a sphere's face) that
    // reading is not sound, and holes taken on it left both faces corrupt:
    // such a face keeps its holes.
    for (const bool along_v : {false, true}) {
        for (double s : source->surface.singular_parameters(along_v)) {
            if (std::isfinite(s)) return {};
        }
    }
    std::vector<Dart> enclosed;
    std::optional<SectionPolygon> polygon;
    const bool grown = !hole_boxes.empty() && hole_holds.size() == hole_boxes.size();
    const std::vector<LoopDefinition>& definitions = *source->boundary.loops();
    // A hole's pcurve, read at its seed or the seed's neighbours across the
    // edge; null where none of them has one.
    const GMap& map = model.topology();
    const auto hole_pcurve = [&](const LoopDefinition& loop) -> const TrimmedCurve2* {
        for (Dart d : {loop.seed, map.alpha(Dim::Zero, loop.seed), map.alpha(Dim::Two, loop.seed)}) {
            if (const auto it = source->pcurves.find(d); it != source->pcurves.end()) return &it->second;
        }
        return nullptr;
    };
    // With the holes' grown boxes, the run of holes still at their places
    // whose grown boxes the section's box misses is passed over first at a
    // few comparisons each: a face of many holes gains one at every call.
    std::size_t first = 0;
    if (grown && !definitions.empty() && definitions.front().role != LoopDefinition::Role::Inner) {
        polygon.emplace(edges, source->surface);
        const std::size_t listed = std::min({definitions.size() - 1, hole_seeds.size(), hole_boxes.size()});
        std::size_t k = 1;
        for (; k <= listed; ++k) {
            const LoopDefinition& loop = definitions[k];
            if (loop.role != LoopDefinition::Role::Inner || loop.seed == new_inner || hole_seeds[k - 1] != loop.seed ||
                polygon->may_hold_grown(hole_holds[k - 1])) {
                break;
            }
#ifndef NDEBUG
            if (polygon->may_hold_box(hole_boxes[k - 1])) {
                fault("a hole's grown box should meet the section's box as its box does");
            }
            if (const TrimmedCurve2* pcurve = hole_pcurve(loop);
                pcurve != nullptr && polygon->contains(pcurve->point_at_fraction(0.5))) {
                fault("a hole whose box the section's box misses should not be enclosed");
            }
#endif
        }
        first = k;
    }
    for (std::size_t k = first; k < definitions.size(); ++k) {
        const LoopDefinition& loop = definitions[k];
        if (loop.role != LoopDefinition::Role::Inner || loop.seed == new_inner) continue;
        // The holes' boxes stand by the loops' places as they were read, the
        // outer loop first; a hole still at its place keeps its box.
        const bool boxed =
            k >= 1 && k - 1 < hole_seeds.size() && k - 1 < hole_boxes.size() && hole_seeds[k - 1] == loop.seed;
        if (boxed) {
            if (!polygon) polygon.emplace(edges, source->surface);
            const bool may_hold = grown ? polygon->may_hold_grown(hole_holds[k - 1])
                                        : polygon->may_hold_box(hole_boxes[k - 1]);
#ifndef NDEBUG
            if (grown && may_hold != polygon->may_hold_box(hole_boxes[k - 1])) {
                fault("a hole's grown box should meet the section's box as its box does");
            }
#endif
            if (!may_hold) {
#ifndef NDEBUG
                if (const TrimmedCurve2* pcurve = hole_pcurve(loop);
                    pcurve != nullptr && polygon->contains(pcurve->point_at_fraction(0.5))) {
                    fault("a hole whose box the section's box misses should not be enclosed");
                }
#endif
                continue;
            }
        }
        const TrimmedCurve2* pcurve = hole_pcurve(loop);
        if (pcurve == nullptr) continue;
        if (!polygon) polygon.emplace(edges, source->surface);
        if (polygon->contains(pcurve->point_at_fraction(0.5))) enclosed.push_back(loop.seed);
    }
    for (Dart seed : enclosed) {
        const std::vector<Dart> darts = BoundaryWalk(model, seed).collect_darts();
        std::vector<Dart> corners;
        for (std::size_t i = 0; i < darts.size(); i += 2) corners.push_back(darts[i]);
        const auto turn = model.find_single_cut_turn(corners);
        if (!turn) return std::unexpected(ImprintError::NoSingleCutTurn{face, seed});
        const GMap& map = model.topology();
        // The turn lies at the cut's end on the hole; across the cut from it
        // and its partner lie the cut's two darts on the face's first loop.
        // Spliced onto the new face's outer loop, the one that runs with the
        // face's boundary comes first, as when the cut was inserted.
        const Dart x = map.alpha(Dim::Zero, turn->first), y = map.alpha(Dim::Zero, turn->second);
        const auto against = map.relative_orientation(source->first_seed(), x, Dim::Two);
        const bool x_with = against && !*against;
        const Dart with = x_with ? x : y, other = x_with ? y : x;
        std::vector<Dart> cut_cell = map.cell_darts(with, Dim::One);
        // The splice takes the cut's two darts at that end to the new face's
        // outer loop; a vertex registered at one of them (a ring's builder
        // puts its vertex on the cut) stays where it is, at the darts of the
        // first loop that the splice joins in their place.
        if (const auto vertex = model.vertex_key_of_cell(map.cell_representative(with, Dim::Zero))) {
            const VertexAttr* attr = model.vertices().get(*vertex);
            if (attr != nullptr && (attr->dart == with || attr->dart == other))
                model.vertices_mut().get(*vertex)->dart = map.alpha(Dim::One, attr->dart);
        }
        if (auto r = model.splice_alpha1(with, other, new_outer); !r) {
            return std::unexpected(ImprintError::Edit{r.error()});
        }
        for (Dart d : cut_cell) {
            const auto owner = model.embedding().find(Dim::One, d);
            if (owner && *owner == CellOwner(face)) {
                model.embedding_mut().erase(Dim::One, d);
                model.embedding_mut().insert(Dim::One, d, CellOwner(new_face));
            }
        }
        FaceAttr* from = model.faces_mut().get(face);
        FaceAttr* to = model.faces_mut().get(new_face);
        if (from == nullptr || to == nullptr) fault("source face must remain staged during a closed-loop split");
        auto* loops = from->boundary.loops();
        std::erase_if(*loops, [&](const LoopDefinition& l) {
            return l.role == LoopDefinition::Role::Inner && l.seed == seed;
        });
        to->boundary.loops()->push_back(LoopDefinition::inner(seed));
        for (Dart d : darts) {
            if (const auto it = from->pcurves.find(d); it != from->pcurves.end()) {
                to->pcurves.insert_or_assign(d, it->second);
                from->pcurves.erase(it);
            }
        }
    }
    if (!enclosed.empty()) model.invalidate_caches();
    return {};
}

}  // namespace

FreshSection fresh_section_edges(Model& model, FaceKey face, const Surface& surface, std::span<const Imprint> chain) {
    const std::size_t n = chain.size();
    if (n == 0) fault("a fresh section needs at least one imprint");
    std::vector<Dart> darts;
    darts.reserve(2 * n);
    // Adding a dart drops the model's derived caches.
    for (std::size_t k = 0; k < 2 * n; ++k) darts.push_back(model.add_dart());
    for (std::size_t k = 0; k < n; ++k) {
        must_link(model.link(Dim::Zero, darts[2 * k], darts[2 * k + 1]),
                  "fresh section edge darts must be alpha0-free");
    }
    for (std::size_t k = 0; k < n; ++k) {
        must_link(model.link(Dim::One, darts[2 * k + 1], darts[2 * ((k + 1) % n)]),
                  "fresh section loop darts must be alpha1-free");
    }
    if (n >= 2) {
        for (std::size_t k = 0; k < n; ++k) {
            const Point2 uv = chain[k].pcurve.point_at_fraction(0.0);
            const Dart cell = model.topology().cell_representative(darts[2 * k], Dim::Zero);
            model.add_vertex({cell, surface.point_at(uv.x, uv.y), std::nullopt}, from_face(face));
        }
    }
    FreshSection section;
    section.edges.reserve(n);
    section.pcurves.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        const Imprint& imprint = chain[k];
        section.edges.push_back({imprint.curve, imprint.interval, imprint.pcurve, darts[2 * k],
                                 imprint.pcurve.point_at_fraction(0.0), imprint.pcurve.point_at_fraction(1.0)});
    }
    for (const FaceSectionEdge& edge : section.edges) section.pcurves.emplace(edge.dart, edge.pcurve);
    section.first_dart = darts[0];
    return section;
}

std::vector<KeptDartIndex::KnownChain> section_chains(const Model& model, const FreshSection& one,
                                                      const FreshSection& two) {
    std::vector<KeptDartIndex::KnownChain> chains;
    for (const FreshSection* side : {&one, &two}) {
        KeptDartIndex::KnownChain chain{side->first_dart, {}};
        chain.darts.reserve(2 * side->edges.size());
        for (const FaceSectionEdge& e : side->edges) {
            chain.darts.push_back(e.dart);
            chain.darts.push_back(model.topology().alpha(Dim::Zero, e.dart));
        }
        chains.push_back(std::move(chain));
    }
    return chains;
}

ImprintResult<std::vector<EdgeKey>> sew_section_sides(Model& model, FaceKey face, std::span<const FaceSectionEdge> one,
                                                      std::span<const FaceSectionEdge> two) {
    std::vector<std::pair<const FaceSectionEdge*, Dart>> pairs;
    pairs.reserve(one.size());
    for (const FaceSectionEdge& e : one) {
        const FaceSectionEdge* partner = nullptr;
        for (const FaceSectionEdge& f : two) {
            if (f.start_uv.distance_to(e.end_uv) <= 1e-9 && f.end_uv.distance_to(e.start_uv) <= 1e-9) {
                partner = &f;
                break;
            }
        }
        if (partner == nullptr) return std::unexpected(ImprintError::MissingPcurve{face, e.dart});
        pairs.emplace_back(&e, model.topology().alpha(Dim::Zero, partner->dart));
    }
    const bool single = pairs.size() == 1;
    std::vector<EdgeKey> keys;
    keys.reserve(pairs.size());
    for (const auto& [e, partner] : pairs) {
        if (auto sewn = model.sew(Dim::Two, e->dart, partner); !sewn) {
            return std::unexpected(ImprintError::Sew{sewn.error(), face});
        }
        std::optional<Point> start;
        Curve curve = single ? closed_curve_from_span(*e, start) : curve_along_span(TrimmedCurve{e->curve, e->interval});
        const EdgeKey key = model.add_edge({e->dart, std::move(curve), std::nullopt}, from_face(face));
        if (single && start) {
            model.add_vertex({e->dart, *start, std::nullopt}, from_face(face));
        } else if (single) {
            // A one-edge closed section has no vertex: its edge owns its own vertex cell.
            model.embedding_mut().insert(Dim::Zero, e->dart, CellOwner(key));
        }
        keys.push_back(key);
    }
    return keys;
}

ImprintResult<PlacedSection> place_closed_imprint(Model& model, FaceKey face, FaceAttr record, FreshSection one,
                                                  FreshSection two, std::span<const Dart> hole_seeds,
                                                  std::span<const FaceUvBounds> hole_boxes,
                                                  std::span<const std::optional<FaceUvBounds>> hole_holds) {
    auto keys = sew_section_sides(model, face, one.edges, two.edges);
    if (!keys) return std::unexpected(keys.error());
    model.add_profile(one.first_dart, from_face(face));
    model.add_profile(two.first_dart, from_face(face));
    if (auto cut = model.insert_cut(face, record.first_seed(), one.first_dart); !cut) {
        return std::unexpected(ImprintError::Edit{cut.error()});
    }
    FaceAttr* source = model.faces_mut().get(face);
    if (source == nullptr) fault("source face must remain staged during a closed-loop split");
    if (auto* loops = source->boundary.loops()) {
        loops->push_back(LoopDefinition::inner(one.first_dart));
    } else {
        source->boundary = FaceBoundary{FaceBoundary::Loops{{LoopDefinition::inner(one.first_dart)}}};
    }
    for (auto& [dart, pcurve] : one.pcurves) source->pcurves.insert_or_assign(dart, pcurve);
    const FaceKey new_face = model.add_face(FaceAttr::new_(record.surface, two.first_dart, {}, std::move(two.pcurves)),
                                            Lineage::From{EntityKey(face)});
    if (auto given = give_enclosed_holes(model, face, new_face, one.first_dart, two.edges, two.first_dart, hole_seeds,
                                         hole_boxes, hole_holds);
        !given) {
        return std::unexpected(given.error());
    }
    PlacedSection placed{{}, face, new_face};
    placed.edges.reserve(keys->size());
    for (std::size_t j = 0; j < keys->size(); ++j) placed.edges.push_back({(*keys)[j], j, 0.0, 1.0});
    return placed;
}

}  // namespace tolm
