#include <gtest/gtest.h>

#include "model/json_fixtures.h"

namespace tolm::testing {
namespace {

TEST(ModelJsonDocument, Smoke) {
    for (auto make : {json_box_model, json_sphere_model, json_band_model, json_nurbs_model}) {
        Model m = make();
        std::string text = must_serialize(m);
        std::cout << text << "\n\n";
        Model back = must_deserialize(text);
        EXPECT_EQ(must_serialize(back), text);
    }
    EXPECT_EQ(must_serialize(Model()), kEmptyModelText);
}

}  // namespace
}  // namespace tolm::testing
