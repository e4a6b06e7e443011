/*
 * Checks the JSON records of vertices, edges, profiles, faces, sheets and solids in both
 * directions. An attribute passes through a write function into a JsonWriter, whose text is
 * compared with literals. A text passes through a JsonReader and a read function into an
 * attribute, and the result is reduced to one string, so refusals are tested by exact message and
 * column. Face records need more: the caller lends the writer a list of dart and pcurve pairs, and
 * the reader's default steps are compared with its general ones.
 */
#include <gtest/gtest.h>

#include <string>

#include "model/json_fixtures.h"
#include "tolm/model/json/codec.h"

namespace tolm::testing {
namespace {

using model_json::JsonReader;
using model_json::JsonWriter;

// Taking the write function as a parameter lets one helper serve each record kind whose writer
// needs only the attribute and the output; face records need a third argument and so go through
// their own lambda.
template <typename Attr, typename Write>
std::string record_text(const Attr& attr, Write write) {
    JsonWriter out;
    write(attr, out);
    return out.text();
}

// "ok", or the failure with the bytes read up to where the reader stopped.
template <typename Attr, typename Read>
std::string record_outcome(std::string_view text, Attr& out, Read read) {
    JsonReader reader(text);
    // The short circuit matters: finish runs only after a successful read, so a failed read keeps
    // its own error. A record that reads well but fails in finish is reported as a failure too.
    if (read(reader, out) && reader.finish()) return "ok";
    return reader.error().message + " at column " + std::to_string(reader.error().offset);
}

TEST(ModelJsonRecords, EntityRecordTexts) {
    // An optional that holds a default AttributeData, as opposed to an empty one. Both are written
    // as null, as the sheet below shows with std::nullopt.
    const std::optional<AttributeData> set = AttributeData{};
    EXPECT_EQ(record_text(VertexAttr{Dart(4), {1, 2, 3}, set}, model_json::write_vertex_record),
              R"({"dart":4,"point":[1.0,2.0,3.0],"data":null})");
    EXPECT_EQ(record_text(ProfileAttr{Dart(7), set}, model_json::write_profile_record), R"({"dart":7,"data":null})");
    EXPECT_EQ(record_text(SheetAttr{Dart(0), std::nullopt}, model_json::write_sheet_record), R"({"root":0,"data":null})");
    EXPECT_EQ(record_text(EdgeAttr{Dart(2), Line{Axis{{0, 0, 0}, {1, 0, 0}}, 1.0}, set}, model_json::write_edge_record),
              R"({"dart":2,"curve":{"Line":{"axis":{"origin":[0.0,0.0,0.0],"direction":[1.0,0.0,0.0]},"scale":1.0}},)"
              R"("data":null})");
    // Absent, empty and listed inner shells are three states, each kept.
    const struct {
        // Keeps "no list" apart from "a list with nothing in it": nullopt is written as null and
        // an empty vector as [].
        std::optional<std::vector<Dart>> inner;
        const char* text;
    } solids[] = {
        {std::nullopt, R"({"data":null,"outer_shell":12,"inner_shells":null})"},
        {std::vector<Dart>{}, R"({"data":null,"outer_shell":12,"inner_shells":[]})"},
        {std::vector<Dart>{Dart(40), Dart(52)}, R"({"data":null,"outer_shell":12,"inner_shells":[40,52]})"},
    };
    for (const auto& c : solids) {
        const SolidAttr solid{set, Dart(12), c.inner};
        EXPECT_EQ(record_text(solid, model_json::write_solid_record), c.text);
        SolidAttr back{};
        EXPECT_EQ(record_outcome(c.text, back, model_json::read_solid_record), "ok");
        // Equality holds because the solid was built with its data set; null in the text is
        // compared here against a present, default AttributeData rather than an empty optional.
        EXPECT_EQ(back, solid);
    }
}

// Objects may list their fields in any order, leave out data and carry unknown fields, while the
// array form needs all three elements. The column counts the bytes consumed: in the duplicate case
// `{"dart":4,` takes 10 and the second `"dart"` ends at 16, so the key is refused before its value
// is read. When both dart and point are absent, dart is the one named.
TEST(ModelJsonRecords, VertexRecordForms) {
    // The one value that each accepted form must give, whether data is null or left out.
    const VertexAttr expected{Dart(4), {1, 2, 3}, AttributeData{}};
    const struct {
        const char* text;
        const char* outcome;
    } cases[] = {
        {R"({"dart":4,"point":[1.0,2.0,3.0],"data":null})", "ok"},
        {R"({"point":[1,2,3],"dart":4})", "ok"},
        {R"([4,[1,2,3],null])", "ok"},
        {R"({"dart":4,"point":[1,2,3],"note":[1,{"a":null}]})", "ok"},
        {R"([4,[1,2,3]])", "invalid length 2, expected struct VertexAttr with 3 elements at column 11"},
        {R"({"point":[1,2,3],"data":null})", "missing field `dart` at column 29"},
        {R"({"data":null})", "missing field `dart` at column 13"},
        {R"({"dart":4,"point":[1,2,3],"data":true})", "invalid type: boolean `true`, expected null at column 37"},
        {R"({"dart":4,"point":[1,2,3],"data":{}})", "invalid type: map, expected null at column 34"},
        {R"({"dart":4,"dart":4,"point":[1,2,3]})", "duplicate field `dart` at column 16"},
        {R"(5)", "invalid type: integer `5`, expected struct VertexAttr at column 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        VertexAttr back{};
        EXPECT_EQ(record_outcome(c.text, back, model_json::read_vertex_record), c.outcome);
        // The attribute is compared only after a successful read; nothing is required of its
        // contents after a refusal.
        if (std::string_view(c.outcome) == "ok") { EXPECT_EQ(back, expected); }
    }
    SolidAttr solid{};
    // Leaving out inner_shells gives the same state as null, not an empty list, and data may be
    // left out as well.
    EXPECT_EQ(record_outcome(R"({"outer_shell":12})", solid, model_json::read_solid_record), "ok");
    EXPECT_FALSE(solid.inner_shells.has_value());
    EXPECT_EQ(record_outcome(R"({"outer_shell":12,"inner_shells":{}})", solid, model_json::read_solid_record),
              "invalid type: map, expected a sequence at column 34");
}

// Returns the face by value, so the caller can change its copy freely and keep it after the model
// is gone. The model must hold a face under 1v1, since the lookup result is dereferenced
// unchecked.
FaceAttr band_face() { return *json_band_model().faces().get(FaceKey(1, 1)); }

// Face records: the surface, the mark, the boundary and the pcurves.
TEST(ModelJsonRecords, FaceRecordsReadBackEqual) {
    // The same list is handed to each write below, for one face after another, so a call must not
    // depend on finding it empty.
    std::vector<std::pair<Dart, const TrimmedCurve2*>> order;
    auto text_of = [&](const FaceAttr& face) {
        JsonWriter out;
        model_json::write_face_record(face, out, order);
        return out.text();
    };
    FaceAttr closed = FaceAttr::closed(Sphere{Frame::world(), 1.0}, Dart(17), {});
    // Fills data before writing, because the text says null either way and the face has to equal
    // what is read back from it.
    closed.data.emplace();
    const std::string closed_text = text_of(closed);
    // The match runs to the closing braces, which also pins pcurves as the last field and an empty
    // map as {}.
    EXPECT_NE(closed_text.find(R"("data":null,"boundary":{"Closed":17},"pcurves":{}})"), std::string::npos);

    FaceAttr loops = band_face();
    // One loop of each kind, to cover the fields that each adds: a seed alone, a seed with an
    // axis, and a seed with an axis and a side. Only the boundary is replaced; the surface and
    // pcurves stay those of the band face.
    loops.boundary.value = FaceBoundary::Loops{{LoopDefinition::outer(Dart(0)), LoopDefinition::inner(Dart(4)),
                                                LoopDefinition::wrapping(Dart(1), ParameterAxis::V),
                                                LoopDefinition::capping(Dart(5), ParameterAxis::U, ParameterSide::High)}};
    const std::string loops_text = text_of(loops);
    EXPECT_NE(loops_text.find(R"("boundary":{"Loops":[{"Outer":{"seed":0}},{"Inner":{"seed":4}},)"
                              R"({"Wrapping":{"seed":1,"axis":"V"}},{"Capping":{"seed":5,"axis":"U","side":"High"}}]})"),
              std::string::npos);
    for (const FaceAttr* face : {&closed, &loops}) {
        FaceAttr back{};
        EXPECT_EQ(record_outcome(text_of(*face), back, model_json::read_face_record), "ok");
        EXPECT_EQ(back, *face);
        // Equality of the attributes says nothing about the order of the pcurves in the text, so
        // the texts are compared as well.
        EXPECT_EQ(text_of(back), text_of(*face));
    }
}

// Pcurves are written in increasing dart order, whatever the hash order, so
// that a text read and written again is the same.
TEST(ModelJsonRecords, PcurvesInDartOrder) {
    FaceAttr face = band_face();
    // Copied out of the map, not referenced, because the insertions below may move or overwrite
    // its entries.
    const TrimmedCurve2 pcurve = face.pcurves.begin()->second;
    // Inserted out of order on purpose. Darts 0 and 4, also looked for below, come from the band
    // face itself.
    for (std::uint64_t d : {90, 3, 2000, 41, 7}) face.pcurves.insert_or_assign(Dart(d), pcurve);
    JsonWriter out;
    std::vector<std::pair<Dart, const TrimmedCurve2*>> order;
    model_json::write_face_record(face, out, order);
    std::vector<std::size_t> at;
    // The order is numeric: sorted as strings, "2000" would come before "3". The opening quote is
    // part of each key so that the search for 0 cannot match the end of 2000.
    for (const char* key : {"\"0\":", "\"3\":", "\"4\":", "\"7\":", "\"41\":", "\"90\":", "\"2000\":"}) {
        at.push_back(out.text().find(key));
        // Needed besides the sort check: npos is the largest size_t, so a missing last key would
        // still leave the positions sorted.
        EXPECT_NE(at.back(), std::string::npos) << key;
    }
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
}

// A plane face with line pcurves as the writer lays it out is read in one
// pass, its first pcurves gathered and the rest put straight into the map:
// every count on either side of the gathered ones, and a dart listed again
// after them, read as the general steps read them.
TEST(ModelJsonRecords, PlaneFacePcurvesReadAsTheGeneralStepsReadThem) {
    std::vector<std::pair<Dart, const TrimmedCurve2*>> order;
    // Covers no pcurve, a single one, the counts just around eight, and one far above.
    for (std::size_t count : {0, 1, 7, 8, 9, 40}) {
        PcurveMap pcurves;
        for (std::size_t k = 0; k < count; ++k) {
            const double t = static_cast<double>(k);
            // Darts go up in steps of three, so dart 0 is present whenever count is not zero and
            // dart 1 never is. Each curve and interval differs by k, so pcurves put under the
            // wrong dart would show up.
            pcurves.emplace(Dart(3 * k), TrimmedCurve2{Line2{{t, 0.5}, {0.6, 0.8}, 1.0}, {0.0, t + 1.0}});
        }
        FaceAttr face = FaceAttr::new_(Plane{Frame::world()}, Dart(0), {}, std::move(pcurves));
        face.data.emplace();
        JsonWriter out;
        model_json::write_face_record(face, out, order);
        std::string text = out.text();
        std::vector<std::string> texts = {text};
        if (count != 0) {
            // The first dart again, last, with a pcurve of its own.
            const std::string again = R"(,"0":{"curve":{"Line":{"origin":[9.0,9.0],"direction":[1.0,0.0],)"
                                      R"("scale":1.0}},"interval":{"start":0.0,"end":2.0}}})";
            // The text ends in two braces, one for pcurves and one for the record. Both are cut
            // off; the added entry brings back the first and the last "}" the second.
            texts.push_back(text.substr(0, text.size() - 2) + again + "}");
            // A last pcurve in array form, after the others were read into
            // their places: the quick steps decline the whole record.
            const std::string array_form = R"(,"1":{"curve":{"Line":[[0,0],[1,0],1]},"interval":[0,1]}})";
            texts.push_back(text.substr(0, text.size() - 2) + array_form + "}");
        }
        for (const std::string& t : texts) {
            SCOPED_TRACE(t);
            FaceAttr quick{}, general{};
            // The same text is read twice, once with the default steps and once with the general
            // ones only. Comparing the two results catches a shortcut that reads differently.
            JsonReader quick_reader(t), general_reader(t, JsonReader::Steps::GeneralOnly);
            ASSERT_TRUE(model_json::read_face_record(quick_reader, quick) && quick_reader.finish());
            ASSERT_TRUE(model_json::read_face_record(general_reader, general) && general_reader.finish());
            EXPECT_EQ(quick, general);
            // Only the array form adds a pcurve, under the unused dart 1; listing dart 0 again
            // replaces its entry. With count 8 the three texts give 8, 8 and 9. The writer puts a
            // brace after "Line":, so the search matches the array form alone.
            EXPECT_EQ(quick.pcurves.size(), count + (t.find(R"("1":{"curve":{"Line":[)") != std::string::npos));
        }
        if (count != 0) {
            FaceAttr back{};
            JsonReader reader(texts[1]);
            ASSERT_TRUE(model_json::read_face_record(reader, back));
            // Dart 0 was written with the interval from 0 to 1 and listed again with 0 to 2, so an
            // end of 2 proves that the later entry won.
            EXPECT_EQ(back.pcurves.at(Dart(0)).interval, (Interval{0.0, 2.0}));
        }
    }
}

TEST(ModelJsonRecords, FaceRecordForms) {
    const std::string sphere = R"({"Sphere":[[[0,0,0],[1,0,0],[0,1,0],[0,0,1]],1]})";
    const std::string line = R"({"curve":{"Line":[[0,0],[1,0],1]},"interval":[0,1]})";
    // Builds a record without data, so the accepted cases made with it also show that data may be
    // absent. Only the parts under test vary.
    auto face = [&](std::string_view boundary, std::string_view pcurves = "{}") {
        return R"({"surface":)" + sphere + R"(,"boundary":)" + std::string(boundary) + R"(,"pcurves":)" +
               std::string(pcurves) + "}";
    };
    // A refusal stops at the end of `marker`, the last byte the reader looked at.
    const struct {
        std::string text;
        const char* message;
        // Must first occur in the text where the reader stops, since the search takes the first
        // match. It is empty for accepted cases, which have no column.
        std::string marker;
    } cases[] = {
        {face(R"({"Closed":17})"), "ok", ""},
        {"[" + sphere + R"(,null,{"Closed":17},{}])", "ok", ""},
        {R"({"note":"by hand",)" + face(R"({"Closed":17})").substr(1), "ok", ""},
        {face(R"({"Loops":[{"Wrapping":{"seed":0,"axis":{"V":null}}}]})"), "ok", ""},
        {face(R"({"Loops":[{"Capping":[0,"U","Low"]}]})"), "ok", ""},
        {face(R"({"Closed":17})", "{\"5\":" + line + ",\"5\":" + line + "}"), "ok", ""},
        {face(R"("Closed")"), "invalid type: unit variant, expected newtype variant", R"("boundary":"Closed")"},
        {face(R"({"Closed":1,"Loops":[]})"), "expected value", R"({"Closed":1,)"},
        {face(R"({"Bounds":[]})"), "unknown variant `Bounds`, expected `Loops` or `Closed`", R"({"Bounds")"},
        {face(R"({"Loops":[]})"), "a face boundary needs at least one loop", R"({"Loops":[])"},
        {face(R"({"Loops":{}})"), "invalid type: map, expected a sequence", R"({"Loops":{)"},
        {face(R"({"Closed":1.5})"), "invalid type: floating point `1.5`, expected u64", "1.5"},
        {face(R"({"Loops":[{"Wrapping":{"seed":0,"axis":"W"}}]})"), "unknown variant `W`, expected `U` or `V`",
         R"("W")"},
        {face(R"({"Loops":[{"Wrapping":{"seed":0,"axis":{"V":0}}}]})"), "invalid type: integer `0`, expected null",
         R"({"V":0)"},
        {face(R"({"Loops":[{"Capping":[0,"U"]}]})"),
         "invalid length 2, expected struct variant LoopDefinition::Capping with 3 elements", R"([0,"U"])"},
        {face(R"({"Loops":["Outer"]})"), "invalid type: unit variant, expected struct variant", R"(["Outer")"},
        {face(R"({"Loops":[{"Rim":{"seed":0}}]})"),
         "unknown variant `Rim`, expected one of `Outer`, `Inner`, `Wrapping`, `Capping`", R"({"Rim")"},
        {face(R"({"Closed":17})", "{\" 1\":" + line + "}"), "invalid value: expected key to be a number in quotes",
         R"({" )"},
        {face(R"({"Closed":17})", "{\"+1\":" + line + "}"), "invalid value: expected key to be a number in quotes",
         R"({"+)"},
        {face(R"({"Closed":17})", "{\"1.5\":" + line + "}"), "invalid type: floating point `1.5`, expected u64",
         R"({"1.5)"},
        {face(R"({"Closed":17})", "[]"), "invalid type: sequence, expected a map", R"("pcurves":[)"},
        {"[" + sphere + R"(,{"Closed":17},{}])", "invalid type: map, expected null", "1]},{"},
        {R"({"surface":)" + sphere + R"(,"data":0,"boundary":{"Closed":1},"pcurves":{}})",
         "invalid type: integer `0`, expected null", R"("data":0)"},
        {R"({"surface":)" + sphere + R"(,"data":false,"boundary":{"Closed":1},"pcurves":{}})",
         "invalid type: boolean `false`, expected null", R"("data":false)"},
        {R"({"surface":)" + sphere + R"(,"boundary":{"Closed":1}})", "missing field `pcurves`",
         R"("boundary":{"Closed":1}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        FaceAttr back{};
        // Works out the column from the text instead of spelling it out. For `"data":0`,
        // `{"surface":` takes 11 bytes, the sphere 48 and the comma 1, and the marker's 8 bytes
        // end at column 68.
        const std::string expected = c.marker.empty() ? std::string(c.message)
                                                      : std::string(c.message) + " at column " +
                                                            std::to_string(c.text.find(c.marker) + c.marker.size());
        EXPECT_EQ(record_outcome(c.text, back, model_json::read_face_record), expected);
    }
    // A dart listed twice keeps its later pcurve.
    const std::string later = R"({"curve":{"Line":[[0,0],[1,0],1]},"interval":[5,6]})";
    FaceAttr back{};
    ASSERT_EQ(record_outcome(face(R"({"Closed":0})", "{\"0\":" + line + ",\"0\":" + later + "}"), back,
                             model_json::read_face_record),
              "ok");
    EXPECT_EQ(back.pcurves.at(Dart(0)).interval, (Interval{5.0, 6.0}));
}

}  // namespace
}  // namespace tolm::testing
