#include "tolm/exchange/step/export/faces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "measure/measure_fixtures.h"
#include "model/views/view_fixtures.h"
#include "tolm/exchange/step/part21/write.h"
#include "tolm/model/model.h"

namespace tolm {
namespace {

std::string solid_step_text(const Model& model, SolidKey solid) {
    auto document = build_step_document(model, solid, StepWriteOptions::default_());
    if (!document) return document.error().message();
    auto text = write_part21(*document);
    if (!text) return text.error().message();
    return *text;
}

TEST(StepFaceExportDebug, Print) {
    const auto block = testing::measured_box(1, 2, 3);
    std::cout << solid_step_text(block.model, block.solid) << "\n";
    const auto cylinder = testing::cylinder_solid(1, 2);
    std::cout << solid_step_text(cylinder.model, cylinder.solid) << "\n";
    const auto sphere = testing::sphere_solid(1);
    std::cout << solid_step_text(sphere.model, sphere.solid) << "\n";
    const auto torus = testing::torus_solid(2, 0.5);
    std::cout << solid_step_text(torus.model, torus.solid) << "\n";
}

}  // namespace
}  // namespace tolm
