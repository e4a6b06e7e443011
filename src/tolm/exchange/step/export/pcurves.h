// The parameter curves written with an edge's 3D curve: a SURFACE_CURVE whose
// PCURVEs carry the (u, v) curve the edge traces on each face's support. A
// reader that has none projects the 3D curve onto each surface itself, and a
// fitted section curve, which lies on both surfaces only within its fitting
// tolerance, then bounds the faces a little apart from where ours run. The
// uses of each edge are gathered from the faces' rings by faces.h.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <expected>
#include <optional>
#include <span>

#include "tolm/exchange/step/builder.h"
#include "tolm/exchange/step/file/errors.h"
#include "tolm/geometry/dim2/curve.h"
#include "tolm/geometry/dim3/curve.h"
#include "tolm/geometry/dim3/interval.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/model/keys.h"

namespace tolm {

// One face's use of an edge: the face, its support as the model holds it and
// the pcurve as the face's ring runs along the edge (whole periods added).
struct FacePcurve {
    FaceKey face = FaceKey::null();
    const Surface* surface = nullptr;
    TrimmedCurve2 pcurve;
};

// Whether a pcurve on the support can be written: the surface as written has
// the model's own parameters (a cone written on its other nappe, a surface
// of revolution and a ruled surface have not, or have no record).
bool writes_pcurves_on(const Surface& surface);

// The records that several surface curves of one document share: the
// parameter space context, and the support record of each face (written here
// first when an edge comes before its face, so that the face takes it again).
struct SurfaceCurveRecords {
    std::optional<EntityId> parameter_context;
    absl::flat_hash_map<FaceKey, EntityId> face_surfaces;
};

// SURFACE_CURVE('',#curve,(#PCURVE,...),.PCURVE_S1.) over the 3D curve record,
// each pcurve a B-spline parameterised as the curve is over the edge's
// interval on it; the curve record itself when no use gives a pcurve. A face
// that runs along the edge twice (a seam of its own) gets none.
std::expected<EntityId, StepError> write_surface_curve(Part21Builder& builder, EntityId curve_record,
                                                       const Curve& curve, Interval interval,
                                                       std::span<const FacePcurve> uses, SurfaceCurveRecords& records);

}  // namespace tolm
