// What every modelling function of tolm.core.modeling shares: the conversion
// of Edge sequences and of an optional plane, and the hand-over of a committed
// model and its result key to a new Python object. The function tables of the
// submodules are in modeling.h.
#pragma once

#include <vector>

#include "tolm/bindings/python/arguments.h"
#include "tolm/bindings/python/topology/classes.h"
#include "tolm/geometry/dim3/frame.h"

namespace tolm::python {

// Shared borrows of the Edge objects of a sequence argument, in order, held
// for the call. A str, an object that is no sequence or an item that is no
// Edge is the TypeError of parameter `name`.
PyResult<std::vector<SharedBorrow<EdgeHandle>>> extract_edge_sequence(PyObject* object, const char* name);

// The frame of a Plane argument; the world frame when it is absent or None.
PyResult<Frame> extract_optional_plane(PyObject* object);
// A Frame argument `frame`, copied; the world frame when it is absent or None.
PyResult<Frame> extract_optional_frame(PyObject* object);

// The committed model moved into a new shared model, and the Python object of
// the entity just built in it; a key that is not live there is the ValueError
// "missing edge {}" (and likewise for the other kinds).
template <typename Handle, typename Key>
PyResult<Ref> built_into_python(Model model, Key key) {
    auto handle = Handle::from_model(std::move(model), key);
    if (!handle) return value_error(handle.error().to_string());
    return into_python(std::move(*handle));
}

}  // namespace tolm::python
