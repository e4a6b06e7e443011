// The face, shell and solid measures of mass.h.
#include "tolm/measure/mass.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "tolm/base/fault.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/measure/analytic_faces.h"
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

// The moment sums in model units from the integrals' sums, whose measure is
// in model units over r^dimension (the solid integrand's q_x n_x is a volume
// over r) and whose moments carry q = (P − centre) / r: the measure times
// r^dimension, the first moments times one r more, the second times two
// more, each multiplied step by step so that it under- or overflows only
// where its own value does.
IntegratedMoments model_moments(const MomentVector& s, double r, int dimension) {
    MomentVector m = s;
    for (int k = 0; k < dimension; ++k) {
        for (double& c : m) c *= r;
    }
    for (std::size_t c = 1; c < kMomentCount; ++c) m[c] *= r;
    for (std::size_t c = 4; c < kMomentCount; ++c) m[c] *= r;
    return {m[0], Vector{m[1], m[2], m[3]}, {{{m[4], m[7], m[8]}, {m[7], m[5], m[9]}, {m[8], m[9], m[6]}}}};
}

// The face's surface moved so that the frame's centre is its origin, and the
// frame about that origin. Evaluated there, a face far from the model's
// origin keeps the digits its own size needs: (P − centre) of a point computed
// at its place would carry the rounding of its distance from the origin.
struct LocalSurface {
    Surface surface;
    MeasureFrame frame;

    LocalSurface(const FaceMeasureDomain& face, const MeasureFrame& model_frame)
        : surface(face.domain.surface->transformed(Rigid::translation_by(Point{} - model_frame.centre))),
          frame{Point{}, model_frame.radius} {}
    LocalSurface(const LocalSurface&) = delete;
    LocalSurface& operator=(const LocalSurface&) = delete;
};

// The face's domain on its moved surface, for the line integrands.
struct LocalFace : LocalSurface {
    MeasureDomain domain;

    LocalFace(const FaceMeasureDomain& face, const MeasureFrame& model_frame)
        : LocalSurface(face, model_frame), domain(face.domain) {
        domain.surface = &surface;
    }
};

// Whether factor·r^dimension, the most a measure inside a ball of the radius
// can be (a flat disc's area, a ball's volume), lies below the smallest normal
// double: then whatever the faces hold is too small to be carried, and their
// integrands, whose area elements scale as r², would underflow before the
// integrals could tell.
bool below_normal_range(double r, int dimension, double factor) {
    double most = factor;
    for (int k = 0; k < dimension; ++k) most *= r;
    return most < std::numeric_limits<double>::min();
}

template <typename LineIntegrand>
FaceMoments face_moments(const FaceMeasureDomain& face, const MeasureFrame& frame, MomentDensity density,
                         LineIntegrand line_integrand, FaceRule rule) {
    FaceMoments result;
    if (rule == FaceRule::Fastest && fixed_rules_cover(*face.domain.surface)) {
        const LocalSurface local(face, frame);
        if (const auto fixed =
                fixed_rule_face_moments(face.domain.spans, face.domain.base_u, local.surface, local.frame, density)) {
            result.moments = fixed->moments;
            result.surface_evaluations = fixed->surface_evaluations;
            result.fixed_rule = true;
            return result;
        }
    }
    const auto cuts = face_cut_list(face.domain);
    if (!cuts) return result;
    const LocalFace local(face, frame);
    LineIntegral integral(local.domain, kAdaptiveInnerRule, local.frame);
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
    // hypot keeps the diagonal of a box below 1e-154 or above 1e154 from
    // under- or overflowing on its way through the squares.
    const Vector diagonal = hi - lo;
    const double radius = 0.5 * std::hypot(diagonal.x, diagonal.y, diagonal.z);
    if (!(std::isfinite(radius) && radius > 0.0)) return std::unexpected(MeasureError::DegenerateMeasure{});
    return MeasureFrame{centre, radius};
}

FaceMoments surface_face_moments(const FaceMeasureDomain& face, const MeasureFrame& frame, FaceRule rule) {
    return face_moments(face, frame, MomentDensity::Surface, surface_moments_line_integrand, rule);
}

FaceMoments solid_face_moments(const FaceMeasureDomain& face, const MeasureFrame& frame, FaceRule rule) {
    return face_moments(face, frame, MomentDensity::Solid, solid_moments_line_integrand, rule);
}

MeasureResult<double> signed_volume_of_faces(std::span<const Face> faces) {
    const auto domains = domains_of(faces);
    if (!domains) return std::unexpected(domains.error());
    const auto frame = boundary_bounding_sphere(*domains);
    if (!frame) return std::unexpected(frame.error());
    // Too small a shell has a volume of 0 or a few bits: no sign to read.
    if (below_normal_range(frame->radius, 3, 4.0 * std::numbers::pi / 3.0)) {
        return std::unexpected(MeasureError::OutOfRange{});
    }
    double total = 0.0;
    for (const FaceMeasureDomain& face : *domains) {
        const MeasureError missed = MeasureError::FaceToleranceMissed{face.face};
        const auto cuts = face_cut_list(face.domain);
        if (!cuts) return std::unexpected(missed);
        const LocalFace local(face, *frame);
        LineIntegral integral(local.domain, kFixedInnerRule, local.frame);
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
    if (below_normal_range(frame->radius, 2, std::numbers::pi)) return std::unexpected(MeasureError::OutOfRange{});
    MomentVector sums{};
    for (const FaceMeasureDomain& face : *domains) {
        auto moments = surface_face_moments(face, *frame).moments;
        if (!moments) return std::unexpected(MeasureError::FaceToleranceMissed{face.face});
        // Every face counts with positive area, whichever way its boundary runs.
        if ((*moments)[0] < 0.0) {
            for (double& c : *moments) c = -c;
        }
        for (std::size_t c = 0; c < kMomentCount; ++c) sums[c] += (*moments)[c];
    }
    if (auto range = check_measure_range(sums[0], frame->radius, 0); !range) return std::unexpected(range.error());
    return mass_properties_from_moments(model_moments(sums, frame->radius, 0), frame->centre);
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
    if (below_normal_range(r, 3, 4.0 * std::numbers::pi / 3.0)) return std::unexpected(MeasureError::OutOfRange{});

    MomentVector solid_sums{};
    for (std::size_t k = 0; k < shells.size(); ++k) {
        MomentVector shell_sums{};
        for (std::size_t f = shell_start[k]; f < shell_start[k + 1]; ++f) {
            const FaceMeasureDomain& face = all[f];
            const auto moments = solid_face_moments(face, *frame).moments;
            if (!moments) return std::unexpected(MeasureError::FaceToleranceMissed{face.face});
            for (std::size_t c = 0; c < kMomentCount; ++c) shell_sums[c] += (*moments)[c];
        }
        const double volume = shell_sums[0];
        if (!std::isfinite(volume)) return std::unexpected(MeasureError::NonFiniteResult{});
        const bool outer = k == 0;
        if (outer ? !(volume > 0.0) : !(volume < 0.0)) {
            return std::unexpected(MeasureError::WrongShellOrientation{k});
        }
        for (std::size_t c = 0; c < kMomentCount; ++c) solid_sums[c] += shell_sums[c];
    }
    if (auto range = check_measure_range(solid_sums[0], r, 1); !range) return std::unexpected(range.error());
    return mass_properties_from_moments(model_moments(solid_sums, r, 1), frame->centre);
}

}  // namespace tolm
