#include "tolm/exchange/viewer/tcv.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "special_values.h"
#include "tessellate/shapes.h"
#include "tolm/model/model.h"
#include "tolm/text/json_writer.h"

namespace tolm {
namespace {

std::string tcv_text_of(const TcvRecord& record) {
    text::JsonWriter out;
    write_tcv_record(record, out);
    return std::move(out).take();
}

// A record with its three required members only.
TcvRecord bare_tcv_record() {
    TcvRecord record;
    record.name = "n";
    record.id = "/n";
    return record;
}

// Absent members leave no key, no null and no stray comma; present ones are
// written in the fixed key order, whatever order they were set in.
TEST(TcvRecordWriter, WritesPresentMembersInKeyOrder) {
    TcvRecord full = bare_tcv_record();
    full.size = 4.0;
    full.width = 2.0;
    full.normal_len = 0.0;
    full.accuracy = std::optional<double>{0.25};
    full.state = std::array<std::uint8_t, 2>{3, 1};
    full.renderback = true;
    full.alpha = 0.5;
    full.color = "#fff";
    full.subtype = "solid";
    full.type = "shapes";
    full.bb = TcvBox{-1.0, 1.0, -2.0, 2.0, -0.0, 1e16};
    full.loc = TcvLocation{{1.0, 2.0, 3.0}, {0.0, 0.0, 0.0, 1.0}};
    TcvShape shape;
    shape.vertices = {1.0, 2.0, 3.0};
    shape.triangles = {0, 0, 0};
    shape.segments_per_edge = {7};
    full.shape = shape;
    full.parts = std::vector<TcvRecord>{bare_tcv_record(), bare_tcv_record()};

    const struct {
        const char* what;
        TcvRecord record;
        const char* text;
    } cases[] = {
        {"every member absent", bare_tcv_record(), R"({"version":3,"name":"n","id":"/n"})"},
        {"every member present", full,
         R"({"version":3,"name":"n","id":"/n",)"
         R"("parts":[{"version":3,"name":"n","id":"/n"},{"version":3,"name":"n","id":"/n"}],)"
         R"("shape":{"vertices":[1.0,2.0,3.0],"normals":[],"triangles":[0,0,0],"edges":[],"obj_vertices":[],)"
         R"("face_types":[],"edge_types":[],"triangles_per_face":[],"segments_per_edge":[7]},)"
         R"("loc":[[1.0,2.0,3.0],[0.0,0.0,0.0,1.0]],)"
         R"("bb":{"xmin":-1.0,"xmax":1.0,"ymin":-2.0,"ymax":2.0,"zmin":-0.0,"zmax":1e+16},)"
         R"("type":"shapes","subtype":"solid","color":"#fff","alpha":0.5,"renderback":true,"state":[3,1],)"
         R"("accuracy":0.25,"normal_len":0.0,"width":2.0,"size":4.0})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tcv_text_of(c.record), c.text);
    }
}

TEST(TcvRecordWriter, AccuracyIsAbsentNullOrANumber) {
    const struct {
        std::optional<std::optional<double>> accuracy;
        const char* text;
    } cases[] = {
        {std::nullopt, R"({"version":3,"name":"n","id":"/n"})"},
        {std::optional<double>{}, R"({"version":3,"name":"n","id":"/n","accuracy":null})"},
        {std::optional<double>{1e-6}, R"({"version":3,"name":"n","id":"/n","accuracy":1e-6})"},
        {std::optional<double>{kNaN}, R"({"version":3,"name":"n","id":"/n","accuracy":null})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TcvRecord record = bare_tcv_record();
        record.accuracy = c.accuracy;
        EXPECT_EQ(tcv_text_of(record), c.text);
    }
}

// Names and colours reach the text escaped, and non-finite numbers as null.
TEST(TcvRecordWriter, EscapesTextsAndWritesNonFiniteNumbersNull) {
    TcvRecord record = bare_tcv_record();
    record.name = "a\"b\\c\nd";
    record.id = "/\x01";
    record.color = "\t";
    record.alpha = kInf;
    record.renderback = false;
    EXPECT_EQ(tcv_text_of(record),
              R"({"version":3,"name":"a\"b\\c\nd","id":"/\u0001","color":"\t","alpha":null,"renderback":false})");
}

TessellationData tcv_edge_runs(std::vector<std::uint64_t> counts) {
    TessellationData data;
    std::uint64_t start = 0;
    for (std::uint32_t i = 0; i < counts.size(); ++i) {
        data.edges.push_back({EdgeKey(i, 1), start, counts[i]});
        for (std::uint64_t k = 0; k < counts[i]; ++k) {
            data.edge_points.push_back({double(i), double(k), 0.5});
        }
        start += counts[i];
    }
    return data;
}

// A run of n points gives n - 1 segments of six numbers; runs of one point or
// none give nothing there but keep their entries in the per-edge lists.
TEST(TcvShapeFill, EdgeRunsBecomeSegments) {
    const struct {
        std::vector<std::uint64_t> counts;
        std::vector<double> edges;
        std::vector<std::uint32_t> segments;
    } cases[] = {
        {{0}, {}, {0}},
        {{1}, {}, {0}},
        {{2}, {0, 0, 0.5, 0, 1, 0.5}, {1}},
        {{3}, {0, 0, 0.5, 0, 1, 0.5, 0, 1, 0.5, 0, 2, 0.5}, {2}},
        {{0, 2, 1}, {1, 0, 0.5, 1, 1, 0.5}, {0, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.counts));
        const TcvShape shape = fill_tcv_shape(tcv_edge_runs(c.counts));
        EXPECT_EQ(shape.edges, c.edges);
        EXPECT_EQ(shape.segments_per_edge, c.segments);
        EXPECT_EQ(shape.edge_types, std::vector<std::uint32_t>(c.counts.size(), 0));
        EXPECT_TRUE(shape.vertices.empty() && shape.triangles.empty() && shape.face_types.empty());
    }
}

TEST(TcvShapeFill, FlattensPointsAndCountsTrianglesPerFace) {
    TessellationData data;
    data.points = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {0, 0, 1}};
    data.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, -1}};
    data.indices = {0, 1, 2, 0, 2, 3, 1, 2, 3};
    data.faces = {{FaceKey(4, 2), 0, 6}, {FaceKey(0, 1), 6, 3}, {FaceKey(9, 1), 9, 0}};
    data.vertices = {{VertexKey(5, 1), {-1, -2, -3}}, {VertexKey(0, 1), {1, 1, 1}}};
    const TcvShape shape = fill_tcv_shape(data);
    EXPECT_EQ(shape.vertices, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 1}));
    EXPECT_EQ(shape.normals, (std::vector<double>{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, -1}));
    EXPECT_EQ(shape.triangles, data.indices);
    EXPECT_EQ(shape.obj_vertices, (std::vector<double>{-1, -2, -3, 1, 1, 1}));
    EXPECT_EQ(shape.face_types, (std::vector<std::uint32_t>{0, 0, 0}));
    EXPECT_EQ(shape.triangles_per_face, (std::vector<std::uint32_t>{2, 1, 0}));
    EXPECT_TRUE(shape.edges.empty() && shape.edge_types.empty() && shape.segments_per_edge.empty());
}

// The box spans every point drawn: mesh points, edge segment ends and vertex
// points; NaN coordinates are skipped, even in the first point.
TEST(TcvGroup, BoxSpansEveryPointDrawnAndSkipsNaN) {
    const struct {
        const char* what;
        std::vector<double> vertices;
        std::vector<double> edges;
        std::vector<double> obj_vertices;
        std::optional<TcvBox> box;
    } cases[] = {
        {"no point", {}, {}, {}, std::nullopt},
        {"an incomplete group only", {1, 2}, {}, {}, std::nullopt},
        {"one vertex point", {}, {}, {1, 2, 3}, TcvBox{1, 1, 2, 2, 3, 3}},
        {"mesh then vertex points", {0, 5, 0, 1, 0, 0}, {}, {-1, 2, 7}, TcvBox{-1, 1, 0, 5, 0, 7}},
        {"a trailing incomplete group", {0, 0, 0, 9, 9}, {}, {1, 1, 1}, TcvBox{0, 1, 0, 1, 0, 1}},
        {"NaN in a later point", {0, 0, 0, kNaN, 4, kNaN}, {}, {}, TcvBox{0, 0, 0, 4, 0, 0}},
        {"NaN in the first point", {kNaN, 1, 2, 3, kNaN, 5}, {}, {}, TcvBox{3, 3, 1, 1, 2, 5}},
        // A circle edge: a polyline and no vertex.
        {"edge segments alone", {}, {1, 0, 0, 0, 1, 0, 0, 1, 0, -1, 0, 0}, {}, TcvBox{-1, 1, 0, 1, 0, 0}},
        // A helix: both vertices above each other, the turns around them.
        {"edge segments beyond the vertices", {}, {-1, 0, 0, 1, 0, 1, 1, 0, 1, -1, 0, 2}, {-1, 0, 0, -1, 0, 2},
         TcvBox{-1, 1, 0, 0, 0, 2}},
        {"mesh, edges and vertices", {0, 0, 0}, {-100, -100, -100, 100, 100, 100}, {5, 5, 5},
         TcvBox{-100, 100, -100, 100, -100, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TcvShape shape;
        shape.vertices = c.vertices;
        shape.edges = c.edges;
        shape.obj_vertices = c.obj_vertices;
        TcvRecord part = bare_tcv_record();
        part.shape = shape;
        const TcvRecord group = wrap_tcv_group(std::move(part), "g");
        ASSERT_EQ(group.bb.has_value(), c.box.has_value());
        if (c.box) {
            const TcvBox& bb = *group.bb;
            EXPECT_EQ((std::array{bb.xmin, bb.xmax, bb.ymin, bb.ymax, bb.zmin, bb.zmax}),
                      (std::array{c.box->xmin, c.box->xmax, c.box->ymin, c.box->ymax, c.box->zmin, c.box->zmax}));
        }
    }
    TcvRecord shapeless = bare_tcv_record();
    EXPECT_FALSE(wrap_tcv_group(shapeless, "g").bb.has_value());
}

// The texts a straight edge and a face give, member by member: the group
// holds the part, the ids carry the name as given, and only the edges part
// has a line width.
TEST(TcvExport, GroupAndPartRecords) {
    TessellationData line;
    line.edge_points = {{0, 0, 0}, {2, 0, 0}};
    line.edges = {{EdgeKey(0, 1), 0, 2}};
    line.vertices = {{VertexKey(0, 1), {0, 0, 0}}, {VertexKey(1, 1), {2, 0, 0}}};
    EXPECT_EQ(tcv_json({"shape", "#e8b024", 1.0}, TcvShapeKind::Edges, line),
              R"({"version":3,"name":"shape","id":"/shape","parts":[{"version":3,"name":"shape","id":"/shape/shape",)"
              R"("shape":{"vertices":[],"normals":[],"triangles":[],"edges":[0.0,0.0,0.0,2.0,0.0,0.0],)"
              R"("obj_vertices":[0.0,0.0,0.0,2.0,0.0,0.0],"face_types":[],"edge_types":[0],)"
              R"("triangles_per_face":[],"segments_per_edge":[1]},"type":"edges","color":"#e8b024","alpha":1.0,)"
              R"("renderback":false,"state":[3,1],"accuracy":null,"normal_len":0.0,"width":2.0}],)"
              R"("bb":{"xmin":0.0,"xmax":2.0,"ymin":0.0,"ymax":0.0,"zmin":0.0,"zmax":0.0}})");

    const struct {
        TcvShapeKind kind;
        const char* name;
        const char* tail;
    } cases[] = {
        {TcvShapeKind::Face, "a/b",
         R"("type":"shapes","subtype":"face","color":"red","alpha":0.5,"renderback":false,"state":[1,1],)"
         R"("accuracy":null,"normal_len":0.0}],)"},
        {TcvShapeKind::Solid, "",
         R"("type":"shapes","subtype":"solid","color":"red","alpha":0.5,"renderback":false,"state":[1,1],)"
         R"("accuracy":null,"normal_len":0.0}],)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TessellationData face;
        face.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        face.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
        face.indices = {0, 1, 2};
        face.faces = {{FaceKey(0, 1), 0, 3}};
        const std::string name = c.name;
        const std::string text = tcv_json({name, "red", 0.5}, c.kind, face);
        const std::string head = R"({"version":3,"name":")" + name + R"(","id":"/)" + name +
                                 R"(","parts":[{"version":3,"name":")" + name + R"(","id":"/)" + name + "/" + name +
                                 R"(","shape":{"vertices":[0.0,0.0,0.0,1.0,0.0,0.0,0.0,1.0,0.0],)";
        EXPECT_EQ(text.substr(0, head.size()), head);
        const std::string tail = std::string(c.tail) +
                                 R"("bb":{"xmin":0.0,"xmax":1.0,"ymin":0.0,"ymax":1.0,"zmin":0.0,"zmax":0.0}})";
        ASSERT_GE(text.size(), tail.size());
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    }
}

// The export must leave the shape's model as it found it. Edges and profiles
// are read in place only once the model's derived caches exist, so that
// nothing is built in it; before that they are read from a snapshot. Both
// give the same data.
TEST(TcvExport, EdgesAndProfilesLeaveTheModelsCachesAsTheyWere) {
    testing::ShapeModel cube = testing::unit_cube();
    testing::OpenChain chain = testing::open_chain({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 5}});
    const ProfileKey chain_profile = (*chain.model.profiles().begin()).first;
    struct Case {
        const char* what;
        const Model* source;
        std::function<TessellationResult(const Model&)> tessellate;
        std::size_t edges;
    };
    const Case cases[] = {
        {"edge of a solid", &cube.model, [&](const Model& m) { return tcv_edge_tessellation(m, cube.edges.at(3), 64); },
         1},
        {"edge of a chain", &chain.model,
         [&](const Model& m) { return tcv_edge_tessellation(m, chain.edges.at(1), 64); }, 1},
        {"profile", &chain.model, [&](const Model& m) { return tcv_profile_tessellation(m, chain_profile, 64); }, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Model model = c.source->snapshot();
        const TessellationResult from_snapshot = c.tessellate(model);
        ASSERT_TRUE(from_snapshot.has_value());
        EXPECT_EQ(from_snapshot->edges.size(), c.edges);
        EXPECT_FALSE(model.dart_index_is_built() || model.labelling_is_built());

        model.dart_index();
        model.labelling();
        EXPECT_EQ(c.tessellate(model), from_snapshot);
        EXPECT_EQ(model.realization_cache(), nullptr);
    }
}

// A face is meshed on a copy: of the whole model while its caches are
// unbuilt, of the face alone once they are built. The written lists must be
// the same either way, for planar faces, faces with holes and closed faces on
// periodic surfaces with seams, and the model's caches must stay as they were.
TEST(TcvExport, FaceAloneGivesTheListsOfTheWholeModelsCopy) {
    const struct {
        const char* what;
        testing::ShapeModel shape;
    } cases[] = {
        {"cube", testing::unit_cube()},
        {"plate with holes", testing::plate_with_holes(3)},
        {"sphere", testing::closed_sphere_solid(1.0)},
        {"torus", testing::closed_torus_solid(2.0, 0.5)},
        {"cylinder", testing::lateral_cylinder_shape(1.0, 2.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const FaceKey key : c.shape.faces) {
            SCOPED_TRACE(key.describe());
            const Model model = c.shape.model.snapshot();
            auto from_snapshot = tcv_face_tessellation(model, key, kDisplayTessellation);
            ASSERT_TRUE(from_snapshot.has_value());
            EXPECT_FALSE(model.dart_index_is_built() || model.labelling_is_built());
            EXPECT_EQ(from_snapshot->faces.at(0).key, key);

            model.dart_index();
            model.labelling();
            auto alone = tcv_face_tessellation(model, key, kDisplayTessellation);
            ASSERT_TRUE(alone.has_value());
            EXPECT_EQ(model.realization_cache(), nullptr);
            EXPECT_EQ(fill_tcv_shape(*std::move(alone)), fill_tcv_shape(*std::move(from_snapshot)));
        }
    }
}

// The face alone lives in a model of its own, under a key of its own; a face
// that cannot be meshed is still reported under the key the caller gave.
TEST(TcvExport, FaceThatCannotBeMeshedIsNamedByItsOwnKey) {
    testing::ShapeModel cube = testing::unit_cube();
    // Every pcurve of the second face collapsed onto one point: no area.
    FaceAttr& broken = *cube.model.faces_mut().get(cube.faces[1]);
    for (auto& [dart, pcurve] : broken.pcurves) pcurve = TrimmedCurve2{Line2{{0, 0}, {1, 0}, 1.0}, {0.0, 0.0}};
    const auto expected = std::unexpected(TessellationFailure{cube.faces[1], FaceTessellationError::EmptyDomain});
    ASSERT_NE(cube.faces[1], FaceKey(1, 1));
    const Model model = cube.model.snapshot();
    EXPECT_EQ(tcv_face_tessellation(model, cube.faces[1], kDisplayTessellation), expected);
    model.dart_index();
    model.labelling();
    EXPECT_EQ(tcv_face_tessellation(model, cube.faces[1], kDisplayTessellation), expected);
}

}  // namespace
}  // namespace tolm
