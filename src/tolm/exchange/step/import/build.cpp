/*
 * Turns a planned solid into darts, attribute records and keys in a model. Each shell is built by
 * one of two routes, a scaffold for a lone face without boundary or linked and sewn loops for
 * bounded faces, and both yield one dart that stands for the shell. For bounded faces the order
 * matters: all loops are made first, then edges are sewn, then the records are added and the holes
 * cut. Once the solid exists, seams are healed if the plan has any, and the shells are joined
 * last. The first error ends the build and leaves what was already added in the model.
 */
#include "tolm/exchange/step/import/build.h"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <array>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tolm/base/fault.h"
#include "tolm/model/model.h"

namespace tolm {
namespace {

// The two darts of one edge use: `first` at the use's start, `second` at its end, in the direction
// the loop is walked. `along_curve` tells whether that walk follows the curve's own direction.
struct UseDarts {
    Dart first;
    Dart second;
    bool along_curve;
};

// The first two uses of each edge in walking order and how many it has, edges
// in the order first met: only an edge used exactly twice is sewn.
struct UseTable {
    // `count` goes on rising past 2 while `darts` keeps the first two uses. A third use therefore
    // makes the count 3, and the sewing pass skips the edge altogether.
    struct Uses {
        std::array<UseDarts, 2> darts;
        std::size_t count = 0;
    };
    // Maps an edge to its place in `uses`. Sewing runs over the vector, so its order follows the
    // plan and not the hash order of the map.
    absl::flat_hash_map<EntityId, std::size_t> index;
    std::vector<Uses> uses;

    void add(EntityId edge, UseDarts darts) {
        // The size before insertion is the index the new entry will get, so the map and the vector
        // must grow together.
        const auto [it, fresh] = index.try_emplace(edge, uses.size());
        if (fresh) uses.emplace_back();
        Uses& entry = uses[it->second];
        if (entry.count < 2) entry.darts[entry.count] = darts;
        ++entry.count;
    }
};

std::unexpected<PlannedSolidError> sew_failure(EditError error) {
    return std::unexpected(PlannedSolidError{PlannedSolidError::Sew{std::move(error)}});
}

// The darts of one loop, appended to `all`: start + 2i and start + 2i + 1 for
// use i, linked into a ring. Gives `start`.
std::expected<std::size_t, PlannedSolidError> loop_darts(Model& model, const PlannedLoop& loop, UseTable& table,
                                                         std::vector<Dart>& all) {
    const std::size_t n = loop.uses.size();
    expect(n > 0, "a planned loop has at least one edge use");
    const std::size_t start = all.size();
    for (std::size_t k = 0; k < 2 * n; ++k) all.push_back(model.add_dart());
    // The span points into the storage of `all`, so it is taken after the last push_back, which
    // could have moved that storage.
    const std::span<const Dart> darts(all.data() + start, 2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        if (auto linked = model.link(Dim::Zero, darts[2 * i], darts[2 * i + 1]); !linked) {
            return sew_failure(std::move(linked.error()));
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        // The end of each use is linked to the start of the next, and the modulo closes the ring.
        // With three uses the pairs are 1-2, 3-4 and 5-0; with a single use they are just 1-0,
        // joining the edge to itself.
        if (auto linked = model.link(Dim::One, darts[2 * i + 1], darts[(2 * i + 2) % (2 * n)]); !linked) {
            return sew_failure(std::move(linked.error()));
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        table.add(loop.uses[i].edge, UseDarts{darts[2 * i], darts[2 * i + 1], loop.uses[i].along_curve});
    }
    return start;
}

std::expected<Dart, PlannedSolidError> build_boundaryless_shell(Model& model, const PlannedFace::Boundaryless& face) {
    auto scaffold = scaffold_closed_face(model, face.surface);
    if (!scaffold) {
        ScaffoldError& error = scaffold.error();
        // The error starts as "not closed" and is replaced when the scaffold reports one of the
        // other two cases.
        PlannedSolidError::Sew sew{ScaffoldError::SurfaceNotClosed{}};
        if (error.is<ScaffoldError::SurfaceNotPeriodic>()) {
            sew.error = ScaffoldError::SurfaceNotPeriodic{};
        } else if (const auto* edit = std::get_if<ScaffoldError::Edit>(&error.value)) {
            sew.error = edit->error;
        }
        return std::unexpected(PlannedSolidError{std::move(sew)});
    }
    // The face comes before its cells because the embedding entries below name the face's key as
    // their owner.
    const FaceKey key = model.add_face(FaceAttr::closed(face.surface.clone(), scaffold->seed, {}), Lineage::fresh());
    for (const ScaffoldCell& cell : scaffold->cells) {
        model.invalidate_caches();
        model.embedding_mut().insert(static_cast<Dim>(cell.dimension), cell.dart, CellOwner(key));
    }
    // The face keeps the scaffold's seed either way. Reversal shows just in the dart returned for
    // the shell, which is then the seed's partner across dimension zero.
    return face.reversed ? model.topology().alpha(Dim::Zero, scaffold->seed) : scaffold->seed;
}

std::expected<Dart, PlannedSolidError> build_bounded_shell(Model& model, const PlannedShell& shell) {
    std::size_t shell_uses = 0;
    for (const PlannedFace& planned : shell.faces) {
        if (const auto* face = planned.get_if<PlannedFace::Bounded>()) {
            for (const PlannedLoop& loop : face->loops) shell_uses += loop.uses.size();
        }
    }
    UseTable table;
    // An edge sewn in a closed shell has two uses, so half the uses is the expected number of
    // edges. It is a capacity hint, and other counts still work.
    table.index.reserve(shell_uses / 2);
    table.uses.reserve(shell_uses / 2);
    // The darts of every loop of every face in plan order, in one list; the
    // loops of face f start at rings[first_ring[f]] onwards.
    std::vector<Dart> darts;
    darts.reserve(2 * shell_uses);
    std::vector<std::size_t> rings;
    // With faces of 2, 1 and 3 loops this becomes 0, 2, 3, so loop 1 of face 2 is rings[4].
    std::vector<std::size_t> first_ring(shell.faces.size());
    for (std::size_t f = 0; f < shell.faces.size(); ++f) {
        first_ring[f] = rings.size();
        const auto* face = shell.faces[f].get_if<PlannedFace::Bounded>();
        if (face == nullptr) continue;
        for (const PlannedLoop& loop : face->loops) {
            auto made = loop_darts(model, loop, table, darts);
            if (!made) return std::unexpected(std::move(made.error()));
            rings.push_back(*made);
        }
    }
    // Sewing waits until the loops of all faces are in the table, since the second use of an edge
    // may lie in a later face or later in the same one.
    for (const UseTable::Uses& uses : table.uses) {
        if (uses.count != 2) continue;
        const UseDarts& u0 = uses.darts[0];
        const UseDarts& u1 = uses.darts[1];
        // Darts at the same end of the edge must meet. If one use walks A to B and the other B to
        // A, u0.first is at A and so is u1.second. If both walk the same way, the two first darts
        // share the end.
        const Dart other = u0.along_curve == u1.along_curve ? u1.first : u1.second;
        if (auto sewn = model.sew(Dim::Two, u0.first, other); !sewn) return sew_failure(std::move(sewn.error()));
    }

    // These sets span the whole shell, so a vertex or edge met again in another loop or face gets
    // no second record. The first use met supplies the dart and the geometry.
    absl::flat_hash_set<EntityId> vertices;
    absl::flat_hash_set<EntityId> edges;
    vertices.reserve(shell_uses / 2);
    edges.reserve(shell_uses / 2);
    std::optional<Dart> shell_dart;
    for (std::size_t f = 0; f < shell.faces.size(); ++f) {
        const auto* face = shell.faces[f].get_if<PlannedFace::Bounded>();
        // The first pass passes over a face of another kind, but here it is a fault: a shell built
        // this way must consist of bounded faces.
        expect(face != nullptr, "a planned shell has at least one bounded face");
        PcurveMap pcurves;
        std::size_t face_uses = 0;
        for (const PlannedLoop& loop : face->loops) face_uses += loop.uses.size();
        pcurves.reserve(face_uses);
        for (std::size_t l = 0; l < face->loops.size(); ++l) {
            const PlannedLoop& loop = face->loops[l];
            const Dart* ring = darts.data() + rings[first_ring[f] + l];
            for (std::size_t i = 0; i < loop.uses.size(); ++i) {
                const PlannedEdgeUse& use = loop.uses[i];
                const Dart first = ring[2 * i], second = ring[2 * i + 1];
                if (vertices.insert(use.start).second) {
                    model.add_vertex(VertexAttr{first, use.start_point, std::nullopt}, Lineage::fresh());
                }
                if (vertices.insert(use.end).second) {
                    model.add_vertex(VertexAttr{second, use.end_point, std::nullopt}, Lineage::fresh());
                }
                if (edges.insert(use.edge).second) {
                    // The edge's dart is the one at the start of its curve, whichever way this use
                    // walks it.
                    model.add_edge(EdgeAttr{use.along_curve ? first : second, use.curve, std::nullopt},
                                   Lineage::fresh());
                }
                // Keyed by the use's own first dart, not by the edge, so the two uses of a seam
                // each keep their own pcurve on the same face.
                pcurves.insert_or_assign(first, use.pcurve);
            }
            model.add_profile(ring[0], Lineage::fresh());
        }
        expect(face->outer < face->loops.size(), "a planned face's outer loop is one of its loops");
        // The dart that the cuts of this face start from: the first dart of the outer loop, unless
        // the face has holes alone.
        Dart first_seed = darts[rings[first_ring[f] + face->outer]];
        std::vector<Dart> inner_seeds;
        FaceKey key = FaceKey::null();
        if (face->holes_only) {
            // The loops keep their order, every one a hole; the cuts join
            // the others to the first.
            std::vector<LoopDefinition> holes;
            for (std::size_t l = 0; l < face->loops.size(); ++l) {
                const Dart seed = darts[rings[first_ring[f] + l]];
                holes.push_back(LoopDefinition::inner(seed));
                if (l > 0) inner_seeds.push_back(seed);
            }
            // `outer` plays no part in this branch. Loop 0 becomes the start of the cuts, and for
            // that reason it was left out of `inner_seeds`.
            first_seed = holes.front().seed;
            key = model.add_face(FaceAttr::from_loops(face->surface.clone(), std::move(holes), std::move(pcurves)),
                                 Lineage::fresh());
        } else {
            for (std::size_t l = 0; l < face->loops.size(); ++l) {
                // With three loops and `outer` equal to 1, the seeds are those of loops 0 and 2,
                // in that order.
                if (l != face->outer) inner_seeds.push_back(darts[rings[first_ring[f] + l]]);
            }
            key = model.add_face(FaceAttr::new_(face->surface.clone(), first_seed, inner_seeds, std::move(pcurves)),
                                 Lineage::fresh());
        }
        // Cutting needs the face's key, so it follows add_face in both branches. A face with one
        // loop has no inner seeds and gets no cut.
        for (const Dart inner : inner_seeds) {
            if (auto cut = model.insert_cut(key, first_seed, inner); !cut) return sew_failure(std::move(cut.error()));
        }
        if (!shell_dart) shell_dart = first_seed;
    }
    expect(shell_dart.has_value(), "a planned shell has at least one bounded face");
    return *shell_dart;
}

// Whether some face uses one edge twice: a seam, sewn to the face itself. Only
// such an edge can have both sides on one face, so without one the seam pass
// has nothing to remove and is not run (it walks whole faces per edge).
bool has_seam(const PlannedSolid& plan) {
    // The set is emptied for each face, because an edge shared by two different faces is no seam.
    // An edge with two uses in one face counts even when they lie in different loops.
    absl::flat_hash_set<EntityId> edges;
    for (const PlannedShell& shell : plan.shells) {
        for (const PlannedFace& face : shell.faces) {
            const auto* bounded = face.get_if<PlannedFace::Bounded>();
            if (bounded == nullptr) continue;
            edges.clear();
            for (const PlannedLoop& loop : bounded->loops) {
                for (const PlannedEdgeUse& use : loop.uses) {
                    if (!edges.insert(use.edge).second) return true;
                }
            }
        }
    }
    return false;
}

}  // namespace

std::string PlannedSolidError::to_string() const {
    if (const auto* heal = std::get_if<Heal>(&value)) return heal->error.to_string();
    if (const auto* join = std::get_if<Join>(&value)) return join->error.to_string();
    const auto& sew = std::get<Sew>(value).error;
    if (std::holds_alternative<ScaffoldError::SurfaceNotClosed>(sew)) {
        return "a face that bounds nothing needs a support closing in both directions";
    }
    if (std::holds_alternative<ScaffoldError::SurfaceNotPeriodic>(sew)) {
        return "a support closing by collapse in both directions has no polygon schema";
    }
    return std::get<EditError>(sew).to_string();
}

std::expected<SolidKey, PlannedSolidError> build_planned_solids(Model& model, const PlannedSolid& plan) {
    expect(!plan.shells.empty(), "internal error: entered unreachable code: a planned solid has at least one shell");
    std::vector<Dart> shells;
    for (const PlannedShell& shell : plan.shells) {
        std::expected<Dart, PlannedSolidError> dart;
        // The scaffold route is taken when the single face is boundaryless. A single bounded face,
        // such as one sewn to itself, goes the other way.
        const auto* closed = shell.faces.size() == 1 ? shell.faces[0].get_if<PlannedFace::Boundaryless>() : nullptr;
        if (closed != nullptr) {
            dart = build_boundaryless_shell(model, *closed);
        } else {
            dart = build_bounded_shell(model, shell);
        }
        if (!dart) return std::unexpected(std::move(dart.error()));
        model.add_sheet(*dart, Lineage::fresh());
        shells.push_back(*dart);
    }
    // The first shell of the plan becomes the outer one and the rest become inner ones in plan
    // order. With one shell the list is absent rather than empty.
    std::optional<std::vector<Dart>> inner;
    if (shells.size() > 1) inner = std::vector<Dart>(shells.begin() + 1, shells.end());
    const SolidKey solid = model.add_solid(SolidAttr{std::nullopt, shells.front(), std::move(inner)}, Lineage::fresh());

    if (has_seam(plan)) {
        // Healing is given the model and not the solid, so it has to come after the solid and all
        // its shells have been added.
        if (auto healed = run_healing(model, HealingOptions::seams_only()); !healed) {
            return std::unexpected(PlannedSolidError{PlannedSolidError::Heal{std::move(healed.error())}});
        }
    }
    // The shell darts are read back from the solid's record instead of `shells`, so the join uses
    // what the record holds after healing.
    const SolidAttr* record = model.solids().get(solid);
    expect(record != nullptr, "solid key should be in map");
    // The outer shell's dart goes first. A solid with one shell still makes the call, with a list
    // of one dart.
    std::vector<Dart> joined{record->outer_shell};
    for (const Dart dart : record->inner_shell_darts()) joined.push_back(dart);
    if (auto join = scaffold_join_shells(model, solid, joined); !join) {
        return std::unexpected(PlannedSolidError{PlannedSolidError::Join{std::move(join.error())}});
    }
    return solid;
}

}  // namespace tolm
