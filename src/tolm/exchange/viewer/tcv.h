// The viewer JSON of one shape: a group record holding one part, the part
// carrying the shape's tessellation (tessellate/shape.h) as flat lists and its
// display attributes. The records, their filling from a TessellationData and
// the compact writer; the Python function that drives them is
// bindings/python/exchange/tcv.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tolm/tessellate/records.h"
#include "tolm/tessellate/shape.h"

namespace tolm {

namespace text {
class JsonWriter;
}

// What the caller of the export chooses.
struct TcvSettings {
    std::string name;
    std::string color;
    double alpha = 1.0;
    TessellationOptions options = kDisplayTessellation;
};

// The tessellation as the viewer reads it; members in the order of their keys.
struct TcvShape {
    std::vector<double> vertices;  // mesh points, x, y, z each
    std::vector<double> normals;   // one x, y, z per mesh point
    std::vector<std::uint32_t> triangles;
    std::vector<double> edges;  // six numbers per polyline segment
    std::vector<double> obj_vertices;
    std::vector<std::uint32_t> face_types;
    std::vector<std::uint32_t> edge_types;
    std::vector<std::uint32_t> triangles_per_face;
    std::vector<std::uint32_t> segments_per_edge;

    friend bool operator==(const TcvShape&, const TcvShape&) = default;
};

struct TcvBox {
    double xmin, xmax, ymin, ymax, zmin, zmax;
};

struct TcvLocation {
    std::array<double, 3> position;
    std::array<double, 4> rotation;
};

// One record of the scene, members in the order of their keys. An absent
// member writes no key at all.
struct TcvRecord {
    std::uint8_t version = 3;
    std::string name;
    std::string id;
    std::optional<std::vector<TcvRecord>> parts;
    std::optional<TcvShape> shape;
    std::optional<TcvLocation> loc;
    std::optional<TcvBox> bb;
    std::optional<std::string> type;
    std::optional<std::string> subtype;
    std::optional<std::string> color;
    std::optional<double> alpha;
    std::optional<bool> renderback;
    std::optional<std::array<std::uint8_t, 2>> state;
    // Three states: absent (no key), present without a value (null), a number.
    std::optional<std::optional<double>> accuracy;
    std::optional<double> normal_len;
    std::optional<double> width;
    std::optional<double> size;
};

// The flat lists of the data. Every edge run must lie within `edge_points`.
TcvShape fill_tcv_shape(TessellationData data);

// The part record: "edges" parts (edges and profiles) get the line width.
TcvRecord make_tcv_part(const TcvSettings& settings, std::string_view type, std::optional<std::string_view> subtype,
                        std::uint8_t state_first, std::uint8_t state_second, TcvShape shape);

// The group holding the part, boxed over every point the part draws: mesh,
// edge polylines and vertices; no box when there is no such point.
TcvRecord wrap_tcv_group(TcvRecord part, std::string_view name);

// Appends the record as compact JSON: no space and no line break anywhere.
void write_tcv_record(const TcvRecord& record, text::JsonWriter& out);

// The tessellation of an edge or a profile of `model` as the export writes it,
// without changing `model`: on the model itself when its dart index and
// labelling are built (edge and profile tessellation then only reads it),
// else on a snapshot of it, with the same result. A key that is not live is a
// broken invariant ("edge should be in the model", "profile should be in the
// model").
TessellationResult tcv_edge_tessellation(const Model& model, EdgeKey key, std::uint64_t segments_per_turn);
TessellationResult tcv_profile_tessellation(const Model& model, ProfileKey key, std::uint64_t segments_per_turn);

// The tessellation of a face of `model` (the view from its key, not reversed)
// without changing `model`. Meshing fills the face realisation cache of the
// model it runs on, so it never runs on `model` itself: once the dart index
// and labelling of `model` are built, on a copy of the face alone (read
// without building anything), else on a snapshot of the whole model. Both give
// the same lists; only the cells' keys differ, and a failure names `key`.
TessellationResult tcv_face_tessellation(const Model& model, FaceKey key, const TessellationOptions& options);

// The kinds of shape the export writes, with their part's type, subtype and
// state.
enum class TcvShapeKind : std::uint8_t { Edges, Face, Solid };

// The whole text of one shape's tessellation: fill, part, group, write.
std::string tcv_json(const TcvSettings& settings, TcvShapeKind kind, TessellationData data);

}  // namespace tolm
