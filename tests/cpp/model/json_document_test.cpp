/*
 * Pins the JSON text of a model: what is written, which variants are read back, and the message
 * and column with which a text is refused. Tests take a fixture model's text or a DocumentText
 * with some members replaced, read it, then compare the model, its rewritten text or the refusal.
 * Some go on to edit the model that was read, since vacant slots, the free-dart queue and the
 * committed mark only show their effect there. The edits search for fragments in the writer's
 * exact layout, so a change of member order or number format breaks them along with the round
 * trips.
 */
#include <gtest/gtest.h>

#include <string>

#include "model/json_fixtures.h"
#include "shape_check.h"
#include "special_values.h"

namespace tolm::testing {
namespace {

// Compares versions as well as values, so two stores that hold equal records under different keys
// do not pass as the same.
template <typename Store>
void expect_same_slots(const Store& a, const Store& b) {
    // Guards the indexing below. A failed ASSERT only returns from this helper, so the caller
    // still compares its other stores.
    ASSERT_EQ(a.slots().size(), b.slots().size());
    for (std::size_t i = 0; i < a.slots().size(); ++i) {
        EXPECT_EQ(a.slots()[i].version, b.slots()[i].version) << "slot " << i;
        EXPECT_EQ(a.slots()[i].value, b.slots()[i].value) << "slot " << i;
    }
    EXPECT_EQ(a.vacant_slots(), b.vacant_slots());
}

// The persistent state of two models is the same, slot by slot.
void expect_same_model(const Model& a, const Model& b) {
    EXPECT_EQ(a.topology().alphas(), b.topology().alphas());
    EXPECT_EQ(a.topology().free_slots(), b.topology().free_slots());
    expect_same_slots(a.vertices(), b.vertices());
    expect_same_slots(a.edges(), b.edges());
    expect_same_slots(a.profiles(), b.profiles());
    expect_same_slots(a.faces(), b.faces());
    expect_same_slots(a.sheets(), b.sheets());
    expect_same_slots(a.solids(), b.solids());
    EXPECT_TRUE(a.embedding() == b.embedding());
    EXPECT_EQ(a.revision(), b.revision());
}

// "... at line 1 column N", N the bytes up to the end of `marker` in `text`.
std::string at_end_of(const std::string& text, std::string_view marker, std::string_view message) {
    // The first occurrence counts, so a marker has to be long enough to be unique up to the place
    // meant. The column is a count of bytes from 1: a marker of 4 bytes found at offset 10 gives
    // column 14. That holds only for texts without a line break.
    const std::size_t at = text.find(marker);
    // The returned text equals no refusal, so a mistyped marker fails the comparison instead of
    // giving a wrong column.
    if (at == std::string::npos) return "marker not in text";
    return "failed to serialize or deserialize model: " + std::string(message) + " at line 1 column " +
           std::to_string(at + marker.size());
}

// Spelled just as the writer spells it, with 1.0 rather than 1 and with the null data member,
// because tests compare written text with it byte for byte.
const std::string kOneVertexText =
    DocumentText{.topology = R"({"alphas":[[0],[0],[0],[0]],"free_slots":[]})",
                 .vertices = store_with(R"({"dart":0,"point":[1.0,2.0,3.0],"data":null})"),
                 .revision = "1"}
        .text();

TEST(ModelJsonDocument, EmptyModelText) {
    EXPECT_EQ(must_serialize(Model()), kEmptyModelText);
    const Model back = must_deserialize(kEmptyModelText);
    expect_same_model(back, Model());
    EXPECT_EQ(back.transaction(), nullptr);
}

TEST(ModelJsonDocument, OneVertexText) {
    const Model model = must_deserialize(kOneVertexText);
    EXPECT_EQ(model.topology().dart_count(), 1u);
    EXPECT_TRUE(model.topology().is_isolated(Dart(0)));
    // Slot 0 is the vacant sentinel, so the first record has index 1, and its version 1 is odd as
    // for every occupied slot.
    const VertexAttr* vertex = model.vertices().get(VertexKey(1, 1));
    ASSERT_NE(vertex, nullptr);
    EXPECT_EQ(vertex->point, (Point{1, 2, 3}));
    EXPECT_EQ(vertex->dart, Dart(0));
    EXPECT_EQ(model.revision(), 1u);
    EXPECT_EQ(must_serialize(model), kOneVertexText);
}

// Write, read, write again: the same text, and the same state slot by slot,
// vacant slots, the free-slot queue and pcurves included.
TEST(ModelJsonDocument, FixtureModelsRoundTrip) {
    // Both comparisons are needed: equal text alone would not show state that the writer leaves
    // out, and equal state alone would not show a text that changes on the second writing.
    for (auto make : {json_box_model, json_sphere_model, json_band_model, json_nurbs_model, json_kinds_model}) {
        const Model model = make();
        const std::string text = must_serialize(model);
        const Model back = must_deserialize(text);
        expect_same_model(back, model);
        EXPECT_EQ(must_serialize(back), text);
    }
    // Vacant slots with their versions, and a queue of free darts.
    std::string text = must_serialize(json_box_model());
    // The 15 is the length of "free_slots":[] with its quotes. Darts 7 and 3 are in use in the
    // box, and the queue is still read and written unchanged.
    text.replace(text.find(R"("free_slots":[])"), 15, R"("free_slots":[7,3])");
    // Replacing zero characters inserts a vacant slot before the vertex at dart 9, which moves the
    // later vertices up by one index. The even version 4 marks it vacant and has to survive the
    // round trip.
    text.replace(text.find(R"({"value":{"dart":9,)"), 0, R"({"value":null,"version":4},)");
    const Model back = must_deserialize(text);
    EXPECT_EQ(must_serialize(back), text);
    // The fixtures that are shapes (the box and the kinds model carry geometry
    // that need not fit their maps) pass the shape check once read back.
    for (auto make : {json_sphere_model, json_band_model}) check_shape(must_deserialize(must_serialize(make())));
}

// Members in another order, blanks between all tokens, an unknown member and
// the array form all read into the same model.
TEST(ModelJsonDocument, AcceptedVariantsOfOneDocument) {
    // Also leaves out what may be missing: the value of the vacant first slot and the vertex's
    // data. The coordinates are integers here and are written back as 1.0, 2.0 and 3.0.
    const std::string reordered =
        R"({"revision":1,"embedding":{"cells":[{},{},{},{}]},"solids":[{"value":null,"version":0}],)"
        R"("sheets":[{"value":null,"version":0}],"faces":[{"value":null,"version":0}],)"
        R"("profiles":[{"value":null,"version":0}],"edges":[{"value":null,"version":0}],)"
        R"("vertices":[{"version":0},{"version":1,"value":{"point":[1,2,3],"dart":0}}],)"
        R"("note":{"a":[1,2,{"b":null}],"c":"text"},"topology":{"free_slots":[],"alphas":[[0],[0],[0],[0]]}})";
    std::string blanks;
    // Blanks go in after punctuation only. No string in this text contains one of these four
    // characters, so names stay intact.
    for (char c : kOneVertexText) {
        blanks += c;
        if (c == ',' || c == ':' || c == '{' || c == '[') blanks += " \t\r\n";
    }
    // Each struct becomes an array of its members in written order: a slot is [value, version],
    // the vertex is [dart, point, data], and the model has nine elements from topology to
    // revision.
    const std::string array_form =
        R"([[[[0],[0],[0],[0]],[]],[[null,0],[[0,[1,2,3],null],1]],[[null,0]],[[null,0]],[[null,0]],)"
        R"([[null,0]],[[null,0]],[[{},{},{},{}]],1])";
    for (const std::string& text : {reordered, blanks, array_form}) {
        SCOPED_TRACE(text);
        auto model = deserialize_model(text);
        ASSERT_TRUE(model.has_value()) << model.error().to_string();
        EXPECT_EQ(must_serialize(*model), kOneVertexText);
    }
}

TEST(ModelJsonDocument, RefusalsWithTheirPositions) {
    const std::string empty(kEmptyModelText);
    auto with = [](auto change) {
        DocumentText d;
        change(d);
        return d.text();
    };
    struct Case {
        std::string text;
        std::string expected;
    };
    // Drops the closing brace to append a second revision. The refusal comes right after the
    // repeated name, before its value is read.
    const std::string twice = empty.substr(0, empty.size() - 1) + R"(,"revision":2})";
    const std::string trailing = empty + " x";
    const std::string sentinel_odd =
        with([](DocumentText& d) { d.profiles = R"([{"value":{"dart":0},"version":1}])"; });
    const std::string no_slots = with([](DocumentText& d) { d.faces = "[]"; });
    // An odd version means occupied and an even one vacant. This slot has version 3 but no value;
    // record_even below is the opposite case, a value with version 2.
    const std::string null_odd =
        with([](DocumentText& d) { d.sheets = R"([{"value":null,"version":0},{"value":null,"version":3}])"; });
    const std::string record_even = with([](DocumentText& d) {
        d.vertices = R"([{"value":null,"version":0},{"value":{"dart":4,"point":[1,2,3]},"version":2}])";
    });
    // 4294967296 is 2^32, one more than the largest u32.
    const std::string wide_version =
        with([](DocumentText& d) { d.solids = R"([{"value":null,"version":4294967296}])"; });
    const std::string negative_dart =
        with([](DocumentText& d) { d.topology = R"({"alphas":[[-1],[0],[0],[0]],"free_slots":[]})"; });
    // A number written with a fraction is not taken as a dart, even when its value is whole.
    const std::string float_dart =
        with([](DocumentText& d) { d.topology = R"({"alphas":[[0],[0],[0],[0]],"free_slots":[1.0]})"; });
    const std::string three_alphas =
        with([](DocumentText& d) { d.topology = R"({"alphas":[[],[],[]],"free_slots":[]})"; });
    // Too many elements are noticed at the opening bracket of the fifth, whereas too few, as in
    // three_alphas, are noticed only at the closing bracket of the outer array.
    const std::string five_alphas =
        with([](DocumentText& d) { d.topology = R"({"alphas":[[],[],[],[],[]],"free_slots":[]})"; });
    const std::string three_cells = with([](DocumentText& d) { d.embedding = R"({"cells":[{},{},{}]})"; });
    const std::string word_key = with([](DocumentText& d) { d.embedding = R"({"cells":[{"a":1},{},{},{}]})"; });
    const std::string bare_owner =
        with([](DocumentText& d) { d.embedding = R"({"cells":[{"0":"Vertex"},{},{},{}]})"; });
    const std::string number_owner = with([](DocumentText& d) { d.embedding = R"({"cells":[{"0":5},{},{},{}]})"; });
    const std::string unknown_owner =
        with([](DocumentText& d) { d.embedding = R"({"cells":[{"0":{"Body":{"idx":1,"version":1}}},{},{},{}]})"; });
    // The text form has no number for a NaN or an infinity, and null is not accepted in place of
    // one.
    const std::string null_radius = with([](DocumentText& d) {
        d.faces = store_with(
            R"({"surface":{"Cylinder":{"frame":[[0,0,0],[1,0,0],[0,1,0],[0,0,1]],"radius":null}},"boundary":{"Closed":0},"pcurves":{}})");
    });
    const Case cases[] = {
        {"", "failed to serialize or deserialize model: EOF while parsing a value at line 1 column 0"},
        {"  \n ", "failed to serialize or deserialize model: EOF while parsing a value at line 2 column 1"},
        {"[]", "failed to serialize or deserialize model: invalid length 0, expected struct Model with 9 elements at "
               "line 1 column 2"},
        {"{}", "failed to serialize or deserialize model: missing field `topology` at line 1 column 2"},
        {"7", "failed to serialize or deserialize model: invalid type: integer `7`, expected struct Model at line 1 "
              "column 1"},
        {twice, at_end_of(twice, R"(,"revision":0,"revision")", "duplicate field `revision`")},
        {trailing, at_end_of(trailing, " x", "trailing characters")},
        {sentinel_odd, at_end_of(sentinel_odd, R"("version":1}])", "first slot not empty")},
        {no_slots, at_end_of(no_slots, R"("faces":[])", "first slot not empty")},
        {null_odd, at_end_of(null_odd, R"({"value":null,"version":3})", "inconsistent occupation in Slot")},
        {record_even, at_end_of(record_even, R"("version":2})", "inconsistent occupation in Slot")},
        {wide_version,
         at_end_of(wide_version, "4294967296", "invalid value: integer `4294967296`, expected u32")},
        {negative_dart, at_end_of(negative_dart, "[[-1", "invalid value: integer `-1`, expected u64")},
        {float_dart, at_end_of(float_dart, "[1.0", "invalid type: floating point `1.0`, expected u64")},
        {three_alphas, at_end_of(three_alphas, "[[],[],[]]", "invalid length 3, expected an array of length 4")},
        {five_alphas, at_end_of(five_alphas, "[[],[],[],[],[", "trailing characters")},
        {three_cells, at_end_of(three_cells, "[{},{},{}]", "invalid length 3, expected an array of length 4")},
        {word_key, at_end_of(word_key, R"([{"a)", "invalid value: expected key to be a number in quotes")},
        {bare_owner,
         at_end_of(bare_owner, R"("Vertex")", "invalid type: unit variant, expected newtype variant")},
        {number_owner, at_end_of(number_owner, R"("0":5)", "expected value")},
        {unknown_owner, at_end_of(unknown_owner, R"("Body")",
                                  "unknown variant `Body`, expected one of `Vertex`, `Edge`, `Face`, `Solid`")},
        {null_radius, at_end_of(null_radius, R"("radius":null)", "invalid type: null, expected f64")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(load_message(c.text), c.expected);
    }
}

// A sentinel with an even version reads as version 0; vacant slots after it
// are reused highest first, whatever their order before writing.
TEST(ModelJsonDocument, SlotRules) {
    DocumentText d;
    d.topology = R"({"alphas":[[0,1,2,3],[0,1,2,3],[0,1,2,3],[0,1,2,3]],"free_slots":[]})";
    // Slots 2 and 5 are vacant, with versions 2 and 8; slot 2 omits its value altogether. Slots 1,
    // 3, 4 and 6 hold the vertices of darts 0 to 3.
    d.vertices = R"([{"value":null,"version":6},{"value":{"dart":0,"point":[0,0,0]},"version":1},{"version":2},)"
                 R"({"value":{"dart":1,"point":[1,0,0]},"version":3},{"value":{"dart":2,"point":[2,0,0]},"version":1},)"
                 R"({"value":null,"version":8},{"value":{"dart":3,"point":[3,0,0]},"version":5}])";
    Model model = must_deserialize(d.text());
    EXPECT_EQ(model.vertices().slots()[0].version, 0u);
    EXPECT_NE(must_serialize(model).find(R"("vertices":[{"value":null,"version":0},{"value":{"dart":0,)"),
              std::string::npos);
    model.begin_transaction();
    const Dart a = model.add_dart();
    const Dart b = model.add_dart();
    // Reuse raises the slot's version by one, which makes it odd again: slot 5 goes from 8 to 9,
    // then slot 2 from 2 to 3. Keys from before the slot was vacated therefore never match the new
    // record.
    EXPECT_EQ(model.add_vertex({a, {0, 1, 0}, {}}, Lineage::fresh()), VertexKey(5, 9));
    EXPECT_EQ(model.add_vertex({b, {1, 1, 0}, {}}, Lineage::fresh()), VertexKey(2, 3));
    must_commit(model);
}

// A cell owner's key is read with its version made odd; the null key's index
// gets version 1, which no record has, and is refused as not live.
TEST(ModelJsonDocument, OwnerKeysAreForcedOdd) {
    std::string text = must_serialize(json_sphere_model());
    auto replace_all = [&](std::string_view from, std::string_view to) {
        // The search resumes after the inserted text, so a replacement that contained the pattern
        // would not be replaced again.
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
    };
    // Owner version 4 is read as 5, so the face's own slot is moved to version 5 below for the two
    // to match.
    replace_all(R"({"Face":{"idx":1,"version":1}})", R"({"Face":{"idx":1,"version":4}})");
    replace_all(R"("data":null,"boundary":{"Closed":0},"pcurves":{}},"version":1})",
                R"("data":null,"boundary":{"Closed":0},"pcurves":{}},"version":5})");
    const Model model = must_deserialize(text);
    EXPECT_EQ(model.embedding().find(Dim::One, Dart(0)), CellOwner(FaceKey(1, 5)));
    // Index 4294967295 is that of the null key. Every owner entry is changed, and the one named is
    // in dimension Zero, the first to be checked. The column is the text's full length because the
    // owners are checked after the whole text is read.
    replace_all(R"({"Face":{"idx":1,"version":4}})", R"({"Face":{"idx":4294967295,"version":8}})");
    EXPECT_EQ(load_message(text),
              "failed to serialize or deserialize model: invalid model: OwnerNotLive { dimension: Zero, dart: Dart(0), "
              "owner: Face(FaceKey(null)) } at line 1 column " +
                  std::to_string(text.size()));
}

TEST(ModelJsonDocument, TwoEntriesForOneDartKeepTheLater) {
    std::string text = must_serialize(json_sphere_model());
    const std::string one = R"({"0":{"Face":{"idx":1,"version":1}}})";
    // Starts at the cells so that the match is an ownership entry. The earlier of the two entries
    // then names a solid, and the rewritten text shows that nothing of it remains.
    const std::size_t at = text.find(one, text.find("\"cells\""));
    ASSERT_NE(at, std::string::npos);
    text.replace(at, one.size(), R"({"0":{"Solid":{"idx":1,"version":1}},"0":{"Face":{"idx":1,"version":1}}})");
    EXPECT_EQ(must_serialize(must_deserialize(text)), must_serialize(json_sphere_model()));
}

// The stored free-slot queue is written back as it was read. A fresh dart
// takes a queued slot only when that dart is in the map, isolated, named by no
// record and not handed out before.
TEST(ModelJsonDocument, FreeSlotQueueIsKeptAndUsedSafely) {
    std::string box = must_serialize(json_box_model());
    // Holds a repeated dart, one beyond the box's 48 and three in use; none of this is a reason to
    // refuse the text or to tidy the queue.
    box.replace(box.find(R"("free_slots":[])"), 15, R"("free_slots":[5,5,51,0,2])");
    Model model = must_deserialize(box);
    EXPECT_EQ(must_serialize(model), box);
    model.begin_transaction();
    // Darts 5, 0 and 2 are in use and 51 is beyond the map: a new dart.
    EXPECT_EQ(model.add_dart(), Dart(48));

    // Three isolated darts; the vertex names dart 0.
    DocumentText d;
    d.topology = R"({"alphas":[[0,1,2],[0,1,2],[0,1,2],[0,1,2]],"free_slots":[0,2,2,1]})";
    d.vertices = store_with(R"({"dart":0,"point":[1,2,3],"data":null})");
    Model isolated = must_deserialize(d.text());
    isolated.begin_transaction();
    // The queue 0, 2, 2, 1 is worked through from the front: 0 is passed over as the vertex's
    // dart, 2 is taken, the second 2 is passed over as already handed out, and 1 is taken. With
    // the queue used up, the next dart is new, 3.
    EXPECT_EQ(isolated.add_dart(), Dart(2));
    EXPECT_EQ(isolated.add_dart(), Dart(1));
    EXPECT_EQ(isolated.add_dart(), Dart(3));
    EXPECT_TRUE(isolated.topology().free_slots().empty());
}

// Read records carry the mark a commit sets, so that a later edit may derive
// entities from them.
TEST(ModelJsonDocument, ReadRecordsCountAsCommitted) {
    Model model = must_deserialize(must_serialize(json_band_model()));
    // The mark is a non-null data member, though the text may say null there. An empty store
    // passes.
    auto marked = [](const auto& store) {
        for (const auto& [key, record] : store) {
            if (!record.data) return false;
        }
        return true;
    };
    EXPECT_TRUE(marked(model.vertices()) && marked(model.edges()) && marked(model.profiles()) &&
                marked(model.faces()) && marked(model.sheets()) && marked(model.solids()));
    model.begin_transaction();
    const Dart a = model.add_dart();
    const Dart b = model.add_dart();
    ASSERT_TRUE(model.link(Dim::Zero, a, b).has_value());
    // Deriving from vertex 1v1 and edge 1v1, which came from the text, is what the commit has to
    // accept.
    model.add_vertex({a, {2, 0, 0}, {}}, Lineage::from(EntityKey(VertexKey(1, 1))));
    model.add_edge({a, line_between({2, 0, 0}, {3, 0, 0}), {}}, Lineage::from(EntityKey(EdgeKey(1, 1))));
    EXPECT_TRUE(model.commit().has_value());
}

TEST(ModelJsonDocument, NonFiniteNumbersHaveNoText) {
    Model model = json_sphere_model();
    FaceAttr& face = *model.faces_mut().get(FaceKey(1, 1));
    // The surface is set directly in the store, without a transaction, so the writer itself has to
    // meet the infinity.
    face.surface = Cylinder{Frame::world(), kInf};
    EXPECT_EQ(serialize_model(model).error().to_string(),
              "failed to serialize or deserialize model: a NaN or an infinity has no JSON form");
    // Replaces the whole surface, so the infinity is gone and a single NaN coordinate of the
    // frame's origin is the only cause left.
    face.surface = Sphere{Frame{{kNaN, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1.0};
    EXPECT_FALSE(serialize_model(model).has_value());
}

// Sizes from outside: deep nesting, a huge degree and many slots are refused
// or read without a crash, a hang or a huge allocation.
TEST(ModelJsonDocument, LargeCountsAndDepths) {
    // The array form is read one level per bracket: model, topology, alphas, first alpha. The
    // fifth bracket stands where a dart is expected, so reading stops there, well before any depth
    // limit.
    EXPECT_EQ(load_message(std::string(1'000'000, '[')),
              "failed to serialize or deserialize model: invalid type: sequence, expected u64 at line 1 column 5");
    // Unknown members are skipped whatever they hold, so here only the depth limit stops the
    // reading. The object is level 1 and the 128th bracket would be level 129; with the 8 bytes
    // before the brackets, that is column 136.
    EXPECT_EQ(load_message(R"({"note":)" + std::string(1'000'000, '[')),
              "failed to serialize or deserialize model: nesting deeper than 128 levels at line 1 column 136");
    DocumentText d;
    // A NURBS curve needs as many knots as control points plus degree plus one. The degree is the
    // largest 64-bit value, so that sum does not fit in 64 bits, and the two knots given must
    // still be found not to match.
    d.edges = store_with(R"({"dart":0,"curve":{"Nurbs":{"degree":18446744073709551615,"control_points":[[0,0,0,1]],)"
                         R"("knots":[0,1]}}})");
    EXPECT_NE(load_message(d.text()).find("knot count mismatch"), std::string::npos) << load_message(d.text());
    std::string slots = R"([{"value":null,"version":0})";
    // Version 2 without a value is a vacant slot, so a million of them follow the sentinel.
    for (int k = 0; k < 1'000'000; ++k) slots += R"(,{"version":2})";
    slots += "]";
    DocumentText many;
    many.profiles = slots;
    const Model model = must_deserialize(many.text());
    EXPECT_EQ(model.profiles().slots().size(), 1'000'001u);
    // The highest vacant slot heads the list, as it is the first to be reused.
    EXPECT_EQ(model.profiles().vacant_head(), 1'000'000u);
}

}  // namespace
}  // namespace tolm::testing
