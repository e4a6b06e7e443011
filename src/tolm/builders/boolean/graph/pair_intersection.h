// The pair intersection of two boolean operands: their contacts gathered
// through a box broad phase, the intersection graph built from them,
// validated, noded into canonical spans and finished, and the face curves to
// imprint with the canonical pieces they became. It reads the model and
// changes nothing.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "tolm/builders/boolean/contacts/contacts.h"
#include "tolm/builders/boolean/errors.h"
#include "tolm/builders/boolean/graph/graph.h"
#include "tolm/builders/boolean/operand.h"
#include "tolm/builders/boolean/settings.h"

namespace tolm {

class Model;

// Where a fraction range of a validated span ended up after noding.
struct SpanPiece {
    IntersectionSpanId span = 0;  // the canonical span in the noded graph
    double start = 0.0;           // fractions along the validated span, start < end
    double end = 1.0;
    bool reversed = false;  // runs against its canonical span

    friend bool operator==(const SpanPiece&, const SpanPiece&) = default;
};

// One face curve of the validated graph to imprint on its face.
struct SpanImprint {
    Imprint imprint;
    std::vector<SpanPiece> pieces;
    std::uint64_t span = 0;  // in the validated graph
    std::uint8_t side = 0;
    bool reversed = false;
};

// The graph's lists, without the model it was built on.
struct PairGraph {
    std::vector<IntersectionEvent> events;
    std::vector<IntersectionSpan> spans;
    std::vector<CoincidentRegion> regions;
};

struct PairIntersection {
    BooleanSettings settings;  // the pair settings
    PairGraph graph;
    PairReport report;
    BooleanOperand first_entities;
    BooleanOperand second_entities;
    absl::flat_hash_map<FaceKey, std::vector<SpanImprint>> span_imprints;
    EntityKey first_operand;
    EntityKey second_operand;
};

struct KeptExtents;

// With `kept`, the face and edge boxes come from the extents a driver keeps
// from one pair to the next (kept_extents.h), and the results are those without.
// With `walked`, the loops of faces the driver walked in the model's current
// state (build_boolean_operand) are taken, and the map left empty.
std::expected<PairIntersection, BooleanError> intersect_operand_pair(const Model& model, const EntityKey& first_operand,
                                                                     const EntityKey& second_operand,
                                                                     BooleanOperand first, BooleanOperand second,
                                                                     const BooleanSettings& settings,
                                                                     PairWork* work = nullptr,
                                                                     KeptExtents* kept = nullptr,
                                                                     FaceLoops* walked = nullptr);

// The position of a recorded contact point on one entity: a vertex, the
// curve parameter on an edge, the surface parameters on a face
// (ContactCurveFailed when the surface cannot invert the point).
std::expected<ContactPosition, BooleanError> contact_position(const Model& model, std::uint8_t side,
                                                              const ContactEntity& entity, const Point& point);

// The validated graph cut at every event inside a span, pass after pass,
// until a pass makes no event (at most 8 passes), with each input span's
// pieces in fraction order.
struct NodedGraph {
    IntersectionGraph graph;
    std::vector<std::vector<SpanPiece>> piece_map;
    std::uint64_t passes = 0;
};
std::expected<NodedGraph, BooleanError> node_intersection_graph(const IntersectionGraph& validated);

// The range on an edge's curve of a contact curve lying along it: its start
// and end parameters, a circle's or ellipse's end following the curve through
// its middle, so the range may leave the usual turn and run backwards.
std::pair<double, double> edge_curve_range(const Curve& edge_curve, const TrimmedCurve& along);

// Each span imprint's pieces from the piece map of its validated span; a
// reversed imprint's fractions mirrored and their flags toggled.
void attach_span_pieces(absl::flat_hash_map<FaceKey, std::vector<SpanImprint>>& span_imprints,
                        const std::vector<std::vector<SpanPiece>>& piece_map);

// One position per realization of the span at fraction f.
std::vector<ContactPosition> span_positions_at(const IntersectionSpan& span, double f);

// The point's parameter on the span's curve; a circle's or ellipse's taken in
// the turn nearest the middle of the span's interval.
double span_parameter_of_point(const TrimmedCurve& curve, const Point& point);

}  // namespace tolm
