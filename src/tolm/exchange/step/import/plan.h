// The import plan of one solid: what the import knows of it before anything is
// built in a model. Shells of faces, faces of loops, loops of edge uses, each
// named by the instance names it came from; edges and vertices are matched
// across faces by those names alone. The face reader (faces.h, loops.h) fills
// it, the solid import (solids.h) checks it, the builder (build.h) builds it.
#pragma once

#include <cstddef>
#include <variant>
#include <vector>

#include "tolm/exchange/step/file/value.h"
#include "tolm/geometry/dim2/curve.h"
#include "tolm/geometry/dim3/curve.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/geometry/dim3/surface.h"

namespace tolm {

// One ORIENTED_EDGE of a loop, in the direction the loop walks it.
struct PlannedEdgeUse {
    Curve curve;           // the edge's curve as read, never reversed
    TrimmedCurve2 pcurve{Curve2(Line2{}), Interval{0.0, 1.0}};  // on the face's surface, start to end
    EntityId edge;         // the EDGE_CURVE
    EntityId start;        // the VERTEX_POINT the walk enters at
    EntityId end;          // the VERTEX_POINT the walk leaves at
    Point start_point;     // millimetres
    Point end_point;
    bool along_curve = true;  // the walk runs the curve's own way

    friend bool operator==(const PlannedEdgeUse&, const PlannedEdgeUse&) = default;
};

// The uses of one bound in walking order; each use ends where the next starts
// and the last ends where the first starts.
struct PlannedLoop {
    std::vector<PlannedEdgeUse> uses;
    double signed_area = 0.0;  // of the pcurves in (u, v), counter-clockwise positive

    friend bool operator==(const PlannedLoop&, const PlannedLoop&) = default;
};

struct PlannedFace {
    struct Bounded {
        Surface surface;
        std::vector<PlannedLoop> loops;  // in the face's bounds order
        std::size_t outer = 0;           // index into loops
        // Every loop is a hole: the face is its closed surface less the
        // regions they bound (a sphere less a disc has no outer loop).
        bool holes_only = false;

        friend bool operator==(const Bounded&, const Bounded&) = default;
    };
    // A face without a boundary on a surface that closes on itself.
    struct Boundaryless {
        Surface surface;
        bool reversed = false;  // the face's same_sense was .F.

        friend bool operator==(const Boundaryless&, const Boundaryless&) = default;
    };

    std::variant<Bounded, Boundaryless> value;

    template <typename K>
    bool is() const {
        return std::holds_alternative<K>(value);
    }
    template <typename K>
    const K* get_if() const {
        return std::get_if<K>(&value);
    }
    template <typename K>
    K* get_if() {
        return std::get_if<K>(&value);
    }

    friend bool operator==(const PlannedFace&, const PlannedFace&) = default;
};

// The faces of one CLOSED_SHELL in its order; faces left out are absent.
struct PlannedShell {
    std::vector<PlannedFace> faces;

    friend bool operator==(const PlannedShell&, const PlannedShell&) = default;
};

// The outer shell first, then one shell per void in the solid's order.
struct PlannedSolid {
    std::vector<PlannedShell> shells;

    friend bool operator==(const PlannedSolid&, const PlannedSolid&) = default;
};

// The shell walked the other way: every loop's uses in reverse order, each use
// with its ends, points and pcurve interval swapped and along_curve negated,
// every area negated; a boundaryless face has its sense flipped. Surfaces,
// curves, edges and the loop order stay.
void reverse_planned_shell(PlannedShell& shell);

}  // namespace tolm
