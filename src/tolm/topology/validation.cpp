// Map validation: every entry names a dart, each alpha is an involution, and the
// compositions alpha0 alpha2, alpha0 alpha3 and alpha1 alpha3 are involutions.
// The first violation is reported, in a fixed scan order.
#include "tolm/topology/validation.h"

#include <algorithm>

#include "tolm/base/fault.h"

namespace tolm {
namespace {

std::string number(std::uint8_t n) { return std::to_string(n); }

struct GMapDiagnosticOf {
    std::string operator()(const GMapError::AlphaOutOfBounds& e) const {
        return "AlphaOutOfBounds { dim: " + number(e.dim) + ", dart: " + e.dart.describe() +
               ", linked: " + e.linked.describe() + " }";
    }
    std::string operator()(const GMapError::AlphaNotInvolution& e) const {
        return "AlphaNotInvolution { dim: " + number(e.dim) + ", dart: " + e.dart.describe() +
               ", linked: " + e.linked.describe() + ", back: " + e.back.describe() + " }";
    }
    std::string operator()(const GMapError::AlphaCompositionNotInvolution& e) const {
        return "AlphaCompositionNotInvolution { left: " + number(e.left) + ", right: " + number(e.right) +
               ", dart: " + e.dart.describe() + ", back: " + e.back.describe() + " }";
    }
};

// The involution pairs whose indices differ by at least 2, the pairs that sewing
// keeps consistent, in the order they are checked.
constexpr std::pair<std::uint8_t, std::uint8_t> kComposedPairs[] = {{0, 2}, {0, 3}, {1, 3}};

}  // namespace

std::string GMapError::diagnostic_text() const { return std::visit(GMapDiagnosticOf{}, value); }

namespace {

// The scan in its fixed order: every involution over all darts, then each
// composition over all darts. Run only on a map the fused pass below has
// found at fault, to name the violation this order meets first.
GMapError first_violation(const GMap::Alphas& alphas, std::uint64_t n) {
    for (std::uint8_t i = 0; i < 4; ++i) {
        const auto& array = alphas[i];
        for (std::uint64_t d = 0; d < n; ++d) {
            const Dart linked = array[d];
            if (linked.index() >= n) return GMapError::AlphaOutOfBounds{i, Dart(d), linked};
            const Dart back = array[linked.index()];
            if (back.index() != d) return GMapError::AlphaNotInvolution{i, Dart(d), linked, back};
        }
    }
    for (const auto& [left, right] : kComposedPairs) {
        const auto& l = alphas[left];
        const auto& r = alphas[right];
        for (std::uint64_t d = 0; d < n; ++d) {
            const Dart back = l[r[l[r[d].index()].index()].index()];
            if (back.index() != d) return GMapError::AlphaCompositionNotInvolution{left, right, Dart(d), back};
        }
    }
    fault("map validation found a violation that its ordered scan does not");
}

}  // namespace

std::expected<void, GMapError> GMap::validate() const {
    // Every array has the dart count as its length (from_parts refuses anything
    // else). One pass over the darts tells whether the map is valid; which
    // violation comes first in the fixed order is asked only of a map at fault.
    // Where every alpha is an involution, l r l r d = d holds exactly when
    // l r d = r l d, which reads each array at d's own neighbours only: those
    // are checked to lie in the map before they are read, and what is read
    // there is only compared, never followed.
    const std::uint64_t n = dart_count();
    const Dart* const a0 = alphas_[0].data();
    const Dart* const a1 = alphas_[1].data();
    const Dart* const a2 = alphas_[2].data();
    const Dart* const a3 = alphas_[3].data();
    bool valid = true;
    for (std::uint64_t d = 0; d < n; ++d) {
        const std::uint64_t l0 = a0[d].index(), l1 = a1[d].index(), l2 = a2[d].index(), l3 = a3[d].index();
        if (std::max({l0, l1, l2, l3}) >= n) {
            valid = false;
            break;
        }
        const bool involutions =
            (a0[l0].index() == d) & (a1[l1].index() == d) & (a2[l2].index() == d) & (a3[l3].index() == d);
        const bool composed = (a0[l2] == a2[l0]) & (a0[l3] == a3[l0]) & (a1[l3] == a3[l1]);
        if (!(involutions && composed)) {
            valid = false;
            break;
        }
    }
    if (valid) return {};
    return std::unexpected(first_violation(alphas_, n));
}

}  // namespace tolm
