// Face integrals by Green's theorem: a face's (u, v) domain is bounded by a
// chain of spans, and each double integral over it is a line integral along
// the spans of the inner integral from base_u to u. Here: the spans and the
// domain record, where the outer integral is cut on each span, and the four
// line integrands (signed volume, domain area, surface moments, solid
// moments). Faces become domains in domain.h; the outer integrals are run in
// mass.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "tolm/base/variant_value.h"
#include "tolm/geometry/dim2/curve.h"
#include "tolm/geometry/dim2/point.h"
#include "tolm/measure/quadrature.h"
#include "tolm/measure/volume_forms.h"

namespace tolm {

class Surface;

struct BoundarySpan : VariantQueries<BoundarySpan> {
    struct Segment {
        Point2 start;
        Point2 end;
        friend bool operator==(const Segment&, const Segment&) = default;
    };
    // A face pcurve placed in the unwrapped domain by adding the shift.
    struct Pcurve {
        TrimmedCurve2 curve;
        Vector2 shift;
        friend bool operator==(const Pcurve&, const Pcurve&) = default;
    };

    using Variant = std::variant<Segment, Pcurve>;
    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    BoundarySpan(V v) : value(std::move(v)) {}

    friend bool operator==(const BoundarySpan&, const BoundarySpan&) = default;

    // The (u, v) at the fraction φ in [0, 1].
    Point2 point_at(double phi) const;
    // dv/dφ there.
    double v_rate(double phi) const;
};

struct MeasureDomain {
    std::vector<BoundarySpan> spans;
    // Borrowed from the face record for the duration of the measurement.
    const Surface* surface = nullptr;
    // Where every inner integral starts.
    double base_u = 0.0;

    // Drops the spans along which v is constant (a segment with equal v at its
    // ends, a line pcurve whose ends have equal v): they add nothing to any
    // integral of F dv. Pcurves of other kinds stay whatever their v.
    static MeasureDomain from_spans(std::vector<BoundarySpan> spans, const Surface& surface, double base_u);

    // The span of the global boundary parameter x in [0, n] and the fraction
    // along it: span min(⌊x⌋, n − 1), ⌊x⌋ of a negative x counting as 0.
    std::pair<std::size_t, double> span_at(double x) const;
};

// The inner integral's rule: the fixed 8-point rule, or the adaptive driver
// with the larger of `tolerance` and 50 machine epsilons.
struct InnerRule {
    bool adaptive = false;
    double tolerance = 0.0;
};

inline constexpr InnerRule kFixedInnerRule{false, 0.0};
inline constexpr InnerRule kAdaptiveInnerRule{true, 1.0000000000000001e-11};

// For each pair of consecutive entries (a, b) of a sorted list the four values
// a + k (b − a) × 0.25, k = 0 … 3.
class QuarterPoints {
public:
    explicit QuarterPoints(std::span<const double> sorted) : sorted_(sorted) {}
    std::optional<double> next();

private:
    std::span<const double> sorted_;
    std::size_t pair_ = 0;
    int quarter_ = 0;
};

// The ascending distinct fractions strictly inside (0, 1) at which the outer
// integral is cut on the span: the breaks of its own pcurve and the places
// where it crosses a v-break of the surface. Nothing when a list of breaks
// would be unbounded (quarter_turns_between).
std::optional<std::vector<double>> span_cut_fractions(const BoundarySpan& span, const Surface& surface);

// 0, then for each span k the values k + c of its cut fractions and k + 1:
// where every outer integral over the domain is cut. Nothing as above.
std::optional<std::vector<double>> face_cut_list(const MeasureDomain& domain);

// What the line integrands of one domain share: the domain, the inner rule,
// the frame, the inner integrals' buffers (reused from one abscissa to the
// next) and the count of surface evaluations made so far.
class LineIntegral {
public:
    LineIntegral(const MeasureDomain& domain, InnerRule rule, MeasureFrame frame = {})
        : domain_(&domain), rule_(rule), frame_(frame) {}

    const MeasureDomain& domain() const { return *domain_; }
    InnerRule rule() const { return rule_; }
    const MeasureFrame& frame() const { return frame_; }
    std::uint64_t surface_evaluations() const { return surface_evaluations_; }

private:
    template <std::size_t N, typename Density>
    friend std::optional<IntegrandValue<N>> line_integrand(LineIntegral& integral, double x, Density density,
                                                           std::vector<KronrodPanel<N>>& panels, double scale);
    friend std::optional<double> volume_line_integrand(LineIntegral&, double);
    friend std::optional<MomentVector> surface_moments_line_integrand(LineIntegral&, double);
    friend std::optional<MomentVector> solid_moments_line_integrand(LineIntegral&, double);
    friend std::optional<double> domain_area_line_integrand(LineIntegral&, double);

    const MeasureDomain* domain_;
    InnerRule rule_;
    MeasureFrame frame_;
    std::vector<double> inner_cuts_;
    std::vector<KronrodPanel<1>> scalar_panels_;
    std::vector<KronrodPanel<kMomentCount>> moment_panels_;
    std::uint64_t surface_evaluations_ = 0;
    // The volume density's closed-form inner integral, made on the first
    // volume abscissa of a fixed inner rule.
    bool volume_form_tried_ = false;
    std::optional<VolumeInnerForm> volume_form_;
};

// v′(x) × the inner integral of the density from base_u to u(x) at v(x); 0
// without any evaluation where v′ is 0. Nothing when the inner integral
// misses its tolerance or its cuts cannot be listed.
//
// (S.x − centre.x) N.x, N = S_u × S_v: summed over a closed shell whose N
// points out, the enclosed volume in model units.
std::optional<double> volume_line_integrand(LineIntegral& integral, double x);
// 1: the signed area of the (u, v) domain.
std::optional<double> domain_area_line_integrand(LineIntegral& integral, double x);
// |N| (1, q, q q): the area and its moments about the frame, in its units.
std::optional<MomentVector> surface_moments_line_integrand(LineIntegral& integral, double x);
// Fields whose divergence over the radius is (1, q, q q): over a closed
// shell, 1 / radius × the volume moments in the frame's units.
std::optional<MomentVector> solid_moments_line_integrand(LineIntegral& integral, double x);

}  // namespace tolm
