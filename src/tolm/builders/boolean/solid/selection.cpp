#include "tolm/builders/boolean/solid/selection.h"

#include "tolm/base/fault.h"

namespace tolm {

namespace {

struct Flags {
    bool u = false;  // union
    bool x = false;  // intersection
    bool c = false;  // coincidence
};

Flags flags_of(FaceClass c) {
    switch (c) {
        case FaceClass::Inside: return {true, true, false};
        case FaceClass::Outside: return {false, false, false};
        case FaceClass::OnSame: return {false, true, true};
        case FaceClass::OnOpposite: return {true, false, true};
    }
    fault("a face class is one of four");
}

Flags planar_flags_of(std::uint8_t c) {
    if (c == 0) return {false, true, true};
    if (c == 1) return {false, false, false};
    fault("a face operand's classifier answers only inside or outside");
}

bool discards_at_once(BooleanOp op, std::uint64_t other, const Flags& f) {
    switch (op) {
        case BooleanOp::Fuse: return f.u && f.x;
        case BooleanOp::Intersect: return !f.u && !f.x;
        case BooleanOp::Cut: return other == 0 ? (!f.u && !f.x) : (f.u && f.x);
    }
    return false;
}

// Whether each operand is listed once at most, in ascending order, and the
// piece's own not at all: then no entry overwrites another, and the operands
// not listed are known without a table of them all.
template <typename Class>
bool listed_once_ascending(std::uint64_t own, std::span<const std::pair<std::uint64_t, Class>> classes) {
    for (std::size_t k = 0; k < classes.size(); ++k) {
        if (classes[k].first == own || (k > 0 && classes[k].first <= classes[k - 1].first)) return false;
    }
    return true;
}

// select_with for a list listed_once_ascending accepts, at a cost in the
// list's length rather than in the operand count: an operand not listed
// is neither united nor intersected with the piece, save the piece's own,
// which is intersected with it.
template <typename Class>
PieceOutcome select_listed(BooleanOp op, std::uint64_t own, std::size_t count,
                           std::span<const std::pair<std::uint64_t, Class>> classes, auto flags) {
    bool any_u = false;                     // some operand unites
    bool u_above = false, x_above = false;  // some operand above the target unites, intersects
    bool all_x = true;                      // every listed operand intersects
    bool u0 = false, x0 = own == 0;         // the target's flags
    for (const auto& [j, c] : classes) {
        if (j >= count) index_out_of_bounds(count, j);
        const Flags f = flags(c);
        if (f.c && j < own) return PieceOutcome::Discard;
        if (discards_at_once(op, j, f)) return PieceOutcome::Discard;
        any_u = any_u || f.u;
        all_x = all_x && f.x;
        if (j == 0) {
            u0 = f.u;
            x0 = f.x;
        } else {
            u_above = u_above || f.u;
            x_above = x_above || f.x;
        }
    }
    switch (op) {
        case BooleanOp::Fuse: return any_u ? PieceOutcome::Discard : PieceOutcome::Keep;
        case BooleanOp::Intersect:
            // Every operand but the piece's own is listed, each intersecting.
            return all_x && classes.size() + 1 == count ? PieceOutcome::Keep : PieceOutcome::Discard;
        case BooleanOp::Cut: {
            const bool tu = u0 && !u_above;
            // The piece's own operand, when above the target, intersects it.
            const bool tx = x0 && !x_above && own == 0;
            if (tu && !tx) return PieceOutcome::KeepReversed;
            if (!tu && tx) return PieceOutcome::Keep;
            return PieceOutcome::Discard;
        }
    }
    return PieceOutcome::Discard;
}

template <typename Class>
PieceOutcome select_with(BooleanOp op, std::uint64_t own, std::size_t count,
                         std::span<const std::pair<std::uint64_t, Class>> classes, auto flags) {
    if (own >= count) index_out_of_bounds(count, own);
    if (listed_once_ascending(own, classes)) return select_listed(op, own, count, classes, flags);
    std::vector<bool> u(count, false), x(count, false);
    x[own] = true;
    for (const auto& [j, c] : classes) {
        if (j >= count) index_out_of_bounds(count, j);
        const Flags f = flags(c);
        if (f.c && j < own) return PieceOutcome::Discard;
        if (discards_at_once(op, j, f)) return PieceOutcome::Discard;
        u[j] = f.u;
        x[j] = f.x;
    }
    switch (op) {
        case BooleanOp::Fuse:
            for (bool b : u)
                if (b) return PieceOutcome::Discard;
            return PieceOutcome::Keep;
        case BooleanOp::Intersect:
            for (bool b : x)
                if (!b) return PieceOutcome::Discard;
            return PieceOutcome::Keep;
        case BooleanOp::Cut: {
            bool tu = u[0], tx = x[0];
            for (std::size_t k = 1; k < count; ++k) {
                tu = tu && !u[k];
                tx = tx && !x[k];
            }
            if (tu && !tx) return PieceOutcome::KeepReversed;
            if (!tu && tx) return PieceOutcome::Keep;
            return PieceOutcome::Discard;
        }
    }
    return PieceOutcome::Discard;
}

}  // namespace

bool selection_stops_at(BooleanOp op, std::uint64_t own, std::uint64_t other, FaceClass c) {
    const Flags f = flags_of(c);
    return (f.c && other < own) || discards_at_once(op, other, f);
}

PieceOutcome select_piece(BooleanOp op, std::uint64_t own, std::size_t count,
                          std::span<const std::pair<std::uint64_t, FaceClass>> classes) {
    return select_with<FaceClass>(op, own, count, classes, flags_of);
}

PieceOutcome select_planar_piece(BooleanOp op, std::uint64_t own, std::size_t count,
                                 std::span<const std::pair<std::uint64_t, std::uint8_t>> classes) {
    return select_with<std::uint8_t>(op, own, count, classes, planar_flags_of);
}

PieceOutcome select_planar_classes(BooleanOp op, std::uint64_t own, std::size_t count,
                                   std::span<const std::uint64_t> inside, std::uint64_t end) {
    if (own >= count) index_out_of_bounds(count, own);
    if (end > count) index_out_of_bounds(count, end - 1);
    // A planar class never unites: inside intersects and coincides, outside
    // does neither. So a piece inside a lower operand is discarded, and
    // otherwise a fuse keeps it, an intersect keeps it when inside every
    // other operand, and a cut keeps a piece of the target inside no tool
    // and no tool's piece.
    if (!inside.empty() && inside.front() < own) return PieceOutcome::Discard;
    const std::uint64_t listed = end - (own < end ? 1 : 0);
    switch (op) {
        case BooleanOp::Fuse: return PieceOutcome::Keep;
        case BooleanOp::Intersect:
            return inside.size() == listed && listed + 1 == count ? PieceOutcome::Keep : PieceOutcome::Discard;
        case BooleanOp::Cut: return own == 0 && inside.empty() ? PieceOutcome::Keep : PieceOutcome::Discard;
    }
    return PieceOutcome::Discard;
}

FaceSelection select_faces(BooleanOp op, std::size_t count, std::span<const FaceKey> pieces,
                           std::span<const std::uint64_t> owners, std::span<const ClassList> classes) {
    if (owners.size() != pieces.size() || classes.size() != pieces.size())
        fault("every face piece should have an owner and a class list");
    FaceSelection out;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        switch (select_piece(op, owners[k], count, classes[k])) {
            case PieceOutcome::Keep: out.kept.push_back(pieces[k]); break;
            case PieceOutcome::KeepReversed:
                out.kept.push_back(pieces[k]);
                out.reversed.push_back(pieces[k]);
                break;
            case PieceOutcome::Discard: out.discarded.push_back(pieces[k]); break;
        }
    }
    return out;
}

}  // namespace tolm
