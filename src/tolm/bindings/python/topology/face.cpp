// The Python class Face: a registered face seen from one of its sides. Its
// walks, surface and normals come with the face builders; here are the members
// every topology class shares (members.h).
#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/topology/members.h"

namespace tolm::python {
namespace {

constexpr char kFaceOrdering[] = "face ordering is not defined; use == or !=";

PyMethodDef kMethods[] = {
    kEndOfMethods,
};

PyGetSetDef kGetters[] = {
    getter<&handle_model<face_class>>("model"),
    getter<&handle_key<face_class>>("key"),
    getter<&handle_dart_id<face_class>>("dart_id"),
    kEndOfGetters,
};

const PyType_Slot kSlots[] = {
    richcompare_slot<&handle_richcompare<face_class, kFaceOrdering>>(),
    hash_slot<&handle_hash<face_class>>(),
};

}  // namespace

ValueClass<FaceHandle> face_class({
    .name = "Face",
    .module = "tolm",
    .slots = kSlots,
    .methods = kMethods,
    .getters = kGetters,
});

}  // namespace tolm::python
