#include "tolm/modeling/transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tessellate/shapes.h"
#include "tolm/model/copy.h"
#include "tolm/model/json/model_json.h"
#include "tolm/model/isolation.h"
#include "tolm/model/views/solid.h"

namespace tolm {
namespace {

using testing::ShapeModel;

// The entries of a map as plain values, so that a comparison does not read
// the table the map may share.
std::vector<std::pair<Dart, TrimmedCurve2>> entries(const PcurveMap& map) {
    std::vector<std::pair<Dart, TrimmedCurve2>> out;
    for (const auto& [dart, pcurve] : map) out.emplace_back(dart, pcurve);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

using FacePcurves = std::vector<std::vector<std::pair<Dart, TrimmedCurve2>>>;

FacePcurves face_pcurves(const Model& model) {
    FacePcurves out;
    for (const auto& [key, face] : model.faces()) out.push_back(entries(face.pcurves));
    return out;
}

ShapeModel pentagonal_prism() {
    std::vector<Point2> polygon;
    for (int k = 0; k < 5; ++k) polygon.push_back({std::cos(1.25663706 * k), std::sin(1.25663706 * k)});
    return testing::planar_prism(polygon, 1.0);
}

IsolatedCopy moved_copy(const Model& source, SolidKey solid) {
    IsolatedCopy copy = isolate_solid(Solid{&source, solid}, source.solids().get(solid)->outer_shell);
    if (!move_isolated_model(copy.model, Rigid::translation_by(Vector{1, 2, 3}))) throw std::runtime_error("motion");
    return copy;
}

// A moved copy reads its faces' pcurves from its source's until written
// (copy.cpp): its pcurves are those of a copy made the full way, and a write
// through any of the model's paths, on either side, leaves the other side as
// it was.
TEST(MovedSolid, SharedPcurvesAreEachModelsOwnOnceWritten) {
    const ShapeModel prism = pentagonal_prism();
    {
        const IsolatedCopy copy = moved_copy(prism.model, prism.solid);
        ASSERT_TRUE(std::any_of(copy.model.faces().begin(), copy.model.faces().end(),
                                [](const auto& entry) { return entry.second.pcurves.is_renumbered(); }));
        Model full;
        full.begin_transaction();
        copy_solid_into(full, prism.solid_view(), prism.model.solids().get(prism.solid)->outer_shell);
        ASSERT_TRUE(full.commit().has_value());
        EXPECT_EQ(face_pcurves(copy.model), face_pcurves(full));
        for (const auto& [key, face] : full.faces()) EXPECT_EQ(copy.model.faces().get(key)->pcurves, face.pcurves);
    }
    const TrimmedCurve2 written{Line2{{7, 7}, {0, 1}, 1.0}, {0.0, 1.0}};
    struct Write {
        const char* name;
        std::function<void(Model&, FaceKey, Dart)> write;
    };
    const Write writes[] = {
        {"set_face_pcurve", [&](Model& m, FaceKey f, Dart d) { m.set_face_pcurve(f, d, written); }},
        {"erase_face_pcurve", [](Model& m, FaceKey f, Dart d) { m.erase_face_pcurve(f, d); }},
        {"replace_face_pcurves",
         [&](Model& m, FaceKey f, Dart d) { m.replace_face_pcurves(f, PcurveMap{{d, written}}); }},
        {"face_pcurves_mut", [&](Model& m, FaceKey f, Dart d) { m.face_pcurves_mut(f)->insert_or_assign(d, written); }},
        {"the record itself", [&](Model& m, FaceKey f, Dart d) { m.faces_mut().get(f)->pcurves.find(d)->second = written; }},
    };
    // The written side and the side that must stay: the source and its moved
    // copy (renumbered), and that copy and its own moved copy (same darts).
    enum class Side { Source, Copy, CopyOfCopy };
    const std::pair<Side, Side> pairs[] = {{Side::Copy, Side::Source},
                                           {Side::Source, Side::Copy},
                                           {Side::CopyOfCopy, Side::Copy},
                                           {Side::Copy, Side::CopyOfCopy}};
    for (const Write& w : writes) {
        for (const auto& [written_side, kept_side] : pairs) {
            SCOPED_TRACE(std::string(w.name) + " on side " + std::to_string(static_cast<int>(written_side)));
            ShapeModel source = pentagonal_prism();
            IsolatedCopy copy = moved_copy(source.model, source.solid);
            IsolatedCopy again = moved_copy(copy.model, SolidKey(1, 1));
            const auto model_of = [&](Side s) -> Model& {
                return s == Side::Source ? source.model : s == Side::Copy ? copy.model : again.model;
            };
            Model& target = model_of(written_side);
            const Model& kept = model_of(kept_side);
            const FacePcurves kept_before = face_pcurves(kept);
            // A lateral face (the third), at one of its pcurve darts.
            std::vector<FaceKey> faces;
            for (const auto& [key, record] : target.faces()) faces.push_back(key);
            const FaceKey face = faces.at(2);
            const PcurveMap& before = std::as_const(target).faces().get(face)->pcurves;
            ASSERT_FALSE(before.empty());
            const Dart dart = before.begin()->first;
            const std::size_t count = before.size();
            w.write(target, face, dart);
            const PcurveMap& after = target.faces().get(face)->pcurves;
            if (std::string(w.name) == "erase_face_pcurve") {
                EXPECT_EQ(after.size(), count - 1);
                EXPECT_FALSE(after.contains(dart));
            } else {
                ASSERT_TRUE(after.contains(dart));
                EXPECT_EQ(after.at(dart), written);
            }
            EXPECT_EQ(face_pcurves(kept), kept_before);
        }
    }
}

// A circle at the origin (an edge of two darts, no vertex) and a sphere far
// out along x (a closed face on the same dart), in one model: moved by 1e308
// along x, the circle's radius is no longer carried and the sphere's centre
// overflows. A point carried out of the finite numbers is reported before any
// size, whichever store holds it.
TEST(MotionRefusal, ANonFinitePointComesBeforeAnUncarriedSizeMetEarlier) {
    auto map = GMap::from_parts({std::vector<Dart>{Dart(1), Dart(0)}, std::vector<Dart>{Dart(0), Dart(1)},
                                 std::vector<Dart>{Dart(0), Dart(1)}, std::vector<Dart>{Dart(0), Dart(1)}},
                                {});
    ASSERT_TRUE(map.has_value());
    EdgeStore edges;
    edges.insert(EdgeAttr{Dart(0), Curve(Circle{Frame::world(), 1.0}), AttributeData{}});
    const auto with_sphere_at = [&](double x) {
        FaceStore faces;
        faces.insert(FaceAttr::closed(Surface(Sphere{Frame{Point{x, 0, 0}}, 1.0}), Dart(0), {}));
        return Model::from_parts(*map, {}, edges, {}, std::move(faces), {}, {}, {}, 0);
    };
    const Rigid far = Rigid::translation_by(Vector{1e308, 0, 0});
    struct Case {
        const char* name;
        double sphere_x;
        std::string expected;
    };
    const Case cases[] = {
        {"sphere overflows", 1.7e308, "point [inf, 0.0, 0.0] is not finite"},
        {"sphere stays finite", 0.0,
         "moved coordinates near [1e308, 0.0, 0.0] cannot carry a size of 1: its points would no longer be "
         "representable apart"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model model = with_sphere_at(c.sphere_x);
        const auto before = serialize_model(model);
        ASSERT_TRUE(before.has_value());
        const auto moved = move_isolated_model(model, far);
        ASSERT_FALSE(moved.has_value());
        EXPECT_EQ(moved.error().to_string(), c.expected);
        EXPECT_EQ(serialize_model(model), before);
    }
}

}  // namespace
}  // namespace tolm
