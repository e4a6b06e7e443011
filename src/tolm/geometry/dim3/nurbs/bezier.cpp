// BezierCurve: the NURBS form of a piece, its evaluation through that form and
// its splitting by knot insertion. The pieces themselves are cut in curve.cpp.
#include "tolm/geometry/dim3/nurbs/bezier.h"

#include <algorithm>
#include <cmath>

#include "tolm/base/fault.h"

namespace tolm {
namespace {

// Parameters this close to a piece's end count as on it.
constexpr double kParameterTolerance = 1e-9;

NurbsCurve nurbs_form_of(const BezierCurve& piece) {
    auto curve = piece.to_nurbs();
    if (!curve) fault("valid Bezier data must build a NURBS curve: " + curve.error().diagnostic_text());
    return std::move(*curve);
}

}  // namespace

NurbsResult<NurbsCurve> BezierCurve::to_nurbs() const {
    std::vector<double> knots(degree + 1, start);
    knots.insert(knots.end(), degree + 1, end);
    auto vector = KnotVector::try_new(std::move(knots));
    if (!vector) return std::unexpected(vector.error());
    return NurbsCurve::try_new(degree, control_points, std::move(*vector));
}

Point BezierCurve::point_at(double t) const { return nurbs_form_of(*this).point_at(t); }

Vector BezierCurve::derivative(double t, std::size_t order) const {
    return nurbs_form_of(*this).derivative(t, order);
}

NurbsResult<std::pair<BezierCurve, BezierCurve>> BezierCurve::split_at(double t) const {
    if (std::isnan(t)) return std::unexpected(NurbsError::ParameterOutOfRange{t, start, end});
    if (t < std::min(start, end) - kParameterTolerance || t > std::max(start, end) + kParameterTolerance)
        return std::unexpected(NurbsError::ParameterOutOfRange{t, start, end});
    if (t <= start + kParameterTolerance || t >= end - kParameterTolerance)
        return std::unexpected(NurbsError::DegenerateInterval{start, t});
    // The checks of the NURBS form, without building it.
    std::vector<double> knots(degree + 1, start);
    knots.insert(knots.end(), degree + 1, end);
    if (auto vector = KnotVector::try_new(knots); !vector) return std::unexpected(vector.error());
    if (auto valid = NurbsCurve::validate(degree, control_points, knots); !valid)
        return std::unexpected(valid.error());
    // Inserting t degree times into the form, done as de Casteljau's triangle.
    const double alpha = (t - start) / (end - start);
    std::pair<BezierCurve, BezierCurve> halves{BezierCurve{control_points, degree, start, t},
                                               BezierCurve{control_points, degree, t, end}};
    curve_algorithms::bezier_halves<HomogeneousPoint>(control_points, alpha, halves.first.control_points,
                                                      halves.second.control_points);
    return halves;
}

}  // namespace tolm
