// The degree-two test, the refusal codes with their names, the removal error
// texts and the translation of an error into the refusal healing records.
#include <array>

#include "tolm/base/fault.h"
#include "tolm/builders/removal/removal.h"

namespace tolm {

std::string_view to_string(RemovalRefusal refusal) {
    // The names stand in the order of the enum's values, since the tag is the index. A new refusal
    // needs its name at the same position and a larger array size; a size raised without a name
    // would leave an empty string at the end.
    static constexpr std::array<std::string_view, 11> kNames = {
        "NotRemovable",       "NotBetweenTwoCells",  "LoopWouldSplit",    "PeriodicSurface",
        "WouldUnboundFace",   "NotOuterLoop",        "MissingGeometry",   "CurvesNotJoinable",
        "SurfacesNotJoinable", "PcurveNotJoinable",  "Unregistered",
    };
    const auto tag = static_cast<std::size_t>(refusal);
    // Catches a value cast from outside the enum before it can index past the array.
    if (tag >= kNames.size()) fault("a removal refusal has one of eleven tags");
    return kNames[tag];
}

std::ostream& operator<<(std::ostream& out, RemovalRefusal refusal) { return out << to_string(refusal); }

// For each dart of the cell, the alphas one and two dimensions up must commute: alpha1 with alpha2
// for a vertex, alpha2 with alpha3 for an edge. At an inner vertex of a surface with two edges,
// both orders reach the same dart; with three edges they reach different ones, so the vertex is
// refused. An isolated dart maps to itself either way.
bool cell_is_removable(const GMap& map, Dart dart, Dim dimension) {
    if (dimension != Dim::Zero && dimension != Dim::One) fault("the degree-two test is for vertices and edges");
    const Dim up = dim_from_index(index_of(dimension) + 1);
    const Dim up2 = dim_from_index(index_of(dimension) + 2);
    // Stops at the first dart where the two turns disagree.
    return !map.any_in_cell(dart, dimension, [&](Dart d) {
        return map.alpha(up, map.alpha(up2, d)) != map.alpha(up2, map.alpha(up, d));
    });
}

namespace {

std::string cell_text(Dim dimension, Dart dart) {
    return "the " + std::string(describe(dimension)) + "-cell at dart " + dart.describe();
}

// Has one overload for each alternative of the error variant. std::visit does not compile if one
// is missing, so a new error cannot go without a text.
struct RemovalMessage {
    using E = CellRemovalError;
    std::string operator()(const E::UnsupportedDimension& e) const {
        return "cell removal is implemented for dimensions 0 and 1, not " + std::string(describe(e.dimension));
    }
    std::string operator()(const E::NotRemovable& e) const { return cell_text(e.dimension, e.dart) + " is not removable"; }
    std::string operator()(const E::MissingAttribute& e) const {
        return cell_text(e.dimension, e.dart) + " has no registered attribute";
    }
    std::string operator()(const E::MissingIncidentIdentity& e) const {
        return "a cell incident to " + cell_text(e.dimension, e.dart) + " has no registered identity";
    }
    std::string operator()(const E::SameCellOnBothSides& e) const {
        return cell_text(e.dimension, e.dart) + " has the same cell on both sides";
    }
    std::string operator()(const E::BoundaryWouldSplit& e) const {
        return "removing the edge at dart " + e.dart.describe() + " would split its boundary into " +
               std::to_string(e.loops) + " loops";
    }
    std::string operator()(const E::LoneWrappingLoop& e) const {
        return "removing the edge at dart " + e.dart.describe() + " would leave a lone wrapping loop";
    }
    std::string operator()(const E::FaceWouldBeUnbounded& e) const {
        return "removing the edge at dart " + e.dart.describe() + " would unbound its face";
    }
    std::string operator()(const E::MapWouldBeEmpty& e) const {
        return "removing " + cell_text(e.dimension, e.dart) + " would empty the map";
    }
    std::string operator()(const E::Edit& e) const { return e.error.to_string(); }
};

}  // namespace

std::string CellRemovalError::to_string() const { return std::visit(RemovalMessage{}, value); }

// Keeps only the kind of error; dart, dimension and loop count are dropped. Whatever has no line
// of its own, from a missing identity to a map that would be empty, is recorded as Unregistered,
// so that tag alone does not tell these cases apart.
RemovalRefusal refusal_for(const CellRemovalError& error) {
    using E = CellRemovalError;
    if (error.is<E::NotRemovable>()) return RemovalRefusal::NotRemovable;
    if (error.is<E::BoundaryWouldSplit>()) return RemovalRefusal::LoopWouldSplit;
    if (error.is<E::LoneWrappingLoop>()) return RemovalRefusal::PeriodicSurface;
    if (error.is<E::FaceWouldBeUnbounded>()) return RemovalRefusal::WouldUnboundFace;
    return RemovalRefusal::Unregistered;
}

}  // namespace tolm
