// Face classification: per operand, what the tests need about its face pieces
// (a bounding box, each piece's parameter-space polygon and a form of its
// surface a ray can meet); one interior probe per piece, away from its
// boundary; and the class of a probe against each other operand, from the box,
// a test for lying on one of its faces, and the parity of ray crossings along
// directions spread over the sphere, settled when two usable directions agree.
#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/functional/function_ref.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "tolm/builders/boolean/contacts/face_boxes.h"
#include "tolm/builders/boolean/errors.h"
#include "tolm/builders/boolean/settings.h"
#include "tolm/builders/boolean/solid/operand_bounds.h"
#include "tolm/builders/boolean/solid/probe_face_tree.h"
#include "tolm/builders/boolean/solid/selection.h"
#include "tolm/builders/boolean/split_plan.h"
#include "tolm/geometry/dim2/point.h"
#include "tolm/geometry/dim2/span_boxes.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/geometry/dim3/surface_nurbs.h"
#include "tolm/model/keys.h"
#include "tolm/model/views/face_domain.h"

namespace tolm {

class Model;

enum class FaceClassifierKind : std::uint64_t { Plane = 0, ClosedForm = 1, Patches = 2 };

// A (u, v) box around one loop of a face's polygon: its polyline and its
// pieces' pcurves, each moved by its shift. A point well away from it lies on
// none of the loop's pieces, is not enclosed by its polyline and is farther
// from it than its distance to the box. Unbounded when a pcurve or a point
// gives no finite box.
struct LoopBox {
    Point2 min;
    Point2 max;
    bool bounded = false;
    // Per piece of the loop, its NURBS pcurve's span boxes (empty for other
    // kinds), so that a point near the loop is tested in full only against
    // the spans it comes near.
    std::vector<SpanBoxTree2> spans;
};

// One box per polyline of the polygon (per loop of its domain).
std::vector<LoopBox> polygon_loop_boxes(const DomainPolygon& polygon);

// A tree over the bounded loop boxes of a face with many loops: a point query
// reaches the few loops near it rather than testing every box of a plate with
// a hundred holes. Each node holds the union of its loops' boxes and the
// largest rounding room among them, so a point it passes over is beyond every
// box below; the loops reached are tested as the plain scan tests them.
class LoopBoxTree {
public:
    // Nothing for fewer bounded boxes than `fewest` (a polygon with too few
    // loops to gain from it) or none.
    static std::optional<LoopBoxTree> of(std::span<const LoopBox> boxes, std::size_t fewest = 8);

    // Calls `visit(k)` for every loop k below `end` whose box the point is
    // not beyond at `reach` (unbounded boxes included), in no fixed order,
    // until a call answers true; answers whether one did.
    bool any_near(std::span<const LoopBox> boxes, Point2 point, double reach, std::size_t end,
                  absl::FunctionRef<bool(std::size_t)> visit) const;

private:
    struct Node {
        Point2 min;
        Point2 max;
        double room = 0.0;
        // A leaf's loops are order_[first, first + count); an inner node's
        // children are the next node and node `second`.
        std::uint32_t first = 0;
        std::uint32_t count = 0;
        std::uint32_t second = 0;
    };
    std::uint32_t build(std::span<const LoopBox> boxes, std::uint32_t first, std::uint32_t count);

    std::vector<Node> nodes_;
    std::vector<std::uint32_t> order_;
    std::vector<std::uint32_t> unbounded_;
};

// The point queries of the ray test, with the loops whose boxes the point and
// its periodic copies cannot reach passed over: the same answers as
// `uv_boundary_distance(polygon, point) > band` and as classify_uv_point
// giving Inside, at a cost in the loops near the point. `boxes` is
// polygon_loop_boxes(polygon).
bool boundary_farther_than(const DomainPolygon& polygon, std::span<const LoopBox> boxes, Point2 point, double band);
bool inside_polygon(const DomainPolygon& polygon, std::span<const LoopBox> boxes, Point2 point);
// The same answers with the loops reached through the tree (nothing: every
// box is scanned). `tree` is LoopBoxTree::of(boxes).
bool boundary_farther_than(const DomainPolygon& polygon, std::span<const LoopBox> boxes,
                           const std::optional<LoopBoxTree>& tree, Point2 point, double band);
bool inside_polygon(const DomainPolygon& polygon, std::span<const LoopBox> boxes,
                    const std::optional<LoopBoxTree>& tree, Point2 point);

struct FaceClassifier {
    DomainPolygon polygon;
    std::vector<LoopBox> loop_boxes;  // polygon_loop_boxes(polygon)
    std::optional<LoopBoxTree> loop_tree;  // LoopBoxTree::of(loop_boxes)
    FaceClassifierKind kind = FaceClassifierKind::Plane;
    std::unique_ptr<SurfaceBezierForm> patches;  // kind Patches only
    FaceKey face = FaceKey::null();
    Point origin;   // kind Plane: the plane's origin
    Vector normal;  // kind Plane: its frame's z axis
    Point2 uv_centre;
    // The face's broad-phase box, and how far beyond it a ray hit may still
    // count or lie near the boundary (nothing: every hit is tested). A face
    // whose grown box a ray misses adds no crossing.
    std::optional<PaddedBox> box;
    std::optional<double> hit_reach;
};

struct OperandClassifier {
    std::optional<PaddedBox> bounds;
    std::vector<FaceClassifier> faces;
    // Position in `faces` of each face key.
    absl::flat_hash_map<FaceKey, std::size_t> positions;
    const Model* model = nullptr;
    BooleanTolerances tolerances;
    std::uint64_t directions = 16;
    // The pieces of the operand's own edges, as its plan lists them: the
    // edges of its pieces that no other operand cut.
    absl::flat_hash_set<EdgeKey> own_edges;
    // For an operand of many faces, the faces a probe's tests may not pass
    // over: by their boxes grown as the test for lying on a face grows them,
    // by their boxes grown by their hit reaches for the rays, and the planes
    // of the line tree by their normals, bit for bit (a ray along such a
    // plane is unusable wherever the face lies).
    std::optional<ProbeFaceTree> near_points;
    std::optional<ProbeFaceTree> near_lines;
    std::vector<std::pair<Vector, std::vector<std::uint32_t>>> planes_by_normal;
};

struct FaceProbe {
    Point point;
    Vector normal;  // the face's own normal there
};

// One face piece of one operand after the arrangement.
struct FacePiece {
    FaceKey piece = FaceKey::null();
    FaceKey source = FaceKey::null();
    std::uint64_t operand = 0;
};

std::expected<OperandClassifier, BooleanError> build_operand_classifier(const Model& model, const SplitPlan& plan,
                                                                        const BooleanTolerances& tolerances,
                                                                        const BooleanSettings& settings);

// A point strictly inside the face, farther than the clearance from its
// boundary, with the face's normal there.
std::expected<FaceProbe, BooleanError> face_interior_probe(const Model& model, FaceKey face,
                                                           double polygon_tolerance, double clearance_floor);
// The same from the face's polygon as UnwrappedFaceDomain::polygon lays it
// out at `polygon_tolerance`, for a caller that holds it already.
std::expected<FaceProbe, BooleanError> face_interior_probe(const Model& model, FaceKey face,
                                                           const DomainPolygon& laid_out, double polygon_tolerance,
                                                           double clearance_floor);

// The probe's class against one operand.
std::expected<FaceClass, BooleanError> classify_probe(const FaceProbe& probe, FaceKey piece,
                                                      const OperandClassifier& classifier);

// The piece's classes against every other operand in ascending position,
// stopped where the selection has already discarded the piece. The probe is
// made only when some operand's box leaves the class open.
std::expected<ClassList, BooleanError> classify_against_operands(const FacePiece& piece,
                                                                 std::span<const OperandClassifier> classifiers,
                                                                 const Model& model,
                                                                 const BooleanTolerances& tolerances, BooleanOp op);
// The same, where `near` indexes the classifiers' bounds by position: an
// operand whose bounds miss the piece's box is left out of the list rather
// than listed as outside, which select_piece reads alike. A piece among many
// operands then costs the operands near it.
std::expected<ClassList, BooleanError> classify_against_operands(const FacePiece& piece,
                                                                 std::span<const OperandClassifier> classifiers,
                                                                 const OperandBoundsIndex* near, const Model& model,
                                                                 const BooleanTolerances& tolerances, BooleanOp op);

// The k-th of n directions on a golden-angle spiral over the sphere.
Vector fibonacci_direction(std::uint64_t k, std::uint64_t n);

}  // namespace tolm
