#include "tolm/builders/boolean/slits.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "tolm/base/fault.h"
#include "tolm/model/boundary.h"
#include "tolm/model/model.h"
#include "tolm/model/record_holders.h"

namespace tolm {
namespace {

// Twice the signed area the loop's pcurves enclose, from a polygon through
// points along each; nothing when a dart has no pcurve.
std::optional<double> loop_area(const FaceAttr& face, std::span<const Dart> darts) {
    constexpr std::size_t kSamples = 16;
    double sum = 0.0;
    std::optional<Point2> first, last;
    for (Dart d : darts) {
        const auto pcurve = face.pcurves.find(d);
        if (pcurve == face.pcurves.end()) return std::nullopt;
        for (std::size_t i = 0; i < kSamples; ++i) {
            const Point2 p = pcurve->second.point_at_fraction(static_cast<double>(i) / kSamples);
            if (last) sum += last->x * p.y - p.x * last->y;
            else first = p;
            last = p;
        }
    }
    if (!first) return std::nullopt;
    sum += last->x * first->y - first->x * last->y;
    if (!std::isfinite(sum)) return std::nullopt;
    return sum;
}

}  // namespace

bool open_slit(Model& model, EdgeKey key) {
    const EdgeAttr* record = model.edges().get(key);
    if (record == nullptr) return false;
    const GMap& map = model.topology();
    const Dart d = record->dart;
    if (!map.contains(d)) return false;
    const std::vector<Dart> cell = map.cell_darts(d, Dim::One);
    if (cell.size() != 4 || std::any_of(cell.begin(), cell.end(), [&](Dart x) { return map.is_free(Dim::Two, x); }))
        return false;
    const auto loop_profile = model.profile_key_at_dart(d);
    if (!loop_profile || model.profile_key_at_dart(map.alpha(Dim::Two, d)) != loop_profile) return false;
    const std::vector<FaceKey> around = model.faces_around_edge(d);
    if (around.size() != 1) return false;
    const FaceKey face = around.front();
    const FaceAttr* attr = model.faces().get(face);
    if (attr == nullptr || !attr->surface.is<Plane>()) return false;
    const auto* loops = attr->boundary.loops();
    if (loops == nullptr) return false;
    std::size_t at = loops->size();
    for (std::size_t k = 0; k < loops->size() && at == loops->size(); ++k)
        if (model.profile_key_at_dart((*loops)[k].seed) == loop_profile) at = k;
    if (at == loops->size()) return false;
    const LoopDefinition loop = (*loops)[at];
    if (loop.role != LoopDefinition::Role::Outer && loop.role != LoopDefinition::Role::Inner) return false;

    // The loop's own darts, one per edge, and where the slit lies on it.
    std::vector<Dart> walked;
    {
        BoundaryWalk walk(model, loop.seed);
        for (std::size_t k = 0; const auto x = walk.next(); ++k)
            if (k % 2 == 0) walked.push_back(*x);
    }
    std::vector<std::size_t> on_slit;
    for (std::size_t k = 0; k < walked.size(); ++k)
        if (std::find(cell.begin(), cell.end(), walked[k]) != cell.end()) on_slit.push_back(k);
    if (on_slit.size() != 2) return false;
    std::vector<Dart> first(walked.begin() + on_slit[0] + 1, walked.begin() + on_slit[1]);
    std::vector<Dart> second(walked.begin() + on_slit[1] + 1, walked.end());
    second.insert(second.end(), walked.begin(), walked.begin() + on_slit[0]);
    if (first.empty() || second.empty()) return false;
    const auto first_area = loop_area(*attr, first);
    const auto second_area = loop_area(*attr, second);
    // Walked the one loop's way, of an outer loop the enclosing part turns
    // as the loop did and the enclosed one against it; of an inner loop the
    // two holes lie side by side and turn alike.
    if (!first_area || !second_area || ((*first_area > 0.0) != (*second_area > 0.0)) != loop.is_outer())
        return false;
    if (std::fabs(*second_area) > std::fabs(*first_area) && loop.is_outer()) std::swap(first, second);
    // `first` keeps the loop's profile and definition, `second` is the hole.
    const auto holds = [](const std::vector<Dart>& part, Dart x) {
        return std::find(part.begin(), part.end(), x) != part.end();
    };
    const Dart kept_seed = holds(first, loop.seed) ? loop.seed : first.front();

    // Every record on the slit's darts: its edge, the edges sewing merged
    // into it (kept until the commit), the profiles and seeds there.
    std::vector<EntityKey> holding;
    // The profiles seeded in the part that becomes the hole. The loop may
    // hold several: records of loops merged into it stay, on its darts,
    // until the commit deletes them, and the dart index may name one of
    // those for it, so that `loop_profile` need not be the one that lives
    // on. Moved to the kept part, they leave the hole to its new profile
    // alone; the kept part keeps the live one whichever it is.
    std::vector<EntityKey> in_hole;
    {
        std::unique_ptr<RecordHolders> holders = model.take_record_holders();
        for (Dart x : cell) holders->append_holders(x, holding);
        for (Dart x : second) {
            holders->append_holders(x, in_hole);
            holders->append_holders(map.alpha(Dim::Zero, x), in_hole);
        }
        model.put_record_holders(std::move(holders));
    }
    std::vector<EdgeKey> edges;
    std::vector<ProfileKey> profiles;
    std::vector<FaceKey> seeded;
    for (const EntityKey& k : holding) {
        if (const auto* e = k.get_if<EdgeKey>()) edges.push_back(*e);
        if (const auto* p = k.get_if<ProfileKey>()) profiles.push_back(*p);
        if (const auto* f = k.get_if<FaceKey>()) seeded.push_back(*f);
    }
    std::sort(edges.begin(), edges.end(), KeyOrder{});
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());

    for (Dart x : cell) model.erase_face_pcurve(face, x);
    for (EdgeKey e : edges)
        if (model.edges().get(e) != nullptr && std::find(cell.begin(), cell.end(), model.edges().get(e)->dart) != cell.end())
            model.remove_edge(e);
    model.embedding_mut().insert(Dim::One, d, CellOwner(face));
    for (ProfileKey p : profiles) {
        ProfileAttr* profile = model.profiles_mut().get(p);
        if (profile != nullptr && std::find(cell.begin(), cell.end(), profile->dart) != cell.end()) profile->dart = kept_seed;
    }
    for (const EntityKey& k : in_hole) {
        const auto* p = k.get_if<ProfileKey>();
        ProfileAttr* profile = p != nullptr ? model.profiles_mut().get(*p) : nullptr;
        if (profile != nullptr && (holds(second, profile->dart) || holds(second, map.alpha(Dim::Zero, profile->dart))))
            profile->dart = kept_seed;
    }
    if (ProfileAttr* profile = model.profiles_mut().get(*loop_profile); profile != nullptr) {
        const Dart pd = profile->dart;
        if (!holds(first, pd) && !holds(first, map.alpha(Dim::Zero, pd))) profile->dart = kept_seed;
    }
    // No boundary walk starts on a cut: a seed there moves to the kept loop.
    for (FaceKey f : seeded) {
        FaceAttr* other = f == face ? nullptr : model.faces_mut().get(f);
        if (other == nullptr || other->boundary.loops() == nullptr) continue;
        for (LoopDefinition& l : *other->boundary.loops())
            if (std::find(cell.begin(), cell.end(), l.seed) != cell.end()) l.seed = kept_seed;
    }
    model.add_profile(second.front(), Lineage::from(EntityKey(*loop_profile)));
    FaceAttr* edited = model.faces_mut().get(face);
    if (edited == nullptr) fault("face key should be in map");
    std::vector<LoopDefinition> definitions = *edited->boundary.loops();
    definitions[at].seed = kept_seed;
    definitions.push_back(LoopDefinition::inner(second.front()));
    edited->set_loops(std::move(definitions), kept_seed);
    return true;
}


}  // namespace tolm
