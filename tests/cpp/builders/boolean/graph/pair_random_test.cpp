// Random pairs of blocks, cylinders and spheres (fixed seed, bounded): every
// pair intersects or fails with a BooleanError, never with a fault, and a
// graph that comes back has its spans ending on their events, realized on
// both sides, with every span imprint's pieces covering [0, 1].
#include <gtest/gtest.h>

#include <random>

#include "builders/boolean/contact_fixtures.h"
#include "tolm/base/fault.h"
#include "tolm/builders/boolean/graph/pair_intersection.h"
#include "tolm/model/model.h"

namespace tolm {
namespace {
namespace pair_random_cases {

// Draws solids at random and runs each pair through the operand build and the pair intersection,
// checking the graph of those that succeed. Positions lie within one unit of the origin on each
// axis and sizes run from 0.4 to 2, halved for radii, so many pairs overlap. Both solids come from
// one generator, so a change to the draws shifts the later trials too.
BuiltSolid random_solid(std::mt19937& rng) {
    std::uniform_real_distribution<double> at(-1.0, 1.0), size(0.4, 2.0);
    std::uniform_int_distribution<int> kind(0, 2);
    const Point corner{at(rng), at(rng), at(rng)};
    switch (kind(rng)) {
        case 0: return testing::block(corner, size(rng), size(rng), size(rng));
        case 1: {
            const Vector axes[3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
            return testing::cylinder(corner, axes[std::uniform_int_distribution<int>(0, 2)(rng)], 0.5 * size(rng),
                                     size(rng));
        }
        default: return testing::sphere(corner, 0.5 * size(rng));
    }
}

TEST(PairRandomTest, PairsIntersectOrFailWithABooleanError) {
    std::mt19937 rng(37);
    int crossing = 0;
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE(trial);
        testing::OperandPair operands = testing::operand_pair(random_solid(rng), random_solid(rng));
        std::vector<SolidKey> solids;
        for (const auto& [k, _] : operands.model.solids()) solids.push_back(k);
        const Model& m = operands.model;
        auto a = build_boolean_operand(m, EntityKey(solids[0]));
        auto b = build_boolean_operand(m, EntityKey(solids[1]));
        ASSERT_TRUE(a && b);
        // The optional lets the result be assigned inside the try and read after it. A caught
        // fault skips to the next trial, so below this point it holds a value: *r is the expected
        // and **r the intersection.
        std::optional<std::expected<PairIntersection, BooleanError>> r;
        try {
            r = intersect_operand_pair(m, EntityKey(solids[0]), EntityKey(solids[1]), *a, *b, BooleanSettings{});
        } catch (const KernelFault& f) {
            ADD_FAILURE() << "fault: " << f.message();
            continue;
        }
        if (!*r) {
            EXPECT_FALSE(r->error().to_string().empty());
            continue;
        }
        const PairIntersection& p = **r;
        const double tol = p.report.tolerances.linear;
        if (!p.graph.spans.empty()) ++crossing;
        for (const IntersectionSpan& s : p.graph.spans) {
            // These assert rather than expect because both indices are used to read events just
            // below.
            ASSERT_LT(s.start, p.graph.events.size());
            ASSERT_LT(s.end, p.graph.events.size());
            EXPECT_LE(s.curve.curve.point_at(s.curve.interval.start).distance_to(p.graph.events[s.start].point), tol);
            EXPECT_LE(s.curve.curve.point_at(s.curve.interval.end).distance_to(p.graph.events[s.end].point), tol);
            EXPECT_FALSE(s.realizations.empty());
        }
        for (const auto& [face, list] : p.span_imprints)
            for (const SpanImprint& si : list) {
                // An imprint without pieces has no front or back to read, so it is passed over.
                if (si.pieces.empty()) continue;
                EXPECT_NEAR(si.pieces.front().start, 0.0, 1e-8);
                EXPECT_NEAR(si.pieces.back().end, 1.0, 1e-8);
                for (const SpanPiece& piece : si.pieces) EXPECT_LT(piece.span, p.graph.spans.size());
            }
    }
    // Trials that end in an error or without spans skip the span checks, so this keeps the test
    // from passing with hardly a graph examined: more than 20 of the 60 must have spans.
    EXPECT_GT(crossing, 20);
}

}  // namespace pair_random_cases
}  // namespace
}  // namespace tolm
