// Topology handles: a SharedModel, the key of one entity of it and one dart of
// that entity, the payload of the Python topology objects. The face and loop
// handles are made from views (Face::into_handle, Loop::from_cycle); the
// resolution of a handle against its model lives with the Python classes.
#pragma once

#include "tolm/model/keys.h"
#include "tolm/model/shared_model.h"
#include "tolm/topology/gmap.h"

namespace tolm {

struct FaceHandle {
    SharedModel model;
    FaceKey key;
    // The face's seed, or its alpha0 partner for the other side.
    Dart dart;
};

// A loop is a face's boundary cycle, not a stored entity: its key is the
// profile registered for the cycle's first dart, or the null profile key.
struct LoopHandle {
    SharedModel model;
    ProfileKey key;
    Dart dart;

    // The null key of a loop whose first dart no profile owns: slot
    // 0xFFFFFFFF, version 1, as loop handles hash it.
    static constexpr ProfileKey kNoProfile = ProfileKey(ProfileKey::kNullIndex, 1);
};

}  // namespace tolm
