// A cylinder band between two closed edges of one vertex each, the vertices
// at different places round the axis (two crossing cylinders give them): no
// parameter line joins the vertices, so the writer splits one closed edge
// right across from the other vertex in what it writes, and the cut runs
// along the axis from there. The file reads back with the solid's volume (to
// the fitted pcurves of the section curves), at every scale, and the model
// keeps its edges.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "exchange/step/read_back.h"
#include "shape_check.h"
#include "tolm/builders/boolean/solid/driver.h"
#include "tolm/builders/extrude/extrude.h"
#include "tolm/exchange/step/export/faces.h"
#include "tolm/exchange/step/file/write.h"
#include "tolm/exchange/step/import/solids.h"
#include "tolm/measure/properties.h"
#include "tolm/measure/solid_validation.h"
#include "tolm/model/copy.h"
#include "tolm/model/model.h"
#include "tolm/model/views/solid.h"

namespace tolm {
namespace band_seam_test {
namespace {

// Two cylinders crossing at an angle, scaled by k about the origin.
std::pair<Model, SolidKey> crossing_cylinders(double k, BooleanOp op) {
    auto a = cylinder_in_new_model(Frame::new_(Point{0, 0, 0} + Vector{-0.8074533392775733, 0.6271257961499733, -1.6454500499091398} * k,
                                               {0.0, -0.9379760335356041, -0.3467001016913829},
                                               {0.891316152423868, 0.15718769199078816, -0.42526173812714596}),
                                   0.3695828790913778 * k, 2.94987437631985 * k);
    auto b = cylinder_in_new_model(Frame::new_(Point{0, 0, 0} + Vector{-0.5382009176155641, -0.8141038366389435, 0.6539421695589116} * k,
                                               {0.0, 0.8458893794487763, 0.5333583764559849},
                                               {0.9896686294005343, -0.07646953805761267, 0.12127824920291026}),
                                   0.764370932163611 * k, 2.0933608061817397 * k);
    if (!a || !b) throw std::runtime_error("the cylinders were not built");
    Model model = std::move(a->model);
    model.begin_transaction();
    const Solid tool{&b->model, b->solid};
    const Dart dart = copy_solid_into(model, tool, b->model.solids().get(b->solid)->outer_shell);
    const SolidKey tool_key = *model.solid_key_at_dart(dart);
    if (!model.commit()) throw std::runtime_error("the tool was not copied");
    const std::vector<SolidKey> tools{tool_key};
    auto result = boolean_solids(model, a->solid, tools, op, BooleanSettings{});
    if (!result) throw std::runtime_error(result.error().to_string());
    return {std::move(model), result->solid};
}

std::size_t count_of(const std::string& text, const std::string& word) {
    std::size_t n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

TEST(StepBandSeam, AClosedEdgeIsSplitAcrossFromTheOtherVertex) {
    // At 1e4 the Boolean itself cannot imprint the two.
    for (const double k : {1e-3, 1.0, 1e3}) {
        for (const BooleanOp op : {BooleanOp::Intersect, BooleanOp::Fuse}) {
            SCOPED_TRACE("scale " + std::to_string(k) + (op == BooleanOp::Fuse ? " fuse" : " intersect"));
            auto [model, solid] = crossing_cylinders(k, op);
            const std::size_t edges = model.edges().size(), vertices = model.vertices().size();
            auto ours = solid_properties(model, solid);
            ASSERT_TRUE(ours.has_value());

            auto document = build_step_document(model, solid, StepWriteOptions::default_());
            ASSERT_TRUE(document.has_value()) << document.error().message();
            auto text = write_part21(*document);
            ASSERT_TRUE(text.has_value());
            // The split is the file's alone: one written vertex and edge more.
            EXPECT_EQ(model.edges().size(), edges);
            EXPECT_EQ(model.vertices().size(), vertices);
            EXPECT_GT(count_of(*text, "VERTEX_POINT"), vertices);

            auto read = import_step_text(*text, true);
            ASSERT_TRUE(read.has_value()) << std::get<StepError>(read.error()).message();
            ASSERT_EQ(read->solids.size(), 1u);
            // The section curves are B-splines, whose pcurves the reader fits
            // within the uncertainty; nothing else is noted.
            for (const std::string& line : read->skipped) {
                EXPECT_NE(line.find("ApproximatedPcurve"), std::string::npos) << line;
            }
            step_read_back::expect_sound_solid(read->solids.front(), ours->amount, 1e-5);
        }
    }
}

}  // namespace
}  // namespace band_seam_test
}  // namespace tolm
