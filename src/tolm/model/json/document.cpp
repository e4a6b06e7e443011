// The model JSON document: the map ("topology"), the six stores as arrays of
// slot entries with their versions, the Embedding keyed by dart, the revision;
// and the two entry points. Records and geometry are in records.cpp and
// geometry.cpp; a read model is checked by load_checks.cpp.
#include <algorithm>
#include <vector>

#include "tolm/model/json/codec.h"
#include "tolm/model/json/load_checks.h"
#include "tolm/model/json/model_json.h"

namespace tolm {
namespace {

using model_json::JsonReader;
using model_json::JsonWriter;
using text::RecordShape;
using text::TagCarries;
namespace mj = model_json;

constexpr std::string_view kModelMembers[] = {"topology", "vertices", "edges",     "profiles", "faces",
                                              "sheets",   "solids",   "embedding", "revision"};
constexpr RecordShape kModelShape{"struct Model", "struct Model with 9 elements", kModelMembers,
                                  mj::all_members(9)};
constexpr std::string_view kGMapMembers[] = {"alphas", "free_slots"};
constexpr RecordShape kGMapShape{"struct GMap", "struct GMap with 2 elements", kGMapMembers, mj::all_members(2)};
// "value" may be left out: a vacant slot.
constexpr std::string_view kSlotMembers[] = {"value", "version"};
constexpr RecordShape kSlotShape{"struct SlotEntry", "struct SlotEntry with 2 elements", kSlotMembers, 0b10};
constexpr std::string_view kKeyMembers[] = {"idx", "version"};
constexpr RecordShape kKeyShape{"struct SerKey", "struct SerKey with 2 elements", kKeyMembers, mj::all_members(2)};
constexpr std::string_view kEmbeddingMembers[] = {"cells"};
constexpr RecordShape kEmbeddingShape{"struct Embedding", "struct Embedding with 1 element", kEmbeddingMembers,
                                      mj::all_members(1)};
// The variants of CellOwner, in its order.
constexpr std::string_view kOwnerTags[] = {"Vertex", "Edge", "Face", "Solid"};

constexpr std::string_view kNonFinite = "a NaN or an infinity has no JSON form";

// --- Writing. ---

void write_dart_list(std::span<const Dart> darts, JsonWriter& out) {
    out.raw('[');
    for (std::size_t i = 0; i < darts.size(); ++i) {
        if (i != 0) out.raw(',');
        out.unsigned_integer(darts[i].index());
    }
    out.raw(']');
}

template <typename Store, typename WriteRecord>
void write_store(std::string_view name, const Store& store, JsonWriter& out, WriteRecord write_record) {
    out.raw(',');
    out.member_name(name);
    out.raw('[');
    const auto& slots = store.slots();
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (i != 0) out.raw(',');
        out.raw("{\"value\":");
        if (slots[i].occupied()) {
            write_record(*slots[i].value, out);
        } else {
            out.raw("null");
        }
        out.raw(",\"version\":");
        out.unsigned_integer(slots[i].version);
        out.raw('}');
    }
    out.raw(']');
}

void write_embedding(const Embedding& embedding, JsonWriter& out) {
    static constexpr std::string_view kOpen[] = {"{\"Vertex\":{\"idx\":", "{\"Edge\":{\"idx\":",
                                                 "{\"Face\":{\"idx\":", "{\"Solid\":{\"idx\":"};
    out.raw(",\"embedding\":{\"cells\":[");
    for (Dim d : kAllDims) {
        if (d != Dim::Zero) out.raw(',');
        out.raw('{');
        bool first = true;
        for (const auto& [dart, owner] : embedding.cells_of(d)) {
            if (!first) out.raw(',');
            first = false;
            out.raw('"');
            out.unsigned_integer(dart.index());
            out.raw("\":");
            out.raw(kOpen[owner.tag()]);
            const std::uint64_t packed = owner.packed_key();
            out.unsigned_integer(packed & 0xFFFFFFFF);
            out.raw(",\"version\":");
            out.unsigned_integer(packed >> 32);
            out.raw("}}");
        }
        out.raw('}');
    }
    out.raw("]}");
}

// --- Reading. ---

// What the text holds, before it becomes a model.
struct StoredParts {
    GMap::Alphas alphas;
    FreeSlotQueue free_slots;
    std::vector<VertexStore::Slot> vertices;
    std::vector<EdgeStore::Slot> edges;
    std::vector<ProfileStore::Slot> profiles;
    std::vector<FaceStore::Slot> faces;
    std::vector<SheetStore::Slot> sheets;
    std::vector<SolidStore::Slot> solids;
    Embedding embedding;
    std::uint64_t revision = 0;
    // One above the highest dart any record names (0 for none), noted as each
    // record is read, while it is still in cache.
    std::uint64_t record_darts_below = 0;
    KeptPcurveKeys pcurve_keys;
};

// The darts each kind of record names, noted while the record is in cache:
// the highest of them, and a face's pcurve keys.
std::uint64_t note_record(const VertexAttr& vertex, KeptPcurveKeys&) { return vertex.dart.index(); }
std::uint64_t note_record(const EdgeAttr& edge, KeptPcurveKeys&) { return edge.dart.index(); }
std::uint64_t note_record(const ProfileAttr& profile, KeptPcurveKeys&) { return profile.dart.index(); }
std::uint64_t note_record(const SheetAttr& sheet, KeptPcurveKeys&) { return sheet.root.index(); }
std::uint64_t note_record(const SolidAttr& solid, KeptPcurveKeys&) {
    std::uint64_t highest = solid.outer_shell.index();
    for (Dart shell : solid.inner_shell_darts()) highest = std::max(highest, shell.index());
    return highest;
}
std::uint64_t note_record(const FaceAttr& face, KeptPcurveKeys& kept) {
    std::uint64_t highest = 0;
    if (const Dart* dart = face.boundary.closed_dart()) highest = dart->index();
    if (const auto* loops = face.boundary.loops()) {
        for (const LoopDefinition& loop : *loops) highest = std::max(highest, loop.seed.index());
    }
    for (const auto& [dart, pcurve] : face.pcurves) {
        highest = std::max(highest, dart.index());
        kept.keys.push_back(dart);
    }
    kept.ends.push_back(kept.keys.size());
    return highest;
}

bool read_alphas(JsonReader& in, GMap::Alphas& alphas) {
    if (in.peek() != JsonReader::Token::Array) return in.invalid_type(mj::kExpectFour);
    if (!in.begin_array()) return false;
    JsonReader::Nest nest;
    for (std::size_t i = 0; i < 4; ++i) {
        bool more = false;
        if (!in.next_element(nest, more)) return false;
        if (!more) return in.fail("invalid length " + std::to_string(i) + ", expected " + std::string(mj::kExpectFour));
        std::vector<Dart>& alpha = alphas[i];
        // The arrays of a stored map have one length.
        if (i != 0) alpha.reserve(alphas[0].size());
        // Each run is appended in one step: the room is made once, not checked
        // per dart.
        if (!in.read_unsigned_sequence(mj::kExpectSequence, mj::kExpectU64,
                                       [&](std::span<const std::uint64_t> run) {
                                           const std::size_t at = alpha.size();
                                           alpha.resize(at + run.size());
                                           for (std::size_t k = 0; k < run.size(); ++k) alpha[at + k] = Dart(run[k]);
                                       })) {
            return false;
        }
    }
    return in.end_fixed_array(nest);
}

bool read_topology(JsonReader& in, StoredParts& parts) {
    return in.read_record(kGMapShape, [&](std::size_t i) {
        if (i == 0) return read_alphas(in, parts.alphas);
        return in.read_unsigned_sequence(mj::kExpectSequence, mj::kExpectU64,
                                         [&](std::span<const std::uint64_t> run) {
                                             for (const std::uint64_t d : run) parts.free_slots.emplace_back(d);
                                         });
    });
}

// A slot entry as the writer lays it out, {"value":null,"version":N} or
// {"value":record,"version":N} with the record read by `quick_record`, in one
// pass; anything else, an occupation that does not match the version
// included, reads nothing.
template <typename Slot, typename QuickRecord>
bool quick_slot(JsonReader& in, Slot& slot, QuickRecord quick_record) {
    // The slot and the deepest quick record inside it.
    if (!in.room_for(8)) return false;
    const std::size_t start = in.position();
    if (in.quick_text("{\"value\":null,\"version\":")) {
        if (in.quick_u32(slot.version) && in.quick_text("}") && slot.version % 2 == 0) return true;
    } else if (in.quick_text("{\"value\":") && quick_record(in, slot.value.emplace()) &&
               in.quick_text(",\"version\":") && in.quick_u32(slot.version) && in.quick_text("}") &&
               slot.version % 2 == 1) {
        return true;
    }
    in.rewind(start);
    slot = Slot{};
    return false;
}

// Room for a store of records on cells, made before its first slot so that
// its slots are not moved again each time the list outgrows its room: the
// records of a kind name distinct cells, and a cell of a closed solid's map
// holds four darts or more (an edge's, two faces' two sides; a vertex's or a
// face's more). Never more bytes than the text has left, so that a text of
// many darts and few records makes no room out of proportion to itself. A
// store past it grows as before; before the map is read (the members may come
// in any order) none is made.
template <typename Slot>
std::size_t room_for_cells(const JsonReader& in, const StoredParts& parts) {
    const std::size_t left = in.text().size() - in.position();
    return std::min(parts.alphas[0].size() / 4 + 1, left / sizeof(Slot));
}

// Whether a store holds records on cells (vertices, edges, profiles, faces),
// which get room_for_cells, or few records (sheets, solids).
constexpr bool kOnCells = true, kFew = false;

// A store: every slot with its version, a record exactly in the odd ones.
template <typename Slot, typename ReadRecord, typename QuickRecord>
bool read_store(JsonReader& in, std::vector<Slot>& slots, StoredParts& parts, bool on_cells,
                ReadRecord read_record, QuickRecord quick_record) {
    std::uint64_t& darts_below = parts.record_darts_below;
    auto note = [&](const Slot& slot) {
        if (!slot.value) return;
        // A dart of 2^64 - 1 stays above every map as 2^64 - 1.
        const std::uint64_t highest = note_record(*slot.value, parts.pcurve_keys);
        darts_below = std::max(darts_below, highest == ~std::uint64_t{0} ? highest : highest + 1);
    };
    if (on_cells) slots.reserve(room_for_cells<Slot>(in, parts));
    auto element = [&] {
        // Built from its members' own defaults: a value-initialised slot
        // would first clear every byte of the record's room.
        Slot& slot = slots.emplace_back(Slot{});
        if (quick_slot(in, slot, quick_record)) {
            note(slot);
            return true;
        }
        if (!in.read_record(kSlotShape, [&](std::size_t i) {
                if (i == 1) return in.read_u32(slot.version, mj::kExpectU32);
                if (in.peek() == JsonReader::Token::Null) {
                    slot.value.reset();
                    return in.read_null(mj::kExpectNull);
                }
                return read_record(in, slot.value.emplace());
            }))
            return false;
        if (slot.occupied() != (slot.version % 2 == 1)) return in.fail("inconsistent occupation in Slot");
        note(slot);
        return true;
    };
    // The steps of read_sequence, but for the one between two slots as
    // written, a comma and the next slot's brace: next_element would come down
    // to passing the comma.
    if (in.failed()) return false;
    if (in.peek() != JsonReader::Token::Array) return in.invalid_type(mj::kExpectSequence);
    if (!in.begin_array()) return false;
    JsonReader::Nest nest;
    while (true) {
        const std::size_t at = in.position();
        if (!nest.first && in.quick_text(",{")) {
            in.rewind(at + 1);
        } else {
            bool more = false;
            if (!in.next_element(nest, more)) return false;
            if (!more) break;
        }
        if (!element()) return false;
    }
    if (slots.size() >= VertexStore::kMaxSlots) return in.fail("too many slots");
    if (slots.empty() || slots[0].version % 2 == 1) return in.fail("first slot not empty");
    return true;
}

// A store key as the Embedding holds it: a vacant slot's even version names
// the entity that will next live there, so it is made odd; the null key's
// index gets version 1.
bool read_owner_key(JsonReader& in, std::uint32_t& index, std::uint32_t& version) {
    if (!in.read_record(kKeyShape, [&](std::size_t i) {
            return in.read_u32(i == 0 ? index : version, mj::kExpectU32);
        }))
        return false;
    version |= 1;
    if (index == VertexKey::kNullIndex) version = 1;
    return true;
}

bool read_cell_map(JsonReader& in, Dim d, Embedding& embedding) {
    if (in.peek() != JsonReader::Token::Object) return in.invalid_type(mj::kExpectMap);
    if (!in.begin_object()) return false;
    JsonReader::Nest nest;
    while (true) {
        bool more = false;
        std::uint64_t dart = 0;
        if (!in.next_numeric_member(nest, more, dart, mj::kExpectU64)) return false;
        if (!more) return true;
        std::size_t tag = 0;
        bool bare = false;
        std::uint32_t index = 0, version = 0;
        if (!in.read_colon() || !in.begin_tagged(kOwnerTags, TagCarries::Value, tag, bare) ||
            !read_owner_key(in, index, version) || !in.end_tagged())
            return false;
        const CellOwner owner = tag == 0   ? CellOwner(VertexKey(index, version))
                                : tag == 1 ? CellOwner(EdgeKey(index, version))
                                : tag == 2 ? CellOwner(FaceKey(index, version))
                                           : CellOwner(SolidKey(index, version));
        // A dart named twice keeps its later owner.
        embedding.insert(d, Dart(dart), owner);
    }
}

bool read_embedding(JsonReader& in, Embedding& embedding) {
    return in.read_record(kEmbeddingShape, [&](std::size_t) {
        if (in.peek() != JsonReader::Token::Array) return in.invalid_type(mj::kExpectFour);
        if (!in.begin_array()) return false;
        JsonReader::Nest nest;
        for (Dim d : kAllDims) {
            bool more = false;
            if (!in.next_element(nest, more)) return false;
            if (!more) {
                return in.fail("invalid length " + std::to_string(index_of(d)) + ", expected " +
                               std::string(mj::kExpectFour));
            }
            if (!read_cell_map(in, d, embedding)) return false;
        }
        return in.end_fixed_array(nest);
    });
}

bool read_document(JsonReader& in, StoredParts& parts) {
    const bool read = in.read_record(kModelShape, [&](std::size_t i) {
        switch (i) {
            case 0: return read_topology(in, parts);
            case 1:
                return read_store(in, parts.vertices, parts, kOnCells, mj::read_vertex_record, mj::quick_vertex_record);
            case 2: return read_store(in, parts.edges, parts, kOnCells, mj::read_edge_record, mj::quick_edge_record);
            case 3:
                return read_store(in, parts.profiles, parts, kOnCells, mj::read_profile_record,
                                  mj::quick_profile_record);
            case 4: return read_store(in, parts.faces, parts, kOnCells, mj::read_face_record, mj::quick_face_record);
            case 5: return read_store(in, parts.sheets, parts, kFew, mj::read_sheet_record, mj::quick_sheet_record);
            case 6:
                return read_store(in, parts.solids, parts, kFew, mj::read_solid_record,
                                  [](JsonReader&, SolidAttr&) { return false; });
            case 7: return read_embedding(in, parts.embedding);
            default: return in.read_u64(parts.revision, mj::kExpectU64);
        }
    });
    return read && in.finish();
}

ModelQueryError serialization_error(std::string message) { return ModelQueryError::Serialization{std::move(message)}; }

ModelQueryError positioned_error(std::string_view text, const text::JsonError& error) {
    const text::TextPosition at = text::position_at(text, error.offset);
    return serialization_error(error.message + " at line " + std::to_string(at.line) + " column " +
                               std::to_string(at.column));
}

template <typename Store, typename Slot>
Store store_from(std::vector<Slot> slots) {
    // The reader has checked the slot rules already.
    auto store = Store::from_slots(std::move(slots));
    return store ? std::move(*store) : Store();
}

}  // namespace

std::expected<std::string, ModelQueryError> serialize_model(const Model& model) {
    JsonWriter out;
    const GMap& map = model.topology();
    out.raw("{\"topology\":{\"alphas\":[");
    for (Dim d : kAllDims) {
        if (d != Dim::Zero) out.raw(',');
        write_dart_list(map.alphas()[index_of(d)], out);
    }
    out.raw("],\"free_slots\":[");
    bool first = true;
    for (Dart d : map.free_slots()) {
        if (!first) out.raw(',');
        first = false;
        out.unsigned_integer(d.index());
    }
    out.raw("]}");
    std::vector<std::pair<Dart, const TrimmedCurve2*>> pcurve_order;
    write_store("vertices", model.vertices(), out, mj::write_vertex_record);
    write_store("edges", model.edges(), out, mj::write_edge_record);
    write_store("profiles", model.profiles(), out, mj::write_profile_record);
    write_store("faces", model.faces(), out,
                [&](const FaceAttr& face, JsonWriter& o) { mj::write_face_record(face, o, pcurve_order); });
    write_store("sheets", model.sheets(), out, mj::write_sheet_record);
    write_store("solids", model.solids(), out, mj::write_solid_record);
    write_embedding(model.embedding(), out);
    out.raw(",\"revision\":");
    out.unsigned_integer(model.revision());
    out.raw('}');
    // A null in place of a number would not read back.
    if (out.wrote_non_finite()) return std::unexpected(serialization_error(std::string(kNonFinite)));
    return std::move(out).take();
}

std::expected<Model, ModelQueryError> deserialize_model(std::string_view text) {
    return deserialize_model(text, JsonReader::Steps::Quick);
}

std::expected<Model, ModelQueryError> deserialize_model(std::string_view text, JsonReader::Steps steps) {
    JsonReader in(text, steps);
    StoredParts parts;
    if (!read_document(in, parts)) return std::unexpected(positioned_error(text, in.error()));

    // The model is refused as a whole, at the end of the text, when it is not
    // one a commit would have accepted.
    auto refuse = [&](const StoredModelError& e) {
        return std::unexpected(positioned_error(text, {"invalid model: " + e.diagnostic_text(), text.size()}));
    };
    if (auto r = check_alpha_lengths(parts.alphas); !r) return refuse(r.error());
    std::optional<GMap> map = GMap::from_parts(std::move(parts.alphas), std::move(parts.free_slots));
    auto vertices = store_from<VertexStore>(std::move(parts.vertices));
    auto edges = store_from<EdgeStore>(std::move(parts.edges));
    auto profiles = store_from<ProfileStore>(std::move(parts.profiles));
    auto faces = store_from<FaceStore>(std::move(parts.faces));
    auto sheets = store_from<SheetStore>(std::move(parts.sheets));
    auto solids = store_from<SolidStore>(std::move(parts.solids));
    withhold_named_free_slots(*map, vertices, edges, profiles, faces, sheets, solids, parts.embedding);
    Model model = Model::from_parts(std::move(*map), std::move(vertices), std::move(edges), std::move(profiles),
                                    std::move(faces), std::move(sheets), std::move(solids),
                                    std::move(parts.embedding), parts.revision);
    if (auto r = check_stored_model(model, parts.record_darts_below, parts.pcurve_keys); !r) return refuse(r.error());
    return model;
}

}  // namespace tolm
