// The walks Shell and Sheet share: the faces, edges and vertices of the sheet
// through the handle's dart, each entity once (model/sheet.h), as Python
// lists on the handle's shared model. Shell and Sheet differ only in class and
// kind word, so one template serves both tables (shell.cpp, sheet.cpp).
#pragma once

#include "tolm/bindings/python/topology/members.h"
#include "tolm/model/sheet.h"

namespace tolm::python {

enum class SheetWalk { Faces, Edges, Vertices };

template <auto& Class, SheetWalk What>
PyResult<Ref> sheet_walk(PyObject* self) {
    auto handle = Class.borrow(self);
    if (!handle) return std::unexpected(std::move(handle.error()));
    auto resolved = (*handle)->resolve();
    if (!resolved) return value_error_from(resolved.error());
    const SharedModel& shared = (*handle)->model;
    const Model& model = *resolved->model;
    if constexpr (What == SheetWalk::Faces) return views_into_list(shared, Sheet::faces(model, resolved->dart));
    if constexpr (What == SheetWalk::Edges) return views_into_list(shared, Sheet::edges(model, resolved->dart));
    if constexpr (What == SheetWalk::Vertices) return views_into_list(shared, Sheet::vertices(model, resolved->dart));
}

}  // namespace tolm::python
