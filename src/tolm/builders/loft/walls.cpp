// The wall of one skinned loft column: a four-sided face over the column's
// surface, or, for closed sections with a single column, a band closed in u
// whose two section edges are joined by a seam. Each wall is built from fresh
// darts with its own edges and vertices; the driver sews them (faces.cpp and
// modeling/loft.cpp).
#include <array>

#include "tolm/builders/loft/loft.h"
#include "tolm/geometry/dim3/curve.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/model/model.h"

namespace tolm {
namespace {

// The pcurve starts at `from` when its parameter is 0 and reaches `from` + `direction` at 1. From
// (1, 0) with direction (0, 1) it ends at (1, 1).
TrimmedCurve2 unit_line(Point2 from, Vector2 direction) {
    return TrimmedCurve2{Curve2(Line2{from, direction, 1.0}), Interval{0.0, 1.0}};
}

// Puts the column into a failed extraction's error and reports the surface's control point count
// in v as the number of sections.
LoftResult<NurbsCurve> iso_curve(NurbsResult<NurbsCurve> curve, std::size_t column, const NurbsSurface& surface) {
    if (!curve) {
        return std::unexpected(LoftError::ColumnSkinningFailed{std::move(curve.error()), column,
                                                               surface.control_points.nv});
    }
    return std::move(*curve);
}

LoftResult<void> linked(EditResult<void> result) {
    if (!result) return std::unexpected(loft_edit_failure(std::move(result.error())));
    return {};
}

}  // namespace

// Edge k owns darts d[2k] and d[2k + 1] and runs from corner k to corner k + 1, counter-clockwise
// round the unit square. Corners, curves, pcurves and the returned darts all rely on this
// numbering, so a change to one has to be carried through the others.
LoftResult<LoftWall> skin_section_columns(Model& model, std::size_t column, NurbsSurface surface,
                                          const std::vector<EntityKey>& lineage) {
    // Bottom on the first section (u from 0 to 1), right at u = 1, top on the
    // last section run back (u from 1 to 0), left at u = 0 run down.
    auto bottom = iso_curve(surface.iso_curve_at_v(0.0), column, surface);
    if (!bottom) return std::unexpected(bottom.error());
    auto right = iso_curve(surface.iso_curve_at_u(1.0), column, surface);
    if (!right) return std::unexpected(right.error());
    auto top = iso_curve(surface.iso_curve_at_v(1.0), column, surface);
    if (!top) return std::unexpected(top.error());
    auto left = iso_curve(surface.iso_curve_at_u(0.0), column, surface);
    if (!left) return std::unexpected(left.error());
    // Top and left are extracted with u and v increasing, against the direction of the loop.
    // Reversing them makes each edge's curve start at its dart d[2k], as its pcurve does.
    std::array<Curve, 4> curves{Curve(std::move(*bottom)), Curve(std::move(*right)), Curve(top->reversed()),
                                Curve(left->reversed())};
    const std::array<Point, 4> corners{surface.point_at(0.0, 0.0), surface.point_at(1.0, 0.0),
                                       surface.point_at(1.0, 1.0), surface.point_at(0.0, 1.0)};

    // The model is first changed here, so a failed iso curve above leaves it untouched. A failed
    // link below returns with the darts already added, and undoing them is left to the caller.
    Dart d[8];
    for (Dart& dart : d) dart = model.add_dart();
    for (int k = 0; k < 4; ++k) {
        if (auto r = linked(model.link(Dim::Zero, d[2 * k], d[2 * k + 1])); !r) return std::unexpected(r.error());
    }
    // Joins the end of each edge to the start of the next; for k = 3 the index (2 * 3 + 2) % 8 is
    // 0, which closes the loop from d[7] back to d[0].
    for (int k = 0; k < 4; ++k) {
        if (auto r = linked(model.link(Dim::One, d[2 * k + 1], d[(2 * k + 2) % 8])); !r) {
            return std::unexpected(r.error());
        }
    }
    std::array<VertexKey, 4> v{VertexKey::null(), VertexKey::null(), VertexKey::null(), VertexKey::null()};
    for (int m = 0; m < 4; ++m) {
        // Registering d[2m] is enough for the corner: the links above put the previous edge's last
        // dart into the same vertex cell, for example d[7] with d[0] at corner 0.
        v[m] = model.add_vertex(VertexAttr{d[2 * m], corners[m], std::nullopt}, Lineage::merged(lineage));
    }
    std::array<EdgeKey, 4> e{EdgeKey::null(), EdgeKey::null(), EdgeKey::null(), EdgeKey::null()};
    for (int k = 0; k < 4; ++k) {
        e[k] = model.add_edge(EdgeAttr{d[2 * k], std::move(curves[k]), std::nullopt}, Lineage::merged(lineage));
    }
    const std::array<Point2, 4> square{Point2{0.0, 0.0}, Point2{1.0, 0.0}, Point2{1.0, 1.0}, Point2{0.0, 1.0}};
    PcurveMap pcurves;
    pcurves.reserve(4);
    for (int k = 0; k < 4; ++k) {
        // Keyed by the dart at which the edge's curve starts, so both run the same way. For k = 2
        // the line leaves (1, 1) in direction (-1, 0) and ends at (0, 1), matching the reversed
        // top curve.
        pcurves.insert_or_assign(d[2 * k], unit_line(square[k], square[(k + 1) % 4] - square[k]));
    }
    model.add_profile(d[0], Lineage::merged(lineage));
    // The surface is moved into the face here, so the iso curves and corner points had to be taken
    // from it earlier.
    const FaceKey face =
        model.add_face(FaceAttr::new_(Surface(std::move(surface)), d[0], {}, std::move(pcurves)), Lineage::merged(lineage));

    LoftWall wall;
    wall.kind = LoftWallKind::FourSided;
    // The left edge runs down from corner 3 to corner 0, so its dart on the first section is its
    // second one, d[7]. The right edge runs up from corner 1, so there it is its first, d[2].
    wall.start_side = d[7];
    wall.end_side = d[2];
    wall.face = face;
    wall.first_section = d[0];
    // The top edge runs from u = 1 to u = 0, so its dart at u = 0 is the second one, d[5].
    wall.last_section = d[5];
    wall.seed = d[0];
    // In each of these records the vertex at the named dart comes before the one at the edge's
    // other end. That is why the last section lists v[3] before v[2].
    wall.start_side_keys = {d[7], e[3], v[0], v[3]};
    wall.end_side_keys = {d[2], e[1], v[1], v[2]};
    wall.first_section_keys = {d[0], e[0], v[0], v[1]};
    wall.last_section_keys = {d[5], e[2], v[3], v[2]};
    return wall;
}

// Builds two separate one-edge loops, makes a face between them and then cuts that face from one
// loop to the other, which creates the seam.
LoftResult<LoftWall> build_band_wall(Model& model, std::size_t column, NurbsSurface surface, const SeamPoints& seams,
                                     const std::vector<EntityKey>& lineage) {
    auto bottom = iso_curve(surface.iso_curve_at_v(0.0), column, surface);
    if (!bottom) return std::unexpected(bottom.error());
    auto top = iso_curve(surface.iso_curve_at_v(1.0), column, surface);
    if (!top) return std::unexpected(top.error());

    struct BandLoop {
        Dart a, b;
        EdgeKey edge = EdgeKey::null();
        std::optional<VertexKey> vertex;
    };
    const auto section_loop = [&](Curve curve, const std::optional<Point>& seam) -> LoftResult<BandLoop> {
        BandLoop loop;
        loop.a = model.add_dart();
        loop.b = model.add_dart();
        if (auto r = linked(model.link(Dim::Zero, loop.a, loop.b)); !r) return std::unexpected(r.error());
        // Linking the same two darts in both dimensions makes the edge meet itself, so its start
        // and end are one vertex cell.
        if (auto r = linked(model.link(Dim::One, loop.a, loop.b)); !r) return std::unexpected(r.error());
        loop.edge = model.add_edge(EdgeAttr{loop.a, std::move(curve), std::nullopt}, Lineage::merged(lineage));
        if (seam) {
            loop.vertex = model.add_vertex(VertexAttr{loop.a, *seam, std::nullopt}, Lineage::merged(lineage));
        } else {
            // No vertex: the closed edge owns its one vertex cell.
            model.embedding_mut().insert(Dim::Zero, loop.a, CellOwner(loop.edge));
        }
        model.add_profile(loop.a, Lineage::merged(lineage));
        return loop;
    };
    auto first = section_loop(Curve(std::move(*bottom)), seams.first);
    if (!first) return std::unexpected(first.error());
    // The last section is run backwards, so the two loops go round the band in opposite directions
    // in u.
    auto last = section_loop(Curve(top->reversed()), seams.last);
    if (!last) return std::unexpected(last.error());

    PcurveMap pcurves;
    pcurves.reserve(2);
    pcurves.insert_or_assign(first->a, unit_line(Point2{0.0, 0.0}, Vector2{1.0, 0.0}));
    pcurves.insert_or_assign(last->a, unit_line(Point2{1.0, 1.0}, Vector2{-1.0, 0.0}));
    // Neither loop closes in the parameter plane, as each crosses the full width in u: one from
    // (0, 0) to (1, 0), the other from (1, 1) to (0, 1). They are therefore declared as wrapping
    // in U.
    std::vector<LoopDefinition> loops{LoopDefinition::wrapping(first->a, ParameterAxis::U),
                                      LoopDefinition::wrapping(last->a, ParameterAxis::U)};
    const FaceKey face = model.add_face(FaceAttr::from_loops(Surface(std::move(surface)), std::move(loops),
                                                             std::move(pcurves)),
                                        Lineage::merged(lineage));
    // The cut needs the registered face and one dart from each loop, so it comes after add_face.
    if (auto cut = model.insert_cut(face, first->a, last->a); !cut) {
        return std::unexpected(loft_edit_failure(std::move(cut.error())));
    }

    LoftWall wall;
    wall.kind = LoftWallKind::Band;
    wall.face = face;
    wall.first_section = first->a;
    // The reversed last edge starts at u = 1 with dart a, so b is its dart at u = 0. The first
    // section runs forward and uses a.
    wall.last_section = last->b;
    wall.seed = first->a;
    // A closed edge begins and ends at the same vertex, so it is given twice; both are empty when
    // the section has no seam point. The side darts and their records keep their defaults, since a
    // band has no neighbouring columns.
    wall.first_section_keys = {first->a, first->edge, first->vertex, first->vertex};
    wall.last_section_keys = {last->b, last->edge, last->vertex, last->vertex};
    return wall;
}

}  // namespace tolm
