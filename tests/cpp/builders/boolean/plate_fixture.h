// A plate with k octagonal holes already cut, and one more pin through it:
// the pair a boolean with many tools meets again and again. Shared by the
// tests and the benchmarks (no GoogleTest here).
#pragma once

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "builders/boolean/contact_stage.h"
#include "tolm/builders/faces/operations.h"

namespace tolm::testing {

inline std::vector<Point> octagon_corners(double cx, double cy, double r) {
    std::vector<Point> corners;
    for (int k = 0; k < 8; ++k) {
        const double a = 2 * std::numbers::pi * k / 8;
        corners.push_back({cx + r * std::cos(a), cy + r * std::sin(a), 0});
    }
    return corners;
}

// A plate of (holes + 1) × 1 cells, one octagonal hole in each but the last,
// and a pin through the last cell.
inline OperandPair plate_with_holes_and_pin(int holes) {
    const double width = holes + 1;
    std::vector<std::vector<Point>> rings;
    for (int k = 0; k < holes; ++k) rings.push_back(octagon_corners(k + 0.5, 0.5, 0.3));
    BuiltSolid plate{Model{}, SolidKey::null()};
    plate.model.begin_transaction();
    const std::vector<Point> outer{{0, 0, 0}, {width, 0, 0}, {width, 1, 0}, {0, 1, 0}};
    auto face = polygon_with_holes_face(plate.model, Frame::world(), outer, rings);
    if (!face) throw std::runtime_error("plate face");
    commit_or_throw(plate.model);
    auto extruded = extrude_in_transaction(plate.model, *face, {0, 0, 0.5});
    if (!extruded) throw std::runtime_error("plate extrusion");
    plate.solid = extruded->extrusion.solid;
    return operand_pair(std::move(plate), cylinder({holes + 0.5, 0.5, -0.5}, {0, 0, 1}, 0.3, 1.5));
}

// The two solids of a pair built by operand_pair, first then second.
inline std::pair<SolidKey, SolidKey> pair_solids(const Model& model) {
    std::vector<SolidKey> solids;
    for (const auto& [k, _] : model.solids()) solids.push_back(k);
    if (solids.size() != 2) throw std::runtime_error("a pair has two solids");
    return {solids[0], solids[1]};
}

}  // namespace tolm::testing
