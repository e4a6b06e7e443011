#include "tolm/exchange/step/convert/nurbs.h"

namespace tolm {

KnotPair knots_to_values_and_multiplicities(std::span<const double> knots) {
    KnotPair pair;
    for (const double knot : knots) {
        if (!pair.values.empty() && knot == pair.values.back()) {
            ++pair.multiplicities.back();
        } else {
            pair.values.push_back(knot);
            pair.multiplicities.push_back(1);
        }
    }
    return pair;
}

}  // namespace tolm
