// The face, shell and solid measures of mass.h.
#include "tolm/measure/mass.h"

#include <cmath>
#include <limits>

#include "tolm/base/fault.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/model/model.h"
#include "tolm/model/sheet.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/solid.h"

namespace tolm {
namespace {

MeasureResult<std::vector<FaceMeasureDomain>> domains_of(std::span<const Face> faces) {
    std::vector<FaceMeasureDomain> domains;
    domains.reserve(faces.size());
    for (const Face& face : faces) {
        auto domain = face_measure_domain(face);
        if (!domain) return std::unexpected(domain.error());
        domains.push_back(*std::move(domain));
    }
    return domains;
}

// Scales a face's moments from frame units: the measure by `unit`, the first
// moments by unit·r, the second by unit·r², and adds them to the sums.
void add_scaled(MomentVector& sums, const MomentVector& m, double unit, double r) {
    const double first = unit * r;
    const double second = unit * r * r;
    sums[0] += m[0] * unit;
    for (std::size_t c = 1; c <= 3; ++c) sums[c] += m[c] * first;
    for (std::size_t c = 4; c < kMomentCount; ++c) sums[c] += m[c] * second;
}

IntegratedMoments moments_of_sums(const MomentVector& s) {
    return {s[0], Vector{s[1], s[2], s[3]}, {{{s[4], s[7], s[8]}, {s[7], s[5], s[9]}, {s[8], s[9], s[6]}}}};
}

template <typename LineIntegrand>
FaceMoments face_moments(const FaceMeasureDomain& face, const MeasureFrame& frame, LineIntegrand line_integrand) {
    FaceMoments result;
    const auto cuts = face_cut_list(face.domain);
    if (!cuts) return result;
    LineIntegral integral(face.domain, kAdaptiveInnerRule, frame);
    std::vector<KronrodPanel<kMomentCount>> panels;
    result.moments = adaptive_integrate<kMomentCount>(
        [&](double x) { return line_integrand(integral, x); }, *cuts, kOuterTolerance, panels);
    result.surface_evaluations = integral.surface_evaluations();
    return result;
}

}  // namespace

std::vector<Face> measured_shell_faces(const Model& model, Dart shell_dart) {
    if (!model.dart_index().sheet(shell_dart)) fault("a measured shell must have a registered sheet");
    std::vector<Face> faces = Sheet::faces(model, shell_dart);
    for (Face& face : faces) {
        if (face.loops().empty()) continue;
        if (!model.faces().contains(face.key)) fault("face should be in the model");
        face = Face{&model, face.key, false};
    }
    return faces;
}

MeasureResult<MeasureFrame> boundary_bounding_sphere(std::span<const FaceMeasureDomain> domains) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    Point lo{kInf, kInf, kInf};
    Point hi{-kInf, -kInf, -kInf};
    bool sampled = false;
    bool saw_nan = false;
    for (const FaceMeasureDomain& face : domains) {
        const Surface& surface = *face.domain.surface;
        for (const BoundarySpan& span : face.domain.spans) {
            for (double f : {0.0, 0.25, 0.5, 0.75}) {
                const Point2 uv = span.point_at(f);
                const Point p = surface.point_at(uv.x, uv.y);
                sampled = true;
                // A NaN sample leaves the frame without a size.
                if (std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z)) saw_nan = true;
                lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
                hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
            }
        }
    }
    if (!sampled || saw_nan) return std::unexpected(MeasureError::DegenerateMeasure{});
    const Point centre{(lo.x + hi.x) / 2.0, (lo.y + hi.y) / 2.0, (lo.z + hi.z) / 2.0};
    const double radius = 0.5 * (hi - lo).length();
    if (!(std::isfinite(radius) && radius > 0.0)) return std::unexpected(MeasureError::DegenerateMeasure{});
    return MeasureFrame{centre, radius};
}

FaceMoments surface_face_moments(const FaceMeasureDomain& face, const MeasureFrame& frame) {
    return face_moments(face, frame, surface_moments_line_integrand);
}

FaceMoments solid_face_moments(const FaceMeasureDomain& face, const MeasureFrame& frame) {
    return face_moments(face, frame, solid_moments_line_integrand);
}

MeasureResult<double> signed_volume_of_faces(std::span<const Face> faces) {
    const auto domains = domains_of(faces);
    if (!domains) return std::unexpected(domains.error());
    const auto frame = boundary_bounding_sphere(*domains);
    if (!frame) return std::unexpected(frame.error());
    double total = 0.0;
    for (const FaceMeasureDomain& face : *domains) {
        const MeasureError missed = MeasureError::FaceToleranceMissed{face.face};
        const auto cuts = face_cut_list(face.domain);
        if (!cuts) return std::unexpected(missed);
        LineIntegral integral(face.domain, kFixedInnerRule, *frame);
        const auto value = gauss_legendre_8_over<1>(
            [&](double x) -> std::optional<IntegrandValue<1>> {
                const auto v = volume_line_integrand(integral, x);
                if (!v) return std::nullopt;
                return IntegrandValue<1>{*v};
            },
            *cuts);
        if (!value) return std::unexpected(missed);
        total += (*value)[0];
    }
    if (!std::isfinite(total)) return std::unexpected(MeasureError::NonFiniteResult{});
    return total;
}

MeasureResult<MeasuredProperties> surface_properties(std::span<const Face> faces) {
    const auto domains = domains_of(faces);
    if (!domains) return std::unexpected(domains.error());
    const auto frame = boundary_bounding_sphere(*domains);
    if (!frame) return std::unexpected(frame.error());
    MomentVector sums{};
    for (const FaceMeasureDomain& face : *domains) {
        auto moments = surface_face_moments(face, *frame).moments;
        if (!moments) return std::unexpected(MeasureError::FaceToleranceMissed{face.face});
        // Every face counts with positive area, whichever way its boundary runs.
        if ((*moments)[0] < 0.0) {
            for (double& c : *moments) c = -c;
        }
        add_scaled(sums, *moments, 1.0, frame->radius);
    }
    return mass_properties_from_moments(moments_of_sums(sums), frame->centre);
}

MeasureResult<MeasuredProperties> solid_mass_properties(const Solid& solid) {
    const Model& model = *solid.model;
    const std::vector<Shell> shells = solid.shells();
    std::vector<std::vector<Face>> shell_faces;
    shell_faces.reserve(shells.size());
    for (const Shell& shell : shells) shell_faces.push_back(measured_shell_faces(model, shell.dart));
    // Every shell's domains in one list, so that the frame spans them all;
    // shell k holds the entries from shell_start[k] to shell_start[k + 1].
    std::vector<FaceMeasureDomain> all;
    std::vector<std::size_t> shell_start{0};
    for (const auto& faces : shell_faces) {
        auto domains = domains_of(faces);
        if (!domains) return std::unexpected(domains.error());
        for (FaceMeasureDomain& d : *domains) all.push_back(std::move(d));
        shell_start.push_back(all.size());
    }
    const auto frame = boundary_bounding_sphere(all);
    if (!frame) return std::unexpected(frame.error());
    const double r = frame->radius;

    MomentVector solid_sums{};
    for (std::size_t k = 0; k < shells.size(); ++k) {
        MomentVector shell_sums{};
        for (std::size_t f = shell_start[k]; f < shell_start[k + 1]; ++f) {
            const FaceMeasureDomain& face = all[f];
            const auto moments = solid_face_moments(face, *frame).moments;
            if (!moments) return std::unexpected(MeasureError::FaceToleranceMissed{face.face});
            add_scaled(shell_sums, *moments, r, r);
        }
        const double volume = shell_sums[0];
        if (!std::isfinite(volume)) return std::unexpected(MeasureError::NonFiniteResult{});
        const bool outer = k == 0;
        if (outer ? !(volume > 0.0) : !(volume < 0.0)) {
            return std::unexpected(MeasureError::WrongShellOrientation{k});
        }
        for (std::size_t c = 0; c < kMomentCount; ++c) solid_sums[c] += shell_sums[c];
    }
    return mass_properties_from_moments(moments_of_sums(solid_sums), frame->centre);
}

}  // namespace tolm
