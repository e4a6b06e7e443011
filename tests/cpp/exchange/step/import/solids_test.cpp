/*
 * Imports STEP texts and checks the solids, errors and skipped lines that come out. The texts are
 * mostly exports of known primitives, some edited by string replacement so that one record is
 * wrong, which ties the tests to the numbering and layout of the export. Strict mode is expected
 * to stop with an error where best-effort mode drops the piece and adds a line to the skipped
 * list. Solids that should be sound go through expect_sound_solids, while the tables of edits
 * compare only messages and counts.
 */
#include "tolm/exchange/step/import/solids.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/step/import/cut_sphere.h"
#include "exchange/step/import/solid_fixtures.h"
#include "exchange/step/file/fixtures.h"
#include "tolm/model/views/edge.h"

namespace tolm {
namespace import_solids_test {
namespace {

using import_test::block_text;
using import_test::import_text;
using import_test::replaced;

TEST(StepSolidImport, EveryExportReadsBackSoundInBothModes) {
    for (const import_test::ExportCase& c : import_test::export_cases()) {
        // Unedited exports must give the same outcome in both modes: one solid and an empty
        // skipped list, so best-effort reading may not hide a problem that strict reading would
        // report.
        for (const bool strict : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (strict ? " strict" : " best-effort"));
            auto result = import_step_text(c.text, strict);
            ASSERT_TRUE(result.has_value()) << std::get<StepError>(result.error()).message();
            EXPECT_EQ(result->solids.size(), 1u);
            EXPECT_EQ(result->skipped, std::vector<std::string>{});
            import_test::expect_sound_solids(*result, c.faces, c.volume);
        }
    }
}

TEST(StepSolidImport, AVertexClosingItsOneEdgeAloneGivesItsCellToTheEdge) {
    // The cylinder's rims are closed edges; once the seam between them is
    // healed away, their vertices close one edge each.
    const std::string text = import_test::exported(cylinder_in_new_model(Frame::world(), 1, 2));
    auto result = import_step_text(text, true);
    ASSERT_TRUE(result.has_value());
    const Model& model = result->solids.at(0).model.model();
    // Each of the two rims is left without a vertex record, so the model holds 0 vertices and 2
    // edges.
    EXPECT_EQ(model.vertices().size(), 0u);
    EXPECT_EQ(model.edges().size(), 2u);
    for (const auto [key, edge] : model.edges()) {
        // Looks up the owner of the 0-cell at the edge's own dart. With no vertex record to own
        // that point, the edge itself must be the owner, or the point would have no geometry
        // behind it.
        EXPECT_EQ(model.embedding().find(Dim::Zero, model.topology().cell_representative(edge.dart, Dim::Zero)),
                  std::optional<CellOwner>(CellOwner(key)));
    }
    // The block's vertices have three edges each and keep their records.
    auto block = import_step_text(block_text(), true);
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->solids.at(0).model.model().vertices().size(), 8u);
}

// Edits of the block's text (faces #39 #59 #74 #89 #101 #110 in shell #111,
// solid #112 on line 119) and what they read to in each mode.
struct Case {
    // One edit with its outcome in both modes. Best-effort has no field for an error, because the
    // loop below expects it to be empty for every row.
    const char* name;
    std::string text;
    std::string strict_error;  // "" when strict reads
    std::vector<std::string> skipped;  // best-effort
    std::size_t solids;                // best-effort
};

TEST(StepSolidImport, ShellsAndTheirEdgeUses) {
    const std::string block = block_text();
    const std::string shell = "CLOSED_SHELL('',(#39,#59,#74,#89,#101,#110))";
    const std::vector<std::string> open = {"#52 on line 119: OpenShell", "#69 on line 119: OpenShell",
                                           "#82 on line 119: OpenShell", "#96 on line 119: OpenShell"};
    const std::string refused_face =
        "STEP geometry: #103 on line 110: surface entity `OFFSET_SURFACE` has no mapping in this build";
    // The shell lists #39 twice and its plane is replaced by a surface that cannot be read, so no
    // face is left. Best-effort then gives two equal skipped lines, one for each listing, and no
    // solid.
    const std::string all_refused = replaced(replaced(block, "#10 = PLANE('',#9);", "#10 = OFFSET_SURFACE('',#9,1.,.F.);"),
                                             "CLOSED_SHELL('',(#39,#59,#74,#89,#101,#110))", "CLOSED_SHELL('',(#39,#39))");
    // How much best-effort drops depends on the defect. A missing or refused face leaves an open
    // solid, counted as 1. An edge with 3 uses, which is what listing #110 twice gives, refuses
    // the solid. A face whose surface attribute is no reference also costs the whole solid, while
    // a bad loop costs only its face. An empty shell is neither an error nor a skipped line in
    // either mode, and gives no solid.
    const Case cases[] = {
        {"face_left_out", replaced(block, shell, "CLOSED_SHELL('',(#39,#59,#74,#89,#101))"),
         "STEP topology: #112 on line 119: edge #52 is used by only one face", open, 1},
        {"face_listed_twice", replaced(block, shell, "CLOSED_SHELL('',(#39,#59,#74,#89,#101,#110,#110))"),
         "STEP topology: #112 on line 119: edge #52 is used by more than two faces",
         {"#52 on line 119: NonManifoldEdge { uses: 3 }",
          "#112 on line 119: SolidNotConstructible { detail: \"STEP topology: #112 on line 119: edge #52 is used by "
          "more than two faces\" }"},
         0},
        {"face_refused", replaced(block, "#103 = PLANE('',#102);", "#103 = OFFSET_SURFACE('',#10,1.0,.F.);"),
         refused_face,
         {"#110 on line 117: FaceNotConstructible { detail: \"" + refused_face + "\" }", open[0], open[1], open[2],
          open[3]},
         1},
        {"every_face_refused", all_refused,
         "STEP geometry: #10 on line 17: surface entity `OFFSET_SURFACE` has no mapping in this build",
         {"#39 on line 46: FaceNotConstructible { detail: \"STEP geometry: #10 on line 17: surface entity "
          "`OFFSET_SURFACE` has no mapping in this build\" }",
          "#39 on line 46: FaceNotConstructible { detail: \"STEP geometry: #10 on line 17: surface entity "
          "`OFFSET_SURFACE` has no mapping in this build\" }"},
         0},
        // One edge between two vertices bounds nothing: before the loop check
        // took single uses too, the face was planned and its two vertices put
        // on one corner of the built map.
        {"one_use_between_two_vertices",
         replaced(block, "EDGE_LOOP('',(#104,#105,#106,#107))", "EDGE_LOOP('',(#104))"),
         "STEP schema: #108 on line 115: the loop ends at #43 but began at #45",
         {"#110 on line 117: FaceNotConstructible { detail: \"STEP schema: #108 on line 115: the loop ends at #43 "
          "but began at #45\" }",
          open[0], open[1], open[2], open[3]},
         1},
        {"empty_shell", replaced(block, shell, "CLOSED_SHELL('',())"), "", {}, 0},
        {"shell_not_defined", replaced(block, "MANIFOLD_SOLID_BREP('',#111)", "MANIFOLD_SOLID_BREP('',#999)"),
         "STEP schema: #112 on line 119 refers to #999, which is not defined",
         {"#112 on line 119: SolidNotConstructible { detail: \"STEP schema: #112 on line 119 refers to #999, which "
          "is not defined\" }"},
         0},
        {"shell_of_wrong_kind", replaced(block, "MANIFOLD_SOLID_BREP('',#111)", "MANIFOLD_SOLID_BREP('',#110)"),
         "STEP schema: #110 on line 117 is a ADVANCED_FACE, but CLOSED_SHELL was expected",
         {"#112 on line 119: SolidNotConstructible { detail: \"STEP schema: #110 on line 117 is a ADVANCED_FACE, "
          "but CLOSED_SHELL was expected\" }"},
         0},
        {"face_without_geometry", replaced(block, "ADVANCED_FACE('',(#109),#103,.T.)", "ADVANCED_FACE('',(#109),*,.T.)"),
         "STEP schema: #110 on line 117: ADVANCED_FACE attribute 2 is not a reference",
         {"#112 on line 119: SolidNotConstructible { detail: \"STEP schema: #110 on line 117: ADVANCED_FACE "
          "attribute 2 is not a reference\" }"},
         0},
        {"two_roots_on_one_shell",
         replaced(block, "#113 = ", "#900 = MANIFOLD_SOLID_BREP('',#111);\n#113 = "), "", {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const import_test::Imported strict = import_text(c.text, true);
        EXPECT_EQ(strict.error, c.strict_error);
        // Best-effort must succeed for every row, even when it yields no solid; the defect is
        // reported through the skipped lines alone.
        const import_test::Imported lenient = import_text(c.text, false);
        EXPECT_EQ(lenient.error, "");
        EXPECT_EQ(lenient.skipped, c.skipped);
        EXPECT_EQ(lenient.solids, c.solids);
    }
}

TEST(StepSolidImport, TwoRootsOnOneShellGetModelsOfTheirOwn) {
    auto result = import_step_text(replaced(block_text(), "#113 = ", "#900 = MANIFOLD_SOLID_BREP('',#111);\n#113 = "), true);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->solids.size(), 2u);
    // Compares addresses: the two handles must not share one model, or an edit made through one
    // solid would change the other. Both are then checked in full, 6 faces and volume 6 each.
    EXPECT_NE(&result->solids[0].model.model(), &result->solids[1].model.model());
    import_test::expect_sound_solids(*result, 6, 6.0);
}

// The hollow block's void, written with the orientations and shells edited.
TEST(StepSolidImport, VoidsAreReadThroughTheirOrientedShells) {
    const auto hollow = testing::hollow_block();
    const std::string text = import_test::exported_text(hollow.model, hollow.solid);
    const std::size_t oriented = text.find("ORIENTED_CLOSED_SHELL('',*,");
    ASSERT_NE(oriented, std::string::npos);
    const std::size_t end = text.find(')', oriented);
    const std::string record = text.substr(oriented, end + 1 - oriented);  // ORIENTED_CLOSED_SHELL('',*,#n,.T.)
    // Takes the part from the first '#' up to the last comma, which is the reference #n without
    // the orientation flag after it.
    const std::string shell = record.substr(record.find('#'), record.rfind(',') - record.find('#'));
    const std::size_t brep = text.find("BREP_WITH_VOIDS('',");
    // 19 is the length of "BREP_WITH_VOIDS('',", so this reads the reference that follows, up to
    // the next comma: the outer shell.
    const std::string outer = text.substr(brep + 19, text.find(',', brep + 19) - brep - 19);

    // Flipped, the void's faces are walked the other way: their edges are still
    // used twice, the cavity now faces the solid, and the solid is refused by
    // its validation only, not read as something else.
    auto flipped = import_step_text(replaced(text, record, "ORIENTED_CLOSED_SHELL('',*," + shell + ",.F.)"), true);
    ASSERT_TRUE(flipped.has_value());
    ASSERT_EQ(flipped->solids.size(), 1u);
    EXPECT_EQ(flipped->skipped, std::vector<std::string>{});
    EXPECT_FALSE(validate_solid(flipped->solids[0].model.model(), flipped->solids[0].key).has_value());

    // With only two attributes left, the reference is missing. Attributes are counted from 0, so
    // the message speaks of attribute 2.
    const import_test::Imported short_record =
        import_text(replaced(text, record, "ORIENTED_CLOSED_SHELL('',*)"), true);
    EXPECT_NE(short_record.error.find("ORIENTED_CLOSED_SHELL attribute 2 is not a reference"), std::string::npos)
        << short_record.error;

    // The outer shell emptied: the root gives nothing, whatever its void holds.
    std::string emptied = text;
    // The reference alone also occurs in the solid's record, so the search includes the start of
    // the shell's definition to land on the definition itself.
    const std::string head = outer + " = CLOSED_SHELL('',(";
    const std::size_t outer_record = emptied.find(head);
    ASSERT_NE(outer_record, std::string::npos);
    const std::size_t list = outer_record + head.size();
    // Erases from just after the opening parenthesis up to the closing one, leaving
    // "CLOSED_SHELL('',())".
    emptied.erase(list, emptied.find(')', list) - list);
    for (const bool strict : {false, true}) {
        const import_test::Imported read = import_text(emptied, strict);
        EXPECT_EQ(read.error, "");
        EXPECT_EQ(read.solids, 0u);
        EXPECT_EQ(read.skipped, std::vector<std::string>{});
    }
}

TEST(StepSolidImport, ABoundarylessFaceStandsAlone) {
    const std::string sphere = import_test::exported(sphere_in_new_model(Frame::world(), 1));
    // The sphere's face listed twice in its shell.
    const std::size_t at = sphere.find("CLOSED_SHELL('',(");
    ASSERT_NE(at, std::string::npos);
    // 17 is the length of "CLOSED_SHELL('',(", so hash lands on the '#' of the first face. Reading
    // up to ')' gives a single reference because this shell lists one face.
    const std::size_t hash = at + 17;
    const std::string face = sphere.substr(hash, sphere.find(')', hash) - hash);
    // The exported sphere is cut along a seam; its face has bounds. An unbounded
    // face on the same surface beside it is refused.
    const std::size_t data_end = sphere.find("ENDSEC;", sphere.find("DATA;"));
    std::string text = sphere;
    const std::size_t advanced = sphere.find(face + " = ADVANCED_FACE('',(");
    ASSERT_NE(advanced, std::string::npos);
    // The first ")," after the record's start closes the list of bounds, and the surface reference
    // begins two characters later. In a record such as ADVANCED_FACE('',(#109),#103,.T.) this
    // gives #103.
    const std::size_t geometry = sphere.find("),", advanced) + 2;
    const std::string surface = sphere.substr(geometry, sphere.find(',', geometry) - geometry);
    // The new face reuses the surface but has an empty list of bounds. The offset was found in
    // sphere and holds for text because text is still an unchanged copy.
    text.insert(data_end, "#9000 = ADVANCED_FACE('',()," + surface + ",.T.);\n");
    text = replaced(text, "CLOSED_SHELL('',(" + face + ")", "CLOSED_SHELL('',(" + face + ",#9000)");
    // Read in best-effort mode so that the refusal arrives as a skipped line and the number of
    // such lines can be checked too.
    const import_test::Imported beside = import_text(text, false);
    ASSERT_EQ(beside.skipped.size(), 1u);
    EXPECT_NE(beside.skipped[0].find("a shell holds a boundaryless face beside others"), std::string::npos);

    // Alone, it is the whole sphere.
    std::string alone = replaced(text, "CLOSED_SHELL('',(" + face + ",#9000)", "CLOSED_SHELL('',(#9000)");
    auto result = import_step_text(alone, true);
    ASSERT_TRUE(result.has_value()) << std::get<StepError>(result.error()).message();
    import_test::expect_sound_solids(*result, 1, 4 * std::numbers::pi / 3);
}

TEST(StepSolidImport, SewingFailuresNameTheSolid) {
    // The error is made by hand and passed straight to the converter, so the wording is checked
    // without needing a file whose sewing fails.
    EditError error(EditError::ReferencedDartDeletion{Dart(3)});
    EXPECT_EQ(sewing_failure_error(error, EntityId(12), 40).message(),
              "STEP topology: #12 on line 40 could not be sewn: " + error.to_string());
}

}  // namespace
}  // namespace import_solids_test
}  // namespace tolm

namespace tolm {
namespace import_solids_test {
namespace {

TEST(StepSolidImport, ASphereCutIntoManyFacesByMeridiansAndParallels) {
    // The face count must be n · n, so 4, 9 and 64 faces, while the volume stays that of the unit
    // sphere however finely it is cut.
    for (const std::size_t n : {2u, 3u, 8u}) {
        SCOPED_TRACE(n);
        auto result = import_step_text(import_test::CutSphereText(n).text(), true);
        ASSERT_TRUE(result.has_value()) << std::get<StepError>(result.error()).message();
        ASSERT_EQ(result->solids.size(), 1u);
        // Nothing is left out, and no face winds against its sense: the polar
        // triangle across the seam, whose meridians were projected a period
        // apart, closes on itself.
        EXPECT_EQ(result->skipped, std::vector<std::string>{});
        import_test::expect_sound_solids(*result, n * n, 4 * std::numbers::pi / 3);
    }
}

}  // namespace
}  // namespace import_solids_test
}  // namespace tolm

namespace tolm {
namespace import_solids_test {
namespace {

// References that multiply reads run out of the document's read budget
// instead of rereading it for ever.
TEST(StepSolidImport, RepeatedReferencesRunOutOfReads) {
    const std::string block = block_text();
    std::string faces = "#39";
    // Makes a list of 1 + 2 · 20000 = 40001 references to just three faces, so the file stays
    // small in records while the reads pile up.
    for (int i = 0; i < 20000; ++i) faces += ",#59,#74";
    std::string roots;
    // The numbers run from #2000 to #11999, clear of those in the block. Together with #112 this
    // makes 10001 solids that refer to the same shell.
    for (int i = 0; i < 10000; ++i) roots += "#" + std::to_string(2000 + i) + " = MANIFOLD_SOLID_BREP('',#111);\n";
    const std::string cases[] = {
        replaced(block, "CLOSED_SHELL('',(#39,#59,#74,#89,#101,#110))", "CLOSED_SHELL('',(" + faces + "))"),
        replaced(block, "#113 = ", roots + "#113 = "),
    };
    for (const std::string& text : cases) {
        for (const bool strict : {false, true}) {
            const import_test::Imported read = import_text(text, strict);
            // Strict reading reports the spent budget as its error, while best-effort may report
            // it in a skipped line. Joining the error with the last such line lets one check serve
            // both modes, and it requires the budget message to be the last one recorded.
            const std::string all = read.error + (read.skipped.empty() ? "" : read.skipped.back());
            EXPECT_NE(all.find("instance reads"), std::string::npos) << all.substr(0, 300) << " " << read.solids << " solids, " << read.skipped.size() << " lines";
        }
    }
}

}  // namespace
}  // namespace import_solids_test
}  // namespace tolm
