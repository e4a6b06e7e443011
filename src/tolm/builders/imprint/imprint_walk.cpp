#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "tolm/builders/imprint/imprint_walk.h"
#include "tolm/builders/imprint/imprints.h"
#include "tolm/builders/imprint/kept_index.h"
#include "tolm/builders/imprint/nested_loops.h"
#include "tolm/builders/imprint/support.h"
#include "tolm/model/model.h"
#include "tolm/model/views/face.h"

namespace tolm {

namespace {

struct Step {
    std::size_t segment;
    bool reversed;
};

struct Span {
    std::uint64_t imprint;
    double from, to;
};

// A loop is oriented by its own area once that area is clear of what
// rounding and a degenerate shape leave: a slit run out and back has an area
// of noise, which is below this share of its length squared, and rounding
// moves each point by parts in 1e16 of its coordinates. A triangle's share is
// near 0.05; a lens keeps about a tenth of its width over its length.
constexpr double kDegenerateLoopShare = 1e-9;
constexpr double kRoundingShare = 64 * std::numeric_limits<double>::epsilon();

double loop_area_floor(std::span<const Point2> samples) {
    double length = 0.0, reach = 0.0;
    for (std::size_t k = 0; k < samples.size(); ++k) {
        length += (samples[(k + 1) % samples.size()] - samples[k]).length();
        reach = std::max({reach, std::abs(samples[k].x), std::abs(samples[k].y)});
    }
    const double floor = std::max(kDegenerateLoopShare * length * length, kRoundingShare * reach * length);
    return std::isfinite(floor) ? floor : std::numeric_limits<double>::infinity();
}

double face_sign(const DomainPolygon& polygon) {
    const auto area = realized_polygon_area(polygon);
    if (area && std::abs(*area) > orientation_area_floor(polygon)) return std::signbit(*area) ? -1.0 : 1.0;
    return 1.0;
}

}  // namespace

ImprintResult<std::vector<PlacedSection>> imprint_walk(Model& model, FaceKey face, const ImprintGraph& graph,
                                                       std::span<const Imprint> open, KeptCornerMap* kept) {
    auto support = FaceSupport::new_(model, face, kept);
    if (!support) return std::unexpected(support.error());
    return imprint_walk(model, face, *support, graph, open);
}

ImprintResult<std::vector<PlacedSection>> imprint_walk(Model& model, FaceKey face, const FaceSupport& face_support,
                                                       const ImprintGraph& graph, std::span<const Imprint> open) {
    std::vector<PlacedSection> result;
    const FaceSupport* support = &face_support;
    // The face's sign is read once the polygon is built, before the first
    // cycle is placed: the face as the walk found it.
    double s_face = 1.0;
    const std::size_t point_count = graph.points.size();
    const auto& segments = graph.segments;

    // Incident segments of each point, in segment order.
    std::vector<std::vector<std::size_t>> incident(point_count);
    for (std::size_t s = 0; s < segments.size(); ++s) {
        incident[segments[s].start].push_back(s);
        if (segments[s].end != segments[s].start) incident[segments[s].end].push_back(s);
    }

    std::vector<std::vector<Step>> cycles;
    std::vector<bool> visited(point_count, false);
    for (std::size_t seed = 0; seed < point_count; ++seed) {
        if (visited[seed]) continue;
        std::vector<std::size_t> component;
        std::vector<std::size_t> stack{seed};
        visited[seed] = true;
        while (!stack.empty()) {
            const std::size_t p = stack.back();
            stack.pop_back();
            component.push_back(p);
            for (std::size_t s : incident[p]) {
                const std::size_t other = segments[s].start == p ? segments[s].end : segments[s].start;
                if (!visited[other]) {
                    visited[other] = true;
                    stack.push_back(other);
                }
            }
        }
        if (component.size() < 2) continue;
        if (!std::all_of(component.begin(), component.end(), [&](std::size_t p) { return incident[p].size() == 2; })) {
            continue;
        }
        std::vector<bool> in_component(point_count, false);
        for (std::size_t p : component) in_component[p] = true;
        const std::size_t start = *std::min_element(component.begin(), component.end());
        std::vector<Step> steps;
        std::size_t current = start;
        std::optional<std::size_t> previous;
        bool closed = false;
        while (steps.size() < component.size()) {
            std::optional<std::size_t> taken;
            for (std::size_t s : incident[current]) {
                if (previous && s == *previous) continue;
                if (in_component[segments[s].start] && in_component[segments[s].end]) {
                    taken = s;
                    break;
                }
            }
            if (!taken) break;
            const bool reversed = segments[*taken].end == current;
            steps.push_back({*taken, reversed});
            current = reversed ? segments[*taken].start : segments[*taken].end;
            previous = taken;
            if (current == start) {
                closed = steps.size() == component.size();
                break;
            }
        }
        if (closed) cycles.push_back(std::move(steps));
    }

    // The cycles that are holes of the face, each as a chain of imprint
    // pieces with the spans they came from.
    struct Cycle {
        std::vector<Imprint> chain;
        std::vector<Span> spans;
    };
    std::vector<Cycle> holes;
    std::optional<DomainPolygon> polygon;
    for (const std::vector<Step>& steps : cycles) {
        std::vector<Imprint> chain;
        std::vector<Span> spans;
        for (const Step& step : steps) {
            const ImprintSegment& s = segments[step.segment];
            Imprint piece = open[s.imprint].sub_span(s.from, s.to);
            if (step.reversed) {
                chain.push_back(piece.reversed());
                spans.push_back({s.imprint, s.to, s.from});
            } else {
                chain.push_back(std::move(piece));
                spans.push_back({s.imprint, s.from, s.to});
            }
        }
        const bool touches = std::any_of(chain.begin(), chain.end(), [&](const Imprint& m) {
            return find_uv_corner(support->surface, support->corners, m.pcurve.point_at_fraction(0.0)).has_value();
        });
        if (touches) continue;
        // A cycle that leaves the face (imprints from a bad contact) is no
        // hole of it.
        if (!polygon) {
            auto built = UnwrappedFaceDomain::polygon(Face{&model, face, false}, 1e-9);
            if (!built) return std::unexpected(ImprintError::FaceDomain{face, built.error()});
            polygon = std::move(*built);
            s_face = face_sign(*polygon);
        }
        const double tol = std::max(polygon->requested_tolerance, polygon->tolerance);
        const bool leaves = std::any_of(chain.begin(), chain.end(), [&](const Imprint& m) {
            for (const Point2& p : m.pcurve.sample_points(8)) {
                if (uv_point_clearly_outside(*polygon, p, tol)) return true;
            }
            return false;
        });
        if (leaves) continue;
        const std::vector<Point2> samples = imprint_pcurve_samples(chain);
        const double area = samples.size() > 2 ? signed_uv_area(samples) : 0.0;
        // The floor follows the face's size, as the face's own sign does: a
        // fixed 1e-9 left a hole 5e-6 across (area 2.5e-11) in the direction
        // it came in, running with its face, and a cut of it added its area.
        // A loop clear of its own degenerate floor is oriented by its area
        // however small the face is: the triangle a cube's corner dipped 1e-4
        // of its size into a face cuts there fell under the face's floor when
        // the face was under unit size, was left running with its face, and
        // the solid was refused.
        if (!(std::abs(area) <= std::min(orientation_area_floor(*polygon), loop_area_floor(samples)))) {
            const double s_loop = std::isnan(area) ? area : (std::signbit(area) ? -1.0 : 1.0);
            if (s_loop == s_face) {
                chain = reversed_imprint_chain(chain);
                std::reverse(spans.begin(), spans.end());
                for (Span& span : spans) std::swap(span.from, span.to);
            }
        }
        holes.push_back({std::move(chain), std::move(spans)});
    }

    // A cycle inside another (a tool's hole inside its outline) goes into
    // the face the other's placement makes, not into the face around both,
    // which would be left with one hole inside another.
    std::vector<std::vector<Point2>> ring_samples;
    std::vector<Point2> ring_probes;
    if (holes.size() > 1) {
        for (const Cycle& cycle : holes) {
            ring_samples.push_back(imprint_pcurve_samples(cycle.chain));
            ring_probes.push_back(cycle.chain.front().pcurve.point_at_fraction(0.5));
        }
    }
    NestedLoops nested = NestedLoops::of(holes.size(), std::move(ring_samples), std::move(ring_probes),
                                         surface_periods(support->surface));
    for (const std::size_t j : nested.order) {
        std::vector<Imprint>& chain = holes[j].chain;
        const std::vector<Span>& spans = holes[j].spans;
        const FaceKey host = nested.host(j, face);
        const FaceAttr* record = model.faces().get(host);
        if (record == nullptr) return std::unexpected(ImprintError::MissingFace{host});
        FaceAttr copy = *record;
        const std::vector<Imprint> reverse = reversed_imprint_chain(chain);
        KeptDartIndex kept(model, host);
        FreshSection one = fresh_section_edges(model, host, copy.surface, chain);
        FreshSection two = fresh_section_edges(model, host, copy.surface, reverse);
        const auto chains = section_chains(model, one, two);
        auto placed = place_closed_imprint(model, host, std::move(copy), std::move(one), std::move(two));
        if (!placed) return std::unexpected(placed.error());
        kept.finish_grown(model, chains);
        const std::size_t k = std::min(placed->edges.size(), spans.size());
        for (std::size_t i = 0; i < k; ++i) {
            placed->edges[i].imprint = spans[i].imprint;
            placed->edges[i].from = spans[i].from;
            placed->edges[i].to = spans[i].to;
        }
        nested.placed(j, placed->new_face);
        result.push_back(std::move(*placed));
    }
    return result;
}

}  // namespace tolm
