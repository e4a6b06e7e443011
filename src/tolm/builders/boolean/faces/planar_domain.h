// Face operands laid out in their common plane: each operand's surface and,
// per face piece, its region as a parameter-space polygon that the planar
// face driver classifies other operands' probe points against; and, after a
// fuse has sewn its kept pieces, the healing along the spans that joins pieces
// lying side by side into one face.
#pragma once

#include <cmath>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tolm/builders/boolean/contacts/polyline_bands.h"
#include "tolm/builders/boolean/errors.h"
#include "tolm/builders/boolean/settings.h"
#include "tolm/builders/boolean/solid/arrangement.h"
#include "tolm/builders/boolean/solid/sewing.h"
#include "tolm/builders/boolean/split_plan.h"
#include "tolm/geometry/dim2/point.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/model/keys.h"
#include "tolm/model/views/face_domain.h"

namespace tolm {

class Model;

// Items with (u, v) boxes, each listed under every cell of a grid its box
// crosses, so that a point meets the few items of its cell rather than all
// of them; an item without a finite box is met wherever the point lies.
struct BoxGrid {
    using Box = std::optional<std::pair<Point2, Point2>>;

    Point2 origin;
    double scale_x = 0.0;
    double scale_y = 0.0;
    std::uint32_t columns = 1;
    std::uint32_t rows = 1;
    std::uint32_t count = 0;             // items, boxed or not
    std::vector<std::uint32_t> starts;   // per cell (row by row), and one past the last, into `listed`
    std::vector<std::uint32_t> listed;   // item numbers, cell by cell, each cell's ascending
    std::vector<std::uint32_t> unboxed;  // ascending

    // Nothing for fewer than `least` finite boxes or for more than 2^32 items.
    static std::optional<BoxGrid> of(std::span<const Box> boxes, std::size_t least);

    // The items whose boxes may hold the point, ascending: those listed in
    // its cell and the unboxed ones; every item for a point not finite.
    void near(Point2 uv, std::vector<std::uint32_t>& out) const;

    // Whether `held(i)` answers true for one of the items near(uv) gives,
    // asked in no particular order and at most once each.
    template <typename Held>
    bool any_near(Point2 uv, Held&& held) const {
        if (!(std::isfinite(uv.x) && std::isfinite(uv.y))) {
            for (std::uint32_t i = 0; i < count; ++i)
                if (held(i)) return true;
            return false;
        }
        const std::uint32_t cell = cell_of(uv);
        for (std::uint32_t at = starts[cell]; at < starts[cell + 1]; ++at)
            if (held(listed[at])) return true;
        for (std::uint32_t i : unboxed)
            if (held(i)) return true;
        return false;
    }

    // The cell of a finite point; one outside the grid is in the nearest.
    std::uint32_t cell_of(Point2 uv) const;
};

struct PlanarRegion {
    DomainPolygon polygon;
    ContactEntity face;
    // A (u, v) box no point the polygon answers inside or on-boundary for
    // can leave; unbounded for a region without an enclosing loop.
    Point2 lo;
    Point2 hi;
    // Per loop of the polygon, where it has one: a (u, v) box that a point
    // outside it is neither on that loop's boundary nor inside its polyline
    // for, so that a plate with many holes tests a point against the few
    // holes near it.
    std::vector<std::optional<std::pair<Point2, Point2>>> loop_boxes;
    // Per loop of many pieces: each piece with a box like the loop's listed
    // under the bands of one axis its box crosses, so that a point meets the
    // few pieces of its band rather than the whole loop (a target's outline
    // that every tool has notched); empty for a loop tested piece by piece.
    struct PieceBands {
        bool by_x = true;
        double origin = 0.0;
        double scale = 0.0;
        std::vector<std::uint32_t> starts;   // per band, and one past the last, into `listed`
        std::vector<std::uint32_t> listed;   // piece numbers, band by band
        std::vector<std::uint32_t> unboxed;  // pieces tested wherever the point lies
        std::vector<std::pair<Point2, Point2>> boxes;  // per piece; only a listed piece's is read

        std::size_t band_of(double t) const;
    };
    std::vector<PieceBands> piece_bands;
    // Per polyline of a loop with piece bands: its segments by the v they
    // cross, so that the even-odd rule reads the few a point's ray may
    // cross; nothing for a polyline read whole.
    std::vector<std::optional<PolylineBands>> polyline_bands;
    // The loops by their boxes (loop_boxes) when many are boxed: a plate
    // with many holes tests a point against the holes of its cell.
    std::optional<BoxGrid> loop_grid;

    // Whether the point may lie inside or on the region: the box first, then
    // the polygon.
    bool holds(Point2 uv) const;
};

// One operand in the plane. Owns its copies: it never refers back to the model.
struct PlanarDomain {
    Surface surface;  // the first piece's
    std::vector<PlanarRegion> regions;  // one per piece, in plan order
    // The regions by their boxes (lo, hi) when many are boxed, so that a
    // point meets the regions whose boxes may hold it.
    std::optional<BoxGrid> region_grid;

    // Whether some region holds the point (PlanarRegion::holds).
    bool holds(Point2 uv) const;
};

// MissingGeometry for a listed piece that is not a live face, MissingTrimCurve
// when a piece has no polygon, EmptyResult for a plan without pieces.
std::expected<PlanarDomain, BooleanError> planar_operand_domain(const Model& model, const SplitPlan& plan,
                                                                const BooleanTolerances& tolerances);

// Heals only the span edges (as sewing left them, followed through its edge
// merges) and their end vertices; the (survivor, absorbed) face merges in the
// order healing made them. HealingFailed carries the healing error.
std::expected<std::vector<std::pair<FaceKey, FaceKey>>, BooleanError> merge_planar_faces(
    Model& model, const Arrangement& arrangement, const EdgeMerges& edge_merges, const VertexMerges& vertex_merges,
    const BooleanTolerances& tolerances);

}  // namespace tolm
