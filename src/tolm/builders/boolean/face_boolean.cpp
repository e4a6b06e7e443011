#include "tolm/builders/boolean/face_boolean.h"

#include <algorithm>
#include <limits>
#include <map>

#include <absl/container/flat_hash_set.h>

#include "tolm/base/fault.h"
#include "tolm/builders/boolean/arrangement.h"
#include "tolm/builders/boolean/caches.h"
#include "tolm/builders/boolean/classifier.h"
#include "tolm/builders/boolean/planar_domain.h"
#include "tolm/builders/boolean/selection.h"
#include "tolm/builders/boolean/sewing.h"
#include "tolm/builders/faces/imprints.h"
#include "tolm/model/model.h"

namespace tolm {

namespace {

constexpr std::uint8_t kInside = 0;
constexpr std::uint8_t kOutside = 1;

using PlanarClassList = std::vector<std::pair<std::uint64_t, std::uint8_t>>;

// The (u, v) box of all of a domain's regions' boxes (PlanarRegion::lo, hi):
// a point outside it is in none of them, and a piece of one operand is
// classified against every other, most of which lie far from it.
struct DomainBox {
    Point2 lo, hi;

    static DomainBox of(const PlanarDomain& domain) {
        constexpr double inf = std::numeric_limits<double>::infinity();
        DomainBox box{{inf, inf}, {-inf, -inf}};
        for (const PlanarRegion& region : domain.regions) {
            // A region whose box is not a number holds nothing, and one
            // without bounds holds anything the box then holds.
            box.lo = {std::min(box.lo.x, region.lo.x), std::min(box.lo.y, region.lo.y)};
            box.hi = {std::max(box.hi.x, region.hi.x), std::max(box.hi.y, region.hi.y)};
        }
        return box;
    }
    bool misses(Point2 uv) const { return uv.x < lo.x || uv.x > hi.x || uv.y < lo.y || uv.y > hi.y; }
};

// The piece's classes against the other operands in ascending order, cut
// short once the selection is decided: inside a lower operand discards it
// whatever follows, and outside the target (or, for an intersect, outside any
// operand) discards it unless the operation is a fuse.
// `laid_out`: the piece's polygon as its operand's domain holds it, when it
// is there.
std::expected<PlanarClassList, BooleanError> classify_piece(const Model& model, const FacePiece& piece,
                                                            std::span<const PlanarDomain> domains,
                                                            std::span<const DomainBox> boxes, BooleanOp op,
                                                            const BooleanTolerances& tolerances,
                                                            const DomainPolygon* laid_out) {
    auto probe = laid_out != nullptr ? face_interior_probe(model, piece.piece, *laid_out, tolerances.parametric,
                                                           tolerances.probe_clearance)
                                     : face_interior_probe(model, piece.piece, tolerances.parametric,
                                                           tolerances.probe_clearance);
    if (!probe) return std::unexpected(probe.error());
    PlanarClassList classes;
    for (std::uint64_t j = 0; j < domains.size(); ++j) {
        if (j == piece.operand) continue;
        const PlanarDomain& domain = domains[j];
        auto uv = domain.surface.parameters_of(probe->point);
        if (!uv) return std::unexpected(BooleanError{BooleanError::MissingGeometry{ContactEntity(piece.piece)}});
        const auto held = [&](const PlanarRegion& region) { return region.holds(*uv); };
        bool inside = false;
        if (boxes[j].misses(*uv)) {
#ifndef NDEBUG
            if (std::any_of(domain.regions.begin(), domain.regions.end(), held))
                fault("a point outside a domain's box should lie in none of its regions");
#endif
        } else {
            inside = std::any_of(domain.regions.begin(), domain.regions.end(), held);
        }
        classes.emplace_back(j, inside ? kInside : kOutside);
        if (inside && j < piece.operand) break;
        if (!inside && op != BooleanOp::Fuse && (op == BooleanOp::Intersect || j == 0)) break;
    }
    return classes;
}

PieceOutcome select_planar(BooleanOp op, std::uint64_t own, std::size_t count, const PlanarClassList& classes) {
    for (const auto& [j, c] : classes)
        if (c != kInside && c != kOutside)
            fault("internal error: entered unreachable code: a face operand's classifier answers only inside or "
                  "outside");
    return select_planar_piece(op, own, count, classes);
}

std::expected<void, BooleanError> remove(Model& model, const std::vector<FaceKey>& faces) {
    if (faces.empty()) return {};
    if (auto removed = model.remove_faces(faces); !removed)
        return std::unexpected(BooleanError{BooleanError::TransactionFailed{removed.error()}});
    return {};
}

// The two faces trade their surfaces, boundaries and pcurves, and every
// Embedding entry either owns trades owner, so that `target` names what
// `other` held and the other way round; each slot keeps its own data. The
// entries are not only those of the faces' 2-cells: a cut a face was given
// (the edge joining a hole to its outer loop) is a 1-cell entry of the face,
// and it must follow the boundary that runs along it.
void exchange_face_records(Model& model, FaceKey target, FaceKey other) {
    model.invalidate_caches();
    FaceStore& store = model.faces_mut();
    FaceAttr* a = store.get(target);
    FaceAttr* b = store.get(other);
    if (a == nullptr || b == nullptr) fault("face key should be in map");
    std::swap(a->surface, b->surface);
    std::swap(a->boundary, b->boundary);
    std::swap(a->pcurves, b->pcurves);

    const auto target_entries = collect_cell_darts(model, CellOwner(target));
    const auto other_entries = collect_cell_darts(model, CellOwner(other));
    model.invalidate_caches();
    for (const auto& [dart, dim] : target_entries) model.embedding_mut().insert(dim, dart, CellOwner(other));
    model.invalidate_caches();
    for (const auto& [dart, dim] : other_entries) model.embedding_mut().insert(dim, dart, CellOwner(target));
    model.invalidate_caches();
}

void swap_keys(std::vector<FaceKey>& list, FaceKey a, FaceKey b) {
    for (FaceKey& k : list) {
        if (k == a) k = b;
        else if (k == b) k = a;
    }
}

}  // namespace

std::expected<std::vector<SewingPair>, BooleanError> pair_kept_span_edges(const Model& model,
                                                                          const SpanEdges& record,
                                                                          const absl::flat_hash_set<FaceKey>& kept,
                                                                          absl::flat_hash_set<EdgeKey>& consumed,
                                                                          double tol, FacesAroundCells* around) {
    // A span along which one side keeps no loose edge is left as result
    // boundary; otherwise the pairing is the solid Booleans' own.
    if (kept_boundary_edges(model, record.first_side, kept, consumed, around).empty() ||
        kept_boundary_edges(model, record.second_side, kept, consumed, around).empty())
        return std::vector<SewingPair>{};
    return pair_span_edges(model, record, kept, consumed, tol, around);
}

std::vector<SplitPlan> result_split_plans(const FaceLineage& lineage, std::span<const FaceKey> faces,
                                          std::size_t operand_count) {
    std::vector<SplitPlan> plans(operand_count, SplitPlan::new_());
    for (FaceKey f : faces) {
        const auto it = lineage.find(f);
        if (it == lineage.end()) continue;
        for (const auto& [operand, source] : it->second) {
            if (operand >= operand_count) index_out_of_bounds(operand_count, operand);
            plans[operand].faces[source].push_back(f);
        }
    }
    return plans;
}

std::expected<FaceBooleanOutcome, BooleanError> boolean_faces(Model& model,
                                                              std::span<const FaceOperandEntry> operands,
                                                              std::span<const std::size_t> tool_indices,
                                                              BooleanOp op, const BooleanSettings& settings,
                                                              const BooleanTolerances& tolerances) {
    if (operands.empty()) fault("a face Boolean has at least its target as operand");
    const std::size_t count = operands.size();
    const FaceKey target = operands.front().face;

    std::vector<OperandRef> refs;
    refs.reserve(count);
    for (const FaceOperandEntry& entry : operands) refs.push_back({entry.id, EntityKey(entry.face)});
    auto arranged = arrange_operands(model, refs, settings.with_explicit(tolerances), tolerances);
    if (!arranged) return std::unexpected(std::move(arranged.error()));
    Arrangement& arrangement = *arranged;

    // Of two operands listing one piece the later one holds it.
    std::map<FaceKey, FacePiece, KeyOrder> by_key;
    for (std::uint64_t i = 0; i < count; ++i)
        for (const auto& [source, piece] : face_split_pairs(arrangement.split_plans[i]))
            by_key.insert_or_assign(piece, FacePiece{piece, source, i});

    std::vector<PlanarDomain> domains;
    domains.reserve(count);
    for (const SplitPlan& plan : arrangement.split_plans) {
        auto domain = planar_operand_domain(model, plan, tolerances);
        if (!domain) return std::unexpected(std::move(domain.error()));
        domains.push_back(std::move(*domain));
    }

    // The probes start from the pieces' polygons as the domains laid them out,
    // the model unchanged since.
    absl::flat_hash_map<FaceKey, const DomainPolygon*> laid_out;
    for (const PlanarDomain& domain : domains)
        for (const PlanarRegion& region : domain.regions)
            if (const FaceKey* face = region.face.get_if<FaceKey>()) laid_out.insert_or_assign(*face, &region.polygon);

    std::vector<DomainBox> boxes;
    boxes.reserve(domains.size());
    for (const PlanarDomain& domain : domains) boxes.push_back(DomainBox::of(domain));

    FaceSelection selection;
    for (const auto& [key, piece] : by_key) {
        const auto own = laid_out.find(key);
        auto classes = classify_piece(model, piece, domains, boxes, op, tolerances,
                                      own == laid_out.end() ? nullptr : own->second);
        if (!classes) return std::unexpected(std::move(classes.error()));
        if (select_planar(op, piece.operand, count, *classes) == PieceOutcome::Discard)
            selection.discarded.push_back(key);
        else
            selection.kept.push_back(key);
    }

    FaceBooleanOutcome out;
    if (selection.kept.empty()) {
        if (auto removed = remove(model, selection.discarded); !removed) return std::unexpected(removed.error());
        auto [first, copies] = take_split_plans(SplitPlan::repeated(SplitPlan::new_(), count), tool_indices);
        out.target_plan = std::move(first);
        out.tool_plans = std::move(copies);
        return out;
    }

    // The target's key names a result face whenever there is one.
    const FaceKey first_kept = selection.kept.front();
    if (std::find(selection.discarded.begin(), selection.discarded.end(), target) != selection.discarded.end() &&
        !(first_kept == target)) {
        exchange_face_records(model, target, first_kept);
        swap_keys(selection.kept, target, first_kept);
        swap_keys(selection.discarded, target, first_kept);
    }

    std::vector<SewingPair> sewing;
    if (op == BooleanOp::Fuse) {
        const absl::flat_hash_set<FaceKey> kept(selection.kept.begin(), selection.kept.end());
        absl::flat_hash_set<EdgeKey> consumed;
        // The target's pieces meet every span: each piece's cell is walked
        // once for all of them, not once per edge.
        FacesAroundCells around(model);
        for (const SpanEdges& record : arrangement.span_edges) {
            auto pairs = pair_kept_span_edges(model, record, kept, consumed, tolerances.linear, &around);
            if (!pairs) return std::unexpected(std::move(pairs.error()));
            sewing.insert(sewing.end(), pairs->begin(), pairs->end());
        }
    }

    if (auto removed = remove(model, selection.discarded); !removed) return std::unexpected(removed.error());

    std::vector<std::pair<FaceKey, FaceKey>> merges;
    if (op == BooleanOp::Fuse) {
        EdgeMerges edge_merges;
        VertexMerges vertex_merges;
        if (auto sewn = sew_edge_pairs(model, sewing, tolerances.linear, edge_merges, vertex_merges); !sewn)
            return std::unexpected(std::move(sewn.error()));
        auto merged = merge_planar_faces(model, arrangement, edge_merges, vertex_merges, tolerances);
        if (!merged) return std::unexpected(std::move(merged.error()));
        merges = std::move(*merged);
    }

    FaceLineage lineage;
    const std::uint64_t traced = op == BooleanOp::Fuse ? count : 1;
    for (std::uint64_t i = 0; i < traced; ++i)
        for (const auto& [source, piece] : face_split_pairs(arrangement.split_plans[i]))
            lineage[piece].insert({i, source});

    std::vector<FaceKey> faces = selection.kept;
    for (const auto& [survivor, absorbed] : merges) {
        if (auto it = lineage.find(absorbed); it != lineage.end()) {
            auto moved = std::move(it->second);
            lineage.erase(it);
            lineage[survivor].insert(moved.begin(), moved.end());
        }
        std::erase(faces, absorbed);
        if (std::find(faces.begin(), faces.end(), survivor) == faces.end()) faces.push_back(survivor);
    }
    std::erase_if(faces, [&](FaceKey f) { return !model.faces().contains(f); });
    if (faces.empty()) return std::unexpected(BooleanError{BooleanError::EmptyResult{}});
    std::sort(faces.begin(), faces.end(), KeyOrder{});

    auto [first, copies] = take_split_plans(result_split_plans(lineage, faces, count), tool_indices);
    out.faces = std::move(faces);
    out.target_plan = std::move(first);
    out.tool_plans = std::move(copies);
    return out;
}

}  // namespace tolm
