// The realisation cache's locked sections, the signed area of a realised face,
// the face's own normal, and the walk over the faces that carry a pcurve at a
// dart. The domain is built by UnwrappedFaceDomain::of_face (views/).
#include "tolm/model/realization.h"

#include <span>
#include <vector>

#include "tolm/model/model.h"
#include "tolm/model/views/piece_samples.h"

namespace tolm {
namespace {

// Pcurve samples per piece when a loop is read as a polyline for its area.
constexpr std::size_t kAreaSamples = 8;
// An area at or above minus this share of the domain's box (of 1 for a box
// at least that large) leaves the surface normal as it is: a face with next
// to no extent in (u, v) says nothing about its side. An absolute bound left
// every face below about 3e-5 across on its surface's side.
constexpr double kTurnArea = 1e-9;

// Half the sum of the cross terms, closing from the last point to the first;
// below three points 0 (an area, not none). The sum starts at -0.
double signed_area(std::span<const Point2> points) {
    const std::size_t n = points.size();
    if (n < 3) return 0.0;
    double sum = -0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const Point2& a = points[i];
        const Point2& b = points[(i + 1) % n];
        sum += a.x * b.y - a.y * b.x;
    }
    return 0.5 * sum;
}

// The first loop's area; when it gives no polyline (a face of holes only), the
// second loop's, negated, since a hole runs the other way. Later loops are
// never read.
std::optional<double> realised_area(const UnwrappedFaceDomain& domain, KeptPieceSamples* kept) {
    if (domain.loops.empty()) return std::nullopt;
    const std::vector<Point2> first = join_loop_polyline(domain.loops[0], kAreaSamples, kept);
    if (!first.empty()) return signed_area(first);
    if (domain.loops.size() == 1) return std::nullopt;
    const std::vector<Point2> second = join_loop_polyline(domain.loops[1], kAreaSamples, kept);
    if (second.empty()) return std::nullopt;
    return -signed_area(second);
}

}  // namespace

FaceRealization FaceRealization::of(UnwrappedFaceDomain domain) { return of(std::move(domain), nullptr); }

FaceRealization FaceRealization::of(UnwrappedFaceDomain domain, KeptPieceSamples* kept) {
    std::optional<double> area = realised_area(domain, kept);
    const double box = (domain.max.x - domain.min.x) * (domain.max.y - domain.min.y);
    const double turn_area = box >= 0.0 && box < 1.0 ? kTurnArea * box : kTurnArea;
    return FaceRealization{std::move(domain), area, turn_area};
}

std::shared_ptr<const FaceRealization> RealizationCache::find(const RealizationKey& key) const {
    return locked([&](const Entries& entries) -> std::shared_ptr<const FaceRealization> {
        const auto it = entries.find(key);
        if (it == entries.end()) return nullptr;
        return it->second;
    });
}

std::shared_ptr<const FaceRealization> RealizationCache::insert(const RealizationKey& key,
                                                                std::shared_ptr<const FaceRealization> built) const {
    return locked([&](Entries& entries) { return entries.try_emplace(key, std::move(built)).first->second; });
}

void RealizationCache::erase_face(FaceKey face) const {
    locked([&](Entries& entries) { absl::erase_if(entries, [&](const auto& entry) { return entry.first.face == face; }); });
}

std::size_t RealizationCache::size() const {
    return locked([](const Entries& entries) { return entries.size(); });
}

std::optional<double> Face::realized_domain_area() const {
    const RealizationCache& cache = model->realizations();
    const RealizationKey cache_key{model->revision(), key, reversed};
    std::shared_ptr<const FaceRealization> realization = cache.find(cache_key);
    if (!realization) {
        // Nothing is stored for a stale view or a face that cannot be laid out,
        // so a later call tries again.
        if (!model->faces().contains(key)) return std::nullopt;
        auto domain = UnwrappedFaceDomain::of_face(*this);
        if (!domain) return std::nullopt;
        realization = cache.insert(cache_key, std::make_shared<const FaceRealization>(FaceRealization::of(*std::move(domain))));
    }
    return realization->area;
}

std::optional<bool> Face::turns_surface_normal() const {
    const FaceAttr& record = attr();
    if (const auto area = realized_domain_area()) {
        const std::shared_ptr<const FaceRealization> realization =
            model->realizations().find(RealizationKey{model->revision(), key, reversed});
        return *area < -(realization ? realization->turn_area : kTurnArea);
    }
    // Without a usable realisation only a face without loops knows its side:
    // the view's.
    const auto* loops = record.boundary.loops();
    if (loops == nullptr || loops->empty()) return reversed;
    return std::nullopt;
}

Vector Face::normal_at(double u, double v) const {
    const Vector n = attr().surface.normal_at(u, v);
    return turns_surface_normal().value_or(false) ? -n : n;
}

std::optional<std::pair<FaceKey, Dart>> faces_with_pcurve_at_darts_next(Orbit& walk, const Model& model) {
    const GMap& map = model.topology();
    while (const auto d = walk.next()) {
        const auto key = model.face_key_of_cell(map.cell_representative(*d, Dim::Two));
        if (!key) continue;
        const FaceAttr* face = model.faces().get(*key);
        if (face == nullptr) fault("face key should be in map");
        if (face->pcurves.contains(*d)) return std::pair{*key, *d};
    }
    return std::nullopt;
}

}  // namespace tolm
