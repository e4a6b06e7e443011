// The entity measures of properties.h over curve.h and mass.h.
#include "tolm/measure/properties.h"

#include <cmath>
#include <vector>

#include "tolm/base/fault.h"
#include "tolm/measure/curve.h"
#include "tolm/measure/mass.h"
#include "tolm/model/model.h"
#include "tolm/model/sheet.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/profile.h"
#include "tolm/model/views/solid.h"

namespace tolm {
namespace {

// Trims the edge's curve along its own dart and refuses an infinite or NaN end here, before the
// interval reaches an integral.
MeasureResult<MeasuredEdge> measured_edge(const Model& model, const Edge& edge) {
    const TrimmedCurve trimmed = model.edge_trimmed_curve(edge.key, edge.dart);
    if (!std::isfinite(trimmed.interval.start) || !std::isfinite(trimmed.interval.end)) {
        return std::unexpected(MeasureError::UnboundedEdgeInterval{edge.key});
    }
    return MeasuredEdge{edge.key, trimmed};
}

// Turns a key into its record. A missing key is a fault, not a MeasureError, so callers have no
// error to pass on for it.
template <typename Attr, typename Key>
const Attr& live_record(const auto& store, Key key, const char* message) {
    const Attr* record = store.get(key);
    if (!record) fault(message);
    return *record;
}

}  // namespace

MeasureResult<MeasuredProperties> edge_properties(const Model& model, EdgeKey key) {
    const EdgeAttr& record = live_record<EdgeAttr>(model.edges(), key, "edge key should be in map");
    const auto edge = measured_edge(model, Edge::from_dart(model, key, record.dart));
    if (!edge) return std::unexpected(edge.error());
    // A single edge is measured as a run of length one; the span points at the local edge, which
    // outlives the call.
    return curve_properties(std::span(&*edge, 1));
}

MeasureResult<MeasuredProperties> profile_properties(const Model& model, ProfileKey key) {
    const ProfileAttr& record = live_record<ProfileAttr>(model.profiles(), key, "profile key should be in map");
    std::vector<MeasuredEdge> edges;
    for (const Edge& edge : Profile::edges(model, record.dart)) {
        auto measured = measured_edge(model, edge);
        // The first failing edge ends the walk, so the integral never runs over part of a profile.
        if (!measured) return std::unexpected(measured.error());
        edges.push_back(*std::move(measured));
    }
    return curve_properties(edges);
}

MeasureResult<MeasuredProperties> face_properties(const Model& model, FaceKey key) {
    // Called for its check alone; the record itself is not needed, as the view below carries the
    // key.
    live_record<FaceAttr>(model.faces(), key, "face key should be in map");
    // The flag cannot change the result, since surface_properties measures area whatever the
    // orientation.
    const Face face{&model, key, false};
    return surface_properties(std::span(&face, 1));
}

MeasureResult<MeasuredProperties> sheet_properties(const Model& model, SheetKey key) {
    const SheetAttr& record = live_record<SheetAttr>(model.sheets(), key, "sheet key should be in map");
    // The temporary list of faces lives until the call returns, so a span over it stays valid.
    return surface_properties(Sheet::faces(model, record.root));
}

MeasureResult<MeasuredProperties> solid_properties(const Model& model, SolidKey key) {
    live_record<SolidAttr>(model.solids(), key, "solid key should be in map");
    // An error from the shells, such as WrongShellOrientation, passes through unchanged.
    return solid_mass_properties(Solid{&model, key});
}

}  // namespace tolm
