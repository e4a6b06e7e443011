// Sheets: the Sheet view (a registered sheet seen through one of its darts),
// the darts of the sheet (or shell) through a dart and whether it is closed,
// and the faces, edges and vertices the sheet has. Inside a solid each
// connected piece of the solid's boundary is one shell; elsewhere a sheet is
// the connected set of its faces. The dart index registers sheets by these
// darts (dart_index.h); the face, edge and vertex views are in views/.
#pragma once

#include <optional>
#include <vector>

#include "tolm/model/keys.h"
#include "tolm/topology/gmap.h"

namespace tolm {

class Model;
struct Edge;
struct Face;
struct Vertex;

class Sheet {
public:
    const Model* model = nullptr;
    SheetKey key = SheetKey::null();
    Dart dart;

    friend bool operator==(const Sheet&, const Sheet&) = default;

    // --- Components (sheet.cpp). ---

    // Within a solid, the boundary component (no inner wall) holding the dart;
    // otherwise, or when the solid's cell cannot be walked as one region, the
    // dart's 3-cell orbit.
    static std::vector<Dart> darts(const Model& model, Dart dart);
    // Those darts and, when they are a solid's boundary component, the darts
    // of the solid's 3-cell that run against `dart`, found by the same walk.
    struct Walk {
        std::vector<Dart> darts;
        std::optional<DartSet> against;
    };
    static Walk walk(const Model& model, Dart dart);
    // The smallest of those darts, without listing a 3-cell orbit.
    static Dart smallest_dart(const Model& model, Dart dart);
    // No dart of the sheet is free under alpha0, alpha1 or alpha2.
    static bool is_closed(const Model& model, Dart dart);

    // --- Faces, edges and vertices (views/sheet.cpp). ---

    // Each registered face once, in the order the sheet's darts first reach
    // it, seen from the same side as the dart.
    static std::vector<Face> faces(const Model& model, Dart dart);
    // Each entity once, in first-seen order along the faces' loops.
    static std::vector<Edge> edges(const Model& model, Dart dart);
    static std::vector<Vertex> vertices(const Model& model, Dart dart);
};

}  // namespace tolm
