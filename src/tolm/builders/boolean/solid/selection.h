// Which face pieces a boolean keeps: from a piece's classes against the other
// operands, keep it, keep it turned over, or discard it. The rule is the
// meaning of the operation; of two coincident pieces only the lower operand's
// can survive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "tolm/builders/boolean/settings.h"
#include "tolm/model/keys.h"

namespace tolm {

// A face piece against one other operand.
enum class FaceClass : std::uint8_t { Inside = 0, Outside = 1, OnSame = 2, OnOpposite = 3 };

// (operand position, class), ascending by position, the piece's own operand
// absent; it may stop early where the rule has already discarded the piece,
// and it may leave out an operand the piece lies outside where an outside
// class there would not stop it: an operand not listed is read as outside.
using ClassList = std::vector<std::pair<std::uint64_t, FaceClass>>;

enum class PieceOutcome : std::uint8_t { Keep = 0, KeepReversed = 1, Discard = 2 };

struct FaceSelection {
    std::vector<FaceKey> kept;
    std::vector<FaceKey> reversed;  // also in kept
    std::vector<FaceKey> discarded;
};

// The entry after which the rest of a class list cannot change the outcome:
// the piece is already discarded.
bool selection_stops_at(BooleanOp op, std::uint64_t own, std::uint64_t other, FaceClass c);

// The outcome of a piece of operand `own` among `count` operands.
PieceOutcome select_piece(BooleanOp op, std::uint64_t own, std::size_t count, std::span<const std::pair<std::uint64_t, FaceClass>> classes);

// The planar face booleans' classes: 0 inside or on one of the operand's
// regions, 1 outside; any other byte is a broken invariant.
PieceOutcome select_planar_piece(BooleanOp op, std::uint64_t own, std::size_t count,
                                 std::span<const std::pair<std::uint64_t, std::uint8_t>> classes);

// select_planar_piece of the class list that lists every operand below
// `end` but `own`: those in `inside` (ascending) as 0, the others as 1. Its
// cost is in the inside operands rather than in the listed ones, most of
// which lie far from the piece.
PieceOutcome select_planar_classes(BooleanOp op, std::uint64_t own, std::size_t count,
                                   std::span<const std::uint64_t> inside, std::uint64_t end);

// Each piece's outcome, in piece order.
FaceSelection select_faces(BooleanOp op, std::size_t count, std::span<const FaceKey> pieces,
                           std::span<const std::uint64_t> owners, std::span<const ClassList> classes);

}  // namespace tolm
