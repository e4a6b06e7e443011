// The Python class Line: a straight curve from its start at t = 0 to its end at
// t = 1, made only by the system (edges, ruled and revolved surfaces). The
// other curve classes are beside it; curve_to_python is in curves.cpp.
#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/geometry/curves.h"
#include "tolm/bindings/python/geometry/members.h"
#include "tolm/bindings/python/geometry/values.h"

namespace tolm::python {
namespace {

// o + (t·s)·d: the parameter is scaled first, so that t = 1 gives the end
// exactly as `end` computes it.
Point line_point(const Line& line, double t) { return line.axis.origin + line.axis.direction * (t * line.scale); }

Ref line_start(const Line& line) { return point_into_python(line.axis.origin); }
Ref line_end(const Line& line) { return point_into_python(line_point(line, 1.0)); }
Ref line_point_at(const Line& line, double t) { return point_into_python(line_point(line, t)); }

constexpr const char* kLineT[] = {"t"};
constexpr ArgumentSpec kLinePointAt{"Line", "point_at", kLineT, 1};

PyMethodDef kLineMethods[] = {
    method<&evaluation<line_class, kLinePointAt, &line_point_at>>("point_at", "point_at($self, t)\n--\n\n"),
    kEndOfMethods,
};

PyGetSetDef kLineGetters[] = {
    getter<&attribute<line_class, &line_start>>("start"),
    getter<&attribute<line_class, &line_end>>("end"),
    kEndOfGetters,
};

const PyType_Slot kLineSlots[] = {
    repr_slot<&fixed_representation<line_class>>(),
};

}  // namespace

ValueClass<Line> line_class({
    .name = "Line",
    .module = "tolm",
    .slots = kLineSlots,
    .methods = kLineMethods,
    .getters = kLineGetters,
});

}  // namespace tolm::python
