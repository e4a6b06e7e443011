// Joining two loops of a face along a chain from a corner of one to a corner
// of a hole: the cut that held the hole in the face's 2-cell gives way to the
// chain's edges, which the face then has on both sides. Splitting a face along
// a chain between corners of one loop is in chord_split.cpp; the search for
// both kinds of chain in chords.cpp.
#include <array>
#include <string>

#include "tolm/base/fault.h"
#include "tolm/builders/imprint/imprints.h"
#include "tolm/model/model.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/loop.h"

namespace tolm {

namespace {

template <typename E>
void must_edit(EditResult<E> result, const char* message) {
    if (!result) fault(std::string(message) + ": " + result.error().diagnostic_text());
}

ImprintResult<std::vector<Dart>> loop_walk(const Model& model, FaceKey face, Dart seed) {
    if (std::vector<Dart> darts = walked_loop_from(model, seed); !darts.empty()) return darts;
    const Face view{&model, face, false};
    const auto cycle = Loop::starting_at(view.loop_through_edge(seed), seed);
    if (!cycle) return std::unexpected(ImprintError::DartNotOnLoop{face, seed});
    return cycle->darts;
}

// Between a corner's incoming and outgoing darts hang the cuts joined there:
// from alpha0 of the incoming dart, alpha1 reaches a cut's dart and alpha2 of
// that the next dart round the vertex. The dart whose alpha1 is the outgoing
// one, with the cut darts passed on the way.
Dart past_cuts(const GMap& map, Dart incoming, Dart outgoing, std::vector<Dart>* cuts) {
    Dart z = map.alpha(Dim::Zero, incoming);
    std::size_t steps = 0;
    while (map.alpha(Dim::One, z) != outgoing && !map.is_free(Dim::One, z) && steps++ <= map.dart_count()) {
        const Dart k = map.alpha(Dim::One, z);
        if (cuts != nullptr) cuts->push_back(k);
        z = map.alpha(Dim::Two, k);
    }
    return z;
}

}  // namespace

// Takes the cut edge through `k` out of the map: round each of its two
// vertices the darts on either side of it are linked to each other, and its
// four darts, with the entries keyed by them, are retired. An entry or a
// vertex record that named one of them moves to a dart that stays.
void remove_face_cut(Model& model, Dart k) {
    const GMap& map = model.topology();
    const std::array<Dart, 4> darts{k, map.alpha(Dim::Zero, k), map.alpha(Dim::Two, k),
                                    map.alpha(Dim::Two, map.alpha(Dim::Zero, k))};
    for (Dart end : {darts[0], darts[1]}) {
        const GMap& m = model.topology();
        const Dart side = m.alpha(Dim::Two, end);
        const Dart p = m.alpha(Dim::One, end), q = m.alpha(Dim::One, side);
        const std::optional<VertexKey> vertex = model.vertex_key_of_cell(m.cell_representative(end, Dim::Zero));
        for (Dart d : {end, side}) {
            for (Dim dim : {Dim::Zero, Dim::Two, Dim::Three}) {
                const auto owner = model.embedding().find(dim, d);
                if (!owner || p == side) continue;
                model.embedding_mut().erase(dim, d);
                model.embedding_mut().insert(dim, p, *owner);
            }
        }
        if (!model.topology().is_free(Dim::One, end)) must_edit(model.unlink(Dim::One, end), "cut end");
        if (!model.topology().is_free(Dim::One, side)) must_edit(model.unlink(Dim::One, side), "cut end");
        if (p != side && p != end && q != end && q != side) must_edit(model.link(Dim::One, p, q), "darts round a cut");
        // A vertex record names the smallest dart of its cell, which may
        // have been one of the cut's.
        if (vertex) {
            VertexAttr* attr = model.vertices_mut().get(*vertex);
            if (attr == nullptr) fault("vertex key should be in map");
            attr->dart = model.topology().cell_representative(p, Dim::Zero);
        }
    }
    for (Dart d : darts) {
        for (Dim dim : {Dim::Zero, Dim::Two}) {
            if (!model.topology().is_free(dim, d)) must_edit(model.unlink(dim, d), "cut darts");
        }
    }
    model.retire_isolated_darts(darts);
}

ImprintResult<PlacedSection> join_loops_by_chord(Model& model, FaceKey face, FaceAttr record,
                                                 const LoopDefinition& loop, const LoopDefinition& hole,
                                                 const ChordChain& chain) {
    if (!model.faces().contains(face)) return std::unexpected(ImprintError::MissingFace{face});
    if (chain.pieces.empty()) fault("a chord chain must hold at least one piece");
    const std::optional<ProfileKey> hole_profile = model.profile_key_at_dart(hole.seed);
    if (!hole_profile) return std::unexpected(ImprintError::MissingProfile{face, hole.seed});
    if (!model.profile_key_at_dart(loop.seed)) return std::unexpected(ImprintError::MissingProfile{face, loop.seed});

    // The hole hangs in the face by one cut; the chain takes its place. A
    // hole holding others by their cuts is not joined here: which of its
    // cuts leads out to the loop is not known.
    auto hole_darts = loop_walk(model, face, hole.seed);
    if (!hole_darts) return std::unexpected(hole_darts.error());
    std::vector<Dart> cuts;
    {
        const std::size_t n = hole_darts->size();
        for (std::size_t i = 0; i < n; ++i)
            past_cuts(model.topology(), (*hole_darts)[(i + n - 1) % n], (*hole_darts)[i], &cuts);
    }
    if (cuts.size() != 1) return std::unexpected(ImprintError::NoSingleCutTurn{face, hole.seed});
    remove_face_cut(model, cuts.front());

    auto loop_darts = loop_walk(model, face, loop.seed);
    if (!loop_darts) return std::unexpected(loop_darts.error());
    hole_darts = loop_walk(model, face, hole.seed);
    if (!hole_darts) return std::unexpected(hole_darts.error());
    const std::size_t n = loop_darts->size(), m = hole_darts->size();
    if (chain.start_corner >= n || chain.end_corner >= m) fault("chord corner index must lie inside the loop");
    const Dart s_out = (*loop_darts)[chain.start_corner];
    const Dart s_in = (*loop_darts)[(chain.start_corner + n - 1) % n];
    const Dart e_out = (*hole_darts)[chain.end_corner];
    const Dart e_in = (*hole_darts)[(chain.end_corner + m - 1) % m];
    const Dart x = past_cuts(model.topology(), s_in, s_out, nullptr);
    const Dart y = past_cuts(model.topology(), e_in, e_out, nullptr);

    const std::vector<ChordSectionDarts> sections = add_chord_section_darts(model, face, record.surface, chain,
                                                                            record.pcurves);
    const ChordSectionDarts& first = sections.front();
    const ChordSectionDarts& last = sections.back();
    // The walk from the loop's corner runs out along the chain, round the
    // hole and back along the chain's other side.
    must_edit(model.unlink(Dim::One, x), "join start corner must be alpha1-linked");
    must_edit(model.unlink(Dim::One, y), "join end corner must be alpha1-linked");
    must_edit(model.link(Dim::One, x, first.a), "join start must be alpha1-free after unlink");
    must_edit(model.link(Dim::One, last.b, e_out), "section endpoint must be alpha1-free");
    must_edit(model.link(Dim::One, y, last.c), "join end must be alpha1-free after unlink");
    must_edit(model.link(Dim::One, first.d, s_out), "section endpoint must be alpha1-free");

    std::vector<ImprintedEdge> imprinted = add_chord_section_edges(model, face, chain, sections);

    // One loop now, under the first loop's profile. It bounds the face as
    // the one of the two that is no hole did: a hole joined to a band's loop
    // leaves a loop that still runs once round the period. Two loops once
    // round a band, joined, bound a region that goes round no period.
    model.remove_profile(*hole_profile);
    const bool band = loop.role == LoopDefinition::Role::Wrapping && hole.role == LoopDefinition::Role::Wrapping;
    // Such a loop takes the place of the definition it takes over.
    const bool takes_over = loop.role == LoopDefinition::Role::Inner && hole.role != LoopDefinition::Role::Inner;
    LoopDefinition joined = band ? LoopDefinition::outer(loop.seed) : takes_over ? hole : loop;
    joined.seed = loop.seed;
    std::vector<LoopDefinition> loops;
    if (const auto* listed = record.boundary.loops()) {
        for (const LoopDefinition& d : *listed) {
            if (d.seed == (takes_over ? hole.seed : loop.seed))
                loops.push_back(joined);
            else if (d.seed != hole.seed && d.seed != loop.seed)
                loops.push_back(d);
        }
    }
    FaceAttr* source = model.faces_mut().get(face);
    if (source == nullptr) fault("face must remain staged while its loops are joined");
    const Dart fallback = source->first_seed();
    source->set_loops(loops, fallback);
    source->pcurves = std::move(record.pcurves);
    return PlacedSection{std::move(imprinted), face, FaceKey::null()};
}

}  // namespace tolm
