/*
 * Splits a face along a closed section that lies inside it. Each side of the section is first
 * built as its own loop of fresh darts, with vertices but no edges; the two loops are then sewn
 * together, and the edges are added on the sewn darts. One loop becomes an inner loop of the face,
 * the other bounds the new face. The two sides must run in opposite directions over the same
 * parameter points, since that is how their edges find each other.
 */
#include <cmath>
#include <optional>

#include "tolm/base/fault.h"
#include "tolm/builders/faces/imprints.h"
#include "tolm/builders/faces/kept_index.h"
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
    // The turn moves angle 0 to the section's start: with t a quarter turn, the new x is the old y
    // and the new y is the old x reversed. Both are computed before either is stored, as each
    // needs both old axes.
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
    // An ellipse cannot be turned like a circle, because its radii belong to its axes. The
    // distance from the start to the middle of the span stands for its size, so the tolerance is
    // relative: with 10 between them, a gap above 1e-8 asks for a vertex.
    const Point middle = e.curve.point_at(0.5 * (e.interval.start + e.interval.end));
    if (curve.point_at(0.0).distance_to(first) > 1e-9 * first.distance_to(middle)) start = first;
    return curve;
}

template <typename E>
void must_link(EditResult<E> result, const char* message) {
    if (!result) fault(std::string(message) + ": " + result.error().diagnostic_text());
}

}  // namespace

// Edge k of the chain gets darts 2k and 2k + 1, and the last edge is linked back to the first.
// With one imprint the same two darts are linked along both alpha0 and alpha1, and no vertex is
// made.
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
            // The representative is asked for after the links are made, when dart 2k and the end
            // of the previous edge already form one corner. The vertex lies where pcurve k starts,
            // lifted to the surface.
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
            // Each edge gives its own dart and then its far end, which is the order in which the
            // loop is walked from first_dart.
            chain.darts.push_back(e.dart);
            chain.darts.push_back(model.topology().alpha(Dim::Zero, e.dart));
        }
        chains.push_back(std::move(chain));
    }
    return chains;
}

// Partners are found for the whole section before anything is sewn, so a missing one leaves the
// model as it was. The keys come back in the order of the edges of `one`, on which
// place_closed_imprint relies to number them.
ImprintResult<std::vector<EdgeKey>> sew_section_sides(Model& model, FaceKey face, std::span<const FaceSectionEdge> one,
                                                      std::span<const FaceSectionEdge> two) {
    std::vector<std::pair<const FaceSectionEdge*, Dart>> pairs;
    pairs.reserve(one.size());
    for (const FaceSectionEdge& e : one) {
        const FaceSectionEdge* partner = nullptr;
        for (const FaceSectionEdge& f : two) {
            // The partner runs backwards: for an edge from (0, 0) to (1, 0) it goes from (1, 0) to
            // (0, 0), each end within 1e-9 in parameters.
            if (f.start_uv.distance_to(e.end_uv) <= 1e-9 && f.end_uv.distance_to(e.start_uv) <= 1e-9) {
                partner = &f;
                break;
            }
        }
        if (partner == nullptr) return std::unexpected(ImprintError::MissingPcurve{face, e.dart});
        // The partner's own dart sits at this edge's end, so its alpha0 neighbour, at this edge's
        // start, is the one to sew.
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

// The face keeps its outer boundary and gains `one` as a hole, while `two` bounds the new face on
// the same surface. The sides are sewn before the profiles and the cut are added, so an error from
// the cut returns with those edits already in the model.
ImprintResult<PlacedSection> place_closed_imprint(Model& model, FaceKey face, FaceAttr record, FreshSection one,
                                                  FreshSection two) {
    auto keys = sew_section_sides(model, face, one.edges, two.edges);
    if (!keys) return std::unexpected(keys.error());
    model.add_profile(one.first_dart, from_face(face));
    model.add_profile(two.first_dart, from_face(face));
    if (auto cut = model.insert_cut(face, record.first_seed(), one.first_dart); !cut) {
        return std::unexpected(ImprintError::Edit{cut.error()});
    }
    // The stored face is edited, not `record`, which still holds the state before the split and
    // serves for the seed and the surface.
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
    PlacedSection placed{{}, face, new_face};
    placed.edges.reserve(keys->size());
    // Every edge of the section covers its whole imprint, hence the fractions 0 to 1, and j is
    // both the edge's and the imprint's index.
    for (std::size_t j = 0; j < keys->size(); ++j) placed.edges.push_back({(*keys)[j], j, 0.0, 1.0});
    return placed;
}

}  // namespace tolm
