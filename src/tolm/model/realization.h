// The face realisation cache: a model's built face domains (one per revision,
// face and side) with the signed (u, v) area of each, shared with the readers
// that use them. The face views read it through Face::realized_domain_area and
// Face::normal_at (views/face.h); the domain itself is views/face_domain.h.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "tolm/base/fault.h"
#include "tolm/model/keys.h"
#include "tolm/model/views/face_domain.h"

namespace tolm {

class Model;
struct KeptPieceSamples;

// One face side's domain, never changed once built.
struct FaceRealization {
    UnwrappedFaceDomain domain;
    // The signed area of the realised boundary (8 samples a pcurve), kept with
    // the domain so that per-vertex normals do not sample it again; nothing
    // when no loop gives a polyline.
    std::optional<double> area;
    // How far below zero the area must lie to turn the surface normal: 1e-9,
    // or 1e-9 of the domain's (u, v) box where that box is smaller than 1.
    double turn_area = 1e-9;

    static FaceRealization of(UnwrappedFaceDomain domain);
    // The same, the boundary's samples taken from and left in `kept` where
    // its pieces are as they were (a face realised again after each of many
    // small changes).
    static FaceRealization of(UnwrappedFaceDomain domain, KeptPieceSamples* kept);
};

// The revision makes an entry unusable for any other state of the model.
struct RealizationKey {
    std::uint64_t revision = 0;
    FaceKey face = FaceKey::null();
    bool reversed = false;

    friend bool operator==(const RealizationKey&, const RealizationKey&) = default;

    template <typename H>
    friend H AbslHashValue(H h, const RealizationKey& k) {
        return H::combine(std::move(h), k.revision, k.face.packed(), k.reversed);
    }
};

// The cache's lock is held only to look up and to insert; realisations are
// built without it, so two readers may build one key at once, and the first to
// insert wins. A failure inside a locked section poisons the lock: every later
// use stops with "realization cache lock" until the model replaces the cache.
class RealizationCache {
public:
    using Entries = absl::flat_hash_map<RealizationKey, std::shared_ptr<const FaceRealization>>;

    RealizationCache() = default;
    // Moved only before any reader has it (into the model's cell); the lock
    // stays behind.
    RealizationCache(RealizationCache&& other) noexcept
        : poisoned_(other.poisoned_), entries_(std::move(other.entries_)) {}

    std::shared_ptr<const FaceRealization> find(const RealizationKey& key) const;
    // The realisation stored under the key: `built`, unless another reader
    // stored one first, which is then kept and `built` dropped.
    std::shared_ptr<const FaceRealization> insert(const RealizationKey& key,
                                                  std::shared_ptr<const FaceRealization> built) const;
    std::size_t size() const;
    // Drops every entry of the face (both sides, any revision): what an edit
    // of that face's pcurves alone leaves stale.
    void erase_face(FaceKey face) const;

    // Runs `section` on the entries under the lock.
    template <typename Section>
    decltype(auto) locked(Section&& section) const {
        std::lock_guard lock(mutex_);
        if (poisoned_) fault("realization cache lock");
        try {
            return std::forward<Section>(section)(entries_);
        } catch (...) {
            poisoned_ = true;
            throw;
        }
    }

private:
    mutable std::mutex mutex_;
    mutable bool poisoned_ = false;
    mutable Entries entries_;
};

// The next dart of the walk whose face stores a pcurve under that very dart,
// with the face's key; nothing once the walk is exhausted. Draining a walk of
// an edge's 1-cell gives every side of the edge that carries a pcurve.
std::optional<std::pair<FaceKey, Dart>> faces_with_pcurve_at_darts_next(Orbit& walk, const Model& model);

}  // namespace tolm
