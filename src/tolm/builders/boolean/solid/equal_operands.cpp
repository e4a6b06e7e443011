#include "tolm/builders/boolean/solid/equal_operands.h"

#include <optional>

#include "tolm/builders/boolean/contacts/face_boxes.h"
#include "tolm/builders/boolean/solid/classifier.h"
#include "tolm/geometry/dim3/trimmed_curve.h"
#include "tolm/model/model.h"

namespace tolm {

namespace {

// Fractions of an edge tested against the other operand's edges: both ends
// and enough inner points that an arc cannot pass along a different arc of
// the same circle.
constexpr double kEdgeFractions[] = {0.0, 1.0 / 6, 2.0 / 6, 3.0 / 6, 4.0 / 6, 5.0 / 6, 1.0};

std::vector<TrimmedCurve> trimmed_edges(const Model& model, const BooleanOperand& operand) {
    std::vector<TrimmedCurve> out;
    out.reserve(operand.edges.size());
    for (EdgeKey key : operand.edges) {
        const EdgeAttr* attr = model.edges().get(key);
        if (attr == nullptr) continue;
        out.push_back(model.edge_trimmed_curve(key, attr->dart));
    }
    return out;
}

Point point_at_edge_fraction(const TrimmedCurve& edge, double f) {
    return edge.curve.point_at(edge.interval.start + f * (edge.interval.end - edge.interval.start));
}

// Every sampled point of each edge of `from` lies on some edge of `on`; the
// edge at the same place in the list is tried first, as operands built alike
// list their edges alike.
bool edges_run_along(std::span<const TrimmedCurve> from, std::span<const TrimmedCurve> on, double tolerance) {
    for (std::size_t k = 0; k < from.size(); ++k)
        for (double f : kEdgeFractions) {
            const Point p = point_at_edge_fraction(from[k], f);
            bool found = k < on.size() && on[k].contains_point(p, tolerance);
            for (std::size_t j = 0; !found && j < on.size(); ++j) found = j != k && on[j].contains_point(p, tolerance);
            if (!found) return false;
        }
    return true;
}

// An interior probe of every face of `from` lies on a face of the classifier's
// operand, on the same side. A face without a probe leaves the question open,
// and open is unequal.
bool faces_lie_on(const Model& model, const BooleanOperand& from, const OperandClassifier& on,
                  const BooleanTolerances& tolerances) {
    for (FaceKey face : from.faces) {
        auto probe = face_interior_probe(model, face, tolerances.parametric, tolerances.probe_clearance);
        if (!probe) return false;
        auto c = classify_probe(*probe, face, on);
        if (!c || *c != FaceClass::OnSame) return false;
    }
    return true;
}

std::optional<OperandClassifier> identity_classifier(const Model& model, const BooleanOperand& operand,
                                                     const BooleanTolerances& tolerances,
                                                     const BooleanSettings& settings) {
    auto classifier = build_operand_classifier(model, build_split_plan(operand, {}, {}), tolerances, settings);
    if (!classifier) return std::nullopt;
    return std::move(*classifier);
}

}  // namespace

bool operands_bound_one_volume(const Model& model, const BooleanOperand& a, const BooleanOperand& b,
                               const BooleanTolerances& tolerances, const BooleanSettings& settings) {
    if (a.faces.size() != b.faces.size() || a.faces.empty()) return false;
    const std::vector<TrimmedCurve> ea = trimmed_edges(model, a), eb = trimmed_edges(model, b);
    if (!edges_run_along(ea, eb, tolerances.linear) || !edges_run_along(eb, ea, tolerances.linear)) return false;
    const auto ka = identity_classifier(model, a, tolerances, settings);
    if (!ka) return false;
    const auto kb = identity_classifier(model, b, tolerances, settings);
    if (!kb) return false;
    return faces_lie_on(model, a, *kb, tolerances) && faces_lie_on(model, b, *ka, tolerances);
}

std::vector<std::size_t> equal_operand_representatives(const Model& model, std::span<const BooleanOperand> operands,
                                                       const BooleanTolerances& tolerances,
                                                       const BooleanSettings& settings) {
    std::vector<std::size_t> out(operands.size());
    std::vector<std::optional<std::optional<PaddedBox>>> boxes(operands.size());
    auto box_of = [&](std::size_t i) -> const std::optional<PaddedBox>& {
        if (!boxes[i]) boxes[i] = faces_union_box(model, operands[i].faces, tolerances.linear);
        return *boxes[i];
    };
    for (std::size_t j = 0; j < operands.size(); ++j) {
        out[j] = j;
        for (std::size_t i = 0; i < j; ++i) {
            if (out[i] != i || operands[i].faces.size() != operands[j].faces.size()) continue;
            const auto& bi = box_of(i);
            const auto& bj = box_of(j);
            if (bi && bj && !bi->meets(*bj)) continue;
            if (operands_bound_one_volume(model, operands[i], operands[j], tolerances, settings)) {
                out[j] = i;
                break;
            }
        }
    }
    return out;
}

}  // namespace tolm
