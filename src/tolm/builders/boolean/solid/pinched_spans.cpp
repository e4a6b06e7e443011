// Pinched spans and the solids they separate (pinched_spans.h). Left as they
// are, the pieces on either side of such a span stay joined through their own
// operand's edge: the cut of a sphere from a cylinder of its radius gave one
// solid of the right volume where the material of its two ends meets only
// along the circle.
#include "tolm/builders/boolean/solid/pinched_spans.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "tolm/base/fault.h"
#include "tolm/builders/boolean/graph/graph.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"

namespace tolm {

namespace {

// How far across a pinched span the pieces are compared, as in the test of
// spans that touch a face from one side: far enough that surfaces curving
// apart are more than the tolerance apart, near enough against the edge's
// length to stay beside the span.
constexpr double kPinchStepPerLinear = 1e7;
constexpr double kPinchStepPerLength = 1e-3;

// A piece at a pinched edge: its face, the way into it across the edge, and
// the side of its surface its material lies on.
struct PinchSide {
    FaceKey face = FaceKey::null();
    Vector into;
    bool reversed = false;
};

struct PinchedEdge {
    EdgeKey first = EdgeKey::null();
    EdgeKey second = EdgeKey::null();
    std::array<PinchSide, 2> first_sides;
    std::array<PinchSide, 2> second_sides;
};

// The kept faces round the edge of a dart, each once, in the order
// Edge::faces meets them. Only their keys are read, so no face view is made
// (it walks the face's cell twice more), and each 2-cell is walked once for
// the whole count through `cells`: the faces that gain a hole per tool grow
// with the tools, and walking them again at each of their edges made the
// count quadratic.
std::vector<FaceKey> kept_faces_round(const Model& model, Dart dart, CellRepresentatives& cells,
                                      const absl::flat_hash_set<FaceKey>& kept) {
    const GMap& map = model.topology();
    // The edge's darts in the order GMap::incident_cells meets them.
    constexpr std::size_t kSmallEdge = 16;
    std::array<Dart, kSmallEdge> met;
    met[0] = dart;
    std::size_t count = 1;
    for (std::size_t head = 0; head < count; ++head) {
        for (Dim i : GMap::cell_involutions(Dim::One)) {
            const Dart e = map.alpha(i, met[head]);
            if (std::find(met.begin(), met.begin() + static_cast<std::ptrdiff_t>(count), e) !=
                met.begin() + static_cast<std::ptrdiff_t>(count)) {
                continue;
            }
            if (count == kSmallEdge) {
                std::vector<FaceKey> out;
                for (const Face& f : Edge::faces(model, dart))
                    if (kept.contains(f.key) && std::find(out.begin(), out.end(), f.key) == out.end()) out.push_back(f.key);
                return out;
            }
            met[count++] = e;
        }
    }
    std::vector<FaceKey> out;
    std::array<Dart, kSmallEdge> seen;
    std::size_t cells_seen = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const Dart cell = cells.of(met[k]);
        const auto end = seen.begin() + static_cast<std::ptrdiff_t>(cells_seen);
        if (std::find(seen.begin(), end, cell) != end) continue;
        seen[cells_seen++] = cell;
        const auto key = model.face_key_of_cell(cell);
        if (key && kept.contains(*key) && std::find(out.begin(), out.end(), *key) == out.end()) out.push_back(*key);
    }
    return out;
}

std::vector<FaceKey> kept_faces_at(const Model& model, EdgeKey edge, CellRepresentatives& cells,
                                   const absl::flat_hash_set<FaceKey>& kept) {
    const EdgeAttr* attr = model.edges().get(edge);
    if (attr == nullptr) return {};
    return kept_faces_round(model, attr->dart, cells, kept);
}

// The way from the edge's point at `at` into the face, across the edge: the
// face's walk runs along the edge with the face on its left about its normal.
std::optional<Vector> way_into(const Model& model, FaceKey face, EdgeKey edge, const Point& at) {
    const EdgeAttr* attr = model.edges().get(edge);
    const FaceAttr* face_attr = model.faces().get(face);
    if (attr == nullptr || face_attr == nullptr) fault("a pinched edge's face should be in the model");
    LazyLoopDarts darts(model, face);
    const auto dart = darts.dart_of(edge);
    if (!dart) return std::nullopt;
    const Interval range = model.edge_interval(edge, *dart);
    const double t = attr->curve.parameter_of(at);
    const Vector walk = attr->curve.derivative(t, 1) * (range.end < range.start ? -1.0 : 1.0);
    const auto uv = face_attr->surface.parameters_of(at);
    if (!uv) return std::nullopt;
    const Vector into = Face{&model, face, false}.normal_at(uv->x, uv->y).cross(walk);
    const double length = into.length();
    if (!(length > 0.0)) return std::nullopt;
    return into / length;
}

// Whether `other`'s surface, a step into it from `at`, lies on the material
// side of `own`'s: the two pieces then bound one wedge of material.
bool material_toward(const Model& model, const PinchSide& own, const PinchSide& other, const Point& at,
                     double step, double tol) {
    const Surface& own_surface = model.faces().get(own.face)->surface;
    const Surface& other_surface = model.faces().get(other.face)->surface;
    const auto on_other = other_surface.parameters_of(at + other.into * step);
    if (!on_other) return false;
    const Point q = other_surface.point_at(on_other->x, on_other->y);
    const auto on_own = own_surface.parameters_of(q);
    if (!on_own) return false;
    const Vector normal = Face{&model, own.face, false}.normal_at(on_own->x, on_own->y);
    const double offset = (q - own_surface.point_at(on_own->x, on_own->y)).dot(normal) * (own.reversed ? 1.0 : -1.0);
    return offset > tol;
}

struct FaceUnion {
    absl::flat_hash_map<FaceKey, std::size_t> index;
    std::vector<std::size_t> parent;

    std::size_t of(FaceKey f) {
        const auto [it, fresh] = index.try_emplace(f, parent.size());
        if (fresh) parent.push_back(parent.size());
        return it->second;
    }
    std::size_t root(std::size_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    }
    void join(FaceKey a, FaceKey b) { parent[root(of(a))] = root(of(b)); }
};

}  // namespace

std::optional<std::size_t> pinched_solid_count(const Model& model, std::span<const SpanEdges> spans,
                                               const FaceSelection& selection,
                                               const absl::flat_hash_set<FaceKey>& kept,
                                               std::span<const SewingPair> pairing, double tol) {
    const absl::flat_hash_set<FaceKey> reversed(selection.reversed.begin(), selection.reversed.end());
    CellRepresentatives cells(model.topology(), Dim::Two);
    std::vector<PinchedEdge> pinched;
    for (const SpanEdges& record : spans)
        for (EdgeKey e1 : record.first_side) {
            const std::vector<FaceKey> a = kept_faces_at(model, e1, cells, kept);
            if (a.size() != 2) continue;
            const EdgeAttr* attr = model.edges().get(e1);
            const TrimmedCurve curve = model.edge_trimmed_curve(e1, attr->dart);
            const Point mid = curve.curve.point_at(0.5 * (curve.interval.start + curve.interval.end));
            for (EdgeKey e2 : record.second_side) {
                const std::vector<FaceKey> b = kept_faces_at(model, e2, cells, kept);
                if (b.size() != 2) continue;
                const EdgeAttr* other = model.edges().get(e2);
                if (!model.edge_trimmed_curve(e2, other->dart).contains_point(mid, tol)) continue;
                PinchedEdge p{e1, e2, {}, {}};
                bool read = true;
                for (std::size_t k = 0; k < 2 && read; ++k) {
                    const auto into_a = way_into(model, a[k], e1, mid);
                    const auto into_b = way_into(model, b[k], e2, mid);
                    read = into_a && into_b;
                    if (read) {
                        p.first_sides[k] = {a[k], *into_a, reversed.contains(a[k])};
                        p.second_sides[k] = {b[k], *into_b, reversed.contains(b[k])};
                    }
                }
                if (!read) return std::nullopt;
                const double step = std::min(kPinchStepPerLinear * tol, kPinchStepPerLength * curve.length());
                if (!(step > 0.0)) return std::nullopt;
                // Each first piece pairs with the second piece that runs the
                // same way from the edge and shares its material.
                std::array<int, 2> partner{-1, -1};
                for (std::size_t i = 0; i < 2; ++i)
                    for (std::size_t j = 0; j < 2; ++j) {
                        const PinchSide& s = p.first_sides[i];
                        const PinchSide& t = p.second_sides[j];
                        if (!(s.into.dot(t.into) > 0.5)) continue;
                        if (!material_toward(model, s, t, mid, step, tol) || !material_toward(model, t, s, mid, step, tol))
                            continue;
                        if (partner[i] >= 0) return std::nullopt;
                        partner[i] = static_cast<int>(j);
                    }
                // Pieces that bound no material together (a torus resting on
                // a block, fused) stay with their own operands.
                if (partner[0] < 0 && partner[1] < 0) continue;
                if (partner[0] < 0 || partner[1] < 0 || partner[0] == partner[1]) return std::nullopt;
                if (partner[0] == 1) std::swap(p.second_sides[0], p.second_sides[1]);
                pinched.push_back(p);
            }
        }
    if (pinched.empty()) return std::nullopt;

    absl::flat_hash_set<EdgeKey> cut;
    for (const PinchedEdge& p : pinched) {
        cut.insert(p.first);
        cut.insert(p.second);
    }
    FaceUnion groups;
    for (FaceKey f : selection.kept) {
        groups.of(f);
        for (const Edge& edge : Face::from_key(model, f).edges()) {
            if (cut.contains(edge.key)) continue;
            for (FaceKey g : kept_faces_round(model, edge.dart, cells, kept)) groups.join(f, g);
        }
    }
    for (const SewingPair& s : pairing) groups.join(s.first_face, s.second_face);
    for (const PinchedEdge& p : pinched)
        for (std::size_t k = 0; k < 2; ++k) groups.join(p.first_sides[k].face, p.second_sides[k].face);
    std::size_t count = 0;
    for (std::size_t i = 0; i < groups.parent.size(); ++i) count += groups.root(i) == i ? 1 : 0;
    return count;
}

}  // namespace tolm
