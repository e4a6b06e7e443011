// The shells of a solid and the distinct entities over all of them.
#include "tolm/model/views/solid.h"

#include <absl/container/flat_hash_set.h>

#include "tolm/base/fault.h"
#include "tolm/model/model.h"
#include "tolm/model/sheet.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"

namespace tolm {
namespace {

const SolidAttr& solid_record(const Model& model, SolidKey key) {
    const SolidAttr* record = model.solids().get(key);
    // The dereference below relies on fault not returning.
    if (record == nullptr) fault("solid key should be in map");
    return *record;
}

// Each view once by its key, in first-seen order over the shells.
template <typename View, typename Gather>
std::vector<View> distinct_over_shells(const Solid& solid, Gather gather) {
    std::vector<View> views;
    // Only the key decides what counts as a repeat. A face reached from two shells keeps the view,
    // and so the orientation, that the earlier shell gave it.
    absl::flat_hash_set<decltype(View::key)> seen;
    // The shells share one walk of the solid's cell.
    SheetWalks walks(*solid.model);
    // The outer shell comes first, so its views lead the result and win any repeat.
    for (const Shell& shell : solid.shells()) {
        for (const View& view : gather(walks, shell.dart)) {
            if (seen.insert(view.key).second) views.push_back(view);
        }
    }
    return views;
}

}  // namespace

std::vector<Shell> Solid::shells() const {
    const SolidAttr& record = solid_record(*model, key);
    const auto outer = model->sheet_key_of_dart(record.outer_shell);
    if (!outer) fault("solid outer shell must have a sheet");
    std::vector<Shell> shells{Shell{model, *outer, record.outer_shell}};
    // A missing inner list and an empty one both add nothing here; a list of two gives three
    // shells in all.
    if (auto inner = inner_shells()) shells.insert(shells.end(), inner->begin(), inner->end());
    return shells;
}

std::optional<std::vector<Shell>> Solid::inner_shells() const {
    const SolidAttr& record = solid_record(*model, key);
    // An absent list stays distinct from an empty one, which comes back as an empty vector.
    if (!record.inner_shells) return std::nullopt;
    std::vector<Shell> shells;
    shells.reserve(record.inner_shells->size());
    for (Dart d : *record.inner_shells) {
        // The record holds only darts, so each sheet key is looked up afresh on every call.
        const auto sheet = model->sheet_key_of_dart(d);
        if (!sheet) fault("solid inner shell must have a sheet");
        shells.push_back(Shell{model, *sheet, d});
    }
    return shells;
}

std::vector<Face> Solid::faces() const {
    // Sheet::faces is overloaded, so its bare name could not be deduced as Gather; the lambda
    // picks the overload that takes the shared walks.
    return distinct_over_shells<Face>(*this, [](SheetWalks& walks, Dart d) { return Sheet::faces(walks, d); });
}
std::vector<Edge> Solid::edges() const {
    // Sheet::edges already drops repeats between faces of one shell, so the outer pass only
    // removes those between shells.
    return distinct_over_shells<Edge>(*this, [](SheetWalks& walks, Dart d) { return Sheet::edges(walks, d); });
}
std::vector<Vertex> Solid::vertices() const {
    return distinct_over_shells<Vertex>(*this, [](SheetWalks& walks, Dart d) { return Sheet::vertices(walks, d); });
}

}  // namespace tolm
