// The writers and readers of the model JSON below the document, grouped by the
// file that implements them: geometry values (geometry.cpp) and the entity and
// face records (records.cpp). The document, its stores and the entry points are
// in document.cpp (model_json.h); the checks of a loaded model in load_checks.h.
// Writers cannot fail; readers return false with the reader's error set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "tolm/geometry/dim2/curve.h"
#include "tolm/geometry/dim3/curve.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/text/json_reader.h"
#include "tolm/text/json_writer.h"
#include "tolm/topology/attributes.h"

namespace tolm::model_json {

using text::JsonReader;
using text::JsonWriter;

// The words that name what a member holds, where something else was found.
inline constexpr std::string_view kExpectU64 = "u64";
inline constexpr std::string_view kExpectU32 = "u32";
inline constexpr std::string_view kExpectF64 = "f64";
// The attribute-data mark, and the value of a tag that carries nothing: null.
inline constexpr std::string_view kExpectNull = "null";
inline constexpr std::string_view kExpectSequence = "a sequence";
inline constexpr std::string_view kExpectMatrix = "a matrix array";
inline constexpr std::string_view kExpectMap = "a map";
inline constexpr std::string_view kExpectFour = "an array of length 4";

// The bits of the first `n` members: every one of them required.
constexpr std::uint64_t all_members(std::size_t n) { return (std::uint64_t{1} << n) - 1; }

// --- geometry.cpp: points, vectors, frames, axes, 3D curves, surfaces, NURBS,
// pcurves. Frames are checked to be right-handed and orthonormal, and NURBS
// records by their constructors, as they close; every other value is taken as
// written. ---

void write_point(const Point& p, JsonWriter& out);
void write_vector(const Vector& v, JsonWriter& out);
// One member of the enclosing record: a comma unless it is the first, the
// name, a colon and the value.
void write_curve_member(const Curve& curve, JsonWriter& out, bool first);
void write_frame_member(const Frame& frame, JsonWriter& out, bool first);
void write_axis_member(const Axis& axis, JsonWriter& out, bool first);
void write_surface_value(const Surface& surface, JsonWriter& out);
void write_pcurve(const TrimmedCurve2& pcurve, JsonWriter& out);

bool read_point(JsonReader& in, Point& out);
bool read_vector(JsonReader& in, Vector& out);
bool read_frame(JsonReader& in, Frame& out);
bool read_axis(JsonReader& in, Axis& out);
bool read_curve_value(JsonReader& in, Curve& out);
bool read_surface_value(JsonReader& in, Surface& out);
bool read_pcurve(JsonReader& in, TrimmedCurve2& out);

// Quick reads (JsonReader's) of values as the writer lays them out, checked as
// their readers above check them: each reads the whole value or nothing. A
// plane surface ({"Plane":{"frame":...}}) and a pcurve on a line.
bool quick_plane(JsonReader& in, Surface& out);
bool quick_pcurve(JsonReader& in, TrimmedCurve2& out);

// --- records.cpp: the six attribute records. Read records carry the
// attribute-data mark: a stored model is one that a commit accepted. ---

void write_vertex_record(const VertexAttr& vertex, JsonWriter& out);
void write_edge_record(const EdgeAttr& edge, JsonWriter& out);
void write_profile_record(const ProfileAttr& profile, JsonWriter& out);
// Pcurves in increasing dart order, so that a text read and written again is
// the same text; `order` is working space kept between faces.
void write_face_record(const FaceAttr& face, JsonWriter& out,
                       std::vector<std::pair<Dart, const TrimmedCurve2*>>& order);
void write_sheet_record(const SheetAttr& sheet, JsonWriter& out);
void write_solid_record(const SolidAttr& solid, JsonWriter& out);

// Quick reads of the records as the writer lays them out: the whole record,
// or nothing. The solid record has none.
bool quick_vertex_record(JsonReader& in, VertexAttr& out);
bool quick_edge_record(JsonReader& in, EdgeAttr& out);
bool quick_profile_record(JsonReader& in, ProfileAttr& out);
bool quick_face_record(JsonReader& in, FaceAttr& out);
bool quick_sheet_record(JsonReader& in, SheetAttr& out);

bool read_vertex_record(JsonReader& in, VertexAttr& out);
bool read_edge_record(JsonReader& in, EdgeAttr& out);
bool read_profile_record(JsonReader& in, ProfileAttr& out);
bool read_face_record(JsonReader& in, FaceAttr& out);
bool read_sheet_record(JsonReader& in, SheetAttr& out);
bool read_solid_record(JsonReader& in, SolidAttr& out);

}  // namespace tolm::model_json
