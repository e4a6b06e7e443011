// What the contact tests of a driver's pairs read of the holes of a face
// with a long boundary, kept from one pair to the next beside the face's loop
// pcurves (KeptLoopPcurves, caches.h): the coplanar region test's samples
// (face_face.cpp) and the boxes of the edges the overlap pieces are tested
// against (clipping.cpp). A plate that gains a hole at every pair reads only
// that hole again.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "tolm/builders/imprint/support.h"
#include "tolm/geometry/dim2/point.h"
#include "tolm/geometry/dim3/frame.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/model/views/face_domain.h"

namespace tolm {

// Loops of a face's polygons, each with what was read of it, found again by
// the loop's first dart. A loop found again shares the very list of pieces
// the reading was made of (DomainLoop::shares_pieces_with): a hole a later
// polygon took whole from the earlier one, its pieces, darts and curves as
// they were. The table holds each list, so that no other list takes its
// place while it is kept.
template <typename T>
class KeptLoops {
public:
    // A use of the table begins: the loops neither found nor kept in the
    // last few uses go once they are most of the table.
    void begin() {
        ++use_;
        constexpr std::size_t kFewLoops = 64;
        if (loops_.size() <= 2 * used_ + kFewLoops) {
            used_ = 0;
            return;
        }
        std::vector<std::unique_ptr<Entry>> live;
        live.reserve(2 * used_);
        for (std::unique_ptr<Entry>& entry : loops_)
            if (entry->used + 1 >= use_) live.push_back(std::move(entry));
        loops_ = std::move(live);
        std::fill(slot_of_.begin(), slot_of_.end(), 0);
        for (std::size_t k = 0; k < loops_.size(); ++k)
            slot_of_[loops_[k]->loop.front().dart.index()] = static_cast<std::uint32_t>(k + 1);
        used_ = 0;
    }

    // What was read of the loop where it is one kept. What find and keep
    // give holds until the next use begins.
    const T* find(const DomainLoop& loop) {
        if (loop.empty()) return nullptr;
        const std::size_t d = loop.front().dart.index();
        if (d >= slot_of_.size() || slot_of_[d] == 0) return nullptr;
        Entry& entry = *loops_[slot_of_[d] - 1];
        if (!entry.loop.shares_pieces_with(loop)) return nullptr;
        if (entry.used != use_) {
            ++used_;
            entry.used = use_;
        }
        return &entry.value;
    }

    // Keeps what was read of the (non-empty) loop in place of anything kept
    // for its first dart.
    const T& keep(const DomainLoop& loop, T value) {
        const std::size_t d = loop.front().dart.index();
        if (d >= slot_of_.size()) slot_of_.resize(d + 1, 0);
        if (slot_of_[d] == 0) {
            loops_.push_back(std::make_unique<Entry>());
            slot_of_[d] = static_cast<std::uint32_t>(loops_.size());
        }
        Entry& entry = *loops_[slot_of_[d] - 1];
        entry.loop = loop;
        entry.value = std::move(value);
        if (entry.used != use_) {
            ++used_;
            entry.used = use_;
        }
        return entry.value;
    }

    // Everything kept goes.
    void clear() {
        loops_.clear();
        slot_of_.clear();
        used_ = 0;
    }

private:
    struct Entry {
        DomainLoop loop;
        T value;
        std::uint64_t used = 0;
    };
    // Behind a pointer each: what find and keep give stays where it is
    // while others are kept.
    std::vector<std::unique_ptr<Entry>> loops_;
    // Each first dart's entry, plus one (0 for none), by dart index.
    std::vector<std::uint32_t> slot_of_;
    std::uint64_t use_ = 0;
    // Entries found or kept in this use.
    std::size_t used_ = 0;
};

// What the coplanar region test reads of one loop of a face: for each dart
// with a pcurve, in order, the pcurve's points at fractions 0 and 1/2, its
// box (pcurve_bounds), and both points on the face's plane; the box of every
// piece's box and samples, where each piece has a box and all of them are
// finite.
struct RegionLoopSamples {
    struct Piece {
        std::size_t at = 0;  // its place in the loop
        Point2 start, middle;
        std::optional<PcurveBox> bounds;
        Point at_start, at_middle;
    };
    std::vector<Piece> pieces;
    Point2 lo, hi;
    bool boxed = true;
};

// The region test's reads of a face's holes, on the plane they were carried
// onto.
struct KeptRegionLoops {
    KeptLoops<RegionLoopSamples> loops;
    std::optional<Frame> frame;
};

// The boxes of the edges of one loop of a face's polygon (hull_of), one per
// piece, and the box of them all where each piece has one.
struct LoopEdgeHulls {
    std::vector<std::optional<std::pair<Point, Point>>> hulls;
    std::optional<std::pair<Point, Point>> whole;
};

struct KeptLoopReads {
    KeptRegionLoops region;
    KeptLoops<LoopEdgeHulls> hulls;
};

}  // namespace tolm
