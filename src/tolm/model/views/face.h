// The Face view: a registered face seen from one of its two sides, with its
// walked loops (face_loops.cpp), the everyday queries (edges, vertices,
// pcurves, darts), the handle the Python layer holds, and the corners of a
// loop for the face-support builder (face.cpp). Turning a face over is
// Model::reverse_face; the face's unwrapped (u, v) domain is face_domain.h.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "tolm/geometry/dim2/curve.h"
#include "tolm/geometry/dim2/point.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/model/keys.h"
#include "tolm/model/views/loop.h"
#include "tolm/topology/gmap.h"

namespace tolm {

class Model;
class SharedModel;
class Surface;
struct Edge;
struct FaceAttr;
struct FaceHandle;
struct IsolatedCopy;
struct Vertex;

// What copying or removing a face needs: its darts, the model and the dart
// its view starts from.
struct FaceDartSet {
    std::vector<Dart> darts;
    const Model* model = nullptr;
    Dart seed;
};

// The checks that every face view and every profile copy rely on, run by a
// commit and by a model load alike: every dart on a face's boundary runs along
// an edge; every face's boundary walks, from its first seed, into cycles that
// close; each loop definition's seed is a dart of the face's own cell on one
// of the cycles, and each cycle has a definition; no profile starts on a
// cut. Faces and profiles in slot order; the first failure is reported. Reads
// the model's labelling, which must build.
EditResult<void> check_face_boundaries(const Model& model);

// The cycles a walk of a face's loops found (Face::loops_keeping), as the
// walk found them, one after another: what a later walk of the face takes
// again where none of their darts changed since.
struct FaceWalk {
    std::vector<Dart> darts;
    std::vector<std::size_t> ends;  // one past each cycle's last dart
    // Loops a walk gave before, handed back by their holder once it no
    // longer reads them: room the next walk writes its loops into instead
    // of allocating each. Nothing in them is read.
    std::vector<BoundaryCycle> spare;
};

struct Face {
    const Model* model = nullptr;
    FaceKey key = FaceKey::null();
    // Seen from the side opposite to the face's first seed.
    bool reversed = false;

    friend bool operator==(const Face&, const Face&) = default;

    // The view of a registered face, not reversed, with the key the dart index
    // gives the face's cell ("FaceAttr must be registered to produce a Face
    // view" when it gives none).
    static Face from_key(const Model& model, FaceKey key);

    // The record ("face key should be in map" when the key is not live).
    const FaceAttr& attr() const;
    // The first seed, or its alpha0 partner for a reversed view.
    Dart seed() const;

    // --- Loops (face_loops.cpp). ---

    // Every Outer loop first, then the others, each group in the order the
    // walk found it; a reversed view walks each cycle the other way.
    std::vector<BoundaryCycle> loops() const;
    // The same, where `kept` holds the cycles of an earlier walk of this face
    // and `changed` every dart whose edge changed since (or more): a cycle
    // whose darts all still bound the face, none changed, is taken again
    // without being walked, and the others are walked as usual. Their order
    // and where each begins are the walk's, read from the face's polygon.
    // `kept` is left with this walk's cycles; its spare loops are used up.
    std::vector<BoundaryCycle> loops_keeping(FaceWalk& kept, std::span<const Dart> changed) const;
    std::optional<BoundaryCycle> outer_loop() const;
    // The first dart of outer_loop(). When the face's first loop is an outer
    // one whose seed lies on a boundary edge, the walk of its loops begins
    // there, so the loop need not be walked: the seed, or for a reversed view
    // the dart one turn from it.
    std::optional<Dart> outer_loop_start() const;
    // The first loop holding a dart on the dart's edge ("face loop seed must
    // lie on a boundary of its face" when none does).
    BoundaryCycle loop_through_edge(Dart dart) const;

    // --- Queries (face.cpp). ---

    // Loop by loop, one view per dart: an edge is listed as often as the
    // loops pass along it.
    std::vector<Edge> edges() const;
    std::vector<Vertex> vertices() const;
    // The pcurve stored under the dart, else under its alpha0 partner, else
    // under its alpha2 partner; run the other way for a reversed view.
    std::optional<TrimmedCurve2> pcurve_at(Dart dart) const;
    // The 2-cell orbits (alpha0, alpha1, alpha3) of the loop seeds, or of the
    // Closed dart, each dart once at its first place.
    std::vector<Dart> darts() const;
    FaceDartSet dart_set() const;
    // The handle on the shared model of this view's model.
    FaceHandle into_handle(SharedModel shared) const;

    // --- Realisation (model/realization.cpp). ---

    // The signed (u, v) area of the face's realised boundary seen from this
    // side, positive when it runs counter-clockwise; nothing for a key that is
    // not live, a face that cannot be laid out or one without a usable loop.
    // The domain is built once per revision and side, in the model's cache.
    std::optional<double> realized_domain_area() const;
    // The face's own unit normal at (u, v), which is not tested against the
    // loops: the surface normal, turned where the boundary runs clockwise in
    // (u, v) (the face lies against its surface).
    Vector normal_at(double u, double v) const;
    // Whether normal_at turns the surface normal over: the realised boundary's
    // winding, or for a face with no loops the view's side; nothing for a face
    // with loops whose winding cannot be read.
    std::optional<bool> turns_surface_normal() const;

    // The face alone in a model of its own (model/isolation.cpp).
    IsolatedCopy isolated_copy() const;
};

// One corner of a loop: the dart that enters it and the one that leaves it.
struct LoopCorner {
    Dart incoming;
    Dart outgoing;
};

// A corner's place on the face's surface and its vertex, if registered.
struct CornerPosition {
    Point2 uv;
    std::optional<VertexKey> vertex;

    friend bool operator==(const CornerPosition&, const CornerPosition&) = default;
};

// The edge leaving a corner has no pcurve on the face. The caller turns it
// into the failure of its own error family.
struct MissingCornerPcurve {
    FaceKey face;
    Dart dart;

    friend bool operator==(const MissingCornerPcurve&, const MissingCornerPcurve&) = default;
};

// The corner positions of a loop, one per corner item. A missing pcurve goes
// into the caller's slot and ends the iteration.
class LoopCorners {
public:
    LoopCorners(const Face& face, std::span<const LoopCorner> corners, std::optional<MissingCornerPcurve>& missing)
        : face_(face), corners_(corners), missing_(&missing) {}

    std::optional<CornerPosition> next();

private:
    Face face_;
    std::span<const LoopCorner> corners_;
    std::size_t next_ = 0;
    std::optional<MissingCornerPcurve>* missing_;
};

// The (u, v) moved by whole periods of the surface into the period cell of the
// middle of the pcurve's chord; unchanged on a surface without periods.
Point2 align_uv_with_pcurve(const Surface& surface, const TrimmedCurve2& pcurve, Point2 uv);

}  // namespace tolm
