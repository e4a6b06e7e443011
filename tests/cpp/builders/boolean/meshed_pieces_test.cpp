// Boolean results whose kept pieces once came out valid but could not be
// meshed: each result goes through the shape check, which meshes every face,
// at three scales.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "builders/boolean/contact_fixtures.h"
#include "shape_check.h"
#include "tolm/builders/boolean/driver.h"
#include "tolm/measure/mass.h"
#include "tolm/model/copy.h"
#include "tolm/model/model.h"
#include "tolm/model/views/solid.h"

namespace tolm {
namespace {

struct PiecePrimitive {
    enum class Kind { Sphere, Cylinder } kind;
    Point origin;
    Vector x, y;
    double radius, height;
};

BuiltSolid built_primitive(const PiecePrimitive& p, double k) {
    const Frame frame = Frame::new_(to_point(p.origin.to_vector() * k), p.x, p.y);
    if (p.kind == PiecePrimitive::Kind::Sphere) return testing::built(sphere_in_new_model(frame, p.radius * k));
    return testing::built(cylinder_in_new_model(frame, p.radius * k, p.height * k));
}

// The target and tool in one model, with their keys.
struct PrimitivePair {
    Model model;
    SolidKey target = SolidKey::null(), tool = SolidKey::null();
};

PrimitivePair primitive_pair(const PiecePrimitive& a, const PiecePrimitive& b, double k) {
    BuiltSolid first = built_primitive(a, k), second = built_primitive(b, k);
    PrimitivePair pair{std::move(first.model), first.solid, SolidKey::null()};
    pair.model.begin_transaction();
    const Dart dart = copy_solid_into(pair.model, Solid{&second.model, second.solid},
                                      second.model.solids().get(second.solid)->outer_shell);
    pair.tool = *pair.model.solid_key_at_dart(dart);
    testing::commit_or_throw(pair.model);
    return pair;
}

double piece_volume(const Model& model, SolidKey key) {
    auto props = solid_mass_properties(Solid{&model, key});
    if (!props) throw std::runtime_error("volume not measurable");
    return props->amount;
}

// A sphere over the rim of a cylinder: the section curve leaves the rim's
// vertex back over it and bends past it again before it ends, so no line
// along the cylinder's axis through a vertex of the wall's lower loop runs
// clear to its upper circle. The wall's domain joins its two loops at such a
// line anyway and crosses itself, and the fuse could not be meshed
// (NotTriangulable). The first pair's wall spans one turn; the second's is
// laid out wider than a turn and meshed folded.
TEST(MeshedBooleanPieces, AWallWhoseSectionBendsBackOverItsSeamIsMeshed) {
    using Kind = PiecePrimitive::Kind;
    struct Case {
        const char* name;
        PiecePrimitive a, b;
    };
    const Case cases[] = {
        {"tilted cylinder and sphere",
         {Kind::Cylinder,
          {0.2870983296833698, 0.01971664670759421, 0.01585284098339243},
          {-0.27893095999299045, 0.0, 0.9603111576761924},
          {0.30647758629436034, 0.947706219892197, 0.08901915455016048},
          0.5332259517045919,
          1.7227084533313448},
         {Kind::Sphere, {-0.12773787413410248, -0.5528215249490892, -0.5884379947139008}, {1, 0, 0}, {0, 1, 0},
          1.172584013683027, 0.0}},
        {"sphere and upright cylinder",
         {Kind::Sphere,
          {-0.38271970136205413, -0.13091172265194767, -0.4236526478464213},
          {-0.0, 0.911589585977429, 0.41110147985321055},
          {0.8740852711903289, -0.19970180078658267, 0.4428251680412096},
          1.4124411899098415,
          0.0},
         {Kind::Cylinder, {0.1847654786431111, 0.4790546117203608, -1.5091503459004323}, {1, 0, 0}, {0, 1, 0},
          0.8432845550759798, 2.9518228265919007}},
    };
    for (const Case& c : cases) {
        for (double k : {1e-3, 1.0, 1e4}) {
            SCOPED_TRACE(::testing::Message() << c.name << " at " << k);
            std::map<BooleanOp, double> volumes;
            double va = 0.0, vb = 0.0;
            for (BooleanOp op : {BooleanOp::Fuse, BooleanOp::Cut, BooleanOp::Intersect}) {
                PrimitivePair pair = primitive_pair(c.a, c.b, k);
                va = piece_volume(pair.model, pair.target);
                vb = piece_volume(pair.model, pair.tool);
                auto result = boolean_solids(pair.model, pair.target, {&pair.tool, 1}, op, BooleanSettings{});
                ASSERT_TRUE(result.has_value()) << result.error().diagnostic_text();
                volumes[op] = piece_volume(pair.model, result->solid);
                EXPECT_TRUE(testing::check_shape(pair.model));
            }
            const double scale = va + vb;
            EXPECT_NEAR(volumes[BooleanOp::Fuse] + volumes[BooleanOp::Intersect], va + vb, 1e-9 * scale);
            EXPECT_NEAR(volumes[BooleanOp::Cut] + volumes[BooleanOp::Intersect], va, 1e-9 * scale);
        }
    }
}

}  // namespace
}  // namespace tolm
