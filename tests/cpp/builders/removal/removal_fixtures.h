// Hand-built faces for the removal tests: maps made dart by dart and
// registered in one transaction, so that each fixture has exactly the loops
// and seams its case needs (a band with a seam, a cap closing at a pole, a
// slit that is a face's whole boundary, a plate with a hole and the disc that
// fills it) with its curves, surfaces and pcurves where they matter.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "model/fixtures.h"
#include "shape_check.h"
#include "tolm/builders/removal/removal.h"
#include "tolm/model/dart_index.h"
#include "tolm/model/model.h"
#include "tolm/model/record_holders.h"
#include "tolm/model/transaction.h"

namespace tolm::testing {

constexpr double kPi = std::numbers::pi;

inline void ok(EditResult<void> result) {
    if (!result) throw std::runtime_error(result.error().diagnostic_text());
}

// A dart index or record holders that a removal kept must be what a build of
// the model as it stands gives: a patch that missed a change shows here.
inline void expect_kept_caches_as_built(Model& model) {
    if (model.dart_index_is_built()) {
        // An index put back inside a transaction is marked as settled by it,
        // whatever ties a build meets, so that the commit drops it.
        DartIndex built = DartIndex::build(model);
        if (model.dart_index().settled_by_transaction()) built.mark_settled_by_transaction();
        EXPECT_TRUE(model.dart_index() == built) << "patched index differs from a build";
    }
    if (model.record_holders_are_built()) {
        std::unique_ptr<RecordHolders> kept = model.take_record_holders();
        EXPECT_TRUE(kept->same_as(RecordHolders::build(model))) << "patched record holders differ from a build";
        model.put_record_holders(std::move(kept));
    }
}

// remove_cell, then the check above.
inline RemovalResult<CellRemoval> checked_removal(Model& model, Dart dart, Dim dim) {
    auto removal = remove_cell(model, dart, dim);
    expect_kept_caches_as_built(model);
    return removal;
}

// A straight pcurve from a to b over [0, 1].
inline TrimmedCurve2 straight(Point2 a, Point2 b) { return {Line2{a, b - a, 1.0}, Interval{0.0, 1.0}}; }

// Builds a map in an open transaction on a fresh model.
struct HandBuilt {
    Model model;

    HandBuilt() { model.begin_transaction(); }

    Side side() {
        const Dart a = model.add_dart(), b = model.add_dart();
        ok(model.link(Dim::Zero, a, b));
        return {a, b};
    }
    // The end of one side meets the start of the next.
    void turn(Dart a, Dart b) { ok(model.link(Dim::One, a, b)); }
    // Two sides of one edge running opposite ways.
    void sew(Side x, Side y) {
        ok(model.link(Dim::Two, x.start, y.end));
        ok(model.link(Dim::Two, x.end, y.start));
    }
    VertexKey vertex(Dart d, Point p) { return model.add_vertex({d, p, {}}, Lineage::fresh()); }
    EdgeKey edge(Dart d, Curve c) { return model.add_edge({d, std::move(c), {}}, Lineage::fresh()); }
    ProfileKey profile(Dart d) { return model.add_profile(d, Lineage::fresh()); }
    FaceKey face(FaceAttr attr) { return model.add_face(std::move(attr), Lineage::fresh()); }
    Model done() {
        must_commit(model);
        return std::move(model);
    }
};

// A band of the cylinder of radius 1 about z from height 0 to 1, one loop:
// the bottom circle (u from 0 to 2π plus `advance_error`), the seam up at
// u = 2π, the top circle back, the seam down at u = 0.
struct SeamedBand {
    Model model;
    Side bottom, seam_up, top, seam_down;
    EdgeKey seam = EdgeKey::null();
    FaceKey face = FaceKey::null();
    ProfileKey profile = ProfileKey::null();
};

inline SeamedBand cylinder_band(double advance_error = 0.0) {
    HandBuilt b;
    SeamedBand r;
    r.bottom = b.side(), r.seam_up = b.side(), r.top = b.side(), r.seam_down = b.side();
    b.turn(r.bottom.end, r.seam_up.start);
    b.turn(r.seam_up.end, r.top.start);
    b.turn(r.top.end, r.seam_down.start);
    b.turn(r.seam_down.end, r.bottom.start);
    b.sew(r.seam_up, r.seam_down);
    const Point a{1, 0, 0}, t{1, 0, 1};
    b.vertex(r.bottom.start, a);
    b.vertex(r.top.start, t);
    b.edge(r.bottom.start, Circle{Frame::world(), 1.0});
    r.seam = b.edge(r.seam_up.start, line_between(a, t));
    b.edge(r.top.start, Circle{Frame::new_({0, 0, 1}, {1, 0, 0}, {0, -1, 0}), 1.0});
    r.profile = b.profile(r.bottom.start);
    PcurveMap pcurves;
    pcurves.emplace(r.bottom.start, straight({0, 0}, {2 * kPi + advance_error, 0}));
    pcurves.emplace(r.seam_up.start, straight({2 * kPi, 0}, {2 * kPi, 1}));
    pcurves.emplace(r.top.start, straight({2 * kPi, 1}, {0, 1}));
    pcurves.emplace(r.seam_down.start, straight({0, 1}, {0, 0}));
    r.face = b.face(FaceAttr::new_(Cylinder{Frame::world(), 1.0}, r.bottom.start, {}, std::move(pcurves)));
    r.model = b.done();
    return r;
}

// A face whose one loop runs round the circle at v = 0 (u from 0 to 2π plus
// `advance_error`, or back when `descending`), then up a seam at u = 2π to a
// vertex at v = 1 and down again at u = 0. On a sphere of radius 1 that vertex
// is the north pole (v = π/2); on the unit cylinder it is no pole.
struct SeamedCap {
    Model model;
    Side circle, up, down;
    EdgeKey seam = EdgeKey::null();
    FaceKey face = FaceKey::null();
    ProfileKey profile = ProfileKey::null();
};

inline SeamedCap cap_face(bool on_sphere, bool descending, double advance_error = 0.0) {
    HandBuilt b;
    SeamedCap r;
    r.circle = b.side(), r.up = b.side(), r.down = b.side();
    b.turn(r.circle.end, r.up.start);
    b.turn(r.up.end, r.down.start);
    b.turn(r.down.end, r.circle.start);
    b.sew(r.up, r.down);
    const double top_v = on_sphere ? kPi / 2 : 1.0;
    const Point e{1, 0, 0}, top = on_sphere ? Point{0, 0, 1} : Point{1, 0, 1};
    b.vertex(r.circle.start, e);
    b.vertex(r.up.end, top);
    const Frame turning = descending ? Frame::new_({0, 0, 0}, {1, 0, 0}, {0, -1, 0}) : Frame::world();
    b.edge(r.circle.start, Circle{turning, 1.0});
    const Curve seam = on_sphere ? Curve(Circle{Frame::new_({0, 0, 0}, {1, 0, 0}, {0, 0, 1}), 1.0}) : line_between(e, top);
    r.seam = b.edge(r.up.start, seam);
    r.profile = b.profile(r.circle.start);
    const double turn = 2 * kPi + advance_error;
    PcurveMap pcurves;
    pcurves.emplace(r.circle.start, descending ? straight({turn, 0}, {0, 0}) : straight({0, 0}, {turn, 0}));
    const double u_up = descending ? 0.0 : 2 * kPi, u_down = descending ? 2 * kPi : 0.0;
    pcurves.emplace(r.up.start, straight({u_up, 0}, {u_up, top_v}));
    pcurves.emplace(r.down.start, straight({u_down, top_v}, {u_down, 0}));
    const Surface surface = on_sphere ? Surface(Sphere{Frame::world(), 1.0}) : Surface(Cylinder{Frame::world(), 1.0});
    r.face = b.face(FaceAttr::new_(surface, r.circle.start, {}, std::move(pcurves)));
    r.model = b.done();
    return r;
}

// One edge from p to q whose two sides are the whole boundary of a face on
// the surface: a meridian from pole to pole on a sphere, an arc of a torus's
// tube, a segment on a plane. Darts 0 to 3 as in the sphere scaffold.
struct Slit {
    Model model;
    EdgeKey edge = EdgeKey::null();
    FaceKey face = FaceKey::null();
    ProfileKey profile = ProfileKey::null();
    VertexKey p = VertexKey::null(), q = VertexKey::null();
};

inline Slit slit_face(Surface surface, Point p, Point q, Curve curve) {
    HandBuilt b;
    const Side there = b.side(), back = b.side();
    b.turn(there.end, back.start);
    b.turn(back.end, there.start);
    b.sew(there, back);
    Slit r;
    r.p = b.vertex(there.start, p);
    r.q = b.vertex(there.end, q);
    r.edge = b.edge(there.start, std::move(curve));
    r.profile = b.profile(there.start);
    r.face = b.face(FaceAttr::new_(std::move(surface), there.start, {}, {}));
    r.model = b.done();
    return r;
}

inline Slit sphere_meridian() {
    return slit_face(Sphere{Frame::world(), 1.0}, {0, 0, -1}, {0, 0, 1},
                     Circle{Frame::new_({0, 0, 0}, {0, 0, -1}, {1, 0, 0}), 1.0});
}

// A square plate of side 4 about the origin in z = 0 with a round hole of
// radius 1 cut into `arcs` (1 or 2) edges, and the disc that fills it, sewn
// along the hole; the disc is registered first when `disc_first`. The plate's
// outer sides carry straight pcurves; a cut joins the hole to the outer loop.
struct PlateAndDisc {
    Model model;
    std::vector<Side> outer, hole, disc;  // hole[k] and the disc side sewn to it
    std::vector<EdgeKey> hole_edges;
    std::vector<VertexKey> hole_vertices;
    Dart cut;
    FaceKey plate = FaceKey::null(), disc_face = FaceKey::null();
    ProfileKey plate_outer = ProfileKey::null(), plate_hole = ProfileKey::null(), disc_loop = ProfileKey::null();
};

inline PlateAndDisc plate_and_disc(int arcs, bool disc_first) {
    HandBuilt b;
    PlateAndDisc r;
    const std::vector<Point> corners{{-2, -2, 0}, {2, -2, 0}, {2, 2, 0}, {-2, 2, 0}};
    for (int k = 0; k < 4; ++k) r.outer.push_back(b.side());
    for (int k = 0; k < 4; ++k) b.turn(r.outer[k].end, r.outer[(k + 1) % 4].start);
    // The hole runs clockwise from (1, 0) through (0, -1); each disc side runs
    // its hole side's arc the other way.
    for (int k = 0; k < arcs; ++k) r.hole.push_back(b.side());
    for (int k = 0; k < arcs; ++k) b.turn(r.hole[k].end, r.hole[(k + 1) % arcs].start);
    for (int k = 0; k < arcs; ++k) r.disc.push_back(b.side());
    // Disc side k is sewn to hole side k; the disc walks them in reverse.
    for (int k = 0; k < arcs; ++k) b.turn(r.disc[(k + 1) % arcs].end, r.disc[k].start);
    for (int k = 0; k < arcs; ++k) b.sew(r.hole[k], r.disc[k]);

    const auto register_disc = [&] {
        r.disc_loop = b.profile(r.disc[0].start);
        r.disc_face = b.face(FaceAttr::new_(Surface(), r.disc[0].start, {}, {}));
    };
    if (disc_first) register_disc();
    for (int k = 0; k < 4; ++k) b.vertex(r.outer[k].start, corners[k]);
    for (int k = 0; k < 4; ++k) b.edge(r.outer[k].start, line_between(corners[k], corners[(k + 1) % 4]));
    const Circle clockwise{Frame::new_({0, 0, 0}, {1, 0, 0}, {0, -1, 0}), 1.0};
    r.hole_vertices.push_back(b.vertex(r.hole[0].start, {1, 0, 0}));
    if (arcs == 2) r.hole_vertices.push_back(b.vertex(r.hole[1].start, {-1, 0, 0}));
    for (int k = 0; k < arcs; ++k) r.hole_edges.push_back(b.edge(r.hole[k].start, clockwise));
    r.plate_outer = b.profile(r.outer[0].start);
    r.plate_hole = b.profile(r.hole[0].start);
    PcurveMap pcurves;
    for (int k = 0; k < 4; ++k) {
        const Point& p = corners[k];
        const Point& q = corners[(k + 1) % 4];
        pcurves.emplace(r.outer[k].start, straight({p.x, p.y}, {q.x, q.y}));
    }
    r.plate = b.face(FaceAttr::new_(Surface(), r.outer[0].start, {r.hole[0].start}, std::move(pcurves)));
    // The hole is one cell with the plate through a cut from corner 1 to the
    // far end of the first hole side.
    auto cut = b.model.insert_cut(r.plate, r.outer[0].start, r.hole[0].start);
    if (!cut) throw std::runtime_error(cut.error().diagnostic_text());
    r.cut = *cut;
    if (!disc_first) register_disc();
    r.model = b.done();
    return r;
}

// The events of the open transaction.
inline std::vector<ModelEvent> events_of(const Model& model) {
    const auto events = model.transaction()->events();
    return {events.begin(), events.end()};
}

inline ModelEvent replaced(EntityKey survivor, EntityKey removed) { return ModelEvent::Replaced{survivor, removed}; }
inline ModelEvent removed_event(EntityKey key) { return ModelEvent::Removed{key}; }

}  // namespace tolm::testing
