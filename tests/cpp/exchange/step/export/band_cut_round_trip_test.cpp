// A cylinder's wall left as a band by a Boolean: one rim is the cylinder's
// end circle, which has no vertex, the other a loop whose vertices lie away
// from the circle's start. The face's cut runs from a vertex of that loop,
// so the circle's written vertex must lie where the cut meets it: written at
// the circle's start instead, the seam's line ran from a vertex off it, the
// bound did not close on the surface and the peer's checker refused the file
// (our reader projected the vertex onto the line and let it pass). Every
// edge curve of the file carries its vertices, and read back the solid keeps
// its volume and passes the shape check, whatever the scale.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <string_view>
#include <algorithm>
#include <utility>
#include <vector>

#include "builders/boolean/contact_fixtures.h"
#include "exchange/step/read_back.h"
#include "shape_check.h"
#include "tolm/builders/boolean/solid/driver.h"
#include "tolm/exchange/step/export/faces.h"
#include "tolm/exchange/step/file/value.h"
#include "tolm/exchange/step/file/write.h"
#include "tolm/exchange/step/import/solids.h"
#include "tolm/measure/properties.h"
#include "tolm/measure/solid_validation.h"
#include "tolm/model/copy.h"
#include "tolm/model/model.h"

namespace tolm {
namespace band_cut_round_trip_test {
namespace {

using V = Part21Value;

const Part21Record& referenced_record(const Part21Document& document, const V& value, std::string_view keyword) {
    const auto* reference = value.get_if<V::Reference>();
    if (reference == nullptr) throw std::runtime_error("not a reference");
    const Part21Instance* instance = document.instance(reference->id);
    if (instance == nullptr || instance->records.size() != 1 || instance->records[0].keyword != keyword) {
        throw std::runtime_error("not a " + std::string(keyword));
    }
    return instance->records[0];
}

Vector triple(const V& value) {
    const auto& list = value.get_if<V::List>()->elements;
    return {list[0].get_if<V::Real>()->value, list[1].get_if<V::Real>()->value, list[2].get_if<V::Real>()->value};
}

Point point_of(const Part21Document& d, const V& value) {
    return to_point(triple(referenced_record(d, value, "CARTESIAN_POINT").parameters[1]));
}

Vector direction_of(const Part21Document& d, const V& value) {
    const Vector v = triple(referenced_record(d, value, "DIRECTION").parameters[1]);
    return v / v.length();
}

// How far the vertex lies from the line or circle of each EDGE_CURVE, the
// largest over the file.
double largest_vertex_offset(const Part21Document& d) {
    double largest = 0.0;
    for (const Part21Instance& instance : d.instances()) {
        if (instance.records.size() != 1 || instance.records[0].keyword != "EDGE_CURVE") continue;
        const auto& edge = instance.records[0].parameters;
        const Part21Instance* curve = d.instance(edge[3].get_if<V::Reference>()->id);
        const Part21Record& c = curve->records[0];
        for (const V* vertex : {&edge[1], &edge[2]}) {
            const Point p = point_of(d, referenced_record(d, *vertex, "VERTEX_POINT").parameters[1]);
            if (c.keyword == "LINE") {
                const Point o = point_of(d, c.parameters[1]);
                const Vector u = direction_of(d, referenced_record(d, c.parameters[2], "VECTOR").parameters[1]);
                const Vector r = p - o;
                largest = std::max(largest, (r - u * r.dot(u)).length());
            } else if (c.keyword == "CIRCLE") {
                const Part21Record& placement = referenced_record(d, c.parameters[1], "AXIS2_PLACEMENT_3D");
                const Point o = point_of(d, placement.parameters[1]);
                const Vector z = direction_of(d, placement.parameters[2]);
                const double radius = c.parameters[2].get_if<V::Real>()->value;
                const Vector r = p - o;
                const Vector in_plane = r - z * r.dot(z);
                largest = std::max(largest, std::hypot(r.dot(z), in_plane.length() - radius));
            }
        }
    }
    return largest;
}

TEST(StepBandCutRoundTrip, AnEndCircleGetsItsVertexWhereTheCutMeetsIt) {
    // The unit cylinder of height 2 on z = 0, and a block over x > -0.5,
    // z > 1: the wall's upper rim turns at 120° and 240°, and the cut runs
    // from one of those down to the end circle, which starts at 0°.
    const double segment = std::numbers::pi - (std::acos(0.5) - 0.5 * std::sqrt(0.75));
    struct Case {
        const char* name;
        BooleanOp op;
        double volume;  // at scale 1
    };
    const Case cases[] = {
        {"fuse", BooleanOp::Fuse, 2 * std::numbers::pi + 20.0 - segment},
        {"cut", BooleanOp::Cut, 2 * std::numbers::pi - segment},
    };
    for (const double k : {1e-3, 1.0, 1e4}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(k));
            auto [model, solid] = testing::boolean_of(testing::cylinder({0, 0, 0}, {0, 0, 1}, k, 2 * k),
                                             testing::block({-0.5 * k, -2 * k, k}, 2.5 * k, 4 * k, 2 * k), c.op);
            const double volume = c.volume * k * k * k;
            auto ours = solid_properties(model, solid);
            ASSERT_TRUE(ours.has_value());
            ASSERT_NEAR(ours->amount, volume, 1e-9 * volume);

            auto document = build_step_document(model, solid, StepWriteOptions::default_());
            ASSERT_TRUE(document.has_value()) << document.error().message();
            EXPECT_LT(largest_vertex_offset(*document), 1e-12 * k);
            auto read = step_read_back::one_solid(*document);
            ASSERT_TRUE(read.has_value());
            EXPECT_TRUE(read->skipped.empty()) << read->skipped.front();
            step_read_back::expect_sound_solid(read->solids.front(), volume, 1e-9);
        }
    }
}


// Every LINE of the file runs along one of the world's axes, as every
// straight edge and every seam of the drilled cube below does.
bool lines_run_along_axes(const Part21Document& d) {
    for (const Part21Instance& instance : d.instances()) {
        if (instance.records.size() != 1 || instance.records[0].keyword != "LINE") continue;
        const Part21Record& line = instance.records[0];
        const Vector u = direction_of(d, referenced_record(d, line.parameters[2], "VECTOR").parameters[1]);
        const double largest = std::max({std::fabs(u.x), std::fabs(u.y), std::fabs(u.z)});
        if (!(largest > 1.0 - 1e-12)) return false;
    }
    return true;
}

// A cube drilled from face to face by two holes of one radius whose axes
// cross: on each hole's wall the section is two rings crossing where the
// walls touch, and each rim has a vertex where the cube's face gave it one.
// The wall's seam is laid through a vertex of a section ring, and the rim
// was restarted there but written ending at its own vertex: the cut ran
// slantwise off the wall, and the peer found the wall's boundary open.
TEST(StepBandCutRoundTrip, ARimWithAVertexIsSplitWhereTheCutMeetsIt) {
    for (const double k : {1e-3, 1.0, 1e4}) {
        SCOPED_TRACE("at scale " + std::to_string(k));
        BuiltSolid cube = testing::block({-2 * k, -2 * k, -2 * k}, 4 * k, 4 * k, 4 * k);
        Model model = std::move(cube.model);
        model.begin_transaction();
        std::vector<SolidKey> tools;
        for (const Vector axis : {Vector{1, 0, 0}, Vector{0, 1, 0}}) {
            BuiltSolid hole = testing::cylinder(to_point(axis * (-2 * k)), axis, k, 4 * k);
            const Dart dart = copy_solid_into(model, Solid{&hole.model, hole.solid},
                                              hole.model.solids().get(hole.solid)->outer_shell);
            tools.push_back(*model.solid_key_at_dart(dart));
        }
        testing::commit_or_throw(model);
        auto drilled = boolean_solids(model, cube.solid, tools, BooleanOp::Cut, BooleanSettings{});
        ASSERT_TRUE(drilled.has_value()) << drilled.error().to_string();
        const double volume = (64 - 8 * std::numbers::pi + 16.0 / 3.0) * k * k * k;
        auto ours = solid_properties(model, drilled->solid);
        ASSERT_TRUE(ours.has_value());
        ASSERT_NEAR(ours->amount, volume, 1e-9 * volume);

        auto document = build_step_document(model, drilled->solid, StepWriteOptions::default_());
        ASSERT_TRUE(document.has_value()) << document.error().message();
        EXPECT_TRUE(lines_run_along_axes(*document));
        EXPECT_LT(largest_vertex_offset(*document), 1e-12 * k);
        // The section's pcurves are fitted: our reader notes each one it
        // approximates, and reads the volume back to their fit.
        auto read = step_read_back::one_solid(*document);
        ASSERT_TRUE(read.has_value());
        step_read_back::expect_sound_solid(read->solids.front(), volume, 1e-6);
    }
}

}  // namespace
}  // namespace band_cut_round_trip_test
}  // namespace tolm
