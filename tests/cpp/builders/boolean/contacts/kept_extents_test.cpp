// The face and edge boxes a driver keeps from one pair to the next: what an
// edit drops from them, and pairs run in turn on a plate with overlapping
// pins, each imprinted before the next, giving with the kept boxes exactly
// what they give without.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <vector>

#include "builders/boolean/contact_fixtures.h"
#include "shape_check.h"
#include "tolm/builders/boolean/contacts/caches.h"
#include "tolm/builders/boolean/contacts/kept_extents.h"
#include "tolm/builders/boolean/contacts/line_spans.h"
#include "tolm/builders/boolean/faces_around_cells.h"
#include "tolm/builders/boolean/solid/arrangement.h"
#include "tolm/builders/boolean/solid/imprint_intersection.h"
#include "tolm/builders/faces/boundary_split.h"
#include "tolm/model/copy.h"
#include "tolm/model/model.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/solid.h"

namespace tolm {
namespace {

// A polygon made from kept parts is the fresh one, field by field.
void expect_same_polygon(const DomainPolygon& fresh, const DomainPolygon& kept) {
    EXPECT_EQ(fresh.domain, kept.domain);
    EXPECT_EQ(fresh.polylines, kept.polylines);
    EXPECT_EQ(fresh.surface_box, kept.surface_box);
    EXPECT_EQ(fresh.tolerance, kept.tolerance);
    EXPECT_EQ(fresh.requested_tolerance, kept.requested_tolerance);
    EXPECT_EQ(fresh.loop_boxes, kept.loop_boxes);
    EXPECT_EQ(fresh.loop_bounds, kept.loop_bounds);
}

// Every face and edge of the model with a dummy extent.
KeptExtents everything_kept(const Model& model) {
    KeptExtents kept;
    const PointExtent dummy{{0, 0, 0}, {1, 1, 1}};
    for (const auto& [f, _] : model.faces()) kept.faces.emplace(f, dummy);
    for (const auto& [e, _] : model.edges()) kept.edges.emplace(e, dummy);
    return kept;
}

TEST(KeptExtents, AnEdgeSplitDropsTheEdgeAndItsFacesOnly) {
    BuiltSolid b = testing::block({0, 0, 0}, 2, 1, 1);
    Model& model = b.model;
    model.begin_transaction();
    KeptExtents kept = everything_kept(model);
    kept.forget_changes(model);
    EXPECT_EQ(kept.faces.size(), 6u) << "an edit that recorded nothing drops nothing";
    EXPECT_EQ(kept.edges.size(), 12u);

    const EdgeKey split = (*model.edges().begin()).first;
    std::vector<FaceKey> around;
    for (const Face& f : Edge::faces(model, model.edges().get(split)->dart)) around.push_back(f.key);
    ASSERT_EQ(around.size(), 2u);
    ASSERT_TRUE(split_face_boundary_edge(model, around[0], split, 0.5).has_value());
    kept.forget_changes(model);
    EXPECT_FALSE(kept.edges.contains(split));
    EXPECT_EQ(kept.edges.size(), 11u);
    for (FaceKey f : around) EXPECT_FALSE(kept.faces.contains(f));
    EXPECT_EQ(kept.faces.size(), 4u);

    // The events already read are not read again.
    kept.edges.emplace(split, std::nullopt);
    kept.forget_changes(model);
    EXPECT_TRUE(kept.edges.contains(split));

    // Another transaction, or none, may have changed anything.
    testing::commit_or_throw(model);
    kept.forget_changes(model);
    EXPECT_TRUE(kept.faces.empty());
    EXPECT_TRUE(kept.edges.empty());
    kept = everything_kept(model);
    kept.events_seen = 5;
    model.begin_transaction();
    kept.forget_changes(model);
    EXPECT_TRUE(kept.faces.empty() && kept.edges.empty());
    EXPECT_EQ(kept.events_seen, 0u);
}

// A face operand's keys after an edge of its face was split: walked again,
// not taken from before the split.
TEST(KeptExtents, AFaceOperandListsTheEdgesOfASplitAsAFreshWalkDoes) {
    BuiltSolid b = testing::block({0, 0, 0}, 2, 1, 1);
    Model& model = b.model;
    model.begin_transaction();
    const FaceKey face = (*model.faces().begin()).first;
    const EntityKey entity(face);
    const SplitPlan plan = build_split_plan(*build_boolean_operand(model, entity), {}, {});
    KeptExtents kept;
    kept.forget_changes(model);
    const auto before = current_operand(model, entity, plan, &kept);
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(*before, *current_operand(model, entity, plan));
    EXPECT_EQ(kept.face_operands.size(), 1u);

    ASSERT_TRUE(split_face_boundary_edge(model, face, before->edges.front(), 0.5).has_value());
    kept.forget_changes(model);
    const auto after = current_operand(model, entity, plan, &kept);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->edges.size(), before->edges.size() + 1);
    EXPECT_EQ(*after, *current_operand(model, entity, plan));
}

// A plate and pins copied into its model, the pins in a row across the
// plate's interior, or on its front side, where each pin splits the edges
// the one before it split.
struct PinnedPlate {
    Model model;
    SolidKey plate = SolidKey::null();
    std::vector<SolidKey> pins;
};

PinnedPlate pinned_plate(double s, int pins, double y) {
    const double step = 1.0;
    BuiltSolid plate = testing::block({0, 0, 0}, s * (pins * step + 1), s, 0.5 * s);
    PinnedPlate out{std::move(plate.model), plate.solid, {}};
    out.model.begin_transaction();
    for (int k = 0; k < pins; ++k) {
        BuiltSolid pin = testing::cylinder({s * (0.5 + k * step), y * s, -0.5 * s}, {0, 0, 1}, 0.3 * s, 1.5 * s);
        copy_solid_into(out.model, Solid{&pin.model, pin.solid}, pin.model.solids().get(pin.solid)->outer_shell);
    }
    testing::commit_or_throw(out.model);
    for (const auto& [key, _] : out.model.solids())
        if (key != out.plate) out.pins.push_back(key);
    return out;
}

// Imprints the pin on the plate, as a pair of a Boolean does.
void imprint_pin(Model& model, EntityKey plate, EntityKey pin) {
    auto pair = intersect_operand_pair(model, plate, pin, *build_boolean_operand(model, plate),
                                       *build_boolean_operand(model, pin), BooleanSettings{});
    ASSERT_TRUE(pair.has_value()) << pair.error().diagnostic_text();
    ASSERT_TRUE(imprint_intersection(model, std::move(*pair)).has_value());
}

// Reads each face of the plate before each pin's imprint and once after the
// last, `kept` forgetting what each imprint changed, as a driver's pairs do;
// a fatal failure in a face's reading ends the rounds.
template <class PerFace>
void for_each_round(PinnedPlate& scene, KeptExtents& kept, PerFace per_face) {
    Model& model = scene.model;
    const EntityKey plate(scene.plate);
    for (std::size_t round = 0; round <= scene.pins.size(); ++round) {
        kept.forget_changes(model);
        const BooleanOperand walked = *build_boolean_operand(model, plate);
        for (FaceKey f : walked.faces) {
            SCOPED_TRACE(f.describe());
            per_face(f);
            if (::testing::Test::HasFatalFailure()) return;
        }
        if (round == scene.pins.size()) break;
        ASSERT_NO_FATAL_FAILURE(imprint_pin(model, plate, EntityKey(scene.pins[round])));
    }
}

// Points the cache at the earlier polygons and dart changes `kept` holds, as
// a driver's pair does.
void reuse_earlier_polygons(PairPolygonCache& cache, KeptExtents& kept) {
    cache.earlier = &kept.polygons;
    cache.changes = &kept.darts;
    cache.earlier_rounds = &kept.polygon_rounds;
    cache.earlier_rects = &kept.polygon_rects;
    cache.earlier_pieces = &kept.polygon_pieces;
}

void expect_same_pair(const PairIntersection& fresh, const PairIntersection& kept) {
    EXPECT_EQ(fresh.graph.events, kept.graph.events);
    EXPECT_EQ(fresh.graph.spans, kept.graph.spans);
    EXPECT_EQ(fresh.graph.regions, kept.graph.regions);
    EXPECT_EQ(fresh.report, kept.report);
    EXPECT_EQ(fresh.first_entities, kept.first_entities);
    ASSERT_EQ(fresh.span_imprints.size(), kept.span_imprints.size());
    for (const auto& [face, list] : fresh.span_imprints) {
        ASSERT_TRUE(kept.span_imprints.contains(face));
        const auto& other = kept.span_imprints.at(face);
        ASSERT_EQ(list.size(), other.size());
        for (std::size_t k = 0; k < list.size(); ++k) {
            EXPECT_EQ(list[k].span, other[k].span);
            EXPECT_EQ(list[k].pieces, other[k].pieces);
            EXPECT_EQ(list[k].imprint.pcurve, other[k].imprint.pcurve);
        }
    }
}

// The plate against each pin in turn, as the arrangement meets them: the
// pair with the boxes kept from the pairs before, and without, after every
// earlier pin has been imprinted. A box kept too large shows in the counts
// of pairs tested, one too small in the contacts.
TEST(KeptExtents, PairsOnAChangingPlateMatchThoseWithoutKeptBoxes) {
    for (double s : {1.0, 1e-3, 1e4}) {
        for (double y : {0.5, 0.0}) {
            SCOPED_TRACE(::testing::Message() << "scale " << s << ", pins at y " << y);
            PinnedPlate scene = pinned_plate(s, 4, y);
            Model& model = scene.model;
            model.begin_transaction();
            KeptExtents kept, kept_lists;
            const EntityKey plate(scene.plate);
            for (SolidKey pin : scene.pins) {
                const BooleanOperand a = *build_boolean_operand(model, plate);
                const BooleanOperand b = *build_boolean_operand(model, EntityKey(pin));
                auto without = intersect_operand_pair(model, plate, EntityKey(pin), a, b, BooleanSettings{});
                auto with = intersect_operand_pair(model, plate, EntityKey(pin), a, b, BooleanSettings{}, nullptr, &kept);
                ASSERT_TRUE(without.has_value()) << without.error().diagnostic_text();
                ASSERT_TRUE(with.has_value()) << with.error().diagnostic_text();
                expect_same_pair(*without, *with);
                EXPECT_FALSE(kept.faces.empty());
                // The plate listed from kept face lists, the loops its walk read
                // handed to the pair: the same lists, loops and pair.
                kept_lists.forget_changes(model);
                FaceLoops walked;
                const BooleanOperand listed = *build_boolean_operand(model, plate, &kept_lists.solid_faces, &walked);
                EXPECT_EQ(listed, a);
                EXPECT_FALSE(walked.empty()) << "every pin changes faces of the plate";
                for (const auto& [f, loops] : walked) {
                    const std::vector<BoundaryCycle> fresh = Face{&model, f, false}.loops();
                    ASSERT_EQ(loops.size(), fresh.size()) << f.describe();
                    for (std::size_t k = 0; k < loops.size(); ++k) EXPECT_EQ(loops[k].darts, fresh[k].darts);
                }
                auto handed = intersect_operand_pair(model, plate, EntityKey(pin), listed, b, BooleanSettings{},
                                                     nullptr, &kept_lists, &walked);
                ASSERT_TRUE(handed.has_value()) << handed.error().diagnostic_text();
                expect_same_pair(*without, *handed);
                EXPECT_TRUE(walked.empty());
                auto imprinted = imprint_intersection(model, std::move(*without));
                ASSERT_TRUE(imprinted.has_value()) << imprinted.error().diagnostic_text();
            }
            testing::commit_or_throw(model);
            EXPECT_TRUE(testing::check_shape(model));
        }
    }
}

// Pairs of one driver under tolerances that change from pair to pair (a
// coarse one, then the default): boxes kept padded for one tolerance are not
// used for another, which shows in the counts of pairs tested.
TEST(KeptExtents, PairsUnderChangingTolerancesMatchThoseWithoutKeptBoxes) {
    for (double s : {1.0, 1e-3, 1e4}) {
        SCOPED_TRACE(::testing::Message() << "scale " << s);
        PinnedPlate scene = pinned_plate(s, 4, 0.5);
        Model& model = scene.model;
        model.begin_transaction();
        KeptExtents kept;
        const EntityKey plate(scene.plate);
        for (std::size_t k = 0; k < scene.pins.size(); ++k) {
            BooleanSettings settings;
            if (k % 2 == 0) settings.tolerance_policy.value = TolerancePolicy::Relative{0.05};
            const EntityKey pin(scene.pins[k]);
            const BooleanOperand a = *build_boolean_operand(model, plate);
            const BooleanOperand b = *build_boolean_operand(model, pin);
            auto without = intersect_operand_pair(model, plate, pin, a, b, settings);
            auto with = intersect_operand_pair(model, plate, pin, a, b, settings, nullptr, &kept);
            ASSERT_TRUE(without.has_value()) << without.error().diagnostic_text();
            ASSERT_TRUE(with.has_value()) << with.error().diagnostic_text();
            expect_same_pair(*without, *with);
        }
    }
}

// A driver's kept box lists met by an operand whose lists changed between
// pairs: entries removed, out of step or starting elsewhere. Each entry takes
// the box of its own entity, never that of a neighbour in the kept list,
// which shows in the counts of pairs tested and in the contacts.
TEST(KeptExtents, PairsOverEditedListsMatchThoseWithoutKeptBoxes) {
    PinnedPlate scene = pinned_plate(1.0, 3, 0.5);
    Model& model = scene.model;
    model.begin_transaction();
    const EntityKey plate(scene.plate), pin(scene.pins[1]);
    const BooleanOperand a = *build_boolean_operand(model, plate);
    const BooleanOperand b = *build_boolean_operand(model, pin);
    const auto every_third_gone = [](auto list) {
        decltype(list) out;
        for (std::size_t k = 0; k < list.size(); ++k)
            if (k % 3 != 1) out.push_back(list[k]);
        return out;
    };
    const auto reversed = [](auto list) {
        std::reverse(list.begin(), list.end());
        return list;
    };
    const auto middle_run_gone = [](auto list) {
        const std::size_t from = list.size() / 3, to = std::min(list.size(), from + 3);
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(from), list.begin() + static_cast<std::ptrdiff_t>(to));
        return list;
    };
    const auto swapped_pairs = [](auto list) {
        for (std::size_t k = 0; k + 1 < list.size(); k += 2) std::swap(list[k], list[k + 1]);
        return list;
    };
    const auto last_gone = [](auto list) {
        if (!list.empty()) list.pop_back();
        return list;
    };
    const auto plate_then_pin = [](auto list, const auto& more) {
        list.insert(list.end(), more.begin(), more.end());
        return list;
    };
    // The pin's lists led by the plate's first edge and face: the two
    // operands' lists start alike, and each keeps its own boxes.
    BooleanOperand b_led = b;
    b_led.edges.insert(b_led.edges.begin(), a.edges.front());
    b_led.faces.insert(b_led.faces.begin(), a.faces.front());
    struct Case {
        const char* name;
        BooleanOperand plate;
        BooleanOperand pin;
    };
    std::vector<Case> cases;
    cases.push_back({"the same lists", a, b});
    cases.push_back({"every third edge and face gone", {a.vertices, every_third_gone(a.edges), every_third_gone(a.faces)}, b});
    cases.push_back({"edges and faces reversed", {a.vertices, reversed(a.edges), reversed(a.faces)}, b});
    cases.push_back({"a run of edges and faces gone", {a.vertices, middle_run_gone(a.edges), middle_run_gone(a.faces)}, b});
    cases.push_back({"neighbouring edges and faces swapped", {a.vertices, swapped_pairs(a.edges), swapped_pairs(a.faces)}, b});
    cases.push_back({"the whole lists again", a, b});
    // Lists that start as the kept ones: the start stays in place and only
    // what follows it is made again.
    cases.push_back({"the last edge and face gone", {a.vertices, last_gone(a.edges), last_gone(a.faces)}, b});
    cases.push_back({"the pin's edges and faces after the plate's", {a.vertices, plate_then_pin(a.edges, b.edges),
                                                                      plate_then_pin(a.faces, b.faces)}, b});
    cases.push_back({"the whole lists after a longer one", a, b});
    cases.push_back({"the pin's lists led by the plate's", a, b_led});
    cases.push_back({"the plate's lists out of step, the pin's led by them", {a.vertices, reversed(a.edges), reversed(a.faces)}, b_led});
    KeptExtents kept;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto without = intersect_operand_pair(model, plate, pin, c.plate, c.pin, BooleanSettings{});
        auto with = intersect_operand_pair(model, plate, pin, c.plate, c.pin, BooleanSettings{}, nullptr, &kept);
        ASSERT_EQ(without.has_value(), with.has_value());
        if (!without) {
            EXPECT_EQ(without.error().diagnostic_text(), with.error().diagnostic_text());
            continue;
        }
        expect_same_pair(*without, *with);
    }
}

// A face's polygon laid out with the one it had before each pin was
// imprinted (its unchanged loops' polylines taken from there, and the
// unchanged pieces of its outer loop), and its box from its pcurves' kept
// rectangles, equal the ones made afresh, for every face of a plate as holes
// are cut in it, inside it and across its front side (whose outer loop each
// pin changes). Its pieces' boxes leave every point's side as it was.
TEST(KeptExtents, PolygonsAndBoxesFromEarlierOnesEqualFreshOnes) {
    struct Case {
        double s, y;
        int pins;
    };
    // Enough pins across the front side that its notched outer loop is a
    // long one; and enough pins through the plate that most holes of its
    // faces are taken whole while the others are laid out alone.
    for (const auto& [s, y, pins] : {Case{1.0, 0.5, 4}, {1e-3, 0.5, 4}, {1e4, 0.5, 4}, {1.0, 0.0, 7}, {1e-3, 0.0, 7},
                                     {1e4, 0.0, 7}, {1.0, 0.5, 8}, {1e-3, 0.5, 8}}) {
        SCOPED_TRACE(::testing::Message() << "scale " << s << ", " << pins << " pins at y " << y);
        PinnedPlate scene = pinned_plate(s, pins, y);
        Model& model = scene.model;
        model.begin_transaction();
        // The earlier polygons as a driver keeps them, with its edges'
        // changes: unchanged holes are taken whole.
        KeptExtents kept;
        auto& earlier = kept.polygons;
        PcurveUvBoxes boxes;
        std::size_t holes_taken = 0, hole_rects_kept = 0, pieces_taken = 0, boxed_polygons = 0, spliced = 0;
        for_each_round(scene, kept, [&](FaceKey f) {
            PairPolygonCache fresh, reusing;
            reuse_earlier_polygons(reusing, kept);
            const auto at = earlier.find(f);
            const std::shared_ptr<const DomainPolygon> before = at == earlier.end() ? nullptr : at->second;
            // The face's box first, as a pair makes it: the holes found in
            // the earlier polygon give the rectangles kept with it, and
            // every loop's rectangle is the one its pcurves give.
            {
                const Face face{&model, f, false};
                const std::vector<BoundaryCycle> loops = face.loops();
                std::vector<LoopUvRect> rects;
                const auto extent = trimmed_face_extent(face, loops, nullptr, {}, {}, rects);
                EXPECT_EQ(trimmed_face_extent_cached(reusing, model, f, nullptr), extent);
                EXPECT_EQ(reusing.loop_rects[f], rects);
            }
            auto a = face_polygon_cached(fresh, model, f, 1e-7 * s);
            auto b = face_polygon_cached(reusing, model, f, 1e-7 * s);
            if (const auto rects = kept.polygon_rects.find(f); rects != kept.polygon_rects.end())
                hole_rects_kept += static_cast<std::size_t>(std::count_if(
                    rects->second.begin(), rects->second.end(), [](const auto& r) { return r.has_value(); }));
            holes_taken += reusing.holes_taken;
            pieces_taken += reusing.pieces_taken;
            spliced += reusing.polygons_spliced;
            ASSERT_TRUE(a.has_value() && b.has_value());
            // A hole taken from before holds the earlier polygon's very
            // pieces, not a copy of them; no other loop does.
            std::size_t shared = 0;
            if (before != nullptr)
                for (const DomainLoop& loop : (*b)->domain.loops)
                    shared += std::any_of(before->domain.loops.begin(), before->domain.loops.end(),
                                          [&](const DomainLoop& old) {
                                              return !loop.empty() && loop.shares_pieces_with(old);
                                          });
            EXPECT_EQ(shared, reusing.holes_taken);
            expect_same_polygon(**a, **b);
            // Points on every piece, beside it and across the domain keep
            // their side, and lines their crossings, where the pieces'
            // boxes pass some pieces over.
            {
                const std::span<const std::optional<PcurveBox>> piece_boxes =
                    polygon_piece_boxes(reusing, f, *b);
                boxed_polygons += !piece_boxes.empty();
                std::vector<Point2> points;
                const Point2 lo = (*b)->domain.min, hi = (*b)->domain.max;
                for (int i = 0; i <= 8; ++i)
                    for (int j = 0; j <= 8; ++j)
                        points.push_back({lo.x + (hi.x - lo.x) * i / 8.0, lo.y + (hi.y - lo.y) * j / 8.0});
                for (const DomainLoop& loop : (*b)->domain.loops)
                    for (const DomainPiece& piece : loop) {
                        points.push_back(piece.position(0.5));
                        points.push_back(piece.position(0.5) + Vector2{1e-3 * s, 1e-3 * s});
                    }
                for (const Point2& p : points)
                    EXPECT_EQ(uv_point_is_inside(**b, p, piece_boxes), uv_point_is_inside(**b, p))
                        << p.x << ", " << p.y;
                // Lines across the domain meet the boundary at the same
                // fractions, in the same order.
                const IntersectionOptions2 options = crossing_options(BooleanSettings{}.intersection);
                for (int i = 0; i <= 8; ++i) {
                    const double v = lo.y + (hi.y - lo.y) * (i + 0.5) / 9.0;
                    const TrimmedCurve2 line = uv_segment({lo.x - 1.0 * s, v}, {hi.x + 1.0 * s, v});
                    std::vector<double> plain, boxed;
                    ASSERT_TRUE(uv_boundary_crossings(**b, line, options, plain).has_value());
                    ASSERT_TRUE(uv_boundary_crossings(**b, line, options, boxed, piece_boxes).has_value());
                    EXPECT_EQ(plain, boxed) << "line at v " << v;
                }
            }
            // The face's box from its pcurves' rectangles as kept.
            const Face face{&model, f, false};
            const std::vector<BoundaryCycle> loops = face.loops();
            EXPECT_EQ(trimmed_face_extent(face, loops), trimmed_face_extent(face, loops, &boxes));
            // And from the pcurves the pair read once for all.
            EXPECT_EQ(trimmed_face_extent(face, loops), trimmed_face_extent(face, loops, nullptr,
                                                                            face_pcurves_cached(fresh, model, f)));
        });
        EXPECT_FALSE(earlier.empty());
        // Pins across the front side notch the plate and make no holes: the
        // pieces of its outer loop no pin touched are taken from before.
        if (y == 0.0) {
            EXPECT_GT(pieces_taken, 0u) << "pieces of the outer loop are taken from before";
            EXPECT_GT(boxed_polygons, 0u) << "the notched outer loop is long enough for its pieces' boxes";
        }
        if (y > 0.0) {
            EXPECT_GT(holes_taken, 0u) << "holes no pin touched are taken from before";
            EXPECT_GT(hole_rects_kept, 0u) << "the holes' rectangles are kept with their polygons";
            if (pins >= 8) {
                EXPECT_GT(spliced, 0u) << "faces of many holes lay out only their new ones";
            }
        }
        testing::commit_or_throw(model);
    }
}

// Pins across a plate's front side notch its top face one after another: the
// top face's long outer loop changes in one run of pieces per pin, and its
// polygon is spliced into the earlier one (which nothing else holds) rather
// than laid out again. Each splice, and each later one made from it, gives
// what a fresh layout gives, bit for bit.
TEST(KeptExtents, NotchedOuterLoopsSplicedIntoEarlierPolygonsEqualFreshOnes) {
    for (const double s : {1.0, 1e-3, 1e4}) {
        SCOPED_TRACE(::testing::Message() << "scale " << s);
        PinnedPlate scene = pinned_plate(s, 8, 0.0);
        Model& model = scene.model;
        model.begin_transaction();
        KeptExtents kept;
        std::size_t spliced = 0;
        for_each_round(scene, kept, [&](FaceKey f) {
            PairPolygonCache fresh, reusing;
            reuse_earlier_polygons(reusing, kept);
            auto a = face_polygon_cached(fresh, model, f, 1e-7 * s);
            auto b = face_polygon_cached(reusing, model, f, 1e-7 * s);
            ASSERT_TRUE(a.has_value() && b.has_value());
            spliced += reusing.enclosings_spliced;
            expect_same_polygon(**a, **b);
            // The record left for the next layout is a fresh one's.
            if (const EnclosingPieces* record = kept_enclosing_record(reusing, f, *b)) {
                const DomainLoop& loop = (*b)->domain.loops.front();
                ASSERT_EQ(record->samples.size(), loop.size());
                ASSERT_EQ(record->ends.size(), loop.size());
                std::size_t from = 0;
                for (std::size_t i = 0; i < loop.size(); ++i) {
                    const std::vector<Point2> piece =
                        flatten_boundary_polyline(std::span(&loop[i], 1), (*b)->tolerance, 20);
                    EXPECT_EQ(record->ends[i], from + piece.size()) << "piece " << i;
                    from = record->ends[i];
                }
                EXPECT_EQ(from, (*b)->polylines.front().size());
            }
        });
        EXPECT_GT(spliced, 0u) << "the notched top face is spliced into its earlier polygon";
        testing::commit_or_throw(model);
    }
}

// A face's box from the loops or pieces a driver keeps of it equals the one
// its loops give, bit for bit, as pins are imprinted one after another: in a
// plate's interior (holes, kept loop by loop) and across its front side,
// whose outer loop every pin notches (kept piece by piece, only the pieces
// through changed darts read again). A piece kept past a change, or one
// missed, shows in the extent or in the union of rectangles left for the
// face's patch bounds.
TEST(KeptExtents, ExtentsFromKeptLoopsAndPiecesEqualFreshOnes) {
    const auto same_bits = [](double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); };
    const auto same_extent = [&](const std::optional<PointExtent>& a, const std::optional<PointExtent>& b) {
        if (!a || !b) return !a && !b;
        return same_bits(a->lo.x, b->lo.x) && same_bits(a->lo.y, b->lo.y) && same_bits(a->lo.z, b->lo.z) &&
               same_bits(a->hi.x, b->hi.x) && same_bits(a->hi.y, b->hi.y) && same_bits(a->hi.z, b->hi.z);
    };
    for (const auto& [s, y] : {std::pair{1.0, 0.5}, {1e-3, 0.5}, {1e4, 0.5}, {1.0, 0.0}, {1e-3, 0.0}, {1e4, 0.0}}) {
        SCOPED_TRACE(::testing::Message() << "scale " << s << ", pins at y " << y);
        // Pins enough that the boundaries grow past the length from which
        // they are kept, for a few pins more.
        PinnedPlate scene = pinned_plate(s, y == 0.0 ? 12 : 16, y);
        Model& model = scene.model;
        model.begin_transaction();
        KeptExtents kept;
        std::size_t from_pieces = 0, from_loops = 0;
        for_each_round(scene, kept, [&](FaceKey f) {
            const Face face{&model, f, false};
            const std::vector<BoundaryCycle> loops = face.loops();
            std::vector<LoopUvRect> rects;
            const std::optional<PointExtent> fresh = trimmed_face_extent(face, loops, nullptr, {}, {}, rects);
            const bool pieced = kept.piece_rects.contains(f);
            std::optional<LoopUvRect> rect;
            if (const auto extent = kept_loop_extent(model, f, kept, &rect)) {
                EXPECT_TRUE(same_extent(*extent, fresh));
                EXPECT_EQ(rect.has_value(), pieced);
                if (rect) {
                    LoopUvRect whole = rects.front();
                    for (const LoopUvRect& r : rects)
                        whole = {std::min(whole.u_min, r.u_min), std::max(whole.u_max, r.u_max),
                                 std::min(whole.v_min, r.v_min), std::max(whole.v_max, r.v_max)};
                    EXPECT_EQ(*rect, whole);
                }
                (pieced ? from_pieces : from_loops) += 1;
                return;
            }
            PairPolygonCache cache;
            EXPECT_TRUE(same_extent(trimmed_face_extent_cached(cache, model, f, &kept.pcurve_boxes), fresh));
            keep_loop_rects(cache, model, f, kept);
        });
        if (y == 0.0) {
            EXPECT_GT(from_pieces, 0u) << "the notched front side is kept piece by piece";
        } else {
            EXPECT_GT(from_loops, 0u) << "the plate with holes is kept loop by loop";
        }
        testing::commit_or_throw(model);
    }
}

// The faces around every edge and vertex, asked of one memo in turn, are the
// views' faces in the views' order: on a plate whose faces hold several
// holes and on pins whose walls meet themselves along their seams.
TEST(KeptExtents, FacesAroundCellsAreTheViewsFaces) {
    PinnedPlate scene = pinned_plate(1.0, 3, 0.5);
    Model& model = scene.model;
    model.begin_transaction();
    const EntityKey plate(scene.plate);
    for (SolidKey pin : scene.pins) {
        auto pair = intersect_operand_pair(model, plate, EntityKey(pin), *build_boolean_operand(model, plate),
                                           *build_boolean_operand(model, EntityKey(pin)), BooleanSettings{});
        ASSERT_TRUE(pair.has_value()) << pair.error().diagnostic_text();
        ASSERT_TRUE(imprint_intersection(model, std::move(*pair)).has_value());
    }
    const auto keys = [](const std::vector<Face>& faces) {
        std::vector<FaceKey> out;
        for (const Face& f : faces) out.push_back(f.key);
        return out;
    };
    FacesAroundCells around(model);
    for (const auto& [key, edge] : model.edges()) {
        SCOPED_TRACE(key.describe());
        EXPECT_EQ(around.around(edge.dart, Dim::One), keys(Edge::faces(model, edge.dart)));
    }
    for (const auto& [key, vertex] : model.vertices()) {
        SCOPED_TRACE(key.describe());
        EXPECT_EQ(around.around(vertex.dart, Dim::Zero), keys(Vertex::faces(model, vertex.dart)));
    }
    testing::commit_or_throw(model);
}

// A plate gaining a hole per pin, each pair reading the plate's pcurves into
// the lists a driver keeps: the holes whose lists the next pair takes over
// unchanged are found as laid out in the earlier polygon without comparing
// their pieces, and moved out of it (nothing else holds it). Each polygon so
// made, and the pcurves read, equal fresh ones at every scale; a hole found
// at the wrong place, or one whose list was read again but kept its old
// place, shows in the polygon.
TEST(KeptExtents, HolesFoundThroughKeptPcurvesGiveFreshPolygons) {
    for (const double s : {1.0, 1e-3, 1e4}) {
        SCOPED_TRACE(::testing::Message() << "scale " << s);
        // Pins enough that the plate's boundary grows past the length from
        // which its pcurves are kept, for a few pins more.
        PinnedPlate scene = pinned_plate(s, 18, 0.5);
        Model& model = scene.model;
        model.begin_transaction();
        KeptExtents kept;
        std::size_t known_as_laid = 0, spliced = 0;
        for_each_round(scene, kept, [&](FaceKey f) {
            PairPolygonCache fresh, reusing;
            reuse_earlier_polygons(reusing, kept);
            reusing.walks = &kept.face_walks;
            reusing.samples = &kept.pcurve_samples;
            auto a = face_polygon_cached(fresh, model, f, 1e-7 * s);
            auto b = face_polygon_cached(reusing, model, f, 1e-7 * s);
            ASSERT_TRUE(a.has_value() && b.has_value());
            expect_same_polygon(**a, **b);
            EXPECT_EQ(face_pcurves_cached(reusing, model, f), face_pcurves_cached(fresh, model, f));
            known_as_laid += reusing.holes_known_as_laid;
            spliced += reusing.polygons_spliced;
        });
        EXPECT_GT(known_as_laid, 0u) << "holes are found through the kept lists of their pcurves";
        EXPECT_GT(spliced, 0u) << "the plate's faces lay out only their new holes";
        testing::commit_or_throw(model);
    }
}

}  // namespace
}  // namespace tolm
