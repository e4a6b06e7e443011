/*
 * Reduces the units a STEP document assigns to plain factors, millimetres for lengths and radians
 * for plane angles. read_unit_context picks the first three-dimensional context, sends each length
 * or plane angle unit assigned there through resolve_unit, and scales the uncertainty last, since
 * that needs the length factor. Where the context, a unit or the uncertainty is absent, the
 * UnitContext keeps the value it was constructed with; one that is present but malformed is an
 * error. ReadBudget counts instance look-ups and refuses them past a limit that grows with the
 * document.
 */
#include "tolm/exchange/step/import/units.h"

#include <absl/container/flat_hash_set.h>

#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "tolm/text/number.h"

namespace tolm {
namespace {

constexpr std::uint64_t kReadsPerInstance = 64;
// A fixed allowance of 1048576 reads on top of the share per instance, so that a small document is
// not held to a tiny limit.
constexpr std::uint64_t kBaseReads = std::uint64_t{1} << 20;

// Independent of the locale and defined for negative char values, neither of which holds for
// std::toupper on a plain char.
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool ascii_equal(std::string_view a, std::string_view b) {
    // Lets the loop index both strings by one counter. Bytes outside a to z have to match exactly.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    }
    return true;
}

// Subtypes of the measure carry its attributes alike: LENGTH_MEASURE_WITH_UNIT,
// PLANE_ANGLE_MEASURE_WITH_UNIT and so on.
bool is_measure_subtype(std::string_view keyword) {
    constexpr std::string_view suffix = "_MEASURE_WITH_UNIT";
    // The size test also keeps the subtraction from wrapping around. LENGTH_MEASURE_WITH_UNIT has
    // 24 characters and the suffix 18, so the tail from position 6 is compared. Plain
    // MEASURE_WITH_UNIT has 17 and fails, which is why measure_record looks for it separately.
    return keyword.size() > suffix.size() && ascii_equal(keyword.substr(keyword.size() - suffix.size()), suffix);
}

// The exact keyword goes first because a complex instance may hold both records, and there the
// value and unit stand in MEASURE_WITH_UNIT while the subtype's record is empty. The pointer leads
// into `instance` and is null when neither is found.
const Part21Record* measure_record(const Part21Instance& instance) {
    if (const Part21Record* record = find_record(instance, "MEASURE_WITH_UNIT")) return record;
    for (const Part21Record& record : instance.records) {
        if (is_measure_subtype(record.keyword)) return &record;
    }
    return nullptr;
}

StepSchemaError invalid(const Part21Instance& at, std::string detail) {
    return StepSchemaError::InvalidEntity{EntityLocation{at.id, at.line}, std::move(detail)};
}

enum class UnitKind { Length, PlaneAngle };

// The factor of an SI_UNIT record of the expected kind.
SchemaResult<double> si_unit_factor(const Part21Instance& unit, const Part21Record& record, UnitKind kind) {
    SchemaResult<SiUnitName> name = AttributeCursor(unit, record, 0).si_unit_prefix_and_name();
    if (!name) return std::unexpected(name.error());
    if (kind == UnitKind::Length && !ascii_equal(name->name, "METRE")) {
        return std::unexpected(invalid(unit, name->name + " is not a length"));
    }
    if (kind == UnitKind::PlaneAngle && !ascii_equal(name->name, "RADIAN")) {
        return std::unexpected(invalid(unit, name->name + " is not a plane angle"));
    }
    const std::optional<double> prefix = si_prefix_factor(name->prefix);
    // Reading *name->prefix is sound here: si_prefix_factor gives nothing only for a prefix that
    // is present but unknown.
    if (!prefix) return std::unexpected(invalid(unit, *name->prefix + " is not an SI prefix"));
    // The 1000 turns metres into millimetres: MILLI METRE gives 0.001 · 1000 = 1, and a bare METRE
    // 1000. Radians are the target unit already, so the prefix alone is their factor.
    return kind == UnitKind::Length ? *prefix * 1000.0 : *prefix;
}

// A unit followed down its conversion factors to an SI unit. The chain is
// walked in a loop, not by recursion, so that a long chain cannot exhaust the
// stack, and the conversion-based units met on the way are kept, so that a
// unit defined through itself is refused instead of followed for ever. The
// factors are then multiplied from the SI unit outwards, each checked at its
// own unit, as the nested definitions read.
SchemaResult<double> resolve_unit(const UnitContext& context, const Part21Instance& start, UnitKind kind,
                                  bool conversion_first) {
    struct Level {
        // Kept so that a bad product is reported at the unit whose definition caused it.
        const Part21Instance* unit;
        // How many of the next level's unit, or of the final SI unit, make one of this unit.
        double value;
    };
    std::vector<Level> levels;
    absl::flat_hash_set<EntityId> resolving;
    const Part21Instance* current = &start;
    double factor = 1.0;
    for (bool first = true;; first = false) {
        // conversion_first passes over an SI_UNIT record on the starting unit alone; further down
        // the chain an SI record ends the walk whenever there is one.
        const Part21Record* si = first && conversion_first ? nullptr : find_record(*current, "SI_UNIT");
        if (si != nullptr) {
            SchemaResult<double> base = si_unit_factor(*current, *si, kind);
            if (!base) return std::unexpected(base.error());
            factor = *base;
            break;
        }
        // Reached only by units that did not end the walk. If #1 is defined by #2 and #2 by #1,
        // the third insertion finds #1 again and fails.
        if (!resolving.insert(current->id).second) {
            return std::unexpected(invalid(*current, "a conversion-based unit defined through itself"));
        }
        const Part21Record* conversion = find_record(*current, "CONVERSION_BASED_UNIT");
        if (conversion == nullptr) {
            return std::unexpected(invalid(*current, "neither an SI nor a conversion-based unit"));
        }
        AttributeCursor cursor(*current, *conversion, 0);
        // The name is not used, but reading it tests its kind and moves the cursor on to the
        // factor's reference.
        if (SchemaResult<std::string> name = cursor.next_string(); !name) return std::unexpected(name.error());
        SchemaResult<EntityId> factor_id = cursor.next_reference();
        if (!factor_id) return std::unexpected(factor_id.error());
        SchemaResult<const Part21Instance*> measure = context.instance(*factor_id);
        if (!measure) return std::unexpected(measure.error());
        // An undefined measure and an instance that is no measure both end as a null record and
        // get the same error, placed at the unit that refers to it.
        const Part21Record* record = *measure != nullptr ? measure_record(**measure) : nullptr;
        if (record == nullptr) return std::unexpected(invalid(*current, "conversion factor is not a measure"));
        AttributeCursor measure_cursor(**measure, *record, 0);
        SchemaResult<Measure> value = measure_cursor.next_measure();
        if (!value) return std::unexpected(value.error());
        SchemaResult<EntityId> unit_id = measure_cursor.next_reference();
        if (!unit_id) return std::unexpected(unit_id.error());
        SchemaResult<const Part21Instance*> next = context.instance(*unit_id);
        if (!next) return std::unexpected(next.error());
        if (*next == nullptr) return std::unexpected(invalid(*current, "conversion factor names " + unit_id->to_string()));
        // The kind follows the unit the factor names, not the caller.
        kind = find_record(**next, "PLANE_ANGLE_UNIT") != nullptr ? UnitKind::PlaneAngle : UnitKind::Length;
        levels.push_back({current, value->value});
        current = *next;
    }
    // A foot of 12 inches, with an inch of 25.4 MILLI METRE, gives the levels 12 and 25.4 over a
    // base factor of 1. Walked from the back this makes 25.4 for the inch, then 304.8 for the
    // foot. A plain SI unit has no levels and keeps its base factor.
    for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
        factor = level->value * factor;
        // Written as a negation so that NaN is refused along with zero and negative products. The
        // finiteness test catches overflow.
        if (!(factor > 0.0) || !std::isfinite(factor)) {
            return std::unexpected(invalid(*level->unit, "a unit factor of " + text::plain(factor)));
        }
    }
    return factor;
}

}  // namespace

ReadBudget::ReadBudget(std::size_t instance_count) {
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t n = instance_count;
    // The division tests whether the product would fit before it is formed, and a count too large
    // for that gets the greatest limit instead of one that wrapped around. 1000 instances give
    // 64000 + 1048576 = 1112576 reads.
    limit_ = n > (max - kBaseReads) / kReadsPerInstance ? max : n * kReadsPerInstance + kBaseReads;
}

SchemaResult<const Part21Instance*> ReadBudget::instance(const Part21Document& document, EntityId id) {
    // Tested before counting, so exactly limit_ reads get through. A read is charged even when the
    // id turns out to name nothing. The error is placed at location_, not at the instance asked
    // for.
    if (used_ >= limit_) {
        return std::unexpected(StepSchemaError::InvalidEntity{
            location_, "the document's references call for more than " + std::to_string(limit_) + " instance reads"});
    }
    ++used_;
    return document.instance(id);
}

// The first match wins. The pointer leads into the instance's own records, so it is good only as
// long as they are; null means there is no such record.
const Part21Record* find_record(const Part21Instance& instance, std::string_view name) {
    for (const Part21Record& record : instance.records) {
        if (keyword_matches(record.keyword, name)) return &record;
    }
    return nullptr;
}

SchemaResult<void> check_finite_length(EntityLocation location, double length) {
    // Refuses NaN and both infinities only. Zero and negative lengths pass, so a caller that needs
    // a positive one has to test for it.
    if (std::isfinite(length)) return {};
    return std::unexpected(
        StepSchemaError::InvalidEntity{location, "a length of " + text::plain(length) + " millimetres"});
}

// Lenient by design of its result: a missing record, a record without parameters and a first
// parameter that is not a list all give an empty list, and elements that are not references are
// passed over. Only the first record with the keyword is looked at.
std::vector<EntityId> part_reference_list(std::span<const Part21Record> records, std::string_view keyword) {
    std::vector<EntityId> ids;
    for (const Part21Record& record : records) {
        if (!keyword_matches(record.keyword, keyword)) continue;
        if (record.parameters.empty()) return ids;
        const auto* list = record.parameters[0].get_if<Part21Value::List>();
        if (list == nullptr) return ids;
        for (const Part21Value& element : list->elements) {
            if (const auto* reference = element.get_if<Part21Value::Reference>()) ids.push_back(reference->id);
        }
        return ids;
    }
    return ids;
}

std::optional<double> si_prefix_factor(const std::optional<std::string>& prefix) {
    // No prefix means a factor of 1, while an unknown one gives nothing, so callers can tell the
    // two apart.
    if (!prefix) return 1.0;
    static constexpr std::array<std::pair<std::string_view, double>, 16> kPrefixes{{
        {"EXA", 1e18},  {"PETA", 1e15},  {"TERA", 1e12},  {"GIGA", 1e9},  {"MEGA", 1e6},  {"KILO", 1e3},
        {"HECTO", 1e2}, {"DECA", 1e1},   {"DECI", 1e-1},  {"CENTI", 1e-2}, {"MILLI", 1e-3}, {"MICRO", 1e-6},
        {"NANO", 1e-9}, {"PICO", 1e-12}, {"FEMTO", 1e-15}, {"ATTO", 1e-18},
    }};
    for (const auto& [name, factor] : kPrefixes) {
        if (ascii_equal(*prefix, name)) return factor;
    }
    return std::nullopt;
}

SchemaResult<double> read_length_unit(const UnitContext& context, const Part21Instance& unit) {
    return resolve_unit(context, unit, UnitKind::Length, false);
}

SchemaResult<double> read_plane_angle_unit(const UnitContext& context, const Part21Instance& unit) {
    return resolve_unit(context, unit, UnitKind::PlaneAngle, false);
}

SchemaResult<double> read_conversion_based_unit(const UnitContext& context, const Part21Instance& unit) {
    // The Length given here is never consulted: the starting unit's SI record is passed over, and
    // resolve_unit sets the kind anew from the next unit before it reads any SI record.
    return resolve_unit(context, unit, UnitKind::Length, true);
}

SchemaResult<UnitContext> read_unit_context(const Part21Document& document, ReadBudget& reads) {
    UnitContext context(document, reads);
    const Part21Instance* found = nullptr;
    for (const Part21Instance& instance : document.instances()) {
        const Part21Record* record = find_record(instance, "GEOMETRIC_REPRESENTATION_CONTEXT");
        if (record == nullptr || record->parameters.empty()) continue;
        const auto* dimension = record->parameters[0].get_if<Part21Value::Integer>();
        // Contexts of other dimensions, such as the two-dimensional ones of parameter-space
        // curves, are passed over. The first with an integer 3 wins.
        if (dimension != nullptr && dimension->value == 3) {
            found = &instance;
            break;
        }
    }
    if (found == nullptr) return context;
    // Has to come before the first look-up below, so that running out of reads is reported at this
    // context.
    reads.charge_to(EntityLocation{found->id, found->line});

    // Undefined references and units of other kinds, such as solid angles, are ignored. If two
    // units of one kind are listed, the later one replaces the factor of the earlier.
    for (const EntityId id : part_reference_list(found->records, "GLOBAL_UNIT_ASSIGNED_CONTEXT")) {
        SchemaResult<const Part21Instance*> unit = context.instance(id);
        if (!unit) return std::unexpected(unit.error());
        if (*unit == nullptr) continue;
        if (find_record(**unit, "LENGTH_UNIT") != nullptr) {
            SchemaResult<double> factor = read_length_unit(context, **unit);
            if (!factor) return std::unexpected(factor.error());
            context.length_factor = *factor;
        } else if (find_record(**unit, "PLANE_ANGLE_UNIT") != nullptr) {
            SchemaResult<double> factor = read_plane_angle_unit(context, **unit);
            if (!factor) return std::unexpected(factor.error());
            context.angle_factor = *factor;
        }
    }

    const std::vector<EntityId> uncertainties = part_reference_list(found->records, "GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT");
    if (uncertainties.empty()) return context;
    // Only the first uncertainty listed is used. If it is undefined or has another keyword, the
    // context is returned without it.
    SchemaResult<const Part21Instance*> measure = context.instance(uncertainties.front());
    if (!measure) return std::unexpected(measure.error());
    if (*measure == nullptr) return context;
    const Part21Record* record = find_record(**measure, "UNCERTAINTY_MEASURE_WITH_UNIT");
    if (record == nullptr) return context;
    AttributeCursor cursor(**measure, *record, 0);
    SchemaResult<Measure> value = cursor.next_measure();
    if (!value) return std::unexpected(value.error());
    // From here to the description, attributes are read only to test that they are present and of
    // the right kind.
    if (SchemaResult<EntityId> unit = cursor.next_reference(); !unit) return std::unexpected(unit.error());
    if (SchemaResult<std::string> name = cursor.next_string(); !name) return std::unexpected(name.error());
    if (SchemaResult<std::string> description = cursor.next_string(); !description) {
        return std::unexpected(description.error());
    }
    // In metres, 1e-5 becomes 0.01 millimetres. The product can overflow even when the written
    // value is finite, so it is the product that is checked.
    const double uncertainty = value->value * context.length_factor;
    if (SchemaResult<void> finite = check_finite_length(cursor.location(), uncertainty); !finite) {
        return std::unexpected(finite.error());
    }
    context.uncertainty = uncertainty;
    return context;
}

}  // namespace tolm
