// Solid and shell views: the shells of a solid (outer first) and the distinct
// faces, edges and vertices over all of them. A shell is registered as a sheet,
// so its queries are the Sheet's (sheet.h).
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

// One closed boundary of a solid: the sheet key the dart index registers for
// its dart, and that dart.
struct Shell {
    const Model* model = nullptr;
    SheetKey key = SheetKey::null();
    Dart dart;

    friend bool operator==(const Shell&, const Shell&) = default;
};

struct Solid {
    const Model* model = nullptr;
    SolidKey key = SolidKey::null();

    friend bool operator==(const Solid&, const Solid&) = default;

    // The outer shell, then the inner shells in record order. A key that is
    // not live, or a shell dart without a sheet, is a broken invariant.
    std::vector<Shell> shells() const;
    // Nothing when the record has no inner-shell list.
    std::optional<std::vector<Shell>> inner_shells() const;
    // Each entity once, in first-seen order across the shells.
    std::vector<Face> faces() const;
    std::vector<Edge> edges() const;
    std::vector<Vertex> vertices() const;
};

}  // namespace tolm
