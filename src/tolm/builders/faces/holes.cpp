// Polygons with holes: the corner and ring tests, each hole turned against
// the outer boundary, the tests that every corner lies on the plane and that
// the holes lie inside the outer polygon and apart from one another, the face
// and its cuts. The layout tests find the pairs of sides to compare through a grid of
// the plane, so they cost what the sides near one another cost.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tolm/base/fault.h"
#include "tolm/builders/faces/operations.h"
#include "tolm/builders/faces/polygon_loop.h"
#include "tolm/geometry/dim2/strip_span.h"
#include "tolm/model/model.h"

namespace tolm {
namespace {

// The linear tolerance: a corner farther than this from the plane is off it,
// and sides closer than this touch.
constexpr double kLayoutTolerance = 1e-9;

// -1 for a negative area or -0, +1 for a positive one or +0, NaN for NaN.
double area_sign(double area) {
    if (std::isnan(area)) return area;
    return std::signbit(area) ? -1.0 : 1.0;
}

Point2 in_frame(const Frame& frame, const Point& p) {
    const Vector offset = p - frame.origin;
    return Point2{offset.dot(frame.x_dir), offset.dot(frame.y_dir)};
}

double cross(Point2 o, Point2 a, Point2 b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

double distance_to_segment(Point2 p, Point2 a, Point2 b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length_squared = dx * dx + dy * dy;
    double s = length_squared > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length_squared : 0.0;
    s = std::clamp(s, 0.0, 1.0);
    return std::hypot(p.x - (a.x + s * dx), p.y - (a.y + s * dy));
}

// Whether the closed segments ab and cd cross or come within the tolerance.
bool segments_touch(Point2 a, Point2 b, Point2 c, Point2 d) {
    const double d1 = cross(c, d, a), d2 = cross(c, d, b), d3 = cross(a, b, c), d4 = cross(a, b, d);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
    return std::min({distance_to_segment(a, c, d), distance_to_segment(b, c, d), distance_to_segment(c, a, b),
                     distance_to_segment(d, a, b)}) <= kLayoutTolerance;
}

// One polygon of the layout in plane coordinates, with its box.
struct LayoutPolygon {
    std::vector<Point2> corners;
    double x_min = std::numeric_limits<double>::infinity();
    double x_max = -std::numeric_limits<double>::infinity();
    double y_min = std::numeric_limits<double>::infinity();
    double y_max = -std::numeric_limits<double>::infinity();

    Point2 side_start(std::size_t k) const { return corners[k]; }
    Point2 side_end(std::size_t k) const { return corners[(k + 1) % corners.size()]; }
};

// A side of a polygon: polygon 0 is the outer one, polygon h + 1 hole h.
struct SideRef {
    std::uint32_t polygon;
    std::uint32_t side;
};

// The sides of every polygon, each entered into the cells of a uniform grid
// that it passes within the tolerance of.
class SideGrid {
public:
    explicit SideGrid(const std::vector<LayoutPolygon>& polygons) : polygons_(polygons) {
        std::size_t sides = 0;
        bases_.reserve(polygons.size());
        for (const LayoutPolygon& p : polygons) {
            bases_.push_back(sides);
            sides += p.corners.size();
            x_min_ = std::min(x_min_, p.x_min);
            x_max_ = std::max(x_max_, p.x_max);
            y_min_ = std::min(y_min_, p.y_min);
            y_max_ = std::max(y_max_, p.y_max);
        }
        side_count_ = sides;
        // About one cell per side: a side meets a few cells, a cell a few sides.
        columns_ = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(sides))));
        columns_ = std::max<std::size_t>(columns_, 1);
        rows_ = columns_;
        width_ = (x_max_ - x_min_) / static_cast<double>(columns_);
        height_ = (y_max_ - y_min_) / static_cast<double>(rows_);
        cells_.resize(columns_ * rows_);
        for (std::uint32_t p = 0; p < polygons.size(); ++p) {
            for (std::uint32_t k = 0; k < polygons[p].corners.size(); ++k) enter(SideRef{p, k});
        }
    }

    const std::vector<std::vector<SideRef>>& cells() const { return cells_; }

    Point2 start(SideRef s) const { return polygons_[s.polygon].side_start(s.side); }
    Point2 end(SideRef s) const { return polygons_[s.polygon].side_end(s.side); }

    // Whether the point lies inside polygon `p`, by the parity of the sides
    // of `p` that a ray from it towards +x crosses; only the cells of the
    // point's row from its column on are read.
    bool inside(Point2 point, std::uint32_t p, std::vector<std::uint32_t>& seen, std::uint32_t stamp) const {
        const std::size_t row = row_of(point.y);
        bool inside = false;
        for (std::size_t column = column_of(point.x); column < columns_; ++column) {
            for (const SideRef& s : cells_[row * columns_ + column]) {
                if (s.polygon != p) continue;
                std::uint32_t& mark = seen[side_slot(s)];
                if (mark == stamp) continue;
                mark = stamp;
                const Point2 a = start(s), b = end(s);
                if ((a.y > point.y) == (b.y > point.y)) continue;
                const double x = a.x + (point.y - a.y) * (b.x - a.x) / (b.y - a.y);
                if (point.x < x) inside = !inside;
            }
        }
        return inside;
    }

    // A slot per side of every polygon, for the marks of inside().
    std::size_t side_slots() const { return side_count_; }

private:
    std::size_t side_slot(SideRef s) const { return bases_[s.polygon] + s.side; }

    std::size_t clamp_index(double at, double origin, double size, std::size_t count) const {
        if (!(size > 0.0)) return 0;
        const double cell = std::floor((at - origin) / size);
        if (!(cell > 0.0)) return 0;
        return std::min(static_cast<std::size_t>(std::min(cell, 1e18)), count - 1);
    }
    std::size_t column_of(double x) const { return clamp_index(x, x_min_, width_, columns_); }
    std::size_t row_of(double y) const { return clamp_index(y, y_min_, height_, rows_); }

    // Column by column along the side, the rows its stretch in that column
    // spans, widened by the tolerance.
    void enter(SideRef s) {
        const Point2 a = start(s), b = end(s);
        const std::size_t c0 = column_of(std::min(a.x, b.x) - kLayoutTolerance);
        const std::size_t c1 = column_of(std::max(a.x, b.x) + kLayoutTolerance);
        for (std::size_t column = c0; column <= c1; ++column) {
            // The end columns reach as far as column_of() clamps: x_min_ plus
            // columns_ widths may round below x_max_, and a side just beyond
            // it still belongs to the last column over its whole length.
            const double from = column == 0 ? -std::numeric_limits<double>::infinity()
                                            : x_min_ + width_ * static_cast<double>(column);
            const double to = column + 1 == columns_ ? std::numeric_limits<double>::infinity()
                                                     : x_min_ + width_ * static_cast<double>(column + 1);
            const auto [y_lo, y_hi] = width_ > 0.0 ? segment_y_span_in_strip(a, b, from, to)
                                                   : std::pair{std::min(a.y, b.y), std::max(a.y, b.y)};
            const std::size_t r0 = row_of(y_lo - kLayoutTolerance);
            const std::size_t r1 = row_of(y_hi + kLayoutTolerance);
            for (std::size_t row = r0; row <= r1; ++row) cells_[row * columns_ + column].push_back(s);
        }
    }

    const std::vector<LayoutPolygon>& polygons_;
    double x_min_ = std::numeric_limits<double>::infinity();
    double x_max_ = -std::numeric_limits<double>::infinity();
    double y_min_ = std::numeric_limits<double>::infinity();
    double y_max_ = -std::numeric_limits<double>::infinity();
    std::size_t columns_ = 1, rows_ = 1;
    double width_ = 0.0, height_ = 0.0;
    std::vector<std::vector<SideRef>> cells_;
    // The first slot of each polygon's sides.
    std::vector<std::size_t> bases_;
    std::size_t side_count_ = 0;
};

LayoutPolygon layout_polygon(const Frame& frame, std::span<const Point> corners) {
    LayoutPolygon polygon;
    polygon.corners.reserve(corners.size());
    for (const Point& p : corners) {
        const Point2 q = in_frame(frame, p);
        polygon.corners.push_back(q);
        polygon.x_min = std::min(polygon.x_min, q.x);
        polygon.x_max = std::max(polygon.x_max, q.x);
        polygon.y_min = std::min(polygon.y_min, q.y);
        polygon.y_max = std::max(polygon.y_max, q.y);
    }
    return polygon;
}

bool boxes_meet(const LayoutPolygon& a, const LayoutPolygon& b) {
    return a.x_min <= b.x_max + kLayoutTolerance && b.x_min <= a.x_max + kLayoutTolerance &&
           a.y_min <= b.y_max + kLayoutTolerance && b.y_min <= a.y_max + kLayoutTolerance;
}

// The first failure of the layout: the lowest hole that touches, crosses or
// lies outside the outer polygon, else the lowest pair of holes that touch,
// cross or nest.
FaceBuildResult<void> check_hole_layout(const std::vector<LayoutPolygon>& polygons) {
    const std::size_t hole_count = polygons.size() - 1;
    if (hole_count == 0) return {};
    std::vector<bool> outside(hole_count, false);
    std::optional<std::pair<std::uint32_t, std::uint32_t>> first_overlap;
    auto note_overlap = [&](std::uint32_t i, std::uint32_t j) {
        const std::pair<std::uint32_t, std::uint32_t> pair{std::min(i, j), std::max(i, j)};
        if (!first_overlap || pair < *first_overlap) first_overlap = pair;
    };

    const SideGrid grid(polygons);
    for (const std::vector<SideRef>& cell : grid.cells()) {
        for (std::size_t i = 0; i < cell.size(); ++i) {
            for (std::size_t j = i + 1; j < cell.size(); ++j) {
                const SideRef a = cell[i], b = cell[j];
                if (a.polygon == b.polygon) continue;
                const bool with_outer = a.polygon == 0 || b.polygon == 0;
                const std::uint32_t hole = std::max(a.polygon, b.polygon) - 1;
                if (with_outer && outside[hole]) continue;
                if (!segments_touch(grid.start(a), grid.end(a), grid.start(b), grid.end(b))) continue;
                if (with_outer) {
                    outside[hole] = true;
                } else {
                    note_overlap(a.polygon - 1, b.polygon - 1);
                }
            }
        }
    }

    // No side meets another now: one corner tells on which side of the other
    // polygon a whole polygon lies.
    std::vector<std::uint32_t> seen(grid.side_slots(), 0);
    std::uint32_t stamp = 0;
    for (std::uint32_t h = 0; h < hole_count; ++h) {
        if (outside[h]) continue;
        const LayoutPolygon& hole = polygons[h + 1];
        if (!boxes_meet(hole, polygons[0]) || !grid.inside(hole.corners.front(), 0, seen, ++stamp)) outside[h] = true;
    }
    for (std::uint32_t h = 0; h < hole_count; ++h) {
        if (outside[h]) return std::unexpected<FaceBuildError>(FaceBuildError::HoleOutsideOuter{h});
    }

    // Holes whose boxes meet, found by a sweep along x.
    std::vector<std::uint32_t> by_x(hole_count);
    for (std::uint32_t h = 0; h < hole_count; ++h) by_x[h] = h;
    std::sort(by_x.begin(), by_x.end(), [&](std::uint32_t a, std::uint32_t b) {
        return polygons[a + 1].x_min < polygons[b + 1].x_min || (polygons[a + 1].x_min == polygons[b + 1].x_min && a < b);
    });
    for (std::size_t i = 0; i < by_x.size(); ++i) {
        const LayoutPolygon& a = polygons[by_x[i] + 1];
        for (std::size_t j = i + 1; j < by_x.size(); ++j) {
            const LayoutPolygon& b = polygons[by_x[j] + 1];
            if (b.x_min > a.x_max + kLayoutTolerance) break;
            if (!boxes_meet(a, b)) continue;
            const std::uint32_t p = by_x[i] + 1, q = by_x[j] + 1;
            if (grid.inside(a.corners.front(), q, seen, ++stamp) || grid.inside(b.corners.front(), p, seen, ++stamp)) {
                note_overlap(by_x[i], by_x[j]);
            }
        }
    }
    if (first_overlap) {
        return std::unexpected<FaceBuildError>(FaceBuildError::OverlappingHoles{first_overlap->first, first_overlap->second});
    }
    return {};
}

// A corner farther than the tolerance from the plane, at its vertex's dart.
struct OffPlaneCorner {
    Dart vertex;
    double distance;
};

FaceBuildError non_planar(const OffPlaneCorner& corner) {
    return FaceBuildError::NonPlanarProfile{
        PlanarityError::NonPlanarPoint{corner.vertex, corner.distance, kLayoutTolerance}};
}

// The first corner of the loop farther than the tolerance from the plane.
std::optional<OffPlaneCorner> corner_off_plane(const Model& model, const Frame& frame, std::span<const Point> corners,
                                               const PolygonLoop& loop) {
    for (std::size_t k = 0; k < corners.size(); ++k) {
        const double distance = std::fabs((corners[k] - frame.origin).dot(frame.z_dir));
        if (!(distance > kLayoutTolerance)) continue;
        const Dart vertex = model.topology().cell_representative(loop.darts[2 * k], Dim::Zero);
        return OffPlaneCorner{vertex, distance};
    }
    return std::nullopt;
}

}  // namespace

double polygon_area_in_frame(const Frame& frame, std::span<const Point> points) {
    if (points.size() < 3) return 0.0;
    double twice = 0.0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Point2 p = in_frame(frame, points[i]);
        const Point2 q = in_frame(frame, points[(i + 1) % points.size()]);
        twice += p.x * q.y - q.x * p.y;
    }
    return twice / 2.0;
}

FaceBuildResult<FaceKey> polygon_with_holes_face(Model& model, const Frame& frame, std::span<const Point> outer,
                                                 std::span<const std::vector<Point>> holes) {
    if (outer.size() < 3) return std::unexpected<FaceBuildError>(FaceBuildError::InvalidPolygon{outer.size()});
    for (const std::vector<Point>& hole : holes) {
        if (hole.size() < 3) return std::unexpected<FaceBuildError>(FaceBuildError::InvalidPolygon{hole.size()});
    }
    if (!is_finite(frame.origin)) return std::unexpected<FaceBuildError>(FaceBuildError::NonFinitePoint{frame.origin});
    if (auto checked = check_polygon_corners(outer); !checked) return std::unexpected(std::move(checked.error()));
    for (const std::vector<Point>& hole : holes) {
        if (auto checked = check_polygon_corners(hole, "hole"); !checked) {
            return std::unexpected(std::move(checked.error()));
        }
    }
    if (auto checked = check_ring_area(outer, 0); !checked) return std::unexpected(std::move(checked.error()));
    if (auto checked = check_polygon_area(outer, frame); !checked) return std::unexpected(std::move(checked.error()));
    for (std::size_t h = 0; h < holes.size(); ++h) {
        if (auto checked = check_ring_area(holes[h], h + 1); !checked) {
            return std::unexpected(std::move(checked.error()));
        }
    }

    // Each hole turns against the outer boundary, whichever way it was given.
    const double outer_sign = area_sign(polygon_area_in_frame(frame, outer));
    std::vector<std::vector<Point>> turned;
    turned.reserve(holes.size());
    for (const std::vector<Point>& hole : holes) {
        std::vector<Point>& corners = turned.emplace_back(hole);
        if (area_sign(polygon_area_in_frame(frame, hole)) == outer_sign) std::reverse(corners.begin(), corners.end());
    }

    // The profiles are those add_polygon registers: no lookup through the
    // dart index, which every new polygon drops.
    const PolygonLoop outer_loop = add_polygon_loop(model, outer);
    std::vector<PolygonLoop> hole_loops;
    hole_loops.reserve(turned.size());
    for (const std::vector<Point>& corners : turned) hole_loops.push_back(add_polygon_loop(model, corners));

    if (auto off = corner_off_plane(model, frame, outer, outer_loop)) return std::unexpected(non_planar(*off));
    for (std::size_t h = 0; h < turned.size(); ++h) {
        if (auto off = corner_off_plane(model, frame, turned[h], hole_loops[h])) {
            return std::unexpected(non_planar(*off));
        }
    }
    // On the plane, each ring must bound a region before the rings are
    // placed against one another.
    if (auto checked = check_ring_sides(outer, frame, 0); !checked) return std::unexpected(std::move(checked.error()));
    for (std::size_t h = 0; h < holes.size(); ++h) {
        if (auto checked = check_ring_sides(holes[h], frame, h + 1); !checked) {
            return std::unexpected(std::move(checked.error()));
        }
    }
    std::vector<LayoutPolygon> layout;
    layout.reserve(1 + turned.size());
    layout.push_back(layout_polygon(frame, outer));
    for (const std::vector<Point>& corners : turned) layout.push_back(layout_polygon(frame, corners));
    if (auto checked = check_hole_layout(layout); !checked) return std::unexpected(std::move(checked.error()));

    const Dart outer_dart = outer_loop.darts.front();
    if (model.profile_key_at_dart(outer_dart) != outer_loop.profile) fault("outer loop must have a registered profile");
    auto pcurves = profile_pcurves_in_plane(model, outer_dart, frame);
    if (!pcurves) return std::unexpected<FaceBuildError>(FaceBuildError::ProfileCreationFailed{pcurves.error()});
    std::vector<Dart> inner_seeds;
    inner_seeds.reserve(hole_loops.size());
    std::vector<EntityKey> sources{EntityKey(outer_loop.profile)};
    sources.reserve(1 + hole_loops.size());
    for (const PolygonLoop& loop : hole_loops) {
        const Dart dart = loop.darts.front();
        if (model.profile_key_at_dart(dart) != loop.profile) fault("inner loop must have a registered profile");
        auto hole_pcurves = profile_pcurves_in_plane(model, dart, frame);
        if (!hole_pcurves) {
            return std::unexpected<FaceBuildError>(FaceBuildError::ProfileCreationFailed{hole_pcurves.error()});
        }
        for (auto& [d, pcurve] : *hole_pcurves) pcurves->insert_or_assign(d, std::move(pcurve));
        inner_seeds.push_back(dart);
        sources.push_back(EntityKey(loop.profile));
    }

    const FaceKey face = model.add_face(FaceAttr::new_(Plane{frame}, outer_dart, inner_seeds, std::move(*pcurves)),
                                        Lineage::merged(std::move(sources)));
    for (Dart hole : inner_seeds) {
        if (auto cut = model.insert_cut(face, outer_dart, hole); !cut) {
            return std::unexpected<FaceBuildError>(FaceBuildError::ModelEditFailed{ModelEditFailure(cut.error())});
        }
    }
    return face;
}

}  // namespace tolm
