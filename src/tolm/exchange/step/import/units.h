// The unit context of an import: the document, its length and plane-angle
// units as factors to millimetres and radians, its distance uncertainty, and
// the read budget that every instance look-up of the import is counted
// against. The entity readers that scale by it are in points.h, curves.h and
// surfaces.h; the driver that builds it once per import is driver.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tolm/exchange/step/file/attributes.h"
#include "tolm/exchange/step/file/errors.h"
#include "tolm/exchange/step/file/value.h"

namespace tolm {

class ImportMemo;

// How many instance look-ups one import may make: 64 per instance of the
// document plus 2^20. Shared references multiply reads (roots sharing a shell,
// a face listed many times, a long B-spline named by many edges, a unit chain
// named by every unit); past the limit every look-up fails, so that no
// document costs more than a fixed multiple of its own size.
class ReadBudget {
public:
    explicit ReadBudget(std::size_t instance_count);

    // The instance the refusal is located at: the root being imported, or the
    // representation context while units are read.
    void charge_to(EntityLocation location) { location_ = location; }

    std::uint64_t limit() const { return limit_; }
    std::uint64_t used() const { return used_; }

    // One counted look-up: the instance named `id` or null when it is not
    // defined; past the limit, InvalidEntity at the charged location.
    SchemaResult<const Part21Instance*> instance(const Part21Document& document, EntityId id);

    // Counts `reads` look-ups made without reading, when all of them fit
    // under the limit; counts none and gives false otherwise.
    bool charge(std::uint64_t reads) {
        if (reads > limit_ - used_) return false;
        used_ += reads;
        return true;
    }

private:
    std::uint64_t limit_;
    std::uint64_t used_ = 0;
    EntityLocation location_;
};

// Read-only once built, except for the budget it counts look-ups against,
// which lives beside it for the whole import.
struct UnitContext {
    const Part21Document& document;
    ReadBudget& reads;
    double length_factor = 1.0;  // millimetres per file length unit
    double angle_factor = 1.0;   // radians per file plane-angle unit
    double uncertainty = 1e-7;   // millimetres
    // The import's remembered reads (memo.h); none when the context is used
    // on its own.
    ImportMemo* memo = nullptr;

    UnitContext(const Part21Document& doc, ReadBudget& budget) : document(doc), reads(budget) {}

    // A counted look-up (ReadBudget::instance).
    SchemaResult<const Part21Instance*> instance(EntityId id) const { return reads.instance(document, id); }
};

// The first record of `instance` whose keyword matches `name` (keyword_matches),
// or null.
const Part21Record* find_record(const Part21Instance& instance, std::string_view name);

// The units and uncertainty of the first instance with a three-dimensional
// GEOMETRIC_REPRESENTATION_CONTEXT record; the defaults when there is none.
// Look-ups are charged to that context.
SchemaResult<UnitContext> read_unit_context(const Part21Document& document, ReadBudget& reads);

// Millimetres per unit of a length unit instance.
SchemaResult<double> read_length_unit(const UnitContext& context, const Part21Instance& unit);
// Radians per unit of a plane-angle unit instance.
SchemaResult<double> read_plane_angle_unit(const UnitContext& context, const Part21Instance& unit);
// The factor of a CONVERSION_BASED_UNIT: its measure's value times the factor
// of the unit the measure names, followed down to an SI unit.
SchemaResult<double> read_conversion_based_unit(const UnitContext& context, const Part21Instance& unit);

// The factor of an SI prefix (ASCII case folded): 1 without a prefix, nothing
// for a name outside the table.
std::optional<double> si_prefix_factor(const std::optional<std::string>& prefix);

// The references of the first attribute of the first record `keyword` names,
// when that attribute is a list; elements that are not references are passed
// over. Empty otherwise.
std::vector<EntityId> part_reference_list(std::span<const Part21Record> records, std::string_view keyword);

// InvalidEntity "a length of {} millimetres" at `location` unless `length` is
// finite: a scaled coordinate, magnitude or radius that overflowed.
SchemaResult<void> check_finite_length(EntityLocation location, double length);

}  // namespace tolm
