// Shared pieces of the solid import tests: the STEP texts the export writes
// for the primitives (and hand edits of them), and the checks every imported
// solid must pass: validation, the shape check and its closed-form volume.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "model/views/view_fixtures.h"
#include "shape_check.h"
#include "tolm/builders/extrude/extrude.h"
#include "tolm/builders/faces/operations.h"
#include "tolm/exchange/step/export/faces.h"
#include "tolm/exchange/step/import/solids.h"
#include "tolm/exchange/step/file/write.h"
#include "tolm/measure/properties.h"
#include "tolm/measure/solid_validation.h"
#include "tolm/model/model.h"
#include "tolm/modeling/closed_solids.h"

namespace tolm::import_test {

// A failure of either step comes back as its message in place of the STEP text. Callers get a
// string both ways, and a failed export surfaces when that string is imported or compared.
inline std::string exported_text(const Model& model, SolidKey solid) {
    auto document = build_step_document(model, solid, StepWriteOptions::default_());
    if (!document) return document.error().message();
    auto text = write_part21(*document);
    if (!text) return text.error().message();
    return *text;
}

// Takes any result that tests as a bool and gives model and solid through ->, so the block,
// cylinder, sphere and torus builders share it.
template <typename Built>
std::string exported(const Built& built) {
    if (!built) return "(not built)";
    return exported_text(built->model, built->solid);
}

// The 4 × 3 × 2 prism with a 1 × 1 hole through it.
inline std::string holed_prism_text() {
    // The outer ring runs counterclockwise and the hole clockwise, seen from +z. The face is
    // committed before a second transaction extrudes it by 2, and the || tests leave commit()
    // uncalled when the step before it failed. The result has 2 caps, 4 outer walls and 4 hole
    // walls, 10 faces in all, and a volume of (12 - 1) · 2 = 22.
    Model model;
    model.begin_transaction();
    const std::vector<Point> outer{{0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {0, 3, 0}};
    const std::vector<std::vector<Point>> holes{{{1, 1, 0}, {1, 2, 0}, {2, 2, 0}, {2, 1, 0}}};
    auto face = polygon_with_holes_face(model, Frame::world(), outer, holes);
    if (!face || !model.commit()) return "(not built)";
    model.begin_transaction();
    auto extrusion = extrude_face_into_solid(model, *face, Vector{0, 0, 2});
    if (!extrusion || !model.commit()) return "(not built)";
    return exported_text(model, extrusion->solid);
}

inline std::string block_text() { return exported(block_in_new_model(Frame::world(), 1, 2, 3)); }

// The block with its first edge on a degree-1 B-spline in place of its line.
inline std::string bspline_block_text() {
    std::string text = block_text();
    // Matched character for character, so it depends on the numbering and spacing the export
    // gives; when they differ, "(no line)" is returned. Two control points at degree 1 need 2 + 1
    // + 1 = 4 knots, here 0 and 1 twice each, which makes the curve the straight segment from #6
    // to #11.
    const std::string line = "#19 = LINE('',#6,#18);";
    const std::size_t at = text.find(line);
    if (at == std::string::npos) return "(no line)";
    text.replace(at, line.size(),
                 "#19 = B_SPLINE_CURVE_WITH_KNOTS('',1,(#6,#11),.UNSPECIFIED.,.F.,.F.,(2,2),(0.,1.),.UNSPECIFIED.);");
    return text;
}

struct ExportCase {
    const char* name;
    std::string text;
    std::size_t faces;
    double volume;
};

inline std::vector<ExportCase> export_cases() {
    // The expected volumes are closed forms: π·r²·h = 2π for the cylinder, and 2π²·R·r² with R = 2
    // and r = 0.5 for the torus.
    constexpr double pi = std::numbers::pi;
    const auto hollow = testing::hollow_block();
    return {
        {"block", block_text(), 6, 6.0},
        {"cylinder", exported(cylinder_in_new_model(Frame::world(), 1, 2)), 3, 2 * pi},
        {"sphere", exported(sphere_in_new_model(Frame::world(), 1)), 1, 4 * pi / 3},
        {"torus", exported(torus_in_new_model(Frame::world(), 2, 0.5)), 1, 2 * pi * pi * 2 * 0.5 * 0.5},
        {"holed_prism", holed_prism_text(), 10, 22.0},
        {"bspline_block", bspline_block_text(), 6, 6.0},
        {"hollow_block", exported_text(hollow.model, hollow.solid), 12, 26.0},
    };
}

// Validation, the shape check and the volume of every solid of the result.
inline void expect_sound_solids(const StepImportResult& result, std::size_t faces, double volume) {
    // An empty list runs no checks at all, so a test that needs a solid has to assert the count as
    // well.
    for (const SolidHandle& solid : result.solids) {
        const Model& model = solid.model.model();
        const auto valid = validate_solid(model, solid.key);
        EXPECT_TRUE(valid.has_value()) << valid.error().diagnostic_text();
        testing::check_shape(model);
        // This counts the faces of the whole model, so it relies on each solid coming in a model
        // of its own.
        EXPECT_EQ(model.faces().size(), faces);
        const auto properties = solid_properties(model, solid.key);
        // A failed ASSERT returns from this helper before the dereference below, but the calling
        // test carries on.
        ASSERT_TRUE(properties.has_value());
        EXPECT_NEAR(properties->amount, volume, 1e-9 * volume);
    }
}

// Changes the first occurrence only. When the pattern is absent, the returned text names it and is
// no longer STEP, so a stale edit shows up in the test instead of passing as the unedited file.
inline std::string replaced(std::string text, const std::string& old, const std::string& by) {
    const std::size_t at = text.find(old);
    if (at == std::string::npos) return "(missing: " + old + ")";
    return text.replace(at, old.size(), by);
}

struct Imported {
    std::string error;  // "" when read
    std::vector<std::string> skipped;
    std::size_t solids = 0;
};

// Flattens the two possible error types into one message and keeps only the number of solids, so
// that a table row can be compared field by field. The models themselves are gone on return; tests
// that look into them call import_step_text directly.
inline Imported import_text(const std::string& text, bool strict) {
    auto result = import_step_text(text, strict);
    if (!result) {
        if (const auto* step = std::get_if<StepError>(&result.error())) return {step->message(), {}, 0};
        return {std::get<MissingBuiltEntity>(result.error()).to_string(), {}, 0};
    }
    return {"", result->skipped, result->solids.size()};
}

}  // namespace tolm::import_test
