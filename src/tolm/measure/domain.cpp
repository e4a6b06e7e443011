// face_measure_domain and push_loop_spans of domain.h.
#include "tolm/measure/domain.h"

#include <cmath>

#include "tolm/base/fault.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/model/model.h"
#include "tolm/model/views/face.h"

namespace tolm {
namespace {

// NaN counts as a difference, so a NaN point is always joined by a segment.
bool differs(Point2 a, Point2 b) { return a.x != b.x || std::isnan(a.x) || a.y != b.y; }

// Whether the holes' (u, v) area is below 0: they run clockwise and the
// rectangle around them must run the other way. A failed evaluation counts as
// not below.
bool holes_run_clockwise(const MeasureDomain& holes) {
    const auto cuts = face_cut_list(holes);
    if (!cuts) return false;
    // The density here is 1, so the inner integral is u − base_u and the outer one sums it times
    // dv. Only the sign of the result is used, so the fixed rule is run with no tolerance to meet.
    LineIntegral integral(holes, kFixedInnerRule);
    const auto area = gauss_legendre_8_over<1>(
        [&](double x) -> std::optional<IntegrandValue<1>> {
            const auto value = domain_area_line_integrand(integral, x);
            if (!value) return std::nullopt;
            return IntegrandValue<1>{*value};
        },
        *cuts);
    // An area of exactly 0 or NaN fails the comparison too, and the caller then runs the rectangle
    // clockwise.
    return area && (*area)[0] < 0.0;
}

// Either order closes the chain. from_spans later drops the two sides of constant v, and with
// base_u at u_min the side at u_min has an empty inner integral, so the side at u_max carries the
// area: for u in [0, 2] and v in [0, 3] it gives 2 × 3 = 6 counter-clockwise and −6 clockwise.
void push_rectangle(std::vector<BoundarySpan>& spans, const SurfaceDomain& d, bool counter_clockwise) {
    const Point2 a{d.u_min, d.v_min}, b{d.u_max, d.v_min}, c{d.u_max, d.v_max}, e{d.u_min, d.v_max};
    if (counter_clockwise) {
        spans.push_back(BoundarySpan::Segment{a, b});
        spans.push_back(BoundarySpan::Segment{b, c});
        spans.push_back(BoundarySpan::Segment{c, e});
        spans.push_back(BoundarySpan::Segment{e, a});
    } else {
        spans.push_back(BoundarySpan::Segment{b, a});
        spans.push_back(BoundarySpan::Segment{c, b});
        spans.push_back(BoundarySpan::Segment{e, c});
        spans.push_back(BoundarySpan::Segment{a, e});
    }
}

}  // namespace

void push_loop_spans(std::vector<BoundarySpan>& spans, const DomainLoop& loop) {
    if (loop.empty()) return;
    // Starting from the end of the last piece makes the first join close the loop.
    Point2 b = loop.back().end();
    for (const DomainPiece& piece : loop) {
        const auto join = [&](Point2 e) {
            if (differs(e, b)) spans.push_back(BoundarySpan::Segment{b, e});
            b = e;
        };
        // Lead-in points come before the piece's own start, so a gap is crossed through them in
        // order; a point equal to the current end adds no segment.
        for (Point2 e : piece.lead_in) join(e);
        join(piece.start());
        spans.push_back(BoundarySpan::Pcurve{piece.pcurve, piece.shift});
        b = piece.end();
    }
}

MeasureResult<FaceMeasureDomain> face_measure_domain(const Face& face) {
    const FaceAttr* record = face.model->faces().get(face.key);
    if (!record) fault("face key should be in map");
    const Surface& surface = record->surface;

    auto unwrapped = UnwrappedFaceDomain::of_face(face);
    if (!unwrapped) return std::unexpected(MeasureError::UnreadableBoundary{face.key, unwrapped.error()});
    expect(!unwrapped->loops.empty(), "an unwrapped domain always has an enclosing loop, if an empty one");

    std::vector<BoundarySpan> spans;
    // The first loop is the enclosing one. When it has pieces, the holes follow it in the same
    // list and their opposite sense subtracts them.
    if (!unwrapped->loops.front().empty()) {
        for (const DomainLoop& loop : unwrapped->loops) push_loop_spans(spans, loop);
        return FaceMeasureDomain{face.key, MeasureDomain::from_spans(std::move(spans), surface, unwrapped->min.x)};
    }

    // Bounded by no loop of its own: the surface's whole domain, around the holes.
    const SurfaceDomain box = surface.domain();
    // The rectangle's corners are these four values, so an infinite one has to be refused before
    // any span is built from it.
    for (double value : {box.u_min, box.u_max, box.v_min, box.v_max}) {
        if (!std::isfinite(value)) return std::unexpected(MeasureError::UnboundedFaceDomain{face.key});
    }
    for (std::size_t i = 1; i < unwrapped->loops.size(); ++i) push_loop_spans(spans, unwrapped->loops[i]);
    // Without holes there is no sense to oppose, and the face's own orientation decides.
    bool counter_clockwise = !face.reversed;
    if (!spans.empty()) {
        MeasureDomain holes = MeasureDomain::from_spans(std::move(spans), surface, box.u_min);
        // Holes of area −1 in a rectangle of area 6 need it counter-clockwise, for a total of 5;
        // run the other way, the two would add up to −7.
        counter_clockwise = holes_run_clockwise(holes);
        // The spans were moved into the temporary domain, so they are taken back before the
        // rectangle joins them.
        spans = std::move(holes.spans);
    }
    push_rectangle(spans, box, counter_clockwise);
    return FaceMeasureDomain{face.key, MeasureDomain::from_spans(std::move(spans), surface, box.u_min)};
}

}  // namespace tolm
