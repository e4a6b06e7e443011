/*
 * Checks how `commit_assign_attribute_data` gives data to the entities of a live model from a list
 * of events, reading their sources in a snapshot. Each run starts from a fresh snapshot and live
 * pair, whose keys are then used to build the events. One test looks at the data left behind after
 * a good commit. The other runs a table of single events and compares the text of the fault each
 * one raises, or "no fault".
 */
#include <gtest/gtest.h>

#include <functional>

#include "model/fixtures.h"
#include "tolm/model/reconciliation.h"

namespace tolm {
namespace {

using namespace tolm::testing;
using Ev = ModelEvent;

// A snapshot holding a face with data (slot 1) and one without (slot 2), and a
// live model holding a fresh face and a fresh edge.
struct Models {
    Model snapshot;
    Model live;
    // `assigned` and `unassigned` are keys of the snapshot, `created` of the live model. Both
    // stores start empty, so `assigned` and `created` name the same slot in different models, and
    // which model a key is looked up in decides whether data is found.
    FaceKey assigned = FaceKey::null(), unassigned = FaceKey::null(), created = FaceKey::null();
    EdgeKey edge = EdgeKey::null();
};

Models models() {
    Models m{model_with_map(square_face().map), model_with_map(square_face().map)};
    FaceAttr with_data = FaceAttr::closed(Surface(), Dart(0), {});
    // Only the presence of data matters to these tests, so a default value will do.
    with_data.data.emplace();
    m.assigned = m.snapshot.faces_mut().insert(with_data);
    m.unassigned = m.snapshot.faces_mut().insert(FaceAttr::closed(Surface(), Dart(0), {}));
    m.created = m.live.faces_mut().insert(FaceAttr::closed(Surface(), Dart(0), {}));
    m.edge = m.live.edges_mut().insert({Dart(0), line_between({0, 0, 0}, {1, 0, 0}), {}});
    return m;
}

TEST(AttributeData, CreatedEntitiesGetTheirData) {
    Models m = models();
    // Builds the index so that the check below means something: it must be dropped by the call,
    // not merely never built.
    m.live.dart_index();
    commit_assign_attribute_data(m.live, m.snapshot,
                                 {Ev::Created{Lineage::fresh(), EntityKey(m.created)},
                                  Ev::Created{Lineage::from(EntityKey(m.created)), EntityKey(m.edge)}});
    EXPECT_TRUE(m.live.faces().get(m.created)->data);
    EXPECT_TRUE(m.live.edges().get(m.edge)->data);
    EXPECT_FALSE(m.live.dart_index_is_built());
    // The snapshot is only read, so its face without data must still have none.
    EXPECT_FALSE(m.snapshot.faces().get(m.unassigned)->data);
}

TEST(AttributeData, ReadEntitiesMustCarryTheirs) {
    struct Case {
        const char* name;
        // The event is made by a function because its keys exist only once the case's own models
        // have been built.
        std::function<ModelEvent(const Models&)> event;
        const char* fault;
    };
    const Case cases[] = {
        {"a source of the same kind",
         [](const Models& m) { return Ev::Created{Lineage::from(EntityKey(m.assigned)), EntityKey(m.created)}; },
         "no fault"},
        {"a source without data",
         [](const Models& m) { return Ev::Created{Lineage::from(EntityKey(m.unassigned)), EntityKey(m.created)}; },
         "face attribute data should be assigned by commit before being read"},
        {"a source the snapshot lacks",
         [](const Models& m) { return Ev::Created{Lineage::from(EntityKey(FaceKey(7, 1))), EntityKey(m.created)}; },
         "face key should be in map"},
        {"a source of another kind is not read",
         [](const Models& m) { return Ev::Created{Lineage::from(EntityKey(EdgeKey(7, 1))), EntityKey(m.created)}; },
         "no fault"},
        {"a created entity that is gone",
         [](const Models&) { return Ev::Created{Lineage::fresh(), EntityKey(SolidKey(1, 1))}; },
         "solid key should be in map"},
        {"a replacement across kinds",
         [](const Models& m) { return Ev::Replaced{EntityKey(m.created), EntityKey(m.edge)}; },
         "edit lineage always preserves the attribute type"},
        {"a replaced entity without data",
         [](const Models& m) { return Ev::Replaced{EntityKey(m.created), EntityKey(m.unassigned)}; },
         "face attribute data should be assigned by commit before being read"},
        {"a survivor without data",
         [](const Models& m) { return Ev::Replaced{EntityKey(m.created), EntityKey(m.assigned)}; },
         "face attribute data should be assigned by commit before being read"},
        {"a removal the snapshot lacks",
         [](const Models&) { return Ev::Removed{EntityKey(VertexKey(1, 1))}; }, "vertex key should be in map"},
        {"a copy without data",
         [](const Models& m) { return Ev::Copied{EntityKey(m.unassigned)}; },
         "face attribute data should be assigned by commit before being read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, since a call may write data into the live model, which would
        // change what the next case finds.
        Models m = models();
        EXPECT_EQ(fault_text([&] { commit_assign_attribute_data(m.live, m.snapshot, {c.event(m)}); }), c.fault);
    }
}

}  // namespace
}  // namespace tolm
