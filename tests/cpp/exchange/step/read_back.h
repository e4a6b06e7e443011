// The checks every STEP round trip makes of the solid it reads back.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <variant>

#include "shape_check.h"
#include "tolm/exchange/step/file/write.h"
#include "tolm/exchange/step/import/solids.h"
#include "tolm/measure/properties.h"
#include "tolm/measure/solid_validation.h"

namespace tolm::step_read_back {

// `document` written out and read back in strict mode, when that gives one
// solid; otherwise the failure is recorded and nothing is returned.
inline std::optional<StepImportResult> one_solid(const Part21Document& document) {
    auto text = write_part21(document);
    if (!text) {
        ADD_FAILURE() << "the document was not written";
        return std::nullopt;
    }
    auto read = import_step_text(*text, true);
    if (!read) {
        ADD_FAILURE() << std::get<StepError>(read.error()).message();
        return std::nullopt;
    }
    if (read->solids.size() != 1) {
        ADD_FAILURE() << "read back " << read->solids.size() << " solids";
        return std::nullopt;
    }
    return std::move(*read);
}

// `back` passes the shape check and validation, and measures `volume` to
// within `relative` of it.
inline void expect_sound_solid(const SolidHandle& back, double volume, double relative) {
    const Model& read_model = back.model.model();
    EXPECT_TRUE(testing::check_shape(read_model));
    const auto valid = validate_solid(read_model, back.key);
    EXPECT_TRUE(valid.has_value()) << valid.error().diagnostic_text();
    auto properties = solid_properties(read_model, back.key);
    ASSERT_TRUE(properties.has_value());
    EXPECT_NEAR(properties->amount, volume, relative * volume);
}

}  // namespace tolm::step_read_back
