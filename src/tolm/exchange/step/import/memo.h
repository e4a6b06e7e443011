// What one import reads or computes more than once, kept for the whole
// import: supports, curves and vertex points by instance name (many faces
// share a support, both uses of an edge read its curve, every use at a vertex
// reads its point), and the straight pcurves whose other use, on the same
// support and running the other way, can be had without building it.
//
// A remembered read is given back only when the look-ups it made still fit in
// the read budget, and is then charged for them, so that every import uses the
// budget and fails at it exactly as it would reading afresh. Only reads that
// succeeded are kept: a failure is read again, and says again where it stands.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <expected>
#include <optional>

#include "tolm/exchange/step/convert/pcurve.h"
#include "tolm/exchange/step/file/errors.h"
#include "tolm/exchange/step/import/units.h"
#include "tolm/geometry/dim3/curve.h"
#include "tolm/geometry/dim3/interval.h"
#include "tolm/geometry/dim3/surface.h"

namespace tolm {

class ImportMemo {
public:
    // read_surface, read_curve and read_vertex_point, remembered.
    std::expected<Surface, StepError> surface(const UnitContext& context, EntityLocation referrer, EntityId id);
    std::expected<Curve, StepError> curve(const UnitContext& context, EntityLocation referrer, EntityId id);
    SchemaResult<Point> vertex_point(const UnitContext& context, EntityLocation referrer, EntityId id);

    // The support of the face whose loops are being imported, while they are.
    std::optional<EntityId> face_support;

    // A use whose straight pcurve the other use of its edge may take.
    struct StraightUse {
        EntityId support;
        Interval interval;
        StraightReversal reversal;
    };
    absl::flat_hash_map<EntityId, StraightUse> straight_uses;

private:
    template <typename T>
    struct Remembered {
        T value;
        std::uint64_t reads = 0;
    };

    absl::flat_hash_map<EntityId, Remembered<Surface>> surfaces_;
    absl::flat_hash_map<EntityId, Remembered<Curve>> curves_;
    absl::flat_hash_map<EntityId, Remembered<Point>> vertex_points_;
};

}  // namespace tolm
