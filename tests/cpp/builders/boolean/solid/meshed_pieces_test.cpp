// Boolean results whose kept pieces once came out valid but could not be
// meshed: each result goes through the shape check, which meshes every face,
// at three scales.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <vector>

#include "builders/boolean/contact_fixtures.h"
#include "shape_check.h"
#include "tolm/builders/boolean/solid/driver.h"
#include "tolm/measure/mass.h"
#include "tolm/model/copy.h"
#include "tolm/model/model.h"
#include "tolm/model/views/solid.h"

namespace tolm {
namespace {

// A block (sizes along x, y, z), a cylinder (radius, height) or a sphere
// (radius) on its frame.
struct PiecePrimitive {
    enum class Kind { Block, Sphere, Cylinder } kind;
    Point origin;
    Vector x, y;
    std::array<double, 3> sizes;
};

BuiltSolid built_primitive(const PiecePrimitive& p, double k) {
    const Frame frame = Frame::new_(to_point(p.origin.to_vector() * k), p.x, p.y);
    const std::array<double, 3> s{p.sizes[0] * k, p.sizes[1] * k, p.sizes[2] * k};
    switch (p.kind) {
        case PiecePrimitive::Kind::Block: return testing::built(block_in_new_model(frame, s[0], s[1], s[2]));
        case PiecePrimitive::Kind::Sphere: return testing::built(sphere_in_new_model(frame, s[0]));
        case PiecePrimitive::Kind::Cylinder: break;
    }
    return testing::built(cylinder_in_new_model(frame, s[0], s[1]));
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

// Fuse, cut and intersect of the pair at 1e-3, 1 and 1e4: every result
// passes the shape check, which meshes each face, and the volumes meet the
// identities.
void expect_meshed_results(const char* name, const PiecePrimitive& a, const PiecePrimitive& b) {
    for (double k : {1e-3, 1.0, 1e4}) {
        SCOPED_TRACE(::testing::Message() << name << " at " << k);
        std::map<BooleanOp, double> volumes;
        double va = 0.0, vb = 0.0;
        for (BooleanOp op : {BooleanOp::Fuse, BooleanOp::Cut, BooleanOp::Intersect}) {
            PrimitivePair pair = primitive_pair(a, b, k);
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
          {0.5332259517045919, 1.7227084533313448}},
         {Kind::Sphere, {-0.12773787413410248, -0.5528215249490892, -0.5884379947139008}, {1, 0, 0}, {0, 1, 0},
          {1.172584013683027}}},
        {"sphere and upright cylinder",
         {Kind::Sphere,
          {-0.38271970136205413, -0.13091172265194767, -0.4236526478464213},
          {-0.0, 0.911589585977429, 0.41110147985321055},
          {0.8740852711903289, -0.19970180078658267, 0.4428251680412096},
          {1.4124411899098415}},
         {Kind::Cylinder, {0.1847654786431111, 0.4790546117203608, -1.5091503459004323}, {1, 0, 0}, {0, 1, 0},
          {0.8432845550759798, 2.9518228265919007}}},
    };
    for (const Case& c : cases) expect_meshed_results(c.name, c.a, c.b);
}

// A block through a sphere: the fused sphere's piece is the sphere less one
// long hole, a face of holes alone. Meshed as the sphere's grid less the
// triangles in the hole, its outline was jagged by up to a cell and its mesh
// missed its area by 0.109 of 15.8, beyond the 0.093 its deviation allows.
TEST(MeshedBooleanPieces, ASpherePieceWithOneHoleFollowsItsHole) {
    using Kind = PiecePrimitive::Kind;
    expect_meshed_results(
        "block through a sphere",
        {Kind::Block,
         {-1.0503822341138245, -1.0852103351583318, -0.9883390405720606},
         {1, 0, 0},
         {0, 1, 0},
         {2.110530113519281, 1.4655535077063389, 0.9544677788248357}},
        {Kind::Sphere, {0.45561044844241827, 0.5560493646493808, -0.1962484570517362}, {1, 0, 0}, {0, 1, 0},
         {1.2005763876443316}});
}

// Two spheres: the fused first sphere is a face of holes alone, meshed
// inside its whole rectangle, whose cuts into columns and rows leave a
// triangle 4e-6 by 2e-5 beside the hole. Its area, 3.8e-11, lay below the
// absolute 1e-9 the mesher took for an empty domain, and the sphere could not
// be meshed (EmptyDomain).
TEST(MeshedBooleanPieces, ASmallPieceBesideAHoleIsMeshed) {
    using Kind = PiecePrimitive::Kind;
    expect_meshed_results(
        "two spheres",
        {Kind::Sphere, {-0.5883605295110025, 0.019244122381540052, -0.4666403605171944}, {1, 0, 0}, {0, 1, 0},
         {1.1693714207199482}},
        {Kind::Sphere,
         {0.5366269959797064, 0.34527638080577283, -0.5200119383237144},
         {0.0, -0.9493287611707362, -0.3142847486182483},
         {0.8961530752355759, 0.1394623001959724, -0.4212599346838828},
         {1.28501349249129}});
}

}  // namespace
}  // namespace tolm

