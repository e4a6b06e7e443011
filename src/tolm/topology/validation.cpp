// Map validation: every entry names a dart, each alpha is an involution, and the
// compositions alpha0 alpha2, alpha0 alpha3 and alpha1 alpha3 are involutions.
// The first violation is reported, in a fixed scan order.
#include "tolm/topology/validation.h"

namespace tolm {
namespace {

using E = GMapError;

std::string number(std::uint8_t n) { return std::to_string(n); }

struct DiagnosticOf {
    std::string operator()(const E::AlphaOutOfBounds& e) const {
        return "AlphaOutOfBounds { dim: " + number(e.dim) + ", dart: " + e.dart.describe() +
               ", linked: " + e.linked.describe() + " }";
    }
    std::string operator()(const E::AlphaNotInvolution& e) const {
        return "AlphaNotInvolution { dim: " + number(e.dim) + ", dart: " + e.dart.describe() +
               ", linked: " + e.linked.describe() + ", back: " + e.back.describe() + " }";
    }
    std::string operator()(const E::AlphaCompositionNotInvolution& e) const {
        return "AlphaCompositionNotInvolution { left: " + number(e.left) + ", right: " + number(e.right) +
               ", dart: " + e.dart.describe() + ", back: " + e.back.describe() + " }";
    }
};

// The involution pairs whose indices differ by at least 2, the pairs that sewing
// keeps consistent, in the order they are checked.
constexpr std::pair<std::uint8_t, std::uint8_t> kComposedPairs[] = {{0, 2}, {0, 3}, {1, 3}};

}  // namespace

std::string GMapError::diagnostic_text() const { return std::visit(DiagnosticOf{}, value); }

std::expected<void, GMapError> GMap::validate() const {
    // Every array has the dart count as its length (from_parts refuses anything
    // else), so the reads below stay in bounds once each entry has been checked.
    const std::uint64_t n = dart_count();
    for (std::uint8_t i = 0; i < 4; ++i) {
        const auto& array = alphas_[i];
        for (std::uint64_t d = 0; d < n; ++d) {
            const Dart linked = array[d];
            if (linked.index() >= n) return std::unexpected(E::AlphaOutOfBounds{i, Dart(d), linked});
            const Dart back = array[linked.index()];
            if (back.index() != d) return std::unexpected(E::AlphaNotInvolution{i, Dart(d), linked, back});
        }
    }
    for (const auto& [left, right] : kComposedPairs) {
        const auto& l = alphas_[left];
        const auto& r = alphas_[right];
        for (std::uint64_t d = 0; d < n; ++d) {
            const Dart back = l[r[l[r[d].index()].index()].index()];
            if (back.index() != d) return std::unexpected(E::AlphaCompositionNotInvolution{left, right, Dart(d), back});
        }
    }
    return {};
}

}  // namespace tolm
