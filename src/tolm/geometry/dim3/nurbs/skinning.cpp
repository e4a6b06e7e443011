// NurbsSurface::skin: section k becomes the iso curve v = v_k, the control
// points of each column interpolated in v through one factored system.
#include "tolm/geometry/dim3/nurbs/skinning.h"

#include <cmath>

#include "tolm/base/fault.h"
#include "tolm/geometry/dim3/nurbs/interpolation.h"
#include "tolm/geometry/dim3/nurbs/surface.h"

namespace tolm {
namespace {

// Sections whose knots differ by no more than this share section 0's knots.
constexpr double kKnotTolerance = 1e-9;
// A column shorter than this does not move (an apex shared by every section).
constexpr double kMeasurableLength = 1e-9;

// Returns the first difference found, or nothing when the section fits the reference. The knot
// counts must be compared before the loop, which indexes both lists by the section's count.
std::optional<SkinningMismatch> mismatch(const NurbsCurve& section, const NurbsCurve& reference) {
    if (section.degree != reference.degree) return SkinningMismatch::Degree;
    if (section.control_points.size() != reference.control_points.size()) return SkinningMismatch::ControlPointCount;
    if (section.knots.size() != reference.knots.size()) return SkinningMismatch::KnotVector;
    for (std::size_t i = 0; i < section.knots.size(); ++i)
        if (!(std::fabs(section.knots[i] - reference.knots[i]) <= kKnotTolerance)) return SkinningMismatch::KnotVector;
    return std::nullopt;
}

}  // namespace

// Each moving column votes with its own fraction of travel, so a long column counts no more than a
// short one. With two columns that have covered 1 of 4 and 3 of 6 at section 1, v is (0.25 + 0.5)
// / 2 = 0.375.
NurbsResult<std::vector<double>> skinning_parameters(std::span<const NurbsCurve> sections) {
    const std::size_t count = sections.size();
    expect(count >= 2, "skinning places at least two sections");
    const std::size_t columns = sections.front().control_points.size();
    // Chord lengths of every column in one pass over the sections:
    // lengths[k·columns + j] is L_j(k).
    std::vector<double> lengths(count * columns, 0.0);
    // Row 0 stays zero and row k adds to row k − 1, so the sections must be walked in ascending
    // order.
    for (std::size_t k = 1; k < count; ++k) {
        expect(sections[k].control_points.size() == columns && sections[k - 1].control_points.size() == columns,
               "index < nu");
        for (std::size_t j = 0; j < columns; ++j) {
            // Projected first, so that the distance is between Cartesian points and a change of
            // weight alone adds no length.
            const Point a = sections[k - 1].control_points[j].projected();
            const Point b = sections[k].control_points[j].projected();
            lengths[k * columns + j] = lengths[(k - 1) * columns + j] + a.distance_to(b);
        }
    }
    // Columns that stay put are left out because their total length is the divisor below: an apex
    // would give 0 / 0.
    std::vector<std::size_t> measurable;
    for (std::size_t j = 0; j < columns; ++j)
        if (lengths[(count - 1) * columns + j] > kMeasurableLength) measurable.push_back(j);
    if (measurable.empty()) return std::unexpected(NurbsError::DegenerateInterpolationSamples{});

    std::vector<double> v(count, 0.0);
    for (std::size_t k = 1; k + 1 < count; ++k) {
        double sum = 0.0;
        for (std::size_t j : measurable) sum += lengths[k * columns + j] / lengths[(count - 1) * columns + j];
        v[k] = sum / static_cast<double>(measurable.size());
    }
    v[count - 1] = 1.0;
    // Lengths never shrink from one section to the next, so equal neighbours mean that no
    // measurable column moved between them. Equal parameters would later be refused by the
    // interpolation system as well.
    for (std::size_t k = 1; k < count; ++k)
        if (!(v[k - 1] < v[k])) return std::unexpected(NurbsError::InvalidInterpolationParameters{});
    return v;
}

NurbsResult<NurbsSurface> NurbsSurface::skin(std::span<const NurbsCurve> sections, std::size_t degree_v) {
    return skin_at(sections, degree_v, {});
}

// Checks the sections, settles one v per section, then solves the control net column by column.
// Caller parameters and computed ones meet the same conditions before the knots are averaged from
// them.
NurbsResult<NurbsSurface> NurbsSurface::skin_at(std::span<const NurbsCurve> sections, std::size_t degree_v,
                                                std::span<const double> parameters) {
    // The loft refuses a v-degree of 0 before it calls; refused here as well,
    // since averaged knots of degree 0 are not a knot vector.
    if (degree_v == 0) return std::unexpected(NurbsError::DegreeZero{});
    const std::size_t count = sections.size();
    if (count < 2) return std::unexpected(NurbsError::InsufficientSkinningSections{2, count});
    if (degree_v >= count) return std::unexpected(NurbsError::SkinningDegreeTooHigh{degree_v, count});
    const NurbsCurve& reference = sections.front();
    // Every section is measured against section 0, not against its predecessor, so small knot
    // differences cannot add up along the list. The error carries the index of the first section
    // that fails.
    for (std::size_t k = 1; k < count; ++k)
        if (const auto reason = mismatch(sections[k], reference))
            return std::unexpected(NurbsError::IncompatibleSkinningSection{k, *reason});

    // No parameters: the chord-length ones.
    NurbsResult<std::vector<double>> v = std::vector<double>(parameters.begin(), parameters.end());
    if (parameters.empty()) {
        v = skinning_parameters(sections);
        if (!v) return std::unexpected(v.error());
    } else {
        // The ends are compared exactly, with no tolerance. Averaged knots repeat the first and
        // last parameter, so this is what makes the v-domain [0, 1].
        if (v->size() != count || v->front() != 0.0 || v->back() != 1.0) {
            return std::unexpected(NurbsError::InvalidInterpolationParameters{});
        }
        for (std::size_t k = 1; k < count; ++k)
            if (!((*v)[k - 1] < (*v)[k])) return std::unexpected(NurbsError::InvalidInterpolationParameters{});
    }
    auto knots_v = KnotVector::averaged(*v, degree_v);
    if (!knots_v) return std::unexpected(knots_v.error());
    auto system = InterpolationSystem::new_(*v, degree_v, knots_v->values());
    if (!system) return std::unexpected(system.error());

    const std::size_t nu = reference.control_points.size();
    std::vector<HomogeneousPoint> points(nu * count);
    std::vector<HomogeneousPoint> column(count);
    // The matrix depends on the v-parameters and knots alone, so one factorisation serves all nu
    // columns. Column j collects control point j of each section, and its solution is written with
    // stride nu because u runs fastest in the net.
    for (std::size_t j = 0; j < nu; ++j) {
        for (std::size_t k = 0; k < count; ++k)
            column[k] = sections[k].control_points[checked_index(sections[k].control_points.size(), j)];
        auto solved = system->solve(column);
        if (!solved) return std::unexpected(solved.error());
        expect(solved->size() == count, "one control point per section");
        for (std::size_t k = 0; k < count; ++k) points[k * nu + j] = (*solved)[k];
    }
    auto net = ControlNet::try_new(std::move(points), nu, count);
    if (!net) return std::unexpected(net.error());
    // The surface takes section 0's knots in u; knots of other sections that differ within the
    // tolerance are replaced by these.
    return try_new(reference.degree, degree_v, std::move(*net), reference.knots, std::move(*knots_v));
}

}  // namespace tolm
