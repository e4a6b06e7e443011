// Whatever geometry a model holds, the blend's geometric stages end in a
// record of finite numbers or in a refusal, never in a broken invariant.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "builders/blend/blend_fixtures.h"
#include "tolm/base/fault.h"
#include "tolm/builders/blend/treatments.h"

namespace tolm {
namespace {

bool finite_point(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Samples the rails and the surface at the ends and middle of their 0 to 1 parameter ranges, so
// one section costs three points per rail and nine on the surface. The checks are EXPECT, so every
// bad sample is reported.
void expect_finite_section(const EdgeSection& s, const std::string& where) {
    for (const Curve& rail : s.rails) {
        for (const double t : {0.0, 0.5, 1.0}) EXPECT_TRUE(finite_point(rail.point_at(t))) << where;
    }
    for (const double u : {0.0, 0.5, 1.0}) {
        for (const double v : {0.0, 0.5, 1.0}) EXPECT_TRUE(finite_point(s.surface.point_at(u, v))) << where;
    }
}

void expect_finite_treatment(const VertexTreatment& t, const std::string& where) {
    for (const Point& p : t.points) EXPECT_TRUE(finite_point(p)) << where;
    // A joint's curve carries its own interval, so its ends are taken from there instead of from 0
    // and 1.
    for (const Joint& j : t.joints) {
        EXPECT_TRUE(finite_point(j.curve.curve.point_at(j.curve.interval.start))) << where;
        EXPECT_TRUE(finite_point(j.curve.curve.point_at(j.curve.interval.end))) << where;
    }
}

// Every edge alone, every pair of edges at a vertex, and every vertex as a
// corner cut, each as fillet and chamfer at three amounts.
void sweep_solid(const Model& model, const std::string& name) {
    std::vector<EdgeKey> edges;
    for (const auto& [key, record] : model.edges()) edges.push_back(key);
    // Sorting makes the order of the runs independent of how the model's map iterates.
    std::sort(edges.begin(), edges.end(), KeyOrder{});
    std::vector<std::vector<EdgeKey>> selections;
    for (const EdgeKey e : edges) selections.push_back({e});
    // Takes every pair i < j, also edges that share no vertex. Twelve edges give 12 single
    // selections and 66 pairs.
    for (std::size_t i = 0; i < edges.size(); ++i) {
        for (std::size_t j = i + 1; j < edges.size(); ++j) selections.push_back({edges[i], edges[j]});
    }
    std::vector<VertexKey> vertices;
    for (const auto& [key, record] : model.vertices()) vertices.push_back(key);
    std::sort(vertices.begin(), vertices.end(), KeyOrder{});
    // An empty selection stands for a corner cut, one for each vertex; single edges and pairs are
    // never empty.
    selections.insert(selections.end(), vertices.size(), std::vector<EdgeKey>{});
    std::size_t cut = 0;
    for (const auto& selection : selections) {
        std::vector<VertexKey> cuts;
        // Advances once per empty selection, outside the kind and amount loops, so all six runs
        // cut the same vertex and the index ends at vertices.size().
        if (selection.empty()) cuts.push_back(vertices[cut++]);
        for (const std::uint64_t kind : {kChamferKind, kFilletKind}) {
            for (const double amount : {1e-3, 0.3, 3.0}) {
                const std::string where = name + " kind " + std::to_string(kind) + " amount " + std::to_string(amount);
                try {
                    auto network = build_blend_network(model, selection, cuts);
                    // A refusal is an accepted outcome here and at the two later stages; only a
                    // non-finite value or a KernelFault fails the test.
                    if (!network) continue;
                    std::vector<EdgeSection> sections;
                    // The break below leaves only the edge loop. This flag then skips the vertex
                    // stage, which would otherwise receive fewer sections than the network has
                    // edges.
                    bool planned = true;
                    for (const NetworkEdge& edge : network->edges) {
                        auto section = plan_edge_sections(model, edge, kind, amount);
                        if (!section) {
                            planned = false;
                            break;
                        }
                        expect_finite_section(*section, where);
                        sections.push_back(std::move(*section));
                    }
                    if (!planned) continue;
                    for (std::size_t v = 0; v < network->vertices.size(); ++v) {
                        auto treatment = treat_blend_vertex(model, *network, v, sections, kind, amount);
                        if (treatment) expect_finite_treatment(*treatment, where);
                    }
                } catch (const KernelFault& f) {
                    // Caught inside the innermost loop, so one fault is recorded and the sweep
                    // goes on with the next amount.
                    ADD_FAILURE() << where << ": " << f.message();
                }
            }
        }
    }
}

TEST(BlendBadInput, NoSolidBreaksAnInvariant) {
    sweep_solid(testing::blend_block(1, 2, 3).model, "block");
    sweep_solid(testing::blend_cylinder().model, "cylinder");
    sweep_solid(testing::nurbs_extrusion().model, "nurbs_extrusion");
    sweep_solid(testing::split_front_block().model, "split_front_block");
    sweep_solid(testing::four_face_pyramid().model, "pyramid");
    Model model = testing::model_in_transaction();
    // A right triangle with legs 1 and 0.001: its short side equals the smallest amount and its
    // sharpest angle is about 0.001 radians.
    auto face = face_from_profile(model, add_polygon(model, std::vector<Point>{{0, 0, 0}, {1, 0, 0}, {0, 1e-3, 0}}));
    ASSERT_TRUE(face.has_value());
    sweep_solid(testing::extruded(std::move(model), *face, {0, 0, 1}).model, "thin_wedge");
}

}  // namespace
}  // namespace tolm
