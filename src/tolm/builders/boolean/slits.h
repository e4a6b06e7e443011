// Slits in a planar face: an edge with one face on both sides that one loop
// of the face runs along twice, out to a hole and back. Joining faces across
// the shared spans of a fuse leaves them; opening one makes its loop's two
// parts two loops.
#pragma once

#include "tolm/model/keys.h"

namespace tolm {

class Model;

// A slit: an edge with one planar face on both sides that one loop of the
// face runs along twice, out to a hole and back. A fuse leaves one where the
// target's side crosses a ring's hole: the ring's piece meets the target's
// along two spans, healing joins the faces across the first, and the second
// then has the joined face on both sides, where removing it would split the
// loop. The slit becomes the cut that holds the hole in the face (its 1-cell
// given to the face, its edge record and pcurves gone) and the loop's two
// parts become two loops: of an outer loop the part enclosing the other stays
// outer and the other is a hole; of an inner loop both are holes. Whether an
// edge is one is read from its two sides' profiles, so that only a slit costs
// a walk of its loop. False, with nothing changed, for any other edge.
bool open_slit(Model& model, EdgeKey key);

}  // namespace tolm
