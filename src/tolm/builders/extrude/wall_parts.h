// The pieces of the lateral walls that the face and profile extrusions share
// (walls.cpp): what a bottom dart's edge gives before any edit, the wall it
// sweeps, the ring of darts, and the pcurve between two corners.
#pragma once

#include <span>

#include <optional>
#include <utility>

#include "tolm/builders/extrude/extrude.h"
#include "tolm/geometry/dim3/trimmed_curve.h"

namespace tolm {

struct Face;

// The extrusion of a face its builder has just made alone in its model, one
// record to a cell, with its outer loop anticlockwise in its plane's frame (a
// block's rectangle, a cylinder's disc): the face then faces along its
// surface's normal, and is all its model holds, without laying out its domain
// or walking its cells to find so. Debug builds check both.
ExtrudeResult<FaceExtrusion> extrude_built_face_into_solid(Model& model, FaceKey face, Vector d);

// What the wall of one bottom dart reads of the model, read before the first
// edit so that no lateral waits for the dart index to be rebuilt.
struct SweptEdge {
    Dart dart;
    std::optional<EdgeKey> edge;
    std::optional<TrimmedCurve> trimmed;  // oriented by the dart
    std::optional<VertexKey> end_vertex;  // at the dart's alpha0 partner
};

SweptEdge read_swept_edge(const Model& model, Dart bottom);
// `size` is the swept shape's size (sweep_size): lengths below 1e-9 of it,
// or of 1 for a larger shape, are none.
ExtrudeResult<WallGeometry> wall_geometry_of(const SweptEdge& swept, Vector d, double size);

// The size every zero test of a sweep is relative to: the diagonal of the box
// of `model`'s vertices and of five samples along each edge. `model` holds
// only the shape to sweep.
double sweep_size(const Model& model);
// The same for the face's edges, in a model that may hold more.
double face_sweep_size(const Face& face);
// The same from the face's edges, as Face::edges lists them.
double face_sweep_size(const Model& model, std::span<const Edge> edges);

// The frame of a plane wall from P0 with x along the edge vector c and y along
// the part of d across it; DegenerateSweep at `dart` when no such frame is
// sound, ZeroLengthEdge when c has no length; lengths count in units of the
// swept shape's `size`.
ExtrudeResult<Frame> edge_wall_frame(const Point& p0, const Vector& c, const Vector& d, Dart dart, double size);
// The same wall's frame with y along d and x along the part of c across it:
// the wall's (u, v) domain is then as wide in u as the edge is across d,
// however far d reaches, and the integrals over it lose no digits to the
// length of the sweep. Same errors as edge_wall_frame.
ExtrudeResult<Frame> lengthwise_wall_frame(const Point& p0, const Vector& c, const Vector& d, Dart dart,
                                           double size);

// The end parameter of a wall over an arc of a circle or an ellipse walked
// from u0: a full turn when the arc closes, else the span it walks. Other
// kinds keep u1. The arc closes when P0 and P1 lie within 1e-9 of `size`.
double swept_arc_end(const Curve& curve, double u0, double u1, const Point& p0, const Point& p1,
                     const Interval& walked, double size);

// The curve parameters (u0, u1) a ruled or cylindrical wall spans over the
// walked interval from P0 to P1.
std::pair<double, double> swept_curve_span(const Curve& curve, const Interval& walked, const Point& p0,
                                           const Point& p1, double size);

// The Line2 pcurve over [0, 1] from one corner to the other; of no length
// when they lie within 1e-9.
TrimmedCurve2 corner_to_corner_pcurve(Point2 from, Point2 to);

// Every point of the model moved by d lies finitely and carried, and d is no
// longer than a double holds; otherwise the refusal, naming the first
// vertex (or the start of the first edge's curve) where it rises from.
// `model` holds only the shape to raise.
ExtrudeResult<void> check_raised_copy(const Model& model, Vector d);

// The face `model` holds alone, swept by d, keeps its area and the solid's
// volume within the doubles: UncarriedVolume otherwise. Its size is the
// diagonal of the box of its vertices and of five samples along each edge.
ExtrudeResult<void> check_swept_measures(const Model& model, Vector d);

// Eight fresh darts D0 … D7 made one ring of four sides: the alpha0 pairs
// (D0, D1) … (D6, D7), then the alpha1 pairs (D1, D2) … (D7, D0).
ExtrudeResult<void> add_dart_ring(Model& model, Dart (&darts)[8]);

// Stores the pcurve under the dart, or under its alpha0 partner run the other
// way when the face is registered turned over.
void register_turned(PcurveMap& pcurves, const GMap& map, Dart dart, TrimmedCurve2 pcurve, bool turned_over);

ExtrudeResult<LateralWall> build_wall_ring(Model& model, const WallGeometry& wall, EdgeKey source,
                                           Vector d, bool turned_over);
ExtrudeResult<EdgeKey> add_side_edge_from(Model& model, const LateralWall& lateral, std::optional<VertexKey> start);

}  // namespace tolm
