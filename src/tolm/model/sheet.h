// Sheets: the Sheet view (a registered sheet seen through one of its darts),
// the darts of the sheet (or shell) through a dart and whether it is closed,
// and the faces, edges and vertices the sheet has. Inside a solid each
// connected piece of the solid's boundary is one shell; elsewhere a sheet is
// the connected set of its faces. The dart index registers sheets by these
// darts (dart_index.h); the face, edge and vertex views are in views/.
#pragma once

#include <cstdint>

#include <memory>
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
    // Those darts and, when they are a solid's boundary component, whether
    // each of them runs against `dart` within the solid's 3-cell, found by the
    // same walk (one flag per dart, in the order of `darts`).
    struct Walk {
        std::vector<Dart> darts;
        std::optional<std::vector<bool>> against;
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
    // The same through walks that several sheets of one model share.
    static std::vector<Face> faces(class SheetWalks& walks, Dart dart);
    static std::vector<Edge> edges(SheetWalks& walks, Dart dart);
    static std::vector<Vertex> vertices(SheetWalks& walks, Dart dart);
};

// The sheets of one unchanging model, walked one after another. Which of a
// solid's darts bound it, their senses and their crossings are read once per
// solid, at the first sheet walked through it; each sheet after that costs its
// own darts. Every answer is the one Sheet::walk gives for the dart alone, so
// a caller that walks every shell of a solid (the dart index, a solid's faces)
// pays for the solid once, not once per shell.
class SheetWalks {
public:
    explicit SheetWalks(const Model& model);
    ~SheetWalks();
    SheetWalks(const SheetWalks&) = delete;
    SheetWalks& operator=(const SheetWalks&) = delete;

    const Model& model() const { return model_; }
    Sheet::Walk walk(Dart dart);
    // The darts of walk(dart), in its order.
    std::vector<Dart> darts(Dart dart);
    // Writes `number` into the slot of each dart of walk(dart): `marks` has a
    // slot for every dart of the map, and none holds `number` yet.
    void mark_darts(Dart dart, std::vector<std::uint32_t>& marks, std::uint32_t number);
    Dart smallest_dart(Dart dart);

private:
    struct Solids;

    const Model& model_;
    std::unique_ptr<Solids> solids_;
};

}  // namespace tolm
