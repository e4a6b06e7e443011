#include "tolm/builders/transform/rigid_motion.h"

#include <gtest/gtest.h>

#include <cmath>

#include "builders/fixtures.h"
#include "special_values.h"
#include "tolm/builders/extrude/extrude.h"
#include "tolm/modeling/closed_solids.h"
#include "tolm/modeling/edges.h"
#include "tolm/model/transaction.h"

namespace tolm {
namespace {

Model moved_test_block() {
    auto built = block_in_new_model(Frame::world(), 1, 2, 3);
    if (!built) throw std::runtime_error(built.error().to_string());
    return std::move(built->model);
}

// What a rigid motion must leave alone: the map, the embedding, every key,
// each record's dart, the loops and the pcurves.
void expect_same_topology(const Model& before, const Model& after) {
    const GMap& map = before.topology();
    ASSERT_EQ(map.dart_count(), after.topology().dart_count());
    for (std::size_t d = 0; d < map.dart_count(); ++d) {
        for (Dim i : kAllDims) EXPECT_EQ(after.topology().alpha(i, Dart(d)), map.alpha(i, Dart(d)));
    }
    EXPECT_TRUE(before.embedding() == after.embedding());
    ASSERT_EQ(before.vertices().size(), after.vertices().size());
    for (const auto& [key, record] : before.vertices()) {
        ASSERT_NE(after.vertices().get(key), nullptr) << key.describe();
        EXPECT_EQ(after.vertices().get(key)->dart, record.dart);
    }
    for (const auto& [key, record] : before.edges()) {
        ASSERT_NE(after.edges().get(key), nullptr) << key.describe();
        EXPECT_EQ(after.edges().get(key)->dart, record.dart);
    }
    for (const auto& [key, record] : before.faces()) {
        const FaceAttr* moved = after.faces().get(key);
        ASSERT_NE(moved, nullptr) << key.describe();
        EXPECT_EQ(moved->boundary, record.boundary);
        EXPECT_EQ(moved->pcurves, record.pcurves);
    }
    EXPECT_EQ(after.revision(), before.revision() + 1);
    EXPECT_EQ(after.transaction(), nullptr);
}

void expect_near_point(const Point& a, const Point& b) {
    EXPECT_NEAR(a.x, b.x, 1e-12);
    EXPECT_NEAR(a.y, b.y, 1e-12);
    EXPECT_NEAR(a.z, b.z, 1e-12);
}

struct MotionCase {
    const char* name;
    Rigid motion;
};

TEST(ApplyRigidMotion, MovesEveryPointCurveAndSurfaceOverTheSameTopology) {
    const MotionCase cases[] = {
        {"identity", Rigid::identity()},
        {"translation", Rigid::translation_by({1, -2, 0.5})},
        {"quarter turn about z", Rigid{Quaternion{0, 0, std::sin(kPi / 4), std::cos(kPi / 4)}, {0, 0, 0}}},
        {"turn and shift", Rigid::rotation_about(Axis{{1, 0, 0}, {0, 1, 0}}, 0.7).compose(
                               Rigid::translation_by({0, 0, 4}))},
    };
    for (const MotionCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Model before = moved_test_block();
        Model after = before.snapshot();
        apply_rigid_motion(after, c.motion);
        expect_same_topology(before, after);
        testing::expect_valid_model(after, {8, 12, 6, 1});
        testing::check_shape(after);
        for (const auto& [key, record] : before.vertices()) {
            expect_near_point(after.vertices().get(key)->point, c.motion.apply(record.point));
        }
        // Each moved curve and surface still meets the moved vertices where
        // the unchanged pcurves say.
        for (const auto& [key, record] : before.edges()) {
            const Curve& moved = after.edges().get(key)->curve;
            for (double t : {0.0, 0.5}) expect_near_point(moved.point_at(t), c.motion.apply(record.curve.point_at(t)));
        }
        for (const auto& [key, record] : before.faces()) {
            const Surface& moved = after.faces().get(key)->surface;
            expect_near_point(moved.point_at(0.25, 0.75), c.motion.apply(record.surface.point_at(0.25, 0.75)));
        }
    }
}

TEST(ApplyRigidMotion, IdentityLeavesGeometryEqual) {
    const Model before = moved_test_block();
    Model after = before.snapshot();
    apply_rigid_motion(after, Rigid::identity());
    for (const auto& [key, record] : before.vertices()) EXPECT_EQ(after.vertices().get(key)->point, record.point);
    for (const auto& [key, record] : before.edges()) EXPECT_TRUE(after.edges().get(key)->curve == record.curve);
    for (const auto& [key, record] : before.faces()) EXPECT_TRUE(after.faces().get(key)->surface == record.surface);
}

TEST(ApplyRigidMotion, QuarterTurnCarriesXOntoY) {
    Model model = testing::model_in_transaction();
    testing::free_line(model, {1, 0, 0}, {2, 0, 0});
    testing::must_commit(model);
    apply_rigid_motion(model, Rigid{Quaternion{0, 0, std::sin(kPi / 4), std::cos(kPi / 4)}, {0, 0, 0}});
    std::vector<Point> points;
    for (const auto& [key, record] : model.vertices()) points.push_back(record.point);
    ASSERT_EQ(points.size(), 2u);
    expect_near_point(points[0], {0, 1, 0});
    expect_near_point(points[1], {0, 2, 0});
}

TEST(ApplyRigidMotion, ASphereMovesOnlyItsSurface) {
    auto built = sphere_in_new_model(Frame::world(), 2);
    ASSERT_TRUE(built.has_value());
    const Model before = built->model.snapshot();
    apply_rigid_motion(built->model, Rigid::translation_by({0, 0, 5}));
    expect_same_topology(before, built->model);
    testing::check_shape(built->model);
    EXPECT_EQ(built->model.vertices().size(), 0u);
    const Sphere* sphere = built->model.faces().begin().operator*().second.surface.get_if<Sphere>();
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(sphere->frame.origin, (Point{0, 0, 5}));
}

// The motion keeps the dart index and the labelling it found, and its commit
// trusts the state the last commit accepted: both must still be what a build
// from the moved model makes, and the moved model must pass a full check.
TEST(ApplyRigidMotion, KeepsTheCachesABuildWouldMake) {
    struct Case {
        const char* what;
        Model model;
    };
    auto cylinder = cylinder_in_new_model(Frame::world(), 1, 2);
    auto sphere = sphere_in_new_model(Frame::world(), 2);
    ASSERT_TRUE(cylinder && sphere);
    Case cases[] = {{"block", moved_test_block()},
                    {"cylinder", std::move(cylinder->model)},
                    {"sphere", std::move(sphere->model)}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model& model = c.model;
        model.dart_index();
        model.labelling();
        apply_rigid_motion(model, Rigid::rotation_about(Axis{{1, 0, 0}, {0, 1, 0}}, 0.7));
        ASSERT_TRUE(model.labelling_is_built());
        testing::expect_caches_as_built(model);
        // A full commit of the moved state accepts it as it stands.
        Model checked = model.snapshot();
        checked.begin_transaction();
        checked.edges_mut();
        ASSERT_TRUE(checked.commit().has_value());
        testing::check_shape(model);
    }
}

// A model in an open edit is moved with the edit and commits it; an edit the
// commit refuses is a broken invariant, with the model put back as the motion
// found it, unmoved. Only a state a commit accepted moves without a
// transaction.
TEST(ApplyRigidMotion, AnOpenEditIsCommittedWithTheMotion) {
    Model model = testing::model_in_transaction();
    testing::free_line(model, {1, 0, 0}, {2, 0, 0});
    EXPECT_FALSE(Transaction::holds_accepted_state(model));
    apply_rigid_motion(model, Rigid::translation_by({0, 0, 1}));
    EXPECT_TRUE(Transaction::holds_accepted_state(model));
    EXPECT_EQ(model.revision(), 1u);
    ASSERT_EQ(model.vertices().size(), 2u);
    for (const auto& [key, vertex] : model.vertices()) EXPECT_EQ(vertex.point.z, 1.0);

    model.begin_transaction();
    model.add_face(FaceAttr::new_(Surface(), Dart(0), {}, {}), Lineage::fresh());
    EXPECT_THROW(apply_rigid_motion(model, Rigid::translation_by({0, 0, 1})), KernelFault);
    EXPECT_EQ(model.transaction(), nullptr);
    EXPECT_EQ(model.revision(), 1u);
    EXPECT_EQ(model.faces().size(), 1u);
    for (const auto& [key, vertex] : model.vertices()) EXPECT_EQ(vertex.point.z, 1.0);
}

TEST(ApplyRigidMotion, AnEmptyModelCommitsWithTheNextRevision) {
    Model model;
    apply_rigid_motion(model, Rigid::translation_by({1, 0, 0}));
    EXPECT_EQ(model.revision(), 1u);
    EXPECT_EQ(model.topology().dart_count(), 0u);
}

TEST(MotionChecks, NonFiniteMotionsAndFarMovedPointsAreFound) {
    EXPECT_TRUE(is_finite_motion(Rigid::identity()));
    EXPECT_FALSE(is_finite_motion(Rigid::translation_by({kNaN, 0, 0})));
    EXPECT_FALSE(is_finite_motion(Rigid{Quaternion{0, 0, 0, kInf}, {0, 0, 0}}));
    Model model = testing::model_in_transaction();
    testing::free_line(model, {0, 0, 0}, {1e308, 0, 0});
    testing::must_commit(model);
    EXPECT_EQ(first_non_finite_moved_point(model, Rigid::translation_by({1, 0, 0})), std::nullopt);
    const auto far = first_non_finite_moved_point(model, Rigid::translation_by({1e308, 0, 0}));
    ASSERT_TRUE(far.has_value());
    EXPECT_EQ(far->x, kInf);
}

// A far sphere has no vertex: its centre shows the overflow.
TEST(MotionChecks, ASurfaceWithoutVerticesIsCheckedByItsCentre) {
    // The builder refuses a unit sphere at 1e308, which doubles cannot carry
    // there; the record is moved out instead.
    auto built = sphere_in_new_model(Frame::world(), 1);
    ASSERT_TRUE(built.has_value());
    Frame far_frame = Frame::world();
    far_frame.origin = {0, 0, 1e308};
    for (auto [key, face] : built->model.faces_mut()) face.surface = Surface(Sphere{far_frame, 1});
    EXPECT_EQ(first_non_finite_moved_point(built->model, Rigid::translation_by({0, 0, -1e308})), std::nullopt);
    EXPECT_EQ(first_non_finite_moved_point(built->model, Rigid::translation_by({0, 0, 1e308})),
              (Point{0, 0, kInf}));
}

// A unit arc moved by 1e300 kept its records but lost its vertices to
// rounding: both round to the one point 1e300, and its length read 2π. What
// counts is the rounding across the shape: moved along its normal, the same
// arc keeps every coordinate that carries it.
TEST(MotionChecks, SizesTheMovedCoordinatesCannotCarryAreFound) {
    auto arc = arc_edge_in_new_model(Frame::world(), 1, 0, 4);
    auto circle = circle_edge_in_new_model(Frame::world(), 1);
    auto sphere = sphere_in_new_model(Frame::world(), 1);
    auto long_line = line_edge_in_new_model({0, 0, 0}, {1e6, 0, 0});
    auto short_line = line_edge_in_new_model({0, 0, 0}, {1e-3, 0, 0});
    ASSERT_TRUE(arc && circle && sphere && long_line && short_line);
    struct Case {
        const char* name;
        const Model& model;
        Rigid motion;
        std::optional<double> uncarried;  // the size named, when refused
    };
    const Rigid turn = Rigid::rotation_about(Axis{{0, 0, 0}, unit_vector({1, 1, 1})}, 2.0);
    const Case cases[] = {
        {"unit arc kept at 1e9", arc->model, Rigid::translation_by({1e9, 0, 0}), std::nullopt},
        {"unit arc lost at 1e300", arc->model, Rigid::translation_by({1e300, 0, 0}), 1.0},
        {"unit arc coarse at 1e11, by the spacing of its ends", arc->model, Rigid::translation_by({0, -1e11, 0}),
         2 * std::sin(2.0)},
        {"unit arc kept far along its normal", arc->model, Rigid::translation_by({0, 0, 1e300}), std::nullopt},
        {"unit arc turned about the origin", arc->model, turn, std::nullopt},
        {"unit arc turned, then lost at 1e300", arc->model, turn.compose(Rigid::translation_by({1e300, 0, 0})), 1.0},
        {"vertexless circle by its radius", circle->model, Rigid::translation_by({0, 1e300, 0}), 1.0},
        {"sphere by its radius", sphere->model, Rigid::translation_by({1e300, 0, 0}), 1.0},
        {"a line of 1e6 kept at 1e15", long_line->model, Rigid::translation_by({1e15, 0, 0}), std::nullopt},
        {"a line of 1e-3 coarse at 1e10", short_line->model, Rigid::translation_by({1e10, 0, 0}), 1e-3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = first_uncarried_size(c.model, c.motion);
        ASSERT_EQ(found.has_value(), c.uncarried.has_value());
        if (!found) continue;
        EXPECT_NEAR(found->size, *c.uncarried, 1e-12 * *c.uncarried);
        // The place named is a moved point of the entity.
        EXPECT_GE(Point{}.distance_to(found->place), c.motion.translation.length() * (1 - 1e-12));
    }
}

}  // namespace
}  // namespace tolm
