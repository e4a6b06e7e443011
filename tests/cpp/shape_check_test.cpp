// The shape check itself: sound fixtures at three scales give no finding,
// and each way of putting geometry out of step with topology is named with
// the entity it touches; the listener that holds the known-fault list to
// account.
#include "shape_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "measure/measure_fixtures.h"
#include "tolm/geometry/dim3/surface.h"

namespace tolm {
namespace {

using testing::RegisteredPolyhedron;

// A test listed as a known shape fault whose checks found nothing fails, so
// that the entry goes once the mend is merged. Listeners end in reverse
// order, so this one reports before the result is printed.
class KnownShapeFaultListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { testing::shape_check_state() = {}; }
    void OnTestEnd(const ::testing::TestInfo& info) override {
        const std::string name = std::string(info.test_suite_name()) + "." + info.name();
        const char* known = testing::known_shape_fault(name);
        if (known != nullptr && testing::shape_check_state().known_fault_findings == 0 && !info.result()->Failed()) {
            ADD_FAILURE() << name << " is listed as a known shape fault (" << known
                          << "), but its shapes pass the shape check now: remove its entry from "
                             "tests/cpp/shape_check.cpp";
        }
    }
};

[[maybe_unused]] const bool kListening = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new KnownShapeFaultListener);
    return true;
}();

bool names(const std::vector<testing::ShapeFinding>& findings, const std::string& entity, const std::string& phrase) {
    for (const auto& f : findings) {
        if (f.entity == entity && f.what.find(phrase) != std::string::npos) return true;
    }
    return false;
}

TEST(ShapeCheck, SoundSolidsAtEveryScaleHaveNoFinding) {
    for (const double scale : {1e-3, 1.0, 1e4}) {
        const Rigid far = Rigid::translation_by({3 * scale, -2 * scale, 7 * scale});
        const RegisteredPolyhedron box = testing::measured_box(scale, 2 * scale, 0.5 * scale, far);
        EXPECT_EQ(testing::describe_findings(testing::shape_findings(box.model)), "") << scale;
        const testing::ScaffoldSolid curved[] = {testing::sphere_solid(scale), testing::torus_solid(3 * scale, scale),
                                                 testing::cylinder_solid(scale, 2 * scale)};
        for (const testing::ScaffoldSolid& solid : curved) {
            EXPECT_EQ(testing::describe_findings(testing::shape_findings(solid.model)), "") << scale;
        }
    }
}

// Each edit moves one record 1e-4 of the unit cube off the others.
TEST(ShapeCheck, NamesEachRecordOutOfStepWithItsNeighbours) {
    struct Case {
        const char* name;
        std::function<void(RegisteredPolyhedron&)> edit;
        std::vector<std::pair<std::string, std::string>> expected;  // entity, phrase
    };
    const Case cases[] = {
        {"a vertex moved",
         [](RegisteredPolyhedron& c) { c.model.vertices_mut().get(c.vertices.at(6))->point = {1, 1, 1.0001}; },
         {{"EdgeKey(7v1)", "curve end"}, {"FaceKey(2v1)", "VertexKey(7v1)"}}},
        {"an edge's line shifted",
         [](RegisteredPolyhedron& c) {
             c.model.edges_mut().get(c.edges.at({0, 1}))->curve = testing::line_between({0, 1e-4, 0}, {1, 1e-4, 0});
         },
         {{"EdgeKey(4v1)", "curve end"}, {"FaceKey(1v1)", "pcurve at"}, {"FaceKey(3v1)", "the loop's edge"}}},
        {"a pcurve shifted in its plane",
         [](RegisteredPolyhedron& c) {
             auto& pcurves = c.model.faces_mut().get(c.face_keys[1])->pcurves;
             auto& first = pcurves.begin()->second;
             first = *first.translated({1e-4, 0.0});
         },
         {{"FaceKey(2v1)", "pcurve at"}}},
        {"a plane lifted off its corners",
         [](RegisteredPolyhedron& c) {
             Surface& top = c.model.faces_mut().get(c.face_keys[1])->surface;
             top = top.transformed(Rigid::translation_by({0, 0, 1e-4}));
         },
         {{"FaceKey(2v1)", "off the surface"}, {"FaceKey(2v1)", "pcurve at"}}},
    };
    for (const Case& c : cases) {
        RegisteredPolyhedron cube = testing::measured_cube(1.0);
        c.edit(cube);
        const auto findings = testing::shape_findings(cube.model);
        for (const auto& [entity, phrase] : c.expected) {
            EXPECT_TRUE(names(findings, entity, phrase))
                << c.name << ": no \"" << phrase << "\" on " << entity << " in\n" << testing::describe_findings(findings);
        }
    }
}

// A millimetre box 1e4 from the origin: the check runs inside the fixture.
TEST(ShapeCheck, ASmallBoxFarFromTheOriginMeasures) {
    const RegisteredPolyhedron box = testing::measured_box(1e-3, 2e-3, 5e-4, Rigid::translation_by({0, 0, 1e4}));
    EXPECT_EQ(box.model.solids().size(), 1u);
}

TEST(ShapeCheck, NamesNonFinitePointsAndUnmeasurableSolids) {
    const testing::BrokenOnPurpose nan_radius;
    const testing::ScaffoldSolid sphere = testing::sphere_solid(std::nan(""));
    const auto findings = testing::shape_findings(sphere.model);
    EXPECT_TRUE(names(findings, "VertexKey(1v1)", "is not finite")) << testing::describe_findings(findings);
    EXPECT_TRUE(names(findings, "SolidKey(1v1)", "does not validate")) << testing::describe_findings(findings);
}

}  // namespace
}  // namespace tolm
