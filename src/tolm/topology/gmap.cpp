// The map record and its primitive edits: darts, dimensions, the free-slot queue,
// add, link and unlink, and the texts of the map edit errors. Walks are in
// orbits.cpp, compound edits in sewing.cpp.
#include "tolm/topology/gmap.h"

#include "tolm/base/fault.h"

namespace tolm {

std::string Dart::describe() const { return "Dart(" + std::to_string(index_) + ")"; }

std::string Dart::describe_multiline() const { return "Dart(\n    " + std::to_string(index_) + ",\n)"; }

Dim dim_from_index(std::uint64_t index) {
    if (index > 3) fault("Dim::from_index: invalid index " + std::to_string(index));
    return static_cast<Dim>(index);
}

std::string_view describe(Dim d) {
    switch (d) {
        case Dim::Zero: return "Zero";
        case Dim::One: return "One";
        case Dim::Two: return "Two";
        case Dim::Three: return "Three";
    }
    fault("Dim::from_index: invalid index " + std::to_string(static_cast<unsigned>(d)));
}

namespace {

using E = MapEditError;

std::string word(Dim d) { return std::string(describe(d)); }

struct MessageOf {
    std::string operator()(const E::MissingDart& e) const { return "dart " + e.dart.describe() + " does not exist"; }
    std::string operator()(const E::SameDart& e) const {
        return "cannot link dart " + e.dart.describe() + " to itself";
    }
    std::string operator()(const E::DartNotFree& e) const {
        return "dart " + e.dart.describe() + " is not free along " + word(e.dim);
    }
    std::string operator()(const E::DartAlreadyFree& e) const {
        return "dart " + e.dart.describe() + " is already free along " + word(e.dim);
    }
    // The message names the darts before the dimension; the diagnostic form
    // keeps the field order.
    std::string operator()(const E::NotSewable& e) const {
        return "darts " + e.first.describe() + " and " + e.second.describe() + " are not sewable along " +
               word(e.dim);
    }
};

struct DiagnosticOf {
    std::string operator()(const E::MissingDart& e) const { return "MissingDart { dart: " + e.dart.describe() + " }"; }
    std::string operator()(const E::SameDart& e) const { return "SameDart { dart: " + e.dart.describe() + " }"; }
    std::string operator()(const E::DartNotFree& e) const {
        return "DartNotFree { dart: " + e.dart.describe() + ", dim: " + word(e.dim) + " }";
    }
    std::string operator()(const E::DartAlreadyFree& e) const {
        return "DartAlreadyFree { dart: " + e.dart.describe() + ", dim: " + word(e.dim) + " }";
    }
    std::string operator()(const E::NotSewable& e) const {
        return "NotSewable { dim: " + word(e.dim) + ", first: " + e.first.describe() +
               ", second: " + e.second.describe() + " }";
    }
};

}  // namespace

std::string MapEditError::to_string() const { return std::visit(MessageOf{}, value); }

std::string MapEditError::diagnostic_text() const { return std::visit(DiagnosticOf{}, value); }

std::optional<GMap> GMap::from_parts(Alphas alphas, FreeSlotQueue free_slots) {
    const std::size_t n = alphas[0].size();
    for (const auto& array : alphas) {
        if (array.size() != n) return std::nullopt;
    }
    GMap map;
    map.alphas_ = std::move(alphas);
    map.free_slots_ = std::move(free_slots);
    return map;
}

void GMap::out_of_range(std::size_t size, Dart d) {
    checked_index(size, d.index());
    fault("dart beyond the map");
}

bool GMap::is_isolated(Dart d) const {
    for (Dim i : kAllDims) {
        if (!is_free(i, d)) return false;
    }
    return true;
}

Dart GMap::alpha1_of_alpha0(Dart d) const { return alpha(Dim::One, alpha(Dim::Zero, d)); }

Dart GMap::add_dart() {
    // A stored queue is outside data: an entry beyond the map, one naming a dart
    // that is linked by now, one handed out already or one a record names would
    // give a builder a dart in use and join two cells, so such entries are dropped.
    while (!free_slots_.empty()) {
        const Dart k = free_slots_.front();
        free_slots_.pop_front();
        if (contains(k) && is_isolated(k) && spent_slots_.insert(k).second) return k;
    }
    const Dart d(dart_count());
    // Builders add darts one by one from an empty map: the first growth makes
    // room for a small solid at once rather than doubling up from one.
    constexpr std::size_t kFirstCapacity = 64;
    for (auto& array : alphas_) {
        if (array.capacity() == 0) array.reserve(kFirstCapacity);
        array.push_back(d);
    }
    return d;
}

Dart GMap::append_darts(std::size_t count) {
    const std::size_t first = dart_count();
    for (auto& array : alphas_) {
        array.resize(first + count);
        for (std::size_t k = first; k < first + count; ++k) array[k] = Dart(k);
    }
    return Dart(first);
}

MapEditResult<void> GMap::link(Dim i, Dart a, Dart b) {
    if (!contains(a)) return std::unexpected(E::MissingDart{a});
    if (!contains(b)) return std::unexpected(E::MissingDart{b});
    if (a == b) return std::unexpected(E::SameDart{a});
    if (!is_free(i, a)) return std::unexpected(E::DartNotFree{a, i});
    if (!is_free(i, b)) return std::unexpected(E::DartNotFree{b, i});
    auto& array = alphas_[index_of(i)];
    array[a.index()] = b;
    array[b.index()] = a;
    return {};
}

MapEditResult<void> GMap::unlink(Dim i, Dart d) {
    if (!contains(d)) return std::unexpected(E::MissingDart{d});
    if (is_free(i, d)) return std::unexpected(E::DartAlreadyFree{d, i});
    auto& array = alphas_[index_of(i)];
    const Dart p = array[d.index()];
    // In a map under edit p may lie beyond the arrays; only d is then freed.
    if (contains(p)) array[p.index()] = p;
    array[d.index()] = d;
    return {};
}

void GMap::overwrite_alphas(std::span<const AlphaImages> entries) {
    const std::size_t n = dart_count();
    for (const AlphaImages& entry : entries) {
        checked_index(n, entry.dart.index());
        for (Dim i : kAllDims) {
            const Dart image = entry.images[index_of(i)];
            checked_index(n, image.index());
            alphas_[index_of(i)][entry.dart.index()] = image;
        }
    }
}

}  // namespace tolm
