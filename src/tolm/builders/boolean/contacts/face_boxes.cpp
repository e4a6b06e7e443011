#include "tolm/builders/boolean/contacts/face_boxes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <utility>

#include "tolm/base/fault.h"
#include "tolm/base/numeric.h"
#include "tolm/geometry/dim2/conic_span.h"
#include "tolm/geometry/dim3/box.h"
#include "tolm/geometry/dim3/nurbs/surface.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/model/model.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/loop.h"

namespace tolm {

std::optional<PointExtent> extent_over_rectangle(const Surface& surface, double u0, double u1, double v0, double v1) {
    const BoundingBox oriented = surface.patch_box(u0, u1, v0, v1);
    if (!oriented || !oriented->has_value()) return std::nullopt;
    const auto corners = OrientedBox::corners(*oriented);
    if (!corners) return std::nullopt;
    return extent_of_points(*corners);
}

namespace {

constexpr double kRelativePad = 7.105427357601002e-15;  // 2^-47

double coordinate(const Point& p, int axis) { return axis == 0 ? p.x : (axis == 1 ? p.y : p.z); }

std::optional<PaddedBox> pad_points(std::span<const Point> points, double tolerance) {
    const auto extent = extent_of_points(points);
    if (!extent) return std::nullopt;
    return padded_extent(*extent, tolerance);
}


std::optional<PaddedBox> box_over_rectangle(const Surface& surface, double u0, double u1, double v0, double v1,
                                            double tolerance) {
    const auto extent = extent_over_rectangle(surface, u0, u1, v0, v1);
    if (!extent) return std::nullopt;
    return padded_extent(*extent, tolerance);
}

// A capping loop closes the face at a pole on its side of the other
// direction: the rectangle must reach that pole or the dome is left out.
void extend_to_poles(std::span<const BoundaryCycle> loops, const Surface& surface, double& u_min, double& u_max,
                     double& v_min, double& v_max) {
    for (const BoundaryCycle& loop : loops) {
        if (!loop.role.is(LoopRole::Kind::Capping)) continue;
        // A loop along u caps the face at an end of v, and the other way round.
        const bool other_is_v = loop.role.axis == ParameterAxis::U;
        double& lo = other_is_v ? v_min : u_min;
        double& hi = other_is_v ? v_max : u_max;
        const bool low_side = loop.role.side == ParameterSide::Low;
        std::optional<double> pole;
        for (double s : surface.singular_parameters(other_is_v)) {
            if (!std::isfinite(s)) continue;
            if (low_side ? s <= lo : s >= hi) {
                if (!pole || (low_side ? s > *pole : s < *pole)) pole = s;
            }
        }
        if (!pole) {
            const SurfaceDomain domain = surface.domain();
            const double a = other_is_v ? domain.v_min : domain.u_min;
            const double b = other_is_v ? domain.v_max : domain.u_max;
            const double end = low_side ? std::min(a, b) : std::max(a, b);
            if (std::isfinite(end)) pole = end;
        }
        if (!pole) continue;
        if (low_side)
            lo = std::min(lo, *pole);
        else
            hi = std::max(hi, *pole);
    }
}

}  // namespace

std::optional<PointExtent> extent_of_points(std::span<const Point> points) {
    if (points.empty()) return std::nullopt;
    double lo[3], hi[3];
    for (int c = 0; c < 3; ++c) {
        lo[c] = std::numeric_limits<double>::infinity();
        hi[c] = -std::numeric_limits<double>::infinity();
    }
    for (const Point& p : points) {
        for (int c = 0; c < 3; ++c) {
            const double x = coordinate(p, c);
            if (!std::isfinite(x)) return std::nullopt;
            lo[c] = std::min(lo[c], x);
            hi[c] = std::max(hi[c], x);
        }
    }
    return PointExtent{{lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}};
}

std::optional<PaddedBox> padded_extent(const PointExtent& extent, double tolerance) {
    // Every pair pads every box of both operands: kept plain, without lists.
    auto pad = [tolerance](double lo, double hi) {
        return tolerance + kRelativePad * std::max(1.0, std::max(std::abs(lo), std::abs(hi)));
    };
    const double px = pad(extent.lo.x, extent.hi.x), py = pad(extent.lo.y, extent.hi.y),
                 pz = pad(extent.lo.z, extent.hi.z);
    const PaddedBox box{{extent.lo.x - px, extent.lo.y - py, extent.lo.z - pz},
                        {extent.hi.x + px, extent.hi.y + py, extent.hi.z + pz}};
    // A NaN tolerance would leave NaN corners behind.
    if (!std::isfinite(box.min.x) || !std::isfinite(box.min.y) || !std::isfinite(box.min.z) ||
        !std::isfinite(box.max.x) || !std::isfinite(box.max.y) || !std::isfinite(box.max.z))
        return std::nullopt;
    return box;
}

PaddedBox PaddedBox::united(const PaddedBox& o) const {
    return {{std::min(min.x, o.min.x), std::min(min.y, o.min.y), std::min(min.z, o.min.z)},
            {std::max(max.x, o.max.x), std::max(max.y, o.max.y), std::max(max.z, o.max.z)}};
}

std::optional<PaddedBox> padded_box_of_corners(const std::array<Point, 8>& corners, double tolerance) {
    return pad_points(corners, tolerance);
}

std::optional<PaddedBox> padded_box_of_points(std::vector<Point> points, double tolerance) {
    return pad_points(points, tolerance);
}

std::optional<PaddedBox> trimmed_face_box(const Face& face, double tolerance) {
    // One walk of the loops serves the pcurves and the capping test.
    const std::vector<BoundaryCycle> loops = face.loops();
    return trimmed_face_box(face, loops, tolerance);
}

std::optional<PaddedBox> trimmed_face_box(const Face& face, std::span<const BoundaryCycle> loops, double tolerance) {
    const auto extent = trimmed_face_extent(face, loops);
    if (!extent) return std::nullopt;
    return padded_extent(*extent, tolerance);
}

template <typename Conic>
bool conic_arc_control_points(const Conic& conic, double a, double b,
                              absl::FunctionRef<void(const HomogeneousPoint2&)> visit) {
    constexpr double kHalfPi = std::numbers::pi / 2.0;
    if (!std::isfinite(a) || !std::isfinite(b)) return false;
    // An arc run backwards is the forward one's points in reverse.
    const bool backwards = a > b;
    if (backwards) std::swap(a, b);
    // The form refuses a degenerate or overlong sweep.
    if (!(b - a > 1e-9) || b - a > 64.0 * 2.0 * std::numbers::pi) return false;
    const double spans = std::ceil((b - a) / kHalfPi);
    if (!(spans >= 1.0 && spans <= 256.0)) return false;
    const std::size_t n = static_cast<std::size_t>(spans);
    const double step = (b - a) / static_cast<double>(n);
    // The inner knots (each twice) must rise strictly within the sweep.
    double knot = a;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double next = (a + static_cast<double>(i) * step) + step;
        if (!(next > knot) || !(next < b)) return false;
        knot = next;
    }
    // One span as the NURBS form makes it, the span's start point for the
    // first span only.
    auto span = [&](std::size_t i, bool with_start) {
        const double t0 = a + static_cast<double>(i) * step;
        const double t1 = t0 + step, tm = t0 + step / 2.0;
        const std::array<HomogeneousPoint2, 3> points = conic_span(conic, t0, t1, tm);
        if (!backwards) {
            if (with_start) visit(points[0]);
            visit(points[1]);
            visit(points[2]);
        } else {
            visit(points[2]);
            visit(points[1]);
            if (with_start) visit(points[0]);
        }
    };
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = backwards ? n - 1 - k : k;
        span(i, i == 0);
    }
    return true;
}

template bool conic_arc_control_points<Circle2>(const Circle2&, double, double,
                                                absl::FunctionRef<void(const HomogeneousPoint2&)>);
template bool conic_arc_control_points<Ellipse2>(const Ellipse2&, double, double,
                                                 absl::FunctionRef<void(const HomogeneousPoint2&)>);

namespace {

// A pcurve's rectangle alone, without the pcurve it was read from.
struct UvRect {
    bool usable = true;
    double u_min = 0.0, u_max = 0.0, v_min = 0.0, v_max = 0.0;
};

// Widens the box's rectangle to the point; a point that is not finite leaves
// the box unusable instead.
template <typename Box>
void take_uv_point(Box& box, Point2 p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
        box.usable = false;
        return;
    }
    box.u_min = std::min(box.u_min, p.x);
    box.u_max = std::max(box.u_max, p.x);
    box.v_min = std::min(box.v_min, p.y);
    box.v_max = std::max(box.v_max, p.y);
}

// The rectangle of a line pcurve's two ends over [a, b] (its NURBS form's
// control points), in a box whose rectangle is still empty.
template <typename Box>
void line_uv_box(const Line2& line, double a, double b, Box& box) {
    // An end that is not finite leaves no box, as the form's failure would.
    if (!std::isfinite(a) || !std::isfinite(b)) {
        box.usable = false;
        return;
    }
    take_uv_point(box, line.origin + (line.scale * a) * line.direction);
    take_uv_point(box, line.origin + (line.scale * b) * line.direction);
}

constexpr double kInf = std::numeric_limits<double>::infinity();

// The rectangle of the pcurve's control points (a line's two ends, which are
// its NURBS form's, and a circle's or ellipse's arc, without building the
// form).
PcurveUvBox pcurve_control_box(const TrimmedCurve2& pcurve) {
    PcurveUvBox box{pcurve, true, kInf, -kInf, kInf, -kInf};
    auto take = [&](Point2 p) { take_uv_point(box, p); };
    if (const Line2* line = std::get_if<Line2>(&pcurve.curve.value)) {
        line_uv_box(*line, pcurve.interval.start, pcurve.interval.end, box);
        return box;
    }
    // An arc's points straight from its angles; where they are not all
    // finite with positive weights the form decides, as for other curves.
    auto arc = [&](const auto& conic) {
        UvRect rect{true, kInf, -kInf, kInf, -kInf};
        const bool made =
            conic_arc_control_points(conic, pcurve.interval.start, pcurve.interval.end, [&](const HomogeneousPoint2& h) {
                if (!(std::isfinite(h.w) && h.w > 0.0)) {
                    rect.usable = false;
                    return;
                }
                take_uv_point(rect, Point2{h.x / h.w, h.y / h.w});
            });
        if (!made || !rect.usable) return false;
        box.u_min = rect.u_min;
        box.u_max = rect.u_max;
        box.v_min = rect.v_min;
        box.v_max = rect.v_max;
        return true;
    };
    if (const Circle2* circle = std::get_if<Circle2>(&pcurve.curve.value); circle != nullptr && arc(*circle))
        return box;
    if (const Ellipse2* ellipse = std::get_if<Ellipse2>(&pcurve.curve.value); ellipse != nullptr && arc(*ellipse))
        return box;
    const auto nurbs = pcurve.to_nurbs();
    if (!nurbs) {
        box.usable = false;
        return box;
    }
    for (const auto& h : nurbs->control_points) {
        if (!(std::isfinite(h.w) && h.w > 0.0)) {
            box.usable = false;
            return box;
        }
        take({h.x / h.w, h.y / h.w});
    }
    return box;
}

}  // namespace

std::optional<PointExtent> trimmed_face_extent(const Face& face, std::span<const BoundaryCycle> loops,
                                               PcurveUvBoxes* kept,
                                               std::span<const std::vector<std::optional<TrimmedCurve2>>> pcurves) {
    std::vector<LoopUvRect> rects;
    return trimmed_face_extent(face, loops, kept, pcurves, {}, rects);
}

std::optional<PointExtent> trimmed_face_extent(const Face& face, std::span<const BoundaryCycle> loops,
                                               PcurveUvBoxes* kept,
                                               std::span<const std::vector<std::optional<TrimmedCurve2>>> pcurves,
                                               std::span<const std::optional<LoopUvRect>> known,
                                               std::vector<LoopUvRect>& rects) {
    const Surface& surface = face.attr().surface;
    if (!pcurves.empty() && pcurves.size() != loops.size()) fault("a face's loop pcurves are one list per loop");
    if (!known.empty() && known.size() != loops.size()) fault("a face's known loop rectangles are one per loop");
    rects.clear();
    rects.reserve(loops.size());
    bool any = false;
    // Each loop's rectangle is its own running minima and maxima, the face's
    // those of its loops': the least (greatest) value met first wins in
    // either, so the face's rectangle is the one a single run would make.
    double u_min = kInf, u_max = -kInf, v_min = kInf, v_max = -kInf;
    std::optional<TrimmedCurve2> read_here;
    for (std::size_t i = 0; i < loops.size(); ++i) {
        const BoundaryCycle& loop = loops[i];
        if (!pcurves.empty() && pcurves[i].size() != loop.darts.size()) fault("a loop's pcurves are one per dart");
        if (!known.empty() && known[i]) {
            const LoopUvRect& rect = *known[i];
            if (!loop.darts.empty()) any = true;
            u_min = std::min(u_min, rect.u_min);
            u_max = std::max(u_max, rect.u_max);
            v_min = std::min(v_min, rect.v_min);
            v_max = std::max(v_max, rect.v_max);
            rects.push_back(rect);
            continue;
        }
        const double face_u_min = u_min, face_u_max = u_max, face_v_min = v_min, face_v_max = v_max;
        u_min = kInf;
        u_max = -kInf;
        v_min = kInf;
        v_max = -kInf;
        for (std::size_t j = 0; j < loop.darts.size(); ++j) {
            const Dart dart = loop.darts[j];
            const std::optional<TrimmedCurve2>* pcurve = nullptr;
            if (pcurves.empty()) {
                read_here = face.pcurve_at(dart);
                pcurve = &read_here;
            } else {
                pcurve = &pcurves[i][j];
            }
            if (!*pcurve) return std::nullopt;
            // A line's box is its two ends, cheaper made than looked up or
            // kept (the sides of a plate's many polygonal holes).
            if (const Line2* line = std::get_if<Line2>(&(*pcurve)->curve.value)) {
                UvRect rect{true, kInf, -kInf, kInf, -kInf};
                line_uv_box(*line, (*pcurve)->interval.start, (*pcurve)->interval.end, rect);
                if (!rect.usable) return std::nullopt;
                any = true;
                u_min = std::min(u_min, rect.u_min);
                u_max = std::max(u_max, rect.u_max);
                v_min = std::min(v_min, rect.v_min);
                v_max = std::max(v_max, rect.v_max);
                continue;
            }
            auto take_box = [&](const PcurveUvBox& box) {
                if (!box.usable) return false;
                any = true;
                u_min = std::min(u_min, box.u_min);
                u_max = std::max(u_max, box.u_max);
                v_min = std::min(v_min, box.v_min);
                v_max = std::max(v_max, box.v_max);
                return true;
            };
            if (kept != nullptr) {
                // The kept box is looked up first: most are found, and a
                // pcurve copied for the lookup would be thrown away.
                auto at = kept->find(std::pair{face.key, dart});
                if (at == kept->end())
                    at = kept->emplace(std::pair{face.key, dart}, pcurve_control_box(**pcurve)).first;
                else if (!(at->second.pcurve == **pcurve))
                    at->second = pcurve_control_box(**pcurve);
                if (!take_box(at->second)) return std::nullopt;
            } else {
                // Made only here: a box holds its pcurve, and the kept path
                // over a long boundary need not make an empty one per dart.
                const PcurveUvBox fresh = pcurve_control_box(**pcurve);
                if (!take_box(fresh)) return std::nullopt;
            }
        }
        rects.push_back({u_min, u_max, v_min, v_max});
        u_min = std::min(face_u_min, u_min);
        u_max = std::max(face_u_max, u_max);
        v_min = std::min(face_v_min, v_min);
        v_max = std::max(face_v_max, v_max);
    }
#ifndef NDEBUG
    if (!known.empty()) {
        std::vector<LoopUvRect> fresh;
        trimmed_face_extent(face, loops, nullptr, pcurves, {}, fresh);
        for (std::size_t i = 0; i < loops.size(); ++i)
            if (known[i] && (i >= fresh.size() || !(fresh[i] == *known[i])))
                fault("a known loop rectangle should be the one its pcurves give");
    }
#endif
    if (!any) return std::nullopt;
    // A face whose loops are all holes (a sphere with a bar fused on) covers
    // its surface's whole domain but for them: its holes' rectangle would box
    // the holes alone, and a tool crossing the face away from them would
    // never be paired with it. The loops' rectangles are still read above,
    // for the callers that keep them.
    const bool enclosed = std::any_of(loops.begin(), loops.end(),
                                      [](const BoundaryCycle& c) { return !c.role.is(LoopRole::Kind::Inner); });
    if (!enclosed) {
        const SurfaceDomain d = surface.domain();
        u_min = std::min(d.u_min, d.u_max);
        u_max = std::max(d.u_min, d.u_max);
        v_min = std::min(d.v_min, d.v_max);
        v_max = std::max(d.v_min, d.v_max);
        if (!std::isfinite(u_min) || !std::isfinite(u_max) || !std::isfinite(v_min) || !std::isfinite(v_max))
            return std::nullopt;
    }
    if (const NurbsSurface* nurbs = surface.get_if<NurbsSurface>()) {
        const auto [ua, ub] = nurbs->u_domain();
        const auto [va, vb] = nurbs->v_domain();
        if (u_min < ua || u_max > ub || v_min < va || v_max > vb) return std::nullopt;
        const auto patches = nurbs->to_bezier_patches();
        if (!patches) return std::nullopt;
        std::vector<Point> points;
        for (const NurbsSurface& patch : *patches) {
            const auto [pu0, pu1] = patch.u_domain();
            const auto [pv0, pv1] = patch.v_domain();
            if (u_min > pu1 || pu0 > u_max || v_min > pv1 || pv0 > v_max) continue;
            for (const auto& h : patch.control_points.points) {
                if (!(std::isfinite(h.w) && h.w > 0.0)) return std::nullopt;
                points.push_back(h.projected());
            }
        }
        return extent_of_points(points);
    }
    extend_to_poles(loops, surface, u_min, u_max, v_min, v_max);
    return extent_over_rectangle(surface, u_min, u_max, v_min, v_max);
}

std::optional<PaddedBox> face_box_for_broad_phase(const Model& model, FaceKey key, double tolerance) {
    if (!model.faces().contains(key)) fault("face should be in the model");
    const Face face{&model, key, false};
    bool capping = false, bounding = false;
    // One walk serves the roles and the trimmed box.
    const std::vector<BoundaryCycle> loops = face.loops();
    for (const BoundaryCycle& loop : loops) {
        if (loop.role.is(LoopRole::Kind::Capping)) capping = true;
        if (loop.role.is(LoopRole::Kind::Outer) || loop.role.is(LoopRole::Kind::Wrapping)) bounding = true;
    }
    if (!capping && bounding) return trimmed_face_box(face, loops, tolerance);
    const Surface& surface = face.attr().surface;
    const SurfaceDomain d = surface.domain();
    const double u0 = std::min(d.u_min, d.u_max), u1 = std::max(d.u_min, d.u_max);
    const double v0 = std::min(d.v_min, d.v_max), v1 = std::max(d.v_min, d.v_max);
    if (!std::isfinite(u0) || !std::isfinite(u1) || !std::isfinite(v0) || !std::isfinite(v1)) return std::nullopt;
    return box_over_rectangle(surface, u0, u1, v0, v1, tolerance);
}

std::optional<PaddedBox> faces_union_box(const Model& model, std::span<const FaceKey> faces, double tolerance) {
    if (faces.empty()) return std::nullopt;
    std::optional<PaddedBox> result;
    bool missing = false;
    for (FaceKey key : faces) {
        const auto box = face_box_for_broad_phase(model, key, tolerance);
        if (!box) {
            missing = true;
            continue;
        }
        result = result ? result->united(*box) : *box;
    }
    if (missing) return std::nullopt;
    return result;
}

namespace {

// A box with its sort keys on the three axes (twice its centre, in the total
// order) and its face's packed key, made once for the whole build.
struct SortEntry {
    std::int64_t centre[3];
    std::uint64_t packed;
    const FaceBox* box;
};

std::unique_ptr<FaceBoxNode> build_node(std::span<SortEntry> entries) {
    auto node = std::make_unique<FaceBoxNode>();
    if (entries.size() == 1) {
        node->bounds = entries[0].box->box();
        node->children = FaceBoxNode::Leaf{entries[0].box->face};
        return node;
    }
    // The union in six running values: this loop runs over every box on each
    // level of the tree.
    const FaceBox& first = *entries[0].box;
    double x0 = first.min.x, y0 = first.min.y, z0 = first.min.z;
    double x1 = first.max.x, y1 = first.max.y, z1 = first.max.z;
    for (const SortEntry& e : entries.subspan(1)) {
        const FaceBox& b = *e.box;
        x0 = std::min(x0, b.min.x);
        y0 = std::min(y0, b.min.y);
        z0 = std::min(z0, b.min.z);
        x1 = std::max(x1, b.max.x);
        y1 = std::max(y1, b.max.y);
        z1 = std::max(z1, b.max.z);
    }
    const PaddedBox bounds{{x0, y0, z0}, {x1, y1, z1}};
    node->bounds = bounds;
    const double ex = bounds.max.x - bounds.min.x, ey = bounds.max.y - bounds.min.y, ez = bounds.max.z - bounds.min.z;
    int axis = total_order_key(ex) <= total_order_key(ey) ? 1 : 0;
    const double candidate = axis == 1 ? ey : ex;
    if (total_order_key(ez) >= total_order_key(candidate)) axis = 2;
    // The halves only need the median in place: each half orders its own
    // boxes again on its own axis, so a full sort here would make the build
    // n·log²n. The order is total, so the halves hold the same boxes.
    const std::size_t half = entries.size() / 2;
    std::nth_element(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(half), entries.end(),
                     [axis](const SortEntry& a, const SortEntry& b) {
                         if (a.centre[axis] != b.centre[axis]) return a.centre[axis] < b.centre[axis];
                         return a.packed < b.packed;
                     });
    node->children = FaceBoxNode::Branch{build_node(entries.first(half)), build_node(entries.subspan(half))};
    return node;
}

void query_node(const FaceBoxNode& node, const std::optional<PaddedBox>& box, std::vector<FaceKey>& out) {
    if (box && !node.bounds.meets(*box)) return;
    if (const auto* leaf = std::get_if<FaceBoxNode::Leaf>(&node.children)) {
        out.push_back(leaf->face);
        return;
    }
    const auto& branch = std::get<FaceBoxNode::Branch>(node.children);
    query_node(*branch.left, box, out);
    query_node(*branch.right, box, out);
}

}  // namespace

FaceBoxTree FaceBoxTree::build(std::vector<FaceBox> boxes) {
    FaceBoxTree tree;
    if (boxes.empty()) return tree;
    std::vector<SortEntry> entries;
    entries.reserve(boxes.size());
    for (const FaceBox& b : boxes)
        entries.push_back({{total_order_key(b.min.x + b.max.x), total_order_key(b.min.y + b.max.y),
                            total_order_key(b.min.z + b.max.z)},
                           b.face.packed(),
                           &b});
    tree.root = build_node(entries);
    return tree;
}

std::vector<FaceKey> FaceBoxTree::query(const std::optional<PaddedBox>& box) const {
    std::vector<FaceKey> out;
    if (root) query_node(*root, box, out);
    return out;
}

}  // namespace tolm
