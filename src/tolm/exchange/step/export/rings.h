// A face's boundary as the STEP export writes it: rings of stretches that
// close in the face's (u, v) plane. A stretch is a model edge as the face runs
// along it, or a synthetic straight segment along a parameter line where a face
// on a closed surface is cut open (seams.h writes those as seam edges). A band
// whose cut runs across holes is rerouted round them along parameter lines, and
// one whose cut runs slantwise between its rims is bent onto them; a ring
// that runs over a bridge is split there (bridges.h).
// The records of the rings are written by faces.h.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "tolm/exchange/step/file/errors.h"
#include "tolm/geometry/dim2/point.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/face_domain.h"
#include "tolm/topology/gmap.h"

namespace tolm {

class Surface;

struct Stretch {
    // The face's boundary dart along a model edge.
    struct EdgeUse {
        Dart dart;
        // For a closed edge written in pieces (faces.h), the fraction along
        // the edge's own dart of the written vertex the use enters and leaves
        // at; nothing for its own vertex.
        std::optional<double> enters_at = std::nullopt;
        // The whole periods the face's pcurve of the dart is moved by to lie
        // where the ring runs.
        Vector2 shift{};
        friend bool operator==(const EdgeUse&, const EdgeUse&) = default;
    };
    // A straight (u, v) segment with no model edge.
    struct Synthetic {
        Point2 start;
        Point2 end;
        friend bool operator==(const Synthetic&, const Synthetic&) = default;
    };
    using Variant = std::variant<EdgeUse, Synthetic>;

    Variant value;

    friend bool operator==(const Stretch&, const Stretch&) = default;

    const Synthetic* synthetic() const { return std::get_if<Synthetic>(&value); }
    const EdgeUse* edge_use() const { return std::get_if<EdgeUse>(&value); }
};

struct Ring {
    std::vector<Stretch> stretches;
    // Written as the face's outer bound.
    bool outer = false;

    friend bool operator==(const Ring&, const Ring&) = default;
};

// A hole the band's cut runs across: one corner per piece of its domain loop,
// the darts of those pieces, its ring, and where the cut enters and leaves it.
struct CrossedHole {
    std::vector<Point2> corners;
    std::vector<Dart> darts;
    // The shift of each piece's pcurve.
    std::vector<Vector2> shifts;
    std::size_t ring = 0;
    std::size_t entry = 0;
    std::size_t exit = 0;
};

// Axis-parallel legs between consecutive points of a bridge.
using ParameterLeg = std::pair<Point2, Point2>;
using ParameterPath = std::vector<ParameterLeg>;

enum class LegOrder : bool { AlongFirst, AcrossFirst };

// The rings of a face, ring 0 the enclosing one; or NoSeamedBoundary.
std::expected<std::vector<Ring>, StepTopologyError> face_rings(const Face& face);

// One ring of a domain loop: each piece's connection samples as synthetic
// stretches (those of no length or lying on a pole left out), then the piece's
// edge use.
Ring domain_loop_ring(const Surface& surface, std::span<const DomainPiece> pieces, bool outer);

// The path from a to b along parameter lines: b is first moved by whole periods
// of the across coordinate to lie nearest a; then along first or across first;
// legs of no length are left out.
ParameterPath parameter_line_path(Point2 a, LegOrder order, Point2 b, ParameterAxis wrap_axis, double period);

// The band step on rings already made from the domain: when the face is a band
// (Inner and exactly two Wrapping loops, periodic along the wrap axis alone)
// whose cut runs across holes, ring 0 is rerouted round each crossed hole and
// their rings are dropped. `loops` are the face's walked loops, in the order of
// the domain's loops.
std::expected<void, StepTopologyError> reroute_band_cut(std::vector<Ring>& rings, const UnwrappedFaceDomain& domain,
                                                        std::span<const BoundaryCycle> loops, FaceKey face);

// Where a band's cut still joins its two rims slantwise (no edge beside it
// could be split to straighten it), ring 0's two stretches of cut are bent
// into legs along parameter lines that stay inside the face: along, across at
// one height, along again. The ring is left as it is when no such bend is
// found.
void bend_slanted_band_cut(const Face& face, std::vector<Ring>& rings);

}  // namespace tolm
