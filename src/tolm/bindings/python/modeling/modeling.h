// The contents of the submodules tolm.core.modeling.booleans, .edges, .profiles, .revolve,
// .faces, .sweep, .transform, .heal, .loft and .solids, in the order of registration,
// for the module table of init.cpp. Each function's body is in the file of its submodule;
// EdgeSplitResult in edge_split_result.cpp.
#pragma once

#include "tolm/bindings/python/class_object.h"
#include "tolm/bindings/python/modeling/edge_split_result.h"
#include "tolm/builders/sweep/sweep.h"
#include "tolm/healing/healing.h"
#include "tolm/model/handles.h"
#include "tolm/model/shared_model.h"

#include <vector>

namespace tolm::python {

// fuse, cut, intersect (booleans.cpp).
extern PyMethodDef solid_boolean_functions[3];
// The result of a face Boolean and fuse_faces, cut_faces, intersect_faces
// (face_booleans.cpp): the result faces, possibly none, on their model.
struct FaceBooleanRecord {
    SharedModel model;
    std::vector<FaceKey> faces;
};
extern ValueClass<FaceBooleanRecord> face_boolean_result_class;
extern PyMethodDef face_boolean_functions[3];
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
// The classes and the function of tolm.core.modeling.heal (heal.cpp): the
// options, the report of a run, and a healed solid with its report.
struct HealingResultRecord {
    SolidHandle solid;
    HealingReport report;
};
extern ValueClass<HealingOptions> healing_options_class;
extern ValueClass<HealingReport> healing_report_class;
extern ValueClass<HealingResultRecord> healing_result_class;
// solid.
extern PyMethodDef heal_functions[1];
// profiles, faces.
extern PyMethodDef loft_functions[2];
// block, cylinder, sphere, torus, extruded.
extern PyMethodDef solids_functions[5];

}  // namespace tolm::python
