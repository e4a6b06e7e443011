// The geometry a solid blend works out before it touches the model: the
// section of one selected edge (plan_edge_sections) on a block edge (crease),
// the rim of a cylinder of radius 5 and height 10 (revolved), and the top
// NURBS edge of a prism raised from a face bounded by a cubic arc and its
// chord (a wall bevel for a chamfer, swept for a fillet: the counter
// "intervals" is the count the fit settles at); and the treatment of one
// vertex (treat_blend_vertex) at a block corner: a run-out, a mitre, a ball,
// three bevels and a corner cut; and the section solvers alone, with their
// heap allocations per call. Each case runs at two sizes: the solids at
// scale 1 and 10 with the amount scaled alike (the cost should not change),
// the NURBS prism at 1 and 0.4 with the amount fixed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "tolm/builders/blend/network.h"
#include "tolm/builders/blend/sections.h"
#include "tolm/builders/blend/treatments.h"
#include "tolm/builders/edges/operations.h"
#include "tolm/builders/extrude/extrude.h"
#include "tolm/builders/faces/operations.h"
#include "tolm/builders/profiles/operations.h"
#include "allocation_counter.h"
#include "tolm/model/model.h"
#include "tolm/model/views/face.h"

namespace tolm {
namespace {

struct Solid {
    Model model;
    SolidKey solid = SolidKey::null();
};

Solid block(double size) {
    auto built = block_in_new_model(Frame::world(), size, size, size);
    if (!built) throw std::runtime_error("block");
    return {std::move(built->model), built->solid};
}

Solid cylinder(double scale) {
    auto built = cylinder_in_new_model(Frame::world(), 5 * scale, 10 * scale);
    if (!built) throw std::runtime_error("cylinder");
    return {std::move(built->model), built->solid};
}

Solid nurbs_prism(double scale) {
    Model model;
    model.begin_transaction();
    std::vector<HomogeneousPoint> points;
    for (const Point& p : {Point{0, 0, 0}, Point{1, 2, 0}, Point{3, 2, 0}, Point{4, 0, 0}}) {
        points.push_back(HomogeneousPoint::weighted({p.x * scale, p.y * scale, 0}, 1.0));
    }
    auto arc_curve = NurbsCurve::try_new(3, std::move(points), *KnotVector::try_new({0, 0, 0, 0, 1, 1, 1, 1}));
    auto arc = edge_from_curve(model, {0, 0, 0}, {4 * scale, 0, 0}, *arc_curve);
    auto chord = edge_from_curve(model, {4 * scale, 0, 0}, {0, 0, 0},
                                 Line{Axis{{4 * scale, 0, 0}, {-1, 0, 0}}, 4 * scale});
    const EdgeKey edges[] = {*arc, *chord};
    auto profile = profile_from_edges(model, edges);
    auto face = face_from_profile(model, *profile);
    if (!face || !model.commit()) throw std::runtime_error("face");
    model.begin_transaction();
    auto extrusion = extrude_face_into_solid(model, *face, {0, 0, 2 * scale});
    if (!extrusion || !model.commit()) throw std::runtime_error("prism");
    return {std::move(model), extrusion->solid};
}

std::vector<EdgeKey> all_edges(const Model& model) {
    std::vector<EdgeKey> keys;
    for (const auto& [key, record] : model.edges()) keys.push_back(key);
    std::sort(keys.begin(), keys.end(), KeyOrder{});
    return keys;
}

// The network edge of the first edge the test accepts.
template <typename Accept>
NetworkEdge network_edge(const Model& model, Accept accept) {
    for (const EdgeKey key : all_edges(model)) {
        if (!accept(*model.edges().get(key))) continue;
        const EdgeKey selected[] = {key};
        auto network = build_blend_network(model, selected, {});
        if (!network) throw std::runtime_error(network.error().message());
        return network->edges[0];
    }
    throw std::runtime_error("no such edge");
}

void run_sections(benchmark::State& state, const Model& model, const NetworkEdge& edge, std::uint64_t kind,
                  double amount) {
    std::size_t intervals = 0;
    for (auto _ : state) {
        auto section = plan_edge_sections(model, edge, kind, amount);
        if (!section) {
            state.SkipWithError(section.error().message().c_str());
            break;
        }
        if (const auto* surface = section->surface.get_if<NurbsSurface>()) {
            intervals = (surface->control_points.nu - 1) / 5;
        }
        benchmark::DoNotOptimize(section);
    }
    state.counters["intervals"] = static_cast<double>(intervals);
}

double scale_of(const benchmark::State& state) { return state.range(0) == 0 ? 1.0 : 10.0; }

void BM_CreaseSection(benchmark::State& state) {
    const Solid solid = block(scale_of(state));
    const NetworkEdge edge = network_edge(solid.model, [](const EdgeAttr&) { return true; });
    run_sections(state, solid.model, edge, kFilletKind, 0.2);
}
BENCHMARK(BM_CreaseSection)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_RevolvedSection(benchmark::State& state) {
    const Solid solid = cylinder(scale_of(state));
    const NetworkEdge edge = network_edge(solid.model, [](const EdgeAttr& e) { return e.curve.is<Circle>(); });
    run_sections(state, solid.model, edge, kFilletKind, 1.0);
}
BENCHMARK(BM_RevolvedSection)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The arc at full size and at 0.4, the blend's width fixed.
double arc_scale_of(const benchmark::State& state) { return state.range(0) == 0 ? 1.0 : 0.4; }

bool top_nurbs(const EdgeAttr& e) { return e.curve.is<NurbsCurve>() && e.curve.point_at(0.5).z > 0; }

void BM_WallBevelSection(benchmark::State& state) {
    const Solid solid = nurbs_prism(arc_scale_of(state));
    run_sections(state, solid.model, network_edge(solid.model, top_nurbs), kChamferKind, 0.2);
}
BENCHMARK(BM_WallBevelSection)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_SweptSection(benchmark::State& state) {
    const Solid solid = nurbs_prism(arc_scale_of(state));
    run_sections(state, solid.model, network_edge(solid.model, top_nurbs), kFilletKind, 0.2);
}
BENCHMARK(BM_SweptSection)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One rolling-ball and one bevel-contact solve at the middle of a block edge
// and of the cylinder's rim: the solvers themselves allocate nothing (the
// counter "allocations" per call).
void run_solves(benchmark::State& state, const Model& model, const NetworkEdge& edge) {
    const Surface* surfaces[] = {&model.faces().get(edge.face0)->surface, &model.faces().get(edge.face1)->surface};
    SectionContext context{edge.edge, &edge.curve, {surfaces[0], surfaces[1]}, {1.0, 1.0},
                           {loop_dart_set(model, edge.face0).contains(edge.dart0) ? 1.0 : -1.0,
                            loop_dart_set(model, edge.face1).contains(edge.dart1) ? 1.0 : -1.0}};
    const Point mid = edge.curve.curve.point_at((edge.curve.interval.start + edge.curve.interval.end) / 2);
    for (std::size_t side = 0; side < 2; ++side) {
        const Point2 uv = *surfaces[side]->parameters_of(mid);
        const Face face{&model, side == 0 ? edge.face0 : edge.face1, false};
        context.normal_signs[side] =
            face.normal_at(uv.x, uv.y).dot(surfaces[side]->normal_at(uv.x, uv.y)) < 0 ? -1.0 : 1.0;
    }
    const double r = 0.1 * edge.curve.curve.point_at(edge.curve.interval.start).distance_to(mid);
    bench_allocations::timed(state, [&] {
        auto ball = solve_round_section(context, 0.5, r, true, nullptr);
        auto frame = section_frame_at(context, 0.5);
        if (!ball || !frame) {
            state.SkipWithError("the solve fails");
            return;
        }
        auto contact = solve_bevel_contact(context, *frame, 0, r, nullptr);
        benchmark::DoNotOptimize(ball);
        benchmark::DoNotOptimize(contact);
    });
}

void BM_PlaneSolves(benchmark::State& state) {
    const Solid solid = block(scale_of(state));
    run_solves(state, solid.model, network_edge(solid.model, [](const EdgeAttr&) { return true; }));
}
BENCHMARK(BM_PlaneSolves)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_CylinderSolves(benchmark::State& state) {
    const Solid solid = cylinder(scale_of(state));
    run_solves(state, solid.model, network_edge(solid.model, [](const EdgeAttr& e) { return e.curve.is<Circle>(); }));
}
BENCHMARK(BM_CylinderSolves)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A blend of the edges of a block of the given size that meet its corner at
// the origin (the first `selected` of the three), or the corner itself cut.
struct CornerCase {
    Solid solid;
    BlendNetwork network;
    std::vector<EdgeSection> sections;
    std::size_t vertex = 0;
};

CornerCase corner_case(double size, std::size_t selected, bool cut, std::uint64_t kind) {
    CornerCase c{block(size), {}, {}, 0};
    const Model& m = c.solid.model;
    std::vector<EdgeKey> edges;
    VertexKey corner = VertexKey::null();
    for (const auto& [key, record] : m.vertices()) {
        if (record.point == Point{0, 0, 0}) corner = key;
    }
    for (const EdgeKey key : all_edges(m)) {
        const auto& record = *m.edges().get(key);
        const TrimmedCurve t = m.edge_trimmed_curve(key, record.dart);
        const Point a = t.curve.point_at(t.interval.start), b = t.curve.point_at(t.interval.end);
        if ((a == Point{0, 0, 0} || b == Point{0, 0, 0}) && edges.size() < selected) edges.push_back(key);
    }
    std::vector<VertexKey> cuts;
    if (cut) cuts.push_back(corner);
    auto network = build_blend_network(m, edges, cuts);
    if (!network) throw std::runtime_error(network.error().message());
    c.network = std::move(*network);
    for (const NetworkEdge& edge : c.network.edges) {
        auto section = plan_edge_sections(m, edge, kind, 0.2 * size);
        if (!section) throw std::runtime_error(section.error().message());
        c.sections.push_back(std::move(*section));
    }
    for (std::size_t v = 0; v < c.network.vertices.size(); ++v) {
        if (c.network.vertices[v].key == corner) c.vertex = v;
    }
    return c;
}

void run_treatment(benchmark::State& state, std::size_t selected, bool cut, std::uint64_t kind) {
    const double size = scale_of(state);
    const CornerCase c = corner_case(size, selected, cut, kind);
    for (auto _ : state) {
        auto treatment = treat_blend_vertex(c.solid.model, c.network, c.vertex, c.sections, kind, 0.2 * size);
        if (!treatment) {
            state.SkipWithError(treatment.error().message().c_str());
            break;
        }
        benchmark::DoNotOptimize(treatment);
    }
}

void BM_RunOut(benchmark::State& state) { run_treatment(state, 1, false, kFilletKind); }
BENCHMARK(BM_RunOut)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
void BM_Mitre(benchmark::State& state) { run_treatment(state, 2, false, kFilletKind); }
BENCHMARK(BM_Mitre)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
void BM_Ball(benchmark::State& state) { run_treatment(state, 3, false, kFilletKind); }
BENCHMARK(BM_Ball)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
void BM_ThreeBevels(benchmark::State& state) { run_treatment(state, 3, false, kChamferKind); }
BENCHMARK(BM_ThreeBevels)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
void BM_CornerCut(benchmark::State& state) { run_treatment(state, 0, true, kChamferKind); }
BENCHMARK(BM_CornerCut)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tolm

BENCHMARK_MAIN();
