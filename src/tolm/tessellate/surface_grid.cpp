// The surface sample grid: closed directions, pole rows, nodes, and the
// triangles of every cell with the corners that collapse on a pole left out.
#include "tolm/tessellate/surface_grid.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "tolm/geometry/dim3/surface.h"

namespace tolm {
namespace {

// Within this of a period a direction closes; within this of the axis or of
// zero radius a node lies on a pole.
constexpr double kGridTolerance = 1e-9;

bool spans_one_period(std::optional<double> period, double lo, double hi) {
    return period && std::fabs(std::fabs(hi - lo) - *period) <= kGridTolerance;
}

bool near_axis(const SurfaceOfRevolution& revolution, double u, double v) {
    const Point p = revolution.point_at(u, v);
    return p.distance_to(revolution.foot_of(p)) <= kGridTolerance;
}

// Whether the whole row at v collapses, from the surface kind alone: a sphere
// by its radius there as a share of its own, as its poles are found (an
// absolute bound dropped the rows next to the poles of a sphere 1e-8 across),
// a cone by its radius. Surfaces of revolution are tested node by node.
bool row_radius_vanishes(const Surface& surface, double v) {
    if (surface.is<Sphere>()) return std::fabs(std::cos(v)) <= kGridTolerance;
    if (const Cone* cone = surface.get_if<Cone>()) {
        return std::fabs(cone->reference_radius + v * std::sin(cone->half_angle)) <= kGridTolerance;
    }
    return false;
}

// How far a chord of a circle of the radius sags when it spans the angle.
double chord_sag(double radius, double angle) {
    const double half = std::sin(angle / 4.0);
    return 2.0 * radius * half * half;
}

// The largest angle whose chord on a circle of the radius sags by at most
// `sag`: 1 − cos θ/2 = 2·sin²(θ/4), which keeps its digits for sags far below
// the radius.
double angle_of_sag(double radius, double sag) {
    return 4.0 * std::asin(std::fmin(1.0, std::sqrt(sag / (2.0 * radius))));
}

}  // namespace

std::optional<GridCells> grid_cells(const Surface& surface, GridRectangle box, std::uint64_t u_samples,
                                    std::uint64_t v_samples, std::uint64_t most_points) {
    GridCells cells{at_least_one(u_samples), at_least_one(v_samples)};
    auto nodes = [](const GridCells& c) {
        return (static_cast<double>(c.u) + 1.0) * (static_cast<double>(c.v) + 1.0);
    };
    const Torus* torus = surface.get_if<Torus>();
    if (torus == nullptr) return cells;
    const double tube = torus->minor_radius;
    const double ring = torus->major_radius + tube;
    const double span = std::fabs(box.u1 - box.u0);
    auto sag = [&](std::uint64_t n) { return chord_sag(ring, span / static_cast<double>(n)); };
    constexpr double kTurn = 2.0 * std::numbers::pi;
    const double coarser = std::fmax(chord_sag(1.0, kTurn / static_cast<double>(cells.u)),
                                     chord_sag(1.0, kTurn / static_cast<double>(cells.v)));
    const double needed = std::ceil(span / angle_of_sag(ring, 2.0 * coarser * tube));
    if (!(needed > static_cast<double>(cells.u))) return cells;
    cells.u = static_cast<std::uint64_t>(std::fmin(needed, static_cast<double>(most_points)));
    if (nodes(cells) <= static_cast<double>(most_points)) return cells;
    const double fitting = std::floor(static_cast<double>(most_points) / (static_cast<double>(cells.v) + 1.0)) - 1.0;
    if (!(fitting >= 1.0)) return std::nullopt;
    cells.u = static_cast<std::uint64_t>(fitting);
    if (!(sag(cells.u) <= tube / 4.0)) return std::nullopt;
    return cells;
}

FaceMesh sample_surface_grid(const Surface& surface, GridRectangle box, bool oriented, std::uint64_t u_samples,
                             std::uint64_t v_samples) {
    const std::uint64_t nu = at_least_one(u_samples), nv = at_least_one(v_samples);
    const Periodicity periodicity = surface.periodicity();
    const bool u_closed = spans_one_period(periodicity.u_period(), box.u0, box.u1);
    const bool v_closed = spans_one_period(periodicity.v_period(), box.v0, box.v1);
    const std::uint64_t columns = u_closed ? nu : nu + 1;
    const std::uint64_t rows = v_closed ? nv : nv + 1;
    auto u_at = [&](std::uint64_t i) {
        return box.u0 + (static_cast<double>(i) / static_cast<double>(nu)) * (box.u1 - box.u0);
    };
    auto v_at = [&](std::uint64_t r) {
        return box.v0 + (static_cast<double>(r) / static_cast<double>(nv)) * (box.v1 - box.v0);
    };
    const SurfaceOfRevolution* revolution = surface.get_if<SurfaceOfRevolution>();

    auto edge_collapses = [&](std::uint64_t r, std::uint64_t i) {
        const double v = v_at(r);
        if (revolution != nullptr) return near_axis(*revolution, u_at(i), v) && near_axis(*revolution, u_at(i + 1), v);
        return row_radius_vanishes(surface, v);
    };

    std::vector<bool> pole(rows, false);
    std::vector<std::uint64_t> start(rows, 0);
    FaceMesh mesh;
    for (std::uint64_t r = 0; r < rows; ++r) {
        const double v = v_at(r);
        bool collapses = false;
        if (revolution != nullptr) {
            collapses = true;
            for (std::uint64_t i = 0; i < columns && collapses; ++i) collapses = near_axis(*revolution, u_at(i), v);
        } else {
            collapses = row_radius_vanishes(surface, v);
        }
        pole[r] = collapses && surface.is_pole(u_at(columns), v);
        start[r] = mesh.points.size();
        const std::uint64_t nodes = pole[r] ? 1 : columns;
        for (std::uint64_t i = 0; i < nodes; ++i) {
            const double u = u_at(i);
            mesh.points.push_back(surface.point_at(u, v));
            mesh.normals.push_back(surface.normal_at(u, v));
        }
    }

    auto index = [&](std::uint64_t r, std::uint64_t c) {
        return static_cast<std::uint32_t>(pole[r] ? start[r] : start[r] + c);
    };
    mesh.indices.reserve(nu * nv * 6);
    for (std::uint64_t r = 0; r < nv; ++r) {
        const std::uint64_t r_next = (r + 1) % rows;
        for (std::uint64_t i = 0; i < nu; ++i) {
            const std::uint64_t i_next = (i + 1) % columns;
            const std::uint32_t d = index(r, i), e = index(r, i_next), f = index(r_next, i_next), g = index(r_next, i);
            const bool lower = edge_collapses(r, i), upper = edge_collapses(r_next, i);
            if (!lower && !upper) {
                mesh.indices.insert(mesh.indices.end(), {d, e, f, d, f, g});
            } else if (lower && !upper) {
                mesh.indices.insert(mesh.indices.end(), {d, f, g});
            } else if (upper && !lower) {
                mesh.indices.insert(mesh.indices.end(), {d, e, f});
            }
        }
    }
    if (!oriented) mesh.flip();
    return mesh;
}

}  // namespace tolm
