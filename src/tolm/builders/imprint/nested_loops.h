// Loops placed one inside another on one face: a loop inside another lies in
// the face the other's placement makes, so loops go in by depth (how many of
// the others enclose them), each into the face of the innermost loop around
// it placed before it. Shared by the closed imprints (imprint_face) and the
// cycles the open imprints close into (imprint_walk).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <utility>
#include <vector>

#include "tolm/geometry/dim2/point.h"
#include "tolm/model/keys.h"

namespace tolm {

// A placed closed loop's samples with their box.
struct PlacedRing {
    std::vector<Point2> points;
    Point2 lo, hi;
    FaceKey face = FaceKey::null();  // the face made inside the loop, once placed

    static PlacedRing of(std::vector<Point2> points) {
        PlacedRing r{std::move(points), {0, 0}, {0, 0}};
        if (r.points.empty()) return r;
        r.lo = r.hi = r.points.front();
        for (const Point2& p : r.points) {
            r.lo = {std::min(r.lo.x, p.x), std::min(r.lo.y, p.y)};
            r.hi = {std::max(r.hi.x, p.x), std::max(r.hi.y, p.y)};
        }
        return r;
    }

    bool encloses(Point2 p) const {
        if (points.empty() || p.x < lo.x || p.x > hi.x || p.y < lo.y || p.y > hi.y) return false;
        bool inside = false;
        const std::size_t n = points.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Point2 a = points[i], b = points[(i + 1) % n];
            if ((p.y < a.y) != (p.y < b.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) inside = !inside;
        }
        return inside;
    }

    // encloses for a point of a surface periodic in u and/or v (a period of
    // 0 for none): the ring's samples follow its pcurve, which may run a whole
    // period away from the point's own parameters (a loop across a sphere's
    // seam laid out past it), so the point is moved by whole periods into the
    // ring's box first. A ring narrower than a period holds one copy at most.
    bool encloses(Point2 p, Point2 periods) const {
        const auto into = [](double x, double lo, double hi, double period) {
            if (!(period > 0.0) || !std::isfinite(period) || (x >= lo && x <= hi)) return x;
            const double moved = x + period * std::floor((hi - x) / period);
            return moved >= lo ? moved : x;
        };
        return encloses(Point2{into(p.x, lo.x, hi.x, periods.x), into(p.y, lo.y, hi.y, periods.y)});
    }
};

// The order to place `count` loops in: by depth, outermost first, each
// loop's depth read at `probes[j]`, a point of loop j, against the others'
// `samples`; both are read only for two loops or more. `periods` are the
// face's surface periods in u and v, 0 where it has none.
struct NestedLoops {
    std::vector<PlacedRing> rings;  // empty for fewer than two loops
    std::vector<Point2> probes;
    std::vector<std::size_t> depth, order;
    Point2 periods{0, 0};

    static NestedLoops of(std::size_t n, std::vector<std::vector<Point2>> samples, std::vector<Point2> probes,
                          Point2 periods = {0, 0}) {
        NestedLoops out;
        out.periods = periods;
        out.depth.assign(n, 0);
        out.order.resize(n);
        std::iota(out.order.begin(), out.order.end(), std::size_t{0});
        if (n < 2 || samples.size() != n || probes.size() != n) return out;
        out.probes = std::move(probes);
        out.rings.reserve(n);
        for (std::vector<Point2>& s : samples) out.rings.push_back(PlacedRing::of(std::move(s)));
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t i = 0; i < n; ++i)
                if (i != j && out.rings[i].encloses(out.probes[j], periods)) ++out.depth[j];
        std::stable_sort(out.order.begin(), out.order.end(),
                         [&](std::size_t a, std::size_t b) { return out.depth[a] < out.depth[b]; });
        return out;
    }

    // The face that loop j goes into: that of the innermost loop placed
    // around it, else `face`.
    FaceKey host(std::size_t j, FaceKey face) const {
        FaceKey out = face;
        std::size_t host_depth = 0;
        for (std::size_t i = 0; i < rings.size(); ++i) {
            if (i == j || rings[i].face.is_null() || depth[i] < host_depth) continue;
            if (!rings[i].encloses(probes[j], periods)) continue;
            out = rings[i].face;
            host_depth = depth[i];
        }
        return out;
    }

    void placed(std::size_t j, FaceKey new_face) {
        if (j < rings.size()) rings[j].face = new_face;
    }
};

}  // namespace tolm
