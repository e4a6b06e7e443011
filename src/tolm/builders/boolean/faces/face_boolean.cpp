#include "tolm/builders/boolean/faces/face_boolean.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include <absl/container/flat_hash_set.h>

#include "tolm/base/fault.h"
#include "tolm/builders/boolean/faces/planar_domain.h"
#include "tolm/builders/boolean/faces_around_cells.h"
#include "tolm/builders/boolean/solid/arrangement.h"
#include "tolm/builders/boolean/solid/classifier.h"
#include "tolm/builders/boolean/solid/selection.h"
#include "tolm/builders/boolean/solid/sewing.h"
#include "tolm/builders/imprint/imprints.h"
#include "tolm/model/model.h"

namespace tolm {

namespace {

constexpr std::uint8_t kInside = 0;
constexpr std::uint8_t kOutside = 1;

using PlanarClassList = std::vector<std::pair<std::uint64_t, std::uint8_t>>;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Fewer operands are each read for every piece: a grid pays only for many.
constexpr std::size_t kGriddedOperands = 16;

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

// The operands' boxes (DomainBox) laid out in the target's (u, v), each
// grown to hold the target (u, v) of every point whose own (u, v) its box
// holds, so that a piece's probe meets the few operands near it rather than
// every operand's plane. Every surface is a plane; a point farther than
// `reach` from the target's origin or plane is classified against every
// operand.
struct OperandGrid {
    Frame frame;  // the target's
    double reach = 0.0;
    BoxGrid grid;

    static std::optional<OperandGrid> of(std::span<const PlanarDomain> domains, std::span<const DomainBox> boxes);

    // The operands whose boxes may hold the point, ascending, or false when
    // it is out of reach.
    bool near(const Point& p, std::vector<std::uint32_t>& out) const {
        const Vector d = p - frame.origin;
        const double u = d.dot(frame.x_dir), v = d.dot(frame.y_dir), h = d.dot(frame.z_dir);
        if (!(std::fabs(u) <= reach && std::fabs(v) <= reach && std::fabs(h) <= reach)) return false;
        grid.near({u, v}, out);
        return true;
    }
};

// How much of the scene's size each laid-out box grows by: far above the
// rounding of the few products and sums between a point and its (u, v) in
// either plane. A wider margin only reads a piece against more operands.
constexpr double kGridMargin = 1e-8;

std::optional<OperandGrid> OperandGrid::of(std::span<const PlanarDomain> domains, std::span<const DomainBox> boxes) {
    if (domains.size() < kGriddedOperands) return std::nullopt;
    const Plane* target = domains.front().surface.get_if<Plane>();
    if (target == nullptr) return std::nullopt;
    OperandGrid out;
    out.frame = target->frame;
    const Vector& x0 = out.frame.x_dir;
    const Vector& y0 = out.frame.y_dir;
    const Vector& z0 = out.frame.z_dir;
    // The target's (u, v, h) are a point's own coordinates only in an
    // orthonormal frame, and another frame's rounding stays that of the
    // point only when its axes are unit.
    constexpr double kSquare = 1e-12;
    const auto orthonormal = [&](const Frame& f) {
        const Vector &x = f.x_dir, &y = f.y_dir, &z = f.z_dir;
        return std::fabs(x.dot(x) - 1.0) <= kSquare && std::fabs(y.dot(y) - 1.0) <= kSquare &&
               std::fabs(z.dot(z) - 1.0) <= kSquare && std::fabs(x.dot(y)) <= kSquare &&
               std::fabs(x.dot(z)) <= kSquare && std::fabs(y.dot(z)) <= kSquare;
    };
    // The size of the scene: every origin and box.
    const auto finite = [](const DomainBox& box) {
        return std::isfinite(box.lo.x) && std::isfinite(box.lo.y) && std::isfinite(box.hi.x) &&
               std::isfinite(box.hi.y) && box.lo.x <= box.hi.x && box.lo.y <= box.hi.y;
    };
    double size = 0.0;
    for (std::size_t j = 0; j < domains.size(); ++j) {
        const Plane* plane = domains[j].surface.get_if<Plane>();
        if (plane == nullptr || !orthonormal(plane->frame)) return std::nullopt;
        const Point& o = plane->frame.origin;
        size = std::max({size, std::fabs(o.x), std::fabs(o.y), std::fabs(o.z)});
        const DomainBox& box = boxes[j];
        if (finite(box))
            size = std::max({size, std::fabs(box.lo.x), std::fabs(box.lo.y), std::fabs(box.hi.x), std::fabs(box.hi.y)});
    }
    if (!(std::isfinite(size) && size > 0.0)) return std::nullopt;
    out.reach = 4.0 * size;
    const double margin = kGridMargin * out.reach;

    std::vector<BoxGrid::Box> laid(domains.size());
    for (std::size_t j = 0; j < domains.size(); ++j) {
        const DomainBox& box = boxes[j];
        if (!finite(box)) continue;
        // Of p = o0 + u x0 + v y0 + h z0, plane j's (u', v') = a (u, v) + b + h c.
        const Frame& f = domains[j].surface.get_if<Plane>()->frame;
        const double a00 = x0.dot(f.x_dir), a01 = y0.dot(f.x_dir), a10 = x0.dot(f.y_dir), a11 = y0.dot(f.y_dir);
        const Vector shift = out.frame.origin - f.origin;
        const double b0 = shift.dot(f.x_dir), b1 = shift.dot(f.y_dir);
        const double c0 = z0.dot(f.x_dir), c1 = z0.dot(f.y_dir);
        const double det = a00 * a11 - a01 * a10;
        // Planes at an angle (not coplanar) leave the operand met everywhere.
        if (!(std::fabs(det) >= 0.5 && std::isfinite(det) && std::isfinite(b0) && std::isfinite(b1))) continue;
        // The box less b, grown by what the point's height may add.
        const double e0 = margin + out.reach * std::fabs(c0), e1 = margin + out.reach * std::fabs(c1);
        const double lo0 = box.lo.x - b0 - e0, hi0 = box.hi.x - b0 + e0;
        const double lo1 = box.lo.y - b1 - e1, hi1 = box.hi.y - b1 + e1;
        Point2 lo{kInfinity, kInfinity}, hi{-kInfinity, -kInfinity};
        for (const double w0 : {lo0, hi0}) {
            for (const double w1 : {lo1, hi1}) {
                const double u = (a11 * w0 - a01 * w1) / det, v = (a00 * w1 - a10 * w0) / det;
                lo = {std::min(lo.x, u), std::min(lo.y, v)};
                hi = {std::max(hi.x, u), std::max(hi.y, v)};
            }
        }
        laid[j] = std::pair{Point2{lo.x - margin, lo.y - margin}, Point2{hi.x + margin, hi.y + margin}};
    }
    auto grid = BoxGrid::of(laid, kGriddedOperands);
    if (!grid) return std::nullopt;
    out.grid = std::move(*grid);
    return out;
}

// The piece's classes against the other operands in ascending order, cut
// short once the selection is decided: inside a lower operand discards it
// whatever follows, and outside the target (or, for an intersect, outside any
// operand) discards it unless the operation is a fuse. Kept sparse: every
// operand below `end` but the piece's own is classified, those in `inside`
// inside and the others outside.
struct PlanarClasses {
    std::vector<std::uint64_t> inside;
    std::uint64_t end = 0;
};

// `laid_out`: the piece's polygon as its operand's domain holds it, when it
// is there. With `grid`, only the operands near the probe are read, and the
// others are outside: the list stops where the first of those would stop it.
// `near`: room for the operands read.
std::expected<void, BooleanError> classify_piece(const Model& model, const FacePiece& piece,
                                                 std::span<const PlanarDomain> domains,
                                                 std::span<const DomainBox> boxes, const OperandGrid* grid,
                                                 BooleanOp op, const BooleanTolerances& tolerances,
                                                 const DomainPolygon* laid_out, std::vector<std::uint32_t>& near,
                                                 PlanarClasses& classes) {
    auto probe = laid_out != nullptr ? face_interior_probe(model, piece.piece, *laid_out, tolerances.parametric,
                                                           tolerances.probe_clearance)
                                     : face_interior_probe(model, piece.piece, tolerances.parametric,
                                                           tolerances.probe_clearance);
    if (!probe) return std::unexpected(probe.error());
    const std::uint64_t count = domains.size();
    const std::uint64_t own = piece.operand;
    classes.inside.clear();
    classes.end = count;
    const bool every = grid == nullptr || !grid->near(probe->point, near);
    if (every) {
        near.resize(count);
        for (std::uint32_t j = 0; j < count; ++j) near[j] = j;
    }
    const auto stops_outside = [&](std::uint64_t j) {
        return op != BooleanOp::Fuse && (op == BooleanOp::Intersect || j == 0);
    };
    // The first operand not read that stops the list, if any.
    std::uint64_t first_stop = count;
    if (!every && op == BooleanOp::Intersect) {
        std::size_t at = 0;
        for (first_stop = 0; first_stop < count; ++first_stop) {
            if (first_stop == own) continue;
            while (at < near.size() && near[at] < first_stop) ++at;
            if (at == near.size() || near[at] != first_stop) break;
        }
    } else if (!every && op == BooleanOp::Cut && own != 0 && (near.empty() || near.front() != 0)) {
        first_stop = 0;
    }
    for (const std::uint32_t j : near) {
        if (j == own) continue;
        if (j > first_stop) break;
        const PlanarDomain& domain = domains[j];
        auto uv = domain.surface.parameters_of(probe->point);
        if (!uv) return std::unexpected(BooleanError{BooleanError::MissingGeometry{ContactEntity(piece.piece)}});
        bool inside = false;
        if (boxes[j].misses(*uv)) {
#ifndef NDEBUG
            if (std::any_of(domain.regions.begin(), domain.regions.end(),
                            [&](const PlanarRegion& region) { return region.holds(*uv); }))
                fault("a point outside a domain's box should lie in none of its regions");
#endif
        } else {
            inside = domain.holds(*uv);
        }
        if (inside) classes.inside.push_back(j);
        if ((inside && j < own) || (!inside && stops_outside(j))) {
            classes.end = j + 1;
            return {};
        }
    }
    if (first_stop < count) classes.end = first_stop + 1;
#ifndef NDEBUG
    if (!every) {
        for (std::uint64_t j = 0; j < classes.end; ++j) {
            if (j == own || std::binary_search(near.begin(), near.end(), static_cast<std::uint32_t>(j))) continue;
            const auto uv = domains[j].surface.parameters_of(probe->point);
            if (!uv || !boxes[j].misses(*uv))
                fault("an operand the target's grid does not list near a point should miss it by its box");
        }
    }
#endif
    return {};
}

PieceOutcome select_planar(BooleanOp op, std::uint64_t own, std::size_t count, const PlanarClasses& classes) {
    const PieceOutcome outcome = select_planar_classes(op, own, count, classes.inside, classes.end);
#ifndef NDEBUG
    PlanarClassList listed;
    std::size_t at = 0;
    for (std::uint64_t j = 0; j < classes.end; ++j) {
        if (j == own) continue;
        const bool inside = at < classes.inside.size() && classes.inside[at] == j;
        if (inside) ++at;
        listed.emplace_back(j, inside ? kInside : kOutside);
    }
    if (at != classes.inside.size()) fault("a piece's inside operands should be listed below its classes' end");
    if (select_planar_piece(op, own, count, listed) != outcome)
        fault("a piece's sparse classes should select as its class list");
#endif
    return outcome;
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
    const std::optional<OperandGrid> grid = OperandGrid::of(domains, boxes);

    FaceSelection selection;
    std::vector<std::uint32_t> near;
    PlanarClasses classes;
    for (const auto& [key, piece] : by_key) {
        const auto own = laid_out.find(key);
        auto classified = classify_piece(model, piece, domains, boxes, grid ? &*grid : nullptr, op, tolerances,
                                         own == laid_out.end() ? nullptr : own->second, near, classes);
        if (!classified) return std::unexpected(std::move(classified.error()));
        if (select_planar(op, piece.operand, count, classes) == PieceOutcome::Discard)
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
