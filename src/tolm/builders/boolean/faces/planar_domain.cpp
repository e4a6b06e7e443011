#include "tolm/builders/boolean/faces/planar_domain.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <cmath>
#include <limits>

#include <absl/container/flat_hash_set.h>

#include "tolm/base/fault.h"
#include "tolm/builders/boolean/slits.h"
#include "tolm/builders/imprint/support.h"
#include "tolm/healing/healing.h"
#include "tolm/model/boundary.h"
#include "tolm/model/model.h"
#include "tolm/model/record_holders.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"

namespace tolm {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The polylines' box, grown by what lies between them and the exact pcurves
// (the flattening tolerance) and by the boundary test's own tolerance, with a
// little room for rounding. The domain's own bounds sample each piece at five
// points and may cut an arc short, so they are not used.
std::pair<Point2, Point2> region_box(const DomainPolygon& polygon) {
    if (polygon.surface_box || polygon.polylines.empty()) return {{-kInf, -kInf}, {kInf, kInf}};
    Point2 lo{kInf, kInf}, hi{-kInf, -kInf};
    for (const Point2& p : polygon.polylines.front()) {
        if (!(std::isfinite(p.x) && std::isfinite(p.y))) return {{-kInf, -kInf}, {kInf, kInf}};
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    }
    if (!(lo.x <= hi.x)) return {{-kInf, -kInf}, {kInf, kInf}};
    const double size = std::max({std::fabs(lo.x), std::fabs(lo.y), std::fabs(hi.x), std::fabs(hi.y), hi.x - lo.x,
                                  hi.y - lo.y});
    const double pad = 2.0 * (polygon.tolerance + polygon.requested_tolerance) + 1e-12 * size;
    return {{lo.x - pad, lo.y - pad}, {hi.x + pad, hi.y + pad}};
}

// Per loop, a box no point outside of which lies on one of the loop's pieces
// (within the polygon's requested tolerance, as classify_uv_point tests them)
// or inside its polyline. A line or circle piece holds a point only within
// the tolerance of the untrimmed curve and within as much again along it
// beyond its ends (the speed of either is constant); of a closed polyline
// a point outside its box is inside for no crossing count. Any other piece
// leaves its loop without a box.
std::vector<std::optional<std::pair<Point2, Point2>>> loop_boxes(const DomainPolygon& polygon) {
    std::vector<std::optional<std::pair<Point2, Point2>>> out;
    const auto& loops = polygon.domain.loops;
    out.reserve(loops.size());
    for (std::size_t k = 0; k < loops.size(); ++k) {
        Point2 lo{kInf, kInf}, hi{-kInf, -kInf};
        const auto widen = [&](double x, double y) {
            lo = {std::min(lo.x, x), std::min(lo.y, y)};
            hi = {std::max(hi.x, x), std::max(hi.y, y)};
        };
        bool boxed = !loops[k].empty();
        for (const DomainPiece& piece : loops[k]) {
            const Curve2& curve = piece.pcurve.curve;
            const Line2* line = curve.get_if<Line2>();
            if (!(curve.is<Circle2>() || (line != nullptr && std::fabs(line->scale) > 1e-9))) boxed = false;
            const auto box = boxed ? pcurve_uv_box(piece.pcurve) : std::nullopt;
            if (!box) {
                boxed = false;
                break;
            }
            widen((*box)[0] + piece.shift.x, (*box)[2] + piece.shift.y);
            widen((*box)[1] + piece.shift.x, (*box)[3] + piece.shift.y);
        }
        if (boxed && k < polygon.polylines.size())
            for (const Point2& p : polygon.polylines[k]) widen(p.x, p.y);
        const double size = std::max({std::fabs(lo.x), std::fabs(lo.y), std::fabs(hi.x), std::fabs(hi.y)});
        const double pad = 2.0 * polygon.requested_tolerance + 1e-9 * (1.0 + size);
        if (!boxed || !std::isfinite(pad) || !(lo.x <= hi.x && lo.y <= hi.y)) {
            out.emplace_back(std::nullopt);
            continue;
        }
        out.emplace_back(std::pair{Point2{lo.x - pad, lo.y - pad}, Point2{hi.x + pad, hi.y + pad}});
    }
    return out;
}

// A loop of fewer pieces is tested piece by piece.
constexpr std::size_t kBandedPieces = 16;
// A domain of fewer boxed regions, or a region of fewer boxed loops, is
// tested region by region and loop by loop: a grid pays only for many.
constexpr std::size_t kGriddedBoxes = 16;

// (u_min, u_max, v_min, v_max) of a NURBS pcurve's control points, which a
// curve of positive weights stays in, so that a point holds on it only within
// the tolerance of the box and a little more for rounding (the curve's own
// test turns such points away before it searches); nothing for another
// weight or a point not finite.
std::optional<FaceUvBounds> control_point_box(const NurbsCurve2& nurbs) {
    if (nurbs.control_points.empty()) return std::nullopt;
    FaceUvBounds box{kInf, -kInf, kInf, -kInf};
    for (const HomogeneousPoint2& c : nurbs.control_points) {
        if (!(c.w > 0.0)) return std::nullopt;
        const Point2 q = c.projected();
        if (!(std::isfinite(q.x) && std::isfinite(q.y))) return std::nullopt;
        box = {std::min(box[0], q.x), std::max(box[1], q.x), std::min(box[2], q.y), std::max(box[3], q.y)};
    }
    return box;
}

std::optional<PlanarRegion::PieceBands> banded(std::vector<std::pair<Point2, Point2>> boxes,
                                               const std::vector<bool>& boxed);

// The bands of one loop's pieces (see PlanarRegion::PieceBands): each line
// or circle piece boxed as loop_boxes boxes its loop, padded as much as the
// loop's box is, and listed under every band of the axis its box crosses;
// the axis is the one that lists fewer. Nothing for a short loop, or one
// whose boxes leave no finite spread on either axis.
std::optional<PlanarRegion::PieceBands> piece_bands(const DomainPolygon& polygon, std::size_t k) {
    const auto& pieces = polygon.domain.loops[k];
    if (pieces.size() < kBandedPieces) return std::nullopt;
    PlanarRegion::PieceBands bands;
    bands.boxes.assign(pieces.size(), {{kInf, kInf}, {-kInf, -kInf}});
    std::vector<bool> boxed(pieces.size(), false);
    double size = 0.0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const DomainPiece& piece = pieces[i];
        const Curve2& curve = piece.pcurve.curve;
        const Line2* line = curve.get_if<Line2>();
        std::optional<FaceUvBounds> box;
        if (curve.is<Circle2>() || (line != nullptr && std::fabs(line->scale) > 1e-9)) {
            box = pcurve_uv_box(piece.pcurve);
        } else if (const auto* nurbs = curve.get_if<NurbsCurve2>()) {
            box = control_point_box(*nurbs);
        }
        if (!box) continue;
        const Point2 lo{(*box)[0] + piece.shift.x, (*box)[2] + piece.shift.y};
        const Point2 hi{(*box)[1] + piece.shift.x, (*box)[3] + piece.shift.y};
        if (!(std::isfinite(lo.x) && std::isfinite(lo.y) && std::isfinite(hi.x) && std::isfinite(hi.y)) ||
            !(lo.x <= hi.x && lo.y <= hi.y))
            continue;
        bands.boxes[i] = {lo, hi};
        boxed[i] = true;
        size = std::max({size, std::fabs(lo.x), std::fabs(lo.y), std::fabs(hi.x), std::fabs(hi.y)});
    }
    if (k < polygon.polylines.size())
        for (const Point2& p : polygon.polylines[k])
            if (std::isfinite(p.x) && std::isfinite(p.y)) size = std::max({size, std::fabs(p.x), std::fabs(p.y)});
    // Twice what either test allows beyond a box (the tolerance and, for a
    // control box, 1e-9 of its size), with room for the shift's rounding.
    const double pad = 2.0 * polygon.requested_tolerance + 4e-9 * (1.0 + size);
    if (!std::isfinite(pad)) return std::nullopt;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (!boxed[i]) continue;
        auto& [a, b] = bands.boxes[i];
        a = {a.x - pad, a.y - pad};
        b = {b.x + pad, b.y + pad};
    }
    return banded(std::move(bands.boxes), boxed);
}

// Bands over the boxes (the boxed ones; the others are listed as unboxed):
// nothing for fewer than kBandedPieces boxes, or boxes that leave no finite
// spread on either axis.
std::optional<PlanarRegion::PieceBands> banded(std::vector<std::pair<Point2, Point2>> boxes,
                                               const std::vector<bool>& boxed) {
    PlanarRegion::PieceBands bands;
    bands.boxes = std::move(boxes);
    const std::size_t n = bands.boxes.size();
    Point2 lo{kInf, kInf}, hi{-kInf, -kInf};
    std::size_t boxed_count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!boxed[i]) {
            bands.unboxed.push_back(static_cast<std::uint32_t>(i));
            continue;
        }
        const auto& [a, b] = bands.boxes[i];
        lo = {std::min(lo.x, a.x), std::min(lo.y, a.y)};
        hi = {std::max(hi.x, b.x), std::max(hi.y, b.y)};
        ++boxed_count;
    }
    if (boxed_count < kBandedPieces) return std::nullopt;
    const auto count = static_cast<std::uint32_t>(boxed_count);
    const auto listings = [&](const PlanarRegion::PieceBands& trial) {
        std::size_t total = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (!boxed[i]) continue;
            const auto& [a, b] = bands.boxes[i];
            total += trial.band_of(trial.by_x ? b.x : b.y) - trial.band_of(trial.by_x ? a.x : a.y) + 1;
        }
        return total;
    };
    std::optional<std::size_t> best;
    for (const bool by_x : {true, false}) {
        const double from = by_x ? lo.x : lo.y, to = by_x ? hi.x : hi.y;
        const double scale = count / (to - from);
        if (!(to > from) || !std::isfinite(scale) || !(scale > 0.0)) continue;
        PlanarRegion::PieceBands trial;
        trial.by_x = by_x;
        trial.origin = from;
        trial.scale = scale;
        trial.starts.assign(count + 1, 0);
        const std::size_t total = listings(trial);
        if (best && total >= *best) continue;
        best = total;
        bands.by_x = by_x;
        bands.origin = from;
        bands.scale = scale;
        bands.starts = std::move(trial.starts);
    }
    if (!best) return std::nullopt;
    // Counted, then placed: each band's pieces in loop order.
    for (std::size_t i = 0; i < n; ++i) {
        if (!boxed[i]) continue;
        const auto& [a, b] = bands.boxes[i];
        const std::size_t first = bands.band_of(bands.by_x ? a.x : a.y);
        const std::size_t last = bands.band_of(bands.by_x ? b.x : b.y);
        for (std::size_t j = first; j <= last; ++j) ++bands.starts[j + 1];
    }
    for (std::size_t j = 1; j < bands.starts.size(); ++j) bands.starts[j] += bands.starts[j - 1];
    bands.listed.resize(bands.starts.back());
    std::vector<std::uint32_t> fill(bands.starts.begin(), bands.starts.end() - 1);
    for (std::size_t i = 0; i < n; ++i) {
        if (!boxed[i]) continue;
        const auto& [a, b] = bands.boxes[i];
        const std::size_t first = bands.band_of(bands.by_x ? a.x : a.y);
        const std::size_t last = bands.band_of(bands.by_x ? b.x : b.y);
        for (std::size_t j = first; j <= last; ++j) bands.listed[fill[j]++] = static_cast<std::uint32_t>(i);
    }
    return bands;
}

// The cell along one axis of n cells: monotone in t, so that a box's cells
// run from its low corner's to its high corner's and hold every point between.
std::uint32_t cell_along(double t, double origin, double scale, std::uint32_t n) {
    const double at = (t - origin) * scale;
    if (!(at > 0.0)) return 0;
    return at >= static_cast<double>(n - 1) ? n - 1 : static_cast<std::uint32_t>(at);
}

// A box crossing many cells is listed in each: past this many listings per
// box on average the grid is made coarser, so that building it stays linear
// in the boxes whatever their shapes.
constexpr std::size_t kListingsPerBox = 8;

bool finite_box(const BoxGrid::Box& box) {
    if (!box) return false;
    const auto& [a, b] = *box;
    return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(b.x) && std::isfinite(b.y) && a.x <= b.x &&
           a.y <= b.y;
}

}  // namespace

std::optional<BoxGrid> BoxGrid::of(std::span<const Box> boxes, std::size_t least) {
    if (boxes.size() >= std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    BoxGrid grid;
    grid.count = static_cast<std::uint32_t>(boxes.size());
    Point2 lo{kInf, kInf}, hi{-kInf, -kInf};
    std::vector<std::uint32_t> boxed;
    boxed.reserve(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (!finite_box(boxes[i])) {
            grid.unboxed.push_back(static_cast<std::uint32_t>(i));
            continue;
        }
        const auto& [a, b] = *boxes[i];
        lo = {std::min(lo.x, a.x), std::min(lo.y, a.y)};
        hi = {std::max(hi.x, b.x), std::max(hi.y, b.y)};
        boxed.push_back(static_cast<std::uint32_t>(i));
    }
    if (boxed.empty() || boxed.size() < least) return std::nullopt;
    const double width = hi.x - lo.x, height = hi.y - lo.y;
    if (!(std::isfinite(width) && std::isfinite(height))) return std::nullopt;
    // About one cell per box, shaped as the boxes' extent is.
    const auto n = static_cast<double>(boxed.size());
    double columns = 1.0;
    if (!(height > 0.0)) columns = width > 0.0 ? n : 1.0;
    else if (width > 0.0) columns = std::clamp(std::round(std::sqrt(n * (width / height))), 1.0, n);
    if (!std::isfinite(columns)) columns = 1.0;
    grid.columns = static_cast<std::uint32_t>(columns);
    grid.rows = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(boxed.size() / grid.columns));
    grid.origin = lo;
    // Per boxed item, its first and last column and row.
    std::vector<std::array<std::uint32_t, 4>> cells(boxed.size());
    for (;;) {
        grid.scale_x = width > 0.0 ? grid.columns / width : 0.0;
        grid.scale_y = height > 0.0 ? grid.rows / height : 0.0;
        // Boxes spread over less than the cells can resolve share one cell.
        if (!std::isfinite(grid.scale_x)) {
            grid.columns = 1;
            grid.scale_x = 0.0;
        }
        if (!std::isfinite(grid.scale_y)) {
            grid.rows = 1;
            grid.scale_y = 0.0;
        }
        std::size_t listings = 0;
        for (std::size_t k = 0; k < boxed.size(); ++k) {
            const auto& [a, b] = *boxes[boxed[k]];
            auto& c = cells[k];
            c = {cell_along(a.x, grid.origin.x, grid.scale_x, grid.columns),
                 cell_along(b.x, grid.origin.x, grid.scale_x, grid.columns),
                 cell_along(a.y, grid.origin.y, grid.scale_y, grid.rows),
                 cell_along(b.y, grid.origin.y, grid.scale_y, grid.rows)};
            listings += std::size_t{c[1] - c[0] + 1} * (c[3] - c[2] + 1);
        }
        if (listings <= kListingsPerBox * boxed.size() || (grid.columns == 1 && grid.rows == 1)) break;
        grid.columns = std::max<std::uint32_t>(1, grid.columns / 2);
        grid.rows = std::max<std::uint32_t>(1, grid.rows / 2);
    }
    // Counted, then placed: each cell's items in ascending order.
    grid.starts.assign(std::size_t{grid.columns} * grid.rows + 1, 0);
    for (const auto& [x0, x1, y0, y1] : cells)
        for (std::uint32_t y = y0; y <= y1; ++y)
            for (std::uint32_t x = x0; x <= x1; ++x) ++grid.starts[std::size_t{y} * grid.columns + x + 1];
    for (std::size_t j = 1; j < grid.starts.size(); ++j) grid.starts[j] += grid.starts[j - 1];
    grid.listed.resize(grid.starts.back());
    std::vector<std::uint32_t> fill(grid.starts.begin(), grid.starts.end() - 1);
    for (std::size_t k = 0; k < boxed.size(); ++k) {
        const auto& [x0, x1, y0, y1] = cells[k];
        for (std::uint32_t y = y0; y <= y1; ++y)
            for (std::uint32_t x = x0; x <= x1; ++x) grid.listed[fill[std::size_t{y} * grid.columns + x]++] = boxed[k];
    }
    return grid;
}

std::uint32_t BoxGrid::cell_of(Point2 uv) const {
    return cell_along(uv.y, origin.y, scale_y, rows) * columns + cell_along(uv.x, origin.x, scale_x, columns);
}

void BoxGrid::near(Point2 uv, std::vector<std::uint32_t>& out) const {
    out.clear();
    if (!(std::isfinite(uv.x) && std::isfinite(uv.y))) {
        out.resize(count);
        for (std::uint32_t i = 0; i < count; ++i) out[i] = i;
        return;
    }
    const std::uint32_t cell = cell_of(uv);
    std::merge(listed.begin() + starts[cell], listed.begin() + starts[cell + 1], unboxed.begin(), unboxed.end(),
               std::back_inserter(out));
}

std::size_t PlanarRegion::PieceBands::band_of(double t) const {
    // Monotone in t, so that a box's bands run from its low side's to its
    // high side's and hold every point between.
    const double at = (t - origin) * scale;
    if (!(at > 0.0)) return 0;
    const std::size_t last = starts.size() - 2;
    return at >= static_cast<double>(last) ? last : static_cast<std::size_t>(at);
}

namespace {

// classify_uv_point's answer short of Outside, without the distance to the
// boundary it also measures, and passing over each loop whose box the point
// misses; when `banded`, over each piece of a banded loop that its
// band does not list or whose box the point misses.
bool region_holds(const PlanarRegion& region, Point2 uv, bool banded) {
    const DomainPolygon& polygon = region.polygon;
    const auto& loop_boxes = region.loop_boxes;
    const std::vector<Point2> copies = periodic_copies_of_uv_point(polygon, uv);
    const auto& loops = polygon.domain.loops;
    const auto missed = [&](std::size_t k, Point2 p) {
        if (k >= loop_boxes.size() || !loop_boxes[k]) return false;
        const auto& [a, b] = *loop_boxes[k];
        return !(p.x >= a.x && p.x <= b.x && p.y >= a.y && p.y <= b.y);
    };
    const auto on_piece = [&](const DomainPiece& piece, Point2 copy) {
        const Point2 local{copy.x - piece.shift.x, copy.y - piece.shift.y};
        return piece.pcurve.contains_point(local, polygon.requested_tolerance);
    };
    // Most regions band no loop: their loops are tested as they were.
    const bool any_bands = banded && !region.piece_bands.empty();
    // Of a region with many boxed loops only those its grid lists in the
    // point's cell may hold it; loops past the grid's are read as they are.
    const BoxGrid* grid = banded && region.loop_grid ? &*region.loop_grid : nullptr;
    const std::size_t gridded = grid != nullptr ? grid->count : 0;
    for (const Point2& copy : copies) {
        const auto on_loop = [&](std::size_t k) {
            if (missed(k, copy)) return false;
            const PlanarRegion::PieceBands* bands =
                any_bands && k < region.piece_bands.size() && !region.piece_bands[k].starts.empty()
                    ? &region.piece_bands[k]
                    : nullptr;
            if (bands != nullptr && std::isfinite(copy.x) && std::isfinite(copy.y)) {
                for (std::uint32_t i : bands->unboxed)
                    if (on_piece(loops[k][i], copy)) return true;
                const std::size_t band = bands->band_of(bands->by_x ? copy.x : copy.y);
                for (std::uint32_t at = bands->starts[band]; at < bands->starts[band + 1]; ++at) {
                    const std::uint32_t i = bands->listed[at];
                    const auto& [a, b] = bands->boxes[i];
                    if (!(copy.x >= a.x && copy.x <= b.x && copy.y >= a.y && copy.y <= b.y)) continue;
                    if (on_piece(loops[k][i], copy)) return true;
                }
                return false;
            }
            for (const DomainPiece& piece : loops[k])
                if (on_piece(piece, copy)) return true;
            return false;
        };
        if (grid != nullptr &&
            grid->any_near(copy, [&](std::uint32_t k) { return k < loops.size() && on_loop(k); }))
            return true;
        for (std::size_t k = gridded; k < loops.size(); ++k)
            if (on_loop(k)) return true;
    }
    const auto& polylines = polygon.polylines;
    // A long polyline is read through its bands (the crossings' parity is
    // the whole polyline's).
    const auto in_polyline = [&](std::size_t i, Point2 copy) {
        if (banded && i < region.polyline_bands.size() && region.polyline_bands[i])
            return region.polyline_bands[i]->inside(polylines[i], copy);
        return inside_polyline(polylines[i], copy);
    };
    const auto inside_any = [&](std::size_t from) {
        for (const Point2& copy : copies) {
            const auto inside = [&](std::size_t i) {
                return i >= from && i < polylines.size() && !polylines[i].empty() && !missed(i, copy) &&
                       in_polyline(i, copy);
            };
            if (grid != nullptr && grid->any_near(copy, inside)) return true;
            for (std::size_t i = std::max(from, gridded); i < polylines.size(); ++i)
                if (inside(i)) return true;
        }
        return false;
    };
    // Without an enclosing loop a point is inside wherever no hole holds it.
    if (polygon.surface_box.has_value()) return !inside_any(0);
    if (polylines.empty() || polylines[0].empty()) return false;
    const bool in_outer =
        std::any_of(copies.begin(), copies.end(), [&](Point2 copy) { return in_polyline(0, copy); });
    return in_outer && !inside_any(1);
}

}  // namespace

bool PlanarRegion::holds(Point2 uv) const {
    if (!(uv.x >= lo.x && uv.x <= hi.x && uv.y >= lo.y && uv.y <= hi.y)) return false;
    const bool held = region_holds(*this, uv, true);
#ifndef NDEBUG
    if (held != region_holds(*this, uv, false))
        fault("a region's pieces and loops found by their bands and grid should answer as every piece and loop");
#endif
    return held;
}

bool PlanarDomain::holds(Point2 uv) const {
    const auto every = [&] {
        return std::any_of(regions.begin(), regions.end(), [&](const PlanarRegion& r) { return r.holds(uv); });
    };
    if (!region_grid) return every();
    const bool held = region_grid->any_near(
        uv, [&](std::uint32_t i) { return i < regions.size() && regions[i].holds(uv); });
#ifndef NDEBUG
    if (held != every()) fault("the regions a domain's grid lists near a point should answer as all its regions");
#endif
    return held;
}

std::expected<PlanarDomain, BooleanError> planar_operand_domain(const Model& model, const SplitPlan& plan,
                                                                const BooleanTolerances& tolerances) {
    PlanarDomain out;
    bool first = true;
    for (const auto& [source, pieces] : plan.faces) {
        for (FaceKey piece : pieces) {
            const FaceAttr* attr = model.faces().get(piece);
            if (attr == nullptr)
                return std::unexpected(BooleanError{BooleanError::MissingGeometry{ContactEntity(piece)}});
            if (first) {
                out.surface = attr->surface;
                first = false;
            }
            auto polygon = UnwrappedFaceDomain::polygon(Face::from_key(model, piece), tolerances.parametric);
            if (!polygon)
                return std::unexpected(
                    BooleanError{BooleanError::MissingTrimCurve{polygon.error().face, polygon.error().edge}});
            const auto [lo, hi] = region_box(*polygon);
            auto boxes = loop_boxes(*polygon);
            std::vector<PlanarRegion::PieceBands> bands;
            for (std::size_t k = 0; k < polygon->domain.loops.size(); ++k) {
                if (auto found = piece_bands(*polygon, k)) {
                    bands.resize(polygon->domain.loops.size());
                    bands[k] = std::move(*found);
                }
            }
            // Only a loop of many pieces bands its polyline: a hole's circle
            // flattens into many segments as well, but is read whole for the
            // few points near it, and a plate of many holes would pay for
            // bands it does not use.
            std::vector<std::optional<PolylineBands>> lines;
            for (std::size_t k = 0; k < polygon->polylines.size() && k < bands.size(); ++k) {
                if (bands[k].starts.empty()) continue;
                if (auto found = PolylineBands::of(polygon->polylines[k])) {
                    lines.resize(polygon->polylines.size());
                    lines[k] = std::move(*found);
                }
            }
            auto loop_grid = BoxGrid::of(boxes, kGriddedBoxes);
            out.regions.push_back(PlanarRegion{std::move(*polygon), ContactEntity(piece), lo, hi, std::move(boxes),
                                               std::move(bands), std::move(lines), std::move(loop_grid)});
        }
    }
    if (first) return std::unexpected(BooleanError{BooleanError::EmptyResult{}});
    std::vector<BoxGrid::Box> region_boxes;
    region_boxes.reserve(out.regions.size());
    for (const PlanarRegion& region : out.regions) region_boxes.emplace_back(std::pair{region.lo, region.hi});
    out.region_grid = BoxGrid::of(region_boxes, kGriddedBoxes);
    return out;
}

std::expected<std::vector<std::pair<FaceKey, FaceKey>>, BooleanError> merge_planar_faces(
    Model& model, const Arrangement& arrangement, const EdgeMerges& edge_merges, const VertexMerges&,
    const BooleanTolerances& tolerances) {
    std::vector<EdgeKey> listed;
    absl::flat_hash_set<EdgeKey> seen;
    for (const SpanEdges& record : arrangement.span_edges)
        for (const auto* side : {&record.first_side, &record.second_side})
            for (EdgeKey e : *side)
                if (seen.insert(e).second) listed.push_back(e);

    HealingScope::Cells cells;
    absl::flat_hash_set<EdgeKey> kept;
    for (EdgeKey e : listed) {
        // A merge chain is followed to its survivor; a cycle (which sewing
        // never makes) stops where it would close.
        absl::flat_hash_set<EdgeKey> chain{e};
        for (auto it = edge_merges.find(e); it != edge_merges.end() && chain.insert(it->second).second;
             it = edge_merges.find(e))
            e = it->second;
        const EdgeAttr* attr = model.edges().get(e);
        if (attr == nullptr || !kept.insert(e).second) continue;
        cells.edges.push_back(e);
    }
    for (EdgeKey e : cells.edges)
        for (const Vertex& v : Edge::vertices(model, model.edges().get(e)->dart))
            if (!v.key.is_null()) cells.vertices.push_back(v.key);

    const std::vector<EdgeKey> healed_edges = cells.edges;
    HealingOptions options;
    options.scope = std::move(cells);
    options.linear_tolerance = tolerances.linear;
    options.angular_tolerance = tolerances.angular;
    options.max_iterations = 16;
    options.remove_redundant_vertices = options.remove_redundant_edges = options.remove_seams =
        options.remove_filled_inner_loops = true;
    // A kept piece on a hole's side (a tool across it) joins the piece
    // around the hole, whose hole it reshapes: both are parts of one fused
    // region.
    options.join_across_inner_loops = true;
    auto healed = run_healing(model, options);
    if (!healed) return std::unexpected(BooleanError{BooleanError::HealingFailed{healed.error().to_string()}});
    // A slit joined to a neighbour by the vertex pass goes on under the
    // survivor's key.
    for (EdgeKey e : healed_edges) {
        const EntityKey resolved = model.resolve_replacement(EntityKey(e));
        if (const EdgeKey* current = resolved.get_if<EdgeKey>()) open_slit(model, *current);
    }
    return std::move(healed->joined_faces);
}

}  // namespace tolm
