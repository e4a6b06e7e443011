/*
 * Checks the whole text and instance numbering of an exported STEP document on models assembled by
 * hand from isolated darts, without real faces. shelled_solid makes the model, document_text
 * exports it and serialises the result, and the tests compare that text. The shells come from a
 * callback given to the export, usually a ShellRecorder, so the tests see both what the document
 * wraps round a shell and the order in which shells are asked for. Refusals come back as messages
 * through the same path, while broken invariants are thrown and caught by fault_of_export.
 */
#include "tolm/exchange/step/export/document.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "exchange/step/export/fixtures.h"
#include "tolm/base/fault.h"
#include "tolm/exchange/step/export/geometry.h"
#include "tolm/model/model.h"

namespace tolm {
namespace {

using export_test::data_lines;
using V = Part21Value;

// A model whose solid has one isolated dart per shell, each a sheet of its
// own: dart 0 the outer shell, darts 1 to n the inner ones, listed in
// `inner_order` (nothing for a solid without the list).
struct ShelledSolid {
    Model model;
    // A key into the solid store of the model above, so it is looked up in that model or in a
    // snapshot of it.
    SolidKey solid;
};

// The darts named in inner_order must be below the dart count, as nothing here checks them.
ShelledSolid shelled_solid(std::size_t darts, std::optional<std::vector<Dart>> inner_order,
                           bool every_shell_a_sheet = true) {
    GMap map;
    SheetStore sheets;
    for (std::size_t i = 0; i < darts; ++i) {
        const Dart d = map.add_dart();
        // With the flag false only dart 0 gets a sheet, so two darts and the inner list {1} give a
        // solid whose inner shell has none. Sheets go in by dart order, so the first key belongs
        // to dart 0.
        if (every_shell_a_sheet || i == 0) sheets.insert(SheetAttr{d, std::nullopt});
    }
    SolidStore solids;
    // No list and an empty list stay distinct here, so that a test can pass either and compare
    // what is written.
    const SolidKey solid = solids.insert(SolidAttr{std::nullopt, Dart(0), std::move(inner_order)});
    return {Model::from_parts(std::move(map), {}, {}, {}, {}, std::move(sheets), std::move(solids), {}, 0), solid};
}

// Writes CLOSED_SHELL('shell n',()) for the shell at dart n and notes the
// darts in the order it is asked for them.
struct ShellRecorder {
    // Filled by the call operator, so the recorder is handed over with std::ref: a copy would
    // collect the darts and leave the test's own object empty.
    std::vector<Dart> asked;
    std::expected<EntityId, StepError> operator()(Part21Builder& builder, const Model&, Dart shell) {
        asked.push_back(shell);
        // The dart's index goes into the name, which lets the text show which shell became which
        // instance: dart 2 gives 'shell 2' whatever number the instance gets.
        return builder.add(Part21Record{
            "CLOSED_SHELL", part21_values(V::string("shell " + std::to_string(shell.index())), V::list({}))});
    }
};

// Gives the file text, or the message of whichever step failed first, so one string comparison
// serves both success and refusal, and an unexpected refusal shows its message in the test output.
std::string document_text(const Model& model, SolidKey solid, const StepWriteOptions& options, ShellExport shells) {
    auto document = build_step_document(model, solid, options, shells);
    if (!document) return document.error().message();
    auto text = write_part21(*document);
    if (!text) return text.error().message();
    return *text;
}

// The DATA lines from instance `from` (1-based) on.
std::string lines_from(const std::string& text, std::size_t from) {
    // The " = " after the number finds the definition and not a reference, and keeps #1 from
    // matching #11. An instance that is not there gives an empty string. The search for ENDSEC
    // starts at the match, which passes over the one that closes the header.
    std::size_t at = text.find("#" + std::to_string(from) + " = ");
    return at == std::string::npos ? "" : text.substr(at, text.find("ENDSEC;", at) - at);
}

TEST(StepDocument, ASolidWithoutCavitiesFromTheDefaultOptions) {
    ShelledSolid s = shelled_solid(1, std::nullopt);
    ShellRecorder shells;
    const std::string text = document_text(s.model, s.solid, StepWriteOptions::default_(), std::ref(shells));
    // The numbers are part of the comparison. Units, uncertainty and context take #1 to #5, so the
    // first thing a shell callback writes is #6, and the tests below cut the text from there.
    EXPECT_EQ(text,
              "ISO-10303-21;\n"
              "HEADER;\n"
              "FILE_DESCRIPTION(('tolm model'),'2;1');\n"
              "FILE_NAME('tolm','1970-01-01T00:00:00',(''),(''),'tolm 0.0.13','tolm 0.0.13','');\n"
              "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\n"
              "ENDSEC;\n"
              "DATA;\n"
              "#1 = (LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
              "#2 = (NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n"
              "#3 = (NAMED_UNIT(*)SI_UNIT($,.STERADIAN.)SOLID_ANGLE_UNIT());\n"
              "#4 = UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-7),#1,'distance_accuracy_value',"
              "'confusion accuracy');\n"
              "#5 = (GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#4))"
              "GLOBAL_UNIT_ASSIGNED_CONTEXT((#1,#2,#3))"
              "REPRESENTATION_CONTEXT('Context #1','3D Context with UNIT and UNCERTAINTY'));\n"
              "#6 = CLOSED_SHELL('shell 0',());\n"
              "#7 = MANIFOLD_SOLID_BREP('',#6);\n"
              "#8 = APPLICATION_CONTEXT('core data for automotive mechanical design processes');\n"
              "#9 = APPLICATION_PROTOCOL_DEFINITION('international standard','automotive_design',2000,#8);\n"
              "#10 = PRODUCT_CONTEXT('',#8,'mechanical');\n"
              "#11 = PRODUCT('tolm','tolm','',(#10));\n"
              "#12 = PRODUCT_DEFINITION_FORMATION('','',#11);\n"
              "#13 = PRODUCT_DEFINITION_CONTEXT('part definition',#8,'design');\n"
              "#14 = PRODUCT_DEFINITION('design','',#12,#13);\n"
              "#15 = PRODUCT_DEFINITION_SHAPE('','',#14);\n"
              "#16 = CARTESIAN_POINT('',(0.0,0.0,0.0));\n"
              "#17 = DIRECTION('',(0.0,0.0,1.0));\n"
              "#18 = DIRECTION('',(1.0,0.0,0.0));\n"
              "#19 = AXIS2_PLACEMENT_3D('',#16,#17,#18);\n"
              "#20 = ADVANCED_BREP_SHAPE_REPRESENTATION('',(#19,#7),#5);\n"
              "#21 = SHAPE_DEFINITION_REPRESENTATION(#15,#20);\n"
              "#22 = PRODUCT_RELATED_PRODUCT_CATEGORY('part',$,(#11));\n"
              "ENDSEC;\n"
              "END-ISO-10303-21;\n");
    EXPECT_EQ(shells.asked, std::vector<Dart>{Dart(0)});
    // The same solid written again gives the same bytes.
    ShellRecorder again;
    // Equal bytes depend on the default time stamp being a fixed string and not the clock.
    EXPECT_EQ(document_text(s.model, s.solid, StepWriteOptions::default_(), std::ref(again)), text);
    // An empty list of inner shells is no cavity either.
    ShelledSolid listed = shelled_solid(1, std::vector<Dart>{});
    ShellRecorder listed_shells;
    // The same text means the solid is still a MANIFOLD_SOLID_BREP at #7, not a BREP_WITH_VOIDS
    // with an empty list.
    EXPECT_EQ(document_text(listed.model, listed.solid, StepWriteOptions::default_(), std::ref(listed_shells)), text);
}

// Each void follows its own CLOSED_SHELL, in the order the solid lists them,
// not the order of their darts.
TEST(StepDocument, TwoCavitiesInTheSolidsOrder) {
    // The list runs against the dart numbers on purpose: an export that went through the darts in
    // ascending order would ask for 1 before 2 and fail below.
    ShelledSolid s = shelled_solid(3, std::vector<Dart>{Dart(2), Dart(1)});
    ShellRecorder shells;
    const std::string text = document_text(s.model, s.solid, StepWriteOptions::default_(), std::ref(shells));
    EXPECT_EQ(shells.asked, (std::vector<Dart>{Dart(0), Dart(2), Dart(1)}));
    // Cut just before #12, which leaves the six instances #6 to #11: the outer shell, two for each
    // cavity and the solid.
    EXPECT_EQ(lines_from(text, 6).substr(0, lines_from(text, 6).find("#12 = ")),
              "#6 = CLOSED_SHELL('shell 0',());\n"
              "#7 = CLOSED_SHELL('shell 2',());\n"
              "#8 = ORIENTED_CLOSED_SHELL('',*,#7,.T.);\n"
              "#9 = CLOSED_SHELL('shell 1',());\n"
              "#10 = ORIENTED_CLOSED_SHELL('',*,#9,.T.);\n"
              "#11 = BREP_WITH_VOIDS('',#6,(#8,#10));\n");
    // Each cavity adds a shell and an oriented shell, four instances in all, so the solid moves
    // from #7 to #11 and the representation from #20 to #24.
    EXPECT_NE(text.find("#24 = ADVANCED_BREP_SHAPE_REPRESENTATION('',(#23,#11),#5);\n"), std::string::npos) << text;
}

TEST(StepDocument, OptionsGoWhereTheyBelong) {
    ShelledSolid s = shelled_solid(1, std::nullopt);
    StepWriteOptions options;
    // Exercises two escapes at once: the apostrophe is doubled, and the UTF-8 bytes C3 A9, which
    // are U+00E9, are written as a hexadecimal X2 sequence. Both must appear in the header and in
    // PRODUCT.
    options.name = "it's \xC3\xA9";
    options.description = "d";
    options.author = "a";
    options.organization = "o";
    options.time_stamp = "2024-05-06T07:08:09";
    options.precision = 0.001;
    ShellRecorder shells;
    const std::string text = document_text(s.model, s.solid, options, std::ref(shells));
    EXPECT_NE(text.find("HEADER;\nFILE_DESCRIPTION(('d'),'2;1');\n"
                        "FILE_NAME('it''s \\X2\\00E9\\X0\\','2024-05-06T07:08:09',('a'),('o'),'tolm 0.0.13',"
                        "'tolm 0.0.13','');\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("#4 = UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(0.001),#1,"), std::string::npos) << text;
    // The name fills the first two fields of PRODUCT. The third stays empty although a description
    // is set, since that goes to FILE_DESCRIPTION.
    EXPECT_NE(text.find("#11 = PRODUCT('it''s \\X2\\00E9\\X0\\','it''s \\X2\\00E9\\X0\\','',(#10));\n"),
              std::string::npos)
        << text;

    // An empty name is written as it is and does not fall back to the default 'tolm'.
    options.name = "";
    ShellRecorder unnamed;
    const std::string blank = document_text(s.model, s.solid, options, std::ref(unnamed));
    EXPECT_NE(blank.find("FILE_NAME('','2024-05-06T07:08:09',"), std::string::npos) << blank;
    EXPECT_NE(blank.find("#11 = PRODUCT('','','',(#10));\n"), std::string::npos) << blank;

    // The first test's expected file is built on these values, for instance 1e-7 as 1.E-7 in #4,
    // so changing a default means changing that text too.
    const StepWriteOptions defaults = StepWriteOptions::default_();
    EXPECT_EQ(defaults.name, "tolm");
    EXPECT_EQ(defaults.description, "tolm model");
    EXPECT_EQ(defaults.author, "");
    EXPECT_EQ(defaults.organization, "");
    EXPECT_EQ(defaults.time_stamp, "1970-01-01T00:00:00");
    EXPECT_EQ(defaults.precision, 1e-7);
}

// A face on a plane through the origin has written the identity placement's
// point and directions; the document placement takes them but is a new one.
TEST(StepDocument, ThePlacementReusesSharedPointsAndDirections) {
    ShelledSolid s = shelled_solid(1, std::nullopt);
    auto plane_shell = [](Part21Builder& builder, const Model&, Dart) -> std::expected<EntityId, StepError> {
        // The world frame has the origin, z and x directions that the document placement uses, so
        // its point and directions can be shared. The shell does not refer to the plane; it is
        // written for those instances alone.
        auto plane = export_surface(builder, Plane{Frame::world()});
        if (!plane) return plane;
        return builder.add(Part21Record{"CLOSED_SHELL", part21_values(V::string(""), V::list({}))});
    };
    const std::string text = document_text(s.model, s.solid, StepWriteOptions::default_(), plane_shell);
    EXPECT_EQ(lines_from(text, 6).substr(0, lines_from(text, 6).find("#13 = ")),
              "#6 = CARTESIAN_POINT('',(0.0,0.0,0.0));\n"
              "#7 = DIRECTION('',(0.0,0.0,1.0));\n"
              "#8 = DIRECTION('',(1.0,0.0,0.0));\n"
              "#9 = AXIS2_PLACEMENT_3D('',#6,#7,#8);\n"
              "#10 = PLANE('',#9);\n"
              "#11 = CLOSED_SHELL('',());\n"
              "#12 = MANIFOLD_SOLID_BREP('',#11);\n");
    // The plane adds five instances and the placement saves three by sharing, so it moves from #19
    // to 19 + 5 - 3 = #21. It is a new instance although #9 has the same arguments.
    EXPECT_NE(text.find("#21 = AXIS2_PLACEMENT_3D('',#6,#7,#8);\n"
                        "#22 = ADVANCED_BREP_SHAPE_REPRESENTATION('',(#21,#12),#5);"),
              std::string::npos)
        << text;
}

TEST(StepDocument, RefusalsReturnNoDocument) {
    ShelledSolid s = shelled_solid(1, std::nullopt);
    ShellRecorder shells;
    // A key past the store, and the key of a removed solid.
    EXPECT_EQ(document_text(s.model, SolidKey(5, 1), StepWriteOptions::default_(), std::ref(shells)),
              "STEP topology: solid SolidKey(5v1) is not registered in this map");
    // The solid is removed from a snapshot, so the key stays valid in s.model while the copy no
    // longer knows it.
    Model removed = s.model.snapshot();
    removed.solids_mut().remove(s.solid);
    EXPECT_EQ(document_text(removed, s.solid, StepWriteOptions::default_(), std::ref(shells)),
              "STEP topology: solid SolidKey(1v1) is not registered in this map");
    // One recorder serves both refusals above, so an empty list shows that the key is checked
    // before a shell is asked for in either case.
    EXPECT_TRUE(shells.asked.empty()) << "nothing is exported for an unregistered solid";

    // A shell's refusal comes back unchanged, from an inner shell too.
    ShelledSolid cavity = shelled_solid(2, std::vector<Dart>{Dart(1)});
    // The return type is spelled out because the two branches return different types, which a
    // lambda cannot deduce.
    auto refusing = [](Part21Builder& builder, const Model&, Dart shell) -> std::expected<EntityId, StepError> {
        // The outer shell at dart 0 has been written by the time dart 1 refuses, so this covers a
        // refusal halfway through. The model has no faces: the face key only has to come back in
        // the message.
        if (shell == Dart(1)) return std::unexpected(StepError(StepTopologyError::NoSeamCurve{FaceKey(3, 1)}));
        return builder.add(Part21Record{"CLOSED_SHELL", part21_values(V::string(""), V::list({}))});
    };
    EXPECT_EQ(document_text(cavity.model, cavity.solid, StepWriteOptions::default_(), refusing),
              "STEP topology: face FaceKey(3v1) needs a seam its support has no analytic curve for");
}

// Returns "no fault" whenever the export returns normally, also with an error in its result,
// because that result is discarded. Exceptions other than KernelFault pass through to the test.
std::string fault_of_export(const ShelledSolid& s) {
    ShellRecorder shells;
    try {
        (void)build_step_document(s.model, s.solid, StepWriteOptions::default_(), std::ref(shells));
    } catch (const KernelFault& fault) {
        return fault.message();
    }
    return "no fault";
}

TEST(StepDocument, AShellWithoutASheetIsABrokenInvariant) {
    ShelledSolid outer = shelled_solid(1, std::nullopt);
    // Key 1v1 is the first sheet inserted, the one of dart 0, so the outer shell loses its sheet.
    outer.model.sheets_mut().remove(SheetKey(1, 1));
    EXPECT_EQ(fault_of_export(outer), "solid outer shell must have a sheet");
    // Here dart 0 keeps its sheet, so the check on the outer shell passes and the one on the inner
    // shell is reached.
    EXPECT_EQ(fault_of_export(shelled_solid(2, std::vector<Dart>{Dart(1)}, false)),
              "solid inner shell must have a sheet");
}

TEST(StepDocument, SiUnitRecords) {
    std::string text;
    // The call takes the unit name first and the prefix second; the record has them the other way
    // round, with $ where there is no prefix.
    ASSERT_TRUE(write_part21_record(text, si_unit_part("METRE", "MILLI")));
    EXPECT_EQ(text, "SI_UNIT(.MILLI.,.METRE.)");
    text.clear();
    ASSERT_TRUE(write_part21_record(text, si_unit_part("RADIAN", std::nullopt)));
    EXPECT_EQ(text, "SI_UNIT($,.RADIAN.)");
}

}  // namespace
}  // namespace tolm
