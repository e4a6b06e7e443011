// The measures of each kind of entity, as the Python measurement functions
// ask for them: an edge or a profile by length, a face or a sheet by area, a
// solid by volume. The caller checks that the key is live in its store (a
// stale key is a broken invariant here).
#pragma once

#include "tolm/measure/records.h"
#include "tolm/model/keys.h"

namespace tolm {

class Model;

// UnboundedEdgeInterval when the edge's interval has an end that is not
// finite.
MeasureResult<MeasuredProperties> edge_properties(const Model& model, EdgeKey edge);
// The profile's edges in walk order; the first with an unbounded interval
// gives UnboundedEdgeInterval, no edge at all DegenerateMeasure.
MeasureResult<MeasuredProperties> profile_properties(const Model& model, ProfileKey profile);
// The face as seen from its first seed.
MeasureResult<MeasuredProperties> face_properties(const Model& model, FaceKey face);
MeasureResult<MeasuredProperties> sheet_properties(const Model& model, SheetKey sheet);
MeasureResult<MeasuredProperties> solid_properties(const Model& model, SolidKey solid);

}  // namespace tolm
