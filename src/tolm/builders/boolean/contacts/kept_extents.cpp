#include "tolm/builders/boolean/contacts/kept_extents.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>

#include "tolm/base/fault.h"
#include "tolm/builders/boolean/faces_around_cells.h"
#include "tolm/builders/imprint/support.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/model/boundary.h"
#include "tolm/model/embedding.h"
#include "tolm/model/model.h"
#include "tolm/model/transaction.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/face_domain_holes.h"

namespace tolm {
namespace {

const Face kept_face(const Model& model, FaceKey key) {
    if (!model.faces().contains(key)) fault("face should be in the model");
    return Face{&model, key, false};
}

}  // namespace

namespace {

// A face of more boundary darts than this keeps its loops' rectangles.
constexpr std::size_t kKeptRectDarts = 16;

// Whether the face's extent is the union of its loops' rectangles over its
// plane: no capping loop reaches it on to a pole, and some loop encloses it
// (a face of holes alone reaches over the whole plane).
bool plain_plane_face(const FaceAttr& record) {
    if (!record.surface.is<Plane>()) return false;
    const std::vector<LoopDefinition>* definitions = record.boundary.loops();
    if (definitions == nullptr || definitions->empty()) return true;
    const auto is = [](LoopRole::Kind kind) {
        return [kind](const LoopDefinition& d) { return LoopRole::of(d).is(kind); };
    };
    return std::none_of(definitions->begin(), definitions->end(), is(LoopRole::Kind::Capping)) &&
           !std::all_of(definitions->begin(), definitions->end(), is(LoopRole::Kind::Inner));
}

#ifndef NDEBUG
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

bool same_extent_bits(const std::optional<PointExtent>& a, const std::optional<PointExtent>& b) {
    if (!a || !b) return !a && !b;
    return same_bits(a->lo.x, b->lo.x) && same_bits(a->lo.y, b->lo.y) && same_bits(a->lo.z, b->lo.z) &&
           same_bits(a->hi.x, b->hi.x) && same_bits(a->hi.y, b->hi.y) && same_bits(a->hi.z, b->hi.z);
}
#endif

// Whether a dart bounds the face: in its 2-cell, on no cut of its own.
class BoundsFace {
public:
    BoundsFace(const Model& model, FaceKey key)
        : labelling_(model.labelling()), key_(key), dart_count_(model.topology().dart_count()) {}
    bool operator()(Dart x) const {
        return x.index() < dart_count_ && owned(Dim::Two, x) && !owned(Dim::One, x);
    }
    // In the face's 2-cell, a boundary dart or not.
    bool in_region(Dart x) const { return x.index() < dart_count_ && owned(Dim::Two, x); }

private:
    bool owned(Dim d, Dart x) const {
        const std::uint32_t label = labelling_.label_of(d, x);
        if (label == 0) return false;
        const FaceKey* held = labelling_.owner_at(label).get_if<FaceKey>();
        return held != nullptr && *held == key_;
    }
    const Labelling& labelling_;
    FaceKey key_;
    std::size_t dart_count_;
};

// The sides of a rectangle, the lesser ones first, then the greater ones.
constexpr std::array<double LoopUvRect::*, 4> kSides = {&LoopUvRect::u_min, &LoopUvRect::u_max, &LoopUvRect::v_min,
                                                        &LoopUvRect::v_max};
constexpr bool is_least(std::size_t side) { return side % 2 == 0; }

// The union of the face's pieces' rectangles is the fresh extent's, taken
// loop after loop and piece after piece: a least or greatest value is the
// same in any order but where it is a zero, whose sign the first piece to
// reach it gives, so every piece reaching a zero must give it one sign.
// A side of a union of rectangles that counts those reaching each side
// (`box`, `reaching`), looked for again among the items `rect_of` gives a
// rectangle for (null for an item no longer kept); false where the
// rectangles reaching a zero disagree on its sign or, with `refuse_nan`, a
// side is not a number.
template <class Union, class Items, class RectOf>
bool rescan_union_side(Union& rects, const Items& items, RectOf rect_of, std::size_t side, bool refuse_nan) {
    double LoopUvRect::*const at = kSides[side];
    double value = is_least(side) ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    std::size_t reaching = 0;
    for (const auto& item : items) {
        const LoopUvRect* rect = rect_of(item);
        if (rect == nullptr) continue;
        const double v = rect->*at;
        if (refuse_nan && std::isnan(v)) return false;
        if (is_least(side) ? v < value : v > value) {
            value = v;
            reaching = 1;
        } else if (v == value) {
            if (std::signbit(v) != std::signbit(value)) return false;
            ++reaching;
        }
    }
    rects.box.*at = value;
    rects.reaching[side] = reaching;
    return true;
}

// Such a union with one more rectangle; false where it would reach a zero
// side with the other sign or, with `refuse_nan`, a side is not a number.
template <class Union>
bool take_into_counted_union(Union& rects, const LoopUvRect& rect, bool refuse_nan) {
    for (std::size_t side = 0; side < 4; ++side) {
        double LoopUvRect::*const at = kSides[side];
        const double v = rect.*at, value = rects.box.*at;
        if (refuse_nan && std::isnan(v)) return false;
        if (rects.reaching[side] == 0 || (is_least(side) ? v < value : v > value)) {
            rects.box.*at = v;
            rects.reaching[side] = 1;
        } else if (v == value) {
            if (std::signbit(v) != std::signbit(value)) return false;
            ++rects.reaching[side];
        }
    }
    return true;
}

// The kept pieces' union: a side looked for again among them all, and one
// more piece taken in.
bool rescan_side(KeptPieceRects& rects, std::size_t side) {
    return rescan_union_side(
        rects, rects.pieces, [](const KeptPieceRects::Piece& p) { return p.live ? &p.rect : nullptr; }, side, false);
}
bool take_into_union(KeptPieceRects& rects, const LoopUvRect& rect) {
    return take_into_counted_union(rects, rect, false);
}

// The rectangles of the pieces over those darts as the face's extent reads
// them (each dart a loop of its own), or nothing where one has none.
// The rectangles are kept with the pieces, not in the pcurves' kept boxes.
std::optional<std::vector<LoopUvRect>> piece_rects_of(const Face& face, std::span<const Dart> darts) {
    std::vector<BoundaryCycle> pieces;
    pieces.reserve(darts.size());
    for (Dart x : darts) pieces.push_back(BoundaryCycle{{x}, face.model, {}});
    std::vector<LoopUvRect> read;
    trimmed_face_extent(face, pieces, nullptr, {}, {}, read);
    if (read.size() != pieces.size()) return std::nullopt;
    return read;
}

// Adds the pieces to the kept ones; false where a dart is kept already or a
// piece would reach a zero side of the union with the other sign.
bool add_pieces(KeptPieceRects& rects, const GMap& map, std::span<const Dart> darts,
                std::span<const LoopUvRect> read) {
    for (std::size_t i = 0; i < darts.size(); ++i) {
        const std::size_t slot = rects.pieces.size();
        const Dart partner = map.alpha(Dim::Zero, darts[i]);
        if (!rects.slot_of.try_emplace(darts[i], slot).second) return false;
        if (partner != darts[i] && !rects.slot_of.try_emplace(partner, slot).second) return false;
        if (!take_into_union(rects, read[i])) return false;
        rects.pieces.push_back({darts[i], partner, read[i], true});
        ++rects.live;
    }
    return true;
}

// kept_loop_extent over the face's kept pieces; nothing where they cannot
// say, and the caller drops them.
std::optional<std::optional<PointExtent>> kept_piece_extent(const Model& model, FaceKey key, KeptExtents& kept,
                                                            KeptPieceRects& rects, std::optional<LoopUvRect>* out) {
    const Face face = kept_face(model, key);
    if (!plain_plane_face(face.attr()) || rects.changes_seen > kept.changed_darts.size()) return std::nullopt;
    const GMap& map = model.topology();
    const std::size_t dart_count = map.dart_count();
    const BoundsFace bounds(model, key);
    std::array<bool, 4> rescan{};
    const auto drop = [&](std::size_t slot) {
        KeptPieceRects::Piece& piece = rects.pieces[slot];
        if (!piece.live) return;
        piece.live = false;
        rects.slot_of.erase(piece.dart);
        rects.slot_of.erase(piece.partner);
        --rects.live;
        for (std::size_t side = 0; side < 4; ++side)
            if (piece.rect.*kSides[side] == rects.box.*kSides[side] && --rects.reaching[side] == 0) rescan[side] = true;
    };
    // The pieces through a changed dart go, and those a face cut from this
    // one took (their darts unchanged): the run of the boundary beyond a
    // chord goes with the piece the chord cut away. A face cut away that is
    // most of this one leaves less to keep than to read again.
    const std::span<const Dart> changed = std::span<const Dart>(kept.changed_darts).subspan(rects.changes_seen);
    for (Dart d : changed)
        if (const auto at = rects.slot_of.find(d); at != rects.slot_of.end()) drop(at->second);
    for (FaceKey other : rects.cut_away) {
        if (!model.faces().contains(other)) continue;
        for (const BoundaryCycle& loop : Face{&model, other, false}.loops()) {
            if (2 * loop.darts.size() > rects.live) return std::nullopt;
            for (Dart x : loop.darts)
                if (const auto at = rects.slot_of.find(x); at != rects.slot_of.end()) drop(at->second);
        }
    }
    rects.cut_away.clear();
    // The runs of the boundary through the changed darts, each walked from
    // a changed dart (in either sense: a piece's rectangle is its pcurve's,
    // the same from both its darts) up to a kept piece or a dart walked
    // already, or round to where it started (a new loop).
    absl::flat_hash_set<Dart> walked;
    std::vector<Dart> fresh;
    for (Dart start : changed) {
        if (!bounds(start) || walked.contains(start) || rects.slot_of.contains(start)) continue;
        Dart current = start;
        std::size_t steps = 0;
        while (true) {
            if (!bounds(current) || ++steps > dart_count) return std::nullopt;
            if (rects.slot_of.contains(current) || walked.contains(current)) break;
            fresh.push_back(current);
            walked.insert(current);
            walked.insert(map.alpha(Dim::Zero, current));
            const std::optional<Dart> next = next_boundary_dart(model, map.alpha(Dim::Zero, current));
            if (!next) return std::nullopt;
            if (*next == start) break;
            current = *next;
        }
    }
    for (std::size_t side = 0; side < 4; ++side)
        if (rescan[side] && !rescan_side(rects, side)) return std::nullopt;
    if (!fresh.empty()) {
        const std::optional<std::vector<LoopUvRect>> read = piece_rects_of(face, fresh);
        if (!read || !add_pieces(rects, map, fresh, *read)) return std::nullopt;
    }
    if (rects.live == 0) return std::nullopt;
    // Slots emptied make up most of them: the pieces are packed again.
    if (rects.live < rects.pieces.size() / 2) {
        std::vector<KeptPieceRects::Piece> packed;
        packed.reserve(rects.live);
        for (const KeptPieceRects::Piece& piece : rects.pieces)
            if (piece.live) packed.push_back(piece);
        rects.pieces = std::move(packed);
        rects.slot_of.clear();
        for (std::size_t slot = 0; slot < rects.pieces.size(); ++slot) {
            rects.slot_of.insert_or_assign(rects.pieces[slot].dart, slot);
            rects.slot_of.insert_or_assign(rects.pieces[slot].partner, slot);
        }
    }
    rects.changes_seen = kept.changed_darts.size();
    const LoopUvRect& box = rects.box;
    std::optional<PointExtent> extent = extent_over_rectangle(face.attr().surface, box.u_min, box.u_max, box.v_min, box.v_max);
#ifndef NDEBUG
    const std::vector<BoundaryCycle> loops = face.loops();
    if (!same_extent_bits(extent, trimmed_face_extent(face, loops)))
        fault("a face's extent from its kept pieces should be the one its loops give");
    std::size_t darts = 0;
    for (const BoundaryCycle& loop : loops)
        for (Dart x : loop.darts) {
            ++darts;
            const auto at = rects.slot_of.find(x);
            if (at == rects.slot_of.end() || !rects.pieces[at->second].live)
                fault("a face's kept pieces should be over its loops' darts");
        }
    if (darts != rects.live) fault("a face's kept pieces should be as many as its loops' darts");
    KeptPieceRects fresh_union = rects;
    for (std::size_t side = 0; side < 4; ++side)
        if (!rescan_side(fresh_union, side) || fresh_union.reaching[side] != rects.reaching[side] ||
            std::bit_cast<std::uint64_t>(fresh_union.box.*kSides[side]) != std::bit_cast<std::uint64_t>(box.*kSides[side]))
            fault("a face's kept pieces' union should be the one they make afresh");
#endif
    if (out != nullptr) *out = box;
    return extent;
}

// The kept loops' union, as for pieces; a loop's side that is not a
// number fails it.
bool rescan_loop_side(KeptLoopRects& rects, std::size_t side) {
    return rescan_union_side(
        rects, rects.loops, [](const KeptLoopRects::Loop& l) { return l.darts.empty() ? nullptr : &l.rect; }, side,
        true);
}
bool take_loop_into_union(KeptLoopRects& rects, const LoopUvRect& rect) {
    return take_into_counted_union(rects, rect, true);
}

}  // namespace

std::optional<std::optional<PointExtent>> kept_loop_extent(const Model& model, FaceKey key, KeptExtents& kept,
                                                           std::optional<LoopUvRect>* rect) {
    const auto entry = kept.loop_rects.find(key);
    if (entry == kept.loop_rects.end()) {
        const auto pieces = kept.piece_rects.find(key);
        if (pieces == kept.piece_rects.end()) return std::nullopt;
        std::optional<std::optional<PointExtent>> extent = kept_piece_extent(model, key, kept, pieces->second, rect);
        if (!extent) kept.piece_rects.erase(key);
        return extent;
    }
    KeptLoopRects& rects = entry->second;
    const Face face = kept_face(model, key);
    if (!plain_plane_face(face.attr()) || rects.changes_seen > kept.changed_darts.size()) {
        kept.loop_rects.erase(entry);
        return std::nullopt;
    }
    const GMap& map = model.topology();
    const std::size_t dart_count = map.dart_count();
    const BoundsFace boundary_dart(model, key);
    // The loops through a changed dart go; their other darts, with the
    // changed ones, are where the face's loops that changed are walked from.
    const std::span<const Dart> changed = std::span<const Dart>(kept.changed_darts).subspan(rects.changes_seen);
    std::vector<Dart> starts(changed.begin(), changed.end());
    // The sides of the union a dropped loop reached, once no loop reaches them.
    std::array<bool, 4> rescan{};
    const auto leave_union = [&](const LoopUvRect& rect) {
        if (!rects.union_kept) return;
        for (std::size_t side = 0; side < 4; ++side)
            if (rect.*kSides[side] == rects.box.*kSides[side] && --rects.reaching[side] == 0) rescan[side] = true;
    };
    for (Dart d : changed) {
        const auto at = rects.slot_of.find(d);
        if (at == rects.slot_of.end()) continue;
        KeptLoopRects::Loop& loop = rects.loops[at->second];
        for (Dart x : loop.darts) {
            rects.slot_of.erase(x);
            starts.push_back(x);
        }
        loop.darts.clear();
        leave_union(loop.rect);
        --rects.live;
    }
    // A kept loop no dart of which changed is the face's loop still where
    // its darts still bound the face; one that bounds another face now (a
    // hole cut away with the piece around it) is not the face's. A loop's
    // darts lie in one face's region, its first dart says which.
    const auto drop_unbounding = [&](KeptLoopRects::Loop& loop) {
        if (loop.darts.empty()) return true;
        const bool bounding = boundary_dart(loop.darts.front());
#ifndef NDEBUG
        for (Dart x : loop.darts)
            if (boundary_dart(x) != bounding) fault("a kept loop's darts should bound one face");
#endif
        if (bounding) return true;
        if (boundary_dart.in_region(loop.darts.front())) return false;
        for (Dart x : loop.darts) rects.slot_of.erase(x);
        loop.darts.clear();
        leave_union(loop.rect);
        --rects.live;
        return true;
    };
    if (rects.union_kept) {
        // The loops of the faces cut from this one are the kept loops that
        // left it, their darts unchanged: only those are looked at.
        for (FaceKey other : rects.cut_away) {
            if (!model.faces().contains(other)) continue;
            for (const BoundaryCycle& loop : Face{&model, other, false}.loops()) {
                if (2 * loop.darts.size() > rects.slot_of.size()) {
                    rects.union_kept = false;
                    break;
                }
                for (Dart x : loop.darts) {
                    const auto at = rects.slot_of.find(x);
                    if (at == rects.slot_of.end()) continue;
                    if (!drop_unbounding(rects.loops[at->second])) {
                        kept.loop_rects.erase(entry);
                        return std::nullopt;
                    }
                }
            }
            if (!rects.union_kept) break;
        }
#ifndef NDEBUG
        for (const KeptLoopRects::Loop& loop : rects.loops)
            if (rects.union_kept && !loop.darts.empty() && !boundary_dart(loop.darts.front()))
                fault("a kept loop that left the face should lie in a face cut from it");
#endif
    }
    rects.cut_away.clear();
    if (!rects.union_kept) {
        for (KeptLoopRects::Loop& loop : rects.loops) {
            if (!drop_unbounding(loop)) {
                kept.loop_rects.erase(entry);
                return std::nullopt;
            }
        }
    }
    // The loops through the starts, each walked once (from either of its
    // senses: a loop's rectangle is the same both ways round).
    absl::flat_hash_set<Dart> walked;
    std::vector<BoundaryCycle> fresh;
    for (Dart start : starts) {
        if (!boundary_dart(start) || walked.contains(start) || rects.slot_of.contains(start)) continue;
        BoundaryCycle& loop = fresh.emplace_back();
        loop.model = &model;
        Dart current = start;
        while (true) {
            if (!boundary_dart(current) || loop.darts.size() > dart_count) {
                kept.loop_rects.erase(entry);
                return std::nullopt;
            }
            loop.darts.push_back(current);
            walked.insert(current);
            walked.insert(map.alpha(Dim::Zero, current));
            const std::optional<Dart> next = next_boundary_dart(model, map.alpha(Dim::Zero, current));
            if (!next) {
                kept.loop_rects.erase(entry);
                return std::nullopt;
            }
            if (*next == start) break;
            current = *next;
        }
        if (rects.slot_of.contains(loop.darts.front()) ||
            std::any_of(loop.darts.begin(), loop.darts.end(), [&](Dart x) { return rects.slot_of.contains(x); })) {
            kept.loop_rects.erase(entry);
            return std::nullopt;
        }
    }
    std::vector<LoopUvRect> read;
    if (!fresh.empty()) {
        trimmed_face_extent(face, fresh, &kept.pcurve_boxes, {}, {}, read);
        if (read.size() != fresh.size()) {
            kept.loop_rects.erase(entry);
            return std::nullopt;
        }
    }
    // A loop walked here may start elsewhere or run the other way from the
    // face's walk: a side of its rectangle that is a zero takes its sign from
    // the first piece to reach it, so every piece reaching it must agree.
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        const LoopUvRect& rect = read[i];
        if (rect.u_min != 0.0 && rect.u_max != 0.0 && rect.v_min != 0.0 && rect.v_max != 0.0) continue;
        std::vector<BoundaryCycle> pieces;
        pieces.reserve(fresh[i].darts.size());
        for (Dart x : fresh[i].darts) pieces.push_back(BoundaryCycle{{x}, &model, fresh[i].role});
        std::vector<LoopUvRect> piece_rects;
        trimmed_face_extent(face, pieces, &kept.pcurve_boxes, {}, {}, piece_rects);
        const auto agree = [&](double value, double LoopUvRect::*side) {
            return value != 0.0 || std::all_of(piece_rects.begin(), piece_rects.end(), [&](const LoopUvRect& r) {
                       return r.*side != 0.0 || std::signbit(r.*side) == std::signbit(value);
                   });
        };
        if (piece_rects.size() != pieces.size() || !agree(rect.u_min, &LoopUvRect::u_min) ||
            !agree(rect.u_max, &LoopUvRect::u_max) || !agree(rect.v_min, &LoopUvRect::v_min) ||
            !agree(rect.v_max, &LoopUvRect::v_max)) {
            kept.loop_rects.erase(entry);
            return std::nullopt;
        }
    }
    // The union's sides that lost every loop reaching them are looked for
    // again before the fresh loops join.
    for (std::size_t side = 0; rects.union_kept && side < 4; ++side)
        if (rescan[side] && !rescan_loop_side(rects, side)) rects.union_kept = false;
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        const std::size_t slot = rects.loops.size();
        for (Dart x : fresh[i].darts) rects.slot_of.insert_or_assign(x, slot);
        rects.loops.push_back({std::move(fresh[i].darts), read[i]});
        ++rects.live;
        if (rects.union_kept && !take_loop_into_union(rects, read[i])) rects.union_kept = false;
    }
    // Slots emptied make up most of them: the loops are packed again.
    if (rects.live < rects.loops.size() / 2) {
        std::vector<KeptLoopRects::Loop> packed;
        packed.reserve(rects.live);
        for (KeptLoopRects::Loop& loop : rects.loops)
            if (!loop.darts.empty()) packed.push_back(std::move(loop));
        rects.loops = std::move(packed);
        rects.slot_of.clear();
        for (std::size_t slot = 0; slot < rects.loops.size(); ++slot)
            for (Dart x : rects.loops[slot].darts) rects.slot_of.insert_or_assign(x, slot);
    }
    rects.changes_seen = kept.changed_darts.size();
    // The union of the loops' rectangles, as the fresh extent takes it
    // loop after loop: a least or greatest value is the same in any order
    // but where it is a zero, whose sign the first loop to reach it gives.
    constexpr double kInf = std::numeric_limits<double>::infinity();
    double u_min = kInf, u_max = -kInf, v_min = kInf, v_max = -kInf;
    // The union kept with the loops is this one, where no two loops reaching
    // a zero side disagree on its sign (else the kept loops are dropped, as
    // below) and no side is not a number: it is made afresh, loop after
    // loop, only where it is not kept, and kept from then on.
    const auto fresh_union = [&] {
        for (const KeptLoopRects::Loop& loop : rects.loops) {
            if (loop.darts.empty()) continue;
            u_min = std::min(u_min, loop.rect.u_min);
            u_max = std::max(u_max, loop.rect.u_max);
            v_min = std::min(v_min, loop.rect.v_min);
            v_max = std::max(v_max, loop.rect.v_max);
        }
    };
    if (rects.union_kept) {
        u_min = rects.box.u_min;
        u_max = rects.box.u_max;
        v_min = rects.box.v_min;
        v_max = rects.box.v_max;
#ifndef NDEBUG
        const double kept_sides[4] = {u_min, u_max, v_min, v_max};
        u_min = kInf, u_max = -kInf, v_min = kInf, v_max = -kInf;
        fresh_union();
        const double fresh_sides[4] = {u_min, u_max, v_min, v_max};
        for (std::size_t side = 0; side < 4; ++side)
            if (std::bit_cast<std::uint64_t>(kept_sides[side]) != std::bit_cast<std::uint64_t>(fresh_sides[side]))
                fault("a face's kept loops' union should be the one they make afresh");
#endif
    } else {
        fresh_union();
    }
    // A zero least or greatest value is the fresh one where every loop that
    // reaches it gives it the same sign (the outer loop alone, as a rule):
    // the kept union's loops reaching each side agree on its sign.
    const auto zeros_agree = [&](double value, double LoopUvRect::*side) {
        if (value != 0.0) return true;
        for (const KeptLoopRects::Loop& loop : rects.loops)
            if (!loop.darts.empty() && loop.rect.*side == 0.0 && std::signbit(loop.rect.*side) != std::signbit(value))
                return false;
        return true;
    };
#ifndef NDEBUG
    if (rects.union_kept && rects.live != 0 &&
        (!zeros_agree(u_min, &LoopUvRect::u_min) || !zeros_agree(u_max, &LoopUvRect::u_max) ||
         !zeros_agree(v_min, &LoopUvRect::v_min) || !zeros_agree(v_max, &LoopUvRect::v_max))) {
        fault("a face's kept loops' union should reach no zero side with both signs");
    }
#endif
    if (rects.live == 0 ||
        (!rects.union_kept &&
         (!zeros_agree(u_min, &LoopUvRect::u_min) || !zeros_agree(u_max, &LoopUvRect::u_max) ||
          !zeros_agree(v_min, &LoopUvRect::v_min) || !zeros_agree(v_max, &LoopUvRect::v_max)))) {
        kept.loop_rects.erase(entry);
        return std::nullopt;
    }
    // A union made afresh is kept for the calls after.
    if (!rects.union_kept) {
        bool kept_union = true;
        for (std::size_t side = 0; kept_union && side < 4; ++side) kept_union = rescan_loop_side(rects, side);
        rects.union_kept = kept_union;
    }
    std::optional<PointExtent> extent = extent_over_rectangle(face.attr().surface, u_min, u_max, v_min, v_max);
#ifndef NDEBUG
    const std::vector<BoundaryCycle> loops = face.loops();
    if (!same_extent_bits(extent, trimmed_face_extent(face, loops)))
        fault("a face's extent from its kept loops should be the one its loops give");
    std::size_t darts = 0;
    for (const BoundaryCycle& loop : loops) darts += loop.darts.size();
    if (loops.size() != rects.live || darts != rects.slot_of.size())
        fault("a face's kept loops should be as many as its loops, over as many darts");
#endif
    return extent;
}

void keep_loop_rects(const PairPolygonCache& cache, const Model& model, FaceKey key, KeptExtents& kept) {
    kept.loop_rects.erase(key);
    kept.piece_rects.erase(key);
    const auto loops = cache.loops.find(key);
    const auto rects = cache.loop_rects.find(key);
    if (loops == cache.loops.end() || rects == cache.loop_rects.end() ||
        rects->second.size() != loops->second.size() || !plain_plane_face(kept_face(model, key).attr()))
        return;
    std::size_t darts = 0, longest = 0;
    for (const BoundaryCycle& loop : loops->second) {
        darts += loop.darts.size();
        longest = std::max(longest, loop.darts.size());
    }
    if (darts <= kKeptRectDarts) return;
    // A face whose boundary is mostly one loop (a target notched along its
    // side) would walk that loop again whenever it changes: it keeps its
    // pieces instead, read once here.
    if (2 * longest > darts) {
        std::vector<Dart> all;
        all.reserve(darts);
        for (const BoundaryCycle& loop : loops->second) all.insert(all.end(), loop.darts.begin(), loop.darts.end());
        const std::optional<std::vector<LoopUvRect>> read = piece_rects_of(kept_face(model, key), all);
        if (!read) return;
        KeptPieceRects entry;
        entry.pieces.reserve(darts);
        entry.slot_of.reserve(2 * darts);
        if (!add_pieces(entry, model.topology(), all, *read)) return;
        if (!kept.keeps_rects()) kept.changed_darts.clear();
        entry.changes_seen = kept.changed_darts.size();
        kept.piece_rects.insert_or_assign(key, std::move(entry));
        return;
    }
    KeptLoopRects entry;
    entry.loops.reserve(loops->second.size());
    entry.slot_of.reserve(darts);
    for (std::size_t i = 0; i < loops->second.size(); ++i) {
        const std::vector<Dart>& loop = loops->second[i].darts;
        if (loop.empty()) return;
        for (Dart x : loop) entry.slot_of.insert_or_assign(x, i);
        entry.loops.push_back({loop, rects->second[i]});
    }
    entry.live = entry.loops.size();
    // With no loops kept, the changes logged so far concern none.
    if (!kept.keeps_rects()) kept.changed_darts.clear();
    entry.changes_seen = kept.changed_darts.size();
    kept.loop_rects.insert_or_assign(key, std::move(entry));
}

namespace {

// A log longer than this drops every list instead: their keys would be
// checked against it at length.
constexpr std::size_t kDroppedLogLimit = std::size_t{1} << 14;
// The changed darts logged for kept loops at most; past it the loops go.
constexpr std::size_t kChangedDartsLimit = std::size_t{1} << 16;

}  // namespace

void KeptExtents::drop_face_box(FaceKey face) {
    if (faces.erase(face) == 0) return;
    if (dropped_faces.size() >= kDroppedLogLimit) drop_box_lists();
    dropped_faces.push_back(face);
}

void KeptExtents::drop_edge_box(EdgeKey edge) {
    if (edges.erase(edge) == 0) return;
    if (dropped_edges.size() >= kDroppedLogLimit) drop_box_lists();
    dropped_edges.push_back(edge);
}

void KeptExtents::drop_box_lists() {
    for (BoxList<FaceKey>& list : face_lists) list = {};
    for (BoxList<EdgeKey>& list : edge_lists) list = {};
    dropped_faces.clear();
    dropped_edges.clear();
}

void KeptExtents::forget_changes(const Model& model) {
    const Transaction* transaction = model.transaction();
    if (transaction == nullptr || transaction->events().size() < events_seen) {
        faces.clear();
        edges.clear();
        drop_box_lists();
        grown_vertices.clear();
        edge_scales.clear();
        face_scales.clear();
        scales.clear();
        face_operands.clear();
        solid_faces.clear();
        polygons.clear();
        pcurve_boxes.clear();
        pcurve_samples.clear();
        piece_samples.by_dart.clear();
        polygon_rounds.clear();
        face_walks.clear();
        polygon_rects.clear();
        polygon_pieces.clear();
        darts.changed_at.clear();
        darts.log.clear();
        darts.latest = 0;
        darts.reset_at = ++darts.round;
        changed_darts.clear();
        loop_rects.clear();
        piece_rects.clear();
        events_seen = transaction == nullptr ? 0 : transaction->events().size();
        return;
    }
    const std::span<const ModelEvent> events = transaction->events();
    if (events.size() == events_seen) return;
    FacesAroundCells around(model);
    // The labelling names the face of every dart at once, where the walk
    // would go round the whole face first (a plate of many holes, at every
    // pair). The walks after this call read it in this same state, so it is
    // built here only a little earlier.
    const Labelling* labelling = model.try_labelling();
    const std::uint64_t round = ++darts.round;
    // The darts of an edge changed now; an edge or vertex gone leaves no
    // darts to name, so every hole laid out before counts as changed.
    auto mark_edge = [&](Dart dart) {
        for (Dart d : model.topology().cell_darts(dart, Dim::One)) {
            darts.changed_at.insert_or_assign(d, round);
            darts.log.emplace_back(round, d);
            if (!keeps_rects()) continue;
            if (changed_darts.size() >= kChangedDartsLimit) {
                changed_darts.clear();
                loop_rects.clear();
                piece_rects.clear();
                continue;
            }
            changed_darts.push_back(d);
        }
        darts.latest = round;
    };
    // Every hole laid out before counts as changed: so does every kept loop.
    auto reset_darts = [&] {
        darts.reset_at = round;
        changed_darts.clear();
        loop_rects.clear();
        piece_rects.clear();
    };
    // A face that may have gained darts other than through a changed edge
    // (merged with another, made anew) keeps no loops.
    auto forget_loops = [&](const EntityKey& key) {
        if (const auto* f = key.get_if<FaceKey>()) {
            loop_rects.erase(*f);
            piece_rects.erase(*f);
            face_walks.erase(*f);
            // Its pcurves kept from before may be those of darts that were
            // another face's since.
            pcurve_samples.loops.erase(*f);
        }
    };
    auto forget_face = [&](FaceKey f) {
        drop_face_box(f);
        face_scales.erase(f);
        scales.forget(2, f.index());
        face_operands.erase(f);
        solid_faces.erase({f, false});
        solid_faces.erase({f, true});
    };
    auto forget_faces_at = [&](Dart dart, Dim container) {
        if (labelling == nullptr) {
            for (FaceKey f : around.around(dart, container)) forget_face(f);
            return;
        }
        const std::vector<Dart> cell = model.topology().cell_darts(dart, container);
        absl::InlinedVector<FaceKey, 4> met;
        for (Dart x : cell)
            if (const std::optional<CellOwner> owner = labelling->owner_of(Dim::Two, x))
                if (const FaceKey* f = owner->get_if<FaceKey>();
                    f != nullptr && std::find(met.begin(), met.end(), *f) == met.end())
                    met.push_back(*f);
        for (FaceKey f : met) forget_face(f);
#ifndef NDEBUG
        for (FaceKey f : around.around(dart, container))
            if (std::find(met.begin(), met.end(), f) == met.end())
                fault("the labelling should name every face a walk finds around a changed cell");
#endif
    };
    auto forget = [&](const EntityKey& key, bool merged_away = false) {
        if (const auto* f = key.get_if<FaceKey>()) {
            forget_face(*f);
        } else if (const auto* e = key.get_if<EdgeKey>()) {
            drop_edge_box(*e);
            edge_scales.erase(*e);
            scales.forget(1, e->index());
            if (const EdgeAttr* attr = model.edges().get(*e)) {
                forget_faces_at(attr->dart, Dim::One);
                mark_edge(attr->dart);
            } else if (!merged_away) {
                reset_darts();
            }
        } else if (const auto* v = key.get_if<VertexKey>()) {
            grown_vertices.erase(*v);
            scales.forget(0, v->index());
            if (const VertexAttr* attr = model.vertices().get(*v)) {
                for (const Edge& e : Vertex::edges(model, attr->dart)) {
                    drop_edge_box(e.key);
                    edge_scales.erase(e.key);
                    scales.forget(1, e.key.index());
                    mark_edge(e.dart);
                }
                forget_faces_at(attr->dart, Dim::Zero);
            } else if (!merged_away) {
                reset_darts();
            }
        } else if (const auto* p = key.get_if<ProfileKey>()) {
            if (const ProfileAttr* attr = model.profiles().get(*p)) forget_faces_at(attr->dart, Dim::One);
        }
    };
    for (std::size_t k = events_seen; k < events.size(); ++k) {
        const ModelEvent& event = events[k];
        if (const auto* created = event.get_if<ModelEvent::Created>()) {
            forget(created->entity);
            forget_loops(created->entity);
            // A face cut from another takes darts from it and gives it none.
            if (const auto* from = created->lineage.get_if<Lineage::From>()) {
                forget(from->source);
                const auto* source = from->source.get_if<FaceKey>();
                const auto* face = created->entity.get_if<FaceKey>();
                if (source != nullptr && face != nullptr) {
                    if (auto at = piece_rects.find(*source); at != piece_rects.end()) {
                        at->second.cut_away.push_back(*face);
                    } else if (auto kept_loops = loop_rects.find(*source); kept_loops != loop_rects.end()) {
                        kept_loops->second.cut_away.push_back(*face);
                    }
                }
            }
            // A face merged from others takes their darts (an edge or a
            // profile merged from a face takes none of the face's).
            if (const auto* merged = created->lineage.get_if<Lineage::Merged>())
                for (const EntityKey& source : merged->sources) {
                    forget(source);
                    if (created->entity.get_if<FaceKey>() != nullptr) forget_loops(source);
                }
        } else if (const auto* replaced = event.get_if<ModelEvent::Replaced>()) {
            // What was merged away is the survivor's now: marking the
            // survivor's darts marks its darts too.
            forget(replaced->survivor);
            forget(replaced->removed, true);
            forget_loops(replaced->survivor);
            forget_loops(replaced->removed);
        } else if (const auto* removed = event.get_if<ModelEvent::Removed>()) {
            forget(removed->entity);
            forget_loops(removed->entity);
        } else if (const auto* copied = event.get_if<ModelEvent::Copied>()) {
            forget(copied->entity);
            forget_loops(copied->entity);
        }
    }
    events_seen = events.size();
}

}  // namespace tolm
