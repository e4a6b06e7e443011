#include "tolm/exchange/viewer/tcv.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>

#include "tolm/base/fault.h"
#include "tolm/model/isolation.h"
#include "tolm/model/model.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"
#include "tolm/text/json_writer.h"

namespace tolm {
namespace {

void append_coordinates(std::vector<double>& out, const Point& p) {
    out.push_back(p.x);
    out.push_back(p.y);
    out.push_back(p.z);
}

void append_coordinates(std::vector<double>& out, const Vector& v) {
    out.push_back(v.x);
    out.push_back(v.y);
    out.push_back(v.z);
}

// Runs are counted in 64 bits, the viewer's lists in 32: a mesh never
// addresses more than 2^32 points, so a count past that is a broken invariant.
std::uint32_t list_count(std::uint64_t count) {
    expect(count <= UINT32_MAX, "tessellation count should fit 32 bits");
    return static_cast<std::uint32_t>(count);
}

// std::fmin and std::fmax take the other operand when one is NaN: a NaN
// coordinate is skipped, and a bound that starts as NaN takes the first number.
void widen(TcvBox& box, double x, double y, double z) {
    box.xmin = std::fmin(box.xmin, x);
    box.xmax = std::fmax(box.xmax, x);
    box.ymin = std::fmin(box.ymin, y);
    box.ymax = std::fmax(box.ymax, y);
    box.zmin = std::fmin(box.zmin, z);
    box.zmax = std::fmax(box.zmax, z);
}

// Over every point the part draws: the mesh points, the ends of the edge
// segments and the vertex points, each list read three numbers at a time with
// a trailing incomplete group ignored. The viewer frames the shape by it, so a
// circle edge (no vertex) or a helix (both ends above each other) needs its
// polyline in it.
std::optional<TcvBox> bounding_box(const TcvShape& shape) {
    std::optional<TcvBox> box;
    for (const std::vector<double>* list : {&shape.vertices, &shape.edges, &shape.obj_vertices}) {
        for (std::size_t i = 0; i + 3 <= list->size(); i += 3) {
            const double x = (*list)[i], y = (*list)[i + 1], z = (*list)[i + 2];
            if (!box) {
                box = TcvBox{x, x, y, y, z, z};
            } else {
                widen(*box, x, y, z);
            }
        }
    }
    return box;
}

void write_doubles(text::JsonWriter& out, std::span<const double> values) {
    out.raw('[');
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i != 0) out.raw(',');
        out.number(values[i]);
    }
    out.raw(']');
}

void write_unsigned(text::JsonWriter& out, std::span<const std::uint32_t> values) {
    out.raw('[');
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i != 0) out.raw(',');
        out.unsigned_integer(values[i]);
    }
    out.raw(']');
}

// One member of an object: the comma before it unless it is the first, the
// key, the list.
template <typename T>
void list_member(text::JsonWriter& out, bool first, std::string_view key, const std::vector<T>& values) {
    if (!first) out.raw(',');
    out.member_name(key);
    if constexpr (std::is_same_v<T, double>) {
        write_doubles(out, values);
    } else {
        write_unsigned(out, values);
    }
}

void write_shape(text::JsonWriter& out, const TcvShape& shape) {
    out.raw('{');
    list_member(out, true, "vertices", shape.vertices);
    list_member(out, false, "normals", shape.normals);
    list_member(out, false, "triangles", shape.triangles);
    list_member(out, false, "edges", shape.edges);
    list_member(out, false, "obj_vertices", shape.obj_vertices);
    list_member(out, false, "face_types", shape.face_types);
    list_member(out, false, "edge_types", shape.edge_types);
    list_member(out, false, "triangles_per_face", shape.triangles_per_face);
    list_member(out, false, "segments_per_edge", shape.segments_per_edge);
    out.raw('}');
}

void write_box(text::JsonWriter& out, const TcvBox& box) {
    const std::pair<std::string_view, double> bounds[] = {
        {"xmin", box.xmin}, {"xmax", box.xmax}, {"ymin", box.ymin},
        {"ymax", box.ymax}, {"zmin", box.zmin}, {"zmax", box.zmax},
    };
    out.raw('{');
    for (std::size_t i = 0; i < std::size(bounds); ++i) {
        if (i != 0) out.raw(',');
        out.member_name(bounds[i].first);
        out.number(bounds[i].second);
    }
    out.raw('}');
}

// Every member after "id" starts with the comma that separates it from the
// one before, so an absent member leaves no trace.
void next_member(text::JsonWriter& out, std::string_view name) {
    out.raw(',');
    out.member_name(name);
}

// Edges and profiles are tessellated from the map, the stores and the dart
// index (with the labelling for the ends of edges that bound faces); they
// never make a face realisation. Once both derived caches exist, reading the
// model builds nothing in it, and the snapshot that would otherwise keep its
// caches untouched, a copy of the whole model, is not needed.
bool reads_without_building(const Model& model) {
    return model.dart_index_is_built() && model.labelling_is_built();
}

TessellationResult edge_tessellation_in(const Model& model, EdgeKey key, std::uint64_t segments_per_turn) {
    const EdgeAttr* record = model.edges().get(key);
    if (record == nullptr) fault("edge should be in the model");
    return tessellate_edge(Edge::from_dart(model, key, record->dart), segments_per_turn);
}

TessellationResult profile_tessellation_in(const Model& model, ProfileKey key, std::uint64_t segments_per_turn) {
    const ProfileAttr* record = model.profiles().get(key);
    if (record == nullptr) fault("profile should be in the model");
    return tessellate_profile(model, record->dart, segments_per_turn);
}

}  // namespace

TessellationResult tcv_edge_tessellation(const Model& model, EdgeKey key, std::uint64_t segments_per_turn) {
    if (reads_without_building(model)) return edge_tessellation_in(model, key, segments_per_turn);
    const Model copy = model.snapshot();
    return edge_tessellation_in(copy, key, segments_per_turn);
}

TessellationResult tcv_profile_tessellation(const Model& model, ProfileKey key, std::uint64_t segments_per_turn) {
    if (reads_without_building(model)) return profile_tessellation_in(model, key, segments_per_turn);
    const Model copy = model.snapshot();
    return profile_tessellation_in(copy, key, segments_per_turn);
}

TessellationResult tcv_face_tessellation(const Model& model, FaceKey key, const TessellationOptions& options) {
    if (!reads_without_building(model)) {
        const Model copy = model.snapshot();
        return tessellate_face(Face::from_key(copy, key), options);
    }
    // The face alone: copying it costs what the face holds, not what the
    // model does.
    const IsolatedCopy alone = isolate_face(Face::from_key(model, key));
    const auto copied = alone.model.face_key_of_cell(alone.model.topology().cell_representative(alone.dart, Dim::Two));
    if (!copied) fault("an isolated face should be registered for its dart");
    TessellationResult result = tessellate_face(Face::from_key(alone.model, *copied), options);
    // The copy's keys name nothing in the model: a refused edge of the copy is
    // reported as its face.
    if (!result) {
        result.error().face = key;
        result.error().edge = std::nullopt;
    }
    return result;
}

TcvShape fill_tcv_shape(TessellationData data) {
    TcvShape shape;
    shape.vertices.reserve(3 * data.points.size());
    for (const Point& p : data.points) append_coordinates(shape.vertices, p);
    shape.normals.reserve(3 * data.normals.size());
    for (const Vector& n : data.normals) append_coordinates(shape.normals, n);
    shape.triangles = std::move(data.indices);
    shape.obj_vertices.reserve(3 * data.vertices.size());
    for (const auto& [key, point] : data.vertices) append_coordinates(shape.obj_vertices, point);

    shape.face_types.assign(data.faces.size(), 0);
    shape.edge_types.assign(data.edges.size(), 0);
    shape.triangles_per_face.reserve(data.faces.size());
    for (const auto& range : data.faces) shape.triangles_per_face.push_back(list_count(range.count / 3));

    shape.segments_per_edge.reserve(data.edges.size());
    for (const auto& range : data.edges) {
        expect(range.start <= data.edge_points.size() && range.count <= data.edge_points.size() - range.start,
              "edge run should lie within the edge points");
        for (std::uint64_t k = 0; k + 1 < range.count; ++k) {
            append_coordinates(shape.edges, data.edge_points[range.start + k]);
            append_coordinates(shape.edges, data.edge_points[range.start + k + 1]);
        }
        shape.segments_per_edge.push_back(list_count(range.count == 0 ? 0 : range.count - 1));
    }
    return shape;
}

TcvRecord make_tcv_part(const TcvSettings& settings, std::string_view type, std::optional<std::string_view> subtype,
                        std::uint8_t state_first, std::uint8_t state_second, TcvShape shape) {
    TcvRecord part;
    part.version = 3;
    part.name = settings.name;
    part.id = "/" + settings.name + "/" + settings.name;
    part.shape = std::move(shape);
    part.type = std::string(type);
    if (subtype) part.subtype = std::string(*subtype);
    part.color = settings.color;
    part.alpha = settings.alpha;
    part.renderback = false;
    part.state = std::array<std::uint8_t, 2>{state_first, state_second};
    part.accuracy = std::optional<double>{};
    part.normal_len = 0.0;
    if (type == "edges") part.width = 2.0;
    return part;
}

TcvRecord wrap_tcv_group(TcvRecord part, std::string_view name) {
    TcvRecord group;
    group.version = 3;
    group.name = std::string(name);
    group.id = "/" + group.name;
    if (part.shape) group.bb = bounding_box(*part.shape);
    group.parts.emplace().push_back(std::move(part));
    return group;
}

void write_tcv_record(const TcvRecord& record, text::JsonWriter& out) {
    out.raw("{\"version\":");
    out.unsigned_integer(record.version);
    out.raw(",\"name\":");
    out.string(record.name);
    out.raw(",\"id\":");
    out.string(record.id);
    if (record.parts) {
        out.raw(",\"parts\":[");
        for (std::size_t i = 0; i < record.parts->size(); ++i) {
            if (i != 0) out.raw(',');
            write_tcv_record((*record.parts)[i], out);
        }
        out.raw(']');
    }
    if (record.shape) {
        next_member(out, "shape");
        write_shape(out, *record.shape);
    }
    if (record.loc) {
        next_member(out, "loc");
        out.raw('[');
        write_doubles(out, record.loc->position);
        out.raw(',');
        write_doubles(out, record.loc->rotation);
        out.raw(']');
    }
    if (record.bb) {
        next_member(out, "bb");
        write_box(out, *record.bb);
    }
    if (record.type) {
        next_member(out, "type");
        out.string(*record.type);
    }
    if (record.subtype) {
        next_member(out, "subtype");
        out.string(*record.subtype);
    }
    if (record.color) {
        next_member(out, "color");
        out.string(*record.color);
    }
    if (record.alpha) {
        next_member(out, "alpha");
        out.number(*record.alpha);
    }
    if (record.renderback) {
        next_member(out, "renderback");
        out.raw(*record.renderback ? "true" : "false");
    }
    if (record.state) {
        next_member(out, "state");
        out.raw('[');
        out.unsigned_integer((*record.state)[0]);
        out.raw(',');
        out.unsigned_integer((*record.state)[1]);
        out.raw(']');
    }
    if (record.accuracy) {
        next_member(out, "accuracy");
        if (*record.accuracy) {
            out.number(**record.accuracy);
        } else {
            out.raw("null");
        }
    }
    if (record.normal_len) {
        next_member(out, "normal_len");
        out.number(*record.normal_len);
    }
    if (record.width) {
        next_member(out, "width");
        out.number(*record.width);
    }
    if (record.size) {
        next_member(out, "size");
        out.number(*record.size);
    }
    out.raw('}');
}

std::string tcv_json(const TcvSettings& settings, TcvShapeKind kind, TessellationData data) {
    TcvShape shape = fill_tcv_shape(std::move(data));
    TcvRecord part;
    switch (kind) {
        case TcvShapeKind::Edges: part = make_tcv_part(settings, "edges", std::nullopt, 3, 1, std::move(shape)); break;
        case TcvShapeKind::Face: part = make_tcv_part(settings, "shapes", "face", 1, 1, std::move(shape)); break;
        case TcvShapeKind::Solid: part = make_tcv_part(settings, "shapes", "solid", 1, 1, std::move(shape)); break;
    }
    const TcvRecord group = wrap_tcv_group(std::move(part), settings.name);
    text::JsonWriter out;
    write_tcv_record(group, out);
    return std::move(out).take();
}

}  // namespace tolm
