/*
 * Compares two volumes of one solid: the one integrated over its boundary faces and the signed sum
 * of tetrahedra over its display triangles. A first pass boxes the mesh points and rejects
 * non-finite ones; a second walks the triangles face by face, gathering volume, area and the
 * largest sampled gap to the surfaces. Area and gap then set how far the volumes may differ.
 */
#include "tolm/measure/mesh_agreement.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "tolm/measure/properties.h"
#include "tolm/model/model.h"
#include "tolm/model/views/solid.h"
#include "tolm/tessellate/shape.h"

namespace tolm {

bool mesh_agrees_with_boundary(const Model& model, SolidKey solid) {
    const auto measured = solid_properties(model, solid);
    if (!measured || !std::isfinite(measured->amount)) return false;
    const auto meshed = tessellate_solid(Solid{&model, solid}, kDisplayTessellation);
    if (!meshed) return false;
    const TessellationData& data = *meshed;
    if (data.points.empty()) return false;

    Point low = data.points.front(), high = low;
    for (const Point& p : data.points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
        low = Point(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
        high = Point(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
    }
    const Point o = low + (high - low) * 0.5;
    const double extent = high.distance_to(low);

    // Signed volume about the box's centre keeps the sum's rounding to the
    // solid's size; the deviation is sampled at triangle centres, face by face.
    double volume = 0.0, area = 0.0, deviation = 0.0;
    for (const CellRange<FaceKey>& range : data.faces) {
        const FaceAttr* record = model.faces().get(range.key);
        if (record == nullptr || range.start + range.count > data.indices.size()) return false;
        const std::size_t triangles = range.count / 3;
        // Up to 511 triangles the stride is 1 and each one is sampled; 1000 triangles give stride
        // 3 and 334 samples.
        const std::size_t stride = std::max<std::size_t>(1, triangles / 256);
        for (std::size_t k = 0; k < triangles; ++k) {
            const std::size_t at = range.start + 3 * k;
            if (data.indices[at] >= data.points.size() || data.indices[at + 1] >= data.points.size() ||
                data.indices[at + 2] >= data.points.size())
                return false;
            const Point& a = data.points[data.indices[at]];
            const Point& b = data.points[data.indices[at + 1]];
            const Point& c = data.points[data.indices[at + 2]];
            // Signed volume of the tetrahedron from o to the triangle; the winding of a, b, c
            // gives the sign.
            volume += (a - o).dot((b - o).cross(c - o)) / 6.0;
            area += (b - a).cross(c - a).length() / 2.0;
            if (k % stride != 0) continue;
            const Point centre = a + ((b - a) + (c - a)) * (1.0 / 3.0);
            if (const auto uv = record->surface.parameters_of(centre))
                deviation = std::max(deviation, record->surface.point_at(uv->x, uv->y).distance_to(centre));
        }
    }
    // The two small terms leave room for rounding when the mesh lies on flat surfaces: a unit cube
    // with deviation 0 is allowed about 1.1e-8.
    const double allowed = 2 * area * deviation + 1e-9 * std::abs(measured->amount) + 1e-9 * area * extent;
    return std::abs(volume - measured->amount) <= allowed;
}

}  // namespace tolm
