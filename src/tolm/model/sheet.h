// Sheet components: the darts of the sheet (or shell) through a dart, and
// whether it is closed. Inside a solid each connected piece of the solid's
// boundary is one shell; elsewhere a sheet is the connected set of its faces.
// The dart index registers sheets by these darts (dart_index.h).
#pragma once

#include <vector>

#include "tolm/topology/gmap.h"

namespace tolm {

class Model;

class Sheet {
public:
    // Within a solid, the boundary component (no inner wall) holding the dart;
    // otherwise, or when the solid's cell cannot be walked as one region, the
    // dart's 3-cell orbit.
    static std::vector<Dart> darts(const Model& model, Dart dart);
    // The smallest of those darts, without listing a 3-cell orbit.
    static Dart smallest_dart(const Model& model, Dart dart);
    // No dart of the sheet is free under alpha0, alpha1 or alpha2.
    static bool is_closed(const Model& model, Dart dart);
};

}  // namespace tolm
