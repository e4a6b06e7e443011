#include "tolm/exchange/step/import/memo.h"

#include <utility>

#include "tolm/exchange/step/import/curves.h"
#include "tolm/exchange/step/import/loops.h"
#include "tolm/exchange/step/import/surfaces.h"

namespace tolm {
namespace {

template <typename Table, typename Read>
auto remembered(const UnitContext& context, Table& table, EntityId id, Read read) -> decltype(read()) {
    if (const auto found = table.find(id); found != table.end() && context.reads.charge(found->second.reads)) {
        return found->second.value;
    }
    const std::uint64_t before = context.reads.used();
    auto result = read();
    if (result) table.insert_or_assign(id, typename Table::mapped_type{*result, context.reads.used() - before});
    return result;
}

}  // namespace

std::expected<Surface, StepError> ImportMemo::surface(const UnitContext& context, EntityLocation referrer,
                                                      EntityId id) {
    return remembered(context, surfaces_, id, [&] { return read_surface(context, referrer, id); });
}

std::expected<Curve, StepError> ImportMemo::curve(const UnitContext& context, EntityLocation referrer, EntityId id) {
    return remembered(context, curves_, id, [&] { return read_curve(context, referrer, id); });
}

SchemaResult<Point> ImportMemo::vertex_point(const UnitContext& context, EntityLocation referrer, EntityId id) {
    return remembered(context, vertex_points_, id, [&] { return read_vertex_point(context, referrer, id); });
}

}  // namespace tolm
