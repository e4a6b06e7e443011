#include "tolm/builders/boolean/contacts/caches.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>

#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>

#include "tolm/base/fault.h"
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

const Face live_face(const Model& model, FaceKey key) {
    if (!model.faces().contains(key)) fault("face should be in the model");
    return Face{&model, key, false};
}

}  // namespace

namespace {

// The bounds widened by 1% in each direction that does not close.
std::optional<FaceUvBounds> widened_patch_bounds(const Face& face, std::optional<FaceUvBounds> bounds,
                                                 double tolerance) {
    if (!bounds) return bounds;
    const Surface& surface = face.attr().surface;
    auto [u0, u1, v0, v1] = *bounds;
    // A face's pcurves may lie on different copies of a period (pieces cut
    // by earlier tools, each laid where its own section was traced), and the
    // box of them all can then span more than one turn. A patch that long
    // holds the same stretch of surface twice, and the tracer finds each
    // branch there twice, at different copies: the two overlap in space, and
    // their pieces left the section loops open. One turn holds every point
    // of the surface once, which is all the face can cover.
    const Periodicity periodicity = surface.periodicity();
    if (const auto p = periodicity.u_period(); p && *p > 0.0 && u1 - u0 > *p) u1 = u0 + *p;
    if (const auto p = periodicity.v_period(); p && *p > 0.0 && v1 - v0 > *p) v1 = v0 + *p;
    const double vm = (v0 + v1) / 2, um = (u0 + u1) / 2;
    const double t2 = tolerance * tolerance;
    const bool u_closes = surface.point_at(u0, vm).distance_squared_to(surface.point_at(u1, vm)) <= t2;
    const bool v_closes = surface.point_at(um, v0).distance_squared_to(surface.point_at(um, v1)) <= t2;
    // The widening stops at one turn for the same reason: a face a little
    // short of a turn, widened past it, held a sliver of surface twice, and
    // a section crossing that sliver was traced on both copies.
    const auto grown = [](double lo, double hi, std::optional<double> period) -> std::pair<double, double> {
        double by = 0.01 * (hi - lo);
        if (period && *period > 0.0) by = std::min(by, 0.5 * (*period - (hi - lo)));
        return {lo - by, hi + by};
    };
    double wu0 = u0, wu1 = u1, wv0 = v0, wv1 = v1;
    if (!u_closes) std::tie(wu0, wu1) = grown(u0, u1, periodicity.u_period());
    if (!v_closes) std::tie(wv0, wv1) = grown(v0, v1, periodicity.v_period());
    return FaceUvBounds{wu0, wu1, wv0, wv1};
}

}  // namespace

std::optional<FaceUvBounds> face_patch_bounds(const Face& face, double tolerance) {
    return widened_patch_bounds(face, face_uv_bounds(face), tolerance);
}

std::expected<std::shared_ptr<const SurfaceBezierForm>, BooleanError> face_patches_cached(PairNurbsCache& cache,
                                                                                          const Model& model,
                                                                                          FaceKey key,
                                                                                          double tolerance) {
    if (auto hit = cache.face_patches.find(key); hit != cache.face_patches.end()) return hit->second;
    const Face face = live_face(model, key);
    const Surface& surface = face.attr().surface;
    NurbsResult<SurfaceBezierForm> form = std::unexpected(NurbsError(NurbsError::EmptyControlPolygon{}));
    if (const auto widened = face_patch_bounds_cached(cache, model, key, tolerance)) {
        const auto [wu0, wu1, wv0, wv1] = *widened;
        form = surface.to_nurbs_patches_over(wu0, wu1, wv0, wv1);
        if (!form) {
            const auto [u0, u1, v0, v1] = *face_uv_bounds(face);
            form = surface.to_nurbs_patches_over(u0, u1, v0, v1);
        }
    } else {
        form = surface.to_nurbs_patches();
    }
    if (!form) return std::unexpected(BooleanError::IntersectionFailed{IntersectionError::Nurbs{form.error()}});
    auto value = std::make_shared<const SurfaceBezierForm>(std::move(*form));
    cache.face_patches.emplace(key, value);
    return value;
}

const std::optional<FaceUvBounds>& face_patch_bounds_cached(PairNurbsCache& cache, const Model& model, FaceKey key,
                                                           double tolerance) {
    auto [at, fresh] = cache.patch_bounds.try_emplace(key);
    if (fresh) at->second = face_patch_bounds(live_face(model, key), tolerance);
    return at->second;
}

namespace {

// A face of this many boundary darts or fewer reads its pcurves' bounds
// outright: the rectangles below pay only for a long boundary.
constexpr std::size_t kFewDarts = 16;

// face_uv_bounds of the face from the rectangles of its loops that the pair's
// box of the face left (PairPolygonCache::loop_rects), without reading its
// pcurves again (or from the union of them all, where the pair's box of the
// face was made from its kept pieces, PairPolygonCache::face_rects): both are
// the box of the pcurves' control points, the same points, but for the
// points of a reversed NURBS pcurve (listed backwards) and of an arc. Where
// several points share a bound of zero, one may be -0 and another +0, and
// which is met first then decides its sign: such a bound is given with
// either sign (`signs` says which bounds are zero). Nothing for bounds that are not finite, a face
// with no enclosing loop or one with a capping loop (which face_uv_bounds
// carries to the pole).
std::optional<FaceUvBounds> bounds_of_loop_rects(const PairPolygonCache& cache, FaceKey key,
                                                 std::span<const BoundaryCycle> loops, std::array<bool, 4>& zero) {
    std::span<const LoopUvRect> rects;
    if (const auto at = cache.loop_rects.find(key); at != cache.loop_rects.end() && at->second.size() == loops.size())
        rects = at->second;
    else if (const auto whole = cache.face_rects.find(key); whole != cache.face_rects.end())
        rects = std::span<const LoopUvRect>(&whole->second, 1);
    else
        return std::nullopt;
    bool enclosed = false;
    std::size_t darts = 0;
    for (const BoundaryCycle& loop : loops) {
        if (loop.role.is(LoopRole::Kind::Capping)) return std::nullopt;
        if (!loop.role.is(LoopRole::Kind::Inner)) enclosed = true;
        darts += loop.darts.size();
    }
    if (!enclosed || darts <= kFewDarts) return std::nullopt;
    constexpr double inf = std::numeric_limits<double>::infinity();
    FaceUvBounds box{inf, -inf, inf, -inf};
    for (const LoopUvRect& rect : rects)
        box = {std::min(box[0], rect.u_min), std::max(box[1], rect.u_max), std::min(box[2], rect.v_min),
               std::max(box[3], rect.v_max)};
    for (std::size_t k = 0; k < 4; ++k) {
        if (!std::isfinite(box[k])) return std::nullopt;
        zero[k] = box[k] == 0.0;
    }
    return box;
}

bool same_uv_bits(const std::optional<FaceUvBounds>& a, const std::optional<FaceUvBounds>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    for (std::size_t k = 0; k < 4; ++k)
        if (std::bit_cast<std::uint64_t>((*a)[k]) != std::bit_cast<std::uint64_t>((*b)[k])) return false;
    return true;
}

// widened_patch_bounds of the bounds above, where every sign their zeros
// may take gives the same bits (the widening moves a zero by a nonzero
// step, which leaves no sign of zero behind); nothing otherwise.
std::optional<std::optional<FaceUvBounds>> widened_whatever_the_zeros(const Face& face, const FaceUvBounds& box,
                                                                      const std::array<bool, 4>& zero,
                                                                      double tolerance) {
    const std::optional<FaceUvBounds> widened = widened_patch_bounds(face, box, tolerance);
    std::array<std::size_t, 4> zeros{};
    std::size_t count = 0;
    for (std::size_t k = 0; k < 4; ++k)
        if (zero[k]) zeros[count++] = k;
    for (std::uint32_t signs = 1; signs < (1u << count); ++signs) {
        FaceUvBounds other = box;
        for (std::size_t j = 0; j < count; ++j)
            if ((signs >> j) & 1u) other[zeros[j]] = -other[zeros[j]];
        if (!same_uv_bits(widened_patch_bounds(face, other, tolerance), widened)) return std::nullopt;
    }
    return widened;
}

}  // namespace

const std::optional<FaceUvBounds>& face_patch_bounds_cached(PairNurbsCache& cache, PairPolygonCache& polygons,
                                                           const Model& model, FaceKey key, double tolerance) {
    auto [at, fresh] = cache.patch_bounds.try_emplace(key);
    if (fresh) {
        const Face face = live_face(model, key);
        const std::vector<BoundaryCycle>& loops = face_loops_cached(polygons, model, key);
        std::array<bool, 4> zero{};
        std::optional<std::optional<FaceUvBounds>> widened;
        if (const std::optional<FaceUvBounds> bounds = bounds_of_loop_rects(polygons, key, loops, zero))
            widened = widened_whatever_the_zeros(face, *bounds, zero, tolerance);
#ifndef NDEBUG
        if (widened && !same_uv_bits(*widened, widened_patch_bounds(face, face_uv_bounds(face, loops), tolerance)))
            fault("a face's patch bounds from its loop rectangles should be those its pcurves give");
#endif
        at->second = widened ? *widened : widened_patch_bounds(face, face_uv_bounds(face, loops), tolerance);
    }
    return at->second;
}

bool DartChanges::unchanged_since(std::span<const Dart> darts, std::uint64_t laid_out) const {
    if (laid_out < reset_at) return false;
    if (latest <= laid_out) return true;
    for (Dart d : darts)
        if (auto at = changed_at.find(d); at != changed_at.end() && at->second > laid_out) return false;
    return true;
}

namespace {

// A face of more boundary darts than this keeps its walk (KeptFaceWalk).
constexpr std::size_t kKeptWalkDarts = 16;

// Whether a face's walk is kept for the next pair: a long boundary, not
// mostly one loop (a target notched along its side walks that loop again
// whenever it changes).
bool worth_keeping(const FaceWalk& walk) {
    std::size_t longest = 0, from = 0;
    for (std::size_t to : walk.ends) {
        longest = std::max(longest, to - from);
        from = to;
    }
    return walk.darts.size() > kKeptWalkDarts && 2 * longest <= walk.darts.size();
}

// The darts DartChanges logged after the round, or nothing where more than
// `most` were, or the changes were reset since.
std::optional<std::vector<Dart>> darts_changed_after(const DartChanges& changes, std::uint64_t round,
                                                     std::size_t most) {
    if (round < changes.reset_at) return std::nullopt;
    std::vector<Dart> darts;
    for (auto at = changes.log.rbegin(); at != changes.log.rend() && at->first > round; ++at) {
        if (darts.size() >= most) return std::nullopt;
        darts.push_back(at->second);
    }
    return darts;
}

}  // namespace

PairPolygonCache::~PairPolygonCache() {
    if (walks == nullptr) return;
    for (auto& [key, held] : loops) {
        if (const auto at = walks->find(key); at != walks->end()) at->second.walk.spare = std::move(held);
    }
}

const std::vector<BoundaryCycle>& face_loops_cached(PairPolygonCache& cache, const Model& model, FaceKey key) {
    auto [at, fresh] = cache.loops.try_emplace(key);
    if (!fresh) return at->second;
    const Face face = live_face(model, key);
    if (cache.walks == nullptr || cache.changes == nullptr) {
        at->second = face.loops();
        return at->second;
    }
    // A kept walk is taken with the darts changed since; past a few times
    // its own darts, a walk of the whole face costs less than their marks.
    std::optional<std::vector<Dart>> changed;
    const auto held = cache.walks->find(key);
    if (held != cache.walks->end())
        changed = darts_changed_after(*cache.changes, held->second.round, 2 * held->second.walk.darts.size() + 64);
    if (changed) {
        at->second = face.loops_keeping(held->second.walk, *changed);
        held->second.round = cache.changes->round;
        if (!worth_keeping(held->second.walk)) cache.walks->erase(held);
    } else {
        KeptFaceWalk walk{{}, cache.changes->round};
        at->second = face.loops_keeping(walk.walk, {});
        if (worth_keeping(walk.walk))
            cache.walks->insert_or_assign(key, std::move(walk));
        else if (held != cache.walks->end())
            cache.walks->erase(held);
    }
#ifndef NDEBUG
    if (at->second != face.loops()) fault("a face's loops from its kept walk should be those its walk finds");
#endif
    return at->second;
}

namespace {

// A face of more boundary darts than this keeps its loops' pcurves from one
// pair to the next (KeptLoopPcurves).
constexpr std::size_t kKeptPcurveDarts = 16;

// Per-thread room for the kept lists' NURBS pcurves by dart index, stamped
// per use so that nothing is cleared between faces.
struct KeptByDart {
    std::vector<std::uint32_t> stamps;
    std::vector<std::optional<TrimmedCurve2>*> entries;
    // Stamped for the darts changed since the lists were read.
    std::vector<std::uint32_t> changed;
    std::uint32_t stamp = 0;

    // A stamp no entry holds yet, with the tables sized for `darts` darts.
    std::uint32_t next_stamp(std::size_t darts) {
        if (stamps.size() < darts) {
            stamps.resize(darts, 0);
            entries.resize(darts, nullptr);
            changed.resize(darts, 0);
        }
        if (stamp == std::numeric_limits<std::uint32_t>::max()) {
            std::fill(stamps.begin(), stamps.end(), 0);
            std::fill(changed.begin(), changed.end(), 0);
            stamp = 0;
        }
        return ++stamp;
    }

    static KeptByDart& of_thread() {
        thread_local KeptByDart table;
        return table;
    }
};

// Per-thread room for one value per dart index, stamped per use so that
// nothing is cleared between uses: a use takes a stamp, sets and reads its
// entries, and is done before the next use begins. A face's loops are found
// again by their first darts so, without a map of them all at every pair.
struct DartSlots {
    std::vector<std::uint32_t> stamps;
    std::vector<std::size_t> values;
    std::uint32_t stamp = 0;

    void begin(std::size_t darts) {
        if (stamps.size() < darts) {
            stamps.resize(darts, 0);
            values.resize(darts, 0);
        }
        if (stamp == std::numeric_limits<std::uint32_t>::max()) {
            std::fill(stamps.begin(), stamps.end(), 0);
            stamp = 0;
        }
        ++stamp;
    }
    // The dart's value unless this use gave it one already: the first wins.
    // A dart past the room begun is never asked about.
    void set_first(Dart d, std::size_t value) {
        if (d.index() >= stamps.size() || stamps[d.index()] == stamp) return;
        stamps[d.index()] = stamp;
        values[d.index()] = value;
    }
    std::optional<std::size_t> get(Dart d) const {
        if (d.index() >= stamps.size() || stamps[d.index()] != stamp) return std::nullopt;
        return values[d.index()];
    }

    static DartSlots& of_thread() {
        thread_local DartSlots table;
        return table;
    }
};

// The pcurve the face stores for a boundary dart, found where loop_pcurves
// finds it: the dart itself, the far end of the same side, the other side of
// a seam. The other two are stepped to only where the dart itself holds none
// (most darts hold their own).
const TrimmedCurve2* stored_pcurve_of(const PcurveMap& stored, const GMap& map, Dart x) {
    if (const auto it = stored.find(x); it != stored.end()) return &it->second;
    if (const auto far = stored.find(map.alpha(Dim::Zero, x)); far != stored.end()) return &far->second;
    if (const auto seam = stored.find(map.alpha(Dim::Two, x)); seam != stored.end()) return &seam->second;
    return nullptr;
}

// The face's loops' pcurves as loop_pcurves reads them, into the kept lists:
// the pcurve of a dart whose edge has not changed since the lists the last
// pair read (`changes`, where the pair tracks them) is moved over from
// there, and so is each NURBS pcurve equal to the one the face stores; every
// other one is copied from the face's record.
void read_into_kept(const Face& face, std::span<const BoundaryCycle> loops, KeptLoopPcurves& kept,
                    const DartChanges* changes) {
    const PcurveMap& stored = face.attr().pcurves;
    const GMap& map = face.model->topology();
    KeptByDart& table = KeptByDart::of_thread();
    const std::uint32_t stamp = table.next_stamp(map.dart_count());
    std::vector<LoopPcurves> before = std::move(kept.lists);
    std::size_t listed = 0;
    for (const LoopPcurves& list : before) listed += list.size();
    // The darts changed since the lists were read, where few were: past
    // that, every pcurve is read again.
    std::optional<std::vector<Dart>> changed;
    if (changes != nullptr && kept.round && listed == kept.darts.size())
        changed = darts_changed_after(*changes, *kept.round, listed / 2 + 64);
    if (changed)
        for (Dart d : *changed)
            if (d.index() < table.changed.size()) table.changed[d.index()] = stamp;
    if (listed == kept.darts.size()) {
        std::size_t at = 0;
        for (LoopPcurves& list : before)
            for (std::optional<TrimmedCurve2>& entry : list) {
                const Dart d = kept.darts[at++];
                if (!entry || (!changed && !entry->curve.is<NurbsCurve2>()) || d.index() >= table.stamps.size())
                    continue;
                table.stamps[d.index()] = stamp;
                table.entries[d.index()] = &entry;
            }
    }
    std::vector<LoopPcurves> lists;
    std::vector<Dart> darts;
    lists.reserve(loops.size());
    darts.reserve(kept.darts.size());
    bool nurbs = false;
    for (const BoundaryCycle& loop : loops) {
        LoopPcurves& pcurves = lists.emplace_back();
        pcurves.reserve(loop.darts.size());
        for (Dart x : loop.darts) {
            checked_index(map.dart_count(), x.index());
            std::optional<TrimmedCurve2>& pcurve = pcurves.emplace_back();
            if (stored.empty()) continue;
            if (changed && table.stamps[x.index()] == stamp && table.changed[x.index()] != stamp) {
                std::optional<TrimmedCurve2>& earlier = *table.entries[x.index()];
                if (earlier) {
                    if (earlier->curve.is<NurbsCurve2>()) nurbs = true;
                    pcurve = std::move(earlier);
                    earlier.reset();
                    continue;
                }
            }
            const TrimmedCurve2* own = stored_pcurve_of(stored, map, x);
            if (own == nullptr) continue;
            if (own->curve.is<NurbsCurve2>()) nurbs = true;
            if (own->curve.is<NurbsCurve2>() && table.stamps[x.index()] == stamp) {
                std::optional<TrimmedCurve2>& earlier = *table.entries[x.index()];
                if (earlier && *earlier == *own) {
                    pcurve = std::move(earlier);
                    earlier.reset();
                    continue;
                }
            }
            pcurve = *own;
        }
        darts.insert(darts.end(), loop.darts.begin(), loop.darts.end());
    }
    kept.lists = std::move(lists);
    kept.darts = std::move(darts);
    kept.nurbs = nurbs;
    kept.round = changes != nullptr ? std::optional(changes->round) : std::nullopt;
    // Each pcurve moved over on its own: no list is known to be as laid out.
    kept.laid_out.reset();
    kept.laid_loops.clear();
}

bool holds_nurbs(const LoopPcurves& list) {
    return std::any_of(list.begin(), list.end(), [](const std::optional<TrimmedCurve2>& pcurve) {
        return pcurve && pcurve->curve.is<NurbsCurve2>();
    });
}

// The same for a face whose pcurves last read held no NURBS one (a plate of
// round holes): a loop over the very darts of a list the last read left,
// each dart's pcurve equal to the one the face stores, takes that list over;
// the others are read by loop_pcurves. Such a plate reads every hole again
// at every pair, and each list read anew is one more allocation. Where the
// pair tracks its darts' changes, a list none of whose darts changed since
// it was read holds the face's pcurves still (an unchanged edge keeps its
// pcurves) and is taken without comparing them.
void reread_plain_into_kept(const Face& face, std::span<const BoundaryCycle> loops, KeptLoopPcurves& kept,
                            const DartChanges* changes) {
    const PcurveMap& stored = face.attr().pcurves;
    const GMap& map = face.model->topology();
    std::vector<LoopPcurves> before = std::move(kept.lists);
    const std::vector<Dart> before_darts = std::move(kept.darts);
    // Where each earlier list's darts begin among the earlier darts.
    std::vector<std::size_t> starts;
    starts.reserve(before.size());
    std::size_t listed = 0;
    for (const LoopPcurves& list : before) {
        starts.push_back(listed);
        listed += list.size();
    }
    const bool usable = !face.reversed && listed == before_darts.size();
    std::optional<std::vector<Dart>> changed;
    if (usable && changes != nullptr && kept.round) changed = darts_changed_after(*changes, *kept.round, listed / 2 + 64);
    KeptByDart& table = KeptByDart::of_thread();
    std::uint32_t stamp = 0;
    if (changed) {
        stamp = table.next_stamp(map.dart_count());
        for (Dart d : *changed)
            if (d.index() < table.changed.size()) table.changed[d.index()] = stamp;
    }
    // The earlier list over a loop's darts is found by its first dart:
    // distinct loops start at distinct darts. (A face's walk may meet its
    // holes two by two in the other order from one pair to the next, so
    // the list after the one taken last is no better a guess.)
    const std::size_t dart_count = map.dart_count();
    DartSlots* fronts = nullptr;
    if (usable && !before.empty()) {
        fronts = &DartSlots::of_thread();
        fronts->begin(dart_count);
        for (std::size_t j = 0; j < before.size(); ++j)
            if (!before[j].empty()) fronts->set_first(before_darts[starts[j]], j);
    }
    // The loops of the face's polygon laid out from the earlier lists go
    // with those taken over unchanged (KeptLoopPcurves::laid_loops).
    const std::vector<std::size_t> before_laid = std::move(kept.laid_loops);
    const bool laid_known = before_laid.size() == before.size();
    std::vector<std::size_t> laid;
    if (laid_known) laid.reserve(loops.size());
    std::vector<LoopPcurves> lists;
    std::vector<Dart> darts;
    lists.reserve(loops.size());
    darts.reserve(before_darts.size());
    bool nurbs = false;
    for (const BoundaryCycle& loop : loops) {
        const std::size_t n = loop.darts.size();
        std::optional<std::size_t> at;
        if (fronts != nullptr && n > 0)
            if (const std::optional<std::size_t> j = fronts->get(loop.darts.front()); j && before[*j].size() == n)
                at = j;
        // Over the very darts of that list, and none of them changed since
        // it was read (where the pair tracks its darts' changes).
        bool same = at.has_value();
        bool unchanged = same && changed.has_value();
        if (same) {
            const Dart* const earlier_darts = before_darts.data() + starts[*at];
            for (std::size_t k = 0; k < n; ++k) {
                const Dart x = loop.darts[k];
                if (x != earlier_darts[k]) {
                    same = unchanged = false;
                    break;
                }
                if (unchanged && (x.index() >= dart_count || table.changed[x.index()] == stamp)) unchanged = false;
            }
        }
        for (std::size_t k = 0; same && !unchanged && k < n; ++k) {
            const Dart x = loop.darts[k];
            checked_index(dart_count, x.index());
            const TrimmedCurve2* own = stored.empty() ? nullptr : stored_pcurve_of(stored, map, x);
            const std::optional<TrimmedCurve2>& earlier = before[*at][k];
            same = own != nullptr ? earlier && *earlier == *own : !earlier;
        }
        if (same) {
            // The earlier lists hold no NURBS pcurve (else the face's read
            // would not come here).
            lists.push_back(std::move(before[*at]));
        } else {
            lists.push_back(loop_pcurves(face, loop));
            nurbs = nurbs || holds_nurbs(lists.back());
        }
        if (laid_known) laid.push_back(unchanged ? before_laid[*at] : KeptLoopPcurves::kNoLoop);
        for (Dart x : loop.darts) darts.push_back(x);
    }
    kept.lists = std::move(lists);
    kept.darts = std::move(darts);
    kept.nurbs = nurbs;
    kept.round = changes != nullptr ? std::optional(changes->round) : std::nullopt;
    if (laid_known)
        kept.laid_loops = std::move(laid);
    else
        kept.laid_out.reset();
}

}  // namespace

const std::vector<LoopPcurves>& face_pcurves_cached(PairPolygonCache& cache, const Model& model, FaceKey key) {
    if (auto at = cache.pcurves.find(key); at != cache.pcurves.end()) return at->second;
    if (auto at = cache.kept_pcurves.find(key); at != cache.kept_pcurves.end()) return *at->second;
    const std::vector<BoundaryCycle>& loops = face_loops_cached(cache, model, key);
    const Face face = live_face(model, key);
    if (cache.samples != nullptr) {
        std::size_t darts = 0;
        for (const BoundaryCycle& loop : loops) darts += loop.darts.size();
        std::unique_ptr<KeptLoopPcurves>* held = nullptr;
        if (darts > kKeptPcurveDarts) {
            held = &cache.samples->loops[key];
            if (*held == nullptr) *held = std::make_unique<KeptLoopPcurves>();
        }
        if (held != nullptr) {
            KeptLoopPcurves& kept = **held;
            if (kept.nurbs) {
                read_into_kept(face, loops, kept, cache.changes);
            } else {
                reread_plain_into_kept(face, loops, kept, cache.changes);
            }
#ifndef NDEBUG
            if (kept.lists.size() != loops.size()) fault("a face's kept loop pcurves are one list per loop");
            for (std::size_t i = 0; i < loops.size(); ++i) {
                const LoopPcurves fresh = loop_pcurves(face, loops[i]);
                if (fresh.size() != kept.lists[i].size()) fault("a kept loop's pcurves are one per dart");
                for (std::size_t k = 0; k < fresh.size(); ++k)
                    // A pcurve holding a NaN is unequal even to itself and
                    // proves nothing either way.
                    if (fresh[k] == fresh[k] && fresh[k] != kept.lists[i][k])
                        fault("a kept loop's pcurves should be those loop_pcurves reads");
            }
#endif
            cache.kept_pcurves.insert_or_assign(key, &kept.lists);
            return kept.lists;
        }
    }
    std::vector<LoopPcurves> read;
    read.reserve(loops.size());
    for (const BoundaryCycle& loop : loops) read.push_back(loop_pcurves(face, loop));
    return cache.pcurves.emplace(key, std::move(read)).first->second;
}

namespace {

// The earlier polygon's laid-out round, where the pair tracks its darts'
// changes.
std::optional<std::uint64_t> earlier_round(const PairPolygonCache& cache, FaceKey key) {
    if (cache.changes == nullptr || cache.earlier_rounds == nullptr) return std::nullopt;
    if (auto at = cache.earlier_rounds->find(key); at != cache.earlier_rounds->end()) return at->second;
    return std::nullopt;
}

// Whether the loop over those pcurves is the domain's hole as it stands:
// the same darts in order, each over its pcurve, none moved by a period.
// Two pcurves compared as TrimmedCurve2's == compares them, a line with a
// line straight (the sides of a plate's polygonal holes): the variant's
// comparison goes through a table for each.
bool same_pcurve(const TrimmedCurve2& a, const TrimmedCurve2& b) {
    if (const Line2* la = std::get_if<Line2>(&a.curve.value)) {
        const Line2* lb = std::get_if<Line2>(&b.curve.value);
        return lb != nullptr && *la == *lb && a.interval == b.interval;
    }
    return a == b;
}

bool hole_is_loop(const DomainLoop& hole, const BoundaryCycle& loop, const LoopPcurves& pcurves) {
    if (hole.size() != loop.darts.size() || pcurves.size() != loop.darts.size()) return false;
    for (std::size_t k = 0; k < hole.size(); ++k) {
        const DomainPiece& piece = hole[k];
        if (piece.dart != loop.darts[k] || !pcurves[k] || !same_pcurve(piece.pcurve, *pcurves[k]) ||
            piece.shift != Vector2{0.0, 0.0})
            return false;
    }
    return true;
}

// The driver's kept lists of the face's pcurves where they are the ones the
// pair read for it (face_pcurves_cached); nothing otherwise.
KeptLoopPcurves* kept_lists_read(const PairPolygonCache& cache, FaceKey key, std::span<const LoopPcurves> read) {
    if (cache.samples == nullptr) return nullptr;
    const auto held = cache.kept_pcurves.find(key);
    if (held == cache.kept_pcurves.end() || held->second->data() != read.data() || held->second->size() != read.size())
        return nullptr;
    const auto kept = cache.samples->loops.find(key);
    if (kept == cache.samples->loops.end() || kept->second == nullptr || &kept->second->lists != held->second)
        return nullptr;
    return kept->second.get();
}

// For each of the face's loops, the loop of `polygon` laid out from its
// pcurves as they stand (KeptLoopPcurves::laid_loops), where the lists the
// pair read for the face know them for that very polygon; nothing
// otherwise.
const std::vector<std::size_t>* laid_loops_of(const PairPolygonCache& cache, FaceKey key,
                                              const std::shared_ptr<const DomainPolygon>& polygon,
                                              std::span<const LoopPcurves> read) {
    const KeptLoopPcurves* const kept = kept_lists_read(cache, key, read);
    if (kept == nullptr || kept->laid_loops.size() != read.size()) return nullptr;
    // The same polygon, not another laid out since where it was.
    if (kept->laid_out.owner_before(polygon) || polygon.owner_before(kept->laid_out))
        return nullptr;
    return &kept->laid_loops;
}

}  // namespace

std::optional<std::size_t> EarlierHoles::find(Dart front, std::size_t size, std::size_t guess) {
    const std::vector<DomainLoop>& loops = polygon->domain.loops;
    const auto starts = [&](std::size_t j) {
        return !loops[j].empty() && loops[j].front().dart == front && loops[j].size() == size;
    };
    // The guess first, then its near neighbours: a face's walk may meet
    // its holes two by two in the other order from one layout to the next.
    // Distinct loops start at distinct darts, so the loop found is the only
    // one, wherever the search met it.
    constexpr std::size_t kNear = 2;
    for (std::size_t step = 0; step <= 2 * kNear; ++step) {
        const std::size_t off = (step + 1) / 2;
        if (step % 2 == 1 ? guess + off >= loops.size() : guess < off) continue;
        const std::size_t j = step % 2 == 1 ? guess + off : guess - off;
        if (j >= loops.size() || !starts(j)) continue;
#ifndef NDEBUG
        for (std::size_t k = 0; k < j; ++k)
            if (starts(k)) fault("distinct loops of a polygon should start at distinct darts");
#endif
        return j;
    }
    // A face that gained a hole misses the guess once or twice per layout.
    constexpr std::size_t kFewScans = 4;
    if (!mapped_ && scans_ < kFewScans) {
        ++scans_;
        for (std::size_t j = 0; j < loops.size(); ++j)
            if (starts(j)) return j;
        return std::nullopt;
    }
    if (!mapped_) {
        by_front_.reserve(loops.size());
        for (std::size_t j = 0; j < loops.size(); ++j)
            if (!loops[j].empty()) by_front_.try_emplace(std::pair{loops[j].front().dart, loops[j].size()}, j);
        mapped_ = true;
    }
    const auto at = by_front_.find(std::pair{front, size});
    if (at == by_front_.end()) return std::nullopt;
    return at->second;
}

EarlierHoles* earlier_holes(PairPolygonCache& cache, const Model& model, FaceKey key) {
    if (cache.earlier == nullptr) return nullptr;
    const auto earlier = cache.earlier->find(key);
    if (earlier == cache.earlier->end()) return nullptr;
    if (auto at = cache.earlier_holes.find(key); at != cache.earlier_holes.end()) return &at->second;
    const DomainPolygon& before = *earlier->second;
    const std::vector<BoundaryCycle>& loops = face_loops_cached(cache, model, key);
    const std::vector<LoopPcurves>& pcurves = face_pcurves_cached(cache, model, key);
    EarlierHoles holes;
    holes.polygon = &before;
    holes.matched.resize(loops.size());
    // A hole of the earlier polygon, laid out in a round after which none of
    // its darts' edges changed, over the same darts and pcurves, is what the
    // layout would make of it again.
    if (const std::optional<std::uint64_t> round = earlier_round(cache, key)) {
        // A loop whose pcurves the pair took over unchanged from the lists
        // that polygon was laid out from is that polygon's loop still: its
        // darts have not changed since, and its pieces are over the very
        // pcurves.
        const std::vector<std::size_t>* const laid = laid_loops_of(cache, key, earlier->second, pcurves);
        std::size_t guess = 1;
        for (std::size_t i = 0; i < loops.size(); ++i) {
            const BoundaryCycle& loop = loops[i];
            if (!loop.role.is(LoopRole::Kind::Inner) || loop.darts.empty()) continue;
            if (laid != nullptr)
                if (const std::size_t at = (*laid)[i]; at != KeptLoopPcurves::kNoLoop) {
#ifndef NDEBUG
                    if (at == 0 || at >= before.domain.loops.size() ||
                        holes.find(loop.darts.front(), loop.darts.size(), guess) != at ||
                        !hole_is_loop(before.domain.loops[at], loop, pcurves[i]) ||
                        !cache.changes->unchanged_since(loop.darts, *round))
                        fault("a hole kept as laid out should be the earlier polygon's loop as it stands");
#endif
                    holes.matched[i] = at;
                    guess = at + 1;
                    ++cache.holes_known_as_laid;
                    continue;
                }
            const std::optional<std::size_t> at = holes.find(loop.darts.front(), loop.darts.size(), guess);
            if (!at || *at == 0) continue;
            guess = *at + 1;
            if (!hole_is_loop(before.domain.loops[*at], loop, pcurves[i])) continue;
            if (!cache.changes->unchanged_since(loop.darts, *round)) continue;
            holes.matched[i] = *at;
        }
    }
    return &cache.earlier_holes.emplace(key, std::move(holes)).first->second;
}

std::optional<PointExtent> trimmed_face_extent_cached(PairPolygonCache& cache, const Model& model, FaceKey key,
                                                      PcurveUvBoxes* kept) {
    const Face face = live_face(model, key);
    const std::vector<BoundaryCycle>& loops = face_loops_cached(cache, model, key);
    const std::vector<LoopPcurves>& read = face_pcurves_cached(cache, model, key);
    std::vector<std::optional<LoopUvRect>> known;
    if (cache.earlier_rects != nullptr)
        if (const auto rects = cache.earlier_rects->find(key); rects != cache.earlier_rects->end())
            if (const EarlierHoles* holes = earlier_holes(cache, model, key)) {
                known.resize(loops.size());
                for (std::size_t i = 0; i < loops.size(); ++i)
                    if (const std::optional<std::size_t> at = holes->matched[i]; at && *at < rects->second.size())
                        known[i] = rects->second[*at];
            }
    std::vector<LoopUvRect>& rects = cache.loop_rects[key];
    auto extent = trimmed_face_extent(face, loops, kept, read, known, rects);
    if (rects.size() != loops.size()) cache.loop_rects.erase(key);
    return extent;
}


namespace {


// The darts changed after a round (DartChanges), as a filter on their
// indices read from the end of the log: a dart it passes over has not
// changed since, known without a lookup in the map of every change. A round
// after many changes, or before a reset, gives no filter.
// The filter is made for a layout that asks about many darts (a long loop),
// after a few asked through the map.
class ChangedAfter {
public:
    ChangedAfter() = default;
    ChangedAfter(const DartChanges& changes, std::uint64_t laid_out) : changes_(&changes), laid_out_(laid_out) {}
    bool passes_over(Dart dart) {
        constexpr std::size_t kFewAsked = 16;
        if (changes_ == nullptr || ++asked_ <= kFewAsked) return false;
        if (asked_ == kFewAsked + 1) build();
        const std::size_t s = slot(dart);
        return usable_ && (bits_[s / 64] & (std::uint64_t{1} << (s % 64))) == 0;
    }

private:
    void build() {
        if (laid_out_ < changes_->reset_at) return;
        constexpr std::size_t kMostScanned = 1024;
        std::size_t scanned = 0;
        for (auto at = changes_->log.rbegin(); at != changes_->log.rend() && at->first > laid_out_; ++at) {
            if (++scanned > kMostScanned) return;
            const std::size_t s = slot(at->second);
            bits_[s / 64] |= std::uint64_t{1} << (s % 64);
        }
        usable_ = true;
    }
    static std::size_t slot(Dart dart) {
        return static_cast<std::size_t>((dart.index() * 0x9E3779B97F4A7C15ull) >> 54);
    }
    const DartChanges* changes_ = nullptr;
    std::uint64_t laid_out_ = 0;
    std::size_t asked_ = 0;
    std::array<std::uint64_t, 16> bits_{};
    bool usable_ = false;
};

// A face with at least this many holes taken whole from its earlier polygon
// lays out only its other loops (polygon_keeping_holes).
constexpr std::size_t kSplicedHoles = 4;

bool same_double_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Whether the loop's box leaves the domain's box as it is wherever the
// loop comes among the others: each side inside the domain's or the very
// same bits (a zero of the other sign would win or lose by its place).
bool leaves_box(const LoopBox& box, Point2 lo, Point2 hi) {
    return (box.first.x > lo.x || same_double_bits(box.first.x, lo.x)) &&
           (box.first.y > lo.y || same_double_bits(box.first.y, lo.y)) &&
           (box.second.x < hi.x || same_double_bits(box.second.x, hi.x)) &&
           (box.second.y < hi.y || same_double_bits(box.second.y, hi.y));
}

// polygon_of_loops_with_holes of the face, where `holes` matches at least
// kSplicedHoles of its holes with the earlier polygon's: on a plain surface
// a hole's layout reads only its own darts, pcurves and edges, so the
// enclosing loop and the other holes are laid out alone and the matched
// holes put back in their places, each with its box, whole box and
// polyline (a plate gaining one hole per pair lays out that hole, not all
// of them again). The domain's box is the one of every loop, so the holes
// put back must leave the box of the loops laid out as it is, and the
// polygon's tolerance must be the earlier one their polylines were made
// at; otherwise nothing, and nothing the caller passes is changed but
// `record`, `taken` and `holes_known`, which the caller clears. On success
// `taken` holds, per loop of the domain, the earlier polyline to take (the
// polygon's own left empty there), and `holes_known` per hole the earlier
// loop it is, as the layout's callbacks would have left them. Where the
// caller is the earlier polygon's only holder (`movable`, the same polygon)
// and replaces it after, the matched holes are moved out of it on success,
// not shared.
std::optional<DomainPolygon> polygon_keeping_holes(const Face& face, std::span<const BoundaryCycle> loops,
                                                   std::span<const LoopPcurves> read, double chord_tolerance,
                                                   const DomainPolygon& before, EarlierHoles& holes,
                                                   const KeptEnclosing* kept, EnclosingPieces* record,
                                                   std::vector<const std::vector<Point2>*>& taken,
                                                   std::vector<std::optional<std::size_t>>& holes_known,
                                                   DomainPolygon* movable) {
    if (holes.matched.size() != loops.size() || read.size() != loops.size()) return std::nullopt;
    const std::size_t earlier_loops = before.domain.loops.size();
    if (before.loop_boxes.size() != earlier_loops || before.loop_bounds.size() != earlier_loops ||
        before.polylines.size() != earlier_loops)
        return std::nullopt;
    std::size_t kept_holes = 0, all_holes = 0;
    bool enclosed = false;
    for (std::size_t i = 0; i < loops.size(); ++i) {
        switch (loops[i].role.kind) {
            case LoopRole::Kind::Inner:
                ++all_holes;
                if (const std::optional<std::size_t> at = holes.matched[i]) {
                    if (*at == 0 || *at >= earlier_loops) return std::nullopt;
                    ++kept_holes;
                }
                break;
            case LoopRole::Kind::Outer: enclosed = true; break;
            // A seam or a pole ties the holes to the other loops.
            case LoopRole::Kind::Wrapping:
            case LoopRole::Kind::Capping: return std::nullopt;
        }
    }
    if (!enclosed || kept_holes < kSplicedHoles) return std::nullopt;
    const Surface& surface = face.attr().surface;
    const DomainPeriods periods = DomainPeriods::of(surface);
    if (periods.u_periodic || periods.v_periodic || !surface.singular_parameters(true).empty() ||
        !surface.singular_parameters(false).empty())
        return std::nullopt;

    // The loops laid out: all but the matched holes, in their order, with
    // the domain place of each hole among them.
    std::vector<BoundaryCycle> part;
    std::vector<LoopPcurves> part_read;
    std::vector<std::size_t> place_of;
    part.reserve(loops.size() - kept_holes);
    part_read.reserve(loops.size() - kept_holes);
    place_of.reserve(all_holes - kept_holes);
    {
        std::size_t place = 0;
        for (std::size_t i = 0; i < loops.size(); ++i) {
            const bool hole = loops[i].role.is(LoopRole::Kind::Inner);
            if (hole) ++place;
            if (hole && holes.matched[i]) continue;
            part.push_back(loops[i]);
            part_read.push_back(read[i]);
            if (hole) place_of.push_back(place);
        }
    }
    // As face_polygon_cached's layout takes polylines: a loop equal to one
    // of the earlier polygon's, at its tolerance, takes that one's.
    std::vector<const std::vector<Point2>*> part_taken;
    part_taken.reserve(part.size());
    auto flattened = [&](const DomainLoop& loop, double used) {
        const std::size_t r = part_taken.size();
        const std::size_t at_loop = r == 0 ? 0 : r - 1 < place_of.size() ? place_of[r - 1] : r;
        const std::vector<Point2>* same = nullptr;
        if (!loop.empty() && used == before.tolerance) {
            const std::optional<std::size_t> at = holes.find(loop.front().dart, loop.size(), at_loop);
            if (at && before.domain.loops[*at] == loop) same = &before.polylines[*at];
        }
        part_taken.push_back(same);
        return same == nullptr;
    };
    auto laid_out = [](const BoundaryCycle&, const LoopPcurves&) { return KnownHole{}; };
    auto polygon = polygon_of_loops_with_holes(face, part, chord_tolerance, flattened, laid_out, part_read, kept, record);
    if (!polygon) return std::nullopt;
    DomainPolygon& laid = *polygon;
    const std::size_t laid_loops = laid.domain.loops.size();
    if (laid_loops != 1 + place_of.size() || laid.polylines.size() != laid_loops ||
        laid.loop_boxes.size() != laid_loops || part_taken.size() != laid_loops || laid.surface_box ||
        laid.tolerance != before.tolerance)
        return std::nullopt;
    const Point2 lo = laid.domain.min, hi = laid.domain.max;
    if (!std::isfinite(lo.x) || !std::isfinite(lo.y) || !std::isfinite(hi.x) || !std::isfinite(hi.y))
        return std::nullopt;
    for (std::size_t i = 0; i < loops.size(); ++i)
        if (const std::optional<std::size_t> at = holes.matched[i]; at && !leaves_box(before.loop_boxes[*at], lo, hi))
            return std::nullopt;

    // The loops back in their places.
    const std::size_t all = 1 + all_holes;
    std::vector<DomainLoop> laid_pieces = std::move(laid.domain.loops);
    std::vector<std::vector<Point2>> laid_lines = std::move(laid.polylines);
    std::vector<LoopBox> laid_boxes = std::move(laid.loop_boxes);
    std::vector<std::optional<LoopBox>> laid_bounds = std::move(laid.loop_bounds);
    if (laid_bounds.size() != (laid_loops > 1 ? laid_loops : 0)) return std::nullopt;
    DomainPolygon out;
    out.domain = std::move(laid.domain);
    out.domain.loops.clear();
    out.domain.loops.resize(all);
    out.polylines.resize(all);
    out.loop_boxes.resize(all);
    out.loop_bounds.resize(all);
    taken.assign(all, nullptr);
    holes_known.assign(all_holes, std::nullopt);
    out.domain.loops[0] = std::move(laid_pieces[0]);
    out.polylines[0] = std::move(laid_lines[0]);
    out.loop_boxes[0] = laid_boxes[0];
    out.loop_bounds[0] = laid_loops > 1 ? laid_bounds[0] : whole_loop_box(out.domain.loops[0]);
    taken[0] = part_taken[0];
    std::size_t place = 0, next = 1;
    for (std::size_t i = 0; i < loops.size(); ++i) {
        if (!loops[i].role.is(LoopRole::Kind::Inner)) continue;
        ++place;
        if (const std::optional<std::size_t> at = holes.matched[i]) {
            if (movable != nullptr)
                out.domain.loops[place] = std::move(movable->domain.loops[*at]);
            else
                out.domain.loops[place] = before.domain.loops[*at];
            out.loop_boxes[place] = before.loop_boxes[*at];
            out.loop_bounds[place] = before.loop_bounds[*at];
            taken[place] = &before.polylines[*at];
            holes_known[place - 1] = *at;
        } else {
            out.domain.loops[place] = std::move(laid_pieces[next]);
            out.polylines[place] = std::move(laid_lines[next]);
            out.loop_boxes[place] = laid_boxes[next];
            out.loop_bounds[place] = laid_bounds[next];
            taken[place] = part_taken[next];
            ++next;
        }
    }
    out.surface_box = laid.surface_box;
    out.requested_tolerance = laid.requested_tolerance;
    out.tolerance = laid.tolerance;
    return out;
}

}  // namespace

std::expected<std::shared_ptr<const DomainPolygon>, BooleanError> face_polygon_cached(PairPolygonCache& cache,
                                                                                      const Model& model, FaceKey key,
                                                                                      double chord_tolerance) {
    // A polygon serves only the tolerance it was laid out for: another one
    // flattens its loops differently.
    auto hit = cache.polygons.find(key);
    if (hit != cache.polygons.end() && hit->second->requested_tolerance == chord_tolerance) return hit->second;
    const bool cached = hit == cache.polygons.end();
    const Face face = live_face(model, key);
    const std::span<const BoundaryCycle> loops = face_loops_cached(cache, model, key);
    const std::span<const LoopPcurves> read = face_pcurves_cached(cache, model, key);

    // A loop laid out as in the face's earlier polygon, at the same used
    // tolerance, flattens to the same polyline: it is taken from there.
    const DomainPolygon* before = nullptr;
    if (cache.earlier != nullptr)
        if (auto at = cache.earlier->find(key); at != cache.earlier->end()) before = at->second.get();
    // The face's holes matched with the earlier polygon's loops, maybe by the
    // pair's box of the face already.
    EarlierHoles* const known_holes = before != nullptr ? earlier_holes(cache, model, key) : nullptr;
    // The earlier hole each hole of the face was taken from (known_hole
    // below), in the order of the face's holes, or nothing: a hole taken is
    // that earlier loop itself, so its polyline is taken without comparing.
    std::vector<std::optional<std::size_t>> holes_known;
    std::size_t holes_asked = 0;
    std::vector<const std::vector<Point2>*> taken;
    auto flattened = [&](const DomainLoop& loop, double used) {
        const std::vector<Point2>* same = nullptr;
        const std::size_t at_loop = taken.size();
        if (before != nullptr && !loop.empty() && used == before->tolerance) {
            const std::optional<std::size_t> known =
                at_loop > 0 && at_loop - 1 < holes_known.size() ? holes_known[at_loop - 1] : std::nullopt;
            if (known) {
                same = &before->polylines[*known];
#ifndef NDEBUG
                if (!(before->domain.loops[*known] == loop)) fault("a hole taken should be the earlier one");
#endif
            } else {
                const std::optional<std::size_t> at = known_holes->find(loop.front().dart, loop.size(), at_loop);
                if (at && before->domain.loops[*at] == loop) same = &before->polylines[*at];
            }
        }
        taken.push_back(same);
        return same == nullptr;
    };
    // The layout asks about the face's holes in the order of its loops, each
    // the very loop of `loops`: the one asked about is found from the last.
    std::size_t next_loop = 0;
    auto known_hole = [&](const BoundaryCycle& loop, [[maybe_unused]] const LoopPcurves& pcurves) -> KnownHole {
        const std::size_t asked = holes_asked++;
        if (known_holes == nullptr) return {};
        while (next_loop < loops.size() && &loops[next_loop] != &loop) ++next_loop;
        if (next_loop == loops.size()) fault("a hole asked about should be one of the face's loops");
        const std::optional<std::size_t> matched = known_holes->matched[next_loop++];
        if (!matched) return {};
        const DomainLoop& hole = before->domain.loops[*matched];
#ifndef NDEBUG
        if (!hole_is_loop(hole, loop, pcurves) || !earlier_round(cache, key) ||
            !cache.changes->unchanged_since(loop.darts, *earlier_round(cache, key)))
            fault("a hole matched with the earlier polygon should be laid out there as it is");
#endif
        ++cache.holes_taken;
        if (holes_known.size() <= asked) holes_known.resize(asked + 1);
        holes_known[asked] = *matched;
        KnownHole known{&hole, std::nullopt, std::nullopt};
        if (before->loop_boxes.size() == before->domain.loops.size()) known.box = before->loop_boxes[*matched];
        if (before->loop_bounds.size() == before->domain.loops.size()) known.bound = before->loop_bounds[*matched];
        return known;
    };
    // The earlier polygon's enclosing loop lends the pieces over darts whose
    // edges have not changed since it was laid out.
    const EnclosingPieces* before_pieces = nullptr;
    if (before != nullptr && cache.earlier_pieces != nullptr)
        if (auto at = cache.earlier_pieces->find(key); at != cache.earlier_pieces->end()) before_pieces = &at->second;
    const std::optional<std::uint64_t> before_round = before != nullptr ? earlier_round(cache, key) : std::nullopt;
    ChangedAfter changed_after = before_round ? ChangedAfter(*cache.changes, *before_round) : ChangedAfter();
    auto unchanged = [&](Dart dart) {
        if (!before_round) return false;
        if (changed_after.passes_over(dart)) {
#ifndef NDEBUG
            if (!cache.changes->unchanged_since(std::span<const Dart>(&dart, 1), *before_round))
                fault("a dart the filter of changes passes over should not have changed");
#endif
            return true;
        }
        return cache.changes->unchanged_since(std::span<const Dart>(&dart, 1), *before_round);
    };
    // Where nothing else holds the earlier polygon, the pieces taken are
    // moved out of it: it is replaced (or dropped) below.
    DomainPolygon* lend = nullptr;
    if (cached && before != nullptr)
        if (const auto at = cache.earlier->find(key); at != cache.earlier->end() && at->second.use_count() == 1)
            lend = const_cast<DomainPolygon*>(at->second.get());
    const KeptEnclosing kept_enclosing{before, before_pieces, unchanged, lend};
    const bool recording = cached && cache.earlier != nullptr && cache.earlier_pieces != nullptr;
    EnclosingPieces record;
    // Most holes taken whole: the other loops are laid out alone. The
    // earlier polygon lends no pieces there, so that the layout below can
    // still take them where this one gives up.
    std::optional<DomainPolygon> spliced;
    // A face bounded by one long outer loop, as a plate notched along a side
    // is: the run of pieces that changed is laid out into the earlier
    // polygon, which is then dropped.
    bool enclosing_spliced = false;
    if (lend != nullptr && recording && before_pieces != nullptr && before_round && loops.size() == 1 &&
        read.size() == 1) {
        // The darts a pair changes are mostly its tool's and the few the
        // target's cut edges had: their count does not grow with the loop.
        const std::size_t most = 2 * loops.front().darts.size() + 1024;
        if (const std::optional<std::vector<Dart>> changed = darts_changed_after(*cache.changes, *before_round, most)) {
            spliced = polygon_splicing_enclosing(face, loops.front(), read.front(), chord_tolerance, *lend,
                                                 *before_pieces, *changed, record);
            enclosing_spliced = spliced.has_value();
            if (enclosing_spliced)
                ++cache.enclosings_spliced;
            else
                record = {};
        }
    }
    if (!enclosing_spliced && known_holes != nullptr && before_round) {
        const KeptEnclosing lending_none{before, before_pieces, unchanged, nullptr};
        spliced = polygon_keeping_holes(face, loops, read, chord_tolerance, *before, *known_holes, &lending_none,
                                        recording ? &record : nullptr, taken, holes_known, lend);
        if (!spliced) {
            record = {};
            taken.clear();
            holes_known.clear();
        }
    }
    const bool was_spliced = spliced.has_value() && !enclosing_spliced;
    auto polygon = spliced ? std::expected<DomainPolygon, MissingPcurve>(*std::move(spliced))
                           : polygon_of_loops_with_holes(face, loops, chord_tolerance, flattened, known_hole, read,
                                                         before != nullptr ? &kept_enclosing : nullptr,
                                                         recording ? &record : nullptr);
    if (was_spliced) {
        ++cache.polygons_spliced;
        cache.holes_taken += static_cast<std::size_t>(
            std::count_if(holes_known.begin(), holes_known.end(), [](const auto& at) { return at.has_value(); }));
#ifndef NDEBUG
        // The same as a fresh layout of every loop.
        auto fresh = polygon_of_loops_with_holes(
            face, loops, chord_tolerance, [](const DomainLoop&, double) { return true; },
            [](const BoundaryCycle&, const LoopPcurves&) { return KnownHole{}; }, read);
        if (!fresh) fault("a face laid out with its holes kept should lay out afresh");
        if (fresh->domain == fresh->domain && fresh->polylines == fresh->polylines) {
            bool same = fresh->domain == polygon->domain && fresh->loop_boxes == polygon->loop_boxes &&
                        fresh->loop_bounds == polygon->loop_bounds && fresh->surface_box == polygon->surface_box &&
                        fresh->tolerance == polygon->tolerance &&
                        fresh->requested_tolerance == polygon->requested_tolerance &&
                        fresh->polylines.size() == polygon->polylines.size() && taken.size() == fresh->polylines.size();
            for (std::size_t k = 0; same && k < taken.size(); ++k)
                same = (taken[k] != nullptr ? *taken[k] : polygon->polylines[k]) == fresh->polylines[k];
            if (!same) fault("a face laid out with its holes kept should be the one its fresh layout gives");
        }
#endif
    }
    if (!polygon) {
        // A layout that moved pieces out of the earlier polygon left it
        // incomplete.
        if (lend != nullptr) {
            cache.earlier->erase(key);
            if (cache.earlier_pieces != nullptr) cache.earlier_pieces->erase(key);
            if (cache.earlier_rects != nullptr) cache.earlier_rects->erase(key);
            if (cache.earlier_rounds != nullptr) cache.earlier_rounds->erase(key);
            cache.earlier_holes.erase(key);
        }
        return std::unexpected(BooleanError::MissingTrimCurve{polygon.error().face, polygon.error().edge});
    }
    // The earlier polygon is replaced below: where nothing else holds it,
    // its polylines are moved over instead of copied.
    auto* const earlier_entry = cached && cache.earlier != nullptr && before != nullptr
                                    ? &cache.earlier->find(key)->second
                                    : nullptr;
    DomainPolygon* const movable = earlier_entry != nullptr && earlier_entry->use_count() == 1
                                       ? const_cast<DomainPolygon*>(earlier_entry->get())
                                       : nullptr;
    for (std::size_t k = 0; k < taken.size() && k < polygon->polylines.size(); ++k) {
        if (taken[k] == nullptr) continue;
        if (movable != nullptr)
            polygon->polylines[k] = std::move(*const_cast<std::vector<Point2>*>(taken[k]));
        else
            polygon->polylines[k] = *taken[k];
    }
    // Made as a changeable object behind a read-only handle: a later polygon
    // of the face may move its polylines out (above) once it is the only
    // holder left.
    std::shared_ptr<const DomainPolygon> value = std::make_shared<DomainPolygon>(std::move(*polygon));
    if (!cached) return value;
    cache.polygons.emplace(key, value);
    {
        std::vector<bool> whole(value->domain.loops.size(), false);
        for (std::size_t h = 0; h < holes_known.size() && h + 1 < whole.size(); ++h) whole[h + 1] = holes_known[h].has_value();
        cache.holes_taken_whole.insert_or_assign(key, std::move(whole));
    }
    if (cache.earlier != nullptr) {
        // For each hole of the face, the new polygon's loop it is where that
        // loop runs over its darts and pcurves as they are (hole_is_loop):
        // a hole taken whole was found so.
        const std::size_t holes = static_cast<std::size_t>(std::count_if(
            loops.begin(), loops.end(), [](const BoundaryCycle& l) { return l.role.is(LoopRole::Kind::Inner); }));
        const bool placed = value->domain.loops.size() == holes + 1;
        KeptLoopPcurves* const lists = kept_lists_read(cache, key, read);
        std::vector<std::size_t> as_read;
        if (placed && (cache.earlier_rects != nullptr || lists != nullptr)) {
            as_read.assign(loops.size(), KeptLoopPcurves::kNoLoop);
            std::size_t hole = 0;
            for (std::size_t i = 0; i < loops.size(); ++i) {
                if (!loops[i].role.is(LoopRole::Kind::Inner)) continue;
                const std::size_t at = ++hole;
                const bool taken_whole = at - 1 < holes_known.size() && holes_known[at - 1].has_value();
                if (taken_whole || hole_is_loop(value->domain.loops[at], loops[i], read[i])) as_read[i] = at;
            }
        }
        // The rectangles of the new polygon's holes, from the pair's box of
        // the face: a hole taken whole keeps its rectangle, and one laid out
        // anew has the rectangle of its loop where it runs over that loop's
        // darts and pcurves as they are.
        if (cache.earlier_rects != nullptr) {
            const auto rects = cache.loop_rects.find(key);
            if (rects != cache.loop_rects.end() && rects->second.size() == loops.size() && placed) {
                std::vector<std::optional<LoopUvRect>> kept(value->domain.loops.size());
                for (std::size_t i = 0; i < loops.size(); ++i)
                    if (as_read[i] != KeptLoopPcurves::kNoLoop) kept[as_read[i]] = rects->second[i];
                cache.earlier_rects->insert_or_assign(key, std::move(kept));
            } else {
                cache.earlier_rects->erase(key);
            }
        }
        // The lists read for the face know their holes in the new polygon.
        if (lists != nullptr) {
            if (placed && lists->lists.size() == loops.size()) {
                lists->laid_out = value;
                lists->laid_loops = std::move(as_read);
            } else {
                lists->laid_out.reset();
                lists->laid_loops.clear();
            }
        }
        cache.pieces_taken += record.taken;
        if (cache.earlier_pieces != nullptr) {
            // An enclosing polyline taken whole from the earlier polygon ends
            // its pieces where that one's did.
            if (record.ends.empty() && !taken.empty() && taken[0] != nullptr && before_pieces != nullptr)
                record.ends = before_pieces->ends;
            // The pieces taken from the earlier layout carry its boxes over,
            // read again only where a caller asks for this layout's.
            if (before_pieces != nullptr && !record.earlier.empty()) {
                EnclosingPieces& earlier_record = cache.earlier_pieces->find(key)->second;
                if (earlier_record.boxes.size() == earlier_record.samples.size())
                    record.earlier_boxes = std::move(earlier_record.boxes);
                if (earlier_record.hulls.size() == earlier_record.samples.size())
                    record.earlier_hulls = std::move(earlier_record.hulls);
                if (earlier_record.ends_and_middles.size() == earlier_record.samples.size())
                    record.earlier_ends_and_middles = std::move(earlier_record.ends_and_middles);
            }
            if (record.samples.empty())
                cache.earlier_pieces->erase(key);
            else
                cache.earlier_pieces->insert_or_assign(key, std::move(record));
        }
        cache.earlier_holes.erase(key);
        cache.earlier->insert_or_assign(key, value);
        if (cache.changes != nullptr && cache.earlier_rounds != nullptr)
            cache.earlier_rounds->insert_or_assign(key, cache.changes->round);
    }
    return value;
}

EnclosingPieces* kept_enclosing_record(PairPolygonCache& cache, FaceKey key,
                                       const std::shared_ptr<const DomainPolygon>& polygon) {
    if (polygon == nullptr || cache.earlier == nullptr || cache.earlier_pieces == nullptr) return nullptr;
    const auto held = cache.earlier->find(key);
    if (held == cache.earlier->end() || held->second != polygon || polygon->domain.loops.empty()) return nullptr;
    const auto at = cache.earlier_pieces->find(key);
    if (at == cache.earlier_pieces->end()) return nullptr;
    EnclosingPieces& record = at->second;
    const std::size_t pieces = polygon->domain.loops.front().size();
    if (record.samples.size() != pieces || record.earlier.size() != pieces) return nullptr;
    return &record;
}

std::span<const std::optional<PcurveBox>> polygon_piece_boxes(PairPolygonCache& cache, FaceKey key,
                                                              const std::shared_ptr<const DomainPolygon>& polygon) {
    if (polygon == nullptr) return {};
    const auto held = cache.polygons.find(key);
    if (held == cache.polygons.end() || held->second != polygon) return {};
    auto [at, fresh] = cache.piece_boxes.try_emplace(key);
    if (fresh || at->second.first != polygon) {
        // Only a long loop pays for its pieces' boxes: the loops' own boxes
        // already pass over a far hole of a few pieces. Without one the
        // polygon is given none.
        constexpr std::size_t kLongLoop = 16;
        std::vector<std::optional<PcurveBox>> boxes;
        if (std::any_of(polygon->domain.loops.begin(), polygon->domain.loops.end(),
                        [](const DomainLoop& loop) { return loop.size() > kLongLoop; })) {
            std::size_t count = 0;
            for (const DomainLoop& loop : polygon->domain.loops) count += loop.size();
            boxes.reserve(count);
            // The enclosing loop's pieces taken from the earlier layout have
            // its boxes, over equal pcurves.
            EnclosingPieces* const record = kept_enclosing_record(cache, key, polygon);
            for (std::size_t k = 0; k < polygon->domain.loops.size(); ++k) {
                const DomainLoop& loop = polygon->domain.loops[k];
                if (k > 0 || record == nullptr) {
                    for (const DomainPiece& piece : loop) boxes.push_back(pcurve_bounds(piece.pcurve));
                    continue;
                }
                record->boxes.clear();
                record->boxes.reserve(loop.size());
                for (std::size_t i = 0; i < loop.size(); ++i) {
                    const std::optional<std::size_t> from = record->earlier[i];
                    std::optional<PcurveBox> box;
                    if (from && *from < record->earlier_boxes.size()) {
                        if (const auto& kept = record->earlier_boxes[*from]) box = PcurveBox{kept->first, kept->second};
#ifndef NDEBUG
                        const std::optional<PcurveBox> fresh = pcurve_bounds(loop[i].pcurve);
                        if (fresh.has_value() != box.has_value() ||
                            (fresh && !(fresh->min == box->min && fresh->max == box->max)))
                            fault("a piece's kept box should be the one its pcurve gives");
#endif
                    } else {
                        box = pcurve_bounds(loop[i].pcurve);
                    }
                    boxes.push_back(box);
                    record->boxes.push_back(box ? std::optional(std::pair{box->min, box->max}) : std::nullopt);
                }
                record->earlier_boxes.clear();
            }
        }
        at->second = {polygon, std::move(boxes)};
    }
    return at->second.second;
}

const PolygonRuns* polygon_inside_runs(PairPolygonCache& cache, FaceKey key,
                                       const std::shared_ptr<const DomainPolygon>& polygon) {
    if (polygon == nullptr) return nullptr;
    const auto held = cache.polygons.find(key);
    if (held == cache.polygons.end() || held->second != polygon) return nullptr;
    if (const auto at = cache.inside_runs.find(key); at != cache.inside_runs.end() && at->second.first == polygon)
        return at->second.second->empty() ? nullptr : at->second.second.get();
    auto runs = std::make_unique<const PolygonRuns>(PolygonRuns::of(*polygon, polygon_piece_boxes(cache, key, polygon)));
    const PolygonRuns* out = runs->empty() ? nullptr : runs.get();
    cache.inside_runs.insert_or_assign(key, std::pair{polygon, std::move(runs)});
    return out;
}

bool uv_point_is_inside_cached(PairPolygonCache& cache, FaceKey key, const std::shared_ptr<const DomainPolygon>& polygon,
                               Point2 point) {
    const std::span<const std::optional<PcurveBox>> boxes = polygon_piece_boxes(cache, key, polygon);
    if (const PolygonRuns* runs = polygon_inside_runs(cache, key, polygon))
        return uv_point_is_inside(*polygon, point, boxes, *runs);
    return uv_point_is_inside(*polygon, point, boxes);
}


}  // namespace tolm
