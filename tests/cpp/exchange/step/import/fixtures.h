// Shared pieces of the import reader tests: a small literal document held with
// its read budget and a unit context of chosen factors, and the text of a
// result that must fail.
#pragma once

#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <string_view>

#include "exchange/step/file/fixtures.h"
#include "tolm/exchange/step/import/units.h"

namespace tolm::import_test {

// The instances of `data` in the DATA section of the smallest document: the
// first line of `data` is line 5. Not movable: the context refers to the
// document and the budget beside it.
struct Doc {
    Part21Document document;
    ReadBudget reads;
    UnitContext context;

    explicit Doc(std::string_view data, double length_factor = 1.0, double angle_factor = 1.0)
        : document(part21_test::read_ok(part21_test::min_document(data))),
          reads(document.instances().size()),
          context(document, reads) {
        context.length_factor = length_factor;
        context.angle_factor = angle_factor;
    }
    Doc(const Doc&) = delete;
    Doc& operator=(const Doc&) = delete;

    const Part21Instance& at(std::uint64_t id) const { return *document.instance(EntityId(id)); }
};

// The referrer the readers are handed in the tables: #100 on line 1.
inline constexpr EntityLocation kReferrer{EntityId(100), 1};

template <typename T, typename E>
std::string message_of(const std::expected<T, E>& result) {
    if (result) return "(read)";
    return StepError(result.error()).message();
}

}  // namespace tolm::import_test
