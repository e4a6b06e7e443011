// The size of a boolean's operands, measured from vertex points, edge control
// points and the natural boxes of face surfaces, and the budgets scaled to it.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <limits>
#include <span>
#include <vector>

#include "tolm/builders/boolean/errors.h"
#include "tolm/builders/boolean/operand.h"
#include "tolm/builders/boolean/settings.h"
#include "tolm/geometry/dim3/point.h"

namespace tolm {

class Model;
struct KeptExtents;

// The points that measure an operand, gathered: the least and greatest
// coordinates of the finite ones, whether any point came, and whether all
// were finite (the first non-finite point decides).
struct ScalePoints {
    double lo[3] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                    std::numeric_limits<double>::infinity()};
    double hi[3] = {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                    -std::numeric_limits<double>::infinity()};
    bool any = false;
    bool finite = true;

    void add(const Point& p);
    // The same as adding each of the other's points.
    void add(const ScalePoints& other);
};

// What a driver keeps of its operands' scale from one pair to the next: the
// box of the points of each operand it measured, an entity attaining each of
// the box's six bounds, and for each entity (by kind and slot) the operand
// box that counts it. An operand measured again counts afresh only the
// entities no kept box counts: a plate that gains a hole is not measured
// again entity by entity. A kept box stands for an operand only while every
// entity attaining one of its bounds is still listed and unchanged, so it
// never holds a point the operand no longer has.
struct KeptScales {
    struct Mark {
        std::uint64_t packed = 0;
        std::uint32_t record = 0;  // 0: counted by no box
        std::uint8_t bounds = 0;  // the bounds of its box this entity attains (lo x, y, z, hi x, y, z)
    };
    struct Witness {
        int kind = 0;  // 0 vertex, 1 edge, 2 face
        std::uint32_t index = 0;
    };
    struct Record {
        std::uint32_t id = 0;
        ScalePoints box;
        std::array<Witness, 6> witnesses;
        // The operand's lists when the box last measured it, and whether
        // every mark the box then held has stood since: the same lists then
        // measure as the box without a look at each entity's mark.
        std::vector<VertexKey> vertices;
        std::vector<EdgeKey> edges;
        std::vector<FaceKey> faces;
        bool intact = false;
    };
    std::array<std::vector<Mark>, 3> marks;  // by kind, then slot
    std::vector<Record> records;  // the most recent last
    std::uint32_t next_id = 1;

    // The entity may have changed: no box counts it any longer.
    void forget(int kind, std::uint32_t index);
    // The box of that id no longer holds all its marks as it left them.
    void disturb(std::uint32_t id);
    void clear();
};

// The diagonal of the box of every point the operands give, 1 when all
// points coincide. No point or a non-finite coordinate is
// InvalidTolerancePolicy; an edge curve without a NURBS form is
// ContactCurveFailed. Keys that are not live are broken invariants. With
// `kept`, each edge's and face's points come gathered from it where it holds
// them, and are kept there.
std::expected<double, BooleanError> operands_scale(const Model& model, std::span<const BooleanOperand> operands,
                                                   KeptExtents* kept = nullptr);

// BooleanTolerances::from_policy of the settings' policy and the operands' scale.
std::expected<BooleanTolerances, BooleanError> boolean_tolerances_from_operands(
    const Model& model, std::span<const BooleanOperand> operands, const BooleanSettings& settings);

}  // namespace tolm
