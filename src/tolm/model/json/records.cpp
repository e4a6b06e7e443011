// The six attribute records of the model JSON: vertex, edge, profile, sheet and
// solid records, and the face record with its boundary (Closed or Loops, the
// four loop kinds) and its pcurves keyed by dart; and the quick reads of the
// records as the writer lays them out. Geometry values are in geometry.cpp.
#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <tuple>
#include <utility>

#include "tolm/model/json/codec.h"

namespace tolm::model_json {
namespace {

using text::RecordShape;
using text::TagCarries;

constexpr std::string_view kVertexMembers[] = {"dart", "point", "data"};
constexpr RecordShape kVertexShape{"struct VertexAttr", "struct VertexAttr with 3 elements", kVertexMembers,
                                   all_members(2)};
constexpr std::string_view kEdgeMembers[] = {"dart", "curve", "data"};
constexpr RecordShape kEdgeShape{"struct EdgeAttr", "struct EdgeAttr with 3 elements", kEdgeMembers, all_members(2)};
constexpr std::string_view kProfileMembers[] = {"dart", "data"};
constexpr RecordShape kProfileShape{"struct ProfileAttr", "struct ProfileAttr with 2 elements", kProfileMembers,
                                    all_members(1)};
constexpr std::string_view kSheetMembers[] = {"root", "data"};
constexpr RecordShape kSheetShape{"struct SheetAttr", "struct SheetAttr with 2 elements", kSheetMembers,
                                  all_members(1)};
// The mark comes first in the solid record; "outer_shell" alone is required.
constexpr std::string_view kSolidMembers[] = {"data", "outer_shell", "inner_shells"};
constexpr RecordShape kSolidShape{"struct SolidAttr", "struct SolidAttr with 3 elements", kSolidMembers, 0b010};
// "data" may be left out.
constexpr std::string_view kFaceMembers[] = {"surface", "data", "boundary", "pcurves"};
constexpr RecordShape kFaceShape{"struct FaceAttr", "struct FaceAttr with 4 elements", kFaceMembers, 0b1101};

constexpr std::string_view kBoundaryTags[] = {"Loops", "Closed"};
constexpr std::string_view kLoopTags[] = {"Outer", "Inner", "Wrapping", "Capping"};
constexpr std::string_view kAxisTags[] = {"U", "V"};
constexpr std::string_view kSideTags[] = {"Low", "High"};
constexpr std::string_view kSeedMembers[] = {"seed", "axis", "side"};
constexpr RecordShape kLoopShapes[] = {
    {"struct variant LoopDefinition::Outer", "struct variant LoopDefinition::Outer with 1 element",
     std::span(kSeedMembers, 1), all_members(1)},
    {"struct variant LoopDefinition::Inner", "struct variant LoopDefinition::Inner with 1 element",
     std::span(kSeedMembers, 1), all_members(1)},
    {"struct variant LoopDefinition::Wrapping", "struct variant LoopDefinition::Wrapping with 2 elements",
     std::span(kSeedMembers, 2), all_members(2)},
    {"struct variant LoopDefinition::Capping", "struct variant LoopDefinition::Capping with 3 elements",
     std::span(kSeedMembers, 3), all_members(3)},
};

// The attribute-data mark is written null whatever its state.
constexpr std::string_view kMarkMember = "\"data\":null";

bool read_dart(JsonReader& in, Dart& out) {
    std::uint64_t index = 0;
    if (!in.read_u64(index, kExpectU64)) return false;
    out = Dart(index);
    return true;
}

// Nothing is read from the mark: null, or the member left out.
bool read_mark(JsonReader& in) { return in.read_null(kExpectNull); }

// A tag that carries nothing: "U" alone, or {"U": null}.
bool read_bare_tag(JsonReader& in, std::span<const std::string_view> tags, std::size_t& index) {
    bool bare = false;
    if (!in.begin_tagged(tags, TagCarries::Nothing, index, bare)) return false;
    return bare || (in.read_null(kExpectNull) && in.end_tagged());
}

bool read_loop(JsonReader& in, LoopDefinition& out) {
    std::size_t role = 0;
    bool bare = false;
    if (!in.begin_tagged(kLoopTags, TagCarries::Record, role, bare)) return false;
    out.role = static_cast<LoopDefinition::Role>(role);
    const bool read = in.read_record(kLoopShapes[role], [&](std::size_t i) {
        std::size_t value = 0;
        switch (i) {
            case 0: return read_dart(in, out.seed);
            case 1:
                if (!read_bare_tag(in, kAxisTags, value)) return false;
                out.axis = static_cast<ParameterAxis>(value);
                return true;
            default:
                if (!read_bare_tag(in, kSideTags, value)) return false;
                out.side = static_cast<ParameterSide>(value);
                return true;
        }
    });
    return read && in.end_tagged();
}

bool read_boundary(JsonReader& in, FaceBoundary& out) {
    std::size_t tag = 0;
    bool bare = false;
    if (!in.begin_tagged(kBoundaryTags, TagCarries::Value, tag, bare)) return false;
    if (tag == 1) {
        Dart dart;
        if (!read_dart(in, dart)) return false;
        out.value = FaceBoundary::Closed{dart};
        return in.end_tagged();
    }
    std::vector<LoopDefinition> loops;
    if (!in.read_sequence(kExpectSequence, [&] { return read_loop(in, loops.emplace_back()); })) return false;
    // A face without loops is Closed on a dart of its cell; every face
    // operation takes a list of loops to hold one.
    if (loops.empty()) return in.fail("a face boundary needs at least one loop");
    out.value = FaceBoundary::Loops{std::move(loops)};
    return in.end_tagged();
}

bool read_pcurves(JsonReader& in, PcurveMap& out) {
    if (in.peek() != JsonReader::Token::Object) return in.invalid_type(kExpectMap);
    if (!in.begin_object()) return false;
    JsonReader::Nest nest;
    while (true) {
        bool more = false;
        std::uint64_t key = 0;
        if (!in.next_numeric_member(nest, more, key, kExpectU64)) return false;
        if (!more) return true;
        TrimmedCurve2 pcurve{Line2{}, {}};
        if (!in.read_colon() || !read_pcurve(in, pcurve)) return false;
        // A dart listed twice keeps its later pcurve.
        out.insert_or_assign(Dart(key), std::move(pcurve));
    }
}

void write_loop(const LoopDefinition& loop, JsonWriter& out) {
    static constexpr std::string_view kOpen[] = {"{\"Outer\":{\"seed\":", "{\"Inner\":{\"seed\":",
                                                 "{\"Wrapping\":{\"seed\":", "{\"Capping\":{\"seed\":"};
    out.raw(kOpen[static_cast<std::size_t>(loop.role)]);
    out.unsigned_integer(loop.seed.index());
    if (loop.role == LoopDefinition::Role::Wrapping || loop.role == LoopDefinition::Role::Capping) {
        out.raw(loop.axis == ParameterAxis::U ? ",\"axis\":\"U\"" : ",\"axis\":\"V\"");
    }
    if (loop.role == LoopDefinition::Role::Capping) {
        out.raw(loop.side == ParameterSide::Low ? ",\"side\":\"Low\"" : ",\"side\":\"High\"");
    }
    out.raw("}}");
}

}  // namespace

void write_vertex_record(const VertexAttr& vertex, JsonWriter& out) {
    out.raw("{\"dart\":");
    out.unsigned_integer(vertex.dart.index());
    out.raw(",\"point\":");
    write_point(vertex.point, out);
    out.raw(',');
    out.raw(kMarkMember);
    out.raw('}');
}

void write_edge_record(const EdgeAttr& edge, JsonWriter& out) {
    out.raw("{\"dart\":");
    out.unsigned_integer(edge.dart.index());
    write_curve_member(edge.curve, out, false);
    out.raw(',');
    out.raw(kMarkMember);
    out.raw('}');
}

void write_profile_record(const ProfileAttr& profile, JsonWriter& out) {
    out.raw("{\"dart\":");
    out.unsigned_integer(profile.dart.index());
    out.raw(',');
    out.raw(kMarkMember);
    out.raw('}');
}

void write_face_record(const FaceAttr& face, JsonWriter& out,
                       std::vector<std::pair<Dart, const TrimmedCurve2*>>& order) {
    out.raw("{\"surface\":");
    write_surface_value(face.surface, out);
    out.raw(',');
    out.raw(kMarkMember);
    out.raw(",\"boundary\":");
    if (const Dart* dart = face.boundary.closed_dart()) {
        out.raw("{\"Closed\":");
        out.unsigned_integer(dart->index());
        out.raw('}');
    } else {
        out.raw("{\"Loops\":[");
        const auto& loops = *face.boundary.loops();
        for (std::size_t i = 0; i < loops.size(); ++i) {
            if (i != 0) out.raw(',');
            write_loop(loops[i], out);
        }
        out.raw("]}");
    }
    out.raw(",\"pcurves\":{");
    order.clear();
    for (const auto& [dart, pcurve] : face.pcurves) order.emplace_back(dart, &pcurve);
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i != 0) out.raw(',');
        out.raw('"');
        out.unsigned_integer(order[i].first.index());
        out.raw("\":");
        write_pcurve(*order[i].second, out);
    }
    out.raw("}}");
}

void write_sheet_record(const SheetAttr& sheet, JsonWriter& out) {
    out.raw("{\"root\":");
    out.unsigned_integer(sheet.root.index());
    out.raw(',');
    out.raw(kMarkMember);
    out.raw('}');
}

void write_solid_record(const SolidAttr& solid, JsonWriter& out) {
    out.raw('{');
    out.raw(kMarkMember);
    out.raw(",\"outer_shell\":");
    out.unsigned_integer(solid.outer_shell.index());
    out.raw(",\"inner_shells\":");
    if (!solid.inner_shells) {
        out.raw("null}");
        return;
    }
    out.raw('[');
    for (std::size_t i = 0; i < solid.inner_shells->size(); ++i) {
        if (i != 0) out.raw(',');
        out.unsigned_integer((*solid.inner_shells)[i].index());
    }
    out.raw("]}");
}

// --- The records as the writer lays them out, each read in one pass. ---

bool quick_vertex_record(JsonReader& in, VertexAttr& out) {
    if (!in.room_for(2)) return false;
    const std::size_t start = in.position();
    std::uint64_t dart = 0;
    double v[3];
    if (in.quick_text("{\"dart\":") && in.quick_u64(dart) && in.quick_text(",\"point\":") &&
        in.quick_numbers(std::span(v)) && in.quick_text(",\"data\":null}")) {
        out = {Dart(dart), {v[0], v[1], v[2]}, AttributeData{}};
        return true;
    }
    in.rewind(start);
    return false;
}

// An edge on a line that has a direction.
bool quick_edge_record(JsonReader& in, EdgeAttr& out) {
    if (!in.room_for(5)) return false;
    const std::size_t start = in.position();
    std::uint64_t dart = 0;
    double v[7];
    if (in.quick_text("{\"dart\":") && in.quick_u64(dart) &&
        in.quick_text(",\"curve\":{\"Line\":{\"axis\":{\"origin\":") && in.quick_numbers(std::span(v).first<3>()) &&
        in.quick_text(",\"direction\":") && in.quick_numbers(std::span(v).subspan<3, 3>()) &&
        in.quick_text("},\"scale\":") && in.quick_f64(v[6]) && in.quick_text("}},\"data\":null}")) {
        const Line line{Axis{{v[0], v[1], v[2]}, {v[3], v[4], v[5]}}, v[6]};
        // A line with no direction is refused by the general steps, where they refuse it.
        if (line.axis.direction.length_squared() > 0.0) {
            out.dart = Dart(dart);
            out.curve = line;
            out.data.emplace();
            return true;
        }
    }
    in.rewind(start);
    return false;
}

bool quick_profile_record(JsonReader& in, ProfileAttr& out) {
    if (!in.room_for(1)) return false;
    const std::size_t start = in.position();
    std::uint64_t dart = 0;
    if (in.quick_text("{\"dart\":") && in.quick_u64(dart) && in.quick_text(",\"data\":null}")) {
        out = {Dart(dart), AttributeData{}};
        return true;
    }
    in.rewind(start);
    return false;
}

bool quick_sheet_record(JsonReader& in, SheetAttr& out) {
    if (!in.room_for(1)) return false;
    const std::size_t start = in.position();
    std::uint64_t dart = 0;
    if (in.quick_text("{\"root\":") && in.quick_u64(dart) && in.quick_text(",\"data\":null}")) {
        out = {Dart(dart), AttributeData{}};
        return true;
    }
    in.rewind(start);
    return false;
}

namespace {

// A boundary of Outer and Inner loops, or Closed.
bool quick_boundary(JsonReader& in, FaceBoundary& out) {
    std::uint64_t dart = 0;
    if (in.quick_text("{\"Closed\":")) {
        if (!in.quick_u64(dart) || !in.quick_text("}")) return false;
        out.value = FaceBoundary::Closed{Dart(dart)};
        return true;
    }
    if (!in.quick_text("{\"Loops\":[")) return false;
    std::vector<LoopDefinition> loops;
    do {
        LoopDefinition loop;
        if (in.quick_text("{\"Outer\":{\"seed\":")) {
            loop.role = LoopDefinition::Role::Outer;
        } else if (in.quick_text("{\"Inner\":{\"seed\":")) {
            loop.role = LoopDefinition::Role::Inner;
        } else {
            return false;
        }
        if (!in.quick_u64(dart) || !in.quick_text("}}")) return false;
        loop.seed = Dart(dart);
        loops.push_back(loop);
    } while (in.quick_text(","));
    if (!in.quick_text("]}")) return false;
    out.value = FaceBoundary::Loops{std::move(loops)};
    return true;
}

// The pcurve map, {"dart":pcurve,...}: the first few gathered, so that the map
// of a face of a few sides is sized once for them; past them the map takes
// each one as it is read, rather than a gathered copy of a long boundary's
// pcurves that is dropped once they are in.
bool quick_pcurves(JsonReader& in, PcurveMap& out) {
    if (!in.quick_text("{")) return false;
    if (in.quick_text("}")) return true;
    constexpr std::size_t kGathered = 8;
    absl::InlinedVector<std::pair<Dart, TrimmedCurve2>, kGathered> read;
    // A dart listed twice keeps its later pcurve.
    auto take_gathered = [&] {
        for (auto& [dart, pcurve] : read) out.insert_or_assign(dart, std::move(pcurve));
        read.clear();
    };
    bool gathering = true;
    // Each pcurve is read in the place that keeps it, not moved there: a line
    // is assigned over the line it is made with. A record the quick steps
    // decline is dropped whole, so a pcurve left half read is never kept.
    do {
        std::uint64_t dart = 0;
        if (!in.quick_text("\"") || !in.quick_u64(dart) || !in.quick_text("\":")) return false;
        if (gathering && read.size() < kGathered) {
            auto& entry = read.emplace_back(std::piecewise_construct, std::forward_as_tuple(Dart(dart)),
                                            std::forward_as_tuple(Line2{}, Interval{}));
            if (!quick_pcurve(in, entry.second)) return false;
            continue;
        }
        if (gathering) {
            gathering = false;
            out.reserve(2 * kGathered);
            take_gathered();
        }
        // A dart listed twice keeps its later pcurve: the one read over it.
        if (!quick_pcurve(in, out.try_emplace(Dart(dart), Line2{}, Interval{}).first->second)) return false;
    } while (in.quick_text(","));
    if (!in.quick_text("}")) return false;
    if (gathering) {
        out.reserve(read.size());
        take_gathered();
    }
    return true;
}

}  // namespace

// A face on a plane with Outer and Inner loops or Closed, and pcurves on lines.
bool quick_face_record(JsonReader& in, FaceAttr& out) {
    // face, pcurves, pcurve, curve, Line, origin: the deepest nesting.
    if (!in.room_for(6)) return false;
    const std::size_t start = in.position();
    // Read in place; a record the quick steps decline leaves `out` as a fresh
    // record again, for the general steps.
    if (in.quick_text("{\"surface\":") && quick_plane(in, out.surface) &&
        in.quick_text(",\"data\":null,\"boundary\":") && quick_boundary(in, out.boundary) &&
        in.quick_text(",\"pcurves\":") && quick_pcurves(in, out.pcurves) && in.quick_text("}")) {
        out.data.emplace();
        return true;
    }
    in.rewind(start);
    out = FaceAttr();
    return false;
}

bool read_vertex_record(JsonReader& in, VertexAttr& out) {
    if (quick_vertex_record(in, out)) return true;
    out.data.emplace();
    return in.read_record(kVertexShape, [&](std::size_t i) {
        switch (i) {
            case 0: return read_dart(in, out.dart);
            case 1: return read_point(in, out.point);
            default: return read_mark(in);
        }
    });
}

bool read_edge_record(JsonReader& in, EdgeAttr& out) {
    if (quick_edge_record(in, out)) return true;
    out.data.emplace();
    return in.read_record(kEdgeShape, [&](std::size_t i) {
        switch (i) {
            case 0: return read_dart(in, out.dart);
            case 1: return read_curve_value(in, out.curve);
            default: return read_mark(in);
        }
    });
}

bool read_profile_record(JsonReader& in, ProfileAttr& out) {
    if (quick_profile_record(in, out)) return true;
    out.data.emplace();
    return in.read_record(kProfileShape,
                          [&](std::size_t i) { return i == 0 ? read_dart(in, out.dart) : read_mark(in); });
}

bool read_face_record(JsonReader& in, FaceAttr& out) {
    if (quick_face_record(in, out)) return true;
    out.data.emplace();
    return in.read_record(kFaceShape, [&](std::size_t i) {
        switch (i) {
            case 0: return read_surface_value(in, out.surface);
            case 1: return read_mark(in);
            case 2: return read_boundary(in, out.boundary);
            default: return read_pcurves(in, out.pcurves);
        }
    });
}

bool read_sheet_record(JsonReader& in, SheetAttr& out) {
    if (quick_sheet_record(in, out)) return true;
    out.data.emplace();
    return in.read_record(kSheetShape,
                          [&](std::size_t i) { return i == 0 ? read_dart(in, out.root) : read_mark(in); });
}

bool read_solid_record(JsonReader& in, SolidAttr& out) {
    out.data.emplace();
    return in.read_record(kSolidShape, [&](std::size_t i) {
        switch (i) {
            case 0: return read_mark(in);
            case 1: return read_dart(in, out.outer_shell);
            default:
                // Absent and empty are two states: null (or the member left
                // out) has no list.
                if (in.peek() == JsonReader::Token::Null) {
                    out.inner_shells.reset();
                    return in.read_null(kExpectNull);
                }
                out.inner_shells.emplace();
                return in.read_sequence(kExpectSequence, [&] { return read_dart(in, out.inner_shells->emplace_back()); });
        }
    });
}

}  // namespace tolm::model_json
