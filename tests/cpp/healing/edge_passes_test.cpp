// The seam and redundant-edge passes: the classifier's answers (candidates
// and refusals), faces joined on planes and on one cylinder with their
// pcurves rebuilt or carried over, seams removed, filled holes, and the bands
// of a fully revolved rectangle, which no join takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "healing/healing_fixtures.h"
#include "tolm/healing/passes.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/loop.h"

namespace tolm::testing {
namespace {

bool lists(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The edge of the solid between two faces on planes whose normals agree.
EdgeKey coplanar_edge(const Model& model) {
    for (const auto& [key, edge] : model.edges()) {
        const std::vector<FaceKey> faces = model.faces_around_edge(edge.dart);
        if (faces.size() != 2) continue;
        const auto& s1 = model.faces().get(faces[0])->surface;
        const auto& s2 = model.faces().get(faces[1])->surface;
        if (surfaces_coincide(s1, s2, 1e-9, 1e-9) != SurfaceCoincidence::Different) return key;
    }
    throw std::runtime_error("no edge between coplanar faces");
}

// Every dart of every loop of the face has a pcurve on it.
void expect_pcurve_on_every_loop_dart(const Model& model, FaceKey key) {
    const Face face{&model, key, false};
    for (const BoundaryCycle& cycle : face.loops()) {
        for (Dart d : cycle.darts) EXPECT_TRUE(face.pcurve_at(d).has_value()) << d.describe();
    }
}

TEST(EdgeClassifier, CandidatesAndRefusals) {
    BuiltSolid prism = collinear_prism();
    const Model& model = prism.model;
    const EdgeKey between_walls = coplanar_edge(model);
    const auto candidate = classify_removal_candidate(model, between_walls, HealingOptions{});
    ASSERT_TRUE(std::holds_alternative<RemovalCandidate>(candidate));
    const auto& c = std::get<RemovalCandidate>(candidate);
    EXPECT_TRUE(c.planar && c.plane.has_value());
    EXPECT_TRUE(c.second_face.has_value());
    EXPECT_NE(c.coincidence, SurfaceCoincidence::Different);
    EXPECT_EQ(c.merge_kind, 1u);  // JoinFaces
    EXPECT_FALSE(is_seam_merge(c.merge_kind));
    EXPECT_TRUE(KeyOrder{}(c.first_face, *c.second_face));

    // Any other edge of the prism lies between two planes that meet at an angle.
    for (const auto& [key, edge] : model.edges()) {
        if (key == between_walls) continue;
        const auto refused = classify_removal_candidate(model, key, HealingOptions{});
        ASSERT_TRUE(std::holds_alternative<RemovalRefusal>(refused));
        EXPECT_EQ(std::get<RemovalRefusal>(refused), RemovalRefusal::SurfacesNotJoinable);
    }
    // A key that is not live.
    const EdgeKey stale(between_walls.index(), between_walls.version() + 2);
    EXPECT_EQ(std::get<RemovalRefusal>(classify_removal_candidate(model, stale, HealingOptions{})),
              RemovalRefusal::Unregistered);
}

TEST(RedundantEdgePass, CoplanarWallsJoinWithTheirPcurvesRebuilt) {
    for (double k : {1e-3, 1.0, 1e4}) {
        SCOPED_TRACE(k);
        BuiltSolid prism = collinear_prism(k);
        const EdgeKey between_walls = coplanar_edge(prism.model);
        const double before = volume_of(prism.model, prism.solid);
        HealingOptions options = solid_scope(prism.solid);
        options.linear_tolerance = 1e-9 * k;
        const auto report = heal_and_commit(prism.model, options);
        ASSERT_TRUE(report) << report.error().to_string();
        EXPECT_EQ(report->removed_edges, std::vector<EdgeKey>{between_walls});
        EXPECT_TRUE(report->removed_seams.empty());
        ASSERT_EQ(report->joined_faces.size(), 1u);
        const auto [survivor, removed] = report->joined_faces[0];
        EXPECT_TRUE(KeyOrder{}(survivor, removed));
        EXPECT_FALSE(prism.model.faces().contains(removed));
        expect_pcurve_on_every_loop_dart(prism.model, survivor);
        EXPECT_EQ(prism.model.faces().size(), 6u);
        EXPECT_EQ(prism.model.edges().size(), 12u);
        EXPECT_EQ(prism.model.vertices().size(), 8u);
        EXPECT_NEAR(volume_of(prism.model, prism.solid), before, 1e-9 * before);
    }
}

// The pcurves a run keeps by edge are those the model gives, however often
// asked, and are made anew once the edge's curve, its vertices' points or
// the frame change; analytic edges and NURBS ones alike.
TEST(PlanePcurves, GiveTheModelsPcurveAndFollowChangedEdges) {
    BuiltSolid prism = collinear_prism(2.0);
    Model& model = prism.model;
    model.begin_transaction();
    std::vector<EdgeKey> edges;
    for (const auto& [key, edge] : model.edges()) edges.push_back(key);
    // Every other edge as the NURBS form of its line.
    for (std::size_t k = 0; k < edges.size(); k += 2) {
        const EdgeAttr* edge = model.edges().get(edges[k]);
        auto nurbs = edge->curve.to_nurbs();
        ASSERT_TRUE(nurbs.has_value());
        ASSERT_TRUE(model.set_edge_geometry(edges[k], edge->dart, Curve(std::move(*nurbs))));
    }
    PlanePcurves planes;
    const auto expect_fresh = [&](const Frame& frame) {
        std::size_t asked = 0;
        for (const auto& [key, face] : model.faces()) {
            const Plane* plane = face.surface.get_if<Plane>();
            if (plane == nullptr) continue;
            for (const BoundaryCycle& cycle : Face{&model, key, false}.loops())
                for (Dart d : cycle.darts) {
                    const GMap& map = model.topology();
                    const EdgeKey edge = *model.edge_key_of_cell(map.cell_representative(d, Dim::One));
                    const auto fresh = model.edge_trimmed_curve(edge, d).to_plane_curve(frame);
                    ASSERT_TRUE(fresh.has_value());
                    for (int twice = 0; twice < 2; ++twice) {
                        const auto kept = planes.of(model, edge, d, frame);
                        ASSERT_TRUE(kept.has_value());
                        EXPECT_EQ(*kept, *fresh) << edge.describe();
                    }
                    ++asked;
                }
        }
        EXPECT_EQ(asked, 30u);
    };
    expect_fresh(Frame::world());
    const Frame turned = Frame::new_({0, 0, 0}, {0, 1, 0}, {-1, 0, 0});
    expect_fresh(turned);

    // Every edge run the other way, then every vertex moved: the same keys,
    // other intervals and pcurves.
    for (EdgeKey key : edges) {
        const EdgeAttr* edge = model.edges().get(key);
        ASSERT_TRUE(model.set_edge_geometry(key, edge->dart, edge->curve.reversed()));
    }
    expect_fresh(turned);
    for (auto [key, vertex] : model.vertices_mut()) vertex.point = vertex.point + Vector{0.5, 0, 0};
    expect_fresh(turned);
    model.rollback();
}

TEST(SeamPass, ACylinderBandLosesItsSeam) {
    SeamedBand band = cylinder_band();
    const auto report = heal_and_commit(band.model, HealingOptions{});
    ASSERT_TRUE(report) << report.error().to_string();
    EXPECT_EQ(report->removed_seams, std::vector<EdgeKey>{band.seam});
    EXPECT_EQ(report->reshaped_faces, std::vector<FaceKey>{band.face});
    EXPECT_TRUE(report->removed_edges.empty() && report->joined_faces.empty());
    EXPECT_FALSE(band.model.edges().contains(band.seam));

    // Without the seam pass the redundant-edge pass leaves the seam alone and
    // says nothing of it; the circles bound an open sheet.
    SeamedBand kept = cylinder_band();
    HealingOptions no_seams;
    no_seams.remove_seams = false;
    const auto left = heal_and_commit(kept.model, no_seams);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->changes(), 0u);
    const std::vector<std::string> lines = left->skipped_lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.find(kept.seam.describe()) != std::string::npos; }),
              0);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.ends_with("): NotBetweenTwoCells"); }),
              2);
}

TEST(RedundantEdgePass, AFilledHole) {
    for (bool fill : {true, false}) {
        SCOPED_TRACE(fill);
        PlateAndDisc plate = plate_and_disc(1, false);
        HealingOptions options;
        options.remove_filled_inner_loops = fill;
        options.remove_redundant_vertices = false;
        const EdgeKey hole = plate.hole_edges[0];
        const auto report = heal_and_commit(plate.model, options);
        ASSERT_TRUE(report) << report.error().to_string();
        if (fill) {
            EXPECT_EQ(report->removed_edges, std::vector<EdgeKey>{hole});
            ASSERT_EQ(report->joined_faces.size(), 1u);
            EXPECT_EQ(report->joined_faces[0], std::make_pair(plate.plate, plate.disc_face));
            expect_pcurve_on_every_loop_dart(plate.model, plate.plate);
        } else {
            EXPECT_EQ(report->changes(), 0u);
            EXPECT_TRUE(lists(report->skipped_lines(), "Edge(" + hole.describe() + "): NotOuterLoop"));
        }
    }
}

// The plate [-2, 2]² with the hole [-1, 1]², whose left side is cut in three
// at y = ±0.5, and the square [-1, 0] × [-0.5, 0.5] in the hole sewn to the
// middle of that side: the square's outer loop runs along the plate's hole.
struct PlateAndInlay {
    Model model;
    FaceKey plate = FaceKey::null(), inlay = FaceKey::null();
    EdgeKey shared = EdgeKey::null();
};

PlateAndInlay plate_and_inlay() {
    HandBuilt b;
    PlateAndInlay r;
    const std::vector<Point> outer{{-2, -2, 0}, {2, -2, 0}, {2, 2, 0}, {-2, 2, 0}};
    // Clockwise, up the left side first.
    const std::vector<Point> hole{{-1, -1, 0}, {-1, -0.5, 0}, {-1, 0.5, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}};
    const std::vector<Point> inlay{{-1, -0.5, 0}, {0, -0.5, 0}, {0, 0.5, 0}, {-1, 0.5, 0}};
    const auto ring = [&](std::size_t n) {
        std::vector<Side> sides;
        for (std::size_t k = 0; k < n; ++k) sides.push_back(b.side());
        for (std::size_t k = 0; k < n; ++k) b.turn(sides[k].end, sides[(k + 1) % n].start);
        return sides;
    };
    const std::vector<Side> o = ring(4), h = ring(6), i = ring(4);
    b.sew(h[1], i[3]);
    PcurveMap plate_pcurves, inlay_pcurves;
    const auto sides = [&](const std::vector<Side>& loop, const std::vector<Point>& corners, PcurveMap& pcurves,
                           std::size_t skip_vertices, std::size_t shared) {
        for (std::size_t k = 0; k < loop.size(); ++k) {
            const Point& p = corners[k];
            const Point& q = corners[(k + 1) % corners.size()];
            if (k >= skip_vertices) b.vertex(loop[k].start, p);
            if (k != shared) {
                const EdgeKey e = b.edge(loop[k].start, line_between(p, q));
                if (&loop == &h && k == 1) r.shared = e;
            }
            pcurves.emplace(loop[k].start, straight({p.x, p.y}, {q.x, q.y}));
        }
    };
    sides(o, outer, plate_pcurves, 0, 4);
    sides(h, hole, plate_pcurves, 0, 6);
    // The inlay's corners on the hole's side are the hole's, and its side
    // there is the hole's edge.
    b.vertex(i[1].start, inlay[1]);
    b.vertex(i[2].start, inlay[2]);
    for (std::size_t k = 0; k < 3; ++k)
        b.edge(i[k].start, line_between(inlay[k], inlay[k + 1]));
    for (std::size_t k = 0; k < 4; ++k)
        inlay_pcurves.emplace(i[k].start, straight({inlay[k].x, inlay[k].y}, {inlay[(k + 1) % 4].x, inlay[(k + 1) % 4].y}));
    b.profile(o[0].start);
    b.profile(h[0].start);
    b.profile(i[0].start);
    r.plate = b.face(FaceAttr::new_(Surface(), o[0].start, {h[0].start}, std::move(plate_pcurves)));
    if (auto cut = b.model.insert_cut(r.plate, o[0].start, h[0].start); !cut)
        throw std::runtime_error(cut.error().diagnostic_text());
    r.inlay = b.face(FaceAttr::new_(Surface(), i[0].start, {}, std::move(inlay_pcurves)));
    r.model = b.done();
    return r;
}

// Healing refuses the edge: it lies on the plate's hole. Asked to join
// across inner loops (as the planar fuse asks for its pieces), it joins the
// inlay into the plate, whose hole takes the inlay's three other sides.
TEST(RedundantEdgePass, AFaceAlongAHoleJoinsOnlyWhenAskedTo) {
    for (bool across : {false, true}) {
        SCOPED_TRACE(across);
        PlateAndInlay fixture = plate_and_inlay();
        HealingOptions options;
        options.remove_redundant_vertices = false;
        options.join_across_inner_loops = across;
        const auto report = heal_and_commit(fixture.model, options);
        ASSERT_TRUE(report) << report.error().to_string();
        if (!across) {
            EXPECT_EQ(report->changes(), 0u);
            EXPECT_TRUE(lists(report->skipped_lines(), "Edge(" + fixture.shared.describe() + "): NotOuterLoop"));
            continue;
        }
        EXPECT_EQ(report->removed_edges, std::vector<EdgeKey>{fixture.shared});
        ASSERT_EQ(report->joined_faces.size(), 1u);
        EXPECT_EQ(report->joined_faces[0], std::make_pair(fixture.plate, fixture.inlay));
        ASSERT_EQ(fixture.model.faces().size(), 1u);
        const Face plate{&fixture.model, fixture.plate, false};
        const std::vector<BoundaryCycle> loops = plate.loops();
        ASSERT_EQ(loops.size(), 2u);
        EXPECT_EQ(loops[0].darts.size(), 4u);
        EXPECT_EQ(loops[1].darts.size(), 8u);
        expect_pcurve_on_every_loop_dart(fixture.model, fixture.plate);
        const auto measured = face_properties(fixture.model, fixture.plate);
        ASSERT_TRUE(measured.has_value());
        EXPECT_NEAR(measured->amount, 16 - 4 + 1, 1e-12);
        EXPECT_TRUE(check_shape(fixture.model));
    }
}

// Two quarters of the unit cylinder about z, u in [0, π/2] and [π/2, π], v in
// [0, 1], sewn along the line at u = π/2; the second face is registered from
// its other side when `turned`, its pcurves then keyed on that side.
struct CylinderPair {
    Model model;
    FaceKey first = FaceKey::null(), second = FaceKey::null();
    EdgeKey shared = EdgeKey::null();
};

CylinderPair cylinder_pair(bool turned) {
    HandBuilt b;
    CylinderPair r;
    const double q = kPi / 2;
    const auto at = [](double u, double v) { return Point{std::cos(u), std::sin(u), v}; };
    const Frame bottom = Frame::world(), top = Frame::new_({0, 0, 1}, {1, 0, 0}, {0, 1, 0});
    // Face sides in loop order: along the bottom, up, back along the top, down.
    Side f1[4], f2[4];
    for (auto& s : f1) s = b.side();
    for (auto& s : f2) s = b.side();
    for (int k = 0; k < 4; ++k) {
        b.turn(f1[k].end, f1[(k + 1) % 4].start);
        b.turn(f2[k].end, f2[(k + 1) % 4].start);
    }
    b.sew(f1[1], f2[3]);
    b.vertex(f1[0].start, at(0, 0));
    b.vertex(f1[1].start, at(q, 0));
    b.vertex(f1[2].start, at(q, 1));
    b.vertex(f1[3].start, at(0, 1));
    b.vertex(f2[1].start, at(2 * q, 0));
    b.vertex(f2[2].start, at(2 * q, 1));
    b.edge(f1[0].start, Circle{bottom, 1.0});
    r.shared = b.edge(f1[1].start, line_between(at(q, 0), at(q, 1)));
    b.edge(f1[2].end, Circle{top, 1.0});
    b.edge(f1[3].end, line_between(at(0, 0), at(0, 1)));
    b.edge(f2[0].start, Circle{bottom, 1.0});
    b.edge(f2[1].start, line_between(at(2 * q, 0), at(2 * q, 1)));
    b.edge(f2[2].end, Circle{top, 1.0});
    const auto loop_pcurves = [&](Side* sides, double u0, bool other_side) {
        const Point2 corners[4] = {{u0, 0}, {u0 + q, 0}, {u0 + q, 1}, {u0, 1}};
        PcurveMap map;
        for (int k = 0; k < 4; ++k) {
            const Point2 p = corners[k], n = corners[(k + 1) % 4];
            if (other_side) {
                map.emplace(sides[k].end, straight(n, p));
            } else {
                map.emplace(sides[k].start, straight(p, n));
            }
        }
        return map;
    };
    b.profile(f1[0].start);
    b.profile(f2[0].start);
    const Surface cylinder = Cylinder{Frame::world(), 1.0};
    r.first = b.face(FaceAttr::new_(cylinder, f1[0].start, {}, loop_pcurves(f1, 0, false)));
    r.second = b.face(FaceAttr::new_(cylinder, turned ? f2[0].end : f2[0].start, {}, loop_pcurves(f2, q, turned)));
    r.model = b.done();
    return r;
}

TEST(RedundantEdgePass, FacesOnOneCylinderJoinWithTheirPcurvesCarriedOver) {
    for (bool turned : {false, true}) {
        SCOPED_TRACE(turned);
        CylinderPair pair = cylinder_pair(turned);
        {
            // The removal sees the second face's loops run against the first's
            // exactly when it was registered from its other side.
            Model trial = pair.model.snapshot();
            trial.begin_transaction();
            const auto removal = remove_cell(trial, trial.edges().get(pair.shared)->dart, Dim::One);
            ASSERT_TRUE(removal);
            const auto* joined = removal->outcome.get_if<RemovalOutcome::FacesJoined>();
            ASSERT_NE(joined, nullptr);
            EXPECT_EQ(joined->flipped, turned);
        }
        HealingOptions options;
        options.remove_redundant_vertices = false;
        const auto report = heal_and_commit(pair.model, options);
        ASSERT_TRUE(report) << report.error().to_string();
        EXPECT_EQ(report->removed_edges, std::vector<EdgeKey>{pair.shared});
        ASSERT_EQ(report->joined_faces.size(), 1u);
        EXPECT_EQ(report->joined_faces[0], std::make_pair(pair.first, pair.second));
        // Six sides remain, each with its pcurve in the survivor.
        const FaceAttr* face = pair.model.faces().get(pair.first);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->pcurves.size(), 6u);
        expect_pcurve_on_every_loop_dart(pair.model, pair.first);
    }
}

TEST(EdgeClassifier, SurfacesThatAreNotOne) {
    const struct {
        const char* name;
        Surface second;
    } cases[] = {
        {"a cylinder with its frame moved along the axis",
         Cylinder{Frame::new_({0, 0, 0.5}, {1, 0, 0}, {0, 1, 0}), 1.0}},
        {"a cylinder turned about its axis", Cylinder{Frame::new_({0, 0, 0}, {0, 1, 0}, {-1, 0, 0}), 1.0}},
        {"a torus (both faces on it)", Torus{Frame::world(), 3.0, 1.0}},
    };
    for (const auto& c : cases) {
        CylinderPair pair = cylinder_pair(false);
        pair.model.begin_transaction();
        *pair.model.face_surface_mut(pair.second) = c.second;
        if (c.second.is<Torus>()) *pair.model.face_surface_mut(pair.first) = c.second;
        const auto refused = classify_removal_candidate(pair.model, pair.shared, HealingOptions{});
        ASSERT_TRUE(std::holds_alternative<RemovalRefusal>(refused)) << c.name;
        EXPECT_EQ(std::get<RemovalRefusal>(refused), RemovalRefusal::SurfacesNotJoinable) << c.name;
        pair.model.rollback();
    }
}

// The rectangle's cut side turns into two bands of one cylinder. A quarter
// turn makes them faces with outer loops, joined; a full turn makes them
// faces bounded by two wrapping loops each, which the join cannot take (the
// planner would find no outer loop to keep).
TEST(RedundantEdgePass, BandsOfARevolvedRectangle) {
    for (double k : {1e-3, 1.0, 1e4}) {
        SCOPED_TRACE(k);
        HealingOptions options;
        options.linear_tolerance = 1e-9 * k;
        BuiltSolid quarter = revolved_cut_rectangle(kPi / 2, k);
        const double before = volume_of(quarter.model, quarter.solid);
        const auto joined = heal_and_commit(quarter.model, solid_scope(quarter.solid, options));
        ASSERT_TRUE(joined) << joined.error().to_string();
        EXPECT_EQ(joined->changes(), 3u);
        EXPECT_EQ(joined->removed_edges.size(), 1u);
        EXPECT_EQ(joined->iterations, 2u);
        EXPECT_EQ(quarter.model.faces().size(), 6u);
        EXPECT_NEAR(volume_of(quarter.model, quarter.solid), before, 1e-9 * before);

        BuiltSolid full = revolved_cut_rectangle(2 * kPi, k);
        const auto kept = heal_and_commit(full.model, solid_scope(full.solid, options));
        ASSERT_TRUE(kept) << kept.error().to_string();
        EXPECT_EQ(kept->changes(), 0u);
        EXPECT_EQ(kept->iterations, 1u);
        const auto lines = kept->skipped_lines();
        // The band edge and the two inner circles (on inner loops of the caps).
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.ends_with("): NotOuterLoop"); }),
                  3);
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.ends_with("): SurfacesNotJoinable"); }),
                  2);
    }
}

}  // namespace
}  // namespace tolm::testing
