// A face's boundary laid out in one unwrapped copy of its surface's (u, v)
// plane: every loop an ordered chain of pieces (each a pcurve moved by whole
// periods, with connecting points where two pieces do not meet), the enclosing
// loop first, then the holes. The record and its polygon are built in
// face_domain.cpp, the unwrapping of one loop in loop_unwrapping.cpp, the seam
// of wrapping loops in seam.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <absl/functional/function_ref.h>

#include "tolm/geometry/dim2/curve.h"
#include "tolm/geometry/dim2/point.h"
#include "tolm/geometry/dim3/trimmed_curve.h"
#include "tolm/model/keys.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/loop.h"
#include "tolm/topology/attributes.h"
#include "tolm/topology/gmap.h"

namespace tolm {

class Surface;

// A boundary edge of the face has no pcurve on it.
struct MissingPcurve {
    FaceKey face;
    EdgeKey edge;

    friend bool operator==(const MissingPcurve&, const MissingPcurve&) = default;

    // "face FaceKey(3v1) has no pcurve for boundary edge EdgeKey(2v1)"
    std::string to_string() const;
};

// One boundary edge of a laid-out loop.
struct DomainPiece {
    TrimmedCurve edge_curve;
    // Final points of the unwrapped plane (no shift is added) visited before
    // the pcurve: the previous piece's end where the two do not meet, or the
    // points that close the loop.
    std::vector<Point2> lead_in;
    TrimmedCurve2 pcurve;
    Dart dart;
    // Whole periods added to every point of the pcurve.
    Vector2 shift;

    friend bool operator==(const DomainPiece&, const DomainPiece&) = default;

    // The pcurve at fraction s, plus the shift.
    Point2 position(double s) const { return pcurve.point_at_fraction(s) + shift; }
    Point2 start() const { return position(0.0); }
    Point2 end() const { return position(1.0); }
};

// The pieces of one laid-out loop, in order. Copies share one list of
// pieces until one of them is changed, which then takes its own: a face that
// is laid out again with most of its loops as before (a plate that gains a
// hole) takes those loops whole, without copying each piece.
class DomainLoop {
public:
    using value_type = DomainPiece;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = DomainPiece&;
    using const_reference = const DomainPiece&;
    using pointer = DomainPiece*;
    using const_pointer = const DomainPiece*;
    using iterator = DomainPiece*;
    using const_iterator = const DomainPiece*;

    DomainLoop() = default;
    DomainLoop(std::initializer_list<DomainPiece> pieces)
        : DomainLoop(std::vector<DomainPiece>(pieces)) {}
    DomainLoop(std::vector<DomainPiece> pieces) {
        if (!pieces.empty()) pieces_ = std::make_shared<std::vector<DomainPiece>>(std::move(pieces));
    }
    template <std::input_iterator It>
    DomainLoop(It first, It last) : DomainLoop(std::vector<DomainPiece>(first, last)) {}

    std::size_t size() const { return pieces_ ? pieces_->size() : 0; }
    bool empty() const { return size() == 0; }
    const DomainPiece* data() const { return pieces_ ? pieces_->data() : nullptr; }
    const DomainPiece* begin() const { return data(); }
    const DomainPiece* end() const { return data() + size(); }
    const DomainPiece* cbegin() const { return begin(); }
    const DomainPiece* cend() const { return end(); }
    std::reverse_iterator<const DomainPiece*> rbegin() const { return std::reverse_iterator(end()); }
    std::reverse_iterator<const DomainPiece*> rend() const { return std::reverse_iterator(begin()); }
    const DomainPiece& operator[](std::size_t k) const { return (*pieces_)[k]; }
    const DomainPiece& at(std::size_t k) const {
        if (k >= size()) throw std::out_of_range("DomainLoop::at");
        return (*pieces_)[k];
    }
    const DomainPiece& front() const { return pieces_->front(); }
    const DomainPiece& back() const { return pieces_->back(); }

    // Every changing access makes the list this loop's own first.
    DomainPiece* data() { return pieces_ ? own().data() : nullptr; }
    DomainPiece* begin() { return data(); }
    DomainPiece* end() { return data() + size(); }
    DomainPiece& operator[](std::size_t k) { return own()[k]; }
    DomainPiece& front() { return own().front(); }
    DomainPiece& back() { return own().back(); }
    void push_back(DomainPiece piece) { own().push_back(std::move(piece)); }
    template <typename... Args>
    DomainPiece& emplace_back(Args&&... args) {
        return own().emplace_back(std::forward<Args>(args)...);
    }
    void pop_back() { own().pop_back(); }
    void reserve(std::size_t n) {
        if (n > size()) own().reserve(n);
    }
    void clear() { pieces_.reset(); }
    DomainPiece* erase(const DomainPiece* first, const DomainPiece* last);
    DomainPiece* insert(const DomainPiece* at, DomainPiece piece);

    // Whether both share one list of pieces: a loop taken whole from another.
    bool shares_pieces_with(const DomainLoop& other) const { return pieces_ == other.pieces_; }

    friend bool operator==(const DomainLoop& a, const DomainLoop& b) {
        if (a.pieces_ == b.pieces_) return true;
        if (a.size() != b.size()) return false;
        return a.empty() || *a.pieces_ == *b.pieces_;
    }

private:
    std::vector<DomainPiece>& own();

    std::shared_ptr<std::vector<DomainPiece>> pieces_;
};

// Which surface parameters are periodic, and their periods.
struct DomainPeriods {
    bool u_periodic = false;
    double u_period = 0.0;
    bool v_periodic = false;
    double v_period = 0.0;

    static DomainPeriods of(const Surface& surface);

    bool periodic(ParameterAxis axis) const { return axis == ParameterAxis::U ? u_periodic : v_periodic; }
    double period(ParameterAxis axis) const { return axis == ParameterAxis::U ? u_period : v_period; }
};

// The line of constant u or v at which wrapping loops are cut open.
struct SeamLine {
    ParameterAxis direction = ParameterAxis::U;
    double value = 0.0;
    double period = 0.0;
    // Where the other wrapping loop of a band starts along the seam direction
    // (its index among the face's loops, the coordinate of its first edge's
    // start), when it has several edges and none of them starts on the line:
    // the layout then joins the two loops by a straight run between those
    // starts, one chosen so that the run crosses neither loop nor a hole.
    std::optional<std::pair<std::size_t, double>> other_start;

    friend constexpr bool operator==(const SeamLine&, const SeamLine&) = default;
};

struct DomainPolygon;

struct UnwrappedFaceDomain {
    std::optional<double> u_period;
    std::optional<double> v_period;
    // min's u and v, present with their periods.
    std::optional<double> u_origin;
    std::optional<double> v_origin;
    // The enclosing loop (every Outer, Wrapping and Capping loop in one chain,
    // possibly empty), then one loop per hole.
    std::vector<DomainLoop> loops;
    Point2 min;
    Point2 max;

    friend bool operator==(const UnwrappedFaceDomain&, const UnwrappedFaceDomain&) = default;

    // A pure read of the face's record, loops, pcurves and edge curves.
    static std::expected<UnwrappedFaceDomain, MissingPcurve> of_face(const Face& face);
    // The same from the face's loops as Face::loops gives them, for a caller
    // that has walked them already.
    static std::expected<UnwrappedFaceDomain, MissingPcurve> of_face_loops(const Face& face,
                                                                           std::span<const BoundaryCycle> loops);
    // The domain with one polyline per loop, flattened within the larger of
    // the tolerance and 1e-4 of the domain's diagonal.
    static std::expected<DomainPolygon, MissingPcurve> polygon(const Face& face, double tolerance);
    // The same from the face's loops as Face::loops gives them.
    static std::expected<DomainPolygon, MissingPcurve> polygon_of_loops(const Face& face,
                                                                        std::span<const BoundaryCycle> loops,
                                                                        double tolerance);
    // The same with the polylines of only the loops that `flattened` accepts
    // (it is given each laid-out loop and the polygon's tolerance); the others
    // are left empty, for a caller that knows they cannot matter to the points
    // it asks about.
    static std::expected<DomainPolygon, MissingPcurve> polygon_of_loops(
        const Face& face, std::span<const BoundaryCycle> loops, double tolerance,
        absl::FunctionRef<bool(const DomainLoop&, double)> flattened);
};

struct DomainPolygon {
    UnwrappedFaceDomain domain;
    // The surface's own parameter box (lower, upper), for a face whose loops
    // are all holes (or that has none).
    std::optional<std::pair<Point2, Point2>> surface_box;
    // One open polyline per loop of the domain, closing from its last point
    // back to its first.
    std::vector<std::vector<Point2>> polylines;
    // The box of each loop's samples as the domain's box takes them (lower,
    // upper; infinities for a loop without values), one per loop of the
    // domain: a caller that takes a hole as laid out before takes its box too.
    std::vector<std::pair<Point2, Point2>> loop_boxes;
    // A box holding each loop whole (lower, upper): every piece's pcurve box
    // (a line's ends, a whole circle or ellipse, a NURBS curve's control
    // points) moved by its shift, and its lead-in points; nothing for a loop
    // with a piece that gives no finite box. A point or curve well clear of a
    // hole's box meets none of its pieces or its polyline, so a search over a
    // face with many holes passes the far ones over whole. Empty for a face
    // without holes, where there is nothing to pass over.
    std::vector<std::optional<std::pair<Point2, Point2>>> loop_bounds;
    double requested_tolerance = 0.0;
    double tolerance = 0.0;
};

// --- One loop (loop_unwrapping.cpp). ---

// The pcurve of each dart of a loop as Face::pcurve_at gives it, in the
// loop's order: read once for a loop that several steps lay out.
using LoopPcurves = std::vector<std::optional<TrimmedCurve2>>;
LoopPcurves loop_pcurves(const Face& face, const BoundaryCycle& loop);

// Appends one piece per edge of the loop to `pieces`, each shifted by whole
// periods to start where the previous one ends; `shift` carries on from the
// pieces already there. A single closed edge is re-parameterised to start on
// the seam; a loop of several edges is rotated to start at the first edge
// whose pcurve starts on it.
std::expected<void, MissingPcurve> unwrap_loop(const Face& face, const BoundaryCycle& loop,
                                               const DomainPeriods& periods, std::optional<SeamLine> seam,
                                               DomainLoop& pieces, Vector2& shift);
// The same with the loop's pcurves read already (loop_pcurves).
std::expected<void, MissingPcurve> unwrap_loop(const Face& face, const BoundaryCycle& loop, LoopPcurves pcurves,
                                               const DomainPeriods& periods, std::optional<SeamLine> seam,
                                               DomainLoop& pieces, Vector2& shift);
// Joins the chain's end to its start with a straight connection when they
// differ: the first piece's lead-in becomes the end point.
void bridge_loop_gap(DomainLoop& pieces);
// Closes a chain that ends whole periods away from its start only because it
// passes a pole, by moving its part after the last pole junction, unless the
// moved loop would enclose nothing.
void close_loop_across_pole(const Surface& surface, DomainLoop& pieces, const DomainPeriods& periods);

// --- Seams (seam.cpp). ---

// The seam every wrapping loop starts on, or none; when there is one the holes
// are moved by whole periods into the window starting at it.
std::optional<SeamLine> choose_seam(const Face& face, std::span<const BoundaryCycle> loops,
                                    std::span<DomainLoop> holes, const DomainPeriods& periods);
// The same with each loop's pcurves read already (loop_pcurves), one list
// per loop.
std::optional<SeamLine> choose_seam(std::span<const BoundaryCycle> loops, std::span<const LoopPcurves> pcurves,
                                    std::span<DomainLoop> holes, const DomainPeriods& periods);

struct LoopExtent {
    double lo = 0.0;
    double width = 0.0;
};
// The smallest coordinate along the direction, and the spread, of each loop's
// polyline (16 samples a piece); loops without points are left out.
std::vector<LoopExtent> loop_extents(std::span<const DomainLoop> loops, ParameterAxis direction);

// --- Polylines (face_domain.cpp). ---

// Each piece's lead-in as stored, then its pcurve flattened within the
// tolerance (at most 2^depth segments) without its last point, plus the shift.
std::vector<Point2> flatten_boundary_polyline(std::span<const DomainPiece> pieces, double tolerance,
                                              std::uint32_t depth);
// The same with n uniform samples a piece.
std::vector<Point2> join_loop_polyline(std::span<const DomainPiece> pieces, std::size_t samples);

}  // namespace tolm
