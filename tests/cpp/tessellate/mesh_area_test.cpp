// Curved faces whose meshes folded or turned: a band ruled over a closed
// NURBS circle, a sheet ruled over a helix, thin tori, a hemisphere closed
// at its pole. At every scale each
// mesh covers the face's exact area within what its own deviation from the
// surface allows, and no triangle faces against the face's normal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "builders/extrude/extrude_fixtures.h"
#include "tessellate/shapes.h"
#include "tolm/builders/faces/operations.h"
#include "tolm/builders/profiles/operations.h"
#include "tolm/modeling/closed_solids.h"
#include "tolm/modeling/edges.h"
#include "tolm/tessellate/shape.h"

namespace tolm {
namespace {

// The disc bounded by one closed NURBS circle of the radius, extruded by its
// radius: the band between the caps is ruled over the circle.
Model nurbs_cylinder(double radius) {
    Model model = testing::model_in_transaction();
    const Frame world = Frame::world();
    const Dart a = model.add_dart();
    const Dart b = model.add_dart();
    if (!model.link(Dim::Zero, a, b) || !model.link(Dim::One, a, b)) throw std::runtime_error("fresh darts link");
    auto circle = Circle{world, radius}.to_nurbs();
    if (!circle) throw std::runtime_error("a circle has a NURBS form");
    const EdgeKey edge = model.add_edge(EdgeAttr{a, Curve(*circle), std::nullopt}, Lineage::fresh());
    model.embedding_mut().insert(Dim::Zero, a, CellOwner(edge));
    model.add_profile(a, Lineage::fresh());
    auto pcurves = profile_pcurves_in_plane(model, a, world);
    if (!pcurves) throw std::runtime_error(pcurves.error().diagnostic_text());
    const FaceKey face = model.add_face(FaceAttr::new_(Plane{world}, a, {}, std::move(*pcurves)), Lineage::fresh());
    testing::must_commit(model);
    model.begin_transaction();
    auto extrusion = extrude_face_into_solid(model, face, Vector{0, 0, radius});
    if (!extrusion) throw std::runtime_error(extrusion.error().diagnostic_text());
    testing::must_commit(model);
    testing::check_shape(model);
    return model;
}

// Three turns of a helix of the radius and a pitch of the radius, swept up by
// half the radius.
Model helix_sheet(double radius) {
    auto helix = helix_edge_in_new_model(Axis{{0, 0, 0}, {0, 0, 1}}, radius, radius, 0.0, 6 * std::numbers::pi);
    if (!helix) throw std::runtime_error("the helix is built");
    Model& model = helix->model;
    model.begin_transaction();
    const EdgeKey edges[] = {helix->edge};
    auto profile = profile_from_edges(model, edges);
    if (!profile) throw std::runtime_error(profile.error().diagnostic_text());
    testing::must_commit(model);
    auto sheet = extrude_profile_into_sheet(model, *profile, Vector{0, 0, radius / 2});
    if (!sheet) throw std::runtime_error(sheet.error().diagnostic_text());
    testing::check_shape(sheet->model);
    return std::move(sheet->model);
}

// The northern half of a sphere of the radius, bounded by one loop round its
// equator that closes at the pole, with no seam.
Model hemisphere(double radius) {
    Model model = testing::model_in_transaction();
    const Dart a = model.add_dart();
    const Dart b = model.add_dart();
    if (!model.link(Dim::Zero, a, b) || !model.link(Dim::One, a, b)) throw std::runtime_error("fresh darts link");
    const EdgeKey edge = model.add_edge(EdgeAttr{a, Circle{Frame::world(), radius}, std::nullopt}, Lineage::fresh());
    model.embedding_mut().insert(Dim::Zero, a, CellOwner(edge));
    model.add_profile(a, Lineage::fresh());
    PcurveMap pcurves;
    pcurves.emplace(a, TrimmedCurve2{Line2{{0, 0}, {2 * std::numbers::pi, 0}, 1.0}, Interval{0.0, 1.0}});
    model.add_face(FaceAttr::from_loops(Sphere{Frame::world(), radius},
                                        {LoopDefinition::capping(a, ParameterAxis::U, ParameterSide::High)},
                                        std::move(pcurves)),
                   Lineage::fresh());
    testing::must_commit(model);
    testing::check_shape(model);
    return model;
}

enum class Meshed { Ruled, Torus, Sphere };

struct FoldCase {
    const char* name;
    std::function<Model(double)> build;  // at a scale
    Meshed face;                         // the kind of surface of the face under test
    double area;                         // at scale 1
    double local_size;                   // at scale 1: the smallest radius the face bends round
};

std::vector<FoldCase> fold_cases() {
    const double thin = std::ldexp(1.0, -24);
    auto torus = [](double major, double minor) {
        return [major, minor](double s) {
            auto built = torus_in_new_model(Frame::world(), major * s, minor * s);
            if (!built) throw std::runtime_error(built.error().to_string());
            testing::check_shape(built->model);
            return std::move(built->model);
        };
    };
    return {
        {"nurbs_band", nurbs_cylinder, Meshed::Ruled, 2 * std::numbers::pi, 1.0},
        {"helix_sheet", helix_sheet, Meshed::Ruled, 3 * 2 * std::numbers::pi * 0.5, 1.0},
        {"torus_1_to_1e-3", torus(1, 1e-3), Meshed::Torus, 4 * std::numbers::pi * std::numbers::pi * 1e-3, 1e-3},
        {"torus_1_to_2^-24", torus(1, thin), Meshed::Torus, 4 * std::numbers::pi * std::numbers::pi * thin, thin},
        {"torus_1e4_to_1e-3", torus(1e4, 1e-3), Meshed::Torus, 4 * std::numbers::pi * std::numbers::pi * 10.0, 1e-3},
        // An ordinary torus, whose grid the counts asked for already fit.
        {"torus_2_to_0.5", torus(2, 0.5), Meshed::Torus, 4 * std::numbers::pi * std::numbers::pi, 0.5},
        {"hemisphere", hemisphere, Meshed::Sphere, 2 * std::numbers::pi, 1.0},
    };
}

struct FoldScale {
    FoldCase shape;
    double scale;
};

void PrintTo(const FoldScale& c, std::ostream* os) { *os << c.shape.name << " at " << c.scale; }

std::vector<FoldScale> fold_scales() {
    std::vector<FoldScale> all;
    for (const FoldCase& c : fold_cases()) {
        for (double scale : {1e-3, 1.0, 1e4}) {
            // A tube of 6e-11 round a ring of 1e-3 is thinner than the 1e-9
            // the face mesher welds its points within.
            if (c.local_size * scale < 1e-9) continue;
            all.push_back({c, scale});
        }
    }
    return all;
}

class FoldedMeshes : public ::testing::TestWithParam<FoldScale> {};

TEST_P(FoldedMeshes, CoverTheAreaWithEveryTriangleFacingOut) {
    const FoldCase& c = GetParam().shape;
    const double s = GetParam().scale;
    const Model model = c.build(s);
    std::optional<FaceKey> key;
    for (const auto& [k, record] : model.faces()) {
        const bool picked = c.face == Meshed::Torus    ? record.surface.is<Torus>()
                            : c.face == Meshed::Sphere ? record.surface.is<Sphere>()
                                                       : record.surface.is<RuledSurface>();
        if (picked) key = k;
    }
    ASSERT_TRUE(key.has_value());
    const Face view = Face::from_key(model, *key);
    const Surface& surface = view.attr().surface;
    const auto mesh = tessellate_face(view, kDisplayTessellation);
    ASSERT_TRUE(mesh.has_value()) << diagnostic_text(mesh.error().error);
    ASSERT_LE(mesh->points.size(), kMaxFaceMeshPoints);

    const std::size_t triangles = mesh->indices.size() / 3;
    // Every triangle's area; a spread sample of them for the deviation and
    // the facing, which ask the surface for the nearest point.
    const std::size_t stride = std::max<std::size_t>(1, triangles / 8192);
    double area = 0.0, deviation = 0.0;
    std::size_t turned = 0, sampled = 0;
    for (std::size_t t = 0; t < triangles; ++t) {
        const Point& a = mesh->points[mesh->indices[3 * t]];
        const Point& b = mesh->points[mesh->indices[3 * t + 1]];
        const Point& p = mesh->points[mesh->indices[3 * t + 2]];
        const Vector cross = (b - a).cross(p - a);
        area += cross.length() / 2.0;
        if (t % stride != 0) continue;
        const Point centre = a + ((b - a) + (p - a)) * (1.0 / 3.0);
        const auto uv = surface.parameters_of(centre);
        ASSERT_TRUE(uv.has_value());
        deviation = std::max(deviation, surface.point_at(uv->x, uv->y).distance_to(centre));
        ++sampled;
        if (!(view.normal_at(uv->x, uv->y).dot(cross) > 0.0)) ++turned;
    }
    EXPECT_EQ(turned, 0u) << "of " << sampled << " sampled triangles";
    // Chords that stray by d from a surface bending round a radius ρ change
    // the area by about d / ρ of it; a fold adds far more.
    const double exact = c.area * s * s;
    const double local = c.local_size * s;
    EXPECT_LE(deviation, local / 4) << "the mesh strays past the face's own size";
    EXPECT_NEAR(area, exact, 2.0 * exact * deviation / local + 1e-9 * exact)
        << mesh->points.size() << " points, deviation " << deviation;
}

INSTANTIATE_TEST_SUITE_P(Faces, FoldedMeshes, ::testing::ValuesIn(fold_scales()), [](const auto& info) {
    std::string name = std::string(info.param.shape.name) + "_at_" +
                       (info.param.scale < 1 ? "1e_3" : info.param.scale > 1 ? "1e4" : "1");
    std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); },
                    '_');
    return name;
});

}  // namespace
}  // namespace tolm
