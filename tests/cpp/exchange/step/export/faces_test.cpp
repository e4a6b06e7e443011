#include "tolm/exchange/step/export/faces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "measure/measure_fixtures.h"
#include "model/views/view_fixtures.h"
#include "special_values.h"
#include "tolm/exchange/step/file/write.h"
#include "tolm/model/model.h"

namespace tolm {
namespace {

std::string exported_solid_text(const Model& model, SolidKey solid) {
    auto document = build_step_document(model, solid, StepWriteOptions::default_());
    if (!document) return document.error().message();
    auto text = write_part21(*document);
    if (!text) return text.error().message();
    return *text;
}

std::size_t keyword_count(const std::string& text, const std::string& keyword) {
    const std::regex pattern("= " + keyword + "\\(");
    return static_cast<std::size_t>(std::distance(std::sregex_iterator(text.begin(), text.end(), pattern),
                                                  std::sregex_iterator()));
}

// For each EDGE_CURVE, the orientations of the ORIENTED_EDGEs over it.
std::map<std::string, std::string> edge_curve_uses(const std::string& text) {
    const std::regex pattern("ORIENTED_EDGE\\('',\\*,\\*,(#[0-9]+),\\.([TF])\\.\\)");
    std::map<std::string, std::string> uses;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
        uses[(*it)[1]] += (*it)[2];
    }
    return uses;
}

struct ExportedCounts {
    std::size_t faces, edge_curves, vertex_points, circles, lines;
};

TEST(StepSolidExport, EachVertexAndEdgeOnceAndEveryEdgeCurveUsedBothWays) {
    struct Case {
        const char* name;
        Model model;
        SolidKey solid;
        ExportedCounts expected;
    };
    auto block = testing::measured_box(1, 2, 3);
    auto cylinder = testing::cylinder_solid(1, 2);
    auto sphere = testing::sphere_solid(1);
    auto torus = testing::torus_solid(2, 0.5);
    Case cases[] = {
        {"block", std::move(block.model), block.solid, {6, 12, 8, 0, 12}},
        // Two rim circles and the seam line between their vertices.
        {"cylinder", std::move(cylinder.model), cylinder.solid, {3, 3, 2, 2, 1}},
        // One meridian from pole to pole.
        {"sphere", std::move(sphere.model), sphere.solid, {1, 1, 2, 1, 0}},
        // A circle along u and a tube circle along v, all corners one vertex.
        {"torus", std::move(torus.model), torus.solid, {1, 2, 1, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = exported_solid_text(c.model, c.solid);
        EXPECT_EQ(keyword_count(text, "ADVANCED_FACE"), c.expected.faces);
        EXPECT_EQ(keyword_count(text, "EDGE_CURVE"), c.expected.edge_curves);
        EXPECT_EQ(keyword_count(text, "VERTEX_POINT"), c.expected.vertex_points);
        EXPECT_EQ(keyword_count(text, "CIRCLE"), c.expected.circles);
        EXPECT_EQ(keyword_count(text, "LINE"), c.expected.lines);
        EXPECT_EQ(keyword_count(text, "CLOSED_SHELL"), 1u);
        EXPECT_EQ(keyword_count(text, "MANIFOLD_SOLID_BREP"), 1u);
        const auto uses = edge_curve_uses(text);
        EXPECT_EQ(uses.size(), c.expected.edge_curves);
        for (const auto& [edge, orientations] : uses) {
            EXPECT_TRUE(orientations == "TF" || orientations == "FT") << edge << " used " << orientations;
        }
        // Record order depends only on the model.
        EXPECT_EQ(exported_solid_text(c.model, c.solid), text);
    }
}

TEST(StepSolidExport, TheSeamRecordsOfClosedFaces) {
    const auto sphere = testing::sphere_solid(1);
    const std::string text = exported_solid_text(sphere.model, sphere.solid);
    // From the south pole's VERTEX_POINT to the north pole's, with the circle.
    EXPECT_NE(text.find("#12 = VERTEX_POINT('',#11);\n#13 = CARTESIAN_POINT('',(6.123233995736766E-17,0.0,1.0));\n"
                        "#14 = VERTEX_POINT('',#13);"),
              std::string::npos);
    EXPECT_NE(text.find("#19 = EDGE_CURVE('',#12,#14,#18,.T.);"), std::string::npos);
    EXPECT_NE(text.find("#22 = EDGE_LOOP('',(#20,#21));"), std::string::npos);

    const auto cylinder = testing::cylinder_solid(1, 2);
    const std::string side = exported_solid_text(cylinder.model, cylinder.solid);
    // The seam runs down its first use, from the top rim's vertex to the
    // bottom's; the rims are closed edges with one vertex each.
    EXPECT_NE(side.find("#18 = EDGE_CURVE('',#12,#14,#17,.T.);"), std::string::npos);
    EXPECT_NE(side.find("#21 = EDGE_CURVE('',#14,#14,#20,.T.);"), std::string::npos);
    EXPECT_NE(side.find("#29 = EDGE_LOOP('',(#19,#22,#23,#28));"), std::string::npos);
}

TEST(StepSolidExport, ACavityIsAVoidOfTheSolid) {
    const auto hollow = testing::hollow_block();
    const std::string text = exported_solid_text(hollow.model, hollow.solid);
    EXPECT_EQ(keyword_count(text, "ADVANCED_FACE"), 12u);
    EXPECT_EQ(keyword_count(text, "CLOSED_SHELL"), 2u);
    EXPECT_EQ(keyword_count(text, "VERTEX_POINT"), 16u);
    EXPECT_EQ(keyword_count(text, "EDGE_CURVE"), 24u);
    const std::regex voids("#([0-9]+) = CLOSED_SHELL[^\n]*\n#([0-9]+) = ORIENTED_CLOSED_SHELL\\('',\\*,#\\1,\\.T\\.\\);\n"
                           "#[0-9]+ = BREP_WITH_VOIDS\\('',#[0-9]+,\\(#\\2\\)\\);");
    EXPECT_TRUE(std::regex_search(text, voids));
}

TEST(StepSolidExport, RefusalsReturnNoDocument) {
    auto block = testing::measured_box(1, 1, 1);
    EXPECT_EQ(exported_solid_text(block.model, SolidKey(5, 1)),
              "STEP topology: solid SolidKey(5v1) is not registered in this map");
    block.model.faces_mut().get(block.face_keys[2])->surface =
        RuledSurface{Curve(Circle{Frame::world(), 1.0}), Vector{0, 0, 1}};
    EXPECT_EQ(exported_solid_text(block.model, block.solid),
              "STEP geometry: surface kind `Ruled` has no STEP entity in this build");
}

// A cone's lateral face from its apex at v = 0 up to a rim circle at v = 1,
// one Capping loop closing at the apex; the rim's pcurve runs with u or
// against it.
struct ConeApexFace {
    Model model;
    FaceKey face = FaceKey::null();
};

ConeApexFace cone_apex_face(bool rim_with_u) {
    GMap map;
    const testing::Side rim = testing::add_side(map);
    testing::must(map.link(Dim::One, rim.end, rim.start));
    ConeApexFace r{testing::model_with_map(std::move(map))};
    Model& m = r.model;
    m.begin_transaction();
    const double half_angle = 0.5, v = 1.0;
    const double rho = v * std::sin(half_angle), z = v * std::cos(half_angle);
    m.add_vertex({rim.start, {rho, 0, z}, {}}, Lineage::fresh());
    const Vector axis = rim_with_u ? Vector{0, 0, 1} : Vector{0, 0, -1};
    m.add_edge({rim.start, Circle{Frame::from_xz({0, 0, z}, {1, 0, 0}, axis), rho}, {}}, Lineage::fresh());
    PcurveMap pcurves;
    pcurves.emplace(rim.start, rim_with_u ? TrimmedCurve2{Line2{{0.0, v}, {1.0, 0.0}, 1.0}, {0.0, kFullTurn}}
                                          : TrimmedCurve2{Line2{{kFullTurn, v}, {-1.0, 0.0}, 1.0}, {0.0, kFullTurn}});
    r.face = m.add_face(FaceAttr::from_loops(Cone{Frame::world(), 0.0, half_angle},
                                             {LoopDefinition::capping(rim.start, ParameterAxis::U, ParameterSide::Low)},
                                             std::move(pcurves)),
                        Lineage::fresh());
    m.add_profile(rim.start, Lineage::fresh());
    testing::must_commit(m);
    return r;
}

// The sense comes from the face's winding, also where the face reaches the
// apex at (u, v) = (0, 0): reading it from the normals there alone failed the
// whole export.
TEST(StepFaceExport, TheSenseOfAFaceReachingAConesApex) {
    for (const bool rim_with_u : {true, false}) {
        SCOPED_TRACE(rim_with_u);
        const ConeApexFace cone = cone_apex_face(rim_with_u);
        const Face face = Face::from_key(cone.model, cone.face);
        const std::optional<bool> turned = face.turns_surface_normal();
        ASSERT_TRUE(turned.has_value());
        // A rim running with u above the apex winds clockwise in (u, v).
        EXPECT_EQ(*turned, rim_with_u);
        Part21Builder builder;
        StepExportState state;
        auto id = export_face(builder, face, state);
        ASSERT_TRUE(id.has_value()) << id.error().message();
        const Part21Record& record = builder.instances().at(id->number - 1).records.at(0);
        EXPECT_EQ(record.keyword, "ADVANCED_FACE");
        EXPECT_EQ(record.parameters.back(), Part21Value::enumeration(rim_with_u ? "F" : "T"));
    }
}

TEST(StepFaceExport, EdgeUseEndsAndVertexPoints) {
    auto cylinder = testing::cylinder_solid(1, 2);
    const Model& m = cylinder.model;
    // A dart on no registered edge (the seam is owned by the face).
    EXPECT_EQ(edge_use_ends(m, Dart(2)).error(), StepTopologyError(StepTopologyError::DartWithoutEdge{Dart(2)}));
    // A closed edge: its one vertex at both ends.
    auto rim = edge_use_ends(m, Dart(0));
    ASSERT_TRUE(rim.has_value());
    EXPECT_EQ(rim->first, rim->second);
    Part21Builder builder;
    StepExportState state;
    auto first = vertex_point_id(builder, m, rim->first, state);
    auto again = vertex_point_id(builder, m, rim->first, state);
    ASSERT_TRUE(first && again);
    EXPECT_EQ(*first, *again);
    EXPECT_EQ(vertex_point_id(builder, m, VertexRef{VertexRef::ModelVertex{VertexKey(9, 1)}}, state).error(),
              StepTopologyError(StepTopologyError::VertexWithoutPoint{VertexKey(9, 1)}));
}

}  // namespace
}  // namespace tolm
