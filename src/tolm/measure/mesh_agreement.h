// Whether a solid's display mesh agrees with its boundary: every face meshes,
// and the closed mesh encloses the volume the boundary measures, within the
// mesh's own deviation from the surfaces over its area. A boundary whose
// loops, edges or pcurves disagree with one another measures one volume and
// meshes another (or not at all), where each check alone passes.
#pragma once

#include "tolm/model/keys.h"

namespace tolm {

class Model;

bool mesh_agrees_with_boundary(const Model& model, SolidKey solid);

}  // namespace tolm
