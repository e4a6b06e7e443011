// The contents of the submodules tolm.core.modeling.edges, .profiles, .revolve,
// .faces, .sweep, .transform, .loft and .solids, in the order of registration,
// for the module table of init.cpp. Each function's body is in the file of its submodule;
// EdgeSplitResult in edge_split_result.cpp.
#pragma once

#include "tolm/bindings/python/class_object.h"
#include "tolm/bindings/python/modeling/edge_split_result.h"
#include "tolm/builders/sweep/sweep.h"

namespace tolm::python {

// line, arc, helix, circle, split.
extern PyMethodDef edges_functions[5];
// rectangle, square, polyline, polygon, arc, from_edges, from_edge, appended.
extern PyMethodDef profiles_functions[8];
// rectangle, square, polygon, polygon_with_holes, circle, annulus, from_profile,
// split_boundary_edge.
extern PyMethodDef faces_functions[8];
// edge, profile, face.
extern PyMethodDef revolve_functions[3];
// extrude_profile, extrude_face, face_along_edge, face_along_profile.
extern PyMethodDef sweep_functions[4];
// The options of the sweeps along an edge or a profile (sweep.cpp).
extern ValueClass<SweepOptions> sweep_options_class;
// moved_edge, moved_profile, moved_face, moved_sheet, moved_solid.
extern PyMethodDef transform_functions[5];
// profiles, faces.
extern PyMethodDef loft_functions[2];
// block, cylinder, sphere, torus, extruded.
extern PyMethodDef solids_functions[5];

}  // namespace tolm::python
