// The blend plan: every vertex, edge and face that the surgery (surgery.h)
// will insert, with the pcurves of each new edge on the faces it bounds. The
// planar corner planning of the driver and plan_blend_faces (plan.cpp) only
// append to it, so every index a record holds is an index into the whole
// array. The pcurves and boundary uses are made in pcurves.cpp. Nothing here
// changes the model.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "tolm/base/variant_value.h"
#include "tolm/builders/blend/errors.h"
#include "tolm/builders/blend/network.h"
#include "tolm/builders/blend/sections.h"
#include "tolm/builders/blend/treatments.h"
#include "tolm/geometry/dim2/curve.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/geometry/dim3/trimmed_curve.h"
#include "tolm/model/keys.h"
#include "tolm/topology/attributes.h"
#include "tolm/topology/gmap.h"

namespace tolm {

class Model;

struct PlannedVertex {
    std::vector<EntityKey> sources;  // empty: the vertex is Fresh
    Point point;
};

// Where a planned edge is inserted at an existing corner: the dart of the
// corner and, for a corner of a face, that face with the edge's pcurve on it.
// A corner of a wire carries the dart alone.
struct EdgeInsertion {
    Dart dart;
    std::optional<FaceKey> face;
    std::optional<TrimmedCurve2> pcurve;  // present exactly when face is
};

struct PlannedEdge {
    TrimmedCurve curve;
    std::vector<EntityKey> sources;
    std::optional<EdgeInsertion> on_face;
    std::uint64_t start = 0;  // indexes into planned_vertices
    std::uint64_t end = 0;
};

struct RailEnds : VariantQueries<RailEnds> {
    struct Between {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        friend bool operator==(const Between&, const Between&) = default;
    };
    // A closed rail without vertices.
    struct Closed {
        friend bool operator==(const Closed&, const Closed&) = default;
    };

    // The order is the variant's tag.
    using Variant = std::variant<Between, Closed>;

    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    RailEnds(V v) : value(std::move(v)) {}

    friend bool operator==(const RailEnds&, const RailEnds&) = default;
};

// Where the blend face meets one face of the blended edge.
struct Rail {
    RailEnds ends;
    TrimmedCurve curve;
    TrimmedCurve2 pcurve;  // on `face`, along `curve`
    FaceKey face = FaceKey::null();
    Dart dart;  // the blended edge's dart on that face
};

struct RailPair {
    std::array<Rail, 2> rails;  // side 0, side 1
    EdgeKey edge = EdgeKey::null();
};

struct UsedEdge : VariantQueries<UsedEdge> {
    struct RailSide {
        std::uint64_t pair = 0;
        std::uint64_t side = 0;
        friend bool operator==(const RailSide&, const RailSide&) = default;
    };
    struct Planned {
        std::uint64_t index = 0;
        friend bool operator==(const Planned&, const Planned&) = default;
    };

    // The order is the variant's tag.
    using Variant = std::variant<RailSide, Planned>;

    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    UsedEdge(V v) : value(std::move(v)) {}

    friend bool operator==(const UsedEdge&, const UsedEdge&) = default;
};

// One edge on the boundary of a planned face. The pcurve runs as the use
// does: a reversed use keeps the curve with its interval swapped, so that
// fractions 0 to 1 always walk the use from its start to its end.
struct BoundaryUse {
    UsedEdge edge;
    TrimmedCurve2 pcurve;
    bool reversed = false;
};

struct FaceBoundaryPlan : VariantQueries<FaceBoundaryPlan> {
    // One closed loop: each use ends where the next starts, the last where
    // the first starts.
    struct Cycle {
        std::vector<BoundaryUse> uses;
    };
    // Exactly two uses, each closing on itself: the band between two closed
    // rails.
    struct Rings {
        std::vector<BoundaryUse> uses;
    };

    // The order is the variant's tag.
    using Variant = std::variant<Cycle, Rings>;

    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    FaceBoundaryPlan(V v) : value(std::move(v)) {}

    // The uses of either variant, in order.
    const std::vector<BoundaryUse>& uses() const;
};

struct PlannedBlendFace {
    Surface surface;
    std::vector<EntityKey> sources;
    FaceBoundaryPlan boundary;
};

struct BlendPlan {
    std::vector<PlannedVertex> planned_vertices;
    std::vector<VertexKey> treated_vertices;
    std::vector<RailPair> rail_pairs;
    std::vector<PlannedEdge> planned_edges;
    std::vector<PlannedBlendFace> planned_faces;
};

// --- The blend faces of solid edges and their treatments (plan.cpp). ---

// Appends the rails, joints, blend faces and patches of the network to the
// plan. On failure the records already appended stay; the model is only read.
BlendResult<void> plan_blend_faces(const Model& model, const BlendNetwork& network,
                                   std::span<const EdgeSection> sections, std::span<const VertexTreatment> treatments,
                                   BlendPlan& plan);

// --- Pcurves and boundary uses (pcurves.cpp). ---

// The pcurve of the curve on the surface: exact on a plane, else sampled and
// fitted, refused when the fit strays more than √1e-9 from the curve.
BlendResult<TrimmedCurve2> fit_blend_pcurve(const Surface& surface, const TrimmedCurve& curve);

// The pcurve of a closed rail over its natural domain on the face beside the
// blended edge (whose dart on that face is `dart`), started next to where the
// face's own pcurve of that edge starts.
BlendResult<TrimmedCurve2> closed_rail_pcurve(const Model& model, const FaceAttr& face, Dart dart,
                                              const TrimmedCurve& rail);

// The use of a rail on its edge's blend face.
BlendResult<BoundaryUse> blend_rail_use(const EdgeSection& section, std::uint64_t pair, std::uint64_t side,
                                        const TrimmedCurve& rail, bool reversed);

// The use of planned edge `index`, whose curve is `curve`, on a face of the
// given surface.
BlendResult<BoundaryUse> planned_edge_use(const Surface& surface, std::uint64_t index, const TrimmedCurve& curve,
                                          bool reversed);

}  // namespace tolm
