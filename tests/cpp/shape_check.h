// One check of a shape's geometry against its topology, for every test that
// builds, loads, measures or meshes a shape. Volume, area and meshes are made
// from surfaces and pcurves alone, so they stay right when an edge is sewn to
// the wrong vertex; this check reads the records the way the Booleans and the
// exchange readers will:
//   - each edge's curve at the ends of its interval gives its vertices' points;
//   - each vertex lies on the surface of every face whose loops pass through it;
//   - each pcurve mapped through its face's surface follows its edge's curve
//     and starts and ends where the edge does;
//   - consecutive edges of a loop meet where one ends and the next starts;
//   - every point, polyline and mesh is finite, each edge's polyline is as
//     long as its measured length and each face's mesh covers its measured
//     area, within what the chords and the mesh's deviation allow;
//   - for a solid, each face's normal at an interior point leaves the solid's
//     mesh and its opposite enters it, and the closed mesh encloses the
//     measured volume within what the mesh's own deviation allows.
// A query that stops with KernelFault is a finding, not a stop.
// Tolerances scale with the shape's size (its box) and with the size of its
// coordinates, so the same check holds at 1e-3, 1 and 1e4.
//
// The findings are plain text; the GoogleTest wrappers below are left out
// where GoogleTest is not linked (the Python test probe runs the same check).
#pragma once

#include <string>
#include <vector>

namespace tolm {
class Model;
}

namespace tolm::testing {

struct ShapeFinding {
    std::string entity;  // "EdgeKey(2v1)", "FaceKey(1v1)", "SolidKey(1v1)", "model"
    std::string what;    // what is off, with the distances
    double distance = 0.0;
    double tolerance = 0.0;
};

struct ShapeCheckOptions {
    // Mesh each solid: normals against the shell and the enclosed volume.
    bool mesh = true;
};

// Every finding on the model's registered entities; empty when sound.
std::vector<ShapeFinding> shape_findings(const Model& model, ShapeCheckOptions options = {});

// One line per finding, numbered; "" when there are none.
std::string describe_findings(const std::vector<ShapeFinding>& findings);

// A known fault the check finds in a case that fails today, with the reason;
// nullptr when `test_name` ("Suite.Test") is not listed. The list is in
// shape_check.cpp, the one place to drop an entry once its mend is merged.
const char* known_shape_fault(const std::string& test_name);

}  // namespace tolm::testing

#if !defined(TOLM_SHAPE_CHECK_WITHOUT_GTEST)
#include <gtest/gtest.h>

namespace tolm::testing {

inline std::string current_test_name() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return info ? std::string(info->test_suite_name()) + "." + info->name() : std::string();
}

// What the checks of the running test have seen: findings in a test listed
// as a known fault, and how many scopes expect a broken shape.
struct ShapeCheckState {
    int known_fault_findings = 0;
    int broken_on_purpose = 0;
    int beyond_doubles = 0;
};

inline ShapeCheckState& shape_check_state() {
    static ShapeCheckState state;
    return state;
}

// While one lives, every shape checked is one the test breaks on purpose (a
// NaN radius, a pcurve cleared): the check must find something in it. With
// `every_shape` false the shapes are extreme on purpose and some may be sound:
// the check still runs (it must not stop), and its findings are let be.
class BrokenOnPurpose {
public:
    explicit BrokenOnPurpose(bool every_shape = true) : every_shape_(every_shape) {
        ++(every_shape_ ? shape_check_state().broken_on_purpose : shape_check_state().beyond_doubles);
    }
    ~BrokenOnPurpose() { --(every_shape_ ? shape_check_state().broken_on_purpose : shape_check_state().beyond_doubles); }
    BrokenOnPurpose(const BrokenOnPurpose&) = delete;
    BrokenOnPurpose& operator=(const BrokenOnPurpose&) = delete;

private:
    bool every_shape_;
};

// The shape check as a non-fatal expectation; true when the shape is sound.
// In a test listed as a known fault, findings mark the test skipped with the
// reason (its other expectations still count), and a listed test that ends
// without any finding fails (shape_check_test.cpp), so that its entry is
// removed once the mend is in.
inline bool check_shape(const Model& model, ShapeCheckOptions options = {}) {
    const auto findings = shape_findings(model, options);
    ShapeCheckState& state = shape_check_state();
    if (state.broken_on_purpose > 0) {
        EXPECT_FALSE(findings.empty()) << "a shape broken on purpose passes the shape check";
        return findings.empty();
    }
    if (findings.empty() || state.beyond_doubles > 0) return findings.empty();
    if (const char* known = known_shape_fault(current_test_name())) {
        if (state.known_fault_findings++ == 0) {
            GTEST_MESSAGE_("known shape fault", ::testing::TestPartResult::kSkip)
                << known << "\n" << describe_findings(findings);
        }
        return false;
    }
    ADD_FAILURE() << "shape check:\n" << describe_findings(findings);
    return false;
}

}  // namespace tolm::testing
#endif
