// The column boundaries shared by every section of a loft, the cutting of each
// section into its column pieces, the pieces of each column as compatible NURBS
// curves, and the few section values the drivers read for caps and seams.
#include <algorithm>
#include <cmath>

#include "tolm/base/fault.h"
#include "tolm/builders/loft/loft.h"
#include "tolm/geometry/dim3/curve.h"
#include "tolm/geometry/dim3/nurbs/compatible.h"

namespace tolm {
namespace {

// Past this a wall's squared sizes (its areas, the tolerances of its
// measures) no longer fit in a double: a wall skinned there could be built
// but not measured or checked.
constexpr double kLargestCarriedCoordinate = 1e152;

// Each weight is divided out first, so the limit applies to the actual coordinates and not to the
// weighted ones. The negated comparison also rejects NaN, which a plain greater-than test would
// let through.
bool carried_by_doubles(std::span<const NurbsCurve> curves) {
    for (const NurbsCurve& curve : curves) {
        for (const HomogeneousPoint& h : curve.control_points) {
            for (double c : {h.x / h.w, h.y / h.w, h.z / h.w}) {
                if (!(std::abs(c) <= kLargestCarriedCoordinate)) return false;
            }
        }
    }
    return true;
}

}  // namespace

// Gathers the corners of all sections, sorts them and replaces each cluster with its mean. For
// lengths 2 and 4, tau is the larger of 5e-10 and 2.5e-10; corners at 0.5 and 0.5 + 3e-10 then
// merge into one boundary at 0.5 + 1.5e-10.
std::vector<double> loft_column_boundaries(std::span<const ProfileCurve> sections) {
    // 1e-9 of model length on the shortest section's normalised scale. A
    // section of no length gives an infinite τ; a NaN one is passed over.
    double tau = 0.0;
    for (const ProfileCurve& section : sections) {
        const double t = 1e-9 / section.length;
        if (t > tau) tau = t;
    }
    // Seeding with 0 and 1 keeps the list from being empty, so front() below is valid, and lets
    // corners within tau of 0 join the start cluster.
    std::vector<double> candidates{0.0, 1.0};
    for (const ProfileCurve& section : sections) {
        const std::vector<double> corners = section.corner_parameters();
        candidates.insert(candidates.end(), corners.begin(), corners.end());
    }
    std::stable_sort(candidates.begin(), candidates.end());

    // Each cluster is measured from its first value, not chained.
    std::vector<double> boundaries;
    double first = candidates.front();
    double sum = 0.0;
    std::size_t count = 0;
    for (double c : candidates) {
        // With tau 1e-9, the values 0.5, 0.5 + 0.8e-9 and 0.5 + 1.6e-9 give two clusters: the
        // third value is near the second but too far from the first.
        if (count > 0 && !(c - first <= tau)) {
            boundaries.push_back(sum / static_cast<double>(count));
            first = c;
            sum = 0.0;
            count = 0;
        }
        sum += c;
        ++count;
    }
    boundaries.push_back(sum / static_cast<double>(count));
    // The means of the end clusters can lie slightly inside the range, so both are set exactly.
    // The order matters when an infinite tau has left one cluster: the second assignment
    // overwrites the first and the result is {1}.
    boundaries.front() = 0.0;
    boundaries.back() = 1.0;
    return boundaries;
}

LoftResult<std::vector<std::vector<TrimmedCurve>>> section_column_pieces(std::span<const ProfileCurve> sections,
                                                                         std::span<const double> boundaries) {
    std::vector<std::vector<TrimmedCurve>> result;
    result.reserve(sections.size());
    for (std::size_t i = 0; i < sections.size(); ++i) {
        auto pieces = sections[i].pieces(boundaries);
        if (!pieces) return std::unexpected(LoftError::SectionNotOneTraversal{std::move(pieces.error()), i});
        result.push_back(std::move(*pieces));
    }
    return result;
}

// Turns the [section][column] pieces into [column][section] curves. Degree and knots are matched
// within one column only, so two columns may differ in both.
LoftResult<std::vector<std::vector<NurbsCurve>>> column_section_curves(
    std::span<const std::vector<TrimmedCurve>> pieces, std::size_t section_count, std::size_t column_count) {
    std::vector<std::vector<NurbsCurve>> columns;
    columns.reserve(column_count);
    for (std::size_t j = 0; j < column_count; ++j) {
        std::vector<NurbsCurve> curves;
        curves.reserve(section_count);
        for (std::size_t i = 0; i < section_count; ++i) {
            // A missing piece means the caller's counts disagree with its lists, which is a broken
            // precondition and not a property of the geometry, so it goes to fault and not into a
            // LoftError.
            if (i >= pieces.size() || j >= pieces[i].size()) fault("every loft section has a piece in every column");
            const TrimmedCurve& piece = pieces[i][j];
            auto nurbs = piece.curve.to_nurbs_between(piece.interval.start, piece.interval.end);
            if (!nurbs) return std::unexpected(LoftError::ColumnSkinningFailed{std::move(nurbs.error()), j, section_count});
            curves.push_back(std::move(*nurbs));
        }
        // Works in place on the whole column, so it has to wait until the curves of all its
        // sections are collected.
        if (auto compatible = make_curves_compatible(curves); !compatible) {
            return std::unexpected(LoftError::ColumnSkinningFailed{std::move(compatible.error()), j, section_count});
        }
        // Tested after the curves are made compatible, so the control points checked are the ones
        // returned. Finite coordinates beyond the limit are reported with the same NonFiniteData
        // reason as infinite or NaN ones.
        if (!carried_by_doubles(curves)) {
            return std::unexpected(
                LoftError::ColumnSkinningFailed{NurbsError::NonFiniteData{"control points"}, j, section_count});
        }
        columns.push_back(std::move(curves));
    }
    return columns;
}

// Both points come from the piece's own curve, so the shared boundary of two neighbouring pieces
// is evaluated once from each side.
PieceEndPoints piece_end_points(std::span<const TrimmedCurve> pieces) {
    PieceEndPoints points;
    points.reserve(pieces.size());
    for (const TrimmedCurve& piece : pieces) {
        points.emplace_back(piece.curve.point_at(piece.interval.start), piece.curve.point_at(piece.interval.end));
    }
    return points;
}

std::pair<PieceEndPoints, PieceEndPoints> section_piece_end_points(std::span<const std::vector<TrimmedCurve>> pieces,
                                                                  std::size_t first, std::size_t last) {
    if (first >= pieces.size() || last >= pieces.size()) fault("a loft's end sections lie inside its section list");
    return {piece_end_points(pieces[first]), piece_end_points(pieces[last])};
}

// Counting start points alone takes each joint of a closed section once; on an open section the
// final end point is left out. The list must not be empty, since 0/0 would make the coordinates
// NaN.
Point piece_start_centroid(std::span<const TrimmedCurve> pieces) {
    double x = 0.0, y = 0.0, z = 0.0;
    for (const TrimmedCurve& piece : pieces) {
        const Point p = piece.curve.point_at(piece.interval.start);
        x += p.x;
        y += p.y;
        z += p.z;
    }
    const double n = static_cast<double>(pieces.size());
    return Point{x / n, y / n, z / n};
}

// A section that starts in the middle of a smooth part has no corner to put a vertex on, so it
// yields no point.
SeamPoints section_seam_points(std::span<const ProfileCurve> sections, std::size_t last) {
    if (sections.empty() || last >= sections.size()) fault("a loft has sections");
    const auto seam = [](const ProfileCurve& section) -> std::optional<Point> {
        if (section.parts.empty() || !section.parts.front().starts_at_corner) return std::nullopt;
        return section.point_at(0.0);
    };
    return {seam(sections.front()), seam(sections[last])};
}

// Without a given degree, 2 sections give 1, 3 give 2, and 4 or more give 3. Here count must be at
// least 1, because the unsigned count - 1 would wrap at 0. A given degree of 3 with 3 sections is
// refused; the error then carries column 0, although the degree belongs to no single column.
LoftResult<std::size_t> loft_v_degree(std::optional<std::uint64_t> v_degree, std::size_t count) {
    if (v_degree) {
        if (*v_degree >= count) {
            return std::unexpected(
                LoftError::ColumnSkinningFailed{NurbsError::SkinningDegreeTooHigh{*v_degree, count}, 0, count});
        }
        return static_cast<std::size_t>(*v_degree);
    }
    return std::min<std::size_t>(count - 1, 3);
}

}  // namespace tolm
