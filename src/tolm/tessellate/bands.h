// Bands: a face whose enclosing ring is two loops that each run once round a
// periodic axis, joined by a connector from the end of each to the start of
// the other. The face domain puts that connector at a vertex of one loop;
// where every such line crosses a loop (a section curve that bends back over
// the vertex it leaves), the ring crosses itself and no region mesher takes
// it. The face mesher (face.h) then joins the sampled loops anew here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "tolm/tessellate/rings.h"

namespace tolm {

// The two loops of a band as sampled: `first` runs from its start to that
// start moved by ±period along `axis`, `second` back by the same period. The
// band's ring is first then second, each end joined by a straight connector
// to the other's start.
struct BandLoops {
    std::span<const Point2> first;
    std::span<const Point2> second;
    std::uint64_t axis = 0;
    double period = 0.0;
};

// Whether the connector from `from` to `to`, or one of its copies moved by
// whole periods, touches or crosses a segment of a loop, of a hole or of a
// copy of either moved by whole periods (segments ending at the connector's
// ends excepted).
bool band_connector_blocked(const BandLoops& band, std::span<const Ring> holes, Point2 from, Point2 to);

// Nothing when the band's own connectors cross nothing, or when no pair of
// samples gives connectors that do; else the ring that starts at a sample of
// the first loop, runs once round along it, crosses to a sample of the second
// loop, runs back along it and crosses to its start, both connectors clear of
// every loop and hole. Of the clear pairs, the one whose connector runs
// closest to straight across the axis is taken.
std::optional<Ring> rejoined_band(const BandLoops& band, std::span<const Ring> holes);

}  // namespace tolm
