// The faces, edges and vertices of a sheet or shell. The faces are found in
// one pass over the sheet's darts: each 2-cell is walked once, and the side
// every face is seen from comes from one breadth-first marking of the 3-cell.
#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <array>

#include "tolm/base/fault.h"
#include "tolm/model/model.h"
#include "tolm/model/sheet.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"

namespace tolm {
namespace {

// For every dart of the 3-cell of `from`, whether it runs against `from`: the
// marks GMap::relative_orientation gives at dimension three, all at once (each
// dart is marked when first queued, flipped across alpha0, alpha1 and alpha2).
// A sheet that is a good part of the map keeps one byte per dart of the map,
// a small one a hash map of its own darts.
class VolumeOrientation {
public:
    VolumeOrientation(const GMap& map, Dart from, std::size_t expected) {
        dense_ = expected >= map.dart_count() / 8;
        if (dense_) {
            bytes_.assign(map.dart_count(), kUnmarked);
        } else {
            sparse_.reserve(expected);
        }
        std::vector<std::pair<Dart, bool>> queue{{from, false}};
        mark(from, false);
        for (std::size_t head = 0; head < queue.size(); ++head) {
            const auto [x, reversed] = queue[head];
            for (Dim g : GMap::cell_involutions(Dim::Three)) {
                const Dart y = map.alpha(g, x);
                if (y == x || !mark(y, !reversed)) continue;
                queue.emplace_back(y, !reversed);
            }
        }
    }

    // Whether the dart runs against `from`; false for a dart outside the 3-cell.
    bool against(Dart d) const {
        if (dense_) return bytes_[d.index()] == 1;
        const auto it = sparse_.find(d);
        return it != sparse_.end() && it->second;
    }

private:
    static constexpr std::uint8_t kUnmarked = 2;

    bool mark(Dart d, bool reversed) {
        if (!dense_) return sparse_.try_emplace(d, reversed).second;
        std::uint8_t& byte = bytes_[d.index()];
        if (byte != kUnmarked) return false;
        byte = reversed ? 1 : 0;
        return true;
    }

    bool dense_ = false;
    std::vector<std::uint8_t> bytes_;
    absl::flat_hash_map<Dart, bool> sparse_;
};

// The darts of a sheet's 2-cells met so far. A sheet that is a good part of
// the map keeps one byte per dart of the map, read and written straight from
// the involution arrays; a small one a DartSet of its own darts.
class FaceCellMarks {
public:
    FaceCellMarks(const GMap& map, std::size_t expected) : map_(map), set_(map.dart_count()) {
        const std::size_t n = map.dart_count();
        const GMap::Alphas& alphas = map.alphas();
        dense_ = expected >= n / 8;
        for (std::size_t k = 0; k < 3 && dense_; ++k) {
            const std::vector<Dart>& array = alphas[index_of(kFaceOrbit[k])];
            dense_ = array.size() == n;
            along_[k] = array.data();
        }
        if (dense_) bytes_.assign(n, 0);
    }

    bool contains(Dart d) const {
        if (dense_) return d.index() < bytes_.size() && bytes_[d.index()] != 0;
        return set_.contains(d);
    }

    // The smallest dart of the 2-cell of `dart`, marking the whole cell.
    Dart mark_cell(Dart dart) {
        if (!dense_ || dart.index() >= bytes_.size()) return mark_cell_in_set(dart);
        // Only which darts, not their order, matters: a stack walks them.
        const std::size_t n = bytes_.size();
        Dart smallest = dart;
        absl::InlinedVector<Dart, 64> pending{dart};
        bytes_[dart.index()] = 1;
        while (!pending.empty()) {
            const Dart x = pending.back();
            pending.pop_back();
            smallest = std::min(smallest, x);
            for (const Dart* alpha : along_) {
                const Dart y = alpha[x.index()];
                std::uint8_t& held = bytes_[checked_index(n, y.index())];
                if (held != 0) continue;
                held = 1;
                pending.push_back(y);
            }
        }
        return smallest;
    }

private:
    static constexpr std::array<Dim, 3> kFaceOrbit = {Dim::Zero, Dim::One, Dim::Three};

    Dart mark_cell_in_set(Dart dart) {
        Dart smallest = dart;
        WalkQueue queue;
        queue.push(dart);
        set_.insert(dart);
        while (!queue.empty()) {
            const Dart x = queue.pop();
            smallest = std::min(smallest, x);
            for (Dim i : kFaceOrbit) {
                const Dart y = map_.alpha(i, x);
                if (set_.insert(y)) queue.push(y);
            }
        }
        return smallest;
    }

    const GMap& map_;
    bool dense_ = false;
    const Dart* along_[3] = {nullptr, nullptr, nullptr};
    std::vector<std::uint8_t> bytes_;
    DartSet set_;
};

}  // namespace

std::vector<Face> Sheet::faces(const Model& model, Dart dart) {
    SheetWalks walks(model);
    return faces(walks, dart);
}

std::vector<Face> Sheet::faces(SheetWalks& walks, Dart dart) {
    const Model& model = walks.model();
    const GMap& map = model.topology();
    // Without 2-cells given to solids every dart of a solid's cell bounds it
    // and crosses its face by alpha2: the shell is the volume orbit, and the
    // senses a solid's walk reads are those the orbit's own marking gives
    // (a cell without a consistent sense is walked as its orbit either way).
    // Neither the labelling nor the solid's cell is read then: an edit drops
    // the labelling, and a driver that lists a solid's faces after each of
    // many edits would build it over the whole model each time.
    const Walk walked_sheet = model.embedding().cells_of(Dim::Two).empty() ? Walk{walks.darts(dart), std::nullopt}
                                                                           : walks.walk(dart);
    const std::vector<Dart>& sheet = walked_sheet.darts;
    std::vector<Face> faces;
    FaceCellMarks walked(map, sheet.size());
    absl::flat_hash_set<FaceKey> taken;
    std::optional<VolumeOrientation> orientation;
    for (std::size_t at = 0; at < sheet.size(); ++at) {
        const Dart d = sheet[at];
        // A dart of a 2-cell met before names the same face, taken or none.
        if (walked.contains(d)) continue;
        const auto key = model.face_key_of_cell(walked.mark_cell(d));
        if (!key || !taken.insert(*key).second) continue;
        // A solid's walk marked the senses already; an open sheet's are
        // marked once, at its first face.
        bool against = false;
        if (walked_sheet.against) {
            against = (*walked_sheet.against)[at];
        } else {
            if (!orientation) orientation.emplace(map, dart, sheet.size());
            against = orientation->against(d);
        }
        // Model::face_at_dart, less its second walk of the cell and lookup of
        // the key: both are known here.
        const Dart seen_from = against ? map.alpha(Dim::Zero, d) : d;
        const FaceAttr* record = model.faces().get(*key);
        if (record == nullptr) fault("face key should be in map");
        const auto opposite = map.relative_orientation(record->first_seed(), seen_from, Dim::Two);
        if (!opposite) fault("face orientation requires dart to belong to face");
        faces.push_back(Face{&model, *key, *opposite});
    }
    return faces;
}

namespace {

// Each view of the sheet's faces once by its key, in first-seen order.
template <typename View>
std::vector<View> distinct_on_faces(SheetWalks& walks, Dart dart, std::vector<View> (Face::*gather)() const) {
    std::vector<View> views;
    absl::flat_hash_set<decltype(View::key)> seen;
    for (const Face& face : Sheet::faces(walks, dart)) {
        for (const View& view : (face.*gather)()) {
            if (seen.insert(view.key).second) views.push_back(view);
        }
    }
    return views;
}

}  // namespace

std::vector<Edge> Sheet::edges(SheetWalks& walks, Dart dart) { return distinct_on_faces(walks, dart, &Face::edges); }

std::vector<Vertex> Sheet::vertices(SheetWalks& walks, Dart dart) {
    return distinct_on_faces(walks, dart, &Face::vertices);
}

std::vector<Edge> Sheet::edges(const Model& model, Dart dart) {
    SheetWalks walks(model);
    return edges(walks, dart);
}

std::vector<Vertex> Sheet::vertices(const Model& model, Dart dart) {
    SheetWalks walks(model);
    return vertices(walks, dart);
}

}  // namespace tolm
