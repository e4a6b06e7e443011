/*
 * Joins free edges into profiles and checks the result against a slow reference that does the same
 * work step by step. Segments become separate edges in a fresh model, the builder chains them by
 * coinciding end points, and the tests then look at the start dart, the merged vertices and the
 * recorded events. For the comparison two models are built from the same segments, so that their
 * keys and darts match, and their events are compared before the commit. The rest covers refusals,
 * which must leave the model unchanged, and points that are NaN.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "builders/fixtures.h"
#include "special_values.h"
#include "tolm/builders/profiles/operations.h"
#include "tolm/model/boundary.h"
#include "tolm/model/transaction.h"

namespace tolm {
namespace {

// The square of 1e-9, held against squared distances; ends exactly that far apart still join.
constexpr double kJoinDistanceSquared = 1e-18;

// profile_from_edges read literally: every pair of end points compared, the
// chain searched from the front each time, and each edge joined by the one-edge
// append, which walks the profile and looks its vertices up again.
ProfileBuildResult<ProfileKey> literal_profile_from_edges(Model& model, std::span<const EdgeKey> keys) {
    // The point s belongs to dart a and the point e to dart b. The later steps work on these
    // copies and do not look the vertices up again.
    struct Record {
        EdgeKey key;
        Dart a, b;
        Point s, e;
    };
    std::vector<Record> records;
    // Edges are read in the order given, so the first unreadable one decides the error: a missing
    // edge first, then its start vertex, then its end vertex.
    for (EdgeKey key : keys) {
        const EdgeAttr* edge = model.edges().get(key);
        if (edge == nullptr) return std::unexpected<ProfileBuildError>(ProfileBuildError::MissingEdge{key});
        const Dart a = edge->dart, b = model.topology().alpha(Dim::Zero, a);
        // The vertex is looked up through the representative of the dart's cell, since the dart at
        // hand need not be the one the vertex is stored under.
        const VertexAttr* at_a = model.vertex_attr_of_cell(model.topology().cell_representative(a, Dim::Zero));
        if (at_a == nullptr) return std::unexpected<ProfileBuildError>(ProfileBuildError::MissingVertexPoint{a});
        const VertexAttr* at_b = model.vertex_attr_of_cell(model.topology().cell_representative(b, Dim::Zero));
        if (at_b == nullptr) return std::unexpected<ProfileBuildError>(ProfileBuildError::MissingVertexPoint{b});
        records.push_back({key, a, b, at_a->point, at_b->point});
    }
    if (records.empty()) return std::unexpected<ProfileBuildError>(ProfileBuildError::EmptyPolyline{});
    // A single edge needs no partner, so it skips the counting and the profile starts at the
    // edge's own dart.
    if (records.size() == 1) return model.add_profile(records[0].a, Lineage::merged({EntityKey(records[0].key)}));
    // Ends are listed as start, end, start, end, in the order of the edges. That order decides
    // which point an error names and where an open chain starts.
    std::vector<Point> ends;
    for (const Record& r : records) {
        ends.push_back(r.s);
        ends.push_back(r.e);
    }
    std::vector<int> counts;
    for (const Point& p : ends) {
        auto near = [&](const Point& q) { return p.distance_squared_to(q) <= kJoinDistanceSquared; };
        // Each point counts itself: 1 is a free end, 2 a joint and 3 or more a branch. A NaN point
        // gets 0, since no comparison with it holds.
        counts.push_back(static_cast<int>(std::count_if(ends.begin(), ends.end(), near)));
    }
    // Branches are refused before anything else is judged, and the first listed end at one is the
    // point reported.
    for (std::size_t i = 0; i < ends.size(); ++i) {
        if (counts[i] > 2) {
            return std::unexpected<ProfileBuildError>(ProfileBuildError::NonManifoldEdgeConnection{ends[i]});
        }
    }
    // Kept when no end is free: a closed chain starts where the first listed edge starts.
    Point start = ends[0];
    const auto ones = std::count(counts.begin(), counts.end(), 1);
    if (ones != 0) {
        // One open chain has exactly two free ends. Two separate chains have four and stop here,
        // while a closed chain beside an open one also shows two and is caught only by the search
        // below.
        if (ones != 2) return std::unexpected<ProfileBuildError>(ProfileBuildError::DisconnectedEdges{});
        start = ends[static_cast<std::size_t>(std::find(counts.begin(), counts.end(), 1) - counts.begin())];
    } else if (std::count(counts.begin(), counts.end(), 2) != static_cast<std::ptrdiff_t>(counts.size())) {
        // Reached with no free end and no branch, so a count that is not 2 must be 0, which is a
        // NaN point.
        return std::unexpected<ProfileBuildError>(ProfileBuildError::DisconnectedEdges{});
    }
    std::vector<Record> unused = records, chain;
    Point current = start;
    while (!unused.empty()) {
        auto next = std::find_if(unused.begin(), unused.end(), [&](const Record& r) {
            return r.s.distance_squared_to(current) <= kJoinDistanceSquared ||
                   r.e.distance_squared_to(current) <= kJoinDistanceSquared;
        });
        // Edges are left but none touches the current point. This is how a second closed chain is
        // found: its counts are all 2, so the checks above let it through.
        if (next == unused.end()) return std::unexpected<ProfileBuildError>(ProfileBuildError::DisconnectedEdges{});
        // Copied before the last record is moved into its place. Filling the gap this way changes
        // the order of later searches, which can matter only where several unused edges touch the
        // point.
        const Record found = *next;
        *next = unused.back();
        unused.pop_back();
        chain.push_back(found);
        // Steps to the far end of the edge found, so an edge given backwards is walked from e to
        // s.
        current = found.s.distance_squared_to(current) <= kJoinDistanceSquared ? found.e : found.s;
    }
    // The sources follow the chain, not the order of the keys given, and the comparison of events
    // would show a difference.
    std::vector<EntityKey> sources;
    for (const Record& r : chain) sources.emplace_back(r.key);
    const Record& first = chain.front();
    // The profile must begin at the dart lying on the start point, which is b when the first edge
    // runs towards it.
    const Dart dart = first.s.distance_squared_to(start) <= kJoinDistanceSquared ? first.a : first.b;
    const ProfileKey profile = model.add_profile(dart, Lineage::merged(std::move(sources)));
    // Starts at 1 because the first edge is already in the profile. For a closed chain the last
    // append also makes the closing joint. An append that fails returns after the model has been
    // edited.
    for (std::size_t i = 1; i < chain.size(); ++i) {
        auto appended = append_edge_to_profile(model, profile, chain[i].key);
        if (!appended) return appended;
    }
    return profile;
}

struct Segment {
    Point from, to;
};

// The free edges of the segments in one model with its transaction open.
struct FreeEdges {
    Model model = testing::model_in_transaction();
    std::vector<EdgeKey> keys;

    // Each segment gets its own two vertices, even where ends coincide, and the keys keep the
    // order of the segments. Four sides of a square thus begin with eight vertices.
    explicit FreeEdges(std::span<const Segment> segments) {
        for (const Segment& s : segments) keys.push_back(testing::free_line(model, s.from, s.to));
    }
};

// Walked around the square, the second and third sides are given backwards, so the builder has to
// turn edges as well as order them.
const Segment kSquareSides[] = {
    {{0, 0, 0}, {1, 0, 0}}, {{1, 1, 0}, {1, 0, 0}}, {{0, 1, 0}, {1, 1, 0}}, {{0, 1, 0}, {0, 0, 0}}};

TEST(ProfileFromEdges, JoinsTheSidesOfASquareGivenInAnyOrderAndOrientation) {
    const int orders[][4] = {{0, 1, 2, 3}, {2, 0, 3, 1}, {3, 2, 1, 0}};
    for (const auto& order : orders) {
        std::vector<Segment> sides;
        for (int k : order) sides.push_back(kSquareSides[k]);
        FreeEdges f(sides);
        auto profile = profile_from_edges(f.model, f.keys);
        ASSERT_TRUE(profile.has_value()) << profile.error().diagnostic_text();
        const Dart dart = f.model.profiles().get(*profile)->dart;
        // A closed chain starts at the first edge's start.
        EXPECT_EQ(dart, f.model.edges().get(f.keys[0])->dart);
        // At every joint the later edge's vertex is merged into the profile's.
        std::vector<VertexKey> removed;
        for (const ModelEvent& event : f.model.transaction()->events()) {
            const auto* replaced = event.get_if<ModelEvent::Replaced>();
            // Dereferenced without a check: joining these edges merges vertices and nothing else,
            // so every removed key is a vertex key.
            if (replaced != nullptr) removed.push_back(*replaced->removed.get_if<VertexKey>());
        }
        // Three joints along the chain and one that closes it: eight vertices less four leaves the
        // four counted below.
        EXPECT_EQ(removed.size(), 4u);
        testing::commit_and_check(f.model, {4, 4, 1, 1});
        EXPECT_EQ(f.model.vertices().size(), 4u);
        for (VertexKey v : removed) EXPECT_FALSE(f.model.vertices().contains(v));
        EXPECT_TRUE(BoundaryWalk::is_closed(f.model, dart));
        // Two darts for each of the four sides.
        EXPECT_EQ(BoundaryWalk(f.model, dart).collect_darts().size(), 8u);
    }
}

TEST(ProfileFromEdges, AnOpenChainStartsAtItsFirstListedOpenEnd) {
    // The first listed end point with no partner is the first edge's end.
    const Segment segments[] = {{{2, 0, 0}, {3, 0, 0}}, {{1, 0, 0}, {2, 0, 0}}};
    FreeEdges f(segments);
    auto profile = profile_from_edges(f.model, f.keys);
    ASSERT_TRUE(profile.has_value());
    // The ends are listed as 2, 3, 1, 2 along x. The point at 2 has a partner, so the first free
    // end is 3, held by the second dart of the first edge.
    const Dart first_b = f.model.topology().alpha(Dim::Zero, f.model.edges().get(f.keys[0])->dart);
    EXPECT_EQ(f.model.profiles().get(*profile)->dart, first_b);
    testing::commit_and_check(f.model, {3, 2, 1, 1});
    EXPECT_FALSE(BoundaryWalk::is_closed(f.model, first_b));
}

TEST(ProfileFromEdges, RefusesWhatDoesNotChainIntoOneProfile) {
    struct Case {
        const char* name;
        std::vector<Segment> segments;
        const char* message;
    };
    const Case cases[] = {
        {"three edges at one point",
         {{{0, 0, 0}, {1, 0, 0}}, {{0, 0, 0}, {0, 1, 0}}, {{0, 0, 0}, {0, 0, 1}}},
         "more than two supplied edges meet at [0.0, 0.0, 0.0]"},
        {"two separate chains",
         {{{0, 0, 0}, {1, 0, 0}}, {{5, 0, 0}, {6, 0, 0}}},
         "the supplied edges do not form one connected profile"},
        {"a closed chain beside an open one",
         {{{0, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 0}}, {{5, 0, 0}, {6, 0, 0}}},
         "the supplied edges do not form one connected profile"},
        {"two closed chains",
         {{{0, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 0}},
          {{5, 0, 0}, {6, 0, 0}}, {{6, 0, 0}, {5, 1, 0}}, {{5, 1, 0}, {5, 0, 0}}},
         "the supplied edges do not form one connected profile"},
        {"no edges", {}, "polyline is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreeEdges f(c.segments);
        // Taken after the free edges are built, so that any dart the refused call adds would show.
        const std::size_t darts = f.model.topology().dart_count();
        EXPECT_EQ(profile_from_edges(f.model, f.keys).error().to_string(), c.message);
        EXPECT_EQ(f.model.topology().dart_count(), darts);
        EXPECT_TRUE(f.model.profiles().empty());
    }
}

TEST(ProfileFromEdges, OneEdgeAndTheEdgesItCannotRead) {
    Model model = testing::model_in_transaction();
    const EdgeKey line = testing::free_line(model, {0, 0, 0}, {1, 0, 0});
    // The circle is a closed edge without a vertex, so there is no point to chain it by.
    const EdgeKey circle = *circle_edge(model, Frame::world(), 1.0);
    const EdgeKey one[] = {line};
    auto profile = profile_from_edges(model, one);
    ASSERT_TRUE(profile.has_value());
    EXPECT_EQ(model.profiles().get(*profile)->dart, model.edges().get(line)->dart);
    // The profile's creation is the last event and names the edge it came from.
    EXPECT_EQ(model.transaction()->events().back(),
              ModelEvent(ModelEvent::Created{Lineage::merged({EntityKey(line)}), EntityKey(*profile)}));
    const EdgeKey with_circle[] = {line, circle};
    EXPECT_EQ(profile_from_edges(model, with_circle).error().to_string(),
              "missing vertex point for dart " + model.edges().get(circle)->dart.describe());
    // Both keys are unreadable, and the error names the one listed first.
    const EdgeKey with_dead[] = {EdgeKey(77, 1), circle};
    EXPECT_EQ(profile_from_edges(model, with_dead).error().to_string(), "edge EdgeKey(77v1) does not exist");
    // The refused calls left nothing behind. The line has two vertex cells and the circle one,
    // though no vertex is stored for it, which makes three.
    testing::commit_and_check(model, {3, 2, 2, 2});
}

// What the builder leaves in the model: the map, the stores' sizes and the
// events of the transaction, in order.
void expect_same_edit(const Model& fast, const Model& literal) {
    EXPECT_EQ(fast.topology().alphas(), literal.topology().alphas());
    EXPECT_EQ(fast.profiles().size(), literal.profiles().size());
    const auto a = fast.transaction()->events(), b = literal.transaction()->events();
    // Guards the indexing below. A fatal failure leaves only this helper; the calling test goes
    // on.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], b[i]) << i;
}

// Chains of segments along a staircase, shuffled and each flipped at random;
// closed ones come back to the first point. Points a little apart (below the
// join distance) join as well.
std::vector<Segment> shuffled_chain(std::size_t n, bool closed, unsigned seed, double shift = 0.0) {
    std::vector<Point> points;
    for (std::size_t k = 0; k < n; ++k) {
        // The first points are (0, 0, 0), (1, 0, 0.25), (1, 1, 0.5) and (2, 1, 0): a step along x,
        // then one along y, with z cycling through three heights.
        points.push_back({double(k / 2 + k % 2) + shift, double(k / 2) + shift, 0.25 * double(k % 3) + shift});
    }
    if (closed) {
        // The way back runs along x = -1, clear of the stairs, so it adds no branch.
        points.push_back({-1.0, double(n / 2), 0.0});
        points.push_back({-1.0, 0.0, 0.0});
    }
    std::mt19937 random(seed);
    std::vector<Segment> segments;
    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
        Point to = points[k + 1];
        // Moves the end by 0, 1e-10 or 2e-10, so joints rarely match exactly but stay well within
        // the join distance of 1e-9.
        to.x += 1e-10 * double(random() % 3);
        segments.push_back({points[k], to});
    }
    if (closed) segments.push_back({points.back(), points.front()});
    std::shuffle(segments.begin(), segments.end(), random);
    for (Segment& s : segments) {
        if (random() % 2 == 1) std::swap(s.from, s.to);
    }
    return segments;
}

TEST(ProfileFromEdges, ChainsLikeTheLiteralReadingOnShuffledChains) {
    // A few edges and a few hundred. Shifted to just short of half a
    // micrometre, the chain's corners sit a hair below a multiple of it and
    // the ends a little apart across it, where a search by small cubes
    // must look in the next one.
    constexpr double kNearWall = 0.5e-6 - 0.5e-10;
    struct Size {
        std::size_t edges;
        double shift;
    };
    // With the shift a corner sits at 4.9995e-7, and an end moved by 1e-10 at 5.0005e-7, on the
    // other side of 5e-7. They still have to join.
    for (const Size size : {Size{41, 0.0}, Size{300, 0.0}, Size{41, kNearWall}, Size{300, kNearWall}}) {
        for (bool closed : {false, true}) {
            for (unsigned seed = 1; seed <= 6; ++seed) {
                SCOPED_TRACE(::testing::Message() << "edges " << size.edges << " shift " << size.shift
                                                  << " closed " << closed << " seed " << seed);
                const std::vector<Segment> segments = shuffled_chain(size.edges, closed, seed, size.shift);
                FreeEdges fast(segments), literal(segments);
                auto a = profile_from_edges(fast.model, fast.keys);
                auto b = literal_profile_from_edges(literal.model, literal.keys);
                ASSERT_TRUE(a.has_value()) << a.error().diagnostic_text();
                ASSERT_EQ(a, b);
                // Compared before the commit below, while both transactions hold their events. The
                // literal model is never committed.
                expect_same_edit(fast.model, literal.model);
                testing::must_commit(fast.model);
                EXPECT_EQ(BoundaryWalk::is_closed(fast.model, fast.model.profiles().get(*a)->dart), closed);
                EXPECT_TRUE(fast.model.topology().validate().has_value());
            }
        }
    }
}

TEST(ProfileFromEdges, RefusesLikeTheLiteralReading) {
    std::vector<Segment> branching = shuffled_chain(12, false, 3);
    // The fourth staircase point is (2, 1, 0), where two segments already meet, so this one makes
    // a branch.
    branching.push_back({{2, 1, 0}, {2, 1, 7}});
    std::vector<Segment> broken = shuffled_chain(12, true, 4);
    // Removing one segment opens the closed chain and leaves two free ends; the lone segment added
    // far away brings them to four.
    broken.erase(broken.begin() + 5);
    broken.push_back({{50, 0, 0}, {51, 0, 0}});
    for (const auto& segments : {branching, broken}) {
        FreeEdges fast(segments), literal(segments);
        auto a = profile_from_edges(fast.model, fast.keys);
        auto b = literal_profile_from_edges(literal.model, literal.keys);
        ASSERT_FALSE(a.has_value());
        // Compares the errors themselves, so both readings must refuse for the same reason.
        EXPECT_EQ(a, b);
    }
}

// A model read from outside may hold vertex points the builders refuse; a NaN
// point meets no point, not even itself, and must not pass for a closed chain.
TEST(ProfileFromEdges, AVertexAtNaNMeetsNothing) {
    const Point corners[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    std::vector<FreeEdges> models;
    for (int m = 0; m < 2; ++m) {
        // The reference holds only until the next emplace_back, which may move the elements, so it
        // is taken anew in each round.
        FreeEdges& f = models.emplace_back(std::span<const Segment>());
        for (int k = 0; k < 3; ++k) {
            // The edges are put together by hand from linked darts, so that a vertex can be given
            // a NaN coordinate directly.
            const Dart a = f.model.add_dart(), b = f.model.add_dart();
            ASSERT_TRUE(f.model.link(Dim::Zero, a, b).has_value());
            // Both ends at the first corner are NaN: every other end is paired.
            const Point from = k == 0 ? Point{kNaN, 0, 0} : corners[k];
            // The first edge's start and the last edge's end are NaN and count 0, while the other
            // two corners count 2. No end counts 1, so a check for free ends alone would take this
            // for a closed chain.
            const Point to = k == 2 ? Point{kNaN, 0, 0} : corners[(k + 1) % 3];
            f.model.add_vertex({a, from, {}}, Lineage::fresh());
            f.model.add_vertex({b, to, {}}, Lineage::fresh());
            // Every line points along x whatever its ends are. The literal reading takes its
            // points from the vertices, so the curve plays no part in the chaining.
            f.keys.push_back(f.model.add_edge({a, Line{Axis{corners[k], {1, 0, 0}}, 1.0}, {}}, Lineage::fresh()));
        }
    }
    auto fast = profile_from_edges(models[0].model, models[0].keys);
    EXPECT_EQ(fast, literal_profile_from_edges(models[1].model, models[1].keys));
    EXPECT_EQ(fast.error().to_string(), "the supplied edges do not form one connected profile");
}

}  // namespace
}  // namespace tolm
