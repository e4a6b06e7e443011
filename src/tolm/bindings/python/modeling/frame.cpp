/*
 * Turns Python arguments into kernel values for the modelling functions: a sequence of Edge
 * objects into shared borrows, and an optional Plane or Frame into a Frame, with the world frame
 * in place of a missing one.
 */
#include "tolm/bindings/python/modeling/frame.h"

#include "tolm/bindings/python/geometry/surfaces.h"
#include "tolm/bindings/python/geometry/values.h"

namespace tolm::python {

PyResult<std::vector<SharedBorrow<EdgeHandle>>> extract_edge_sequence(PyObject* object, const char* name) {
    std::vector<SharedBorrow<EdgeHandle>> edges;
    auto items = for_each_sequence_item(
        object, "edges", [&](std::size_t n) { edges.reserve(n); },
        [&](PyObject* item) -> PyResult<void> {
            // The error leaves here unnamed; the wrap after the loop adds the parameter name once.
            auto edge = edge_class.borrow(item);
            if (!edge) return std::unexpected(std::move(edge.error()));
            edges.push_back(std::move(*edge));
            return {};
        });
    if (!items) return std::unexpected(wrap_argument_error(name, std::move(items.error())));
    return edges;
}

PyResult<Frame> extract_optional_plane(PyObject* object) {
    if (object == nullptr || object == Py_None) return Frame::world();
    return extract_plane_argument(object);
}

PyResult<Frame> extract_optional_frame(PyObject* object) {
    if (object == nullptr || object == Py_None) return Frame::world();
    return frame_class.extract(object, "frame");
}

}  // namespace tolm::python
