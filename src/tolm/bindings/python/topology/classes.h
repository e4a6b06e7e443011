// The topology classes of tolm (Model, Vertex, Edge, Loop, Profile, Face,
// Shell, Sheet, Solid): their class objects, the handing of handles and shared
// models to Python, and the handles of views on a handle's own shared model.
// Each class's table is in its own file beside this one; the members they all
// share are in members.h.
#pragma once

#include "tolm/bindings/python/class_object.h"
#include "tolm/model/handles.h"
#include "tolm/model/sheet.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/solid.h"

namespace tolm::python {

extern ValueClass<SharedModel> model_class;
extern ValueClass<VertexHandle> vertex_class;
extern ValueClass<EdgeHandle> edge_class;
extern ValueClass<LoopHandle> loop_class;
extern ValueClass<ProfileHandle> profile_class;
extern ValueClass<FaceHandle> face_class;
extern ValueClass<ShellHandle> shell_class;
extern ValueClass<SheetHandle> sheet_class;
extern ValueClass<SolidHandle> solid_class;

// New Python objects holding the payload; a failed allocation is a fault.
inline Ref into_python(SharedModel model) { return model_class.into_python(std::move(model)); }
inline Ref into_python(VertexHandle handle) { return vertex_class.into_python(std::move(handle)); }
inline Ref into_python(EdgeHandle handle) { return edge_class.into_python(std::move(handle)); }
inline Ref into_python(LoopHandle handle) { return loop_class.into_python(std::move(handle)); }
inline Ref into_python(ProfileHandle handle) { return profile_class.into_python(std::move(handle)); }
inline Ref into_python(FaceHandle handle) { return face_class.into_python(std::move(handle)); }
inline Ref into_python(ShellHandle handle) { return shell_class.into_python(std::move(handle)); }
inline Ref into_python(SheetHandle handle) { return sheet_class.into_python(std::move(handle)); }
inline Ref into_python(SolidHandle handle) { return solid_class.into_python(std::move(handle)); }

// The handle of a view found on `shared`, as its Python object.
inline Ref view_into_python(const SharedModel& shared, const Vertex& v) {
    return into_python(VertexHandle{shared, v.key, v.dart});
}
inline Ref view_into_python(const SharedModel& shared, const Edge& e) {
    return into_python(EdgeHandle{shared, e.key, e.dart});
}
inline Ref view_into_python(const SharedModel& shared, const Face& f) { return into_python(f.into_handle(shared)); }
inline Ref view_into_python(const SharedModel& shared, const Sheet& s) {
    return into_python(SheetHandle{shared, s.key, s.dart});
}

}  // namespace tolm::python
