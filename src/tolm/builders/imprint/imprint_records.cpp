/*
 * Keeps the two halves of an imprint, a curve with its interval and a trimmed 2D pcurve, in step
 * while imprints are cut, turned round and sampled. The imprint walk cuts pieces by fraction,
 * strings them into chains, samples the pcurves of a chain and takes the signed area of those
 * samples to decide whether the chain must be reversed. Once sections are placed, their edges can
 * be renumbered through a table and then checked against the indices that had to be placed. The
 * rest turns an imprint error into text, one form for reading and one for diagnostics.
 */
#include <algorithm>
#include <cmath>
#include <set>

#include "tolm/base/fault.h"
#include "tolm/builders/imprint/imprints.h"

namespace tolm {

namespace {

// Maps fractions of an interval to parameters: for 2 to 6, the fractions 0.25 and 0.75 give 3 and
// 5. A descending interval works too, because its span is negative: from 6 to 2, the same
// fractions give 5 and 3.
Interval sub_interval(const Interval& i, double a, double b) {
    const double span = i.end - i.start;
    return {i.start + a * span, i.start + b * span};
}

}  // namespace

// Closure is judged in the parameter plane alone, with an absolute tolerance in u and v. A pcurve
// that runs once round a periodic surface and ends a full period from its start therefore counts
// as open.
bool Imprint::is_closed() const {
    const Point2 end = pcurve.point_at_fraction(1.0);
    const Point2 start = pcurve.point_at_fraction(0.0);
    const double du = end.x - start.x, dv = end.y - start.y;
    return std::sqrt(du * du + dv * dv) <= 1e-9;
}

// Curves and pcurves own their data by value, NURBS control points and knots
// included, so a copy shares nothing with its source.
Imprint Imprint::to_owned() const { return {curve, interval, pcurve}; }

// The same two fractions are applied to each interval separately, so the intervals may differ in
// range: with 0 to 10 for the curve and 0 to 1 for the pcurve, the fractions 0.2 and 0.5 give 2 to
// 5 and 0.2 to 0.5. The halves still match only if equal fractions of both mean the same place.
Imprint Imprint::sub_span(double a, double b) const {
    return {curve, sub_interval(interval, a, b), TrimmedCurve2{pcurve.curve, sub_interval(pcurve.interval, a, b)}};
}

Imprint Imprint::reversed() const {
    // The curve itself stays as it is; its direction is carried by the swapped interval ends, so
    // code reading an interval must not assume start is below end.
    return {curve, {interval.end, interval.start}, pcurve.reversed()};
}

std::vector<Imprint> reversed_imprint_chain(std::span<const Imprint> chain) {
    std::vector<Imprint> out;
    out.reserve(chain.size());
    // Both the order and each piece must turn for the ends to keep meeting: A to B, B to C becomes
    // C to B, B to A.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) out.push_back(it->reversed());
    return out;
}

// Rewrites the indices in place, so it must run once per numbering: with the table {1, 0}, a
// second pass would undo the first.
void remap_imprint_indices(std::vector<PlacedSection>& sections, std::span<const std::uint64_t> table) {
    for (PlacedSection& section : sections) {
        for (ImprintedEdge& edge : section.edges) {
            if (edge.imprint >= table.size()) fault("imprint index must lie inside its renumbering table");
            edge.imprint = table[edge.imprint];
        }
    }
}

// Compares edge indices with table values, so the edges must already carry the renumbered indices.
// An imprint counts as placed if at least one edge of any section names it.
ImprintResult<void> check_imprints_placed(FaceKey face, std::span<const PlacedSection> sections,
                                          std::span<const ImprintSegment> segments,
                                          std::span<const std::uint64_t> closed_table,
                                          std::span<const std::uint64_t> open_table) {
    std::set<std::uint64_t> placed;
    for (const PlacedSection& section : sections) {
        for (const ImprintedEdge& edge : section.edges) placed.insert(edge.imprint);
    }
    // Every closed imprint is required, but an open one only if a segment was cut from it. Several
    // segments of one imprint repeat its index here, which only repeats the lookup.
    std::vector<std::uint64_t> required(closed_table.begin(), closed_table.end());
    for (const ImprintSegment& segment : segments) {
        if (segment.imprint < open_table.size()) required.push_back(open_table[segment.imprint]);
    }
    // Sorting makes the reported index the lowest one missing, whatever order the tables and
    // segments came in.
    std::sort(required.begin(), required.end());
    for (std::uint64_t index : required) {
        if (!placed.contains(index)) return std::unexpected(ImprintError::ImprintNotPlaced{face, index});
    }
    return {};
}

std::vector<Point2> imprint_pcurve_samples(std::span<const Imprint> chain) {
    std::vector<Point2> out;
    out.reserve(chain.size() * 16);
    for (const Imprint& imprint : chain) {
        // Stops at 15/16 because the end of a piece is the start of the next, and in a closed
        // chain the last end is the first start. Sampling 1.0 as well would double every joint.
        for (int i = 0; i < 16; ++i) out.push_back(imprint.pcurve.point_at_fraction(static_cast<double>(i) / 16.0));
    }
    return out;
}

// Shoelace sum, positive for a loop that runs counter-clockwise in u and v: (0,0), (2,0), (0,1)
// sums to 2 and gives 1, and the reverse order gives -1.
double signed_uv_area(std::span<const Point2> points) {
    const std::size_t n = points.size();
    if (n < 3) return 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const Point2& a = points[i];
        // The wrap to index 0 adds the closing side, so callers need not repeat the first point.
        const Point2& b = points[(i + 1) % n];
        sum += a.x * b.y - b.x * a.y;
    }
    return 0.5 * sum;
}

// The visitor has one overload per kind of error and no catch-all, so a new alternative in the
// variant needs an overload here and in diagnostic_text() before either compiles.
std::string ImprintError::to_string() const {
    struct Visitor {
        std::string operator()(const MissingFace& e) const { return "face " + e.face.describe() + " is missing"; }
        std::string operator()(const AmbiguousInnerLoop& e) const {
            return "an inner loop of face " + e.face.describe() + " lies in no single outer loop";
        }
        std::string operator()(const MissingPcurve& e) const {
            return "face " + e.face.describe() + " has no pcurve for " + e.dart.describe();
        }
        std::string operator()(const DartNotOnLoop& e) const {
            return e.dart.describe() + " is on no loop of face " + e.face.describe();
        }
        std::string operator()(const NoSingleCutTurn& e) const {
            return "the cuts at " + e.dart.describe() + " of face " + e.face.describe() + " make no single turn";
        }
        std::string operator()(const UnassignedCornerCut& e) const {
            return "a cut at the corner " + e.dart.describe() + " of face " + e.face.describe() +
                   " belongs to no sector";
        }
        std::string operator()(const MissingEdge& e) const { return e.dart.describe() + " has no edge"; }
        std::string operator()(const BoundarySplitFailed& e) const {
            return "splitting a boundary edge failed: " + e.error.to_string();
        }
        std::string operator()(const Sew& e) const {
            return "sewing face " + e.face.describe() + " failed: " + e.error.to_string();
        }
        std::string operator()(const ImprintNotPlaced& e) const {
            return "imprint " + std::to_string(e.imprint) + " found no place on face " + e.face.describe();
        }
        std::string operator()(const ChordSplitLimit& e) const {
            return "face " + e.face.describe() + " needs more chord splits than the limit";
        }
        std::string operator()(const FaceDomain& e) const {
            return "the domain of face " + e.face.describe() + " cannot be laid out: " + e.error.to_string();
        }
        // These three add no context of their own and pass on the inner error's text unchanged.
        std::string operator()(const Nurbs& e) const { return e.error.to_string(); }
        std::string operator()(const Intersection& e) const { return e.error.to_string(); }
        std::string operator()(const Edit& e) const { return e.error.to_string(); }
        std::string operator()(const MissingProfile& e) const {
            return "the loop of " + e.dart.describe() + " of face " + e.face.describe() + " has no profile";
        }
    };
    return std::visit(Visitor{}, value);
}

// Names the alternative and its fields, and nests the inner error's own diagnostic text where
// to_string() would nest its sentence; FaceDomain is the exception and nests to_string() here too.
std::string ImprintError::diagnostic_text() const {
    struct Visitor {
        std::string operator()(const MissingFace& e) const { return "MissingFace { face: " + e.face.describe() + " }"; }
        std::string operator()(const AmbiguousInnerLoop& e) const {
            return "AmbiguousInnerLoop { face: " + e.face.describe() + " }";
        }
        std::string operator()(const MissingPcurve& e) const {
            return "MissingPcurve { face: " + e.face.describe() + ", dart: " + e.dart.describe() + " }";
        }
        std::string operator()(const DartNotOnLoop& e) const {
            return "DartNotOnLoop { face: " + e.face.describe() + ", dart: " + e.dart.describe() + " }";
        }
        std::string operator()(const NoSingleCutTurn& e) const {
            return "NoSingleCutTurn { face: " + e.face.describe() + ", dart: " + e.dart.describe() + " }";
        }
        std::string operator()(const UnassignedCornerCut& e) const {
            return "UnassignedCornerCut { face: " + e.face.describe() + ", dart: " + e.dart.describe() + " }";
        }
        std::string operator()(const MissingEdge& e) const { return "MissingEdge { dart: " + e.dart.describe() + " }"; }
        std::string operator()(const BoundarySplitFailed& e) const {
            return "BoundarySplitFailed { error: " + e.error.diagnostic_text() + " }";
        }
        std::string operator()(const Sew& e) const {
            return "Sew { error: " + e.error.diagnostic_text() + ", face: " + e.face.describe() + " }";
        }
        std::string operator()(const ImprintNotPlaced& e) const {
            return "ImprintNotPlaced { face: " + e.face.describe() + ", imprint: " + std::to_string(e.imprint) + " }";
        }
        std::string operator()(const ChordSplitLimit& e) const {
            return "ChordSplitLimit { face: " + e.face.describe() + " }";
        }
        std::string operator()(const FaceDomain& e) const {
            return "FaceDomain { face: " + e.face.describe() + ", error: " + e.error.to_string() + " }";
        }
        std::string operator()(const Nurbs& e) const { return "Nurbs { error: " + e.error.diagnostic_text() + " }"; }
        std::string operator()(const Intersection& e) const {
            return "Intersection { error: " + e.error.diagnostic_text() + " }";
        }
        std::string operator()(const Edit& e) const { return "Edit { error: " + e.error.diagnostic_text() + " }"; }
        std::string operator()(const MissingProfile& e) const {
            return "MissingProfile { face: " + e.face.describe() + ", dart: " + e.dart.describe() + " }";
        }
    };
    return std::visit(Visitor{}, value);
}

}  // namespace tolm
