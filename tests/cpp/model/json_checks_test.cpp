// One document per refusal of a read model: each parses, but describes a model
// that no commit would accept, so that later walks could read past the map or
// fail every edit. Refusals name the first failed check, at the end of the text.
#include <gtest/gtest.h>

#include <string>

#include "model/json_fixtures.h"
#include "shape_check.h"

namespace tolm::testing {
namespace {

std::string text_with_replacement(std::string text, std::string_view from, std::string_view to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("not in the text: " + std::string(from));
    return text.replace(at, from.size(), to);
}

std::string invalid_model(const std::string& text, std::string_view diagnostic) {
    return "failed to serialize or deserialize model: invalid model: " + std::string(diagnostic) +
           " at line 1 column " + std::to_string(text.size());
}

// A map of `n` isolated darts.
std::string isolated_darts(int n) {
    std::string ids;
    for (int d = 0; d < n; ++d) ids += (d ? "," : "") + std::to_string(d);
    return R"({"alphas":[[)" + ids + "],[" + ids + "],[" + ids + "],[" + ids + R"(]],"free_slots":[]})";
}

const std::string kVertexAt0 = R"({"dart":0,"point":[1.0,2.0,3.0],"data":null})";
const std::string kLineCurve = R"({"Line":[[[0,0,0],[1,0,0]],1]})";
const std::string kSphereSurface = R"({"Sphere":[[[0,0,0],[1,0,0],[0,1,0],[0,0,1]],1]})";

std::string one_dart_with(void (*change)(DocumentText&)) {
    DocumentText d;
    d.topology = isolated_darts(1);
    change(d);
    return d.text();
}

TEST(ModelJsonChecks, ShapeOfTheMap) {
    const std::string lengths = one_dart_with(
        [](DocumentText& d) { d.topology = R"({"alphas":[[0],[0],[0],[]],"free_slots":[]})"; });
    const std::string beyond = one_dart_with(
        [](DocumentText& d) { d.topology = R"({"alphas":[[5],[0],[0],[0]],"free_slots":[]})"; });
    const std::string not_involution = one_dart_with(
        [](DocumentText& d) { d.topology = R"({"alphas":[[1,1],[0,1],[0,1],[0,1]],"free_slots":[]})"; });
    // Arrays of unequal length are named before any record dart beyond them.
    const std::string both = one_dart_with([](DocumentText& d) {
        d.topology = R"({"alphas":[[0],[0],[0],[]],"free_slots":[]})";
        d.vertices = store_with(R"({"dart":9,"point":[0,0,0]})");
    });
    EXPECT_EQ(load_message(lengths), invalid_model(lengths, "AlphaLengthsDiffer { lengths: [1, 1, 1, 0] }"));
    EXPECT_EQ(load_message(beyond),
              invalid_model(beyond, "AlphaOutOfBounds { dim: 0, dart: Dart(0), linked: Dart(5) }"));
    EXPECT_EQ(load_message(not_involution),
              invalid_model(not_involution, "AlphaNotInvolution { dim: 0, dart: Dart(0), linked: Dart(1), back: Dart(1) }"));
    EXPECT_EQ(load_message(both), invalid_model(both, "AlphaLengthsDiffer { lengths: [1, 1, 1, 0] }"));
}

// Every dart a record or an ownership entry names must be a dart of the map.
TEST(ModelJsonChecks, DartsBeyondTheMap) {
    const struct {
        void (*change)(DocumentText&);
        const char* diagnostic;
    } cases[] = {
        {[](DocumentText& d) { d.vertices = store_with(R"({"dart":9,"point":[0,0,0]})"); },
         "RecordDartBeyondMap { entity: Vertex(VertexKey(1v1)), dart: Dart(9), dart_count: 1 }"},
        // The largest dart a text can name is beyond every map.
        {[](DocumentText& d) { d.vertices = store_with(R"({"dart":18446744073709551615,"point":[0,0,0]})"); },
         "RecordDartBeyondMap { entity: Vertex(VertexKey(1v1)), dart: Dart(18446744073709551615), dart_count: 1 }"},
        {[](DocumentText& d) { d.edges = store_with(R"({"dart":9,"curve":)" + kLineCurve + "}"); },
         "RecordDartBeyondMap { entity: Edge(EdgeKey(1v1)), dart: Dart(9), dart_count: 1 }"},
        {[](DocumentText& d) { d.profiles = store_with(R"({"dart":9})"); },
         "RecordDartBeyondMap { entity: Profile(ProfileKey(1v1)), dart: Dart(9), dart_count: 1 }"},
        {[](DocumentText& d) {
             d.faces = store_with(R"({"surface":)" + kSphereSurface + R"(,"boundary":{"Closed":9},"pcurves":{}})");
         },
         "RecordDartBeyondMap { entity: Face(FaceKey(1v1)), dart: Dart(9), dart_count: 1 }"},
        {[](DocumentText& d) {
             d.faces = store_with(R"({"surface":)" + kSphereSurface +
                                  R"(,"boundary":{"Loops":[{"Outer":[0]},{"Inner":[9]}]},"pcurves":{}})");
         },
         "RecordDartBeyondMap { entity: Face(FaceKey(1v1)), dart: Dart(9), dart_count: 1 }"},
        // Of several pcurve keys beyond the map the lowest is named.
        {[](DocumentText& d) {
             const std::string pcurve = R"({"curve":{"Line":[[0,0],[1,0],1]},"interval":[0,1]})";
             d.faces = store_with(R"({"surface":)" + kSphereSurface + R"(,"boundary":{"Closed":0},"pcurves":{"12":)" +
                                  pcurve + R"(,"0":)" + pcurve + R"(,"9":)" + pcurve + R"(,"31":)" + pcurve + "}}");
         },
         "RecordDartBeyondMap { entity: Face(FaceKey(1v1)), dart: Dart(9), dart_count: 1 }"},
        {[](DocumentText& d) { d.sheets = store_with(R"({"root":9})"); },
         "RecordDartBeyondMap { entity: Sheet(SheetKey(1v1)), dart: Dart(9), dart_count: 1 }"},
        {[](DocumentText& d) { d.solids = store_with(R"({"outer_shell":9})"); },
         "RecordDartBeyondMap { entity: Solid(SolidKey(1v1)), dart: Dart(9), dart_count: 1 }"},
        {[](DocumentText& d) { d.solids = store_with(R"({"outer_shell":0,"inner_shells":[0,9]})"); },
         "RecordDartBeyondMap { entity: Solid(SolidKey(1v1)), dart: Dart(9), dart_count: 1 }"},
        {[](DocumentText& d) {
             d.embedding = R"({"cells":[{},{"0":{"Face":{"idx":1,"version":1}},"9":{"Face":{"idx":1,"version":1}}},{},{}]})";
         },
         "EmbeddingDartBeyondMap { dimension: One, dart: Dart(9), dart_count: 1 }"},
    };
    for (const auto& c : cases) {
        const std::string text = one_dart_with(c.change);
        SCOPED_TRACE(text);
        EXPECT_EQ(load_message(text), invalid_model(text, c.diagnostic));
    }
}

TEST(ModelJsonChecks, VertexDartsAndOwners) {
    // Darts 0 and 1 meet at one vertex; the record names the larger.
    const std::string not_smallest = one_dart_with([](DocumentText& d) {
        d.topology = R"({"alphas":[[0,1],[1,0],[0,1],[0,1]],"free_slots":[]})";
        d.vertices = store_with(R"({"dart":1,"point":[0,0,0]})");
    });
    const std::string no_owner = one_dart_with(
        [](DocumentText& d) { d.embedding = R"({"cells":[{"0":{"Edge":{"idx":1,"version":1}}},{},{},{}]})"; });
    const std::string stale_owner = one_dart_with([](DocumentText& d) {
        d.vertices = store_with(kVertexAt0);
        d.embedding = R"({"cells":[{},{},{},{"0":{"Vertex":{"idx":1,"version":3}}}]})";
    });
    EXPECT_EQ(load_message(not_smallest),
              invalid_model(not_smallest, "VertexDartNotSmallest { vertex: VertexKey(1v1), dart: Dart(1), smallest: Dart(0) }"));
    EXPECT_EQ(load_message(no_owner),
              invalid_model(no_owner, "OwnerNotLive { dimension: Zero, dart: Dart(0), owner: Edge(EdgeKey(1v1)) }"));
    EXPECT_EQ(load_message(stale_owner),
              invalid_model(stale_owner, "OwnerNotLive { dimension: Three, dart: Dart(0), owner: Vertex(VertexKey(1v3)) }"));
}

// The checks a commit makes, on texts of committed models with one thing changed.
TEST(ModelJsonChecks, CommitChecks) {
    const std::string square = must_serialize(registered_square().model);
    const std::string box = must_serialize(json_box_model());
    const std::string no_profiles = text_with_replacement(square, R"("profiles":[{"value":null,"version":0},{"value":{"dart":0,"data":null},"version":1}])",
                                             R"("profiles":[{"value":null,"version":0}])");
    const std::string no_sheets = text_with_replacement(box, R"("sheets":[{"value":null,"version":0},{"value":{"root":0,"data":null},"version":1}])",
                                           R"("sheets":[{"value":null,"version":0}])");
    // The one-vertex text with the vertex owning its own 0-cell.
    const std::string own_cell = one_dart_with([](DocumentText& d) {
        d.vertices = store_with(kVertexAt0);
        d.embedding = R"({"cells":[{"0":{"Vertex":{"idx":1,"version":1}}},{},{},{}]})";
    });
    // An edge cut into the face that already has an edge record.
    const std::string claimed = text_with_replacement(square, R"("cells":[{},{},{},{}])",
                                         R"("cells":[{},{"1":{"Face":{"idx":1,"version":1}}},{},{}])");
    // The bottom face of the box with a pcurve on a dart of the top face.
    const std::string two_cells = text_with_replacement(
        box, R"({"Loops":[{"Outer":{"seed":0}}]},"pcurves":{})",
        R"({"Loops":[{"Outer":{"seed":0}}]},"pcurves":{"8":{"curve":{"Line":[[0,0],[1,0],1]},"interval":[0,1]}})");
    // The same face seeded again as the top face's hole: two faces on one cell.
    const std::string two_faces = text_with_replacement(box, R"({"Loops":[{"Outer":{"seed":0}}]})",
                                                        R"({"Loops":[{"Outer":{"seed":0}},{"Inner":{"seed":8}}]})");
    const std::string two_vertices = one_dart_with([](DocumentText& d) {
        d.vertices = R"([{"value":null,"version":0},{"value":{"dart":0,"point":[0,0,0]},"version":1},)"
                     R"({"value":{"dart":0,"point":[1,0,0]},"version":1}])";
    });
    const struct {
        const std::string& text;
        const char* diagnostic;
    } cases[] = {
        {no_profiles, "MissingProfileRegistration { face: FaceKey(1v1), dart: Dart(0) }"},
        {no_sheets, "MissingSheetRegistration { solid: SolidKey(1v1), dart: Dart(0) }"},
        {own_cell, "OwnerNotAboveCell { dimension: Zero, representative: Dart(0), owner: Vertex(VertexKey(1v1)) }"},
        {claimed, "ConflictingOwnership { dimension: One, dart: Dart(1), held: Edge(EdgeKey(1v1)), "
                  "claimed: Face(FaceKey(1v1)) }"},
        {two_cells, "SpansSeveralCells { entity: Face(FaceKey(1v1)), first: Dart(0), second: Dart(8) }"},
        {two_vertices, "UnresolvedPreExistingCollision { entity: \"vertex\", representative: Dart(0), candidates: "
                       "[Vertex(VertexKey(1v1)), Vertex(VertexKey(2v1))] }"},
        {two_faces, "UnresolvedPreExistingCollision { entity: \"face\", representative: Dart(8), candidates: "
                    "[Face(FaceKey(1v1)), Face(FaceKey(2v1))] }"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(load_message(c.text), invalid_model(c.text, c.diagnostic));
    }
}

// The start of slot `slot` (0 is the vacant first) of a store in a text as the
// writer lays it out.
std::size_t slot_start(const std::string& text, std::string_view store, std::size_t slot) {
    std::size_t at = text.find("\"" + std::string(store) + "\":[");
    for (std::size_t k = 0; k <= slot; ++k) at = text.find(R"({"value":)", at + 1);
    if (at == std::string::npos) throw std::runtime_error("no such slot");
    return at;
}

// The text with a store's occupied slot left vacant.
std::string slot_dropped(std::string text, std::string_view store, std::size_t slot) {
    const std::size_t start = slot_start(text, store, slot);
    const std::string slot_end = R"(,"version":1})";
    const std::size_t end = text.find(slot_end, start) + slot_end.size();
    return text.replace(start, end - start, R"({"value":null,"version":2})");
}

// The text with a record's "dart" member set to `dart`.
std::string record_dart_set(std::string text, std::string_view store, std::size_t slot, int dart) {
    const std::size_t at = text.find(R"("dart":)", slot_start(text, store, slot)) + 7;
    return text.replace(at, text.find_first_not_of("0123456789", at) - at, std::to_string(dart));
}

// Where a text breaks several rules, the one named is the first that the
// checks meet in their fixed order (record kind, then representative; darts
// in increasing order; pcurve keys as if in increasing order), whatever the
// hash order of a face's pcurves. The box: face k (from 1) holds darts 8k - 8
// to 8k - 1 and is seeded at the first; its vertices' darts are 0, 1, 3, 5,
// 8, 9, 11 and 13, its edges' 0, 2, 4, 6, 8, 10, 12, 14, 18, 22, 26 and 34.
TEST(ModelJsonChecks, FirstFaultInCheckOrder) {
    const std::string box = must_serialize(json_box_model());
    const std::string pcurve = R"({"curve":{"Line":{"origin":[0.0,0.0],"direction":[1.0,0.0],"scale":1.0}},"interval":{"start":0.0,"end":1.0}})";
    auto with_pcurves = [&](const std::string& text, int seed, std::initializer_list<int> keys) {
        std::string members;
        for (int key : keys) members += (members.empty() ? "\"" : ",\"") + std::to_string(key) + "\":" + pcurve;
        const std::string seeded = R"({"Loops":[{"Outer":{"seed":)" + std::to_string(seed) + "}}]},";
        return text_with_replacement(text, seeded + R"("pcurves":{})", seeded + R"("pcurves":{)" + members + "}");
    };
    // Face 1 owns vertex 8's 0-cell, which lies on faces 2, 3 and 6 only.
    const std::string outside = text_with_replacement(slot_dropped(box, "vertices", 5), R"("cells":[{},{},{},{}])",
                                                      R"("cells":[{"8":{"Face":{"idx":1,"version":1}}},{},{},{}])");
    const std::string vertices_and_edge =
        record_dart_set(record_dart_set(record_dart_set(box, "vertices", 2, 0), "vertices", 8, 11), "edges", 2, 1);
    const struct {
        const char* name;
        std::string text;
        const char* diagnostic;
    } cases[] = {
        // Of face 1's keys in faces 1, 2, 3 and 6, the lowest stray.
        {"lowest stray key", with_pcurves(box, 0, {40, 3, 17, 9}),
         "SpansSeveralCells { entity: Face(FaceKey(1v1)), first: Dart(0), second: Dart(9) }"},
        {"first face", with_pcurves(with_pcurves(box, 8, {1}), 0, {44}),
         "SpansSeveralCells { entity: Face(FaceKey(1v1)), first: Dart(0), second: Dart(44) }"},
        // A vacant slot before the faces: each face is judged by its own keys
        // (face 3's stray, not face 2's own), whatever slots lie between them.
        {"keys of faces past a vacant slot",
         slot_dropped(with_pcurves(with_pcurves(box, 8, {9, 15}), 16, {17, 3}), "faces", 1),
         "SpansSeveralCells { entity: Face(FaceKey(3v1)), first: Dart(16), second: Dart(3) }"},
        // Two vertex collisions and an edge collision: vertices first, and
        // among them the lower representative.
        {"vertices before edges", vertices_and_edge,
         "UnresolvedPreExistingCollision { entity: \"vertex\", representative: Dart(0), candidates: "
         "[Vertex(VertexKey(1v1)), Vertex(VertexKey(2v1))] }"},
        // Edges 2 and 12 share a cell, and edges 1 and 11: the lower
        // representative first, whichever record comes first.
        {"lower representative", record_dart_set(record_dart_set(box, "edges", 2, 35), "edges", 11, 1),
         "UnresolvedPreExistingCollision { entity: \"edge\", representative: Dart(0), candidates: "
         "[Edge(EdgeKey(1v1)), Edge(EdgeKey(11v1))] }"},
        {"lower boundary dart", slot_dropped(slot_dropped(box, "edges", 9), "edges", 3),
         "BoundaryDartWithoutEdge { face: FaceKey(1v1), dart: Dart(4) }"},
        {"outside owner before a higher dart", slot_dropped(outside, "edges", 9),
         "CellOutsideOwner { owner: Face(FaceKey(1v1)), dimension: Zero, dart: Dart(8) }"},
        {"boundary dart before a higher outside owner", slot_dropped(outside, "edges", 3),
         "BoundaryDartWithoutEdge { face: FaceKey(1v1), dart: Dart(4) }"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(load_message(c.text), invalid_model(c.text, c.diagnostic));
    }
    // A face that names its own cell twice collides with nothing.
    EXPECT_EQ(load_message(text_with_replacement(box, R"({"Loops":[{"Outer":{"seed":0}}]})",
                                                 R"({"Loops":[{"Outer":{"seed":0}},{"Inner":{"seed":2}}]})")),
              "loaded");
}

// A face loop whose edge record was dropped from the text: the loop walks take
// an edge from every boundary dart, so such a model is refused on reading.
TEST(ModelJsonChecks, FaceBoundaryDartsLieOnEdges) {
    const std::string square = must_serialize(registered_square().model);
    const std::size_t start = square.find(R"({"value":{"dart":2,"curve")");
    ASSERT_NE(start, std::string::npos);
    const std::string slot_end = R"("version":1})";
    const std::size_t end = square.find(slot_end, start) + slot_end.size();
    std::string dropped = square;
    dropped.replace(start, end - start, R"({"value":null,"version":2})");
    EXPECT_EQ(load_message(dropped),
              invalid_model(dropped, "BoundaryDartWithoutEdge { face: FaceKey(1v1), dart: Dart(2) }"));
    // A closed face whose seam and poles are its own cuts has no boundary darts.
    EXPECT_EQ(load_message(must_serialize(json_sphere_model())), "loaded");
    check_shape(must_deserialize(must_serialize(json_sphere_model())));
}

// A profile on the sphere's seam, which the face owns as a cut: its chain
// would run along the cut into the chains beside it, and a copy of the solid
// would lose the profile's registration.
TEST(ModelJsonChecks, ProfilesStartOffCuts) {
    const std::string sphere = must_serialize(json_sphere_model());
    const std::string on_seam =
        text_with_replacement(sphere, R"("profiles":[{"value":null,"version":0}])",
                              R"("profiles":[{"value":null,"version":0},{"value":{"dart":0,"data":null},"version":1}])");
    EXPECT_EQ(load_message(on_seam),
              invalid_model(on_seam, "ProfileDartOnCut { profile: ProfileKey(1v1), dart: Dart(0) }"));
}

// Many records on one chain or one sheet collide; the check walks the chain
// or sheet once for all of them, not once per record (which here would take
// some 10^9 steps).
TEST(ModelJsonChecks, ManyRecordsOnOneChainOrSheet) {
    std::vector<int> ring;
    for (int k = 0; k < 20'000; ++k) ring.push_back(k);
    ProfileStore profiles;
    for (std::uint64_t k = 0; k < 20'000; ++k) profiles.insert({Dart(2 * k + 1), AttributeData{}});
    const std::string chain =
        must_serialize(Model::from_parts(build_polyhedron({ring}).map, {}, {}, std::move(profiles), {}, {}, {}, {}, 1));
    SheetStore sheets;
    for (std::uint64_t k = 0; k < 20'000; ++k) sheets.insert({Dart(4 * k + 3), AttributeData{}});
    const std::string sheet =
        must_serialize(Model::from_parts(grid_sheet(100, 100).map, {}, {}, {}, {}, std::move(sheets), {}, {}, 1));
    for (const auto& [text, kind] : {std::pair{chain, std::string("Profile")}, std::pair{sheet, std::string("Sheet")}}) {
        const std::string message = load_message(text);
        const std::string word = kind == "Profile" ? "profile" : "sheet";
        const std::string first = "failed to serialize or deserialize model: invalid model: UnresolvedPreExistingCollision "
                                  "{ entity: \"" + word + "\", representative: Dart(0), candidates: [" + kind + "(" +
                                  kind + "Key(1v1)), ";
        const std::string last = kind + "(" + kind + "Key(2v1))] } at line 1 column " + std::to_string(text.size());
        EXPECT_EQ(message.substr(0, first.size()), first);
        EXPECT_EQ(message.substr(message.size() - std::min(message.size(), last.size())), last);
        EXPECT_NE(message.find(kind + "Key(20000v1)"), std::string::npos);
    }
}

}  // namespace
}  // namespace tolm::testing
