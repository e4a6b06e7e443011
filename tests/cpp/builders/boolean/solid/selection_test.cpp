// The selection rule against the operations' net effect, for every class
// list of up to three entries in order and reversed, and the early stop of a
// list that has already discarded its piece; the planar classes and a piece
// list's three outcomes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tolm/builders/boolean/solid/selection.h"

namespace tolm {
namespace {

using Entries = std::vector<std::pair<std::uint64_t, FaceClass>>;

// Each base-four digit of a list's code indexes this table, so the test's factor of 4 and its
// remainder by 4 have to follow its length.
constexpr FaceClass kClasses[] = {FaceClass::Inside, FaceClass::Outside, FaceClass::OnSame, FaceClass::OnOpposite};
constexpr BooleanOp kOps[] = {BooleanOp::Fuse, BooleanOp::Intersect, BooleanOp::Cut};

// What each operation means for a piece with a full class list, written per
// operation rather than as flags.
PieceOutcome expected_outcome(BooleanOp op, std::uint64_t own, const Entries& list) {
    // An empty list passes every rule, so a lone operand's pieces are expected to be kept under
    // all three operations.
    auto all = [&](auto&& ok) {
        for (const auto& [j, c] : list)
            if (!ok(j, c)) return false;
        return true;
    };
    // Where operands share a face with the same orientation, one copy has to survive, and the
    // lowest operand supplies it: own 0 against (1, OnSame) passes, own 1 against (0, OnSame)
    // fails.
    auto same_above = [&](std::uint64_t j, FaceClass c) { return c == FaceClass::OnSame && j > own; };
    switch (op) {
        case BooleanOp::Fuse:
            return all([&](auto j, FaceClass c) { return c == FaceClass::Outside || same_above(j, c); })
                       ? PieceOutcome::Keep
                       : PieceOutcome::Discard;
        case BooleanOp::Intersect:
            return all([&](auto j, FaceClass c) { return c == FaceClass::Inside || same_above(j, c); })
                       ? PieceOutcome::Keep
                       : PieceOutcome::Discard;
        // The target is operand 0 and every other operand is a tool. A target piece touching a
        // tool with opposite orientation still bounds the result, while one with the same
        // orientation goes, whatever the operand order.
        case BooleanOp::Cut:
            if (own == 0)
                return all([](auto, FaceClass c) { return c == FaceClass::Outside || c == FaceClass::OnOpposite; })
                           ? PieceOutcome::Keep
                           : PieceOutcome::Discard;
            // A tool piece bounds the result only inside the target, where it turns into the wall
            // of the cavity and so has to be reversed. The target's own entry allows no
            // coincidence, so a shared face can come from the target alone; among the tools the
            // lowest operand wins as in a fuse.
            return all([&](auto j, FaceClass c) {
                       if (j == 0) return c == FaceClass::Inside;
                       return c == FaceClass::Outside || same_above(j, c);
                   })
                       ? PieceOutcome::KeepReversed
                       : PieceOutcome::Discard;
    }
    return PieceOutcome::Discard;
}

// Operation and classes are printed as their enumerators' integers, and entries in list order,
// which tells a reversed list from its original.
std::string describe_case(BooleanOp op, std::uint64_t own, const Entries& list) {
    std::string s = "op " + std::to_string(int(op)) + " own " + std::to_string(own) + ":";
    for (const auto& [j, c] : list) s += " (" + std::to_string(j) + "," + std::to_string(int(c)) + ")";
    return s;
}

TEST(SelectionTest, EveryClassListUpToThreeEntriesFollowsTheOperation) {
    std::size_t checked = 0;
    // A count of 1 leaves no other operand: combos stays 1 and the single case is the empty list.
    for (std::size_t count = 1; count <= 4; ++count) {
        const std::size_t others = count - 1;
        std::size_t combos = 1;
        for (std::size_t k = 0; k < others; ++k) combos *= 4;
        for (BooleanOp op : kOps)
            for (std::uint64_t own = 0; own < count; ++own)
                for (std::size_t code = 0; code < combos; ++code) {
                    Entries list;
                    std::size_t rest = code;
                    // The code is read as base-four digits, lowest operand first, skipping the
                    // piece's own. With count 3, own 1 and code 6, operand 0 gets digit 2 (OnSame)
                    // and operand 2 gets digit 1 (Outside).
                    for (std::uint64_t j = 0; j < count; ++j) {
                        if (j == own) continue;
                        list.push_back({j, kClasses[rest % 4]});
                        rest /= 4;
                    }
                    const PieceOutcome full = select_piece(op, own, count, list);
                    EXPECT_EQ(full, expected_outcome(op, own, list)) << describe_case(op, own, list);
                    // The list cut right after the first entry that stops it.
                    Entries early;
                    bool stopped = false;
                    // The stopping entry itself is kept, since it is what must discard the piece.
                    // If nothing stops the list, early equals the full list.
                    for (const auto& e : list) {
                        early.push_back(e);
                        if (selection_stops_at(op, own, e.first, e.second)) {
                            stopped = true;
                            break;
                        }
                    }
                    const PieceOutcome cut_short = select_piece(op, own, count, early);
                    // A shortened list lacks entries for later operands, yet must give the same
                    // outcome as the full one.
                    EXPECT_EQ(cut_short, full) << describe_case(op, own, early);
                    // Out of order, each list is read through a table of every
                    // operand rather than in one pass: the outcome is the same.
                    for (const Entries* l : {&list, &early}) {
                        const Entries reversed(l->rbegin(), l->rend());
                        EXPECT_EQ(select_piece(op, own, count, reversed), full) << describe_case(op, own, reversed);
                    }
                    // Stopping is allowed only once the outcome is settled as Discard. The
                    // converse is not asserted: a discarded piece whose list never stopped passes
                    // here.
                    if (stopped) {
                        EXPECT_EQ(full, PieceOutcome::Discard) << describe_case(op, own, list);
                    }
                    ++checked;
                }
    }
    // Per operation, each count n adds n owners times 4^(n-1) lists: 1 + 8 + 48 + 256 = 313, and
    // three operations make 939. A loop that skipped cases would show up here.
    EXPECT_EQ(checked, 3u * (1 + 2 * 4 + 3 * 16 + 4 * 64));
}

// In these lists class 0 is inside and 1 is outside. Fuse shows the tie-break: a piece inside
// operand 1 stays when it belongs to operand 0, but one of operand 1 inside operand 0 goes.
TEST(SelectionTest, PlanarClassesNeverReverseAndLowerOperandsWin) {
    using Planar = std::vector<std::pair<std::uint64_t, std::uint8_t>>;
    struct Case {
        BooleanOp op;
        std::uint64_t own;
        Planar list;
        PieceOutcome want;
    };
    // Every row runs with three operands, so the one-entry lists say nothing of some operand; the
    // first row still expects Keep. Under Cut only the target's pieces can stay, and no row
    // expects KeepReversed.
    const Case cases[] = {
        {BooleanOp::Fuse, 0, {{1, 0}}, PieceOutcome::Keep},
        {BooleanOp::Fuse, 1, {{0, 0}}, PieceOutcome::Discard},
        {BooleanOp::Fuse, 1, {{0, 1}}, PieceOutcome::Keep},
        {BooleanOp::Intersect, 0, {{1, 0}, {2, 0}}, PieceOutcome::Keep},
        {BooleanOp::Intersect, 0, {{1, 0}, {2, 1}}, PieceOutcome::Discard},
        {BooleanOp::Intersect, 1, {{0, 1}}, PieceOutcome::Discard},
        {BooleanOp::Cut, 0, {{1, 1}, {2, 1}}, PieceOutcome::Keep},
        {BooleanOp::Cut, 0, {{1, 0}}, PieceOutcome::Discard},
        {BooleanOp::Cut, 1, {{0, 1}, {2, 1}}, PieceOutcome::Discard},
        {BooleanOp::Cut, 2, {{0, 0}, {1, 1}}, PieceOutcome::Discard},
    };
    for (const Case& c : cases)
        EXPECT_EQ(select_planar_piece(c.op, c.own, 3, c.list), c.want) << int(c.op) << " own " << c.own;
}

TEST(SelectionTest, PiecesGoToTheirListsInPieceOrder) {
    const std::vector<FaceKey> pieces = {FaceKey(1, 1), FaceKey(2, 1), FaceKey(3, 1), FaceKey(4, 1)};
    const std::vector<std::uint64_t> owners = {0, 0, 1, 1};
    const std::vector<ClassList> classes = {
        {{1, FaceClass::Outside}},
        {{1, FaceClass::Inside}},
        {{0, FaceClass::Inside}},
        {{0, FaceClass::OnOpposite}},
    };
    const FaceSelection s = select_faces(BooleanOp::Cut, 2, pieces, owners, classes);
    // Piece 3, a tool piece inside the target, is in both kept and reversed: the reversed list
    // marks a subset of the kept pieces rather than a separate group.
    EXPECT_EQ(s.kept, (std::vector<FaceKey>{FaceKey(1, 1), FaceKey(3, 1)}));
    EXPECT_EQ(s.reversed, (std::vector<FaceKey>{FaceKey(3, 1)}));
    EXPECT_EQ(s.discarded, (std::vector<FaceKey>{FaceKey(2, 1), FaceKey(4, 1)}));
}

// The sparse planar classes (the inside operands and where the list ends)
// select as the class list they stand for, for every list of up to five
// operands, every piece's operand and every end, stopped early or not.
TEST(SelectionTest, SparsePlanarClassesSelectAsTheirClassList) {
    using Planar = std::vector<std::pair<std::uint64_t, std::uint8_t>>;
    std::size_t checked = 0;
    for (std::size_t count = 1; count <= 5; ++count)
        for (BooleanOp op : kOps)
            for (std::uint64_t own = 0; own < count; ++own)
                for (std::uint64_t end = 0; end <= count; ++end)
                    for (std::uint64_t code = 0; code < (std::uint64_t{1} << count); ++code) {
                        // Bit j of the code means inside operand j. Codes with the piece's own bit
                        // or a bit at or past the end are skipped, so each list is tried once:
                        // count 2, own 0, end 2 leaves codes 0 and 2.
                        if ((code >> own) & 1 || code >> end != 0) continue;
                        Planar list;
                        std::vector<std::uint64_t> inside;
                        for (std::uint64_t j = 0; j < end; ++j) {
                            if (j == own) continue;
                            const bool in = (code >> j) & 1;
                            list.emplace_back(j, in ? 0 : 1);
                            // Ascending j leaves the inside operands sorted and without the
                            // piece's own.
                            if (in) inside.push_back(j);
                        }
                        // The inside operands alone cannot tell an outside operand from one past
                        // the end. With own 0, end 2 and none inside, operand 1 is outside and
                        // operand 2 is unlisted.
                        EXPECT_EQ(select_planar_classes(op, own, count, inside, end),
                                  select_planar_piece(op, own, count, list))
                            << "op " << int(op) << " count " << count << " own " << own << " end " << end
                            << " inside " << code;
                        ++checked;
                    }
    // For count n the owners and ends give (n + 1)(2^n - 1) lists: 2 + 9 + 28 + 75 + 186 = 300,
    // times three operations.
    EXPECT_EQ(checked, 900u);
}

}  // namespace
}  // namespace tolm
