// The three healing passes the driver (healing.h) runs in each iteration: the
// seam pass and the redundant-edge pass, which share one edge classifier
// (edge_passes.cpp), and the redundant-vertex pass with the joined curves it
// builds (vertex_pass.cpp).
#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "tolm/geometry/dim2/curve.h"
#include "tolm/geometry/dim3/curve.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/healing/coincidence.h"
#include "tolm/healing/healing.h"

namespace tolm {

struct Edge;

// The cells refused so far in the current iteration: a cell that a later pass
// refuses again is not listed twice.
class SkippedCells {
public:
    explicit SkippedCells(HealingReport& report) : report_(&report) {}
    void record(HealSkippedCell cell, RemovalRefusal refusal) {
        if (seen_.insert(cell).second) report_->skipped.emplace_back(cell, refusal);
    }

private:
    HealingReport* report_;
    absl::flat_hash_set<HealSkippedCell> seen_;
};

// The registered face of each dart's 2-cell, for one healing run: each cell
// is walked once, the first time one of its darts is asked about, rather than
// at every question (a large face is met by every edge of its boundary). A
// removal never splits a cell and merges two only with a recorded merge of
// their faces, so a key found once holds for the run once it is taken to its
// current survivor.
class FaceCells {
public:
    // The current key of the face whose cell holds the dart, if registered.
    std::optional<FaceKey> face_of(const Model& model, Dart dart);

private:
    // Per dart: 0 not yet walked, 1 no registered face, 2 the key below.
    std::vector<std::uint8_t> state_;
    std::vector<FaceKey> keys_;
};

// The faces along one edge, each with the first dart of the edge that lies
// on its cell.
class EdgeSides {
public:
    EdgeSides(const Model& model, Dart dart, FaceCells& cells);

    // The distinct current face keys in the edge orbit's order, as
    // Model::faces_around_edge gives them.
    const std::vector<FaceKey>& faces() const { return faces_; }
    // The first dart of the edge's orbit on the face's cell.
    std::optional<Dart> dart_on(FaceKey face) const;
    // The profile of the face's loop along the edge.
    std::optional<ProfileKey> loop_profile(FaceKey face) const;

private:
    const Model* model_;
    std::vector<FaceKey> faces_;
    std::vector<std::pair<FaceKey, Dart>> on_face_;
};

// The plane pcurves of NURBS edges one healing run has built, each with what
// it was built from: the edge's curve, its end vertices and their points,
// the side it is seen from and the plane's frame. A face that absorbs face
// after face gets all its pcurves built anew at every merge; an edge
// unchanged since gets its pcurve back without its interval found again (a
// projection per end). Analytic edges find theirs in closed form.
class PlanePcurves {
public:
    // `model.edge_trimmed_curve(edge, dart).to_plane_curve(frame)`.
    std::optional<TrimmedCurve2> of(const Model& model, EdgeKey edge, Dart dart, const Frame& frame);

    // The faces whose whole pcurve map the current edge pass has built in a
    // plane's frame, as a walk of their loops would build it now. A removal
    // merging into such a face leaves the edges and vertices of the darts
    // that stay as they were, so only the darts it brings in need pcurves:
    // a face that absorbs face after face is not walked whole at each merge.
    // Forgotten at the start of every edge pass, for the other passes write
    // pcurves of their own.
    const Frame* rebuilt_in(FaceKey face) const {
        const auto found = rebuilt_.find(face);
        return found == rebuilt_.end() ? nullptr : &found->second;
    }
    void set_rebuilt(FaceKey face, const Frame& frame) { rebuilt_.insert_or_assign(face, frame); }
    void forget(FaceKey face) { rebuilt_.erase(face); }
    void forget_faces() { rebuilt_.clear(); }

private:
    struct Entry {
        Curve curve;
        std::optional<VertexKey> start, end;
        Point first, last;
        Frame frame;
        TrimmedCurve2 pcurve;
    };
    // By edge and by whether the dart runs against the edge's own dart.
    absl::flat_hash_map<std::pair<EdgeKey, bool>, Entry> entries_;
    absl::flat_hash_map<FaceKey, Frame> rebuilt_;
};

// --- Edge passes (edge_passes.cpp). ---

// An edge the classifier lets go, with what its removal would merge.
struct RemovalCandidate {
    // The first face lies on a plane: its pcurves are rebuilt after the removal.
    bool planar = false;
    std::optional<Plane> plane;
    EdgeKey edge = EdgeKey::null();
    FaceKey first_face = FaceKey::null();
    Dart dart;
    // None for an edge with one face on both sides.
    std::optional<FaceKey> second_face;
    SurfaceCoincidence coincidence = SurfaceCoincidence::Same;
    // RemovalMerge::tag() of the planned removal.
    std::uint8_t merge_kind = 0;
    // The removal as planned on the model the candidate was classified on;
    // remove_redundant_cell carries it out on that same model.
    std::shared_ptr<const RemovalPlan> plan;
};

// Whether the merge kind is the seam pass's (wrapped, capped or closed loops)
// rather than the redundant-edge pass's.
bool is_seam_merge(std::uint8_t merge_kind);

// Whether the edge at `edge` may go, and how; reads the model only.
std::variant<RemovalCandidate, RemovalRefusal> classify_removal_candidate(const Model& model, EdgeKey edge,
                                                                          const HealingOptions& options);
// The same, with the faces of cells already walked in the run.
std::variant<RemovalCandidate, RemovalRefusal> classify_removal_candidate(const Model& model, EdgeKey edge,
                                                                          const HealingOptions& options,
                                                                          FaceCells& cells);

// Removes the candidate's edge and gives the face that remains its pcurves.
HealResult<void> remove_redundant_cell(Model& model, const RemovalCandidate& candidate, HealingReport& report,
                                       PlanePcurves& planes);

// Whether the edge lies on a loop of the face that is not an inner one.
bool edge_on_non_inner_loop(const Model& model, Dart edge_dart, FaceKey face);
// Whether the edge lies on an inner loop of `holed` that `filling` fills
// exactly: the loop's edges are all of the filling face's, each between the
// two faces.
bool face_fills_inner_loop(const Model& model, Dart edge_dart, FaceKey holed, FaceKey filling);
// Whether each edge lies between exactly the two faces (an empty list does).
bool edges_share_face_pair(std::span<const Edge> edges, const Model& model, FaceKey a, FaceKey b);
std::vector<EdgeKey> collect_record_keys(std::span<const Edge> edges);

// The two edge passes over an edge list; each leaves the other's edges alone.
HealResult<void> run_seam_pass(Model& model, const HealingOptions& options, std::span<const EdgeKey> edges,
                               HealingReport& report, SkippedCells& skipped, FaceCells& cells, PlanePcurves& planes);
HealResult<void> run_redundant_edge_pass(Model& model, const HealingOptions& options, std::span<const EdgeKey> edges,
                                         HealingReport& report, SkippedCells& skipped, FaceCells& cells,
                                         PlanePcurves& planes);

// --- Vertex pass (vertex_pass.cpp). ---

HealResult<void> run_redundant_vertex_pass(Model& model, const HealingOptions& options,
                                           std::span<const VertexKey> vertices, HealingReport& report,
                                           SkippedCells& skipped, FaceCells& cells);

// The line or circle that runs from A through V to B and passes near every
// sample (taken along the chain from A to V, then from V to B), or nothing. A
// circle's parameter increases from A through V to B; when A and B coincide
// it is the whole circle, run the chain's way.
std::optional<Curve> join_edge_curves(const Point& a, const Point& v, const Point& b, std::span<const Point> samples,
                                      const HealingOptions& options);

// The pcurve of the curve from X to Y on the face's surface: the curve in the
// plane's coordinates on a plane, else the Line2 or Circle2 through the
// unwrapped (u, v) of its samples that traces it; nothing when none does. With
// `placed`, a pcurve the face has along part of the curve, it is moved by
// whole periods to lie where that one lies.
std::optional<TrimmedCurve2> join_face_pcurve(const Surface& surface, const Curve& curve, const Point& start,
                                              const Point& end, const HealingOptions& options,
                                              const TrimmedCurve2* placed = nullptr);

// The darts of the orbit of `dart` under the involutions.
absl::flat_hash_set<Dart> dart_set_around(const GMap& map, Dart dart, std::span<const Dim> involutions);
// The smallest dart of the edge's orbit outside the set; nothing when the key
// is not live or every dart is in the set.
std::optional<Dart> smallest_dart_outside_set(const Model& model, EdgeKey edge, const absl::flat_hash_set<Dart>& set);

// The darts of the face loop that starts at the seed, one per boundary edge
// in the seed's sense and walking order; read from the map and the Embedding
// alone.
std::vector<Dart> loop_darts_from_seed(const Model& model, Dart seed);

// Whether the key names a record of the store that was not merged into
// another in the open transaction (a merged-away record stays in its store
// until the commit, on darts that are no longer its own).
bool is_current_vertex(const Model& model, VertexKey key);
bool is_current_edge(const Model& model, EdgeKey key);

}  // namespace tolm
